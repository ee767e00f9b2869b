/*
 * Turns a grammar table's raw bytes into a header of counts and section pointers, and keeps one
 * parser and one lexer header together in a holder. Table bytes read from a file first pass a
 * structural check of offsets, indices and action words, because the fix-up follows offsets
 * without testing them. A header only points into its table, so the holder keeps the buffer of a
 * loaded table for as long as the header in use refers to it. The process-wide holder receives the
 * built-in tables once, under a lock, and can be forced back to them later.
 */
#include "expression/parser/grammartable.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <vector>

#include "expression/parser/builtin_tables.h"

namespace fmt = bvparse::format;
using bvsys::LoadLE32;

// The table must be a built-in one or have passed CheckGrammarTable, and must outlive the header
// and its copies. A null table leaves a default header with no pointers set.
void FixUpGrammarTable(GrammarHeader& header, const uint8_t* table) {
  header = GrammarHeader();
  if (!table) return;
  // Only words 0 to 15 are values worth copying; words 16 to 24 are byte offsets, which become
  // pointers below.
  for (uint32_t i = 0; i < 16; ++i) header.words[i] = LoadLE32(table + 4 * i);
  auto at = [&](uint32_t word) { return table + LoadLE32(table + 4 * word); };
  header.table = table;
  // The counter is shared by all headers, so filling a header twice from the same address still
  // gives two different generations, while a plain copy keeps its number. Being atomic, it needs
  // no lock.
  static std::atomic<uint64_t> generations{0};
  header.generation = ++generations;
  header.stateRecords = at(fmt::kOffStateRecords);
  header.actions = at(fmt::kOffActions);
  header.gotos = at(fmt::kOffGotos);
  header.classOrder = at(fmt::kOffClassOrder);
  header.terminals = at(fmt::kOffTerminals);
  header.rules = at(fmt::kOffRules);
  header.rhs = at(fmt::kOffRhs);
  header.actionLists = at(fmt::kOffActionLists);
  header.strings = reinterpret_cast<const uint8_t*>(at(fmt::kOffStrings));

  const uint32_t T = header.TerminalCount();
  if (header.IsParser()) {
    // The first terminal of the end kind wins if there are several.
    for (uint32_t t = 0; t < T; ++t) {
      if (header.RecordKind(t) == fmt::kTermEnd) {
        header.endTerminal = static_cast<int32_t>(t);
        break;
      }
    }
  }
  if (header.IsLexer()) {
    const uint32_t entries = header.Word(fmt::kClassOrderCount);
    // Precomputes the class of each ASCII character. A character in exactly one range gets the
    // class its order entry reports, which may differ from the record tested. With two matching
    // entries the answer is not unique, so the marker kAsciiScan is stored instead, and the search
    // can stop at the second match. For example, one match reporting class 7 stores 7, and a
    // second match stores kAsciiScan whatever it reports.
    for (uint32_t c = 0; c < 128; ++c) {
      uint32_t found = 0, cls = 0;
      for (uint32_t e = 0; e < entries && found < 2; ++e) {
        const uint32_t record = header.OrderRecord(e);
        if (header.RecordKind(record) != fmt::kTermRange) continue;
        if (c < header.RangeLow(record) || c > header.RangeHigh(record)) continue;
        ++found;
        cls = header.OrderClass(e);
      }
      // A class number that reaches kAsciiScan would be confused with the marker, so it is stored
      // as the marker too.
      header.asciiClass[c] = found == 0                                      ? GrammarHeader::kAsciiNone
                             : found > 1 || cls >= GrammarHeader::kAsciiScan ? GrammarHeader::kAsciiScan
                                                                             : static_cast<uint16_t>(cls);
    }
  }
}

// ---- checking a table from outside ---------------------------------------------

namespace {

// The checks run in a fixed order: header words, then section bounds, then the records inside the
// sections. W and H read without bounds tests, so a section must have passed Section before
// anything in it is read. The first failure ends the run.
class TableCheck {
 public:
  TableCheck(const uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

  bool Run() {
    if (!m_data) return Fail("there is no table");
    if (m_size < fmt::kHeaderBytes) return Fail("the table is shorter than its header");
    for (uint32_t i = 0; i < fmt::kHeaderWords; ++i) m_w[i] = LoadLE32(m_data + 4 * i);
    // The length must match exactly; trailing bytes are refused as well as a short table.
    if (m_w[fmt::kSize] != m_size)
      return Fail("the size word (" + std::to_string(m_w[fmt::kSize]) +
                  ") differs from the table's length (" + std::to_string(m_size) + ")");
    const uint32_t type = m_w[fmt::kType];
    if (type != fmt::kLexerTable && (type < fmt::kParserTableFirst || type > fmt::kParserTableLast))
      return Fail("unknown table type " + std::to_string(type));
    m_S = m_w[fmt::kStateCount];
    m_T = m_w[fmt::kTerminalCount];
    if (m_S == 0) return Fail("the table has no states");
    if (m_w[fmt::kStartState] >= m_S) return Fail("the start state is not a state of the table");
    if (m_T == 0) return Fail("the table has no terminals or classes");
    return type == fmt::kLexerTable ? CheckLexer() : CheckParser();
  }

  // Set by Fail alone, so it stays empty when the check passes.
  std::string reason;

 private:
  bool Fail(std::string why) {
    reason = std::move(why);
    return false;
  }

  // A section of `count` records of `bytes` bytes at the offset in header word `word`.
  bool Section(const char* name, uint32_t word, uint64_t count, uint64_t bytes) {
    // Dividing the remaining room avoids a product that could wrap. With a 1000-byte table, offset
    // 900 and 8-byte records, 100 / 8 gives 12, so 12 records fit and 13 are refused.
    const uint64_t offset = m_w[word];
    if (offset > m_size || (bytes != 0 && count > (m_size - offset) / bytes))
      return Fail(std::string("the ") + name + " section lies outside the table");
    return true;
  }

  // The index is a byte distance from the section's start, already multiplied by the record size,
  // and not a record number.
  uint32_t W(uint32_t word, uint64_t index, uint32_t at = 0) const {
    return LoadLE32(m_data + m_w[word] + index + at);
  }
  uint16_t H(uint32_t word, uint64_t index, uint32_t at) const {
    const uint8_t* p = m_data + m_w[word] + index + at;
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
  }

  // Measures against the string area's own length, not the table's. In an area of 100 bytes,
  // offset 96 with length 4 fits and length 5 does not; an empty text at offset 100 is accepted.
  bool InStrings(uint64_t offset, uint64_t length) const {
    return offset <= m_w[fmt::kStringBytes] && length <= m_w[fmt::kStringBytes] - offset;
  }

  bool CommonSections() {
    // ClassOrder comes last because it reads a section whose bounds the earlier terms establish.
    return Section("action table", fmt::kOffActions, uint64_t(m_T) * m_S, 4) &&
           Section("class order", fmt::kOffClassOrder, m_w[fmt::kClassOrderCount], fmt::kClassOrderBytes) &&
           Section("terminal record", fmt::kOffTerminals, m_T, fmt::kTerminalRecordBytes) &&
           Section("action list", fmt::kOffActionLists, m_w[fmt::kActionListWords], 4) &&
           Section("string", fmt::kOffStrings, m_w[fmt::kStringBytes], 1) && ClassOrder();
  }

  bool ClassOrder() {
    for (uint64_t e = 0; e < m_w[fmt::kClassOrderCount]; ++e) {
      if (W(fmt::kOffClassOrder, e * 8) >= m_T || W(fmt::kOffClassOrder, e * 8, 4) >= m_T)
        return Fail("class order entry " + std::to_string(e) + " names a class outside the table");
    }
    return true;
  }

  // For every word of the action-list section: whether the words from there
  // on form a sound list up to a 0 word (computed once, back to front).
  template <typename WordOk>
  std::vector<bool> SoundLists(WordOk wordOk) {
    const uint32_t n = m_w[fmt::kActionListWords];
    // The extra last element stays false, so a list that runs off the section without a 0 word is
    // unsound. For three words {valid, 0, valid}, the results are true, true, false: the last word
    // has no terminator after it.
    std::vector<bool> sound(n + 1, false);
    for (uint32_t i = n; i-- > 0;) {
      const uint32_t word = W(fmt::kOffActionLists, uint64_t(i) * 4);
      sound[i] = word == 0 || (wordOk(word) && sound[i + 1]);
    }
    return sound;
  }

  bool CheckParser() {
    const uint32_t N = m_w[fmt::kNonterminalCount], R = m_w[fmt::kRuleCount], items = m_w[fmt::kRhsCount];
    if (!CommonSections() || !Section("goto table", fmt::kOffGotos, uint64_t(N) * m_S, 4) ||
        !Section("rule", fmt::kOffRules, R, fmt::kRuleRecordBytes) ||
        !Section("right-hand-side", fmt::kOffRhs, items, fmt::kRhsItemBytes))
      return false;
    bool hasEnd = false;
    for (uint64_t t = 0; t < m_T; ++t) {
      const uint16_t kind = H(fmt::kOffTerminals, t * 8, 4);
      if (kind != fmt::kTermEnd && kind != fmt::kTermClass && kind != fmt::kTermLiteral)
        return Fail("terminal " + std::to_string(t) + " has an unknown kind");
      hasEnd |= kind == fmt::kTermEnd;
      if (!InStrings(W(fmt::kOffTerminals, t * 8), H(fmt::kOffTerminals, t * 8, 6)))
        return Fail("the name of terminal " + std::to_string(t) + " lies outside the string area");
    }
    if (!hasEnd) return Fail("no terminal stands for the end of the input");
    // An error must be the all-zero word, and a list code is refused here, so a list cannot lead
    // to another list.
    auto actionOk = [&](uint32_t word) {
      const uint32_t arg = fmt::ActionArg(word);
      switch (fmt::ActionCode(word)) {
        case fmt::kActError: return word == 0;
        case fmt::kActAccept: return true;
        case fmt::kActShift: return arg < m_S;
        case fmt::kActReduce: return arg < R;
        default: return false;
      }
    };
    const uint32_t lists = m_w[fmt::kActionListWords];
    for (uint64_t i = 0; i < uint64_t(m_T) * m_S; ++i) {
      const uint32_t word = W(fmt::kOffActions, i * 4);
      // The list index is tested before the word it selects is read.
      const bool ok = fmt::ActionCode(word) == fmt::kActList
                          ? fmt::ActionArg(word) < lists &&
                                actionOk(W(fmt::kOffActionLists, uint64_t(fmt::ActionArg(word)) * 4))
                          : actionOk(word);
      if (!ok) return Fail("action table entry " + std::to_string(i) + " is not a valid parser action");
    }
    for (uint64_t i = 0; i < uint64_t(N) * m_S; ++i) {
      const uint32_t word = W(fmt::kOffGotos, i * 4);
      if (word != 0 && !(fmt::ActionCode(word) == fmt::kActGoto && fmt::ActionArg(word) < m_S))
        return Fail("goto table entry " + std::to_string(i) + " is not a goto to a state of the table");
    }
    for (uint64_t r = 0; r < R; ++r) {
      auto rw = [&](uint32_t word) { return W(fmt::kOffRules, r * fmt::kRuleRecordBytes, 4 * word); };
      const std::string rule = "rule " + std::to_string(r);
      if (rw(fmt::kRuleLhs) >= N) return Fail(rule + " reduces to a nonterminal outside the table");
      const uint64_t first = rw(fmt::kRuleFirstItem), length = rw(fmt::kRuleLength);
      // Testing first against items keeps the subtraction from wrapping. A rule with no items may
      // have its first item equal to the item count.
      if (first > items || length > items - first) return Fail(rule + " has items outside the table");
      if (!InStrings(rw(fmt::kRuleNameOffset), rw(fmt::kRuleNameLength)) ||
          !InStrings(rw(fmt::kRuleLhsNameOffset), rw(fmt::kRuleLhsNameLength)))
        return Fail(rule + " has a name outside the string area");
    }
    for (uint64_t i = 0; i < items; ++i) {
      const uint32_t kind = W(fmt::kOffRhs, i * 8), value = W(fmt::kOffRhs, i * 8, 4);
      if (kind < fmt::kRhsToken || kind > fmt::kRhsNonterminal)
        return Fail("right-hand-side item " + std::to_string(i) + " has an unknown kind");
      if (kind != fmt::kRhsNonterminal && value >= m_T)
        return Fail("right-hand-side item " + std::to_string(i) + " names a terminal outside the table");
    }
    return true;
  }

  bool CheckLexer() {
    const uint32_t recordSize = m_w[fmt::kStateRecordSize];
    // Byte 0 and word 1 of a state record together span 8 bytes.
    if (recordSize < 8) return Fail("a lexer needs state records of at least 8 bytes");
    if (!CommonSections() || !Section("state record", fmt::kOffStateRecords, m_S, recordSize)) return false;
    for (uint64_t c = 0; c < m_T; ++c) {
      const uint16_t kind = H(fmt::kOffTerminals, c * 8, 4);
      // A class of the end kind has no range pair, so its offset is not examined.
      if (kind == fmt::kTermEnd) continue;
      if (kind != fmt::kTermRange) return Fail("class " + std::to_string(c) + " has an unknown kind");
      if (!InStrings(W(fmt::kOffTerminals, c * 8), fmt::kRangePairBytes))
        return Fail("the range of class " + std::to_string(c) + " lies outside the string area");
    }
    // Moves must name an existing state, while open and close words pass with any argument. A list
    // code inside a list is refused.
    const std::vector<bool> sound = SoundLists([&](uint32_t word) {
      const uint32_t code = fmt::ActionCode(word);
      return (code == fmt::kLexMove && fmt::ActionArg(word) < m_S) || code == fmt::kLexOpen ||
             code == fmt::kLexClose;
    });
    for (uint64_t i = 0; i < uint64_t(m_T) * m_S; ++i) {
      const uint32_t word = W(fmt::kOffActions, i * 4), arg = fmt::ActionArg(word);
      bool ok;
      switch (fmt::ActionCode(word)) {
        case fmt::kLexStop: ok = word == 0; break;
        case fmt::kLexMove: ok = arg < m_S; break;
        // The bound on arg must come first, since it guards the index into sound.
        case fmt::kLexList: ok = arg < m_w[fmt::kActionListWords] && sound[arg]; break;
        default: ok = false; break;
      }
      if (!ok) return Fail("action table entry " + std::to_string(i) + " is not a valid lexer action");
    }
    return true;
  }

  // Borrowed from the caller, and needed only while Run executes.
  const uint8_t* m_data;
  std::size_t m_size;
  uint32_t m_w[fmt::kHeaderWords] = {};
  uint32_t m_S = 0, m_T = 0;
};

}  // namespace

// The reason is written only on failure and may be null.
bool CheckGrammarTable(const uint8_t* data, std::size_t size, std::string* reason) {
  TableCheck check(data, size);
  const bool ok = check.Run();
  if (!ok && reason) *reason = check.reason;
  return ok;
}

// ---- the holder ------------------------------------------------------------------

GrammarHolder::GrammarHolder(const uint8_t* parserTable, const uint8_t* lexerTable) {
  FixUpGrammarTable(m_parser, parserTable);
  FixUpGrammarTable(m_lexer, lexerTable);
}

// Copies the headers only; the tables they point into remain the caller's to keep alive.
GrammarHolder::GrammarHolder(const GrammarHeader& parser, const GrammarHeader& lexer)
    : m_parser(parser), m_lexer(lexer) {}

// All work is done on local objects, so any failure leaves the holder's current table in place.
bool GrammarHolder::LoadFile(const std::string& path, bool lexer, std::string* reason) {
  auto fail = [&](const std::string& why) {
    if (reason) *reason = path + ": " + why;
    return false;
  };
  std::ifstream file(path, std::ios::binary);
  if (!file) return fail("the file does not open");
  file.seekg(0, std::ios::end);
  const std::streamoff length = file.tellg();
  if (length < 0) return fail("the file cannot be read");
  if (static_cast<uint64_t>(length) > kMaxFileBytes) return fail("the file is too large for a grammar table");
  file.seekg(0, std::ios::beg);
  const std::size_t size = static_cast<std::size_t>(length);
  // An empty file still gets a one-byte buffer and is then refused as shorter than a header.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[size ? size : 1]);
  if (!file.read(reinterpret_cast<char*>(buffer.get()), static_cast<std::streamsize>(size)))
    return fail("the file cannot be read");
  std::string why;
  if (!CheckGrammarTable(buffer.get(), size, &why)) return fail(why);
  GrammarHeader header;
  // The header points into the heap block, whose address does not change when the buffer's
  // ownership moves to the holder below.
  FixUpGrammarTable(header, buffer.get());
  if (lexer ? !header.IsLexer() : !header.IsParser())
    return fail(lexer ? "the table is not a lexer table" : "the table is not a parser table");
  (lexer ? m_lexer : m_parser) = header;
  (lexer ? m_lexerBuffer : m_parserBuffer) = std::move(buffer);
  return true;
}

bool GrammarHolder::LoadLexerFile(const std::string& path, std::string* reason) {
  return LoadFile(path, true, reason);
}

bool GrammarHolder::LoadParserFile(const std::string& path, std::string* reason) {
  return LoadFile(path, false, reason);
}

void GrammarHolder::RestoreBuiltinParser() {
  // The header is redirected before the loaded buffer is released, so it never points into freed
  // memory.
  FixUpGrammarTable(m_parser, bvparse::kBuiltinParserTable);
  m_parserBuffer.reset();
}

void GrammarHolder::RestoreBuiltinLexer() {
  FixUpGrammarTable(m_lexer, bvparse::kBuiltinLexerTable);
  m_lexerBuffer.reset();
}

// Setting a header of the table already held keeps its buffer; any other header frees it. Header
// copies saved from the loaded table are then stale and must not be set again.
void GrammarHolder::SetParserHeader(const GrammarHeader& header) {
  m_parser = header;
  if (header.table != m_parserBuffer.get()) m_parserBuffer.reset();
}

void GrammarHolder::SetLexerHeader(const GrammarHeader& header) {
  m_lexer = header;
  if (header.table != m_lexerBuffer.get()) m_lexerBuffer.reset();
}

bool GrammarHolder::IsBuiltin() const {
  // Compares addresses, not contents, so a file with identical bytes does not count as built-in.
  // Both tables must match.
  return m_parser.table == bvparse::kBuiltinParserTable && m_lexer.table == bvparse::kBuiltinLexerTable;
}

GrammarHolder* GrammarHolder::Get(int index) {
  static GrammarHolder holder;
  return index == 0 ? &holder : nullptr;
}

// The first call installs the built-in tables even without force, replacing tables loaded into the
// holder before it. Later calls without force change nothing, and forced ones restore both tables
// unless both are already built-in.
void InitExpressionGrammars(bool force) {
  static std::atomic<bool> done{false};
  static std::mutex writing;
  if (!force && done.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(writing);
  GrammarHolder& holder = *GrammarHolder::Get(0);
  // Tested again under the lock, because another thread may have finished while this one waited.
  // The mutex already orders the accesses, so a relaxed load is enough.
  if (done.load(std::memory_order_relaxed) && (!force || holder.IsBuiltin())) return;
  holder.RestoreBuiltinParser();
  holder.RestoreBuiltinLexer();
  // Stored last, with release order, so that a thread seeing true on the unlocked path also sees
  // both headers filled.
  done.store(true, std::memory_order_release);
}

namespace bvparse {

GrammarHolder& ExpressionGrammar() {
  InitExpressionGrammars(false);
  return *GrammarHolder::Get(0);
}

const uint8_t* BuiltinParserTable() { return kBuiltinParserTable; }
std::size_t BuiltinParserTableSize() { return kBuiltinParserTableSize; }
const uint8_t* BuiltinLexerTable() { return kBuiltinLexerTable; }
std::size_t BuiltinLexerTableSize() { return kBuiltinLexerTableSize; }

}  // namespace bvparse
