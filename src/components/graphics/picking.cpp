#include "components/graphics/picking.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "base/lock/timedlock.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "components/model/kinds.h"
#include "components/model/treewait.h"
#include "components/model/treewalk.h"

namespace bvcmp {

namespace {

bool HasReadyDescendant(const BvCmpnt* n) {
  for (const BvCmpnt* d = n->FirstChild(); d; d = NextBelow(d, n))
    if (d->IsReady()) return true;
  return false;
}

// A part that is no whole component, or a component placed directly on the
// panel.
bool CountsAsUnit(const BvCmpnt* n, const BvCmpnt* root) {
  if (!n->IsComponent()) return true;
  const BvCmpnt* a = n->Parent();
  while (a && !a->IsComponent()) a = a->Parent();
  return a == root;
}

bool Test(BvCmpnt* n, int32_t layer, const CRay3D& ray, double grow, double minimum, HitPoint& hit) {
  const int face = n->HitTest(ray, layer, grow, minimum, hit.point, hit.normal);
  if (face == -1) return false;
  const CPoint3D d = hit.point - ray.start;
  hit.distanceSquared = d.Dot(d);
  hit.face = face;
  hit.index = -1;
  hit.component = n;
  return true;
}

double Enlargement(BvCmpnt* n, EnlargeData& enlarge) {
  CMatrix4D world;
  n->GetWorldTransform(world);
  enlarge.plane.point = CPoint3D(world.m[12], world.m[13], world.m[14]);
  double t0 = 0, t1 = 0;
  if (enlarge.rays[0].IntersectPlane(enlarge.plane, t0) != 1 ||
      enlarge.rays[1].IntersectPlane(enlarge.plane, t1) != 1)
    return 0;
  return 3.2 * (enlarge.rays[0].PointAt(t0) - enlarge.rays[1].PointAt(t1)).Length();
}

// ---------------------------------------------------------------------------
// The box index: for one tree and layer, every component that a walk of the
// layer can reach (its chain up to the panel on the layer), each with an
// axis-aligned panel box around its oriented box, in a bounding volume
// hierarchy. A ray query answers, in walk order, the components whose box
// the ray's line may meet; which of them a pick tests is still decided by
// the walk's rules, so the answers are the walk's answers. A component
// whose placement, bounds or visibility changed has its box, the boxes of
// its subtree and of its ancestors made again and the hierarchy refitted
// above them (the move log); the index is made again after a change of
// layers or links (GeometryEpoch).

struct Box {
  double lo[3];
  double hi[3];
  // How much one unit of growth of the oriented box's half extents widens
  // this box on each axis.
  double spread[3];
};

struct Entry {
  BvCmpnt* node;
  uint32_t order;  // walk (pre-order) position
  uint32_t parent;  // order of the parent's entry; kNone when placed on the root
  uint32_t end;     // order just past the entry's subtree
  Box box;
};

constexpr uint32_t kNone = UINT32_MAX;

struct Node {
  Box box;
  uint32_t first;  // leaf: entries [first, first + count); inner: children first, first + 1
  uint32_t count;  // 0 for an inner node
  uint32_t parent;  // kNone for the top node
};

constexpr uint32_t kLeafSize = 4;

void Widen(Box& into, const Box& b) {
  for (int a = 0; a < 3; ++a) {
    into.lo[a] = std::fmin(into.lo[a], b.lo[a]);
    into.hi[a] = std::fmax(into.hi[a], b.hi[a]);
    into.spread[a] = std::fmax(into.spread[a], b.spread[a]);
  }
}

// The line start + t * direction (any t) against the box grown by `grow`
// half-extent units, with a margin for rounding.
bool LineMeets(const Box& b, double grow, const CPoint3D& start, const CPoint3D& direction) {
  double tmin = -INFINITY, tmax = INFINITY;
  for (int a = 0; a < 3; ++a) {
    const double extra = b.spread[a] * grow;
    const double margin = 1e-7 * (std::fabs(b.lo[a]) + std::fabs(b.hi[a]) + extra) + 1e-9;
    const double lo = b.lo[a] - extra - margin, hi = b.hi[a] + extra + margin;
    const double s = start[a], d = direction[a];
    if (d == 0.0) {
      if (s < lo || s > hi) return false;
      continue;
    }
    double t1 = (lo - s) / d, t2 = (hi - s) / d;
    if (t1 > t2) std::swap(t1, t2);
    tmin = std::fmax(tmin, t1);
    tmax = std::fmin(tmax, t2);
    if (tmin > tmax) return false;
  }
  return true;
}

bool Finite(const CPoint3D& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

class BoxIndex {
 public:
  BoxIndex(BvCmpnt* root, int32_t layer, uint64_t epoch, uint64_t moves)
      : root_(root), layer_(layer), epoch_(epoch), moves_(moves) {
    uint32_t order = 0;
    for (BvCmpnt* n = root->FirstChild(); n;) {
      if (n->GetLayer() != layer) {
        n = NextBelow(n, root, false);
        continue;
      }
      Entry e{n, order, kNone, order + 1, BoxOf(n)};
      // The walk reached `n`, so its parent (unless the root) is an entry
      // made before it.
      if (n->Parent() != root) {
        auto it = orderOf_.find(n->Parent());
        if (it != orderOf_.end()) e.parent = it->second;
      }
      orderOf_.emplace(n, order++);
      entries_.push_back(e);
      n = NextBelow(n, root, true);
    }
    // Each subtree is a run of walk positions; its end comes from its last
    // descendant.
    for (size_t i = entries_.size(); i-- > 0;)
      if (entries_[i].parent != kNone)
        entries_[entries_[i].parent].end = std::max(entries_[entries_[i].parent].end, entries_[i].end);
    if (!entries_.empty()) {
      nodes_.reserve(2 * entries_.size() / kLeafSize + 2);
      nodes_.push_back({});
      nodes_[0].parent = kNone;
      Build(0, 0, static_cast<uint32_t>(entries_.size()));
    }
    slotOf_.resize(entries_.size());
    leafOf_.resize(entries_.size());
    for (uint32_t i = 0; i < entries_.size(); ++i) slotOf_[entries_[i].order] = i;
    for (uint32_t k = 0; k < nodes_.size(); ++k)
      if (nodes_[k].count)
        for (uint32_t i = nodes_[k].first; i < nodes_[k].first + nodes_[k].count; ++i) leafOf_[i] = k;
    touched_.assign(entries_.size(), 0);
  }

  size_t Size() const { return entries_.size(); }
  uint64_t Moves() const { return moves_; }

  // Brings the boxes of the noted components (those of this index), their
  // subtrees and their ancestors up to date and refits the hierarchy above
  // them; `moves` is the log number the notes run to.
  void Refit(const std::vector<const BvCmpnt*>& moved, uint64_t moves) {
    moves_ = moves;
    if (++round_ == 0) {
      std::fill(touched_.begin(), touched_.end(), 0);
      round_ = 1;
    }
    std::vector<uint32_t> leaves;
    auto refresh = [&](uint32_t order) {
      if (touched_[order] == round_) return false;
      touched_[order] = round_;
      const uint32_t slot = slotOf_[order];
      entries_[slot].box = BoxOf(entries_[slot].node);
      leaves.push_back(leafOf_[slot]);
      return true;
    };
    for (const BvCmpnt* c : moved) {
      auto it = orderOf_.find(c);
      if (it == orderOf_.end()) continue;
      const uint32_t order = it->second;
      const uint32_t end = entries_[slotOf_[order]].end;
      for (uint32_t o = order; o < end; ++o) refresh(o);
      // The ancestors' bounds hold the component.
      for (uint32_t a = entries_[slotOf_[order]].parent; a != kNone && refresh(a);)
        a = entries_[slotOf_[a]].parent;
    }
    for (uint32_t k : leaves) {
      Box box = entries_[nodes_[k].first].box;
      for (uint32_t i = nodes_[k].first + 1; i < nodes_[k].first + nodes_[k].count; ++i)
        Widen(box, entries_[i].box);
      // Up while the box changes; an unchanged box leaves those above as
      // they were.
      while (!Same(box, nodes_[k].box)) {
        nodes_[k].box = box;
        k = nodes_[k].parent;
        if (k == kNone) break;
        box = nodes_[nodes_[k].first].box;
        Widen(box, nodes_[nodes_[k].first + 1].box);
      }
    }
  }

  bool Matches(const BvCmpnt* root, int32_t layer, uint64_t epoch) const {
    return root == root_ && layer == layer_ && epoch == epoch_;
  }
  uint64_t Epoch() const { return epoch_; }

  // The components whose grown boxes the ray's line may meet, in walk order.
  void Query(const CRay3D& ray, double grow, std::vector<const Entry*>& out) const {
    out.clear();
    if (nodes_.empty()) return;
    uint32_t stack[64];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
      const Node& node = nodes_[stack[--top]];
      if (!LineMeets(node.box, grow, ray.start, ray.direction)) continue;
      if (node.count) {
        for (uint32_t i = node.first; i < node.first + node.count; ++i)
          if (LineMeets(entries_[i].box, grow, ray.start, ray.direction)) out.push_back(&entries_[i]);
      } else {
        stack[top++] = node.first;
        stack[top++] = node.first + 1;
      }
    }
    std::sort(out.begin(), out.end(), [](const Entry* a, const Entry* b) { return a->order < b->order; });
  }

 private:
  void Build(uint32_t at, uint32_t begin, uint32_t end) {
    Box box = entries_[begin].box;
    for (uint32_t i = begin + 1; i < end; ++i) Widen(box, entries_[i].box);
    nodes_[at].box = box;
    // Median split along the widest spread of the centres; the depth stays
    // near log2 of the count, well inside the query's stack.
    if (end - begin <= kLeafSize) {
      nodes_[at].first = begin;
      nodes_[at].count = end - begin;
      return;
    }
    double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (uint32_t i = begin; i < end; ++i)
      for (int a = 0; a < 3; ++a) {
        const double c = Centre(entries_[i], a);
        lo[a] = std::fmin(lo[a], c);
        hi[a] = std::fmax(hi[a], c);
      }
    int axis = 0;
    for (int a = 1; a < 3; ++a)
      if (hi[a] - lo[a] > hi[axis] - lo[axis]) axis = a;
    const uint32_t mid = begin + (end - begin) / 2;
    std::nth_element(entries_.begin() + begin, entries_.begin() + mid, entries_.begin() + end,
                     [axis](const Entry& a, const Entry& b) { return Centre(a, axis) < Centre(b, axis); });
    const auto children = static_cast<uint32_t>(nodes_.size());
    nodes_[at].first = children;
    nodes_[at].count = 0;
    nodes_.push_back({});
    nodes_.push_back({});
    nodes_[children].parent = nodes_[children + 1].parent = at;
    Build(children, begin, mid);
    Build(children + 1, mid, end);
  }

  // An axis-aligned panel box around the component's oriented box.
  static Box BoxOf(BvCmpnt* n) {
    Box box;
    CPoint3D centre, half;
    CQuaternion q;
    n->BuildCollisionBox(0.0, centre, half, q, 0.0);
    CPoint3D axis[3];
    q.Rotate(CPoint3D(1, 0, 0), axis[0]);
    q.Rotate(CPoint3D(0, 1, 0), axis[1]);
    q.Rotate(CPoint3D(0, 0, 1), axis[2]);
    bool finite = Finite(centre) && Finite(half);
    for (int a = 0; a < 3 && finite; ++a) {
      double extent = 0.0, spread = 0.0;
      for (int j = 0; j < 3; ++j) {
        extent += std::fabs(half[j]) * std::fabs(axis[j][a]);
        spread += std::fabs(axis[j][a]);
      }
      box.lo[a] = centre[a] - extent;
      box.hi[a] = centre[a] + extent;
      box.spread[a] = spread;
      finite = std::isfinite(extent) && std::isfinite(spread);
    }
    if (!finite) {
      // A box that cannot be bounded is met by every ray.
      for (int a = 0; a < 3; ++a) {
        box.lo[a] = -INFINITY;
        box.hi[a] = INFINITY;
        box.spread[a] = 0.0;
      }
    }
    return box;
  }

  static bool Same(const Box& a, const Box& b) {
    for (int i = 0; i < 3; ++i)
      if (a.lo[i] != b.lo[i] || a.hi[i] != b.hi[i] || a.spread[i] != b.spread[i]) return false;
    return true;
  }

  static double Centre(const Entry& e, int axis) {
    const double c = (e.box.lo[axis] + e.box.hi[axis]) * 0.5;
    return std::isfinite(c) ? c : 0.0;
  }

  BvCmpnt* root_;
  int32_t layer_;
  uint64_t epoch_;
  uint64_t moves_;  // the move log number the boxes are good up to
  std::vector<Entry> entries_;
  std::vector<Node> nodes_;
  std::unordered_map<const BvCmpnt*, uint32_t> orderOf_;
  std::vector<uint32_t> slotOf_;   // walk position -> place in entries_
  std::vector<uint32_t> leafOf_;   // place in entries_ -> its leaf node
  std::vector<uint32_t> touched_;  // walk position -> the refit round that last saw it
  uint32_t round_ = 0;
};

std::atomic<bool> g_indexEnabled{true};
std::atomic<uint64_t> g_indexBuilds{0};

struct CacheKey {
  const BvCmpntMan* manager;
  int32_t layer;
  bool operator==(const CacheKey& o) const { return manager == o.manager && layer == o.layer; }
};
struct CacheKeyHash {
  size_t operator()(const CacheKey& k) const {
    return std::hash<const void*>()(k.manager) ^ (std::hash<int32_t>()(k.layer) * 0x9e3779b97f4a7c15ull);
  }
};

// One slot per manager and layer: the index, and the epoch the last pick
// that found it stale saw.
struct CacheSlot {
  std::shared_ptr<BoxIndex> index;
  uint64_t staleSeen = 0;
};

std::mutex g_cacheMutex;
std::unordered_map<CacheKey, CacheSlot, CacheKeyHash> g_cache;

// The index of `root`'s tree on `layer`, or null when the pick should walk
// the tree instead. Components that moved since the last pick have their
// boxes brought up to date in place. After a change of the tree's links the
// index is made again, but only once the tree has held still from one pick
// to the next: making it costs a few walks, so a panel whose links change
// between every two picks is walked as before. It is made again at once
// when so many components moved that refitting them costs as much.
// Expects the component-tree lock, which also keeps every pick on this
// manager (and so on the slot's index) to one thread at a time.
std::shared_ptr<const BoxIndex> IndexFor(BvCmpntMan& manager, BvCmpnt* root, int32_t layer) {
  std::shared_ptr<BoxIndex> index;
  bool rebuild = false;
  const uint64_t epoch = GeometryEpoch();
  {
    std::lock_guard<std::mutex> hold(g_cacheMutex);
    CacheSlot& slot = g_cache[{&manager, layer}];
    if (slot.index && slot.index->Matches(root, layer, epoch)) {
      index = slot.index;
    } else if (slot.staleSeen != epoch) {
      slot.staleSeen = epoch;
      return nullptr;
    }
  }
  if (index) {
    std::vector<const BvCmpnt*> moved;
    uint64_t next = 0;
    const size_t most = std::max<size_t>(64, index->Size() / 4);
    if (MovedComponentsSince(index->Moves(), most, moved, next)) {
      if (!moved.empty()) index->Refit(moved, next);
      return index;
    }
    rebuild = true;
  }
  // The move log's number is taken before the boxes are read: a move noted
  // meanwhile (on another tree) is only looked at again.
  const uint64_t moves = MoveSequence();
  index = std::make_shared<BoxIndex>(root, layer, epoch, moves);
  g_indexBuilds.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard<std::mutex> hold(g_cacheMutex);
  // Indexes of other trees that changed or went away are dropped as new
  // ones come, so the cache keeps no more than the trees being picked.
  if (!rebuild)
    for (auto it = g_cache.begin(); it != g_cache.end();)
      it = (!it->second.index || it->second.index->Epoch() != epoch) && it->second.staleSeen != epoch
               ? g_cache.erase(it)
               : std::next(it);
  g_cache[{&manager, layer}].index = index;
  return index;
}

// Whether the ray can be answered through the index: a finite ray, and a
// growth that is the same for every component.
bool IndexUsable(const CRay3D& ray) {
  return g_indexEnabled.load(std::memory_order_relaxed) && Finite(ray.start) && Finite(ray.direction);
}

double GrowthBound(double grow, double minimum) {
  return (grow > 0.0 ? grow : 0.0) + (minimum > 0.0 ? minimum : 0.0);
}

// Whether every ancestor of `n` below `root` lets a walk pass to its
// children, by `enters` (memoised in `memo` for one query).
template <class Enters>
bool Reached(const BvCmpnt* n, const BvCmpnt* root, std::unordered_map<const BvCmpnt*, bool>& memo,
             const Enters& enters) {
  for (const BvCmpnt* a = n->Parent(); a && a != root; a = a->Parent()) {
    auto it = memo.find(a);
    const bool pass = it != memo.end() ? it->second : (memo[a] = enters(a));
    if (!pass) return false;
  }
  return true;
}

}  // namespace

void SetPickIndexEnabled(bool on) { g_indexEnabled.store(on, std::memory_order_relaxed); }
uint64_t PickIndexBuilds() { return g_indexBuilds.load(std::memory_order_relaxed); }

int ViewHitTestList(BvCmpntMan& manager, int32_t layer, const CRay3D& ray, double grow, double minimum,
                    std::vector<HitPoint>& out, EnlargeData* enlarge) {
  std::vector<HitPoint> hits;
  {
    // Nothing is hit while a macro keeps the tree from a thread that does
    // not wait for it long (the interface thread, under the mouse).
    TreeHold tree(manager.TreeLock());
    if (!tree) return 0;
    BvCmpnt* root = manager.GetRoot();
    auto candidate = [layer](const BvCmpnt* n) { return n->GetLayer() == layer && n->IsPickable(); };
    auto unit = [root](const BvCmpnt* n) {
      return CountsAsUnit(n, root) && (n->IsLeaf() || !HasReadyDescendant(n));
    };
    // Growth per component (the enlargement) varies, so only a fixed growth
    // goes through the index.
    const std::shared_ptr<const BoxIndex> index =
        root && !enlarge && IndexUsable(ray) ? IndexFor(manager, root, layer) : nullptr;
    if (index) {
      std::vector<const Entry*> found;
      index->Query(ray, GrowthBound(grow, minimum), found);
      std::unordered_map<const BvCmpnt*, bool> memo;
      auto enters = [&](const BvCmpnt* a) { return candidate(a) && !unit(a); };
      for (const Entry* e : found) {
        BvCmpnt* n = e->node;
        if (!candidate(n) || !(unit(n) || n->IsPrimitive()) || !Reached(n, root, memo, enters)) continue;
        HitPoint hit;
        if (Test(n, layer, ray, grow, minimum, hit)) hits.push_back(hit);
      }
    } else {
      for (BvCmpnt* n = root ? root->FirstChild() : nullptr; n;) {
        const bool isCandidate = candidate(n);
        bool isUnit = false;
        if (isCandidate) {
          isUnit = unit(n);
          if (isUnit || n->IsPrimitive()) {
            const double g = grow + (enlarge ? Enlargement(n, *enlarge) : 0.0);
            HitPoint hit;
            if (Test(n, layer, ray, g, minimum, hit)) hits.push_back(hit);
          }
        }
        n = NextBelow(n, root, isCandidate && !isUnit);
      }
    }
  }
  std::sort(hits.begin(), hits.end(),
            [](const HitPoint& a, const HitPoint& b) { return a.distanceSquared < b.distanceSquared; });
  out.insert(out.end(), hits.begin(), hits.end());
  return static_cast<int>(hits.size());
}

bool HitTestNearest(BvCmpntMan& manager, int32_t layer, const CRay3D& ray, bool includeAll, HitPoint& out,
                    double grow, double minimum) {
  out = HitPoint{};
  TreeHold tree(manager.TreeLock());
  if (!tree) return false;
  BvCmpnt* root = manager.GetRoot();
  auto considered = [&](const BvCmpnt* n) {
    return n->GetLayer() == layer && n->IsPickable() && (includeAll || n->IsInteractive());
  };
  // A part that is no whole component and has nothing ready below it is
  // tested as one; the walk does not go below it.
  auto whole = [](const BvCmpnt* n) { return !n->IsComponent() && (n->IsLeaf() || !HasReadyDescendant(n)); };
  auto consider = [&](BvCmpnt* n) {
    HitPoint hit;
    if (Test(n, layer, ray, grow, minimum, hit) &&
        (out.distanceSquared < 0 || out.distanceSquared > hit.distanceSquared))
      out = hit;
  };
  const std::shared_ptr<const BoxIndex> index =
      root && IndexUsable(ray) ? IndexFor(manager, root, layer) : nullptr;
  if (index) {
    std::vector<const Entry*> found;
    index->Query(ray, GrowthBound(grow, minimum), found);
    std::unordered_map<const BvCmpnt*, bool> memo;
    auto enters = [&](const BvCmpnt* a) { return considered(a) && !whole(a); };
    for (const Entry* e : found) {
      BvCmpnt* n = e->node;
      if (!considered(n) || !(whole(n) || n->IsPrimitive()) || !Reached(n, root, memo, enters)) continue;
      consider(n);
    }
  } else {
    for (BvCmpnt* n = root ? root->FirstChild() : nullptr; n;) {
      if (!considered(n)) {
        n = NextBelow(n, root, false);
        continue;
      }
      const bool isWhole = whole(n);
      if (isWhole || n->IsPrimitive()) consider(n);
      n = NextBelow(n, root, !isWhole);
    }
  }
  if (out.component == nullptr) {
    out = HitPoint{};
    out.distanceSquared = 0;
    return false;
  }
  return true;
}

}  // namespace bvcmp
