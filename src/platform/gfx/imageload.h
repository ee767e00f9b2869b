// Image files read into bitmaps: PNG (every colour type and bit depth,
// interlaced or not) through libpng, JPEG through libjpeg-turbo.
//
// The result is a top-down bitmap (bitmap.h) of 24 bits per pixel, or of 32
// with its alpha channel when the file has transparency (an alpha channel or
// a transparent colour). The size the file announces is checked against
// CImage::kMaxSide and CImage::kMaxBytes before anything is allocated for
// the pixels. Malformed, truncated or oversized data give an empty image and
// an error text; never a partly decoded image.
#pragma once

#include <cstddef>
#include <string>

#include "platform/gfx/bitmap.h"

namespace bvgfx {

// Decodes a PNG or JPEG file held in memory, recognised by its signature.
// On failure the image is null (IsNull) and `error`, when given, says why.
CImage LoadImage(const void* bytes, std::size_t size, std::string* error = nullptr);

}  // namespace bvgfx
