// What running the open project needs of the document that owns the run:
// its component manager and event dispatcher, the program the run compiles,
// the target device, the main frame's panes, the instruments, the key map,
// the user's profile and the plug-ins. The document implements RunHost;
// tests give a double. The frame, the instruments and the key state are
// implemented by the interface layer and are absent in a headless run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class BvCmpntMan;
class BvEventDispatcher;
class PMExecContext;
class PMKeyMap;
class PMPICDevice;
namespace bvprofile {
class ProfileStore;
}

namespace bve {
class ComponentView;
}
namespace bvflow {
class ProjectDocument;
}
namespace bvsim {
class NoticeQueue;
}

namespace bvdoc {

// Playback modes of a project: which of run, pause and stop the user has.
inline constexpr int32_t kPlaybackAll = 0;      // run, pause and stop
inline constexpr int32_t kPlaybackNoStop = 1;   // no stop
inline constexpr int32_t kPlaybackNoPause = 2;  // no pause
inline constexpr int32_t kPlaybackNone = 3;     // none of them

// The main frame's panes as a run switches them.
class RunFrame {
 public:
  virtual ~RunFrame() = default;
  // The 2D and 3D panel bars, the properties pane, the console and the data
  // recorder into run mode (true) or back to edit mode.
  virtual void SetRunMode(bool run) = 0;
  // The layers of the first view of each panel bar, which are marked for a
  // redraw when the mode changes.
  virtual std::vector<int32_t> PanelLayers() const = 0;
};

// The instruments' managers (scope groups, consoles) and the data recorder.
class RunInstruments {
 public:
  virtual ~RunInstruments() = default;
  // Frees the groups and consoles queued for deletion; the scope groups
  // update.
  virtual void OnIdle() = 0;
  // The recorder's time base, seconds per device cycle.
  virtual void SetTimeBase(double seconds) = 0;
  // Whether the data recorder pane exists, with its time-scale value.
  virtual bool HasRecorder() const = 0;
  virtual double RecorderTimeScale() const = 0;
  // The scope manager's speed; the recorder's picture is repainted.
  virtual void SetRecorderSpeed(int32_t speed) = 0;
};

// The keyboard's state at the moment a key message is handled.
class KeyState {
 public:
  virtual ~KeyState() = default;
  virtual bool IsDown(uint32_t virtualKey) const = 0;
};

class RunHost {
 public:
  virtual ~RunHost() = default;

  // ---- the program and its components ------------------------------------------------
  // The document as the run context compiles and runs it.
  virtual bvflow::ProjectDocument& Program() = 0;
  // The queue into which the run's engine and task post their notices (the
  // document's run links name the same queue).
  virtual bvsim::NoticeQueue& Notices() = 0;
  // Null while no project is open.
  virtual BvCmpntMan* Manager() = 0;
  virtual BvEventDispatcher* Dispatcher() = 0;
  // The panel's root as the run hooks its connection events.
  virtual bve::ComponentView* PanelRoot() = 0;
  virtual PMKeyMap* KeyMap() = 0;

  // ---- the project's settings and the target device ----------------------------------
  virtual int32_t PlaybackMode() const = 0;
  // Null without a target device.
  virtual PMPICDevice* Device() = 0;
  // Links the device's port and analogue tables to the run (null: unlinks).
  virtual void LinkDeviceTables(PMExecContext* run) = 0;

  // ---- the interface -----------------------------------------------------------------
  // Null when running headless.
  virtual RunFrame* Frame() = 0;
  virtual RunInstruments* GetInstruments() = 0;
  virtual void ClearHighlights() = 0;
  // Closes the desktop alert window when one is open.
  virtual void CloseAlert() = 0;
  // The plug-in modules' idle hooks.
  virtual void PluginIdle() = 0;

  // ---- favourites ---------------------------------------------------------------------
  // Null when there is no profile.
  virtual bvprofile::ProfileStore* Profile() = 0;
  // Whether the project was opened through the document template.
  virtual bool OpenedThroughTemplate() const = 0;
  // The favourite index of a definition's location in the component
  // manager's location map (-1: not a favourite).
  virtual void SetFavouriteIndex(const std::wstring& definition, int32_t index) = 0;
};

}  // namespace bvdoc
