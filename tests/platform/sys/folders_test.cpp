/*
 * Runs the folder, file, lock and process helpers of bvsys against the real file system and real
 * child processes. The fixture tests work below a scratch path that is cleared before and after
 * each of them, so nothing carries over from one to the next. The fixture only picks the path; a
 * test that needs the folder makes it first. The user folder test steers its lookups through
 * environment variables instead. The two process tests start /bin/sh: one collects its output from
 * a pipe, the other lets the child go and waits for a file it writes later.
 */
#include "platform/sys/folders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/sys/host.h"
#include "platform/sys/process.h"
#include "support/environment.h"

namespace {

namespace fs = std::filesystem;

class FoldersTest : public ::testing::Test {
 protected:
  // The process id keeps test programs that run at the same time apart. The removal clears what an
  // earlier run with the same id may have left behind; remove_all accepts a missing path.
  void SetUp() override {
    root_ = (fs::temp_directory_path() / ("bv_folders_" + std::to_string(::getpid()))).string();
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string root_;
};

TEST_F(FoldersTest, MakesMissingFoldersWithTheirMode) {
  // The doubled and the trailing slash must not count as parts of their own: the path has to come
  // out as a/b/c below the root.
  const std::string deep = root_ + "/a//b/c/";
  std::string error;
  ASSERT_TRUE(bvsys::MakeFolders(deep, 0700, &error)) << error;
  EXPECT_EQ(bvsys::GetPathKind(root_ + "/a/b/c"), bvsys::PathKind::kFolder);
  // A folder in the middle of the path is looked at, not the last one, because the mode has to
  // reach every folder made on the way.
  struct stat st {};
  ASSERT_EQ(::stat((root_ + "/a/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(bvsys::MakeFolders(deep)) << "existing folders are fine";

  // A file in the way: no folder, and the message names the part.
  std::ofstream(root_ + "/file") << "x";
  EXPECT_FALSE(bvsys::MakeFolders(root_ + "/file/sub", 0700, &error));
  EXPECT_NE(error.find(root_ + "/file/sub"), std::string::npos) << error;
  // An existing path is accepted only when it is a folder; a plain file as the last part fails
  // just like one in the middle.
  EXPECT_FALSE(bvsys::MakeFolders(root_ + "/file", 0700, &error));
}

TEST_F(FoldersTest, ClaimsOnlyARealFolderOfTheUser) {
  // The chmod that follows sets exactly 0777 whatever the umask is, so the claim has group and
  // other bits to take away.
  ASSERT_TRUE(bvsys::MakeFolders(root_ + "/own", 0777));
  ::chmod((root_ + "/own").c_str(), 0777);
  // The second argument names the permission bits that must not stay: 0777 without 077 leaves the
  // 0700 read back below.
  EXPECT_EQ(bvsys::ClaimOwnFolder(root_ + "/own", 077), bvsys::OwnFolder::kOk);
  struct stat st {};
  ASSERT_EQ(::stat((root_ + "/own").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The link leads to a folder that was just claimed with success, so the refusal can only come
  // from the link itself. GetPathKind follows links unless its second argument is false, which is
  // why the same path is a folder in one call and a link in the other.
  fs::create_directory_symlink(root_ + "/own", root_ + "/link");
  EXPECT_EQ(bvsys::ClaimOwnFolder(root_ + "/link", 077), bvsys::OwnFolder::kNotAFolder);
  EXPECT_EQ(bvsys::GetPathKind(root_ + "/link", false), bvsys::PathKind::kLink);
  EXPECT_EQ(bvsys::GetPathKind(root_ + "/link"), bvsys::PathKind::kFolder);
  int error = 0;
  EXPECT_EQ(bvsys::ClaimOwnFolder(root_ + "/missing", 077, &error), bvsys::OwnFolder::kUnreadable);
  EXPECT_EQ(error, ENOENT);
}

TEST_F(FoldersTest, NewFilesAreNeverOverwrittenAndListed) {
  ASSERT_TRUE(bvsys::MakeFolders(root_));
  EXPECT_EQ(bvsys::WriteNewFile(root_ + "/one.txt", "first", 0600), bvsys::NewFile::kWritten);
  EXPECT_EQ(bvsys::WriteNewFile(root_ + "/one.txt", "second", 0600), bvsys::NewFile::kExists);
  std::ifstream in(root_ + "/one.txt");
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "first");

  // The name is prefix, six characters chosen by the call, then suffix. Only the length can be
  // compared, since those characters are not known beforehand.
  const std::string unique = bvsys::WriteUniqueFile(root_ + "/lib-", ".so", "bytes");
  ASSERT_FALSE(unique.empty());
  EXPECT_EQ(unique.size(), (root_ + "/lib-XXXXXX.so").size());
  EXPECT_EQ(bvsys::GetPathKind(unique), bvsys::PathKind::kFile);
  int error = 0;
  // The folder part of the prefix is not created on demand; the empty name signals the failure and
  // the error code tells why.
  EXPECT_TRUE(bvsys::WriteUniqueFile(root_ + "/nowhere/lib-", ".so", "x", &error).empty());
  EXPECT_EQ(error, ENOENT);

  // The order of a listing is not relied on, hence the sort: "lib-" comes before "one.txt", which
  // puts the latter at index 1. A count of exactly 2 also shows that "." and ".." are left out.
  std::vector<std::string> names = bvsys::ListFolder(root_);
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[1], "one.txt");
  EXPECT_TRUE(bvsys::RemoveFile(unique));
  EXPECT_FALSE(bvsys::RemoveFile(unique));
  EXPECT_TRUE(bvsys::ListFolder(root_ + "/missing").empty());
}

TEST_F(FoldersTest, AReplacedFileIsWholeAndTheOldOneStaysOnFailure) {
  ASSERT_TRUE(bvsys::MakeFolders(root_));
  const std::string path = root_ + "/registry.xml";
  std::string error;
  ASSERT_TRUE(bvsys::ReplaceFile(path, "first", 0600, &error)) << error;
  // The two contents differ in length, 5 against 10 bytes, so the stamps differ in size even if
  // both writes get the same time.
  bvsys::FileStamp first;
  ASSERT_TRUE(bvsys::GetFileStamp(path, first));
  EXPECT_EQ(first.size, 5u);
  ASSERT_TRUE(bvsys::ReplaceFile(path, "the second", 0600, &error)) << error;
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "the second");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  bvsys::FileStamp second;
  ASSERT_TRUE(bvsys::GetFileStamp(path, second));
  EXPECT_FALSE(second == first);
  EXPECT_EQ(bvsys::ListFolder(root_), std::vector<std::string>{"registry.xml"});  // no temporary file left

  EXPECT_FALSE(bvsys::ReplaceFile(root_ + "/missing/registry.xml", "x", 0600, &error));
  EXPECT_NE(error.find(root_ + "/missing/registry.xml"), std::string::npos) << error;
  EXPECT_FALSE(bvsys::GetFileStamp(root_ + "/missing/registry.xml", second));

  int code = 0;
  EXPECT_TRUE(bvsys::RenameFile(path, path + ".bad", &code));
  EXPECT_EQ(bvsys::GetPathKind(path), bvsys::PathKind::kNone);
  // The first rename moved the file away, so the same call now fails for want of a source.
  EXPECT_FALSE(bvsys::RenameFile(path, path + ".bad", &code));
  EXPECT_EQ(code, ENOENT);
}

TEST_F(FoldersTest, AFolderLockKeepsOtherLockersOutUntilItGoes) {
  ASSERT_TRUE(bvsys::MakeFolders(root_));
  // Another locker: its own opening of the folder, asking without waiting.
  const auto othersMayLock = [&] {
    // A flock lock belongs to the opening of the file, not to the process. A second open in this
    // same process therefore competes with FolderLock just as another program would.
    const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY);
    const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    // Closing also drops a lock the probe has just won, so asking never leaves the folder locked.
    if (fd >= 0) ::close(fd);
    return locked;
  };
  {
    // The inner block ends the life of the lock; its destructor has to release the folder before
    // the next probe.
    const bvsys::FolderLock lock(root_);
    ASSERT_TRUE(lock.Locked()) << lock.Error();
    EXPECT_FALSE(othersMayLock());
  }
  EXPECT_TRUE(othersMayLock());
  const bvsys::FolderLock missing(root_ + "/missing");
  EXPECT_FALSE(missing.Locked());
  EXPECT_EQ(missing.Error(), ENOENT);
}

TEST(UserFolders, XdgVariablesWinWhenAbsoluteElseTheHomeFolder) {
  ScopedEnvironment env;
  // The trailing slash is there on purpose: joining must not give "/home/ada//.local/share".
  env.Set("HOME", "/home/ada/");
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) env.Set(name, nullptr);
  EXPECT_EQ(bvsys::UserBaseFolder(bvsys::UserFolderKind::kData), "/home/ada/.local/share");
  EXPECT_EQ(bvsys::UserBaseFolder(bvsys::UserFolderKind::kConfig), "/home/ada/.config");
  EXPECT_EQ(bvsys::UserBaseFolder(bvsys::UserFolderKind::kCache), "/home/ada/.cache");
  // UserBaseFolder drops the trailing slash, while EnvironmentPath below returns the text as it
  // was set. A relative value counts as not set for both: one falls back to the home folder, the
  // other gives an empty string.
  env.Set("XDG_CACHE_HOME", "/var/cache/ada/");
  env.Set("XDG_CONFIG_HOME", "relative/config");
  EXPECT_EQ(bvsys::UserBaseFolder(bvsys::UserFolderKind::kCache), "/var/cache/ada");
  EXPECT_EQ(bvsys::UserBaseFolder(bvsys::UserFolderKind::kConfig), "/home/ada/.config");
  EXPECT_EQ(bvsys::EnvironmentPath("XDG_CACHE_HOME"), "/var/cache/ada/");
  EXPECT_EQ(bvsys::EnvironmentPath("XDG_CONFIG_HOME"), "");
  env.Set("XDG_CONFIG_HOME", "");
  EXPECT_EQ(bvsys::EnvironmentPath("XDG_CONFIG_HOME"), "");
}

TEST(ProcessOutput, ReadsUntilThePipeEnds) {
  bvsys::SpawnOptions options;
  // The pause splits the output into two writes, so the reader has to cope with a stretch in which
  // there is neither data nor an end.
  options.argv = {"/bin/sh", "-c", "printf abc; sleep 0.05; printf def"};
  options.pipe_output = true;
  int error = 0;
  auto process = bvsys::Process::Spawn(options, &error);
  ASSERT_TRUE(process) << error;
  std::string all, piece;
  bvsys::Process::Output state;
  int rounds = 0;
  // The round limit keeps a pipe that never ends from hanging the test. The state is checked again
  // after the loop to tell a real end from a used-up limit.
  while ((state = process->ReadOutput(piece, 10)) != bvsys::Process::Output::kEnded && ++rounds < 1000) {
    if (state == bvsys::Process::Output::kData) all += piece;
  }
  EXPECT_EQ(state, bvsys::Process::Output::kEnded);
  EXPECT_EQ(all, "abcdef");
  process->CloseOutput();
  EXPECT_EQ(process->ReadOutput(piece, 0), bvsys::Process::Output::kEnded);
}

// A released child runs on after its object is gone; the files processes
// have mapped include this program and the child's.
TEST(ProcessRelease, TheChildOutlivesItsObjectAndItsFilesAreMapped) {
  const std::string marker = std::filesystem::temp_directory_path() / ("bv_release_" + std::to_string(getpid()));
  // A marker left from an earlier run would let the test pass without the child having done
  // anything.
  std::filesystem::remove(marker);
  {
    // The child sleeps 0.2 s before it writes, so that the marker normally appears only after the
    // block has ended and the process object is gone.
    bvsys::SpawnOptions options;
    options.argv = {"/bin/sh", "-c", "sleep 0.2; echo x > '" + marker + "'"};
    int error = 0;
    auto process = bvsys::Process::Spawn(options, &error);
    ASSERT_TRUE(process) << error;
    process->Release();
  }
  const std::vector<std::string> mapped = bvsys::FilesMappedByProcesses();
  EXPECT_NE(std::find(mapped.begin(), mapped.end(), bvsys::ExecutablePath()), mapped.end());
  // 500 rounds of 10000 microseconds give the child about 5 s at the least, against the 0.2 s it
  // sleeps.
  for (int i = 0; i < 500 && !std::filesystem::exists(marker); ++i) usleep(10000);  // bounded wait for the child
  EXPECT_TRUE(std::filesystem::exists(marker));
  std::filesystem::remove(marker);
}

}  // namespace
