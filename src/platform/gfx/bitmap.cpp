/*
 * Keeps an image's pixels in one zeroed byte vector whose rows are padded to whole 32-bit words.
 * Create sets the size, depth and row order together, and the address and pitch methods derive
 * from these where a pixel lies. Pixel reads and writes go through GetPixelAddress, which holds
 * the bounds check and the flip for bottom-up images.
 */
#include "platform/gfx/bitmap.h"

#include <cstring>

namespace bvgfx {

std::size_t CImage::Stride() const {
  // Rounds the row's bits up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) /
  // 32 = 3 words, 12 bytes.
  return ((static_cast<std::size_t>(width_) * static_cast<std::size_t>(bpp_) + 31) / 32) * 4;
}

bool CImage::Create(int width, int height, int bits_per_pixel) {
  // Emptying the image first means that any refusal below leaves it null, not holding its old
  // pixels.
  Destroy();
  if (bits_per_pixel != 8 && bits_per_pixel != 24 && bits_per_pixel != 32) return false;
  const bool top_down = height < 0;
  // Widened before negating, because the negative of the smallest int does not fit an int.
  const long long h = top_down ? -static_cast<long long>(height) : height;
  if (width <= 0 || h <= 0 || width > kMaxSide || h > kMaxSide) return false;
  const std::size_t stride =
      ((static_cast<std::size_t>(width) * static_cast<std::size_t>(bits_per_pixel) + 31) / 32) * 4;
  if (stride * static_cast<std::size_t>(h) > kMaxBytes) return false;
  data_.assign(stride * static_cast<std::size_t>(h), 0);
  width_ = width;
  height_ = static_cast<int>(h);
  bpp_ = bits_per_pixel;
  top_down_ = top_down;
  has_alpha_ = false;
  table_ = {};
  return true;
}

void CImage::Destroy() {
  data_.clear();
  data_.shrink_to_fit();
  width_ = height_ = bpp_ = 0;
  top_down_ = false;
  has_alpha_ = false;
}

int CImage::GetPitch() const {
  if (IsNull()) return 0;
  const int stride = static_cast<int>(Stride());
  return top_down_ ? stride : -stride;
}

uint8_t* CImage::GetBits() { return GetPixelAddress(0, 0); }
const uint8_t* CImage::GetBits() const { return GetPixelAddress(0, 0); }

uint8_t* CImage::GetPixelAddress(int x, int y) {
  return const_cast<uint8_t*>(static_cast<const CImage*>(this)->GetPixelAddress(x, y));
}

const uint8_t* CImage::GetPixelAddress(int x, int y) const {
  if (IsNull() || x < 0 || y < 0 || x >= width_ || y >= height_) return nullptr;
  // In a bottom-up image 10 rows high, y = 0 is stored as row 9 and y = 9 as row 0.
  const std::size_t row = top_down_ ? static_cast<std::size_t>(y) : static_cast<std::size_t>(height_ - 1 - y);
  return data_.data() + row * Stride() + static_cast<std::size_t>(x) * static_cast<std::size_t>(bpp_ / 8);
}

void CImage::SetColorTable(unsigned first, unsigned count, const RGBQUAD* colours) {
  for (unsigned i = 0; i < count && first + i < table_.size(); ++i) table_[first + i] = colours[i];
}

void CImage::GetColorTable(unsigned first, unsigned count, RGBQUAD* colours) const {
  for (unsigned i = 0; i < count && first + i < table_.size(); ++i) colours[i] = table_[first + i];
}

uint32_t CImage::GetPixel32(int x, int y) const {
  if (bpp_ != 32) return 0;
  const uint8_t* p = GetPixelAddress(x, y);
  if (!p) return 0;
  uint32_t v;
  // Copied bytewise, so the pixel's address need not suit a uint32_t access.
  std::memcpy(&v, p, 4);
  return v;
}

void CImage::SetPixel32(int x, int y, uint32_t value) {
  if (bpp_ != 32) return;
  if (uint8_t* p = GetPixelAddress(x, y)) std::memcpy(p, &value, 4);
}

}  // namespace bvgfx
