#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/text/convert.h"
#include "expression/machine/functions.h"
#include "expression/reformer/template_expander.h"
#include "expression/values/exception.h"

namespace {

using bve::ReformOperand;
using bve::TemplateExpander;

std::shared_ptr<const ReformerRuleTable> Table(const std::string& body) {
  return ReformerRuleTable::FromBytes("<reformer>" + body + "</reformer>");
}

// A scalar operand of a type with a C text (and its template form).
ReformOperand Op(const std::wstring& text, uint32_t type = 0x820, uint32_t flags = 0) {
  ReformOperand o;
  o.text = BVE_OperandText(text);
  o.type = type;
  o.flags = flags;
  return o;
}

// A string variable of `size` characters.
ReformOperand Str(const std::wstring& text, const std::wstring& name, uint32_t id, uint32_t size,
                  uint32_t flags = 0) {
  ReformOperand o = Op(text, 0x20000208, flags);
  o.name = name;
  o.id = id;
  o.dimsLeft = 1;
  o.elementCount = size;
  o.firstDim = size;
  return o;
}

// ---- the template language --------------------------------------------------------

struct FormCase {
  const wchar_t* tmpl;
  uint32_t flags;
  const wchar_t* first;
  const wchar_t* second;
};

TEST(ReformerTemplate, FormsOverTwoOperands) {
  const FormCase cases[] = {
      {L"a%%b", 0, L"a%b", L"a%%b"},
      {L"%opn0+%opn1", 0, L"x+", L"x+"},  // operand 1 has an empty text
      {L"%?opn0,", 0, L",", L","},        // kept: operand 0 is not empty
      {L"%?opn1,", 0, L"", L""},          // dropped: operand 1 is empty
      {L"%!opn0,;", 0, L";", L";"},       // dropped: not empty; nothing emitted
      {L"%!opn1,", 0, L",", L","},
      {L"%!opn0%opn0|", 0, L"|", L"|"},        // a dropped placeholder
      {L"%xy%", 0, L"xy", L"xy"},              // other character; "%" at the end
      {L"%'%opn0%'", 0, L"%opn0", L"%%opn0"},  // quoted as it stands
      {L"[%opn", 0, L"[x", L"[x"},             // no digit at the end: operand 0
      {L"%opnz", 0, L"x", L"x"},               // not a digit: operand 0
      {L"(%opn7)", 0, L"()", L"()"},           // beyond the operands
      {L"%err5", 0, L"", L""},                 // beyond the operands: no error
      {L"<%opr>", 0, L"<op>", L"<op>"},
      {L"a\r\nb", 0, L"a\nb", L"a\nb"},
      {L"%[opn0 B%]", kRuleFinal, L"x", L"x"},
      {L"%[opn0 B%]", kRuleKeep, L"%[opn0 B%]", L"%[opn0 B%]"},
      {L"%[opn0 B%]", 0, L" B", L" B"},
      {L"%[opn0%]", 0, L"", L""},
  };
  TemplateExpander x(nullptr);
  const ReformOperand ops[] = {Op(L"x"), Op(L"")};
  for (const FormCase& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.tmpl));
    const BVE_OperandText t = x.AssembleTemplate(c.tmpl, L"op", L"", ops, c.flags);
    EXPECT_EQ(t.m_text, c.first);
    EXPECT_EQ(t.m_cText, c.second);
    EXPECT_EQ(t.m_extraText, L"op");
    EXPECT_EQ(t.m_int[0], -1);
  }
}

TEST(ReformerTemplate, PercentSurvivesTheTemplateFormAndAnotherPass) {
  TemplateExpander x(nullptr);
  const ReformOperand ops[] = {Op(L"'%'")};
  const BVE_OperandText once = x.AssembleTemplate(L"%opn0 %%", L"op", L"", ops, 0);
  EXPECT_EQ(once.m_text, L"'%' %");
  EXPECT_EQ(once.m_cText, L"'%%' %%");
  ReformOperand made = Op(L"");
  made.text = once;
  EXPECT_EQ(x.FinishText(made), L"'%' %");
}

TEST(ReformerTemplate, OperandMeasures) {
  struct Case {
    const wchar_t* tmpl;
    ReformOperand op;
    const wchar_t* want;
  };
  ReformOperand noVariable = bve::TextOperand(L"f");
  ReformOperand matrix = Op(L"m", 0x20000820);
  matrix.dimsLeft = 2;
  matrix.elementCount = 6;
  matrix.firstDim = 2;
  const Case cases[] = {
      {L"%var0", Op(L"$comp::x.y"), L"compxy"},
      {L"%asz0", Op(L"v"), L"0"},
      {L"%bsz0", Op(L"v", 0x408), L"8"},
      {L"%bsz0", noVariable, L"0"},
      {L"%len0/%asz0", matrix, L"6/2"},
      {L"%siz0", Str(L"s", L"", 0x10000001, 20), L"20"},  // no name: the element count
  };
  TemplateExpander x(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.tmpl));
    EXPECT_EQ(x.AssembleTemplate(c.tmpl, L"op", L"", std::span(&c.op, 1), 0).m_text, c.want);
  }
}

// The compiler names the length of string variables.
class NamingExpander : public TemplateExpander {
 public:
  using TemplateExpander::TemplateExpander;

 protected:
  std::wstring StringLengthName(const ReformOperand& o) const override { return L"QVV_" + o.name + L"sz"; }
};

TEST(ReformerTemplate, SizeOfAStringVariableIsItsLengthName) {
  NamingExpander x(nullptr);
  const ReformOperand named[] = {Str(L"QVV_S", L"S", 0x10000003, 20)};
  EXPECT_EQ(x.AssembleTemplate(L"%siz0", L"op", L"", named, 0).m_text, L"QVV_Ssz");
  // A value made by an operation has no such variable.
  const ReformOperand made[] = {Str(L"tmp", L"S", 3, 20)};
  EXPECT_EQ(x.AssembleTemplate(L"%siz0", L"op", L"", made, 0).m_text, L"20");
}

TEST(ReformerTemplate, ErrRefusesWithItsMessageEvenWhenDropped) {
  struct Case {
    const wchar_t* tmpl;
    int32_t message;
  };
  const Case cases[] = {{L"%err0", 20473},
                        {L"%err1", 20457},
                        {L"%err2", 20475},
                        {L"%?opn0%err2", 20475},  // dropped, still refused
                        {L"%!err1", 20457}};
  std::vector<ReformOperand> ops = {Op(L""), Op(L"b"), Op(L"c")};
  TemplateExpander x(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.tmpl));
    try {
      x.AssembleTemplate(c.tmpl, L"op", L"", ops, 0);
      FAIL() << "not refused";
    } catch (const BVE_Exception& e) {
      EXPECT_EQ(e.code, 7);
      EXPECT_EQ(e.message, c.message);
      EXPECT_TRUE(e.detail.empty());
    }
  }
}

TEST(ReformerTemplate, UnclosedFormsAreInvalidTemplates) {
  TemplateExpander x(nullptr);
  const ReformOperand ops[] = {Op(L"x")};
  for (const wchar_t* tmpl : {L"a %[opn0 b", L"%'quoted", L"%!'x", L"%[opn0%'%]"}) {
    SCOPED_TRACE(Utf16ToUtf8(tmpl));
    for (uint32_t flags : {0u, kRuleKeep, kRuleFinal}) {
      try {
        x.AssembleTemplate(tmpl, L"rule", L"", ops, flags);
        // "%[opn0%'%]" is closed; only its first part may be read as a quote.
        EXPECT_EQ(std::wstring(tmpl), L"%[opn0%'%]");
      } catch (const ReformerError& e) {
        EXPECT_NE(e.Text().find(L"\"rule\""), std::wstring::npos) << e.what();
      }
    }
  }
}

// ---- rules: temporaries, chains, producers, casts --------------------------------------

TEST(ReformerTemplate, LeftStringWritesIntoTheTargetOrIntoATemporary) {
  TemplateExpander x(Table(R"~(
      <rule name="=" args="2" types="$$$" final="1" only="%rec1;"/>
      <temp types="$" name="TMP_STR" len="20"/>)~"));
  BVE_OperandText left;
  ASSERT_TRUE(BuiltinFunctionTable()[FindBuiltinFunction(L"Left$")]->CTemplate(left, 2));
  // The call: its name and the joined argument text, kept for a later pass.
  const ReformOperand call[] = {bve::TextOperand(L"Left$"), bve::TextOperand(L"QVV_T, 3")};
  ReformOperand value = Str(L"", L"", 4, 20, 0x02);
  value.text = x.AssembleTemplate(left.m_text, L"f()", value.TypeKey(), call, kRuleKeep);
  EXPECT_EQ(value.Text(), L"QVI_LEFTSTRING(QVV_T, 3, %[opn0%tmp%],%[len0%tsz%])");

  // As the value of an assignment: the forms take the target.
  const ReformOperand assign[] = {Str(L"QVV_S", L"S", 0x10000000, 16), value};
  EXPECT_EQ(x.ExpandNamedRule(L"=", assign[0].TypeKey(), assign).m_text,
            L"QVI_LEFTSTRING(QVV_T, 3, QVV_S,16);");
  // Anywhere else the last pass takes a temporary for the result's key.
  EXPECT_EQ(x.FinishText(value), L"QVI_LEFTSTRING(QVV_T, 3, TMP_STR,20)");
  // No temporary for the key: empty texts.
  EXPECT_EQ(x.AssembleTemplate(L"%tmp|%tsz", L"op", L"f00 ", {}, 0).m_text, L"|");
}

TEST(ReformerTemplate, ChainsOfOneOperatorTakeOnlyFirstMidAndLast) {
  TemplateExpander x(Table(R"~(
      <rule name="+" args="2" types="***" only="(%opn0+%opn1)" first="[%opn0+%opn1" mid="%opn0+%opn1" last="%opn0+%opn1]"/>
      <rule name="-" args="2" types="***" group="65536" only="%opn0-%opn1"/>)~"));
  const std::wstring key = L"s02 ";
  auto op = [&](const std::wstring& name, ReformOperand l, ReformOperand r) {
    ReformOperand result = Op(L"", 0x820, 0x02);
    const ReformOperand ops[] = {l, r};
    result.text = x.ExpandNamedRule(name, key, ops);
    return result;
  };
  // a+b+c+d, left to right, inside an assignment: each operation is compiled
  // with its parent's operator as context.
  ReformOperand ab, abc, abcd;
  {
    TemplateExpander::ContextTextGuard outer(x, L"=");
    {
      TemplateExpander::ContextTextGuard mid(x, L"+");
      {
        TemplateExpander::ContextTextGuard inner(x, L"+");
        ab = op(L"+", Op(L"a"), Op(L"b"));
      }
      abc = op(L"+", ab, Op(L"c"));
    }
    abcd = op(L"+", abc, Op(L"d"));
  }
  EXPECT_EQ(x.OperatorContext(), L"");
  EXPECT_EQ(ab.Text(), L"[a+b");
  EXPECT_EQ(abc.Text(), L"[a+b+c");
  EXPECT_EQ(abcd.Text(), L"[a+b+c+d]");
  EXPECT_EQ(abcd.text.m_int[0], 0);
  EXPECT_EQ(abcd.text.m_int[1], 65536);
  // On its own.
  EXPECT_EQ(op(L"+", Op(L"a"), Op(L"b")).Text(), L"(a+b)");
  // "-" shares the group of "+" (the first rule's): it continues the chain and,
  // having only "only", takes it.
  EXPECT_EQ(op(L"+", op(L"-", Op(L"a"), Op(L"b")), Op(L"c")).Text(), L"a-b+c]");
}

TEST(ReformerTemplate, AnEmptyChosenTemplateFallsBackToOnlyThenFirst) {
  TemplateExpander x(Table(R"~(
      <rule name="f" args="1" types="**" first="F(%opn0)"/>
      <rule name="o" args="1" types="**" only="O(%opn0)" last="L(%opn0)"/>)~"));
  const ReformOperand ops[] = {Op(L"a")};
  EXPECT_EQ(x.ExpandNamedRule(L"f", L"s00 ", ops).m_text, L"F(a)");  // "only" empty, "first" taken
  TemplateExpander::ContextTextGuard inside(x, L"o");
  EXPECT_EQ(x.ExpandNamedRule(L"o", L"s00 ", ops).m_text, L"O(a)");  // "first" empty, "only" taken
}

TEST(ReformerTemplate, HideKeepsTheFirstOperandsProducer) {
  TemplateExpander x(Table(R"~(
      <rule name="()" args="1" types="**" hide="1" only="(%opn0)"/>
      <rule name="[]" args="2" types="***" only="%opn0[%opn1]"/>)~"));
  ReformOperand made = Op(L"a+b");
  made.text.m_extraText = L"+";
  const ReformOperand one[] = {made};
  const BVE_OperandText bracket = x.ExpandNamedRule(L"()", L"s00 ", one);
  EXPECT_EQ(bracket.m_text, L"(a+b)");
  EXPECT_EQ(bracket.m_extraText, L"+");
  const ReformOperand two[] = {Op(L"a", 0x20000820), Op(L"1")};
  EXPECT_EQ(x.ExpandNamedRule(L"[]", L"s00 ", two).m_extraText, L"[]");
}

TEST(ReformerTemplate, CastsConvertOperandsByTheOperationsKey) {
  TemplateExpander x(Table(R"~(
      <rule name="cast:+" args="1" types="fs" only="(%opr)%opn0"/>
      <rule name="cast" args="1" types="fu" only="(%opr)%opn0"/>
      <rule name="+" args="2" types="f**" only="%opn0 + %opn1"/>)~"));
  std::vector<ReformOperand> ops = {Op(L"i", 0x820), Op(L"u", 0x420), Op(L"f", 0x1020)};
  x.CastOperands(L"+", L"f02 ", ops);
  EXPECT_EQ(ops[0].Text(), L"(cast:+)i");
  EXPECT_EQ(ops[1].Text(), L"(cast)u");
  EXPECT_EQ(ops[2].Text(), L"f");  // no cast rule: unchanged
  std::vector<ReformOperand> sum = {Op(L"i", 0x820), Op(L"2.5", 0x1020, 0x01)};
  EXPECT_EQ(x.OperationText(L"+", 0x1020, 0, 0x02, sum).m_text, L"(cast:+)i + 2.5");
}

TEST(ReformerTemplate, LookupWithoutPrefixKeysTheOperandsAlone) {
  const TemplateExpander x(Table(R"~(
      <rule name="neg" args="1" types="ss" only="-%opn0"/>
      <rule name="neg" args="1" types="ff" only="-%opn0"/>)~"));
  const ReformOperand ints[] = {Op(L"a"), Op(L"b")};
  const ReformOperand floats[] = {Op(L"a", 0x1020), Op(L"b", 0x1020)};
  const ReformOperand mixed[] = {Op(L"a"), Op(L"b", 0x1020)};
  EXPECT_EQ(x.FindRuleNoPrefix(L"neg", 1, ints), 0);
  EXPECT_EQ(x.FindRuleNoPrefix(L"neg", 1, floats), 1);
  EXPECT_EQ(x.FindRuleNoPrefix(L"neg", 1, mixed), -1);
  EXPECT_EQ(x.FindRuleNoPrefix(L"neg", 2, ints), -1);
}

TEST(ReformerTemplate, NoRuleGivesAnEmptyRecord) {
  TemplateExpander none(nullptr);
  const ReformOperand ops[] = {Op(L"a"), Op(L"b")};
  const BVE_OperandText t = none.ExpandNamedRule(L"+", L"s00 ", ops);
  EXPECT_TRUE(t.m_text.empty() && t.m_cText.empty() && t.m_extraText.empty());
  EXPECT_EQ(t.m_int[0], -1);
  EXPECT_EQ(t.m_int[1], -1);
  EXPECT_EQ(none.ExpandRule(0, L"", ops).m_text, L"");
}

// ---- templates that do not end --------------------------------------------------------

TEST(ReformerTemplate, SelfReferenceAndRunawayGrowthAreRefused) {
  TemplateExpander x(nullptr);
  // Operands whose template forms, decided, refer to themselves again: by
  // the first part under the final flag, by the second part otherwise.
  ReformOperand byFirst = Op(L""), bySecond = Op(L"");
  byFirst.text.m_cText = L"%[rec0%]";
  bySecond.text.m_cText = L"%[x%rec0%]";
  EXPECT_THROW(x.AssembleTemplate(L"%rec0", L"=", L"", std::span(&byFirst, 1), kRuleFinal), ReformerError);
  EXPECT_THROW(x.AssembleTemplate(L"%rec0", L"=", L"", std::span(&bySecond, 1), 0), ReformerError);

  // Doubling at every level of a nesting of brackets.
  ReformOperand grown = Op(L"x");
  try {
    for (int depth = 0; depth < 40; ++depth) {
      const ReformOperand one[] = {grown};
      grown.text = x.AssembleTemplate(L"(%opn0%opn0)", L"()", L"", one, 0);
    }
    FAIL() << "grew to " << grown.Text().size();
  } catch (const ReformerError& e) {
    EXPECT_NE(e.Text().find(L"\"()\""), std::wstring::npos);
  }
  // The expander is usable afterwards.
  EXPECT_EQ(x.AssembleTemplate(L"ok", L"op", L"", {}, 0).m_text, L"ok");
}

}  // namespace
