// Element and attribute names: the process-wide table of shared names and
// the comparison of names without regard to ASCII case.
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "archive/xmltree.h"
#include "base/text/convert.h"
#include "platform/sys/ascii.h"

namespace {

// Shared names. The table is process-wide and bounded: names longer than
// kMaxSharedNameLength and names beyond kMaxSharedNames are not shared (the
// elements hold their own copies), so no input can make it grow without end.
// Each thread keeps a small direct-mapped cache in front of it, so the lock is
// taken about once per distinct name and thread.
constexpr size_t kMaxSharedNameLength = 64;
constexpr size_t kMaxSharedNames = 4096;
constexpr size_t kNameCacheSize = 512;

struct SharedNameTable {
  std::mutex lock;
  std::unordered_map<std::string, std::unique_ptr<XmlSharedName>> names;
};

SharedNameTable& SharedNames() {
  // Never destroyed: elements freed late in the process may still use it.
  static SharedNameTable* table = new SharedNameTable;
  return *table;
}

thread_local const std::wstring* t_nameCache[kNameCacheSize];

// A quick hash of a name for the thread's cache: its length and its first and
// last eight bytes (names differ mostly at their ends).
inline size_t NameSlot(std::string_view s) {
  const size_t n = s.size();
  uint64_t head = 0, tail = 0;
  if (n >= 8) {
    std::memcpy(&head, s.data(), 8);
    std::memcpy(&tail, s.data() + n - 8, 8);
  } else {
    for (size_t i = 0; i < n; ++i) head |= static_cast<uint64_t>(static_cast<unsigned char>(s[i])) << (8 * i);
  }
  uint64_t h = (head * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ n;
  return static_cast<size_t>(h ^ (h >> 29) ^ (h >> 47)) % kNameCacheSize;
}

// The shared name of `ascii` (ASCII, at most kMaxSharedNameLength long),
// made with its fold when it is new, or null when the table is full. The
// table's lock is held.
XmlSharedName* InternHeld(SharedNameTable& table, std::string_view ascii) {
  if (auto it = table.names.find(std::string(ascii)); it != table.names.end()) return it->second.get();
  if (table.names.size() >= kMaxSharedNames) return nullptr;
  auto made = std::make_unique<XmlSharedName>(ascii.begin(), ascii.end());
  XmlSharedName* name = made.get();
  const std::string lower = bvsys::AsciiLowerText(ascii);
  table.names.emplace(std::string(ascii), std::move(made));
  // A name in lower case is its own fold; another's is found or made
  // (itself in lower case, so this goes no deeper).
  name->fold = lower == ascii ? name : InternHeld(table, lower);
  return name;
}

}  // namespace

const std::wstring* XmlName::Intern(std::string_view ascii) {
  const size_t n = ascii.size();
  if (n == 0 || n > kMaxSharedNameLength) return nullptr;
  // Cached names are ASCII: a name with other bytes never matches one.
  const std::wstring*& slot = t_nameCache[NameSlot(ascii)];
  if (const std::wstring* cached = slot; cached && cached->size() == n) {
    const wchar_t* w = cached->data();
    size_t i = 0;
    while (i < n && w[i] == static_cast<wchar_t>(static_cast<unsigned char>(ascii[i]))) ++i;
    if (i == n) return cached;
  }
  for (char ch : ascii) {
    if (static_cast<unsigned char>(ch) >= 0x80) return nullptr;
  }
  SharedNameTable& table = SharedNames();
  std::lock_guard<std::mutex> guard(table.lock);
  slot = InternHeld(table, ascii);
  return slot;
}

bool XmlNameEquals(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && bvsys::AsciiLower(a[i]) != bvsys::AsciiLower(b[i])) return false;
  }
  return true;
}

namespace {

// The next code point of well-formed UTF-8 at `i` (advancing it), or -1 when
// the bytes there are not a well-formed sequence (overlong forms, surrogates
// and values above U+10FFFF included).
long NextUtf8(std::string_view text, size_t& i) {
  const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int length;
  long cp;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  if (text.size() - i < static_cast<size_t>(length)) return -1;
  for (int k = 1; k < length; ++k) {
    const unsigned char b = byte(i + k);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  i += static_cast<size_t>(length);
  return cp;
}

// Well-formed UTF-8 against a held name, code point by code point.
bool EqualsUtf8(std::wstring_view name, std::string_view utf8, bool foldAscii) {
  size_t i = 0, k = 0;
  while (i < utf8.size()) {
    const long cp = NextUtf8(utf8, i);
    if (cp < 0 || k == name.size()) return false;
    const wchar_t w = name[k++];
    const wchar_t c = static_cast<wchar_t>(cp);
    if (w != c && (!foldAscii || bvsys::AsciiLower(w) != bvsys::AsciiLower(c))) return false;
  }
  return k == name.size();
}

}  // namespace

void XmlNarrowName::ScanNonAscii() {
  m_ascii = false;
  for (size_t i = 0; i < m_utf8.size();) {
    if (NextUtf8(m_utf8, i) < 0) {
      // Ill-formed bytes compare as their replacement characters.
      m_wide = std::make_unique<std::wstring>(Utf8ToUtf16(m_utf8));
      return;
    }
  }
}

bool XmlNarrowName::MatchesNonAscii(std::wstring_view name) const {
  if (m_wide) return XmlNameEquals(name, *m_wide);
  if (name.size() > m_utf8.size()) return false;  // never more code points than bytes
  return EqualsUtf8(name, m_utf8, true);
}

bool XmlNarrowName::Is(std::wstring_view text) const {
  if (m_wide) return text == *m_wide;
  if (m_ascii) {
    const size_t n = m_utf8.size();
    if (text.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
      if (text[i] != static_cast<wchar_t>(static_cast<unsigned char>(m_utf8[i]))) return false;
    return true;
  }
  if (text.size() > m_utf8.size()) return false;
  return EqualsUtf8(text, m_utf8, false);
}

bool XmlNarrowName::IsValueOf(const XMLTokenAttr& attr) const {
  if (m_ascii) return attr.ValueIsAscii() && attr.ValueBytes() == m_utf8;
  return !attr.ValueIsAscii() && Is(attr.ValueText());
}

std::wstring XmlNarrowName::Wide() const { return m_wide ? *m_wide : Utf8ToUtf16(m_utf8); }

const XmlSharedName* XmlNarrowName::LookUpFold() const {
  const XmlSharedName* fold = nullptr;
  if (m_ascii && !m_utf8.empty() && m_utf8.size() <= kMaxSharedNameLength) {
    char lower[kMaxSharedNameLength];
    for (size_t i = 0; i < m_utf8.size(); ++i) lower[i] = bvsys::AsciiLower(m_utf8[i]);
    // The lower case text is its own fold.
    fold = static_cast<const XmlSharedName*>(XmlName::Intern(std::string_view(lower, m_utf8.size())));
  }
  m_fold.store(reinterpret_cast<uintptr_t>(fold) | kFoldLooked, std::memory_order_relaxed);
  return fold;
}

namespace {

// Siblings compared by text before a search looks up the fold of a name it
// has not looked up yet: a name made for one search in a few elements is
// not worth the lookup.
constexpr int kComparedByText = 4;

}  // namespace

XMLTokenNode* FindXmlSibling(XMLTokenNode* first, const XmlNarrowName& name) {
  XMLTokenNode* c = first;
  if (!name.FoldIsKnown()) {
    for (int i = 0; c && i < kComparedByText; ++i, c = c->NextSibling())
      if (name.MatchesNameOf(*c)) return c;
    if (!c) return nullptr;
  }
  const XmlSharedName* const fold = name.Fold();
  if (!fold) {
    for (; c; c = c->NextSibling())
      if (name.MatchesNameOf(*c)) return c;
    return nullptr;
  }
  // A shared name with a fold is equal exactly when the folds are the same;
  // any other name is compared by text.
  for (; c; c = c->NextSibling()) {
    if (const XmlSharedName* held = c->NameFold()) {
      if (held != fold) continue;
      name.NoteFound(*c);
      return c;
    }
    if (name.MatchesNameOf(*c)) return c;
  }
  return nullptr;
}

void SurveyXmlChildren(const XMLTokenNode* element, const XmlNarrowName* const* names, size_t count, size_t* counts,
                       XMLTokenNode** firsts) {
  for (size_t i = 0; i < count; ++i) {
    counts[i] = 0;
    firsts[i] = nullptr;
  }
  for (XMLTokenNode* c = element->FirstChild(); c; c = c->NextSibling()) {
    const XmlSharedName* const held = c->NameFold();
    for (size_t i = 0; i < count; ++i) {
      // (As in FindXmlSibling: a shared name with a fold is equal exactly
      // when the folds are the same; any other is compared by text.)
      const XmlSharedName* const fold = held ? names[i]->Fold() : nullptr;
      if (fold ? held != fold : !names[i]->MatchesNameOf(*c)) continue;
      if (counts[i]++ == 0) {
        firsts[i] = c;
        names[i]->NoteFound(*c);
      }
    }
  }
}

XMLTokenAttr* FindXmlAttr(const XMLTokenNode* element, const XmlNarrowName& name) {
  if (!element->MayHaveAttribute(name.Sign())) return nullptr;
  for (XMLTokenAttr* a = element->FirstAttribute(); a; a = a->Next())
    if (name.MatchesNameOf(*a)) return a;
  return nullptr;
}
