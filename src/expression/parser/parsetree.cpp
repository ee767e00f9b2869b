/*
 * Stores parse trees as nodes and doubly linked items, and offers ways to build, edit, search,
 * walk and print them. A node list owns its nodes and an arena from which blocks are cut; items
 * made for a node come from that node's arena, and detached items come from the heap. Linking such
 * a heap block raises the arena's foreign count, which tells the list whether clearing must visit
 * the nodes or may simply reset the arena. Child items point down to nodes, and each node's
 * parentLink points back at its item, which lets the walks climb without a stack.
 */
#include "expression/parser/parsetree.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "base/text/convert.h"

#if defined(__SANITIZE_ADDRESS__)
#define BVPARSE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BVPARSE_ASAN 1
#endif
#endif
#ifdef BVPARSE_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

// The arena of a list: chunks that grow in size, the newest kept when the
// list is cleared, and one chunk kept per thread for the next list (a
// compiler makes a tree per statement). With the address sanitizer, room not
// handed out is poisoned, so that a block used after its list was cleared is
// reported.
namespace arena {

#ifdef BVPARSE_ASAN
inline void Poison(void* p, std::size_t n) { ASAN_POISON_MEMORY_REGION(p, n); }
inline void Unpoison(void* p, std::size_t n) { ASAN_UNPOISON_MEMORY_REGION(p, n); }
#else
inline void Poison(void*, std::size_t) {}
inline void Unpoison(void*, std::size_t) {}
#endif

// Header at the start of each heap block of an arena; the room handed out begins right after it.
// Its size must stay a multiple of 16, because Allocate only keeps the cursor aligned relative to
// that first byte.
struct Chunk {
  Chunk* next;
  std::size_t size;  // bytes after the header
};
static_assert(sizeof(Chunk) % 16 == 0, "blocks after the header stay aligned");

// An arena that starts without a spare gets chunks of 2048, 4096, 8192 bytes and so on up to 1
// MiB; only a single larger request makes a chunk bigger than that.
constexpr std::size_t kFirstChunk = 2048;
constexpr std::size_t kMaxChunk = std::size_t(1) << 20;

// Plain data without a destructor, so it can still be read while the thread's other thread-local
// objects are being destroyed.
struct Spare {
  Chunk* chunk;
  bool registered;
  bool closed;  // the thread is ending: chunks go back to the heap
};
// The initial-exec model reaches the variable at a fixed offset from the thread pointer, without a
// lookup call; in return the module must get its place in the static thread-local area when it is
// loaded.
__attribute__((tls_model("initial-exec"))) thread_local Spare t_spare{};

// Frees the thread's spare chunk when the thread ends. It sets closed first, so a list destroyed
// later on the same thread gives its chunk to the heap and does not park it where nobody would
// free it.
struct SpareReleaser {
  // Does nothing itself: using the thread-local object makes the thread construct it, and that
  // construction is what registers the destructor.
  void Touch() {}
  ~SpareReleaser() {
    t_spare.closed = true;
    if (Chunk* chunk = std::exchange(t_spare.chunk, nullptr)) {
      Unpoison(chunk + 1, chunk->size);
      ::operator delete(chunk);
    }
  }
};
thread_local SpareReleaser t_spareReleaser;

Chunk* Newest(const ParseArena& a) { return static_cast<Chunk*>(a.chunks); }

// Puts the chunk at the head of the arena's chain and points the cursor at its first free byte.
// Room left in the previous chunk is not used again before the arena is reset.
void Use(ParseArena& a, Chunk* chunk) {
  chunk->next = Newest(a);
  a.chunks = chunk;
  a.cursor = reinterpret_cast<char*>(chunk + 1);
  a.end = a.cursor + chunk->size;
  Poison(a.cursor, chunk->size);
}

// Called when the current chunk cannot hold the request. The thread's spare is taken only by an
// arena that has no chunk yet and only if it is large enough. When the heap fails, the arena is
// left unchanged and false is returned.
[[gnu::noinline, gnu::cold]] bool Grow(ParseArena& a, std::size_t bytes) {
  if (!a.chunks && t_spare.chunk && t_spare.chunk->size >= bytes) {
    Use(a, std::exchange(t_spare.chunk, nullptr));
    return true;
  }
  // Doubles the newest chunk's size within the limit, then raises the result to the request: after
  // a chunk of 2048 the next has 4096 bytes, but a request of 10000 gets a chunk of 10000.
  std::size_t size = a.chunks ? std::min(kMaxChunk, 2 * Newest(a)->size) : kFirstChunk;
  size = std::max(size, bytes);
  void* memory = ::operator new(sizeof(Chunk) + size, std::nothrow);
  if (!memory) return false;
  Use(a, new (memory) Chunk{nullptr, size});
  return true;
}

// Cuts a block off the front of the free room. The bytes are not initialised, and the result is
// null only when Grow fails.
[[gnu::always_inline]] inline void* Allocate(ParseArena& a, std::size_t bytes) {
  // Rounds up to a multiple of 16, so 20 bytes take 32 and 16 stay 16; this keeps the next block
  // aligned.
  bytes = (bytes + 15) & ~std::size_t(15);
  if (std::size_t(a.end - a.cursor) < bytes) [[unlikely]] {
    if (!Grow(a, bytes)) return nullptr;
  }
  void* block = a.cursor;
  a.cursor += bytes;
  Unpoison(block, bytes);
  return block;
}

// Gives back every block; the newest (largest) chunk stays for the next tree.
void Reset(ParseArena& a) {
  // No destructor runs in a reset, so heap blocks linked into the list must be freed before the
  // count that records them is dropped.
  a.foreign = 0;
  Chunk* keep = Newest(a);
  if (!keep) return;
  for (Chunk* c = keep->next; c;) {
    Chunk* next = c->next;
    Unpoison(c + 1, c->size);
    ::operator delete(c);
    c = next;
  }
  // The kept chunk is now the only one; its whole room is free again and poisoned, so pointers
  // into the old tree must no longer be used.
  keep->next = nullptr;
  a.cursor = reinterpret_cast<char*>(keep + 1);
  a.end = a.cursor + keep->size;
  Poison(a.cursor, keep->size);
}

// Reset, then the kept chunk goes to the thread (if larger than its own).
void Release(ParseArena& a) {
  Reset(a);
  Chunk* chunk = Newest(a);
  a.chunks = nullptr;
  a.cursor = a.end = nullptr;
  if (!chunk) return;
  // The thread keeps the larger chunk: if it holds 4096 bytes and this arena ends with 8192, they
  // change places and the 4096 are freed. A chunk of equal or smaller size is freed itself.
  if (!t_spare.closed && (!t_spare.chunk || t_spare.chunk->size < chunk->size)) {
    if (!t_spare.registered) {
      t_spare.registered = true;
      t_spareReleaser.Touch();
    }
    // From here chunk is the displaced spare, or null if the thread had none.
    chunk = std::exchange(t_spare.chunk, chunk);
  }
  if (chunk) {
    Unpoison(chunk + 1, chunk->size);
    ::operator delete(chunk);
  }
}

}  // namespace arena
}  // namespace

// Builds nodes and items in one heap block with their text.
struct ParseNodeAccess {
  // The list's arena; null when blocks come from the heap.
  static ParseArena* ArenaOf(ParseNodeList* list) { return &list->m_arena; }
  static ParseArena* ArenaOf(ParseNode* node) { return node->m_arena; }

  // Blocks outside an arena (detached items) are rare: plain heap blocks.
  [[gnu::noinline]] static void* HeapBlock(std::size_t bytes) { return ::operator new(bytes, std::nothrow); }
  // Both sources report failure with null and throw nothing, so each maker tests the result before
  // constructing in it.
  [[gnu::always_inline]] static void* Block(ParseArena* a, std::size_t bytes) {
    if (a) [[likely]]
      return arena::Allocate(*a, bytes);
    return HeapBlock(bytes);
  }

  // The name is copied behind the node, in the same block. A null name makes a nameless node with
  // no room for text, while an empty name still gets its terminating NUL. The node is not yet in
  // any list; the caller links it.
  static ParseNode* NewNode(ParseArena* a, const wchar_t* name, std::size_t length) {
    void* block = Block(a, NodeBytes(name ? length : 0, name != nullptr));
    if (!block) return nullptr;
    ParseNode* node = new (block) ParseNode();
    node->m_arena = a;
    if (name) {
      wchar_t* copy = reinterpret_cast<wchar_t*>(node + 1);
      std::memcpy(copy, name, length * sizeof(wchar_t));
      copy[length] = 0;
      node->m_name = copy;
      node->m_nameLength = static_cast<uint32_t>(length);
    }
    return node;
  }

  // A node whose name is widened byte by byte; `ascii` tells whether that was
  // right (otherwise the caller widens from UTF-8 instead).
  static ParseNode* NewNodeAscii(ParseArena* a, const char* name, std::size_t length, bool& ascii) {
    void* block = Block(a, NodeBytes(length, true));
    if (!block) return nullptr;
    ParseNode* node = new (block) ParseNode();
    node->m_arena = a;
    wchar_t* copy = reinterpret_cast<wchar_t*>(node + 1);
    unsigned char high = 0;
    for (std::size_t i = 0; i < length; ++i) {
      const unsigned char c = static_cast<unsigned char>(name[i]);
      // Gathers the bits of all bytes, so one comparison after the loop replaces a test per byte:
      // the bytes C3 A9 give EB, which is not below 80 hex. An empty name leaves 0 and counts as
      // ASCII.
      high |= c;
      copy[i] = c;
    }
    copy[length] = 0;
    node->m_name = copy;
    node->m_nameLength = static_cast<uint32_t>(length);
    ascii = high < 0x80;
    return node;
  }

  // Stores only the pointer to the name, so that text must outlive the node.
  static ParseNode* NewSharedNode(ParseArena* a, const wchar_t* name, uint32_t length, int32_t kind) {
    void* block = Block(a, NodeBytes(0, false));
    if (!block) return nullptr;
    ParseNode* node = new (block) ParseNode();
    node->m_arena = a;
    node->m_name = name;
    node->m_nameLength = length;
    node->m_sharedName = true;
    node->nameKind = kind;
    return node;
  }

  // An arena node is neither destroyed nor returned singly: its room stays taken until the arena
  // is reset. Only a heap node is freed here.
  static void FreeNode(ParseNode* node) {
    if (node->m_arena) return;  // given back with the arena
    node->~ParseNode();
    ::operator delete(node);
  }

  static std::size_t NodeBytes(std::size_t nameLength, bool named) {
    return sizeof(ParseNode) + (named ? (nameLength + 1) * sizeof(wchar_t) : 0);
  }
  // Unlike a node's name, an item's text has no room for a terminating NUL, so it must be read by
  // its length.
  static std::size_t ItemBytes(std::size_t length) { return sizeof(ParseItem) + length * sizeof(wchar_t); }

  // Leaves the characters and the size field for the caller to fill in; until then the text is
  // uninitialised.
  static ParseItem* NewItem(ParseArena* a, ParseItem::Kind kind, std::size_t length) {
    void* block = Block(a, ItemBytes(length));
    if (!block) return nullptr;
    ParseItem* item = new (block) ParseItem();
    item->m_inArena = a != nullptr;
    item->kind = kind;
    item->m_text = reinterpret_cast<const wchar_t*>(item + 1);
    item->m_length = static_cast<uint32_t>(length);
    return item;
  }

  // The writable room behind an item made by NewItem. A shared item has no such room, as its text
  // lies elsewhere.
  static wchar_t* TextBuffer(ParseItem* item) { return reinterpret_cast<wchar_t*>(item + 1); }

  static void SetValue(ParseItem* item, int32_t value) { item->m_value = value; }

  static ParseItem* NewSharedItem(ParseArena* a, ParseItem::Kind kind, const wchar_t* text, uint32_t length) {
    void* block = Block(a, ItemBytes(0));
    if (!block) return nullptr;
    ParseItem* item = new (block) ParseItem();
    item->m_inArena = a != nullptr;
    item->kind = kind;
    item->m_text = text;
    item->m_length = length;
    item->m_sharedText = true;
    return item;
  }

  // A heap item put into a node of an arena: the arena's list must free it.
  static void NoteLinked(ParseNode* node, const ParseItem* item) {
    if (node && node->m_arena && !item->m_inArena) ++node->m_arena->foreign;
  }
  // A node from the heap or from another arena counts as foreign to this list.
  static void NoteLinked(ParseNodeList* list, const ParseNode* node) {
    if (node->m_arena != &list->m_arena) ++list->m_arena.foreign;
  }
  // The count rises on linking but Unlink and Detach do not lower it, so a nonzero value means
  // that heap blocks may be present, not that they are.
  static bool MayHoldHeapBlocks(const ParseNodeList* list) {
    return list->m_arena.foreign != 0;
  }
  static void ResetArena(ParseNodeList* list) { arena::Reset(list->m_arena); }
  static void ReleaseArena(ParseNodeList* list) { arena::Release(list->m_arena); }

  static void FreeItem(ParseItem* item) {
    if (item->m_inArena) return;
    item->~ParseItem();
    ::operator delete(item);
  }
};

namespace {

using Access = ParseNodeAccess;

bool IsAscii(const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  return true;
}

// Links an item made for the node (from the node's own arena, if any).
[[gnu::always_inline]] inline void LinkItem(ParseNode* node, ParseItem* item, bool atFront) {
  item->owner = node;
  if (atFront) {
    item->prev = nullptr;
    item->next = node->firstItem;
    if (node->firstItem)
      node->firstItem->prev = item;
    else
      node->lastItem = item;
    node->firstItem = item;
  } else {
    item->next = nullptr;
    item->prev = node->lastItem;
    if (node->lastItem)
      node->lastItem->next = item;
    else
      node->firstItem = item;
    node->lastItem = item;
  }
  ++node->itemCount;
}

// Frees the node's items; child nodes stay, unlinked from their parent.
void FreeItems(ParseNode* node) {
  for (ParseItem* item = node->firstItem; item;) {
    ParseItem* next = item->next;
    // The child may have been linked to another item since; only a link that still points at this
    // item is cleared.
    if (item->kind == ParseItem::kChild && item->child && item->child->parentLink == item)
      item->child->parentLink = nullptr;
    Access::FreeItem(item);
    item = next;
  }
  node->firstItem = node->lastItem = nullptr;
  node->itemCount = 0;
}

// The node and every node below it, without recursion.
std::vector<ParseNode*> Subtree(ParseNode* root) {
  // The vector is both result and work queue: children are appended while the index moves on, so
  // parents come before their children. An index is used because push_back may move the elements.
  std::vector<ParseNode*> nodes{root};
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    for (ParseItem* item = nodes[i]->firstItem; item; item = item->next)
      if (item->kind == ParseItem::kChild && item->child) nodes.push_back(item->child);
  }
  return nodes;
}

// Walks the items under `root` in order (descending into child items) and
// calls `onItem` for each item and `onLeave` after a node's last item. The
// walk follows parent links, so it needs no stack of its own.
template <typename OnItem, typename OnLeave>
void ForEachItem(const ParseNode* root, OnItem onItem, OnLeave onLeave) {
  // For A with the items x, B(y) and z the calls are: item x, item B, item y, leave B, item z,
  // leave A. The root is left too, so a caller that opens something per node can close it there.
  if (!root) return;
  const ParseNode* node = root;
  const ParseItem* item = node->firstItem;
  for (;;) {
    if (item) {
      onItem(item);
      // Descends only where the child points back at this item, because the way up uses that link;
      // otherwise the walk would continue behind a different item.
      if (item->kind == ParseItem::kChild && item->child && item->child->parentLink == item) {
        node = item->child;
        item = node->firstItem;
      } else {
        item = item->next;
      }
      continue;
    }
    onLeave(node);
    // The test for the root comes before climbing, so a walk over a subtree does not run on into
    // the siblings of its start.
    if (node == root || !node->parentLink) return;
    item = node->parentLink->next;
    node = node->parentLink->owner;
  }
}

}  // namespace

// ---- nodes -------------------------------------------------------------------

ParseNode* ParseNode::Create(ParseNodeList* list, const wchar_t* name, std::ptrdiff_t length, bool atFront) {
  if (!list) return nullptr;
  // A negative length means up to the NUL. A null name ignores the length and gives a nameless
  // node.
  const std::size_t n = !name ? 0 : length < 0 ? std::wcslen(name) : static_cast<std::size_t>(length);
  ParseNode* node = Access::NewNode(Access::ArenaOf(list), name, n);
  if (node) list->Link(node, atFront);
  return node;
}

ParseNode* ParseNode::Create(ParseNodeList* list, const char* name, std::ptrdiff_t length, bool atFront) {
  if (!list) return nullptr;
  if (!name) return Create(list, static_cast<const wchar_t*>(nullptr), 0, atFront);
  const std::size_t n = length < 0 ? std::strlen(name) : static_cast<std::size_t>(length);
  // Longer names are refused with null before any block is taken.
  if (n > kMaxNarrowName) return nullptr;
  bool ascii = true;
  ParseArena* arena = Access::ArenaOf(list);
  ParseNode* node = Access::NewNodeAscii(arena, name, n, ascii);
  if (node && !ascii) {
    // Not ASCII: widen from UTF-8 instead.
    Access::FreeNode(node);
    // The first attempt's room in the arena is not regained until the list is cleared; names
    // outside ASCII thus cost a second block.
    const std::wstring wide = Utf8ToUtf16(std::string_view(name, n));
    node = Access::NewNode(arena, wide.c_str(), wide.size());
  }
  if (node) list->Link(node, atFront);
  return node;
}

// Takes the name by pointer, under the lifetime rule of NewSharedNode. A null name is refused, so
// nameless nodes have to come from Create.
ParseNode* ParseNode::CreateShared(ParseNodeList* list, const wchar_t* name, uint32_t length, int32_t kind,
                                   bool atFront) {
  if (!list || !name) return nullptr;
  ParseNode* node = Access::NewSharedNode(Access::ArenaOf(list), name, length, kind);
  if (node) list->Link(node, atFront);
  return node;
}

// Gives ParseNodeMaker a way to the arena allocator, which is local to this source; null when the
// heap fails.
void* ParseNodeMaker::AllocateMore(ParseArena& arena, std::size_t bytes) {
  return arena::Allocate(arena, bytes);
}

// Removes a node and, if deep, everything below it. Without deep the children stay in the list as
// nodes without a parent. The parent's item also stays, with a null child.
void ParseNode::Delete(ParseNodeList* list, ParseNode* node, bool deep) {
  if (!node) return;
  if (node->parentLink) {
    if (node->parentLink->child == node) node->parentLink->child = nullptr;
    node->parentLink = nullptr;
  }
  // The nodes are collected before the first is freed, since freeing a node's items removes the
  // only way down to its children.
  const std::vector<ParseNode*> nodes = deep ? Subtree(node) : std::vector<ParseNode*>{node};
  for (ParseNode* n : nodes) {
    if (list) list->Unlink(n);
    FreeItems(n);
    Access::FreeNode(n);
  }
}

// Overwrites the node's prev and next, so a node that is still in a list must be unlinked first.
void ParseNodeList::Link(ParseNode* node, bool atFront) {
  Access::NoteLinked(this, node);
  if (atFront) {
    node->prev = nullptr;
    node->next = first;
    if (first)
      first->prev = node;
    else
      last = node;
    first = node;
  } else {
    node->next = nullptr;
    node->prev = last;
    if (last)
      last->next = node;
    else
      first = node;
    last = node;
  }
}

// The comparisons with first and last matter for a node that is in no list: with both neighbours
// null it would otherwise empty the list.
void ParseNodeList::Unlink(ParseNode* node) {
  if (node->prev)
    node->prev->next = node->next;
  else if (first == node)
    first = node->next;
  if (node->next)
    node->next->prev = node->prev;
  else if (last == node)
    last = node->prev;
  node->prev = node->next = nullptr;
}

// Clear comes first because heap blocks are found through nodes that may lie in the arena, whose
// room Release gives away.
ParseNodeList::~ParseNodeList() {
  Clear();
  Access::ReleaseArena(this);
}

void ParseNodeList::Clear() {
  if (!first || !Access::MayHoldHeapBlocks(this)) {
    // Every block is the arena's.
    first = last = nullptr;
    Access::ResetArena(this);
    return;
  }
  // Visits every node once through the list, so child items need not be followed. Arena blocks
  // pass through the free calls untouched; the arena is reset only afterwards because the loop
  // still reads them.
  for (ParseNode* node = first; node;) {
    ParseNode* next = node->next;
    for (ParseItem* item = node->firstItem; item;) {
      ParseItem* nextItem = item->next;
      Access::FreeItem(item);
      item = nextItem;
    }
    Access::FreeNode(node);
    node = next;
  }
  first = last = nullptr;
  Access::ResetArena(this);
}

// ---- items -------------------------------------------------------------------

namespace {

// Makes an unlinked item with a copy of the text, from the heap if the arena is null. Kinds other
// than literal and token give null.
ParseItem* NewTextItem(ParseArena* arena, ParseItem::Kind kind, std::wstring_view text) {
  if (kind != ParseItem::kLiteral && kind != ParseItem::kToken) return nullptr;
  ParseItem* item = Access::NewItem(arena, kind, text.size());
  if (!item) return nullptr;
  // Token texts are short: copied in a plain loop that also notes whether
  // any character lies outside the basic plane; only then are those counted.
  wchar_t* out = Access::TextBuffer(item);
  uint32_t high = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    out[i] = c;
    high |= static_cast<uint32_t>(c);
  }
  // Size is the text's length in bytes as UTF-16, where a character above FFFF hex takes two
  // units: three characters, one of them 1F600 hex, give 4 units and size 8. The combined bits
  // reach 10000 hex only if some character does.
  std::size_t units = text.size();
  if (high >= 0x10000)
    for (const wchar_t c : text)
      if (static_cast<uint32_t>(c) >= 0x10000 && static_cast<uint32_t>(c) <= 0x10FFFF) ++units;
  item->size = static_cast<uint32_t>(units * 2);
  return item;
}

}  // namespace

// The item has no owner, so the caller must free it with Delete unless it is linked by Insert or
// Replace.
ParseItem* ParseItem::CreateDetached(Kind kind, std::wstring_view text) {
  return NewTextItem(nullptr, kind, text);
}

ParseItem* ParseItem::Create(ParseNode* node, Kind kind, const wchar_t* text, std::ptrdiff_t length,
                             bool atFront) {
  if (!node) return nullptr;
  // Null text gives an empty item, whatever the length; a negative length means up to the NUL.
  const std::size_t n = !text ? 0 : length < 0 ? std::wcslen(text) : static_cast<std::size_t>(length);
  ParseItem* item = NewTextItem(Access::ArenaOf(node), kind, std::wstring_view(text ? text : L"", n));
  if (item) LinkItem(node, item, atFront);
  return item;
}

ParseItem* ParseItem::Create(ParseNode* node, Kind kind, const char* text, std::ptrdiff_t length,
                             bool atFront) {
  if (!node || (kind != kLiteral && kind != kToken)) return nullptr;
  const std::size_t n = !text ? 0 : length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
  ParseItem* item;
  // In ASCII one byte is one character, so the block can be sized and filled directly. Other text
  // must be widened first, as its number of characters is not known from its bytes.
  if (IsAscii(text, n)) {
    item = Access::NewItem(Access::ArenaOf(node), kind, n);
    if (!item) return nullptr;
    wchar_t* out = Access::TextBuffer(item);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(text[i]);
    item->size = static_cast<uint32_t>(n * 2);
  } else {
    item = NewTextItem(Access::ArenaOf(node), kind, Utf8ToUtf16(std::string_view(text, n)));
    if (!item) return nullptr;
  }
  LinkItem(node, item, atFront);
  return item;
}

// The text is not copied and must outlive the item. The size is stored as the caller gives it,
// where the copying makers work it out themselves.
ParseItem* ParseItem::CreateShared(ParseNode* node, Kind kind, const wchar_t* text, uint32_t length,
                                   uint32_t size, bool atFront) {
  if (!node || !text || (kind != kLiteral && kind != kToken)) return nullptr;
  ParseItem* item = Access::NewSharedItem(Access::ArenaOf(node), kind, text, length);
  if (!item) return nullptr;
  item->size = size;
  LinkItem(node, item, atFront);
  return item;
}

ParseItem* ParseItem::CreateValue(ParseNode* node, int32_t value, bool atFront) {
  if (!node) return nullptr;
  ParseItem* item = Access::NewItem(Access::ArenaOf(node), kValue, 0);
  if (!item) return nullptr;
  Access::SetValue(item, value);
  item->size = 4;
  LinkItem(node, item, atFront);
  return item;
}

// Ties both directions: the item points at the child and the child back at the item. A child that
// hung on another item now belongs to this one. The child is not put into a node list here; it
// must be in one to be freed by Clear.
ParseItem* ParseItem::CreateChild(ParseNode* node, ParseNode* child, bool atFront) {
  if (!node) return nullptr;
  ParseItem* item = Access::NewItem(Access::ArenaOf(node), kChild, 0);
  if (!item) return nullptr;
  item->child = child;
  if (child) child->parentLink = item;
  LinkItem(node, item, atFront);
  return item;
}

// Links a whole chain at one end, keeping its order: x, y put before a, b gives x, y, a, b. Only
// the next links of the chain need to be right, as prev and owner are set here. The items must not
// belong to a node any more, since a former owner's ends and count are not corrected.
void ParseItem::Insert(ParseNode* node, ParseItem* chain, bool atFront) {
  if (!node || !chain) return;
  ParseItem* last = chain;
  int32_t count = 1;
  chain->prev = nullptr;
  chain->owner = node;
  Access::NoteLinked(node, chain);
  while (last->next) {
    last->next->prev = last;
    last = last->next;
    last->owner = node;
    Access::NoteLinked(node, last);
    ++count;
  }
  if (atFront) {
    last->next = node->firstItem;
    if (node->firstItem)
      node->firstItem->prev = last;
    else
      node->lastItem = last;
    node->firstItem = chain;
  } else {
    chain->prev = node->lastItem;
    if (node->lastItem)
      node->lastItem->next = chain;
    else
      node->firstItem = chain;
    node->lastItem = last;
  }
  node->itemCount += count;
}

// An item without an owner is left as it is, so detaching twice does no harm. The item is not
// freed, and a child keeps its parentLink to it.
void ParseItem::Detach(ParseItem* item) {
  if (!item || !item->owner) return;
  ParseNode* node = item->owner;
  if (item->prev)
    item->prev->next = item->next;
  else
    node->firstItem = item->next;
  if (item->next)
    item->next->prev = item->prev;
  else
    node->lastItem = item->prev;
  --node->itemCount;
  item->owner = nullptr;
  item->prev = item->next = nullptr;
}

void ParseItem::Replace(ParseItem* item, ParseItem* old) {
  if (!item || !old || item == old) return;
  // Must come before the neighbours of old are read: with a, b, c and a replacing b, old's prev
  // would otherwise be a itself. Detached first, the result is a, c with a count of 2.
  ParseItem::Detach(item);
  ParseNode* node = old->owner;
  Access::NoteLinked(node, item);
  item->owner = node;
  item->prev = old->prev;
  item->next = old->next;
  if (node) {
    if (old->prev)
      old->prev->next = item;
    else
      node->firstItem = item;
    if (old->next)
      old->next->prev = item;
    else
      node->lastItem = item;
  }
  // The old item is now detached but not freed; that is left to the caller.
  old->owner = nullptr;
  old->prev = old->next = nullptr;
}

// Detaches and frees an item. With deep its child's whole subtree goes too; without it the child
// stays in the list with no parent.
void ParseItem::Delete(ParseNodeList* list, ParseItem* item, bool deep) {
  if (!item) return;
  Detach(item);
  if (item->kind == kChild && item->child) {
    ParseNode* child = item->child;
    if (child->parentLink == item) child->parentLink = nullptr;
    if (deep) ParseNode::Delete(list, child, true);
  }
  Access::FreeItem(item);
}

// ---- the step-wise cursor ------------------------------------------------------

bool ParseCursor::Step(const ParseNodeList& list) {
  // One step acts on the state left by the last step or by a handler: 0 and 1 enter a node, 2
  // moves to the next item, 3 descends into a child, 4 leaves the node, 5 is the end and 6 an
  // abort. The old state is kept in previous, so the caller can tell how it got here.
  previous = state;
  switch (state) {
    case 0:
    case 1:
      if (item) {
        node = item->owner;
      } else if (!node) {
        node = list.first;
        if (!node) {
          state = 6;
          return false;
        }
      }
      item = reverse ? node->lastItem : node->firstItem;
      // Remembers what lies above the start node, so the walk ends there even if the start is deep
      // inside a tree. State 1 enters a node without changing this mark.
      if (state == 0) stop = node->parentLink;
      break;
    case 2:
    case 3:
    case 4:
      // Drops the item so that the rest of the siblings is passed over and the code below climbs
      // to the parent.
      if (state == 4) item = nullptr;
      if (item) {
        if (item->kind == ParseItem::kChild && state == 3 && item->child) {
          node = item->child;
          item = reverse ? node->lastItem : node->firstItem;
        } else {
          // A plain item asked to descend moves on like any other.
          item = reverse ? item->prev : item->next;
        }
        break;
      }
      // No item: the node is left (also when a callback asked for 2 or 3
      // past the last item, so that the walk cannot stall).
      if (!node) {
        state = 6;
        return false;
      }
      if (node->parentLink == stop || !node->parentLink) {
        // Leaving the start node ends the walk, also when its items were skipped.
        state = 5;
        return true;
      }
      // Goes on beside the item that held the node; if nothing follows, the item is null and the
      // parent is left on the next step.
      item = reverse ? node->parentLink->prev : node->parentLink->next;
      node = node->parentLink->owner;
      break;
    case 5:
      // The state stays 5, so further steps after the end report the end again.
      node = nullptr;
      item = nullptr;
      return true;
    default: state = 6; return false;
  }
  // Proposes the next move: 3 for a child item, 2 for a plain one, and with no item left 5 in the
  // start node or 4 in a node below it.
  if (item) {
    state = item->kind == ParseItem::kChild ? 3 : 2;
  } else if (node) {
    state = node->parentLink == stop ? 5 : 4;
  } else {
    state = 6;
  }
  return state != 6;
}

// ---- walks ---------------------------------------------------------------------

int GS_ParseTree::EnterNode(ParseNode*, int, int state) { return state; }
// Returning the state unchanged accepts the move the walk has proposed; an override steers the
// walk by returning another one.
int GS_ParseTree::LeaveNode(ParseNode*, int, int state) { return state; }
int GS_ParseTree::VisitItem(ParseNode*, ParseItem*, int, int state) { return state; }

// Drives the cursor and lets the handlers steer it: what they return replaces the cursor's state,
// and the next Step acts on it. True means the walk reached its end; an abort or an empty list
// gives false.
bool GS_ParseTree::Walk(ParseNode* start) {
  ParseCursor cursor;
  cursor.state = 0;
  cursor.previous = 3;
  cursor.node = start;
  for (;;) {
    cursor.Step(m_nodes);
    if (cursor.state == 5) {
      m_abortItem = nullptr;
      return true;
    }
    if (cursor.state == 6) {
      // Keeps the item at which the walk was aborted; it is null if the list had no node.
      m_abortItem = cursor.item;
      return false;
    }
    const int previous = cursor.previous;
    if (previous == 0 || previous == 3) {
      // The step entered a node.
      m_currentNode = cursor.node;
      cursor.state = static_cast<uint8_t>(EnterNode(cursor.node, previous, cursor.state));
      if (cursor.state != kWalkSkip && cursor.item)
        cursor.state = static_cast<uint8_t>(VisitItem(cursor.node, cursor.item, previous, cursor.state));
    } else if (cursor.state == 2 || cursor.state == 4) {
      m_currentNode = cursor.node;
      // The state passed tells the cases apart: 4 when the node has no items left, 2 when the walk
      // stands at a further plain item. In the second case VisitItem follows if the handler
      // returns kWalkNext.
      cursor.state = static_cast<uint8_t>(LeaveNode(cursor.node, previous, cursor.state));
      if (cursor.state == kWalkNext)
        cursor.state = static_cast<uint8_t>(VisitItem(cursor.node, cursor.item, previous, kWalkNext));
    }
  }
}

// The recursive walk, as deep on the stack as the tree. A null node stands for the list's first
// node only at depth 0. If EnterNode returns neither abort nor descend, the items and LeaveNode
// are skipped and the walk still counts as successful.
bool GS_ParseTree::WalkNode(ParseNode* node, bool reverse, int depth) {
  if (depth == 0 && !node) node = m_nodes.first;
  if (!node) return false;
  // The current node is restored however the walk ends (handlers may throw).
  struct Restore {
    ParseNode*& field;
    ParseNode* saved;
    ~Restore() { field = saved; }
  } restore{m_currentNode, m_currentNode};
  m_currentNode = node;
  const int action = EnterNode(node, 3, 3);
  if (action == kWalkAbort) {
    m_abortItem = node->firstItem;
    return false;
  }
  if (action == kWalkDescend) {
    if (!WalkItems(node, reverse, depth)) return false;
    if (LeaveNode(node, 4, 4) == kWalkAbort) {
      m_abortItem = node->firstItem;
      return false;
    }
  }
  // Only the outermost call clears the mark, once the entire walk has succeeded.
  if (depth == 0) m_abortItem = nullptr;
  return true;
}

bool GS_ParseTree::WalkItems(ParseNode* node, bool reverse, int depth) {
  if (!node) return false;
  bool result = true;
  for (ParseItem* item = reverse ? node->lastItem : node->firstItem; item && result;) {
    // Read before the handler runs, so VisitItem may remove or replace the current item. If it
    // asks to descend, though, the item must still exist, as its child is read next.
    ParseItem* const following = reverse ? item->prev : item->next;
    if (item->kind == ParseItem::kChild) {
      if (VisitItem(node, item, 3, 3) == kWalkDescend && item->child)
        result = WalkNode(item->child, reverse, depth + 1);
    } else {
      // The result is ignored: for a plain item there is nothing to descend into, and this walk is
      // aborted only from EnterNode or LeaveNode.
      VisitItem(node, item, 3, 2);
    }
    item = following;
  }
  return result;
}

ParseNode* GS_ParseTree::FindNode(ParseNode* start, std::wstring_view name) const {
  if (!start) start = m_nodes.first;
  if (!start) return nullptr;
  if (start->NameIs(name)) return start;
  // Depth first in item order, as ForEachItem goes, ending at the first match.
  const ParseNode* node = start;
  const ParseItem* item = node->firstItem;
  for (;;) {
    if (item) {
      if (item->kind == ParseItem::kChild && item->child) {
        if (item->child->NameIs(name)) return item->child;
        // A child linked to another item is compared by name but not searched below, since
        // climbing back would lead elsewhere.
        if (item->child->parentLink == item) {
          node = item->child;
          item = node->firstItem;
          continue;
        }
      }
      item = item->next;
      continue;
    }
    if (node == start || !node->parentLink) return nullptr;
    item = node->parentLink->next;
    node = node->parentLink->owner;
  }
}

std::wstring GS_ParseTree::NodeName(const ParseNode* node) {
  return node ? std::wstring(node->Name()) : std::wstring();
}

std::wstring GS_ParseTree::ItemText(const ParseItem* item) {
  return item && item->IsText() ? std::wstring(item->Text()) : std::wstring();
}

// Joins the texts below a child item without separators, so a and b give ab. A text item gives its
// own text; a value, or a child item with no node, gives an empty string.
std::wstring GS_ParseTree::ItemFullText(const ParseItem* item) {
  if (!item) return std::wstring();
  if (item->kind != ParseItem::kChild) return ItemText(item);
  std::wstring text;
  ForEachItem(
      item->child,
      [&](const ParseItem* it) {
        if (it->IsText()) text += it->Text();
      },
      [](const ParseNode*) {});
  return text;
}

ParseNode* GS_ParseTree::ChildNode(const ParseItem* item) {
  return item && item->kind == ParseItem::kChild ? item->child : nullptr;
}

bool GS_ParseTree::ReplaceItemWithText(ParseItem* item, std::wstring_view text) {
  if (!item) return false;
  ParseItem* replacement = ParseItem::CreateDetached(ParseItem::kToken, text);
  if (!replacement) return false;
  ParseItem::Replace(replacement, item);
  // Replace needed the old item in place to find the position; now that it is detached, it goes
  // with its child's whole subtree.
  ParseItem::Delete(&m_nodes, item, true);
  return true;
}

std::wstring GS_ParseTree::NodeText(ParseNode* node) {
  if (!node) node = m_nodes.first;
  if (!node) return std::wstring();
  NodeTextCollector collector;
  return collector.Collect(node);
}

// ---- collecting texts ------------------------------------------------------------

namespace {

// Whether an entry of a ";"-framed list names this node, or this item of it.
bool ListMatches(std::wstring_view list, const ParseNode* node, const ParseItem* item) {
  // An entry that is just the name matches every item of the node. Name, dot, direction letter and
  // number match one item, counted from 0: for a node expr, expr.r0 is the last item and expr.l1
  // the second. Any letter but r or R counts from the front.
  const std::wstring_view name = node->Name();
  std::size_t pos = 0;
  while (pos < list.size()) {
    std::size_t end = list.find(L';', pos);
    if (end == std::wstring_view::npos) end = list.size();
    const std::wstring_view entry = list.substr(pos, end - pos);
    pos = end + 1;
    // Empty entries come from the framing semicolons and must not match a node without a name.
    if (entry.empty()) continue;
    if (entry == name) return true;
    if (entry.size() < name.size() + 3 || entry.substr(0, name.size()) != name || entry[name.size()] != L'.')
      continue;
    const wchar_t direction = entry[name.size() + 1];
    const std::wstring_view digits = entry.substr(name.size() + 2);
    uint32_t wanted = 0;
    // Nine digits at most, so the number cannot overflow 32 bits.
    bool numeric = !digits.empty() && digits.size() <= 9;
    for (wchar_t c : digits) {
      if (c < L'0' || c > L'9')
        numeric = false;
      else
        wanted = wanted * 10 + static_cast<uint32_t>(c - L'0');
    }
    if (!numeric) continue;
    const bool fromLast = direction == L'r' || direction == L'R';
    uint32_t position = 0;
    for (const ParseItem* it = fromLast ? item->next : item->prev; it; it = fromLast ? it->next : it->prev)
      ++position;
    if (position == wanted) return true;
  }
  return false;
}

}  // namespace

// Clears the previous result, so one collector can be used for several nodes in turn.
std::wstring NodeTextCollector::Collect(ParseNode* node) {
  result.clear();
  if (node) Walk(node);
  return result;
}

// Appends the item's text if the lists allow it; exclude wins over include, and an empty include
// list admits every text item. The state is returned as it came, so filtering does not change the
// walk.
int NodeTextCollector::VisitItem(ParseNode* node, ParseItem* item, int, int state) {
  if (!node || !item || !item->IsText()) return state;
  if (!include.empty() && !ListMatches(include, node, item)) return state;
  if (!exclude.empty() && ListMatches(exclude, node, item)) return state;
  // The separator goes before a text, so none leads or trails: with a space and an entry in
  // noSeparator for the third item, a, b and c give "a bc".
  if (!result.empty() && !(!noSeparator.empty() && ListMatches(noSeparator, node, item))) result += separator;
  result += item->Text();
  return state;
}

// ---- compact tree texts -----------------------------------------------------------

namespace bvparse {

// Writes the tree on one line: a node S with the token a and a child E holding the value 5 gives
// S("a" E(#5)). A null root gives an empty string.
std::wstring TreeText(const ParseNode* root) {
  std::wstring out;
  if (!root) return out;
  out += root->Name();
  out += L'(';
  ForEachItem(
      root,
      [&](const ParseItem* item) {
        if (item != item->owner->firstItem) out += L' ';
        switch (item->kind) {
          case ParseItem::kLiteral:
            out += L'\'';
            out += item->Text();
            out += L'\'';
            break;
          case ParseItem::kToken:
            out += L'"';
            // Quotes and backslashes inside a token are escaped, so the closing quote can be told
            // from one in the text.
            for (wchar_t c : item->Text()) {
              if (c == L'"' || c == L'\\') out += L'\\';
              out += c;
            }
            out += L'"';
            break;
          case ParseItem::kValue: {
            // The longest 32-bit value, -2147483648, takes 11 characters. to_chars writes no NUL,
            // so the end pointer marks the length.
            char buf[16];
            auto [end, ec] = std::to_chars(buf, buf + sizeof buf, item->Value());
            (void)ec;
            out += L'#';
            out.append(buf, end);
            break;
          }
          default:
            // Must be the same test by which ForEachItem descends: the bracket opened here is
            // closed by the leave call, which comes only for nodes that were entered.
            if (item->child && item->child->parentLink == item) {
              out += item->child->Name();
              out += L'(';
            } else {
              out += L"<?>";
            }
            break;
        }
      },
      [&](const ParseNode*) { out += L')'; });
  return out;
}

// The root counts as 1, each entered child adds one and each leave takes one off; A holding B,
// which holds C, gives 3. The increment stands last in the condition so that it happens only for
// children the walk enters. A null root gives 0.
int TreeDepth(const ParseNode* root) {
  int depth = root ? 1 : 0, deepest = depth;
  ForEachItem(
      root,
      [&](const ParseItem* item) {
        if (item->kind == ParseItem::kChild && item->child && item->child->parentLink == item &&
            ++depth > deepest)
          deepest = depth;
      },
      [&](const ParseNode*) { --depth; });
  return deepest;
}

}  // namespace bvparse
