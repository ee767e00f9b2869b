#include "base/containers/compacttext.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

// A text that refers to characters someone else holds; every way of making
// another text from it must copy them, so that the holder can change or
// free them afterwards.
TEST(BvCompactText, CopiesOfAReferringTextOwnTheirCharacters) {
  struct Case {
    const char* what;
    BvCompactText (*make)(BvCompactText& from);
  };
  const Case kCases[] = {
      {"copy", [](BvCompactText& from) { return BvCompactText(from); }},
      {"move", [](BvCompactText& from) { return BvCompactText(std::move(from)); }},
      {"copy assignment",
       [](BvCompactText& from) {
         BvCompactText to(L"earlier text");
         to = from;
         return to;
       }},
      {"move assignment",
       [](BvCompactText& from) {
         BvCompactText to(L"earlier text");
         to = std::move(from);
         return to;
       }},
  };
  for (const Case& c : kCases) {
    wchar_t held[] = L"colour";
    BvCompactText from;
    from.Refer(held, 6);
    BvCompactText made = c.make(from);
    held[0] = L'X';
    EXPECT_EQ(made, L"colour") << c.what;
    EXPECT_EQ(made.c_str()[made.size()], L'\0') << c.what;
  }
}

TEST(BvCompactText, AssignsPartsOfItselfAndReadsAsText) {
  BvCompactText t(L"one two three");
  t = t.view().substr(4, 3);
  EXPECT_EQ(t, L"two");
  EXPECT_EQ(t.size(), 3u);
  t.assign(t.view().substr(1));
  EXPECT_EQ(t, L"wo");
  const std::wstring wide = t;
  EXPECT_EQ(wide, L"wo");
  EXPECT_EQ(L"t" + t, L"two");
  t.clear();
  EXPECT_TRUE(t.empty());
  EXPECT_STREQ(t.c_str(), L"");
  BvCompactText moved(L"moved along");
  BvCompactText to(std::move(moved));
  EXPECT_EQ(to, L"moved along");
  EXPECT_TRUE(moved.empty());  // NOLINT: a moved-from text is empty
}

// Texts made Shared share the program's one copy of their characters, and
// every copy of one shares them too; changing a text never touches the
// others.
TEST(BvCompactText, SharedTextsAreKeptOnce) {
  std::wstring caption = L"Fill colour";
  const BvCompactText first = BvCompactText::Shared(caption);
  caption[0] = L'X';
  const BvCompactText second = BvCompactText::Shared(L"Fill colour");
  EXPECT_EQ(first, L"Fill colour");
  EXPECT_TRUE(first.IsShared());
  EXPECT_EQ(first.data(), second.data());
  EXPECT_EQ(first.c_str()[first.size()], L'\0');

  BvCompactText copy(first), moved(BvCompactText::Shared(L"Fill colour"));
  BvCompactText assigned(L"earlier"), moveAssigned(L"earlier");
  assigned = first;
  moveAssigned = BvCompactText(second);
  for (const BvCompactText* t : {&copy, &moved, &assigned, &moveAssigned}) {
    EXPECT_TRUE(t->IsShared());
    EXPECT_EQ(t->data(), first.data());
  }
  // Given another text, a shared one owns it and the others stay.
  copy = L"Line colour";
  EXPECT_FALSE(copy.IsShared());
  EXPECT_EQ(copy, L"Line colour");
  EXPECT_EQ(first, L"Fill colour");
  EXPECT_FALSE(BvCompactText::Shared(L"").IsShared());
}

}  // namespace
