#include "base/text/msgtemplate.h"

#include <gtest/gtest.h>

namespace {

TEST(MsgTemplateTest, FillsExactlyTheInsertsGiven) {
  struct Case {
    const wchar_t* templ;
    std::initializer_list<std::wstring> inserts;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"Loop%1 ends", {L" i: x < 3"}, L"Loop i: x < 3 ends"},
      {L"%2 before %1", {L"a", L"b"}, L"b before a"},
      {L"%1%1", {L"x"}, L"xx"},
      // A number without an insert stays as written.
      {L"%1 and %2", {L"only"}, L"only and %2"},
      {L"%1", {}, L"%1"},
      // Other uses of "%" are plain text.
      {L"100%", {L"x"}, L"100%"},
      {L"%% %0 %a %d", {L"x"}, L"%% %0 %a %d"},
      // One digit only: "%10" is the first insert and a "0".
      {L"%10", {L"x"}, L"x0"},
      // Inserts are not searched again.
      {L"%1-%2", {L"%2", L"b"}, L"%2-b"},
      {L"", {L"x"}, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.templ);
    EXPECT_EQ(bvtext::FormatTemplate(c.templ, c.inserts), c.expected);
  }
}

TEST(MsgTemplateTest, NineInsertsAndASpanOfThem) {
  const std::vector<std::wstring> v = {L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8", L"9"};
  EXPECT_EQ(bvtext::FormatTemplate(L"%9%8%7%6%5%4%3%2%1", v), L"987654321");
  EXPECT_EQ(bvtext::FormatTemplate(L"%3", std::span<const std::wstring>(v.data(), 2)), L"%3");
}

}  // namespace
