/*
 * Paints the visible rows of a console straight into the pixels of a 32-bit image. RenderConsole
 * clears the frame, lays out one row at a time in a reused ConsoleRow, fills the selected part and
 * sets the glyph pixels over it; the caret comes last. Canvas clips fills and glyphs, so the code
 * above it may pass positions outside the frame. Selection, characters and caret share one mapping
 * from column to pixel: 1 + (column - firstColumn) * charWidth.
 */
#include "panels/console/render.h"

#include <algorithm>

namespace bvpnl {

namespace {

// Swaps the lowest and third bytes and sets the top one, so 0x00FFFF80 becomes 0xFF80FFFF.
uint32_t Pixel(bvgfx::COLORREF c) {
  return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// Holds a raw pointer into the image, which must therefore outlive the canvas. The pitch is the
// distance between the addresses of rows 0 and 1, so it may be negative; an image of one row needs
// none and gets 0.
class Canvas {
 public:
  explicit Canvas(bvgfx::CImage& frame)
      : bits_(frame.GetPixelAddress(0, 0)),
        pitch_(frame.GetHeight() > 1 ? int(frame.GetPixelAddress(0, 1) - frame.GetPixelAddress(0, 0)) : 0),
        width_(frame.GetWidth()),
        height_(frame.GetHeight()) {}

  uint32_t* Row(int y) { return reinterpret_cast<uint32_t*>(bits_ + ptrdiff_t(y) * pitch_); }

  void Fill(int left, int top, int right, int bottom, uint32_t pixel) {
    left = std::max(left, 0), top = std::max(top, 0);
    right = std::min(right, width_), bottom = std::min(bottom, height_);
    // The inner max empties the range when clipping leaves right below left: in a frame 640 wide,
    // 700 to 720 is clipped to 700 to 640 and filled as 700 to 700.
    for (int y = top; y < bottom; ++y) std::fill(Row(y) + left, Row(y) + std::max(left, right), pixel);
  }

  void Glyph(int x, int y, const std::array<uint8_t, kGlyphHeight>& cell, uint32_t pixel) {
    if (x + kGlyphWidth <= 0 || x >= width_) return;
    // Skips the glyph rows outside the frame: y = -5 starts at row 5, and y = 90 in a height of
    // 100 stops before row 10.
    const int top = std::max(0, -y), bottom = std::min(kGlyphHeight, height_ - y);
    const bool whole = x >= 0 && x + kGlyphWidth <= width_;
    for (int r = top; r < bottom; ++r) {
      const uint8_t bits = cell[size_t(r)];
      if (!bits) continue;
      uint32_t* row = Row(y + r) + x;
      for (int c = 0; c < kGlyphWidth; ++c)
        if (bits & (0x80 >> c) && (whole || (x + c >= 0 && x + c < width_))) row[c] = pixel;
    }
  }

  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  uint8_t* bits_;
  int pitch_, width_, height_;
};

}  // namespace

int RenderConsole(const bvcon::BvConsoleBuffer* console, const ConsoleEditor& editor, const ConsolePaint& paint,
                  const ConsoleGlyphs& glyphs, bvgfx::CImage& frame) {
  if (frame.IsNull() || frame.GetBPP() != 32) return 0;
  Canvas canvas(frame);
  canvas.Fill(0, 0, canvas.Width(), canvas.Height(), Pixel(paint.background));
  const ConsoleGeometry& g = paint.geometry;
  if (!console || g.lineHeight <= 0 || g.charWidth <= 0) return 0;
  // Rounds up so that a partly visible last row is drawn too: 100 pixels at 16 per line give 7
  // rows.
  const int visibleLines = (canvas.Height() + g.lineHeight - 1) / g.lineHeight;
  const bool memory = console->IsMemMode();
  const int c = ColumnsPerByte(g.hex);
  const uint32_t count = console->CountLines();
  const uint32_t selection = Pixel(SelectionColour(paint.dark));
  int widest = 0;
  ConsoleRow row;
  uint32_t attributeColours[64];
  for (uint32_t a = 0; a < 64; ++a) attributeColours[a] = Pixel(AttributeColour(uint16_t(a), paint.dark));
  const int* pending = editor.Pending(*console);
  // The memory view's address of the first visible row; each next row's
  // follows from the lengths of the rows drawn.
  uint64_t offset = memory && g.firstLine >= 0 ? console->ByteOffsetOf(uint32_t(g.firstLine)) : 0;
  for (int k = 0; k < visibleLines; ++k) {
    const int index = g.firstLine + k;
    if (index < 0 || uint32_t(index) >= count) break;
    uint32_t n = 0;
    const uint8_t* bytes = console->GetLineData(index, n);
    const uint16_t* attributes = console->GetLineAttributes(index);
    const bool last = uint32_t(index) + 1 == count;
    if (memory)
      BuildMemoryRow(offset, bytes, attributes, n, g.hex, last ? pending : nullptr, row);
    else
      BuildTextRow(bytes, attributes, n, row);
    offset += n;
    const int length = int(row.text.size());
    widest = std::max(widest, length);
    const int top = k * g.lineHeight;
    // The selected part, first.
    if (editor.HasSelection() && index >= editor.startLine && index <= editor.endLine) {
      // Both ends are turned into a half-open range, hence the + 1 on the inclusive endByte.
      int from = index == editor.startLine ? editor.startByte : 0;
      int to = index == editor.endLine ? editor.endByte + 1 : int(n);
      if (memory) {
        // In base 16, bytes 2 to 3 of the number area cover columns 16 to 22, the end excluded.
        // The character area starts one blank column after the numbers, at 59 for 16 bytes.
        const int base = editor.numberArea ? kMemoryNumberColumn : kMemoryNumberColumn + 1 + c * int(n);
        const int width = editor.numberArea ? c : 1;
        from = base + from * width;
        to = base + to * width;
      }
      // Has to precede the glyphs, which write their set bits and leave the other pixels as they
      // are.
      canvas.Fill(1 + (from - g.firstColumn) * g.charWidth, top, 1 + (to - g.firstColumn) * g.charWidth,
                  top + g.lineHeight, selection);
    }
    const int visibleColumns = canvas.Width() / g.charWidth + 1;
    const int end = std::min(length, g.firstColumn + visibleColumns);
    for (int col = std::max(0, g.firstColumn); col < end; ++col) {
      const uint8_t ch = uint8_t(row.text[size_t(col)]);
      if (ch == ' ') continue;
      canvas.Glyph(1 + (col - g.firstColumn) * g.charWidth, top, glyphs.cells[ch],
                   attributeColours[row.attributes[size_t(col)] & 63]);
    }
  }
  // The caret after the last line's row, unless the user edits in place.
  if (console->InputMode() != bvcon::kMemoryEntry) {
    const int lastIndex = count ? int(count) - 1 : 0;
    uint32_t n = 0;
    console->GetLineData(lastIndex, n);
    int column = int(n);
    if (memory) {
      const int groups = int(n) + (pending ? 1 : 0);
      // With 4 bytes in base 16 and one digit typed, the caret stands at column 10 + 12 + 1 = 23,
      // just after that digit.
      if (editor.numberArea)
        column = kMemoryNumberColumn + c * int(n) + (pending ? int(editor.digitIndex) : 0);
      else
        column = 11 + (c + 1) * groups;
    }
    const int x = 1 + (column - g.firstColumn) * g.charWidth;
    const int top = (lastIndex - g.firstLine) * g.lineHeight;
    canvas.Fill(x, top, x + 2, top + g.lineHeight, Pixel(kCaretColour));
  }
  return widest;
}

}  // namespace bvpnl
