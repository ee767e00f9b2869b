// What the grammar tool reads: the rule annotations of a Bison grammar file,
// Bison's XML report of the automaton built from it, and the token forms of
// the lexer.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace grammartool {

// Thrown with a message for the build log when an input is not what the tool
// expects; the tool then fails and the build with it.
struct ToolError {
  std::string message;
};

// ---- the grammar file -------------------------------------------------------

enum class RuleMakes { kNode, kNameless, kPass };

struct AnnotatedRule {
  std::string lhs;
  std::vector<std::string> rhs;  // identifiers, and quoted strings with their quotes
  RuleMakes makes = RuleMakes::kNode;
  std::string nodeName;  // for kNode
  int line = 0;
};

// The rules between the first and second "%%" of a Bison grammar file, in
// order, with what the action of each alternative says it builds.
std::vector<AnnotatedRule> ReadAnnotatedRules(const std::string& path);

// ---- Bison's XML report -----------------------------------------------------

struct ReportRule {
  int number = 0;
  std::string lhs;
  std::vector<std::string> rhs;
};

struct ReportTransition {
  bool shift = true;  // false: goto
  std::string symbol;
  int state = 0;
};

struct ReportReduction {
  std::string symbol;  // "$default" for a default reduction
  std::string rule;    // a number, or "accept"
  bool enabled = true;
};

struct ReportState {
  int number = 0;
  std::vector<ReportTransition> transitions;
  std::vector<ReportReduction> reductions;
};

struct BisonReport {
  std::vector<ReportRule> rules;          // rule 0 is $accept
  std::vector<std::string> terminals;     // names as Bison shows them ("\"+\"", "$end")
  std::vector<std::string> nonterminals;  // in symbol order, $accept first
  std::vector<ReportState> states;        // by number
};

BisonReport ReadBisonReport(const std::string& path);

// ---- token forms -------------------------------------------------------------

enum class TokenKind { kLiteral, kClass, kEnd, kSkip };

struct TokenForm {
  TokenKind kind = TokenKind::kLiteral;
  std::string name;     // spelling of a literal, name of a class, empty for end and skip
  std::string pattern;  // for classes and skip
  int line = 0;
};

// The terminals in table order, then the skip forms.
std::vector<TokenForm> ReadTokenForms(const std::string& path);

}  // namespace grammartool
