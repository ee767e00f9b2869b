// Values of archive attributes: the text forms of numbers, points, sizes,
// rectangles and binary data (six-bit text), the byte buffer with raw-deflate
// compression, and identifier texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CFile;

struct BvPoint {
    int x = 0, y = 0;
    bool operator==(const BvPoint&) const = default;
};
struct BvSize {
    int cx = 0, cy = 0;
    bool operator==(const BvSize&) const = default;
};
struct BvRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const BvRect&) const = default;
};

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

// An image as stored in a binary attribute: a 16-byte header (width, height,
// bits per pixel, bytes per row; little-endian 32-bit) and the rows, top row
// first.
struct BvImageView {
    const uint8_t* bits = nullptr;  // first row in memory
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int pitch = 0;  // signed distance between rows in memory
};

struct BvImageData {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int rowBytes = 0;              // bytes per row of `pixels`
    std::vector<uint8_t> pixels;   // top-down rows
};

// The stored value of an image.
std::string EncodeImageValue(const BvImageView& image);
// Rebuilds the image from a decoded value, with the reader's limits.
BvImageData DecodeImageValue(const uint8_t* data, size_t size);

// The text of an attribute as read from an archive, with its conversions.
class CBvArchiveValue {
public:
    CBvArchiveValue() = default;
    explicit CBvArchiveValue(std::wstring text) : m_text(std::move(text)) {}

    const std::wstring& Text() const { return m_text; }

    // "0x" (lower-case x) selects hexadecimal, else decimal; leading blanks
    // and a sign are accepted, reading stops at the first other character;
    // out-of-range values saturate.
    uint32_t ToUnsigned() const;
    int32_t ToInt() const;
    bool ToBool() const { return ToUnsigned() != 0; }
    double ToDouble() const;
    BvPoint ToPoint() const;
    BvSize ToSize() const;
    BvRect ToRect() const;
    std::wstring ToString() const { return m_text; }
    std::string ToStringA() const;
    BvByteBuffer ToBytes() const;
    void ToFile(CFile& file) const;
    BvImageData ToImage() const;

private:
    std::wstring m_text;
};

// Text forms written by the typed attribute writers.
std::string FormatArchiveDouble(double value);

// A new identifier text "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (lower-case).
std::wstring NewGuidString();
std::string NewGuidStringA();
