#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

struct AppendFile::Handle {
  int fd = -1;
  ~Handle() {
    if (fd >= 0) ::close(fd);
  }
};

AppendFile::AppendFile() : handle_(std::make_unique<Handle>()) {}
AppendFile::~AppendFile() = default;

bool AppendFile::Open(const std::string& path, std::string& error) {
  handle_->fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (handle_->fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  path_ = path;
  return true;
}

bool AppendFile::IsOpen() const { return handle_->fd >= 0; }

bool AppendFile::Append(const std::string& text, std::string& error) {
  if (handle_->fd < 0) {
    error = "the file is not open";
    return false;
  }
  // O_APPEND puts each write at the end whole; the lock also keeps out a
  // writer that does not append or writes in pieces.
  while (::flock(handle_->fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  ssize_t written = -1;
  do {
    written = ::write(handle_->fd, text.data(), text.size());
  } while (written < 0 && errno == EINTR);
  const int writeErrno = errno;
  ::flock(handle_->fd, LOCK_UN);
  if (written == static_cast<ssize_t>(text.size())) return true;
  error = path_ + ": " + (written < 0 ? std::strerror(writeErrno) : "written only in part (disk full?)");
  return false;
}

}  // namespace platform
