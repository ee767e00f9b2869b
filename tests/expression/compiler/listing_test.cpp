// What the compiler makes of a statement, held fixed: the instruction listing
// and the result variable (type, flags, shape and value) of statements that
// name scalars, arrays, strings, locals and parameters, or the error a
// statement raises. The compiler copies the variables it names in its own
// way; none of that may show in what it makes.
#include <gtest/gtest.h>

#include <string>

#include "compiler_fixture.h"
#include "expression/values/numtext.h"

namespace compilertest {
namespace {

// One line per fact: the listing, then the result, or the error.
std::wstring Describe(const Outcome& o) {
  // After a failed compile Run fills in nothing but the error, so the listing and result are not
  // looked at.
  if (o.threw)
    return L"error " + std::to_wstring(o.error.code) + L" " + std::to_wstring(o.error.message) + L" '" +
           o.error.detail + L"'";
  // The listing puts each instruction on its own line; turning the line ends into semicolons lets
  // a whole outcome be compared as one string.
  std::wstring text = o.listing;
  for (wchar_t& ch : text)
    if (ch == L'\n') ch = L';';
  const BVE_Var& r = o.result;
  // Numbers are written in decimal while the listing shows ids in hexadecimal: id 268435457 is the
  // variable listed as ID[10000001], and type 1056 is 0x420, with the width of 32 bits in its low
  // part.
  text += L"| type " + std::to_wstring(r.Type()) + L" flags " + std::to_wstring(r.Flags()) + L" id " +
          std::to_wstring(r.Id()) + L" port " + std::to_wstring(r.Port()) + L" dims";
  // A scalar has no dimensions and prints nothing here. For grid, declared 2 by 3, one subscript
  // leaves "dims 3" and two leave none.
  for (uint32_t k = 0; k < r.DimCount(); ++k) text += L" " + std::to_wstring(r.Dim(k));
  text += L" values";
  // At most four elements are shown, enough to tell buffers apart: str has 20 elements but prints
  // 97 98 0 0, the codes of "ab" and two zeros, while arr prints all three of its own.
  const uint32_t n = r.Buffer().Count() < 4 ? r.Buffer().Count() : 4;
  for (uint32_t i = 0; i < n; ++i) text += L" " + std::to_wstring(r.Buffer().LoadRaw(i));
  // No expected text below contains a name, so a result that carried its variable's name along
  // would fail the comparison.
  if (!r.Name().empty()) text += L" name " + r.Name();
  return text;
}

struct Case {
  const wchar_t* statement;
  // True compiles the statement with main as its owner, which the rows naming `.s`, `.x` and `.p`
  // rely on.
  bool inMain;
  const wchar_t* expected;
};

// Gives the array globals distinct values, so that a result shows which element it was read from.
class ListingTest : public CompilerFixture {
 protected:
  // Runs after the base constructor has reset the engine, so the globals exist by the time they
  // are looked up and nothing resets them afterwards.
  ListingTest() {
    // Values the result of a compile reads from the variables it names.
    for (uint32_t i = 0; i < 3; ++i) {
      Global(L"arr")->SetElement(i, BVE_Value(int32_t(10 + i)));
      // The elements become 0.5, 1.5 and 2.5.
      Global(L"farr")->SetElement(i, BVE_Value(0.5 + i));
    }
    // Elements are numbered row by row: grid[1] starts at 1 * 3 = 3 and reads 103 104 105, and
    // grid[1][2] is element 5, value 105.
    for (uint32_t i = 0; i < 6; ++i) Global(L"grid")->SetElement(i, BVE_Value(int32_t(100 + i)));
  }
};

// In an id the leading digit is 1 for a global, 2 for a local and 4 for a parameter, and the rest
// is the position in its declaration list: arr is the tenth global, 10000009. `.x` exists as both
// local and parameter of main, and the local is taken. A subscript known only at run time counts
// as 0 in the result, so arr[u32] shows 10 and grid[u8][2] shows 102. Function arguments are
// pushed last first, as the Left$ row shows.
const Case kCases[] = {
    {L"@exp u32", false,
     L"@[0000]  :  Var ID[10000001];| type 1056 flags 16 id 268435457 port -1 dims values 7"},
    {L"@exp arr", false,
     L"@[0000]  :  Var ID[10000009];| type 536872992 flags 16 id 268435465 port -1 dims 3 values 10 11 12"},
    {L"@exp arr[1]", false,
     L"@[0000]  :  Var ID[10000009];@[0001]  :  Const #1;@[0002]  :  Array@0;| type 536872992 flags 24 id "
     L"268435465 port -1 dims values 11"},
    {L"@exp arr[u32]", false,
     L"@[0000]  :  Var ID[10000009];@[0001]  :  Var ID[10000001];@[0002]  :  Array@0;| type 536872992 flags "
     L"24 id 268435465 port -1 dims values 10"},
    {L"@exp grid[1]", false,
     L"@[0000]  :  Var ID[1000000b];@[0001]  :  Const #1;@[0002]  :  Array@0;| type 536872992 flags 24 id "
     L"268435467 port -1 dims 3 values 103 104 105"},
    {L"@exp grid[1][2]", false,
     L"@[0000]  :  Var ID[1000000b];@[0001]  :  Const #1;@[0002]  :  Array@0;@[0003]  :  Const #2;@[0004]  : "
     L" Array@0;| type 536872992 flags 24 id 268435467 port -1 dims values 105"},
    {L"@exp grid[u8][2]", false,
     L"@[0000]  :  Var ID[1000000b];@[0001]  :  Var ID[10000000];@[0002]  :  Array@0;@[0003]  :  Const "
     L"#2;@[0004]  :  Array@0;| type 536872992 flags 24 id 268435467 port -1 dims values 102"},
    {L"@exp farr[2] * 2", false,
     L"@[0000]  :  Var ID[1000000c];@[0001]  :  Const #2;@[0002]  :  Array@0;@[0003]  :  Const #2;@[0004]  : "
     L" BiOp(*);| type 4128 flags 2 id 0 port -1 dims values 0"},
    {L"@exp str", false,
     L"@[0000]  :  Var ID[10000007];| type 536871432 flags 16 id 268435463 port -1 dims 20 values 97 98 0 0"},
    {L"@exp names[1]", false,
     L"@[0000]  :  Var ID[1000000d];@[0001]  :  Const #1;@[0002]  :  Array@0;| type 536871432 flags 24 id "
     L"268435469 port -1 dims 8 values 0 0 0 0"},
    {L"@exp str + str2", false,
     L"@[0000]  :  Var ID[10000007];@[0001]  :  Var ID[10000008];@[0002]  :  BiOp(+);| type 520 flags 2 id 0 "
     L"port -1 dims 20 values 0 0 0 0"},
    {L"@exp arr + arr2", false,
     L"@[0000]  :  Var ID[10000009];@[0001]  :  Var ID[1000000a];@[0002]  :  BiOp(+);| type 2080 flags 2 id "
     L"0 port -1 dims 20 values 0 0 0 0"},
    {L"@exp arr[0] + arr[1] * (s16 - 3) / u32 % 5", false,
     L"@[0000]  :  Var ID[10000009];@[0001]  :  Const #0;@[0002]  :  Array@0;@[0003]  :  Var "
     L"ID[10000009];@[0004]  :  Const #1;@[0005]  :  Array@0;@[0006]  :  Var ID[10000003];@[0007]  :  Const "
     L"#3;@[0008]  :  BiOp(-);@[0009]  :  BiOp(*);@[000a]  :  Var ID[10000001];@[000b]  :  BiOp(/);@[000c]  "
     L":  Const #5;@[000d]  :  BiOp(%);@[000e]  :  BiOp(+);| type 2080 flags 2 id 0 port -1 dims values 0"},
    {L"@exp arr[1] < s8 && f >= g || !(u32 == 7)", false,
     L"@[0000]  :  Var ID[10000009];@[0001]  :  Const #1;@[0002]  :  Array@0;@[0003]  :  Var "
     L"ID[10000002];@[0004]  :  BiOp(<);@[0005]  :  UnOp(!!);@[0006]  :  Branch+[0005]=[000b] "
     L"if(==0);@[0007]  :  Pop;@[0008]  :  Var ID[10000004];@[0009]  :  Var ID[10000005];@[000a]  :  "
     L"BiOp(>=);@[000b]  :  UnOp(!!);@[000c]  :  UnOp(!!);@[000d]  :  Branch+[0006]=[0013] if(!=0);@[000e]  "
     L":  Pop;@[000f]  :  Var ID[10000001];@[0010]  :  Const #7;@[0011]  :  BiOp(==);@[0012]  :  "
     L"UnOp(!);@[0013]  :  UnOp(!!);| type 1056 flags 2 id 0 port -1 dims values 0"},
    {L"@exp K + arr[K - 8]", false,
     L"@[0000]  :  Var ID[1000000e];@[0001]  :  Var ID[10000009];@[0002]  :  Var ID[1000000e];@[0003]  :  "
     L"Const #8;@[0004]  :  BiOp(-);@[0005]  :  Array@0;@[0006]  :  BiOp(+);| type 2080 flags 2 id 0 port -1 "
     L"dims values 0"},
    {L"@set arr[2] = u32 + 1", false,
     L"@[0000]  :  Var ID[10000009];@[0001]  :  Const #2;@[0002]  :  Array@0;@[0003]  :  Var "
     L"ID[10000001];@[0004]  :  Const #1;@[0005]  :  BiOp(+);@[0006]  :  Assign;| type 536872992 flags 24 id "
     L"268435465 port -1 dims values 12"},
    {L"@set grid[1][2] = s16 + 1", false,
     L"@[0000]  :  Var ID[1000000b];@[0001]  :  Const #1;@[0002]  :  Array@0;@[0003]  :  Const #2;@[0004]  : "
     L" Array@0;@[0005]  :  Var ID[10000003];@[0006]  :  Const #1;@[0007]  :  BiOp(+);@[0008]  :  Assign;| "
     L"type 536872992 flags 24 id 268435467 port -1 dims values 105"},
    {L"@set arr = arr2", false,
     L"@[0000]  :  Var ID[10000009];@[0001]  :  Var ID[1000000a];@[0002]  :  Assign;| type 536872992 flags "
     L"16 id 268435465 port -1 dims 3 values 10 11 12"},
    {L"@set str = \"xyz\"", false,
     L"@[0000]  :  Var ID[10000007];@[0001]  :  Const \"xyz\";@[0002]  :  Assign;| type 536871432 flags 16 "
     L"id 268435463 port -1 dims 20 values 97 98 0 0"},
    {L"@set str = str2", false,
     L"@[0000]  :  Var ID[10000007];@[0001]  :  Var ID[10000008];@[0002]  :  Assign;| type 536871432 flags "
     L"16 id 268435463 port -1 dims 20 values 97 98 0 0"},
    {L"@set u32 = arr", false, L"error 18 20475 ''"},
    {L"@set arr[5] = 1", false, L"error 15 20459 ''"},
    {L"@set K = 1", false, L"error 18 20474 ''"},
    {L"@exp nosuch + 1", false, L"error 8 20491 'nosuch'"},
    {L"@exp arr[1][2]", false, L"error 14 20477 ''"},
    {L"@exp len(str)", false, L"error 9 20486 'len'"},
    {L"@exp Length$(str)", false,
     L"@[0000]  :  Var ID[10000007];@[0001]  :  Func : Length$(x 1);| type 2080 flags 2 id 0 port -1 dims "
     L"values 0"},
    {L"@exp Left$(str, arr[1])", false,
     L"@[0000]  :  Var ID[10000009];@[0001]  :  Const #1;@[0002]  :  Array@0;@[0003]  :  Var "
     L"ID[10000007];@[0004]  :  Func : Left$(x 2);| type 536871432 flags 1026 id 0 port -1 dims 20 values 0 "
     L"0 0 0"},
    {L"@exp Char$(names[1], 2) + arr[0]", false,
     L"@[0000]  :  Const #2;@[0001]  :  Var ID[1000000d];@[0002]  :  Const #1;@[0003]  :  Array@0;@[0004]  : "
     L" Func : Char$(x 2);@[0005]  :  Var ID[10000009];@[0006]  :  Const #0;@[0007]  :  Array@0;@[0008]  :  "
     L"BiOp(+);| type 2080 flags 2 id 0 port -1 dims values 0"},
    {L"@exp sqrt(farr[1])", false,
     L"@[0000]  :  Var ID[1000000c];@[0001]  :  Const #1;@[0002]  :  Array@0;@[0003]  :  Func : sqrt(x 1);| "
     L"type 4128 flags 2 id 0 port -1 dims values 0"},
    {L"@exp .s", true,
     L"@[0000]  :  Var ID[20000001];| type 536871432 flags 0 id 536870913 port -1 dims 20 values 0 0 0 0"},
    {L"@set .x = arr[1] + .p", true,
     L"@[0000]  :  Var ID[20000000];@[0001]  :  Var ID[10000009];@[0002]  :  Const #1;@[0003]  :  "
     L"Array@0;@[0004]  :  Var ID[40000000];@[0005]  :  BiOp(+);@[0006]  :  Assign;| type 1032 flags 0 id "
     L"536870912 port -1 dims values 0"},
    {L"@exp main.s", true,
     L"@[0000]  :  Var ID[20000001];| type 536871432 flags 0 id 536870913 port -1 dims 20 values 0 0 0 0"},
    {L"@set .s = str", true,
     L"@[0000]  :  Var ID[20000001];@[0001]  :  Var ID[10000007];@[0002]  :  Assign;| type 536871432 flags 0 "
     L"id 536870913 port -1 dims 20 values 0 0 0 0"},
};

// Covers both outcomes in one comparison: a statement that compiles must match in listing and
// result, a refused one in code, message number and detail. For instance arr[5] on three elements
// has to give code 15.
TEST_F(ListingTest, StatementsCompileToTheirFixedListingAndResult) {
  // Rows do not depend on each other: Run makes a new compiler for each, and the list in main's
  // record is emptied at the start of a compile.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.statement);
    // The last argument stops Run after the compile. Nothing is assigned, so the row for `@set
    // arr[2] = u32 + 1` reports the old element, 12, and the values set by the constructor hold
    // for all rows.
    const std::wstring actual = Describe(Run(c.statement, c.inMain, false));
    // The actual text is converted to UTF-8 for the narrow failure message, where it can be read
    // in full beside the expected one.
    EXPECT_EQ(actual, c.expected) << Utf16ToUtf8(actual);
  }
}

}  // namespace
}  // namespace compilertest
