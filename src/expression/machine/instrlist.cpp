#include "expression/machine/instrlist.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "base/containers/blockstore.h"
#include "base/text/names.h"
#include "expression/machine/core.h"
#include "expression/machine/instr_call.h"
#include "expression/machine/instr_ctrl.h"
#include "expression/machine/operators.h"
#include "expression/values/exception.h"
#include "expression/values/types.h"
#include "uiseam/texts.h"

std::wstring BVE_Format(const wchar_t* fmt, ...) {
  wchar_t buf[512];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vswprintf(buf, sizeof(buf) / sizeof(buf[0]), fmt, ap);
  va_end(ap);
  if (n < 0) return std::wstring(buf);
  return std::wstring(buf, size_t(n));
}

static_assert(sizeof(BVE_ObjPtrs<BVE_Instr>::Packet) == sizeof(BVE_Instr*),
              "a list's entry is the instruction's address alone");

bool BVE_NameEquals(const std::wstring& a, const std::wstring& b) { return bvtext::SameName(a, b); }

namespace {

// Spare entries a linked list may keep (see Link): this many, or a quarter
// of its length when that is more. An expression compiled again and again
// into one list (a statement of a few dozen instructions, then a shorter
// one) keeps the room the longer one grew, rather than shrinking and
// growing its array each time.
constexpr uint32_t kLinkedSpare = 32;

// A range that an instruction may be attributed to. A range recorded for an
// empty command list has length 0 but owns the Nop placed at its start.
inline uint32_t AttributionLength(const BVE_InstrRange& r) { return r.length ? r.length : 1; }
inline bool Covers(const BVE_InstrRange& r, uint32_t p) {
  return p - uint32_t(r.start) < AttributionLength(r);
}

// Maps of more ranges than this are indexed by radix sorts.
constexpr size_t kSmallMap = 32;

// A list reserved for at least this many instructions notes what Link needs
// of each as it is merged in (see BVE_InstrList::Noted): code of this size
// (some hundreds of kilobytes, with its instructions) no longer stays in a
// core's own cache until the list links. A shorter list is read again at
// once.
constexpr uint64_t kNotedEntries = uint64_t(1) << 14;

// The kinds of instruction Link reads even where their range was noted:
// the jumps, which resolve their targets or mark where they land, and the
// kinds that take their source list their own way.
constexpr std::array<bool, 256> kLinkReads = [] {
  std::array<bool, 256> reads{};
  for (uint32_t op = 0; op < reads.size(); ++op)
    reads[op] = bve::IsGoto(bve::Opcode(op)) || bve::Opcode(op) == bve::Opcode::Other ||
                bve::Opcode(op) == bve::Opcode::Branch || bve::Opcode(op) == bve::Opcode::BranchCond;
  return reads;
}();
inline bool LinkReads(bve::Opcode op) { return kLinkReads[uint8_t(op)]; }

// An item of a radix sort: its key (`high`, then `low`) and what it names.
struct RadixItem {
  uint64_t high;
  uint32_t low;
  uint32_t position;
};

// Sorts `items` by key, keeping the order of equal keys: a radix sort, least
// significant digit first, over the bits in which the keys differ. Its work
// grows with the count of items alone (a comparison sort's grows faster), and
// each pass reads the items in order. `spare` is room of the same size.
void RadixSort(std::vector<RadixItem>& items, std::vector<RadixItem>& spare) {
  constexpr unsigned kDigitBits = 11;
  constexpr uint32_t kDigits = 1u << kDigitBits;
  if (items.size() <= kSmallMap) {
    // Too few for the passes to pay: compared, the position breaking ties
    // as a stable sort would.
    std::sort(items.begin(), items.end(), [](const RadixItem& a, const RadixItem& b) {
      if (a.high != b.high) return a.high < b.high;
      if (a.low != b.low) return a.low < b.low;
      return a.position < b.position;
    });
    return;
  }
  // Items already in order are left as they are (the sort is stable): the
  // ranges of a long list recorded in the order of their starts, none
  // inside another, or keys of lists and commands made one after the other.
  if (std::is_sorted(items.begin(), items.end(), [](const RadixItem& a, const RadixItem& b) {
        return a.high < b.high || (a.high == b.high && a.low < b.low);
      }))
    return;
  spare.resize(items.size());
  std::vector<uint32_t> counts(kDigits);
  const auto sortBy = [&](auto field) {
    const uint64_t first = field(items.front());
    uint64_t differ = 0;
    for (const RadixItem& x : items) differ |= field(x) ^ first;
    if (differ == 0) return;
    const unsigned low = unsigned(std::countr_zero(differ));
    const unsigned high = 64u - unsigned(std::countl_zero(differ));
    for (unsigned shift = low; shift < high; shift += kDigitBits) {
      std::fill(counts.begin(), counts.end(), 0u);
      for (const RadixItem& x : items) ++counts[(field(x) >> shift) & (kDigits - 1)];
      // A digit all the items share orders nothing.
      if (std::find(counts.begin(), counts.end(), uint32_t(items.size())) != counts.end()) continue;
      uint32_t sum = 0;
      for (uint32_t& c : counts) sum += std::exchange(c, sum);
      for (const RadixItem& x : items) spare[counts[(field(x) >> shift) & (kDigits - 1)]++] = x;
      items.swap(spare);
    }
  };
  sortBy([](const RadixItem& x) { return uint64_t(x.low); });
  sortBy([](const RadixItem& x) { return x.high; });
}

// A range's key in a radix sort: by the list, or by the command and kind.
RadixItem RadixKey(const BVE_InstrList* list, uint32_t position) {
  return RadixItem{uint64_t(reinterpret_cast<uintptr_t>(list)), 0, position};
}
RadixItem RadixKey(std::pair<const bve::CountedCommand*, int32_t> command, uint32_t position) {
  // The kind's sign bit flipped, so that its bits order as the signed kind.
  return RadixItem{uint64_t(reinterpret_cast<uintptr_t>(command.first)), uint32_t(command.second) ^ 0x80000000u,
                   position};
}

// Sorts the keys of a map's ranges (made in the order recorded) and writes
// the positions of the first of each key, in the order of the keys, to
// `out`; returns how many. The keys are left one for each, in order.
uint32_t FirstOfSorted(std::vector<RadixItem>& keyed, std::vector<RadixItem>& spare, uint32_t* out) {
  RadixSort(keyed, spare);
  uint32_t count = 0;
  for (size_t i = 0; i < keyed.size(); ++i) {
    if (i != 0 && keyed[i].high == keyed[count - 1].high && keyed[i].low == keyed[count - 1].low) continue;
    keyed[count] = keyed[i];
    out[count++] = keyed[i].position;
  }
  keyed.resize(count);
  return count;
}

// The entry of sorted `keys` (one for each key) with the key of `probe`, or
// null.
const RadixItem* FindSorted(const std::vector<RadixItem>& keys, const RadixItem& probe) {
  const auto it = std::lower_bound(keys.begin(), keys.end(), probe, [](const RadixItem& a, const RadixItem& b) {
    return a.high < b.high || (a.high == b.high && a.low < b.low);
  });
  return it != keys.end() && it->high == probe.high && it->low == probe.low ? &*it : nullptr;
}

// Writes the positions of `ranges` sorted by the key, the first recorded of
// each key only, to `out` (room for every range); returns how many. Equal
// keys are in the order recorded, by their positions. A large map (a
// program's is far larger than a cache) is radix sorted on copies of its
// keys, read from the ranges once in order; a small one's positions are
// sorted by themselves.
template <class Key>
uint32_t FirstByKey(std::span<const BVE_InstrRange> ranges, Key key, uint32_t* out) {
  const auto n = uint32_t(ranges.size());
  if (n <= kSmallMap) {
    for (uint32_t i = 0; i < n; ++i) out[i] = i;
    std::sort(out, out + n, [&](uint32_t a, uint32_t b) {
      const auto ka = key(ranges[a]);
      const auto kb = key(ranges[b]);
      return ka < kb || (ka == kb && a < b);
    });
    return uint32_t(std::unique(out, out + n, [&](uint32_t a, uint32_t b) { return key(ranges[a]) == key(ranges[b]); }) -
                    out);
  }
  std::vector<RadixItem> keyed, spare;
  keyed.reserve(n);
  for (uint32_t i = 0; i < n; ++i) keyed.push_back(RadixKey(key(ranges[i]), i));
  return FirstOfSorted(keyed, spare, out);
}

// The same, into a vector of its own.
template <class Key>
std::vector<uint32_t> FirstByKey(std::span<const BVE_InstrRange> ranges, Key key) {
  std::vector<uint32_t> order(ranges.size());
  order.resize(FirstByKey(ranges, key, order.data()));
  return order;
}

const BVE_InstrList* ListKey(const BVE_InstrRange& r) { return r.source; }
std::pair<const bve::CountedCommand*, int32_t> CommandKey(const BVE_InstrRange& r) {
  return {r.command, r.kind};
}

// The first range of `ranges` with the key, through the sorted index when
// there is one, else by reading them in order.
template <class Key, class Value>
const BVE_InstrRange* FindFirst(std::span<const BVE_InstrRange> ranges, std::span<const uint32_t> index,
                                bool indexed, Key key, const Value& value) {
  if (!indexed) {
    for (const BVE_InstrRange& r : ranges)
      if (key(r) == value) return &r;
    return nullptr;
  }
  auto it = std::lower_bound(index.begin(), index.end(), value,
                             [&](uint32_t a, const Value& v) { return key(ranges[a]) < v; });
  return it != index.end() && key(ranges[*it]) == value ? &ranges[*it] : nullptr;
}

}  // namespace

namespace {

// A thread's first blocks are small: a small program links few lists.
struct ListSideBlocksTag {};
using ListSideBlocks = bv::BlockStore<ListSideBlocksTag, 16 * 1024, 8, 1024>;

// A linked program's array (with its bits) of more bytes than this would
// take a block of its own, or most of one: it stays on the heap instead.
constexpr size_t kOwnArray = ListSideBlocks::kBlockSize / 2;

}  // namespace

namespace {

// The kinds of instruction whose destructors do nothing but end them (they
// own nothing; the base's break flags are clear unless some instruction has
// any), by opcode: the class each opcode is made by. An instruction is of
// such a kind only when it is an object of that very class: a subclass, or
// another class made with the same opcode, runs its destructor.
template <class T>
constexpr const std::type_info* Plain() {
  // Made by BVE_Instr's own operator new, so that its storage goes back
  // through BVE_Instr's operator delete.
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  return &typeid(T);
}

constexpr std::array<const std::type_info*, bve::kOpcodeCount> kPlainKinds = [] {
  std::array<const std::type_info*, bve::kOpcodeCount> kinds{};
  const auto put = [&kinds](bve::Opcode op, const std::type_info* type) { kinds[size_t(op)] = type; };
  put(bve::Opcode::Nop, Plain<BVE_Instr_Nop>());
  put(bve::Opcode::Pop, Plain<BVE_Instr_Pop>());
  put(bve::Opcode::Goto, Plain<BVE_Instr_Goto>());
  put(bve::Opcode::GotoCond, Plain<BVE_Instr_GotoCond>());
  put(bve::Opcode::SwitchCase, Plain<BVE_Instr_GotoCase>());
  put(bve::Opcode::Branch, Plain<BVE_Instr_Branch>());
  put(bve::Opcode::BranchCond, Plain<BVE_Instr_BranchCond>());
  put(bve::Opcode::Var, Plain<BVE_Instr_Var>());
  put(bve::Opcode::Assign, Plain<BVE_Instr_Assign>());
  put(bve::Opcode::Return, Plain<BVE_Instr_Return>());
  put(bve::Opcode::PopGlobals, Plain<BVE_Instr_PopGlobals>());
  put(bve::Opcode::InlineReturn, Plain<BVE_Instr_InlineReturn>());
#define BVE_PLAIN_UNARY(op, R, A) \
  put(BVE_UnaryOp<bve::ops::op, R, A>::kOpcode, Plain<BVE_UnaryOp<bve::ops::op, R, A>>());
#define BVE_PLAIN_BINARY(op, R, A, B) \
  put(BVE_BinaryOp<bve::ops::op, R, A, B>::kOpcode, Plain<BVE_BinaryOp<bve::ops::op, R, A, B>>());
  BVE_OPERATOR_CLASSES(BVE_PLAIN_UNARY, BVE_PLAIN_BINARY)
#undef BVE_PLAIN_UNARY
#undef BVE_PLAIN_BINARY
  return kinds;
}();

// Whether deleting the instruction has anything to do besides giving its
// storage back (read while the instruction is at hand).
[[gnu::always_inline]] inline bool Owning(const BVE_Instr& instr, bve::Opcode op) {
  const std::type_info* plain = kPlainKinds[size_t(op)];
  return !plain || typeid(instr) != *plain;
}

}  // namespace

void* BVE_InstrList::Side::operator new(size_t size) { return ListSideBlocks::Allocate(size); }

void BVE_InstrList::Side::operator delete(void* p, size_t size) noexcept { ListSideBlocks::Release(p, size); }

void BVE_InstrList::PackedFree::operator()(std::byte* p) const noexcept { ListSideBlocks::Release(p); }

BVE_InstrList::~BVE_InstrList() {
  CodeChanging();
  Release();
}

void BVE_InstrList::DeleteInstructions() {
  const std::byte* owning = m_side ? m_side->owning : nullptr;
  // With break flags set on some instruction, any of these may be one that
  // has its destructor clear them.
  if (!owning || BVE_BreakFlags::AnySet()) {
    for (uint32_t i = 0; i < m_length; ++i) delete m_entries[i].ptr;
    return;
  }
  // The plain ones are not read: their storage goes back as it is, a run of
  // them in one block at once (the instructions of a list are mostly made
  // one after the other).
  BVE_Instr* run = nullptr;
  uint64_t inRun = 0;
  for (uint32_t i = 0; i < m_length; ++i) {
    BVE_Instr* instr = m_entries[i].ptr;
    if (uint8_t(owning[i / 8]) & (1u << (i % 8))) {
      delete instr;
    } else if (run && BVE_InstrStorage::SameBlock(run, instr)) {
      ++inRun;
    } else {
      BVE_InstrStorage::ReleaseInBlockOf(run, inRun);
      run = instr;
      inRun = 1;
    }
  }
  BVE_InstrStorage::ReleaseInBlockOf(run, inRun);
}

void BVE_InstrList::FreeArray() {
  CodeChanging();
  // (The bits of the destructors to run lie after the array.)
  if (m_side) m_side->owning = nullptr;
  if (m_side && m_side->arrayInBlocks) {
    m_side->arrayInBlocks = false;
    ListSideBlocks::Release(m_entries);
  } else {
    std::free(m_entries);
  }
  m_entries = nullptr;
}

void BVE_InstrList::Unshare() {
  if (!m_side || !m_side->arrayInBlocks) return;
  CodeChanging();
  auto* heap = static_cast<Entry*>(std::malloc(std::max<size_t>(m_capacity, 1) * sizeof(Entry)));
  if (!heap) throw std::bad_alloc();
  std::copy(m_entries, m_entries + m_length, heap);
  FreeArray();
  m_entries = heap;
}

namespace {
// Where the jump of the machine's own at `i` enters its list, or -1 for
// any other instruction (a goto is relocated first).
int64_t JumpEntry(const BVE_Instr* instr, bve::Opcode op, uint32_t i) {
  if (bve::IsGoto(op)) return static_cast<const BVE_Instr_Goto*>(instr)->Target();
  if (op == bve::Opcode::Branch)
    return int64_t(int32_t(i + uint32_t(static_cast<const BVE_Instr_Branch*>(instr)->Offset())));
  if (op == bve::Opcode::BranchCond)
    return int64_t(int32_t(i + uint32_t(static_cast<const BVE_Instr_BranchCond*>(instr)->Offset())));
  return -1;
}

// Marks position `p` of a list of `n` as a jump's entry (2: BuildFused marks
// the range starts with 1); a target off the list marks nothing.
void MarkJumpEntry(uint8_t* entered, uint32_t n, int64_t p) {
  if (p >= 0 && p <= int64_t(n)) entered[size_t(p)] = 2;
}

// Gives back what a list's merges noted (out of line: few lists note).
template <class Noted>
[[gnu::noinline, gnu::cold]] void DropNoted(std::unique_ptr<Noted>& noted) noexcept {
  noted.reset();
}
}  // namespace

void BVE_InstrList::Release() {
  if (m_side && m_side->noted) DropNoted(m_side->noted);
  // Most lists of a program's commands are empty by now (merged into their
  // macro's list).
  if (m_length != 0) DeleteInstructions();
  if (m_entries) FreeArray();
  m_capacity = 0;
  m_length = 0;
}

void BVE_InstrList::PrefetchOwned(int depth) const {
  if (depth == 0) {
    if (m_entries) __builtin_prefetch(m_entries);
    if (m_side) __builtin_prefetch(m_side.get());
    return;
  }
  if (!m_side) return;
  const Side& side = *m_side;
  if (!side.recorded.empty()) __builtin_prefetch(side.recorded.data());
  if (side.packed) __builtin_prefetch(side.packed.get());
  if (side.fused.block) __builtin_prefetch(side.fused.block.get());
  if (side.fused.steps) __builtin_prefetch(side.fused.steps.get());
  if (side.fused.counts) __builtin_prefetch(side.fused.counts.get());
  if (side.fused.countSlots) __builtin_prefetch(side.fused.countSlots.get());
  // The instructions whose destructors run (the others are not read), of
  // the first few positions: a long list goes over many rounds.
  if (const std::byte* owning = side.owning) {
    const uint32_t count = std::min<uint32_t>(m_length, 16);
    for (uint32_t byte = 0; byte * 8 < count; ++byte)
      for (unsigned bits = uint8_t(owning[byte]); bits != 0; bits &= bits - 1) {
        const uint32_t i = byte * 8 + uint32_t(__builtin_ctz(bits));
        if (i < count) __builtin_prefetch(m_entries[i].ptr);
      }
  }
}

void BVE_InstrList::Reserve(uint32_t count) {
  if (count <= m_capacity) return;
  if (count > UINT32_MAX / 2) throw std::length_error("instruction list too long");
  CodeChanging();
  Unshare();
  // (The bits of the destructors to run, after a linked array, do not move
  // with it.)
  if (m_side) m_side->owning = nullptr;
  const uint32_t capacity = std::max<uint32_t>({count, m_capacity * 2, 4});
  void* grown = std::realloc(m_entries, size_t(capacity) * sizeof(Entry));
  if (!grown) throw std::bad_alloc();
  m_entries = static_cast<Entry*>(grown);
  m_capacity = capacity;
}

void BVE_InstrList::ReserveForMerges(uint64_t entries, uint64_t ranges) noexcept {
  // (An estimate far beyond any list is not reserved for.)
  constexpr uint64_t kMost = uint64_t(1) << 24;
  try {
    if (entries > m_capacity && entries <= kMost) Reserve(uint32_t(entries));
    if (ranges != 0 && ranges <= kMost) {
      if (!m_side) m_side = std::make_unique<Side>();
      if (!m_side->packed && m_side->recorded.capacity() < ranges) m_side->recorded.reserve(size_t(ranges));
    }
    // (Only from an empty list without ranges: every position and range
    // then comes after.)
    if (entries >= kNotedEntries && entries <= kMost && m_length == 0 && m_side && !m_side->noted &&
        m_side->recorded.empty() && !m_side->packed) {
      auto noted = std::make_unique<Noted>();
      noted->ranges.reserve(size_t(std::min(ranges, kMost) / 64 + 1));
      if (noted->Room(size_t(entries))) m_side->noted = std::move(noted);
    }
  } catch (const std::bad_alloc&) {
    // The list grows as it is filled instead.
  }
}

BVE_Instr* BVE_InstrList::At(uint32_t position) const {
  if (position >= m_length) throw std::invalid_argument("BVE_ObjPtrs index out of range");
  return m_entries[position].ptr;
}

void BVE_InstrList::Add(BVE_Instr* instr) {
  DropFused();
  if (m_length == m_capacity) {
    try {
      Reserve(m_length + 1);
    } catch (...) {
      delete instr;
      throw;
    }
  }
  m_entries[m_length++] = Entry{instr};
}

void BVE_InstrList::Clear() {
  // The array is kept: a list cleared is mostly filled again at once (an
  // expression compiled anew).
  if (m_side && m_side->noted) DropNoted(m_side->noted);
  if (m_length != 0) DeleteInstructions();
  DropFused();
  m_length = 0;
}

void BVE_InstrList::ClearWithRanges() {
  Clear();
  if (!m_side) return;
  std::vector<BVE_InstrRange>().swap(m_side->recorded);
  m_side->packed.reset();
  m_side->rangeCount = m_side->listCount = m_side->commandCount = 0;
}

uint32_t BVE_InstrList::Append(const BVE_InstrList& other, bool leadingPop) {
  if (leadingPop && m_length != 0) Add(new BVE_Instr_Pop);
  Reserve(m_length + other.m_length);
  for (uint32_t i = 0; i < other.m_length; ++i) {
    BVE_Instr* c = other.m_entries[i].ptr->Clone();
    if (c) Add(c);
  }
  m_maxDepth = std::max(m_maxDepth, other.m_maxDepth);
  return other.m_maxDepth;
}

uint32_t BVE_InstrList::Append(BVE_InstrList&& other, bool leadingPop) {
  if (leadingPop && m_length != 0) Add(new BVE_Instr_Pop);
  DropFused();
  other.ReleaseFused();
  other.Unshare();
  if (m_length == 0 && m_capacity < other.m_length) {
    // Takes the other array as it is (this one has no room for it).
    FreeArray();
    m_entries = std::exchange(other.m_entries, nullptr);
    m_capacity = std::exchange(other.m_capacity, 0);
    m_length = std::exchange(other.m_length, 0);
  } else {
    Reserve(m_length + other.m_length);
    std::copy(other.m_entries, other.m_entries + other.m_length, m_entries + m_length);
    m_length += other.m_length;
    // The other list is kept for as long as the program, without any.
    other.FreeArray();
    other.m_capacity = 0;
    other.m_length = 0;
  }
  m_maxDepth = std::max(m_maxDepth, other.m_maxDepth);
  return other.m_maxDepth;
}

namespace {

// Where the parts of a packed map lie in its block: the ranges first (their
// alignment is the block's), then the two indexes.
size_t PackedBytes(uint32_t ranges, uint32_t lists, uint32_t commands) {
  return size_t(ranges) * sizeof(BVE_InstrRange) + (size_t(lists) + commands) * sizeof(uint32_t);
}

}  // namespace

BVE_InstrList::SourceMap BVE_InstrList::Map() const {
  if (!m_side) return SourceMap();
  const Side& side = *m_side;
  if (!side.recorded.empty()) return SourceMap{side.recorded, {}, {}, false};
  if (!side.packed) return SourceMap();
  const auto* ranges = reinterpret_cast<const BVE_InstrRange*>(side.packed.get());
  const auto* lists = reinterpret_cast<const uint32_t*>(ranges + side.rangeCount);
  const uint32_t* commands = lists + side.listCount;
  return SourceMap{std::span(ranges, side.rangeCount), std::span(lists, side.listCount),
                   std::span(commands, side.commandCount), true};
}

void BVE_InstrList::Record(const BVE_InstrRange& r) {
  ReserveRecords(1);
  m_side->recorded.push_back(r);
}

void BVE_InstrList::ReserveRecords(size_t more) {
  if (!m_side) m_side = std::make_unique<Side>();
  Side& side = *m_side;
  if (side.packed) {
    // The packed ranges go back to the ones still to be indexed.
    const SourceMap map = Map();
    side.recorded.reserve(map.ranges.size() + more);
    side.recorded.assign(map.ranges.begin(), map.ranges.end());
    side.packed.reset();
    side.rangeCount = side.listCount = side.commandCount = 0;
  }
  // Room for all of a merge's ranges at once, growing as push_back would.
  const size_t needed = side.recorded.size() + more;
  if (needed > side.recorded.capacity())
    side.recorded.reserve(std::max(needed, 2 * side.recorded.capacity()));
}

// The sorted keys of a large map's two indexes, one for each key, made by
// Index for Link: the jumps it resolves look their targets up in these
// compact arrays rather than through the index into the ranges.
struct BVE_InstrList::LinkKeys {
  std::vector<RadixItem> lists;
  std::vector<RadixItem> commands;
};

namespace {
// The list this thread is linking and the sorted keys its lookups read
// meanwhile (see Link). Kept here rather than in every list's side record:
// only one list links at a time on a thread, and a list is not read by
// another thread while it links.
struct LinkingState {
  const void* side = nullptr;
  const void* keys = nullptr;  // the list's LinkKeys
};
thread_local LinkingState t_linking;

const void* LinkingKeys(const void* side) {
  return side && t_linking.side == side ? t_linking.keys : nullptr;
}
}  // namespace

void BVE_InstrList::Index(LinkKeys* keys) {
  if (!m_side) return;
  if (m_side->recorded.empty()) {
    // (Room reserved for ranges that never came is not kept.)
    if (m_side->recorded.capacity() != 0) std::vector<BVE_InstrRange>().swap(m_side->recorded);
    return;
  }
  Side& side = *m_side;
  // Room for an index entry per range in each index: exact unless a list or
  // a command was recorded twice.
  const auto ranges = uint32_t(side.recorded.size());
  static_assert(alignof(BVE_InstrRange) <= 8);
  std::unique_ptr<std::byte, PackedFree> block(
      static_cast<std::byte*>(ListSideBlocks::Allocate(PackedBytes(ranges, ranges, ranges))));
  auto* r = reinterpret_cast<BVE_InstrRange*>(block.get());
  auto* lists = reinterpret_cast<uint32_t*>(r + ranges);
  uint32_t listCount = 0, commandCount = 0;
  if (ranges <= kSmallMap) {
    std::uninitialized_copy(side.recorded.begin(), side.recorded.end(), r);
    listCount = FirstByKey(side.recorded, ListKey, lists);
    commandCount = FirstByKey(side.recorded, CommandKey, lists + listCount);
  } else {
    // The ranges are read once, in order: copied, and both keys of each
    // taken for the sorts.
    LinkKeys own;
    LinkKeys& sorted = keys ? *keys : own;
    sorted.lists.reserve(ranges);
    sorted.commands.reserve(ranges);
    for (uint32_t i = 0; i < ranges; ++i) {
      const BVE_InstrRange& x = *::new (static_cast<void*>(r + i)) BVE_InstrRange(side.recorded[i]);
      sorted.lists.push_back(RadixKey(ListKey(x), i));
      sorted.commands.push_back(RadixKey(CommandKey(x), i));
    }
    std::vector<RadixItem> spare;
    listCount = FirstOfSorted(sorted.lists, spare, lists);
    commandCount = FirstOfSorted(sorted.commands, spare, lists + listCount);
  }
  side.packed = std::move(block);
  side.rangeCount = ranges;
  side.listCount = listCount;
  side.commandCount = commandCount;
  std::vector<BVE_InstrRange>().swap(side.recorded);
}

std::span<const uint32_t> BVE_InstrList::ByList(std::vector<uint32_t>& scratch) const {
  const SourceMap map = Map();
  if (map.indexed) return map.byList;
  scratch = FirstByKey(map.ranges, ListKey);
  return scratch;
}

template <class List>
void BVE_InstrList::Merge(List&& other, bool withPop) {
  const uint32_t base = m_length;
  const uint32_t length = other.m_length;
  std::vector<uint32_t> scratch;
  const SourceMap otherMap = other.Map();
  const std::span<const uint32_t> byList = other.ByList(scratch);
  ReserveRecords(byList.size() + 1);
  for (uint32_t i : byList) {
    BVE_InstrRange r = otherMap.ranges[i];
    r.start = int32_t(uint32_t(r.start) + base);
    Record(r);
  }
  BVE_InstrRange own;
  own.source = const_cast<BVE_InstrList*>(&other);
  own.length = length + (withPop ? 1 : 0);
  own.start = int32_t(base);
  own.command = other.m_command;
  own.kind = other.m_kind;
  Record(own);
  const size_t ownRange = m_side->recorded.size() - 1;
  Append(std::forward<List>(other), false);
  if (withPop)
    Add(new BVE_Instr_Pop);
  else if (length == 0)
    Add(new BVE_Instr_Nop);
  // A moved list without ranges of its own: its range covers just the
  // instructions it brought (and the Pop or Nop after them).
  if constexpr (!std::is_const_v<std::remove_reference_t<List>>)
    if (m_side->noted && byList.empty()) NoteMerged(base, own.source, ownRange);
}

bool BVE_InstrList::Noted::Room(size_t positions) noexcept {
  if (positions <= room) return true;
  // (Past the estimate reserved for, room grows as a vector's does.)
  const size_t grown = std::max(positions, 2 * room);
  std::unique_ptr<uint8_t[]> moreOps(new (std::nothrow) uint8_t[grown + kScanPastEnd]);
  std::unique_ptr<uint8_t[]> moreOwning(new (std::nothrow) uint8_t[(grown + 7) / 8]());
  if (!moreOps || !moreOwning) return false;
  if (count != 0) {
    std::memcpy(moreOps.get(), ops.get(), count);
    std::memcpy(moreOwning.get(), owning.get(), (size_t(count) + 7) / 8);
  }
  ops = std::move(moreOps);
  owning = std::move(moreOwning);
  room = grown;
  return true;
}

void BVE_InstrList::NoteMerged(uint32_t from, BVE_InstrList* source, size_t range) noexcept {
  Noted& noted = *m_side->noted;
  // (Positions added since the last merge noted are passed, not noted.)
  bool kept = noted.count <= from && (m_length <= noted.room || noted.Room(m_length));
  if (kept && noted.ranges.size() <= range / 64) {
    try {
      noted.ranges.resize(range / 64 + 1, 0);
    } catch (const std::bad_alloc&) {
      kept = false;
    }
  }
  if (!kept) {
    // Link reads every instruction instead.
    m_side->noted.reset();
    return;
  }
  uint8_t* const ops = noted.ops.get();
  uint8_t* const owning = noted.owning.get();
  for (uint32_t i = from; i < m_length; ++i) {
    BVE_Instr* instr = m_entries[i].ptr;
    const bve::Opcode op = instr->Opcode();
    ops[i] = uint8_t(op);
    if (Owning(*instr, op)) owning[i / 8] |= uint8_t(1u << (i % 8));
    if (!LinkReads(op)) instr->sourceList = source;
  }
  noted.count = m_length;
  noted.ranges[range / 64] |= uint64_t(1) << (range % 64);
}

void BVE_InstrList::SetCommand(bve::CountedCommand* command, int32_t kind) {
  if (command) command->NoteType();
  m_command = command;
  m_kind = kind;
  m_countSlot = command ? command->Slot(kind != 0) : &bve::g_noCommandSlot;
}

void BVE_InstrList::MergeSourceMap(const BVE_InstrList& other, bool withPop) { Merge(other, withPop); }

void BVE_InstrList::MergeSourceMap(BVE_InstrList&& other, bool withPop) { Merge(std::move(other), withPop); }

void BVE_InstrList::MergeInstruction(BVE_InstrList& source, BVE_Instr* instr) {
  if (source.m_length != 0 || source.m_side) {
    source.Add(instr);
    Merge(std::move(source), false);
    return;
  }
  BVE_InstrRange own;
  own.source = &source;
  own.length = 1;
  own.start = int32_t(m_length);
  own.command = source.m_command;
  own.kind = source.m_kind;
  try {
    Record(own);
  } catch (...) {
    delete instr;
    throw;
  }
  Add(instr);
  m_maxDepth = std::max(m_maxDepth, source.m_maxDepth);
}

void BVE_InstrList::Link() {
  // The first range of each source list by start; on equal starts the
  // longer (enclosing) one first, so that the nested one ends up on top of
  // the stack below, and on equal lengths in the order of their lists. A
  // large map's ranges are read once in the order recorded and radix sorted
  // by those keys, so that the work grows with the count of ranges alone.
  LinkKeys keys;
  Index(&keys);
  const SourceMap map = Map();
  // What the merges noted of the instructions, if they did (held for this
  // link only).
  std::unique_ptr<Noted> noted = m_side ? std::move(m_side->noted) : nullptr;
  const auto entry = [&map](uint32_t position, uint32_t rank) {
    const BVE_InstrRange& r = map.ranges[position];
    return RadixItem{(uint64_t(uint32_t(r.start)) << 32) | (UINT32_MAX - AttributionLength(r)), rank, position};
  };
  std::vector<RadixItem> keyed, spare;
  keyed.reserve(map.byList.size());
  if (map.ranges.size() <= kSmallMap) {
    for (uint32_t k = 0; k < map.byList.size(); ++k) keyed.push_back(entry(map.byList[k], k));
  } else {
    // Each taking range's rank in the index by list: the order of lists.
    constexpr uint32_t kNone = UINT32_MAX;
    std::vector<uint32_t> rank(map.ranges.size(), kNone);
    for (uint32_t k = 0; k < map.byList.size(); ++k) rank[map.byList[k]] = k;
    for (uint32_t i = 0; i < map.ranges.size(); ++i)
      if (rank[i] != kNone) keyed.push_back(entry(i, rank[i]));
  }
  RadixSort(keyed, spare);
  std::vector<RadixItem>().swap(spare);
  const auto startOf = [](const RadixItem& k) { return uint32_t(k.high >> 32); };

  // What the fused groups are found from, taken as each instruction is
  // placed: its opcode, and the position a jump enters. (On the stack for
  // the short lists of single statements.)
  const uint32_t n = m_length;
  // A program's list also notes which instructions have destructors to run
  // (see Side::owning) as it places them, while each is at hand: a long
  // list's instructions are not read once more for it.
  if (noted && (n == 0 || noted->count > n || !noted->Room(n))) noted.reset();
  const bool noteOwning = m_side && n != 0;
  const size_t ownBytes = noteOwning ? (size_t(n) + 7) / 8 : 0;
  // (The opcodes and the bits the merges noted are where they were noted,
  // the positions added otherwise as yet without either.)
  const size_t scratch = noted ? size_t(n) + 1 : 2 * size_t(n) + 1 + kScanPastEnd + ownBytes;
  uint8_t onStack[512];
  std::vector<uint8_t> onHeap;
  uint8_t* entered = onStack;
  if (scratch > sizeof(onStack)) {
    onHeap.resize(scratch);
    entered = onHeap.data();
  } else {
    std::memset(entered, 0, size_t(n) + 1);
    if (!noted) std::memset(entered + 2 * size_t(n) + 1 + kScanPastEnd, 0, ownBytes);
  }
  uint8_t* const ops = noted ? noted->ops.get() : entered + n + 1;
  uint8_t* const owning = noted ? noted->owning.get() : ops + n + kScanPastEnd;

  // Each instruction goes to the innermost range that covers it. Positions
  // only grow, so a range that no longer covers never covers again and may
  // leave the stack. An instruction outside every range keeps the source of
  // the last range entered (the first range before any was entered).
  // Only a jump resolves anything against the list; any other instruction
  // of the machine's own only takes its source.
  // (Inlined: it runs for every instruction of a program.)
  const auto place = [this, entered, n, ops, owning, noteOwning](uint32_t i, BVE_Instr* instr,
                                                                BVE_InstrList* src) __attribute__((always_inline)) {
    const bve::Opcode op = instr->Opcode();
    ops[i] = uint8_t(op);
    if (noteOwning && Owning(*instr, op)) owning[i / 8] |= uint8_t(1u << (i % 8));
    if (bve::IsGoto(op) || op == bve::Opcode::Other)
      instr->Relocate(this, src);
    else
      instr->sourceList = src;
    MarkJumpEntry(entered, n, JumpEntry(instr, op, i));
  };
  // While the instructions are placed, their lookups read the sorted keys.
  struct Linking {
    bool set;
    ~Linking() {
      if (set) t_linking = {};
    }
  } linking{m_side && !keys.lists.empty()};
  if (linking.set) t_linking = {m_side.get(), &keys};
  if (keyed.empty()) {
    // No ranges (an expression's own list): no instruction has a source.
    for (uint32_t i = 0; i < n; ++i) place(i, m_entries[i].ptr, nullptr);
  } else {
    std::vector<const BVE_InstrRange*> open;
    size_t next = 0;
    BVE_InstrList* current = map.ranges[keyed.front().position].source;
    // Whether the innermost range (`top`) was noted: its instructions
    // already have its source, and their opcodes and bits are noted.
    const BVE_InstrRange* top = nullptr;
    bool topNoted = false;
    for (uint32_t i = 0; i < n; ++i) {
      while (next < keyed.size() && startOf(keyed[next]) <= i) {
        // (The ranges that ended leave before the next is entered: the
        // stack holds only ranges nested in one another, not every range
        // of a long list one after the other.)
        while (!open.empty() && !Covers(*open.back(), i)) open.pop_back();
        const BVE_InstrRange* r = &map.ranges[keyed[next].position];
        open.push_back(r);
        current = r->source;
        ++next;
      }
      while (!open.empty() && !Covers(*open.back(), i)) open.pop_back();
      if (open.empty()) {
        place(i, m_entries[i].ptr, current);
        continue;
      }
      if (noted && open.back() != top) {
        top = open.back();
        const auto k = size_t(top - map.ranges.data());
        topNoted = k / 64 < noted->ranges.size() && (noted->ranges[k / 64] >> (k % 64)) & 1;
      }
      if (!noted || !topNoted) {
        place(i, m_entries[i].ptr, open.back()->source);
        continue;
      }
      // The range stays the innermost up to its end or the next range's
      // start: of its instructions only those Link reads are placed (the
      // loop's own step passes the last).
      uint64_t stop = std::min<uint64_t>(n, uint64_t(uint32_t(top->start)) + AttributionLength(*top));
      if (next < keyed.size()) stop = std::min<uint64_t>(stop, startOf(keyed[next]));
      for (const auto last = uint32_t(stop - 1);; ++i) {
        if (LinkReads(bve::Opcode(ops[i]))) place(i, m_entries[i].ptr, top->source);
        if (i == last) break;
      }
    }
  }
  if (linking.set) t_linking = {};
  linking.set = false;
  std::byte* owns = nullptr;
  if (m_side && n != 0) {
    // A program's list: its array, of its exact size, goes to the side
    // blocks, and after the room for its entries which instructions have
    // destructors to run (read while they are at hand). A list compiled
    // anew within that room keeps it.
    // An array too large to share a block stays where it was built, on the
    // heap, cut to its size there (a long list is not copied again).
    const bool keeps = m_side->arrayInBlocks && n <= m_capacity;
    const uint32_t room = keeps ? m_capacity : n;
    const size_t bytes = (size_t(n) + 7) / 8;
    const size_t total = size_t(n) * sizeof(Entry) + bytes;
    const bool onHeap = !keeps && total > kOwnArray;
    Entry* placed = m_entries;
    if (onHeap) {
      // (Not kept in the blocks: a list's array is there only once linked.)
      void* fit = std::realloc(m_entries, total);
      if (!fit) throw std::bad_alloc();
      placed = m_entries = static_cast<Entry*>(fit);
      m_capacity = n;
    } else if (!keeps) {
      placed = static_cast<Entry*>(ListSideBlocks::Allocate(total));
      std::copy(m_entries, m_entries + n, placed);
    }
    owns = reinterpret_cast<std::byte*>(placed + room);
    std::memcpy(owns, owning, bytes);
    if (!keeps && !onHeap) {
      FreeArray();
      m_entries = placed;
      m_capacity = n;
      m_side->arrayInBlocks = true;
    }
  } else if (m_capacity - m_length > std::max(kLinkedSpare, m_length / 4) || (m_length == 0 && m_capacity != 0)) {
    // A linked list is complete: it keeps little room to grow (a large
    // program holds many lists, and their spare room would add up). A few
    // spare entries stay, so that a list compiled anew at about the same
    // length is not shrunk here only to grow again while it is filled.
    if (m_length == 0) {
      FreeArray();
      m_capacity = 0;
    } else if (void* fit = std::realloc(m_entries, size_t(m_length) * sizeof(Entry))) {
      m_entries = static_cast<Entry*>(fit);
      m_capacity = m_length;
    }
  }
  if (keyed.empty() && n != 0) {
    // An expression's own list: its groups wait for FusedCode. (The side
    // block is made here, by the thread that links, not by the first run.)
    DropFused();
    if (!m_side) m_side = std::make_unique<Side>();
    m_fusePending.store(true, std::memory_order_release);
  } else {
    BuildFused(entered, ops);
  }
  if (owns) m_side->owning = owns;
}

void BVE_InstrList::FuseDeferred() const noexcept {
  static std::mutex fusing;
  std::lock_guard<std::mutex> hold(fusing);
  if (!m_fusePending.load(std::memory_order_relaxed)) return;
  // The list is not changed but for its groups, which no reader has before
  // the flag is cleared.
  auto& self = const_cast<BVE_InstrList&>(*this);
  const uint32_t n = m_length;
  try {
    std::vector<uint8_t> scratch(2 * size_t(n) + 1 + kScanPastEnd, 0);
    uint8_t* const entered = scratch.data();
    uint8_t* const ops = entered + n + 1;
    for (uint32_t i = 0; i < n; ++i) {
      const BVE_Instr* instr = m_entries[i].ptr;
      const bve::Opcode op = instr->Opcode();
      ops[i] = uint8_t(op);
      MarkJumpEntry(entered, n, JumpEntry(instr, op, i));
    }
    // (BuildFused drops the bits of the destructors to run with the groups;
    // they hold for the instructions as they are.)
    const std::byte* owning = m_side ? m_side->owning : nullptr;
    self.BuildFused(entered, ops);
    if (m_side) m_side->owning = owning;
  } catch (const std::bad_alloc&) {
    self.DropGroups();
  }
  m_fusePending.store(false, std::memory_order_release);
}

BVE_InstrRange BVE_InstrList::GetRangeByList(const BVE_InstrList* list) const {
  const SourceMap map = Map();
  if (const auto* linkKeys = static_cast<const LinkKeys*>(LinkingKeys(m_side.get()))) {
    const RadixItem* k = FindSorted(linkKeys->lists, RadixKey(list, 0));
    return k ? map.ranges[k->position] : BVE_InstrRange{};
  }
  const BVE_InstrRange* r = FindFirst(map.ranges, map.byList, map.indexed, ListKey, list);
  return r ? *r : BVE_InstrRange{};
}

BVE_InstrRange BVE_InstrList::GetCommandRange(const bve::CountedCommand* command, int32_t kind) const {
  const SourceMap map = Map();
  if (const auto* linkKeys = static_cast<const LinkKeys*>(LinkingKeys(m_side.get()))) {
    const RadixItem* k = FindSorted(linkKeys->commands, RadixKey(std::make_pair(command, kind), 0));
    return k ? map.ranges[k->position] : BVE_InstrRange{};
  }
  const BVE_InstrRange* r =
      FindFirst(map.ranges, map.byCommand, map.indexed, CommandKey, std::make_pair(command, kind));
  return r ? *r : BVE_InstrRange{};
}

const BVE_InstrRange* BVE_InstrList::Innermost(uint32_t p) const {
  const BVE_InstrRange* best = nullptr;
  std::vector<uint32_t> scratch;
  const SourceMap map = Map();
  for (uint32_t i : ByList(scratch)) {
    const BVE_InstrRange& r = map.ranges[i];
    if (!Covers(r, p)) continue;
    if (!best || uint32_t(r.start) > uint32_t(best->start) ||
        (r.start == best->start && AttributionLength(r) < AttributionLength(*best)))
      best = &r;
  }
  return best;
}

bve::CountedCommand* BVE_InstrList::FindCommandAt(uint32_t position, bool* kind) const {
  const BVE_InstrRange* r = Innermost(position);
  if (kind) *kind = r && r->kind != 0;
  return r ? r->command : nullptr;
}

std::wstring BVE_InstrList::Listing() const {
  std::wstring out;
  for (uint32_t i = 0; i < m_length; ++i) {
    out += BVE_Format(L"@[%.4x]  :  ", i);
    out += m_entries[i].ptr->Text(int32_t(i));
    out += L'\n';
  }
  return out;
}

int32_t BVE_Instr_Pop::Execute(int32_t, BVE_Core* engine) {
  engine->PopN(1);
  return BVE_CONTINUE;
}

BVE_Instr_Fail::BVE_Instr_Fail() : BVE_Instr(bve::Opcode::Fail) {
  BVE_Throw(bve::kErrNoInstr, txt::kTypeMismatch);
}
