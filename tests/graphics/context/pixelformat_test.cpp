#include "graphics/context/pixelformat.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using bvgl::PixelFormat;

constexpr uint32_t kWindowGL = bvgl::PFD_DRAW_TO_WINDOW | bvgl::PFD_SUPPORT_OPENGL;

PixelFormat Format(int index, uint32_t flags, int depth, int alpha, int stencil) {
  PixelFormat format;
  format.index = index;
  format.descriptor.dwFlags = flags;
  format.descriptor.cColorBits = 24;
  format.descriptor.cDepthBits = static_cast<uint8_t>(depth);
  format.descriptor.cAlphaBits = static_cast<uint8_t>(alpha);
  format.descriptor.cStencilBits = static_cast<uint8_t>(stencil);
  return format;
}

std::vector<int> Indices(const std::vector<GfxPixelFormatDetails>& candidates) {
  std::vector<int> indices;
  for (const auto& c : candidates) indices.push_back(c.index);
  return indices;
}

TEST(PixelFormat, ScoringFollowsTheRequestedBuffers) {
  const uint32_t db = kWindowGL | bvgl::PFD_DOUBLEBUFFER;
  const std::vector<PixelFormat> formats = {
      Format(1, db, 24, 0, 8),                                  // no alpha
      Format(2, db, 24, 8, 8),                                  //
      Format(3, db, 32, 0, 0),                                  // no alpha, no stencil
      Format(4, db | bvgl::PFD_GENERIC_FORMAT, 24, 8, 8),       // generic
      Format(5, kWindowGL, 24, 8, 8),                           // single-buffered
      Format(6, db, 24, 8, 8),                                  // as 2
      Format(7, bvgl::PFD_SUPPORT_OPENGL | bvgl::PFD_DOUBLEBUFFER, 24, 8, 8),  // not to a window
  };
  struct Case {
    uint32_t flags;
    std::vector<int> order;
  };
  const Case cases[] = {
      // Every format without alpha or stencil is dropped; equal scores keep
      // their order; the generic one comes last.
      {15, {2, 6, 4}},
      // Without alpha asked, the formats without alpha score higher.
      {11, {1, 2, 6, 4}},
      // Without double buffering asked, the single-buffered one counts too.
      {14, {2, 5, 6, 4}},
      // Depth only: the deepest first, then those without alpha and stencil.
      {3, {3, 1, 2, 6, 4}},
  };
  for (const Case& c : cases) EXPECT_EQ(Indices(ScorePixelFormats(formats, c.flags)), c.order) << c.flags;

  const auto scored = ScorePixelFormats(formats, 15);
  EXPECT_EQ(scored[0].score, (1u << 30) + (24u << 20) + (8u << 12) + (8u << 4));
  EXPECT_EQ(scored[2].score, (24u << 20) + (8u << 12) + (8u << 4));
}

TEST(PixelFormat, AcceleratedFormatsComeFirst) {
  const std::vector<PixelFormat> formats = {
      Format(1, kWindowGL, 24, 8, 8),
      Format(2, kWindowGL | bvgl::PFD_GENERIC_FORMAT | bvgl::PFD_GENERIC_ACCELERATED, 16, 8, 8),
  };
  EXPECT_EQ(Indices(ScorePixelFormats(formats, 14)), (std::vector<int>{2, 1}));
}

// With no fit, double buffering is given up first, then alpha, then stencil.
TEST(PixelFormat, ChoosingAsksForLessWhileNothingFits) {
  struct Case {
    PixelFormat only;
    bool found;
    uint32_t flags;  // asked for in the end
  };
  const Case cases[] = {
      {Format(1, kWindowGL | bvgl::PFD_DOUBLEBUFFER, 24, 8, 8), true, 15},
      {Format(1, kWindowGL, 24, 8, 8), true, 14},
      {Format(1, kWindowGL, 24, 0, 8), true, 10},
      {Format(1, kWindowGL, 24, 0, 0), true, 2},
      {Format(1, kWindowGL, 0, 8, 8), false, 15},
      {Format(1, bvgl::PFD_DRAW_TO_WINDOW, 24, 8, 8), false, 15},
  };
  for (const Case& c : cases) {
    uint32_t flags = 15;
    GfxPixelFormatDetails chosen;
    EXPECT_EQ(ChooseBestPixelFormat({c.only}, flags, chosen), c.found) << c.flags;
    EXPECT_EQ(flags, c.flags);
    if (c.found) {
      EXPECT_EQ(chosen.index, 1);
    }
  }
}

TEST(PixelFormat, PaletteComponents) {
  struct Case {
    int i, bits, shift;
    uint8_t value;
  };
  const Case cases[] = {{1, 1, 0, 255}, {2, 1, 0, 0},  {0b110, 2, 1, 255}, {0b010, 2, 1, 85},
                        {5, 3, 0, 182}, {0xC0, 2, 6, 255}, {0x80, 2, 6, 170},  {7, 4, 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(PaletteComponent(c.i, c.bits, c.shift), c.value) << c.i << "/" << c.bits;
}

TEST(PixelFormat, ThreeThreeTwoPaletteHasTheSystemColours) {
  bvgl::PIXELFORMATDESCRIPTOR pfd;
  pfd.dwFlags = bvgl::PFD_NEED_PALETTE;
  pfd.cColorBits = 8;
  pfd.cRedBits = 3;
  pfd.cGreenBits = 3;
  pfd.cGreenShift = 3;
  pfd.cBlueBits = 2;
  pfd.cBlueShift = 6;
  std::array<PALETTEENTRY, 256> palette{};
  ASSERT_TRUE(CreateRGBPalette(pfd, palette));
  struct Entry {
    int index;
    uint8_t r, g, b;
  };
  for (const Entry& e : {Entry{3, 128, 0, 0}, Entry{24, 0, 128, 0}, Entry{91, 128, 128, 128},
                         Entry{173, 192, 192, 192}, Entry{181, 192, 220, 192}, Entry{236, 166, 202, 240},
                         Entry{247, 255, 251, 240}, Entry{164, 160, 160, 164}}) {
    EXPECT_EQ(palette[e.index].peRed, e.r) << e.index;
    EXPECT_EQ(palette[e.index].peGreen, e.g) << e.index;
    EXPECT_EQ(palette[e.index].peBlue, e.b) << e.index;
  }
  // Elsewhere the fields of the index: 0xFF is white, 0x07 full red.
  EXPECT_EQ(palette[255].peRed, 255);
  EXPECT_EQ(palette[255].peBlue, 255);
  EXPECT_EQ(palette[7].peRed, 255);
  EXPECT_EQ(palette[7].peGreen, 0);

  pfd.cBlueShift = 5;  // not the standard layout: no system colours
  ASSERT_TRUE(CreateRGBPalette(pfd, palette));
  EXPECT_EQ(palette[3].peRed, 109);

  pfd.cColorBits = 16;  // only 8-bit formats have a palette
  EXPECT_FALSE(CreateRGBPalette(pfd, palette));
  pfd.cColorBits = 8;
  pfd.dwFlags = 0;
  EXPECT_FALSE(CreateRGBPalette(pfd, palette));
}

}  // namespace
