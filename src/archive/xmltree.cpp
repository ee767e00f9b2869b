#include "archive/xmltree.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "archive/internal/xmlslab.h"

namespace {

const wchar_t* CheckName(const wchar_t* name) {
  if (!name) throw std::invalid_argument("XML lookup with a null name");
  return name;
}

inline bool IsTrimSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

// For names of one length: false when their first or last characters differ
// other than by ASCII case (which letters differ by alone), so that most
// different names are told apart without a full comparison.
inline bool MayBeSameName(const std::wstring& a, const std::wstring& b) {
  const size_t n = a.size();
  return n == 0 || (((a[0] ^ b[0]) | (a[n - 1] ^ b[n - 1])) & ~wchar_t{0x20}) == 0;
}

void AppendBlanks(std::wstring& out, int count) {
  if (count > 0) out.append(static_cast<size_t>(count), L' ');
}

}  // namespace

// ---------------------------------------------------------------------------
// XmlText

namespace {

// Bytes of one character in the held form: UTF-8, with the five- to seven-byte
// forms for values beyond it (a wide character is 32 bits).
inline size_t EncodedLength(uint32_t c) {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : c < 0x200000 ? 4 : c < 0x4000000 ? 5 : c < 0x80000000u ? 6 : 7;
}

inline char* EncodeChar(uint32_t c, char* out) {
  static constexpr uint8_t kLead[8] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
  const size_t n = EncodedLength(c);
  if (n == 1) {
    *out = static_cast<char>(c);
    return out + 1;
  }
  for (size_t i = n - 1; i > 0; --i) {
    out[i] = static_cast<char>(0x80 | (c & 0x3F));
    c >>= 6;
  }
  out[0] = static_cast<char>(kLead[n] | c);
  return out + n;
}

// Decodes held bytes (as EncodeChar writes them) into characters at `out`,
// or only counts them when `out` is null; returns their count. A form cut
// short reads the bits it has; a stray continuation byte reads as its bits.
size_t DecodeChars(std::string_view bytes, wchar_t* out) {
  const size_t n = bytes.size();
  size_t count = 0;
  for (size_t i = 0; i < n; ++count) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      if (out) out[count] = static_cast<wchar_t>(b);
      ++i;
      continue;
    }
    const size_t len = b >= 0xFE ? 7 : b >= 0xFC ? 6 : b >= 0xF8 ? 5 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    uint32_t c = len == 7 ? 0 : b & (0x7Fu >> len);
    size_t j = 1;
    for (; j < len && i + j < n && (static_cast<unsigned char>(bytes[i + j]) & 0xC0) == 0x80; ++j)
      c = (c << 6) | (static_cast<unsigned char>(bytes[i + j]) & 0x3F);
    if (out) out[count] = static_cast<wchar_t>(c);
    i += j;
  }
  return count;
}

inline size_t CountChars(std::string_view bytes) { return DecodeChars(bytes, nullptr); }

inline size_t WideBlockBytes(size_t count) { return sizeof(size_t) + count * sizeof(wchar_t); }

inline const wchar_t* WideChars(const void* block) {
  return reinterpret_cast<const wchar_t*>(static_cast<const char*>(block) + sizeof(size_t));
}

}  // namespace

std::wstring_view XmlText::View() const {
  if (m_size == 0) return {};
  uintptr_t word = m_wide.load(std::memory_order_acquire);
  if (!(word & ~kFlagBits)) {
    const std::string_view bytes = Bytes();
    const size_t count = (word & kNonAscii) == 0 ? bytes.size() : CountChars(bytes);
    void* made = bvxml::SlabHeap::Get(WideBlockBytes(count));
    *static_cast<size_t*>(made) = count;
    DecodeChars(bytes, const_cast<wchar_t*>(WideChars(made)));
    // Another thread may have made it meanwhile: the first one made stays.
    const uintptr_t desired = reinterpret_cast<uintptr_t>(made) | (word & kFlagBits);
    if (m_wide.compare_exchange_strong(word, desired, std::memory_order_acq_rel, std::memory_order_acquire))
      word = desired;
    else
      bvxml::SlabHeap::Put(made, WideBlockBytes(count));
  }
  const void* block = reinterpret_cast<const void*>(word & ~kFlagBits);
  return {WideChars(block), *static_cast<const size_t*>(block)};
}

std::wstring XmlText::Wide() const {
  if (const uintptr_t word = m_wide.load(std::memory_order_acquire); word & ~kFlagBits) {
    const void* block = reinterpret_cast<const void*>(word & ~kFlagBits);
    return std::wstring(WideChars(block), *static_cast<const size_t*>(block));
  }
  const std::string_view bytes = Bytes();
  std::wstring out(IsAscii() ? bytes.size() : CountChars(bytes), L'\0');
  DecodeChars(bytes, out.data());
  return out;
}

bool XmlText::Equals(std::wstring_view text) const {
  if (!IsAscii()) return Wide() == text;
  if (text.size() != m_size) return false;
  const char* data = Data();
  for (size_t i = 0; i < m_size; ++i)
    if (text[i] != static_cast<wchar_t>(static_cast<unsigned char>(data[i]))) return false;
  return true;
}

void XmlText::Append(std::wstring_view text) {
  if (text.empty()) return;
  size_t n = 0;
  for (wchar_t c : text) n += EncodedLength(static_cast<uint32_t>(c));
  // `text` may be this text's own wide form: it is read before that goes.
  char* out = Reserve(n);
  for (wchar_t c : text) out = EncodeChar(static_cast<uint32_t>(c), out);
  m_size += static_cast<uint32_t>(n);
  DropWide();
  if (n != text.size()) SetFlags(Flags() | kNonAscii);
}

void XmlText::Truncate(size_t size) {
  if (size >= m_size) return;
  DropWide();
  m_size = static_cast<uint32_t>(size);
  if (!IsAscii()) {
    const char* data = Data();
    bool ascii = true;
    for (size_t i = 0; i < size && ascii; ++i) ascii = static_cast<unsigned char>(data[i]) < 0x80;
    if (ascii) SetFlags(Flags() & ~kNonAscii);
  }
}

char* XmlText::Reserve(size_t count) {
  const size_t size = m_size;
  const size_t capacity = Capacity();
  if (count > capacity - size) {
    if (count > kMaxBytes - size) throw std::bad_alloc();
    // Exactly what is asked the first time a text leaves its own room (most
    // values are set once), at least double after that; rounded up to the
    // slabs' alignment.
    size_t want = size + count;
    if (OnSlab()) want = std::max(want, std::min(capacity * 2, kMaxBytes));
    want = (want + 7) & ~size_t{7};
    auto* data = static_cast<char*>(bvxml::SlabHeap::Get(want));
    if (size) std::memcpy(data, Data(), size);
    if (OnSlab()) bvxml::SlabHeap::Put(SlabData(), capacity);
    SetSlab(data, static_cast<uint32_t>(want));
    SetFlags(Flags() | kOnSlab);
  }
  return Data() + size;
}

void XmlText::DropWideBlock() noexcept {
  const uintptr_t word = m_wide.load(std::memory_order_relaxed);
  if (void* block = reinterpret_cast<void*>(word & ~kFlagBits)) {
    m_wide.store(word & kFlagBits, std::memory_order_relaxed);
    bvxml::SlabHeap::Put(block, WideBlockBytes(*static_cast<size_t*>(block)));
  }
}

void XmlText::CopyFrom(const XmlText& other) {
  Clear();
  if (other.m_size) std::memcpy(Reserve(other.m_size), other.Data(), other.m_size);
  m_size = other.m_size;
  SetFlags(Flags() | (other.Flags() & kNonAscii));
}

void XmlText::Free() noexcept {
  DropWide();
  if (OnSlab()) bvxml::SlabHeap::Put(SlabData(), SlabCapacity());
  m_size = 0;
  m_wide.store(0, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// XMLTokenNode

XMLTokenNode::XMLTokenNode(XMLTokenNode* parent, XmlName name) : m_name(std::move(name)) {
  if (parent) LinkLast(parent);
}

XMLTokenNode::XMLTokenNode(XMLTokenNode* parent, const wchar_t* name) : m_name(name) {
  if (parent) LinkLast(parent);
}

XMLTokenNode::~XMLTokenNode() { FreeContents(); }

void XMLTokenNode::LinkLast(XMLTokenNode* parent) {
  m_parent = parent;
  m_next = nullptr;
  if (XMLTokenNode* first = parent->m_firstChild) {
    m_prev = first->m_prev;
    m_prev->m_next = this;
    first->m_prev = this;
  } else {
    m_prev = this;
    parent->m_firstChild = this;
  }
}

void XMLTokenNode::Unlink() {
  if (m_parent) {
    XMLTokenNode* first = m_parent->m_firstChild;
    if (this == first) {
      // The last child moves its mark to the new first.
      m_parent->m_firstChild = m_next;
      if (m_next) m_next->m_prev = m_prev;
    } else {
      m_prev->m_next = m_next;
      if (m_next)
        m_next->m_prev = m_prev;
      else
        first->m_prev = m_prev;
    }
  } else {
    if (m_prev) m_prev->m_next = m_next;
    if (m_next) m_next->m_prev = m_prev;
  }
  m_parent = m_prev = m_next = nullptr;
}

void XMLTokenNode::SetNameAndAppend(XMLTokenNode* parent, XmlName name) {
  Unlink();
  m_name = std::move(name);
  if (parent) LinkLast(parent);
}

void XMLTokenNode::PrependTo(XMLTokenNode* parent) {
  Unlink();
  if (!parent) return;
  m_parent = parent;
  m_next = parent->m_firstChild;
  if (m_next) {
    m_prev = m_next->m_prev;
    m_next->m_prev = this;
  } else {
    m_prev = this;
  }
  parent->m_firstChild = this;
}

void XMLTokenNode::AppendTo(XMLTokenNode* parent) {
  Unlink();
  if (parent) LinkLast(parent);
}

XMLTokenNode* XMLTokenNode::InsertBefore(XMLTokenNode* sibling) {
  if (!sibling || sibling == this) return sibling;
  Unlink();
  XMLTokenNode* parent = sibling->m_parent;
  m_parent = parent;
  m_next = sibling;
  m_prev = sibling->m_prev;
  sibling->m_prev = this;
  if (parent && parent->m_firstChild == sibling)
    parent->m_firstChild = this;  // m_prev is the last child
  else if (m_prev)
    m_prev->m_next = this;
  return sibling;
}

XMLTokenNode* XMLTokenNode::InsertAfter(XMLTokenNode* sibling) {
  if (!sibling || sibling == this) return sibling;
  Unlink();
  XMLTokenNode* parent = sibling->m_parent;
  m_parent = parent;
  m_prev = sibling;
  m_next = sibling->m_next;
  sibling->m_next = this;
  if (m_next)
    m_next->m_prev = this;
  else if (parent)
    parent->m_firstChild->m_prev = this;
  return sibling;
}

// Freeing of elements with their subtrees, into one run of slab blocks.
struct XmlTreeFreeing {
  static void FreeAttributes(XMLTokenNode* node, bvxml::SlabHeap::Batch& batch);
  static void FreeSubtree(XMLTokenNode* top, bvxml::SlabHeap::Batch& batch);
};

void XmlTreeFreeing::FreeAttributes(XMLTokenNode* node, bvxml::SlabHeap::Batch& batch) {
  for (XMLTokenAttr* a = node->m_firstAttr; a;) {
    XMLTokenAttr* next = a->Next();
    // Taken apart here rather than by its destructor, which would unlink it
    // and free its value piece by piece: only its name and its value's
    // blocks hold more. The flags are looked at once: most values are held
    // in place, without a wide form.
    XmlText& value = a->m_value;
    const uintptr_t word = value.m_wide.load(std::memory_order_relaxed);
    if (word & ~XmlText::kNonAscii) {
      if (word & ~XmlText::kFlagBits) value.DropWideBlock();
      if (word & XmlText::kOnSlab) batch.Put(value.SlabData(), value.SlabCapacity());
    }
    a->m_name.~XmlName();
    batch.Put(a, sizeof(XMLTokenAttr));
    a = next;
  }
  node->m_firstAttr = node->m_lastAttr = nullptr;
}

void XmlTreeFreeing::FreeSubtree(XMLTokenNode* top, bvxml::SlabHeap::Batch& batch) {
  // Down through first children to a leaf, free it, go on with its next
  // sibling or its parent: no recursion, whatever the depth, and the blocks
  // go mostly in the order they were carved. Nothing here is unlinked piece
  // by piece (the whole subtree goes, so the links back are left as they
  // are), and slab blocks are handed back a run at a time.
  XMLTokenNode* n = top->m_firstChild;
  while (n) {
    while (n->m_firstChild) n = n->m_firstChild;
    // n is a leaf and its parent's first child.
    XMLTokenNode* parent = n->m_parent;
    XMLTokenNode* after = n->m_next;
    parent->m_firstChild = after;
    XMLTokenNode* next = after ? after : parent;
    FreeAttributes(n, batch);
    // A leaf without attributes now: only its name holds more.
    n->m_name.~XmlName();
    batch.Put(n, sizeof(XMLTokenNode));
    if (next == top) break;
    n = next;
  }
  top->m_firstChild = nullptr;
  FreeAttributes(top, batch);
}

void XMLTokenNode::FreeContents() {
  Unlink();
  bvxml::SlabHeap::Batch batch;
  XmlTreeFreeing::FreeSubtree(this, batch);
}

void XMLTokenNode::Delete(XMLTokenNode* node) { DeleteEach(&node, 1); }

void XMLTokenNode::DeleteEach(XMLTokenNode* const* nodes, size_t count) {
  // Each element goes with its subtree, in the same run of blocks handed
  // back (an element and its attributes are mostly carved side by side):
  // its destructor would free its contents and then the element apart.
  bvxml::SlabHeap::Batch batch;
  for (size_t i = 0; i < count; ++i) {
    XMLTokenNode* node = nodes[i];
    if (!node) continue;
    if (node->m_parent || node->m_prev || node->m_next) node->Unlink();
    // A leaf (the usual case) has only its attributes to free.
    if (node->m_firstChild)
      XmlTreeFreeing::FreeSubtree(node, batch);
    else
      XmlTreeFreeing::FreeAttributes(node, batch);
    node->m_name.~XmlName();
    batch.Put(node, sizeof(XMLTokenNode));
  }
}

int XMLTokenNode::CountChildren() const {
  int count = 0;
  for (const XMLTokenNode* c = m_firstChild; c; c = c->m_next) ++count;
  return count;
}

int XMLTokenNode::CountAttributes() const {
  int count = 0;
  for (const XMLTokenAttr* a = m_firstAttr; a; a = a->Next()) ++count;
  return count;
}

XMLTokenNode* XMLTokenNode::FindChild(const wchar_t* name) const {
  const std::wstring_view wanted(CheckName(name));  // measured once, not per entry
  for (XMLTokenNode* c = m_firstChild; c; c = c->m_next)
    if (XmlNameEquals(c->Name(), wanted)) return c;
  return nullptr;
}

XMLTokenNode* XMLTokenNode::FindNextSibling(const wchar_t* name) const {
  const std::wstring_view wanted(CheckName(name));  // measured once, not per entry
  for (XMLTokenNode* c = m_next; c; c = c->m_next)
    if (XmlNameEquals(c->Name(), wanted)) return c;
  return nullptr;
}

XMLTokenNode* XMLTokenNode::NextSameNamedNode() const {
  for (XMLTokenNode* c = m_next; c; c = c->m_next)
    if (XmlNameEquals(c->Name(), Name())) return c;
  return nullptr;
}

XMLTokenAttr* XMLTokenNode::FindAttribute(const wchar_t* name) const {
  const std::wstring_view wanted(CheckName(name));  // measured once, not per entry
  if (!MayHaveAttribute(XmlNameSign(wanted))) return nullptr;
  for (XMLTokenAttr* a = m_firstAttr; a; a = a->Next())
    if (XmlNameEquals(a->Name(), wanted)) return a;
  return nullptr;
}

bool XMLTokenNode::NameIs(const wchar_t* name) const { return XmlNameEquals(Name(), CheckName(name)); }

XMLTokenNode* XMLTokenNode::FindPath(const wchar_t* dottedPath) {
  std::wstring_view path(CheckName(dottedPath));
  XMLTokenNode* node = this;
  if (path.empty()) return node;
  size_t start = 0;
  std::wstring segment;
  while (node) {
    size_t dot = path.find(L'.', start);
    segment.assign(
        path.substr(start, dot == std::wstring_view::npos ? std::wstring_view::npos : dot - start));
    node = node->FindChild(segment.c_str());
    if (dot == std::wstring_view::npos) break;
    start = dot + 1;
  }
  return node;
}

namespace {
const XMLTokenAttr* TextAttr(const XMLTokenNode* textNode) {
  for (const XMLTokenAttr* a = textNode->FirstAttribute(); a; a = a->Next())
    if (a->Name().empty()) return a;
  return nullptr;
}
}  // namespace

std::wstring XMLTokenNode::GetText() const { return GetTextDeep(1); }

std::wstring XMLTokenNode::GetTextDeep(int depth) const {
  std::wstring out;
  if (depth <= 0) return out;
  const XMLTokenNode* n = m_firstChild;
  int level = 1;
  while (n) {
    if (n->IsText()) {
      if (const XMLTokenAttr* a = TextAttr(n)) out += a->ValueText();
    } else if (n->m_firstChild && level < depth) {
      n = n->m_firstChild;
      ++level;
      continue;
    }
    while (n != this && !n->m_next) {
      n = n->m_parent;
      --level;
    }
    if (n == this) break;
    n = n->m_next;
  }
  return out;
}

std::wstring XMLTokenNode::GetPath(wchar_t separator, bool withRoot) const {
  std::wstring out;
  const XMLTokenNode* n = this;
  // Names from this element up; the root (no parent) only with the flag.
  bool first = true;
  while (n) {
    if (!n->m_parent && !withRoot) break;
    if (!first) out.insert(out.begin(), separator);
    out.insert(0, n->Name());
    first = false;
    n = n->m_parent;
  }
  return out;
}

XMLTokenNode* XMLTokenNode::WalkNext(int* direction, const XMLTokenNode* root) {
  int dummy;
  int& dir = direction ? *direction : dummy;
  if (m_firstChild) {
    dir = -1;
    return m_firstChild;
  }
  if (this != root) {
    if (m_next) {
      dir = 0;
      return m_next;
    }
    for (XMLTokenNode* a = m_parent; a && a != root; a = a->m_parent) {
      if (a->m_next) {
        dir = 1;
        return a->m_next;
      }
    }
  }
  dir = 1;
  return nullptr;
}

XMLTokenNode* XMLTokenNode::WalkNext(const XMLTokenNode* root) { return WalkNext(nullptr, root); }

XMLTokenNode* XMLTokenNode::CloneShallow(XMLTokenNode* newParent) const {
  auto* copy = new XMLTokenNode(newParent, m_name);
  // Values are copied as held: running them through the reference decoder
  // again would turn a stored "&amp;" into "&".
  for (const XMLTokenAttr* a = m_firstAttr; a; a = a->Next()) {
    auto* ca = new XMLTokenAttr(nullptr, a->m_name);
    ca->m_value.CopyFrom(a->m_value);
    ca->LinkLast(copy);
  }
  return copy;
}

XMLTokenNode* XMLTokenNode::CloneDeep(XMLTokenNode* newParent) const {
  XMLTokenNode* root = CloneShallow(newParent);
  const XMLTokenNode* s = m_firstChild;
  XMLTokenNode* dparent = root;  // the copy of s's parent
  while (s) {
    XMLTokenNode* d = s->CloneShallow(dparent);
    if (s->m_firstChild) {
      dparent = d;
      s = s->m_firstChild;
      continue;
    }
    while (s != this && !s->m_next) {
      s = s->m_parent;
      dparent = dparent->m_parent;
    }
    if (s == this) break;
    s = s->m_next;
  }
  return root;
}

void XMLTokenNode::OpenTag(std::wstring& out, int level, bool pretty) const {
  if (const XMLTokenNode* prev = PrevSibling(); prev && prev->Name().empty()) level = 0;
  const bool named = !Name().empty();
  if (named) {
    AppendBlanks(out, level * 2);
    out += L'<';
    out += Name();
  }
  const bool multiLine = pretty && named && m_firstAttr && m_firstAttr->Next();
  for (const XMLTokenAttr* a = m_firstAttr; a; a = a->Next()) {
    if (multiLine) {
      // One attribute a line, in a column four places past the name.
      out += L'\n';
      AppendBlanks(out, static_cast<int>(Name().size()) + level * 2 + 3);
    }
    if (named) out += L' ';
    if (a->Name().empty()) {
      XmlEscapeAppend(out, a->ValueText());
    } else {
      out += a->Name();
      out += L"=\"";
      XmlEscapeAppend(out, a->ValueText());
      out += L'"';
    }
  }
  if (named) {
    out += m_firstChild ? L">" : L"/>";
    if (pretty && !(m_firstChild && m_firstChild->Name().empty())) out += L'\n';
  }
}

void XMLTokenNode::CloseTag(std::wstring& out, int level, bool pretty) const {
  if (Name().empty()) return;
  if (const XMLTokenNode* last = LastChild(); last && last->Name().empty()) level = 0;
  AppendBlanks(out, level * 2);
  out += L"</";
  out += Name();
  out += L'>';
  if (pretty) out += L'\n';
}

void XMLTokenNode::Write(const wchar_t* header, std::wstring& out, int indent, bool pretty) const {
  out.clear();
  if (header) {
    out += header;
    out += L'\n';
  }
  const XMLTokenNode* n = this;
  int level = indent;
  for (;;) {
    n->OpenTag(out, level, pretty);
    if (n->m_firstChild) {
      n = n->m_firstChild;
      if (pretty) ++level;
      continue;
    }
    for (;;) {
      if (n == this) return;
      if (n->m_next) {
        n = n->m_next;
        break;
      }
      n = n->m_parent;
      if (pretty) --level;
      n->CloseTag(out, level, pretty);
    }
  }
}

void XMLTokenNode_Delete(XMLTokenNode* node) { XMLTokenNode::Delete(node); }

// ---------------------------------------------------------------------------
// XMLTokenAttr

XMLTokenAttr::XMLTokenAttr(XMLTokenNode* owner, XmlName name) : m_name(std::move(name)) {
  if (owner) LinkLast(owner);
}

XMLTokenAttr::XMLTokenAttr(XMLTokenNode* owner, const wchar_t* name) : m_name(name) {
  if (owner) LinkLast(owner);
}

XMLTokenAttr::~XMLTokenAttr() { Unlink(); }

void XMLTokenAttr::LinkLast(XMLTokenNode* owner) {
  // Elements carry a dozen attributes and more, each checked against all
  // before it: the element's signs pass over most new names at once, and
  // names of another length are passed over without a call.
  const std::wstring& name = Name();
  const uint64_t sign = XmlNameSign(name);
  if (owner->MayHaveAttribute(sign)) {
    for (XMLTokenAttr* a = owner->m_firstAttr; a; a = a->Next()) {
      const std::wstring& other = a->Name();
      if (other.size() == name.size() && (&other == &name || (MayBeSameName(other, name) && XmlNameEquals(other, name)))) {
        delete a;
        break;
      }
    }
  }
  owner->m_attrSigns |= sign;
  XMLTokenAttr* last = owner->m_lastAttr;
  m_nextLink = LinkTo(owner) | kOwnerLink;
  if (last)
    last->m_nextLink = LinkTo(this);
  else
    owner->m_firstAttr = this;
  owner->m_lastAttr = this;
}

XMLTokenNode* XMLTokenAttr::Owner() const {
  for (const XMLTokenAttr* a = this;;) {
    const uintptr_t next = a->m_nextLink;
    if (next & kOwnerLink) return OwnerOf(next);
    if (!next) return nullptr;
    a = Neighbour(next);
  }
}

XMLTokenAttr* XMLTokenAttr::Prev() const {
  const XMLTokenNode* owner = Owner();
  if (!owner) return nullptr;
  XMLTokenAttr* prev = nullptr;
  for (XMLTokenAttr* a = owner->m_firstAttr; a != this; a = a->Next()) prev = a;
  return prev;
}

void XMLTokenAttr::Unlink() {
  if (!m_nextLink) return;
  XMLTokenNode* owner = Owner();
  XMLTokenAttr* prev = nullptr;
  for (XMLTokenAttr* a = owner->m_firstAttr; a != this; a = a->Next()) prev = a;
  const uintptr_t next = m_nextLink;
  if (prev)
    prev->m_nextLink = next;
  else
    owner->m_firstAttr = Neighbour(next);
  if (next & kOwnerLink) owner->m_lastAttr = prev;
  m_nextLink = 0;
}

bool XMLTokenAttr::NameIs(const wchar_t* name) const { return XmlNameEquals(Name(), CheckName(name)); }

void XMLTokenAttr::SetValue(std::wstring_view text, bool trim) {
  if (trim) {
    size_t b = 0, e = text.size();
    while (b < e && IsTrimSpace(text[b])) ++b;
    while (e > b && IsTrimSpace(text[e - 1])) --e;
    text = text.substr(b, e - b);
  }
  std::wstring plain;
  XmlUnescapeAppend(plain, text);
  m_value.Append(plain);
}

void XMLTokenAttr::SetQuotedValue(std::wstring_view token) {
  if (!token.empty() && (token[0] == L'"' || token[0] == L'\'' || token[0] == L'`')) {
    std::wstring plain;
    XmlUnescapeAppend(plain, token.substr(1), token[0]);
    m_value.Append(plain);
  } else {
    SetValue(token, false);
  }
}

void XMLTokenAttr::AppendInt(int value) { m_value.Append(std::to_wstring(value)); }

std::wstring XMLTokenAttr::ToText() const {
  std::wstring out;
  if (Name().empty()) {
    XmlEscapeAppend(out, ValueText());
  } else {
    out = Name();
    out += L"=\"";
    XmlEscapeAppend(out, ValueText());
    out += L'"';
  }
  return out;
}

// ---------------------------------------------------------------------------
// Element utilities

std::wstring GetXmlAttr(const XMLTokenNode* element, const wchar_t* name, const wchar_t* defaultValue) {
  if (element) {
    if (const XMLTokenAttr* a = element->FindAttribute(name)) return a->ValueText();
  }
  return defaultValue ? defaultValue : L"";
}

XMLTokenAttr* FindXmlAttr(XMLTokenNode* element, const wchar_t* name, bool create) {
  if (!element) return nullptr;
  if (XMLTokenAttr* a = element->FindAttribute(name)) return a;
  return create ? new XMLTokenAttr(element, name) : nullptr;
}

void SetXmlAttrInt(XMLTokenNode* element, const wchar_t* name, int value) {
  if (!element) return;
  XMLTokenAttr* a = FindXmlAttr(element, name, true);
  a->ClearValue();
  a->AppendInt(value);
}

// Attributes are made by the million: one keeps to 40 bytes with a short
// value held in place.
static_assert(sizeof(XmlText) == 24 && sizeof(XMLTokenAttr) <= 40);
// Elements likewise: one keeps to a cache line's 64 bytes.
static_assert(sizeof(XMLTokenNode) <= 64);
