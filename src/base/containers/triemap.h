// Sixteen-way tries that consume their keys one nibble (four bits) at a time.
//
// Two shapes share one node type and one node pool:
//
//  - TrieMapBase and its two flavours TrieMap (values stored as owned heap
//    copies) and TrieMapPtr (values stored as the caller's pointers). Keys
//    are byte strings: zero-terminated text, or byte keys of a given length.
//    Each byte contributes its low nibble first, then its high nibble.
//
//  - TrieMap16, TrieMap32 and TrieMap64, keyed by a 16-, 32- or 64-bit
//    value and always exactly 4, 8 or 16 nibbles deep. Keys are consumed
//    from the most significant nibble down, so the entries come out in
//    ascending numeric order. No virtual functions.
//
// Lookups cost one array step per nibble and never compare keys. Iteration
// order follows the nibble paths:
//
//  - text and byte keys: post-order. Among siblings lower nibble values
//    first, and every entry below a node comes before the node's own entry.
//    So "A", "AB", "B", "p", "Q" are visited as "p", "AB", "A", "Q", "B"
//    (a key comes after every longer key that begins with it);
//  - fixed-width keys: ascending.
//
// Removed nodes go to a per-trie pool (at most PoolLimit(), 256 by default)
// that later insertions use before allocating; the destructor frees it.
//
// Removing an entry while walking: move the iterator to the next entry
// first, then remove the one it stood on. Entries other than the removed
// one are left in place, so the iterator stays valid.
//
// No locks: the owner of a trie serialises access to it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/containers/bvlist.h"

// Node flag bits: bit i (0-15) is set when child i exists; kTrieHasValue
// when the node holds a value.
inline constexpr uint32_t kTrieChildMask = 0xFFFFu;
inline constexpr uint32_t kTrieHasValue = 0x10000u;

template <class V>
struct TrieMapNode {
  // Parent node, null for the root. While the node waits in the pool this
  // field links the pool list instead.
  TrieMapNode* parent;
  // Nibble value (0-15) that leads from the parent to this node.
  int32_t index;
  uint32_t flags;
  // The stored value; meaningful only while kTrieHasValue is set. Kept next
  // to the flags so that reading an entry touches one cache line.
  V* value;
  TrieMapNode* children[16];

  bool HasValue() const noexcept { return (flags & kTrieHasValue) != 0; }
  bool HasChildren() const noexcept { return (flags & kTrieChildMask) != 0; }
  // Number of nibbles from the root to this node.
  size_t Depth() const noexcept {
    size_t d = 0;
    for (const TrieMapNode* n = parent; n; n = n->parent) ++d;
    return d;
  }
};

// Value policy of TrieMap: storing makes a heap copy, removal destroys it.
template <class V>
struct TrieMapCopy_Allocator {
  static constexpr bool kOwnsValue = true;
  template <class A>
  static V* Store(A&& v) {
    return new V(std::forward<A>(v));
  }
  static void Dispose(V* p) noexcept { delete p; }
};

// Value policy of TrieMapPtr: storing keeps the caller's pointer, removal
// only forgets it. DeleteAll deletes the objects.
template <class V>
struct TrieMapPtr_Allocator {
  static constexpr bool kOwnsValue = false;
  static V* Store(V* p) noexcept { return p; }
  static void Dispose(V*) noexcept {}
};

// A zero-terminated text key: its bytes up to the first zero byte or the
// end of the text. A null pointer is no key at all: lookups miss and
// stores are refused.
class TrieText {
 public:
  TrieText(const char* s) noexcept
      : text_(s ? std::string_view(s) : std::string_view()), valid_(s != nullptr) {}
  TrieText(std::string_view s) noexcept : text_(s) {}
  TrieText(const std::string& s) noexcept : text_(s) {}

  std::string_view text() const noexcept { return text_; }
  bool valid() const noexcept { return valid_; }

 private:
  std::string_view text_;
  bool valid_ = true;
};

// Position of a walk: the value and the node that holds it, both null at
// the end, and the trie being walked.
template <class V>
struct TrieMapIter {
  V* value = nullptr;
  TrieMapNode<V>* node = nullptr;
  const void* trie = nullptr;

  bool AtEnd() const noexcept { return node == nullptr; }
};

// The node storage, pool and walks shared by both shapes of trie.
template <class V, class Alloc>
class TrieMapCore {
 public:
  using Value = V;
  using Node = TrieMapNode<V>;
  using Iter = TrieMapIter<V>;
  static constexpr int kDefaultPoolLimit = 256;

  TrieMapCore() noexcept = default;

  // Deep copy for tries that own their values: same entries, same order,
  // values copied. An empty pool; reverse order and pool limit as the
  // source's.
  TrieMapCore(const TrieMapCore& other) requires(Alloc::kOwnsValue)
      : reverse_(other.reverse_), pool_limit_(other.pool_limit_) {
    try {
      CopyFrom(other);
    } catch (...) {
      pool_limit_ = 0;
      RemoveAll();
      throw;
    }
  }
  TrieMapCore& operator=(const TrieMapCore& other) requires(Alloc::kOwnsValue) {
    if (this != &other) {
      TrieMapCore tmp(other);
      Swap(tmp);
    }
    return *this;
  }
  TrieMapCore(TrieMapCore&& other) noexcept {
    Swap(other);
    other.reverse_ = reverse_;  // the emptied source keeps its key order
  }
  TrieMapCore& operator=(TrieMapCore&& other) noexcept {
    if (this != &other) {
      RemoveAll();
      Swap(other);
    }
    return *this;
  }

  // --- state ---------------------------------------------------------------
  Node* Root() const noexcept { return root_; }
  int GetCount() const noexcept { return count_; }
  bool IsEmpty() const noexcept { return count_ == 0; }
  int PoolCount() const noexcept { return pool_count_; }
  int PoolLimit() const noexcept { return pool_limit_; }
  // Changes the most nodes the pool keeps; surplus pooled nodes are freed.
  void SetPoolLimit(int limit) noexcept {
    pool_limit_ = limit < 0 ? 0 : limit;
    TrimPool();
  }
  bool ReverseOrder() const noexcept { return reverse_ != 0; }

  // --- removal -------------------------------------------------------------

  // Removes the node's entry and prunes the nodes left without value and
  // children. Entries below the node (longer keys that begin with its key)
  // stay where they are.
  void RemoveNode(Node* node) noexcept {
    if (!node) return;
    if (node->flags & kTrieHasValue) {
      V* v = node->value;
      node->value = nullptr;
      node->flags &= ~kTrieHasValue;
      --count_;
      Alloc::Dispose(v);
    }
    Prune(node);
  }

  // Removes every entry and node. Up to PoolLimit() nodes stay pooled.
  void RemoveAll() noexcept {
    TrimPool();
    Node* n = root_;
    root_ = nullptr;
    while (n) {
      while (n->flags & kTrieChildMask) n = n->children[std::countr_zero(n->flags & kTrieChildMask)];
      Node* p = n->parent;
      if (n->flags & kTrieHasValue) {
        V* v = n->value;
        n->value = nullptr;
        n->flags &= ~kTrieHasValue;
        Alloc::Dispose(v);
      }
      if (p) Detach(n);
      Release(n);
      n = p;
    }
    count_ = 0;
  }

  // Pointer tries: deletes every stored object, then RemoveAll. A stored
  // object that owns objects itself through DeleteAll (a trie of pointer
  // tries, a list) has that called first.
  void DeleteAll() requires(!Alloc::kOwnsValue) {
    for (Node* n = FirstNode(root_); n; n = NextNode(n)) {
      V* v = n->value;
      n->value = nullptr;
      if (v) {
        if constexpr (requires { v->DeleteAll(); }) v->DeleteAll();
        delete v;
      }
    }
    RemoveAll();
  }

  // --- walks -----------------------------------------------------------------

  // First entry at or below `node` in walk order (post-order over nibbles),
  // null when there is none. Normally called with Root().
  static Node* FirstNode(Node* node) noexcept {
    if (!node) return nullptr;
    Node* n = node;
    while (n->flags & kTrieChildMask) n = n->children[std::countr_zero(n->flags & kTrieChildMask)];
    if (n->flags & kTrieHasValue) return n;
    // A path made by a creating Lookup but never given a value is skipped.
    return NextNodeWithin(n, node);
  }

  // Walk successor of `node`: the next node that holds a value, null after
  // the last.
  static Node* NextNode(Node* node) noexcept { return NextNodeWithin(node, nullptr); }

  Iter Begin() const noexcept {
    Iter it;
    it.trie = this;
    Take(it, FirstNode(root_));
    return it;
  }
  // Moves to the next entry. An iterator of another trie is set to its end.
  void Next(Iter& it) const noexcept {
    if (it.trie != this) {
      it.value = nullptr;
      it.node = nullptr;
      return;
    }
    Take(it, NextNode(it.node));
  }

  // Range-for over the nodes that hold values, in walk order.
  class iterator {
   public:
    explicit iterator(Node* n) noexcept : n_(n) {}
    Node* operator*() const noexcept { return n_; }
    iterator& operator++() noexcept {
      n_ = NextNode(n_);
      return *this;
    }
    bool operator==(const iterator& o) const noexcept { return n_ == o.n_; }

   private:
    Node* n_;
  };
  iterator begin() const noexcept { return iterator(FirstNode(root_)); }
  iterator end() const noexcept { return iterator(nullptr); }

 protected:
  ~TrieMapCore() {
    pool_limit_ = 0;
    RemoveAll();
  }

  // Walks (and with `create` builds) the path of `n` nibbles given by
  // `nibble(i)`. Returns the node reached, null when the path breaks off.
  template <class NibbleAt>
  Node* Walk(size_t n, NibbleAt nibble, bool create) {
    Node* node = root_;
    if (!create) {
      for (size_t i = 0; node && i < n; ++i) node = node->children[nibble(i)];
      return node;
    }
    if (!node) node = root_ = NewNode();
    size_t i = 0;
    try {
      for (; i < n; ++i) {
        unsigned v = nibble(i);
        Node* c = node->children[v];
        node = c ? c : NewChild(node, v);
      }
    } catch (...) {
      Prune(node);
      throw;
    }
    return node;
  }

  // Walks a zero-terminated key.
  Node* WalkText(TrieText text, bool create) {
    if (!text.valid()) return nullptr;
    std::string_view key = text.text();
    size_t len = 0;
    while (len < key.size() && key[len] != '\0') ++len;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(key.data());
    if (!create) {
      Node* node = root_;
      for (size_t i = 0; node && i < len; ++i) {
        node = node->children[p[i] & 15u];
        if (!node) return nullptr;
        node = node->children[p[i] >> 4];
      }
      return node;
    }
    return Walk(
        len * 2, [p](size_t i) -> unsigned { return (i & 1) ? p[i >> 1] >> 4 : p[i >> 1] & 15u; }, true);
  }

  // Stores a value on `node` unless it holds one. See TrieMapBase::Add.
  template <class A>
  bool StoreNew(Node* node, A&& value, V** existing) {
    if (!node || (node->flags & kTrieHasValue)) {
      if (existing) *existing = node ? node->value : nullptr;
      return false;
    }
    V* v;
    try {
      v = Alloc::Store(std::forward<A>(value));
    } catch (...) {
      Prune(node);
      throw;
    }
    node->value = v;
    node->flags |= kTrieHasValue;
    ++count_;
    if (existing) *existing = v;
    return true;
  }

  // Stores a value on `node`, disposing of the one it held. The new value
  // is made first, so a failure leaves the old entry in place.
  template <class A>
  bool StoreReplace(Node* node, A&& value) {
    if (!node) return false;
    V* v;
    try {
      v = Alloc::Store(std::forward<A>(value));
    } catch (...) {
      Prune(node);
      throw;
    }
    if (node->flags & kTrieHasValue) {
      V* old = node->value;
      node->value = v;
      Alloc::Dispose(old);
    } else {
      node->value = v;
      node->flags |= kTrieHasValue;
      ++count_;
    }
    return true;
  }

  bool RemoveAt(Node* node) noexcept {
    if (!node) return false;
    bool had = node->HasValue();
    RemoveNode(node);
    return had;
  }

  static V* ValueOf(const Node* node) noexcept {
    return node && (node->flags & kTrieHasValue) ? node->value : nullptr;
  }

  Iter IterAt(Node* node) const noexcept {
    Iter it;
    it.trie = this;
    Take(it, node && node->HasValue() ? node : nullptr);
    return it;
  }

  int32_t reverse_ = 0;

 private:
  static void Take(Iter& it, Node* n) noexcept {
    it.node = n;
    it.value = n ? n->value : nullptr;
  }

  static Node* NextNodeWithin(Node* node, const Node* stop) noexcept {
    if (!node || node == stop) return nullptr;
    unsigned a = static_cast<unsigned>(node->index) + 1;
    Node* p = node->parent;
    while (p) {
      uint32_t m = (p->flags & kTrieChildMask) & ~((1u << a) - 1u);
      if (m) {
        p = p->children[std::countr_zero(m)];
        a = 0;
        continue;
      }
      if (p->flags & kTrieHasValue) return p;
      if (p == stop) return nullptr;
      a = static_cast<unsigned>(p->index) + 1;
      p = p->parent;
    }
    return nullptr;
  }

  Node* NewNode() {
    Node* n;
    if (pool_head_) {
      n = pool_head_;
      pool_head_ = n->parent;
      --pool_count_;
      n->parent = nullptr;
      n->index = 0;
      n->flags = 0;
      n->value = nullptr;
    } else {
      n = new Node{};
    }
    return n;
  }

  Node* NewChild(Node* parent, unsigned v) {
    Node* n = NewNode();
    n->parent = parent;
    n->index = static_cast<int32_t>(v);
    parent->children[v] = n;
    parent->flags |= 1u << v;
    return n;
  }

  // Unhooks a node from its parent (which must exist).
  static void Detach(Node* n) noexcept {
    Node* p = n->parent;
    p->children[n->index] = nullptr;
    p->flags &= ~(1u << n->index);
  }

  // Pools or frees a node that has no children and no value.
  void Release(Node* n) noexcept {
    if (pool_count_ < pool_limit_) {
      n->value = nullptr;
      n->flags = 0;
      n->parent = pool_head_;
      pool_head_ = n;
      ++pool_count_;
    } else {
      delete n;
    }
  }

  // Removes `n` and its ancestors for as long as they hold neither a value
  // nor a child.
  void Prune(Node* n) noexcept {
    while (n && n->flags == 0) {
      Node* p = n->parent;
      if (n == root_) root_ = nullptr;
      if (p) Detach(n);
      Release(n);
      n = p;
    }
  }

  void TrimPool() noexcept {
    while (pool_count_ > pool_limit_) {
      Node* n = pool_head_;
      pool_head_ = n->parent;
      --pool_count_;
      delete n;
    }
  }

  // Mirrors `other` node by node in pre-order.
  void CopyFrom(const TrieMapCore& other) {
    const Node* s = other.root_;
    if (!s) return;
    Node* d = root_ = NewNode();
    for (;;) {
      if (s->flags & kTrieHasValue) {
        d->value = Alloc::Store(*s->value);
        d->flags |= kTrieHasValue;
        ++count_;
      }
      if (s->flags & kTrieChildMask) {
        unsigned i = std::countr_zero(s->flags & kTrieChildMask);
        d = NewChild(d, i);
        s = s->children[i];
        continue;
      }
      // Climb until some ancestor has a further child.
      for (;;) {
        if (s == other.root_) return;
        unsigned a = static_cast<unsigned>(s->index) + 1;
        const Node* ps = s->parent;
        uint32_t m = (ps->flags & kTrieChildMask) & ~((1u << a) - 1u);
        if (m) {
          unsigned j = std::countr_zero(m);
          d = NewChild(d->parent, j);
          s = ps->children[j];
          break;
        }
        s = ps;
        d = d->parent;
      }
    }
  }

  void Swap(TrieMapCore& o) noexcept {
    std::swap(root_, o.root_);
    std::swap(reverse_, o.reverse_);
    std::swap(count_, o.count_);
    std::swap(pool_head_, o.pool_head_);
    std::swap(pool_limit_, o.pool_limit_);
    std::swap(pool_count_, o.pool_count_);
  }

  Node* root_ = nullptr;
  int32_t count_ = 0;
  Node* pool_head_ = nullptr;
  int32_t pool_limit_ = kDefaultPoolLimit;
  int32_t pool_count_ = 0;
};

// Trie keyed by byte strings. Use TrieMap or TrieMapPtr.
template <class V, class Alloc>
class TrieMapBase : public TrieMapCore<V, Alloc> {
  using Core = TrieMapCore<V, Alloc>;

 public:
  using typename Core::Iter;
  using typename Core::Node;

  // Nibble count that marks a zero-terminated key in Lookup.
  static constexpr int kZeroTerminated = -1;

  TrieMapBase() noexcept = default;
  TrieMapBase(const TrieMapBase&) = default;
  TrieMapBase(TrieMapBase&&) noexcept = default;
  TrieMapBase& operator=(const TrieMapBase&) = default;
  TrieMapBase& operator=(TrieMapBase&&) noexcept = default;
  virtual ~TrieMapBase() = default;

  // When set, a key of a given nibble count is consumed from its last
  // nibble to its first (a little-endian integer key: most significant
  // nibble first). Zero-terminated keys are not affected.
  void SetReverseOrder(bool on) noexcept { this->reverse_ = on ? 1 : 0; }

  // Node at the end of the key's path, or null. `nibbles` is
  // kZeroTerminated for zero-terminated text, otherwise exactly that many
  // nibbles of `key` (two per byte) are used. With `create`, missing nodes
  // (the root too) are made; the node returned may hold no value.
  Node* Lookup(const void* key, int nibbles, bool create) {
    if (!key && nibbles != 0) return nullptr;
    if (nibbles == kZeroTerminated) return this->WalkText(static_cast<const char*>(key), create);
    if (nibbles < 0) return nullptr;
    const unsigned char* p = static_cast<const unsigned char*>(key);
    size_t n = static_cast<size_t>(nibbles);
    if (this->reverse_)
      return this->Walk(
          n, [p, n](size_t i) -> unsigned { return NibbleOf(p, n - 1 - i); }, create);
    return this->Walk(
        n, [p](size_t i) -> unsigned { return NibbleOf(p, i); }, create);
  }

  // --- zero-terminated text keys (bytes up to the first zero or the end) ---

  Node* Lookup(TrieText key, bool create) { return this->WalkText(key, create); }

  // Value stored under the key, null when none.
  V* Find(TrieText key) const { return Core::ValueOf(Self().WalkText(key, false)); }
  // Iterator standing on the key's entry, at its end when there is none.
  Iter FindIter(TrieText key) const { return this->IterAt(Self().WalkText(key, false)); }
  // True when the key holds a value (also when that value is a null pointer).
  bool Contains(TrieText key) const { return HasValueAt(key); }

  // Stores `value` under `key` unless the key already holds a value. True
  // when stored; false when an entry exists, which is then left untouched.
  // `existing` receives the value now held under the key (the new one or
  // the earlier one).
  template <class A>
  bool Add(TrieText key, A&& value, V** existing = nullptr) {
    return this->StoreNew(this->WalkText(key, true), std::forward<A>(value), existing);
  }
  // Stores `value` under `key`, replacing (and disposing of) any value.
  template <class A>
  bool SetAt(TrieText key, A&& value) {
    return this->StoreReplace(this->WalkText(key, true), std::forward<A>(value));
  }
  // Removes the key's entry; longer keys that begin with it stay. True when
  // the key held a value.
  bool Remove(TrieText key) noexcept { return this->RemoveAt(FindNode(key)); }

  // --- byte keys of a given length (two nibbles per byte) ---

  V* FindBytes(const void* key, size_t bytes) const {
    return Core::ValueOf(Self().LookupBytes(key, bytes, false));
  }
  template <class A>
  bool AddBytes(const void* key, size_t bytes, A&& value, V** existing = nullptr) {
    return this->StoreNew(LookupBytes(key, bytes, true), std::forward<A>(value), existing);
  }
  // False when the key is too long to address.
  template <class A>
  bool SetAtBytes(const void* key, size_t bytes, A&& value) {
    return this->StoreReplace(LookupBytes(key, bytes, true), std::forward<A>(value));
  }
  bool RemoveBytes(const void* key, size_t bytes) noexcept {
    return this->RemoveAt(Self().LookupBytes(key, bytes, false));
  }

  // Key bytes of a node reached by text or byte keys (without reverse
  // order): each pair of nibbles on its path makes one byte, low nibble
  // first. An odd last nibble makes a last byte of its own.
  static std::string KeyOf(const Node* node) {
    std::vector<unsigned char> nib;
    for (const Node* n = node; n && n->parent; n = n->parent)
      nib.push_back(static_cast<unsigned char>(n->index));
    std::string key;
    key.reserve((nib.size() + 1) / 2);
    for (size_t i = nib.size(); i > 0;) {
      unsigned lo = nib[--i];
      unsigned hi = i > 0 ? nib[--i] : 0;
      key.push_back(static_cast<char>(lo | (hi << 4)));
    }
    return key;
  }

 private:
  static unsigned NibbleOf(const unsigned char* p, size_t i) noexcept {
    return (i & 1) ? p[i >> 1] >> 4 : p[i >> 1] & 15u;
  }
  // Lookups that do not create leave the trie untouched.
  TrieMapBase& Self() const noexcept { return const_cast<TrieMapBase&>(*this); }
  Node* FindNode(TrieText key) noexcept { return this->WalkText(key, false); }
  bool HasValueAt(TrieText key) const noexcept {
    Node* n = Self().WalkText(key, false);
    return n && n->HasValue();
  }
  Node* LookupBytes(const void* key, size_t bytes, bool create) {
    if (bytes > static_cast<size_t>(std::numeric_limits<int>::max() / 2)) return nullptr;
    return Lookup(key, static_cast<int>(bytes * 2), create);
  }
};

// Trie that stores owned copies of its values.
template <class V>
class TrieMap : public TrieMapBase<V, TrieMapCopy_Allocator<V>> {};

// Trie that stores the caller's pointers; DeleteAll deletes the objects,
// destruction and removal only forget them.
template <class V>
class TrieMapPtr : public TrieMapBase<V, TrieMapPtr_Allocator<V>> {};

// Trie keyed by a fixed-width unsigned value, consumed from the most
// significant nibble down; walks in ascending key order.
template <class V, class KeyT, class Alloc = TrieMapCopy_Allocator<V>>
class TrieMapFixed : public TrieMapCore<V, Alloc> {
  using Core = TrieMapCore<V, Alloc>;
  static_assert(std::is_unsigned_v<KeyT>);

 public:
  using Key = KeyT;
  using typename Core::Iter;
  using typename Core::Node;
  static constexpr size_t kNibbles = sizeof(Key) * 2;

  TrieMapFixed() noexcept { this->reverse_ = 1; }
  TrieMapFixed(const TrieMapFixed&) = default;
  TrieMapFixed(TrieMapFixed&&) noexcept = default;
  TrieMapFixed& operator=(const TrieMapFixed&) = default;
  TrieMapFixed& operator=(TrieMapFixed&&) noexcept = default;
  ~TrieMapFixed() = default;

  Node* Lookup(Key key, bool create) {
    return this->Walk(
        kNibbles,
        [key](size_t i) -> unsigned { return static_cast<unsigned>(key >> (4 * (kNibbles - 1 - i))) & 15u; },
        create);
  }
  V* Find(Key key) const { return Core::ValueOf(Self().Lookup(key, false)); }
  Iter FindIter(Key key) const { return this->IterAt(Self().Lookup(key, false)); }
  // Stores unless the key holds a value; see TrieMapBase::Add.
  template <class A>
  bool Add(Key key, A&& value, V** existing = nullptr) {
    return this->StoreNew(Lookup(key, true), std::forward<A>(value), existing);
  }
  // Stores, disposing of the value the key held (replacing).
  template <class A>
  bool SetAt(Key key, A&& value) {
    return this->StoreReplace(Lookup(key, true), std::forward<A>(value));
  }
  // True when the key held a value; the entry and its emptied nodes go.
  bool Remove(Key key) noexcept { return this->RemoveAt(Self().WalkNoCreate(key)); }

  // Key of a full-depth node.
  static Key KeyOf(const Node* node) noexcept {
    Key key = 0;
    unsigned shift = 0;
    for (const Node* n = node; n && n->parent; n = n->parent, shift += 4)
      key = static_cast<Key>(key | (static_cast<Key>(n->index) << shift));
    return key;
  }

 private:
  TrieMapFixed& Self() const noexcept { return const_cast<TrieMapFixed&>(*this); }
  Node* WalkNoCreate(Key key) noexcept { return Lookup(key, false); }
};

template <class V, class Alloc = TrieMapCopy_Allocator<V>>
using TrieMap16 = TrieMapFixed<V, uint16_t, Alloc>;
template <class V, class Alloc = TrieMapCopy_Allocator<V>>
using TrieMap32 = TrieMapFixed<V, uint32_t, Alloc>;
template <class V, class Alloc = TrieMapCopy_Allocator<V>>
using TrieMap64 = TrieMapFixed<V, uint64_t, Alloc>;
