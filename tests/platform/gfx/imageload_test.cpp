#include "platform/gfx/imageload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(BELVOR_TEST_DATA_DIR) + "/images/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The fixtures' pattern (tests/data/images/make_images.cpp): red, green,
// blue and alpha of pixel (x, y).
int PatternRed(int x) { return x * 40; }
int PatternGreen(int y) { return y * 60; }
int PatternBlue(int x) { return 200 - x * 10; }
int PatternAlpha(int y) { return 255 - y * 50; }

struct Expected {
  int red, green, blue, alpha;
};

// Blue, green, red (and alpha) of a decoded pixel.
Expected Pixel(const bvgfx::CImage& image, int x, int y) {
  const uint8_t* p = image.GetPixelAddress(x, y);
  return {p[2], p[1], p[0], image.GetBPP() == 32 ? p[3] : 255};
}

// Every colour type and bit depth of PNG, interlaced or not, decodes to the
// pattern: 24 bits without transparency, 32 with it.
TEST(LoadImage, PngOfEveryKind) {
  struct Case {
    const char* file;
    int bpp;
    Expected (*pixel)(int x, int y);
  };
  auto rgb = [](int x, int y) { return Expected{PatternRed(x), PatternGreen(y), PatternBlue(x), 255}; };
  auto rgba = [](int x, int y) {
    return Expected{PatternRed(x), PatternGreen(y), PatternBlue(x), PatternAlpha(y)};
  };
  auto grey = [](int x, int) { return Expected{PatternRed(x), PatternRed(x), PatternRed(x), 255}; };
  const Case cases[] = {
      {"grey1.png", 24,
       [](int x, int) {
         return x == 4 ? Expected{255, 255, 255, 255} : Expected{0, 0, 0, 255};
       }},
      {"grey4.png", 24,
       [](int x, int) {
         const int level = std::min(x * 40 * 15 / 160, 15) * 17;
         return Expected{level, level, level, 255};
       }},
      {"grey8.png", 24, grey},
      {"grey16.png", 24, grey},
      {"greyalpha8.png", 32,
       [](int x, int y) {
         return Expected{PatternRed(x), PatternRed(x), PatternRed(x), PatternAlpha(y)};
       }},
      {"rgb8.png", 24, rgb},
      {"rgb16.png", 24, rgb},
      {"rgba8.png", 32, rgba},
      {"rgba16.png", 32, rgba},
      {"rgb8interlaced.png", 24, rgb},
      {"rgba8interlaced.png", 32, rgba},
      {"palette4.png", 24, grey},
      {"palettealpha8.png", 32,
       [](int x, int) {
         return Expected{PatternRed(x), PatternRed(x), PatternRed(x), 255 - x * 15};
       }},
      // The transparent colour is pixel (1, 0)'s.
      {"rgbkey8.png", 32,
       [](int x, int y) {
         return Expected{PatternRed(x), PatternGreen(y), PatternBlue(x), x == 1 && y == 0 ? 0 : 255};
       }},
  };
  for (const Case& c : cases) {
    const std::string bytes = Fixture(c.file);
    ASSERT_FALSE(bytes.empty()) << c.file;
    std::string error;
    const bvgfx::CImage image = bvgfx::LoadImage(bytes.data(), bytes.size(), &error);
    ASSERT_FALSE(image.IsNull()) << c.file << ": " << error;
    EXPECT_EQ(image.GetWidth(), 5) << c.file;
    EXPECT_EQ(image.GetHeight(), 4) << c.file;
    EXPECT_EQ(image.GetBPP(), c.bpp) << c.file;
    EXPECT_TRUE(image.IsTopDown()) << c.file;
    EXPECT_EQ(image.HasAlphaChannel(), c.bpp == 32) << c.file;
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 5; ++x) {
        const Expected want = c.pixel(x, y), got = Pixel(image, x, y);
        EXPECT_EQ(got.red, want.red) << c.file << " at " << x << ", " << y;
        EXPECT_EQ(got.green, want.green) << c.file << " at " << x << ", " << y;
        EXPECT_EQ(got.blue, want.blue) << c.file << " at " << x << ", " << y;
        EXPECT_EQ(got.alpha, want.alpha) << c.file << " at " << x << ", " << y;
      }
    }
  }
}

// JPEG, baseline, progressive and grey, to 24 bits; each 8 x 8 block keeps
// its colour within the loss of quality 98.
TEST(LoadImage, Jpeg) {
  for (const char* file : {"blocks.jpg", "blocksprogressive.jpg", "blocksgrey.jpg"}) {
    const std::string bytes = Fixture(file);
    std::string error;
    const bvgfx::CImage image = bvgfx::LoadImage(bytes.data(), bytes.size(), &error);
    ASSERT_FALSE(image.IsNull()) << file << ": " << error;
    EXPECT_EQ(image.GetWidth(), 32);
    EXPECT_EQ(image.GetHeight(), 16);
    EXPECT_EQ(image.GetBPP(), 24);
    const bool grey = std::string(file) == "blocksgrey.jpg";
    for (int by = 0; by < 2; ++by) {
      for (int bx = 0; bx < 4; ++bx) {
        const Expected got = Pixel(image, bx * 8 + 4, by * 8 + 4);
        EXPECT_NEAR(got.red, PatternRed(bx), 4) << file << " block " << bx << ", " << by;
        EXPECT_NEAR(got.green, grey ? PatternRed(bx) : PatternGreen(by), 4) << file;
        EXPECT_NEAR(got.blue, grey ? PatternRed(bx) : PatternBlue(bx), 4) << file;
      }
    }
  }
}

// Broken or oversized files give an empty image and an error, never a part
// of an image; an oversized header is refused before the pixels are made.
TEST(LoadImage, RefusesBrokenOrOversizedFiles) {
  struct Case {
    std::string bytes;
    const char* error;  // a part of the error text
  };
  const std::string png = Fixture("rgb8.png"), jpeg = Fixture("blocks.jpg");
  std::string badCrc = png;
  badCrc[40] = static_cast<char>(badCrc[40] ^ 0x55);
  const Case cases[] = {
      {Fixture("rgb8truncated.png"), "PNG"},
      {png.substr(0, 20), "PNG"},
      {badCrc, "PNG"},
      {Fixture("huge.png"), "too large (40000 x 40000)"},
      {Fixture("blockstruncated.jpg"), "JPEG"},
      {jpeg.substr(0, 3), "JPEG"},
      {Fixture("huge.jpg"), "too large (60000 x 60000)"},
      {"GIF89a", "neither a PNG nor a JPEG"},
      {"", "empty"},
  };
  for (const Case& c : cases) {
    std::string error;
    const bvgfx::CImage image = bvgfx::LoadImage(c.bytes.data(), c.bytes.size(), &error);
    EXPECT_TRUE(image.IsNull()) << c.error;
    EXPECT_NE(error.find(c.error), std::string::npos) << "wanted " << c.error << ", got " << error;
  }
}

}  // namespace
