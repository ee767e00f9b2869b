// What the project document reaches outside itself and below the interface
// that is not built yet, each through a narrow interface named for what the
// document needs. Every operation has a default that stands for "nothing
// there": the base classes are the null forms, so that the document runs
// headless (tests, benchmarks, fuzzing) and a double overrides only what its
// test watches. The interface layers implement them over their real windows
// and instruments and hand them to the document when they make it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/bitmap.h"
#include "platform/sys/keyboard.h"
#include "platform/sys/resfile.h"

class BvCmpntMan;
class CBvArchive;
class PMPICDevice;
class ScadaPackage;
namespace bvprofile {
class ProfileStore;
}

namespace bvdoc {

// The main panes, in the order of the pane modes.
enum MainPane : int { kPane2D = 0, kPane3D = 1, kPaneConsole = 2, kPaneRecorder = 3, kPaneProperties = 4 };
inline constexpr int kMainPaneCount = 5;

// The main window as the document drives it: its menu bar and toolbar, the
// main panes, the panel hosted as the document window, the start page, the
// wait cursor and the panel views in the component manager's view slots.
class DocumentFrame {
 public:
  virtual ~DocumentFrame() = default;

  // ---- menus -------------------------------------------------------------------------
  // The menu resource `id` of the language library; false when there is none.
  virtual bool LoadMenu(uint32_t /*id*/, std::vector<bvsys::ResMenuItem>& /*menu*/) { return false; }
  // The bitmap `id` of the language library; false when there is none.
  virtual bool LoadBitmap(uint32_t /*id*/, bvgfx::CImage& /*image*/) { return false; }
  // The accelerator table `id`, or null.
  virtual const AcceleratorTable* LoadAccelerators(uint32_t /*id*/) { return nullptr; }
  // Puts the menu on the menu bar and redraws the bar.
  virtual void SetMenu(const std::vector<bvsys::ResMenuItem>& /*menu*/) {}
  virtual void ResetMainToolbar() {}

  // ---- panes -------------------------------------------------------------------------
  virtual bool HasPanes() const { return true; }
  virtual void CreatePaneWindows() {}
  virtual void DestroyPanes() {}
  virtual void ShowPane(MainPane /*pane*/) {}
  // Shows the panel (kPane2D or kPane3D) as the document in a child frame.
  virtual void HostPanel(MainPane /*pane*/) {}
  // Hides the child frame of a hosted panel and gives its bar back.
  virtual void CloseHostedPanel() {}
  virtual void RefreshProperties() {}

  // ---- the window --------------------------------------------------------------------
  // The owner of the progress window; null for none.
  virtual void* Window() { return nullptr; }
  virtual void BringToTop() {}
  virtual void Repaint() {}
  virtual void SetWaitCursor(bool /*on*/) {}
  virtual void HideStartPage() {}
  // Shows the start page maximised with a fresh recent-file list.
  virtual void ShowStartPage() {}
  // Adds the file to the recent-file list.
  virtual void AddRecentFile(const std::wstring& /*path*/) {}
  // True when the program runs one project given on its command line.
  virtual bool FixedProjectMode() const { return false; }

  // ---- panel views ---------------------------------------------------------------------
  // Whether view slot `slot` (0 to 7) holds a panel view.
  virtual bool HasPanelView(int /*slot*/) const { return false; }
  // The view in the slot reads its settings from the archive's current
  // element ("panel2d" or "panel3d").
  virtual void ReadPanelSettings(int /*slot*/, CBvArchive& /*archive*/) {}
  // The view in the slot has been loaded.
  virtual void AfterLoad(int /*slot*/) {}

  // ---- a run -------------------------------------------------------------------------
  // The 2D and 3D panel bars, the properties pane, the console and the data
  // recorder into run mode (true) or back to edit mode.
  virtual void SetRunMode(bool /*run*/) {}
  // The layers of the first view of each panel bar, which are marked for a
  // redraw when the mode changes.
  virtual std::vector<int32_t> PanelLayers() const { return {}; }
  // Closes the desktop alert window when one is open.
  virtual void CloseAlert() {}
};

// The data recorder, the scope groups and the consoles. The recorder's time
// base is set by the load's second worker while the interface thread waits
// for it, and again at each start of a run.
class Instruments {
 public:
  virtual ~Instruments() = default;
  // Seconds per device clock tick.
  virtual void SetRecorderTimeBase(double /*seconds*/) {}
  // The scope manager's speed; the recorder's picture is repainted.
  virtual void SetRecorderSpeed(int32_t /*speed*/) {}
  virtual void ResetRecorder() {}
  // Whether the data recorder pane exists, with its time-scale value.
  virtual bool HasRecorder() const { return false; }
  virtual double RecorderTimeScale() const { return 1; }
  // Adds a console with that name, no owner and no input flags.
  virtual void AddConsole(const std::wstring& /*name*/) {}
  // Frees the groups and consoles queued for deletion; the scope groups
  // update.
  virtual void OnIdle() {}
};

// The plug-in modules. The settings and the device are given by the load's
// workers while the interface thread waits for them.
class PluginHost {
 public:
  virtual ~PluginHost() = default;
  // Reads the modules' settings; the archive's current element is "plugins".
  virtual void ReadSettings(CBvArchive& /*archive*/) {}
  // The open project's device (null: none).
  virtual void SetDevice(PMPICDevice* /*device*/) {}
  virtual void OnIdle() {}
};

// What the layout reader makes of a "layout" element (on the load's second
// worker); kept by the document.
class Layout {
 public:
  virtual ~Layout() = default;
};

class LayoutReader {
 public:
  virtual ~LayoutReader() = default;
  // Reads the views of the "layout" element, the archive's current element;
  // null when it keeps nothing.
  virtual std::unique_ptr<Layout> Read(CBvArchive& /*archive*/) { return nullptr; }
};

// The component definitions of the open package, as the document needs
// them: their locations once a package has opened, and the first
// initialisation of the component tree after a load (each component gets
// "Components"/"Initialising" and "Initialise"), on the load's second worker
// with the component manager's locks let through.
class ComponentDefinitions {
 public:
  virtual ~ComponentDefinitions() = default;
  virtual void RebuildLocations(BvCmpntMan& /*manager*/, ScadaPackage& /*package*/) {}
  virtual void RunInitialise(BvCmpntMan& /*manager*/) {}
};

// The keyboard's state at the moment a key message is handled (nothing held
// down in the null form).
class KeyState {
 public:
  virtual ~KeyState() = default;
  virtual bool IsDown(uint32_t /*virtualKey*/) const { return false; }
};

// The parts a document is made with; null members take the null forms,
// except the definitions, which default to the manager's own.
struct DocumentParts {
  DocumentFrame* frame = nullptr;
  Instruments* instruments = nullptr;
  PluginHost* plugins = nullptr;
  LayoutReader* layout = nullptr;
  ComponentDefinitions* definitions = nullptr;
  KeyState* keys = nullptr;
  // The user's profile, which keeps the favourites (none: no favourites).
  bvprofile::ProfileStore* profile = nullptr;
};

}  // namespace bvdoc
