// Fuzz target: the reformer's rule-file reader and the templates it reads.
// Every input either gives a rule table or is refused with ReformerError. In a
// table, each of the first rules must be found by a key built from its own
// types and flags (unless a nameless rule hides it), and its templates must
// expand over a few operands to a text or end in a refusal (ReformerError, or
// BVE_Exception for "%err").
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "expression/reformer/template_expander.h"
#include "expression/values/exception.h"

namespace {

// The key of a rule's own letter at position k, with the flags its bits ask for.
std::wstring OwnKeys(const ReformerRule& rule) {
  static const wchar_t kHex[] = L"0123456789abcdef";
  std::wstring keys;
  for (size_t k = 0; k < rule.types.size(); ++k) {
    const uint32_t bits = k < 4 ? (rule.bits >> (8 * k)) & 0xFF : 0;
    keys += rule.types[k];
    keys += kHex[bits >> 4];
    keys += kHex[bits & 0xF];
    keys += L' ';
  }
  return keys;
}

bve::ReformOperand Operand(const wchar_t* first, const wchar_t* form, uint32_t type, uint32_t flags,
                           uint32_t dims) {
  bve::ReformOperand o;
  o.text = BVE_OperandText(first, form);
  o.type = type;
  o.flags = flags;
  o.dimsLeft = dims;
  o.elementCount = dims ? 20 : 1;
  o.firstDim = dims ? 20 : 0;
  o.name = L"S";
  o.id = 0x10000001;
  return o;
}

// Expands and keeps nothing: only the way it ends matters.
template <class F>
void Expand(F&& f) {
  try {
    f();
  } catch (const ReformerError&) {
  } catch (const BVE_Exception&) {
  }
}

// Rules looked at per input, so that one input stays quick.
constexpr size_t kRulesTried = 8;

}  // namespace

// The unit tests replay corpora through the same function under another name.
#ifndef BELVOR_FUZZ_ENTRY
#define BELVOR_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int BELVOR_FUZZ_ENTRY(const uint8_t* data, size_t size) {
  std::shared_ptr<const ReformerRuleTable> table;
  try {
    table = ReformerRuleTable::FromBytes(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const ReformerError&) {
    return 0;
  }
  // A string left with a two-way form, a literal, a float made by an operation.
  bve::ReformOperand ops[3] = {
      Operand(L"Q(%[opn1%tsz%])", L"Q(%[opn1%tsz%])", 0x20000208, 0x02, 1),
      Operand(L"1", L"1", 0x120, 0x01, 0),
      Operand(L"f%", L"f%%", 0x1020, 0x02, 0),
  };
  bve::TemplateExpander x(table);
  bool hidden = false;
  for (size_t r = 0; r < std::min(table->Count(), kRulesTried); ++r) {
    const ReformerRule& rule = table->Rule(r);
    if (rule.name.empty()) hidden = true;
    const std::wstring keys = OwnKeys(rule);
    const int32_t found = table->FindRule(rule.name, rule.args, keys);
    if (!hidden && found < 0) std::abort();
    if (found >= 0 &&
        (table->Rule(size_t(found)).name != rule.name || table->Rule(size_t(found)).args != rule.args))
      std::abort();

    const std::wstring prefix = keys.substr(0, 4);
    const std::span<const bve::ReformOperand> some(ops, std::min<size_t>(rule.args, 3));
    for (const std::wstring* tmpl : {&rule.only, &rule.first, &rule.mid, &rule.last}) {
      Expand([&] { x.AssembleTemplate(*tmpl, rule.name, prefix, some, rule.flags); });
    }
    // The rule's text as the first operand of another of its kind, then the
    // last pass over it.
    Expand([&] {
      bve::ReformOperand chained[3] = {ops[0], ops[1], ops[2]};
      chained[0].text = x.ExpandRule(int32_t(r), prefix, some);
      {
        bve::TemplateExpander::ContextTextGuard inside(x, rule.name);
        chained[0].text = x.ExpandRule(int32_t(r), prefix, std::span(chained, some.size()));
      }
      x.CastOperands(rule.name, prefix, std::span(chained, some.size()));
      x.FinishText(chained[0]);
    });
  }
  return 0;
}
