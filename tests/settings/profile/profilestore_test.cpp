/*
 * Checks the profile store on real files: reading and writing typed values, saving, merging with
 * other stores, and refusing bad files, folders and values. A write changes the store in memory
 * and saves at once unless a ProfileBatch is open; a failed save leaves the change pending for a
 * later one. The tests mostly write through m_user and then open a second store on the same path,
 * so that the result comes from the file and not from memory. Others look at the file system
 * itself for permissions, leftovers and whether the file was replaced.
 */
#include "settings/profile/profilestore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "base/text/convert.h"
#include "settings/profile_fixture.h"

using bvprofile::ProfileBatch;
using bvprofile::ProfileStore;
using bvprofile::ProfileValue;

namespace {

class ProfileStoreTest : public TempProfileTest {
 protected:
  // Opens a separate store on the user's file; its answers show what was really saved.
  std::shared_ptr<ProfileStore> Reopen() const {
    return ProfileStore::Open(UserFile(), ProfileStore::Access::ReadWrite);
  }
  static mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // Keeps the permission bits along with set-user, set-group and sticky, and drops the file
    // type.
    return st.st_mode & 07777;
  }
  std::string Folder() const { return std::filesystem::path(UserFile()).parent_path().string(); }
};

TEST_F(ProfileStoreTest, TypedValuesAreStoredAndReadBack) {
  EXPECT_TRUE(m_user->WriteProfileInt(L"Options", L"CharSet", -1));
  EXPECT_TRUE(m_user->WriteProfileString(L"Options", L"WebAddress", L"10.0.0.1"));
  EXPECT_TRUE(m_user->WriteProfileBinary(L"Settings", L"Placement", std::string("\0\x01\xff", 3)));

  auto again = Reopen();
  EXPECT_TRUE(again->LoadError().empty());
  // The file holds 0xFFFFFFFF, which comes back as -1 through the signed reader. The lookup also
  // ignores case.
  EXPECT_EQ(again->GetProfileInt(L"options", L"charset", 7), -1);
  EXPECT_EQ(again->GetValue(L"Options", L"CharSet")->number, 0xFFFFFFFFu);
  EXPECT_EQ(again->GetProfileString(L"Options", L"WebAddress", L"x"), L"10.0.0.1");
  std::string bytes;
  EXPECT_TRUE(again->GetProfileBinary(L"Settings", L"Placement", bytes));
  EXPECT_EQ(bytes, std::string("\0\x01\xff", 3));

  // Absent values and values of another type give the fallback.
  EXPECT_EQ(again->GetProfileInt(L"Options", L"WebAddress", 5), 5);
  EXPECT_EQ(again->GetProfileString(L"Options", L"CharSet", L"fb"), L"fb");
  EXPECT_EQ(again->GetProfileString(L"Nowhere", L"Nothing", L"fb"), L"fb");
  // bytes still holds the three bytes read above, so the next check shows that a failed read
  // clears it.
  EXPECT_FALSE(again->GetProfileBinary(L"Options", L"CharSet", bytes));
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(again->GetSectionNames(), (std::vector<std::wstring>{L"Options", L"Settings"}));
  EXPECT_EQ(again->GetEntryNames(L"OPTIONS"), (std::vector<std::wstring>{L"CharSet", L"WebAddress"}));
}

TEST_F(ProfileStoreTest, DeletingValuesAndSections) {
  m_user->WriteProfileString(L"Recent File List", L"File1", L"a");
  m_user->WriteProfileString(L"Recent File List", L"File2", L"b");
  m_user->WriteProfileInt(L"Options", L"WebPort", 8080);
  EXPECT_TRUE(m_user->DeleteProfileValue(L"Options", L"webport"));
  EXPECT_TRUE(m_user->DeleteProfileSection(L"recent file list"));
  // The section comes back with one entry. File2 must stay gone, so the earlier deletion has to
  // hold even though the section exists again.
  m_user->WriteProfileString(L"Recent File List", L"File1", L"c");
  auto again = Reopen();
  EXPECT_EQ(again->GetProfileInt(L"Options", L"WebPort", 80), 80);
  EXPECT_EQ(again->GetEntryNames(L"Recent File List"), (std::vector<std::wstring>{L"File1"}));
  EXPECT_EQ(again->GetProfileString(L"Recent File List", L"File1", L""), L"c");
}

TEST_F(ProfileStoreTest, FileIsPrivateAndReplacedWhole) {
  // Neither folder exists yet, so the modes below are those the store gives to what it creates,
  // the parent folder included.
  ASSERT_FALSE(std::filesystem::exists(Folder()));
  ASSERT_TRUE(m_user->WriteProfileString(L"Options", L"WebPassword", L"secret"));
  EXPECT_EQ(ModeOf(UserFile()), 0600u);
  EXPECT_EQ(ModeOf(Folder()), 0700u);
  EXPECT_EQ(ModeOf(std::filesystem::path(Folder()).parent_path().string()), 0700u);

  // A second save goes over an existing file, the case in which a leftover temporary file would
  // show.
  ASSERT_TRUE(m_user->WriteProfileString(L"Options", L"WebPassword", L"other"));
  // Only the file itself is left: no temporary file beside it.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Folder()))
    names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"registry.xml"});
}

TEST_F(ProfileStoreTest, AnOpenFolderIsClosedToOthers) {
  std::filesystem::create_directories(Folder());
  // chmod sets the mode exactly, whereas the mode of a newly created folder depends on the
  // process's umask.
  ASSERT_EQ(::chmod(Folder().c_str(), 0755), 0);
  ASSERT_TRUE(m_user->WriteProfileInt(L"Options", L"WebMode", 2));
  EXPECT_EQ(ModeOf(Folder()), 0700u);
}

TEST_F(ProfileStoreTest, AFolderThatIsALinkIsRefused) {
  const std::string elsewhere = m_root + "/elsewhere";
  std::filesystem::create_directories(elsewhere);
  std::filesystem::create_directories(std::filesystem::path(Folder()).parent_path());
  // The link stands where the profile folder belongs. Following it would put the file into another
  // folder, so the write must fail and leave the target empty.
  std::filesystem::create_directory_symlink(elsewhere, Folder());
  EXPECT_FALSE(m_user->WriteProfileInt(L"Options", L"WebMode", 2));
  EXPECT_NE(m_user->LastError().find("not a folder of this user"), std::string::npos) << m_user->LastError();
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

TEST_F(ProfileStoreTest, AMalformedFileIsRefusedAndKeptAside) {
  const std::string broken = "<registry version=\"1\"><key name=\"Options\"><value name=\"x\"";
  WriteBytes(UserFile(), broken);
  auto store = Reopen();
  EXPECT_NE(store->LoadError().find("not a well-formed XML file"), std::string::npos) << store->LoadError();
  // Nothing of a broken file is used, so the caller gets its fallback.
  EXPECT_EQ(store->GetProfileInt(L"Options", L"x", 3), 3);

  // The first save would replace the unreadable file, so its bytes are kept under the added ending
  // .bad, unchanged.
  ASSERT_TRUE(store->WriteProfileInt(L"Options", L"WebMode", 1));
  EXPECT_EQ(ReadBytes(UserFile() + ".bad"), broken);
  EXPECT_EQ(Reopen()->GetProfileInt(L"Options", L"WebMode", 0), 1);
}

TEST_F(ProfileStoreTest, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
  std::filesystem::create_directories(Folder());
  // Opening a FIFO for reading normally waits for a writer. There is none here, so a plain
  // blocking open would hang the test.
  ASSERT_EQ(::mkfifo(UserFile().c_str(), 0600), 0);
  auto store = Reopen();
  EXPECT_NE(store->LoadError().find("not a regular file"), std::string::npos) << store->LoadError();
  std::filesystem::remove(UserFile());
  // A directory in the file's place is the second kind of wrong object; here any error text will
  // do.
  std::filesystem::create_directory(UserFile());
  EXPECT_FALSE(Reopen()->LoadError().empty());
}

TEST_F(ProfileStoreTest, SavesMergeWithWhatOthersSavedMeanwhile) {
  // Both stores are opened before either writes, so the second starts without knowing what the
  // first will save.
  auto first = Reopen();
  auto second = Reopen();
  ASSERT_TRUE(first->WriteProfileInt(L"Options", L"WebMode", 1));
  ASSERT_TRUE(first->WriteProfileString(L"Recent File List", L"File1", L"a"));
  // Were the second store to write just its own picture of the file, WebMode would be lost. Its
  // changes have to be applied to the file's present contents.
  ASSERT_TRUE(second->WriteProfileInt(L"Options", L"WebPort", 8080));
  // Deletions are merged too: this removes a section that the other store created.
  ASSERT_TRUE(second->DeleteProfileSection(L"Recent File List"));
  auto again = Reopen();
  EXPECT_EQ(again->GetProfileInt(L"Options", L"WebMode", 0), 1);
  EXPECT_EQ(again->GetProfileInt(L"Options", L"WebPort", 0), 8080);
  EXPECT_TRUE(again->GetEntryNames(L"Recent File List").empty());
  // The store that saved last also sees what the other saved.
  EXPECT_EQ(second->GetProfileInt(L"Options", L"WebMode", 0), 1);
}

TEST_F(ProfileStoreTest, ABatchSavesOnceAtItsEnd) {
  {
    ProfileBatch outer(m_user);
    {
      ProfileBatch inner(m_user);
      EXPECT_TRUE(m_user->WriteProfileInt(L"Options", L"A", 1));
    }
    EXPECT_TRUE(m_user->WriteProfileInt(L"Options", L"B", 2));
    // Two writes and the end of the inner batch have passed without a save; the file appears when
    // the outermost batch ends. Reads meanwhile see the changes in memory.
    EXPECT_FALSE(std::filesystem::exists(UserFile()));
    EXPECT_EQ(m_user->GetProfileInt(L"Options", L"A", 0), 1);
  }
  EXPECT_FALSE(m_user->HasUnsavedChanges());
  EXPECT_EQ(StoredOptionCount(), 2u);
}

// Writing what the store already holds leaves the file alone: the same
// file (not one put in its place) with the same contents.
TEST_F(ProfileStoreTest, WritesThatChangeNothingSaveNothing) {
  ASSERT_TRUE(m_user->WriteProfileString(L"Info", L"CurrentLanguage", L"ENGB"));
  ASSERT_TRUE(m_user->WriteProfileInt(L"Options", L"CharSet", 0));
  const std::string link = m_root + "/link";
  // The cases run in order on one store and build on each other: the fourth turns CharSet from the
  // number 0 into the text "0", which the checks after the loop look for. A change of type thus
  // counts as a change.
  struct Case {
    const char* what;
    std::function<bool()> write;
    bool saves;
  } cases[] = {
      {"same text", [&] { return m_user->WriteProfileString(L"info", L"currentlanguage", L"ENGB"); }, false},
      {"same number", [&] { return m_user->WriteProfileInt(L"Options", L"CharSet", 0); }, false},
      {"delete of a missing value", [&] { return m_user->DeleteProfileValue(L"Options", L"Absent"); }, false},
      {"same number as text", [&] { return m_user->WriteProfileString(L"Options", L"CharSet", L"0"); }, true},
      {"other text", [&] { return m_user->WriteProfileString(L"Info", L"CurrentLanguage", L"DEDE"); }, true},
  };
  for (const Case& c : cases) {
    // A hard link holds the file as it was: a save puts another in its place.
    std::filesystem::remove(link);
    std::filesystem::create_hard_link(UserFile(), link);
    // A write that changes nothing still reports success.
    EXPECT_TRUE(c.write()) << c.what;
    // equivalent is true while both names lead to the same file on disk. A save moves a new file
    // into place, leaving the link on the old one.
    EXPECT_EQ(!std::filesystem::equivalent(UserFile(), link), c.saves) << c.what;
  }
  std::filesystem::remove(link);
  auto again = Reopen();
  EXPECT_EQ(again->GetProfileString(L"Info", L"CurrentLanguage", L""), L"DEDE");
  EXPECT_EQ(again->GetProfileString(L"Options", L"CharSet", L""), L"0");

  // A change left unsaved by a failed save is still saved by such a write.
  std::filesystem::rename(Folder(), Folder() + ".away");
  WriteBytes(Folder(), "in the way");
  // The save fails, but memory now holds 2. The same write below therefore changes nothing in
  // memory and must save all the same, because the change is still pending.
  EXPECT_FALSE(m_user->WriteProfileInt(L"Options", L"WebMode", 2));
  std::filesystem::remove(Folder());
  std::filesystem::rename(Folder() + ".away", Folder());
  EXPECT_TRUE(m_user->WriteProfileInt(L"Options", L"WebMode", 2));
  EXPECT_FALSE(m_user->HasUnsavedChanges());
  EXPECT_EQ(Reopen()->GetProfileInt(L"Options", L"WebMode", 0), 2);
}

TEST_F(ProfileStoreTest, AFailedSaveKeepsTheChangeForTheNextSave) {
  // A file where the profile folder belongs makes every save fail.
  WriteBytes(Folder(), "in the way");
  EXPECT_FALSE(m_user->WriteProfileInt(L"Options", L"WebMode", 2));
  EXPECT_FALSE(m_user->LastError().empty());
  EXPECT_TRUE(m_user->HasUnsavedChanges());
  // The store answers with the new value although it is not on disk yet.
  EXPECT_EQ(m_user->GetProfileInt(L"Options", L"WebMode", 0), 2);
  std::filesystem::remove(Folder());
  // With the obstacle gone, Flush alone saves the pending change and clears the error.
  EXPECT_TRUE(m_user->Flush());
  EXPECT_TRUE(m_user->LastError().empty());
  EXPECT_EQ(Reopen()->GetProfileInt(L"Options", L"WebMode", 0), 2);
}

TEST_F(ProfileStoreTest, WritesOutsideTheLimitsAreRefused) {
  // The machine-wide profile is opened read-only, so even a valid write is refused.
  auto machine = OpenMachine();
  EXPECT_TRUE(machine->IsReadOnly());
  EXPECT_FALSE(machine->WriteProfileInt(L"Options", L"WebPort", 1));
  EXPECT_FALSE(m_user->WriteProfileInt(L"", L"Name", 1));
  // Each of these is one past its limit: 256 characters in a name, 65536 in a text and 65537 bytes
  // of binary data.
  EXPECT_FALSE(m_user->WriteProfileInt(L"Options", std::wstring(256, L'n'), 1));
  EXPECT_FALSE(m_user->WriteProfileString(L"Options", L"Long", std::wstring(65536, L't')));
  EXPECT_FALSE(m_user->WriteProfileBinary(L"Options", L"Long", std::string(65537, 'b')));
  EXPECT_FALSE(m_user->DeleteProfileSection(L""));
  // Refused writes must not even create the file.
  EXPECT_FALSE(std::filesystem::exists(UserFile()));
  // A text is cut at its first NUL, which keeps it within the limit.
  EXPECT_TRUE(
      m_user->WriteProfileString(L"Options", L"Cut", std::wstring(L"ab\0", 3) + std::wstring(65536, L't')));
  EXPECT_EQ(Reopen()->GetProfileString(L"Options", L"Cut", L""), L"ab");
}

TEST_F(ProfileStoreTest, ConcurrentWritersLoseNothing) {
  constexpr int kThreads = 6, kWrites = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kWrites; ++i) {
        // One write in ten goes through a batch, four of the forty per thread, so both ways of
        // saving run against each other on the same store.
        if (i % 10 == 0) {
          ProfileBatch batch(m_user);
          // Section and value names are unique to a thread and step, so no write replaces another
          // and 6 x 40 = 240 entries must be there at the end.
          m_user->WriteProfileInt(L"T" + std::to_wstring(t), L"V" + std::to_wstring(i), i);
        } else {
          m_user->WriteProfileInt(L"T" + std::to_wstring(t), L"V" + std::to_wstring(i), i);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Read through a new store, as an entry that reached memory but not the file would count as
  // lost.
  auto again = Reopen();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(again->GetEntryNames(L"T" + std::to_wstring(t)).size(), static_cast<std::size_t>(kWrites));
  }
}

TEST_F(ProfileStoreTest, RegistryFolderMovesBothFiles) {
  // The user's and the machine's file lie in separate folders under one root, with the same path
  // below them.
  EXPECT_EQ(UserFile(), m_root + "/user/BelvorKDN/SCADA/registry.xml");
  EXPECT_EQ(MachineFile(), m_root + "/machine/BelvorKDN/SCADA/registry.xml");
  EXPECT_EQ(m_user->Path(), UserFile());
}

TEST(ProfilePaths, UserFileFollowsTheConfigFolder) {
  // This variable moves both files, so it has to be unset for the config folder to count.
  unsetenv(bvprofile::kRegistryDirVariable);
  const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
  // Copied because a later setenv may invalidate the text that getenv returned. Environment
  // variables belong to the whole process, so the old value is put back at the end.
  const std::string saved = oldConfig ? oldConfig : "";
  // The closing slash must not lead to a double one in the path.
  setenv("XDG_CONFIG_HOME", "/cfg/home/", 1);
  EXPECT_EQ(bvprofile::UserProfileFile(L"BelvorKDN/SCADA"), "/cfg/home/BelvorKDN/SCADA/registry.xml");
  // The ending is 29 characters long, so finding it at size - 29 means that the path ends with it.
  // The folder before it is left open.
  EXPECT_EQ(bvprofile::MachineProfileFile(L"BelvorKDN/SCADA").rfind("/BelvorKDN/SCADA/registry.xml"),
            bvprofile::MachineProfileFile(L"BelvorKDN/SCADA").size() - 29);
  // A relative folder is no folder (XDG): the home folder's .config is used.
  setenv("XDG_CONFIG_HOME", "relative", 1);
  EXPECT_EQ(bvprofile::UserProfileFile(L"K").find("relative"), std::string::npos);
  // Empty, absolute or doubled parts and dot names could lead out of the folder or name it in a
  // second way. They give an empty path.
  for (const wchar_t* bad : {L"", L"/abs", L"a/../b", L"a//b", L"..", L"a/."}) {
    EXPECT_EQ(bvprofile::UserProfileFile(bad), "") << Utf16ToUtf8(bad);
  }
  if (oldConfig)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
