// The handle registry: numbering, lookups by kind, references, and the
// sweep of handle objects with its release order and locks.
#include "components/handles/handles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "components/handles/internal/objectindex.h"
#include "handle_probe.h"

using bvcmp::HandleRecord;
using bvcmp::HandleRegistry;
using bvcmp::HandleTag;
using cmpnttest::Probe;

namespace {

TEST(HandleNumbering, HandlesAreOddAndAnExistingObjectKeepsItsHandle) {
  HandleRegistry r;
  int a, b, c, d;
  EXPECT_EQ(r.Alloc(&a, HandleTag::Component), 1u);
  EXPECT_EQ(r.Alloc(&b, HandleTag::HandleObject), 3u);
  // Registered already, under whatever tag: its handle, the counter stays.
  EXPECT_EQ(r.Alloc(&a, HandleTag::SoundObject), 1u);
  EXPECT_EQ(r.Alloc(&c, HandleTag::ConsoleBuffer), 5u);
  EXPECT_EQ(r.Alloc(&d, HandleTag::ScopeGroup), 7u);
  EXPECT_EQ(r.Alloc(nullptr, HandleTag::Component), 0u);
  EXPECT_EQ(r.OfObject(&c), 5u);
  EXPECT_EQ(r.Count(), 4u);
}

TEST(HandleNumbering, AWrappedCounterOnALiveHandleAnswersZeroAndMovesOn) {
  HandleRegistry r;
  int a, b;
  ASSERT_EQ(r.Alloc(&a, HandleTag::Component), 1u);
  // 2 * 0x80000000 + 1 wraps to 1, which `a` still holds.
  r.SetCounterForTest(0x80000000u);
  EXPECT_EQ(r.Alloc(&b, HandleTag::Component), 0u);
  EXPECT_EQ(r.OfObject(&b), 0u);
  EXPECT_EQ(r.ObjectOf(1), &a);
  // The next registration tries the next number.
  EXPECT_EQ(r.Alloc(&b, HandleTag::Component), 3u);
}

TEST(HandleLookups, TypedLookupsAnswerOnlyTheirKind) {
  HandleRegistry r;
  int object;
  const uint32_t h = r.Alloc(&object, HandleTag::ScopeStream);
  struct Case {
    HandleTag tag;
    uint32_t handle;
    bool found;
  };
  const Case cases[] = {
      {HandleTag::ScopeStream, h, true},     {HandleTag::ScopeGroup, h, false}, {HandleTag::Component, h, false},
      {HandleTag::ScopeStream, 0, false},    {HandleTag::ScopeStream, h + 2, false},
  };
  for (const Case& c : cases) {
    void* any = reinterpret_cast<void*>(1);
    void* found = r.ObjectOfTag(c.tag, c.handle, &any);
    EXPECT_EQ(found, c.found ? &object : nullptr) << c.handle;
    // The out value gets the object whatever its tag.
    EXPECT_EQ(any, c.handle == h ? &object : nullptr) << c.handle;
  }
}

TEST(HandleLookups, FreeingForgetsBothMapsAndIgnoresUnknownHandles) {
  HandleRegistry r;
  int a, b;
  const uint32_t ha = r.Alloc(&a, HandleTag::Component);
  const uint32_t hb = r.Alloc(&b, HandleTag::Component);
  r.Free(0);
  r.Free(99);
  EXPECT_EQ(r.Count(), 2u);
  EXPECT_TRUE(r.FreeChecked(ha, HandleTag::Component));
  EXPECT_FALSE(r.FreeChecked(ha, HandleTag::Component));
  EXPECT_EQ(r.ObjectOf(ha), nullptr);
  EXPECT_EQ(r.OfObject(&a), 0u);
  r.FreeOfObject(&b);
  EXPECT_EQ(r.ObjectOf(hb), nullptr);
  EXPECT_EQ(r.Count(), 0u);
  // A freed object registers again under a new number.
  EXPECT_EQ(r.Alloc(&a, HandleTag::Component), 5u);
}

// Objects side by side in memory fall into runs of neighbouring places of
// the object map; freeing some of a run, growing the map past many
// registrations and shrinking it again keep every other object's handle.
TEST(HandleLookups, ManyObjectsKeepTheirHandlesThroughFreesGrowthAndShrinking) {
  HandleRegistry r;
  constexpr size_t kObjects = 3000;
  std::vector<int> objects(kObjects);
  std::vector<uint32_t> handles(kObjects);
  for (size_t i = 0; i < kObjects; ++i) handles[i] = r.Alloc(&objects[i], HandleTag::Component);
  for (size_t i = 0; i < kObjects; ++i) ASSERT_EQ(r.OfObject(&objects[i]), handles[i]) << i;
  // Every third goes by handle, every third but one by object.
  for (size_t i = 0; i < kObjects; i += 3) r.Free(handles[i]);
  for (size_t i = 1; i < kObjects; i += 3) r.FreeOfObject(&objects[i]);
  for (size_t i = 0; i < kObjects; ++i) {
    const bool kept = i % 3 == 2;
    ASSERT_EQ(r.OfObject(&objects[i]), kept ? handles[i] : 0u) << i;
    // A kept object is not registered anew.
    if (kept) {
      ASSERT_EQ(r.Alloc(&objects[i], HandleTag::Component), handles[i]) << i;
    }
  }
  EXPECT_EQ(r.Count(), kObjects / 3);
  // Down to a few, then all of them back under new numbers.
  for (size_t i = 2; i + 30 < kObjects; i += 3) r.FreeOfObject(&objects[i]);
  for (size_t i = 0; i < kObjects; ++i) {
    const uint32_t h = r.Alloc(&objects[i], HandleTag::Component);
    ASSERT_NE(h, 0u) << i;
    ASSERT_EQ(r.ObjectOf(h), &objects[i]) << i;
    ASSERT_EQ(r.OfObject(&objects[i]), h) << i;
  }
  EXPECT_EQ(r.Count(), kObjects);
}

// The object map against a plain map, through a long random run of
// registrations, conditional and plain removals, growth and shrinking.
// Objects side by side or evenly apart mostly take places of their own;
// objects at random addresses fall into runs of neighbouring places, some
// of which wrap round the table's end, that removals shift.
TEST(HandleLookups, TheObjectMapAnswersAsAPlainMapThroughManyChanges) {
  struct Shape {
    const char* name;
    uintptr_t stride;  // 0: random addresses
    size_t objects;
  };
  const Shape shapes[] = {{"side by side", 8, 5000},
                          {"far apart", 4096 + 16, 5000},
                          {"random", 0, 5000},
                          {"few at random", 0, 60}};
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    std::mt19937 random(7);
    std::vector<const void*> objects(shape.objects);
    for (size_t i = 0; i < objects.size(); ++i) {
      const uintptr_t at = shape.stride ? 0x10000 + i * shape.stride : (uintptr_t{random()} << 3) + 8;
      objects[i] = reinterpret_cast<const void*>(at);
    }
    bvcmp::ObjectIndex index;
    std::map<const void*, uint32_t> model;
    uint32_t next = 1;
    constexpr int kSteps = 60000;
    for (int step = 0; step < kSteps; ++step) {
      const void* o = objects[random() % objects.size()];
      const auto it = model.find(o);
      const uint32_t held = it == model.end() ? 0 : it->second;
      // Registrations outnumber removals for the first third, then the
      // other way round, so that the map grows to its largest and shrinks.
      const int phase = step * 3 / kSteps;
      const unsigned roll = random() % 10;
      if (roll < (phase == 0 ? 7u : phase == 1 ? 5u : 2u)) {
        bool added = false;
        ASSERT_EQ(index.Add(o, next, added), held ? held : next) << step;
        ASSERT_EQ(added, held == 0) << step;
        if (!held) model[o] = next;
        next += 2;
      } else if (roll < 8) {
        // Removed only under the handle it holds.
        const uint32_t asked = random() % 2 ? held : held + 2;
        const bool erased = held != 0 && asked == held;
        ASSERT_EQ(index.EraseIf(o, asked), erased) << step;
        if (erased) model.erase(o);
      } else {
        ASSERT_EQ(index.Erase(o), held != 0) << step;
        model.erase(o);
      }
      ASSERT_EQ(index.Count(), model.size()) << step;
      if (objects.size() < 100 || step % 997 == 0)
        for (const void* each : objects) {
          const auto m = model.find(each);
          ASSERT_EQ(index.Find(each), m == model.end() ? 0u : m->second) << step;
        }
    }
    EXPECT_EQ(index.Find(nullptr), 0u);
    EXPECT_FALSE(index.Erase(nullptr));
    EXPECT_FALSE(index.EraseIf(nullptr, 0));
  }
}

TEST(HandleReferences, ReleaseNeverGoesBelowOne) {
  HandleRegistry r;
  int a;
  const uint32_t h = r.Alloc(&a, HandleTag::HandleObject);
  HandleRecord rec;
  r.AddRef(h);
  r.AddRef(h);
  ASSERT_TRUE(r.Record(h, rec));
  EXPECT_EQ(rec.refs, 3u);
  for (int i = 0; i < 5; ++i) r.Release(h);
  ASSERT_TRUE(r.Record(h, rec));
  EXPECT_EQ(rec.refs, 1u);
  EXPECT_FALSE(r.Record(0, rec));
}

// ---------------------------------------------------------------------------
// Marking and sweeping the program's registry.

class Sweeping : public ::testing::Test {
 protected:
  HandleRegistry& r = HandleRegistry::Instance();
  uint32_t g = r.Generation();
  // Outlive every object of a test: TearDown deletes what is left.
  Probe::Counters n, referenced, held, fresh;

  // A sweep of the whole live list in one pass.
  bool SweepAll(uint32_t generation, bool force = false) {
    uint32_t cursor = 0;
    return HandleSweep(generation, cursor, 1 << 20, force);
  }
  static uint32_t NextGeneration(uint32_t g) { return g == 0xFFFFFFFFu ? 1 : g + 1; }

  void TearDown() override {
    // Nothing of a test outlives it.
    uint32_t cursor = 0;
    HandleSweep(0, cursor, bvcmp::kSweepAll, true);
    DeleteReleasedHandleObjects();
  }
};

TEST_F(Sweeping, AnUnheldObjectGoesAtTheSecondSweepThatFindsItUnmarked) {
  auto* p = new Probe(&n);
  const uint32_t h = p->Register();
  // Stamped with the generation current when it was registered.
  EXPECT_TRUE(SweepAll(g));
  EXPECT_EQ(BvHandleObject::FromHandle(h), p);
  EXPECT_TRUE(SweepAll(g + 1));
  EXPECT_EQ(BvHandleObject::FromHandle(h), p);
  EXPECT_EQ(n.released, 0);
  EXPECT_TRUE(SweepAll(g + 2));
  EXPECT_EQ(n.released, 1);
  EXPECT_EQ(BvHandleObject::FromHandle(h), nullptr);
  EXPECT_EQ(n.deleted, 0);
  DeleteReleasedHandleObjects();
  EXPECT_EQ(n.deleted, 1);
}

TEST_F(Sweeping, AMarkBetweenSweepsRestoresTheGrace) {
  auto* p = new Probe(&n);
  const uint32_t h = p->Register();
  SweepAll(g + 1);  // grace 1
  HandleLock();
  EXPECT_TRUE(HandleMark(g + 2, h));
  EXPECT_FALSE(HandleMark(g + 2, h));  // marked already
  HandleUnlock();
  SweepAll(g + 2);  // marked: grace 2 again
  SweepAll(g + 3);  // grace 1
  EXPECT_EQ(n.released, 0);
  SweepAll(g + 4);
  EXPECT_EQ(n.released, 1);
}

TEST_F(Sweeping, MarkingFollowsTheChainOfParentHandles) {
  auto* owner = new Probe(&n);
  auto* part = new Probe(&n);
  const uint32_t ho = owner->Register();
  const uint32_t hp = part->Register();
  part->SetParentHandle(ho);
  owner->SetParentHandle(hp);  // a loop ends at the first marked record
  HandleLock();
  EXPECT_TRUE(HandleMark(g + 1, hp));
  HandleUnlock();
  HandleRecord rec;
  ASSERT_TRUE(r.Record(ho, rec));
  EXPECT_EQ(rec.mark, g + 1);
}

TEST_F(Sweeping, OnlyHandleObjectsAreMarked) {
  int plain;
  const uint32_t h = HandleAlloc(&plain, HandleTag::Component);
  HandleLock();
  EXPECT_FALSE(HandleMark(g + 1, h));
  EXPECT_FALSE(HandleMark(g + 1, 0));
  HandleUnlock();
  HandleFree(h);
}

TEST_F(Sweeping, ReferencesAndHeldObjectsSurviveUntilLetGo) {
  auto* a = new Probe(&referenced);
  auto* b = new Probe(&held);
  const uint32_t ha = a->Register();
  b->Register();
  HandleAddRef(ha);
  b->held = true;
  for (uint32_t i = 1; i <= 6; ++i) SweepAll(g + i);
  EXPECT_EQ(referenced.released + held.released, 0);
  HandleRelease(ha);
  b->held = false;
  SweepAll(g + 7);
  SweepAll(g + 8);
  EXPECT_EQ(referenced.released, 1);
  EXPECT_EQ(held.released, 1);
}

TEST_F(Sweeping, TheForcedSweepIgnoresReferencesAndGraceButNotHeld) {
  auto* a = new Probe(&referenced);
  auto* b = new Probe(&held);
  auto* c = new Probe(&fresh);
  HandleAddRef(a->Register());
  b->Register();
  c->Register();
  b->held = true;
  uint32_t cursor = 0;
  EXPECT_TRUE(HandleSweep(0, cursor, bvcmp::kSweepAll, true));
  DeleteReleasedHandleObjects();
  EXPECT_EQ(referenced.deleted, 1);
  EXPECT_EQ(fresh.deleted, 1);
  EXPECT_EQ(held.deleted, 0);
  b->held = false;
}

TEST_F(Sweeping, ACountedSweepResumesAtItsCursorAndPassesOverUnregisteredObjects) {
  std::vector<Probe*> probes;
  for (int i = 0; i < 5; ++i) probes.push_back(new Probe(&n));
  // Only the first three are registered; the others are passed over and
  // not counted.
  for (int i = 0; i < 3; ++i) probes[i]->Register();
  uint32_t cursor = 0;
  size_t passes = 0;
  bool complete = false;
  while (!complete && passes < 100) {
    complete = HandleSweep(g + 1, cursor, 2, false);
    ++passes;
    if (!complete) {
      EXPECT_NE(cursor, 0u);
    }
  }
  EXPECT_TRUE(complete);
  EXPECT_EQ(cursor, 0u);
  EXPECT_GE(passes, 2u);
  EXPECT_EQ(n.released, 0);  // one sweep: grace 1
  for (Probe* p : {probes[3], probes[4]}) delete p;
}

TEST_F(Sweeping, ReleaseRunsAfterTheLockIsLetGoInReleaseOrderWithItsOwnHandle) {
  std::vector<uint32_t> order;
  std::atomic<bool> lockFree{true};
  struct Recorder : Probe {
    Recorder(Counters* n, std::vector<uint32_t>* order, std::atomic<bool>* lockFree)
        : Probe(n), order_(order), lockFree_(lockFree) {}
    void OnRelease() override {
      Probe::OnRelease();
      order_->push_back(OwnHandle());
      // No longer registered while it is told.
      if (BvHandleObject::FromHandle(OwnHandle())) order_->push_back(0);
      // Another thread can take the handle lock meanwhile.
      bool had = false;
      std::thread other([&] {
        had = HandleTryLock();
        if (had) HandleUnlock();
      });
      other.join();
      if (!had) lockFree_->store(false);
    }
    std::vector<uint32_t>* order_;
    std::atomic<bool>* lockFree_;
  };
  std::vector<uint32_t> handles;
  for (int i = 0; i < 3; ++i) handles.push_back((new Recorder(&n, &order, &lockFree))->Register());
  SweepAll(g + 1);
  SweepAll(g + 2);
  EXPECT_EQ(order, handles);
  EXPECT_TRUE(lockFree.load());
  DeleteReleasedHandleObjects();
  EXPECT_EQ(n.deleted, 3);
}

TEST_F(Sweeping, AReleaseThatDeletesItsObjectOrAnotherIsSafe) {
  struct SelfDeleting : Probe {
    using Probe::Probe;
    void OnRelease() override {
      Probe::OnRelease();
      delete other;
      delete this;
    }
    Probe* other = nullptr;
  };
  auto* a = new SelfDeleting(&n);
  auto* b = new Probe(&n);
  a->other = b;
  a->Register();
  b->Register();
  SweepAll(g + 1);
  SweepAll(g + 2);
  DeleteReleasedHandleObjects();
  // `b` was released in the same pass but deleted before it was told.
  EXPECT_EQ(n.released, 1);
  EXPECT_EQ(n.deleted, 2);
}

// A release that takes the component-tree lock (a user handle's clean-up
// event) while another thread holds that lock and resolves a handle: the
// two threads take the locks in opposite orders unless the release runs
// outside the handle lock.
TEST_F(Sweeping, AReleaseTakingTheTreeLockDoesNotDeadlockAgainstALookup) {
  TimedLock treeLock;
  std::atomic<bool> releasing{false};
  struct UserHandle : Probe {
    UserHandle(Counters* n, TimedLock* tree, std::atomic<bool>* releasing)
        : Probe(n), tree_(tree), releasing_(releasing) {}
    void OnRelease() override {
      releasing_->store(true);
      ScopedLock hold(*tree_);
      Probe::OnRelease();
    }
    TimedLock* tree_;
    std::atomic<bool>* releasing_;
  };
  auto* user = new UserHandle(&n, &treeLock, &releasing);
  user->Register();
  int component;
  const uint32_t hc = HandleAlloc(&component, HandleTag::Component);
  SweepAll(g + 1);

  treeLock.Lock();
  std::thread collector([&] { SweepAll(g + 2); });
  while (!releasing.load()) std::this_thread::yield();
  // The dispatcher side: inside the tree lock, resolve a claim.
  const bool had = HandleTryLock();
  if (had) {
    EXPECT_EQ(HandleObjectOfTag(HandleTag::Component, hc), &component);
    HandleUnlock();
  }
  treeLock.Unlock();
  collector.join();
  EXPECT_TRUE(had);
  EXPECT_EQ(n.released, 1);
  HandleFree(hc);
}

}  // namespace
