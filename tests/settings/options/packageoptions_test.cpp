/*
 * Checks how the options a package carries are laid over the user's own and taken away again. A
 * FakePackageOptions list goes into ApplyPackageOptions, which gives package-settable members the
 * package's value or their default and marks them as coming from the package. Later steps save,
 * edit through a working copy or call RemovePackageOptions, and the tests compare the live members
 * with the user's profile file. The two must stay apart: a package value may rule the live options
 * but must not be saved as the user's.
 */
#include "settings/options/packageoptions.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/text/convert.h"
#include "settings/options/appoptions.h"
#include "settings/options/fake_package.h"
#include "settings/options/optionsworkingcopy.h"
#include "settings/profile_fixture.h"
#include "tasks/taskman.h"

using bvprofile::ProfileValue;

namespace {

TEST(PackageOptionText, IntegersAreReadLikeTheLoaderReadsThem) {
  // Leading blanks and one sign are skipped, then digits are read up to the first other character:
  // "12abc" gives 12, while "- 5" and "0x10" give 0. Values outside 32 bits stop at the nearest
  // limit, so 2147483648 gives 2147483647.
  const std::pair<const wchar_t*, int32_t> cases[] = {
      {L"12", 12},
      {L"12abc", 12},
      {L"abc", 0},
      {L"", 0},
      {L" -5", -5},
      {L"\t\n+7", 7},
      {L"- 5", 0},
      {L"--5", 0},
      {L"2147483647", 2147483647},
      {L"2147483648", 2147483647},
      {L"-2147483648", -2147483647 - 1},
      {L"-99999999999999999999", -2147483647 - 1},
      {L"0x10", 0},
      {L"007", 7},
  };
  for (const auto& [text, number] : cases)
    EXPECT_EQ(bvsettings::ParsePackageInt(text), number) << Utf16ToUtf8(text);
}

class PackageOptionsTest : public TempProfileTest {
 protected:
  static bool TraceHas(const char* message) {
    for (const TraceEntry& entry : TraceRingSnapshot().entries) {
      // A stored message has a fixed size, so at most kTraceMessageSize - 1 characters are
      // compared; a longer text would match by its beginning alone.
      if (std::strncmp(entry.message, message, kTraceMessageSize - 1) == 0) return true;
    }
    return false;
  }
};

TEST_F(PackageOptionsTest, APackageWithoutOptionsReturnsItsMembersToTheirDefaults) {
  // Three sources disagree on this colour: the machine profile, the user's profile (1) and the
  // built-in default. The check at the end can thus tell which one was taken.
  WriteMachine(L"Options", L"Pnl3DBackCol", ProfileValue::FromNumber(0x00ABCDEF));
  m_user->WriteProfileInt(L"Options", L"Pnl3DBackCol", 1);
  AppOptions options(OpenMachine().get());
  options.Temp2Name.Set(L"mine");
  options.GfxEngine.Set(L"glsw");
  options.ApplyPackageOptions(FakePackageOptions{});
  int applied = 0;
  options.ForEach([&](const auto& member) {
    // Members without the package flag are outside the rule and are checked separately below.
    if (!member.PackageFlag()) return;
    ++applied;
    EXPECT_TRUE(member.IsLoaded()) << member.Key();
    EXPECT_TRUE(member.IsFromPackage()) << member.Key();
    EXPECT_EQ(member.Peek(), member.GetDefault()) << member.Key();
  });
  // The count shows that the loop really visited the flagged members. It has to be changed
  // whenever an option gains or loses its package flag.
  EXPECT_EQ(applied, 148);
  // The machine-wide default, not the built-in one nor the user's.
  EXPECT_EQ(options.Pnl3DBackCol.Get(), 0x00ABCDEF);
  // GfxEngine is not the package's to set, so it keeps the value set above, and WebPort is not
  // even loaded by the call.
  EXPECT_EQ(options.GfxEngine.Get(), L"glsw");
  EXPECT_FALSE(options.WebPort.IsLoaded());
}

TEST_F(PackageOptionsTest, EntriesAreMatchedExactlyAndTheFirstCounts) {
  AppOptions options(nullptr);
  // A key must be "option" plus the member's key in exact case. The lower-case optionpnl3dviews,
  // the bare PnlDetail and the lone "option" therefore reach no member, and the second
  // optionPnlDetail loses to the first.
  FakePackageOptions package{
      {L"optionPnlDetail", L"3"},
      {L"optionPnlDetail", L"4"},
      {L"optionpnl3dviews", L"2"},
      {L"optionConsoleMaxLines", L"12abc"},
      {L"optionConsoleHexMode", L"abc"},
      {L"optionPnl3DBrightness", L" -5"},
      {L"optionPnl3DBackCol", L"99999999999"},
      {L"optionTemp4Name", L"Scope A"},
      {L"optionCurrentVoltage", L" 3.3 "},
      {L"optionOverrideLang", L"1"},
      {L"optionGfxEngine", L"glsw"},
      {L"optionWebMode", L"1"},
      {L"PnlDetail", L"5"},
      {L"option", L"x"},
  };
  options.ApplyPackageOptions(package);
  EXPECT_EQ(options.PnlDetail.Get(), 3);
  EXPECT_EQ(options.Pnl3DViews.Get(), 1);
  EXPECT_EQ(options.ConsoleMaxLines.Get(), 12);
  EXPECT_EQ(options.ConsoleHexMode.Get(), 0);
  EXPECT_EQ(options.Pnl3DBrightness.Get(), -5);
  // 99999999999 stops at the largest 32-bit integer; no narrower range is applied to colours here.
  // Texts, by contrast, are taken with their blanks, as CurrentVoltage shows.
  EXPECT_EQ(options.Pnl3DBackCol.Get(), 2147483647);
  EXPECT_EQ(options.Temp4Name.Get(), L"Scope A");
  EXPECT_EQ(options.CurrentVoltage.Get(), L" 3.3 ");
  // An entry for a member outside the package's reach is passed over without loading that member.
  EXPECT_FALSE(options.OverrideLang.IsLoaded());
  EXPECT_EQ(options.GfxEngine.Get(), L"glhw");
  EXPECT_EQ(options.WebMode.Get(), 0);
}

// The proxy settings are refused; the panels' image paths are the
// package's to set, wherever they point.
TEST_F(PackageOptionsTest, ProxySettingsAreRefusedAndImagePathsTaken) {
  // The trace ring outlives a single test, so lines left by an earlier one could otherwise decide
  // the searches below.
  TraceResetForTest();
  AppOptions options(nullptr);
  options.ApplyPackageOptions(FakePackageOptions{
      {L"optionWebPort", L"3128"},
      {L"optionWebAddress", L"203.0.113.9"},
      {L"optionWebUsername", L"pkg"},
      {L"optionWebPassword", L"pkg"},
      {L"optionPnl3DBackImg", L"../../../home/user/.ssh/id_rsa"},
      {L"optionPnl3DTableImg", L"/etc/shadow"},
      {L"optionPnl2DBackImg", L"images/back.png"},
      {L"optionPnl2DBackCol", L"255"},
  });
  EXPECT_EQ(options.WebPort.Get(), 80);
  EXPECT_EQ(options.WebAddress.Get(), L"192.168.0.1");
  EXPECT_EQ(options.WebUsername.Get(), L"");
  EXPECT_EQ(options.WebPassword.Get(), L"");
  EXPECT_EQ(options.Pnl3DBackImg.Get(), L"../../../home/user/.ssh/id_rsa");
  EXPECT_EQ(options.Pnl3DTableImg.Get(), L"/etc/shadow");
  EXPECT_EQ(options.Pnl2DBackImg.Get(), L"images/back.png");
  EXPECT_EQ(options.Pnl2DBackCol.Get(), 255);
  for (const char* line :
       {"refused WebPort", "refused WebAddress", "refused WebUsername", "refused WebPassword"}) {
    EXPECT_TRUE(TraceHas(line)) << line;
  }
  // These texts stop at 19 characters, dropping the end of the names, in keeping with the limited
  // length of a stored message.
  for (const char* line : {"refused Pnl3DBackIm", "refused Pnl3DTableI", "refused Pnl2DBackIm"}) {
    EXPECT_FALSE(TraceHas(line)) << line;
  }
}

TEST_F(PackageOptionsTest, LockedMembersKeepTheirDefaults) {
  AppOptions options(nullptr);
  options.ConsoleMaxLines.SetLocked(true);
  options.CurrentDigital.SetLocked(true);
  // Reset is called on one locked member and not on the other, so the package meets one member
  // already set to its default and one not touched yet.
  options.ConsoleMaxLines.Reset();
  options.ApplyPackageOptions(
      FakePackageOptions{{L"optionConsoleMaxLines", L"500"}, {L"optionCurrentDigital", L"9"}});
  EXPECT_EQ(options.ConsoleMaxLines.Get(), 20000);
  EXPECT_EQ(options.CurrentDigital.Get(), L"50");
  // The package's 9 is ignored, yet the member is loaded: applying a package settles a locked
  // member at its default instead of leaving it for a later read.
  EXPECT_TRUE(options.CurrentDigital.IsLoaded());
}

TEST_F(PackageOptionsTest, APackageLeavesNothingBehindForTheNext) {
  AppOptions options(nullptr);
  options.ApplyPackageOptions(FakePackageOptions{{L"optionPnl3DBackCol", L"16711680"}});
  EXPECT_EQ(options.Pnl3DBackCol.Get(), 16711680);
  options.ApplyPackageOptions(FakePackageOptions{{L"optionPnl2DBackCol", L"1"}});
  // The second package does not name this colour, so it returns to its default and not to the
  // first package's 16711680.
  EXPECT_EQ(options.Pnl3DBackCol.Get(), 8409120);
  EXPECT_EQ(options.Pnl2DBackCol.Get(), 1);
}

TEST_F(PackageOptionsTest, PackageValuesNeverReachTheUsersProfile) {
  m_user->WriteProfileInt(L"Options", L"Pnl3DBackCol", 1);
  m_user->WriteProfileInt(L"Options", L"PnlDetail", 2);
  m_user->WriteProfileString(L"Options", L"Temp0Name", L"user's");
  AppOptions live(nullptr);
  // Loads PnlDetail from the profile before the package arrives, while Pnl3DBackCol is still
  // unread. Both kinds of member must keep their package value out of the file.
  live.PnlDetail.Get();
  live.ApplyPackageOptions(
      FakePackageOptions{{L"optionPnl3DBackCol", L"16711680"}, {L"optionPnlDetail", L"9"}});

  live.SaveAll();
  {
    // Opening and cancelling a working copy must not turn package values into user changes.
    bvsettings::OptionsWorkingCopy session(live, nullptr);
    session.Cancel();
  }
  {
    bvsettings::OptionsWorkingCopy session(live, nullptr);
    // Accepting a real change to WebMode must carry over that change alone, although the copy was
    // made while package values were in force.
    session.Working().WebMode.Set(1);
    session.Accept();
    live.SaveAll();
  }
  EXPECT_EQ(live.Pnl3DBackCol.Get(), 16711680);
  EXPECT_EQ(live.PnlDetail.Get(), 9);
  bvprofile::ProfileData stored = UserFileData();
  EXPECT_EQ(stored.Find(L"Options", L"Pnl3DBackCol")->number, 1u);
  EXPECT_EQ(stored.Find(L"Options", L"PnlDetail")->number, 2u);
  EXPECT_EQ(stored.Find(L"Options", L"Temp0Name")->text, L"user's");
  // Three values were written at the start; members that merely took a default from the package
  // must not add entries.
  EXPECT_EQ(stored.FindSection(L"Options")->values.size(), 4u);  // and WebMode

  // What the user changes while the package is open is the user's own.
  live.Pnl3DViews.Set(3);
  live.SaveAll();
  // Set on a package-settable member makes its value the user's, so SaveAll now writes it.
  EXPECT_EQ(UserFileData().Find(L"Options", L"Pnl3DViews")->number, 3u);
}

TEST_F(PackageOptionsTest, ClosingThePackageBringsTheUsersValuesBack) {
  m_user->WriteProfileInt(L"Options", L"Pnl3DBackCol", 1);
  AppOptions live(nullptr);
  // This read matters: the member already holds the user's 1 when the package replaces it, and
  // removal must bring that 1 back.
  EXPECT_EQ(live.Pnl3DBackCol.Get(), 1);
  live.ApplyPackageOptions(
      FakePackageOptions{{L"optionPnl3DBackCol", L"16711680"}, {L"optionPnlDetail", L"9"}});
  live.Pnl2DRuler.Set(0);
  live.RemovePackageOptions();
  EXPECT_FALSE(live.Pnl3DBackCol.IsFromPackage());
  EXPECT_EQ(live.Pnl3DBackCol.Get(), 1);
  // PnlDetail was never stored, so removal ends at its default of 7. Pnl2DRuler keeps the 0 set
  // while the package was open.
  EXPECT_EQ(live.PnlDetail.Get(), 7);
  EXPECT_EQ(live.Pnl2DRuler.Get(), 0);
  live.ForEach([](const auto& member) { EXPECT_FALSE(member.IsFromPackage()) << member.Key(); });
}

}  // namespace
