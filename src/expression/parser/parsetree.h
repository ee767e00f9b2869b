// Parse trees: `ParseNode` records, one per reduced rule, each with an
// ordered list of `ParseItem` records (literals, tokens, values and links to
// child nodes), and `GS_ParseTree`, which owns one tree and walks it through
// three callbacks whose answers steer the walk.
//
// Every node of a tree is in the tree's node list (`ParseNodeList`), not only
// the top-level ones; the hierarchy runs through child items only. A node and
// its name are one block, an item and its text likewise. The blocks of a
// list's nodes, and of the items made for them, come from the list's arena
// and are given back all at once when the list is cleared; nodes and items
// stay in the tree they were made for.
//
// Texts are wide. Positions (`ParseNode::offset`) count characters of the
// parsed std::wstring; `ParseItem::size` is the payload size as stored in
// UTF-16: two bytes per UTF-16 code unit for texts, 4 for a value, 0 for a
// child link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

// With the address sanitizer, arena room not handed out is poisoned, so
// every block is taken through parsetree.cpp.
#if defined(__SANITIZE_ADDRESS__)
#define BVPARSE_ARENA_POISONED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BVPARSE_ARENA_POISONED 1
#endif
#endif

struct ParseItem;
struct ParseNodeList;
struct ParseArena;
struct ParseNodeMaker;

struct ParseNode {
  int32_t rule = -1;  // index of the rule that made the node
  ParseItem* firstItem = nullptr;
  ParseItem* lastItem = nullptr;
  int32_t itemCount = 0;
  uint32_t offset = 0;              // characters from the start of the text to the leftmost token
  int32_t line = 0;                 // 0 in trees made by the parser
  ParseItem* parentLink = nullptr;  // the child item that links to this node; null at the top
  ParseNode* prev = nullptr;        // neighbours in the tree's node list
  ParseNode* next = nullptr;
  // What a reader of the tree makes of the node's name (the compiler's
  // handler slot), kept by the reader once it has looked the name up: a
  // node's name does not change. kUnresolved until then.
  static constexpr int32_t kUnresolved = INT32_MIN;
  mutable int32_t nameKind = kUnresolved;

  bool IsNamed() const { return m_name != nullptr; }
  // Empty for a nameless node.
  std::wstring_view Name() const {
    return m_name ? std::wstring_view(m_name, m_nameLength) : std::wstring_view();
  }
  // Node name equality without building a text.
  bool NameIs(std::wstring_view name) const { return m_name && Name() == name; }

  // Makes a node with a copy of the name (null: nameless; length -1: up to
  // the NUL) at the front or back of the list. Null when memory runs out.
  static ParseNode* Create(ParseNodeList* list, const wchar_t* name, std::ptrdiff_t length, bool atFront);
  // The 8-bit form widens the name from UTF-8 and refuses names longer than
  // 256 characters (null).
  static ParseNode* Create(ParseNodeList* list, const char* name, std::ptrdiff_t length, bool atFront);
  // Makes a node that refers to `name` (not null) instead of copying it, with
  // `kind` as its nameKind: for names that stay unchanged for as long as the
  // node lives (the parser's interned rule names). Null when memory runs out.
  static ParseNode* CreateShared(ParseNodeList* list, const wchar_t* name, uint32_t length, int32_t kind,
                                 bool atFront);
  // Unlinks the node from its parent item and from the list and frees it with
  // its items; `deep` also deletes the nodes below it.
  static void Delete(ParseNodeList* list, ParseNode* node, bool deep);

  static constexpr std::size_t kMaxNarrowName = 256;

  ParseNode() = default;

 private:
  friend struct ParseNodeAccess;
  friend struct ParseNodeMaker;
  // Every field written once (ParseNodeMaker).
  ParseNode(int32_t ruleIndex, ParseItem* first, ParseItem* last, int32_t items, ParseNode* following,
            const wchar_t* name, uint32_t nameLength, int32_t kind, ParseArena* arena)
      : rule(ruleIndex),
        firstItem(first),
        lastItem(last),
        itemCount(items),
        next(following),
        nameKind(kind),
        m_name(name),
        m_nameLength(nameLength),
        m_sharedName(name != nullptr),
        m_arena(arena) {}
  const wchar_t* m_name = nullptr;
  uint32_t m_nameLength = 0;
  bool m_sharedName = false;      // m_name belongs to someone else
  ParseArena* m_arena = nullptr;  // the arena of the block (null: a heap block)
};

struct ParseItem {
  enum Kind : int32_t { kLiteral = 1, kToken = 2, kValue = 3, kChild = 4 };

  int32_t kind = kToken;
  uint32_t size = 0;  // payload bytes as stored in UTF-16 (see above)
  ParseItem* prev = nullptr;
  ParseItem* next = nullptr;
  ParseNode* owner = nullptr;
  ParseNode* child = nullptr;  // kChild

  bool IsText() const { return kind == kLiteral || kind == kToken; }
  // Text of a literal or token item; empty for the others.
  std::wstring_view Text() const { return std::wstring_view(m_text, m_length); }
  // The value of a kValue item.
  int32_t Value() const { return m_value; }

  // A literal or token item with a copy of the text (length -1: up to the
  // NUL), put at the front or back of the node's items; null when memory
  // runs out. The 8-bit form widens from UTF-8.
  static ParseItem* Create(ParseNode* node, Kind kind, const wchar_t* text, std::ptrdiff_t length,
                           bool atFront);
  static ParseItem* Create(ParseNode* node, Kind kind, const char* text, std::ptrdiff_t length, bool atFront);
  // A literal or token item that refers to `text` instead of copying it, for
  // texts that stay unchanged for as long as the item lives (the parser's
  // interned literals); `size` as above. Null when memory runs out.
  static ParseItem* CreateShared(ParseNode* node, Kind kind, const wchar_t* text, uint32_t length,
                                 uint32_t size, bool atFront);
  static ParseItem* CreateValue(ParseNode* node, int32_t value, bool atFront);
  // A child item linking `child` (which records the item as its parent link).
  static ParseItem* CreateChild(ParseNode* node, ParseNode* child, bool atFront);
  // An item that belongs to no node yet (for Insert and Replace).
  static ParseItem* CreateDetached(Kind kind, std::wstring_view text);

  // Adds a chain of linked detached items (first..last by `next`) to the node.
  static void Insert(ParseNode* node, ParseItem* chain, bool atFront);
  // Takes the item out of its node; it keeps its child link.
  static void Detach(ParseItem* item);
  // `item` (detached) takes the place, owner and neighbours of `old`, which
  // is left detached.
  static void Replace(ParseItem* item, ParseItem* old);
  // Detaches and frees the item. A child item with `deep` deletes the child
  // and every node below it; without, only the link is cut.
  static void Delete(ParseNodeList* list, ParseItem* item, bool deep);

  ParseItem() = default;

 private:
  friend struct ParseNodeAccess;
  friend struct ParseNodeMaker;
  // Every field written once (ParseNodeMaker), in a block of an arena.
  ParseItem(Kind itemKind, uint32_t itemSize, ParseItem* before, ParseItem* after, ParseNode* node,
            ParseNode* linked, const wchar_t* text, uint32_t length, bool shared)
      : kind(itemKind),
        size(itemSize),
        prev(before),
        next(after),
        owner(node),
        child(linked),
        m_text(text),
        m_length(length),
        m_sharedText(shared),
        m_inArena(true) {}
  const wchar_t* m_text = nullptr;
  uint32_t m_length = 0;
  int32_t m_value = 0;
  bool m_sharedText = false;  // m_text belongs to someone else
  bool m_inArena = false;     // the block belongs to its node's arena
};

// Where the blocks of a list's tree come from: chunks handed out front to
// back, given back all at once (see parsetree.cpp).
struct ParseArena {
  void* chunks = nullptr;  // newest first
  char* cursor = nullptr;
  char* end = nullptr;
  // Heap blocks linked into the tree: Clear must look for them.
  std::size_t foreign = 0;
};

struct ParseNodeList {
  ParseNode* first = nullptr;
  ParseNode* last = nullptr;

  ParseNodeList() = default;
  ParseNodeList(const ParseNodeList&) = delete;
  ParseNodeList& operator=(const ParseNodeList&) = delete;
  ~ParseNodeList();

  bool Empty() const { return first == nullptr; }
  // Deletes every node of the list.
  void Clear();
  void Unlink(ParseNode* node);
  void Link(ParseNode* node, bool atFront);

 private:
  friend struct ParseNodeAccess;
  friend struct ParseNodeMaker;
  ParseArena m_arena;
};

// Makes a node and all its items in one block of the list's arena, for a
// builder that knows a node's items before it makes the node (the parser's
// reductions). The node goes to the front of the list with room for `items`
// items; the builder must then set every one of them (SetChild,
// SetSharedText, SetCopiedText), by its position, before anything else
// reads the node or the list. Copied texts take their room from the block.
struct ParseNodeMaker {
  // Items of one block at most.
  static constexpr uint32_t kMaxItems = 64;

  // A node with the kept `name` (null: nameless) and `kind` as its nameKind,
  // with room for `items` items (at most kMaxItems) and `textChars` copied
  // characters, `text` set to that room. Null when memory runs out.
  static ParseNode* Make(ParseNodeList* list, int32_t rule, const wchar_t* name, uint32_t nameLength,
                         int32_t kind, uint32_t items, uint32_t textChars, wchar_t*& text) {
    if (!list || items > kMaxItems) return nullptr;
    const std::size_t bytes =
        sizeof(ParseNode) + items * sizeof(ParseItem) + std::size_t(textChars) * sizeof(wchar_t);
    void* block = Allocate(list->m_arena, bytes);
    if (!block) return nullptr;
    ParseItem* first = reinterpret_cast<ParseItem*>(static_cast<ParseNode*>(block) + 1);
    ParseNode* node = new (block)
        ParseNode(rule, items ? first : nullptr, items ? first + items - 1 : nullptr, static_cast<int32_t>(items),
                  list->first, name, name ? nameLength : 0, name ? kind : ParseNode::kUnresolved, &list->m_arena);
    text = reinterpret_cast<wchar_t*>(first + items);
    if (list->first)
      list->first->prev = node;
    else
      list->last = node;
    list->first = node;
    return node;
  }

  // Item `index` of the node's `items`: a child item linking `child`.
  static void SetChild(ParseNode* node, uint32_t index, uint32_t items, ParseNode* child) {
    ParseItem* item = At(node, index);
    new (item) ParseItem(ParseItem::kChild, 0, Before(item, index), After(item, index, items), node, child,
                         nullptr, 0, false);
    child->parentLink = item;
  }
  // A literal or token item referring to a kept text; `size` as ParseItem::size.
  static void SetSharedText(ParseNode* node, uint32_t index, uint32_t items, ParseItem::Kind kind,
                            const wchar_t* text, uint32_t length, uint32_t size) {
    ParseItem* item = At(node, index);
    new (item) ParseItem(kind, size, Before(item, index), After(item, index, items), node, nullptr, text, length,
                         true);
  }
  // A literal or token item with a copy of the text, put at `room`, which
  // moves past it.
  static void SetCopiedText(ParseNode* node, uint32_t index, uint32_t items, ParseItem::Kind kind,
                            const wchar_t* text, uint32_t length, wchar_t*& room) {
    uint32_t high = 0;
    for (uint32_t i = 0; i < length; ++i) {
      room[i] = text[i];
      high |= static_cast<uint32_t>(text[i]);
    }
    uint32_t units = length;
    if (high >= 0x10000)
      for (uint32_t i = 0; i < length; ++i)
        if (static_cast<uint32_t>(text[i]) >= 0x10000 && static_cast<uint32_t>(text[i]) <= 0x10FFFF) ++units;
    ParseItem* item = At(node, index);
    new (item) ParseItem(kind, units * 2, Before(item, index), After(item, index, items), node, nullptr, room,
                         length, false);
    room += length;
  }

 private:
  static ParseItem* At(ParseNode* node, uint32_t index) { return reinterpret_cast<ParseItem*>(node + 1) + index; }
  static ParseItem* Before(ParseItem* item, uint32_t index) { return index > 0 ? item - 1 : nullptr; }
  static ParseItem* After(ParseItem* item, uint32_t index, uint32_t items) {
    return index + 1 < items ? item + 1 : nullptr;
  }
  // A block of the arena (see parsetree.cpp); the common case in line.
  static void* Allocate(ParseArena& arena, std::size_t bytes) {
#ifndef BVPARSE_ARENA_POISONED
    bytes = (bytes + 15) & ~std::size_t(15);
    if (std::size_t(arena.end - arena.cursor) >= bytes) [[likely]] {
      void* block = arena.cursor;
      arena.cursor += bytes;
      return block;
    }
#endif
    return AllocateMore(arena, bytes);
  }
  static void* AllocateMore(ParseArena& arena, std::size_t bytes);
};

// The state of a step-wise walk. States: 0 begin, remembering the start
// node's parent link as the stop item; 1 begin without a stop item; 2 at a
// literal, token or value item; 3 at a child item; 4 past the last item of a
// node; 5 the walk is complete; 6 nothing to walk.
struct ParseCursor {
  uint8_t state = 0;
  uint8_t previous = 0;
  bool reverse = false;  // items last to first
  ParseNode* node = nullptr;
  ParseItem* item = nullptr;
  ParseItem* stop = nullptr;

  // One step; false when the cursor is in (or reaches) state 6.
  bool Step(const ParseNodeList& list);
};

// Answers of the walk callbacks: they are cursor states written back.
enum WalkAction : int {
  kWalkNext = 2,     // go on with the next item (at a child item: do not descend)
  kWalkDescend = 3,  // descend into the child of the current child item
  kWalkSkip = 4,     // skip the rest of this node
  kWalkDone = 5,     // end the walk successfully
  kWalkAbort = 6,    // abort the walk
};

class GS_ParseTree {
 public:
  GS_ParseTree() = default;
  GS_ParseTree(const GS_ParseTree&) = delete;
  GS_ParseTree& operator=(const GS_ParseTree&) = delete;
  virtual ~GS_ParseTree() = default;

  // The callbacks; the base versions answer with the state they are given.
  virtual int EnterNode(ParseNode* node, int previous, int state);
  virtual int LeaveNode(ParseNode* node, int previous, int state);
  virtual int VisitItem(ParseNode* node, ParseItem* item, int previous, int state);

  // Step-wise walk from the start node (null: the list's first node). True
  // when it completed; false when aborted (AbortItem() tells where).
  bool Walk(ParseNode* start = nullptr);
  // Recursive walk: EnterNode(node, 3, 3); on 3 the items (WalkItems) and
  // LeaveNode(node, 4, 4); 6 from either aborts. Null at depth 0: the list's
  // first node. Trees made by the parser are at most kMaxDepth deep, so the
  // recursion is bounded.
  bool WalkNode(ParseNode* node, bool reverse, int depth);
  // VisitItem(node, item, 3, 2) for each literal, token or value item (its
  // answer is ignored) and VisitItem(node, item, 3, 3) for each child item,
  // whose child is walked when the answer is 3. A callback may replace the
  // item it is given (ReplaceItemWithText) if it then does not answer 3.
  bool WalkItems(ParseNode* node, bool reverse, int depth);

  // First node in pre-order within the start node's subtree (null: the
  // list's first node) whose name is `name` (exact comparison); null if none.
  ParseNode* FindNode(ParseNode* start, std::wstring_view name) const;

  static std::wstring NodeName(const ParseNode* node);
  // Text of a literal or token item, else empty.
  static std::wstring ItemText(const ParseItem* item);
  // Texts as ItemText; for a child item the texts of everything below it.
  static std::wstring ItemFullText(const ParseItem* item);
  static ParseNode* ChildNode(const ParseItem* item);

  // Puts a token item with the text in the item's place and deletes the old
  // item deep. False when memory runs out.
  bool ReplaceItemWithText(ParseItem* item, std::wstring_view text);
  // Texts of all literal and token items under the node (null: the list's
  // first node), in order, with nothing between them.
  std::wstring NodeText(ParseNode* node = nullptr);

  ParseNodeList& Nodes() { return m_nodes; }
  const ParseNodeList& Nodes() const { return m_nodes; }
  ParseNode* Root() const { return m_nodes.first; }
  ParseItem* AbortItem() const { return m_abortItem; }
  ParseNode* CurrentNode() const { return m_currentNode; }

  // Deepest tree the parser builds (levels of nodes). Deeper input fails to
  // parse, so that recursive walks of parsed trees stay within the stack.
  static constexpr int kMaxDepth = 1000;

 protected:
  ParseNodeList m_nodes;
  ParseItem* m_abortItem = nullptr;
  ParseNode* m_currentNode = nullptr;
};

// Collects the texts of literal and token items. Lists are texts of entries
// each framed by ";": a node name matches every item of such nodes; a node
// name, ".", a direction character and a number n matches the item at
// position n (from the last item when the direction is "r" or "R").
class NodeTextCollector : public GS_ParseTree {
 public:
  std::wstring include;      // empty: every node
  std::wstring exclude;      // empty: none
  std::wstring noSeparator;  // nodes whose items get no separator before them
  std::wstring separator;
  std::wstring result;

  // Collects over a node of another tree.
  std::wstring Collect(ParseNode* node);

  int VisitItem(ParseNode* node, ParseItem* item, int previous, int state) override;
};

namespace bvparse {

// A compact text of a subtree, for tests and diagnostics:
//   named node   name(items)        nameless node  (items)
//   literal      'AND'              token          "x"  (\" and \\ escaped)
//   value        #12
// Items are separated by one blank, e.g. exp_add(exp_var("a") '+' exp_integer("1")).
std::wstring TreeText(const ParseNode* node);

// Levels of nodes below and including `node` (0 for null).
int TreeDepth(const ParseNode* node);

}  // namespace bvparse
