#include "archive/container.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "archive/checksum.h"
#include "archive/cipher.h"
#include "archive/wholeinflate.h"
#include "platform/sys/byteorder.h"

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

CBvArchiveZlib::CBvArchiveZlib() : out_buf_(static_cast<uint8_t*>(std::malloc(kBufferSize))) {
  if (!out_buf_) throw std::bad_alloc();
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
    deflateEnd(stream_);
    delete stream_;
  }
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
  if (!stream_) {
    stream_ = new z_stream{};
    if (deflateInit2(stream_, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      delete stream_;
      stream_ = nullptr;
      throw std::bad_alloc();
    }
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
//
// The data of every selected chunk are read whole, deciphered and inflated
// in one piece with libdeflate: into the output file's own memory when it
// offers some (CFile::WriteBuffer), else into a buffer of the reader's that
// is then written to the file. A stream that needs more room than the first
// try gives it is inflated again with zlib in steps, in the same two ways.
// Both ways run the same inflaters on the same bytes, so they give the same
// answer for every input.

namespace {

// Inflated bytes per stored byte that the first output room allows for:
// more than most data compress by, and little enough that the memory of a
// usual chunk comes and goes the way the allocator recycles. A stream that
// needs more is inflated in steps straight into the output (no chunk is
// inflated more than twice), so that memory is only touched for bytes the
// output keeps, and one that passes the output limit or the watch's bound
// is refused as soon as its output reaches it.
constexpr uint64_t kFirstRatio = 32;
constexpr uint64_t kMinRoom = 64 * 1024;

}  // namespace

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
  // anything is allocated for it.
  const uint64_t at = input->GetPosition(), end = input->GetLength();
  if (at > end || uint64_t(length) + kChunkTrailerSize > end - at) return kBadChunk;

  if ((id & mask) == value) {
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[length ? length : 1]);
    if (!data) return kTooLarge;
    if (ReadFull(input, data.get(), length) < length) return kBadChunk;
    more_input_ = input->GetPosition() + kChunkTrailerSize < end;
    if (int r = InflateChunk(data.get(), length, pad, Ciphered() && ciphered, stored_crc); r != kOk) return r;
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

int CBvArchiveZlib::InflateChunk(uint8_t* data, uint32_t length, uint32_t pad, bool decipher,
                                 uint32_t stored_crc) {
  // Deciphered and trimmed as the format reads in pieces of kBufferSize: a
  // piece whose length is not a whole number of blocks stays as it is, and
  // the pad is dropped from the last piece.
  XteaKey cipher;
  if (decipher)
    cipher.Init(std::string_view(reinterpret_cast<const char*>(key_), sizeof key_), CipherRounds());
  size_t used = length;
  for (size_t at = 0; at < length; at += kBufferSize) {
    const size_t piece = std::min<size_t>(kBufferSize, length - at);
    if (decipher && piece % 8 == 0) cipher.DecipherBuffer(data + at, data + at, piece);
    if (at + piece == length) used = length - std::min<size_t>(pad, piece);
  }
  if (used == 0) return kBadChunk;

  // No raw deflate stream inflates to more than kMaxInflateRatio times its
  // size, and the output limit and the watch bound the rest: the room never
  // grows beyond what all allow, so an overrun shows as a stream that needs
  // more room.
  bool by_watch = false;
  const uint64_t allowed = std::min(uint64_t(length) * kMaxInflateRatio, Allowed(&by_watch));
  const uint64_t room = std::min(std::max(uint64_t(used) * kFirstRatio, kMinRoom), allowed);
  int r = InflateWhole(data, used, room, stored_crc);
  if (r != kNoRoom) return r;
  if (room >= allowed) return by_watch ? Overrun() : kTooLarge;

  // The stream inflates to more than most data do. A watch that has yet
  // to see the output's head sees it first, inflated in small steps, so
  // that it refuses a stream it cannot take before the rest is inflated.
  uint64_t head = 0;
  if (watch_ && !watch_->Settled()) {
    r = InflateHead(data, used, stored_crc, &head);
    if (r != kNoRoom) return r;
    // The watch has what it needs: the head is inflated again with the
    // rest (the watch sees only the rest).
    produced_ -= head;
    file_->Seek(-static_cast<int64_t>(head), CFile::current);
  }
  // All the room it may need at once (room that is not written costs
  // address space only).
  r = InflateWhole(data, used, std::min(uint64_t(length) * kMaxInflateRatio, Allowed(&by_watch)), stored_crc,
                   head);
  if (r != kNoRoom) return r;
  return by_watch ? Overrun() : kTooLarge;
}

int CBvArchiveZlib::InflateWhole(const uint8_t* data, size_t used, uint64_t room, uint32_t stored_crc,
                                 uint64_t seen) {
  uint8_t* out;
  std::unique_ptr<uint8_t[]> own;
  if (in_place_) {
    out = file_->WriteBuffer(static_cast<size_t>(room));
  } else {
    own.reset(new (std::nothrow) uint8_t[room ? room : 1]);
    out = own.get();
  }
  if (!out) return kTooLarge;
  size_t produced = 0;
  const BvInflateStatus status = BvInflateWhole(data, used, out, static_cast<size_t>(room), &produced);
  if (status != BvInflateStatus::kDone) {
    if (in_place_) file_->CommitWrite(0);
    return status == BvInflateStatus::kBad ? kBadChunk : kNoRoom;
  }
  const uint32_t crc = caller_checks_ ? stored_crc : Crc(0, out, produced);
  if (in_place_)
    file_->CommitWrite(produced);
  else
    file_->Write(out, produced);
  produced_ += produced;
  if (crc != stored_crc) return kBadChecksum;
  file_crc_ = static_cast<uint32_t>(crc32_combine(file_crc_, crc, static_cast<z_off_t>(produced)));
  if (produced <= seen) return kOk;
  return Watch(out + seen, static_cast<size_t>(produced - seen), more_input_) ? kOk : kRefused;
}

uint64_t CBvArchiveZlib::Allowed(bool* by_watch) const {
  const uint64_t limit = output_limit_ - std::min(output_limit_, produced_);
  *by_watch = false;
  if (!watch_) return limit;
  // One byte past the watch's bound, for the watch to see the output pass it.
  const uint64_t bound = watch_->Bound();
  const uint64_t watched = bound == UINT64_MAX ? UINT64_MAX : bound + 1 - std::min(bound + 1, produced_);
  if (watched > limit) return limit;
  *by_watch = true;
  return watched;
}

namespace {

// Output of the head of a stream inflated for the watch, per step.
constexpr uint64_t kHeadStep = 64 * 1024;

struct ZInflate {
  z_stream z{};
  bool live = false;
  ZInflate() { live = inflateInit2(&z, -15) == Z_OK; }
  ~ZInflate() {
    if (live) inflateEnd(&z);
  }
};

}  // namespace

int CBvArchiveZlib::InflateHead(const uint8_t* data, size_t used, uint32_t stored_crc, uint64_t* total) {
  ZInflate inflater;
  if (!inflater.live) return kTooLarge;
  z_stream& z = inflater.z;
  z.next_in = const_cast<Bytef*>(data);
  // zlib counts its input in 32-bit words; chunks are far smaller.
  z.avail_in = static_cast<uInt>(std::min<size_t>(used, UINT32_MAX));
  uint32_t crc = 0;
  std::unique_ptr<uint8_t[]> own;  // the room when the output offers no memory
  *total = 0;
  while (!watch_->Settled()) {
    bool by_watch = false;
    const uint64_t allowed = Allowed(&by_watch);
    if (allowed == 0) return by_watch ? Overrun() : kTooLarge;
    const size_t room = static_cast<size_t>(std::min(kHeadStep, allowed));
    uint8_t* out;
    if (in_place_) {
      out = file_->WriteBuffer(room);
    } else {
      if (!own) own.reset(new (std::nothrow) uint8_t[kHeadStep]);
      out = own.get();
    }
    if (!out) return kTooLarge;
    z.next_out = out;
    z.avail_out = static_cast<uInt>(room);
    const int ret = inflate(&z, Z_NO_FLUSH);
    const size_t got = room - z.avail_out;
    if (!caller_checks_) crc = Crc(crc, out, got);
    if (in_place_)
      file_->CommitWrite(got);
    else
      file_->Write(out, got);
    produced_ += got;
    *total += got;
    if (!Watch(out, got, ret != Z_STREAM_END || more_input_)) return kRefused;
    if (ret == Z_STREAM_END) {
      if (caller_checks_) crc = stored_crc;
      if (crc != stored_crc) return kBadChecksum;
      file_crc_ = static_cast<uint32_t>(crc32_combine(file_crc_, crc, static_cast<z_off_t>(*total)));
      return kOk;
    }
    if (ret != Z_OK && !(ret == Z_BUF_ERROR && z.avail_out == 0)) return kBadChunk;
    if (got == 0) return kBadChunk;  // no progress: cut short
  }
  return kNoRoom;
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
