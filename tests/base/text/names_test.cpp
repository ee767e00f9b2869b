// Names compare by one rule whatever the user's locale: the ASCII letters
// fold, every other character counts as written. The cases run under a UTF-8
// locale, in which the C library's wide case mapping would fold more.
#include "base/text/names.h"

#include "base/text/namekeys.h"

#include <gtest/gtest.h>

#include <locale>
#include <string>
#include <unordered_map>

#include "support/locale.h"

namespace {

TEST(Names, OnlyAsciiLettersFoldUnderAUtf8Locale) {
  ScopedUtf8Locale locale;
  if (!locale.Name()) GTEST_SKIP() << "no UTF-8 locale installed (scripts/setup makes de_DE.UTF-8)";
  // The locale folds letters beyond ASCII: the rule must not follow it.
  ASSERT_EQ(std::tolower(L'\u00c9', std::locale(locale.Name())), L'\u00e9') << locale.Name();

  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    bool same;
  } cases[] = {
      {L"Tank", L"tANK", true},
      {L"level_2", L"LEVEL_2", true},
      {L"", L"", true},
      {L"\u00c9clair", L"\u00c9CLAIR", true},  // the ASCII letters fold, the "\u00c9" is the same
      {L"\u00c9clair", L"\u00e9clair", false},
      {L"\u00c4pfel", L"\u00e4pfel", false},
      {L"Stra\u00dfe", L"STRASSE", false},
      {L"[a]", L"{A}", false},  // 0x5B and 0x7B are one case bit apart, but no letters
      {L"@x", L"`X", false},
      {L"pump", L"pump ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "\"" << c.a << "\" / \"" << c.b << "\"");
    EXPECT_EQ(bvtext::SameName(c.a, c.b), c.same);
    EXPECT_EQ(bvtext::SameName(c.b, c.a), c.same);
    EXPECT_EQ(bvtext::NameKey(c.a) == bvtext::NameKey(c.b), c.same);
    // The keys made without a key text follow the same rule.
    EXPECT_EQ(bvtext::NameEqual()(std::wstring_view(c.a), std::wstring_view(c.b)), c.same);
    if (c.same) {
      EXPECT_EQ(bvtext::NameHash()(std::wstring_view(c.a)), bvtext::NameHash()(std::wstring_view(c.b)));
    }
    const bvtext::NameKeyBuffer keyA(c.a);
    EXPECT_EQ(std::wstring(keyA.Key()), bvtext::NameKey(c.a));
  }
  EXPECT_TRUE(bvtext::SameName(std::string_view("Valve"), std::string_view("VALVE")));
  EXPECT_EQ(bvtext::NameKey(std::string_view("Valve_1")), "VALVE_1");
}

TEST(Names, MapsKeyedByNameFindEverySpellingWithoutKeyTexts) {
  // A map keeps a name as written and is looked up by any spelling of it.
  std::unordered_map<std::wstring, int, bvtext::NameHash, bvtext::NameEqual> byName;
  byName.emplace(L"Level", 1);
  byName.emplace(L"\u00c9tat", 2);
  EXPECT_FALSE(byName.emplace(L"LEVEL", 3).second);
  EXPECT_EQ(byName.at(L"lEvEl"), 1);
  EXPECT_EQ(byName.at(L"\u00c9TAT"), 2);
  EXPECT_EQ(byName.count(L"\u00e9tat"), 0u);
  EXPECT_EQ(byName.count(L"Level "), 0u);

  // A key made on the stack, for names short and long.
  for (const size_t length : {size_t(0), size_t(1), bvtext::NameKeyBuffer::kInline, bvtext::NameKeyBuffer::kInline + 1,
                              size_t(1000)}) {
    std::wstring name;
    for (size_t i = 0; i < length; ++i) name += wchar_t(i % 3 == 0 ? L'a' + i % 26 : i % 3 == 1 ? L'Q' : L'\u00e4');
    const bvtext::NameKeyBuffer key(name);
    EXPECT_EQ(std::wstring(key.Key()), bvtext::NameKey(name)) << length;
  }
}

TEST(Names, APrefixComparesByTheSameRule) {
  ScopedUtf8Locale locale;
  EXPECT_TRUE(bvtext::NameStartsWith(L"PortB.3", L"port"));
  EXPECT_TRUE(bvtext::NameStartsWith(L"tmr0", L"TMR"));
  EXPECT_TRUE(bvtext::NameStartsWith(L"x", L""));
  EXPECT_FALSE(bvtext::NameStartsWith(L"IN", L"INT"));
  EXPECT_FALSE(bvtext::NameStartsWith(L"\u00e9t\u00e9", L"\u00c9T"));
}

}  // namespace
