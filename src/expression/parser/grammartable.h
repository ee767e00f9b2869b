// Grammar tables in memory: the fixed-up header through which the parser
// engine reads a GrammarTable in place (layout in grammarformat.h), the check
// that a table from outside is sound, and the process-wide GrammarHolder with
// the expression language's parser and lexer tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "expression/parser/grammarformat.h"
#include "platform/sys/byteorder.h"

// A table's header with its section offsets turned into addresses, and a few
// values derived once so that the engine's loops need not search. The table
// itself is used in place and never modified.
struct GrammarHeader {
  uint32_t words[16] = {};  // header words 0 to 15 as stored
  const uint8_t* table = nullptr;
  const uint8_t* stateRecords = nullptr;
  const uint8_t* actions = nullptr;
  const uint8_t* gotos = nullptr;
  const uint8_t* classOrder = nullptr;
  const uint8_t* terminals = nullptr;  // terminal records (parser), class records (lexer)
  const uint8_t* rules = nullptr;
  const uint8_t* rhs = nullptr;
  const uint8_t* actionLists = nullptr;
  const uint8_t* strings = nullptr;

  // Parser: the first terminal of kind 0 (end of input), -1 if none.
  int32_t endTerminal = -1;
  // Distinct for every fix-up in the process (0: never fixed up), so that
  // what a reader derives from a table can be keyed by it even when another
  // table later takes the same memory.
  uint64_t generation = 0;
  // Lexer: for each ASCII character, the class whose range alone holds it
  // among the class order entries (kAsciiNone: no range holds it; kAsciiScan:
  // several do, so the entries must be tried in order).
  static constexpr uint16_t kAsciiNone = 0xFFFF;
  static constexpr uint16_t kAsciiScan = 0xFFFE;
  uint16_t asciiClass[128] = {};

  bool Empty() const { return table == nullptr; }
  uint32_t Word(uint32_t index) const { return words[index]; }
  uint32_t Type() const { return words[bvparse::format::kType]; }
  bool IsParser() const {
    return table && Type() >= bvparse::format::kParserTableFirst &&
           Type() <= bvparse::format::kParserTableLast;
  }
  bool IsLexer() const { return table && Type() == bvparse::format::kLexerTable; }
  uint32_t StateCount() const { return words[bvparse::format::kStateCount]; }
  uint32_t TerminalCount() const { return words[bvparse::format::kTerminalCount]; }
  uint32_t StartState() const { return words[bvparse::format::kStartState]; }

  uint32_t Action(uint32_t terminal, uint32_t state) const {
    return bvsys::LoadLE32(actions + 4 * (std::size_t(terminal) * StateCount() + state));
  }
  uint32_t Goto(uint32_t nonterminal, uint32_t state) const {
    return bvsys::LoadLE32(gotos + 4 * (std::size_t(nonterminal) * StateCount() + state));
  }
  uint32_t ListWord(uint32_t index) const { return bvsys::LoadLE32(actionLists + 4 * std::size_t(index)); }
  uint32_t RuleWord(uint32_t rule, uint32_t word) const {
    return bvsys::LoadLE32(rules + bvparse::format::kRuleRecordBytes * std::size_t(rule) + 4 * word);
  }
  uint32_t RhsKind(uint32_t item) const { return bvsys::LoadLE32(rhs + 8 * std::size_t(item)); }
  uint32_t RhsValue(uint32_t item) const { return bvsys::LoadLE32(rhs + 8 * std::size_t(item) + 4); }
  // Terminal (parser) or class (lexer) record: offset, kind, length/size.
  uint32_t RecordOffset(uint32_t index) const { return bvsys::LoadLE32(terminals + 8 * std::size_t(index)); }
  uint16_t RecordKind(uint32_t index) const { return Load16(terminals + 8 * std::size_t(index) + 4); }
  uint16_t RecordLength(uint32_t index) const { return Load16(terminals + 8 * std::size_t(index) + 6); }
  uint32_t OrderClass(uint32_t entry) const { return bvsys::LoadLE32(classOrder + 8 * std::size_t(entry)); }
  uint32_t OrderRecord(uint32_t entry) const {
    return bvsys::LoadLE32(classOrder + 8 * std::size_t(entry) + 4);
  }
  uint32_t RangeLow(uint32_t record) const { return bvsys::LoadLE32(strings + RecordOffset(record)); }
  uint32_t RangeHigh(uint32_t record) const { return bvsys::LoadLE32(strings + RecordOffset(record) + 4); }
  bool StateAccepts(uint32_t state) const {
    return (stateRecords[std::size_t(words[bvparse::format::kStateRecordSize]) * state] &
            bvparse::format::kStateAccepts) != 0;
  }
  uint32_t StateTransitions(uint32_t state) const {
    return bvsys::LoadLE32(stateRecords + std::size_t(words[bvparse::format::kStateRecordSize]) * state + 4);
  }

 private:
  static uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
};

// Copies words 0 to 15 and sets the addresses from the offsets of words 16 to
// 24; a null table clears the header. The table must be sound: a built-in
// one, or one that CheckGrammarTable accepted.
void FixUpGrammarTable(GrammarHeader& header, const uint8_t* table);

// Checks a table from outside against the format before it is used: sizes,
// section offsets and every index inside its section. False with a reason
// (English, for logs and messages) when the table must be refused.
bool CheckGrammarTable(const uint8_t* data, std::size_t size, std::string* reason);

// The process-wide holder of the expression grammar's parser and lexer
// tables. It is filled at start-up (InitExpressionGrammars) and otherwise
// only read, so any number of threads may parse with it; loading and
// restoring must not run while another thread parses.
class GrammarHolder {
 public:
  GrammarHolder() = default;
  // From two table images, each fixed up (images must stay alive).
  GrammarHolder(const uint8_t* parserTable, const uint8_t* lexerTable);
  GrammarHolder(const GrammarHeader& parser, const GrammarHeader& lexer);
  GrammarHolder(const GrammarHolder&) = delete;
  GrammarHolder& operator=(const GrammarHolder&) = delete;
  ~GrammarHolder() = default;

  const GrammarHeader& Parser() const { return m_parser; }
  const GrammarHeader& Lexer() const { return m_lexer; }

  // Reads a table file whole, checks it and installs it in place of the
  // current half. A file that does not open, or a table that is not sound or
  // not of the right type, is refused with a reason; the installed table
  // stays as it was.
  bool LoadLexerFile(const std::string& path, std::string* reason = nullptr);
  bool LoadParserFile(const std::string& path, std::string* reason = nullptr);
  void RestoreBuiltinParser();
  void RestoreBuiltinLexer();
  // Free the loaded buffer of that half and copy a fixed-up header in.
  void SetParserHeader(const GrammarHeader& header);
  void SetLexerHeader(const GrammarHeader& header);
  // Whether both halves are the built-in tables.
  bool IsBuiltin() const;

  // The holder of a grammar index: only index 0 exists (null for others).
  static GrammarHolder* Get(int index);

  // Largest table file that is read.
  static constexpr std::size_t kMaxFileBytes = 16u << 20;

 private:
  bool LoadFile(const std::string& path, bool lexer, std::string* reason);

  GrammarHeader m_parser;
  GrammarHeader m_lexer;
  std::unique_ptr<uint8_t[]> m_parserBuffer;  // a parser table read from a file
  std::unique_ptr<uint8_t[]> m_lexerBuffer;   // a lexer table read from a file
};

// Fills the holder with the built-in tables the first time; later calls
// return at once, unless `force`, which frees loaded tables and reinstalls
// the built-in ones (nothing is written when they are in place already).
void InitExpressionGrammars(bool force);

namespace bvparse {

// The process-wide holder with the built-in tables installed.
GrammarHolder& ExpressionGrammar();

// The built-in table images (generated at build time).
const uint8_t* BuiltinParserTable();
std::size_t BuiltinParserTableSize();
const uint8_t* BuiltinLexerTable();
std::size_t BuiltinLexerTableSize();

}  // namespace bvparse
