/*
 * Checks rules that turn option values into the ones the program acts on: limits, fallbacks, exact
 * text matching and colours chosen by name. Plain functions are tested with bare arguments; the
 * rest run on an AppOptions over the fixture's temporary user profile. Those tests look at the
 * returned value and, where a rule also saves, at what reached the profile.
 */
#include "settings/options/optionrules.h"

#include <gtest/gtest.h>

#include "base/text/convert.h"
#include "settings/options/appoptions.h"
#include "settings/profile_fixture.h"

namespace {

// Every option but the proxy's password, which the secret store keeps.
constexpr size_t kStoredInProfile = AppOptions::kCount - 1;

class OptionRulesTest : public TempProfileTest {};

TEST(OptionRules, ConsoleKeepsAtLeastTenBlocks) {
  // The counts fit one block per 3072 lines, rounded down, with a floor of ten: 33792 / 3072 = 11,
  // 100000 / 3072 = 32.5 gives 32, and 20000 gives 6, raised to 10.
  const std::pair<int32_t, int> cases[] = {{20000, 10},  {30000, 10}, {30720, 10},  {33792, 11},
                                           {100000, 32}, {0, 10},     {-100000, 10}};
  for (const auto& [lines, blocks] : cases) EXPECT_EQ(bvsettings::ConsoleBlockCount(lines), blocks) << lines;
}

TEST_F(OptionRulesTest, Pnl3DViewsIsKeptToOneToFourAndSavedAtOnce) {
  AppOptions options(nullptr);
  // A negative request ends at the upper limit, as in an unsigned comparison: -1 gives 4, while 0
  // gives 1.
  const std::pair<int32_t, int32_t> cases[] = {{7, 4}, {0, 1}, {-1, 4}, {3, 3}, {1, 1}, {4, 4}};
  for (const auto& [requested, views] : cases) {
    EXPECT_EQ(bvsettings::SetPnl3DViews(options, requested), views) << requested;
    EXPECT_EQ(options.Pnl3DViews.Get(), views);
    // No SaveAll comes before this, so SetPnl3DViews itself must have written the value.
    EXPECT_EQ(UserFileData().Find(L"Options", L"Pnl3DViews")->number, static_cast<uint32_t>(views));
  }
}

TEST_F(OptionRulesTest, StartUpTurnsAnUnknownCharSetIntoZeroAndSavesIt) {
  const std::pair<int32_t, int32_t> cases[] = {{-1, 0}, {204, 204}, {5, 0}, {255, 255}, {0, 0}, {256, 0}};
  for (const auto& [stored, result] : cases) {
    m_user->WriteProfileInt(L"Options", L"CharSet", stored);
    AppOptions options(nullptr);
    EXPECT_EQ(bvsettings::CheckCharSet(options), result) << stored;
    // 99 is not among the expected results, so a missing entry cannot pass.
    EXPECT_EQ(m_user->GetProfileInt(L"Options", L"CharSet", 99), result);
  }
  // A fresh profile: the built-in -1 becomes 0 and is stored.
  m_user->DeleteProfileValue(L"Options", L"CharSet");
  AppOptions options(nullptr);
  EXPECT_EQ(bvsettings::CheckCharSet(options), 0);
  EXPECT_EQ(UserFileData().Find(L"Options", L"CharSet")->number, 0u);
}

TEST(OptionRules, HardwareGraphicsIsExactlyGlhw) {
  const std::pair<const wchar_t*, bool> cases[] = {{L"glhw", true},  {L"GLHW", false}, {L"GlHw", false},
                                                   {L"glsw", false}, {L"", false},    {L"glhw ", false},
                                                   {L"glh", false}};
  for (const auto& [text, hardware] : cases) {
    EXPECT_EQ(bvsettings::IsHardwareGfxEngine(text), hardware) << Utf16ToUtf8(text);
  }
}

TEST_F(OptionRulesTest, StreamColourFollowsTheLastDigitOfItsName) {
  AppOptions options(nullptr);
  options.CurrentPin3.Set(0x010203);
  // Port3 gives the colour just set in CurrentPin3; endings 8, 9 or a letter, and an empty name,
  // give 255.
  const std::pair<const wchar_t*, int32_t> cases[] = {
      {L"Port3", 0x010203}, {L"A0", 16777215}, {L"A7", 16734207}, {L"A8", 255},
      {L"A9", 255},         {L"Ax", 255},      {L"", 255},
  };
  for (const auto& [name, colour] : cases)
    EXPECT_EQ(bvsettings::StreamPortColour(options, name), colour) << Utf16ToUtf8(name);
}

TEST_F(OptionRulesTest, LimitFontsToCharsetIsReadFromTheProfileOnly) {
  EXPECT_EQ(bvsettings::GetLimitFontsToCharset(), 0);
  m_user->WriteProfileInt(L"Options", bvsettings::kLimitFontsToCharsetKey, 1);
  EXPECT_EQ(bvsettings::GetLimitFontsToCharset(), 1);
  AppOptions options(nullptr);
  options.ResetAll();
  options.SaveAll();
  EXPECT_EQ(m_user->GetProfileInt(L"Options", L"LimitFontsToCharset", 0), 1);
  // The extra entry is LimitFontsToCharset itself: it is no AppOptions member, so ResetAll and
  // SaveAll pass it by.
  EXPECT_EQ(m_user->GetEntryNames(L"Options").size(), kStoredInProfile + 1);
}

}  // namespace
