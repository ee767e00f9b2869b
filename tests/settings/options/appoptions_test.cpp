#include "settings/options/appoptions.h"

#include <gtest/gtest.h>

#include "settings/options/optionsworkingcopy.h"
#include "settings/profile_fixture.h"

using bvprofile::ProfileValue;
using bvsettings::OptionsWorkingCopy;

namespace {

// Every option but the proxy's password, which the secret store keeps.
constexpr size_t kStoredInProfile = AppOptions::kCount - 1;

class OptionSetTest : public TempProfileTest {};

TEST_F(OptionSetTest, SaveAllWritesOnlyLoadedMembersInOneSave) {
  AppOptions options(nullptr);
  options.SaveAll();
  EXPECT_FALSE(std::filesystem::exists(UserFile()));
  options.ConsoleMaxLines.Get();
  options.SaveAll();
  EXPECT_EQ(StoredOptionCount(), 1u);
  EXPECT_NE(UserFileData().Find(L"Options", L"ConsoleMaxLines"), nullptr);

  options.ResetAll();
  options.Temp3Name.SetLocked(true);
  options.SaveAll();
  EXPECT_EQ(StoredOptionCount(), kStoredInProfile - 1);
  options.Temp3Name.SetLocked(false);
  options.SaveAll();
  EXPECT_EQ(StoredOptionCount(), kStoredInProfile);
  EXPECT_FALSE(m_user->HasUnsavedChanges());
}

TEST_F(OptionSetTest, ResetAllRestoresEffectiveDefaultsOfEveryMember) {
  WriteMachine(L"Options", L"Pnl3DBackCol", ProfileValue::FromNumber(0x123456));
  AppOptions options(OpenMachine().get());
  options.Pnl3DBackCol.Set(1);
  options.Temp5Name.Set(L"mine");
  options.Pnl3DBackCol.SetLocked(true);
  options.ResetAll();
  EXPECT_EQ(options.Pnl3DBackCol.Peek(), 0x123456);
  EXPECT_EQ(options.Temp5Name.Peek(), L"Template 6");
  options.ForEach([](const auto& member) { EXPECT_TRUE(member.IsLoaded()) << member.Key(); });
}

TEST_F(OptionSetTest, CopyFromMovesValuesAndLoadedStateOnly) {
  WriteMachine(L"Options", L"PnlDetail", ProfileValue::FromNumber(9));
  AppOptions source(nullptr);
  AppOptions dest(OpenMachine().get());
  source.PnlDetail.Set(3);
  source.WebAddress.Set(L"10.0.0.2");
  dest.PnlDetail.SetLocked(true);
  dest.ConsoleMaxLines.Set(100);  // loaded here, not in the source
  m_user->WriteProfileInt(L"Options", L"ConsoleMaxLines", 60000);

  dest.CopyFrom(source);
  // A locked member takes the value all the same; its default and lock stay.
  EXPECT_EQ(dest.PnlDetail.Peek(), 3);
  EXPECT_TRUE(dest.PnlDetail.IsLocked());
  EXPECT_EQ(dest.PnlDetail.GetDefault(), 9);
  EXPECT_EQ(dest.WebAddress.Get(), L"10.0.0.2");
  // Copied from an unloaded member: unloaded, and the next Get reads the profile.
  EXPECT_FALSE(dest.ConsoleMaxLines.IsLoaded());
  EXPECT_EQ(dest.ConsoleMaxLines.Peek(), 20000);
  EXPECT_EQ(dest.ConsoleMaxLines.Get(), 60000);
  EXPECT_EQ(&dest.CopyFrom(dest), &dest);
}

// The Options command: a working copy and a backup of the live set.
class OptionsCommandTest : public TempProfileTest {
 protected:
  void SetUp() override {
    TempProfileTest::SetUp();
    m_user->WriteProfileInt(L"Options", L"ConsoleMaxLines", 50000);
    m_user->WriteProfileString(L"Options", L"UserLangCode", L"DEDE");
    m_live = std::make_unique<AppOptions>(nullptr);
    m_live->UserLangCode.Get();
    m_live->WebMode.Set(2);  // changed and not yet saved
  }
  std::unique_ptr<AppOptions> m_live;
};

TEST_F(OptionsCommandTest, CancelRewritesWhatWasLoadedAndRestoresTheLiveSet) {
  {
    OptionsWorkingCopy session(*m_live, nullptr);
    session.Working().UserLangCode.Set(L"FRFR");
    session.Working().WebPort.Set(3128);
    // A simulation reads a member of the live set for the first time while
    // the dialog is open.
    EXPECT_EQ(m_live->ConsoleMaxLines.Get(), 50000);
    session.Cancel();
  }
  EXPECT_EQ(m_live->UserLangCode.Get(), L"DEDE");
  EXPECT_EQ(m_live->WebMode.Peek(), 2);
  EXPECT_FALSE(m_live->WebPort.IsLoaded());
  EXPECT_FALSE(m_live->ConsoleMaxLines.IsLoaded());
  const bvprofile::ProfileData stored = UserFileData();
  EXPECT_EQ(stored.Find(L"Options", L"UserLangCode")->text, L"DEDE");
  EXPECT_EQ(stored.Find(L"Options", L"WebMode")->number, 2u);
  EXPECT_EQ(stored.Find(L"Options", L"WebPort"), nullptr);
  EXPECT_EQ(stored.FindSection(L"Options")->values.size(), 3u);  // the two above and ConsoleMaxLines
}

TEST_F(OptionsCommandTest, AcceptSavesTheWorkingCopyAndHandsItOver) {
  OptionsWorkingCopy session(*m_live, nullptr);
  session.Working().WebPort.Set(3128);
  session.Working().GfxEngine.Set(L"glsw");
  EXPECT_EQ(session.Backup().GfxEngine.Get(), L"glhw");
  session.Accept();
  EXPECT_EQ(m_live->WebPort.Get(), 3128);
  EXPECT_EQ(m_live->GfxEngine.Get(), L"glsw");
  EXPECT_EQ(m_live->WebMode.Get(), 2);
  const bvprofile::ProfileData stored = UserFileData();
  EXPECT_EQ(stored.Find(L"Options", L"WebPort")->number, 3128u);
  EXPECT_EQ(stored.Find(L"Options", L"GfxEngine")->text, L"glsw");
  // UserLangCode, WebMode, WebPort and GfxEngine, besides ConsoleMaxLines
  // that was there before.
  EXPECT_EQ(stored.FindSection(L"Options")->values.size(), 5u);
}

TEST_F(OptionsCommandTest, TheResetButtonThenOkStoresEveryDefault) {
  OptionsWorkingCopy session(*m_live, nullptr);
  session.Working().ResetAll();
  session.Accept();
  EXPECT_EQ(StoredOptionCount(), kStoredInProfile);
  EXPECT_EQ(m_live->UserLangCode.Get(), L"");
  EXPECT_EQ(m_live->ConsoleMaxLines.Get(), 20000);
}

}  // namespace
