// The graphics side of the component manager: the drawing context that
// everything of the panel is made and drawn on (owned here, and passed to
// whatever draws), one view context per panel view (eight slots), the
// off-screen view context on a 512 x 512 hidden window whose recorded lists
// every view shares, the graphics state, the live list set, and the task
// "Cmpnt: Gfx" that about sixty times a second turns changed components into
// recorded lists, composes them per layer, asks the views to repaint, serves
// snapshots and frees what other threads released.
//
// Off-screen list slots, four per layer L (layers 0 and 1 are composed):
// 4L the shown components, 4L+1 the selection boxes, 4L+2 the components of
// hidden branches.
//
// Locks, in this order: the task lock (a pass of the task, RenderView,
// view-context creation), the component-tree lock (reading the tree), the
// manager lock (view slots, the live set, the release queues). The request
// record has a lock of its own, taken last and only for short changes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "components/graphics/picking.h"
#include "components/model/position.h"
#include "graphics/cmpnt/cmpntgfx.h"
#include "graphics/geometry/collisionbox.h"
#include "graphics/geometry/matrix.h"
#include "platform/gfx/bitmap.h"
#include "tasks/taskman.h"

class BvCmpnt;
class BvCmpntGfx;
class BvCmpntGfxCmd;
class BvCmpntGfxCtxt;
class BvCmpntMan;
class CGfxWnd;
class CHiddenWindow;
class GfxContext;
struct GfxMeshLists;
struct BvRect;

namespace bvcmp {

// Turns the merging of plain shapes in the views' lists off (every
// component's own list called, as LayerList(layer, 0) does) or back on;
// the pictures are the same either way. Taken at the next composing.
void SetPlainShapeMergingEnabled(bool on);

class BvCmpntLabelText;
class BvCmpntLinkBar;
class BvCmpntPointCloud;

class ManagerGfx {
 public:
  static constexpr int kViewSlots = 8;
  static constexpr int kTargetSize = 512;
  static constexpr uint32_t kSelectedColour = 0xFFFF50;
  static constexpr uint32_t kOwnerColour = 0xC0C0C0;
  static constexpr uint32_t kSnapshotTimeoutMs = 1000;
  static constexpr uint32_t kExportTimeoutMs = 20000;
  // The longest the manager waits for the task to end.
  static constexpr uint32_t kStopTimeoutMs = 2500;
  static constexpr uint32_t kPassMs = 16;
  // How long a pass waits for the component tree before it leaves the
  // rebuild, or the drawing of a view, for a later pass: a macro keeps the
  // tree for as long as it runs, and a pass holds the task lock, which the
  // views' camera steps want, all the while.
  static constexpr uint32_t kTreeWaitMs = 20;
  static constexpr uint32_t kViewTreeWaitMs = 5;
  // Compiling gives way to other users of the tree this often.
  static constexpr uint32_t kCompileSliceMs = 31;
  // The rebuild's walk of the tree lets a waiting thread in once it has
  // held the tree this long, looking every kCollectLook components, at
  // most kCollectRestarts times from the start in a pass (see Collect).
  static constexpr std::chrono::microseconds kCollectHold{200};
  static constexpr size_t kCollectLook = 32;
  static constexpr int kCollectRestarts = 4;

  // Deletes a staged copy; the texture of one that took a texture of its
  // own goes with it (the surface is current then).
  struct StagedDeleter {
    void operator()(BvCmpntGfxCmd* node) const;
  };
  using Staged = std::unique_ptr<BvCmpntGfxCmd, StagedDeleter>;

  // One component whose drawing is rebuilt. `node` is the component's own,
  // changed by its handlers under the tree lock; `staged` is a copy of it
  // and its children taken under that lock, which the rebuild compiles and
  // records without the lock. The copy goes once it is recorded, unless it
  // made a drawing area of its own that the node is to take.
  // A node whose compiling needs no more than its kinds (no text, no model:
  // `shapeKinds` then holds the shape kinds to prepare) is copied only once
  // it is handed over; one that is then the plain shape its list was last
  // recorded as is not copied at all and keeps its list (`kept`).
  struct Command {
    BvCmpntGfxCmd* node = nullptr;
    Staged staged;
    uint32_t shapeKinds = 0;
    bool kept = false;
    // The texture name of the node when it was copied.
    int texture = 0;
    // The copy, once recorded, had no texture (a drawing area it deleted).
    bool textureGone = false;
    CMatrix4D world;
    uint32_t list = 0;
    uint32_t handle = 0;
    bool shown = true;
    uint8_t flags = 0;  // 1 inside a hidden branch, 2 not pickable
    int32_t layer = 0;
  };
  struct Selection {
    BvCmpntBox box;
    uint32_t colour = 0;
    CMatrix4D world;
    int32_t layer = 0;
  };
  struct LiveList {
    bool shown = false;
    uint8_t flags = 1;
    int32_t layer = 0;
  };
  // The live lists by name, in the order of their names (the order the
  // layers call them in), in one array: composing a layer reads it from
  // end to end, and a name is found by halving.
  class LiveSet {
   public:
    struct Entry {
      uint32_t list;
      LiveList record;
    };
    // A new name (or the record of one already there) set to `record`.
    void Set(uint32_t list, const LiveList& record);
    LiveList* Find(uint32_t list);
    // As Find, looking first just after `hint`, which is then where the
    // name was found: names looked up in the order of the set cost a step
    // each.
    LiveList* FindAfter(uint32_t list, size_t& hint);
    // Removes every name of `lists` (in any order) in one sweep.
    void EraseAll(std::vector<uint32_t> lists);
    size_t size() const { return entries_.size(); }
    void clear() { entries_.clear(); }
    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }

   private:
    std::vector<Entry> entries_;
  };

  // Draws with a context of its own for `renderer` (GfxContext::Create).
  explicit ManagerGfx(BvCmpntMan& manager, const char* renderer = nullptr);
  // Stops the task (see StopTask) and frees every GL object.
  ~ManagerGfx();
  ManagerGfx(const ManagerGfx&) = delete;
  ManagerGfx& operator=(const ManagerGfx&) = delete;

  // ---- the task -------------------------------------------------------------------
  // Creates the task suspended (once); ResumeGfxTask lets it run.
  bool StartTask();
  void ResumeGfxTask();
  // Sets the stop flag and waits for the task to end, at most
  // kStopTimeoutMs; true when it ended (or never ran).
  bool StopTask();
  bool TaskRunning() const { return task_ != nullptr && task_->IsRunning(); }
  // One pass of the task's loop (the task calls it; tests may too).
  void RunPass();
  // How many passes ran.
  uint64_t PassCount() const { return passes_.load(); }

  // ---- view contexts ----------------------------------------------------------------
  // The window's context, made in the first free slot; null when the task
  // lock is not had within `timeoutMs` or all slots are taken.
  BvCmpntGfxCtxt* GetViewCtxt(CGfxWnd* window, uint32_t timeoutMs);
  bool ReleaseViewCtxt(CGfxWnd* window);
  // Null window: the off-screen context.
  BvCmpntGfxCtxt* FindViewCtxt(CGfxWnd* window);
  // The window of slot 0 to 7 (-1: none for the off-screen context).
  CGfxWnd* GetViewWindow(int index);
  void SetViewShown(CGfxWnd* window, bool shown);

  // ---- drawing and requests ------------------------------------------------------------
  // Draws one view: directly into its surface, or by read-back.
  void RenderView(CGfxWnd* window, uint32_t flags);
  // Replays a layer's composed list (from LayerList) while drawing a view,
  // with the component tree let go meanwhile; false when the tree was not
  // had back within kViewTreeWaitMs, and the frame is then abandoned (the
  // point clouds, labels and link bars draw nothing more in it, and the
  // view keeps its last frame).
  bool CallLayerList(GfxContext& gc, uint32_t list);
  void NotifyViews(uint32_t layerMask);
  // Sets the redraw request; `full` rebuilds every component.
  void RequestRedraw(bool full);
  // Renders layer `layer` as seen through `transform` into `image` (made
  // w x h, 32 bits, top-down): `perspective` and `distance` build the
  // projection (45 degrees, near 2, far 8192). Requests are served one
  // after another; false when not rendered within the time-out, the
  // request then withdrawn.
  bool RequestSnapshot(int width, int height, const CMatrix4D& transform, int32_t layer, bvgfx::CImage& image,
                       double perspective, double distance, uint32_t timeoutMs = kSnapshotTimeoutMs);
  // The shown components and point clouds of layer `layer` as mesh lists
  // (nothing with `flag`); served after any earlier request. False when not
  // exported within the time-out, the request then withdrawn.
  bool RequestModelExport(int32_t layer, bool flag, GfxMeshLists& target,
                          uint32_t timeoutMs = kExportTimeoutMs);
  // A new list name in the live set (shown false, flags 1, layer 0); needs
  // a current surface. 0 when none was made.
  uint32_t AllocDisplayList();
  void ReleaseDisplayList(uint32_t list);
  // GL objects that a thread without a surface lets go of (a view's
  // textures when it closes): `release` runs on the graphics task at its
  // next pass with the off-screen surface current, or when the manager's GL
  // objects go. Any thread.
  void QueueGlRelease(std::function<void(GfxContext&)> release);
  size_t QueuedGlReleases();
  size_t LiveListCount();
  // The off-screen slot's list (0: none).
  uint32_t LayerList(int32_t layer, int part);

  // ---- rays and transforms of the views (viewrays.cpp) -------------------------------
  // The pick ray through a window point, which also becomes the off-screen
  // context's current ray; a zero ray for a window without a slot.
  CRay3D GetViewRay(CGfxWnd* window, double x, double y);
  CRay3D GetDefaultRay();
  // The view-projection and view size (identity and zero without a slot).
  void GetViewTransform(CGfxWnd* window, CMatrix4D& transform, CPoint2D& size);
  CMatrix4D GetViewModelTransform(CGfxWnd* window);
  // The depth range (near, far) of the layer's components inside the
  // rectangle; true when far is then at most 0.
  bool GetRectDepthRange(CGfxWnd* window, int32_t layer, const BvRect& rect, double range[2]);
  // The list a view draws layer `layer`'s shown components with: what
  // LayerList(layer, 0) draws, with runs of plain shapes merged (0: none).
  uint32_t ViewLayerList(int32_t layer);
  // How many times a run list of plain shapes was recorded (the task's
  // alone; tests read it between passes).
  uint64_t PlainRunsRecorded() const { return plainRunsRecorded_; }
  // How many times a component's own list was recorded (as above).
  uint64_t ComponentListsRecorded() const { return componentListsRecorded_; }
  // Picking with the off-screen context's current ray.
  int HitTestViewList(int32_t layer, double minimum, std::vector<HitPoint>& out, EnlargeData* enlarge,
                      double grow);
  bool HitTestView(int32_t layer, bool includeAll, double minimum, HitPoint& out, double grow);

  // ---- the mouse context (mousectx.cpp) ---------------------------------------------
  // The last pick of a view, as the simulation's mouse calls read it.
  struct MouseContext {
    uint32_t handle = 0;
    BvCmpntPosition position;
    HitPoint hit;
    uint32_t value = 0;
    int32_t layer = -1;
    double x = 0, y = 0;
  };
  void SetMouseContext(CGfxWnd* window, double x, double y, const HitPoint& hit, uint32_t value);
  MouseContext GetMouseContext();

  // ---- overlays ------------------------------------------------------------------------
  // Point clouds, drawn after the components of their layer (the list is
  // guarded by the component-tree lock).
  void RegisterPointCloud(BvCmpntPointCloud* cloud);
  void UnregisterPointCloud(BvCmpntPointCloud* cloud);
  // Under the component-tree lock, on `gc` with its surface current.
  void DrawPointClouds(GfxContext& gc, int32_t layer);
  // Text labels, drawn over their layer facing the view.
  void RegisterLabelText(BvCmpntLabelText* label);
  void UnregisterLabelText(BvCmpntLabelText* label);
  void DrawLabelTexts(GfxContext& gc, int32_t layer, const BvCmpntGfxCtxt& view);
  // Link bars, drawn over their layer with arrow caps opened about the
  // view direction.
  void RegisterLinkBar(BvCmpntLinkBar* bar);
  void UnregisterLinkBar(BvCmpntLinkBar* bar);
  void DrawLinkBars(GfxContext& gc, int32_t layer, const BvCmpntGfxCtxt& view);

  // ---- the glyph atlas ------------------------------------------------------------------
  static constexpr int kCellWidth = 8, kCellHeight = 16;
  // The atlas of cell texts: an 8-bit grey image of glyph cells, character
  // c in cell (c mod per-row, c div per-row). The task hands it to the
  // cell-text renderer when it sets up its off-screen context, so it is set
  // before the task resumes; labels then draw with it.
  void SetCellFont(const bvgfx::CImage& image, int cellWidth = kCellWidth, int cellHeight = kCellHeight);

  // ---- the marker ---------------------------------------------------------------------
  // A position the manager marks (the views draw it when the event
  // monitor asks for it).
  void SetMarkerPosition(const BvCmpntPosition& position);
  BvCmpntPosition GetMarkerPosition();

  // ---- selection ----------------------------------------------------------------------
  void SetSelection(std::vector<uint32_t> handles);

  // Rebuilds the changed components (all with `full`) and composes the
  // layers; the task runs it when a redraw is requested. The tree lock is
  // held while the tree is read and while compiled results are handed to
  // the components, not while they are compiled: handlers changing
  // components meanwhile are not held up by a large rebuild.
  void RebuildGraphics(bool full);
  // Told on the rebuilding thread, with no tree lock held, before the
  // graphics of each command (by its index) are compiled.
  void SetCompileObserver(std::function<void(size_t)> observer) { compileObserver_ = std::move(observer); }
  // Told, under the tree, of each component the rebuild's walk has visited
  // (how many so far in the pass).
  void SetCollectObserver(std::function<void(size_t)> observer) { collectObserver_ = std::move(observer); }

  BvCmpntGfx& Graphics() { return *gfx_; }
  // The drawing context everything of the manager is made and drawn on.
  GfxContext& Context() { return *gc_; }

 private:
  struct Slot {
    CGfxWnd* window = nullptr;
    std::unique_ptr<BvCmpntGfxCtxt> context;
    bool shown = true;
  };
  struct SnapshotRequest {
    uint64_t id = 0;
    int width = 0, height = 0;
    CMatrix4D transform;
    int32_t layer = 0;
    double perspective = 0, distance = 0;
    std::vector<uint8_t> pixels;  // RGBA rows, bottom first
    bool pending = false;
    bool done = false;
  };

  struct ExportRequest {
    uint64_t id = 0;
    int32_t layer = 0;
    bool flag = false;
    std::unique_ptr<GfxMeshLists> lists;
    bool pending = false;
    bool done = false;
  };

  static uint32_t TaskMain(BvTask* task, void* arg);
  void ExportLayerModel();
  bool SetUpOffscreen();
  bool MakeOffscreenCurrent(int width, int height);
  void ReleaseCurrent();
  void Collect(bool full, std::vector<Command>& commands);
  // Copies the command's node and its children into `staged`.
  static void Stage(Command& c);
  // Leaves the copy for the hand-over when compiling the node and its
  // children needs no more than their kinds (noted in shapeKinds); false
  // when it is to be copied now.
  static bool DeferStage(Command& c);
  // Stage again after the node was changed.
  static void Restage(Command& c);
  void Compile(std::vector<Command>& commands);
  // Under the tree lock: the laid-out sizes go to the component's node,
  // whose hook then runs; commands of components gone or changed since
  // they were read are dropped (and another rebuild asked for).
  void HandOver(std::vector<Command>& commands);
  // Under the tree lock: a texture that recording made or dropped goes to
  // the component's node; the spare hooks run.
  void HandBack(std::vector<Command>& commands);
  void Compose(std::vector<Command>& commands, const std::vector<Selection>& selection);
  // What the hand-back needs of a recorded copy is noted; the copy goes
  // unless it owns a texture.
  static void DropStaged(Command& c);
  // Records the view list of a layer (ViewLayerList) from `entries`, the
  // live set as composed, the run lists of plain shapes made again where a
  // member changed (viewlists.cpp). On the task, the off-screen surface
  // current.
  void ComposeViewLayer(int32_t layer, const std::vector<LiveSet::Entry>& entries);
  // Notes the plain shape of a component's list as recorded now (null: it
  // has none); its change count moves only when the shape differs from the
  // one noted before. Lists noted in their order cost a step each
  // (`cursor` as PlainSet's); the notes are settled before composing.
  void NotePlainShape(uint32_t list, const BvCmpntGfx::PlainShape* shape, size_t& cursor);
  // True when the component's list was last recorded as the plain shape
  // that `node` placed by `world` is now, calling the same solid: the list
  // draws what recording it again would.
  bool RecordedAsPlainShape(uint32_t list, const BvCmpntGfxCmd& node, const CMatrix4D& world, size_t& cursor);
  void ReleasePlainRuns();
  void CollectSelection(std::vector<Selection>& out);
  void DrainReleases();
  void RenderSnapshot();
  void TeardownGl();
  Slot* SlotOf(CGfxWnd* window);
  void MarkLayer(int32_t layer);

  BvCmpntMan& manager_;
  // Declared before everything that keeps GL objects on it.
  std::unique_ptr<GfxContext> gc_;
  std::unique_ptr<BvCmpntGfx> gfx_;
  std::unique_ptr<CHiddenWindow> hidden_;
  std::unique_ptr<BvCmpntGfxCtxt> offscreen_;
  bool offscreenReady_ = false;
  Slot slots_[kViewSlots];
  // Guarded by the manager lock.
  LiveSet live_;
  std::vector<uint32_t> selection_;
  std::vector<BvCmpntPointCloud*> clouds_;
  std::vector<BvCmpntLabelText*> labels_;
  std::vector<BvCmpntLinkBar*> linkBars_;
  std::vector<std::function<void(GfxContext&)>> glReleases_;
  // Guarded by the manager lock.
  bvgfx::CImage cellFont_;
  int cellWidth_ = kCellWidth, cellHeight_ = kCellHeight;
  MouseContext mouse_;
  BvCmpntPosition marker_;
  CRay3D defaultRay_;
  std::atomic<bool> fullRebuild_{false};
  // Under the task lock: the view being drawn lost the tree (CallLayerList).
  bool frameAbandoned_ = false;
  // Plain shapes by their component's list, and the run lists of each
  // composed layer in drawing order (guarded by the manager lock).
  // A plain shape with its change count; a run holds its members' lists
  // and the counts it was recorded with, and is recorded again only when
  // one of these differs (or the solids were read again).
  struct PlainEntry {
    BvCmpntGfx::PlainShape shape;
    uint64_t changes = 0;
    // The solid list the component's list calls.
    int solid = 0;
  };
  struct PlainMember {
    uint32_t list = 0;
    uint64_t changes = 0;
    bool operator==(const PlainMember&) const = default;
  };
  struct PlainRun {
    uint32_t list = 0;
    uint64_t stamp = 0;
    std::vector<PlainMember> members;
  };
  // The plain shapes noted, by their lists' names: the names in order,
  // each with the slot of its entry, so that names looked up in the order
  // of the lists (as the rebuild's walk and composing go) cost a step each.
  class PlainSet {
   public:
    // The entry of `list` (null: none). `cursor` carries where the last
    // name was looked up from one call to the next (0 to start).
    PlainEntry* Seek(uint32_t list, size_t& cursor);
    // The entry of `list`, new (true) when it had none.
    std::pair<PlainEntry*, bool> Add(uint32_t list, size_t& cursor);
    void Erase(uint32_t list, size_t& cursor);
    // Removes every name of `lists` (in any order); true when one was there.
    bool EraseAll(std::vector<uint32_t> lists);
    // Names added below the last one, and those erased, are filed and
    // found again only after this.
    void Settle();
    void clear();

   private:
    static constexpr uint32_t kErased = ~0u;
    struct Name {
      uint32_t list;
      uint32_t slot;  // kErased: erased since the last Settle
    };
    // Where `list` is or would go in names_, from `cursor`.
    size_t Position(uint32_t list, size_t& cursor) const;
    uint32_t NewSlot();
    void FreeSlot(uint32_t slot);
    std::vector<Name> names_;
    // Adds and erasures of names not in names_, in the order they came.
    std::vector<Name> pending_;
    std::vector<PlainEntry> slots_;
    std::vector<uint32_t> free_;
    size_t erased_ = 0;
  };
  PlainSet plainShapes_;
  // The last change count given out (counts are never given twice, so a
  // list that went and came back is a change too).
  uint64_t plainChanges_ = 0;
  uint64_t plainRunsRecorded_ = 0;
  uint64_t componentListsRecorded_ = 0;
  std::vector<PlainRun> plainRuns_[2];
  std::function<void(size_t)> compileObserver_;
  std::function<void(size_t)> collectObserver_;

  std::unique_ptr<BvTask> task_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> passes_{0};
  std::mutex wakeMutex_;
  std::condition_variable wake_;

  // One request at a time; the record's lock guards the record.
  std::mutex requestOrder_;
  std::mutex requestMutex_;
  std::condition_variable requestDone_;
  SnapshotRequest snapshot_;
  ExportRequest export_;
  uint64_t nextRequest_ = 0;
};

}  // namespace bvcmp
