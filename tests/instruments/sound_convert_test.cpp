// The sixteen converters: each source format to 8-bit and 16-bit output at
// its edge values, and the resampling by linear interpolation.
#include "instruments/sound/convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace bvsnd;

// Source values encoded as the type's little-endian bytes.
std::vector<uint8_t> Encode(uint32_t type, const std::vector<double>& values) {
  std::vector<uint8_t> out(values.size() * SampleBytes(type));
  for (size_t i = 0; i < values.size(); ++i) {
    uint8_t* p = out.data() + i * SampleBytes(type);
    const double v = values[i];
    switch (type) {
      case Fmt_Signed8: { const int8_t x = int8_t(v); std::memcpy(p, &x, 1); break; }
      case Fmt_Unsigned8: { const uint8_t x = uint8_t(v); std::memcpy(p, &x, 1); break; }
      case Fmt_Signed16: { const int16_t x = int16_t(v); std::memcpy(p, &x, 2); break; }
      case Fmt_Unsigned16: { const uint16_t x = uint16_t(v); std::memcpy(p, &x, 2); break; }
      case Fmt_Signed32: { const int32_t x = int32_t(v); std::memcpy(p, &x, 4); break; }
      case Fmt_Unsigned32: { const uint32_t x = uint32_t(v); std::memcpy(p, &x, 4); break; }
      case Fmt_Float32: { const float x = float(v); std::memcpy(p, &x, 4); break; }
      case Fmt_Float64: std::memcpy(p, &v, 8); break;
    }
  }
  return out;
}

// Output samples read back as the signed values stored.
std::vector<int> ConvertValues(uint32_t type, int bits, const std::vector<double>& in, uint32_t outCount) {
  const std::vector<uint8_t> src = Encode(type, in);
  std::vector<uint8_t> dst(size_t(outCount) * (bits / 8) + 1, 0xEE);
  const SndConverter convert = bits == 16 ? SndConvert::To16(type) : SndConvert::To8(type);
  const bool floating = type == Fmt_Float32 || type == Fmt_Float64;
  convert(src.data(), uint32_t(in.size()), dst.data(), outCount, floating ? -0.5 : 0.0,
          floating ? (bits == 16 ? 65535.0 : 255.0) : 0.0);
  EXPECT_EQ(dst.back(), 0xEE) << "wrote past the destination";
  std::vector<int> out;
  for (uint32_t i = 0; i < outCount; ++i) {
    if (bits == 16)
      out.push_back(int16_t(uint16_t(dst[i * 2] | dst[i * 2 + 1] << 8)));
    else
      out.push_back(int8_t(dst[i]));
  }
  return out;
}

struct EdgeCase {
  const char* what;
  uint32_t type;
  int bits;
  std::vector<double> in;
  std::vector<int> out;  // as signed 8-bit or 16-bit values
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();

const EdgeCase kEdges[] = {
    {"signed 8 to 8", Fmt_Signed8, 8, {-128, -1, 0, 127}, {-128, -1, 0, 127}},
    {"signed 8 to 16", Fmt_Signed8, 16, {-128, -1, 0, 127}, {-32768, -256, 0, 32512}},
    // 0x81, 0x00, 0x01, 0x80
    {"unsigned 8 to 8", Fmt_Unsigned8, 8, {0, 127, 128, 255}, {-127, 0, 1, -128}},
    {"unsigned 8 to 16", Fmt_Unsigned8, 16, {0, 127, 128, 255}, {-32639, -127, 129, 32641}},
    {"signed 16 to 8", Fmt_Signed16, 8, {-32768, -1, 256, 32767}, {-128, -1, 1, 127}},
    {"signed 16 to 16", Fmt_Signed16, 16, {-32768, -1, 0, 32767}, {-32768, -1, 0, 32767}},
    {"unsigned 16 to 8", Fmt_Unsigned16, 8, {0, 32767, 33023, 65535}, {-128, 0, 1, -128}},
    // The largest unsigned value wraps to the most negative output.
    {"unsigned 16 to 16", Fmt_Unsigned16, 16, {0, 32767, 65535}, {-32767, 0, -32768}},
    // Bits 8 to 15 of the value.
    {"signed 32 to 8", Fmt_Signed32, 8, {double(0x12345678), -1, -2147483648.0, 2147483647}, {0x56, -1, 0, -1}},
    {"signed 32 to 16", Fmt_Signed32, 16, {double(0x12345678), -1, -2147483648.0, 2147483647},
     {0x1234, -1, -32768, 32767}},
    {"unsigned 32 to 8", Fmt_Unsigned32, 8, {0, 2147483647, double(0x12345678), 4294967295.0}, {0, 0, 0x56, 0}},
    {"unsigned 32 to 16", Fmt_Unsigned32, 16, {0, 2147483647, 3221225471.0, 4294967295.0}, {-32768, 0, 16384, -32768}},
    {"float 32 to 8", Fmt_Float32, 8, {0, 0.5, 1, 0.25}, {-127, 0, 127, -63}},
    {"float 32 to 16", Fmt_Float32, 16, {0, 0.5, 1, 0.75}, {-32767, 0, 32767, 16383}},
    {"float 64 to 8", Fmt_Float64, 8, {0, 0.5, 1, 0.25}, {-127, 0, 127, -63}},
    {"float 64 to 16", Fmt_Float64, 16, {0, 0.5, 1, 0.75}, {-32767, 0, 32767, 16383}},
    // Out of range or not a number: the most negative 32-bit integer, whose
    // low bits are 0.
    {"float 32 out of range", Fmt_Float32, 16, {1e20, -1e20, kNaN}, {0, 0, 0}},
    {"float 64 out of range", Fmt_Float64, 8, {1e20, -1e20, kNaN}, {0, 0, 0}},
    // Past 1 the low bits of the larger value are kept.
    {"float 64 above one", Fmt_Float64, 16, {100.0}, {32668}},
};

TEST(SndConvert, EqualCountsMapEachValue) {
  for (const EdgeCase& c : kEdges) {
    EXPECT_EQ(ConvertValues(c.type, c.bits, c.in, uint32_t(c.in.size())), c.out) << c.what;
  }
}

TEST(SndConvert, EveryTypeHasBothConvertersAndOnlyThose) {
  for (uint32_t type = 0; type < 256; ++type) {
    const bool known = SampleBytes(type) != 0;
    EXPECT_EQ(SndConvert::To8(type) != nullptr, known) << type;
    EXPECT_EQ(SndConvert::To16(type) != nullptr, known) << type;
  }
  EXPECT_EQ(SampleBytes(Fmt_Float64), 8u);
  EXPECT_EQ(SampleBytes(Fmt_Unsigned16), 2u);
}

struct ResampleCase {
  const char* what;
  uint32_t type;
  int bits;
  std::vector<double> in;
  uint32_t outCount;
  std::vector<int> out;
};

const ResampleCase kResamples[] = {
    // Step 0.5: every second output is the truncated midpoint; past the last
    // source value the source holds it.
    {"four to eight", Fmt_Signed16, 16, {0, 100, 200, 301}, 8, {0, 50, 100, 150, 200, 250, 301, 301}},
    {"truncated toward zero", Fmt_Signed16, 16, {-1, -2}, 4, {-1, -1, -2, -2}},
    // Step 2: f is 0, the values are taken exactly.
    {"eight to four", Fmt_Signed16, 16, {1, 2, 3, 4, 5, 6, 7, 8}, 4, {1, 3, 5, 7}},
    {"step 1.5", Fmt_Signed8, 16, {0, 10, 21}, 2, {0, 15 * 256}},
    {"unsigned 8 interpolated before mapping", Fmt_Unsigned8, 8, {127, 129}, 4, {0, 1, 2, 2}},
    {"unsigned 32 interpolated as unsigned", Fmt_Unsigned32, 8, {3000000000.0, 3000000512.0}, 4, {94, 95, 96, 96}},
    {"float 32", Fmt_Float32, 8, {0, 1}, 4, {-127, 0, 127, 127}},
    {"float 64", Fmt_Float64, 16, {0, 1}, 4, {-32767, 0, 32767, 32767}},
    {"no output", Fmt_Signed16, 16, {1, 2, 3}, 0, {}},
    {"no source gives silence", Fmt_Float32, 16, {}, 3, {0, 0, 0}},
};

TEST(SndConvert, ResamplesByLinearInterpolation) {
  for (const ResampleCase& c : kResamples) {
    EXPECT_EQ(ConvertValues(c.type, c.bits, c.in, c.outCount), c.out) << c.what;
  }
}

// From 2^22 values on, counts one apart take the copy path; the source ends
// at its last value and nothing past it is read.
TEST(SndConvert, CopyPathOfCountsOneApartStaysInTheSource) {
  const uint32_t n = 1u << 22;
  std::vector<double> in(n);
  for (uint32_t i = 0; i < n; ++i) in[i] = double(int(i % 60000) - 30000);
  const std::vector<int> longer = ConvertValues(Fmt_Signed16, 16, in, n + 1);
  ASSERT_EQ(longer.size(), size_t(n) + 1);
  EXPECT_EQ(longer[12345], int(in[12345]));
  EXPECT_EQ(longer[n - 1], int(in[n - 1]));
  EXPECT_EQ(longer[n], int(in[n - 1]));
  in.push_back(7);
  const std::vector<int> shorter = ConvertValues(Fmt_Signed16, 16, in, n);
  EXPECT_EQ(shorter[n - 1], int(in[n - 1]));
}

}  // namespace
