// The node tree: links among siblings, insertion in name order, moving,
// tags, clones through the tool's replacement, substitution of a node by a
// class of the tool's own, and deletion of deep trees without recursion.
#include "tree/node.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tree/toolhost.h"

namespace {

using bvtree::CMacroTreeNode;
using bvtree::MacroTreeContext;

// The caller owns the root, and deleting it deletes every node linked below. The sorted flag must
// be set before children are added, as it only acts on insertion.
std::unique_ptr<CMacroTreeNode> Root(bool sorted = false) {
  auto root = std::make_unique<CMacroTreeNode>(1, L"root", bvtree::kNoImages);
  *root->GetSortedFlag() = sorted ? 1 : 0;
  return root;
}

// Once linked, the new node belongs to the tree, and the returned pointer is only for reaching it.
// The parent may be null when `after` is given.
CMacroTreeNode* Add(CMacroTreeNode* parent, const std::wstring& name, CMacroTreeNode* after = nullptr) {
  return (new CMacroTreeNode(0, name, 0))->InsertInto(parent, after);
}

// Lists the children's names in order, each followed by a comma; no children give an empty string.
std::wstring Names(const CMacroTreeNode* parent) {
  std::wstring out;
  for (CMacroTreeNode* c = parent->FirstChild(); c; c = c->Next()) out += *c->GetName() + L",";
  // And the same list read backwards, to check both directions of the links.
  std::wstring back;
  // Prepends each name, so walking from the last child gives the same string if the links agree:
  // c, then b, then a builds "a,b,c,".
  for (CMacroTreeNode* c = parent->LastChild(); c; c = c->Prev()) back = *c->GetName() + L"," + back;
  EXPECT_EQ(out, back);
  return out;
}

TEST(TreeNode, NewNodeState) {
  CMacroTreeNode folder(1, L"Folder", bvtree::MakeImages(3, 4));
  EXPECT_EQ(*folder.GetKind(), 1);
  EXPECT_EQ(*folder.GetBoldFlag(), 1);  // folders start bold
  EXPECT_EQ(*folder.GetSortedFlag(), 0);
  // The first image goes in the low 16 bits and the second in the high 16: 4 and 3 make
  // 0x00040003.
  EXPECT_EQ(*folder.GetImages(), 0x00040003u);
  // All bits set is the value of a node that was given no text colour.
  EXPECT_EQ(*folder.GetTextColour(), 0xFFFFFFFFu);
  EXPECT_EQ(folder.GetSerial(), -1);
  EXPECT_EQ(*folder.GetFlags(), 0u);
  EXPECT_TRUE(folder.GetText()->empty());
  EXPECT_EQ(folder.link.owner, &folder);
  EXPECT_TRUE(CMacroTreeNode::IsRoot(&folder));
  // Null counts as a root too, so a walk up the parents can end on this test alone.
  EXPECT_TRUE(CMacroTreeNode::IsRoot(nullptr));
  EXPECT_FALSE(folder.HasContextMenu());
  EXPECT_FALSE(folder.CanDelete());
  CMacroTreeNode leaf(0, L"x", bvtree::kNoImages);
  EXPECT_EQ(*leaf.GetBoldFlag(), 0);
}

TEST(TreeNode, InsertionOrder) {
  struct Case {
    const char* what;
    bool sorted;
    std::vector<std::wstring> names;
    std::wstring expected;
  };
  // A sorted parent places a node before the first sibling with a greater name, so equal names
  // stay in the order they came. "B" (0x42) sorts before "a" (0x61).
  const Case cases[] = {
      {"unsorted keeps insertion order", false, {L"b", L"a", L"B"}, L"b,a,B,"},
      {"sorted compares code units, upper case first", true, {L"b", L"a", L"B"}, L"B,a,b,"},
      {"equal names keep their order", true, {L"x", L"m", L"x"}, L"m,x,x,"},
      {"a prefix sorts first", true, {L"abc", L"ab", L"a"}, L"a,ab,abc,"},
      // U+1F600 is D83D DE00 in UTF-16, below U+FF01.
      {"code units, not code points", true, {L"\uFF01", L"\U0001F600"}, L"\U0001F600,\uFF01,"},
  };
  for (const Case& c : cases) {
    auto root = Root(c.sorted);
    for (const std::wstring& n : c.names) Add(root.get(), n);
    EXPECT_EQ(Names(root.get()), c.expected) << c.what;
  }
}

TEST(TreeNode, InsertAfterBeforeAndMove) {
  auto root = Root();
  CMacroTreeNode* a = Add(root.get(), L"a");
  CMacroTreeNode* c = Add(root.get(), L"c");
  // A sibling given as `after` decides the place under an unsorted parent; without one the node
  // goes last.
  CMacroTreeNode* b = Add(root.get(), L"b", a);  // right after a
  EXPECT_EQ(Names(root.get()), L"a,b,c,");
  // The parent is taken from the sibling.
  CMacroTreeNode* d = Add(nullptr, L"d", c);
  EXPECT_EQ(Names(root.get()), L"a,b,c,d,");
  // Moving a linked node.
  d->link.InsertBefore(nullptr, a);
  EXPECT_EQ(Names(root.get()), L"d,a,b,c,");
  // With a null sibling InsertBefore puts the node in front of all the others.
  b->link.InsertBefore(root.get(), nullptr);
  EXPECT_EQ(Names(root.get()), L"b,d,a,c,");
  // After itself: stays.
  a->InsertInto(root.get(), a);
  EXPECT_EQ(Names(root.get()), L"b,d,a,c,");
  // Under a sorted parent `after` is ignored: before the first greater name.
  *root->GetSortedFlag() = 1;
  // Setting the flag did not sort the children already there, which stay b,d,a,c. "bb" goes before
  // d, the first greater name, although a comes later.
  Add(root.get(), L"bb", c);
  EXPECT_EQ(Names(root.get()), L"b,bb,d,a,c,");

  // The argument is an offset from the node itself, negative towards the front. Among b,bb,d,a,c,
  // 2 from b is d and -4 from c is b; past either end the result is null.
  EXPECT_EQ(b->link.GetSibling(0), b);
  EXPECT_EQ(b->link.GetSibling(2), d);
  EXPECT_EQ(c->link.GetSibling(-4), b);
  EXPECT_EQ(c->link.GetSibling(1), nullptr);
  EXPECT_EQ(b->link.GetSibling(-1), nullptr);
  // Indexes start at 0.
  EXPECT_EQ(a->link.GetIndex(), 3);
  EXPECT_TRUE(c->link.IsLast());
  EXPECT_FALSE(a->link.IsLast());

  // No parent at all: only unlinked.
  a->InsertInto(nullptr, nullptr);
  EXPECT_EQ(a->Parent(), nullptr);
  EXPECT_EQ(Names(root.get()), L"b,bb,d,c,");
  // An unlinked node belongs to no tree, so the test must delete it itself; the same goes for b
  // and c below.
  delete a;
  // Unlinking the ends updates the parent's first and last child.
  b->link.Unlink();
  c->link.Unlink();
  EXPECT_EQ(Names(root.get()), L"bb,d,");
  delete b;
  delete c;
}

TEST(TreeNode, DepthAndDeletingInTheMiddle) {
  auto root = Root();
  CMacroTreeNode* a = Add(root.get(), L"a");
  CMacroTreeNode* b = Add(root.get(), L"b");
  Add(root.get(), L"c");
  CMacroTreeNode* b1 = Add(b, L"b1");
  CMacroTreeNode* b11 = Add(b1, L"b11");
  Add(b, L"b2");
  // The depth is the number of parents above a node: b11 has b1, b and the root.
  EXPECT_EQ(root->link.GetDepth(), 0);
  EXPECT_EQ(a->link.GetDepth(), 1);
  EXPECT_EQ(b11->link.GetDepth(), 3);
  // The node takes itself out of the list before it goes, so a and c become neighbours.
  delete b;  // with its descendants
  EXPECT_EQ(Names(root.get()), L"a,c,");
  // Unlike deleting the root, this leaves it usable, with its first and last child set back to
  // null.
  root->link.DeleteChildren();
  EXPECT_EQ(root->FirstChild(), nullptr);
  EXPECT_EQ(root->LastChild(), nullptr);
}

// Counts destructions, to see every node of a deleted tree go.
struct Counted : CMacroTreeNode {
  // The count is kept by pointer, as it must outlive the nodes that add to it.
  explicit Counted(long* count) : CMacroTreeNode(0, L"n", 0), count(count) {}
  // Runs even when a node is deleted through a base pointer, since the base destructor is virtual.
  ~Counted() override { ++*count; }
  long* count;
};

TEST(TreeNode, DeletesDeepAndWideTreesWithoutRecursion) {
  constexpr long kNodes = 1000000;
  long deleted = 0;
  {
    // A chain a million deep: deleting recursively would overflow the stack.
    auto root = Root();
    CMacroTreeNode* at = root.get();
    for (long i = 0; i < kNodes; ++i) {
      auto* n = new Counted(&deleted);
      // Hangs the new node under the one before it, so each level has a single child.
      n->link.InsertAfter(at, nullptr);
      at = n;
    }
    EXPECT_EQ(at->link.GetDepth(), kNodes);
  }
  // Read only after the block has ended and the root has gone. The root is a plain node and does
  // not count.
  EXPECT_EQ(deleted, kNodes);

  deleted = 0;
  {
    // Deleting a deep node in the middle leaves its siblings linked.
    auto root = Root();
    Add(root.get(), L"before");
    auto* middle = new Counted(&deleted);
    middle->InsertInto(root.get(), nullptr);
    Add(root.get(), L"after");
    CMacroTreeNode* at = middle;
    for (long i = 0; i < kNodes / 2; ++i) {
      // From here the tree owns the node; deleting middle frees it.
      auto* n = new Counted(&deleted);
      n->link.InsertAfter(at, nullptr);
      // Some siblings along the way.
      if (i % 1000 == 0) (new Counted(&deleted))->link.InsertAfter(at, nullptr);
      at = n;
    }
    delete middle;
    // 500,000 nodes in the chain, 500 extra siblings (one for each i divisible by 1000) and middle
    // itself make 500,501.
    EXPECT_EQ(deleted, kNodes / 2 + kNodes / 2000 + 1);
    EXPECT_EQ(Names(root.get()), L"before,after,");
  }
}

// A node class with tags of its own, as the explorer's nodes have.
struct VariableNode : CMacroTreeNode {
  using CMacroTreeNode::CMacroTreeNode;
  // Puts its own tags in front of the base ones and keeps those, which is why HasTag finds "[]" on
  // this node.
  void GetTags(std::wstring& tags) override {
    CMacroTreeNode::GetTags(tags);
    tags = L"[GVar][Variable]" + tags;
  }
  // The node's one main tag. IsTag compares with this, while HasTag searches the whole list from
  // GetTags.
  void GetTag(std::wstring& tag) override { tag = L"[GVar]"; }
  // Clone makes its copy through this, so without the override a cloned VariableNode would be a
  // plain node.
  CMacroTreeNode* CreateNode(uint8_t kind, const std::wstring& name, uint32_t images) override {
    return (new VariableNode(kind, name, images))->Attach(this);
  }
};

TEST(TreeNode, Tags) {
  auto root = Root();
  auto* v = new VariableNode(0, L"count", 0);
  v->InsertInto(root.get(), nullptr);
  CMacroTreeNode* leaf = Add(v, L"element");
  struct Case {
    const wchar_t* tag;
    bool has, is;
  };
  // A tag matches with or without its brackets, but only whole and in the same case: "Var" is
  // found in neither [GVar] nor [Variable].
  const Case cases[] = {
      {L"Variable", true, false}, {L"[Variable]", true, false}, {L"GVar", true, true},
      {L"[GVar]", true, true},    {L"variable", false, false},  {L"[]", true, false},
      {L"Var", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(v->HasTag(c.tag), c.has) << c.tag;
    EXPECT_EQ(v->IsTag(c.tag), c.is) << c.tag;
  }
  EXPECT_TRUE(CMacroTreeNode::IsVariableNode(v));
  // The test looks at the node itself, so being below a variable node is not enough.
  EXPECT_FALSE(CMacroTreeNode::IsVariableNode(leaf));
  EXPECT_FALSE(CMacroTreeNode::IsVariableNode(nullptr));
  EXPECT_EQ(leaf->FindTaggedAncestor(L"Variable"), v);
  // The search begins at the node itself, so a node can be its own answer.
  EXPECT_EQ(v->FindTaggedAncestor(L"GVar"), v);
  EXPECT_EQ(leaf->FindTaggedAncestor(L"Macro"), nullptr);
  EXPECT_EQ(CMacroTreeNode::FindTaggedAncestor(nullptr, L"[]"), nullptr);
}

// A tool that turns every plain node it is asked about into a node of its
// own class, as a dialog's tool does.
struct OwnNode : CMacroTreeNode {
  using CMacroTreeNode::CMacroTreeNode;
  // The tag by which WrappingTool recognises nodes it has already replaced.
  void GetTag(std::wstring& tag) override { tag = L"[Own]"; }
  void GetTags(std::wstring& tags) override { tags = L"[Own][]"; }
  std::wstring handed;
};
// Hands something of its own to its replacement, so a test can see that the substitution asked the
// old node for its state.
struct StatefulNode : CMacroTreeNode {
  using CMacroTreeNode::CMacroTreeNode;
  CMacroTreeNode* CopyStateTo(CMacroTreeNode* replacement) override {
    // The replacement can be of any node class, so the state is handed over only if there is a
    // place for it.
    if (auto* own = dynamic_cast<OwnNode*>(replacement)) own->handed = L"state of " + *GetName();
    return replacement;
  }
};
struct WrappingTool : bvtree::MacroTreeToolHost {
  int asked = 0;
  CMacroTreeNode* WrapNode(CMacroTreeNode* node) override {
    ++asked;
    // Returns its own nodes untouched; otherwise each further call would replace them again.
    if (node->IsTag(L"Own")) return node;
    auto* own = new OwnNode(*node->GetKind(), *node->GetName(), *node->GetImages());
    // Puts the new node in the old one's place and does away with the old one, so callers must go
    // on with the returned pointer.
    return CMacroTreeNode::SubstituteNode(node, own);
  }
};

TEST(TreeNode, CloneCopiesTheRowStateButNotTheTexts) {
  auto root = Root();
  CMacroTreeNode* n = Add(root.get(), L"speed");
  *n->GetText() = L"12";
  *n->GetTextColour() = 0x0000FF;
  *n->GetFlags() = bvtree::kNodeNoDrag | bvtree::kNodeNoEdit;
  *n->GetBoldFlag() = 1;
  *n->GetSortedFlag() = 1;
  *n->GetToolTipText() = L"tip";
  *n->GetImages() = bvtree::MakeImages(5, 6);
  n->SetSerial(42);
  // The copy is linked to no parent, so the caller has to own and delete it.
  std::unique_ptr<CMacroTreeNode> copy(n->Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(*copy->GetName(), L"speed");
  // The value text and its colour start afresh in the copy, while name, flags, images, tooltip and
  // serial are carried over.
  EXPECT_TRUE(copy->GetText()->empty());
  EXPECT_EQ(*copy->GetTextColour(), 0xFFFFFFFFu);
  EXPECT_EQ(*copy->GetFlags(), bvtree::kNodeNoDrag | bvtree::kNodeNoEdit);
  EXPECT_EQ(*copy->GetBoldFlag(), 1);
  EXPECT_EQ(*copy->GetSortedFlag(), 1);
  EXPECT_EQ(*copy->GetToolTipText(), L"tip");
  EXPECT_EQ(*copy->GetImages(), bvtree::MakeImages(5, 6));
  EXPECT_EQ(copy->GetSerial(), 42);
  EXPECT_EQ(copy->Parent(), nullptr);  // not linked anywhere
  EXPECT_EQ(Names(root.get()), L"speed,");

  // A subclass clones into its own class.
  VariableNode v(0, L"v", 0);
  std::unique_ptr<CMacroTreeNode> vc(v.Clone());
  EXPECT_TRUE(vc->IsTag(L"GVar"));
}

TEST(TreeNode, CloneThroughTheToolsReplacement) {
  WrappingTool tool;
  auto root = Root();
  MacroTreeContext context;
  context.tool = &tool;
  // Not a real style: the pointer is only passed along and compared, and must not be dereferenced.
  auto* style = reinterpret_cast<bvtree::CMacroTreeStyle*>(0x10);
  context.style = style;
  auto* n = new StatefulNode(0, L"pump", 7);
  // The context must be set before cloning, because Clone finds the tool to ask through it.
  n->SetContext(context);
  n->SetSerial(9);
  n->InsertInto(root.get(), nullptr);
  std::unique_ptr<CMacroTreeNode> copy(n->Clone());
  ASSERT_NE(copy, nullptr);
  // Clone has the tool wrap the copy exactly once, and n itself stays as it was.
  EXPECT_EQ(tool.asked, 1);
  EXPECT_TRUE(copy->IsTag(L"Own"));
  EXPECT_EQ(*copy->GetName(), L"pump");
  EXPECT_EQ(*copy->GetImages(), 7u);
  EXPECT_EQ(copy->GetSerial(), 9);
  EXPECT_EQ(copy->GetTool(), &tool);
  EXPECT_EQ(copy->GetStyle(), style);

  // Substituting a linked node: the replacement takes its place, its state
  // and its attributes; the old node is gone.
  *n->GetText() = L"on";
  *n->GetTextColour() = 0x00FF00;
  Add(root.get(), L"after");
  CMacroTreeNode* child = Add(n, L"child");
  // Called directly this time, on a node that has a parent, a sibling and a child. n is gone
  // afterwards, so its state is read through placed.
  CMacroTreeNode* placed = tool.WrapNode(n);
  ASSERT_NE(placed, n);
  EXPECT_EQ(Names(root.get()), L"pump,after,");
  EXPECT_EQ(root->FirstChild(), placed);
  EXPECT_EQ(static_cast<OwnNode*>(placed)->handed, L"state of pump");
  // Unlike Clone, a substitution keeps the value text and its colour, since the row stays the same
  // one.
  EXPECT_EQ(*placed->GetText(), L"on");
  EXPECT_EQ(*placed->GetTextColour(), 0x00FF00u);
  EXPECT_EQ(placed->GetSerial(), 9);
  EXPECT_EQ(placed->GetTool(), &tool);
  EXPECT_EQ(placed->FirstChild(), child);  // children move along, none lost
}

TEST(TreeNode, CopyAttributesLeavesLinkAndChildren) {
  auto root = Root();
  CMacroTreeNode* a = Add(root.get(), L"a");
  CMacroTreeNode* b = Add(root.get(), L"b");
  CMacroTreeNode* child = Add(b, L"b1");
  *a->GetText() = L"value";
  *a->GetKind() = 1;
  *a->GetFlags() = bvtree::kNodeGreyed;
  a->SetSerial(3);
  // Takes over the name, value, kind, flags and serial of a, but not its place in the tree: b
  // stays second and keeps its own child.
  b->CopyAttributes(*a);
  EXPECT_EQ(*b->GetName(), L"a");
  EXPECT_EQ(*b->GetText(), L"value");
  EXPECT_EQ(*b->GetKind(), 1);
  EXPECT_EQ(*b->GetFlags(), bvtree::kNodeGreyed);
  EXPECT_EQ(b->GetSerial(), 3);
  EXPECT_EQ(b->FirstChild(), child);
  EXPECT_EQ(b->Prev(), a);
}

TEST(TreeNode, BaseBehaviour) {
  CMacroTreeNode folder(1, L"f", 0), leaf(0, L"l", 0);
  *leaf.GetText() = L"t";
  std::wstring text;
  const struct {
    int column;
    const wchar_t* expected;
  } columns[] = {{0, L"l"}, {1, L"t"}, {2, L""}};
  // One string is reused for the three columns, so column 2 must empty it and not leave the "t" of
  // column 1.
  for (const auto& c : columns) {
    leaf.GetColumnText(text, nullptr, c.column, nullptr, nullptr);
    EXPECT_EQ(text, c.expected) << c.column;
  }
  // The third argument is used only for a folder, and only when the second is true; a leaf keeps
  // the first colour either way.
  EXPECT_EQ(folder.GetBackColour(0x111111, true, 0x222222), 0x222222u);
  EXPECT_EQ(folder.GetBackColour(0x111111, false, 0x222222), 0x111111u);
  EXPECT_EQ(leaf.GetBackColour(0x111111, true, 0x222222), 0x111111u);
  EXPECT_TRUE(leaf.CanDropOn({}, {}, &folder));
  // Without a target node a drop is refused.
  EXPECT_FALSE(leaf.CanDropOn({}, {}, nullptr));
  EXPECT_TRUE(leaf.OnDragMove({}, {}, nullptr));
  EXPECT_TRUE(leaf.InsertMarkAfter());
  EXPECT_EQ(leaf.GetDragMode({}), 0u);
  *leaf.GetToolTipText() = L"hello";
  leaf.GetToolTip(text);
  EXPECT_EQ(text, L"hello");
  EXPECT_EQ(leaf.GetSelf(), &leaf);
  // InsertWithState sets bold before linking.
  auto root = Root();
  leaf.InsertWithState(root.get(), nullptr, 1);
  EXPECT_EQ(*leaf.GetBoldFlag(), 1);
  // The leaf is on the stack and root is destroyed before it. Still linked, it would be deleted
  // along with root's children.
  leaf.link.Unlink();
}

}  // namespace
