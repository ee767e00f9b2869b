// Expansion of reformer templates into C text.
//
// A rule chosen for an operation (rule_table.h) is expanded over the
// operation's operands into a text record (BVE_OperandText): its first text
// is the C text, its second the template form (the same text with every "%"
// doubled, except two-way forms left open for a later pass), its third the
// producer (the rule's name), and its first two integers the rule's index and
// group.
//
// Templates: "%opnN" the operand's C text; "%varN" the same without "$", "."
// and ":"; "%recN" the operand's template form expanded again over the
// current operands; "%lenN" its element count; "%sizN" the C name of a string
// variable's length, else the element count; "%aszN" its first dimension;
// "%bszN" its width in bits; "%opr" the operator text; "%tmp" and "%tsz" the
// name and size of the best "temp" entry; "%errN" refuses the operation;
// "%%" a percent sign; "%'...%'" text taken as it stands; "%!X" and "%?X"
// expand X, emit nothing, and drop the next element when X's text is not
// empty or empty; "%[A B%]" a two-way form: A under the final flag, kept
// whole under the keep flag, otherwise B.
//
// The compiler drives the expansion: it describes each operand with a
// ReformOperand, keeps its operator context text here while it compiles the
// children of a node, and calls the entry points below. One expander serves
// one compile on one thread; it holds the rule table it was given for its
// whole life.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "expression/machine/functions.h"
#include "expression/reformer/rule_table.h"

namespace bve {

// What the C expansion knows of one compile-time operand.
struct ReformOperand {
  // C text (m_text), template form (m_cText), producer (m_extraText), index
  // and group of the rule that made it and the port access kind (m_int).
  BVE_OperandText text;
  // False for an operand without a variable: its width ("%bsz") is 0.
  bool hasVariable = true;
  uint32_t type = 0;          // type code of the variable
  uint32_t flags = 0;         // flags of the variable; the low byte goes into its key
  uint32_t dimsLeft = 0;      // dimensions not yet subscripted
  uint32_t elementCount = 1;  // product of the dimensions left
  uint32_t firstDim = 0;      // the variable's first dimension, 0 for a scalar
  // For "%siz": the variable's name and id, and the subscripts applied.
  std::wstring name;
  uint32_t id = 0;
  uint32_t subscripts = 0;

  std::wstring TypeKey() const { return bve::TypeKey(type, dimsLeft, flags); }
  const std::wstring& Text() const { return text.m_text; }
};

// The operand of a name or an argument text alone (the operands of a call's
// text): no variable.
ReformOperand TextOperand(const std::wstring& text);

class TemplateExpander {
 public:
  // With no table every lookup gives -1 and every rule expansion an empty
  // record; plain templates still expand.
  explicit TemplateExpander(std::shared_ptr<const ReformerRuleTable> rules);
  virtual ~TemplateExpander() = default;

  const ReformerRuleTable* Rules() const { return m_rules.get(); }

  // The operator context text: the operator or call of the node whose
  // children are being compiled. A rule whose name equals it is inside the
  // same operation (its "first" and "mid" templates apply).
  const std::wstring& OperatorContext() const { return m_context; }
  void SetOperatorContext(const std::wstring& text) { m_context = text; }

  // Sets the context text for the life of a block and restores it after.
  class ContextTextGuard {
   public:
    ContextTextGuard(TemplateExpander& expander, const std::wstring& text)
        : m_expander(expander), m_saved(expander.m_context) {
      expander.m_context = text;
    }
    ~ContextTextGuard() { m_expander.m_context = std::move(m_saved); }
    ContextTextGuard(const ContextTextGuard&) = delete;
    ContextTextGuard& operator=(const ContextTextGuard&) = delete;

   private:
    TemplateExpander& m_expander;
    std::wstring m_saved;
  };

  // ---- rule lookup ---------------------------------------------------------
  // FindRule on the expander's table; -1 without one.
  int32_t FindRule(const std::wstring& name, uint32_t count, const std::wstring& keys) const {
    return m_rules ? m_rules->FindRule(name, count, keys) : -1;
  }
  // The key string is the prefix followed by the key of each operand.
  int32_t FindRuleFor(const std::wstring& name, const std::wstring& keyPrefix,
                      std::span<const ReformOperand> operands) const;
  // The rule for `count` operands whose key string is the keys of the
  // operands alone (no prefix: the first operand's key stands for the
  // result's).
  int32_t FindRuleNoPrefix(const std::wstring& name, uint32_t count,
                           std::span<const ReformOperand> operands) const;
  // The key of `first` followed by the keys of the two operands, for two
  // operands.
  int32_t FindRuleForCall(const std::wstring& name, const ReformOperand& first,
                          std::span<const ReformOperand, 2> operands) const;

  // ---- expansion -----------------------------------------------------------
  // The template expanded over the operands: first text, template form, the
  // operator text as producer (the first operand's producer under kRuleHide),
  // integers -1. Throws BVE_Exception (code 7) for a "%errN" and
  // ReformerError for an unclosed "%[" or "%'" and for an expansion that nests
  // or grows without end.
  BVE_OperandText AssembleTemplate(std::wstring_view tmpl, const std::wstring& operatorText,
                                   const std::wstring& keyPrefix, std::span<const ReformOperand> operands,
                                   uint32_t flags);
  // The rule's template chosen by chain and context ("only", "first", "mid"
  // or "last"), expanded with the rule's name and flags; the record carries
  // the rule's index and group. An empty record for an index outside the
  // table.
  BVE_OperandText ExpandRule(int32_t rule, const std::wstring& keyPrefix,
                             std::span<const ReformOperand> operands);
  // FindRuleFor, then ExpandRule; an empty record when no rule matches.
  BVE_OperandText ExpandNamedRule(const std::wstring& name, const std::wstring& keyPrefix,
                                  std::span<const ReformOperand> operands);
  // ExpandNamedRule over two operands with the key of `keyOperand` as prefix.
  BVE_OperandText ExpandWithOperandKey(const std::wstring& name, const ReformOperand& keyOperand,
                                       std::span<const ReformOperand, 2> operands);
  // Each operand for which a rule "cast:" + name (else "cast") matches the
  // prefix and that operand alone gets that rule's expansion as its text.
  void CastOperands(const std::wstring& name, const std::wstring& keyPrefix,
                    std::span<ReformOperand> operands);

  // ---- composite steps of the compiler -------------------------------------
  // The text of a one- or two-operand operation: the key of the result,
  // the operands through the cast rules of `name` for that key, then the rule
  // `name` for them. The operands' texts are replaced by their casts.
  BVE_OperandText OperationText(const std::wstring& name, uint32_t resultType, uint32_t resultDimsLeft,
                                uint32_t resultFlags, std::span<ReformOperand> operands);
  // The last pass over the result of a whole compile: "%rec0" over the
  // operand alone, with "{}" as operator text, its own key and no flags, which
  // decides every two-way form still open. Its first text.
  std::wstring FinishText(const ReformOperand& result);

 protected:
  // The C name of the length of a string variable (for "%siz"); asked only for
  // an operand with a name, an id with any of the top four bits set and one
  // dimension left. Empty (the base) falls back to the element count.
  virtual std::wstring StringLengthName(const ReformOperand& operand) const;

 private:
  struct Placeholder {
    BVE_OperandText text;
    size_t used = 0;  // template characters taken, after the "%"
  };
  Placeholder ExpandPlaceholder(std::wstring_view tmpl, size_t pos, const std::wstring& operatorText,
                                const std::wstring& keyPrefix, std::span<const ReformOperand> operands,
                                uint32_t flags);
  std::wstring PlaceholderValue(std::wstring_view name, size_t index, const std::wstring& operatorText,
                                const std::wstring& keyPrefix, std::span<const ReformOperand> operands,
                                uint32_t flags);
  const ReformerRule* TempRule(const std::wstring& keyPrefix) const;
  void Charge(size_t amount, const std::wstring& operatorText);

  std::shared_ptr<const ReformerRuleTable> m_rules;
  std::wstring m_context;
  // Guards against templates that refer to themselves without end.
  int m_depth = 0;
  size_t m_work = 0;
};

}  // namespace bve
