/*
 * Builds and drives the docking bar behind each main pane, within what the project's pane mode
 * permits. Create makes the bar object, gives it a window through Attach, sets its abilities, then
 * docks or floats it, hidden by default. Show, Redraw and similar calls go through GetBar and do
 * nothing while the bar has no window. The mode is read through a callback at each use, but
 * abilities are set only in Create, so a bar keeps them until it is made again.
 */
#include "ui/shell/panes.h"

#include "uiseam/texts.h"

namespace bvshell {
namespace {

// Rows must stand in the order of the MainPane values, since PaneConstantsOf uses the pane as the
// index.
const PaneConstants kPanes[bvdoc::kMainPaneCount] = {
    {"Panel2D", 7005, "2D: ", 20924, bvkit::kAlignRight, RECT{128, 128, 512, 512}},
    {"Panel3D", 7004, "3D: ", 20925, bvkit::kAlignRight, RECT{224, 224, 608, 608}},
    {"Console", 7002, "", 20998, bvkit::kAlignBottom, RECT{0, 0, 256, 256}},
    {"DataScope", 7003, "", 20988, bvkit::kAlignBottom, RECT{0, 0, 256, 256}},
    {"Properties", 9391, "", 20336, bvkit::kAlignRight, RECT{0, 0, 256, 256}},
};

bool IsPanel(MainPane pane) { return pane == bvdoc::kPane2D || pane == bvdoc::kPane3D; }
// Modes 1 and 4: the bar refuses to dock, so it floats.
bool MayDock(int mode) { return mode != 1 && mode != 4; }

// What the bar offers the user under the pane's mode.
void ApplyFeatures(bvkit::DockingBar& bar, MainPane pane, int mode) {
  const PaneAbilities abilities = PaneAbilitiesOf(pane, mode);
  bar.SetAbilities(abilities.mayFloat, abilities.mayClose, abilities.mayDock);
}

}  // namespace

PaneAbilities PaneAbilitiesOf(MainPane pane, int mode) {
  const bool mayDock = MayDock(mode);
  // Mode 6 takes floating from the two panels alone: float, close and dock come out as false,
  // false, true for the 2D panel and true, false, true for the console.
  const bool mayFloat = mayDock && !(mode == 2 || mode == 5 || (mode == 6 && IsPanel(pane)));
  return PaneAbilities{mayFloat, PaneUserMayHide(mode), mayDock};
}

bool PaneShowRequest(MainPane pane, int mode, bool show, bool testDebug) {
  // These modes ignore `show`: in mode 4 a request to hide the 2D panel still returns true, while
  // the console follows testDebug alone.
  const bool always = mode >= 3 && mode <= 6;
  if (pane == bvdoc::kPaneConsole || pane == bvdoc::kPaneRecorder) {
    if (always) return testDebug;
    return show && testDebug;
  }
  return always ? true : show;
}

const PaneConstants& PaneConstantsOf(MainPane pane) { return kPanes[pane]; }

// ---- PaneManager -----------------------------------------------------------------------------

PaneManager::PaneManager(MainPane pane, std::function<int()> mode, std::function<bool()> testDebug)
    : pane_(pane), mode_(std::move(mode)), testDebug_(std::move(testDebug)) {}

PaneManager::~PaneManager() { Destroy(); }

PaneManager& PaneManager::SetName(const std::string& name) {
  name_ = name;
  return *this;
}

std::wstring PaneManager::GetTitle() const {
  const PaneConstants& c = PaneConstantsOf(pane_);
  const std::string prefix = c.titlePrefix;
  return std::wstring(prefix.begin(), prefix.end()) + LoadStringText(c.titleString);
}

int PaneManager::GetDefaultPlacement(RECT& rect) const {
  const PaneConstants& c = PaneConstantsOf(pane_);
  if (IsPanel(pane_)) rect = c.rect;
  return c.alignment;
}

namespace {
PaneBarFactory& ProgramFactory() {
  // Built on the first call, so a factory installed during static initialisation elsewhere finds
  // it ready.
  static PaneBarFactory factory;
  return factory;
}
}  // namespace

void SetProgramPaneBarFactory(PaneBarFactory factory) { ProgramFactory() = std::move(factory); }
const PaneBarFactory& ProgramPaneBarFactory() { return ProgramFactory(); }

std::unique_ptr<bvkit::DockingBar> PaneManager::CreateBarObject() {
  if (!PaneExists(Mode())) return nullptr;
  // The manager's own factory takes precedence over the program's; if the chosen one returns null,
  // a plain bar is made and the other is not tried.
  if (const PaneBarFactory& factory = factory_ ? factory_ : ProgramFactory())
    if (auto bar = factory(pane_)) return bar;
  if (IsPanel(pane_)) return std::make_unique<PanelBar>();
  return std::make_unique<bvkit::DockingBar>();
}

bool PaneManager::Attach(bvkit::DockingFrame& parent) {
  if (!bar_) return false;
  if (bar_->IsWindow()) return true;
  return bar_->CreateBar(parent, GetTitle(), GetBarId());
}

bool PaneManager::Create(bvkit::DockingFrame& parent) {
  Destroy();
  bar_ = CreateBarObject();
  if (!bar_) return false;
  if (!Attach(parent)) {
    bar_.reset();
    return false;
  }
  // GetDefaultPlacement writes the rectangle only for the two panels, so this value is what the
  // other panes float at.
  RECT rect{0, 0, 256, 256};
  int alignment = GetDefaultPlacement(rect);
  ApplyFeatures(*bar_, pane_, Mode());
  // Modes 1 and 4 override the default side; the 2D panel then floats at (128, 128, 512, 512).
  if (!MayDock(Mode())) alignment = bvkit::kFloat;
  if (alignment == bvkit::kFloat)
    bar_->FloatAt(rect);
  else
    bar_->DockTo(alignment);
  bar_->ShowBar(IsShownOnCreate(), IsShownOnCreate());
  return true;
}

void PaneManager::Destroy() {
  if (bar_ && bar_->HasBarWindow()) {
    Show(false);
    bar_->DestroyBar();
  }
  bar_.reset();
}

void PaneManager::DockToDefault() {
  if (!GetBar()) return;
  RECT rect{0, 0, 256, 256};
  const int alignment = GetDefaultPlacement(rect);
  if (alignment != bvkit::kFloat && MayDock(Mode()))
    bar_->DockTo(alignment);
  else
    bar_->FloatAt(rect);
  bar_->ShowBar(IsShownOnCreate(), IsShownOnCreate());
}

void PaneManager::Show(bool show) {
  if (!GetBar()) return;
  const bool shown = PaneShowRequest(pane_, Mode(), show, TestDebug());
  bar_->ShowBar(shown, shown);
  if (shown) bar_->SetFocus();
}

bool PaneManager::HasFocus() const {
  if (!GetBar() || !bar_->IsBarVisible()) return false;
  return bar_->ContainsFocus();
}

void PaneManager::Activate() {
  if (!GetBar()) return;
  bar_->ShowBar(true, true);
  bar_->SetFocus();
}

void PaneManager::Redraw(bool now) {
  if (!GetBar() || !bar_->IsBarVisible()) return;
  bar_->Invalidate();
  if (now) bar_->UpdateWindow();
}

bvkit::DockingBar* PaneManager::GetBar() const { return bar_ && bar_->HasBarWindow() ? bar_.get() : nullptr; }

// ---- the five panes --------------------------------------------------------------------------

namespace CMainPanes {

bool Panel2D::Attach(bvkit::DockingFrame& parent) {
  const bool had = bar_ != nullptr;
  const bool attached = PaneManager::Attach(parent);
  // A factory's bar need not be a PanelBar, and then no panel mode is set.
  if (had)
    if (auto* panel = dynamic_cast<PanelBar*>(bar_.get())) panel->Set2DMode(1);
  return attached;
}

bool Panel2D::HasFocus() const {
  // Casting a null bar gives null, so a pane without a window has no focus; unlike the base test,
  // this one does not ask whether the bar is visible.
  auto* panel = dynamic_cast<PanelBar*>(GetBar());
  return panel && panel->PanelHasFocus();
}

bool Panel3D::Attach(bvkit::DockingFrame& parent) {
  if (!bar_) return false;
  const bool attached = PaneManager::Attach(parent);
  if (auto* panel = dynamic_cast<PanelBar*>(bar_.get())) panel->Set2DMode(0);
  return attached;
}

bool Panel3D::HasFocus() const {
  auto* panel = dynamic_cast<PanelBar*>(GetBar());
  return panel && panel->PanelHasFocus();
}

bool Properties::Attach(bvkit::DockingFrame& parent) {
  if (!bar_) return false;
  if (!bar_->CreateBar(parent, GetTitle(), GetBarId())) return false;
  // Create places the bar again after this: docked right, or in modes 1 and 4 floating at this
  // same rectangle.
  bar_->FloatAt(RECT{0, 0, 256, 256});
  return true;
}

}  // namespace CMainPanes

}  // namespace bvshell
