/*
 * Checks that bvsys::MappedFile hands out the exact bytes of a file, keeps them after the file is
 * removed, passes them on when moved and lets go of them on Close. A second test walks through a
 * table of paths that must be refused, each with its reason in the error text. Both work on real
 * files in a fresh folder that the fixture removes afterwards.
 */
#include "platform/sys/mappedfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

class MappedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the name has to be a writable array and is
    // copied to the member only after the call.
    char name[] = "/tmp/belvor-mapped-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    folder_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string folder_;
};

TEST_F(MappedFileTest, MapsTheBytesAndOutlivesTheFileName) {
  // The explicit length of 9 (4 + 1 + 4) keeps the zero byte in the string; without it the text
  // would end at "head". With the 70000 further bytes the file spans many pages.
  const std::string bytes = std::string("head\0tail", 9) + std::string(70000, 'x');
  const std::string path = Write("data.bin", bytes);
  bvsys::MappedFile file;
  std::string error = "stale";
  // The limit equals the file size, 70009 bytes, so it is inclusive. The error text starts out as
  // "stale" to show that a successful open clears it.
  ASSERT_TRUE(file.Open(path, bytes.size(), error)) << error;
  EXPECT_TRUE(error.empty());
  EXPECT_EQ(file.Bytes(), bytes);
  // A file replaced by rename or removed keeps the mapped bytes readable.
  std::filesystem::remove(path);
  EXPECT_EQ(file.Bytes().substr(0, 9), bytes.substr(0, 9));
  bvsys::MappedFile moved = std::move(file);
  EXPECT_TRUE(file.Bytes().empty());
  EXPECT_EQ(moved.Size(), bytes.size());
  moved.Close();
  EXPECT_TRUE(moved.Bytes().empty());

  bvsys::MappedFile empty;
  // mmap itself rejects a length of 0, yet an empty file has to open with success and size 0.
  ASSERT_TRUE(empty.Open(Write("empty.bin", ""), 10, error)) << error;
  EXPECT_EQ(empty.Size(), 0u);
}

TEST_F(MappedFileTest, WhatCannotBeMappedIsRefusedWithAReason) {
  const std::string fifo = folder_ + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The large file has 101 bytes against a limit of 100, the smallest excess there is.
  struct Case {
    std::string path;
    std::size_t limit;
    const char* reason;
  } cases[] = {
      {folder_ + "/missing.bin", 100, "cannot open"},
      {folder_, 100, "not a regular file"},
      {fifo, 100, "not a regular file"},  // refused without waiting for a writer
      {Write("large.bin", std::string(101, 'x')), 100, "too large"},
  };
  for (const Case& c : cases) {
    bvsys::MappedFile file;
    std::string error;
    EXPECT_FALSE(file.Open(c.path, c.limit, error)) << c.path;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_TRUE(file.Bytes().empty());
  }
}

}  // namespace
