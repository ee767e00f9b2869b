// What running the open project needs of the document that owns the run:
// its component manager and event dispatcher, the program the run compiles,
// the target device, the main frame's panes, the instruments, the key map,
// the user's profile and the plug-ins. The document implements RunHost;
// tests give a double. The frame, the instruments and the key state are the
// document's parts (parts.h), which the interface layer implements.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "document/parts.h"

class BvCmpntMan;
class BvEventDispatcher;
class PMExecContext;
class PMKeyMap;
class PMPICDevice;
namespace bvcon {
class BvConsoleManager;
}
namespace bvscope {
class BvScopeManager;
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
  virtual DocumentFrame* Frame() = 0;
  virtual Instruments* GetInstruments() = 0;
  // The document's data recorder; null when there is none.
  virtual bvscope::BvScopeManager* Recorder() { return nullptr; }
  // The document's consoles; null when there are none.
  virtual bvcon::BvConsoleManager* Consoles() { return nullptr; }
  virtual void ClearHighlights() = 0;
  // Tells the user what the run's error list holds: all of it for a
  // program that could not start (`running` false), what came since the
  // last report for a running one. Headless: nothing.
  virtual void ReportRunErrors(bool /*running*/) {}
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
