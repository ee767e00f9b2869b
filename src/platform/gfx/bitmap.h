// The platform's device-independent bitmap: 8-, 24- or 32-bit pixels in
// one block of memory, top-down or bottom-up, with a colour table for 8-bit
// images. A 32-bit pixel is four bytes in memory order blue, green, red,
// alpha (read as a little-endian 32-bit word: 0xAARRGGBB).
//
// As with device-independent bitmaps elsewhere, GetBits() is the address of
// the top row and GetPitch() the distance from one row to the next one down:
// negative for a bottom-up image, whose top row comes last in memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bvgfx {

struct RGBQUAD {
  uint8_t rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
};

// A colour as red, green and blue in the low three bytes (0x00BBGGRR).
using COLORREF = uint32_t;
constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t{r} | (uint32_t{g} << 8) | (uint32_t{b} << 16);
}

class CImage {
 public:
  // Largest side and largest pixel block accepted by Create.
  static constexpr int kMaxSide = 32768;
  static constexpr std::size_t kMaxBytes = std::size_t{256} << 20;

  CImage() = default;
  CImage(const CImage&) = default;
  CImage& operator=(const CImage&) = default;
  CImage(CImage&&) noexcept = default;
  CImage& operator=(CImage&&) noexcept = default;

  // Creates a blank (zeroed) image; a negative height makes it top-down.
  // False, leaving the image empty, for bits per pixel other than 8, 24 or
  // 32, a zero size, or a size beyond the limits.
  bool Create(int width, int height, int bits_per_pixel);
  void Destroy();
  bool IsNull() const { return data_.empty(); }

  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  int GetBPP() const { return bpp_; }
  int GetPitch() const;
  bool IsTopDown() const { return top_down_; }
  uint8_t* GetBits();
  const uint8_t* GetBits() const;
  uint8_t* GetPixelAddress(int x, int y);
  const uint8_t* GetPixelAddress(int x, int y) const;

  bool HasAlphaChannel() const { return has_alpha_; }
  void SetHasAlphaChannel(bool on) { has_alpha_ = on; }

  // Sets / reads entries of an 8-bit image's colour table; entries beyond
  // 255 are ignored.
  void SetColorTable(unsigned first, unsigned count, const RGBQUAD* colours);
  void GetColorTable(unsigned first, unsigned count, RGBQUAD* colours) const;

  // Whole 32-bit pixels of a 32-bit image (0 outside it or for other
  // depths); for tests and small helpers, not for pixel loops.
  uint32_t GetPixel32(int x, int y) const;
  void SetPixel32(int x, int y, uint32_t value);

 private:
  std::size_t Stride() const;

  std::vector<uint8_t> data_;
  int width_ = 0, height_ = 0, bpp_ = 0;
  bool top_down_ = false;
  bool has_alpha_ = false;
  std::array<RGBQUAD, 256> table_{};
};

}  // namespace bvgfx
