/*
 * Checks where the program keeps its files and how it reads version information. The folder tests
 * run in a temporary home folder and look at the path, the access rights and the refusal of
 * unsuitable places, where an empty text means failure. FindCommonDataFolder creates what it
 * returns, while UserApplicationFolder only puts a path together. The version tests cover the
 * choice of a language, a resource filled in by hand, and the data compiled into the program.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/folders/directoryman.h"
#include "base/folders/version.h"
#include "base/text/convert.h"
#include "belvor_version.h"
#include "support/environment.h"

namespace fs = std::filesystem;

namespace {

// Points HOME at a fresh temporary folder for one test, without the XDG
// folders, and puts the environment back afterwards.
class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/belvor-home-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    env_.Set("HOME", root_.c_str());
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME"}) env_.Set(name, nullptr);
  }
  void TearDown() override {
    std::error_code ec;
    // A test may have changed the rights of the folder, so the owner's rights are put back before
    // it is removed. Errors go to ec, because a failed clean-up should not throw out of TearDown.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }
  // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky. If
  // stat fails the result is 0, but the expectation inside has already failed the test.
  static mode_t Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }

  ScopedEnvironment env_;
  std::string root_;
};

TEST_F(TempHome, DataFolderDefaultsUnderLocalShareAndIsCreatedPrivate) {
  std::string folder = Utf16ToUtf8(CDirectoryMan::FindCommonDataFolder());
  EXPECT_EQ(folder, root_ + "/.local/share/BelvorKDN/SCADA");
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(Mode(folder), 0700u);
  EXPECT_EQ(Mode(root_ + "/.local/share/BelvorKDN"), 0700u);
  // A second call finds the same folder.
  EXPECT_EQ(Utf16ToUtf8(CDirectoryMan::FindCommonDataFolder()), folder);
}

TEST_F(TempHome, XdgDataHomeWinsWhenAbsoluteAndIsIgnoredWhenRelative) {
  // The trailing slash is deliberate: the expected path has a single slash at that place.
  setenv("XDG_DATA_HOME", (root_ + "/xdg/").c_str(), 1);
  EXPECT_EQ(Utf16ToUtf8(CDirectoryMan::FindCommonDataFolder()), root_ + "/xdg/BelvorKDN/SCADA");
  setenv("XDG_DATA_HOME", "relative/data", 1);
  EXPECT_EQ(Utf16ToUtf8(CDirectoryMan::FindCommonDataFolder()), root_ + "/.local/share/BelvorKDN/SCADA");
}

TEST_F(TempHome, TheApplicationHasItsFolderUnderEachBaseFolder) {
  EXPECT_EQ(Utf16ToUtf8(ApplicationSubfolder()), "BelvorKDN/SCADA");
  EXPECT_EQ(UserApplicationFolder(bvsys::UserFolderKind::kCache), root_ + "/.cache/BelvorKDN/SCADA");
  EXPECT_EQ(UserApplicationFolderOrTemporary(bvsys::UserFolderKind::kCache),
            root_ + "/.cache/BelvorKDN/SCADA");
  env_.Set("XDG_DATA_HOME", "/srv/data");
  EXPECT_EQ(UserApplicationFolder(bvsys::UserFolderKind::kData), "/srv/data/BelvorKDN/SCADA");
  EXPECT_FALSE(fs::exists("/srv/data/BelvorKDN"));  // nothing is created
}

TEST_F(TempHome, FolderOthersCanWriteIsTightenedAndLinkIsRefused) {
  fs::create_directories(root_ + "/.local/share/BelvorKDN/SCADA");
  // The umask limits the rights of newly created folders, so chmod is needed to get exactly 0777.
  // Afterwards the write bits of group and others, 022, must be gone.
  chmod((root_ + "/.local/share/BelvorKDN/SCADA").c_str(), 0777);
  EXPECT_FALSE(CDirectoryMan::FindCommonDataFolder().empty());
  EXPECT_EQ(Mode(root_ + "/.local/share/BelvorKDN/SCADA") & 022, 0u);

  // A link planted in place of the folder is not followed.
  setenv("XDG_DATA_HOME", (root_ + "/other").c_str(), 1);
  fs::create_directories(root_ + "/other");
  // The inner folder exists behind the link, so following the link would succeed. An empty result
  // therefore comes from refusing the link, not from a missing folder.
  fs::create_directories(root_ + "/elsewhere/SCADA");
  fs::create_directory_symlink(root_ + "/elsewhere", root_ + "/other/BelvorKDN");
  EXPECT_TRUE(CDirectoryMan::FindCommonDataFolder().empty());
}

TEST_F(TempHome, UncreatableFolderGivesEmptyText) {
  // A file where a folder of the path should be: nothing can be created,
  // whatever the rights of the user running the test.
  std::ofstream(root_ + "/.local") << "not a folder";
  // The temporary stream was closed at the end of its statement, so the file is in place before
  // the folder is looked for.
  EXPECT_TRUE(CDirectoryMan::FindCommonDataFolder().empty());
}

TEST(AppFolder, IsTheProgramFolderWithTrailingSlash) {
  std::wstring dir = GetAppDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), L'/');
  EXPECT_TRUE(fs::exists(Utf16ToUtf8(GetModuleFileName())));
  // The slash at the end of the folder lets a file name be appended directly. "test_base" is the
  // name of the test program, so this line has to change if the program is renamed.
  EXPECT_EQ(Utf16ToUtf8(dir) + "test_base", Utf16ToUtf8(GetModuleFileName()));
}

// Each list entry holds the language in its low 16 bits, and the result is an index into the list,
// or -1 if it is empty. The low 10 bits of a language are its primary language: 0x0807 and 0x0407
// both give 0x07, so the third case picks index 1. In the second case all entries share 0x07, and
// index 2 shows that an exact match goes first.
TEST(VersionTranslation, ChoosesByLanguageRules) {
  struct Case {
    std::vector<uint32_t> list;
    uint16_t user;
    int expected;
  } cases[] = {
      {{0x04B00409}, 0x0407, 0},                          // only US English: taken for a German user
      {{0x04B00C07, 0x04B00407, 0x04B00807}, 0x0807, 2},  // exact language first
      {{0x04B00409, 0x04B00407}, 0x0807, 1},              // same primary language
      {{0x04B0040C, 0x04B00000, 0x04B00409}, 0x0407, 1},  // neutral before English
      {{0x04B0040C, 0x04B00809}, 0x0407, 1},              // English by its primary language
      {{0x04B0040C, 0x04B00410}, 0x0407, 0},              // nothing fits: the first
      {{}, 0x0407, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ChooseVersionTranslation(c.list, c.user), c.expected);
}

TEST(VersionInfo, PartsAndStringsOfAResource) {
  CFileVersionInfo::Resource r{};
  r.fixed.file_version_ms = (7u << 16) | 2u;
  r.fixed.file_version_ls = (1u << 16) | 15u;
  r.translations = {0x04B0040C, 0x04B00409};
  // The string sets stand in the same order as the translations, so choosing entry 1 for 0x0409
  // must lead to the "en" strings.
  r.strings = {std::vector<std::wstring>(CFileVersionInfo::kStringCount, L"fr"),
               std::vector<std::wstring>(CFileVersionInfo::kStringCount, L"en")};
  CFileVersionInfo info;
  ASSERT_TRUE(info.ReadFromResource(r, 0x0409));
  EXPECT_EQ(info.GetFileVersion(3), 7);
  EXPECT_EQ(info.GetFileVersion(2), 2);
  EXPECT_EQ(info.GetFileVersion(1), 1);
  EXPECT_EQ(info.GetFileVersion(0), 15);
  EXPECT_EQ(info.GetFileVersion(4), 0);
  EXPECT_EQ(info.GetInternalName(), L"en");
  info.Reset();
  EXPECT_EQ(info.GetInternalName(), L"");
  EXPECT_EQ(info.GetFileVersion(3), 0);
}

TEST(VersionInfo, ProgramVersionIsCompiledIn) {
  CFileVersionInfo info;
  ASSERT_TRUE(info.ReadFromModule());
  EXPECT_EQ(info.GetFileVersion(3), BELVOR_VERSION_MAJOR);
  EXPECT_EQ(info.GetFileVersion(0), BELVOR_VERSION_BUILD);
  EXPECT_EQ(info.GetProductName(), Utf8ToUtf16(BELVOR_PRODUCT_NAME));
  EXPECT_TRUE(info.ReadFromFile(GetModuleFileName()));
  EXPECT_FALSE(info.ReadFromFile(L"/etc/hostname"));
  // After a failed read the object must give empty texts, even though it was filled successfully
  // before.
  EXPECT_EQ(info.GetInternalName(), L"");
  EXPECT_FALSE(info.ReadFromFile(L"/no/such/file"));

  std::wstring expected = Utf8ToUtf16(BELVOR_PRODUCT_NAME) + L" v" + std::to_wstring(BELVOR_VERSION_MAJOR) +
                          L"." + std::to_wstring(BELVOR_VERSION_MINOR) + L"." +
                          std::to_wstring(BELVOR_VERSION_PATCH) + L"." +
                          std::to_wstring(BELVOR_VERSION_BUILD);
  EXPECT_EQ(BuildVersionText(), expected);
}

}  // namespace
