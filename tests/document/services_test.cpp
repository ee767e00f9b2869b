/*
 * Checks the small helpers behind a document: the list of icons with messages, name upgrades by
 * version, time stamps, stored settings, paths and text for generated code. The tests share no
 * state; each builds its object or calls a free function and compares the results with worked
 * values. Many cases sit on an edge, such as an index out of range, an empty text or a version
 * just outside a range.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "document/docservices.h"
#include "document/enciphered.h"
#include "document/iconlist.h"
#include "document/pellmarkdoc.h"
#include "flowchart/model/command.h"
#include "flowchart/model/flowline.h"

namespace {

// Two icons in a macro, so that each has a reference of its own. The
// flowline deletes its icons.
struct Macro {
  // The ids give the references the tests expect: PMCommandRef(7, 1) for a and PMCommandRef(7, 2)
  // for b. Both members refer to icons the flowline owns, so they are valid only as long as this
  // object lives.
  Macro() : a(*new PMCommand), b(*new PMCommand) {
    flowline.SetSafeId(7);
    flowline.Append(&a);
    flowline.Append(&b);
    a.SetSafeId(1);
    b.SetSafeId(2);
  }
  PMFlowline flowline;
  PMCommand& a;
  PMCommand& b;
};

TEST(IconListTest, OneEntryPerIconWithTheLatestText) {
  Macro m;
  IconList list;
  EXPECT_EQ(list.Add(&m.a, L"first"), 0u);
  EXPECT_EQ(list.Add(&m.b, L"other"), 1u);
  // The icon is already listed: its text is replaced and its old index comes back.
  EXPECT_EQ(list.Add(&m.a, L"second"), 0u);
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.GetText(0), L"second");
  EXPECT_EQ(list.GetAt(1), PMCommandRef(7, 2));
  EXPECT_EQ(list.Find(PMCommandRef(7, 2)), 1);

  // The run's error list says whether an entry is new.
  EXPECT_FALSE(list.AddEntry(&m.b, L"again"));
  // An entry without an icon is allowed and holds the default reference.
  EXPECT_TRUE(list.AddEntry(nullptr, L"no icon"));
  EXPECT_EQ(list.GetAt(2), PMCommandRef());

  // Out of range: neutral answers.
  EXPECT_EQ(list.GetAt(9), PMCommandRef());
  EXPECT_EQ(list.GetText(9), L"");
  EXPECT_FALSE(list.RemoveAt(9));

  // Later entries move down: b goes from index 1 to 0, and the entry without an icon from 2 to 1.
  EXPECT_TRUE(list.RemoveAt(0));
  EXPECT_EQ(list.GetAt(0), PMCommandRef(7, 2));
  EXPECT_TRUE(list.Remove(PMCommandRef(7, 2)));
  EXPECT_FALSE(list.Remove(PMCommandRef(7, 2)));
  // What is left is the entry without an icon.
  EXPECT_EQ(list.Count(), 1u);
  list.RemoveAll();
  EXPECT_EQ(list.Count(), 0u);
}

// Of the 800 calls exactly one may report a new entry. Looking for the icon and adding it must
// therefore be one step under the list's lock or the like; otherwise two threads could both find
// it absent.
TEST(IconListTest, ConcurrentAddsOfOneIconMakeOneNewEntry) {
  Macro m;
  IconList list;
  std::atomic<int> fresh{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i)
        if (list.AddEntry(&m.a, L"error")) ++fresh;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(fresh.load(), 1);
  EXPECT_EQ(list.Count(), 1u);
}

TEST(UpgradeListTest, FirstRuleInRangeThatChangesTheNameWins) {
  bvdoc::UpgradeList rules;
  // The three vectors are read in parallel: rule 1 is the range 10 to 20 with "Gone" and "Here".
  // For "Old.Panel" at version 15 that rule fits but changes nothing, so rule 2 is tried and gives
  // "Old.Board".
  rules.ranges = {{0, 9}, {10, 20}, {10, 20}};
  rules.oldTexts = {L"Old", L"Gone", L"Panel"};
  rules.newTexts = {L"New", L"Here", L"Board"};
  struct Case {
    int32_t version;
    const wchar_t* name;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {5, L"Old.Old", L"New.New"},         // every occurrence
      {15, L"Old.Panel", L"Old.Board"},    // the first range does not hold 15
      {15, L"Gone.Panel", L"Here.Panel"},  // stops after the first change
      {21, L"Gone.Panel", L"Gone.Panel"},  // no range holds the version
      {-1, L"Old", L"Old"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rules.Upgrade(c.version, c.name), c.expected) << c.version << " " << c.name;
}

TEST(TimeStampsTest, CompareAndOutOfRange) {
  bvdoc::TimeStamps stamps;
  stamps.Set(0, 100);
  stamps.Set(4, 200);
  // Index 5 is past the last slot, so this stores nothing and Get(5) stays 0.
  stamps.Set(5, 300);
  EXPECT_EQ(stamps.Get(4), 200u);
  EXPECT_EQ(stamps.Get(5), 0u);
  EXPECT_EQ(stamps.Get(-1), 0u);
  EXPECT_EQ(stamps.Compare(0, 4), -1);
  EXPECT_EQ(stamps.Compare(4, 0), 1);
  EXPECT_EQ(stamps.Compare(1, 2), 0);
  // An index out of range compares as equal. Comparing 100 with the 0 that Get(5) returns would
  // have given 1.
  EXPECT_EQ(stamps.Compare(0, 5), 0);
}

TEST(SettingCipher, TrailingStarsAndOneLastCharacterGo) {
  struct Case {
    const char* stored;
    const wchar_t* expected;
  };
  // "secret!***" first loses its stars and then the "!". With "***" nothing is left after the
  // stars, so there is no last character to drop.
  const Case cases[] = {
      {"secret!", L"secret"}, {"secret!***", L"secret"}, {"a", L""}, {"", L""}, {"***", L""},
  };
  for (const Case& c : cases) {
    const std::string hex = docfixture::Enciphered(c.stored);
    EXPECT_EQ(bvdoc::DecipherSetting(std::wstring(hex.begin(), hex.end())), c.expected) << c.stored;
  }
  EXPECT_EQ(bvdoc::DecipherSetting(L"abc"), L"");  // not whole blocks
}

TEST(ProjectPaths, FolderWithoutTrailingSeparatorAndPathVariables) {
  EXPECT_EQ(bvdoc::FolderOf(L"/home/user/tank.bscada"), L"/home/user");
  // The root keeps its separator, since without it the folder would be empty, the answer for a
  // bare file name.
  EXPECT_EQ(bvdoc::FolderOf(L"/tank.bscada"), L"/");
  EXPECT_EQ(bvdoc::FolderOf(L"tank.bscada"), L"");
  // Blanks, tabs and both kinds of quotes go from the two ends in any order; the blank inside the
  // name stays.
  EXPECT_EQ(bvdoc::TrimPathText(L" \t\"'a b.png'\" "), L"a b.png");

  BvExpanderStd expander;
  bvdoc::AddPathVariables(expander, L"/opt/belvor/", L"/home/user");
  // The folder was given without a separator and expands with one, while appdir, given with one,
  // does not get a second. A file name can follow either directly.
  EXPECT_EQ(expander.Expand(L"$(srcdir)img.png"), L"/home/user/img.png");
  EXPECT_EQ(expander.Expand(L"$(appdir)x|$(target)|$(shorttarget)"), L"/opt/belvor/x||");
}

TEST(TextHelpers, Latin1AndCommentBlocks) {
  // U+00E9 fits in Latin-1 and stays; U+20AC lies above 0xFF and becomes a question mark.
  EXPECT_EQ(bvdoc::ReplaceNonLatin1(L"a\u00e9\u20acb"), L"a\u00e9?b");
  // The byte 0xE9 must widen as unsigned: where char is signed, a plain conversion would give a
  // negative value.
  EXPECT_EQ(bvdoc::WidenAscii("a\xe9"), L"a\u00e9");
  EXPECT_EQ(bvdoc::CommentBlock(L"one\r\ntwo", 0), L"// one\r\n// two\r\n");
  EXPECT_EQ(bvdoc::CommentBlock(L"one", 1), L"/*\r\n * one\r\n */\r\n");
  const std::wstring banner = bvdoc::CommentBlock(L"one", 2);
  // Only the start of the banner and the rule after its text are checked, not how long the rules
  // are.
  EXPECT_EQ(banner.substr(0, 4), L"//==");
  EXPECT_NE(banner.find(L"// one\r\n//=="), std::wstring::npos);
}

}  // namespace
