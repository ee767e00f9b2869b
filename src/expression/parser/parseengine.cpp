#include "expression/parser/parseengine.h"

#include <wchar.h>

#include <algorithm>
#include <bit>
#include <cwchar>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/text/convert.h"
#include "expression/parser/directparse.h"
#include "expression/parser/nodedispatch.h"
#include "platform/sys/ascii.h"

namespace {

namespace fmt = bvparse::format;

// Texts longer than this are refused (positions are 32-bit in the tree).
constexpr std::size_t kMaxText = 0x7FFFFFFF;
// Deepest LR stack. Every open rule of a tree holds at most a few states, so
// a stack this deep only comes from input that would nest deeper than the
// tree may; it also bounds the memory a hostile text can take.
constexpr std::size_t kMaxStates = 8 * static_cast<std::size_t>(GS_ParseTree::kMaxDepth) + 64;

// The characters of the request's text: up to its length or its first NUL.
std::size_t TextLength(const ParseRequest& request) {
  if (!request.text) return 0;
  if (request.length < 0) return std::wcslen(request.text);
  const std::size_t n = static_cast<std::size_t>(request.length);
  const wchar_t* nul = std::wmemchr(request.text, L'\0', n);
  return nul ? static_cast<std::size_t>(nul - request.text) : n;
}

// ---- rule names -------------------------------------------------------------------

// Nodes refer to their rule's name instead of holding a copy: each distinct
// name is widened once and kept for the rest of the process, so that a node
// may outlive the table that named it. The names of tables from outside are
// bounded; past the bound, nodes copy their names again.
class NamePool {
 public:
  static NamePool& Get() {
    static NamePool* const pool = new NamePool;  // kept to the end, with the nodes that point into it
    return *pool;
  }

  // The kept copy of the name; null when the pool is full.
  const std::wstring* Keep(std::wstring_view name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_names.find(name);
    if (it != m_names.end()) return &*it;
    if (m_characters + name.size() > kMaxCharacters) return nullptr;
    m_characters += name.size();
    return &*m_names.emplace(name).first;
  }

 private:
  static constexpr std::size_t kMaxCharacters = std::size_t(1) << 20;
  std::mutex m_mutex;
  std::set<std::wstring, std::less<>> m_names;
  std::size_t m_characters = 0;
};

// What one rule's nodes are made with: the kept name and its handler slot,
// and whether a node of the rule is made in one block with its items (a
// nameless rule or one with a kept name, whose right-hand side holds known
// kinds only and literals with kept texts).
struct RuleName {
  const std::wstring* name = nullptr;  // null: copy the name into each node
  int32_t kind = 0;
  bool resolved = false;
  bool inBlock = false;
  // With inBlock: every reduction of the rule makes a node (it neither
  // passes a child through nor may collapse), and the rule's words that a
  // reduction reads.
  bool makesNode = false;
  uint16_t nonterminals = 0;  // right-hand-side nonterminals (with inBlock)
  uint16_t tokens = 0;        // right-hand-side tokens, not literals (with inBlock)
  uint32_t length = 0, lhs = 0;
  int32_t value = 0;
  // With inBlock: where the rule's right-hand side starts in the thread's
  // item list (RuleNames::items).
  uint32_t items = 0;
};

// One right-hand-side item of a rule whose nodes are made in one block, as
// read from the table once: its kind and, for a literal, the kept text.
struct RuleItem {
  uint32_t kind = 0;
  uint32_t length = 0;           // literal: characters of the kept text
  uint32_t size = 0;             // literal: the kept text's size in UTF-16 bytes
  const wchar_t* text = nullptr;  // literal: the kept text
};

// What a literal's items are made with: its kept text and that text's size
// in UTF-16 bytes.
struct LiteralText {
  const std::wstring* text = nullptr;  // null: copy the text into each item
  uint32_t size = 0;
  bool resolved = false;
};

// The rule names and literal texts of the table this thread last built a
// tree with.
struct RuleNames {
  const uint8_t* table = nullptr;
  uint64_t generation = 0;
  std::vector<RuleName> rules;
  std::vector<LiteralText> literals;  // by record, as far as met
  // By rule: how its reductions are taken (a RuleWay).
  std::vector<uint8_t> ways;
  std::vector<RuleItem> items;        // the items of the in-block rules met, rule after rule
};

// How the reductions of a rule are taken, as far as known: kWayNode for a
// rule met before whose every reduction makes a node in one block
// (RuleName::makesNode), kWayUnit for a rule of one nonterminal that makes no
// node (its runs are taken at once), kWayOther for the rest and for a rule
// not met yet.
enum RuleWay : uint8_t { kWayOther = 0, kWayUnit = 1, kWayNode = 2 };

// Literals of records past this many are copied into their items.
constexpr uint32_t kMaxKeptLiteral = 4096;
thread_local RuleNames t_ruleNames;

// ---- the lexer ------------------------------------------------------------------

// Captures of one token run: capture n spans from where it was opened to
// where it was last closed. Numbers below 64 (every terminal of the built-in
// lexer) sit in a direct map; others in a short list, and a table that opens
// more of them than fit ends the run without a token.
class Captures {
 public:
  bool Open(uint32_t n, uint32_t position) {
    if (n < 64) {
      m_open |= uint64_t(1) << n;
      m_start[n] = position;
      m_end[n] = 0;
      return true;
    }
    for (int i = 0; i < m_count; ++i) {
      if (m_other[i].n == n) {
        m_other[i].start = position;
        m_other[i].end = 0;
        return true;
      }
    }
    if (m_count == kOtherSlots) return false;
    m_other[m_count++] = {n, position, 0};
    return true;
  }

  void Close(uint32_t n, uint32_t position) {
    if (n < 64) {
      if (m_open & (uint64_t(1) << n)) m_end[n] = position;
      return;
    }
    for (int i = 0; i < m_count; ++i)
      if (m_other[i].n == n) m_other[i].end = position;
  }

  // The lowest capture whose length is the token's.
  int32_t Terminal(uint32_t length) const {
    for (uint64_t open = m_open; open; open &= open - 1) {
      const int n = std::countr_zero(open);
      if (m_end[n] >= m_start[n] && m_end[n] - m_start[n] == length) return n;
    }
    int64_t best = -1;
    for (int i = 0; i < m_count; ++i) {
      const Other& c = m_other[i];
      if (c.end >= c.start && c.end - c.start == length && (best < 0 || c.n < best)) best = c.n;
    }
    return best > INT32_MAX ? -1 : static_cast<int32_t>(best);
  }

 private:
  static constexpr int kOtherSlots = 16;
  struct Other {
    uint32_t n, start, end;
  };
  uint64_t m_open = 0;
  uint32_t m_start[64], m_end[64];
  Other m_other[kOtherSlots];
  int m_count = 0;
};

struct LexMatch {
  bool matched = false;
  uint32_t length = 0;
  int32_t terminal = -1;
};

// The action of the first class order entry that holds the character (or,
// at the end of the input, the first end-of-input entry) and has an action
// in the state.
uint32_t ScanClasses(const GrammarHeader& lexer, uint32_t c, uint32_t state, bool atEnd) {
  const uint32_t entries = lexer.Word(fmt::kClassOrderCount);
  for (uint32_t e = 0; e < entries; ++e) {
    const uint32_t record = lexer.OrderRecord(e);
    const uint16_t kind = lexer.RecordKind(record);
    if (atEnd ? kind != fmt::kTermEnd
              : kind != fmt::kTermRange || c < lexer.RangeLow(record) || c > lexer.RangeHigh(record))
      continue;
    const uint32_t action = lexer.Action(lexer.OrderClass(e), state);
    if (action != 0) return action;
  }
  return 0;
}

// A state's loop: the ASCII characters that, folded, take the state back to
// itself by one and the same action, which moves and otherwise only closes
// captures (the body of a name or a number). Taking that action over a run of
// such characters leaves what its last step leaves: the state, the accepted
// length and the closed captures are those written last. So a scan passes
// over all of a run but its last character at once and steps that one alone.
struct LexLoop {
  bool known = false;
  uint64_t mask[2] = {0, 0};  // by character: bit c % 64 of word c / 64

  bool Holds(uint32_t c) const { return c < 128 && ((mask[c >> 6] >> (c & 63)) & 1) != 0; }
};

// Whether `action` in `state` moves back to the state and does nothing else
// but close captures.
bool IsSelfLoop(const GrammarHeader& lexer, uint32_t action, uint32_t state) {
  const uint32_t code = fmt::ActionCode(action);
  if (code == fmt::kLexMove) return fmt::ActionArg(action) == state;
  if (code != fmt::kLexList) return false;
  int moves = 0;
  // Lists of a sound table end with a 0 word; a bound keeps the look short.
  for (uint32_t at = fmt::ActionArg(action), n = 0; n < 64; ++at, ++n) {
    const uint32_t word = lexer.ListWord(at);
    if (word == 0) return moves == 1;
    const uint32_t wordCode = fmt::ActionCode(word);
    if (wordCode == fmt::kLexMove) {
      if (fmt::ActionArg(word) != state || ++moves > 1) return false;
    } else if (wordCode != fmt::kLexClose) {
      return false;
    }
  }
  return false;
}

// The loop of `state` for folded scans.
LexLoop FindLoop(const GrammarHeader& lexer, uint32_t state) {
  LexLoop loop;
  loop.known = true;
  uint32_t chosen = 0;
  for (uint32_t c = 0; c < 128; ++c) {
    const uint16_t cls = lexer.asciiClass[bvsys::AsciiUpper(c)];
    if (cls == GrammarHeader::kAsciiNone || cls == GrammarHeader::kAsciiScan) continue;
    const uint32_t action = lexer.Action(cls, state);
    if (action == 0) continue;
    if (chosen == 0) {
      if (!IsSelfLoop(lexer, action, state)) continue;
      chosen = action;
    }
    if (action == chosen) loop.mask[c >> 6] |= uint64_t(1) << (c & 63);
  }
  return loop;
}

// Scans one token at the start of `p`: the longest match, the lowest
// terminal among those that match all of it.
// What a scan looked at: the characters it read from the start, and whether
// it also met the end of the input (right after them).
struct LexSeen {
  uint32_t read = 0;
  bool end = false;
  // The scan stopped at the last character it read, which has no action in
  // `stopState` (the state it was in then): any character with no action in
  // that state would have stopped it alike.
  bool stopped = false;
  uint32_t stopState = 0;
  // The thread's end-of-input actions of the lexer by state (-1 until
  // found), when the scan may use and fill them.
  std::vector<int64_t>* endActions = nullptr;
  // The thread's loops of the lexer by state, for folded scans that may use
  // and fill them (null: none).
  std::vector<LexLoop>* loops = nullptr;
};

LexMatch RunLexer(const GrammarHeader& lexer, const wchar_t* p, std::size_t avail, bool fold,
                  LexSeen* seen = nullptr) {
  LexMatch match;
  Captures captures;
  uint32_t state = lexer.StartState();
  uint32_t i = 0;
  std::vector<LexLoop>* const loops = fold && seen ? seen->loops : nullptr;
  if (lexer.StateAccepts(state)) match.matched = true;
  while (lexer.StateTransitions(state) != 0) {
    const bool atEnd = i >= avail;
    uint32_t action;
    if (seen) {
      if (atEnd)
        seen->end = true;
      else
        seen->read = i + 1;
    }
    if (!atEnd) {
      uint32_t c = static_cast<uint32_t>(p[i]);
      if (loops && state < loops->size()) {
        LexLoop& loop = (*loops)[state];
        if (!loop.known) loop = FindLoop(lexer, state);
        if (loop.Holds(c)) {
          // All of the run but its last character at once.
          std::size_t last = i;
          while (last + 1 < avail && loop.Holds(static_cast<uint32_t>(p[last + 1]))) ++last;
          i = static_cast<uint32_t>(last);
          c = static_cast<uint32_t>(p[i]);
          if (seen) seen->read = i + 1;
        }
      }
      if (fold) c = bvsys::AsciiUpper(c);
      const uint16_t cls = c < 128 ? lexer.asciiClass[c] : GrammarHeader::kAsciiScan;
      action = cls == GrammarHeader::kAsciiNone ? 0
               : cls == GrammarHeader::kAsciiScan ? ScanClasses(lexer, c, state, false)
                                                   : lexer.Action(cls, state);
      if (action == 0) {
        if (seen) {
          seen->stopped = true;
          seen->stopState = state;
        }
        break;
      }
    } else if (seen && seen->endActions && state < seen->endActions->size()) {
      // Depends on the state alone: looked for once per state.
      int64_t& known = (*seen->endActions)[state];
      if (known < 0) known = ScanClasses(lexer, 0, state, true);
      action = static_cast<uint32_t>(known);
    } else {
      action = ScanClasses(lexer, 0, state, true);
    }
    if (action == 0) break;

    // The character is consumed by the first move of the step; at the end of
    // the input there is none, and the scan stops after the step.
    bool consumed = false, stop = false;
    auto move = [&](uint32_t target) {
      if (!atEnd && !consumed) {
        ++i;
        consumed = true;
      }
      state = target;
      if (lexer.StateAccepts(state)) {
        match.matched = true;
        match.length = i;
      }
    };
    const uint32_t code = fmt::ActionCode(action);
    if (code == fmt::kLexMove) {
      move(fmt::ActionArg(action));
    } else if (code == fmt::kLexList) {
      for (uint32_t at = fmt::ActionArg(action);; ++at) {
        const uint32_t word = lexer.ListWord(at);
        if (word == 0) break;
        const uint32_t arg = fmt::ActionArg(word);
        switch (fmt::ActionCode(word)) {
          case fmt::kLexMove: move(arg); break;
          case fmt::kLexOpen: stop = !captures.Open(arg, i); break;
          case fmt::kLexClose: captures.Close(arg, i); break;
          default: stop = true; break;
        }
        if (stop) break;
      }
    } else {
      break;
    }
    if (stop) return LexMatch();
    if (!consumed) break;
  }
  if (match.matched) match.terminal = captures.Terminal(match.length);
  return match;
}

// A scan's result depends on nothing but the characters it read and on
// meeting the end of the input, so a thread keeps the tokens it scanned, per
// lexer table, in a cache of fixed size, and takes a token from there when
// the text at hand starts with the same characters read. A token is filed
// under a hash of exactly the characters its scan read, in one of the two
// entries of a pair; for the first two characters of a text the cache knows
// how many characters the tokens filed with that start read, and which
// characters they read last, so a lookup hashes the text at those lengths
// only and looks only where the text has such a character. Long names that
// share their first characters (the variables of a large program) so keep
// entries of their own, and a lookup of one looks up few entries.
//
// A scan that stopped at a character with no action in the state it had
// reached (a name or a number followed by a blank, an operator or a bracket)
// reads the same and gives the same token before any other such character:
// it is filed under the characters before that one, with the state, and
// found for a text whose next character has no action in that state either.
// So a name takes one entry whatever follows it.
//
// The entries start few and double, their tokens filed again, once more
// than half of them are taken or, while a quarter of them at least are
// taken, tokens have pushed others out of full pairs a quarter as many times
// as there are entries, up to kEntries: a thread that parses a small
// program, or a large one of few names, keeps a small cache, and one whose
// tokens keep meeting in the same pairs a larger one. (In a table less
// taken, the few tokens that still meet in a pair cost a scan now and then,
// where doubling the table for them, again and again as a program's
// statements come round, made it many times the size its tokens take.)
// What is known of the starts is kept for as many starts as there are
// entries at first, up to kStarts, and doubles with the entries when they
// grow for the tokens taken (not when they grow because tokens meet in the
// same pairs: there are no more tokens then). Each start of the larger
// table takes what was known of the one it was filed under before (the
// starts that hash alike at the smaller size), so that every token kept is
// still looked for.
struct LexMemo {
  static constexpr std::size_t kEntries = 16384;
  static constexpr std::size_t kFirstEntries = 256;
  static constexpr std::size_t kStarts = 1024;
  static constexpr std::size_t kFirstStarts = kFirstEntries;
  static constexpr uint32_t kMaxRead = 24;  // longer scans are not kept
  // An entry keeps the characters of its token in kMaxRead bytes: one byte
  // each when none is above 0xFF (the names and numbers of most programs),
  // else (kWide) two each, little end first, for up to kMaxWide characters
  // of the basic plane. Half a cache line holds an entry whole, so that the
  // entries of a program of many names take half the room they would with
  // two bytes for every character.
  static constexpr uint32_t kMaxWide = kMaxRead / 2;
  // An entry's tag: the characters kept (with kPrefix one fewer than the
  // scan read) and its flags, tested in one comparison (kWide apart).
  static constexpr uint32_t kKnown = 0x100;
  static constexpr uint32_t kFold = 0x200;
  static constexpr uint32_t kEnd = 0x400;     // the scan met the end of the input
  static constexpr uint32_t kPrefix = 0x800;  // kept by the characters before the one that stopped the scan
  static constexpr uint32_t kWide = 0x1000;   // two bytes a character
  static constexpr uint32_t Tag(uint32_t kept, bool fold) { return kept | kKnown | (fold ? kFold : 0); }
  struct alignas(32) Entry {
    uint8_t text[kMaxRead];
    uint16_t tag = 0;        // 0: free
    uint16_t stopState = 0;  // with kPrefix: the state the scan stopped in
    uint32_t match = 0;      // the packed match (see PackMatch)
    // Character i of those kept.
    uint32_t At(uint32_t i) const {
      return (tag & kWide) ? uint32_t(text[2 * i]) | uint32_t(text[2 * i + 1]) << 8 : uint32_t(text[i]);
    }
  };
  static_assert(sizeof(Entry) == 32);
  const uint8_t* table = nullptr;
  uint64_t generation = 0;
  std::vector<Entry> entries;  // a power of two of them
  std::size_t taken = 0;       // entries with a token
  std::size_t pushedOut = 0;   // tokens pushed out of full pairs since the entries last grew
  // What the tokens kept with the same first two characters read.
  struct Start {
    uint32_t lengths = 0;        // bit n: a token that read n characters and not the end
    uint32_t prefixLengths = 0;  // bit n: a token kept by its first n - 1 characters
    uint32_t endLengths = 0;     // bit n: a token that read n characters and met the end
    uint64_t lastChars = 0;      // bit c % 64: the last character read by one of the first two kinds
  };
  std::vector<Start> starts;
  uint32_t startMask = 0;  // the count of starts less one
  // Scans that read one or two ASCII characters and did not meet the end
  // (blanks, operators, brackets) are kept apart, addressed by those
  // characters themselves: no hash and no comparison. A packed match (see
  // Pack); 0 when none is known. Folded scans only.
  static constexpr uint32_t kAscii = 128;
  std::vector<uint32_t> single;  // by the first character
  // By the first two characters: row pairRow[first], column second. Rows
  // are made for the first characters met; pairRow is 0 for the others,
  // whose row is the first, which stays empty.
  std::vector<uint32_t> pairs;
  uint16_t pairRow[kAscii] = {};
  // By state: the action at the end of the input, -1 until looked for.
  std::vector<int64_t> endActions;
  // By state: the state's loop, as far as met.
  std::vector<LexLoop> loops;
  // By state: the ASCII characters that, folded, have no action in the
  // state, as far as met (for the states prefix entries stopped in).
  struct Stops {
    bool known = false;
    uint64_t mask[2] = {0, 0};  // by character: bit c % 64 of word c / 64
    bool Holds(uint32_t c) const { return c < 128 && ((mask[c >> 6] >> (c & 63)) & 1) != 0; }
  };
  std::vector<Stops> stops;
};
static_assert(std::has_single_bit(LexMemo::kEntries) && std::has_single_bit(LexMemo::kFirstEntries) &&
              LexMemo::kFirstEntries <= LexMemo::kEntries);
static_assert(std::has_single_bit(LexMemo::kStarts) && std::has_single_bit(LexMemo::kFirstStarts) &&
              LexMemo::kFirstStarts <= LexMemo::kStarts);
// A tag's characters kept are its low byte.
static_assert(LexMemo::kMaxRead < 0x100 && (LexMemo::kKnown & 0xFF) == 0);
// A tag with every flag fits the entry's sixteen bits.
static_assert((LexMemo::kMaxRead | LexMemo::kKnown | LexMemo::kFold | LexMemo::kEnd | LexMemo::kPrefix | LexMemo::kWide) <= 0xFFFF);
// Every row of pairs, the empty one too, starts where a pairRow reaches.
static_assert((LexMemo::kAscii + 1) * LexMemo::kAscii <= 0xFFFF);
thread_local LexMemo t_lexMemo;

// A match in one word: bit 31 known, bit 30 matched, bits 16..29 the
// length, bits 0..15 the terminal plus one. Matches that do not fit are not
// packed (0).
inline uint32_t PackMatch(const LexMatch& match) {
  if (match.length >= (1u << 14) || match.terminal < -1 || match.terminal >= 0xFFFF) return 0;
  return 0x80000000u | (match.matched ? 0x40000000u : 0u) | (match.length << 16) |
         static_cast<uint32_t>(match.terminal + 1);
}

inline LexMatch UnpackMatch(uint32_t packed) {
  LexMatch match;
  match.matched = (packed & 0x40000000u) != 0;
  match.length = (packed >> 16) & 0x3FFFu;
  match.terminal = static_cast<int32_t>(packed & 0xFFFFu) - 1;
  return match;
}

// The start of the text among the memo's starts.
inline uint32_t MemoStart(const wchar_t* p, std::size_t avail, const LexMemo& memo) {
  const uint32_t second = avail > 1 ? static_cast<uint32_t>(p[1]) : 0xFFFFFFFFu;
  const uint32_t hash = (static_cast<uint32_t>(p[0]) * 0x9E3779B1u) ^ (second * 0x85EBCA77u);
  return (hash ^ (hash >> 16)) & memo.startMask;
}

// The first entry of the pair for the token of hash `hash` that keeps `read`
// characters, among `count` entries (a power of two).
inline std::size_t MemoPair(uint32_t hash, uint32_t read, std::size_t count) {
  const uint32_t h = (hash ^ read) * 0x85EBCA77u;
  return (h ^ (h >> 15)) & (count - 1) & ~std::size_t(1);
}

// The memo files a token under the FNV-1a hash of the characters it keeps:
// the hash starts at kMemoSeed and takes in one character at a time.
constexpr uint32_t kMemoSeed = 0x811C9DC5u;
inline uint32_t MemoFold(uint32_t hash, uint32_t c) { return (hash ^ c) * 0x01000193u; }

// The hash of the first `count` characters an entry keeps, as the lookups
// hash them.
inline uint32_t MemoHash(const LexMemo::Entry& entry, uint32_t count) {
  uint32_t hash = kMemoSeed;
  for (uint32_t i = 0; i < count; ++i) hash = MemoFold(hash, entry.At(i));
  return hash;
}

// The pair's entry a new token goes into: a free one, else the first, its
// token moved in place of the older one.
inline LexMemo::Entry* MemoInto(LexMemo& memo, LexMemo::Entry* pair) {
  if (pair[0].tag == 0) {
    ++memo.taken;
    return pair;
  }
  if (pair[1].tag != 0) {
    ++memo.pushedOut;
    pair[1] = pair[0];
    return pair;
  }
  ++memo.taken;
  return pair + 1;
}

// Doubles the entries, each token filed again where a lookup in the larger
// table looks for it (a token pushed out of a full pair is lost, as when a
// pair fills).
void GrowLexMemo(LexMemo& memo) {
  const bool forTokens = memo.taken * 2 > memo.entries.size();
  std::vector<LexMemo::Entry> old(memo.entries.size() * 2);
  old.swap(memo.entries);
  memo.taken = 0;
  memo.pushedOut = 0;
  const std::size_t count = memo.entries.size();
  for (const LexMemo::Entry& entry : old) {
    if (entry.tag == 0) continue;
    const uint32_t kept = entry.tag & 0xFF;
    *MemoInto(memo, &memo.entries[MemoPair(MemoHash(entry, kept), kept, count)]) = entry;
  }
  const std::size_t starts = memo.starts.size();
  if (forTokens && starts < LexMemo::kStarts && starts < count) {
    memo.starts.resize(2 * starts);
    std::copy_n(memo.starts.begin(), starts, memo.starts.begin() + std::ptrdiff_t(starts));
    memo.startMask = uint32_t(2 * starts - 1);
  }
}

// Makes the thread's cache (`memo`) one of the lexer's tokens.
void PrepareLexMemo(LexMemo& memo, const GrammarHeader& lexer) {
  if (lexer.generation == 0) return;
  if (memo.table != lexer.table || memo.generation != lexer.generation || memo.entries.empty()) {
    memo.table = lexer.table;
    memo.generation = lexer.generation;
    memo.entries.assign(LexMemo::kFirstEntries, LexMemo::Entry());
    memo.taken = 0;
    memo.pushedOut = 0;
    memo.starts.assign(LexMemo::kFirstStarts, LexMemo::Start());
    memo.startMask = LexMemo::kFirstStarts - 1;
    memo.single.assign(LexMemo::kAscii, 0);
    memo.pairs.assign(LexMemo::kAscii, 0);
    std::fill(std::begin(memo.pairRow), std::end(memo.pairRow), uint16_t{0});
    memo.endActions.assign(lexer.StateCount(), -1);
    memo.loops.assign(lexer.StateCount(), LexLoop());
    memo.stops.assign(lexer.StateCount(), LexMemo::Stops());
  }
}

// The ASCII characters that stop a folded scan in `state`: no class, or no
// action of their class in the state.
LexMemo::Stops FindStops(const GrammarHeader& lexer, uint32_t state) {
  LexMemo::Stops stops;
  stops.known = true;
  for (uint32_t c = 0; c < LexMemo::kAscii; ++c) {
    const uint32_t folded = bvsys::AsciiUpper(c);
    const uint16_t cls = lexer.asciiClass[folded];
    const uint32_t action = cls == GrammarHeader::kAsciiNone ? 0
                            : cls == GrammarHeader::kAsciiScan ? ScanClasses(lexer, folded, state, false)
                                                                : lexer.Action(cls, state);
    if (action == 0) stops.mask[c >> 6] |= uint64_t(1) << (c & 63);
  }
  return stops;
}

LexMatch LexHashed(LexMemo& memo, const GrammarHeader& lexer, const wchar_t* p, std::size_t avail, bool fold);

// `memo` is the thread's (t_lexMemo), prepared for the lexer (PrepareLexMemo).
inline LexMatch LexCached(LexMemo& memo, const GrammarHeader& lexer, const wchar_t* p, std::size_t avail, bool fold) {
  if (lexer.generation == 0 || avail == 0) return RunLexer(lexer, p, avail, fold);
  const uint32_t c0 = static_cast<uint32_t>(p[0]);
  const uint32_t c1 = avail > 1 ? static_cast<uint32_t>(p[1]) : LexMemo::kAscii;
  const bool ascii = fold && c0 < LexMemo::kAscii;
  if (ascii) {
    if (const uint32_t packed = memo.single[c0]) return UnpackMatch(packed);
    if (c1 < LexMemo::kAscii)
      if (const uint32_t packed = memo.pairs[memo.pairRow[c0] + c1]) return UnpackMatch(packed);
  }
  return LexHashed(memo, lexer, p, avail, fold);
}

// Whether the entry keeps the first `kept` characters of the text (every
// character compared, with no branch for each: tokens are short and a found
// one mostly matches).
inline bool SameText(const LexMemo::Entry& entry, const wchar_t* p, uint32_t kept) {
  uint32_t differ = 0;
  if (entry.tag & LexMemo::kWide) [[unlikely]] {
    for (uint32_t i = 0; i < kept; ++i) differ |= entry.At(i) ^ static_cast<uint32_t>(p[i]);
  } else {
    for (uint32_t i = 0; i < kept; ++i) differ |= static_cast<uint32_t>(entry.text[i]) ^ static_cast<uint32_t>(p[i]);
  }
  return differ == 0;
}

// LexCached for a token that is not kept by its first characters.
[[gnu::noinline]] LexMatch LexHashed(LexMemo& memo, const GrammarHeader& lexer, const wchar_t* p, std::size_t avail,
                                     bool fold) {
  const LexMemo::Start& start = memo.starts.data()[MemoStart(p, avail, memo)];
  uint32_t exact = start.lengths;
  if (avail <= LexMemo::kMaxRead) exact |= start.endLengths & (uint32_t(1) << avail);
  const uint32_t prefixes = fold ? start.prefixLengths : 0;
  // FNV-1a over the characters, one length after another.
  uint32_t hash = kMemoSeed;
  uint32_t hashed = 0;
  for (uint32_t seen = exact | prefixes; seen != 0; seen &= seen - 1) {
    const uint32_t read = static_cast<uint32_t>(std::countr_zero(seen));
    if (read > avail) break;
    // A token that did not meet the end read one of the characters kept.
    if (read > 0 && read != avail && ((start.lastChars >> (static_cast<uint32_t>(p[read - 1]) & 63)) & 1) == 0)
      continue;
    const uint32_t bit = uint32_t(1) << read;
    if (prefixes & bit) {
      // Kept by the characters before the last one read, which must stop
      // the scan in the entry's state.
      const uint32_t kept = read - 1;
      for (; hashed < kept; ++hashed) hash = MemoFold(hash, static_cast<uint32_t>(p[hashed]));
      const LexMemo::Entry* pair = &memo.entries[MemoPair(hash, kept, memo.entries.size())];
      const uint32_t tag = LexMemo::Tag(kept, true) | LexMemo::kPrefix;
      for (int way = 0; way < 2; ++way) {
        const LexMemo::Entry& entry = pair[way];
        if ((entry.tag & ~LexMemo::kWide) == tag && memo.stops[entry.stopState].Holds(static_cast<uint32_t>(p[kept])) &&
            SameText(entry, p, kept))
          return UnpackMatch(entry.match);
      }
    }
    if (exact & bit) {
      for (; hashed < read; ++hashed) hash = MemoFold(hash, static_cast<uint32_t>(p[hashed]));
      const LexMemo::Entry* pair = &memo.entries[MemoPair(hash, read, memo.entries.size())];
      // An entry that met the end holds only for a text that ends there too.
      const uint32_t tag = LexMemo::Tag(read, fold);
      const uint32_t ignore = LexMemo::kWide | (read == avail ? LexMemo::kEnd : 0);
      for (int way = 0; way < 2; ++way) {
        const LexMemo::Entry& entry = pair[way];
        if ((entry.tag & ~ignore) == tag && SameText(entry, p, read)) return UnpackMatch(entry.match);
      }
    }
  }
  LexSeen seen;
  seen.endActions = &memo.endActions;
  seen.loops = &memo.loops;
  const LexMatch match = RunLexer(lexer, p, avail, fold, &seen);
  const uint32_t c0 = static_cast<uint32_t>(p[0]);
  const uint32_t c1 = avail > 1 ? static_cast<uint32_t>(p[1]) : LexMemo::kAscii;
  const bool ascii = fold && c0 < LexMemo::kAscii;
  if (ascii && !seen.end && seen.read == 1) {
    memo.single[c0] = PackMatch(match);
    return match;
  }
  if (ascii && !seen.end && seen.read == 2 && c1 < LexMemo::kAscii) {
    if (memo.pairRow[c0] == 0) {
      memo.pairRow[c0] = static_cast<uint16_t>(memo.pairs.size());
      memo.pairs.resize(memo.pairs.size() + LexMemo::kAscii, 0);
    }
    memo.pairs[memo.pairRow[c0] + c1] = PackMatch(match);
    return match;
  }
  const uint32_t packed = PackMatch(match);
  if (seen.read > LexMemo::kMaxRead || packed == 0) return match;
  uint32_t widest = 0;
  for (uint32_t i = 0; i < seen.read; ++i) widest = std::max(widest, static_cast<uint32_t>(p[i]));
  if (widest > 0xFFFFu) return match;  // kept as UTF-16 units
  const bool prefix = fold && seen.stopped && !seen.end && seen.read >= 2 &&
                      static_cast<uint32_t>(p[seen.read - 1]) < LexMemo::kAscii && seen.stopState < memo.stops.size() &&
                      seen.stopState <= 0xFFFFu;
  const uint32_t kept = prefix ? seen.read - 1 : seen.read;
  const bool wide = widest > 0xFFu;
  if (wide && kept > LexMemo::kMaxWide) return match;
  if (hashed > kept) {
    // Hashed past the kept characters for a longer length: hash again.
    hash = kMemoSeed;
    hashed = 0;
  }
  for (; hashed < kept; ++hashed) hash = MemoFold(hash, static_cast<uint32_t>(p[hashed]));
  if ((memo.taken * 2 > memo.entries.size() ||
       (memo.pushedOut * 4 > memo.entries.size() && memo.taken * 4 > memo.entries.size())) &&
      memo.entries.size() < LexMemo::kEntries)
    GrowLexMemo(memo);
  // (The starts may have grown with the entries.)
  LexMemo::Start& filed = memo.starts.data()[MemoStart(p, avail, memo)];
  // Into a free entry of the pair, else in place of the older one.
  LexMemo::Entry& entry = *MemoInto(memo, &memo.entries[MemoPair(hash, kept, memo.entries.size())]);
  if (wide) {
    for (uint32_t i = 0; i < kept; ++i) {
      entry.text[2 * i] = static_cast<uint8_t>(p[i] & 0xFF);
      entry.text[2 * i + 1] = static_cast<uint8_t>((p[i] >> 8) & 0xFF);
    }
  } else {
    for (uint32_t i = 0; i < kept; ++i) entry.text[i] = static_cast<uint8_t>(p[i]);
  }
  entry.tag = static_cast<uint16_t>(LexMemo::Tag(kept, fold) | (seen.end ? LexMemo::kEnd : 0) |
                                    (prefix ? LexMemo::kPrefix : 0) | (wide ? LexMemo::kWide : 0));
  entry.stopState = static_cast<uint16_t>(prefix ? seen.stopState : 0);
  entry.match = packed;
  if (seen.end) {
    filed.endLengths |= uint32_t(1) << seen.read;
  } else {
    if (prefix) {
      LexMemo::Stops& stops = memo.stops[seen.stopState];
      if (!stops.known) stops = FindStops(lexer, seen.stopState);
      filed.prefixLengths |= uint32_t(1) << seen.read;
    } else {
      filed.lengths |= uint32_t(1) << seen.read;
    }
    if (seen.read > 0) filed.lastChars |= uint64_t(1) << (static_cast<uint32_t>(p[seen.read - 1]) & 63);
  }
  return match;
}

// ---- the LR driver ----------------------------------------------------------------

struct Token {
  uint32_t offset = 0, length = 0;
};
struct Held {
  ParseNode* node;
  int32_t depth;
};

// A stack of at most kMaxStates entries whose storage grows on demand and is
// kept for the thread's next run.
template <typename T>
class RunStack {
 public:
  RunStack() = default;
  RunStack(const RunStack&) = delete;
  RunStack& operator=(const RunStack&) = delete;
  ~RunStack() { delete[] m_data; }

  void Clear() { m_top = m_data; }
  // Takes the other stack's storage in exchange for its own.
  void Swap(RunStack& other) {
    std::swap(m_data, other.m_data);
    std::swap(m_top, other.m_top);
    std::swap(m_end, other.m_end);
  }
  bool Empty() const { return m_top == m_data; }
  std::size_t Capacity() const { return static_cast<std::size_t>(m_end - m_data); }
  std::size_t Size() const { return static_cast<std::size_t>(m_top - m_data); }
  T& Top() { return m_top[-1]; }
  // The entry below the top (the stack holds two at least).
  const T& Below() const { return m_top[-2]; }
  const T& At(std::size_t i) const { return m_data[i]; }
  void Pop() { --m_top; }
  void Drop(std::size_t n) { m_top -= n; }
  // False when the stack is full.
  [[gnu::always_inline]] bool Push(const T& value) {
    if (m_top == m_end && !Grow()) return false;
    *m_top++ = value;
    return true;
  }

 private:
  bool Grow() {
    const std::size_t size = Size(), capacity = Capacity();
    if (capacity >= kMaxStates) return false;
    const std::size_t grown = std::min<std::size_t>(capacity ? 2 * capacity : 64, kMaxStates);
    T* data = new T[grown];
    std::copy(m_data, m_top, data);
    delete[] m_data;
    m_data = data;
    m_top = data + size;
    m_end = data + grown;
    return true;
  }

  // The storage, one past the top entry, and the end of the storage.
  T* m_data = nullptr;
  T* m_top = nullptr;
  T* m_end = nullptr;
};

// Runs of unit reductions: a rule of one nonterminal that makes no node
// (most of an expression grammar's precedence levels) only swaps the state
// on top of the stack, through the goto of the state below it. Where such a
// run leads depends on nothing but the state below, the state on top and the
// lookahead, so a thread keeps the ends of the runs it has taken, per table,
// in a cache that starts small and doubles, its ends filed again, once more
// than half of its entries are taken, up to kEntries (the runs a grammar
// has are few: most programs keep the first entries).
struct ChainEnd {
  uint32_t below = 0, top = 0, lookahead = 0;
  bool known = false;
  uint32_t state = 0;  // the top state at the end of the run
  uint32_t count = 0;  // reductions in the run; 0: none to take at once
  int32_t lastRule = -1;
};
struct ChainCache {
  static constexpr std::size_t kEntries = 2048;
  static constexpr std::size_t kFirstEntries = 32;
  const uint8_t* table = nullptr;
  uint64_t generation = 0;
  std::vector<ChainEnd> ends;  // a power of two of them
  std::size_t mask = 0;        // their count less one
  std::size_t taken = 0;       // entries with an end
  std::size_t pushedOut = 0;   // ends put in place of others since the entries last grew

  void Start() {
    ends.assign(kFirstEntries, ChainEnd());
    mask = kFirstEntries - 1;
    taken = 0;
    pushedOut = 0;
  }
  ChainEnd& At(uint32_t below, uint32_t top, uint32_t lookahead) {
    const uint32_t hash = (below * 0x9E3779B1u) ^ (top * 0x85EBCA77u) ^ (lookahead * 0xC2B2AE3Du);
    return ends[(hash ^ (hash >> 15)) & mask];
  }
  // The entry a new end goes into, the entries doubled first once more than
  // half of them are taken or ends have been put in place of others a
  // quarter as many times as there are entries.
  ChainEnd& Into(ChainEnd& slot, uint32_t below, uint32_t top, uint32_t lookahead) {
    if (ends.size() < kEntries &&
        (slot.known ? (pushedOut + 1) * 4 > ends.size() : (taken + 1) * 2 > ends.size())) {
      Grow();
      return Into(At(below, top, lookahead), below, top, lookahead);
    }
    ++(slot.known ? pushedOut : taken);
    return slot;
  }
  // Doubles the entries, each end filed again.
  [[gnu::noinline]] void Grow() {
    std::vector<ChainEnd> old(ends.size() * 2);
    old.swap(ends);
    mask = ends.size() - 1;
    taken = 0;
    pushedOut = 0;
    for (const ChainEnd& end : old) {
      if (!end.known) continue;
      ChainEnd& into = At(end.below, end.top, end.lookahead);
      if (!into.known) ++taken;
      into = end;
    }
  }
};
static_assert(std::has_single_bit(ChainCache::kEntries) && std::has_single_bit(ChainCache::kFirstEntries) &&
              ChainCache::kFirstEntries <= ChainCache::kEntries);
thread_local ChainCache t_chains;

// One thread's runs share their stacks' storage: a run borrows it for its
// time (a run inside another would find none and make its own).
struct Stacks {
  RunStack<uint32_t> states;
  RunStack<Token> tokens;
  RunStack<Held> nodes;
};
thread_local Stacks t_scratch;

class LrRun {
 public:
  LrRun(const ParseRequest& request, std::size_t limit, GS_ParseTree* tree)
      : m_p(*request.table),
        m_lexer(request.lexer && request.lexer->IsLexer() ? request.lexer : nullptr),
        m_text(request.text),
        m_limit(limit),
        m_scanFlags(request.scanFlags),
        m_buildFlags(request.buildFlags),
        m_list(tree ? &tree->Nodes() : nullptr),
        m_memo(t_lexMemo),
        m_chains(t_chains),
        m_ruleNames(t_ruleNames),
        m_ruleCount(m_p.Word(fmt::kRuleCount)),
        m_nodeBudget(8 * limit + 64) {
    // The stacks live in the run itself while it lasts, so that the loops
    // reach them without going through the thread's storage.
    m_states.Swap(t_scratch.states);
    m_tokens.Swap(t_scratch.tokens);
    m_nodes.Swap(t_scratch.nodes);
    m_states.Clear();
    m_tokens.Clear();
    m_nodes.Clear();
    if (m_lexer) PrepareLexMemo(m_memo, *m_lexer);
    if (m_lexer && m_lexer->generation != 0) m_single = m_memo.single.data();
    if (m_list && m_p.generation != 0 &&
        (m_ruleNames.table != m_p.table || m_ruleNames.generation != m_p.generation)) {
      m_ruleNames.table = m_p.table;
      m_ruleNames.generation = m_p.generation;
      m_ruleNames.rules.assign(m_ruleCount, RuleName());
      m_ruleNames.literals.clear();
      m_ruleNames.items.clear();
      m_ruleNames.ways.resize(m_ruleCount);
      for (uint32_t r = 0; r < m_ruleCount; ++r) m_ruleNames.ways[r] = IsUnit(r) ? kWayUnit : kWayOther;
    }
    if (m_list && m_p.generation != 0) {
      // Runs of unit reductions are taken at once only with a tree.
      m_ways = m_ruleNames.ways.data();
      m_wayCount = m_ruleNames.ways.size();
      m_rules = m_ruleNames.rules.data();
      m_ruleEntries = m_ruleNames.rules.size();
      ChainCache& cache = m_chains;
      if (cache.table != m_p.table || cache.generation != m_p.generation || cache.ends.empty()) {
        cache.table = m_p.table;
        cache.generation = m_p.generation;
        cache.Start();
      }
    }
  }

  ~LrRun() {
    // The larger storage of each stack goes back to the thread.
    if (t_scratch.states.Capacity() < m_states.Capacity()) m_states.Swap(t_scratch.states);
    if (t_scratch.tokens.Capacity() < m_tokens.Capacity()) m_tokens.Swap(t_scratch.tokens);
    if (t_scratch.nodes.Capacity() < m_nodes.Capacity()) m_nodes.Swap(t_scratch.nodes);
  }
  LrRun(const LrRun&) = delete;
  LrRun& operator=(const LrRun&) = delete;

  bool Run() {
    if (m_p.endTerminal < 0) {
      status = kParseBadAction;
      return false;
    }
    const uint32_t T = m_p.TerminalCount();
    const std::size_t S = m_p.StateCount();
    const uint8_t* const actions = m_p.actions;
    m_states.Push(m_p.StartState());
    NewReductionBudget();
    for (;;) {
      NextToken();
      if (status != kParseOk) break;
      // Only a new token changes the lookahead: its row of the action table
      // is checked and found once.
      if (static_cast<uint32_t>(m_lookahead) >= T) {
        status = kParseSyntaxError;
        break;
      }
      const uint8_t* const row = actions + 4 * (static_cast<std::size_t>(m_lookahead) * S);
      // The token's reductions, then its shift.
      for (;;) {
        uint32_t action = bvsys::LoadLE32(row + 4 * std::size_t(m_states.Top()));
        if (fmt::ActionCode(action) == fmt::kActList) action = m_p.ListWord(fmt::ActionArg(action));
        const uint32_t code = fmt::ActionCode(action);
        if (code == fmt::kActReduce) {
          // Most reductions make a node; the rest are mostly runs of unit rules.
          const uint32_t rule = fmt::ActionArg(action);
          const uint8_t way = rule < m_wayCount ? m_ways[rule] : uint8_t(kWayOther);
          if (way == kWayNode)
            ReduceToNode(rule, m_rules[rule]);
          else if (way != kWayUnit || !ReduceRun(rule))
            Reduce(rule);
          if (status != kParseOk) return false;
          continue;
        }
        if (code == fmt::kActShift) {
          if (!m_states.Push(fmt::ActionArg(action)) || !m_tokens.Push(m_token)) {
            status = kParseTooDeep;
            return false;
          }
          m_lookahead = -1;
          NewReductionBudget();
          break;
        }
        if (code == fmt::kActAccept) {
          m_accepted = true;
          return true;
        }
        status = code == fmt::kActError ? kParseSyntaxError : kParseBadAction;
        return false;
      }
    }
    return status == kParseOk && m_accepted;
  }

  std::size_t Position() const { return m_pos; }
  int32_t LastRule() const { return m_lastRule; }

  ParseStatus status = kParseOk;

 private:
  void NextToken() {
    if (m_single) {
      // Characters that the thread has seen scan alone as white space are
      // passed over without a scan.
      constexpr uint32_t kBlank = 0xC0010000u;  // PackMatch of {matched, length 1, terminal -1}
      while (m_pos < m_limit) {
        const uint32_t c = static_cast<uint32_t>(m_text[m_pos]);
        if (c >= LexMemo::kAscii || m_single[c] != kBlank) break;
        ++m_pos;
      }
    }
    for (;;) {
      m_token = {static_cast<uint32_t>(m_pos), 0};
      if (m_pos >= m_limit) {
        m_lookahead = m_p.endTerminal;
        return;
      }
      LexMatch lex;
      if (m_lexer) lex = LexCached(m_memo, *m_lexer, m_text + m_pos, m_limit - m_pos, true);
      if (m_scanFlags & kScanEndAtError) {
        // The input ends where nothing scans or the token has no action here.
        const bool token = lex.matched && lex.length > 0;
        const bool usable = token && (lex.terminal < 0 ||
                                      (static_cast<uint32_t>(lex.terminal) < m_p.TerminalCount() &&
                                       m_p.Action(static_cast<uint32_t>(lex.terminal), m_states.Top()) != 0));
        if (!usable) {
          m_limit = m_pos;
          m_lookahead = m_p.endTerminal;
          return;
        }
      }
      if (!lex.matched || lex.length == 0) {
        // Nothing scans here (an empty token would never advance).
        status = kParseNoToken;
        return;
      }
      m_pos += lex.length;
      if (lex.terminal < 0) continue;  // white space
      m_lookahead = lex.terminal;
      m_token.length = lex.length;
      return;
    }
  }

  // The reductions the run may take before its next shift, counted from
  // now. Between two shifts a sound table reduces what the stack holds: each
  // further argument of a call nests a level deeper, and at the call's ")"
  // every level is reduced at once, in four reductions for the two states
  // it holds (its list's empty end, the list, its "," and the list again);
  // a chain of single-item rules adds at most one reduction per rule. So the
  // budget follows the stack: four reductions per state on it, and one per
  // rule. The stack is bounded (kMaxStates), so a table that goes on
  // reducing is stopped after a bounded number of steps.
  void NewReductionBudget() {
    m_reductions = 0;
    m_reductionBudget = 4 * m_states.Size() + m_ruleCount + 1;
  }

  // A rule of one nonterminal that makes no node.
  bool IsUnit(uint32_t rule) const {
    return m_p.RuleWord(rule, fmt::kRuleLength) == 1 &&
           (m_p.RuleWord(rule, fmt::kRuleFlags) & fmt::kRulePassThrough) &&
           m_p.RhsKind(m_p.RuleWord(rule, fmt::kRuleFirstItem)) == fmt::kRhsNonterminal;
  }

  // Takes the whole run of unit reductions that starts with `rule` (a
  // kWayUnit rule, so the run has a tree and made the thread's chain ends
  // those of its table) at once, as Reduce would take them one by one; false
  // (nothing done) when Reduce must go on alone: an empty node stack, a run
  // that ends in an error or would pass the reduction bound.
  bool ReduceRun(uint32_t rule) {
    if (m_states.Size() < 2 || m_nodes.Empty()) return false;
    ChainCache& cache = m_chains;
    const uint32_t below = m_states.Below(), top = m_states.Top();
    const uint32_t lookahead = static_cast<uint32_t>(m_lookahead);
    ChainEnd* slot = &cache.At(below, top, lookahead);
    if (!slot->known || slot->below != below || slot->top != top || slot->lookahead != lookahead)
      slot = &(cache.Into(*slot, below, top, lookahead) = FollowRun(rule, below, top, lookahead));
    const ChainEnd& end = *slot;
    if (end.count == 0 || m_reductions + end.count > m_reductionBudget) return false;
    m_reductions += end.count;
    m_lastRule = end.lastRule;
    m_states.Top() = end.state;
    return true;
  }

  // The end of the run of unit reductions from `rule` with `top` over
  // `below`: it stops before a goto that fails and at any other action. A
  // run longer than the table has rules loops; it is left to Reduce.
  ChainEnd FollowRun(uint32_t rule, uint32_t below, uint32_t top, uint32_t lookahead) const {
    ChainEnd end;
    end.below = below;
    end.top = top;
    end.lookahead = lookahead;
    end.known = true;
    end.state = top;
    for (uint32_t r = rule;;) {
      const uint32_t go = m_p.Goto(m_p.RuleWord(r, fmt::kRuleLhs), below);
      if (fmt::ActionCode(go) != fmt::kActGoto) break;
      end.state = fmt::ActionArg(go);
      end.lastRule = static_cast<int32_t>(m_p.RuleWord(r, fmt::kRuleValue));
      if (++end.count > m_ruleCount) {
        end.count = 0;
        break;
      }
      uint32_t next = m_p.Action(lookahead, end.state);
      if (fmt::ActionCode(next) == fmt::kActList) next = m_p.ListWord(fmt::ActionArg(next));
      if (fmt::ActionCode(next) != fmt::kActReduce || !IsUnit(fmt::ActionArg(next))) break;
      r = fmt::ActionArg(next);
    }
    return end;
  }

  void Reduce(uint32_t rule) {
    if (rule < m_ruleEntries && m_rules[rule].makesNode) {
      ReduceToNode(rule, m_rules[rule]);
      return;
    }
    auto word = [&](uint32_t w) { return m_p.RuleWord(rule, w); };
    const uint32_t length = word(fmt::kRuleLength), first = word(fmt::kRuleFirstItem);
    const uint32_t flags = word(fmt::kRuleFlags);
    // A table that goes on reducing past the budget loops (see
    // NewReductionBudget).
    if (length >= m_states.Size() || ++m_reductions > m_reductionBudget) {
      status = kParseBadAction;
      return;
    }
    if (length == 1 && (flags & fmt::kRulePassThrough) && m_p.RhsKind(first) == fmt::kRhsNonterminal) {
      // The common chain of single-nonterminal rules that make no node.
      if (m_list && m_nodes.Empty()) {
        status = kParseBadItem;
        return;
      }
    } else if (!m_list) {
      for (uint32_t i = length; i-- > 0;) {
        const uint32_t kind = m_p.RhsKind(first + i);
        if (kind < fmt::kRhsToken || kind > fmt::kRhsNonterminal) {
          status = kParseBadItem;
          return;
        }
        if (kind != fmt::kRhsNonterminal && !m_tokens.Empty()) m_tokens.Pop();
      }
    } else if ((flags & fmt::kRulePassThrough) && word(fmt::kRuleNonterminals) > 0) {
      if (!PassThrough(length, first)) return;
    } else if (!MakeNode(rule, length, first, flags)) {
      return;
    }
    m_lastRule = static_cast<int32_t>(word(fmt::kRuleValue));
    m_states.Drop(length);
    const uint32_t go = m_p.Goto(word(fmt::kRuleLhs), m_states.Top());
    if (fmt::ActionCode(go) == fmt::kActGoto) {
      m_states.Push(fmt::ActionArg(go));  // never full: `length` entries were just dropped
    } else {
      status = kParseSyntaxError;
    }
  }

  // Reduce for a rule met before whose reductions make a node in one block
  // (entry.makesNode): the same checks, node and goto.
  [[gnu::always_inline]] void ReduceToNode(uint32_t rule, const RuleName& entry) {
    if (entry.length >= m_states.Size() || ++m_reductions > m_reductionBudget) {
      status = kParseBadAction;
      return;
    }
    if (!MakeNodeInBlock(rule, entry, entry.length)) return;
    m_lastRule = entry.value;
    m_states.Drop(entry.length);
    const uint32_t go = m_p.Goto(entry.lhs, m_states.Top());
    if (fmt::ActionCode(go) == fmt::kActGoto) {
      m_states.Push(fmt::ActionArg(go));  // never full: `length` entries were just dropped
    } else {
      status = kParseSyntaxError;
    }
  }

  // No node: the leftmost nonterminal's node stands for the rule; the nodes of
  // further nonterminals are deleted and the tokens dropped.
  bool PassThrough(uint32_t length, uint32_t first) {
    uint32_t leftmost = length;
    for (uint32_t i = 0; i < length; ++i) {
      if (m_p.RhsKind(first + i) == fmt::kRhsNonterminal) {
        leftmost = i;
        break;
      }
    }
    for (uint32_t i = length; i-- > 0;) {
      const uint32_t kind = m_p.RhsKind(first + i);
      if (kind == fmt::kRhsNonterminal) {
        if (m_nodes.Empty()) {
          status = kParseBadItem;
          return false;
        }
        if (i != leftmost) {
          ParseNode::Delete(m_list, m_nodes.Top().node, true);
          m_nodes.Pop();
        }
      } else if (kind >= fmt::kRhsToken && kind <= fmt::kRhsLiteral) {
        if (!m_tokens.Empty()) m_tokens.Pop();
      } else {
        status = kParseBadItem;
        return false;
      }
    }
    return true;
  }

  bool MakeNode(uint32_t rule, uint32_t length, uint32_t first, uint32_t flags) {
    const uint32_t nameLength = m_p.RuleWord(rule, fmt::kRuleNameLength);
    if (length == 1 && nameLength == 0 && ((flags & fmt::kRuleCollapse) || (m_buildFlags & kBuildCollapse)) &&
        m_p.RhsKind(first) == fmt::kRhsNonterminal) {
      // Collapsed: the child stands in.
      if (m_nodes.Empty()) {
        status = kParseBadItem;
        return false;
      }
      return true;
    }
    const char* name =
        nameLength ? reinterpret_cast<const char*>(m_p.strings + m_p.RuleWord(rule, fmt::kRuleNameOffset))
                   : nullptr;
    if (rule < m_ruleEntries) {
      const RuleName& entry = Resolve(rule, name, nameLength);
      if (entry.inBlock) return MakeNodeInBlock(rule, entry, length);
    }
    // The expression grammar makes fewer than two nodes per character; the
    // budget bounds what a table from outside can make of a text.
    ParseNode* node = m_nodeBudget-- > 0 ? NewNode(rule, name, nameLength) : nullptr;
    if (!node) {
      status = kParseNoMemory;
      return false;
    }
    node->rule = static_cast<int32_t>(rule);
    node->offset = m_token.offset;
    int32_t depth = 1;
    for (uint32_t i = length; i-- > 0;) {
      const uint32_t kind = m_p.RhsKind(first + i);
      ParseItem* item = nullptr;
      if (kind == fmt::kRhsLiteral) {
        item = NewLiteral(node, m_p.RhsValue(first + i));
        if (!m_tokens.Empty()) {
          node->offset = m_tokens.Top().offset;
          m_tokens.Pop();
        }
      } else if (kind == fmt::kRhsToken || kind == fmt::kRhsTokenClass) {
        if (m_tokens.Empty()) {
          item = ParseItem::Create(node, ParseItem::kToken, L"", 0, true);
        } else {
          const Token token = m_tokens.Top();
          m_tokens.Pop();
          item = ParseItem::Create(node, ParseItem::kToken, m_text + token.offset, token.length, true);
          node->offset = token.offset;
        }
      } else if (kind == fmt::kRhsNonterminal) {
        if (m_nodes.Empty()) {
          status = kParseBadItem;
          return false;
        }
        const Held child = m_nodes.Top();
        m_nodes.Pop();
        item = ParseItem::CreateChild(node, child.node, true);
        node->offset = child.node->offset;
        depth = std::max(depth, child.depth + 1);
      } else {
        status = kParseBadItem;
        return false;
      }
      if (!item) {
        status = kParseNoMemory;
        return false;
      }
    }
    return PushNode(node, depth);
  }

  // Puts a made node of the depth given on the node stack; false, with the
  // status set, past the depth limit.
  [[gnu::always_inline]] bool PushNode(ParseNode* node, int32_t depth) {
    if (depth > GS_ParseTree::kMaxDepth) {
      status = kParseTooDeep;
      return false;
    }
    if (!m_nodes.Push({node, depth})) {
      status = kParseTooDeep;
      return false;
    }
    return true;
  }

  // MakeNode for a rule whose nodes are made in one block with their items
  // (entry.inBlock): the same node, items, offsets and failures.
  [[gnu::always_inline]] bool MakeNodeInBlock(uint32_t rule, const RuleName& entry, uint32_t length) {
    if (m_nodeBudget-- <= 0) {
      status = kParseNoMemory;
      return false;
    }
    if (m_nodes.Size() < entry.nonterminals) {
      status = kParseBadItem;
      return false;
    }
    // The copied token texts: the tokens on top of the stack, one for each
    // literal or token from the right while there are any.
    const RuleItem* const rhs = m_ruleNames.items.data() + entry.items;
    uint32_t chars = 0;
    if (entry.tokens) {
      std::size_t t = m_tokens.Size();
      for (uint32_t i = length; i-- > 0 && t > 0;) {
        const uint32_t kind = rhs[i].kind;
        if (kind == fmt::kRhsNonterminal) continue;
        --t;
        if (kind != fmt::kRhsLiteral) chars += m_tokens.At(t).length;
      }
    }
    wchar_t* room = nullptr;
    ParseNode* node = ParseNodeMaker::Make(m_list, static_cast<int32_t>(rule),
                                           entry.name ? entry.name->c_str() : nullptr,
                                           entry.name ? uint32_t(entry.name->size()) : 0, entry.kind, length,
                                           chars, room);
    if (!node) {
      status = kParseNoMemory;
      return false;
    }
    uint32_t offset = m_token.offset;
    int32_t depth = 1;
    for (uint32_t i = length; i-- > 0;) {
      const RuleItem& item = rhs[i];
      if (item.kind == fmt::kRhsNonterminal) {
        const Held child = m_nodes.Top();
        m_nodes.Pop();
        ParseNodeMaker::SetChild(node, i, length, child.node);
        offset = child.node->offset;
        depth = std::max(depth, child.depth + 1);
      } else if (item.kind == fmt::kRhsLiteral) {
        ParseNodeMaker::SetSharedText(node, i, length, ParseItem::kLiteral, item.text, item.length, item.size);
        if (!m_tokens.Empty()) {
          offset = m_tokens.Top().offset;
          m_tokens.Pop();
        }
      } else if (m_tokens.Empty()) {
        ParseNodeMaker::SetCopiedText(node, i, length, ParseItem::kToken, L"", 0, room);
      } else {
        const Token token = m_tokens.Top();
        m_tokens.Pop();
        ParseNodeMaker::SetCopiedText(node, i, length, ParseItem::kToken, m_text + token.offset, token.length,
                                      room);
        offset = token.offset;
      }
    }
    node->offset = offset;
    return PushNode(node, depth);
  }

  // The rule's entry with its name kept and its way of making nodes found
  // (the run made the thread's names those of its table; rule is in range).
  const RuleName& Resolve(uint32_t rule, const char* name, uint32_t nameLength) {
    const RuleName& entry = m_rules[rule];
    return entry.resolved ? entry : ResolveFirst(rule, name, nameLength);
  }
  [[gnu::noinline]] const RuleName& ResolveFirst(uint32_t rule, const char* name, uint32_t nameLength) {
    RuleName& entry = m_ruleNames.rules[rule];
    entry.resolved = true;
    if (name && nameLength <= ParseNode::kMaxNarrowName) {
      const std::wstring wide = Utf8ToUtf16(std::string_view(name, nameLength));
      entry.name = NamePool::Get().Keep(wide);
      entry.kind = BVE_ParseTree::SlotOf(wide);
    }
    const uint32_t length = m_p.RuleWord(rule, fmt::kRuleLength);
    const uint32_t first = m_p.RuleWord(rule, fmt::kRuleFirstItem);
    if ((name && !entry.name) || length > ParseNodeMaker::kMaxItems) return entry;
    uint32_t nonterminals = 0, tokens = 0;
    for (uint32_t i = 0; i < length; ++i) {
      const uint32_t kind = m_p.RhsKind(first + i);
      if (kind == fmt::kRhsNonterminal) {
        ++nonterminals;
      } else if (kind == fmt::kRhsToken || kind == fmt::kRhsTokenClass) {
        ++tokens;
      } else if (kind != fmt::kRhsLiteral || !KeptLiteral(m_p.RhsValue(first + i))) {
        return entry;
      }
    }
    entry.nonterminals = static_cast<uint16_t>(nonterminals);
    entry.tokens = static_cast<uint16_t>(tokens);
    std::vector<RuleItem>& items = m_ruleNames.items;
    entry.items = static_cast<uint32_t>(items.size());
    for (uint32_t i = 0; i < length; ++i) {
      RuleItem item;
      item.kind = m_p.RhsKind(first + i);
      if (item.kind == fmt::kRhsLiteral) {
        const LiteralText& literal = *KeptLiteral(m_p.RhsValue(first + i));
        item.text = literal.text->c_str();
        item.length = static_cast<uint32_t>(literal.text->size());
        item.size = literal.size;
      }
      items.push_back(item);
    }
    entry.inBlock = true;
    const uint32_t flags = m_p.RuleWord(rule, fmt::kRuleFlags);
    const bool single = length == 1 && m_p.RhsKind(first) == fmt::kRhsNonterminal;
    const bool passes =
        (flags & fmt::kRulePassThrough) && (single || m_p.RuleWord(rule, fmt::kRuleNonterminals) > 0);
    const bool collapsible = single && nameLength == 0;
    entry.makesNode = !passes && !collapsible;
    if (entry.makesNode) m_ruleNames.ways[rule] = kWayNode;
    entry.length = length;
    entry.lhs = m_p.RuleWord(rule, fmt::kRuleLhs);
    entry.value = static_cast<int32_t>(m_p.RuleWord(rule, fmt::kRuleValue));
    return entry;
  }

  // The record's kept literal text; null when it is not kept (with a table
  // made in this process only).
  const LiteralText* KeptLiteral(uint32_t t) {
    const uint32_t length = m_p.RecordLength(t);
    if (t >= kMaxKeptLiteral || length > ParseNode::kMaxNarrowName) return nullptr;
    LiteralText& entry = LiteralEntry(t);
    return entry.text ? &entry : nullptr;
  }

  // The record's entry with its text kept when it can be (t below
  // kMaxKeptLiteral, a table made in this process).
  LiteralText& LiteralEntry(uint32_t t) {
    // The run made the thread's texts those of its table.
    std::vector<LiteralText>& literals = m_ruleNames.literals;
    if (t >= literals.size()) literals.resize(t + 1);
    LiteralText& entry = literals[t];
    if (!entry.resolved) {
      const char* text = reinterpret_cast<const char*>(m_p.strings + m_p.RecordOffset(t));
      const uint32_t length = m_p.RecordLength(t);
      const std::wstring wide = Utf8ToUtf16(std::string_view(text, length));
      entry.text = NamePool::Get().Keep(wide);
      uint32_t units = 0;
      for (wchar_t c : wide) {
        const uint32_t u = static_cast<uint32_t>(c);
        units += u >= 0x10000 && u <= 0x10FFFF ? 2 : 1;
      }
      entry.size = units * 2;
      entry.resolved = true;
    }
    return entry;
  }

  // A literal item of the record: with the record's kept text when there is one.
  ParseItem* NewLiteral(ParseNode* node, uint32_t t) {
    const char* text = reinterpret_cast<const char*>(m_p.strings + m_p.RecordOffset(t));
    const uint32_t length = m_p.RecordLength(t);
    if (m_p.generation == 0 || t >= kMaxKeptLiteral || length > ParseNode::kMaxNarrowName)
      return ParseItem::Create(node, ParseItem::kLiteral, text, length, true);
    const LiteralText& entry = LiteralEntry(t);
    if (!entry.text) return ParseItem::Create(node, ParseItem::kLiteral, text, length, true);
    return ParseItem::CreateShared(node, ParseItem::kLiteral, entry.text->c_str(),
                                   uint32_t(entry.text->size()), entry.size, true);
  }

  // A node of the rule: with the rule's kept name when there is one.
  ParseNode* NewNode(uint32_t rule, const char* name, uint32_t nameLength) {
    if (!name || nameLength > ParseNode::kMaxNarrowName || m_p.generation == 0)
      return ParseNode::Create(m_list, name, nameLength, true);
    // The run made the thread's names those of its table.
    RuleNames& names = m_ruleNames;
    if (rule >= names.rules.size()) return ParseNode::Create(m_list, name, nameLength, true);
    const RuleName& entry = Resolve(rule, name, nameLength);
    if (!entry.name) return ParseNode::Create(m_list, name, nameLength, true);
    return ParseNode::CreateShared(m_list, entry.name->c_str(), uint32_t(entry.name->size()), entry.kind,
                                   true);
  }

  const GrammarHeader& m_p;
  const GrammarHeader* m_lexer;  // null when the request has no usable lexer table
  const wchar_t* m_text;
  std::size_t m_limit;
  const uint32_t m_scanFlags;
  const uint32_t m_buildFlags;
  ParseNodeList* m_list;  // null: no tree is built

  RunStack<uint32_t> m_states;
  RunStack<Token> m_tokens;
  RunStack<Held> m_nodes;
  // The thread's caches, looked up once per run.
  LexMemo& m_memo;
  ChainCache& m_chains;
  RuleNames& m_ruleNames;
  // The thread's ways of the table's rules, with a tree (null otherwise:
  // every reduction is taken by Reduce).
  const uint8_t* m_ways = nullptr;
  std::size_t m_wayCount = 0;
  // The thread's rule entries of the table, with a tree (none otherwise).
  RuleName* m_rules = nullptr;
  std::size_t m_ruleEntries = 0;
  // The thread's single-character scans of the lexer (null: none kept).
  const uint32_t* m_single = nullptr;
  int32_t m_lookahead = -1;
  Token m_token;
  std::size_t m_pos = 0;
  bool m_accepted = false;
  int32_t m_lastRule = -1;
  std::size_t m_reductions = 0;  // since the last shift
  std::size_t m_reductionBudget = 0;  // see NewReductionBudget
  const uint32_t m_ruleCount;
  std::ptrdiff_t m_nodeBudget;
};

}  // namespace

bool ParseText(const ParseRequest* request, std::size_t& consumed, GS_ParseTree* tree, ParseStatus* status) {
  consumed = 0;
  if (status) *status = kParseBadAction;
  if (!request || !request->table || !tree || !request->table->IsParser()) return false;
  const std::size_t length = TextLength(*request);
  if (length > kMaxText) {
    tree->Nodes().Clear();
    return false;
  }
  LrRun run(*request, length, tree);
  const bool ok = run.Run();
  consumed = run.Position();
  if (status) *status = run.status;
  if (!ok) tree->Nodes().Clear();
  return ok;
}

namespace {

// One token at the start of a text of at most `limit` characters that ends
// at its first NUL. The scan reads only the start of a long text, so the
// NUL is looked for only as far as it reads: in a window that doubles while
// the scan meets the window's end. A caller that scans a long text token by
// token so reads it once, not once per token.
LexMatch LexToken(const GrammarHeader& lexer, const wchar_t* p, std::size_t limit, bool fold) {
  constexpr std::size_t kFirstWindow = 64;
  std::size_t window = std::min(limit, kFirstWindow);
  for (;;) {
    const std::size_t length = window ? ::wcsnlen(p, window) : 0;
    if (length < window || window == limit) return RunLexer(lexer, p, length, fold);
    LexSeen seen;
    const LexMatch match = RunLexer(lexer, p, window, fold, &seen);
    if (!seen.end) return match;
    window = window > limit / 2 ? limit : 2 * window;
  }
}

}  // namespace

bool MatchText(const ParseRequest* request, std::wstring* accumulator, std::size_t& consumed,
               int32_t& terminal) {
  consumed = 0;
  terminal = -1;
  if (accumulator) accumulator->clear();
  if (!request || !request->table) return false;
  if (request->table->IsLexer()) {
    const std::size_t limit =
        request->text ? std::min(request->length < 0 ? kMaxText : std::size_t(request->length), kMaxText) : 0;
    const LexMatch match = LexToken(*request->table, request->text, limit, (request->scanFlags & kScanFold) != 0);
    if (!match.matched) return false;
    consumed = match.length;
    terminal = match.terminal;
    if (accumulator) accumulator->assign(request->text, match.length);
    return true;
  }
  if (!request->table->IsParser()) return false;
  LrRun run(*request, std::min(TextLength(*request), kMaxText), nullptr);
  const bool ok = run.Run();
  consumed = run.Position();
  if (ok) terminal = run.LastRule();
  return ok;
}

bool ParseWithHolder(const GrammarHolder* holder, std::wstring_view text, GS_ParseTree* tree,
                     std::size_t& consumed, ParseStatus* status) {
  consumed = 0;
  if (!holder) {
    if (status) *status = kParseBadAction;
    return false;
  }
  // The common statements of the built-in language take the direct parser;
  // the rest, and every statement it leaves, the tables.
  if (tree && holder->IsBuiltin() && tree->Nodes().Empty() && text.data()) {
    const wchar_t* nul = std::wmemchr(text.data(), L'\0', text.size());
    const std::size_t length = nul ? static_cast<std::size_t>(nul - text.data()) : text.size();
    if (bvparse::ParseDirect(*holder, text.data(), length, tree)) {
      consumed = length;
      if (status) *status = kParseOk;
      return true;
    }
  }
  ParseRequest request;
  request.table = &holder->Parser();
  request.lexer = &holder->Lexer();
  request.text = text.data() ? text.data() : L"";
  request.length = static_cast<std::ptrdiff_t>(text.size());
  return ParseText(&request, consumed, tree, status);
}

bool ClassifyToken(const GrammarHolder* holder, std::wstring_view text, std::wstring& name,
                   std::size_t& consumed) {
  name.clear();
  consumed = 0;
  if (!holder) return false;
  ParseRequest request;
  request.table = &holder->Lexer();
  request.text = text.data() ? text.data() : L"";
  request.length = static_cast<std::ptrdiff_t>(text.size());
  request.scanFlags = kScanFold;
  int32_t terminal = -1;
  if (!MatchText(&request, nullptr, consumed, terminal)) return false;
  name = TerminalName(holder->Parser(), terminal);
  return true;
}

namespace bvparse {
const std::wstring* KeepText(std::wstring_view text) { return NamePool::Get().Keep(text); }
}  // namespace bvparse

std::wstring TerminalName(const GrammarHeader& header, int32_t index) {
  if (!header.IsParser() || index < 0 || static_cast<uint32_t>(index) >= header.TerminalCount())
    return std::wstring();
  const char* name =
      reinterpret_cast<const char*>(header.strings + header.RecordOffset(static_cast<uint32_t>(index)));
  return Utf8ToUtf16(std::string_view(name, header.RecordLength(static_cast<uint32_t>(index))));
}
