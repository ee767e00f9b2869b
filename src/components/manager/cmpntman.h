// The component manager: the one object that holds the running panel (the
// component tree under the root named "panel"), the garbage bin of
// components removed at run time, the users of each component definition,
// the registered user callbacks and views, the panel settings, and the
// locks through which everything reaches the tree.
//
// Locks, always in this order and released in reverse: the graphics task
// lock, the component-tree lock (the event dispatcher's), the manager lock;
// the message-queue lock and the handle lock come last and are held only
// for short list operations.
//
// The program has one manager, reachable through GetCmpntMan; the document
// makes it and destroys it. It is the tree host (bvcmp::TreeHost) of its
// root and garbage bin; the open document installs it as the tree host of
// the components made later (bvdoc::DocumentServices), so every component
// loaded into it reaches it. A manager made alone (a test) is installed by
// its maker.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/containers/bvlist.h"
#include "base/lock/timedlock.h"
#include "components/events/messages.h"
#include "components/model/definitionusers.h"
#include "components/model/managedpos.h"
#include "components/model/treehost.h"
#include "expression/machine/components.h"

class BvCmpnt;
class BvCmpnt_Root;
class BvCmpntSource;
struct BvCmpntLocation;
class BvEventDispatcher;
class BvEventObject;
class CBvArchive;
class BvCmpntMan;

namespace bvcmp {

struct DefinitionStore;
class ManagerGfx;

// What the manager needs of the event dispatcher. The dispatcher's lock is
// the component-tree lock.
class ManagerEvents {
 public:
  virtual ~ManagerEvents() = default;
  virtual TimedLock& TreeLock() = 0;
  // The event dispatcher that runs the components' events; null for a part
  // without one (LockOnlyEvents, test doubles).
  virtual BvEventDispatcher* EventDispatcher() { return nullptr; }
  // Posts `event` to `component` (and its whole subtree with `subtree`),
  // dropped when the same post went out less than 10 ms ago.
  virtual void PostThrottled(bool subtree, BvCmpnt* component, BvEventObject* event) = 0;
  // Posts `event`, without arguments, to one component.
  virtual void Post(BvEventObject* event, BvCmpnt* component) = 0;
  // Sends "Components" "Resize" to `target` at once ("%h %h %u": the
  // resized component's handle, its previous position's handle, 1).
  virtual void SendResize(BvEventObject* /*event*/, BvCmpnt* /*target*/, uint32_t /*component*/,
                          uint32_t /*previous*/) {}
  // Drops every queued or current item of the component.
  virtual void RemoveComponent(BvCmpnt* component) = 0;
  // Drops every queued or current item of every component, as the whole
  // tree is about to go: one walk of each queue, where removing the
  // components one by one would walk a long queue once per component.
  virtual void RemoveAllComponents() {}
  // Tells the worker threads to take no further work; what they hold in
  // hand goes on.
  virtual void StopTakingWork() {}
  // Tells the worker threads to stop (without waiting), then stops them.
  virtual void RequestStop() = 0;
  virtual void Stop() = 0;

  // ---- the life-cycle events (BvCmpnt::RunInitialise, AddSubtree) -------------
  // With `withHandle` the event's one argument is `handle` ("%h").
  // Runs the event on the component at once; its integer result, 0 when
  // nothing handles it.
  virtual uint32_t SendNow(BvCmpnt* /*component*/, BvEventObject* /*event*/, bool /*withHandle*/,
                           uint32_t /*handle*/) {
    return 0;
  }
  // Runs the event at once over the scope of `start`; the integer result.
  virtual uint32_t BroadcastNow(BvCmpnt* /*start*/, int32_t /*scope*/, BvEventObject* /*event*/,
                                bool /*withHandle*/, uint32_t /*handle*/) {
    return 0;
  }
  // Queues a broadcast over the scope of `start`.
  virtual void Broadcast(BvCmpnt* /*start*/, int32_t /*scope*/, BvEventObject* /*event*/, bool /*withHandle*/,
                         uint32_t /*handle*/) {}
};

// The dispatcher's part until the dispatcher is joined: the lock, and
// events that go nowhere.
class LockOnlyEvents : public ManagerEvents {
 public:
  TimedLock& TreeLock() override { return lock_; }
  void PostThrottled(bool, BvCmpnt*, BvEventObject*) override {}
  void Post(BvEventObject*, BvCmpnt*) override {}
  void RemoveComponent(BvCmpnt*) override {}
  void RequestStop() override {}
  void Stop() override {}

 private:
  TimedLock lock_;
};

// Makes the dispatcher part of a new manager.
using ManagerEventsFactory = std::function<std::unique_ptr<ManagerEvents>(BvCmpntMan&)>;

// A window that asked to be told about changes; the interface layer
// implements it over its real windows.
class ViewWindow {
 public:
  virtual ~ViewWindow() = default;
  // False once the window has been destroyed.
  virtual bool IsWindow() const = 0;
  // Posts the registered message `name` with the two parameters.
  virtual void PostRegisteredMessage(const wchar_t* name, uintptr_t wParam, intptr_t lParam) = 0;
};

// The message that tells a registered view to refresh.
inline constexpr const wchar_t* kRefreshMessage = L"QUORVANT8_9D560D79-5CFE-4BA0-B788-E6EBAC62FD5D";
// View flags: 1 registered, 2 send the refresh message.
inline constexpr uint32_t kViewRegistered = 1;
inline constexpr uint32_t kViewRefresh = 2;

// Text before and after the first "::"; without one the left is empty.
std::pair<std::string, std::string> SplitScopedName(std::string_view text);
std::string JoinScopedName(std::string_view left, std::string_view right);
std::wstring JoinScopedName(std::wstring_view left, std::wstring_view right);

// A handle prefix at the start of a file reference: "@" with exactly eight
// hexadecimal digits and ":" (length 10, the digits' handle), or "this:" in
// any letter case (length 5, the component's handle, 0 without one).
struct HandlePrefix {
  uint32_t handle = 0;
  size_t length = 0;
};
HandlePrefix ParseHandlePrefix(const BvCmpnt* component, std::wstring_view text);
// "this:" and the reference without its handle prefix and without the
// separators that follow it.
std::wstring MakeThisPath(std::wstring_view reference);

// The expansion of a component function's C name: the component, the kind
// ("QVD"), the member's name and the pattern to expand; false when it
// cannot be named.
using QvdNamer = std::function<bool(BvCmpnt* component, const std::wstring& type, const std::wstring& member,
                                    const std::wstring& pattern, std::wstring& out)>;

}  // namespace bvcmp

// What the panel views last saw of the mouse: the component under it and the
// point it hit (or, over empty space, where the pick ray meets the viewing
// plane, in the view's orientation, scale 1), the face of the hit, the
// buttons (4 left plus 1 right) and the point in the view's client area.
struct BvMouseState {
  uint32_t focus = 0;
  BvCmpntPosition position;
  int32_t side = 0;
  uint32_t buttons = 0;
  double x = 0.0;
  double y = 0.0;
};

struct BvPanelSettings {
  bool center = true;
  bool unitscale = false;
  bool fixedscale = false;
  bool autoimg = true;
  double fixedx = 1.0;
  double fixedy = 1.0;
  double fixedz = 1.0;
  bool headcode = false;
};

// The manager is also the message builder for deliveries to single
// components, with the message-queue lock (BvEventMessages).
class BvCmpntMan : public bvcmp::TreeHost, public bve::ComponentTree, public BvEventMessages {
 public:
  // Message numbers of the user callbacks.
  static constexpr uint32_t kPropertyValuesChanged = 0;
  static constexpr uint32_t kPropertyDefinitionChanged = 1;

  using UserCallback = void (*)(uint32_t message, BvCmpntMan* manager, void* data, void* user);
  struct UserCallbackMsg {
    UserCallback callback = nullptr;
    void* user = nullptr;
    uint32_t mask = 0;
  };
  struct LoadFailureDetail {
    std::wstring guid;
    uint32_t flag = 0;
  };

  // Without a factory the dispatcher part is LockOnlyEvents. The graphics
  // draw with a context for `renderer` (GfxContext::Create: software
  // surfaces unless it is "glhw").
  explicit BvCmpntMan(const bvcmp::ManagerEventsFactory& events = {}, const char* renderer = nullptr);
  ~BvCmpntMan() override;
  BvCmpntMan(const BvCmpntMan&) = delete;
  BvCmpntMan& operator=(const BvCmpntMan&) = delete;

  // Reads the "components" element under the three locks: "settings" (with
  // the archive defaults), the root's "definition" header, the root
  // "component"; a redraw is then posted to the whole panel. Storing shows
  // "Critical error" and writes empty sections.
  virtual void Serialize(CBvArchive& archive);

  BvCmpnt_Root* GetRoot() const { return root_; }
  BvCmpnt* GarbageBin() const { return garbage_; }
  const BvPanelSettings& Settings() const { return settings_; }
  bvcmp::ManagerEvents& Events() { return *events_; }
  // The event dispatcher of the events part, or null when it has none.
  BvEventDispatcher* Dispatcher() { return events_->EventDispatcher(); }

  // ---- locks -----------------------------------------------------------------------
  TimedLock& TaskLock() { return taskLock_; }
  TimedLock& ManagerLock() { return managerLock_; }

  // ---- tree ------------------------------------------------------------------------
  // Appends `component` as the last child of `parent` (nothing without a
  // parent), tells the moved subtree and the new ancestors, and marks the
  // component moved.
  void LinkChild(BvCmpnt* component, BvCmpnt* parent);
  void UnlinkChild(BvCmpnt* component) override;
  void DeleteSubtree(BvCmpnt* component);
  // Drops the queued and current event items of every component at once,
  // before the whole tree goes: deleting the components one by one then
  // finds none of theirs left in the queues to walk for. The caller holds
  // the component-tree lock.
  void DropAllQueuedEvents() { events_->RemoveAllComponents(); }
  // Releases the subtree's drawing lists and moves it to the garbage bin.
  void MoveToGarbage(BvCmpnt* component);
  // Deletes what the garbage bin holds. The component-tree lock is waited
  // for at most `lockWaitMs` (a macro may hold it for as long as it runs),
  // and only tried while the hold that kept it out goes on: false when it
  // was not had and the bin is left for a later purge.
  bool GarbagePurge(uint32_t lockWaitMs = kPurgeLockWaitMs);
  static constexpr uint32_t kPurgeLockWaitMs = 5;
  // Aborts every component macro of this tree that runs now, on whichever
  // thread, as the hang watchdog's Yes does; without waiting for the lock
  // those runs hold. For a close that a macro holds up: answers how many
  // runtimes were asked.
  size_t AbortRunningMacros();
  // Takes the component-tree lock for a close (the caller unlocks it once):
  // a macro that keeps the tree is aborted once it has had a moment to end
  // by itself, and again until it lets the tree go.
  void LockTreeForClose();
  // How long a running macro may go on by itself when the tree is taken for
  // a close, and how often it is aborted again after that.
  static constexpr uint32_t kCloseMacroGraceMs = 500;
  static constexpr uint32_t kCloseMacroSliceMs = 50;
  // Marks the component's subtree for rebuilding; the last node visited.
  BvCmpnt* InvalidateSubtreeNodes(BvCmpnt* component);

  // ---- definition users ------------------------------------------------------------
  void AddDefinitionRef(const std::wstring& guid, uint32_t handle);
  void RemoveDefinitionRef(const std::wstring& guid, uint32_t handle);
  uint32_t GetDefinitionInstanceNumber(const std::wstring& guid, uint32_t handle);
  void AddLoadFailure(const std::wstring& guid, uint32_t flag);
  const std::vector<LoadFailureDetail>& LoadFailures() const { return loadFailures_; }

  // ---- definitions (definitions.cpp) -------------------------------------------------
  // The definitions of the loaded package (ScadaPackage::Current) by GUID
  // text: where each can be loaded from, and those loaded so far.
  //
  // Empties the locations and makes one for each component section of the
  // package whose header reads and is fit for the panel; a later section
  // with the same GUID replaces an earlier one.
  void RebuildLocations();
  size_t LocationCount() const;
  // The loaded definition, or null; `location`, when given, gets the
  // location of the GUID or null.
  BvCmpnt* FindDefinition(const std::wstring& guid, BvCmpntLocation** location = nullptr) const;
  // The loaded definition, else loads it from its section (whose memory the
  // package then releases). Null when it is not listed, is being loaded,
  // its section is gone or it does not load (`failed` set).
  BvCmpnt* GetDefinition(const std::wstring& guid, bool& failed);
  // Reads one definition from an archive attached for loading and files it
  // under its GUID, under the tree and manager locks (not the task lock: a
  // caller that holds the tree lock, resolving a reference, must not wait
  // for a lock that comes before it; the graphics task never reaches a
  // definition, which is in no panel tree). A definition
  // filed already with at least the same version stays (the new one is
  // deleted); a lower one is retired, kept until the manager goes. Null for
  // an archive without a fit built component.
  BvCmpnt* LoadDefinition(CBvArchive& archive);
  // Opens a file named by a component: "this:" or "@xxxxxxxx:" names look
  // in that component's resources (`componentRelative` set); other names
  // in the package's resource sections, then below `baseFolder` only.
  bool OpenCmpntFile(BvCmpnt* component, const std::wstring& baseFolder, const std::wstring& name,
                     bool& componentRelative, BvCmpntSource& source);

  // ---- callbacks and views ------------------------------------------------------------
  void AddUserCallback(UserCallback callback, void* user, uint32_t mask);
  // Removes the entries of `callback` (the properties pane's) with that
  // user data; the rest keep their order.
  void RemoveUserCallbacks(UserCallback callback, void* user);
  void NotifyUserCallbacks(uint32_t message, void* data);
  size_t UserCallbackCount() const { return callbacks_.size(); }
  void SetViewFlags(bvcmp::ViewWindow* window, uint32_t flags);
  void RemoveView(bvcmp::ViewWindow* window);
  // Forgets dead windows and posts the refresh message to the live ones
  // that asked for it.
  void PurgeDeadViews();
  uint32_t ViewFlags(bvcmp::ViewWindow* window) const;

  // ---- lookups ----------------------------------------------------------------------
  BvCmpnt* FindByName(std::string_view name) const;
  BvCmpnt* FindOuterByName(std::string_view name) const;
  BvCmpnt* FindByPath(std::string_view path) const;

  // ---- names and file references ------------------------------------------------
  // The C name under which device-level code calls the member `name` of the
  // component at `path` below `component` (the root when null). A null or
  // empty path names the start component.
  std::wstring MakeQvdName(BvCmpnt* component, const char* path, const std::wstring& name);
  void SetQvdNamer(bvcmp::QvdNamer namer) { qvdNamer_ = std::move(namer); }
  // A reference normalised: a handle prefix ("this:" meaning `component`)
  // kept as "@xxxxxxxx:" (with `useHandle`) or "this:" when it names a
  // component, the name unchanged when not; other names made full paths
  // below `baseFolder`, relative to it with `makeRelative`. Texts keep "\".
  static std::wstring MakeFileRef(const BvCmpnt* component, const std::wstring& baseFolder, const std::wstring& name,
                                  bool makeRelative, bool useHandle);
  const std::wstring& GetBaseFolder() const { return baseFolder_; }
  void SetBaseFolder(std::wstring folder) { baseFolder_ = std::move(folder); }

  // ---- redraw signals ---------------------------------------------------------------
  uint32_t DirtyLayerMask() const { return dirtyLayers_.load(); }
  bool RedrawNeeded() const { return redrawNeeded_.load() != 0; }
  bool RedrawRequested() const { return redrawRequest_.load() != 0; }
  // The graphics task takes the signals.
  uint32_t TakeDirtyLayers() { return dirtyLayers_.exchange(0); }
  bool TakeRedrawRequest() { return redrawRequest_.exchange(0) != 0; }
  // Frees the graphics nodes handed over for release (on the graphics
  // task); the drawing-list ids handed over are answered.
  std::vector<uint32_t> DrainReleaseQueues();
  // Under the manager lock.
  bool HasQueuedReleases() const { return !nodeReleases_.empty() || !listReleases_.empty(); }
  void RaiseRedrawRequest() { redrawRequest_.store(1); }
  void MarkRedrawNeeded() { redrawNeeded_.store(1); }
  bool TakeRedrawNeeded() { return redrawNeeded_.exchange(0) != 0; }

  // ---- graphics (components/graphics/mangfx.h) ------------------------------------
  // The view contexts, the off-screen context and the task "Cmpnt: Gfx",
  // made suspended with the manager.
  bvcmp::ManagerGfx& Gfx() { return *gfx_; }
  // Lets the graphics task run (once the document has set up the fonts).
  void ResumeGfxTask();

  // ---- managed positions ------------------------------------------------------------
  std::vector<BvCmpntPositionManaged*> GetManagedPositions();

  // ---- the mouse ----------------------------------------------------------------------
  // The panel views write the state as the mouse moves and its left button
  // goes down or up (the last writer wins); the API's mouse calls read it.
  // One record under a short lock of its own: a reader never mixes two
  // updates.
  void SetMouseState(const BvMouseState& state);
  BvMouseState GetMouseState() const;

  // ---- bvcmp::TreeHost --------------------------------------------------------------
  TimedLock& TreeLock() override { return *treeLock_; }
  void LinkChild(BvCmpnt* parent, BvCmpnt* child, BvCmpnt* after) override;
  void InvalidateSubtree(BvCmpnt* component) override { InvalidateSubtreeNodes(component); }
  BvCmpntGfxNode* NewGfxNode(uint8_t kind) override;
  void QueueGfxCmdRelease(BvCmpntGfxNode* node) override;
  void QueueListRelease(uint32_t listId) override;
  void RemoveDefinitionRef(BvCmpnt* component, const std::wstring& definition) override;
  void RemoveDefinitionEntry(const std::wstring& definition) override;
  int32_t InstanceNumber(const BvCmpnt* component) override;
  void RemoveComponent(BvCmpnt* component) override { events_->RemoveComponent(component); }
  void MarkLayerDirty(int32_t layer) override;
  void RegisterManagedPosition(BvCmpntPositionManaged* position) override;
  void UnregisterManagedPosition(BvCmpntPositionManaged* position) override;

  // ---- property changes (bvcmp::TreeHost) ----------------------------------------------
  void PostPropertyEvent(BvCmpnt* component) override;
  void PostSubtreeRedraw(BvCmpnt* component) override;
  void SendResize(BvCmpnt* target, uint32_t component, uint32_t previous) override;
  void NotifyPropertyCallbacks(uint32_t message, BvCmpnt* component) override {
    NotifyUserCallbacks(message, component);
  }

  // ---- bve::ComponentTree -------------------------------------------------------------
  bve::ComponentView* Root() override;
  bve::ComponentView* FromHandle(uint32_t handle) override;
  bve::ComponentView* FromPath(const std::wstring& path) override;
  EventId FindEvent(const std::wstring& group, const std::wstring& name) override;
  void Post(EventId event, uint32_t handle) override;
  // Runs the event on the component at once on the calling thread (sender
  // 0); false without a dispatcher or a component of the handle.
  bool SendRaw(EventId event, uint32_t handle, BVE_Var* args, uint32_t count) override;
  void Lock() override { TreeLock().Lock(); }
  void Unlock() override { TreeLock().Unlock(); }

 private:
  void ReadSettings(CBvArchive& archive);
  // Deletes the loaded and retired definitions (the destructor).
  void ReleaseDefinitions();

  std::unique_ptr<bvcmp::ManagerEvents> events_;
  // The events' component-tree lock, kept from the start: every hold of
  // the tree asks for it.
  TimedLock* treeLock_ = nullptr;
  BvPanelSettings settings_;
  std::vector<LoadFailureDetail> loadFailures_;
  std::wstring baseFolder_;
  std::unordered_map<std::wstring, bvcmp::DefinitionUsers> definitionUsers_;
  std::vector<std::pair<bvcmp::ViewWindow*, uint32_t>> views_;
  std::vector<UserCallbackMsg> callbacks_;
  bvcmp::QvdNamer qvdNamer_;
  // The events the components need, looked up once.
  std::atomic<BvEventObject*> redrawEvent_{nullptr};
  std::atomic<BvEventObject*> propertyEvent_{nullptr};
  std::atomic<BvEventObject*> resizeEvent_{nullptr};

  TimedLock taskLock_;
  TimedLock managerLock_;

  std::atomic<uint8_t> redrawRequest_{0};
  std::atomic<uint8_t> redrawNeeded_{0};
  std::atomic<uint32_t> dirtyLayers_{0};
  // Guarded by the manager lock.
  std::vector<BvCmpntGfxNode*> nodeReleases_;
  std::vector<uint32_t> listReleases_;
  // Guarded by the component-tree lock.
  BvList<BvCmpntPositionManaged> managedPositions_;
  mutable std::mutex mouseLock_;
  BvMouseState mouse_;

  BvCmpnt_Root* root_ = nullptr;
  BvCmpnt* garbage_ = nullptr;
  std::unique_ptr<bvcmp::DefinitionStore> definitions_;
  std::unique_ptr<bvcmp::ManagerGfx> gfx_;
};

// The program's manager, or null.
BvCmpntMan* GetCmpntMan();
// Sets it when none is set; false when another one is. The open document
// sets its manager (bvdoc::DocumentServices), which takes itself out as it
// ends.
bool SetCmpntMan(BvCmpntMan* manager);
// Empties it when it is `manager`.
void ClearCmpntMan(const BvCmpntMan* manager);
