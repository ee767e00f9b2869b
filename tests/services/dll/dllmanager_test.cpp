/*
 * Checks how DllManager takes shared objects out of a package, writes them to a private folder,
 * loads them and calls their exports. Each fixture test starts with a fresh temporary root and a
 * package whose two sections hold the same image. The manager and the folder path are program-wide
 * state, so TearDown releases the modules first, then the installed package, then the path. The
 * last two tests drive PrivateLibraryFolder alone, with no package installed.
 */
#include "services/dll/dllmanager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/scoped_install.h"

namespace fs = std::filesystem;

namespace {

// A path that cannot be opened gives an empty string rather than an error, which is why SetUp
// checks the size of the image.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A missing folder and an empty one both give an empty list, so a test that expects no files
// passes in either case. The order is whatever the directory iterator yields; sort before
// comparing several names.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (!fs::exists(dir)) return names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

// A package double: its library sections hold the test shared object.
class DllManagerTest : public ::testing::Test {
 protected:
  // A fatal assertion here keeps the test body from running when the folder or the image is
  // unavailable; TearDown runs all the same.
  void SetUp() override {
    // mkdtemp writes the generated name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/dllmanager_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    // Nothing here creates the folder itself; a test below checks that it exists with mode 0700
    // after the first load.
    folder_ = root_ + "/libs";
    PrivateLibraryFolder::SetPath(folder_);
    image_ = ReadFile(BELVOR_TEST_DLL_PATH);
    ASSERT_GT(image_.size(), 64u);
    package_ = std::make_unique<DllSections>();
    package_->AddSection({L"TestLib.dll"}, image_);
    // Two names share one section, which lets a test load it by one name and then ask for it by
    // the other.
    package_->AddSection({L"other.dll", L"alias.dll"}, image_);
    installed_.emplace(&DllManager::SetPackage, package_.get(), nullptr);
  }
  void TearDown() override {
    // Has to come while the folder path is still set and the package still installed, since
    // releasing also deletes the library files.
    DllManager::ReleaseAll();
    installed_.reset();
    PrivateLibraryFolder::SetPath("");
    fs::remove_all(root_);
  }

  // Resolves an export of the test library without a Load before it. The check is not fatal, so
  // after a failure the caller still receives the null pointer.
  void* Fn(const wchar_t* name) {
    void* f = DllManager::Resolve(L"TestLib.dll", name);
    EXPECT_NE(f, nullptr) << "missing export";
    return f;
  }

  std::string root_, folder_, image_;
  std::unique_ptr<DllSections> package_;
  // Declared after package_ and therefore destroyed before it, so the manager's raw pointer does
  // not outlast the package. The optional lets SetUp install late and TearDown uninstall early.
  std::optional<testsupport::ScopedInstall> installed_;
};

TEST_F(DllManagerTest, LoadsOnceAndCachesUnderTheExactName) {
  EXPECT_EQ(DllManager::Find(L"TestLib.dll"), nullptr);
  DllManager::Module* m = DllManager::Load(L"TestLib.dll", false);
  ASSERT_NE(m, nullptr) << DllManager::LastError();
  EXPECT_EQ(m->use_count, 1);
  EXPECT_NE(m->handle, nullptr);
  // A second instruction bound to the same name finds it: no second load.
  EXPECT_EQ(DllManager::Find(L"TestLib.dll"), m);
  // Find only looks the module up and adds no use; a single file written shows that there was a
  // single load.
  EXPECT_EQ(m->use_count, 1);
  EXPECT_EQ(package_->Writer().Written().size(), 1u);

  // Letter case matters: another name, which this package does not carry.
  EXPECT_EQ(DllManager::Find(L"testlib.dll"), nullptr);
  EXPECT_EQ(DllManager::Load(L"testlib.dll", false), nullptr);
  EXPECT_NE(DllManager::LastError().find("testlib.dll"), std::string::npos);
  // The failed lookup under the other spelling leaves just the first module in the cache.
  EXPECT_EQ(DllManager::CacheSize(), 1u);
}

TEST_F(DllManagerTest, LibrariesGoToThePrivateFolderAndAreDeletedOnRelease) {
  ASSERT_NE(DllManager::Load(L"TestLib.dll", false), nullptr);
  struct stat st {};
  ASSERT_EQ(stat(folder_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const auto files = FilesIn(folder_);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(PrivateLibraryFolder::IsOwnFileName(files[0])) << files[0];
  // The file carries a generated name, not the library's, so the path the writer recorded is
  // compared with what is found on disk.
  EXPECT_EQ(package_->Writer().Written()[0], folder_ + "/" + files[0]);

  DllManager::ReleaseAll();
  EXPECT_EQ(DllManager::CacheSize(), 0u);
  EXPECT_TRUE(FilesIn(folder_).empty());

  // A newly opened package provides it again.
  DllSections reopened;
  reopened.AddSection({L"TestLib.dll"}, image_);
  DllManager::SetPackage(&reopened);
  EXPECT_NE(DllManager::Load(L"TestLib.dll", false), nullptr);
  // The local package dies at the end of this test, so its module is released and package_ is put
  // back before that.
  DllManager::ReleaseAll();
  DllManager::SetPackage(package_.get());
}

TEST_F(DllManagerTest, AFailedNameIsNotCachedAndIsAskedForAgain) {
  EXPECT_EQ(DllManager::Load(L"absent.dll", false), nullptr);
  EXPECT_EQ(DllManager::CacheSize(), 0u);
  package_->AddSection({L"absent.dll"}, image_);
  EXPECT_NE(DllManager::Load(L"absent.dll", false), nullptr);
}

TEST_F(DllManagerTest, ASectionGivesUpItsBytesOnceLoaded) {
  ASSERT_NE(DllManager::Load(L"other.dll", false), nullptr);
  // Both names lead to the same section, and loading it as other.dll has already used up the
  // bytes.
  EXPECT_EQ(DllManager::Load(L"alias.dll", false), nullptr);
  EXPECT_FALSE(DllManager::LastError().empty());
}

TEST_F(DllManagerTest, ImagesThatAreNotSharedObjectsForThisMachineAreRefused) {
  std::string windows = "MZ\x90";
  windows.resize(512, '\0');
  // A copy of the working image with one byte changed, so that the class byte alone can be the
  // reason for the refusal.
  std::string elf32 = image_;
  elf32[4] = 1;  // ELFCLASS32
  // The literal for short.dll is split after \x7f because E is a hex digit and would otherwise be
  // read as part of the escape.
  struct Case {
    const wchar_t* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {L"win.dll", windows, "Windows DLL"},
      {L"text.dll", std::string(200, 'x'), "not a shared object"},
      {L"short.dll",
       "\x7f"
       "EL",
       "not a shared object"},
      {L"elf32.dll", elf32, "another kind of machine"},
  };
  for (const Case& c : cases) {
    package_->AddSection({c.name}, c.bytes);
    EXPECT_EQ(DllManager::Load(c.name, false), nullptr);
    EXPECT_NE(DllManager::LastError().find(c.message), std::string::npos) << DllManager::LastError();
  }
  // The refusals must leave nothing behind, neither a file nor a cache entry.
  EXPECT_TRUE(FilesIn(folder_).empty());
  EXPECT_EQ(DllManager::CacheSize(), 0u);
}

TEST_F(DllManagerTest, NoPackageProvidesNothing) {
  DllManager::SetPackage(nullptr);
  EXPECT_EQ(DllManager::Load(L"TestLib.dll", false), nullptr);
  EXPECT_EQ(DllManager::Resolve(L"TestLib.dll", L"tl_add"), nullptr);
  DllManager::SetPackage(package_.get());
}

TEST_F(DllManagerTest, MissingExportsResolveToNull) {
  ASSERT_NE(Fn(L"tl_add"), nullptr);
  EXPECT_EQ(DllManager::Resolve(L"TestLib.dll", L"tl_no_such_function"), nullptr);
  // A null module gives a null function, even for a name that the library does export.
  EXPECT_EQ(DllManager::GetFunction(nullptr, L"tl_add"), nullptr);
}

TEST_F(DllManagerTest, ByValueCallsOfEveryResultKind) {
  // Both accepted convention letters must give the same results for every signature below.
  for (wchar_t conv : {L'c', L's'}) {
    SCOPED_TRACE(static_cast<char>(conv));
    EXPECT_EQ(static_cast<uint32_t>(DllManager::CallInt32(conv, Fn(L"tl_magic"), {})), 0xC0FFEEu);
    EXPECT_EQ(DllManager::CallInt32(conv, Fn(L"tl_add"), {DllArg::I32(-7), DllArg::I32(3)}), -4);
    // The sum is 0x100000010; cut to 32 bits it leaves 0x10.
    EXPECT_EQ(static_cast<uint32_t>(DllManager::CallInt32(conv, Fn(L"tl_add_u"),
                                                          {DllArg::U32(0xFFFFFFF0u), DllArg::U32(0x20)})),
              0x10u);
    // Both halves of a 64-bit result.
    const int64_t p =
        DllManager::CallInt64(conv, Fn(L"tl_mul64"), {DllArg::I64(0x100000001LL), DllArg::I64(3)});
    // 0x100000001 times 3 has a 3 in each half, so losing or swapping a half would show, except
    // that a swap looks the same here.
    EXPECT_EQ(p, 0x300000003LL);
    EXPECT_FLOAT_EQ(DllManager::CallFloat(conv, Fn(L"tl_half"), {DllArg::F32(5.0f)}), 2.5f);
    // 1 + 0.25 + 0.5 + 2^40, with integer and floating arguments of both widths interleaved. A
    // double holds the sum exactly.
    EXPECT_DOUBLE_EQ(DllManager::CallDouble(
                         conv, Fn(L"tl_mix"),
                         {DllArg::I32(1), DllArg::F64(0.25), DllArg::F32(0.5f), DllArg::I64(1LL << 40)}),
                     1.75 + static_cast<double>(1LL << 40));
    // 0.5 to 5.0 in steps of 0.5 add up to 27.5. On Linux x86-64 eight registers carry floating
    // arguments, so the last two go on the stack.
    std::vector<DllArg> ten;
    for (int i = 1; i <= 10; ++i) ten.push_back(DllArg::F64(i * 0.5));
    EXPECT_DOUBLE_EQ(DllManager::CallDouble(conv, Fn(L"tl_sum_doubles"), ten), 27.5);
    std::vector<DllArg> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back(DllArg::I32(i + 1));
    // 650 is the sum of the squares of 1 to 12, each value times its position. A plain sum would
    // be 78, so an argument that lands in the wrong place changes the result.
    EXPECT_EQ(DllManager::CallInt64(conv, Fn(L"tl_weighted12"), twelve), 650);
  }
}

TEST_F(DllManagerTest, OtherConventionLettersCallNothing) {
  void* count = Fn(L"tl_count");
  void* counter = Fn(L"tl_counter");
  // The counter lives in the library and may have been raised already, so the test compares
  // against its present value and not zero.
  const int32_t before = DllManager::CallInt32('c', counter, {});
  DllManager::CallVoid('c', count, {});
  EXPECT_EQ(DllManager::CallInt32('c', counter, {}), before + 1);
  DllValue v;
  EXPECT_FALSE(DllManager::Call('x', count, {}, DllResultKind::Void, v));
  EXPECT_FALSE(DllManager::Call('c', nullptr, {}, DllResultKind::Void, v));
  // Still one above the start: neither the unknown letter nor the null function reached tl_count.
  EXPECT_EQ(DllManager::CallInt32('c', counter, {}), before + 1);
}

TEST_F(DllManagerTest, ByReferenceArgumentsAreChangedInPlace) {
  int32_t v = 5;
  DllManager::CallVoid('c', Fn(L"tl_increment"), {DllArg::Ptr(&v)});
  EXPECT_EQ(v, 6);

  int32_t a = 3, b = 40;
  // Returns the sum, 3 + 40, besides exchanging the two values.
  EXPECT_EQ(DllManager::CallInt32('s', Fn(L"tl_swap"), {DllArg::Ptr(&a), DllArg::Ptr(&b)}), 43);
  EXPECT_EQ(a, 40);
  EXPECT_EQ(b, 3);

  double values[3] = {1, 2, 3};
  DllManager::CallVoid('c', Fn(L"tl_scale"), {DllArg::Ptr(values), DllArg::I32(3), DllArg::F64(-2)});
  EXPECT_EQ(values[2], -6);

  const char text[] = "seven c";
  EXPECT_EQ(DllManager::CallInt32('c', Fn(L"tl_strlen"), {DllArg::Ptr(const_cast<char*>(text))}), 7);
}

TEST_F(DllManagerTest, WordBufferCallPassesMarkedWordsByAddress) {
  uint32_t words[2] = {11, 22};
  // The size is in bytes, 8 here. Both mask bits are set, so each word is passed as a pointer into
  // the buffer and the swap shows up in words itself.
  EXPECT_EQ(DllManager::CallInt32Words('c', Fn(L"tl_swap"), words, sizeof words, 0b11), 33);
  EXPECT_EQ(words[0], 22u);
  EXPECT_EQ(words[1], 11u);
  uint32_t pair[2] = {2, 5};
  // With an empty mask the words go by value: 2 + 5.
  EXPECT_EQ(DllManager::CallInt32Words('c', Fn(L"tl_add"), pair, sizeof pair, 0), 7);
  EXPECT_EQ(DllManager::CallInt32Words('c', Fn(L"tl_magic"), nullptr, 0, 0), 0xC0FFEE);
}

TEST_F(DllManagerTest, UseCountedLoadAndRelease) {
  DllManager::Module* m = DllManager::GetOrLoad(L"TestLib.dll");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(DllManager::GetOrLoad(L"TestLib.dll"), m);
  // The second GetOrLoad hands out the same module and counts a use, so it takes two releases to
  // drop it from the cache.
  EXPECT_EQ(m->use_count, 2);
  DllManager::Release(L"TestLib.dll");
  EXPECT_EQ(DllManager::Find(L"TestLib.dll"), m);
  DllManager::Release(L"TestLib.dll");
  EXPECT_EQ(DllManager::Find(L"TestLib.dll"), nullptr);
}

TEST(PrivateLibraryFolderTest, CleanDeletesOnlyOwnFiles) {
  char tmpl[] = "/tmp/libfolder_test_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  PrivateLibraryFolder::SetPath(dir);
  // Own names are bvlib-, six characters and .so. The first two match; the others have five
  // characters, no prefix or a further suffix.
  for (const char* name :
       {"bvlib-a1B2c3.so", "bvlib-zzzzzz.so", "bvlib-short.so", "keep.so", "bvlib-a1B2c3.so.bak"})
    std::ofstream(dir + "/" + name) << "x";
  // The name fits the pattern, but a directory is left alone and not counted.
  fs::create_directory(dir + "/bvlib-dir000.so");
  EXPECT_EQ(PrivateLibraryFolder::Clean(), 2);
  auto left = FilesIn(dir);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"bvlib-a1B2c3.so.bak", "bvlib-dir000.so", "bvlib-short.so",
                                            "keep.so"}));
  PrivateLibraryFolder::SetPath("");
  fs::remove_all(dir);
}

TEST(PrivateLibraryFolderTest, EnsureTightensModeAndRefusesALink) {
  char tmpl[] = "/tmp/libfolder_test_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string root = tmpl;
  const std::string dir = root + "/a/b";
  PrivateLibraryFolder::SetPath(dir);
  std::string error;
  ASSERT_TRUE(PrivateLibraryFolder::Ensure(&error)) << error;
  struct stat st {};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Loosens the mode of the existing folder, so that the second Ensure has something to repair.
  chmod(dir.c_str(), 0755);
  ASSERT_TRUE(PrivateLibraryFolder::Ensure(&error));
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const std::string link = root + "/link";
  // The link leads to a folder that was just accepted, so only its being a link can cause the
  // refusal.
  ASSERT_EQ(symlink(dir.c_str(), link.c_str()), 0);
  PrivateLibraryFolder::SetPath(link);
  EXPECT_FALSE(PrivateLibraryFolder::Ensure(&error));
  EXPECT_FALSE(error.empty());
  PrivateLibraryFolder::SetPath("");
  fs::remove_all(root);
}

}  // namespace
