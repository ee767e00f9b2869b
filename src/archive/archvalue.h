// Values of archive attributes: the text forms of numbers, points, sizes,
// rectangles and binary data (six-bit text). The byte buffer, images and
// identifier texts have headers of their own, included here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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

// The text of an attribute as read from an archive, with its conversions.
class CBvArchiveValue {
 public:
  CBvArchiveValue() = default;
  explicit CBvArchiveValue(std::wstring text) : m_text(std::move(text)) {}

  const std::wstring& Text() const { return m_text; }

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
  std::wstring ToString() const { return m_text; }
  std::string ToStringA() const;
  BvByteBuffer ToBytes() const;
  void ToFile(CFile& file) const;
  BvImageData ToImage() const;

 private:
  std::wstring m_text;
};

// Text forms written by the typed attribute writers.
std::string FormatArchiveDouble(double value);
