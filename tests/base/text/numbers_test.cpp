// Integers read after the C library's rules: the answers of ParseUnsignedC and
// ParseSignedC are those of a 32-bit strtoul and strtol, whatever the locale,
// for narrow and wide texts alike.
#include "base/text/numbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "support/locale.h"

namespace {

// strtoul with a 32-bit unsigned long: past the range 0xFFFFFFFF, a minus
// negating modulo 2^32.
uint32_t Strtoul32(const std::string& text, int base) {
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), nullptr, base);
  if (errno == ERANGE) return 0xFFFFFFFFu;
  const size_t first = text.find_first_not_of(" \t\n\v\f\r");
  const bool negative = first != std::string::npos && text[first] == '-';
  const unsigned long long magnitude = negative ? 0ull - v : v;
  if (magnitude > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(v);
}

// strtol with a 32-bit long: clamped to the signed 32-bit range.
int32_t Strtol32(const std::string& text, int base) {
  const long long v = std::strtoll(text.c_str(), nullptr, base);
  return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

TEST(CIntegers, ReadAsTheCLibraryReadsThem) {
  struct Case {
    const char* text;
    int base;
  } cases[] = {
      {"", 10},
      {"42", 10},
      {" \t\n\v\f\r7", 10},
      {"+7", 10},
      {"-7", 10},
      {"12abc", 10},
      {"- 3", 10},
      {"+-5", 10},
      {"abc", 10},
      {"4294967295", 10},
      {"4294967296", 10},
      {"-4294967295", 10},
      {"-4294967296", 10},
      {"2147483647", 10},
      {"2147483648", 10},
      {"-2147483648", 10},
      {"-2147483649", 10},
      {"99999999999999999999999", 10},
      {"-99999999999999999999999", 10},
      {"0x1F", 10},
      {"0x1F", 16},
      {"0X1f", 16},
      {"-0x10", 16},
      {"0x", 16},
      {"0xg", 16},
      {"1Fz", 16},
      {"FFFFFFFF", 16},
      {"100000000", 16},
      {"0777", 8},
      {"78", 8},
      {"1012", 2},
      {"zZ", 36},
  };
  ScopedUtf8Locale locale;  // the C library reads integers alike in every locale
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "\"" << c.text << "\" base " << c.base);
    const std::string narrow = c.text;
    const std::wstring wide(narrow.begin(), narrow.end());
    EXPECT_EQ(bvtext::ParseUnsignedC<char>(narrow, c.base), Strtoul32(narrow, c.base));
    EXPECT_EQ(bvtext::ParseUnsignedC<wchar_t>(wide, c.base), Strtoul32(narrow, c.base));
    EXPECT_EQ(bvtext::ParseSignedC<char>(narrow, c.base), Strtol32(narrow, c.base));
    EXPECT_EQ(bvtext::ParseSignedC<wchar_t>(wide, c.base), Strtol32(narrow, c.base));
  }
}

// Only ASCII digits count, and only the ASCII blanks lead: other digits and
// spaces of a UTF-8 locale end the number.
TEST(CIntegers, OnlyAsciiDigitsAndBlanksCount) {
  ScopedUtf8Locale locale;
  struct Case {
    const wchar_t* text;
    uint32_t value;
  } cases[] = {
      {L"\u0663", 0},        // ARABIC-INDIC DIGIT THREE
      {L"1\uff12", 1},       // FULLWIDTH DIGIT TWO
      {L"\u00a05", 0},       // NO-BREAK SPACE
      {L"\u20035", 0},       // EM SPACE
      {L"7\u00b2", 7},       // SUPERSCRIPT TWO
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bvtext::ParseUnsignedC<wchar_t>(c.text, 10), c.value) << static_cast<uint32_t>(c.text[0]);
    EXPECT_EQ(bvtext::ParseUnsignedC<wchar_t>(c.text, 36), c.value) << static_cast<uint32_t>(c.text[0]);
  }
}

}  // namespace
