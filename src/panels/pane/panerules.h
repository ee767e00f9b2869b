// The rules of the component panel pane that need no window: the layout of
// its toolbar, status bar, entry box and views; the number of views; the
// typed coordinate values; the icon table of its toolbar and what the tool
// commands do; the camera turns of the presets popup; its help topic. (What
// the pane allows in each pane mode is the main frame's rule for every
// pane: bvshell's pane managers set the dock's features.)
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "graphics/geometry/quaternion.h"
#include "uiseam/commands.h"

namespace bvpnl {

// ---- layout --------------------------------------------------------------------------------

struct PaneRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PaneRect&) const = default;
};

struct PaneLayoutInput {
  int width = 0, height = 0;   // the pane's client area
  int toolbarHeight = 0;       // the toolbar's height laid out in one row
  int toolSlide = 0;           // how far the toolbar slides up (negative: 0)
  int statusHeight = 0;        // the status bar's height
  bool entryBoxShown = false;  // the coordinate entry box is visible
  unsigned viewCount = 1;      // 1 to 4
  bool sideBySide = true;      // the split direction before this layout
};

struct PaneLayout {
  PaneRect toolbar;
  PaneRect status;  // the status bar, right of the free square and the entry box
  int statusFirstPaneWidth = 0;
  PaneRect entryBox;
  bool sideBySide = true;  // the split direction after this layout
  std::vector<PaneRect> views;
};

inline constexpr int kEntryBoxWidth = 120;

// Where everything of the pane goes. The split direction changes only when
// the view area is more than 4/3 as tall as wide (to stacked) or as wide as
// tall (to side by side), so sizes in between keep the direction they had.
// Four views in an area whose sides differ at most twofold form a 2 x 2 grid.
PaneLayout ComputePaneLayout(const PaneLayoutInput& in);

// The number of views a request gives: 0 and 1 give 1, 2 and 3 themselves,
// anything else (as unsigned, so negative numbers too) 4.
unsigned ClampViewCount(unsigned requested);

// ---- typed coordinate values -----------------------------------------------------------------

// The numbers of a text typed into the entry box for a drag in handle-cursor
// mode `handleCursor`: comma-separated numbers (runs of commas and leading
// commas count as one separator; an empty text reads as one 0). No value
// when the text is not acceptable: a field that is not a complete number, a
// fourth number, or a count the mode does not take (mode 256 takes one
// number; other modes three, or one when `axisSet` says the view has a
// handle axis).
std::optional<std::vector<double>> ParseTypedValue(const std::wstring& text, int handleCursor, bool axisSet);

// ---- toolbar icons -------------------------------------------------------------------------

// The panel toolbar's resource; its commands are cmd::kPanel... .
inline constexpr uint32_t kPanelToolbarResource = 140;

// Tool modes of the views and the handle-cursor words that go with them.
inline constexpr int kToolInteract = 1, kToolOrbit = 17, kToolPan = 18, kToolZoom = 19;
inline constexpr int kDragOrbit = 256, kDragZoom = 128, kDragPan = 32;

struct BvCmpntPanelIcon {
  int firstImage = 0;
  int imageCount = 0;  // 0: a separator
  uint8_t drawFlag = 0;
  uint8_t visible = 1;
  int commandId = -1;  // -1: a separator or the badge
  int state = 0;
  uint32_t textId = 0;  // the tooltip's string (0: none)

  bool IsSeparator() const { return commandId == -1 && imageCount == 0; }
  int Image() const { return firstImage + state; }
};

class PanelIconTable {
 public:
  void Clear() { icons_.clear(); }
  // Appends a record whose images follow those of the previous record.
  void Append(int commandId, int imageCount, uint32_t textId = 0);
  void AppendSeparator() { Append(-1, 0); }
  // First record of the command; null when absent.
  const BvCmpntPanelIcon* Find(int commandId) const;
  // Position among the visible records (or all records), -1 when absent.
  int IndexOf(int commandId, bool amongAll = false) const;
  // Setting a command that is not in the table does nothing.
  void SetVisible(int commandId, bool visible);
  void SetState(int commandId, int state);
  const std::vector<BvCmpntPanelIcon>& Icons() const { return icons_; }

 private:
  BvCmpntPanelIcon* FindMutable(int commandId);
  std::vector<BvCmpntPanelIcon> icons_;
};

// The table of the toolbar of a 3D (or 2D) pane, with the camera lock set
// or not.
PanelIconTable BuildPanelIcons(bool is3D, bool cameraLock);

// A button of the toolbar: separator, or command with its image.
struct PanelButton {
  bool separator = false;
  int commandId = -1;
  int image = 0;
  bool enabled = true;
};
std::vector<PanelButton> PanelButtons(const PanelIconTable& table, bool is3D);

// The tool state of a pane and what a tool command makes of it.
struct ToolState {
  int savedTool = kToolPan;
  int savedDragKind = kDragPan;
};
struct ToolChange {
  int tool = kToolInteract;     // the new tool of 3D views
  int tool2D = kToolInteract;   // the new tool of 2D views
  bool resetHandleCursor = false;  // every view takes the saved drag kind
};
// `currentTool`: the tool of the current view.
ToolChange ApplyToolCommand(int command, bool cameraLock, int currentTool, ToolState& state);
// The check mark of a tool command's button: no value when the update
// leaves it as it is.
std::optional<bool> ToolCommandChecked(int command, bool cameraLock, int currentTool);

// ---- camera presets ------------------------------------------------------------------------

// The popup's ids as the pane's int-typed command numbers (cmd:: names them).
inline constexpr int kCameraMoveFirst = static_cast<int>(cmd::kCameraMoveFirst), kCameraMoveCount = 7;
inline constexpr int kPresetRecallFirst = static_cast<int>(cmd::kRecallPresetFirst), kPresetCount = 4;
inline constexpr int kCameraUndo = static_cast<int>(cmd::kCameraUndo);
inline constexpr int kPresetStoreFirst = static_cast<int>(cmd::kStorePresetFirst);
inline constexpr int kPresetStoreMenuCommand = static_cast<int>(cmd::kPresetStoreMenuCommand);
inline constexpr uint32_t kPresetStoreMenu = cmd::kPresetStoreMenu;
// The turn of camera move `type` (0 to 6): the reference orientation, its
// reverse, four quarter turns and the isometric view. Identity beyond 6.
CQuaternion PresetTurn(int type);

// ---- help -------------------------------------------------------------------

struct HelpTopic {
  uint32_t context;
  const wchar_t* topic;
};
HelpTopic PanelHelpTopic(bool shows2D);

}  // namespace bvpnl
