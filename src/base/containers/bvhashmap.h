// Hash map whose entries fall into 37 chains by their hash.
//
// Keys are text (std::wstring, hashed over its UTF-16 code units; a node
// holds a short key in itself, see BvHashTextKey) or plain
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
//   BvHashInline<V>   the value lives in the node itself (no block of its
//                     own); removing the entry resets it;
//   BvHashBorrowed<V> the map keeps the caller's V* and only forgets it;
//   BvHashPlain<V>    the map keeps a small datum it never frees.
//
// The map is sized by its entries: the chains are one list in walk order,
// so an empty map holds no table and a small one no more than its nodes.
// The first node lives in the map object itself, the others in blocks of
// growing size that the map keeps until it is emptied with RemoveAll.
// Lookups in a map of up to kListUpTo entries walk that list comparing the
// 32-bit hash before the key; a larger map keeps an index from hash to node
// (open addressing, at most half full) and, from kTailsFrom entries, the
// tail of every chain so that appending does not walk the list.
//
// Removing an entry while walking: move the iterator on first, then remove
// the entry it stood on.
//
// No locks: the owner of a map serialises access to it.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/containers/bvlist.h"

// Hash of a text: h = h*32 + 0x7A57FE3D + c + (h >> 27) over the UTF-16
// code units c (characters above U+FFFF count as their surrogate pair,
// values that are no character as U+FFFD), finished as ~(h + units).
uint32_t BvHashText(std::wstring_view text) noexcept;

// BvHashText made one character at a time, for a caller that makes the
// text (a key folded from a name) as it hashes it.
class BvTextHash {
 public:
  void Add(wchar_t ch) noexcept {
    uint32_t c = static_cast<uint32_t>(ch);
    if (c <= 0xFFFFu) {
      Unit(c);
    } else if (c <= 0x10FFFFu) {
      c -= 0x10000u;
      Unit(0xD800u + (c >> 10));
      Unit(0xDC00u + (c & 0x3FFu));
    } else {
      Unit(0xFFFDu);
    }
  }
  uint32_t Value() const noexcept { return ~(h_ + units_); }

 private:
  void Unit(uint32_t c) noexcept {
    h_ = h_ * 32u + 0x7A57FE3Du + c + (h_ >> 27);
    ++units_;
  }
  uint32_t h_ = 0;
  uint32_t units_ = 0;
};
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
  using Stored = K;
  static uint32_t Hash(const K& k) noexcept { return BvHashBytes(&k, sizeof(K)); }
  static bool Equal(const K& a, const K& b) noexcept { return std::memcmp(&a, &b, sizeof(K)) == 0; }
  static void Assign(K& dst, const K& src) noexcept { dst = src; }
};

// The text key as a node holds it: up to kInline code units in the node
// itself (member names and property targets nearly always fit), longer
// texts in a block of their own. Reads as a std::wstring_view; converts to
// a std::wstring.
class BvHashTextKey {
 public:
  static constexpr size_t kInline = 15;

  BvHashTextKey() noexcept { local_[0] = L'\0'; }
  ~BvHashTextKey() {
    if (capacity_ != 0) delete[] heap_;
  }
  BvHashTextKey(const BvHashTextKey&) = delete;
  BvHashTextKey& operator=(const BvHashTextKey&) = delete;

  // Takes the text; on failure the key keeps its old text.
  void assign(std::wstring_view text) {
    wchar_t* room = capacity_ != 0 ? heap_ : local_;
    if (text.size() > (capacity_ != 0 ? capacity_ : kInline)) {
      room = new wchar_t[text.size() + 1];
      if (capacity_ != 0) delete[] heap_;
      heap_ = room;
      capacity_ = static_cast<uint32_t>(text.size());
    }
    if (!text.empty()) std::memmove(room, text.data(), text.size() * sizeof(wchar_t));
    room[text.size()] = L'\0';
    size_ = static_cast<uint32_t>(text.size());
  }

  const wchar_t* data() const noexcept { return capacity_ != 0 ? heap_ : local_; }
  const wchar_t* c_str() const noexcept { return data(); }
  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::wstring_view view() const noexcept { return {data(), size_}; }
  operator std::wstring_view() const noexcept { return view(); }
  operator std::wstring() const { return std::wstring(view()); }
  friend bool operator==(const BvHashTextKey& a, std::wstring_view b) noexcept { return a.view() == b; }

 private:
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;  // 0 while the text is in local_
  union {
    wchar_t local_[kInline + 1];
    wchar_t* heap_;
  };
};

template <>
struct BvHashKeyTraits<std::wstring> {
  static constexpr bool kText = true;
  using Arg = std::wstring_view;
  using Stored = BvHashTextKey;
  static uint32_t Hash(std::wstring_view k) noexcept { return BvHashText(k); }
  static bool Equal(const BvHashTextKey& a, std::wstring_view b) noexcept { return a.view() == b; }
  static void Assign(BvHashTextKey& dst, std::wstring_view src) { dst.assign(src); }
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

// Like BvHashOwned, but the value lives in the node: no block of its own,
// and its address stays while the node holds the key (a value stored over
// another takes its place).
template <class V>
struct BvHashInline {
  static_assert(std::is_nothrow_move_assignable_v<V> && std::is_nothrow_default_constructible_v<V>);
  using Value = V;
  using Stored = V;
  using Out = V;
  template <class A>
  static Stored Make(A&& a) {
    return V(std::forward<A>(a));
  }
  static void Free(Stored& s) noexcept { s = V{}; }
  static V* Get(Stored& s) noexcept { return &s; }
  static void CopyOut(const Stored& s, Out& out) { out = s; }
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

  // The chain and the flag share the word behind the hash, so that a node
  // is its links, key and value with nothing after them.
  struct Node {
    uint32_t hash = 0;
    // Chain the node is linked into (0-36, or the spare chain), -1 while
    // unlinked.
    int16_t chain = -1;
    bool has_value = false;
    // Neighbours in walk order (or in the spare chain).
    Node* prev = nullptr;
    Node* next = nullptr;
    typename KT::Stored key{};
    Stored value{};

    V* GetValue() noexcept { return has_value ? Policy::Get(value) : nullptr; }
  };

  // A chain as a listing shows it: its first and last node and how many
  // nodes it links.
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
  // Linked nodes up to which lookups walk the list without an index: up
  // to this many, comparing the 32-bit hashes along the list costs about
  // what an index lookup does, and the index would take more room than the
  // nodes (a component's handful of property values, for one).
  static constexpr size_t kListUpTo = 8;
  // Linked nodes from which the map keeps each chain's tail.
  static constexpr size_t kTailsFrom = 32;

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
  // Chain 0-36, or the spare chain. A linked chain is found by walking the
  // map: for listings and checks, not for lookups.
  Chain GetChain(int i) const noexcept {
    if (i == kBvHashSpareChain) return Chain{spare_count_, spare_head_, spare_tail_};
    Chain c;
    for (Node* n = first_; n && n->chain <= i; n = n->next) {
      if (n->chain != i) continue;
      if (!c.head) c.head = n;
      c.tail = n;
      ++c.count;
    }
    return c;
  }
  int SpareCount() const noexcept { return spare_count_; }
  int PoolLimit() const noexcept { return pool_limit_; }
  // Changes the most nodes the spare chain keeps; surplus nodes are freed,
  // newest first.
  void SetPoolLimit(int limit) noexcept {
    pool_limit_ = limit < 0 ? 0 : limit;
    while (spare_count_ > pool_limit_) DeleteNode(spare_tail_);
  }

  // Room for nodes that the map's owner provides (see UseRoom): the bytes
  // it takes for `nodes` nodes, and their alignment.
  static constexpr size_t RoomBytes(size_t nodes) noexcept { return kNodesAt + nodes * sizeof(Node); }
  static constexpr size_t RoomAlign() noexcept { return BlockAlign(); }
  // Takes RoomBytes(nodes) bytes at `room` (aligned to RoomAlign()) for the
  // map's next `nodes` nodes, so that a map whose size its owner knows
  // makes no block of its own until it outgrows them. The owner keeps the
  // room until the map is destroyed or emptied with RemoveAll, after which
  // the map no longer uses it. Only a map that has made no block takes
  // room; any other leaves it unused.
  void UseRoom(void* room, size_t nodes) noexcept {
    if (blocks_ || nodes == 0) return;
    static_assert(std::is_nothrow_default_constructible_v<Node>);
    auto* block = ::new (room) NodeBlock{nullptr, 0};
    Node* made = block->Nodes();
    for (size_t i = 0; i < nodes; ++i) ::new (made + i) Node();
    block->size = nodes;
    blocks_ = room_ = block;
    block_used_ = 0;
  }

  static uint32_t Hash(KeyArg key) noexcept { return KT::Hash(key); }
  static int ChainOf(uint32_t hash) noexcept { return static_cast<int>(hash % kBvHashChains); }

  // --- lookup --------------------------------------------------------------

  // The entry's node, or null. With `create` a missing entry is made
  // without a value (it is skipped by walks until a value is stored).
  Node* Lookup(KeyArg key, bool create) { return FindOrAdd(key, KT::Hash(key), create); }
  Node* LookupString(KeyArg key, bool create) requires(KT::kText) { return Lookup(key, create); }
  Node* LookupPointer(KeyArg key, bool create) requires(!KT::kText) { return Lookup(key, create); }

  // Search for a hash already computed.
  Node* FindOrAdd(KeyArg key, uint32_t hash, bool create) {
    return FindOrAddImpl(key, hash, create, nullptr);
  }

  // The stored value, or null.
  V* Find(KeyArg key) const noexcept {
    Node* n = FindNode(key, KT::Hash(key));
    return n ? n->GetValue() : nullptr;
  }
  // Find for a hash already computed (Hash(key)).
  V* FindHashed(KeyArg key, uint32_t hash) const noexcept {
    Node* n = FindNode(key, hash);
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
    return AddHashed(key, KT::Hash(key), std::forward<A>(value), existing);
  }

  // Add for a hash already computed (Hash(key)), so that a key filed in
  // several maps is hashed once.
  template <class A>
  bool AddHashed(KeyArg key, uint32_t hash, A&& value, V** existing = nullptr) {
    bool created = false;
    Node* n = FindOrAddImpl(key, hash, true, &created);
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
    if (recycle && spare_count_ < pool_limit_)
      LinkSpare(node);
    else
      DropNode(node);
  }

  // Frees every node and value, the spare chain included.
  void RemoveAll() noexcept {
    for (Node** list : {&first_, &spare_head_}) {
      while (Node* n = *list) {
        *list = n->next;
        if (n->has_value) {
          n->has_value = false;
          Policy::Free(n->value);
        }
        DropNode(n);
      }
    }
    first_ = last_ = spare_tail_ = nullptr;
    spare_count_ = 0;
    count_ = 0;
    linked_ = 0;
    FreeBlocks();
    index_.reset();
    tails_.reset();
  }

  // Unlinks a node from whatever chain holds it; harmless when unlinked.
  void UnlinkNode(Node* node) noexcept {
    const int c = node->chain;
    if (c == kBvHashSpareChain) {
      (node->prev ? node->prev->next : spare_head_) = node->next;
      (node->next ? node->next->prev : spare_tail_) = node->prev;
      --spare_count_;
    } else if (c != -1) {
      if (tails_ && tails_[c] == node) tails_[c] = node->prev && node->prev->chain == c ? node->prev : nullptr;
      (node->prev ? node->prev->next : first_) = node->next;
      (node->next ? node->next->prev : last_) = node->prev;
      --linked_;
      if (index_) IndexErase(node);
    }
    node->prev = node->next = nullptr;
    node->chain = -1;
  }

  // --- walks -----------------------------------------------------------------

  Iter Begin() const noexcept {
    Iter it;
    it.map = this;
    Take(it, SkipEmpty(first_));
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

  // Raw successor in walk order: the next node of the chain, else the head
  // of the next non-empty chain up to 36. Nodes without a value are
  // included.
  Node* NextNode(Node* node) const noexcept {
    if (!node || node->chain < 0 || node->chain >= kBvHashChains) return nullptr;
    return node->next;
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
  iterator begin() const noexcept { return iterator(this, SkipEmpty(first_)); }
  iterator end() const noexcept { return iterator(this, nullptr); }

 private:
  // Slots carry the hash so that probing past other keys touches no node.
  struct Slot {
    uint32_t hash = 0;
    Node* node = nullptr;
  };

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
    if (index_) {
      const size_t mask = IndexSize() - 1;
      for (size_t i = Home(hash); Node* e = index_[i].node; i = (i + 1) & mask)
        if (index_[i].hash == hash && KT::Equal(e->key, key)) return e;
      return nullptr;
    }
    for (Node* n = first_; n; n = n->next)
      if (n->hash == hash && KT::Equal(n->key, key)) return n;
    return nullptr;
  }

  Node* FindOrAddImpl(KeyArg key, uint32_t hash, bool create, bool* created) {
    if (Node* n = FindNode(key, hash)) return n;
    if (!create) return nullptr;
    Reserve(linked_ + 1);
    // Oldest spare node first, else a new one.
    Node* n = spare_head_;
    if (n)
      UnlinkNode(n);
    else
      n = NewNode();
    try {
      KT::Assign(n->key, key);
    } catch (...) {
      DropNode(n);
      throw;
    }
    n->hash = hash;
    LinkLast(n, ChainOf(hash));
    if (created) *created = true;
    return n;
  }

  // The node after which a new node of chain `c` goes: the last node of
  // the chains up to `c`, or null when it goes first.
  Node* InsertAfter(int c) const noexcept {
    if (tails_) {
      for (int k = c; k >= 0; --k)
        if (tails_[k]) return tails_[k];
      return nullptr;
    }
    Node* p = last_;
    while (p && p->chain > c) p = p->prev;
    return p;
  }

  // Appends the node to chain `c`, after every node the chain holds.
  void LinkLast(Node* n, int c) noexcept {
    Node* after = InsertAfter(c);
    n->chain = static_cast<int16_t>(c);
    n->prev = after;
    n->next = after ? after->next : first_;
    (n->next ? n->next->prev : last_) = n;
    (after ? after->next : first_) = n;
    if (tails_) tails_[c] = n;
    ++linked_;
    if (index_) IndexInsert(n);
  }

  void LinkSpare(Node* n) noexcept {
    n->chain = kBvHashSpareChain;
    n->prev = spare_tail_;
    n->next = nullptr;
    (spare_tail_ ? spare_tail_->next : spare_head_) = n;
    spare_tail_ = n;
    ++spare_count_;
  }

  void DeleteNode(Node* n) noexcept {
    UnlinkNode(n);
    if (n->has_value) {
      n->has_value = false;
      --count_;
      Policy::Free(n->value);
    }
    DropNode(n);
  }

  // The first node is the one the map holds in itself (most maps hold one
  // or a few entries); the others come from blocks that the map allocates
  // as it grows, each twice the last (from kFirstBlock nodes, at most
  // kLargestBlock): a map of a few entries makes one or two blocks where
  // it would make a node each. A node given back waits in the map's loose
  // list for the next entry; the blocks go when the map is emptied with
  // RemoveAll or destroyed.
  static constexpr size_t kFirstBlock = 3;
  static constexpr size_t kLargestBlock = 256;
  // A block is one allocation: this header, then its nodes.
  struct NodeBlock {
    NodeBlock* older = nullptr;
    size_t size = 0;
    Node* Nodes() noexcept { return reinterpret_cast<Node*>(reinterpret_cast<char*>(this) + kNodesAt); }
  };
  static constexpr size_t kNodesAt = (sizeof(NodeBlock) + alignof(Node) - 1) / alignof(Node) * alignof(Node);
  static NodeBlock* NewBlock(size_t size, NodeBlock* older) {
    const size_t bytes = kNodesAt + size * sizeof(Node);
    void* room = kOverAligned ? ::operator new(bytes, std::align_val_t{BlockAlign()}) : ::operator new(bytes);
    auto* block = ::new (room) NodeBlock{older, 0};
    Node* nodes = block->Nodes();
    size_t made = 0;
    try {
      for (; made < size; ++made) ::new (nodes + made) Node();
    } catch (...) {
      DeleteBlock(block, made);
      throw;
    }
    block->size = size;
    return block;
  }
  static void DestroyNodes(NodeBlock* block, size_t made) noexcept {
    Node* nodes = block->Nodes();
    for (size_t i = made; i > 0; --i) nodes[i - 1].~Node();
    block->~NodeBlock();
  }
  static void DeleteBlock(NodeBlock* block, size_t made) noexcept {
    DestroyNodes(block, made);
    if constexpr (kOverAligned)
      ::operator delete(static_cast<void*>(block), std::align_val_t{BlockAlign()});
    else
      ::operator delete(static_cast<void*>(block));
  }
  static constexpr size_t BlockAlign() noexcept { return std::max(alignof(NodeBlock), alignof(Node)); }
  static constexpr bool kOverAligned = BlockAlign() > __STDCPP_DEFAULT_NEW_ALIGNMENT__;
  Node* NewNode() {
    if (own_node_free_) {
      own_node_free_ = false;
      return &own_node_;
    }
    if (Node* n = loose_) {
      loose_ = n->next;
      n->next = nullptr;
      return n;
    }
    if (!blocks_ || block_used_ == blocks_->size) {
      blocks_ = NewBlock(blocks_ ? std::min(blocks_->size * 2, kLargestBlock) : kFirstBlock, blocks_);
      block_used_ = 0;
    }
    return &blocks_->Nodes()[block_used_++];
  }
  // Gives a node back: the map's own node becomes free again, any other
  // joins the loose list. The node is unlinked and holds no value.
  void DropNode(Node* n) noexcept {
    n->value = Stored{};
    n->has_value = false;
    n->chain = -1;
    n->prev = n->next = nullptr;
    if (n == &own_node_) {
      own_node_free_ = true;
    } else {
      n->next = loose_;
      loose_ = n;
    }
  }
  // Frees the blocks once no node of them is in use.
  void FreeBlocks() noexcept {
    loose_ = nullptr;
    block_used_ = 0;
    // Older blocks one by one, so that a long list does not recurse.
    while (NodeBlock* block = blocks_) {
      blocks_ = block->older;
      if (block == room_)
        DestroyNodes(block, block->size);  // the owner's room
      else
        DeleteBlock(block, block->size);
    }
    room_ = nullptr;
  }

  // --- index and chain tails, made before anything is linked so that
  // linking itself cannot fail --------------------------------------------

  // The index's slots: a power of two from 8, kept as the shift Home uses.
  size_t IndexSize() const noexcept { return index_ ? size_t{1} << (64 - index_shift_) : 0; }

  size_t Home(uint32_t hash) const noexcept {
    return static_cast<size_t>((uint64_t{hash} * 0x9E3779B97F4A7C15ull) >> index_shift_);
  }

  void Reserve(size_t nodes) {
    if (nodes <= kListUpTo) return;
    if (nodes >= kTailsFrom && !tails_) {
      tails_.reset(new Node*[kBvHashChains]());
      for (Node* n = first_; n; n = n->next) tails_[n->chain] = n;
    }
    if (index_ && nodes * 2 <= IndexSize()) return;
    size_t size = 8;
    while (size < nodes * 2) size *= 2;
    std::unique_ptr<Slot[]> old(new Slot[size]());
    const size_t oldSize = IndexSize();
    old.swap(index_);
    index_shift_ = 64 - std::countr_zero(size);
    // The slots carry what a new home needs: no node is touched.
    if (old) {
      for (size_t i = 0; i < oldSize; ++i)
        if (old[i].node) IndexInsert(old[i]);
    } else {
      for (Node* n = first_; n; n = n->next) IndexInsert(Slot{n->hash, n});
    }
  }

  void IndexInsert(Node* n) noexcept { IndexInsert(Slot{n->hash, n}); }
  void IndexInsert(Slot slot) noexcept {
    const size_t mask = IndexSize() - 1;
    size_t i = Home(slot.hash);
    while (index_[i].node) i = (i + 1) & mask;
    index_[i] = slot;
  }

  void IndexErase(Node* n) noexcept {
    const size_t mask = IndexSize() - 1;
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

  Node* first_ = nullptr;  // linked nodes, chain by chain in walk order
  Node* last_ = nullptr;
  Node* spare_head_ = nullptr;  // freed nodes, oldest first
  Node* spare_tail_ = nullptr;
  int32_t spare_count_ = 0;
  int32_t count_ = 0;
  int32_t pool_limit_ = kDefaultPoolLimit;
  int32_t index_shift_ = 64;
  // Linked nodes, and nodes of the newest block handed out (a block holds
  // at most kLargestBlock).
  uint32_t linked_ = 0;
  uint32_t block_used_ = 0;
  std::unique_ptr<Slot[]> index_;
  std::unique_ptr<Node*[]> tails_;  // each chain's last node, or null
  Node own_node_;
  bool own_node_free_ = true;
  NodeBlock* blocks_ = nullptr;        // the newest block, the older ones behind it
  NodeBlock* room_ = nullptr;          // the block in the owner's room, if any
  Node* loose_ = nullptr;              // nodes given back, linked by next
};
