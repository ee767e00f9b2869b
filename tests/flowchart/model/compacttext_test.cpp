// Texts held one byte per character while they can be: every text comes
// back as it was given, whichever form holds it.
#include "flowchart/model/compacttext.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "flowchart/model/modelstorage.h"

namespace {

TEST(CompactText, EveryTextComesBackAsGiven) {
  const std::wstring cases[] = {
      L"",
      L"calc",
      L"1234567",   // the most the holder keeps in itself
      L"12345678",  // one more: a block of its own
      L"\u00ff",
      L"x = x + 12",
      L"a longer expression than a short string holds = (b * 3 - 12) / 2",
      L"caf\u00e9 \u00ff\u00a0",                 // the top of the one-byte range
      L"price \u20ac and \u0100",                // beyond it
      std::wstring(L"\0lead", 5),                // a leading zero character
      std::wstring(L"in\0side", 7),              // a zero character inside
      std::wstring(1, wchar_t(0x10FFFF)) + L"!",  // the last code point
  };
  for (const std::wstring& text : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    bvflow::CompactText held(text);
    EXPECT_EQ(held.Get(), text);
    EXPECT_EQ(held.Empty(), text.empty());
    // Appended after what a string holds, in either form.
    std::wstring appended = L"\u4e2d:";
    held.AppendTo(appended);
    EXPECT_EQ(appended, L"\u4e2d:" + text);
    // Assigning again replaces the other form entirely.
    held = L"\u0101";
    held = text;
    EXPECT_EQ(held.Get(), text);
    held = L"plain";
    EXPECT_EQ(held.Get(), L"plain");
  }
}

TEST(CompactText, CopiesAndMovesOwnTheirText) {
  for (const std::wstring text : {L"", L"short", L"a text longer than the holder", L"\u20ac wide"}) {
    SCOPED_TRACE(testing::PrintToString(text));
    auto original = std::make_unique<bvflow::CompactText>(text);
    bvflow::CompactText copy(*original);
    bvflow::CompactText assigned(L"something before");
    assigned = *original;
    const bvflow::CompactText& same = assigned;
    assigned = same;
    original.reset();
    EXPECT_EQ(copy.Get(), text);
    EXPECT_EQ(assigned.Get(), text);
    bvflow::CompactText moved(std::move(copy));
    EXPECT_EQ(moved.Get(), text);
    EXPECT_TRUE(copy.Empty());
    assigned = std::move(moved);
    EXPECT_EQ(assigned.Get(), text);
  }
}

TEST(CompactText, EqualsComparesTheTextInEitherForm) {
  struct Case {
    std::wstring held;
    std::wstring other;
    bool equal;
  };
  const Case cases[] = {
      {L"", L"", true},
      {L"", L"x", false},
      {L"calc", L"calc", true},
      {L"calc", L"calC", false},
      {L"calc", L"calc ", false},
      {L"a text longer than the holder", L"a text longer than the holder", true},
      {L"a text longer than the holder", L"a text longer than the holdeR", false},
      {L"été", L"été", true},
      {L"é", L"Ā", false},  // not only the low byte
      {L"€ wide", L"€ wide", true},
      {L"€ wide", L"€ wid", false},
      {std::wstring(L"\0lead", 5), std::wstring(L"\0lead", 5), true},
      {std::wstring(L"\0lead", 5), L"lead", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.held) + " / " + testing::PrintToString(c.other));
    EXPECT_EQ(bvflow::CompactText(c.held).Equals(c.other), c.equal);
  }
}

// Copies of a long text share its block: many copies take no more of the
// model storage, and the storage goes back once the last copy goes.
TEST(CompactText, CopiesShareOneBlockUntilTheLastGoes) {
  bvflow::ModelStorage::ReleaseCurrent();
  const size_t before = bvflow::ModelStorage::BlocksInUse();
  {
    std::vector<bvflow::CompactText> copies;
    {
      const bvflow::CompactText original(std::wstring(200, L'n'));
      // 2000 copies of their own would fill some 25 blocks.
      copies.assign(2000, original);
    }
    EXPECT_LE(bvflow::ModelStorage::BlocksInUse(), before + 1);
    for (const bvflow::CompactText& copy : copies) ASSERT_EQ(copy.Get(), std::wstring(200, L'n'));
    copies.resize(1);
    EXPECT_EQ(copies[0].Get(), std::wstring(200, L'n'));
  }
  bvflow::ModelStorage::ReleaseCurrent();
  EXPECT_EQ(bvflow::ModelStorage::BlocksInUse(), before);
}

}  // namespace
