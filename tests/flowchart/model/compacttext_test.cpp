// Texts held one byte per character while they can be: every text comes
// back as it was given, whichever form holds it.
#include "flowchart/model/compacttext.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CompactText, EveryTextComesBackAsGiven) {
  const std::wstring cases[] = {
      L"",
      L"x = x + 12",
      L"a longer expression than a short string holds = (b * 3 - 12) / 2",
      L"caf\u00e9 \u00ff\u00a0",                 // the top of the one-byte range
      L"price \u20ac and \u0100",                // beyond it
      std::wstring(L"\0lead", 5),                // a leading zero character
      std::wstring(L"in\0side", 7),              // a zero character inside
      std::wstring(1, wchar_t(0x10FFFF)) + L"!",  // the last code point
  };
  for (const std::wstring& text : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    bvflow::CompactText held(text);
    EXPECT_EQ(held.Get(), text);
    EXPECT_EQ(held.Empty(), text.empty());
    // Assigning again replaces the other form entirely.
    held = L"\u0101";
    held = text;
    EXPECT_EQ(held.Get(), text);
    held = L"plain";
    EXPECT_EQ(held.Get(), L"plain");
  }
}

}  // namespace
