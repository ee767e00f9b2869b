// The console window and pane: the rows of the memory view, the hit test,
// the typing state machine as tables over a real console, and the pane as
// real windows (offscreen; the picture under an X server).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QWindow>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/lock/timedlock.h"
#include "components/model/treewait.h"
#include "instruments/console/consoleevents.h"
#include "instruments/console/manager.h"
#include "panels/console/consolepanel.h"
#include "panels/console/render.h"
#include "panels/console/rows.h"
#include "settings/options/appoptions.h"
#include "support/hosted_manager.h"
#include "support/screenshot.h"
#include "ui/kit/theme.h"
#include "ui/uitest.h"
#include "ui/win/accelerators.h"
#include "uiseam/texts.h"

namespace {

using bvcon::BvConsoleBuffer;
using bvcon::BvConsoleManager;
using bvpnl::ConsoleEditor;
using bvpnl::ConsoleRow;

// GetLineData fills `n`, so it runs as its own statement before `n` is passed on. A null `pending`
// stands for a row in which no byte value is being typed.
ConsoleRow MemoryRow(BvConsoleBuffer& c, int line, bool hex, const int* pending = nullptr) {
  uint32_t n = 0;
  const uint8_t* bytes = c.GetLineData(line, n);
  ConsoleRow row;
  bvpnl::BuildMemoryRow(c.ByteOffsetOf(uint32_t(line)), bytes, c.GetLineAttributes(line), n, hex, pending, row);
  return row;
}

// A row is an eight-character address, two blanks, the number groups, two blanks and the
// characters. The expected texts are written out in full, so a shift by one column in any part
// fails the test.
TEST(ConsoleRows, MemoryViewRowsInBothBases) {
  BvConsoleManager manager;
  BvConsoleBuffer* c = manager.AddConsole(L"m", 0, bvcon::kTextEntry);
  const uint8_t first[] = {0x41, 0x42}, second[] = {0x43};
  c->SetLineData(-1, true, first, 2);
  c->SetLineData(1, true, second, 1);
  c->SetOutputRGB(0xFF);
  const uint8_t seven[] = {7};
  for (int i = 2; i < 6; ++i) c->SetLineData(i, true, first, 2);
  c->SetLineData(6, true, seven, 1);  // at offset 11
  struct Case {
    int line;
    bool hex;
    std::string text;
  };
  // Byte 7 is expected as the raw control character in the text part, not as a substitute such as
  // a dot.
  const Case cases[] = {
      {0, true, "00000000  41 42  AB"},
      {1, true, "00000002  43  C"},
      {6, true, "0000000B  07  \x07"},
      {0, false, "       0   65  66  AB"},
      {6, false, "      11    7  \x07"},
  };
  for (const Case& k : cases) {
    const ConsoleRow row = MemoryRow(*c, k.line, k.hex);
    EXPECT_EQ(row.text, k.text) << "line " << k.line << (k.hex ? " hex" : " decimal");
    // This has to be an ASSERT, since the next checks index the attributes at fixed columns.
    ASSERT_EQ(row.attributes.size(), row.text.size());
    EXPECT_EQ(row.attributes[0], bvpnl::kAddressAttribute);
    // Column 10 is the first after the eight address characters and the two blanks.
    EXPECT_EQ(row.attributes[10], bvpnl::kNumberAttribute);
    EXPECT_EQ(row.text.size(), size_t(11 + (bvpnl::ColumnsPerByte(k.hex) + 1) * (k.line == 0 ? 2 : 1)));
  }
  // A byte value being typed: one more group and character, grey.
  const int pending = 0x40;
  // The console itself still holds just 0x43; the pending value exists only in the row. Its group
  // starts at column 13, after "43" in columns 10 and 11 and a blank, and its character is the
  // last of the row.
  const ConsoleRow row = MemoryRow(*c, 1, true, &pending);
  EXPECT_EQ(row.text, "00000002  43 40  C@");
  EXPECT_EQ(row.attributes[13], bvpnl::kPendingAttribute);
  EXPECT_EQ(row.attributes.back(), bvpnl::kPendingAttribute);
}

// An attribute carries two bits for each colour channel, and each step of a channel is worth 85.
// The dark style turns attribute 0 from black to white.
TEST(ConsoleRows, AttributeColoursAndTheDarkStyle) {
  EXPECT_EQ(bvpnl::AttributeColour(0, false), bvgfx::RGB(0, 0, 0));
  EXPECT_EQ(bvpnl::AttributeColour(0, true), bvgfx::RGB(255, 255, 255));
  // 0x39 is 11 10 01 in binary: the low pair 1 gives red 85, the middle pair 2 gives green 170 and
  // the top pair 3 gives blue 255.
  EXPECT_EQ(bvpnl::AttributeColour(0x39, false), bvgfx::RGB(85, 170, 255));
  // Bits above the lowest six must not affect the colour.
  EXPECT_EQ(bvpnl::AttributeColour(0x3F | 0xFFC0, false), bvgfx::RGB(255, 255, 255));
  EXPECT_EQ(bvpnl::SelectionColour(false), bvgfx::RGB(128, 255, 255));
  EXPECT_EQ(bvpnl::SelectionColour(true), bvgfx::RGB(63, 0, 0));
}

// A hit names a line and byte even when the point lies outside the text; the flags tell how the
// point missed.
TEST(ConsoleHitTest, PointsToLinesAndBytes) {
  BvConsoleManager manager;
  BvConsoleBuffer* c = manager.AddConsole(L"t", 0, bvcon::kTextEntry);
  // With no lines at all there is nothing to clamp to, so three flags are set together.
  EXPECT_EQ(bvpnl::HitTest(*c, {}, 5, 5).flags, uint32_t(bvpnl::kHitNoLine | bvpnl::kHitPastEnd | bvpnl::kHitClamped));
  c->WriteText("hello\nab", 0, false);
  struct Case {
    bool memory;
    int x, y;
    int line, byte;
    bool number;
    uint32_t flags;
  };
  // Character cells are 8 pixels wide, so x 17 falls in the third cell, byte 2. At x 100 the line
  // "hello" has ended and its last byte, 4, is reported. A point below the text takes the last
  // byte of the last line, even at x 3. In the memory view the second number starts at column 10 +
  // 3, and the characters of a two-byte line start at column 10 + 6 + 1.
  const Case cases[] = {
      {false, 17, 3, 0, 2, false, 0},
      {false, 100, 3, 0, 4, false, bvpnl::kHitPastEnd},
      {false, 3, -4, 0, 0, false, bvpnl::kHitAbove},
      {false, 3, 200, 1, 1, false, bvpnl::kHitBelow | bvpnl::kHitPastEnd},
      {true, (10 + 3) * 8 + 4, 20, 1, 1, true, 0},       // number area, second byte of "ab"
      {true, (10 + 6 + 1) * 8 + 2, 20, 1, 0, false, 0},  // the character 'a'
      {true, 8, 20, 1, 0, true, bvpnl::kHitClamped},   // the address: clamped to byte 0
  };
  for (const Case& k : cases) {
    bvpnl::ConsoleGeometry g;
    g.memoryView = k.memory;
    const bvpnl::ConsoleHit hit = bvpnl::HitTest(*c, g, k.x, k.y);
    SCOPED_TRACE(testing::Message() << k.x << "," << k.y << (k.memory ? " memory" : ""));
    EXPECT_EQ(hit.line, k.line);
    EXPECT_EQ(hit.byte, k.byte);
    EXPECT_EQ(hit.numberArea, k.number);
    EXPECT_EQ(hit.flags, k.flags);
  }
  // Clicking past the end of a line selects from the start of the next.
  ConsoleEditor editor;
  editor.Press(bvpnl::HitTest(*c, {}, 100, 3));
  EXPECT_EQ(editor.startLine, 1);
  EXPECT_EQ(editor.startByte, 0);
}

// Records what the owner of a console would be told. `lines` pairs a console handle with a line
// index, `texts` just counts, and `mem` keeps line, byte and new value in the order the changes
// arrive, so tests can check order as well as content.
struct RecordingEvents : bvcon::ConsoleEvents {
  void AddLine(uint32_t, uint32_t console, uint32_t index) override { lines.emplace_back(console, index); }
  void TextChanged(uint32_t, uint32_t) override { ++texts; }
  void MemChanged(uint32_t, uint32_t, int32_t line, int32_t byte, int32_t value) override {
    mem.push_back({line, byte, value});
  }
  std::vector<std::pair<uint32_t, uint32_t>> lines;
  int texts = 0;
  std::vector<std::vector<int32_t>> mem;
};

// Tests derived from this type into the editor without a window. The event sink is global, so the
// recorder is put in for the length of one test and the sink found before it is restored;
// otherwise the global would go on pointing at a destroyed fixture.
class ConsoleTyping : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = bvcon::SetConsoleEvents(&events_); }
  void TearDown() override { bvcon::SetConsoleEvents(previous_); }
  // Returns a copy, so a result can be compared after later edits to the console.
  std::vector<uint8_t> Bytes(BvConsoleBuffer& c, int line) {
    uint32_t n = 0;
    const uint8_t* data = c.GetLineData(line, n);
    return std::vector<uint8_t>(data, data + n);
  }
  RecordingEvents events_;
  bvcon::ConsoleEvents* previous_ = nullptr;
  BvConsoleManager manager_;
};

// Byte values typed in the number area of a text-entry console: what the
// keys append (the last key 0 commits the pending value as Ctrl+C does).
TEST_F(ConsoleTyping, NumberAreaOfATextConsole) {
  struct Case {
    bool hex;
    std::string keys;
    bool commit;
    std::vector<uint8_t> bytes;
  };
  // In hex the second digit completes a byte, so "fF0a" gives two. Enter or a blank ends a lone
  // digit as the value itself, "4\r" giving 0x04, while a commit keeps it as the high half, 0x40.
  // Characters that are not digits of the base are skipped, as in "4x1" and in decimal "A123". A
  // decimal value keeps its low eight bits: 999 - 3 * 256 = 231.
  const Case cases[] = {
      {true, "41", false, {0x41}},   {true, "4\r", false, {0x04}}, {true, "4", true, {0x40}},
      {true, "4 ", false, {0x04}},   {true, "4x1", false, {0x41}}, {false, "999", false, {231}},
      {false, "A123", false, {123}},     {false, "12\r", false, {12}},  {true, "fF0a", false, {0xFF, 0x0A}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.keys);
    BvConsoleBuffer* c = manager_.AddConsole(L"t", 3, bvcon::kTextEntry);
    // A byte already in the line shows that the typed values are appended after it and do not
    // replace it.
    c->TypeChar('z');
    ConsoleEditor editor;
    editor.numberArea = true;
    for (char key : k.keys) editor.OnChar(*c, uint8_t(key), k.hex);
    if (k.commit) {
      EXPECT_TRUE(editor.CommitNumber(c));
    }
    // Nothing may be left pending, whether the keys finished the value or the commit just above
    // did; a second commit must not append the byte again.
    EXPECT_FALSE(editor.CommitNumber(c));
    std::vector<uint8_t> expected = {'z'};
    expected.insert(expected.end(), k.bytes.begin(), k.bytes.end());
    EXPECT_EQ(Bytes(*c, 0), expected);
    manager_.DeleteAt(manager_.IndexOf(c));
  }
}

// Unlike a text console, where a value waits until it is complete, a memory console stores each
// digit as it is typed and reports it at once.
TEST_F(ConsoleTyping, MemoryEntryEditsInPlaceAndTellsTheOwner) {
  BvConsoleBuffer* c = manager_.AddConsole(L"m", 3, bvcon::kMemoryEntry);
  c->SetScriptHandle(11);
  c->InitMemory(4, 2, 0x05);
  ConsoleEditor editor;
  editor.Press({0, 1, true, 0});
  editor.OnChar(*c, '4', true);
  editor.OnChar(*c, '1', true);
  EXPECT_EQ(Bytes(*c, 0), (std::vector<uint8_t>{0x05, 0x41}));
  // The first digit replaces the high half of 0x05, giving 0x45, and the second replaces the low
  // half, giving 0x41. One typed byte therefore raises two events, the first with an intermediate
  // value.
  EXPECT_EQ(events_.mem, (std::vector<std::vector<int32_t>>{{0, 1, 0x45}, {0, 1, 0x41}}));
  // After the line's last byte: the next line's first.
  EXPECT_EQ(editor.startLine, 1);
  EXPECT_EQ(editor.startByte, 0);
  // Characters outside the number area.
  events_.mem.clear();
  editor.numberArea = false;
  editor.OnChar(*c, 'Q', true);
  EXPECT_EQ(Bytes(*c, 1), (std::vector<uint8_t>{'Q', 0x05}));
  EXPECT_EQ(events_.mem, (std::vector<std::vector<int32_t>>{{1, 0, 'Q'}}));
  // Pasting "12 34" in the number area: two bytes, one event each.
  events_.mem.clear();
  editor.Press({0, 0, true, 0});
  // A pasted value is stored whole, so no intermediate event such as 0x12's first half appears,
  // unlike typing the same digits.
  editor.Paste(*c, "12 34", true);
  EXPECT_EQ(Bytes(*c, 0), (std::vector<uint8_t>{0x12, 0x34}));
  EXPECT_EQ(events_.mem, (std::vector<std::vector<int32_t>>{{0, 0, 0x12}, {0, 1, 0x34}}));
  EXPECT_FALSE(editor.HasSelection());
  // Outside the stored lines nothing changes.
  events_.mem.clear();
  editor.Press({5, 0, false, bvpnl::kHitBelow});
  // Setting the line directly leaves the editor beyond the stored lines no matter how Press treats
  // a hit below the text.
  editor.startLine = 9;
  editor.OnChar(*c, 'x', true);
  EXPECT_TRUE(events_.mem.empty());
}

// The selection's end byte is inclusive, and copying follows the area: numbers in the number area,
// raw bytes in the text area.
TEST_F(ConsoleTyping, CopyPasteAndSelectAll) {
  BvConsoleBuffer* c = manager_.AddConsole(L"t", 3, bvcon::kTextEntry);
  // The values 1 and 2 show the padding of copied numbers, and 255 the widest one.
  const uint8_t second[] = {1, 2, 255};
  c->SetLineText(-1, true, "AB");
  c->SetLineData(1, true, second, 3);
  ConsoleEditor editor;
  editor.SelectAll(*c);
  EXPECT_EQ(editor.endLine, 1);
  EXPECT_EQ(editor.endByte, 2);
  editor.numberArea = true;
  // Commas separate the bytes and a line break separates the lines. Numbers are padded to two
  // digits in hex and three in decimal.
  EXPECT_EQ(editor.CopyText(*c, true), "41,42\n01,02,FF");
  EXPECT_EQ(editor.CopyText(*c, false), "065,066\n001,002,255");
  editor.numberArea = false;
  editor.startByte = 1;
  editor.endByte = 0;
  EXPECT_EQ(editor.CopyText(*c, true), std::string("B\n\x01", 3));
  editor.ClearSelection();
  EXPECT_EQ(editor.CopyText(*c, true), "");
  // Pasting into a text console appends at the end with the events.
  editor.Press({0, 0, false, 0});
  editor.Paste(*c, "x\ny", true);
  EXPECT_EQ(c->CountLines(), 3u);
  EXPECT_EQ(events_.lines.size(), 1u);
  EXPECT_EQ(events_.texts, 1);
  // Read-only: typing only clears the selection.
  BvConsoleBuffer* r = manager_.AddConsole(L"r", 0, bvcon::kReadOnly);
  editor.Press({0, 0, false, 0});
  editor.OnChar(*r, 'a', true);
  EXPECT_EQ(r->CountLines(), 0u);
  EXPECT_FALSE(editor.HasSelection());
}

class ConsoleRender : public uitest::UiTest {};

// The caret is looked for one cell after "abc": text starts 1 pixel in and each cell is 8 wide, so
// x is 1 + 3 * 8 = 25.
TEST_F(ConsoleRender, CaretAndBackgroundByConsoleKind) {
  BvConsoleManager manager;
  ConsoleEditor editor;
  bvpnl::ConsolePaint paint;
  paint.background = bvgfx::RGB(10, 20, 30);
  bvgfx::CImage frame;
  ASSERT_TRUE(frame.Create(200, -64, 32));
  // The top byte is masked off so that only the colour is compared.
  auto pixel = [&](int x, int y) { return frame.GetPixel32(x, y) & 0xFFFFFF; };
  // GetPixel32 has red in bits 16 to 23, so the background RGB(10, 20, 30) reads back as 0x0A141E.
  const uint32_t caret = 0x808000, back = 0x0A141E;
  for (uint32_t mode : {bvcon::kReadOnly, bvcon::kTextEntry, bvcon::kMemoryEntry}) {
    BvConsoleBuffer* c = manager.AddConsole(L"c", 0, mode);
    // WriteText works on a read-only console too; that mode stops typing, not output from the
    // program.
    c->WriteText("abc", 0, false);
    const int widest = bvpnl::RenderConsole(c, editor, paint, bvpnl::ConsoleFont(), frame);
    // The return value is the widest line in characters, not pixels.
    EXPECT_EQ(widest, 3);
    EXPECT_EQ(pixel(1 + 3 * 8, 8), mode == bvcon::kMemoryEntry ? back : caret) << mode;
    EXPECT_EQ(pixel(150, 40), back);
  }
  // Without a console the frame is still painted with the background, and the width is 0.
  EXPECT_EQ(bvpnl::RenderConsole(nullptr, editor, paint, bvpnl::ConsoleFont(), frame), 0);
  EXPECT_EQ(pixel(1 + 3 * 8, 8), back);
}

// ---- the pane as real windows --------------------------------------------------------------

class ConsolePaneTest : public uitest::UiTest {
 protected:
  // The recorder and the current manager are in place before a test builds a pane, because the
  // pane takes its tabs from the current manager. The read-only console added here is tab 0 in
  // each test of this fixture, and consoles added by a test follow it.
  void SetUp() override {
    UiTest::SetUp();
    previous_ = bvcon::SetConsoleEvents(&events_);
    manager_ = std::make_unique<BvConsoleManager>();
    bvcon::SetCurrentConsoleManager(manager_.get());
    manager_->AddConsole(L"Console", 0, bvcon::kReadOnly);
  }
  // The order matters: the pane goes first, while the manager its views show still exists, then
  // pending Qt events are run, and only then are the manager and the recorder's registration
  // removed.
  void TearDown() override {
    if (pane_) pane_->DestroyWindow();
    pane_.reset();
    QCoreApplication::processEvents();
    manager_.reset();
    bvcon::SetConsoleEvents(previous_);
    UiTest::TearDown();
  }
  // The fixture owns the pane; the reference returned holds until `pane_` is reset or Make is
  // called again.
  bvpnl::BvConsolePanel& Make(int width, int height) {
    pane_ = std::make_unique<bvpnl::BvConsolePanel>(L"Console");
    EXPECT_TRUE(pane_->Create(nullptr, RECT{0, 0, width, height}));
    pane_->ShowWindow(SW_SHOW);
    return *pane_;
  }
  RecordingEvents events_;
  bvcon::ConsoleEvents* previous_ = nullptr;
  std::unique_ptr<BvConsoleManager> manager_;
  std::unique_ptr<bvpnl::BvConsolePanel> pane_;
};

TEST_F(ConsolePaneTest, TypingReachesTheOwnerAsAddLine) {
  BvConsoleBuffer* typed = manager_->AddConsole(L"Typed", 7, bvcon::kTextEntry);
  bvpnl::BvConsolePanel& pane = Make(600, 300);
  bvpnl::BvConsolePanelView& view = *pane.GetView(0);
  ASSERT_EQ(view.Tabs().GetItemCount(), 2);
  EXPECT_EQ(view.StatusBar().Notice(), LoadStringText(txt::kConsoleReadOnly));
  // The index is the console's position in the manager: 1 is "Typed", after the fixture's own
  // console.
  view.ShowConsole(1, true);
  EXPECT_EQ(view.StatusBar().Notice(), L"");
  bvpnl::BvConsolePanelImage& image = view.Image();
  for (char ch : std::string("hi\r"))
    image.SendMessage(WM_CHAR, WPARAM(uint8_t(ch)));
  EXPECT_EQ(typed->CountLines(), 2u);
  std::string line;
  typed->GetLineText(0, line);
  EXPECT_EQ(line, "hi");
  ASSERT_EQ(events_.lines.size(), 1u);
  EXPECT_EQ(events_.lines[0], std::make_pair(typed->GetHandle(), 0u));
  // The two characters each raise TextChanged; Enter is reported through AddLine instead.
  EXPECT_EQ(events_.texts, 2);
  // The read-only console takes nothing.
  view.ShowConsole(0, true);
  image.SendMessage(WM_CHAR, 'x');
  EXPECT_EQ(manager_->GetAt(0)->CountLines(), 0u);
}

// While a macro holds the component tree the window goes on answering:
// keys typed into a console wait, in order, and are typed once the tree is
// free, at the window's next tick.
TEST_F(ConsolePaneTest, KeysTypedWhileAMacroHoldsTheTreeAreTypedAfterIt) {
  testsupport::HostedManager components;
  ASSERT_TRUE(SetCmpntMan(&components));
  const bvcmp::TreeWaitBoundScope interfaceBound(bvcmp::kInterfaceTreeWaitMs);
  BvConsoleBuffer* typed = manager_->AddConsole(L"Typed", 7, bvcon::kTextEntry);
  bvpnl::BvConsolePanel& pane = Make(600, 300);
  bvpnl::BvConsolePanelView& view = *pane.GetView(0);
  view.ShowConsole(1, true);
  bvpnl::BvConsolePanelImage& image = view.Image();
  // `held` tells the test that the thread has the lock, so no key is sent before that; `release`
  // tells the thread to let go.
  std::atomic<bool> held{false}, release{false};
  std::thread macro([&] {
    ScopedLock tree(components.TreeLock());
    held = true;
    // Let go after 3 s at the latest, so a window that waits fails, not hangs.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!release && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!held) std::this_thread::yield();
  const auto start = std::chrono::steady_clock::now();
  // The limit of 2 s below is shorter than the 3 s the thread holds on, so a send that blocks on
  // the tree fails the timing check.
  for (char ch : std::string("hi\r")) image.SendMessage(WM_CHAR, WPARAM(uint8_t(ch)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "the window waited for the macro";
  // None of the keys may have reached the console yet; they are still waiting.
  EXPECT_EQ(typed->CountLines(), 0u);
  release = true;
  // Once joined, the thread has surely dropped the lock, and the wait below measures only the
  // delivery of the keys.
  macro.join();
  ASSERT_TRUE(uitest::RunUntil([&] { return typed->CountLines() == 2u; }, 5000));
  std::string line;
  typed->GetLineText(0, line);
  EXPECT_EQ(line, "hi");
  EXPECT_EQ(events_.lines.size(), 1u);
  // The window must be gone before `components` is, and that local is destroyed before TearDown
  // runs.
  pane_->DestroyWindow();
  ClearCmpntMan(&components);
}

// Views live in numbered slots that keep their numbers when another view closes, so slot 3 is
// still valid after slot 2 has gone.
TEST_F(ConsolePaneTest, ViewsFollowTheManagerAndTheLayoutRules) {
  bvpnl::BvConsolePanel& pane = Make(300, 500);
  pane.NewView();
  EXPECT_EQ(pane.ViewCount(), 2u);
  EXPECT_FALSE(pane.SideBySide());
  pane.MoveWindow(RECT{0, 0, 700, 500});
  EXPECT_TRUE(pane.SideBySide());
  pane.NewView();
  pane.NewView();
  pane.NewView();
  // The pane had two views and was asked for three more; the request beyond the fourth is ignored.
  EXPECT_EQ(pane.ViewCount(), 4u);
  pane.CloseView(pane.GetView(0));
  // The first view cannot be closed, so the count stays.
  EXPECT_EQ(pane.ViewCount(), 4u);
  pane.CloseView(pane.GetView(2));
  EXPECT_EQ(pane.ViewCount(), 3u);
  // A console added from a component: every view rebuilds its tabs.
  manager_->AddConsole(L"Extra", 3, bvcon::kTextEntry);
  // The tabs are rebuilt while events are processed, not inside AddConsole, so the test has to
  // wait for them.
  ASSERT_TRUE(uitest::RunUntil([&] { return pane.GetView(1)->Tabs().GetItemCount() == 2; }, 5000));
  EXPECT_EQ(pane.GetView(0)->Tabs().GetItemText(1), L"Extra");
  EXPECT_EQ(pane.GetView(3)->Tabs().GetItemCount(), 2);
}

TEST_F(ConsolePaneTest, NewLinesScrollToTheEndButNeverPastIt) {
  BvConsoleBuffer* c = manager_->AddConsole(L"Lines", 3, bvcon::kTextEntry);
  bvpnl::BvConsolePanel& pane = Make(500, 300);
  bvpnl::BvConsolePanelView& view = *pane.GetView(0);
  view.ShowConsole(1, true);
  {
    // The inner braces end the lock before Tick is called.
    bvcon::ConsoleLock hold(*manager_);
    for (int i = 0; i < 100; ++i) c->WriteText("line " + std::to_string(i) + "\n", 0, false);
  }
  // Calling Tick directly spares the test a wait for the window's own timer.
  view.Image().Tick();
  const int full = view.Image().FullLines();
  // A hundred texts ending in a break leave 101 lines, the last one empty. The highest position
  // shows the last full page, so with 20 full lines it would be 81.
  EXPECT_EQ(view.VerticalBar().GetPos(), 101 - full);
  // Scrolling further down stays at the last line.
  view.OnScroll(true, bvpnl::BvConsolePanelView::kScrollToPosition, 5000);
  EXPECT_EQ(view.VerticalBar().GetPos(), 101 - full);
  view.OnScroll(true, bvpnl::BvConsolePanelView::kScrollToPosition, 3);
  EXPECT_EQ(view.VerticalBar().GetPos(), 3);
  // A line step moves by a whole page.
  view.OnScroll(true, bvpnl::BvConsolePanelView::kScrollLineDown, 0);
  // This holds only while a page is at most 49 lines; with more, 3 + full would pass the limit 101
  // - full and be clamped.
  EXPECT_EQ(view.VerticalBar().GetPos(), 3 + full);
  view.OnScroll(true, bvpnl::BvConsolePanelView::kScrollBottom, 0);
  EXPECT_EQ(view.VerticalBar().GetPos(), 101 - full);
  view.OnScroll(true, bvpnl::BvConsolePanelView::kScrollLineUp, 0);
  EXPECT_EQ(view.VerticalBar().GetPos(), 101 - 2 * full);
  view.OnScroll(true, bvpnl::BvConsolePanelView::kScrollToPosition, 3);
  EXPECT_EQ(view.VerticalBar().GetPos(), 3);
}

// A simulation's start and stop repaint the console window of every view,
// reached as the run mode of the pane's bar.
TEST_F(ConsolePaneTest, RunStartAndStopRepaintEveryView) {
  bvpnl::BvConsolePanel& pane = Make(600, 300);
  pane.NewView();
  // The call goes through the base class, as it would from code that knows only panel bars.
  bvshell::PanelBar& bar = pane;
  auto paints = [&] { return std::vector<int>{pane.GetView(0)->Image().Paints(), pane.GetView(1)->Image().Paints()}; };
  ASSERT_TRUE(uitest::RunUntil([&] { return paints()[0] > 0 && paints()[1] > 0; }, 5000));
  // Once settled, nothing paints by itself.
  std::vector<int> before;
  // Each round runs events for 450 ms with a condition that never holds, and the loop ends when a
  // round brings no paint. Without this, a late first paint could be mistaken for the one the run
  // mode causes.
  do {
    before = paints();
    uitest::RunUntil([] { return false; }, 450);
  } while (paints() != before);
  for (int flag : {1, 0}) {
    bar.SetRunMode(flag);
    ASSERT_TRUE(uitest::RunUntil([&] { return paints()[0] > before[0] && paints()[1] > before[1]; }, 5000))
        << "run mode " << flag;
    // The counts are taken anew, so the stop needs a repaint of its own and cannot pass on the one
    // from the start.
    before = paints();
  }
}

// F1 in any window of the pane and the help button of the first view open
// the pane's help topic, never the main window's F1 accelerator.
TEST_F(ConsolePaneTest, F1AndTheHelpButtonOpenTheConsoleHelp) {
  // Stands in for the main window and records the commands that reach it. A call with a CmdUI is
  // not recorded, so only calls without one count as commands.
  class Frame : public bvui::Window {
   public:
    bool OnCmdMsg(uint32_t id, int, bvui::CmdUI* ui) override {
      if (ui == nullptr) commands.push_back(id);
      return true;
    }
    std::vector<uint32_t> commands;
  } frame;
  ASSERT_TRUE(frame.Create(nullptr, RECT{0, 0, 800, 400}));
  // F1 on the frame yields command 57667, so a key press the pane fails to take shows up in
  // `commands`.
  const AcceleratorTable accelerators = {{FVIRTKEY, VK_F1, 57667}};
  frame.SetAccelerators(&accelerators);
  pane_ = std::make_unique<bvpnl::BvConsolePanel>(L"Console");
  ASSERT_TRUE(pane_->Create(&frame, RECT{0, 0, 700, 400}));
  pane_->NewView();
  bvui::Window elsewhere;
  ASSERT_TRUE(elsewhere.Create(&frame, RECT{700, 0, 800, 400}));
  frame.ShowWindow(SW_SHOW);
  std::vector<std::pair<uint32_t, std::wstring>> opened;
  pane_->SetHelpHandler([&](uint32_t context, const std::wstring& topic) { opened.emplace_back(context, topic); });
  // The key goes straight to the window's own widget, so the result does not depend on which
  // window has the focus.
  auto f1 = [](bvui::Window& w) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QCoreApplication::sendEvent(w.Widget(), &press);
  };
  bvpnl::BvConsolePanelView& second = *pane_->GetView(1);
  for (bvui::Window* w : std::vector<bvui::Window*>{&pane_->GetView(0)->Image(), &second.Image(), &second.Tabs(),
                                                    &second.VerticalBar(), pane_.get()})
    f1(*w);
  const std::pair<uint32_t, std::wstring> help{138089u, L"Data_Console"};
  const std::vector<std::pair<uint32_t, std::wstring>> fiveTimes(5, help);
  EXPECT_EQ(opened, fiveTimes);
  EXPECT_TRUE(frame.commands.empty());
  // The help button is the first view's only.
  ASSERT_TRUE(pane_->GetView(0)->HasHelpButton());
  EXPECT_FALSE(second.HasHelpButton());
  // The second view's button is not merely hidden; its window does not exist.
  EXPECT_FALSE(second.HelpButton().IsWindow());
  bvctl::CImageButton& button = pane_->GetView(0)->HelpButton();
  ASSERT_TRUE(button.IsWindow());
  EXPECT_EQ(button.ImageIds()[0], static_cast<int>(bvctl::CImageButton::kHelpImage));
  EXPECT_EQ(button.GetFlags() & 0x81u, 0u);
  button.SendMessage(bvui::BM_CLICK);
  EXPECT_EQ(opened.size(), 6u);
  // Elsewhere F1 is the main window's.
  f1(elsewhere);
  EXPECT_EQ(opened.size(), 6u);
  // The accelerator works, which gives the empty `commands` checked earlier its meaning: the pane
  // took those presses.
  EXPECT_EQ(frame.commands, std::vector<uint32_t>{57667});
  // The pane is destroyed here because its parent `frame` is a local and would be gone before
  // TearDown.
  pane_->DestroyWindow();
  pane_.reset();
}

// Each view's status bar runs along its bottom in two panes: the first is
// 160 pixels short of the bar (at least 24), the second carries the input
// notice. In the first view the help button takes the square at its left.
TEST_F(ConsolePaneTest, StatusBarPanesAndTheHelpSquare) {
  // Gives the pane a tab 1 that accepts input, needed at the end to see the notice disappear.
  BvConsoleBuffer* typed = manager_->AddConsole(L"Typed", 7, bvcon::kTextEntry);
  (void)typed;
  bvpnl::BvConsolePanel& pane = Make(900, 300);
  pane.NewView();
  const int h = bvpnl::ConsolePanelStatusBar::kHeight;
  for (int slot : {0, 1}) {
    bvpnl::BvConsolePanelView& view = *pane.GetView(slot);
    const RECT client = view.GetClientRect();
    // Places within the view.
    const RECT bar = view.StatusBar().GetWindowRect();
    // Only the first view gives up a square at the left, as wide as the bar is high.
    const int left = slot == 0 ? h : 0;
    EXPECT_EQ(bar.left, left) << slot;
    EXPECT_EQ(bar.Width(), client.Width() - left) << slot;
    EXPECT_EQ(bar.bottom, client.Height()) << slot;
    EXPECT_EQ(view.StatusBar().FirstPaneWidth(), bar.Width() - 160) << slot;
    const RECT second = view.StatusBar().PaneRect(1);
    EXPECT_EQ(second.left, bar.Width() - 160);
    EXPECT_EQ(second.right, bar.Width());
    if (slot == 0) {
      const RECT square = view.HelpButton().GetWindowRect();
      EXPECT_EQ(square.left, 0);
      EXPECT_EQ(square.Width(), h);
      EXPECT_EQ(square.Height(), h);
      EXPECT_EQ(square.top, bar.top);
    }
  }
  // A narrow view keeps 24 pixels for the first pane.
  pane.MoveWindow(RECT{0, 0, 300, 300});
  // A bar of less than 184 pixels leaves under 24 after the 160 are taken off, and then the
  // minimum applies.
  EXPECT_EQ(pane.GetView(0)->StatusBar().FirstPaneWidth(), 24);
  pane.MoveWindow(RECT{0, 0, 900, 300});

  // Read-only console: the notice stands in pane 1, vertically centred, in the
  // bar text colour; the rest of the bar is the bar face colour.
  bvpnl::ConsolePanelStatusBar& status = pane.GetView(0)->StatusBar();
  EXPECT_EQ(status.PaneText(1), LoadStringText(txt::kConsoleReadOnly));
  EXPECT_EQ(status.PaneText(0), L"");
  const int style = bvui::ThemeStyle(bvui::CurrentTheme());
  const uint32_t face = bvui::ThemeBarColours(style).face & 0xFFFFFF;
  // Packs a pixel with red in the low byte, the layout of the theme's face colour, so the two can
  // be compared directly.
  auto rgb = [](QRgb p) { return uint32_t(qRed(p)) | uint32_t(qGreen(p)) << 8 | uint32_t(qBlue(p)) << 16; };
  const QImage image = status.Widget()->grab().toImage();
  const RECT text = status.PaneRect(1);
  // `top` and `bottom` start outside the picture on opposite sides, so the first inked pixel sets
  // both.
  int inked = 0, top = image.height(), bottom = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      if (rgb(image.pixel(x, y)) == face) continue;
      // Ink left of pane 1 would mean that something is drawn in the empty first pane.
      EXPECT_GE(x, text.left) << x << "," << y;
      ++inked, top = std::min(top, y), bottom = std::max(bottom, y);
    }
  EXPECT_GT(inked, 20);
  // Both sums are twice a centre, which avoids halves: in a bar 20 high, text on rows 5 to 14
  // gives 19 against 19. The tolerance of 4 therefore allows the text to be 2 pixels off centre.
  EXPECT_LE(std::abs((top + bottom) - (image.height() - 1)), 4) << top << ".." << bottom;
  // A console that takes input: nothing in pane 1, the bar all face colour.
  pane.GetView(0)->ShowConsole(1, true);
  EXPECT_EQ(status.PaneText(1), L"");
  // A new picture is needed; the earlier one was taken with the notice shown.
  const QImage plain = status.Widget()->grab().toImage();
  for (int y = 0; y < plain.height(); ++y)
    for (int x = 0; x < plain.width(); ++x) ASSERT_EQ(rgb(plain.pixel(x, y)), face) << x << "," << y;
}

class ConsolePaneScreen : public uitest::ScreenTest {
 protected:
  // The test's manager is a local, and a failed ASSERT leaves the test before its last line;
  // clearing the global here as well keeps it from pointing at a destroyed manager.
  void TearDown() override {
    bvcon::SetCurrentConsoleManager(nullptr);
    ScreenTest::TearDown();
  }
};

TEST_F(ConsolePaneScreen, Screenshot) {
  // Fixes the number base, so the picture does not depend on the option's earlier value.
  theAppOptions.ConsoleHexMode.Set(1);
  BvConsoleManager manager;
  bvcon::SetCurrentConsoleManager(&manager);
  BvConsoleBuffer* text = manager.AddConsole(L"Console", 0, bvcon::kReadOnly);
  text->SetOutputRGB(0x0000FF00);
  text->WriteText("Pump started\nLevel 42 %\nValve open", 0, false);
  BvConsoleBuffer* memory = manager.AddConsole(L"Memory", 3, bvcon::kMemoryEntry);
  memory->InitMemory(64, 8, 0x41);
  {
    bvpnl::BvConsolePanel pane(L"Console");
    ASSERT_TRUE(pane.Create(nullptr, RECT{0, 0, 800, 300}));
    pane.NewView();
    pane.GetView(1)->ShowConsole(1, true);
    pane.ShowWindow(SW_SHOW);
    QWidget* widget = pane.Widget();
    uitest::Exposed(widget);
    // Both views are brought up to date by hand before the grab, so the picture does not depend on
    // when a timer fires.
    for (int i = 0; i < 2; ++i) pane.GetView(i)->Image().Tick();
    shottest::Compare(shottest::Grab(widget), "panels", "console-two");
    pane.DestroyWindow();
  }
  bvcon::SetCurrentConsoleManager(nullptr);
}

}  // namespace
