// Grammar tables: the built-in pair, the check that refuses unsound tables,
// loading tables from files and the process-wide holder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/text/convert.h"
#include "expression/parser/nodedispatch.h"
#include "expression/parser/parseengine.h"

namespace {

namespace fmt = bvparse::format;
using Bytes = std::vector<uint8_t>;

// Returns a fresh copy, so a test can overwrite or shorten the bytes without touching the built-in
// table.
Bytes BuiltinParser() {
  return Bytes(bvparse::BuiltinParserTable(),
               bvparse::BuiltinParserTable() + bvparse::BuiltinParserTableSize());
}
Bytes BuiltinLexer() {
  return Bytes(bvparse::BuiltinLexerTable(), bvparse::BuiltinLexerTable() + bvparse::BuiltinLexerTableSize());
}

// Joins four bytes, lowest first, so 35 00 00 00 in hex reads as 53. There is no bounds check: at
// + 3 must lie inside the table. The casts come before the shifts so that a top byte of 0x80 or
// more isn't shifted into the sign bit of an int.
uint32_t Get(const Bytes& t, size_t at) {
  return uint32_t(t[at]) | uint32_t(t[at + 1]) << 8 | uint32_t(t[at + 2]) << 16 | uint32_t(t[at + 3]) << 24;
}
// The inverse of Get: 185 is stored as the bytes B9 00 00 00 in hex. It overwrites in place, so
// the size and address of the vector's data stay the same.
void Put(Bytes& t, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) t[at + size_t(i)] = uint8_t(v >> (8 * i));
}
// Takes a word index, while Get and Put take byte positions. The section offsets read this way are
// byte positions already, so the tests pass them to Put without multiplying by 4.
uint32_t HeaderWord(const Bytes& t, uint32_t word) { return Get(t, 4 * word); }

// A temporary file that is removed with the object.
class TempFile {
 public:
  // mkstemp replaces the six X characters in name, which is why name is a writable array, and
  // creates the file. The descriptor is closed at once because the bytes are written by path.
  explicit TempFile(const Bytes& bytes) {
    char name[] = "/tmp/belvor_grammar_XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    close(fd);
    m_path = name;
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before a test hands out Path().
    std::ofstream(m_path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ~TempFile() { std::remove(m_path.c_str()); }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// Reports only whether the whole call succeeds; the tree and the consumed count are dropped.
bool ParsesWith(const GrammarHolder& holder, const wchar_t* text) {
  GS_ParseTree tree;
  std::size_t consumed = 0;
  return ParseWithHolder(&holder, text, &tree, consumed);
}

TEST(GrammarTables, BuiltinTablesAreSoundAndDescribeTheLanguage) {
  std::string reason;
  EXPECT_TRUE(CheckGrammarTable(bvparse::BuiltinParserTable(), bvparse::BuiltinParserTableSize(), &reason))
      << reason;
  EXPECT_TRUE(CheckGrammarTable(bvparse::BuiltinLexerTable(), bvparse::BuiltinLexerTableSize(), &reason))
      << reason;

  const GrammarHeader& parser = bvparse::ExpressionGrammar().Parser();
  EXPECT_EQ(parser.Type(), 4u);
  EXPECT_EQ(parser.TerminalCount(), 53u);
  EXPECT_EQ(parser.Word(fmt::kNonterminalCount), 44u);
  EXPECT_EQ(parser.Word(fmt::kRuleCount), 108u);
  // With 53 terminals numbered from 0, the end of the input is the last one, 52. Its entry in the
  // list below is the empty string.
  EXPECT_EQ(parser.endTerminal, 52);
  const char* const terminals[] = {
      "UNSIGNED", "STRING", "SIGNED", "FLOAT",      "@VDEF",   "@LVAL",   "@CALL",   "@SET",
      "@EXP",     "XOR",    "NOT",    "MOD",        "AND",     "||",      "OR",      ">>",
      ">=",       "==",     "<>",     "<=",         "<<",      "::",      "&&",      "!=",
      "~",        "|",      "^",      "]",          "[",       ">",       "=",       "<",
      "/",        ".",      "-",      ",",          "+",       "*",       ")",       "(",
      "&",        "%",      "!",      "stringfunc", "portpin", "integer", "comment", "string",
      "float",    "port",   "name",   "char",       ""};
  // The position in the list is the terminal's number, so reordering the list breaks the test.
  // Other tests lean on this numbering too: 43 is "stringfunc".
  for (int32_t t = 0; t < 53; ++t) EXPECT_EQ(Utf16ToUtf8(TerminalName(parser, t)), terminals[t]) << t;
  // One below the first and one above the last terminal both give an empty name instead of reading
  // outside the records.
  EXPECT_EQ(TerminalName(parser, -1), L"");
  EXPECT_EQ(TerminalName(parser, 53), L"");
  EXPECT_EQ(TerminalName(bvparse::ExpressionGrammar().Lexer(), 0), L"");  // a lexer has no names
  EXPECT_EQ(bvparse::ExpressionGrammar().Lexer().Type(), 1u);
}

TEST(GrammarTables, UnsoundTablesAreRefusedWithAReason) {
  struct Case {
    // Only a part of the expected message: the test searches for it inside the reason that the
    // check returns.
    const char* reason;
    bool lexer;
    std::function<void(Bytes&)> spoil;
  };
  // Each entry damages one thing. Many numbers are the first value out of range: rules run from 0
  // to 107, nonterminals from 0 to 43 and terminals from 0 to 52, so 108, 44 and 53 are refused.
  // Values such as 0xFFFFFFF0 also probe the arithmetic, since adding an offset of 16 or more
  // wraps around in 32 bits. An offset of 8 bytes before the end leaves a section too little room.
  // In the right-hand sides an item takes 8 bytes, so 8 * 3 + 4 is the second word of item 3.
  const Case cases[] = {
      {"shorter than its header", false, [](Bytes& t) { t.resize(60); }},
      {"size word", false, [](Bytes& t) { t.resize(t.size() - 4); }},
      {"unknown table type", false, [](Bytes& t) { Put(t, 4 * fmt::kType, 2); }},
      {"no states", true, [](Bytes& t) { Put(t, 4 * fmt::kStateCount, 0); }},
      {"start state", false, [](Bytes& t) { Put(t, 4 * fmt::kStartState, 185); }},
      {"action table section", false, [](Bytes& t) { Put(t, 4 * fmt::kOffActions, uint32_t(t.size()) - 8); }},
      {"string section", true, [](Bytes& t) { Put(t, 4 * fmt::kStringBytes, 0xFFFFFFF0); }},
      {"terminal record section", false,
       [](Bytes& t) { Put(t, 4 * fmt::kOffTerminals, uint32_t(t.size()) - 4); }},
      {"not a valid parser action", false,
       [](Bytes& t) { Put(t, HeaderWord(t, fmt::kOffActions), fmt::MakeAction(fmt::kActShift, 185)); }},
      {"not a valid parser action", false,
       [](Bytes& t) { Put(t, HeaderWord(t, fmt::kOffActions), fmt::MakeAction(fmt::kActReduce, 108)); }},
      {"not a valid parser action", false,
       [](Bytes& t) { Put(t, HeaderWord(t, fmt::kOffActions), fmt::MakeAction(fmt::kActList, 0)); }},
      {"not a goto", false,
       [](Bytes& t) { Put(t, HeaderWord(t, fmt::kOffGotos), fmt::MakeAction(fmt::kActGoto, 999)); }},
      {"reduces to a nonterminal", false, [](Bytes& t) { Put(t, HeaderWord(t, fmt::kOffRules), 44); }},
      {"items outside", false,
       [](Bytes& t) { Put(t, HeaderWord(t, fmt::kOffRules) + 4 * fmt::kRuleFirstItem, 0xFFFFFFFF); }},
      {"name outside", false,
       [](Bytes& t) { Put(t, HeaderWord(t, fmt::kOffRules) + 4 * fmt::kRuleNameLength, 0x10000); }},
      {"unknown kind", false, [](Bytes& t) { Put(t, HeaderWord(t, fmt::kOffRhs), 9); }},
      {"names a terminal outside", false,
       [](Bytes& t) { Put(t, HeaderWord(t, fmt::kOffRhs) + 8 * 3 + 4, 53); }},  // the token of "comment"
      {"end of the input", false,
       [](Bytes& t) { Put(t, HeaderWord(t, fmt::kOffTerminals) + 8 * 52 + 4, 4); }},
      {"class order entry", true, [](Bytes& t) { Put(t, HeaderWord(t, fmt::kOffClassOrder) + 4, 5000); }},
      {"range of class", true, [](Bytes& t) { Put(t, HeaderWord(t, fmt::kOffTerminals), 0xFFFFFFF0); }},
      {"state records of at least", true, [](Bytes& t) { Put(t, 4 * fmt::kStateRecordSize, 4); }},
      {"not a valid lexer action", true,
       [](Bytes& t) { Put(t, HeaderWord(t, fmt::kOffActions), fmt::MakeAction(fmt::kLexMove, 5000)); }},
      {"not a valid lexer action", true,
       [](Bytes& t) { Put(t, HeaderWord(t, fmt::kOffActions), fmt::MakeAction(fmt::kLexOpen, 1)); }},
      // An action list that runs to the end of its section without a 0 word.
      {"not a valid lexer action", true,
       [](Bytes& t) {
         // Both values come from the header: where the lists start, in bytes, and how many 4-byte
         // words they fill.
         const uint32_t lists = HeaderWord(t, fmt::kOffActionLists),
                        words = HeaderWord(t, fmt::kActionListWords);
         // Word number words - 1 is the last of the section, so a list reaching it finds an action
         // there and no end mark after it.
         Put(t, lists + 4 * (words - 1), fmt::MakeAction(fmt::kLexClose, 1));
       }},
  };
  for (const Case& c : cases) {
    // Every case starts from an unspoiled copy, so the damage of one case can't cause the refusal
    // of the next.
    Bytes table = c.lexer ? BuiltinLexer() : BuiltinParser();
    c.spoil(table);
    std::string reason;
    EXPECT_FALSE(CheckGrammarTable(table.data(), table.size(), &reason)) << c.reason;
    // Refusal alone isn't enough: a table turned down by some other check would pass the test
    // without proving that this one works.
    EXPECT_NE(reason.find(c.reason), std::string::npos)
        << "expected \"" << c.reason << "\", got \"" << reason << "\"";
  }
  // Passing no reason string is allowed; the answer is then just false.
  EXPECT_FALSE(CheckGrammarTable(nullptr, 0, nullptr));
}

TEST(GrammarTables, ATableThatGoesOnReducingIsStopped) {
  // A table that passes the check but whose start state, at the end of the
  // input, reduces an empty rule whose goto is the start state again: every
  // reduction leads to the same one. The run stops after a bounded number of
  // reductions, with its nodes gone: with a tree, when the nodes a text may
  // make run out; without one, at the budget of reductions between shifts.
  Bytes table = BuiltinParser();
  GrammarHeader sound;
  FixUpGrammarTable(sound, table.data());
  // The numbers needed for the patch are read from the sound table before any byte of it changes.
  const uint32_t states = sound.StateCount(), start = sound.StartState();
  ASSERT_GE(sound.endTerminal, 0);
  const uint32_t rules = sound.Word(fmt::kRuleCount);
  // The rule count, which is no valid rule number, stands for "none found". The loop ends at the
  // first rule with an empty right-hand side, and the assertion after it stops the test if there
  // is none.
  uint32_t empty = rules;
  for (uint32_t r = 0; r < rules && empty == rules; ++r)
    if (sound.RuleWord(r, fmt::kRuleLength) == 0) empty = r;
  ASSERT_LT(empty, rules);
  const uint32_t lhs = sound.RuleWord(empty, fmt::kRuleLhs);
  // Actions are stored by terminal, then by state, so the word index is terminal * states + state.
  // This entry is the one for the end of the input in the start state.
  Put(table, HeaderWord(table, fmt::kOffActions) + 4 * (uint32_t(sound.endTerminal) * states + start),
      fmt::MakeAction(fmt::kActReduce, empty));
  // Gotos are laid out the same way, with the nonterminal in place of the terminal. An empty rule
  // takes nothing off the parse stack, so the start state is on top again and this goto leads back
  // to it.
  Put(table, HeaderWord(table, fmt::kOffGotos) + 4 * (lhs * states + start), fmt::MakeAction(fmt::kActGoto, start));
  std::string reason;
  // The test depends on this passing: each patched entry is valid by itself, and only the run can
  // notice the loop.
  ASSERT_TRUE(CheckGrammarTable(table.data(), table.size(), &reason)) << reason;
  GrammarHeader looping;
  FixUpGrammarTable(looping, table.data());
  ParseRequest request;
  request.table = &looping;
  // Only the parser table is altered; the tokens still come from the built-in lexer.
  request.lexer = &bvparse::ExpressionGrammar().Lexer();
  // Neither text contains a token, so the parser meets the end of the input in its start state,
  // where the patched action waits.
  for (const wchar_t* text : {L"", L"   "}) {
    request.text = text;
    GS_ParseTree tree;
    std::size_t consumed = 0;
    ParseStatus status = kParseOk;
    EXPECT_FALSE(ParseText(&request, consumed, &tree, &status));
    EXPECT_NE(status, kParseOk);
    EXPECT_TRUE(tree.Nodes().Empty());
    std::wstring token;
    int32_t terminal = 0;
    // The same request without a tree, so the limit on nodes can't be what ends this run.
    EXPECT_FALSE(MatchText(&request, &token, consumed, terminal));
  }
}

TEST(GrammarTables, LoadingFilesChecksThemFirst) {
  GrammarHolder holder(bvparse::BuiltinParserTable(), bvparse::BuiltinLexerTable());
  ASSERT_TRUE(holder.IsBuiltin());
  ASSERT_TRUE(ParsesWith(holder, L"@EXP a+1"));

  // A broken lexer file is refused and the installed lexer stays.
  Bytes broken = BuiltinLexer();
  // The action section now claims to start almost 2 GiB into the table, far past its end. The
  // value still fits a signed 32-bit number, so it doesn't show up as negative.
  Put(broken, 4 * fmt::kOffActions, 0x7FFFFFF0);
  const TempFile brokenFile(broken);
  std::string reason;
  // After each refused file the test parses again, to show that a failed load leaves the holder
  // working.
  EXPECT_FALSE(holder.LoadLexerFile(brokenFile.Path(), &reason));
  EXPECT_NE(reason.find("outside the table"), std::string::npos) << reason;
  EXPECT_TRUE(holder.IsBuiltin());
  EXPECT_TRUE(ParsesWith(holder, L"@EXP a+1"));

  EXPECT_FALSE(holder.LoadLexerFile("/nonexistent/lexer.bin", &reason));
  EXPECT_NE(reason.find("does not open"), std::string::npos) << reason;
  const TempFile parserFile(BuiltinParser());
  // This file is a sound table of the wrong kind, so it must be refused for its type and not for
  // damage. The same file is loaded as a parser further down.
  EXPECT_FALSE(holder.LoadLexerFile(parserFile.Path(), &reason));
  EXPECT_NE(reason.find("not a lexer table"), std::string::npos) << reason;
  const TempFile garbage(Bytes(5000, 0xA5));
  // The reason isn't compared here, because which check trips first on such bytes doesn't matter.
  EXPECT_FALSE(holder.LoadParserFile(garbage.Path(), &reason));
  EXPECT_TRUE(ParsesWith(holder, L"@EXP a+1"));

  // Sound files are installed in place of the built-in halves, and restored.
  const TempFile lexerFile(BuiltinLexer());
  ASSERT_TRUE(holder.LoadLexerFile(lexerFile.Path(), &reason)) << reason;
  ASSERT_TRUE(holder.LoadParserFile(parserFile.Path(), &reason)) << reason;
  EXPECT_FALSE(holder.IsBuiltin());
  EXPECT_TRUE(ParsesWith(holder, L"@SET x = f(1, 2)"));
  // An assignment without a right-hand side must still fail, so the loaded tables are shown to
  // refuse as well as accept.
  EXPECT_FALSE(ParsesWith(holder, L"@SET x = "));
  // The halves are restored separately, and IsBuiltin is expected to be true only after both
  // calls.
  holder.RestoreBuiltinLexer();
  holder.RestoreBuiltinParser();
  EXPECT_TRUE(holder.IsBuiltin());

  EXPECT_EQ(GrammarHolder::Get(1), nullptr);
  EXPECT_EQ(GrammarHolder::Get(-1), nullptr);
  EXPECT_NE(GrammarHolder::Get(0), nullptr);
}

TEST(GrammarTables, EmptyHolderAndHeadersParseNothing) {
  GrammarHolder empty;
  GS_ParseTree tree;
  // Starts at 7 so that the 0 expected below proves that the failing call wrote it.
  std::size_t consumed = 7;
  EXPECT_FALSE(ParseWithHolder(&empty, L"@EXP a", &tree, consumed));
  EXPECT_EQ(consumed, 0u);
  EXPECT_FALSE(ParseWithHolder(nullptr, L"@EXP a", &tree, consumed));
  std::wstring name;
  EXPECT_FALSE(ClassifyToken(&empty, L"a", name, consumed));

  // A parser without a lexer finds no tokens.
  GrammarHeader parser;
  FixUpGrammarTable(parser, bvparse::BuiltinParserTable());
  // The default-made header stands for the absent lexer half.
  GrammarHolder noLexer(parser, GrammarHeader());
  ParseStatus status;
  EXPECT_FALSE(ParseWithHolder(&noLexer, L"@EXP a", &tree, consumed, &status));
  // The status tells a text in which no token was found apart from other failures.
  EXPECT_EQ(status, kParseNoToken);

  // Works on a copy that already holds a table, so the null pointer has something to clear.
  GrammarHeader cleared = parser;
  FixUpGrammarTable(cleared, nullptr);
  EXPECT_TRUE(cleared.Empty());
  EXPECT_FALSE(cleared.IsParser());
}

TEST(GrammarTables, InitInstallsTheBuiltinTablesOnce) {
  // This is the holder of the whole process, so what the test leaves in it is seen by later tests
  // in the same run. The forced call at the end puts the built-in tables back.
  GrammarHolder& holder = *GrammarHolder::Get(0);
  InitExpressionGrammars(false);
  ASSERT_TRUE(holder.IsBuiltin());
  const TempFile lexerFile(BuiltinLexer());
  ASSERT_TRUE(holder.LoadLexerFile(lexerFile.Path()));
  InitExpressionGrammars(false);  // already done: the loaded lexer stays
  // One loaded half is enough to make IsBuiltin false, even though the parser is still the
  // built-in one.
  EXPECT_FALSE(holder.IsBuiltin());
  InitExpressionGrammars(true);  // force reinstalls the built-in tables
  EXPECT_TRUE(holder.IsBuiltin());
}

TEST(GrammarTables, RequestFlagsAndRawRuns) {
  const GrammarHolder& holder = bvparse::ExpressionGrammar();
  // One request is reused for the runs below, and its fields keep their values between them. Each
  // section therefore has to reset the flags or the length set by the one before.
  ParseRequest request;
  request.table = &holder.Parser();
  request.lexer = &holder.Lexer();

  // Ending the input where no token fits: the statement before it parses.
  request.text = L"@EXP a b";
  request.scanFlags = kScanEndAtError;
  GS_ParseTree tree;
  std::size_t consumed = 0;
  EXPECT_TRUE(ParseText(&request, consumed, &tree));
  // "@EXP a " is seven characters: the blank before the b is counted, the b is not.
  EXPECT_EQ(consumed, 7u);
  // The node text is made of the tokens alone, so the blank between them is missing.
  EXPECT_EQ(tree.NodeText(), L"@EXPa");

  // Collapsing nameless single-child nodes.
  request.text = L"@EXP f(1) // c";
  request.scanFlags = 0;
  request.buildFlags = kBuildCollapse;
  ASSERT_TRUE(ParseText(&request, consumed, &tree));
  // Named nodes stay even with a single child, as in expression(exp_integer("1")); the empty ()
  // shows a nameless node without children that also stays.
  EXPECT_EQ(bvparse::TreeText(tree.Root()),
            L"root(command(cmd_exp('@EXP' expression(exp_call(\"f\" '(' "
            L"exp_args(expression(exp_integer(\"1\")) ()) "
            L"')')))) comment(\"// c\"))");

  // A length shorter than the text.
  request.buildFlags = 0;
  request.text = L"@EXP ab";
  // Six of the seven characters, so the name is cut to "a" and the b is never read.
  request.length = 6;
  ASSERT_TRUE(ParseText(&request, consumed, &tree));
  EXPECT_EQ(tree.NodeText(), L"@EXPa");

  // A run without a tree, and a lexer run that hands back the token's text.
  request.length = -1;
  // Any value other than -1 would do as a start, so that the check below sees a real write.
  int32_t terminal = 5;
  std::wstring token;
  request.text = L"@EXP a+1";
  EXPECT_TRUE(MatchText(&request, &token, consumed, terminal));
  EXPECT_EQ(consumed, 8u);
  EXPECT_EQ(terminal, -1);  // the last rule's value word
  ParseRequest lex;
  // With a lexer table as the main table, MatchText reads a single token and gives its terminal
  // number, here 43 for "stringfunc".
  lex.table = &holder.Lexer();
  lex.text = L"Left$(x)";
  lex.scanFlags = kScanFold;
  EXPECT_TRUE(MatchText(&lex, &token, consumed, terminal));
  // The token keeps the capital L of the text although the scan folds case.
  EXPECT_EQ(token, L"Left$");
  EXPECT_EQ(terminal, 43);
  lex.text = L"#";
  EXPECT_FALSE(MatchText(&lex, &token, consumed, terminal));
  // A failed match also clears the results: "Left$" and 43 from the run before must be gone.
  EXPECT_EQ(token, L"");
  EXPECT_EQ(terminal, -1);

  // A lexer table is no parser table, and missing pieces give false with 0.
  request.table = &holder.Lexer();
  EXPECT_FALSE(ParseText(&request, consumed, &tree));
  EXPECT_EQ(consumed, 0u);
  EXPECT_FALSE(ParseText(nullptr, consumed, &tree));
  // The right table goes back in, so that the missing tree is the only cause of the next failure.
  request.table = &holder.Parser();
  EXPECT_FALSE(ParseText(&request, consumed, nullptr));
}

}  // namespace

namespace {

// The names of the tree's nodes in tree order, each with its handler slot.
std::wstring NamesAndSlots(const GS_ParseTree& tree) {
  // Writes a node before its children, each as name, colon, slot number and a blank. Two trees
  // with the same string have the same nodes in the same order, though token texts aren't
  // compared.
  std::wstring out;
  // A std::function and not auto, because the lambda has to call itself by name. It captures by
  // reference, and the recursion goes as deep as the tree.
  std::function<void(const ParseNode*)> visit = [&](const ParseNode* node) {
    out += std::wstring(node->Name()) + L":" + std::to_wstring(BVE_ParseTree::SlotOf(node)) + L" ";
    // Items form a linked list in text order. Those that aren't child nodes, and children that are
    // null, are passed over.
    for (const ParseItem* item = node->firstItem; item; item = item->next)
      if (item->kind == ParseItem::kChild && item->child) visit(item->child);
  };
  if (tree.Root()) visit(tree.Root());
  return out;
}

}  // namespace

// Nodes refer to names kept for the process: a tree outlives the table that
// named it, and a table loaded later (even into the same memory) names its
// nodes by its own rules, not by what an earlier table called them.
TEST(GrammarTables, NodeNamesOutliveTheirTableAndFollowTheTableInUse) {
  GrammarHolder holder(bvparse::BuiltinParserTable(), bvparse::BuiltinLexerTable());
  const wchar_t* const text = L"@SET x = a + 1";
  GS_ParseTree builtin;
  std::size_t consumed = 0;
  ASSERT_TRUE(ParseWithHolder(&holder, text, &builtin, consumed));
  const std::wstring expected = NamesAndSlots(builtin);
  // Guards the later comparisons: without an exp_add node in the tree, the renaming below would
  // prove nothing.
  ASSERT_NE(expected.find(L"exp_add:" + std::to_wstring(BVE_ParseTree::kExpAdd)), std::wstring::npos)
      << expected;

  // The same table read from a file: the same names and slots, and they stay
  // readable once the file's table is gone.
  const TempFile same(BuiltinParser());
  std::string reason;
  ASSERT_TRUE(holder.LoadParserFile(same.Path(), &reason)) << reason;
  GS_ParseTree loaded;
  ASSERT_TRUE(ParseWithHolder(&holder, text, &loaded, consumed));
  EXPECT_EQ(NamesAndSlots(loaded), expected);
  // Putting the built-in parser back drops the table that named this tree's nodes, so the next
  // line reads names whose table is no longer installed.
  holder.RestoreBuiltinParser();
  EXPECT_EQ(NamesAndSlots(loaded), expected);

  // A table whose rules call the sum something else: its nodes carry that
  // name and reach no handler.
  Bytes renamed = BuiltinParser();
  // Both names have seven letters, so no offset or length in the table changes and the renamed
  // table still passes the check.
  const std::string from = "exp_add", to = "exp_adX";
  size_t replaced = 0;
  // Searches the raw bytes instead of the rule records, so every occurrence is changed, also one
  // inside a longer name. The bound keeps the comparison within the vector.
  for (size_t at = 0; at + from.size() <= renamed.size(); ++at) {
    if (std::equal(from.begin(), from.end(), renamed.begin() + ptrdiff_t(at))) {
      std::copy(to.begin(), to.end(), renamed.begin() + ptrdiff_t(at));
      ++replaced;
    }
  }
  // If the name weren't found, round 0 would load an unchanged table and fail for a misleading
  // reason.
  ASSERT_GT(replaced, 0u);
  // Round 0 uses the renamed rules, round 1 the original ones. The second round shows that the
  // name learned from the first table doesn't stick to the same rule later.
  for (int round = 0; round < 2; ++round) {
    const TempFile other(round == 0 ? renamed : BuiltinParser());
    ASSERT_TRUE(holder.LoadParserFile(other.Path(), &reason)) << reason;
    GS_ParseTree tree;
    ASSERT_TRUE(ParseWithHolder(&holder, text, &tree, consumed));
    const std::wstring names = NamesAndSlots(tree);
    if (round == 0) {
      EXPECT_EQ(names.find(L"exp_add:"), std::wstring::npos) << names;
      // The colon and slot are part of the search, so the node must have the new name and no
      // handler at the same time.
      EXPECT_NE(names.find(L"exp_adX:" + std::to_wstring(BVE_ParseTree::kNoSlot)), std::wstring::npos) << names;
    } else {
      EXPECT_EQ(names, expected);
    }
  }
  // The very first tree is read once more, after several tables have come and gone.
  EXPECT_EQ(NamesAndSlots(builtin), expected);
}

// Threads that parse at once each name their nodes alike.
TEST(GrammarTables, ThreadsParsingAtOnceNameNodesAlike) {
  const std::vector<std::wstring> texts = {L"@SET x = a + 1", L"@EXP f(b[2], -c) * (d || e)",
                                           L"@SET s = \"t\" // note", L"@EXP m.x <= 0x1F"};
  // Filled on one thread before the others start; the threads only read it, so it needs no lock.
  std::vector<std::wstring> expected;
  for (const std::wstring& text : texts) {
    GS_ParseTree tree;
    std::size_t consumed = 0;
    ASSERT_TRUE(ParseWithHolder(&bvparse::ExpressionGrammar(), text, &tree, consumed)) << Utf16ToUtf8(text);
    expected.push_back(NamesAndSlots(tree));
  }
  // One counter per thread. Each thread writes its own element only, and the vector never grows
  // while they run, so the counters need no lock either.
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < mismatches.size(); ++t) {
    // t is captured by value because the loop goes on changing it. The rest is captured by
    // reference and outlives the threads, which are joined before the test ends.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        // Shifts the order by the thread number, so the threads work on different texts in the
        // same round: thread 2 in round 3 takes text 5 % 4 = 1.
        const size_t k = (t + size_t(round)) % texts.size();
        GS_ParseTree tree;
        std::size_t consumed = 0;
        if (!ParseWithHolder(&bvparse::ExpressionGrammar(), texts[k], &tree, consumed) ||
            NamesAndSlots(tree) != expected[k])
          ++mismatches[t];
      }
    });
  }
  // All joins come before the counters are read; reading earlier would race with the threads.
  for (std::thread& thread : threads) thread.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}
