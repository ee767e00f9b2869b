/*
 * Runs the typed operator instructions directly on a small test engine and compares the temporary
 * each one leaves on the stack with an expected type and value. Most tests are tables whose rows
 * name an instruction's static Run function, its operands and the wanted result, and a shared
 * checker pushes the operands, runs the function and inspects the stack. Array joins, division by
 * zero, constant flags and operands without a value need other checks and drive the engine by
 * hand. The later tests treat the instructions as objects: their listing texts and clones, a whole
 * macro run on the real engine, and the factory that builds them from operator and operand kinds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "expression/machine/core.h"
#include "expression/machine/instr_ctrl.h"
#include "expression/machine/instrlist.h"
#include "expression/machine/operators.h"
#include "test_engine.h"

namespace {

using S = int64_t;
using U = uint64_t;
using D = double;
using T = std::string;
using C = wchar_t;

using Runner = int32_t (*)(TestEngine&, int32_t, uint32_t);

// Gives the address of the static Run function instantiated for the test engine, so that
// instructions of different classes fit in one table as plain Runner pointers.
#define UN(op, R, A) &BVE_Instr_##op<R, A>::template Run<TestEngine>
#define BIN(op, R, A, B) &BVE_Instr_##op<R, A, B>::template Run<TestEngine>

// Operand builders: signed 32-bit, 64-bit literal, unsigned 32-bit, float, text.
BVE_Var Si(int32_t v) { return BVE_Var(v); }
// A literal keeps all 64 bits, which lets a row feed an operator values such as INT64_MIN or
// 2^32+5 that a 32-bit variable could not hold.
BVE_Var Li(int64_t v) { return BVE_Var(bve::kTypeLiteral, BVE_Value(v)); }
BVE_Var Ui(uint32_t v) { return BVE_Var(v); }
BVE_Var Fl(double v) { return BVE_Var(v); }
BVE_Var Tx(const char* t) { return BVE_Var(t); }
// The value goes in unsigned but the variable is typed as 8 bits wide, which matters when a cast
// reinterprets it: 200 becomes -56.
BVE_Var U8(uint32_t v) { return BVE_Var(bve::kTypeU8, BVE_Value(v)); }
// A default variable has type 0, and Check reads that as "no right operand".
BVE_Var None() { return BVE_Var(); }

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// What the instruction pushed: a temporary of `type` holding the value.
struct Want {
  // Selects which of the fields below is compared; the others stay at their defaults.
  uint32_t type;
  int64_t i = 0;  // kTypeS32: the signed value; kTypeU32: the 32 bits
  double d = 0;   // kTypeFloat
  std::string s;  // strings
  static Want Sg(int64_t v) { return {bve::kTypeS32, v, 0, {}}; }
  // Widening from uint32_t fills the upper half with zeros, so 0xFFFFFFFF is kept as 4294967295
  // and not as -1. Check converts it back to unsigned before comparing.
  static Want Un(uint32_t v) { return {bve::kTypeU32, int64_t(v), 0, {}}; }
  static Want Fp(double v) { return {bve::kTypeFloat, 0, v, {}}; }
  static Want Str(const char* v) { return {bve::kTypeString, 0, 0, v}; }
};

// One table row. The operands are kept without the assigned flag, which Check adds to its own
// copies before it runs the instruction.
struct OpCase {
  const char* what;
  Runner run;
  BVE_Var left;
  BVE_Var right;  // void for unary operators
  Want want;
};

void Check(const OpCase& c) {
  SCOPED_TRACE(c.what);
  TestEngine e;
  // The engine's cells point at the variables pushed, so these copies must live until the run is
  // over. Working on copies also leaves the const table row untouched.
  BVE_Var l = c.left, r = c.right;
  // Without this flag the operand counts as having no value, and the instruction would report
  // error 6 instead of computing.
  l.AddFlags(bve::kVarAssigned);
  e.PushVar(l);
  if (r.Type() != 0) {
    r.AddFlags(bve::kVarAssigned);
    e.PushVar(r);
  }
  // The first number is the source position used in error reports, the second the slot of the
  // temporary that receives the result. Slot 2 is used so that a result written to slot 0 by
  // mistake would be noticed.
  ASSERT_EQ(c.run(e, 3, 2), BVE_CONTINUE);
  // One entry means the operands were taken off and exactly one result was put back, for unary and
  // binary operators alike.
  ASSERT_EQ(e.stack.size(), 1u);
  EXPECT_EQ(e.errorCount, 0);
  const BVE_Var& res = *e.stack.back().var;
  // The result must be the engine's own temporary for the requested slot, not a fresh variable or
  // one of the operands.
  EXPECT_EQ(&res, &e.temps[2]);
  EXPECT_EQ(res.Id(), 2u);
  ASSERT_EQ(res.Type(), c.want.type);
  switch (c.want.type) {
    case bve::kTypeS32: EXPECT_EQ(res.GetSigned(0, false, false), c.want.i); break;
    case bve::kTypeU32: EXPECT_EQ(res.GetUnsigned(0, false), uint64_t(c.want.i)); break;
    case bve::kTypeFloat:
      // NaN compares unequal to itself, so an expected NaN can only be confirmed with isnan.
      if (std::isnan(c.want.d))
        EXPECT_TRUE(std::isnan(res.GetFloat(0, false)));
      else
        EXPECT_EQ(res.GetFloat(0, false), c.want.d);
      break;
    default: EXPECT_EQ(res.ToString(), c.want.s);
  }
}

}  // namespace

// Signed results are computed in 64 bits and then cut to 32. So 2147483647 + 1 wraps to the
// smallest 32-bit value, 65536 * 65536 = 2^32 leaves 0, and INT64_MIN / -1 must give 0 rather than
// trap. Comparisons see the full width: 2^32+5 is not equal to 5.
TEST(Operators, SignedFamily) {
  // Shift counts behave as if only their low eight bits were used: 256 acts as 0 and leaves 1
  // unchanged, while -1 acts as 255 and shifts everything out. Counts of 64 or more give 0 for a
  // left shift and the sign for a right shift, so -8 >> 64 is -1 and 8 >> 200 is 0. Division
  // truncates toward zero and the remainder takes the sign of the left operand.
  const OpCase cases[] = {
      {"+x", UN(Pos, S, S), Si(-4), None(), Want::Sg(-4)},
      {"-x", UN(Neg, S, S), Si(7), None(), Want::Sg(-7)},
      {"-x of unsigned", UN(Neg, S, U), Ui(5), None(), Want::Sg(-5)},
      {"~x", UN(Not, S, S), Si(5), None(), Want::Sg(-6)},
      {"!0", UN(Bnot, U, S), Si(0), None(), Want::Un(1)},
      {"!7", UN(Bnot, U, S), Si(7), None(), Want::Un(0)},
      {"!!-3", UN(Bool, U, S), Si(-3), None(), Want::Un(1)},
      {"!!0", UN(Bool, U, S), Si(0), None(), Want::Un(0)},
      {"2147483647 + 1", BIN(Add, S, S, S), Si(2147483647), Si(1), Want::Sg(-2147483647 - 1)},
      {"5 - 7", BIN(Sub, S, S, S), Si(5), Si(7), Want::Sg(-2)},
      {"65536 * 65536", BIN(Mul, S, S, S), Si(65536), Si(65536), Want::Sg(0)},
      {"-3 * 4", BIN(Mul, S, S, S), Si(-3), Si(4), Want::Sg(-12)},
      {"7 / -2", BIN(Div, S, S, S), Si(7), Si(-2), Want::Sg(-3)},
      {"min / -1", BIN(Div, S, S, S), Li(INT64_MIN), Si(-1), Want::Sg(0)},
      {"7 % -2", BIN(Mod, S, S, S), Si(7), Si(-2), Want::Sg(1)},
      {"-7 % 2", BIN(Mod, S, S, S), Si(-7), Si(2), Want::Sg(-1)},
      {"min % -1", BIN(Mod, S, S, S), Li(INT64_MIN), Si(-1), Want::Sg(0)},
      {"0xF0 | 0x0F", BIN(Orr, S, S, S), Si(0xF0), Si(0x0F), Want::Sg(0xFF)},
      {"0xFF ^ 0x0F", BIN(Xor, S, S, S), Si(0xFF), Si(0x0F), Want::Sg(0xF0)},
      {"-1 & 0x0F", BIN(And, S, S, S), Si(-1), Si(0x0F), Want::Sg(0x0F)},
      {"1 << 31", BIN(Lsl, S, S, S), Si(1), Si(31), Want::Sg(-2147483647 - 1)},
      {"1 << 32", BIN(Lsl, S, S, S), Si(1), Si(32), Want::Sg(0)},
      {"1 << 64", BIN(Lsl, S, S, S), Si(1), Si(64), Want::Sg(0)},
      {"1 << 256", BIN(Lsl, S, S, S), Si(1), Si(256), Want::Sg(1)},
      {"1 << -1", BIN(Lsl, S, S, S), Si(1), Si(-1), Want::Sg(0)},
      {"-8 >> 1", BIN(Asr, S, S, S), Si(-8), Si(1), Want::Sg(-4)},
      {"-8 >> 64", BIN(Asr, S, S, S), Si(-8), Si(64), Want::Sg(-1)},
      {"8 >> 200", BIN(Asr, S, S, S), Si(8), Si(200), Want::Sg(0)},
      {"-1 == -1", BIN(Eq, U, S, S), Si(-1), Si(-1), Want::Un(1)},
      {"-1 != 5", BIN(Ne, U, S, S), Si(-1), Si(5), Want::Un(1)},
      {"-1 > 5", BIN(Gt, U, S, S), Si(-1), Si(5), Want::Un(0)},
      {"-1 < 5", BIN(Lt, U, S, S), Si(-1), Si(5), Want::Un(1)},
      {"5 >= 5", BIN(Ge, U, S, S), Si(5), Si(5), Want::Un(1)},
      {"5 >= 5 signed", BIN(Ge, S, S, S), Si(5), Si(5), Want::Sg(1)},
      {"6 <= 5", BIN(Le, U, S, S), Si(6), Si(5), Want::Un(0)},
      {"2^32+5 == 5", BIN(Eq, U, S, S), Li((1ll << 32) + 5), Si(5), Want::Un(0)},
  };
  for (const OpCase& c : cases) Check(c);
}

// The 64-bit computation shows in -8 >>> 1: the literal shifts to 0x7FFFFFFFFFFFFFFC, whose low
// half is 0xFFFFFFFC, whereas a 32-bit shift would have given 0x7FFFFFFC. Likewise 70000 * 70000 =
// 4900000000 keeps only its low 32 bits, 605032704.
TEST(Operators, UnsignedFamily) {
  // Operands are converted to the class's operand type whatever they hold. A signed -1 is read as
  // a huge number and so is not below 5, and the text "12" is parsed, giving 13.
  const OpCase cases[] = {
      {"+x", UN(Pos, U, U), Ui(9), None(), Want::Un(9)},
      {"~0", UN(Not, U, U), Ui(0), None(), Want::Un(0xFFFFFFFFu)},
      {"!0", UN(Bnot, U, U), Ui(0), None(), Want::Un(1)},
      {"!!9", UN(Bool, U, U), Ui(9), None(), Want::Un(1)},
      {"0xFFFFFFFF + 1", BIN(Add, U, U, U), Ui(0xFFFFFFFFu), Ui(1), Want::Un(0)},
      {"0 - 1", BIN(Sub, U, U, U), Ui(0), Ui(1), Want::Un(0xFFFFFFFFu)},
      {"70000 * 70000", BIN(Mul, U, U, U), Ui(70000), Ui(70000), Want::Un(uint32_t(4900000000ull))},
      {"7 / 2", BIN(Div, U, U, U), Ui(7), Ui(2), Want::Un(3)},
      {"7 % 2", BIN(Mod, U, U, U), Ui(7), Ui(2), Want::Un(1)},
      {"0xF0 | 1", BIN(Orr, U, U, U), Ui(0xF0), Ui(1), Want::Un(0xF1)},
      {"0xF0 ^ 0xFF", BIN(Xor, U, U, U), Ui(0xF0), Ui(0xFF), Want::Un(0x0F)},
      {"0xF0 & 0x3C", BIN(And, U, U, U), Ui(0xF0), Ui(0x3C), Want::Un(0x30)},
      {"3 << 4", BIN(Lsl, U, U, U), Ui(3), Ui(4), Want::Un(48)},
      {"-8 >>> 1", BIN(Lsr, U, U, U), Li(-8), Ui(1), Want::Un(0xFFFFFFFCu)},
      {"8 >>> 64", BIN(Lsr, U, U, U), Ui(8), Ui(64), Want::Un(0)},
      {"-1 < 5 unsigned", BIN(Lt, U, U, U), Si(-1), Ui(5), Want::Un(0)},
      {"-1 > 5 unsigned", BIN(Gt, U, U, U), Si(-1), Ui(5), Want::Un(1)},
      {"3 == 3", BIN(Eq, U, U, U), Ui(3), Ui(3), Want::Un(1)},
      {"3 != 3", BIN(Ne, U, U, U), Ui(3), Ui(3), Want::Un(0)},
      {"2 >= 3", BIN(Ge, U, U, U), Ui(2), Ui(3), Want::Un(0)},
      {"2 <= 3", BIN(Le, U, U, U), Ui(2), Ui(3), Want::Un(1)},
      {"text 12 + 1", BIN(Add, U, U, U), Tx("12"), Ui(1), Want::Un(13)},
  };
  for (const OpCase& c : cases) Check(c);
}

// Floats are stored in single precision but computed in double. 0.1 + 0.2 therefore adds the two
// rounded singles and rounds once more, and 1e30 * 1e30 becomes infinity when stored because 1e60
// exceeds the single range.
TEST(Operators, FloatFamily) {
  // Bitwise operators and the remainder drop the fraction first: 7.9 % 2.5 is 7 % 2 = 1, and ~1.9
  // is ~1 = 0xFFFFFFFE. The logical ones do not, so !0.5 is 0. NaN counts as true, and among
  // comparisons only != holds for it.
  const OpCase cases[] = {
      {"+x", UN(Pos, D, D), Fl(1.5), None(), Want::Fp(1.5)},
      {"-0.0", UN(Neg, D, D), Fl(0.0), None(), Want::Fp(-0.0)},
      {"~1.9", UN(Not, U, D), Fl(1.9), None(), Want::Un(0xFFFFFFFEu)},
      {"!0.5", UN(Bnot, U, D), Fl(0.5), None(), Want::Un(0)},
      {"!0.0", UN(Bnot, U, D), Fl(0.0), None(), Want::Un(1)},
      {"!-0.0", UN(Bnot, U, D), Fl(-0.0), None(), Want::Un(1)},
      {"!NaN", UN(Bnot, U, D), Fl(kNaN), None(), Want::Un(0)},
      {"!!0.5", UN(Bool, U, D), Fl(0.5), None(), Want::Un(1)},
      {"!!0.0", UN(Bool, U, D), Fl(0.0), None(), Want::Un(0)},
      {"!!NaN", UN(Bool, U, D), Fl(kNaN), None(), Want::Un(1)},
      {"1.5 + 2.25", BIN(Add, D, D, D), Fl(1.5), Fl(2.25), Want::Fp(3.75)},
      {"0.1 + 0.2 as single", BIN(Add, D, D, D), Fl(0.1), Fl(0.2),
       Want::Fp(double(float(double(0.1f) + double(0.2f))))},
      {"1 - 2.5", BIN(Sub, D, D, D), Fl(1), Fl(2.5), Want::Fp(-1.5)},
      {"1e30 * 1e30", BIN(Mul, D, D, D), Fl(1e30), Fl(1e30), Want::Fp(kInf)},
      {"1 / 4", BIN(Div, D, D, D), Fl(1), Fl(4), Want::Fp(0.25)},
      {"1 / NaN", BIN(Div, D, D, D), Fl(1), Fl(kNaN), Want::Fp(kNaN)},
      {"7.9 % 2.5", BIN(Mod, S, D, D), Fl(7.9), Fl(2.5), Want::Sg(1)},
      {"-7.9 % 2.5", BIN(Mod, S, D, D), Fl(-7.9), Fl(2.5), Want::Sg(-1)},
      {"1.9 | 2.1", BIN(Orr, U, D, D), Fl(1.9), Fl(2.1), Want::Un(3)},
      {"3.5 ^ 1.5", BIN(Xor, U, D, D), Fl(3.5), Fl(1.5), Want::Un(2)},
      {"3.5 & 2.5", BIN(And, U, D, D), Fl(3.5), Fl(2.5), Want::Un(2)},
      {"NaN == NaN", BIN(Eq, U, D, D), Fl(kNaN), Fl(kNaN), Want::Un(0)},
      {"NaN != NaN", BIN(Ne, U, D, D), Fl(kNaN), Fl(kNaN), Want::Un(1)},
      {"NaN > 1", BIN(Gt, U, D, D), Fl(kNaN), Fl(1), Want::Un(0)},
      {"NaN < 1", BIN(Lt, U, D, D), Fl(kNaN), Fl(1), Want::Un(0)},
      {"NaN >= NaN", BIN(Ge, U, D, D), Fl(kNaN), Fl(kNaN), Want::Un(0)},
      {"NaN <= 1", BIN(Le, U, D, D), Fl(kNaN), Fl(1), Want::Un(0)},
      {"0.5 < 1", BIN(Lt, U, D, D), Fl(0.5), Fl(1), Want::Un(1)},
      {"2 >= 1.5", BIN(Ge, U, D, D), Fl(2), Fl(1.5), Want::Un(1)},
      {"-0.0 == 0.0", BIN(Eq, U, D, D), Fl(-0.0), Fl(0.0), Want::Un(1)},
      {"int 3 + 0.5", BIN(Add, D, D, D), Si(3), Fl(0.5), Want::Fp(3.5)},
  };
  for (const OpCase& c : cases) Check(c);
  // the sign of -0.0 survives the single store
  TestEngine e;
  BVE_Var z = Fl(0.0);
  // The instruction is run by hand here because the table cannot see this: 0.0 and -0.0 compare
  // equal in Check, so a lost sign would pass there.
  z.AddFlags(bve::kVarAssigned);
  e.PushVar(z);
  BVE_Instr_Neg<D, D>::Run(e, 0, 0);
  EXPECT_TRUE(std::signbit(e.stack.back().var->GetFloat(0, false)));
}

// A Char operand adds one character taken from the low byte of a number: 321 is 256 + 65 and
// appends "A". With Text operands a number is written out in decimal instead, so 12 + "x" gives
// "12x". The class chosen, not the value, decides between the two.
TEST(Operators, TextAndArrayFamily) {
  BVE_A ab((bve::kFlagArray | bve::kTypeS32));
  // The elements are written straight into this buffer, so the test stops here if it could not be
  // allocated.
  ASSERT_TRUE(ab.buf.Alloc(4, 2, 1, nullptr));
  ab.buf.SetElement(0, bve::kTypeS32, BVE_Value(1));
  ab.buf.SetElement(1, bve::kTypeS32, BVE_Value(2));
  BVE_A c3((bve::kFlagArray | bve::kTypeS32));
  ASSERT_TRUE(c3.buf.Alloc(4, 1, 1, nullptr));
  c3.buf.SetElement(0, bve::kTypeS32, BVE_Value(3));
  const OpCase cases[] = {
      {"text + text", BIN(Add, T, T, T), Tx("ab"), Tx("cd"), Want::Str("abcd")},
      {"text + 65", BIN(Add, T, T, C), Tx("ab"), Si(65), Want::Str("abA")},
      {"66 + text", BIN(Add, T, C, T), Si(66), Tx("cd"), Want::Str("Bcd")},
      {"text + 321 (low byte)", BIN(Add, T, T, C), Tx(""), Si(321), Want::Str("A")},
      {"number + text", BIN(Add, T, T, T), Si(12), Tx("x"), Want::Str("12x")},
  };
  for (const OpCase& c : cases) Check(c);

  // Check compares one scalar or text, so array results are examined element by element here.
  TestEngine e;
  BVE_Var l(ab, 0), r(c3, 0);
  l.AddFlags(bve::kVarAssigned);
  r.AddFlags(bve::kVarAssigned);
  e.PushVar(l);
  e.PushVar(r);
  // Both joins in this test write to temporary 1, so the checks on the first result have to come
  // before the second run.
  BVE_Instr_Add<BVE_A, BVE_A, BVE_A>::Run(e, 0, 1);
  const BVE_Var& res = *e.stack.back().var;
  EXPECT_EQ(res.Type(), (bve::kFlagArray | bve::kTypeS32));
  ASSERT_EQ(res.DimCount(), 1u);
  ASSERT_EQ(res.Dim(0), 3u);
  // {1, 2} joined with {3} must read 1, 2, 3, which is k + 1 at index k. This checks both the
  // order and the element count.
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(res.GetSigned(k, false, false), int64_t(k + 1));
  // a row of a matrix joins as the row's elements
  BVE_Var m(bve::kTypeS32, 0u);
  // Two calls of size 2 make a 2 by 2 matrix. The flat loop below fills it with 10, 11 in row 0
  // and 12, 13 in row 1.
  m.AddDimension(2);
  m.AddDimension(2);
  for (uint32_t k = 0; k < 4; ++k) m.SetElement(k, BVE_Value(int32_t(10 + k)));
  m.AddFlags(bve::kVarAssigned);
  BVE_Cell row(&m);
  // Narrows the cell to row 1 without copying anything; the cell still refers to m.
  row.Index(1);
  // Drops the first join's result so that the row and r are the only operands left for the next
  // run.
  e.stack.clear();
  // The cell itself is pushed, since PushVar takes the whole variable and would lose the row
  // selection.
  e.stack.push_back(row);
  e.PushVar(r);
  BVE_Instr_Add<BVE_A, BVE_A, BVE_A>::Run(e, 0, 1);
  const BVE_Var& joined = *e.stack.back().var;
  // Row 1 gives two elements and r gives one, so the result is 12, 13, 3. Joining the entire
  // matrix would have produced five.
  ASSERT_EQ(joined.Dim(0), 3u);
  EXPECT_EQ(joined.GetSigned(0, false, false), 12);
  EXPECT_EQ(joined.GetSigned(2, false, false), 3);
}

// Casts to int respect the width of the source, so an 8-bit 200 turns into 200 - 256 = -56. The
// cast to float rounds to single precision, taking 0xFFFFFFFF to 4294967296. An integer becomes
// text from its low 32 bits, so 2^32+5 prints as "5", and a float prints with six decimals.
TEST(Operators, Casts) {
  const OpCase cases[] = {
      {"(int) u8 200", UN(Cast, S, U), U8(200), None(), Want::Sg(-56)},
      {"(int) 3.9", UN(Cast, S, D), Fl(3.9), None(), Want::Sg(3)},
      {"(int) \"42\"", UN(Cast, S, T), Tx("42"), None(), Want::Sg(42)},
      {"(int) -1", UN(Cast, S, S), Si(-1), None(), Want::Sg(-1)},
      {"(int) true", UN(Cast, S, U), BVE_Var(bve::kTypeBool, BVE_Value(1u)), None(), Want::Sg(1)},
      {"(unsigned) -1", UN(Cast, U, S), Si(-1), None(), Want::Un(4294967295u)},
      {"(unsigned) 3.9", UN(Cast, U, D), Fl(3.9), None(), Want::Un(3)},
      {"(unsigned) \"7\"", UN(Cast, U, T), Tx("7"), None(), Want::Un(7)},
      {"(unsigned) 5u", UN(Cast, U, U), Ui(5), None(), Want::Un(5)},
      {"(float) 3", UN(Cast, D, S), Si(3), None(), Want::Fp(3)},
      {"(float) 0xFFFFFFFF", UN(Cast, D, U), Ui(0xFFFFFFFFu), None(), Want::Fp(double(4294967295.0f))},
      {"(float) \"1e3\"", UN(Cast, D, T), Tx("1e3"), None(), Want::Fp(1000)},
      {"(float) 0.5", UN(Cast, D, D), Fl(0.5), None(), Want::Fp(0.5)},
      {"(text) 2.5", UN(Cast, T, D), Fl(2.5), None(), Want::Str("2.500000")},
      {"(text) 2^32+5", UN(Cast, T, S), Li((1ll << 32) + 5), None(), Want::Str("5")},
      {"(text) 7u", UN(Cast, T, U), Ui(7), None(), Want::Str("7")},
      {"(text) text", UN(Cast, T, T), Tx("abc"), None(), Want::Str("abc")},
  };
  for (const OpCase& c : cases) Check(c);
}

// The divisor is tested in the form the operator uses. For the float remainder that is the
// truncated value, so 0.5 and -0.9 both count as zero, and for float division -0.0 counts as zero
// too.
TEST(Operators, DivisionByZero) {
  const struct {
    const char* what;
    Runner run;
    BVE_Var left, right;
    // The result type expected when the error is accepted: a replaced result still has the type of
    // its operator, as with the float remainder, which gives a signed integer.
    uint32_t type;
  } cases[] = {
      {"5 / 0", BIN(Div, S, S, S), Si(5), Si(0), bve::kTypeS32},
      {"5 % 0", BIN(Mod, S, S, S), Si(5), Si(0), bve::kTypeS32},
      {"5u / 0", BIN(Div, U, U, U), Ui(5), Ui(0), bve::kTypeU32},
      {"5u % 0", BIN(Mod, U, U, U), Ui(5), Ui(0), bve::kTypeU32},
      {"1.0 / 0.0", BIN(Div, D, D, D), Fl(1), Fl(0.0), bve::kTypeFloat},
      {"1.0 / -0.0", BIN(Div, D, D, D), Fl(1), Fl(-0.0), bve::kTypeFloat},
      {"5.0 % 0.5", BIN(Mod, S, D, D), Fl(5), Fl(0.5), bve::kTypeS32},
      {"5.0 % -0.9", BIN(Mod, S, D, D), Fl(5), Fl(-0.9), bve::kTypeS32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Shared by both engines below. They must outlive the runs, because the error report is
    // compared with the address of r.
    BVE_Var l = c.left, r = c.right;
    l.AddFlags(bve::kVarAssigned);
    r.AddFlags(bve::kVarAssigned);
    // the hook takes the error: the result is 0 and the run goes on
    TestEngine accept;
    accept.acceptErrors = true;
    accept.PushVar(l);
    accept.PushVar(r);
    EXPECT_EQ(c.run(accept, 11, 0), BVE_CONTINUE);
    EXPECT_EQ(accept.errorCount, 1);
    EXPECT_EQ(accept.lastCode, 5);
    EXPECT_EQ(accept.lastPosition, 11);
    // The reported cell refers to the divisor itself and not to a copy, so a hook can tell which
    // variable caused the error.
    EXPECT_EQ(accept.lastCell.var, &r);
    ASSERT_EQ(accept.stack.size(), 1u);
    EXPECT_EQ(accept.stack.back().var->Type(), c.type);
    // Reading as float works for all three result types, so one check covers the signed, unsigned
    // and float rows.
    EXPECT_EQ(accept.stack.back().var->GetFloat(0, false), 0.0);
    // the hook declines: code 5, message 20460, both operands gone
    TestEngine decline;
    decline.PushVar(l);
    decline.PushVar(r);
    // A try block is used in place of EXPECT_THROW because the code and message of the exception
    // are checked as well.
    try {
      c.run(decline, 11, 0);
      ADD_FAILURE() << "no exception";
    } catch (const BVE_Exception& ex) {
      EXPECT_EQ(ex.code, 5);
      EXPECT_EQ(ex.message, 20460);
    }
    // The operands have to be off the stack before the exception leaves the instruction, or
    // whoever catches it would find stale cells.
    EXPECT_TRUE(decline.stack.empty());
  }
}

// The flag values compared are 0x002 for an ordinary result and 0x003 for a constant one. A single
// non-constant operand is enough to lose the extra bit.
TEST(Operators, ConstantFlagOnlyFromConstants) {
  TestEngine e;
  BVE_Var k1(2), k2(3), v(4);
  // The constant flag alone is enough for an operand to count as having a value: this engine does
  // not accept errors, so a missing value would throw.
  k1.SetFlags(bve::kVarConst);
  k2.SetFlags(bve::kVarConst);
  v.SetFlags(bve::kVarAssigned);
  e.PushVar(k1);
  e.PushVar(v);
  BVE_Instr_Add<S, S, S>::Run(e, 0, 0);
  EXPECT_EQ(e.stack.back().var->Flags(), 0x002u);
  // The three runs share temporary 0, so each result's flags are read before the next run
  // overwrites them.
  e.stack.clear();
  e.PushVar(k1);
  e.PushVar(k2);
  BVE_Instr_Add<S, S, S>::Run(e, 0, 0);
  EXPECT_EQ(e.stack.back().var->Flags(), 0x003u);
  e.stack.clear();
  e.PushVar(k1);
  BVE_Instr_Neg<S, S>::Run(e, 0, 0);
  EXPECT_EQ(e.stack.back().var->Flags(), 0x003u);
}

// Only a lacks a value, so exactly one report with code 6 is expected from the addition. With
// acceptErrors set the run carries on; the second engine leaves it unset, and there the same fault
// ends in an exception.
TEST(Operators, UninitialisedOperandIsReported) {
  TestEngine e;
  e.acceptErrors = true;
  BVE_Var a(1), b(2);  // no flags: no value
  b.SetFlags(bve::kVarAssigned);
  e.PushVar(a);
  e.PushVar(b);
  BVE_Instr_Add<S, S, S>::Run(e, 0, 0);
  EXPECT_EQ(e.errorCount, 1);
  EXPECT_EQ(e.lastCode, 6);
  TestEngine strict;
  strict.PushVar(a);
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // argument list.
  EXPECT_THROW((BVE_Instr_Neg<S, S>::Run(strict, 0, 0)), BVE_Exception);
}

// The classes as the machine runs them: listing texts, clones, and Execute on
// the engine.
TEST(Operators, TextsAndClones) {
  const struct {
    std::unique_ptr<BVE_Instr> instr;
    // The text shows the operator but not its types, and Lsr and Asr both read ">>". It therefore
    // cannot identify a class; the opcode does that.
    const wchar_t* text;
  } cases[] = {
      {std::make_unique<BVE_Instr_Pos<S, S>>(1), L"UnOp(+)"},
      {std::make_unique<BVE_Instr_Neg<S, U>>(1), L"UnOp(-)"},
      {std::make_unique<BVE_Instr_Not<U, D>>(1), L"UnOp(~)"},
      {std::make_unique<BVE_Instr_Bnot<U, D>>(1), L"UnOp(!)"},
      {std::make_unique<BVE_Instr_Bool<U, U>>(1), L"UnOp(!!)"},
      {std::make_unique<BVE_Instr_Add<T, C, T>>(1), L"BiOp(+)"},
      {std::make_unique<BVE_Instr_Sub<D, D, D>>(1), L"BiOp(-)"},
      {std::make_unique<BVE_Instr_Mul<U, U, U>>(1), L"BiOp(*)"},
      {std::make_unique<BVE_Instr_Div<S, S, S>>(1), L"BiOp(/)"},
      {std::make_unique<BVE_Instr_Mod<S, D, D>>(1), L"BiOp(%)"},
      {std::make_unique<BVE_Instr_Orr<U, D, D>>(1), L"BiOp(|)"},
      {std::make_unique<BVE_Instr_Xor<S, S, S>>(1), L"BiOp(^)"},
      {std::make_unique<BVE_Instr_And<U, U, U>>(1), L"BiOp(&)"},
      {std::make_unique<BVE_Instr_Lsl<S, S, S>>(1), L"BiOp(<<)"},
      {std::make_unique<BVE_Instr_Lsr<U, U, U>>(1), L"BiOp(>>)"},
      {std::make_unique<BVE_Instr_Asr<S, S, S>>(1), L"BiOp(>>)"},
      {std::make_unique<BVE_Instr_Eq<U, D, D>>(1), L"BiOp(==)"},
      {std::make_unique<BVE_Instr_Ne<U, S, S>>(1), L"BiOp(!=)"},
      {std::make_unique<BVE_Instr_Gt<U, U, U>>(1), L"BiOp(>)"},
      {std::make_unique<BVE_Instr_Lt<U, S, S>>(1), L"BiOp(<)"},
      {std::make_unique<BVE_Instr_Ge<S, S, S>>(1), L"BiOp(>=)"},
      {std::make_unique<BVE_Instr_Le<U, D, D>>(1), L"BiOp(<=)"},
      {std::make_unique<BVE_Instr_Cast<T, D>>(1), L"Cast()"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.instr->Text(0), c.text);
    // These are set to values other than the defaults so that the checks on the copy can show that
    // Clone starts from fresh debugging state and does not carry them over.
    c.instr->breakFlags = 2;
    c.instr->stopStamp = 7;
    std::unique_ptr<BVE_Instr> copy(c.instr->Clone());
    EXPECT_EQ(copy->Text(5), c.text);
    EXPECT_EQ(copy->breakFlags, 0u);
    EXPECT_EQ(copy->stopStamp, -1);
    // A clone belongs to no instruction list until it is added to one.
    EXPECT_EQ(copy->sourceList, nullptr);
  }
  BVE_Instr_Sub<S, S, S> sub(4);
  std::unique_ptr<BVE_Instr> c(sub.Clone());
  using Sub = BVE_Instr_Sub<S, S, S>;
  // Unlike the debugging state, the slot is part of what the instruction computes, so the clone
  // must keep it. The cast relies on Clone returning the same class.
  EXPECT_EQ(static_cast<Sub*>(c.get())->Slot(), 4u);
}

// The program is in postfix order: 7 - 10 = -3 goes to slot 0, -3 * 2.5 = -7.5 to slot 1, and the
// comparison with -7.5 puts 1 in slot 2. The multiplication takes the signed -3 and reads it as a
// float.
TEST(Operators, ExecuteOnTheEngine) {
  BVE_Core e;
  BVE_Macro* m = new BVE_Macro;
  m->name = L"Main";
  // (7 - 10) * 2.5 as float, compared with -7.5
  m->list.Add(new BVE_Instr_Cell(int32_t(7)));
  m->list.Add(new BVE_Instr_Cell(int32_t(10)));
  m->list.Add(new BVE_Instr_Sub<S, S, S>(0));
  m->list.Add(new BVE_Instr_Cell(2.5));
  m->list.Add(new BVE_Instr_Mul<D, D, D>(1));
  m->list.Add(new BVE_Instr_Cell(-7.5));
  m->list.Add(new BVE_Instr_Eq<U, D, D>(2));
  // Three matches the slots 0 to 2 used above; the division macro below uses only slot 0 and sets
  // 1. Adding an operator with a higher slot means raising this number.
  m->list.SetMaxDepth(3);
  // Linking comes after the last Add and before the macro is pushed as a frame.
  m->list.Link();
  e.OwnGlobals().macros.Add(m, true);
  e.PushMacroFrame(m, nullptr);
  BVE_Cell out;
  // There is no explicit Run call in this half; the value is simply asked for once the frame is in
  // place.
  e.PopResult(out);
  ASSERT_NE(out.var, nullptr);
  // The result type comes from the comparison's first template argument, so it is unsigned
  // although both operands were floats.
  EXPECT_EQ(out.var->Type(), bve::kTypeU32);
  EXPECT_EQ(out.GetUnsigned(), 1u);
  EXPECT_EQ(out.var->Flags() & 0x3u, 0x3u);  // constants in, constant out

  // division by zero on the base engine raises code 5
  BVE_Core z;
  BVE_Macro* d = new BVE_Macro;
  d->name = L"Div";
  d->list.Add(new BVE_Instr_Cell(int32_t(5)));
  d->list.Add(new BVE_Instr_Cell(int32_t(0)));
  d->list.Add(new BVE_Instr_Div<S, S, S>(0));
  d->list.SetMaxDepth(1);
  d->list.Link();
  z.OwnGlobals().macros.Add(d, true);
  z.PushMacroFrame(d, nullptr);
  try {
    // Run is called directly because the macro is expected to throw before it has a result to hand
    // over.
    z.Run(0, 0, nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const BVE_Exception& ex) {
    EXPECT_EQ(ex.code, 5);
    EXPECT_EQ(ex.message, 20460);
  }
}

// Exactly the listed classes exist: 66 operators and 16 casts; every other
// combination is code 18, message 20457. Each combination makes the class of
// that operator and those kinds (its opcode's name spells them), with the
// slot given.
TEST(Operators, FactoryKnowsExactlyTheClasses) {
  // The name table below is indexed by the numeric value of the kind, so its entries must follow
  // the enumeration's order. None is included so that the third loop also produces the unary
  // operators and casts.
  const BVE_OpKind kinds[] = {BVE_OpKind::None, BVE_OpKind::Signed, BVE_OpKind::Unsigned, BVE_OpKind::Float,
                              BVE_OpKind::Text, BVE_OpKind::Char,   BVE_OpKind::Array};
  const char* const kindNames[] = {"", "int64_t", "uint64_t", "double", "std::string", "wchar_t", "BVE_A"};
  const char* const opNames[] = {"Pos", "Neg", "Not", "Bnot", "Bool", "Add", "Sub", "Mul",
                                 "Div", "Mod", "Orr", "Xor", "And",  "Lsl", "Lsr", "Asr",
                                 "Eq",  "Ne",  "Gt",  "Lt",  "Ge",   "Le",  "Cast"};
  // Catches an operator added to the enumeration without a name here. It checks only the length; a
  // wrong order shows up in the name comparison below.
  static_assert(std::size(opNames) == size_t(BVE_Op::Cast) + 1);
  int made = 0, refused = 0;
  std::set<bve::Opcode> opcodes;
  for (int op = 0; op <= int(BVE_Op::Cast); ++op) {
    for (BVE_OpKind r : kinds)
      for (BVE_OpKind a : kinds)
        for (BVE_OpKind b : kinds) {
          // The try block sits inside the innermost loop so that a refused combination is counted
          // and the search goes on with the next one.
          try {
            std::unique_ptr<BVE_Instr> i(BVE_NewOperator(BVE_Op(op), r, a, b, 5));
            ASSERT_NE(i, nullptr);
            ++made;
            // Rebuilds the opcode's name from the request. Add with Text, Char, Text gives
            // "Add<std::string, wchar_t, std::string>"; with None as the last kind the third
            // argument is left out, as in "Neg<int64_t, uint64_t>".
            std::string name = std::string(opNames[op]) + "<" + kindNames[int(r)] + ", " + kindNames[int(a)];
            if (b != BVE_OpKind::None) name += std::string(", ") + kindNames[int(b)];
            name += ">";
            EXPECT_EQ(bve::OpcodeName(i->Opcode()), name);
            // A repeated opcode would mean that two different combinations led to the same class.
            EXPECT_TRUE(opcodes.insert(i->Opcode()).second) << name;
            // This must hold before the next line, whose static_cast is valid only for operator
            // instructions.
            ASSERT_TRUE(bve::IsOperator(i->Opcode())) << name;
            EXPECT_EQ(static_cast<BVE_OperatorInstr*>(i.get())->Slot(), 5u) << name;
          } catch (const BVE_Exception& e) {
            EXPECT_EQ(e.code, 18);
            EXPECT_EQ(e.message, 20457);
            ++refused;
          }
        }
  }
  EXPECT_EQ(made, 82);
  // There are 23 * 343 = 7889 combinations, so with 82 made the other 7807 must have been refused.
  EXPECT_EQ(made + refused, 23 * 7 * 7 * 7);
  std::unique_ptr<BVE_Instr> mod(
      BVE_NewOperator(BVE_Op::Mod, BVE_OpKind::Signed, BVE_OpKind::Float, BVE_OpKind::Float, 3));
  EXPECT_EQ(mod->Text(0), L"BiOp(%)");
  using ModF = BVE_Instr_Mod<S, D, D>;
  // The dynamic_cast yields null for any other class, so this confirms the concrete type without
  // relying on the opcode or the text.
  auto* typed = dynamic_cast<ModF*>(mod.get());
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->Slot(), 3u);
  // The logical right shift is listed for unsigned operands only; signed ones use Asr.
  EXPECT_THROW(BVE_NewOperator(BVE_Op::Lsr, BVE_OpKind::Signed, BVE_OpKind::Signed, BVE_OpKind::Signed, 0),
               BVE_Exception);
  // Values outside the two enumerations make nothing either.
  EXPECT_THROW(BVE_NewOperator(BVE_Op(200), BVE_OpKind::Signed, BVE_OpKind::Signed, BVE_OpKind::Signed, 0),
               BVE_Exception);
  // The kinds are numbered 0 to 6, so 9 lies outside them, just as 200 lies beyond Cast, the last
  // operator at 22.
  EXPECT_THROW(BVE_NewOperator(BVE_Op::Add, BVE_OpKind(9), BVE_OpKind::Signed, BVE_OpKind::Signed, 0),
               BVE_Exception);
}
