// Values of archive attributes: the text forms of numbers, points, sizes,
// rectangles and binary data (six-bit text). The byte buffer, images and
// identifier texts have headers of their own, included here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/bytebuffer.h"
#include "archive/guid.h"
#include "archive/imagevalue.h"

class CFile;

struct BvPoint {
  int x = 0, y = 0;
  bool operator==(const BvPoint&) const = default;
};
struct BvSize {
  int cx = 0, cy = 0;
  bool operator==(const BvSize&) const = default;
};
struct BvRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const BvRect&) const = default;
};

class XMLTokenAttr;

// The text of an attribute as read from an archive, with its conversions.
// The value CBvArchive::ReadAttribute hands out refers to the attribute's
// text in the archive's tree (so that reading a number copies nothing): it is
// read at once, before the archive goes on to another element. An ASCII
// value is read from the tree's bytes as they are, without being widened.
// Copying or moving a value, and every other value, holds its own text.
class CBvArchiveValue {
 public:
  CBvArchiveValue() = default;
  explicit CBvArchiveValue(std::wstring text) : m_own(std::move(text)), m_text(m_own) {}
  // Refers to `text`, which must outlive the value.
  static CBvArchiveValue Referring(std::wstring_view text) { return CBvArchiveValue(text, true); }
  // Refers to the value of `attr`, which must outlive the value and stay
  // unchanged meanwhile.
  static CBvArchiveValue Referring(const XMLTokenAttr& attr);
  CBvArchiveValue(const CBvArchiveValue& other) : m_own(other.Wide()), m_text(m_own) {}
  CBvArchiveValue(CBvArchiveValue&& other)
      : m_own(other.m_refers || other.m_ascii ? other.Wide() : std::move(other.m_own)), m_text(m_own) {
    other.Reset();
  }
  CBvArchiveValue& operator=(const CBvArchiveValue& other) {
    if (this != &other) {
      m_own = other.Wide();
      m_text = m_own;
      m_refers = false;
      m_ascii = false;
    }
    return *this;
  }
  CBvArchiveValue& operator=(CBvArchiveValue&& other) {
    if (this != &other) {
      if (other.m_refers || other.m_ascii)
        m_own = other.Wide();
      else
        m_own = std::move(other.m_own);
      m_text = m_own;
      m_refers = false;
      m_ascii = false;
      other.Reset();
    }
    return *this;
  }

  // The text as wide characters (an ASCII value referred to is widened on
  // the first call).
  std::wstring_view Text() const;
  // The number of characters of the text.
  size_t TextLength() const { return m_ascii ? m_narrow.size() : m_text.size(); }

  // "0x" (lower-case x) selects hexadecimal, else decimal; leading blanks
  // and a sign are accepted, reading stops at the first other character;
  // out-of-range values saturate.
  uint32_t ToUnsigned() const;
  int32_t ToInt() const;
  bool ToBool() const { return ToUnsigned() != 0; }
  double ToDouble() const;
  BvPoint ToPoint() const;
  BvSize ToSize() const;
  BvRect ToRect() const;
  std::wstring ToString() const { return Wide(); }
  // Sets `out` to the text as wide characters, in its own room when it
  // fits (no copy in between).
  void AssignTo(std::wstring& out) const {
    if (m_ascii) {
      // Widened in place: assigning the range would make a string of it
      // first.
      out.resize(m_narrow.size());
      std::copy(m_narrow.begin(), m_narrow.end(), out.begin());
    } else {
      out.assign(m_text);
    }
  }
  std::string ToStringA() const;
  BvByteBuffer ToBytes() const;
  // Decodes the six-bit text into at most `capacity` bytes at `out`;
  // returns the number of bytes decoded.
  size_t DecodeBytes(uint8_t* out, size_t capacity) const;
  void ToFile(CFile& file) const;
  BvImageData ToImage() const;

 private:
  CBvArchiveValue(std::wstring_view text, bool refers) : m_text(text), m_refers(refers) {}
  explicit CBvArchiveValue(std::string_view ascii) : m_narrow(ascii), m_ascii(true) {}
  void Reset() {
    m_own.clear();
    m_text = m_own;
    m_narrow = {};
    m_refers = false;
    m_ascii = false;
  }
  // A copy of the text as wide characters.
  std::wstring Wide() const {
    return m_ascii ? std::wstring(m_narrow.begin(), m_narrow.end()) : std::wstring(m_text);
  }
  // Calls `read` with the text in the form held: ASCII bytes or wide text.
  template <typename Read>
  auto Visit(Read read) const {
    return m_ascii ? read(m_narrow) : read(m_text);
  }

  // Wide text: own, another's (m_refers), or, for an ASCII value referred
  // to, made from it when first asked for.
  mutable std::wstring m_own;
  mutable std::wstring_view m_text;
  std::string_view m_narrow;  // the ASCII value referred to (m_ascii)
  bool m_refers = false;      // m_text is another's text, not m_own
  bool m_ascii = false;       // the text is m_narrow
};

// A run of 1 to 9 decimal digits and nothing else (the common form of an
// archive's numbers, which every reading of a value takes as that number and
// a double holds exactly): its value, or -1 for any other text.
template <typename C>
int64_t PlainDigits(std::basic_string_view<C> t) {
  const size_t n = t.size();
  if (n == 0 || n > 9) return -1;
  int64_t value = 0;
  for (const C c : t) {
    if (c < C('0') || c > C('9')) return -1;
    value = value * 10 + (c - C('0'));
  }
  return value;
}

// Text forms written by the typed attribute writers.
std::string FormatArchiveDouble(double value);
