/*
 * Implements the built-in functions of macro expressions: text, float maths, comparison,
 * conversion, random numbers and port pins. A class pairs a constant FnInfo record with an
 * Evaluate method, which reads its arguments from an array of cells and moves the result into the
 * caller's variable. One static table holds an instance of each class, and the lookup by name
 * returns an index into that table. OnArgument screens or records arguments; for the pin functions
 * it builds the C text that CTemplate hands out later, so it has to run first. The random state is
 * shared by the process, the pin texts by nobody outside their thread.
 */
#include "expression/machine/functions.h"

#include <atomic>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

#include "expression/machine/instrlist.h"
#include "expression/machine/objptrs.h"
#include "expression/machine/services.h"
#include "expression/values/exception.h"
#include "expression/values/numtext.h"
#include "expression/values/types.h"
#include "platform/sys/ascii.h"
#include "platform/sys/clock.h"
#include "uiseam/texts.h"

// ---- base, errors ----------------------------------------------------------------

bool BVE_Function::CTemplate(BVE_OperandText&, int32_t) const { return false; }
// By default an argument is accepted without a check; a class that refuses an argument does so by
// throwing from its override, since there is no result to report it.
void BVE_Function::OnArgument(int32_t, BVE_Cell&, const BVE_Var*, const BVE_OperandText&) {}

// The third constructor argument is a text position, as BVE_ThrowParseError shows; errors raised
// here have none to give and pass 0.
void BVE_ThrowText(int32_t code, int32_t message, const std::wstring& detail) {
  throw BVE_Exception(code, message, 0, detail);
}

void BVE_ThrowParseError(int32_t position) {
  throw BVE_Exception(bve::kErrParse, txt::kSyntaxError, position, std::wstring());
}

namespace {

using bve::kTypeBool;
using bve::kTypeChar;
using bve::kTypeFloat;
using bve::kTypeS32;
using bve::kTypeString;
using bve::kTypeU32;
using bve::kTypeU8;

// The fixed data of one function.
struct FnInfo {
  // The key that FindBuiltinFunction compares; it is empty for the two pin functions.
  const wchar_t* name;
  const wchar_t* signature;
  const wchar_t* description;  // fixed text, or null for a text id
  uint32_t descriptionId;
  // The number of arguments without the optional ones. FloatToString$ has 1 here although it lists
  // two types, because its precision may be left out.
  int32_t argCount;
  // Indexed by argument position. Positions that a record does not list are zero-initialised, and
  // a function with more than three arguments would need a larger array and a new bound in
  // ArgType.
  uint32_t types[3];
  uint32_t result;
  const wchar_t* cTemplate;  // null: none
};

class BVEFn_Base : public BVE_Function {
 public:
  explicit BVEFn_Base(const FnInfo& info) : m_info(info) {}
  const wchar_t* Name() const override { return m_info.name; }
  const wchar_t* Signature() const override { return m_info.signature; }
  std::wstring Description() const override {
    if (m_info.description) return m_info.description;
    // The text is loaded again at each call and not kept in the object.
    return LoadStringText(m_info.descriptionId);
  }
  // A false result means that there is no C form, and the operand is then left untouched.
  bool CTemplate(BVE_OperandText& operand, int32_t) const override {
    if (!m_info.cTemplate) return false;
    operand.SetText(m_info.cTemplate);
    return true;
  }
  int32_t ArgCount() const override { return m_info.argCount; }
  uint32_t ArgType(int32_t i) const override {
    // The bound is the greatest count, not argCount, so that the optional second argument of
    // FloatToString$ has a type as well. The test against 3 guards the array itself, and an index
    // outside these limits gives 0.
    return i >= 0 && i < ArgCountLimit(true) && i < 3 ? m_info.types[i] : 0;
  }
  uint32_t ResultType() const override { return m_info.result; }

 protected:
  // Held by reference, so the record must outlive the function object; the constants below last as
  // long as the program.
  const FnInfo& m_info;
};

// String functions reject a string argument that is itself the value of a
// call, where a string variable is needed.
class BVEFn_StrBase : public BVEFn_Base {
 public:
  // checkedArgs counts the leading arguments to check: 1 for most text functions, 2 for Compare$,
  // whose third argument is a number and stays unchecked.
  BVEFn_StrBase(const FnInfo& info, int32_t checkedArgs) : BVEFn_Base(info), m_checked(checkedArgs) {}
  void OnArgument(int32_t index, BVE_Cell&, const BVE_Var* operandVar, const BVE_OperandText&) override {
    // An argument without a variable has no flags to test and is accepted. The function's own name
    // goes into the error as its detail.
    if (index < m_checked && operandVar && (operandVar->Flags() & bve::kVarEvaluated))
      BVE_ThrowText(bve::kErrArgs, txt::kFunctionArgumentRefused, Name());
  }

 private:
  int32_t m_checked;
};

// ---- argument readers --------------------------------------------------------------

inline double X(const BVE_Cell* a, int i) { return a[i].GetFloat(); }
// Keeps the low 32 bits and reads them as signed, so 4294967295 becomes -1. TruncS32 differs: it
// saturates instead of wrapping.
inline int32_t I(const BVE_Cell* a, int i) { return int32_t(uint32_t(uint64_t(a[i].GetSigned(false)))); }
inline std::string T(const BVE_Cell* a, int i) { return a[i].ToString(); }

// Truncation toward zero to a signed 32-bit number, saturating outside the
// range (NaN gives 0).
int32_t TruncS32(double v) {
  // NaN fails both comparisons below and would reach the cast, whose result is undefined for it.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

// Moves the result into the caller's variable and hands the same pointer back, so that an Evaluate
// can end in one statement. The pointer is dereferenced and must not be null.
inline BVE_Var* Out(BVE_Var* out, BVE_Var&& v) {
  *out = std::move(v);
  return out;
}

// Writes a number with a fixed count of decimals, independent of the locale: 1.5 with precision 2
// gives 1.50. NaN and infinities are spelled out first, so only finite numbers reach to_chars.
std::string FixedText(double x, int precision) {
  if (std::isnan(x)) return std::signbit(x) ? "-nan" : "nan";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  // The largest double has 309 digits before the point. With a sign, the point and the 32 decimals
  // that FloatToString$ allows, that makes 343 characters, so a higher limit there needs a larger
  // buffer here.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof(buf), x, std::chars_format::fixed, precision);
  // Reached when the text does not fit the buffer; the caller then gets an empty text and no
  // exception.
  if (r.ec != std::errc()) return std::string();
  // to_chars writes no terminating zero, so the length has to come from the end pointer.
  return std::string(buf, r.ptr);
}

// ---- the table data ----------------------------------------------------------------

// clang-format off
const FnInfo kLeft   {L"Left$", L"Left$(txt,si)", nullptr, txt::kLeftDescription, 2, {kTypeString, kTypeS32}, kTypeString, L"QVI_LEFTSTRING(%opn1, %[opn0%tmp%],%[len0%tsz%])"};
const FnInfo kRight  {L"Right$", L"Right$(txt,si)", nullptr, txt::kRightDescription, 2, {kTypeString, kTypeS32}, kTypeString, L"QVI_RIGHTSTRING(%opn1, %[opn0%tmp%],%[len0%tsz%])"};
const FnInfo kMid    {L"Mid$", L"Mid$(txt,si,si)", nullptr, txt::kMidDescription, 3, {kTypeString, kTypeS32, kTypeS32}, kTypeString, L"QVI_MIDSTRING(%opn1, %[opn0%tmp%],%[len0%tsz%])"};
const FnInfo kLength {L"Length$", L"Length$(txt)", nullptr, txt::kLengthDescription, 1, {kTypeString}, kTypeS32, L"QVI_GETLENGTH(%opn1)"};
const FnInfo kChar   {L"Char$", L"Char$(txt,index)", nullptr, txt::kCharDescription, 2, {kTypeString, kTypeS32}, kTypeChar, L"QVI_GETCHAR(%opn1)"};
const FnInfo kToStr  {L"ToString$", L"ToString$(si)", nullptr, txt::kToStringDescription, 1, {kTypeS32}, kTypeString, L"QVI_TOSTRING(%opn1, %[opn0%tmp%],%[len0%tsz%])"};
const FnInfo kUpper  {L"ToUpper$", L"ToUpper$(txt)", nullptr, txt::kToUpperDescription, 1, {kTypeString}, kTypeString, L"QVI_TOUPPER(%opn1, %[opn0%tmp%],%[len0%tsz%])"};
const FnInfo kLower  {L"ToLower$", L"ToLower$(txt)", nullptr, txt::kToLowerDescription, 1, {kTypeString}, kTypeString, L"QVI_TOLOWER(%opn1, %[opn0%tmp%],%[len0%tsz%])"};
const FnInfo kCompare{L"Compare$", L"Compare$(t0, t1, case)", nullptr, txt::kCompareDescription, 3, {kTypeString, kTypeString, kTypeS32}, kTypeS32, L"QVI_COMPARE(%opn1)"};
// The template is null because BVEFn_StrFloatToString picks its C text by the number of arguments
// and never consults this field.
const FnInfo kFtoS   {L"FloatToString$", L"FloatToString$(float, precision)", nullptr, txt::kFloatToStringDescription, 1, {kTypeFloat, kTypeU32}, kTypeString, nullptr};
const FnInfo kHex    {L"NumberToHex$", L"NumberToHex$(si)", nullptr, txt::kNumberToHexDescription, 1, {kTypeS32}, kTypeString, L"QVI_NUMBER_TO_HEX(%opn1, %[opn0%tmp%],%[len0%tsz%])"};
const FnInfo kStoI   {L"StringToInt$", L"StringToInt$(txt)", nullptr, txt::kStringToIntDescription, 1, {kTypeString}, kTypeS32, L"QVI_STRING_TO_INT(%opn1)"};
const FnInfo kStoF   {L"StringToFloat$", L"StringToFloat$(txt)", nullptr, txt::kStringToFloatDescription, 1, {kTypeString}, kTypeFloat, L"QVI_STRING_TO_FLOAT(%opn1)"};

const FnInfo kCeil   {L"ceil", L"ceil(x)", nullptr, txt::kCeilDescription, 1, {kTypeFloat}, kTypeS32, L"flt_ceil(%opn1)"};
const FnInfo kFloor  {L"floor", L"floor(x)", nullptr, txt::kFloorDescription, 1, {kTypeFloat}, kTypeS32, L"flt_floor(%opn1)"};
const FnInfo kRound  {L"round", L"round(x)", nullptr, txt::kRoundDescription, 1, {kTypeFloat}, kTypeFloat, L"flt_round(%opn1)"};
// Where a fixed description is given, the text id after it is not read and stays 0.
const FnInfo kCos    {L"cos", L"cos(x)", L"Cosine", 0, 1, {kTypeFloat}, kTypeFloat, nullptr};
const FnInfo kSin    {L"sin", L"sin(x)", L"Sine", 0, 1, {kTypeFloat}, kTypeFloat, nullptr};
const FnInfo kTan    {L"tan", L"tan(x)", L"Tangent", 0, 1, {kTypeFloat}, kTypeFloat, nullptr};
const FnInfo kAcos   {L"acos", L"acos(x)", L"Arc-cosine", 0, 1, {kTypeFloat}, kTypeFloat, nullptr};
const FnInfo kAsin   {L"asin", L"asin(x)", L"Arc-sine", 0, 1, {kTypeFloat}, kTypeFloat, nullptr};
const FnInfo kAtan   {L"atan", L"atan(x)", L"Inverse tangent", 0, 1, {kTypeFloat}, kTypeFloat, nullptr};
const FnInfo kAtan2  {L"atan2", L"atan2(y,x)", nullptr, txt::kAtan2Description, 2, {kTypeFloat, kTypeFloat}, kTypeFloat, nullptr};
const FnInfo kAcosh  {L"acosh", L"acosh(x)", nullptr, txt::kAcoshDescription, 1, {kTypeFloat}, kTypeFloat, nullptr};
const FnInfo kAsinh  {L"asinh", L"asinh(x)", nullptr, txt::kAsinhDescription, 1, {kTypeFloat}, kTypeFloat, nullptr};
const FnInfo kAtanh  {L"atanh", L"atanh(x)", nullptr, txt::kAtanhDescription, 1, {kTypeFloat}, kTypeFloat, nullptr};
const FnInfo kFact   {L"fact", L"fact(x)", L"Factorial function", 0, 1, {kTypeFloat}, kTypeFloat, nullptr};
const FnInfo kLog    {L"log", L"log(x)", L"Logarithm, base e", 0, 1, {kTypeFloat}, kTypeFloat, nullptr};
const FnInfo kLog10  {L"log10", L"log10(x)", L"Logarithm, base 10", 0, 1, {kTypeFloat}, kTypeFloat, nullptr};
const FnInfo kSqrt   {L"sqrt", L"sqrt(x)", nullptr, txt::kSqrtDescription, 1, {kTypeFloat}, kTypeFloat, L"float32_sqrt(%opn1)"};
const FnInfo kCbrt   {L"cbrt", L"cbrt(x)", nullptr, txt::kCbrtDescription, 1, {kTypeFloat}, kTypeFloat, nullptr};
const FnInfo kExp    {L"exp", L"exp(x)", nullptr, txt::kExpDescription, 1, {kTypeFloat}, kTypeFloat, nullptr};
const FnInfo kFmod   {L"fmod", L"fmod(x,y)", nullptr, txt::kFmodDescription, 2, {kTypeFloat, kTypeFloat}, kTypeFloat, L"flt_rem(%opn1)"};
const FnInfo kFabs   {L"fabs", L"fabs(x)", nullptr, txt::kFabsDescription, 1, {kTypeFloat}, kTypeFloat, nullptr};
const FnInfo kIsnan  {L"isnan", L"isnan(value)", nullptr, txt::kIsnanDescription, 1, {kTypeFloat}, kTypeU8, L"float32_is_signaling_nan(%opn1)"};
const FnInfo kIsinf  {L"isinf", L"isinf(value)", nullptr, txt::kIsinfDescription, 1, {kTypeFloat}, kTypeU8, nullptr};
// The one record without arguments: ArgType refuses index 0 already because of the count.
const FnInfo kRandom {L"random", L"random()", nullptr, txt::kRandomDescription, 0, {0}, kTypeU32, L"rand(%opn1)"};
const FnInfo kFround {L"fround", L"fround(x,y)", nullptr, txt::kFroundDescription, 2, {kTypeFloat, kTypeS32}, kTypeFloat, nullptr};
const FnInfo kPow    {L"pow", L"pow(x,y)", nullptr, txt::kPowDescription, 2, {kTypeFloat, kTypeFloat}, kTypeFloat, nullptr};
const FnInfo kFadd   {L"fadd", L"fadd(x,y)", L"x + y", 0, 2, {kTypeFloat, kTypeFloat}, kTypeFloat, L"flt_add(%opn1)"};
const FnInfo kFsub   {L"fsub", L"fsub(x,y)", L"x - y", 0, 2, {kTypeFloat, kTypeFloat}, kTypeFloat, L"flt_sub(%opn1)"};
const FnInfo kFmul   {L"fmul", L"fmul(x,y)", L"x * y", 0, 2, {kTypeFloat, kTypeFloat}, kTypeFloat, L"flt_mul(%opn1)"};
const FnInfo kFdiv   {L"fdiv", L"fdiv(x,y)", L"x / y", 0, 2, {kTypeFloat, kTypeFloat}, kTypeFloat, L"flt_div(%opn1)"};
const FnInfo kFle    {L"float_le", L"float_le(x,y)", L"x <= y", 0, 2, {kTypeFloat, kTypeFloat}, kTypeU8, L"flt_le(%opn1)"};
const FnInfo kFlt    {L"float_lt", L"float_lt(x,y)", L"x < y", 0, 2, {kTypeFloat, kTypeFloat}, kTypeU8, L"flt_lt(%opn1)"};
const FnInfo kFeq    {L"float_eq", L"float_eq(x,y)", L"x == y", 0, 2, {kTypeFloat, kTypeFloat}, kTypeU8, L"flt_eq(%opn1)"};
const FnInfo kFgt    {L"float_gt", L"float_gt(x,y)", L"x > y", 0, 2, {kTypeFloat, kTypeFloat}, kTypeU8, L"flt_gt(%opn1)"};
const FnInfo kFge    {L"float_ge", L"float_ge(x,y)", L"x >= y", 0, 2, {kTypeFloat, kTypeFloat}, kTypeU8, L"flt_ge(%opn1)"};
const FnInfo kF2i    {L"float2int", L"float2int(x)", nullptr, txt::kFloatToIntDescription, 1, {kTypeFloat}, kTypeS32, L"flt_toi(%opn1)"};
const FnInfo kI2f    {L"int2float", L"int2float(x)", nullptr, txt::kIntToFloatDescription, 1, {kTypeS32}, kTypeFloat, L"flt_fromi(%opn1)"};
// Both pin records have no name, signature or description. Their null template does not mean that
// there is no C text, since BVEFn_PinBase overrides CTemplate and supplies one.
const FnInfo kSetPin {L"", L"", L"", 0, 2, {kTypeU8, kTypeU8}, 0, nullptr};
const FnInfo kGetPin {L"", L"", L"", 0, 1, {kTypeU8}, kTypeBool, nullptr};
// clang-format on

}  // namespace

// ---- the classes -------------------------------------------------------------------

#define BVE_DEFINE_FN(Class, Base, info, ...)                               \
  class Class : public Base {                                               \
   public:                                                                  \
    Class() : Base(info __VA_OPT__(, ) __VA_ARGS__) {}                      \
    BVE_Function* Create() const override { return new Class; }             \
    BVE_Var* Evaluate(BVE_Var* out, int32_t n, const BVE_Cell* a) override; \
  };

// Each line declares a class whose Evaluate is defined further down; a line without such a body
// fails to link, because the table creates the object. A trailing number goes to BVEFn_StrBase as
// its count of checked arguments, and __VA_OPT__ drops the comma where there is none.
BVE_DEFINE_FN(BVEFn_StrLeft, BVEFn_StrBase, kLeft, 1)
BVE_DEFINE_FN(BVEFn_StrRight, BVEFn_StrBase, kRight, 1)
BVE_DEFINE_FN(BVEFn_StrMid, BVEFn_StrBase, kMid, 1)
BVE_DEFINE_FN(BVEFn_StrLength, BVEFn_StrBase, kLength, 1)
BVE_DEFINE_FN(BVEFn_StrChar, BVEFn_StrBase, kChar, 1)
BVE_DEFINE_FN(BVEFn_StrToString, BVEFn_Base, kToStr)
BVE_DEFINE_FN(BVEFn_StrToUpper, BVEFn_StrBase, kUpper, 1)
BVE_DEFINE_FN(BVEFn_StrToLower, BVEFn_StrBase, kLower, 1)
BVE_DEFINE_FN(BVEFn_StrCompare, BVEFn_StrBase, kCompare, 2)
BVE_DEFINE_FN(BVEFn_StrNumberToHex, BVEFn_Base, kHex)
BVE_DEFINE_FN(BVEFn_StrStringToInt, BVEFn_StrBase, kStoI, 1)
BVE_DEFINE_FN(BVEFn_StrStringToFloat, BVEFn_StrBase, kStoF, 1)
BVE_DEFINE_FN(BVEFn_FPicCeil, BVEFn_Base, kCeil)
BVE_DEFINE_FN(BVEFn_FPicFloor, BVEFn_Base, kFloor)
BVE_DEFINE_FN(BVEFn_FPicRound, BVEFn_Base, kRound)
BVE_DEFINE_FN(BVEFn_Cos, BVEFn_Base, kCos)
BVE_DEFINE_FN(BVEFn_Sin, BVEFn_Base, kSin)
BVE_DEFINE_FN(BVEFn_Tan, BVEFn_Base, kTan)
BVE_DEFINE_FN(BVEFn_Acos, BVEFn_Base, kAcos)
BVE_DEFINE_FN(BVEFn_Asin, BVEFn_Base, kAsin)
BVE_DEFINE_FN(BVEFn_Atan, BVEFn_Base, kAtan)
BVE_DEFINE_FN(BVEFn_Atan2, BVEFn_Base, kAtan2)
BVE_DEFINE_FN(BVEFn_Acosh, BVEFn_Base, kAcosh)
BVE_DEFINE_FN(BVEFn_Asinh, BVEFn_Base, kAsinh)
BVE_DEFINE_FN(BVEFn_Atanh, BVEFn_Base, kAtanh)
BVE_DEFINE_FN(BVEFn_Fact, BVEFn_Base, kFact)
BVE_DEFINE_FN(BVEFn_Log, BVEFn_Base, kLog)
BVE_DEFINE_FN(BVEFn_Log10, BVEFn_Base, kLog10)
BVE_DEFINE_FN(BVEFn_Sqrt, BVEFn_Base, kSqrt)
BVE_DEFINE_FN(BVEFn_Cbrt, BVEFn_Base, kCbrt)
BVE_DEFINE_FN(BVEFn_Exp, BVEFn_Base, kExp)
BVE_DEFINE_FN(BVEFn_Fmod, BVEFn_Base, kFmod)
BVE_DEFINE_FN(BVEFn_Fabs, BVEFn_Base, kFabs)
BVE_DEFINE_FN(BVEFn_Isnan, BVEFn_Base, kIsnan)
BVE_DEFINE_FN(BVEFn_Isinf, BVEFn_Base, kIsinf)
BVE_DEFINE_FN(BVEFn_Random, BVEFn_Base, kRandom)
BVE_DEFINE_FN(BVEFn_Fround, BVEFn_Base, kFround)
BVE_DEFINE_FN(BVEFn_Power, BVEFn_Base, kPow)
BVE_DEFINE_FN(BVEFn_PicAdd, BVEFn_Base, kFadd)
BVE_DEFINE_FN(BVEFn_PicSub, BVEFn_Base, kFsub)
BVE_DEFINE_FN(BVEFn_PicMul, BVEFn_Base, kFmul)
BVE_DEFINE_FN(BVEFn_PicDiv, BVEFn_Base, kFdiv)
BVE_DEFINE_FN(BVEFn_PicFloatLE, BVEFn_Base, kFle)
BVE_DEFINE_FN(BVEFn_PicFloatLT, BVEFn_Base, kFlt)
BVE_DEFINE_FN(BVEFn_PicFloatEQ, BVEFn_Base, kFeq)
BVE_DEFINE_FN(BVEFn_PicFloatGT, BVEFn_Base, kFgt)
BVE_DEFINE_FN(BVEFn_PicFloatGE, BVEFn_Base, kFge)
BVE_DEFINE_FN(BVEFn_Float2Int, BVEFn_Base, kF2i)
BVE_DEFINE_FN(BVEFn_Int2Float, BVEFn_Base, kI2f)

// FloatToString$: the one function with an optional argument; its template
// depends on the argument count.
class BVEFn_StrFloatToString : public BVEFn_Base {
 public:
  BVEFn_StrFloatToString() : BVEFn_Base(kFtoS) {}
  BVE_Function* Create() const override { return new BVEFn_StrFloatToString; }
  // The least count is 1 and the greatest 2; ArgType relies on the greatest to give the precision
  // its type.
  int32_t ArgCountLimit(bool greatest) const override { return greatest ? 2 : 1; }
  bool CTemplate(BVE_OperandText& operand, int32_t count) const override {
    // With one argument the C text names QVV_PRECISION in the place where the second argument
    // would stand, so the C function receives the same number of parameters in both forms.
    operand.SetText(count >= 2 ? L"QVI_FLOAT_TO_STRING(%opn1, %[opn0%tmp%], %[siz0%tsz%])"
                               : L"QVI_FLOAT_TO_STRING(%opn1, QVV_PRECISION, %[opn0%tmp%], %[siz0%tsz%])");
    return true;
  }
  BVE_Var* Evaluate(BVE_Var* out, int32_t n, const BVE_Cell* a) override {
    // Stands when the call leaves the precision out; a[1] is read only when the count says that it
    // is there.
    int precision = 6;
    // The cap is taken on the unsigned value, before the cast to int, so the precision passed on
    // lies between 0 and 32: 40 becomes 32. FixedText's buffer is sized for this limit.
    if (n >= 2) precision = int(std::min<uint32_t>(uint32_t(a[1].GetUnsigned()), 32u));
    return Out(out, BVE_Var(FixedText(X(a, 0), precision)));
  }
};

// The port-pin functions: read and write pins of the simulated chip without
// touching its data-direction registers. Their C text is derived per
// compilation; each compiling thread keeps its own.
class BVEFn_PinBase : public BVEFn_Base {
 public:
  using BVEFn_Base::BVEFn_Base;
  // Unlike the other functions, these cannot be created anew, so a caller of Create has to expect
  // null and use the instance in the table.
  BVE_Function* Create() const override { return nullptr; }
  bool CTemplate(BVE_OperandText& operand, int32_t) const override {
    // Hands out the text that OnArgument last stored on this thread. The arguments must therefore
    // have been passed in before the template is asked for, and on the same thread.
    operand.SetText(CText());
    return true;
  }

 protected:
  // Returns a reference so that OnArgument can write the same string that CTemplate reads. It can
  // be const because the string is thread-local and not a member of the shared object.
  virtual std::wstring& CText() const = 0;
  // Port letter and pin of a "GET_PORT_PIN(x,n)" text; false when the text is
  // not one.
  static bool ParsePinText(const std::wstring& text, wchar_t& letter, int32_t& pin) {
    // The marker may stand anywhere in the text, not only at its start.
    if (text.find(L"GET_PORT_PIN(") == std::wstring::npos) return false;
    size_t comma = text.find(L',');
    // Once the marker is present, a missing comma is an error and throws; false is kept for
    // operands that are no pin text at all.
    if (comma == std::wstring::npos || comma == 0)
      BVE_ThrowText(bve::kErrArgs, txt::kFunctionArgumentRefused, L"Port");
    // Takes the single character right before the first comma as the port letter:
    // GET_PORT_PIN(B,3) gives B, and the digits after the comma give pin 3.
    letter = text[comma - 1];
    size_t close = text.find(L')', comma + 1);
    // Without a closing parenthesis the rest of the text is taken; the parsing below stops at the
    // first character that is no digit anyway.
    std::wstring digits =
        text.substr(comma + 1, close == std::wstring::npos ? std::wstring::npos : close - comma - 1);
    // Reads a decimal number by hand: blanks, an optional sign, then digits up to the first other
    // character. No digits at all gives pin 0.
    size_t i = 0;
    while (i < digits.size() && (digits[i] == L' ' || digits[i] == L'\t')) ++i;
    bool neg = false;
    if (i < digits.size() && (digits[i] == L'-' || digits[i] == L'+')) neg = digits[i++] == L'-';
    int64_t v = 0;
    // Stops adding digits once the value reaches INT32_MAX, so the 64-bit sum cannot overflow
    // however long the text is. What is over the limit is clamped below: 3000000000 becomes
    // 2147483647.
    while (i < digits.size() && digits[i] >= L'0' && digits[i] <= L'9' && v < INT32_MAX)
      v = v * 10 + (digits[i++] - L'0');
    pin = int32_t(neg ? -std::min<int64_t>(v, INT32_MAX) : std::min<int64_t>(v, INT32_MAX));
    return true;
  }
  // Null when no device callback is set or when it has no device to give; both Evaluate methods
  // test for this before they use it.
  static bve::TargetDevice* Device() {
    const bve::Services& sv = bve::GetServices();
    return sv.activeDevice ? sv.activeDevice() : nullptr;
  }
  static uint32_t PortRef(const BVE_Cell& arg, bve::TargetDevice* dev, bool& named) {
    named = arg.var && !arg.var->Name().empty();
    // Without a name or a device the result is only a filler: callers look at named and dev before
    // they use the reference.
    return named && dev ? dev->ParsePortRef(arg.var->Name()) : 0xFFFu;
  }
};

class BVEFn_GetPinNoDDR : public BVEFn_PinBase {
 public:
  BVEFn_GetPinNoDDR() : BVEFn_PinBase(kGetPin) {}
  void OnArgument(int32_t index, BVE_Cell&, const BVE_Var* var, const BVE_OperandText& text) override {
    // Only a port variable as first argument changes the stored text; for other operands it stays
    // as it is.
    if (index != 0 || !var || !(var->Flags() & bve::kVarPort)) return;
    wchar_t letter;
    int32_t pin;
    if (!ParsePinText(text.GetText(), letter, pin)) return;
    // Rebuilds the call under the other name: GET_PORT_PIN(B,3) becomes GET_PORT_PIN_NODDR(B, 3).
    CText() = BVE_Format(L"GET_PORT_PIN_NODDR(%lc, %d)", letter, pin);
  }
  BVE_Var* Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) override {
    bve::TargetDevice* dev = Device();
    bool named = false;
    uint32_t ref = PortRef(a[0], dev, named);
    uint32_t bits = 0;
    // Without a named port, a device or a valid reference nothing is read and the result is 0, not
    // an error. The tests run left to right, so dev is not null when it is dereferenced.
    if (named && dev && bve::PortRefValid(ref, *dev)) bits = dev->TakeBits(ref);
    return Out(out, BVE_Var(unsigned(bits)));
  }

 protected:
  std::wstring& CText() const override {
    // Separate from the string of the same name in BVEFn_SetPinNoDDR, so a read and a write in one
    // expression do not overwrite each other's text.
    thread_local std::wstring text;
    return text;
  }
};

class BVEFn_SetPinNoDDR : public BVEFn_PinBase {
 public:
  BVEFn_SetPinNoDDR() : BVEFn_PinBase(kSetPin) {}
  // Builds the text in two steps, so the arguments must arrive in order: index 0 starts it and
  // leaves the parenthesis open, index 1 adds the value and closes it. For pin 3 of port B and
  // value 1 that gives SET_PORT_PIN_NODDR(B, 3, 1).
  void OnArgument(int32_t index, BVE_Cell&, const BVE_Var* var, const BVE_OperandText& text) override {
    if (index == 0) {
      if (!var || !(var->Flags() & bve::kVarPort)) return;
      wchar_t letter;
      int32_t pin;
      if (!ParsePinText(text.GetText(), letter, pin)) return;
      // Assigns and does not append, which drops the text of the call compiled before on this
      // thread.
      CText() = BVE_Format(L"SET_PORT_PIN_NODDR(%lc, %d", letter, pin);
    } else if (index == 1) {
      // The value is read now and written into the C text as a number, so a later change of the
      // variable does not show there. The cell serves for its conversion to a number; its
      // constructor is given a non-const pointer, hence the cast. No variable gives 0.
      uint32_t v = var ? uint32_t(BVE_Cell(const_cast<BVE_Var*>(var)).GetUnsigned()) : 0;
      CText() += BVE_Format(L", %d)", int32_t(v));
    }
  }
  BVE_Var* Evaluate(BVE_Var* out, int32_t n, const BVE_Cell* a) override {
    bve::TargetDevice* dev = Device();
    bool named = false;
    uint32_t ref = PortRef(a[0], dev, named);
    // The value is optional here: a call with only the port writes 0.
    uint32_t value = n >= 2 ? uint32_t(a[1].GetUnsigned()) : 0;
    if (named && dev && bve::PortRefValid(ref, *dev)) dev->SetBits(ref, value, 0xFFFFFFFFu);
    // The result is 0 whether or not a pin was written.
    return Out(out, BVE_Var(unsigned(0)));
  }

 protected:
  std::wstring& CText() const override {
    thread_local std::wstring text;
    return text;
  }
};

// ---- evaluation: strings --------------------------------------------------------------

BVE_Var* BVEFn_StrLeft::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  std::string t = T(a, 0);
  // A negative count is treated as 0 and gives an empty text; a count at or beyond the length
  // gives the whole text.
  int64_t k = std::max<int32_t>(I(a, 1), 0);
  return Out(out, BVE_Var(k >= int64_t(t.size()) ? t : t.substr(0, size_t(k))));
}

BVE_Var* BVEFn_StrRight::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  std::string t = T(a, 0);
  int64_t k = std::max<int32_t>(I(a, 1), 0);
  // The first test also protects the subtraction, which would wrap for a count larger than the
  // length. For hello and 2 the start is 5 - 2 = 3, which gives lo.
  return Out(out, BVE_Var(k >= int64_t(t.size()) ? t : t.substr(t.size() - size_t(k))));
}

BVE_Var* BVEFn_StrMid::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  std::string t = T(a, 0);
  // Start and count in 64 bits: a sum beyond the 32-bit range simply runs to
  // the end of the text.
  int64_t start = std::max<int32_t>(I(a, 1), 0);
  // For hello with start 1 and count 3 the end is 4 and the result ell. Negative starts and counts
  // are raised to 0 first.
  int64_t count = std::max<int32_t>(I(a, 2), 0);
  const int64_t len = int64_t(t.size());
  // substr throws for a start beyond the end, so this case is answered here with an empty text.
  if (start >= len) return Out(out, BVE_Var(std::string()));
  int64_t end = std::min(len, start + count);
  return Out(out, BVE_Var(t.substr(size_t(start), size_t(end - start))));
}

BVE_Var* BVEFn_StrLength::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  // Counts char elements, so a character stored in several bytes counts several times.
  return Out(out, BVE_Var(int(T(a, 0).size())));
}

BVE_Var* BVEFn_StrChar::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  std::string t = T(a, 0);
  int32_t k = I(a, 1);
  // The two ends differ: a negative index throws, while an index at or past the end gives the zero
  // character, as reading the terminator of a C string would.
  if (k < 0) throw BVE_FunctionError(bve::kErrIndex, txt::kIndexOutOfRange, "Char$: negative index");
  if (size_t(k) >= t.size()) return Out(out, BVE_Var(char(0)));
  return Out(out, BVE_Var(char(t[size_t(k)])));
}

BVE_Var* BVEFn_StrToString::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  return Out(out, BVE_Var(BVE_FormatSigned(I(a, 0))));
}

BVE_Var* BVEFn_StrToUpper::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  std::string t = T(a, 0);
  // Converts one char at a time, so the length of the text does not change.
  for (char& c : t) c = bvsys::AsciiUpper(c);
  return Out(out, BVE_Var(t));
}

BVE_Var* BVEFn_StrToLower::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  std::string t = T(a, 0);
  for (char& c : t) c = bvsys::AsciiLower(c);
  return Out(out, BVE_Var(t));
}

BVE_Var* BVEFn_StrCompare::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  std::string l = T(a, 0), r = T(a, 1);
  // Any non-zero third argument means that case is ignored.
  const bool ignoreCase = a[2].GetUnsigned() != 0;
  int result = 0;
  if (ignoreCase) {
    // Works like strcmp on lowered characters: the end of a text counts as 0, so the shorter of
    // two texts with the same beginning sorts first, and equal texts end the loop at x == 0. The
    // result is the difference of the first unequal characters: a against C gives 97 - 99 = -2.
    // Callers should rely on its sign only.
    for (size_t i = 0;; ++i) {
      unsigned char x = i < l.size() ? static_cast<unsigned char>(bvsys::AsciiLower(l[i])) : 0;
      unsigned char y = i < r.size() ? static_cast<unsigned char>(bvsys::AsciiLower(r[i])) : 0;
      if (x != y || x == 0) {
        result = int(x) - int(y);
        break;
      }
    }
  } else {
    int c = std::strcmp(l.c_str(), r.c_str());
    // strcmp guarantees only the sign of its result, so it is reduced to -1, 0 or 1.
    result = c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return Out(out, BVE_Var(result));
}

BVE_Var* BVEFn_StrNumberToHex::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  const uint32_t v = uint32_t(a[0].GetUnsigned());
  // The width doubles until the value fits: 255 needs 2 digits, 256 needs 4 and gives 0x0100,
  // 65536 needs 8. The limit of 8 ends the loop, and the shift never exceeds 16 bits.
  int digits = 2;
  while (digits < 8 && uint64_t(v) > (uint64_t(1) << (4 * digits)) - 1) digits *= 2;
  std::string s = "0x";
  // Goes from the highest digit down, which also writes the leading zeros of the chosen width.
  for (int i = digits - 1; i >= 0; --i) s += bvsys::AsciiDigit((v >> (4 * i)) & 0xF);
  return Out(out, BVE_Var(s));
}

BVE_Var* BVEFn_StrStringToInt::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  return Out(out, BVE_Var(int(BVE_ParseSigned(T(a, 0)))));
}

BVE_Var* BVEFn_StrStringToFloat::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  return Out(out, BVE_Var(BVE_ParseFloat(T(a, 0))));
}

// ---- evaluation: maths ----------------------------------------------------------------

BVE_Var* BVEFn_Cos::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  // Angles are in radians, here and in the other trigonometric functions.
  return Out(out, BVE_Var(std::cos(X(a, 0))));
}
BVE_Var* BVEFn_Sin::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  return Out(out, BVE_Var(std::sin(X(a, 0))));
}
BVE_Var* BVEFn_Tan::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  return Out(out, BVE_Var(std::tan(X(a, 0))));
}
BVE_Var* BVEFn_Acos::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  // An argument outside -1 to 1 gives NaN, not an exception; the same holds for asin.
  return Out(out, BVE_Var(std::acos(X(a, 0))));
}
BVE_Var* BVEFn_Asin::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  return Out(out, BVE_Var(std::asin(X(a, 0))));
}
BVE_Var* BVEFn_Atan::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  return Out(out, BVE_Var(std::atan(X(a, 0))));
}
BVE_Var* BVEFn_Atan2::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  // The ordinate comes first, as in the signature; the signs of both arguments choose the
  // quadrant.
  return Out(out, BVE_Var(std::atan2(X(a, 0), X(a, 1))));
}
BVE_Var* BVEFn_Acosh::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  double x = X(a, 0);
  // Computed from the logarithm formula. For 1 the root is 0 and the result log(1) = 0; for 0.5
  // the root is taken of -0.75 and the result is NaN.
  return Out(out, BVE_Var(std::log(std::sqrt(x * x - 1) + x)));
}
BVE_Var* BVEFn_Asinh::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  double x = X(a, 0);
  return Out(out, BVE_Var(std::log(std::sqrt(x * x + 1) + x)));
}
BVE_Var* BVEFn_Atanh::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  double x = X(a, 0);
  // For 0.5 this is half the logarithm of 1.5 / 0.5 = 3, about 0.549. The limits 1 and -1 give
  // plus and minus infinity, and values beyond them NaN, because the quotient turns negative.
  return Out(out, BVE_Var(0.5 * std::log((x + 1) / (1 - x))));
}
BVE_Var* BVEFn_Fact::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  // A fraction is dropped before the product is formed: 4.7 counts as 4 and gives 24.
  double c = std::floor(X(a, 0));
  // 170 is the largest number whose factorial fits a double. Above it Stirling's formula takes
  // over, which overflows to infinity without a loop, so the product below never runs for more
  // than 170 turns.
  if (c > 170)
    return Out(out, BVE_Var(std::pow(c / 2.718281828459045, c) * std::sqrt(c * 6.283185307179586)));
  double r = 1;
  // Zero and negative numbers skip the loop and give 1.
  while (c > 0) {
    r *= c;
    c -= 1;
  }
  return Out(out, BVE_Var(r));
}
BVE_Var* BVEFn_Log::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  return Out(out, BVE_Var(std::log(X(a, 0))));
}
BVE_Var* BVEFn_Log10::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  // Formed as a quotient of two natural logarithms, so the last digit can differ from that of
  // std::log10.
  return Out(out, BVE_Var(std::log(X(a, 0)) / std::log(10.0)));
}
BVE_Var* BVEFn_Sqrt::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  return Out(out, BVE_Var(std::sqrt(X(a, 0))));
}
BVE_Var* BVEFn_Cbrt::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  double x = X(a, 0);
  // pow gives NaN for a negative base with a fractional exponent, so the sign is taken out and put
  // back: -8 becomes the negated root of 8, about -2.
  return Out(out, BVE_Var(x >= 0 ? std::pow(x, 0.3333333333333333) : -std::pow(-x, 0.3333333333333333)));
}
BVE_Var* BVEFn_Exp::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  return Out(out, BVE_Var(std::exp(X(a, 0))));
}
BVE_Var* BVEFn_Fmod::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  // The result has the sign of the first argument: -7 and 3 give -1. A second argument of 0 gives
  // NaN.
  return Out(out, BVE_Var(std::fmod(X(a, 0), X(a, 1))));
}
BVE_Var* BVEFn_Fabs::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  return Out(out, BVE_Var(std::fabs(X(a, 0))));
}
BVE_Var* BVEFn_Isnan::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  return Out(out, BVE_Var(unsigned(std::isnan(X(a, 0)) ? 1 : 0)));
}
BVE_Var* BVEFn_Isinf::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  return Out(out, BVE_Var(unsigned(std::isfinite(X(a, 0)) ? 0 : 1)));
}
BVE_Var* BVEFn_Power::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  // A negative base works with whole exponents only; -8 with 0.5 gives NaN.
  return Out(out, BVE_Var(std::pow(X(a, 0), X(a, 1))));
}
BVE_Var* BVEFn_Fround::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  // The number of places arrives as a float and is cut to a whole number. It may be negative and
  // then rounds before the point: 123 with -1 gives 120.
  const int32_t d = TruncS32(X(a, 1));
  // For two places the scale is the literal 100, which does not depend on the accuracy of pow.
  const double scale = d == 2 ? 100.0 : std::pow(10.0, d);
  double t = scale * X(a, 0);
  // Adding half away from zero and then truncating rounds halves outward: -2.567 with 2 places
  // goes to -256.7, then -257.2, then -257 and gives -2.57.
  t += t > 0 ? 0.5 : -0.5;
  // The scaled number passes through 32 bits and saturates there, so with two places the result
  // does not go beyond 21474836.47.
  return Out(out, BVE_Var(double(TruncS32(t)) / scale));
}

// ---- evaluation: float routines, rounding, conversion ---------------------------------

BVE_Var* BVEFn_FPicCeil::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  return Out(out, BVE_Var(std::ceil(X(a, 0))));
}
BVE_Var* BVEFn_FPicFloor::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  return Out(out, BVE_Var(std::floor(X(a, 0))));
}
BVE_Var* BVEFn_FPicRound::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  double x = X(a, 0);
  // Halves are rounded away from zero: 2.5 gives 3 and -2.5 gives -3. Zero takes the second
  // branch, where -0.5 is cut back to 0. Large values saturate and NaN gives 0, both through
  // TruncS32.
  return Out(out, BVE_Var(int(TruncS32(x > 0 ? x + 0.5 : x - 0.5))));
}
BVE_Var* BVEFn_PicAdd::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  return Out(out, BVE_Var(X(a, 0) + X(a, 1)));
}
BVE_Var* BVEFn_PicSub::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  return Out(out, BVE_Var(X(a, 0) - X(a, 1)));
}
BVE_Var* BVEFn_PicMul::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  return Out(out, BVE_Var(X(a, 0) * X(a, 1)));
}
BVE_Var* BVEFn_PicDiv::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  // The divisor is not tested: division by zero follows the floating-point rules and gives an
  // infinity, or NaN for 0 / 0.
  return Out(out, BVE_Var(X(a, 0) / X(a, 1)));
}
BVE_Var* BVEFn_PicFloatLE::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  // The five comparisons give 1 or 0 as an unsigned number. If an operand is NaN, each of them
  // gives 0, so a false float_le does not imply a true float_gt.
  return Out(out, BVE_Var(unsigned(X(a, 0) <= X(a, 1))));
}
BVE_Var* BVEFn_PicFloatLT::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  return Out(out, BVE_Var(unsigned(X(a, 0) < X(a, 1))));
}
BVE_Var* BVEFn_PicFloatEQ::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  // Compares exactly, without a tolerance: in double precision the sum of 0.1 and 0.2 does not
  // equal 0.3.
  return Out(out, BVE_Var(unsigned(X(a, 0) == X(a, 1))));
}
BVE_Var* BVEFn_PicFloatGT::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  return Out(out, BVE_Var(unsigned(X(a, 0) > X(a, 1))));
}
BVE_Var* BVEFn_PicFloatGE::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  return Out(out, BVE_Var(unsigned(X(a, 0) >= X(a, 1))));
}
BVE_Var* BVEFn_Float2Int::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  return Out(out, BVE_Var(float(X(a, 0))));
}
BVE_Var* BVEFn_Int2Float::Evaluate(BVE_Var* out, int32_t, const BVE_Cell* a) {
  // Every 32-bit integer has an exact double, so nothing is rounded for the declared argument
  // type.
  return Out(out, BVE_Var(double(a[0].GetSigned(false))));
}

// ---- random ----------------------------------------------------------------------------

namespace {
// One process-wide state, never reset. Threads that call at once each get
// their own step of the sequence.
std::atomic<uint32_t> g_random{0x60128CA5u};
}  // namespace

// Relaxed order is enough for this state: it is a single number, and no other data is published
// through it.
uint32_t BVE_RandomState() { return g_random.load(std::memory_order_relaxed); }
// Restoring a saved state does not by itself repeat the numbers that followed it, because each
// step also adds the current tick count.
void BVE_SetRandomState(uint32_t s) { g_random.store(s, std::memory_order_relaxed); }

BVE_Var* BVEFn_Random::Evaluate(BVE_Var* out, int32_t, const BVE_Cell*) {
  // Read once before the loop, so that a retry works with the same tick and only the state
  // changes.
  const uint32_t tick = bvsys::GetTickCount();
  uint32_t s = g_random.load(std::memory_order_relaxed);
  uint32_t next;
  // A failed exchange loads the current state into s, so next must be computed anew in every turn.
  // The weak form may also fail without another thread's change, which the loop absorbs.
  do {
    // Rotates the state right by 5 bits, adds the tick and subtracts a constant, all modulo 2^32.
    // With state 32 and tick 17991979 the rotation gives 1, the other two cancel out, and the new
    // state is 1.
    next = ((s >> 5) | (s << 27)) + tick - 17991979u;
  } while (!g_random.compare_exchange_weak(s, next, std::memory_order_relaxed));
  // Only the low 16 bits are returned, a number from 0 to 65535; the full 32 bits remain as the
  // state for the next call.
  return Out(out, BVE_Var(unsigned(next & 0xFFFFu)));
}

// ---- the table ----------------------------------------------------------------------------

namespace {

// Holds the function objects and the list of pointers to them in one object. The pointers refer to
// its own members, so a copy would still point into the original; use it only in place.
struct FunctionTable {
  BVEFn_StrLeft left;
  BVEFn_StrRight right;
  BVEFn_StrMid mid;
  BVEFn_StrLength length;
  BVEFn_StrChar chr;
  BVEFn_StrToString toString;
  BVEFn_StrToUpper toUpper;
  BVEFn_StrToLower toLower;
  BVEFn_StrCompare compare;
  BVEFn_StrFloatToString floatToString;
  BVEFn_StrNumberToHex numberToHex;
  BVEFn_StrStringToInt stringToInt;
  BVEFn_StrStringToFloat stringToFloat;
  BVEFn_FPicCeil ceil;
  BVEFn_FPicFloor floor;
  BVEFn_FPicRound round;
  BVEFn_Cos cos;
  BVEFn_Sin sin;
  BVEFn_Tan tan;
  BVEFn_Acos acos;
  BVEFn_Asin asin;
  BVEFn_Atan atan;
  BVEFn_Atan2 atan2;
  BVEFn_Acosh acosh;
  BVEFn_Asinh asinh;
  BVEFn_Atanh atanh;
  BVEFn_Fact fact;
  BVEFn_Log log;
  BVEFn_Log10 log10;
  BVEFn_Sqrt sqrt;
  BVEFn_Cbrt cbrt;
  BVEFn_Exp exp;
  BVEFn_Fmod fmod;
  BVEFn_Fabs fabs;
  BVEFn_Isnan isnan;
  BVEFn_Isinf isinf;
  BVEFn_Random random;
  BVEFn_Fround fround;
  BVEFn_Power pow;
  BVEFn_PicAdd fadd;
  BVEFn_PicSub fsub;
  BVEFn_PicMul fmul;
  BVEFn_PicDiv fdiv;
  BVEFn_PicFloatLE le;
  BVEFn_PicFloatLT lt;
  BVEFn_PicFloatEQ eq;
  BVEFn_PicFloatGT gt;
  BVEFn_PicFloatGE ge;
  BVEFn_Float2Int float2int;
  BVEFn_Int2Float int2float;
  BVEFn_SetPinNoDDR setPin;
  BVEFn_GetPinNoDDR getPin;

  // The position in this list is the index that FindBuiltinFunction returns, so a new order
  // changes the index of existing functions. A new function needs a member above, an entry before
  // the closing null and a matching BVE_FunctionCount: too small a count does not compile, too
  // large a one leaves extra nulls at the end.
  BVE_Function* entries[BVE_FunctionCount + 1] = {&left,
                                                  &right,
                                                  &mid,
                                                  &length,
                                                  &chr,
                                                  &toString,
                                                  &toUpper,
                                                  &toLower,
                                                  &compare,
                                                  &floatToString,
                                                  &numberToHex,
                                                  &stringToInt,
                                                  &stringToFloat,
                                                  &ceil,
                                                  &floor,
                                                  &round,
                                                  &cos,
                                                  &sin,
                                                  &tan,
                                                  &acos,
                                                  &asin,
                                                  &atan,
                                                  &atan2,
                                                  &acosh,
                                                  &asinh,
                                                  &atanh,
                                                  &fact,
                                                  &log,
                                                  &log10,
                                                  &sqrt,
                                                  &cbrt,
                                                  &exp,
                                                  &fmod,
                                                  &fabs,
                                                  &isnan,
                                                  &isinf,
                                                  &random,
                                                  &fround,
                                                  &pow,
                                                  &fadd,
                                                  &fsub,
                                                  &fmul,
                                                  &fdiv,
                                                  &le,
                                                  &lt,
                                                  &eq,
                                                  &gt,
                                                  &ge,
                                                  &float2int,
                                                  &int2float,
                                                  &setPin,
                                                  &getPin,
                                                  nullptr};
};

}  // namespace

BVE_Function* const* BuiltinFunctionTable() {
  // Built on the first call, which the language makes safe for threads that arrive together, and
  // kept until the program ends. Callers share these objects and must not delete them.
  static FunctionTable table;
  return table.entries;
}

int32_t FindBuiltinFunction(const std::wstring& name) {
  BVE_Function* const* t = BuiltinFunctionTable();
  // Searches in table order up to the closing null, so the first match wins. An unknown name gives
  // -1, which must be tested before it is used as an index.
  for (int32_t i = 0; t[i]; ++i)
    if (BVE_NameEquals(t[i]->Name(), name)) return i;
  return -1;
}
