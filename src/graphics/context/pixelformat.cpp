/*
 * Rates pixel-format descriptors against the buffers a surface asks for, and fills the colour
 * table of 8-bit formats. ChooseBestPixelFormat runs ScorePixelFormats on ever smaller requests
 * and takes the front of the first non-empty result, so a low score for the full request beats a
 * high score for a reduced one. The palette functions are independent of that choice.
 */
#include "graphics/context/pixelformat.h"

#include <algorithm>

namespace {

// The term of one buffer in a candidate's score.
uint32_t Term(bool asked, uint8_t bits) {
  if (asked) return bits;
  return bits == 0 ? 1 : 0;
}

}  // namespace

std::vector<GfxPixelFormatDetails> ScorePixelFormats(const std::vector<bvgl::PixelFormat>& formats,
                                                     uint32_t pixelFlags) {
  const bool doubleBuffer = pixelFlags & kPixelDoubleBuffer, depth = pixelFlags & kPixelDepth,
             alpha = pixelFlags & kPixelAlpha, stencil = pixelFlags & kPixelStencil;
  std::vector<GfxPixelFormatDetails> candidates;
  for (const bvgl::PixelFormat& format : formats) {
    const bvgl::PIXELFORMATDESCRIPTOR& pfd = format.descriptor;
    const uint32_t needed = bvgl::PFD_DRAW_TO_WINDOW | bvgl::PFD_SUPPORT_OPENGL |
                            (doubleBuffer ? bvgl::PFD_DOUBLEBUFFER : 0);
    if ((pfd.dwFlags & needed) != needed || pfd.iPixelType != bvgl::PFD_TYPE_RGBA) continue;
    if ((depth && pfd.cDepthBits == 0) || (alpha && pfd.cAlphaBits == 0) || (stencil && pfd.cStencilBits == 0)) {
      continue;
    }
    uint32_t score = 0;
    if (pfd.dwFlags & bvgl::PFD_GENERIC_ACCELERATED) score += 1u << 31;
    if (!(pfd.dwFlags & bvgl::PFD_GENERIC_FORMAT)) score += 1u << 30;
    // A term is at most 255, so the shifted fields do not overlap and the sum compares like a list
    // of keys: the two flags, then depth, alpha and stencil. With all three asked for, 24, 8 and 8
    // bits add 25165824 + 32768 + 128.
    score += Term(depth, pfd.cDepthBits) << 20;
    score += Term(alpha, pfd.cAlphaBits) << 12;
    score += Term(stencil, pfd.cStencilBits) << 4;
    candidates.push_back({format.index, score, pfd});
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const GfxPixelFormatDetails& a, const GfxPixelFormatDetails& b) { return a.score > b.score; });
  return candidates;
}

bool ChooseBestPixelFormat(const std::vector<bvgl::PixelFormat>& formats, uint32_t& pixelFlags,
                           GfxPixelFormatDetails& chosen) {
  // For pixelFlags 15 the requests are 15, 14, 10 and 2. Dropping a flag only stops requiring that
  // buffer: a double-buffered format can still win at 14.
  const uint32_t relaxations[] = {0, kPixelDoubleBuffer, kPixelDoubleBuffer | kPixelAlpha,
                                  kPixelDoubleBuffer | kPixelAlpha | kPixelStencil};
  for (uint32_t dropped : relaxations) {
    const uint32_t asked = pixelFlags & ~dropped;
    std::vector<GfxPixelFormatDetails> candidates = ScorePixelFormats(formats, asked);
    if (!candidates.empty()) {
      chosen = candidates.front();
      // Written only on success, so a failed search leaves both the caller's flags and `chosen` as
      // they were.
      pixelFlags = asked;
      return true;
    }
  }
  return false;
}

uint8_t PaletteComponent(int i, int bits, int shift) {
  static constexpr uint8_t kOne[2] = {0, 255};
  static constexpr uint8_t kTwo[4] = {0, 85, 170, 255};
  // The steps are even and rounded: value v of a 3-bit field is v * 255 / 7, so 5 gives 182.
  static constexpr uint8_t kThree[8] = {0, 36, 73, 109, 146, 182, 219, 255};
  const unsigned v = static_cast<unsigned>(i) >> shift;
  switch (bits) {
    case 1: return kOne[v & 1];
    case 2: return kTwo[v & 3];
    case 3: return kThree[v & 7];
    default: return 0;
  }
}

bool CreateRGBPalette(const bvgl::PIXELFORMATDESCRIPTOR& pfd, std::array<PALETTEENTRY, 256>& palette) {
  if (!(pfd.dwFlags & bvgl::PFD_NEED_PALETTE) || pfd.cColorBits != 8) return false;
  for (int i = 0; i < 256; ++i) {
    palette[i] = {PaletteComponent(i, pfd.cRedBits, pfd.cRedShift),
                  PaletteComponent(i, pfd.cGreenBits, pfd.cGreenShift),
                  PaletteComponent(i, pfd.cBlueBits, pfd.cBlueShift), 0};
  }
  const bool standard = pfd.cRedBits == 3 && pfd.cRedShift == 0 && pfd.cGreenBits == 3 && pfd.cGreenShift == 3 &&
                        pfd.cBlueBits == 2 && pfd.cBlueShift == 6;
  // These indices fit only the 3-3-2 layout. Entry 173, for example, has the fields 5, 5 and 2,
  // which give (182, 182, 170), and is replaced by (192, 192, 192).
  if (standard) {
    struct SystemColour {
      int index;
      uint8_t red, green, blue;
    };
    static constexpr SystemColour kSystem[12] = {
        {3, 128, 0, 0},       {24, 0, 128, 0},      {27, 128, 128, 0},    {64, 0, 0, 128},
        {67, 128, 0, 128},    {88, 0, 128, 128},    {173, 192, 192, 192}, {181, 192, 220, 192},
        {236, 166, 202, 240}, {247, 255, 251, 240}, {164, 160, 160, 164}, {91, 128, 128, 128}};
    for (const SystemColour& c : kSystem) palette[c.index] = {c.red, c.green, c.blue, 0};
  }
  return true;
}
