#include "platform/sys/file.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

TEST(MemFile, ReadWriteSeek) {
  CMemFile f;
  f.Write("hello", 5);
  EXPECT_EQ(f.GetPosition(), 5u);
  EXPECT_EQ(f.Seek(-3, CFile::current), 2u);
  char buf[8] = {};
  EXPECT_EQ(f.Read(buf, 8), 3u);
  EXPECT_STREQ(buf, "llo");
  EXPECT_EQ(f.Read(buf, 8), 0u);
  // Past the end: reads give nothing, a write fills the gap with zeros.
  EXPECT_EQ(f.Seek(2, CFile::end), 7u);
  EXPECT_EQ(f.Read(buf, 1), 0u);
  f.Write("!", 1);
  EXPECT_EQ(f.Data(), std::string_view("hello\0\0!", 8));
  EXPECT_THROW(f.Seek(-1, CFile::begin), CFileException);
  EXPECT_THROW(f.Seek(-9, CFile::end), CFileException);
  EXPECT_EQ(f.GetPosition(), 8u);
  EXPECT_EQ(f.Detach(), std::string("hello\0\0!", 8));
  EXPECT_EQ(f.GetLength(), 0u);
}

TEST(StdioFile, CreateWriteReopenRead) {
  auto path =
      (std::filesystem::temp_directory_path() / ("bv_file_test_" + std::to_string(::getpid()))).string();
  {
    CStdioFile f;
    ASSERT_TRUE(f.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary));
    f.Write("line one\r\nline two\n", 19);
    EXPECT_EQ(f.GetLength(), 19u);
  }
  {
    CStdioFile f;
    ASSERT_TRUE(f.Open(path, CFile::modeRead));
    std::string line;
    EXPECT_TRUE(f.ReadString(line));
    EXPECT_EQ(line, "line one");
    EXPECT_EQ(f.GetPosition(), 10u);
    EXPECT_TRUE(f.ReadString(line));
    EXPECT_EQ(line, "line two");
    EXPECT_FALSE(f.ReadString(line));
    EXPECT_EQ(f.Seek(-4, CFile::end), 15u);
    char buf[4];
    EXPECT_EQ(f.Read(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "two\n");
    EXPECT_THROW(f.Write("x", 1), CFileException);  // opened for reading
  }
  std::filesystem::remove(path);
  CStdioFile missing;
  int err = 0;
  EXPECT_FALSE(missing.Open(path, CFile::modeRead, &err));
  EXPECT_NE(err, 0);
  EXPECT_THROW(missing.Read(nullptr, 0), CFileException);
}

}  // namespace

namespace {

// A file made over bytes holds just those bytes, not a page for a few, and
// still grows when written to.
TEST(MemFile, CopyTakesNoMoreThanItsBytes) {
  CMemFile f(std::string_view("0123456789"));
  EXPECT_LT(malloc_usable_size(const_cast<char*>(f.Data().data())), 64u);
  f.Seek(0, CFile::end);
  f.Write("ab", 2);
  EXPECT_EQ(f.Data(), "0123456789ab");
  CMemFile empty(std::string_view(""));
  EXPECT_EQ(empty.GetLength(), 0u);
  EXPECT_NE(empty.Data().data(), nullptr);
}

TEST(MemFile, WriteInPlace) {
  CMemFile f;
  f.Write("ab", 2);
  uint8_t* room = f.WriteBuffer(100);
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(f.GetLength(), 2u);  // nothing kept until committed
  std::memcpy(room, "cdef", 4);
  f.CommitWrite(4);
  EXPECT_EQ(f.Data(), "abcdef");
  EXPECT_EQ(f.GetPosition(), 6u);
  f.WriteBuffer(3);
  f.CommitWrite(10);  // never more than the room given
  EXPECT_EQ(f.GetLength(), 9u);
  f.SetLength(3);
  EXPECT_EQ(f.Data(), "abc");
  EXPECT_EQ(f.GetPosition(), 3u);
  f.SetLength(5);
  EXPECT_EQ(f.Data(), std::string_view("abc\0\0", 5));
  CStdioFile disk;
  EXPECT_EQ(disk.WriteBuffer(10), nullptr);

  size_t n = 0;
  uint8_t* taken = f.DetachBuffer(n);
  ASSERT_EQ(n, 5u);
  EXPECT_EQ(std::memcmp(taken, "abc\0\0", 5), 0);
  std::free(taken);
  EXPECT_EQ(f.GetLength(), 0u);
  EXPECT_EQ(f.DetachBuffer(n), nullptr);
  EXPECT_NE(f.Data().data(), nullptr);  // safe to hand to C functions
  EXPECT_EQ(n, 0u);
}

// Readers ask for more room than they use; the buffer taken out keeps
// only what was written.
TEST(MemFile, DetachedBufferHoldsOnlyTheWrittenBytes) {
  CMemFile f;
  std::memcpy(f.WriteBuffer(size_t(64) << 20), "abc", 3);
  f.CommitWrite(3);
  size_t n = 0;
  uint8_t* taken = f.DetachBuffer(n);
  ASSERT_EQ(n, 3u);
  EXPECT_EQ(std::memcmp(taken, "abc", 3), 0);
  EXPECT_LT(malloc_usable_size(taken), size_t(64) << 10);  // a page, not the 64 MB
  std::free(taken);
}

// A file that grows from a few bytes to many megabytes, at once through a
// room or step by step, keeps what it held, fills a gap it skips with
// zeros and hands out all of it.
TEST(MemFile, GrowingLargeKeepsItsBytes) {
  constexpr size_t kLarge = size_t(40) << 20;
  for (const bool roomAtOnce : {true, false}) {
    SCOPED_TRACE(roomAtOnce ? "room at once" : "step by step");
    CMemFile f;
    f.Write("head", 4);
    f.Seek(4096, CFile::current);  // a gap
    if (roomAtOnce) {
      uint8_t* room = f.WriteBuffer(kLarge);
      std::memset(room, 'x', kLarge);
      f.CommitWrite(kLarge);
    } else {
      const std::string block(64 << 10, 'x');
      for (size_t done = 0; done < kLarge; done += block.size()) f.Write(block.data(), block.size());
    }
    f.Write("tail", 4);
    ASSERT_EQ(f.GetLength(), 4 + 4096 + kLarge + 4);
    const std::string_view data = f.Data();
    EXPECT_EQ(data.substr(0, 4), "head");
    EXPECT_EQ(data.substr(4, 4096).find_first_not_of('\0'), std::string_view::npos);
    EXPECT_EQ(data.substr(4100, kLarge).find_first_not_of('x'), std::string_view::npos);
    EXPECT_EQ(data.substr(4100 + kLarge), "tail");
    size_t n = 0;
    uint8_t* taken = f.DetachBuffer(n);
    ASSERT_EQ(n, 4 + 4096 + kLarge + 4);
    EXPECT_EQ(std::memcmp(taken + n - 4, "tail", 4), 0);
    std::free(taken);
  }
}

// A borrowing file reads the bytes where they are and keeps their owner;
// every way of changing it first takes a copy of its own, leaving the
// borrowed bytes as they were.
TEST(MemFile, BorrowedBytesAreReadInPlaceAndCopiedOnChange) {
  const struct {
    const char* change;
    void (*apply)(CMemFile&);
    std::string_view after;
  } cases[] = {
      {"write", [](CMemFile& f) {
         f.Seek(1, CFile::begin);
         f.Write("X", 1);
       }, "aXcd"},
      {"room to write", [](CMemFile& f) {
         std::memcpy(f.WriteBuffer(1), "Y", 1);
         f.CommitWrite(1);
       }, "Ybcd"},
      {"growing length", [](CMemFile& f) { f.SetLength(6); }, std::string_view("abcd\0\0", 6)},
      {"shorter length", [](CMemFile& f) { f.SetLength(2); }, "ab"},
      {"write past the end", [](CMemFile& f) {
         f.Seek(5, CFile::begin);
         f.Write("Z", 1);
       },
       std::string_view("abcd\0Z", 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    const auto owner = std::make_shared<std::string>("abcd");
    CMemFile f;
    f.Borrow(*owner, owner);
    EXPECT_TRUE(f.Borrowed());
    EXPECT_EQ(f.Data().data(), owner->data());
    EXPECT_EQ(owner.use_count(), 2);
    char buf[3] = {};
    EXPECT_EQ(f.Read(buf, 2), 2u);
    EXPECT_EQ(std::string_view(buf), "ab");
    f.SeekToBegin();
    c.apply(f);
    EXPECT_EQ(f.Data(), c.after);
    EXPECT_EQ(*owner, "abcd");
    // Only a shorter length keeps reading the borrowed bytes; a copy lets
    // their owner go.
    const bool still = std::string_view(c.change) == "shorter length";
    EXPECT_EQ(f.Borrowed(), still);
    EXPECT_EQ(owner.use_count(), still ? 2 : 1);
  }

  {
    // The file keeps the bytes alive while it reads them, and no longer.
    auto owner = std::make_shared<std::string>("kept");
    const std::weak_ptr<std::string> alive = owner;
    CMemFile f;
    f.Borrow(*owner, owner);
    owner.reset();
    EXPECT_EQ(f.Data(), "kept");
    f.Close();
    EXPECT_TRUE(alive.expired());
  }

  // Taking the buffer out hands over a copy; an empty borrow borrows nothing.
  auto owner = std::make_shared<std::string>("xyz");
  CMemFile f;
  f.Borrow(*owner, owner);
  size_t n = 0;
  uint8_t* taken = f.DetachBuffer(n);
  ASSERT_EQ(n, 3u);
  EXPECT_NE(static_cast<void*>(taken), static_cast<void*>(owner->data()));
  EXPECT_EQ(std::memcmp(taken, "xyz", 3), 0);
  std::free(taken);
  EXPECT_EQ(owner.use_count(), 1);
  f.Borrow("", owner);
  EXPECT_FALSE(f.Borrowed());
  EXPECT_EQ(owner.use_count(), 1);
  EXPECT_NE(f.Data().data(), nullptr);
}

}  // namespace

#include <sys/stat.h>

namespace {

TEST(StdioFile, OnlyRegularFilesOpen) {
  const auto dir = std::filesystem::temp_directory_path() / ("bv_file_kinds_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string fifo = (dir / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  CStdioFile f;
  int err = 0;
  EXPECT_FALSE(f.Open(dir.string(), CFile::modeRead, &err));  // a directory
  EXPECT_EQ(err, EISDIR);
  EXPECT_FALSE(f.Open(fifo, CFile::modeRead, &err));  // returns at once, no writer needed
  EXPECT_FALSE(f.Open(fifo, CFile::modeWrite, &err));
  EXPECT_FALSE(f.IsOpen());
  std::filesystem::remove_all(dir);
}

}  // namespace
