// The directories "Panel.LinkBar", "Panel.TextLabel" and "Panel.PCloud" on
// a small panel: a controller, shapes on layers 0, 2 and 3, and overlays
// made by the calls themselves. Redraw requests are read from the
// manager's dirty-layer mask while the graphics task is kept out of its
// pass (it would take the mask).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "api/overlays.h"
#include "base/lock/timedlock.h"
#include "components/model/managedpos.h"
#include "panel_calls.h"

namespace apitest {
namespace {

using rttest::CmpntText;

using Bar = bvcmp::BvCmpntLinkBar;
using Label = bvcmp::BvCmpntLabelText;
using Cloud = bvcmp::BvCmpntPointCloud;

// Both are 3 but belong to different calls: the first is a mode for the caps at the two ends, the
// second a mode for the bar between them.
constexpr uint32_t kCapCone = 3, kBarCylinder = 3;

// The value starts as a scalar of the element type and becomes an array when the dimension is
// added, so that has to happen before the first SetElement. An empty list gives an array with a
// dimension of 0.
BVE_Var FloatArray(const std::vector<double>& values) {
  BVE_Var v(bve::kTypeFloat, BVE_Value(0.0));
  v.AddDimension(uint32_t(values.size()));
  for (size_t i = 0; i < values.size(); ++i) v.SetElement(uint32_t(i), BVE_Value(values[i]));
  return v;
}

BVE_Var WordArray(const std::vector<uint32_t>& values) {
  BVE_Var v(bve::kTypeU32, BVE_Value(0u));
  v.AddDimension(uint32_t(values.size()));
  for (size_t i = 0; i < values.size(); ++i) v.SetElement(uint32_t(i), BVE_Value(values[i]));
  return v;
}

// For positions that went through sines, cosines or square roots. Values that are only stored and
// read back are compared exactly.
bool Near(const CPoint3D& a, const CPoint3D& b) {
  return std::fabs(a.x - b.x) < 1e-9 && std::fabs(a.y - b.y) < 1e-9 && std::fabs(a.z - b.z) < 1e-9;
}

// 0, 1, 2, ... n - 1.
std::vector<double> Ramp(size_t n) {
  std::vector<double> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = double(i);
  return out;
}

// Every test starts from the same four shapes: low at x = -5 on layer 0, high at x = 5 and other
// at y = 5 on layer 3, and mid at the origin on layer 2. Calls are made on behalf of ctrl.
class OverlayCalls : public PanelCalls {
 protected:
  void SetUp() override {
    PanelCalls::SetUp();
    Load({CmpntText{"ctrl"}});
    ctrl_ = Find("panel.ctrl");
    ASSERT_NE(ctrl_, nullptr);
    low_ = AddShape(Find("panel"), "low");
    low_->SetLocalPosition(-5, 0, 0);
    high_ = AddShape(Find("panel"), "high");
    high_->SetLocalPosition(5, 0, 0);
    high_->SetLayer(3);
    other_ = AddShape(Find("panel"), "other");
    other_->SetLocalPosition(0, 5, 0);
    other_->SetLayer(3);
    mid_ = AddShape(Find("panel"), "mid");
    mid_->SetLayer(2);
  }

  BVE_Var Do(const std::wstring& path, std::vector<Arg> args) { return Call(path.c_str(), ctrl_, std::move(args)); }
  BVE_Var DoWith(const std::wstring& path, std::vector<BVE_Var>& args) { return CallWith(path.c_str(), ctrl_, args); }
  // The handle a call answered, held as a macro's variable would hold it.
  static uint32_t Held(const BVE_Var& v) {
    // The reference is taken while the answer is still alive, so the object outlasts the temporary
    // value that carried its handle. A 0 names nothing and gets no reference.
    const uint32_t h = uint32_t(v.GetUnsigned(0, false));
    if (h) HandleAddRef(h);
    return h;
  }
  // The dirty-layer mask that `work` leaves, with the graphics task kept
  // out of its pass meanwhile.
  uint32_t Redraws(const std::function<void()>& work) {
    ScopedLock task(man->TaskLock());
    // The first take throws away requests from earlier steps, so the mask returned at the end
    // holds only what work asked for. The task lock has to cover both takes and the work between
    // them.
    man->TakeDirtyLayers();
    work();
    return man->TakeDirtyLayers();
  }
  BvCmpntPosition Record(uint32_t h) {
    // The position is copied out under the tree lock, so the caller can compare it afterwards
    // without holding anything. A handle that names no managed position gives a default position.
    ScopedLock hold(man->TreeLock());
    BvCmpntPositionManaged* m = BvCmpntPositionManaged::FromHandle(h);
    return m ? m->position : BvCmpntPosition();
  }
  uint32_t NewBar(const BvCmpnt* a, const BvCmpnt* b) { return Held(Do(L"Panel.LinkBar.Create", {H(a), H(b)})); }
  uint32_t NewLabel(uint32_t pos, const char* text = "t", unsigned mode = 0) {
    return Held(Do(L"Panel.TextLabel.Create", {Arg::Handle(pos), text, 0u, 0xFFFFFFFFu, mode}));
  }
  uint32_t NewCloud(uint32_t pos) { return Held(Do(L"Panel.PCloud.Create", {Arg::Handle(pos), 0u, 0xFFu})); }
  // A position handle at (x, y, z) turned by `degrees` about z.
  uint32_t Place(double x, double y, double z, double degrees = 0) {
    auto* p = new BvCmpntPositionManaged(0);
    p->position.SetPosition(CPoint3D(x, y, z));
    // A quaternion holds half the angle, hence the factor 0.5 after the step from degrees to
    // radians. For 90 degrees h is about 0.785 and z and w are both about 0.707.
    const double h = degrees * 0.017453292519943295 * 0.5;
    p->position.SetQuaternion(CQuaternion(0, 0, std::sin(h), std::cos(h)), false);
    const uint32_t handle = p->Register();
    // Takes a reference for the test, so the position stays when a label or another holder lets go
    // of it.
    HandleAddRef(handle);
    return handle;
  }

  BvCmpnt* ctrl_ = nullptr;
  BvCmpnt* low_ = nullptr;
  BvCmpnt* high_ = nullptr;
  BvCmpnt* other_ = nullptr;
  BvCmpnt* mid_ = nullptr;
};

// ---- handles that name no overlay of the family -----------------------------------------

TEST_F(OverlayCalls, ACallOnAnythingButItsOwnKindDoesNothing) {
  // One overlay of each kind is made, and each call is tried first with every handle that is not
  // of its kind and then with its own. The cases share these three overlays and run in table
  // order, so a bar hidden by the first case still has to ask for redraws in the later ones.
  const uint32_t bar = NewBar(low_, high_);
  const uint32_t label = NewLabel(low_->GetHandle());
  const uint32_t cloud = NewCloud(low_->GetHandle());
  ASSERT_TRUE(bar && label && cloud);
  const uint32_t position = Place(1, 2, 3);
  struct Case {
    const wchar_t* path;
    std::vector<Arg> rest;
    uint32_t own;     // a handle of the family's own kind
    bool getter;      // answers a handle instead of requesting a redraw
  };
  const std::vector<Case> cases = {
      {L"Panel.LinkBar.SetVisible", {0u}, bar, false},
      {L"Panel.LinkBar.SetStartPos", {H(high_), 1u}, bar, false},
      {L"Panel.LinkBar.SetEndPos", {H(high_), 1u}, bar, false},
      {L"Panel.LinkBar.SetStartAdjustment", {1u, 0.5}, bar, false},
      {L"Panel.LinkBar.SetEndAdjustment", {1u, 0.5}, bar, false},
      {L"Panel.LinkBar.SetStartGfx", {kCapCone, 0u, 1.0, 1.0}, bar, false},
      {L"Panel.LinkBar.SetBarGfx", {kBarCylinder, 0u, 1.0}, bar, false},
      {L"Panel.LinkBar.SetEndGfx", {kCapCone, 0u, 1.0, 1.0}, bar, false},
      {L"Panel.LinkBar.Update", {}, bar, false},
      {L"Panel.LinkBar.GetStartPos", {0u}, bar, true},
      {L"Panel.LinkBar.GetBarPos", {}, bar, true},
      {L"Panel.LinkBar.GetEndPos", {0u}, bar, true},
      {L"Panel.TextLabel.SetVisible", {0u}, label, false},
      {L"Panel.TextLabel.SetPos", {H(high_), 1u}, label, false},
      {L"Panel.TextLabel.SetOffset", {1.0, 2.0, 3.0}, label, false},
      {L"Panel.TextLabel.SetText", {"x"}, label, false},
      {L"Panel.TextLabel.SetScale", {2.0, 2.0}, label, false},
      {L"Panel.TextLabel.SetColors", {1u, 2u}, label, false},
      {L"Panel.TextLabel.SetViewMode", {0u, 4u}, label, false},
      {L"Panel.TextLabel.Update", {}, label, false},
      {L"Panel.TextLabel.GetPos", {0u, 1u}, label, true},
      {L"Panel.PCloud.SetVisible", {0u}, cloud, false},
      {L"Panel.PCloud.SetPos", {H(high_), 0u}, cloud, false},
      {L"Panel.PCloud.SetGridPoint", {0, 0, 1.0, 1.0, 1.0}, cloud, false},
      {L"Panel.PCloud.SetGridColor", {0, 0, 1u}, cloud, false},
      {L"Panel.PCloud.SetColor", {1u}, cloud, false},
      {L"Panel.PCloud.SetMode", {2u}, cloud, false},
      {L"Panel.PCloud.SetPointLight", {1u}, cloud, false},
      {L"Panel.PCloud.Update", {}, cloud, false},
      {L"Panel.PCloud.GetPos", {0u}, cloud, true},
  };
  // The wrong handles are 0, a number that names nothing, a component, a plain position, and the
  // overlays of the other two families. The last group shows that being an overlay is not enough;
  // the kind has to match.
  const uint32_t strangers[] = {0, 0x7FFFFFFF, ctrl_->GetHandle(), position, bar, label, cloud};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.path)));
    for (uint32_t stranger : strangers) {
      if (stranger == c.own) continue;
      SCOPED_TRACE(stranger);
      std::vector<Arg> args{Arg::Handle(stranger)};
      args.insert(args.end(), c.rest.begin(), c.rest.end());
      BVE_Var answer;
      // A refused call must leave the mask empty. Its answer keeps the call's shape: a getter
      // gives a value of handle type holding 0, a setter gives a value of type 0.
      EXPECT_EQ(Redraws([&] { answer = Do(c.path, args); }), 0u);
      if (c.getter) {
        EXPECT_EQ(answer.Type(), bve::kTypeHandle);
        EXPECT_EQ(answer.GetUnsigned(0, false), 0u);
      } else {
        EXPECT_EQ(answer.Type(), 0u);
      }
    }
    // The family's own handle acts: a setter repaints the overlay's layer
    // (0), a getter answers a handle.
    std::vector<Arg> args{Arg::Handle(c.own)};
    args.insert(args.end(), c.rest.begin(), c.rest.end());
    BVE_Var answer;
    // Layer 0 is bit 1 of the mask, value 2, because a layer's bit lies one above its number. Only
    // that bit is checked, since a call may name another layer as well.
    const uint32_t mask = Redraws([&] { answer = Do(c.path, args); });
    if (c.getter)
      EXPECT_NE(answer.GetUnsigned(0, false), 0u);
    else
      EXPECT_EQ(mask & 2u, 2u);
  }
}

// ---- link bars ------------------------------------------------------------------------------

TEST_F(OverlayCalls, ABarTakesTheLayerOfWhatItJoins) {
  // A number that names no object. A bar still keeps it as the handle to follow, and an end that
  // has never resolved stays at the origin.
  const uint32_t nothing = 0x7FFFFFFF;
  struct Case {
    uint32_t start, end;
    int32_t layer;
    uint32_t redraws;  // what Create requests
  };
  // The start's layer counts when its handle resolves, otherwise the end's, so low with high gives
  // 0 although high is on 3. Create asks for a redraw only when the bar leaves layer 0, and the
  // request names that layer (bit 1), not the one it moves to.
  const Case cases[] = {
      {high_->GetHandle(), other_->GetHandle(), 3, 1u << 1},
      {nothing, mid_->GetHandle(), 2, 1u << 1},
      {low_->GetHandle(), high_->GetHandle(), 0, 0},
      {nothing, nothing, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " " << c.end);
    uint32_t bar = 0;
    EXPECT_EQ(Redraws([&] { bar = Held(Do(L"Panel.LinkBar.Create", {Arg::Handle(c.start), Arg::Handle(c.end)})); }),
              c.redraws);
    ASSERT_NE(bar, 0u);
    Bar* b = BvQuorvantApi_LinkBar_Handle::FromHandle(bar);
    ASSERT_NE(b, nullptr);
    ScopedLock hold(man->TreeLock());
    EXPECT_EQ(b->Layer(), c.layer);
    EXPECT_EQ(b->GetPart(Bar::Part_Start).tracked, c.start) << "both ends follow their handles";
    EXPECT_EQ(b->GetPart(Bar::Part_End).tracked, c.end);
    if (c.start == nothing && c.end == nothing) {
      EXPECT_EQ(b->GetPart(Bar::Part_Start).position.Position(), CPoint3D(0, 0, 0));
      EXPECT_EQ(b->GetPart(Bar::Part_End).position.Position(), CPoint3D(0, 0, 0));
    }
  }
}

TEST_F(OverlayCalls, BarGraphicsStoreModesColoursAndSizes) {
  const uint32_t bar = NewBar(low_, high_);
  Bar* b = BvQuorvantApi_LinkBar_Handle::FromHandle(bar);
  ASSERT_NE(b, nullptr);
  // The first size runs across the bar and is stored as height, the second runs along it and is
  // stored as width. The negative -4.0 is kept as width 4 with the mirrored flag.
  Do(L"Panel.LinkBar.SetStartGfx", {Arg::Handle(bar), kCapCone, 0x00FF0000u, 2.5, -4.0});
  Do(L"Panel.LinkBar.SetBarGfx", {Arg::Handle(bar), kBarCylinder, 0xFF000000u, 3.0});
  Do(L"Panel.LinkBar.SetEndGfx", {Arg::Handle(bar), 4u, 0x80000000u, 0.1, 0.5});
  Do(L"Panel.LinkBar.SetEndAdjustment", {Arg::Handle(bar), 1u, -0.25});
  ScopedLock hold(man->TreeLock());
  const bvcmp::BvLinkBarPart& start = b->GetPart(Bar::Part_Start);
  EXPECT_EQ(start.mode, kCapCone);
  // Length along the bar 4 (mirrored), width across 2.5.
  EXPECT_EQ(start.width, 4.0);
  EXPECT_TRUE(start.mirrored);
  EXPECT_EQ(start.height, 2.5);
  // Colour words hold red in the lowest byte, then green, then blue, so 0x00FF0000 is blue. The
  // top byte is transparency and not opacity, so 0 there gives w = 1.
  EXPECT_EQ(start.colour, CPoint4D(0, 0, 1, 1));
  const bvcmp::BvLinkBarPart& barPart = b->GetPart(Bar::Part_Bar);
  EXPECT_EQ(barPart.mode, kBarCylinder);
  EXPECT_EQ(barPart.colour.w, 0.0) << "a top byte of FF is fully transparent";
  EXPECT_EQ(barPart.width, 3.0);
  // The bar's width is also kept as the x scale of its position, so the two have to change
  // together.
  EXPECT_EQ(barPart.position.scaleX, 3.0);
  const bvcmp::BvLinkBarPart& end = b->GetPart(Bar::Part_End);
  // The top byte 0x80 is 128, so the opacity is 1 - 128/255, about 0.498.
  EXPECT_DOUBLE_EQ(end.colour.w, 1.0 - 128.0 / 255.0);
  // The size 0.1 passes through a float, and the widened result differs from the double 0.1, so
  // the expected value has to be rounded in the same way.
  EXPECT_EQ(end.height, double(0.1f)) << "sizes carry single precision";
  EXPECT_FALSE(end.mirrored);
  EXPECT_EQ(end.adjustment, 1u);
  EXPECT_EQ(end.extraOffset, -0.25);
}

TEST_F(OverlayCalls, BarGettersAnswerTheTrackedHandleOrACopy) {
  const uint32_t bar = NewBar(low_, high_);
  // A tracking start answers the very handle it follows.
  EXPECT_EQ(Do(L"Panel.LinkBar.GetStartPos", {Arg::Handle(bar), 1u}).GetUnsigned(0, false), low_->GetHandle());
  // With Track 0 the answer is a new position object even though the end follows high. It is held
  // so that its record can be read again after high has moved.
  const uint32_t copy = Held(Do(L"Panel.LinkBar.GetEndPos", {Arg::Handle(bar), 0u}));
  EXPECT_NE(copy, high_->GetHandle());
  EXPECT_EQ(Record(copy).Position(), CPoint3D(5, 0, 0));
  // The bar follows a component that moves.
  Call(L"Panel.Position.MoveBy", ctrl_, {H(high_), 0.0, 4.0, 0.0});
  EXPECT_EQ(Record(Held(Do(L"Panel.LinkBar.GetEndPos", {Arg::Handle(bar), 0u}))).Position(), CPoint3D(5, 4, 0));
  EXPECT_EQ(Record(copy).Position(), CPoint3D(5, 0, 0)) << "a copy stays where it was";
  // The bar's own position: the midpoint, length along z.
  const uint32_t mid1 = Held(Do(L"Panel.LinkBar.GetBarPos", {Arg::Handle(bar)}));
  const uint32_t mid2 = Held(Do(L"Panel.LinkBar.GetBarPos", {Arg::Handle(bar)}));
  EXPECT_NE(mid1, mid2);
  // The ends are now at (-5, 0, 0) and (5, 4, 0), so the midpoint is (0, 2, 0) and the length in
  // scaleZ is the root of 10 * 10 + 4 * 4, about 10.77.
  EXPECT_TRUE(Near(Record(mid1).Position(), CPoint3D(0, 2, 0)));
  EXPECT_NEAR(Record(mid1).scaleZ, std::sqrt(100.0 + 16.0), 1e-9);
  // A start attached without tracking answers a copy even with Track.
  Do(L"Panel.LinkBar.SetStartPos", {Arg::Handle(bar), H(mid_), 0u});
  const uint32_t start = Held(Do(L"Panel.LinkBar.GetStartPos", {Arg::Handle(bar), 1u}));
  EXPECT_NE(start, 0u);
  EXPECT_NE(start, mid_->GetHandle());
}

TEST_F(OverlayCalls, TheRedrawRequestNamesTheBarsLayer) {
  const uint32_t bar = NewBar(low_, high_);
  BvCmpnt* shape = AddShape(Find("panel"), "far");
  struct Case {
    int32_t layer;
    uint32_t bit;
  };
  // A layer n asks for bit n + 1: 3 gives bit 4 and 30 gives the top bit, 31. Layer 31 would need
  // a bit 32 that the mask does not have, and it falls to bit 0, where -1 ends up as well.
  const Case cases[] = {{0, 1u << 1}, {3, 1u << 4}, {30, 1u << 31}, {31, 1u}, {-1, 1u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layer);
    shape->SetLayer(c.layer);
    Do(L"Panel.LinkBar.SetStartPos", {Arg::Handle(bar), H(shape), 1u});
    {
      // The drawing moves a bar after the layer of what it follows.
      ScopedLock hold(man->TreeLock());
      // The layer changes only when the bar is told to look again, so this step is needed before
      // the request below can name the new one. The start decides here, although the end stays on
      // layer 3.
      BvQuorvantApi_LinkBar_Handle::FromHandle(bar)->UpdateLayer();
    }
    EXPECT_EQ(Redraws([&] { Do(L"Panel.LinkBar.Update", {Arg::Handle(bar)}); }), c.bit);
  }
}

TEST_F(OverlayCalls, EnableAutoSwitchesAComponentsOwnLinksAndMarksItOnlyOnAChange) {
  ASSERT_TRUE(low_->AutoLinks());
  // Marks the subtree changed only when the flag changes: a mark shows as
  // the graphics-built flag taken away.
  const auto marked = [&](const std::vector<Arg>& args) {
    {
      ScopedLock hold(man->TreeLock());
      // The flag is set by hand before every call, so that finding it gone afterwards can only
      // mean that this call marked the component. The lock is released before the call.
      low_->SetStateFlags(low_->GetStateFlags() | bvcmp::kStateGraphicsBuilt);
    }
    Do(L"Panel.LinkBar.EnableAuto", args);
    ScopedLock hold(man->TreeLock());
    return (low_->GetStateFlags() & bvcmp::kStateGraphicsBuilt) == 0;
  };
  EXPECT_TRUE(marked({H(low_), 0u}));
  EXPECT_FALSE(low_->AutoLinks());
  // The links are already off, so a second switch-off must not mark the component. The next call
  // passes 7 to show that a value other than 1 also counts as on.
  EXPECT_FALSE(marked({H(low_), 0u}));
  EXPECT_FALSE(low_->AutoLinks());
  EXPECT_TRUE(marked({H(low_), 7u}));
  EXPECT_TRUE(low_->AutoLinks());
  // A handle that names no component changes nothing.
  EXPECT_FALSE(marked({Arg::Handle(0x7FFFFFF0u), 0u}));
  EXPECT_TRUE(low_->AutoLinks());
}

// ---- text labels ---------------------------------------------------------------------------

TEST_F(OverlayCalls, ALabelFollowsItsPositionOnItsLayer) {
  uint32_t label = 0;
  // The label ends up on layer 3, yet the request seen is for bit 1, layer 0, where it was before
  // it took the layer of high.
  EXPECT_EQ(Redraws([&] { label = NewLabel(high_->GetHandle(), "hot", 4); }), 1u << 1);
  Label* l = BvQuorvantApi_TextLabel_Handle::FromHandle(label);
  ASSERT_NE(l, nullptr);
  {
    ScopedLock hold(man->TreeLock());
    EXPECT_EQ(l->Layer(), 3);
    EXPECT_EQ(l->Text(), "hot");
    EXPECT_EQ(l->ViewMode(), 4u);
    EXPECT_TRUE(l->RefreshPending()) << "the box flag was switched on";
    EXPECT_EQ(l->Back().w, 0.0) << "-1 is transparent";
  }
  // The followed handle itself is answered only when Track is 1 and the offset is not asked for;
  // the other combinations tried below give a new position object.
  EXPECT_EQ(Do(L"Panel.TextLabel.GetPos", {Arg::Handle(label), 1u, 0u}).GetUnsigned(0, false), high_->GetHandle());
  // With the offset applied, or without tracking: a copy that stays put.
  const uint32_t withOffset = Held(Do(L"Panel.TextLabel.GetPos", {Arg::Handle(label), 1u, 1u}));
  EXPECT_NE(withOffset, high_->GetHandle());
  const uint32_t copy = Held(Do(L"Panel.TextLabel.GetPos", {Arg::Handle(label), 0u, 0u}));
  EXPECT_EQ(Record(copy).Position(), CPoint3D(5, 0, 0));
  Call(L"Panel.Position.MoveBy", ctrl_, {H(high_), 1.0, 0.0, 0.0});
  EXPECT_EQ(Record(Held(Do(L"Panel.TextLabel.GetPos", {Arg::Handle(label), 0u, 0u}))).Position(), CPoint3D(6, 0, 0));
  EXPECT_EQ(Record(copy).Position(), CPoint3D(5, 0, 0));
}

TEST_F(OverlayCalls, TheOffsetIsTurnedIntoThePositionsAxes) {
  // The position is turned by 90 degrees about z, so the offset (1, 0, 0) along its own x axis
  // becomes (0, 1, 0) on the panel. Added to (1, 1, 0) that gives (1, 2, 0); without the offset
  // the answer stays (1, 1, 0).
  const uint32_t turned = Place(1, 1, 0, 90);
  const uint32_t label = NewLabel(turned);
  Do(L"Panel.TextLabel.SetOffset", {Arg::Handle(label), 1.0, 0.0, 0.0});
  const BvCmpntPosition moved = Record(Held(Do(L"Panel.TextLabel.GetPos", {Arg::Handle(label), 0u, 1u})));
  EXPECT_TRUE(Near(moved.Position(), CPoint3D(1, 2, 0))) << moved.x << " " << moved.y << " " << moved.z;
  const BvCmpntPosition plain = Record(Held(Do(L"Panel.TextLabel.GetPos", {Arg::Handle(label), 0u, 0u})));
  EXPECT_TRUE(Near(plain.Position(), CPoint3D(1, 1, 0)));
}

TEST_F(OverlayCalls, LabelViewModesColoursAndScales) {
  struct Case {
    // The result is before without the clear bits, then with the set bits added. Clearing comes
    // first, which is why 1 with 1 in both stays 1, and why 4 with 2 set gives 6.
    uint32_t before, clear, set, after;
    bool stale;
  };
  const Case cases[] = {
      {7, 7, 0, 0, true},  // every flag cleared, the box flag among them
      {1, 1, 1, 1, false}, // a flag named in both stays set
      {0, 0, 1, 1, false}, // the scale flag alone leaves the box push alone
      {0, 0, 4, 4, true},
      {4, 0, 2, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << " clear " << c.clear << " set " << c.set);
    const uint32_t label = NewLabel(low_->GetHandle(), "m", c.before);
    Label* l = BvQuorvantApi_TextLabel_Handle::FromHandle(label);
    ASSERT_NE(l, nullptr);
    // Made with the box flag, the label waits for the push already (the
    // drawing clears that).
    const bool staleBefore = l->RefreshPending();
    EXPECT_EQ(staleBefore, (c.before & 4) != 0);
    Do(L"Panel.TextLabel.SetViewMode", {Arg::Handle(label), c.clear, c.set});
    ScopedLock hold(man->TreeLock());
    EXPECT_EQ(l->ViewMode(), c.after);
    // A label made with the box flag is already waiting, so the call's own effect cannot be told
    // apart there. The stale column is therefore compared only for rows that start without that
    // flag.
    if (!staleBefore) {
      EXPECT_EQ(l->RefreshPending(), c.stale);
    }
  }
  const uint32_t label = NewLabel(low_->GetHandle());
  Do(L"Panel.TextLabel.SetColors", {Arg::Handle(label), 0x000000FFu, 0xFFFFFFFFu});
  Do(L"Panel.TextLabel.SetScale", {Arg::Handle(label), 0.1, 3.0});
  Do(L"Panel.TextLabel.SetText", {Arg::Handle(label), "changed"});
  Label* l = BvQuorvantApi_TextLabel_Handle::FromHandle(label);
  ScopedLock hold(man->TreeLock());
  EXPECT_EQ(l->Fore(), CPoint4D(1, 0, 0, 1));
  EXPECT_EQ(l->Back().w, 0.0);
  EXPECT_EQ(l->WidthScale(), double(0.1f)) << "single precision widened";
  EXPECT_EQ(l->HeightScale(), 3.0);
  EXPECT_EQ(l->Text(), "changed");
}

// ---- point clouds ------------------------------------------------------------------------------

class CloudCalls : public OverlayCalls {
 protected:
  // Starts each test with an empty cloud that follows low and so stays on layer 0. The plain
  // pointer c_ is valid because the reference on cloud_ keeps the object.
  void SetUp() override {
    OverlayCalls::SetUp();
    cloud_ = NewCloud(low_->GetHandle());
    c_ = BvQuorvantApi_PCloud_Handle::FromHandle(cloud_);
    ASSERT_NE(c_, nullptr);
  }
  // This and the two helpers below take the tree lock for a single read and return a copy, so
  // tests can call them without holding the lock.
  size_t Count() {
    ScopedLock hold(man->TreeLock());
    return c_->Count();
  }
  size_t Stride() {
    ScopedLock hold(man->TreeLock());
    return c_->Stride();
  }
  CPoint3D Point(size_t i) {
    ScopedLock hold(man->TreeLock());
    return c_->Point(i);
  }
  // Fills a grid of `columns` x `rows` points from one XYZ array.
  void Grid(uint32_t columns, uint32_t rows) {
    // The array holds three floats for each point, but the two numbers passed after it are points:
    // the row width and the total. Grid(4, 3) passes 36 floats, width 4 and count 12.
    std::vector<BVE_Var> args{BVE_Var(bve::kTypeHandle, BVE_Value(cloud_)), FloatArray(Ramp(3 * columns * rows)),
                              BVE_Var(bve::kTypeU32, BVE_Value(columns)),
                              BVE_Var(bve::kTypeU32, BVE_Value(columns * rows))};
    DoWith(L"Panel.PCloud.SetGrid", args);
  }

  uint32_t cloud_ = 0;
  Cloud* c_ = nullptr;
};

TEST_F(CloudCalls, CreateFollowsItsPositionOnItsLayer) {
  uint32_t cloud = 0;
  // As with a label, the redraw asked for on creation names layer 0 although the cloud ends up on
  // layer 3. The colour word 0x0000FF00 is opaque green.
  EXPECT_EQ(Redraws([&] { cloud = Held(Do(L"Panel.PCloud.Create", {H(high_), 2u, 0x0000FF00u})); }), 1u << 1);
  Cloud* c = BvQuorvantApi_PCloud_Handle::FromHandle(cloud);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Tracked(), high_->GetHandle());
  ScopedLock hold(man->TreeLock());
  EXPECT_EQ(c->Layer(), 3);
  EXPECT_EQ(c->Mode(), 2u);
  EXPECT_EQ(c->WholeColour(), CPoint4D(0, 1, 0, 1));
  EXPECT_EQ(c->Count(), 0u) << "no points until a Set call";
}

TEST_F(CloudCalls, PositionsFollowedOrFixed) {
  EXPECT_EQ(Do(L"Panel.PCloud.GetPos", {Arg::Handle(cloud_), 1u}).GetUnsigned(0, false), low_->GetHandle());
  Do(L"Panel.PCloud.SetPos", {Arg::Handle(cloud_), H(high_), 0u});
  // Attaching without tracking copies the place of high and drops the followed handle to 0, which
  // is how a fixed cloud is told from one that follows.
  EXPECT_EQ(c_->Tracked(), 0u);
  // A fixed cloud answers a new copy even with Track, never 0.
  const uint32_t copy = Held(Do(L"Panel.PCloud.GetPos", {Arg::Handle(cloud_), 1u}));
  EXPECT_NE(copy, 0u);
  EXPECT_NE(copy, high_->GetHandle());
  EXPECT_EQ(Record(copy).Position(), CPoint3D(5, 0, 0));
  Do(L"Panel.PCloud.SetPos", {Arg::Handle(cloud_), H(mid_), 1u});
  EXPECT_EQ(c_->Tracked(), mid_->GetHandle());
}

TEST_F(CloudCalls, PointCountsAreCutToWhatTheArraysHold) {
  struct Case {
    uint32_t elements;
    size_t points;
  };
  // The array has 10 floats, which make 3 whole points and one float left over that is ignored.
  // The count is in points, so 100 is cut to 3; 0xFFFFFFFF must be cut as well and not wrap when
  // multiplied by 3.
  const Case cases[] = {{100, 3}, {2, 2}, {0, 0}, {0xFFFFFFFFu, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elements);
    std::vector<BVE_Var> args{BVE_Var(bve::kTypeHandle, BVE_Value(cloud_)), FloatArray(Ramp(10)),
                              BVE_Var(bve::kTypeU32, BVE_Value(c.elements))};
    // The redraw is asked for in every row, also when the result is no points at all, because the
    // old points have to disappear.
    EXPECT_EQ(Redraws([&] { DoWith(L"Panel.PCloud.SetPoints", args); }), 1u << 1);
    EXPECT_EQ(Count(), c.points);
    EXPECT_EQ(Stride(), 0u);
    if (c.points >= 2) {
      // With the ramp as data each coordinate equals its index in the array, so point 1 is
      // elements 3, 4 and 5.
      EXPECT_EQ(Point(1), CPoint3D(3, 4, 5));
    }
  }
}

TEST_F(CloudCalls, OffsetWordsChooseStartsAndStep) {
  struct Case {
    size_t nx, ny, nz;
    uint32_t offsets, elements;
    size_t points;
    CPoint3D second;  // point 1 when there is one
  };
  // The top byte of the offset word is the step, and the bytes below it are the first elements of
  // Z, Y and X. For 0x02000100 X gives 5 points from 10 elements, Y 5 from the 9 left after
  // element 0, and Z 4 from 7; the shortest axis sets the count.
  const Case cases[] = {
      // Step 2, Y from element 1: min(5, 5, 4) points.
      {10, 10, 7, 0x02000100u, 100, 4, CPoint3D(2, 3, 2)},
      {10, 10, 7, 0x02000100u, 3, 3, CPoint3D(2, 3, 2)},
      // Step 1 (ss 0), every axis from element 5.
      {10, 10, 10, 0x00050505u, 100, 5, CPoint3D(6, 6, 6)},
      // An offset past an axis's end leaves no points.
      {10, 10, 4, 0x00050000u, 100, 0, CPoint3D()},
      {10, 10, 10, 0xFF000000u, 100, 1, CPoint3D()},
      {0, 10, 10, 0, 100, 0, CPoint3D()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.offsets << " " << std::dec << c.elements);
    std::vector<BVE_Var> args{BVE_Var(bve::kTypeHandle, BVE_Value(cloud_)),
                              FloatArray(Ramp(c.nx)),
                              FloatArray(Ramp(c.ny)),
                              FloatArray(Ramp(c.nz)),
                              BVE_Var(bve::kTypeU32, BVE_Value(c.offsets)),
                              BVE_Var(bve::kTypeU32, BVE_Value(c.elements))};
    if (c.nx == 0) args[1] = BVE_Var(bve::kTypeFloat, BVE_Value(0.0)), args[1].AddDimension(0);
    DoWith(L"Panel.PCloud.SetPointsEx", args);
    EXPECT_EQ(Count(), c.points);
    if (c.points >= 2) {
      // Point 1 lies one step past each axis's start. With step 2 and Y starting at 1 that is 0 +
      // 2, 1 + 2 and 0 + 2, so (2, 3, 2).
      EXPECT_EQ(Point(1), c.second);
    }
  }
}

TEST_F(CloudCalls, GridsAreWholeRowsOfStrips) {
  struct Case {
    uint32_t width, elements;
    size_t count, stride;
  };
  // A grid of w columns and r whole rows becomes r - 1 strips of 2 * w vertices, because inner
  // rows are used by the strip on either side. Elements that do not fill a row are dropped, so
  // width 5 keeps 10 of 12.
  const Case cases[] = {
      {4, 12, 16, 8},   // 3 rows: 2 strips of 8
      {5, 12, 10, 10},  // cut to 2 rows: 1 strip of 10
      {6, 12, 12, 12},
      {11, 12, 0, 22},  // fewer than two whole rows: no vertices
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    std::vector<BVE_Var> args{BVE_Var(bve::kTypeHandle, BVE_Value(cloud_)), FloatArray(Ramp(36)),
                              BVE_Var(bve::kTypeU32, BVE_Value(c.width)), BVE_Var(bve::kTypeU32, BVE_Value(c.elements))};
    EXPECT_EQ(Redraws([&] { DoWith(L"Panel.PCloud.SetGrid", args); }), 1u << 1);
    EXPECT_EQ(Count(), c.count);
    EXPECT_EQ(Stride(), c.stride);
  }
  // A width of 0, or one not below the count, changes nothing and requests
  // no redraw.
  Grid(4, 3);
  for (uint32_t width : {0u, 12u, 13u}) {
    SCOPED_TRACE(width);
    std::vector<BVE_Var> args{BVE_Var(bve::kTypeHandle, BVE_Value(cloud_)), FloatArray(Ramp(36)),
                              BVE_Var(bve::kTypeU32, BVE_Value(width)), BVE_Var(bve::kTypeU32, BVE_Value(12u))};
    EXPECT_EQ(Redraws([&] { DoWith(L"Panel.PCloud.SetGrid", args); }), 0u);
    EXPECT_EQ(Count(), 16u);
  }
  // The same grid through three axes: point (row 1, column 0) pairs with
  // (row 0, column 0) in strip 0.
  std::vector<BVE_Var> args{BVE_Var(bve::kTypeHandle, BVE_Value(cloud_)),
                            FloatArray(Ramp(12)),
                            FloatArray(Ramp(12)),
                            FloatArray(Ramp(12)),
                            BVE_Var(bve::kTypeU32, BVE_Value(0u)),
                            BVE_Var(bve::kTypeU32, BVE_Value(3u)),
                            BVE_Var(bve::kTypeU32, BVE_Value(9u))};
  DoWith(L"Panel.PCloud.SetGridEx", args);
  // Nine elements at width 3 are 3 rows, so 2 strips of 6 vertices. Vertices alternate between a
  // row and the next one, so vertex 1 is row 1, column 0, which is element 3 of each ramp.
  EXPECT_EQ(Count(), 12u);
  EXPECT_EQ(Point(1), CPoint3D(3, 3, 3));
}

TEST_F(CloudCalls, FlatGrids) {
  struct Case {
    int32_t width, height;
    size_t origin;  // elements of the origin array
    size_t count;
  };
  // Width is the number of points in a row and height the number of strips, so the count is 2 *
  // width * height: 3 by 1 gives 6 and 2 by 2 gives 8. A count of 0 in the table stands for a
  // refused call.
  const Case cases[] = {
      {3, 1, 3, 6},
      {2, 2, 3, 8},
      {3, 0, 3, 0},
      {0, 3, 3, 0},
      {-1, 3, 3, 0},
      {3, 1, 2, 0},  // an origin of fewer than three elements
      // Far more vertices than any panel needs: refused, not allocated.
      {0x7FFFFFFF, 0x7FFFFFFF, 3, 0},
      {100000, 100000, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    // Every case starts from a grid of 4 vertices, a count that no accepted case produces, so a
    // refused call can be told from one that emptied or replaced the grid.
    Grid(2, 2);
    ASSERT_EQ(Count(), 4u);
    std::vector<BVE_Var> args{BVE_Var(bve::kTypeHandle, BVE_Value(cloud_)),
                              FloatArray(std::vector<double>(c.origin, 1.0)),
                              FloatArray({1, 0, 0}),
                              FloatArray({0, 1, 0}),
                              BVE_Var(bve::kTypeS32, BVE_Value(c.width)),
                              BVE_Var(bve::kTypeS32, BVE_Value(c.height))};
    DoWith(L"Panel.PCloud.SetGridFlat", args);
    EXPECT_EQ(Count(), c.count == 0 ? 4u : c.count);
    if (c.count == 6) {
      // The origin is (1, 1, 1) and the axes are unit steps along x and y. Vertex 1 is one step up
      // in column 0, and vertex 4 is column 2 of the lower row, hence x = 3.
      EXPECT_EQ(Point(0), CPoint3D(1, 1, 1));
      EXPECT_EQ(Point(1), CPoint3D(1, 2, 1));
      EXPECT_EQ(Point(4), CPoint3D(3, 1, 1));
    }
  }
}

TEST_F(CloudCalls, GridPointsAndColoursLandInEveryStripThatHoldsThem) {
  struct Case {
    int32_t x, y;
    size_t changed;
  };
  // The grid has columns 0 to 3 and rows 0 to 2. A point of the middle row belongs to both strips
  // and changes two vertices, one of an outer row changes one, and an index off the grid changes
  // none.
  const Case cases[] = {{1, 1, 2}, {1, 0, 1}, {1, 2, 1}, {4, 0, 0}, {-1, 0, 0}, {0, 3, 0}, {3, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    Grid(4, 3);
    std::vector<CPoint3D> before;
    // The vertices are noted before the call. The ramp holds no negative numbers, so the point
    // (-1, -2, -3) cannot match an old vertex, and each vertex written is counted.
    for (size_t i = 0; i < Count(); ++i) before.push_back(Point(i));
    EXPECT_EQ(Redraws([&] { Do(L"Panel.PCloud.SetGridPoint", {Arg::Handle(cloud_), c.x, c.y, -1.0, -2.0, -3.0}); }),
              1u << 1)
        << "a redraw in every case";
    size_t changed = 0;
    for (size_t i = 0; i < Count(); ++i)
      if (!(Point(i) == before[i])) {
        ++changed;
        EXPECT_EQ(Point(i), CPoint3D(-1, -2, -3));
      }
    EXPECT_EQ(changed, c.changed);
  }
  // A colour at a point off the grid still completes the colour list.
  Grid(4, 3);
  // One colour for the whole cloud turns the list of point colours off, which gives the next call
  // a state in which it has to build that list.
  Do(L"Panel.PCloud.SetColor", {Arg::Handle(cloud_), 0x000000FFu});
  {
    ScopedLock hold(man->TreeLock());
    EXPECT_EQ(c_->State() & Cloud::kPointColours, 0u);
  }
  Do(L"Panel.PCloud.SetGridColor", {Arg::Handle(cloud_), 9, 9, 0x00FF0000u});
  {
    ScopedLock hold(man->TreeLock());
    EXPECT_NE(c_->State() & Cloud::kPointColours, 0u);
    // The list was filled from the cloud's own red, and since (9, 9) is not on the grid no vertex
    // took the blue that was passed.
    for (size_t i = 0; i < c_->Count(); ++i) EXPECT_EQ(c_->Colour(i), CPoint4D(1, 0, 0, 1));
  }
  Do(L"Panel.PCloud.SetGridColor", {Arg::Handle(cloud_), 1, 1, 0x00FF0000u});
  ScopedLock hold(man->TreeLock());
  size_t blue = 0;
  for (size_t i = 0; i < c_->Count(); ++i) blue += c_->Colour(i) == CPoint4D(0, 0, 1, 1) ? 1 : 0;
  // Point (1, 1) lies in the middle row, so both strips hold it and two vertices turn blue.
  EXPECT_EQ(blue, 2u);
}

TEST_F(CloudCalls, ColourListsModesAndLight) {
  // Twelve floats make the 4 points that the colour lists below are spread over.
  std::vector<BVE_Var> points{BVE_Var(bve::kTypeHandle, BVE_Value(cloud_)), FloatArray(Ramp(12)),
                              BVE_Var(bve::kTypeU32, BVE_Value(4u))};
  DoWith(L"Panel.PCloud.SetPoints", points);
  struct Case {
    std::vector<uint32_t> words;
    uint32_t elements;
    std::vector<CPoint4D> colours;
  };
  const CPoint4D red(1, 0, 0, 1), green(0, 1, 0, 1);
  // Vertex i takes colour i * n / 4 of n usable colours. With n = 2 that is 0, 0, 1, 1; with one
  // word and a count of 50, n is cut to 1 and every vertex gets that colour.
  const Case cases[] = {
      {{0xFF, 0xFF00, 0xFF, 0xFF00}, 4, {red, green, red, green}},
      // Two colours stretched over four points.
      {{0xFF, 0xFF00}, 2, {red, red, green, green}},
      // Elements cut to the array.
      {{0xFF00}, 50, {green, green, green, green}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.size());
    std::vector<BVE_Var> args{BVE_Var(bve::kTypeHandle, BVE_Value(cloud_)), WordArray(c.words),
                              BVE_Var(bve::kTypeU32, BVE_Value(c.elements))};
    DoWith(L"Panel.PCloud.SetColors", args);
    ScopedLock hold(man->TreeLock());
    std::vector<CPoint4D> colours;
    for (size_t i = 0; i < c_->Count(); ++i) colours.push_back(c_->Colour(i));
    EXPECT_EQ(colours, c.colours);
    // Setting a list also replaces the colour of the whole cloud with the first entry.
    EXPECT_EQ(c_->WholeColour(), c.colours[0]);
  }
  Do(L"Panel.PCloud.SetMode", {Arg::Handle(cloud_), 7u});
  Do(L"Panel.PCloud.SetPointLight", {Arg::Handle(cloud_), 1u});
  Do(L"Panel.PCloud.SetVisible", {Arg::Handle(cloud_), 0u});
  ScopedLock hold(man->TreeLock());
  EXPECT_EQ(c_->Mode(), 7u) << "stored as given";
  EXPECT_TRUE(c_->PointLight());
  EXPECT_FALSE(c_->Visible());
  EXPECT_EQ(c_->Count(), 4u) << "hidden, not emptied";
}

// ---- overlays and the drawing -------------------------------------------------------------------

// The drawing moves overlays after the layer of what they follow, under the
// component-tree lock, while macros on other threads change them and ask
// for redraws (a race only the thread checker sees; here it must end with
// the overlays intact).
TEST_F(OverlayCalls, MacrosChangeOverlaysWhileTheDrawingMovesThem) {
  const uint32_t bar = NewBar(low_, high_);
  const uint32_t label = NewLabel(high_->GetHandle());
  const uint32_t cloud = NewCloud(high_->GetHandle());
  Bar* b = BvQuorvantApi_LinkBar_Handle::FromHandle(bar);
  Label* l = BvQuorvantApi_TextLabel_Handle::FromHandle(label);
  Cloud* c = BvQuorvantApi_PCloud_Handle::FromHandle(cloud);
  ASSERT_TRUE(b && l && c);
  constexpr int kRounds = 300;
  // Both threads count themselves in and then spin until the count is 2, so the two loops start
  // together and overlap instead of running one after the other.
  std::atomic<int> ready{0};
  std::thread drawing([&] {
    ++ready;
    while (ready.load() < 2) std::this_thread::yield();
    for (int k = 0; k < kRounds; ++k) {
      // The lock is taken anew in each round and covers the layer change together with the moves
      // that follow from it, which leaves the macro calls a chance to run between rounds.
      ScopedLock hold(man->TreeLock());
      high_->SetLayer(k % 4);
      b->UpdateLayer();
      l->UpdateLayer();
      (void)c->GetLayer();
    }
  });
  ++ready;
  while (ready.load() < 2) std::this_thread::yield();
  // Built once and passed in every round: 30 floats for 10 points, so the count checked at the end
  // is the same whichever round came last.
  std::vector<BVE_Var> points{BVE_Var(bve::kTypeHandle, BVE_Value(cloud)), FloatArray(Ramp(30)),
                              BVE_Var(bve::kTypeU32, BVE_Value(10u))};
  for (int k = 0; k < kRounds; ++k) {
    Do(L"Panel.LinkBar.Update", {Arg::Handle(bar)});
    Do(L"Panel.LinkBar.SetStartGfx", {Arg::Handle(bar), kCapCone, unsigned(k), 1.0, 2.0});
    Do(L"Panel.TextLabel.Update", {Arg::Handle(label)});
    Do(L"Panel.TextLabel.SetText", {Arg::Handle(label), std::to_string(k)});
    Do(L"Panel.PCloud.Update", {Arg::Handle(cloud)});
    DoWith(L"Panel.PCloud.SetPoints", points);
  }
  drawing.join();
  ScopedLock hold(man->TreeLock());
  // Only this thread sets the text, so the last round decides and the label reads 299. The start
  // cap's width is 2.0 because the second size is the one along the bar.
  EXPECT_EQ(l->Text(), std::to_string(kRounds - 1));
  EXPECT_EQ(c->Count(), 10u);
  EXPECT_EQ(b->GetPart(Bar::Part_Start).width, 2.0);
}

// ---- overlays and their manager ---------------------------------------------------------------

TEST_F(OverlayCalls, AnOverlayHeldPastItsManagerNoLongerReachesIt) {
  const uint32_t bar = NewBar(low_, high_);
  const uint32_t label = NewLabel(low_->GetHandle());
  const uint32_t cloud = NewCloud(low_->GetHandle());
  // The manager goes while the handles are held.
  man.reset();
  // The typed lookups now answer null although the handle objects still exist, so a call that
  // arrives late finds no overlay to work on. The loop below therefore fetches the objects through
  // the general handle lookup.
  EXPECT_EQ(BvQuorvantApi_LinkBar_Handle::FromHandle(bar), nullptr);
  EXPECT_EQ(BvQuorvantApi_TextLabel_Handle::FromHandle(label), nullptr);
  EXPECT_EQ(BvQuorvantApi_PCloud_Handle::FromHandle(cloud), nullptr);
  // Ending them later touches nothing of it.
  for (uint32_t h : {bar, label, cloud}) delete BvHandleObject::FromHandle(h);
}

}  // namespace
}  // namespace apitest
