/*
 * Checks the display names of virtual keys and the shortcut texts built from them. An accelerator
 * table is turned into a map from command id to text, such as 100 to "Shift+Ctrl+F5", with
 * modifiers in a fixed order whatever the order of the flags.
 */
#include "base/text/keytext.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Codes without a name, such as 0xFF and VK_SELECT, give an empty string, which callers can test
// for.
TEST(VirtualKeyNameTest, NamesWithOnlyTheFirstLetterUpper) {
  struct Case {
    uint32_t vk;
    std::wstring name;
  } cases[] = {
      {VK_LEFT, L"Left"},  // extended: not "Num 4"
      {VK_PRIOR, L"Page up"},
      {VK_NEXT, L"Page down"},
      {VK_INSERT, L"Insert"},
      {VK_DELETE, L"Delete"},
      {VK_HOME, L"Home"},
      {VK_NUMPAD0 + 4, L"Num 4"},
      {VK_SHIFT, L"Shift"},
      {VK_CONTROL, L"Ctrl"},
      {VK_MENU, L"Alt"},
      {VK_CAPITAL, L"Caps lock"},
      {VK_ESCAPE, L"Esc"},
      {'A', L"A"},
      {'7', L"7"},
      {VK_F1 + 4, L"F5"},
      {VK_F1 + 11, L"F12"},
      {VK_OEM_1, L";"},
      {VK_SNAPSHOT, L"Sys req"},  // 0x2C stays plain
      {0xFF, L""},
      {VK_SELECT, L""},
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
  // Id 104 is missing because its key has no name, and 102 keeps "N" from its first entry rather
  // than "Ctrl+N".
  const std::map<uint32_t, std::wstring> expected = {
      {100, L"Shift+Ctrl+F5"}, {101, L"Ctrl+Alt+Delete"}, {102, L"N"}, {103, L"Ctrl+z"}, {105, L"\xFFFD"}};
  EXPECT_EQ(texts, expected);

  // A null table fails and an empty one succeeds, yet both leave existing entries alone, because
  // results are added without clearing the map.
  std::map<uint32_t, std::wstring> untouched = {{1, L"x"}};
  EXPECT_FALSE(GetAcceleratorTexts(nullptr, untouched));
  EXPECT_EQ(untouched.size(), 1u);
  const AcceleratorTable empty;
  EXPECT_TRUE(GetAcceleratorTexts(&empty, untouched));
  EXPECT_EQ(untouched.size(), 1u);
}

}  // namespace
