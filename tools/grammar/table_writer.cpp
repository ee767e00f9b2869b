#include "table_writer.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "expression/parser/grammarformat.h"

namespace grammartool {
namespace {

namespace fmt = bvparse::format;

// A table image under construction: the header first, sections appended at
// 4-byte boundaries.
class Image {
 public:
  Image() : m_bytes(fmt::kHeaderBytes, 0) {}

  void SetWord(uint32_t index, uint32_t value) { m_header[index] = value; }

  uint32_t Here() {
    while (m_bytes.size() % 4) m_bytes.push_back(0);
    return static_cast<uint32_t>(m_bytes.size());
  }

  uint32_t AppendWords(const std::vector<uint32_t>& words) {
    const uint32_t at = Here();
    for (uint32_t w : words) PutWord(w);
    return at;
  }

  uint32_t AppendBytes(const std::vector<uint8_t>& bytes) {
    const uint32_t at = Here();
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return at;
  }

  std::vector<uint8_t> Finish() {
    m_header[fmt::kSize] = Here();
    for (uint32_t i = 0; i < fmt::kHeaderWords; ++i) Store(i * 4, m_header[i]);
    return m_bytes;
  }

 private:
  void PutWord(uint32_t w) {
    for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  void Store(size_t at, uint32_t w) {
    for (int i = 0; i < 4; ++i) m_bytes[at + i] = static_cast<uint8_t>(w >> (8 * i));
  }

  std::vector<uint8_t> m_bytes;
  uint32_t m_header[fmt::kHeaderWords] = {};
};

// NUL-terminated texts, each stored once.
class StringArea {
 public:
  uint32_t Add(const std::string& text) {
    auto found = m_offsets.find(text);
    if (found != m_offsets.end()) return found->second;
    const uint32_t at = static_cast<uint32_t>(m_bytes.size());
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    m_bytes.push_back(0);
    m_offsets[text] = at;
    return at;
  }
  const std::vector<uint8_t>& Bytes() const { return m_bytes; }

 private:
  std::vector<uint8_t> m_bytes;
  std::map<std::string, uint32_t> m_offsets;
};

std::string TableName(std::string nonterminal) {
  std::replace(nonterminal.begin(), nonterminal.end(), '.', '#');
  return nonterminal;
}

void Check(bool ok, const std::string& what) {
  if (!ok) throw ToolError{what};
}

}  // namespace

std::vector<uint8_t> BuildParserTable(const std::vector<AnnotatedRule>& rules, const BisonReport& report,
                                      const std::vector<TokenForm>& forms) {
  // Terminals in table order.
  std::vector<const TokenForm*> terminals;
  for (const TokenForm& f : forms)
    if (f.kind != TokenKind::kSkip) terminals.push_back(&f);
  const uint32_t T = static_cast<uint32_t>(terminals.size());
  int endTerminal = -1;
  std::map<std::string, int> terminalOf;  // the report's symbol names
  for (uint32_t t = 0; t < T; ++t) {
    if (terminals[t]->kind == TokenKind::kEnd) {
      Check(endTerminal < 0, "more than one end terminal");
      endTerminal = static_cast<int>(t);
      terminalOf["$end"] = static_cast<int>(t);
    } else {
      Check(terminalOf.emplace("\"" + terminals[t]->name + "\"", static_cast<int>(t)).second,
            "terminal " + terminals[t]->name + " is listed twice");
    }
  }
  Check(endTerminal >= 0, "the token forms have no end terminal");
  std::set<std::string> declared(report.terminals.begin(), report.terminals.end());
  for (const auto& [symbol, index] : terminalOf)
    Check(declared.count(symbol) != 0, "terminal " + symbol + " is not declared in the grammar");
  for (const std::string& symbol : report.terminals) {
    Check(symbol == "error" || terminalOf.count(symbol) != 0,
          "grammar terminal " + symbol + " has no token form");
  }

  // Nonterminals, without Bison's $accept.
  std::map<std::string, int> nonterminalOf;
  std::vector<std::string> nonterminals;
  for (const std::string& n : report.nonterminals) {
    if (n == "$accept") continue;
    nonterminalOf[n] = static_cast<int>(nonterminals.size());
    nonterminals.push_back(n);
  }
  const uint32_t N = static_cast<uint32_t>(nonterminals.size());

  // Rules: Bison numbers them in source order after its rule 0.
  Check(report.rules.size() == rules.size() + 1, "the report and the grammar file differ in their rules");
  const uint32_t R = static_cast<uint32_t>(rules.size());
  std::vector<int> firstRule(N, -1);
  for (uint32_t r = 0; r < R; ++r) {
    const ReportRule& reported = report.rules[r + 1];
    Check(reported.number == int(r + 1) && reported.lhs == rules[r].lhs && reported.rhs == rules[r].rhs,
          "rule " + std::to_string(r + 1) + " of the report differs from the grammar file (line " +
              std::to_string(rules[r].line) + ")");
    const int lhs = nonterminalOf.at(rules[r].lhs);
    if (firstRule[lhs] < 0) firstRule[lhs] = static_cast<int>(r);
  }

  const uint32_t S = static_cast<uint32_t>(report.states.size());
  std::vector<uint32_t> actions(size_t(T) * S, 0), gotos(size_t(N) * S, 0);
  auto symbolTerminal = [&](const std::string& symbol) {
    auto it = terminalOf.find(symbol);
    Check(it != terminalOf.end(), "unknown terminal " + symbol + " in the automaton");
    return static_cast<uint32_t>(it->second);
  };
  for (const ReportState& state : report.states) {
    const uint32_t s = static_cast<uint32_t>(state.number);
    for (const ReportTransition& tr : state.transitions) {
      if (tr.shift) {
        const uint32_t t = symbolTerminal(tr.symbol);
        // Shifting the end of input means the statement is complete.
        actions[size_t(t) * S + s] = int(t) == endTerminal
                                         ? fmt::MakeAction(fmt::kActAccept, 0)
                                         : fmt::MakeAction(fmt::kActShift, uint32_t(tr.state));
      } else {
        gotos[size_t(nonterminalOf.at(tr.symbol)) * S + s] =
            fmt::MakeAction(fmt::kActGoto, uint32_t(tr.state));
      }
    }
    for (const ReportReduction& red : state.reductions) {
      if (red.rule == "accept") continue;  // Bison's final state: never reached, the end is accepted
      Check(red.symbol != "$default", "state " + std::to_string(s) + " has a default reduction");
      const int rule = std::stoi(red.rule) - 1;
      const uint32_t t = symbolTerminal(red.symbol);
      if (!red.enabled) {
        const AnnotatedRule& ar = rules[size_t(rule)];
        Check(ar.lhs == "exp_args.01" && ar.rhs.empty() && red.symbol == "\",\"" &&
                  fmt::ActionCode(actions[size_t(t) * S + s]) == fmt::kActShift,
              "unexpected conflict in state " + std::to_string(s) + " on " + red.symbol + " (rule line " +
                  std::to_string(ar.line) + ")");
        continue;
      }
      Check(actions[size_t(t) * S + s] == 0,
            "two actions in state " + std::to_string(s) + " on " + red.symbol);
      actions[size_t(t) * S + s] = fmt::MakeAction(fmt::kActReduce, uint32_t(rule));
    }
  }

  // Records.
  StringArea strings;
  std::vector<uint32_t> terminalRecords, classOrder, ruleRecords, rhsItems;
  for (uint32_t t = 0; t < T; ++t) {
    const TokenForm& f = *terminals[t];
    const uint32_t kind = f.kind == TokenKind::kEnd     ? fmt::kTermEnd
                          : f.kind == TokenKind::kClass ? fmt::kTermClass
                                                        : fmt::kTermLiteral;
    terminalRecords.push_back(strings.Add(f.name));
    terminalRecords.push_back(kind | (uint32_t(f.name.size()) << 16));
    classOrder.push_back(t);
    classOrder.push_back(t);
  }
  for (uint32_t r = 0; r < R; ++r) {
    const AnnotatedRule& ar = rules[r];
    uint32_t literals = 0, tokens = 0, nonterms = 0;
    const uint32_t firstItem = static_cast<uint32_t>(rhsItems.size() / 2);
    for (const std::string& symbol : ar.rhs) {
      auto nt = nonterminalOf.find(symbol);
      if (nt != nonterminalOf.end()) {
        ++nonterms;
        rhsItems.push_back(fmt::kRhsNonterminal);
        rhsItems.push_back(uint32_t(firstRule[nt->second]));
        continue;
      }
      const uint32_t t = symbolTerminal(symbol);
      const bool literal = terminals[t]->kind == TokenKind::kLiteral;
      (literal ? literals : tokens) += 1;
      rhsItems.push_back(literal ? fmt::kRhsLiteral : fmt::kRhsTokenClass);
      rhsItems.push_back(t);
    }
    Check(ar.makes != RuleMakes::kPass || nonterms > 0,
          "a pass-through alternative needs a nonterminal (line " + std::to_string(ar.line) + ")");
    const std::string lhsName = TableName(ar.lhs);
    const std::string name = ar.makes == RuleMakes::kNode ? ar.nodeName : std::string();
    ruleRecords.insert(
        ruleRecords.end(),
        {uint32_t(nonterminalOf.at(ar.lhs)), 0xFFFFFFFFu,
         ar.makes == RuleMakes::kPass ? uint32_t(fmt::kRulePassThrough) : 0u, literals, 0u, tokens, nonterms,
         uint32_t(ar.rhs.size()), strings.Add(lhsName), uint32_t(lhsName.size()),
         name.empty() ? 0u : strings.Add(name), uint32_t(name.size()), firstItem});
  }

  Image image;
  image.SetWord(fmt::kType, fmt::kParserTable);
  image.SetWord(fmt::kFlags, 1);
  image.SetWord(fmt::kStartState, 0);
  image.SetWord(fmt::kStateCount, S);
  image.SetWord(fmt::kStateRecordSize, 0);
  image.SetWord(fmt::kTerminalCount, T);
  image.SetWord(fmt::kNonterminalCount, N);
  image.SetWord(fmt::kRuleCount, R);
  image.SetWord(fmt::kClassOrderCount, T);
  image.SetWord(fmt::kOne, 1);
  image.SetWord(fmt::kRhsCount, static_cast<uint32_t>(rhsItems.size() / 2));
  image.SetWord(fmt::kActionListWords, 0);
  image.SetWord(fmt::kStringBytes, static_cast<uint32_t>(strings.Bytes().size()));
  const uint32_t gotoAt = image.AppendWords(gotos);
  image.SetWord(fmt::kOffStateRecords, gotoAt);
  image.SetWord(fmt::kOffGotos, gotoAt);
  image.SetWord(fmt::kOffActions, image.AppendWords(actions));
  image.SetWord(fmt::kOffClassOrder, image.AppendWords(classOrder));
  image.SetWord(fmt::kOffTerminals, image.AppendWords(terminalRecords));
  image.SetWord(fmt::kOffRules, image.AppendWords(ruleRecords));
  image.SetWord(fmt::kOffRhs, image.AppendWords(rhsItems));
  image.SetWord(fmt::kOffStrings, image.AppendBytes(strings.Bytes()));
  image.SetWord(fmt::kOffActionLists, image.Here());
  return image.Finish();
}

std::vector<uint8_t> BuildLexerTable(const LexerAutomaton& a) {
  const uint32_t S = static_cast<uint32_t>(a.next.size());
  const uint32_t T = static_cast<uint32_t>(a.classes.size());

  // The terminals that a token passing through each state can still become:
  // their captures open when the token's first character is read.
  std::vector<std::set<int>> reach(S);
  for (uint32_t s = 0; s < S; ++s)
    if (a.terminal[s] != LexerAutomaton::kNone) reach[s].insert(a.terminal[s]);
  for (bool changed = true; changed;) {
    changed = false;
    for (uint32_t s = 0; s < S; ++s) {
      for (int t : a.next[s]) {
        if (t < 0) continue;
        for (int n : reach[size_t(t)]) changed |= reach[s].insert(n).second;
      }
    }
  }

  std::vector<uint32_t> lists;
  std::map<std::vector<uint32_t>, uint32_t> listAt;
  auto listAction = [&](const std::vector<uint32_t>& words) {
    auto found = listAt.find(words);
    if (found == listAt.end()) {
      found = listAt.emplace(words, static_cast<uint32_t>(lists.size())).first;
      lists.insert(lists.end(), words.begin(), words.end());
    }
    return fmt::MakeAction(fmt::kLexList, found->second);
  };

  std::vector<uint32_t> actions(size_t(T) * S, 0);
  std::vector<uint8_t> stateRecords(size_t(S) * fmt::kLexStateRecordBytes, 0);
  for (uint32_t s = 0; s < S; ++s) {
    uint32_t transitions = 0;
    for (uint32_t c = 0; c < T; ++c) {
      const int target = a.next[s][c];
      if (target < 0) continue;
      ++transitions;
      std::vector<uint32_t> words;
      if (s == 0)
        for (int n : reach[size_t(target)]) words.push_back(fmt::MakeAction(fmt::kLexOpen, uint32_t(n)));
      words.push_back(fmt::MakeAction(fmt::kLexMove, uint32_t(target)));
      if (a.terminal[size_t(target)] != LexerAutomaton::kNone)
        words.push_back(fmt::MakeAction(fmt::kLexClose, uint32_t(a.terminal[size_t(target)])));
      actions[size_t(c) * S + s] = words.size() == 1 ? words[0] : listAction([&] {
        words.push_back(0);
        return words;
      }());
    }
    uint8_t* rec = &stateRecords[size_t(s) * fmt::kLexStateRecordBytes];
    rec[0] = a.accepts[s] ? fmt::kStateAccepts : 0;
    for (int i = 0; i < 4; ++i) rec[4 + i] = static_cast<uint8_t>(transitions >> (8 * i));
  }

  std::vector<uint32_t> classOrder, classRecords;
  std::vector<uint8_t> pairs;
  for (uint32_t c = 0; c < T; ++c) {
    classOrder.push_back(c);
    classOrder.push_back(c);
    classRecords.push_back(static_cast<uint32_t>(pairs.size()));
    classRecords.push_back(fmt::kTermRange | (fmt::kRangePairBytes << 16));
    for (uint32_t v : {a.classes[c].low, a.classes[c].high})
      for (int i = 0; i < 4; ++i) pairs.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }

  Image image;
  image.SetWord(fmt::kType, fmt::kLexerTable);
  image.SetWord(fmt::kStartState, 0);
  image.SetWord(fmt::kStateCount, S);
  image.SetWord(fmt::kStateRecordSize, fmt::kLexStateRecordBytes);
  image.SetWord(fmt::kTerminalCount, T);
  image.SetWord(fmt::kClassOrderCount, T);
  image.SetWord(fmt::kOne, 1);
  image.SetWord(fmt::kActionListWords, static_cast<uint32_t>(lists.size()));
  image.SetWord(fmt::kStringBytes, static_cast<uint32_t>(pairs.size()));
  image.SetWord(fmt::kOffStateRecords, image.AppendBytes(stateRecords));
  const uint32_t actionAt = image.AppendWords(actions);
  image.SetWord(fmt::kOffActions, actionAt);
  image.SetWord(fmt::kOffGotos, image.Here());
  image.SetWord(fmt::kOffClassOrder, image.AppendWords(classOrder));
  image.SetWord(fmt::kOffTerminals, image.AppendWords(classRecords));
  const uint32_t stringAt = image.AppendBytes(pairs);
  image.SetWord(fmt::kOffRules, stringAt);
  image.SetWord(fmt::kOffRhs, stringAt);
  image.SetWord(fmt::kOffStrings, stringAt);
  image.SetWord(fmt::kOffActionLists, image.AppendWords(lists));
  return image.Finish();
}

std::string TablesSource(const std::vector<uint8_t>& parser, const std::vector<uint8_t>& lexer) {
  std::string out =
      "// Generated at build time by the grammar tool from expression.y and\n"
      "// expression.tokens. Do not edit.\n"
      "#include \"expression/parser/builtin_tables.h\"\n\n"
      "namespace bvparse {\n";
  auto emit = [&](const char* name, const std::vector<uint8_t>& bytes) {
    out += "\nalignas(8) const uint8_t " + std::string(name) + "[] = {";
    char buf[8];
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (i % 16 == 0) out += "\n ";
      std::snprintf(buf, sizeof buf, " 0x%02x,", bytes[i]);
      out += buf;
    }
    out += "\n};\nconst size_t " + std::string(name) + "Size = sizeof(" + name + ");\n";
  };
  emit("kBuiltinParserTable", parser);
  emit("kBuiltinLexerTable", lexer);
  out += "\n}  // namespace bvparse\n";
  return out;
}

}  // namespace grammartool
