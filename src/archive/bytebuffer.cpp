#include "archive/bytebuffer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

BvByteBuffer::BvByteBuffer(const void* data, size_t size)
    : m_data(static_cast<uint8_t*>(const_cast<void*>(data))), m_size(data ? size : 0), m_owned(false) {}

BvByteBuffer::BvByteBuffer(const BvByteBuffer& other) { *this = other; }

BvByteBuffer& BvByteBuffer::operator=(const BvByteBuffer& other) {
  if (this == &other) return *this;
  Free();
  if (other.m_owned && other.m_size) {
    if (Allocate(other.m_size)) std::memcpy(m_data, other.m_data, other.m_size);
  } else if (!other.m_owned) {
    m_data = other.m_data;
    m_size = other.m_size;
  }
  return *this;
}

BvByteBuffer::BvByteBuffer(BvByteBuffer&& other) noexcept
    : m_data(other.m_data), m_size(other.m_size), m_owned(other.m_owned) {
  other.m_data = nullptr;
  other.m_size = 0;
  other.m_owned = false;
}

BvByteBuffer& BvByteBuffer::operator=(BvByteBuffer&& other) noexcept {
  if (this != &other) {
    Free();
    m_data = other.m_data;
    m_size = other.m_size;
    m_owned = other.m_owned;
    other.m_data = nullptr;
    other.m_size = 0;
    other.m_owned = false;
  }
  return *this;
}

void BvByteBuffer::Free() {
  if (m_owned) std::free(m_data);
  m_data = nullptr;
  m_size = 0;
  m_owned = false;
}

bool BvByteBuffer::Allocate(size_t size) {
  Free();
  m_data = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  if (!m_data) return false;
  m_size = size;
  m_owned = true;
  return true;
}

void BvByteBuffer::Adopt(uint8_t* data, size_t size) {
  Free();
  m_data = data;
  m_size = data ? size : 0;
  m_owned = data != nullptr;
}

void BvByteBuffer::Assign(const BvByteBuffer& decoded) {
  if (decoded.Empty()) {
    if (m_data && m_size) std::memset(m_data, 0, m_size);
    return;
  }
  if (!m_data && !Allocate(decoded.m_size)) return;
  size_t n = std::min(m_size, decoded.m_size);
  std::memcpy(m_data, decoded.m_data, n);
  if (n < m_size) std::memset(m_data + n, 0, m_size - n);
}

namespace {

// A malloc'ed block that output is appended to. Its room doubles (never
// beyond `cap`), so that appending n bytes in small pieces costs O(n) and
// not a copy of the whole block per piece; the result is trimmed to its
// size when it is taken.
class GrowingBlock {
 public:
  explicit GrowingBlock(size_t cap = SIZE_MAX) : cap_(cap) {}
  ~GrowingBlock() { std::free(data_); }
  GrowingBlock(const GrowingBlock&) = delete;
  GrowingBlock& operator=(const GrowingBlock&) = delete;

  size_t Size() const { return size_; }

  // False, with the block freed, when memory runs out.
  bool Append(const uint8_t* bytes, size_t n) {
    if (!n) return true;
    if (room_ - size_ < n) {
      size_t want = std::max(size_ + n, std::min(cap_, room_ > SIZE_MAX / 2 ? SIZE_MAX : room_ * 2));
      auto* grown = static_cast<uint8_t*>(std::realloc(data_, want));
      if (!grown) {
        std::free(data_);
        data_ = nullptr;
        size_ = room_ = 0;
        return false;
      }
      data_ = grown;
      room_ = want;
    }
    std::memcpy(data_ + size_, bytes, n);
    size_ += n;
    return true;
  }

  // The block trimmed to its size (null when nothing was appended); the
  // caller frees it.
  uint8_t* Take() {
    uint8_t* out = data_;
    if (out && room_ != size_)
      if (auto* trimmed = static_cast<uint8_t*>(std::realloc(out, size_))) out = trimmed;
    data_ = nullptr;
    room_ = 0;
    return out;
  }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t room_ = 0;
  size_t cap_;
};

}  // namespace

bool BvByteBuffer::Finish(bool ok, uint8_t* result, size_t size) {
  if (!ok) {
    std::free(result);
    Free();
    return false;
  }
  if (!result) {
    // An empty result still owns a block, so that the buffer is not null.
    result = static_cast<uint8_t*>(std::malloc(1));
    if (!result) {
      Free();
      return false;
    }
  }
  Adopt(result, size);
  return true;
}

bool BvByteBuffer::Deflate(const void* bytes, size_t length) {
  z_stream zs{};
  if (deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    Free();
    return false;
  }
  uint8_t out[4096];
  GrowingBlock result;
  bool ok = true;
  const auto* in = static_cast<const uint8_t*>(bytes);
  size_t left = length;
  int rc;
  do {
    // zlib's counts are 32-bit: feed large inputs in pieces.
    if (zs.avail_in == 0 && left) {
      uInt piece = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
      zs.next_in = const_cast<Bytef*>(in);
      zs.avail_in = piece;
      in += piece;
      left -= piece;
    }
    zs.next_out = out;
    zs.avail_out = sizeof out;
    rc = deflate(&zs, left ? Z_NO_FLUSH : Z_FINISH);
    size_t produced = sizeof out - zs.avail_out;
    if (produced && !result.Append(out, produced)) {
      ok = false;
      break;
    }
  } while (rc == Z_OK || (rc == Z_BUF_ERROR && left));
  if (ok && rc != Z_STREAM_END) ok = false;
  deflateEnd(&zs);
  const size_t size = result.Size();
  return Finish(ok, result.Take(), size);
}

bool BvByteBuffer::Inflate(const void* bytes, size_t length, size_t limit) {
  z_stream zs{};
  if (inflateInit2(&zs, -15) != Z_OK) {
    Free();
    return false;
  }
  uint8_t out[4096];
  GrowingBlock result(limit);
  bool ok = true;
  const auto* in = static_cast<const uint8_t*>(bytes);
  size_t left = length;
  int rc = Z_OK;
  for (;;) {
    if (zs.avail_in == 0 && left) {
      uInt piece = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
      zs.next_in = const_cast<Bytef*>(in);
      zs.avail_in = piece;
      in += piece;
      left -= piece;
    }
    zs.next_out = out;
    zs.avail_out = sizeof out;
    rc = inflate(&zs, Z_NO_FLUSH);
    size_t produced = sizeof out - zs.avail_out;
    if (produced) {
      if (result.Size() + produced > limit || !result.Append(out, produced)) {
        ok = false;
        break;
      }
    }
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK) continue;
    // A buffer error with all input used up means the stream was cut
    // short; anything else is corrupt data.
    ok = false;
    break;
  }
  inflateEnd(&zs);
  const size_t size = result.Size();
  return Finish(ok, result.Take(), size);
}
