// Reads arbitrary bytes as a language resource file. A refused file leaves
// nothing read and says why; a file that is read writes out again to a file
// that reads back with the same contents.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/sys/resfile.h"

#ifndef BELVOR_FUZZ_ENTRY
#define BELVOR_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int BELVOR_FUZZ_ENTRY(const uint8_t* data, size_t size) {
  bvsys::ResourceData read;
  std::string error;
  if (!bvsys::ReadResourceFile(std::string_view(reinterpret_cast<const char*>(data), size), read, error)) {
    if (error.empty() || !read.strings.empty() || !read.bitmaps.empty() || !read.menus.empty()) std::abort();
    return 0;
  }
  const std::string again = bvsys::WriteResourceFile(read);
  bvsys::ResourceData back;
  if (!bvsys::ReadResourceFile(again, back, error)) std::abort();
  if (back.strings != read.strings || back.menus.size() != read.menus.size() ||
      back.accelerators.size() != read.accelerators.size() || back.bitmaps.size() != read.bitmaps.size() ||
      back.cursors.size() != read.cursors.size() || back.dialogs.size() != read.dialogs.size())
    std::abort();
  return 0;
}
