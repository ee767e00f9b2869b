// Whole expressions reformed to C with the small rule file of
// tests/data/reformer. The compiler's part (the order in which operands are
// made, their types, the context of each node) is played by CSteps, the way
// the compiler's C branches drive the expansion.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/text/convert.h"
#include "expression/machine/functions.h"
#include "expression/reformer/template_expander.h"

namespace {

using bve::ReformOperand;
using bve::TemplateExpander;

// The file is read as raw bytes and parsed from memory. A stream that did not open yields no
// bytes, and FromBytes refuses empty input with a ReformerError, so a missing data file shows up
// as a failure and not as an empty table.
std::shared_ptr<const ReformerRuleTable> TestRules() {
  std::ifstream in(std::string(BELVOR_TEST_DATA_DIR) + "/reformer/rules.xml", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ReformerRuleTable::FromBytes(bytes);
}

// Operands are passed as functions, not as values: each operator first sets its context on the
// expander and only then calls them, so a nested operation already sees its parent when its
// template is chosen. Each step returns an operand whose text feeds the step above it.
class CSteps {
 public:
  using Child = std::function<ReformOperand()>;

  // A null table is accepted; every rule lookup then finds nothing.
  explicit CSteps(std::shared_ptr<const ReformerRuleTable> rules) : x(std::move(rules)) {}

  // A global variable under the C name the compiler gives it; a string when
  // `size` is given.
  ReformOperand Global(const std::wstring& cName, uint32_t type, uint32_t size = 0) {
    ReformOperand o;
    o.type = type;
    o.name = cName;
    o.id = 0x10000000;
    // With one dimension left, the type 0x20000208 gets the key letter "$"; without it the string
    // rules would not match. A single dimension makes the element count and the first dimension
    // the same number.
    if (size) {
      o.dimsLeft = 1;
      o.elementCount = o.firstDim = size;
    }
    o.text = BVE_OperandText(cName, cName);
    // The same variable can be written differently as a target and as a value, so m_lhs picks the
    // rule name. When neither rule fits, the index is negative and the plain C name stays as the
    // text.
    const int32_t rule = x.FindRuleFor(m_lhs ? L"glhs" : L"grhs", o.TypeKey(), std::span(&o, 1));
    if (rule >= 0) o.text = x.ExpandRule(rule, o.TypeKey(), std::span(&o, 1));
    return o;
  }

  // Flag 0x01 marks a constant, the one that a rule's "consts" attribute tests.
  ReformOperand Literal(const std::wstring& text, uint32_t type) {
    ReformOperand o;
    o.type = type;
    o.flags = 0x01;
    o.text = BVE_OperandText(text, text);
    return o;
  }

  // A two-operand operator of the merged type `type` (comparisons give an
  // unsigned 32-bit value).
  ReformOperand Binary(const std::wstring& op, uint32_t type, const Child& left, const Child& right) {
    ReformOperand ops[2];
    {
      // The guard covers only the making of the operands. It must be gone before OperationText
      // runs, because the operation itself is expanded under its parent's context; that is how the
      // outermost link of a chain is told from the inner ones.
      TemplateExpander::ContextTextGuard context(x, op);
      ops[0] = left();
      ops[1] = right();
    }
    ReformOperand result;
    // A result carries 0x02, and stays constant only when both operands are: for QVV_A + 1 the
    // flags 0x00 and 0x01 give 0x02, for two literals they give 0x03.
    result.flags = 0x02 | (ops[0].flags & ops[1].flags & 0x01);
    result.text = x.OperationText(op, type, 0, result.flags, ops);
    // The rule is looked up by the merged operand type; only the finished result changes to 0x420,
    // so that an enclosing operation sees the type of the comparison.
    result.type = op == L"<" ? 0x420 : type;
    return result;
  }

  ReformOperand Cast(const std::wstring& op, uint32_t type, const Child& operand) {
    ReformOperand o;
    {
      TemplateExpander::ContextTextGuard context(x, op);
      o = operand();
    }
    ReformOperand result;
    result.type = type;
    // A converted constant remains a constant.
    result.flags = 0x02 | (o.flags & 0x01);
    result.text = x.OperationText(op, type, 0, result.flags, std::span(&o, 1));
    return result;
  }

  // Gives back the target operand with the whole statement as its text, so the result keeps the
  // target's type and flags.
  ReformOperand Assign(const Child& target, const Child& value) {
    ReformOperand ops[2];
    {
      TemplateExpander::ContextTextGuard context(x, L"=");
      // Set only while the target is made. If it were still set for the value, the variables on
      // the right would be looked up under "glhs".
      m_lhs = true;
      ops[0] = target();
      m_lhs = false;
      ops[1] = value();
    }
    // The target alone decides the key, and only the value is cast to it. A signed QVV_I assigned
    // to a float is looked up under an "f" key and comes out as (BV_FLOAT)QVV_I.
    const std::wstring key = ops[0].TypeKey();
    x.CastOperands(L"=", key, std::span(&ops[1], 1));
    ops[0].text = x.ExpandNamedRule(L"=", key, ops);
    return ops[0];
  }

  // A call of a built-in function.
  ReformOperand Call(const std::wstring& name, const std::vector<Child>& args) {
    // The name must be in the built-in table, since the index is used directly.
    const BVE_Function* f = BuiltinFunctionTable()[FindBuiltinFunction(name)];
    // Sized in advance because the slots are filled from the back.
    std::vector<ReformOperand> a(args.size());
    {
      // Both contexts are open while the arguments are made, the list's inside the call's. They
      // close before the joining below, which sets a context of its own.
      TemplateExpander::ContextTextGuard call(x, L"f()");
      TemplateExpander::ContextTextGuard list(x, L",");
      // The test precedes the decrement: two arguments give i = 1, then 0, and an empty list makes
      // no pass at all.
      for (size_t i = args.size(); i-- > 0;) a[i] = args[i]();  // the last first
    }
    // Each argument by its parameter's key, joined to the ones before.
    BVE_OperandText joined;
    for (size_t i = 0; i < a.size(); ++i) {
      TemplateExpander::ContextTextGuard join(x, L"f,");
      const uint32_t param = f->ArgType(int32_t(i));
      // The key describes the parameter, not the argument, so an argument of another type can be
      // cast to what the function expects. Parameters with the bit 0x20000000 count as
      // one-dimensional, which gives strings the letter "$".
      const std::wstring key = bve::TypeKey(param, (param & 0x20000000) ? 1 : 0, 0x02);
      x.CastOperands(L"fa", key, std::span(&a[i], 1));
      const BVE_OperandText text = x.ExpandNamedRule(L"fa", key, std::span(&a[i], 1));
      // The first text starts the list without the "f," rule; every later one is paired with all
      // that came before it, so three arguments apply that rule twice.
      if (i == 0) {
        joined = text;
      } else {
        ReformOperand pair[2] = {bve::TextOperand(L""), bve::TextOperand(L"")};
        pair[0].text = joined;
        pair[1].text = text;
        joined = x.ExpandNamedRule(L"f,", L"", pair);
      }
    }
    ReformOperand result;
    result.type = f->ResultType();
    result.flags = 0x02;
    // A string result needs a dimension and a size, or its key would not be that of a string.
    if (result.type & 0x20000000) {
      result.dimsLeft = 1;
      result.elementCount = result.firstDim = 20;
    }
    ReformOperand call[2] = {bve::TextOperand(name), bve::TextOperand(L"")};
    call[1].text = joined;
    const std::wstring key = result.TypeKey();
    BVE_OperandText own;
    // A rule for this one function goes first. It has three key positions: the result's, then two
    // wildcards for the name and the joined arguments, which have no type of their own. Only "?"
    // and "*" in a rule accept those wildcards.
    const int32_t rule = x.FindRule(L"f():" + name, 2, key + WildcardKeys());
    // After the function's own rule comes its built-in template, then the general "f()" rule. The
    // built-in template is expanded with kRuleKeep, so its undecided %[...%] forms stay in the
    // text until an assignment supplies the target or the last pass takes a temporary.
    if (rule >= 0)
      result.text = x.ExpandRule(rule, key, call);
    else if (f->CTemplate(own, int32_t(a.size())))
      result.text = x.AssembleTemplate(own.m_text, L"f()", key, call, kRuleKeep);
    else
      result.text = x.ExpandNamedRule(L"f()", key, call);
    return result;
  }

  // The text of the whole expression, after the last pass.
  std::wstring Reform(const Child& expression) { return x.FinishText(expression()); }

  // Public so that a test can look at the operator context after a case has run.
  TemplateExpander x;

 private:
  // True only while Assign makes its target.
  bool m_lhs = false;
};

// One expression and its exact C text. The build function gets fresh steps on every run and must
// leave no state behind.
struct ExpressionCase {
  const char* what;
  std::function<ReformOperand(CSteps&)> build;
  const wchar_t* c;
};

// Variables of the cases: x, a, b, c, d bytes, k a boolean, i a signed and n
// an unsigned 32-bit number, f and g floats, s and t strings of 20.
ReformOperand U8(CSteps& s, const wchar_t* name) { return s.Global(name, 0x408); }
ReformOperand Text(CSteps& s, const wchar_t* name) { return s.Global(name, 0x20000208, 20); }

// Used by both tests below, with the rule file and without it. The inner lambdas capture by
// reference, which holds because they are called before the build function returns.
const ExpressionCase kCases[] = {
    {"sum into a byte",
     [](CSteps& s) {
       // The sum has no parent sum, so it is a complete chain by itself and gets both brackets.
       return s.Assign([&] { return U8(s, L"QVV_X"); },
                       [&] {
                         return s.Binary(
                             L"+", 0x120, [&] { return U8(s, L"QVV_A"); },
                             [&] { return s.Literal(L"1", 0x120); });
                       });
     },
     L"QVV_X = (QVV_A + 1);"},
    {"a chain of sums is bracketed once",
     [](CSteps& s) {
       // The name is captured by value because r is a parameter of this helper; s outlives the
       // call and can be a reference.
       auto sum = [&](std::function<ReformOperand()> l, const wchar_t* r) {
         return s.Binary(L"+", 0x408, l, [&s, r] { return U8(s, r); });
       };
       return s.Assign([&] { return U8(s, L"QVV_X"); },
                       [&] {
                         // The sums nest on the left. From the inside out they are expanded under
                         // the contexts "+", "+" and "=", so the innermost opens the bracket, the
                         // middle one adds its operand and the outermost closes it.
                         return sum(
                             [&] {
                               return sum([&] { return sum([&] { return U8(s, L"QVV_A"); }, L"QVV_B"); },
                                          L"QVV_C");
                             },
                             L"QVV_D");
                       });
     },
     L"QVV_X = (QVV_A + QVV_B + QVV_C + QVV_D);"},
    {"a signed operand converted in a float product",
     [](CSteps& s) {
       // Only the signed operand is converted to the product's type; the literal is already a
       // float.
       return s.Assign([&] { return s.Global(L"QVV_F", 0x1020); },
                       [&] {
                         return s.Binary(
                             L"*", 0x1020, [&] { return s.Global(L"QVV_I", 0x820); },
                             [&] { return s.Literal(L"2.5", 0x1020); });
                       });
     },
     L"QVV_F = (BV_FLOAT)QVV_I * 2.5;"},
    {"a signed value converted into a float",
     [](CSteps& s) {
       // No operator is involved here, so the conversion can come only from the cast step inside
       // Assign.
       return s.Assign([&] { return s.Global(L"QVV_F", 0x1020); }, [&] { return s.Global(L"QVV_I", 0x820); });
     },
     L"QVV_F = (BV_FLOAT)QVV_I;"},
    {"comparison",
     [](CSteps& s) {
       return s.Assign([&] { return s.Global(L"QVV_K", 0x401); },
                       [&] {
                         return s.Binary(
                             L"<", 0x120, [&] { return U8(s, L"QVV_A"); },
                             [&] { return s.Literal(L"10", 0x120); });
                       });
     },
     L"QVV_K = (QVV_A < 10);"},
    {"cast to unsigned",
     [](CSteps& s) {
       return s.Assign([&] { return s.Global(L"QVV_N", 0x420); },
                       [&] { return s.Cast(L"tou", 0x420, [&] { return s.Global(L"QVV_F", 0x1020); }); });
     },
     L"QVV_N = (BV_UINT32)(QVV_F);"},
    {"string copy",
     [](CSteps& s) { return s.Assign([&] { return Text(s, L"QVV_S"); }, [&] { return Text(s, L"QVV_T"); }); },
     L"FCI_SCOPY(QVV_T, QVV_S, 20);"},
    {"string function writing into the target",
     [](CSteps& s) {
       // The call's open forms are decided by the assignment, which puts in the target and its 20
       // characters. No copy follows, because the function itself writes the result.
       return s.Assign([&] { return Text(s, L"QVV_S"); },
                       [&] {
                         return s.Call(L"Left$", {[&] { return Text(s, L"QVV_T"); },
                                                  [&] { return s.Literal(L"3", 0x120); }});
                       });
     },
     L"QVI_LEFTSTRING(QVV_T, 3, QVV_S,20);"},
    {"string function standing alone takes a temporary",
     [](CSteps& s) {
       // With no assignment around it, nothing supplies a target, and the closing semicolon of a
       // statement is missing as well.
       return s.Call(L"Left$", {[&] { return Text(s, L"QVV_T"); }, [&] { return s.Literal(L"3", 0x120); }});
     },
     L"QVI_LEFTSTRING(QVV_T, 3, FCI_TMPSTR,20)"},
    {"string function as an argument takes a temporary",
     [](CSteps& s) {
       // The numeric target cannot receive the inner string, so Left$ has to write to a temporary
       // that Length$ then reads.
       return s.Assign([&] { return s.Global(L"QVV_I", 0x820); },
                       [&] {
                         return s.Call(L"Length$", {[&] {
                                         return s.Call(L"Left$", {[&] { return Text(s, L"QVV_T"); },
                                                                  [&] { return s.Literal(L"3", 0x120); }});
                                       }});
                       });
     },
     L"QVV_I = QVI_GETLENGTH(QVI_LEFTSTRING(QVV_T, 3, FCI_TMPSTR,20));"},
    {"function with its own rule",
     [](CSteps& s) {
       return s.Assign([&] { return s.Global(L"QVV_G", 0x1020); },
                       [&] { return s.Call(L"fabs", {[&] { return s.Global(L"QVV_F", 0x1020); }}); });
     },
     L"QVV_G = FCI_FABS(QVV_F);"},
    {"function through the general call rule",
     [](CSteps& s) {
       return s.Assign([&] { return s.Global(L"QVV_G", 0x1020); },
                       [&] {
                         return s.Call(L"atan2", {[&] { return s.Global(L"QVV_F", 0x1020); },
                                                  [&] { return s.Literal(L"1.0", 0x1020); }});
                       });
     },
     L"QVV_G = atan2(QVV_F, 1.0);"},
};

TEST(ReformExpressions, RuleFileGivesExactCText) {
  const std::shared_ptr<const ReformerRuleTable> rules = TestRules();
  for (const ExpressionCase& c : kCases) {
    SCOPED_TRACE(c.what);
    // Fresh steps for every case keep contexts and m_lhs from leaking between cases; the parsed
    // table is shared read-only.
    CSteps steps(rules);
    EXPECT_EQ(Utf16ToUtf8(steps.Reform([&] { return c.build(steps); })), Utf16ToUtf8(c.c));
    // Every guard must have restored the context, also after nested calls.
    EXPECT_EQ(steps.x.OperatorContext(), L"");
  }
}

// Global still fills in the variable's name, but the operation or argument around it finds no rule
// and returns an empty text. No variable name may therefore reach the end, though fixed parts of
// built-in templates can.
TEST(ReformExpressions, WithoutRulesEveryTextIsEmpty) {
  for (const ExpressionCase& c : kCases) {
    SCOPED_TRACE(c.what);
    CSteps steps(nullptr);
    // Built-in templates of their own still expand around empty arguments.
    const std::wstring text = steps.Reform([&] { return c.build(steps); });
    EXPECT_EQ(text.find(L"QVV_"), std::wstring::npos) << Utf16ToUtf8(text);
  }
}

}  // namespace
