/*
 * Checks how a variable, BVE_Var, is built, read, resized, copied, moved and compared by name,
 * along with the number-text functions and exceptions it works with. Most tests run a table of
 * cases: a variable is made, one operation is applied, and its type, shape, flags and stored bytes
 * are compared with values written out or worked out by a second route. Some state outlives a
 * single variable and has to be handled with care: the array size limit, which LimitGuard restores
 * at the end of a scope, a text store set aside on the thread, and the process locale. The last
 * test crosses many starting variables with many changes and checks the packed shape word after
 * each pair.
 */
#include <gtest/gtest.h>

#include <locale.h>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <utility>

#include "expression/values/cell.h"
#include "expression/values/numtext.h"
#include "expression/values/textroom.h"
#include "expression/values/var.h"
#include "uiseam/texts.h"
#include "value_helpers.h"

namespace {

// Gives a one-dimensional array that grows when an element past its end is touched. Without the
// resizable flag the same access raises the index error, as the plain scalar in ElementIndexRules
// shows.
BVE_Var Resizable1D(uint32_t type, uint32_t n) {
  // An unsigned second argument is the variable's id, not its value or its length. The number of
  // elements comes from the AddDimension call that follows.
  BVE_Var v(type, 0u);
  v.AddDimension(n);
  v.AddFlags(bve::kVarResizable);
  return v;
}

}  // namespace

// A float and a double argument both give kTypeFloat, so a double loses precision on the way in. A
// text is an array with one dimension, while a number has none, and that is how a scalar is told
// from an array of one element.
TEST(Var, ConstructorsGiveTypesAndShapes) {
  struct Case {
    BVE_Var v;
    uint32_t type;
    uint32_t dims;
  } cases[] = {
      {BVE_Var(7u), bve::kTypeU32, 0},
      {BVE_Var(-7), bve::kTypeS32, 0},
      {BVE_Var(1.5f), bve::kTypeFloat, 0},
      {BVE_Var(1.5), bve::kTypeFloat, 0},
      {BVE_Var('A'), bve::kTypeChar, 0},
      {BVE_Var("abc"), bve::kTypeString, 1},
      {BVE_Var(bve::kTypeBool, 3u), bve::kTypeBool, 0},
  };
  // Port -1 and flags 0 are what a newly made variable carries whichever constructor built it;
  // port 0 would not mean "no port" here.
  for (const Case& c : cases) {
    EXPECT_EQ(c.v.Type(), c.type);
    EXPECT_EQ(c.v.DimCount(), c.dims);
    EXPECT_EQ(c.v.Port(), -1);
    EXPECT_EQ(c.v.Flags(), 0u);
  }
  BVE_Var named(L"Count", bve::kTypeS32, BVE_Value(5));
  EXPECT_EQ(named.Name(), L"Count");
  EXPECT_EQ(named.GetSigned(0, false, false), 5);
  // With an unsigned second argument this picks the constructor that takes an id. A value has to
  // be wrapped in BVE_Value, as in the named variable above, to be taken as one.
  BVE_Var withId(bve::kTypeS32, 0x10000003u);
  EXPECT_EQ(withId.Id(), 0x10000003u);
}

// The constructors from numbers build what the general construction from a
// type and a value builds: same fields, same store, same element bits.
TEST(Var, NumberConstructorsMatchTheGeneralOne) {
  // Infinity and NaN are in the table because a shortcut constructor could convert them
  // differently from the general one, and 1e300 because it lies past the range of the four-byte
  // single that kTypeFloat stores.
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    BVE_Var made;
    BVE_Var general;
  } cases[] = {
      {BVE_Var(0u), BVE_Var(bve::kTypeU32, BVE_Value(0u))},
      {BVE_Var(0xFFFFFFFFu), BVE_Var(bve::kTypeU32, BVE_Value(0xFFFFFFFFu))},
      {BVE_Var(-1), BVE_Var(bve::kTypeS32, BVE_Value(int32_t(-1)))},
      {BVE_Var(std::numeric_limits<int>::min()),
       BVE_Var(bve::kTypeS32, BVE_Value(int32_t(std::numeric_limits<int>::min())))},
      {BVE_Var(-2.5f), BVE_Var(bve::kTypeFloat, BVE_Value(-2.5f))},
      {BVE_Var(1e-45f), BVE_Var(bve::kTypeFloat, BVE_Value(1e-45f))},
      {BVE_Var(0.1), BVE_Var(bve::kTypeFloat, BVE_Value(0.1))},
      {BVE_Var(1e300), BVE_Var(bve::kTypeFloat, BVE_Value(1e300))},
      {BVE_Var(-inf), BVE_Var(bve::kTypeFloat, BVE_Value(-inf))},
      {BVE_Var(nan), BVE_Var(bve::kTypeFloat, BVE_Value(nan))},
      {BVE_Var('\xFF'), BVE_Var(bve::kTypeChar, BVE_Value(0xFFu))},
      {BVE_Var('\0'), BVE_Var(bve::kTypeChar, BVE_Value(0u))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.general.Type());
    EXPECT_EQ(c.made.Type(), c.general.Type());
    EXPECT_EQ(c.made.Name(), L"");
    EXPECT_EQ(c.made.Id(), 0u);
    EXPECT_EQ(c.made.Port(), -1);
    EXPECT_EQ(c.made.Flags(), 0u);
    EXPECT_EQ(c.made.DimCount(), 0u);
    EXPECT_EQ(c.made.GetElementCount(), 1u);
    const BVE_ElemBuffer& a = c.made.Buffer();
    const BVE_ElemBuffer& b = c.general.Buffer();
    // An assertion and not an expectation, since the memcmp below reads through Data() and must
    // not run on a variable without a store.
    ASSERT_TRUE(a.HasStorage());
    EXPECT_EQ(a.ElemSize(), b.ElemSize());
    EXPECT_EQ(a.Count(), b.Count());
    EXPECT_EQ(a.Capacity(), b.Capacity());
    EXPECT_EQ(a.Reserve(), b.Reserve());
    // Bytes are compared and not values: NaN is unequal to itself, so a comparison as numbers
    // would fail for the NaN case even when both stores hold the same bits.
    EXPECT_EQ(std::memcmp(a.Data(), b.Data(), a.ElemSize()), 0);
    // A copy keeps the value.
    BVE_Var copy = c.made;
    EXPECT_EQ(copy.GetUnsigned(0, false), c.general.GetUnsigned(0, false));
  }
}

// Making a scalar gives one element of the type's size in the variable's
// object, its bytes what writing the value stores (a boolean 0 or 1, a
// float of four bytes a single, other widths cut to their bytes) and the
// bytes past it zero, whatever the variable held before: nothing, a heap
// array, or a named scalar of another size with flags and a port.
TEST(Var, InitOfAScalarStoresTheValuesBytesAlone) {
  // The expected bits are taken with memcpy, which reads a float's representation without breaking
  // aliasing rules. The single goes through a 32-bit integer, so when it is widened into the
  // expected word its upper four bytes are zero, as the bytes past a four-byte element must be.
  const float single = 1.5f;
  uint32_t singleBits;
  std::memcpy(&singleBits, &single, 4);
  const double wide = -0.25;
  uint64_t wideBits;
  std::memcpy(&wideBits, &wide, 8);
  struct Case {
    uint32_t type;
    BVE_Value value;
    uint32_t size;
    uint64_t word;  // the object's eight bytes afterwards
  };
  // The width in bits sits in the low part of the type code, so 0x418 is 24 bits wide and takes 3
  // bytes: 0x12345678 is cut to 0x345678. A boolean is tested for zero before it is cut, which is
  // why 0x100 gives 1 although its low byte is 0. The words are written for a machine that stores
  // the low byte first.
  const Case cases[] = {
      {bve::kTypeBool, BVE_Value(uint64_t(5)), 1, 1},
      {bve::kTypeBool, BVE_Value(uint64_t(0x100)), 1, 1},
      {bve::kTypeBool, BVE_Value(uint64_t(0)), 1, 0},
      {bve::kTypeU8, BVE_Value(uint64_t(0x1FF)), 1, 0xFF},
      {bve::kTypeChar, BVE_Value(uint64_t(0x141)), 1, 0x41},
      {bve::kTypeS16, BVE_Value(int64_t(-2)), 2, 0xFFFE},
      {0x418, BVE_Value(uint64_t(0x12345678)), 3, 0x345678},
      {bve::kTypeS32, BVE_Value(int64_t(-1)), 4, 0xFFFFFFFFu},
      {bve::kTypeU32, BVE_Value(uint64_t(0x1122334455ull)), 4, 0x22334455u},
      {bve::kTypeHandle, BVE_Value(uint64_t(7)), 4, 7},
      {bve::kTypeLiteral, BVE_Value(int64_t(-5)), 8, uint64_t(int64_t(-5))},
      {0x430, BVE_Value(uint64_t(0xAABBCCDDEEFF1122ull)), 6, 0xCCDDEEFF1122ull},
      {bve::kTypeFloat, BVE_Value(1.5), 4, singleBits},
      {0x1040, BVE_Value(wide), 8, wideBits},
      // A signed value given to an unsigned type is not read: 0 is stored.
      {bve::kTypeU32, BVE_Value(int64_t(-1)), 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The three targets start from no store, a 400-byte store that cannot fit in the object, and
    // an eight-byte element of all ones. That last one would show through in the upper bytes if a
    // smaller value were written over it without clearing the word.
    BVE_Var fresh;
    BVE_Var array(bve::kTypeS32, 0u);
    array.AddDimension(100);
    BVE_Var named(L"Level", bve::kTypeLiteral, BVE_Value(int64_t(-1)));
    named.SetFlags(bve::kVarConst | bve::kVarAssigned);
    named.SetPort(3);
    // The same three variables are reused in place, so Init has to reset the fields itself; a
    // default-constructed target alone would not show a flag or port left behind.
    for (BVE_Var* v : {&fresh, &array, &named}) {
      v->Init(0x10000004u, c.type, c.value);
      EXPECT_EQ(v->Name(), L"");
      EXPECT_EQ(v->Id(), 0x10000004u);
      EXPECT_EQ(v->Port(), -1);
      EXPECT_EQ(v->Type(), c.type);
      EXPECT_EQ(v->Flags(), 0u);
      EXPECT_EQ(v->DimCount(), 0u);
      const BVE_ElemBuffer& b = v->Buffer();
      ASSERT_TRUE(b.InObject());
      EXPECT_EQ(b.ElemSize(), c.size);
      EXPECT_EQ(b.Count(), 1u);
      EXPECT_EQ(b.Capacity(), 1u);
      EXPECT_EQ(b.Reserve(), 0u);
      EXPECT_EQ(b.ObjectWord(), c.word);
    }
    // A new value keeps the name, id and port.
    named.SetName(L"Level");
    named.SetPort(3);
    // Init has just cleared the name, port and flags, so they are set again before SetValue. The
    // flag is there to be lost: SetValue resets the flags to 0 while it keeps the name and port.
    named.SetFlags(bve::kVarAssigned);
    named.SetValue(c.type, c.value);
    EXPECT_EQ(named.Name(), L"Level");
    EXPECT_EQ(named.Port(), 3);
    EXPECT_EQ(named.Flags(), 0u);
    EXPECT_EQ(named.Buffer().ObjectWord(), c.word);
  }
  // A type of no width stores nothing.
  BVE_Var v(bve::kTypeS32, BVE_Value(int64_t(9)));
  v.Init(2, bve::kTypeVoid, BVE_Value());
  EXPECT_EQ(v.Type(), bve::kTypeVoid);
  // The variable held 9 before, so this also shows that the old store is released and not left
  // behind under a type that has no element size.
  EXPECT_FALSE(v.Buffer().HasStorage());
}

TEST(Var, FloatsAreSingles) {
  BVE_Var v(0.1);
  // 0.1 is rounded to the nearest single on storing and reads back as about 0.10000000149. The
  // value to expect is therefore double(0.1f), and a comparison with the double 0.1 must fail.
  EXPECT_EQ(v.GetFloat(0, false), double(0.1f));
  EXPECT_NE(v.GetFloat(0, false), 0.1);
}

TEST(Var, ConversionsByFamilyAndWidth) {
  BVE_Var u8(bve::kTypeU8, BVE_Value(200u));
  // The last argument asks for the bits to be taken as signed. 200 is 0xC8 in eight bits, so it
  // reads as 200 without the argument and as 200 - 256 = -56 with it.
  EXPECT_EQ(u8.GetSigned(0, false, false), 200);
  EXPECT_EQ(u8.GetSigned(0, false, true), -56);
  EXPECT_EQ(u8.GetUnsigned(0, false), 200u);
  EXPECT_EQ(u8.GetFloat(0, false), 200.0);

  BVE_Var s16(bve::kTypeS16, BVE_Value(-2));
  EXPECT_EQ(s16.GetSigned(0, false, false), -2);
  // The signed element is widened to 64 bits with its sign before it is read as unsigned, so -2
  // gives 0xFFFFFFFFFFFFFFFE and not the 16-bit 0xFFFE.
  EXPECT_EQ(s16.GetUnsigned(0, false), uint64_t(-2));
  EXPECT_EQ(s16.GetFloat(0, false), -2.0);

  BVE_Var f(2.9);
  // A float is cut toward zero, not rounded and not floored: 2.9 gives 2, and -2.9 below gives -2,
  // where a floor would give -3.
  EXPECT_EQ(f.GetSigned(0, false, false), 2);
  EXPECT_EQ(f.GetUnsigned(0, false), 2u);
  BVE_Var nf(-2.9);
  EXPECT_EQ(nf.GetSigned(0, false, false), -2);

  // A void variable has no element to read, yet the three numeric reads give zero and raise
  // nothing.
  BVE_Var v;  // void
  EXPECT_EQ(v.GetUnsigned(0, false), 0u);
  EXPECT_EQ(v.GetSigned(0, false, false), 0);
  EXPECT_EQ(v.GetFloat(0, false), 0.0);
}

// The 32-bit types are read inline; each read gives what the general
// conversion by family gives (a signed value is sign-extended also when read
// unsigned; an unsigned one is never sign-extended, not even reinterpreted).
TEST(Var, ThirtyTwoBitReadsOfEitherSign) {
  struct Case {
    uint32_t type;
    BVE_Value value;
    uint64_t asUnsigned;
    int64_t asSigned;
    int64_t reinterpreted;
    double asFloat;
  };
  const Case cases[] = {
      {bve::kTypeS32, BVE_Value(int32_t(-1)), ~uint64_t(0), -1, -1, -1.0},
      {bve::kTypeS32, BVE_Value(int32_t(INT32_MIN)), uint64_t(int64_t(INT32_MIN)), INT32_MIN, INT32_MIN,
       double(INT32_MIN)},
      {bve::kTypeS32, BVE_Value(int32_t(7)), 7u, 7, 7, 7.0},
      {bve::kTypeU32, BVE_Value(uint32_t(0xFFFFFFFFu)), 0xFFFFFFFFu, 0xFFFFFFFFll, 0xFFFFFFFFll, 4294967295.0},
      {bve::kTypeU32, BVE_Value(uint32_t(0x80000000u)), 0x80000000u, 0x80000000ll, 0x80000000ll, 2147483648.0},
      {bve::kTypeU32, BVE_Value(uint32_t(7)), 7u, 7, 7, 7.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.type << " " << c.asUnsigned);
    const BVE_Var v(c.type, c.value);
    EXPECT_EQ(v.GetUnsigned(0, false), c.asUnsigned);
    EXPECT_EQ(v.GetSigned(0, false, false), c.asSigned);
    // For a 32-bit unsigned element the reinterpreting argument changes nothing: 0xFFFFFFFF stays
    // 4294967295. This differs from the 8-bit case in ConversionsByFamilyAndWidth, where 200 turns
    // into -56.
    EXPECT_EQ(v.GetSigned(0, false, true), c.reinterpreted);
    EXPECT_EQ(v.GetFloat(0, false), c.asFloat);
    // The same through a cell and past the end (element 0 of a scalar only).
    EXPECT_EQ(BVE_Cell(const_cast<BVE_Var*>(&v)).GetUnsigned(), c.asUnsigned);
    // These reads give zero past the end, while GetElement on a scalar raises the index error for
    // such an index. A caller that needs to notice a bad index cannot rely on the numeric reads.
    EXPECT_EQ(v.GetUnsigned(1, false), 0u);
    EXPECT_EQ(v.GetSigned(1, false, false), 0);
  }
}

TEST(Var, FloatToIntegerOutsideRangeSaturates) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // At 64 bits the result is held at the limits of the integer type and NaN becomes 0. In plain
  // C++ such a conversion is undefined, so the functions have to settle these cases before they
  // cast.
  EXPECT_EQ(BVE_FloatToSigned(64, nan), 0);
  EXPECT_EQ(BVE_FloatToSigned(64, 1e300), INT64_MAX);
  EXPECT_EQ(BVE_FloatToSigned(64, -1e300), INT64_MIN);
  EXPECT_EQ(BVE_FloatToUnsigned(64, 1e300), UINT64_MAX);
  EXPECT_EQ(BVE_FloatToUnsigned(64, nan), 0u);
  // A small negative is not clamped to 0: -1.0 gives the two's complement pattern of -1, all 64
  // bits set.
  EXPECT_EQ(BVE_FloatToUnsigned(64, -1.0), UINT64_MAX);
  EXPECT_EQ(BVE_FloatToUnsigned(8, 300.7), 44u);
  EXPECT_EQ(BVE_FloatToSigned(8, 200.0), -56);
}

// A boolean holds 1 for every non-zero value written to it.
TEST(Var, BooleanReadsOneForAnyNonZero) {
  // 0x100 is the telling case: its low byte is zero, so storing that byte without first testing
  // the whole value would turn a true value into false.
  for (uint64_t x : {1ull, 2ull, 4ull, 0x100ull, 0xFFFFFFFFull}) {
    BVE_Var b(bve::kTypeBool, BVE_Value(x));
    EXPECT_EQ(b.GetUnsigned(0, false), 1u) << x;
    // The byte itself is 1, so the value was normalised when it was written and not only when
    // read. The element buffer does not do this by itself: its own test writes 2 to a boolean
    // element and finds the byte 2.
    EXPECT_EQ(b.Buffer().Data()[0], 1) << x;
  }
  BVE_Var on(bve::kTypeBool, BVE_Value(1u));
  EXPECT_EQ(on.GetSigned(0, false, true), 1);  // no sign bit to reinterpret
  EXPECT_EQ(on.GetSigned(0, false, false), 1);
  EXPECT_EQ(on.GetFloat(0, false), 1.0);
  BVE_Var off(bve::kTypeBool, BVE_Value(0u));
  EXPECT_EQ(off.GetUnsigned(0, false), 0u);
  // a byte 2 from raw data also reads as 1
  const uint8_t raw[] = {2, 0};
  BVE_Var bytes;
  // Two bytes make two boolean elements, so the read at index 1 below finds a real element holding
  // 0 and is not a read past the end.
  bytes.InitBytes(bve::kTypeBool, raw, 2);
  EXPECT_EQ(bytes.GetUnsigned(0, false), 1u);
  EXPECT_EQ(bytes.GetUnsigned(1, false), 0u);
}

TEST(Var, NumbersFormatAsLow32Bits) {
  // 2^32 + 5 has 5 in its low 32 bits, and only those reach the text although the element itself
  // is 64 bits wide.
  BVE_Var big(bve::kTypeLiteral, BVE_Value(int64_t((1ll << 32) + 5)));
  std::string s;
  big.FormatText(s, 0, -1, true);
  EXPECT_EQ(s, "5");
  BVE_Var neg(bve::kTypeLiteral, BVE_Value(int64_t(-1)));
  // The same string is passed again while it still holds "5". The result is "-1" and not "5-1", so
  // FormatText replaces what the string held and does not append to it.
  neg.FormatText(s, 0, -1, true);
  EXPECT_EQ(s, "-1");
  BVE_Var u(bve::kTypeU32, BVE_Value(4294967295u));
  u.FormatText(s, 0, -1, true);
  EXPECT_EQ(s, "4294967295");
  BVE_Var f(2.5);
  f.FormatText(s, 0, -1, true);
  EXPECT_EQ(s, "2.500000");
  EXPECT_EQ(f.ToString(), "");  // numbers have no text
}

TEST(Var, TextsParseAsNumbers) {
  // The integer reads take decimal digits only and stop at the first other character, so "1e3" is
  // 1 and "0x10" is 0, while the float read knows exponents and hexadecimal and gives 1000 and 16.
  // Integers are formed in 32 bits: "-5" read unsigned is 2^32 - 5 = 4294967291, and "99999999999"
  // stops at 0xFFFFFFFF unsigned and at 2147483647 signed.
  struct Case {
    const char* text;
    uint64_t u;
    int64_t s;
    double f;
  } cases[] = {
      {"  42abc", 42, 42, 42.0},
      {"letters", 0, 0, 0.0},
      {"1e3", 1, 1, 1000.0},
      {"-5", 4294967291u, -5, -5.0},
      {"99999999999", 0xFFFFFFFFu, 2147483647, 99999999999.0},
      {"-99999999999", 0xFFFFFFFFu, -2147483647 - 1, -99999999999.0},
      {"\t+7.5", 7, 7, 7.5},
      {"0x10", 0, 0, 16.0},
      {"", 0, 0, 0.0},
  };
  for (const Case& c : cases) {
    BVE_Var t(c.text);
    // With true as the second argument the text is parsed as a number. With false the same call
    // gives the character code of the element, as StringsAndToString shows with 'a'.
    EXPECT_EQ(t.GetUnsigned(0, true), c.u) << c.text;
    EXPECT_EQ(t.GetSigned(0, true, false), c.s) << c.text;
    EXPECT_EQ(t.GetFloat(0, true), c.f) << c.text;
  }
}

TEST(NumText, FloatEdgesFollowStrtod) {
  // Overflow gives infinity and underflow gives zero, with no error raised. The next cases put
  // many digits before a large exponent and zeros before a small one, so the range has to be
  // judged on the whole number and not on the exponent alone.
  EXPECT_TRUE(std::isinf(BVE_ParseFloat("1e999")));
  EXPECT_LT(BVE_ParseFloat("-1e999"), 0);
  EXPECT_EQ(BVE_ParseFloat("1e-999"), 0.0);
  EXPECT_EQ(BVE_ParseFloat("0.000001e-400"), 0.0);
  EXPECT_TRUE(std::isinf(BVE_ParseFloat("123456789e400")));
  EXPECT_TRUE(std::isinf(BVE_ParseFloat("inf")));
  EXPECT_TRUE(std::isnan(BVE_ParseFloat("nan")));
  EXPECT_EQ(BVE_ParseFloat(".5"), 0.5);
  EXPECT_EQ(BVE_ParseFloat("0x1p4"), 16.0);
  EXPECT_EQ(BVE_ParseFloat("-"), 0.0);
  // One sign is accepted. A second one is not a digit, so nothing has been read and the result is
  // 0, for the float reader and for the integer reader below alike.
  EXPECT_EQ(BVE_ParseFloat("+-5"), 0.0);
  EXPECT_EQ(BVE_ParseFloat("--5"), 0.0);
  EXPECT_EQ(BVE_ParseFloat(" -0x1.8p1"), -3.0);
  // An exponent with no digits is left out and the number before it still counts, so "1.5e+" is
  // 1.5 and not 0.
  EXPECT_EQ(BVE_ParseFloat("1.5e+"), 1.5);
  EXPECT_EQ(BVE_ParseUnsigned("+-5"), 0u);
  // The lowest 32-bit integer is written as -2147483647 - 1 because 2147483648 does not fit in an
  // int, so its negation would have a wider type than intended.
  EXPECT_EQ(BVE_ParseSigned("-2147483648"), -2147483647 - 1);
  EXPECT_EQ(BVE_ParseSigned("2147483648"), 2147483647);
  EXPECT_EQ(BVE_FormatFloat(-0.5), "-0.500000");
  EXPECT_EQ(BVE_FormatFloat3(1.0 / 3), "0.333");
  // The format has six decimals and no exponent form, so large values grow long: 1e20 takes 28
  // characters. Room for the text must not be sized for small numbers.
  EXPECT_EQ(BVE_FormatFloat(1e20), "100000000000000000000.000000");
}

// Number texts read and print the same whatever the process locale says.
TEST(NumText, IndependentOfLocale) {
  const char* candidates[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "ru_RU.UTF-8"};
  // A null locale name only asks for the current setting. The returned string may be overwritten
  // by the next setlocale call, so it is copied before the loop changes the locale.
  std::string old = std::setlocale(LC_ALL, nullptr);
  int tried = 0;
  for (const char* loc : candidates) {
    // setlocale returns null and changes nothing when the machine does not have that locale, so
    // such a name is passed over and not counted.
    if (std::setlocale(LC_ALL, loc) == nullptr) continue;
    ++tried;
    EXPECT_EQ(BVE_ParseFloat("2.5"), 2.5) << loc;
    // The comma is the decimal sign in these locales, but the reader must still stop there: "2,5"
    // gives 2.0.
    EXPECT_EQ(BVE_ParseFloat("2,5"), 2.0) << loc;
    EXPECT_EQ(BVE_FormatFloat(2.5), "2.500000") << loc;
    BVE_Var f(1234.5);
    std::string s;
    f.FormatText(s, 0, -1, true);
    EXPECT_EQ(s, "1234.500000") << loc;
  }
  // The locale belongs to the whole process, so it is put back before the test can end or be
  // skipped; the checks in the loop are expectations, which do not leave the function early.
  std::setlocale(LC_ALL, old.c_str());
  if (tried == 0)
    GTEST_SKIP() << "no locale with a decimal comma installed (localedef -i de_DE -f UTF-8 de_DE.UTF-8)";
}

TEST(Var, StringsAndToString) {
  BVE_Var s;
  s.InitString(9, "abc");
  EXPECT_EQ(s.Id(), 9u);
  ASSERT_EQ(s.DimCount(), 1u);
  // The dimension counts the terminating zero: three characters give 4, and the eleven of "hello
  // world" below give 12.
  EXPECT_EQ(s.Dim(0), 4u);
  EXPECT_EQ(s.GetUnsigned(0, false), uint64_t('a'));
  EXPECT_EQ(s.GetUnsigned(3, false), 0u);
  EXPECT_EQ(s.ToString(), "abc");
  EXPECT_EQ(s.GetKind(true), 0x201u);

  // SetString replaces the text but keeps the name. InitString would clear it, so the name is set
  // after the InitString call above.
  s.SetName(L"keep");
  s.SetString("hello world");
  EXPECT_EQ(s.Name(), L"keep");
  EXPECT_EQ(s.ToString(), "hello world");
  EXPECT_EQ(s.Dim(0), 12u);
}

// A text given to a variable replaces whatever it held (type, flags,
// dimensions, elements; InitString also the name, id and port), whether or
// not its store is reused; a text at the array size limit is refused, leaving
// InitString's variable an empty text of one element and SetString's as it
// was.
TEST(Var, TextsReplaceWhatTheVariableHeld) {
  BVE_Var named(L"n", bve::kTypeS32, BVE_Value(int32_t(5)));
  named.SetFlags(bve::kVarConst | bve::kVarResizable);
  named.SetPort(3);
  BVE_Var longText(std::string(60, 'q'));
  longText.SetFlags(bve::kVarAssigned);
  BVE_Var matrix(bve::kTypeS32, 7u);
  matrix.AddDimension(4);
  matrix.AddDimension(10);
  // The last of 4 x 10 = 40 elements gets all its bits set. If a text took over this store without
  // clearing it, those bits would turn up past the end of the text.
  matrix.SetElement(39, BVE_Value(int32_t(-1)));
  const std::string shorter(45, 'r');
  struct Case {
    const char* what;
    BVE_Var held;
    std::string text;
  };
  // The object holds eight bytes, the zero included, so "1234567" with 7 + 1 bytes is the longest
  // text that fits and "12345678" with 9 is the shortest that does not. The cases sit on both
  // sides of that edge and also change in both directions between object and heap.
  Case cases[] = {
      {"scalar to a short text", named, "ab"},
      {"long text to a shorter one in its store", longText, shorter},
      {"long text to an inline one", longText, "xyz"},
      {"long text to the longest text its object holds", longText, "1234567"},
      {"scalar to the shortest text it cannot hold", named, "12345678"},
      {"scalar to the longest text its object holds", named, "1234567"},
      {"matrix to a text", matrix, std::string(20, 's')},
      {"void to an empty text", BVE_Var(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One more than the characters, for the terminating zero. Dimensions, counts and the limit
    // below are all reckoned with it.
    const uint32_t n = uint32_t(c.text.size()) + 1;
    for (bool init : {true, false}) {
      BVE_Var v = c.held;
      if (init)
        v.InitString(4, c.text);
      else
        v.SetString(c.text);
      EXPECT_EQ(v.Type(), bve::kTypeString);
      EXPECT_EQ(v.Flags(), 0u);
      ASSERT_EQ(v.DimCount(), 1u);
      EXPECT_EQ(v.Dim(0), n);
      EXPECT_EQ(v.ToString(), c.text);
      // This is where the two calls differ: InitString starts the variable afresh with the id
      // given and no name or port, while SetString keeps all three.
      EXPECT_EQ(v.Name(), init ? std::wstring() : c.held.Name());
      EXPECT_EQ(v.Id(), init ? 4u : c.held.Id());
      EXPECT_EQ(v.Port(), init ? -1 : c.held.Port());
      // Elements past the text are zero, in the store as grown within its
      // room and past it.
      for (uint32_t to : {std::max(n, c.held.GetElementCount()), n + 70}) {
        // Growing uncovers what lies behind the text. For the 45-character text over the
        // 60-character one, n is 46 and the first size is 61, which exposes elements 46 to 60
        // where the old characters were; the second size, 116, goes past the old room. The check
        // starts at n - 1 to take in the terminating zero.
        v.ResizeLastDimension(to);
        for (uint32_t i = n - 1; i < to; ++i) ASSERT_EQ(v.GetUnsigned(i, false), 0u) << i;
      }
    }
  }

  LimitGuard limit(8);
  BVE_Var refused(L"r", bve::kTypeS32, BVE_Value(int32_t(1)));
  // "12345678" needs 9 elements and the limit is 8. SetString has to find this out before it
  // touches the variable, because the old type and value must survive the exception.
  EXPECT_EQ(Caught([&] { refused.SetString("12345678"); }).code, 15);
  EXPECT_EQ(refused.Type(), bve::kTypeS32);
  EXPECT_EQ(refused.GetSigned(0, false, false), 1);
  EXPECT_EQ(Caught([&] { refused.InitString(2, "12345678"); }).code, 15);
  EXPECT_EQ(refused.Type(), bve::kTypeString);
  // The refused InitString leaves a text without dimensions but with one element, so the variable
  // stays readable as an empty text after the exception.
  EXPECT_EQ(refused.DimCount(), 0u);
  EXPECT_EQ(refused.GetElementCount(), 1u);
  EXPECT_EQ(refused.ToString(), "");
  // Seven characters and the zero make exactly 8, which the limit allows: a count equal to the
  // limit is accepted and only a larger one is refused.
  refused.SetString("1234567");
  EXPECT_EQ(refused.ToString(), "1234567");

  // Under a limit below what the variable's object holds, short texts are
  // refused alike.
  LimitGuard lower(4);
  // "1234" takes 5 bytes and would fit in the object, so a path for short texts that skipped the
  // limit would accept it. The two guards are undone in reverse order, the inner one restoring 8
  // before the outer one restores the earlier limit.
  EXPECT_EQ(Caught([&] { refused.InitString(5, "1234"); }).code, 15);
  EXPECT_EQ(refused.Type(), bve::kTypeString);
  EXPECT_EQ(refused.DimCount(), 0u);
  EXPECT_EQ(refused.ToString(), "");
  refused.InitString(5, "123");
  EXPECT_EQ(refused.Id(), 5u);
  EXPECT_EQ(refused.ToString(), "123");
}

// A variable emptied for a new text (an API call's result place) is left as
// InitVoid leaves it; its store waits for the next text of its size made on
// the thread, whichever variable takes it.
TEST(Var, EmptiedTextStoreServesTheNextTextOfItsSize) {
  BVE_Var place(std::string(40, 'a'));
  place.SetName(L"p");
  place.SetFlags(bve::kVarAssigned);
  place.SetPort(2);
  // The address is kept only to recognise the store later. It is compared and not read through, as
  // the variable gives the store up in the next call.
  const uint8_t* store = place.Buffer().Data();
  BVE_EmptyKeepingRoom(place, 3);
  // The four values are joined with OR, so the result is zero only if each of them is zero.
  EXPECT_EQ(place.Type() | place.DimCount() | place.Flags() | place.Buffer().Reserve(), 0u);
  EXPECT_EQ(place.Id(), 3u);
  EXPECT_EQ(place.Port(), -1);
  EXPECT_EQ(place.Name(), L"");
  EXPECT_FALSE(place.Buffer().HasStorage());

  // The scan runs to the capacity and not just to the count, because leftover characters of the
  // earlier text would sit in the unused room and reappear if the variable grew.
  auto expectText = [](const BVE_Var& v, const std::string& text) {
    EXPECT_EQ(v.ToString(), text);
    ASSERT_EQ(v.DimCount(), 1u);
    EXPECT_EQ(v.Dim(0), text.size() + 1);
    EXPECT_EQ(v.Buffer().Count(), text.size() + 1);
    for (uint32_t i = uint32_t(text.size()); i < v.Buffer().Capacity(); ++i) ASSERT_EQ(v.Buffer().Data()[i], 0) << i;
  };
  // The new text needs 31 bytes and the store was made for 41, so the waiting store is taken, as
  // the equal address below confirms.
  place.InitString(0, std::string(30, 'b'));
  EXPECT_EQ(place.Buffer().Data(), store);
  expectText(place, std::string(30, 'b'));

  // A text far shorter than the store gets one of its own; the store waits.
  BVE_EmptyKeepingRoom(place, 0);
  // Eleven bytes would leave a 41-byte store mostly empty, so the text gets its own. The address
  // check below is meaningful because the waiting store is still allocated and its address cannot
  // be handed out a second time.
  place.InitString(0, std::string(10, 'c'));
  EXPECT_NE(place.Buffer().Data(), store);
  expectText(place, std::string(10, 'c'));
  BVE_Var other;
  // Another variable picks up the store that the first one left, since it waits for the thread and
  // not for the variable. 36 bytes fit in it.
  other.SetString(std::string(35, 'd'));
  EXPECT_EQ(other.Buffer().Data(), store);
  expectText(other, std::string(35, 'd'));

  // A text held in the variable's object leaves nothing aside.
  BVE_Var small("abc");
  BVE_EmptyKeepingRoom(small, 0);
  EXPECT_FALSE(small.Buffer().HasStorage());
  // Eleven characters and the zero no longer fit in the object, so the variable has to get a heap
  // store here, though none was set aside for it.
  small.InitString(0, "abcdefghijk");
  expectText(small, "abcdefghijk");
}

TEST(Var, WideCharTextsUseLowBytes) {
  BVE_Var w(0x20000210u, 0u);
  w.AddDimension(6);
  // The four characters are "h", "i", 0xE9 and the literal's own zero, which ends the text within
  // the six wide elements.
  w.SetChars("hi\xE9", 4, 0);
  EXPECT_EQ(w.GetUnsigned(2, false), 0xFFE9u);  // sign-extended from 8 bits
  // Turning the text back takes the low byte of each element, so 0xFFE9 becomes 0xE9 again and the
  // sign extension does no harm.
  EXPECT_EQ(w.ToString(), "hi\xE9");
}

TEST(Var, ElementIndexRules) {
  BVE_Var v;  // void
  // Reading an element of a void variable gives 0, although it has none. The scalar below has an
  // element and is not resizable, and there an index past the end is an error.
  EXPECT_EQ(v.GetElement(0).u, 0u);
  BVE_Var scalar(5);
  BVE_Exception e = Caught([&] { scalar.GetElement(3); });
  EXPECT_EQ(e.code, 15);
  EXPECT_EQ(e.message, 20459);
  e = Caught([&] { scalar.SetElement(1, BVE_Value(1)); });
  EXPECT_EQ(e.code, 15);

  BVE_Var r = Resizable1D(bve::kTypeS32, 2);
  // Reading is enough to grow a resizable array: index 3 of two elements makes it four long, and
  // the dimension follows the element count.
  r.GetElement(3);
  EXPECT_EQ(r.GetElementCount(), 4u);
  EXPECT_EQ(r.Dim(0), 4u);
  r.SetElement(9, BVE_Value(-3));
  EXPECT_EQ(r.GetElementCount(), 10u);
  EXPECT_EQ(r.GetSigned(9, false, false), -3);
  // The return value is the element count before the growth, which is also the index of the first
  // new element: 10 here, while the array goes on to hold 20.
  EXPECT_EQ(r.EnsureIndex(19), 10u);
  EXPECT_EQ(r.GetElementCount(), 20u);
}

TEST(Var, SetCharsCutsOrGrows) {
  BVE_Var fixed(bve::kTypeChar, 0u);
  fixed.AddDimension(8);
  fixed.SetChars("0123456789", 10, 0);
  // A fixed array keeps the eight characters that fit and drops the rest without an error. No zero
  // is left in it, so ToString has to stop at the end of the store.
  EXPECT_EQ(fixed.GetElementCount(), 8u);
  EXPECT_EQ(fixed.ToString(), "01234567");

  BVE_Var grow = Resizable1D(bve::kTypeChar, 8);
  grow.SetChars("0123456789", 10, 0);
  // A resizable array grows to the ten characters and one element more, so the text in it ends
  // with a zero.
  EXPECT_EQ(grow.GetElementCount(), 11u);
  EXPECT_EQ(grow.ToString(), "0123456789");
}

TEST(Var, DimensionsAndLimits) {
  BVE_Var m(bve::kTypeS32, 0u);
  m.AddDimension(3);
  m.AddDimension(4);
  EXPECT_EQ(m.GetElementCount(), 12u);
  m.ResizeLastDimension(5);
  // Only the last dimension changes, so the count goes from 3 x 4 = 12 to 3 x 5 = 15.
  EXPECT_EQ(m.GetElementCount(), 15u);
  m.ResizeLastDimension(0);  // ignored
  EXPECT_EQ(m.Dim(1), 5u);

  BVE_Var nine(bve::kTypeU8, 0u);
  // Dimensions of 1 keep the element count at 1, so the refusal below comes from the number of
  // dimensions, of which eight is the most, and not from the array size limit.
  for (int i = 0; i < 8; ++i) nine.AddDimension(1);
  EXPECT_EQ(Caught([&] { nine.AddDimension(1); }).code, 15);
  EXPECT_EQ(nine.DimCount(), 8u);

  // an overflowing product is refused, not wrapped
  BVE_Var huge(bve::kTypeS32, 0u);
  huge.AddDimension(65536);
  // 65536 x 65536 is 2^32, which is 0 in 32 bits. A product worked out in 32 bits would pass the
  // limit check as an empty array, so it needs a wider type or a check before multiplying.
  EXPECT_EQ(Caught([&] { huge.AddDimension(65536); }).code, 15);

  LimitGuard limit(1000);
  BVE_Var big(bve::kTypeS32, 0u);
  big.AddDimension(100);
  big.SetElement(99, BVE_Value(7));
  // 100 x 11 = 1100 is above the limit of 1000. The refusal must come before the dimension is
  // recorded, since the next lines find one dimension and the old last element.
  EXPECT_EQ(Caught([&] { big.AddDimension(11); }).message, 20459);
  EXPECT_EQ(big.DimCount(), 1u);
  EXPECT_EQ(big.GetSigned(99, false, false), 7);
}

// Growth past the array size limit is an engine error and loses nothing.
TEST(Var, FailedGrowthKeepsContents) {
  LimitGuard limit(64);
  BVE_Var r = Resizable1D(bve::kTypeS32, 4);
  for (uint32_t i = 0; i < 4; ++i) r.SetElement(i, BVE_Value(int32_t(i * 10)));
  // Index 64 needs 65 elements, one more than the limit allows.
  BVE_Exception e = Caught([&] { r.SetElement(64, BVE_Value(1)); });
  EXPECT_EQ(e.code, 15);
  EXPECT_EQ(e.message, 20459);
  // The count needed is the index plus one, and for 0xFFFFFFFF that wraps to 0 in 32 bits. The
  // request must still be refused and not pass for a size that fits.
  EXPECT_EQ(Caught([&] { r.GetElement(0xFFFFFFFFu); }).code, 15);
  EXPECT_EQ(Caught([&] { r.SetChars("x", 1, 200); }).code, 15);
  EXPECT_EQ(r.GetElementCount(), 4u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(r.GetSigned(i, false, false), int64_t(i * 10));
  // This comes after the contents have been checked, because the Init calls replace what a
  // variable holds. The count alone must bring the refusal, as there are no bytes behind the null
  // pointer to read.
  EXPECT_EQ(Caught([&] { r.InitBytes(bve::kTypeU8, nullptr, 65); }).code, 15);
}

TEST(Var, ReadElementsCutsAtEnd) {
  BVE_Var a(bve::kTypeS32, 0u);
  a.AddDimension(5);
  for (uint32_t i = 0; i < 5; ++i) a.SetElement(i, BVE_Value(int32_t(i + 1)));
  // Ten elements are asked for from index 3 but only two are left, so the result holds the values
  // 4 and 5.
  BVE_A part = a.ReadElements(3, 10);
  EXPECT_EQ(part.type, bve::kTypeS32);
  ASSERT_EQ(part.buf.Count(), 2u);
  EXPECT_EQ(part.buf.GetElement(1, bve::kTypeS32).s, 5);
  EXPECT_EQ(part.buf.Reserve(), 1u);
  // A start at the very end gives one zero element and not an empty array, so a caller can read
  // element 0 of the result without checking for emptiness.
  BVE_A past = a.ReadElements(5, 1);
  ASSERT_EQ(past.buf.Count(), 1u);
  EXPECT_EQ(past.buf.GetElement(0, bve::kTypeS32).s, 0);
}

TEST(Var, CopiesAreDeep) {
  BVE_Var a("text");
  a.SetName(L"a");
  a.SetFlags(0x11);
  a.SetPort(3);
  BVE_Var b(a);
  // One character is written over the first element and no zero is added behind it, which is why
  // the copy reads "Xext" and not "X".
  b.SetChars("X", 1, 0);
  EXPECT_EQ(a.ToString(), "text");
  EXPECT_EQ(b.ToString(), "Xext");
  EXPECT_EQ(b.Name(), L"a");
  EXPECT_EQ(b.Flags(), 0x11u);
  EXPECT_EQ(b.Port(), 3);
  // Clone hands over a raw pointer that the caller has to delete; the unique_ptr takes it on at
  // once.
  std::unique_ptr<BVE_Var> c(a.Clone());
  EXPECT_EQ(c->ToString(), "text");
}

TEST(Var, InitFromCellCopiesWhatTheCellDesignates) {
  BVE_Var m(bve::kTypeS32, 0u);
  m.AddDimension(3);
  m.AddDimension(4);
  // Each element holds its own index, so a value read later tells which position it was copied
  // from.
  for (uint32_t i = 0; i < 12; ++i) m.SetElement(i, BVE_Value(int32_t(i)));
  m.SetFlags(0x10);
  m.SetPort(2);
  BVE_Cell row(&m);
  // One index on a 3 x 4 matrix designates a row. Row 2 starts at 2 x 4 = 8, so the variable made
  // from it has one dimension of 4 and holds 8 to 11.
  row.Index(2);
  BVE_Var v;
  v.InitFromCell(5, row);
  EXPECT_EQ(v.Id(), 5u);
  EXPECT_EQ(v.Type(), bve::kTypeS32);
  EXPECT_EQ(v.Flags(), 0x10u);
  EXPECT_EQ(v.Port(), 2);
  ASSERT_EQ(v.DimCount(), 1u);
  EXPECT_EQ(v.Dim(0), 4u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(v.GetSigned(i, false, false), int64_t(8 + i));
  BVE_Var none;
  none.InitFromCell(1, BVE_Cell());
  EXPECT_EQ(none.Type(), 0u);
  // a cell on the variable itself
  BVE_Cell self(&m);
  self.Index(1);
  // The cell points into the variable that is being replaced, so the row has to be copied out
  // before the old store is released. Row 1 starts at element 4, which is the value found at index
  // 0 afterwards.
  m.InitFromCell(0, self);
  EXPECT_EQ(m.GetElementCount(), 4u);
  EXPECT_EQ(m.GetSigned(0, false, false), 4);
}

TEST(Var, KindsForTheCompiler) {
  BVE_Var bytes(bve::kTypeU8, 0u);
  bytes.AddDimension(4);
  // The argument matters for a byte array: with false it is given the text-like kind, the family
  // code plus 1, and with true the plain family.
  EXPECT_EQ(bytes.GetKind(false), bve::kFamUnsigned + 1);  // text-like
  EXPECT_EQ(bytes.GetKind(true), bve::kFamUnsigned);
  EXPECT_EQ(BVE_Var(1.0).GetNumKind(), bve::kFamFloat + 1);
  EXPECT_EQ(BVE_Var(1).GetNumKind(), bve::kFamSigned);
  EXPECT_TRUE(BVE_Var(1).IsIntScalar());
  EXPECT_FALSE(bytes.IsIntScalar());
  EXPECT_EQ(BVE_Var(bve::kTypeHandle, 0u).GetKind(false), bve::kFamUnsigned);
}

TEST(Exception, ThrowCarriesCodeAndMessage) {
  BVE_Exception e = Caught([] { BVE_Throw(5, 20460); });
  EXPECT_EQ(e.code, 5);
  EXPECT_EQ(e.message, 20460);
  EXPECT_EQ(e.position, 0);
  EXPECT_TRUE(e.detail.empty());
  // BVE_Throw leaves the detail empty, as checked above. The form with a third argument is the one
  // that carries a text along.
  e = Caught([] { BVE_ThrowDetail(13, 20479, L"abs"); });
  EXPECT_EQ(e.detail, L"abs");
}

// The float reader agrees with the C library's strtod in the "C" locale on
// arbitrary short texts.
TEST(NumText, FloatAgreesWithStrtodInTheCLocale) {
  // The seed is fixed and the generator's sequence is set by the C++ standard, so a text that
  // fails in one run can be produced again in the next.
  std::mt19937 rng(99);
  // The letters are those that exponents, hexadecimal numbers, inf and nan are made of. Digits,
  // signs and points beside them often give nearly valid texts, where it matters at which
  // character the reader stops.
  const char alphabet[] = " +-0123456789..eExXpPabfinINFy";
  locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  ASSERT_NE(c, locale_t(nullptr));
  for (int n = 0; n < 20000; ++n) {
    std::string t;
    const size_t len = rng() % 12;
    // The size of the array counts the literal's terminating zero, and subtracting 1 keeps that
    // zero from being picked.
    for (size_t k = 0; k < len; ++k) t.push_back(alphabet[rng() % (sizeof alphabet - 1)]);
    // About a third of the texts become a whole number with an exponent from -350 to 349. Doubles
    // end near 1e308, so these reach overflow and underflow, which the short random texts seldom
    // do.
    if (rng() % 3 == 0) t = std::to_string(rng()) + "e" + std::to_string(int(rng() % 700) - 350);
    // strtod_l reads by the locale handed to it, so the reference value does not depend on the
    // locale the process has at that moment.
    const double want = strtod_l(t.c_str(), nullptr, c);
    const double got = BVE_ParseFloat(t);
    // NaN is unequal to itself, so EXPECT_EQ would fail even when both readers agree on it.
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(got)) << t;
    } else {
      EXPECT_EQ(got, want) << '"' << t << '"';
    }
  }
  freelocale(c);
}

// Operations whose source is the variable's own storage copy it before they
// free or move that storage.
TEST(Var, SourcesInsideOwnStorage) {
  BVE_Var s = BVE_Var("abcdefgh");
  s.AddFlags(bve::kVarResizable);
  // The source is the variable's own store of nine bytes. Writing eight characters from index 8
  // needs a larger store, and if the old one were released before the copy, the characters would
  // be read from freed memory.
  s.SetChars(reinterpret_cast<const char*>(s.Buffer().Data()), 8, 8);  // grows while copying itself
  EXPECT_EQ(s.ToString(), "abcdefghabcdefgh");
  BVE_Var b("xyz");
  // Three bytes are taken without the zero that ended the text, so ToString afterwards has to stop
  // at the element count.
  b.InitBytes(bve::kTypeU8, b.Buffer().Data(), 3);
  EXPECT_EQ(b.ToString(), "xyz");
  BVE_Var a("pq");
  a.InitArray(4, bve::kTypeString, a.Buffer());
  EXPECT_EQ(a.ToString(), "pq");
  BVE_ElemBuffer e;
  ASSERT_TRUE(e.Alloc(4, 3, 0, nullptr));
  for (uint32_t i = 0; i < 3; ++i) e.SetElement(i, bve::kTypeU32, BVE_Value(i + 1));
  // Appending a buffer to itself must fix the source count at 3 before it grows, and read the
  // source from where it then lies. The outcome is 1, 2, 3, 1, 2, 3, which i % 3 + 1 spells out
  // below.
  ASSERT_TRUE(e.Append(e));
  ASSERT_EQ(e.Count(), 6u);
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(e.GetElement(i, bve::kTypeU32).u, i % 3 + 1);
}

// The length of a stored text: from any element, within the room given,
// whether the store is in the variable's object or on the heap and whether
// the zero comes in the first eight bytes, later, or not at all.
TEST(Var, StoredTextLengthStopsAtTheZeroOrTheRoom) {
  // The bytes are built with an explicit length because a std::string made from a plain literal
  // would end at the first zero and lose what follows it.
  struct Case {
    const char* what;
    std::string bytes;  // the store, zeros included
    uint32_t start;
    uint32_t room;
    uint32_t want;
  };
  const Case cases[] = {
      {"short text in the object", std::string("abc\0", 4), 0, 4, 3},
      {"empty text", std::string("\0", 1), 0, 1, 0},
      {"no zero in the object", "abcdef", 0, 6, 6},
      {"room shorter than the text", std::string("abcdef\0", 7), 0, 3, 3},
      {"text from a later element", std::string("ab\0cde\0", 7), 3, 4, 3},
      {"zero in the first word on the heap", std::string("abcde\0ghijklmnop", 17), 0, 17, 5},
      {"zero past the first word", std::string("abcdefghijk\0mnop", 17), 0, 17, 11},
      {"zero past the first word, from a later element", std::string("abcdefghijklmnopqrst\0", 21), 4, 17, 16},
      {"no zero on the heap", "abcdefghijklmnop", 0, 16, 16},
      {"no zero within the room on the heap", std::string("abcdefghijkl\0", 13), 0, 12, 12},
      {"near the end of a heap store", std::string("abcdefghijk\0", 12), 9, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BVE_Var v;
    v.InitBytes(bve::kTypeChar, c.bytes.data(), uint32_t(c.bytes.size()));
    // The length is counted from the start element and not from the front of the store: twenty
    // characters from element 4 give 16. In the last case only three bytes remain after element 9
    // of 12, so a search that reads eight bytes at a time must not do so there.
    EXPECT_EQ(bve::StoredTextLength(v.Buffer(), c.start, c.room), c.want);
  }
}

TEST(Var, NameChecksFollowEveryWayANameIsWritten) {
  // Each case leaves `a` and `b` with names that are equal or not, however
  // they came by them; HasNameOf must tell exactly that, both ways and
  // again after its first answer (equal names found by comparing share
  // what makes the next check quick).
  using Make = void (*)(BVE_Var& a, BVE_Var& b);
  struct Case {
    const char* what;
    Make make;
  };
  const BVE_Var named(L"count", bve::kTypeS32, BVE_Value(int64_t(1)));
  // The lambdas below become plain function pointers and so cannot capture the local variable. A
  // static pointer can be used without capture, and it is set anew on each run because the
  // variable it points to is local.
  static const BVE_Var* source = nullptr;
  source = &named;
  const Case kCases[] = {
      {"copied", [](BVE_Var& a, BVE_Var& b) { a = b = *source; }},
      {"copy made", [](BVE_Var& a, BVE_Var& b) { b = *source, a = BVE_Var(b); }},
      {"copy renamed", [](BVE_Var& a, BVE_Var& b) { a = b = *source, a.SetName(L"other"); }},
      {"copy renamed alike", [](BVE_Var& a, BVE_Var& b) { a = b = *source, a.SetName(L"count"); }},
      {"copy renamed by case", [](BVE_Var& a, BVE_Var& b) { a = b = *source, a.SetName(L"Count"); }},
      {"copy emptied by Init", [](BVE_Var& a, BVE_Var& b) { a = b = *source, a.Init(0, bve::kTypeS32, {}); }},
      {"copy emptied by InitVoid", [](BVE_Var& a, BVE_Var& b) { a = b = *source, a.InitVoid(3); }},
      {"copy emptied by a text", [](BVE_Var& a, BVE_Var& b) { a = b = *source, a.InitString(0, "t"); }},
      {"copy emptied by a long text",
       [](BVE_Var& a, BVE_Var& b) { a = b = *source, a.InitString(0, std::string(40, 't')); }},
      {"copy emptied by bytes",
       [](BVE_Var& a, BVE_Var& b) { a = b = *source, a.InitBytes(bve::kTypeChar, "xy", 2); }},
      {"copy emptied by an array",
       [](BVE_Var& a, BVE_Var& b) {
         a = b = *source, a.InitArray(0, bve::kTypeChar, BVE_Var("ab").Buffer());
       }},
      {"copy given another's name",
       [](BVE_Var& a, BVE_Var& b) { a = b = *source, a = BVE_Var(L"total", bve::kTypeS32, BVE_Value()); }},
      {"copy moved away",
       [](BVE_Var& a, BVE_Var& b) {
         // What name a variable has after it was moved from is not laid down here. The check only
         // asks that HasNameOf agrees with the name it then has.
         a = b = *source;
         BVE_Var taken(std::move(a));
         (void)taken;
       }},
      {"copy moved over",
       [](BVE_Var& a, BVE_Var& b) {
         a = b = *source;
         BVE_Var other(L"total", bve::kTypeS32, BVE_Value());
         a = std::move(other);
       }},
      {"moved into", [](BVE_Var& a, BVE_Var& b) { b = *source, a = BVE_Var(*source); }},
      {"named apart alike",
       [](BVE_Var& a, BVE_Var& b) {
         a.SetName(L"count"), b = BVE_Var(L"count", bve::kTypeS32, BVE_Value());
       }},
      {"named apart", [](BVE_Var& a, BVE_Var& b) { a.SetName(L"count"), b.SetName(L"counts"); }},
      {"both unnamed", [](BVE_Var&, BVE_Var&) {}},
      {"unnamed and emptied", [](BVE_Var& a, BVE_Var& b) { a.SetName(L"x"), a.SetName(L""), (void)b; }},
      {"swapped",
       [](BVE_Var& a, BVE_Var& b) {
         a = *source;
         b.SetName(L"other");
         std::swap(a, b);
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    BVE_Var a, b;
    c.make(a, b);
    // The expected answer comes from comparing the names themselves, so the cases need no answer
    // written beside them, and a name that differs only in case counts as different.
    const bool same = a.Name() == b.Name();
    // The first check may leave something behind that speeds up the next one, so the second round
    // shows that this shortcut gives the same answer.
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(a.HasNameOf(b), same) << "round " << round;
      EXPECT_EQ(b.HasNameOf(a), same) << "round " << round;
    }
    // The names themselves are left as they were.
    EXPECT_EQ(a.Name() == b.Name(), same);
    // A copy of either carries its name, and a renamed copy does not.
    BVE_Var copy(a);
    EXPECT_TRUE(copy.HasNameOf(a));
    EXPECT_EQ(copy.HasNameOf(b), same);
    // Adding a character makes a name that differs from the original even when that was empty, so
    // the copy must lose what it shared with its source.
    copy.SetName(a.Name() + L"2");
    EXPECT_FALSE(copy.HasNameOf(a));
  }
}

namespace {

// The shape word as the variable's own fields give it (see BVE_Var::Shape).
uint64_t ShapeOfFields(const BVE_Var& v) {
  // The type fills the low 32 bits, the form starts at bit 32 and the dimension count at bit 48.
  // The form is the element size when the store holds exactly one element, else 0, joined with a
  // mark for a value. A 32-bit scalar with a value thus has 4 | kFormValue there; sizes from
  // kFormValue up are left out, as they would run into that mark.
  const BVE_ElemBuffer& b = v.Buffer();
  const uint32_t one =
      b.Data() != nullptr && b.Count() == 1 && b.ElemSize() < BVE_Var::kFormValue ? b.ElemSize() : 0;
  const uint32_t value = (v.Flags() & bve::kVarHasValue) ? BVE_Var::kFormValue : 0;
  return v.Type() | (uint64_t(one | value) << 32) | (uint64_t(v.DimCount()) << 48);
}

}  // namespace

TEST(Var, EveryChangeKeepsTheShapeWord) {
  // Each variable of `kStarts` takes each change of `kChanges` (some of
  // which throw, or are refused past the array size limit); the changed
  // variable and the other one it may take from or be moved from must both
  // carry the shape word their fields give.
  using Make = BVE_Var (*)();
  // A function and not a ready variable, so that each pairing of start and change begins with an
  // untouched one.
  struct Start {
    const char* what;
    Make make;
  };
  const Start kStarts[] = {
      {"void", [] { return BVE_Var(); }},
      {"signed with a value",
       [] {
         BVE_Var v(-4);
         v.SetFlags(bve::kVarAssigned);
         return v;
       }},
      {"unsigned without a value", [] { return BVE_Var(7u); }},
      {"float", [] { return BVE_Var(L"f", bve::kTypeFloat, BVE_Value(1.5)); }},
      {"literal", [] { return BVE_Var(bve::kTypeLiteral, BVE_Value(int64_t(-9))); }},
      {"byte", [] { return BVE_Var('z'); }},
      {"byte with room for more in its object",
       [] {
         BVE_Var v('z');
         // One element with a reserve of three makes room for four bytes in the object. The store
         // holds one element but not alone, which the checks at the end have to tell apart.
         v.ChangeBuffer([](BVE_ElemBuffer& b) { b.Alloc(1, 1, 3, "z"); });
         return v;
       }},
      {"wide", [] { return BVE_Var(bve::kTypeU16 + 0x70, 0u); }},  // 128 bits, two words
      {"text", [] { return BVE_Var("abc"); }},
      {"empty text", [] { return BVE_Var(""); }},
      {"long text", [] { return BVE_Var(std::string(30, 'q')); }},
      {"array", [] { return BVE_Var(BVE_Var("xyz").ReadElements(0, 3), 2); }},
      {"resizable", [] { return Resizable1D(bve::kTypeS32, 1); }},
      {"no store",
       [] {
         // The type and dimensions still say scalar, but the element is gone, so the shape word
         // must no longer report an element size.
         BVE_Var v(5);
         v.ChangeBuffer([](BVE_ElemBuffer& b) { b.Free(); });
         v.SetFlags(bve::kVarEvaluated);
         return v;
       }},
  };
  using Change = void (*)(BVE_Var & v, BVE_Var & other);
  struct Case {
    const char* what;
    Change change;
  };
  const Case kChanges[] = {
      {"none", [](BVE_Var&, BVE_Var&) {}},
      {"Init signed", [](BVE_Var& v, BVE_Var&) { v.Init(1, bve::kTypeS32, BVE_Value(int64_t(3))); }},
      {"Init float", [](BVE_Var& v, BVE_Var&) { v.Init(1, bve::kTypeFloat, BVE_Value(3.5)); }},
      {"Init void", [](BVE_Var& v, BVE_Var&) { v.Init(1, bve::kTypeVoid, BVE_Value()); }},
      {"Init wide", [](BVE_Var& v, BVE_Var&) { v.Init(1, bve::kTypeU16 + 0x70, BVE_Value(uint64_t(1))); }},
      {"Init text type", [](BVE_Var& v, BVE_Var&) { v.Init(1, bve::kTypeString, BVE_Value(uint64_t(65))); }},
      {"InitVoid", [](BVE_Var& v, BVE_Var&) { v.InitVoid(2); }},
      {"InitString", [](BVE_Var& v, BVE_Var&) { v.InitString(0, "hi"); }},
      {"InitString empty", [](BVE_Var& v, BVE_Var&) { v.InitString(0, ""); }},
      {"InitString long", [](BVE_Var& v, BVE_Var&) { v.InitString(0, std::string(20, 'w')); }},
      {"InitString past the limit",
       [](BVE_Var& v, BVE_Var&) {
         // The guard lives inside the change, so the exception that leaves the lambda also
         // restores the limit and the next pairing runs under the usual one.
         LimitGuard limit(4);
         v.InitString(0, "abcdefgh");
       }},
      {"InitArray of one", [](BVE_Var& v, BVE_Var&) { v.InitArray(0, bve::kTypeS32, BVE_Var(9).Buffer()); }},
      {"InitArray of the other", [](BVE_Var& v, BVE_Var& o) { v.InitArray(0, o.Type(), o.Buffer()); }},
      {"InitArray of its own store", [](BVE_Var& v, BVE_Var&) { v.InitArray(0, v.Type(), v.Buffer()); }},
      {"InitBytes of one", [](BVE_Var& v, BVE_Var&) { v.InitBytes(bve::kTypeU8, "k", 1); }},
      {"InitBytes of three", [](BVE_Var& v, BVE_Var&) { v.InitBytes(bve::kTypeChar, "abc", 3); }},
      {"InitBytes past the limit",
       [](BVE_Var& v, BVE_Var&) {
         LimitGuard limit(2);
         v.InitBytes(bve::kTypeChar, "abc", 3);
       }},
      {"SetValue unsigned", [](BVE_Var& v, BVE_Var&) { v.SetValue(bve::kTypeU32, BVE_Value(uint64_t(8))); }},
      {"SetValue literal",
       [](BVE_Var& v, BVE_Var&) { v.SetValue(bve::kTypeLiteral, BVE_Value(int64_t(8))); }},
      {"SetValue void", [](BVE_Var& v, BVE_Var&) { v.SetValue(bve::kTypeVoid, BVE_Value()); }},
      {"SetString", [](BVE_Var& v, BVE_Var&) { v.SetString("x"); }},
      {"SetString empty", [](BVE_Var& v, BVE_Var&) { v.SetString(""); }},
      {"SetString past the limit",
       [](BVE_Var& v, BVE_Var&) {
         LimitGuard limit(3);
         v.SetString("abcdef");
       }},
      {"InitFromCell whole", [](BVE_Var& v, BVE_Var& o) { v.InitFromCell(3, BVE_Cell(&o)); }},
      {"InitFromCell element",
       [](BVE_Var& v, BVE_Var& o) { v.InitFromCell(3, BVE_Cell(o.DimCount(), 0, &o)); }},
      {"InitFromCell self", [](BVE_Var& v, BVE_Var&) { v.InitFromCell(3, BVE_Cell(&v)); }},
      {"InitFromCell none", [](BVE_Var& v, BVE_Var&) { v.InitFromCell(3, BVE_Cell()); }},
      {"AddDimension 1", [](BVE_Var& v, BVE_Var&) { v.AddDimension(1); }},
      {"AddDimension 3", [](BVE_Var& v, BVE_Var&) { v.AddDimension(3); }},
      {"AddDimension 0", [](BVE_Var& v, BVE_Var&) { v.AddDimension(0); }},
      {"AddDimension past the limit",
       [](BVE_Var& v, BVE_Var&) {
         LimitGuard limit(4);
         v.AddDimension(5);
       }},
      {"nine dimensions",
       [](BVE_Var& v, BVE_Var&) {
         // Eight dimensions are the most a variable takes, so a scalar gets eight of them before
         // the ninth call throws. The shape word has to count those already added.
         for (int k = 0; k < 9; ++k) v.AddDimension(1);
       }},
      {"ResizeLastDimension to 1", [](BVE_Var& v, BVE_Var&) { v.ResizeLastDimension(1); }},
      {"ResizeLastDimension to 4", [](BVE_Var& v, BVE_Var&) { v.ResizeLastDimension(4); }},
      {"ResizeLastDimension past the limit",
       [](BVE_Var& v, BVE_Var&) {
         LimitGuard limit(4);
         v.ResizeLastDimension(9);
       }},
      {"EnsureIndex", [](BVE_Var& v, BVE_Var&) { v.EnsureIndex(3); }},
      {"GetElement past the end", [](BVE_Var& v, BVE_Var&) { (void)v.GetElement(2); }},
      {"SetElement 0", [](BVE_Var& v, BVE_Var&) { v.SetElement(0, BVE_Value(uint64_t(1))); }},
      {"SetElement past the end", [](BVE_Var& v, BVE_Var&) { v.SetElement(5, BVE_Value(uint64_t(1))); }},
      {"SetChars", [](BVE_Var& v, BVE_Var&) { v.SetChars("mn", 2, 0); }},
      {"SetChars past the end", [](BVE_Var& v, BVE_Var&) { v.SetChars("mnop", 4, 2); }},
      {"SetTypeCode signed", [](BVE_Var& v, BVE_Var&) { v.SetTypeCode(bve::kTypeS32); }},
      {"SetTypeCode float", [](BVE_Var& v, BVE_Var&) { v.SetTypeCode(bve::kTypeFloat); }},
      {"SetTypeCode literal", [](BVE_Var& v, BVE_Var&) { v.SetTypeCode(bve::kTypeLiteral); }},
      {"SetFlags 0", [](BVE_Var& v, BVE_Var&) { v.SetFlags(0); }},
      {"SetFlags assigned", [](BVE_Var& v, BVE_Var&) { v.SetFlags(bve::kVarAssigned | bve::kVarPort); }},
      {"SetFlags constant", [](BVE_Var& v, BVE_Var&) { v.SetFlags(bve::kVarConst); }},
      {"AddFlags evaluated", [](BVE_Var& v, BVE_Var&) { v.AddFlags(bve::kVarEvaluated); }},
      {"AddFlags resizable", [](BVE_Var& v, BVE_Var&) { v.AddFlags(bve::kVarResizable); }},
      {"ClearFlags value", [](BVE_Var& v, BVE_Var&) { v.ClearFlags(bve::kVarHasValue); }},
      {"ClearFlags assigned", [](BVE_Var& v, BVE_Var&) { v.ClearFlags(bve::kVarAssigned); }},
      {"ClearFlags resizable", [](BVE_Var& v, BVE_Var&) { v.ClearFlags(bve::kVarResizable); }},
      {"TakeFieldsOf", [](BVE_Var& v, BVE_Var& o) { v.TakeFieldsOf(o); }},
      {"Remake4 of a 32-bit scalar",
       [](BVE_Var& v, BVE_Var&) {
         // The call is made only when the variable is a 32-bit scalar; for other starts the case
         // changes nothing and the checks run on the variable as it was.
         if (v.IsScalar32()) v.Remake4(bve::kTypeFloat, 5, bve::kVarEvaluated, 0x3F800000u);
       }},
      {"Remake4 without a value",
       [](BVE_Var& v, BVE_Var&) {
         if (v.IsScalar32()) v.Remake4(bve::kTypeU32, 5, bve::kVarPort, 1);
       }},
      {"SetName, SetId, SetPort",
       [](BVE_Var& v, BVE_Var&) {
         v.SetName(L"n");
         v.SetId(4);
         v.SetPort(1);
       }},
      {"store freed", [](BVE_Var& v, BVE_Var&) { v.ChangeBuffer([](BVE_ElemBuffer& b) { b.Free(); }); }},
      {"store resized to 1",
       [](BVE_Var& v, BVE_Var&) { v.ChangeBuffer([](BVE_ElemBuffer& b) { b.Resize(1); }); }},
      {"store resized to 2",
       [](BVE_Var& v, BVE_Var&) { v.ChangeBuffer([](BVE_ElemBuffer& b) { b.Resize(2); }); }},
      {"store of one element",
       [](BVE_Var& v, BVE_Var&) { v.ChangeBuffer([](BVE_ElemBuffer& b) { b.ResetToOne(4); }); }},
      {"store of the other's",
       [](BVE_Var& v, BVE_Var& o) { v.ChangeBuffer([&](BVE_ElemBuffer& b) { b = o.Buffer(); }); }},
      {"store taken from the other",
       [](BVE_Var& v, BVE_Var& o) {
         // The two calls are nested so that one move alters both stores while both variables are
         // open to change. The one that gave its store away must end with a fitting shape word
         // too.
         o.ChangeBuffer(
             [&](BVE_ElemBuffer& from) { v.ChangeBuffer([&](BVE_ElemBuffer& b) { b = std::move(from); }); });
       }},
      {"store changed, then a throw",
       [](BVE_Var& v, BVE_Var&) {
         // The store is already freed when the exception leaves the callback, so the shape word
         // has to be brought up to date on that way out as well as on a normal return.
         v.ChangeBuffer([](BVE_ElemBuffer& b) {
           b.Free();
           BVE_Throw(bve::kErrIndex, txt::kIndexOutOfRange);
         });
       }},
      {"store kept aside", [](BVE_Var& v, BVE_Var&) { BVE_EmptyKeepingRoom(v, 6); }},
      {"copied from the other", [](BVE_Var& v, BVE_Var& o) { v = o; }},
      {"copied from itself", [](BVE_Var& v, BVE_Var&) { v = *&v; }},
      {"made a copy of the other",
       [](BVE_Var& v, BVE_Var& o) {
         // The object is ended and made again in the same place, which puts the copy constructor
         // to the test where the case above uses assignment. The reference and the later
         // destructor then find a live variable again.
         v.~BVE_Var();
         new (&v) BVE_Var(o);
       }},
      {"moved from the other", [](BVE_Var& v, BVE_Var& o) { v = std::move(o); }},
      {"moved into a new one", [](BVE_Var& v, BVE_Var&) { BVE_Var taken(std::move(v)); }},
      {"moved into the other", [](BVE_Var& v, BVE_Var& o) { o = std::move(v); }},
      {"swapped", [](BVE_Var& v, BVE_Var& o) { std::swap(v, o); }},
  };
  for (size_t s = 0; s < std::size(kStarts); ++s) {
    for (const Case& c : kChanges) {
      // The other variable is made from the next start in the table, and the last start wraps
      // round to the first, so each start also serves once per change as the source.
      const Start& from = kStarts[(s + 1) % std::size(kStarts)];
      SCOPED_TRACE(std::string(kStarts[s].what) + " / " + c.what + " / " + from.what);
      BVE_Var v = kStarts[s].make();
      BVE_Var other = from.make();
      // Checked before the change, so that a mismatch found afterwards is known to come from the
      // change and not from how the start was built.
      ASSERT_EQ(v.Shape(), ShapeOfFields(v));
      try {
        // An engine error is an expected outcome for some pairings and is swallowed here. The
        // shape checks below still run, because a refused or half-finished change must leave a
        // matching word as well.
        c.change(v, other);
      } catch (const BVE_Exception&) {
      }
      EXPECT_EQ(v.Shape(), ShapeOfFields(v));
      EXPECT_EQ(other.Shape(), ShapeOfFields(other));
      // The shapes the expression machine takes at once are those of a
      // scalar holding its element.
      const uint32_t t = v.Type();
      // IsScalar32 has to be true exactly for the three 32-bit types without dimensions that hold
      // a single four-byte element. A type code changed over a store of another size must
      // therefore not pass.
      EXPECT_EQ(v.IsScalar32(), (t == bve::kTypeS32 || t == bve::kTypeU32 || t == bve::kTypeFloat) &&
                                    v.DimCount() == 0 && v.Buffer().HoldsOne(4));
      // Types without a width, such as void, have no scalar shape to compare with and are left
      // out.
      if (bve::ElemSize(v.Type()) != 0) {
        const bool held = v.DimCount() == 0 && v.Buffer().HoldsOne(bve::ElemSize(v.Type()));
        EXPECT_EQ(v.Shape() == BVE_Var::ScalarShape(v.Type(), v.HasValue()), held);
      }
      // A scalar of one element held in the object alone, of any type.
      const uint32_t form = uint32_t(v.Shape() >> 32) & ~BVE_Var::kFormValue;
      const uint32_t size = v.Buffer().ElemSize();
      // The dimension count is still part of the form, from bit 16 up, so a form below kFormValue
      // also says that there are no dimensions. A nonzero form then means one element, and the
      // store's own check adds that it is held in the object.
      EXPECT_EQ(form != 0 && form < BVE_Var::kFormValue && v.Buffer().InObjectAlone(),
                v.DimCount() == 0 && size != 0 && v.Buffer().IsSingleInline(size));
      // One element of at most eight bytes in a store with room for it
      // alone is held in the object: the machine's frames tell it so by the
      // room without the store's address.
      const BVE_ElemBuffer& b = v.Buffer();
      // The subtraction is unsigned, so a size of 0 wraps to the largest number and is ruled out
      // together with the sizes above 8; 1 to 8 pass.
      if (b.HasStorage() && b.Count() == 1 && size - 1 < 8) {
        EXPECT_EQ(b.HasRoomForOneAlone(), b.InObjectAlone());
      }
    }
  }
}
