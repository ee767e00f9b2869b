/*
 * Runs the program's main window: its bars, menu, panes, start page and stored placement, and the
 * path a command or message takes through it. WM_CREATE builds the bars and loads the keys before
 * the menu; the panes are made separately and go again with DestroyPanes. A command is offered to
 * the frame, then the application, then the open document, and the same entry point answers state
 * queries for menus and buttons. The document is asked for anew through the application on each
 * use, so it may be null at nearly any point. Closing, the automatic start and the run's notices
 * share a few flags, because a close can arrive while the count-down is still on the stack.
 */
#include "ui/shell/mainframe.h"

#include <algorithm>
#include <chrono>

#include "components/graphics/gfxwnd.h"
#include "components/graphics/mangfx.h"
#include "components/manager/cmpntman.h"
#include "document/menu.h"
#include "document/pellmarkdoc.h"
#include "document/run/simcontrol.h"
#include "flowchart/sim/notices.h"
#include "platform/sys/clock.h"
#include "project/package/scadapackage.h"
#include "settings/profile/profilestore.h"
#include "tasks/backtask.h"
#include "ui/gdi/gdi.h"
#include "ui/language/library.h"
#include "ui/shell/pellmarkapp.h"
#include "ui/kit/theme.h"
#include "ui/win/dropfiles.h"
#include "ui/win/keyboard.h"
#include "ui/win/messagemap.h"
#include "uiseam/appmessagebox.h"
#include "uiseam/progresswindow.h"
#include "uiseam/regmessages.h"
#include "uiseam/scriptlog.h"
#include "uiseam/texts.h"

namespace bvshell {
namespace {

constexpr uint32_t kMainToolbarId = 0xE800;
// The bound is exclusive: OnDropFiles takes a path of 259 characters and passes over one of 260.
constexpr size_t kMaxDroppedPath = 260;
// Posted to itself: the automatic start, outside the idle pass that asked.
constexpr uint32_t kAutoStartMessage = WM_USER + 0x49;

// Commands the frame takes and does nothing with.
constexpr uint32_t kNoEffect[] = {7001, 9461, 9637, 9638, 57669, 57670, 57671};

// The id is written in decimal, so a toolbar with id 300 gives "The toolbar 300 is missing from
// the language library; ...".
std::wstring ResourceFailure(const wchar_t* what, uint32_t id) {
  return std::wstring(L"The ") + what + L" " + std::to_wstring(id) +
         L" is missing from the language library; the main window cannot be made.";
}

}  // namespace

// The three file commands go in every mode. Beyond them mode 1 loses Stop, mode 2 loses Pause, and
// mode 3 loses Run, Pause and Stop and hides the bar as well; any other value keeps all three run
// buttons.
MainToolbarPlan PlanMainToolbar(int playbackMode) {
  MainToolbarPlan plan;
  plan.removed = {cmd::kFileReopen, cmd::kFileClose, cmd::kFileOpen};
  if (playbackMode == 3) {
    plan.removed.push_back(cmd::kRun);
    plan.visible = false;
  }
  if (playbackMode == 2 || playbackMode == 3) plan.removed.push_back(cmd::kPause);
  if (playbackMode == 1 || playbackMode == 3) plan.removed.push_back(cmd::kStop);
  return plan;
}

// Show and toggle commands use the same offsets from two bases, so base + 4 is the console in both
// ranges. The subtraction is unsigned: a command below the base wraps to a huge number and falls
// to the default. Offsets 2 and 3 name no pane and end in -1 like any foreign command. The result
// serves as an index into panes_.
int PaneOfCommand(uint32_t command) {
  for (uint32_t base : {cmd::kShowPaneFirst, cmd::kTogglePaneFirst}) {
    switch (command - base) {
      case 0:
        return bvdoc::kPane2D;
      case 1:
        return bvdoc::kPane3D;
      case 4:
        return bvdoc::kPaneConsole;
      case 5:
        return bvdoc::kPaneRecorder;
      case 6:
        return bvdoc::kPaneProperties;
      default:
        break;
    }
  }
  return -1;
}

// An empty result means that the command has no fixed state and UpdateCommandState must go on to
// its other rules; it does not mean disabled.
std::optional<bool> FrameMenuItemEnabled(uint32_t command, bool testDebug) {
  switch (command) {
    case cmd::kView3D: return false;
    case cmd::kViewRecorder:
    case cmd::kViewDebugPane: return !testDebug;
    case cmd::kViewAlwaysOn: return true;
    default:
      return std::nullopt;
  }
}

// ---- placement ---------------------------------------------------------------------------------

namespace {

constexpr int kDefaultWidth = 1024, kDefaultHeight = 768;
// A stored placement smaller than this is not kept.
constexpr int kSmallestWidth = 200, kSmallestHeight = 150;
// StoredPlacement and SavePlacement must use the same section and key names, or a saved placement
// is never found again.
constexpr const wchar_t* kPlacementSection = L"WindowPlacement";

// The shared area in square pixels, 0 when the rectangles merely touch. {0,0,100,100} and
// {50,50,200,200} share 50 by 50, so 2500.
int Overlap(const RECT& a, const RECT& b) {
  const int w = std::min(a.right, b.right) - std::max(a.left, b.left);
  const int h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

// The distance stays squared because it is only compared with others, which spares a root; 64 bits
// keep the squares of far-apart centres from overflowing.
int64_t CentreDistance(const RECT& a, const RECT& b) {
  const int64_t dx = (a.left + a.right) / 2 - (b.left + b.right) / 2;
  const int64_t dy = (a.top + a.bottom) / 2 - (b.top + b.bottom) / 2;
  return dx * dx + dy * dy;
}

// 1024 by 768 in the area {0,0,1920,1040} leaves 896 and 272 over, half of which goes before the
// window: {448,136,1472,904}.
RECT Centred(const RECT& area, int width, int height) {
  const int left = area.left + (area.Width() - width) / 2, top = area.top + (area.Height() - height) / 2;
  return {left, top, left + width, top + height};
}

}  // namespace

// Works on plain rectangles and touches no window. A stored placement counts only when it reaches
// the smallest size; a missing or smaller one is replaced by the default size, maximised.
WindowPlacement PlaceMainWindow(const std::optional<WindowPlacement>& stored, const std::vector<RECT>& workAreas) {
  WindowPlacement placed;
  const bool usable = stored && stored->normal.Width() >= kSmallestWidth && stored->normal.Height() >= kSmallestHeight;
  // With no screen known there is nothing to fit against, so a usable stored rectangle is handed
  // back unchanged.
  if (workAreas.empty()) {
    placed.normal = usable ? stored->normal : RECT{0, 0, kDefaultWidth, kDefaultHeight};
    placed.maximised = usable ? stored->maximised : true;
    return placed;
  }
  // The centred rectangle is where the window goes when the user restores it from its maximised
  // state, so it too must fit the screen.
  if (!usable) {
    const RECT& area = workAreas.front();
    placed.normal = Centred(area, std::min(kDefaultWidth, area.Width()), std::min(kDefaultHeight, area.Height()));
    placed.maximised = true;
    return placed;
  }
  // The screen the window lay on most, or the nearest one.
  const RECT& wanted = stored->normal;
  // Starting from the first screen keeps the pointer valid whatever the loops find. Both compare
  // strictly, so on a tie the earlier screen wins.
  const RECT* area = &workAreas.front();
  int most = 0;
  for (const RECT& candidate : workAreas)
    if (const int overlap = Overlap(wanted, candidate); overlap > most) {
      most = overlap;
      area = &candidate;
    }
  if (most == 0)
    for (const RECT& candidate : workAreas)
      if (CentreDistance(wanted, candidate) < CentreDistance(wanted, *area)) area = &candidate;
  // The size is cut to the screen before the position is clamped; otherwise the upper bound could
  // fall below the lower one, which std::clamp does not allow. A stored {1800,100,2824,868} on
  // {0,0,1920,1040} keeps its 1024 by 768, its left edge moves to 896, and the result is
  // {896,100,1920,868}.
  const int width = std::min(wanted.Width(), area->Width()), height = std::min(wanted.Height(), area->Height());
  const int left = std::clamp(wanted.left, area->left, area->right - width);
  const int top = std::clamp(wanted.top, area->top, area->bottom - height);
  placed.normal = {left, top, left + width, top + height};
  placed.maximised = stored->maximised;
  return placed;
}

// Searches the menu and its popups for the placeholder item carrying the first recent-file command
// and puts the files in its place. With no files the placeholder stays. The final return ends only
// the menu in which it was found; a caller further up still walks its remaining items.
void ExpandRecentFiles(bvui::Menu& menu, const std::vector<std::wstring>& files, size_t width) {
  for (int pos = 0; pos < menu.GetMenuItemCount(); ++pos) {
    if (bvui::Menu* popup = menu.GetSubMenu(pos)) {
      ExpandRecentFiles(*popup, files, width);
      continue;
    }
    if (menu.GetMenuItemID(pos) != cmd::kRecentFirst || files.empty()) continue;
    menu.RemoveMenu(static_cast<uint32_t>(pos), MF_BYPOSITION);
    // Files beyond the command range are left out, since their ids would run into other commands.
    const size_t count = std::min<size_t>(files.size(), cmd::kRecentLast - cmd::kRecentFirst + 1);
    for (size_t i = 0; i < count; ++i) {
      std::wstring path = files[i];
      if (path.size() > width) {
        // The file's name stays; the middle of its folders gives way.
        const size_t slash = path.rfind(L'/');
        // The name is counted with its slash. For width 20 and "/home/user/projects/plant.prj" the
        // name takes 10, the dots 3 and the head 7, giving "/home/u.../plant.prj". When the name
        // leaves no room, the head is empty and the name is still shown whole, even if that
        // exceeds the width.
        const size_t name = slash == std::wstring::npos ? path.size() : path.size() - slash;
        const size_t head = width > name + 3 ? width - name - 3 : 0;
        path = path.substr(0, head) + L"..." + path.substr(path.size() - std::min(name, path.size()));
      }
      std::wstring shown;
      for (wchar_t c : path) {
        shown += c;
        if (c == L'&') shown += L'&';  // a mnemonic mark in the text, shown as it is
      }
      // Entries 1 to 9 get their digit as mnemonic ("&1 ..."); from 10 on the number is plain, as
      // a mnemonic is a single character and the digits would repeat.
      const std::wstring number = std::to_wstring(i + 1);
      menu.InsertMenu(static_cast<uint32_t>(pos) + static_cast<uint32_t>(i), MF_STRING | MF_BYPOSITION,
                      cmd::kRecentFirst + static_cast<uint32_t>(i),
                      (i < 9 ? L"&" + number : number) + L" " + shown);
    }
    return;
  }
}

// ---- creation ----------------------------------------------------------------------------------

CMainFrame::CMainFrame(CPellmarkApp& app) : app_(app) {}

// The notice forwarder goes first because it holds this window's handle. The start page's host
// goes before the page it shows, and the window last, as the bars live in it. A WM_DESTROY handled
// during the last call finds the panes already gone, which DestroyPanes accepts.
CMainFrame::~CMainFrame() {
  notices_.reset();
  DestroyPanes();
  startHost_.reset();
  startPage_.reset();
  DestroyWindow();
}

// The rectangle given here is provisional; ShowPlaced sets the real one from the profile.
bool CMainFrame::Create() {
  if (!bvui::Window::Create(nullptr, RECT{0, 0, kDefaultWidth, kDefaultHeight}, 0, L"Belvor SCADA")) return false;
  OnUpdateFrameTitle();
  return true;
}

// Without a window this gives a default placement, so SavePlacement checks for the window itself
// before it writes.
WindowPlacement CMainFrame::CurrentPlacement() const {
  WindowPlacement placement;
  if (!IsWindow()) return placement;
  // The frame's corner and the client's size as they are when the window
  // is not maximised: placed again so, the window comes back as it was.
  const WINDOWPLACEMENT shown = GetWindowPlacement();
  // Only the maximised state is recorded. A minimised window is saved as an ordinary one and so
  // does not come back minimised.
  placement.maximised = shown.showCmd == SW_SHOWMAXIMIZED;
  placement.normal = shown.rcNormalPosition;
  return placement;
}

// All four edges must be present, or the whole placement counts as absent. INT32_MIN marks a
// missing value because 0 and negative edges are valid: a screen left of the main one has negative
// coordinates. A missing "Maximised" reads as maximised.
std::optional<WindowPlacement> CMainFrame::StoredPlacement() {
  const auto profile = bvprofile::CurrentProfile();
  if (!profile) return std::nullopt;
  constexpr int kNone = INT32_MIN;
  const int left = profile->GetProfileInt(kPlacementSection, L"Left", kNone);
  const int top = profile->GetProfileInt(kPlacementSection, L"Top", kNone);
  const int right = profile->GetProfileInt(kPlacementSection, L"Right", kNone);
  const int bottom = profile->GetProfileInt(kPlacementSection, L"Bottom", kNone);
  if (left == kNone || top == kNone || right == kNone || bottom == kNone) return std::nullopt;
  WindowPlacement placement;
  placement.normal = {left, top, right, bottom};
  placement.maximised = profile->GetProfileInt(kPlacementSection, L"Maximised", 1) != 0;
  return placement;
}

// Must run while the window still exists; afterwards it leaves the profile as it was. For a
// maximised window the edges written are those of its restored state.
void CMainFrame::SavePlacement() const {
  const auto profile = bvprofile::CurrentProfile();
  if (!profile || !IsWindow()) return;
  const WindowPlacement placement = CurrentPlacement();
  profile->WriteProfileInt(kPlacementSection, L"Left", placement.normal.left);
  profile->WriteProfileInt(kPlacementSection, L"Top", placement.normal.top);
  profile->WriteProfileInt(kPlacementSection, L"Right", placement.normal.right);
  profile->WriteProfileInt(kPlacementSection, L"Bottom", placement.normal.bottom);
  profile->WriteProfileInt(kPlacementSection, L"Maximised", placement.maximised ? 1 : 0);
}

// The stored rectangle is fitted to the screens present now, so a window last used on a screen
// since unplugged comes back on one that is there.
void CMainFrame::ShowPlaced() {
  if (!IsWindow()) return;
  const WindowPlacement placement = PlaceMainWindow(StoredPlacement(), bvui::MonitorWorkAreas());
  WINDOWPLACEMENT shown;
  shown.showCmd = placement.maximised ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  shown.rcNormalPosition = placement.normal;
  SetWindowPlacement(shown);
}

// A result of -1 makes the creation of the window fail, and Create then returns false. The kit
// comes first because all the bars are created in it.
int CMainFrame::OnCreate() {
  if (!kit_.Create(*this)) return -1;
  // The main toolbar.
  if (!mainBar_.Create(kit_, kMainToolbarId, true) ||
      !mainBar_.LoadToolBar(frameid::kMainToolbar, frameid::kMainToolbarImages)) {
    AppMessageBox(ResourceFailure(L"toolbar", frameid::kMainToolbar), MB_OK | MB_ICONERROR);
    return -1;
  }
  mainBar_.SetCaption(L"Main toolbar");
  // The plan removes buttons from the bar, so it can only follow the load.
  ApplyMainToolbarPlan();
  // The spare toolbar, hidden and disabled.
  if (!spareBar_.Create(kit_, frameid::kSpareToolbarId, true) || !spareBar_.LoadToolBar(frameid::kSpareToolbar)) {
    AppMessageBox(ResourceFailure(L"toolbar", frameid::kSpareToolbar), MB_OK | MB_ICONERROR);
    return -1;
  }
  spareBar_.SetCaption(L"Spares toolbar");
  spareBar_.Show(false);
  spareBar_.Enable(false);
  // The two image toolbars only load command images; a missing picture
  // fails the window as any other bar does.
  tabImageBase_ = static_cast<int>(bvkit::CommandImages::Instance().Count());
  // The image count was read just before this, so tabImageBase_ covers only the images present
  // before either image bar loads its own. Moving that line below these loads would shift the
  // base.
  if (!imageBar1_.Create(kit_, frameid::kImageToolbar1, false) ||
      !imageBar1_.LoadImages(frameid::kImageBitmap1, frameid::kImageBitmap1Hot)) {
    // The failed load does not say which of the two pictures is absent, so the first is tried
    // again: if it is null the message names it, otherwise the hot one.
    AppMessageBox(ResourceFailure(L"bitmap", bvui::gdi::LoadBitmap(frameid::kImageBitmap1).IsNull()
                                                 ? frameid::kImageBitmap1
                                                 : frameid::kImageBitmap1Hot),
                  MB_OK | MB_ICONERROR);
    return -1;
  }
  if (!imageBar2_.Create(kit_, frameid::kImageToolbar2, false) || !imageBar2_.LoadImages(frameid::kImageToolbar2)) {
    AppMessageBox(ResourceFailure(L"bitmap", frameid::kImageToolbar2), MB_OK | MB_ICONERROR);
    return -1;
  }
  // The status bar: the message pane, two text panes and the lock keys.
  if (!status_.Create(kit_) ||
      !status_.SetIndicators({0, 0, 0, bvkit::StatusBar::kCapsLock, bvkit::StatusBar::kNumLock,
                              bvkit::StatusBar::kScrollLock}))
    return -1;
  for (size_t pane : {1, 2}) {
    status_.SetPaneTextColour(pane, 255, 255, 255);
    status_.SetPaneWidth(pane, 200);
  }
  // Gives the first text pane its state text at once, without waiting for the first
  // UpdateCommandUI.
  UpdateStatusBar();
  // The frame's keys and its menu without a project (the menu shows each
  // command's key).
  if (const AcceleratorTable* table = LoadAccelerators(frameid::kFrameResource)) {
    // The table is copied into a member because the window is given a pointer to it. This must
    // come before SetMenu, which writes the key texts from the same member. A missing table or
    // menu does not fail the window.
    accelerators_ = *table;
    SetAccelerators(&accelerators_);
  }
  if (std::vector<bvsys::ResMenuItem> menu; LoadMenu(frameid::kFrameResource, menu)) SetMenu(menu);
  // The start page, docked until it is shown in its child frame.
  if (!FixedProjectMode()) {
    // The page gets callbacks instead of copies: it reads the recent files as they are when it
    // asks, and its commands arrive as WM_COMMAND like those of the menu. In fixed project mode
    // startPage_ stays null, which the start page methods test for.
    auto view = std::make_unique<CStartViewLeft>(
        [this]() -> const std::vector<std::wstring>* { return &app_.RecentFiles().Files(); },
        [this](uint32_t command) { SendMessage(WM_COMMAND, command); }, [this] { return FixedProjectMode(); });
    startPage_ = std::make_unique<CDockableStartPage>(std::move(view));
    if (!startPage_->CreateBar(kit_, LoadStringText(startpage::kCaptionText), startpage::kPaneId)) return -1;
    startPage_->SetBarTitle(LoadStringText(startpage::kTabText));
  }
  DragAcceptFiles(true);
  return 0;
}

// Removed buttons come back only by loading the toolbar again, so a changed playback mode needs
// the full sequence: clear, load, plan.
void CMainFrame::ResetMainToolbar() {
  mainBar_.RemoveAllButtons();
  mainBar_.LoadToolBar(frameid::kMainToolbar, frameid::kMainToolbarImages);
  ApplyMainToolbarPlan();
}

void CMainFrame::ApplyMainToolbarPlan() {
  const MainToolbarPlan plan = PlanMainToolbar(bvdoc::PlaybackMode());
  for (uint32_t command : plan.removed) mainBar_.RemoveButton(command);
  mainBar_.Show(plan.visible);
}

// ---- window messages ---------------------------------------------------------------------------

LRESULT CMainFrame::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE:
      return OnCreate();
    case WM_CLOSE:
      OnClose();
      return 0;
    // The forwarder and the panes are released while the window is still being destroyed; the
    // break then lets the base class handle the message too.
    case WM_DESTROY:
      notices_.reset();
      DestroyPanes();
      break;
    case WM_DROPFILES:
      OnDropFiles(wparam);
      return 0;
    // The flag means "a message is in the queue", so it is cleared as soon as the message is
    // taken. From here on autoStarting_ and autoStartArmed_ prevent a second start.
    case kAutoStartMessage:
      autoStartPosted_ = false;
      AutoStartSimulation();
      return 0;
    case bvsim::kNoticeHalted:
    case bvsim::kNoticeRuntimeError:
    case bvsim::kNoticeEnded:
    case bvsim::kNoticeRefresh:
      // The message serves only as a wake-up; the document fetches the notices themselves. One
      // that arrives after the project has closed is dropped.
      if (CPellmarkDoc* doc = Document()) doc->PumpNotices();
      return 0;
    default:
      break;
  }
  if (msg == WM_QV_SHOW3DPANEL || msg == WM_QV_SHOW2DPANEL) {
    ShowPane(msg == WM_QV_SHOW3DPANEL ? bvdoc::kPane3D : bvdoc::kPane2D);
    return 1;
  }
  return bvui::Window::WindowProc(msg, wparam, lparam);
}

bool CMainFrame::OnCmdMsg(uint32_t id, int code, bvui::CmdUI* ui) {
  // With a CmdUI the call only asks for the command's state and must not carry it out.
  if (ui) return UpdateCommandState(id, *ui) || bvui::Window::OnCmdMsg(id, code, ui);
  // The first taker ends the search, so a command the frame claims never reaches the application
  // or the document.
  if (OnFrameCommand(id) || app_.OnCommand(id)) return true;
  if (CPellmarkDoc* doc = Document(); doc && doc->OnCommand(id)) return true;
  return bvui::Window::OnCmdMsg(id, code, ui);
}

bool CMainFrame::OnFrameCommand(uint32_t id) {
  if (std::find(std::begin(kNoEffect), std::end(kNoEffect), id) != std::end(kNoEffect)) return true;
  if (id == cmd::kExit) {
    // As the window's close button does: a run stops first.
    PostMessage(WM_CLOSE);
    return true;
  }
  const int pane = PaneOfCommand(id);
  // Customise is claimed without any action; other commands that name no pane are left to the next
  // handler.
  if (pane < 0) return id == cmd::kCustomise;
  PaneManager* manager = static_cast<size_t>(pane) < panes_.size() ? panes_[pane].get() : nullptr;
  // A pane command without its pane, as when no panes exist, still counts as handled.
  if (!manager) return true;
  // This test relies on the show commands lying below the toggle commands. Show skips a pane whose
  // mode is none; toggle works only where the user may hide the pane, and a pane without a visible
  // bar is shown.
  if (id < cmd::kTogglePaneFirst) {
    if (manager->Mode() != kPaneModeNone) manager->Show(true);
  } else if (PaneUserMayHide(manager->Mode())) {
    const bvkit::DockingBar* bar = manager->GetBar();
    manager->Show(!(bar && bar->IsBarVisible()));
  }
  return true;
}

bool CMainFrame::UpdateCommandState(uint32_t id, bvui::CmdUI& ui) {
  // The fixed answers come first and override the rules below. A false result at the end leaves
  // the state to the base class.
  if (const std::optional<bool> fixed = FrameMenuItemEnabled(id, TestDebug())) {
    ui.Enable(*fixed);
    return true;
  }
  const int pane = PaneOfCommand(id);
  if (pane >= 0) {
    const bvkit::DockingBar* bar = GetPaneBar(static_cast<MainPane>(pane));
    ui.Enable(bar != nullptr);
    // Only the toggle commands carry a check mark; the show commands just enable.
    if (id >= cmd::kTogglePaneFirst) ui.SetCheck(bar && bar->IsBarVisible() ? 1 : 0);
    return true;
  }
  if (id == cmd::kRun || id == cmd::kPause || id == cmd::kStop) {
    const CPellmarkDoc* doc = Document();
    ui.Enable(doc && doc->IsCommandEnabled(id));
    return true;
  }
  if ((id >= cmd::kRecentFirst && id <= cmd::kRecentLast) || id == cmd::kFileOpen || id == cmd::kFileReopen ||
      id == cmd::kOptions || id == cmd::kAbout || id == cmd::kWebSite || id == cmd::kThemeLight ||
      id == cmd::kThemeDark || id == cmd::kFileClose) {
    ui.Enable(app_.IsCommandEnabled(id));
    if (id == cmd::kThemeLight || id == cmd::kThemeDark)
      ui.SetCheck(
          bvui::CurrentTheme() == (id == cmd::kThemeLight ? bvui::kThemeLight : bvui::kThemeDark) ? 1 : 0);
    return true;
  }
  if (id == cmd::kExit) {
    ui.Enable(true);
    return true;
  }
  return false;
}

KeyState CMainFrame::KeyRoutingState() const {
  KeyState state;
  const CPellmarkDoc* doc = Document();
  state.projectOpen = doc != nullptr;
  state.running = doc && doc->IsRunning();
  state.paneCount = static_cast<int>(panes_.size());
  // The size is tested first because the panes exist only between CreatePanes and DestroyPanes.
  state.focusInConsole = panes_.size() > bvdoc::kPaneConsole && panes_[bvdoc::kPaneConsole]->HasFocus();
  return state;
}

void CMainFrame::UpdateStatusBar() {
  if (status_.PaneCount() < 2) return;
  const CPellmarkDoc* doc = Document();
  const uint32_t state = !doc || !doc->IsRunning() ? frameid::kReadyText
                         : doc->IsPaused()         ? frameid::kPausedText
                                                   : frameid::kRunningText;
  const std::wstring text = LoadStringText(state);
  if (status_.PaneText(1) != text) {
    // Set only on a change: UpdateCommandUI calls this repeatedly, and the log should get one line
    // per change of state, not one per call.
    status_.SetPaneText(1, text);
    // A program asked to keep a log records the run's state as it shows.
    if (AteLogFileOpen()) AteWriteLog(L"Status: " + text, L':');
  }
  const bvui::LockKeys locks = bvui::KeyboardLocks();
  status_.UpdateIndicators(locks.caps, locks.num, locks.scroll);
}

void CMainFrame::UpdateCommandUI() {
  OnUpdateFrameTitle();
  UpdateStatusBar();
  for (uint32_t id : mainBar_.Commands())
    if (id != 0) mainBar_.EnableButton(id, bvui::QueryCommandState(*this, id).enabled);
}

void CMainFrame::OnClose() {
  // The automatic start's count-down gives way to a close (the window's
  // button, File > Exit, a request to end the program).
  if (countDown_) {
    // The count-down object is a local of AutoStartSimulation, which is still waiting further down
    // the stack. So the close is only noted and the wait told to stop; once that method has
    // unwound, it posts WM_CLOSE again and this handler runs anew.
    closeAfterCountDown_ = true;
    countDown_->StopAndWait(0);
    return;
  }
  // Another background task shows its progress: the window stays.
  if (BackTaskBusy()) return;
  if (CPellmarkDoc* doc = Document(); doc && doc->IsRunning()) {
    doc->StopSimulation();
    // If the run does not end in time, the close is given up and the window stays open with its
    // project.
    if (!WaitForSimulationStop() || doc->IsRunning()) return;
  }
  app_.OnMainWindowClosed();
}

void CMainFrame::OnDropFiles(WPARAM wparam) {
  BringToTop();
  const bvui::HDROP drop = bvui::DropFromWParam(wparam);
  for (size_t i = 0; i < bvui::DragQueryFileCount(drop); ++i) {
    const std::wstring path = bvui::DragQueryFile(drop, i);
    // An unusable path is passed over and the remaining files are still tried.
    if (path.empty() || path.size() >= kMaxDroppedPath) continue;
    app_.OpenDocumentFile(path);
  }
}

// ---- the simulation ----------------------------------------------------------------------------

bool CMainFrame::WaitForSimulationStop(uint32_t timeout_ms) {
  CPellmarkDoc* doc = Document();
  if (!doc || !doc->IsRunning()) return true;
  // The wait takes only the run's notices; every message (the user's
  // commands among them) stays in the queue and is handled after it.
  const auto start = std::chrono::steady_clock::now();
  // The steady clock keeps a change of the system time from stretching or cutting the wait.
  const auto deadline = start + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // The stop is requested again on each pass, and the running state is read before the time is
    // checked, so a run that ended in the last slice still counts as stopped.
    doc->StopSimulation();
    if (!doc->IsRunning()) return true;
    const auto now = std::chrono::steady_clock::now();
    // A component macro that runs on holds the tree that the task waits
    // for: once the run has had its moment, running macros are aborted.
    if (now - start >= std::chrono::milliseconds(bvdoc::SimulationControl::kMacroGraceMs))
      doc->Simulation().AbortComponentMacros();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (left.count() <= 0) break;
    // In slices: an ended notice already taken elsewhere leaves the task's
    // flags to tell.
    std::vector<uint32_t> taken;
    // With 120 ms left and no notice, the waits are 50, 50 and 20 ms.
    doc->Notices().WaitFor(bvsim::kNoticeEnded, static_cast<uint32_t>(std::min<int64_t>(left.count(), 50)), &taken);
    // Notices taken by this wait are no longer there for PumpNotices, so they must be passed on
    // here or the run's state would miss them.
    for (uint32_t code : taken) doc->Simulation().OnNotice(code);
  }
  // The seconds are rounded down: a timeout of 2500 ms is reported as 2.
  AppMessageBox(L"The simulation task \"SimTask\" did not stop within " + std::to_wstring(timeout_ms / 1000) +
                    L" seconds; the program goes on running it.",
                MB_OK | MB_ICONWARNING);
  return false;
}

namespace {

// The automatic start's count-down: once the progress window shows, it
// waits its time and ends.
class CountDown final : public BvBackTask {
 public:
  explicit CountDown(uint32_t ms) : ms_(ms) {}
  // Called here and not left to the base class: by the time a base destructor runs, ms_ and this
  // OnWaitStart no longer exist for a task still using them.
  ~CountDown() override { Shutdown(); }

 protected:
  uint32_t OnWaitStart() override {
    constexpr uint32_t kPollMs = 50;
    while (!CurrentProgressWindow() && CommandIs(kTimedWait)) bvsys::Sleep(kPollMs);
    // Time counts from here, after the progress window has appeared, so a slow start does not
    // shorten what the user sees. The unsigned difference survives a wrap of the tick counter:
    // from 0xFFFFFFF0 to 0x10 it is 32 ms.
    const uint32_t start = bvsys::GetTickCount();
    while (CommandIs(kTimedWait)) {
      const uint32_t spent = bvsys::GetTickCount() - start;
      if (spent >= ms_) return kTimedOut;
      // The last sleep is cut to what remains, so 120 ms are slept as 50, 50 and 20. The test
      // above guarantees that spent is below ms_, so the subtraction cannot wrap.
      bvsys::Sleep(std::min(kPollMs, ms_ - spent));
    }
    return kStopped;
  }

 private:
  const uint32_t ms_;
};

}  // namespace

// Shows the count-down and then asks for the run. Messages are handled while the progress window
// is up, so this method can be re-entered, the project closed or the window destroyed before
// RunWithProgress returns.
void CMainFrame::AutoStartSimulation() {
  CPellmarkDoc* doc = Document();
  if (autoStarting_ || !doc || !doc->GetAutoStart() || !autoStartArmed_) return;
  // Once per opened project.
  autoStarting_ = true;
  // Disarmed before the wait, so a count-down that is broken off does not come back for the same
  // project; OnProjectOpened arms it again.
  autoStartArmed_ = false;
  CountDown wait(autoStartMs_);
  wait.StartWait();
  // Points to a local and is valid only during RunWithProgress. A non-null value tells OnClose
  // that a count-down is under way, so it must be cleared before this method ends.
  countDown_ = &wait;
  wait.RunWithProgress(this, LoadStringText(frameid::kAutoStartText), false, true, true);
  countDown_ = nullptr;
  autoStarting_ = false;
  // The wait may have outlived the window, and then there is nothing left to post to.
  if (!IsWindow()) return;
  if (closeAfterCountDown_) {
    // Closed while counting down: the project does not start.
    closeAfterCountDown_ = false;
    PostMessage(WM_CLOSE);
    return;
  }
  // Posted as a command, so it takes the same route as the Run button. Whether the wait ran out or
  // was stopped makes no difference here; only a close holds the start back.
  PostMessage(WM_COMMAND, cmd::kRun);
}

// May be called on every idle pass: at most one message is queued at a time. The flag takes the
// result of the post, so a failed post is tried again at the next call.
void CMainFrame::RequestAutoStart() {
  const CPellmarkDoc* doc = Document();
  if (autoStartPosted_ || autoStarting_ || !autoStartArmed_ || !doc || !doc->GetAutoStart()) return;
  autoStartPosted_ = PostMessage(kAutoStartMessage);
}

void CMainFrame::OnUpdateFrameTitle() {
  std::wstring title;
  if (const CPellmarkDoc* doc = Document()) title = doc->GetProgramTitle();
  if (title.empty()) title = L"Belvor SCADA";
  // Compared first because this runs with each UpdateCommandUI, and setting an unchanged title
  // would be needless work.
  if (GetWindowText() != title) SetWindowText(title);
}

CPellmarkDoc* CMainFrame::Document() const { return app_.GetProjectDoc(); }

bool CMainFrame::TestDebug() const { return ScadaPackage::IsTestDebugEnabled(); }

// ---- panes -------------------------------------------------------------------------------------

void CMainFrame::CreatePanes() {
  panes_.clear();
  const auto testDebug = [] { return ScadaPackage::IsTestDebugEnabled(); };
  // Gives each pane a function instead of a value, so the mode is looked up when the pane asks and
  // can change after the pane is made.
  const auto mode = [](MainPane pane) { return [pane] { return static_cast<int>(bvdoc::PaneMode(pane)); }; };
  // The order of these five additions matters: panes_ is indexed by the MainPane value, so a pane
  // added out of turn would answer to another one's commands.
  panes_.push_back(std::make_unique<CMainPanes::Panel2D>(bvdoc::kPane2D, mode(bvdoc::kPane2D), testDebug));
  panes_.push_back(std::make_unique<CMainPanes::Panel3D>(bvdoc::kPane3D, mode(bvdoc::kPane3D), testDebug));
  panes_.push_back(std::make_unique<CMainPanes::Console>(bvdoc::kPaneConsole, mode(bvdoc::kPaneConsole), testDebug));
  panes_.push_back(
      std::make_unique<CMainPanes::DataScope>(bvdoc::kPaneRecorder, mode(bvdoc::kPaneRecorder), testDebug));
  panes_.push_back(
      std::make_unique<CMainPanes::Properties>(bvdoc::kPaneProperties, mode(bvdoc::kPaneProperties), testDebug));
  // Name and factory are set before CreatePaneWindows makes the bars, which are built from them.
  for (auto& pane : panes_) {
    pane->SetName(PaneConstantsOf(pane->Pane()).name);
    pane->SetBarFactory(paneFactory_);
  }
}

// Safe to repeat: panes that already have a bar are left alone, and only missing ones are created.
void CMainFrame::CreatePaneWindows() {
  if (panes_.empty()) CreatePanes();
  for (auto& pane : panes_)
    if (!pane->GetBar()) pane->Create(kit_);
}

// The forwarder refers to this document's notices, so it must not outlive the document;
// DestroyPanes releases it.
void CMainFrame::OnProjectOpened(CPellmarkDoc& doc) {
  // Its run's notices reach this window, and it may start by itself once.
  notices_ = std::make_unique<bvshell::NoticeForwarder>(doc.Notices(), GetSafeHwnd());
  autoStartArmed_ = true;
}

// The hosted panel is closed first, while its pane still exists to be detached. Notices and the
// automatic start belong to the open project and end with its panes. A second call finds nothing
// to do.
void CMainFrame::DestroyPanes() {
  CloseHostedPanel();
  for (auto& pane : panes_) pane->Destroy();
  panes_.clear();
  notices_.reset();
  autoStartArmed_ = false;
}

bvkit::DockingBar* CMainFrame::GetPaneBar(MainPane pane) const {
  // A negative pane becomes a huge index in the cast, so one comparison refuses both ends of the
  // range. Null also stands for a pane whose bar has not been created.
  return static_cast<size_t>(pane) < panes_.size() ? panes_[pane]->GetBar() : nullptr;
}

// The cast gives null both for a missing bar and for one that is not a panel bar, so such panes
// are skipped.
void CMainFrame::SetRunMode(bool run) {
  for (MainPane pane : {bvdoc::kPane2D, bvdoc::kPane3D})
    if (auto* panel = dynamic_cast<PanelBar*>(GetPaneBar(pane))) panel->SetRunMode(run ? 1 : 0);
  // The console's views repaint at every start and stop.
  if (auto* console = dynamic_cast<PanelBar*>(GetPaneBar(bvdoc::kPaneConsole))) console->SetRunMode(run ? 1 : 0);
}

// The 2D panel's layer comes before the 3D one's. A panel reporting a negative layer is left out,
// so the list may have none, one or two entries, and a position in it does not tell the pane.
std::vector<int32_t> CMainFrame::PanelLayers() const {
  std::vector<int32_t> layers;
  for (MainPane pane : {bvdoc::kPane2D, bvdoc::kPane3D})
    if (const auto* panel = dynamic_cast<const PanelBar*>(GetPaneBar(pane)); panel && panel->FirstViewLayer() >= 0)
      layers.push_back(panel->FirstViewLayer());
  return layers;
}

namespace {

// The one place where a slot is checked; the three methods below rely on null for a missing
// manager, a slot out of range or an empty one.
CGfxWnd* PanelViewInSlot(int slot) {
  BvCmpntMan* man = GetCmpntMan();
  return man != nullptr && slot >= 0 && slot < bvcmp::ManagerGfx::kViewSlots ? man->Gfx().GetViewWindow(slot)
                                                                           : nullptr;
}

}  // namespace

bool CMainFrame::HasPanelView(int slot) const { return PanelViewInSlot(slot) != nullptr; }

// Without a view nothing is read and the archive stays where it was. HasPanelView tells a caller
// beforehand which case applies.
void CMainFrame::ReadPanelSettings(int slot, CBvArchive& archive) {
  if (CGfxWnd* view = PanelViewInSlot(slot)) view->SerializeSettings(archive);
}

void CMainFrame::AfterLoad(int slot) {
  if (CGfxWnd* view = PanelViewInSlot(slot)) view->OnContextReset();
}

void CMainFrame::ShowPane(MainPane pane) {
  if (static_cast<size_t>(pane) < panes_.size()) panes_[pane]->Show(true);
}

// The caller owns the child, while the bar holds only a plain pointer to it, so the bar must be
// detached before the child is freed. The state function captures this frame, which must therefore
// outlive the child. On failure the bar is left untouched and the result is null.
std::unique_ptr<CChildFrame> CMainFrame::MakeChildFrame(bvkit::DockingBar& bar) {
  auto child = std::make_unique<CChildFrame>([this] {
    const CPellmarkDoc* doc = Document();
    return CChildFrame::DocumentState{doc != nullptr, doc && doc->IsRunning()};
  });
  if (!child->CreateIn(kit_.Client())) return nullptr;
  kit_.AddClientChild(*child);
  bar.AttachToHost(child.get());
  return child;
}

// At most one panel is hosted, so the previous one is closed even if the new pane turns out to
// have no bar. hostedKind_ is 1 for the 2D panel, 2 for another pane and 0 for none.
void CMainFrame::HostPanel(MainPane pane) {
  CloseHostedPanel();
  bvkit::DockingBar* bar = GetPaneBar(pane);
  if (!bar) return;
  panelHost_ = MakeChildFrame(*bar);
  if (!panelHost_) return;
  panelHost_->ShowWindow(SW_SHOW);
  hostedKind_ = pane == bvdoc::kPane2D ? 1 : 2;
}

void CMainFrame::CloseHostedPanel() {
  if (!panelHost_) return;
  panelHost_->ShowWindow(SW_HIDE);
  // Bars are matched by their host, not by hostedKind_, and detached before the host is freed, or
  // they would keep a dangling pointer.
  for (auto& pane : panes_)
    if (bvkit::DockingBar* bar = pane->GetBar(); bar && bar->Host() == panelHost_.get()) bar->AttachToHost(nullptr);
  panelHost_.reset();
  hostedKind_ = 0;
}

// ---- start page --------------------------------------------------------------------------------

void CMainFrame::ShowStartPage() {
  if (!startPage_) return;
  // The host is made once and kept: HideStartPage only hides it. If creation fails it stays null
  // and the next call tries again.
  if (!startHost_) startHost_ = MakeChildFrame(*startPage_);
  if (!startHost_) return;
  startHost_->ShowWindow(SW_SHOWMAXIMIZED);
  UpdateStartPageRecentFiles();
}

void CMainFrame::HideStartPage() {
  if (startHost_) startHost_->ShowWindow(SW_HIDE);
}

void CMainFrame::UpdateStartPageRecentFiles() {
  if (startPage_) startPage_->RefreshRecentFiles();
  // The File menu lists the same projects.
  FillMenuBar();
}

// ---- bvdoc::DocumentFrame ----------------------------------------------------------------------

bool CMainFrame::LoadMenu(uint32_t id, std::vector<bvsys::ResMenuItem>& menu) {
  const bvui::ResourceModule* module = bvui::CurrentResourceModule();
  if (!module) return false;
  const std::vector<bvsys::ResMenuItem>* found = module->FindMenu(id);
  if (!found) return false;
  // The caller gets its own copy, and on failure its menu is left as it was.
  menu = *found;
  return true;
}

bool CMainFrame::LoadBitmap(uint32_t id, bvgfx::CImage& image) {
  const bvui::ResourceModule* module = bvui::CurrentResourceModule();
  if (!module) return false;
  const bvgfx::CImage* found = module->FindBitmap(id);
  if (!found) return false;
  image = *found;
  return true;
}

const AcceleratorTable* CMainFrame::LoadAccelerators(uint32_t id) { return bvui::LoadAccelerators(id); }

// menu_ keeps the recent-file placeholder and is never expanded itself. The key texts come from
// accelerators_, so that table must be in place before the call.
void CMainFrame::SetMenu(const std::vector<bvsys::ResMenuItem>& menu) {
  menu_ = bvui::Menu::FromResource(menu);
  menu_.AppendAcceleratorTexts(accelerators_);
  FillMenuBar();
}

void CMainFrame::FillMenuBar() {
  // Each fill starts from a fresh copy, because the expansion removes the placeholder and could
  // not be repeated on the same menu. With a fixed project the placeholder is left unexpanded.
  shownMenu_ = menu_;
  if (!FixedProjectMode()) ExpandRecentFiles(shownMenu_, app_.RecentFiles().Files());
  if (kit_.Exists()) kit_.SetMenuBar(shownMenu_, this);
}

void CMainFrame::BringToTop() { SetForegroundWindow(); }

void CMainFrame::SetWaitCursor(bool on) { bvui::ShowWaitCursor(on); }

void CMainFrame::AddRecentFile(const std::wstring& path) { app_.AddToRecentFileList(path); }

bool CMainFrame::FixedProjectMode() const { return app_.CmdLineProject(); }

// ---- view lookup and wheel forwarding -----------------------------------------------------------

CPellmarkView* GetActiveProjectView() { return nullptr; }

// Climbs from the window under the pointer through its parents. If a docking bar is met before the
// main frame, the wheel goes to the window under the pointer itself, not to the bar, and the
// caller is repainted. False means that no bar is there and the caller should handle the wheel
// itself.
bool ForwardWheelToDockingBar(bvui::Window& caller, POINT screen, WPARAM wparam, LPARAM lparam) {
  bvui::Window* target = bvui::WindowFromPoint(screen);
  if (!target) return false;
  for (bvui::Window* w = target; w; w = w->GetParent()) {
    if (dynamic_cast<CMainFrame*>(w)) break;
    if (dynamic_cast<bvkit::DockingBar*>(w)) {
      target->SendMessage(WM_MOUSEWHEEL, wparam, lparam);
      caller.Invalidate();
      return true;
    }
  }
  return false;
}

}  // namespace bvshell
