#include "document/run/keyinput.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "base/lock/timedlock.h"
#include "base/text/convert.h"
#include "components/events/dispatcher.h"
#include "components/events/events.h"
#include "components/handles/handles.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "components/model/kinds.h"
#include "components/model/treewait.h"
#include "document/run/runhost.h"
#include "document/run/simcontrol.h"
#include "flowchart/sim/execcontext.h"
#include "platform/sys/ascii.h"
#include "settings/profile/profilestore.h"

namespace bvdoc {

namespace {

// The key as the map binds it; false for the code that is never mapped.
bool Normalise(uint32_t& code) {
  if (code == 0xFFFFFFFFu) return false;
  if (code >= 0x60 && code <= 0x69) code -= 0x30;
  return true;
}

// Whether the component still hangs below the panel's root (a component
// moved to the garbage bin keeps its handle until it is purged).
bool InPanel(const BvCmpnt* component, const BvCmpnt* root) {
  for (int depth = 0; component && depth < 4096; ++depth, component = component->Parent())
    if (component == root) return true;
  return false;
}

}  // namespace

MappedKeys::MappedKeys(RunHost& host, SimulationControl& run, const KeyState& keys)
    : m_host(host), m_run(run), m_keys(keys) {}

BvCmpnt* MappedKeys::Resolve(PMKeyMap::MapCell& cell) {
  BvCmpntMan* manager = m_host.Manager();
  if (!manager) return nullptr;
  const BvCmpnt* root = manager->GetRoot();
  if (cell.handle) {
    BvCmpnt* component = CmpntFromHandle(cell.handle);
    if (component && InPanel(component, root)) return component;
    cell.handle = 0;
  }
  if (cell.path.empty()) return nullptr;
  BvCmpnt* component = manager->FindByPath(Utf16ToUtf8(cell.path));
  if (component) cell.handle = component->GetHandle();
  return component;
}

void MappedKeys::PostKeyEvent(BvCmpnt* component, const PMKeyMap::MapCell& cell, bool down) {
  BvEventDispatcher* dispatcher = m_host.Dispatcher();
  if (!dispatcher) return;
  if (cell.index == -1) {
    BvCmpnt* last = nullptr;
    BvCmpnt* target = component->FollowRedirect(last);
    BvEventObject* event = MouseEvent(down ? MouseEventKind::kClick : MouseEventKind::kRelease);
    // The click goes to the component the redirection names, carrying the
    // handle of the last one it passed.
    const uint32_t handle = last ? last->GetHandle() : 0;
    if (target) dispatcher->Post(0, target, event, "%h %e %e %e", {handle, 0.0, 0.0, 0.0});
  } else {
    BvEventObject* event = FindEvent("Keyboard", down ? "KeyMapDown" : "KeyMapUp");
    dispatcher->Post(0, component, event, "%d", {cell.index});
  }
}

bool MappedKeys::RunActions(PMKeyMap::MapCell& cell) {
  PMExecContext* run = m_run.Context();
  if (cell.actions.empty() || !run) return false;
  PMExecCore& engine = run->Engine();
  ScopedLock hold(engine.RunLock());
  for (Calculation& action : cell.actions) {
    // An action is compiled against each run once; one that does not
    // compile is skipped.
    if (!m_run.IsValidated(&action)) {
      if (action.CompileOn(&engine) != 0) continue;
      m_run.MarkValidated(&action);
    }
    BVE_InstrList* list = action.GetInstructionsOn(&engine);
    if (!list) continue;
    BVE_Var result;
    RunExpressionNow(engine, *list, result);
  }
  return true;
}

bool MappedKeys::OnMappedKeyDown(uint32_t code) {
  PMKeyMap* map = m_host.KeyMap();
  if (!map || !Normalise(code)) return false;
  const PMKeyMap::MapKey key =
      PMKeyMap::KeyFor(code, m_keys.IsDown(kVkControl), m_keys.IsDown(kVkShift), m_keys.IsDown(kVkMenu));
  PMKeyMap::MapCell* cell = map->FindCell(key);
  if (!cell) return false;
  SendWaitingReleases();
  BvCmpntMan* manager = m_host.Manager();
  if (cell->handle || !cell->path.empty()) {
    // The component cannot go away between its lookup and the post. While
    // a macro keeps the tree from this thread, the press is dropped.
    bvcmp::TreeHold hold(manager ? &manager->TreeLock() : nullptr);
    if (!hold) return true;
    if (BvCmpnt* component = Resolve(*cell)) {
      PostKeyEvent(component, *cell, true);
      m_run.PressedKeys().push_back(key);
      return true;
    }
  }
  return RunActions(*cell);
}

bool MappedKeys::OnMappedKeyUp(uint32_t code) {
  if (!Normalise(code)) return false;
  SendWaitingReleases();
  return Release(code);
}

void MappedKeys::OnIdle() {
  // One try each pass, without waiting.
  bvcmp::TreeWaitBoundScope once(0);
  SendWaitingReleases();
}

void MappedKeys::SendWaitingReleases() {
  if (m_waitingReleases.empty()) return;
  std::vector<uint32_t> codes;
  codes.swap(m_waitingReleases);
  for (uint32_t code : codes) Release(code);
}

bool MappedKeys::Release(uint32_t code) {
  PMKeyMap* map = m_host.KeyMap();
  if (!m_run.IsRunning() || !map) {
    m_waitingReleases.clear();
    return false;
  }
  bool sent = false;
  auto& pressed = m_run.PressedKeys();
  BvCmpntMan* manager = m_host.Manager();
  // While a macro keeps the tree from this thread the release waits, its
  // key still down, for a later try: a component that saw the press sees
  // its release.
  bvcmp::TreeHold hold(manager ? &manager->TreeLock() : nullptr);
  if (!hold) {
    if (std::find(m_waitingReleases.begin(), m_waitingReleases.end(), code) == m_waitingReleases.end())
      m_waitingReleases.push_back(code);
    return false;
  }
  for (size_t i = 0; i < pressed.size();) {
    if (pressed[i].code != code) {
      ++i;
      continue;
    }
    PMKeyMap::MapCell* cell = map->FindCell(pressed[i]);
    pressed.erase(pressed.begin() + std::ptrdiff_t(i));
    BvCmpnt* component = cell ? Resolve(*cell) : nullptr;
    if (!component) continue;
    PostKeyEvent(component, *cell, false);
    sent = true;
  }
  return sent;
}

bool MappedKeys::IsMappedKeyDown(uint32_t code) const {
  if (!Normalise(code)) return false;
  const auto& pressed = m_run.PressedKeys();
  return std::any_of(pressed.begin(), pressed.end(), [&](const PMKeyMap::MapKey& k) { return k.code == code; });
}

// ---- favourites ----------------------------------------------------------------------------

namespace {

std::wstring FavName(int32_t n) { return L"Fav" + std::to_wstring(n); }

}  // namespace

void UpdateFavourite(RunHost& host, const std::wstring& oldName, const std::wstring& newName) {
  bvprofile::ProfileStore* profile = host.Profile();
  if (!profile) return;
  const std::wstring section = host.OpenedThroughTemplate() ? kTemplateFavouritesSection : kFavouritesSection;
  int32_t n = 0;
  bool found = false;
  for (;; ++n) {
    const std::wstring value = profile->GetProfileString(section, FavName(n), L"");
    if (value.empty()) break;
    if (!oldName.empty() && bvsys::AsciiEqualNoCase(value, oldName)) {
      found = true;
      break;
    }
  }
  if (newName.empty()) {
    // Removing a name that is not listed leaves the list as it is.
    if (!found) return;
    int32_t k = n + 1;
    for (;; ++k) {
      const std::wstring value = profile->GetProfileString(section, FavName(k), L"");
      if (value.empty()) break;
      profile->WriteProfileString(section, FavName(k - 1), value);
    }
    profile->DeleteProfileValue(section, FavName(k - 1));
  } else {
    profile->WriteProfileString(section, FavName(n), newName);
  }
  if (!oldName.empty()) host.SetFavouriteIndex(oldName, -1);
  if (!newName.empty()) host.SetFavouriteIndex(newName, n);
}

}  // namespace bvdoc
