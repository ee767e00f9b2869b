// The compressed archive container: a 12-byte file header ("BV", version
// bytes, CRC-32 of the whole payload) followed by chunks. Each chunk is a
// 16-byte header ("<PK:", length word, chunk id, CRC-32), one raw deflate
// stream padded with zero bytes to whole 8-byte blocks (optionally
// enciphered block by block with XTEA) and an 8-byte trailer ("pk/>", the
// same CRC-32). All numbers are little-endian.
//
// The container is written to and read from any CFile, starting at the
// file's current position. A reader inflates each chunk whole, in place in
// the output file's memory when the file offers some and through a buffer
// of its own when not; both give the same result for every input. A caller
// that knows what the output must look like watches it as it comes
// (BvOutputWatch) and stops a read that cannot be what it expects before
// the rest is inflated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <zlib.h>

#include "platform/sys/file.h"

// Sees the output of a container's Read as it is produced, piece by piece
// in order, so that a caller who knows what the output must look like
// refuses bad input before the rest of it is inflated. Bound() is the most
// output the watch accepts so far (it may lower it as it learns more); the
// reader never produces more than one byte past it before it stops with
// CBvArchiveZlib::kRefused.
class BvOutputWatch {
 public:
  virtual ~BvOutputWatch() = default;
  // Takes the next `size` output bytes; false refuses the input. `more`
  // tells whether output may follow them (the input goes on), that is
  // whether refusing them now spares inflating more.
  virtual bool Take(const uint8_t* bytes, size_t size, bool more) = 0;
  virtual uint64_t Bound() const = 0;
  // Told when the output needs more than Bound(), before the reader stops.
  virtual void Overrun() {}
  // False while the watch has yet to see the output's head to fix its
  // bound: the reader then inflates a large stream's head in small steps
  // first.
  virtual bool Settled() const { return true; }
  // Why the input was refused.
  virtual std::string Why() const = 0;
};

class CBvArchiveZlib {
 public:
  // Result codes of reading.
  enum Result : int {
    kOk = 0,
    kNoFile = 1,       // no input or no output file
    kBadHeader = 2,    // fewer than 12 bytes, wrong magic or format byte
    kBadChunk = 4,     // bad chunk header, data, inflate failure or trailer
    kEnd = 5,          // end of input at a chunk boundary
    kBadChecksum = 6,  // a chunk's CRC or the file CRC does not match
    kTooLarge = 7,     // the inflated data exceed what the chunk or the output limit allows
    kRefused = 8,      // the output watch refused what it saw (its Why() says why)
    kNoRoom = 9,       // (inside the reader) a stream needs more room than it was given
  };

  using OutputWatch = BvOutputWatch;


  static constexpr size_t kBufferSize = 16384;
  static constexpr size_t kFileHeaderSize = 12;
  static constexpr size_t kChunkHeaderSize = 16;
  static constexpr size_t kChunkTrailerSize = 8;
  // The largest payload one chunk takes: its raw deflate stream stays below
  // what the 24-bit length field holds even for data that do not compress.
  static constexpr uint32_t kMaxChunkPayload = 15u << 20;
  // Default bound of the bytes one Read may produce.
  static constexpr uint64_t kDefaultOutputLimit = 256ull << 20;

  CBvArchiveZlib();
  CBvArchiveZlib(const CBvArchiveZlib&) = delete;
  CBvArchiveZlib& operator=(const CBvArchiveZlib&) = delete;
  // Finishes an unfinished container.
  virtual ~CBvArchiveZlib();

  // With a 16-byte key and a non-zero strength, chunk data are enciphered
  // with 1 << (strength & 31) cycles; otherwise the cipher is off.
  void SetKey(const uint8_t* key, int strength);
  // Uncompressed bytes after which the writer starts a new chunk; 0 = never
  // (payloads larger than kMaxChunkPayload are still split).
  void SetChunkLimit(uint32_t bytes) { chunk_limit_ = bytes; }
  // Bound of the bytes one Read may write to its output.
  void SetOutputLimit(uint64_t bytes) { output_limit_ = bytes; }
  // The watch of the next Reads (not owned; null for none).
  void SetOutputWatch(OutputWatch* watch) { watch_ = watch; }

  // Writing.
  void Begin(CFile* file);
  int Write(const void* bytes, size_t length);
  int NewChunk(uint32_t id);
  int Finish();

  // Reading: the chunks whose (id AND mask) equals value are inflated into
  // `output`; (0, 0) selects every chunk and checks the file CRC. Never
  // throws: failures of the files or of memory are result codes too.
  int Read(CFile* input, CFile* output, uint32_t value, uint32_t mask);
  int Read(CFile* input, CFile* output) { return Read(input, output, 0, 0); }
  // The CRC-32 of what the last successful Read wrote to its output.
  uint32_t OutputCrc() const { return file_crc_; }
  // Leaves the output's checksum to a caller who reads all of it anyway:
  // Read then checks the chunks' stored CRCs against the file's but not the
  // output against them, and OutputCrc() is the CRC-32 the output should
  // have, which the caller compares.
  void SetChecksumByCaller(bool on) { caller_checks_ = on; }

  // True when `bytes` begin like a container (12 bytes, "BV", format byte
  // 0xFC or 0xFD).
  static bool IsContainer(const void* bytes, size_t length);

 private:
  bool Ciphered() const { return strength_ != 0; }
  uint32_t CipherRounds() const { return 1u << (static_cast<uint32_t>(strength_) & 31); }

  void StartChunk(uint32_t id);
  int FinishChunk();
  void FlushOut(bool final, bool cipher);
  void WriteOut(size_t count);  // writes `count` buffered bytes, enciphered when on
  int ReadAll(CFile* input, uint32_t value, uint32_t mask);
  int ReadChunk(CFile* input, uint32_t value, uint32_t mask);
  // Inflates the chunk's stored data into the output and checks them
  // against the chunk's CRC.
  int InflateChunk(uint8_t* data, uint32_t length, uint32_t pad, bool decipher, uint32_t stored_crc);
  // Inflates a stream in one piece into `room` bytes; kNoRoom when it needs
  // more. The watch has seen its first `seen` bytes already.
  int InflateWhole(const uint8_t* data, size_t used, uint64_t room, uint32_t stored_crc, uint64_t seen = 0);
  // Inflates the head of a stream in small steps, straight into the output,
  // until the watch is settled; kNoRoom then, with `*total` bytes written.
  int InflateHead(const uint8_t* data, size_t used, uint32_t stored_crc, uint64_t* total);
  // The most output this Read may still produce, and whether the watch (not
  // the output limit) sets it.
  uint64_t Allowed(bool* by_watch) const;
  // Passes newly produced output to the watch.
  bool Watch(const uint8_t* bytes, size_t size, bool more) { return !watch_ || watch_->Take(bytes, size, more); }
  // The output needs more than the watch's bound.
  int Overrun() {
    watch_->Overrun();
    return kRefused;
  }

  uint8_t* out_buf_;
  z_stream* stream_ = nullptr;  // the deflate state while writing
  CFile* file_ = nullptr;
  uint32_t file_crc_ = 0;
  uint32_t chunk_limit_ = 1024;
  int strength_ = 0;
  uint8_t key_[16] = {};
  uint64_t container_start_ = 0;
  uint64_t chunk_start_ = 0;
  uint64_t compressed_ = 0;
  uint64_t uncompressed_ = 0;
  uint32_t chunk_id_ = 0;
  uint32_t chunk_crc_ = 0;
  bool writing_ = false;
  // Reading only.
  uint64_t output_limit_ = kDefaultOutputLimit;
  uint64_t produced_ = 0;  // bytes written to the output by this Read
  bool in_place_ = false;  // the output takes inflated bytes in place
  OutputWatch* watch_ = nullptr;
  bool more_input_ = false;
  bool caller_checks_ = false;  // the input goes on after the chunk being inflated
};

// Byte-level helpers over memory.
// Writes `payload` as a container (one chunk unless it exceeds
// kMaxChunkPayload); enciphered when `key` (16 bytes) is given.
std::string WriteBvContainer(std::string_view payload, const uint8_t* key = nullptr);
// Reads a container from `bytes` into `payload`; returns a Result code. On
// failure `payload` holds what was inflated before the failure.
int ReadBvContainer(std::string_view bytes, std::string& payload, const uint8_t* key = nullptr,
                    uint32_t value = 0, uint32_t mask = 0,
                    uint64_t output_limit = CBvArchiveZlib::kDefaultOutputLimit);

// A file that passes everything to another one but offers no memory to write
// in place, so that readers write through their own buffers (tests and
// fuzzing compare both ways).
class CStreamOnlyFile : public CFile {
 public:
  explicit CStreamOnlyFile(CFile& inner) : inner_(inner) {}
  size_t Read(void* buffer, size_t count) override { return inner_.Read(buffer, count); }
  void Write(const void* buffer, size_t count) override { inner_.Write(buffer, count); }
  uint64_t Seek(int64_t offset, unsigned from) override { return inner_.Seek(offset, from); }
  uint64_t GetPosition() const override { return inner_.GetPosition(); }
  uint64_t GetLength() const override { return inner_.GetLength(); }
  void SetLength(uint64_t length) override { inner_.SetLength(length); }

 private:
  CFile& inner_;
};
