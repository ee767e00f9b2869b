// The panel view's mouse and keys: the rules in tables (hotspots, keys,
// the context menu, the tooltip's fade), then end to end on the example
// project's push button and tank: a panel view of the running panel
// (offscreen, drawn by the graphics task on Mesa) gets a press, a drag and
// a release over the button, and the button's macros, run by the event
// dispatcher's worker, record the points they were given; a hover over the
// button shows its tooltip; a component removed between the press and the
// release receives nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../components/runtime/panel_fixture.h"
#include "api/simapi.h"
#include "archive/archmapper.h"
#include "components/events/events.h"
#include "components/graphics/collision.h"
#include "components/graphics/mangfx.h"
#include "components/manager/cmpntman.h"
#include "components/manager/dispatcherevents.h"
#include "components/model/cmpnt.h"
#include "components/model/kinds.h"
#include "components/model/treewait.h"
#include "expression/compiler/inlinecompiler.h"
#include "expression/compiler/services.h"
#include "expression/machine/core.h"
#include "expression/machine/services.h"
#include "panels/pane/imageview.h"
#include "panels/view/panelimage.h"
#include "panels/view/viewinput.h"
#include "panels/view/viewsettings.h"
#include "panels/view/viewtips.h"
#include "support/hosted_manager.h"
#include "support/scoped_install.h"
#include "support/shape_panels.h"
#include "ui/uitest.h"
#include "uiseam/appmessagebox.h"
#include "view_fixture.h"

namespace {

using bvpnl::ChooseHotspot;
using Point = BvCmpntGfxCtxt::OverlayPoint;

// ---------------------------------------------------------------------------
// The rules.

TEST(ViewInputRules, HotspotUnderThePressPoint) {
  const struct {
    const char* what;
    std::vector<Point> points;
    int x, y;
    int kind;
  } cases[] = {
      {"none", {}, 10, 10, 0},
      {"inside the square", {{1, 10, 10, 0.5, 4}}, 14, 6, 1},
      {"on its edge", {{2, 10, 10, 0.5, 4}}, 14, 14, 2},
      {"outside", {{2, 10, 10, 0.5, 4}}, 15, 10, 0},
      {"the nearer of two wins", {{1, 10, 10, 0.6, 8}, {3, 12, 10, 0.2, 8}}, 11, 10, 3},
      {"equal depth: the first", {{1, 10, 10, 0.2, 8}, {3, 12, 10, 0.2, 8}}, 11, 10, 1},
      {"kind 4 never takes a press", {{4, 10, 10, 0.1, 8}, {2, 10, 10, 0.9, 8}}, 10, 10, 2},
      {"radius truncated", {{1, 10.9, 10, 0.5, 2.9}}, 13, 10, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ChooseHotspot(c.points, c.x, c.y), c.kind) << c.what;
}

TEST(ViewInputRules, KeysPostTheirToolbarCommandOnTheFirstPressOnly) {
  const struct {
    uint32_t key;
    LPARAM data;
    uint32_t command;
  } cases[] = {
      {'L', 1, cmd::kPanelTurnDown},
      {'M', 1, cmd::kPanelTurnLeft},
      {'R', 1, cmd::kPanelTurnUp},
      {'S', 1, cmd::kPanelTurnRight},
      {'L', 0x40000001, 0},  // held: an auto-repeat
      {'S', 3, 0},           // several repeats in one message
      {'A', 1, 0},
      {0x1B, 1, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bvpnl::KeyCommand(c.key, c.data), c.command) << c.key << " " << c.data;
}

TEST(ViewInputRules, ContextMenuEntries) {
  const struct {
    bool locked;
    int props;
    std::vector<int32_t> commands;
  } cases[] = {
      {false, 0, {-1, 9436, 21206, 20958, 20336}},
      {true, 0, {-1, 20336}},
      {false, 7, {-1, 9436, 21206, 20958}},
      {true, 7, {}},  // only the separator: no menu
  };
  for (const auto& c : cases) {
    std::vector<int32_t> got;
    for (const bvpnl::MenuEntry& e : bvpnl::BuildContextMenu(c.locked, c.props)) got.push_back(e.command);
    EXPECT_EQ(got, c.commands) << c.locked << " " << c.props;
  }
}

TEST(ViewInputRules, TooltipFadesInTwoTicksAndOutInThree) {
  std::vector<int> in{86};
  while (in.back() != 256 && in.size() < 10) in.push_back(bvpnl::NextTipLevel(in.back(), 86));
  EXPECT_EQ(in, (std::vector<int>{86, 172, 256}));
  std::vector<int> out{-256};
  while (out.back() != 0 && out.size() < 10) out.push_back(bvpnl::NextTipLevel(out.back(), 86));
  EXPECT_EQ(out, (std::vector<int>{-256, -170, -84, 0}));
}

// ---------------------------------------------------------------------------
// End to end on the example's components.

using viewtest::kHeight;
using viewtest::kWidth;

std::string ReadExample(const char* name) {
  std::ifstream in(std::string(BELVOR_EXAMPLE_SOURCE "/components/") + name);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  const size_t from = all.find("<component "), to = all.rfind("</component>");
  if (from == std::string::npos || to == std::string::npos) return {};
  return all.substr(from, to + 12 - from);
}

void Replace(std::string& text, const std::string& what, const std::string& with) {
  const size_t at = text.find(what);
  ASSERT_NE(at, std::string::npos) << what;
  text.replace(at, what.size(), with);
}

std::string FloatVars(std::initializer_list<const char*> names) {
  std::string out;
  for (const char* n : names) out += rttest::Variable(n, "float");
  return out;
}

const std::vector<std::pair<std::string, std::string>> kMouseParams = {
    {"clicked", "handle"}, {"x", "float"}, {"y", "float"}, {"z", "float"}};

// Records the point of one mouse event in the variables <p>x, <p>y, <p>z
// and the part in <p>h, then notes `note`.
std::string Record(const std::string& p, const std::string& note) {
  return rttest::Calc(p + "x = .x") + rttest::Calc(p + "y = .y") + rttest::Calc(p + "z = .z") +
         rttest::Calc(p + "h = .clicked") + rttest::Note(note);
}

// A red box part of 30 x 30 x 10 at its component's origin.
std::string Box(const std::string& name) {
  return "<component class_type=\"shape\" codename=\"" + name +
         "\" x=\"0\" y=\"0\" z=\"0\" xsz=\"30\" ysz=\"30\" zsz=\"10\" xquat=\"0\" yquat=\"0\" zquat=\"0\" "
         "wquat=\"1\"><properties/><values><value target=\"Shape\" data=\"0\"/><value target=\"Color\" "
         "data=\"255\"/></values><events/><apis/><variables/></component>";
}

// The example's tank and push button, the button moved beside the tank with
// a box to press on; the button's copy also records its mouse events and
// answers the tooltip.
std::string ExamplePanel() {
  std::string tank = ReadExample("tank.xml");
  std::string button = ReadExample("button.xml");
  if (tank.empty() || button.empty()) return {};
  Replace(button, "x=\"0\" y=\"0\" z=\"0\"", "x=\"40\" y=\"30\" z=\"0\"");
  Replace(button, "<event class=\"Mouse\" event=\"Release\" target=\"Released\"/>",
          "<event class=\"Mouse\" event=\"Release\" target=\"Released\"/>"
          "<event class=\"Mouse\" event=\"Drag\" target=\"Dragged\"/>"
          "<event class=\"Tooltip\" event=\"GetText\" target=\"Tip\"/>");
  Replace(button, "<variables>",
          "<variables>" + FloatVars({"cx", "cy", "cz", "dx", "dy", "dz", "rx", "ry", "rz"}) +
              rttest::Variable("ch", "handle") + rttest::Variable("dh", "handle") +
              rttest::Variable("rh", "handle") + rttest::Variable("cb", "u32") +
              rttest::Variable("cf", "handle"));
  Replace(button, "</command>\n      </flowline></macro>",
          "</command>" + rttest::Calc("cb = ::Mouse.GetButtons()") + rttest::Calc("cf = ::Mouse.GetFocus()") +
              Record("c", "click") + "</flowline></macro>");
  Replace(button, "<flowline class_type=\"flowline\" name=\"Released\" description=\"The button came up\"/>",
          "<flowline class_type=\"flowline\" name=\"Released\" description=\"The button came up\">"
          "<param name='clicked' type='handle' description='' isconst='0' isinit='1' usrinit='0' setinit=''/>"
          "<param name='x' type='float' description='' isconst='0' isinit='1' usrinit='0' setinit=''/>"
          "<param name='y' type='float' description='' isconst='0' isinit='1' usrinit='0' setinit=''/>"
          "<param name='z' type='float' description='' isconst='0' isinit='1' usrinit='0' setinit=''/>" +
              Record("r", "release") + "</flowline>");
  Replace(button, "</macros>",
          rttest::Macro("Dragged", kMouseParams, "", Record("d", "drag")) +
              rttest::Macro("Tip", {{"part", "handle"}, {"text", "T8*"}}, "u32",
                            rttest::Calc(".text = \"Switches the pump\"") + rttest::Calc(".return = 1")) +
              "</macros>" + Box("face"));
  // The tank notes its clicks: a later post the same worker runs in order.
  Replace(tank, "x=\"0\" y=\"0\" z=\"0\"", "x=\"-60\" y=\"0\" z=\"0\"");
  Replace(tank, "<events>", "<events><event class=\"Mouse\" event=\"Click\" target=\"Clicked\"/>");
  Replace(tank, "</macros>",
          rttest::Macro("Clicked", kMouseParams, "", rttest::Note("tank")) + "</macros>" + Box("body"));
  return "<root><components><component class_type='root' codename='panel'" + std::string(cmpnttest::kPlace) +
         "><properties/><values/><events/><apis/><variables/>" + tank + button +
         "</component></components></root>";
}

class ViewInputPanel : public viewtest::ViewFixture {
 protected:
  virtual std::string PanelXml() { return ExamplePanel(); }
  void SetUp() override {
    ViewFixture::SetUp();
    host.runMode = true;
    rttest::g_signals = &marks;
    CBvArchiveMapper::ClearLookup();
    RegisterBuiltInEvents();
    bve::InstallInlineExpressionCompiler();
    man = std::make_unique<testsupport::HostedManager>(bvcmp::RealDispatcher());
    host.manager = man.get();
    installs.Add(bve::GetServices().components, man.get());
    installs.Add(bve::GetCompilerServices().api, &bvapi::ProgramSimulationApi());
    rttest::g_dispatcher = &static_cast<bvcmp::DispatcherEvents&>(man->Events()).Dispatcher();
    const std::string xml = PanelXml();
    ASSERT_FALSE(xml.empty());
    CBvArchive archive;
    ASSERT_TRUE(archive.AttachBuffer(xml.c_str(), CBvArchive::kLoad));
    man->Serialize(archive);
    ASSERT_NE(man->GetRoot(), nullptr);
    shapepanels::PrepareForDrawing(*man);
    man->Gfx().RequestRedraw(true);
    ASSERT_NO_FATAL_FAILURE(OpenView());
    view->m_nToolMode = 1;
    // The view's surface has its size once a frame is drawn.
    ASSERT_TRUE(uitest::RunUntil(
        [&] {
          man->MarkLayerDirty(view->GetLayer());
          return view->PresentedFrames() > 1;
        },
        60000));
  }
  void TearDown() override {
    CloseAll();
    installs.Clear();
    rttest::g_dispatcher = nullptr;
    rttest::g_signals = nullptr;
    CBvArchiveMapper::ClearLookup();
    ViewFixture::TearDown();
  }

  void Send(uint32_t msg, WPARAM flags, int x, int y) { view->SendMessage(msg, flags, PointToLParam(x, y)); }
  double Float(const char* name) {
    ScopedLock hold(man->TreeLock());
    BVE_Core* r = man->FindByName("button")->RuntimeIfBuilt();
    if (r == nullptr) return NAN;
    const std::wstring wide(name, name + std::strlen(name));
    const int32_t i = r->OwnGlobals().vars.FindName(wide.c_str());
    return i < 0 ? NAN : r->OwnGlobals().vars.Get(size_t(i))->GetFloatAny(0, false);
  }
  CPoint3D Recorded(char p) {
    const std::string s(1, p);
    return CPoint3D(Float((s + "x").c_str()), Float((s + "y").c_str()), Float((s + "z").c_str()));
  }
  uint32_t Part(char p) { return Unsigned((std::string(1, p) + "h").c_str()); }
  uint32_t Unsigned(const char* variable) {
    ScopedLock hold(man->TreeLock());
    BVE_Core* r = man->FindByName("button")->RuntimeIfBuilt();
    if (r == nullptr) return 0;
    const std::wstring name(variable, variable + std::strlen(variable));
    const int32_t i = r->OwnGlobals().vars.FindName(name.c_str());
    return i < 0 ? 0
                 : static_cast<uint32_t>(r->OwnGlobals().vars.Get(size_t(i))->GetSignedAny(0, false, false));
  }

  rttest::Signals marks;
  testsupport::InstallList installs;
};

TEST_F(ViewInputPanel, PressDragReleaseRunsTheButtonsMacrosInOrder) {
  const CPoint2D at = WindowPoint("face");
  const int x = int(at.x), y = int(at.y);
  Send(WM_LBUTTONDOWN, MK_LBUTTON, x, y);
  EXPECT_EQ(view->m_nDragMode, 512);
  ASSERT_EQ(view->Input().Hits().size(), 1u);
  // The Click macro reads the mouse through the simulation's calls: the
  // left button down over the box.
  ASSERT_TRUE(marks.WaitFor("click"));
  EXPECT_EQ(Unsigned("cb"), 4u);
  EXPECT_EQ(Unsigned("cf"), man->FindByName("face")->GetHandle());
  Send(WM_MOUSEMOVE, MK_LBUTTON, x + 10, y);
  Send(WM_LBUTTONUP, 0, x + 10, y);
  EXPECT_EQ(view->m_nDragMode, 0);
  ASSERT_TRUE(marks.WaitFor("release"));
  EXPECT_EQ(marks.Notes(), (std::vector<std::string>{"click", "drag", "release"}));

  // Every event names the box pressed (the touched part); the points are
  // in its frame, on the plane of the face pressed.
  const uint32_t face = man->FindByName("face")->GetHandle();
  EXPECT_EQ(Part('c'), face);
  EXPECT_EQ(Part('d'), face);
  EXPECT_EQ(Part('r'), face);
  const CPoint3D click = Recorded('c'), drag = Recorded('d'), release = Recorded('r');
  EXPECT_NEAR(click.x, 0.0, 1.5);
  EXPECT_NEAR(click.y, 0.0, 1.5);
  EXPECT_GT(drag.x, click.x + 1.0);  // 10 pixels to the right
  EXPECT_NEAR(drag.y, click.y, 0.5);
  EXPECT_NEAR(drag.z, click.z, 1e-3);
  // No move between the last drag step and the release.
  EXPECT_NEAR(release.x, drag.x, 1e-3);
  EXPECT_NEAR(release.y, drag.y, 1e-3);
  EXPECT_NEAR(release.z, drag.z, 1e-3);

  // The mouse calls of the simulation see the last state: over the button's
  // box, no button down.
  const BvMouseState mouse = man->GetMouseState();
  EXPECT_EQ(mouse.focus, face);
  EXPECT_EQ(mouse.buttons, 0u);
  EXPECT_EQ(int(mouse.x), x + 10);
}

// A macro keeps the tree across the press and the release for longer than
// the interface thread waits for it: the two wait, and once the tree is free
// the button hears its click and then its release, at the point pressed.
TEST_F(ViewInputPanel, APressWhileAMacroKeepsTheTreeRunsItsMacrosOnceTheTreeIsFree) {
  const CPoint2D at = WindowPoint("face");
  const int x = int(at.x), y = int(at.y);
  std::mutex m;
  std::condition_variable changed;
  bool held = false, letGo = false;
  std::thread holder([&] {
    ScopedLock tree(man->TreeLock());
    std::unique_lock<std::mutex> hold(m);
    held = true;
    changed.notify_all();
    changed.wait(hold, [&] { return letGo; });
  });
  {
    std::unique_lock<std::mutex> hold(m);
    changed.wait(hold, [&] { return held; });
  }
  {
    bvcmp::TreeWaitBoundScope bound(bvcmp::kInterfaceTreeWaitMs);
    Send(WM_LBUTTONDOWN, MK_LBUTTON, x, y);
    Send(WM_LBUTTONUP, 0, x, y);
    EXPECT_EQ(view->Input().Waiting(), 2u);
    // The press timer tries the tree while the macro keeps it.
    uitest::RunUntil([] { return false; }, 100);
    EXPECT_EQ(view->Input().Waiting(), 2u);
    EXPECT_TRUE(marks.Notes().empty());
    {
      std::lock_guard<std::mutex> hold(m);
      letGo = true;
    }
    changed.notify_all();
    holder.join();
    ASSERT_TRUE(uitest::RunUntil([&] { return view->Input().Waiting() == 0; }));
  }
  ASSERT_TRUE(marks.WaitFor("release"));
  EXPECT_EQ(marks.Notes(), (std::vector<std::string>{"click", "release"}));
  EXPECT_EQ(Part('c'), man->FindByName("face")->GetHandle());
  EXPECT_EQ(view->m_nDragMode, 0);
  const CPoint3D click = Recorded('c'), release = Recorded('r');
  EXPECT_NEAR(click.x, release.x, 1e-3);
  EXPECT_NEAR(click.y, release.y, 1e-3);
}

TEST_F(ViewInputPanel, TheDragPlaneFollowsTheSurfaceUnderTheMouse) {
  // Seen from the front and above: the box's top and its front face.
  const CPoint3D box(40, 30, 0);
  {
    ScopedLock task(man->TaskLock());
    BvCmpntGfxCtxt* context = view->GetContext();
    context->current.eye = context->destination.eye = box + CPoint3D(0, -250, 250);
    context->current.target = context->destination.target = box;
    context->UpdateView();
  }
  const uint64_t seen = view->PresentedFrames();
  ASSERT_TRUE(uitest::RunUntil(
      [&] {
        man->MarkLayerDirty(view->GetLayer());
        return view->PresentedFrames() > seen + 1;
      },
      60000));
  auto window = [&](const CPoint3D& p) {
    CPoint2D at;
    ScopedLock task(man->TaskLock());
    view->GetContext()->WorldToWindow(p, at);
    return at;
  };
  // Pressed on the top near the front edge, dragged down onto the front.
  const CPoint2D top = window(box + CPoint3D(0, -10, 5)), front = window(box + CPoint3D(0, -15, -1));
  Send(WM_LBUTTONDOWN, MK_LBUTTON, int(top.x), int(top.y));
  Send(WM_MOUSEMOVE, MK_LBUTTON, int(front.x), int(front.y));
  Send(WM_LBUTTONUP, 0, int(front.x), int(front.y));
  ASSERT_TRUE(marks.WaitFor("release"));
  const CPoint3D click = Recorded('c'), drag = Recorded('d');
  EXPECT_NEAR(click.z, 5.0, 0.01);   // on the top
  EXPECT_NEAR(drag.y, -15.0, 0.01);  // on the front face's plane, not the top's
  EXPECT_NEAR(drag.z, -1.0, 2.5);    // a pixel spans about 1.7 up the face
}

TEST_F(ViewInputPanel, ClickWithoutMovementGivesTheSamePointTwice) {
  const CPoint2D at = WindowPoint("face");
  Send(WM_LBUTTONDOWN, MK_LBUTTON, int(at.x) - 3, int(at.y) + 2);
  EXPECT_EQ(man->GetMouseState().buttons, 4u);
  Send(WM_LBUTTONUP, 0, int(at.x) - 3, int(at.y) + 2);
  ASSERT_TRUE(marks.WaitFor("release"));
  EXPECT_EQ(marks.Notes(), (std::vector<std::string>{"click", "release"}));
  const CPoint3D click = Recorded('c'), release = Recorded('r');
  EXPECT_NEAR(click.x, release.x, 1e-3);
  EXPECT_NEAR(click.y, release.y, 1e-3);
  EXPECT_NEAR(click.z, release.z, 1e-3);
}

TEST_F(ViewInputPanel, PressOverEmptySpaceSendsNothingButHoldsTheDrag) {
  Send(WM_LBUTTONDOWN, MK_LBUTTON, 5, 5);
  EXPECT_EQ(view->m_nDragMode, 512);
  EXPECT_TRUE(view->Input().Hits().empty());
  Send(WM_LBUTTONUP, 0, 5, 5);
  EXPECT_EQ(view->m_nDragMode, 0);
  // A later click on the button is the first thing the button hears.
  const CPoint2D at = WindowPoint("face");
  Send(WM_LBUTTONDOWN, MK_LBUTTON, int(at.x), int(at.y));
  Send(WM_LBUTTONUP, 0, int(at.x), int(at.y));
  ASSERT_TRUE(marks.WaitFor("release"));
  EXPECT_EQ(marks.Notes(), (std::vector<std::string>{"click", "release"}));
}

TEST_F(ViewInputPanel, OutsideRunModeAPressTakesNoComponent) {
  host.runMode = false;
  const CPoint2D at = WindowPoint("face");
  Send(WM_LBUTTONDOWN, MK_LBUTTON, int(at.x), int(at.y));
  EXPECT_EQ(view->m_nDragMode, 2);
  EXPECT_TRUE(view->Input().Hits().empty());
  Send(WM_LBUTTONUP, 0, int(at.x), int(at.y));
  EXPECT_EQ(view->m_nDragMode, 0);
}

TEST_F(ViewInputPanel, ComponentRemovedBeforeTheReleaseHearsNothingMore) {
  const CPoint2D at = WindowPoint("face");
  Send(WM_LBUTTONDOWN, MK_LBUTTON, int(at.x), int(at.y));
  ASSERT_TRUE(marks.WaitFor("click"));
  const CPoint2D tank = WindowPoint("tank");
  man->MoveToGarbage(man->FindByName("button"));
  Send(WM_MOUSEMOVE, MK_LBUTTON, int(at.x) + 8, int(at.y));
  Send(WM_LBUTTONUP, 0, int(at.x) + 8, int(at.y));
  EXPECT_EQ(view->m_nDragMode, 0);
  // The tank's click goes through the same worker after anything posted to
  // the removed button.
  Send(WM_LBUTTONDOWN, MK_LBUTTON, int(tank.x), int(tank.y));
  Send(WM_LBUTTONUP, 0, int(tank.x), int(tank.y));
  ASSERT_TRUE(marks.WaitFor("tank"));
  EXPECT_EQ(marks.Notes(), (std::vector<std::string>{"click", "tank"}));
}

TEST_F(ViewInputPanel, HoverShowsTheButtonsTooltipAndMovingAwayFadesIt) {
  const CPoint2D at = WindowPoint("face");
  bvpnl::ViewTips& tips = view->Tips();
  ASSERT_TRUE(tips.OnHover(int(at.x), int(at.y)));
  EXPECT_EQ(tips.Level(), 86);
  EXPECT_FALSE(tips.IsGraphic());
  EXPECT_EQ(tips.Text(), "Arial| Switches the pump ");
  EXPECT_EQ(tips.OwnerHandle(), man->FindByName("button")->GetHandle());
  EXPECT_EQ(tips.PartHandle(), man->FindByName("face")->GetHandle());
  // The fade timer brings it to full strength.
  ASSERT_TRUE(uitest::RunUntil([&] { return tips.Level() == 256; }, 5000));
  // 8 pixels away keeps it; 9 fades it out to nothing.
  tips.OnMove(int(at.x) + 8, int(at.y));
  EXPECT_EQ(tips.Level(), 256);
  Send(WM_MOUSEMOVE, 0, int(at.x) + 9, int(at.y));
  EXPECT_LT(tips.Level(), 0);
  ASSERT_TRUE(uitest::RunUntil([&] { return tips.Level() == 0; }, 5000));
  // Over empty space nothing answers.
  EXPECT_FALSE(tips.OnHover(3, 3));
}

TEST_F(ViewInputPanel, OverlayButtonKeepsToTheTopRightCorner) {
  view->SendMessage(WM_SIZE, 0, PointToLParam(200, 150));
  const RECT r = view->OverlayButtonA().GetWindowRect();
  EXPECT_EQ(r.left, 200 - 28);
  EXPECT_EQ(r.top, 8);
  EXPECT_EQ(r.right - r.left, 20);
  EXPECT_TRUE(view->IsResizing());
}

TEST_F(ViewInputPanel, PasteStepsEndThroughTheRefreshMessage) {
  view->m_nPasteDepth = 1;
  view->m_mapPasteName["a"] = "b";
  view->m_mapPastePos["b"] = {};
  // The manager's own notice changes nothing.
  view->PostRegisteredMessage(bvcmp::kRefreshMessage, 1, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(view->m_nPasteDepth, 1);
  // The first end counts the depth down, the next drops the positions.
  view->PostRegisteredMessage(bvcmp::kRefreshMessage, 0, 0);
  ASSERT_TRUE(uitest::RunUntil([&] { return view->m_nPasteDepth == 0; }, 5000));
  EXPECT_EQ(view->m_mapPasteName.size(), 1u);
  view->PostRegisteredMessage(bvcmp::kRefreshMessage, 0, 0);
  ASSERT_TRUE(uitest::RunUntil([&] { return view->m_mapPasteName.empty(); }, 5000));
  EXPECT_TRUE(view->m_mapPastePos.empty());
}

TEST_F(ViewInputPanel, KeysReachThePaneOnce) {
  view->SendMessage(WM_KEYDOWN, 'L', 1);
  view->SendMessage(WM_KEYDOWN, 'L', 0x40000001);
  view->SendMessage(WM_KEYDOWN, 'S', 1);
  EXPECT_EQ(host.commands, (std::vector<uint32_t>{cmd::kPanelTurnDown, cmd::kPanelTurnRight}));
  // Escape ends a drag as a release at the last mouse point.
  const CPoint2D at = WindowPoint("face");
  Send(WM_LBUTTONDOWN, MK_LBUTTON, int(at.x), int(at.y));
  view->SendMessage(WM_KEYDOWN, 0x1B, 1);
  EXPECT_EQ(view->m_nDragMode, 0);
  ASSERT_TRUE(marks.WaitFor("release"));
}

TEST_F(ViewInputPanel, TypedCoordinatesPlaceThePressedComponent) {
  const CPoint2D at = WindowPoint("face");
  BvCmpnt* face = man->FindByName("face");
  BvCmpntPosition start;
  {
    ScopedLock tree(man->TreeLock());
    face->ValidateTransforms(bvcmp::kStateWorldPosition);
    start = face->GetWorldPositionRecord();
  }
  const CPoint3D from = start.Position();
  const struct {
    const char* what;
    int cursor;  // the view's handle-cursor word
    CPoint3D axis;
    const wchar_t* text;
    bool applied;
    CPoint3D to;  // from the press position
    double turn;  // degrees about the view's axis
  } cases[] = {
      {"three numbers: a world position", 32, {}, L"10,-20,5", true, CPoint3D(10, -20, 5) - from, 0},
      {"one number along the handle axis", 32, {0, 2, 0}, L"7", true, {0, 7, 0}, 0},
      {"leading and doubled commas", 128, {}, L",1,,2,3", true, CPoint3D(1, 2, 3) - from, 0},
      {"an empty text is 0 along the axis", 32, {1, 0, 0}, L"", true, {}, 0},
      {"one number without an axis", 32, {}, L"7", false, {}, 0},
      {"two numbers", 32, {1, 0, 0}, L"1,2", false, {}, 0},
      {"four numbers", 32, {}, L"1,2,3,4", false, {}, 0},
      {"not a number", 32, {}, L"1,x,3", false, {}, 0},
      {"trailing text after a number", 32, {1, 0, 0}, L"7mm", false, {}, 0},
      {"a turn takes one number", 256, {}, L"90", true, {}, 90},
      {"a turn takes no position", 256, {}, L"1,2,3", false, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    view->m_nHandleCursor = c.cursor;
    Send(WM_LBUTTONDOWN, MK_LBUTTON, int(at.x), int(at.y));
    Send(WM_LBUTTONUP, 0, int(at.x), int(at.y));
    ASSERT_EQ(view->Input().Hits().size(), 1u);
    view->Input().SetHandleAxis(c.axis);
    // The paste of the face keeps its target up to date.
    view->m_mapPasteName["face"] = "copy";
    view->m_mapPastePos["copy"] = {};
    EXPECT_EQ(bvpnl::ApplyTypedText(*view, c.text, true), c.applied);
    BvCmpntPosition now;
    {
      ScopedLock tree(man->TreeLock());
      face->ValidateTransforms(bvcmp::kStateWorldPosition);
      now = face->GetWorldPositionRecord();
    }
    const CPoint3D moved = now.Position() - from;
    EXPECT_NEAR(moved.x, c.to.x, 1e-9);
    EXPECT_NEAR(moved.y, c.to.y, 1e-9);
    EXPECT_NEAR(moved.z, c.to.z, 1e-9);
    // The turn is about the view's axis, which looks down onto the panel.
    EXPECT_NEAR(std::fabs(now.orientation.w), std::cos(c.turn * M_PI / 360.0), 1e-9);
    EXPECT_NEAR(std::fabs(now.orientation.z), std::sin(c.turn * M_PI / 360.0), 1e-9);
    const CPoint3D pasted = view->m_mapPastePos["copy"].to.Position();
    if (c.applied) {
      EXPECT_NEAR(pasted.x, now.Position().x, 1e-9);
      EXPECT_NEAR(pasted.y, now.Position().y, 1e-9);
      EXPECT_NEAR(pasted.z, now.Position().z, 1e-9);
    } else {
      EXPECT_EQ(pasted.x, 0.0);
    }
    ScopedLock tree(man->TreeLock());
    face->SetWorldPositionRecord(start);
    man->InvalidateSubtree(man->FindByName("button"));
  }
}

TEST_F(ViewInputPanel, TypedCoordinatesNeedTheFlagTheToolAndAPress) {
  const CPoint2D at = WindowPoint("face");
  BvCmpnt* face = man->FindByName("face");
  auto position = [&] {
    ScopedLock tree(man->TreeLock());
    face->ValidateTransforms(bvcmp::kStateWorldPosition);
    return face->GetWorldPositionRecord().Position();
  };
  const CPoint3D from = position();
  view->m_nHandleCursor = 32;
  // Nothing pressed yet: accepted, but nothing to move.
  EXPECT_TRUE(bvpnl::ApplyTypedText(*view, L"1,2,3", true));
  EXPECT_EQ(position().x, from.x);
  Send(WM_LBUTTONDOWN, MK_LBUTTON, int(at.x), int(at.y));
  Send(WM_LBUTTONUP, 0, int(at.x), int(at.y));
  EXPECT_FALSE(bvpnl::ApplyTypedText(*view, L"1,2,3", false));
  view->m_nToolMode = 18;
  EXPECT_FALSE(bvpnl::ApplyTypedText(*view, L"1,2,3", true));
  EXPECT_EQ(position().x, from.x);
  // The overlay button's zoom drag lets the pressed component go and clears
  // the handle axis: typed numbers move nothing.
  view->m_nToolMode = 1;
  Send(WM_LBUTTONDOWN, MK_LBUTTON, int(at.x), int(at.y));
  Send(WM_LBUTTONUP, 0, int(at.x), int(at.y));
  ASSERT_EQ(view->Input().HitComponents().size(), 1u);
  view->Input().SetHandleAxis(CPoint3D(1, 0, 0));
  view->SendMessage(WM_COMMAND, cmd::kZoomDrag);
  EXPECT_EQ(view->m_nDragMode, bvpnl::kToolZoom);
  EXPECT_TRUE(view->Input().HitComponents().empty());
  EXPECT_FALSE(view->Input().HandleAxisSet());
  Send(WM_LBUTTONUP, 0, int(at.x), int(at.y));
  EXPECT_EQ(view->m_nDragMode, 0);
  EXPECT_TRUE(bvpnl::ApplyTypedText(*view, L"1,2,3", true));
  EXPECT_EQ(position().x, from.x);
  // A press clears the handle axis: one number is refused again.
  view->Input().SetHandleAxis(CPoint3D(1, 0, 0));
  Send(WM_LBUTTONDOWN, MK_LBUTTON, int(at.x), int(at.y));
  Send(WM_LBUTTONUP, 0, int(at.x), int(at.y));
  EXPECT_FALSE(view->Input().HandleAxisSet());
  EXPECT_FALSE(bvpnl::ApplyTypedText(*view, L"4", true));
  // A pressed component removed since is left alone.
  man->MoveToGarbage(man->FindByName("button"));
  EXPECT_TRUE(bvpnl::ApplyTypedText(*view, L"1,2,3", true));
  EXPECT_TRUE(view->Input().HitComponents().empty());
}

// Light grey pixels (the text tooltip's ground) in a box around a point.
int TipPixels(const QImage& frame, int x, int y) {
  int n = 0;
  for (int py = y - 6; py <= y + 6; ++py)
    for (int px = x - 30; px <= x + 30; ++px) {
      if (px < 0 || py < 0 || px >= frame.width() || py >= frame.height()) continue;
      const QColor c = frame.pixelColor(px, py);
      if (c.red() > 225 && c.green() > 225 && c.blue() > 225) ++n;
    }
  return n;
}

TEST_F(ViewInputPanel, TheHoverTooltipIsDrawnInTheViewAndGoneAfterItsFade) {
  const CPoint2D at = WindowPoint("face");
  const int x = int(at.x), y = int(at.y);
  EXPECT_EQ(view->GetTipPicture().level, 0);
  EXPECT_EQ(TipPixels(view->LastPaintedFrame().Image(), x, y), 0);
  bvpnl::ViewTips& tips = view->Tips();
  ASSERT_TRUE(tips.OnHover(x, y));
  bvpnl::TipPicture tip = view->GetTipPicture();
  EXPECT_EQ(tip.level, 86);
  EXPECT_FALSE(tip.graphic);
  EXPECT_EQ(tip.x, x);
  EXPECT_EQ(tip.y, y);
  EXPECT_EQ(tip.lines, (std::vector<std::string>{" Switches the pump "}));
  // Fully faded in, the frames show it over the button.
  ASSERT_TRUE(uitest::RunUntil(
      [&] {
        man->MarkLayerDirty(view->GetLayer());
        return view->GetTipPicture().level == 256 && TipPixels(view->LastPaintedFrame().Image(), x, y) > 100;
      },
      10000));
  // Moving away fades it out; at 0 the picture is gone from the frames.
  Send(WM_MOUSEMOVE, 0, x + 9, y);
  EXPECT_EQ(view->GetTipPicture().level, -256);
  ASSERT_TRUE(uitest::RunUntil([&] { return tips.Level() == 0; }, 5000));
  tip = view->GetTipPicture();
  EXPECT_EQ(tip.level, 0);
  EXPECT_TRUE(tip.lines.empty());
  ASSERT_TRUE(uitest::RunUntil(
      [&] {
        man->MarkLayerDirty(view->GetLayer());
        return TipPixels(view->LastPaintedFrame().Image(), x, y) == 0;
      },
      10000));
}

TEST(ViewTipsRules, TextLinesWithoutTheFontName) {
  const struct {
    std::string node;
    std::vector<std::string> lines;
  } cases[] = {
      {"Arial| Switches the pump ", {" Switches the pump "}},
      {"Arial| two\nlines ", {" two", "lines "}},
      {"Arial| crlf\r\nend", {" crlf", "end"}},
      {"no font", {"no font"}},
      {"Arial| a|b ", {" a|b "}},
  };
  for (const auto& c : cases) EXPECT_EQ(bvpnl::TipLines(c.node), c.lines) << c.node;
}

// Colours of a drawn tooltip (0xBBGGRR).
constexpr uint32_t kTipGreen = 0x00C800;
constexpr uint32_t kTipYellow = 0x00FFFF;

// Tooltips of nested components and drawn tooltips.
class TooltipPanel : public ViewInputPanel {
 protected:
  static std::string Insert(std::string outer, const std::string& inner) {
    return outer.insert(outer.rfind("<definition "), inner);
  }
  std::string PanelXml() override {
    const std::vector<std::pair<std::string, std::string>> text = {{"part", "handle"}, {"text", "T8*"}};
    const std::vector<std::pair<std::string, std::string>> size = {
        {"part", "handle"}, {"w", "float"}, {"h", "float"}};
    rttest::CmpntText group("group"), inner("inner"), drawn("drawn");
    group.events = {"Tooltip/GetText=Tip"};
    group.macros = {
        rttest::Macro("Tip", text, "u32", rttest::Calc(".text = \"group\"") + rttest::Calc(".return = 1"))};
    inner.events = {"Tooltip/GetText=Tip"};
    inner.macros = {
        rttest::Macro("Tip", text, "u32", rttest::Calc(".text = \"inner\"") + rttest::Calc(".return = 1"))};
    drawn.events = {"Tooltip/GetText=NoText", "Tooltip/GetGraphic=Draw", "Tooltip/GraphicPoll=Poll"};
    // The drawing fills the square it is given in green; each poll paints
    // its left half yellow.
    drawn.macros = {rttest::Macro("NoText", text, "u32", rttest::Calc(".return = 0") + rttest::Note("text")),
                    rttest::Macro("Draw", size, "u32",
                                  rttest::Calc("::Panel.Graphics.SetColor(" + std::to_string(kTipGreen) + ")") +
                                      rttest::Calc("::Panel.Graphics.DrawRect(0, 0, .w, .h)") +
                                      rttest::Calc(".return = 1") + rttest::Note("draw")),
                    rttest::Macro("Poll", size, "u32",
                                  rttest::Calc("::Panel.Graphics.SetColor(" + std::to_string(kTipYellow) + ")") +
                                      rttest::Calc("::Panel.Graphics.DrawRect(0, 0, .w / 2, .h)") +
                                      rttest::Calc(".return = 1") + rttest::Note("poll"))};
    std::string drawnXml = Insert(rttest::Component(drawn), Box("drawnbox"));
    drawnXml.replace(drawnXml.find(" x='0'"), 6, " x='-60'");
    return "<root><components><component class_type='root' codename='panel'" +
           std::string(cmpnttest::kPlace) + "><properties/><values/><events/><apis/><variables/>" +
           Insert(rttest::Component(group), Insert(rttest::Component(inner), Box("innerbox"))) + drawnXml +
           "</component></components></root>";
  }
};

TEST_F(TooltipPanel, TheOutermostAnsweringComponentGivesTheText) {
  const CPoint2D at = WindowPoint("innerbox");
  bvpnl::ViewTips& tips = view->Tips();
  ASSERT_TRUE(tips.OnHover(int(at.x), int(at.y)));
  EXPECT_EQ(tips.Text(), "Arial| group ");
  EXPECT_EQ(tips.OwnerHandle(), man->FindByName("group")->GetHandle());
  EXPECT_EQ(tips.PartHandle(), man->FindByName("innerbox")->GetHandle());
}

TEST_F(TooltipPanel, NoTextAsksForADrawingWhichIsPolledWhileItShows) {
  const CPoint2D at = WindowPoint("drawnbox");
  bvpnl::ViewTips& tips = view->Tips();
  ASSERT_TRUE(tips.OnHover(int(at.x), int(at.y)));
  EXPECT_TRUE(tips.IsGraphic());
  EXPECT_EQ(tips.OwnerHandle(), man->FindByName("drawn")->GetHandle());
  EXPECT_EQ(marks.Notes(), (std::vector<std::string>{"text", "draw"}));
  // The fade timer polls the drawing.
  ASSERT_TRUE(uitest::RunUntil([&] { return marks.Notes().size() >= 3; }, 5000));
  EXPECT_EQ(marks.Notes()[2], "poll");
  // A component removed while its drawing shows is not polled again.
  man->MoveToGarbage(man->FindByName("drawn"));
  man->GarbagePurge();
  const size_t polls = marks.Notes().size();
  ASSERT_TRUE(uitest::RunUntil([&] { return tips.Level() == 256; }, 5000));
  view->SendMessage(WM_MOUSEMOVE, 0, PointToLParam(int(at.x) + 20, int(at.y)));
  ASSERT_TRUE(uitest::RunUntil([&] { return tips.Level() == 0; }, 5000));
  EXPECT_EQ(marks.Notes().size(), polls);
}

// Pixels of a frame inside a rectangle that satisfy `match`.
template <typename Match>
int CountPixels(const QImage& frame, const QRect& area, Match match) {
  int n = 0;
  for (int py = area.top(); py <= area.bottom(); ++py)
    for (int px = area.left(); px <= area.right(); ++px)
      if (px >= 0 && py >= 0 && px < frame.width() && py < frame.height() && match(frame.pixelColor(px, py))) ++n;
  return n;
}

TEST_F(TooltipPanel, ADrawnTooltipShowsWhatItsComponentDrawsAndEachPoll) {
  const CPoint2D at = WindowPoint("drawnbox");
  bvpnl::ViewTips& tips = view->Tips();
  ASSERT_TRUE(tips.OnHover(int(at.x), int(at.y)));
  const bvpnl::TipPicture tip = view->GetTipPicture();
  ASSERT_TRUE(tip.graphic);
  EXPECT_EQ(tip.size, bvpnl::ViewTips::kGraphicSize);
  // The picture at full strength: the square the component was given, at
  // the hover point (kept inside the view).
  bvpnl::TipPicture full = tip;
  full.level = 256;
  const double side = bvpnl::ViewTips::kGraphicSize;
  const bvpnl::TipPlacement p = bvpnl::PlaceTip(full, side, side, kWidth, kHeight);
  const int cx = int(p.centreX + kWidth / 2.0), cy = int(kHeight / 2.0 - p.centreY);
  const int half = int(side / 2);
  const QRect left(cx - half + 3, cy - half + 3, half - 6, 2 * half - 6);
  const QRect right(cx + 3, cy - half + 3, half - 6, 2 * half - 6);
  auto green = [](const QColor& c) { return c.green() > 170 && c.red() < 60 && c.blue() < 60; };
  auto yellow = [](const QColor& c) { return c.red() > 220 && c.green() > 220 && c.blue() < 60; };
  const int area = left.width() * left.height();
  // The first drawing fills the square; the polls then paint its left half.
  ASSERT_TRUE(uitest::RunUntil(
      [&] {
        man->MarkLayerDirty(view->GetLayer());
        const QImage frame = view->LastPaintedFrame().Image();
        return view->GetTipPicture().level == 256 && CountPixels(frame, right, green) == area &&
               CountPixels(frame, left, yellow) == area;
      },
      10000))
      << "green " << CountPixels(view->LastPaintedFrame().Image(), right, green) << " yellow "
      << CountPixels(view->LastPaintedFrame().Image(), left, yellow) << " of " << area;
  // Nothing of the drawing outside the picture and its frame.
  const QImage frame = view->LastPaintedFrame().Image();
  const QRect outside(cx + half + 4, cy - half, 12, 2 * half);
  EXPECT_EQ(CountPixels(frame, outside, green), 0);
  // Faded out, the picture is gone.
  view->SendMessage(WM_MOUSEMOVE, 0, PointToLParam(int(at.x) + 20, int(at.y)));
  ASSERT_TRUE(uitest::RunUntil([&] { return tips.Level() == 0; }, 5000));
  ASSERT_TRUE(uitest::RunUntil(
      [&] {
        man->MarkLayerDirty(view->GetLayer());
        const QImage now = view->LastPaintedFrame().Image();
        return CountPixels(now, right, green) == 0 && CountPixels(now, left, yellow) == 0;
      },
      10000));
}

// Two plain boxes for placing.
class PlacePanel : public ViewInputPanel {
 protected:
  std::string PanelXml() override {
    auto box = [](const char* name, const char* part) {
      std::string xml = rttest::Component(rttest::CmpntText(name));
      return xml.insert(xml.rfind("<definition "), Box(part));
    };
    return "<root><components><component class_type='root' codename='panel'" +
           std::string(cmpnttest::kPlace) + "><properties/><values/><events/><apis/><variables/>" +
           box("a", "abox") + box("b", "bbox") + "</component></components></root>";
  }
  CPoint3D At(const char* name) {
    ScopedLock tree(man->TreeLock());
    BvCmpnt* c = man->FindByName(name);
    c->ValidateTransforms(bvcmp::kStateWorldPosition);
    return c->GetWorldPositionRecord().Position();
  }
  void MoveTo(const char* name, const CPoint3D& p) {
    ScopedLock tree(man->TreeLock());
    BvCmpnt* c = man->FindByName(name);
    c->SetWorldPosition(p.x, p.y, p.z);
    man->InvalidateSubtree(c);
  }
};

TEST_F(PlacePanel, APlacedComponentSettlesOntoTheTableAndOutOfOverlaps) {
  // The boxes are 10 high about their component's origin: resting on the
  // table at z = 5; b on a at z = 15.
  const struct {
    const char* what;
    int32_t tableLock;
    CPoint3D b, settled;
    double within;  // collisions let solids sink a fraction of a unit into each other
  } cases[] = {
      {"no table lock, nothing in the way", 0, {100, 0, 0}, {100, 0, 0}, 1e-6},
      {"lock 1 lifts onto the table", 1, {100, 0, 0}, {100, 0, 5}, 1e-6},
      {"lock 1 never lowers", 1, {100, 0, 20}, {100, 0, 20}, 1e-6},
      {"lock 2 also lowers", 2, {100, 0, 20}, {100, 0, 5}, 1e-6},
      {"an overlap is left upwards", 0, {10, 0, 5}, {10, 0, 15}, 0.5},
      {"onto the table, then out of the overlap", 1, {10, 0, -3}, {10, 0, 15}, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bvpnl::UpdatePanelSettings(bvpnl::kPanel3D, [&](bvpnl::PanelSettings& s) { s.tableLock = c.tableLock; });
    MoveTo("a", {0, 0, 5});
    MoveTo("b", c.b);
    view->PlaceComponent(man->FindByName("b"));
    const CPoint3D b = At("b"), a = At("a");
    EXPECT_NEAR(b.x, c.settled.x, 1e-6);
    EXPECT_NEAR(b.y, c.settled.y, 1e-6);
    EXPECT_NEAR(b.z, c.settled.z, c.within);
    // The other component stays where it is, and nothing overlaps any more.
    EXPECT_NEAR(a.z, 5.0, 1e-9);
    ScopedLock tree(man->TreeLock());
    const CPoint3D up(0, 0, 1);
    const CPoint3D left = bvcmp::CollideSubtreeWithLayer(man->FindByName("b"), bvpnl::kPanel3D,
                                                         man->GetRoot(), nullptr, &up, false);
    EXPECT_LT(left.Length(), 1e-6);
  }
}

TEST_F(PlacePanel, OnlyComponentsOnThePanelRootAndThe3DViewHaveATable) {
  bvpnl::UpdatePanelSettings(bvpnl::kPanel3D, [](bvpnl::PanelSettings& s) { s.tableLock = 2; });
  MoveTo("b", {100, 0, 20});
  // A part inside a component is left where it floats.
  view->PlaceComponent(man->FindByName("bbox"));
  EXPECT_NEAR(At("bbox").z, 20.0, 1e-9);
  // In the 2D view the table lock has no say.
  view->SetPanelKind(bvpnl::kPanel2D);
  view->PlaceComponent(man->FindByName("b"));
  EXPECT_NEAR(At("b").z, 20.0, 1e-9);
  // Nothing to place: nothing happens.
  view->PlaceComponent(nullptr);
}

}  // namespace

namespace {

// A component whose click macro moves the camera of the view in slot 1
// through the simulation's camera calls.
class CameraMacroPanel : public ViewInputPanel {
 protected:
  std::string PanelXml() override {
    rttest::CmpntText mover("mover");
    mover.events = {"Mouse/Click=Clicked"};
    mover.macros = {rttest::Macro("Clicked", kMouseParams, "",
                                  rttest::Calc("::Panel.Position.Camera.PanBy(-90.0, 0.0, 0.0, 0)") +
                                      rttest::Note("panned"))};
    std::string xml = rttest::Component(mover);
    xml.insert(xml.rfind("<definition "), Box("moverbox"));
    return "<root><components><component class_type='root' codename='panel'" + std::string(cmpnttest::kPlace) +
           "><properties/><values/><events/><apis/><variables/>" + xml + "</component></components></root>";
  }
};

TEST_F(CameraMacroPanel, AClickMacrosCameraCallMovesTheSecondViewsPicture) {
  // The second view (slot 1) looks down at the panel as the first does.
  auto watcher = std::make_unique<BvCmpntPanelImage>(&host);
  ASSERT_TRUE(watcher->CreateError().empty());
  ASSERT_EQ(man->Gfx().GetViewWindow(1), watcher.get());
  watcher->SetPanelKind(bvpnl::kPanel3D);
  watcher->ShowWindow(SW_SHOW);
  {
    ScopedLock task(man->TaskLock());
    BvCmpntGfxCtxt* c = watcher->GetContext();
    c->current.eye = c->destination.eye = CPoint3D(0, 0, 400);
    c->current.target = c->destination.target = CPoint3D(0, 0, 0);
    c->SetPerspective(1);
    c->UpdateView();
  }
  auto boxOnWatcher = [&] {
    CPoint2D at;
    ScopedLock task(man->TaskLock());
    watcher->GetContext()->WorldToWindow(CPoint3D(0, 0, 0), at);
    return at;
  };
  auto red = [](const QImage& frame, const CPoint2D& at) {
    const QRgb p = frame.pixel(int(at.x), int(at.y));
    return qRed(p) >= 120 && qGreen(p) <= qRed(p) - 60 && qBlue(p) <= qRed(p) - 60;
  };
  // The first frame gives the view its size.
  const QImage first = NextPaintedFrame(watcher.get());
  const CPoint2D before = boxOnWatcher();
  EXPECT_TRUE(red(first, before));

  // A click on the box in the first view runs the macro.
  const CPoint2D at = WindowPoint("moverbox");
  Send(WM_LBUTTONDOWN, MK_LBUTTON, int(at.x), int(at.y));
  Send(WM_LBUTTONUP, 0, int(at.x), int(at.y));
  ASSERT_TRUE(marks.WaitFor("panned"));
  ASSERT_TRUE(uitest::RunUntil([&] {
    // The camera calls change the camera under the manager lock.
    ScopedLock hold(man->ManagerLock());
    return watcher->GetContext()->progress == 1.0;
  }, 20000));
  // The watcher's camera went left: the box shows to the right of where it
  // was, and nothing red is left there.
  const QImage moved = NextPaintedFrame(watcher.get());
  const CPoint2D after = boxOnWatcher();
  EXPECT_GT(after.x - before.x, 60);
  EXPECT_NEAR(after.y, before.y, 1e-6);
  EXPECT_TRUE(red(moved, after));
  EXPECT_FALSE(red(moved, before));
  // The first view's camera stayed.
  EXPECT_NEAR((WindowPoint("moverbox").x - at.x), 0, 1e-9);
  watcher.reset();
}

}  // namespace
