// The lists the views draw the composed layers with: the layer's shown
// components in the order of LayerList(layer, 0), each consecutive run of
// plain shapes (BvCmpntGfx::GetPlainShape) drawn by run lists of at most
// kPlainRunShapes shapes, so that a panel of thousands of small shapes is a
// few draws instead of one list call, and its state changes, for each.
// A run list is recorded again only when one of its shapes changed (each
// shape's change count moves only when what it draws differs, so a full
// rebuild that leaves a shape as it was records no run again), its members
// are not the same, or the solids it read were read again.
#include <algorithm>
#include <atomic>

#include "components/graphics/mangfx.h"
#include "components/manager/cmpntman.h"
#include "graphics/context/gfxcontext.h"
#include "graphics/view/viewcontext.h"

namespace bvcmp {

namespace {

constexpr size_t kPlainRunShapes = 256;
constexpr int kViewListPart = 3;

std::atomic<bool> g_mergeEnabled{true};

}  // namespace

void SetPlainShapeMergingEnabled(bool on) { g_mergeEnabled.store(on, std::memory_order_relaxed); }

uint32_t ManagerGfx::ViewLayerList(int32_t layer) {
  ScopedLock hold(manager_.ManagerLock());
  if (!offscreen_ || layer < 0 || layer > 3) return 0;
  if (layer > 1) return offscreen_->listSlots[4 * layer];
  const uint32_t merged = offscreen_->listSlots[4 * layer + kViewListPart];
  return merged != 0 ? merged : offscreen_->listSlots[4 * layer];
}

void ManagerGfx::NotePlainShape(uint32_t list, const BvCmpntGfx::PlainShape* shape) {
  if (shape == nullptr) {
    plainShapes_.erase(list);
    return;
  }
  auto [at, added] = plainShapes_.try_emplace(list);
  PlainEntry& entry = at->second;
  entry.solid = gfx_->SolidList(shape->kind);
  if (!added && BvCmpntGfx::SamePlainShape(entry.shape, *shape)) return;
  entry.shape = *shape;
  entry.changes = ++plainChanges_;
}

bool ManagerGfx::RecordedAsPlainShape(uint32_t list, const BvCmpntGfxCmd& node, const CMatrix4D& world) {
  if (node.firstChild != nullptr) return false;
  const auto at = plainShapes_.find(list);
  if (at == plainShapes_.end()) return false;
  CMatrix4D placed;
  CMatrix4D::Multiply(placed, world, node.transform);
  const PlainEntry& entry = at->second;
  return gfx_->IsPlainShape(node, placed, entry.shape) && entry.solid == gfx_->SolidList(entry.shape.kind);
}

void ManagerGfx::ComposeViewLayer(int32_t layer, const std::vector<LiveSet::Entry>& entries) {
  if (!offscreen_ || layer < 0 || layer > 1) return;
  GfxContext& gc = *gc_;
  std::vector<PlainRun>& runs = plainRuns_[layer];
  const int slot = 4 * layer + kViewListPart;
  if (!g_mergeEnabled.load(std::memory_order_relaxed)) {
    for (PlainRun& r : runs) gc.DeleteList(static_cast<int>(r.list));
    runs.clear();
    ScopedLock hold(manager_.ManagerLock());
    offscreen_->DeleteList(slot);
    return;
  }
  // What the layer draws, in order: a component's own list, or a run (its
  // index among the runs, with the top bit set).
  constexpr uint32_t kRunBit = 0x80000000u;
  std::vector<uint32_t> order;
  std::vector<std::vector<PlainMember>> members;
  std::vector<PlainMember> open;
  const auto close = [&] {
    for (size_t from = 0; from < open.size(); from += kPlainRunShapes) {
      const size_t to = std::min(open.size(), from + kPlainRunShapes);
      order.push_back(kRunBit | static_cast<uint32_t>(members.size()));
      members.emplace_back(open.begin() + static_cast<std::ptrdiff_t>(from),
                           open.begin() + static_cast<std::ptrdiff_t>(to));
    }
    open.clear();
  };
  for (const auto& [list, record] : entries) {
    if (record.layer != layer || !record.shown || record.flags != 0) continue;
    if (auto at = plainShapes_.find(list); at != plainShapes_.end()) {
      open.push_back(PlainMember{list, at->second.changes});
    } else {
      close();
      order.push_back(list);
    }
  }
  close();

  const uint64_t stamp = gfx_->PlainGeometryStamp();
  std::vector<BvCmpntGfx::PlainShape> shapes;
  for (size_t i = 0; i < members.size(); ++i) {
    if (i == runs.size()) runs.emplace_back();
    PlainRun& run = runs[i];
    if (run.list != 0 && run.stamp == stamp && run.members == members[i]) continue;
    if (run.list == 0) run.list = static_cast<uint32_t>(gc.GenList());
    if (run.list == 0) continue;
    shapes.clear();
    for (const PlainMember& m : members[i]) shapes.push_back(plainShapes_.at(m.list).shape);
    ++plainRunsRecorded_;
    gc.NewList(static_cast<int>(run.list));
    gfx_->DrawPlainShapes(shapes.data(), shapes.size());
    gc.EndList();
    // Reading the solids may have read them again.
    run.stamp = gfx_->PlainGeometryStamp();
    run.members = std::move(members[i]);
  }
  for (size_t i = members.size(); i < runs.size(); ++i) gc.DeleteList(static_cast<int>(runs[i].list));
  runs.resize(members.size());

  int viewList = 0;
  {
    ScopedLock hold(manager_.ManagerLock());
    viewList = offscreen_->GetList(gc, slot, true);
  }
  gc.NewList(viewList);
  for (uint32_t item : order) {
    const uint32_t list = (item & kRunBit) != 0 ? runs[item & ~kRunBit].list : item;
    if (list != 0) gc.CallList(static_cast<int>(list));
  }
  gc.EndList();
}

void ManagerGfx::ReleasePlainRuns() {
  for (std::vector<PlainRun>& runs : plainRuns_) {
    for (PlainRun& r : runs) gc_->DeleteList(static_cast<int>(r.list));
    runs.clear();
  }
  plainShapes_.clear();
}

}  // namespace bvcmp
