// Keys of a running project: the document maps each key pressed or released
// through the project's key map (PMKeyMap) to an event of a panel component
// or to actions run at once on the run's engine, and keeps the mapped keys
// held down. The favourite component definitions live in the user's
// profile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "flowchart/model/keymap.h"

class BvCmpnt;

namespace bvdoc {

class KeyState;
class RunHost;
class SimulationControl;

// Virtual-key codes of the modifiers.
inline constexpr uint32_t kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12;

class MappedKeys {
 public:
  MappedKeys(RunHost& host, SimulationControl& run, const KeyState& keys);

  // True when the key was mapped and acted on.
  bool OnMappedKeyDown(uint32_t code);
  // True when an up event was sent.
  bool OnMappedKeyUp(uint32_t code);
  // Whether a key of that code (any modifiers) is held down after its down
  // event went to a component.
  bool IsMappedKeyDown(uint32_t code) const;
  // Sends the releases that waited for the component tree (the idle pass).
  void OnIdle();

 private:
  // Sends the release of the key's presses, or keeps it waiting while a
  // macro keeps the tree from this thread.
  bool Release(uint32_t code);
  void SendWaitingReleases();
  // The cell's component: by its cached handle while that still names a
  // component, else by its path (the handle is then cached). Called with
  // the component tree locked.
  BvCmpnt* Resolve(PMKeyMap::MapCell& cell);
  // Posts the click or release (index -1), else the key event.
  void PostKeyEvent(BvCmpnt* component, const PMKeyMap::MapCell& cell, bool down);
  bool RunActions(PMKeyMap::MapCell& cell);

  RunHost& m_host;
  SimulationControl& m_run;
  const KeyState& m_keys;
  // Keys released while the tree was kept from this thread.
  std::vector<uint32_t> m_waitingReleases;
};

// The profile section of the favourites.
inline constexpr const wchar_t* kFavouritesSection = L"CmpntFav";
inline constexpr const wchar_t* kTemplateFavouritesSection = L"SCADACmpntFav";

// Replaces the favourite `oldName` by `newName`, adds `newName` after the
// last favourite (no old name, or one not listed), or with an empty new
// name removes `oldName`; removing a name that is not listed changes
// nothing. The values "Fav0", "Fav1", ... stay without gaps.
void UpdateFavourite(RunHost& host, const std::wstring& oldName, const std::wstring& newName);

}  // namespace bvdoc
