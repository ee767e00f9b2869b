// CPellmarkDoc: the single project document. It owns the component manager
// (with the real event dispatcher); while it lives its DocumentServices
// install that manager as the program's component tree and the document as
// the program's open project (bvflow::ProjectDocument). Each open replaces the project
// in the same object: the package is checked and unpacked, its options
// applied, and the project archive read on two background workers in turn
// (the header, which loads the target device, then the component tree,
// layout, key map, variables and macros) while the interface thread holds
// the manager's three locks and shows the progress window; each worker is
// let through those locks while it reads.
//
// Storing is refused: a project is only ever read.
//
// Program-wide settings read from the project header (pane modes, playback
// mode, camera lock, project version, comm port, the remote device's SSH
// settings) live beside the document (ProjectSettings). The document sets
// their defaults once, when it is made; a header changes only what it holds,
// so the comm port and the SSH settings of one project stay for the next
// when its header does not name them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/text/expander.h"
#include "document/docservices.h"
#include "document/engineservices.h"
#include "document/iconlist.h"
#include "document/parts.h"
#include "document/run/checks.h"
#include "document/run/keyinput.h"
#include "document/run/runhost.h"
#include "document/run/simcontrol.h"
#include "flowchart/model/keymap.h"
#include "flowchart/model/modelservices.h"
#include "flowchart/sim/execcontext.h"
#include "flowchart/sim/notices.h"
#include "instruments/console/manager.h"
#include "instruments/scope/manager.h"

class BvCmpnt;
class BvCmpntMan;
class CBvArchive;
class PMCommand;
class PMPICDevice;
class ScadaPackage;
namespace bvcmp {
class LoadHost;
}

namespace bvdoc {

// The remote device's connection settings ("config"). The password's
// default is the user's setting (bvsettings::DefaultSshPassword), given by
// the document when it is made; it is never traced, logged or shown.
struct SshSettings {
  std::wstring address = L"0.0.0.0";
  std::wstring user = L"pi";
  std::wstring password;
  bool sudo = false;
};

// What the project header sets program-wide.
struct ProjectSettings {
  std::array<int32_t, kMainPaneCount> panes{0, 6, 0, 0, 0};  // MainPane order
  int32_t playback = 0;
  bool lockCamera = false;
  int32_t projectVersion = 0;
  int32_t commPort = 0;
  SshSettings ssh;
};

// The program's settings of the open project (read on the interface thread,
// written by the header worker while the interface thread waits for it).
ProjectSettings& Settings();
inline int32_t PaneMode(MainPane pane) { return Settings().panes[pane]; }
inline int32_t PlaybackMode() { return Settings().playback; }

// The key under which the SSH settings of a project are enciphered.
inline constexpr const char* kSshCipherKey = "ktmwQPaxzv918Lhn";
// A stored enciphered setting in clear: deciphered, every trailing '*'
// removed, then the last character dropped.
std::wstring DecipherSetting(const std::wstring& hex);

// The clock record passed from the header to the second half: the "clkspd"
// value first.
struct ClockRecord {
  uint32_t words[4] = {0, 0, 0, 0};
};

// Load results a worker gives back through its background task.
inline constexpr uint32_t kWorkerLoaded = 0x100;
inline constexpr uint32_t kWorkerNotLoaded = 0x101;
inline constexpr uint32_t kWorkerFailed = 0x102;

}  // namespace bvdoc

class CPellmarkDoc : public bvflow::ProjectDocument, public bvdoc::RunHost {
 public:
  // The number of icon lists; list 0 is the run's error list.
  static constexpr int kIconListCount = 16;

  explicit CPellmarkDoc(const bvdoc::DocumentParts& parts = {});
  ~CPellmarkDoc() override;
  CPellmarkDoc(const CPellmarkDoc&) = delete;
  CPellmarkDoc& operator=(const CPellmarkDoc&) = delete;

  // ---- opening and closing ---------------------------------------------------------------
  // Loads the package and rebuilds the main menu; true when it loaded.
  bool OnOpenDocument(const std::wstring& path);
  // Loads each file whose extension is "bscada" (any case); the number
  // loaded.
  int LoadFiles(const std::vector<std::wstring>& files);
  // Loading reads the project; storing is refused ("Critical error").
  void Serialize(CBvArchive& archive);
  // Reads "document" on the two workers; false when the project did not
  // open (the document is closed then).
  bool LoadProjectFile(CBvArchive& archive);
  // Refuses: a project is never written ("Critical error").
  void SaveProjectFile(CBvArchive& archive);
  bool LoadProjectHeader(CBvArchive& archive, std::wstring& loadMessage, std::wstring& target,
                         std::wstring& configData, bvdoc::ClockRecord& clock);
  bool LoadSecondHalfArchiveData(CBvArchive& archive, bool& hasKind1, bool& hasKind0,
                                 const std::wstring& target, const std::wstring& configData,
                                 const bvdoc::ClockRecord& clock);
  void OnCloseDocument();
  void SetPathName(const std::wstring& path, bool addToRecent);
  const std::wstring& GetPathName() const { return path_; }
  // The menu of an open project, trimmed and with shortcut texts.
  void RebuildMenu();

  // Broadcasts "Connection"/"ChipChange" and "Connection"/"QVDChange" with
  // the device's target name.
  void FireConnectionEvent();

  // ---- what the document holds ---------------------------------------------------------
  // The component manager's text glyphs: the language library's bitmap
  // kGlyphBitmap as 8-bit grey (palette entry i is (i, i, i)), in cells of
  // kGlyphCellWidth x kGlyphCellHeight. Null without the bitmap.
  static constexpr uint32_t kGlyphBitmap = 184;
  static constexpr int kGlyphCellWidth = 8, kGlyphCellHeight = 16;
  const bvgfx::CImage& GetGlyphImage() const { return glyphs_; }
  BvCmpntMan* GetCmpntMan() const { return manager_.get(); }
  // The component tree the compiler and the run reach: the manager's, whose
  // root declares the project's variables.
  // The component manager, which is the compiler's and the run's tree.
  bve::ComponentTree* GetComponentTree() const;
  PMPICDevice* GetDevice() const { return device_.get(); }
  PMKeyMap& GetKeyMap() { return keyMap_; }
  const std::vector<std::wstring>& GetWatches() const { return watches_; }
  const std::wstring& GetTitle() const { return title_; }
  const std::wstring& GetDescription() const { return description_; }
  const std::wstring& GetProgramTitle() const { return programTitle_; }
  bool GetAutoStart() const { return autoStart_; }
  bool GetBundle() const { return bundle_; }
  int32_t GetSimulationSpeed() const { return simulationSpeed_; }
  bool GetSupplementUse() const { return supplementUse_; }
  const std::wstring& GetSupplementHead() const { return supplementHead_; }
  const std::wstring& GetSupplementBody() const { return supplementBody_; }
  const std::wstring& GetLoadMessages() const { return loadMessages_; }
  // Why the last open failed (the file and the reason, as the user was
  // told); empty after an open that succeeded.
  const std::wstring& OpenFailure() const { return openFailure_; }
  bvdoc::Layout* GetLayout() const { return layout_.get(); }

  // ---- paths ---------------------------------------------------------------------------
  // The folder of the document's path, without the trailing separator.
  void GetProjectDir(std::wstring& dir, bool shortForm = false) const;
  void AddPathVariables(BvExpanderStd& expander) const override;
  // The name with its "$(name)" references expanded, made a file reference
  // relative to the component or to the project's folder.
  std::wstring ResolveProjectPath(const std::wstring& name, const BvCmpnt* component, bool makeRelative,
                                  bool useHandle) const;
  // With `isFile` the text is trimmed of blanks and quotes first and the
  // expansion made a file reference relative to the project's folder.
  void ExpandPath(std::wstring& text, bool isFile) const;

  // ---- icon lists and highlights ---------------------------------------------------------
  IconList& GetIconList(int n);
  bool ClearHighlightList();
  bool RemoveHighlight(PMCommand* icon);
  bool IsHighlighted(const PMCommand* icon) const;
  PMCommand* FirstHighlighted() const;
  PMCommand* NextHighlighted(const PMCommand* icon) const;
  // Lists the icon and sets its highlight flag.
  void AddHighlight(PMCommand* icon);
  size_t HighlightCount() const;

  // ---- renaming rules, time stamps -----------------------------------------------------------
  void SetUpgradeList(const std::wstring& key, bvdoc::UpgradeList list);
  std::wstring UpgradeName(int32_t version, const std::wstring& name) const;
  void SetTimeStamp(int i);
  uint32_t GetTimeStamp(int i) const { return stamps_.Get(i); }
  int CompareTimeStamps(int i, int j) const { return stamps_.Compare(i, j); }

  // ---- components by pin or port ---------------------------------------------------------------
  // Null without a device.
  BvCmpnt* FindCmpntByPinValue(uint32_t channel, int32_t& index, BvCmpnt* start, int32_t startIndex) const;
  BvCmpnt* FindCmpntByPortText(PortRef port, int32_t& index, BvCmpnt* start, int32_t startIndex) const;

  // ---- running the project ---------------------------------------------------------------
  // The run commands and the task's notices go to the simulation control.
  bool StartSimulation() { return run_->StartSimulation(); }
  void OnSimRun() { run_->OnSimRun(); }
  void PauseSimulation() { run_->PauseSimulation(); }
  void StopSimulation() { run_->StopSimulation(); }
  // A paused run goes on to the next icon at which a step stops, and halts
  // there again.
  void StepToNext() { run_->StepToNext(); }
  void OnIdle() {
    run_->OnIdle();
    keys_->OnIdle();
  }
  // Handles every notice the run has posted (the interface thread's pump).
  // Takes the run's notices; runtime errors among them are told.
  void PumpNotices();
  bool IsRunning() const { return run_->IsRunning(); }
  bool IsPaused() const { return run_->IsPaused(); }
  bool IsCommandEnabled(uint32_t command) const { return run_->IsCommandEnabled(command); }
  bool OnCommand(uint32_t command) { return run_->OnCommand(command); }
  // The run, or null.
  PMExecContext* GetRun() const { return run_->Context(); }
  bvdoc::SimulationControl& Simulation() { return *run_; }

  // Keys while the project runs.
  bool OnMappedKeyDown(uint32_t code) { return keys_->OnMappedKeyDown(code); }
  bool OnMappedKeyUp(uint32_t code) { return keys_->OnMappedKeyUp(code); }
  bool IsMappedKeyDown(uint32_t code) const { return keys_->IsMappedKeyDown(code); }

  // The favourite component definitions in the user's profile.
  void UpdateFavourite(const std::wstring& oldName, const std::wstring& newName) {
    bvdoc::UpdateFavourite(*this, oldName, newName);
  }
  void SetOpenedThroughTemplate(bool on) { openedThroughTemplate_ = on; }
  // A definition's favourite index (-1: not a favourite).
  int32_t FavouriteIndex(const std::wstring& definition) const;

  // The checks before a run and the name services of the editing dialogs.
  bvdoc::ProjectChecks& Checks() { return *checks_; }
  bool ValidateNewName(int32_t kind, const std::wstring& oldName, const std::wstring& newName, bool noOwner,
                       bool plainName, std::wstring& message) {
    return checks_->ValidateNewName(kind, oldName, newName, noOwner, plainName, message);
  }
  std::vector<PMFlowline*> GetMacroList(bool sorted) const { return checks_->GetMacroList(sorted); }

  // ---- bvdoc::RunHost ---------------------------------------------------------------------
  bvflow::ProjectDocument& Program() override { return *this; }
  bvsim::NoticeQueue& Notices() override { return notices_; }
  BvCmpntMan* Manager() override { return manager_.get(); }
  BvEventDispatcher* Dispatcher() override;
  bve::ComponentView* PanelRoot() override;
  PMKeyMap* KeyMap() override { return &keyMap_; }
  int32_t PlaybackMode() const override { return bvdoc::PlaybackMode(); }
  PMPICDevice* Device() override { return device_.get(); }
  void LinkDeviceTables(PMExecContext* run) override;
  bvdoc::DocumentFrame* Frame() override { return frame_; }
  bvdoc::Instruments* GetInstruments() override { return instruments_; }
  bvscope::BvScopeManager* Recorder() override { return recorder_.get(); }
  bvcon::BvConsoleManager* Consoles() override { return consoles_.get(); }
  void PluginIdle() override { plugins_->OnIdle(); }
  bvprofile::ProfileStore* Profile() override { return profile_; }
  bool OpenedThroughTemplate() const override { return openedThroughTemplate_; }
  void SetFavouriteIndex(const std::wstring& definition, int32_t index) override;

  // ---- bvflow::ProjectDocument ----------------------------------------------------------------
  void ForgetHighlighted(PMCommand* icon) override { RemoveHighlight(icon); }
  void ClearHighlights() override { ClearHighlightList(); }
  void ReportRunErrors(bool running) override;
  bool HasRun() const override { return run_ && run_->Context(); }
  void MarkBreakpoint(PMCommand* icon, bool notify, bool value) override;
  void GetRunLinks(PMExecLinks& links) override;
  bool IsSimulating() const override { return run_ && run_->IsRunning(); }
  bvsim::StepRecord* GetStepRecord() override { return &stepRecord_; }
  void AddCollectionRoot(BVE_Core* engine, int32_t flag) override;
  void RemoveCollectionRoot(BVE_Core* engine) override;
  const PMPICDevice* GetTargetDevice() const override { return device_.get(); }
  PMPICDevice* GetTargetDeviceToUse() override { return device_.get(); }
  bool UseWatchdog() const override { return watchdog_; }
  uint32_t TargetClockHz() const override;
  bool ConstantIf() const override { return constIf_; }
  std::wstring UpgradeSimCallName(const std::wstring& name) override;
  void ClearErrors() override { iconLists_[0].RemoveAll(); }
  void LockComponentTree() override;
  void UnlockComponentTree() override;

 private:
  // Runs one worker body under the progress window; the worker result.
  uint32_t RunWorker(uint32_t textId, const std::function<bool()>& body, std::string& error);
  void ReadConfig(CBvArchive& archive);
  void ResetProjectState();
  void LoadGlyphImage();
  void ShowOpenFailure(const std::string& error);
  // Records why `path` did not open and, unless the user has been told
  // already, tells it in a message box.
  void ReportOpenFailure(const std::wstring& path, const std::wstring& reason, bool shown);
  // Reads the "panel2d"/"panel3d" settings into the views.
  void ReadPanelSettings(CBvArchive& archive);
  // Frees what the open project holds: device, layout, key map, watches,
  // highlights, icon lists, the component tree and the root's variables and
  // macros.
  void CloseProjectContents();
  // The same, and the package goes (both package pointers cleared).
  void CloseProject();
  void FreePackage();

  bvdoc::DocumentFrame* frame_;
  bvdoc::Instruments* instruments_;
  bvdoc::PluginHost* plugins_;
  bvdoc::LayoutReader* layoutReader_;
  bvdoc::ComponentDefinitions* definitions_;
  bvdoc::KeyState* keyState_;
  bvprofile::ProfileStore* profile_;

  std::unique_ptr<BvCmpntMan> manager_;
  // The data recorder of the project, the program's current one while the
  // document lives.
  std::unique_ptr<bvscope::BvScopeManager> recorder_;
  std::unique_ptr<bvcon::BvConsoleManager> consoles_;
  // Components load through the manager and the open package while the
  // document lives.
  std::unique_ptr<bvcmp::LoadHost> loadHost_;
  // What the manager, the load host and the document serve the program as.
  std::unique_ptr<bvdoc::DocumentServices> services_;
  bvgfx::CImage glyphs_;

  std::unique_ptr<ScadaPackage> package_;
  std::unique_ptr<PMPICDevice> device_;
  PMKeyMap keyMap_;
  int32_t simulationSpeed_ = 1;
  mutable std::mutex highlightMutex_;
  std::vector<PMCommand*> highlights_;
  bool supplementUse_ = false;
  std::wstring supplementHead_, supplementBody_;
  std::wstring title_, description_;
  bool watchdog_ = false;
  std::vector<std::wstring> watches_;
  std::unique_ptr<bvdoc::Layout> layout_;
  bool autoStart_ = false;
  bool bundle_ = true;
  std::wstring programTitle_;
  bool constIf_ = true;
  std::wstring loadMessages_;
  std::wstring openFailure_;
  // The run's error list entries told so far, and whether a box telling
  // them is up (entries that come meanwhile are told after it).
  size_t reportedErrors_ = 0;
  bool reportingErrors_ = false;
  bool reportAgain_ = false;
  // The device's failure text of the last load (it was shown).
  std::wstring deviceFailure_;
  std::array<IconList, kIconListCount> iconLists_;
  std::map<std::wstring, bvdoc::UpgradeList> upgrades_;
  bvdoc::TimeStamps stamps_;
  std::wstring path_;
  // True while LoadFiles reads the package's project data.
  bool loading_ = false;
  bool openedThroughTemplate_ = false;
  std::map<std::wstring, int32_t> favourites_;

  // The run: its notices and step record outlive the simulation control,
  // which goes before the project's contents.
  bvsim::NoticeQueue notices_;
  bvsim::StepRecord stepRecord_;
  std::unique_ptr<bvdoc::ProjectChecks> checks_;
  std::unique_ptr<bvdoc::SimulationControl> run_;
  std::unique_ptr<bvdoc::MappedKeys> keys_;
};
