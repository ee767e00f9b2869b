// Consoles and their manager: the line store and its limit, typing and
// writing, the change bits the views hear, the events the owner gets, and
// the retired list.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "instruments/console/consoleevents.h"
#include "instruments/console/manager.h"

namespace bvcon {
namespace {

// Drives consoles through a manager and checks the stored lines against two recordings: the events
// posted to a console's owner and the change bits sent to the registered views. The fixture
// installs its event recorder before a test and puts the previous one back afterwards. The view
// recordings are globals, because a view is a plain function pointer, so they have to be emptied
// at each start. After the editing tests come those for the manager's list, its views, the retired
// consoles and its own deletion.
struct Posted {
  std::string name;
  uint32_t owner, console;
  // Arguments an event does not have stay 0, so an expected entry can leave them out and still
  // compare equal.
  int32_t a = 0, b = 0, c = 0;
  bool operator==(const Posted&) const = default;
};

// Keeps the calls in one list in order of arrival, so a test can check the order between different
// events too.
class RecordingEvents : public ConsoleEvents {
 public:
  void AddLine(uint32_t owner, uint32_t console, uint32_t index) override {
    posted.push_back({"AddLine", owner, console, int32_t(index)});
  }
  void TextChanged(uint32_t owner, uint32_t console) override { posted.push_back({"TextChanged", owner, console}); }
  void MemChanged(uint32_t owner, uint32_t console, int32_t line, int32_t byte, int32_t value) override {
    posted.push_back({"MemChanged", owner, console, line, byte, value});
  }
  std::vector<Posted> posted;
};

// What the registered views heard: (window, handle, bits).
std::vector<std::tuple<uintptr_t, uint32_t, uint32_t>> g_heard;
std::vector<uintptr_t> g_gone;
void Heard(uintptr_t window, uint32_t handle, uint32_t bits) { g_heard.emplace_back(window, handle, bits); }
// A window counts as alive until a test puts it in g_gone. Views added without this check are not
// affected by that list.
bool Alive(uintptr_t window) {
  for (uintptr_t w : g_gone)
    if (w == window) return false;
  return true;
}

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The call hands back the handler it replaces. TearDown needs it so that no pointer to events_
    // outlives the fixture.
    previous_ = SetConsoleEvents(&events_);
    g_heard.clear();
    g_gone.clear();
  }
  void TearDown() override { SetConsoleEvents(previous_); }
  // Bits heard since the last call, ORed.
  uint32_t Bits() {
    uint32_t bits = 0;
    // ORing loses how often and in what order the bits came. Tests that care about either read
    // g_heard themselves.
    for (auto& h : g_heard) bits |= std::get<2>(h);
    g_heard.clear();
    return bits;
  }
  std::string Line(BvConsoleBuffer& c, int32_t i) {
    std::string out;
    // An ASSERT needs a function returning void, so a missing line is reported here and the test
    // goes on.
    EXPECT_TRUE(c.GetLineText(i, out)) << "line " << i;
    return out;
  }

  RecordingEvents events_;
  ConsoleEvents* previous_ = nullptr;
  // Deletes the consoles still in its list when the fixture goes, so a test frees only what it has
  // taken out with RemoveAt.
  BvConsoleManager manager_;
};

TEST_F(ConsoleTest, NewConsoleIsEmptyAndTheFirstWriteMakesLineZero) {
  BvConsoleBuffer* c = manager_.AddConsole(L"one", 0, kTextEntry);
  EXPECT_EQ(c->CountLines(), 0u);
  EXPECT_EQ(c->MaxBlocks(), 10u);
  std::string out;
  EXPECT_FALSE(c->GetLineText(0, out));
  EXPECT_TRUE(c->TypeChar('x'));
  EXPECT_EQ(c->CountLines(), 1u);
  EXPECT_EQ(Line(*c, 0), "x");
  c->Clear();
  EXPECT_TRUE(c->WriteText("hello", 0, false));
  EXPECT_EQ(Line(*c, -1), "hello");
}

TEST_F(ConsoleTest, BlocksStartAfter3072LinesAndTheOldestBlockGoesAtTheLimit) {
  BvConsoleBuffer* c = manager_.AddConsole(L"one", 0, kTextEntry);
  // Exactly one full block of lines holding "a", so the next new line has to open the second
  // block.
  ASSERT_TRUE(c->AppendLines(kLinesPerBlock, 1, 'a'));
  EXPECT_EQ(c->BlockCount(), 1u);
  // Writing to the last line extends it: no new line.
  c->WriteText("b", 0, false);
  EXPECT_EQ(c->CountLines(), kLinesPerBlock);
  EXPECT_EQ(Line(*c, -1), "ab");
  c->TypeChar(10);
  EXPECT_EQ(c->CountLines(), kLinesPerBlock + 1);
  EXPECT_EQ(c->BlockCount(), 2u);
  // Up to 10 blocks (30720 lines); the next line drops 3072 at once.
  c->Clear();
  // Each line holds its own index as text, so after the drop the text shows which lines went. An
  // index equal to the count appends.
  for (uint32_t i = 0; i < 10 * kLinesPerBlock; ++i) c->SetLineText(int32_t(i), true, std::to_string(i));
  EXPECT_EQ(c->CountLines(), 30720u);
  c->TypeChar(10);
  // 30720 - 3072 + 1 = 27649: the whole oldest block goes before the one new line is added.
  EXPECT_EQ(c->CountLines(), 27649u);
  EXPECT_EQ(c->BlockCount(), 10u);
  EXPECT_EQ(Line(*c, 0), "3072");
  EXPECT_EQ(Line(*c, 27647), "30719");
  EXPECT_EQ(Line(*c, -1), "");
}

TEST_F(ConsoleTest, WriteTextSplitsAtLineBreaksAndPostsOnce) {
  BvConsoleBuffer* c = manager_.AddConsole(L"one", 17, kTextEntry);
  c->SetScriptHandle(99);
  manager_.AddView(1, &Heard);
  EXPECT_TRUE(c->WriteText("a\nb", 0, true));
  EXPECT_EQ(c->CountLines(), 2u);
  EXPECT_EQ(Line(*c, 0), "a");
  EXPECT_EQ(Line(*c, 1), "b");
  // AddLine carries 0, the line the break ended, not 1, the line it opened. It names the console
  // by its own handle, TextChanged by the script handle.
  EXPECT_EQ(events_.posted, (std::vector<Posted>{{"AddLine", 17, c->GetHandle(), 0}, {"TextChanged", 17, 99}}));
  ASSERT_EQ(g_heard.size(), 1u);
  // 12 is 8 for the added line and 4 for the added text, joined in one call for the whole write.
  EXPECT_EQ(g_heard[0], std::make_tuple(uintptr_t(1), c->GetHandle(), 12u));
  // Without post: the same text, no events.
  events_.posted.clear();
  EXPECT_TRUE(c->WriteText("c\n", 1, false));
  EXPECT_TRUE(events_.posted.empty());
  EXPECT_EQ(Line(*c, 1), "bc");
  EXPECT_FALSE(c->WriteText("", 0, true));
}

// One character at a time, as the user types it, on a console holding
// "ab" in line 0: the lines afterwards, the bits and the events.
TEST_F(ConsoleTest, TypingTable) {
  struct Case {
    std::vector<uint32_t> keys;
    std::vector<std::string> lines;
    uint32_t bits;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {{'c'}, {"abc"}, 4, {"TextChanged"}},
      {{9, 27}, {"ab\t\x1b"}, 4, {"TextChanged", "TextChanged"}},
      {{10}, {"ab", ""}, 8, {"AddLine"}},
      {{8}, {"a"}, 16, {"TextChanged"}},
      {{127, 127}, {""}, 16, {"TextChanged", "TextChanged"}},
      {{10, 8}, {"ab"}, 8 | 48, {"AddLine", "TextChanged"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "first key " << k.keys[0]);
    BvConsoleBuffer* c = manager_.AddConsole(L"t", 5, kTextEntry);
    c->WriteText("ab", 0, false);
    manager_.AddView(1, &Heard);
    // Called only to empty the record. From the second round on the view is already registered and
    // has heard the last console go and this one being set up.
    Bits();
    events_.posted.clear();
    for (uint32_t key : k.keys) c->TypeChar(key);
    std::vector<std::string> lines;
    for (uint32_t i = 0; i < c->CountLines(); ++i) lines.push_back(Line(*c, int32_t(i)));
    EXPECT_EQ(lines, k.lines);
    EXPECT_EQ(Bits(), k.bits);
    std::vector<std::string> names;
    for (auto& p : events_.posted) names.push_back(p.name);
    EXPECT_EQ(names, k.events);
    manager_.DeleteAt(manager_.IndexOf(c));
  }
}

TEST_F(ConsoleTest, NewLinesOnAnEmptyConsoleAndDeletingBack) {
  BvConsoleBuffer* c = manager_.AddConsole(L"t", 5, kTextEntry);
  EXPECT_FALSE(c->DeleteBack());
  c->TypeChar(10);
  EXPECT_EQ(c->CountLines(), 1u);
  EXPECT_TRUE(events_.posted.empty());
  c->TypeChar(10);
  ASSERT_EQ(events_.posted.size(), 1u);
  EXPECT_EQ(events_.posted[0], (Posted{"AddLine", 5, c->GetHandle(), 0}));
  manager_.AddView(1, &Heard);
  EXPECT_TRUE(c->DeleteBack());
  EXPECT_EQ(Bits(), 48u);
  EXPECT_EQ(c->CountLines(), 1u);
}

TEST_F(ConsoleTest, SettingLinesByIndex) {
  BvConsoleBuffer* c = manager_.AddConsole(L"t", 0, kTextEntry);
  EXPECT_FALSE(c->SetLineText(-1, false, "x"));
  EXPECT_TRUE(c->SetLineText(-1, true, "first"));
  EXPECT_EQ(c->CountLines(), 1u);
  EXPECT_TRUE(c->SetLineText(1, true, "second"));
  EXPECT_TRUE(c->SetLineText(2, true, "third"));
  EXPECT_FALSE(c->SetLineText(5, false, "x"));
  // With three lines only index 3 could append. Index 4 would leave a gap, so it is refused even
  // with the flag set.
  EXPECT_FALSE(c->SetLineText(4, true, "x"));
  EXPECT_EQ(c->CountLines(), 3u);
  const uint8_t bytes[] = {1, 2, 3};
  EXPECT_TRUE(c->SetLineData(-1, false, bytes, 3));
  uint32_t length = 0;
  const uint8_t* data = c->GetLineData(2, length);
  ASSERT_EQ(length, 3u);
  EXPECT_EQ(data[2], 3);
  EXPECT_EQ(c->GetLineData(3, length), nullptr);
  // A miss also sets the length to 0, so the 3 from the call before does not linger.
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(Line(*c, 0), "first");
}

TEST_F(ConsoleTest, LongLinesGrowInStepsAndGiveBigStorageBack) {
  BvConsoleBuffer* c = manager_.AddConsole(L"t", 0, kTextEntry);
  c->SetLineText(-1, true, std::string(300, 'x'));
  // Both capacities here are the next multiple of 256 that holds the text: 300 needs 512, and 300
  // + 1000 = 1300 needs 1536, since 1280 is too short.
  EXPECT_EQ(c->LineCapacity(0), 512u);
  EXPECT_EQ(Line(*c, 0), std::string(300, 'x'));
  c->WriteText(std::string(1000, 'y'), 0, false);
  EXPECT_EQ(c->LineCapacity(0), 1536u);
  EXPECT_EQ(Line(*c, 0), std::string(300, 'x') + std::string(1000, 'y'));
  // Removing the long line frees its storage; the next line in its place
  // starts inline.
  c->TypeChar(10);
  c->DeleteBack();
  c->DeleteBack();
  for (int i = 0; i < 1300; ++i) c->DeleteBack();
  c->DeleteBack();
  EXPECT_EQ(c->CountLines(), 0u);
  c->TypeChar('z');
  EXPECT_EQ(c->LineCapacity(0), 256u);
}

TEST_F(ConsoleTest, ColourWordsToAttributes) {
  struct Case {
    uint16_t old;
    uint32_t colour;
    uint16_t attribute;
  };
  // The low byte is red. Each colour counts with its top two bits: 0x40 gives 1, 0x80 gives 2,
  // 0xFF gives 3, and 1 + (2 << 2) + (3 << 4) = 0x39.
  const Case cases[] = {
      {0, 0x00FF8040, 0x39},      // red 1, green 2, blue 3
      {0, 0x00FFFFFF, 0x3F},      // white
      {0xFFC0, 0, 0xFFC0},        // bits 6-15 kept
      {0x0003, 0x000000C0, 3},    // only the top bits count
      {0x0040, 0x0000003F, 0x40},
  };
  for (const Case& k : cases) EXPECT_EQ(AttributeFromColour(k.old, k.colour), k.attribute) << std::hex << k.colour;
  BvConsoleBuffer* c = manager_.AddConsole(L"t", 0, kTextEntry);
  c->SetOutputRGB(0x00FF8040);
  c->SetInputRGB(0x000000C0);
  // Written text takes the output colour and typed text the input colour, even side by side in one
  // line.
  c->WriteText("o", 0, false);
  c->TypeChar('i');
  const uint16_t* attributes = c->GetLineAttributes(0);
  ASSERT_NE(attributes, nullptr);
  EXPECT_EQ(attributes[0], 0x39);
  EXPECT_EQ(attributes[1], 3);
}

TEST_F(ConsoleTest, MemoryConsolesWithALineAsLongAsTheWholeHaveOneLine) {
  struct Case {
    uint32_t bytes, perLine, lines;
  };
  // The count is bytes / perLine rounded down: 70 / 16 gives 4 and the remaining 6 bytes get no
  // line. A line length of 0 gives no lines instead of a division by zero.
  const Case cases[] = {{64, 16, 4}, {16, 16, 1}, {10, 16, 0}, {0, 16, 0}, {16, 0, 0}, {70, 16, 4}};
  for (const Case& k : cases) {
    BvConsoleBuffer* c = manager_.AddConsole(L"m", 0, kMemoryEntry);
    c->InitMemory(k.bytes, k.perLine, 0xAA);
    EXPECT_TRUE(c->IsMemMode());
    EXPECT_EQ(c->CountLines(), k.lines) << k.bytes << " / " << k.perLine;
    if (k.lines) {
      uint32_t length = 0;
      EXPECT_EQ(c->GetLineData(0, length)[k.perLine - 1], 0xAA);
      EXPECT_EQ(length, k.perLine);
    }
  }
}

TEST_F(ConsoleTest, ByteOffsetsCountEveryEarlierLine) {
  BvConsoleBuffer* c = manager_.AddConsole(L"m", 0, kMemoryEntry);
  // The 30 extra lines reach into a second block, so the last offset below has to add up across
  // the block boundary.
  c->AppendLines(kLinesPerBlock + 30, 3, 0);
  c->SetLineText(1, false, "12345");
  EXPECT_EQ(c->ByteOffsetOf(0), 0u);
  EXPECT_EQ(c->ByteOffsetOf(1), 3u);
  EXPECT_EQ(c->ByteOffsetOf(2), 8u);
  EXPECT_EQ(c->ByteOffsetOf(25), 8u + 23 * 3);
  EXPECT_EQ(c->ByteOffsetOf(kLinesPerBlock + 29), 2u + 3 * (kLinesPerBlock + 29));
}

TEST_F(ConsoleTest, ManagerListAndItsNotifications) {
  manager_.AddView(1, &Heard);
  BvConsoleBuffer* a = manager_.AddConsole(L"a", 0, kReadOnly);
  BvConsoleBuffer* b = manager_.AddConsole(L"b", 0, kTextEntry);
  // Each AddConsole is heard twice, first with 128, the bit a rename also sends, then with 1 for
  // the new entry.
  ASSERT_EQ(g_heard.size(), 4u);
  EXPECT_EQ(std::get<2>(g_heard[0]), 128u);
  EXPECT_EQ(std::get<2>(g_heard[1]), 1u);
  EXPECT_EQ(manager_.GetCount(), 2u);
  EXPECT_EQ(manager_.GetAt(1), b);
  EXPECT_EQ(manager_.GetAt(2), nullptr);
  EXPECT_EQ(manager_.GetAt(-1), nullptr);
  EXPECT_EQ(manager_.IndexOf(b), 1);
  manager_.RemoveAt(5);
  manager_.DeleteAt(-1);
  EXPECT_EQ(manager_.GetCount(), 2u);
  g_heard.clear();
  // RemoveAt only takes the console out of the list. It still exists and now belongs to the test,
  // which deletes it below.
  manager_.RemoveAt(0);
  EXPECT_EQ(manager_.IndexOf(a), -1);
  EXPECT_EQ(manager_.GetAt(0), b);
  EXPECT_EQ(g_heard, (std::vector<std::tuple<uintptr_t, uint32_t, uint32_t>>{{1, a->GetHandle(), 2}}));
  delete a;  // not in the array any more: nothing more to hear
  EXPECT_EQ(g_heard.size(), 1u);
  b->Rename(L"bee");
  EXPECT_EQ(b->GetName(), L"bee");
  EXPECT_EQ(std::get<2>(g_heard.back()), 128u);
  b->SetMemMode(true);
  b->SetMemMode(true);
  EXPECT_EQ(std::get<2>(g_heard.back()), 64u);
  // One call for the removal, one for the rename and one for the memory mode. Setting the mode it
  // already has sends nothing.
  EXPECT_EQ(g_heard.size(), 3u);
}

TEST_F(ConsoleTest, AViewWhoseWindowWentIsDroppedAndTheOthersStillHear) {
  manager_.AddView(1, &Heard, &Alive);
  manager_.AddView(2, &Heard, &Alive);
  manager_.AddView(3, &Heard, &Alive);
  // The same window and function a second time is not registered again, so the count stays 3.
  manager_.AddView(3, &Heard, &Alive);
  EXPECT_EQ(manager_.ViewCount(), 3u);
  g_gone.push_back(2);
  // The dead view is found and dropped during this call, and view 3 behind it must not be skipped
  // as the list shrinks.
  manager_.NotifyViews(7, 4);
  EXPECT_EQ(g_heard, (std::vector<std::tuple<uintptr_t, uint32_t, uint32_t>>{{1, 7, 4}, {3, 7, 4}}));
  EXPECT_EQ(manager_.ViewCount(), 2u);
  manager_.RemoveView(1, &Heard);
  g_heard.clear();
  manager_.NotifyViews(7, 8);
  EXPECT_EQ(g_heard, (std::vector<std::tuple<uintptr_t, uint32_t, uint32_t>>{{3, 7, 8}}));
}

TEST_F(ConsoleTest, RetiredConsolesGoAtThePurgeAndTheViewsHear) {
  BvConsoleBuffer* c = manager_.AddConsole(L"script", 3, kTextEntry);
  const uint32_t handle = c->GetHandle();
  EXPECT_EQ(HandleObjectOfTag(bvcmp::HandleTag::ConsoleBuffer, handle), c);
  manager_.AddView(1, &Heard);
  EXPECT_TRUE(c->Retire());
  EXPECT_TRUE(c->Retire());
  EXPECT_EQ(manager_.RetiredCount(), 1u);
  // Retiring only marks the console for the purge: it stays in the list, and the views hear
  // nothing until it is really deleted.
  EXPECT_EQ(manager_.GetCount(), 1u);
  manager_.PurgeRetired();
  EXPECT_EQ(manager_.RetiredCount(), 0u);
  EXPECT_EQ(manager_.GetCount(), 0u);
  EXPECT_EQ(g_heard, (std::vector<std::tuple<uintptr_t, uint32_t, uint32_t>>{{1, handle, 2}}));
  EXPECT_EQ(HandleObjectOfTag(bvcmp::HandleTag::ConsoleBuffer, handle), nullptr);
  // Not made by a manager, so there is no retired list it could join.
  BvConsoleBuffer lone(nullptr, 0, kTextEntry);
  EXPECT_FALSE(lone.Retire());
}

TEST_F(ConsoleTest, ConsolesWithoutOwnerPostNothing) {
  BvConsoleBuffer* c = manager_.AddConsole(L"default", 0, kReadOnly);
  c->WriteText("a\nb\n", 1, true);
  c->TypeChar('x');
  c->TypeChar(10);
  c->DeleteBack();
  c->PostMemChanged(0, 0, 1);
  EXPECT_TRUE(events_.posted.empty());
  BvConsoleBuffer* owned = manager_.AddConsole(L"m", 4, kMemoryEntry);
  owned->SetScriptHandle(21);
  owned->PostMemChanged(1, 2, 3);
  // The event carries the script handle 21, as TextChanged does, and not the console's own handle.
  EXPECT_EQ(events_.posted, (std::vector<Posted>{{"MemChanged", 4, 21, 1, 2, 3}}));
}

TEST_F(ConsoleTest, TheManagerDeletesItsConsolesAndLetsGoOfBeingCurrent) {
  auto* manager = new BvConsoleManager;
  SetCurrentConsoleManager(manager);
  BvConsoleBuffer* c = manager->AddConsole(L"x", 0, kTextEntry);
  const uint32_t handle = c->GetHandle();
  // The console is now both in the list and retired, with no purge to follow. Deleting the manager
  // must still free it exactly once.
  c->Retire();
  manager->AddConsole(L"y", 0, kTextEntry);
  delete manager;
  EXPECT_EQ(CurrentConsoleManager(), nullptr);
  EXPECT_EQ(HandleObjectOfTag(bvcmp::HandleTag::ConsoleBuffer, handle), nullptr);
}

}  // namespace
}  // namespace bvcon
