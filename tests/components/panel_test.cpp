// A panel of 1,000 components built in code, end to end: named, walked,
// searched and deleted by subtrees, while the collector keeps the handle
// objects that engines hold and releases the others, wrappers and all.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/handles/collector.h"
#include "components/handles/wrappers.h"
#include "components/model/cmpnt.h"
#include "components/model/treewalk.h"
#include "expression/machine/core.h"
#include "expression/values/types.h"
#include "model/tree_text.h"
#include "support/cmpnt_doubles.h"

namespace {

using cmpnttest::RootCmpnt;
using cmpnttest::WholeCmpnt;

// root > pack0..9 > grp0..9 > pump_<n> (whole) > body, label
struct Panel {
  std::unique_ptr<BvCmpnt> root = std::make_unique<RootCmpnt>();
  std::vector<BvCmpnt*> pumps;
  std::vector<BvCmpnt*> packs;

  Panel() {
    root->SetName("panel");
    for (int p = 0; p < 10; ++p) {
      BvCmpnt* pack = Add(root.get(), new BvCmpnt, "pack" + std::to_string(p));
      packs.push_back(pack);
      for (int g = 0; g < 10; ++g) {
        BvCmpnt* group = Add(pack, new BvCmpnt, "grp" + std::to_string(g));
        for (int k = 0; k < 10; ++k) {
          BvCmpnt* pump = Add(group, new WholeCmpnt, "pump_" + std::to_string(pumps.size()));
          pumps.push_back(pump);
          Add(pump, new BvCmpnt, "body");
          Add(pump, new BvCmpnt, "label");
        }
      }
    }
  }
  static BvCmpnt* Add(BvCmpnt* parent, BvCmpnt* c, const std::string& name) {
    c->SetName(name);
    c->links.LinkAfter(parent, nullptr);
    return c;
  }
  int CountComponents() const {
    int n = 0;
    for (BvCmpnt* c = root->NextInTree(root.get(), true); c; c = c->NextInTree(root.get(), false)) ++n;
    return n;
  }
};

class PanelRun : public ::testing::Test {
 protected:
  void TearDown() override { collector.FinalCollection(); }

  // Steps the collector until `sweeps` sweeps have completed.
  void RunSweeps(int sweeps) {
    for (int guard = 0; sweeps > 0 && guard < 1000; ++guard) {
      const uint32_t before = collector.Generation();
      collector.Step();
      if (collector.Generation() != before) --sweeps;
    }
    ASSERT_EQ(sweeps, 0);
  }

  cmpnttest::TreeHostDouble host;
  cmpnttest::InstalledTreeHost installed{&host};
  // Counts of ended objects: they outlive the objects TearDown ends.
  int ended = 0;
  int soundsEnded = 0, streamsEnded = 0, streamsRetired = 0;
  Panel panel;
  cmpnttest::CollectorHostDouble worker{&host, panel.root.get()};
  bvcmp::HandleCollector collector{worker};
};

TEST_F(PanelRun, ComponentsAreNamedWalkedAndSearched) {
  EXPECT_EQ(panel.CountComponents(), 1000);
  // Walk order is tree order; the walk index counts packs, groups and
  // pumps but not what is inside a pump.
  BvCmpnt* root = panel.root.get();
  EXPECT_EQ(root->NextInTree(root, true), panel.pumps[0]);
  EXPECT_EQ(panel.pumps[999]->NextInTree(root, false), nullptr);
  EXPECT_EQ(root->GetWalkIndex(panel.pumps[11]), 1u + 1u + 1u + 10u + 1u + 1u);
  EXPECT_EQ(root->GetWalkNode(root->GetWalkIndex(panel.pumps[537])), panel.pumps[537]);

  EXPECT_EQ(root->FindChild("PUMP_537", false), panel.pumps[537]);
  EXPECT_EQ(root->FindChild("grp4", false), nullptr);
  EXPECT_EQ(root->FindChild("grp4", true), panel.packs[0]->FindChild("grp4", true));
  // Whole components are not entered.
  EXPECT_EQ(root->FindChild("body", true), nullptr);
  EXPECT_EQ(panel.pumps[5]->FindChild("label", true)->Parent(), panel.pumps[5]);
  EXPECT_EQ(BvCmpnt::FindChildPath(root, "pack3.grp4.pump_345.label"), panel.pumps[345]->LastChild());
  EXPECT_EQ(BvCmpnt::FindChildPath(root, "pack3.grp4.pump_356.label"), nullptr);

  BvCmpnt* last = nullptr;
  EXPECT_EQ(panel.pumps[12]->FirstChild()->FollowRedirect(last), panel.pumps[12]);
  EXPECT_EQ(panel.pumps[12]->GetTopComponent(true), panel.pumps[12]);
}

TEST_F(PanelRun, ComponentsArePlacedThroughTheirParents) {
  // Packs turned about z and spread along x, groups lifted and scaled,
  // pumps in a row with their own angles.
  for (int p = 0; p < 10; ++p) {
    BvCmpntPosition pack;
    pack.SetPosition({100.0 * p, 0, 0});
    pack.SetEuler(0, 0, 36.0 * p);
    panel.packs[p]->SetLocalPosition(pack);
  }
  for (size_t i = 0; i < panel.pumps.size(); ++i) {
    BvCmpnt* pump = panel.pumps[i];
    BvCmpntPosition group;
    group.SetPosition({0, 10.0 * (i / 10 % 10), 1});
    group.SetScale({2, 2, 2});
    pump->Parent()->SetLocalPosition(group);
    BvCmpntPosition local;
    local.SetPosition({double(i % 10), 0.5, 0});
    local.SetEuler(5.0 * (i % 7), 0, 10.0 * (i % 10));
    local.SetScale({1, 0.5, 1});
    pump->SetLocalPosition(local);
  }
  int checked = 0;
  for (BvCmpnt* pump : panel.pumps) {
    // Local to world up the chain, and its transform against the product
    // of the chain's transforms.
    BvCmpntPosition world = pump->GetLocalPosition();
    CMatrix4D chain, step;
    pump->GetLocalPosition().ToTransform(chain);
    for (BvCmpnt* up = pump->Parent(); up != panel.root.get(); up = up->Parent()) {
      world.Concatenate(up->GetLocalPosition());
      up->GetLocalPosition().ToTransform(step);
      CMatrix4D::Multiply(chain, step, chain);
    }
    CMatrix4D direct;
    world.ToTransform(direct);
    for (int e = 0; e < 16; ++e) ASSERT_NEAR(direct.m[e], chain.m[e], 1e-9) << pump->GetName() << " " << e;
    // And back down: into the pack's frame, then the group's.
    BvCmpnt* group = pump->Parent();
    world.MakeRelativeTo(group->Parent()->GetLocalPosition());
    world.MakeRelativeTo(group->GetLocalPosition());
    EXPECT_TRUE(world.NearlyEqual(pump->GetLocalPosition())) << pump->GetName();
    ++checked;
  }
  EXPECT_EQ(checked, 1000);
}

TEST_F(PanelRun, DeletingSubtreesEndsTheirComponentsAndHandles) {
  // No component holds graphics trees before it draws; each makes its two
  // when asked.
  EXPECT_EQ(host.LiveNodeCount(), 0u);
  for (BvCmpnt* n = panel.root.get(); n; n = bvcmp::NextBelow(n, panel.root.get())) {
    n->GfxTree();
    n->PenTree();
  }
  const size_t nodesBefore = host.LiveNodeCount();
  EXPECT_EQ(nodesBefore, 2u * (1 + 10 + 100 + 3000));
  std::vector<uint32_t> pack3;
  for (int i = 300; i < 400; ++i) pack3.push_back(panel.pumps[i]->GetHandle());
  const uint32_t kept = panel.pumps[400]->GetHandle();
  delete panel.packs[3];
  for (uint32_t h : pack3) EXPECT_EQ(CmpntFromHandle(h), nullptr);
  EXPECT_EQ(CmpntFromHandle(kept), panel.pumps[400]);
  EXPECT_EQ(panel.CountComponents(), 900);
  // Pack, 10 groups, 100 pumps with two inner nodes: 311 components, each
  // with its two graphics trees handed over.
  EXPECT_EQ(host.LiveNodeCount(), nodesBefore - 2u * 311u);
  EXPECT_EQ(host.removedFromDispatcher.size(), 311u);
  // A single pump and a group in the middle of their siblings.
  delete panel.pumps[401];
  delete panel.pumps[410]->Parent();
  EXPECT_EQ(panel.CountComponents(), 889);
  EXPECT_EQ(BvCmpnt::FindChildPath(panel.root.get(), "pack4.grp0.pump_402"), panel.pumps[402]);
  EXPECT_EQ(host.unknownReleases, 0);
}

template <bvcmp::HandleTag kTag, bool kRetires>
class Instrument : public bvcmp::WrappableObject {
 public:
  static constexpr bvcmp::HandleTag kHandleTag = kTag;
  Instrument(int* deleted, int* retired) : deleted_(deleted), retired_(retired) {}
  ~Instrument() override { ++*deleted_; }
  bool Retire() override {
    if (kRetires) ++*retired_;
    return kRetires;
  }

 private:
  int* deleted_;
  int* retired_;
};
using Sound = Instrument<bvcmp::HandleTag::SoundObject, false>;
using Stream = Instrument<bvcmp::HandleTag::ScopeStream, true>;

class Position : public BvHandleObject {
 public:
  explicit Position(int* ended) : ended_(ended) {}
  ~Position() override { ++*ended_; }

 private:
  int* ended_;
};

TEST_F(PanelRun, EnginesKeepTheirHandleObjectsAndTheRestGoAfterTwoSweeps) {
  collector.SetGeneration(bvcmp::HandleRegistry::Instance().Generation());
  // Pumps 0 to 9 hold a position each in their runtime's variables; the
  // simulation engine holds one more; ten more are held by no one.
  std::vector<uint32_t> held, loose;
  for (int i = 0; i < 10; ++i) {
    held.push_back((new Position(&ended))->Register());
    auto engine = std::make_unique<BVE_Core>();
    auto* v = new BVE_Var;
    v->InitBytes(bve::kTypeHandle, &held.back(), 1);
    engine->OwnGlobals().vars.Add(v);
    panel.pumps[i]->AdoptRuntime(std::move(engine));
    loose.push_back((new Position(&ended))->Register());
  }
  BVE_Core simulation;
  held.push_back((new Position(&ended))->Register());
  auto* v = new BVE_Var;
  v->InitBytes(bve::kTypeHandle | bve::kFlagArray, &held.back(), 1);
  simulation.OwnGlobals().vars.Add(v);
  collector.AddRoot(&simulation, bvcmp::kRootScanScope);
  // Wrapped instruments that no macro holds.
  int retiredSounds = 0;
  auto* stream = new Stream(&streamsEnded, &streamsRetired);
  (new BvHandleWrapperEx<Sound>(new Sound(&soundsEnded, &retiredSounds)))->GetHandle();
  (new BvHandleWrapperEx<Stream>(stream))->GetHandle();

  RunSweeps(2);
  EXPECT_EQ(ended, 0);
  RunSweeps(1);
  EXPECT_EQ(ended, 10);
  for (uint32_t h : loose) EXPECT_EQ(BvHandleObject::FromHandle(h), nullptr);
  EXPECT_EQ(soundsEnded, 1);
  EXPECT_EQ(streamsRetired, 1);
  EXPECT_EQ(streamsEnded, 0);
  RunSweeps(4);
  for (uint32_t h : held) EXPECT_NE(BvHandleObject::FromHandle(h), nullptr);

  // Deleting pumps 0 to 4 deletes their runtimes: their positions follow.
  for (int i = 0; i < 5; ++i) delete panel.pumps[i];
  RunSweeps(3);
  EXPECT_EQ(ended, 15);
  collector.RemoveRoot(&simulation);
  RunSweeps(3);
  EXPECT_EQ(ended, 16);
  EXPECT_EQ(soundsEnded, 1);
  delete stream;
}

}  // namespace
