/*
 * Keeps the running component tree and everything that must change together with it: links between
 * nodes, the garbage bin, definition users, views, callbacks and the queues that feed the graphics
 * task. Tree edits run under the tree lock, which the same thread takes again in nested calls, so
 * the code relies on that lock being recursive. Removed components pass through the bin, and their
 * drawing lists and graphics nodes through release queues that DrainReleaseQueues empties. Events
 * leave through the events part made in the constructor. The destructor undoes all this in a
 * strict order: macros, graphics task, tree, workers, then leftover graphics objects.
 */
#include "components/manager/cmpntman.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "archive/archive.h"
#include "base/text/convert.h"
#include "base/text/names.h"
#include "components/events/dispatcher.h"
#include "components/events/events.h"
#include "components/handles/handles.h"
#include "components/graphics/mangfx.h"
#include "components/manager/definitions.h"
#include "components/manager/gfxnodes.h"
#include "components/manager/internal/lockchain.h"
#include "components/model/kinds.h"
#include "components/model/treewait.h"
#include "components/model/treewalk.h"
#include "components/runtime/runtime.h"
#include "platform/sys/folders.h"
#include "tasks/taskman.h"
#include "uiseam/appmessagebox.h"

namespace {

std::atomic<BvCmpntMan*> g_manager{nullptr};

using bvcmp::LockChain;

using bvcmp::NextBelow;

// Follows last children down to a leaf and answers the node itself when it has no children.
// LinkChild uses it to find where a bottom-up walk of a subtree starts.
BvCmpnt* DeepestLast(BvCmpnt* n) {
  while (n->LastChild()) n = n->LastChild();
  return n;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// A "\"-separated path is absolute when it starts with a separator or a
// drive letter and colon.
bool IsAbsolute(std::wstring_view p) {
  // A drive letter and colon are enough, so "C:a" counts as absolute, and FullPath turns it into
  // "C:\a". Either slash is accepted as the leading separator.
  return (!p.empty() && IsSeparator(p[0])) || (p.size() >= 2 && p[1] == L':' && std::iswalpha(p[0]));
}

std::vector<std::wstring> SplitPath(std::wstring_view p) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  // The loop runs one step past the end, so the last part is closed as if a separator followed it.
  // Empty parts are dropped: "a\\b\" gives "a" and "b".
  for (size_t i = 0; i <= p.size(); ++i)
    if (i == p.size() || p[i] == L'\\') {
      if (i > start) parts.emplace_back(p.substr(start, i - start));
      start = i + 1;
    }
  return parts;
}

// The full form of a "\"-separated path: relative names taken below the
// current folder, "." and ".." resolved, repeated separators merged.
std::wstring FullPath(std::wstring_view path) {
  std::wstring text(path);
  // The current folder may come with forward slashes, and SplitPath cuts only at backslashes, so
  // they are turned round before the two texts are joined.
  if (!IsAbsolute(text)) {
    std::wstring here = Utf8ToUtf16(bvsys::CurrentFolder());
    std::replace(here.begin(), here.end(), L'/', L'\\');
    text = here + L"\\" + text;
  }
  std::wstring drive;
  // The drive is set aside before the split so that ".." cannot remove it. "C:\a\..\..\b" keeps
  // "a", drops it, ignores the second ".." and ends as "C:\b".
  if (text.size() >= 2 && text[1] == L':') {
    drive = text.substr(0, 2);
    text.erase(0, 2);
  }
  std::vector<std::wstring> kept;
  for (std::wstring& part : SplitPath(text)) {
    if (part == L".") continue;
    if (part == L"..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(std::move(part));
  }
  std::wstring out = drive;
  for (const std::wstring& part : kept) out += L"\\" + part;
  // When every part was resolved away, the root still needs its separator, as in "C:\". The next
  // line restores a trailing separator the caller gave, and skips this case because one is there
  // already.
  if (kept.empty()) out += L"\\";
  if (!path.empty() && IsSeparator(path.back()) && !kept.empty()) out += L"\\";
  return out;
}

bool SameElement(const std::wstring& a, const std::wstring& b) { return bvtext::SameName(a, b); }

// `full` relative to the folder `base` (both full): ".\" below it, "..\"
// for each folder left; empty when they have no common root.
std::wstring RelativeTo(const std::wstring& base, const std::wstring& full) {
  // Drives are cut off here and compared separately below, so that the parts hold folder names
  // only. From "C:\proj\sub" to "C:\proj\img\a.png" one part is common, "sub" gives "..", and the
  // result is "..\img\a.png". From "C:\proj" to "C:\proj\a.png" it is ".\a.png".
  const std::vector<std::wstring> from = SplitPath(base.substr(base.size() >= 2 && base[1] == L':' ? 2 : 0));
  const std::vector<std::wstring> to = SplitPath(full.substr(full.size() >= 2 && full[1] == L':' ? 2 : 0));
  const bool baseDrive = base.size() >= 2 && base[1] == L':';
  const bool fullDrive = full.size() >= 2 && full[1] == L':';
  // A drive on one side only, or two different drives, gives the empty text. MakeFileRef takes
  // that as the sign to answer the full path instead.
  if (baseDrive != fullDrive || (baseDrive && !SameElement(base.substr(0, 1), full.substr(0, 1)))) return {};
  size_t common = 0;
  while (common < from.size() && common < to.size() && SameElement(from[common], to[common])) ++common;
  std::wstring out;
  if (common == from.size()) {
    out = L".";
  } else {
    for (size_t i = common; i < from.size(); ++i) out += i == common ? L".." : L"\\..";
  }
  for (size_t i = common; i < to.size(); ++i) out += L"\\" + to[i];
  return out;
}

}  // namespace

BvCmpntMan* GetCmpntMan() { return g_manager.load(); }

// Succeeds only while the slot is empty, so of two threads that race one wins. Setting the same
// manager a second time also answers false.
bool SetCmpntMan(BvCmpntMan* manager) {
  BvCmpntMan* none = nullptr;
  return g_manager.compare_exchange_strong(none, manager);
}

void ClearCmpntMan(const BvCmpntMan* manager) {
  BvCmpntMan* current = g_manager.load();
  // The exchange compares again, so a different manager installed after the load stays in place.
  if (current == manager) g_manager.compare_exchange_strong(current, nullptr);
}

// ---------------------------------------------------------------------------
// Names.

namespace bvcmp {

std::pair<std::string, std::string> SplitScopedName(std::string_view text) {
  // Cuts at the first "::" only: "a::b::c" gives "a" and "b::c".
  const size_t at = text.find("::");
  if (at == std::string_view::npos) return {std::string(), std::string(text)};
  return {std::string(text.substr(0, at)), std::string(text.substr(at + 2))};
}

std::string JoinScopedName(std::string_view left, std::string_view right) {
  return std::string(left) + "::" + std::string(right);
}

std::wstring JoinScopedName(std::wstring_view left, std::wstring_view right) {
  return std::wstring(left) + L"::" + std::wstring(right);
}

HandlePrefix ParseHandlePrefix(const BvCmpnt* component, std::wstring_view text) {
  // "@" stands at 0, the digits at 1 to 8 and ":" at 9, hence the length 10: "@0000001f:x" gives
  // handle 31. A character that is no hexadecimal digit makes the text count as having no prefix.
  if (text.size() >= 10 && text[0] == L'@' && text[9] == L':') {
    uint32_t handle = 0;
    bool hex = true;
    for (size_t i = 1; i < 9 && hex; ++i) {
      const wchar_t c = text[i];
      uint32_t digit;
      if (c >= L'0' && c <= L'9')
        digit = c - L'0';
      else if (c >= L'a' && c <= L'f')
        digit = c - L'a' + 10;
      else if (c >= L'A' && c <= L'F')
        digit = c - L'A' + 10;
      else
        hex = false, digit = 0;
      // Each digit adds four bits, so eight digits fill the 32-bit handle exactly and cannot
      // overflow it.
      handle = handle * 16 + digit;
    }
    if (hex) return {handle, 10};
  }
  if (text.size() >= 5 && text[4] == L':') {
    // The handle may be 0 here although a prefix was found, so callers must test the length, not
    // the handle, to learn whether there was one.
    if (bvtext::SameName(text.substr(0, 4), L"this")) return {component ? component->GetHandle() : 0u, 5};
  }
  return {};
}

std::wstring MakeThisPath(std::wstring_view reference) {
  // Only the prefix length is used, so no component is needed. "@0000001f:\img\a.png" becomes
  // "this:img\a.png".
  std::wstring_view rest = reference.substr(ParseHandlePrefix(nullptr, reference).length);
  while (!rest.empty() && IsSeparator(rest.front())) rest.remove_prefix(1);
  return L"this:" + std::wstring(rest);
}

}  // namespace bvcmp

// ---------------------------------------------------------------------------
// Construction and destruction.

BvCmpntMan::BvCmpntMan(const bvcmp::ManagerEventsFactory& events, const char* renderer)
    : definitions_(std::make_unique<bvcmp::DefinitionStore>()) {
  // The root and the garbage bin reach this manager as their host; the
  // components loaded later do once the manager is installed as the tree
  // host (by the open document, bvdoc::DocumentServices).
  root_ = new BvCmpnt_Root;
  root_->SetHost(this);
  root_->SetName("panel");
  garbage_ = new BvCmpnt;
  garbage_->SetHost(this);
  // Last: the event workers start here and their idle collector walks the
  // tree from the root at once.
  events_ = events ? events(*this) : nullptr;
  // Covers both an empty factory and one that answers null. The fallback brings a lock of its own,
  // so events_ and treeLock_ are set either way and other methods use them without a test.
  if (!events_) events_ = std::make_unique<bvcmp::LockOnlyEvents>();
  treeLock_ = &events_->TreeLock();
  gfx_ = std::make_unique<bvcmp::ManagerGfx>(*this, renderer);
  gfx_->StartTask();
}

BvCmpntMan::~BvCmpntMan() {
  // The workers take no further event; a macro still running holds the
  // tree (and the task or worker that waits for it) for as long as it
  // runs: once it has had a moment to end by itself, it is aborted, again
  // until it has let the tree go. Only then is anything waited for.
  events_->StopTakingWork();
  // The lock is taken and let go at once: having had it shows that the macro which kept the tree
  // has let go. The graphics task needs the tree too, so waiting for its end before this could
  // last as long as the macro.
  LockTreeForClose();
  TreeLock().Unlock();
  // The graphics task walks the tree: it ends first (waiting at most for
  // its acknowledgement, never for a fixed time).
  gfx_->StopTask();
  events_->RequestStop();
  {
    // Taken in the fixed order of task, tree and manager lock. The calls below take the tree lock
    // again on this thread.
    LockChain hold{&taskLock_, &TreeLock(), &managerLock_};
    views_.clear();
    // The queued events of the whole tree and of the removed components go
    // first, in one walk of the queues: each component then finds none of
    // its own left to drop.
    events_->RemoveAllComponents();
    GarbagePurge();
    delete garbage_;
    // GarbagePurge treats a null bin as nothing to do, so a later purge does not touch the deleted
    // one.
    garbage_ = nullptr;
    while (BvCmpnt* child = root_->FirstChild()) DeleteSubtree(child);
    DeleteSubtree(root_);
    // Root and FromPath test this pointer and answer null from here on. Other lookups, such as
    // FindByPath, dereference it and must not be called any more.
    root_ = nullptr;
    ReleaseDefinitions();
    // Handle objects that nothing holds any more go now.
    uint32_t cursor = 0;
    HandleSweep(bvcmp::HandleRegistry::Instance().Generation() + 1, cursor, bvcmp::kSweepAll, false);
    DeleteReleasedHandleObjects();
    events_->Stop();
    // A macro aborted while the tree went still found this manager.
    ClearCmpntMan(this);
  }
  // GL objects the tree released go with the graphics.
  gfx_.reset();
  // Deleting the tree queued more nodes and list ids. The nodes are freed here, and the returned
  // ids are dropped because the graphics they belonged to are gone.
  DrainReleaseQueues();
  // Managed positions that engines still hold outlive the manager: they must
  // not reach it when they end.
  for (BvCmpntPositionManaged* p = managedPositions_.Head(); p; p = p->managerLink.Next()) p->ForgetHost();
  // Unlinks the surviving positions so that none stays chained to a list head that dies with this
  // object.
  managedPositions_.UnlinkAll();
}

// ---------------------------------------------------------------------------
// Archive form.

void BvCmpntMan::ReadSettings(CBvArchive& archive) {
  // The second argument is the value for a missing attribute, and it is not always the initial
  // value in BvPanelSettings: an empty "settings" block turns unitscale on and sets fixedx to 0,
  // while a panel with no such block keeps unitscale off and fixedx at 1.
  archive.Attribute("autoimg", "1") >> settings_.autoimg;
  archive.Attribute("center", "1") >> settings_.center;
  archive.Attribute("unitscale", "1") >> settings_.unitscale;
  archive.Attribute("fixedscale", "0") >> settings_.fixedscale;
  archive.Attribute("fixedx", "0") >> settings_.fixedx;
  archive.Attribute("fixedy", "0") >> settings_.fixedy;
  archive.Attribute("fixedz", "0") >> settings_.fixedz;
  archive.Attribute("headcode", "0") >> settings_.headcode;
}

void BvCmpntMan::Serialize(CBvArchive& archive) {
  LockChain hold{&taskLock_, &TreeLock(), &managerLock_};
  archive.BeginBlock("components");
  if (!archive.IsLoading()) {
    // Projects are never saved: each section says so and stays empty.
    for (const char* section : {"settings", "definition"}) {
      AppMessageBox(L"Critical error", MB_OK);
      archive.BeginBlock(section);
      AppMessageBox(L"Critical error", MB_OK);
      archive.EndBlock(section);
    }
    AppMessageBox(L"Critical error", MB_OK);
    archive.BeginBlock("component");
    root_->Serialize(archive);
    archive.EndBlock("component");
    archive.EndBlock("components");
    return;
  }
  // Each block is optional when loading. A missing one leaves what it would have set as it was,
  // and the redraw is posted only when a "component" block was read.
  if (archive.HasBlock("settings")) {
    archive.BeginBlock("settings");
    ReadSettings(archive);
    archive.EndBlock("settings");
  }
  if (archive.HasBlock("definition")) {
    archive.BeginBlock("definition");
    root_->GetHeader()->Serialize(archive, true);
    archive.EndBlock("definition");
  }
  if (archive.HasBlock("component")) {
    root_->ClearDefinition();
    archive.BeginBlock("component");
    root_->Serialize(archive);
    archive.EndBlock("component");
    PostSubtreeRedraw(root_);
  }
  archive.EndBlock("components");
}

// ---------------------------------------------------------------------------
// Tree.

void BvCmpntMan::LinkChild(BvCmpnt* component, BvCmpnt* parent) { LinkChild(parent, component, nullptr); }

void BvCmpntMan::LinkChild(BvCmpnt* parent, BvCmpnt* child, BvCmpnt* after) {
  // Either anchor is enough: a parent, or a sibling to stand behind. With neither, or without a
  // child, nothing happens.
  if (!child || (!parent && !after)) return;
  ScopedLock hold(TreeLock());
  child->links.LinkAfter(parent, after);
  // Descendants first, children before their parent, the last child first.
  for (BvCmpnt* n = DeepestLast(child);;) {
    // If A has the children B and C, and C has the child D, the order is D, C, B, A. The test for
    // `child` comes before the step to a sibling, so the walk never strays into the siblings of
    // the linked node.
    n->OnLinked(child);
    if (n == child) break;
    n = n->PrevSibling() ? DeepestLast(n->PrevSibling()) : n->Parent();
  }
  // Ancestors hear of the subtree after all its own nodes do, the nearest first, up to the root.
  for (BvCmpnt* p = child->Parent(); p; p = p->Parent()) p->OnDescendantLinked(child);
  child->LocalPositionChanged();
}

void BvCmpntMan::UnlinkChild(BvCmpnt* component) {
  ScopedLock hold(TreeLock());
  // The parent is read before the unlinking because its bounds must be recomputed afterwards
  // without this child. A component that has no parent is left as it is.
  BvCmpnt* parent = component->Parent();
  if (!parent) return;
  component->links.Unlink();
  parent->InvalidateBounds(true);
}

void BvCmpntMan::DeleteSubtree(BvCmpnt* component) {
  ScopedLock hold(TreeLock());
  UnlinkChild(component);
  delete component;
}

void BvCmpntMan::MoveToGarbage(BvCmpnt* component) {
  ScopedLock hold(TreeLock());
  for (BvCmpnt* n = component; n; n = NextBelow(n, component)) {
    // The list id is set to 0 once it is queued, so the same list is not queued again when the
    // component is deleted or moved later; QueueListRelease ignores 0.
    QueueListRelease(n->GetListId());
    n->SetListId(0);
  }
  UnlinkChild(component);
  // Links directly instead of through LinkChild, so neither the OnLinked calls nor the ancestor
  // notices run for a component that is on its way out.
  component->links.LinkAfter(garbage_, nullptr);
}

bool BvCmpntMan::GarbagePurge(uint32_t lockWaitMs) {
  // As a bounded wait of the thread's (treewait.h): a macro that keeps the
  // tree costs the idle passes one wait, not one each.
  bvcmp::TreeWaitBoundScope bound(lockWaitMs);
  bvcmp::TreeHold hold(TreeLock());
  if (!hold) return false;
  if (!garbage_ || !garbage_->FirstChild()) return true;
  BV_TRACE_SCOPE("Cmpnt garbage");
  // Asks for the first child anew each time, since the one before has been unlinked and deleted.
  while (BvCmpnt* child = garbage_->FirstChild()) {
    child->links.Unlink();
    delete child;
  }
  return true;
}

size_t BvCmpntMan::AbortRunningMacros() { return BvCmpntRuntime::AbortRunning(this); }

void BvCmpntMan::LockTreeForClose() {
  // Tries in slices of 50 ms, and `waited` is raised only after the check. The first abort
  // therefore follows the eleventh failed try, after about 550 ms, and another follows each
  // further failed slice. There is no upper limit: the method returns only once it holds the lock.
  for (uint32_t waited = 0; !TreeLock().TryEnter(kCloseMacroSliceMs); waited += kCloseMacroSliceMs)
    if (waited >= kCloseMacroGraceMs) AbortRunningMacros();
}

BvCmpnt* BvCmpntMan::InvalidateSubtreeNodes(BvCmpnt* component) {
  BvCmpnt* last = component;
  for (BvCmpnt* n = component; n;) {
    const uint32_t flags = n->GetStateFlags();
    // A subtree marked since the graphics walk last passed it is marked
    // whole: a chain of handlers on a deep panel costs one step each.
    const bool marked = (flags & bvcmp::kStateSubtreeMarked) && !(flags & bvcmp::kStateGraphicsBuilt);
    if (!marked) {
      // Clearing the built flag and setting the marked one is the very state tested above, so a
      // second call before the graphics are rebuilt stops at this node.
      n->SetStateFlags((flags & ~bvcmp::kStateGraphicsBuilt) | bvcmp::kStateSubtreeMarked);
      n->NormaliseStateFlags();
    }
    last = n;
    // The children of a node that was marked already are skipped, as they were marked along with
    // it. The returned node is thus the last one visited, not necessarily the last of the subtree.
    n = NextBelow(n, component, !marked);
  }
  // Raised even when every node was marked already, because the graphics task may have taken the
  // earlier request.
  redrawRequest_.store(1);
  return last;
}

// ---------------------------------------------------------------------------
// Definition users.

void BvCmpntMan::AddDefinitionRef(const std::wstring& guid, uint32_t handle) {
  if (guid.empty()) return;
  // Creates the user list on the first reference; RemoveDefinitionRef erases it again with its
  // last user.
  definitionUsers_[guid].Add(handle);
}

void BvCmpntMan::RemoveDefinitionRef(const std::wstring& guid, uint32_t handle) {
  if (guid.empty()) return;
  auto it = definitionUsers_.find(guid);
  if (it == definitionUsers_.end()) return;
  it->second.Remove(handle);
  if (it->second.empty()) definitionUsers_.erase(it);
}

// Despite being a query, this registers the handle when the definition has no users yet. The
// second lookup is needed because the first iterator is the end of the map, and it succeeds since
// the text is not empty.
uint32_t BvCmpntMan::GetDefinitionInstanceNumber(const std::wstring& guid, uint32_t handle) {
  if (guid.empty()) return 0;
  auto it = definitionUsers_.find(guid);
  if (it == definitionUsers_.end()) {
    AddDefinitionRef(guid, handle);
    it = definitionUsers_.find(guid);
  }
  return it->second.NumberOf(handle);
}

void BvCmpntMan::AddLoadFailure(const std::wstring& guid, uint32_t flag) { loadFailures_.push_back({guid, flag}); }

void BvCmpntMan::RemoveDefinitionRef(BvCmpnt* component, const std::wstring& definition) {
  RemoveDefinitionRef(definition, component->GetHandle());
}

// Drops all users of the definition at once, unlike RemoveDefinitionRef, which takes out one
// handle.
void BvCmpntMan::RemoveDefinitionEntry(const std::wstring& definition) { definitionUsers_.erase(definition); }

int32_t BvCmpntMan::InstanceNumber(const BvCmpnt* component) {
  return static_cast<int32_t>(GetDefinitionInstanceNumber(component->GetDefinitionText(), component->GetHandle()));
}

// ---------------------------------------------------------------------------
// Callbacks and views.

void BvCmpntMan::AddUserCallback(UserCallback callback, void* user, uint32_t mask) {
  callbacks_.push_back({callback, user, mask});
}

void BvCmpntMan::RemoveUserCallbacks(UserCallback callback, void* user) {
  // Both callback and user data must match, and the mask plays no part. An entry added twice is
  // removed twice.
  std::erase_if(callbacks_, [&](const UserCallbackMsg& m) { return m.callback == callback && m.user == user; });
}

void BvCmpntMan::NotifyUserCallbacks(uint32_t message, void* data) {
  // A callback may add or remove entries: walk a copy.
  const std::vector<UserCallbackMsg> entries = callbacks_;
  // Message n is tested against mask bit n modulo 32, so message 0 needs mask 1 and message 1
  // needs mask 2. Because of the copy, an entry removed by an earlier callback in this round is
  // still called.
  for (const UserCallbackMsg& m : entries)
    if (m.callback && (m.mask & (1u << (message & 31)))) m.callback(message, this, data, m.user);
}

void BvCmpntMan::SetViewFlags(bvcmp::ViewWindow* window, uint32_t flags) {
  for (auto& [w, f] : views_)
    if (w == window) {
      // Flags are only added for a known window. To clear one, remove the view and register it
      // again.
      f |= flags;
      return;
    }
  views_.emplace_back(window, flags);
}

void BvCmpntMan::RemoveView(bvcmp::ViewWindow* window) {
  std::erase_if(views_, [&](const auto& entry) { return entry.first == window; });
}

uint32_t BvCmpntMan::ViewFlags(bvcmp::ViewWindow* window) const {
  for (const auto& [w, f] : views_)
    if (w == window) return f;
  return 0;
}

void BvCmpntMan::PurgeDeadViews() {
  // Dead and null windows go first, which lets the loop below post to the remaining ones without a
  // test.
  std::erase_if(views_, [](const auto& entry) { return !entry.first || !entry.first->IsWindow(); });
  for (const auto& [w, f] : views_)
    if (f & bvcmp::kViewRefresh) w->PostRegisteredMessage(bvcmp::kRefreshMessage, 1, 0);
}

// ---------------------------------------------------------------------------
// Lookups.

BvCmpnt* BvCmpntMan::FindByName(std::string_view name) const {
  // Starts with the root itself. Names need not be unique, and the first match of the walk wins.
  for (BvCmpnt* n = root_; n; n = NextBelow(n, root_))
    if (n->GetName() == name) return n;
  return nullptr;
}

BvCmpnt* BvCmpntMan::FindOuterByName(std::string_view name) const {
  // Tests a component's own name but does not descend into it, so names inside nested components
  // stay hidden. The root is not tested.
  for (BvCmpnt* n = root_->FirstChild(); n; n = NextBelow(n, root_, !n->IsComponent()))
    if (n->GetName() == name) return n;
  return nullptr;
}

BvCmpnt* BvCmpntMan::FindByPath(std::string_view path) const {
  const size_t dot = path.find('.');
  // The first element must be the root's name. For "panel.a.b" the dot is at 5, "panel" is
  // compared and "a.b" is searched below the root. Without a dot the whole text is compared.
  if (path.substr(0, dot) != root_->GetName()) return nullptr;
  if (dot == std::string_view::npos) return root_;
  return BvCmpnt::FindChildPath(root_, path.substr(dot + 1));
}

// ---------------------------------------------------------------------------
// Names and file references.

std::wstring BvCmpntMan::MakeQvdName(BvCmpnt* component, const char* path, const std::wstring& name) {
  const std::wstring failed = L"QVD_error_" + Utf8ToUtf16(path ? path : "") + L"::" + name;
  BvCmpnt* c = component ? component : root_;
  // A null or empty path names the start component itself.
  if (path && *path) c = c->FindChild(path, false);
  if (!c) return failed;
  // A redirect handle that names no component leaves the search at `c`.
  if (BvCmpnt* redirected = CmpntFromHandle(c->GetMacroRedirectHandle())) c = redirected;
  BvCmpntApi* api = c->FindApi(name);
  BvCmpntMacro* macro = c->FindMacro(name);
  std::wstring out;
  // The API entry is tried first and needs type bit 4. If it is missing, unfit or refused by the
  // namer, the macro of that name gets its turn below. An unset namer must not be called, since an
  // empty std::function throws.
  if (api && (api->type & 4) && qvdNamer_ && qvdNamer_(c, L"QVD", api->name, api->alt, out)) return out;
  if (macro && qvdNamer_ && qvdNamer_(c, L"QVD", macro->GetName(), c->GetMacroNameTemplate(), out)) return out;
  return failed;
}

std::wstring BvCmpntMan::MakeFileRef(const BvCmpnt* component, const std::wstring& baseFolder,
                                     const std::wstring& name, bool makeRelative, bool useHandle) {
  const bvcmp::HandlePrefix prefix = bvcmp::ParseHandlePrefix(component, name);
  if (prefix.length) {
    // The handle may name a node inside a component, so the climb below looks for the nearest one
    // that encloses it. Without one the name is answered unchanged.
    BvCmpnt* c = CmpntFromHandle(prefix.handle);
    while (c && !c->IsComponent()) c = c->Parent();
    if (!c) return name;
    std::wstring_view rest(name);
    rest.remove_prefix(prefix.length);
    while (!rest.empty() && IsSeparator(rest.front())) rest.remove_prefix(1);
    if (!useHandle) return L"this:" + std::wstring(rest);
    wchar_t head[16];
    // Ten characters and the terminator fit the 16 places. The handle written is the one the
    // prefix gave, so with handle 31 "this:\img\a.png" becomes "@0000001f:img\a.png".
    std::swprintf(head, 16, L"@%.8x:", prefix.handle);
    return head + std::wstring(rest);
  }
  std::wstring text = name;
  // Must come before IsAbsolute and FullPath are used, because SplitPath does not cut at forward
  // slashes.
  std::replace(text.begin(), text.end(), L'/', L'\\');
  std::wstring base = baseFolder;
  std::replace(base.begin(), base.end(), L'/', L'\\');
  if (!base.empty() && !IsAbsolute(text)) {
    const bool joined = (!text.empty() && text[0] == L'\\') || (!base.empty() && base.back() == L'\\');
    text = base + (joined ? L"" : L"\\") + text;
  }
  // At least 520 characters, or twice the length of a longer text. The full path can outgrow its
  // input because FullPath puts the current folder before a relative one.
  const size_t limit = 2 * std::max<size_t>(text.size(), 260);
  std::wstring full = FullPath(text);
  if (full.size() >= limit) throw std::invalid_argument("MakeFileRef: the full path does not fit");
  if (makeRelative && !base.empty()) {
    std::wstring relative = RelativeTo(FullPath(base), full);
    // A relative path that is too long throws rather than falling back to the full path; only an
    // empty one does that.
    if (relative.size() > 260) throw std::invalid_argument("MakeFileRef: the relative path does not fit");
    if (!relative.empty()) return relative;
  }
  return full;
}

// ---------------------------------------------------------------------------
// Graphics hand-over and redraw signals.

void BvCmpntMan::ResumeGfxTask() { gfx_->ResumeGfxTask(); }

BvCmpntGfxNode* BvCmpntMan::NewGfxNode(uint8_t kind) {
  return bvcmp::NewGfxCommand(kind);
}

void BvCmpntMan::QueueGfxCmdRelease(BvCmpntGfxNode* node) {
  if (!node) return;
  // Nodes are only queued here, from whichever thread lets go of them, and are deleted when
  // DrainReleaseQueues runs.
  ScopedLock hold(managerLock_);
  nodeReleases_.push_back(node);
}

void BvCmpntMan::QueueListRelease(uint32_t listId) {
  if (listId == 0) return;
  ScopedLock hold(managerLock_);
  listReleases_.push_back(listId);
}

std::vector<uint32_t> BvCmpntMan::DrainReleaseQueues() {
  std::vector<BvCmpntGfxNode*> nodes;
  std::vector<uint32_t> lists;
  {
    // The queues are swapped out under the lock and the nodes deleted after it is released, so
    // threads that queue more do not wait for the deletion.
    ScopedLock hold(managerLock_);
    nodes.swap(nodeReleases_);
    lists.swap(listReleases_);
  }
  for (BvCmpntGfxNode* node : nodes) bvcmp::DeleteGfxCommand(node);
  return lists;
}

void BvCmpntMan::MarkLayerDirty(int32_t layer) {
  // Layers 0 to 30 use bits 1 to 31, so layer 0 sets 2 and layer 3 sets 16; any other number sets
  // bit 0. The mask is updated before the flag, so whoever sees the flag also finds the layer.
  dirtyLayers_.fetch_or(layer >= 0 && layer <= 30 ? 1u << (layer + 1) : 1u);
  redrawNeeded_.exchange(1);
}

// ---------------------------------------------------------------------------
// The mouse.

void BvCmpntMan::SetMouseState(const BvMouseState& state) {
  std::lock_guard<std::mutex> hold(mouseLock_);
  mouse_ = state;
}

BvMouseState BvCmpntMan::GetMouseState() const {
  std::lock_guard<std::mutex> hold(mouseLock_);
  return mouse_;
}

// ---------------------------------------------------------------------------
// Managed positions.

void BvCmpntMan::RegisterManagedPosition(BvCmpntPositionManaged* position) {
  ScopedLock hold(TreeLock());
  position->managerLink.Link(&managedPositions_);
}

void BvCmpntMan::UnregisterManagedPosition(BvCmpntPositionManaged* position) {
  ScopedLock hold(TreeLock());
  position->managerLink.Unlink();
}

std::vector<BvCmpntPositionManaged*> BvCmpntMan::GetManagedPositions() {
  ScopedLock hold(TreeLock());
  std::vector<BvCmpntPositionManaged*> out;
  // These are plain pointers. A caller that uses them must hold the tree lock around this call and
  // the use, or a position may unregister and end in between.
  for (BvCmpntPositionManaged* p = managedPositions_.Head(); p; p = p->managerLink.Next()) out.push_back(p);
  return out;
}

// ---------------------------------------------------------------------------
// Property changes.

namespace {

// The registry's event, looked up the first time and kept.
BvEventObject* CachedEvent(std::atomic<BvEventObject*>& slot, const char* group, const char* name) {
  BvEventObject* event = slot.load(std::memory_order_acquire);
  // A failed lookup stores null, so an event registered later is still found by the next call.
  // Threads that race here merely repeat the lookup.
  if (!event) {
    event = ::FindEvent(group, name);
    slot.store(event, std::memory_order_release);
  }
  return event;
}

}  // namespace

void BvCmpntMan::PostPropertyEvent(BvCmpnt* component) {
  events_->Post(CachedEvent(propertyEvent_, "Components", "Property"), component);
}

void BvCmpntMan::PostSubtreeRedraw(BvCmpnt* component) {
  // Passes true to reach the whole subtree. Being throttled, a burst of changes to one component
  // does not fill the queue with equal redraws.
  events_->PostThrottled(true, component, CachedEvent(redrawEvent_, "Graphics", "Redraw"));
}

void BvCmpntMan::SendResize(BvCmpnt* target, uint32_t component, uint32_t previous) {
  events_->SendResize(CachedEvent(resizeEvent_, "Components", "Resize"), target, component, previous);
}

// ---------------------------------------------------------------------------
// The tree as the expression machine reaches it.

bve::ComponentView* BvCmpntMan::Root() { return root_ ? root_->View() : nullptr; }

bve::ComponentView* BvCmpntMan::FromHandle(uint32_t handle) {
  BvCmpnt* c = CmpntFromHandle(handle);
  return c ? c->View() : nullptr;
}

bve::ComponentView* BvCmpntMan::FromPath(const std::wstring& path) {
  // FindByPath reads the root's name without a test, so the null root of a manager that is closing
  // is caught here.
  BvCmpnt* c = root_ ? FindByPath(Utf16ToUtf8(path)) : nullptr;
  return c ? c->View() : nullptr;
}

bool BvCmpntMan::SendRaw(EventId event, uint32_t handle, BVE_Var* args, uint32_t count) {
  BvEventDispatcher* dispatcher = events_->EventDispatcher();
  BvCmpnt* component = CmpntFromHandle(handle);
  // An event id is the address of the event object as a number, so 0 means no event. The event's
  // own result lands in a local and is dropped; the caller learns only what the dispatcher
  // answers.
  if (!dispatcher || !component || !event) return false;
  BVE_Var result;
  return dispatcher->SendRaw(0, component, reinterpret_cast<BvEventObject*>(event), &result, count, args);
}

BvCmpntMan::EventId BvCmpntMan::FindEvent(const std::wstring& group, const std::wstring& name) {
  // The leading "::" is needed: without it the member of the same name would hide the global
  // lookup.
  return reinterpret_cast<EventId>(::FindEvent(Utf16ToUtf8(group), Utf16ToUtf8(name)));
}

void BvCmpntMan::Post(EventId event, uint32_t handle) {
  // A handle that no longer names a component drops the post silently.
  if (BvCmpnt* c = CmpntFromHandle(handle)) events_->Post(reinterpret_cast<BvEventObject*>(event), c);
}
