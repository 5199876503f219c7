// kq-flash.exe: the window on Windows. The program takes no arguments but
// --help and --version; --simulate is answered with one line, since the
// simulated units serve Linux pseudo-terminals.
#include <windows.h>

#include <commctrl.h>

#include <cstring>
#include <exception>
#include <string>

#include "app/core/build_info.h"
#include "app/core/window_help.h"
#include "app/win32/win32_form.h"
#include "app/win32/win32_loop.h"
#include "platform/debug_output.h"

namespace {

constexpr int kUsageError = 64;

// A program of the window subsystem has no console of its own: the text goes
// where standard output was sent, else to the console it was started from,
// else into a box.
void Say(const std::string& text, bool error) {
  HANDLE out = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  bool attached = false;
  if ((out == nullptr || out == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS)) {
    out = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    attached = true;
  }
  DWORD written = 0;
  if (out != nullptr && out != INVALID_HANDLE_VALUE &&
      WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
    if (attached) CloseHandle(out);
    return;
  }
  MessageBoxA(nullptr, text.c_str(), kApplicationTitle, (error ? MB_ICONWARNING : MB_ICONINFORMATION) | MB_OK);
}

// True when the arguments were answered (status set); false to open the window.
bool Answered(int argc, char** argv, int& status) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      Say(WindowHelpText(WindowToolkit::Win32), false);
      status = 0;
      return true;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      Say(WindowVersionText(WindowToolkit::Win32), false);
      status = 0;
      return true;
    }
  }
  if (argc < 2) return false;
  // Anything else is refused, naming the first argument.
  status = kUsageError;
  if (std::strcmp(argv[1], "--simulate") == 0) {
    Say("kq-flash: --simulate is not available on Windows: the simulated units need a Linux "
        "pseudo-terminal\r\n",
        true);
  } else {
    Say(std::string("kq-flash: unexpected argument '") + argv[1] + "' (see kq-flash --help)\r\n", true);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  if (Answered(argc, argv, status)) return status;
  platform::SetTraceEnabled(true);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  try {
    Win32Form form;
    form.Show();
    RunWhile([&form] { return form.Handle() != nullptr; });
  } catch (const std::exception& error) {
    MessageBoxA(nullptr, error.what(), kApplicationTitle, MB_ICONERROR | MB_OK);
  } catch (...) {
    MessageBoxA(nullptr, "Unknown exception", kApplicationTitle, MB_ICONERROR | MB_OK);
  }
  return 0;
}
