// Numbers in texts are read and written the same whatever the user's locale.
#include <clocale>
#include <locale>
#include <string>

#include <gtest/gtest.h>

#include "base/folders/version.h"
#include "base/text/expander.h"
#include "base/text/literals.h"
#include "base/text/textutils.h"

namespace {

TEST(TextLocale, NumbersIgnoreTheUserLocale) {
  // Built before any locale change, so both runs of check compare against the text of the starting
  // locale.
  const std::wstring version = BuildVersionText();
  auto check = [&] {
    BvExpanderStd ex;
    ex.Define(L"n", L"1234567");
    ex.Define(L"h", L"ffff");
    // 1234567 is 0x12D687 and 0xffff is 65535; a locale with digit grouping could otherwise give
    // 1.234.567.
    EXPECT_EQ(ex.Expand(L"$(n:x) $(h:d) $(n:#)"), L"12D687 65535 7");
    int32_t v = 0;
    EXPECT_TRUE(ParseIntegerText(L"-1234567", v));
    EXPECT_EQ(v, -1234567);
    uint32_t u = 0;
    EXPECT_TRUE(ParseHex8(L"0012D687", u));
    EXPECT_EQ(u, 1234567u);
    EXPECT_EQ(BuildVersionText(), version);
  };
  check();
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // Copied because a later setlocale call may overwrite the string it returned.
  const std::string saved = previous ? previous : "C";
  // A failed setlocale changes nothing, so skipping here leaves nothing to restore.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  const std::locale saved_global = std::locale::global(std::locale("de_DE.UTF-8"));
  check();
  // Setting a named global locale also sets the C locale, so the C locale is restored after it.
  std::locale::global(saved_global);
  std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
