// Builds the lexer's character automaton from the token forms: one NFA per
// form (letters match in either case), the subset construction over the
// elementary code-point ranges, then minimisation. The result is what the
// table writer needs: states, ranges and transitions.
#pragma once

#include <cstdint>
#include <vector>

#include "grammar_input.h"

namespace grammartool {

struct LexerAutomaton {
  struct Range {
    uint32_t low = 0, high = 0;  // inclusive code points
  };
  static constexpr int kNone = -1;  // no terminal (a skip form), or no transition

  // The character classes: disjoint ranges, ascending; every code point lies
  // in one of them.
  std::vector<Range> classes;
  // Per state (0 is the start): the next state for each class, or kNone.
  std::vector<std::vector<int>> next;
  // Per state: whether it accepts, and the lowest terminal it accepts (kNone
  // for a state that accepts only skipped characters).
  std::vector<bool> accepts;
  std::vector<int> terminal;
};

// `forms` as read by ReadTokenForms; terminal indexes are positions in it.
LexerAutomaton BuildLexerAutomaton(const std::vector<TokenForm>& forms);

}  // namespace grammartool
