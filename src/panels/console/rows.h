// What the console window shows and does, without a window: the rows of a
// console in the text and the memory view (address, byte values and
// characters per line), the colours of attributes, the hit test of a point,
// and the editing state (selection, typing, byte values typed in the
// number area, copy and paste) that works on a console through its
// operations. The callers hold the console lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "instruments/console/buffer.h"
#include "platform/gfx/bitmap.h"

namespace bvpnl {

// Attributes the memory view gives its own columns.
inline constexpr uint16_t kAddressAttribute = 4;
inline constexpr uint16_t kNumberAttribute = 1;
inline constexpr uint16_t kPendingAttribute = 21;
inline constexpr int kMemoryNumberColumn = 10;

// Columns per byte value: 3 in base 16, 4 in base 10.
inline int ColumnsPerByte(bool hex) { return hex ? 3 : 4; }
inline uint32_t DigitsPerByte(bool hex) { return hex ? 2 : 3; }

// One row as drawn: a character and an attribute per column.
struct ConsoleRow {
  std::string text;
  std::vector<uint16_t> attributes;
};

// The memory-view row of a line of `n` bytes at byte `offset`; with
// `pending` set a byte value being typed follows the last byte.
void BuildMemoryRow(uint64_t offset, const uint8_t* bytes, const uint16_t* attributes, uint32_t n, bool hex,
                    const int* pending, ConsoleRow& row);
// A line's bytes as they are.
void BuildTextRow(const uint8_t* bytes, const uint16_t* attributes, uint32_t n, ConsoleRow& row);

// An attribute's colour (level / 3 per channel; inverted in a dark style).
bvgfx::COLORREF AttributeColour(uint16_t attribute, bool dark);
bvgfx::COLORREF SelectionColour(bool dark);
inline constexpr bvgfx::COLORREF kCaretColour = bvgfx::RGB(128, 128, 0);

// The scroll position and cell size the hit test works with.
struct ConsoleGeometry {
  int firstLine = 0;    // vertical scroll position
  int firstColumn = 0;  // horizontal scroll position
  int charWidth = 8;
  int lineHeight = 16;
  bool memoryView = false;
  bool hex = true;
};

enum HitFlags : uint32_t { kHitClamped = 1, kHitPastEnd = 2, kHitAbove = 4, kHitBelow = 8, kHitNoLine = 12 };

struct ConsoleHit {
  int line = 0;
  int byte = 0;
  bool numberArea = false;
  uint32_t flags = 0;
};

ConsoleHit HitTest(const bvcon::BvConsoleBuffer& console, const ConsoleGeometry& geometry, int x, int y);

// The selection and typing state of a console window.
class ConsoleEditor {
 public:
  // The selection, inclusive; -1 for none.
  int startLine = -1, startByte = -1, endLine = -1, endByte = -1;
  bool numberArea = false;
  uint32_t digitIndex = 0;
  int pendingNumber = 0;
  int anchorLine = 0, anchorByte = 0;

  void ClearSelection() { startLine = startByte = endLine = endByte = -1; }
  bool HasSelection() const { return startLine >= 0; }
  // A new console shown: no selection, nothing pending, characters.
  void Reset();

  // A character typed (Enter 13 is 10).
  void OnChar(bvcon::BvConsoleBuffer& console, uint32_t character, bool hex);
  // Appends a pending byte value of a text-entry console as it is; true
  // when it did.
  bool CommitNumber(bvcon::BvConsoleBuffer* console);
  // The text copy puts on the clipboard.
  std::string CopyText(const bvcon::BvConsoleBuffer& console, bool hex) const;
  void Paste(bvcon::BvConsoleBuffer& console, const std::string& text, bool hex);
  void SelectAll(const bvcon::BvConsoleBuffer& console);

  // The mouse: a press starts a selection at the hit, moves and the
  // release extend it.
  void Press(const ConsoleHit& hit);
  void Drag(const ConsoleHit& hit);

  // The pending value while digits are typed (null when none).
  const int* Pending(const bvcon::BvConsoleBuffer& console) const;

 private:
  // A character applied to the memory console at the selection start;
  // false when the position is outside the stored lines.
  bool EditMemory(bvcon::BvConsoleBuffer& console, uint32_t character, bool hex, bool postIncomplete);
};

// A digit's value in the base, or -1.
int DigitValue(uint32_t character, int base);

}  // namespace bvpnl
