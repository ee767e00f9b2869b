/*
 * Expands a label format in one pass: plain characters go straight to out, while each % conversion
 * has its flags, width and precision read, its sign and text built by letter, and the result
 * padded by one shared step. The numeric letters share a value gathered beforehand from the
 * packet's first bytes. The e letter asks the owner's event handler instead, which can end the
 * label early.
 */
#include "instruments/scope/label.h"

#include <algorithm>

#include "instruments/scope/packetevents.h"

namespace bvscope {

namespace {

constexpr uint32_t kMaxWidth = 32;
// The c and s conversions show at most this many characters.
constexpr size_t kMaxChars = 35;

// Digits are pushed lowest first and then reversed: 6 in base 2 is pushed as 011 and returned as
// 110. The test after the first digit makes 0 give "0".
std::string Digits(uint64_t v, unsigned base, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string s;
  do {
    s.push_back(digits[v % base]);
    v /= base;
  } while (v);
  std::reverse(s.begin(), s.end());
  return s;
}

char Shown(uint8_t b) { return b ? static_cast<char>(b) : '.'; }

}  // namespace

bool FormatPacketLabel(uint32_t bits, const uint8_t* bytes, const std::string& format, uint32_t stream,
                       int32_t startOffset, uint32_t duration, uint32_t owner, std::string& out,
                       TimedLock* release) {
  const uint32_t byteCount = (bits + 7) / 8;
  if (!bytes) bits = 0;
  uint32_t value = 0;
  // At most four bytes enter the value: 0x34, 0x12 with 16 bits give 0x1234.
  for (uint32_t k = 0; k < 4 && 8 * k < bits; ++k) value |= uint32_t(bytes[k]) << (8 * k);

  size_t i = 0;
  while (i < format.size()) {
    const char ch = format[i++];
    if (ch != '%') {
      out.push_back(ch);
      continue;
    }
    bool plus = false, left = false;
    char fill = ' ';
    for (; i < format.size(); ++i) {
      const char f = format[i];
      if (f == '+')
        plus = true;
      else if (f == '-')
        left = true;
      else if (f == '0')
        fill = '0';
      else if (f == ' ')
        fill = ' ';
      else
        break;
    }
    uint32_t width = 0, precision = 0;
    bool hasPrecision = false;
    // Clamping at each digit keeps a long number from overflowing: 999 goes 9, 32, 32.
    for (; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i)
      width = std::min(kMaxWidth, width * 10 + uint32_t(format[i] - '0'));
    if (i < format.size() && format[i] == '.') {
      hasPrecision = true;
      for (++i; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i)
        precision = std::min(kMaxWidth, precision * 10 + uint32_t(format[i] - '0'));
    }
    // A format that ends inside a conversion drops that conversion and keeps the text before it.
    if (i >= format.size()) break;
    const char letter = format[i++];
    std::string sign, text;
    switch (letter) {
      case 'b':
      case 'B': text = Digits(value, 2, false); break;
      case 'c':
      case 'C':
        // A partial last byte is left out: 20 bits show bytes[1], then bytes[0].
        for (uint32_t k = bits / 8; k-- > 0 && text.size() < kMaxChars;) text.push_back(Shown(bytes[k]));
        break;
      case 'd':
      case 'D': {
        int64_t v = value;
        // Four bits holding 13 have their top bit set, so v becomes 13 - 16 = -3.
        if (bits > 0 && bits < 32 && (value >> (bits - 1)) & 1) v = int64_t(value) - (int64_t(1) << bits);
        if (bits >= 32) v = int32_t(value);
        if (v < 0)
          sign = "-";
        else if (plus)
          sign = "+";
        text = Digits(uint64_t(v < 0 ? -v : v), 10, false);
        break;
      }
      case 'e':
      case 'E': {
        if (!owner) break;
        FmtPacketArgs args;
        args.stream = stream;
        args.timeOffset = startOffset;
        args.duration = duration;
        if (bytes) args.data.assign(bytes, bytes + byteCount);
        args.bits = bits;
        // The precision carries the event number here: %.5e passes 5.
        args.eventId = hasPrecision ? precision : 0;
        int32_t claimed;
        {
          LockLetGo free(release);
          claimed = CurrentPacketEvents().FmtPacket(owner, args, text);
        }
        // out still holds whatever was appended before this conversion.
        if (claimed != 0) return false;
        // The handler's text is shown as it is, without leading zeros.
        precision = 0;
        break;
      }
      case 's':
      case 'S':
        for (uint32_t k = 0; k < byteCount && bytes[k] && text.size() < kMaxChars; ++k) text.push_back(char(bytes[k]));
        if (text.empty()) text = ".";
        break;
      case 'u':
      case 'U': text = Digits(value, 10, false); break;
      case 'x': text = Digits(value, 16, false); break;
      case 'X': text = Digits(value, 16, true); break;
      default: text.assign(1, letter); break;
    }
    // Precision counts the text without its sign: %+6.3d of 5 has 2 zeros, shown 4 and pad 2,
    // giving "  +005".
    const size_t zeros = precision > text.size() ? precision - text.size() : 0;
    const size_t shown = sign.size() + zeros + text.size();
    const size_t pad = width > shown ? width - shown : 0;
    if (left) {
      out += sign;
      out.append(zeros, '0');
      out += text;
      out.append(pad, fill);
    } else {
      out.append(pad, fill);
      out += sign;
      out.append(zeros, '0');
      out += text;
    }
  }
  return true;
}

}  // namespace bvscope
