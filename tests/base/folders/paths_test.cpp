#include "base/folders/paths.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

namespace {

TEST(VirtualKeyNameTest, NamesWithOnlyTheFirstLetterUpper) {
  struct Case {
    uint32_t vk;
    std::wstring name;
  } cases[] = {
      {VK_LEFT, L"Left"},           // extended: not "Num 4"
      {VK_PRIOR, L"Page up"},       {VK_NEXT, L"Page down"}, {VK_INSERT, L"Insert"},
      {VK_DELETE, L"Delete"},       {VK_HOME, L"Home"},      {VK_NUMPAD0 + 4, L"Num 4"},
      {VK_SHIFT, L"Shift"},         {VK_CONTROL, L"Ctrl"},   {VK_MENU, L"Alt"},
      {VK_CAPITAL, L"Caps lock"},   {VK_ESCAPE, L"Esc"},     {'A', L"A"},
      {'7', L"7"},                  {VK_F1 + 4, L"F5"},      {VK_F1 + 11, L"F12"},
      {VK_OEM_1, L";"},             {VK_SNAPSHOT, L"Sys req"},  // 0x2C stays plain
      {0xFF, L""},                  {VK_SELECT, L""},
  };
  for (const Case& c : cases) EXPECT_EQ(GetVirtualKeyName(c.vk), c.name) << std::hex << c.vk;
}

TEST(AcceleratorTextsTest, ModifiersInOrderAndFirstTextWins) {
  const AcceleratorTable table = {
      {FVIRTKEY | FCONTROL | FSHIFT, VK_F1 + 4, 100},
      {FVIRTKEY | FALT | FCONTROL, VK_DELETE, 101},
      {FVIRTKEY, 'N', 102},
      {FVIRTKEY | FCONTROL, 'N', 102},  // second entry of 102: dropped
      {FCONTROL, 'z', 103},             // a character, not a virtual key
      {FVIRTKEY, 0xFF, 104},            // no name: adds nothing
      {0, 0xE9, 105},                   // a lone byte above 0x7F
  };
  std::map<uint32_t, std::wstring> texts;
  ASSERT_TRUE(GetAcceleratorTexts(&table, texts));
  const std::map<uint32_t, std::wstring> expected = {
      {100, L"Shift+Ctrl+F5"}, {101, L"Ctrl+Alt+Delete"}, {102, L"N"}, {103, L"Ctrl+z"}, {105, L"\xFFFD"}};
  EXPECT_EQ(texts, expected);

  std::map<uint32_t, std::wstring> untouched = {{1, L"x"}};
  EXPECT_FALSE(GetAcceleratorTexts(nullptr, untouched));
  EXPECT_EQ(untouched.size(), 1u);
  const AcceleratorTable empty;
  EXPECT_TRUE(GetAcceleratorTexts(&empty, untouched));
  EXPECT_EQ(untouched.size(), 1u);
}

TEST(ParseLengthTextTest, TermsUnitsAndOperators) {
  struct Case {
    const wchar_t* text;
    double mm;
  } cases[] = {
      {L"2 ft 3 in", 685.8},
      {L"5", 5},
      {L"5 mm cm", 50},
      {L"5 MM", 5},
      {L"1m 20cm", 1200},
      {L"1m+20cm", 1200},
      {L"1m&20cm", 1200},
      {L"1in/4", 6.35},
      {L"1/4in", 1 / 101.6},
      {L"2*3cm", 60},
      {L"1/0", 1},  // division by a zero sub-expression divides by 1
      {L"3 kilometre", 3},
      {L"3 kilommetre", 3000000},
      {L"3 kilometres", 3000000},
      {L"-2.5e1mm", -25},
      {L".5in", 12.7},
      {L"1\"", 25.4},
      {L"1'", 304.8},
      {L"1;2,3", 6},
      {L"0x10mm", 16},
      {L"12 furlongs", 12},
      {L"", 0},
      {L"mm", 0},
      {L"-", 0},
      {L"1e999", HUGE_VAL},
      {L"\u00e9\u00e9 4 \u00e9", 4},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(ParseLengthText(c.text), c.mm) << c.text;
  EXPECT_EQ(ParseLengthText(static_cast<const wchar_t*>(nullptr)), 0);
}

TEST(ParseLengthTextTest, IndependentOfTheLocaleAndDeepChains) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous ? previous : "C";
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    EXPECT_DOUBLE_EQ(ParseLengthText(L"1.5cm"), 15);
    std::setlocale(LC_NUMERIC, saved.c_str());
  }
  // A hostile chain of operators does not exhaust the stack.
  std::wstring chain = L"1";
  for (int i = 0; i < 200000; ++i) chain += L"*2";
  EXPECT_TRUE(std::isfinite(ParseLengthText(chain)));
}

TEST(PickLengthUnitTest, FirstUnitMatchingAllThreeValues) {
  const double inch[3] = {1 / 25.4, 1 / 25.4, 1 / 25.4};
  EXPECT_STREQ(PickLengthUnit(inch, 1000), L"in");
  const double mm[3] = {1, 1, 1};
  EXPECT_STREQ(PickLengthUnit(mm, 1000), L"mm");
  const double tenths[3] = {10, 10, 10};
  EXPECT_STREQ(PickLengthUnit(tenths, 1000), L"tenths");
  const double mixed[3] = {1, 0.1, 1 / 25.4};
  EXPECT_EQ(PickLengthUnit(mixed, 1000), nullptr);
}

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
  EXPECT_EQ(path.substr(path.size() - 20), L"/uihelpers_probe.txt");
  EXPECT_TRUE(FolderExists(PathFolderPart(path)));
  EXPECT_FALSE(FileExists(PathFolderPart(path)));
  EXPECT_FALSE(FolderExists(L""));
  EXPECT_FALSE(FileExists(L"/nonexistent/uihelpers"));
  EXPECT_TRUE(FileExists(L"/proc/self/status"));
}

struct FakeControl : AnchoredControl {
  AnchorRect rect{10, 20, 110, 70};
  int moves = 0;
  AnchorRect RectInParent() const override { return rect; }
  void MoveTo(const AnchorRect& r) override {
    rect = r;
    ++moves;
  }
};

TEST(AnchorControlTest, MovesOrStretchesWithTheParent) {
  struct Case {
    bool top, bottom, left, right;
    AnchorRect expected;
  } cases[] = {
      {false, false, false, false, {10, 20, 110, 70}},
      {false, false, false, true, {15, 20, 115, 70}},   // right alone moves
      {false, false, true, true, {10, 20, 115, 70}},    // left and right stretch
      {false, true, false, false, {10, 27, 110, 77}},   // bottom alone moves
      {true, true, false, false, {10, 20, 110, 77}},    // top and bottom stretch
      {true, false, true, false, {10, 20, 110, 70}},    // top/left alone: stays
      {true, true, true, true, {10, 20, 115, 77}},
  };
  for (const Case& c : cases) {
    FakeControl control;
    AnchorControl(control, c.top, c.bottom, c.left, c.right, 5, 7);
    EXPECT_EQ(control.rect, c.expected) << c.top << c.bottom << c.left << c.right;
    EXPECT_EQ(control.moves, 1);
  }
}

}  // namespace
