// The command and control ids: every command the program posts, routes or
// looks for by number, named once.
//
// A command is known by its id, the number its menus, toolbars, keys and
// dialogs send (WM_COMMAND) and under which the menu resources hold it.
// Code names an id only through the constants below (namespace `cmd`); a
// name says what the command does, and one id has one name. Ids that stand
// in tables (the icon kinds' commands, the rows of paired commands) are
// named where the table can name them. Several commands share their id
// with the text that describes them (the panel view's context menu shows
// the text of each command's own id).
#pragma once

#include <cstdint>

namespace cmd {

// ---- the application -------------------------------------------------------------
inline constexpr uint32_t kFileOpen = 9454;
inline constexpr uint32_t kFileReopen = 9455;
inline constexpr uint32_t kFileClose = 57602;
// The recent files, one command each, the first file first.
inline constexpr uint32_t kRecentFirst = 57616;
inline constexpr uint32_t kRecentLast = 57631;
inline constexpr uint32_t kOptions = 9361;
// A command with no handler of its own, enabled as kOptions is.
inline constexpr uint32_t kOptionsToo = 9373;
inline constexpr uint32_t kThemeLight = 9590;
inline constexpr uint32_t kThemeDark = 9591;
inline constexpr uint32_t kAbout = 57664;
inline constexpr uint32_t kWebSite = 9371;
inline constexpr uint32_t kExit = 57665;
inline constexpr uint32_t kCustomise = 9399;

// ---- the main window's panes -------------------------------------------------------
// Each pane has a command that shows it and one that shows or hides it, in
// the order 2D panel, 3D panel, -, -, console, data scope, properties.
inline constexpr uint32_t kShowPaneFirst = 7013;
inline constexpr uint32_t kTogglePaneFirst = 7113;
inline constexpr uint32_t kShow2D = 7013;
inline constexpr uint32_t kShow3D = 7014;
inline constexpr uint32_t kShowConsole = 7017;
inline constexpr uint32_t kShowRecorder = 7018;
inline constexpr uint32_t kView2D = 7113;
inline constexpr uint32_t kView3D = 7114;
inline constexpr uint32_t kViewConsole = 7117;
inline constexpr uint32_t kViewRecorder = 7118;
inline constexpr uint32_t kViewProperties = 7119;
// Pane commands of the frame's menu whose state the frame sets itself.
inline constexpr uint32_t kViewDebugPane = 7121;
inline constexpr uint32_t kViewAlwaysOn = 9346;

// ---- running the project ----------------------------------------------------------
inline constexpr uint32_t kRun = 9679;
inline constexpr uint32_t kPause = 9680;
inline constexpr uint32_t kStop = 9681;

// ---- the flowchart's icons: the command that inserts each kind ----------------------
inline constexpr uint32_t kInsertInput = 9198;
inline constexpr uint32_t kInsertOutput = 9199;
inline constexpr uint32_t kInsertDelay = 9200;
inline constexpr uint32_t kInsertDecision = 9201;
inline constexpr uint32_t kInsertLabel = 9202;
inline constexpr uint32_t kInsertGoto = 9203;
inline constexpr uint32_t kInsertLoop = 9204;
inline constexpr uint32_t kInsertMacroCall = 9205;
inline constexpr uint32_t kInsertCalculation = 9206;
inline constexpr uint32_t kInsertInterrupt = 9207;
inline constexpr uint32_t kInsertCCode = 9208;
inline constexpr uint32_t kInsertComment = 9209;
inline constexpr uint32_t kInsertComponentCall = 9210;
// A second command that inserts a calculation.
inline constexpr uint32_t kInsertCalculationToo = 9211;
inline constexpr uint32_t kInsertSwitch = 9212;
inline constexpr uint32_t kInsertSimulationCall = 9213;
inline constexpr uint32_t kInsertGroup = 9678;

// ---- the component panel's pane: its toolbar and keys ------------------------------
inline constexpr uint32_t kPanelInteract = 9649;
inline constexpr uint32_t kPanelOrbit = 9431;
inline constexpr uint32_t kPanelZoom = 9432;
inline constexpr uint32_t kPanelPan = 9433;
inline constexpr uint32_t kPanelPerspective = 9435;
inline constexpr uint32_t kPanelPresets = 9650;
inline constexpr uint32_t kPanelRebuildToolbar = 9438;
inline constexpr uint32_t kPanelCollision = 9437;
// The camera turns of the toolbar, which the keys M, L, R and S press.
inline constexpr uint32_t kPanelTurnLeft = 9427;   // key M
inline constexpr uint32_t kPanelTurnDown = 9428;   // key L
inline constexpr uint32_t kPanelTurnUp = 9429;     // key R
inline constexpr uint32_t kPanelTurnRight = 9430;  // key S
// The other buttons of the toolbar, hidden unless shown.
inline constexpr uint32_t kPanelFitView = 9439;
inline constexpr uint32_t kPanelSnapToGrid = 9440;
inline constexpr uint32_t kPanelGrid = 9434;

// ---- the panel view: its context menu, overlay and camera commands ------------------
inline constexpr uint32_t kLookAtOrigin = 9436;
// The eye moves back along the line of sight.
inline constexpr uint32_t kZoomOut = 20958;
// The camera before the last move.
inline constexpr uint32_t kCameraBack = 21206;
inline constexpr uint32_t kRestoreCamera = 21026;
inline constexpr uint32_t kZoomDrag = 9349;
inline constexpr uint32_t kRecentre = 20920;
inline constexpr uint32_t kDisableLayer = 20963;
inline constexpr uint32_t kEnableLayer = 20964;
inline constexpr uint32_t kShowProperties = 20336;
// The camera presets: store and recall, one command each.
inline constexpr uint32_t kPresetCount = 7;
inline constexpr uint32_t kStorePresetFirst = 21207;   // to 21213
inline constexpr uint32_t kRecallPresetFirst = 21214;  // to 21220
// The presets popup: the last recall command, which its undo button sends,
// the first of its camera moves, and the store menu with its command.
inline constexpr uint32_t kCameraUndo = 21220;
inline constexpr uint32_t kCameraMoveFirst = 15354;
inline constexpr uint32_t kPresetStoreMenu = 7126;
inline constexpr uint32_t kPresetStoreMenuCommand = 7127;
// The first of the view's overlay buttons.
inline constexpr uint32_t kOverlayFirst = 15503;

// ---- controls ---------------------------------------------------------------------
// The help button of a dialog, and the help command of the panel's pane.
inline constexpr uint32_t kHelp = 15181;
// The coordinate entry box of the panel's pane.
inline constexpr uint32_t kPanelEntryBox = 15353;

}  // namespace cmd
