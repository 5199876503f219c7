/*
 * Provides the log pane's menu and carries out its two commands. For copying, CopyText picks the
 * text and CopyToClipboard hands it to the system. For saving, SaveWithDialog asks for a path,
 * SaveLog writes the file, and a failure comes back as text for a message box. Log text stays in
 * bytes throughout, while paths and dialogs use wide strings, with Widened between the two.
 */
#include "app/win32/win32_log_menu.h"

#include <commdlg.h>
#include <shlobj.h>

#include <cstring>
#include <ctime>

#include "app/core/build_info.h"
#include "app/core/log_file.h"

namespace win32log {
namespace {

// Strips the line end that system messages carry and appends the number: code 5 gives "Access is
// denied. (error 5)" on an English system. If no message is found, only the number part remains.
std::string SystemReason(DWORD code) {
  char text[256] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text,
                 nullptr);
  size_t n = std::strlen(text);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) text[--n] = '\0';
  return std::string(text) + " (error " + std::to_string(code) + ")";
}

// Reads the bytes in the ANSI code page. One wide unit per byte is always room enough, and the
// result is then cut to the count written; empty or failed input gives an empty string.
std::wstring Widened(const std::string& text) {
  std::wstring out(text.size(), L'\0');
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                    static_cast<int>(out.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

}  // namespace

HMENU CreateLogMenu(UINT copyCommand, UINT saveCommand) {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, copyCommand, L"Copy");
  AppendMenuW(menu, MF_STRING, saveCommand, L"Save log as\u2026");
  return menu;
}

// The selection's offsets count in the edit's own text, so the selected part is cut from there and
// not from paneText. The end is exclusive: 3 to 8 gives five characters.
std::string CopyText(HWND edit, const std::string& paneText) {
  DWORD start = 0, end = 0;
  SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  if (start == end) return paneText;
  const int length = GetWindowTextLengthA(edit);
  std::string all(static_cast<size_t>(length) + 1, '\0');
  GetWindowTextA(edit, all.data(), length + 1);
  all.resize(static_cast<size_t>(length));
  if (end > all.size()) end = static_cast<DWORD>(all.size());
  return start < end ? all.substr(start, end - start) : std::string();
}

bool CopyToClipboard(HWND owner, const std::string& text) {
  if (!OpenClipboard(owner)) return false;
  EmptyClipboard();
  // CF_TEXT needs the terminating zero, hence the extra byte.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  bool done = false;
  if (memory != nullptr) {
    std::memcpy(GlobalLock(memory), text.c_str(), text.size() + 1);
    GlobalUnlock(memory);
    done = SetClipboardData(CF_TEXT, memory) != nullptr;
    // After a successful SetClipboardData the memory belongs to the system, so it is freed here
    // only on failure.
    if (!done) GlobalFree(memory);
  }
  CloseClipboard();
  return done;
}

bool SaveLog(const std::string& text, const std::wstring& path, std::string* error) {
  const std::wstring beside = path + L".kq-part";
  HANDLE file = CreateFileW(beside.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (error) *error = SystemReason(GetLastError());
    return false;
  }
  DWORD written = 0;
  const bool wrote = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                     written == text.size() && FlushFileBuffers(file);
  // Read before CloseHandle, which may change the last error.
  const DWORD code = GetLastError();
  CloseHandle(file);
  if (wrote && MoveFileExW(beside.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  // If the write succeeded, the move is what failed and its error is still current; otherwise the
  // saved code applies.
  if (error) *error = SystemReason(wrote ? GetLastError() : code);
  DeleteFileW(beside.c_str());
  return false;
}

void SaveWithDialog(HWND owner, const std::string& text) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_s(&local, &now);
  // Holds the offered name going in and the full chosen path coming out.
  wchar_t file[MAX_PATH] = L"";
  const std::wstring offered = Widened(LogFileName(local));
  wcsncpy_s(file, offered.c_str(), _TRUNCATE);
  wchar_t documents[MAX_PATH] = L"";
  SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents);
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = L"Text files (*.txt)\0*.txt\0All files (*.*)\0*.*\0";
  dialog.lpstrFile = file;
  dialog.nMaxFile = MAX_PATH;
  dialog.lpstrInitialDir = documents[0] ? documents : nullptr;
  dialog.lpstrTitle = L"Save log as";
  dialog.lpstrDefExt = L"txt";
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  // False also when the user cancels, so nothing is said.
  if (!GetSaveFileNameW(&dialog)) return;
  std::string error;
  if (SaveLog(text, file, &error)) return;
  const std::wstring said = L"The log could not be saved to " + std::wstring(file) + L": " + Widened(error);
  MessageBoxW(owner, said.c_str(), Widened(kApplicationTitle).c_str(), MB_ICONWARNING | MB_OK);
}

}  // namespace win32log
