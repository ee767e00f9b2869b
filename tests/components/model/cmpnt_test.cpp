// The component object: construction and destruction, tree links, the walks
// and searches, mouse claims and the locks around component work.
#include "components/model/cmpnt.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/cmpnt_doubles.h"
#include "components/handles/handles.h"
#include "graphics/cmpnt/gfxcmd.h"
#include "tasks/taskman.h"
#include "tree_text.h"

using cmpnttest::BuildTree;
using cmpnttest::TreeText;
using cmpnttest::WalkNames;

namespace {

// Each test gets its own host double, installed for the length of the test. host is declared
// before installed, which takes its address: members are destroyed in reverse, so the installation
// ends while the double is still alive. Trees held by locals of a test body go earlier still, so
// the double is there to record their deletion.
class Components : public ::testing::Test {
 protected:
  cmpnttest::TreeHostDouble host;
  cmpnttest::InstalledTreeHost installed{&host};
};

// A component class registered for cloning: its copy takes the name.
class NamedCmpnt : public BvCmpnt {
 public:
  BV_DECLARE_ARCHIVE_CLASS(NamedCmpnt);
  const char* GetArchiveClass() const override { return "t_named"; }
  // The two ways of copying leave different marks, so a clone's name tells which one made it: a
  // becomes a' through CopyData and a" through CopyDataEx.
  void CopyData(const BvCmpnt& source) override { SetName(source.GetName() + "'"); }
  void CopyDataEx(const BvCmpnt& source, bool) override { SetName(source.GetName() + "\""); }
};
BV_IMPLEMENT_ARCHIVE_CLASS(NamedCmpnt, "component", ";t_named;");

TEST_F(Components, ANewComponentHasAHandleAndTwoGraphicsTrees) {
  auto* c = new BvCmpnt;
  // Kept in a local, because the number is looked up again once c is gone.
  const uint32_t h = c->GetHandle();
  // A component's handle has its lowest bit set. The same number finds c through CmpntFromHandle
  // and nothing through BvHandleObject, so the two lookups don't mix up their objects.
  EXPECT_EQ(h & 1u, 1u);
  EXPECT_EQ(CmpntFromHandle(h), c);
  EXPECT_EQ(BvHandleObject::FromHandle(h), nullptr);
  // The trees are made when first asked for, once.
  EXPECT_EQ(host.LiveNodeCount(), 0u);
  EXPECT_EQ(host.NodeKind(c->GfxTree()), BvCmpntGfxNode::kBoxEdges);
  EXPECT_EQ(c->GfxTree(), c->GfxTree());
  EXPECT_EQ(host.LiveNodeCount(), 1u);
  // The first call to PenTree makes a second node, of kind 0. Both nodes must be handed back when
  // c is deleted.
  EXPECT_EQ(host.NodeKind(c->PenTree()), 0);
  EXPECT_EQ(c->GetStateFlags(), bvcmp::kStateLocalPosition);
  EXPECT_EQ(c->Parent(), nullptr);
  EXPECT_TRUE(c->IsLeaf());
  EXPECT_TRUE(c->IsSolid());
  EXPECT_STREQ(c->GetArchiveGroup(), "component");
  EXPECT_STREQ(c->GetArchiveClass(), "base");
  c->SetListId(42);
  delete c;
  EXPECT_EQ(CmpntFromHandle(h), nullptr);
  // Graphics go to the graphics task: the list id, then tree A, then B.
  EXPECT_EQ(host.releasedLists, std::vector<uint32_t>{42});
  EXPECT_EQ(host.releasedKinds, (std::vector<int>{BvCmpntGfxNode::kBoxEdges, 0}));
  EXPECT_EQ(host.LiveNodeCount(), 0u);
  EXPECT_EQ(host.unknownReleases, 0);
}

TEST_F(Components, TheClassRegistryMakesBaseComponents) {
  // The key is the archive group and class joined by a colon, the same two strings that
  // GetArchiveGroup and GetArchiveClass give for a plain BvCmpnt.
  std::unique_ptr<CBvArchiveObj> made(CBvArchiveMapper::CreateByKey("component:base"));
  ASSERT_NE(dynamic_cast<BvCmpnt*>(made.get()), nullptr);
}

TEST_F(Components, DeletingASubtreeEndsParentThenChildrenFirstToLast) {
  TreeText t = BuildTree("p{ a{ a1 a2 } b }");
  BvCmpnt* outer = new BvCmpnt;
  // release() hands p over from the TreeText to outer. Without it the TreeText would delete p a
  // second time at the end of the test.
  t.top.release()->links.LinkAfter(outer, nullptr);
  std::vector<uint32_t> handles;
  for (const char* n : {"p", "a", "a1", "a2", "b"}) handles.push_back(t[n]->GetHandle());
  // Empties the trace, so that the records read below come from this deletion and not from earlier
  // work.
  TraceResetForTest();
  delete t["p"];
  // The parent's list of children stays consistent.
  EXPECT_EQ(outer->FirstChild(), nullptr);
  EXPECT_EQ(outer->LastChild(), nullptr);
  // Each left the dispatcher, parent first, children first to last.
  std::vector<BvCmpnt*> expected;
  // The components are deleted by now. The stored pointers serve as addresses to compare and must
  // not be dereferenced.
  for (const char* n : {"p", "a", "a1", "a2", "b"}) expected.push_back(t.nodes[n]);
  EXPECT_EQ(host.removedFromDispatcher, expected);
  // The trace ring has the destructors' enter records tagged with the names.
  std::string traced;
  // A depth change of 1 picks the enter records, so a destructor isn't counted again when it
  // returns. Because a parent's record is entered before those of its children, the names come out
  // in the order p, a, a1, a2, b.
  for (const TraceEntry& e : TraceRingSnapshot().entries)
    if (e.depth_change == 1 && std::string(e.function).find("~BvCmpnt") != std::string::npos)
      traced += std::string(e.message) + " ";
  EXPECT_EQ(traced, "p a a1 a2 b ");
  for (uint32_t h : handles) EXPECT_EQ(CmpntFromHandle(h), nullptr);
  delete outer;
  EXPECT_EQ(host.LiveNodeCount(), 0u);
}

TEST_F(Components, LinkAfterPlacesAComponentAmongItsSiblings) {
  struct Case {
    const char* parent;  // null: none
    const char* after;   // null: none
    const char* children;
    bool linked;
  };
  // With neither parent nor sibling nothing is linked. A sibling alone is enough, as the parent is
  // taken from it: after a gives "a n b c". A parent alone puts the component at the end of its
  // children.
  const Case cases[] = {
      {nullptr, nullptr, "a b c", false},
      {"p", nullptr, "a b c n", true},
      {nullptr, "a", "a n b c", true},
      {"p", "c", "a b c n", true},
      {"p", "b", "a b n c", true},
  };
  for (const Case& c : cases) {
    // A fresh tree for each case, since linking n changes the one before.
    TreeText t = BuildTree("p{ a b c }");
    auto* n = new BvCmpnt;
    n->SetName("n");
    n->links.LinkAfter(c.parent ? t[c.parent] : nullptr, c.after ? t[c.after] : nullptr);
    EXPECT_EQ(WalkNames(t["p"]->FirstChild(), [](BvCmpnt* x) { return x->NextSibling(); }), c.children);
    // The backward walk gives the names in reverse, so the lengths are compared and not the texts:
    // "c b a" is as long as "a b c". A node missing from the PrevSibling chain would make the text
    // shorter.
    EXPECT_EQ(WalkNames(t["p"]->LastChild(), [](BvCmpnt* x) { return x->PrevSibling(); }).size(),
              std::string(c.children).size());
    EXPECT_EQ(n->Parent(), c.linked ? t["p"] : nullptr);
    // A linked n is deleted with the tree; one that was left alone belongs to nobody and has to be
    // deleted here.
    if (!c.linked) delete n;
  }
}

TEST_F(Components, UnlinkKeepsTheSiblingsListWhole) {
  for (const char* gone : {"a", "b", "c"}) {
    TreeText t = BuildTree("p{ a b c }");
    BvCmpnt* x = t[gone];
    x->links.Unlink();
    std::string rest = std::string("a b c");
    // Takes out the letter and the space after it: "a b c" without b is "a c". For c there is no
    // such space, so "a b " remains and the loop below trims its end.
    rest.erase(rest.find(gone), 2);
    while (!rest.empty() && rest.back() == ' ') rest.pop_back();
    EXPECT_EQ(WalkNames(t["p"]->FirstChild(), [](BvCmpnt* n) { return n->NextSibling(); }), rest) << gone;
    EXPECT_EQ(x->Parent(), nullptr);
    // Once unlinked, x is no longer deleted with the tree.
    delete x;
  }
}

TEST_F(Components, DeleteDescendantsEmptiesTheSubtreeAndKeepsTheNode) {
  TreeText t = BuildTree("p{ a{ a1{ a11 } a2 } b }");
  // a11 lies three levels below p, so its handle going dead shows that the deletion reaches past
  // the direct children.
  const uint32_t h = t["a11"]->GetHandle();
  t["p"]->links.DeleteDescendants();
  EXPECT_TRUE(t["p"]->IsLeaf());
  EXPECT_EQ(CmpntFromHandle(h), nullptr);
  EXPECT_EQ(CmpntFromHandle(t["p"]->GetHandle()), t["p"]);
}

TEST_F(Components, CloneChildrenCopiesShapeAndOrder) {
  auto* source = new NamedCmpnt;
  for (const char* n : {"a", "b"}) {
    auto* c = new NamedCmpnt;
    c->SetName(n);
    c->links.LinkAfter(source, nullptr);
  }
  auto* a1 = new NamedCmpnt;
  a1->SetName("a1");
  // FirstChild is a, so a1 lies one level deeper and tests that clones are made below the direct
  // children too.
  a1->links.LinkAfter(source->FirstChild(), nullptr);
  auto* target = new NamedCmpnt;
  // With a target the clones are linked under it and the target itself is returned, not the first
  // clone.
  EXPECT_EQ(BvCmpntLinks::CloneChildren(source, target, false), target);
  EXPECT_EQ(WalkNames(target->FirstChild(), [](BvCmpnt* n) { return n->NextSibling(); }), "a' b'");
  EXPECT_EQ(target->FirstChild()->FirstChild()->GetName(), "a1'");
  // Shared copies, and without a target the first clone with its siblings.
  BvCmpnt* first = BvCmpntLinks::CloneChildren(source, nullptr, true);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(WalkNames(first, [](BvCmpnt* n) { return n->NextSibling(); }), "a\" b\"");
  EXPECT_EQ(first->Parent(), nullptr);
  // Clones made without a target have no parent to delete them, though they are linked to each
  // other as siblings. The second is reached through the first and so must go before it.
  delete first->NextSibling();
  delete first;
  delete target;
  delete source;
}

// The tree of the walk cases: a panel root holding a group with two whole
// components, a shape and a leaf.
constexpr const char* kPanel = "^root{ grp{ *w1{ a *w2 } s } *w3{ b } c }";

TEST_F(Components, FindChildLooksOnlyWhereItMay) {
  TreeText t = BuildTree(kPanel);
  struct Case {
    const char* from;
    const char* name;
    bool anyKind;
    const char* found;  // null: none
  };
  // Groups are looked through and whole components are not: from root, w1 is found inside grp, but
  // a and w2 inside w1 are not. The starting node is always entered, so w1 finds its own w2.
  // Without anyKind, grp itself is no match, as it isn't a whole component. Case is ignored, and c
  // doesn't find itself.
  const Case cases[] = {
      {"root", "w1", false, "w1"},  {"root", "a", false, nullptr}, {"root", "w2", false, nullptr},
      {"root", "grp", false, nullptr}, {"root", "grp", true, "grp"}, {"root", "a", true, nullptr},
      {"root", "W1", true, "w1"},   {"root", "b", true, nullptr},  {"root", "c", true, "c"},
      {"root", "W3", false, "w3"},  {"w1", "w2", false, "w2"},     {"w1", "a", true, "a"},
      {"grp", "s", true, "s"},      {"c", "c", true, nullptr},
  };
  for (const Case& c : cases) {
    BvCmpnt* found = t[c.from]->FindChild(c.name, c.anyKind);
    EXPECT_EQ(found, c.found ? t[c.found] : nullptr) << c.from << " " << c.name << " " << c.anyKind;
  }
  // A null name throws on a node with children. On the leaf c, which has no child to compare, the
  // answer is null and nothing is thrown.
  EXPECT_THROW(t["root"]->FindChild(nullptr, true), std::invalid_argument);
  EXPECT_EQ(t["c"]->FindChild(nullptr, true), nullptr);
}

TEST_F(Components, WalksPassThroughGroupsAndStopAtWholeComponents) {
  TreeText t = BuildTree(kPanel);
  BvCmpnt* root = t["root"];
  // The flag says whether the node the step starts from may be entered. It is true for the first
  // step, to get into root, and false afterwards, so the walk goes past w1 without showing w2.
  EXPECT_EQ(WalkNames(root->NextInTree(root, true), [root](BvCmpnt* n) { return n->NextInTree(root, false); }),
            "w1 w3");
  // Entering the first component, and climbing stops at the top given.
  EXPECT_EQ(WalkNames(t["w1"]->NextInTree(t["w1"], true),
                      [&t](BvCmpnt* n) { return n->NextInTree(t["w1"], false); }),
            "w2");
  // After w1 comes s, which isn't a whole component, and the climb ends at grp, so w3 outside it
  // isn't reached.
  EXPECT_EQ(t["w1"]->NextInTree(t["grp"], false), nullptr);

  struct Prev {
    const char* from;
    const char* prev;
  };
  // Backwards, whole components are entered: from s the walk goes into w1 and finds w2, its last
  // whole component. From a there is no earlier sibling, so the parent w1 is the answer.
  for (const Prev& p : {Prev{"c", "w3"}, Prev{"s", "w2"}, Prev{"a", "w1"}, Prev{"grp", "root"}, Prev{"root", nullptr}})
    EXPECT_EQ(t[p.from]->PrevComponent(), p.prev ? t[p.prev] : nullptr) << p.from;

  // The walk index: grp 1, w1 2, s 3, w3 4, c 5; w1's children not entered.
  struct Index {
    const char* node;
    uint32_t index;
  };
  // a isn't reached by the walk, so its index is 6, one past the five nodes counted. That number
  // must not be taken for a position, which is why the way back is tested up to 5.
  for (const Index& i : {Index{"grp", 1}, Index{"w1", 2}, Index{"s", 3}, Index{"c", 5}, Index{"a", 6}}) {
    EXPECT_EQ(root->GetWalkIndex(t[i.node]), i.index) << i.node;
    if (i.index <= 5) {
      EXPECT_EQ(root->GetWalkNode(i.index), t[i.node]);
    }
  }
  // A node's index from itself is 0, but index 0 leads to no node, so GetWalkNode doesn't give the
  // starting node back.
  EXPECT_EQ(t["c"]->GetWalkIndex(t["c"]), 0u);
  EXPECT_EQ(root->GetWalkNode(0), nullptr);
  EXPECT_EQ(root->GetWalkNode(6), nullptr);
}

TEST_F(Components, ChildPathsStepDownOneLevelPerElement) {
  TreeText t = BuildTree(kPanel);
  BvCmpnt* root = t["root"];
  struct Case {
    const char* path;
    const char* found;
  };
  // Empty elements are skipped, so "GRP..S" finds s, "c." ends at c, and "" and "." stay at the
  // start. Unlike FindChild, a path doesn't look through groups: w1 is null from root because grp
  // has to be named first.
  const Case cases[] = {
      {"grp.w1.w2", "w2"}, {"GRP..S", "s"}, {"", "root"}, {".", "root"}, {"grp.x", nullptr},
      {"w1", nullptr},     {"w3.b", "b"},  {"c.", "c"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BvCmpnt::FindChildPath(root, c.path), c.found ? t[c.found] : nullptr) << c.path;
  EXPECT_EQ(BvCmpnt::FindChildPath(nullptr, "grp"), nullptr);
}

TEST_F(Components, OwnersAndTopsAreFoundUpTheTree) {
  TreeText t = BuildTree(kPanel);
  struct Case {
    const char* from;
    const char* top;
    const char* topWithRoot;
    const char* owner;
    const char* ownerOrSelf;
    bool hasOwner;
  };
  // For grp there is no whole component between it and the root, so the top is grp itself, or root
  // when the root is allowed. From w3 the root changes nothing, since w3 is whole. An owner that
  // is the root doesn't count for HasOwningComponent, so grp and w3 have an owning component and
  // still answer false.
  const Case cases[] = {
      {"a", "w1", "w1", "w1", "w1", true},
      {"w2", "w1", "w1", "w1", "w2", true},
      {"grp", "grp", "root", "root", "root", false},
      {"w3", "w3", "w3", "root", "w3", false},
      {"root", "root", "root", nullptr, "root", false},
  };
  for (const Case& c : cases) {
    BvCmpnt* n = t[c.from];
    EXPECT_EQ(n->GetTopComponent(false), t[c.top]) << c.from;
    EXPECT_EQ(n->GetTopComponent(true), t[c.topWithRoot]) << c.from;
    EXPECT_EQ(n->GetOwningComponent(false), c.owner ? t[c.owner] : nullptr) << c.from;
    EXPECT_EQ(n->GetOwningComponent(true), t[c.ownerOrSelf]) << c.from;
    EXPECT_EQ(n->HasOwningComponent(), c.hasOwner) << c.from;
  }
  // The top level node is the ancestor right under the root, whatever its kind: grp here, where
  // GetTopComponent gave w1.
  EXPECT_EQ(t["a"]->GetTopLevelNode(), t["grp"]);
  EXPECT_EQ(t["root"]->GetTopLevelNode(), t["root"]);
}

TEST_F(Components, MouseClaimsAreFollowedToWholeComponents) {
  TreeText t = BuildTree("^root{ *w1{ a } *w2{ b } *w3 }");
  BvCmpnt* last = nullptr;
  // No claim: the nearest whole component.
  EXPECT_EQ(t["a"]->FollowRedirect(last), t["w1"]);
  EXPECT_EQ(last, t["a"]);
  // A claim names the whole component above the claiming node.
  t["a"]->SetMouseClaim(t["b"]);
  // The claim was made with b, but what is kept is the handle of w2, the whole component around b.
  EXPECT_EQ(t["a"]->GetMouseClaimHandle(), t["w2"]->GetHandle());
  EXPECT_EQ(t["a"]->FollowRedirect(last), t["w2"]);
  EXPECT_EQ(last, t["a"]);
  // A claim that no longer resolves, or names the component itself, is
  // passed over.
  auto* gone = new cmpnttest::WholeCmpnt;
  // The claim is held as a handle, so after the deletion it finds nothing, where a pointer would
  // be left dangling.
  t["w3"]->SetMouseClaim(gone);
  delete gone;
  EXPECT_EQ(t["w3"]->FollowRedirect(last), t["w3"]);
  t["w3"]->SetMouseClaimHandle(t["w3"]->GetHandle());
  EXPECT_EQ(t["w3"]->FollowRedirect(last), t["w3"]);
  t["w3"]->SetMouseClaimHandle(0);
  EXPECT_EQ(t["w3"]->GetMouseClaimHandle(), 0u);
}

TEST_F(Components, AClaimLoopEndsAfterItsHops) {
  TreeText t = BuildTree("^root{ *w1{ a } *w2 }");
  t["w1"]->SetMouseClaim(t["w2"]);
  t["w2"]->SetMouseClaim(t["w1"]);
  BvCmpnt* last = nullptr;
  // a climbs to w1, then 256 hops alternate w2, w1, ..., ending at w1.
  EXPECT_EQ(t["a"]->FollowRedirect(last), t["w1"]);
  // Hop 1 goes from w1 to w2 and hop 2 back, so the even hop 256 ends at w1 by way of w2's claim.
  // An odd limit would swap the two results.
  EXPECT_EQ(last, t["w2"]);
}

TEST_F(Components, TheBusyCountMarksTheSubtreeWhenItReturnsToZero) {
  for (bool built : {false, true}) {
    // Both passes share the host, so the marks of the first must not be counted in the second.
    host.invalidated.clear();
    auto c = std::make_unique<BvCmpnt>();
    if (built) c->SetStateFlags(c->GetStateFlags() | bvcmp::kStateGraphicsBuilt);
    {
      BVE_CmpntLock outer(&host, c.get());
      {
        BVE_CmpntLock inner(&host, c.get());
        EXPECT_EQ(c->GetBusyCount(), 2);
      }
      // The inner lock has brought the count from 2 to 1, which marks nothing yet. The mark comes
      // when the outer one brings it to 0, and is left out if the graphics are already built.
      EXPECT_TRUE(host.invalidated.empty());
    }
    EXPECT_EQ(c->GetBusyCount(), 0);
    EXPECT_EQ(host.invalidated.size(), built ? 0u : 1u);
  }
}

TEST_F(Components, VisibilityChangesClearSameLayerBoundsAndMarkTheSubtree) {
  TreeText t = BuildTree("p{ q{ x } }");
  t["q"]->SetLayer(1);  // with x: a subtree moves as a whole
  // Has to follow the call on q, which moved x to layer 1 as well. Now x is on layer 0 below a
  // parent on layer 1.
  t["x"]->SetLayer(0);
  host.invalidated.clear();
  for (BvCmpnt* n : {t["p"], t["q"]}) n->SetStateFlags(n->GetStateFlags() | bvcmp::kStateBounds);
  t["x"]->SetVisible(true);  // no change
  EXPECT_TRUE(host.invalidated.empty());
  t["x"]->SetVisible(false);
  EXPECT_FALSE(t["x"]->IsVisible());
  // The clearing goes past q, whose layer differs from x's, and still reaches p above it.
  EXPECT_EQ(t["p"]->GetStateFlags() & bvcmp::kStateBounds, 0u);
  EXPECT_NE(t["q"]->GetStateFlags() & bvcmp::kStateBounds, 0u);
  EXPECT_EQ(host.invalidated, std::vector<BvCmpnt*>{t["x"]});
}

TEST_F(Components, PositionLocksOrOverTheSubtree) {
  TreeText t = BuildTree("p{ a{ b } c }");
  t["p"]->SetPosLock(1);
  t["b"]->SetPosLock(4);
  t["c"]->SetPosLock(8);
  EXPECT_EQ(t["p"]->GetPosLock(false), 1u);
  // 1 | 4 | 8 is 13: b counts although it is two levels down. a has no lock of its own and shows
  // b's 4.
  EXPECT_EQ(t["p"]->GetPosLock(true), 13u);
  EXPECT_EQ(t["a"]->GetPosLock(true), 4u);
}

TEST_F(Components, ALayerChainKeepsTheSixteenNearestTheTop) {
  std::vector<BvCmpnt*> chain;  // chain[0] the top
  auto top = std::make_unique<BvCmpnt>();
  BvCmpnt* parent = top.get();
  for (int i = 0; i < 20; ++i) {
    auto* n = new BvCmpnt;
    n->SetLayer(i % 2 == 0 ? 3 : 4);
    n->links.LinkAfter(parent, nullptr);
    chain.push_back(n);
    parent = n;
  }
  BvCmpnt* out[bvcmp::kLayerChainSize];
  // Every node below the top: the 16 nearest it, in upward order.
  ASSERT_EQ(chain.back()->LayerChain(top.get(), -1, out), 16);
  // The starting node chain[19] and the three above it are the ones dropped: out[0] is chain[15]
  // and out[15] is chain[0].
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], chain[15 - i]) << i;
  // Layer 3 only: chain[18], chain[16], ..., chain[0].
  ASSERT_EQ(chain.back()->LayerChain(top.get(), 3, out), 10);
  EXPECT_EQ(out[0], chain[18]);
  EXPECT_EQ(out[9], chain[0]);
  // The starting node counts and the top doesn't: chain[5], chain[4] and chain[3].
  EXPECT_EQ(chain[5]->LayerChain(chain[2], -1, out), 3);
}

TEST_F(Components, DefinitionBookkeepingGoesToTheHost) {
  struct OffPanelRef : BvCmpnt {
    std::wstring GetRefFile(uint32_t& version) const override {
      version = 3;
      return L"valve.bcmp";
    }
    bool IsOffPanel() const override { return true; }
  };
  OffPanelRef ref;
  // def is declared after ref and so is destroyed first. ref must have let go of it by then, which
  // ReleaseDefinitionRefs does.
  BvCmpnt def;
  def.SetName("Valve");
  ref.SetDefinition(&def);
  ref.SetName("v1");
  EXPECT_EQ(ref.GetDisplayName(), "Valve");
  host.instanceNumbers[&ref] = 4;
  EXPECT_EQ(ref.GetInstanceNumber(), 4);
  // The display name is the definition's while there is one and the component's own afterwards.
  // The file name passed to the host is the one GetRefFile returns.
  ref.ReleaseDefinitionRefs();
  EXPECT_EQ(ref.GetDefinition(), nullptr);
  EXPECT_EQ(ref.GetDisplayName(), "v1");
  ASSERT_EQ(host.definitionRefsRemoved.size(), 1u);
  EXPECT_EQ(host.definitionRefsRemoved[0].second, L"valve.bcmp");
  EXPECT_EQ(host.definitionEntriesRemoved, std::vector<std::wstring>{L"valve.bcmp"});
}

TEST_F(Components, TheStoredOffsetIsTheIdentityUntilOneIsSet) {
  BvCmpnt a, b;
  EXPECT_TRUE(a.GetStoredOffset().NearlyEqual(BvCmpntPosition()));
  BvCmpntPosition offset;
  offset.x = 3.0;
  offset.scaleY = 2.0;
  a.SetStoredOffset(offset);
  offset.z = -1.0;
  // The second call replaces the offset already stored, here with z added to x and scaleY.
  a.SetStoredOffset(offset);
  EXPECT_TRUE(a.GetStoredOffset().NearlyEqual(offset));
  // Another component's offset is its own.
  EXPECT_TRUE(b.GetStoredOffset().NearlyEqual(BvCmpntPosition()));
}

// A plain TEST without the fixture, so no host double is installed.
TEST(ComponentsAlone, AComponentWithoutAHostStandsAlone) {
  auto* c = new BvCmpnt;
  EXPECT_EQ(c->GfxTree(), nullptr);
  EXPECT_EQ(c->Host(), nullptr);
  auto* child = new BvCmpnt;
  child->links.LinkAfter(c, nullptr);
  {
    // Taking and leaving a lock with a null host has to work, as does deleting c and its child
    // below.
    BVE_CmpntLock lock(nullptr, c);
  }
  delete c;
}

}  // namespace
