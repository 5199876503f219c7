#pragma once
// The message loop of the Win32 window: keys pass through the dialog
// manager of the window they are for (Tab, Enter on the focused button), as
// in a dialog box; everything else is dispatched.
#include <windows.h>

#include <functional>

// Registers, once, a window class that is a dialog's in all but its
// template (DLGWINDOWEXTRA, DefDlgProc, the button face): the loop passes
// the keys of its windows through the dialog manager.
void RegisterDialogClass(const char* name, WNDPROC proc, HICON icon = nullptr, HICON smallIcon = nullptr);

// Dispatches the next message, waiting up to waitMs for one; false when
// none came.
bool PumpMessage(DWORD waitMs);
// Runs the loop while alive() holds (the window is there).
void RunWhile(const std::function<bool()>& alive);
