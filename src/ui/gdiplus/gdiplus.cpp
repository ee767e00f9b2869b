/*
 * Carries GDI+ style drawing out on a QPainter, either one borrowed from the caller or one opened
 * on a bitmap. Pens, gradients and string formats hold plain settings that become Qt objects when
 * something is drawn, while a font is resolved to a QFont as soon as it is made. Graphics saves
 * the painter's state when constructed and restores it when destroyed, so several on one painter
 * must end in reverse order, and a borrowed painter must outlive them. In between, pen, brush and
 * font settings stay on the painter from one call to the next.
 */
#include "ui/gdiplus/gdiplus.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImageReader>
#include <QLinearGradient>
#include <algorithm>
#include <cmath>

#include "ui/language/library.h"
#include "ui/win/window.h"

namespace bvui::gdiplus {

// Dash lengths count in pen widths: a dashed pen of width 2 draws 6 pixels and skips 2. The flat
// cap matters here, because Qt's default square cap adds half a width at both ends of a dash and
// would close the one-width gaps.
QPen Pen::ToQPen() const {
  QPen pen(colour_.ToQColor(), width_);
  pen.setJoinStyle(Qt::MiterJoin);
  pen.setCapStyle(Qt::FlatCap);
  if (dash_ == DashStyleDash) pen.setDashPattern({3, 1});
  if (dash_ == DashStyleDot) pen.setDashPattern({1, 1});
  return pen;
}

LinearGradientBrush::LinearGradientBrush(const RectF& rect, Color from, Color to, float angle_degrees)
    : rect_(rect), angle_(angle_degrees), stops_{{0.0f, from}, {1.0f, to}} {}

void LinearGradientBrush::SetInterpolationColors(const std::vector<Color>& colours,
                                                 const std::vector<float>& positions) {
  // Unusable input leaves the earlier stops in place, so the brush keeps at least two colours.
  if (colours.size() < 2 || colours.size() != positions.size()) return;
  stops_.clear();
  for (size_t i = 0; i < colours.size(); ++i) stops_.emplace_back(positions[i], colours[i]);
}

QBrush LinearGradientBrush::ToQBrush() const {
  // The gradient runs along the angle's direction between the rectangle's
  // two corners that lie furthest along it.
  const double a = angle_ * M_PI / 180.0, dx = std::cos(a), dy = std::sin(a);
  const QRectF r = rect_.ToQt();
  const QPointF corners[4] = {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()};
  double low = 0, high = 0;
  for (int i = 0; i < 4; ++i) {
    const double p = corners[i].x() * dx + corners[i].y() * dy;
    if (i == 0 || p < low) low = p;
    if (i == 0 || p > high) high = p;
  }
  // The low and high projections become points on the line through the centre. For a 100 by 50
  // rectangle at the origin and 45 degrees, the projections run from 0 to 106.1 with the centre at
  // 53.0, so the gradient goes from (12.5, -12.5) to (87.5, 62.5).
  const QPointF centre = r.center();
  const double c = centre.x() * dx + centre.y() * dy;
  const QPointF start = centre + QPointF(dx, dy) * (low - c), end = centre + QPointF(dx, dy) * (high - c);
  QLinearGradient gradient(start, end);
  gradient.setSpread(QGradient::RepeatSpread);
  // Qt ignores a stop outside 0 to 1, so positions are clamped first. A later stop at the same
  // position replaces the earlier one.
  for (const auto& [position, colour] : stops_)
    gradient.setColorAt(std::clamp(position, 0.0f, 1.0f), colour.ToQColor());
  return QBrush(gradient);
}

bool FontFamily::IsAvailable() const { return QFontDatabase::hasFamily(QString::fromStdWString(name_)); }

Font::Font(const std::wstring& family, float size, int style, Unit unit) {
  const QString name = QString::fromStdWString(family);
  font_ = QFont(QFontDatabase::hasFamily(name) ? name : QStringLiteral("Sans Serif"));
  if (!QFontDatabase::hasFamily(name)) font_.setStyleHint(QFont::SansSerif);
  // Points at 96 pixels per inch; pixels and world units as they are.
  const double px = unit == UnitPoint ? size * 96.0 / 72.0 : size;
  // Rounds to whole pixels: 9 points give 12, 10 points give 13.33 and so 13. The minimum of 1 is
  // needed because Qt rejects a pixel size of 0 or less.
  font_.setPixelSize(std::max(1, static_cast<int>(px + 0.5)));
  font_.setBold(style & FontStyleBold);
  font_.setItalic(style & FontStyleItalic);
  font_.setUnderline(style & FontStyleUnderline);
}

int StringFormat::QtFlags() const {
  int f = 0;
  f |= alignment_ == StringAlignmentCenter ? Qt::AlignHCenter : alignment_ == StringAlignmentFar ? Qt::AlignRight : Qt::AlignLeft;
  f |= line_alignment_ == StringAlignmentCenter ? Qt::AlignVCenter
       : line_alignment_ == StringAlignmentFar  ? Qt::AlignBottom
                                                : Qt::AlignTop;
  return f | Qt::TextWordWrap;
}

// ---- Paths --------------------------------------------------------------------------

void GraphicsPath::LineTo(QPointF p) {
  // The flag start_new_ is true when the next point must open a figure. That point only moves the
  // position; later ones are joined to the point before, so consecutive lines, arcs and curves
  // form one connected outline.
  if (start_new_) {
    path_.moveTo(p);
    start_new_ = false;
  } else {
    path_.lineTo(p);
  }
}

void GraphicsPath::AddLine(float x1, float y1, float x2, float y2) {
  LineTo(QPointF(x1, y1));
  path_.lineTo(x2, y2);
}

void GraphicsPath::AddLines(const std::vector<PointF>& points) {
  for (const PointF& p : points) LineTo(QPointF(p.X, p.Y));
}

void GraphicsPath::AddArc(const RectF& rect, float start_degrees, float sweep_degrees) {
  // Qt counts angles anticlockwise.
  QPainterPath arc;
  // The scratch path only finds where the arc begins, so that LineTo can join or open the figure
  // there. Negated angles keep the sweep clockwise on screen: start 0 and sweep 90 in a 100 by 100
  // rectangle at the origin run from (100, 50) to (50, 100).
  arc.arcMoveTo(rect.ToQt(), -start_degrees);
  const QPointF first = arc.currentPosition();
  LineTo(first);
  path_.arcTo(rect.ToQt(), -start_degrees, -sweep_degrees);
}

void GraphicsPath::AddBezier(PointF p1, PointF p2, PointF p3, PointF p4) {
  LineTo(QPointF(p1.X, p1.Y));
  path_.cubicTo(QPointF(p2.X, p2.Y), QPointF(p3.X, p3.Y), QPointF(p4.X, p4.Y));
}

void GraphicsPath::AddRectangle(const RectF& rect) {
  path_.addRect(rect.ToQt());
  // The rectangle is a closed figure of its own, so a line added next must not be joined to its
  // corner.
  start_new_ = true;
}

void GraphicsPath::AddEllipse(const RectF& rect) {
  path_.addEllipse(rect.ToQt());
  start_new_ = true;
}

void GraphicsPath::AddPolygon(const std::vector<PointF>& points) {
  QPolygonF poly;
  for (const PointF& p : points) poly << QPointF(p.X, p.Y);
  path_.addPolygon(poly);
  // addPolygon leaves the outline open; closing it adds the edge from the last point back to the
  // first.
  path_.closeSubpath();
  start_new_ = true;
}

// ---- Bitmap -------------------------------------------------------------------------

Bitmap::Bitmap(int width, int height)
    : image_(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied) {
  // A new QImage has uninitialised pixels, so it must be filled before anything is blended onto
  // it.
  image_.fill(Qt::transparent);
}

std::unique_ptr<Bitmap> Bitmap::FromResource(uint32_t id) {
  QImage image = LoadBitmap(id);
  if (image.isNull()) return nullptr;
  return std::make_unique<Bitmap>(std::move(image));
}

std::unique_ptr<Bitmap> Bitmap::FromFile(const std::wstring& path) {
  QImageReader reader(QString::fromStdWString(path));
  // A hostile file must not make the reader allocate without bound.
  reader.setAllocationLimit(256);
  // The limit above is in megabytes, and Qt keeps it for the whole process, not just this reader.
  // An image that would exceed it fails to read and gives null, like a missing file.
  QImage image = reader.read();
  if (image.isNull()) return nullptr;
  return std::make_unique<Bitmap>(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

Color Bitmap::GetPixel(int x, int y) const {
  // Outside the bitmap the result is fully transparent black. Inside, pixelColor undoes the
  // premultiplied alpha.
  if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height()) return Color(0u);
  return Color(static_cast<uint32_t>(image_.pixelColor(x, y).rgba()));
}

// ---- Graphics -----------------------------------------------------------------------

Graphics::Graphics(QPainter& painter) : painter_(&painter) { painter_->save(); }

// own_ is declared before painter_, so it exists when painter_ takes its pointer. The destructor's
// restore runs before own_ is destroyed, and the bitmap must outlive this object.
Graphics::Graphics(Bitmap& bitmap) : own_(std::make_unique<QPainter>(&bitmap.Image())), painter_(own_.get()) {
  painter_->save();
}

std::unique_ptr<Graphics> Graphics::FromWindow(Window& window) {
  // Without an active painter the result is null, so callers must check it.
  QPainter* p = window.ActivePainter();
  return p ? std::make_unique<Graphics>(*p) : nullptr;
}

Graphics::~Graphics() { painter_->restore(); }

void Graphics::SetSmoothingMode(SmoothingMode mode) {
  // Other modes, the default included, turn smoothing off for shapes and scaled images; text stays
  // anti-aliased either way.
  const bool smooth = mode == SmoothingModeAntiAlias || mode == SmoothingModeHighQuality;
  painter_->setRenderHint(QPainter::Antialiasing, smooth);
  painter_->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
  painter_->setRenderHint(QPainter::TextAntialiasing, true);
}

void Graphics::Clear(Color colour) {
  painter_->save();
  // Dropping the transform makes the rectangle cover the device, though a clip still limits it.
  // Source mode overwrites pixels, so a transparent colour really clears them, where normal
  // blending would change nothing.
  painter_->resetTransform();
  painter_->setCompositionMode(QPainter::CompositionMode_Source);
  painter_->fillRect(QRect(0, 0, painter_->device()->width(), painter_->device()->height()), colour.ToQColor());
  painter_->restore();
}

void Graphics::DrawLine(const Pen& pen, float x1, float y1, float x2, float y2) {
  painter_->setPen(pen.ToQPen());
  painter_->drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

void Graphics::DrawRectangle(const Pen& pen, const RectF& rect) {
  painter_->setPen(pen.ToQPen());
  // drawRect also fills with the current brush, and an earlier FillEllipse may have left one set.
  painter_->setBrush(Qt::NoBrush);
  painter_->drawRect(rect.ToQt());
}

void Graphics::FillRectangle(const SolidBrush& brush, const RectF& rect) {
  painter_->fillRect(rect.ToQt(), brush.GetColor().ToQColor());
}

// The gradient is placed by the brush's own rectangle, not the one filled: a horizontal brush 100
// wide shows twice across a fill 200 wide from the same left edge.
void Graphics::FillRectangle(const LinearGradientBrush& brush, const RectF& rect) {
  painter_->fillRect(rect.ToQt(), brush.ToQBrush());
}

void Graphics::DrawEllipse(const Pen& pen, const RectF& rect) {
  painter_->setPen(pen.ToQPen());
  painter_->setBrush(Qt::NoBrush);
  painter_->drawEllipse(rect.ToQt());
}

void Graphics::FillEllipse(const SolidBrush& brush, const RectF& rect) {
  // Without this the ellipse would also be outlined with the pen of an earlier call.
  painter_->setPen(Qt::NoPen);
  painter_->setBrush(brush.GetColor().ToQColor());
  painter_->drawEllipse(rect.ToQt());
}

void Graphics::DrawArc(const Pen& pen, const RectF& rect, float start_degrees, float sweep_degrees) {
  GraphicsPath path;
  path.AddArc(rect, start_degrees, sweep_degrees);
  DrawPath(pen, path);
}

void Graphics::DrawPolygon(const Pen& pen, const std::vector<PointF>& points) {
  GraphicsPath path;
  path.AddPolygon(points);
  DrawPath(pen, path);
}

void Graphics::FillPolygon(const SolidBrush& brush, const std::vector<PointF>& points) {
  GraphicsPath path;
  path.AddPolygon(points);
  FillPath(brush, path);
}

void Graphics::DrawPath(const Pen& pen, const GraphicsPath& path) {
  painter_->strokePath(path.ToQt(), pen.ToQPen());
}

// Open figures are filled as if closed. Qt's default odd-even rule applies, so a rectangle inside
// another in the same path leaves a hole.
void Graphics::FillPath(const SolidBrush& brush, const GraphicsPath& path) {
  painter_->fillPath(path.ToQt(), brush.GetColor().ToQColor());
}

void Graphics::DrawString(const std::wstring& text, const Font& font, PointF origin, const SolidBrush& brush) {
  painter_->setFont(font.ToQFont());
  painter_->setPen(brush.GetColor().ToQColor());
  const QFontMetricsF m(font.ToQFont());
  // Qt places text by its baseline, so the ascent is added to make origin the top left corner: y
  // 20 with an ascent of 12 draws at 32.
  painter_->drawText(QPointF(origin.X, origin.Y + m.ascent()), QString::fromStdWString(text));
}

void Graphics::DrawString(const std::wstring& text, const Font& font, const RectF& layout, const StringFormat& format,
                          const SolidBrush& brush) {
  painter_->setFont(font.ToQFont());
  painter_->setPen(brush.GetColor().ToQColor());
  painter_->drawText(layout.ToQt(), format.QtFlags(), QString::fromStdWString(text));
}

// The box is practically unbounded and word wrap is off, so the size is that of unwrapped text.
// DrawString with a layout rectangle wraps and may come out narrower and taller.
RectF Graphics::MeasureString(const std::wstring& text, const Font& font) const {
  const QFontMetricsF m(font.ToQFont());
  const QRectF r = m.boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::AlignLeft | Qt::AlignTop, QString::fromStdWString(text));
  return {0, 0, static_cast<float>(r.width()), static_cast<float>(r.height())};
}

void Graphics::DrawImage(const Bitmap& image, float x, float y) { painter_->drawImage(QPointF(x, y), image.Image()); }

void Graphics::DrawImage(const Bitmap& image, const RectF& target) {
  painter_->drawImage(target.ToQt(), image.Image());
}

// The newest transform applies to points first: after a translation by (50, 50) and then a
// rotation by 90, the point (10, 0) lands at (50, 60).
void Graphics::TranslateTransform(float dx, float dy) { painter_->translate(dx, dy); }
void Graphics::RotateTransform(float degrees) { painter_->rotate(degrees); }
// This goes back to the identity, dropping also a transform the painter had before this object was
// made; the destructor brings that one back.
void Graphics::ResetTransform() { painter_->resetTransform(); }
// The rectangle is taken in the current transform and replaces the earlier clip instead of
// narrowing it.
void Graphics::SetClip(const RectF& rect) { painter_->setClipRect(rect.ToQt()); }

}  // namespace bvui::gdiplus
