#include "graphics/mesh/texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "graphics/context/inspect.h"
#include "graphics/mesh/meshtest.h"
#include "platform/gfx/bitmap.h"
#include "platform/gl/glapi.h"
#include "support/glrecorder.h"

namespace {

// The RGBA pixels of a texture's level 0, read back.
std::vector<uint32_t> ReadBack(int texture, int width, int height) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  bvgl::Gl().BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
  bvgl::Gl().GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  bvgl::Gl().BindTexture(GL_TEXTURE_2D, 0);
  return pixels;
}

class TextureOnGl : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gl.Open(8, 8)); }
  meshtest::GlSurface gl;
};

// Filled textures take the power-of-two size and the colour, or its grey
// level; the image size is the size asked for.
TEST_F(TextureOnGl, FilledTextures) {
  struct Case {
    int width, height;
    uint32_t colour;
    bool grey;
    int textureWidth, textureHeight;
    uint32_t pixel;
  };
  const Case cases[] = {
      {512, 512, 0x00F0F0F0, false, 512, 512, 0x00F0F0F0},
      // Grey: the pixel is the grey level, 76 for red, 104 for 0.587 x 128
      // + 0.114 x 255 = 104.2.
      {300, 200, 0x000000FF, true, 512, 256, 76},
      {3, 5, 0x80FF8000, true, 4, 8, 104},
  };
  for (const Case& c : cases) {
    BvCmpntGfxTexture texture;
    ASSERT_TRUE(texture.CreateFilled(*gl.context, c.width, c.height, c.colour, c.grey));
    EXPECT_EQ(texture.GetTextureWidth(), c.textureWidth);
    EXPECT_EQ(texture.GetTextureHeight(), c.textureHeight);
    EXPECT_EQ(texture.GetImageWidth(), c.width);
    EXPECT_EQ(texture.GetImageHeight(), c.height);
    EXPECT_EQ(texture.IsGreyed(), c.grey);
    EXPECT_TRUE(texture.IsOwned());
    EXPECT_NE(texture.GetFramebufferName(), 0);
    const auto pixels = ReadBack(texture.GetTextureName(), c.textureWidth, c.textureHeight);
    size_t wrong = 0;
    const uint32_t want = c.grey ? 0xFF000000u | (c.pixel * 0x010101u) : c.pixel;
    for (uint32_t p : pixels) wrong += p != want;
    EXPECT_EQ(wrong, 0u) << c.width << " x " << c.height << ": first " << std::hex << pixels[0];
  }
  EXPECT_EQ(gl.context->GetError(), 0);
}

// A 3 x 2 source becomes a 4 x 2 texture by the bilinear weights: the second
// pixel of a row is 1/4 of the first source pixel and 3/4 of the second,
// truncated per byte. A power-of-two source is copied unchanged.
TEST_F(TextureOnGl, PixelsAreResampledBilinearly) {
  const uint32_t source[6] = {0x10203040, 0xF0E0D0C0, 0x01020304, 0x0A0B0C0D, 0x80808080, 0xFFFFFFFF};
  BvCmpntGfxTexture texture;
  ASSERT_TRUE(texture.CreateFromPixels(*gl.context, 3, 2, source));
  EXPECT_EQ(texture.GetTextureWidth(), 4);
  EXPECT_EQ(texture.GetImageWidth(), 4);
  EXPECT_EQ(texture.GetImageHeight(), 2);
  const auto pixels = ReadBack(texture.GetTextureName(), 4, 2);
  auto mix = [](uint32_t a, uint32_t b) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      out |= ((((a >> shift) & 0xFF) + 3 * ((b >> shift) & 0xFF)) / 4) << shift;
    }
    return out;
  };
  EXPECT_EQ(pixels[0], source[0]);
  EXPECT_EQ(pixels[1], mix(source[0], source[1]));
  EXPECT_EQ(pixels[5], mix(source[3], source[4]));
  // The last column takes its own column twice at its edge.
  EXPECT_EQ(pixels[3], source[2]);

  const uint32_t square[4] = {1, 2, 3, 4};
  ASSERT_TRUE(texture.CreateFromPixels(*gl.context, 2, 2, square));
  EXPECT_EQ(ReadBack(texture.GetTextureName(), 2, 2), (std::vector<uint32_t>{1, 2, 3, 4}));
}

// A bitmap is stretched to the power-of-two size and turned upside down
// (its bottom row becomes the texture's first), opaque; a 32-bit top-down
// bitmap of power-of-two size is uploaded as it is.
TEST_F(TextureOnGl, ImagesAreStretchedAndTurned) {
  bvgfx::CImage image;
  ASSERT_TRUE(image.Create(3, -2, 24));
  const uint8_t rows[2][9] = {{10, 20, 30, 40, 50, 60, 70, 80, 90}, {11, 21, 31, 41, 51, 61, 71, 81, 91}};
  for (int y = 0; y < 2; ++y) std::memcpy(image.GetPixelAddress(0, y), rows[y], 9);
  BvCmpntGfxTexture texture;
  ASSERT_TRUE(texture.SetImage(*gl.context, image, false));
  EXPECT_EQ(texture.GetTextureWidth(), 4);
  EXPECT_EQ(texture.GetTextureHeight(), 2);
  EXPECT_EQ(texture.GetImageWidth(), 3);
  const auto pixels = ReadBack(texture.GetTextureName(), 4, 2);
  // Blue, green, red in the bitmap; red in the low byte of the texture.
  auto rgba = [&](int x, int y) {
    const uint8_t* p = rows[y] + 3 * x;
    return 0xFF000000u | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  };
  // Texture row 0 <- bitmap row (2 - 0) * 2 / 3 = 1; row 1 <- 1 * 2 / 3 = 0;
  // columns 0..3 <- 0, 0, 1, 2.
  EXPECT_EQ(pixels[0], rgba(0, 1));
  EXPECT_EQ(pixels[1], rgba(0, 1));
  EXPECT_EQ(pixels[2], rgba(1, 1));
  EXPECT_EQ(pixels[3], rgba(2, 1));
  EXPECT_EQ(pixels[4], rgba(0, 0));
  EXPECT_EQ(pixels[7], rgba(2, 0));

  bvgfx::CImage exact;
  ASSERT_TRUE(exact.Create(2, -1, 32));
  exact.SetPixel32(0, 0, 0x11223344);
  exact.SetPixel32(1, 0, 0x55667788);
  ASSERT_TRUE(texture.SetImage(*gl.context, exact, true));
  EXPECT_EQ(ReadBack(texture.GetTextureName(), 2, 1), (std::vector<uint32_t>{0x11443322, 0x55887766}));
}

class TextureRecorded : public testing::Test {
 protected:
  void SetUp() override {
    context.LoadExtensions();
    gl.Take();
  }
  GlRecorder gl;
  InspectImmediate context;
};

// Sides outside 1..8192 make no texture and leave none behind.
TEST_F(TextureRecorded, SidesOutOfRangeMakeNothing) {
  BvCmpntGfxTexture texture;
  ASSERT_TRUE(texture.CreateFilled(context, 4, 4, 0, false));
  const uint32_t pixel = 0;
  bvgfx::CImage wide;
  ASSERT_TRUE(wide.Create(8193, 1, 24));
  for (auto make : std::vector<std::function<bool()>>{
           [&] { return texture.CreateFilled(context, 8193, 16, 0, false); },
           [&] { return texture.CreateFilled(context, 0, 16, 0, false); },
           [&] { return texture.CreateFromPixels(context, 16, 8193, &pixel); },
           [&] { return texture.SetImage(context, wide, false); },
           [&] { return texture.SetImage(context, bvgfx::CImage(), false); }}) {
    EXPECT_FALSE(make());
    EXPECT_EQ(texture.GetTextureName(), 0);
  }
  const auto lines = gl.Take();
  // Only the deletion of the first texture reached OpenGL.
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("glGen") == 0; }),
      2);
}

// A refused upload in RGBA8 is retried in RGBA4; a bitmap's single upload
// that fails releases the texture instead of keeping a name without image.
TEST_F(TextureRecorded, FailedUploads) {
  BvCmpntGfxTexture texture;
  gl.QueueErrors({0, GL_OUT_OF_MEMORY});
  ASSERT_TRUE(texture.CreateFilled(context, 2, 2, 0, false));
  std::vector<std::string> uploads;
  for (const std::string& line : gl.Take()) {
    if (line.find("glTexImage2D") == 0) uploads.push_back(line.substr(0, line.find(", 0, 0x1908")));
  }
  EXPECT_EQ(uploads, (std::vector<std::string>{"glTexImage2D(0x0DE1, 0, 32856, 2, 2",
                                               "glTexImage2D(0x0DE1, 0, 32854, 2, 2"}));

  bvgfx::CImage image;
  ASSERT_TRUE(image.Create(2, 2, 32));
  gl.QueueErrors({0, GL_OUT_OF_MEMORY});
  EXPECT_FALSE(texture.SetImage(context, image, false));
  EXPECT_EQ(texture.GetTextureName(), 0);
  const auto lines = gl.Take();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "glDeleteTextures(1, {2})"), lines.end());
}

// A copy made by Assign deletes nothing; the record it was copied from then
// deletes the shared texture. Adopt makes an owning copy.
TEST_F(TextureRecorded, CopiesOwnNothingUnlessAdopted) {
  auto deletions = [&] {
    int count = 0;
    for (const std::string& line : gl.Take()) count += line.find("glDeleteTextures") == 0;
    return count;
  };
  BvCmpntGfxTexture original, copy;
  ASSERT_TRUE(original.CreateFilled(context, 2, 2, 0, false));
  copy.Assign(original);
  EXPECT_EQ(copy.GetTextureName(), original.GetTextureName());
  EXPECT_FALSE(copy.IsOwned());
  gl.Take();
  copy.Release();
  EXPECT_EQ(deletions(), 0);
  original.Release();
  EXPECT_EQ(deletions(), 1);

  BvCmpntGfxTexture first, heir;
  ASSERT_TRUE(first.CreateFilled(context, 2, 2, 0, true));
  heir.Adopt(first);
  EXPECT_TRUE(heir.IsOwned());
  gl.Take();
  heir.Release();
  EXPECT_EQ(deletions(), 1);
}

// Power-of-two sides.
TEST(TextureSizes, PowerOfTwo) {
  const int cases[][2] = {{1, 1}, {2, 2}, {3, 4}, {300, 512}, {512, 512}, {513, 1024}, {8192, 8192}};
  for (const auto& c : cases) EXPECT_EQ(BvCmpntGfxTexture::PowerOfTwo(c[0]), c[1]) << c[0];
}

}  // namespace
