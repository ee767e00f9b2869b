// The table-driven parser engine: an LR driver over a parser table that reads
// its tokens through a lexer table, building a parse tree (parsetree.h), and
// the lexer run on its own to classify single tokens. The engine knows
// nothing of the expression language; that lives in the tables.
//
// Runs keep all their state in the call and only read the tables, so any
// number of threads may parse at once, each into its own tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "expression/parser/grammartable.h"
#include "expression/parser/parsetree.h"

// Build flags of a request.
enum : uint32_t {
  kBuildCollapse = 2,  // nameless nodes of one nonterminal make no node, in every rule
};

// Scan flags of a request.
enum : uint32_t {
  kScanEndAtError = 1,  // where no token scans or the token has no action, the input ends
  kScanFold = 4,        // letters a to z are tested as A to Z (the token keeps its case)
};

// How a run ended.
enum ParseStatus : int {
  kParseOk = 0,
  kParseNoMemory = 1,     // a node or item could not be made (or a name was too long)
  kParseBadAction = 2,    // an action that is not valid at that point
  kParseNoToken = 3,      // no token can start at the position
  kParseSyntaxError = 4,  // no action for the lookahead, or no goto after a reduce
  kParseBadItem = 6,      // an unknown right-hand-side kind, or no node for a nonterminal
  kParseTooDeep = 7,      // the tree would be deeper than GS_ParseTree::kMaxDepth
};

struct ParseRequest {
  const GrammarHeader* table = nullptr;  // a parser table, or a lexer table for MatchText
  const GrammarHeader* lexer = nullptr;  // the lexer of a parser run
  const wchar_t* text = nullptr;
  std::ptrdiff_t length = -1;  // characters; -1: up to the NUL. A NUL also ends the text.
  uint32_t buildFlags = 0;
  uint32_t scanFlags = 0;
};

// Parses the text with the request's parser table into the tree's node
// list. New nodes go to the front, so after success the root is the list's
// first node. On failure every node of the list is deleted. `consumed` is
// always written: the characters from the start to where the run stopped
// (just after the offending token on a syntax error, the first character
// that cannot start a token on a lexical error, the whole length on
// success; 0 when the request, its table or the tree is missing).
bool ParseText(const ParseRequest* request, std::size_t& consumed, GS_ParseTree* tree,
               ParseStatus* status = nullptr);

// Runs a table once over the start of the text. A lexer table yields one
// token: the accumulator (if given) gets its text and `terminal` its index,
// -1 for characters that make no token (white space). A parser table runs
// without building a tree; `terminal` is then the last rule's value word.
// On failure the accumulator is empty and the terminal -1.
bool MatchText(const ParseRequest* request, std::wstring* accumulator, std::size_t& consumed,
               int32_t& terminal);

// Parses one statement with the holder's tables (no flags).
bool ParseWithHolder(const GrammarHolder* holder, std::wstring_view text, GS_ParseTree* tree,
                     std::size_t& consumed, ParseStatus* status = nullptr);

// Classifies the token at the start of the text with the holder's lexer
// (letters folded): `name` is the terminal's name in the holder's parser
// table ("integer", "name", "AND"...), empty for white space. True when a
// token scanned.
bool ClassifyToken(const GrammarHolder* holder, std::wstring_view text, std::wstring& name,
                   std::size_t& consumed);

// A terminal's name from a parser table's string area; empty for -1, an
// index outside the table, or a table that is not a parser table.
std::wstring TerminalName(const GrammarHeader& header, int32_t index);
