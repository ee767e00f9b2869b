// The binary layout of a GrammarTable: a 25-word header followed by sections
// that the header addresses by byte offset from the start of the table. All
// words are 32-bit little-endian unless noted. Shared by the parser engine
// and the tool that builds the built-in tables, so it holds constants only.
//
// Header words:
//   0 size of the whole table in bytes    13 number of right-hand-side items
//   1, 2 zero                             14 words in the action-list section
//   3 type: 1 lexer, 3 to 5 parser        15 bytes used in the string area
//   4 flag word (not read)                16 offset of the state records (lexer)
//   5 start state                         17 offset of the action table
//   6 number of states S                  18 offset of the goto table (parser)
//   7 bytes per state record (0: none)    19 offset of the class order section
//   8 terminals / character classes T     20 offset of the terminal (class) records
//   9 nonterminals N                      21 offset of the rule records
//  10 rules                               22 offset of the right-hand-side items
//  11 class order entries                 23 offset of the action lists
//  12 one                                 24 offset of the string area
//
// Sections:
//   action table  T x S action words, terminal-major (word t*S + s)
//   goto table    N x S action words, nonterminal-major (word n*S + s)
//   class order   8-byte entries {class index reported, class record tested}
//   terminal record (parser, 8 bytes) {name offset 32, kind 16, name length 16}
//   class record (lexer, 8 bytes)     {offset of a {low, high} code point pair
//                                      in the string area 32, kind 16, 8 16}
//   rule record   13 words (see RuleWord)
//   rhs item      8 bytes {kind 32, value 32}
//   state record  (lexer) byte 0 bit 0 accepting, word 1 transitions, word 2 zero
//   action lists  words, each list ended by a 0 word (lexer)
//   string area   NUL-terminated 8-bit texts and the lexer's range pairs
#pragma once

#include <cstdint>

namespace bvparse::format {

constexpr uint32_t kHeaderWords = 25;
constexpr uint32_t kHeaderBytes = kHeaderWords * 4;

enum HeaderWord : uint32_t {
  kSize = 0,
  kType = 3,
  kFlags = 4,
  kStartState = 5,
  kStateCount = 6,
  kStateRecordSize = 7,
  kTerminalCount = 8,
  kNonterminalCount = 9,
  kRuleCount = 10,
  kClassOrderCount = 11,
  kOne = 12,
  kRhsCount = 13,
  kActionListWords = 14,
  kStringBytes = 15,
  kOffStateRecords = 16,
  kOffActions = 17,
  kOffGotos = 18,
  kOffClassOrder = 19,
  kOffTerminals = 20,
  kOffRules = 21,
  kOffRhs = 22,
  kOffActionLists = 23,
  kOffStrings = 24,
};

enum TableType : uint32_t { kLexerTable = 1, kParserTableFirst = 3, kParserTable = 4, kParserTableLast = 5 };

// An action word: the action in the low byte, its argument above.
constexpr uint32_t ActionCode(uint32_t word) { return word & 0xFF; }
constexpr uint32_t ActionArg(uint32_t word) { return word >> 8; }
constexpr uint32_t MakeAction(uint32_t code, uint32_t arg) { return code | (arg << 8); }
constexpr uint32_t kMaxActionArg = 0xFFFFFF;

// Parser actions.
enum ParserAction : uint32_t {
  kActError = 0,
  kActAccept = 1,
  kActGoto = 2,
  kActShift = 3,
  kActList = 4,
  kActReduce = 5,
};

// Lexer actions (inside a list, 0 ends the list).
enum LexerAction : uint32_t {
  kLexStop = 0,
  kLexMove = 2,
  kLexList = 4,
  kLexOpen = 8,
  kLexClose = 9,
};

constexpr uint32_t kTerminalRecordBytes = 8;
constexpr uint32_t kClassOrderBytes = 8;
constexpr uint32_t kRhsItemBytes = 8;
constexpr uint32_t kRuleRecordWords = 13;
constexpr uint32_t kRuleRecordBytes = kRuleRecordWords * 4;
constexpr uint32_t kLexStateRecordBytes = 12;
constexpr uint32_t kRangePairBytes = 8;

// Terminal record kinds (parser) and class record kinds (lexer).
enum TerminalKind : uint16_t {
  kTermEnd = 0,
  kTermRange = 1,
  kTermClass = 3,
  kTermLiteral = 4,
};

// Rule record words.
enum RuleWord : uint32_t {
  kRuleLhs = 0,
  kRuleValue = 1,
  kRuleFlags = 2,
  kRuleLiterals = 3,
  kRuleZero = 4,
  kRuleTokens = 5,
  kRuleNonterminals = 6,
  kRuleLength = 7,
  kRuleLhsNameOffset = 8,
  kRuleLhsNameLength = 9,
  kRuleNameOffset = 10,
  kRuleNameLength = 11,
  kRuleFirstItem = 12,
};

enum RuleFlag : uint32_t {
  kRulePassThrough = 1,  // makes no node: its first nonterminal child stands for it
  kRuleCollapse = 2,     // a nameless rule of one nonterminal makes no node
};

// Right-hand-side item kinds.
enum RhsKind : uint32_t {
  kRhsToken = 2,
  kRhsTokenClass = 3,
  kRhsLiteral = 4,
  kRhsNonterminal = 5,
};

// Lexer state record: byte 0 bit 0.
constexpr uint8_t kStateAccepts = 1;

}  // namespace bvparse::format
