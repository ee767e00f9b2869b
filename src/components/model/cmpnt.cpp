#include "components/model/cmpnt.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <typeinfo>
#include <vector>

#include "base/text/names.h"
#include "components/model/cmpntview.h"
#include "components/handles/handles.h"
#include "components/model/treewalk.h"
#include "components/runtime/stacks.h"
#include "expression/machine/core.h"
#include "tasks/taskman.h"

BV_IMPLEMENT_ARCHIVE_CLASS(BvCmpnt, "component", ";base;");

namespace bvcmp {

namespace {

TreeHost* g_host = nullptr;

// The walk of GetWalkIndex: descendants in pre-order, whole components not
// entered.
BvCmpnt* NextWalkNode(const BvCmpnt* n, const BvCmpnt* top) { return NextBelow(n, top, !n->IsComponent()); }

BvCmpnt* WholeAtOrAbove(BvCmpnt* n) {
  while (n && !n->IsComponent()) n = n->Parent();
  return n;
}

}  // namespace

TreeHost* CurrentTreeHost() { return g_host; }
void InstallTreeHost(TreeHost* host) { g_host = host; }

bool SameComponentName(std::string_view a, std::string_view b) { return bvtext::SameName(a, b); }

namespace {
std::atomic<uint64_t> g_geometryEpoch{1};
}  // namespace

uint64_t GeometryEpoch() { return g_geometryEpoch.load(std::memory_order_acquire); }
void NoteGeometryChange() { g_geometryEpoch.fetch_add(1, std::memory_order_acq_rel); }

namespace {
// The move log: notes base .. base + size - 1. Setters of different trees
// run under different locks, so the log has its own. It is never freed:
// components may still be changed while statics are torn down.
constexpr size_t kMoveLogKept = size_t{1} << 15;
struct MoveLog {
  std::mutex mutex;
  std::vector<const BvCmpnt*> moves;
  uint64_t base = 0;
};
MoveLog& Moves() {
  static MoveLog* log = new MoveLog;
  return *log;
}
// Set once the log is first read (a pick index is made): until then no one
// needs the notes, and the setters skip the log's lock. An index made after
// reads every box afresh, so moves before it are not missed.
std::atomic<bool> g_moveLogRead{false};
}  // namespace

void NoteComponentMoved(const BvCmpnt* component) {
  if (!g_moveLogRead.load(std::memory_order_acquire)) return;
  MoveLog& log = Moves();
  std::lock_guard<std::mutex> hold(log.mutex);
  if (log.moves.size() >= kMoveLogKept) {
    // Keep the newer half; a reader further behind makes its cache again.
    const size_t drop = log.moves.size() / 2;
    log.moves.erase(log.moves.begin(), log.moves.begin() + static_cast<std::ptrdiff_t>(drop));
    log.base += drop;
  }
  log.moves.push_back(component);
}

uint64_t MoveSequence() {
  MoveLog& log = Moves();
  std::lock_guard<std::mutex> hold(log.mutex);
  g_moveLogRead.store(true, std::memory_order_release);
  return log.base + log.moves.size();
}

bool MovedComponentsSince(uint64_t since, size_t most, std::vector<const BvCmpnt*>& out, uint64_t& next) {
  MoveLog& log = Moves();
  std::lock_guard<std::mutex> hold(log.mutex);
  next = log.base + log.moves.size();
  if (since < log.base || since > next || next - since > most) return false;
  out.insert(out.end(), log.moves.begin() + static_cast<std::ptrdiff_t>(since - log.base), log.moves.end());
  return true;
}

}  // namespace bvcmp

using bvcmp::TreeHost;

// ---------------------------------------------------------------------------
// Links.

void BvCmpntLinks::Unlink() {
  bvcmp::NoteGeometryChange();
  if (prev)
    prev->links.next = next;
  else if (parent)
    parent->links.firstChild = next;
  if (next)
    next->links.prev = prev;
  else if (parent)
    parent->links.lastChild = prev;
  parent = prev = next = nullptr;
}

void BvCmpntLinks::LinkAfter(BvCmpnt* newParent, BvCmpnt* after) {
  Unlink();
  bvcmp::NoteGeometryChange();
  if (after) newParent = after->Parent();
  if (!newParent && !after) return;
  parent = newParent;
  if (after) {
    prev = after;
    next = after->links.next;
  } else {
    prev = newParent->links.lastChild;
    next = nullptr;
  }
  if (prev)
    prev->links.next = self;
  else if (parent)
    parent->links.firstChild = self;
  if (next)
    next->links.prev = self;
  else if (parent)
    parent->links.lastChild = self;
}

void BvCmpntLinks::DeleteDescendants() {
  BvCmpnt* n = self;
  while (self->links.firstChild) {
    while (n->links.firstChild) n = n->links.firstChild;
    BvCmpnt* up = n->links.parent;
    n->links.Unlink();
    delete n;
    n = up;
  }
}

BvCmpnt* BvCmpntLinks::CloneChildren(const BvCmpnt* source, BvCmpnt* target, bool shared) {
  // Pre-order with an explicit stack: {source node, clone of its parent}.
  struct Item {
    const BvCmpnt* node;
    BvCmpnt* parentClone;
  };
  std::vector<Item> todo;
  for (const BvCmpnt* c = source->LastChild(); c; c = c->PrevSibling()) todo.push_back({c, target});
  BvCmpnt* first = nullptr;
  BvCmpnt* lastTop = nullptr;
  while (!todo.empty()) {
    const Item item = todo.back();
    todo.pop_back();
    BvCmpnt* copy = shared ? item.node->CloneEx() : item.node->Clone();
    if (!copy) continue;
    if (item.parentClone) {
      copy->links.LinkAfter(item.parentClone, nullptr);
    } else {
      // Without a target the top clones stand in one list of siblings.
      if (lastTop) copy->links.LinkAfter(nullptr, lastTop);
      lastTop = copy;
    }
    if (!first) first = copy;
    for (const BvCmpnt* c = item.node->LastChild(); c; c = c->PrevSibling()) todo.push_back({c, copy});
  }
  return target ? target : first;
}

// ---------------------------------------------------------------------------
// Construction and destruction.

BvCmpnt::BvCmpnt()
    : host_(bvcmp::CurrentTreeHost()),
      events_(this),
      apis_(this),
      macros_(this),
      variables_(this),
      resources_(this),
      rootNumber_(BvCmpntProperty::TakeFolderNumber()) {
  OwnRoot();
  stateFlags_ = GetDefaultFlags();
  handle_ = HandleAlloc(this, bvcmp::HandleTag::Component);
}

BvCmpntGfxNode* BvCmpnt::GfxTree() {
  if (!gfxA_ && host_) gfxA_ = host_->NewGfxNode(BvCmpntGfxNode::kBoxEdges);
  return gfxA_;
}

BvCmpntGfxNode* BvCmpnt::PenTree() {
  // The pen holds the drawing state and is never drawn: it keeps the kind
  // of a new record.
  if (!gfxB_ && host_) gfxB_ = host_->NewGfxNode(BvCmpntGfxNode::kClear);
  return gfxB_;
}

BvCmpnt::~BvCmpnt() {
  BV_TRACE_SCOPE(name_.c_str());
  HandleFree(handle_);
  if (host_) host_->QueueListRelease(listId_);
  listId_ = 0;
  {
    bvcmp::TreeHostHold hold(host_);
    links.Unlink();
    if (host_) host_->RemoveComponent(this);
  }
  ReleaseEventState();
  while (BvCmpnt* child = links.firstChild) {
    child->links.Unlink();
    delete child;
  }
  runtimeStale_ = 0;
  runtime_.reset();
  ClearDefinitionContent();
  DropOwnRoot();
  if (host_) {
    host_->QueueGfxCmdRelease(gfxA_);
    host_->QueueGfxCmdRelease(gfxB_);
    host_->QueueListRelease(listId_);
  }
  gfxA_ = gfxB_ = nullptr;
  listId_ = 0;
  definition_ = nullptr;
}

// ---------------------------------------------------------------------------
// Operations whose content comes with the archive form, copying and naming.

std::string BvCmpnt::GetDisplayName() const {
  if (definition_ && definition_ != this) {
    std::string shown = definition_->GetDisplayName();
    if (!shown.empty()) return shown;
  }
  return name_;
}

BvCmpnt* BvCmpnt::GetExposedComponent() const {
  return definition_ && definition_ != this ? definition_->GetExposedComponent() : nullptr;
}

namespace {

// The object CreateSameClass made for a copy of `source`, as a component:
// what dynamic_cast answers. It is of the source's own class (nearly
// always), which tells it without a full cast.
BvCmpnt* MadeAsComponent(const BvCmpnt& source, CBvArchiveObj* made) {
  if (made && typeid(*made) == typeid(source)) return static_cast<BvCmpnt*>(made);
  return dynamic_cast<BvCmpnt*>(made);
}

}  // namespace

BvCmpnt* BvCmpnt::CloneEx() const {
  auto* copy = MadeAsComponent(*this, CreateSameClass());
  if (copy) copy->CopyDataEx(*this, false);
  return copy;
}

BvCmpnt* BvCmpnt::Clone() const {
  auto* copy = MadeAsComponent(*this, CreateSameClass());
  if (copy) copy->CopyData(*this);
  return copy;
}

void BvCmpnt::AdoptRuntime(std::unique_ptr<BVE_Core> runtime) {
  runtime_ = std::move(runtime);
  runtimeStale_ = 0;
}

void BvCmpnt::ClearDefinition() {
  ClearDefinitionContent();
  // The definitions are the own (empty) ones from now on.
  OwnRoot();
}

void BvCmpnt::ClearDefinitionContent() {
  DropPropertySnapshot();
  propertyMaps_.RemoveAll();
  if (ownRoot_) DeletePropertySubtree(&ownRoot_->root);
  tableValues_.reset();
  kindProperties_.reset();
  variables_.Clear();
  apis_.Clear();
  events_.Clear();
  resources_.Clear();
  macros_.Clear();
}

void BvCmpnt::ReleaseDefinitionRefs() {
  const std::wstring text = GetDefinitionText();
  if (host_) {
    host_->RemoveDefinitionRef(this, text);
    if (IsOffPanel() && !text.empty()) host_->RemoveDefinitionEntry(text);
  }
  definition_ = nullptr;
  events_.DropForeign();
  variables_.DropForeign();
  apis_.DropForeign();
  resources_.DropForeign();
  macros_.DropForeign();
}

// ---------------------------------------------------------------------------
// Walks.

BvCmpnt* BvCmpnt::FindChild(const char* name, bool anyKind) const {
  if (!links.firstChild) return nullptr;
  if (!name) throw std::invalid_argument("BvCmpnt::FindChild: no name");
  if (anyKind) {
    for (BvCmpnt* n = links.firstChild; n; n = bvcmp::NextWalkNode(n, this))
      if (bvcmp::SameComponentName(n->name_, name)) return n;
    return nullptr;
  }
  for (BvCmpnt* n = NextInTree(this, true); n; n = n->NextInTree(this, false))
    if (bvcmp::SameComponentName(n->name_, name)) return n;
  return nullptr;
}

BvCmpnt* BvCmpnt::NextInTree(const BvCmpnt* top, bool enterFirst) const {
  BvCmpnt* n = bvcmp::NextBelow(this, top, enterFirst || !IsComponent());
  while (n && !n->IsComponent()) n = bvcmp::NextBelow(n, top, true);
  return n;
}

BvCmpnt* BvCmpnt::PrevComponent() const {
  const BvCmpnt* n = this;
  for (;;) {
    BvCmpnt* p = n->links.prev;
    if (p) {
      while (p->links.lastChild) p = p->links.lastChild;
    } else {
      p = n->links.parent;
    }
    if (!p || p->IsComponent()) return p;
    n = p;
  }
}

uint32_t BvCmpnt::GetWalkIndex(const BvCmpnt* node) const {
  if (!links.firstChild) return 0;
  uint32_t index = 1;
  for (const BvCmpnt* n = links.firstChild; n; n = bvcmp::NextWalkNode(n, this), ++index)
    if (n == node) return index;
  return index;
}

BvCmpnt* BvCmpnt::GetWalkNode(uint32_t index) const {
  if (index == 0) return nullptr;
  BvCmpnt* n = links.firstChild;
  for (uint32_t i = 1; n && i < index; ++i) n = bvcmp::NextWalkNode(n, this);
  return n;
}

BvCmpnt* BvCmpnt::FindChildPath(BvCmpnt* component, std::string_view path) {
  BvCmpnt* node = component;
  while (node) {
    const size_t dot = path.find('.');
    const std::string_view element = path.substr(0, dot);
    if (!element.empty()) {
      BvCmpnt* child = node->links.firstChild;
      while (child && !bvcmp::SameComponentName(child->name_, element)) child = child->links.next;
      node = child;
    }
    if (dot == std::string_view::npos) break;
    path.remove_prefix(dot + 1);
  }
  return node;
}

BvCmpnt* BvCmpnt::GetTopComponent(bool includeRoot) {
  BvCmpnt* found = nullptr;
  for (BvCmpnt* n = this; n; n = n->links.parent) {
    if (!n->links.parent) {
      if (includeRoot && !found && n->IsComponent()) found = n;
      break;
    }
    if (n->IsComponent()) found = n;
  }
  return found ? found : this;
}

BvCmpnt* BvCmpnt::GetOwningComponent(bool includeSelf) {
  return bvcmp::WholeAtOrAbove(includeSelf ? this : links.parent);
}

bool BvCmpnt::HasOwningComponent() const {
  const BvCmpnt* owner = bvcmp::WholeAtOrAbove(links.parent);
  return owner && !owner->IsRoot();
}

BvCmpnt* BvCmpnt::GetTopLevelNode() {
  BvCmpnt* n = this;
  while (n->links.parent && n->links.parent->links.parent) n = n->links.parent;
  return n;
}

int BvCmpnt::LayerChain(const BvCmpnt* top, LayerId layer, BvCmpnt* (&out)[bvcmp::kLayerChainSize]) {
  // Gathered in a ring, so that the last kLayerChainSize (the ones nearest
  // the top) remain.
  int count = 0;
  for (BvCmpnt* n = this; n && n != top; n = n->links.parent) {
    if (layer != -1 && n->layer_ != layer) continue;
    out[count % bvcmp::kLayerChainSize] = n;
    ++count;
  }
  if (count <= bvcmp::kLayerChainSize) return count;
  // Rotate so that the nodes stand in upward order from index 0.
  BvCmpnt* ring[bvcmp::kLayerChainSize];
  for (int i = 0; i < bvcmp::kLayerChainSize; ++i) ring[i] = out[(count + i) % bvcmp::kLayerChainSize];
  for (int i = 0; i < bvcmp::kLayerChainSize; ++i) out[i] = ring[i];
  return bvcmp::kLayerChainSize;
}

// ---------------------------------------------------------------------------
// Claims.

BvCmpnt* BvCmpnt::FollowRedirect(BvCmpnt*& lastRedirecting) {
  lastRedirecting = this;
  int hops = bvcmp::kMaxRedirectHops;
  BvCmpnt* current = this;
  while (current) {
    if (current->mouseClaim_ != 0 && hops > 0) {
      BvCmpnt* claimer = CmpntFromHandle(current->mouseClaim_);
      if (claimer && claimer != current) {
        lastRedirecting = current;
        current = bvcmp::WholeAtOrAbove(claimer);
        --hops;
        continue;
      }
    }
    if (current->IsComponent()) break;
    current = current->links.parent;
  }
  return current;
}

void BvCmpnt::SetMouseClaim(BvCmpnt* component) {
  BvCmpnt* whole = bvcmp::WholeAtOrAbove(component);
  mouseClaim_ = whole ? whole->handle_ : 0;
}

void BvCmpnt::SetMouseClaimHandle(uint32_t handle) {
  bvcmp::TreeHostHold hold(host_);
  SetMouseClaim(CmpntFromHandle(handle));
}

// ---------------------------------------------------------------------------
// Attributes.

uint32_t BvCmpnt::GetPosLock(bool subtree) const {
  uint32_t bits = posLock_;
  if (subtree)
    for (const BvCmpnt* n = links.firstChild; n; n = bvcmp::NextBelow(n, this, true)) bits |= n->posLock_;
  return bits;
}

void BvCmpnt::SetVisible(bool visible) {
  const uint8_t v = visible ? 1 : 0;
  if (v == visible_) return;
  visible_ = v;
  bvcmp::NoteComponentMoved(this);
  for (BvCmpnt* p = links.parent; p; p = p->links.parent)
    if (p->layer_ == layer_) p->stateFlags_ &= ~bvcmp::kStateBounds;
  if (host_) host_->InvalidateSubtree(this);
}

void BvCmpnt::SetScadaVisible(bool visible) {
  const uint8_t v = visible ? 1 : 0;
  if (v != scadaVisible_) scadaVisible_ = v;
}

void BvCmpnt::SetCompiled(bool compiled) {
  const uint8_t v = compiled ? 1 : 0;
  if (v != compiled_) compiled_ = v;
}

int32_t BvCmpnt::GetInstanceNumber() {
  bvcmp::TreeHostHold hold(host_);
  return host_ ? host_->InstanceNumber(this) : 0;
}

// ---------------------------------------------------------------------------
// Locks.

BvCmpntManLock::BvCmpntManLock(TreeHost* host, int /*kind*/) : host_(host) {
  if (host_) host_->TreeLock().Lock();
}

BvCmpntManLock::~BvCmpntManLock() {
  if (host_) host_->TreeLock().Unlock();
}

BVE_CmpntLock::BVE_CmpntLock(TreeHost* host, BvCmpnt* component)
    : host_(host), component_(component), lock_(host ? &host->TreeLock() : nullptr) {
  if (lock_) lock_->Lock();
  if (component_) ++component_->busy_;
}

BVE_CmpntLock::~BVE_CmpntLock() {
  if (component_ && --component_->busy_ <= 0) {
    component_->busy_ = 0;
    // A subtree still marked since the graphics walk last passed it has
    // its rebuild requested already: the request raised when it was marked
    // is either pending or taken by a pass whose walk, under the tree lock
    // held here, has yet to reach it. Marking it again would change no
    // flag, so only an unmarked component goes to the manager.
    const uint32_t flags = component_->stateFlags_;
    if (!(flags & (bvcmp::kStateGraphicsBuilt | bvcmp::kStateSubtreeMarked)) && host_)
      host_->InvalidateSubtree(component_);
  }
  if (lock_) lock_->Unlock();
}
