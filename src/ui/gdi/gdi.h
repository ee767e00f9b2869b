// 2D drawing in the terms of the classic device context: pens, brushes and
// fonts selected into a context, text with DrawText's layout flags, lines,
// shapes, and bitmaps copied between contexts with raster operations
// (BitBlt, StretchBlt, colour-keyed TransparentBlt, masked MaskBlt).
//
// A context paints through a QPainter: on a window during WM_PAINT
// (PaintDC) or on a bitmap (MemoryDC, a QImage). Colours are COLORREF
// (red in the low byte). Coordinates are pixels; a font's point size is
// turned into pixels at 96 pixels per inch.
#pragma once

#include <QImage>
#include <QPainter>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gfx/bitmap.h"
#include "ui/win/types.h"

namespace bvui {

class Window;

namespace gdi {

using bvgfx::COLORREF;
using bvgfx::RGB;
inline constexpr uint8_t GetRValue(COLORREF c) { return static_cast<uint8_t>(c & 0xFF); }
inline constexpr uint8_t GetGValue(COLORREF c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
inline constexpr uint8_t GetBValue(COLORREF c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }
QColor ToQColor(COLORREF c);
COLORREF FromQColor(const QColor& c);

// Pen styles.
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_DASH = 1;
inline constexpr int PS_DOT = 2;
inline constexpr int PS_NULL = 5;
// Background modes.
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
// Text alignment (SetTextAlign).
inline constexpr uint32_t TA_LEFT = 0;
inline constexpr uint32_t TA_TOP = 0;
inline constexpr uint32_t TA_RIGHT = 2;
inline constexpr uint32_t TA_CENTER = 6;
inline constexpr uint32_t TA_BOTTOM = 8;
inline constexpr uint32_t TA_BASELINE = 24;
// DrawText flags.
inline constexpr uint32_t DT_LEFT = 0x0;
inline constexpr uint32_t DT_CENTER = 0x1;
inline constexpr uint32_t DT_RIGHT = 0x2;
inline constexpr uint32_t DT_VCENTER = 0x4;
inline constexpr uint32_t DT_BOTTOM = 0x8;
inline constexpr uint32_t DT_WORDBREAK = 0x10;
inline constexpr uint32_t DT_SINGLELINE = 0x20;
inline constexpr uint32_t DT_EXPANDTABS = 0x40;
inline constexpr uint32_t DT_NOCLIP = 0x100;
inline constexpr uint32_t DT_CALCRECT = 0x400;
inline constexpr uint32_t DT_NOPREFIX = 0x800;
inline constexpr uint32_t DT_PATH_ELLIPSIS = 0x4000;
inline constexpr uint32_t DT_END_ELLIPSIS = 0x8000;
inline constexpr uint32_t DT_WORD_ELLIPSIS = 0x40000;
// Raster operations.
inline constexpr uint32_t SRCCOPY = 0x00CC0020;
inline constexpr uint32_t SRCPAINT = 0x00EE0086;
inline constexpr uint32_t SRCAND = 0x008800C6;
inline constexpr uint32_t SRCINVERT = 0x00660046;
inline constexpr uint32_t NOTSRCCOPY = 0x00330008;
inline constexpr uint32_t BLACKNESS = 0x00000042;
inline constexpr uint32_t WHITENESS = 0x00FF0062;
// GetDeviceCaps.
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline constexpr int BITSPIXEL = 12;
// System colours (GetSysColor): the theme's colours of the interface.
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_HOTLIGHT = 26;
COLORREF GetSysColor(int index);

// Font weights.
inline constexpr int FW_NORMAL = 400;
inline constexpr int FW_BOLD = 700;
inline constexpr int FW_BLACK = 900;

// number * numerator / denominator, rounded half away from zero; -1 when
// the denominator is 0 (as the classic helper).
int MulDiv(int number, int numerator, int denominator);

struct Pen {
  int style = PS_SOLID;
  int width = 1;
  COLORREF colour = 0;
};
struct Brush {
  COLORREF colour = 0xFFFFFF;
  bool null = false;  // the hollow brush
};
struct Font {
  std::wstring face = L"Sans";
  int points = 9;
  int weight = FW_NORMAL;
  bool italic = false;
  bool underline = false;
  // A height in pixels instead of points (negative: the character height,
  // as a logical font gives it); 0 uses the point size.
  int pixel_height = 0;
  // A fixed-pitch face (FIXED_PITCH | FF_MODERN): a missing one falls back
  // to a typewriter face.
  bool fixed_pitch = false;
  QFont ToQFont() const;
};

// The face itself when the system has it, else the face the system's font
// matching gives a sans-serif request.
std::wstring InstalledFace(const std::wstring& face);

// A bitmap: colour (32-bit) or monochrome. A monochrome bitmap is held as a
// 32-bit image of black (bit 0) and white (bit 1) pixels.
class Bitmap {
 public:
  Bitmap() = default;
  explicit Bitmap(QImage image, bool monochrome = false) : image_(std::move(image)), mono_(monochrome) {}
  static Bitmap Colour(int width, int height);
  static Bitmap Monochrome(int width, int height);
  static Bitmap FromPlatform(const bvgfx::CImage& image);
  // A 32-bit bitmap with its own alpha (not premultiplied), all clear.
  static Bitmap Argb(int width, int height);

  bool IsNull() const { return image_.isNull(); }
  bool IsMonochrome() const { return mono_; }
  // A bit of a monochrome bitmap (false outside it).
  bool Bit(int x, int y) const;
  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }
  // A pixel as 0xAARRGGBB, alpha not premultiplied (0 outside the bitmap).
  uint32_t GetPixelArgb(int x, int y) const;
  void SetPixelArgb(int x, int y, uint32_t argb);
  // A copy in the form of Argb (a null bitmap stays null).
  Bitmap ToArgb() const;
  // Takes a 32-bit frame of the platform's type as opaque pixels, reusing
  // this bitmap's buffer when it has the frame's size (a buffer still
  // shared with another bitmap is copied first).
  void AssignFrame(const bvgfx::CImage& frame);
  QImage& Image() { return image_; }
  const QImage& Image() const { return image_; }

 private:
  QImage image_;
  bool mono_ = false;
};

// The bitmap with each pixel's colour multiplied by its alpha and divided
// by 255 (integer arithmetic; the form a layered window shows). Opaque and
// all-clear pixels keep their bytes; a bitmap no one else holds (moved in)
// changes in place.
Bitmap PremultiplyAlpha(Bitmap bitmap);

// Bitmaps and pictures of the language library by number (null when
// missing).
Bitmap LoadBitmap(uint32_t id);
Bitmap LoadPicture(uint32_t id);

class DC {
 public:
  // A context painting through `painter`; `surface` is what it paints on
  // when its pixels can be read (a bitmap), else null.
  DC(QPainter& painter, QImage* surface);
  virtual ~DC();
  DC(const DC&) = delete;
  DC& operator=(const DC&) = delete;

  // Selecting returns what was selected before.
  Pen SelectPen(const Pen& pen);
  Brush SelectBrush(const Brush& brush);
  Font SelectFont(const Font& font);
  COLORREF SetTextColor(COLORREF colour);
  COLORREF SetBkColor(COLORREF colour);
  COLORREF GetBkColor() const { return bk_colour_; }
  COLORREF GetTextColor() const { return text_colour_; }
  int SetBkMode(int mode);
  uint32_t SetTextAlign(uint32_t align);

  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  void Rectangle(int left, int top, int right, int bottom);
  void Ellipse(int left, int top, int right, int bottom);
  void RoundRect(int left, int top, int right, int bottom, int corner_w, int corner_h);
  void Polygon(const std::vector<POINT>& points);
  void Polyline(const std::vector<POINT>& points);
  void FillRect(const RECT& rect, const Brush& brush);
  void FillSolidRect(const RECT& rect, COLORREF colour);
  void FrameRect(const RECT& rect, const Brush& brush);

  // Text at a point with the text alignment; the background is filled in
  // opaque mode.
  void TextOut(int x, int y, const std::wstring& text);
  // Text laid out in `rect` by the DT_ flags; with DT_CALCRECT nothing is
  // drawn and the rectangle is set to the text's extent (its width kept for
  // DT_WORDBREAK). Returns the height of the text. "&" marks a mnemonic
  // (shown underlined, "&&" is "&") unless DT_NOPREFIX.
  int DrawText(const std::wstring& text, RECT& rect, uint32_t format);
  SIZE GetTextExtent(const std::wstring& text) const;

  // Copies a rectangle of another context's bitmap. Monochrome to colour:
  // 0 bits take the text colour, 1 bits the background colour. Colour to
  // monochrome: pixels of the source's background colour become 1, all
  // others 0. False when the source has no bitmap.
  bool BitBlt(int x, int y, int width, int height, const DC& source, int sx, int sy, uint32_t rop);
  bool StretchBlt(int x, int y, int width, int height, const DC& source, int sx, int sy, int sw, int sh,
                  uint32_t rop);
  // Copies all but the pixels of the key colour.
  bool TransparentBlt(int x, int y, int width, int height, const DC& source, int sx, int sy, int sw, int sh,
                      COLORREF key);
  // Copies the source where the monochrome mask is 0 and keeps this
  // context's pixels where it is 1.
  bool MaskBlt(int x, int y, int width, int height, const DC& source, int sx, int sy, const Bitmap& mask, int mx,
               int my);

  // Draws the bitmap at its own size, blended by its alpha (AlphaBlend's
  // way), or stretched into a rectangle.
  void DrawBitmap(int x, int y, const Bitmap& bitmap);
  void DrawBitmap(const RECT& target, const Bitmap& bitmap);

  COLORREF GetPixel(int x, int y) const;  // 0xFFFFFFFF outside the bitmap or without one
  void SetPixel(int x, int y, COLORREF colour);

  int GetDeviceCaps(int index) const;
  // The smallest rectangle around what may be painted: the painter's clip,
  // else the whole surface (in the context's own coordinates).
  RECT GetClipBox() const;
  // A context of a print job (PrintDC).
  bool IsPrinting() const { return printing_; }
  int SaveDC();
  void RestoreDC(int saved);
  void IntersectClipRect(const RECT& rect);
  void ExcludeClipRect(const RECT& rect);

  QPainter& Painter() { return painter_; }
  // The bitmap painted on (null for a window).
  const QImage* Surface() const { return surface_; }
  bool IsMonochrome() const { return mono_; }

 protected:
  void SetMonochrome(bool mono) { mono_ = mono; }
  void SetPrinting(bool printing) { printing_ = printing; }
  // Gives the painter back as it was; a context whose painter ends before
  // the base destructor runs calls it first.
  void Release();

 private:
  void ApplyPen();
  void ApplyBrush();
  QImage Converted(const DC& source, int sx, int sy, int sw, int sh) const;

  QPainter& painter_;
  QImage* surface_;
  Pen pen_;
  Brush brush_;
  Font font_;
  COLORREF text_colour_ = 0;
  COLORREF bk_colour_ = 0xFFFFFF;
  int bk_mode_ = OPAQUE;
  uint32_t text_align_ = TA_LEFT | TA_TOP;
  QPoint position_;
  int saved_ = 0;
  bool mono_ = false;
  bool printing_ = false;
  bool released_ = false;
};

// The context of a window's WM_PAINT: paints on the window.
class PaintDC : public DC {
 public:
  explicit PaintDC(Window& window);
};

// The context of a print job: paints through the job's painter (a printer
// or a document writer), and says it is printing.
class PrintDC : public DC {
 public:
  explicit PrintDC(QPainter& job) : DC(job, nullptr) { SetPrinting(true); }
};

// A context on a bitmap of its own (a memory context).
class MemoryDC : public DC {
 public:
  MemoryDC(int width, int height, bool monochrome = false);
  explicit MemoryDC(Bitmap bitmap);
  ~MemoryDC() override;
  Bitmap& GetBitmap() { return bitmap_; }

 private:
  struct Holder {
    explicit Holder(Bitmap b) : bitmap(std::move(b)), painter(&bitmap.Image()) {}
    Bitmap bitmap;
    QPainter painter;
  };
  explicit MemoryDC(std::unique_ptr<Holder> holder);
  std::unique_ptr<Holder> holder_;
  Bitmap& bitmap_;
};

}  // namespace gdi
}  // namespace bvui
