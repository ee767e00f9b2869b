// What the image fuzz targets check of one decoded file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/imageload.h"

namespace image_check {

inline void Check(bool ok) {
  if (!ok) std::abort();
}

// Decodes `head` followed by the input, unless the input starts with it
// already (so that the seed files work as they are).
inline void Decode(const uint8_t* head, size_t headSize, const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes;
  if (size < headSize || std::memcmp(data, head, headSize) != 0) bytes.assign(head, head + headSize);
  bytes.insert(bytes.end(), data, data + size);
  std::string error;
  const bvgfx::CImage image = bvgfx::LoadImage(bytes.data(), bytes.size(), &error);
  if (image.IsNull()) {
    Check(!error.empty());
    return;
  }
  Check(image.GetWidth() >= 1 && image.GetWidth() <= bvgfx::CImage::kMaxSide);
  Check(image.GetHeight() >= 1 && image.GetHeight() <= bvgfx::CImage::kMaxSide);
  Check(image.GetBPP() == 24 || image.GetBPP() == 32);
  Check(image.IsTopDown());
}

}  // namespace image_check
