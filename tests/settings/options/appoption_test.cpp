/*
 * Checks where a single option gets its value from (the user's profile, the machine-wide file or
 * the built-in default) and when it writes that value back. A first Get reads the profile and
 * marks the option loaded; Set and Reset on an unlocked option mark it as well, while Peek and
 * Load leave that state alone. Save depends on the mark, so an option that was neither read nor
 * assigned leaves the user file untouched. The tests seed the profile or the machine file first,
 * then build the option set, and finally look at what was stored.
 */
#include "settings/options/appoption.h"

#include <gtest/gtest.h>

#include "settings/options/appoptions.h"
#include "settings/options/machineoptions.h"
#include "settings/profile_fixture.h"

using bvprofile::ProfileValue;

namespace {

class AppOptionTest : public TempProfileTest {
 protected:
  // The stored number is unsigned, so the cast brings 0xFFFFFFFF back as -1. A missing key fails
  // the calling test here and still returns 0, so the test runs on without a null access.
  int32_t StoredInt(const wchar_t* key) const {
    const bvprofile::ProfileData stored = UserFileData();
    const ProfileValue* value = stored.Find(L"Options", key);
    EXPECT_NE(value, nullptr) << "no stored value";
    return value && value->type == bvprofile::ProfileType::Number ? static_cast<int32_t>(value->number) : 0;
  }
};

TEST_F(AppOptionTest, MachineDefaultHoldsUntilTheFirstReadAndAfterReset) {
  WriteMachine(L"Options", L"WebPort", ProfileValue::FromNumber(8080));
  {
    AppOptions options(OpenMachine().get());
    EXPECT_EQ(options.WebPort.Peek(), 8080);
    EXPECT_EQ(options.WebPort.GetDefault(), 8080);
    // Without a value of the user's own, the read gives the built-in default.
    EXPECT_EQ(options.WebPort.Get(), 80);
    options.WebPort.Set(81);
    // Reset goes back to the machine default 8080 and not to the built-in 80. It also leaves the
    // option loaded, so the next Get keeps 8080 instead of reading the profile, and Save has
    // something to write.
    options.WebPort.Reset();
    EXPECT_EQ(options.WebPort.Get(), 8080);
    options.WebPort.Save();
    EXPECT_EQ(StoredInt(L"WebPort"), 8080);
  }
  // A value of the user's own wins over the machine default, which GetDefault still reports.
  m_user->WriteProfileInt(L"Options", L"WebPort", 81);
  AppOptions options(OpenMachine().get());
  EXPECT_EQ(options.WebPort.Get(), 81);
  EXPECT_EQ(options.WebPort.GetDefault(), 8080);
}

// The stored data counts as little-endian bytes whatever its type: 10 00 gives 16 and no bytes
// give 0. Text is UTF-16 with its terminator counted, so "1" is 31 00 00 00, which is 49, while
// "12" takes six bytes, is over the limit and falls back to 80.
TEST_F(AppOptionTest, MachineIntegersTakeRawDataOfAtMostFourBytes) {
  struct Case {
    const char* what;
    ProfileValue stored;
    int32_t expected;  // for the built-in default 80
  } const cases[] = {
      {"number", ProfileValue::FromNumber(8080), 8080},
      {"all bits", ProfileValue::FromNumber(0xFFFFFFFFu), -1},
      {"two bytes", ProfileValue::FromBinary(std::string("\x10\x00", 2)), 16},
      {"no bytes", ProfileValue::FromBinary(""), 0},
      {"eight bytes", ProfileValue::FromBinary(std::string("\x10\0\0\0\0\0\0\0", 8)), 80},
      {"text of one character", ProfileValue::FromText(L"1"), 49},
      {"empty text", ProfileValue::FromText(L""), 0},
      {"longer text", ProfileValue::FromText(L"12"), 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteMachine(L"Options", L"WebPort", c.stored);
    EXPECT_EQ(GetMachineOptionInt(OpenMachine().get(), 80, L"WebPort"), c.expected);
    // The readers that open the machine-wide file themselves agree.
    EXPECT_EQ(GetMachineOptionInt(80, L"WebPort"), c.expected);
    EXPECT_EQ(AppOptions().WebPort.GetDefault(), c.expected);
  }
  // A missing key and a null machine profile both end in the caller's default.
  EXPECT_EQ(GetMachineOptionInt(OpenMachine().get(), 80, L"NotThere"), 80);
  EXPECT_EQ(GetMachineOptionInt(nullptr, 80, L"WebPort"), 80);
}

// The last two-byte unit gives way to the terminator, so the bytes of "AB" without one read as
// "A". The number 0x41 is 41 00 00 00 in memory: an "A" followed by a NUL, which ends the text.
TEST_F(AppOptionTest, MachineTextsTakeRawDataAsUtf16) {
  struct Case {
    const char* what;
    ProfileValue stored;
    const wchar_t* expected;  // for the built-in default "built-in"
  } const cases[] = {
      {"text", ProfileValue::FromText(L"10.1.2.3 \u00e9\U0001F600"), L"10.1.2.3 \u00e9\U0001F600"},
      {"empty text", ProfileValue::FromText(L""), L""},
      {"number", ProfileValue::FromNumber(0x41), L"A"},
      {"binary without terminator", ProfileValue::FromBinary(std::string("A\0B\0", 4)), L"A"},
      {"binary with a NUL inside", ProfileValue::FromBinary(std::string("A\0\0\0B\0\0\0", 8)), L"A"},
      {"odd binary", ProfileValue::FromBinary(std::string("A\0B", 3)), L"A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteMachine(L"Options", L"WebAddress", c.stored);
    EXPECT_EQ(GetMachineOptionString(OpenMachine().get(), L"WebAddress", L"built-in"), c.expected);
    EXPECT_EQ(GetMachineOptionString(L"WebAddress", L"built-in"), c.expected);
  }
  EXPECT_EQ(GetMachineOptionString(OpenMachine().get(), L"NotThere", L"built-in"), L"built-in");
}

TEST_F(AppOptionTest, ARefusedMachineFileGivesBuiltInDefaults) {
  WriteBytes(MachineFile(),
             "<registry version=\"1\"><key name=\"Options\"><value name=\"WebPort\"/></key></registry>");
  // The load has to report an error here, or the default of 80 below would not show that a refused
  // file was passed over.
  EXPECT_FALSE(OpenMachine()->LoadError().empty());
  AppOptions options;
  EXPECT_EQ(options.WebPort.GetDefault(), 80);
}

TEST_F(AppOptionTest, ALockedRecordRefusesSetButNotReset) {
  AppOptions options(nullptr);
  options.ConsoleMaxLines.SetLocked(true);
  // The lock wins even with the save-now argument: neither the value nor the loaded state changes.
  options.ConsoleMaxLines.Set(5, true);
  EXPECT_EQ(options.ConsoleMaxLines.Peek(), 20000);
  EXPECT_FALSE(options.ConsoleMaxLines.IsLoaded());
  options.ConsoleMaxLines.Reset();
  EXPECT_TRUE(options.ConsoleMaxLines.IsLoaded());
  // Reset has marked the option loaded, so it is the lock alone that keeps this Save from writing.
  options.ConsoleMaxLines.Save();
  EXPECT_FALSE(std::filesystem::exists(UserFile()));
}

TEST_F(AppOptionTest, SaveWritesOnlyWhatWasReadOrAssigned) {
  AppOptions options(nullptr);
  options.PnlDetail.Save();
  EXPECT_FALSE(std::filesystem::exists(UserFile()));
  // Resetting counts as assigning: the default 7 is now written although nobody chose another
  // value.
  options.PnlDetail.Reset();
  options.PnlDetail.Save();
  EXPECT_EQ(StoredInt(L"PnlDetail"), 7);
}

TEST_F(AppOptionTest, MinusOneIsStoredAsAllBitsAndReadBack) {
  {
    AppOptions options(nullptr);
    options.CharSet.Set(-1);
    options.CharSet.Save();
  }
  EXPECT_EQ(UserFileData().Find(L"Options", L"CharSet")->number, 0xFFFFFFFFu);
  // The built-in default of CharSet is -1 too. With a machine default of 5, the -1 read below can
  // only come from the user's stored value.
  WriteMachine(L"Options", L"CharSet", ProfileValue::FromNumber(5));
  AppOptions options(OpenMachine().get());
  EXPECT_EQ(options.CharSet.Get(), -1);
}

TEST_F(AppOptionTest, SetWithSaveNowWritesAtOnce) {
  AppOptions options(nullptr);
  options.ConsoleHexMode.Set(0);
  options.GfxEngine.Set(L"glsw");
  EXPECT_FALSE(std::filesystem::exists(UserFile()));
  options.ConsoleHexMode.Set(0, true);
  options.CurrentDigital.Set(L"42", true);
  // The count of two shows that saving one option does not carry along GfxEngine, which has been
  // set but not saved.
  EXPECT_EQ(StoredOptionCount(), 2u);
  EXPECT_EQ(StoredInt(L"ConsoleHexMode"), 0);
  EXPECT_EQ(UserFileData().Find(L"Options", L"CurrentDigital")->text, L"42");
  options.GfxEngine.Save();
  EXPECT_EQ(UserFileData().Find(L"Options", L"GfxEngine")->text, L"glsw");
}

TEST_F(AppOptionTest, LoadReadsTheProfileAndKeepsTheLoadedState) {
  m_user->WriteProfileString(L"Options", L"UserLangCode", L"DEDE");
  AppOptions options(nullptr);
  // Load refreshes the value without marking the option loaded, so a later Get still goes to the
  // profile.
  options.UserLangCode.Load();
  EXPECT_EQ(options.UserLangCode.Peek(), L"DEDE");
  EXPECT_FALSE(options.UserLangCode.IsLoaded());
  // A value of another type in the profile gives the default.
  m_user->WriteProfileString(L"Options", L"WebPort", L"8080");
  EXPECT_EQ(options.WebPort.Get(), 80);
}

TEST_F(AppOptionTest, WithoutAProfileRecordsGiveTheirBuiltInDefaultsAndWriteNothing) {
  bvprofile::SelectProfile(nullptr);
  WriteMachine(L"Options", L"WebMode", ProfileValue::FromNumber(2));
  AppOptions options(OpenMachine().get());
  // With no profile selected, the first read gives the built-in 0 and not the machine default 2.
  EXPECT_EQ(options.WebMode.Get(), 0);
  EXPECT_TRUE(options.WebMode.IsLoaded());
  options.WebMode.Set(1, true);
  EXPECT_EQ(options.WebMode.Get(), 1);
  EXPECT_FALSE(std::filesystem::exists(UserFile()));
}

TEST_F(AppOptionTest, DestroyingASetWritesNothing) {
  {
    AppOptions options(nullptr);
    // ResetAll marks the members loaded, so there would be plenty to write if destruction saved
    // them.
    options.ResetAll();
    options.PnlDetail.Set(3);
  }
  EXPECT_FALSE(std::filesystem::exists(UserFile()));
}

}  // namespace
