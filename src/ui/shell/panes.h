// The five main panes (2D panel, 3D panel, console, data scope,
// properties) and the owner of each, the pane manager: it makes the pane's
// docking bar when a project is loaded, docks it at its default side or
// floats it, shows, hides, focuses and destroys it, and reads the project's
// pane mode to decide whether the pane exists and whether the user may hide
// it. The mode rules are pure functions, so they are tested without windows.
//
// The bars' contents come with their own parts of the program: until then
// each pane is an empty window of its kind, and the panels are reached
// through PanelBar, the interface the panel view implements.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "document/parts.h"
#include "ui/kit/docking.h"

namespace bvshell {

using bvdoc::MainPane;

// ---- mode rules ----------------------------------------------------------------------------

inline constexpr int kPaneModeNone = 7;
// Whether the pane has a bar in that mode.
inline bool PaneExists(int mode) { return mode != kPaneModeNone; }
// Whether the user may hide the pane (the toggle commands act).
inline bool PaneUserMayHide(int mode) { return mode >= 0 && mode <= 2; }
// What a request to show (true) or hide becomes under the pane's mode; the
// console and the data scope are shown only with test and debug mode on.
bool PaneShowRequest(MainPane pane, int mode, bool show, bool testDebug);

// What the user may do with a pane's bar under its mode. A bar that may not
// dock floats and offers no float button either, since on a floating bar
// that button docks it.
struct PaneAbilities {
  bool mayFloat;
  bool mayClose;
  bool mayDock;
  bool operator==(const PaneAbilities&) const = default;
};
PaneAbilities PaneAbilitiesOf(MainPane pane, int mode);

// The constants of a pane.
struct PaneConstants {
  const char* name;
  uint32_t barId;
  const char* titlePrefix;  // before the string
  uint32_t titleString;
  int alignment;            // the default placement
  RECT rect;                // the rectangle given with it
};
const PaneConstants& PaneConstantsOf(MainPane pane);

// ---- bars ----------------------------------------------------------------------------------

// A panel's docking bar as the main window drives it; the panel view
// implements it.
class PanelBar : public bvkit::DockingBar {
 public:
  // 1: the 2D panel; 0: the 3D panel.
  virtual void Set2DMode(int mode) { mode2D_ = mode; }
  int Get2DMode() const { return mode2D_; }
  // Whether the panel holds the keyboard focus.
  virtual bool PanelHasFocus() const { return HasFocus(); }
  // 1 while the simulation runs, 0 otherwise (the panels and the console
  // hear of every start and stop).
  virtual void SetRunMode(int /*flag*/) {}
  // The layer of the panel's first view, -1 without one.
  virtual int32_t FirstViewLayer() const { return -1; }

 private:
  int mode2D_ = 0;
};

// Makes the bar object of a pane (the parts that own a pane's content
// install theirs; null: the empty pane of that kind).
using PaneBarFactory = std::function<std::unique_ptr<bvkit::DockingBar>(MainPane pane)>;
// The program's factory, used by the managers that were given none (the
// program's wiring installs the panels' there).
void SetProgramPaneBarFactory(PaneBarFactory factory);
const PaneBarFactory& ProgramPaneBarFactory();

// ---- managers ------------------------------------------------------------------------------

class PaneManager {
 public:
  PaneManager(MainPane pane, std::function<int()> mode, std::function<bool()> testDebug);
  virtual ~PaneManager();
  PaneManager(const PaneManager&) = delete;
  PaneManager& operator=(const PaneManager&) = delete;

  virtual PaneManager& SetName(const std::string& name);
  // Creates, attaches, docks and shows the pane (hidden at first); false
  // when the pane does not exist in this project.
  virtual bool Create(bvkit::DockingFrame& parent);
  virtual void Destroy();
  virtual void DockToDefault();
  virtual void Show(bool show);
  virtual void Refresh() {}
  virtual bool IsEnabled() const { return true; }
  virtual bool HasFocus() const;
  virtual void Activate();
  virtual void Redraw(bool now);
  // The bar when it has a window, else null.
  virtual bvkit::DockingBar* GetBar() const;
  virtual bool Attach(bvkit::DockingFrame& parent);
  virtual bool IsShownOnCreate() const { return false; }
  virtual std::unique_ptr<bvkit::DockingBar> CreateBarObject();
  virtual uint32_t GetBarId() const { return PaneConstantsOf(pane_).barId; }
  virtual std::wstring GetTitle() const;
  // The docking alignment, or bvkit::kFloat to float at `rect`.
  virtual int GetDefaultPlacement(RECT& rect) const;

  MainPane Pane() const { return pane_; }
  int Mode() const { return mode_ ? mode_() : 0; }
  const std::string& Name() const { return name_; }
  void SetBarFactory(PaneBarFactory factory) { factory_ = std::move(factory); }

 protected:
  bool TestDebug() const { return testDebug_ && testDebug_(); }
  std::unique_ptr<bvkit::DockingBar> bar_;

 private:
  MainPane pane_;
  std::function<int()> mode_;
  std::function<bool()> testDebug_;
  std::string name_;
  PaneBarFactory factory_;
};

namespace CMainPanes {

class Panel2D : public PaneManager {
 public:
  using PaneManager::PaneManager;
  bool Attach(bvkit::DockingFrame& parent) override;
  bool HasFocus() const override;
};
class Panel3D : public PaneManager {
 public:
  using PaneManager::PaneManager;
  bool Attach(bvkit::DockingFrame& parent) override;
  bool HasFocus() const override;
};
class Console : public PaneManager {
 public:
  using PaneManager::PaneManager;
};
class DataScope : public PaneManager {
 public:
  using PaneManager::PaneManager;
};
class Properties : public PaneManager {
 public:
  using PaneManager::PaneManager;
  // Made floating at (0, 0, 256, 256); in modes 1 and 4 it stays so.
  bool Attach(bvkit::DockingFrame& parent) override;
};

}  // namespace CMainPanes

}  // namespace bvshell
