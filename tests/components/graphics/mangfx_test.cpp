// The manager's graphics on Mesa's software renderer: the panel
// tests/data/components/shapes.xml rebuilt by the graphics task's pass and
// drawn into view doubles, directly and by read-back; repaint requests by
// layer; view slots; snapshots; releases; and marking subtrees changed.
#include "components/graphics/mangfx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive.h"
#include "components/events/events.h"
#include "components/graphics/gfxwnd.h"
#include "components/graphics/label.h"
#include "components/graphics/linkbar.h"
#include "components/graphics/pointcloud.h"
#include "components/graphics/primitives.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "components/model/kinds.h"
#include "components/model/loadhost.h"
#include "components/model/treewalk.h"
#include "graphics/cmpnt/cmpntgfx.h"
#include "graphics/cmpnt/text3d.h"
#include "graphics/context/immediate.h"
#include "graphics/context/modelexport.h"
#include "graphics/view/viewcontext.h"
#include "platform/gl/context.h"
#include "components/model/loadhost.h"
#include "support/hosted_manager.h"
#include "support/shape_panels.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

// A panel view: a fixed client size, the frames presented to it and the
// repaints asked of it.
class ViewDouble : public CGfxWnd {
 public:
  explicit ViewDouble(int32_t layer = 0, bool direct = true) : layer_(layer), direct_(direct) {}
  // A view gives its context back when it goes, as the panel view does.
  ~ViewDouble() override {
    if (owner) owner->ReleaseViewCtxt(this);
  }

  bvgl::ClientSize GetClientSize() const override { return {kWidth, kHeight}; }
  void Present(const bvgfx::CImage& frame) override {
    std::lock_guard<std::mutex> hold(mutex_);
    frame_ = frame;
    ++presented_;
  }
  void RequestRepaint() override { repaints.fetch_add(1); }
  int32_t GetLayer() const override { return layer_; }
  bool IsShown() const override { return true; }
  bool CanHostSurface() const override { return direct_; }
  void OnContextRetarget() override { ++retargets; }

  bvgfx::CImage Frame() {
    std::lock_guard<std::mutex> hold(mutex_);
    return frame_;
  }

  std::atomic<int> repaints{0};
  int retargets = 0;
  bvcmp::ManagerGfx* owner = nullptr;

 private:
  int32_t layer_;
  bool direct_;
  std::mutex mutex_;
  bvgfx::CImage frame_;
  int presented_ = 0;
};

struct Rgb {
  int r, g, b;
};

Rgb PixelAt(const bvgfx::CImage& image, int x, int y) {
  const uint8_t* p = image.GetPixelAddress(x, y);
  return {p[2], p[1], p[0]};
}

// Lighting brightens and washes colours but keeps which channels lead:
// the colour's full channels are bright, its empty ones well below them.
bool LooksLike(const Rgb& pixel, const Rgb& colour) {
  const int p[3] = {pixel.r, pixel.g, pixel.b}, c[3] = {colour.r, colour.g, colour.b};
  int lowestFull = 255, highestEmpty = 0;
  for (int i = 0; i < 3; ++i) {
    if (c[i] != 0) {
      lowestFull = std::min(lowestFull, p[i]);
    } else {
      highestEmpty = std::max(highestEmpty, p[i]);
    }
  }
  return lowestFull >= 150 && highestEmpty <= lowestFull - 60;
}

bool IsClear(const Rgb& p) { return std::abs(p.r - 32) <= 2 && std::abs(p.g - 32) <= 2 && std::abs(p.b - 56) <= 2; }

class ManagerGraphics : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterBuiltInEvents();
    man = std::make_unique<testsupport::HostedManager>();
    ASSERT_TRUE(shapepanels::LoadPanelFile(*man, BELVOR_TEST_DATA_DIR "/components/shapes.xml"));
    gfx().RequestRedraw(true);
  }

  bvcmp::ManagerGfx& gfx() { return man->Gfx(); }
  BvCmpnt* Find(const char* name) { return man->FindByName(name); }

  // A view looking down on the panel from 400 above the origin.
  BvCmpntGfxCtxt* Open(ViewDouble& view) {
    BvCmpntGfxCtxt* context = gfx().GetViewCtxt(&view, 1000);
    if (context == nullptr) return nullptr;
    view.owner = &gfx();
    context->SetViewSize(kWidth, kHeight);
    context->current.eye = context->destination.eye = CPoint3D(0, 0, 400);
    context->current.target = context->destination.target = CPoint3D(0, 0, 0);
    context->SetPerspective(1);
    context->UpdateView();
    return context;
  }
  CPoint2D WindowPoint(BvCmpntGfxCtxt* context, const char* name) {
    CMatrix4D world;
    Find(name)->GetWorldTransform(world);
    CPoint2D at;
    context->WorldToWindow(CPoint3D(world.m[12], world.m[13], world.m[14]), at);
    return at;
  }

  std::unique_ptr<BvCmpntMan> man;
};

// The colours the fixture gives its shapes.
struct Probe {
  const char* name;
  Rgb colour;
};
const Probe kLayer0[] = {{"RedBox", {255, 0, 0}},
                         {"GreenRect", {0, 255, 0}},
                         {"BlueCylinder", {0, 0, 255}},
                         {"YellowBall", {255, 255, 0}}};

TEST_F(ManagerGraphics, PanelDrawsEachShapeInItsColourDirectlyAndByReadBack) {
  for (bool direct : {true, false}) {
    SCOPED_TRACE(direct ? "direct" : "read-back");
    ViewDouble view(0, direct);
    BvCmpntGfxCtxt* context = Open(view);
    ASSERT_NE(context, nullptr);
    gfx().RequestRedraw(true);
    gfx().RunPass();
    gfx().RenderView(&view, 0);
    const bvgfx::CImage frame = view.Frame();
    ASSERT_EQ(frame.GetWidth(), kWidth);
    ASSERT_EQ(frame.GetHeight(), kHeight);
    for (const Probe& probe : kLayer0) {
      const CPoint2D at = WindowPoint(context, probe.name);
      const Rgb p = PixelAt(frame, int(at.x), int(at.y));
      EXPECT_TRUE(LooksLike(p, probe.colour)) << probe.name << " " << p.r << "," << p.g << "," << p.b;
    }
    for (const char* text : {"Label", "Box"}) {
      const CPoint2D at = WindowPoint(context, text);
      EXPECT_FALSE(IsClear(PixelAt(frame, int(at.x), int(at.y)))) << text;
    }
    // The layer-1 box is not on this view; corners show the clear colour.
    const CPoint2D middle = WindowPoint(context, "MagentaBox");
    EXPECT_TRUE(IsClear(PixelAt(frame, int(middle.x), int(middle.y))));
    for (auto [x, y] : {std::pair{2, 2}, std::pair{kWidth - 3, kHeight - 3}, std::pair{2, kHeight - 3}})
      EXPECT_TRUE(IsClear(PixelAt(frame, x, y))) << x << "," << y;
    EXPECT_EQ(view.retargets, direct ? 0 : 1);
    EXPECT_TRUE(gfx().ReleaseViewCtxt(&view));
  }
}

TEST_F(ManagerGraphics, LayerOneViewShowsOnlyItsLayerAndSelectionAddsItsBox) {
  ViewDouble view(1);
  BvCmpntGfxCtxt* context = Open(view);
  ASSERT_NE(context, nullptr);
  gfx().RunPass();
  gfx().RenderView(&view, 0);
  bvgfx::CImage frame = view.Frame();
  const CPoint2D middle = WindowPoint(context, "MagentaBox");
  EXPECT_TRUE(LooksLike(PixelAt(frame, int(middle.x), int(middle.y)), {255, 0, 255}));
  const CPoint2D red = WindowPoint(context, "RedBox");
  EXPECT_TRUE(IsClear(PixelAt(frame, int(red.x), int(red.y))));

  // The selection colour 0xFFFF50 (red 0x50, green and blue 0xFF).
  auto selectionPixels = [](const bvgfx::CImage& image) {
    int count = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const Rgb p = PixelAt(image, x, y);
        count += std::abs(p.r - 0x50) < 12 && p.g > 230 && p.b > 230;
      }
    return count;
  };
  EXPECT_EQ(selectionPixels(frame), 0);
  gfx().SetSelection({Find("MagentaBox")->GetHandle()});
  gfx().RunPass();
  gfx().RenderView(&view, 0);
  EXPECT_GT(selectionPixels(view.Frame()), 20);
}

TEST_F(ManagerGraphics, RepaintsGoToTheViewsOfTheDirtyLayer) {
  ViewDouble zero(0), one(1);
  ASSERT_NE(Open(zero), nullptr);
  ASSERT_NE(Open(one), nullptr);
  gfx().RunPass();
  struct Case {
    int32_t layer;
    bool zero, one;
  };
  // Layers from 31 on, and -1, mark every view.
  const Case cases[] = {{0, true, false}, {1, false, true}, {31, true, true}, {-1, true, true}, {5, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layer);
    const int before0 = zero.repaints.load(), before1 = one.repaints.load();
    man->MarkLayerDirty(c.layer);
    gfx().RunPass();
    EXPECT_EQ(zero.repaints.load() > before0, c.zero);
    EXPECT_EQ(one.repaints.load() > before1, c.one);
  }
}

TEST_F(ManagerGraphics, EightViewSlotsAndANinthGetsNone) {
  std::vector<std::unique_ptr<ViewDouble>> views;
  for (int i = 0; i < 9; ++i) {
    views.push_back(std::make_unique<ViewDouble>());
    views.back()->owner = &gfx();
  }
  for (int i = 0; i < 8; ++i) EXPECT_NE(gfx().GetViewCtxt(views[i].get(), 1000), nullptr) << i;
  EXPECT_EQ(gfx().GetViewCtxt(views[8].get(), 1000), nullptr);
  EXPECT_EQ(gfx().GetViewCtxt(views[3].get(), 1000), gfx().FindViewCtxt(views[3].get()));
  EXPECT_EQ(gfx().GetViewWindow(7), views[7].get());
  EXPECT_EQ(gfx().GetViewWindow(8), nullptr);
  EXPECT_TRUE(gfx().ReleaseViewCtxt(views[2].get()));
  EXPECT_FALSE(gfx().ReleaseViewCtxt(views[2].get()));
  EXPECT_NE(gfx().GetViewCtxt(views[8].get(), 1000), nullptr);
}

TEST_F(ManagerGraphics, SnapshotShowsThePanelAndATimedOutOneIsNeverServedLater) {
  ViewDouble view;
  BvCmpntGfxCtxt* context = Open(view);
  ASSERT_NE(context, nullptr);
  gfx().RunPass();

  // Nothing serves the request: false, and the pass after it leaves the
  // caller's image alone.
  bvgfx::CImage late;
  EXPECT_FALSE(gfx().RequestSnapshot(64, 48, context->GetView(), 0, late, 1, 400, 20));
  ASSERT_EQ(late.GetWidth(), 64);
  late.SetPixel32(10, 10, 0x12345678u);
  gfx().RunPass();
  EXPECT_EQ(late.GetPixel32(10, 10), 0x12345678u);
  EXPECT_EQ(late.GetPixel32(32, 24), 0u);

  // Served by the running task.
  man->ResumeGfxTask();
  bvgfx::CImage shot;
  ASSERT_TRUE(gfx().RequestSnapshot(kWidth, kHeight, context->GetView(), 0, shot, 1, context->GetViewDistance(),
                                    60000));
  for (const Probe& probe : kLayer0) {
    const CPoint2D at = WindowPoint(context, probe.name);
    const Rgb p = PixelAt(shot, int(at.x), int(at.y));
    EXPECT_TRUE(LooksLike(p, probe.colour)) << probe.name << " " << p.r << "," << p.g << "," << p.b;
  }
  // Transparent where nothing is.
  EXPECT_EQ(shot.GetPixel32(2, 2) >> 24, 0u);
}

TEST_F(ManagerGraphics, DeletedComponentsLeaveNothingQueuedOrLive) {
  gfx().RunPass();
  EXPECT_GT(gfx().LiveListCount(), 0u);
  while (BvCmpnt* child = man->GetRoot()->FirstChild()) man->DeleteSubtree(child);
  {
    ScopedLock hold(man->ManagerLock());
    EXPECT_TRUE(man->HasQueuedReleases());
  }
  gfx().RunPass();
  ScopedLock hold(man->ManagerLock());
  EXPECT_FALSE(man->HasQueuedReleases());
  EXPECT_EQ(gfx().LiveListCount(), 0u);
}

// GL objects let go of by a thread without a surface wait for the task's
// next pass and are freed there with a surface current; what is still queued
// when the manager goes is freed with its GL objects.
TEST_F(ManagerGraphics, GlReleasesQueuedElsewhereRunOnTheNextPass) {
  gfx().RunPass();
  struct Seen {
    std::thread::id thread;
    bool surface = false;
    GfxContext* context = nullptr;
    int runs = 0;
  };
  auto seen = std::make_shared<Seen>();
  auto release = [seen](GfxContext& gc) {
    seen->thread = std::this_thread::get_id();
    seen->surface = bvgl::GlContext::Current() != nullptr;
    seen->context = &gc;
    ++seen->runs;
  };
  std::thread other([&] { gfx().QueueGlRelease(release); });
  other.join();
  EXPECT_EQ(gfx().QueuedGlReleases(), 1u);
  EXPECT_EQ(seen->runs, 0);
  gfx().RunPass();
  EXPECT_EQ(gfx().QueuedGlReleases(), 0u);
  EXPECT_EQ(seen->runs, 1);
  EXPECT_TRUE(seen->surface);
  EXPECT_EQ(seen->context, &gfx().Context());
  EXPECT_EQ(seen->thread, std::this_thread::get_id());
  // Nothing runs twice; a release queued last runs when the manager goes.
  gfx().RunPass();
  EXPECT_EQ(seen->runs, 1);
  gfx().QueueGlRelease(release);
  man.reset();
  EXPECT_EQ(seen->runs, 2);
}

// After a rebuild every node is built; marking the top of a subtree again
// reaches all of it, also below nodes that were marked before the rebuild.
TEST_F(ManagerGraphics, MarkingASubtreeReachesNodesBuiltSinceItWasLastMarked) {
  BvCmpnt* holder = Find("Holder");
  BvCmpnt* ball = Find("YellowBall");
  man->InvalidateSubtree(holder);
  EXPECT_FALSE(ball->GetStateFlags() & bvcmp::kStateGraphicsBuilt);
  gfx().RunPass();
  EXPECT_TRUE(ball->GetStateFlags() & bvcmp::kStateGraphicsBuilt);
  EXPECT_TRUE(holder->GetStateFlags() & bvcmp::kStateGraphicsBuilt);
  man->InvalidateSubtree(holder);
  EXPECT_FALSE(ball->GetStateFlags() & bvcmp::kStateGraphicsBuilt);
  // Marked twice without a rebuild between: still every node.
  man->InvalidateSubtree(man->GetRoot());
  for (BvCmpnt* n = man->GetRoot(); n; n = bvcmp::NextBelow(n, man->GetRoot()))
    EXPECT_FALSE(n->GetStateFlags() & bvcmp::kStateGraphicsBuilt) << n->GetName();
}

// The rebuild's walk reads each component's placement; a rebuild of
// components that did not move keeps it valid and notes none of them as
// moved (which would make the pick index read them all again).
TEST_F(ManagerGraphics, ARebuildKeepsThePlacementItReadAndNotesNoMove) {
  gfx().RunPass();
  const uint64_t since = bvcmp::MoveSequence();
  man->InvalidateSubtree(man->GetRoot());
  gfx().RequestRedraw(true);
  gfx().RunPass();
  EXPECT_EQ(bvcmp::MoveSequence(), since) << "a rebuild took unmoved components for moved";
  for (BvCmpnt* n = man->GetRoot()->FirstChild(); n; n = bvcmp::NextBelow(n, man->GetRoot())) {
    if (!(n->GetStateFlags() & bvcmp::kStateGraphicsBuilt)) continue;
    EXPECT_TRUE(n->GetStateFlags() & bvcmp::kStateWorldPosition) << n->GetName();
  }
}

}  // namespace

namespace {

TEST_F(ManagerGraphics, ARayThroughACentrePicksThatComponent) {
  ViewDouble view;
  BvCmpntGfxCtxt* context = Open(view);
  ASSERT_NE(context, nullptr);
  for (const char* name : {"RedBox", "GreenRect", "BlueCylinder", "YellowBall", "Label", "Box"}) {
    SCOPED_TRACE(name);
    const CPoint2D at = WindowPoint(context, name);
    const CRay3D ray = gfx().GetViewRay(&view, at.x, at.y);
    bvcmp::HitPoint hit;
    ASSERT_TRUE(bvcmp::HitTestNearest(*man, 0, ray, true, hit, 0, 0));
    EXPECT_EQ(hit.component, Find(name));
    EXPECT_GT(hit.distanceSquared, 0);
    // The same through the current ray the view's pick left behind.
    bvcmp::HitPoint again;
    ASSERT_TRUE(gfx().HitTestView(0, true, 0, again, 0));
    EXPECT_EQ(again.component, hit.component);
    std::vector<bvcmp::HitPoint> list;
    ASSERT_GE(bvcmp::ViewHitTestList(*man, 0, ray, 0, 0, list, nullptr), 1);
    EXPECT_EQ(list.front().component, Find(name));
  }
  // Nothing there, or another layer: no hit, a zero record.
  const CRay3D empty = gfx().GetViewRay(&view, 3, 3);
  bvcmp::HitPoint miss;
  miss.distanceSquared = 7;
  EXPECT_FALSE(bvcmp::HitTestNearest(*man, 0, empty, true, miss, 0, 0));
  EXPECT_EQ(miss.component, nullptr);
  EXPECT_EQ(miss.index, -1);
  EXPECT_EQ(miss.distanceSquared, 0);
  const CPoint2D red = WindowPoint(context, "RedBox");
  EXPECT_FALSE(bvcmp::HitTestNearest(*man, 1, gfx().GetViewRay(&view, red.x, red.y), true, miss, 0, 0));

  // The mouse context keeps the last pick.
  bvcmp::HitPoint hit;
  ASSERT_TRUE(bvcmp::HitTestNearest(*man, 0, gfx().GetViewRay(&view, red.x, red.y), true, hit, 0, 0));
  gfx().SetMouseContext(&view, red.x, red.y, hit, 7);
  const bvcmp::ManagerGfx::MouseContext mouse = gfx().GetMouseContext();
  EXPECT_EQ(mouse.handle, Find("RedBox")->GetHandle());
  EXPECT_EQ(mouse.value, 7u);
  EXPECT_EQ(mouse.layer, 0);
  EXPECT_DOUBLE_EQ(mouse.position.Position().z, hit.point.z);
}

TEST_F(ManagerGraphics, TheFirstOfEqualHitsStays) {
  ViewDouble view;
  BvCmpntGfxCtxt* context = Open(view);
  ASSERT_NE(context, nullptr);
  // A second red box exactly where the first one is, after it in the tree.
  auto* twin = new BvCmpnt_Shape;
  man->LinkChild(twin, man->GetRoot());
  BvCmpnt* red = Find("RedBox");
  twin->SetLocalPositionRecord(red->GetLocalPositionRecord());
  const CPoint2D at = WindowPoint(context, "RedBox");
  const CRay3D ray = gfx().GetViewRay(&view, at.x, at.y);
  bvcmp::HitPoint hit;
  ASSERT_TRUE(bvcmp::HitTestNearest(*man, 0, ray, true, hit, 0, 0));
  EXPECT_EQ(hit.component, red);
  std::vector<bvcmp::HitPoint> list;
  EXPECT_EQ(bvcmp::ViewHitTestList(*man, 0, ray, 0, 0, list, nullptr), 2);
  EXPECT_EQ(list[0].distanceSquared, list[1].distanceSquared);
}

}  // namespace

namespace {

// The task, views drawing on their own thread and handlers changing
// components, all at once (the sanitizer runs look for races here).
TEST_F(ManagerGraphics, TaskViewsAndHandlersRunTogether) {
  ViewDouble view;
  ASSERT_NE(Open(view), nullptr);
  man->ResumeGfxTask();
  auto* shape = static_cast<BvCmpnt_Shape*>(Find("RedBox"));
  auto* text = static_cast<BvCmpnt_Text*>(Find("Label"));
  std::thread drawing([&] {
    for (int i = 0; i < 20; ++i) gfx().RenderView(&view, 0);
  });
  std::thread handlers([&] {
    for (int i = 0; i < 200; ++i) {
      {
        BVE_CmpntLock busy(man.get(), shape);
        shape->FindPropertyValue(L"Color")->data = std::to_string(i % 2 ? 255 : 65280);
        shape->ReadProperties();
        shape->WriteNode();
      }
      {
        BVE_CmpntLock busy(man.get(), text);
        text->FindPropertyValue(L"Text")->data = "Line " + std::to_string(i);
        text->ReadProperties();
        text->WriteNode();
      }
    }
  });
  std::thread selecting([&] {
    for (int i = 0; i < 50; ++i) {
      gfx().SetSelection({Find("GreenRect")->GetHandle()});
      gfx().SetSelection({});
      man->MarkLayerDirty(i % 3 - 1);
    }
  });
  drawing.join();
  handlers.join();
  selecting.join();
  // The task still serves requests after all that.
  bvgfx::CImage shot;
  EXPECT_TRUE(gfx().RequestSnapshot(32, 32, CMatrix4D(), 0, shot, 1, 400, 60000));
}

}  // namespace

namespace {

// While the task compiles, the tree lock is free: a handler thread takes
// it (within a bound, so a held lock fails the case rather than hanging
// it) and changes or deletes a component whose drawing is being rebuilt.
// A component changed meanwhile is not taken as built: the next rebuild
// reads it again; a deleted one leaves no list behind.
TEST_F(ManagerGraphics, HandlersChangeComponentsWhileTheTaskCompiles) {
  enum class Change { Text, Delete };
  for (Change change : {Change::Text, Change::Delete}) {
    SCOPED_TRACE(change == Change::Text ? "text changed" : "deleted");
    if (change == Change::Delete) {
      // A fresh panel; the manager is one at a time.
      man.reset();
      SetUp();
    }
    ViewDouble view;
    BvCmpntGfxCtxt* context = Open(view);
    ASSERT_NE(context, nullptr);
    gfx().RunPass();
    auto* label = static_cast<BvCmpnt_Text*>(Find("Label"));
    const double narrow = label->GetHalfExtents()[0];
    const size_t lists = gfx().LiveListCount();

    std::mutex m;
    std::condition_variable cv;
    int stage = 0;  // 1 compiling, 2 the handler is done
    bool tookLock = false;
    std::thread handler([&] {
      {
        std::unique_lock<std::mutex> hold(m);
        cv.wait(hold, [&] { return stage == 1; });
      }
      tookLock = man->TreeLock().TryEnter(20000);
      if (tookLock) {
        if (change == Change::Text) {
          BVE_CmpntLock busy(man.get(), label);
          label->FindPropertyValue(L"Text")->data = "A much longer line of text for the pump";
          label->ReadProperties();
          label->WriteNode();
        } else {
          man->DeleteSubtree(label);
        }
        man->TreeLock().Unlock();
      }
      std::lock_guard<std::mutex> hold(m);
      stage = 2;
      cv.notify_all();
    });
    gfx().SetCompileObserver([&](size_t index) {
      if (index != 0) return;
      std::unique_lock<std::mutex> hold(m);
      stage = 1;
      cv.notify_all();
      cv.wait(hold, [&] { return stage == 2; });
    });
    gfx().RequestRedraw(true);
    gfx().RunPass();
    handler.join();
    gfx().SetCompileObserver(nullptr);
    ASSERT_TRUE(tookLock);

    if (change == Change::Text) {
      EXPECT_FALSE(label->GetStateFlags() & bvcmp::kStateGraphicsBuilt);
      gfx().RunPass();
      EXPECT_TRUE(label->GetStateFlags() & bvcmp::kStateGraphicsBuilt);
      EXPECT_GT(label->GetHalfExtents()[0], 2 * narrow);
    } else {
      EXPECT_EQ(Find("Label"), nullptr);
      gfx().RunPass();
      EXPECT_EQ(gfx().LiveListCount(), lists - 1);
    }
    // What is left still draws.
    gfx().RenderView(&view, 0);
    const CPoint2D at = WindowPoint(context, "RedBox");
    EXPECT_TRUE(LooksLike(PixelAt(view.Frame(), int(at.x), int(at.y)), {255, 0, 0}));
  }
}

// A handler waits for the tree while the rebuild walks a panel of many
// components: it gets in before the walk ends, and the walk goes on from
// where it was, or from the start when the handler changed the tree's shape;
// either way every component is built and listed once.
TEST_F(ManagerGraphics, AHandlerGetsInDuringTheRebuildsWalkAndEveryComponentIsBuiltOnce) {
  enum class Change { None, Delete, Add };
  for (Change change : {Change::None, Change::Delete, Change::Add}) {
    SCOPED_TRACE(int(change));
    man.reset();
    SetUp();
    const shapepanels::ShapeGrid grid = shapepanels::AddShapeGrid(*man, 400, 4, 10);
    gfx().RunPass();
    size_t total = 0;
    for (BvCmpnt* n = man->GetRoot()->FirstChild(); n; n = bvcmp::NextBelow(n, man->GetRoot())) ++total;
    const size_t lists = gfx().LiveListCount();
    std::atomic<size_t> visited{0};
    std::atomic<size_t> visitedWhenIn{0};
    std::atomic<bool> waiting{false};
    std::thread handler([&] {
      while (!waiting.load()) std::this_thread::yield();
      ScopedLock tree(man->TreeLock());
      visitedWhenIn = visited.load();
      if (change == Change::Delete) man->DeleteSubtree(grid.shapes.back());
      if (change == Change::Add) shapepanels::AddShapeGrid(*man, 1, 4, 10);
    });
    gfx().SetCollectObserver([&](size_t count) {
      visited = count;
      // Until the handler is in, the walk goes slowly, so that it offers the
      // tree more than once however busy the machine is.
      if (count > 1 && visitedWhenIn.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
      if (count != 1) return;
      waiting = true;
      while (!man->TreeLock().Contended()) std::this_thread::yield();
      std::this_thread::sleep_for(2 * bvcmp::ManagerGfx::kCollectHold);
    });
    gfx().RequestRedraw(true);
    gfx().RunPass();
    handler.join();
    gfx().SetCollectObserver(nullptr);
    EXPECT_GT(visitedWhenIn.load(), 0u);
    EXPECT_LT(visitedWhenIn.load(), total);
    gfx().RunPass();
    const size_t expected = change == Change::Delete ? lists - 1 : change == Change::Add ? lists + 1 : lists;
    EXPECT_EQ(gfx().LiveListCount(), expected);
    for (BvCmpnt* n = man->GetRoot()->FirstChild(); n; n = bvcmp::NextBelow(n, man->GetRoot())) {
      if (n->GetStateFlags() & bvcmp::kStateRedrawRun) {
        EXPECT_TRUE(n->GetStateFlags() & bvcmp::kStateGraphicsBuilt);
      }
    }
  }
}

TEST_F(ManagerGraphics, APointCloudGridAppearsOnItsLayer) {
  ViewDouble view;
  BvCmpntGfxCtxt* context = Open(view);
  ASSERT_NE(context, nullptr);
  gfx().RunPass();
  CPoint2D at;
  context->WorldToWindow(CPoint3D(0, -115, 20), at);
  gfx().RenderView(&view, 0);
  EXPECT_TRUE(IsClear(PixelAt(view.Frame(), int(at.x), int(at.y))));
  {
    // Drawn at half size: a strip 300 wide from y = -120 to -110, z = 20.
    bvcmp::BvCmpntPointCloud cloud(*man);
    ASSERT_TRUE(cloud.SetGridFlat(CPoint3D(-300, -240, 40), CPoint3D(60, 0, 0), CPoint3D(0, 20, 0), 11, 1));
    cloud.SetMode(bvcmp::BvCmpntPointCloud::Mode_Solid);
    cloud.SetColor(0x0000FFFF);
    gfx().RenderView(&view, 0);
    EXPECT_FALSE(IsClear(PixelAt(view.Frame(), int(at.x), int(at.y))));
    // Not on layer 1.
    cloud.SetLayer(1);
    gfx().RenderView(&view, 0);
    EXPECT_TRUE(IsClear(PixelAt(view.Frame(), int(at.x), int(at.y))));
  }
}

TEST_F(ManagerGraphics, ATrackedCloudIsDrawnInItsComponentsFrameAndFollowsIt) {
  ViewDouble view;
  BvCmpntGfxCtxt* context = Open(view);
  ASSERT_NE(context, nullptr);
  gfx().RunPass();
  const auto pixel = [&](const CPoint3D& world) {
    CPoint2D at;
    context->WorldToWindow(world, at);
    EXPECT_TRUE(at.x >= 0 && at.x < kWidth && at.y >= 0 && at.y < kHeight);
    return at.x >= 0 && at.x < kWidth && at.y >= 0 && at.y < kHeight ? PixelAt(view.Frame(), int(at.x), int(at.y))
                                                                     : Rgb{0, 0, 0};
  };
  const Rgb cyan{0, 255, 255};
  BvCmpnt* red = Find("RedBox");
  bvcmp::BvCmpntPointCloud cloud(*man);
  // From -1 to 1 on x and y, above the top: in the box's frame, drawn at
  // half size, that covers the red box's top face.
  ASSERT_TRUE(cloud.SetGridFlat(CPoint3D(-1, -1, 1.2), CPoint3D(0.2, 0, 0), CPoint3D(0, 0.2, 0), 11, 11));
  cloud.SetMode(bvcmp::BvCmpntPointCloud::Mode_Solid);
  cloud.SetColor(0x00FFFF00);
  cloud.SetLayer(1);
  cloud.SetTracked(red->GetHandle());
  EXPECT_EQ(cloud.GetLayer(), 0);
  EXPECT_NEAR(cloud.GetPos().x, -120, 1e-9);
  gfx().RenderView(&view, 0);
  EXPECT_TRUE(LooksLike(pixel(CPoint3D(-120, 50, 24)), cyan));

  red->SetLocalPosition(0, -100, 0);
  gfx().RunPass();
  gfx().RenderView(&view, 0);
  EXPECT_TRUE(LooksLike(pixel(CPoint3D(0, -100, 24)), cyan));
  EXPECT_TRUE(IsClear(pixel(CPoint3D(-120, 50, 24))));
  // A copied position ends the tracking.
  BvCmpntPosition still;
  still.SetPosition(CPoint3D(-120, 50, 0));
  still.SetScale(CPoint3D(80, 80, 80));
  cloud.SetPosCopy(still);
  gfx().RenderView(&view, 0);
  EXPECT_TRUE(LooksLike(pixel(CPoint3D(-120, 50, 24)), cyan));
}

}  // namespace

namespace {

TEST_F(ManagerGraphics, ModelExportOfALayerAndRequestsServedOneAfterAnother) {
  gfx().RunPass();
  // Nothing serves it: false, and the target stays as it was.
  GfxMeshLists late;
  late.vertices.push_back(CPoint3D(1, 2, 3));
  EXPECT_FALSE(gfx().RequestModelExport(0, false, late, 20));
  gfx().RunPass();
  ASSERT_EQ(late.vertices.size(), 1u);

  // A snapshot waiting while an export is asked for still gets its picture.
  std::atomic<bool> shotDone{false}, exportDone{false};
  bool shotOk = false, exportOk = false;
  bvgfx::CImage shot;
  GfxMeshLists model, empty;
  empty.vertices.push_back(CPoint3D());
  CMatrix4D look;
  BvCmpntGfxCtxt::LookAtTransform(look, CPoint3D(0, 0, 400), CPoint3D(0, 0, 0), CPoint3D(0, 1, 0));
  std::thread snapshot([&] {
    shotOk = gfx().RequestSnapshot(64, 48, look, 0, shot, 1, 400, 60000);
    shotDone = true;
  });
  std::thread exporting([&] {
    exportOk = gfx().RequestModelExport(0, false, model, 60000) && gfx().RequestModelExport(0, true, empty, 60000);
    exportDone = true;
  });
  while (!shotDone || !exportDone) gfx().RunPass();
  snapshot.join();
  exporting.join();
  EXPECT_TRUE(shotOk);
  EXPECT_TRUE(exportOk);
  int drawn = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) drawn += (shot.GetPixel32(x, y) >> 24) != 0;
  EXPECT_GT(drawn, 0);
  EXPECT_GT(model.vertices.size(), 100u);
  EXPECT_FALSE(model.faces.empty());
  EXPECT_TRUE(empty.vertices.empty());
}

}  // namespace

namespace {

TEST_F(ManagerGraphics, LabelsDrawFacingTheViewAndKeepTheirViewModes) {
  ViewDouble view;
  BvCmpntGfxCtxt* context = Open(view);
  ASSERT_NE(context, nullptr);
  gfx().RunPass();
  CPoint2D at;
  context->WorldToWindow(CPoint3D(0, 100, 20), at);
  auto drawnNear = [&] {
    const bvgfx::CImage frame = view.Frame();
    int count = 0;
    for (int dy = -20; dy <= 20; ++dy)
      for (int dx = -40; dx <= 40; ++dx) count += !IsClear(PixelAt(frame, int(at.x) + dx, int(at.y) + dy));
    return count;
  };
  gfx().RenderView(&view, 0);
  EXPECT_EQ(drawnNear(), 0);
  {
    bvcmp::BvCmpntLabelText label(*man);
    BvCmpntPosition where;
    where.SetPosition(CPoint3D(0, 100, 20));
    label.SetPosition(where);
    label.SetText("Tank 1");
    label.SetScale(20, 20);
    label.SetColors(0x00000000, 0x00FFFFFF);  // black on opaque white
    gfx().RenderView(&view, 0);
    EXPECT_GT(drawnNear(), 20);
    // Both colours fully transparent: nothing to see.
    label.SetColors(0xFF000000, 0xFFFFFFFF);
    gfx().RenderView(&view, 0);
    EXPECT_EQ(drawnNear(), 0);

    struct Case {
      uint32_t clear, set;
      uint32_t mode;
      bool refresh;
    };
    const Case cases[] = {{0, 4, 4, true}, {0, 1, 5, false}, {4, 0, 1, true}, {1, 0, 0, false}};
    for (const Case& c : cases) {
      label.SetViewMode(c.clear, c.set);
      EXPECT_EQ(label.ViewMode(), c.mode);
      EXPECT_EQ(label.RefreshPending(), c.refresh);
      gfx().RenderView(&view, 0);
      EXPECT_FALSE(label.RefreshPending());
    }
  }
}

TEST_F(ManagerGraphics, LabelsDrawWithTheGlyphAtlasHandedToTheCellRenderer) {
  // Sixteen cells of 8 x 16 to a row, every glyph a solid block.
  bvgfx::CImage atlas;
  ASSERT_TRUE(atlas.Create(128, -128, 8));
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) *atlas.GetPixelAddress(x, y) = 255;
  gfx().SetCellFont(atlas);
  ViewDouble view;
  BvCmpntGfxCtxt* context = Open(view);
  ASSERT_NE(context, nullptr);
  gfx().RunPass();
  ASSERT_NE(gfx().Graphics().GetCellText(), nullptr);
  EXPECT_EQ(gfx().Graphics().GetCellText()->cellsPerRow, 16u);

  CPoint2D at;
  context->WorldToWindow(CPoint3D(0, 100, 20), at);
  bvcmp::BvCmpntLabelText label(*man);
  BvCmpntPosition where;
  where.SetPosition(CPoint3D(0, 100, 20));
  label.SetPosition(where);
  label.SetText("Tank 1");
  label.SetScale(2, 2);
  label.SetColors(0x0000FFFF, 0xFF000000);  // opaque yellow, no background
  gfx().RenderView(&view, 0);
  EXPECT_TRUE(LooksLike(PixelAt(view.Frame(), int(at.x), int(at.y)), {255, 255, 0}));
}

TEST(OverlayColour, WordsAreRedGreenBlueAndTransparency) {
  struct Case {
    uint32_t word;
    double r, g, b, a;
  };
  const Case cases[] = {{0x000000FF, 1, 0, 0, 1}, {0xFF0000FF, 1, 0, 0, 0}, {0x8000FF00, 0, 1, 0, 1 - 128 / 255.0}};
  for (const Case& c : cases) {
    const CPoint4D colour = bvcmp::OverlayColour(c.word);
    EXPECT_DOUBLE_EQ(colour.x, c.r);
    EXPECT_DOUBLE_EQ(colour.y, c.g);
    EXPECT_DOUBLE_EQ(colour.z, c.b);
    EXPECT_DOUBLE_EQ(colour.w, c.a);
  }
}

}  // namespace

namespace {

using bvcmp::BvCmpntLinkBar;

// RedBox and GreenRect, 40 wide, stand at x = -120 and -40 on y = 50: the
// gap between them is clear.
TEST_F(ManagerGraphics, ALinkBarWithAConeCapJoinsTwoComponentsAndFollowsOne) {
  ViewDouble view;
  BvCmpntGfxCtxt* context = Open(view);
  ASSERT_NE(context, nullptr);
  gfx().RunPass();
  const auto pixel = [&](const CPoint3D& world) {
    CPoint2D at;
    context->WorldToWindow(world, at);
    EXPECT_TRUE(at.x >= 0 && at.x < kWidth && at.y >= 0 && at.y < kHeight);
    return at.x >= 0 && at.x < kWidth && at.y >= 0 && at.y < kHeight ? PixelAt(view.Frame(), int(at.x), int(at.y))
                                                                     : Rgb{0, 0, 0};
  };
  const Rgb cyan{0, 255, 255}, magenta{255, 0, 255};
  gfx().RenderView(&view, 0);
  ASSERT_TRUE(IsClear(pixel(CPoint3D(-90, 50, 0))));
  BvCmpnt* green = Find("GreenRect");
  {
    BvCmpntLinkBar bar(*man);
    bar.SetStartPos(Find("RedBox")->GetHandle(), true, false);
    bar.SetEndPos(green->GetHandle(), true);
    bar.SetPartMode(BvCmpntLinkBar::Part_Start, BvCmpntLinkBar::Cap_Cone);
    bar.SetPartSize(BvCmpntLinkBar::Part_Start, 20, 24);
    bar.SetPartColor(BvCmpntLinkBar::Part_Start, 0x00FFFF00);
    bar.SetPartMode(BvCmpntLinkBar::Part_Bar, BvCmpntLinkBar::Bar_Cylinder);
    bar.SetPartSize(BvCmpntLinkBar::Part_Bar, 8, 8);
    bar.SetPartColor(BvCmpntLinkBar::Part_Bar, 0x00FF00FF);
    gfx().RenderView(&view, 0);
    // Held off the red box's face at x = -100: the cone from -100 to -80,
    // the bar on from its middle to the green face at -60.
    EXPECT_TRUE(LooksLike(pixel(CPoint3D(-95, 50, 0)), cyan));
    EXPECT_TRUE(LooksLike(pixel(CPoint3D(-70, 50, 0)), magenta));
    EXPECT_TRUE(IsClear(pixel(CPoint3D(-80, 70, 0))));

    // The green box moves up; the bar follows at the next drawing.
    green->SetLocalPosition(-120, 150, 0);
    gfx().RunPass();
    gfx().RenderView(&view, 0);
    EXPECT_TRUE(IsClear(pixel(CPoint3D(-70, 50, 0))));
    EXPECT_TRUE(LooksLike(pixel(CPoint3D(-120, 100, 0)), magenta));
    const BvCmpntPosition middle = bar.GetPartPos(BvCmpntLinkBar::Part_Bar);
    EXPECT_NEAR(middle.y, 100, 1e-9);
    EXPECT_NEAR(middle.scaleZ, 100, 1e-9);
  }
  // Gone with its object.
  gfx().RenderView(&view, 0);
  EXPECT_TRUE(IsClear(pixel(CPoint3D(-120, 100, 0))));
}

TEST_F(ManagerGraphics, LinkBarEndsAreHeldOffTheirBoxesAlongTheBar) {
  BvCmpntLinkBar bar(*man);
  bar.SetStartPos(Find("RedBox")->GetHandle(), false, false);
  bar.SetEndPos(Find("BlueCylinder")->GetHandle(), false);
  const auto& start = bar.GetPart(BvCmpntLinkBar::Part_Start);
  const auto& end = bar.GetPart(BvCmpntLinkBar::Part_End);
  // The bar runs from the start to the end along +x.
  CPoint3D dir;
  bar.GetPart(BvCmpntLinkBar::Part_Bar).position.orientation.GetZAxis(dir);
  EXPECT_NEAR(dir.x, 1, 1e-9);
  EXPECT_NEAR(bar.GetPart(BvCmpntLinkBar::Part_Bar).position.scaleZ, 160, 1e-9);

  struct Case {
    uint32_t kind;
    double distance;
  };
  const Case cases[] = {{BvCmpntLinkBar::Adjust_Box, 20},
                        {BvCmpntLinkBar::Adjust_Sphere, 20 * std::sqrt(3.0)},
                        {BvCmpntLinkBar::Adjust_None, 0},
                        {7, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    bar.SetAdjustment(BvCmpntLinkBar::Part_Start, c.kind, 5);
    bar.SetAdjustment(BvCmpntLinkBar::Part_End, c.kind, 0);
    EXPECT_NEAR(start.adjustDistance, c.distance, 1e-9);
    EXPECT_NEAR(end.adjustDistance, c.distance, 1e-9);
    EXPECT_EQ(start.extraOffset, 5);
  }
  // The bar part cannot be held off; parts out of range change nothing.
  bar.SetAdjustment(BvCmpntLinkBar::Part_Bar, BvCmpntLinkBar::Adjust_None, 9);
  bar.SetPartMode(3, 1);
  bar.SetPartSize(-1, 3, 3);
  EXPECT_EQ(bar.GetPart(BvCmpntLinkBar::Part_Bar).adjustment, uint32_t(BvCmpntLinkBar::Adjust_Box));
  EXPECT_EQ(bar.GetPart(BvCmpntLinkBar::Part_Bar).extraOffset, 0);
}

TEST_F(ManagerGraphics, LinkBarWithCoincidingEndsKeepsItsTurnAndMirroredPartsTurnOver) {
  ViewDouble view;
  ASSERT_NE(Open(view), nullptr);
  gfx().RunPass();
  BvCmpntLinkBar bar(*man);
  bar.SetStartPos(Find("RedBox")->GetHandle(), false, false);
  bar.SetEndPos(Find("GreenRect")->GetHandle(), false);
  const CQuaternion turn = bar.GetPart(BvCmpntLinkBar::Part_Bar).position.orientation;
  bar.SetEndPos(Find("RedBox")->GetHandle(), false);
  const BvCmpntPosition& middle = bar.GetPart(BvCmpntLinkBar::Part_Bar).position;
  EXPECT_EQ(middle.scaleZ, 0);
  EXPECT_EQ(middle.orientation.x, turn.x);
  EXPECT_EQ(middle.orientation.y, turn.y);
  EXPECT_EQ(middle.orientation.z, turn.z);
  EXPECT_EQ(middle.orientation.w, turn.w);

  // A negative width: stored positive, the solid drawn turned end for end.
  bar.SetEndPos(Find("GreenRect")->GetHandle(), false);
  bar.SetPartMode(BvCmpntLinkBar::Part_Start, BvCmpntLinkBar::Cap_Dome);
  for (double width : {2.0, -2.0}) {
    bar.SetPartSize(BvCmpntLinkBar::Part_Start, width, 3);
    const auto& start = bar.GetPart(BvCmpntLinkBar::Part_Start);
    EXPECT_EQ(start.width, 2);
    EXPECT_EQ(start.mirrored, width < 0);
    gfx().RenderView(&view, 0);
    const double* m = start.transform.m;
    const double det = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[4] * (m[1] * m[10] - m[2] * m[9]) +
                       m[8] * (m[1] * m[6] - m[2] * m[5]);
    EXPECT_NEAR(det, width < 0 ? -18 : 18, 1e-6);
  }
  // The bar's width is its cross-section.
  bar.SetPartSize(BvCmpntLinkBar::Part_Bar, -4, 1);
  EXPECT_EQ(bar.GetPart(BvCmpntLinkBar::Part_Bar).position.scaleX, 4);
  EXPECT_TRUE(bar.GetPart(BvCmpntLinkBar::Part_Bar).mirrored);
}

// Each manager draws with a drawing context of its own, made for the
// renderer it is given (software surfaces unless "glhw"), on which its shared
// graphics state is made too.
TEST(ManagerGraphicsContext, EachManagerOwnsAContextForItsRenderer) {
  const struct {
    const char* renderer;
    bool hardware;
  } cases[] = {{"glhw", true}, {"glsw", false}, {nullptr, false}};
  for (const auto& c : cases) {
    BvCmpntMan man({}, c.renderer);
    auto* context = dynamic_cast<GfxContextImmediate*>(&man.Gfx().Context());
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->IsHardware(), c.hardware) << (c.renderer ? c.renderer : "null");
    EXPECT_EQ(&man.Gfx().Graphics().Context(), context);
    BvCmpntMan other;
    EXPECT_NE(&other.Gfx().Context(), context);
  }
}

}  // namespace
