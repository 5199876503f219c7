/*
 * Appends text to a file that other processes may have open too. Open must succeed before Append,
 * which holds an exclusive lock around its single write so that writers taking the same lock do
 * not mix their text; the handle closes with the object.
 */
#include "platform/append_file.h"

#include <windows.h>

#include <string>

namespace platform {

struct AppendFile::Handle {
  HANDLE file = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
};

AppendFile::AppendFile() : handle_(std::make_unique<Handle>()) {}
AppendFile::~AppendFile() = default;

bool AppendFile::Open(const std::string& path, std::string& error) {
  // Append access alone: every write goes to the end of the file.
  handle_->file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle_->file == INVALID_HANDLE_VALUE) {
    error = path + ": cannot open (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  path_ = path;
  return true;
}

bool AppendFile::IsOpen() const { return handle_->file != INVALID_HANDLE_VALUE; }

bool AppendFile::Append(const std::string& text, std::string& error) {
  if (handle_->file == INVALID_HANDLE_VALUE) {
    error = "the file is not open";
    return false;
  }
  // Zero offsets here and MAXDWORD for both halves of the length make the lock cover the file from
  // its first byte.
  OVERLAPPED whole{};
  // Waits until another holder lets go. If locking fails, the text is still written, without the
  // lock.
  const bool locked = LockFileEx(handle_->file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) != 0;
  DWORD written = 0;
  const BOOL ok = WriteFile(handle_->file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  // Saved before UnlockFileEx, which may replace the thread's last error.
  const DWORD failure = GetLastError();
  if (locked) UnlockFileEx(handle_->file, 0, MAXDWORD, MAXDWORD, &whole);
  if (ok && written == text.size()) return true;
  error = path_ + ": " + (ok ? std::string("written only in part (disk full?)")
                             : "cannot write (error " + std::to_string(failure) + ")");
  return false;
}

}  // namespace platform
