/*
 * Turns console lines into rows of characters with attributes, maps points back to bytes, and
 * keeps the selection and typing state. BuildMemoryRow and HitTest share one column layout: ten
 * columns of address, the number groups, a blank, then the characters; a change to one needs the
 * same change in the other. A HitTest result feeds Press and Drag, which set the selection that
 * CopyText reads and at whose start EditMemory writes. digitIndex counts the digits typed of the
 * current byte, and 0 means that none is under way.
 */
#include "panels/console/rows.h"

#include <algorithm>
#include <cstdio>

namespace bvpnl {

using bvcon::BvConsoleBuffer;

void BuildTextRow(const uint8_t* bytes, const uint16_t* attributes, uint32_t n, ConsoleRow& row) {
  row.text.assign(reinterpret_cast<const char*>(bytes), n);
  row.attributes.assign(attributes, attributes + n);
}

void BuildMemoryRow(uint64_t offset, const uint8_t* bytes, const uint16_t* attributes, uint32_t n, bool hex,
                    const int* pending, ConsoleRow& row) {
  const int c = ColumnsPerByte(hex);
  const uint32_t groups = n + (pending ? 1 : 0);
  row.text.clear();
  row.attributes.clear();
  // This is the exact row length: 10 address columns, c per number, one blank and one per
  // character. Two bytes in base 16 give 11 + 4 * 2 = 19.
  row.text.reserve(11 + size_t(c + 1) * groups);
  char number[16];
  // The address must be exactly 8 characters, because 8 are appended below. Larger offsets lose
  // their upper part: in base 10, 123456789 shows as 23456789.
  if (hex)
    std::snprintf(number, sizeof number, "%08X", unsigned(offset & 0xFFFFFFFFu));
  else
    std::snprintf(number, sizeof number, "%8u", unsigned(offset % 100000000u));
  row.text.append(number, 8);
  row.text.append("  ");
  // One attribute for each of the 8 digits and 2 blanks; text and attributes must stay equally
  // long, since the drawing code indexes both by column.
  row.attributes.assign(10, kAddressAttribute);
  auto group = [&](uint8_t value, uint16_t attribute) {
    if (hex)
      std::snprintf(number, sizeof number, "%02X ", value);
    else
      std::snprintf(number, sizeof number, "%3u ", value);
    row.text.append(number, size_t(c));
    row.attributes.insert(row.attributes.end(), size_t(c), attribute);
  };
  for (uint32_t i = 0; i < n; ++i) group(bytes[i], kNumberAttribute);
  if (pending) group(uint8_t(*pending), kPendingAttribute);
  row.text.push_back(' ');
  row.attributes.push_back(kNumberAttribute);
  row.text.append(reinterpret_cast<const char*>(bytes), n);
  row.attributes.insert(row.attributes.end(), attributes, attributes + n);
  if (pending) {
    row.text.push_back(char(uint8_t(*pending)));
    row.attributes.push_back(kPendingAttribute);
  }
}

bvgfx::COLORREF AttributeColour(uint16_t attribute, bool dark) {
  auto level = [&](int shift) {
    // Two bits per channel give the levels 0, 85, 170 and 255. Attribute 21 has level 1 in all
    // three, so it is 85, 85, 85, or 170 each when dark.
    int v = ((attribute >> shift) & 3) * 255 / 3;
    return uint8_t(dark ? 255 - v : v);
  };
  return bvgfx::RGB(level(0), level(2), level(4));
}

bvgfx::COLORREF SelectionColour(bool dark) { return dark ? bvgfx::RGB(63, 0, 0) : bvgfx::RGB(128, 255, 255); }

ConsoleHit HitTest(const BvConsoleBuffer& console, const ConsoleGeometry& g, int x, int y) {
  ConsoleHit hit;
  // Sizes of zero or less become 1, which keeps the divisions below valid.
  const int cw = g.charWidth > 0 ? g.charWidth : 1, lh = g.lineHeight > 0 ? g.lineHeight : 1;
  const int px = g.firstColumn * cw + x, py = g.firstLine * lh + y;
  // Negative positions are handled apart because integer division rounds toward zero: -3 / 8 would
  // give column 0.
  int column = px < 0 ? -1 : px / cw;
  const int line = py < 0 ? -1 : py / lh;
  int n = 0;
  if (line < 0) {
    hit.line = 0;
    column = 0;
    hit.flags = kHitAbove;
    uint32_t length = 0;
    console.GetLineData(0, length);
    n = int(length);
  } else if (uint32_t(line) < console.CountLines()) {
    uint32_t length = 0;
    console.GetLineData(line, length);
    n = int(length);
    hit.line = line;
    if (g.memoryView) {
      const int c = ColumnsPerByte(g.hex);
      column -= kMemoryNumberColumn;
      // With 16 bytes in base 16, view columns 10 to 57 are numbers. Column 58, the blank, yields
      // -1 and is clamped to byte 0 of the character area; column 59 is byte 0 itself.
      if (column < c * n) {
        hit.numberArea = true;
        column = column < 0 ? -1 : column / c;
      } else {
        column = column - c * n - 1;
      }
    }
  } else {
    const uint32_t count = console.CountLines();
    if (count == 0) {
      hit.line = 0;
      column = 0;
      hit.flags = kHitNoLine;
    } else {
      hit.line = int(count) - 1;
      uint32_t length = 0;
      console.GetLineData(hit.line, length);
      n = int(length);
      // One past the last byte on purpose, so that the check below steps back to n - 1 and adds
      // kHitPastEnd.
      column = n;
      hit.flags = kHitBelow;
    }
  }
  // On an empty line this makes the column -1, which the next check raises to 0, setting both
  // flags.
  if (column >= n) {
    column = n - 1;
    hit.flags |= kHitPastEnd;
  }
  if (column < 0) {
    column = 0;
    hit.flags |= kHitClamped;
  }
  hit.byte = column;
  return hit;
}

int DigitValue(uint32_t k, int base) {
  int v = -1;
  if (k >= '0' && k <= '9') v = int(k - '0');
  if (k >= 'A' && k <= 'F') v = int(k - 'A') + 10;
  if (k >= 'a' && k <= 'f') v = int(k - 'a') + 10;
  // Letters count only if the base has them: 'A' is 10 in base 16 and -1 in base 10.
  return v < base ? v : -1;
}

namespace {
int Power(int base, uint32_t exponent) {
  int v = 1;
  while (exponent--) v *= base;
  return v;
}
}  // namespace

void ConsoleEditor::Reset() {
  ClearSelection();
  digitIndex = 0;
  numberArea = false;
}

const int* ConsoleEditor::Pending(const BvConsoleBuffer& console) const {
  // The value itself may be 0 while being typed, so digitIndex and not pendingNumber tells whether
  // there is one.
  return console.InputMode() == bvcon::kTextEntry && numberArea && digitIndex ? &pendingNumber : nullptr;
}

bool ConsoleEditor::CommitNumber(BvConsoleBuffer* console) {
  if (!console || console->InputMode() != bvcon::kTextEntry || digitIndex == 0) return false;
  // Unlike Enter or a space in OnChar, this does not shift the value: a lone A in base 16 is
  // appended as 160, not 10.
  console->AppendByte(uint8_t(pendingNumber));
  digitIndex = 0;
  return true;
}

bool ConsoleEditor::EditMemory(BvConsoleBuffer& console, uint32_t k, bool hex, bool postIncomplete) {
  if (startLine < 0 || uint32_t(startLine) >= console.CountLines()) return false;
  uint32_t length = 0;
  const uint8_t* data = console.GetLineData(startLine, length);
  if (startByte < 0 || uint32_t(startByte) >= length) return false;
  const int base = hex ? 16 : 10;
  const uint32_t digits = DigitsPerByte(hex);
  uint8_t value = data[startByte];
  bool complete = true;
  if (numberArea) {
    const int digit = DigitValue(k, base);
    // Other characters are swallowed without moving on, which lets Paste read the commas and line
    // breaks that CopyText puts between numbers.
    if (digit < 0) return true;
    // The digit replaces its position of the byte's value.
    const int weight = Power(base, digits - 1 - digitIndex);
    const int old = (value / weight) % base;
    // Typing A as the first digit over 0x3C has weight 16 and old digit 3, so 60 + (10 - 3) * 16 =
    // 172, which is 0xAC.
    value = uint8_t(value + (digit - old) * weight);
    digitIndex = (digitIndex + 1) % digits;
    complete = digitIndex == 0;
  } else {
    value = uint8_t(k);
  }
  console.SetByte(startLine, uint32_t(startByte), value);
  console.Notify(bvcon::kTextChanged);
  if (complete || postIncomplete) console.PostMemChanged(startLine, startByte, value);
  if (complete) {
    if (uint32_t(startByte) + 1 < length) {
      ++startByte;
    } else {
      // May step past the last line; the check at the top then refuses further characters.
      ++startLine;
      startByte = 0;
    }
  }
  // The selection stays one byte wide and follows the edit position.
  endLine = startLine;
  endByte = startByte;
  return true;
}

void ConsoleEditor::OnChar(BvConsoleBuffer& console, uint32_t k, bool hex) {
  if (k == 13) k = 10;
  const int base = hex ? 16 : 10;
  const uint32_t digits = DigitsPerByte(hex);
  switch (console.InputMode()) {
    case bvcon::kTextEntry: {
      ClearSelection();
      if (!numberArea) {
        console.TypeChar(k);
        return;
      }
      if (digitIndex == 0) pendingNumber = 0;
      const int digit = DigitValue(k, base);
      if (digit >= 0) {
        const int weight = Power(base, digits - 1 - digitIndex);
        // The first digit gets the highest weight. In base 16, A gives 160 with digitIndex 1; 5
        // then gives 165, wraps digitIndex to 0 and appends the byte.
        pendingNumber = pendingNumber - ((pendingNumber / weight) % base) * weight + digit * weight;
        digitIndex = (digitIndex + 1) % digits;
        if (digitIndex == 0) console.AppendByte(uint8_t(pendingNumber));
      } else if ((k == 10 || k == 32) && digitIndex != 0) {
        // Drops the places not typed: 2 and 5 in base 10 stand as 250, and 250 / 10 appends 25.
        console.AppendByte(uint8_t(pendingNumber / Power(base, digits - digitIndex)));
        digitIndex = 0;
      }
      return;
    }
    case bvcon::kMemoryEntry:
      // Every typed digit tells the owner, the incomplete value too.
      EditMemory(console, k, hex, true);
      return;
    default:
      ClearSelection();
      return;
  }
}

std::string ConsoleEditor::CopyText(const BvConsoleBuffer& console, bool hex) const {
  std::string text;
  if (startLine < 0) return text;
  for (int line = startLine; line <= endLine; ++line) {
    uint32_t length = 0;
    const uint8_t* data = console.GetLineData(line, length);
    // Stops at the end of the console, as a press past the end may have put the selection on the
    // line after the last.
    if (!data && uint32_t(line) >= console.CountLines()) break;
    uint32_t from = line == startLine ? uint32_t(std::max(startByte, 0)) : 0;
    uint32_t to = length;
    if (line == endLine && endByte >= 0) to = std::min(length, uint32_t(endByte) + 1);
    if (line != startLine) text.push_back('\n');
    for (uint32_t i = from; i < to; ++i) {
      if (!numberArea) {
        text.push_back(char(data[i]));
        continue;
      }
      char number[8];
      std::snprintf(number, sizeof number, hex ? "%.2X" : "%.3d", unsigned(data[i]));
      if (i != from) text.push_back(',');
      text.append(number);
    }
  }
  return text;
}

void ConsoleEditor::Paste(BvConsoleBuffer& console, const std::string& text, bool hex) {
  // Saved first, because ClearSelection wipes the position at which a memory console takes the
  // text.
  const int line = startLine, byte = startByte;
  ClearSelection();
  if (console.InputMode() == bvcon::kTextEntry) {
    if (!text.empty()) console.WriteText(text, 1, true);
    return;
  }
  if (console.InputMode() != bvcon::kMemoryEntry || line < 0) return;
  startLine = endLine = line;
  startByte = endByte = byte;
  for (char ch : text) {
    if (uint32_t(startLine) >= console.CountLines()) break;
    // With postIncomplete false, PostMemChanged goes out once per finished byte rather than at
    // each digit.
    EditMemory(console, uint8_t(ch), hex, false);
  }
  ClearSelection();
}

void ConsoleEditor::SelectAll(const BvConsoleBuffer& console) {
  const uint32_t count = console.CountLines();
  uint32_t length = 0;
  console.GetLineData(-1, length);
  startLine = 0;
  startByte = 0;
  endLine = int(count) - 1;
  endByte = int(length) - 1;
  // Without lines endLine would be -1 while startLine is 0, which HasSelection would take for a
  // selection.
  if (count == 0) ClearSelection();
}

void ConsoleEditor::Press(const ConsoleHit& hit) {
  anchorLine = hit.line;
  anchorByte = hit.byte;
  startLine = hit.line;
  startByte = hit.byte;
  // A press beyond the line's end selects from the start of the next line.
  if (hit.flags & kHitPastEnd) {
    startLine = hit.line + 1;
    startByte = 0;
  }
  // A point above or below the lines says nothing about the area, so the earlier choice stays.
  if (!(hit.flags & (kHitAbove | kHitBelow))) numberArea = hit.numberArea;
  endLine = startLine;
  endByte = startByte;
  digitIndex = 0;
}

void ConsoleEditor::Drag(const ConsoleHit& hit) {
  // Positions compare by line first, then byte; the anchor itself counts as before, so a hit there
  // moves the start.
  const bool before = hit.line < anchorLine || (hit.line == anchorLine && hit.byte <= anchorByte);
  int line = hit.line, byte = hit.byte;
  if (hit.flags & kHitPastEnd) {
    line = hit.line + 1;
    byte = 0;
  }
  if (before) {
    startLine = line;
    startByte = byte;
  } else {
    endLine = line;
    endByte = byte;
  }
  digitIndex = 0;
}

}  // namespace bvpnl
