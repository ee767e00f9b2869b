// XML element tree: elements with attributes, text held as nameless child
// elements, name lookups without regard to case, and the text conversions
// used when values are read in (character references) and written out
// (escaping).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

class XMLTokenAttr;

// The name of an element or an attribute as it is handed to them: either its
// own text or one of the shared, read-only names the reader keeps for names
// that recur (element and attribute names of a document repeat by the
// thousand). Shared names live as long as the process.
class XmlName {
 public:
  XmlName() = default;
  XmlName(std::wstring text) {
    if (!text.empty()) {
      m_text = new std::wstring(std::move(text));
      m_owned = true;
    }
  }
  XmlName(const wchar_t* text) : XmlName(std::wstring(text ? text : L"")) {}
  static XmlName Shared(const std::wstring* text) {
    XmlName n;
    n.m_text = text;
    return n;
  }
  XmlName(const XmlName& other) : m_text(other.m_text), m_owned(other.m_owned) {
    if (m_owned) m_text = new std::wstring(*other.m_text);
  }
  XmlName(XmlName&& other) noexcept : m_text(other.m_text), m_owned(other.m_owned) {
    other.m_text = nullptr;
    other.m_owned = false;
  }
  XmlName& operator=(XmlName other) noexcept {
    std::swap(m_text, other.m_text);
    std::swap(m_owned, other.m_owned);
    return *this;
  }
  ~XmlName() {
    if (m_owned) delete m_text;
  }

  const std::wstring& Text() const { return m_text ? *m_text : s_empty; }

  // The shared name for ASCII name bytes, or null when there is none (a name
  // too long, or the table full): the caller then holds its own copy.
  static const std::wstring* Intern(std::string_view ascii);

 private:
  inline static const std::wstring s_empty;

  // One pointer rather than a string of its own: elements and attributes
  // carry a name each, and nearly all of them are shared. An own name (rare)
  // is a heap string this object deletes.
  const std::wstring* m_text = nullptr;
  bool m_owned = false;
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
  void SetName(XmlName name) { m_name = std::move(name); }
  bool IsText() const { return Name().empty(); }

  XMLTokenNode* Parent() const { return m_parent; }
  XMLTokenNode* FirstChild() const { return m_firstChild; }
  XMLTokenNode* LastChild() const { return m_lastChild; }
  XMLTokenNode* PrevSibling() const { return m_prev; }
  XMLTokenNode* NextSibling() const { return m_next; }
  XMLTokenAttr* FirstAttribute() const { return m_firstAttr; }
  XMLTokenAttr* LastAttribute() const { return m_lastAttr; }

  // Linking. Each unlinks the element first.
  void SetNameAndAppend(XMLTokenNode* parent, XmlName name);
  void PrependTo(XMLTokenNode* parent);
  void AppendTo(XMLTokenNode* parent);
  XMLTokenNode* InsertBefore(XMLTokenNode* sibling);
  XMLTokenNode* InsertAfter(XMLTokenNode* sibling);
  void Unlink();

  // Unlinks the element and deletes every descendant and every attribute.
  void FreeContents();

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

  XmlName m_name;
  XMLTokenNode* m_parent = nullptr;
  XMLTokenNode* m_firstChild = nullptr;
  XMLTokenNode* m_lastChild = nullptr;
  XMLTokenNode* m_prev = nullptr;
  XMLTokenNode* m_next = nullptr;
  XMLTokenAttr* m_firstAttr = nullptr;
  XMLTokenAttr* m_lastAttr = nullptr;
};

// The text of an attribute: wide characters carved from the tree's slabs
// beside the elements and attributes (one heap string per value made
// reading a tree of numbers mostly a matter of the heap). Room is taken as
// the text first needs it and doubles when it grows later.
class XmlText {
 public:
  XmlText() = default;
  ~XmlText() { Free(); }
  XmlText(const XmlText&) = delete;
  XmlText& operator=(const XmlText&) = delete;

  std::wstring_view View() const { return {m_data, m_size}; }
  size_t Size() const { return m_size; }
  void Assign(std::wstring_view text) {
    m_size = 0;
    Append(text);
  }
  void Append(std::wstring_view text);
  // Lengthens the text by `count` characters and returns where they go.
  wchar_t* Extend(size_t count);
  // Shortens the text to `size` characters (no more than it has).
  void Truncate(size_t size) {
    if (size < m_size) m_size = size;
  }
  void Clear() { m_size = 0; }
  // Gives the room back.
  void Free() noexcept;

 private:
  friend class XMLTokenNode;
  wchar_t* m_data = nullptr;
  size_t m_size = 0;
  size_t m_capacity = 0;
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
  std::wstring_view Value() const { return m_value.View(); }
  void AssignValue(std::wstring_view text) { m_value.Assign(text); }
  XMLTokenNode* Owner() const { return m_owner; }
  XMLTokenAttr* Prev() const { return m_prev; }
  XMLTokenAttr* Next() const { return m_next; }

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
  // Lengthens the value by `count` characters and returns where they go.
  wchar_t* ExtendValue(size_t count) { return m_value.Extend(count); }
  void TruncateValue(size_t size) { m_value.Truncate(size); }
  void AppendInt(int value);
  void ClearValue() { m_value.Clear(); }

  std::wstring ToText() const;

 private:
  friend class XMLTokenNode;
  void LinkLast(XMLTokenNode* owner);

  XmlName m_name;
  XmlText m_value;
  XMLTokenNode* m_owner = nullptr;
  XMLTokenAttr* m_prev = nullptr;
  XMLTokenAttr* m_next = nullptr;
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
        break;
      }
    }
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
  // Exactly the same text.
  bool Is(std::wstring_view text) const;
  std::string_view Utf8() const { return m_utf8; }
  std::wstring Wide() const;

 private:
  void ScanNonAscii();
  bool MatchesNonAscii(std::wstring_view name) const;

  std::string_view m_utf8;
  bool m_ascii = true;
  std::unique_ptr<std::wstring> m_wide;  // ill-formed input only
};

XMLTokenNode* FindXmlChild(const XMLTokenNode* element, const XmlNarrowName& name);
XMLTokenAttr* FindXmlAttr(const XMLTokenNode* element, const XmlNarrowName& name);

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
