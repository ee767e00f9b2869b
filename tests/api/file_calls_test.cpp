// The calls of "File", "File.Buffer" and "File.NVM" on a loaded panel, over a
// temporary project folder, data folder and a folder outside both.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "api/fileobject.h"
#include "direct_calls.h"
#include "expression/values/exception.h"
#include "file_space.h"
#include "panel_calls.h"
#include "platform/sys/byteorder.h"

namespace apitest {
namespace {

using bvapi::BvFileObject;
using rttest::CmpntText;

// Makes the file calls for a loaded component and checks both what they answer and what they leave
// on disk. A test prepares files, folders or links in a temporary file space, opens them through a
// call and passes the returned handle to the later reads and writes. Array calls go through
// WithArray, which hands the filled array back to the test. Streams, rings and images can be given
// each other's handles, and some tests do so on purpose. The file space also holds the package
// resources, the size limit and the permission to read outside, which tests change as they go.
BVE_Var Bytes(uint32_t type, uint32_t n) {
  BVE_Var v(type | bve::kFlagArray, 0u);
  v.AddDimension(n);
  return v;
}

// The array includes the text's end, so twelve letters make 13 elements. File.WriteArray stops
// before that end, but File.Buffer.WriteArray without a count writes it too.
BVE_Var Text(const std::string& text) {
  BVE_Var v;
  v.InitString(0, text);
  return v;
}

BVE_Var HandleVar(uint32_t h) { return BVE_Var(bve::kTypeHandle, BVE_Value(h)); }

// Gives the raw memory of the elements, not their number: four u16 elements give eight characters,
// in the byte order of the machine.
std::string ElementBytes(const BVE_Var& v) {
  return std::string(reinterpret_cast<const char*>(v.Buffer().Data()), v.Buffer().Count() * v.Buffer().ElemSize());
}

// Besides making the calls, the loaded component provides a handle that is valid but belongs to no
// file, which several tests use as a wrong argument.
class FileCalls : public PanelCalls {
 protected:
  void SetUp() override {
    PanelCalls::SetUp();
    Load({CmpntText{"ctrl"}});
    ctrl_ = Find("panel.ctrl");
    ASSERT_NE(ctrl_, nullptr);
  }

  // A refused open or create answers 0, so 0 is what the tests compare with.
  uint32_t Handle(const wchar_t* path, std::vector<Arg> args) {
    return uint32_t(UnsignedOf(Call(path, ctrl_, std::move(args))));
  }
  uint64_t Number(const wchar_t* path, std::vector<Arg> args) { return UnsignedOf(Call(path, ctrl_, std::move(args))); }
  int64_t SignedNumber(const wchar_t* path, std::vector<Arg> args) {
    return SignedOf(Call(path, ctrl_, std::move(args)));
  }
  std::string TextOf(const wchar_t* path, std::vector<Arg> args) {
    return Call(path, ctrl_, std::move(args)).ToString();
  }
  // ReadArray-like calls: the array is argument `at`; the call's count.
  uint32_t WithArray(const wchar_t* path, std::vector<BVE_Var> before, BVE_Var& array, std::vector<BVE_Var> after = {}) {
    std::vector<BVE_Var> args = std::move(before);
    // The index of the array in the call is the number of arguments put before it.
    const size_t at = args.size();
    args.push_back(array);
    for (BVE_Var& v : after) args.push_back(v);
    const uint32_t n = uint32_t(UnsignedOf(CallWith(path, ctrl_, args)));
    // The call fills the copy inside `args`; without this line the test would still see the old
    // elements.
    array = args[at];
    return n;
  }
  std::string In(const std::string& name) const { return files_.space.project + "/" + name; }

  // A member, so the temporary folders exist before SetUp loads the panel.
  ScopedFileSpace files_;
  BvCmpnt* ctrl_ = nullptr;
};

// ---- paths ------------------------------------------------------------------------------

TEST_F(FileCalls, NamesResolveBelowTheProjectFolder) {
  const std::string project = files_.space.project;
  // AbsPath turns backslashes into slashes and resolves "." and "..", so "sub/./c/../b.txt" loses
  // the step into c and back. RelPath goes the other way: it writes backslashes, begins with ".\"
  // below the project and climbs with ".." beside it. A "this:" name stays a resource name and
  // loses its slash.
  const struct {
    const wchar_t* call;
    std::string name;
    std::string expected;
  } kCases[] = {
      {L"File.AbsPath", "a.txt", project + "/a.txt"},
      {L"File.AbsPath", "sub\\b.txt", project + "/sub/b.txt"},
      {L"File.AbsPath", "sub/./c/../b.txt", project + "/sub/b.txt"},
      {L"File.AbsPath", project + "/x", project + "/x"},
      {L"File.RelPath", "sub/b.txt", ".\\sub\\b.txt"},
      {L"File.RelPath", files_.space.root + "/other/c.txt", "..\\other\\c.txt"},
      {L"File.RelPath", "this:/pic.png", "this:pic.png"},
  };
  for (const auto& c : kCases) {
    std::vector<Arg> args{Arg(c.name)};
    // AbsPath also needs the component that "this:" refers to; the check after the loop shows its
    // handle in the result.
    if (std::wstring(c.call) == L"File.AbsPath") args.push_back(H(ctrl_));
    EXPECT_EQ(TextOf(c.call, args), c.expected) << c.name;
  }
  // The handle is padded to eight hex digits, so the text is 1 + 8 + 8 = 17 characters and fits
  // well within 32.
  char ref[32];
  std::snprintf(ref, sizeof ref, "@%.8x:pic.png", ctrl_->GetHandle());
  EXPECT_EQ(TextOf(L"File.AbsPath", {Arg("this:\\pic.png"), H(ctrl_)}), ref);
}

TEST_F(FileCalls, TypesAndSizes) {
  TempFileSpace::Write(In("five.bin"), "12345");
  ::mkdir(In("dir").c_str(), 0755);
  // Type 1 is a file, 2 a folder and 0 nothing. A "this:" name counts as a file of size 0 even
  // though no such resource was set up.
  const struct {
    const char* name;
    uint64_t type, size;
  } kCases[] = {
      {"five.bin", 1, 5}, {"dir", 2, 4096}, {"missing", 0, 0}, {"this:anything", 1, 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Number(L"File.GetType", {Arg(c.name)}), c.type) << c.name;
    // A folder's size depends on the file system, so the 4096 in the table is not compared.
    if (c.type != 2) {
      EXPECT_EQ(Number(L"File.GetSize", {Arg(c.name)}), c.size) << c.name;
    }
  }
  const uint32_t h = Handle(L"File.Open", {Arg("five.bin"), Arg(1), Arg(0)});
  ASSERT_NE(h, 0u);
  EXPECT_EQ(Number(L"File.GetSize", {Arg::Handle(h)}), 5u);
  // The component's handle is valid but is no file, so its size is 0.
  EXPECT_EQ(Number(L"File.GetSize", {Arg::Handle(ctrl_->GetHandle())}), 0u);
}

TEST_F(FileCalls, CreateDirMakesEveryLevelAndStopsAtAFile) {
  EXPECT_EQ(Number(L"File.CreateDir", {Arg("a/b/c")}), 1u);
  EXPECT_EQ(Number(L"File.GetType", {Arg("a/b/c")}), 2u);
  // Folders that are already there count as success, so a macro may repeat the call.
  EXPECT_EQ(Number(L"File.CreateDir", {Arg("a/b/c")}), 1u);
  TempFileSpace::Write(In("f"), "x");
  // "f" is a file, so no folder can be made below it: the call fails and leaves nothing behind.
  EXPECT_EQ(Number(L"File.CreateDir", {Arg("f/g/h")}), 0u);
  EXPECT_FALSE(TempFileSpace::Exists(In("f/g")));
}

TEST_F(FileCalls, DeleteRemovesFilesAndEmptiesFoldersWithoutFollowingLinks) {
  ::mkdir(In("tree").c_str(), 0755);
  ::mkdir(In("tree/sub").c_str(), 0755);
  TempFileSpace::Write(In("tree/a"), "1");
  TempFileSpace::Write(In("tree/sub/b"), "2");
  // The link's target lies outside the project, so following the link would delete a file that is
  // not the project's.
  const std::string kept = files_.space.outside + "/kept";
  ::mkdir(kept.c_str(), 0755);
  TempFileSpace::Write(kept + "/precious", "3");
  ASSERT_EQ(::symlink(kept.c_str(), In("tree/link").c_str()), 0);

  EXPECT_EQ(Number(L"File.Delete", {Arg("tree")}), 1u);
  // The folder that was named stays, emptied; the folders inside it go.
  EXPECT_EQ(Number(L"File.GetType", {Arg("tree")}), 2u);
  EXPECT_FALSE(TempFileSpace::Exists(In("tree/a")));
  EXPECT_FALSE(TempFileSpace::Exists(In("tree/sub")));
  EXPECT_FALSE(TempFileSpace::Exists(In("tree/link")));
  EXPECT_EQ(TempFileSpace::Read(kept + "/precious"), "3");

  TempFileSpace::Write(In("single"), "x");
  EXPECT_EQ(Number(L"File.Delete", {Arg("single")}), 1u);
  EXPECT_FALSE(TempFileSpace::Exists(In("single")));
  // The file is already gone, and deleting nothing counts as failure.
  EXPECT_EQ(Number(L"File.Delete", {Arg("single")}), 0u);
  EXPECT_EQ(Number(L"File.Delete", {Arg("this:res")}), 0u);
}

// Every name that leaves the project's folders is refused with the call's
// failure result (false, 0), and nothing outside changes.
TEST_F(FileCalls, NamesOutsideTheFoldersAreRefused) {
  const std::string outside = files_.space.outside;
  TempFileSpace::Write(outside + "/secret", "keep me");
  ASSERT_EQ(::symlink(outside.c_str(), In("out").c_str()), 0);
  // One link leads to the outside folder and one straight to the file, because a name can leave
  // the project at a step in the middle or at its last one.
  ASSERT_EQ(::symlink((outside + "/secret").c_str(), In("secretlink").c_str()), 0);
  const std::string absolute = outside + "/secret";
  // The names leave by an absolute path, by ".." with either slash, and through both links, for
  // calls that read, write, create, delete or only ask. The Create entries matter most for the
  // check that follows, since creating empties an existing file.
  const struct {
    const wchar_t* call;
    std::vector<Arg> args;
  } kCases[] = {
      {L"File.Open", {Arg(absolute), Arg(1), Arg(0)}},
      {L"File.Open", {Arg("../outside/secret"), Arg(1), Arg(1)}},
      {L"File.Open", {Arg("out/secret"), Arg(1), Arg(0)}},
      {L"File.Open", {Arg("secretlink"), Arg(1), Arg(1)}},
      {L"File.Create", {Arg("out/secret"), Arg(0)}},
      {L"File.Create", {Arg("secretlink"), Arg(0)}},
      {L"File.Create", {Arg(absolute), Arg(0)}},
      {L"File.Delete", {Arg("out/secret")}},
      {L"File.Delete", {Arg("..\\outside")}},
      {L"File.Delete", {Arg("/")}},
      {L"File.CreateDir", {Arg("out/new")}},
      {L"File.GetType", {Arg(absolute)}},
      {L"File.GetSize", {Arg("out/secret")}},
      {L"File.Buffer.Create", {Arg("out/ring"), Arg(16u), Arg(1)}},
      {L"File.Buffer.Open", {Arg("out/ring"), Arg(0)}},
      {L"File.NVM.Create", {Arg("../outside/nvm"), Arg(16u)}},
      {L"File.NVM.Open", {Arg("out/secret")}},
  };
  for (const auto& c : kCases) {
    // Number fits both kinds of call here, since a refused bool and a refused handle both read as
    // 0.
    EXPECT_EQ(Number(c.call, c.args), 0u) << testing::PrintToString(std::wstring(c.call));
  }
  EXPECT_EQ(TempFileSpace::Read(outside + "/secret"), "keep me");
  EXPECT_FALSE(TempFileSpace::Exists(outside + "/ring"));
  EXPECT_FALSE(TempFileSpace::Exists(outside + "/nvm"));
  EXPECT_FALSE(TempFileSpace::Exists(outside + "/new"));

  // The data folder is the project's too; reading outside only when the
  // user allows it, and never writing.
  EXPECT_NE(Handle(L"File.Create", {Arg("$(datadir)log"), Arg(0)}), 0u);
  EXPECT_TRUE(TempFileSpace::Exists(files_.space.data + "/log"));
  // From here on an outside file may be opened for reading. The last argument of File.Open asks
  // for writing, and with 1 it is still refused.
  files_.space.readOutside = true;
  EXPECT_NE(Handle(L"File.Open", {Arg(absolute), Arg(1), Arg(0)}), 0u);
  EXPECT_EQ(Handle(L"File.Open", {Arg(absolute), Arg(1), Arg(1)}), 0u);
  EXPECT_EQ(Number(L"File.Delete", {Arg(absolute)}), 0u);
  EXPECT_EQ(TempFileSpace::Read(outside + "/secret"), "keep me");
}

// ---- streams ----------------------------------------------------------------------------

TEST_F(FileCalls, StreamsOpenAtTheEndAndReadWholeElements) {
  // Opening a missing file fails and must not create it.
  EXPECT_EQ(Handle(L"File.Open", {Arg("missing"), Arg(1), Arg(0)}), 0u);
  EXPECT_FALSE(TempFileSpace::Exists(In("missing")));

  TempFileSpace::Write(In("data.bin"), "0123456789");
  const uint32_t h = Handle(L"File.Open", {Arg("data.bin"), Arg(1), Arg(0)});
  ASSERT_NE(h, 0u);
  // Four elements of two bytes, so a full read takes 8 of the file's 10 bytes and leaves the
  // position at 8.
  BVE_Var words = Bytes(bve::kTypeU16, 4);
  EXPECT_EQ(WithArray(L"File.ReadArray", {HandleVar(h)}, words), 0u) << "a stream starts at its end";
  Call(L"File.SetPos", ctrl_, {Arg::Handle(h), Arg(0u), Arg(0u)});
  EXPECT_EQ(WithArray(L"File.ReadArray", {HandleVar(h)}, words), 4u);
  EXPECT_EQ(ElementBytes(words), "01234567");
  EXPECT_EQ(Number(L"File.GetPos", {Arg::Handle(h)}), 8u);
  Call(L"File.SetPos", ctrl_, {Arg::Handle(h), Arg(3u), Arg(0u)});
  EXPECT_EQ(WithArray(L"File.ReadArray", {HandleVar(h)}, words), 3u) << "7 bytes left: 3 whole elements";
  // Positions beyond the length at opening wrap around it.
  Call(L"File.SetPos", ctrl_, {Arg::Handle(h), Arg(13u), Arg(0u)});
  EXPECT_EQ(Number(L"File.GetPos", {Arg::Handle(h)}), 3u);
  // A handle that may only read writes nothing.
  BVE_Var text = Text("abc");
  EXPECT_EQ(WithArray(L"File.WriteArray", {HandleVar(h)}, text), 0u);
  EXPECT_EQ(TempFileSpace::Read(In("data.bin")), "0123456789");
}

TEST_F(FileCalls, CreateEmptiesAndWritesTextsUpToTheirEnd) {
  TempFileSpace::Write(In("out.txt"), "old contents");
  const uint32_t h = Handle(L"File.Create", {Arg("out.txt"), Arg(1)});
  ASSERT_NE(h, 0u);
  // The old contents are gone as soon as the file is created, before anything is written.
  EXPECT_EQ(TempFileSpace::Length(In("out.txt")), 0u);
  BVE_Var text = Text("abc");
  EXPECT_EQ(WithArray(L"File.WriteArray", {HandleVar(h)}, text), 3u);
  // A count of 0 writes nothing; it does not mean the whole array.
  EXPECT_EQ(WithArray(L"File.WriteArray", {HandleVar(h)}, text, {U32(0)}), 0u);
  EXPECT_EQ(TempFileSpace::Read(In("out.txt")), "abc") << "on disk as the call returns";
  BVE_Var words = Bytes(bve::kTypeU32, 2);
  // Stored low byte first, 0x64636261 is "abcd" on disk.
  words.SetElement(0, BVE_Value(uint64_t(0x64636261)));
  words.SetElement(1, BVE_Value(uint64_t(0x68676665)));
  // A count of 1 writes the first element only, so the "efgh" of the second never reaches the
  // file.
  EXPECT_EQ(WithArray(L"File.WriteArray", {HandleVar(h)}, words, {U32(1)}), 1u);
  Call(L"File.Flush", ctrl_, {Arg::Handle(h)});
  EXPECT_EQ(TempFileSpace::Read(In("out.txt")), "abcabcd");
}

// One writer per file: a second is refused and the first one's data stay.
TEST_F(FileCalls, ASecondWriterIsRefusedWithoutLosingData) {
  const uint32_t first = Handle(L"File.Create", {Arg("one.txt"), Arg(0)});
  ASSERT_NE(first, 0u);
  BVE_Var text = Text("first");
  WithArray(L"File.WriteArray", {HandleVar(first)}, text);
  // These calls would all write. NVM.Open is among them although it has no argument that asks for
  // writing, as an image is opened for writing too.
  const struct {
    const wchar_t* call;
    std::vector<Arg> args;
  } kCases[] = {
      {L"File.Create", {Arg("one.txt"), Arg(0)}},
      {L"File.Open", {Arg("one.txt"), Arg(0), Arg(1)}},
      {L"File.Buffer.Create", {Arg("one.txt"), Arg(16u), Arg(1)}},
      {L"File.NVM.Create", {Arg("one.txt"), Arg(16u)}},
      {L"File.NVM.Open", {Arg("one.txt")}},
  };
  for (const auto& c : kCases) EXPECT_EQ(Handle(c.call, c.args), 0u) << testing::PrintToString(std::wstring(c.call));
  // A refused Create must find the first writer before it empties the file, or this text would be
  // lost.
  EXPECT_EQ(TempFileSpace::Read(In("one.txt")), "first");
  EXPECT_NE(Handle(L"File.Open", {Arg("one.txt"), Arg(1), Arg(0)}), 0u) << "readers share";
}

TEST_F(FileCalls, PackageResourcesAreReadOnlyCopies) {
  files_.space.resources[L"res\\table.bin"] = "ABCDEF";
  const uint32_t h = Handle(L"File.Open", {Arg("res\\table.bin"), Arg(1), Arg(0)});
  ASSERT_NE(h, 0u);
  // From position 2 of "ABCDEF", three bytes are C, D and E.
  Call(L"File.SetPos", ctrl_, {Arg::Handle(h), Arg(2u), Arg(0u)});
  BVE_Var chars = Bytes(bve::kTypeU8, 3);
  EXPECT_EQ(WithArray(L"File.ReadArray", {HandleVar(h)}, chars), 3u);
  EXPECT_EQ(ElementBytes(chars), "CDE");
  BVE_Var text = Text("zz");
  EXPECT_EQ(WithArray(L"File.WriteArray", {HandleVar(h)}, text), 0u);
  // Reading a resource must not leave a file of that name in the project folder.
  EXPECT_FALSE(TempFileSpace::Exists(In("res")));
}

TEST_F(FileCalls, ForeignHandlesGiveTheFailureValues) {
  BVE_Var bytes = Bytes(bve::kTypeU8, 4);
  // No handle, a number that belongs to nothing, and a valid handle of the wrong kind.
  for (uint32_t h : {0u, 12345u, ctrl_->GetHandle()}) {
    EXPECT_EQ(WithArray(L"File.ReadArray", {HandleVar(h)}, bytes), 0u);
    EXPECT_EQ(WithArray(L"File.Buffer.WriteArray", {HandleVar(h)}, bytes), 0u);
    EXPECT_EQ(Number(L"File.GetPos", {Arg::Handle(h)}), 0u);
    // Reading a byte fails with -1, because 0 is a byte that could really have been read.
    EXPECT_EQ(SignedNumber(L"File.Buffer.ReadByte", {Arg::Handle(h), Arg(0u)}), -1);
    EXPECT_EQ(Number(L"File.Buffer.WriteByte", {Arg::Handle(h), Arg(1u)}), 0u);
    EXPECT_EQ(SignedNumber(L"File.NVM.ReadByte", {Arg::Handle(h), Arg(0u)}), -1);
    EXPECT_EQ(Number(L"File.NVM.WriteByte", {Arg::Handle(h), Arg(0u), Arg(1u), Arg(1u)}), 0u);
  }
}

// ---- rings ------------------------------------------------------------------------------

TEST_F(FileCalls, ARingWriterRestartsTheRingUnderANewStamp) {
  // A ring without room is refused before a file is made.
  EXPECT_EQ(Handle(L"File.Buffer.Create", {Arg("ring"), Arg(0u), Arg(1)}), 0u);
  EXPECT_FALSE(TempFileSpace::Exists(In("ring")));
  const uint32_t w = Handle(L"File.Buffer.Create", {Arg("ring"), Arg(0x10000u), Arg(1)});
  ASSERT_NE(w, 0u);
  std::string disk = TempFileSpace::Read(In("ring"));
  // The file is the ring's 0x10000 bytes behind a header of 8.
  ASSERT_EQ(disk.size(), 0x10008u);
  const auto* header = reinterpret_cast<const uint8_t*>(disk.data());
  // The header holds two little-endian numbers: the stamp, then the write offset. The offset
  // counts from the start of the file, so an empty ring has 8.
  const uint32_t stamp = bvsys::LoadLE32(header);
  EXPECT_EQ(bvsys::LoadLE32(header + 4), 8u);
  const uint32_t r = Handle(L"File.Buffer.Open", {Arg("ring"), Arg(0)});
  ASSERT_NE(r, 0u);
  // Open is given no size; it takes the ring's size from the file, without the header.
  EXPECT_EQ(BvFileObject::FromHandle(r)->Size(), 0x10000u);

  EXPECT_EQ(Number(L"File.Buffer.WriteByte", {Arg::Handle(w), Arg(65u)}), 1u);
  EXPECT_EQ(SignedNumber(L"File.Buffer.ReadByte", {Arg::Handle(r), Arg(0u)}), 65);
  // The reader keeps its own position, so the single byte is delivered once and then nothing is
  // left.
  EXPECT_EQ(SignedNumber(L"File.Buffer.ReadByte", {Arg::Handle(r), Arg(0u)}), -1);

  // A writer that reopens the ring: new stamp, offset 8; the reader follows.
  bvapi::BvFileObject* writer = BvFileObject::FromHandle(w);
  // Only one writer may have the file, so the first must go before the ring can be opened for
  // writing again.
  delete writer;
  const uint32_t again = Handle(L"File.Buffer.Open", {Arg("ring"), Arg(1)});
  ASSERT_NE(again, 0u);
  disk = TempFileSpace::Read(In("ring"));
  EXPECT_NE(bvsys::LoadLE32(reinterpret_cast<const uint8_t*>(disk.data())), stamp);
  EXPECT_EQ(bvsys::LoadLE32(reinterpret_cast<const uint8_t*>(disk.data()) + 4), 8u);
  EXPECT_EQ(SignedNumber(L"File.Buffer.ReadByte", {Arg::Handle(r), Arg(0u)}), -1) << "the new stamp seen";
  EXPECT_EQ(Number(L"File.Buffer.WriteByte", {Arg::Handle(again), Arg(66u)}), 1u);
  EXPECT_EQ(SignedNumber(L"File.Buffer.ReadByte", {Arg::Handle(r), Arg(0u)}), 66);
}

TEST_F(FileCalls, RingReadersTakeWhatTheWriterLeftAcrossTheEnd) {
  const uint32_t w = Handle(L"File.Buffer.Create", {Arg("r16"), Arg(16u), Arg(1)});
  ASSERT_NE(w, 0u);
  BVE_Var twelve = Text("abcdefghijkl");
  // Opened before the first write, so this reader's place is the very start of the ring.
  const uint32_t early = Handle(L"File.Buffer.Open", {Arg("r16"), Arg(0)});
  EXPECT_EQ(WithArray(L"File.Buffer.WriteArray", {HandleVar(w)}, twelve), 13u) << "the text's whole array";
  // A reader that opens now delivers nothing written before it.
  const uint32_t late = Handle(L"File.Buffer.Open", {Arg("r16"), Arg(0)});
  ASSERT_TRUE(early && late);
  BVE_Var eight = Bytes(bve::kTypeU8, 8);
  EXPECT_EQ(WithArray(L"File.Buffer.ReadArray", {HandleVar(late)}, eight), 0u);
  BVE_Var more = Text("mnopqr");
  // The count of 6 leaves out the text's end. Starting at 13 in a ring of 16, "mno" takes the last
  // three places and "pqr" the first three.
  EXPECT_EQ(WithArray(L"File.Buffer.WriteArray", {HandleVar(w)}, more, {U32(6)}), 6u);
  EXPECT_EQ(WithArray(L"File.Buffer.ReadArray", {HandleVar(late)}, eight), 6u) << "across the end in one call";
  EXPECT_EQ(ElementBytes(eight).substr(0, 6), "mnopqr");

  // The early reader was lapped: 19 bytes into 16, only the last 3 of its
  // view remain, the rest is lost.
  BVE_Var all = Bytes(bve::kTypeU8, 32);
  // The reader still stands at 0 and the writer at 19 - 16 = 3, so it sees three bytes, the newest
  // ones.
  EXPECT_EQ(WithArray(L"File.Buffer.ReadArray", {HandleVar(early)}, all), 3u);
  EXPECT_EQ(ElementBytes(all).substr(0, 3), "pqr");
}

TEST_F(FileCalls, RingReadsWaitUpToTheirTimeOut) {
  const uint32_t w = Handle(L"File.Buffer.Create", {Arg("quiet"), Arg(32u), Arg(1)});
  const uint32_t r = Handle(L"File.Buffer.Open", {Arg("quiet"), Arg(0)});
  ASSERT_TRUE(w && r);
  // The steady clock is not moved when the system time is set.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SignedNumber(L"File.Buffer.ReadByte", {Arg::Handle(r), Arg(100u)}), -1);
  const auto waited = std::chrono::steady_clock::now() - start;
  // Only the lower bound is checked, as a busy machine may well take longer.
  EXPECT_GE(waited, std::chrono::milliseconds(100));
  BVE_Var bytes = Bytes(bve::kTypeU8, 4);
  // The two numbers after the array are the count and the time-out; with 0 no wait is asked for.
  EXPECT_EQ(WithArray(L"File.Buffer.ReadArray", {HandleVar(r)}, bytes, {U32(4), U32(0)}), 0u);
}

// A reader's create never empties data it cannot write; a failed open
// leaves no file behind.
TEST_F(FileCalls, ReaderCreatesAndFailedOpensLoseNothing) {
  // 24 bytes are just a header of 8 and a ring of 16, so the file already has the right length.
  // Its contents are no real header, and a reader must leave even that alone.
  TempFileSpace::Write(In("kept"), std::string(24, 'k'));
  const uint32_t r = Handle(L"File.Buffer.Create", {Arg("kept"), Arg(16u), Arg(0)});
  EXPECT_NE(r, 0u);
  EXPECT_EQ(TempFileSpace::Read(In("kept")), std::string(24, 'k'));
  // Here there is no file yet. A reader's create makes one of the full length, 8 + 16 = 24.
  const uint32_t grown = Handle(L"File.Buffer.Create", {Arg("short"), Arg(16u), Arg(0)});
  EXPECT_NE(grown, 0u);
  EXPECT_EQ(TempFileSpace::Length(In("short")), 24u);

  // Lowered in the middle of the test, so that the calls below fail on size alone.
  files_.space.limit = 1024;
  EXPECT_EQ(Handle(L"File.Buffer.Open", {Arg("nothing"), Arg(0)}), 0u) << "a 64 KiB ring is past the limit";
  EXPECT_FALSE(TempFileSpace::Exists(In("nothing")));
  // 4096 is past the limit as well, so a writer's create must also clean up after itself.
  EXPECT_EQ(Handle(L"File.Buffer.Create", {Arg("big"), Arg(4096u), Arg(1)}), 0u);
  EXPECT_FALSE(TempFileSpace::Exists(In("big")));
}

// ---- NVM images -------------------------------------------------------------------------

TEST_F(FileCalls, NvmImagesAreBoundedByTheirSize) {
  const uint32_t h = Handle(L"File.NVM.Create", {Arg("mem"), Arg(16u)});
  ASSERT_NE(h, 0u);
  // An image has no header, unlike a ring: 16 bytes asked for are 16 zero bytes on disk.
  EXPECT_EQ(TempFileSpace::Read(In("mem")), std::string(16, '\0'));
  // Address 15 is the last one inside, and 16 the first to fail. The largest address is included
  // because adding to it in 32 bits would wrap round to a small one.
  const struct {
    uint32_t address;
    int64_t byte;
  } kReads[] = {{0, 0}, {15, 0}, {16, -1}, {0xFFFFFFFFu, -1}};
  for (const auto& c : kReads)
    EXPECT_EQ(SignedNumber(L"File.NVM.ReadByte", {Arg::Handle(h), Arg(c.address)}), c.byte) << c.address;
  // Five copies from address 14 would run to 18. Only 14 and 15 are written, and the call answers
  // 0 because the run was cut short.
  EXPECT_EQ(Number(L"File.NVM.WriteByte", {Arg::Handle(h), Arg(14u), Arg(0x41u), Arg(5u)}), 0u);
  EXPECT_EQ(TempFileSpace::Read(In("mem")), std::string(14, '\0') + "AA");
  BVE_Var words = Bytes(bve::kTypeU16, 4);
  // The elements are 0x3130 to 0x3133, stored low byte first as "01", "11", "21" and "31".
  for (uint32_t i = 0; i < 4; ++i) words.SetElement(i, BVE_Value(uint64_t(0x3130 + i)));
  // From address 10 there are 6 bytes left, room for three elements of two bytes; the fourth is
  // dropped and the image does not grow.
  EXPECT_EQ(WithArray(L"File.NVM.WriteArray", {HandleVar(h), U32(10)}, words), 3u);
  EXPECT_EQ(TempFileSpace::Length(In("mem")), 16u);
  BVE_Var read = Bytes(bve::kTypeU8, 4);
  EXPECT_EQ(WithArray(L"File.NVM.ReadArray", {HandleVar(h), U32(16)}, read), 0u);
  // A read that starts past the end leaves the caller's array as it was.
  EXPECT_EQ(ElementBytes(read), std::string(4, '\0'));
  EXPECT_EQ(WithArray(L"File.NVM.ReadArray", {HandleVar(h), U32(10)}, read), 4u);
  // Four single bytes from address 10 are the first two words written there.
  EXPECT_EQ(ElementBytes(read), std::string("01", 2) + "11");

  // A huge image or a write far out through another kind of handle cannot
  // grow a file past the limit.
  EXPECT_EQ(Handle(L"File.NVM.Create", {Arg("huge"), Arg(0xFFFFFFF0u)}), 0u);
  EXPECT_FALSE(TempFileSpace::Exists(In("huge")));
  // A stream, unlike an image, can normally grow, so its handle tries the limit from another side.
  const uint32_t stream = Handle(L"File.Create", {Arg("plain"), Arg(1)});
  ASSERT_NE(stream, 0u);
  EXPECT_EQ(WithArray(L"File.NVM.WriteArray", {HandleVar(stream), U32(0xFFFFFF00u)}, words), 0u);
  // The address and the count add up to more than 32 bits: the sum would wrap to 0x7FFFFFFE, below
  // the address itself, and seem to fit.
  EXPECT_EQ(Number(L"File.NVM.WriteByte", {Arg::Handle(stream), Arg(0x7FFFFFFFu), Arg(1u), Arg(0xFFFFFFFFu)}), 0u);
  EXPECT_EQ(TempFileSpace::Length(In("plain")), 0u);
}

TEST_F(FileCalls, NvmOpenKeepsAnImage) {
  std::string image(256, '\0');
  // Every byte equals its own address, so a read from the wrong place would show.
  for (size_t i = 0; i < image.size(); ++i) image[i] = char(i);
  TempFileSpace::Write(In("img"), image);
  const uint32_t h = Handle(L"File.NVM.Open", {Arg("img")});
  ASSERT_NE(h, 0u);
  EXPECT_EQ(BvFileObject::FromHandle(h)->Size(), 256u);
  // 200 is above 127, so the check also shows that bytes come back unsigned; as a signed byte it
  // would be -56.
  EXPECT_EQ(SignedNumber(L"File.NVM.ReadByte", {Arg::Handle(h), Arg(200u)}), 200);
  EXPECT_EQ(TempFileSpace::Read(In("img")), image);
  // Open takes the size from an existing image, so without a file it fails and does not create
  // one.
  EXPECT_EQ(Handle(L"File.NVM.Open", {Arg("absent")}), 0u);
  EXPECT_FALSE(TempFileSpace::Exists(In("absent")));
}

}  // namespace
}  // namespace apitest
