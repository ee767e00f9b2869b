/*
 * Turns the text of an archive attribute into numbers, points, rectangles, bytes and images, and
 * formats doubles for writing. A conversion goes through Visit, which hands a generic lambda
 * either ASCII bytes or wide text, so one template serves both forms without widening. Number
 * readers try a cheap exact path first and fall back to a full parser. Binary conversions build on
 * one another: DecodeBytes fills a caller's block, ToBytes sizes and owns that block, and ToFile
 * and ToImage consume the result.
 */
#include "archive/archvalue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "archive/sixbit.h"
#include "archive/xmltree.h"
#include "base/text/convert.h"
#include "base/text/numbers.h"
#include "platform/sys/file.h"

namespace {

template <typename C>
bool IsBlank(C c) {
  return c == C(' ') || c == C('\t') || c == C('\n') || c == C('\r') || c == C('\v') || c == C('\f');
}

template <typename C>
uint32_t ToUnsignedBase(std::basic_string_view<C> t, int base) {
  return bvtext::ParseUnsignedC(t, base);
}

template <typename C>
int32_t ToSignedBase(std::basic_string_view<C> t, int base) {
  return bvtext::ParseSignedC(t, base);
}

// A decimal "[-]digits[.digits]" at the start of `t` whose digits make an
// integer of at most 2^53 and which has at most 22 digits after the point:
// such a number is the quotient of two doubles that hold their values
// exactly, so one division rounds it as the full conversion does. False
// for any other form (exponents, long mantissas, no digits), which the full
// conversion reads.
template <typename C>
bool ShortDecimal(std::basic_string_view<C> t, double& value) {
  // Indexed by the number of digits after the point. Powers of ten up to 1e22 are exact in a
  // double, which the single division relies on.
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const size_t n = t.size();
  size_t i = 0;
  const bool negative = n > 0 && t[0] == C('-');
  if (negative) ++i;
  uint64_t mantissa = 0;
  size_t digits = 0, fraction = 0;
  for (; i < n && t[i] >= C('0') && t[i] <= C('9'); ++i, ++digits) {
    // Nineteen digits, leading zeros included, stay below 10^19 and so fit in 64 bits; a twentieth
    // could overflow the mantissa.
    if (digits >= 19) return false;
    mantissa = mantissa * 10 + static_cast<uint64_t>(t[i] - C('0'));
  }
  if (i < n && t[i] == C('.')) {
    for (++i; i < n && t[i] >= C('0') && t[i] <= C('9'); ++i, ++digits, ++fraction) {
      if (digits >= 19) return false;
      mantissa = mantissa * 10 + static_cast<uint64_t>(t[i] - C('0'));
    }
  }
  if (digits == 0 || fraction >= std::size(kPowers) || mantissa > (uint64_t{1} << 53)) return false;
  // Without this test "1.5e3" would be accepted as 1.5.
  if (i < n && (t[i] == C('e') || t[i] == C('E'))) return false;
  // "-12.50" gives mantissa 1250 and fraction 2, so 1250 / 100 = 12.5, negated last. Negating the
  // double rather than the integer keeps the sign of "-0".
  const double magnitude = static_cast<double>(mantissa) / kPowers[fraction];
  value = negative ? -magnitude : magnitude;
  return true;
}

// Returns the text from start up to the next comma and moves start past that comma. After the last
// piece start equals the text's size, so further calls yield empty pieces instead of running off
// the end.
template <typename C>
std::basic_string_view<C> Piece(std::basic_string_view<C> t, size_t& start) {
  size_t comma = t.find(C(','), start);
  std::basic_string_view<C> piece = t.substr(start, comma == t.npos ? t.npos : comma - start);
  start = comma == t.npos ? t.size() : comma + 1;
  return piece;
}

template <typename C>
uint32_t ReadUnsigned(std::basic_string_view<C> t) {
  // Nine digits are at most 999999999, so the cast cannot overflow. The "0x" prefix counts only at
  // the very start: "0x1F" is 31, but a blank or sign before it selects decimal.
  if (const int64_t plain = PlainDigits(t); plain >= 0) return static_cast<uint32_t>(plain);
  if (t.size() >= 2 && t[0] == C('0') && t[1] == C('x')) return ToUnsignedBase(t.substr(2), 16);
  return ToUnsignedBase(t, 10);
}

template <typename C>
int32_t ReadInt(std::basic_string_view<C> t) {
  if (const int64_t plain = PlainDigits(t); plain >= 0) return static_cast<int32_t>(plain);
  if (t.size() >= 2 && t[0] == C('0') && t[1] == C('x')) return ToSignedBase(t.substr(2), 16);
  return ToSignedBase(t, 10);
}

// The leading number of ASCII text, 0 for none.
double LeadingDouble(const char* begin, const char* end) {
  // from_chars leaves its output untouched when it finds no number, so this initial 0 becomes the
  // result.
  double value = 0;
  std::from_chars(begin, end, value);
  return value;
}

double ReadDouble(std::string_view t) {
  size_t i = 0;
  while (i < t.size() && IsBlank(t[i])) ++i;
  // from_chars does not accept a leading plus sign, so it is skipped here.
  if (i < t.size() && t[i] == '+') ++i;
  if (double quick; ShortDecimal(t.substr(i), quick)) return quick;
  return LeadingDouble(t.data() + i, t.data() + t.size());
}

double ReadDouble(std::wstring_view t) {
  size_t i = 0;
  while (i < t.size() && IsBlank(t[i])) ++i;
  if (i < t.size() && t[i] == L'+') ++i;
  if (double quick; ShortDecimal(t.substr(i), quick)) return quick;
  // The number is ASCII: narrowed up to its first other character, which
  // ends it anyway. Numbers are short; a long one goes through a string.
  char buffer[64];
  std::string longer;
  char* narrow = buffer;
  const size_t n = t.size() - i;
  if (n > sizeof buffer) {
    longer.resize(n);
    narrow = longer.data();
  }
  size_t length = 0;
  // wchar_t is signed on some platforms, so the lower bound keeps negative units from passing as
  // ASCII; it also stops at a null character.
  while (length < n && t[i + length] > 0 && t[i + length] < 0x80) {
    narrow[length] = static_cast<char>(t[i + length]);
    ++length;
  }
  return LeadingDouble(narrow, narrow + length);
}

template <typename C>
BvPoint ReadPoint(std::basic_string_view<C> t) {
  size_t comma = t.find(C(','));
  // A lone number is the y value: "7" gives {0, 7}, while "3,4" gives {3, 4}.
  if (comma == t.npos) return BvPoint{0, ToSignedBase(t, 10)};
  return BvPoint{ToSignedBase(t.substr(0, comma), 10), ToSignedBase(t.substr(comma + 1), 10)};
}

template <typename C>
BvRect ReadRect(std::basic_string_view<C> t) {
  // Piece advances start, so the four reads must stay separate statements in this order.
  size_t start = 0;
  BvRect r;
  r.left = ToSignedBase(Piece(t, start), 10);
  r.top = ToSignedBase(Piece(t, start), 10);
  r.right = ToSignedBase(Piece(t, start), 10);
  r.bottom = ToSignedBase(t.substr(std::min(start, t.size())), 10);
  return r;
}

size_t Decode6BitOf(std::string_view t, uint8_t* out, size_t capacity) { return Decode6BitA(t, out, capacity); }
size_t Decode6BitOf(std::wstring_view t, uint8_t* out, size_t capacity) { return Decode6Bit(t, out, capacity); }

}  // namespace

CBvArchiveValue CBvArchiveValue::Referring(const XMLTokenAttr& attr) {
  // Made in place either way: a move would copy the text.
  if (!attr.ValueIsAscii()) return CBvArchiveValue(attr.Value(), true);
  return CBvArchiveValue(attr.ValueBytes());
}

std::wstring_view CBvArchiveValue::Text() const {
  // Widening maps one byte to one character, so differing sizes mean it has not been done yet. The
  // method is const but writes mutable members, so threads sharing a value must not make the first
  // call at the same time.
  if (m_ascii && m_text.size() != m_narrow.size()) {
    m_own.assign(m_narrow.begin(), m_narrow.end());
    m_text = m_own;
  }
  return m_text;
}

uint32_t CBvArchiveValue::ToUnsigned() const {
  return Visit([](auto t) { return ReadUnsigned(t); });
}

int32_t CBvArchiveValue::ToInt() const {
  return Visit([](auto t) { return ReadInt(t); });
}

double CBvArchiveValue::ToDouble() const {
  return Visit([](auto t) { return ReadDouble(t); });
}

BvPoint CBvArchiveValue::ToPoint() const {
  return Visit([](auto t) { return ReadPoint(t); });
}

BvSize CBvArchiveValue::ToSize() const {
  BvPoint p = ToPoint();
  return BvSize{p.x, p.y};
}

BvRect CBvArchiveValue::ToRect() const {
  return Visit([](auto t) { return ReadRect(t); });
}

std::string CBvArchiveValue::ToStringA() const {
  // ASCII is already valid UTF-8, so those bytes are copied unchanged.
  return m_ascii ? std::string(m_narrow) : Utf16ToUtf8(m_text);
}

size_t CBvArchiveValue::DecodeBytes(uint8_t* out, size_t capacity) const {
  return Visit([&](auto t) { return Decode6BitOf(t, out, capacity); });
}

BvByteBuffer CBvArchiveValue::ToBytes() const {
  const size_t size = m_ascii ? m_narrow.size() : m_text.size();
  // Six bits a character, rounded up to whole bytes: 10 characters are 60 bits, so 8 bytes.
  const size_t capacity = (size * 6 + 7) / 8;
  // malloc(0) may return null, which would look like a failed allocation, so at least one byte is
  // requested.
  auto* block = static_cast<uint8_t*>(std::malloc(capacity ? capacity : 1));
  if (!block) return BvByteBuffer();
  const size_t n = DecodeBytes(block, capacity);
  if (n == 0) {
    std::free(block);
    return BvByteBuffer();
  }
  // Decoded in place and trimmed to the bytes decoded, without a copy.
  if (n < capacity) {
    // A failed realloc leaves the old block valid, so it is kept at its larger size.
    if (void* trimmed = std::realloc(block, n)) block = static_cast<uint8_t*>(trimmed);
  }
  BvByteBuffer bytes;
  bytes.Adopt(block, n);
  return bytes;
}

void CBvArchiveValue::ToFile(CFile& file) const {
  BvByteBuffer bytes = ToBytes();
  if (bytes.Size()) file.Write(bytes.Data(), bytes.Size());
}

BvImageData CBvArchiveValue::ToImage() const {
  BvByteBuffer bytes = ToBytes();
  return DecodeImageValue(bytes.Data(), bytes.Size());
}

std::string FormatArchiveDouble(double value) {
  // The range test comes first because casting a double outside int32_t is undefined. NaN fails
  // the comparisons and takes the general path.
  if (value >= -2147483648.0 && value <= 2147483647.0 && std::trunc(value) == value) {
    return std::to_string(static_cast<int32_t>(value));  // "3" for 3.0, "0" for -0.0
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
  std::string text(buf, res.ptr);
  // Trailing zeros may go only after a decimal point and without an exponent: 99999.99 is rounded
  // to "100000", and "1.5e+10" would otherwise lose the last digit of its exponent.
  if (text.find('.') != std::string::npos && text.find_first_of("eE") == std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (text.empty() || text.back() == '.') text += '0';
  }
  return text;
}
