// kq-window-probe.exe: what a running kq-flash.exe shows, for the tests that
// drive the window from outside (X input under Xvfb) and cannot see into it.
//   kq-window-probe state   the window's and the box's screen rectangles,
//                           each button's state and centre, the focus
//   kq-window-probe text    the log pane's text
// Exit status 1 when no window is there.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/core/window_layout.h"
#include "app/win32/win32_form.h"

namespace {

using layout::Control;

void PrintRect(const char* name, HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  std::printf("%s %ld %ld %ld %ld\n", name, r.left, r.top, r.right, r.bottom);
}

int State(HWND form) {
  PrintRect("window", form);
  HWND box = FindWindowA("KqNoticeBox", nullptr);
  std::printf("box %d\n", box != nullptr && IsWindowVisible(box) ? 1 : 0);
  if (box != nullptr) PrintRect("boxrect", box);
  HWND focus = nullptr;
  GUITHREADINFO thread{};
  thread.cbSize = sizeof thread;
  if (GetGUIThreadInfo(GetWindowThreadProcessId(form, nullptr), &thread)) focus = thread.hwndFocus;
  for (Control id : {Control::Btn_Start, Control::Btn_Cont, Control::Btn_Stop, Control::RadioButton1,
                     Control::RadioButton2}) {
    HWND control = GetDlgItem(form, Win32Form::ControlId(id));
    RECT r{};
    GetWindowRect(control, &r);
    std::printf("%s %d %ld %ld\n", layout::Spec(id).name, IsWindowEnabled(control) ? 1 : 0, (r.left + r.right) / 2,
                (r.top + r.bottom) / 2);
    if (control == focus) std::printf("focus %s\n", layout::Spec(id).name);
  }
  return 0;
}

int Text(HWND form) {
  HWND memo = GetDlgItem(form, Win32Form::ControlId(Control::Memo1));
  const LRESULT length = SendMessageA(memo, WM_GETTEXTLENGTH, 0, 0);
  std::string text(static_cast<size_t>(length) + 1, '\0');
  SendMessageA(memo, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);  // the pane's CR LF as it is
  HWND form = FindWindowA("KqFlashForm", nullptr);
  if (form == nullptr) return 1;
  if (argc == 2 && std::strcmp(argv[1], "text") == 0) return Text(form);
  if (argc == 2 && std::strcmp(argv[1], "state") == 0) return State(form);
  std::fputs("usage: kq-window-probe state | text\n", stderr);
  return 64;
}
