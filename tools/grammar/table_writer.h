// Lays out GrammarTable images (see src/expression/parser/grammarformat.h)
// from the automata, and writes them as C++ source.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "grammar_input.h"
#include "lexer_builder.h"

namespace grammartool {

// The parser table from the annotated rules, Bison's automaton and the token
// forms. Checks that the three agree and that every conflict Bison resolved
// is the argument-list conflict, resolved by shifting.
std::vector<uint8_t> BuildParserTable(const std::vector<AnnotatedRule>& rules, const BisonReport& report,
                                      const std::vector<TokenForm>& forms);

std::vector<uint8_t> BuildLexerTable(const LexerAutomaton& automaton);

// A C++ source defining the two tables in namespace bvparse.
std::string TablesSource(const std::vector<uint8_t>& parser, const std::vector<uint8_t>& lexer);

}  // namespace grammartool
