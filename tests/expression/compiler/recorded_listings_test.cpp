// What the compiler makes of a wide sample of statements, held fixed: a
// generator writes statements of every operator and precedence level, the
// prefix operators and casts, brackets, subscripts, calls, literals of every
// base, globals of every type, a macro's locals and parameters, and broken
// statements (a token left out or doubled, an unknown name); each compiles
// to the listing, call depth and result recorded in recorded_listings.inc, or
// fails with the recorded error and position. Any change to the parser or
// the compiler that shows in a compiled program shows here.
//
// To record anew after a deliberate change of the compiled code, run the
// test with BELVOR_RECORD_LISTINGS=<file>: it writes the table there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "compiler_fixture.h"

namespace compilertest {
namespace {

struct Recorded {
  const wchar_t* statement;
  bool inMain;
  const wchar_t* expected;
};

const Recorded kRecorded[] = {
#include "recorded_listings.inc"
};

class StatementWriter {
 public:
  explicit StatementWriter(uint32_t seed) : m_rng(seed) {}

  std::wstring Statement(bool& inMain) {
    inMain = Pick(4) == 0;
    std::wstring text;
    switch (Pick(6)) {
      case 0: text = L"@exp " + Expression(3, inMain); break;
      case 1: text = L"@lval " + Target(inMain); break;
      case 2: text = L"@exp " + Call(inMain); break;
      default: text = L"@set " + Target(inMain) + L" = " + Expression(3, inMain); break;
    }
    if (Pick(10) == 0) Break(text);
    return text;
  }

 private:
  int Pick(int n) { return int(m_rng() % uint32_t(n)); }
  template <size_t N>
  const wchar_t* One(const wchar_t* const (&words)[N]) {
    return words[size_t(Pick(int(N)))];
  }

  std::wstring Name(bool inMain) {
    static const wchar_t* const kGlobals[] = {L"u8", L"u32", L"s8", L"s16", L"f",     L"g",
                                              L"c",  L"K",   L"U32", L"S16", L"speed", L"Speed"};
    static const wchar_t* const kLocals[] = {L".x", L".p", L"main.x", L"main.p", L"main.P"};
    static const wchar_t* const kRare[] = {L"str", L"nosuch", L".nosuch", L"names[1]", L"str2"};
    if (Pick(40) == 0) return One(kRare);
    if (inMain && Pick(3) == 0) return One(kLocals);
    return One(kGlobals);
  }
  std::wstring Number() {
    static const wchar_t* const kNumbers[] = {L"0",    L"7",   L"255",  L"65536", L"4294967295", L"0x1F",
                                              L"0XfF", L"0b101", L"017", L"1.5",   L".25",       L"3.0"};
    return One(kNumbers);
  }
  // A subscript: mostly a constant in range, else a computed one.
  std::wstring Index(int depth, bool inMain) {
    static const wchar_t* const kIndexes[] = {L"0", L"1", L"2", L"0x1", L"0b10", L"3", L"u8", L"s8"};
    return Pick(3) == 0 ? Expression(depth - 1, inMain) : std::wstring(One(kIndexes));
  }
  std::wstring Array(int depth, bool inMain) {
    switch (Pick(4)) {
      case 0: return L"arr[" + Index(depth, inMain) + L"]";
      case 1: return L"farr[" + Index(depth, inMain) + L"]";
      case 2: return L"grid[" + Index(depth, inMain) + L"][" + Index(depth, inMain) + L"]";
      default: return L"arr[" + Index(depth, inMain) + L"]";
    }
  }
  std::wstring Call(bool inMain) {
    switch (Pick(5)) {
      case 0: return L"sqrt(" + Expression(1, inMain) + L")";
      case 1: return L"Length$(str)";
      case 2: return L"Left$(str, " + Expression(1, inMain) + L")";
      case 3: return L"sin(" + Expression(1, inMain) + L")";
      default: return L"pow(" + Expression(1, inMain) + L", " + Expression(1, inMain) + L")";
    }
  }
  std::wstring Operand(int depth, bool inMain) {
    static const wchar_t* const kPrefix[] = {L"-",     L"+",      L"~",        L"!",    L"NOT ",
                                             L"not ",  L"STRING ", L"SIGNED ", L"UNSIGNED ", L"FLOAT "};
    switch (Pick(9)) {
      case 0:
      case 1:
      case 2: return Name(inMain);
      case 3:
      case 4: return Number();
      case 5: return depth > 0 ? Array(depth, inMain) : Name(inMain);
      case 6: return depth > 0 ? std::wstring(One(kPrefix)) + Operand(depth - 1, inMain) : Number();
      case 7: return depth > 0 ? Call(inMain) : Name(inMain);
      default: return depth > 0 ? L"(" + Expression(depth - 1, inMain) + L")" : Number();
    }
  }
  std::wstring Expression(int depth, bool inMain) {
    static const wchar_t* const kOps[] = {L" || ", L" && ", L" | ",  L" OR ", L" ^ ",  L" xor ", L" & ",
                                          L" AND ", L" == ", L" = ",  L" != ", L" <> ", L" >= ", L" <= ",
                                          L" > ",  L" < ",  L" >> ", L" << ", L" + ",  L" - ",  L" * ",
                                          L" / ",  L" % ",  L" MOD ", L"+",   L"*"};
    std::wstring text = Operand(depth, inMain);
    for (int terms = Pick(4); terms > 0; --terms) text += One(kOps) + Operand(depth, inMain);
    return text;
  }
  std::wstring Target(bool inMain) {
    switch (Pick(6)) {
      case 0: return L"arr[" + Index(1, inMain) + L"]";
      case 1: return L"grid[" + Index(1, inMain) + L"][" + Index(1, inMain) + L"]";
      case 2: return L"farr[" + Index(1, inMain) + L"]";
      default: return Name(inMain);
    }
  }
  // A token left out, doubled, or a stray character.
  void Break(std::wstring& text) {
    const size_t at = size_t(Pick(int(text.size())));
    switch (Pick(3)) {
      case 0: text.erase(at, 1); break;
      case 1: text.insert(at, text.substr(at, 2)); break;
      default: text.insert(at, One(kStrays)); break;
    }
  }
  static constexpr const wchar_t* kStrays[] = {L"(", L"]", L"?", L"$", L"\"", L"#"};

  std::mt19937 m_rng;
};

class RecordedListingsTest : public CompilerFixture {
 protected:
  // One line of facts: the listing, the call depth and the result, or the
  // error with its position.
  std::wstring Describe(const std::wstring& statement, bool inMain) {
    BVE_Macro* record = engine.Innermost().macros.Get(size_t(engine.Innermost().macros.FindName(L"main")));
    BVE_Compile compiler;
    compiler.SetTarget(&target);
    try {
      compiler.CompileToList(&record->list, statement, inMain ? &main : nullptr, &engine);
    } catch (const BVE_Exception& e) {
      return L"error " + std::to_wstring(e.code) + L" " + std::to_wstring(e.message) + L" at " +
             std::to_wstring(e.position) + L" '" + e.detail + L"'";
    }
    std::wstring text = record->list.Listing();
    for (wchar_t& ch : text)
      if (ch == L'\n') ch = L';';
    const BVE_Var& r = compiler.Result();
    text += L"| depth " + std::to_wstring(compiler.HighestCallSlot()) + L" type " + std::to_wstring(r.Type()) +
            L" flags " + std::to_wstring(r.Flags()) + L" id " + std::to_wstring(r.Id()) + L" dims";
    for (uint32_t k = 0; k < r.DimCount(); ++k) text += L" " + std::to_wstring(r.Dim(k));
    return text;
  }
};

std::string Quoted(const std::wstring& text) {
  std::string out = "L\"";
  for (const wchar_t ch : text) {
    if (ch == L'"' || ch == L'\\') out += '\\';
    out += char(ch);
  }
  return out + "\"";
}

TEST_F(RecordedListingsTest, GeneratedStatementsCompileAsRecorded) {
  StatementWriter writer(20261226);
  const char* record = std::getenv("BELVOR_RECORD_LISTINGS");
  std::ofstream out;
  if (record) out.open(record);
  const size_t count = record ? 400 : std::size(kRecorded);
  size_t compiled = 0;
  for (size_t i = 0; i < count; ++i) {
    bool inMain = false;
    const std::wstring statement = writer.Statement(inMain);
    const std::wstring actual = Describe(statement, inMain);
    if (!actual.starts_with(L"error")) ++compiled;
    if (record) {
      out << "    {" << Quoted(statement) << ", " << (inMain ? "true" : "false") << ",\n     " << Quoted(actual)
          << "},\n";
      continue;
    }
    SCOPED_TRACE(Utf16ToUtf8(statement));
    ASSERT_EQ(statement, kRecorded[i].statement) << "the generator writes other statements";
    ASSERT_EQ(inMain, kRecorded[i].inMain);
    EXPECT_EQ(actual, kRecorded[i].expected) << Utf16ToUtf8(actual);
  }
  // The sample reaches the code generation, not only the errors.
  EXPECT_GT(compiled, count / 4);
}

}  // namespace
}  // namespace compilertest
