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
  int reader = -1;  // the same regular file, read-only: its last byte is looked at
  ~Handle() {
    if (fd >= 0) ::close(fd);
    if (reader >= 0) ::close(reader);
  }
};

namespace {

// The file of fd opened again for reading, where it is a regular file this
// user may read; -1 otherwise (a device, a pipe: nothing is looked at).
int OpenReader(const std::string& path, int fd) {
  struct stat target {}, again {};
  if (::fstat(fd, &target) != 0 || !S_ISREG(target.st_mode)) return -1;
  const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (reader < 0) return -1;
  if (::fstat(reader, &again) == 0 && again.st_dev == target.st_dev && again.st_ino == target.st_ino) return reader;
  ::close(reader);
  return -1;
}

// Whether the file ends inside a line: a writer killed in its write, or a
// full disk, can leave a line without its line feed.
bool EndsInsideALine(int reader) {
  struct stat info {};
  if (reader < 0 || ::fstat(reader, &info) != 0 || info.st_size == 0) return false;
  char last = '\n';
  return ::pread(reader, &last, 1, info.st_size - 1) == 1 && last != '\n';
}

}  // namespace

AppendFile::AppendFile() : handle_(std::make_unique<Handle>()) {}
AppendFile::~AppendFile() = default;

bool AppendFile::Open(const std::string& path, std::string& error) {
  handle_->fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (handle_->fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  handle_->reader = OpenReader(path, handle_->fd);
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
  const std::string line = EndsInsideALine(handle_->reader) ? "\n" + text : text;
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
