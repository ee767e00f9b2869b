/*
 * Tests the rule table in three stages: how an operand's type becomes a key, how a lookup picks a
 * rule by those keys, and how the XML text becomes rules. Keys are strings of four characters per
 * position, in the same order as the letters of a rule's "types". Each test parses its own small
 * table from an XML fragment, so no state is shared and the order of the tests does not matter.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "expression/reformer/rule_table.h"

namespace {

// Adds the root element, so rule positions in error messages and default groups count from the
// first rule of the fragment. Invalid input leaves as a ReformerError.
std::shared_ptr<const ReformerRuleTable> Table(const std::string& body) {
  return ReformerRuleTable::FromBytes("<reformer>" + body + "</reformer>");
}

// ---- type keys ----------------------------------------------------------------

TEST(ReformerTypeKey, LetterByFamilyAndDimensionsThenFlagsByte) {
  struct Case {
    uint32_t type, dims, flags;
    const wchar_t* key;
  };
  // A key is the type letter, the low flags byte as two lower-case hexadecimal digits, and a
  // space. Flags 0x1AB on a signed scalar thus give "sab ". Dimensions change the letter: 0x408
  // with one dimension is "B", with two it is "U", and 0x20000208 is "$" only with its one
  // dimension.
  const Case cases[] = {
      {0, 0, 0, L"v00 "},
      {0x120, 0, 0x01, L"s01 "},  // integer literal
      {0x820, 1, 0, L"S00 "},
      {0x208, 0, 0, L"c00 "},
      {0x20000208, 1, 0x03, L"$03 "},  // string: the array flag does not count
      {0x208, 2, 0, L"C00 "},
      {0x408, 1, 0, L"B00 "},
      {0x20000408, 1, 0x08, L"B08 "},
      {0x420, 1, 0, L"U00 "},
      {0x408, 2, 0, L"U00 "},
      {0x401, 0, 0x20, L"u20 "},    // boolean
      {0x10000420, 0, 0, L"u00 "},  // handle
      {0x1020, 0, 0x02, L"f02 "},
      {0x1020, 3, 0, L"F00 "},
      {0x2000, 0, 0, L"?00 "},
      {0x820, 0, 0x1AB, L"sab "},  // only the low byte of the flags
  };
  for (const Case& c : cases) {
    // Printed in hexadecimal to match the table above.
    SCOPED_TRACE(testing::Message() << std::hex << c.type << " dims " << c.dims);
    EXPECT_EQ(bve::TypeKey(c.type, c.dims, c.flags), c.key);
  }
  // Two positions of four characters; the flag digits are blank because a wildcard has no flags.
  EXPECT_EQ(WildcardKeys(), L"?   ?   ");
}

// ---- the choice of a rule -------------------------------------------------------

struct FindCase {
  // Becomes the test's name as well, so it must stay unique after the characters that are not
  // letters or digits are replaced.
  const char* what;
  const char* rules;
  const wchar_t* name;
  // The number of operands, which must equal the rule's "args"; it does not include the extra key
  // position for the result.
  uint32_t count;
  const wchar_t* keys;
  // Position of the chosen rule in the table, from 0, or -1 when none fits.
  int32_t want;
};

// Found by GoogleTest through the argument's type; without it a failing parameter would be printed
// as raw bytes.
void PrintTo(const FindCase& c, std::ostream* os) { *os << c.what; }

class FindRuleCases : public testing::TestWithParam<FindCase> {};

TEST_P(FindRuleCases, ChoosesTheLowestScore) {
  const FindCase& c = GetParam();
  // The temporary table lives until the end of the full expression, long enough for the lookup.
  EXPECT_EQ(Table(c.rules)->FindRule(c.name, c.count, c.keys), c.want);
}

// The scores of all key positions are added and the smallest sum wins; a single position that does
// not fit rules the rule out. Most cases put the expected winner second, so that choosing the
// first fitting rule would fail.
const FindCase kFindCases[] = {
    // Exact letters score 0, "*" 10 each: the exact rule wins wherever it is.
    {"exact beats stars", R"(<rule name="+" args="2" types="***"/><rule name="+" args="2" types="sss"/>)",
     L"+", 2, L"s00 s00 s00 ", 1},
    {"equal scores keep the first",
     R"(<rule name="+" args="2" types="sss"/><rule name="+" args="2" types="sss"/>)", L"+", 2,
     L"s00 s00 s00 ", 0},
    // "i" takes signed and unsigned keys for 5 each: 15 lies between 10 and 20.
    {"i takes s and u", R"(<rule name="+" args="2" types="iii"/>)", L"+", 2, L"s00 u00 s00 ", 0},
    {"i refuses a float", R"(<rule name="+" args="2" types="iii"/>)", L"+", 2, L"s00 f00 s00 ", -1},
    {"i scores below two stars",
     R"(<rule name="+" args="2" types="s**"/><rule name="+" args="2" types="iii"/>)", L"+", 2,
     L"s00 u00 s00 ", 1},
    {"i scores above one star",
     R"(<rule name="+" args="2" types="s*s"/><rule name="+" args="2" types="iii"/>)", L"+", 2,
     L"s00 u00 s00 ", 0},
    // "A" takes every array and string key for 7, below a star's 10.
    {"A takes S", R"(<rule name="x" args="1" types="**"/><rule name="x" args="1" types="*A"/>)", L"x", 1,
     L"s00 S00 ", 1},
    {"A takes U", R"(<rule name="x" args="1" types="**"/><rule name="x" args="1" types="*A"/>)", L"x", 1,
     L"s00 U00 ", 1},
    {"A takes B", R"(<rule name="x" args="1" types="**"/><rule name="x" args="1" types="*A"/>)", L"x", 1,
     L"s00 B00 ", 1},
    {"A takes F", R"(<rule name="x" args="1" types="**"/><rule name="x" args="1" types="*A"/>)", L"x", 1,
     L"s00 F00 ", 1},
    {"A takes C", R"(<rule name="x" args="1" types="**"/><rule name="x" args="1" types="*A"/>)", L"x", 1,
     L"s00 C00 ", 1},
    {"A takes a string", R"(<rule name="x" args="1" types="**"/><rule name="x" args="1" types="*A"/>)", L"x",
     1, L"s00 $00 ", 1},
    {"A refuses a scalar", R"(<rule name="x" args="1" types="*A"/>)", L"x", 1, L"s00 s00 ", -1},
    // "$" takes a byte array for 8: above "A"'s 7, below a star.
    {"dollar takes a byte array", R"(<rule name="x" args="1" types="*$"/>)", L"x", 1, L"s00 B00 ", 0},
    {"A beats dollar on a byte array",
     R"(<rule name="x" args="1" types="*$"/><rule name="x" args="1" types="*A"/>)", L"x", 1, L"s00 B00 ", 1},
    {"dollar beats a star on a byte array",
     R"(<rule name="x" args="1" types="**"/><rule name="x" args="1" types="*$"/>)", L"x", 1, L"s00 B00 ", 1},
    // Flag constraints: "consts" 1 needs flag 0x01, 0 refuses it.
    {"consts 1 takes a constant", R"(<rule name="k" types="s" consts="1"/>)", L"k", 0, L"s03 ", 0},
    {"consts 0 refuses a constant", R"(<rule name="k" types="s" consts="0"/>)", L"k", 0, L"s03 ", -1},
    {"consts 1 refuses a variable", R"(<rule name="k" types="s" consts="1"/>)", L"k", 0, L"s00 ", -1},
    // A key's flags that a rule's bits do not describe cost one point.
    {"described flags win", R"(<rule name="k" types="s"/><rule name="k" types="s" consts="1" temps="1"/>)",
     L"k", 0, L"s03 ", 1},
    {"a constrained rule needs the flags",
     R"(<rule name="k" types="s"/><rule name="k" types="s" consts="1" temps="1"/>)", L"k", 0, L"s00 ", 0},
    // The operand count is part of the rule: negation and subtraction.
    {"one operand", R"(<rule name="-" args="2" types="sss"/><rule name="-" args="1" types="ss"/>)", L"-", 1,
     L"s00 s00 ", 1},
    {"two operands", R"(<rule name="-" args="2" types="sss"/><rule name="-" args="1" types="ss"/>)", L"-", 2,
     L"s00 s00 s00 ", 0},
    {"key count must fit the types", R"(<rule name="-" args="1" types="sss"/>)", L"-", 1, L"s00 s00 ", -1},
    // Names compare exactly.
    {"names are case-sensitive", R"(<rule name="tou" types="u"/>)", L"TOU", 0, L"u00 ", -1},
    // A nameless rule ends the table for lookups.
    {"nothing after a nameless rule", R"(<rule types="s"/><rule name="k" types="s"/>)", L"k", 0, L"s00 ", -1},
    {"empty key string", R"(<rule name="e"/>)", L"e", 0, L"", 0},
    {"empty name finds nothing", R"(<rule name="e"/>)", L"", 0, L"", -1},
    // Wildcard keys: only "?" and "*" take them.
    {"question mark takes a wildcard", R"(<rule name="c" args="1" types="s?"/>)", L"c", 1, L"s00 ?   ", 0},
    {"star takes a wildcard", R"(<rule name="c" args="1" types="s*"/>)", L"c", 1, L"s00 ?   ", 0},
    {"a letter refuses a wildcard", R"(<rule name="c" args="1" types="ss"/>)", L"c", 1, L"s00 ?   ", -1},
};

INSTANTIATE_TEST_SUITE_P(Reformer, FindRuleCases, testing::ValuesIn(kFindCases),
                         [](const testing::TestParamInfo<FindCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "i takes s and u" becomes "i_takes_s_and_u".
                           std::string name;
                           for (const char* p = info.param.what; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// ---- reading the rule file ----------------------------------------------------

TEST(ReformerRuleFile, ReadsEveryAttributeAndPutsTempsLast) {
  // The temporary stands first in the text but must come out last, and the unknown element must
  // not count. The mixed spelling of RULE, NAME and Types checks that letter case does not matter
  // for elements and attributes, unlike for rule names in lookups.
  auto t = Table(R"(
    <temp types="$" name="TMP" len="20"/>
    <RULE NAME="+" Types="iii" args="2" only="o" first="f" mid="m" last="l" keep="1" hide="0x2" final="07" force="9"/>
    <rule name="g" group="7" args="0x10"/>
    <rule name="n" args="010"/>
    <rule name="z" args="two" keep="yes"/>
    <note name="ignored"/>)");
  // Four rules and one temporary; the note is skipped.
  ASSERT_EQ(t->Count(), 5u);
  const ReformerRule& plus = t->Rule(0);
  EXPECT_EQ(plus.name, L"+");
  EXPECT_EQ(plus.types, L"iii");
  EXPECT_EQ(plus.args, 2u);
  // Joined in this order, the four letters also show that no template landed in another's field.
  EXPECT_EQ(plus.only + plus.first + plus.mid + plus.last, L"ofml");
  // Any number other than zero switches a flag on, whatever its base: here 1, 0x2, 07 and 9.
  EXPECT_EQ(plus.flags, kRuleKeep | kRuleHide | kRuleFinal | kRuleForce);
  // The position counted from 1 goes into the upper half: 65536 for the first rule, 196608 for the
  // third. An explicit group such as 7 is taken unchanged.
  EXPECT_EQ(plus.group, 1 << 16);  // by position when absent
  // A full mask and no bits mean that the rule places no condition on the flags of its keys.
  EXPECT_EQ(plus.mask, 0xFFFFFFFFu);
  EXPECT_EQ(plus.bits, 0u);
  EXPECT_EQ(t->Rule(1).group, 7);
  EXPECT_EQ(t->Rule(1).args, 16u);  // C literals: hexadecimal
  EXPECT_EQ(t->Rule(2).args, 8u);   // octal
  EXPECT_EQ(t->Rule(2).group, 3 << 16);
  // Text that is no number reads as 0 and is not an error, so keep="yes" leaves the flag off too.
  EXPECT_EQ(t->Rule(3).args, 0u);  // not a number
  EXPECT_EQ(t->Rule(3).flags, 0u);
  // A temporary is stored as a rule called "temp", with its variable name in "only" and its
  // length, still as text, in "first".
  const ReformerRule& temp = t->Rule(4);
  EXPECT_EQ(temp.name, L"temp");
  EXPECT_EQ(temp.types, L"$");
  EXPECT_EQ(temp.only, L"TMP");
  EXPECT_EQ(temp.first, L"20");
  EXPECT_EQ(temp.args, 0u);
}

// Each key position has one byte, the first in the lowest. Within it "consts" uses 0x01, "temps"
// 0x02, "ports" 0x20 and "byref" 0x40. A "1" or "0" makes the flag count, and "*" leaves it free.
TEST(ReformerRuleFile, PerKeyAttributesSetMaskAndBits) {
  // consts: "1" at 0, "*" at 1, "0" at 2. The others are one short: the end
  // of the text reads as 0 at the last position.
  auto t = Table(R"(<rule name="r" types="sss" consts="1*0" temps="11" byref="1*" ports="*1*"/>)");
  const ReformerRule& r = t->Rule(0);
  // Only a "1" sets a bit: positions 0 and 1 have some, together 0x2243, while position 2 is held
  // to zeros.
  EXPECT_EQ(r.bits, 0x01u | 0x02u | 0x0200u | 0x40u | 0x2000u);
  const uint32_t constrained = 0x01u | 0x010000u              // consts
                               | 0x02u | 0x0200u | 0x020000u  // temps
                               | 0x40u | 0x400000u            // byref: position 0 and its end
                               | 0x2000u;                     // ports
  // The mask has ones where a flag is free, so the constrained bits 0x432243 give 0xFFBCDDBC. A
  // "0" shows up only here, as it leaves no trace in the bits.
  EXPECT_EQ(r.mask, ~constrained);
}

// One missing character is read as 0, as above; from two on the rule is refused. The message gives
// the rule's position from 1, its name and the attribute.
TEST(ReformerRuleFile, ShortPerKeyAttributeNamesTheRuleAndAttribute) {
  try {
    Table(R"(<rule name="a" types="s"/><rule name="+" types="sss" consts="1"/>)");
    // Reached only when nothing was thrown, since the call above must leave the block.
    FAIL() << "an attribute two characters short was taken";
  } catch (const ReformerError& e) {
    EXPECT_NE(e.Text().find(L"rule 2"), std::wstring::npos) << e.what();
    EXPECT_NE(e.Text().find(L"\"+\""), std::wstring::npos) << e.what();
    EXPECT_NE(e.Text().find(L"\"consts\""), std::wstring::npos) << e.what();
  }
}

// The rule element is never closed. Empty input is refused in the same way and does not count as a
// table without rules.
TEST(ReformerRuleFile, MalformedXmlIsRefusedWithItsPlace) {
  try {
    ReformerRuleTable::FromBytes("<reformer><rule name=\"+\"></reformer>");
    FAIL();
  } catch (const ReformerError& e) {
    EXPECT_NE(e.Text().find(L"XML"), std::wstring::npos) << e.what();
  }
  EXPECT_THROW(ReformerRuleTable::FromBytes(""), ReformerError);
}

TEST(ReformerRuleFile, ConstraintsPastTheFourthPositionAreIgnored) {
  // Five operands and the result make six key positions, but the 32-bit mask has room for four
  // bytes of flags, so the last two characters of "consts" have no effect.
  auto t = Table(R"(<rule name="w" args="5" types="******" consts="000001"/>)");
  // Positions 0 to 3 need flag 0x01 clear; position 5 is not constrained.
  EXPECT_EQ(t->FindRule(L"w", 5, L"s00 s00 s00 s00 s00 s01 "), 0);
  // The same constant flag at position 0 meets a "0" there and rules the rule out.
  EXPECT_EQ(t->FindRule(L"w", 5, L"s01 s00 s00 s00 s00 s00 "), -1);
}

}  // namespace
