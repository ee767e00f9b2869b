// PMKeyMap: the project's keyboard map. It binds keys (a virtual-key code
// with Ctrl, Shift and Alt) to actions: either one key action of a
// component, named by the component's path and the action's index, or a
// list of assignments run on the simulation engine.
//
// The document reads the map from the project archive and looks each key
// that is pressed or released up in it. The key-map dialogs ask the
// keyboard components which key actions they offer, build a list of
// bindings grouped by top component from the stored and offered ones, and
// store the edited bindings back.
//
// Components and their events are reached through the component tree
// (bve::ComponentTree, installed as bve::Services::components), which the
// component manager implements.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "base/containers/bvhashmap.h"
#include "expression/compiler/calculation.h"
#include "expression/machine/components.h"

class CBvArchive;
class BVE_Var;

namespace bvflow {

// Modifier bits of a key.
inline constexpr uint32_t kKeyCtrl = 1, kKeyShift = 2, kKeyAlt = 4;
// The most key actions taken from one component: a macro that answers a
// larger (or negative) count cannot make the dialogs ask without end.
inline constexpr uint32_t kMaxKeyActions = 1024;

}  // namespace bvflow

class PMKeyMap {
 public:
  struct MapKey {
    uint32_t code = 0;   // virtual-key code; 0 means no key
    uint32_t flags = 0;  // kKeyCtrl | kKeyShift | kKeyAlt
  };

  struct MapCell {
    std::wstring path;  // the bound component's path
    uint32_t handle = 0;
    int32_t index = -1;  // the component's key action; -1 none
    std::wstring name;   // display name of the key action, not archived
    std::vector<Calculation> actions;
    uint32_t code = 0;
    uint32_t flags = 0;

    MapKey Key() const { return {code, flags}; }
    // The bound component (or its top component): by the cached handle,
    // else by the path, whose component's handle is then cached. Null when
    // neither resolves.
    bve::ComponentView* GetComponent(bool top);
  };

  // The key actions that one component offers.
  struct CustomKeys {
    uint32_t handle = 0;
    std::vector<std::wstring> names;  // in index order
  };
  using CustomKeysList = std::vector<CustomKeys>;
  // Offers of a top component's subtree, by the top component's handle.
  using CustomKeysMap = std::map<uint32_t, CustomKeysList>;
  // The dialogs' list of bindings.
  using CellList = std::list<MapCell>;

  PMKeyMap();
  virtual ~PMKeyMap();
  PMKeyMap(const PMKeyMap&) = delete;
  PMKeyMap& operator=(const PMKeyMap&) = delete;

  // Reads or writes the bindings inside the archive's "keymap" element.
  void Serialize(CBvArchive& archive);

  // The key a key event stands for: keypad digits fold onto the digit keys.
  static MapKey KeyFor(uint32_t virtualKey, bool ctrl, bool shift, bool alt);

  MapCell* FindCell(const MapKey& key) const;

  // What a key that is pressed (down) or released does: the bound
  // component gets "Keyboard"/"KeyMapDown" or "KeyMapUp" with the action's
  // index, or "Mouse"/"Click" or "Release" when the binding names no
  // action; a binding whose component does not resolve runs its actions.
  struct KeyDispatch {
    MapCell* cell = nullptr;  // null: the key is not bound
    uint32_t handle = 0;      // the receiving component; 0: run the cell's actions
    const wchar_t* group = L"";
    const wchar_t* event = L"";
    int32_t index = -1;
  };
  KeyDispatch Dispatch(const MapKey& key, bool down) const;
  // Stores a copy when the key has no binding yet; false, changing
  // nothing, when it has one.
  bool AddCell(const MapKey& key, const MapCell& cell);
  // Stores a copy, replacing the key's binding; returns the stored copy.
  MapCell* SetCell(const MapKey& key, const MapCell& cell);
  // The same under the cell's own key; null, storing nothing, for code 0.
  MapCell* SetCell(const MapCell& cell);
  void RemoveAllCells();
  // Removes the bindings of the component at `path` and of every component
  // below it (compared without regard to ASCII case).
  void RemoveCellsOfPath(const std::wstring& path);
  int GetCount() const { return m_cells.GetCount(); }

  // Calls f(const MapCell&) for every binding in the table's chain order.
  template <class F>
  void ForEachCell(F&& f) const {
    for (auto* node : m_cells)
      if (const MapCell* cell = node->GetValue()) f(*cell);
  }

  // The dialogs' list ---------------------------------------------------------
  void AddAllCellsToList(CellList& list) const;
  // One cell for every offered key action.
  static void AddCellsToList(CellList& list, const CustomKeysMap& offers);
  // Adds the binding to the list, grouped with the cells of its top
  // component and ordered by action index, or updates the list's cell of
  // the same component and action. Returns the list's cell.
  static MapCell* AddCellToList(CellList& list, const MapCell& cell);
  // The offers of every keyboard component of the panel.
  static void CollectCustomKeys(CustomKeysMap& offers);
  // Appends the offers of the component and of every component below it.
  static void CollectComponentKeys(uint32_t handle, CustomKeysList& list);

 private:
  BvHashMap<MapKey, MapCell> m_cells;
};

// The display name of a component's key action; empty when the handle does
// not resolve or the component offers no action of that index.
std::wstring GetKeyMappingName(uint32_t handle, int32_t index);
