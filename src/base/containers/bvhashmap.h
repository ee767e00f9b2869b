// Chained hash map with a fixed table of 37 chains.
//
// Keys are text (std::wstring, hashed over its UTF-16 code units) or plain
// fixed-size keys hashed over their bytes in memory order (a pointer, a
// 32-bit integer, a small record without padding). Entries iterate chain by
// chain, 0 to 36, and within a chain in the order they were appended.
// Listings and dumps show that order, so it is kept exactly.
//
// A 38th chain, the spare chain, keeps up to PoolLimit() (256) nodes freed
// by removals; new entries take the oldest spare node before allocating.
//
// Value policies (one per instance):
//   BvHashOwned<V>    the map stores a heap copy (or takes over an rvalue;
//                     a BvList is taken over element by element) and frees
//                     it on removal; a BvList has its elements deleted too;
//   BvHashBorrowed<V> the map keeps the caller's V* and only forgets it;
//   BvHashPlain<V>    the map keeps a small datum it never frees.
//
// Maps are normally small and lookups walk one short chain comparing the
// 32-bit hash before the key. A map that grows past a few dozen entries
// per chain also keeps a side index from hash to node, so lookups stay
// constant-time; the chains and their order are unaffected.
//
// Removing an entry while walking: move the iterator on first, then remove
// the entry it stood on.
//
// No locks: the owner of a map serialises access to it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/containers/bvlist.h"

// Hash of a text: h = h*32 + 0x7A57FE3D + c + (h >> 27) over the UTF-16
// code units c (characters above U+FFFF count as their surrogate pair,
// values that are no character as U+FFFD), finished as ~(h + units).
uint32_t BvHashText(std::wstring_view text) noexcept;
// The same over `size` bytes in memory order, finished as ~(h + size).
uint32_t BvHashBytes(const void* data, size_t size) noexcept;

inline constexpr int kBvHashChains = 37;      // chains 0-36 hold entries
inline constexpr int kBvHashSpareChain = 37;  // freed nodes wait here

// --- key handling ----------------------------------------------------------

template <class K>
struct BvHashKeyTraits {
  // Keys are compared and hashed byte by byte, so they must not have
  // padding or several representations of one value.
  static_assert(std::is_trivially_copyable_v<K> && std::has_unique_object_representations_v<K>,
                "plain hash keys must be trivially copyable without padding");
  static constexpr bool kText = false;
  using Arg = const K&;
  static uint32_t Hash(const K& k) noexcept { return BvHashBytes(&k, sizeof(K)); }
  static bool Equal(const K& a, const K& b) noexcept { return std::memcmp(&a, &b, sizeof(K)) == 0; }
  static void Assign(K& dst, const K& src) noexcept { dst = src; }
};

template <>
struct BvHashKeyTraits<std::wstring> {
  static constexpr bool kText = true;
  using Arg = std::wstring_view;
  static uint32_t Hash(std::wstring_view k) noexcept { return BvHashText(k); }
  static bool Equal(const std::wstring& a, std::wstring_view b) noexcept { return std::wstring_view(a) == b; }
  static void Assign(std::wstring& dst, std::wstring_view src) { dst.assign(src); }
};

// --- value policies ----------------------------------------------------------

template <class V>
struct BvHashOwned {
  using Value = V;
  using Stored = V*;
  using Out = V;
  template <class A>
  static Stored Make(A&& a) {
    if constexpr (BvIsList<V>::value)
      return new V(std::move(a));  // a list is taken over, even from an lvalue
    else
      return new V(std::forward<A>(a));
  }
  static void Free(Stored& s) noexcept {
    if constexpr (BvIsList<V>::value) {
      if (s) s->DeleteAll();
    }
    delete s;
    s = nullptr;
  }
  static V* Get(Stored& s) noexcept { return s; }
  static void CopyOut(const Stored& s, Out& out) { out = *s; }
};

template <class V>
struct BvHashBorrowed {
  using Value = V;
  using Stored = V*;
  using Out = V*;
  static Stored Make(V* p) noexcept { return p; }
  static void Free(Stored& s) noexcept { s = nullptr; }
  static V* Get(Stored& s) noexcept { return s; }
  static void CopyOut(const Stored& s, Out& out) noexcept { out = s; }
};

template <class V>
struct BvHashPlain {
  static_assert(std::is_trivially_copyable_v<V>);
  using Value = V;
  using Stored = V;
  using Out = V;
  static Stored Make(V v) noexcept { return v; }
  static void Free(Stored&) noexcept {}
  static V* Get(Stored& s) noexcept { return &s; }
  static void CopyOut(const Stored& s, Out& out) noexcept { out = s; }
};

template <class K, class V, class Policy = BvHashOwned<V>>
class BvHashMap {
  using KT = BvHashKeyTraits<K>;

 public:
  using Key = K;
  using KeyArg = typename KT::Arg;
  using Value = V;
  using Stored = typename Policy::Stored;

  struct Node {
    uint32_t hash = 0;
    // Chain the node is linked into (0-36, or the spare chain), -1 while
    // unlinked.
    int32_t chain = -1;
    Node* prev = nullptr;
    Node* next = nullptr;
    K key{};
    Stored value{};
    bool has_value = false;
    BvHashMap* map = nullptr;

    V* GetValue() noexcept { return has_value ? Policy::Get(value) : nullptr; }
  };

  struct Chain {
    int32_t count = 0;
    Node* head = nullptr;
    Node* tail = nullptr;
  };

  // Position of a walk; value and node are null at the end.
  struct Iter {
    V* value = nullptr;
    Node* node = nullptr;
    const BvHashMap* map = nullptr;
    bool AtEnd() const noexcept { return node == nullptr; }
  };

  static constexpr int kDefaultPoolLimit = 256;

  BvHashMap() = default;
  BvHashMap(const BvHashMap&) = delete;
  BvHashMap& operator=(const BvHashMap&) = delete;
  ~BvHashMap() {
    pool_limit_ = 0;
    RemoveAll();
  }

  // --- state ---------------------------------------------------------------
  int GetCount() const noexcept { return count_; }
  bool IsEmpty() const noexcept { return count_ == 0; }
  const Chain& GetChain(int i) const noexcept { return chains_[i]; }
  int SpareCount() const noexcept { return chains_[kBvHashSpareChain].count; }
  int PoolLimit() const noexcept { return pool_limit_; }
  // Changes the most nodes the spare chain keeps; surplus nodes are freed,
  // newest first.
  void SetPoolLimit(int limit) noexcept {
    pool_limit_ = limit < 0 ? 0 : limit;
    Chain& spare = chains_[kBvHashSpareChain];
    while (spare.count > pool_limit_) DeleteNode(spare.tail);
  }

  static uint32_t Hash(KeyArg key) noexcept { return KT::Hash(key); }
  static int ChainOf(uint32_t hash) noexcept { return static_cast<int>(hash % kBvHashChains); }

  // --- lookup --------------------------------------------------------------

  // The entry's node, or null. With `create` a missing entry is made
  // without a value (it is skipped by walks until a value is stored).
  Node* Lookup(KeyArg key, bool create) { return FindOrAdd(key, KT::Hash(key), create); }
  Node* LookupString(KeyArg key, bool create) requires(KT::kText) { return Lookup(key, create); }
  Node* LookupPointer(KeyArg key, bool create) requires(!KT::kText) { return Lookup(key, create); }

  // Chain search for a hash already computed.
  Node* FindOrAdd(KeyArg key, uint32_t hash, bool create) {
    return FindOrAddImpl(key, hash, create, nullptr);
  }

  // The stored value, or null.
  V* Find(KeyArg key) const noexcept {
    Node* n = FindNode(key, KT::Hash(key));
    return n ? n->GetValue() : nullptr;
  }
  // Copies the stored value out; false when the key holds none.
  bool Find(KeyArg key, typename Policy::Out& out) const {
    Node* n = FindNode(key, KT::Hash(key));
    if (!n || !n->has_value) return false;
    Policy::CopyOut(n->value, out);
    return true;
  }
  bool Contains(KeyArg key) const noexcept {
    Node* n = FindNode(key, KT::Hash(key));
    return n && n->has_value;
  }

  // --- store and remove ------------------------------------------------------

  // Stores `value` unless the key holds one. True when stored; false when
  // an entry exists, which is then left untouched. `existing` receives the
  // value now held under the key.
  template <class A>
  bool Add(KeyArg key, A&& value, V** existing = nullptr) {
    bool created = false;
    Node* n = FindOrAddImpl(key, KT::Hash(key), true, &created);
    if (n->has_value) {
      if (existing) *existing = Policy::Get(n->value);
      return false;
    }
    Stored s = MakeOrDrop(n, created, std::forward<A>(value));
    n->value = std::move(s);
    n->has_value = true;
    ++count_;
    if (existing) *existing = Policy::Get(n->value);
    return true;
  }

  // Stores `value`, freeing the value the key held (replacing). The new
  // value is made first, so a failure leaves the old entry as it was.
  template <class A>
  bool SetAt(KeyArg key, A&& value) {
    bool created = false;
    Node* n = FindOrAddImpl(key, KT::Hash(key), true, &created);
    Stored s = MakeOrDrop(n, created, std::forward<A>(value));
    if (n->has_value) {
      Policy::Free(n->value);
      --count_;
    }
    n->value = std::move(s);
    n->has_value = true;
    ++count_;
    return true;
  }

  // True when the key held a value. The node goes to the spare chain.
  bool Remove(KeyArg key) noexcept {
    Node* n = FindNode(key, KT::Hash(key));
    if (!n) return false;
    bool had = n->has_value;
    FreeNode(n, true);
    return had;
  }

  // Frees the node's value, then recycles the node into the spare chain
  // (while it holds fewer than PoolLimit() nodes) or deletes it.
  void FreeNode(Node* node, bool recycle) noexcept {
    if (!node) return;
    UnlinkNode(node);
    if (node->has_value) {
      node->has_value = false;
      --count_;
      Policy::Free(node->value);
    }
    node->value = Stored{};
    if (recycle && chains_[kBvHashSpareChain].count < pool_limit_)
      LinkTail(node, kBvHashSpareChain);
    else
      delete node;
  }

  // Frees every node and value, the spare chain included.
  void RemoveAll() noexcept {
    for (int i = 0; i <= kBvHashSpareChain; ++i) {
      while (Node* n = chains_[i].head) {
        UnlinkNode(n);
        if (n->has_value) {
          n->has_value = false;
          Policy::Free(n->value);
        }
        delete n;
      }
    }
    count_ = 0;
    linked_ = 0;
    std::vector<Slot>().swap(index_);
  }

  // Unlinks a node from whatever chain holds it; harmless when unlinked.
  void UnlinkNode(Node* node) noexcept {
    int c = node->chain;
    if (node->prev)
      node->prev->next = node->next;
    else if (c != -1)
      chains_[c].head = node->next;
    if (node->next)
      node->next->prev = node->prev;
    else if (c != -1)
      chains_[c].tail = node->prev;
    if (c != -1) {
      --chains_[c].count;
      if (c < kBvHashChains) {
        --linked_;
        if (!index_.empty()) IndexErase(node);
      }
    }
    node->prev = node->next = nullptr;
    node->chain = -1;
  }

  // --- walks -----------------------------------------------------------------

  Iter Begin() const noexcept {
    Iter it;
    it.map = this;
    Take(it, SkipEmpty(FirstLinked()));
    return it;
  }
  // Moves to the next entry; an iterator of another map is set to its end.
  void Next(Iter& it) const noexcept {
    if (it.map != this) {
      it.value = nullptr;
      it.node = nullptr;
      return;
    }
    Take(it, SkipEmpty(NextNode(it.node)));
  }

  // Raw successor: the next node of the chain, else the head of the next
  // non-empty chain up to 36. Nodes without a value are included.
  Node* NextNode(Node* node) const noexcept {
    if (!node || node->chain < 0 || node->chain >= kBvHashChains) return nullptr;
    if (node->next) return node->next;
    for (int c = node->chain + 1; c < kBvHashChains; ++c)
      if (chains_[c].head) return chains_[c].head;
    return nullptr;
  }

  // Range-for over the nodes that hold values, in walk order.
  class iterator {
   public:
    iterator(const BvHashMap* m, Node* n) noexcept : m_(m), n_(n) {}
    Node* operator*() const noexcept { return n_; }
    iterator& operator++() noexcept {
      n_ = m_->SkipEmpty(m_->NextNode(n_));
      return *this;
    }
    bool operator==(const iterator& o) const noexcept { return n_ == o.n_; }

   private:
    const BvHashMap* m_;
    Node* n_;
  };
  iterator begin() const noexcept { return iterator(this, SkipEmpty(FirstLinked())); }
  iterator end() const noexcept { return iterator(this, nullptr); }

 private:
  // Chains above this many nodes on average get the side index.
  static constexpr size_t kIndexFrom = kBvHashChains * 4;

  Node* FirstLinked() const noexcept {
    for (int c = 0; c < kBvHashChains; ++c)
      if (chains_[c].head) return chains_[c].head;
    return nullptr;
  }
  Node* SkipEmpty(Node* n) const noexcept {
    while (n && !n->has_value) n = NextNode(n);
    return n;
  }
  static void Take(Iter& it, Node* n) noexcept {
    it.node = n;
    it.value = n ? n->GetValue() : nullptr;
  }

  template <class A>
  Stored MakeOrDrop(Node* n, bool created, A&& value) {
    try {
      return Policy::Make(std::forward<A>(value));
    } catch (...) {
      if (created) FreeNode(n, true);
      throw;
    }
  }

  Node* FindNode(KeyArg key, uint32_t hash) const noexcept {
    if (!index_.empty()) {
      size_t mask = index_.size() - 1;
      for (size_t i = Home(hash); Node* e = index_[i].node; i = (i + 1) & mask)
        if (index_[i].hash == hash && KT::Equal(e->key, key)) return e;
      return nullptr;
    }
    for (Node* n = chains_[ChainOf(hash)].head; n; n = n->next)
      if (n->hash == hash && KT::Equal(n->key, key)) return n;
    return nullptr;
  }

  Node* FindOrAddImpl(KeyArg key, uint32_t hash, bool create, bool* created) {
    if (Node* n = FindNode(key, hash)) return n;
    if (!create) return nullptr;
    ReserveIndex(linked_ + 1);
    // Oldest spare node first, else a new one.
    Node* n = chains_[kBvHashSpareChain].head;
    if (n)
      UnlinkNode(n);
    else
      n = new Node;
    try {
      KT::Assign(n->key, key);
    } catch (...) {
      delete n;
      throw;
    }
    n->hash = hash;
    n->map = this;
    LinkTail(n, ChainOf(hash));
    if (created) *created = true;
    return n;
  }

  void LinkTail(Node* n, int c) noexcept {
    Chain& ch = chains_[c];
    n->chain = c;
    n->prev = ch.tail;
    n->next = nullptr;
    if (ch.tail)
      ch.tail->next = n;
    else
      ch.head = n;
    ch.tail = n;
    ++ch.count;
    if (c < kBvHashChains) {
      ++linked_;
      if (!index_.empty()) IndexInsert(n);
    }
  }

  void DeleteNode(Node* n) noexcept {
    UnlinkNode(n);
    if (n->has_value) {
      n->has_value = false;
      --count_;
      Policy::Free(n->value);
    }
    delete n;
  }

  // --- side index: open addressing with linear probing over node pointers --

  size_t Home(uint32_t hash) const noexcept {
    return static_cast<size_t>((uint64_t{hash} * 0x9E3779B97F4A7C15ull) >> index_shift_);
  }

  // Makes room for `nodes` linked nodes before anything is linked, so that
  // linking itself cannot fail.
  void ReserveIndex(size_t nodes) {
    if (nodes <= kIndexFrom) return;
    if (!index_.empty() && nodes * 2 <= index_.size()) return;
    size_t size = 256;
    while (size < nodes * 4) size *= 2;
    std::vector<Slot> table(size);
    index_.swap(table);
    index_shift_ = 64 - std::countr_zero(size);
    for (int c = 0; c < kBvHashChains; ++c)
      for (Node* n = chains_[c].head; n; n = n->next) IndexInsert(n);
  }

  void IndexInsert(Node* n) noexcept {
    size_t mask = index_.size() - 1;
    size_t i = Home(n->hash);
    while (index_[i].node) i = (i + 1) & mask;
    index_[i] = Slot{n->hash, n};
  }

  void IndexErase(Node* n) noexcept {
    size_t mask = index_.size() - 1;
    size_t i = Home(n->hash);
    while (index_[i].node != n) {
      if (!index_[i].node) return;
      i = (i + 1) & mask;
    }
    // Backward-shift deletion keeps every probe run unbroken.
    for (size_t j = i;;) {
      j = (j + 1) & mask;
      Slot e = index_[j];
      if (!e.node) break;
      size_t k = Home(e.hash);
      bool stays = (i <= j) ? (i < k && k <= j) : (i < k || k <= j);
      if (stays) continue;
      index_[i] = e;
      i = j;
    }
    index_[i] = Slot{};
  }

  Chain chains_[kBvHashChains + 1];
  int32_t count_ = 0;
  int32_t pool_limit_ = kDefaultPoolLimit;
  size_t linked_ = 0;
  // Slots carry the hash so that probing past other keys touches no node.
  struct Slot {
    uint32_t hash = 0;
    Node* node = nullptr;
  };
  std::vector<Slot> index_;
  int index_shift_ = 64;
};
