// Six-bit text: byte data written with a 64-character alphabet that needs no
// escaping in XML attributes or file names ("A"-"Z", "a"-"z", "0"-"9", ".",
// "-"). Three bytes make four characters; there is no padding. The coding is
// stateless: the same bytes always give the same text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The six-bit text of `length` bytes: (length * 8 + 5) / 6 characters.
std::wstring Encode6Bit(const void* bytes, size_t length);
inline std::wstring Encode6Bit(std::string_view bytes) { return Encode6Bit(bytes.data(), bytes.size()); }

// Encode6Bit over the bytes of a zero-terminated narrow text (without the zero).
std::wstring Encode6BitText(const char* text);

// Converts the text to bytes (UTF-8 when `utf8` is set, the ANSI code page
// otherwise; here the ANSI code page is UTF-8 as well) and encodes them.
std::wstring Encode6BitString(std::wstring_view text, bool utf8);

// Decodes six-bit text (up to its end or the first zero character) into
// `out`, writing at most `capacity` bytes, and returns the number of bytes
// produced. With a null `out` it only counts. Carriage returns and line feeds
// are passed over; "+" and "_" read as 62, "/" and ":" as 63; every other
// character outside the alphabet reads as 0. Wide characters are classified
// by their low 8 bits.
size_t Decode6Bit(std::wstring_view text, uint8_t* out, size_t capacity);
size_t Decode6BitA(std::string_view text, uint8_t* out, size_t capacity);

// Decodes the whole text into `out`, sized to the bytes produced.
void Decode6BitToArray(std::wstring_view text, std::vector<uint8_t>& out);
void Decode6BitToArrayA(std::string_view text, std::vector<uint8_t>& out);
void Decode6BitToArray(std::wstring_view text, std::string& out);
void Decode6BitToArrayA(std::string_view text, std::string& out);

// Decodes the text, keeps the bytes up to the first zero byte and returns
// them converted from the ANSI code page (UTF-8) to wide text.
std::wstring Decode6BitText(std::wstring_view text);
