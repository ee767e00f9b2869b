#include "archive/container.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "archive/checksum.h"
#include "archive/cipher.h"
#include "archive/wholeinflate.h"
#include "platform/sys/byteorder.h"
#include "tasks/taskman.h"

namespace {

constexpr uint8_t kChunkMagic[4] = {'<', 'P', 'K', ':'};
constexpr uint8_t kPlaceholderMagic[4] = {'<', 'P', 'k', '>'};
constexpr uint8_t kTrailerMagic[4] = {'p', 'k', '/', '>'};
constexpr uint32_t kLengthMask = 0xFFFFFF;
constexpr uint32_t kCipheredBit = 0x1000000;
// Raw deflate produces at most 1032 bytes for every byte of input.
constexpr uint64_t kMaxInflateRatio = 1032;

using bvsys::LoadLE32;
using bvsys::StoreLE32;

inline uint32_t Crc(uint32_t crc, const uint8_t* p, size_t n) { return BvCrc32(crc, p, n); }

// Reads exactly `count` bytes unless the file ends first; returns the bytes read.
size_t ReadFull(CFile* f, void* buffer, size_t count) {
  size_t done = 0;
  auto* p = static_cast<uint8_t*>(buffer);
  while (done < count) {
    size_t n = f->Read(p + done, count - done);
    if (n == 0) break;
    done += n;
  }
  return done;
}

void WriteHeader(CFile* f, const uint8_t magic[4], uint32_t word, uint32_t id, uint32_t crc) {
  uint8_t h[16];
  std::memcpy(h, magic, 4);
  StoreLE32(h + 4, word);
  StoreLE32(h + 8, id);
  StoreLE32(h + 12, crc);
  f->Write(h, sizeof h);
}

}  // namespace

CBvArchiveZlib::CBvArchiveZlib()
    : in_buf_(static_cast<uint8_t*>(std::malloc(kBufferSize))),
      out_buf_(static_cast<uint8_t*>(std::malloc(kBufferSize))) {
  if (!in_buf_ || !out_buf_) {
    std::free(in_buf_);
    std::free(out_buf_);
    throw std::bad_alloc();
  }
}

CBvArchiveZlib::~CBvArchiveZlib() {
  if (writing_) {
    try {
      Finish();
    } catch (...) {
      // A file error while finishing: the container stays unfinished and
      // readers reject it.
    }
  }
  if (stream_) {
    if (deflating_)
      deflateEnd(stream_);
    else
      inflateEnd(stream_);
    delete stream_;
  }
  std::free(in_buf_);
  std::free(out_buf_);
}

void CBvArchiveZlib::SetKey(const uint8_t* key, int strength) {
  if (key && strength != 0) {
    std::memcpy(key_, key, sizeof key_);
    strength_ = strength;
  } else {
    std::memset(key_, 0, sizeof key_);
    strength_ = 0;
  }
}

bool CBvArchiveZlib::IsContainer(const void* bytes, size_t length) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  return length >= kFileHeaderSize && p[0] == 'B' && p[1] == 'V' && (p[4] == 0xFC || p[4] == 0xFD);
}

// ---- writing ----

void CBvArchiveZlib::Begin(CFile* file) {
  if (writing_) Finish();
  file_ = file;
  writing_ = true;
  container_start_ = file_->GetPosition();
  const uint8_t header[kFileHeaderSize] = {'B',  'V',  0xF1, 0x1E, 0xFD, 0x05,
                                           0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
  file_->Write(header, sizeof header);
  file_crc_ = 0;
  StartChunk(0);
}

void CBvArchiveZlib::StartChunk(uint32_t id) {
  if (stream_ && !deflating_) {
    inflateEnd(stream_);
    delete stream_;
    stream_ = nullptr;
  }
  if (!stream_) {
    stream_ = new z_stream{};
    if (deflateInit2(stream_, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      delete stream_;
      stream_ = nullptr;
      throw std::bad_alloc();
    }
    deflating_ = true;
  } else {
    deflateReset(stream_);
  }
  stream_->next_out = out_buf_;
  stream_->avail_out = kBufferSize;
  chunk_start_ = file_->GetPosition();
  compressed_ = 0;
  uncompressed_ = 0;
  chunk_crc_ = 0;
  chunk_id_ = id;
  WriteHeader(file_, kPlaceholderMagic, 0, id, 0);
}

void CBvArchiveZlib::WriteOut(size_t count) {
  if (count == 0) return;
  if (Ciphered()) {
    XteaKey k;
    k.Init(std::string_view(reinterpret_cast<const char*>(key_), sizeof key_), CipherRounds());
    k.EncipherBuffer(out_buf_, out_buf_, count);
  }
  file_->Write(out_buf_, count);
}

int CBvArchiveZlib::Write(const void* bytes, size_t length) {
  if (!writing_) return 0;
  const auto* p = static_cast<const uint8_t*>(bytes);
  while (length > 0) {
    // A chunk's deflate stream must fit the 24-bit length field: payloads
    // beyond kMaxChunkPayload go on in a new chunk with the same id.
    if (uncompressed_ >= kMaxChunkPayload) {
      if (int r = FinishChunk(); r != 0) return r;
      StartChunk(chunk_id_);
    }
    size_t slice = length;
    if (slice > kMaxChunkPayload - uncompressed_)
      slice = static_cast<size_t>(kMaxChunkPayload - uncompressed_);
    chunk_crc_ = Crc(chunk_crc_, p, slice);
    stream_->next_in = const_cast<Bytef*>(p);
    stream_->avail_in = static_cast<uInt>(slice);
    for (;;) {
      int ret = deflate(stream_, Z_NO_FLUSH);
      size_t n = kBufferSize - stream_->avail_out;
      size_t r = n % 8;
      if (n - r > 0) {
        WriteOut(n - r);
        compressed_ += n - r;
        std::memmove(out_buf_, out_buf_ + (n - r), r);
        stream_->next_out = out_buf_ + r;
        stream_->avail_out = static_cast<uInt>(kBufferSize - r);
      }
      if (ret != Z_OK || (stream_->avail_in == 0 && stream_->avail_out != 0)) break;
    }
    uncompressed_ += slice;
    p += slice;
    length -= slice;
  }
  if (chunk_limit_ != 0 && uncompressed_ > chunk_limit_) {
    if (int r = FinishChunk(); r != 0) return r;
    StartChunk(chunk_id_);
  }
  return 0;
}

void CBvArchiveZlib::FlushOut(bool final, bool cipher) {
  size_t n = kBufferSize - stream_->avail_out;
  size_t r = final ? 0 : n % 8;
  size_t w = n - r;
  if (w == 0) return;
  size_t pad = 0;
  if (final && w % 8 != 0) {
    pad = 8 - w % 8;
    std::memset(out_buf_ + w, 0, pad);  // w < kBufferSize here, and kBufferSize is a multiple of 8
  }
  if (cipher)
    WriteOut(w + pad);
  else
    file_->Write(out_buf_, w + pad);
  compressed_ += w;
  std::memmove(out_buf_, out_buf_ + w, r);
  stream_->next_out = out_buf_ + r;
  stream_->avail_out = static_cast<uInt>(kBufferSize - r);
}

int CBvArchiveZlib::FinishChunk() {
  stream_->next_in = nullptr;
  stream_->avail_in = 0;
  for (;;) {
    int ret = deflate(stream_, Z_FINISH);
    FlushOut(ret != Z_OK, true);
    if (ret != Z_OK) break;
  }
  file_crc_ =
      static_cast<uint32_t>(crc32_combine(file_crc_, chunk_crc_, static_cast<z_off_t>(uncompressed_)));
  if (chunk_start_ < container_start_ + kFileHeaderSize) return kBadChunk;
  const uint64_t end = file_->GetPosition();
  const uint64_t padded = (compressed_ + 7) & ~uint64_t(7);
  if (padded > (kLengthMask & ~7u)) return kBadChunk;  // cannot happen below kMaxChunkPayload
  const uint32_t pad = static_cast<uint32_t>(padded - compressed_);
  const uint32_t word = static_cast<uint32_t>(padded) | (Ciphered() ? kCipheredBit : 0) | (pad << 28);
  file_->Seek(static_cast<int64_t>(chunk_start_), CFile::begin);
  WriteHeader(file_, kChunkMagic, word, chunk_id_, chunk_crc_);
  file_->Seek(static_cast<int64_t>(end), CFile::begin);
  uint8_t trailer[8];
  std::memcpy(trailer, kTrailerMagic, 4);
  StoreLE32(trailer + 4, chunk_crc_);
  file_->Write(trailer, sizeof trailer);
  compressed_ = padded;
  return 0;
}

int CBvArchiveZlib::NewChunk(uint32_t id) {
  if (!writing_) return 0;
  if (uncompressed_ == 0) {
    chunk_id_ = id;
    return 0;
  }
  if (int r = FinishChunk(); r != 0) return r;
  StartChunk(id);
  return 0;
}

int CBvArchiveZlib::Finish() {
  if (!writing_) return 0;
  writing_ = false;
  int r = FinishChunk();
  const uint64_t end = file_->GetPosition();
  uint8_t crc[4];
  StoreLE32(crc, file_crc_);
  file_->Seek(static_cast<int64_t>(container_start_ + 8), CFile::begin);
  file_->Write(crc, sizeof crc);
  file_->Seek(static_cast<int64_t>(end), CFile::begin);
  return r;
}

// ---- reading ----

int CBvArchiveZlib::Read(CFile* input, CFile* output, uint32_t value, uint32_t mask) {
  if (!input || !output) return kNoFile;
  if (writing_) Finish();
  file_ = output;
  try {
    return ReadAll(input, value, mask);
  } catch (const std::bad_alloc&) {
    return kTooLarge;  // no memory for the output
  } catch (const CFileException& e) {
    return e.Error() == ENOMEM || e.Error() == EFBIG ? kTooLarge : kBadChunk;  // the files failed
  }
}

int CBvArchiveZlib::ReadAll(CFile* input, uint32_t value, uint32_t mask) {
  uint8_t header[kFileHeaderSize];
  if (ReadFull(input, header, 5) != 5 || header[0] != 'B' || header[1] != 'V' ||
      (header[4] != 0xFC && header[4] != 0xFD) || ReadFull(input, header + 5, 7) != 7)
    return kBadHeader;
  compressed_ = 0;
  chunk_id_ = 0;
  file_crc_ = 0;
  produced_ = 0;
  // Memory files take the inflated bytes in place, without a copy.
  in_place_ = file_->WriteBuffer(1) != nullptr;
  if (in_place_) file_->CommitWrite(0);
  int r;
  while ((r = ReadChunk(input, value, mask)) == kOk) {
  }
  if (r != kEnd) return r;
  if (value != 0 || mask != 0) return kOk;
  return file_crc_ == LoadLE32(header + 8) ? kOk : kBadChecksum;
}

// The CRC-32 of runs of inflated bytes, computed on a helper task while the
// reader inflates the next bytes. Each run is checksummed on its own and the
// results are joined in order with crc32_combine, so when the helper falls
// behind (or is not scheduled at all) the reader checksums the runs that
// nobody has started yet itself instead of waiting. A run's memory must stay
// untouched until Settle or Take has returned.
//
// One helper task serves the whole program; one reader at a time uses it
// (Acquire), others checksum inline.
class BvCrcPipe : public BvTask {
 public:
  // The shared pipe, or null when another reader holds it or the task could
  // not be started.
  static BvCrcPipe* Acquire() {
    static BvCrcPipe* shared = [] {
      auto* pipe = new BvCrcPipe;  // lives as long as the program
      if (!pipe->Start("crc")) return static_cast<BvCrcPipe*>(nullptr);
      pipe->Resume();
      return pipe;
    }();
    if (!shared || !shared->user_.try_lock()) return nullptr;
    return shared;
  }

  // Settles and lets the next reader have the pipe.
  void Release() {
    Settle();
    crc_ = 0;
    user_.unlock();
  }

  void Add(const uint8_t* at, size_t count) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      runs_.push_back({at, count, 0, false});
    }
    work_.notify_one();
  }

  // Every run added so far is checksummed and folded into the running CRC.
  void Settle() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (next_ < runs_.size()) ChecksumNext(lock);
    done_.wait(lock, [this] {
      for (const Span& r : runs_)
        if (!r.done) return false;
      return true;
    });
    for (const Span& r : runs_)
      crc_ = static_cast<uint32_t>(crc32_combine(crc_, r.crc, static_cast<z_off_t>(r.count)));
    runs_.clear();
    next_ = 0;
  }

  // Settles and returns the CRC of all runs since the last Take.
  uint32_t Take() {
    Settle();
    uint32_t crc = crc_;
    crc_ = 0;
    return crc;
  }

  uint32_t Run() override {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return next_ < runs_.size(); });
      ChecksumNext(lock);
      done_.notify_all();
    }
  }

 private:
  BvCrcPipe() { stop_on_destroy = false; }

  // Checksums the next run that nobody has taken, without the lock held.
  void ChecksumNext(std::unique_lock<std::mutex>& lock) {
    const size_t i = next_++;
    const Span run = runs_[i];
    lock.unlock();
    const uint32_t crc = Crc(0, run.at, run.count);
    lock.lock();
    runs_[i].crc = crc;
    runs_[i].done = true;
  }

  struct Span {
    const uint8_t* at;
    size_t count;
    uint32_t crc;
    bool done;
  };

  std::mutex user_;  // held by the reader that uses the pipe
  std::mutex mutex_;
  std::condition_variable work_, done_;
  std::vector<Span> runs_;
  size_t next_ = 0;   // first run that nobody has started
  uint32_t crc_ = 0;  // the reader's running CRC (only the holder touches it)
};

namespace {

// Inflate output per call when writing in place: small enough to be
// checksummed while still in the cache.
constexpr size_t kSegment = 256 * 1024;
// Room asked of the output file at a time, at most.
constexpr size_t kMaxRoom = 64u << 20;
// Chunks with at least this much stored data are checksummed on the helper thread.
constexpr uint32_t kPipeThreshold = 64 * 1024;

}  // namespace

namespace {
std::atomic<bool> g_checksum_task{true};
}  // namespace

void CBvArchiveZlib::SetChecksumTask(bool on) { g_checksum_task = on; }

uint8_t* CBvArchiveZlib::OutputSpace(size_t& space, uint64_t chunk_limit) {
  if (!in_place_) {
    space = kBufferSize;
    return out_buf_;
  }
  if (room_used_ == room_size_) {
    // The room is full: keep it and ask for more. Asking may move the
    // file's memory, so the checksum thread must be done with it first.
    file_->CommitWrite(room_used_);
    room_ = nullptr;
    room_size_ = room_used_ = 0;
    if (pipe_on_) crc_pipe_->Settle();
    // Never more than one byte beyond what the limits allow, so that an
    // overrun shows without allocating for it.
    uint64_t allowed = std::min(chunk_limit - std::min(chunk_limit, chunk_produced_),
                                output_limit_ - std::min(output_limit_, produced_)) +
                       1;
    // The first room guesses a generous compression ratio; later rooms
    // double what the chunk has produced.
    const uint64_t first = std::clamp<uint64_t>(chunk_limit / kMaxInflateRatio * 16, 64 * 1024, kMaxRoom);
    uint64_t want = std::max<uint64_t>(chunk_produced_, first);
    want = std::min<uint64_t>({want, kMaxRoom, allowed});
    room_ = file_->WriteBuffer(static_cast<size_t>(want));
    if (!room_) return nullptr;
    room_size_ = static_cast<size_t>(want);
  }
  space = std::min(kSegment, room_size_ - room_used_);
  return room_ + room_used_;
}

int CBvArchiveZlib::TakeOutput(const uint8_t* at, size_t count, uint64_t chunk_limit) {
  if (count == 0) return kOk;
  chunk_produced_ += count;
  produced_ += count;
  if (in_place_) room_used_ += count;
  if (chunk_produced_ > chunk_limit || produced_ > output_limit_) return kTooLarge;
  if (pipe_on_)
    crc_pipe_->Add(at, count);
  else
    chunk_crc_ = Crc(chunk_crc_, at, count);
  if (!in_place_) file_->Write(at, count);
  return kOk;
}

void CBvArchiveZlib::EndOutput() {
  if (pipe_on_) {
    chunk_crc_ = crc_pipe_->Take();
    crc_pipe_->Release();
    crc_pipe_ = nullptr;
    pipe_on_ = false;
  }
  if (in_place_ && room_) file_->CommitWrite(room_used_);
  room_ = nullptr;
  room_size_ = room_used_ = 0;
}

int CBvArchiveZlib::InflateChunk(CFile* input, uint32_t length, uint32_t pad, bool decipher) {
  XteaKey cipher;
  if (decipher)
    cipher.Init(std::string_view(reinterpret_cast<const char*>(key_), sizeof key_), CipherRounds());

  // No raw deflate stream inflates to more than kMaxInflateRatio times its size.
  const uint64_t chunk_limit = uint64_t(length) * kMaxInflateRatio;
  chunk_crc_ = 0;
  chunk_produced_ = 0;
  if (in_place_) return InflateWholeChunk(input, length, pad, decipher ? &cipher : nullptr, chunk_limit);
  if (in_place_ && length >= kPipeThreshold && g_checksum_task) {
    crc_pipe_ = BvCrcPipe::Acquire();  // null: checksum inline
    pipe_on_ = crc_pipe_ != nullptr;
  }
  bool ended = false;
  uint32_t read = 0;
  while (read < length) {
    size_t want = length - read;
    if (want > kBufferSize) want = kBufferSize;
    size_t slice = ReadFull(input, in_buf_, want);
    if (slice < want) return kBadChunk;  // data cut short
    read += static_cast<uint32_t>(slice);
    if (decipher && slice % 8 == 0) cipher.DecipherBuffer(in_buf_, in_buf_, slice);
    int flush = Z_NO_FLUSH;
    if (read == length) {
      flush = Z_FINISH;
      slice = slice > pad ? slice - pad : 0;
    }
    if (slice == 0) break;
    if (ended) continue;  // bytes after the end of the stream are ignored
    stream_->next_in = in_buf_;
    stream_->avail_in = static_cast<uInt>(slice);
    for (;;) {
      size_t space = 0;
      uint8_t* out = OutputSpace(space, chunk_limit);
      if (!out) return kTooLarge;
      stream_->next_out = out;
      stream_->avail_out = static_cast<uInt>(space);
      const uInt in_before = stream_->avail_in;
      int ret = inflate(stream_, flush);
      if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR) return kBadChunk;
      const size_t produced = space - stream_->avail_out;
      if (ret == Z_BUF_ERROR && stream_->avail_in == in_before && produced == 0 && in_before != 0)
        return kBadChunk;  // no progress possible
      if (int e = TakeOutput(out, produced, chunk_limit); e != kOk) return e;
      if (ret == Z_STREAM_END) {
        ended = true;
        break;
      }
      // Input used up and all output taken: the next slice follows.
      if (stream_->avail_in == 0 && stream_->avail_out != 0) break;
      if (ret == Z_BUF_ERROR && stream_->avail_in == 0) break;
    }
  }
  return ended ? kOk : kBadChunk;  // a stream cut short is refused
}

// A chunk whose output stays in memory is read, deciphered and inflated
// whole; the output room starts at a guess and doubles while the stream
// needs more, up to what the limits allow.
int CBvArchiveZlib::InflateWholeChunk(CFile* input, uint32_t length, uint32_t pad, const XteaKey* cipher,
                                      uint64_t chunk_limit) {
  std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[length ? length : 1]);
  if (!data) return kTooLarge;
  if (ReadFull(input, data.get(), length) < length) return kBadChunk;  // data cut short
  // Deciphered and trimmed piece by piece as the streaming reader does.
  size_t used = length;
  for (size_t at = 0; at < length; at += kBufferSize) {
    const size_t piece = std::min<size_t>(kBufferSize, length - at);
    if (cipher && piece % 8 == 0) cipher->DecipherBuffer(data.get() + at, data.get() + at, piece);
    if (at + piece == length) used = length - std::min<size_t>(pad, piece);
  }
  if (used == 0) return kBadChunk;
  const uint64_t allowed = std::min(chunk_limit, output_limit_ - std::min(output_limit_, produced_));
  uint64_t room = std::clamp<uint64_t>(uint64_t(used) * 8, 64 * 1024, allowed + 1);
  for (;;) {
    uint8_t* out = file_->WriteBuffer(static_cast<size_t>(room));
    if (!out) return kTooLarge;
    size_t produced = 0;
    const BvInflateStatus status =
        BvInflateWhole(data.get(), used, out, static_cast<size_t>(room), &produced);
    if (status == BvInflateStatus::kDone && produced <= allowed) {
      chunk_crc_ = Crc(0, out, produced);
      chunk_produced_ = produced;
      produced_ += produced;
      file_->CommitWrite(produced);
      return kOk;
    }
    file_->CommitWrite(0);
    if (status == BvInflateStatus::kBad) return kBadChunk;
    if (room > allowed) return kTooLarge;
    room = std::min(room * 2, allowed + 1);
  }
}

int CBvArchiveZlib::ReadChunk(CFile* input, uint32_t value, uint32_t mask) {
  uint8_t h[kChunkHeaderSize];
  size_t got = ReadFull(input, h, sizeof h);
  if (got == 0) return kEnd;
  if (got < sizeof h || std::memcmp(h, kChunkMagic, 4) != 0) return kBadChunk;
  const uint32_t word = LoadLE32(h + 4);
  const uint32_t length = word & kLengthMask;
  const uint32_t pad = word >> 28;
  const bool ciphered = (word & kCipheredBit) != 0;
  const uint32_t id = LoadLE32(h + 8);
  const uint32_t stored_crc = LoadLE32(h + 12);
  // A chunk that claims more data than the input holds is refused before
  // anything is inflated from it.
  const uint64_t at = input->GetPosition(), end = input->GetLength();
  if (at > end || uint64_t(length) + kChunkTrailerSize > end - at) return kBadChunk;

  if ((id & mask) == value) {
    if (stream_ && deflating_) {
      deflateEnd(stream_);
      delete stream_;
      stream_ = nullptr;
    }
    if (!stream_) {
      stream_ = new z_stream{};
      if (inflateInit2(stream_, -15) != Z_OK) {
        delete stream_;
        stream_ = nullptr;
        return kBadChunk;
      }
      deflating_ = false;
    } else if (inflateReset(stream_) != Z_OK) {
      return kBadChunk;
    }
    int r = kOk;
    try {
      r = InflateChunk(input, length, pad, Ciphered() && ciphered);
    } catch (...) {
      EndOutput();  // the checksum thread lets go of the output before it is touched again
      throw;
    }
    EndOutput();
    if (r != kOk) return r;
    if (chunk_crc_ != stored_crc) return kBadChecksum;
    file_crc_ =
        static_cast<uint32_t>(crc32_combine(file_crc_, chunk_crc_, static_cast<z_off_t>(chunk_produced_)));
  } else {
    // Not selected: skip the data; it adds nothing to the output or the file CRC.
    input->Seek(static_cast<int64_t>(length), CFile::current);
  }

  uint8_t t[kChunkTrailerSize];
  if (ReadFull(input, t, sizeof t) != sizeof t || std::memcmp(t, kTrailerMagic, 4) != 0 ||
      LoadLE32(t + 4) != stored_crc)
    return kBadChunk;
  return kOk;
}

// ---- byte-level helpers ----

std::string WriteBvContainer(std::string_view payload, const uint8_t* key) {
  CMemFile file;
  {
    CBvArchiveZlib writer;
    writer.SetKey(key, key ? 32 : 0);
    writer.SetChunkLimit(0);
    writer.Begin(&file);
    writer.Write(payload.data(), payload.size());
    writer.Finish();
  }
  return file.Detach();
}

int ReadBvContainer(std::string_view bytes, std::string& payload, const uint8_t* key, uint32_t value,
                    uint32_t mask, uint64_t output_limit) {
  CMemFile input{std::string(bytes)};
  CMemFile output;
  CBvArchiveZlib reader;
  reader.SetKey(key, key ? 32 : 0);
  reader.SetOutputLimit(output_limit);
  int r = reader.Read(&input, &output, value, mask);
  payload = output.Detach();
  return r;
}
