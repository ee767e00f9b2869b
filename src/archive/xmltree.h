// XML element tree: elements with attributes, text held as nameless child
// elements, name lookups without regard to case, and the text conversions
// used when values are read in (character references) and written out
// (escaping).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

class XMLTokenAttr;
struct XmlTreeFreeing;

// A shared name as the table of shared names keeps it: its text, and its
// fold, the shared name of the same text with ASCII capitals in lower case
// (itself when it has none), or null when that one could not be shared.
// Shared names are ASCII, so two of them are equal without regard to case
// exactly when their folds are the same: a search compares folds, one word
// a name, instead of texts.
struct XmlSharedName : std::wstring {
  using std::wstring::wstring;
  const XmlSharedName* fold = nullptr;
};

// The name of an element or an attribute as it is handed to them: either its
// own text or one of the shared, read-only names the reader keeps for names
// that recur (element and attribute names of a document repeat by the
// thousand). Shared names live as long as the process.
class XmlName {
 public:
  XmlName() = default;
  XmlName(std::wstring text) {
    if (!text.empty()) m_bits = reinterpret_cast<uintptr_t>(new std::wstring(std::move(text))) | kOwned;
  }
  XmlName(const wchar_t* text) : XmlName(std::wstring(text ? text : L"")) {}
  static XmlName Shared(const std::wstring* text) {
    XmlName n;
    n.m_bits = reinterpret_cast<uintptr_t>(text);
    return n;
  }
  XmlName(const XmlName& other) : m_bits(other.m_bits) {
    if (m_bits & kOwned) m_bits = reinterpret_cast<uintptr_t>(new std::wstring(other.Text())) | kOwned;
  }
  XmlName(XmlName&& other) noexcept : m_bits(other.m_bits) { other.m_bits = 0; }
  XmlName& operator=(XmlName other) noexcept {
    std::swap(m_bits, other.m_bits);
    return *this;
  }
  ~XmlName() {
    if (m_bits & kOwned) delete Pointer();
  }

  const std::wstring& Text() const { return m_bits ? *Pointer() : s_empty; }
  // Whether the text is one of the shared names (or the empty name), which
  // lives as long as the process and never changes.
  bool IsShared() const { return (m_bits & kOwned) == 0; }

  // The fold (XmlSharedName) of a shared name, or null for an own name, the
  // empty name and a shared name without one.
  const XmlSharedName* Fold() const {
    if ((m_bits & kOwned) || m_bits == 0) return nullptr;
    return static_cast<const XmlSharedName*>(Pointer())->fold;
  }

  // The shared name for ASCII name bytes, or null when there is none (a name
  // too long, or the table full): the caller then holds its own copy. Every
  // shared name is an XmlSharedName.
  static const std::wstring* Intern(std::string_view ascii);

 private:
  inline static const std::wstring s_empty;
  static constexpr uintptr_t kOwned = 1;

  const std::wstring* Pointer() const { return reinterpret_cast<const std::wstring*>(m_bits & ~kOwned); }

  // One word rather than a string of its own: elements and attributes carry
  // a name each, and nearly all of them are shared. An own name (rare) is a
  // heap string this object deletes, marked by the word's lowest bit.
  uintptr_t m_bits = 0;
};

// One element. An element owns its children and its attributes; deleting it
// unlinks it from its parent and deletes its whole subtree (without recursion).
class XMLTokenNode {
 public:
  XMLTokenNode(XMLTokenNode* parent, XmlName name);
  explicit XMLTokenNode(XMLTokenNode* parent = nullptr, const wchar_t* name = L"");
  ~XMLTokenNode();

  XMLTokenNode(const XMLTokenNode&) = delete;
  XMLTokenNode& operator=(const XMLTokenNode&) = delete;

  // Elements come from a per-thread pool of freed blocks: trees are built
  // and freed by the million when projects load.
  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size) noexcept;

  const std::wstring& Name() const { return m_name.Text(); }
  // See XmlName::IsShared.
  bool NameIsShared() const { return m_name.IsShared(); }
  // See XmlName::Fold.
  const XmlSharedName* NameFold() const { return m_name.Fold(); }
  void SetName(XmlName name) { m_name = std::move(name); }
  bool IsText() const { return Name().empty(); }

  XMLTokenNode* Parent() const { return m_parent; }
  XMLTokenNode* FirstChild() const { return m_firstChild; }
  XMLTokenNode* LastChild() const { return m_firstChild ? m_firstChild->m_prev : nullptr; }
  XMLTokenNode* PrevSibling() const { return m_parent && m_parent->m_firstChild == this ? nullptr : m_prev; }
  XMLTokenNode* NextSibling() const { return m_next; }
  XMLTokenAttr* FirstAttribute() const { return m_firstAttr; }
  XMLTokenAttr* LastAttribute() const { return m_lastAttr; }
  // Whether an attribute whose name has the sign `sign` (XmlNameSign) may be
  // here: false means it is not, so that a lookup of a missing name does not
  // scan the attributes.
  bool MayHaveAttribute(uint64_t sign) const { return (m_attrSigns & sign) != 0; }

  // Linking. Each unlinks the element first.
  void SetNameAndAppend(XMLTokenNode* parent, XmlName name);
  void PrependTo(XMLTokenNode* parent);
  void AppendTo(XMLTokenNode* parent);
  XMLTokenNode* InsertBefore(XMLTokenNode* sibling);
  XMLTokenNode* InsertAfter(XMLTokenNode* sibling);
  void Unlink();

  // Unlinks the element and deletes every descendant and every attribute.
  void FreeContents();
  // Unlinks the element and deletes it with its whole subtree, as delete
  // does (null: nothing).
  static void Delete(XMLTokenNode* node);
  // Deletes each of `count` elements as Delete does (nulls skipped), their
  // slab blocks handed back in one run: elements freed one after another
  // mostly lie side by side.
  static void DeleteEach(XMLTokenNode* const* nodes, size_t count);

  int CountChildren() const;
  int CountAttributes() const;

  // Lookups; names compare without regard to case. A null name throws
  // std::invalid_argument.
  XMLTokenNode* FindChild(const wchar_t* name) const;
  XMLTokenNode* FindNextSibling(const wchar_t* name) const;
  XMLTokenNode* NextSameNamedNode() const;
  XMLTokenAttr* FindAttribute(const wchar_t* name) const;
  bool NameIs(const wchar_t* name) const;
  XMLTokenNode* FindPath(const wchar_t* dottedPath);

  std::wstring GetText() const;
  std::wstring GetPath(wchar_t separator, bool withRoot) const;
  std::wstring GetTextDeep(int depth) const;

  // Depth-first walk inside `root`. direction: -1 down, 0 across, 1 up.
  XMLTokenNode* WalkNext(int* direction, const XMLTokenNode* root);
  XMLTokenNode* WalkNext(const XMLTokenNode* root);

  // Copies; values are copied exactly as they are held.
  XMLTokenNode* CloneShallow(XMLTokenNode* newParent) const;
  XMLTokenNode* CloneDeep(XMLTokenNode* newParent) const;

  // Writing as text. Write clears `out`, writes the header (when given)
  // followed by a line feed, then the element with its subtree.
  void Write(const wchar_t* header, std::wstring& out, int indent, bool pretty) const;
  void OpenTag(std::wstring& out, int level, bool pretty) const;
  void CloseTag(std::wstring& out, int level, bool pretty) const;

 private:
  friend class XMLTokenAttr;
  void LinkLast(XMLTokenNode* parent);
  friend struct XmlTreeFreeing;

  // The name and the links to the siblings come first, side by side: a
  // walk along siblings (a search by name, a survey of an element's
  // children) reads only the name and the next, and an element leaving the
  // tree writes the link back of the one after it, which the read of that
  // one then finds in the line of its name for most elements, where they
  // were split over two lines for more than half.
  XmlName m_name;
  XMLTokenNode* m_next = nullptr;
  // The previous sibling; the first child's names the last child instead
  // (an element keeps no word of its own for it: elements are made by the
  // million, and a tree of them is read again once built, so that a word
  // less an element is a ninth less of it to bring in).
  // Siblings without a parent link back plainly, the first to nothing.
  XMLTokenNode* m_prev = nullptr;
  XMLTokenNode* m_parent = nullptr;
  XMLTokenNode* m_firstChild = nullptr;
  XMLTokenAttr* m_firstAttr = nullptr;
  XMLTokenAttr* m_lastAttr = nullptr;
  // The signs of the names of the attributes linked here (of removed ones
  // too, which only costs a scan).
  uint64_t m_attrSigns = 0;
};

// The text of an attribute, held as UTF-8 carved from the tree's slabs beside
// the elements and attributes (one heap string per value made reading a tree
// of numbers mostly a matter of the heap). Values are nearly all ASCII
// numbers and names: a byte a character, read by number parsers as they are.
// The wide form is made when it is first asked for and kept until the text
// changes; asking for it from several threads at once is safe.
//
// Wide text given to it is held losslessly: characters UTF-8 has no form for
// (lone surrogates, values above U+10FFFF) keep the longer forms of the
// original UTF-8 design, so the wide form always gives back exactly the
// characters put in. The bytes are then not strict UTF-8; IsAscii tells when
// they are plain ASCII, the form number readers take as it stands.
class XmlText {
 public:
  XmlText() {}
  ~XmlText() { Free(); }
  XmlText(const XmlText&) = delete;
  XmlText& operator=(const XmlText&) = delete;

  // Longest text held, in bytes; growing beyond it throws std::bad_alloc.
  static constexpr size_t kMaxBytes = 0x7FFFFFF0;

  std::string_view Bytes() const { return {Data(), m_size}; }
  bool IsAscii() const { return (Flags() & kNonAscii) == 0; }
  // The wide form, kept until the text changes.
  std::wstring_view View() const;
  // The wide form as a new string (nothing kept).
  std::wstring Wide() const;
  // The same text as `text`, compared without making the wide form.
  bool Equals(std::wstring_view text) const;

  void Assign(std::wstring_view text) {
    Clear();
    Append(text);
  }
  void Append(std::wstring_view text);
  // Lengthens the text by `count` bytes, which the caller fills with ASCII
  // characters, and returns where they go.
  char* ExtendAscii(size_t count) {
    DropWide();
    char* out = count <= Capacity() - m_size ? Data() + m_size : Reserve(count);
    m_size += static_cast<uint32_t>(count);
    return out;
  }
  // Shortens the text to `size` bytes (no more than it has), at a character
  // boundary.
  void Truncate(size_t size);
  void Clear() {
    DropWide();
    m_size = 0;
    SetFlags(Flags() & ~kNonAscii);
  }
  // Gives the room back.
  void Free() noexcept;

 private:
  friend class XMLTokenNode;
  friend struct XmlTreeFreeing;
  // Flags, kept in the low bits of the wide form's word (its blocks are
  // aligned to eight bytes at least).
  static constexpr uintptr_t kNonAscii = 1;  // a byte of the text is not ASCII
  static constexpr uintptr_t kOnSlab = 2;    // the bytes are in a slab block, not in place
  static constexpr uintptr_t kFlagBits = 7;
  // Bytes held in the text itself: numbers and short names, most values.
  static constexpr size_t kLocal = 12;

  // Room for `count` more bytes; returns where they go (the size unchanged).
  char* Reserve(size_t count);
  // Changing a text is never concurrent with reading it, so a plain look
  // keeps the exchange off the common path, and the flags are set with
  // plain stores.
  uintptr_t Flags() const { return m_wide.load(std::memory_order_relaxed) & kFlagBits; }
  void SetFlags(uintptr_t flags) {
    m_wide.store((m_wide.load(std::memory_order_relaxed) & ~kFlagBits) | flags, std::memory_order_relaxed);
  }
  void DropWide() noexcept {
    if (m_wide.load(std::memory_order_relaxed) & ~kFlagBits) DropWideBlock();
  }
  void DropWideBlock() noexcept;
  // The same text as `other`, bytes as they are.
  void CopyFrom(const XmlText& other);

  bool OnSlab() const { return (Flags() & kOnSlab) != 0; }
  // A slab block's address and size, in the place of the bytes held in
  // place.
  char* SlabData() const {
    char* data;
    std::memcpy(&data, m_store, sizeof data);
    return data;
  }
  uint32_t SlabCapacity() const {
    uint32_t capacity;
    std::memcpy(&capacity, m_store + sizeof(char*), sizeof capacity);
    return capacity;
  }
  void SetSlab(char* data, uint32_t capacity) {
    std::memcpy(m_store, &data, sizeof data);
    std::memcpy(m_store + sizeof(char*), &capacity, sizeof capacity);
  }
  const char* Data() const { return OnSlab() ? SlabData() : m_store; }
  char* Data() { return OnSlab() ? SlabData() : m_store; }
  size_t Capacity() const { return OnSlab() ? SlabCapacity() : kLocal; }

  // Short texts in place, longer ones in a slab block (its address and size
  // here instead).
  alignas(sizeof(char*)) char m_store[kLocal];
  static_assert(kLocal >= sizeof(char*) + sizeof(uint32_t));
  uint32_t m_size = 0;
  // The wide form when made (a slab block of a size_t count and the
  // characters), with the flags in its low bits.
  mutable std::atomic<uintptr_t> m_wide{0};
};

// One attribute. Constructing it on an element deletes an existing attribute
// of the same name (without regard to case) and appends the new one.
class XMLTokenAttr {
 public:
  XMLTokenAttr(XMLTokenNode* owner, XmlName name);
  explicit XMLTokenAttr(XMLTokenNode* owner = nullptr, const wchar_t* name = L"");
  ~XMLTokenAttr();

  XMLTokenAttr(const XMLTokenAttr&) = delete;
  XMLTokenAttr& operator=(const XMLTokenAttr&) = delete;

  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size) noexcept;

  const std::wstring& Name() const { return m_name.Text(); }
  // See XmlName::IsShared.
  bool NameIsShared() const { return m_name.IsShared(); }
  // The value as wide text: made on first request and kept until the value
  // changes.
  std::wstring_view Value() const { return m_value.View(); }
  // The value as held (see XmlText): plain ASCII when ValueIsAscii, which
  // readers of numbers and names take without widening it.
  std::string_view ValueBytes() const { return m_value.Bytes(); }
  bool ValueIsAscii() const { return m_value.IsAscii(); }
  // A copy of the wide value, without keeping a wide form.
  std::wstring ValueText() const { return m_value.Wide(); }
  bool ValueEquals(std::wstring_view text) const { return m_value.Equals(text); }
  void AssignValue(std::wstring_view text) { m_value.Assign(text); }
  // The element the attribute is linked to: followed along the element's
  // attributes when the attribute is not the last.
  XMLTokenNode* Owner() const;
  // The attribute before this one, found from the element's first one
  // (attributes link forward only).
  XMLTokenAttr* Prev() const;
  XMLTokenAttr* Next() const { return Neighbour(m_nextLink); }

  bool NameIs(const wchar_t* name) const;
  void Unlink();

  // Appends the text with character references replaced; with `trim`,
  // blanks, tabs, carriage returns and line feeds at both ends are dropped
  // first.
  void SetValue(std::wstring_view text, bool trim);
  // A token as read from a start tag: the text between a leading quote
  // (double, single or backtick) and the next same quote, unescaped.
  void SetQuotedValue(std::wstring_view token);
  void AppendText(std::wstring_view text) { m_value.Append(text); }
  // Lengthens the value by `count` bytes, which the caller fills with ASCII
  // characters, and returns where they go.
  char* ExtendValueAscii(size_t count) { return m_value.ExtendAscii(count); }
  // Shortens the value to `size` bytes, at a character boundary.
  void TruncateValue(size_t size) { m_value.Truncate(size); }
  void AppendInt(int value);
  void ClearValue() { m_value.Clear(); }

  std::wstring ToText() const;

 private:
  friend class XMLTokenNode;
  friend struct XmlTreeFreeing;
  void LinkLast(XMLTokenNode* owner);

  // The link to the next attribute. The last one's link names the owner
  // instead, marked by the lowest bit: attributes are made by the million,
  // and a word of their own for the owner, asked for rarely, made them a
  // sixth larger. There is no link back, for the same reason: an element's
  // attributes are read and freed from the first on, and the rare walks
  // back or unlinking of one start from the element's first. It is 0 while
  // the attribute is not linked.
  static constexpr uintptr_t kOwnerLink = 1;
  static XMLTokenAttr* Neighbour(uintptr_t link) {
    return (link & kOwnerLink) ? nullptr : reinterpret_cast<XMLTokenAttr*>(link);
  }
  static XMLTokenNode* OwnerOf(uintptr_t link) { return reinterpret_cast<XMLTokenNode*>(link & ~kOwnerLink); }
  static uintptr_t LinkTo(const void* p) { return reinterpret_cast<uintptr_t>(p); }

  // The name and the link first, side by side, as for elements: a search
  // of an element's attributes by name reads only these two.
  XmlName m_name;
  uintptr_t m_nextLink = 0;
  XmlText m_value;
};

// Deletes one element with its subtree.
void XMLTokenNode_Delete(XMLTokenNode* node);

// Owning pointer to a parsed tree.
class XMLTokenNodePtr {
 public:
  XMLTokenNodePtr() = default;
  explicit XMLTokenNodePtr(XMLTokenNode* node) : m_node(node) {}
  ~XMLTokenNodePtr() { Reset(); }
  XMLTokenNodePtr(const XMLTokenNodePtr&) = delete;
  XMLTokenNodePtr& operator=(const XMLTokenNodePtr&) = delete;
  XMLTokenNodePtr(XMLTokenNodePtr&& other) noexcept : m_node(other.Release()) {}
  XMLTokenNodePtr& operator=(XMLTokenNodePtr&& other) noexcept {
    if (this != &other) Assign(other.Release());
    return *this;
  }

  void Reset() {
    XMLTokenNode* n = m_node;
    m_node = nullptr;
    XMLTokenNode_Delete(n);
  }
  void Assign(XMLTokenNode* node) {
    if (node != m_node) {
      Reset();
      m_node = node;
    }
  }
  XMLTokenNode* Release() {
    XMLTokenNode* n = m_node;
    m_node = nullptr;
    return n;
  }
  XMLTokenNode* Get() const { return m_node; }
  XMLTokenNode* operator->() const { return m_node; }
  explicit operator bool() const { return m_node != nullptr; }

 private:
  XMLTokenNode* m_node = nullptr;
};

// Element utilities.
std::wstring GetXmlAttr(const XMLTokenNode* element, const wchar_t* name, const wchar_t* defaultValue);
XMLTokenAttr* FindXmlAttr(XMLTokenNode* element, const wchar_t* name, bool create);
void SetXmlAttrInt(XMLTokenNode* element, const wchar_t* name, int value);

// Name comparison used throughout the tree: ASCII letters without regard to
// case, every other character exactly.
bool XmlNameEquals(std::wstring_view a, std::wstring_view b);

// One bit of 64 for a name, from its length and its first and last
// characters with ASCII case folded: names XmlNameEquals finds equal have
// the same sign, so a set of signs tells most absent names at once.
inline uint64_t XmlNameSign(size_t length, uint32_t first, uint32_t last) {
  return uint64_t{1} << ((length * 7 + (first | 0x20) + (last | 0x20) * 3) & 63);
}
inline uint64_t XmlNameSign(std::wstring_view name) {
  if (name.empty()) return XmlNameSign(0, 0, 0);
  return XmlNameSign(name.size(), static_cast<uint32_t>(name.front()), static_cast<uint32_t>(name.back()));
}

// A name given as UTF-8 (usually a literal of the program), compared with
// held names by the rule of XmlNameEquals without being widened first. It
// refers to the caller's bytes, which must outlive it. Ill-formed bytes
// compare as their replacement characters.
class XmlNarrowName {
 public:
  explicit XmlNarrowName(std::string_view utf8) : m_utf8(utf8) {
    for (unsigned char c : utf8) {
      if (c >= 0x80) {
        ScanNonAscii();
        m_sign = ~uint64_t{0};
        return;
      }
    }
    m_sign = utf8.empty() ? XmlNameSign(0, 0, 0)
                          : XmlNameSign(utf8.size(), static_cast<unsigned char>(utf8.front()),
                                        static_cast<unsigned char>(utf8.back()));
  }
  XmlNarrowName(XmlNarrowName&& other) noexcept
      : m_utf8(other.m_utf8),
        m_sign(other.m_sign),
        m_ascii(other.m_ascii),
        m_wide(std::move(other.m_wide)),
        m_known(other.m_known.load(std::memory_order_relaxed)),
        m_fold(other.m_fold.load(std::memory_order_relaxed)) {}
  XmlNarrowName& operator=(XmlNarrowName&& other) noexcept {
    m_utf8 = other.m_utf8;
    m_sign = other.m_sign;
    m_ascii = other.m_ascii;
    m_wide = std::move(other.m_wide);
    m_known.store(other.m_known.load(std::memory_order_relaxed), std::memory_order_relaxed);
    m_fold.store(other.m_fold.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
  }
  // Same name as `name` (ASCII letters without regard to case).
  bool Matches(std::wstring_view name) const {
    if (!m_ascii) return MatchesNonAscii(name);
    const size_t n = m_utf8.size();
    if (name.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
      const wchar_t w = name[i];
      const wchar_t c = static_cast<unsigned char>(m_utf8[i]);
      // Letters differ in case by 0x20 alone; the fold is tried only then.
      if (w != c && ((w | 0x20) != (c | 0x20) || (c | 0x20) < L'a' || (c | 0x20) > L'z')) return false;
    }
    return true;
  }
  // Same name as the element's. A shared name found equal is remembered, so
  // that the elements holding it after are known by it at once.
  bool MatchesNameOf(const XMLTokenNode& element) const { return MatchesHeld(element.Name(), element.NameIsShared()); }
  // Whether the element holds the shared name remembered as equal to this
  // one (false says nothing: the names may still match).
  bool IsKnownNameOf(const XMLTokenNode& element) const {
    return &element.Name() == m_known.load(std::memory_order_relaxed);
  }
  // Same name as the attribute's, remembered the same way.
  bool MatchesNameOf(const XMLTokenAttr& attr) const { return MatchesHeld(attr.Name(), attr.NameIsShared()); }
  // Exactly the same text.
  bool Is(std::wstring_view text) const;
  // Exactly the same text as the value of `attr`, compared without widening
  // an ASCII value.
  bool IsValueOf(const XMLTokenAttr& attr) const;
  std::string_view Utf8() const { return m_utf8; }
  std::wstring Wide() const;
  // The sign (XmlNameSign) of the name, or every bit for a name not ASCII.
  uint64_t Sign() const { return m_sign; }
  // The fold (XmlSharedName) a shared name equal to this one has, or null
  // when there is none (a name not ASCII, empty or too long to share, or the
  // table of shared names full). It is looked up once and kept.
  const XmlSharedName* Fold() const {
    const uintptr_t held = m_fold.load(std::memory_order_relaxed);
    return held ? reinterpret_cast<const XmlSharedName*>(held & ~kFoldLooked) : LookUpFold();
  }
  // Whether the fold has been looked up (Fold is then one load).
  bool FoldIsKnown() const { return m_fold.load(std::memory_order_relaxed) != 0; }
  // Remembers `element`'s name, found equal to this one, when it is shared.
  void NoteFound(const XMLTokenNode& element) const {
    if (element.NameIsShared()) m_known.store(&element.Name(), std::memory_order_relaxed);
  }

 private:
  void ScanNonAscii();
  bool MatchesNonAscii(std::wstring_view name) const;
  const XmlSharedName* LookUpFold() const;
  bool MatchesHeld(const std::wstring& name, bool shared) const {
    if (&name == m_known.load(std::memory_order_relaxed)) return true;
    if (!Matches(name)) return false;
    if (shared) m_known.store(&name, std::memory_order_relaxed);
    return true;
  }

  std::string_view m_utf8;
  uint64_t m_sign = 0;
  bool m_ascii = true;
  std::unique_ptr<std::wstring> m_wide;  // ill-formed input only
  // A shared name (XmlName::IsShared) found equal to this one, or null.
  mutable std::atomic<const std::wstring*> m_known{nullptr};
  // The fold with kFoldLooked set once looked up (so that "none" is kept
  // too), or 0 before.
  static constexpr uintptr_t kFoldLooked = 1;
  mutable std::atomic<uintptr_t> m_fold{0};
};

// The first of `first` and the siblings after it named `name`, or null.
XMLTokenNode* FindXmlSibling(XMLTokenNode* first, const XmlNarrowName& name);
// The first child element of `element` named `name`, or null. Readers take
// children mostly in document order, each leaving the tree once read, so
// the one asked for is usually the first and is known at once by its
// shared name.
inline XMLTokenNode* FindXmlChild(const XMLTokenNode* element, const XmlNarrowName& name) {
  XMLTokenNode* first = element->FirstChild();
  if (!first || name.IsKnownNameOf(*first)) return first;
  return FindXmlSibling(first, name);
}
XMLTokenAttr* FindXmlAttr(const XMLTokenNode* element, const XmlNarrowName& name);
// The children of `element` named by each of `count` names, in one pass over
// them: counts[i] of them are named names[i], the first of which is
// firsts[i] (null when there is none). Names are compared as FindXmlChild
// compares them; a child named by two of the names counts for each.
void SurveyXmlChildren(const XMLTokenNode* element, const XmlNarrowName* const* names, size_t count, size_t* counts,
                       XMLTokenNode** firsts);

// Character references: the five named entities ("&quot;", "&amp;", "&apos;",
// "&lt;", "&gt;", letters without regard to case), "&#" with 1 to 4 decimal
// digits and "&#x" with 1 to 4 hexadecimal digits. `length` < 0 means the whole
// text; the first `stop` character (when not 0) ends the text.
std::wstring XmlUnescape(std::wstring_view text, long length = -1, wchar_t stop = 0);
void XmlUnescapeAppend(std::wstring& out, std::wstring_view text, wchar_t stop = 0);
std::wstring XmlUnescapeString(const std::wstring& text);

// Escaping of the five markup characters, up to `length` or the first zero.
std::wstring XmlEscape(std::wstring_view text, long length = -1);
void XmlEscapeAppend(std::wstring& out, std::wstring_view text);
std::string XmlEscapeA(std::string_view text);
