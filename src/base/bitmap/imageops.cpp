/*
 * Makes key-coloured pixels of 32-bit images transparent and scales such images by box average,
 * nearest pixel or bilinear blend. The scalers prepare the destination first and check the source
 * afterwards, so an unsuitable source can leave a sized destination with no pixels written. Source
 * and destination must be separate images, since the destination is destroyed or overwritten while
 * the source is still needed. ResampleImage applies key, channel swap and alpha inversion to
 * source pixels, then blends, premultiplies and adjusts saturation, in that order.
 */
#include "base/bitmap/imageops.h"

#include <algorithm>
#include <cstring>

using bvgfx::CImage;

namespace {

// Copying avoids any alignment demand on the row pointer. The callers take the first byte as the
// low one, which holds on little-endian machines.
uint32_t Load(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void Store(uint8_t* p, const uint32_t bytes[4]) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(bytes[i]);
}

bool Is32BitSource(const CImage& src) { return !src.IsNull() && src.GetBPP() == 32; }

}  // namespace

// The pixel's top byte is left out of the comparison, so a pixel matches whatever its alpha.
bool IsKeyPixel(uint32_t pixel, bvgfx::COLORREF key) {
  const uint32_t b = pixel & 0xFF, g = (pixel >> 8) & 0xFF, r = (pixel >> 16) & 0xFF;
  return bvgfx::RGB(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)) ==
         (key & 0xFFFFFF);
}

int MakeKeyTransparent(CImage& image, bvgfx::COLORREF key) {
  if (image.IsNull() || image.GetBPP() != 32) return 0;
  int changed = 0;
  for (int y = 0; y < image.GetHeight(); ++y) {
    uint8_t* row = image.GetPixelAddress(0, y);
    for (int x = 0; x < image.GetWidth(); ++x) {
      uint8_t* p = row + 4 * x;
      if (IsKeyPixel(Load(p), key)) {
        // Colour is cleared along with alpha, leaving nothing to bleed into later blends.
        std::memset(p, 0, 4);
        ++changed;
      }
    }
  }
  image.SetHasAlphaChannel(true);
  return changed;
}

// Each output pixel averages a square of 2n-1 source pixels a side, centred k/2 into its k-wide
// cell. With k = 4 and n = 2, output column 1 is centred on 6 and reads columns 5 to 7. Remainder
// columns and rows beyond the last full cell get no output pixel.
void ShrinkImage(const CImage& src, CImage& dst, int n, int k) {
  dst.Destroy();
  if (k < 1 || src.IsNull()) return;
  const int w = src.GetWidth() / k, h = src.GetHeight() / k;
  if (!dst.Create(w, -h, 32)) return;
  dst.SetHasAlphaChannel(true);
  // An n below 1 would leave the window empty and the weight zero, making the division below fail.
  if (src.GetBPP() != 32 || src.GetPitch() < 0 || n < 1) return;
  const int sw = src.GetWidth(), sh = src.GetHeight();
  for (int y = 0; y < h; ++y) {
    uint8_t* out = dst.GetPixelAddress(0, y);
    const long long cy = k / 2 + static_cast<long long>(y) * k;
    for (int x = 0; x < w; ++x) {
      const long long cx = k / 2 + static_cast<long long>(x) * k;
      uint64_t sums[4] = {0, 0, 0, 0};
      uint64_t weight = 0;
      for (long long dy = 1 - n; dy <= n - 1; ++dy) {
        // Positions outside the image repeat its edge pixel, and each repeat counts in the weight.
        const int sy = static_cast<int>(std::clamp<long long>(cy + dy, 0, sh - 1));
        const uint8_t* row = src.GetPixelAddress(0, sy);
        for (long long dx = 1 - n; dx <= n - 1; ++dx) {
          const int sx = static_cast<int>(std::clamp<long long>(cx + dx, 0, sw - 1));
          const uint8_t* p = row + 4 * sx;
          for (int i = 0; i < 4; ++i) sums[i] += p[i];
          ++weight;
        }
      }
      for (int i = 0; i < 4; ++i) out[4 * x + i] = static_cast<uint8_t>(sums[i] / weight);
    }
  }
}

void ResizeImageNearest(const CImage& src, int width, int height, CImage& dst) {
  dst.Destroy();
  if (!dst.Create(width, -height, 32)) return;
  if (!Is32BitSource(src)) return;
  const long long sw = src.GetWidth(), sh = src.GetHeight();
  for (int y = 0; y < height; ++y) {
    // Rounds down: 10 source pixels taken to 4 give positions 0, 2, 5 and 7.
    const uint8_t* row = src.GetPixelAddress(0, static_cast<int>(y * sh / height));
    uint8_t* out = dst.GetPixelAddress(0, y);
    for (int x = 0; x < width; ++x) std::memcpy(out + 4 * x, row + 4 * (x * sw / width), 4);
  }
}

void ResampleImage(const CImage& src, int width, int height, bool flip, bool swap_red_blue, bool invert_alpha,
                   bool premultiply, uint32_t key, CImage& dst, float saturation) {
  // A fitting 32-bit destination is reused, even for grey output; an 8-bit one is always
  // recreated.
  if (!dst.IsNull() &&
      (dst.GetBPP() != 32 || dst.GetPitch() < 0 || dst.GetWidth() != width || dst.GetHeight() != height))
    dst.Destroy();
  if (dst.IsNull()) {
    if (saturation == 0.0f) {
      if (!dst.Create(width, -height, 8)) return;
      bvgfx::RGBQUAD greys[256];
      for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        greys[i] = {v, v, v, 0};
      }
      dst.SetColorTable(0, 256, greys);
    } else {
      if (!dst.Create(width, -height, 32)) return;
    }
  }
  if (dst.GetBPP() == 32) dst.SetHasAlphaChannel(true);
  if (!Is32BitSource(src)) return;

  const uint64_t W = static_cast<uint64_t>(width), H = static_cast<uint64_t>(height);
  const uint64_t sw = static_cast<uint64_t>(src.GetWidth()), sh = static_cast<uint64_t>(src.GetHeight());
  const bool grey8 = dst.GetBPP() == 8;

  // One source pixel as four bytes after the key, swap and alpha rules.
  auto read = [&](uint64_t x, uint64_t y, uint32_t bytes[4]) {
    const uint32_t v = Load(src.GetPixelAddress(static_cast<int>(x), static_cast<int>(y)));
    // The key is compared with the whole stored pixel, alpha included, before swap and inversion.
    // A match therefore stays fully zero even with invert_alpha.
    if (v == key) {
      bytes[0] = bytes[1] = bytes[2] = bytes[3] = 0;
      return;
    }
    bytes[0] = v & 0xFF;
    bytes[1] = (v >> 8) & 0xFF;
    bytes[2] = (v >> 16) & 0xFF;
    bytes[3] = v >> 24;
    if (swap_red_blue) std::swap(bytes[0], bytes[2]);
    if (invert_alpha) bytes[3] = 255 - bytes[3];
  };

  for (uint64_t y = 0; y < H; ++y) {
    // The remainder is the blend weight in units of 1/H: 2 rows taken to 4 put output row 1 at sy
    // = 0, fy = 2, halfway to the next row. The four weights sum to W * H.
    const uint64_t sy = y * sh / H, fy = y * sh % H;
    const uint64_t ny = sy + 1 < sh ? sy + 1 : sy;
    const int out_y = static_cast<int>(flip ? H - 1 - y : y);
    uint8_t* out = dst.GetPixelAddress(0, out_y);
    for (uint64_t x = 0; x < W; ++x) {
      const uint64_t sx = x * sw / W, fx = x * sw % W;
      const uint64_t nx = sx + 1 < sw ? sx + 1 : sx;
      uint32_t p00[4], p01[4], p10[4], p11[4], px[4];
      read(sx, sy, p00);
      read(nx, sy, p01);
      read(sx, ny, p10);
      read(nx, ny, p11);
      for (int i = 0; i < 4; ++i) {
        const uint64_t sum =
            p00[i] * (W - fx) * (H - fy) + p01[i] * fx * (H - fy) + p10[i] * (W - fx) * fy + p11[i] * fx * fy;
        px[i] = static_cast<uint32_t>(sum / (W * H));
      }
      // Uses the blended alpha: colour 200 at alpha 128 becomes 100.
      if (premultiply)
        for (int i = 0; i < 3; ++i) px[i] = px[i] * px[3] / 255;
      if (saturation != 1.0f) {
        // Luma with the fraction dropped, computed exactly in integers.
        const uint32_t g = (299 * px[2] + 587 * px[1] + 114 * px[0]) / 1000;
        if (saturation == 0.0f) {
          if (grey8) {
            out[x] = static_cast<uint8_t>(g);
            continue;
          }
          px[0] = px[1] = px[2] = g;
        } else {
          // Saturation above 1 can leave the byte range: at 2, grey 100 and channel 200 give 300,
          // clamped to 255.
          for (int i = 0; i < 3; ++i) {
            const float mixed =
                (1.0f - saturation) * static_cast<float>(g) + saturation * static_cast<float>(px[i]);
            px[i] = static_cast<uint32_t>(std::clamp(mixed, 0.0f, 255.0f));
          }
        }
      }
      if (grey8) {
        // An 8-bit destination only arises with saturation 0; anything else
        // writes the grey level as well.
        out[x] = static_cast<uint8_t>((299 * px[2] + 587 * px[1] + 114 * px[0]) / 1000);
      } else {
        Store(out + 4 * x, px);
      }
    }
  }
}
