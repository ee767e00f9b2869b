// The Console calls on the consoles of a document: making text and memory
// consoles, the default console, writing and reading lines by index and
// with -1, bytes into and out of arrays, colours, and handles that name no
// console.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../../api/direct_calls.h"
#include "components/handles/handles.h"
#include "components/handles/wrappers.h"
#include "components/model/cmpnt.h"
#include "expression/values/types.h"
#include "expression/values/var.h"
#include "instruments/console/buffer.h"
#include "instruments/console/manager.h"

namespace {

using apitest::Perform;
using apitest::U32;
using bvcon::BvConsoleBuffer;

// Takes any number, so tests can also pass values such as 0 or 12345 that name no console.
BVE_Var H(uint32_t h) { return BVE_Var(bve::kTypeHandle, BVE_Value(h)); }
BVE_Var T(const std::string& text) { return BVE_Var(text); }
BVE_Var B(bool b) { return BVE_Var(bve::kTypeBool, BVE_Value(uint32_t(b ? 1 : 0))); }
// The array flag is set whatever the length, so a single byte still goes in as an array. Only
// GetLineBytes is tested with the resizable flag: with it the call may lengthen the array, without
// it the copy has to fit the elements already there.
BVE_Var Bytes(const std::vector<uint8_t>& bytes, bool resizable = false) {
  BVE_Var v;
  v.InitBytes(bve::kTypeU8 | bve::kFlagArray, bytes.data(), uint32_t(bytes.size()));
  if (resizable) v.AddFlags(bve::kVarResizable);
  return v;
}
// The type is checked even when the call made nothing: a refused AddMemory still answers a handle,
// with the value 0.
uint32_t HandleOf(const BVE_Var& v) {
  EXPECT_EQ(v.Type(), bve::kTypeHandle);
  return uint32_t(v.GetUnsigned(0, false));
}
// Returns as many bytes as the variable has elements, so comparing the result checks its length as
// well as its content, which shows whether a call has grown the array.
std::vector<uint8_t> ElementsOf(const BVE_Var& v) {
  std::vector<uint8_t> out;
  for (uint32_t i = 0; i < v.GetElementCount(); ++i) out.push_back(uint8_t(v.GetUnsigned(i, false)));
  return out;
}

class ConsoleCalls : public ::testing::Test {
 protected:
  // The manager is made current before any call runs, since the calls look consoles up there. The
  // default console takes index 0, so the first console a test adds is at index 1 and manager
  // counts start from 1.
  ConsoleCalls() {
    bvcon::SetCurrentConsoleManager(&manager);
    defaultConsole = manager.AddConsole(L"Console", 0, bvcon::kReadOnly);
  }
  // The clean-up is done in the body because the members, the manager among them, are destroyed
  // only after it returns. Wrappers therefore go while their consoles and the current manager
  // still exist.
  ~ConsoleCalls() override {
    // The wrappers go as the collector would take them.
    keep_.reset();
    uint32_t cursor = 0;
    HandleSweep(0, cursor, bvcmp::kSweepAll, true);
    DeleteReleasedHandleObjects();
    // Comes after the wrappers are deleted, because it is their going that retires the consoles
    // this pass removes.
    manager.PurgeRetired();
    bvcon::SetCurrentConsoleManager(nullptr);
  }

  // Returns the handle of the wrapper, which differs from the console's own handle. With userWrite
  // the console is in text entry mode, without it read-only.
  uint32_t AddText(const std::string& name, bool userWrite = false) {
    return HandleOf(Perform(L"Console.AddText", {T(name), B(userWrite)}));
  }
  // Reaches the console behind a wrapper handle, so that a test can check state directly instead
  // of through another call.
  BvConsoleBuffer* ConsoleOf(uint32_t h) { return HandleToWrapped<BvConsoleBuffer>(h); }
  void Write(uint32_t h, const std::string& text) { Perform(L"Console.WriteText", {H(h), T(text)}); }
  // A missing line and an empty one both read as "", so tests that must tell them apart check
  // Count as well.
  std::string Line(uint32_t h, uint32_t line) {
    return Perform(L"Console.GetLineText", {H(h), U32(line)}).ToString();
  }
  uint32_t Count(uint32_t h) { return uint32_t(Perform(L"Console.CountLines", {H(h)}).GetUnsigned(0, false)); }

  // Optional so that it can be ended before the fixture is. TheConsoleGoesWithItsWrapper resets it
  // in its body, and the second reset in the destructor then does nothing. Declared first, it is
  // in place before the manager and its consoles are made.
  std::optional<bvcmp::KeepNewHandles> keep_{std::in_place};
  bvcon::BvConsoleManager manager;
  BvConsoleBuffer* defaultConsole = nullptr;
};

// The name is no key: asking twice for "Log" gives two consoles with separate handles and buffers.
TEST_F(ConsoleCalls, AddTextMakesAWrappedConsoleOfItsOwn) {
  const uint32_t a = AddText("Log", true), b = AddText("Log");
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  BvConsoleBuffer* ca = ConsoleOf(a);
  ASSERT_NE(ca, nullptr);
  EXPECT_NE(ca, ConsoleOf(b));
  EXPECT_EQ(ca->GetName(), L"Log");
  EXPECT_EQ(ConsoleOf(b)->GetName(), L"Log");
  EXPECT_EQ(ca->InputMode(), bvcon::kTextEntry);
  EXPECT_EQ(ConsoleOf(b)->InputMode(), bvcon::kReadOnly);
  EXPECT_EQ(ca->ScriptHandle(), a);
  EXPECT_EQ(ca->wrapperHandle, a);
  EXPECT_EQ(ca->Owner(), 0u);  // no calling component
  // The default console and the two made here.
  EXPECT_EQ(manager.GetCount(), 3u);
  EXPECT_EQ(manager.GetAt(1), ca);
  // The name is UTF-8 in the script.
  EXPECT_EQ(ConsoleOf(AddText("K\xc3\xa4se"))->GetName(), L"K\u00e4se");
}

// The line count is the whole number of lines that fit: 70 bytes at 16 a line make 4 lines and the
// last 6 bytes are dropped, while 8 bytes at 16 make a console with no lines. A size of zero, or
// one negative as a signed number (0xFFFFFFF0 is -16), is refused and adds no console.
TEST_F(ConsoleCalls, AddMemoryMakesLinesOfBytes) {
  struct Case {
    const char* name;
    uint32_t bytes, perLine;
    bool made;
    uint32_t lines;
  };
  const Case cases[] = {
      {"four lines", 64, 16, true, 4},
      {"a remainder dropped", 70, 16, true, 4},
      {"a line as long as the whole", 16, 16, true, 1},
      {"a line longer than the whole", 8, 16, true, 0},
      {"no bytes", 0, 16, false, 0},
      {"no line length", 64, 0, false, 0},
      {"bytes negative", 0x80000000u, 16, false, 0},
      {"line length negative", 64, 0xFFFFFFF0u, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read anew for each case, because the consoles made by earlier cases stay in the manager.
    const uint32_t before = manager.GetCount();
    // 0xAA is the fill value that every byte of every line is expected to hold.
    const uint32_t h = HandleOf(
        Perform(L"Console.AddMemory", {T("Mem"), U32(c.bytes), U32(c.perLine), U32(0xAA), B(true)}));
    if (!c.made) {
      EXPECT_EQ(h, 0u);
      EXPECT_EQ(manager.GetCount(), before);
      continue;
    }
    BvConsoleBuffer* console = ConsoleOf(h);
    ASSERT_NE(console, nullptr);
    EXPECT_TRUE(console->IsMemMode());
    EXPECT_EQ(console->InputMode(), bvcon::kMemoryEntry);
    ASSERT_EQ(console->CountLines(), c.lines);
    for (uint32_t i = 0; i < c.lines; ++i) {
      uint32_t length = 0;
      const uint8_t* data = console->GetLineData(int32_t(i), length);
      ASSERT_EQ(length, c.perLine);
      EXPECT_EQ(std::vector<uint8_t>(data, data + length), std::vector<uint8_t>(c.perLine, 0xAA));
    }
  }
}

// Unlike AddText, this answers the console's own handle, and the same one at each call.
TEST_F(ConsoleCalls, GetDefaultAnswersTheDocumentsConsole) {
  const uint32_t h = HandleOf(Perform(L"Console.GetDefault", {}));
  ASSERT_NE(h, 0u);
  EXPECT_EQ(HandleOf(Perform(L"Console.GetDefault", {})), h);
  EXPECT_EQ(h, defaultConsole->GetHandle());
  Write(h, "hello");
  EXPECT_EQ(Line(h, 0), "hello");
  EXPECT_EQ(defaultConsole->CountLines(), 1u);
}

TEST_F(ConsoleCalls, WriteTextAppendsAndBreaksLines) {
  const uint32_t h = AddText("t");
  Write(h, "ab\ncd");
  ASSERT_EQ(Count(h), 2u);
  EXPECT_EQ(Line(h, 0), "ab");
  EXPECT_EQ(Line(h, 1), "cd");
  Write(h, "e");
  EXPECT_EQ(Line(h, 1), "cde");
  Write(h, "\n");
  EXPECT_EQ(Count(h), 3u);
  EXPECT_EQ(Line(h, 0xFFFFFFFF), "");
}

// Lines are signed numbers passed as unsigned: 0xFFFFFFFF is -1, the final line. No other negative
// is special, so 0xFFFFFFFE, which is -2, changes nothing.
TEST_F(ConsoleCalls, LinesAreAddressedByIndexAndMinusOne) {
  const uint32_t h = AddText("t");
  EXPECT_EQ(Line(h, 0xFFFFFFFF), "");
  // -1 on an empty console makes line 0.
  Perform(L"Console.SetLineText", {H(h), U32(0xFFFFFFFF), T("x")});
  ASSERT_EQ(Count(h), 1u);
  EXPECT_EQ(Line(h, 0), "x");
  Write(h, "\nsecond");
  struct Case {
    const char* name;
    uint32_t line;
    std::vector<std::string> after;
  };
  // Index 2 with two lines is already out of range: SetLineText does not append. Only -1 on an
  // empty console makes a line.
  const Case cases[] = {
      {"the final line", 0xFFFFFFFF, {"x", "new"}},
      {"the first line", 0, {"new", "second"}},
      {"past the end", 5, {"x", "second"}},
      {"the line count itself", 2, {"x", "second"}},
      {"a negative index", 0xFFFFFFFE, {"x", "second"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This call and the next put both lines back, so that no case depends on what the one before
    // it wrote.
    Perform(L"Console.SetLineText", {H(h), U32(0), T("x")});
    Perform(L"Console.SetLineText", {H(h), U32(1), T("second")});
    Perform(L"Console.SetLineText", {H(h), U32(c.line), T("new")});
    ASSERT_EQ(Count(h), 2u);
    EXPECT_EQ(Line(h, 0), c.after[0]);
    EXPECT_EQ(Line(h, 1), c.after[1]);
    EXPECT_EQ(Line(h, 0xFFFFFFFF), c.after[1]);
  }
  EXPECT_EQ(Line(h, 2), "");
}

// The offset counts in the destination array, not in the line: copying starts with 'h' whatever
// the offset. The result is the number of bytes copied, and a maximum of 0xFFFFFFFF sets no limit.
TEST_F(ConsoleCalls, GetLineBytesCopiesIntoTheBuffer) {
  const uint32_t h = AddText("t");
  Write(h, "hello");
  struct Case {
    const char* name;
    uint32_t line, offset, maxBytes;
    std::vector<uint8_t> buffer;
    bool resizable;
    uint32_t copied;
    std::vector<uint8_t> after;
  };
  // A fixed array of 4 with offset 2 has room for 'h' and 'e' only, so 2 is returned. The
  // resizable one with offset 3 takes all 5 bytes and ends up with 9 elements: 3 kept, 5 copied
  // and a zero after them, which the result does not count.
  const Case cases[] = {
      {"two bytes", 0, 0, 2, {0, 0, 0, 0}, false, 2, {'h', 'e', 0, 0}},
      {"the final line, all of it", 0xFFFFFFFF, 0, 0xFFFFFFFF, {0, 0, 0, 0, 0, 0}, false, 5,
       {'h', 'e', 'l', 'l', 'o', 0}},
      {"grown to hold it", 0, 3, 0xFFFFFFFF, {1, 2, 3, 4}, true, 5, {1, 2, 3, 'h', 'e', 'l', 'l', 'o', 0}},
      {"a fixed buffer stops at its end", 0, 2, 0xFFFFFFFF, {1, 2, 3, 4}, false, 2, {1, 2, 'h', 'e'}},
      {"an offset past a fixed buffer", 0, 9, 0xFFFFFFFF, {1, 2}, false, 0, {1, 2}},
      {"no such line", 3, 0, 0xFFFFFFFF, {7}, true, 0, {7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The arguments are held in a named vector because the call writes into args[2], which is
    // examined afterwards.
    std::vector<BVE_Var> args;
    args.push_back(H(h));
    args.push_back(U32(c.line));
    args.push_back(Bytes(c.buffer, c.resizable));
    args.push_back(U32(c.offset));
    args.push_back(U32(c.maxBytes));
    const BVE_Var result = Perform(L"Console.GetLineBytes", args);
    EXPECT_EQ(result.Type(), bve::kTypeU32);
    EXPECT_EQ(result.GetUnsigned(0, false), c.copied);
    EXPECT_EQ(ElementsOf(args[2]), c.after);
  }
  // A constant is not written.
  std::vector<BVE_Var> args;
  args.push_back(H(h));
  args.push_back(U32(0));
  args.push_back(apitest::Constant(Bytes({0, 0})));
  args.push_back(U32(0));
  args.push_back(U32(0xFFFFFFFF));
  EXPECT_EQ(Perform(L"Console.GetLineBytes", args).GetUnsigned(0, false), 0u);
  EXPECT_EQ(ElementsOf(args[2]), std::vector<uint8_t>({0, 0}));
}

// Here the offset counts in the source data, the reverse of GetLineBytes: offset 1 with at most 2
// bytes of "wxyz" stores "xy".
TEST_F(ConsoleCalls, SetLineBytesReplacesALineFromTheData) {
  const uint32_t h = AddText("t");
  const std::vector<uint8_t> data = {'w', 'x', 'y', 'z'};
  struct Case {
    const char* name;
    uint32_t line, offset, maxBytes;
    std::string after;
    uint32_t lines;
  };
  // Two ways of having nothing to copy differ. A maximum of 0 empties the line, while an offset
  // equal to the data's length, 4, leaves the old text alone.
  const Case cases[] = {
      {"all of it", 0, 0, 0xFFFFFFFF, "wxyz", 1},
      {"from an offset", 0, 1, 0xFFFFFFFF, "xyz", 1},
      {"at most two", 0, 1, 2, "xy", 1},
      {"none: the line emptied", 0, 0, 0, "", 1},
      {"an offset at the end changes nothing", 0, 4, 0xFFFFFFFF, "old", 1},
      {"past the last line changes nothing", 4, 0, 0xFFFFFFFF, "old", 1},
      {"the final line", 0xFFFFFFFF, 2, 0xFFFFFFFF, "yz", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Perform(L"Console.SetLineText", {H(h), U32(0xFFFFFFFF), T("old")});
    std::vector<BVE_Var> args;
    args.push_back(H(h));
    args.push_back(U32(c.line));
    args.push_back(Bytes(data));
    args.push_back(U32(c.offset));
    args.push_back(U32(c.maxBytes));
    Perform(L"Console.SetLineBytes", args);
    EXPECT_EQ(Count(h), c.lines);
    EXPECT_EQ(Line(h, 0), c.after);
  }
  // Bytes are stored as they are, zeros included.
  std::vector<BVE_Var> args;
  args.push_back(H(h));
  args.push_back(U32(0));
  args.push_back(Bytes({0, 0xFF, 'a'}));
  args.push_back(U32(0));
  args.push_back(U32(0xFFFFFFFF));
  Perform(L"Console.SetLineBytes", args);
  uint32_t length = 0;
  // Read from the buffer with its length, so that a line cut short at the leading zero byte would
  // show.
  const uint8_t* stored = ConsoleOf(h)->GetLineData(0, length);
  ASSERT_EQ(length, 3u);
  EXPECT_EQ(std::vector<uint8_t>(stored, stored + length), std::vector<uint8_t>({0, 0xFF, 'a'}));
}

TEST_F(ConsoleCalls, ColoursSetTheAttributeOfWhatFollows) {
  const uint32_t h = AddText("t");
  BvConsoleBuffer* console = ConsoleOf(h);
  Write(h, "a");
  // Red 0x40, green 0x80, blue 0xFF: 1, 2 and 3 in the top two bits.
  Perform(L"Console.SetOutputRGB", {H(h), U32(0xFF8040)});
  // Red is the lowest byte of the argument and lands in the lowest two bits, then green, then
  // blue: 3 * 16 + 2 * 4 + 1 = 0x39. The mask leaves out the attribute's other bits.
  EXPECT_EQ(console->OutputAttribute() & 0x3F, 0x39);
  EXPECT_EQ(console->InputAttribute(), 0);
  Write(h, "b");
  const uint16_t* attributes = console->GetLineAttributes(0);
  // A new colour does not touch text already written: 'a' keeps attribute 0 and only 'b' takes the
  // new one.
  EXPECT_EQ(attributes[0], 0);
  EXPECT_EQ(attributes[1], 0x39);
  Perform(L"Console.SetInputRGB", {H(h), U32(0x0000C0)});
  EXPECT_EQ(console->InputAttribute(), 3);
  EXPECT_EQ(console->OutputAttribute() & 0x3F, 0x39);
}

TEST_F(ConsoleCalls, RenameMemModeAndClear) {
  const uint32_t h = AddText("t");
  BvConsoleBuffer* console = ConsoleOf(h);
  Perform(L"Console.Rename", {H(h), T("Trace")});
  EXPECT_EQ(console->GetName(), L"Trace");
  Perform(L"Console.SetMemMode", {H(h), B(true)});
  EXPECT_TRUE(console->IsMemMode());
  Perform(L"Console.SetMemMode", {H(h), B(false)});
  EXPECT_FALSE(console->IsMemMode());
  Perform(L"Console.SetOutputRGB", {H(h), U32(0xFFFFFF)});
  Write(h, "a\nb\nc");
  Perform(L"Console.ClearText", {H(h)});
  EXPECT_EQ(Count(h), 0u);
  Write(h, "x");
  EXPECT_EQ(Count(h), 1u);
  EXPECT_EQ(console->GetName(), L"Trace");
  EXPECT_EQ(console->OutputAttribute() & 0x3F, 0x3F);
}

// The wrapper's handle and the console's own handle act alike; anything
// else names no console and the calls do nothing.
TEST_F(ConsoleCalls, EitherHandleActsAndOthersDoNothing) {
  const uint32_t wrapper = AddText("t");
  const uint32_t own = ConsoleOf(wrapper)->GetHandle();
  ASSERT_NE(own, wrapper);
  Write(wrapper, "a");
  Write(own, "b");
  EXPECT_EQ(Line(own, 0), "ab");
  EXPECT_EQ(Line(wrapper, 0), "ab");
  EXPECT_EQ(Count(own), Count(wrapper));

  // A console of another document's manager is not reached.
  bvcon::BvConsoleManager other;
  BvConsoleBuffer* stranger = other.AddConsole(L"other", 0, 0);
  // The last of these is the handle of a real console, refused because its manager is not the
  // current one.
  const uint32_t handles[] = {0, 12345, stranger->GetHandle()};
  for (uint32_t bad : handles) {
    SCOPED_TRACE(bad);
    Write(bad, "x");
    Perform(L"Console.SetLineText", {H(bad), U32(0xFFFFFFFF), T("x")});
    EXPECT_EQ(Perform(L"Console.CountLines", {H(bad)}).GetUnsigned(0, false), 0u);
    const BVE_Var text = Perform(L"Console.GetLineText", {H(bad), U32(0xFFFFFFFF)});
    // Reading from no console still gives a string, an empty one, rather than a void result.
    EXPECT_EQ(text.Type(), bve::kTypeString);
    EXPECT_EQ(text.ToString(), "");
  }
  EXPECT_EQ(stranger->CountLines(), 0u);
  EXPECT_EQ(Count(wrapper), 1u);
}

// A console made for a component's macro belongs to that component: the
// pane's events go to it.
TEST_F(ConsoleCalls, TheCallingComponentOwnsTheConsolesItMakes) {
  BvCmpnt caller;
  ASSERT_NE(caller.GetHandle(), 0u);
  std::vector<BVE_Var> text = {T("t"), B(true)};
  // The view passed as the third argument is what tells the call who is calling. Without it the
  // owner is 0, as AddTextMakesAWrappedConsoleOfItsOwn checks.
  BvConsoleBuffer* a = ConsoleOf(HandleOf(Perform(L"Console.AddText", text, caller.View())));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Owner(), caller.GetHandle());
  std::vector<BVE_Var> memory = {T("m"), U32(32), U32(16), U32(0), B(false)};
  BvConsoleBuffer* m = ConsoleOf(HandleOf(Perform(L"Console.AddMemory", memory, caller.View())));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Owner(), caller.GetHandle());
}

// When the collector takes the wrapper the console retires and goes at the
// manager's idle pass; its handles then name nothing.
TEST_F(ConsoleCalls, TheConsoleGoesWithItsWrapper) {
  const uint32_t wrapper = AddText("t");
  // Read now, while the wrapper still leads to the console; after the purge there is nothing left
  // to ask.
  const uint32_t own = ConsoleOf(wrapper)->GetHandle();
  EXPECT_EQ(manager.GetCount(), 2u);
  // The order matters from here: the new handles stop being kept, the sweep releases the wrapper,
  // the deletion destroys it, and only then does the purge find a retired console to remove.
  keep_.reset();
  uint32_t cursor = 0;
  HandleSweep(0, cursor, bvcmp::kSweepAll, true);
  DeleteReleasedHandleObjects();
  manager.PurgeRetired();
  EXPECT_EQ(manager.GetCount(), 1u);
  // The default console was added straight to the manager and has no wrapper in this test, so the
  // sweep does not retire it.
  EXPECT_EQ(manager.GetAt(0), defaultConsole);
  EXPECT_EQ(Count(own), 0u);
  EXPECT_EQ(Count(wrapper), 0u);
}

}  // namespace
