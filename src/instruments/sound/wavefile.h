// The header of a wave file, read before its samples are queued.
#pragma once

#include <cstdint>
#include <string_view>

namespace bvsnd {

// A file read from its current position onwards.
class WaveSource {
 public:
  virtual ~WaveSource() = default;
  // The bytes read; fewer at the end.
  virtual uint32_t Read(void* destination, uint32_t count) = 0;
  // The bytes left after the current position.
  virtual uint64_t Remaining() const = 0;
};

// Bytes in memory.
class MemoryWaveSource final : public WaveSource {
 public:
  explicit MemoryWaveSource(std::string_view bytes) : bytes_(bytes) {}
  uint32_t Read(void* destination, uint32_t count) override;
  uint64_t Remaining() const override { return bytes_.size() - position_; }
  uint64_t Position() const { return position_; }

 private:
  std::string_view bytes_;
  size_t position_ = 0;
};

// Reads a 44-byte PCM wave header exactly: "RIFF", a size, "WAVE", a
// 16-byte "fmt " chunk with tag 1, then at once the "data" chunk. Every
// output is 0 first. On success the rate, the bits per sample, the data
// size and the format code (4 times the bytes per sample, the channel count
// in bits 8 to 11) are set and the source stands at the first data byte.
// False at the first short read or mismatch, for a channel count of 0 or
// above 15 or a sample size above 511 bits (the format code has no room for
// them) and for a data size larger
// than what follows the header: a file that claims more samples than it
// holds is refused.
bool ReadWaveHeader(WaveSource& file, uint32_t& rate, uint32_t& format, uint32_t& bits, uint32_t& dataBytes);

}  // namespace bvsnd
