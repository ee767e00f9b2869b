#include "platform/gfx/imageload.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "support/peakmemory.h"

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

// Lets the process's address space grow by `bytes` at most from here: an
// allocation beyond fails.
void LimitGrowth(uint64_t bytes) {
  std::ifstream status("/proc/self/status");
  std::string line;
  uint64_t size = 0;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) size = std::stoull(line.substr(7)) * 1024;
  const rlimit limit{size + bytes, size + bytes};
  setrlimit(RLIMIT_AS, &limit);
}

// A PNG file of the given header whose image data inflate to `data`.
std::string MakePng(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType, bool interlaced,
                    const std::string& data) {
  auto be32 = [](uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  auto chunk = [&](const char* type, const std::string& body) {
    const std::string typed = std::string(type, 4) + body;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()));
    return be32(uint32_t(body.size())) + typed + be32(uint32_t(crc));
  };
  std::string header = be32(width) + be32(height);
  header += {char(depth), char(colourType), 0, 0, char(interlaced ? 1 : 0)};
  uLongf packedSize = compressBound(uLong(data.size()));
  std::string packed(packedSize, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(data.data()),
            uLong(data.size()), 9);
  packed.resize(packedSize);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", "");
}

// The bytes the image data of a PNG inflate to (a filter byte and the
// pixels of each row of each pass).
size_t DataBytes(uint32_t width, uint32_t height, unsigned bitsPerPixel, bool interlaced) {
  auto rows = [&](size_t w, size_t h) { return w && h ? h * (1 + (w * bitsPerPixel + 7) / 8) : 0; };
  if (!interlaced) return rows(width, height);
  const unsigned startX[7] = {0, 4, 0, 2, 0, 1, 0}, stepX[7] = {8, 8, 4, 4, 2, 2, 1};
  const unsigned startY[7] = {0, 0, 4, 0, 2, 0, 1}, stepY[7] = {8, 8, 8, 4, 4, 2, 2};
  size_t total = 0;
  for (int p = 0; p < 7; ++p)
    total += rows(width > startX[p] ? (width - startX[p] + stepX[p] - 1) / stepX[p] : 0,
                  height > startY[p] ? (height - startY[p] + stepY[p] - 1) / stepY[p] : 0);
  return total;
}

// A large image whose file is small decodes when its data fill every row,
// and is refused, before its bitmap is made, when they lack a byte.
TEST(LoadImage, PngDataMustFillTheImage) {
  struct Case {
    uint32_t width, height;
    uint8_t depth, colourType;
    unsigned bitsPerPixel;
    bool interlaced;
  };
  const Case cases[] = {
      {2048, 2048, 8, 0, 8, false},   {2047, 2049, 8, 2, 24, true}, {3001, 1999, 1, 0, 1, true},
      {1500, 1500, 16, 6, 64, false}, {1025, 2051, 4, 3, 4, true},  {1024, 1024, 8, 4, 16, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", type " << int(c.colourType));
    auto make = [&](size_t bytes) {
      std::string png = MakePng(c.width, c.height, c.depth, c.colourType, c.interlaced, std::string(bytes, '\0'));
      if (c.colourType == 3) {
        // A palette of one entry, before the image data.
        const std::string plte = std::string("\0\0\0\3PLTE\x10\x20\x30", 11);
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(plte.data() + 4), 7);
        png.insert(33, plte + std::string{char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)});
      }
      return png;
    };
    const size_t bytes = DataBytes(c.width, c.height, c.bitsPerPixel, c.interlaced);
    const std::string whole = make(bytes), shorter = make(bytes - 1);
    std::string error;
    const bvgfx::CImage image = bvgfx::LoadImage(whole.data(), whole.size(), &error);
    EXPECT_FALSE(image.IsNull()) << error;
    EXPECT_EQ(image.GetWidth(), int(c.width));
    EXPECT_TRUE(bvgfx::LoadImage(shorter.data(), shorter.size(), &error).IsNull());
    EXPECT_NE(error.find("incomplete"), std::string::npos) << error;
  }
}

// 8192 x 8192 with 32-bit pixels (256 MB) from a few bytes, whole ones, a
// stream cut short or bytes that are no stream: refused even where the
// process has far less room than the bitmap would take.
TEST(LoadImageDeathTest, ShortPngIsRefusedBeforeItsBitmapIsMade) {
  const std::string full = MakePng(8192, 8192, 8, 6, false, std::string(4096, '\0'));
  std::string cut = full;
  cut.erase(cut.size() - 20, 8);
  std::string garbage = full;
  for (size_t i = 43; i < 50; ++i) garbage[i] = char(0xA5);
  const std::pair<std::string, const char*> refused[] = {
      {full, "incomplete"}, {cut, "PNG"}, {garbage, "damaged"}};
  for (const auto& [bytes, why] : refused) {
    SCOPED_TRACE(why);
    std::string error;
    EXPECT_TRUE(bvgfx::LoadImage(bytes.data(), bytes.size(), &error).IsNull());
    EXPECT_NE(error.find(why), std::string::npos) << error;
    if (PeakMemory::Available()) {
      EXPECT_EXIT(
          {
            LimitGrowth(uint64_t(32) << 20);
            std::exit(bvgfx::LoadImage(bytes.data(), bytes.size()).IsNull() ? 0 : 1);
          },
          testing::ExitedWithCode(0), "");
    }
  }
}

}  // namespace
