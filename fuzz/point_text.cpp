// Fuzz target: the text forms of the points, read from packages and macros.
// Every text gives a point without NaN components; that point written out and
// read again gives a point that writes the same text and lies within the six
// written digits of the first.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text/convert.h"
#include "graphics/geometry/point.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::array<double, 2> Components(const CPoint2D& p) { return {p.x, p.y}; }
std::array<double, 3> Components(const CPoint3D& p) { return {p.x, p.y, p.z}; }
std::array<double, 4> Components(const CPoint4D& p) { return {p.x, p.y, p.z, p.w}; }

// Within the rounding of six significant digits (and of the smallest
// subnormal steps).
bool SameToSixDigits(double a, double b) {
  if (std::isinf(a) || std::isinf(b)) return a == b;
  return std::fabs(a - b) <= 1e-5 * std::fabs(a) + 1e-322;
}

template <class P>
void RoundTrip(std::wstring_view text) {
  P p;
  p.Parse(text);
  for (double v : Components(p)) Check(!std::isnan(v));
  const std::wstring written = p.Format();
  P q;
  q.Parse(written);
  Check(q.Format() == written);
  const auto a = Components(p), b = Components(q);
  for (size_t i = 0; i < a.size(); ++i) Check(SameToSixDigits(a[i], b[i]));
}

void All(std::wstring_view text) {
  RoundTrip<CPoint2D>(text);
  RoundTrip<CPoint3D>(text);
  RoundTrip<CPoint4D>(text);
}

}  // namespace

#ifndef BELVOR_FUZZ_ENTRY
#define BELVOR_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int BELVOR_FUZZ_ENTRY(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  All(Utf8ToUtf16(bytes));
  // Each byte as a character of its own: embedded NULs and every code below
  // 256 reach the reader unchanged.
  std::wstring wide(size, L'\0');
  for (size_t i = 0; i < size; ++i) wide[i] = static_cast<wchar_t>(data[i]);
  All(wide);
  return 0;
}
