// The reformer rules: named sets of C templates, chosen by the kinds of the
// operands of an operation, that spell all generated C text. They
// come from an XML rule file that the target device's code generator names
// (see rule_loader.h); this header holds one loaded table, the type key that
// describes an operand to the rules, and the choice of the best rule.
//
// A table is immutable once built. Compiles hold it through a shared pointer,
// so a reload that installs another table never frees one in use, and rule
// indices stored in texts stay valid for as long as the compile holds it.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class XMLTokenNode;

// A rule file that cannot be used (malformed XML, a rule attribute of the
// wrong length, a generator name that is not a plain file name) and a template
// whose expansion runs away. The text says what is wrong and where.
class ReformerError : public std::invalid_argument {
 public:
  explicit ReformerError(const std::wstring& text);
  const std::wstring& Text() const { return m_text; }

 private:
  std::wstring m_text;
};

// Rule flags.
constexpr uint32_t kRuleKeep = 0x1;   // two-way forms are left for a later pass
constexpr uint32_t kRuleHide = 0x2;   // the result's producer is the first operand's
constexpr uint32_t kRuleFinal = 0x4;  // two-way forms take their first part
constexpr uint32_t kRuleForce = 0x10;

// One record of the table: a "rule" element, or a "temp" element (name
// "temp", its name text in `only` and its size text in `first`).
struct ReformerRule {
  std::wstring name;
  uint32_t args = 0;            // operand count
  std::wstring types;           // one key letter per key position
  uint32_t mask = 0xFFFFFFFFu;  // per position i, bits 8i..8i+7: a cleared bit is a constrained flag
  uint32_t bits = 0;            // per position, the required flag values
  std::wstring only;
  std::wstring first;
  std::wstring mid;
  std::wstring last;
  uint32_t flags = 0;  // kRuleKeep, kRuleHide, kRuleFinal, kRuleForce
  int32_t group = 0;   // equal groups chain together
};

class ReformerRuleTable {
 public:
  // Builds a table from the parsed rule document: the root's "rule" children
  // in order, then its "temp" children. Throws ReformerError for an invalid
  // rule; nothing is built then.
  static std::shared_ptr<const ReformerRuleTable> FromXml(const XMLTokenNode& root);
  // Parses the bytes of a rule file (UTF-8 XML) and builds the table. Throws
  // ReformerError for malformed XML or an invalid rule.
  static std::shared_ptr<const ReformerRuleTable> FromBytes(std::string_view bytes);

  // Index of the best rule of that name for `count` operands and the key
  // string (a prefix key followed by one key per operand), or -1. Lower
  // scores are better; equal scores keep the earlier rule. Records after a
  // nameless rule are never reached.
  int32_t FindRule(std::wstring_view name, uint32_t count, std::wstring_view keys) const;

  // The records, without the closing nameless record.
  size_t Count() const { return m_rules.size(); }
  const ReformerRule& Rule(size_t index) const { return m_rules[index]; }
  // Null for an index outside the table.
  const ReformerRule* RuleAt(int32_t index) const {
    return index >= 0 && size_t(index) < m_rules.size() ? &m_rules[size_t(index)] : nullptr;
  }

 private:
  std::vector<ReformerRule> m_rules;
};

namespace bve {

// The four-character key of an operand: a letter for its type family and the
// dimensions left, two lower-case hexadecimal digits of the low byte of its
// flags, and a blank.
std::wstring TypeKey(uint32_t type, uint32_t dimsLeft, uint32_t flags);

// Length of one key.
constexpr size_t kTypeKeyLength = 4;

}  // namespace bve

// Two wildcard keys ("?" and three blanks each): only the rule letters "?"
// and "*" match them.
std::wstring WildcardKeys();
