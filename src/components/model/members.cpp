/*
 * Loads the records a component is made of (properties, macros, event bindings, API entries,
 * variables and resources) from an archive, and keeps the list of components sharing a record.
 * Serialize works in the loading direction only: RefuseStore ends a storing call first. A property
 * is read in two steps: Gather collects views of its texts in a Reading, then the texts are packed
 * behind the node or in one block of its own, before any child element is read. SharerList keeps
 * the sharers in order of arrival and adds a hash index once there are many.
 */
#include "components/model/members.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <memory>
#include <unordered_map>

#include "archive/archive.h"
#include "base/text/convert.h"
#include "base/text/literals.h"
#include "components/events/events.h"
#include "components/model/cmpnt.h"
#include "components/model/elementreader.h"
#include "components/model/loadhost.h"
#include "expression/program/variable.h"
#include "flowchart/model/flowline.h"
#include "platform/sys/ascii.h"
#include "platform/sys/file.h"
#include "uiseam/appmessagebox.h"

namespace bvcmp {

namespace {

// Shared by all threads, hence atomic. Each node made takes a number, also one that turns out to
// be a property or a folder with an id of its own, so the ids in use have gaps.
std::atomic<uint32_t> g_folderCounter{0};

// Nesting of property folders being read on this thread.
thread_local int t_folderDepth = 0;

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// "%.*d" with precision 3.
std::wstring Pad3(int32_t value) {
  // Widened to 64 bits before the sign is turned, as the smallest int32_t has no positive
  // counterpart in 32 bits. The sign does not count towards the three digits: 5 gives "005", -5
  // gives "-005", and 1234 stays as it is.
  std::wstring digits = std::to_wstring(value < 0 ? -static_cast<int64_t>(value) : static_cast<int64_t>(value));
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), L'0');
  return value < 0 ? L"-" + digits : digits;
}

// "%*s" with width 3.
std::wstring RightAlign3(const std::wstring& text) {
  return text.size() < 3 ? std::wstring(3 - text.size(), L' ') + text : text;
}

std::wstring StripLeadingZerosAndBlanks(std::wstring_view text) {
  // "007" gives "7", and "000" gives an empty text, so the callers must read an empty text as 0.
  size_t i = 0;
  while (i < text.size() && (text[i] == L'0' || IsBlank(text[i]))) ++i;
  return std::wstring(text.substr(i));
}

// The lines of a list text; `dropCr` removes every carriage return.
std::vector<std::wstring> ListLines(const std::wstring& text, bool dropCr) {
  // A line feed at the end opens no further line: "a\n" is one line, while "a\n\nb" is three with
  // an empty one in the middle. An empty text has no lines.
  std::vector<std::wstring> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    if (dropCr) std::erase(line, L'\r');
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::wstring UnifyLineEnds(std::wstring text) {
  auto replace = [&text](std::wstring_view from) {
    for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + 1))
      text.replace(at, from.size(), L"\n");
  };
  // The pairs go before the lone carriage return: replaced first, "\r" would turn "\r\n" into two
  // line feeds and add an empty line to the list.
  replace(L"\r\n");
  replace(L"\n\r");
  replace(L"\r");
  return text;
}

}  // namespace

std::wstring MemberKey(std::wstring_view name) { return bvsys::AsciiUpperText(name); }

// Plain ASCII, the common case, is copied character by character into the storage out already has.
// The first character beyond it sends the whole text through the converter. The cast to unsigned
// also catches negative values where wchar_t is signed.
void AssignUtf8(std::string& out, std::wstring_view text) {
  for (const wchar_t c : text) {
    if (static_cast<uint32_t>(c) >= 0x80) {
      out = Utf16ToUtf8(text);
      return;
    }
  }
  out.resize(text.size());
  for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<char>(text[i]);
}

bool IsSharedXmlName(const std::wstring& name) {
  // Shared names are ASCII; a longer name than this is not one a reader
  // takes.
  char ascii[64];
  if (name.empty() || name.size() > sizeof ascii) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (static_cast<uint32_t>(name[i]) >= 0x80) return false;
    ascii[i] = static_cast<char>(name[i]);
  }
  // Compares addresses, not characters: true just when name is itself the interned object. A
  // string of the same characters held elsewhere answers false.
  return XmlName::Intern(std::string_view(ascii, name.size())) == &name;
}

// Skips blanks, takes one sign and reads digits up to the first other character; no digits give 0.
// Arithmetic wraps at 32 bits: "-1" gives 4294967295, which a cast to int32_t turns back into -1,
// as ValueToCode does.
uint32_t ReadUnsignedText(std::wstring_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i)
    value = value * 10u + static_cast<uint32_t>(text[i] - L'0');
  return negative ? 0u - value : value;
}

// ---------------------------------------------------------------------------
// Sharers of a record.

SharerList::~SharerList() = default;

SharerList::SharerList(const SharerList& other) { *this = other; }

// Copies the sharers without the gaps, in order. The other list is settled first, as its appended
// tail may still hold duplicates. The new state is filled before it replaces the old one, so a
// failed allocation while copying leaves this list as it was.
SharerList& SharerList::operator=(const SharerList& other) {
  if (this == &other) return *this;
  if (other.empty()) {
    state_.reset();
    return *this;
  }
  other.Settle();
  auto state = std::make_unique<State>();
  const State& from = *other.state_;
  state->order.reserve(from.count);
  for (size_t i = from.head; i < from.order.size(); ++i)
    if (from.order[i]) state->order.push_back(from.order[i]);
  state->count = state->order.size();
  state_ = std::move(state);
  if (state_->count > kIndexFrom) Reindex();
  return *this;
}

size_t SharerList::Index::Home(const BvCmpnt* sharer) const {
  // Fibonacci hashing of the address: its high bits pick the slot.
  const uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(sharer)) * 0x9E3779B97F4A7C15ull;
  // The mask works as a modulo only for a power of two, which holds because table sizes start at
  // 16 and double. An empty table must not get here, hence the checks in Find and Erase.
  return static_cast<size_t>(h >> 32) & (slots_.size() - 1);
}

// Probes slot by slot from the home slot and gives up at the first free one. The loop ends because
// FindOrInsert keeps the table at most half full.
size_t SharerList::Index::Find(const BvCmpnt* sharer) const {
  if (slots_.empty()) return kNone;
  const size_t mask = slots_.size() - 1;
  for (size_t i = Home(sharer);; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.sharer == sharer) return slot.place;
    if (!slot.sharer) return kNone;
  }
}

// Answers the place already on file, leaving it unchanged, or kNone when the sharer was inserted;
// SettleNow tells duplicates by this.
size_t SharerList::Index::FindOrInsert(const BvCmpnt* sharer, size_t place) {
  // Keeps at least half the slots free: 16 slots hold 8 sharers, and a ninth makes 18 > 16 and
  // doubles the table to 32.
  if (2 * (used_ + 1) > slots_.size()) Grow(std::max<size_t>(16, slots_.size() * 2));
  const size_t mask = slots_.size() - 1;
  for (size_t i = Home(sharer);; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.sharer == sharer) return slot.place;
    if (!slot.sharer) {
      slot = {sharer, place};
      ++used_;
      return kNone;
    }
  }
}

void SharerList::Index::Insert(const BvCmpnt* sharer, size_t place) { FindOrInsert(sharer, place); }

void SharerList::Index::Erase(const BvCmpnt* sharer) {
  if (slots_.empty()) return;
  const size_t mask = slots_.size() - 1;
  size_t hole = Home(sharer);
  while (slots_[hole].sharer != sharer) {
    if (!slots_[hole].sharer) return;
    hole = (hole + 1) & mask;
  }
  // Closes the hole by moving back the entries after it that may stand
  // there, so that no search stops early at it.
  for (size_t next = (hole + 1) & mask; slots_[next].sharer; next = (next + 1) & mask) {
    // With the hole at 4 and next at 5, an entry with home 3 is 2 steps from home and 1 from the
    // hole, so it moves to 4. One with home 5 is 0 steps from home and stays, since a search from
    // 5 would not pass slot 4.
    const size_t home = Home(slots_[next].sharer);
    // The entry may move to the hole when its home does not lie in the
    // cyclic range (hole, next].
    if (((next - home) & mask) >= ((next - hole) & mask)) {
      slots_[hole] = slots_[next];
      hole = next;
    }
  }
  slots_[hole] = Slot{};
  --used_;
}

// Empties the index and sizes it for the expected number at half load: 20 sharers need 40 slots
// and get 64.
void SharerList::Index::Reset(size_t expected) {
  size_t size = 16;
  while (size < 2 * expected) size *= 2;
  slots_.assign(size, Slot{});
  used_ = 0;
}

void SharerList::Index::Reserve(size_t expected) {
  size_t size = std::max<size_t>(16, slots_.size());
  while (size < 2 * expected) size *= 2;
  if (size != slots_.size()) Grow(size);
}

// The home slot depends on the table size, so the entries are filed anew and not copied over. The
// callers pass a larger size than before, so the inserts do not grow the table again.
void SharerList::Index::Grow(size_t size) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(size, Slot{});
  used_ = 0;
  for (const Slot& slot : old)
    if (slot.sharer) Insert(slot.sharer, slot.place);
}

// Files the sharers that Add appended without checking. It is const yet changes the list, so even
// a lookup needs the protection a change needs.
void SharerList::SettleNow() const {
  State& s = *state_;
  const size_t first = s.order.size() - s.pending;
  s.pending = 0;
  // The table grows once for all of them.
  s.index->Reserve(s.count);
  for (size_t i = first; i < s.order.size(); ++i)
    if (s.index->FindOrInsert(s.order[i], i) != kNone) {
      // A sharer the index already knows keeps its earlier place; the later entry becomes a gap.
      // So the order of first arrival, which TakeFirst follows, is kept.
      s.order[i] = nullptr;
      --s.count;
    }
}

size_t SharerList::Find(const BvCmpnt* sharer) const {
  // Null marks a gap in the order, so a null sharer is turned away here; the search below would
  // take a gap for it.
  if (!sharer || !state_) return kNone;
  Settle();
  const State& s = *state_;
  if (s.index) return s.index->Find(sharer);
  for (size_t i = s.head; i < s.order.size(); ++i)
    if (s.order[i] == sharer) return i;
  return kNone;
}

void SharerList::Add(BvCmpnt* sharer) {
  if (!sharer) return;
  if (state_ && state_->index) {
    // Appended; the index takes it when the list is next asked.
    State& s = *state_;
    // Catches the cheap case of the same sharer added twice in a row. Other duplicates are let in
    // and counted until SettleNow takes them out.
    if (s.order.back() == sharer) return;
    s.order.push_back(sharer);
    ++s.count;
    ++s.pending;
    return;
  }
  if (Contains(sharer)) return;
  // The new state is installed only after its first sharer is in. The rest of the class relies on
  // a state never being empty: TakeFirst scans for a sharer without checking the end.
  std::unique_ptr<State> made;
  State& s = state_ ? *state_ : *(made = std::make_unique<State>());
  s.order.push_back(sharer);
  if (made) state_ = std::move(made);
  ++s.count;
  if (s.count > kIndexFrom) Reindex();
}

void SharerList::Remove(const BvCmpnt* sharer) {
  const size_t place = Find(sharer);
  if (place != kNone) RemoveAt(place);
}

// Takes out and answers the sharer that came first, or null when there is none. The pointer is
// read before RemoveAt, which frees the whole state when the last sharer goes.
BvCmpnt* SharerList::TakeFirst() {
  if (!state_) return nullptr;
  Settle();
  State& s = *state_;
  while (!s.order[s.head]) ++s.head;
  BvCmpnt* first = s.order[s.head];
  RemoveAt(s.head);
  return first;
}

// Leaves a gap instead of closing up, so the places held by the index stay right. The list must be
// settled already, as Find and TakeFirst see to. The state may be gone on return. Compacting waits
// until gaps clearly outnumber sharers, which spreads its cost over many removals.
void SharerList::RemoveAt(size_t place) {
  State& s = *state_;
  if (s.index) s.index->Erase(s.order[place]);
  s.order[place] = nullptr;
  --s.count;
  while (s.head < s.order.size() && !s.order[s.head]) ++s.head;
  if (s.count == 0)
    state_.reset();
  else if (s.order.size() > 2 * s.count + kIndexFrom)
    Compact();
}

void SharerList::Compact() {
  Settle();
  State& s = *state_;
  size_t kept = 0;
  // Packing in place is sound because kept never runs ahead of i. The places change, so an index
  // has to be rebuilt afterwards.
  for (size_t i = s.head; i < s.order.size(); ++i)
    if (s.order[i]) s.order[kept++] = s.order[i];
  s.order.resize(kept);
  s.head = 0;
  if (s.index) Reindex();
}

void SharerList::Reindex() {
  State& s = *state_;
  // All entries are indexed below, so none is left pending. The callers have taken duplicates out
  // before; one found here would stay in the order.
  s.pending = 0;
  if (!s.index) s.index = std::make_unique<Index>();
  s.index->Reset(s.count);
  for (size_t i = s.head; i < s.order.size(); ++i)
    if (s.order[i]) s.index->Insert(s.order[i], i);
}

// True tells the caller to return at once without touching the record.
bool RefuseStore(CBvArchive& archive) {
  if (archive.IsLoading()) return false;
  AppMessageBox(L"Critical error", MB_OK);
  return true;
}

}  // namespace bvcmp

// ---------------------------------------------------------------------------
// Property definitions.

namespace {

// The folder id text of `number` in the nine characters at `text`: "#" and
// eight upper-case hex digits.
void FormatFolderId(uint32_t number, wchar_t* text) {
  // 26 gives "#0000001A". No terminating zero is written; a caller that needs one adds it, as the
  // constructor with an IdRoom does.
  static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
  text[0] = L'#';
  // Written out digit by digit, highest first: no loop to run.
  text[1] = kHex[number >> 28];
  text[2] = kHex[(number >> 24) & 0xF];
  text[3] = kHex[(number >> 20) & 0xF];
  text[4] = kHex[(number >> 16) & 0xF];
  text[5] = kHex[(number >> 12) & 0xF];
  text[6] = kHex[(number >> 8) & 0xF];
  text[7] = kHex[(number >> 4) & 0xF];
  text[8] = kHex[number & 0xF];
}

}  // namespace

// A node, its links and its small fields fill 192 bytes with nothing
// between them: a node read with its texts is a small block.
static_assert(sizeof(void*) != 8 || sizeof(BvCmpntProperty) <= 192);

BvCmpntProperty::BvCmpntProperty() { SetFolderId(bvcmp::g_folderCounter.fetch_add(1)); }

BvCmpntProperty::BvCmpntProperty(IdRoom& room) : BvCmpntProperty(room, TakeFolderNumber()) {}

BvCmpntProperty::BvCmpntProperty(IdRoom& room, uint32_t number) {
  FormatFolderId(number, room.text);
  room.text[9] = L'\0';
  // The id is referred to and not copied, so the room has to live as long as target points to it.
  target.Refer(room.text, 9);
}

uint32_t BvCmpntProperty::TakeFolderNumber() { return bvcmp::g_folderCounter.fetch_add(1); }

// Keeps the bare number. The text is formed by Gather if the element turns out to be a folder
// without an id, so a property never pays for it.
BvCmpntProperty::BvCmpntProperty(ForReading) : pendingId_(bvcmp::g_folderCounter.fetch_add(1)), idPending_(true) {}

BvCmpntProperty::BvCmpntProperty(ForReading, uint32_t number) : pendingId_(number), idPending_(true) {}

// Makes the node and room for the given number of characters behind it in one allocation. The
// assertion keeps the room aligned for wchar_t. The fields do not use the room until PackTexts or
// PackIntoRoom fills it.
template <class... Args>
BvCmpntProperty* BvCmpntProperty::NewWithRoom(size_t chars, Args&&... args) {
  static_assert(sizeof(BvCmpntProperty) % alignof(wchar_t) == 0);
  // Freed as any node is, by the class's operator delete.
  void* block = ::operator new(sizeof(BvCmpntProperty) + chars * sizeof(wchar_t));
  BvCmpntProperty* node;
  try {
    node = ::new (block) BvCmpntProperty(std::forward<Args>(args)...);
  } catch (...) {
    ::operator delete(block);
    throw;
  }
  node->roomChars_ = static_cast<uint32_t>(chars);
  return node;
}

namespace {

// The characters the non-empty texts of `parts` take packed in one block,
// each with its terminating zero.
template <class Part, size_t N>
size_t PackedChars(const Part (&parts)[N]) {
  // "Ab" and "xyz" take 3 + 4 = 7 characters. Empty texts take none, and the packing skips them
  // too; both have to agree or the room would be overrun.
  size_t chars = 0;
  for (const Part& part : parts)
    if (part.size()) chars += part.size() + 1;
  return chars;
}

}  // namespace

void BvCmpntProperty::SetFolderId(uint32_t number) {
  wchar_t text[9];
  FormatFolderId(number, text);
  target.assign(text, 9);
  idPending_ = false;
}

// Sets all text fields from the parts, placing the characters in the room behind the node or in
// one new block. A field whose part is empty is cleared.
template <class Part>
void BvCmpntProperty::PackTexts(const Part (&parts)[kTextCount]) {
  const size_t total = PackedChars(parts);
  // The room behind the node, while it is untaken and large enough; it
  // is taken once, so no part can be in it.
  std::unique_ptr<wchar_t[]> block;
  wchar_t* start = nullptr;
  if (total && total <= roomChars_) {
    start = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(this) + sizeof(BvCmpntProperty));
    roomChars_ = 0;
  } else if (total) {
    block.reset(new wchar_t[total]);
    start = block.get();
  }
  // Every part is copied before any field lets go of its characters: a
  // part may be one of them.
  size_t sizes[kTextCount];
  wchar_t* at = start;
  for (size_t k = 0; k < kTextCount; ++k) {
    sizes[k] = parts[k].size();
    if (!sizes[k]) continue;
    parts[k].CopyTo(at);
    at[sizes[k]] = L'\0';
    at += sizes[k] + 1;
  }
  // Walks the layout a second time with the same sizes: with sizes 2, 0 and 3 the first text
  // stands at 0 and the third at 3, where the first walk put them.
  at = start;
  for (size_t k = 0; k < kTextCount; ++k) {
    BvCompactText& field = this->*kTextFields[k];
    if (!sizes[k]) {
      field.clear();
      continue;
    }
    field.Refer(at, sizes[k]);
    at += sizes[k] + 1;
  }
  // The former block is freed only here, as parts may have pointed into it until they were copied.
  // With the texts behind the node, or none at all, texts_ ends up empty.
  texts_ = std::move(block);
}

// Leaves the list of its parent but does not free its children; DeletePropertySubtree empties a
// folder first.
BvCmpntProperty::~BvCmpntProperty() { Unlink(); }

uint32_t BvCmpntProperty::PeekFolderCounter() { return bvcmp::g_folderCounter.load(); }

void BvCmpntProperty::CopyFields(const BvCmpntProperty& o) {
  owner = o.owner;
  copied = o.copied;
  isProperty = o.isProperty;
  notStored = o.notStored;
  hidden = o.hidden;
  locked = o.locked;
  hexview = o.hexview;
  typeId = o.typeId;
  hasExtra = o.hasExtra;
  // Texts the program shares (a primitive's captions and list texts) stay
  // shared; the others go into the node's block.
  bvcmp::TextPart parts[kTextCount];
  for (size_t k = 0; k < kTextCount; ++k)
    if (!(o.*kTextFields[k]).IsShared()) parts[k] = bvcmp::TextPart::Wide(o.*kTextFields[k]);
  PackTexts(parts);
  // Has to follow PackTexts, which clears the fields whose parts were left empty above, the shared
  // ones among them.
  for (const TextField field : kTextFields)
    if ((o.*field).IsShared()) this->*field = o.*field;
  idPending_ = false;
}

// Copies fields and texts but no links and no children. The count has to match what CopyFields
// packs, so that the texts fit behind the new node.
BvCmpntProperty* BvCmpntProperty::Clone() const {
  size_t chars = 0;
  for (const TextField field : kTextFields)
    if (const size_t size = (this->*field).size(); size && !(this->*field).IsShared()) chars += size + 1;
  BvCmpntProperty* copy = NewWithRoom(chars);
  copy->CopyFields(*this);
  return copy;
}

// Without a parent the siblings are still joined, as CopyPropertySubtree makes chains that have
// none. The node keeps its own children, and a node in no list is left as it is.
void BvCmpntProperty::Unlink() {
  if (prev)
    prev->next = next;
  else if (parent)
    parent->firstChild = next;
  if (next)
    next->prev = prev;
  else if (parent)
    parent->lastChild = prev;
  parent = prev = next = nullptr;
}

void BvCmpntProperty::AppendChild(BvCmpntProperty* child) {
  // Comes first so that the child is never in two lists. It also corrects lastChild when the child
  // is already the last one here, before lastChild is read below.
  child->Unlink();
  child->parent = this;
  child->prev = lastChild;
  if (lastChild)
    lastChild->next = child;
  else
    firstChild = child;
  lastChild = child;
}

// Goes through the tree in document order without recursion. In A(B(C), D) with top A, C has no
// next, so the walk climbs to B and answers D; from D it climbs to A and answers null. With enter
// false the children of this node are skipped.
BvCmpntProperty* BvCmpntProperty::NextInTree(const BvCmpntProperty* top, bool enter) const {
  if (enter && firstChild) return firstChild;
  const BvCmpntProperty* n = this;
  while (n != top && !n->next) {
    n = n->parent;
    if (!n) return nullptr;
  }
  return n == top ? nullptr : n->next;
}

// What was read of one element, before a node takes it. The parts are views into the element, the
// node read over, kept or folderId, so a Reading must stay in place and be packed while those
// still hold.
struct BvCmpntProperty::Reading {
  bvcmp::TextPart parts[kTextCount];
  // Room for values read through the archive, made when one is: the
  // attributes of an element are read where the element holds them.
  std::unique_ptr<std::wstring[]> kept;
  wchar_t folderId[9];
  uint8_t isProperty = 0;
  uint8_t hidden = 0;
  uint8_t locked = 0;
  uint8_t hexview = 0;
  bool readHexView = false;
  uint8_t hasExtra = 0;
  uint32_t typeId = 0;

  size_t TextChars() const { return PackedChars(parts); }
};

void BvCmpntProperty::Gather(CBvArchive& archive, const BvCmpntProperty* current, bool idPending, uint32_t pendingId,
                             Reading& r) {
  enum { kName, kTarget, kHidden, kLocked, kHexView, kTypeId, kInfo, kFilter, kExpansion, kInitialiser, kFolder, kLayout };
  static constexpr bvcmp::AttrTable kAttributes({
      {"name"},  {"target"},         {"hidden"},           {"locked"}, {"hexview"}, {"typeid"},
      {"info"},  {"filter", L""},    {"expansion", L""},   {"initialiser", L""},    {"folder"}, {"layout"},
  });
  bvcmp::ElementReader attributes(archive, kAttributes);
  // The texts read, in the order of kTextFields; what is not read stays as
  // it is.
  enum { kNameText, kInfoText, kFilterText, kTargetText, kExpansionText, kInitialiserText };
  auto read = [&](int text, size_t attribute) {
    r.parts[text] = attributes.PeekKeeping(attribute, [&]() -> std::wstring& {
      // Made once with a string for each text and not resized later, as parts may already point
      // into the strings.
      if (!r.kept) r.kept = std::make_unique<std::wstring[]>(kTextCount);
      return r.kept[text];
    });
  };
  // Reading over an existing node starts from its texts, so an attribute that is absent leaves the
  // old text.
  if (current)
    for (size_t k = 0; k < kTextCount; ++k) r.parts[k] = bvcmp::TextPart::Wide(current->*kTextFields[k]);
  read(kNameText, kName);
  // The presence of this attribute, not its value, makes the element a property; without it the
  // element is a folder.
  if (attributes.Has(kTarget)) {
    r.isProperty = 1;
    read(kTargetText, kTarget);
    r.hidden = attributes.Bool(kHidden);
    r.locked = attributes.Bool(kLocked);
    r.readHexView = attributes.Has(kHexView);
    if (r.readHexView) r.hexview = attributes.Bool(kHexView);
    r.typeId = attributes.Unsigned(kTypeId);
    read(kInfoText, kInfo);
    read(kFilterText, kFilter);
    if (attributes.Has(kExpansion)) {
      read(kExpansionText, kExpansion);
      read(kInitialiserText, kInitialiser);
      r.hasExtra = 1;
    }
    return;
  }
  // A folder without an id keeps the one it was made with; a pending id is
  // made straight into the block of texts.
  if (attributes.Has(kFolder)) {
    read(kTargetText, kFolder);
  } else if (idPending) {
    FormatFolderId(pendingId, r.folderId);
    r.parts[kTargetText] = bvcmp::TextPart::Wide(std::wstring_view(r.folderId, std::size(r.folderId)));
  }
  r.hidden = attributes.Has(kHidden) && attributes.Bool(kHidden);
  if (attributes.Has(kLayout)) {
    // A folder has no filter of its own, so its layout is kept in that field, with hasExtra
    // telling that there is one.
    read(kFilterText, kLayout);
    r.hasExtra = 1;
  }
}

void BvCmpntProperty::ApplyFields(const Reading& r) {
  isProperty = r.isProperty;
  hasExtra = r.hasExtra;
  hidden = r.hidden;
  if (r.isProperty) {
    // These are left as they are on a folder, and hexview also on a property whose element does
    // not name it.
    locked = r.locked;
    if (r.readHexView) hexview = r.hexview;
    typeId = r.typeId;
  }
  idPending_ = false;
}

void BvCmpntProperty::Apply(const Reading& r) {
  ApplyFields(r);
  PackTexts(r.parts);
}

template <class Part>
void BvCmpntProperty::PackIntoRoom(const Part (&parts)[kTextCount]) {
  // Does no size check: the room must have been made for exactly these parts, as ReadNew does.
  // Empty parts leave their fields alone, which suits a new node but not one being read over; that
  // case goes through PackTexts.
  wchar_t* at = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(this) + sizeof(BvCmpntProperty));
  for (size_t k = 0; k < kTextCount; ++k) {
    const size_t size = parts[k].size();
    if (!size) continue;
    parts[k].CopyTo(at);
    at[size] = L'\0';
    (this->*kTextFields[k]).Refer(at, size);
    at += size + 1;
  }
  roomChars_ = 0;
}

void BvCmpntProperty::ReadChildren(CBvArchive& archive) {
  // Counts the nesting through ReadNew and back; the destructor also counts down when reading
  // throws, so the next load on this thread starts from the right depth.
  struct Depth {
    Depth() { ++bvcmp::t_folderDepth; }
    ~Depth() { --bvcmp::t_folderDepth; }
  } depth;
  // Bounds the recursion on deeply nested input. Where the archive is not strict, the folder is
  // kept and its children are left out.
  if (bvcmp::t_folderDepth > bvcmp::kMaxLoadDepth) {
    archive.ThrowIfStrict("Property folders are nested too deeply");
    return;
  }
  static const XmlNarrowName kProperty("property");
  bvcmp::ForEachChildBlock(archive, kProperty, [&] { AppendChild(ReadNew(archive)); });
}

// Reads over this node in place. Gather finishes before Apply changes anything. Children read are
// appended behind those already there.
void BvCmpntProperty::Serialize(CBvArchive& archive) {
  if (bvcmp::RefuseStore(archive)) return;
  Reading r;
  Gather(archive, this, idPending_, pendingId_, r);
  Apply(r);
  if (!isProperty) ReadChildren(archive);
}

BvCmpntProperty* BvCmpntProperty::ReadNew(CBvArchive& archive) {
  // The number is taken first, as a node made for reading takes it.
  const uint32_t number = bvcmp::g_folderCounter.fetch_add(1);
  // A refused store still answers a node, so the caller need not expect null.
  if (bvcmp::RefuseStore(archive)) return new BvCmpntProperty(ForReading{}, number);
  Reading r;
  Gather(archive, nullptr, true, number, r);
  // The texts are measured first, so node and texts share one exactly sized allocation. The holder
  // frees the node if reading its children throws.
  bvcmp::PropertyHolder node(NewWithRoom(r.TextChars(), ForReading{}, number));
  node->ApplyFields(r);
  node->PackIntoRoom(r.parts);
  if (!node->isProperty) node->ReadChildren(archive);
  return node.release();
}

// Type id 1 gives 0x420; a folder or an id from 22 up gives 0. The ids that give 0x20000208 (3, 10
// to 13 and 20) are those ValueToCode quotes as strings, so the two have to change together.
uint32_t BvCmpntProperty::GetVarType() const {
  if (!isProperty) return 0;
  static constexpr uint32_t kTypes[22] = {
      0,      0x420,  0x420,  0x20000208, 0x420,      0x408,      0x810,  0x401, 0x1020, 0,      0x20000208,
      0x20000208, 0x20000208, 0x20000208, 0x810, 0x1020, 0x810, 0x10000420, 0x410, 0x408, 0x20000208, 0x410,
  };
  return typeId < 22 ? kTypes[typeId] : 0;
}

std::string BvCmpntProperty::DefaultValueText(uint32_t typeId) {
  switch (typeId) {
    case 1: case 2: case 7: case 8: case 14: case 15: case 17: case 18: case 21:
      return "0";
    case 6:
      return "-1";
    case 16:
      // Three digits, the form of the list keys that FindListIndex pads to with zeros for this
      // type.
      return "000";
    default:
      return {};
  }
}

std::wstring BvCmpntProperty::ValueToCode(const wchar_t* value) const {
  if (!isProperty || !value) return {};
  const std::wstring v(value);
  switch (typeId) {
    case 3: case 10: case 11: case 12: case 13: case 20:
      return QuoteCString(v);
    case 16:
      // "007" gives 7 and "000" gives 0. Written as it stands, a leading zero would go into the
      // code with the number.
      return std::to_wstring(static_cast<int32_t>(bvcmp::ReadUnsignedText(bvcmp::StripLeadingZerosAndBlanks(v))));
    case 17: {
      if (!owner) return v;
      // The name is looked for from the nearest enclosing component above the owner. With none
      // above, only the owner itself can be meant. A name that is not found gives "0"; without an
      // owner the text is answered unchanged.
      BvCmpnt* scope = owner->Parent();
      while (scope && !scope->IsComponent()) scope = scope->Parent();
      const std::string wanted = Utf16ToUtf8(v);
      BvCmpnt* named = nullptr;
      if (scope)
        named = scope->FindChild(wanted.c_str(), true);
      else if (bvcmp::SameComponentName(owner->GetName(), wanted))
        named = owner;
      return named ? std::to_wstring(static_cast<int32_t>(named->GetHandle())) : L"0";
    }
    default:
      return v;
  }
}

void BvCmpntProperty::GetListItems(std::vector<std::wstring>& items) const {
  items.clear();
  // A line is a key of three characters followed by the item: "001Red" gives "Red". A line with
  // nothing after the key gives an empty item, so the items stay in step with GetListKeys.
  for (const std::wstring& line : bvcmp::ListLines(filter, true)) items.push_back(line.size() > 3 ? line.substr(3) : L"");
}

void BvCmpntProperty::GetListKeys(std::vector<std::wstring>& keys) const {
  keys.clear();
  for (const std::wstring& line : bvcmp::ListLines(filter, true)) keys.push_back(line.substr(0, 3));
}

int BvCmpntProperty::FindListIndex(const wchar_t* value) const {
  if (!value || !*value) return -1;
  std::wstring padded(value);
  // Brings the value to the width of the stored keys: "5" is looked for as "005" with type 16,
  // else as "  5". A value longer than three characters matches no line.
  if (padded.size() < 3) padded.insert(0, 3 - padded.size(), typeId == 16 ? L'0' : L' ');
  int index = 0;
  for (const std::wstring& line : bvcmp::ListLines(filter, false)) {
    if (line.substr(0, 3) == padded) return index;
    ++index;
  }
  return -1;
}

void BvCmpntProperty::ComposeListText(std::wstring& out, const std::vector<std::wstring>& keys,
                                      const std::vector<std::wstring>& items, bool numeric) {
  out.clear();
  for (size_t i = 0; i < items.size(); ++i) {
    std::wstring item = items[i];
    // A line end inside an item would split it into two lines of the list.
    std::erase(item, L'\n');
    std::erase(item, L'\r');
    // An item without a key gets its index: the third one gets "002". Given keys should have at
    // most three characters, since they are not cut here and the readers split a line after the
    // third.
    const std::wstring key = i < keys.size() ? keys[i] : bvcmp::Pad3(static_cast<int32_t>(i));
    if (i) out += L'\n';
    if (numeric) {
      int32_t number = 0;
      if (!ParseIntegerText(bvcmp::StripLeadingZerosAndBlanks(key), number)) number = 0;
      out += bvcmp::Pad3(number) + item;
    } else {
      out += bvcmp::RightAlign3(key) + item;
    }
  }
}

// Pairs key lines with item lines: keys "A" and items "Red\nBlue" give "  ARed\n001Blue". Keys are
// cut to three characters, a missing or empty one becomes the index, and keys beyond the last item
// are dropped.
std::wstring BvCmpntProperty::BuildListText(const std::wstring& keysText, const std::wstring& itemsText) {
  const std::wstring keys = bvcmp::UnifyLineEnds(keysText);
  const std::wstring items = bvcmp::UnifyLineEnds(itemsText);
  const std::vector<std::wstring> keyLines = bvcmp::ListLines(keys, false);
  const std::vector<std::wstring> itemLines = bvcmp::ListLines(items, false);
  std::wstring out;
  for (size_t i = 0; i < itemLines.size(); ++i) {
    std::wstring key = i < keyLines.size() ? keyLines[i].substr(0, 3) : std::wstring();
    if (key.empty()) key = bvcmp::Pad3(static_cast<int32_t>(i));
    if (i) out += L'\n';
    out += bvcmp::RightAlign3(key) + itemLines[i];
  }
  return out;
}

// Deletes everything below the folder but not the folder itself. It goes down to a leaf, deletes
// it and continues from its parent, so no depth of nesting uses up the stack. The parent is read
// before the delete.
void DeletePropertySubtree(BvCmpntProperty* folder) {
  if (!folder) return;
  BvCmpntProperty* n = folder;
  while (folder->firstChild) {
    while (n->firstChild) n = n->firstChild;
    BvCmpntProperty* up = n->parent;
    delete n;  // unlinks itself
    n = up;
  }
}

// Copies what is below source, not source itself, which must not be null. With a target the copies
// go behind its children and target is answered. Without one they form a chain of siblings with no
// parent, and the first is answered, or null if there was nothing to copy.
BvCmpntProperty* CopyPropertySubtree(const BvCmpntProperty* source, BvCmpntProperty* target) {
  struct Item {
    const BvCmpntProperty* node;
    BvCmpntProperty* parentClone;
  };
  std::vector<Item> todo;
  // Pushed from last to first, so the first child is popped first and the copies keep the order of
  // the originals.
  for (const BvCmpntProperty* c = source->lastChild; c; c = c->prev) todo.push_back({c, target});
  BvCmpntProperty* first = nullptr;
  BvCmpntProperty* lastTop = nullptr;
  while (!todo.empty()) {
    const Item item = todo.back();
    todo.pop_back();
    BvCmpntProperty* copy = item.node->Clone();
    if (item.parentClone) {
      item.parentClone->AppendChild(copy);
    } else if (lastTop) {
      lastTop->next = copy;
      copy->prev = lastTop;
    }
    if (!item.parentClone) lastTop = copy;
    if (!first) first = copy;
    for (const BvCmpntProperty* c = item.node->lastChild; c; c = c->prev) todo.push_back({c, copy});
  }
  return target ? target : first;
}

// ---------------------------------------------------------------------------
// Values, macros, bindings, API entries, variables.

std::wstring BvCmpntValue::GetText() const { return data.empty() ? std::wstring() : Utf8ToUtf16(data); }

BvCmpntMacro::~BvCmpntMacro() {
  if (ownsFlowline) delete flowline;
  flowline = nullptr;
}

void BvCmpntMacro::AdoptFlowline(PMFlowline* f) {
  // Handing over the flowline already held must not delete it; it just becomes owned.
  if (ownsFlowline && flowline != f) delete flowline;
  flowline = f;
  ownsFlowline = 1;
}

std::wstring BvCmpntMacro::GetName() const { return flowline ? flowline->GetName() : std::wstring(); }

void BvCmpntMacro::Serialize(CBvArchive& archive) {
  if (bvcmp::RefuseStore(archive)) return;
  // The old flowline goes before loading, and the pointer is cleared so that a throw below leaves
  // nothing to be deleted twice.
  if (ownsFlowline) delete flowline;
  flowline = nullptr;
  static constexpr bvcmp::AttrTable kAttributes({{"keep", L"0"}});
  keep = bvcmp::ElementReader(archive, kAttributes).Bool(0);
  static const XmlNarrowName kFlowline("flowline");
  std::unique_ptr<CBvArchiveObj> object(archive.LoadObject(kFlowline, "flowline"));
  // The group "flowline" also holds the icon classes: only a flowline is
  // taken.
  if (auto* f = bvcmp::LoadedAs<PMFlowline>(object.get())) {
    // Only an object of the right class leaves its holder; any other is freed when the holder
    // goes, also when the archive throws.
    object.release();
    flowline = f;
  } else if (object) {
    archive.ThrowIfStrict("A macro holds no flowline");
  }
  ownsFlowline = 1;
}

void BvCmpntEv::Serialize(CBvArchive& archive) {
  if (bvcmp::RefuseStore(archive)) return;
  std::string group;
  std::string eventName;
  archive.Attribute("class") >> group;
  archive.Attribute("event") >> eventName;
  archive.Attribute("target") >> target;
  // The binding is filed by this event object, so it has to be set before the record is added to a
  // map.
  event = FindEvent(group, eventName);
}

void BvCmpntApi::Serialize(CBvArchive& archive) {
  if (bvcmp::RefuseStore(archive)) return;
  enum { kGenerate, kSimulate, kName, kAlt, kType, kProto, kEnumFilter };
  static constexpr bvcmp::AttrTable kAttributes({
      {"generate"}, {"simulate"}, {"name"}, {"alt"}, {"type"}, {"proto", L"1"}, {"enumfilter", L""},
  });
  bvcmp::ElementReader attributes(archive, kAttributes);
  // The two texts come under either of two pairs of attribute names; the presence of "generate"
  // picks the pair for both.
  if (attributes.Has(kGenerate)) {
    attributes.Text(kGenerate, name);
    attributes.Text(kSimulate, alt);
  } else {
    attributes.Text(kName, name);
    attributes.Text(kAlt, alt);
  }
  type = attributes.Unsigned(kType);
  proto = attributes.Bool(kProto);
  attributes.Text(kEnumFilter, enumfilter);
}

BvCmpntVar::~BvCmpntVar() {
  if (ownsVariable) delete variable;
  variable = nullptr;
}

std::wstring BvCmpntVar::GetName() const { return variable ? variable->GetQualifiedName() : std::wstring(); }

void BvCmpntVar::Serialize(CBvArchive& archive) {
  if (bvcmp::RefuseStore(archive)) return;
  // Follows the same steps as reading a macro: the old variable goes and its pointer is cleared
  // before the load, and the new one is taken only if it is of the right class.
  if (ownsVariable) delete variable;
  variable = nullptr;
  static constexpr bvcmp::AttrTable kAttributes({{"public", L"0"}});
  isPublic = bvcmp::ElementReader(archive, kAttributes).Bool(0);
  static const XmlNarrowName kDef("def");
  std::unique_ptr<CBvArchiveObj> object(archive.LoadObject(kDef, "variable"));
  if (auto* v = bvcmp::LoadedAs<Variable>(object.get())) {
    object.release();
    variable = v;
  } else if (object) {
    archive.ThrowIfStrict("A variable holds no variable definition");
  }
  ownsVariable = 1;
}

// ---------------------------------------------------------------------------
// Resources.

namespace {

// Used for names asked of the package: "img/a.png" is asked for as "img\a.png". A path on disk is
// resolved from the source as it was stored.
std::wstring BackslashPath(std::wstring path) {
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

}  // namespace

// Loads the content once, from the package of the current load if it has the resource, else from a
// file below the base folder. False leaves the record not loaded, so a later call tries again.
bool BvCmpntResource::Open(const std::string& baseFolder) {
  if (loaded) return true;
  if (source.empty()) return false;
  std::string bytes;
  bvcmp::LoadHost* host = bvcmp::CurrentLoadHost();
  std::string path;
  if ((host && host->PackageResource(BackslashPath(source), bytes)) ||
      (bvcmp::ResolveBelow(baseFolder, source, path) && bvcmp::ReadWholeFile(path, bytes))) {
    content.Free();
    // An empty resource is a success: it allocates nothing, yet counts as loaded.
    if (!bytes.empty() && !content.Allocate(bytes.size())) return false;
    if (!bytes.empty()) std::copy(bytes.begin(), bytes.end(), content.Data());
    loaded = 1;
  }
  return loaded != 0;
}

// Answers the size without keeping any content. A package has to hand over the bytes to tell it,
// while a file is just opened for its length. What cannot be found counts as 0.
size_t BvCmpntResource::GetSize() const {
  if (loaded || source.empty()) return content.Size();
  bvcmp::LoadHost* host = bvcmp::CurrentLoadHost();
  if (!host) return 0;
  std::string bytes;
  if (host->PackageResource(BackslashPath(source), bytes)) return bytes.size();
  std::string path;
  if (!bvcmp::ResolveBelow(host->BaseFolder(), source, path)) return 0;
  CStdioFile file;
  if (!file.Open(path, CFile::modeRead | CFile::typeBinary)) return 0;
  return static_cast<size_t>(file.GetLength());
}

void BvCmpntResource::Serialize(CBvArchive& archive, bool /*embed*/) {
  if (bvcmp::RefuseStore(archive)) return;
  content.Free();
  loaded = 0;
  archive.Attribute("name") >> name;
  archive.Attribute("source", "") >> source;
  // Without embedded data the record stays not loaded, and Open fetches the content from the
  // source when asked.
  if (!archive.HasAttribute("data")) return;
  bool zip = false;
  archive.Attribute("zip", "0") >> zip;
  BvByteBuffer data;
  archive.Attribute("data") >> data;
  if (zip) {
    BvByteBuffer inflated;
    // Oversized or broken data leaves the resource not loaded.
    if (!inflated.Inflate(data, bvcmp::kMaxResourceInflate)) return;
    content = std::move(inflated);
  } else {
    content = std::move(data);
  }
  // Set last, so a return or a throw on the way leaves no half-read content marked as loaded.
  loaded = 1;
}
