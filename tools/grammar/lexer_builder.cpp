/*
 * Turns token forms into a minimal deterministic automaton over 32-bit code points. Each form
 * except the end token becomes a branch from one shared start state: literals are chained
 * character by character, while class and skip patterns go through a recursive-descent parser that
 * adds states to the same NfaBuilder as it reads. The end of each branch is marked with the form's
 * index, and that mark is carried through the subset construction and minimisation to the result.
 * States refer to each other by index, because the vectors holding them grow during the work.
 * Input that breaks a rule ends in a ToolError.
 */
#include "lexer_builder.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace grammartool {
namespace {

using Range = LexerAutomaton::Range;
constexpr uint32_t kMaxCode = 0xFFFFFFFF;
// Both marks are negative, so a test for >= 0 picks out real terminals; they differ so that a skip
// form still counts as accepting.
constexpr int kNoAccept = -2;
constexpr int kSkipAccept = -1;

// Sorts by low end and merges ranges that overlap or touch: 97-99 and 100-102 become 97-102. The
// sum is done in 64 bits because a high end of kMaxCode plus one would wrap to 0.
std::vector<Range> Normalise(std::vector<Range> set) {
  std::sort(set.begin(), set.end(), [](const Range& a, const Range& b) { return a.low < b.low; });
  std::vector<Range> out;
  for (const Range& r : set) {
    if (!out.empty() && uint64_t(out.back().high) + 1 >= r.low) {
      out.back().high = std::max(out.back().high, r.high);
    } else {
      out.push_back(r);
    }
  }
  return out;
}

// Needs sorted, disjoint ranges, as Normalise leaves them. The set 48-57 gives 0-47 and
// 58-kMaxCode. `next` has 64 bits so that a range ending at kMaxCode moves it past the last code
// point and no tail is added.
std::vector<Range> Complement(const std::vector<Range>& set) {
  std::vector<Range> out;
  uint64_t next = 0;
  for (const Range& r : set) {
    if (r.low > next) out.push_back({uint32_t(next), r.low - 1});
    next = uint64_t(r.high) + 1;
  }
  if (next <= kMaxCode) out.push_back({uint32_t(next), kMaxCode});
  return out;
}

// Adds the other case of every ASCII letter in the set.
std::vector<Range> FoldCase(std::vector<Range> set) {
  // The size is fixed up front so that ranges appended below are not folded again; each range is
  // copied because push_back may move the storage.
  const size_t n = set.size();
  for (size_t i = 0; i < n; ++i) {
    const Range r = set[i];
    for (uint32_t base : {uint32_t('A'), uint32_t('a')}) {
      // Clips the range to one alphabet. For 88-99 (X to c), the upper-case pass keeps 88-90 and
      // adds 120-122; the lower-case pass keeps 97-99 and adds 65-67.
      const uint32_t lo = std::max(r.low, base), hi = std::min(r.high, base + 25);
      if (lo <= hi) {
        const uint32_t other = base == 'A' ? 'a' : 'A';
        set.push_back({lo - base + other, hi - base + other});
      }
    }
  }
  return Normalise(std::move(set));
}

struct NfaState {
  std::vector<int> eps;
  std::vector<std::pair<Range, int>> edges;
  int accept = kNoAccept;
};

// A piece of the NFA with one entry and one exit. Combining pieces adds edges to their states, so
// a fragment must be used in only one larger one.
struct Fragment {
  int start, end;
};

class NfaBuilder {
 public:
  std::vector<NfaState> states;

  int NewState() {
    states.emplace_back();
    return static_cast<int>(states.size()) - 1;
  }

  // The ranges on the edges are disjoint after folding and share an end state of their own, so a
  // character leads there by at most one edge. Closure relies on this.
  Fragment Set(const std::vector<Range>& set) {
    const Fragment f{NewState(), NewState()};
    for (const Range& r : FoldCase(set)) states[f.start].edges.push_back({r, f.end});
    return f;
  }

  Fragment Concat(Fragment a, Fragment b) {
    states[a.end].eps.push_back(b.start);
    return {a.start, b.end};
  }

  Fragment Alternate(Fragment a, Fragment b) {
    const Fragment f{NewState(), NewState()};
    states[f.start].eps = {a.start, b.start};
    states[a.end].eps.push_back(f.end);
    states[b.end].eps.push_back(f.end);
    return f;
  }

  // '+' omits the bypass from start to end, '?' omits the way back, and '*' has both.
  Fragment Repeat(Fragment a, char op) {
    const Fragment f{NewState(), NewState()};
    states[f.start].eps.push_back(a.start);
    states[a.end].eps.push_back(f.end);
    if (op != '+') states[f.start].eps.push_back(f.end);
    if (op != '?') states[a.end].eps.push_back(a.start);
    return f;
  }

  Fragment Empty() {
    const Fragment f{NewState(), NewState()};
    states[f.start].eps.push_back(f.end);
    return f;
  }
};

// Pattern syntax: see expression.tokens.
class PatternParser {
 public:
  PatternParser(NfaBuilder& nfa, const std::string& pattern, int line)
      : m_nfa(nfa), m_p(pattern), m_line(line) {}

  Fragment Parse() {
    Fragment f = Alternation();
    // Alternation stops only at the end of the pattern or at a ')', so leftover text means a
    // parenthesis that was never opened.
    if (m_pos != m_p.size()) Fail("unexpected ')'");
    return f;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) {
    throw ToolError{"token forms line " + std::to_string(m_line) + ": " + what + " in " + m_p};
  }

  bool AtEnd() const { return m_pos >= m_p.size(); }

  Fragment Alternation() {
    Fragment f = Sequence();
    while (!AtEnd() && m_p[m_pos] == '|') {
      ++m_pos;
      f = m_nfa.Alternate(f, Sequence());
    }
    return f;
  }

  // Starting from Empty lets a sequence have no items, so "()" and the right side of "a|" match
  // the empty text.
  Fragment Sequence() {
    Fragment f = m_nfa.Empty();
    while (!AtEnd() && m_p[m_pos] != '|' && m_p[m_pos] != ')') f = m_nfa.Concat(f, Repetition());
    return f;
  }

  // Stacked operators apply in turn: "a+?" is an optional "a+", not a lazy repetition.
  Fragment Repetition() {
    Fragment f = Atom();
    while (!AtEnd() && (m_p[m_pos] == '*' || m_p[m_pos] == '+' || m_p[m_pos] == '?'))
      f = m_nfa.Repeat(f, m_p[m_pos++]);
    return f;
  }

  // Expects the backslash to be consumed already. Characters other than t, n and r stand for
  // themselves; the unsigned cast keeps bytes above 127 from becoming huge code points.
  uint32_t Escaped() {
    if (AtEnd()) Fail("'\\' at the end");
    const char c = m_p[m_pos++];
    switch (c) {
      case 't': return '\t';
      case 'n': return '\n';
      case 'r': return '\r';
      default: return static_cast<unsigned char>(c);
    }
  }

  uint32_t SetChar() {
    if (AtEnd()) Fail("unterminated '['");
    const char c = m_p[m_pos++];
    return c == '\\' ? Escaped() : static_cast<unsigned char>(c);
  }

  // Must not be called at the end of the pattern; the loop in Sequence ensures that, and also that
  // the next character is neither '|' nor ')'.
  Fragment Atom() {
    const char c = m_p[m_pos++];
    if (c == '(') {
      Fragment f = Alternation();
      if (AtEnd() || m_p[m_pos] != ')') Fail("missing ')'");
      ++m_pos;
      return f;
    }
    if (c == '*' || c == '+' || c == '?') Fail("repetition without an operand");
    if (c == '[') {
      bool negate = false;
      if (!AtEnd() && m_p[m_pos] == '^') {
        negate = true;
        ++m_pos;
      }
      std::vector<Range> set;
      while (!AtEnd() && m_p[m_pos] != ']') {
        const uint32_t lo = SetChar();
        uint32_t hi = lo;
        // A '-' just before the closing ']' is an ordinary member: "[a-]" holds 'a' and '-'.
        if (m_pos + 1 < m_p.size() && m_p[m_pos] == '-' && m_p[m_pos + 1] != ']') {
          ++m_pos;
          hi = SetChar();
        }
        if (hi < lo) Fail("reversed range");
        set.push_back({lo, hi});
      }
      if (AtEnd()) Fail("unterminated '['");
      ++m_pos;
      // Folding has to come before the complement. "[^a]" must exclude both cases; complementing
      // first would leave 'A' in the set, and the folding in Set would then bring 'a' back.
      set = FoldCase(Normalise(set));
      return m_nfa.Set(negate ? Complement(set) : set);
    }
    const uint32_t ch = c == '\\' ? Escaped() : static_cast<unsigned char>(c);
    return m_nfa.Set({{ch, ch}});
  }

  NfaBuilder& m_nfa;
  // Held by reference, so the pattern must outlive the parser.
  const std::string& m_p;
  size_t m_pos = 0;
  int m_line;
};

// Adds every state reachable by empty moves, using the growing vector as its own work list. The
// sorted result serves as a map key, so equal sets compare equal; `set` must arrive without
// duplicates, since they would be kept.
std::vector<int> Closure(const std::vector<NfaState>& nfa, std::vector<int> set) {
  std::vector<bool> seen(nfa.size(), false);
  for (int s : set) seen[s] = true;
  for (size_t i = 0; i < set.size(); ++i) {
    for (int t : nfa[set[i]].eps) {
      if (!seen[t]) {
        seen[t] = true;
        set.push_back(t);
      }
    }
  }
  std::sort(set.begin(), set.end());
  return set;
}

}  // namespace

LexerAutomaton BuildLexerAutomaton(const std::vector<TokenForm>& forms) {
  NfaBuilder nfa;
  const int start = nfa.NewState();
  for (size_t i = 0; i < forms.size(); ++i) {
    const TokenForm& form = forms[i];
    Fragment f;
    // The end token has no text to match, but its index is still used up, so accept marks remain
    // positions in `forms`.
    if (form.kind == TokenKind::kEnd) continue;
    if (form.kind == TokenKind::kLiteral) {
      f = nfa.Empty();
      for (char c : form.name) {
        const uint32_t ch = static_cast<unsigned char>(c);
        f = nfa.Concat(f, nfa.Set({{ch, ch}}));
      }
    } else {
      f = PatternParser(nfa, form.pattern, form.line).Parse();
    }
    nfa.states[start].eps.push_back(f.start);
    nfa.states[f.end].accept = form.kind == TokenKind::kSkip ? kSkipAccept : static_cast<int>(i);
  }

  // Elementary intervals: every code point in one, each edge covering whole ones.
  std::set<uint64_t> bounds{0, uint64_t(kMaxCode) + 1};
  // Edges 97-122 and 101-101 give the bounds 97, 101, 102 and 123, and so the intervals 97-100,
  // 101-101 and 102-122 between them.
  for (const NfaState& s : nfa.states) {
    for (const auto& e : s.edges) {
      bounds.insert(e.first.low);
      bounds.insert(uint64_t(e.first.high) + 1);
    }
  }
  std::vector<Range> intervals;
  for (auto it = bounds.begin(); std::next(it) != bounds.end(); ++it)
    intervals.push_back({uint32_t(*it), uint32_t(*std::next(it) - 1)});
  // Each edge's low end is itself a bound, so the search lands exactly on the interval that starts
  // there.
  auto firstInterval = [&](uint32_t low) {
    return static_cast<size_t>(std::lower_bound(intervals.begin(), intervals.end(), low,
                                                [](const Range& r, uint32_t v) { return r.low < v; }) -
                               intervals.begin());
  };
  const size_t nIv = intervals.size();

  // Subset construction.
  std::map<std::vector<int>, int> ids;
  std::vector<std::vector<int>> sets;
  std::vector<std::vector<int>> dnext;
  sets.push_back(Closure(nfa.states, {start}));
  ids[sets[0]] = 0;
  // `sets` grows while this loop runs, and row d of `dnext` belongs to set d. The members of set d
  // are read in full before new sets are appended, which may move the storage.
  for (size_t d = 0; d < sets.size(); ++d) {
    std::vector<std::vector<int>> moves(nIv);
    for (int s : sets[d]) {
      for (const auto& e : nfa.states[s].edges) {
        for (size_t iv = firstInterval(e.first.low); iv < nIv && intervals[iv].high <= e.first.high; ++iv)
          moves[iv].push_back(e.second);
      }
    }
    std::vector<int> row(nIv, LexerAutomaton::kNone);
    for (size_t iv = 0; iv < nIv; ++iv) {
      if (moves[iv].empty()) continue;
      std::vector<int> target = Closure(nfa.states, moves[iv]);
      auto found = ids.find(target);
      if (found == ids.end()) {
        found = ids.emplace(target, static_cast<int>(sets.size())).first;
        sets.push_back(target);
      }
      row[iv] = found->second;
    }
    dnext.push_back(std::move(row));
  }
  const size_t nD = sets.size();
  std::vector<int> dterm(nD, LexerAutomaton::kNone);
  std::vector<bool> daccept(nD, false);
  for (size_t d = 0; d < nD; ++d) {
    for (int s : sets[d]) {
      const int a = nfa.states[s].accept;
      if (a == kNoAccept) continue;
      daccept[d] = true;
      // The lowest index wins: a set accepting terminals 3 and 17 yields 3, so the order of the
      // forms settles ties. A terminal also beats a skip form.
      if (a >= 0 && (dterm[d] == LexerAutomaton::kNone || a < dterm[d])) dterm[d] = a;
    }
  }
  if (daccept[0]) throw ToolError{"a token form matches the empty text"};

  // Minimisation: refine blocks of equal acceptance until transitions agree.
  std::vector<int> block(nD);
  {
    // The terminal alone is not enough for the first split, since skip states and non-accepting
    // states both have kNone.
    std::map<std::pair<bool, int>, int> first;
    for (size_t d = 0; d < nD; ++d)
      block[d] = first.emplace(std::make_pair(bool(daccept[d]), dterm[d]), static_cast<int>(first.size()))
                     .first->second;
    size_t count = first.size();
    for (;;) {
      std::map<std::vector<int>, int> keys;
      std::vector<int> refined(nD);
      for (size_t d = 0; d < nD; ++d) {
        // Keeping the old block in the key means blocks can split but never merge, so an unchanged
        // count shows that the partition is stable.
        std::vector<int> key{block[d]};
        for (size_t iv = 0; iv < nIv; ++iv) key.push_back(dnext[d][iv] < 0 ? -1 : block[dnext[d][iv]]);
        refined[d] = keys.emplace(std::move(key), static_cast<int>(keys.size())).first->second;
      }
      block = refined;
      if (keys.size() == count) break;
      count = keys.size();
    }
  }
  // Number the blocks breadth-first from the start.
  std::vector<int> order(nD, -1), representative;
  {
    // One member per block is enough to follow, because all members of a stable block lead to the
    // same blocks. The start's block gets number 0.
    std::vector<int> queue{0};
    std::map<int, int> numbered{{block[0], 0}};
    representative.push_back(0);
    for (size_t q = 0; q < queue.size(); ++q) {
      for (int t : dnext[queue[q]]) {
        if (t < 0 || numbered.count(block[t])) continue;
        numbered[block[t]] = static_cast<int>(representative.size());
        representative.push_back(t);
        queue.push_back(t);
      }
    }
    for (size_t d = 0; d < nD; ++d) {
      auto it = numbered.find(block[d]);
      order[d] = it == numbered.end() ? -1 : it->second;
    }
  }
  const size_t nM = representative.size();

  // Adjacent intervals that every state treats alike become one class.
  LexerAutomaton out;
  std::vector<std::vector<int>> columns;
  for (size_t iv = 0; iv < nIv; ++iv) {
    std::vector<int> column(nM);
    for (size_t m = 0; m < nM; ++m) {
      const int t = dnext[representative[m]][iv];
      column[m] = t < 0 ? LexerAutomaton::kNone : order[t];
    }
    // Only neighbours are merged, so a class stays a single range; separate ranges with equal
    // columns remain separate classes.
    if (!columns.empty() && columns.back() == column) {
      out.classes.back().high = intervals[iv].high;
    } else {
      out.classes.push_back(intervals[iv]);
      columns.push_back(std::move(column));
    }
  }
  out.next.assign(nM, std::vector<int>(columns.size(), LexerAutomaton::kNone));
  out.accepts.assign(nM, false);
  out.terminal.assign(nM, LexerAutomaton::kNone);
  for (size_t m = 0; m < nM; ++m) {
    for (size_t c = 0; c < columns.size(); ++c) {
      out.next[m][c] = columns[c][m];
      // BuildLexerTable opens captures on transitions out of state 0, so entering it again would
      // reopen them in mid-token. A lone pattern "a*b" fails here: after 'a' the same texts can
      // follow as at the start, and minimisation joins the two states.
      if (columns[c][m] == 0) throw ToolError{"the lexer's start state is entered again"};
    }
    out.accepts[m] = daccept[representative[m]];
    out.terminal[m] = dterm[representative[m]];
  }
  return out;
}

}  // namespace grammartool
