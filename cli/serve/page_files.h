#pragma once
// The station page's own files, built into the program from cli/serve/page/
// and the program's icon (tools/embed_files.cmake): no file is read at run
// time, and nothing is fetched from another host.
#include <cstddef>
#include <span>

namespace kqcli::serve {

struct PageFile {
  const char* path;  // what it is served under: "/", "/page.js", ...
  const char* type;  // its Content-Type
  const unsigned char* bytes;
  size_t size;
};

std::span<const PageFile> PageFiles();

}  // namespace kqcli::serve
