#include "archive/container.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "archive/cipher.h"

namespace {

constexpr uint8_t kChunkMagic[4] = {'<', 'P', 'K', ':'};
constexpr uint8_t kPlaceholderMagic[4] = {'<', 'P', 'k', '>'};
constexpr uint8_t kTrailerMagic[4] = {'p', 'k', '/', '>'};
constexpr uint32_t kLengthMask = 0xFFFFFF;
constexpr uint32_t kCipheredBit = 0x1000000;
// Raw deflate produces at most 1032 bytes for every byte of input.
constexpr uint64_t kMaxInflateRatio = 1032;

inline uint32_t Load32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void Store32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

inline uint32_t Crc(uint32_t crc, const uint8_t* p, size_t n) {
  while (n > 0) {
    uInt piece = n > 0x40000000u ? 0x40000000u : static_cast<uInt>(n);
    crc = static_cast<uint32_t>(crc32(crc, p, piece));
    p += piece;
    n -= piece;
  }
  return crc;
}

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
  Store32(h + 4, word);
  Store32(h + 8, id);
  Store32(h + 12, crc);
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
    if (deflating_) deflateEnd(stream_);
    else inflateEnd(stream_);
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
  const uint8_t header[kFileHeaderSize] = {'B', 'V', 0xF1, 0x1E, 0xFD, 0x05, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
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
    size_t piece = length;
    if (piece > kMaxChunkPayload - uncompressed_) piece = static_cast<size_t>(kMaxChunkPayload - uncompressed_);
    chunk_crc_ = Crc(chunk_crc_, p, piece);
    stream_->next_in = const_cast<Bytef*>(p);
    stream_->avail_in = static_cast<uInt>(piece);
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
    uncompressed_ += piece;
    p += piece;
    length -= piece;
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
  if (cipher) WriteOut(w + pad);
  else file_->Write(out_buf_, w + pad);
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
  file_crc_ = static_cast<uint32_t>(crc32_combine(file_crc_, chunk_crc_, static_cast<z_off_t>(uncompressed_)));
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
  Store32(trailer + 4, chunk_crc_);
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
  Store32(crc, file_crc_);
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
  uint8_t header[kFileHeaderSize];
  if (ReadFull(input, header, 5) != 5 || header[0] != 'B' || header[1] != 'V' ||
      (header[4] != 0xFC && header[4] != 0xFD) || ReadFull(input, header + 5, 7) != 7)
    return kBadHeader;
  compressed_ = 0;
  chunk_id_ = 0;
  file_crc_ = 0;
  produced_ = 0;
  int r;
  while ((r = ReadChunk(input, value, mask)) == kOk) {
  }
  if (r != kEnd) return r;
  if (value != 0 || mask != 0) return kOk;
  return file_crc_ == Load32(header + 8) ? kOk : kBadChecksum;
}

int CBvArchiveZlib::EmitInflated(size_t count, uint64_t chunk_limit) {
  if (count == 0) return kOk;
  chunk_produced_ += count;
  produced_ += count;
  if (chunk_produced_ > chunk_limit || produced_ > output_limit_) return kTooLarge;
  chunk_crc_ = Crc(chunk_crc_, out_buf_, count);
  file_->Write(out_buf_, count);
  return kOk;
}

int CBvArchiveZlib::ReadChunk(CFile* input, uint32_t value, uint32_t mask) {
  uint8_t h[kChunkHeaderSize];
  size_t got = ReadFull(input, h, sizeof h);
  if (got == 0) return kEnd;
  if (got < sizeof h || std::memcmp(h, kChunkMagic, 4) != 0) return kBadChunk;
  const uint32_t word = Load32(h + 4);
  const uint32_t length = word & kLengthMask;
  const uint32_t pad = word >> 28;
  const bool ciphered = (word & kCipheredBit) != 0;
  const uint32_t id = Load32(h + 8);
  const uint32_t stored_crc = Load32(h + 12);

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
    XteaKey cipher;
    const bool decipher = Ciphered() && ciphered;
    if (decipher) cipher.Init(std::string_view(reinterpret_cast<const char*>(key_), sizeof key_), CipherRounds());

    // No raw deflate stream inflates to more than kMaxInflateRatio times its size.
    const uint64_t chunk_limit = uint64_t(length) * kMaxInflateRatio;
    chunk_crc_ = 0;
    chunk_produced_ = 0;
    bool ended = false;
    uint32_t read = 0;
    while (read < length) {
      size_t want = length - read;
      if (want > kBufferSize) want = kBufferSize;
      size_t piece = ReadFull(input, in_buf_, want);
      if (piece < want) return kBadChunk;  // data cut short
      read += static_cast<uint32_t>(piece);
      if (decipher && piece % 8 == 0) cipher.DecipherBuffer(in_buf_, in_buf_, piece);
      int flush = Z_NO_FLUSH;
      if (read == length) {
        flush = Z_FINISH;
        piece = piece > pad ? piece - pad : 0;
      }
      if (piece == 0) break;
      if (ended) continue;  // bytes after the end of the stream are ignored
      stream_->next_in = in_buf_;
      stream_->avail_in = static_cast<uInt>(piece);
      for (;;) {
        stream_->next_out = out_buf_;
        stream_->avail_out = kBufferSize;
        const uInt in_before = stream_->avail_in;
        int ret = inflate(stream_, flush);
        if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR) return kBadChunk;
        if (ret == Z_BUF_ERROR && stream_->avail_in == in_before && stream_->avail_out == kBufferSize &&
            in_before != 0)
          return kBadChunk;  // no progress possible
        if (int e = EmitInflated(kBufferSize - stream_->avail_out, chunk_limit); e != kOk) return e;
        if (ret == Z_STREAM_END) {
          ended = true;
          break;
        }
        // Input used up and all output taken: the next piece follows.
        if (stream_->avail_in == 0 && stream_->avail_out != 0) break;
        if (ret == Z_BUF_ERROR && stream_->avail_in == 0) break;
      }
    }
    if (!ended) return kBadChunk;  // the deflate stream is cut short
    if (chunk_crc_ != stored_crc) return kBadChecksum;
    file_crc_ = static_cast<uint32_t>(crc32_combine(file_crc_, chunk_crc_, static_cast<z_off_t>(chunk_produced_)));
  } else {
    // Not selected: skip the data; it adds nothing to the output or the file CRC.
    input->Seek(static_cast<int64_t>(length), CFile::current);
  }

  uint8_t t[kChunkTrailerSize];
  if (ReadFull(input, t, sizeof t) != sizeof t || std::memcmp(t, kTrailerMagic, 4) != 0 ||
      Load32(t + 4) != stored_crc)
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
