// Runs of plain shapes merged in the views' lists, on Mesa's software
// renderer: a panel mixing shapes that merge (boxes, rectangles, cylinders
// and cones of many colours, sizes and turns) with shapes that cannot
// (outlined, see-through, mirrored, many-sided) draws the same picture
// merged as with every component's own list; moving, recolouring and
// deleting shapes shows in the merged picture at the next pass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "components/events/events.h"
#include "components/graphics/gfxwnd.h"
#include "components/graphics/mangfx.h"
#include "components/graphics/primitives.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "components/model/kinds.h"
#include "graphics/view/viewcontext.h"
#include "platform/gfx/bitmap.h"
#include "support/hosted_manager.h"
#include "support/shape_panels.h"

namespace {

constexpr int kWidth = 400, kHeight = 300;

class FrameView : public CGfxWnd {
 public:
  ~FrameView() override {
    if (owner) owner->ReleaseViewCtxt(this);
  }
  bvgl::ClientSize GetClientSize() const override { return {kWidth, kHeight}; }
  void Present(const bvgfx::CImage& frame) override {
    std::lock_guard<std::mutex> hold(mutex_);
    frame_ = frame;
  }
  void RequestRepaint() override {}
  int32_t GetLayer() const override { return 0; }
  bool IsShown() const override { return true; }
  bool CanHostSurface() const override { return false; }
  bvgfx::CImage Frame() {
    std::lock_guard<std::mutex> hold(mutex_);
    return frame_;
  }
  bvcmp::ManagerGfx* owner = nullptr;

 private:
  std::mutex mutex_;
  bvgfx::CImage frame_;
};

// One shape of the panel: its place, size, turn (about z, degrees), shape
// code and colour words.
struct Shape {
  double x, y, z, sx, sy, sz, turn;
  int code;
  uint32_t colour;
  uint32_t outline = 0xFFFFFFFFu;
  double thickness = 0;
};

std::string ShapeXml(const std::string& name, const Shape& s) {
  const double half = s.turn * M_PI / 360;
  auto num = [](double v) { return std::to_string(v); };
  return "<component class_type='shape' codename='" + name + "' x='" + num(s.x) + "' y='" + num(s.y) + "' z='" +
         num(s.z) + "' xsz='" + num(s.sx) + "' ysz='" + num(s.sy) + "' zsz='" + num(s.sz) +
         "' xquat='0' yquat='0' zquat='" + num(std::sin(half)) + "' wquat='" + num(std::cos(half)) +
         "'><properties/><values><value target='Shape' data='" + std::to_string(s.code) +
         "'/><value target='Color' data='" + std::to_string(s.colour) + "'/><value target='Outline' data='" +
         std::to_string(s.outline) + "'/><value target='Thickness' data='" + num(s.thickness) +
         "'/></values><events/><apis/><variables/></component>";
}

// A 12 x 8 grid; every seventh shape is one that is drawn by its own list.
std::vector<Shape> MixedPanel() {
  std::vector<Shape> shapes;
  const int codes[] = {0, 101, 4, 2, 3, 100};
  for (int i = 0; i < 96; ++i) {
    Shape s{};
    s.x = (i % 12 - 5.5) * 30;
    s.y = (i / 12 - 3.5) * 30;
    s.z = (i % 5) * 3.0;
    s.sx = 12 + i % 9;
    s.sy = 10 + i % 7;
    s.sz = 8 + i % 11;
    s.turn = i * 17 % 90;
    s.code = codes[i % 6];
    s.colour = (i * 40503u) & 0xFFFFFFu;
    switch (i % 7) {
      case 3: s.outline = 0xFFFFFF, s.thickness = 0.2; break;       // outlined
      case 5: s.colour |= 0x80000000u; break;                       // see-through
      case 6: if (i % 2 == 0) s.sx = -s.sx; else s.code = 1; break;  // mirrored, many-sided
      default: break;
    }
    shapes.push_back(s);
  }
  return shapes;
}

// The mixed panel (its root component "panel") read into `man`, ready to
// draw into `view`.
void LoadMixedPanel(BvCmpntMan& man, FrameView& view, BvCmpntGfxCtxt*& context) {
  std::string xml = "<root><components><component class_type='root' codename='panel' x='0' y='0' z='0' "
                    "xsz='1' ysz='1' zsz='1' xquat='0' yquat='0' zquat='0' wquat='1'><properties/><values/>"
                    "<events/><apis/><variables/>";
  const std::vector<Shape> shapes = MixedPanel();
  for (size_t i = 0; i < shapes.size(); ++i) xml += ShapeXml("s" + std::to_string(i), shapes[i]);
  xml += "</component></components></root>";
  CBvArchive archive;
  ASSERT_TRUE(archive.AttachBuffer(xml.c_str(), CBvArchive::kLoad));
  man.Serialize(archive);
  shapepanels::PrepareForDrawing(man);
  context = man.Gfx().GetViewCtxt(&view, 1000);
  ASSERT_NE(context, nullptr);
  view.owner = &man.Gfx();
  context->SetViewSize(kWidth, kHeight);
  // Seen from above and to one side, so that sides and tops are lit.
  context->current.eye = context->destination.eye = CPoint3D(60, -260, 320);
  context->current.target = context->destination.target = CPoint3D(0, 0, 0);
  context->SetPerspective(1);
  context->UpdateView();
}

// The frame of every component's own list after a full rebuild.
bvgfx::CImage DrawOwnLists(BvCmpntMan& man, FrameView& view) {
  bvcmp::SetPlainShapeMergingEnabled(false);
  man.Gfx().RequestRedraw(true);
  man.Gfx().RunPass();
  man.Gfx().RenderView(&view, 0);
  return view.Frame();
}

class PlainShapeMerging : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterBuiltInEvents();
    man = std::make_unique<testsupport::HostedManager>();
    LoadMixedPanel(*man, view, context);
  }
  void TearDown() override { bvcmp::SetPlainShapeMergingEnabled(true); }

  // The frame after a pass (a full rebuild when asked) with merging on or
  // off.
  bvgfx::CImage Draw(bool merged, bool full) {
    bvcmp::SetPlainShapeMergingEnabled(merged);
    man->Gfx().RequestRedraw(full);
    man->Gfx().RunPass();
    man->Gfx().RenderView(&view, 0);
    return view.Frame();
  }

  // Pixels whose channels differ by more than a rounding step, and pixels
  // that are not the clear colour.
  static void Compare(const bvgfx::CImage& a, const bvgfx::CImage& b, int& differing, int& drawn) {
    differing = drawn = 0;
    ASSERT_EQ(a.GetWidth(), kWidth);
    ASSERT_EQ(b.GetWidth(), kWidth);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const uint8_t* p = a.GetPixelAddress(x, y);
        const uint8_t* q = b.GetPixelAddress(x, y);
        int most = 0;
        for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(int(p[c]) - int(q[c])));
        if (most > 3) ++differing;
        if (!(std::abs(p[0] - 56) <= 2 && std::abs(p[1] - 32) <= 2 && std::abs(p[2] - 32) <= 2)) ++drawn;
      }
    }
  }

  void ExpectSamePictures(const char* step, bool full) {
    SCOPED_TRACE(step);
    const bvgfx::CImage merged = Draw(true, full);
    EXPECT_NE(man->Gfx().ViewLayerList(0), man->Gfx().LayerList(0, 0)) << "nothing was merged";
    const bvgfx::CImage own = Draw(false, true);
    EXPECT_EQ(man->Gfx().ViewLayerList(0), man->Gfx().LayerList(0, 0));
    int differing = 0, drawn = 0;
    Compare(merged, own, differing, drawn);
    EXPECT_GT(drawn, kWidth * kHeight / 10);
    // Edges may fall a pixel either way where the placing is rounded
    // differently; nothing more.
    EXPECT_LE(differing, kWidth * kHeight / 500) << differing << " pixels differ";
    // Back to merging, as the next step starts from.
    Draw(true, true);
  }

  void ChangeShape(const char* name, double z, uint32_t colour) { ChangeShapeOf(*man, name, z, colour); }
  static void ChangeShapeOf(BvCmpntMan& on, const char* name, double z, uint32_t colour) {
    BvCmpntMan* man = &on;
    ScopedLock tree(man->TreeLock());
    auto* shape = dynamic_cast<BvCmpnt_Shape*>(man->FindByName(name));
    ASSERT_NE(shape, nullptr);
    const CPoint3D at = shape->GetLocalPositionRecord().Position();
    shape->SetLocalPosition(at.x + 7, at.y, z);
    BVE_CmpntLock busy(man, shape);
    shape->FindPropertyValue(L"Color")->data = std::to_string(colour);
    shape->ReadProperties();
    shape->WriteNode();
    man->InvalidateSubtree(shape);
  }

  // Moves the panel's root component, and with it every shape.
  static void MovePanel(BvCmpntMan& on) {
    ScopedLock tree(on.TreeLock());
    BvCmpnt* panel = on.FindByName("panel");
    ASSERT_NE(panel, nullptr);
    const CPoint3D at = panel->GetLocalPositionRecord().Position();
    panel->SetLocalPosition(at.x + 9, at.y - 4, at.z + 2);
    on.InvalidateSubtree(panel);
  }

  // Draws the shapes with the solids of another quality level.
  static void ChangeQuality(BvCmpntMan& on) {
    ScopedLock hold(on.ManagerLock());
    on.Gfx().Graphics().RequestShapeQuality(1);
    on.Gfx().Graphics().ApplyShapeQuality();
  }

  std::unique_ptr<BvCmpntMan> man;
  FrameView view;
  BvCmpntGfxCtxt* context = nullptr;
};

TEST_F(PlainShapeMerging, MergedRunsDrawTheSamePictureAsEachComponentsOwnList) {
  ExpectSamePictures("whole panel", true);
  // Changed shapes, rebuilt on their own: their runs are recorded again.
  ChangeShape("s0", 20, 0x00FF00);
  ChangeShape("s50", -10, 0x0000FF);
  ExpectSamePictures("after changes", false);
}

// A full rebuild records again only the run lists one of whose shapes
// changed: none when nothing changed, the one holding a changed shape
// when it moved or took another colour; the picture stays that of every
// component's own list.
TEST_F(PlainShapeMerging, AFullRebuildRecordsOnlyRunsWhoseShapesChanged) {
  bvcmp::ManagerGfx& gfx = man->Gfx();
  Draw(true, true);
  ASSERT_NE(gfx.ViewLayerList(0), gfx.LayerList(0, 0));
  const uint64_t first = gfx.PlainRunsRecorded();
  ASSERT_GT(first, 0u);
  Draw(true, true);
  EXPECT_EQ(gfx.PlainRunsRecorded(), first) << "a run was recorded again with nothing changed";
  struct Case {
    const char* name;
    double z;
    uint32_t colour;
  };
  const Case cases[] = {{"s0", 20, 0x00FF00}, {"s50", -10, 0x0000FF}, {"s92", 5, 0xFF00FF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t before = gfx.PlainRunsRecorded();
    ChangeShape(c.name, c.z, c.colour);
    const bvgfx::CImage merged = Draw(true, true);
    EXPECT_EQ(gfx.PlainRunsRecorded(), before + 1);
    const bvgfx::CImage own = Draw(false, true);
    int differing = 0, drawn = 0;
    Compare(merged, own, differing, drawn);
    EXPECT_GT(drawn, kWidth * kHeight / 10);
    EXPECT_LE(differing, kWidth * kHeight / 500) << differing << " pixels differ";
    // Merging back on starts the runs afresh.
    Draw(true, true);
  }
}

// A full rebuild records again only the lists of components that may draw
// differently: a plain shape left as it was keeps its list, one
// recoloured, moved with its owner or drawn with the solids of another
// quality level is recorded again; the components' own lists then draw
// what the same panel built afresh in that state draws.
TEST_F(PlainShapeMerging, AFullRebuildRecordsAgainOnlyTheListsOfShapesThatDrawDifferently) {
  bvcmp::ManagerGfx& gfx = man->Gfx();
  Draw(true, true);
  uint64_t before = gfx.ComponentListsRecorded();
  Draw(true, true);
  // What is not a plain shape is recorded at every rebuild.
  const uint64_t others = gfx.ComponentListsRecorded() - before;
  EXPECT_GT(others, 0u);
  EXPECT_LT(others, 96u);
  struct Case {
    const char* step;
    void (*change)(BvCmpntMan&);
    uint64_t recorded;
  };
  const Case cases[] = {
      {"nothing changed", [](BvCmpntMan&) {}, others},
      {"one shape recoloured", [](BvCmpntMan& m) { ChangeShapeOf(m, "s0", 0, 0x00FF00); }, others + 1},
      {"owner moved", MovePanel, 96},
      {"another quality level", ChangeQuality, 96},
  };
  std::vector<void (*)(BvCmpntMan&)> done;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    c.change(*man);
    done.push_back(c.change);
    before = gfx.ComponentListsRecorded();
    const bvgfx::CImage own = DrawOwnLists(*man, view);
    EXPECT_EQ(gfx.ComponentListsRecorded() - before, c.recorded);
    // The same panel with the same changes, every list recorded anew.
    auto fresh = std::make_unique<testsupport::HostedManager>();
    FrameView freshView;
    BvCmpntGfxCtxt* freshContext = nullptr;
    LoadMixedPanel(*fresh, freshView, freshContext);
    for (auto* change : done) change(*fresh);
    const bvgfx::CImage expected = DrawOwnLists(*fresh, freshView);
    int differing = 0, drawn = 0;
    Compare(own, expected, differing, drawn);
    EXPECT_GT(drawn, kWidth * kHeight / 10);
    EXPECT_EQ(differing, 0);
    bvcmp::SetPlainShapeMergingEnabled(true);
  }
}

// Shapes that stop being plain and become plain again, several in one
// pass and not in the order of their lists, leave the merged picture that
// of the components' own lists, and once plain again are kept again.
TEST_F(PlainShapeMerging, ShapesThatStopAndStartBeingPlainAreMergedAndKeptAgain) {
  bvcmp::ManagerGfx& gfx = man->Gfx();
  Draw(true, true);
  uint64_t before = gfx.ComponentListsRecorded();
  Draw(true, true);
  const uint64_t others = gfx.ComponentListsRecorded() - before;
  const char* names[] = {"s70", "s8", "s43", "s0"};
  struct Step {
    const char* step;
    uint32_t seeThrough;
  };
  for (const Step& step : {Step{"see-through", 0x80000000u}, Step{"opaque again", 0}}) {
    SCOPED_TRACE(step.step);
    uint32_t colour = 0x203040;
    for (const char* name : names) ChangeShape(name, 4, (colour += 0x101010) | step.seeThrough);
    const bvgfx::CImage merged = Draw(true, true);
    const bvgfx::CImage own = Draw(false, true);
    int differing = 0, drawn = 0;
    Compare(merged, own, differing, drawn);
    EXPECT_GT(drawn, kWidth * kHeight / 10);
    EXPECT_LE(differing, kWidth * kHeight / 500) << differing << " pixels differ";
    Draw(true, true);
  }
  before = gfx.ComponentListsRecorded();
  Draw(true, true);
  EXPECT_EQ(gfx.ComponentListsRecorded() - before, others) << "a shape plain again was recorded again";
}

TEST_F(PlainShapeMerging, ADeletedShapeLeavesTheMergedPicture) {
  Draw(true, true);
  ASSERT_NE(man->Gfx().ViewLayerList(0), man->Gfx().LayerList(0, 0));
  for (const char* name : {"s0", "s1", "s2", "s40"}) {
    ScopedLock tree(man->TreeLock());
    man->DeleteSubtree(man->FindByName(name));
  }
  // The lists go at the end of a pass; the picture after it shows them gone.
  man->Gfx().RunPass();
  man->Gfx().RenderView(&view, 0);
  const bvgfx::CImage merged = view.Frame();
  const bvgfx::CImage own = Draw(false, true);
  int differing = 0, drawn = 0;
  Compare(merged, own, differing, drawn);
  EXPECT_LE(differing, kWidth * kHeight / 500) << differing << " pixels differ";
}

}  // namespace
