#include "archive/archvalue.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include <zlib.h>

#include "archive/archive.h"
#include "archive/sixbit.h"
#include "platform/sys/byteorder.h"
#include "platform/sys/file.h"
#include "utils/text/convert.h"

// ---------------------------------------------------------------------------
// BvByteBuffer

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

// Grows a malloc'ed block; frees it and gives null when that fails.
uint8_t* Append(uint8_t* block, size_t& size, const uint8_t* bytes, size_t n) {
    if (!n) return block;
    auto* grown = static_cast<uint8_t*>(std::realloc(block, size + n));
    if (!grown) {
        std::free(block);
        size = 0;
        return nullptr;
    }
    std::memcpy(grown + size, bytes, n);
    size += n;
    return grown;
}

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
        if (!result) { Free(); return false; }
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
    uint8_t* result = nullptr;
    size_t size = 0;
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
        if (produced) {
            result = Append(result, size, out, produced);
            if (!result) { ok = false; break; }
        }
    } while (rc == Z_OK || (rc == Z_BUF_ERROR && left));
    if (ok && rc != Z_STREAM_END) ok = false;
    deflateEnd(&zs);
    return Finish(ok, result, size);
}

bool BvByteBuffer::Inflate(const void* bytes, size_t length, size_t limit) {
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK) {
        Free();
        return false;
    }
    uint8_t out[4096];
    uint8_t* result = nullptr;
    size_t size = 0;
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
            if (size + produced > limit) { ok = false; break; }
            result = Append(result, size, out, produced);
            if (!result) { ok = false; break; }
        }
        if (rc == Z_STREAM_END) break;
        if (rc == Z_OK) continue;
        // A buffer error with all input used up means the stream was cut
        // short; anything else is corrupt data.
        ok = false;
        break;
    }
    inflateEnd(&zs);
    return Finish(ok, result, size);
}

// ---------------------------------------------------------------------------
// Images

namespace {

void PutLE32(uint8_t* p, int32_t v) { bvsys::StoreLE32(p, static_cast<uint32_t>(v)); }

int32_t GetLE32(const uint8_t* p) { return static_cast<int32_t>(bvsys::LoadLE32(p)); }

}  // namespace

std::string EncodeImageValue(const BvImageView& image) {
    int width = image.width, height = image.height, bpp = image.bitsPerPixel, pitch = image.pitch;
    const uint8_t* bits = image.bits;
    if (bpp <= 0 || pitch == 0 || width < 0 || height < 0) {
        // No usable bitmap: a 1 x 1 placeholder of 4 zero bytes a row.
        bits = nullptr;
        pitch = 4;
        bpp = 8;
        if (width < 0) width = 0;
        if (height < 0) height = 0;
    }
    const int rows = height == 0 ? 1 : height;
    const int rowBytes = pitch < 0 ? -pitch : pitch;
    std::string value(16 + static_cast<size_t>(rows) * static_cast<size_t>(rowBytes), '\0');
    auto* p = reinterpret_cast<uint8_t*>(value.data());
    PutLE32(p, width == 0 ? 1 : width);
    PutLE32(p + 4, rows);
    PutLE32(p + 8, bpp);
    PutLE32(p + 12, rowBytes);
    if (bits && width && height) {
        for (int r = 0; r < rows; ++r) {
            std::memcpy(p + 16 + static_cast<size_t>(r) * static_cast<size_t>(rowBytes),
                        bits + static_cast<ptrdiff_t>(r) * pitch, static_cast<size_t>(rowBytes));
        }
    }
    return value;
}

BvImageData DecodeImageValue(const uint8_t* data, size_t size) {
    BvImageData img;
    int width = 1, height = 1, bpp = 8, rowBytes = 4;
    const uint8_t* pixels = nullptr;
    size_t pixelBytes = 0;
    if (data && size > 16) {
        width = GetLE32(data);
        height = GetLE32(data + 4);
        bpp = GetLE32(data + 8);
        rowBytes = GetLE32(data + 12);
        pixels = data + 16;
        pixelBytes = size - 16;
    }
    // Oversized or inconsistent headers fall back to at most 16 x 16.
    if (width > 2048 || height > 2048) {
        width = std::min(width, 16);
        height = std::min(height, 16);
    }
    // The image must be backed by its data: rows at least as long as the
    // width needs, and all of them inside the data. A header with bytes per
    // row of 0 or less has no data behind it.
    const int64_t widthBytes = width > 0 && bpp > 0 ? (static_cast<int64_t>(width) * bpp + 7) / 8 : 0;
    if (rowBytes <= 0 || rowBytes < widthBytes ||
        static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(height > 0 ? height : 0) > pixelBytes) {
        width = std::min(width, 16);
        height = std::min(height, 16);
    }
    if (width <= 0 || height <= 0 || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)) {
        return img;  // the bitmap cannot be made
    }
    img.width = width;
    img.height = height;
    img.bitsPerPixel = bpp;
    // Rows of a device-independent bitmap are padded to 4 bytes.
    img.rowBytes = static_cast<int>(((static_cast<int64_t>(width) * bpp + 31) / 32) * 4);
    img.pixels.assign(static_cast<size_t>(img.rowBytes) * static_cast<size_t>(height), 0);
    if (pixels && rowBytes > 0) {
        size_t copy = std::min<size_t>(static_cast<size_t>(rowBytes), static_cast<size_t>(img.rowBytes));
        for (int r = 0; r < height; ++r) {
            size_t from = static_cast<size_t>(r) * static_cast<size_t>(rowBytes);
            if (from >= pixelBytes) break;
            size_t n = std::min(copy, pixelBytes - from);
            std::memcpy(img.pixels.data() + static_cast<size_t>(r) * static_cast<size_t>(img.rowBytes), pixels + from, n);
        }
    }
    return img;
}

// ---------------------------------------------------------------------------
// Conversions of attribute text

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\v' || c == L'\f'; }

int DigitValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'z') return c - L'a' + 10;
    if (c >= L'A' && c <= L'Z') return c - L'A' + 10;
    return 99;
}

// Reads an integer the way the C library's conversions do: leading blanks,
// an optional sign, digits of the base (a "0x" prefix allowed in base 16);
// stops at the first other character. Gives the magnitude, the sign and
// whether the magnitude overflowed 32 bits.
struct ParsedInt {
    uint64_t magnitude = 0;
    bool negative = false;
    bool overflow = false;
};

ParsedInt ParseInteger(std::wstring_view t, int base) {
    ParsedInt r;
    size_t i = 0;
    while (i < t.size() && IsBlank(t[i])) ++i;
    if (i < t.size() && (t[i] == L'+' || t[i] == L'-')) r.negative = t[i++] == L'-';
    if (base == 16 && i + 2 < t.size() && t[i] == L'0' && (t[i + 1] == L'x' || t[i + 1] == L'X') &&
        DigitValue(t[i + 2]) < 16) {
        i += 2;
    }
    for (; i < t.size(); ++i) {
        int d = DigitValue(t[i]);
        if (d >= base) break;
        r.magnitude = r.magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        if (r.magnitude > 0xFFFFFFFFull) {
            r.overflow = true;
            r.magnitude = 0x100000000ull;  // keep it from growing further
        }
    }
    return r;
}

uint32_t ToUnsignedBase(std::wstring_view t, int base) {
    ParsedInt p = ParseInteger(t, base);
    if (p.overflow) return 0xFFFFFFFFu;
    uint32_t v = static_cast<uint32_t>(p.magnitude);
    return p.negative ? static_cast<uint32_t>(0u - v) : v;
}

int32_t ToSignedBase(std::wstring_view t, int base) {
    ParsedInt p = ParseInteger(t, base);
    if (p.negative) {
        if (p.overflow || p.magnitude > 0x80000000ull) return INT32_MIN;
        return static_cast<int32_t>(-static_cast<int64_t>(p.magnitude));
    }
    if (p.overflow || p.magnitude > 0x7FFFFFFFull) return INT32_MAX;
    return static_cast<int32_t>(p.magnitude);
}

std::wstring_view Piece(std::wstring_view t, size_t& start) {
    size_t comma = t.find(L',', start);
    std::wstring_view piece = t.substr(start, comma == std::wstring_view::npos ? std::wstring_view::npos : comma - start);
    start = comma == std::wstring_view::npos ? t.size() : comma + 1;
    return piece;
}

}  // namespace

uint32_t CBvArchiveValue::ToUnsigned() const {
    std::wstring_view t = m_text;
    if (t.size() >= 2 && t[0] == L'0' && t[1] == L'x') return ToUnsignedBase(t.substr(2), 16);
    return ToUnsignedBase(t, 10);
}

int32_t CBvArchiveValue::ToInt() const {
    std::wstring_view t = m_text;
    if (t.size() >= 2 && t[0] == L'0' && t[1] == L'x') return ToSignedBase(t.substr(2), 16);
    return ToSignedBase(t, 10);
}

double CBvArchiveValue::ToDouble() const {
    std::string s = Utf16ToUtf8(m_text);
    size_t i = 0;
    while (i < s.size() && IsBlank(static_cast<wchar_t>(s[i]))) ++i;
    if (i < s.size() && s[i] == '+') ++i;
    double value = 0;
    std::from_chars(s.data() + i, s.data() + s.size(), value);  // the leading number, 0 for none
    return value;
}

BvPoint CBvArchiveValue::ToPoint() const {
    std::wstring_view t = m_text;
    size_t comma = t.find(L',');
    if (comma == std::wstring_view::npos) return BvPoint{0, ToSignedBase(t, 10)};
    return BvPoint{ToSignedBase(t.substr(0, comma), 10), ToSignedBase(t.substr(comma + 1), 10)};
}

BvSize CBvArchiveValue::ToSize() const {
    BvPoint p = ToPoint();
    return BvSize{p.x, p.y};
}

BvRect CBvArchiveValue::ToRect() const {
    std::wstring_view t = m_text;
    size_t start = 0;
    BvRect r;
    r.left = ToSignedBase(Piece(t, start), 10);
    r.top = ToSignedBase(Piece(t, start), 10);
    r.right = ToSignedBase(Piece(t, start), 10);
    r.bottom = ToSignedBase(t.substr(std::min(start, t.size())), 10);
    return r;
}

std::string CBvArchiveValue::ToStringA() const { return Utf16ToUtf8(m_text); }

BvByteBuffer CBvArchiveValue::ToBytes() const {
    BvByteBuffer buffer;
    size_t capacity = (m_text.size() * 6 + 7) / 8;
    if (!buffer.Allocate(capacity)) return BvByteBuffer();
    size_t n = Decode6Bit(m_text, buffer.Data(), capacity);
    if (n == 0) return BvByteBuffer();
    BvByteBuffer exact;
    if (exact.Allocate(n)) std::memcpy(exact.Data(), buffer.Data(), n);
    return exact;
}

void CBvArchiveValue::ToFile(CFile& file) const {
    BvByteBuffer bytes = ToBytes();
    if (bytes.Size()) file.Write(bytes.Data(), bytes.Size());
}

BvImageData CBvArchiveValue::ToImage() const {
    BvByteBuffer bytes = ToBytes();
    return DecodeImageValue(bytes.Data(), bytes.Size());
}

std::string FormatArchiveDouble(double value) {
    if (value >= -2147483648.0 && value <= 2147483647.0 && std::trunc(value) == value) {
        return std::to_string(static_cast<int32_t>(value));  // "3" for 3.0, "0" for -0.0
    }
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    std::string text(buf, res.ptr);
    if (text.find('.') != std::string::npos && text.find_first_of("eE") == std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (text.empty() || text.back() == '.') text += '0';
    }
    return text;
}

std::string NewGuidStringA() {
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    uint64_t hi = engine(), lo = engine();
    // A random (version 4) identifier.
    hi = (hi & ~0xF000ull) | 0x4000ull;
    lo = (lo & ~(0xC0ull << 56)) | (0x80ull << 56);
    char buf[40];
    static const char hex[] = "0123456789abcdef";
    int k = 0;
    auto put = [&](uint64_t v, int nibbles) {
        for (int i = nibbles - 1; i >= 0; --i) buf[k++] = hex[(v >> (i * 4)) & 0xF];
    };
    put(hi >> 32, 8);
    buf[k++] = '-';
    put((hi >> 16) & 0xFFFF, 4);
    buf[k++] = '-';
    put(hi & 0xFFFF, 4);
    buf[k++] = '-';
    put(lo >> 48, 4);
    buf[k++] = '-';
    put(lo & 0xFFFFFFFFFFFFull, 12);
    return std::string(buf, static_cast<size_t>(k));
}

std::wstring NewGuidString() { return Utf8ToUtf16(NewGuidStringA()); }

// ---------------------------------------------------------------------------
// Typed writers of CBvArchive

void CBvArchive::WriteAttribute(const char* name, uint8_t value) {
    WriteAttributeRaw(name, std::string_view(std::to_string(static_cast<int>(value))));
}

void CBvArchive::WriteAttribute(const char* name, int value) {
    WriteAttributeRaw(name, std::string_view(std::to_string(value)));
}

void CBvArchive::WriteAttribute(const char* name, long value) {
    WriteAttributeRaw(name, std::string_view(std::to_string(value)));
}

void CBvArchive::WriteAttribute(const char* name, unsigned value) {
    WriteAttributeRaw(name, std::string_view(std::to_string(value)));
}

void CBvArchive::WriteAttribute(const char* name, double value) {
    WriteAttributeRaw(name, std::string_view(FormatArchiveDouble(value)));
}

void CBvArchive::WriteAttribute(const char* name, const BvPoint& value) {
    WriteAttributeRaw(name, std::string_view(std::to_string(value.x) + "," + std::to_string(value.y)));
}

void CBvArchive::WriteAttribute(const char* name, const BvSize& value) {
    WriteAttributeRaw(name, std::string_view(std::to_string(value.cx) + "," + std::to_string(value.cy)));
}

void CBvArchive::WriteAttribute(const char* name, const BvRect& value) {
    WriteAttributeRaw(name, std::string_view(std::to_string(value.left) + "," + std::to_string(value.top) + "," +
                                             std::to_string(value.right) + "," + std::to_string(value.bottom)));
}

void CBvArchive::WriteAttribute(const char* name, const std::string& value) {
    WriteAttributeRaw(name, std::string_view(XmlEscapeA(value)));
}

void CBvArchive::WriteAttribute(const char* name, const std::wstring& value) {
    WriteAttributeRaw(name, std::wstring_view(XmlEscape(value)));
}

void CBvArchive::WriteBinaryAttribute(const char* name, const void* bytes, size_t length) {
    WriteAttributeRaw(name, std::wstring_view(Encode6Bit(bytes, bytes ? length : 0)));
}

void CBvArchive::WriteFileAttribute(const char* name, CFile& file) {
    uint64_t pos = file.GetPosition();
    uint64_t length = file.GetLength();
    std::string bytes;
    if (length > pos) {
        bytes.resize(static_cast<size_t>(length - pos));
        bytes.resize(file.Read(bytes.data(), bytes.size()));
        file.Seek(static_cast<int64_t>(pos), CFile::begin);
    }
    WriteBinaryAttribute(name, bytes.data(), bytes.size());
}

void CBvArchive::WriteImageAttribute(const char* name, const BvImageView& image) {
    std::string value = EncodeImageValue(image);
    WriteBinaryAttribute(name, value.data(), value.size());
}

// ---------------------------------------------------------------------------
// CBvArchiveAttr

CBvArchiveValue CBvArchiveAttr::Read() {
    return m_archive.ReadAttribute(m_name.c_str(), m_hasDefault ? m_default.c_str() : nullptr);
}

CBvArchiveAttr& CBvArchiveAttr::operator<<(const char* text) {
    m_archive.WriteAttribute(m_name.c_str(), AnsiToWide(text ? text : ""));
    return *this;
}

CBvArchiveAttr& CBvArchiveAttr::operator>>(std::wstring& value) {
    value = Read().ToString();
    return *this;
}
CBvArchiveAttr& CBvArchiveAttr::operator>>(std::string& value) {
    value = Read().ToStringA();
    return *this;
}
CBvArchiveAttr& CBvArchiveAttr::operator>>(uint32_t& value) {
    value = Read().ToUnsigned();
    return *this;
}
CBvArchiveAttr& CBvArchiveAttr::operator>>(int32_t& value) {
    value = Read().ToInt();
    return *this;
}
CBvArchiveAttr& CBvArchiveAttr::operator>>(bool& value) {
    value = Read().ToBool();
    return *this;
}
CBvArchiveAttr& CBvArchiveAttr::operator>>(double& value) {
    value = Read().ToDouble();
    return *this;
}
CBvArchiveAttr& CBvArchiveAttr::operator>>(BvByteBuffer& value) {
    value.Assign(Read().ToBytes());
    return *this;
}
CBvArchiveAttr& CBvArchiveAttr::operator>>(BvPoint& value) {
    value = Read().ToPoint();
    return *this;
}
CBvArchiveAttr& CBvArchiveAttr::operator>>(BvSize& value) {
    value = Read().ToSize();
    return *this;
}
CBvArchiveAttr& CBvArchiveAttr::operator>>(BvRect& value) {
    value = Read().ToRect();
    return *this;
}
