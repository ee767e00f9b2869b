// Built-in functions: the table entry by entry, the compile-time protocol
// (lookup, argument counts and checks, C templates) and the evaluation of
// every function.
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <unordered_set>
#include <vector>

#include "expression/machine/functions.h"
#include "expression/values/exception.h"
#include "machine_fixture.h"
#include "platform/sys/clock.h"
#include "support/texts.h"

namespace {

// One expected row of the function table. The row's position is the index in BuiltinFunctionTable,
// and types.size() serves as both the argument count and the lower count limit, so an optional
// argument is left out here and checked separately.
struct Entry {
  const wchar_t* name;
  const wchar_t* signature;
  std::vector<uint32_t> types;
  uint32_t result;
  // Exactly one source of the description applies: when this pointer is null, the test expects "#"
  // followed by descriptionId, for example "#20604" for Left$.
  const wchar_t* description;  // fixed text, or null for a text id
  uint32_t descriptionId;
  const wchar_t* cTemplate;  // null: none
};

// The order of the rows is part of the contract, because the tests below address functions by
// index: 9 is FloatToString$, 16 is cos, 50 sets a port pin and 51 reads one. The result column is
// the declared type, which can differ from the type Evaluate gives: round is declared as float but
// evaluates to a signed 32-bit value, and isnan is declared as kTypeU8 but evaluates to kTypeU32.
const std::vector<Entry>& Expected() {
  using namespace bve;  // the type codes of the rows
  static const std::vector<Entry> rows = {
      {L"Left$",
       L"Left$(txt,si)",
       {kTypeString, kTypeS32},
       kTypeString,
       nullptr,
       20604,
       L"QVI_LEFTSTRING(%opn1, %[opn0%tmp%],%[len0%tsz%])"},
      {L"Right$",
       L"Right$(txt,si)",
       {kTypeString, kTypeS32},
       kTypeString,
       nullptr,
       20605,
       L"QVI_RIGHTSTRING(%opn1, %[opn0%tmp%],%[len0%tsz%])"},
      {L"Mid$",
       L"Mid$(txt,si,si)",
       {kTypeString, kTypeS32, kTypeS32},
       kTypeString,
       nullptr,
       20606,
       L"QVI_MIDSTRING(%opn1, %[opn0%tmp%],%[len0%tsz%])"},
      {L"Length$", L"Length$(txt)", {kTypeString}, kTypeS32, nullptr, 20607, L"QVI_GETLENGTH(%opn1)"},
      {L"Char$",
       L"Char$(txt,index)",
       {kTypeString, kTypeS32},
       kTypeChar,
       nullptr,
       20608,
       L"QVI_GETCHAR(%opn1)"},
      {L"ToString$",
       L"ToString$(si)",
       {kTypeS32},
       kTypeString,
       nullptr,
       20609,
       L"QVI_TOSTRING(%opn1, %[opn0%tmp%],%[len0%tsz%])"},
      {L"ToUpper$",
       L"ToUpper$(txt)",
       {kTypeString},
       kTypeString,
       nullptr,
       20610,
       L"QVI_TOUPPER(%opn1, %[opn0%tmp%],%[len0%tsz%])"},
      {L"ToLower$",
       L"ToLower$(txt)",
       {kTypeString},
       kTypeString,
       nullptr,
       20611,
       L"QVI_TOLOWER(%opn1, %[opn0%tmp%],%[len0%tsz%])"},
      {L"Compare$",
       L"Compare$(t0, t1, case)",
       {kTypeString, kTypeString, kTypeS32},
       kTypeS32,
       nullptr,
       20612,
       L"QVI_COMPARE(%opn1)"},
      {L"FloatToString$",
       L"FloatToString$(float, precision)",
       {kTypeFloat},
       kTypeString,
       nullptr,
       20613,
       L"QVI_FLOAT_TO_STRING(%opn1, QVV_PRECISION, %[opn0%tmp%], %[siz0%tsz%])"},
      {L"NumberToHex$",
       L"NumberToHex$(si)",
       {kTypeS32},
       kTypeString,
       nullptr,
       20614,
       L"QVI_NUMBER_TO_HEX(%opn1, %[opn0%tmp%],%[len0%tsz%])"},
      {L"StringToInt$",
       L"StringToInt$(txt)",
       {kTypeString},
       kTypeS32,
       nullptr,
       20615,
       L"QVI_STRING_TO_INT(%opn1)"},
      {L"StringToFloat$",
       L"StringToFloat$(txt)",
       {kTypeString},
       kTypeFloat,
       nullptr,
       20616,
       L"QVI_STRING_TO_FLOAT(%opn1)"},
      {L"ceil", L"ceil(x)", {kTypeFloat}, kTypeS32, nullptr, 20599, L"flt_ceil(%opn1)"},
      {L"floor", L"floor(x)", {kTypeFloat}, kTypeS32, nullptr, 20600, L"flt_floor(%opn1)"},
      {L"round", L"round(x)", {kTypeFloat}, kTypeFloat, nullptr, 20601, L"flt_round(%opn1)"},
      {L"cos", L"cos(x)", {kTypeFloat}, kTypeFloat, L"Cosine", 0, nullptr},
      {L"sin", L"sin(x)", {kTypeFloat}, kTypeFloat, L"Sine", 0, nullptr},
      {L"tan", L"tan(x)", {kTypeFloat}, kTypeFloat, L"Tangent", 0, nullptr},
      {L"acos", L"acos(x)", {kTypeFloat}, kTypeFloat, L"Arc-cosine", 0, nullptr},
      {L"asin", L"asin(x)", {kTypeFloat}, kTypeFloat, L"Arc-sine", 0, nullptr},
      {L"atan", L"atan(x)", {kTypeFloat}, kTypeFloat, L"Inverse tangent", 0, nullptr},
      {L"atan2", L"atan2(y,x)", {kTypeFloat, kTypeFloat}, kTypeFloat, nullptr, 20585, nullptr},
      {L"acosh", L"acosh(x)", {kTypeFloat}, kTypeFloat, nullptr, 20586, nullptr},
      {L"asinh", L"asinh(x)", {kTypeFloat}, kTypeFloat, nullptr, 20587, nullptr},
      {L"atanh", L"atanh(x)", {kTypeFloat}, kTypeFloat, nullptr, 20588, nullptr},
      {L"fact", L"fact(x)", {kTypeFloat}, kTypeFloat, L"Factorial function", 0, nullptr},
      {L"log", L"log(x)", {kTypeFloat}, kTypeFloat, L"Logarithm, base e", 0, nullptr},
      {L"log10", L"log10(x)", {kTypeFloat}, kTypeFloat, L"Logarithm, base 10", 0, nullptr},
      {L"sqrt", L"sqrt(x)", {kTypeFloat}, kTypeFloat, nullptr, 20589, L"float32_sqrt(%opn1)"},
      {L"cbrt", L"cbrt(x)", {kTypeFloat}, kTypeFloat, nullptr, 20590, nullptr},
      {L"exp", L"exp(x)", {kTypeFloat}, kTypeFloat, nullptr, 20591, nullptr},
      {L"fmod", L"fmod(x,y)", {kTypeFloat, kTypeFloat}, kTypeFloat, nullptr, 20592, L"flt_rem(%opn1)"},
      {L"fabs", L"fabs(x)", {kTypeFloat}, kTypeFloat, nullptr, 20593, nullptr},
      {L"isnan", L"isnan(value)", {kTypeFloat}, kTypeU8, nullptr, 20594, L"float32_is_signaling_nan(%opn1)"},
      {L"isinf", L"isinf(value)", {kTypeFloat}, kTypeU8, nullptr, 20595, nullptr},
      {L"random", L"random()", {}, kTypeU32, nullptr, 20596, L"rand(%opn1)"},
      {L"fround", L"fround(x,y)", {kTypeFloat, kTypeS32}, kTypeFloat, nullptr, 20597, nullptr},
      {L"pow", L"pow(x,y)", {kTypeFloat, kTypeFloat}, kTypeFloat, nullptr, 20598, nullptr},
      {L"fadd", L"fadd(x,y)", {kTypeFloat, kTypeFloat}, kTypeFloat, L"x + y", 0, L"flt_add(%opn1)"},
      {L"fsub", L"fsub(x,y)", {kTypeFloat, kTypeFloat}, kTypeFloat, L"x - y", 0, L"flt_sub(%opn1)"},
      {L"fmul", L"fmul(x,y)", {kTypeFloat, kTypeFloat}, kTypeFloat, L"x * y", 0, L"flt_mul(%opn1)"},
      {L"fdiv", L"fdiv(x,y)", {kTypeFloat, kTypeFloat}, kTypeFloat, L"x / y", 0, L"flt_div(%opn1)"},
      {L"float_le", L"float_le(x,y)", {kTypeFloat, kTypeFloat}, kTypeU8, L"x <= y", 0, L"flt_le(%opn1)"},
      {L"float_lt", L"float_lt(x,y)", {kTypeFloat, kTypeFloat}, kTypeU8, L"x < y", 0, L"flt_lt(%opn1)"},
      {L"float_eq", L"float_eq(x,y)", {kTypeFloat, kTypeFloat}, kTypeU8, L"x == y", 0, L"flt_eq(%opn1)"},
      {L"float_gt", L"float_gt(x,y)", {kTypeFloat, kTypeFloat}, kTypeU8, L"x > y", 0, L"flt_gt(%opn1)"},
      {L"float_ge", L"float_ge(x,y)", {kTypeFloat, kTypeFloat}, kTypeU8, L"x >= y", 0, L"flt_ge(%opn1)"},
      {L"float2int", L"float2int(x)", {kTypeFloat}, kTypeS32, nullptr, 20602, L"flt_toi(%opn1)"},
      {L"int2float", L"int2float(x)", {kTypeS32}, kTypeFloat, nullptr, 20603, L"flt_fromi(%opn1)"},
      {L"", L"", {kTypeU8, kTypeU8}, 0, L"", 0, nullptr},  // set pin
      {L"", L"", {kTypeU8}, kTypeBool, L"", 0, nullptr},   // get pin
  };
  return rows;
}

TEST(MachineFunctions, TableMatchesEntryByEntry) {
  ScopedStringLookup texts(&IdText);
  const auto& rows = Expected();
  // The sizes must agree before the loop starts, since it indexes the table by row number. The
  // next check pins the null entry that ends the table.
  ASSERT_EQ(rows.size(), size_t(BVE_FunctionCount));
  EXPECT_EQ(BuiltinFunctionTable()[BVE_FunctionCount], nullptr);
  for (size_t i = 0; i < rows.size(); ++i) {
    const Entry& r = rows[i];
    BVE_Function* f = BuiltinFunctionTable()[i];
    SCOPED_TRACE(i);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->Name(), r.name);
    EXPECT_STREQ(f->Signature(), r.signature);
    EXPECT_EQ(f->ArgCount(), int32_t(r.types.size()));
    for (size_t k = 0; k < r.types.size(); ++k) EXPECT_EQ(f->ArgType(int32_t(k)), r.types[k]);
    EXPECT_EQ(f->ResultType(), r.result);
    EXPECT_EQ(f->Description(),
              r.description ? std::wstring(r.description) : L"#" + std::to_wstring(r.descriptionId));
    // Leaving here also skips the Create check, which would fail for the last two entries because
    // their Create returns null; that is asserted after the loop.
    if (i >= 50) continue;  // the port-pin functions' templates are derived
    BVE_OperandText op;
    // A marker value: setting a template resets m_int[0] and m_int[1] to -1 but must leave
    // m_int[2] alone, so the 7 has to survive the call below.
    op.m_int[2] = 7;
    // The return value tells whether the function has a C template. Without one, the call must
    // return false and leave the operand text empty.
    EXPECT_EQ(f->CTemplate(op, f->ArgCount()), r.cTemplate != nullptr);
    EXPECT_EQ(op.GetText(), r.cTemplate ? r.cTemplate : L"");
    if (r.cTemplate) {
      EXPECT_EQ(op.m_int[0], -1);
      EXPECT_EQ(op.m_int[2], 7);
    }
    // Create hands over a new object, which the test deletes through unique_ptr. The entries of
    // the table themselves are used through plain pointers and not deleted.
    std::unique_ptr<BVE_Function> copy(f->Create());
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->Name(), r.name);
    const int32_t least = f->ArgCountLimit(false), most = f->ArgCountLimit(true);
    EXPECT_EQ(least, int32_t(r.types.size()));
    // FloatToString$ accepts one or two arguments; for the other rows tested here both limits
    // equal the number of listed types.
    EXPECT_EQ(most, i == 9 ? 2 : int32_t(r.types.size()));
  }
  EXPECT_EQ(BuiltinFunctionTable()[9]->ArgType(1), bve::kTypeU32);  // the optional precision
  EXPECT_EQ(BuiltinFunctionTable()[50]->Create(), nullptr);
  EXPECT_EQ(BuiltinFunctionTable()[51]->Create(), nullptr);
  BVE_OperandText two;
  // The template depends on the argument count: with one argument the row's text names
  // QVV_PRECISION, while with two that name is gone, as the caller's own precision is among the
  // operands.
  BuiltinFunctionTable()[9]->CTemplate(two, 2);
  EXPECT_EQ(two.GetText(), L"QVI_FLOAT_TO_STRING(%opn1, %[opn0%tmp%], %[siz0%tsz%])");
}

TEST(MachineFunctions, LookupIgnoresCase) {
  EXPECT_EQ(FindBuiltinFunction(L"cos"), 16);
  EXPECT_EQ(FindBuiltinFunction(L"COS"), 16);
  EXPECT_EQ(FindBuiltinFunction(L"Cos"), 16);
  EXPECT_EQ(FindBuiltinFunction(L"left$"), 0);
  // A name that is not in the table gives -1, so a caller must test the result before using it as
  // an index.
  EXPECT_EQ(FindBuiltinFunction(L"sinh"), -1);
  EXPECT_EQ(FindBuiltinFunction(L""), 50);  // only an empty name reaches the pin functions
}

// The check goes by argument position: a string parameter refuses a variable flagged
// kVarEvaluated, while a numeric parameter of the same function takes it. Compare$ shows both,
// rejecting at index 1 and accepting at index 2.
TEST(MachineFunctions, StringArgumentMayNotBeACallsValue) {
  BVE_Var computed(std::string("x"));
  computed.SetFlags(bve::kVarEvaluated);
  BVE_Var plain(std::string("x"));
  BVE_Cell typed;
  BVE_OperandText text;
  struct Case {
    const wchar_t* fn;
    int32_t index;
    bool rejects;
  };
  const Case cases[] = {{L"Left$", 0, true},          {L"Left$", 1, false},
                        {L"Compare$", 1, true},       {L"Compare$", 2, false},
                        {L"ToString$", 0, false},     {L"NumberToHex$", 0, false},
                        {L"StringToFloat$", 0, true}, {L"FloatToString$", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.fn, c.fn + wcslen(c.fn)) << " " << c.index);
    BVE_Function* f = BuiltinFunctionTable()[FindBuiltinFunction(c.fn)];
    // An unflagged variable has to pass at each tested position, which shows that the rejection
    // below comes from the flag and not from the value or the index.
    f->OnArgument(c.index, typed, &plain, text);
    if (!c.rejects) {
      f->OnArgument(c.index, typed, &computed, text);
      continue;
    }
    // If nothing is thrown, ADD_FAILURE records the error. Otherwise the exception must carry the
    // function's name as its detail, in the spelling of the table.
    try {
      f->OnArgument(c.index, typed, &computed, text);
      ADD_FAILURE();
    } catch (const BVE_Exception& e) {
      EXPECT_EQ(e.code, 13);
      EXPECT_EQ(e.message, 20489);
      EXPECT_EQ(e.detail, c.fn);
    }
  }
}

// The pin functions work in two steps: OnArgument takes the port and pin out of the operand text,
// and CTemplate later builds the output from what was kept. The order of calls therefore matters.
TEST(MachineFunctions, PortPinTemplates) {
  BVE_Function* set = BuiltinFunctionTable()[50];
  BVE_Function* get = BuiltinFunctionTable()[51];
  BVE_Var port(L"PORTC.7", bve::kTypeU8, BVE_Value(uint64_t(0)));
  port.SetFlags(bve::kVarPort);
  BVE_OperandText text(L"GET_PORT_PIN(C,7)");
  BVE_Cell typed;
  BVE_OperandText out;
  get->OnArgument(0, typed, &port, text);
  EXPECT_TRUE(get->CTemplate(out, 1));
  EXPECT_EQ(out.GetText(), L"GET_PORT_PIN_NODDR(C, 7)");
  BVE_Var one(unsigned(1));
  // The set function reads the same GET_PORT_PIN text for its first argument. The second argument
  // comes with an empty operand text, so the 1 in the result can come only from the variable's
  // value.
  set->OnArgument(0, typed, &port, text);
  set->OnArgument(1, typed, &one, BVE_OperandText());
  EXPECT_TRUE(set->CTemplate(out, 2));
  EXPECT_EQ(out.GetText(), L"SET_PORT_PIN_NODDR(C, 7, 1)");
  // Not a port reference: the text stays.
  BVE_Var plain(unsigned(3));
  // At this point out still holds the SET text of the step before, so the expected GET text proves
  // that CTemplate wrote it anew from the port and pin kept earlier.
  get->OnArgument(0, typed, &plain, text);
  get->CTemplate(out, 1);
  EXPECT_EQ(out.GetText(), L"GET_PORT_PIN_NODDR(C, 7)");
  // A pin text without a comma.
  try {
    get->OnArgument(0, typed, &port, BVE_OperandText(L"GET_PORT_PIN(C7)"));
    ADD_FAILURE();
  } catch (const BVE_Exception& e) {
    EXPECT_EQ(e.code, 13);
    EXPECT_EQ(e.detail, L"Port");
  }
}

TEST(MachineFunctions, PortPinTextIsPerThread) {
  // Two threads compile pin calls at once; each sees its own text.
  BVE_Function* get = BuiltinFunctionTable()[51];
  // Both threads use the same function object from the table, while the port variable and the
  // texts are local to each thread. Letters and pins differ, so a mix-up such as "A, 2" would show
  // in the comparison.
  auto work = [get](wchar_t letter, int pin, bool& ok) {
    BVE_Var port(L"PORT", bve::kTypeU8, BVE_Value(uint64_t(0)));
    port.SetFlags(bve::kVarPort);
    std::wstring src = std::wstring(L"GET_PORT_PIN(") + letter + L"," + std::to_wstring(pin) + L")";
    std::wstring want = std::wstring(L"GET_PORT_PIN_NODDR(") + letter + L", " + std::to_wstring(pin) + L")";
    BVE_Cell typed;
    ok = true;
    // Many rounds give the other thread the chance to run between OnArgument and CTemplate, which
    // is where shared text would be overwritten. The flag is combined with &&, so a single
    // mismatch stays recorded.
    for (int i = 0; i < 2000; ++i) {
      get->OnArgument(0, typed, &port, BVE_OperandText(src));
      BVE_OperandText out;
      get->CTemplate(out, 1);
      ok = ok && out.GetText() == want;
    }
  };
  bool a = false, b = false;
  // std::thread copies its arguments, so std::ref is needed to let the lambda write to a and b.
  // They are read after both joins, when no thread writes to them any more.
  std::thread t1(work, L'A', 1, std::ref(a)), t2(work, L'B', 2, std::ref(b));
  t1.join();
  t2.join();
  EXPECT_TRUE(a);
  EXPECT_TRUE(b);
}

// The lambda installed as activeDevice captures nothing, so it reaches the device through this
// pointer. The target is a local of PortPinEvaluation, which makes the pointer meaningful only
// while that test runs.
TestDevice* g_pinDevice = nullptr;

TEST(MachineFunctions, PortPinEvaluation) {
  TestDevice dev;
  g_pinDevice = &dev;
  testsupport::ScopedInstall device(bve::GetServices().activeDevice,
                                    [] { return static_cast<bve::TargetDevice*>(g_pinDevice); });
  BVE_Var pin(L"PORTB.4", bve::kTypeU8, BVE_Value(uint64_t(0)));
  BVE_Var one(unsigned(1));
  BVE_Cell args[2] = {BVE_Cell(&pin), BVE_Cell(&one)};
  BVE_Var out;
  // Pin 4 of PORTB becomes bit 4 of ports[1], and 1 << 4 is 0x10. Setting a pin leaves 0 in the
  // result variable.
  BuiltinFunctionTable()[50]->Evaluate(&out, 2, args);
  EXPECT_EQ(dev.ports[1], 0x10u);
  EXPECT_EQ(out.GetUnsigned(0, false), 0u);
  // The count of 1 leaves the second cell unused. The result is the pin's level as 0 or 1, not the
  // masked port value 0x10.
  BuiltinFunctionTable()[51]->Evaluate(&out, 1, args);
  EXPECT_EQ(out.GetUnsigned(0, false), 1u);
  EXPECT_EQ(out.Type(), bve::kTypeU32);
  // No device: nothing read or written.
  bve::GetServices().activeDevice = nullptr;
  // The result variable still holds 1 from the previous read, so the 0 below shows that Evaluate
  // writes a result even when there is no device.
  BuiltinFunctionTable()[51]->Evaluate(&out, 1, args);
  EXPECT_EQ(out.GetUnsigned(0, false), 0u);
}

// ---- evaluation ----------------------------------------------------------------

// An argument: a number (float or int) or a text.
struct Arg {
  // The kind decides which of the three fields Call reads; the other two keep neutral values. The
  // factories below fill the struct by position, so they depend on the order kind, f, i, s.
  enum { F, I, S } kind;
  double f = 0;
  int64_t i = 0;
  std::string s;
  static Arg Fl(double v) { return {F, v, 0, {}}; }
  static Arg In(int64_t v) { return {I, 0, v, {}}; }
  static Arg St(std::string v) { return {S, 0, 0, std::move(v)}; }
};

// Evaluates a function directly by name, without OnArgument and without checking the argument
// count against the limits. Tests can therefore pass the optional precision or leave it out simply
// through the length of args.
BVE_Var Call(const wchar_t* name, std::vector<Arg> args) {
  std::vector<BVE_Var> vars;
  vars.reserve(args.size());
  for (const Arg& a : args) {
    if (a.kind == Arg::F)
      vars.emplace_back(bve::kTypeFloat, BVE_Value(a.f));
    else if (a.kind == Arg::I)
      vars.emplace_back(bve::kTypeS32, BVE_Value(a.i));
    else
      vars.emplace_back(a.s);
  }
  std::vector<BVE_Cell> cells;
  // The cells refer to the variables by address, so they are built after the vector is complete;
  // adding a variable later could move the others and leave the cells dangling.
  for (auto& v : vars) cells.emplace_back(&v);
  BVE_Var out;
  int32_t idx = FindBuiltinFunction(name);
  EXPECT_GE(idx, 0);
  BuiltinFunctionTable()[idx]->Evaluate(&out, int32_t(cells.size()), cells.data());
  return out;
}

TEST(MachineFunctions, StringFunctions) {
  struct Case {
    const wchar_t* fn;
    std::vector<Arg> args;
    std::string text;
  };
  // Positions count from 0, so Mid$ of "abcdef" with 2 and 3 gives "cde". A negative start is
  // taken as 0 with the count unchanged: -3 and 2 give "ab". Counts beyond the end are cut, and a
  // start past the end or a negative length gives an empty text. NumberToHex$ pads to 2, 4 or 8
  // digits, so 74565, which is 0x12345, becomes 0x00012345.
  const Case cases[] = {
      {L"Left$", {Arg::St("abc"), Arg::In(5)}, "abc"},
      {L"Left$", {Arg::St("abc"), Arg::In(-1)}, ""},
      {L"Left$", {Arg::St("abcdef"), Arg::In(2)}, "ab"},
      {L"Right$", {Arg::St("abcdef"), Arg::In(2)}, "ef"},
      {L"Right$", {Arg::St("ab"), Arg::In(9)}, "ab"},
      {L"Mid$", {Arg::St("abcdef"), Arg::In(2), Arg::In(3)}, "cde"},
      {L"Mid$", {Arg::St("abc"), Arg::In(5), Arg::In(2)}, ""},
      {L"Mid$", {Arg::St("abcdef"), Arg::In(4), Arg::In(10)}, "ef"},
      {L"Mid$", {Arg::St("abcdef"), Arg::In(-3), Arg::In(2)}, "ab"},
      {L"Mid$", {Arg::St("abcdef"), Arg::In(1), Arg::In(2147483647)}, "bcdef"},  // no overflow failure
      {L"ToString$", {Arg::In(-12)}, "-12"},
      {L"ToUpper$", {Arg::St("aBc1")}, "ABC1"},
      {L"ToLower$", {Arg::St("aBc1")}, "abc1"},
      {L"FloatToString$", {Arg::Fl(3.14159)}, "3.141590"},
      {L"FloatToString$", {Arg::Fl(3.14159), Arg::In(2)}, "3.14"},
      {L"FloatToString$", {Arg::Fl(2.5), Arg::In(0)}, "2"},
      {L"NumberToHex$", {Arg::In(5)}, "0x05"},
      {L"NumberToHex$", {Arg::In(255)}, "0xff"},
      {L"NumberToHex$", {Arg::In(256)}, "0x0100"},
      {L"NumberToHex$", {Arg::In(4660)}, "0x1234"},
      {L"NumberToHex$", {Arg::In(74565)}, "0x00012345"},
      {L"NumberToHex$", {Arg::In(-1)}, "0xffffffff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.fn, c.fn + wcslen(c.fn)) << " -> " << c.text);
    BVE_Var r = Call(c.fn, c.args);
    EXPECT_EQ(r.Type(), bve::kTypeString);
    EXPECT_EQ(r.ToString(), c.text);
  }
  // Precision 40 is limited to 32 decimals; a negative one too.
  EXPECT_EQ(Call(L"FloatToString$", {Arg::Fl(1.0), Arg::In(40)}).ToString(), "1." + std::string(32, '0'));
  EXPECT_EQ(Call(L"FloatToString$", {Arg::Fl(1.0), Arg::In(-1)}).ToString(), "1." + std::string(32, '0'));
}

TEST(MachineFunctions, StringToNumbers) {
  struct Case {
    const wchar_t* fn;
    std::vector<Arg> args;
    int64_t value;
    uint32_t type;
  };
  // Char$ gives 0 at the index just past the end. StringToInt$ skips leading blanks, stops at the
  // first non-digit and limits the value to the 32-bit range. For Compare$, a third argument of 1
  // ignores case and 0 respects it. Respecting case yields 1 or -1, although 'a' and 'A' differ by
  // 32; ignoring case yields the character difference, so "ab" against "abc" gives 0 - 'c', or
  // -99.
  const Case cases[] = {
      {L"Length$", {Arg::St("abcd")}, 4, bve::kTypeS32},
      {L"Char$", {Arg::St("abc"), Arg::In(1)}, 'b', bve::kTypeChar},
      {L"Char$", {Arg::St("abc"), Arg::In(3)}, 0, bve::kTypeChar},
      {L"Char$", {Arg::St("a\xE9"), Arg::In(1)}, 0xE9, bve::kTypeChar},  // reads as -23 when reinterpreted
      {L"StringToInt$", {Arg::St("  42abc")}, 42, bve::kTypeS32},
      {L"StringToInt$", {Arg::St("abc")}, 0, bve::kTypeS32},
      {L"StringToInt$", {Arg::St("-99999999999")}, INT32_MIN, bve::kTypeS32},
      {L"Compare$", {Arg::St("abc"), Arg::St("ABC"), Arg::In(1)}, 0, bve::kTypeS32},
      {L"Compare$", {Arg::St("abc"), Arg::St("ABC"), Arg::In(0)}, 1, bve::kTypeS32},
      {L"Compare$", {Arg::St("ABC"), Arg::St("abc"), Arg::In(0)}, -1, bve::kTypeS32},
      {L"Compare$", {Arg::St("abd"), Arg::St("ABC"), Arg::In(1)}, 1, bve::kTypeS32},
      {L"Compare$", {Arg::St("ab"), Arg::St("abc"), Arg::In(1)}, -'c', bve::kTypeS32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.fn, c.fn + wcslen(c.fn)) << " -> " << c.value);
    BVE_Var r = Call(c.fn, c.args);
    EXPECT_EQ(r.Type(), c.type);
    // Characters are read without a sign, so that 0xE9 compares as 233. The other rows need the
    // signed read, since they include INT32_MIN and negative comparison results.
    if (c.type == bve::kTypeChar)
      EXPECT_EQ(int64_t(r.GetUnsigned(0, false)), c.value);
    else
      EXPECT_EQ(r.GetSigned(0, false, false), c.value);
  }
  EXPECT_EQ(Call(L"StringToFloat$", {Arg::St("1e3")}).GetFloat(0, false), 1000.0);
  // Text that is no number converts to zero instead of raising an error.
  EXPECT_EQ(Call(L"StringToFloat$", {Arg::St("x")}).GetFloat(0, false), 0.0);
  // A negative index is an error of the call.
  EXPECT_THROW(Call(L"Char$", {Arg::St("abc"), Arg::In(-1)}), BVE_FunctionError);
}

TEST(MachineFunctions, Mathematics) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto f1 = [](const wchar_t* fn, double x) { return Call(fn, {Arg::Fl(x)}).GetFloat(0, false); };
  auto f2 = [](const wchar_t* fn, double x, double y) {
    return Call(fn, {Arg::Fl(x), Arg::Fl(y)}).GetFloat(0, false);
  };
  // Results come back in single precision, so an expected value computed in double has to be
  // rounded the same way before an exact comparison can hold.
  auto single = [](double v) { return double(float(v)); };
  EXPECT_EQ(f1(L"cos", 0), 1.0);
  EXPECT_EQ(f1(L"sin", 0), 0.0);
  EXPECT_EQ(f1(L"tan", 0.5), single(std::tan(double(0.5f))));
  EXPECT_EQ(f1(L"acos", 1), 0.0);
  EXPECT_TRUE(std::isnan(f1(L"acos", 2)));
  EXPECT_EQ(f1(L"asin", 0), 0.0);
  EXPECT_EQ(f1(L"atan", 1), single(std::atan(1.0)));
  EXPECT_EQ(f2(L"atan2", 1, 0), single(std::atan2(1.0, 0.0)));
  // The expected values repeat the logarithm formulas instead of calling std::acosh and its
  // relatives, whose last bits could differ. For x = 2, log(sqrt(x*x - 1) + x) becomes log(sqrt(3)
  // + 2); atanh of 0.5 uses (1 + x) / (1 - x), which is 1.5 / 0.5.
  EXPECT_EQ(f1(L"acosh", 2), single(std::log(std::sqrt(3.0) + 2)));
  EXPECT_EQ(f1(L"asinh", 1), single(std::log(std::sqrt(2.0) + 1)));
  EXPECT_EQ(f1(L"atanh", 0.5), single(0.5 * std::log(1.5 / 0.5)));
  EXPECT_EQ(f1(L"log", 1), 0.0);
  EXPECT_EQ(f1(L"log", 0), -inf);
  EXPECT_EQ(f1(L"log10", 1000), single(std::log(1000.0) / std::log(10.0)));
  EXPECT_EQ(f1(L"sqrt", 16), 4.0);
  EXPECT_TRUE(std::isnan(f1(L"sqrt", -1)));
  EXPECT_EQ(f1(L"cbrt", 27), single(std::pow(27.0, 0.3333333333333333)));
  // A negative argument takes the root of its magnitude and gets the sign back afterwards, because
  // std::pow of a negative base with a fractional exponent is NaN.
  EXPECT_EQ(f1(L"cbrt", -27), single(-std::pow(27.0, 0.3333333333333333)));
  EXPECT_TRUE(std::isnan(f1(L"cbrt", nan)));
  EXPECT_EQ(f1(L"exp", 0), 1.0);
  EXPECT_EQ(f2(L"fmod", 7, 3), 1.0);
  // The remainder takes the sign of the dividend, so -7 and 3 give -1 and not 2.
  EXPECT_EQ(f2(L"fmod", -7, 3), -1.0);
  EXPECT_EQ(f1(L"fabs", -2), 2.0);
  // An equality check could not tell -0.0 from 0.0, as the two compare equal; the sign bit has to
  // be examined itself.
  EXPECT_FALSE(std::signbit(f1(L"fabs", -0.0)));
  EXPECT_EQ(f2(L"pow", 2, 10), 1024.0);
  // Factorials: single precision ends at 34!.
  EXPECT_EQ(f1(L"fact", 5), 120.0);
  // The fraction is dropped before multiplying, so 5.9 counts as 5 and gives 120. Arguments of
  // zero and below give the empty product, 1.
  EXPECT_EQ(f1(L"fact", 5.9), 120.0);
  EXPECT_EQ(f1(L"fact", 0), 1.0);
  EXPECT_EQ(f1(L"fact", -3), 1.0);
  // 34! is about 2.95e38 and still below the largest float, about 3.40e38, whereas 35! is about
  // 1.03e40 and becomes infinity. Neighbouring floats are about 2e31 apart here, hence the wide
  // tolerance.
  EXPECT_NEAR(f1(L"fact", 34), 2.952328e38, 1e32);
  EXPECT_EQ(f1(L"fact", 35), inf);
  EXPECT_EQ(f1(L"fact", 200), inf);
  // Classification returns unsigned 1 or 0.
  struct Cls {
    const wchar_t* fn;
    double x;
    uint64_t r;
  };
  // isinf answers 1 for NaN as well as for the infinities, so a result of 1 does not tell them
  // apart; isnan answers 1 for NaN but 0 for infinity.
  for (const Cls& c : {Cls{L"isnan", nan, 1}, Cls{L"isnan", inf, 0}, Cls{L"isnan", 1, 0},
                       Cls{L"isinf", nan, 1}, Cls{L"isinf", -inf, 1}, Cls{L"isinf", 1, 0}}) {
    BVE_Var r = Call(c.fn, {Arg::Fl(c.x)});
    EXPECT_EQ(r.Type(), bve::kTypeU32);
    EXPECT_EQ(r.GetUnsigned(0, false), c.r);
  }
}

TEST(MachineFunctions, RoundingAndFloatRoutines) {
  // The second argument is the number of decimals, and a negative one rounds to the left of the
  // point: -2 turns 1234.5 into 1200. Exact halves go away from zero, so 0.125 becomes 0.13. The
  // value stored for 1.005 lies slightly below it, which is why two decimals give 1.0 and not
  // 1.01.
  auto fr = [](double x, int64_t d) { return Call(L"fround", {Arg::Fl(x), Arg::In(d)}).GetFloat(0, false); };
  EXPECT_EQ(fr(2.345, 2), double(2.35f));
  EXPECT_EQ(fr(-2.345, 2), double(-2.35f));
  EXPECT_EQ(fr(1234.5, -2), 1200.0);
  EXPECT_EQ(fr(0.125, 2), double(0.13f));
  EXPECT_EQ(fr(1.005, 2), 1.0);
  struct R {
    double x;
    int64_t r;
  };
  // Halves move away from zero in both directions: 2.5 gives 3 and -0.5 gives -1. A value beyond
  // the 32-bit range stops at the limit, so 1e20 gives INT32_MAX.
  for (const R& c : {R{2.5, 3}, R{-2.5, -3}, R{0.49, 0}, R{-0.5, -1}, R{0.5, 1}, R{1e20, INT32_MAX}}) {
    BVE_Var r = Call(L"round", {Arg::Fl(c.x)});
    EXPECT_EQ(r.Type(), bve::kTypeS32);
    EXPECT_EQ(r.GetSigned(0, false, false), c.r) << c.x;
  }
  EXPECT_EQ(Call(L"ceil", {Arg::Fl(1.2)}).GetFloat(0, false), 2.0);
  EXPECT_EQ(Call(L"ceil", {Arg::Fl(1.2)}).Type(),
            bve::kTypeFloat);  // a float value, though the result type is integer
  EXPECT_EQ(Call(L"floor", {Arg::Fl(-1.2)}).GetFloat(0, false), -2.0);
  auto f2 = [](const wchar_t* fn, double x, double y) { return Call(fn, {Arg::Fl(x), Arg::Fl(y)}); };
  EXPECT_EQ(f2(L"fadd", 1, 2).GetFloat(0, false), 3.0);
  EXPECT_EQ(f2(L"fsub", 1, 2).GetFloat(0, false), -1.0);
  EXPECT_EQ(f2(L"fmul", 3, 2).GetFloat(0, false), 6.0);
  // Division by zero follows IEEE arithmetic and yields infinity instead of an error.
  EXPECT_EQ(f2(L"fdiv", 1, 0).GetFloat(0, false), std::numeric_limits<double>::infinity());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Cmp {
    const wchar_t* fn;
    double x, y;
    uint64_t r;
  };
  // A NaN operand makes a comparison false, so float_eq gives 0 even for NaN against itself.
  for (const Cmp& c : {Cmp{L"float_le", 1, 1, 1}, Cmp{L"float_lt", 1, 1, 0}, Cmp{L"float_eq", 2, 2, 1},
                       Cmp{L"float_gt", 3, 2, 1}, Cmp{L"float_ge", 1, 2, 0}, Cmp{L"float_eq", nan, nan, 0},
                       Cmp{L"float_le", nan, 1, 0}}) {
    BVE_Var r = f2(c.fn, c.x, c.y);
    EXPECT_EQ(r.Type(), bve::kTypeU32);
    EXPECT_EQ(r.GetUnsigned(0, false), c.r);
  }
  BVE_Var fi = Call(L"float2int", {Arg::Fl(2.7)});
  EXPECT_EQ(fi.Type(), bve::kTypeFloat);  // still a float value
  EXPECT_EQ(fi.GetSigned(0, false, false), 2);
  // Call stores integers as 32-bit, so this argument is built by hand. The low 32 bits of 2^40 are
  // all zero, which means a truncated read would give 0; as a power of two, the value is also
  // exact in single precision.
  BVE_Var big((bve::kFamSigned | 64), BVE_Value(int64_t(1) << 40));
  BVE_Cell c(&big);
  BVE_Var out;
  BuiltinFunctionTable()[FindBuiltinFunction(L"int2float")]->Evaluate(&out, 1, &c);
  EXPECT_EQ(out.GetFloat(0, false), double(int64_t(1) << 40));  // all 64 bits
}

TEST(MachineFunctions, RandomSequence) {
  // The first value after start with the tick count 1000 is 3874; here the
  // tick is whatever it is, so the step is checked against the formula.
  testsupport::ScopedInstall state(&BVE_SetRandomState, &BVE_RandomState);
  // A step rotates the state right by 5 bits before adding the tick. This seed turns into
  // 0x2B009465: the shift gives 0x03009465, and the low bits 00101 move to the top as 0x28000000.
  BVE_SetRandomState(0x60128CA5u);
  const uint32_t t0 = bvsys::GetTickCount();
  BVE_Var r = Call(L"random", {});
  const uint32_t t1 = bvsys::GetTickCount();
  bool matched = false;
  // The tick used inside the call lies between t0 and t1, so each candidate is tried. Comparing
  // with != instead of <= keeps the loop correct when the tick counter wraps around to 0.
  for (uint32_t t = t0; t != t1 + 1; ++t)
    matched = matched || (r.GetUnsigned(0, false) == ((0x2B009465u + t - 17991979u) & 0xFFFF));
  EXPECT_TRUE(matched);
  EXPECT_EQ(uint32_t(0x2B009465u + 1000u - 17991979u) & 0xFFFF, 3874u);
  EXPECT_EQ(r.Type(), bve::kTypeU32);
}

// One step of the shared random state, taken at the tick `t`.
uint32_t RandomStep(uint32_t s, uint32_t t) { return ((s >> 5) | (s << 27)) + t - 17991979u; }

// Whether the values two threads drew, each list in its thread's order,
// interleave into one unbroken sequence of steps from `start` to `end`, each
// step taken at some tick from t0 to t1. Depth first over the interleavings
// and ticks: a wrong tick dies within a step or two, as each value shows 16
// bits of the state; places already found to lead nowhere (the two threads
// may draw equal values) are not searched again.
bool OneUnbrokenSequence(uint32_t start, uint32_t end, const std::vector<uint32_t>& a,
                         const std::vector<uint32_t>& b, uint32_t t0, uint32_t t1) {
  struct Node {
    uint32_t state;
    size_t i, j;    // values of each thread matched so far
    uint64_t next;  // the next choice to try: tick (k / 2) and thread (k & 1)
  };
  // Packs a search position into one key: i from bit 48 up, j in bits 32 to 47 and the state
  // below. Both counts must stay under 65536, which the 5000 draws per thread do.
  auto place = [](const Node& n) { return (uint64_t(n.i) << 48) | (uint64_t(n.j) << 32) | n.state; };
  // Each tick offers two choices, one per thread. With t0 = 100 and t1 = 102 there are 6, and k =
  // 5 means tick 102 and the second thread. The subtraction is done in 32 bits so that a wrapped
  // counter still gives the right distance.
  const uint64_t choices = 2 * (uint64_t(t1 - t0) + 1);
  std::unordered_set<uint64_t> dead;
  // The search keeps its own stack, since a full path is as long as both lists together, 10,000
  // steps in the test below, which would be deep for recursion.
  std::vector<Node> path{{start, 0, 0, 0}};
  while (!path.empty()) {
    Node& n = path.back();
    // Using up both lists is not enough: the whole 32-bit state must equal the end state, because
    // the last value confirms just its low 16 bits.
    if (n.i == a.size() && n.j == b.size() && n.state == end) return true;
    if (n.next == choices) {
      // Marking the place as dead is sound because what can follow depends on the state and the
      // two counts alone. The ticks of earlier steps do not restrict later ones.
      dead.insert(place(n));
      path.pop_back();
      continue;
    }
    const uint64_t k = n.next++;
    const uint32_t s = RandomStep(n.state, t0 + uint32_t(k / 2));
    const Node child = (k & 1) == 0 ? Node{s, n.i + 1, n.j, 0} : Node{s, n.i, n.j + 1, 0};
    // The count is tested before the element is read, so a thread whose values are used up offers
    // no further match and is not read past its end.
    const bool fits =
        (k & 1) == 0 ? n.i < a.size() && (s & 0xFFFF) == a[n.i] : n.j < b.size() && (s & 0xFFFF) == b[n.j];
    // Pushing may reallocate the path and invalidate the reference n, so it has to stay the last
    // use of n in the round. The choice counter was already advanced above, so the search resumes
    // with the next choice when it returns here.
    if (fits && !dead.count(place(child))) path.push_back(child);
  }
  return false;
}

TEST(MachineFunctions, RandomIsSafeAcrossThreads) {
  // Each call is one step of the shared state; concurrent calls neither
  // tear it nor lose steps: the values of both threads together are one
  // unbroken sequence of 10,000 steps that ends in the final state.
  testsupport::ScopedInstall state(&BVE_SetRandomState, &BVE_RandomState);
  const uint32_t start = 0x60128CA5u;
  BVE_SetRandomState(start);
  std::vector<uint32_t> drawn[2];
  auto work = [](std::vector<uint32_t>& out) {
    for (int i = 0; i < 5000; ++i) out.push_back(uint32_t(Call(L"random", {}).GetUnsigned(0, false)));
  };
  // The ticks are taken before the threads start and after both have ended, so the range covers
  // each step they make. The final state is likewise read after the joins, when no call can still
  // change it.
  const uint32_t t0 = bvsys::GetTickCount();
  std::thread a(work, std::ref(drawn[0])), b(work, std::ref(drawn[1]));
  a.join();
  b.join();
  const uint32_t t1 = bvsys::GetTickCount();
  const uint32_t end = BVE_RandomState();
  EXPECT_TRUE(OneUnbrokenSequence(start, end, drawn[0], drawn[1], t0, t1));
  // The check itself tells a lost step: one value fewer breaks the sequence.
  drawn[1].pop_back();
  EXPECT_FALSE(OneUnbrokenSequence(start, end, drawn[0], drawn[1], t0, t1));
}

}  // namespace

namespace {

TEST(MachineFunctions, ThrowHelpersAndOperandTexts) {
  // The fields are checked inside the catch block, and the exception is then thrown again for
  // EXPECT_THROW. Without the rethrow the macro would report that nothing was thrown; without the
  // macro a helper that returned normally would go unnoticed.
  EXPECT_THROW(
      {
        try {
          BVE_ThrowText(9, 20486, L"sinh");
        } catch (const BVE_Exception& e) {
          EXPECT_EQ(e.code, 9);
          EXPECT_EQ(e.message, 20486);
          EXPECT_EQ(e.position, 0);
          EXPECT_EQ(e.detail, L"sinh");
          throw;
        }
      },
      BVE_Exception);
  EXPECT_THROW(
      {
        try {
          // The helper's argument becomes the position, while the code and the message are fixed
          // and the detail stays empty. BVE_ThrowText above does the reverse: it takes code,
          // message and detail and leaves the position at 0.
          BVE_ThrowParseError(12);
        } catch (const BVE_Exception& e) {
          EXPECT_EQ(e.code, 7);
          EXPECT_EQ(e.message, 20473);
          EXPECT_EQ(e.position, 12);
          EXPECT_TRUE(e.detail.empty());
          throw;
        }
      },
      BVE_Exception);
  BVE_OperandText a(L"x", L"cx");
  EXPECT_EQ(a.m_cText, L"cx");
  EXPECT_EQ(a.m_int[0], -1);
  a.m_int[0] = a.m_int[1] = a.m_int[2] = 3;
  BVE_OperandText b(a);
  // New text resets the first two numbers to -1 but keeps the third and the C text, which b took
  // over from a. The marker check in the table test relies on the same rule.
  b.SetText(L"y");
  EXPECT_EQ(b.GetText(), L"y");
  EXPECT_EQ(b.m_int[0], -1);
  EXPECT_EQ(b.m_int[1], -1);
  EXPECT_EQ(b.m_int[2], 3);
  EXPECT_EQ(b.m_cText, L"cx");
}

}  // namespace
