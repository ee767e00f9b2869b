/*
 * Checks the image scaling and colour-key functions on small images whose expected results can be
 * worked out by hand. Sources are filled through SetPixel32, the function under test creates or
 * reuses the destination, and GetPixel32 reads the result back. Position-coded sources show which
 * pixel was read, while hand-picked colours expose the arithmetic of blending, premultiplying and
 * greying. Refused input ends in one of two ways: a blank destination of the requested size, or a
 * null one when a dimension or factor is zero.
 */
#include "base/bitmap/imageops.h"

#include <gtest/gtest.h>

namespace {

using bvgfx::CImage;

// A top-down 32-bit image whose pixel (x, y) encodes its position.
CImage Pattern(int w, int h, bool top_down = true) {
  CImage img;
  // The sign of the height picks the row order: negative is top-down, positive bottom-up. EXPECT
  // is used because a gtest ASSERT cannot stand in a function that returns a value.
  EXPECT_TRUE(img.Create(w, top_down ? -h : h, 32));
  // Green holds the low byte of x and blue that of y, so positions 256 apart look alike: x = 1 and
  // x = 257 give the same green.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.SetPixel32(x, y,
                     0xFF000000u | (static_cast<uint32_t>(x & 0xFF) << 8) | static_cast<uint32_t>(y & 0xFF));
  return img;
}

TEST(ShrinkImage, FactorTwoRadiusOneSamplesTheCentre) {
  CImage src = Pattern(512, 512), dst;
  ShrinkImage(src, dst, 1, 2);
  ASSERT_EQ(dst.GetWidth(), 256);
  ASSERT_EQ(dst.GetHeight(), 256);
  EXPECT_TRUE(dst.IsTopDown());
  EXPECT_TRUE(dst.HasAlphaChannel());
  // With factor 2 the sample sits one pixel into each 2x2 cell: (99, 17) comes from (199, 35), and
  // 255 comes from 511, the last row or column.
  for (int y : {0, 17, 255})
    for (int x : {0, 99, 255}) EXPECT_EQ(dst.GetPixel32(x, y), src.GetPixel32(1 + 2 * x, 1 + 2 * y));
}

TEST(ShrinkImage, WindowAtTheEdgeRepeatsEdgePixels) {
  CImage src;
  ASSERT_TRUE(src.Create(2, -2, 32));
  // Blue 9 is the sole non-zero value, so an average over nine samples yields the corner's weight
  // itself: 36 / 9 = 4 and 9 / 9 = 1.
  src.SetPixel32(0, 0, 0x00000009);
  src.SetPixel32(1, 0, 0x00000000);
  src.SetPixel32(0, 1, 0x00000000);
  src.SetPixel32(1, 1, 0x00000000);
  CImage dst;
  ShrinkImage(src, dst, 2, 1);  // 3x3 windows on a 2x2 image
  ASSERT_EQ(dst.GetWidth(), 2);
  // Around (0, 0) offsets -1 and 0 both land on row/column 0 after
  // clamping: the corner pixel has weight 4 of 9.
  EXPECT_EQ(dst.GetPixel32(0, 0), 9u * 4 / 9);
  // Around (1, 1) only the offset -1 reaches it: weight 1 of 9.
  EXPECT_EQ(dst.GetPixel32(1, 1), 9u * 1 / 9);
}

TEST(ShrinkImage, UnsuitableSourceLeavesBlankDestination) {
  CImage bottom_up = Pattern(8, 8, false), dst;
  ShrinkImage(bottom_up, dst, 1, 2);
  ASSERT_EQ(dst.GetWidth(), 4);
  EXPECT_EQ(dst.GetPixel32(1, 1), 0u);
  CImage top = Pattern(8, 8);
  ShrinkImage(top, dst, 0, 2);
  EXPECT_EQ(dst.GetPixel32(1, 1), 0u);
  // The destination still holds the 4x4 image of the call before, so a null result shows that it
  // was released.
  ShrinkImage(top, dst, 1, 0);  // no factor: nothing to divide by
  EXPECT_TRUE(dst.IsNull());
}

TEST(ResizeImageNearest, PicksNearestSourcePixel) {
  CImage src = Pattern(4, 4, false), dst;
  ResizeImageNearest(src, 8, 2, dst);
  ASSERT_EQ(dst.GetWidth(), 8);
  ASSERT_EQ(dst.GetHeight(), 2);
  // Coordinates are scaled and truncated: x is 5 * 4 / 8 = 2 and y is 1 * 4 / 2 = 2. Sampling at
  // pixel centres would give y = 1.5 * 2 = 3 instead.
  EXPECT_EQ(dst.GetPixel32(5, 1), src.GetPixel32(2, 2));
  EXPECT_EQ(dst.GetPixel32(7, 0), src.GetPixel32(3, 0));
}

TEST(ResampleImage, SameSizeReproducesAndFlips) {
  CImage src = Pattern(7, 5), dst, flipped;
  // The pattern's alpha is 0xFF throughout, so the key 0x12345678 matches no pixel and nothing is
  // cleared.
  ResampleImage(src, 7, 5, false, false, false, false, 0x12345678, dst, 1.0f);
  ResampleImage(src, 7, 5, true, false, false, false, 0x12345678, flipped, 1.0f);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      EXPECT_EQ(dst.GetPixel32(x, y), src.GetPixel32(x, y));
      EXPECT_EQ(flipped.GetPixel32(x, 4 - y), src.GetPixel32(x, y));
    }
  // A bottom-up source reads the same picture.
  CImage bottom = Pattern(7, 5, false), again;
  ResampleImage(bottom, 7, 5, false, false, false, false, 0, again, 1.0f);
  EXPECT_EQ(again.GetPixel32(3, 4), src.GetPixel32(3, 4));
}

TEST(ResampleImage, SwapInvertPremultiplyAndKey) {
  CImage src;
  ASSERT_TRUE(src.Create(2, -1, 32));
  src.SetPixel32(0, 0, 0x80102030);  // alpha 0x80, red 0x10, green 0x20, blue 0x30
  src.SetPixel32(1, 0, 0xFF000000);  // the key: opaque black
  CImage dst;
  // The four flags are, in order, vertical flip, red/blue swap, alpha inversion and
  // premultiplication; each call here sets one of them.
  ResampleImage(src, 2, 1, false, true, false, false, 0xFF000000, dst, 1.0f);
  EXPECT_EQ(dst.GetPixel32(0, 0), 0x80302010u);
  EXPECT_EQ(dst.GetPixel32(1, 0), 0u);  // keyed pixel becomes transparent black
  ResampleImage(src, 2, 1, false, false, true, false, 0, dst, 1.0f);
  EXPECT_EQ(dst.GetPixel32(0, 0), 0x7F102030u);
  ResampleImage(src, 2, 1, false, false, false, true, 0, dst, 1.0f);
  EXPECT_EQ(dst.GetPixel32(0, 0), 0x80081018u);  // each colour byte * 0x80 / 255
  // White with alpha 0 differs from the key 0, so the zero expected below must come from
  // premultiplying.
  src.SetPixel32(0, 0, 0x00FFFFFF);
  ResampleImage(src, 2, 1, false, false, false, true, 0, dst, 1.0f);
  EXPECT_EQ(dst.GetPixel32(0, 0), 0u);  // alpha 0 premultiplies to 0
}

TEST(ResampleImage, KeyedNeighboursDarkenTowardsTransparent) {
  CImage src;
  ASSERT_TRUE(src.Create(2, -1, 32));
  src.SetPixel32(0, 0, 0xFFC8C8C8);
  src.SetPixel32(1, 0, 0xFFFF00FF);  // magenta key
  CImage dst;
  // The key has to be applied before blending, or magenta would bleed into the halfway pixel.
  // There, 0xC8 / 2 = 0x64 and 0xFF / 2 truncates to 0x7F.
  ResampleImage(src, 4, 1, false, false, false, false, 0xFFFF00FF, dst, 1.0f);
  // x = 1 lies halfway between the two source pixels: half of the grey,
  // half of transparent black.
  EXPECT_EQ(dst.GetPixel32(1, 0), 0x7F646464u);
  // x = 3 maps to 1.5, beyond the last column, so just the keyed pixel contributes.
  EXPECT_EQ(dst.GetPixel32(3, 0), 0u);
}

TEST(ResampleImage, Saturation) {
  CImage src;
  ASSERT_TRUE(src.Create(1, -1, 32));
  src.SetPixel32(0, 0, 0x40FF0000);  // pure red, alpha 0x40: grey 0.299 * 255 = 76
  CImage grey8;
  // Saturation 0 into an empty destination makes an 8-bit image whose palette entry i is grey i.
  ResampleImage(src, 1, 1, false, false, false, false, 0, grey8, 0.0f);
  ASSERT_EQ(grey8.GetBPP(), 8);
  EXPECT_EQ(*grey8.GetBits(), 76);
  bvgfx::RGBQUAD entry;
  grey8.GetColorTable(200, 1, &entry);
  EXPECT_EQ(entry.rgbRed, 200);
  EXPECT_EQ(entry.rgbBlue, 200);

  CImage existing;
  ASSERT_TRUE(existing.Create(1, -1, 32));
  // An existing 32-bit destination of the right size keeps its depth: the grey 76 = 0x4C goes into
  // each colour byte and alpha 0x40 is carried over.
  ResampleImage(src, 1, 1, false, false, false, false, 0, existing, 0.0f);
  ASSERT_EQ(existing.GetBPP(), 32);
  EXPECT_EQ(existing.GetPixel32(0, 0), 0x404C4C4Cu);

  CImage half;
  ResampleImage(src, 1, 1, false, false, false, false, 0, half, 0.5f);
  EXPECT_EQ(half.GetPixel32(0, 0), 0x40A52626u);  // red (76 + 255) / 2, others 76 / 2

  src.SetPixel32(0, 0, 0xFFFFFFFF);
  ResampleImage(src, 1, 1, false, false, false, false, 0, existing, 0.0f);
  EXPECT_EQ(existing.GetPixel32(0, 0), 0xFFFFFFFFu);  // white stays white
}

TEST(ResampleImage, UnsuitableInputsAreRefusedWithoutReading) {
  CImage src8;
  ASSERT_TRUE(src8.Create(3, -3, 8));
  CImage dst;
  // An 8-bit source is refused, yet the destination still gets the requested 6x6 size, filled with
  // zeros.
  ResampleImage(src8, 6, 6, false, false, false, false, 0, dst, 1.0f);
  ASSERT_EQ(dst.GetWidth(), 6);
  EXPECT_EQ(dst.GetPixel32(5, 5), 0u);
  ResizeImageNearest(src8, 6, 6, dst);
  EXPECT_EQ(dst.GetPixel32(5, 5), 0u);
  CImage empty;
  ResampleImage(empty, 4, 4, false, false, false, false, 0, dst, 1.0f);
  EXPECT_EQ(dst.GetPixel32(0, 0), 0u);
  ResampleImage(Pattern(4, 4), 0, 4, false, false, false, false, 0, dst, 1.0f);
  EXPECT_TRUE(dst.IsNull());
}

TEST(TransparentColour, MagentaWhateverItsAlpha) {
  EXPECT_TRUE(IsKeyPixel(0xFFFF00FF));
  EXPECT_TRUE(IsKeyPixel(0x00FF00FF));
  EXPECT_FALSE(IsKeyPixel(0xFFFF01FF));
  CImage img;
  ASSERT_TRUE(img.Create(2, 2, 32));
  img.SetPixel32(0, 0, 0xFFFF00FF);
  img.SetPixel32(1, 1, 0x80FF00FF);
  img.SetPixel32(1, 0, 0xFF123456);
  // The return value counts the cleared pixels: the two magenta ones, despite their different
  // alphas.
  EXPECT_EQ(MakeKeyTransparent(img), 2);
  EXPECT_EQ(img.GetPixel32(0, 0), 0u);
  EXPECT_EQ(img.GetPixel32(1, 1), 0u);
  EXPECT_EQ(img.GetPixel32(1, 0), 0xFF123456u);
  EXPECT_TRUE(img.HasAlphaChannel());
}

}  // namespace
