/*
 * Checks how a BVE_Cell, a depth and a flat element index into a BVE_Var, reads, writes, converts
 * and copies what it refers to. The tests build variables with Array or CharMatrix, narrow a cell
 * with Index, act through it, and then look at the variable itself, because a cell works on the
 * variable it points to. Most of the wider behaviour is laid out in tables of cases whose
 * variables are changed in place. Refused operations are run inside Caught, which hands back the
 * exception so that its code or message can be compared.
 */
#include <gtest/gtest.h>

#include "expression/values/cell.h"
#include "expression/values/textassign.h"
#include "value_helpers.h"

namespace {

// Dimensions are added outermost first, so {3, 10} gives three rows of ten. An empty list adds
// none and leaves a scalar, which the assignment check table relies on for its scalar sides.
BVE_Var Array(uint32_t type, std::initializer_list<uint32_t> dims, bool resizable = false) {
  BVE_Var v(type, 0u);
  for (uint32_t d : dims) v.AddDimension(d);
  if (resizable) v.AddFlags(bve::kVarResizable);
  return v;
}

// Each cell is indexed once so that one dimension is left, because SetString on the whole matrix
// raises an error. The cells point at the local variable and are finished with before it is
// returned by value.
BVE_Var CharMatrix() {
  BVE_Var m = Array(bve::kTypeChar, {3, 10});
  BVE_Cell r0(&m), r1(&m), r2(&m);
  r0.Index(0);
  r1.Index(1);
  r2.Index(2);
  r0.SetString("zero");
  r1.SetString("one");
  r2.SetString("two");
  return m;
}

}  // namespace

// A char array with one dimension left is read as a number by parsing its text. Once indexed down
// to one element, the same call returns the character's code, so '3' gives 51 and not 3.
TEST(Cell, StringCellParsesThenIndexesOneChar) {
  BVE_Var s = Array(bve::kTypeChar, {6});
  BVE_Cell whole(&s);
  whole.SetString("12345");
  EXPECT_TRUE(whole.IsTextCell());
  EXPECT_EQ(whole.GetKind(true), 0x201u);
  EXPECT_EQ(whole.GetUnsigned(), 12345u);
  EXPECT_EQ(whole.GetSigned(false), 12345);
  EXPECT_EQ(whole.GetFloat(), 12345.0);
  // Narrowing the copy does not move the cell it came from. Subscripts count from zero, so 2 picks
  // the third character of "12345".
  BVE_Cell ch = whole;
  ch.Index(2);
  EXPECT_EQ(ch.GetDimsLeft(), 0u);
  EXPECT_EQ(ch.GetUnsigned(), uint64_t('3'));
  EXPECT_EQ(ch.GetScalarKind(), 0x201u);
  EXPECT_EQ(ch.ToString(), "51");  // a char element formats as its number
}

TEST(Cell, MatrixRowsAreTexts) {
  BVE_Var m = CharMatrix();
  BVE_Cell row(&m);
  row.Index(1);
  // The index is a flat element number: row 1 of a matrix with ten columns starts at 1 * 10 = 10.
  EXPECT_EQ(row.index, 10u);
  EXPECT_EQ(row.GetElementCount(), 10u);
  EXPECT_EQ(row.ToString(), "one");
  EXPECT_EQ(BVE_Cell(&m).ToString(), "");  // two dimensions left
  EXPECT_EQ(BVE_Cell(&m).GetUnsigned(), 0u);
  // GetDim still counts from the variable's outermost dimension after the cell has been narrowed
  // to a row, and a number past the last dimension gives 0.
  EXPECT_EQ(row.GetDim(0), 3u);
  EXPECT_EQ(row.GetDim(1), 10u);
  EXPECT_EQ(row.GetDim(2), 0u);
}

// A full row without its zero reads as the row, never as the rows after it,
// and a long text written into a row stays inside it.
TEST(Cell, RowTextStaysInsideItsRow) {
  BVE_Var m = CharMatrix();
  BVE_Cell r0(&m), r1(&m);
  r0.Index(0);
  r1.Index(1);
  // Sixteen characters go into a row of ten, which leaves no space for a zero. Row 1 starts
  // straight after with "one", so a read that looked only for a zero would run on into it.
  r0.SetString("0123456789ABCDEF");
  EXPECT_EQ(r0.ToString(), "0123456789");
  EXPECT_EQ(r1.ToString(), "one");
  // Parsing stops at the row's end as well: the ten digits 0123456789 give 123456789, the leading
  // zero adding nothing.
  EXPECT_EQ(r0.GetUnsigned(), 123456789u);
}

// A subscript past the end is handled by kind of variable: a fixed one falls back to element 0, a
// resizable one grows to hold it.
TEST(Cell, SubscriptsOutOfRange) {
  BVE_Var fixed = Array(bve::kTypeS32, {10});
  BVE_Cell f(&fixed);
  f.Index(12);
  // The subscript still uses up the dimension although 12 is out of range for ten elements, so
  // later reads see a scalar at element 0.
  EXPECT_EQ(f.depth, 1u);
  EXPECT_EQ(f.index, 0u);
  BVE_Var grow = Array(bve::kTypeS32, {10}, true);
  BVE_Cell g(&grow);
  g.Index(12);
  // Growth goes just far enough to make the subscript valid: 12 + 1 = 13 elements.
  EXPECT_EQ(grow.GetElementCount(), 13u);
  EXPECT_EQ(g.index, 12u);
  // a subscript past the array size limit is an engine error
  BVE_Cell h(&grow);
  // Holding this subscript would take 0xFFFFFFFF + 1 elements, a count that wraps to 0 in 32 bits.
  // The error has to come before any resize, which is why the count must still be 13 afterwards.
  EXPECT_EQ(Caught([&] { h.Index(0xFFFFFFFFu); }).code, 15);
  EXPECT_EQ(grow.GetElementCount(), 13u);
  // subscripts past the dimension count do nothing
  BVE_Cell s(&fixed);
  s.Index(1);
  s.Index(1);
  EXPECT_EQ(s.depth, 1u);
  EXPECT_EQ(s.index, 1u);
}

// The target's type decides the conversion. Floats lose their fraction towards zero (-2.9 gives
// -2), and narrow integers keep the low bits (300 - 256 = 44, and 200 - 256 = -56 when signed). A
// boolean tests the whole source against zero before narrowing, so 256 and 0.5 both give 1 where a
// plain cut to a byte or an integer would give 0.
TEST(Cell, ScalarAssignmentsConvertByTargetFamily) {
  struct Case {
    const char* what;
    BVE_Var target;
    BVE_Var source;
    int64_t want;  // read signed without reinterpretation
  } cases[] = {
      {"float 2.9 to signed 32", BVE_Var(bve::kTypeS32, 0u), BVE_Var(2.9), 2},
      {"float -2.9 to signed 32", BVE_Var(bve::kTypeS32, 0u), BVE_Var(-2.9), -2},
      {"literal -1 to unsigned 8", BVE_Var(bve::kTypeU8, 0u),
       BVE_Var(bve::kTypeLiteral, BVE_Value(int64_t(-1))), 255},
      {"300 to char 8", BVE_Var(bve::kTypeChar, 0u), BVE_Var(300), 44},
      {"text 123 to unsigned", BVE_Var(bve::kTypeU32, 0u), BVE_Var("123"), 123},
      {"signed 200 to signed 8", BVE_Var(bve::kTypeS8, 0u), BVE_Var(200), -56},
      {"2 to boolean", BVE_Var(bve::kTypeBool, 0u), BVE_Var(2), 1},
      {"256 to boolean", BVE_Var(bve::kTypeBool, 0u), BVE_Var(256), 1},
      {"0.5 to boolean", BVE_Var(bve::kTypeBool, 0u), BVE_Var(0.5), 1},
      {"0.0 to boolean", BVE_Var(bve::kTypeBool, 0u), BVE_Var(0.0), 0},
      {"0 to boolean", BVE_Var(bve::kTypeBool, 0u), BVE_Var(0), 0},
      {"-1 to handle", BVE_Var(bve::kTypeHandle, 0u), BVE_Var(-1), 4294967295},
      {"unsigned 7 to void", BVE_Var(), BVE_Var(7u), 0},
      {"unsigned 0xFFFFFFFF to signed 32", BVE_Var(bve::kTypeS32, 0u), BVE_Var(0xFFFFFFFFu), -1},
      {"signed -1 to unsigned 32", BVE_Var(bve::kTypeU32, 0u), BVE_Var(-1), 4294967295},
      {"signed -5 to signed 32", BVE_Var(bve::kTypeS32, 0u), BVE_Var(-5), -5},
      {"unsigned 42 to unsigned 32", BVE_Var(bve::kTypeU32, 0u), BVE_Var(42u), 42},
  };
  // The reference must not be const, since a cell takes a pointer to a variable it may write and
  // the table's own target receives the result.
  for (Case& c : cases) {
    BVE_Cell t(&c.target);
    t.Assign(BVE_Cell(&c.source), false);
    // The 64-bit signed result keeps the two readings of the same 32 bits apart: -1 stored in an
    // unsigned 32 or a handle shows as 4294967295, in a signed 32 as -1.
    EXPECT_EQ(c.target.GetSigned(0, false, false), c.want) << c.what;
  }
  // A float target is checked outside the table, because the table reads its results back as
  // integers.
  BVE_Var f(bve::kTypeFloat, 0u);
  BVE_Var i(7);
  BVE_Cell(&f).Assign(BVE_Cell(&i), false);
  EXPECT_EQ(f.GetFloat(0, false), 7.0);
}

TEST(Cell, NumberAssignedToStringWritesItsDigits) {
  BVE_Var s("xxxxxxxx");
  BVE_Var n(65);
  // The number is formatted in decimal, so 65 becomes the two characters "65" and not the letter
  // 'A', and the rest of the old text no longer shows.
  BVE_Cell(&s).Assign(BVE_Cell(&n), false);
  EXPECT_EQ(s.ToString(), "65");
  BVE_Var t("abc");
  BVE_Var src("hello");
  // A string variable made from "abc" has four elements, three characters and a zero. The cut text
  // takes all four, so it ends at the array's end and not at a zero.
  BVE_Cell(&t).Assign(BVE_Cell(&src), false);
  EXPECT_EQ(t.ToString(), "hell");  // fixed string of 4: the text is cut
  EXPECT_EQ(t.Dim(0), 4u);
}

// A text goes into a text cell up to its zero, cut to the cell's room; a
// source without a zero inside its cell ends at the cell's end.
TEST(Cell, TextAssignmentsCopyUpToTheZero) {
  // Only two elements are set; the other two still hold zero, which ends the text at "Hi".
  BVE_Var bytes = Array(bve::kTypeU8, {4});
  bytes.SetElement(0, BVE_Value(uint32_t('H')));
  bytes.SetElement(1, BVE_Value(uint32_t('i')));
  // Cases 3 and 5 are addressed by position further down, so a row added before them shifts those
  // references to other cases.
  struct Case {
    const char* what;
    BVE_Var target;
    int targetRow;  // -1: the whole variable
    BVE_Var source;
    int sourceRow;
    const char* want;
    uint32_t wantLength;  // of the target's last dimension (0: grown, not checked)
  } cases[] = {
      {"string to char[32]", Array(bve::kTypeChar, {32}), -1, BVE_Var("500"), -1, "500", 32},
      {"long string to char[4]", Array(bve::kTypeChar, {4}), -1, BVE_Var("hello"), -1, "hell", 4},
      {"empty string to char[8]", Array(bve::kTypeChar, {8}), -1, BVE_Var(""), -1, "", 8},
      {"full row without its zero to char[32]", Array(bve::kTypeChar, {32}), -1, CharMatrix(), 0, "0123456789", 32},
      {"row to row", CharMatrix(), 2, CharMatrix(), 1, "one", 10},
      {"long string to a row", CharMatrix(), 0, BVE_Var("a text longer than a row"), -1, "a text lon", 10},
      {"unsigned 8 text to char[8]", Array(bve::kTypeChar, {8}), -1, bytes, -1, "Hi", 8},
      {"string to resizable char[2]", Array(bve::kTypeChar, {2}, true), -1, BVE_Var("growing"), -1, "growing", 0},
  };
  {
    // The full row: ten characters and no zero.
    BVE_Cell r0(&cases[3].source);
    // The table's source is patched in place because CharMatrix has no full row. The next row
    // holds "one", so a copy that ran past the row's end would show up as extra characters after
    // the 9.
    r0.Index(0);
    r0.SetString("0123456789");
  }
  for (Case& c : cases) {
    BVE_Cell target(&c.target);
    if (c.targetRow >= 0) target.Index(uint32_t(c.targetRow));
    BVE_Cell source(&c.source);
    if (c.sourceRow >= 0) source.Index(uint32_t(c.sourceRow));
    target.Assign(source, false);
    EXPECT_EQ(target.ToString(), c.want) << c.what;
    // Zero marks the resizable target, whose final size is not this test's concern; the other
    // targets must keep the length of their last dimension.
    if (c.wantLength != 0) {
      EXPECT_EQ(c.target.Dim(c.target.DimCount() - 1), c.wantLength) << c.what;
    }
  }
  // A row written from a longer text leaves the next row alone.
  EXPECT_EQ(BVE_Cell(&cases[5].target).ToString(), "");
  // The 24-character text would cover all three rows if it were not cut at ten, so row 1 is read
  // to prove it still holds its own text.
  BVE_Cell next(&cases[5].target);
  next.Index(1);
  EXPECT_EQ(next.ToString(), "one");

  // A text assigned to itself, and to a later part of its own store.
  BVE_Var self = Array(bve::kTypeChar, {3, 10});
  // Both cells share one store. The first assignment has source and target on the same elements;
  // the second copies from element 0 on to element 10 on.
  BVE_Cell s0(&self), s1(&self);
  s0.Index(0);
  s1.Index(1);
  s0.SetString("first");
  s0.Assign(s0, false);
  EXPECT_EQ(s0.ToString(), "first");
  s1.Assign(s0, false);
  EXPECT_EQ(s1.ToString(), "first");
}

// What a text assignment leaves in the whole store of the target: the
// text and its zero written from the cell's first element, cut to the room
// (a fixed variable, a row) or growing a resizable variable that lacks it,
// every other element as it was.
TEST(Cell, TextAssignmentsWriteOnlyTheTextAndItsZero) {
  // The dots make an untouched element differ from one that was given a zero, which a fresh array
  // would hide.
  auto filled = [](std::initializer_list<uint32_t> dims, bool resizable) {
    BVE_Var v = Array(bve::kTypeChar, dims, resizable);
    for (uint32_t i = 0; i < v.GetElementCount(); ++i) v.SetElement(i, BVE_Value(uint32_t('.')));
    return v;
  };
  BVE_Var noStore;  // a char array whose store is made by its first write
  // This target never gets dots, so its expected store ends in zeros: "ab" is written and the rest
  // is what a new store starts with.
  noStore.SetTypeCode(bve::kTypeChar);
  noStore.AddDimension(6);
  BVE_Var signedBytes = Array(bve::kTypeS8, {6});
  // The length of 3 counts the zero, so the text has its own end inside the six elements.
  signedBytes.SetChars("s8\0", 3, 0);
  struct Case {
    const char* what;
    BVE_Var target;
    int targetRow;  // -1: the whole variable
    BVE_Var source;
    // Values with zeros inside are built with an explicit length, because a std::string made from
    // a bare literal stops at the first zero.
    std::string store;  // the target's elements after, '.' where untouched
  };
  // In the cases that grow, a resizable target ends up with the text's length plus two: "abc"
  // takes one of 4 to 5, and "abcdef" takes one of 2 to 8. Eight elements are already enough for
  // "abc", so that target keeps its size. Fixed targets and rows cut the text instead, and a text
  // that fills them gets no zero.
  Case cases[] = {
      {"short text into a longer array", filled({8}, false), -1, BVE_Var("abc"), std::string("abc\0....", 8)},
      {"text that fills the array with its zero", filled({4}, false), -1, BVE_Var("abc"), std::string("abc\0", 4)},
      {"text cut to the array", filled({3}, false), -1, BVE_Var("abcdef"), "abc"},
      {"text into a row", filled({2, 4}, false), 1, BVE_Var("xy"), std::string("....xy\0.", 8)},
      {"text cut to a row", filled({2, 4}, false), 0, BVE_Var("abcdef"), "abcd...."},
      {"resizable with room", filled({8}, true), -1, BVE_Var("abc"), std::string("abc\0....", 8)},
      {"resizable without room for more", filled({4}, true), -1, BVE_Var("abc"), std::string("abc\0\0", 5)},
      {"resizable grown", filled({2}, true), -1, BVE_Var("abcdef"), std::string("abcdef\0\0", 8)},
      {"array without a store", noStore, -1, BVE_Var("ab"), std::string("ab\0\0\0\0", 6)},
      {"signed bytes source", filled({4}, false), -1, signedBytes, std::string("s8\0.", 4)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    BVE_Cell target(&c.target);
    if (c.targetRow >= 0) target.Index(uint32_t(c.targetRow));
    target.Assign(BVE_Cell(&c.source), false);
    // A wrong size stops the test here, before the contents are compared element by element.
    ASSERT_EQ(c.target.GetElementCount(), c.store.size());
    std::string store;
    // The elements are read one by one because ToString would stop at the first zero and hide what
    // lies behind it.
    for (uint32_t i = 0; i < c.target.GetElementCount(); ++i) store += char(c.target.GetUnsigned(i, false));
    EXPECT_EQ(store, c.store);
  }

  // A text at the array size limit is refused, the target unchanged.
  BVE_Var target = filled({16}, false);
  BVE_Var source("abcdefgh");
  // The limit is lowered only after the variables exist, since the target alone has sixteen
  // elements, more than the limit of 8. The source's eight characters are exactly at the limit and
  // are already refused.
  LimitGuard limit(8);
  EXPECT_EQ(Caught([&] { BVE_Cell(&target).Assign(BVE_Cell(&source), false); }).code, 15);
  EXPECT_EQ(target.ToString(), std::string(16, '.'));
}

// The assignment instruction's direct way of a text assignment leaves what
// the general assignment leaves, whenever it takes the text; when it does
// not, nothing has changed. Whole variables and parts, stores in the
// variable's object and on the heap, with and without a zero.
TEST(Cell, DirectTextAssignmentsLeaveWhatTheGeneralOneLeaves) {
  auto filled = [](std::initializer_list<uint32_t> dims, bool resizable) {
    BVE_Var v = Array(bve::kTypeChar, dims, resizable);
    for (uint32_t i = 0; i < v.GetElementCount(); ++i) v.SetElement(i, BVE_Value(uint32_t('.')));
    return v;
  };
  BVE_Var full = Array(bve::kTypeChar, {10});  // ten characters, no zero
  full.SetChars("0123456789", 10, 0);
  BVE_Var bytes = Array(bve::kTypeU8, {12});
  // Nine characters and a counted zero go into twelve elements, so this source carries an explicit
  // end.
  bytes.SetChars("eight8bit\0", 10, 0);
  BVE_Var noStore;
  noStore.SetTypeCode(bve::kTypeChar);
  noStore.AddDimension(6);
  BVE_Var fourFull = Array(bve::kTypeChar, {4});  // in the object, no zero
  fourFull.SetChars("abcd", 4, 0);
  BVE_Var shortBytes = Array(bve::kTypeU8, {6});
  // No zero is written here; the four elements left over still hold zero and end the text, which
  // is enough for the direct way to take it.
  shortBytes.SetChars("hi", 2, 0);
  BVE_Var roomy("abcdefghijklmnop");  // zeros past the text
  // The text and its zero need 17 elements, so the direct way has to stop at the zero and not copy
  // the source's full length of 40.
  roomy.ResizeLastDimension(40);
  struct Case {
    const char* what;
    BVE_Var target;
    int targetRow;  // -1: the whole variable
    BVE_Var source;
    int sourceRow;
    bool direct;  // taken by the direct way
  };
  Case cases[] = {
      {"short text into a longer array", filled({32}, false), -1, BVE_Var("500"), -1, true},
      {"empty text", filled({8}, false), -1, BVE_Var(""), -1, true},
      {"seven characters from the object", filled({8}, false), -1, BVE_Var("1234567"), -1, true},
      {"eight characters from the heap", filled({12}, false), -1, BVE_Var("12345678"), -1, true},
      {"long text from the heap", filled({64}, false), -1, BVE_Var(std::string(40, 'h')), -1, true},
      {"text that fills the array with its zero", filled({4}, false), -1, BVE_Var("abc"), -1, true},
      {"text cut to the array", filled({3}, false), -1, BVE_Var("abcdefghijklmnopq"), -1, true},
      {"resizable with room", filled({8}, true), -1, BVE_Var("abc"), -1, true},
      {"resizable without room for more", filled({4}, true), -1, BVE_Var("abc"), -1, false},
      {"resizable grown", filled({2}, true), -1, BVE_Var("abcdef"), -1, false},
      {"unsigned bytes source", filled({16}, false), -1, bytes, -1, true},
      {"source without a zero", filled({16}, false), -1, full, -1, false},
      {"short source without a zero", filled({16}, false), -1, fourFull, -1, false},
      {"short unsigned bytes source", filled({16}, false), -1, shortBytes, -1, true},
      {"short text cut to the array", filled({2}, false), -1, BVE_Var("abcdef"), -1, true},
      {"target without a store", noStore, -1, BVE_Var("ab"), -1, false},
      {"source with room past its text", filled({50}, false), -1, roomy, -1, true},
      {"row into a whole array", filled({16}, false), -1, CharMatrix(), 1, false},
      {"text into a row", CharMatrix(), 2, BVE_Var("xy"), -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both ways start from copies of the same target, so their results can be compared, and the
    // table's own target stays as the record of the state before.
    BVE_Var direct = c.target;
    BVE_Var general = c.target;
    BVE_Var source = c.source;
    BVE_Cell from(&source);
    if (c.sourceRow >= 0) from.Index(uint32_t(c.sourceRow));
    BVE_Cell to(&direct);
    BVE_Cell other(&general);
    if (c.targetRow >= 0) {
      to.Index(uint32_t(c.targetRow));
      other.Index(uint32_t(c.targetRow));
    }
    // The return value tells whether the text was taken. A caller that gets false still has the
    // whole assignment to do.
    const bool took = BVE_AssignText(to, from);
    // Only a case marked direct is held to being taken. For the others either answer passes, as
    // long as a refusal changes nothing and an acceptance matches the general way.
    if (c.direct) {
      EXPECT_TRUE(took);
    }
    std::string before, after, want;
    for (uint32_t i = 0; i < c.target.GetElementCount(); ++i) before += char(c.target.GetUnsigned(i, false));
    for (uint32_t i = 0; i < direct.GetElementCount(); ++i) after += char(direct.GetUnsigned(i, false));
    if (!took) {
      EXPECT_EQ(after, before) << "nothing changes when the general way is left to do it";
      continue;
    }
    // Reached only when the direct way took the text; the same source cell then goes through the
    // general assignment to give the reference result.
    other.Assign(from, false);
    for (uint32_t i = 0; i < general.GetElementCount(); ++i) want += char(general.GetUnsigned(i, false));
    EXPECT_EQ(after, want);
    EXPECT_EQ(direct.Dim(0), general.Dim(0));
  }

  // A text assigned to its own variable.
  BVE_Var self("itself");
  // Source and target are the same store here, so the copy must leave the text whole when it reads
  // and writes the same elements.
  EXPECT_TRUE(BVE_AssignText(BVE_Cell(&self), BVE_Cell(&self)));
  EXPECT_EQ(self.ToString(), "itself");

  // At the array size limit the text is left to the general way.
  BVE_Var target = filled({16}, false);
  BVE_Var source("abcdefgh");
  BVE_Var shortSource("abcde");  // in its own object
  // The five-character text sits exactly at this limit and the eight-character one past it. Both
  // must be declined with the sixteen dots left as they were.
  LimitGuard limit(5);
  EXPECT_FALSE(BVE_AssignText(BVE_Cell(&target), BVE_Cell(&source)));
  EXPECT_FALSE(BVE_AssignText(BVE_Cell(&target), BVE_Cell(&shortSource)));
  EXPECT_EQ(target.ToString(), std::string(16, '.'));
}

// A text cell reads up to its first zero, within its last dimension and its
// store, whatever its byte type; other element types read by their own rules.
TEST(Cell, TextReadsByElementType) {
  struct Case {
    const char* what;
    uint32_t type;
    std::string elements;  // written from element 0
    uint32_t size;
    const char* want;
  };
  // Byte-sized character types give their text up to the first zero, so "ab\0cd" reads as "ab".
  // Booleans and unsigned 16 elements give an empty string even though nonzero values were written
  // into them.
  const Case cases[] = {
      {"char", bve::kTypeChar, std::string("ab\0cd", 5), 8, "ab"},
      {"unsigned 8", bve::kTypeU8, "hi", 4, "hi"},
      {"signed 8", bve::kTypeS8, "-5", 4, "-5"},
      {"without a zero", bve::kTypeChar, "full", 4, "full"},
      {"empty", bve::kTypeChar, "", 4, ""},
      {"wide chars", 0x20000210u, "wide", 6, "wide"},
      {"booleans", bve::kTypeBool, "\1\1", 4, ""},
      {"unsigned 16", bve::kTypeU16, "ab", 4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BVE_Var v = Array(c.type, {c.size});
    v.SetChars(c.elements.data(), uint32_t(c.elements.size()), 0);
    EXPECT_EQ(BVE_Cell(&v).ToString(), c.want);
  }
  // A row stops at the row's end, a cell past the store reads nothing.
  BVE_Var m = Array(bve::kTypeChar, {2, 3});
  // Six characters fill both rows without any zero, so only the row length of 3 can end the read.
  m.SetChars("abcdef", 6, 0);
  BVE_Cell row(&m);
  row.Index(0);
  EXPECT_EQ(row.ToString(), "abc");
  // The arguments are depth, index and variable. Depth 1 leaves one dimension, as a text read
  // needs, but index 7 lies past the six elements, so the result is empty and no error is raised.
  EXPECT_EQ(BVE_Cell(1, 7, &m).ToString(), "");
}

// Arrays that are not text copy element for element. A fixed target takes as many as it has room
// for, here five of eight, while a resizable one grows from 2 to the source's 8.
TEST(Cell, ElementCopies) {
  BVE_Var src = Array(bve::kTypeS32, {8});
  for (uint32_t k = 0; k < 8; ++k) src.SetElement(k, BVE_Value(int32_t(k + 1)));
  BVE_Var fixed = Array(bve::kTypeS32, {5});
  BVE_Cell(&fixed).Assign(BVE_Cell(&src), false);
  for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(fixed.GetSigned(k, false, false), int64_t(k + 1));
  BVE_Var grow = Array(bve::kTypeS32, {2}, true);
  BVE_Cell(&grow).Assign(BVE_Cell(&src), false);
  EXPECT_EQ(grow.GetElementCount(), 8u);
  EXPECT_EQ(grow.GetSigned(7, false, false), 8);

  BVE_Var m = Array(bve::kTypeS32, {3, 4});
  for (uint32_t k = 0; k < 12; ++k) m.SetElement(k, BVE_Value(int32_t(k)));
  BVE_Var row = Array(bve::kTypeS32, {4});
  BVE_Cell r2(&m);
  r2.Index(2);
  BVE_Cell(&row).Assign(r2, false);
  // Row 2 of a {3, 4} matrix starts at flat element 2 * 4 = 8, and each element holds its own
  // number, so the copy reads 8 to 11.
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(row.GetSigned(k, false, false), int64_t(8 + k));

  // unlike element sizes copy nothing
  BVE_Var bytes = Array(bve::kTypeU8, {4});
  BVE_Cell(&bytes).Assign(BVE_Cell(&src), false);
  EXPECT_EQ(bytes.GetUnsigned(0, false), 0u);
}

TEST(Cell, CopyElementsNeverReadsPastTheSource) {
  BVE_Var dst = Array(bve::kTypeS32, {8});
  BVE_ElemBuffer small;
  ASSERT_TRUE(small.Alloc(4, 2, 0, nullptr));
  small.SetElement(0, bve::kTypeS32, BVE_Value(5));
  small.SetElement(1, bve::kTypeS32, BVE_Value(6));
  // Eight elements are asked for from source element 1, but the buffer has only two, so one is
  // copied: 6 lands in element 0 and element 1 keeps its zero.
  BVE_Cell(&dst).CopyElements(small, 1, 8, false);
  EXPECT_EQ(dst.GetSigned(0, false, false), 6);
  EXPECT_EQ(dst.GetSigned(1, false, false), 0);
  // Starting at element 5 is already past the source's end, so nothing is copied and the 6 from
  // the step before remains.
  BVE_Cell(&dst).CopyElements(small, 5, 8, false);
  EXPECT_EQ(dst.GetSigned(0, false, false), 6);
}

TEST(Cell, CopyAndTakeVar) {
  BVE_Var a = Array(bve::kTypeS32, {3});
  BVE_Var b = Array(bve::kTypeS32, {3});
  for (uint32_t k = 0; k < 3; ++k) a.SetElement(k, BVE_Value(int32_t(k * 7)));
  // Type and shape are the same on both sides, so the elements come over as they are: the last is
  // 2 * 7 = 14.
  BVE_Cell(&b).Copy(BVE_Cell(&a));
  EXPECT_EQ(b.GetSigned(2, false, false), 14);
  BVE_Var s(bve::kTypeS32, 0u);
  BVE_Var f(3.7);
  BVE_Cell(&s).Copy(BVE_Cell(&f));  // different types: assignment
  EXPECT_EQ(s.GetSigned(0, false, false), 3);

  // TakeVar replaces the variable's value, type and port with those of the given one, and the old
  // name "t" goes too. The target's own flags 0x11 and id 4 survive, so these are set first to
  // values that can be told apart.
  BVE_Var target(bve::kTypeU32, 0u);
  target.SetFlags(0x11);
  target.SetName(L"t");
  target.SetId(4);
  BVE_Cell cell(&target);
  // Set by hand so that the reset to 0 can be seen; a position in the old value need not exist in
  // the new one.
  cell.index = 2;
  BVE_Var text("hey");
  text.SetPort(6);
  cell.TakeVar(text);
  EXPECT_EQ(target.ToString(), "hey");
  EXPECT_EQ(target.Flags(), 0x11u);
  EXPECT_EQ(target.Port(), 6);
  EXPECT_EQ(target.Id(), 4u);
  EXPECT_TRUE(target.Name().empty());
  EXPECT_EQ(cell.index, 0u);
}

// Writes to a place that does not exist raise an error, whereas the reads in the other tests give
// 0 or an empty string.
TEST(Cell, WritesPastTheEnd) {
  BVE_Var fixed = Array(bve::kTypeS32, {3});
  BVE_Cell c(3, 0, &fixed);  // deeper than the variable
  EXPECT_EQ(Caught([&] { c.SetValue(BVE_Value(1)); }).message, 20459);
  // The depth fits the variable but index 5 is beyond its three elements. This raises code 15, the
  // same code as a size past the array limit.
  BVE_Cell past(1, 5, &fixed);
  EXPECT_EQ(Caught([&] { past.SetValue(BVE_Value(1)); }).code, 15);
  BVE_Var scalar(1);
  // SetString needs exactly one dimension left. A scalar has none and the whole matrix below has
  // two, and both fail with the same message.
  EXPECT_EQ(Caught([&] { BVE_Cell(&scalar).SetString("x"); }).message, 20461);
  BVE_Var m = CharMatrix();
  EXPECT_EQ(Caught([&] { BVE_Cell(&m).SetString("x"); }).message, 20461);
}

TEST(Cell, ArrayReadsThatAreNotText) {
  BVE_Var a = Array(bve::kTypeS32, {4});
  a.SetElement(0, BVE_Value(9));
  BVE_Cell c(&a);
  // Element 0 holds 9, yet the whole array reads as 0: a cell with a dimension left does not fall
  // back to its first element for this type.
  EXPECT_EQ(c.GetUnsigned(), 0u);
  EXPECT_EQ(c.GetFloat(), 0.0);
  EXPECT_EQ(c.ToString(), "");
  BVE_Var sbytes = Array(bve::kTypeS8, {4});
  sbytes.SetChars("-5", 3, 0);
  EXPECT_EQ(BVE_Cell(&sbytes).GetSigned(false), int64_t('-'));  // signed family reads its first element
  // A cell without a variable reads as zero and as an empty string and raises nothing.
  BVE_Cell empty;
  EXPECT_EQ(empty.GetUnsigned(), 0u);
  EXPECT_EQ(empty.ToString(), "");
}

// Two entry points are held to one rule: CanAssign answers yes or no for cells, and CheckAssign
// works on bare types and dimension counts and raises the message that tells why an assignment is
// refused.
TEST(Cell, AssignmentCheck) {
  struct Side {
    uint32_t type;
    // An initializer_list only refers to its elements. They live as long as the table here, so a
    // Side must not be kept beyond it.
    std::initializer_list<uint32_t> dims;
  };
  struct Case {
    const char* what;
    Side target, source;
    // Allows a number and a text to be assigned to each other: signed 32 to char[6] passes with it
    // and raises 20469 without it. It does not help an array that is not text, and a float goes
    // into a text either way.
    bool mixed;
    int message;  // 0 when allowed
  } cases[] = {
      {"float to unsigned", {bve::kTypeU32, {}}, {bve::kTypeFloat, {}}, false, 0},
      {"float[4] to signed[4]", {bve::kTypeS32, {4}}, {bve::kTypeFloat, {4}}, false, 20469},
      {"signed 32 to handle", {bve::kTypeHandle, {}}, {bve::kTypeS32, {}}, false, 0},
      {"signed 8 to handle", {bve::kTypeHandle, {}}, {bve::kTypeS8, {}}, false, 20977},
      {"void to unsigned", {bve::kTypeU32, {}}, {0, {}}, false, 20462},
      {"void to signed", {bve::kTypeS32, {}}, {0, {}}, false, 20463},
      {"void to float", {bve::kTypeFloat, {}}, {0, {}}, false, 20464},
      {"number to void", {0, {}}, {bve::kTypeS32, {}}, false, 20467},
      {"array to void array", {0, {3}}, {bve::kTypeS32, {3}}, false, 0},
      {"float[4] to float", {bve::kTypeFloat, {}}, {bve::kTypeFloat, {4}}, false, 20468},
      {"signed[4] to float[4]", {bve::kTypeFloat, {4}}, {bve::kTypeS32, {4}}, false, 20469},
      {"float[4] to float[4]", {bve::kTypeFloat, {4}}, {bve::kTypeFloat, {4}}, false, 0},
      {"s32[4] to s16[4]", {bve::kTypeS16, {4}}, {bve::kTypeS32, {4}}, false, 20469},
      {"s32[4] to u32[4]", {bve::kTypeU32, {4}}, {bve::kTypeS32, {4}}, false, 0},
      {"number to text, mixed", {bve::kTypeChar, {6}}, {bve::kTypeS32, {}}, true, 0},
      {"number to text, not mixed", {bve::kTypeChar, {6}}, {bve::kTypeS32, {}}, false, 20469},
      {"text to number, mixed", {bve::kTypeS32, {}}, {bve::kTypeChar, {6}}, true, 0},
      {"array to number, mixed", {bve::kTypeS32, {}}, {bve::kTypeS32, {6}}, true, 20469},
      {"float to text", {bve::kTypeChar, {6}}, {bve::kTypeFloat, {}}, false, 0},
      {"float to array", {bve::kTypeS32, {6}}, {bve::kTypeFloat, {}}, false, 20469},
      {"float to handle", {bve::kTypeHandle, {}}, {bve::kTypeFloat, {}}, false, 20977},
      {"handle to float", {bve::kTypeFloat, {}}, {bve::kTypeHandle, {}}, false, 20977},
  };
  for (const Case& c : cases) {
    BVE_Var t = Array(c.target.type, c.target.dims);
    BVE_Var s = Array(c.source.type, c.source.dims);
    const uint32_t r1 = uint32_t(c.target.dims.size()), r2 = uint32_t(c.source.dims.size());
    // A side counts as text only with exactly one dimension and a text element type. CheckAssign
    // is handed this as a flag, so the test works it out for both sides.
    const bool s1 = r1 == 1 && bve::IsTextElem(c.target.type, true);
    const bool s2 = r2 == 1 && bve::IsTextElem(c.source.type, true);
    EXPECT_EQ(BVE_Cell(&t).CanAssign(BVE_Cell(&s), false, c.mixed), c.message == 0) << c.what;
    if (c.message != 0) {
      // CheckAssign is run only for refused pairs; allowed ones are covered by CanAssign alone.
      BVE_Exception e =
          Caught([&] { BVE_Cell::CheckAssign(c.target.type, r1, s1, c.source.type, r2, s2, c.mixed); });
      EXPECT_EQ(e.message, c.message) << c.what;
    }
  }
  BVE_Var u(bve::kTypeU32, 0u), f(bve::kTypeFloat, 0u);
  EXPECT_TRUE(BVE_Cell(&u).CanAssignVar(f, true, false));
  BVE_Var odd(0x300, 0u);
  EXPECT_EQ(Caught([] { BVE_Cell::CheckAssign(0x2000, 0, false, bve::kTypeS32, 0, false, false); }).code, 2);
  // A cell without a variable cannot be assigned to, and the answer is a plain false and not an
  // exception.
  EXPECT_FALSE(BVE_Cell().CanAssign(BVE_Cell(&u), false, false));
}

TEST(Cell, ShapeAndValueMatching) {
  BVE_Var a = Array(bve::kTypeS32, {4}), b = Array(bve::kTypeS32, {4}), c = Array(bve::kTypeS16, {4}),
          d = Array(bve::kTypeFloat, {4});
  EXPECT_TRUE(BVE_Cell(&a).MatchesVar(b));
  EXPECT_FALSE(BVE_Cell(&a).MatchesVar(c));  // widths differ with dimensions left
  EXPECT_FALSE(BVE_Cell(&a).MatchesVar(d));
  BVE_Var s8(bve::kTypeS8, 0u), s32(bve::kTypeS32, 0u);
  // With no dimension left, the width of an integer no longer matters, so signed 8 matches signed
  // 32, whereas the arrays above had to agree.
  EXPECT_TRUE(BVE_Cell(&s8).MatchesVar(s32));  // integer scalars of any width
  EXPECT_TRUE(BVE_Cell(&a).Matches(BVE_Cell(&b), false, true));
  b.SetElement(3, BVE_Value(1));
  // Type and shape are still equal, but element 3 is now 1 against 0, so a match that looks at
  // values fails.
  EXPECT_FALSE(BVE_Cell(&a).Matches(BVE_Cell(&b), true, true));
  BVE_Var short3 = Array(bve::kTypeS32, {3});
  // Four elements against three: the dimension sizes count even where the element type is the
  // same.
  EXPECT_FALSE(BVE_Cell(&a).Matches(BVE_Cell(&short3), false, true));
}
