/*
 * Turns bytes into six-bit text and back. The encoders all end in Encode6Bit, which takes three
 * bytes at a time and then the rest; the decoders all end in DecodeImpl, a bit accumulator driven
 * by a table built from the same alphabet. The array forms size their buffer for the longest
 * possible result first and trim it afterwards.
 */
#include "archive/sixbit.h"

#include <array>
#include <cstring>

#include "base/text/convert.h"

namespace {

constexpr char kAlphabet[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.-";

// Value of each byte when read; -1 marks carriage return and line feed,
// which are passed over.
constexpr std::array<int8_t, 256> MakeDecodeTable() {
  // Zero-filled, so a character given no entry below decodes like "A" instead of stopping the
  // decoder.
  std::array<int8_t, 256> t{};
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  t['+'] = 62;
  t['_'] = 62;
  t['/'] = 63;
  t[':'] = 63;
  t['\r'] = -1;
  t['\n'] = -1;
  return t;
}
constexpr std::array<int8_t, 256> kDecode = MakeDecodeTable();

template <typename Char>
size_t DecodeImpl(std::basic_string_view<Char> text, uint8_t* out, size_t capacity) {
  uint32_t acc = 0;  // only the low `bits` bits matter
  int bits = 0;
  size_t produced = 0;
  for (Char c : text) {
    if (c == 0 || produced >= capacity) break;
    int v = kDecode[static_cast<uint8_t>(static_cast<uint32_t>(c) & 0xFF)];
    // Skipped before the accumulator is touched, so a line break may fall anywhere, even inside a
    // group of four.
    if (v < 0) continue;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    // At most 6 bits are carried over, so a character completes at most one byte.
    while (bits >= 8 && produced < capacity) {
      bits -= 8;
      if (out) out[produced] = static_cast<uint8_t>(acc >> bits);
      ++produced;
    }
    // Drops the bits already written out. Whatever is left after the last character is discarded:
    // "QQ" is 16 and 16, giving the byte 65 and four unused zero bits.
    acc &= (1u << bits) - 1;
  }
  return produced;
}

// Capacity that holds every byte of an n-character text.
size_t CapacityFor(size_t n) { return (n / 8) * 6 + ((n % 8) * 6 + 7) / 8; }

}  // namespace

std::wstring Encode6Bit(const void* bytes, size_t length) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  std::wstring out;
  if (length == 0) return out;
  // (length * 8 + 5) / 6 without overflow for huge lengths.
  const size_t chars = (length / 3) * 4 + ((length % 3) * 8 + 5) / 6;
  out.resize(chars);
  size_t o = 0;
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    uint32_t g = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
    out[o++] = static_cast<wchar_t>(kAlphabet[(g >> 18) & 63]);
    out[o++] = static_cast<wchar_t>(kAlphabet[(g >> 12) & 63]);
    out[o++] = static_cast<wchar_t>(kAlphabet[(g >> 6) & 63]);
    out[o++] = static_cast<wchar_t>(kAlphabet[g & 63]);
  }
  // One or two bytes remain, placed at the top of the 24-bit group with zeros below. `chars` ends
  // the loop: one byte gives two characters, two give three, so 0x41 becomes "QQ".
  if (i < length) {
    uint32_t g = uint32_t(p[i]) << 16;
    if (i + 1 < length) g |= uint32_t(p[i + 1]) << 8;
    int shift = 18;
    while (o < chars) {
      out[o++] = static_cast<wchar_t>(kAlphabet[(g >> shift) & 63]);
      shift -= 6;
    }
  }
  return out;
}

std::wstring Encode6BitText(const char* text) {
  if (!text) return {};
  return Encode6Bit(text, std::strlen(text));
}

std::wstring Encode6BitString(std::wstring_view text, bool /*utf8*/) {
  // The ANSI code page of this build is UTF-8, so both forms are the same.
  std::string bytes = Utf16ToUtf8(text);
  return Encode6Bit(bytes.data(), bytes.size());
}

size_t Decode6Bit(std::wstring_view text, uint8_t* out, size_t capacity) {
  return DecodeImpl<wchar_t>(text, out, capacity);
}

size_t Decode6BitA(std::string_view text, uint8_t* out, size_t capacity) {
  return DecodeImpl<char>(text, out, capacity);
}

template <typename Text, typename Array>
static void ToArray(Text text, Array& out) {
  const size_t cap = CapacityFor(text.size());
  // The spare byte keeps the buffer non-empty even for an empty text; the decoder is still limited
  // to `cap`, and the last resize cuts to the bytes really produced, fewer when line breaks were
  // skipped.
  out.resize(cap + 1);
  using Char = typename Text::value_type;
  size_t n = DecodeImpl<Char>(text, reinterpret_cast<uint8_t*>(out.data()), cap);
  out.resize(n);
}

void Decode6BitToArray(std::wstring_view text, std::vector<uint8_t>& out) { ToArray(text, out); }
void Decode6BitToArrayA(std::string_view text, std::vector<uint8_t>& out) { ToArray(text, out); }
void Decode6BitToArray(std::wstring_view text, std::string& out) { ToArray(text, out); }
void Decode6BitToArrayA(std::string_view text, std::string& out) { ToArray(text, out); }

std::wstring Decode6BitText(std::wstring_view text) {
  std::string bytes;
  Decode6BitToArray(text, bytes);
  size_t z = bytes.find('\0');
  if (z != std::string::npos) bytes.resize(z);
  return Utf8ToUtf16(bytes);
}
