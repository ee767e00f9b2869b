/*
 * Binds key combinations to component events and to expressions, and lists the actions that
 * components offer for binding. A key press is turned into a MapKey by KeyFor, and Dispatch finds
 * its cell and names the component event to send. Cells refer to components by handle with the
 * path as fallback, so they can be resolved again after loading. For the dialogs, bound cells and
 * the offers collected from the component tree go through AddCellToList, which merges and orders
 * them.
 */
#include "flowchart/model/keymap.h"

#include "archive/archive.h"
#include "base/text/convert.h"
#include "base/text/names.h"
#include "base/text/numbers.h"
#include "expression/values/var.h"
#include "uiseam/appmessagebox.h"

namespace bvflow {
namespace {

// The flags that the action-name argument carries into "MappingName".
constexpr uint32_t kNameArgumentFlags = 0x510;

std::string DefaultActionName(uint32_t i) { return "Action " + bvtext::DecimalTextA(i); }

// The number of key actions the component offers ("MappingKeys"); 0 when
// the event did not run.
uint32_t ActionCount(bve::ComponentTree& services, bve::ComponentTree::EventId countEvent, uint32_t handle) {
  BVE_Var result;
  // An absent event and a failed send both count as no actions, so callers need no check of their
  // own.
  if (!countEvent || !services.SendWithResult(countEvent, handle, result)) return 0;
  const int64_t n = result.GetSigned(0, false, false);
  if (n <= 0) return 0;
  // Compared in 64 bits before narrowing: a count of 4294967297 is cut to the limit instead of
  // wrapping to 1.
  return n > int64_t(kMaxKeyActions) ? kMaxKeyActions : uint32_t(n);
}

// The display name of action i ("MappingName"), "Action <i>" when the
// component leaves it empty.
std::wstring ActionName(bve::ComponentTree& services, bve::ComponentTree::EventId nameEvent, uint32_t handle,
                        uint32_t i) {
  // The second argument goes both ways: it carries the default name in, for instance "Action 2"
  // for i = 2, and is read back after the event. If the event is absent the default simply
  // remains.
  BVE_Var args[2] = {BVE_Var(unsigned(i)), BVE_Var(DefaultActionName(i))};
  args[1].AddFlags(kNameArgumentFlags);
  if (nameEvent) services.SendRaw(nameEvent, handle, args, 2);
  std::string name = args[1].ToString();
  if (name.empty()) name = DefaultActionName(i);
  return Utf8ToUtf16(name);
}

// Handle 0 stands for no component throughout this code.
uint32_t HandleOf(bve::ComponentView* component) { return component ? component->GetHandle() : 0; }

}  // namespace

}  // namespace bvflow

// ---- cells ---------------------------------------------------------------------------

bve::ComponentView* PMKeyMap::MapCell::GetComponent(bool top) {
  bve::ComponentTree* services = bve::Components();
  if (!services) return nullptr;
  // The handle is tried first. If it is 0 or no longer resolves, the path is looked up and the
  // handle found is stored in the cell, so the next call can take the direct way. Calling this can
  // therefore change the cell.
  bve::ComponentView* component = handle ? services->FromHandle(handle) : nullptr;
  if (!component && !path.empty()) {
    component = services->FromPath(path);
    if (component) handle = component->GetHandle();
  }
  if (!component) return nullptr;
  return top ? component->GetTopComponent() : component;
}

// ---- the map ---------------------------------------------------------------------------

PMKeyMap::PMKeyMap() = default;

PMKeyMap::~PMKeyMap() {
  m_cells.SetPoolLimit(0);
  RemoveAllCells();
}

// Builds the lookup key from the key code and the combined modifier bits. Numpad code 97 with Ctrl
// and Shift gives code 49 with kKeyCtrl and kKeyShift set, the same key as the digit 1 with those
// modifiers.
PMKeyMap::MapKey PMKeyMap::KeyFor(uint32_t virtualKey, bool ctrl, bool shift, bool alt) {
  // VK_NUMPAD0 to VK_NUMPAD9 bind as the digits '0' to '9'.
  if (virtualKey >= 96 && virtualKey <= 105) virtualKey -= 48;
  return {virtualKey,
          (ctrl ? bvflow::kKeyCtrl : 0u) | (shift ? bvflow::kKeyShift : 0u) | (alt ? bvflow::kKeyAlt : 0u)};
}

PMKeyMap::MapCell* PMKeyMap::FindCell(const MapKey& key) const { return m_cells.Find(key); }

PMKeyMap::KeyDispatch PMKeyMap::Dispatch(const MapKey& key, bool down) const {
  KeyDispatch out;
  out.cell = FindCell(key);
  // The result is filled in stages: no cell means no binding, and a cell without a handle means
  // that its component does not resolve. In the second case the caller still gets the cell, but no
  // event names.
  if (!out.cell) return out;
  bve::ComponentView* component = out.cell->GetComponent(false);
  if (!component) return out;
  out.handle = component->GetHandle();
  out.index = out.cell->index;
  // Index -1 binds the key to the component's mouse events, any other index to a keyboard action.
  // Index 2 with the key going down gives "Keyboard" and "KeyMapDown", with index 2 passed along.
  if (out.index == -1) {
    out.group = L"Mouse";
    out.event = down ? L"Click" : L"Release";
  } else {
    out.group = L"Keyboard";
    out.event = down ? L"KeyMapDown" : L"KeyMapUp";
  }
  return out;
}

bool PMKeyMap::AddCell(const MapKey& key, const MapCell& cell) { return m_cells.Add(key, cell); }

PMKeyMap::MapCell* PMKeyMap::SetCell(const MapKey& key, const MapCell& cell) {
  // Replaces an existing binding of the key, unlike loading, where the first one wins. The second
  // lookup yields the stored cell rather than the caller's.
  m_cells.SetAt(key, cell);
  return m_cells.Find(key);
}

PMKeyMap::MapCell* PMKeyMap::SetCell(const MapCell& cell) {
  // Code 0 means that no key is assigned, so there is nothing to file the cell under.
  if (cell.code == 0) return nullptr;
  return SetCell(cell.Key(), cell);
}

void PMKeyMap::RemoveAllCells() { m_cells.RemoveAll(); }

void PMKeyMap::RemoveCellsOfPath(const std::wstring& path) {
  // The dot on both sides makes the match stop at whole path parts: "A.B" takes "A.B" and "A.B.C"
  // but not "A.BC".
  const std::wstring prefix = path + L".";
  // Keys are gathered first and removed afterwards, so the map does not change while it is being
  // walked.
  std::vector<MapKey> doomed;
  for (auto* node : m_cells) {
    const MapCell* cell = node->GetValue();
    const std::wstring own = cell->path + L".";
    if (bvtext::NameStartsWith(own, prefix)) doomed.push_back(node->key);
  }
  for (const MapKey& key : doomed) m_cells.Remove(key);
}

// ---- archive form -----------------------------------------------------------------------

void PMKeyMap::Serialize(CBvArchive& archive) {
  if (archive.IsLoading()) {
    // Loading replaces the current bindings instead of adding to them.
    RemoveAllCells();
    while (archive.HasBlock("key")) {
      CBvArchiveBlock key(archive, "key");
      // A block that does not open ends the reading, keeping the cells read so far.
      if (!key.IsOpen()) break;
      MapCell cell;
      archive.Attribute("code") >> cell.code;
      archive.Attribute("flags", "0") >> cell.flags;
      if (archive.HasBlock("event")) {
        CBvArchiveBlock event(archive, "event");
        if (event.IsOpen()) {
          archive.Attribute("path") >> cell.path;
          uint32_t index = 0;
          // Read through an unsigned variable and cast back. The default of -1 stands for a mouse
          // binding, for which the attribute is left out when writing.
          archive.Attribute("index", "-1") >> index;
          cell.index = int32_t(index);
        }
      }
      while (archive.HasBlock("exp")) {
        CBvArchiveBlock exp(archive, "exp");
        if (!exp.IsOpen()) break;
        std::wstring text;
        archive.Attribute("exp") >> text;
        // A text that does not parse stays in the binding with its error.
        Calculation action;
        action.Check(text, bve::ExprMode::kAssign, false);
        cell.actions.push_back(std::move(action));
      }
      // Bindings without a key or without anything to do are dropped; of
      // two bindings of one key the first wins.
      if (cell.code != 0 && (!cell.actions.empty() || !cell.path.empty())) AddCell(cell.Key(), cell);
    }
    return;
  }
  AppMessageBox(L"Critical error", MB_OK);
  ForEachCell([&](const MapCell& cell) {
    if (cell.code == 0) return;
    CBvArchiveBlock key(archive, "key");
    archive.WriteAttribute("code", unsigned(cell.code));
    // Zero flags and index -1 are left out, because the reader's defaults restore them; changing a
    // default on one side means changing it on the other.
    if (cell.flags) archive.WriteAttribute("flags", unsigned(cell.flags));
    if (!cell.path.empty()) {
      CBvArchiveBlock event(archive, "event");
      archive.WriteAttribute("path", cell.path);
      if (cell.index != -1) archive.WriteAttribute("index", int(cell.index));
    }
    for (const Calculation& action : cell.actions) {
      CBvArchiveBlock exp(archive, "exp");
      archive.WriteAttribute("exp", action.GetText());
    }
  });
}

// ---- the dialogs' list ---------------------------------------------------------------------

void PMKeyMap::AddAllCellsToList(CellList& list) const {
  ForEachCell([&](const MapCell& cell) { AddCellToList(list, cell); });
}

void PMKeyMap::AddCellsToList(CellList& list, const CustomKeysMap& offers) {
  for (const auto& [top, keysList] : offers) {
    // Only handle, index and name are set here; AddCellToList fills in the path from the
    // component.
    for (const CustomKeys& keys : keysList) {
      for (size_t i = 0; i < keys.names.size(); ++i) {
        MapCell cell;
        cell.handle = keys.handle;
        cell.index = int32_t(i);
        cell.name = keys.names[i];
        AddCellToList(list, cell);
      }
    }
  }
}

// Adds a copy of the cell or merges it into an entry for the same component and index. The list is
// kept in runs of cells with the same top component. A cell whose component does not resolve is
// appended at the end without looking for a duplicate.
PMKeyMap::MapCell* PMKeyMap::AddCellToList(CellList& list, const MapCell& cell) {
  // The copy is made in a list node of its own, spliced in where it belongs.
  CellList single{cell};
  MapCell& added = single.front();
  const uint32_t top = bvflow::HandleOf(added.GetComponent(true));
  bve::ComponentView* own = top ? added.GetComponent(false) : nullptr;
  if (added.path.empty() && own) added.path = own->GetPath();
  const uint32_t ownHandle = bvflow::HandleOf(own);

  auto it = list.end();
  if (top) {
    // The first cell of the same top component; cells whose component no
    // longer resolves stand at the end.
    for (it = list.begin(); it != list.end(); ++it) {
      const uint32_t itTop = bvflow::HandleOf(it->GetComponent(true));
      if (!itTop || itTop == top) break;
    }
    // Walks the run of this top component. With indexes 0, 2 and -1 present for a component, a new
    // index 1 stops at 2 and goes in before it. A component that has no cells in the run yet goes
    // behind the run.
    for (; it != list.end(); ++it) {
      if (bvflow::HandleOf(it->GetComponent(true)) != top) break;
      const uint32_t itOwn = bvflow::HandleOf(it->GetComponent(false));
      if (itOwn == ownHandle && it->index == added.index) {
        // An offer without a key must not wipe the key of a binding already listed, so code and
        // flags are taken over only from a cell that has a key.
        if (added.code != 0) {
          it->code = added.code;
          it->flags = added.flags;
        }
        it->path = added.path;
        // The existing entry is returned and the copy is dropped with its one-element list.
        return &*it;
      }
      // Within a component by action index, unsigned so that -1 comes last.
      if (itOwn == ownHandle && uint32_t(it->index) >= uint32_t(added.index)) break;
    }
  }
  // Splicing moves the node itself, so the reference to the added cell stays valid for the return.
  list.splice(it, single);
  return &added;
}

// ---- offers of the keyboard components ------------------------------------------------------

void PMKeyMap::CollectCustomKeys(CustomKeysMap& offers) {
  bve::ComponentTree* services = bve::Components();
  if (!services) return;
  // Pre-order over the panel's tree; a component that is not a root keeps
  // its children to itself (its offers include theirs).
  auto walk = [&](auto& self, bve::ComponentView* node) -> void {
    // Siblings are handled by the loop and children by recursion; the lambda receives itself as an
    // argument because it has no name to call.
    for (; node; node = node->NextSibling()) {
      if (node->IsComponent()) {
        CustomKeysList list;
        CollectComponentKeys(node->GetHandle(), list);
        // Components without any offers get no entry, so each list in the map has at least one
        // element.
        if (!list.empty()) offers[node->GetHandle()] = std::move(list);
        if (!node->IsRoot()) continue;
      }
      self(self, node->FirstChild());
    }
  };
  walk(walk, services->Root());
}

void PMKeyMap::CollectComponentKeys(uint32_t handle, CustomKeysList& list) {
  bve::ComponentTree* services = bve::Components();
  if (!services) return;
  bve::ComponentView* component = services->FromHandle(handle);
  if (!component) return;
  // Both events are looked up once, ahead of the visit, as they are the same for each component in
  // the subtree.
  const auto countEvent = services->FindEvent(L"Keyboard", L"MappingKeys");
  const auto nameEvent = services->FindEvent(L"Keyboard", L"MappingName");
  bve::VisitSubtree(component, [&](bve::ComponentView* c) {
    const uint32_t h = c->GetHandle();
    const uint32_t n = bvflow::ActionCount(*services, countEvent, h);
    if (n == 0) return true;
    CustomKeys keys;
    keys.handle = h;
    // Names are stored in action order, so a name's position is the action index that
    // AddCellsToList puts in the cell.
    for (uint32_t i = 0; i < n; ++i) keys.names.push_back(bvflow::ActionName(*services, nameEvent, h, i));
    list.push_back(std::move(keys));
    return true;
  });
}

std::wstring GetKeyMappingName(uint32_t handle, int32_t index) {
  bve::ComponentTree* services = bve::Components();
  if (!services || !services->FromHandle(handle)) return {};
  const uint32_t n = bvflow::ActionCount(*services, services->FindEvent(L"Keyboard", L"MappingKeys"), handle);
  // The cast also catches negative values: -1 becomes 4294967295 and gives an empty name. With
  // three actions, indexes 0 to 2 pass.
  if (uint32_t(index) >= n) return {};
  return bvflow::ActionName(*services, services->FindEvent(L"Keyboard", L"MappingName"), handle,
                            uint32_t(index));
}
