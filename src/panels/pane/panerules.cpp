/*
 * Works out the pane's layout, input and toolbar rules from plain values, without touching a
 * window. The icon table is built first, and its visible records then become the toolbar's buttons
 * in the same order. Tool commands are split in two: the caller's ToolState remembers the last
 * camera tool, while the returned change says what the views should switch to. The layout likewise
 * takes the previous arrangement as input and returns the one to keep for next time.
 */
#include "panels/pane/panerules.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <numbers>

namespace bvpnl {

// ---- layout --------------------------------------------------------------------------------

PaneLayout ComputePaneLayout(const PaneLayoutInput& in) {
  PaneLayout out;
  const int slide = std::max(0, in.toolSlide);
  // Rectangles are x, y, width, height. Sliding moves the toolbar up past the pane's top edge, and
  // the views gain the height it gives up.
  out.toolbar = {0, -slide, in.width, in.toolbarHeight};
  const int visibleToolbar = in.toolbarHeight - slide;

  // The status bar along the bottom, leaving a free square (and the entry
  // box when it shows) at its left end.
  const int h = in.statusHeight;
  const int left = h + (in.entryBoxShown ? kEntryBoxWidth : 0);
  out.status = {left, in.height - h, in.width - left, h};
  // Leaves 160 for the second pane: a bar 500 wide gives 340 here. Below 184 the minimum of 24
  // takes over.
  out.statusFirstPaneWidth = std::max(24, out.status.width - 160);
  out.entryBox = {0, in.height - h, kEntryBoxWidth, h};

  const int w = std::max(0, in.width);
  const int top = visibleToolbar;
  // Keeps the view area's height from going negative when the bars need more room than the pane
  // has.
  const int bottom = std::max(visibleToolbar, in.height - h);
  const int g = bottom - top;

  out.sideBySide = in.sideBySide;
  // The two limits leave a band in which the earlier arrangement stays, so small size changes
  // don't flip it. With g = 300, views become stacked at w = 224 or less and side by side at 401
  // or more.
  if (out.sideBySide && g > 4 * w / 3) out.sideBySide = false;
  if (!out.sideBySide && w > 4 * g / 3) out.sideBySide = true;

  // At least 1, which the divisions by n below rely on.
  const unsigned n = ClampViewCount(in.viewCount);
  const double ratio = static_cast<double>(w) / (g == 0 ? 1 : g);
  double cellX, cellY, stepX, stepY, wrapX, wrapY;
  // Four views in an area not too long either way form a 2 x 2 grid. The wrap after the second
  // view goes back by w / 2 and down by g / 2, to the start of the lower row.
  if (n == 4 && ratio >= 0.5 && ratio <= 2.0) {
    cellX = w / 2.0;
    cellY = g / 2.0;
    stepX = w / 2.0;
    stepY = 0;
    wrapX = -w / 2.0;
    wrapY = g / 2.0;
  } else if (out.sideBySide) {
    cellX = static_cast<double>(w) / n;
    cellY = g;
    stepX = cellX;
    stepY = 0;
    wrapX = stepX;
    wrapY = stepY;
  } else {
    cellX = w;
    cellY = static_cast<double>(g) / n;
    stepX = 0;
    stepY = cellY;
    wrapX = stepX;
    wrapY = stepY;
  }
  double px = 0, py = 0;
  for (unsigned i = 0; i < n;) {
    const int x0 = static_cast<int>(std::trunc(px)), y0 = static_cast<int>(std::trunc(py));
    // Sizes are differences of truncated edges, so neighbours meet without a gap: two views across
    // 101 pixels have edges 0, 50 and 101, and widths 50 and 51.
    out.views.push_back({x0, top + y0, static_cast<int>(std::trunc(px + cellX)) - x0,
                         static_cast<int>(std::trunc(py + cellY)) - y0});
    ++i;
    if (i == n / 2) {
      px += wrapX;
      py += wrapY;
    } else {
      px += stepX;
      py += stepY;
    }
  }
  return out;
}

unsigned ClampViewCount(unsigned requested) {
  if (requested <= 1) return 1;
  if (requested <= 3) return requested;
  return 4;
}

// ---- typed coordinate values -----------------------------------------------------------------

std::optional<std::vector<double>> ParseTypedValue(const std::wstring& text, int handleCursor, bool axisSet) {
  // The fields between commas; a text of commas only (or none) is one
  // empty field.
  std::vector<std::wstring> fields;
  size_t pos = 0;
  while (pos < text.size()) {
    // Runs of commas are skipped as one, so "1,,2" has two fields, not three.
    const size_t start = text.find_first_not_of(L',', pos);
    if (start == std::wstring::npos) break;
    // find gives npos for the last field, and min turns that into the text's length.
    const size_t end = std::min(text.find(L',', start), text.size());
    fields.push_back(text.substr(start, end - start));
    pos = end;
  }
  // An empty text thus yields the single number 0, which still has to pass the count check below.
  if (fields.empty()) fields.emplace_back();
  if (fields.size() > 3) return std::nullopt;

  std::vector<double> numbers;
  for (const std::wstring& field : fields) {
    if (field.empty()) {
      numbers.push_back(0.0);
      continue;
    }
    wchar_t* end = nullptr;
    const double value = std::wcstod(field.c_str(), &end);
    // The whole field must be a number: "1.5x" stops at the x and rejects the entire text.
    if (end == field.c_str() || *end != L'\0') return std::nullopt;
    numbers.push_back(value);
  }
  const size_t count = numbers.size();
  // Orbit takes exactly one number. Other drags take three, or one when an axis is set; two are
  // refused in either case.
  const bool acceptable = handleCursor == kDragOrbit ? count == 1 : (count == 3 || (count == 1 && axisSet));
  if (!acceptable) return std::nullopt;
  return numbers;
}

// ---- toolbar icons -------------------------------------------------------------------------

void PanelIconTable::Append(int commandId, int imageCount, uint32_t textId) {
  BvCmpntPanelIcon icon;
  // Images are numbered on from the previous record: the badge has images 0 and 1, so the next
  // record starts at 2. The order of Append calls must therefore follow the order of the images.
  if (!icons_.empty()) icon.firstImage = icons_.back().firstImage + icons_.back().imageCount;
  icon.imageCount = imageCount;
  icon.commandId = commandId;
  icon.textId = textId;
  icons_.push_back(icon);
}

BvCmpntPanelIcon* PanelIconTable::FindMutable(int commandId) {
  for (BvCmpntPanelIcon& icon : icons_)
    if (icon.commandId == commandId) return &icon;
  return nullptr;
}

const BvCmpntPanelIcon* PanelIconTable::Find(int commandId) const {
  return const_cast<PanelIconTable*>(this)->FindMutable(commandId);
}

int PanelIconTable::IndexOf(int commandId, bool amongAll) const {
  int index = 0;
  for (const BvCmpntPanelIcon& icon : icons_) {
    // Tested before the visibility, so a hidden command gives the position it would take among the
    // visible ones, not -1.
    if (icon.commandId == commandId) return index;
    if (amongAll || icon.visible) ++index;
  }
  return -1;
}

void PanelIconTable::SetVisible(int commandId, bool visible) {
  // Unknown commands are ignored, which lets BuildPanelIcons set the visibility of icons that the
  // camera lock kept out of the table.
  if (BvCmpntPanelIcon* icon = FindMutable(commandId)) icon->visible = visible ? 1 : 0;
}

void PanelIconTable::SetState(int commandId, int state) {
  if (BvCmpntPanelIcon* icon = FindMutable(commandId)) icon->state = state;
}

PanelIconTable BuildPanelIcons(bool is3D, bool cameraLock) {
  PanelIconTable table;
  table.Append(-1, 2);  // the badge: 2D, 3D
  table.AppendSeparator();
  if (!cameraLock) {
    table.Append(cmd::kPanelInteract, 1, 229);
    table.AppendSeparator();
    table.Append(cmd::kPanelTurnLeft, 4, 20885);
    table.Append(cmd::kPanelTurnDown, 4, 20896);
    table.Append(cmd::kPanelTurnUp, 4, 20887);
    table.Append(cmd::kPanelTurnRight, 4, 20886);
    table.AppendSeparator();
    table.Append(cmd::kPanelPan, 1, 20888);
    table.Append(cmd::kPanelOrbit, 1, 20889);
    table.Append(cmd::kPanelZoom, 1, 20901);
    table.AppendSeparator();
    table.Append(cmd::kPanelCollision, 4, 20891);
    table.AppendSeparator();
    table.Append(cmd::kPanelFitView, 1, 20894);
    if (is3D) {
      table.Append(cmd::kPanelPerspective, 1, 20892);
      table.AppendSeparator();
    }
    table.Append(cmd::kPanelSnapToGrid, 1, 20895);
    table.Append(cmd::kPanelGrid, 2, 20893);
    table.Append(cmd::kPanelPresets, 1, 20900);
  }
  if (is3D) table.SetState(-1, 1);
  for (int command : {cmd::kPanelPan, cmd::kPanelOrbit, cmd::kPanelZoom}) table.SetVisible(command, true);
  for (int command : {cmd::kPanelTurnLeft, cmd::kPanelTurnDown, cmd::kPanelTurnUp, cmd::kPanelTurnRight,
                      cmd::kPanelCollision, cmd::kPanelFitView, cmd::kPanelSnapToGrid, cmd::kPanelGrid})
    table.SetVisible(command, false);
  if (!is3D) table.SetVisible(cmd::kPanelPresets, false);
  return table;
}

std::vector<PanelButton> PanelButtons(const PanelIconTable& table, bool is3D) {
  std::vector<PanelButton> buttons;
  for (const BvCmpntPanelIcon& icon : table.Icons()) {
    if (!icon.visible) continue;
    PanelButton button;
    if (icon.IsSeparator()) {
      button.separator = true;
    } else {
      button.commandId = icon.commandId;
      button.image = icon.Image();
      // The badge is shown but can't be pressed, and orbit is disabled in the 2D panel.
      button.enabled = icon.commandId != -1 && (is3D || icon.commandId != cmd::kPanelOrbit);
    }
    buttons.push_back(button);
  }
  return buttons;
}

ToolChange ApplyToolCommand(int command, bool cameraLock, int currentTool, ToolState& state) {
  // Under the lock any command acts as interact, so the saved tool is left as it was.
  if (cameraLock) command = cmd::kPanelInteract;
  ToolChange change;
  switch (command) {
    case cmd::kPanelInteract: {
      // Interact is a toggle. From orbit it switches to interact and leaves savedTool alone; given
      // again, it brings orbit back. Under the lock it stays on interact.
      int tool = state.savedTool;
      if (currentTool != kToolInteract || cameraLock) {
        tool = kToolInteract;
        change.resetHandleCursor = true;
      }
      change.tool = tool;
      // The 2D side has no orbit, so zoom stands in for it.
      change.tool2D = tool == kToolOrbit ? kToolZoom : tool;
      break;
    }
    case cmd::kPanelOrbit:
      state = {kToolOrbit, kDragOrbit};
      change.tool = kToolOrbit;
      change.tool2D = kToolZoom;
      break;
    case cmd::kPanelZoom:
      state = {kToolZoom, kDragZoom};
      change.tool = change.tool2D = kToolZoom;
      break;
    case cmd::kPanelPan:
      state = {kToolPan, kDragPan};
      change.tool = change.tool2D = kToolPan;
      break;
    default:
      change.tool = change.tool2D = currentTool;
      break;
  }
  return change;
}

std::optional<bool> ToolCommandChecked(int command, bool cameraLock, int currentTool) {
  int tool = 0;
  switch (command) {
    case cmd::kPanelInteract: tool = kToolInteract; break;
    case cmd::kPanelOrbit: tool = kToolOrbit; break;
    case cmd::kPanelZoom: tool = kToolZoom; break;
    case cmd::kPanelPan: tool = kToolPan; break;
    default: return std::nullopt;
  }
  if (cameraLock) return currentTool == tool;
  if (command == cmd::kPanelInteract) return std::nullopt;
  return false;
}

// ---- camera presets ------------------------------------------------------------------------

namespace {

// Takes half the turn, so pi / 2 means 180 degrees. The axis must have length 1 for the result to
// be a unit quaternion.
CQuaternion FromHalfAngle(double ax, double ay, double az, double half) {
  const double s = std::sin(half);
  return CQuaternion(ax * s, ay * s, az * s, std::cos(half));
}

CQuaternion Product(const CQuaternion& a, const CQuaternion& b) {
  CQuaternion out;
  a.Multiply(b, out);
  return out;
}

}  // namespace

CQuaternion PresetTurn(int type) {
  constexpr double pi = std::numbers::pi;
  switch (type) {
    case 1: return FromHalfAngle(0, 1, 0, pi / 2);
    case 2:
    case 3:
    case 4:
    case 5: {
      // Half angles about z for types 2 to 5: type 4 reads pi / 4, a 90 degree turn, which is
      // combined with the -90 degree turn about x. The order of the factors matters.
      static constexpr double kZHalf[] = {0, pi / 2, pi / 4, -pi / 4};
      return Product(FromHalfAngle(1, 0, 0, -pi / 4), FromHalfAngle(0, 0, 1, kZHalf[type - 2]));
    }
    case 6: {
      const double r = 1.0 / std::sqrt(2.0);
      // A 45 degree turn about z combined with a tilt of atan(sqrt 2), about 54.7 degrees, the
      // angle between a cube's diagonal and its edge. The factor r gives the diagonal axis length
      // 1.
      return Product(FromHalfAngle(0, 0, 1, pi / 8), FromHalfAngle(r, -r, 0, -std::atan(std::sqrt(2.0)) / 2));
    }
    default: return CQuaternion();
  }
}

// ---- help -------------------------------------------------------------------

HelpTopic PanelHelpTopic(bool shows2D) {
  return shows2D ? HelpTopic{138085, L"Dashboard_Panel"} : HelpTopic{138086, L"System_Panel"};
}

}  // namespace bvpnl
