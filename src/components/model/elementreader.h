// Reading the attributes of the element being loaded in one pass over them,
// for the readers of components and their records, which take a dozen
// attributes of each of thousands of elements.
//
// The attributes a reader wants are found by one walk over the element's
// attributes; each read then takes the text found (as the archive holds it),
// or a missing attribute's default, without a lookup or a copy. Where the
// archive does not hold the attributes as the element's own (attributes
// written as child elements), every read is asked of the archive by name,
// in the order the reader makes them. A missing required attribute reads as
// the archive reads it either way (an error in a strict archive).
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "archive/archive.h"
#include "archive/xmltree.h"
#include "base/text/convert.h"

namespace bvcmp {

// One attribute a reader takes: its name (lower case ASCII; names compare
// as the archive compares them) and the text a missing one reads as (null:
// the attribute is required). A default is ASCII.
struct AttrEntry {
  std::string_view name;
  const wchar_t* fallback = nullptr;
};

// Sets `out` to the UTF-8 form of `text`, in its own room when it fits.
void AssignUtf8(std::string& out, std::wstring_view text);

// A text as it is held somewhere: ASCII bytes or wide characters. Refers
// to the holder's characters.
struct TextPart {
  std::string_view ascii;
  std::wstring_view wide;
  bool isAscii = false;

  static TextPart Wide(std::wstring_view text) { return {{}, text, false}; }
  size_t size() const { return isAscii ? ascii.size() : wide.size(); }
  bool Equals(std::wstring_view text) const {
    if (!isAscii) return wide == text;
    if (ascii.size() != text.size()) return false;
    for (size_t k = 0; k < text.size(); ++k)
      if (static_cast<wchar_t>(static_cast<unsigned char>(ascii[k])) != text[k]) return false;
    return true;
  }
  // Writes the size() characters, without a NUL.
  void CopyTo(wchar_t* out) const {
    if (isAscii) {
      size_t k = 0;
#if defined(__SSE2__)
      // Eight bytes at a time, each widened with zeros to a character.
      const __m128i zero = _mm_setzero_si128();
      for (; k + 8 <= ascii.size(); k += 8) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ascii.data() + k));
        const __m128i halves = _mm_unpacklo_epi8(bytes, zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_unpacklo_epi16(halves, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 4), _mm_unpackhi_epi16(halves, zero));
      }
#endif
      for (; k < ascii.size(); ++k) out[k] = static_cast<unsigned char>(ascii[k]);
    } else if (!wide.empty()) {
      std::wmemcpy(out, wide.data(), wide.size());
    }
  }
};

// The attributes a reader takes, filed by a hash of a name's length and its
// first and last characters, so that an attribute of the element is
// compared with the one name (rarely a few) filed where it falls. The
// multiplier of the hash is chosen, when the table is made, to give each
// name a slot of its own where one of the tried multipliers does. Made once
// per reader, at compile time.
template <size_t N>
class AttrTable {
 public:
  static constexpr size_t kLongest = 31;
  static_assert(N < 256, "attribute tables are small");
  static_assert(sizeof(wchar_t) == sizeof(uint32_t), "names are compared as 32-bit characters");

  constexpr AttrTable(const AttrEntry (&entries)[N]) { Init(entries); }
  // From entries put together (see placementreader.h).
  struct Joined {};
  constexpr AttrTable(Joined, const std::array<AttrEntry, N>& entries) { Init(entries.data()); }

  const AttrEntry& operator[](size_t i) const { return entries_[i]; }
  // The text a missing attribute i reads as (entry i has a default),
  // measured when the table is made.
  std::wstring_view Fallback(size_t i) const { return {entries_[i].fallback, fallbackSize_[i]}; }

  // The entry of an attribute name, or N when the reader takes no such
  // attribute. ASCII letters compare without regard to case, every other
  // character exactly.
  [[gnu::always_inline]] size_t Find(std::wstring_view name) const {
    const size_t n = name.size();
    // No name is empty; none longer than kLongest is read.
    if (n - 1 >= kLongest) return N;
    const uint64_t key = Key(n, static_cast<uint32_t>(name[0]), static_cast<uint32_t>(name[n - 1]));
    const size_t slot = SlotOf(key, multiplier_);
    for (size_t k = start_[slot]; k < start_[slot + 1]; ++k) {
      const size_t i = bySlot_[k];
      if (length_[i] == n && SameName(i, name.data(), n)) return i;
    }
    return N;
  }

  // The most names filed in one slot (1 when every name has its own).
  constexpr size_t MostInOneSlot() const {
    size_t most = 0;
    for (size_t s = 0; s < kSlots; ++s) most = std::max<size_t>(most, start_[s + 1] - start_[s]);
    return most;
  }

 private:
  // At least four slots a name, so that a multiplier giving each its own is
  // soon found.
  static constexpr size_t kSlotBits = [] {
    size_t bits = 3;
    while ((size_t{1} << bits) < 4 * N) ++bits;
    return bits;
  }();
  static constexpr size_t kSlots = size_t{1} << kSlotBits;
  static constexpr size_t kTries = 256;

  // What a name is filed by: its length and its first and last characters
  // with the case bit set, so that the letters of either case agree.
  static constexpr uint64_t Key(size_t length, uint32_t first, uint32_t last) {
    return uint64_t{first | 0x20} << 40 | uint64_t{last | 0x20} << 16 | length;
  }
  static constexpr size_t SlotOf(uint64_t key, uint64_t multiplier) {
    return static_cast<size_t>((key * multiplier) >> (64 - kSlotBits));
  }

  constexpr void Init(const AttrEntry* entries) {
    uint64_t keys[N > 0 ? N : 1] = {};
    for (size_t i = 0; i < N; ++i) {
      for (const char c : entries[i].name)
        if (c >= 'A' && c <= 'Z') throw "attribute names in a table are written in lower case";
      if (entries[i].name.empty()) throw "attribute names in a table are not empty";
      entries_[i] = entries[i];
      if (const wchar_t* fallback = entries[i].fallback)
        while (fallback[fallbackSize_[i]]) ++fallbackSize_[i];
      keys[i] = Key(entries[i].name.size(), static_cast<unsigned char>(entries[i].name.front()),
                    static_cast<unsigned char>(entries[i].name.back()));
      // A name longer than any attribute read is never found.
      length_[i] = entries[i].name.size() > kLongest ? 0xFF : static_cast<uint8_t>(entries[i].name.size());
      if (entries[i].name.size() > kLongest) continue;
      for (size_t k = 0; k < entries[i].name.size(); ++k) {
        const auto c = static_cast<unsigned char>(entries[i].name[k]);
        pattern_[i][k] = c;
        fold_[i][k] = c >= 'a' && c <= 'z' ? 0x20 : 0;
      }
    }
    // The multiplier that crowds a slot least; the first of the fewest.
    size_t best = N + 1;
    for (size_t t = 0; t < kTries && best > 1; ++t) {
      const uint64_t multiplier = 0x9E3779B97F4A7C15ull + t * 0x2C6A2ull;
      uint8_t count[kSlots] = {};
      size_t most = 0;
      for (size_t i = 0; i < N; ++i) most = std::max<size_t>(most, ++count[SlotOf(keys[i], multiplier)]);
      if (most < best) {
        best = most;
        multiplier_ = multiplier;
      }
    }
    size_t count[kSlots + 1] = {};
    for (size_t i = 0; i < N; ++i) ++count[SlotOf(keys[i], multiplier_) + 1];
    for (size_t s = 0; s < kSlots; ++s) start_[s + 1] = static_cast<uint8_t>(start_[s] + count[s + 1]);
    size_t placed[kSlots] = {};
    for (size_t i = 0; i < N; ++i) {
      const size_t s = SlotOf(keys[i], multiplier_);
      bySlot_[start_[s] + placed[s]++] = static_cast<uint8_t>(i);
    }
  }

  static uint64_t Pair(const void* at) {
    uint64_t pair;
    std::memcpy(&pair, at, sizeof pair);
    return pair;
  }
  // Whether the n characters (n <= kLongest, n the length of entry i's
  // name) at `name` are the name of entry i: a character with its case bit
  // put in where the entry has a letter is the entry's character, compared
  // two characters at a time (the last pair overlapping the one before
  // when n is odd).
  [[gnu::always_inline]] bool SameName(size_t i, const wchar_t* name, size_t n) const {
    const uint32_t* pattern = pattern_[i];
    const uint32_t* fold = fold_[i];
    if (n <= 1) return n == 0 || (static_cast<uint32_t>(name[0]) | fold[0]) == pattern[0];
    for (size_t k = 0; k + 2 < n; k += 2)
      if ((Pair(name + k) | Pair(fold + k)) != Pair(pattern + k)) return false;
    return (Pair(name + n - 2) | Pair(fold + n - 2)) == Pair(pattern + n - 2);
  }

  AttrEntry entries_[N] = {};
  size_t fallbackSize_[N] = {};
  uint64_t multiplier_ = 0;
  uint8_t start_[kSlots + 1] = {};
  uint8_t bySlot_[N] = {};
  uint8_t length_[N] = {};
  // Each entry's name as 32-bit characters, and the case bit of each of its
  // letters (0 for any other character).
  uint32_t pattern_[N][kLongest] = {};
  uint32_t fold_[N][kLongest] = {};
};

// What a table answered for one attribute name that the archive shares (see
// XmlName::Intern): such a name is one text for the life of the process, so
// its address stands for its characters, and the answer holds as long as the
// table does. A thread keeps a few hundred; a reader meets the same few names
// on element after element, and finds each by its address rather than by
// comparing characters.
struct NameMemo {
  const std::wstring* name = nullptr;
  // The table's address, then the entry in the low byte.
  uintptr_t tableAndEntry = 0;
};
inline constexpr size_t kNameMemos = 512;
[[gnu::tls_model("initial-exec")]] inline constinit thread_local NameMemo t_nameMemos[kNameMemos];

// The two places a memo of a table and a name may stand: where the first
// is taken by another, the second is tried, so that a few names falling on
// one place do not push one another out time after time.
struct NameMemoPlaces {
  uint64_t hash;
  NameMemo& First() const { return t_nameMemos[hash >> 55]; }
  NameMemo& Second() const { return t_nameMemos[(hash >> 23) & (kNameMemos - 1)]; }
};
inline NameMemoPlaces NameMemoPlacesOf(const void* table, const std::wstring* name) {
  static_assert(kNameMemos == 512);
  const uint64_t key = reinterpret_cast<uintptr_t>(name) ^ (uint64_t{reinterpret_cast<uintptr_t>(table)} << 20);
  return {key * 0x9E3779B97F4A7C15ull};
}

// Whether `name` is the archive's shared text of its characters.
bool IsSharedXmlName(const std::wstring& name);

// A reader's tables are kept (static constexpr): memos name a table by its
// address.
template <size_t N>
class ElementReader {
 public:
  ElementReader(CBvArchive& archive, const AttrTable<N>& entries) : archive_(archive), entries_(entries) {
    const XMLTokenNode* element = archive.GetAttributeElement();
    direct_ = element != nullptr;
    if (!direct_) return;
    // Names on an element are unique: once every entry is found, no other
    // attribute can be one.
    size_t found = 0;
    for (const XMLTokenAttr* a = element->FirstAttribute(); a; a = a->Next()) {
      const std::wstring& name = a->Name();
      const size_t i = Find(name);
      if (i == N) continue;
      found_[i] = a;
      if (++found == N) break;
    }
  }
  ElementReader(const ElementReader&) = delete;
  ElementReader& operator=(const ElementReader&) = delete;

  bool Has(size_t i) { return direct_ ? found_[i] != nullptr : archive_.HasAttribute(Name(i)); }

  // The value, referring to the archive's text: read at once.
  CBvArchiveValue Read(size_t i) {
    if (found_[i]) return CBvArchiveValue::Referring(*found_[i]);
    if (direct_ && entries_[i].fallback) return CBvArchiveValue::Referring(entries_.Fallback(i));
    if (!entries_[i].fallback) return archive_.ReadAttribute(Name(i));
    const std::string fallback = Utf16ToUtf8(entries_[i].fallback);
    return archive_.ReadAttribute(Name(i), fallback.c_str());
  }

  void Text(size_t i, std::wstring& out) {
    // An ASCII value is widened straight into `out`.
    if (const XMLTokenAttr* a = found_[i]; a && a->ValueIsAscii()) {
      const std::string_view bytes = a->ValueBytes();
      out.resize(bytes.size());
      TextPart{bytes, {}, true}.CopyTo(out.data());
      return;
    }
    Read(i).AssignTo(out);
  }
  // The value's text where the element holds it, for copying at once; a
  // value read through the archive (or a default there) is put into
  // `keep` first.
  TextPart Peek(size_t i, std::wstring& keep) {
    return PeekKeeping(i, [&]() -> std::wstring& { return keep; });
  }
  // As Peek, with the room asked of `keep` (a callable answering a
  // std::wstring&) only when a value is read through the archive.
  template <class Keep>
  TextPart PeekKeeping(size_t i, Keep&& keep) {
    if (const XMLTokenAttr* a = found_[i])
      return a->ValueIsAscii() ? TextPart{a->ValueBytes(), {}, true} : TextPart::Wide(a->Value());
    if (direct_ && entries_[i].fallback) return TextPart::Wide(entries_.Fallback(i));
    std::wstring& room = keep();
    Read(i).AssignTo(room);
    return TextPart::Wide(room);
  }
  // The value's ASCII bytes where the element holds them so (isAscii set);
  // otherwise nothing (isAscii clear), and the value is read another way.
  TextPart PeekAscii(size_t i) const {
    if (const XMLTokenAttr* a = found_[i]; a && a->ValueIsAscii()) return TextPart{a->ValueBytes(), {}, true};
    return {};
  }
  void Utf8(size_t i, std::string& out) {
    // An ASCII value is its own UTF-8.
    if (found_[i] && found_[i]->ValueIsAscii()) {
      out.assign(found_[i]->ValueBytes());
      return;
    }
    const CBvArchiveValue v = Read(i);
    AssignUtf8(out, v.Text());
  }
  // A value of a few plain digits (nearly every number an element holds)
  // is read where it stands; any other is read as the archive reads it.
  uint32_t Unsigned(size_t i) {
    const int64_t plain = PlainValue(i);
    return plain >= 0 ? static_cast<uint32_t>(plain) : Read(i).ToUnsigned();
  }
  int32_t Int(size_t i) {
    const int64_t plain = PlainValue(i);
    return plain >= 0 ? static_cast<int32_t>(plain) : Read(i).ToInt();
  }
  bool Bool(size_t i) {
    const int64_t plain = PlainValue(i);
    return plain >= 0 ? plain != 0 : Read(i).ToBool();
  }
  double Double(size_t i) {
    const int64_t plain = PlainValue(i);
    return plain >= 0 ? static_cast<double>(plain) : Read(i).ToDouble();
  }

 private:
  // PlainDigits of the value of attribute i where the element holds it, or
  // of its default; -1 for a value read through the archive.
  int64_t PlainValue(size_t i) const {
    if (const XMLTokenAttr* a = found_[i]) return a->ValueIsAscii() ? PlainDigits(a->ValueBytes()) : -1;
    if (direct_ && entries_[i].fallback) return PlainDigits(entries_.Fallback(i));
    return -1;
  }

  // The entry names are literals, so their text ends where the view does.
  const char* Name(size_t i) const { return entries_[i].name.data(); }

  // The table's entry of `name`, or N.
  [[gnu::always_inline]] size_t Find(const std::wstring& name) const {
    static_assert(N < 256, "the entry is kept in a byte");
    const NameMemoPlaces places = NameMemoPlacesOf(&entries_, &name);
    const uintptr_t table = reinterpret_cast<uintptr_t>(&entries_) << 8;
    if (const NameMemo& first = places.First(); first.name == &name && (first.tableAndEntry & ~uintptr_t{0xFF}) == table)
      return first.tableAndEntry & 0xFF;
    if (const NameMemo& second = places.Second();
        second.name == &name && (second.tableAndEntry & ~uintptr_t{0xFF}) == table)
      return second.tableAndEntry & 0xFF;
    return FindAndKeep(name, places);
  }
  // The entry found by the table, kept as a memo when the archive shares
  // the name (a name longer than any entry's is refused at once anyway):
  // in the first place unless another stands there and the second is free.
  [[gnu::noinline]] size_t FindAndKeep(const std::wstring& name, NameMemoPlaces places) const {
    const size_t i = entries_.Find(name);
    if (name.size() <= AttrTable<N>::kLongest && IsSharedXmlName(name)) {
      NameMemo& place = places.First().name && !places.Second().name ? places.Second() : places.First();
      place = {&name, reinterpret_cast<uintptr_t>(&entries_) << 8 | i};
    }
    return i;
  }

  CBvArchive& archive_;
  const AttrTable<N>& entries_;
  bool direct_ = false;
  const XMLTokenAttr* found_[N] = {};
};

// The child element `name` of the element being loaded, opened as a block
// and left (consumed) when this goes, as a CBvArchiveBlock of the name
// opens and leaves it. The child is found by one search with a name that
// can be kept from one element to the next (see XmlNarrowName); a missing
// child, or no element being loaded, goes to the archive, which refuses it
// as it refuses any missing block.
class ChildBlock {
 public:
  ChildBlock(CBvArchive& archive, const XmlNarrowName& name) : archive_(archive) {
    XMLTokenNode* current = archive.GetCurrentElement();
    Open(name, current ? FindXmlChild(current, name) : nullptr);
  }
  // As the constructor above, with the child already found (`found`, null
  // when there is none).
  ChildBlock(CBvArchive& archive, const XmlNarrowName& name, XMLTokenNode* found) : archive_(archive) {
    Open(name, found);
  }
  // Opens `child`, a child element of the element being loaded.
  ChildBlock(CBvArchive& archive, XMLTokenNode* child)
      : archive_(archive), end_(archive, archive.BeginChildBlock(child)) {}
  bool IsOpen() const { return end_.IsOpen(); }

 private:
  void Open(const XmlNarrowName& name, XMLTokenNode* child) {
    const std::string utf8(child ? std::string_view() : name.Utf8());
    end_.Opened(child ? archive_.BeginChildBlock(child) : archive_.BeginBlock(utf8.c_str(), nullptr));
  }

  CBvArchive& archive_;
  CBvArchiveBlockEnd end_{archive_};
};

// The child element `name` of the element being loaded, or null.
inline XMLTokenNode* FindChildElement(CBvArchive& archive, const XmlNarrowName& name) {
  XMLTokenNode* current = archive.GetCurrentElement();
  return current ? FindXmlChild(current, name) : nullptr;
}

// Reads each child element `name` of the element being loaded in turn, in
// document order: each is opened as a block for `read`, and left (consumed)
// after it. One search per element finds it, where asking whether there is
// one and then opening it would search twice.
template <class Read>
void ForEachChildBlock(CBvArchive& archive, const XmlNarrowName& wanted, Read&& read) {
  while (XMLTokenNode* current = archive.GetCurrentElement()) {
    XMLTokenNode* child = FindXmlChild(current, wanted);
    if (!child || !archive.BeginChildBlock(child)) return;
    const CBvArchiveBlockEnd end(archive, true);
    read();
  }
}

template <class Read>
void ForEachChildBlock(CBvArchive& archive, const char* name, Read&& read) {
  const XmlNarrowName wanted(name);
  ForEachChildBlock(archive, wanted, std::forward<Read>(read));
}

// The object a load made as a T, or null when it is none: what
// dynamic_cast<T*> answers. The classes of the last two objects found to be
// a T are kept, so that objects of the classes a load makes one after
// another are told by their class alone; an object of any other class goes
// through dynamic_cast.
template <class T>
T* LoadedAs(CBvArchiveObj* object) {
  if (!object) return nullptr;
  static std::atomic<const std::type_info*> known[2]{};
  const std::type_info* type = &typeid(*object);
  if (known[0].load(std::memory_order_relaxed) == type || known[1].load(std::memory_order_relaxed) == type)
    return static_cast<T*>(object);
  T* cast = dynamic_cast<T*>(object);
  if (cast) {
    known[1].store(known[0].load(std::memory_order_relaxed), std::memory_order_relaxed);
    known[0].store(type, std::memory_order_relaxed);
  }
  return cast;
}

}  // namespace bvcmp
