// Arguments that name a component by name or by handle, and the locks the
// instrument calls take.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "api/resolve.h"
#include "expression/machine/components.h"
#include "expression/machine/services.h"
#include "expression/values/cell.h"
#include "expression/values/var.h"
#include "support/compiler_doubles.h"
#include "support/scoped_install.h"

namespace {

using compilertest::TestComponent;

// A panel: the root with the parts "lamp" (handle 3) and "Pump" (5), and a
// tree lock whose holder a search must be.
class PanelTree : public bve::ComponentTree {
 public:
  // Handles 1, 3 and 5 are the keys of the map. The parts are linked by address, so the tree has
  // to stay where it was built.
  PanelTree() {
    root.isRoot = true;
    root.children = {&lamp, &pump};
    for (TestComponent* c : {&root, &lamp, &pump}) byHandle[c->GetHandle()] = c;
  }
  bve::ComponentView* Root() override { return &root; }
  // Takes no lock itself; a handle outside the map, 0 included, gives null.
  bve::ComponentView* FromHandle(uint32_t handle) override {
    auto it = byHandle.find(handle);
    return it == byHandle.end() ? nullptr : it->second;
  }
  // A plain count instead of a real lock: it blocks nobody and is for one thread only. It is back
  // at 0 only when each Lock has had its Unlock.
  void Lock() override { ++locks; }
  void Unlock() override { --locks; }

  TestComponent root{L"panel", 1};
  TestComponent lamp{L"lamp", 3};
  TestComponent pump{L"Pump", 5};
  std::map<uint32_t, bve::ComponentView*> byHandle;
  int locks = 0;
};

// A part that checks the tree's lock is held while it is searched.
class LockCheckingPart : public TestComponent {
 public:
  // Shares the root's part pointers, so a search through this object yields the tree's own lamp,
  // while the call still passes through the override below.
  LockCheckingPart(PanelTree& tree) : TestComponent(L"panel", 1), tree_(tree) { children = tree.root.children; }
  bve::ComponentView* FindMember(const std::wstring& name) override {
    // Holds the state of the latest search only, since each call overwrites it.
    heldDuringSearch = tree_.locks > 0;
    return TestComponent::FindMember(name);
  }
  bool heldDuringSearch = false;

 private:
  PanelTree& tree_;
};

class ResolveTest : public ::testing::Test {
 protected:
  PanelTree tree;
  // Declared after the tree, so it is destroyed first and the install ends while the tree still
  // exists.
  testsupport::ScopedInstall installed{bve::GetServices().components, &tree};
};

TEST_F(ResolveTest, NamesAndHandles) {
  BVE_Var lampName("LAMP");
  BVE_Var nobody("nobody");
  BVE_Var nine(9u);
  BVE_Var three(3u);
  BVE_Var zero(0u);
  BVE_Var unsignedText(bve::kTypeU8 | bve::kFlagArray, 0);
  // Five elements: the four letters of "pump" and the closing zero.
  unsignedText.AddDimension(5);
  unsignedText.SetChars("pump", 5, 0);
  const struct {
    const char* what;
    BVE_Var* var;
    bve::ComponentView* component;
    uint32_t handle;
  } kCases[] = {
      {"a name in another case", &lampName, &tree.lamp, 3},
      {"a name of nothing", &nobody, nullptr, 0},
      {"a u8 text", &unsignedText, &tree.pump, 5},
      {"a handle", &three, &tree.lamp, 3},
      {"a handle of no component passes unchecked", &nine, nullptr, 9},
      {"zero", &zero, nullptr, 0},
  };
  for (const auto& c : kCases) {
    const BVE_Cell cell(c.var);
    // The two calls differ for handle 9: the component is null, yet the handle comes back as 9,
    // because a number is not looked up to be a handle.
    EXPECT_EQ(bvapi::ArgToCmpnt(nullptr, cell), c.component) << c.what;
    EXPECT_EQ(bvapi::ArgToHandle(nullptr, cell), c.handle) << c.what;
    EXPECT_EQ(bvapi::VarToHandle(*c.var), c.handle) << c.what;
  }
  EXPECT_EQ(tree.locks, 0) << "every search lets the lock go";
}

TEST_F(ResolveTest, NamesAreSearchedBelowTheBaseUnderTheTreeLock) {
  LockCheckingPart base(tree);
  BVE_Var name("lamp");
  EXPECT_EQ(bvapi::ArgToCmpnt(&base, BVE_Cell(&name)), &tree.lamp);
  EXPECT_TRUE(base.heldDuringSearch);
  // A base without such a part finds nothing, though the root has it.
  EXPECT_EQ(bvapi::ArgToHandle(&tree.lamp, BVE_Cell(&name)), 0u);
}

TEST_F(ResolveTest, ARowOfATextMatrixIsANameAndTheWholeMatrixANumber) {
  BVE_Var names(bve::kTypeString, 0);
  names.AddDimension(2);
  names.AddDimension(6);
  names.SetChars("lamp", 5, 0);
  // Rows are 6 wide, so offset 6 is the start of row 1, the row that Index(1) picks below.
  names.SetChars("Pump", 5, 6);
  BVE_Cell row(&names);
  row.Index(1);
  EXPECT_EQ(bvapi::ArgToCmpnt(nullptr, row), &tree.pump);
  EXPECT_EQ(bvapi::ArgToCmpnt(nullptr, BVE_Cell(&names)), nullptr) << "read as the number in its first element";
  // The first element is 'l', 108, which no component has as its handle: hence null above and 108
  // here.
  EXPECT_EQ(bvapi::ArgToHandle(nullptr, BVE_Cell(&names)), uint32_t('l'));
}

TEST_F(ResolveTest, WithoutAPanelNothingIsFound) {
  // Replaces the fixture's tree until this test ends. The cast gives the null a pointer type.
  testsupport::ScopedInstall none{bve::GetServices().components, static_cast<bve::ComponentTree*>(nullptr)};
  BVE_Var name("lamp");
  BVE_Var three(3u);
  EXPECT_EQ(bvapi::ArgToCmpnt(nullptr, BVE_Cell(&name)), nullptr);
  EXPECT_EQ(bvapi::ArgToCmpnt(nullptr, BVE_Cell(&three)), nullptr);
  // A number needs no tree to pass as a handle, so 3 survives.
  EXPECT_EQ(bvapi::ArgToHandle(nullptr, BVE_Cell(&three)), 3u);
}

TEST(ApiLocks, GuardsHoldTheirLockForTheirScope) {
  TimedLock recorder;
  struct Console : bvapi::ConsoleLockable {
    TimedLock& ConsoleLock() override { return lock; }
    TimedLock lock;
  } console;
  {
    bvapi::DataRecorderGuard a(recorder);
    bvapi::ConsoleGuard b(console);
    bvapi::SoundGuard c;
    // The same thread enters the sound lock twice; were it not re-entrant, the test would hang
    // here.
    bvapi::SoundGuard reentered;
    std::atomic<int> free{0};
    // Tried from a second thread, because the owner could enter again. A timeout of 0 means no
    // waiting.
    std::thread other([&] {
      free = int(recorder.TryEnter(0)) + int(console.lock.TryEnter(0)) + int(bvapi::SoundLock().TryEnter(0));
    });
    // Joined inside the block, while the guards still hold their locks.
    other.join();
    EXPECT_EQ(free, 0);
  }
  std::atomic<int> free{0};
  std::thread other([&] {
    // The sound lock counts as free only if both of its guards let go: 1 + 1 + 1 = 3.
    for (TimedLock* l : {&recorder, &console.lock, &bvapi::SoundLock()})
      if (l->TryEnter(0)) {
        ++free;
        l->Unlock();
      }
  });
  other.join();
  EXPECT_EQ(free, 3);
}

}  // namespace
