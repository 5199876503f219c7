#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

namespace {

// Whether the file ends inside a line: a writer killed in its write, or a
// full disk, can leave a line without its line feed. Needs read access.
bool EndsInsideALine(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) return false;
  char last = '\n';
  return ::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n';
}

}  // namespace

AppendFile::AppendFile() : handle_(std::make_unique<Handle>()) {}
AppendFile::~AppendFile() = default;

bool AppendFile::Open(const std::string& path, std::string& error) {
  // Read access too, to see the file's last byte; a file this user may
  // write but not read is appended to all the same.
  const int flags = O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY;
  handle_->fd = ::open(path.c_str(), O_RDWR | flags, 0644);
  if (handle_->fd < 0 && errno == EACCES) handle_->fd = ::open(path.c_str(), O_WRONLY | flags, 0644);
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
  // Behind a torn line, this one begins a line of its own, else the two
  // would read as one broken line and this whole one would be lost too.
  const std::string line = EndsInsideALine(handle_->fd) ? "\n" + text : text;
  ssize_t written = -1;
  do {
    written = ::write(handle_->fd, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  const int writeErrno = errno;
  ::flock(handle_->fd, LOCK_UN);
  if (written == static_cast<ssize_t>(line.size())) return true;
  error = path_ + ": " + (written < 0 ? std::strerror(writeErrno) : "written only in part (disk full?)");
  return false;
}

}  // namespace platform
