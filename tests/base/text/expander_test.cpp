/*
 * Exercises the placeholder expander in its wide and narrow forms through tables of input and
 * expected result. Definitions go in first, then Expand replaces each $(name:modifiers) unit,
 * appends to the caller's output and reports where it stopped. The fixture shares one set of
 * definitions among the modifier, case and position tests, while the other tests build their own
 * expander to try nested definitions, size limits, single-unit mode and splitting into words.
 */
#include "base/text/expander.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// One row: the input, whether Expand succeeds, and the text it adds to the output. The added text
// is compared for failing rows too, since whatever was finished before the error stays in the
// output.
struct ExpandCase {
  const wchar_t* text;
  bool ok;
  const wchar_t* out;
};

// GoogleTest builds a new fixture for each test, so a definition added or changed in one test does
// not reach the next.
class ExpanderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ex_.Define(L"type", L"btn");
    ex_.Define(L"macro", L"Press");
    // Stored next to "type" as a separate entry. Placeholder names are folded to lower case before
    // the search, so $(Type) finds "btn" and only an exact Lookup reaches this value.
    ex_.Define(L"Type", L"never");
    ex_.Define(L"variable", L"count");
    ex_.Define(L"v", L"abcdef");
    ex_.Define(L"n", L"255");
    ex_.Define(L"h", L"ff");
    ex_.Define(L"p", L"banana");
    ex_.Define(L"r", L"16_ff");
    ex_.Define(L"mixed", L"MiXeD");
  }
  void Check(const ExpandCase& c) {
    // The leading "<" shows that Expand appends: an implementation that cleared or overwrote the
    // output would lose it.
    std::wstring out = L"<";
    size_t pos = 0;
    bool ok = ex_.Expand(c.text, false, pos, out);
    EXPECT_EQ(ok, c.ok) << c.text;
    EXPECT_EQ(out, std::wstring(L"<") + c.out) << c.text;
  }
  BvExpanderStd ex_;
};

TEST_F(ExpanderTest, PlaceholdersAndModifiers) {
  // With v = "abcdef", a lone count takes from the front (3 gives "abc"), a-b takes zero-based
  // positions with both ends included (1-2 gives "bc"), 2- runs to the end and -2 takes the last
  // two. A "~" removes the selected part instead, so ~1-2 leaves "adef". Bounds past the end are
  // clipped, even for a number too large for an integer. Commas separate modifier groups, and an
  // empty group is accepted only at the very end: "3," passes, ",3" and "3,,u" fail.
  const ExpandCase cases[] = {
      {L"$(type)_$(macro)", true, L"btn_Press"},
      {L"$(TYPE)", true, L"btn"},
      {L"$(variable:u)", true, L"COUNT"},
      {L"$(mixed:l)", true, L"mixed"},
      {L"a$$(b)c", true, L"a$$(b)c"},
      {L"$$$(type)", true, L"$$btn"},
      {L"$(v:3)", true, L"abc"},
      {L"$(v:1-2)", true, L"bc"},
      {L"$(v:2-)", true, L"cdef"},
      {L"$(v:-2)", true, L"ef"},
      {L"$(v:-)", true, L"abcdef"},
      {L"$(v:~2)", true, L"cdef"},
      {L"$(v:~1-2)", true, L"adef"},
      {L"$(v:1-2~)", true, L"adef"},
      {L"$(v:~-1)", true, L"abcde"},
      {L"$(v:~)", true, L""},
      {L"$(v:3,u)", true, L"ABC"},
      {L"$(v:u3)", true, L"ABC"},
      {L"$(v:#)", true, L"6"},
      {L"$(v:#x)", true, L"6"},
      {L"$(v:9)", true, L"abcdef"},
      {L"$(v:9-2)", true, L""},
      {L"$(v:4-9)", true, L"ef"},
      {L"$(v:99999999999999999999999)", true, L"abcdef"},
      {L"$(v:#7-)", true, L"0"},  // a range that leaves nothing: "#" still counts it
      {L"$(n:x)", true, L"FF"},
      {L"$(h:d)", true, L"255"},
      {L"$(r:x)", true, L"FF"},   // 16_ff read in decimal is 255
      {L"$(r:d)", true, L"345"},  // read in hexadecimal: radix 0x16, then ff
      {L"$(p:/a/b)", true, L"bbnbnb"},
      {L"$(p:?,a,o,)", true, L"bonono"},
      {L"$(p:?)a)o)", true, L"bonono"},  // ")" as delimiter closes the placeholder
      {L"$(p:/an/AN,u)", true, L"BANANA"},
      {L"$(p:/an/A/N,u)", true, L"BA/NA/NA"},  // the replacement runs to the next comma
      {L"$(p://x)", true, L"banana"},          // an empty search text changes nothing
      {L"$(v:3,)", true, L"abc"},
      {L"$(undefined)", true, L""},
      {L"x$(undefined:#)y", true, L"xy"},
      {L"$(undefined:u,3,/a/b)", true, L""},
      // Failures keep the output of the complete units before them.
      {L"cost 5$", false, L"cost 5"},
      {L"ab$x", false, L"ab"},
      {L"ok $(type) $(a", false, L"ok btn "},
      {L"$()", false, L""},
      {L"$(a b)", false, L""},
      {L"$(v:3u)", false, L""},
      {L"$(v:1-~)", false, L""},
      {L"$(v:-u)", false, L""},
      {L"$(v:1-2-3)", false, L""},
      {L"$(v:,3)", false, L""},
      {L"$(v:3,,u)", false, L""},
      {L"$(v:)", false, L""},
      {L"$(v:q)", false, L""},
      {L"$(p:?,a,o", false, L""},
      {L"$(p:?xaxox)", false, L""},
      {L"$(p:/a)", false, L""},
      {L"$(v:3", false, L""},
  };
  for (const auto& c : cases) Check(c);
}

TEST_F(ExpanderTest, DefinitionCaseIsExactAndPlaceholderNamesFold) {
  EXPECT_EQ(ex_.Lookup(L"Type"), L"never");
  EXPECT_EQ(ex_.Expand(L"$(Type)"), L"btn");
}

// For $(n:x), a non-empty definition named "nx" replaces the value of "n" before conversion:
// decimal 16 becomes "10". In $(n:-,x) the x stands in the second group, so "n" itself is used and
// 255 becomes "FF". An empty "nx" counts as absent.
TEST_F(ExpanderTest, HexPrefersTheXDefinitionInTheFirstGroupOnly) {
  ex_.Define(L"nx", L"16");
  EXPECT_EQ(ex_.Expand(L"$(n:x)"), L"10");
  EXPECT_EQ(ex_.Expand(L"$(n:-,x)"), L"FF");
  ex_.Define(L"nx", L"");
  EXPECT_EQ(ex_.Expand(L"$(n:x)"), L"FF");
}

// The position is only written, not read as a starting point: the second call begins at the front
// although pos holds 4. In "ab$xyz" the offending x has index 3, so 4 is reported; success reports
// the length of the text.
TEST_F(ExpanderTest, FailurePositionIsAfterTheOffendingCharacter) {
  size_t pos = 0;
  std::wstring out;
  EXPECT_FALSE(ex_.Expand(L"ab$xyz", false, pos, out));
  EXPECT_EQ(pos, 4u);
  EXPECT_FALSE(ex_.Expand(L"$(a b)", false, pos, out));
  EXPECT_EQ(pos, 4u);
  EXPECT_TRUE(ex_.Expand(L"abc", false, pos, out));
  EXPECT_EQ(pos, 3u);
}

TEST(Expander, ExpandFlagAndSelfReference) {
  BvExpanderStd ex;
  ex.Define(L"a", L"x$(a)", true);
  // While "a" is being expanded, a reference to it inserts its stored text unexpanded. The outer
  // pass gives "x", the inner reference adds "x$(a)", and the recursion ends there.
  EXPECT_EQ(ex.Expand(L"$(a)"), L"xx$(a)");
  ex.Define(L"dir", L"$(root)/bin", true);
  ex.Define(L"root", L"/opt");
  // The nested $(root) is resolved before the modifier runs, which is why "/opt" is upper-cased
  // along with "/bin".
  EXPECT_EQ(ex.Expand(L"$(dir:u)"), L"/OPT/BIN");
  ex.Define(L"raw", L"$(root)", false);
  EXPECT_EQ(ex.Expand(L"$(raw)"), L"$(root)");
  // Mutual reference: each stops at the other's stored text.
  ex.Define(L"p", L"<$(q)>", true);
  ex.Define(L"q", L"[$(p)]", true);
  EXPECT_EQ(ex.Expand(L"$(p)"), L"<[<$(q)>]>");
  std::map<std::wstring, std::wstring> copy;
  ex.CopyTo(copy);
  // The copy holds definitions as they were stored, with their placeholders unexpanded.
  EXPECT_EQ(copy[L"a"], L"x$(a)");
  ex.Clear();
  EXPECT_EQ(ex.Lookup(L"a"), L"");
}

TEST(Expander, HostileDefinitionsStayBounded) {
  BvExpanderA ex;
  // A long chain of references stops at the nesting limit.
  for (int i = 0; i < 1000; ++i)
    ex.Define("c" + std::to_string(i), "$(c" + std::to_string(i + 1) + ")", true);
  ex.Define("c1000", "end", false);
  std::string chain = ex.Expand("$(c0)");
  // rfind with start 0 can match only at the front, so this is a prefix test: the result is still
  // an unexpanded reference, and "end" was not reached.
  EXPECT_EQ(chain.rfind("$(c", 0), 0u);
  // Doubling at every level: the output limit ends the expansion.
  for (int i = 0; i < 40; ++i)
    ex.Define("d" + std::to_string(i), "$(d" + std::to_string(i + 1) + ")$(d" + std::to_string(i + 1) + ")",
              true);
  ex.Define("d40", "0123456789", false);
  std::string out;
  size_t pos = 0;
  // From d20 there are 20 doublings down to d40, so a full expansion would hold 2^20 copies of ten
  // characters, over ten million. Expand has to fail and keep the output within kMaxOutput.
  EXPECT_FALSE(ex.Expand("$(d20)", false, pos, out));
  EXPECT_LE(out.size(), BvExpanderA::kMaxOutput);
}

// With the flag set, the narrow form handles one unit from the front: a plain character, a "$$"
// pair or a whole placeholder. The position then tells where the next unit starts, as in
// "$(a:u,1)b", where the placeholder takes 8 characters.
TEST(ExpanderNarrow, SingleUnitMode) {
  BvExpanderA ex;
  ex.Define("a", "AA");
  struct Case {
    const char* text;
    bool ok;
    size_t pos;
    const char* out;
  } cases[] = {
      {"xyz", true, 1, "x"},       {"$$(a)", true, 2, "$$"}, {"$(a)b", true, 4, "AA"},
      {"$(a:u,1)b", true, 8, "A"}, {"$x", false, 2, ""},     {"", true, 0, ""},
  };
  for (const auto& c : cases) {
    std::string out;
    // Starting from 99 shows that the position is written on every path, even for empty text,
    // where it becomes 0.
    size_t pos = 99;
    EXPECT_EQ(ex.Expand(c.text, true, pos, out), c.ok) << c.text;
    EXPECT_EQ(pos, c.pos) << c.text;
    EXPECT_EQ(out, c.out) << c.text;
  }
  // The wide form always expands the whole text.
  BvExpanderStd wide;
  std::wstring out;
  size_t pos = 0;
  EXPECT_TRUE(wide.Expand(L"xyz", true, pos, out));
  EXPECT_EQ(out, L"xyz");
}

// Spaces in an expanded value do not split a word, so $(name) yields the single word "big file".
// Double quotes expand placeholders and single quotes keep them literally; a quoted part joins the
// text touching it. A line break ends the list, and a bad placeholder is dropped while the words
// around it remain.
TEST(ExpanderNarrow, Tokenizer) {
  BvExpanderA ex;
  ex.Define("name", "big file");
  ex.Define("q", "a\"b");
  struct Case {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"  one\ttwo  three ", {"one", "two", "three"}},
      {"cp $(name) x", {"cp", "big file", "x"}},
      {"\"$(name).txt\" next", {"big file.txt", "next"}},
      {"'$(name)' \"a\"\"b\"", {"$(name)", "a\"\"b"}},
      {"pre\"mid dle\"post", {"premid dlepost"}},
      {"\"$(q:/\"/_)\" z", {"a_b", "z"}},  // a quote inside a placeholder does not end the part
      {"first line\nsecond", {"first", "line"}},
      {"\r\nafter", {}},
      {"\"unterminated part", {"unterminated part"}},
      {"bad$x word", {"bad", "word"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words;
    size_t pos = 0;
    ex.Tokenize(c.text, pos, words);
    EXPECT_EQ(words, c.words) << c.text;
  }
}

}  // namespace

namespace {

TEST(ExpanderWide, TokenizerWorksOnWideText) {
  BvExpanderStd ex;
  ex.Define(L"n", L"a b");
  std::vector<std::wstring> words;
  size_t pos = 0;
  // The same value containing a space is read bare, in double quotes and in single quotes; only
  // the last keeps the placeholder as written.
  ex.Tokenize(L"x $(n) \"$(n)!\" '$(n)'", pos, words);
  EXPECT_EQ(words, (std::vector<std::wstring>{L"x", L"a b", L"a b!", L"$(n)"}));
}

}  // namespace
