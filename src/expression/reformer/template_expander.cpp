/*
 * Expands rule templates into the C text of an operation. OperationText builds the result's key,
 * lets CastOperands rewrite the operand texts, then picks and expands the operation's rule.
 * AssembleTemplate walks the chosen template and ExpandPlaceholder resolves each "%" form, calling
 * back into AssembleTemplate for nested ones. A result carries two texts: m_text, and m_cText with
 * inserted percent signs doubled, so that "%rec" can expand it again as a template; FinishText
 * runs the last such pass. Nested assemblies share m_depth and m_work, which bound one top-level
 * expansion.
 */
#include "expression/reformer/template_expander.h"

#include "expression/values/exception.h"
#include "uiseam/texts.h"

namespace bve {

namespace {

// Nested assemblies ("%rec" and two-way forms) deeper than this can only be a
// template that refers to itself.
constexpr int kMaxDepth = 64;
// Longest text one expansion may build, and the most work (template
// characters read plus characters written) one top-level expansion may do.
constexpr size_t kMaxTextLength = size_t(1) << 18;
constexpr size_t kMaxWork = size_t(1) << 22;

// Message ids of "%errN".
constexpr int32_t kErrorMessages[10] = {
    txt::kSyntaxError, txt::kTypeMismatch, txt::kAssignIncompatible, txt::kBadIndex,    txt::kBracketedString,
    txt::kUnknownName, txt::kSyntaxError,  txt::kSyntaxError,        txt::kSyntaxError, txt::kSyntaxError};

// A doubled percent sign survives one more expansion: "a%b" is stored as "a%%b", which reads back
// as "a%b".
std::wstring DoublePercent(const std::wstring& text) {
  if (text.find(L'%') == std::wstring::npos) return text;
  std::wstring out;
  out.reserve(text.size() + 8);
  for (wchar_t c : text) {
    out += c;
    if (c == L'%') out += L'%';
  }
  return out;
}

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// The form that starts at a position just after a "%".
struct Form {
  enum Kind { kNothing, kTwoWay, kQuoted, kPercent, kNamed, kChar } kind = kNothing;
  std::wstring_view name;  // kNamed: the three letters
  size_t index = 0;        // kNamed with an operand: the digit
  bool indexed = false;
  std::wstring_view content;  // kTwoWay, kQuoted
  wchar_t ch = 0;             // kChar
  size_t used = 0;
};

constexpr std::wstring_view kIndexedNames[] = {L"err", L"opn", L"var", L"len",
                                               L"siz", L"asz", L"bsz", L"rec"};
constexpr std::wstring_view kPlainNames[] = {L"opr", L"tmp", L"tsz"};

Form ReadForm(std::wstring_view tmpl, size_t p, const std::wstring& operatorText) {
  Form f;
  if (p >= tmpl.size()) return f;
  const wchar_t c = tmpl[p];
  if (c == L'[' || c == L'\'') {
    const wchar_t close[3] = {L'%', c == L'[' ? L']' : L'\'', 0};
    // The first closing mark ends the form, so a two-way form cannot hold another one. For
    // "%'a%b%'" the content is "a%b" and used is 6: both quotes, the content and the closing
    // percent sign, but not the opening one, which the assembler adds.
    const size_t end = tmpl.find(close, p + 1);
    if (end == std::wstring_view::npos) {
      throw ReformerError(L"the template of " + Quoted(operatorText) + L" opens " +
                          Quoted(c == L'[' ? L"%[" : L"%'") + L" without its closing " + Quoted(close));
    }
    f.kind = c == L'[' ? Form::kTwoWay : Form::kQuoted;
    f.content = tmpl.substr(p + 1, end - p - 1);
    f.used = end + 2 - p;
    return f;
  }
  if (c == L'%') {
    f.kind = Form::kPercent;
    f.used = 1;
    return f;
  }
  const std::wstring_view name = tmpl.substr(p, 3);
  for (std::wstring_view n : kIndexedNames) {
    if (name != n) continue;
    f.kind = Form::kNamed;
    f.name = n;
    f.indexed = true;
    f.used = 3;
    // The character after the name is always the digit; one that is not a
    // digit, or none at the end, reads as 0.
    if (p + 3 < tmpl.size()) {
      const wchar_t d = tmpl[p + 3];
      f.index = d >= L'0' && d <= L'9' ? size_t(d - L'0') : 0;
      f.used = 4;
    }
    return f;
  }
  for (std::wstring_view n : kPlainNames) {
    if (name != n) continue;
    f.kind = Form::kNamed;
    f.name = n;
    f.used = 3;
    return f;
  }
  // Any other character stands for itself, so an unknown name loses only its percent sign.
  f.kind = Form::kChar;
  f.ch = c;
  f.used = 1;
  return f;
}

// Counts nested assemblies for the life of one.
class DepthGuard {
 public:
  DepthGuard(int& depth, size_t& work, const std::wstring& operatorText) : m_depth(depth) {
    if (m_depth == 0) work = 0;
    if (++m_depth > kMaxDepth) {
      // The destructor does not run when the constructor throws, so the count is taken back here.
      // Otherwise the next top-level expansion would not start at depth 0 and would not clear the
      // work count.
      --m_depth;
      throw ReformerError(L"the templates of " + Quoted(operatorText) + L" refer to themselves without end");
    }
  }
  ~DepthGuard() { --m_depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  int& m_depth;
};

}  // namespace

ReformOperand TextOperand(const std::wstring& text) {
  ReformOperand o;
  o.text = BVE_OperandText(text);
  o.hasVariable = false;
  return o;
}

TemplateExpander::TemplateExpander(std::shared_ptr<const ReformerRuleTable> rules)
    : m_rules(std::move(rules)) {}

std::wstring TemplateExpander::StringLengthName(const ReformOperand&) const { return {}; }

// The prefix leads the key string but is not counted as an operand: prefix "s00 " with operands
// "s00 " and "u01 " asks for count 2 and keys "s00 s00 u01 ".
int32_t TemplateExpander::FindRuleFor(const std::wstring& name, const std::wstring& keyPrefix,
                                      std::span<const ReformOperand> operands) const {
  std::wstring keys = keyPrefix;
  for (const ReformOperand& o : operands) keys += o.TypeKey();
  return FindRule(name, uint32_t(operands.size()), keys);
}

int32_t TemplateExpander::FindRuleNoPrefix(const std::wstring& name, uint32_t count,
                                           std::span<const ReformOperand> operands) const {
  std::wstring keys;
  for (const ReformOperand& o : operands) keys += o.TypeKey();
  return FindRule(name, count, keys);
}

int32_t TemplateExpander::FindRuleForCall(const std::wstring& name, const ReformOperand& first,
                                          std::span<const ReformOperand, 2> operands) const {
  return FindRuleFor(name, first.TypeKey(), operands);
}

// Nesting depth alone does not bound the work: texts that call others through several "%rec"
// multiply, so three levels of ten calls make 1000 assemblies.
void TemplateExpander::Charge(size_t amount, const std::wstring& operatorText) {
  m_work += amount;
  if (m_work > kMaxWork)
    throw ReformerError(L"the templates of " + Quoted(operatorText) + L" expand to more than can be used");
}

const ReformerRule* TemplateExpander::TempRule(const std::wstring& keyPrefix) const {
  return m_rules ? m_rules->RuleAt(FindRule(L"temp", 0, keyPrefix)) : nullptr;
}

BVE_OperandText TemplateExpander::AssembleTemplate(std::wstring_view tmpl, const std::wstring& operatorText,
                                                   const std::wstring& keyPrefix,
                                                   std::span<const ReformOperand> operands, uint32_t flags) {
  DepthGuard depth(m_depth, m_work, operatorText);
  // F becomes m_text and T becomes m_cText. Plain characters go into both alike; the two can part
  // only where a placeholder's text holds a percent sign.
  std::wstring F, T;
  int drop = 0;
  size_t i = 0;
  while (i < tmpl.size()) {
    Charge(1, operatorText);
    const wchar_t c = tmpl[i];
    if (c != L'%') {
      if (drop == 0 && c != L'\r') {
        F += c;
        T += c;
      }
      ++i;
    } else if (i + 1 < tmpl.size() && (tmpl[i + 1] == L'!' || tmpl[i + 1] == L'?')) {
      // Expanded for its text (and its errors) only; it decides whether the
      // next element is dropped.
      const Placeholder x = ExpandPlaceholder(tmpl, i + 2, operatorText, keyPrefix, operands, flags);
      // drop is lowered at the end of this same turn, so 2 covers the next element, either one
      // character or one whole placeholder. "%?opn1," loses its comma when operand 1 has no text;
      // "%!opn0%'void%'" writes "void" only when operand 0 has none.
      if (x.text.m_text.empty() == (tmpl[i + 1] == L'?')) drop = 2;
      i += 2 + x.used;
    } else {
      // A dropped placeholder is still expanded: a dropped "%err" still refuses.
      const Placeholder x = ExpandPlaceholder(tmpl, i + 1, operatorText, keyPrefix, operands, flags);
      if (drop == 0) {
        Charge(x.text.m_text.size() + x.text.m_cText.size(), operatorText);
        F += x.text.m_text;
        T += x.text.m_cText;
        if (F.size() > kMaxTextLength || T.size() > kMaxTextLength)
          throw ReformerError(L"the text made by " + Quoted(operatorText) + L" is too long");
      }
      i += 1 + x.used;
    }
    if (drop != 0) --drop;
  }
  BVE_OperandText result(std::move(F), std::move(T));
  // Only the name is hidden: the result passes on operand 0's m_extraText, but ExpandRule still
  // stamps it with this rule's own index and group.
  if (flags & kRuleHide)
    result.m_extraText = operands.empty() ? std::wstring() : operands[0].text.m_extraText;
  else
    result.m_extraText = operatorText;
  return result;
}

TemplateExpander::Placeholder TemplateExpander::ExpandPlaceholder(std::wstring_view tmpl, size_t pos,
                                                                  const std::wstring& operatorText,
                                                                  const std::wstring& keyPrefix,
                                                                  std::span<const ReformOperand> operands,
                                                                  uint32_t flags) {
  const Form form = ReadForm(tmpl, pos, operatorText);
  Placeholder out;
  out.used = form.used;
  std::wstring value;
  switch (form.kind) {
    case Form::kNothing: return out;
    case Form::kTwoWay:
      // The content is a first form written without its "%", then a rest. For "%[opn0(%opn0)%]"
      // and operand text "x", kRuleFinal gives "x", neither flag gives "(x)", and kRuleKeep leaves
      // the form as written. With both flags set, kRuleFinal wins.
      if (flags & kRuleFinal) {
        value = ExpandPlaceholder(form.content, 0, operatorText, keyPrefix, operands, flags).text.m_text;
      } else if (flags & kRuleKeep) {
        // Left whole for a later "%rec" pass, in both texts.
        std::wstring kept = L"%[";
        kept.append(form.content);
        kept += L"%]";
        // The percent signs are not doubled here, since that would make the form plain text for
        // the later pass. Its placeholders then refer to the operands of that pass.
        out.text = BVE_OperandText(kept, kept);
        return out;
      } else {
        const size_t a = ReadForm(form.content, 0, operatorText).used;
        value = AssembleTemplate(form.content.substr(a), operatorText, keyPrefix, operands, flags | kRuleKeep)
                    .m_text;
      }
      break;
    case Form::kQuoted: value = form.content; break;
    case Form::kPercent: value = L"%"; break;
    case Form::kChar: value = form.ch; break;
    case Form::kNamed:
      if (form.indexed) {
        // A digit past the operands gives an empty text. The test covers "err" too, so "%err1"
        // throws only when there are at least two operands.
        if (form.index >= operands.size()) return out;
        value = PlaceholderValue(form.name, form.index, operatorText, keyPrefix, operands, flags);
      } else if (form.name == L"opr") {
        value = operatorText;
      } else if (const ReformerRule* temp = TempRule(keyPrefix)) {
        value = form.name == L"tmp" ? temp->only : temp->first;
      }
      break;
  }
  std::wstring doubled = DoublePercent(value);
  out.text = BVE_OperandText(std::move(value), std::move(doubled));
  return out;
}

std::wstring TemplateExpander::PlaceholderValue(std::wstring_view name, size_t index,
                                                const std::wstring& operatorText,
                                                const std::wstring& keyPrefix,
                                                std::span<const ReformOperand> operands, uint32_t flags) {
  const ReformOperand& operand = operands[index];
  if (name == L"opn") return operand.text.m_text;
  // Drops the marks that a C identifier cannot hold: "main.count" gives "maincount".
  if (name == L"var") {
    std::wstring v;
    for (wchar_t c : operand.text.m_text)
      if (c != L'$' && c != L'.' && c != L':') v += c;
    return v;
  }
  if (name == L"rec") {
    // Without an m_cText the plain text serves as the template. Clearing kRuleKeep makes this the
    // pass that settles kept two-way forms, while kRuleFinal stays in force. The operands are the
    // same ones, so an operand 0 that holds "%rec0" calls itself until DepthGuard throws.
    const std::wstring& form = operand.text.m_cText.empty() ? operand.text.m_text : operand.text.m_cText;
    return AssembleTemplate(form, operatorText, keyPrefix, operands, flags & ~kRuleKeep).m_text;
  }
  if (name == L"len") return std::to_wstring(operand.elementCount);
  if (name == L"siz") {
    if (!operand.name.empty() && (operand.id & 0xF0000000u) && operand.dimsLeft == 1) {
      std::wstring length = StringLengthName(operand);
      if (!length.empty()) return length;
    }
    return std::to_wstring(operand.elementCount);
  }
  if (name == L"asz") return std::to_wstring(operand.firstDim);
  if (name == L"bsz") return std::to_wstring(operand.hasVariable ? operand.type & 0xFFu : 0u);
  // "err": the operation is refused.
  throw BVE_Exception(7, kErrorMessages[index], 0, std::wstring());
}

BVE_OperandText TemplateExpander::ExpandRule(int32_t index, const std::wstring& keyPrefix,
                                             std::span<const ReformOperand> operands) {
  const ReformerRule* rule = m_rules ? m_rules->RuleAt(index) : nullptr;
  if (!rule) return BVE_OperandText();
  // Operand 0's stamped group tells whether it was made by a rule of this group, and m_context
  // whether the chain goes on. For a+b+c+d, with m_context holding the rule's name for all but the
  // last step, the parts are first, mid and last; a lone a+b uses only.
  const bool continuesChain = !operands.empty() && operands[0].text.m_int[1] == rule->group;
  const bool inside = m_context == rule->name;
  const std::wstring* tmpl =
      continuesChain ? (inside ? &rule->mid : &rule->last) : (inside ? &rule->first : &rule->only);
  // An empty part falls back to only, or to first when only is empty too.
  if (tmpl->empty()) tmpl = rule->only.empty() ? &rule->first : &rule->only;
  BVE_OperandText result = AssembleTemplate(*tmpl, rule->name, keyPrefix, operands, rule->flags);
  result.m_int[0] = index;
  result.m_int[1] = rule->group;
  return result;
}

BVE_OperandText TemplateExpander::ExpandNamedRule(const std::wstring& name, const std::wstring& keyPrefix,
                                                  std::span<const ReformOperand> operands) {
  const int32_t rule = FindRuleFor(name, keyPrefix, operands);
  return rule < 0 ? BVE_OperandText() : ExpandRule(rule, keyPrefix, operands);
}

BVE_OperandText TemplateExpander::ExpandWithOperandKey(const std::wstring& name,
                                                       const ReformOperand& keyOperand,
                                                       std::span<const ReformOperand, 2> operands) {
  return ExpandNamedRule(name, keyOperand.TypeKey(), operands);
}

void TemplateExpander::CastOperands(const std::wstring& name, const std::wstring& keyPrefix,
                                    std::span<ReformOperand> operands) {
  for (size_t i = 0; i < operands.size(); ++i) {
    const std::span<const ReformOperand> alone = operands.subspan(i, 1);
    // A cast rule for this very operation, such as "cast:+", goes before the general "cast"; with
    // neither, the operand keeps its text.
    int32_t rule = FindRuleFor(L"cast:" + name, keyPrefix, alone);
    if (rule < 0) rule = FindRuleFor(L"cast", keyPrefix, alone);
    // The new text carries the cast rule's group, so after a cast of operand 0 the operation
    // continues a chain only if both rules share a group.
    if (rule >= 0) operands[i].text = ExpandRule(rule, keyPrefix, alone);
  }
}

BVE_OperandText TemplateExpander::OperationText(const std::wstring& name, uint32_t resultType,
                                                uint32_t resultDimsLeft, uint32_t resultFlags,
                                                std::span<ReformOperand> operands) {
  const std::wstring key = bve::TypeKey(resultType, resultDimsLeft, resultFlags);
  // This replaces texts in the caller's operands, and must come before the operation's rule reads
  // them through "%opn".
  CastOperands(name, key, operands);
  return ExpandNamedRule(name, key, operands);
}

// The result is the sole operand of "%rec0" and no flags are set, so a kept two-way form yields
// its rest and "a%%b" in m_cText becomes "a%b". "{}" is the operator name that an error would
// show.
std::wstring TemplateExpander::FinishText(const ReformOperand& result) {
  return AssembleTemplate(L"%rec0", L"{}", result.TypeKey(), std::span<const ReformOperand>(&result, 1), 0)
      .m_text;
}

}  // namespace bve
