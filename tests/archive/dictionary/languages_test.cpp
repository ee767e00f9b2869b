/*
 * Checks the language helpers: tag and LCID lookups, display names, charset text, bundle paths and
 * the list of interface languages. Most are plain functions tested from tables of cases. The
 * interface list is different: BuildUiLanguageList fills state that the GetUiLanguage calls and
 * FindUiLanguageIndex read without being given the locations. It must therefore run first, and
 * each run replaces the list before it.
 */
#include "archive/dictionary/languages.h"

#include <gtest/gtest.h>

namespace {

// Tags are found in either case, and a miss gives 0 in one direction and an empty string in the
// other.
TEST(LanguageTags, TableLookups) {
  EXPECT_EQ(LcidFromLanguageTag(L"ENGB"), 0x0809u);
  EXPECT_EQ(LcidFromLanguageTag(L"engb"), 0x0809u);
  EXPECT_EQ(LcidFromLanguageTag(L"xxyy"), 0u);
  EXPECT_EQ(LcidFromLanguageTag(L""), 0u);
  EXPECT_EQ(LcidFromLanguageTag(L"azaz"), 0x042Cu);  // duplicate tags: the first row
  EXPECT_EQ(LanguageTagFromLcid(0x0C01), L"ar");     // not areg
  EXPECT_EQ(LanguageTagFromLcid(0x041E), L"th");
  EXPECT_EQ(LanguageTagFromLcid(0x0814), L"nono");
  EXPECT_EQ(LanguageTagFromLcid(0x1234), L"");
}

// The language is written in its own tongue and the country in English, as in "italiano
// (Switzerland)".
TEST(LanguageTags, DisplayNames) {
  struct Case {
    const wchar_t* tag;
    const wchar_t* name;
  } cases[] = {
      {L"FRFR", L"fran\u00e7ais (France)"},
      {L"DEDE", L"Deutsch (Germany)"},
      {L"ENGB", L"English (United Kingdom)"},
      {L"itch", L"italiano (Switzerland)"},
  };
  for (const auto& c : cases) {
    std::wstring name;
    EXPECT_TRUE(GetLanguageDisplayName(c.tag, name)) << c.tag;
    EXPECT_EQ(name, c.name) << c.tag;
  }
  // A failed lookup must clear the output, so it starts out filled.
  std::wstring name = L"stale";
  EXPECT_FALSE(GetLanguageDisplayName(L"QQQQ", name));
  EXPECT_EQ(name, L"");
}

TEST(LanguageFiles, CharsetText) {
  // Hexadecimal digits count in both cases, and reading stops at the first character that does not
  // fit: "0x4e4g" is still 1252. A prefix without digits gives 0.
  struct Case {
    const char* text;
    uint32_t value;
  } cases[] = {{"0x4E4", 1252}, {"1252abc", 1252}, {"0x4e4g", 1252}, {"", 0},
               {"abc", 0},      {"0x", 0},         {"65001", 65001}};
  for (const auto& c : cases) EXPECT_EQ(ParseCharsetText(c.text), c.value) << c.text;
}

TEST(LanguageFiles, CodesFromOptionsStayInsideTheLanguagesFolder) {
  EXPECT_EQ(LanguageLibraryPath(L"/opt/belvor/", L"FRFR"), L"/opt/belvor/languages/QuorFRFR.res");
  EXPECT_EQ(LanguageLibraryPath(L"/opt/belvor", L"ENGB"), L"/opt/belvor/languages/QuorENGB.res");
  // Separators, dots, a line feed, nine letters and a letter outside ASCII all fail. The path is
  // then empty, so no bad code becomes part of a file name.
  for (const wchar_t* bad :
       {L"", L"../../etc/passwd", L"EN/GB", L"EN\\GB", L"EN.GB", L"ENGB\n", L"ABCDEFGHI", L"\u00c9N"}) {
    EXPECT_FALSE(IsValidLanguageCode(bad)) << bad;
    EXPECT_EQ(LanguageLibraryPath(L"/opt/belvor/", bad), L"") << bad;
  }
}

TEST(UiLanguages, ListOffersOnlyLanguagesWithABundle) {
  CDictionaryLocations locations;
  locations.AddFile({L"/l/QuorFRFR.bvd", "FRFR", 1252, L"/l/QuorFRFR.res"});
  locations.AddFile({L"/l/QuorENGB.bvd", "ENGB", 0x4E4, L"/l/QuorENGB.res"});
  locations.AddFile({L"/l/QuorDEDE.bvd", "DEDE", 1252, L""});
  locations.AddFile({L"/l/QuorENGB.bvd.bvd", "ENGB", 7, L""});
  // Two of the four files have a bundle. ENGB comes first although FRFR was added before it, and
  // its charset is that of the file with the bundle, not the 7 of the other.
  ASSERT_EQ(BuildUiLanguageList(locations), 2);
  EXPECT_EQ(GetUiLanguageCount(), 2);
  EXPECT_EQ(GetUiLanguageCode(0), L"ENGB");
  EXPECT_EQ(GetUiLanguageCode(1), L"FRFR");
  EXPECT_EQ(GetUiLanguageCharset(0), 0x4E4u);
  EXPECT_EQ(GetUiLanguageCode(2), L"");
  EXPECT_EQ(GetUiLanguageCode(-1), L"");
  EXPECT_EQ(GetUiLanguageCharset(9), 0u);
  // The index lookup ignores case, unlike Find on the locations below.
  EXPECT_EQ(FindUiLanguageIndex(L"frfr"), 1);
  EXPECT_EQ(FindUiLanguageIndex(L"DEDE"), 0);  // not offered: the first entry

  std::vector<CDictionaryLocations::File> files;
  locations.CollectFiles(files);
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0].path, L"/l/QuorDEDE.bvd");      // map order
  EXPECT_EQ(files[2].path, L"/l/QuorENGB.bvd.bvd");  // list order within a code
  ASSERT_NE(locations.Find("ENGB"), nullptr);
  EXPECT_EQ(locations.Find("ENGB")->files.size(), 2u);
  EXPECT_EQ(locations.Find("engb"), nullptr);  // codes compare exactly

  CDictionaryLocations empty;
  EXPECT_EQ(BuildUiLanguageList(empty), 0);
  EXPECT_EQ(FindUiLanguageIndex(L"ENGB"), 0);
}

}  // namespace
