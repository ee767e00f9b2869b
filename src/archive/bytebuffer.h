// Byte data of binary archive attributes, with raw-deflate compression.
#pragma once

#include <cstddef>
#include <cstdint>

// Byte data of binary attributes. A buffer either owns its data (freed with
// it) or only refers to someone else's bytes.
class BvByteBuffer {
 public:
  // Largest result that Inflate produces unless told otherwise.
  static constexpr size_t kDefaultInflateLimit = size_t(256) << 20;

  BvByteBuffer() = default;
  // Refers to the bytes without owning them.
  BvByteBuffer(const void* data, size_t size);
  ~BvByteBuffer() { Free(); }
  // Copies the bytes when `other` owns them; shares the pointer when not.
  BvByteBuffer(const BvByteBuffer& other);
  BvByteBuffer& operator=(const BvByteBuffer& other);
  BvByteBuffer(BvByteBuffer&& other) noexcept;
  BvByteBuffer& operator=(BvByteBuffer&& other) noexcept;

  uint8_t* Data() const { return m_data; }
  size_t Size() const { return m_size; }
  bool Owned() const { return m_owned; }
  bool Empty() const { return m_size == 0; }

  void Free();
  // A new owned block of `size` bytes (uninitialised); false when the
  // allocation failed (the buffer is then empty).
  bool Allocate(size_t size);
  // Fills the buffer from decoded bytes: an existing block keeps its size
  // (filled and padded with zeros, or truncated); without one, an owned
  // block of the decoded size is made. Empty decoded data zero an existing
  // block.
  void Assign(const BvByteBuffer& decoded);

  // Replace the contents with the raw deflate (level 9, window bits -15,
  // memory level 8) or raw inflate of the bytes. On failure the buffer is
  // left empty and false is returned. Inflate refuses results larger than
  // `limit` and streams that are cut short or corrupt.
  bool Deflate(const void* bytes, size_t length);
  bool Deflate(const BvByteBuffer& source) { return Deflate(source.m_data, source.m_size); }
  bool Inflate(const void* bytes, size_t length, size_t limit = kDefaultInflateLimit);
  bool Inflate(const BvByteBuffer& source, size_t limit = kDefaultInflateLimit) {
    return Inflate(source.m_data, source.m_size, limit);
  }

  // Takes ownership of a block allocated with malloc.
  void Adopt(uint8_t* data, size_t size);

 private:
  // Takes over a coder's output (or frees it and empties the buffer when
  // the coder failed); returns `ok`.
  bool Finish(bool ok, uint8_t* result, size_t size);
  uint8_t* m_data = nullptr;
  size_t m_size = 0;
  bool m_owned = false;
};
