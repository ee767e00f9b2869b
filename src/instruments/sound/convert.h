// Sample conversion and resampling for the sound output: each of the eight
// source formats of a queued array to the device's 8-bit or 16-bit
// samples, stretched or shrunk to the output count by linear
// interpolation. Pure functions: no lock, no state.
#pragma once

#include <cstdint>

namespace bvsnd {

// Source sample types: four times the bytes per sample, plus 1 for
// unsigned, plus 2 for floating point (the low byte of a format code).
enum SampleFormat : uint32_t {
  Fmt_Signed8 = 4,
  Fmt_Unsigned8 = 5,
  Fmt_Signed16 = 8,
  Fmt_Unsigned16 = 9,
  Fmt_Signed32 = 16,
  Fmt_Unsigned32 = 17,
  Fmt_Float32 = 18,
  Fmt_Float64 = 34,
};
// Bits 8 to 11: the source's channel count (0: as many as the output).
inline constexpr uint32_t Fmt_Mono = 256;
inline constexpr uint32_t Fmt_Stereo = 512;
inline constexpr uint32_t kFmtChannelMask = 0xF00;
inline constexpr uint32_t kFmtTypeMask = 0xFF;

// Bytes of one source value of a sample type; 0 for a code that names none.
uint32_t SampleBytes(uint32_t type);

// One converter: `srcCount` source values at `src` (little-endian) to
// `dstCount` output samples at `dst`, each the low 8 or 16 bits of a
// two's-complement value centred on 0 (16-bit ones little-endian). Offset
// and scale apply to floating-point sources only (in single precision for
// single-precision sources): trunc((v + offset) * scale). A source count
// of 0 gives silent samples.
using SndConverter = void (*)(const void* src, uint32_t srcCount, void* dst, uint32_t dstCount, double offset,
                              double scale);

struct SndConvert {
  // The converter of a sample type (the low byte of a format code) to
  // 8-bit or 16-bit output; null for a type that names none.
  static SndConverter To8(uint32_t type);
  static SndConverter To16(uint32_t type);
};

}  // namespace bvsnd
