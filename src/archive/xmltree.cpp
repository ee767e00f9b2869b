#include "archive/xmltree.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "platform/sys/ascii.h"

namespace {

const wchar_t* CheckName(const wchar_t* name) {
    if (!name) throw std::invalid_argument("XML lookup with a null name");
    return name;
}

inline bool IsTrimSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

void AppendBlanks(std::wstring& out, int count) {
    if (count > 0) out.append(static_cast<size_t>(count), L' ');
}

#if defined(__SANITIZE_ADDRESS__)
#define BELVOR_XML_PLAIN_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BELVOR_XML_PLAIN_HEAP 1
#endif
#endif

// Elements and attributes are carved in order from slabs of kSlabSize bytes:
// trees are built by the million when projects load, and one heap block per
// element and attribute made both building and freeing them slow (and the
// next tree's blocks scattered over the heap). Each thread carves from its own
// current slab; any thread may free. A slab counts its live objects and goes
// back to the heap when the last one is freed and its thread has moved on to
// another slab. A slab therefore stays while any object in it lives.
//
// Under AddressSanitizer every object is a heap block of its own, so that
// use after free is still caught.
class SlabHeap {
public:
    static void* Get(size_t size) {
#ifdef BELVOR_XML_PLAIN_HEAP
        return ::operator new(size);
#else
        if (size > kMaxObject) return ::operator new(size);
        size = (size + kAlign - 1) & ~(kAlign - 1);
        if (t_closed) {
            // The thread is ending: a slab of its own for this one object.
            Slab* slab = NewSlab();
            slab->live.store(1, std::memory_order_relaxed);
            return reinterpret_cast<char*>(slab) + kHeader;
        }
        Current& c = t_current;
        if (!c.slab || static_cast<size_t>(c.end - c.next) < size) c.Replace();
        void* p = c.next;
        c.next += size;
        ++c.carved;
        return p;
#endif
    }

    static void Put(void* p, size_t size) noexcept {
        if (!p) return;
#ifdef BELVOR_XML_PLAIN_HEAP
        (void)size;
        ::operator delete(p);
#else
        if (size > kMaxObject) {
            ::operator delete(p);
            return;
        }
        Release(SlabOf(p), 1);
#endif
    }

    struct Slab {
        std::atomic<size_t> live;
    };

    // Frees many blocks, counting consecutive ones of one slab as one.
    class Batch {
    public:
        Batch() = default;
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        ~Batch() { Flush(); }
        void Put(void* p, size_t size) noexcept {
#ifdef BELVOR_XML_PLAIN_HEAP
            SlabHeap::Put(p, size);
#else
            if (size > kMaxObject) {
                ::operator delete(p);
                return;
            }
            Slab* slab = SlabOf(p);
            if (slab != m_slab) {
                Flush();
                m_slab = slab;
            }
            ++m_count;
#endif
        }

    private:
        void Flush() noexcept {
#ifndef BELVOR_XML_PLAIN_HEAP
            if (m_count) Release(m_slab, m_count);
            m_slab = nullptr;
            m_count = 0;
#endif
        }
        Slab* m_slab = nullptr;
        size_t m_count = 0;
    };

private:
    static constexpr size_t kSlabSize = 16 << 10;
    static constexpr size_t kHeader = 64;
    static constexpr size_t kAlign = 16;
    static constexpr size_t kMaxObject = 512;
    // A slab being carved counts this many extra live objects, so that it
    // is not freed before its thread is done with it.
    static constexpr size_t kCarving = size_t{1} << 40;

    static Slab* SlabOf(void* p) {
        return reinterpret_cast<Slab*>(reinterpret_cast<uintptr_t>(p) & ~(kSlabSize - 1));
    }

    static Slab* NewSlab() {
        void* mem = ::operator new(kSlabSize, std::align_val_t(kSlabSize));
        return new (mem) Slab{};
    }

    static void Release(Slab* slab, size_t count) noexcept {
        if (slab->live.fetch_sub(count, std::memory_order_acq_rel) == count) {
            slab->~Slab();
            ::operator delete(static_cast<void*>(slab), std::align_val_t(kSlabSize));
        }
    }

    struct Current {
        Slab* slab = nullptr;
        char* next = nullptr;
        char* end = nullptr;
        size_t carved = 0;

        // Hands the slab over to its objects and starts a new one.
        void Retire() noexcept {
            if (!slab) return;
            Release(slab, kCarving - carved);
            slab = nullptr;
            next = end = nullptr;
            carved = 0;
        }
        void Replace() {
            Retire();
            slab = NewSlab();
            slab->live.store(kCarving, std::memory_order_relaxed);
            next = reinterpret_cast<char*>(slab) + kHeader;
            end = reinterpret_cast<char*>(slab) + kSlabSize;
        }
        ~Current() {
            Retire();
            t_closed = true;
        }
    };
    static thread_local Current t_current;
    static thread_local bool t_closed;
};

thread_local SlabHeap::Current SlabHeap::t_current;
thread_local bool SlabHeap::t_closed = false;

using NodePool = SlabHeap;
using AttrPool = SlabHeap;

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
    std::unordered_map<std::string, std::unique_ptr<const std::wstring>> names;
};

SharedNameTable& SharedNames() {
    // Never destroyed: elements freed late in the process may still use it.
    static SharedNameTable* table = new SharedNameTable;
    return *table;
}

thread_local const std::wstring* t_nameCache[kNameCacheSize];

}  // namespace

namespace {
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
    auto it = table.names.find(std::string(ascii));
    if (it == table.names.end()) {
        if (table.names.size() >= kMaxSharedNames) return nullptr;
        it = table.names.emplace(std::string(ascii), std::make_unique<const std::wstring>(ascii.begin(), ascii.end()))
                 .first;
    }
    slot = it->second.get();
    return slot;
}

void* XMLTokenNode::operator new(size_t size) { return NodePool::Get(size); }
void XMLTokenNode::operator delete(void* p, size_t size) noexcept { NodePool::Put(p, size); }
void* XMLTokenAttr::operator new(size_t size) { return AttrPool::Get(size); }
void XMLTokenAttr::operator delete(void* p, size_t size) noexcept { AttrPool::Put(p, size); }

bool XmlNameEquals(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && bvsys::AsciiLower(a[i]) != bvsys::AsciiLower(b[i])) return false;
    }
    return true;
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
    m_prev = parent->m_lastChild;
    m_next = nullptr;
    if (m_prev) m_prev->m_next = this; else parent->m_firstChild = this;
    parent->m_lastChild = this;
}

void XMLTokenNode::Unlink() {
    if (m_parent) {
        if (m_prev) m_prev->m_next = m_next; else m_parent->m_firstChild = m_next;
        if (m_next) m_next->m_prev = m_prev; else m_parent->m_lastChild = m_prev;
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
    if (m_next) m_next->m_prev = this; else parent->m_lastChild = this;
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
    if (m_prev) m_prev->m_next = this; else if (parent) parent->m_firstChild = this;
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
    if (m_next) m_next->m_prev = this; else if (parent) parent->m_lastChild = this;
    return sibling;
}

void XMLTokenNode::FreeContents() {
    Unlink();
    // Down through last children to a leaf, free it, go on with its previous
    // sibling or its parent: no recursion, whatever the depth. Nothing here is
    // unlinked piece by piece (the whole subtree goes), and slab blocks are
    // handed back a run at a time.
    SlabHeap::Batch batch;
    auto freeAttributes = [&batch](XMLTokenNode* node) {
        for (XMLTokenAttr* a = node->m_lastAttr; a;) {
            XMLTokenAttr* next = a->m_prev;
            a->m_owner = nullptr;
            a->~XMLTokenAttr();
            batch.Put(a, sizeof(XMLTokenAttr));
            a = next;
        }
        node->m_firstAttr = node->m_lastAttr = nullptr;
    };
    XMLTokenNode* n = m_lastChild;
    while (n) {
        while (n->m_lastChild) n = n->m_lastChild;
        // n is a leaf and its parent's last child.
        XMLTokenNode* parent = n->m_parent;
        XMLTokenNode* prev = n->m_prev;
        parent->m_lastChild = prev;
        if (prev) prev->m_next = nullptr; else parent->m_firstChild = nullptr;
        XMLTokenNode* next = prev ? prev : parent;
        freeAttributes(n);
        n->m_parent = n->m_prev = n->m_next = nullptr;
        n->~XMLTokenNode();
        batch.Put(n, sizeof(XMLTokenNode));
        if (next == this) break;
        n = next;
    }
    m_firstChild = m_lastChild = nullptr;
    freeAttributes(this);
}

int XMLTokenNode::CountChildren() const {
    int count = 0;
    for (const XMLTokenNode* c = m_firstChild; c; c = c->m_next) ++count;
    return count;
}

int XMLTokenNode::CountAttributes() const {
    int count = 0;
    for (const XMLTokenAttr* a = m_firstAttr; a; a = a->m_next) ++count;
    return count;
}

XMLTokenNode* XMLTokenNode::FindChild(const wchar_t* name) const {
    CheckName(name);
    for (XMLTokenNode* c = m_firstChild; c; c = c->m_next)
        if (XmlNameEquals(c->Name(), name)) return c;
    return nullptr;
}

XMLTokenNode* XMLTokenNode::FindNextSibling(const wchar_t* name) const {
    CheckName(name);
    for (XMLTokenNode* c = m_next; c; c = c->m_next)
        if (XmlNameEquals(c->Name(), name)) return c;
    return nullptr;
}

XMLTokenNode* XMLTokenNode::NextSameNamedNode() const {
    for (XMLTokenNode* c = m_next; c; c = c->m_next)
        if (XmlNameEquals(c->Name(), Name())) return c;
    return nullptr;
}

XMLTokenAttr* XMLTokenNode::FindAttribute(const wchar_t* name) const {
    CheckName(name);
    for (XMLTokenAttr* a = m_firstAttr; a; a = a->m_next)
        if (XmlNameEquals(a->Name(), name)) return a;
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
        segment.assign(path.substr(start, dot == std::wstring_view::npos ? std::wstring_view::npos : dot - start));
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
            if (const XMLTokenAttr* a = TextAttr(n)) out += a->Value();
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
    if (m_firstChild) { dir = -1; return m_firstChild; }
    if (this != root) {
        if (m_next) { dir = 0; return m_next; }
        for (XMLTokenNode* a = m_parent; a && a != root; a = a->m_parent) {
            if (a->m_next) { dir = 1; return a->m_next; }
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
    for (const XMLTokenAttr* a = m_firstAttr; a; a = a->m_next) {
        auto* ca = new XMLTokenAttr(nullptr, a->m_name);
        ca->m_value = a->m_value;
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
    if (m_prev && m_prev->Name().empty()) level = 0;
    const bool named = !Name().empty();
    if (named) {
        AppendBlanks(out, level * 2);
        out += L'<';
        out += Name();
    }
    const bool multiLine = pretty && named && m_firstAttr && m_firstAttr->m_next;
    for (const XMLTokenAttr* a = m_firstAttr; a; a = a->m_next) {
        if (multiLine) {
            // One attribute a line, in a column four places past the name.
            out += L'\n';
            AppendBlanks(out, static_cast<int>(Name().size()) + level * 2 + 3);
        }
        if (named) out += L' ';
        if (a->Name().empty()) {
            XmlEscapeAppend(out, a->m_value);
        } else {
            out += a->Name();
            out += L"=\"";
            XmlEscapeAppend(out, a->m_value);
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
    if (m_lastChild && m_lastChild->Name().empty()) level = 0;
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
            if (n->m_next) { n = n->m_next; break; }
            n = n->m_parent;
            if (pretty) --level;
            n->CloseTag(out, level, pretty);
        }
    }
}

void XMLTokenNode_Delete(XMLTokenNode* node) { delete node; }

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
    for (XMLTokenAttr* a = owner->m_firstAttr; a; a = a->m_next) {
        if (XmlNameEquals(a->Name(), Name())) {
            delete a;
            break;
        }
    }
    m_owner = owner;
    m_prev = owner->m_lastAttr;
    m_next = nullptr;
    if (m_prev) m_prev->m_next = this; else owner->m_firstAttr = this;
    owner->m_lastAttr = this;
}

void XMLTokenAttr::Unlink() {
    if (m_owner) {
        if (m_prev) m_prev->m_next = m_next; else m_owner->m_firstAttr = m_next;
        if (m_next) m_next->m_prev = m_prev; else m_owner->m_lastAttr = m_prev;
    }
    m_owner = nullptr;
    m_prev = m_next = nullptr;
}

bool XMLTokenAttr::NameIs(const wchar_t* name) const { return XmlNameEquals(Name(), CheckName(name)); }

void XMLTokenAttr::SetValue(std::wstring_view text, bool trim) {
    if (trim) {
        size_t b = 0, e = text.size();
        while (b < e && IsTrimSpace(text[b])) ++b;
        while (e > b && IsTrimSpace(text[e - 1])) --e;
        text = text.substr(b, e - b);
    }
    XmlUnescapeAppend(m_value, text);
}

void XMLTokenAttr::SetQuotedValue(std::wstring_view token) {
    if (!token.empty() && (token[0] == L'"' || token[0] == L'\'' || token[0] == L'`')) {
        XmlUnescapeAppend(m_value, token.substr(1), token[0]);
    } else {
        SetValue(token, false);
    }
}

void XMLTokenAttr::AppendInt(int value) { m_value += std::to_wstring(value); }

std::wstring XMLTokenAttr::ToText() const {
    std::wstring out;
    if (Name().empty()) {
        XmlEscapeAppend(out, m_value);
    } else {
        out = Name();
        out += L"=\"";
        XmlEscapeAppend(out, m_value);
        out += L'"';
    }
    return out;
}

// ---------------------------------------------------------------------------
// Element utilities

std::wstring GetXmlAttr(const XMLTokenNode* element, const wchar_t* name, const wchar_t* defaultValue) {
    if (element) {
        if (const XMLTokenAttr* a = element->FindAttribute(name)) return a->Value();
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

// ---------------------------------------------------------------------------
// Character references

namespace {

inline int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// The state of one reference being decoded: the characters after "&" are
// matched against all seven forms at once.
struct EntityStep {
    enum Result { Alive, Dead, Done };
    wchar_t body[8];
    int len = 0;
    char32_t value = 0;

    Result Feed(wchar_t c) {
        if (len >= 7) return Dead;
        body[len++] = c;
        // Numeric forms.
        if (body[0] == L'#') {
            if (len == 1) return Alive;
            bool hex = bvsys::AsciiLower(body[1]) == L'x';
            int first = hex ? 2 : 1;
            if (hex && len == 2) return Alive;
            if (c == L';') {
                int digits = len - 1 - first;
                if (digits < 1) return Dead;
                value = 0;
                for (int i = first; i < len - 1; ++i)
                    value = value * (hex ? 16 : 10) + static_cast<char32_t>(HexDigit(body[i]));
                return Done;
            }
            int digits = len - first;
            if (digits > 4) return Dead;
            if (hex ? HexDigit(c) < 0 : !(c >= L'0' && c <= L'9')) return Dead;
            return Alive;
        }
        static const wchar_t* const kNames[] = {L"quot;", L"amp;", L"apos;", L"lt;", L"gt;"};
        static const wchar_t kChars[] = {L'"', L'&', L'\'', L'<', L'>'};
        bool alive = false;
        for (int k = 0; k < 5; ++k) {
            const wchar_t* n = kNames[k];
            int i = 0;
            while (i < len && n[i] && bvsys::AsciiLower(body[i]) == n[i]) ++i;
            if (i == len) {
                if (n[i] == 0) { value = static_cast<char32_t>(kChars[k]); return Done; }
                alive = true;
            }
        }
        return alive ? Alive : Dead;
    }
};

// A whole reference "&...;" of one of the seven forms at the start of `text`
// (no stop character inside): its character, or 0 when it is anything else
// (including "&#0;", left to the general decoder).
char32_t QuickEntity(std::wstring_view text, wchar_t stop, size_t* used) {
    size_t end = 1;
    while (end < text.size() && end <= 7 && text[end] != L';') {
        if (stop != 0 && text[end] == stop) return 0;
        ++end;
    }
    if (end >= text.size() || text[end] != L';' || end < 3) return 0;
    std::wstring_view body = text.substr(1, end - 1);
    char32_t value = 0;
    if (body[0] == L'#') {
        bool hex = bvsys::AsciiLower(body[1]) == L'x';
        size_t first = hex ? 2 : 1;
        size_t digits = body.size() - first;
        if (digits < 1 || digits > 4) return 0;
        for (size_t k = first; k < body.size(); ++k) {
            int d = HexDigit(body[k]);
            if (d < 0 || (!hex && d > 9)) return 0;
            value = value * (hex ? 16 : 10) + static_cast<char32_t>(d);
        }
    } else {
        static constexpr std::wstring_view kNames[] = {L"quot", L"amp", L"apos", L"lt", L"gt"};
        static constexpr wchar_t kChars[] = {L'"', L'&', L'\'', L'<', L'>'};
        for (int k = 0; k < 5 && !value; ++k) {
            std::wstring_view name = kNames[k];
            if (body.size() != name.size()) continue;
            size_t m = 0;
            while (m < name.size() && bvsys::AsciiLower(body[m]) == name[m]) ++m;
            if (m == name.size()) value = static_cast<char32_t>(kChars[k]);
        }
    }
    if (value) *used = end + 1;
    return value;
}

void AppendCodeUnit(std::wstring& out, char32_t value) {
    // A low surrogate right after a high one forms one character.
    if (value >= 0xDC00 && value <= 0xDFFF && !out.empty()) {
        wchar_t prev = out.back();
        if (prev >= 0xD800 && prev <= 0xDBFF) {
            out.back() = static_cast<wchar_t>(0x10000 + ((prev - 0xD800) << 10) + (value - 0xDC00));
            return;
        }
    }
    out += static_cast<wchar_t>(value);
}

}  // namespace

void XmlUnescapeAppend(std::wstring& out, std::wstring_view text, wchar_t stop) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        // Copy the run up to the next reference or stop character.
        size_t j = i;
        while (j < n && text[j] != L'&' && (stop == 0 || text[j] != stop)) ++j;
        out.append(text.data() + i, j - i);
        i = j;
        if (i >= n || text[i] != L'&') return;  // end or stop character
        // Fast path: a complete, well-formed reference (what the general
        // decoder below would turn into the same character).
        if (size_t used = 0; char32_t value = QuickEntity(text.substr(i), stop, &used)) {
            AppendCodeUnit(out, value);
            i += used;
            continue;
        }
        size_t refStart = i++;
        EntityStep step;
        for (;;) {
            if (i >= n || (stop != 0 && text[i] == stop)) {
                // Unfinished at the end of the text: copied unchanged.
                out.append(text.data() + refStart, i - refStart);
                return;
            }
            wchar_t c = text[i++];
            EntityStep::Result r = step.Feed(c);
            if (r == EntityStep::Alive) continue;
            if (r == EntityStep::Done) {
                if (step.value == 0) return;  // "&#0;" ends the text
                AppendCodeUnit(out, step.value);
            } else {
                // Read characters and the one that ended the reference are
                // copied; that character does not begin a new reference.
                out.append(text.data() + refStart, i - refStart);
            }
            break;
        }
    }
}

std::wstring XmlUnescape(std::wstring_view text, long length, wchar_t stop) {
    if (length >= 0 && static_cast<size_t>(length) < text.size()) text = text.substr(0, static_cast<size_t>(length));
    std::wstring out;
    XmlUnescapeAppend(out, text, stop);
    return out;
}

std::wstring XmlUnescapeString(const std::wstring& text) { return XmlUnescape(text); }

void XmlEscapeAppend(std::wstring& out, std::wstring_view text) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        size_t j = i;
        while (j < n) {
            wchar_t c = text[j];
            if (c == L'"' || c == L'&' || c == L'\'' || c == L'<' || c == L'>' || c == 0) break;
            ++j;
        }
        out.append(text.data() + i, j - i);
        if (j >= n || text[j] == 0) return;
        switch (text[j]) {
            case L'"': out += L"&quot;"; break;
            case L'&': out += L"&amp;"; break;
            case L'\'': out += L"&apos;"; break;
            case L'<': out += L"&lt;"; break;
            default: out += L"&gt;"; break;
        }
        i = j + 1;
    }
}

std::wstring XmlEscape(std::wstring_view text, long length) {
    if (length >= 0 && static_cast<size_t>(length) < text.size()) text = text.substr(0, static_cast<size_t>(length));
    std::wstring out;
    XmlEscapeAppend(out, text);
    return out;
}

std::string XmlEscapeA(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case 0: return out;
            case '"': out += "&quot;"; break;
            case '&': out += "&amp;"; break;
            case '\'': out += "&apos;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c; break;
        }
    }
    return out;
}
