#include "archive/imagevalue.h"

#include <algorithm>
#include <cstring>

#include "platform/sys/byteorder.h"

namespace {

void PutLE32(uint8_t* p, int32_t v) { bvsys::StoreLE32(p, static_cast<uint32_t>(v)); }

int32_t GetLE32(const uint8_t* p) { return static_cast<int32_t>(bvsys::LoadLE32(p)); }

}  // namespace

std::string EncodeImageValue(const BvImageView& image) {
  int width = image.width, height = image.height, bpp = image.bitsPerPixel, pitch = image.pitch;
  const uint8_t* bits = image.bits;
  if (bpp <= 0 || pitch == 0 || width < 0 || height < 0) {
    // No usable bitmap: a 1 x 1 placeholder of 4 zero bytes a row.
    bits = nullptr;
    pitch = 4;
    bpp = 8;
    if (width < 0) width = 0;
    if (height < 0) height = 0;
  }
  const int rows = height == 0 ? 1 : height;
  const int rowBytes = pitch < 0 ? -pitch : pitch;
  std::string value(16 + static_cast<size_t>(rows) * static_cast<size_t>(rowBytes), '\0');
  auto* p = reinterpret_cast<uint8_t*>(value.data());
  PutLE32(p, width == 0 ? 1 : width);
  PutLE32(p + 4, rows);
  PutLE32(p + 8, bpp);
  PutLE32(p + 12, rowBytes);
  if (bits && width && height) {
    for (int r = 0; r < rows; ++r) {
      std::memcpy(p + 16 + static_cast<size_t>(r) * static_cast<size_t>(rowBytes),
                  bits + static_cast<ptrdiff_t>(r) * pitch, static_cast<size_t>(rowBytes));
    }
  }
  return value;
}

BvImageData DecodeImageValue(const uint8_t* data, size_t size) {
  BvImageData img;
  int width = 1, height = 1, bpp = 8, rowBytes = 4;
  const uint8_t* pixels = nullptr;
  size_t pixelBytes = 0;
  if (data && size > 16) {
    width = GetLE32(data);
    height = GetLE32(data + 4);
    bpp = GetLE32(data + 8);
    rowBytes = GetLE32(data + 12);
    pixels = data + 16;
    pixelBytes = size - 16;
  }
  // Oversized or inconsistent headers fall back to at most 16 x 16.
  if (width > 2048 || height > 2048) {
    width = std::min(width, 16);
    height = std::min(height, 16);
  }
  // The image must be backed by its data: rows at least as long as the
  // width needs, and all of them inside the data. A header with bytes per
  // row of 0 or less has no data behind it.
  const int64_t widthBytes = width > 0 && bpp > 0 ? (static_cast<int64_t>(width) * bpp + 7) / 8 : 0;
  if (rowBytes <= 0 || rowBytes < widthBytes ||
      static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(height > 0 ? height : 0) > pixelBytes) {
    width = std::min(width, 16);
    height = std::min(height, 16);
  }
  if (width <= 0 || height <= 0 ||
      (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)) {
    return img;  // the bitmap cannot be made
  }
  img.width = width;
  img.height = height;
  img.bitsPerPixel = bpp;
  // Rows of a device-independent bitmap are padded to 4 bytes.
  img.rowBytes = static_cast<int>(((static_cast<int64_t>(width) * bpp + 31) / 32) * 4);
  img.pixels.assign(static_cast<size_t>(img.rowBytes) * static_cast<size_t>(height), 0);
  if (pixels && rowBytes > 0) {
    size_t copy = std::min<size_t>(static_cast<size_t>(rowBytes), static_cast<size_t>(img.rowBytes));
    for (int r = 0; r < height; ++r) {
      size_t from = static_cast<size_t>(r) * static_cast<size_t>(rowBytes);
      if (from >= pixelBytes) break;
      size_t n = std::min(copy, pixelBytes - from);
      std::memcpy(img.pixels.data() + static_cast<size_t>(r) * static_cast<size_t>(img.rowBytes),
                  pixels + from, n);
    }
  }
  return img;
}
