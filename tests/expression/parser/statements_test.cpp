// The expression language as the built-in tables define it: the trees each
// statement form builds, what fails and where, and single-token
// classification.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/text/convert.h"
#include "expression/parser/parseengine.h"
#include "expression/parser/parser_helpers.h"

using parsertest::ExpressionText;
using parsertest::Parse;

namespace {

// One source text and the printed form of its tree. A named node prints as its name with its items
// in parentheses, a nameless one as bare parentheses, so "()" is an empty optional part or list.
// Literals stand in single quotes in the grammar's own spelling, so "@vdef" in the text prints as
// '@VDEF'. Other tokens stand in double quotes as they were written, with inner quotes and
// backslashes escaped. In whole statements, the last item of root is the list of trailing
// comments.
struct TreeCase {
  const wchar_t* text;
  const wchar_t* tree;
};

// Whole statements: every mode keyword and the tree around the expression.
const TreeCase kStatements[] = {
    {L"@EXP a-b-c",
     L"root(command(cmd_exp('@EXP' expression(exp_sub(exp_sub(exp_var(\"a\") '-' exp_var(\"b\")) '-' "
     L"exp_var(\"c\"))))) ())"},
    // Only the first "=" after the target assigns; the second compares.
    {L"@SET x = y = 1",
     L"root(command(cmd_set('@SET' expression(exp_assign(exp_var(\"x\") '=' exp_eq(exp_var(\"y\") '=' "
     L"exp_integer(\"1\")))))) ())"},
    {L"@SET a[i] = b",
     L"root(command(cmd_set('@SET' expression(exp_assign(exp_array(exp_var(\"a\") '[' exp_var(\"i\") ']') "
     L"'=' "
     L"exp_var(\"b\"))))) ())"},
    {L"@SET f(1)",
     L"root(command(cmd_set('@SET' expression(exp_call(\"f\" '(' (exp_args(expression(exp_integer(\"1\")) "
     L"())) "
     L"')')))) ())"},
    {L"@LVAL a[1][2]",
     L"root(command(cmd_lval('@LVAL' expression(exp_array(exp_array(exp_var(\"a\") '[' exp_integer(\"1\") "
     L"']') '[' "
     L"exp_integer(\"2\") ']')))) ())"},
    {L"@LVAL $PORTA.3", L"root(command(cmd_lval('@LVAL' expression(exp_portpin(\"$PORTA.3\")))) ())"},
    {L"@VDEF x", L"root(command(cmd_vdef('@VDEF' expression(exp_var(\"x\")))) ())"},
    {L"@vdef m.x", L"root(command(cmd_vdef('@VDEF' expression(exp_struct(\"m\" '.' \"x\")))) ())"},
    {L"@CALL x = c::m()",
     L"root(command(cmd_call('@CALL' expression(exp_assign(exp_var(\"x\") '=' exp_component(\"c\" '::' \"m\" "
     L"'(' () "
     L"')'))))) ())"},
    {L"@Call ::API.x(1)",
     L"root(command(cmd_call('@CALL' expression(exp_interface('::' \"API\" (((\'.\' \"x\") ())) '(' "
     L"(exp_args(expression(exp_integer(\"1\")) ())) ')')))) ())"},
    {L"@EXP x // note", L"root(command(cmd_exp('@EXP' expression(exp_var(\"x\")))) (comment(\"// note\")))"},
    {L"@EXP x/* a\n b */",
     L"root(command(cmd_exp('@EXP' expression(exp_var(\"x\")))) (comment(\"/* a\n b */\")))"},
};

// What the statement's expression node holds, for each rule family.
const TreeCase kExpressions[] = {
    // Precedence, loosest to tightest, and the keyword spellings of operators.
    {L"@EXP a || b && c | d ^ e & f == g < h >> i + j * k",
     L"exp_borr(exp_var(\"a\") '||' exp_band(exp_var(\"b\") '&&' exp_orr(exp_var(\"c\") '|' "
     L"exp_xor(exp_var(\"d\") "
     L"'^' exp_and(exp_var(\"e\") '&' exp_eq(exp_var(\"f\") '==' exp_lt(exp_var(\"g\") '<' "
     L"exp_lsr(exp_var(\"h\") "
     L"'>>' exp_add(exp_var(\"i\") '+' exp_mul(exp_var(\"j\") '*' exp_var(\"k\")))))))))))"},
    {L"@exp x and y", L"exp_and(exp_var(\"x\") 'AND' exp_var(\"y\"))"},
    {L"@EXP a and b or c", L"exp_orr(exp_and(exp_var(\"a\") 'AND' exp_var(\"b\")) 'OR' exp_var(\"c\"))"},
    {L"@EXP a Or b xor c mod d",
     L"exp_orr(exp_var(\"a\") 'OR' exp_xor(exp_var(\"b\") 'XOR' exp_mod(exp_var(\"c\") 'MOD' "
     L"exp_var(\"d\"))))"},
    {L"@EXP a = b", L"exp_eq(exp_var(\"a\") '=' exp_var(\"b\"))"},
    {L"@EXP a <> b != c", L"exp_ne(exp_ne(exp_var(\"a\") '<>' exp_var(\"b\")) '!=' exp_var(\"c\"))"},
    {L"@EXP a >= b <= c > d < e",
     L"exp_lt(exp_gt(exp_le(exp_ge(exp_var(\"a\") '>=' exp_var(\"b\")) '<=' exp_var(\"c\")) '>' "
     L"exp_var(\"d\")) '<' "
     L"exp_var(\"e\"))"},
    {L"@EXP a << b >> c", L"exp_lsr(exp_lsl(exp_var(\"a\") '<<' exp_var(\"b\")) '>>' exp_var(\"c\"))"},
    {L"@EXP a % b / c", L"exp_div(exp_mod(exp_var(\"a\") '%' exp_var(\"b\")) '/' exp_var(\"c\"))"},
    // Prefix operators nest to the right and bind tighter than binary ones.
    {L"@EXP -+~NOT !x",
     L"exp_neg('-' exp_pos('+' exp_not('~' exp_not('NOT' exp_bnot('!' exp_var(\"x\"))))))"},
    {L"@EXP STRING SIGNED UNSIGNED FLOAT x",
     L"exp_tostring('STRING' exp_tosigned('SIGNED' exp_tounsigned('UNSIGNED' exp_tofloat('FLOAT' "
     L"exp_var(\"x\")))))"},
    {L"@EXP -a * b", L"exp_mul(exp_neg('-' exp_var(\"a\")) '*' exp_var(\"b\"))"},
    {L"@EXP -a[1]", L"exp_neg('-' exp_array(exp_var(\"a\") '[' exp_integer(\"1\") ']'))"},
    {L"@EXP (a + b) * c",
     L"exp_mul(exp_bracket('(' exp_add(exp_var(\"a\") '+' exp_var(\"b\")) ')') '*' exp_var(\"c\"))"},
    // Literals and references.
    {L"@EXP 'c' + 0x1F + 0b101 + 017 + 42",
     L"exp_add(exp_add(exp_add(exp_add(exp_char(\"'c'\") '+' exp_integer(\"0x1F\")) '+' "
     L"exp_integer(\"0b101\")) '+' "
     L"exp_integer(\"017\")) '+' exp_integer(\"42\"))"},
    {L"@EXP .5 + 1.25", L"exp_add(exp_float(\".5\") '+' exp_float(\"1.25\"))"},
    // Long runs of name, digit and hex characters, in either case, after a
    // keyword's first letters, before a "$" or "." and at the end of the text.
    {L"@EXP Sensor_Speed_17+sensor_speed_1 * ANDY_2",
     L"exp_add(exp_var(\"Sensor_Speed_17\") '+' exp_mul(exp_var(\"sensor_speed_1\") '*' exp_var(\"ANDY_2\")))"},
    {L"@EXP abcdefghijklmnopqrstuvwxyz_0123456789 - Long_Name_Func$(x)",
     L"exp_sub(exp_var(\"abcdefghijklmnopqrstuvwxyz_0123456789\") '-' exp_call(\"Long_Name_Func$\" '(' "
     L"(exp_args(expression(exp_var(\"x\")) ())) ')'))"},
    {L"@EXP 1234567890 + 0x7fffABCD + 123.4567",
     L"exp_add(exp_add(exp_integer(\"1234567890\") '+' exp_integer(\"0x7fffABCD\")) '+' "
     L"exp_float(\"123.4567\"))"},
    {L"@EXP $Port_Name_Long.12345 + $Port_Name_Long",
     L"exp_add(exp_portpin(\"$Port_Name_Long.12345\") '+' exp_port(\"$Port_Name_Long\"))"},
    {L"@EXP \"a\\\"b\" + ''", L"exp_add(exp_string(\"\\\"a\\\\\\\"b\\\"\") '+' exp_char(\"''\"))"},
    {L"@EXP $PORTA.3 + $PORTB", L"exp_add(exp_portpin(\"$PORTA.3\") '+' exp_port(\"$PORTB\"))"},
    {L"@EXP .x", L"exp_struct('.' \"x\")"},
    {L"@EXP c::v", L"exp_compvar(\"c\" '::' \"v\")"},
    {L"@EXP ::sys", L"exp_sysvar('::' \"sys\" (()))"},
    {L"@EXP ::sys.a.b", L"exp_sysvar('::' \"sys\" ((('.' \"a\") (('.' \"b\") ()))))"},
    // Calls: every argument in an expression node, one nameless level per comma.
    {L"@EXP f()", L"exp_call(\"f\" '(' () ')')"},
    {L"@EXP f(a,b,c)",
     L"exp_call(\"f\" '(' (exp_args(expression(exp_var(\"a\")) ((',' exp_args(expression(exp_var(\"b\")) "
     L"((',' "
     L"exp_args(expression(exp_var(\"c\")) ())) ()))) ()))) ')')"},
    {L"@EXP f(g(1), 2)",
     L"exp_call(\"f\" '(' (exp_args(expression(exp_call(\"g\" '(' (exp_args(expression(exp_integer(\"1\")) "
     L"())) "
     L"')')) ((',' exp_args(expression(exp_integer(\"2\")) ())) ()))) ')')"},
    {L"@EXP Left$(s, 2)",
     L"exp_call(\"Left$\" '(' (exp_args(expression(exp_var(\"s\")) ((',' "
     L"exp_args(expression(exp_integer(\"2\")) "
     L"())) ()))) ')')"},
    {L"@EXP c::m(1)",
     L"exp_component(\"c\" '::' \"m\" '(' (exp_args(expression(exp_integer(\"1\")) ())) ')')"},
    {L"@EXP ::API.x.y(2)",
     L"exp_interface('::' \"API\" ((('.' \"x\") (('.' \"y\") ()))) '(' "
     L"(exp_args(expression(exp_integer(\"2\")) ())) "
     L"')')"},
};

// Takes each statement through the whole grammar and compares the tree from root down, including
// the comment list that follows the command.
TEST(ParserStatements, WholeStatementTrees) {
  for (const TreeCase& c : kStatements) {
    const parsertest::Parsed p = Parse(c.text);
    EXPECT_TRUE(p.ok) << Utf16ToUtf8(c.text) << " stopped at " << p.consumed;
    EXPECT_EQ(Utf16ToUtf8(p.tree), Utf16ToUtf8(c.tree)) << Utf16ToUtf8(c.text);
    // The run must reach the end of the text, trailing comment included. A matching tree alone
    // would not show that.
    EXPECT_EQ(p.consumed, std::wstring(c.text).size());
  }
}

// ExpressionText yields only what the expression node holds, so these expected trees leave out the
// root, command and cmd_exp levels that the statement test covers.
TEST(ParserStatements, ExpressionTrees) {
  for (const TreeCase& c : kExpressions)
    EXPECT_EQ(Utf16ToUtf8(ExpressionText(c.text)), Utf16ToUtf8(c.tree)) << Utf16ToUtf8(c.text);
}

// The two kinds of failure count differently. A syntax error is found after the offending token
// has been scanned, so consumed includes that token: in "@EXP a b" the "b" sits at offset 7 and
// the run stops at 8. When no token can be scanned, consumed stays at the character where the scan
// began: in "@EXP a # b" the "#" is at 7, and so is the stop. If the offending item is the end of
// the text, as in "@SET x", consumed is the text's length.
TEST(ParserStatements, FailuresReportWhereTheRunStopped) {
  struct Case {
    const wchar_t* text;
    std::size_t consumed;
    ParseStatus status;
  };
  const Case cases[] = {
      {L"", 0, kParseSyntaxError},          // the end has no action in the start state
      {L"@EXP a b", 8, kParseSyntaxError},  // just after the offending token
      {L"@EXP a # b", 7, kParseNoToken},    // at the character that starts no token
      {L"@EXP x\n", 6, kParseNoToken},      // line breaks are not white space
      {L"@EXP x\r", 6, kParseNoToken},
      {L"@EXP 1.5e3", 10, kParseSyntaxError},  // a float and then the name "e3"
      {L"@EXP 09", 7, kParseSyntaxError},      // two integers: "0" and "9"
      {L"@EXP x.y.z", 9, kParseSyntaxError},   // one member level only
      {L"@EXP \"abc", 5, kParseNoToken},       // no closing quote
      {L"@EXP a @ b", 7, kParseNoToken},
      {L"@EXP a : b", 7, kParseNoToken},
      {L"@EXP $ + 1", 5, kParseNoToken},
      {L"@EXP \x00e9", 5, kParseNoToken},
      {L"x", 1, kParseSyntaxError},           // no mode keyword
      {L"@SET 1 = x", 6, kParseSyntaxError},  // a literal is no target
      {L"@SET x", 6, kParseSyntaxError},      // an assignment or a call
      {L"@LVAL f(1)", 8, kParseSyntaxError},
      {L"@CALL x = 1", 11, kParseSyntaxError},
      {L"@EXP f(1,)", 10, kParseSyntaxError},
      {L"@EXP a[1", 8, kParseSyntaxError},
      {L"@EXP x // a\n", 11, kParseNoToken},  // a line comment ends before the break
      {L"@EXP x // a\n// b", 11, kParseNoToken},
  };
  for (const Case& c : cases) {
    GS_ParseTree tree;
    const parsertest::Parsed p = Parse(c.text, &tree);
    EXPECT_FALSE(p.ok) << Utf16ToUtf8(c.text);
    EXPECT_EQ(p.consumed, c.consumed) << Utf16ToUtf8(c.text);
    EXPECT_EQ(p.status, c.status) << Utf16ToUtf8(c.text);
    // A failed run must leave no partial tree behind, whichever status it reports.
    EXPECT_TRUE(tree.Nodes().Empty()) << Utf16ToUtf8(c.text);
  }
}

// Both parses share one tree. The second text has a complete bracket and product before its
// dangling "+", so nodes have already been built when the end of the text turns out to be an
// error.
TEST(ParserStatements, FailedParseEmptiesTheNodeList) {
  GS_ParseTree tree;
  ASSERT_TRUE(Parse(L"@EXP a+1", &tree).ok);
  ASSERT_FALSE(tree.Nodes().Empty());
  // Nodes made before the error, and those of the earlier parse, all go.
  EXPECT_FALSE(Parse(L"@EXP (a + b) * c +", &tree).ok);
  EXPECT_TRUE(tree.Nodes().Empty());
}

// Parses twice into the same tree, both times with success, and checks that Root() then answers
// for the later statement.
TEST(ParserStatements, SuccessPutsTheNewRootFirst) {
  GS_ParseTree tree;
  ASSERT_TRUE(Parse(L"@EXP a", &tree).ok);
  // Kept only to compare addresses below; it is not dereferenced after the second parse.
  ParseNode* first = tree.Root();
  ASSERT_TRUE(Parse(L"@EXP b", &tree).ok);
  EXPECT_EQ(tree.Root()->Name(), L"root");
  EXPECT_NE(tree.Root(), first);
  // NodeText joins the token texts without the white space between them, so "@EXP b" reads back as
  // "@EXPb". The "a" of the earlier statement must not show up in it.
  EXPECT_EQ(tree.NodeText(), L"@EXPb");
}

TEST(ParserStatements, TextEndsAtItsFirstNul) {
  // The explicit length of 9 is needed to get the NUL and the " b" behind it into the string.
  // Built from the literal alone, the string would end at the NUL and hold just 6 characters, and
  // the test would prove nothing.
  const std::wstring text(L"@EXP a\0 b", 9);
  const parsertest::Parsed p = Parse(text);
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(p.consumed, 6u);
}

// The offsets in this text are "@EXP" 0, "a" 6 after two blanks, "+" 8, "f" 10, "(" 11 and ")" 12,
// with the text ending at 13.
TEST(ParserStatements, OffsetsAreThoseOfTheLeftmostToken) {
  GS_ParseTree tree;
  ASSERT_TRUE(Parse(L"@EXP  a + f()", &tree).ok);
  EXPECT_EQ(tree.Root()->offset, 0u);
  const ParseNode* add = tree.FindNode(nullptr, L"exp_add");
  ASSERT_NE(add, nullptr);
  // The sum starts where its left operand does, at "a", and not at its own operator at 8.
  EXPECT_EQ(add->offset, 6u);
  EXPECT_EQ(add->lastItem->child->offset, 10u);                                // exp_call "f"
  // The items of exp_call are the name, "(", the argument node and ")", so two steps from the
  // first item lead to the arguments. Even a call without arguments has this node.
  const ParseNode* args = add->lastItem->child->firstItem->next->next->child;  // the empty argument node
  ASSERT_NE(args, nullptr);
  EXPECT_FALSE(args->IsNamed());
  EXPECT_EQ(args->offset, 12u);  // an empty node takes the lookahead's offset: ")"
  // The comment list is the last item of root and exists even when the statement has no comment.
  // Its lookahead is the end of the text.
  const ParseNode* comment = tree.Root()->lastItem->child;
  EXPECT_EQ(comment->itemCount, 0);
  EXPECT_EQ(comment->offset, 13u);  // the end of the text
}

// Item sizes are in bytes of UTF-16, two for each code unit, while node offsets count characters
// of the text. The string token here has five units and so a size of 10.
TEST(ParserStatements, ItemSizesCountUtf16Bytes) {
  GS_ParseTree tree;
  ASSERT_TRUE(Parse(L"@EXP \"a\U0001F600\" + x", &tree).ok);
  const ParseNode* string = tree.FindNode(nullptr, L"exp_string");
  ASSERT_NE(string, nullptr);
  EXPECT_EQ(string->firstItem->Text(), L"\"a\U0001F600\"");
  EXPECT_EQ(string->firstItem->size, 10u);  // quote, a, a surrogate pair, quote
  EXPECT_EQ(tree.FindNode(nullptr, L"exp_add")->firstItem->next->size, 2u);  // literal "+"
  // Five characters, "@EXP" and a blank, come before the string. Counted in bytes this would be
  // 10.
  EXPECT_EQ(tree.FindNode(nullptr, L"exp_add")->offset, 5u);
}

// Each of the four long texts deepens the tree in a different way: brackets and prefix operators
// nest inward, a left-associative sum wraps all that came before in a new exp_add for each "+",
// and an argument list goes deeper with every comma. All are valid syntax, so the depth limit has
// to be what stops them, and the status must say so.
TEST(ParserStatements, NestingIsBoundedAndFailsCleanly) {
  const int n = 100000;
  const std::wstring brackets = L"@EXP " + std::wstring(n, L'(') + L"x" + std::wstring(n, L')');
  std::wstring sum = L"@EXP x";
  for (int i = 0; i < n; ++i) sum += L"+x";
  std::wstring prefixes = L"@EXP " + std::wstring(n, L'-') + L"x";
  std::wstring args = L"@EXP f(x";
  for (int i = 0; i < n; ++i) args += L",x";
  args += L")";
  // Pointers spare a copy of each long string; the strings live until the end of the test.
  for (const std::wstring* text : std::vector<const std::wstring*>{&brackets, &sum, &prefixes, &args}) {
    GS_ParseTree tree;
    const parsertest::Parsed p = Parse(*text, &tree);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.status, kParseTooDeep);
    EXPECT_TRUE(tree.Nodes().Empty());
  }

  // Just within the bound: the tree is as deep as allowed and walks.
  const int inner = GS_ParseTree::kMaxDepth - 5;  // root, command, cmd_exp, expression, exp_var
  // Each bracket pair adds one exp_bracket level. The four outer nodes, inner brackets and the
  // closing exp_var give 4 + (kMaxDepth - 5) + 1 = kMaxDepth levels. If the grammar gains or loses
  // a level around the expression, the 5 has to change with it.
  const std::wstring deepest = L"@EXP " + std::wstring(inner, L'(') + L"x" + std::wstring(inner, L')');
  GS_ParseTree tree;
  ASSERT_TRUE(Parse(deepest, &tree).ok);
  EXPECT_EQ(bvparse::TreeDepth(tree.Root()), GS_ParseTree::kMaxDepth);
  EXPECT_TRUE(tree.WalkNode(nullptr, false, 0));
  EXPECT_EQ(tree.NodeText().size(), deepest.size() - 1);  // all but the blank
  // Dropping the five characters of "@EXP " and wrapping the rest in one more pair gives a depth
  // of kMaxDepth + 1, the first that must fail.
  EXPECT_FALSE(Parse(L"@EXP (" + deepest.substr(5) + L")").ok);
}

TEST(ParserStatements, ParsesFromManyThreadsAtOnce) {
  // Installs the tables before any thread starts, so the first parses do not depend on which
  // thread gets going first.
  InitExpressionGrammars(false);
  std::vector<std::thread> threads;
  // One counter per thread. Each thread writes only its own element, so the counters need no lock,
  // and they are read only after the joins.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop goes on changing t while the thread
    // runs. The counters are captured by reference and outlive the threads, which are joined
    // below.
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 200; ++i) {
        // Reinstalling the same built-in tables changes nothing under the parsers.
        if (i % 50 == 0) InitExpressionGrammars(true);
        // The text differs for each thread and round, for example "@SET v2 = f(a[7], b) * 2" for
        // thread 2 in round 7.
        const std::wstring text =
            L"@SET v" + std::to_wstring(t) + L" = f(a[" + std::to_wstring(i) + L"], b) * 2";
        // Parse gives an empty tree text when it fails, which is what counts as a failure here.
        if (Parse(text).tree.empty()) ++failures[size_t(t)];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

// ---- single tokens ---------------------------------------------------------------

TEST(ParserTokens, ClassifyToken) {
  // Expects one scan from the start of the text: whether a token was found, the name of its
  // terminal and how many characters it took. Text after the token plays no part in the result.
  struct Case {
    const wchar_t* text;
    bool scans;
    const wchar_t* name;
    std::size_t consumed;
  };
  // Where a longer form breaks off, the scan falls back to the longest complete token. "0x" has no
  // hex digit and gives the integer "0", "$a.b" has no pin digits and gives the port "$a", and
  // "1.5e3" stops after "1.5" because floats have no exponent.
  const Case cases[] = {
      {L"0x1Fz", true, L"integer", 4},
      {L"andy", true, L"name", 4},  // the longest match wins
      {L"and", true, L"AND", 3},    // the lower terminal wins a tie
      {L"Or", true, L"OR", 2},
      {L"@set", true, L"@SET", 4},
      {L"ORx", true, L"name", 3},
      {L"MOD2", true, L"name", 4},
      {L" x", true, L"", 1},  // white space: one character, no terminal
      {L"\tx", true, L"", 1},
      {L"x$", true, L"stringfunc", 2},
      {L"$a.b", true, L"port", 2},
      {L"$PORTA.3", true, L"portpin", 8},
      {L"$_1", true, L"port", 3},
      {L"1.5e3", true, L"float", 3},
      {L".5", true, L"float", 2},
      {L"09", true, L"integer", 1},
      {L"0x", true, L"integer", 1},
      {L"0B101", true, L"integer", 5},
      {L"0b2", true, L"integer", 1},
      {L"123abc", true, L"integer", 3},
      {L"\"a\\\"b\"", true, L"string", 6},
      {L"\"a\nb\"x", true, L"string", 5},
      {L"'ab'", true, L"char", 4},
      {L"''", true, L"char", 2},
      {L"// c\nx", true, L"comment", 4},
      {L"/* a\n */x", true, L"comment", 8},
      {L"/* a ** b */", true, L"comment", 12},
      {L"/x", true, L"/", 1},
      {L">>=", true, L">>", 2},
      {L"&&&", true, L"&&", 2},
      {L"::x", true, L"::", 2},
      {L"_", true, L"name", 1},
      {L"#", false, L"", 0},
      {L"\n", false, L"", 0},
      {L":", false, L"", 0},
      {L"@", false, L"", 0},
      {L"$1", false, L"", 0},
      {L"\"open", false, L"", 0},
      {L"\x00e9", false, L"", 0},
      {L"", false, L"", 0},
  };
  for (const Case& c : cases) {
    // The starting values match no case, so a call that fails without setting its outputs is
    // noticed: a failed scan must still yield an empty name and 0.
    std::wstring name = L"?";
    std::size_t consumed = 99;
    EXPECT_EQ(ClassifyToken(&bvparse::ExpressionGrammar(), c.text, name, consumed), c.scans)
        << Utf16ToUtf8(c.text);
    EXPECT_EQ(Utf16ToUtf8(name), Utf16ToUtf8(c.name)) << Utf16ToUtf8(c.text);
    EXPECT_EQ(consumed, c.consumed) << Utf16ToUtf8(c.text);
  }
}

// Tokens longer than the part of the text a scan first looks at for its
// end: the whole token scans, up to the text's end or its first NUL.
TEST(ParserTokens, LongTokensScanToTheirEnd) {
  const std::wstring name(5000, L'a');
  const std::wstring comment = L"/*" + std::wstring(3000, L' ') + L"*/";
  // The same 5000 letters with a NUL at index 3000, so the name must end after 3000 characters
  // although the view goes on.
  std::wstring nul = name;
  nul[3000] = L'\0';
  // The cases view these texts, which must outlive them.
  const std::wstring commentThenName = comment + L"x";
  const std::wstring openText = L"\"" + std::wstring(1000, L'b');
  struct Case {
    // A view rather than a pointer, because some cases cover only part of a longer string. Behind
    // the first 64 letters of name lies another "a" and not a NUL, so a scan that ignored the
    // view's length would run on and report too many characters.
    std::wstring_view text;
    bool scans;
    const wchar_t* terminal;
    std::size_t consumed;
  };
  const Case cases[] = {
      {name, true, L"name", 5000},
      {std::wstring_view(name).substr(0, 100), true, L"name", 100},
      {std::wstring_view(name).substr(0, 64), true, L"name", 64},
      {std::wstring_view(name).substr(0, 65), true, L"name", 65},
      {nul, true, L"name", 3000},
      {commentThenName, true, L"comment", comment.size()},
      // An open comment is a division sign.
      {std::wstring_view(comment).substr(0, comment.size() - 1), true, L"/", 1},
      {openText, false, L"", 0},
  };
  for (const Case& c : cases) {
    // Labels a failure with the text's length instead of printing thousands of characters.
    SCOPED_TRACE(c.text.size());
    std::wstring terminal;
    std::size_t consumed = 99;
    EXPECT_EQ(ClassifyToken(&bvparse::ExpressionGrammar(), c.text, terminal, consumed), c.scans);
    EXPECT_EQ(terminal, c.terminal);
    EXPECT_EQ(consumed, c.consumed);
  }
}

// Walks the terminals of the installed grammar rather than a fixed list, so a literal added to the
// tables is tested without a new case here.
TEST(ParserTokens, EveryLiteralScansAsItselfInEitherCase) {
  const GrammarHolder& holder = bvparse::ExpressionGrammar();
  int literals = 0;
  for (uint32_t t = 0; t < holder.Parser().TerminalCount(); ++t) {
    if (holder.Parser().RecordKind(t) != bvparse::format::kTermLiteral) continue;
    ++literals;
    const std::wstring spelling = TerminalName(holder.Parser(), static_cast<int32_t>(t));
    // Adding 32 turns an ASCII capital into its small letter, so "@SET" becomes "@set". Signs such
    // as ">>" have no letters and are simply scanned twice.
    std::wstring lower = spelling;
    for (wchar_t& c : lower)
      if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
    for (const std::wstring& text : {spelling, lower}) {
      std::wstring name;
      std::size_t consumed = 0;
      ASSERT_TRUE(ClassifyToken(&holder, text, name, consumed)) << Utf16ToUtf8(text);
      // The name comes back in the grammar's spelling for both texts. For keywords this also
      // checks the tie with the name terminal, since "and" would fit both.
      EXPECT_EQ(name, spelling);
      // The whole spelling must be taken: ">>" may not stop after its first ">".
      EXPECT_EQ(consumed, text.size());
    }
  }
  // Guards against a loop that skips every terminal and passes without testing anything. The count
  // must be updated when a literal is added to the grammar or removed.
  EXPECT_EQ(literals, 43);
}

}  // namespace
