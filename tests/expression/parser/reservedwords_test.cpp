/*
 * Pins down the word lists behind the shared PMReservedWords instance: case-blind lookup in the
 * first list, the order and joining of that list, and the separate, index-addressed list of string
 * function names.
 */
#include <gtest/gtest.h>

#include "expression/parser/reservedwords.h"

namespace {

TEST(ReservedWords, IsReservedIgnoresCaseAndOnlyTheFirstList) {
  const PMReservedWords& words = PMReservedWords::Instance();
  const struct {
    const wchar_t* name;
    bool reserved;
  } cases[] = {
      {L"sin", true},       {L"Sin", true},    {L"SIN", true},    {L"sine", false},
      {L"this", true},      {L"Left$", false}, {L"left$", false}, {L"float_le", true},
      {L"INT2FLOAT", true}, {L"", false},      {L"and ", false},  {L"x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(words.IsReserved(c.name), c.reserved) << c.name;
  EXPECT_EQ(&words, &PMReservedWords::Instance());
}

TEST(ReservedWords, ListsInOrder) {
  const PMReservedWords& words = PMReservedWords::Instance();
  EXPECT_EQ(words.Words().size(), 50u);
  const std::wstring joined = words.JoinWords(L", ");
  EXPECT_EQ(joined.rfind(L"THIS, SIGNED, UNSIGNED", 0), 0u);
  // The last two words and their separator take 9 + 2 + 9 = 20 characters.
  EXPECT_EQ(joined.substr(joined.size() - 20), L"FLOAT2INT, INT2FLOAT");
  EXPECT_EQ(words.JoinWords(L"").substr(0, 14), L"THISSIGNEDUNSI");
  EXPECT_EQ(words.StringFunctions().size(), 13u);
  EXPECT_EQ(words.StringFunction(0), L"Left$");
  EXPECT_EQ(words.StringFunction(8), L"Compare$");
  EXPECT_EQ(words.StringFunction(12), L"StringToFloat$");
  // Thirteen names fill indexes 0 to 12, so 13 is the first past the end and yields an empty
  // string.
  EXPECT_EQ(words.StringFunction(13), L"");
}

}  // namespace
