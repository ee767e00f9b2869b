#include "graphics/cmpnt/text3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "graphics/context/gfxcontext.h"
#include "graphics/context/immediate.h"
#include "support/glrecorder.h"

namespace {

// A stand-in font: every glyph a box of the same size, its ink a solid
// rectangle, with the bearings given. Remembers what it measured.
class FakeRaster : public bvgfx::GlyphRaster {
 public:
  struct Metrics {
    int width = 10, height = 12, a = 0, c = 0;
  };
  explicit FakeRaster(Metrics m, std::vector<char32_t>* measured) : metrics_(m), measured_(measured) {}
  bvgfx::GlyphBox Measure(char32_t ch) override {
    if (measured_ != nullptr) measured_->push_back(ch);
    return {metrics_.width, metrics_.height, metrics_.a, metrics_.c};
  }
  void Draw(char32_t, bvgfx::CImage& image, int x, int y) override {
    const int inkWidth = metrics_.width - metrics_.a - metrics_.c;
    for (int row = 0; row < metrics_.height; ++row)
      for (int column = 0; column < inkWidth; ++column)
        if (uint8_t* p = image.GetPixelAddress(x + metrics_.a + column, y + row)) *p = 255;
  }

 private:
  Metrics metrics_;
  std::vector<char32_t>* measured_;
};

struct Quad {
  double x0, y0, x1, y1;  // top-left, bottom-right
  double u0, v0, u1, v1;
};

class Text3DTest : public testing::Test {
 protected:
  std::unique_ptr<BvText3D> Renderer(FakeRaster::Metrics m = {}, const char* name = "Test", int size = 100) {
    auto text = std::make_unique<BvText3D>(&context, name, size);
    text->SetGlyphRasterFactory([this, m](const std::string& family, int tenths) {
      opened.push_back({family, tenths});
      if (family == "NoSuchFont") return std::unique_ptr<bvgfx::GlyphRaster>();
      return std::unique_ptr<bvgfx::GlyphRaster>(new FakeRaster(m, &measured));
    });
    return text;
  }

  // The glyph quads of the GL_QUADS draws since the last call.
  std::vector<Quad> Quads() {
    std::vector<Quad> out;
    for (const auto& d : gl.TakeDraws()) {
      if (d.mode != GL_QUADS || d.texCoords.empty()) continue;
      for (int q = 0; q + 3 < d.count; q += 4) {
        const double* v = &d.vertices[3 * q];
        const double* t = &d.texCoords[2 * q];
        // Corners: top-left, bottom-left, bottom-right, top-right.
        out.push_back({v[0], v[1], v[6], v[7], t[0], t[1], t[4], t[5]});
      }
    }
    gl.Take();
    return out;
  }

  GlRecorder gl;
  GfxContextImmediate context{false};
  std::vector<std::pair<std::string, int>> opened;
  std::vector<char32_t> measured;
  const double unit[2] = {1, 1};
};

TEST_F(Text3DTest, SizeIsClampedToEightTo240Tenths) {
  EXPECT_EQ(BvText3D(&context, "Arial", 4).size, 8);
  EXPECT_EQ(BvText3D(&context, "Arial", 300).size, 240);
  EXPECT_EQ(BvText3D(&context, "Arial", 100).size, 100);
}

TEST_F(Text3DTest, EmptyTextLaysOutNothing) {
  auto text = Renderer();
  CPoint3D pen(5, 6, 7);
  uint32_t lines = 0;
  EXPECT_EQ(text->LayoutGlyphs("", &pen, &lines, unit, nullptr, nullptr, 0, true, true), 0);
  EXPECT_EQ(pen, CPoint3D(5, 6, 7));
  EXPECT_EQ(lines, 0u);
  EXPECT_TRUE(Quads().empty());
}

// Each line is aligned by its own width; the pen ends at the widest line's
// end and below the last line.
TEST_F(Text3DTest, LinesAreAlignedEachByItsOwnWidth) {
  auto text = Renderer();
  CPoint3D pen(0, 0, 0);
  uint32_t lines = 0;
  EXPECT_EQ(text->LayoutGlyphs("AB\nC", &pen, &lines, unit, nullptr, nullptr, 1, true, true), 4);
  EXPECT_EQ(lines, 2u);
  EXPECT_EQ(pen, CPoint3D(20, -24, 0));
  const std::vector<Quad> quads = Quads();
  ASSERT_EQ(quads.size(), 3u);
  EXPECT_EQ(quads[0].x0, -10);
  EXPECT_EQ(quads[1].x1, 10);
  EXPECT_EQ(quads[2].x0, -5);
  EXPECT_EQ(quads[2].x1, 5);
  EXPECT_EQ(quads[2].y0, -12);
  EXPECT_EQ(quads[2].y1, -24);
}

TEST_F(Text3DTest, TrailingLineBreakCountsOnlyTheLinesBeforeIt) {
  auto text = Renderer();
  CPoint3D pen;
  uint32_t lines = 0;
  text->LayoutGlyphs("AB\n", &pen, &lines, unit, nullptr, nullptr, 0, true, false);
  EXPECT_EQ(lines, 1u);
  EXPECT_EQ(pen.y, -12);
  EXPECT_EQ(pen.x, 20);
}

// Bearings: a negative A moves the glyph left of the pen, a negative C
// pulls the next one closer.
TEST_F(Text3DTest, NegativeBearingsOverlapTheNeighbours) {
  auto text = Renderer({10, 12, -2, -3});
  CPoint3D pen;
  text->LayoutGlyphs("jj", &pen, nullptr, unit, nullptr, nullptr, 0, true, true);
  const std::vector<Quad> quads = Quads();
  ASSERT_EQ(quads.size(), 2u);
  // Cell width 10 + 2 + 3 = 15; the glyph starts 2 left of the pen, and the
  // pen moves on by the advance.
  EXPECT_EQ(quads[0].x0, -2);
  EXPECT_EQ(quads[0].x1, 13);
  EXPECT_EQ(quads[1].x0, 8);
  EXPECT_EQ(pen.x, 20);
}

TEST_F(Text3DTest, PagesFillRowsAndMoveAFullRowIntoAFreshImage) {
  {
    // 10-pixel cells 2 apart: 21 to a row, rows 14 apart, one image.
    auto text = Renderer();
    CPoint3D pen;
    text->LayoutGlyphs("A", &pen, nullptr, unit, nullptr, nullptr, 0, true, false);
    const BvText3D::GlyphPage& page = text->pages[1];
    EXPECT_EQ(page.uv0[0], CPoint2D(1 / 256.0, 1 / 256.0));
    EXPECT_EQ(page.uv1[0], CPoint2D(11 / 256.0, 13 / 256.0));
    EXPECT_EQ(page.uv0[20], CPoint2D(241 / 256.0, 1 / 256.0));
    EXPECT_EQ(page.uv0[21], CPoint2D(1 / 256.0, 15 / 256.0));
    EXPECT_NE(page.textures[0], 0u);
    EXPECT_EQ(page.textures[1], 0u);
    for (uint32_t texture : page.cellTexture) EXPECT_EQ(texture, page.textures[0]);
  }
  {
    // 100-pixel-high cells: two rows to an image; the third row starts a new
    // image from its first cell.
    auto text = Renderer({100, 100, 0, 0});
    CPoint3D pen;
    text->LayoutGlyphs("A", &pen, nullptr, unit, nullptr, nullptr, 0, true, false);
    const BvText3D::GlyphPage& page = text->pages[1];
    EXPECT_EQ(page.cellTexture[0], page.textures[0]);
    EXPECT_EQ(page.cellTexture[3], page.textures[0]);
    EXPECT_EQ(page.cellTexture[4], page.textures[1]);
    EXPECT_EQ(page.uv0[4], CPoint2D(1 / 256.0, 1 / 256.0));
    EXPECT_NE(page.textures[1], page.textures[0]);
  }
}

// Cells beyond eight images find no place: no texture, and they draw
// nothing.
TEST_F(Text3DTest, CellsBeyondEightImagesDrawNothing) {
  auto text = Renderer({250, 250, 0, 0});
  CPoint3D pen;
  text->LayoutGlyphs("@AH", &pen, nullptr, unit, nullptr, nullptr, 0, true, true);
  const BvText3D::GlyphPage& page = text->pages[1];
  std::set<uint32_t> images(page.textures, page.textures + 8);
  EXPECT_EQ(images.size(), 8u);
  EXPECT_NE(page.cellTexture[7], 0u);
  EXPECT_EQ(page.cellTexture[8], 0u);
  EXPECT_EQ(page.uv1[8], CPoint2D(1, 1));
  // '@' and 'A' are cells 0 and 1, 'H' cell 8.
  EXPECT_EQ(Quads().size(), 2u);
}

// Page p holds the characters 64p to 64p + 63; UTF-8 is read as Latin-1,
// everything else as "?".
TEST_F(Text3DTest, PagesHoldLatin1CharactersAndOthersBecomeQuestionMarks) {
  auto text = Renderer();
  CPoint3D pen;
  // U+00E9 is character 233: page 3, cell 41.
  text->LayoutGlyphs("\xC3\xA9", &pen, nullptr, unit, nullptr, nullptr, 0, true, false);
  const std::set<char32_t> page3(measured.begin(), measured.end());
  ASSERT_EQ(page3.size(), 64u);
  EXPECT_EQ(*page3.begin(), 192u);
  EXPECT_EQ(*page3.rbegin(), 255u);
  EXPECT_TRUE(text->pages[3].built);
  EXPECT_FALSE(text->pages[2].built);
  EXPECT_EQ(pen.x, 10);

  // The euro sign, a lone continuation byte and a truncated sequence are
  // each one "?" (page 0).
  struct Case {
    const char* text;
    double width;
  };
  for (const Case& c : {Case{"\xE2\x82\xAC", 10}, Case{"\x80", 10}, Case{"\xC3", 10}, Case{"a\xFF" "b", 30}}) {
    measured.clear();
    CPoint3D p;
    EXPECT_EQ(text->LayoutGlyphs(c.text, &p, nullptr, unit, nullptr, nullptr, 0, true, false),
              static_cast<int>(std::string(c.text).size()));
    EXPECT_EQ(p.x, c.width) << c.text;
  }
  EXPECT_TRUE(text->pages[0].built);
}

// A text whose pages were never prepared is rasterised when it is drawn;
// laying out without either leaves its glyphs without size.
TEST_F(Text3DTest, DrawingRasterisesMissingPages) {
  auto text = Renderer();
  CPoint3D pen;
  text->LayoutGlyphs("Hi", &pen, nullptr, unit, nullptr, nullptr, 0, false, false);
  EXPECT_EQ(pen.x, 0);
  EXPECT_TRUE(opened.empty());
  text->LayoutGlyphs("Hi", &pen, nullptr, unit, nullptr, nullptr, 0, false, true);
  EXPECT_EQ(pen.x, 20);
  EXPECT_EQ(Quads().size(), 2u);
}

TEST_F(Text3DTest, AFontThatCannotBeMadeFallsBackToArial) {
  struct Case {
    int size, fallback;
  };
  for (const Case& c : {Case{240, 180}, Case{181, 180}, Case{180, 100}, Case{90, 100}}) {
    opened.clear();
    auto text = Renderer({}, "NoSuchFont", c.size);
    CPoint3D pen;
    text->LayoutGlyphs("x", &pen, nullptr, unit, nullptr, nullptr, 0, true, false);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1], (std::pair<std::string, int>{"Arial", c.fallback}));
    EXPECT_EQ(text->fontName, L"Arial");
    EXPECT_EQ(text->size, c.fallback);
  }
}

TEST_F(Text3DTest, ClippingCutsGlyphsAndTheirTextureCoordinates) {
  auto text = Renderer();
  // One glyph 0.1 wide from x = 0.45 to 0.55 straddles the edge x = 0.5.
  const double scale[2] = {0.01, 0.01};
  CPoint3D pen(0.45, 0, 0);
  text->LayoutGlyphs("A", &pen, nullptr, scale, nullptr, nullptr, BvText3D::kClipX | BvText3D::kUnitBox, true,
                     true);
  const std::vector<Quad> quads = Quads();
  ASSERT_EQ(quads.size(), 1u);
  const double u0 = text->pages[1].uv0[1].x, u1 = text->pages[1].uv1[1].x;
  EXPECT_NEAR(quads[0].x0, 0.45, 1e-12);
  EXPECT_NEAR(quads[0].x1, 0.5, 1e-12);
  EXPECT_NEAR(quads[0].u0, u0, 1e-12);
  EXPECT_NEAR(quads[0].u1, u0 + (u1 - u0) / 2, 1e-12);

  // Entirely outside: nothing drawn.
  pen = CPoint3D(0.6, 0, 0);
  text->LayoutGlyphs("A", &pen, nullptr, scale, nullptr, nullptr, BvText3D::kClipX, true, true);
  EXPECT_TRUE(Quads().empty());
}

TEST_F(Text3DTest, BackgroundBoxOnlyWithABackgroundColour) {
  auto text = Renderer();
  const double white[3] = {1, 1, 1}, grey[3] = {0.5, 0.5, 0.5};
  CPoint3D pen;
  text->LayoutGlyphs("A", &pen, nullptr, unit, white, nullptr, 0, true, true);
  gl.Take();
  for (const auto& d : gl.TakeDraws()) EXPECT_NE(d.mode, static_cast<GLenum>(GL_LINE_LOOP));
  pen = CPoint3D();
  text->LayoutGlyphs("A", &pen, nullptr, unit, white, grey, 0, true, true);
  const auto lines = gl.Take();
  const auto draws = gl.TakeDraws();
  ASSERT_GE(draws.size(), 3u);
  EXPECT_EQ(draws[0].mode, static_cast<GLenum>(GL_QUADS));
  EXPECT_EQ(draws[1].mode, static_cast<GLenum>(GL_LINE_LOOP));
  // Pushed behind the text by a depth offset of 12 while it is drawn.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "glDepthRange(0.00146484375, 1)"), 1);
}

// --- Cell mode ---

TEST_F(Text3DTest, CellModeMapsCodesOntoTheGrid) {
  BvText3D text(&context, nullptr, 0);
  bvgfx::CImage image;
  ASSERT_TRUE(image.Create(128, -128, 8));
  text.PrepareCells(&image, 8, 16, 16);
  EXPECT_NE(text.pages[0].textures[0], 0u);
  std::vector<BvTextCharCmd> commands;
  CPoint3D pen;
  // 'A' is 65: column 1, row 4; byte 10 is an ordinary cell without 0x200.
  EXPECT_EQ(text.Layout("A\n", -1, &pen, unit, nullptr, nullptr, 0, &commands), 2);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_DOUBLE_EQ(commands[0].u0, 8.0 / 128);
  EXPECT_DOUBLE_EQ(commands[0].u1, 16.0 / 128);
  EXPECT_DOUBLE_EQ(commands[0].v0, 4 * 16.0 / 128);
  EXPECT_DOUBLE_EQ(commands[0].v1, 4 * 16.0 / 128 + 15.0 / 128);
  EXPECT_EQ(commands[0].y1, -15);
  EXPECT_EQ(commands[1].lineBreak, 0);
  EXPECT_DOUBLE_EQ(commands[1].u0, 10 * 8.0 / 128);
  EXPECT_EQ(pen, CPoint3D(16, -16, 0));

  // With 0x200 it breaks the line.
  pen = CPoint3D();
  text.Layout("A\nB", 3, &pen, unit, nullptr, nullptr, BvText3D::kCellLineBreaks, &commands);
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[1].lineBreak, 1);
  EXPECT_EQ(commands[2].y0, -15);
  EXPECT_EQ(pen.y, -31);
}

// --- The font cache ---

TEST_F(Text3DTest, FontCacheKeepsOneRendererPerSizeAndFamily) {
  BvText3DFonts fonts(&context);
  BvText3D* arial = fonts.GetRenderer("Arial", 240);
  EXPECT_EQ(fonts.GetRenderer(nullptr, 240), arial);
  EXPECT_EQ(fonts.GetRenderer("", 240), arial);
  EXPECT_EQ(fonts.GetRenderer("Arial", 240 + 0x10000), arial);
  EXPECT_NE(fonts.GetRenderer("Arial", 120), arial);
  EXPECT_NE(fonts.GetRenderer("Courier", 240), arial);
  EXPECT_EQ(arial->fontName, L"Arial");
}

// --- Glyphs from the machine's fonts ---

TEST(GlyphRasterTest, ArialIsLiberationSansWithArialsAdvances) {
  auto raster = bvgfx::GlyphRaster::Open("Arial", 240);
  ASSERT_NE(raster, nullptr);
  EXPECT_EQ(raster->Family(), "Liberation Sans");
  // 24 points at 96 pixels an inch: a 32-pixel em. Advances in font units
  // of 2048 to the em, as Arial has them.
  struct Case {
    char32_t ch;
    int units;
  };
  for (const Case& c : {Case{'A', 1366}, Case{'W', 1933}, Case{'i', 455}, Case{' ', 569}, Case{'m', 1706}}) {
    const bvgfx::GlyphBox box = raster->Measure(c.ch);
    EXPECT_NEAR(box.width, c.units * 32 / 2048.0, 1.0) << static_cast<char>(c.ch);
    EXPECT_GE(box.height, 35) << static_cast<char>(c.ch);
    EXPECT_LE(box.height, 38) << static_cast<char>(c.ch);
  }
  // A + ink + C is the advance; 'j' reaches left of its box.
  const bvgfx::GlyphBox j = raster->Measure('j');
  EXPECT_LT(j.a, 0);
  // The ink lands where the box says.
  bvgfx::CImage image;
  ASSERT_TRUE(image.Create(64, -64, 8));
  raster->Draw('H', image, 10, 10);
  const bvgfx::GlyphBox h = raster->Measure('H');
  int left = 64, right = -1;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      if (*image.GetPixelAddress(x, y) > 0) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  EXPECT_EQ(left, 10 + h.a);
  EXPECT_EQ(right, 10 + h.width - h.c - 1);
}

TEST(GlyphRasterTest, SmallSizesStillGiveAFont) {
  auto raster = bvgfx::GlyphRaster::Open("Arial", 8);
  ASSERT_NE(raster, nullptr);
  EXPECT_GT(raster->Measure('A').height, 0);
  // A character the font has no glyph for has no advance.
  EXPECT_EQ(raster->Measure(0x10FFFD).width, 0);
}

}  // namespace
