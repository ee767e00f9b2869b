// The component manager: the panel read from a project's "components"
// element, the tree operations and the garbage bin, definition users,
// callbacks and views, lookups, names and file references, and the layers
// and rays of a loaded panel.
#include "components/manager/cmpntman.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive.h"
#include "base/text/convert.h"
#include "components/events/events.h"
#include "components/handles/handles.h"
#include "components/model/kinds.h"
#include "graphics/geometry/ray.h"
#include "../model/load_doubles.h"
#include "platform/sys/file.h"
#include "platform/sys/folders.h"
#include "support/hosted_manager.h"
#include "support/texts.h"
#include "uiseam/appmessagebox.h"

namespace {

// Compares axis by axis within 1e-9, so rounding in the transforms doesn't fail a test and a
// failure names the axis.
void ExpectNear(const CPoint3D& p, const CPoint3D& e) {
  EXPECT_NEAR(p.x, e.x, 1e-9);
  EXPECT_NEAR(p.y, e.y, 1e-9);
  EXPECT_NEAR(p.z, e.z, 1e-9);
}

// The dispatcher part: records the throttled posts and removals.
class RecordingEvents : public bvcmp::ManagerEvents {
 public:
  // Keeps bare pointers, meant for comparing. A recorded component may have been deleted since.
  struct Posted {
    bool subtree;
    BvCmpnt* component;
    BvEventObject* event;
  };
  TimedLock& TreeLock() override { return lock; }
  void PostThrottled(bool subtree, BvCmpnt* component, BvEventObject* event) override {
    posted.push_back({subtree, component, event});
  }
  // Recorded with subtree false, like a throttled post for a single component, so the list doesn't
  // tell those two apart.
  void Post(BvEventObject* event, BvCmpnt* component) override { posted.push_back({false, component, event}); }
  void RemoveComponent(BvCmpnt* component) override { removed.push_back(component); }
  void RequestStop() override { ++stopRequests; }
  void Stop() override { ++stops; }

  TimedLock lock;
  std::vector<Posted> posted;
  std::vector<BvCmpnt*> removed;
  int stopRequests = 0, stops = 0;
};

// Each test gets a fresh manager whose event side is the recorder above. The manager owns the
// recorder, and the fixture only keeps a pointer to it, which is no longer valid after
// man.reset().
class Manager : public ::testing::Test {
 protected:
  // Runs after the members are built, so the manager already exists when the events are
  // registered. FindEvent in the tests relies on this registration.
  void SetUp() override { RegisterBuiltInEvents(); }

  // Reads `inner` as the body of a "components" element.
  void Load(const std::string& inner) {
    // A failed ASSERT in here leaves only Load, not the calling test, which goes on with the
    // manager as it was.
    const std::string xml = "<root><components>" + inner + "</components></root>";
    CBvArchive archive;
    ASSERT_TRUE(archive.AttachBuffer(xml.c_str(), CBvArchive::kLoad));
    man->Serialize(archive);
  }
  static std::string PanelFixture() {
    std::string bytes;
    EXPECT_TRUE(bvcmp::ReadWholeFile(BELVOR_TEST_DATA_DIR "/components/panel.xml", bytes));
    // Cuts out what lies between the outer root tags, since Load puts its own around the text. The
    // 6 is the length of "<root>".
    const size_t from = bytes.find("<root>") + 6, to = bytes.rfind("</root>");
    return bytes.substr(from, to - from);
  }
  // Builds a child of `parent` through the manager.
  BvCmpnt* Add(BvCmpnt* parent, const std::string& name, BvCmpnt* c = nullptr) {
    // Without a component given, a plain one is made. The name is set before linking, so hooks
    // called by the link already see it.
    if (!c) c = new BvCmpnt;
    c->SetName(name);
    man->LinkChild(c, parent);
    return c;
  }

  cmpnttest::LoadHostDouble loads;
  // Has to stay declared before man. The factory below writes it while man is being initialized,
  // and an initializer running after that would set it back to null.
  RecordingEvents* events = nullptr;
  // The factory hands the recorder over to the manager and notes its address on the way.
  std::unique_ptr<BvCmpntMan> man = std::make_unique<testsupport::HostedManager>([this](BvCmpntMan&) {
    auto e = std::make_unique<RecordingEvents>();
    events = e.get();
    return e;
  });
};

// ---------------------------------------------------------------------------
// Archive form.

TEST_F(Manager, SettingsTakeTheArchiveDefaultsNotTheConstructionValues) {
  // Never loaded: the construction values.
  EXPECT_TRUE(man->Settings().center);
  EXPECT_FALSE(man->Settings().unitscale);
  EXPECT_TRUE(man->Settings().autoimg);
  EXPECT_EQ(man->Settings().fixedx, 1.0);
  EXPECT_EQ(man->Settings().fixedz, 1.0);

  // One row is the attribute text of a settings element and the values expected after reading it.
  struct Case {
    const char* attributes;
    bool center, unitscale, fixedscale, autoimg, headcode;
    double fixedx, fixedy;
  };
  // An absent attribute takes the archive default: unitscale becomes true and fixedx 0, where
  // construction gave false and 1. Flags read "0x10" and "2" as true. Numbers skip a leading blank
  // and stop at the first character that doesn't fit, so " 2.5e1xyz" gives 25 and "abc" gives 0.
  const Case cases[] = {
      {"", true, true, false, true, false, 0, 0},
      {"center='0' unitscale='0x10' fixedscale='2' autoimg='0' headcode='1'", false, true, true, false, true, 0, 0},
      {"unitscale='0' fixedx=' 2.5e1xyz' fixedy='abc'", true, false, false, true, false, 25, 0},
  };
  // The rows run on the same manager, so each also shows that nothing is carried over: headcode is
  // true after the second row and false again after the third, which doesn't name it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    Load(std::string("<settings ") + c.attributes + "/>");
    const BvPanelSettings& s = man->Settings();
    EXPECT_EQ(s.center, c.center);
    EXPECT_EQ(s.unitscale, c.unitscale);
    EXPECT_EQ(s.fixedscale, c.fixedscale);
    EXPECT_EQ(s.autoimg, c.autoimg);
    EXPECT_EQ(s.headcode, c.headcode);
    EXPECT_EQ(s.fixedx, c.fixedx);
    EXPECT_EQ(s.fixedy, c.fixedy);
  }
  // Settings alone leave the tree and post nothing.
  EXPECT_EQ(man->GetRoot()->FirstChild(), nullptr);
  EXPECT_TRUE(events->posted.empty());
}

TEST_F(Manager, ThePanelFixtureLoadsUnderTheRootAndIsRedrawn) {
  // For the length of the test, text lookups answer with an empty string for each id.
  ScopedStringLookup texts([](uint32_t) { return std::wstring(); });
  BvCmpnt_Root* root = man->GetRoot();
  Load("<settings unitscale='0'/><definition guid='{PANEL}' vmin='1' vmaj='3' visiblename='Panel' description=''/>" + PanelFixture());
  EXPECT_EQ(root->GetHeader()->guid, L"{PANEL}");
  EXPECT_FALSE(man->Settings().unitscale);
  std::vector<std::string> names;
  // Siblings are collected in link order, so the comparison checks the order of the loaded
  // components as well as their names.
  for (BvCmpnt* c = root->FirstChild(); c; c = c->NextSibling()) names.push_back(c->GetName());
  EXPECT_EQ(names, (std::vector<std::string>{"g1", "Widget", "Lost"}));
  EXPECT_EQ(root->GetLayer(), 16);
  EXPECT_EQ(root->Resources().GetCount(), 3);
  // Loaded components reach this manager.
  EXPECT_EQ(root->FirstChild()->Host(), man.get());
  // Each loaded value is told as a change and asks for a redraw (the
  // dispatcher thins those); the whole panel is redrawn last.
  ASSERT_FALSE(events->posted.empty());
  // Events are compared by address, which works because FindEvent returns the registered object.
  // The post must also be for a subtree and start at the root, which tells it from a redraw of a
  // single component.
  const auto panelRedraw = [&](const RecordingEvents::Posted& p) {
    return p.subtree && p.component == root && p.event == FindEvent("Graphics", "Redraw");
  };
  EXPECT_TRUE(panelRedraw(events->posted.back()));
  EXPECT_TRUE(std::any_of(events->posted.begin(), events->posted.end(), [](const RecordingEvents::Posted& p) {
    return p.event == FindEvent("Components", "Property");
  }));

  // Loading again replaces the root's members rather than adding to them.
  Load(PanelFixture());
  // Still 3 and not 6, because the second load replaced the resources of the first.
  EXPECT_EQ(root->Resources().GetCount(), 3);
  EXPECT_EQ(man->FindByPath("panel.g1.pk")->GetName(), "pk");
  EXPECT_EQ(man->FindByName("Inner")->Parent()->GetName(), "Widget");
  // The reference could not get its definition.
  ASSERT_FALSE(loads.failures.empty());
  EXPECT_EQ(loads.failures[0].first, L"{0000-MISSING}");
}

TEST_F(Manager, StoringShowsCriticalErrorAndWritesEmptySections) {
  // Storing raises message boxes. This backend collects them, so the test can count them and read
  // their text without anyone closing them.
  HeadlessMessageBox boxes;
  MessageBoxBackend* previous = SetMessageBoxBackend(&boxes);
  Add(man->GetRoot(), "a");
  const std::string path = bvsys::WriteUniqueFile(bvsys::TempFolder() + "/bv_cmpntman_", ".xml", "");
  ASSERT_FALSE(path.empty());
  {
    // The archive lives in its own block and is closed there before the file is read back.
    CBvArchive ar;
    ar.EnableFileAccess();
    ASSERT_TRUE(ar.Open(path, CBvArchive::kStore));
    man->Serialize(ar);
    ar.Close();
  }
  std::string written;
  ASSERT_TRUE(bvcmp::ReadWholeFile(path, written));
  bvsys::RemoveFile(path);
  SetMessageBoxBackend(previous);
  EXPECT_NE(written.find("<components"), std::string::npos);
  EXPECT_EQ(written.find("unitscale"), std::string::npos);
  EXPECT_EQ(written.find("codename"), std::string::npos);
  // At least three boxes came up, and each carries the same text. The written file has the
  // components element, but neither settings nor definition attributes.
  ASSERT_GE(boxes.Boxes().size(), 3u);
  for (const auto& box : boxes.Boxes()) EXPECT_EQ(box.text, L"Critical error");
}

// ---------------------------------------------------------------------------
// Tree, garbage bin and layers.

class LinkRecorder : public BvCmpnt {
 public:
  // Writes to a log shared by several components, so the order of calls across the tree can be
  // checked. A line starts with the component that was told and then names the one that was moved.
  explicit LinkRecorder(std::vector<std::string>* log) : log_(log) {}
  bvcmp::TreeHost* OnLinked(BvCmpnt* moved) override {
    log_->push_back("linked " + GetName() + " (" + moved->GetName() + ")");
    // Returns the host the component already has, so recording doesn't change which host it
    // belongs to.
    return Host();
  }
  void OnDescendantLinked(BvCmpnt* moved) override { log_->push_back("below " + GetName() + " " + moved->GetName()); }

 private:
  std::vector<std::string>* log_;
};

TEST_F(Manager, LinkingTellsTheSubtreeBottomUpThenTheAncestors) {
  std::vector<std::string> log;
  BvCmpnt* top = Add(man->GetRoot(), "top", new LinkRecorder(&log));
  auto* moved = new LinkRecorder(&log);
  moved->SetName("m");
  for (const char* n : {"k1", "k2"}) {
    auto* k = new LinkRecorder(&log);
    k->SetName(n);
    // Linked directly, not through the manager. A null sibling appends, so k1 stays the first
    // child and k2 follows it.
    k->links.LinkAfter(moved, nullptr);
  }
  auto* g = new LinkRecorder(&log);
  g->SetName("g");
  // The first child is k1, so g ends up below k1 and the subtree is two levels deep.
  g->links.LinkAfter(moved->FirstChild(), nullptr);
  // Drops what was logged while the tree was being put together, such as the linking of top.
  log.clear();
  man->LinkChild(moved, top);
  // Children come from last to first, and each comes after its own children: k2, then g before its
  // parent k1, then m. Only when the whole subtree has been told does the ancestor top hear of it,
  // through the other hook.
  EXPECT_EQ(log, (std::vector<std::string>{"linked k2 (m)", "linked g (m)", "linked k1 (m)", "linked m (m)",
                                           "below top m"}));
  EXPECT_EQ(top->LastChild(), moved);
  // Without a parent nothing happens.
  auto* lone = new BvCmpnt;
  // The component stays unlinked and the manager hasn't taken it, so the test deletes it.
  man->LinkChild(lone, nullptr);
  EXPECT_EQ(lone->Parent(), nullptr);
  delete lone;
}

TEST_F(Manager, TheGarbageBinHoldsRemovedComponentsUntilPurged) {
  BvCmpnt* a = Add(man->GetRoot(), "a");
  BvCmpnt* b = Add(a, "b");
  b->SetListId(12);
  a->SetListId(11);
  // The cached state is made valid first. Otherwise the check below, that the move clears the
  // bounds flag of the old parent, could pass without the move having done anything.
  a->ValidateTransforms(0x1F);
  man->GetRoot()->ValidateTransforms(0x1F);
  const uint32_t handle = b->GetHandle();
  // The move only hangs b below the bin. b is still alive and its handle still finds it, while its
  // list id is set to 0 and queued for release.
  man->MoveToGarbage(b);
  EXPECT_EQ(b->Parent(), man->GarbageBin());
  EXPECT_EQ(b->GetListId(), 0u);
  EXPECT_EQ(a->GetStateFlags() & bvcmp::kStateBounds, 0u);
  EXPECT_EQ(CmpntFromHandle(handle), b);  // still live
  // Only the 12 of b is queued. The 11 of a isn't, since a stays in the tree.
  EXPECT_EQ(man->DrainReleaseQueues(), std::vector<uint32_t>{12});
  {
    // While a macro on another thread holds the tree, the purge (the
    // interface thread's idle work) does not wait for it: the bin stays
    // for a later purge.
    std::atomic<bool> held{false}, release{false};
    // Two flags make the order certain: the purge is tried only once the lock is held, and the
    // lock is let go only after the purge has returned. A purge that waited for the lock would
    // therefore hang here.
    std::thread macro([&] {
      ScopedLock hold(man->TreeLock());
      held = true;
      while (!release) std::this_thread::yield();
    });
    while (!held) std::this_thread::yield();
    // False tells that the purge didn't take place. b is still in the bin and can still be found
    // by its handle.
    EXPECT_FALSE(man->GarbagePurge());
    release = true;
    macro.join();
    EXPECT_EQ(b->Parent(), man->GarbageBin());
    EXPECT_EQ(CmpntFromHandle(handle), b);
  }
  EXPECT_TRUE(man->GarbagePurge());
  EXPECT_EQ(man->GarbageBin()->FirstChild(), nullptr);
  EXPECT_EQ(CmpntFromHandle(handle), nullptr);
  ASSERT_FALSE(events->removed.empty());
  // Compares the address only. b has been deleted by now and must not be read.
  EXPECT_EQ(events->removed.back(), b);
  man->GarbagePurge();  // empty: nothing
}

TEST_F(Manager, SetLayerMarksEachOldLayerForTheViews) {
  BvCmpnt* a = Add(man->GetRoot(), "a");
  Add(a, "b");
  // The Take calls also clear what they return, so marks left by building the tree don't count in
  // the checks below.
  man->TakeDirtyLayers();
  man->TakeRedrawRequest();
  a->SetLayer(0);  // the current layer, not forced: nothing
  EXPECT_EQ(man->DirtyLayerMask(), 0u);
  EXPECT_FALSE(man->RedrawRequested());
  a->SetLayer(0, true);
  // The bit is the old layer plus one, so layer 0 marks bit 1.
  EXPECT_EQ(man->DirtyLayerMask(), 1u << 1);
  EXPECT_TRUE(man->RedrawNeeded());
  EXPECT_TRUE(man->RedrawRequested());
  struct Case {
    int32_t from;
    uint32_t bit;
  };
  // The bit number is the old layer plus one, wrapped at 32: layer 30 gives bit 31, layer 31 gives
  // bit 0, layer -1 also gives bit 0, and layer 5 gives bit 6.
  for (const Case& c : {Case{30, 1u << 31}, Case{31, 1u}, Case{-1, 1u}, Case{5, 1u << 6}}) {
    // The starting layer is forced and its marks are thrown away, so that only the next change is
    // measured.
    a->SetLayer(c.from, true);
    man->TakeDirtyLayers();
    // The target has to differ from the start, as an unforced change to the same layer marks
    // nothing. That is why 5 goes to 6 and the others go to 5.
    a->SetLayer(c.from == 5 ? 6 : 5);
    EXPECT_EQ(man->TakeDirtyLayers(), c.bit) << c.from;
  }
}

// Each handling on a component (its busy lock let go) leaves its subtree
// marked for the graphics walk with a redraw requested; while the walk has
// not passed the marked subtree, handling it again changes nothing, and
// once the walk passed, the next handling marks and requests again.
TEST_F(Manager, HandlingMarksTheSubtreeForEveryGraphicsWalk) {
  BvCmpnt* a = Add(man->GetRoot(), "a");
  BvCmpnt* b = Add(a, "b");
  // What the graphics walk leaves: marks cleared, b (which has drawn)
  // built, a (which has not) not built.
  const auto walk = [&] {
    // The cast gives the three list entries one common pointer type, which the braced list needs.
    for (BvCmpnt* n : {static_cast<BvCmpnt*>(man->GetRoot()), a, b})
      n->SetStateFlags(n->GetStateFlags() & ~bvcmp::kStateSubtreeMarked);
    b->SetStateFlags(b->GetStateFlags() | bvcmp::kStateGraphicsBuilt);
  };
  // The lock object is destroyed as the lambda returns, and it's this release that does the
  // marking.
  const auto handle = [&] { BVE_CmpntLock busy(man.get(), a); };
  walk();
  man->TakeRedrawRequest();
  // Each pass handles a twice with no walk in between, then walks. Repeating it shows that the
  // walk makes the next handling mark again, not just the first one.
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    handle();
    EXPECT_TRUE(man->TakeRedrawRequest());
    EXPECT_NE(a->GetStateFlags() & bvcmp::kStateSubtreeMarked, 0u);
    EXPECT_EQ(b->GetStateFlags() & bvcmp::kStateGraphicsBuilt, 0u);
    // The request is taken; the walk has yet to pass: nothing to add.
    handle();
    EXPECT_EQ(b->GetStateFlags() & bvcmp::kStateGraphicsBuilt, 0u);
    walk();
  }
  // Built components are not marked by their handling.
  a->SetStateFlags(a->GetStateFlags() | bvcmp::kStateGraphicsBuilt);
  // Clears any request still open from the loop, so that the check below sees only what this
  // handling adds.
  man->TakeRedrawRequest();
  handle();
  EXPECT_FALSE(man->RedrawRequested());
  // The last walk marked b as built. Because a now counts as built too, handling it leaves that
  // flag of b alone.
  EXPECT_NE(b->GetStateFlags() & bvcmp::kStateGraphicsBuilt, 0u);
}

TEST_F(Manager, ManagedPositionsAreListedAndMayOutliveTheManager) {
  BvCmpnt* a = Add(man->GetRoot(), "a");
  // Both positions name a. They differ in that held gets an extra reference on its handle,
  // standing for an outside user, while loose is only registered.
  auto* held = new BvCmpntPositionManaged(a->GetHandle());
  auto* loose = new BvCmpntPositionManaged(a->GetHandle());
  HandleAddRef(held->Register());  // an engine still holds it
  loose->Register();
  EXPECT_EQ(man->GetManagedPositions(), (std::vector<BvCmpntPositionManaged*>{held, loose}));
  delete loose;
  // Deleting a position also takes it off the manager's list.
  EXPECT_EQ(man->GetManagedPositions(), std::vector<BvCmpntPositionManaged*>{held});
  // Ends the manager while a position is still registered. The position object itself survives and
  // is deleted by the test, but its handle no longer leads to a component, because a went with the
  // manager.
  man.reset();
  EXPECT_EQ(BvCmpnt::FromHandleOrPosition(held->OwnHandle()), nullptr);  // its owner went
  delete held;
}

// ---------------------------------------------------------------------------
// Definition users, callbacks and views.

TEST_F(Manager, DefinitionUsersAreNumberedInOrder) {
  const std::wstring guid = L"{DEF}";
  // The guid isn't listed yet, so asking makes the entry with 7 as its first user, numbered 1.
  EXPECT_EQ(man->GetDefinitionInstanceNumber(guid, 7), 1u);  // added on first ask
  man->AddDefinitionRef(guid, 9);
  // A second add of the same user changes nothing. The order is 7, 9, 11, which makes 11 number 3
  // and not 4.
  man->AddDefinitionRef(guid, 9);
  man->AddDefinitionRef(guid, 11);
  EXPECT_EQ(man->GetDefinitionInstanceNumber(guid, 11), 3u);
  // Once a definition has users, asking for an unlisted one answers 0 and doesn't add it.
  EXPECT_EQ(man->GetDefinitionInstanceNumber(guid, 13), 0u);
  EXPECT_EQ(man->GetDefinitionInstanceNumber(L"", 7), 0u);
  man->RemoveDefinitionRef(guid, 7);
  // Numbers are places in the list, not fixed ids: with 7 gone, 9 is first and 11 moves from 3 to
  // 2.
  EXPECT_EQ(man->GetDefinitionInstanceNumber(guid, 11), 2u);
  // One removal is enough for 9 although it was added twice, which fits the single entry it had.
  man->RemoveDefinitionRef(guid, 9);
  man->RemoveDefinitionRef(guid, 11);
  // The entry went with its last user: asking adds it again.
  EXPECT_EQ(man->GetDefinitionInstanceNumber(guid, 13), 1u);
}

// The callbacks are plain functions and can't capture the log, so they reach it through this
// pointer. It has to be set before the first notification.
std::vector<std::string>* g_calls = nullptr;
// The user pointer carries a small number, not an address. It is printed so that the log shows
// which registration was called.
void Pane(uint32_t message, BvCmpntMan*, void*, void* user) {
  g_calls->push_back("pane" + std::to_string(reinterpret_cast<intptr_t>(user)) + ":" + std::to_string(message));
}
void Other(uint32_t message, BvCmpntMan*, void*, void* user) {
  g_calls->push_back("other" + std::to_string(reinterpret_cast<intptr_t>(user)) + ":" + std::to_string(message));
}

TEST_F(Manager, UserCallbacksByMaskAndRemovalKeepsTheOrder) {
  std::vector<std::string> calls;
  g_calls = &calls;
  void* const one = reinterpret_cast<void*>(1);
  void* const two = reinterpret_cast<void*>(2);
  // The last argument is a mask of messages, with message n testing bit n modulo 32. A mask of 3
  // covers bits 0 and 1, a mask of 1 only bit 0, and a mask of 2 only bit 1.
  man->AddUserCallback(&Pane, one, 3);
  man->AddUserCallback(&Other, one, 1);
  man->AddUserCallback(&Pane, two, 2);
  man->AddUserCallback(&Pane, one, 3);
  man->AddUserCallback(&Other, two, 2 | (1u << 1));
  // Message 1 tests bit 1, which leaves out Other with mask 1. The others are called in the order
  // they were added, and Pane with user one twice, as a repeated registration is kept.
  man->NotifyUserCallbacks(1, nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"pane1:1", "pane2:1", "pane1:1", "other2:1"}));
  // Removes each entry that matches both the function and the user: two of the five go, and Pane
  // with user two stays.
  man->RemoveUserCallbacks(&Pane, one);
  EXPECT_EQ(man->UserCallbackCount(), 3u);
  calls.clear();
  man->NotifyUserCallbacks(32, nullptr);  // message 32 tests bit 0
  // Of the three entries left, only Other with user one has bit 0 in its mask. The two with mask 2
  // aren't called.
  EXPECT_EQ(calls, (std::vector<std::string>{"other1:32"}));
  g_calls = nullptr;
}

// Stands in for a view's window. The test turns it dead through alive, and each posted message is
// checked for its fixed parameters as it arrives.
class FakeWindow : public bvcmp::ViewWindow {
 public:
  bool IsWindow() const override { return alive; }
  void PostRegisteredMessage(const wchar_t* name, uintptr_t wParam, intptr_t lParam) override {
    messages.push_back(name);
    EXPECT_EQ(wParam, 1u);
    EXPECT_EQ(lParam, 0);
  }
  bool alive = true;
  std::vector<std::wstring> messages;
};

TEST_F(Manager, DeadViewsArePurgedAndLiveOnesThatAskedAreRefreshed) {
  FakeWindow view, pane, dead;
  man->SetViewFlags(&view, bvcmp::kViewRegistered);
  man->SetViewFlags(&pane, bvcmp::kViewRegistered);
  // Flags add up over calls: pane is registered and also asks for a refresh, which gives 3. The
  // null window is ignored.
  man->SetViewFlags(&pane, bvcmp::kViewRefresh);
  man->SetViewFlags(&dead, bvcmp::kViewRefresh);
  man->SetViewFlags(nullptr, bvcmp::kViewRefresh);
  EXPECT_EQ(man->ViewFlags(&pane), 3u);
  dead.alive = false;
  // Three outcomes in one call: view is alive but never asked, so it gets nothing; pane is alive
  // and asked, so it gets the message; dead asked too, but is dropped without one.
  man->PurgeDeadViews();
  EXPECT_TRUE(view.messages.empty());
  EXPECT_EQ(pane.messages, std::vector<std::wstring>{bvcmp::kRefreshMessage});
  EXPECT_TRUE(dead.messages.empty());
  EXPECT_EQ(man->ViewFlags(&dead), 0u);
  man->RemoveView(&pane);
  EXPECT_EQ(man->ViewFlags(&pane), 0u);
}

// ---------------------------------------------------------------------------
// Lookups and names.

TEST_F(Manager, LookupsByNameAndPath) {
  BvCmpnt* grp = Add(man->GetRoot(), "grp");
  // Being a BvCmpnt_Built matters here. The outer lookup further down doesn't look inside such a
  // component.
  BvCmpnt* pump = Add(grp, "Pump", new BvCmpnt_Built);
  BvCmpnt* body = Add(pump, "body");
  // A second component named body, directly below the root, so that a lookup by name has two
  // candidates.
  BvCmpnt* valve = Add(man->GetRoot(), "body");
  struct Case {
    const char* path;
    BvCmpnt* found;
  };
  // The first part has to be "panel" in just that case, while later parts match in any case. Empty
  // parts between dots are skipped, and a part that isn't found or an empty path gives null.
  const Case cases[] = {
      {"panel", man->GetRoot()},  {"panel.grp.pump.BODY", body}, {"panel..grp...Pump", pump},
      {"Panel.grp", nullptr},     {"panel.grp.nothing", nullptr}, {"", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(man->FindByPath(c.path), c.found) << c.path;
  // grp was added before valve, so walking into grp and pump meets their body first. Unlike a
  // path, this lookup is case-sensitive.
  EXPECT_EQ(man->FindByName("body"), body);  // pre-order from the root
  EXPECT_EQ(man->FindByName("BODY"), nullptr);
  EXPECT_EQ(man->FindOuterByName("body"), valve);  // the pump is not entered
  // The root itself isn't among the components this lookup can return.
  EXPECT_EQ(man->FindOuterByName("panel"), nullptr);

  // The expression machine's view of the tree answers the same components.
  bve::ComponentTree& tree = *man;
  EXPECT_EQ(BvCmpnt::FromView(tree.Root()), man->GetRoot());
  for (const Case& c : cases) EXPECT_EQ(BvCmpnt::FromView(tree.FromPath(Utf8ToUtf16(c.path))), c.found) << c.path;
  EXPECT_EQ(BvCmpnt::FromView(tree.FromHandle(pump->GetHandle())), pump);
  EXPECT_EQ(tree.FromHandle(0), nullptr);
  bve::ComponentView* view = tree.FromHandle(body->GetHandle());
  ASSERT_NE(view, nullptr);
  // The path is made from the names as they were given, so Pump keeps its capital however it was
  // looked up.
  EXPECT_EQ(view->GetPath(), L"panel.grp.Pump.body");
  EXPECT_TRUE(tree.Root()->IsRoot());
  // The pump sits below grp, not directly below the root, yet it is found as a member. Member and
  // descendant lookups both ignore case.
  EXPECT_EQ(BvCmpnt::FromView(tree.Root()->FindMember(L"PUMP")), pump);
  EXPECT_EQ(BvCmpnt::FromView(tree.Root()->FindDescendant(L"BODY")), body);
}

TEST_F(Manager, ScopedNamesSplitAtTheFirstPair) {
  // Only the first pair splits the name, so later pairs stay in the second part. A name without a
  // pair comes back whole, with an empty scope.
  EXPECT_EQ(bvcmp::SplitScopedName("a::b::c"), (std::pair<std::string, std::string>{"a", "b::c"}));
  EXPECT_EQ(bvcmp::SplitScopedName("plain"), (std::pair<std::string, std::string>{"", "plain"}));
  EXPECT_EQ(bvcmp::JoinScopedName("a", "b"), "a::b");
  EXPECT_EQ(bvcmp::JoinScopedName(std::wstring_view(L"a"), L"b"), L"a::b");
}

TEST_F(Manager, QvdNamesStartAtTheComponentForANullOrEmptyPath) {
  BvCmpnt* pump = Add(man->GetRoot(), "pump", new BvCmpnt_Built);
  auto* macro = new BvCmpntMacro;
  macro->AdoptFlowline(nullptr);
  std::vector<std::wstring> named;
  // The namer builds names with a recognizable prefix, so a result made by it can be told from the
  // manager's own error names.
  man->SetQvdNamer([&](BvCmpnt* c, const std::wstring& type, const std::wstring& member, const std::wstring&,
                       std::wstring& out) {
    named.push_back(Utf8ToUtf16(c->GetName()) + L"/" + type + L"/" + member);
    out = L"FCD_" + Utf8ToUtf16(c->GetName()) + L"_" + member;
    return true;
  });
  // Start has to be part of the pump's API for the namer's result to be used. Missing isn't, and
  // gives an error name below.
  pump->SetApi(L"Start", 4, L"alt");
  EXPECT_EQ(man->MakeQvdName(pump, nullptr, L"Start"), L"FCD_pump_Start");
  EXPECT_EQ(man->MakeQvdName(pump, "", L"Start"), L"FCD_pump_Start");
  // Without a component to start from, the path is looked up in the manager's tree.
  EXPECT_EQ(man->MakeQvdName(nullptr, "pump", L"Start"), L"FCD_pump_Start");
  // An error name holds the path as it was given and then the member. With a null path, as in the
  // last check, nothing stands before the colons.
  EXPECT_EQ(man->MakeQvdName(nullptr, "nothing", L"Start"), L"QVD_error_nothing::Start");
  EXPECT_EQ(man->MakeQvdName(pump, nullptr, L"Missing"), L"QVD_error_::Missing");
  delete macro;
}

TEST_F(Manager, HandlePrefixes) {
  std::unique_ptr<BvCmpnt> c(new BvCmpnt);
  struct Case {
    const wchar_t* text;
    uint32_t handle;
    size_t length;
  };
  // A handle prefix is "@", exactly eight hex digits and ":", so its length is 10. Seven or nine
  // digits, or a "g", give no prefix, and handle and length are both 0. "this:" has length 5,
  // matches in any case and stands for the component passed in.
  const Case cases[] = {
      {L"@0000001f:a.png", 0x1f, 10}, {L"@ABCDEF01:", 0xABCDEF01u, 10}, {L"@0000001:x", 0, 0},
      {L"@000000011:", 0, 0},         {L"@0000001g:x", 0, 0},           {L"THIS:x", c->GetHandle(), 5},
      {L"this:", c->GetHandle(), 5},  {L"thus:x", 0, 0},                {L"", 0, 0},
  };
  for (const Case& k : cases) {
    const bvcmp::HandlePrefix p = bvcmp::ParseHandlePrefix(c.get(), k.text);
    EXPECT_EQ(p.handle, k.handle) << k.text;
    EXPECT_EQ(p.length, k.length) << k.text;
  }
  // Without a component there is nothing for "this:" to stand for, so the handle is 0.
  EXPECT_EQ(bvcmp::ParseHandlePrefix(nullptr, L"this:x").handle, 0u);
  // The handle prefix is replaced and the run of separators after it is dropped, whichever way
  // they slant. Separators further on stay as they are.
  EXPECT_EQ(bvcmp::MakeThisPath(L"@0000001f:\\/img\\a.png"), L"this:img\\a.png");
  EXPECT_EQ(bvcmp::MakeThisPath(L"img/a.png"), L"this:img/a.png");
}

TEST_F(Manager, FileReferences) {
  // Fixes the next handle, so that the table can spell it out as @00000011, which is 17 in hex.
  // The assertion below stops the test if that handle isn't given.
  bvcmp::HandleRegistry::Instance().SetCounterForTest(8);  // the next handle is 17
  BvCmpnt* whole = Add(man->GetRoot(), "w", new BvCmpnt_Built);
  ASSERT_EQ(whole->GetHandle(), 17u);
  BvCmpnt* inner = Add(whole, "inner");
  struct Case {
    const BvCmpnt* component;
    const wchar_t* base;
    const wchar_t* name;
    bool relative, useHandle;
    const wchar_t* expected;
  };
  // With useHandle a "this:" name gets the component's handle, and without it a handle that can be
  // found turns back into "this:". Plain names are joined to the base and their ".." parts
  // resolved: seen from C:\proj\sub, C:\proj\other\c.png is ..\other\c.png. On another drive there
  // is no relative form, so the name stays absolute.
  const Case cases[] = {
      {whole, L"", L"this:img/a.png", false, true, L"@00000011:img/a.png"},
      {inner, L"", L"this:/\\img/a.png", false, false, L"this:img/a.png"},
      {nullptr, L"", L"@00000011:x", false, false, L"this:x"},
      {nullptr, L"", L"@7ffffff1:x", false, true, L"@7ffffff1:x"},  // names nothing: unchanged
      {nullptr, L"C:\\proj", L"img/a.png", false, false, L"C:\\proj\\img\\a.png"},
      {nullptr, L"C:/proj/", L"img\\..\\b.png", true, false, L".\\b.png"},
      {nullptr, L"C:\\proj\\sub", L"C:\\proj\\other\\c.png", true, false, L"..\\other\\c.png"},
      {nullptr, L"C:\\proj", L"D:\\x.png", true, false, L"D:\\x.png"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BvCmpntMan::MakeFileRef(c.component, c.base, c.name, c.relative, c.useHandle), c.expected) << c.name;
  // A relative name without a base folder is taken below the current one.
  const std::wstring full = BvCmpntMan::MakeFileRef(nullptr, L"", L"a/b.png", false, false);
  // The current folder differs from run to run, so only the separators and the last six characters
  // are checked.
  EXPECT_EQ(full.find(L'/'), std::wstring::npos);
  EXPECT_EQ(full.substr(full.size() - 6), L"\\b.png");
}

// ---------------------------------------------------------------------------
// A loaded panel in space.

TEST_F(Manager, WorldPositionsAcrossLayersAndRaysIntoNestedComponents) {
  ScopedStringLookup texts([](uint32_t) { return std::wstring(); });
  Load(PanelFixture());
  BvCmpnt_Root* root = man->GetRoot();  // on layer 16, its children on 0
  BvCmpnt* g1 = man->FindByPath("panel.g1");
  BvCmpnt* pk = man->FindByPath("panel.g1.pk");
  BvCmpnt* widget = man->FindByPath("panel.Widget");
  BvCmpnt* inner = man->FindByName("Inner");
  // Stops here if a component is missing, because the lines below use these pointers directly.
  ASSERT_TRUE(g1 && pk && widget && inner);
  // The 100 is there to be noticed: if the children did follow the root, each x below would be off
  // by it.
  root->SetLocalPosition(100, 0, 0);
  g1->SetLocalPosition(10, 0, 0);
  g1->SetLocalScale(2, 2, 2);
  pk->SetLocalPosition(1, 1, 0);
  widget->SetLocalPosition(0, 0, -20);
  inner->SetLocalPosition(0, 3, 0);
  // The root is on another layer: nothing below it moves with it.
  ExpectNear(g1->GetWorldPositionRecord().Position(), {10, 0, 0});
  // The parent's scale applies before its position: x is 10 + 2 * 1 = 12 and y is 0 + 2 * 1 = 2.
  ExpectNear(pk->GetWorldPositionRecord().Position(), {12, 2, 0});
  // Moving pk's layer too leaves it where its local position says.
  pk->SetLayer(2);
  // On layer 2 pk no longer matches its parent on layer 0, so the parent's position and scale drop
  // out and the local values remain.
  ExpectNear(pk->GetWorldPositionRecord().Position(), {1, 1, 0});
  pk->SetLayer(0);
  ExpectNear(pk->GetWorldPositionRecord().Position(), {12, 2, 0});

  // A ray down the z axis at x = 0, y = 3 meets the Widget's box (it holds
  // Inner, a unit box at y = 3) and Inner itself, nearest first.
  const CRay3D ray({0, 3.2, 50}, {0, 3.2, -50});
  CPoint3D point, normal;
  // The tree lock is held for all the hit tests that follow.
  ScopedLock hold(man->TreeLock());
  EXPECT_EQ(inner->HitTest(ray, 0, 0, 0, point, normal), 5);
  // Inner is a unit box centred at y = 3 and z = -20, so it reaches from 2.5 to 3.5 in y and up to
  // -19.5 in z. The ray comes from z = 50 at y = 3.2 and enters through that front face.
  ExpectNear(point, {0, 3.2, -19.5});
  EXPECT_EQ(widget->HitTest(ray, 0, 0, 0, point, normal), 5);
  // The Widget's box is made by Inner alone, so the ray meets it at the same point.
  ExpectNear(point, {0, 3.2, -19.5});
  // g1 stands at x = 10, away from the ray at x = 0. The result for no hit is -1.
  EXPECT_EQ(g1->HitTest(ray, 0, 0, 0, point, normal), -1);
  EXPECT_EQ(root->HitTest(ray, 0, 0, 0, point, normal), -1);  // another layer
}

// ---------------------------------------------------------------------------
// Threads.

TEST_F(Manager, TreeChangesFromSeveralThreadsKeepTheTreeWhole) {
  BvCmpnt* root = man->GetRoot();
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      // Each round takes a component through its whole life: linked, given a child, moved, read
      // and binned. The three threads do this below the same root while a fourth empties the bin.
      for (int i = 0; i < 200; ++i) {
        BvCmpnt* c = Add(root, "c" + std::to_string(t));
        Add(c, "k");
        c->SetLocalPosition(i, t, 0);
        {
          // The world position is read with the tree lock held, as other threads are changing the
          // tree at the same time.
          ScopedLock hold(man->TreeLock());
          c->GetWorldPositionRecord();
        }
        // The last use of c. From here on the purging thread may delete it at any moment.
        man->MoveToGarbage(c);
      }
    });
  threads.emplace_back([&] {
    // Keeps purging and draining until told to stop, so that deletions overlap with the changes
    // made by the other threads.
    while (!stop.load()) {
      man->GarbagePurge();
      man->DrainReleaseQueues();
    }
  });
  // The three workers are joined before stop is set. The other way round, the purge could end
  // early and the rest of their work would run without it.
  for (int t = 0; t < 3; ++t) threads[t].join();
  stop = true;
  threads.back().join();
  // Catches what was binned after the last purge of the thread. No other thread of the test is
  // left to hold the lock, so the bin must be empty afterwards.
  man->GarbagePurge();
  EXPECT_EQ(root->FirstChild(), nullptr);
  EXPECT_EQ(man->GarbageBin()->FirstChild(), nullptr);
}

}  // namespace
