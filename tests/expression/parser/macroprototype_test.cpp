/*
 * Checks how MacroPrototype splits a macro's head into an optional return type, a name, an
 * optional library binding and a parameter list. The first test only asks whether a text is
 * accepted; the next two compare the stored parts and their character positions. The last two look
 * at the state of the record itself: what a failed Parse leaves behind, what Reset clears, and
 * that a second Parse doesn't keep the return type of the first.
 */
#include <gtest/gtest.h>

#include "base/text/convert.h"
#include "expression/parser/macroprototype.h"

namespace {

TEST(MacroPrototypeParse, AcceptsAndRefuses) {
  const struct {
    const wchar_t* text;
    bool ok;
  } cases[] = {
      {L"", false},
      {L"   ", false},
      {L"Add", true},
      {L"int Add(int a, int b)", true},
      {L"f()", true},
      {L"f();;", true},
      {L"f(); g", false},
      {L"f:DLL[x]", true},
      {L"f:dllc[x]()", true},
      {L"f:DLL [x]", false},  // no blank before "["
      {L"f:DLL[]", false},
      {L"f:DLL[x", false},
      {L"f:DLLCD[x]", false},  // five characters
      {L"f:DL[x]", false},
      {L"f:XLLc[x]", false},
      {L"f:DLL[x]:DLL[y]", false},  // one binding only
      {L"f(int a[0])", false},
      {L"f(int a[08])", false},
      {L"f(int a[4294967297])", false},  // does not fit in 32 bits
      {L"f(int a[4294967295])", true},
      {L"f(int a[x])", false},
      {L"f(int a,)", false},
      {L"f(int a,", false},
      {L"f(int a, *b)", false},
      {L"f(int a b)", false},
      {L"f(a)", false},
      {L"f(int * * a)", false},
      {L"1f", false},
      {L"a b c", false},
      {L"f(int a)(int b)", false},
      {L"\r\n f \t( int\ta )\n", true},
  };
  for (const auto& c : cases) {
    // A new record for each text, so nothing left by the case before can affect the result.
    MacroPrototype p;
    EXPECT_EQ(p.Parse(c.text), c.ok) << Utf16ToUtf8(c.text);
  }
}

TEST(MacroPrototypeParse, RecordsPartsAndPositions) {
  MacroPrototype p;
  ASSERT_TRUE(p.Parse(L"int Add(int a, int b)"));
  EXPECT_EQ(p.m_returnType, L"int");
  EXPECT_EQ(p.m_returnTypeStart, 0);
  // End positions are one past the last character: "int" covers 0 to 2 and ends at 3.
  EXPECT_EQ(p.m_returnTypeEnd, 3);
  EXPECT_EQ(p.m_name, L"Add");
  EXPECT_EQ(p.m_nameStart, 4);
  EXPECT_EQ(p.m_nameEnd, 7);
  EXPECT_EQ(p.m_dllText, L"");
  // The letter when the text names no library.
  EXPECT_EQ(p.m_callLetter, u's');
  EXPECT_EQ(p.m_paramTypes, (std::vector<std::wstring>{L"int", L"int"}));
  EXPECT_EQ(p.m_paramNames, (std::vector<std::wstring>{L"a", L"b"}));
  EXPECT_EQ(p.m_paramSizes, (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(p.m_paramPointers, (std::vector<uint8_t>{0, 0}));
  // The ranges run from type to name, without the comma or the blank after it.
  EXPECT_EQ(p.m_paramRanges, (std::vector<std::pair<int32_t, int32_t>>{{8, 13}, {15, 20}}));

  MacroPrototype alone;
  ASSERT_TRUE(alone.Parse(L"Add"));
  EXPECT_EQ(alone.m_name, L"Add");
  EXPECT_EQ(alone.m_nameEnd, 3);
  EXPECT_EQ(alone.m_returnType, L"");
  EXPECT_TRUE(alone.m_paramNames.empty());

  MacroPrototype array;
  ASSERT_TRUE(array.Parse(L"f(char * s[20], x1 y[010])"));
  EXPECT_EQ(array.m_paramPointers, (std::vector<uint8_t>{1, 0}));
  // 010 is octal and gives 8; a parameter without brackets has size 0, as in the first prototype.
  EXPECT_EQ(array.m_paramSizes, (std::vector<uint32_t>{20, 8}));
  EXPECT_EQ(array.m_paramRanges[0], (std::pair<int32_t, int32_t>{2, 14}));  // ends after the "]"
  EXPECT_EQ(array.m_paramTypes[1], L"x1");
}

TEST(MacroPrototypeParse, LibraryBinding) {
  MacroPrototype p;
  ASSERT_TRUE(p.Parse(L"f:DLLC[my lib](int x)"));
  EXPECT_EQ(p.m_name, L"f");  // the first word names the macro
  EXPECT_EQ(p.m_nameStart, 0);
  EXPECT_EQ(p.m_nameEnd, 1);
  // The letter after DLL is stored in lower case.
  EXPECT_EQ(p.m_callLetter, u'c');
  EXPECT_EQ(p.m_dllText, L"my lib");
  // The positions cover the text between the brackets, not the brackets themselves: "[" is at 6
  // and "]" at 13.
  EXPECT_EQ(p.m_dllStart, 7);
  EXPECT_EQ(p.m_dllEnd, 13);
  EXPECT_EQ(p.m_paramNames, (std::vector<std::wstring>{L"x"}));
  EXPECT_EQ(p.m_returnType, L"");

  MacroPrototype typed;
  ASSERT_TRUE(typed.Parse(L"int f:DLL_[a;b]"));
  EXPECT_EQ(typed.m_returnType, L"int");
  EXPECT_EQ(typed.m_name, L"f");
  EXPECT_EQ(typed.m_callLetter, u'_');
  // The binding text is kept whole; it isn't split at the semicolon.
  EXPECT_EQ(typed.m_dllText, L"a;b");
}

TEST(MacroPrototypeParse, FailureKeepsWhatWasRead) {
  MacroPrototype p;
  // The third parameter has a type but no name, so parsing fails there, after two complete
  // parameters were stored.
  EXPECT_FALSE(p.Parse(L"g(int a, char b[3], x)"));
  EXPECT_EQ(p.m_name, L"g");
  EXPECT_EQ(p.m_paramNames, (std::vector<std::wstring>{L"a", L"b"}));
  EXPECT_EQ(p.m_paramSizes, (std::vector<uint32_t>{0, 3}));
  p.Reset();
  EXPECT_EQ(p.m_name, L"");
  EXPECT_TRUE(p.m_paramNames.empty());
  EXPECT_EQ(p.m_callLetter, u's');

  MacroPrototype head;
  EXPECT_FALSE(head.Parse(L"int f x"));
  EXPECT_EQ(head.m_name, L"");  // the head is stored only at "(" or at the end
}

TEST(MacroPrototypeParse, AReusedRecordTakesTheHeadOfTheNewText) {
  struct Case {
    const wchar_t* first;
    const wchar_t* second;
    const wchar_t* returnType;
    // The expected range of the return type; without one both are 0, whatever the first text had.
    int32_t start, end;
  };
  const Case cases[] = {
      {L"int f", L"g", L"", 0, 0},
      {L"int f(int a)", L"g()", L"", 0, 0},
      {L"int f", L"char g", L"char", 0, 4},
      {L"f", L"  long g", L"long", 2, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    MacroPrototype p;
    ASSERT_TRUE(p.Parse(c.first));
    // There is deliberately no Reset in between: Parse itself has to replace the old head.
    ASSERT_TRUE(p.Parse(c.second));
    EXPECT_EQ(p.m_returnType, c.returnType);
    EXPECT_EQ(p.m_returnTypeStart, c.start);
    EXPECT_EQ(p.m_returnTypeEnd, c.end);
  }
}

}  // namespace
