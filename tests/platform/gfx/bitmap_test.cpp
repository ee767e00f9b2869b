/*
 * Tests how CImage lays out and guards its pixels: the sign of the height given to Create picks
 * the row order, the pitch carries the matching sign, and access outside the image yields zero or
 * null. Refused shapes must leave the image null.
 */
#include "platform/gfx/bitmap.h"

#include <gtest/gtest.h>

namespace {

using bvgfx::CImage;

TEST(Bitmap, RowsAndPitchFollowOrientation) {
  CImage top, bottom;
  ASSERT_TRUE(top.Create(3, -2, 32));
  ASSERT_TRUE(bottom.Create(3, 2, 32));
  // Three pixels of 4 bytes make 12; a negative height puts row 0 first in memory.
  EXPECT_EQ(top.GetPitch(), 12);
  EXPECT_EQ(bottom.GetPitch(), -12);
  EXPECT_EQ(top.GetHeight(), 2);
  // Row 1 is one pitch away from row 0 in both.
  EXPECT_EQ(top.GetPixelAddress(0, 1), top.GetBits() + top.GetPitch());
  EXPECT_EQ(bottom.GetPixelAddress(0, 1), bottom.GetBits() + bottom.GetPitch());
  bottom.SetPixel32(2, 1, 0x11223344);
  EXPECT_EQ(bottom.GetPixel32(2, 1), 0x11223344u);
  EXPECT_EQ(bottom.GetPixel32(3, 1), 0u);  // outside: nothing read
  EXPECT_EQ(bottom.GetPixelAddress(-1, 0), nullptr);

  CImage grey;
  ASSERT_TRUE(grey.Create(5, -1, 8));
  EXPECT_EQ(grey.GetPitch(), 8);  // rows padded to 4 bytes
}

TEST(Bitmap, CreateRefusesBadShapes) {
  CImage img;
  EXPECT_FALSE(img.Create(0, 5, 32));
  EXPECT_FALSE(img.Create(5, 0, 32));
  EXPECT_FALSE(img.Create(-5, 5, 32));
  EXPECT_FALSE(img.Create(5, 5, 16));
  EXPECT_FALSE(img.Create(CImage::kMaxSide + 1, 1, 32));
  // At 4 bytes a pixel this would take 1,600,000,000 bytes.
  EXPECT_FALSE(img.Create(20000, 20000, 32));  // beyond the byte limit
  EXPECT_TRUE(img.IsNull());
  EXPECT_EQ(img.GetBits(), nullptr);
}

}  // namespace
