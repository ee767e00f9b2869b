/*
 * Checks how the path helpers split text at its last separator or dot, and how the existence tests
 * tell folders from files on a Linux system.
 */
#include "base/folders/paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PathPartsTest, SplitsAtTheLastSeparatorOrDot) {
  EXPECT_EQ(PathExtensionPart(L"a.b\\c"), L"b\\c");
  EXPECT_EQ(PathExtensionPart(L"name"), L"");
  EXPECT_EQ(PathExtensionPart(L"archive.tar.gz"), L"gz");
  EXPECT_EQ(PathFolderPart(L"name.txt"), L"");
  EXPECT_EQ(PathFolderPart(L"C:\\dir\\name.txt"), L"C:\\dir");
  EXPECT_EQ(PathFolderPart(L"/home/user/name.txt"), L"/home/user");
  EXPECT_EQ(PathStripExtension(L"dir\\name.txt"), L"dir\\name");
  EXPECT_EQ(PathStripExtension(L"name"), L"name");
}

TEST(PathPartsTest, TemporaryPathsAndExistence) {
  const std::wstring path = TempFilePath(L"uihelpers_probe.txt");
  EXPECT_FALSE(PathFolderPart(path).empty());
  // The expected tail, separator included, is 20 characters long. A shorter path would make the
  // unsigned subtraction wrap and substr throw.
  EXPECT_EQ(path.substr(path.size() - 20), L"/uihelpers_probe.txt");
  EXPECT_TRUE(FolderExists(PathFolderPart(path)));
  EXPECT_FALSE(FileExists(PathFolderPart(path)));
  EXPECT_FALSE(FolderExists(L""));
  EXPECT_FALSE(FileExists(L"/nonexistent/uihelpers"));
  EXPECT_TRUE(FileExists(L"/proc/self/status"));
}

}  // namespace
