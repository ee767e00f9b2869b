/*
 * Turns the XML of a rule file into a flat list of records and picks the record that best fits an
 * operation. FromBytes parses the text and hands the tree to FromXml, which copies the attributes
 * it needs, so the table outlives the tree. A record's place in that list is the index FindRule
 * returns. TypeKey writes the operand keys that FindRule compares, four characters each, with one
 * letter per position in a record's types, so a change to the key layout or the letters must be
 * made in both.
 */
#include "expression/reformer/rule_table.h"

#include <climits>

#include "archive/xmltokens.h"
#include "base/text/convert.h"
#include "base/text/literals.h"
#include "platform/sys/ascii.h"

// The base class carries UTF-8 for what(); the wide text is kept so that a caller can build a
// longer message from it without converting back.
ReformerError::ReformerError(const std::wstring& text)
    : std::invalid_argument(Utf16ToUtf8(text)), m_text(text) {}

namespace {

// Flag bits of a key whose difference from a rule's bits costs one point.
constexpr uint32_t kScoredFlags = 0x6B;

// A rule attribute that constrains one flag per key position.
struct KeyFlagAttribute {
  const wchar_t* name;
  uint32_t shift;
  uint32_t flag;
};
// The shift moves a digit 1 onto the flag: 1 << 6 is 0x40 for "byref", 1 << 5 is 0x20 for "ports".
constexpr KeyFlagAttribute kKeyFlagAttributes[] = {
    {L"temps", 1, 0x02},
    {L"consts", 0, 0x01},
    {L"byref", 6, 0x40},
    {L"ports", 5, 0x20},
};

// Only four key positions fit the 32 bits of mask and bits; later positions
// are not constrained.
constexpr size_t kConstrainedPositions = 4;

// A number read like a C literal ("0x" hexadecimal, a leading "0" octal, else
// decimal); text that is not a number gives 0.
uint32_t LiteralNumber(const std::wstring& text) {
  int32_t value = 0;
  if (!ParseIntegerText(text, value)) return 0;
  return uint32_t(value);
}

// A decimal integer with an optional sign; reading stops at the first other
// character, and text without digits gives 0.
int32_t DecimalNumber(const std::wstring& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == L' ' || text[i] == L'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    value = value * 10 + (text[i] - L'0');
    // Clamped to one past INT32_MAX at each digit, so the next multiplication cannot overflow and
    // "-2147483648" still comes out exactly; a positive value is cut to INT32_MAX after the sign
    // is applied.
    if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return int32_t(value);
}

std::wstring Attribute(const XMLTokenNode& element, const wchar_t* name) {
  const XMLTokenAttr* a = element.FindAttribute(name);
  return a ? std::wstring(a->Value()) : std::wstring();
}

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// Reads the per-key flag constraints of one rule element.
void ReadKeyFlags(const XMLTokenNode& element, size_t index, ReformerRule& rule) {
  const size_t positions = rule.types.size();
  for (const KeyFlagAttribute& attr : kKeyFlagAttributes) {
    const XMLTokenAttr* a = element.FindAttribute(attr.name);
    if (!a) continue;
    const std::wstring_view text = a->Value();
    // Each key position reads one character; the position just past the text
    // reads its end as 0.
    if (text.size() + 1 < positions) {
      throw ReformerError(L"rule " + std::to_wstring(index + 1) + L" (" + Quoted(rule.name) +
                          L"): attribute " + Quoted(attr.name) + L" has " + std::to_wstring(text.size()) +
                          L" characters for " + std::to_wstring(positions) + L" key positions");
    }
    // With consts="1*", position 0 gets bit 0x01 in bits and loses it in mask, so the operand must
    // have that flag, while position 1 stays free. With consts="1" for two positions, the second
    // reads 0 and its flag must be clear.
    for (size_t k = 0; k < positions && k < kConstrainedPositions; ++k) {
      const wchar_t c = k < text.size() ? text[k] : L'\0';
      if (c == L'*') continue;
      const int d = bvsys::AsciiHexDigitValue(c);
      const uint32_t value = uint32_t(d < 0 ? 0 : d) << attr.shift;
      rule.bits |= value << (8 * k);
      rule.mask &= ~(attr.flag << (8 * k));
    }
  }
}

}  // namespace

std::shared_ptr<const ReformerRuleTable> ReformerRuleTable::FromXml(const XMLTokenNode& root) {
  auto table = std::make_shared<ReformerRuleTable>();
  std::vector<ReformerRule>& rules = table->m_rules;
  size_t index = 0;
  for (const XMLTokenNode* e = root.FirstChild(); e; e = e->NextSibling()) {
    if (e->IsText() || !e->NameIs(L"rule")) continue;
    ReformerRule rule;
    rule.name = Attribute(*e, L"name");
    rule.types = Attribute(*e, L"types");
    const XMLTokenAttr* group = e->FindAttribute(L"group");
    // Without a "group" the one-based rule number goes into the high half: the third rule gets
    // 0x30000, which a written group below 65536 cannot equal.
    rule.group = group ? DecimalNumber(std::wstring(group->Value())) : int32_t(uint32_t(index + 1) << 16);
    ReadKeyFlags(*e, index, rule);
    rule.args = LiteralNumber(Attribute(*e, L"args"));
    rule.only = Attribute(*e, L"only");
    rule.first = Attribute(*e, L"first");
    rule.mid = Attribute(*e, L"mid");
    rule.last = Attribute(*e, L"last");
    if (LiteralNumber(Attribute(*e, L"keep"))) rule.flags |= kRuleKeep;
    if (LiteralNumber(Attribute(*e, L"hide"))) rule.flags |= kRuleHide;
    if (LiteralNumber(Attribute(*e, L"final"))) rule.flags |= kRuleFinal;
    if (LiteralNumber(Attribute(*e, L"force"))) rule.flags |= kRuleForce;
    rules.push_back(std::move(rule));
    ++index;
  }
  // A second pass puts the "temp" records behind the rules, which keeps rule indices equal to
  // their order in the file. Their args stay 0 and their mask stays full, so no flag can exclude
  // one.
  for (const XMLTokenNode* e = root.FirstChild(); e; e = e->NextSibling()) {
    if (e->IsText() || !e->NameIs(L"temp")) continue;
    ReformerRule temp;
    temp.name = L"temp";
    temp.types = Attribute(*e, L"types");
    temp.only = Attribute(*e, L"name");
    temp.first = Attribute(*e, L"len");
    rules.push_back(std::move(temp));
  }
  return table;
}

std::shared_ptr<const ReformerRuleTable> ReformerRuleTable::FromBytes(std::string_view bytes) {
  XMLTokens reader;
  reader.SetMaxDepth(64);
  XMLTokenNodePtr root(reader.ParseBytes(bytes.data(), bytes.size()));
  if (!root) {
    throw ReformerError(L"the rule file is not well-formed XML: " + Utf8ToUtf16(reader.GetLastError()) +
                        L" at byte " + std::to_wstring(reader.GetErrorOffset()));
  }
  return FromXml(*root.Get());
}

int32_t ReformerRuleTable::FindRule(std::wstring_view name, uint32_t count, std::wstring_view keys) const {
  if (name.empty()) return -1;
  uint32_t bestScore = UINT32_MAX;
  int32_t best = -1;
  for (size_t r = 0; r < m_rules.size(); ++r) {
    const ReformerRule& rule = m_rules[r];
    if (rule.name.empty()) break;
    // The operand count and the number of keys are tested apart because the keys may start with a
    // prefix: two operands with a prefix need args 2 and three letters in types.
    if (rule.args != count || rule.name != name || rule.types.size() * bve::kTypeKeyLength != keys.size())
      continue;
    uint32_t score = 0;
    bool match = true;
    for (size_t k = 0; k < rule.types.size() && match; ++k) {
      const std::wstring_view key = keys.substr(k * bve::kTypeKeyLength, bve::kTypeKeyLength);
      const wchar_t L = key[0];
      // An exact letter costs nothing and looser ones cost more, so the closest rule wins. A "u"
      // operand scores 5 against "i" and 10 against "*"; a byte array "B" scores 7 against "A" and
      // 8 against "$".
      const wchar_t R = rule.types[k];
      if (R == L'*') {
        score += 10;
      } else if (R == L) {
      } else if (R == L'i' && (L == L's' || L == L'u')) {
        score += 5;
      } else if (R == L'A' && ((L >= L'A' && L <= L'Z') || L == L'$')) {
        // Any array; a string is an array of characters.
        score += 7;
      } else if (R == L'$' && L == L'B') {
        score += 8;
      } else {
        match = false;
        break;
      }
      const int hi = bvsys::AsciiHexDigitValue(key[1]), lo = bvsys::AsciiHexDigitValue(key[2]);
      const uint32_t f = uint32_t((hi < 0 ? 0 : hi) << 4 | (lo < 0 ? 0 : lo));
      // c holds the flags this position constrains and b the values wanted. A constrained flag
      // that differs rejects the rule; an unconstrained difference in a scored flag adds one
      // point. Key "s01 " against letter "s" scores 0 with consts="1" and 1 without consts, so the
      // more specific rule wins.
      uint32_t c = 0, b = 0;
      if (k < kConstrainedPositions) {
        c = ~(rule.mask >> (8 * k)) & 0xFF;
        b = (rule.bits >> (8 * k)) & 0xFF;
      }
      if ((f & c) != (b & c))
        match = false;
      else if ((f ^ b) & kScoredFlags)
        score += 1;
    }
    if (match && score < bestScore) {
      bestScore = score;
      best = int32_t(r);
    }
  }
  return best;
}

namespace bve {

std::wstring TypeKey(uint32_t type, uint32_t dimsLeft, uint32_t flags) {
  wchar_t letter;
  // The top four bits and the low byte play no part in choosing the family. Type 0x408 with one
  // dimension left and flags 0x21 gives "B21 "; with two left the letter is "U".
  switch (type & 0x0FFFFF00u) {
    case 0: letter = L'v'; break;
    case 0x100:
    case 0x800: letter = dimsLeft == 0 ? L's' : L'S'; break;
    case 0x200: letter = dimsLeft == 0 ? L'c' : dimsLeft == 1 ? L'$' : L'C'; break;
    case 0x400:
      // A byte array: 8-bit unsigned, whatever the top flags.
      letter = dimsLeft == 0 ? L'u' : dimsLeft == 1 && (type & 0x0FFFFFFFu) == 0x408 ? L'B' : L'U';
      break;
    case 0x1000: letter = dimsLeft == 0 ? L'f' : L'F'; break;
    default: letter = L'?'; break;
  }
  std::wstring key(kTypeKeyLength, L' ');
  key[0] = letter;
  key[1] = bvsys::AsciiDigit<wchar_t>((flags >> 4) & 0xF);
  key[2] = bvsys::AsciiDigit<wchar_t>(flags & 0xF);
  return key;
}

}  // namespace bve

std::wstring WildcardKeys() { return L"?   ?   "; }
