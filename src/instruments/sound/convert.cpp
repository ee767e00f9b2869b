#include "instruments/sound/convert.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace bvsnd {

namespace {

constexpr double kNearOne = 1.0 / (1 << 22);  // 2^-22

// trunc toward zero to a signed 32-bit integer; a value outside the range
// (or not a number) gives the most negative one, as the processor's own
// conversion does, and never undefined behaviour.
template <class F>
int32_t TruncToInt32(F v) {
  if (!(v > F(-2147483649.0) && v < F(2147483648.0))) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

// What each source type reads and how a value is interpolated.
template <class T>
T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
struct Source {
  using Value = int32_t;
  static Value Read(const uint8_t* base, uint32_t i) { return Value(Load<T>(base + size_t(i) * sizeof(T))); }
  static Value Lerp(Value a, Value b, double f) { return TruncToInt32(double(b) * f + (1.0 - f) * double(a)); }
};
template <>
struct Source<uint32_t> {
  using Value = uint32_t;
  static Value Read(const uint8_t* base, uint32_t i) { return Load<uint32_t>(base + size_t(i) * 4); }
  static Value Lerp(Value a, Value b, double f) { return Value(double(b) * f + (1.0 - f) * double(a)); }
};
template <>
struct Source<float> {
  using Value = float;
  static Value Read(const uint8_t* base, uint32_t i) { return Load<float>(base + size_t(i) * 4); }
  static Value Lerp(Value a, Value b, double f) { return float(double(b) * f + (1.0 - f) * double(a)); }
};
template <>
struct Source<double> {
  using Value = double;
  static Value Read(const uint8_t* base, uint32_t i) { return Load<double>(base + size_t(i) * 8); }
  static Value Lerp(Value a, Value b, double f) { return double(b) * f + (1.0 - f) * double(a); }
};

// The mapping of a (possibly interpolated) source value to the output's
// integer; the low 8 or 16 bits are stored.
struct Maps {
  float offsetF, scaleF;
  double offsetD, scaleD;
};

template <class T, int Bits>
int32_t Map(typename Source<T>::Value v, const Maps& m);

template <> int32_t Map<int8_t, 8>(int32_t v, const Maps&) { return v; }
template <> int32_t Map<int8_t, 16>(int32_t v, const Maps&) { return v * 256; }
template <> int32_t Map<uint8_t, 8>(int32_t v, const Maps&) { return v - 127; }
template <> int32_t Map<uint8_t, 16>(int32_t v, const Maps&) { return v * 256 - 32639; }
template <> int32_t Map<int16_t, 8>(int32_t v, const Maps&) { return v >> 8; }
template <> int32_t Map<int16_t, 16>(int32_t v, const Maps&) { return v; }
template <> int32_t Map<uint16_t, 8>(int32_t v, const Maps&) { return (v - 32767) >> 8; }
template <> int32_t Map<uint16_t, 16>(int32_t v, const Maps&) { return v - 32767; }
// Bits 8 to 15 of the value for 8-bit output; its high half for 16-bit.
template <> int32_t Map<int32_t, 8>(int32_t v, const Maps&) { return v >> 8; }
template <> int32_t Map<int32_t, 16>(int32_t v, const Maps&) { return v >> 16; }
template <> int32_t Map<uint32_t, 8>(uint32_t v, const Maps&) { return int32_t((v - 2147483647u) >> 8); }
template <> int32_t Map<uint32_t, 16>(uint32_t v, const Maps&) { return int32_t((v - 2147483647u) >> 16); }
template <> int32_t Map<float, 8>(float v, const Maps& m) { return TruncToInt32((v + m.offsetF) * m.scaleF); }
template <> int32_t Map<float, 16>(float v, const Maps& m) { return TruncToInt32((v + m.offsetF) * m.scaleF); }
template <> int32_t Map<double, 8>(double v, const Maps& m) { return TruncToInt32((v + m.offsetD) * m.scaleD); }
template <> int32_t Map<double, 16>(double v, const Maps& m) { return TruncToInt32((v + m.offsetD) * m.scaleD); }

template <int Bits>
inline void Store(uint8_t* dst, uint32_t i, int32_t v) {
  if constexpr (Bits == 8) {
    dst[i] = uint8_t(v);
  } else {
    dst[size_t(i) * 2] = uint8_t(v);
    dst[size_t(i) * 2 + 1] = uint8_t(v >> 8);
  }
}

template <class T, int Bits>
void Convert(const void* srcV, uint32_t srcCount, void* dstV, uint32_t dstCount, double offset, double scale) {
  using S = Source<T>;
  const auto* src = static_cast<const uint8_t*>(srcV);
  auto* dst = static_cast<uint8_t*>(dstV);
  const Maps m{float(offset), float(scale), offset, scale};
  if (dstCount == 0) return;
  if (srcCount == 0) {
    std::memset(dst, 0, size_t(dstCount) * (Bits / 8));
    return;
  }
  const uint32_t last = srcCount - 1;
  const double step = double(srcCount) / double(dstCount);
  if (step >= 1.0 - kNearOne && step <= 1.0 + kNearOne) {
    // The counts match (or, from 2^22 on, differ by one: the source then
    // ends at its last value).
    const uint32_t direct = dstCount < srcCount ? dstCount : srcCount;
    for (uint32_t i = 0; i < direct; ++i) Store<Bits>(dst, i, Map<T, Bits>(S::Read(src, i), m));
    for (uint32_t i = direct; i < dstCount; ++i) Store<Bits>(dst, i, Map<T, Bits>(S::Read(src, last), m));
    return;
  }
  for (uint32_t i = 0; i < dstCount; ++i) {
    // The position is computed from i each time, so no error builds up.
    const double pos = double(i) * step;
    uint32_t k = uint32_t(pos);
    if (k > last) k = last;
    const double f = pos - double(k);
    typename S::Value v = S::Read(src, k);
    if (f > kNearOne) {
      // Past the last source value the source holds that value.
      const typename S::Value next = k < last ? S::Read(src, k + 1) : v;
      v = S::Lerp(v, next, f);
    }
    Store<Bits>(dst, i, Map<T, Bits>(v, m));
  }
}

template <int Bits>
SndConverter Pick(uint32_t type) {
  switch (type) {
    case Fmt_Signed8: return &Convert<int8_t, Bits>;
    case Fmt_Unsigned8: return &Convert<uint8_t, Bits>;
    case Fmt_Signed16: return &Convert<int16_t, Bits>;
    case Fmt_Unsigned16: return &Convert<uint16_t, Bits>;
    case Fmt_Signed32: return &Convert<int32_t, Bits>;
    case Fmt_Unsigned32: return &Convert<uint32_t, Bits>;
    case Fmt_Float32: return &Convert<float, Bits>;
    case Fmt_Float64: return &Convert<double, Bits>;
    default: return nullptr;
  }
}

}  // namespace

uint32_t SampleBytes(uint32_t type) {
  switch (type) {
    case Fmt_Signed8:
    case Fmt_Unsigned8: return 1;
    case Fmt_Signed16:
    case Fmt_Unsigned16: return 2;
    case Fmt_Signed32:
    case Fmt_Unsigned32:
    case Fmt_Float32: return 4;
    case Fmt_Float64: return 8;
    default: return 0;
  }
}

SndConverter SndConvert::To8(uint32_t type) { return Pick<8>(type); }
SndConverter SndConvert::To16(uint32_t type) { return Pick<16>(type); }

}  // namespace bvsnd
