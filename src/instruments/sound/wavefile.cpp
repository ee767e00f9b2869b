/*
 * Checks and reads the fixed start of a PCM wave file from a byte source, strictly forwards. Small
 * helpers read a tag or a little-endian number in full or fail, and the header reader chains them
 * so that the first failure stops the reading. Nothing is put back, so a refused file leaves its
 * source somewhere inside the header.
 */
#include "instruments/sound/wavefile.h"

#include <algorithm>
#include <cstring>

#include "platform/sys/byteorder.h"

namespace bvsnd {

uint32_t MemoryWaveSource::Read(void* destination, uint32_t count) {
  // The position never passes the size, so the subtraction cannot wrap; at the end n is 0.
  const size_t n = std::min<size_t>(count, bytes_.size() - position_);
  if (n) std::memcpy(destination, bytes_.data() + position_, n);
  position_ += n;
  return uint32_t(n);
}

namespace {

bool ReadExact(WaveSource& file, void* out, uint32_t n) { return file.Read(out, n) == n; }

bool ReadTag(WaveSource& file, const char* tag) {
  char got[4];
  return ReadExact(file, got, 4) && std::memcmp(got, tag, 4) == 0;
}

bool ReadU16(WaveSource& file, uint32_t& v) {
  uint8_t b[2];
  if (!ReadExact(file, b, 2)) return false;
  v = uint32_t(b[0]) | uint32_t(b[1]) << 8;
  return true;
}

bool ReadU32(WaveSource& file, uint32_t& v) {
  uint8_t b[4];
  if (!ReadExact(file, b, 4)) return false;
  v = bvsys::LoadLE32(b);
  return true;
}

}  // namespace

bool ReadWaveHeader(WaveSource& file, uint32_t& rate, uint32_t& format, uint32_t& bits, uint32_t& dataBytes) {
  rate = format = bits = dataBytes = 0;
  uint32_t riffSize = 0, fmtSize = 0, tag = 0, channels = 0, samplesPerSec = 0, bitsPerSample = 0, size = 0;
  uint8_t skipped[6];
  if (!ReadTag(file, "RIFF") || !ReadU32(file, riffSize) || !ReadTag(file, "WAVE")) return false;
  if (!ReadTag(file, "fmt ") || !ReadU32(file, fmtSize) || fmtSize != 16) return false;
  if (!ReadU16(file, tag) || tag != 1) return false;
  // The 6 skipped bytes hold the byte rate and the block alignment, which are not compared with
  // the other fields.
  if (!ReadU16(file, channels) || !ReadU32(file, samplesPerSec) || !ReadExact(file, skipped, 6) ||
      !ReadU16(file, bitsPerSample))
    return false;
  if (!ReadTag(file, "data") || !ReadU32(file, size)) return false;
  // Four times the bytes per sample: the sample type of the format code.
  const uint32_t type = (bitsPerSample / 2) & ~3u;
  if (channels == 0 || channels > 15) return false;
  // 16 bits give type 8; 512 would give 256, which runs into the channel bits.
  if (type > 0xFF) return false;
  if (size > file.Remaining()) return false;
  rate = samplesPerSec;
  bits = bitsPerSample;
  dataBytes = size;
  format = type | (channels * 256);
  return true;
}

}  // namespace bvsnd
