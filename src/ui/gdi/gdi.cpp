/*
 * Offers drawing in the style of the classic Windows device context on top of QPainter and QImage.
 * A DC keeps the selected pen, brush and font and hands them to the painter when they are
 * selected, while text colours, background mode and alignment are only stored and read when
 * something is drawn. Blits first take a converted copy of the source's pixels and then paint that
 * copy. A MemoryDC paints on a bitmap it holds and can be a source; a PaintDC borrows the window's
 * painter and cannot. The painter's state is saved on construction and must be put back by Release
 * while the painter still exists.
 */
#include "ui/gdi/gdi.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPalette>
#include <QTextOption>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ui/language/library.h"
#include "ui/win/window.h"

namespace bvui::gdi {

QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
COLORREF FromQColor(const QColor& c) {
  return RGB(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue()));
}

// Multiplies in 64 bits so that the product cannot overflow, then rounds: 11 * 96 / 72 is 14
// remainder 48, and twice 48 reaches 72, so the result is 15. A zero denominator or a result
// outside 32 bits gives -1, which a caller cannot tell from a true -1.
int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  const long long product = static_cast<long long>(number) * numerator;
  long long q = product / denominator;
  const long long r = product % denominator;
  // Half away from zero.
  if (2 * std::llabs(r) >= std::llabs(static_cast<long long>(denominator))) q += ((product < 0) != (denominator < 0)) ? -1 : 1;
  if (q > INT32_MAX || q < INT32_MIN) return -1;
  return static_cast<int>(q);
}

QFont Font::ToQFont() const {
  QFont f(QString::fromStdWString(face));
  // A pixel height wins over points and its sign is dropped; points are converted at 96 dots per
  // inch, so 9 points become 12 pixels. The size is kept at 1 or more because Qt refuses a pixel
  // size of zero.
  const int px = pixel_height != 0 ? std::abs(pixel_height) : MulDiv(points, 96, 72);
  f.setPixelSize(std::max(px, 1));
  // Weights are cut to three steps: below 600 is normal, 600 to 899 bold, 900 and up black.
  f.setWeight(weight >= 900 ? QFont::Black : weight >= 600 ? QFont::Bold : QFont::Normal);
  if (fixed_pitch) f.setStyleHint(QFont::TypeWriter);
  f.setItalic(italic);
  f.setUnderline(underline);
  return f;
}

COLORREF GetSysColor(int index) {
  // Read afresh on each call, so a changed application palette shows at the next request; an index
  // not listed gets the window colour.
  const QPalette palette = QApplication::palette();
  switch (index) {
    case COLOR_WINDOW: return FromQColor(palette.color(QPalette::Base));
    case COLOR_WINDOWTEXT: return FromQColor(palette.color(QPalette::WindowText));
    case COLOR_BTNTEXT: return FromQColor(palette.color(QPalette::ButtonText));
    case COLOR_GRAYTEXT: return FromQColor(palette.color(QPalette::Disabled, QPalette::WindowText));
    case COLOR_HOTLIGHT: return FromQColor(palette.color(QPalette::Link));
    case COLOR_BTNFACE:
    default: return FromQColor(palette.color(QPalette::Window));
  }
}

// Returns the name unchanged if the family is installed, else the family the system resolves for a
// generic sans-serif request.
std::wstring InstalledFace(const std::wstring& face) {
  const QString family = QString::fromStdWString(face);
  if (QFontDatabase::hasFamily(family)) return face;
  // The face fontconfig matches for a sans-serif request.
  QFont probe(QStringLiteral("sans-serif"));
  probe.setStyleHint(QFont::SansSerif);
  return QFontInfo(probe).family().toStdWString();
}

// ---- Bitmap -------------------------------------------------------------------------

Bitmap Bitmap::Argb(int width, int height) {
  // Clear from memory the system hands out zeroed: no pass over the pixels
  // writes the zeros again.
  const int w = std::max(width, 1), h = std::max(height, 1);
  // Four bytes a pixel, with no padding between rows. It is computed in the wide type so that
  // large widths do not overflow.
  const qsizetype line = qsizetype{w} * 4;
  void* pixels = std::calloc(static_cast<size_t>(line) * static_cast<size_t>(h), 1);
  if (!pixels) return {};
  // QImage does not copy the buffer but takes it over, and calls the given function when the last
  // image sharing it goes; memory from calloc has to go back through free.
  return Bitmap(QImage(static_cast<uchar*>(pixels), w, h, line, QImage::Format_ARGB32, [](void* p) { std::free(p); },
                       pixels));
}

uint32_t Bitmap::GetPixelArgb(int x, int y) const {
  // Outside the image the answer is 0, the same as for a fully clear pixel.
  if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height()) return 0;
  return image_.pixel(x, y);
}

void Bitmap::SetPixelArgb(int x, int y, uint32_t argb) {
  if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height()) return;
  image_.setPixel(x, y, argb);
}

Bitmap Bitmap::ToArgb() const {
  if (image_.isNull()) return {};
  return Bitmap(image_.convertToFormat(QImage::Format_ARGB32));
}

// Copies raw rows of four bytes a pixel without converting, so the frame must be in 32 bits. The
// existing image is used again when size and format match, which spares an allocation for each
// frame.
void Bitmap::AssignFrame(const bvgfx::CImage& frame) {
  const int w = frame.GetWidth(), h = frame.GetHeight();
  if (image_.width() != w || image_.height() != h || image_.format() != QImage::Format_RGB32)
    image_ = QImage(w, h, QImage::Format_RGB32);
  mono_ = false;
  const size_t row = static_cast<size_t>(w) * 4;
  uint8_t* to = image_.bits();
  const auto* from = static_cast<const uint8_t*>(frame.GetPixelAddress(0, 0));
  // One copy does for the whole frame only if both sides are packed and run top down: with a width
  // of 100, row 1 must start exactly 400 bytes after row 0. Padded or bottom-up frames go row by
  // row. Testing the height first avoids asking for a second row that does not exist.
  if (h > 1 && static_cast<size_t>(image_.bytesPerLine()) == row &&
      static_cast<const uint8_t*>(frame.GetPixelAddress(0, 1)) == from + row) {
    std::memcpy(to, from, row * static_cast<size_t>(h));
    return;
  }
  for (int y = 0; y < h; ++y) std::memcpy(image_.scanLine(y), frame.GetPixelAddress(0, y), row);
}

// Takes the bitmap by value and works on its pixels in place where the format allows; pass it with
// std::move to avoid a copy.
Bitmap PremultiplyAlpha(Bitmap bitmap) {
  QImage image = std::move(bitmap.Image());
  if (image.format() != QImage::Format_ARGB32) image = image.convertToFormat(QImage::Format_ARGB32);
  const int width = image.width(), height = image.height();
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const QRgb p = line[x];
      const int a = qAlpha(p);
      // Opaque pixels keep their bytes; clear ones become all zero (those
      // that are already are left untouched).
      if (a == 255 || p == 0) continue;
      // Division truncates: red 200 at alpha 128 becomes 25600 / 255 = 100. A clear pixel loses
      // any colour left in it, since premultiplied colour may not exceed its alpha.
      line[x] = a == 0 ? 0 : qRgba(qRed(p) * a / 255, qGreen(p) * a / 255, qBlue(p) * a / 255, a);
    }
  }
  // The pixels are already multiplied, so only the format label changes; a real conversion would
  // multiply them twice. If the relabelling is refused the result is a null bitmap.
  return Bitmap(image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied) ? image : QImage());
}

Bitmap LoadBitmap(uint32_t id) { return Bitmap(bvui::LoadBitmap(id)); }
Bitmap LoadPicture(uint32_t id) { return Bitmap(bvui::LoadPicture(id)); }

Bitmap Bitmap::Colour(int width, int height) {
  // Sizes below 1 are raised to 1, so a painter can always be opened on the bitmap; it starts
  // opaque black.
  QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  return Bitmap(std::move(image));
}

Bitmap Bitmap::Monochrome(int width, int height) {
  // One-bit bitmaps are held as 32-bit pixels, black for 0 and white for 1; the flag passed below
  // is what marks them as monochrome.
  QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
  image.fill(Qt::black);
  return Bitmap(std::move(image), true);
}

// Handles three layouts: 8 bits through the colour table, 32 bits, and anything else read as three
// bytes a pixel. Bytes lie in the order blue, green, red.
Bitmap Bitmap::FromPlatform(const bvgfx::CImage& bitmap) {
  if (bitmap.IsNull()) return {};
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  QImage image(w, h, QImage::Format_ARGB32);
  bvgfx::RGBQUAD table[256];
  // The table is filled and read only for 8-bit images.
  if (bitmap.GetBPP() == 8) bitmap.GetColorTable(0, 256, table);
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = bitmap.GetPixelAddress(0, y);
    auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      if (bitmap.GetBPP() == 8) {
        const bvgfx::RGBQUAD& q = table[src[x]];
        dst[x] = qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue);
      } else if (bitmap.GetBPP() == 32) {
        // The fourth byte counts as alpha only if the image says it has an alpha channel;
        // otherwise the pixel is made opaque, as the byte may hold anything.
        const uint8_t a = bitmap.HasAlphaChannel() ? src[4 * x + 3] : 255;
        dst[x] = qRgba(src[4 * x + 2], src[4 * x + 1], src[4 * x], a);
      } else {
        dst[x] = qRgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
      }
    }
  }
  return Bitmap(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

// Reads a pixel as a mask bit: grey 128 and above is 1, 127 and below is 0. Outside the bitmap it
// is 0, so MaskBlt copies the source where the mask does not reach.
bool Bitmap::Bit(int x, int y) const {
  if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height()) return false;
  return qGray(image_.pixel(x, y)) >= 128;
}

// ---- DC -----------------------------------------------------------------------------

DC::DC(QPainter& painter, QImage* surface) : painter_(painter), surface_(surface) {
  // Paired with the last restore in Release, so a borrowed painter goes back as it came. The DC's
  // own pen, brush and font are then applied, as the painter may carry others.
  painter_.save();
  ApplyPen();
  ApplyBrush();
  painter_.setFont(font_.ToQFont());
}

DC::~DC() { Release(); }

// Undoes the saves still open and then the constructor's own: with two levels open there are three
// restores. The flag lets a derived destructor call it early without the base destructor doing it
// again.
void DC::Release() {
  if (released_) return;
  released_ = true;
  while (saved_ > 0) {
    painter_.restore();
    --saved_;
  }
  painter_.restore();
}

void DC::ApplyPen() {
  if (pen_.style == PS_NULL) {
    painter_.setPen(Qt::NoPen);
    return;
  }
  // A width of 0 still draws one pixel. Rectangle, Ellipse and RoundRect use the same minimum for
  // their inset, so the two must change together.
  QPen pen(ToQColor(pen_.colour), std::max(pen_.width, 1));
  pen.setStyle(pen_.style == PS_DASH ? Qt::DashLine : pen_.style == PS_DOT ? Qt::DotLine : Qt::SolidLine);
  pen.setJoinStyle(Qt::MiterJoin);
  pen.setCapStyle(Qt::SquareCap);
  painter_.setPen(pen);
}

void DC::ApplyBrush() {
  if (brush_.null) painter_.setBrush(Qt::NoBrush);
  else painter_.setBrush(ToQColor(brush_.colour));
}

// Returns the pen that was selected before, so a caller can select it back when done; brushes and
// fonts work the same way.
Pen DC::SelectPen(const Pen& pen) {
  Pen old = pen_;
  pen_ = pen;
  ApplyPen();
  return old;
}

Brush DC::SelectBrush(const Brush& brush) {
  Brush old = brush_;
  brush_ = brush;
  ApplyBrush();
  return old;
}

Font DC::SelectFont(const Font& font) {
  Font old = font_;
  font_ = font;
  painter_.setFont(font_.ToQFont());
  return old;
}

// This and the three setters after it touch no painter state: they return the old value, and the
// drawing calls read the new one when they need it.
COLORREF DC::SetTextColor(COLORREF colour) { return std::exchange(text_colour_, colour); }
COLORREF DC::SetBkColor(COLORREF colour) { return std::exchange(bk_colour_, colour); }
int DC::SetBkMode(int mode) { return std::exchange(bk_mode_, mode); }
uint32_t DC::SetTextAlign(uint32_t align) { return std::exchange(text_align_, align); }

void DC::MoveTo(int x, int y) { position_ = QPoint(x, y); }

void DC::LineTo(int x, int y) {
  // The end point is not drawn, as with the classic line: the line runs
  // from the first pixel to the one before the last.
  const int dx = x - position_.x(), dy = y - position_.y();
  // The number of pixels along the longer axis. From (0, 0) to (10, 0) it is 10, so the line below
  // ends 9 pixels on and covers columns 0 to 9.
  const int n = std::max(std::abs(dx), std::abs(dy));
  if (pen_.style != PS_NULL && n > 0) {
    painter_.save();
    painter_.setRenderHint(QPainter::Antialiasing, false);
    QPen pen = painter_.pen();
    pen.setCapStyle(Qt::SquareCap);
    painter_.setPen(pen);
    // Adding one half aims at pixel centres, so that the line falls on whole pixels.
    const QPointF start(position_.x() + 0.5, position_.y() + 0.5);
    const QPointF end = start + QPointF(dx, dy) * (static_cast<double>(n - 1) / n);
    // A line of one pixel has equal start and end points, so it is drawn as a point.
    if (n == 1) painter_.drawPoint(position_);
    else painter_.drawLine(start, end);
    painter_.restore();
  }
  // The position moves even when a null pen or a zero length drew nothing, so a chain of calls
  // stays connected.
  position_ = QPoint(x, y);
}

namespace {
// The classic shapes fill the rectangle's inside and draw the pen inside its
// bounds: a rectangle from (l, t) to (r, b) covers columns l to r - 1.
QRectF Inside(int left, int top, int right, int bottom, int pen_width) {
  // Qt centres the pen on the outline, so the outline moves in by half the pen. For 0 to 10 with a
  // pen of 3 it runs from 1.5 to 8.5, and the stroke covers exactly 0 to 10.
  const double inset = pen_width / 2.0;
  return QRectF(left + inset, top + inset, right - left - pen_width, bottom - top - pen_width);
}
}  // namespace

void DC::Rectangle(int left, int top, int right, int bottom) {
  // With a null pen there is no inset and the fill reaches the full bounds.
  const int w = pen_.style == PS_NULL ? 0 : std::max(pen_.width, 1);
  painter_.drawRect(Inside(left, top, right, bottom, w));
}

void DC::Ellipse(int left, int top, int right, int bottom) {
  const int w = pen_.style == PS_NULL ? 0 : std::max(pen_.width, 1);
  painter_.drawEllipse(Inside(left, top, right, bottom, w));
}

void DC::RoundRect(int left, int top, int right, int bottom, int corner_w, int corner_h) {
  const int w = pen_.style == PS_NULL ? 0 : std::max(pen_.width, 1);
  // The corner sizes are full width and height of the corner ellipse, while Qt wants radii, hence
  // the halves.
  painter_.drawRoundedRect(Inside(left, top, right, bottom, w), corner_w / 2.0, corner_h / 2.0);
}

void DC::Polygon(const std::vector<POINT>& points) {
  QPolygon poly;
  for (const POINT& p : points) poly << QPoint(p.x, p.y);
  painter_.drawPolygon(poly);
}

void DC::Polyline(const std::vector<POINT>& points) {
  QPolygon poly;
  for (const POINT& p : points) poly << QPoint(p.x, p.y);
  painter_.drawPolyline(poly);
}

// Right and bottom are exclusive. The selected brush is neither used nor changed.
void DC::FillRect(const RECT& rect, const Brush& brush) {
  if (brush.null || rect.IsEmpty()) return;
  painter_.fillRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()), ToQColor(brush.colour));
}

void DC::FillSolidRect(const RECT& rect, COLORREF colour) { FillRect(rect, Brush{colour, false}); }

// Draws four strips one pixel thick inside the rectangle, whatever pen is selected; the last row
// and column are bottom - 1 and right - 1.
void DC::FrameRect(const RECT& rect, const Brush& brush) {
  if (brush.null || rect.IsEmpty()) return;
  const QColor c = ToQColor(brush.colour);
  painter_.fillRect(QRect(rect.left, rect.top, rect.Width(), 1), c);
  painter_.fillRect(QRect(rect.left, rect.bottom - 1, rect.Width(), 1), c);
  painter_.fillRect(QRect(rect.left, rect.top, 1, rect.Height()), c);
  painter_.fillRect(QRect(rect.right - 1, rect.top, 1, rect.Height()), c);
}

SIZE DC::GetTextExtent(const std::wstring& text) const {
  const QFontMetrics m(painter_.font());
  // The height is the font's line height, not that of the glyphs, so empty text still has a
  // height.
  return {m.horizontalAdvance(QString::fromStdWString(text)), m.height()};
}

void DC::TextOut(int x, int y, const std::wstring& text) {
  const QString t = QString::fromStdWString(text);
  const QFontMetrics m(painter_.font());
  const int w = m.horizontalAdvance(t);
  int left = x;
  // TA_CENTER contains the bit of TA_RIGHT, as TA_BASELINE contains that of TA_BOTTOM, so the full
  // pattern has to be tested first. With x = 100 and a text 40 wide, centred starts at 80 and
  // right-aligned at 60.
  if ((text_align_ & TA_CENTER) == TA_CENTER) left = x - w / 2;
  else if (text_align_ & TA_RIGHT) left = x - w;
  int top = y;
  if ((text_align_ & TA_BASELINE) == TA_BASELINE) top = y - m.ascent();
  else if (text_align_ & TA_BOTTOM) top = y - m.height();
  if (bk_mode_ == OPAQUE) painter_.fillRect(QRect(left, top, w, m.height()), ToQColor(bk_colour_));
  painter_.save();
  painter_.setPen(ToQColor(text_colour_));
  // Qt places text by its baseline, so the ascent is added to the top edge.
  painter_.drawText(QPoint(left, top + m.ascent()), t);
  painter_.restore();
}

int DC::DrawText(const std::wstring& text, RECT& rect, uint32_t format) {
  QString t = QString::fromStdWString(text);
  const QFontMetrics m(painter_.font());
  int flags = 0;
  if (format & DT_CENTER) flags |= Qt::AlignHCenter;
  else if (format & DT_RIGHT) flags |= Qt::AlignRight;
  else flags |= Qt::AlignLeft;
  // Vertical centring and bottom alignment count only for single-line text; other text starts at
  // the top.
  if (format & DT_SINGLELINE) {
    flags |= Qt::TextSingleLine;
    if (format & DT_VCENTER) flags |= Qt::AlignVCenter;
    else if (format & DT_BOTTOM) flags |= Qt::AlignBottom;
    else flags |= Qt::AlignTop;
  } else {
    flags |= Qt::AlignTop;
  }
  if (format & DT_WORDBREAK) flags |= Qt::TextWordWrap;
  if (format & DT_EXPANDTABS) flags |= Qt::TextExpandTabs;
  if (!(format & DT_NOPREFIX)) flags |= Qt::TextShowMnemonic;
  if (format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) {
    const Qt::TextElideMode mode = (format & DT_PATH_ELLIPSIS) ? Qt::ElideMiddle : Qt::ElideRight;
    // Only single-line text is shortened. The mnemonic flag goes along so that a prefix ampersand,
    // which is not drawn, is not counted in the width.
    if (format & DT_SINGLELINE) t = m.elidedText(t, mode, rect.Width(), flags & Qt::TextShowMnemonic);
  }
  const QRect area(rect.left, rect.top, rect.Width(), rect.Height());
  // Measures without drawing and changes the caller's rectangle. With word breaks the width is
  // fixed and only the bottom moves; without them the text is laid out in a very large area and
  // the right edge moves too.
  if (format & DT_CALCRECT) {
    const QRect bound = (format & DT_WORDBREAK) ? m.boundingRect(QRect(rect.left, rect.top, rect.Width(), 1 << 20), flags, t)
                                                : m.boundingRect(QRect(rect.left, rect.top, 1 << 20, 1 << 20), flags, t);
    if (!(format & DT_WORDBREAK)) rect.right = rect.left + bound.width();
    rect.bottom = rect.top + bound.height();
    return bound.height();
  }
  if (bk_mode_ == OPAQUE) {
    const QRect bound = m.boundingRect(area, flags, t);
    painter_.fillRect(bound, ToQColor(bk_colour_));
  }
  painter_.save();
  // Intersecting keeps a clip that is already set in force.
  if (!(format & DT_NOCLIP)) painter_.setClipRect(area, Qt::IntersectClip);
  painter_.setPen(ToQColor(text_colour_));
  QRect drawn;
  painter_.drawText(area, flags, t, &drawn);
  painter_.restore();
  return drawn.height();
}

// Returns a separate copy, so a blit within one and the same DC reads pixels its own drawing has
// not touched. The source must have a surface; callers check that first.
QImage DC::Converted(const DC& source, int sx, int sy, int sw, int sh) const {
  QImage part = source.surface_->copy(sx, sy, sw, sh).convertToFormat(QImage::Format_ARGB32);
  if (source.mono_ && !mono_) {
    // 0 bits take the text colour, 1 bits the background colour.
    const QRgb zero = ToQColor(text_colour_).rgba(), one = ToQColor(bk_colour_).rgba();
    for (int y = 0; y < part.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(part.scanLine(y));
      for (int x = 0; x < part.width(); ++x) row[x] = qGray(row[x]) >= 128 ? one : zero;
    }
  } else if (!source.mono_ && mono_) {
    // Pixels of the source's background colour become 1 (white).
    const QRgb key = ToQColor(source.bk_colour_).rgb() & 0xFFFFFF;
    for (int y = 0; y < part.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(part.scanLine(y));
      for (int x = 0; x < part.width(); ++x) row[x] = (row[x] & 0xFFFFFF) == key ? 0xFFFFFFFFu : 0xFF000000u;
    }
  }
  return part;
}

bool DC::BitBlt(int x, int y, int width, int height, const DC& source, int sx, int sy, uint32_t rop) {
  return StretchBlt(x, y, width, height, source, sx, sy, width, height, rop);
}

bool DC::StretchBlt(int x, int y, int width, int height, const DC& source, int sx, int sy, int sw, int sh,
                    uint32_t rop) {
  const QRect target(x, y, width, height);
  // These two need no source pixels, so they are handled before the source is checked.
  if (rop == BLACKNESS || rop == WHITENESS) {
    painter_.fillRect(target, rop == BLACKNESS ? Qt::black : Qt::white);
    return true;
  }
  if (!source.surface_ || sw <= 0 || sh <= 0) return false;
  QImage part = Converted(source, sx, sy, sw, sh);
  if (rop == NOTSRCCOPY) part.invertPixels(QImage::InvertRgb);
  painter_.save();
  // The logical operations combine source and target bits. Any other code, the inverted copy
  // included, replaces the target outright, alpha too.
  switch (rop) {
    case SRCAND: painter_.setCompositionMode(QPainter::RasterOp_SourceAndDestination); break;
    case SRCPAINT: painter_.setCompositionMode(QPainter::RasterOp_SourceOrDestination); break;
    case SRCINVERT: painter_.setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
    default: painter_.setCompositionMode(QPainter::CompositionMode_Source); break;
  }
  painter_.drawImage(target, part);
  painter_.restore();
  return true;
}

bool DC::TransparentBlt(int x, int y, int width, int height, const DC& source, int sx, int sy, int sw, int sh,
                        COLORREF key) {
  if (!source.surface_ || sw <= 0 || sh <= 0) return false;
  QImage part = Converted(source, sx, sy, sw, sh);
  // Compared after conversion, so for a monochrome source the key is matched against this DC's
  // text and background colours. Matching pixels become clear and leave the target as it was.
  const QRgb k = ToQColor(key).rgb() & 0xFFFFFF;
  for (int row = 0; row < part.height(); ++row) {
    auto* p = reinterpret_cast<QRgb*>(part.scanLine(row));
    for (int col = 0; col < part.width(); ++col)
      if ((p[col] & 0xFFFFFF) == k) p[col] = 0;
  }
  painter_.drawImage(QRect(x, y, width, height), part);
  return true;
}

bool DC::MaskBlt(int x, int y, int width, int height, const DC& source, int sx, int sy, const Bitmap& mask, int mx,
                 int my) {
  if (!source.surface_ || width <= 0 || height <= 0) return false;
  // Source and target have the same size here, so mask and source advance together: with mx = 5,
  // column 2 looks at mask column 7. A set bit keeps the target, a 0 bit lets the source through.
  QImage part = Converted(source, sx, sy, width, height);
  for (int row = 0; row < part.height(); ++row) {
    auto* p = reinterpret_cast<QRgb*>(part.scanLine(row));
    for (int col = 0; col < part.width(); ++col)
      if (mask.Bit(mx + col, my + row)) p[col] = 0;
  }
  painter_.drawImage(QPoint(x, y), part);
  return true;
}

COLORREF DC::GetPixel(int x, int y) const {
  // The all-ones value marks an invalid position; a DC without a surface, such as a PaintDC, gives
  // it for every pixel.
  if (!surface_ || x < 0 || y < 0 || x >= surface_->width() || y >= surface_->height()) return 0xFFFFFFFFu;
  return FromQColor(QColor::fromRgb(surface_->pixel(x, y)));
}

void DC::SetPixel(int x, int y, COLORREF colour) { painter_.fillRect(QRect(x, y, 1, 1), ToQColor(colour)); }

void DC::DrawBitmap(int x, int y, const Bitmap& bitmap) {
  if (!bitmap.IsNull()) painter_.drawImage(x, y, bitmap.Image());
}

void DC::DrawBitmap(const RECT& target, const Bitmap& bitmap) {
  if (!bitmap.IsNull())
    painter_.drawImage(QRect(target.left, target.top, target.Width(), target.Height()), bitmap.Image());
}

int DC::GetDeviceCaps(int index) const {
  switch (index) {
    case LOGPIXELSX:
    // Must agree with the 96 that Font::ToQFont uses to turn points into pixels.
    case LOGPIXELSY: return 96;
    case BITSPIXEL: return mono_ ? 1 : 32;
    default: return 0;
  }
}

RECT DC::GetClipBox() const {
  QRectF box;
  if (painter_.hasClipping()) {
    box = painter_.clipBoundingRect();
  } else if (const QPaintDevice* device = painter_.device()) {
    // Without a clip the whole device counts, mapped back into the coordinates the caller draws
    // in.
    box = painter_.deviceTransform().inverted().mapRect(QRectF(0, 0, device->width(), device->height()));
  }
  const QRect r = box.toAlignedRect();
  // Built from left plus width, because QRect's own right and bottom are inclusive and a RECT's
  // are not.
  return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

int DC::SaveDC() {
  painter_.save();
  // The level returned is the number of saves now open, to be handed to RestoreDC.
  return ++saved_;
}

void DC::RestoreDC(int saved) {
  // Closes the given level and those opened after it: with three open, RestoreDC(2) undoes 3 and 2
  // and leaves 1. The second test keeps the constructor's save out of reach.
  while (saved_ >= saved && saved_ > 0) {
    painter_.restore();
    --saved_;
  }
}

void DC::IntersectClipRect(const RECT& rect) {
  painter_.setClipRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()), Qt::IntersectClip);
}

void DC::ExcludeClipRect(const RECT& rect) {
  // With no clip set there is no region to cut from, so a large square from the origin stands for
  // the whole area.
  QRegion region = painter_.hasClipping() ? painter_.clipRegion()
                                          : QRegion(QRect(0, 0, 1 << 16, 1 << 16));
  region -= QRegion(rect.left, rect.top, rect.Width(), rect.Height());
  painter_.setClipRegion(region);
}

// ---- Paint and memory contexts --------------------------------------------------------

namespace {
QPainter& PainterOf(Window& window) {
  // WM_PAINT gives the painter; outside one there is nothing to paint on.
  static QImage nowhere(1, 1, QImage::Format_ARGB32);
  static QPainter* idle = nullptr;
  if (QPainter* p = window.ActivePainter()) return *p;
  // Made at the first need and shared by later calls outside a paint message, so it relies on each
  // DC putting the painter's state back.
  if (!idle) idle = new QPainter(&nowhere);
  return *idle;
}
}  // namespace

// The null surface means that this DC can be drawn on but not read: GetPixel and blits from it
// fail.
PaintDC::PaintDC(Window& window) : DC(PainterOf(window), nullptr) {}

MemoryDC::MemoryDC(int width, int height, bool monochrome)
    : MemoryDC(std::make_unique<Holder>(monochrome ? Bitmap::Monochrome(width, height) : Bitmap::Colour(width, height))) {}

MemoryDC::MemoryDC(Bitmap bitmap) : MemoryDC(std::make_unique<Holder>(std::move(bitmap))) {}

// The base is built first, while holder is still set; moving the pointer afterwards leaves painter
// and bitmap at their addresses, so the references the base keeps stay valid.
MemoryDC::MemoryDC(std::unique_ptr<Holder> holder)
    : DC(holder->painter, &holder->bitmap.Image()), holder_(std::move(holder)), bitmap_(holder_->bitmap) {
  SetMonochrome(bitmap_.IsMonochrome());
}

// Members are destroyed before the base, so the painter's state has to be put back here, while
// holder_ still owns the painter.
MemoryDC::~MemoryDC() { Release(); }

}  // namespace bvui::gdi
