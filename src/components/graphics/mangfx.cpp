#include "components/graphics/mangfx.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>

#include "base/lock/timedlock.h"
#include "components/graphics/gfxwnd.h"
#include "components/graphics/label.h"
#include "components/graphics/linkbar.h"
#include "components/graphics/pointcloud.h"
#include "components/handles/handles.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "components/model/kinds.h"
#include "components/model/treewalk.h"
#include "graphics/cmpnt/cmpntgfx.h"
#include "graphics/cmpnt/gfxcmd.h"
#include "graphics/cmpnt/text3d.h"
#include "graphics/context/gfxcontext.h"
#include "graphics/context/immediate.h"
#include "graphics/context/modelexport.h"
#include "graphics/context/surface.h"
#include "graphics/view/decorations.h"
#include "graphics/view/viewcontext.h"
#include "platform/gl/gldefs.h"

namespace bvcmp {

namespace {

using Clock = std::chrono::steady_clock;

int LayerPart(int32_t layer, int part) { return layer >= 0 && layer <= 3 ? 4 * layer + part : -1; }

// The world transform followed by the node's own.
CMatrix4D Compose(const CMatrix4D& world, const CMatrix4D& local) {
  CMatrix4D out;
  CMatrix4D::Multiply(out, world, local);
  return out;
}

// Draws a node and its children (placed in the node's frame).
void DrawNode(BvCmpntGfx& gfx, BvCmpntGfxCmd* node, const CMatrix4D& world) {
  const CMatrix4D m = Compose(world, node->transform);
  gfx.DrawCmd(nullptr, node, &m, false);
  for (BvCmpntGfxCmd* child = node->firstChild; child; child = child->next) {
    const CMatrix4D c = Compose(m, child->transform);
    gfx.DrawCmd(node, child, &c, false);
  }
}

void PrepareNode(BvCmpntGfx& gfx, BvCmpntGfxCmd* node) {
  gfx.PrepareCmd(node);
  for (BvCmpntGfxCmd* child = node->firstChild; child; child = child->next) gfx.PrepareCmd(child);
}

}  // namespace

ManagerGfx::ManagerGfx(BvCmpntMan& manager, const char* renderer)
    : manager_(manager), gc_(GfxContext::Create(renderer)), gfx_(std::make_unique<BvCmpntGfx>(*gc_)) {}

ManagerGfx::~ManagerGfx() {
  StopTask();
  // Overlays whose handles are still held outlive the manager: they must
  // not reach it when their owners end them.
  {
    ScopedLock tree(manager_.TreeLock());
    for (BvCmpntPointCloud* cloud : clouds_) cloud->Orphan();
    for (BvCmpntLabelText* label : labels_) label->Orphan();
    for (BvCmpntLinkBar* bar : linkBars_) bar->Orphan();
    clouds_.clear();
    labels_.clear();
    linkBars_.clear();
  }
  // A task that never ran leaves its GL objects to this thread.
  TeardownGl();
}

// ---------------------------------------------------------------------------
// The task.

bool ManagerGfx::StartTask() {
  if (task_) return true;
  task_ = std::make_unique<BvTask>();
  task_->stop_on_destroy = false;
  if (task_->Start("Cmpnt: Gfx", &ManagerGfx::TaskMain, this) == nullptr) {
    task_.reset();
    return false;
  }
  return true;
}

void ManagerGfx::ResumeGfxTask() {
  if (task_ && !task_->IsClosing() && !stop_.load()) task_->Resume();
}

bool ManagerGfx::StopTask() {
  if (!task_) return true;
  {
    std::lock_guard<std::mutex> hold(wakeMutex_);
    stop_.store(true);
  }
  wake_.notify_all();
  // The task sees the flag at once, or after the pass it is in.
  const bool ended = task_->Stop(kStopTimeoutMs);
  task_->Close(kStopTimeoutMs);
  task_.reset();
  return ended;
}

uint32_t ManagerGfx::TaskMain(BvTask* task, void* arg) {
  auto* self = static_cast<ManagerGfx*>(arg);
  while (!self->stop_.load() && !task->ShouldStop()) {
    self->RunPass();
    std::unique_lock<std::mutex> hold(self->wakeMutex_);
    self->wake_.wait_for(hold, std::chrono::milliseconds(kPassMs), [self] { return self->stop_.load(); });
  }
  self->TeardownGl();
  return 0;
}

void ManagerGfx::RunPass() {
  ScopedLock task(manager_.TaskLock());
  if (!offscreenReady_) SetUpOffscreen();
  if (manager_.TakeRedrawRequest()) {
    const bool full = fullRebuild_.exchange(false);
    manager_.MarkRedrawNeeded();
    RebuildGraphics(full);
  }
  if (offscreenReady_) {
    // The cameras move one step a pass; the view matrix follows each change
    // (a step, or a camera completed or set outright since the last pass),
    // and the view is drawn again.
    ScopedLock hold(manager_.ManagerLock());
    for (Slot& slot : slots_)
      if (slot.context && slot.context->StepCamera() && slot.window) MarkLayer(slot.window->GetLayer());
  }
  RenderSnapshot();
  ExportLayerModel();
  if (manager_.TakeRedrawNeeded()) NotifyViews(manager_.TakeDirtyLayers());
  DrainReleases();
  passes_.fetch_add(1);
}

bool ManagerGfx::SetUpOffscreen() {
  if (!hidden_) {
    hidden_ = std::make_unique<CHiddenWindow>();
    hidden_->Create(kTargetSize, kTargetSize);
    auto offscreen = std::make_unique<BvCmpntGfxCtxt>(hidden_.get());
    // The views read it under the manager lock, as the mouse moves.
    ScopedLock hold(manager_.ManagerLock());
    offscreen_ = std::move(offscreen);
  }
  if (!offscreen_->MakeCurrent(*gc_, true)) return false;
  gfx_->EnsureShapeTables();
  gfx_->EnsureFontCache();
  gfx_->EnsureCellTextRenderer();
  {
    ScopedLock hold(manager_.ManagerLock());
    if (!cellFont_.IsNull() && cellWidth_ > 0 && cellHeight_ > 0 && cellFont_.GetWidth() >= cellWidth_)
      gfx_->GetCellText()->PrepareCells(&cellFont_, cellWidth_, cellHeight_,
                                        static_cast<uint32_t>(cellFont_.GetWidth() / cellWidth_));
  }
  gfx_->PrebuildShapes();
  offscreenReady_ = true;
  ReleaseCurrent();
  return true;
}

bool ManagerGfx::MakeOffscreenCurrent(int width, int height) {
  if (!offscreenReady_ || !offscreen_) return false;
  hidden_->SetClientSize(width, height);
  return offscreen_->ResizeAndMakeCurrent(*gc_, width, height);
}

void ManagerGfx::ReleaseCurrent() {
  if (offscreen_) offscreen_->ReleaseCurrent();
}

void ManagerGfx::MarkLayer(int32_t layer) { manager_.MarkLayerDirty(layer); }

// ---------------------------------------------------------------------------
// View contexts.

ManagerGfx::Slot* ManagerGfx::SlotOf(CGfxWnd* window) {
  for (Slot& slot : slots_)
    if (slot.context && slot.window == window) return &slot;
  return nullptr;
}

BvCmpntGfxCtxt* ManagerGfx::GetViewCtxt(CGfxWnd* window, uint32_t timeoutMs) {
  if (window == nullptr) return nullptr;
  if (!manager_.TaskLock().TryEnter(timeoutMs)) return nullptr;
  BvCmpntGfxCtxt* answer = nullptr;
  {
    ScopedLock hold(manager_.ManagerLock());
    if (Slot* slot = SlotOf(window)) {
      answer = slot->context.get();
    } else {
      for (Slot& free : slots_) {
        if (free.context) continue;
        free.window = window;
        free.context = std::make_unique<BvCmpntGfxCtxt>(window);
        free.shown = true;
        answer = free.context.get();
        break;
      }
    }
  }
  manager_.TaskLock().Unlock();
  return answer;
}

bool ManagerGfx::ReleaseViewCtxt(CGfxWnd* window) {
  ScopedLock task(manager_.TaskLock());
  ScopedLock hold(manager_.ManagerLock());
  Slot* slot = SlotOf(window);
  if (slot == nullptr) return false;
  slot->context->DestroySurface();
  slot->context.reset();
  slot->window = nullptr;
  return true;
}

BvCmpntGfxCtxt* ManagerGfx::FindViewCtxt(CGfxWnd* window) {
  ScopedLock hold(manager_.ManagerLock());
  if (window == nullptr) return offscreen_.get();
  Slot* slot = SlotOf(window);
  return slot ? slot->context.get() : nullptr;
}

CGfxWnd* ManagerGfx::GetViewWindow(int index) {
  ScopedLock hold(manager_.ManagerLock());
  if (index < 0 || index >= kViewSlots || !slots_[index].context) return nullptr;
  return slots_[index].window;
}

void ManagerGfx::SetViewShown(CGfxWnd* window, bool shown) {
  {
    ScopedLock hold(manager_.ManagerLock());
    if (Slot* slot = SlotOf(window)) slot->shown = shown;
  }
  manager_.MarkLayerDirty(-1);
}

// ---------------------------------------------------------------------------
// Requests and the live set.

void ManagerGfx::NotifyViews(uint32_t layerMask) {
  std::vector<CGfxWnd*> windows;
  {
    ScopedLock hold(manager_.ManagerLock());
    for (Slot& slot : slots_)
      if (slot.context && slot.window && slot.window->IsShown()) windows.push_back(slot.window);
  }
  for (CGfxWnd* window : windows) {
    const int32_t layer = window->GetLayer();
    const uint32_t bit = layer >= 0 && layer <= 30 ? 1u << (layer + 1) : 1u;
    if ((layerMask & bit) || (layerMask & 1u)) window->RequestRepaint();
  }
}

void ManagerGfx::RequestRedraw(bool full) {
  if (full) fullRebuild_.store(true);
  manager_.RaiseRedrawRequest();
}

uint32_t ManagerGfx::AllocDisplayList() {
  ScopedLock hold(manager_.ManagerLock());
  const int id = gc_->GenList();
  if (id <= 0) return 0;
  live_.Set(static_cast<uint32_t>(id), LiveList{});
  return static_cast<uint32_t>(id);
}

void ManagerGfx::LiveSet::Set(uint32_t list, const LiveList& record) {
  // Names mostly count up: a new one goes at the end.
  if (entries_.empty() || entries_.back().list < list) {
    entries_.push_back(Entry{list, record});
    return;
  }
  auto at = std::lower_bound(entries_.begin(), entries_.end(), list,
                             [](const Entry& e, uint32_t id) { return e.list < id; });
  if (at != entries_.end() && at->list == list)
    at->record = record;
  else
    entries_.insert(at, Entry{list, record});
}

ManagerGfx::LiveList* ManagerGfx::LiveSet::Find(uint32_t list) {
  auto at = std::lower_bound(entries_.begin(), entries_.end(), list,
                             [](const Entry& e, uint32_t id) { return e.list < id; });
  return at != entries_.end() && at->list == list ? &at->record : nullptr;
}

ManagerGfx::LiveList* ManagerGfx::LiveSet::FindAfter(uint32_t list, size_t& hint) {
  for (size_t at = hint; at < entries_.size() && at <= hint + 1; ++at) {
    if (entries_[at].list == list) {
      hint = at;
      return &entries_[at].record;
    }
  }
  auto at = std::lower_bound(entries_.begin(), entries_.end(), list,
                             [](const Entry& e, uint32_t id) { return e.list < id; });
  if (at == entries_.end() || at->list != list) return nullptr;
  hint = static_cast<size_t>(at - entries_.begin());
  return &at->record;
}

void ManagerGfx::LiveSet::EraseAll(std::vector<uint32_t> lists) {
  if (lists.empty() || entries_.empty()) return;
  std::sort(lists.begin(), lists.end());
  std::erase_if(entries_, [&](const Entry& e) { return std::binary_search(lists.begin(), lists.end(), e.list); });
}

void ManagerGfx::ReleaseDisplayList(uint32_t list) {
  if (list == 0) return;
  manager_.QueueListRelease(list);
}

size_t ManagerGfx::LiveListCount() {
  ScopedLock hold(manager_.ManagerLock());
  return live_.size();
}

uint32_t ManagerGfx::LayerList(int32_t layer, int part) {
  ScopedLock hold(manager_.ManagerLock());
  const int slot = LayerPart(layer, part);
  return offscreen_ && slot >= 0 ? offscreen_->listSlots[slot] : 0;
}

void ManagerGfx::SetSelection(std::vector<uint32_t> handles) {
  {
    ScopedLock hold(manager_.ManagerLock());
    selection_ = std::move(handles);
  }
  RequestRedraw(false);
}

void ManagerGfx::SetMarkerPosition(const BvCmpntPosition& position) {
  {
    ScopedLock hold(manager_.ManagerLock());
    marker_ = position;
  }
  manager_.MarkLayerDirty(-1);
}

BvCmpntPosition ManagerGfx::GetMarkerPosition() {
  ScopedLock hold(manager_.ManagerLock());
  return marker_;
}

void ManagerGfx::QueueGlRelease(std::function<void(GfxContext&)> release) {
  if (!release) return;
  ScopedLock hold(manager_.ManagerLock());
  glReleases_.push_back(std::move(release));
}

size_t ManagerGfx::QueuedGlReleases() {
  ScopedLock hold(manager_.ManagerLock());
  return glReleases_.size();
}

void ManagerGfx::DrainReleases() {
  // Nothing to free without a surface to free it on: the queues wait.
  {
    ScopedLock hold(manager_.ManagerLock());
    if (!manager_.HasQueuedReleases() && glReleases_.empty()) return;
  }
  if (!offscreenReady_ || !offscreen_->MakeCurrent(*gc_, false)) return;
  const std::vector<uint32_t> lists = manager_.DrainReleaseQueues();
  std::vector<std::function<void(GfxContext&)>> releases;
  {
    ScopedLock hold(manager_.ManagerLock());
    for (uint32_t list : lists) gc_->DeleteList(static_cast<int>(list));
    live_.EraseAll(lists);
    // A merged run must not go on drawing a list that went.
    if (plainShapes_.EraseAll(lists)) {
      const std::vector<LiveSet::Entry> entries(live_.begin(), live_.end());
      for (int32_t layer = 0; layer <= 1; ++layer) ComposeViewLayer(layer, entries);
    }
    releases.swap(glReleases_);
  }
  for (auto& release : releases) release(*gc_);
  ReleaseCurrent();
}

// ---------------------------------------------------------------------------
// Rebuilding.

void ManagerGfx::StagedDeleter::operator()(BvCmpntGfxCmd* node) const { delete node; }

void ManagerGfx::RebuildGraphics(bool full) {
  if (!offscreenReady_) {
    manager_.RaiseRedrawRequest();
    return;
  }
  if (!MakeOffscreenCurrent(kTargetSize, kTargetSize)) {
    // Components stay marked, and handling an event on a marked component
    // does not ask again: keep the request for the next pass.
    manager_.RaiseRedrawRequest();
    return;
  }
  std::vector<Command> commands;
  {
    // While a macro keeps the tree the pass keeps the request, and the
    // views show the last lists.
    if (!manager_.TreeLock().TryEnter(kTreeWaitMs)) {
      if (full) fullRebuild_.store(true);
      manager_.RaiseRedrawRequest();
      ReleaseCurrent();
      return;
    }
    ScopedLock tree(manager_.TreeLock(), std::adopt_lock);
    if (stop_.load()) {
      ReleaseCurrent();
      return;
    }
    Collect(full, commands);
  }
  Compile(commands);
  std::vector<Selection> selection;
  {
    ScopedLock tree(manager_.TreeLock());
    HandOver(commands);
    CollectSelection(selection);
  }
  Compose(commands, selection);
  if (!commands.empty()) {
    ScopedLock tree(manager_.TreeLock());
    HandBack(commands);
  }
  // The copies go while the surface is current: a texture one still owns
  // is deleted with it.
  commands.clear();
  ReleaseCurrent();
  std::vector<std::pair<CGfxWnd*, BvCmpntGfxCtxt*>> shown;
  {
    ScopedLock hold(manager_.ManagerLock());
    for (Slot& slot : slots_)
      if (slot.context && slot.window && slot.window->IsShown()) shown.emplace_back(slot.window, slot.context.get());
  }
  for (auto& [window, context] : shown) window->Render(*gc_, context, 0);
}

void ManagerGfx::Collect(bool full, std::vector<Command>& commands) {
  BvCmpnt* root = manager_.GetRoot();
  if (root == nullptr) return;
  if (full) commands.reserve(LiveListCount());
  const auto hidden = [](const BvCmpnt* n) {
    return !(n->IsPickable() && n->IsVisible() && n->IsReady() && n->IsScadaVisible());
  };
  // The walk holds the tree in slices: once a slice has lasted
  // kCollectHold and another thread waits for the tree (a handler, the
  // mouse), the walk lets it go and goes on from where it was, or from the
  // start when the tree changed its shape meanwhile (a component visited is
  // marked built and is not collected twice). After kCollectRestarts such
  // starts the walk keeps the tree to its end.
  TimedLock& tree = manager_.TreeLock();
  uint64_t epoch = GeometryEpoch();
  int restarts = 0;
  auto held = Clock::now();
  size_t sinceLook = 0, visited = 0;
  BvCmpnt* hiddenTop = nullptr;
  BvCmpnt* hiddenEnd = nullptr;
  for (BvCmpnt* n = root->FirstChild(); n;) {
    if (hiddenTop && n == hiddenEnd) hiddenTop = nullptr;
    if (!hiddenTop && hidden(n)) {
      hiddenTop = n;
      hiddenEnd = NextBelow(n, root, false);
    }
    const uint32_t flags = n->GetStateFlags();
    bool built = false;
    if ((flags & kStateRedrawRun) && (full || !(flags & kStateGraphicsBuilt))) {
      BvCmpntGfxNode* out = nullptr;
      bool shown = hiddenTop == nullptr;
      if (n->IsScadaVisible() && n->BuildGraphics(*gc_, out, shown, &manager_) && out) {
        // Made in place: a command is large, and moving one in costs as
        // much as filling it.
        Command& c = commands.emplace_back();
        c.node = out;
        if (!DeferStage(c)) Stage(c);
        n->GetWorldTransform(c.world);
        c.shown = shown;
        if (n->GetListId() == 0) n->SetListId(AllocDisplayList());
        c.list = n->GetListId();
        if (hiddenTop && (n != hiddenTop || n->HasOwningComponent())) c.flags = 1;
        if (!n->IsPickable()) c.flags |= 2;
        c.layer = n->GetLayer();
        c.handle = n->GetHandle();
      }
      built = true;
    }
    // The flags as building left them: the placement it read stays valid
    // (and the component is not taken for moved), what it made stale stays
    // stale.
    n->SetStateFlags((n->GetStateFlags() & ~kStateSubtreeMarked) | (built ? kStateGraphicsBuilt : 0));
    ++visited;
    if (collectObserver_) collectObserver_(visited);
    n = NextBelow(n, root);
    if (!n || ++sinceLook < kCollectLook || restarts >= kCollectRestarts) continue;
    sinceLook = 0;
    if (!tree.Contended() || Clock::now() - held < kCollectHold) continue;
    const uint32_t entries = tree.LeaveAll();
    // The waiting thread takes the tree before this one takes it again (a
    // few milliseconds at most: on a busy machine the waiter may need that
    // long to be woken).
    const auto until = Clock::now() + std::chrono::milliseconds(5);
    while (tree.Contended() && Clock::now() < until) std::this_thread::yield();
    tree.EnterAgain(entries);
    held = Clock::now();
    if (stop_.load()) {
      // The components not reached keep their marks for the next pass.
      manager_.RaiseRedrawRequest();
      return;
    }
    if (GeometryEpoch() != epoch || manager_.GetRoot() != root) {
      epoch = GeometryEpoch();
      root = manager_.GetRoot();
      ++restarts;
      n = root != nullptr ? root->FirstChild() : nullptr;
      hiddenTop = nullptr;
      continue;
    }
    // What hides the place the walk goes on from, as it is now.
    hiddenTop = nullptr;
    for (BvCmpnt* a = n->Parent(); a && a != root; a = a->Parent())
      if (hidden(a)) hiddenTop = a;
    hiddenEnd = hiddenTop ? NextBelow(hiddenTop, root, false) : nullptr;
  }
}

void ManagerGfx::Stage(Command& c) {
  // What drawing a node reads: the node and its children (DrawNode).
  const auto copy = [](const BvCmpntGfxCmd& from) {
    auto* to = new BvCmpntGfxCmd;
    to->CopyFrom(from);
    // Not owned: only the component's node deletes its texture.
    to->texture.Assign(from.texture);
    return to;
  };
  c.staged.reset(copy(*c.node));
  for (const BvCmpntGfxCmd* child = c.node->firstChild; child; child = child->next)
    c.staged->AppendChild(copy(*child));
  c.texture = c.node->texture.GetTextureName();
}

bool ManagerGfx::DeferStage(Command& c) {
  uint32_t kinds = 0;
  for (const BvCmpntGfxCmd* n = c.node; n; n = n == c.node ? n->firstChild : n->next) {
    if (!BvCmpntGfx::PreparesByKind(n->kind)) return false;
    kinds |= BvCmpntGfx::ShapeKindBit(n->kind);
  }
  c.shapeKinds = kinds;
  c.texture = c.node->texture.GetTextureName();
  return true;
}

void ManagerGfx::Restage(Command& c) {
  size_t nodes = 0, staged = 0;
  for (const BvCmpntGfxCmd* n = c.node->firstChild; n; n = n->next) ++nodes;
  for (const BvCmpntGfxCmd* n = c.staged->firstChild; n; n = n->next) ++staged;
  if (nodes != staged) {
    Stage(c);
    return;
  }
  // The same shape: the copies are brought up to date in place.
  BvCmpntGfxCmd* to = c.staged.get();
  for (const BvCmpntGfxCmd* from = c.node; from; from = from == c.node ? from->firstChild : from->next) {
    to->CopyFrom(*from);
    to->texture.Assign(from->texture);
    to = to == c.staged.get() ? to->firstChild : to->next;
  }
  c.texture = c.node->texture.GetTextureName();
}

void ManagerGfx::Compile(std::vector<Command>& commands) {
  // Laying out texts and building shape and model lists may take a while
  // on a large panel; the copies are this thread's alone, so the tree lock
  // is free meanwhile. The model cache is the manager lock's: a model's
  // list is built under it.
  auto slice = Clock::now();
  // What the commands copied at the hand-over need is had by their kinds:
  // the shape lists of all of them are made sure of once.
  uint32_t shapeKinds = 0;
  for (size_t i = 0; i < commands.size(); ++i) {
    if (compileObserver_) compileObserver_(i);
    if (BvCmpntGfxCmd* node = commands[i].staged.get()) {
      bool model = node->kind == BvCmpntGfxCmd::kModel;
      for (const BvCmpntGfxCmd* child = node->firstChild; child && !model; child = child->next)
        model = child->kind == BvCmpntGfxCmd::kModel;
      if (model) {
        ScopedLock hold(manager_.ManagerLock());
        PrepareNode(*gfx_, node);
      } else {
        PrepareNode(*gfx_, node);
      }
    } else {
      shapeKinds |= commands[i].shapeKinds;
    }
    // The clock is read every few commands: reading it costs as much as
    // compiling a simple shape.
    if (i % 16 == 15 && Clock::now() - slice >= std::chrono::milliseconds(kCompileSliceMs)) {
      std::this_thread::yield();
      slice = Clock::now();
    }
  }
  gfx_->PrepareShapeKinds(shapeKinds);
}

void ManagerGfx::HandOver(std::vector<Command>& commands) {
  // Only the commands whose component lives and is still built are used:
  // one changed while it was compiled is read again by the next rebuild.
  // The kept ones close up in place: a second array of every command
  // would double what the pass holds at its peak.
  size_t kept = 0;
  size_t cursor = 0;
  for (Command& c : commands) {
    BvCmpnt* component = CmpntFromHandle(c.handle);
    if (component == nullptr || !(component->GetStateFlags() & kStateGraphicsBuilt)) {
      manager_.RaiseRedrawRequest();
      continue;
    }
    // The laid-out text sizes, node by node (a node copied only now laid
    // out none).
    if (c.staged) {
      BvCmpntGfxCmd* to = c.node;
      const BvCmpntGfxCmd* from = c.staged.get();
      const BvCmpntGfxCmd* nextFrom = from->firstChild;
      for (BvCmpntGfxCmd* nextTo = to->firstChild; to && from;) {
        to->textSize = from->textSize;
        to->scale = from->scale;
        to->lineCount = from->lineCount;
        to = nextTo;
        from = nextFrom;
        nextTo = to ? to->next : nullptr;
        nextFrom = from ? from->next : nullptr;
      }
    }
    component->OnGraphicsCompiled(c.node, c.shown, &manager_);
    // The hook may change the node: it is recorded as the hook left it,
    // unless its list already draws that.
    if (c.staged) {
      Restage(c);
    } else if (c.flags == 0 && RecordedAsPlainShape(c.list, *c.node, c.world, cursor)) {
      c.kept = true;
    } else {
      Stage(c);
    }
    if (&commands[kept] != &c) commands[kept] = std::move(c);
    ++kept;
  }
  commands.erase(commands.begin() + static_cast<std::ptrdiff_t>(kept), commands.end());
}

void ManagerGfx::HandBack(std::vector<Command>& commands) {
  for (Command& c : commands) {
    // The node of a component that went meanwhile went with it.
    if (CmpntFromHandle(c.handle) == nullptr) continue;
    BvCmpntGfxTexture& own = c.node->texture;
    if (c.staged && c.staged->texture.IsOwned()) {
      // A drawing area made while recording: the node takes it.
      BvCmpntGfxTexture& staged = c.staged->texture;
      own.Adopt(staged);
      staged.Assign(own);
    } else if ((c.staged ? c.staged->texture.GetTextureName() == 0 : c.textureGone) && c.texture != 0 &&
               own.GetTextureName() == c.texture) {
      // A drawing area deleted while recording.
      own.Release();
    }
  }
}

void ManagerGfx::CollectSelection(std::vector<Selection>& out) {
  std::vector<uint32_t> handles;
  {
    ScopedLock hold(manager_.ManagerLock());
    handles = selection_;
  }
  for (uint32_t handle : handles) {
    BvCmpnt* c = CmpntFromHandle(handle);
    if (c == nullptr) continue;
    Selection s;
    s.layer = c->GetLayer();
    c->GetWorldTransform(s.world);
    c->GetBoundingBox(s.box, false, 0, 0);
    s.colour = kSelectedColour;
    out.push_back(s);
    for (BvCmpnt* a = c->Parent(); a && !a->IsRoot(); a = a->Parent()) {
      if (!a->IsPickable() || a->GetLayer() != c->GetLayer()) continue;
      Selection owner;
      owner.layer = a->GetLayer();
      a->GetWorldTransform(owner.world);
      a->GetBoundingBox(owner.box, false, 1.0, 2.0);
      owner.colour = kOwnerColour;
      out.push_back(owner);
    }
  }
}

void ManagerGfx::DropStaged(Command& c) {
  if (!c.staged || c.staged->texture.IsOwned()) return;
  c.textureGone = c.staged->texture.GetTextureName() == 0;
  c.staged.reset();
}

void ManagerGfx::Compose(std::vector<Command>& commands, const std::vector<Selection>& selection) {
  // The manager lock guards the live set and the list slots, which other
  // threads read: it is held to change and copy them, not while the lists
  // are recorded, so that a press asking for its pick ray is not held up by
  // the recording of a large panel. Only this task changes the live set,
  // and the lists are recorded and replayed under the task lock it holds.
  GfxContext& gc = *gc_;
  std::vector<bool> recorded(commands.size(), false);
  std::vector<LiveSet::Entry> entries;
  {
    ScopedLock hold(manager_.ManagerLock());
    // The commands come in the order of the tree, mostly that of their
    // lists' names.
    size_t hint = 0;
    for (size_t i = 0; i < commands.size(); ++i) {
      const Command& c = commands[i];
      LiveList* live = live_.FindAfter(c.list, hint);
      if (live == nullptr) continue;
      *live = LiveList{c.shown, c.flags, c.layer};
      recorded[i] = c.flags == 0 && !c.kept;
    }
    entries.assign(live_.begin(), live_.end());
  }
  // Each copy goes as soon as it is recorded: the lists of a large panel
  // grow while the copies shrink, rather than both being held at once.
  size_t cursor = 0;
  for (size_t i = 0; i < commands.size(); ++i) {
    Command& c = commands[i];
    // A kept list is the plain shape noted for it.
    if (c.kept) continue;
    BvCmpntGfx::PlainShape plain;
    bool isPlain = false;
    if (recorded[i] && c.staged->firstChild == nullptr) {
      CMatrix4D placed;
      CMatrix4D::Multiply(placed, c.world, c.staged->transform);
      isPlain = gfx_->GetPlainShape(*c.staged, placed, plain);
    }
    NotePlainShape(c.list, isPlain ? &plain : nullptr, cursor);
    if (!recorded[i]) {
      DropStaged(c);
      continue;
    }
    BvCmpntGfxCmd* node = c.staged.get();
    bool model = node->kind == BvCmpntGfxCmd::kModel;
    for (const BvCmpntGfxCmd* child = node->firstChild; child && !model; child = child->next)
      model = child->kind == BvCmpntGfxCmd::kModel;
    ++componentListsRecorded_;
    gc.NewList(static_cast<int>(c.list));
    if (model) {
      // The model cache is the manager lock's.
      ScopedLock hold(manager_.ManagerLock());
      DrawNode(*gfx_, node, c.world);
    } else {
      DrawNode(*gfx_, node, c.world);
    }
    gc.EndList();
    DropStaged(c);
  }
  plainShapes_.Settle();
  const auto slotList = [&](int32_t layer, int part) {
    ScopedLock hold(manager_.ManagerLock());
    return offscreen_->GetList(gc, LayerPart(layer, part), true);
  };
  const auto dropSlot = [&](int32_t layer, int part) {
    ScopedLock hold(manager_.ManagerLock());
    offscreen_->DeleteList(LayerPart(layer, part));
  };
  for (int32_t layer = 0; layer <= 1; ++layer) {
    bool anyHidden = false;
    gc.NewList(slotList(layer, 0));
    bool called = false;
    for (const auto& [list, record] : entries) {
      if (record.layer != layer) continue;
      if (!record.shown) anyHidden = true;
      if (record.shown && record.flags == 0) {
        gc.CallList(static_cast<int>(list));
        called = true;
      }
    }
    gc.EndList();
    ComposeViewLayer(layer, entries);
    if (anyHidden) {
      gc.NewList(slotList(layer, 2));
      for (const auto& [list, record] : entries) {
        if (record.layer != layer || record.shown || record.flags != 0) continue;
        gc.CallList(static_cast<int>(list));
        called = true;
      }
      gc.EndList();
    } else {
      dropSlot(layer, 2);
    }
    if (called) MarkLayer(layer);
    if (!selection.empty()) {
      gc.NewList(slotList(layer, 1));
      for (const Selection& s : selection) {
        if (s.layer != layer) continue;
        GfxDrawWireBox(gc, s.world, s.box, s.colour);
        MarkLayer(layer);
      }
      gc.EndList();
    } else {
      dropSlot(layer, 1);
    }
  }
}

void ManagerGfx::RegisterPointCloud(BvCmpntPointCloud* cloud) {
  ScopedLock tree(manager_.TreeLock());
  clouds_.push_back(cloud);
}

void ManagerGfx::UnregisterPointCloud(BvCmpntPointCloud* cloud) {
  ScopedLock tree(manager_.TreeLock());
  clouds_.erase(std::remove(clouds_.begin(), clouds_.end(), cloud), clouds_.end());
}

void ManagerGfx::DrawPointClouds(GfxContext& gc, int32_t layer) {
  if (frameAbandoned_) return;
  ScopedLock tree(manager_.TreeLock());
  for (BvCmpntPointCloud* cloud : clouds_) cloud->Draw(gc, layer);
}

void ManagerGfx::RegisterLabelText(BvCmpntLabelText* label) {
  ScopedLock tree(manager_.TreeLock());
  labels_.push_back(label);
}

void ManagerGfx::UnregisterLabelText(BvCmpntLabelText* label) {
  ScopedLock tree(manager_.TreeLock());
  labels_.erase(std::remove(labels_.begin(), labels_.end(), label), labels_.end());
}

void ManagerGfx::DrawLabelTexts(GfxContext& gc, int32_t layer, const BvCmpntGfxCtxt& view) {
  if (frameAbandoned_) return;
  ScopedLock tree(manager_.TreeLock());
  for (BvCmpntLabelText* label : labels_) label->Draw(gc, layer, *gfx_, view);
}

void ManagerGfx::SetCellFont(const bvgfx::CImage& image, int cellWidth, int cellHeight) {
  ScopedLock hold(manager_.ManagerLock());
  cellFont_ = image;
  cellWidth_ = cellWidth;
  cellHeight_ = cellHeight;
}

void ManagerGfx::RegisterLinkBar(BvCmpntLinkBar* bar) {
  ScopedLock tree(manager_.TreeLock());
  linkBars_.push_back(bar);
}

void ManagerGfx::UnregisterLinkBar(BvCmpntLinkBar* bar) {
  ScopedLock tree(manager_.TreeLock());
  linkBars_.erase(std::remove(linkBars_.begin(), linkBars_.end(), bar), linkBars_.end());
}

void ManagerGfx::DrawLinkBars(GfxContext& gc, int32_t layer, const BvCmpntGfxCtxt& view) {
  if (frameAbandoned_) return;
  ScopedLock tree(manager_.TreeLock());
  if (linkBars_.empty()) return;
  CPoint3D direction = view.GetTarget() - view.GetEye();
  direction.Normalize();
  // Turns of +pi/8 and -pi/8 about the view direction open the arrow caps.
  const double s = std::sin(std::numbers::pi / 16), c = std::cos(std::numbers::pi / 16);
  const CQuaternion wing1(direction.x * s, direction.y * s, direction.z * s, c);
  const CQuaternion wing2(-direction.x * s, -direction.y * s, -direction.z * s, c);
  for (BvCmpntLinkBar* bar : linkBars_) bar->Draw(gc, layer, *gfx_, direction, wing1, wing2);
}

// ---------------------------------------------------------------------------
// Drawing a view.

bool ManagerGfx::CallLayerList(GfxContext& gc, uint32_t list) {
  if (frameAbandoned_) return false;
  if (list == 0) return true;
  // The composed list and the component lists it calls are the task's own,
  // made and freed under the task lock that the caller holds: the tree is
  // let go while they are replayed, so that handlers and the mouse are not
  // held up by the drawing of a large panel. When the tree is not had back
  // in time (a macro took it meanwhile) the frame is abandoned: the view
  // keeps its last frame and a later pass draws it.
  // Only the view's own entry is let go: a caller further out that holds
  // the tree (a snapshot taken by a macro) keeps it for the whole frame.
  TimedLock& tree = manager_.TreeLock();
  if (!tree.HeldOnceByCaller()) {
    gc.CallList(static_cast<int>(list));
    return true;
  }
  const uint32_t entries = tree.LeaveAll();
  gc.CallList(static_cast<int>(list));
  if (entries == 0 || tree.TryEnterAgain(entries, kViewTreeWaitMs)) return true;
  frameAbandoned_ = true;
  return false;
}

void ManagerGfx::RenderView(CGfxWnd* window, uint32_t /*flags*/) {
  ScopedLock task(manager_.TaskLock());
  if (!offscreenReady_ || window == nullptr) return;
  BvCmpntGfxCtxt* context = nullptr;
  bool shown = false;
  uint32_t lists[3] = {};
  {
    ScopedLock hold(manager_.ManagerLock());
    Slot* slot = SlotOf(window);
    if (slot == nullptr) return;
    context = slot->context.get();
    shown = slot->shown && window->IsShown();
    const int32_t layer = window->GetLayer();
    for (int part = 0; part < 3; ++part) {
      const int s = LayerPart(layer, part);
      lists[part] = s >= 0 ? offscreen_->listSlots[s] : 0;
    }
    // The shown components as the view draws them, plain shapes merged.
    if (const int s = LayerPart(layer, 3); s >= 0 && layer <= 1 && offscreen_->listSlots[s] != 0)
      lists[0] = offscreen_->listSlots[s];
  }
  if (!shown) return;
  // The overlays are drawn under the tree: while a macro keeps it, the view
  // keeps its last frame, and a later pass draws it.
  if (!manager_.TreeLock().TryEnter(kViewTreeWaitMs)) {
    MarkLayer(window->GetLayer());
    return;
  }
  ScopedLock tree(manager_.TreeLock(), std::adopt_lock);
  context->overlayPoints.clear();
  const bvgl::ClientSize client = window->GetClientSize();
  if (client.width <= 0 || client.height <= 0) return;

  // A window that cannot carry a surface is drawn on its hidden window,
  // sized like the view, and read back.
  CHiddenWindow& hidden = window->HiddenWindow();
  const bool direct = window->CanHostSurface() && context->ownerWindow == window;
  if (!window->CanHostSurface()) {
    if (context->ownerWindow != &hidden) {
      hidden.SetClientSize(client.width, client.height);
      context->AttachWindow(*gc_, &hidden);
      window->OnContextRetarget();
    } else {
      const bvgl::ClientSize now = hidden.GetClientSize();
      if (now.width != client.width || now.height != client.height) {
        hidden.SetClientSize(client.width, client.height);
        context->SetSurfaceSize(client.width, client.height);
      }
    }
  }
  if (!context->MakeCurrent(*gc_, true)) return;
  GfxContext& gc = *gc_;
  const int32_t layer = window->GetLayer();
  if (!window->Render(gc, context, 1)) {
    gc.LineStipple(1, 0xFF);
    context->ApplyProjection(gc, window);
  }
  if (!window->Render(gc, context, 2)) GfxClearFrame(gc, 32, 32, 56);
  if (!window->Render(gc, context, 3)) {
    CallLayerList(gc, lists[0]);
    DrawPointClouds(gc, layer);
  }
  if (frameAbandoned_) {
    // The tree was not had back: nothing of this frame is shown.
    frameAbandoned_ = false;
    MarkLayer(layer);
    context->ReleaseCurrent();
    return;
  }
  if (!window->Render(gc, context, 4)) {
    gc.Enable(GL_DEPTH_TEST);
    DrawLinkBars(gc, layer, *context);
    DrawLabelTexts(gc, layer, *context);
  }
  if (!window->Render(gc, context, 5) && lists[2] != 0) gc.CallList(static_cast<int>(lists[2]));
  context->ApplyOutlineState(gc, window);
  if (!window->Render(gc, context, 6) && lists[1] != 0) {
    gc.Disable(GL_DEPTH_TEST);
    gc.CallList(static_cast<int>(lists[1]));
    gc.Enable(GL_DEPTH_TEST);
  }
  gc.Disable(GL_LINE_STIPPLE);
  window->Render(gc, context, 7);
  window->Render(gc, context, 8);
  // Nothing below reads the tree: it goes before the frame is finished and
  // read back, which on a software renderer is where the drawing is done,
  // so that handlers and the mouse wait for the recording of a frame only.
  tree.Release();
  gc.Flush();

  if (direct) {
    context->SwapBuffers();
  } else {
    // 512 x 512 tiles, bottom-up in GL, copied top-down into the client
    // image at (x, height - y - 512).
    bvgfx::CImage& image = window->ClientImage();
    if (image.GetWidth() != client.width || image.GetHeight() != client.height)
      image.Create(client.width, -client.height, 32);
    std::vector<uint8_t> tile(static_cast<size_t>(kTargetSize) * kTargetSize * 3);
    gc.ReadBuffer(GL_BACK);
    for (int y = 0; y < client.height; y += kTargetSize) {
      for (int x = 0; x < client.width; x += kTargetSize) {
        const int w = std::min(kTargetSize, client.width - x);
        const int h = std::min(kTargetSize, client.height - y);
        gc.ReadPixels(x, y, w, h, GL_BGR, tile.data());
        // Row r of the tile (from the bottom) is image row height - y - 1 - r.
        for (int r = 0; r < h; ++r) {
          const uint8_t* from = tile.data() + static_cast<size_t>(r) * w * 3;
          uint8_t* to = image.GetPixelAddress(x, client.height - y - 1 - r);
          for (int i = 0; i < w; ++i) {
            to[4 * i] = from[3 * i];
            to[4 * i + 1] = from[3 * i + 1];
            to[4 * i + 2] = from[3 * i + 2];
            to[4 * i + 3] = 255;
          }
        }
      }
    }
    window->Present(image);
  }
  context->ReleaseCurrent();
}

// ---------------------------------------------------------------------------
// Snapshots.

bool ManagerGfx::RequestSnapshot(int width, int height, const CMatrix4D& transform, int32_t layer,
                                 bvgfx::CImage& image, double perspective, double distance, uint32_t timeoutMs) {
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return false;
  if (!image.Create(width, -height, 32)) return false;
  image.SetHasAlphaChannel(true);
  // One request at a time: a second caller waits for the first to finish.
  std::lock_guard<std::mutex> order(requestOrder_);
  std::unique_lock<std::mutex> hold(requestMutex_);
  snapshot_ = SnapshotRequest{};
  snapshot_.id = ++nextRequest_;
  snapshot_.width = width;
  snapshot_.height = height;
  snapshot_.transform = transform;
  snapshot_.layer = layer;
  snapshot_.perspective = perspective;
  snapshot_.distance = distance;
  snapshot_.pending = true;
  const bool done = requestDone_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] {
    return snapshot_.done;
  });
  // Withdrawn either way: the task never writes into the image later.
  snapshot_.pending = false;
  if (!done) return false;
  const size_t row = static_cast<size_t>(width) * 4;
  for (int y = 0; y < height; ++y) {
    // GL rows come bottom first; the image is top-down; RGBA to BGRA.
    const uint8_t* from = snapshot_.pixels.data() + static_cast<size_t>(height - 1 - y) * row;
    uint8_t* to = image.GetPixelAddress(0, y);
    for (int x = 0; x < width; ++x) {
      to[4 * x] = from[4 * x + 2];
      to[4 * x + 1] = from[4 * x + 1];
      to[4 * x + 2] = from[4 * x];
      to[4 * x + 3] = from[4 * x + 3];
    }
  }
  snapshot_.pixels.clear();
  return true;
}

void ManagerGfx::RenderSnapshot() {
  SnapshotRequest request;
  {
    std::lock_guard<std::mutex> hold(requestMutex_);
    if (!snapshot_.pending || snapshot_.done) return;
    request.id = snapshot_.id;
    request.width = snapshot_.width;
    request.height = snapshot_.height;
    request.transform = snapshot_.transform;
    request.layer = snapshot_.layer;
    request.perspective = snapshot_.perspective;
    request.distance = snapshot_.distance;
  }
  const int w = std::max(kTargetSize, request.width), h = std::max(kTargetSize, request.height);
  if (!MakeOffscreenCurrent(w, h)) return;
  GfxContext& gc = *gc_;
  const int s = LayerPart(request.layer, 0);
  const uint32_t list = s >= 0 ? offscreen_->listSlots[s] : 0;
  offscreen_->ApplyProjection(gc, nullptr);
  gc.Viewport(request.width, request.height);
  CMatrix4D projection;
  BvCmpntGfxCtxt::ComputeProjection(&projection, nullptr, request.perspective, request.width, request.height,
                                    request.distance, 2, 8192, 45);
  gc.Enable(GL_LIGHTING);
  gc.Lightfv(GL_LIGHT0, GL_AMBIENT, CPoint4D(0.15, 0.15, 0.15, 1));
  gc.Lightfv(GL_LIGHT0, GL_DIFFUSE, CPoint4D(0.5, 0.5, 0.5, 1));
  gc.Lightfv(GL_LIGHT0, GL_SPECULAR, CPoint4D(0.1640625, 0.1640625, 0.1640625, 1));
  gc.Lightfv(GL_LIGHT0 + 1, GL_AMBIENT, CPoint4D(0.15, 0.15, 0.15, 1));
  gc.Lightfv(GL_LIGHT0 + 1, GL_DIFFUSE, CPoint4D(0.15, 0.15, 0.15, 1));
  gc.Lightfv(GL_LIGHT0 + 1, GL_SPECULAR, CPoint4D(0.1640625, 0.1640625, 0.1640625, 1));
  gc.Materialf(GL_FRONT_AND_BACK, GL_SHININESS, 2.5);
  gc.Materialfv(GL_FRONT_AND_BACK, GL_SPECULAR, CPoint4D(0.1640625, 0.1640625, 0.1640625, 1));
  for (int pass = 0; pass < 2; ++pass) {
    gc.SetClearColor(CPoint4D(0, 0, 0, 0));
    gc.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    gc.MatrixMode(GL_PROJECTION);
    gc.LoadMatrixd(projection);
    gc.MatrixMode(GL_MODELVIEW);
    gc.LoadMatrixd(request.transform);
    if (list != 0) gc.CallList(static_cast<int>(list));
    DrawPointClouds(gc, request.layer);
    gc.Flush();
  }
  gc.Disable(GL_LIGHTING);
  request.pixels.resize(static_cast<size_t>(request.width) * request.height * 4);
  gc.ReadPixels(0, 0, request.width, request.height, GL_RGBA, request.pixels.data());
  ReleaseCurrent();
  MakeOffscreenCurrent(kTargetSize, kTargetSize);
  ReleaseCurrent();
  {
    std::lock_guard<std::mutex> hold(requestMutex_);
    // Served only when the caller still waits for this very request.
    if (!snapshot_.pending || snapshot_.id != request.id) return;
    snapshot_.pixels = std::move(request.pixels);
    snapshot_.done = true;
  }
  requestDone_.notify_all();
}

// ---------------------------------------------------------------------------
// Model export.

bool ManagerGfx::RequestModelExport(int32_t layer, bool flag, GfxMeshLists& target, uint32_t timeoutMs) {
  std::lock_guard<std::mutex> order(requestOrder_);
  std::unique_lock<std::mutex> hold(requestMutex_);
  export_ = ExportRequest{};
  export_.id = ++nextRequest_;
  export_.layer = layer;
  export_.flag = flag;
  export_.pending = true;
  const bool done =
      requestDone_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] { return export_.done; });
  export_.pending = false;
  if (!done) return false;
  target = std::move(*export_.lists);
  export_.lists.reset();
  return true;
}

void ManagerGfx::ExportLayerModel() {
  uint64_t id = 0;
  int32_t layer = 0;
  bool flag = false;
  {
    std::lock_guard<std::mutex> hold(requestMutex_);
    if (!export_.pending || export_.done) return;
    id = export_.id;
    layer = export_.layer;
    flag = export_.flag;
  }
  if (!MakeOffscreenCurrent(kTargetSize, kTargetSize)) return;
  auto lists = std::make_unique<GfxMeshLists>();
  {
    ScopedLock tree(manager_.TreeLock());
    GfxModelExport recorder;
    recorder.Capability(GL_TEXTURE_2D) = 1;
    recorder.Capability(GL_CULL_FACE) = 0;
    const int s = LayerPart(layer, 0);
    const uint32_t main = s >= 0 ? offscreen_->listSlots[s] : 0;
    if (!flag) {
      const int clouds = gc_->GenList();
      gc_->NewList(clouds);
      DrawPointClouds(*gc_, layer);
      gc_->EndList();
      if (main != 0) gc_->ExportList(static_cast<int>(main), &recorder);
      gc_->ExportList(clouds, &recorder);
      gc_->DeleteList(clouds);
    }
    *lists = recorder.Lists();
  }
  ReleaseCurrent();
  {
    std::lock_guard<std::mutex> hold(requestMutex_);
    if (!export_.pending || export_.id != id) return;
    export_.lists = std::move(lists);
    export_.done = true;
  }
  requestDone_.notify_all();
}

// ---------------------------------------------------------------------------
// Tear-down.

void ManagerGfx::TeardownGl() {
  const bool task = manager_.TaskLock().TryEnter(1000);
  const bool mine = manager_.ManagerLock().TryEnter(1000);
  const bool current = offscreenReady_ && offscreen_ && offscreen_->MakeCurrent(*gc_, false);
  if (current) {
    for (uint32_t list : manager_.DrainReleaseQueues()) gc_->DeleteList(static_cast<int>(list));
    for (auto& release : glReleases_) release(*gc_);
    glReleases_.clear();
    for (const auto& entry : live_) gc_->DeleteList(static_cast<int>(entry.list));
    live_.clear();
    ReleasePlainRuns();
    gfx_->ReleaseGl();
    offscreen_->ReleaseLists();
  }
  for (Slot& slot : slots_) {
    if (!slot.context) continue;
    slot.context->DestroySurface();
    slot.context.reset();
    slot.window = nullptr;
  }
  if (current) offscreen_->ReleaseCurrent();
  if (offscreen_) offscreen_->DestroySurface();
  offscreen_.reset();
  offscreenReady_ = false;
  if (mine) manager_.ManagerLock().Unlock();
  if (task) manager_.TaskLock().Unlock();
}

}  // namespace bvcmp
