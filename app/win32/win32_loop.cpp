/*
 * Runs the thread's messages and gives dialog-like windows their keyboard handling. PumpMessage
 * and RunWhile both fetch a message and pass it to Dispatch, which offers it to the dialog manager
 * first.
 */
#include "app/win32/win32_loop.h"

namespace {

// Recognises such windows by their extra bytes, which RegisterDialogClass reserves and DefDlgProc
// needs.
bool IsDialogLike(HWND window) { return GetClassLongPtrA(window, GCL_CBWNDEXTRA) >= DLGWINDOWEXTRA; }

void Dispatch(MSG& message) {
  HWND root = message.hwnd != nullptr ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
  if (root != nullptr && IsDialogLike(root) && IsDialogMessageA(root, &message)) return;
  TranslateMessage(&message);
  DispatchMessageA(&message);
}

}  // namespace

void RegisterDialogClass(const char* name, WNDPROC proc, HICON icon, HICON smallIcon) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  // A class already registered under this name is kept, with its first procedure and icons.
  if (GetClassInfoExA(instance, name, &wc)) return;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = DLGWINDOWEXTRA;
  wc.hInstance = instance;
  wc.hIcon = icon;
  wc.hIconSm = smallIcon;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = name;
  RegisterClassExA(&wc);
}

bool PumpMessage(DWORD waitMs) {
  MSG message;
  if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (waitMs == 0) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, waitMs, QS_ALLINPUT);
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) return false;
  }
  if (message.message == WM_QUIT) return true;
  Dispatch(message);
  return true;
}

// Checks alive() before waiting for each message, so a window destroyed by the last one ends the
// loop. WM_QUIT or an error from GetMessage ends it too.
void RunWhile(const std::function<bool()>& alive) {
  MSG message;
  while (alive() && GetMessageA(&message, nullptr, 0, 0) > 0) Dispatch(message);
}
