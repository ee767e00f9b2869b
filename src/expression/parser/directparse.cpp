/*
 * Parses a single "@SET", "@EXP" or "@LVAL" statement by recursive descent and builds the nodes
 * the table-driven engine would build for it. ParseDirect first obtains the grammar rules from the
 * built-in table through RulesOf, then lets a DirectParser scan and parse in one pass, one token
 * ahead. Each construct becomes a node through Make, children before parents, with the rule's
 * number, name and literal texts taken from the table. Whatever the parser does not cover makes it
 * answer false with the tree emptied again, so that the engine can start afresh.
 */
#include "expression/parser/directparse.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/text/convert.h"
#include "expression/parser/nodedispatch.h"

namespace bvparse {
namespace {

namespace fmt = bvparse::format;

// ---- the rules it builds ------------------------------------------------------------

// The rules the parser reduces by, each found in the table by its left-hand
// side and right-hand side as the grammar writes them (a literal quoted).
#define BV_DIRECT_RULES(X)                                       \
  X(kRoot, "main : command main#00")                             \
  X(kMainNoComment, "main#00 :")                                 \
  X(kCommand, "command : statement")                             \
  X(kCmdSet, "statement : '@SET' assign")                        \
  X(kCmdExp, "statement : '@EXP' rhs")                           \
  X(kCmdLval, "statement : '@LVAL' lvalue")                      \
  X(kLvalue, "lvalue : exp_lval")                                \
  X(kAssignAssign, "assign : exp_assign")                        \
  X(kAssignMacro, "assign : exp_macro")                          \
  X(kExpAssign, "exp_assign : exp_lval '=' exp_entry")           \
  X(kCall, "exp_macro : name '(' exp_macro#00 ')'")              \
  X(kCallArgs, "exp_macro#00 : exp_args")                        \
  X(kCallNoArgs, "exp_macro#00 :")                               \
  X(kRhs, "rhs : exp_entry")                                     \
  X(kBorr, "exp_borr : exp_borr '||' exp_band")                  \
  X(kBand, "exp_band : exp_band '&&' exp_orr")                   \
  X(kOrrBar, "exp_orr : exp_orr '|' exp_xor")                    \
  X(kOrrWord, "exp_orr : exp_orr 'OR' exp_xor")                  \
  X(kXorCaret, "exp_xor : exp_xor '^' exp_and")                  \
  X(kXorWord, "exp_xor : exp_xor 'XOR' exp_and")                 \
  X(kAndAmp, "exp_and : exp_and '&' exp_eq")                     \
  X(kAndWord, "exp_and : exp_and 'AND' exp_eq")                  \
  X(kEqEqEq, "exp_eq : exp_eq '==' exp_rel")                     \
  X(kEqEq, "exp_eq : exp_eq '=' exp_rel")                        \
  X(kEqNe, "exp_eq : exp_eq '!=' exp_rel")                       \
  X(kEqLtGt, "exp_eq : exp_eq '<>' exp_rel")                     \
  X(kRelGe, "exp_rel : exp_rel '>=' exp_shift")                  \
  X(kRelLe, "exp_rel : exp_rel '<=' exp_shift")                  \
  X(kRelGt, "exp_rel : exp_rel '>' exp_shift")                   \
  X(kRelLt, "exp_rel : exp_rel '<' exp_shift")                   \
  X(kShiftRight, "exp_shift : exp_shift '>>' exp_add")           \
  X(kShiftLeft, "exp_shift : exp_shift '<<' exp_add")            \
  X(kAddPlus, "exp_add : exp_add '+' exp_mul")                   \
  X(kAddMinus, "exp_add : exp_add '-' exp_mul")                  \
  X(kMulStar, "exp_mul : exp_mul '*' exp_unary")                 \
  X(kMulSlash, "exp_mul : exp_mul '/' exp_unary")                \
  X(kMulPercent, "exp_mul : exp_mul '%' exp_unary")              \
  X(kMulWord, "exp_mul : exp_mul 'MOD' exp_unary")               \
  X(kUnaryPlus, "exp_unary : '+' exp_unary")                     \
  X(kUnaryMinus, "exp_unary : '-' exp_unary")                    \
  X(kUnaryTilde, "exp_unary : '~' exp_unary")                    \
  X(kUnaryNot, "exp_unary : 'NOT' exp_unary")                    \
  X(kUnaryBang, "exp_unary : '!' exp_unary")                     \
  X(kUnaryString, "exp_unary : 'STRING' exp_unary")              \
  X(kUnarySigned, "exp_unary : 'SIGNED' exp_unary")              \
  X(kUnaryUnsigned, "exp_unary : 'UNSIGNED' exp_unary")          \
  X(kUnaryFloat, "exp_unary : 'FLOAT' exp_unary")                \
  X(kArgs, "exp_args : rhs exp_args#01")                         \
  X(kArgsNext, "exp_args#00 : ',' exp_args")                     \
  X(kArgsMore, "exp_args#01 : exp_args#00 exp_args#01")          \
  X(kArgsEnd, "exp_args#01 :")                                   \
  X(kPostSubscript, "exp_post : exp_post '[' exp_borr ']'")      \
  X(kBracket, "exp_obj : '(' exp_borr ')'")                      \
  X(kLvalSubscript, "exp_lval : exp_lval '[' exp_borr ']'")      \
  X(kInteger, "exp_int : integer")                               \
  X(kFloat, "exp_float : float")                                 \
  X(kVar, "exp_variable : name")                                 \
  X(kStruct, "exp_variable : name '.' name")                     \
  X(kDotStruct, "exp_variable : '.' name")                       \
  X(kCompVar, "exp_variable : name '::' name")

// The ids and kRuleTexts expand from the same list, so an id is also the index of its text and of
// its entry in Rules::rules. kRuleIds, coming last, is their count.
enum RuleId : int {
#define BV_RULE_ID(id, text) id,
  BV_DIRECT_RULES(BV_RULE_ID)
#undef BV_RULE_ID
      kRuleIds,
  kNoRule = -1
};

constexpr const char* kRuleTexts[] = {
#define BV_RULE_TEXT(id, text) text,
    BV_DIRECT_RULES(BV_RULE_TEXT)
#undef BV_RULE_TEXT
};

// The longest rules in the list, such as a macro call or a subscript, have four items. FindRules
// rejects a table whose matching rule is longer, which keeps the writes to Rule::items in bounds.
constexpr uint32_t kMaxRuleItems = 4;

// One right-hand-side item as a node of the rule holds it.
struct RuleItem {
  uint32_t kind = 0;              // fmt::kRhs...
  const wchar_t* text = nullptr;  // literal: the kept text
  // Counted in wchar_t, unlike size: where wchar_t has 32 bits, a character above U+FFFF is one
  // here but four bytes in size.
  uint32_t length = 0;
  uint32_t size = 0;  // literal: UTF-16 bytes of the text
};

struct Rule {
  // The rule's number in the parser table, which the node records; it is unrelated to the RuleId.
  int32_t index = -1;
  const wchar_t* name = nullptr;  // null: nameless
  uint32_t nameLength = 0;
  // For a named rule, the handler slot of its name, looked up once here rather than for each node
  // made.
  int32_t kind = ParseNode::kUnresolved;
  uint32_t length = 0;
  RuleItem items[kMaxRuleItems];
};

// The rules of one parser table, as found in it.
struct Rules {
  const uint8_t* table = nullptr;
  // Compared together with the table's address, so that a different table placed at the same
  // address does not pick up these rules.
  uint64_t generation = 0;
  bool usable = false;  // every rule found, and each makes a node of its own
  Rule rules[kRuleIds];
};

std::string TableText(const GrammarHeader& p, uint32_t offset, uint32_t length) {
  return std::string(reinterpret_cast<const char*>(p.strings + offset), length);
}

uint32_t Utf16Bytes(const std::wstring& text) {
  uint32_t units = 0;
  for (wchar_t c : text) {
    const uint32_t u = static_cast<uint32_t>(c);
    // A character beyond the 16-bit range takes a surrogate pair: "==" gives 2 units and 4 bytes,
    // and a lone U+1F600 in a 32-bit wchar_t also gives 4 bytes.
    units += u >= 0x10000 && u <= 0x10FFFF ? 2 : 1;
  }
  return units * 2;
}

// Spells out each table rule in the notation of kRuleTexts, then looks up the wanted ones by that
// text, so rule numbers may change with the grammar without any change here. An early return
// leaves usable false.
void FindRules(const GrammarHeader& p, Rules& out) {
  out.table = p.table;
  out.generation = p.generation;
  out.usable = false;
  const uint32_t count = p.Word(fmt::kRuleCount);
  // A nonterminal on a right-hand side is named by the first of its rules.
  auto lhsName = [&](uint32_t r) {
    return TableText(p, p.RuleWord(r, fmt::kRuleLhsNameOffset), p.RuleWord(r, fmt::kRuleLhsNameLength));
  };
  std::map<std::string, uint32_t> bySignature;
  for (uint32_t r = 0; r < count; ++r) {
    // Items are added with a space before each, so an empty rule ends in the colon, as in "main#00
    // :", and a longer one reads "exp_eq : exp_eq '==' exp_rel". The texts in the list must match
    // to the character.
    std::string signature = lhsName(r) + " :";
    const uint32_t first = p.RuleWord(r, fmt::kRuleFirstItem), length = p.RuleWord(r, fmt::kRuleLength);
    for (uint32_t i = 0; i < length; ++i) {
      const uint32_t kind = p.RhsKind(first + i), value = p.RhsValue(first + i);
      signature += ' ';
      if (kind == fmt::kRhsNonterminal) {
        // No text in the list contains "?", so a rule with an index out of range can match none of
        // them.
        signature += value < count ? lhsName(value) : std::string("?");
      } else if (value < p.TerminalCount()) {
        const std::string text = TableText(p, p.RecordOffset(value), p.RecordLength(value));
        signature += kind == fmt::kRhsLiteral ? "'" + text + "'" : text;
      } else {
        signature += '?';
      }
    }
    // Of two rules with the same signature, emplace keeps the first.
    bySignature.emplace(std::move(signature), r);
  }
  for (int id = 0; id < kRuleIds; ++id) {
    auto it = bySignature.find(kRuleTexts[id]);
    // One missing rule rejects the table as a whole, because the parser addresses rules by id
    // without checking each for presence.
    if (it == bySignature.end()) return;
    const uint32_t r = it->second;
    Rule& rule = out.rules[id];
    rule.index = static_cast<int32_t>(r);
    const uint32_t flags = p.RuleWord(r, fmt::kRuleFlags);
    const uint32_t first = p.RuleWord(r, fmt::kRuleFirstItem), length = p.RuleWord(r, fmt::kRuleLength);
    const uint32_t nameLength = p.RuleWord(r, fmt::kRuleNameLength);
    if (length > kMaxRuleItems || (flags & fmt::kRulePassThrough)) return;
    // A nameless rule of one nonterminal that is marked to collapse gets no node of its own,
    // whereas Make would create one, and the tree would differ from the engine's.
    if (length == 1 && nameLength == 0 && (flags & fmt::kRuleCollapse) && p.RhsKind(first) == fmt::kRhsNonterminal)
      return;
    if (nameLength) {
      if (nameLength > ParseNode::kMaxNarrowName) return;
      const std::wstring wide = Utf8ToUtf16(TableText(p, p.RuleWord(r, fmt::kRuleNameOffset), nameLength));
      // The rule points into the string KeepText returns, not into wide, which is gone at the end
      // of this block.
      const std::wstring* kept = KeepText(wide);
      if (!kept) return;
      rule.name = kept->c_str();
      rule.nameLength = static_cast<uint32_t>(kept->size());
      rule.kind = BVE_ParseTree::SlotOf(wide);
    }
    rule.length = length;
    for (uint32_t i = 0; i < length; ++i) {
      RuleItem& item = rule.items[i];
      item.kind = p.RhsKind(first + i);
      if (item.kind == fmt::kRhsLiteral) {
        // The terminal number needs no second range check: one out of range would have put "?"
        // into the signature, and the rule would not have matched.
        const uint32_t t = p.RhsValue(first + i);
        if (p.RecordLength(t) > ParseNode::kMaxNarrowName) return;
        const std::wstring wide = Utf8ToUtf16(TableText(p, p.RecordOffset(t), p.RecordLength(t)));
        const std::wstring* kept = KeepText(wide);
        if (!kept) return;
        item.text = kept->c_str();
        item.length = static_cast<uint32_t>(kept->size());
        item.size = Utf16Bytes(*kept);
      } else if (item.kind != fmt::kRhsNonterminal && item.kind != fmt::kRhsToken &&
                 item.kind != fmt::kRhsTokenClass) {
        return;
      }
    }
  }
  // Set last, when all ids have been filled in.
  out.usable = true;
}

// The rules of the table, found once per table the process fixes up.
const Rules& RulesOf(const GrammarHeader& p) {
  // Each thread remembers the rules it used last, so repeated parses with the same table take no
  // lock.
  thread_local const Rules* t_last = nullptr;
  if (t_last && t_last->table == p.table && t_last->generation == p.generation) return *t_last;
  static std::mutex mutex;
  // Holds pointers rather than the Rules themselves: the vector may move its elements as it grows,
  // while t_last and running parsers keep addresses of the Rules. The vector is not destroyed at
  // exit, so those addresses stay good.
  static std::vector<std::unique_ptr<Rules>>* const found = new std::vector<std::unique_ptr<Rules>>;
  std::lock_guard<std::mutex> lock(mutex);
  for (const auto& rules : *found) {
    if (rules->table == p.table && rules->generation == p.generation) return *(t_last = rules.get());
  }
  // The entry is stored whether or not FindRules succeeds, so an unusable table is searched once
  // and then refused quickly. The lock is held throughout, so another thread cannot see a
  // half-filled entry.
  found->push_back(std::make_unique<Rules>());
  FindRules(p, *found->back());
  return *(t_last = found->back().get());
}

// ---- the scanner ----------------------------------------------------------------------

enum Tok : uint8_t {
  kEnd,
  kGiveUp,  // anything the direct parser leaves to the engine
  kName,
  kIntegerTok,
  kFloatTok,
  kKwSet,
  kKwExp,
  kKwLval,
  kWordAnd,
  kWordOr,
  kWordXor,
  kWordNot,
  kWordMod,
  kWordString,
  kWordSigned,
  kWordUnsigned,
  kWordFloat,
  kLOr,
  kLAnd,
  kShr,
  kShl,
  kGe,
  kLe,
  kEqEqTok,
  kLtGt,
  kNe,
  kScope,
  kTilde,
  kBar,
  kCaret,
  kRBracket,
  kLBracket,
  kGt,
  kLt,
  kEqTok,
  kSlash,
  kDot,
  kMinus,
  kComma,
  kPlus,
  kStar,
  kRParen,
  kLParen,
  kAmp,
  kPercent,
  kBang,
  kTokCount
};

// A stretch of the source text, in wchar_t units and without the blanks before it. The text itself
// is copied only when a node needs it.
struct Token {
  Tok kind = kEnd;
  uint32_t offset = 0;
  uint32_t length = 0;
};

inline bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
inline bool IsWordStart(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || c == L'_'; }
inline bool IsWord(wchar_t c) { return IsWordStart(c) || IsDigit(c); }
inline bool IsHex(wchar_t c) { return IsDigit(c) || (c >= L'A' && c <= L'F') || (c >= L'a' && c <= L'f'); }
inline wchar_t Upper(wchar_t c) { return c >= L'a' && c <= L'z' ? wchar_t(c - 32) : c; }

// Whether the `n` characters at `p` spell the word (upper case) in either case.
inline bool SpellsWord(const wchar_t* p, std::size_t n, const char* word) {
  std::size_t i = 0;
  for (; i < n; ++i)
    if (!word[i] || Upper(p[i]) != static_cast<wchar_t>(word[i])) return false;
  return word[i] == '\0';
}

Tok WordToken(const wchar_t* p, std::size_t n) {
  // Choosing by length first spares most names the comparisons: "mode" has four letters and is a
  // name at once, while "Mod" is compared and becomes kWordMod. "set" without its "@" is a plain
  // name.
  switch (n) {
    case 2: return SpellsWord(p, n, "OR") ? kWordOr : kName;
    case 3:
      if (SpellsWord(p, n, "AND")) return kWordAnd;
      if (SpellsWord(p, n, "XOR")) return kWordXor;
      if (SpellsWord(p, n, "NOT")) return kWordNot;
      if (SpellsWord(p, n, "MOD")) return kWordMod;
      return kName;
    case 5: return SpellsWord(p, n, "FLOAT") ? kWordFloat : kName;
    case 6:
      if (SpellsWord(p, n, "STRING")) return kWordString;
      if (SpellsWord(p, n, "SIGNED")) return kWordSigned;
      return kName;
    case 8: return SpellsWord(p, n, "UNSIGNED") ? kWordUnsigned : kName;
    default: return kName;
  }
}

// The rule and level (0 "||" to 9 "*") of each binary operator token; the
// other tokens have none (kNoRule).
struct BinaryOp {
  // Rule ids are narrowed to eight bits here, so the operator rules must stay below 128 in the
  // list.
  int8_t rule = kNoRule;
  int8_t level = 0;
};
struct BinaryOps {
  BinaryOp of[kTokCount];
  constexpr BinaryOps() {
    const struct {
      Tok tok;
      int rule, level;
    } ops[] = {{kLOr, kBorr, 0},         {kLAnd, kBand, 1},        {kBar, kOrrBar, 2},
               {kWordOr, kOrrWord, 2},   {kCaret, kXorCaret, 3},   {kWordXor, kXorWord, 3},
               {kAmp, kAndAmp, 4},       {kWordAnd, kAndWord, 4},  {kEqEqTok, kEqEqEq, 5},
               {kEqTok, kEqEq, 5},       {kNe, kEqNe, 5},          {kLtGt, kEqLtGt, 5},
               {kGe, kRelGe, 6},         {kLe, kRelLe, 6},         {kGt, kRelGt, 6},
               {kLt, kRelLt, 6},         {kShr, kShiftRight, 7},   {kShl, kShiftLeft, 7},
               {kPlus, kAddPlus, 8},     {kMinus, kAddMinus, 8},   {kStar, kMulStar, 9},
               {kSlash, kMulSlash, 9},   {kPercent, kMulPercent, 9}, {kWordMod, kMulWord, 9}};
    // Tokens absent from the list keep the default kNoRule, which is what ends an operand chain in
    // Climb.
    for (const auto& op : ops) of[op.tok] = {int8_t(op.rule), int8_t(op.level)};
  }
};
constexpr BinaryOps kBinaryOps{};

// ---- the parser -----------------------------------------------------------------------

// Deepest nesting of brackets, subscripts, arguments and prefix operators the
// parser follows; deeper statements go to the engine.
constexpr int kMaxNesting = 200;

// Each parsing method starts with m_tok on the first token of its construct and leaves it on the
// first token after it. A false answer abandons the whole parse: nothing is undone on the way out,
// neither nodes nor m_nesting, and the object serves for one Run.
class DirectParser {
 public:
  DirectParser(const Rules& rules, const wchar_t* text, std::size_t length, ParseNodeList* list)
      : m_rules(rules), m_text(text), m_length(length), m_list(list) {}

  bool Run() {
    Next();
    Token keyword = m_tok;
    Sub inner, statement;
    int rule;
    if (keyword.kind == kKwSet) {
      Next();
      if (!Assign(inner)) return false;
      rule = kCmdSet;
    } else if (keyword.kind == kKwExp) {
      Next();
      Sub entry;
      if (!Binary(0, entry) || !Make(kRhs, inner, {Of(entry)})) return false;
      rule = kCmdExp;
    } else if (keyword.kind == kKwLval) {
      Next();
      Sub lval;
      if (!Lval(lval) || !Make(kLvalue, inner, {Of(lval)})) return false;
      rule = kCmdLval;
    } else {
      return false;
    }
    // A statement must use up the text; a comment, a second statement or a stray token after it
    // gives the text up.
    if (m_tok.kind != kEnd) return false;
    Sub command, rest, root;
    // The calls run in order, innermost first, because each needs the node made before it. The
    // empty "main#00" node is made at the end of the text, where the engine would reduce it, so
    // its offset is the end position.
    return Make(rule, statement, {Of(keyword), Of(inner)}) && Make(kCommand, command, {Of(statement)}) &&
           Make(kMainNoComment, rest) && Make(kRoot, root, {Of(command), Of(rest)});
  }

 private:
  struct Sub {
    ParseNode* node = nullptr;
    // Levels in this subtree: 1 for a node without children, otherwise one more than the deepest
    // child.
    int32_t depth = 0;
  };
  // One item of a node to make: a child, or the token of a literal or token item.
  struct Part {
    ParseNode* child = nullptr;
    int32_t depth = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
  };
  static Part Of(const Sub& sub) { return {sub.node, sub.depth, 0, 0}; }
  static Part Of(const Token& token) { return {nullptr, 0, token.offset, token.length}; }

  // Makes the rule's node of the parts (in right-hand-side order) at the front
  // of the list, as the engine's reduction makes it. In line at each place it
  // is called, with the count of parts known there: a place makes the nodes
  // of one or two rules, whose items its own branches then learn.
  template <std::size_t N>
  [[gnu::always_inline]] bool Make(int id, Sub& out, const Part (&parts)[N]) {
    return MakeOf(id, out, parts, N);
  }
  // A rule of no items.
  bool Make(int id, Sub& out) { return MakeOf(id, out, nullptr, 0); }

  [[gnu::always_inline]] bool MakeOf(int id, Sub& out, const Part* p, std::size_t count) {
    const Rule& rule = m_rules.rules[id];
    // Guards the pairing of parts with rule items, which goes purely by position.
    if (count != rule.length) return false;
    uint32_t chars = 0;
    for (uint32_t i = 0; i < count; ++i) {
      if (rule.items[i].kind == fmt::kRhsNonterminal && !p[i].child) return false;
      // Counts only the characters that will be copied. For "ab.c" that is 3, the two names; the
      // dot is a literal and uses the text kept with the rule.
      if (rule.items[i].kind == fmt::kRhsToken || rule.items[i].kind == fmt::kRhsTokenClass) chars += p[i].length;
    }
    wchar_t* room = nullptr;
    ParseNode* node =
        ParseNodeMaker::Make(m_list, rule.index, rule.name, rule.nameLength, rule.kind, rule.length, chars, room);
    if (!node) return false;
    int32_t depth = 1;
    for (uint32_t i = 0; i < count; ++i) {
      const RuleItem& item = rule.items[i];
      if (item.kind == fmt::kRhsNonterminal) {
        ParseNodeMaker::SetChild(node, i, rule.length, p[i].child);
        if (p[i].depth + 1 > depth) depth = p[i].depth + 1;
      } else if (item.kind == fmt::kRhsLiteral) {
        // The grammar's spelling goes into the node, not the source's: "a mod b" yields the
        // literal "MOD". Names and numbers below keep the spelling of the source.
        ParseNodeMaker::SetSharedText(node, i, rule.length, ParseItem::kLiteral, item.text, item.length, item.size);
      } else {
        ParseNodeMaker::SetCopiedText(node, i, rule.length, ParseItem::kToken, m_text + p[i].offset, p[i].length,
                                      room);
      }
    }
    // The leftmost item's position; an empty rule's is the next token's.
    node->offset = count == 0 ? m_tok.offset : p[0].child ? p[0].child->offset : p[0].offset;
    // By now the node is already in the list; the failure reaches ParseDirect, which clears the
    // list.
    if (depth > GS_ParseTree::kMaxDepth) return false;
    // Assigned at the very end, and the parts are copies, so a caller may pass the same Sub as the
    // left operand and as the result, as Climb and Subscripts do.
    out = {node, depth};
    return true;
  }

  // Scans the token at m_pos into m_tok. Only spaces and tabs are skipped; a line break falls
  // through to kGiveUp.
  void Next() {
    std::size_t pos = m_pos;
    while (pos < m_length && (m_text[pos] == L' ' || m_text[pos] == L'\t')) ++pos;
    m_tok.offset = static_cast<uint32_t>(pos);
    m_tok.length = 0;
    if (pos >= m_length) {
      m_tok.kind = kEnd;
      m_pos = pos;
      return;
    }
    const wchar_t* p = m_text + pos;
    const std::size_t avail = m_length - pos;
    // Reads past the end as a null character, so the looks ahead below need no length checks of
    // their own.
    auto at = [&](std::size_t i) { return i < avail ? p[i] : L'\0'; };
    const wchar_t c = p[0];
    std::size_t n = 1;
    // The default for whatever no branch recognises, such as a quote. No production accepts this
    // kind, so the parse fails when it gets there.
    Tok kind = kGiveUp;
    if (IsWordStart(c)) {
      while (n < avail && IsWord(p[n])) ++n;
      // A name followed by "$" is a string function's.
      kind = at(n) == L'$' ? kGiveUp : WordToken(p, n);
    } else if (IsDigit(c)) {
      std::size_t integer;
      // A hex digit must follow the prefix. In a bare "0x" the zero becomes a number by itself and
      // "x" the next token, which no rule accepts there.
      if (c == L'0' && (at(1) == L'x' || at(1) == L'X') && IsHex(at(2))) {
        integer = 3;
        while (IsHex(at(integer))) ++integer;
      } else if (c == L'0' && (at(1) == L'b' || at(1) == L'B') && (at(2) == L'0' || at(2) == L'1')) {
        integer = 3;
        while (at(integer) == L'0' || at(integer) == L'1') ++integer;
      } else if (c == L'0') {
        // After a leading zero only octal digits continue the integer, so "089" splits into "0"
        // and "89", and the parse fails on the second number.
        integer = 1;
        while (at(integer) >= L'0' && at(integer) <= L'7') ++integer;
      } else {
        integer = 1;
        while (IsDigit(at(integer))) ++integer;
      }
      // Measures a decimal fraction independently of the integer form found above, starting again
      // from the first digit.
      std::size_t digits = 1;
      while (IsDigit(at(digits))) ++digits;
      std::size_t real = 0;
      if (at(digits) == L'.' && IsDigit(at(digits + 1))) {
        real = digits + 2;
        while (IsDigit(at(real))) ++real;
      }
      // The longer reading wins. "08.5" has an integer of length 1 but a fraction of length 4 and
      // is a float; "12." has no digit after the dot, so it is the integer 12 followed by a dot.
      if (real > integer) {
        kind = kFloatTok;
        n = real;
      } else {
        kind = kIntegerTok;
        n = integer;
      }
    } else {
      const wchar_t d = at(1);
      switch (c) {
        case L'.':
          if (IsDigit(d)) {
            n = 2;
            while (IsDigit(at(n))) ++n;
            kind = kFloatTok;
          } else {
            kind = kDot;
          }
          break;
        case L'@':
          // No word boundary is needed after the keyword: "@SETx" is the keyword and then the name
          // x.
          if (avail >= 4 && SpellsWord(p + 1, 3, "SET")) kind = kKwSet, n = 4;
          else if (avail >= 4 && SpellsWord(p + 1, 3, "EXP")) kind = kKwExp, n = 4;
          else if (avail >= 5 && SpellsWord(p + 1, 4, "LVAL")) kind = kKwLval, n = 5;
          break;
        case L'|': d == L'|' ? (kind = kLOr, n = 2) : (kind = kBar, n = 1); break;
        case L'&': d == L'&' ? (kind = kLAnd, n = 2) : (kind = kAmp, n = 1); break;
        case L'>':
          // Two-character operators are tried before their first character alone, so ">=" does not
          // come out as ">" and "=".
          if (d == L'>') kind = kShr, n = 2;
          else if (d == L'=') kind = kGe, n = 2;
          else kind = kGt;
          break;
        case L'<':
          if (d == L'<') kind = kShl, n = 2;
          else if (d == L'=') kind = kLe, n = 2;
          else if (d == L'>') kind = kLtGt, n = 2;
          else kind = kLt;
          break;
        case L'=': d == L'=' ? (kind = kEqEqTok, n = 2) : (kind = kEqTok, n = 1); break;
        case L'!': d == L'=' ? (kind = kNe, n = 2) : (kind = kBang, n = 1); break;
        case L':':
          // A single colon keeps kGiveUp.
          if (d == L':') kind = kScope, n = 2;
          break;
        // "//" and "/*" open comments.
        case L'/': kind = d == L'/' || d == L'*' ? kGiveUp : kSlash; break;
        case L'~': kind = kTilde; break;
        case L'^': kind = kCaret; break;
        case L']': kind = kRBracket; break;
        case L'[': kind = kLBracket; break;
        case L'-': kind = kMinus; break;
        case L',': kind = kComma; break;
        case L'+': kind = kPlus; break;
        case L'*': kind = kStar; break;
        case L')': kind = kRParen; break;
        case L'(': kind = kLParen; break;
        case L'%': kind = kPercent; break;
        default: break;
      }
    }
    m_tok.kind = kind;
    m_tok.length = static_cast<uint32_t>(n);
    m_pos = pos + n;
  }


  // Plus and minus are prefix operators here and binary ones in kBinaryOps; the position decides,
  // since Unary asks at the start of an operand and Climb after one.
  static int UnaryRule(Tok t) {
    switch (t) {
      case kPlus: return kUnaryPlus;
      case kMinus: return kUnaryMinus;
      case kTilde: return kUnaryTilde;
      case kWordNot: return kUnaryNot;
      case kBang: return kUnaryBang;
      case kWordString: return kUnaryString;
      case kWordSigned: return kUnarySigned;
      case kWordUnsigned: return kUnaryUnsigned;
      case kWordFloat: return kUnaryFloat;
      default: return kNoRule;
    }
  }

  // Left-associative operators of the level and above. Each operand is
  // followed by the operators that bind it, by precedence: an operator of a
  // level takes as its right side what the levels above it make, so that the
  // nodes come out as the grammar's levels nest them, each made as soon as
  // its right side is complete.
  bool Binary(int level, Sub& out) {
    // Level 0 marks a fresh expression inside a bracket, subscript or argument, so it is what
    // counts as nesting. Climb's own recursion raises the level each time and ends at 10, which
    // bounds it without a counter.
    if (level == 0 && ++m_nesting > kMaxNesting) return false;
    if (!Climb(level, out)) return false;
    if (level == 0) --m_nesting;
    return true;
  }

  bool Climb(int level, Sub& out) {
    if (!Unary(out)) return false;
    for (;;) {
      const BinaryOp op = kBinaryOps.of[m_tok.kind];
      // An operator of a lower level stays in m_tok for the caller. In "a - b * c - d" the right
      // side of the first minus is parsed at level 9, takes "b * c" and stops at the second minus,
      // which the outer loop then applies to the finished node.
      if (op.rule == kNoRule || op.level < level) return true;
      const Token token = m_tok;
      Next();
      Sub right;
      // One level higher for the right side makes equal operators group to the left: "a - b - c"
      // becomes (a - b) - c. After "*" the level is 10, which no operator reaches, so the right
      // side is a single operand.
      if (!Climb(op.level + 1, right) || !Make(op.rule, out, {Of(out), Of(token), Of(right)})) return false;
    }
  }

  bool Unary(Sub& out) {
    const int rule = UnaryRule(m_tok.kind);
    if (rule < 0) return Post(out);
    if (++m_nesting > kMaxNesting) return false;
    const Token op = m_tok;
    Next();
    Sub operand;
    // Recursion allows stacked prefixes such as "NOT -a". Since the operand ends in Post,
    // subscripts bind tighter than a prefix, and binary operators looser: "-a[1] * 2" is (-(a[1]))
    // * 2.
    if (!Unary(operand)) return false;
    --m_nesting;
    return Make(rule, out, {Of(op), Of(operand)});
  }

  // Subscripts after the operand (exp_post) or the assigned variable (exp_lval).
  bool Subscripts(int rule, Sub& out) {
    // Every round wraps the result so far, so "a[1][2]" is a subscript of "a[1]". The index is a
    // full expression, in which "=" compares.
    while (m_tok.kind == kLBracket) {
      const Token open = m_tok;
      Next();
      Sub index;
      if (!Binary(0, index) || m_tok.kind != kRBracket) return false;
      const Token close = m_tok;
      Next();
      if (!Make(rule, out, {Of(out), Of(open), Of(index), Of(close)})) return false;
    }
    return true;
  }

  bool Post(Sub& out) { return Operand(out) && Subscripts(kPostSubscript, out); }

  bool Operand(Sub& out) {
    const Token t = m_tok;
    switch (t.kind) {
      case kName:
        Next();
        // A name followed by "(" is a macro call, which takes one token of look-ahead to see.
        return m_tok.kind == kLParen ? Call(t, out) : Variable(t, out);
      case kIntegerTok: Next(); return Make(kInteger, out, {Of(t)});
      case kFloatTok: Next(); return Make(kFloat, out, {Of(t)});
      case kDot: return DotStruct(out);
      case kLParen: {
        Next();
        Sub inner;
        if (!Binary(0, inner) || m_tok.kind != kRParen) return false;
        const Token close = m_tok;
        Next();
        return Make(kBracket, out, {Of(t), Of(inner), Of(close)});
      }
      default: return false;
    }
  }

  // ".name": the current token is the dot.
  bool DotStruct(Sub& out) {
    const Token dot = m_tok;
    Next();
    if (m_tok.kind != kName) return false;
    const Token field = m_tok;
    Next();
    return Make(kDotStruct, out, {Of(dot), Of(field)});
  }

  // A variable that starts with the name (already passed).
  bool Variable(const Token& name, Sub& out) {
    if (m_tok.kind == kDot || m_tok.kind == kScope) {
      const Token sep = m_tok;
      Next();
      if (m_tok.kind != kName) return false;
      const Token second = m_tok;
      Next();
      // A component's macro call is the engine's.
      if (sep.kind == kScope && m_tok.kind == kLParen) return false;
      // A single separator is taken: in "a.b.c" the second dot remains the current token, fits
      // nothing that may follow, and the parse fails.
      return Make(sep.kind == kDot ? kStruct : kCompVar, out, {Of(name), Of(sep), Of(second)});
    }
    return Make(kVar, out, {Of(name)});
  }

  // A macro call whose name is passed; the current token is "(".
  bool Call(const Token& name, Sub& out) {
    const Token open = m_tok;
    Next();
    Sub args;
    if (m_tok.kind == kRParen) {
      // Made while ")" is still the current token, since an empty rule's node takes that token's
      // offset: in "f()" it is 2.
      if (!Make(kCallNoArgs, args)) return false;
    } else {
      Sub list;
      if (!Arguments(list) || !Make(kCallArgs, args, {Of(list)})) return false;
    }
    if (m_tok.kind != kRParen) return false;
    const Token close = m_tok;
    Next();
    return Make(kCall, out, {Of(name), Of(open), Of(args), Of(close)});
  }

  // Each further argument nests in the list of the one before it, so a call
  // of many arguments is as deep as they are many: the nesting bound holds
  // for them too.
  bool Arguments(Sub& out) {
    Sub entry, value, rest;
    if (!Binary(0, entry) || !Make(kRhs, value, {Of(entry)})) return false;
    if (m_tok.kind == kComma) {
      // The count stays raised while the rest of the list is parsed, so it grows by one per comma
      // and falls again as the calls return.
      if (++m_nesting > kMaxNesting) return false;
      const Token comma = m_tok;
      Next();
      Sub further, next, end;
      // For "1, 2" the inner call makes the list of "2"; the comma and that list form exp_args#00,
      // and an empty exp_args#01 closes the chain before kArgsMore joins the two.
      if (!Arguments(further) || !Make(kArgsNext, next, {Of(comma), Of(further)}) || !Make(kArgsEnd, end) ||
          !Make(kArgsMore, rest, {Of(next), Of(end)}))
        return false;
      --m_nesting;
    } else if (!Make(kArgsEnd, rest)) {
      return false;
    }
    return Make(kArgs, out, {Of(value), Of(rest)});
  }

  // The variable assigned to, with its subscripts.
  bool Lval(Sub& out) {
    if (m_tok.kind == kDot) {
      if (!DotStruct(out)) return false;
    } else if (m_tok.kind == kName) {
      const Token name = m_tok;
      Next();
      // A macro call cannot be a target here, so "(" after the name fails.
      if (m_tok.kind == kLParen || !Variable(name, out)) return false;
    } else {
      return false;
    }
    return Subscripts(kLvalSubscript, out);
  }

  // "@SET": an assignment or a macro call.
  bool Assign(Sub& out) {
    if (m_tok.kind == kName) {
      const Token name = m_tok;
      Next();
      Sub target;
      // The name has to be passed before a call and an assignment can be told apart, which is why
      // this branch does not go through Lval.
      if (m_tok.kind == kLParen) return Call(name, target) && Make(kAssignMacro, out, {Of(target)});
      if (!Variable(name, target) || !Subscripts(kLvalSubscript, target)) return false;
      return AssignTo(target, out);
    }
    Sub target;
    // What remains is a target starting with a dot; Lval refuses other tokens.
    return Lval(target) && AssignTo(target, out);
  }

  bool AssignTo(const Sub& target, Sub& out) {
    // The first "=" assigns and any later one compares: "@SET a = b = c" gives a the result of b =
    // c. A "==" in this place is a different token and fails.
    if (m_tok.kind != kEqTok) return false;
    const Token eq = m_tok;
    Next();
    Sub value, assignment;
    return Binary(0, value) && Make(kExpAssign, assignment, {Of(target), Of(eq), Of(value)}) &&
           Make(kAssignAssign, out, {Of(assignment)});
  }

  const Rules& m_rules;
  // Not owned and not necessarily terminated: it must outlive the parser, and reads are bounded by
  // m_length.
  const wchar_t* const m_text;
  const std::size_t m_length;
  ParseNodeList* const m_list;
  // Just past m_tok, where the next scan begins.
  std::size_t m_pos = 0;
  Token m_tok;
  int m_nesting = 0;
};

}  // namespace

bool ParseDirect(const GrammarHolder& holder, const wchar_t* text, std::size_t length, GS_ParseTree* tree) {
  // The tree must be empty because a failed parse clears its whole list, which would take earlier
  // nodes along. The length limit keeps offsets and lengths well inside uint32_t.
  if (!tree || !tree->Nodes().Empty() || !holder.IsBuiltin() || !text || length >= (std::size_t(1) << 30))
    return false;
  const Rules& rules = RulesOf(holder.Parser());
  if (!rules.usable) return false;
  DirectParser parser(rules, text, length, &tree->Nodes());
  if (parser.Run()) return true;
  tree->Nodes().Clear();
  return false;
}

}  // namespace bvparse
