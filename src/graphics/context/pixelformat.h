// Choosing a pixel format for a drawing surface, and the palette of an 8-bit
// format: pure functions over pixel-format descriptors (the platform layer
// describes its EGL configs as such).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/gl/context.h"

// Requested buffers of a surface (its pixelFlags).
constexpr uint32_t kPixelDoubleBuffer = 1;
constexpr uint32_t kPixelDepth = 2;
constexpr uint32_t kPixelAlpha = 4;
constexpr uint32_t kPixelStencil = 8;

// One candidate pixel format: its index, its score and its description.
struct GfxPixelFormatDetails {
  int index = 0;
  uint32_t score = 0;
  bvgl::PIXELFORMATDESCRIPTOR descriptor;
};

// The candidates among `formats` for the requested buffers, best first; equal
// scores keep the order of `formats`. A candidate draws to a window, supports
// OpenGL (and double buffering when asked), is RGBA and has a depth, alpha
// and stencil buffer wherever one is asked for. Its score adds 2^31 for
// PFD_GENERIC_ACCELERATED, 2^30 without PFD_GENERIC_FORMAT, and the depth,
// alpha and stencil terms times 2^20, 2^12 and 2^4: a term is the buffer's
// bits when it is asked for, else 1 without the buffer and 0 with it.
std::vector<GfxPixelFormatDetails> ScorePixelFormats(const std::vector<bvgl::PixelFormat>& formats,
                                                     uint32_t pixelFlags);

// The first candidate for `pixelFlags`, asking for less while there is none:
// without double buffering, then also without alpha, then also without
// stencil (a depth buffer asked for stays asked for). Sets `pixelFlags` to what
// was asked for when a format was found; false when none fits.
bool ChooseBestPixelFormat(const std::vector<bvgl::PixelFormat>& formats, uint32_t& pixelFlags,
                           GfxPixelFormatDetails& chosen);

struct PALETTEENTRY {
  uint8_t peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
};

// The intensity of colour field value (i >> shift) of a 1-, 2- or 3-bit
// field; 0 for other widths.
uint8_t PaletteComponent(int i, int bits, int shift);

// The 256-entry palette of an 8-bit format that needs one (PFD_NEED_PALETTE
// and 8 colour bits): entry i from the fields of i; the 3-3-2 format (red at
// 0, green at 3, blue at 6) gets the twelve standard system colours at their
// indices. False, leaving `palette` alone, for any other format.
bool CreateRGBPalette(const bvgl::PIXELFORMATDESCRIPTOR& pfd, std::array<PALETTEENTRY, 256>& palette);
