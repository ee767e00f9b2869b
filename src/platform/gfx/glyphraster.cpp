/*
 * Turns a family name into a font file through fontconfig, then renders its characters with
 * FreeType. Open joins the two steps and gives null if either fails. Measuring and drawing both
 * render the character into the face's single glyph slot, which the next render overwrites, so
 * slot data are used at once and not kept. Load must have succeeded before either is called, since
 * they rely on the face and its line metrics.
 */
#include "platform/gfx/glyphraster.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <mutex>

namespace bvgfx {

namespace {

// fontconfig's default configuration is loaded once and then only read;
// the lock keeps the first load and the matching on one thread at a time.
std::mutex g_fontconfig_mutex;

struct FontFile {
  std::string path;
  int index = 0;
  std::string family;
};

// The file of the family's regular face that fontconfig matches, with the
// family it found; false when there is none.
bool MatchFont(const std::string& family, FontFile& out) {
  std::lock_guard<std::mutex> lock(g_fontconfig_mutex);
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return false;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return false;
  FcChar8* file = nullptr;
  FcChar8* found = nullptr;
  int index = 0;
  // The strings fontconfig returns belong to the match, so they are copied into `out` before the
  // match is destroyed.
  const bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr;
  if (ok) {
    out.path = reinterpret_cast<const char*>(file);
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) out.index = index;
    if (FcPatternGetString(match, FC_FAMILY, 0, &found) == FcResultMatch && found != nullptr)
      out.family = reinterpret_cast<const char*>(found);
  }
  FcPatternDestroy(match);
  return ok;
}

class FreeTypeRaster : public GlyphRaster {
 public:
  ~FreeTypeRaster() override {
    // The face goes before its library, because FT_Done_FreeType also frees the faces still open
    // in it. The null checks cover a Load that stopped half way.
    if (face_ != nullptr) FT_Done_Face(face_);
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }

  bool Load(const FontFile& file, int tenths) {
    family_ = file.family;
    if (FT_Init_FreeType(&library_) != 0) {
      library_ = nullptr;
      return false;
    }
    if (FT_New_Face(library_, file.path.c_str(), file.index, &face_) != 0) {
      face_ = nullptr;
      return false;
    }
    // Em height in whole pixels at 96 pixels an inch, rounded.
    const long pixels = std::max(1L, (static_cast<long>(tenths) * 96 + 360) / 720);
    // Twelve points are 120 tenths: (11520 + 360) / 720 gives 16 pixels. Width 0 tells FreeType to
    // use the height for both.
    if (FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixels)) != 0) return false;
    // FreeType's metrics are in 64ths of a pixel. Adding 63 rounds up, so 928 (14.5 pixels)
    // becomes 15.
    ascent_ = static_cast<int>((face_->size->metrics.ascender + 63) >> 6);
    // The descender is negative below the baseline, hence the sign change: -200 becomes 263 >> 6 =
    // 4 pixels.
    const int descent = static_cast<int>((-face_->size->metrics.descender + 63) >> 6);
    height_ = std::max(1, ascent_ + descent);
    return true;
  }

  GlyphBox Measure(char32_t ch) override {
    GlyphBox box;
    box.height = height_;
    // A character without a glyph still gets the line height, with zero width and bearings.
    if (!Render(ch)) return box;
    const FT_GlyphSlot slot = face_->glyph;
    // The advance is rounded to the nearest pixel: 600 / 64 is 9.375 and gives 9.
    box.width = static_cast<int>((slot->advance.x + 32) >> 6);
    box.a = slot->bitmap_left;
    // Negative when the ink reaches past the advance.
    box.c = box.width - box.a - static_cast<int>(slot->bitmap.width);
    return box;
  }

  void Draw(char32_t ch, CImage& image, int x, int y) override {
    if (image.GetBPP() != 8 || !Render(ch)) return;
    const FT_Bitmap& bitmap = face_->glyph->bitmap;
    const int left = x + face_->glyph->bitmap_left;
    // y + ascent_ is the baseline and bitmap_top counts upward from it: with y = 0, ascent 15 and
    // bitmap_top 12, the ink starts at row 3.
    const int top = y + ascent_ - face_->glyph->bitmap_top;
    const int rows = static_cast<int>(bitmap.rows), columns = static_cast<int>(bitmap.width);
    for (int row = 0; row < rows; ++row) {
      const int iy = top + row;
      if (iy < 0 || iy >= image.GetHeight()) continue;
      const unsigned char* source = bitmap.buffer + static_cast<long>(row) * bitmap.pitch;
      for (int column = 0; column < columns; ++column) {
        // Null for a column outside the image, which clips the glyph at the left and right edges.
        uint8_t* pixel = image.GetPixelAddress(left + column, iy);
        if (pixel != nullptr) *pixel = std::max<uint8_t>(*pixel, source[column]);
      }
    }
  }

  std::string Family() const override { return family_; }

 private:
  // Loads and renders the character's glyph as 8-bit coverage; false when
  // the font has no glyph for it.
  bool Render(char32_t ch) {
    const FT_UInt index = FT_Get_Char_Index(face_, static_cast<FT_ULong>(ch));
    // Index 0 is the font's missing-glyph entry, which is treated as no glyph instead of being
    // drawn as a box.
    if (index == 0) return false;
    if (FT_Load_Glyph(face_, index, FT_LOAD_RENDER | FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) != 0) return false;
    const FT_Bitmap& bitmap = face_->glyph->bitmap;
    // A blank such as a space has an empty bitmap but counts as rendered, so that Measure can
    // still read its advance.
    return bitmap.pixel_mode == FT_PIXEL_MODE_GRAY || bitmap.rows == 0 || bitmap.width == 0;
  }

  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  int ascent_ = 0, height_ = 1;
  std::string family_;
};

}  // namespace

std::unique_ptr<GlyphRaster> GlyphRaster::Open(const std::string& family, int tenths) {
  FontFile file;
  if (!MatchFont(family, file)) return nullptr;
  auto raster = std::make_unique<FreeTypeRaster>();
  if (!raster->Load(file, tenths)) return nullptr;
  return raster;
}

}  // namespace bvgfx
