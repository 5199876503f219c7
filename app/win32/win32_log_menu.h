#pragma once
// The log pane's context menu on Win32, so that a service report can carry
// the log: "Copy" puts the selection, or the whole log when nothing is
// selected, on the clipboard; "Save log as..." writes the whole log to a
// text file (CR LF, as Windows text files have it).
#include <windows.h>

#include <string>

namespace win32log {

// The menu's two items; the caller destroys it.
HMENU CreateLogMenu(UINT copyCommand, UINT saveCommand);
// The edit's selection, or paneText when nothing is selected.
std::string CopyText(HWND edit, const std::string& paneText);
bool CopyToClipboard(HWND owner, const std::string& text);
// Written beside the target and moved over it, so that a failure keeps an
// earlier file whole; false with the system's reason.
bool SaveLog(const std::string& text, const std::wstring& path, std::string* error);
// The common dialog, offering LogFileName() in the Documents folder; a
// failure is said in a box.
void SaveWithDialog(HWND owner, const std::string& text);

}  // namespace win32log
