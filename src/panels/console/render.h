// Drawing a console's visible rows into a frame: the background, the
// selection, the characters in runs of their attributes' colours from
// glyph cells of 8 x 16 pixels, and the caret. Only the visible rows are
// laid out. The caller holds the console lock.
#pragma once

#include <array>
#include <cstdint>

#include "panels/console/rows.h"
#include "platform/gfx/bitmap.h"

namespace bvpnl {

inline constexpr int kGlyphWidth = 8;
inline constexpr int kGlyphHeight = 16;

// The glyph of each byte value: 16 rows of 8 pixels, bit 7 the leftmost.
struct ConsoleGlyphs {
  std::array<std::array<uint8_t, kGlyphHeight>, 256> cells{};
};

struct ConsolePaint {
  ConsoleGeometry geometry;
  bool dark = false;
  bvgfx::COLORREF background = bvgfx::RGB(240, 240, 240);
};

// Fills the frame (a 32-bit top-down image of the window's size) and draws
// the console (null: the background only). Returns the longest row met, in
// characters.
int RenderConsole(const bvcon::BvConsoleBuffer* console, const ConsoleEditor& editor, const ConsolePaint& paint,
                  const ConsoleGlyphs& glyphs, bvgfx::CImage& frame);

}  // namespace bvpnl
