#pragma once
// A file that several threads and programs append whole lines to (an audit
// file): opened for appending, each line goes out in one write, under an
// exclusive lock of the file, so no line is ever cut into by another.
#include <memory>
#include <string>

namespace platform {

class AppendFile {
 public:
  AppendFile();
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Opens the file for appending, creating it; false with a reason.
  bool Open(const std::string& path, std::string& error);
  bool IsOpen() const;
  // Appends text whole, or says why not (e.g. a full disk); safe from
  // several threads.
  bool Append(const std::string& text, std::string& error);

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
  std::string path_;
};

}  // namespace platform
