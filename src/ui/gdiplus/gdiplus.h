// Anti-aliased 2D drawing in the terms of the classic GDI+ graphics object:
// ARGB colours, pens with widths, solid brushes, paths of lines, arcs and
// curves, text in a font of a given size and unit with a string format, and
// images with alpha. A Graphics paints through a QPainter (a window's
// WM_PAINT, a bitmap, an image).
//
// Angles are in degrees, clockwise from the x axis (y points down), as the
// arcs of the classic API take them.
#pragma once

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bvui {
class Window;
namespace gdiplus {

struct Color {
  uint32_t argb = 0xFF000000;
  Color() = default;
  explicit Color(uint32_t value) : argb(value) {}
  Color(uint8_t r, uint8_t g, uint8_t b) : argb(0xFF000000u | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b) {}
  Color(uint8_t a, uint8_t r, uint8_t g, uint8_t b)
      : argb((uint32_t{a} << 24) | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b) {}
  QColor ToQColor() const { return QColor::fromRgba(argb); }
};

struct PointF {
  float X = 0, Y = 0;
};
struct RectF {
  float X = 0, Y = 0, Width = 0, Height = 0;
  QRectF ToQt() const { return QRectF(X, Y, Width, Height); }
};

enum SmoothingMode { SmoothingModeDefault = 0, SmoothingModeHighSpeed = 1, SmoothingModeHighQuality = 2,
                     SmoothingModeNone = 3, SmoothingModeAntiAlias = 4 };
enum Unit { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2, UnitPoint = 3 };
enum FontStyle { FontStyleRegular = 0, FontStyleBold = 1, FontStyleItalic = 2, FontStyleBoldItalic = 3,
                 FontStyleUnderline = 4 };
enum StringAlignment { StringAlignmentNear = 0, StringAlignmentCenter = 1, StringAlignmentFar = 2 };

enum DashStyle { DashStyleSolid = 0, DashStyleDash = 1, DashStyleDot = 2 };

class Pen {
 public:
  explicit Pen(Color colour, float width = 1.0f) : colour_(colour), width_(width) {}
  Color GetColor() const { return colour_; }
  float GetWidth() const { return width_; }
  void SetColor(Color colour) { colour_ = colour; }
  void SetWidth(float width) { width_ = width; }
  void SetDashStyle(DashStyle style) { dash_ = style; }
  DashStyle GetDashStyle() const { return dash_; }
  QPen ToQPen() const;

 private:
  Color colour_;
  float width_;
  DashStyle dash_ = DashStyleSolid;
};

// A linear gradient over a rectangle at an angle (degrees clockwise from
// the x axis, not scaled with the rectangle): the first colour at the
// rectangle's corner where the gradient starts, the last at the opposite
// one, repeated (tiled) beyond. Interpolation colours replace the two
// colours with stops at positions from 0 to 1.
class LinearGradientBrush {
 public:
  LinearGradientBrush(const RectF& rect, Color from, Color to, float angle_degrees);
  void SetInterpolationColors(const std::vector<Color>& colours, const std::vector<float>& positions);
  QBrush ToQBrush() const;

 private:
  RectF rect_;
  float angle_;
  std::vector<std::pair<float, Color>> stops_;
};

class SolidBrush {
 public:
  explicit SolidBrush(Color colour) : colour_(colour) {}
  Color GetColor() const { return colour_; }

 private:
  Color colour_;
};

class FontFamily {
 public:
  explicit FontFamily(const std::wstring& name) : name_(name) {}
  // Whether the system has the family (a missing one falls back to a
  // generic sans-serif family when a font is made).
  bool IsAvailable() const;
  const std::wstring& Name() const { return name_; }
  static FontFamily GenericSansSerif() { return FontFamily(L"Sans Serif"); }

 private:
  std::wstring name_;
};

class Font {
 public:
  Font(const std::wstring& family, float size, int style = FontStyleRegular, Unit unit = UnitPoint);
  Font(const FontFamily& family, float size, int style = FontStyleRegular, Unit unit = UnitPoint)
      : Font(family.Name(), size, style, unit) {}
  const QFont& ToQFont() const { return font_; }

 private:
  QFont font_;
};

class StringFormat {
 public:
  void SetAlignment(StringAlignment a) { alignment_ = a; }
  void SetLineAlignment(StringAlignment a) { line_alignment_ = a; }
  StringAlignment GetAlignment() const { return alignment_; }
  StringAlignment GetLineAlignment() const { return line_alignment_; }
  int QtFlags() const;

 private:
  StringAlignment alignment_ = StringAlignmentNear;
  StringAlignment line_alignment_ = StringAlignmentNear;
};

class GraphicsPath {
 public:
  void StartFigure() { start_new_ = true; }
  void CloseFigure() {
    path_.closeSubpath();
    start_new_ = true;
  }
  void AddLine(float x1, float y1, float x2, float y2);
  void AddLines(const std::vector<PointF>& points);
  void AddArc(const RectF& rect, float start_degrees, float sweep_degrees);
  void AddBezier(PointF p1, PointF p2, PointF p3, PointF p4);
  void AddRectangle(const RectF& rect);
  void AddEllipse(const RectF& rect);
  void AddPolygon(const std::vector<PointF>& points);
  const QPainterPath& ToQt() const { return path_; }

 private:
  void LineTo(QPointF p);
  QPainterPath path_;
  bool start_new_ = true;
};

// An image: loaded from a file (PNG, JPEG, BMP, GIF ...) or made blank.
class Bitmap {
 public:
  Bitmap(int width, int height);
  explicit Bitmap(QImage image) : image_(std::move(image)) {}
  // Null when the file is missing or not an image.
  static std::unique_ptr<Bitmap> FromFile(const std::wstring& path);
  // A bitmap of the language library by number; null when it has none.
  static std::unique_ptr<Bitmap> FromResource(uint32_t id);
  int GetWidth() const { return image_.width(); }
  int GetHeight() const { return image_.height(); }
  Color GetPixel(int x, int y) const;
  QImage& Image() { return image_; }
  const QImage& Image() const { return image_; }

 private:
  QImage image_;
};

class Graphics {
 public:
  explicit Graphics(QPainter& painter);
  // Painting on a bitmap.
  explicit Graphics(Bitmap& bitmap);
  // Painting on a window during WM_PAINT.
  static std::unique_ptr<Graphics> FromWindow(Window& window);
  ~Graphics();
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;

  void SetSmoothingMode(SmoothingMode mode);
  void SetPageUnit(Unit) {}  // pixels only
  void Clear(Color colour);
  void DrawLine(const Pen& pen, float x1, float y1, float x2, float y2);
  void DrawRectangle(const Pen& pen, const RectF& rect);
  void FillRectangle(const SolidBrush& brush, const RectF& rect);
  void FillRectangle(const LinearGradientBrush& brush, const RectF& rect);
  void DrawEllipse(const Pen& pen, const RectF& rect);
  void FillEllipse(const SolidBrush& brush, const RectF& rect);
  void DrawArc(const Pen& pen, const RectF& rect, float start_degrees, float sweep_degrees);
  void DrawPolygon(const Pen& pen, const std::vector<PointF>& points);
  void FillPolygon(const SolidBrush& brush, const std::vector<PointF>& points);
  void DrawPath(const Pen& pen, const GraphicsPath& path);
  void FillPath(const SolidBrush& brush, const GraphicsPath& path);
  // Text at a point (its top left corner) or laid out in a rectangle.
  void DrawString(const std::wstring& text, const Font& font, PointF origin, const SolidBrush& brush);
  void DrawString(const std::wstring& text, const Font& font, const RectF& layout, const StringFormat& format,
                  const SolidBrush& brush);
  RectF MeasureString(const std::wstring& text, const Font& font) const;
  void DrawImage(const Bitmap& image, float x, float y);
  void DrawImage(const Bitmap& image, const RectF& target);
  void TranslateTransform(float dx, float dy);
  void RotateTransform(float degrees);
  void ResetTransform();
  void SetClip(const RectF& rect);

  QPainter& Painter() { return *painter_; }

 private:
  std::unique_ptr<QPainter> own_;
  QPainter* painter_;
};

}  // namespace gdiplus
}  // namespace bvui
