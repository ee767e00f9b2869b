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

size_t ManagerGfx::PlainSet::Position(uint32_t list, size_t& cursor) const {
  const auto below = [](const Name& n, uint32_t id) { return n.list < id; };
  if (cursor > names_.size() || (cursor > 0 && names_[cursor - 1].list >= list)) {
    cursor = static_cast<size_t>(std::lower_bound(names_.begin(), names_.end(), list, below) - names_.begin());
    return cursor;
  }
  // A few steps on from the last one, else halving what is left.
  for (int step = 0; cursor < names_.size() && names_[cursor].list < list; ++step, ++cursor) {
    if (step == 8) {
      cursor = static_cast<size_t>(
          std::lower_bound(names_.begin() + static_cast<std::ptrdiff_t>(cursor), names_.end(), list, below) -
          names_.begin());
      break;
    }
  }
  return cursor;
}

ManagerGfx::PlainEntry* ManagerGfx::PlainSet::Seek(uint32_t list, size_t& cursor) {
  const size_t at = Position(list, cursor);
  if (at == names_.size() || names_[at].list != list || names_[at].slot == kErased) return nullptr;
  return &slots_[names_[at].slot];
}

uint32_t ManagerGfx::PlainSet::NewSlot() {
  if (!free_.empty()) {
    const uint32_t slot = free_.back();
    free_.pop_back();
    slots_[slot] = PlainEntry{};
    return slot;
  }
  slots_.emplace_back();
  return static_cast<uint32_t>(slots_.size() - 1);
}

void ManagerGfx::PlainSet::FreeSlot(uint32_t slot) {
  if (slot != kErased) free_.push_back(slot);
}

std::pair<ManagerGfx::PlainEntry*, bool> ManagerGfx::PlainSet::Add(uint32_t list, size_t& cursor) {
  const size_t at = Position(list, cursor);
  if (at < names_.size() && names_[at].list == list) {
    Name& name = names_[at];
    if (name.slot != kErased) return {&slots_[name.slot], false};
    name.slot = NewSlot();
    --erased_;
    return {&slots_[name.slot], true};
  }
  const uint32_t slot = NewSlot();
  if (at == names_.size() && pending_.empty()) {
    // Names mostly count up: a new one goes at the end.
    names_.push_back(Name{list, slot});
    cursor = names_.size();
  } else {
    pending_.push_back(Name{list, slot});
  }
  return {&slots_[slot], true};
}

void ManagerGfx::PlainSet::Erase(uint32_t list, size_t& cursor) {
  const size_t at = Position(list, cursor);
  if (at < names_.size() && names_[at].list == list) {
    if (names_[at].slot != kErased) {
      FreeSlot(names_[at].slot);
      names_[at].slot = kErased;
      ++erased_;
    }
    return;
  }
  if (!pending_.empty()) pending_.push_back(Name{list, kErased});
}

bool ManagerGfx::PlainSet::EraseAll(std::vector<uint32_t> lists) {
  Settle();
  if (lists.empty() || names_.empty()) return false;
  std::sort(lists.begin(), lists.end());
  bool any = false;
  std::erase_if(names_, [&](const Name& n) {
    if (!std::binary_search(lists.begin(), lists.end(), n.list)) return false;
    FreeSlot(n.slot);
    any = true;
    return true;
  });
  return any;
}

void ManagerGfx::PlainSet::Settle() {
  if (!pending_.empty()) {
    // The last of a name's adds and erasures holds.
    std::stable_sort(pending_.begin(), pending_.end(), [](const Name& a, const Name& b) { return a.list < b.list; });
    const size_t filed = names_.size();
    for (size_t i = 0; i < pending_.size(); ++i) {
      if (i + 1 < pending_.size() && pending_[i + 1].list == pending_[i].list) {
        FreeSlot(pending_[i].slot);
        continue;
      }
      if (pending_[i].slot != kErased) names_.push_back(pending_[i]);
    }
    pending_.clear();
    std::inplace_merge(names_.begin(), names_.begin() + static_cast<std::ptrdiff_t>(filed), names_.end(),
                       [](const Name& a, const Name& b) { return a.list < b.list; });
  }
  if (erased_ != 0) {
    std::erase_if(names_, [](const Name& n) { return n.slot == kErased; });
    erased_ = 0;
  }
}

void ManagerGfx::PlainSet::clear() {
  names_.clear();
  pending_.clear();
  slots_.clear();
  free_.clear();
  erased_ = 0;
}

void ManagerGfx::NotePlainShape(uint32_t list, const BvCmpntGfx::PlainShape* shape, size_t& cursor) {
  if (shape == nullptr) {
    plainShapes_.Erase(list, cursor);
    return;
  }
  auto [entry, added] = plainShapes_.Add(list, cursor);
  entry->solid = gfx_->SolidList(shape->kind);
  if (!added && BvCmpntGfx::SamePlainShape(entry->shape, *shape)) return;
  entry->shape = *shape;
  entry->changes = ++plainChanges_;
}

bool ManagerGfx::RecordedAsPlainShape(uint32_t list, const BvCmpntGfxCmd& node, const CMatrix4D& world,
                                      size_t& cursor) {
  if (node.firstChild != nullptr) return false;
  const PlainEntry* entry = plainShapes_.Seek(list, cursor);
  if (entry == nullptr) return false;
  CMatrix4D placed;
  CMatrix4D::Multiply(placed, world, node.transform);
  return gfx_->IsPlainShape(node, placed, entry->shape) && entry->solid == gfx_->SolidList(entry->shape.kind);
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
  // The entries of every run's members, run after run; run i's begin at
  // firsts[i].
  std::vector<const PlainEntry*> shapesOf;
  std::vector<size_t> firsts;
  std::vector<PlainMember> open;
  const auto close = [&] {
    const size_t base = shapesOf.size() - open.size();
    for (size_t from = 0; from < open.size(); from += kPlainRunShapes) {
      const size_t to = std::min(open.size(), from + kPlainRunShapes);
      order.push_back(kRunBit | static_cast<uint32_t>(members.size()));
      firsts.push_back(base + from);
      members.emplace_back(open.begin() + static_cast<std::ptrdiff_t>(from),
                           open.begin() + static_cast<std::ptrdiff_t>(to));
    }
    open.clear();
  };
  size_t cursor = 0;
  for (const auto& [list, record] : entries) {
    if (record.layer != layer || !record.shown || record.flags != 0) continue;
    if (const PlainEntry* plain = plainShapes_.Seek(list, cursor)) {
      open.push_back(PlainMember{list, plain->changes});
      shapesOf.push_back(plain);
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
    for (size_t k = 0; k < members[i].size(); ++k) shapes.push_back(shapesOf[firsts[i] + k]->shape);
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
