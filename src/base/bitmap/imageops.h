// Pixel routines that turn one 32-bit image into another of a requested
// size: a box-filtered shrink, a nearest-neighbour resize and a bilinear
// resample with flipping, red/blue exchange, a transparent key colour,
// alpha inversion or premultiplication and fading towards grey. Also the
// magenta rule of the program's own controls: red 255, green 0, blue 255 is
// the transparent colour of their bitmaps.
#pragma once

#include <cstdint>

#include "platform/gfx/bitmap.h"

// The transparent colour of bitmaps (red 255, green 0, blue 255).
inline constexpr bvgfx::COLORREF kTransparentColour = bvgfx::RGB(255, 0, 255);

// True when the 32-bit pixel (0xAARRGGBB) has the colour `key` (0x00BBGGRR),
// whatever its alpha.
bool IsKeyPixel(uint32_t pixel, bvgfx::COLORREF key = kTransparentColour);

// Makes every pixel of a 32-bit image whose colour is `key` fully
// transparent (all four bytes 0) and sets the image's alpha flag. Returns
// the number of pixels changed; images of other depths are left alone.
int MakeKeyTransparent(bvgfx::CImage& image, bvgfx::COLORREF key = kTransparentColour);

// The destination becomes a top-down 32-bit image of (source width / k) x
// (source height / k), each pixel the mean of the (2n - 1)^2 source pixels
// around (k/2 + x k, k/2 + y k), coordinates clamped to the source. Left
// blank when the source is not a top-down 32-bit image or n < 1; left empty
// when k < 1.
void ShrinkImage(const bvgfx::CImage& src, bvgfx::CImage& dst, int n, int k);

// The destination becomes a top-down 32-bit image of width x height, each
// pixel the nearest source pixel. Left blank for a source that is not
// 32-bit.
void ResizeImageNearest(const bvgfx::CImage& src, int width, int height, bvgfx::CImage& dst);

// Bilinear resampling to width x height. `key` (a whole 32-bit pixel,
// 0xAARRGGBB) counts as zero in all bytes. Saturation 1 keeps the colours,
// 0 gives grey (an 8-bit grey image when the destination is created here),
// values between mix. The destination is kept when it already is a
// top-down 32-bit image of that size; otherwise it is made anew. Left blank
// for a source that is not 32-bit.
void ResampleImage(const bvgfx::CImage& src, int width, int height, bool flip, bool swap_red_blue,
                   bool invert_alpha, bool premultiply, uint32_t key, bvgfx::CImage& dst, float saturation);
