// The parser's quick ways (the thread's caches of tokens and of runs of
// reductions, the table's actions read once per thread, nodes made in one
// block) against the plain algorithm: the same tables fixed up anew, which
// no thread has seen, so that every token is scanned by the lexer itself and
// every reduction taken by the general one, each node and item made with a
// copy of its name and text. Both must give the same tree, node for node and
// item for item, or fail at the same place with the same status.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "expression/parser/directparse.h"
#include "expression/parser/parseengine.h"
#include "platform/sys/ascii.h"

namespace {

// The built-in tables fixed up again: the parser's caches know them by
// their fix-up, so these are tables that none has seen. With `plain`, tables
// that no cache may hold at all (as tables with no fix-up of their own).
struct Tables {
  GrammarHeader parser, lexer;
  explicit Tables(bool plain) {
    FixUpGrammarTable(parser, bvparse::BuiltinParserTable());
    FixUpGrammarTable(lexer, bvparse::BuiltinLexerTable());
    if (plain) parser.generation = lexer.generation = 0;
  }
};

std::wstring Described(bool ok, std::size_t consumed, ParseStatus status, const GS_ParseTree& tree);

// Everything a parse leaves: its result, where it stopped and why, and every
// node of the list in order with its fields and items (children named by
// their place in the list), with the links checked both ways.
std::wstring Outcome(const Tables& tables, const std::wstring& text, uint32_t buildFlags = 0,
                     uint32_t scanFlags = 0) {
  ParseRequest request;
  request.table = &tables.parser;
  request.lexer = &tables.lexer;
  request.text = text.c_str();
  request.length = std::ptrdiff_t(text.size());
  request.buildFlags = buildFlags;
  request.scanFlags = scanFlags;
  GS_ParseTree tree;
  std::size_t consumed = 0;
  ParseStatus status = kParseOk;
  const bool ok = ParseText(&request, consumed, &tree, &status);
  return Described(ok, consumed, status, tree);
}

std::wstring Described(bool ok, std::size_t consumed, ParseStatus status, const GS_ParseTree& tree) {
  std::wstring out = (ok ? L"ok " : L"fails ") + std::to_wstring(consumed) + L" " + std::to_wstring(int(status));
  std::vector<const ParseNode*> nodes;
  for (const ParseNode* node = tree.Nodes().first; node; node = node->next) nodes.push_back(node);
  auto place = [&nodes](const ParseNode* node) {
    for (size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i] == node) return std::to_wstring(i);
    return std::wstring(L"?");
  };
  const ParseNode* previous = nullptr;
  for (const ParseNode* node : nodes) {
    if (node->prev != previous) out += L" <prev>";
    previous = node;
    out += L"\n" + std::wstring(node->Name()) + L" rule " + std::to_wstring(node->rule) + L" at " +
           std::to_wstring(node->offset) + L" line " + std::to_wstring(node->line) + L" items " +
           std::to_wstring(node->itemCount);
    if (node->parentLink) {
      out += L" under " + place(node->parentLink->owner);
      if (node->parentLink->child != node) out += L" <parent>";
    }
    int count = 0;
    const ParseItem* before = nullptr;
    for (const ParseItem* item = node->firstItem; item; item = item->next, ++count) {
      if (item->prev != before || item->owner != node) out += L" <item links>";
      before = item;
      out += L"\n  " + std::to_wstring(int(item->kind)) + L" size " + std::to_wstring(item->size);
      if (item->IsText()) out += L" \"" + std::wstring(item->Text()) + L"\"";
      if (item->kind == ParseItem::kValue) out += L" #" + std::to_wstring(item->Value());
      if (item->child) out += L" -> " + place(item->child);
    }
    if (before != node->lastItem || count != node->itemCount) out += L" <items>";
  }
  if (previous != tree.Nodes().last) out += L" <last>";
  return out;
}

// Statements of every form, as a program holds them.
class Writer {
 public:
  explicit Writer(uint32_t seed) : m_rng(seed) {}

  std::wstring Statement() {
    static const wchar_t* const kModes[] = {L"@SET ", L"@EXP ", L"@set ", L"@exp ", L"@LVAL ", L"@CALL ", L"@VDEF "};
    const int mode = Pick(10);
    if (mode < 4) return std::wstring(kModes[mode]) + Target() + L" = " + Expression(3);
    if (mode < 7) return std::wstring(kModes[mode % 4]) + Expression(3) + (Pick(6) == 0 ? L" // note" : L"");
    if (mode == 7) return L"@LVAL " + Target();
    if (mode == 8) return L"@CALL " + (Pick(2) ? Target() + L" = " : std::wstring()) + Call(2);
    return L"@VDEF " + (Pick(2) ? Name() : L"m." + Name());
  }

 private:
  int Pick(int n) { return int(m_rng() % uint32_t(n)); }
  std::wstring Name() {
    static const wchar_t* const kNames[] = {L"a", L"x1", L"speed", L"Level_3", L"pump_rate_12", L"pump_rate_1",
                                            L"_t", L"AND", L"andy", L"mod", L"OR", L"xor_", L"Z"};
    return kNames[Pick(13)];
  }
  std::wstring Number() {
    static const wchar_t* const kNumbers[] = {L"0", L"7", L"123", L"0x1F", L"0b101", L"017", L"1.5", L".25", L"08"};
    return kNumbers[Pick(9)];
  }
  std::wstring Target() {
    switch (Pick(5)) {
      case 0: return Name() + L"[" + Expression(1) + L"]";
      case 1: return L"m." + Name();
      case 2: return L".x";
      default: return Name();
    }
  }
  std::wstring Call(int depth) {
    std::wstring call = Pick(4) == 0 ? L"c::" + Name() + L"(" : Pick(4) == 0 ? L"::API.x(" : Name() + L"(";
    for (int i = Pick(4); i > 0; --i) call += Expression(depth - 1) + (i > 1 ? L", " : L"");
    return call + L")";
  }
  std::wstring Operand(int depth) {
    switch (Pick(12)) {
      case 0:
      case 1:
      case 2: return Name();
      case 3:
      case 4: return Number();
      case 5: return depth > 0 ? Name() + L"[" + Expression(depth - 1) + L"]" : Name();
      case 6: return depth > 0 ? Call(depth) : Number();
      case 7: return L"\"te\\\"xt " + Number() + L"\"";
      case 8: return L"'c'";
      case 9: return Pick(2) ? L"$PORTA.3" : L"$PORTB";
      case 10: {
        static const wchar_t* const kUnary[] = {L"-", L"+", L"!", L"~", L"NOT ", L"signed ", L"float ", L"string "};
        return kUnary[Pick(8)] + Operand(depth);
      }
      default: return depth > 0 ? L"(" + Expression(depth - 1) + L")" : Name();
    }
  }
  std::wstring Expression(int depth) {
    static const wchar_t* const kOps[] = {L" + ", L"-", L" * ", L"/", L" % ", L" MOD ", L" << ", L">>",
                                          L" & ", L" AND ", L" | ", L" or ", L" ^ ", L" XOR ", L" == ", L"=",
                                          L" != ", L"<>", L" < ", L" > ", L"<=", L" >= ", L" && ", L" || "};
    std::wstring e = Operand(depth);
    for (int terms = Pick(4); terms > 0; --terms) e += kOps[Pick(24)] + Operand(depth);
    return e;
  }

  std::mt19937 m_rng;
};

// The text with a few characters dropped, doubled or replaced: statements
// that break at every place.
std::wstring Mutated(const std::wstring& text, std::mt19937& rng) {
  static const wchar_t kChars[] = L" ()[]+-*/=<>!&|^~.,:;'\"$@#_09azAZ\t\u00e9\U0001F600";
  std::wstring out = text;
  for (int n = int(rng() % 3) + 1; n > 0 && !out.empty(); --n) {
    const size_t at = rng() % out.size();
    switch (rng() % 3) {
      case 0: out.erase(at, 1); break;
      case 1: out.insert(at, 1, out[at]); break;
      default: out[at] = kChars[rng() % (std::size(kChars) - 1)]; break;
    }
  }
  return out;
}

TEST(ParserReference, StatementsParseAsThePlainAlgorithmParsesThem) {
  const Tables plain(true);
  const Tables builtin(false);
  Writer writer(20261225);
  std::mt19937 rng(7);
  for (int i = 0; i < 4000; ++i) {
    const std::wstring statement = writer.Statement();
    const std::wstring reference = Outcome(plain, statement);
    ASSERT_EQ(Outcome(builtin, statement), reference) << statement;
    const std::wstring broken = Mutated(statement, rng);
    ASSERT_EQ(Outcome(builtin, broken), Outcome(plain, broken)) << broken;
  }
}

TEST(ParserReference, TheHoldersTablesParseAsThePlainAlgorithm) {
  // The holder's tables, which every thread's caches know, on this thread
  // and on one that has parsed nothing before.
  const Tables plain(true);
  const GrammarHolder& holder = bvparse::ExpressionGrammar();
  Tables fromHolder(false);
  fromHolder.parser = holder.Parser();
  fromHolder.lexer = holder.Lexer();
  Writer writer(99);
  std::vector<std::wstring> statements;
  for (int i = 0; i < 1500; ++i) statements.push_back(writer.Statement());
  for (const std::wstring& s : statements) ASSERT_EQ(Outcome(fromHolder, s), Outcome(plain, s)) << s;
}

TEST(ParserReference, FlagsAndBoundsParseAsThePlainAlgorithm) {
  const Tables plain(true);
  const Tables builtin(false);
  Writer writer(3);
  std::mt19937 rng(11);
  for (int i = 0; i < 600; ++i) {
    std::wstring statement = writer.Statement();
    if (i % 2) statement = Mutated(statement, rng);
    for (uint32_t build : {0u, uint32_t(kBuildCollapse)})
      for (uint32_t scan : {0u, uint32_t(kScanEndAtError)})
        ASSERT_EQ(Outcome(builtin, statement, build, scan), Outcome(plain, statement, build, scan)) << statement;
  }
  // Nesting at, just past and far past the bound; long runs of operators.
  const int inner = GS_ParseTree::kMaxDepth - 5;
  std::vector<std::wstring> deep = {
      L"@EXP " + std::wstring(inner, L'(') + L"x" + std::wstring(inner, L')'),
      L"@EXP " + std::wstring(inner + 1, L'(') + L"x" + std::wstring(inner + 1, L')'),
      L"@EXP " + std::wstring(20000, L'(') + L"x",
      L"@EXP " + std::wstring(20000, L'-') + L"x",
      L"@EXP " + std::wstring(3000, L'!') + L"x",
      L"@SET t" + std::wstring(2000, L'[') + L"i",
  };
  std::wstring sum = L"@EXP x", args = L"@EXP f(x";
  for (int i = 0; i < 5000; ++i) {
    sum += L"+x";
    args += L",x";
  }
  deep.push_back(sum);
  deep.push_back(args + L")");
  for (const std::wstring& s : deep) EXPECT_EQ(Outcome(builtin, s), Outcome(plain, s)) << s.substr(0, 40);
}


// What a parse with the holder leaves: the direct parser's tree for the
// statements it takes, the tables' for the rest.
std::wstring HolderOutcome(const std::wstring& text) {
  GS_ParseTree tree;
  std::size_t consumed = 0;
  ParseStatus status = kParseOk;
  const bool ok = ParseWithHolder(&bvparse::ExpressionGrammar(), text, &tree, consumed, &status);
  return Described(ok, consumed, status, tree);
}

// The direct parser alone: its tree, or "left" when it leaves the statement
// to the tables (with the list empty again).
std::wstring DirectOutcome(const std::wstring& text) {
  GS_ParseTree tree;
  if (!bvparse::ParseDirect(bvparse::ExpressionGrammar(), text.c_str(), text.size(), &tree))
    return tree.Nodes().Empty() ? L"left" : L"left with nodes";
  return Described(true, text.size(), kParseOk, tree);
}

// Statements of the forms the direct parser takes, spelled in every way the
// scanner must tell apart: words that are and are not operators, numbers of
// every base, blanks and tabs or none, letters in either case.
class CommonWriter {
 public:
  explicit CommonWriter(uint32_t seed) : m_rng(seed) {}

  std::wstring Statement() {
    switch (Pick(6)) {
      case 0: return Mode(L"@EXP") + Expression(3);
      case 1: return Mode(L"@LVAL") + Target();
      case 2: return Mode(L"@SET") + Call(2);
      default: return Mode(L"@SET") + Target() + Blank() + L"=" + Blank() + Expression(3);
    }
  }

 private:
  int Pick(int n) { return int(m_rng() % uint32_t(n)); }
  std::wstring Blank() {
    static const wchar_t* const kBlanks[] = {L" ", L"", L"  ", L"\t", L" \t "};
    return kBlanks[Pick(5)];
  }
  std::wstring Mode(const wchar_t* keyword) {
    std::wstring mode = keyword;
    if (Pick(3) == 0)
      for (wchar_t& c : mode) c = bvsys::AsciiLower(c);
    return mode + (Pick(4) ? L" " : L"\t");
  }
  std::wstring Name() {
    static const wchar_t* const kNames[] = {L"a",    L"x1",   L"speed", L"Level_3", L"pump_rate_12", L"_t",
                                            L"andy", L"ORx",  L"Z",     L"mod_",    L"notes",        L"STRINGS",
                                            L"flt",  L"b0",   L"x0b1",  L"e5",      L"signedness",   L"float2"};
    return kNames[Pick(18)];
  }
  std::wstring Number() {
    static const wchar_t* const kNumbers[] = {L"0",   L"7",   L"123",  L"0x1F", L"0Xab", L"0b101", L"0B1", L"017",
                                              L"08",  L"019", L"1.5",  L".25",  L"08.5", L"0.0",   L"1e5", L"0x",
                                              L"0b2", L"00",  L"99.", L"0x1.5"};
    return kNumbers[Pick(20)];
  }
  std::wstring Variable() {
    switch (Pick(8)) {
      case 0: return Name() + Blank() + L"." + Blank() + Name();
      case 1: return L"." + Name();
      case 2: return Name() + L"::" + Name();
      default: return Name();
    }
  }
  std::wstring Target() {
    std::wstring target = Variable();
    for (int n = Pick(4) == 0 ? Pick(3) + 1 : 0; n > 0; --n) target += L"[" + Expression(1) + L"]";
    return target;
  }
  std::wstring Call(int depth) {
    std::wstring call = Name() + Blank() + L"(" + Blank();
    for (int i = Pick(5); i > 0; --i) call += Expression(depth - 1) + (i > 1 ? L"," + Blank() : L"");
    return call + Blank() + L")";
  }
  std::wstring Operand(int depth) {
    switch (Pick(12)) {
      case 0:
      case 1:
      case 2: return Variable();
      case 3:
      case 4: return Number();
      case 5: return depth > 0 ? Name() + L"[" + Expression(depth - 1) + L"]" : Name();
      case 6: return depth > 0 ? Call(depth) : Number();
      case 7:
      case 8: {
        static const wchar_t* const kUnary[] = {L"-",     L"+",       L"!",      L"~",       L"NOT ",
                                                L"not ",  L"SIGNED ", L"signed ", L"FLOAT ", L"float ",
                                                L"STRING ", L"Unsigned ", L"- -"};
        return kUnary[Pick(13)] + Operand(depth);
      }
      default: return depth > 0 ? L"(" + Blank() + Expression(depth - 1) + Blank() + L")" : Name();
    }
  }
  std::wstring Expression(int depth) {
    static const wchar_t* const kOps[] = {L"+",  L"-",  L"*",  L"/",  L"%",   L"MOD", L"mod", L"<<", L">>",
                                          L"&",  L"AND", L"and", L"|", L"OR",  L"or",  L"^",   L"XOR", L"xor",
                                          L"==", L"=",  L"!=", L"<>", L"<",   L">",   L"<=",  L">=", L"&&",
                                          L"||"};
    std::wstring e = Operand(depth);
    for (int terms = Pick(4); terms > 0; --terms) {
      const std::wstring op = kOps[Pick(28)];
      // Word operators need a blank; the others sometimes go without.
      const bool word = bvsys::AsciiIsAlpha(op[0]);
      const std::wstring blank = word ? L" " : Blank();
      e += blank + op + blank + Operand(depth);
    }
    return e;
  }

  std::mt19937 m_rng;
};

TEST(ParserReference, TheDirectParserBuildsTheTablesTree) {
  // Each statement the direct parser takes gets the plain algorithm's tree,
  // node for node; each it leaves gets the tables' result through the holder,
  // errors and their places included.
  const Tables plain(true);
  CommonWriter common(20261226);
  Writer every(4242);
  std::mt19937 rng(5);
  int taken = 0;
  for (int i = 0; i < 6000; ++i) {
    const std::wstring statement = i % 3 == 2 ? every.Statement() : common.Statement();
    const std::wstring reference = Outcome(plain, statement);
    const std::wstring direct = DirectOutcome(statement);
    if (direct != L"left") {
      ++taken;
      ASSERT_EQ(direct, reference) << statement;
    }
    ASSERT_EQ(HolderOutcome(statement), reference) << statement;
    const std::wstring broken = Mutated(statement, rng);
    const std::wstring brokenReference = Outcome(plain, broken);
    const std::wstring brokenDirect = DirectOutcome(broken);
    if (brokenDirect != L"left") {
      ASSERT_EQ(brokenDirect, brokenReference) << broken;
    }
    ASSERT_EQ(HolderOutcome(broken), brokenReference) << broken;
  }
  // Most of the common statements are the direct parser's to take.
  EXPECT_GT(taken, 1500);
}

TEST(ParserReference, TrickyStatementsParseAsTheTablesParseThem) {
  const Tables plain(true);
  struct Case {
    const wchar_t* text;
    bool direct;  // the direct parser takes it
  };
  const Case cases[] = {
      {L"@SET x = 1", true},
      {L"@set X=1", true},
      {L"@SET x = 1 \t ", true},
      {L"@SETx = 1", true},  // "@SET" and the name "x"
      {L"@SET a[1][i+2] = -b[3]", true},
      {L"@SET .x = 1", true},
      {L"@SET m.a = m . b", true},
      {L"@SET c::v = c::w", true},
      {L"@SET c::f(1)", false},
      {L"@SET f()", true},
      {L"@SET f(1) = 2", false},
      {L"@SET f(a, g(b, (c)), d[1])", true},
      {L"@SET x = f(,)", false},
      {L"@SET x = a = b = c", true},
      {L"@SET = 1", false},
      {L"@EXP a ANDY b", false},
      {L"@EXP a AND b and c Or d XOR e mod f", true},
      {L"@EXP a>>=b", false},
      {L"@EXP a >= b>>c", true},
      {L"@EXP a<>b<=c>=d<<e", true},
      {L"@EXP a||b&&c|d^e&f", true},
      {L"@EXP not not -+~!x", true},
      {L"@EXP signed float string unsigned x", true},
      {L"@EXP STRING$(x)", false},
      {L"@EXP 0x1F + 0Xab + 0b101 + 017 + 08 + 0x + 0b2", false},
      {L"@EXP 0x1F + 0Xab + 0b101 + 017", true},
      {L"@EXP 08.5 + .25 + 1.5", true},
      {L"@EXP 99.", false},
      {L"@EXP a.5", false},
      {L"@EXP 1e5", false},
      {L"@EXP x // note", false},
      {L"@EXP x /* note */", false},
      {L"@EXP x / y", true},
      {L"@EXP \"text\"", false},
      {L"@EXP 'c'", false},
      {L"@EXP $PORTA.3 + $PORTB", false},
      {L"@EXP ::API.x", false},
      {L"@EXP (a", false},
      {L"@EXP a)", false},
      {L"@EXP a[1", false},
      {L"@EXP", false},
      {L"", false},
      {L"   ", false},
      {L"@EXP x\r\n", false},
      {L"@EXP caf\u00e9", false},
      {L"@LVAL a[1]", true},
      {L"@LVAL f(1)", false},
      {L"@LVAL 1", false},
      {L"@CALL f(1)", false},
      {L"@VDEF x", false},
      {L"@EXP x ? y", false},
  };
  for (const Case& c : cases) {
    const std::wstring text = c.text;
    const std::wstring reference = Outcome(plain, text);
    EXPECT_EQ(HolderOutcome(text), reference) << text;
    const std::wstring direct = DirectOutcome(text);
    if (c.direct) {
      EXPECT_EQ(direct, reference) << text;
    } else {
      EXPECT_EQ(direct, L"left") << text;
    }
  }
  // A NUL ends the text for both.
  const std::wstring nul(L"@EXP x\0+ y", 10);
  GS_ParseTree tree;
  std::size_t consumed = 0;
  EXPECT_TRUE(ParseWithHolder(&bvparse::ExpressionGrammar(), nul, &tree, consumed));
  EXPECT_EQ(consumed, 6u);
  EXPECT_EQ(HolderOutcome(nul), Outcome(plain, nul));
  // Nesting near and past the tree's bound, and long runs: the holder's
  // result is the tables'.
  const int inner = GS_ParseTree::kMaxDepth - 5;
  std::vector<std::wstring> deep = {
      L"@EXP " + std::wstring(150, L'(') + L"x" + std::wstring(150, L')'),
      L"@EXP " + std::wstring(inner, L'(') + L"x" + std::wstring(inner, L')'),
      L"@EXP " + std::wstring(inner + 1, L'(') + L"x" + std::wstring(inner + 1, L')'),
      L"@EXP " + std::wstring(20000, L'-') + L"x",
      L"@SET t" + std::wstring(2000, L'[') + L"i",
  };
  std::wstring sum = L"@EXP x", args = L"@EXP f(x", shorter = L"@EXP x";
  for (int i = 0; i < 5000; ++i) {
    sum += L"+x";
    args += L",x";
    if (i < 500) shorter += L"+x";
  }
  deep.push_back(sum);
  deep.push_back(args + L")");
  deep.push_back(shorter);
  // Calls of up to and past the arguments the engine takes at one ")".
  for (int count : {10, 23, 24, 25, 40, 60, 100}) {
    std::wstring call = L"@EXP f(x";
    for (int i = 1; i < count; ++i) call += L",x";
    deep.push_back(call + L")");
  }
  for (const std::wstring& s : deep) EXPECT_EQ(HolderOutcome(s), Outcome(plain, s)) << s.substr(0, 40);
  EXPECT_EQ(DirectOutcome(deep[0]), Outcome(plain, deep[0]));
  EXPECT_EQ(DirectOutcome(shorter), Outcome(plain, shorter));
}

TEST(ParserReference, CallsOfAnyArgumentCountParse) {
  // At a call's ")" every argument's level of the list is reduced at once:
  // however many there are, the statement parses (until the tree's depth
  // bound), the same way by the plain algorithm, the quick one, the holder
  // and the direct parser.
  const Tables plain(true);
  const Tables builtin(false);
  struct Form {
    const wchar_t* head;
    const wchar_t* argument;
    bool direct;  // a form the direct parser takes
  };
  const Form forms[] = {
      {L"@EXP f(", L"x", true},
      {L"@SET y = f(", L"a + 1", true},
      {L"@SET f(", L"g(b, 2)", true},
      {L"@CALL c::m(", L"-x", false},
      {L"@CALL ::API.x(", L"t[i]", false},
  };
  for (const Form& form : forms) {
    for (int count : {1, 2, 24, 25, 50, 51, 52, 53, 64, 100, 150, 200, 250}) {
      std::wstring call = form.head;
      for (int i = 0; i < count; ++i) call += (i ? L", " : L"") + std::wstring(form.argument);
      call += L")";
      const std::wstring reference = Outcome(plain, call);
      ASSERT_EQ(reference.substr(0, 3), L"ok ") << count << " " << call.substr(0, 40);
      EXPECT_EQ(Outcome(builtin, call), reference) << count << " " << call.substr(0, 40);
      EXPECT_EQ(HolderOutcome(call), reference) << count << " " << call.substr(0, 40);
      const std::wstring direct = DirectOutcome(call);
      if (form.direct && count <= 150) {
        EXPECT_EQ(direct, reference) << count << " " << call.substr(0, 40);
      } else if (direct != L"left") {
        EXPECT_EQ(direct, reference) << count << " " << call.substr(0, 40);
      }
      // One list node for each argument.
      GS_ParseTree tree;
      std::size_t consumed = 0;
      ASSERT_TRUE(ParseWithHolder(&bvparse::ExpressionGrammar(), call, &tree, consumed));
      int lists = 0;
      for (const ParseNode* node = tree.Nodes().first; node; node = node->next)
        if (node->IsNamed() && node->Name() == L"exp_args") ++lists;
      EXPECT_EQ(lists, count * (form.argument == std::wstring(L"g(b, 2)") ? 3 : 1)) << call.substr(0, 40);
    }
  }
  // Past the tree's depth bound the call is refused as too deep, not as a
  // table that loops.
  std::wstring call = L"@EXP f(x";
  for (int i = 1; i < 2000; ++i) call += L",x";
  call += L")";
  GS_ParseTree tree;
  std::size_t consumed = 0;
  ParseStatus status = kParseOk;
  EXPECT_FALSE(ParseWithHolder(&bvparse::ExpressionGrammar(), call, &tree, consumed, &status));
  EXPECT_EQ(status, kParseTooDeep);
  EXPECT_EQ(Outcome(builtin, call), Outcome(plain, call));
}

TEST(ParserReference, TheDirectParserAddsToNoList) {
  // A list that holds nodes already is the engine's to add to.
  GS_ParseTree tree;
  std::size_t consumed = 0;
  ASSERT_TRUE(ParseWithHolder(&bvparse::ExpressionGrammar(), L"@EXP a", &tree, consumed));
  EXPECT_FALSE(bvparse::ParseDirect(bvparse::ExpressionGrammar(), L"@EXP b", 6, &tree));
  ASSERT_TRUE(ParseWithHolder(&bvparse::ExpressionGrammar(), L"@EXP b", &tree, consumed));
  int nodes = 0;
  for (const ParseNode* node = tree.Nodes().first; node; node = node->next) ++nodes;
  GS_ParseTree once;
  ASSERT_TRUE(ParseWithHolder(&bvparse::ExpressionGrammar(), L"@EXP a", &once, consumed));
  int single = 0;
  for (const ParseNode* node = once.Nodes().first; node; node = node->next) ++single;
  EXPECT_EQ(nodes, 2 * single);
}

}  // namespace
