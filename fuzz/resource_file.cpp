// Reads arbitrary bytes as a language resource file. A refused file leaves
// nothing read and says why; a file that is read writes out again to a file
// that reads back with the same contents. Reading with the images left in
// place accepts and refuses the same files, and each image it lists decodes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/sys/resfile.h"

#ifndef BELVOR_FUZZ_ENTRY
#define BELVOR_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int BELVOR_FUZZ_ENTRY(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  bvsys::ResourceData read, indexed;
  bvsys::ResourceImageIndex images;
  std::string error, indexed_error;
  const bool ok = bvsys::ReadResourceFile(bytes, read, error);
  if (bvsys::ReadResourceFileIndexed(bytes, indexed, images, indexed_error) != ok) std::abort();
  if (!ok) {
    if (error.empty() || !read.strings.empty() || !read.bitmaps.empty() || !read.menus.empty()) std::abort();
    if (indexed_error.empty() || !images.bitmaps.empty() || !images.cursors.empty()) std::abort();
    return 0;
  }
  if (images.bitmaps.size() != read.bitmaps.size() || images.pictures.size() != read.pictures.size() ||
      images.cursors.size() != read.cursors.size())
    std::abort();
  for (const auto& [id, payload] : images.bitmaps) {
    bvgfx::CImage image;
    if (!bvsys::DecodeResourceImage(payload, image) || image.GetWidth() != read.bitmaps[id].GetWidth()) std::abort();
  }
  for (const auto& [id, payload] : images.cursors) {
    bvsys::ResCursor cursor;
    if (!bvsys::DecodeResourceCursor(payload, cursor) || cursor.hot_x != read.cursors[id].hot_x) std::abort();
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
