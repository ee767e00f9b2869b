// Glyphs of a font family rasterised for the 3D text: a family found by name
// through fontconfig and drawn with FreeType into 8-bit images.
//
// Sizes are tenths of a point at 96 pixels an inch, rounded to whole pixels
// of em height. A character's box is its advance by the font's line height
// (ascent + descent); A is the left bearing of its ink and C the advance
// minus the bearing and the ink's width, so that A + ink width + C is the
// advance. fontconfig substitutes a similar family for one the machine does
// not have ("Arial" becomes the metric-compatible Liberation Sans).
//
// A raster is used by one thread at a time; rasters on different threads
// are independent (each has its own FreeType library).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/gfx/bitmap.h"

namespace bvgfx {

struct GlyphBox {
  int width = 0;   // the advance
  int height = 0;  // the line height
  int a = 0;       // left bearing of the ink
  int c = 0;       // advance - a - ink width
};

class GlyphRaster {
 public:
  virtual ~GlyphRaster() = default;

  // The box of a character (a Unicode code point); a character the font has
  // no glyph for has no ink and no advance.
  virtual GlyphBox Measure(char32_t ch) = 0;
  // Draws the character's ink into an 8-bit image as intensities, each pixel
  // the larger of what is there and the ink's coverage, with its box's
  // top-left corner at (x, y); what falls outside the image is cut off.
  virtual void Draw(char32_t ch, CImage& image, int x, int y) = 0;
  // The family the font was found as.
  virtual std::string Family() const { return {}; }

  // The font of `family` at `tenths` of a point (the family's regular face);
  // null when no font file can be loaded at all.
  static std::unique_ptr<GlyphRaster> Open(const std::string& family, int tenths);
};

// How a text renderer opens fonts: GlyphRaster::Open, or a stand-in.
using GlyphRasterFactory = std::function<std::unique_ptr<GlyphRaster>(const std::string& family, int tenths)>;

}  // namespace bvgfx
