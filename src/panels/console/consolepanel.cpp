/*
 * Shows text consoles in a docking pane of one or more views, each with tabs, scroll bars, a
 * status bar and a window that draws the text and takes keys and mouse. A console change, reported
 * on whatever thread made it, sets flags or posts a message; the console window's timer turns the
 * flags into scrolling and repainting on its own thread. Drawing takes the console lock alone,
 * while edits take the component lock and then the console lock. A view must leave the console
 * manager before its console window is deleted, because the change callback writes flags inside
 * that window.
 */
#include "panels/console/consolepanel.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "components/manager/cmpntman.h"
#include "components/model/treewait.h"
#include "instruments/console/manager.h"
#include "settings/options/appoptions.h"
#include "ui/kit/theme.h"
#include "ui/shell/pellmarkapp.h"
#include "ui/win/accelerators.h"
#include "ui/win/clipboard.h"
#include "ui/win/menu.h"
#include "uiseam/texts.h"

namespace bvpnl {

using bvcon::BvConsoleBuffer;
using bvcon::BvConsoleManager;

namespace {

constexpr uint32_t kVkControl = 0x11;
constexpr uint32_t kVkF1 = 0x70;

bool HexMode() { return theAppOptions.ConsoleHexMode.Get() != 0; }
int Style() { return bvui::ThemeStyle(bvui::CurrentTheme()); }
bool DarkStyle() { return bvui::IsDarkTheme(bvui::CurrentTheme()); }
bvgfx::COLORREF BarFace() { return bvui::ThemeBarColours(Style()).face; }
bvgfx::COLORREF BarText() { return bvui::ThemeBarColours(Style()).text; }

// The component lock (when a project is open), within the interface
// thread's bound, then the console lock. While a macro holds the tree past
// that bound there is no manager: the edit is done later or not at all, and
// the window goes on answering.
class EditLocks {
 public:
  EditLocks() : tree_(GetCmpntMan() ? &GetCmpntMan()->TreeLock() : nullptr) {
    if (tree_ && (manager_ = bvcon::CurrentConsoleManager())) manager_->Lock();
  }
  // The body runs before tree_ is destroyed, so the console lock goes first, in the reverse of the
  // order taken.
  ~EditLocks() {
    if (manager_) manager_->Unlock();
  }
  EditLocks(const EditLocks&) = delete;
  EditLocks& operator=(const EditLocks&) = delete;
  BvConsoleManager* Manager() const { return manager_; }
  // The console at the index, null without a manager or such a console.
  BvConsoleBuffer* Console(int index) const { return manager_ ? manager_->GetAt(index) : nullptr; }

 private:
  bvcmp::TreeHold tree_;
  BvConsoleManager* manager_ = nullptr;
};

// The change flags of each registered view window, which the change
// callback sets on whatever thread changed a console.
std::mutex g_flagsLock;
// Callers hold g_flagsLock for as long as they use the map or the flags found through it.
std::map<uintptr_t, std::shared_ptr<ConsoleChangeFlags>>& FlagsByWindow() {
  static std::map<uintptr_t, std::shared_ptr<ConsoleChangeFlags>> flags;
  return flags;
}

bool WindowAlive(uintptr_t window) { return bvui::IsWindow(HWND(window)); }

// F1 on its way to a window of the pane: the help request of that window.
bool TakeHelpKey(bvui::Window& target, uint32_t msg, WPARAM wparam) {
  if (msg != WM_KEYDOWN || wparam != kVkF1) return false;
  target.SendHelpRequest();
  return true;
}

}  // namespace

// ---- the font ------------------------------------------------------------------------------

const ConsoleGlyphs& ConsoleFont() {
  // Drawn once, on first use, and kept for the life of the process. Each glyph is painted white on
  // black and reduced to one byte per pixel row.
  static const ConsoleGlyphs glyphs = [] {
    ConsoleGlyphs g;
    bvui::gdi::MemoryDC dc(kGlyphWidth, kGlyphHeight);
    bvui::gdi::Font font;
    font.face = L"Monospace";
    font.fixed_pitch = true;
    font.pixel_height = -13;
    dc.SelectFont(font);
    dc.SetBkMode(bvui::gdi::TRANSPARENT);
    dc.SetTextColor(bvgfx::RGB(255, 255, 255));
    for (int ch = 33; ch < 256; ++ch) {
      // 127 to 160 are the delete code, the control codes and the no-break space, which have
      // nothing to draw.
      if (ch >= 127 && ch < 161) continue;
      // The text is drawn with a transparent background, so the previous glyph would show through
      // without this fill.
      dc.FillSolidRect(RECT{0, 0, kGlyphWidth, kGlyphHeight}, 0);
      RECT cell{0, 0, kGlyphWidth, kGlyphHeight};
      const wchar_t text[2] = {wchar_t(ch), 0};
      dc.DrawText(text, cell, bvui::gdi::DT_CENTER | bvui::gdi::DT_VCENTER | bvui::gdi::DT_SINGLELINE |
                                  bvui::gdi::DT_NOPREFIX | bvui::gdi::DT_NOCLIP);
      for (int y = 0; y < kGlyphHeight; ++y) {
        // The leftmost pixel is the top bit: a lit pixel at x = 0 sets 0x80, one at x = 3 sets
        // 0x10. Lit means at least half brightness, which settles the grey edges of smoothed text.
        uint8_t bits = 0;
        for (int x = 0; x < kGlyphWidth; ++x)
          if ((dc.GetPixel(x, y) & 0xFF) >= 128) bits |= uint8_t(0x80 >> x);
        g.cells[size_t(ch)][size_t(y)] = bits;
      }
    }
    return g;
  }();
  return glyphs;
}

// ---- the console window --------------------------------------------------------------------

BvConsolePanelImage::BvConsolePanelImage(BvConsolePanelView& view) : view_(view) {}

BvConsolePanelImage::~BvConsolePanelImage() = default;

BvConsoleBuffer* BvConsolePanelImage::Shown() const {
  BvConsoleManager* manager = bvcon::CurrentConsoleManager();
  return manager ? manager->GetAt(consoleIndex_) : nullptr;
}

// The repaint comes at once, still at the old scroll position; the scroll flag makes the next Tick
// move to the end of the new console.
void BvConsolePanelImage::SelectConsole(int index) {
  consoleIndex_ = index;
  flags_.scrollToEnd = 1;
  flags_.repaint = 1;
  editor_.Reset();
  Invalidate();
}

uint32_t BvConsolePanelImage::CountLines() const {
  BvConsoleManager* manager = bvcon::CurrentConsoleManager();
  if (!manager) return 0;
  bvcon::ConsoleLock hold(*manager);
  BvConsoleBuffer* console = manager->GetAt(consoleIndex_);
  return console ? console->CountLines() : 0;
}

// Rounds up, so a line cut off at the bottom counts, while FullLines rounds down. At a line height
// of 16, say, 100 pixels give 7 visible lines and 6 full ones.
int BvConsolePanelImage::VisibleLines() const {
  const RECT r = GetClientRect();
  return std::max(0, (int(r.bottom - r.top) + kLineHeight - 1) / kLineHeight);
}

// At least 1, so that Tick never sets a scroll bar page of 0, even in a window lower than one
// line.
int BvConsolePanelImage::FullLines() const {
  const RECT r = GetClientRect();
  return std::max(1, int(r.bottom - r.top) / kLineHeight);
}

int BvConsolePanelImage::VisibleColumns() const {
  const RECT r = GetClientRect();
  return std::max(0, (int(r.right - r.left) + kCharWidth - 1) / kCharWidth);
}

// Callers hold the console lock, as the memory mode is read from the console. Paint and OnMouse
// both build their geometry here, so a click is resolved by the same rules as the drawing. A null
// console gives the plain text view.
ConsoleGeometry BvConsolePanelImage::Geometry(const BvConsoleBuffer* console) const {
  ConsoleGeometry g;
  g.firstLine = view_.VerticalBar().GetPos();
  g.firstColumn = view_.HorizontalBar().GetPos();
  g.charWidth = kCharWidth;
  g.lineHeight = kLineHeight;
  g.memoryView = console && console->IsMemMode();
  g.hex = HexMode();
  return g;
}

// Runs on the timer and at the end of each view layout. It first types any characters that had to
// wait, then applies the changes noted since the last run, so a burst of console output costs one
// repaint per tick.
void BvConsolePanelImage::Tick() {
  TypePending();
  // Taken and cleared in one step, before the lines are counted: a line added later raises the
  // flag again and is handled by the next tick.
  const bool scroll = flags_.scrollToEnd.exchange(0) != 0;
  bool repaint = flags_.repaint.exchange(0) != 0;
  if (scroll) {
    // The last line at the bottom of the window, never past it.
    const int count = int(CountLines());
    const int page = FullLines();
    const int top = std::max(0, count - page);
    // The range ends at top + page - 1 so that the last reachable position is top. With 100 lines
    // and a page of 20, top is 80 and the range 0 to 99; with 5 lines, top is 0 and the range 0 to
    // 19.
    view_.VerticalBar().SetScrollInfo(0, top + page - 1, page, top);
  }
  // Paint measures widest_ while drawing, so the horizontal range follows one tick later and then
  // needs another repaint.
  if (widest_ != appliedWidth_) {
    bvui::ScrollBar& bar = view_.HorizontalBar();
    // Read before the range changes: a view standing at the right end stays at the end when the
    // text grows. A bar with nothing to scroll also counts as being at its end.
    const bool atEnd = BvConsolePanelView::LastPosition(bar) <= bar.GetPos();
    appliedWidth_ = widest_;
    const int page = std::max(1, VisibleColumns());
    // The extra position makes up for the cut-off column that VisibleColumns counts. For a width
    // of 120 and a page of 80, last is 41: the 79 whole columns from 41 to 119 then include the
    // final one.
    const int last = std::max(0, widest_ - page + 1);
    bar.SetScrollInfo(0, last + page - 1, page, atEnd ? last : std::min(bar.GetPos(), last));
    repaint = true;
  }
  if (scroll || repaint) Invalidate();
}

// Draws into an off-screen bitmap and copies that to the window in one go, so no half-drawn state
// is seen. The width that the renderer returns is kept for Tick.
void BvConsolePanelImage::Paint() {
  if (!ActivePainter()) return;
  ++paints_;
  const RECT r = GetClientRect();
  const int w = std::max(1, int(r.right - r.left)), h = std::max(1, int(r.bottom - r.top));
  // The bitmap is made anew when the size changes and otherwise reused. By the Windows bitmap
  // convention the negative height puts the top row first.
  if (frame_.GetWidth() != w || frame_.GetHeight() != h) frame_.Create(w, -h, 32);
  ConsolePaint paint;
  paint.dark = DarkStyle();
  paint.background = BarFace();
  if (BvConsoleManager* manager = bvcon::CurrentConsoleManager()) {
    // Drawing needs no component lock, so the window goes on painting while a macro holds the
    // tree. The console lock is released before the bitmap is copied to the screen.
    bvcon::ConsoleLock hold(*manager);
    BvConsoleBuffer* console = manager->GetAt(consoleIndex_);
    paint.geometry = Geometry(console);
    widest_ = RenderConsole(console, editor_, paint, ConsoleFont(), frame_);
  } else {
    RenderConsole(nullptr, editor_, paint, ConsoleFont(), frame_);
  }
  shown_.AssignFrame(frame_);
  bvui::gdi::PaintDC dc(*this);
  dc.DrawBitmap(0, 0, shown_);
}

// Called before clicks, menus, Ctrl shortcuts and system keys act, so that a number still being
// typed is dealt with first. The editor is given null when the locks or the console cannot be had.
bool BvConsolePanelImage::CommitNumber() {
  EditLocks locks;
  return editor_.CommitNumber(locks.Console(consoleIndex_));
}

// Every character goes through the queue, even when it can be typed at once, so a new one never
// overtakes those still waiting.
void BvConsolePanelImage::OnChar(uint32_t character) {
  typed_.push_back(character);
  TypePending();
}

void BvConsolePanelImage::TypePending() {
  if (typed_.empty()) return;
  {
    EditLocks locks;
    // Kept, in order, while a macro holds the tree: typed at the next tick.
    if (!locks.Manager()) return;
    BvConsoleBuffer* console = locks.Console(consoleIndex_);
    if (console)
      for (uint32_t character : typed_) editor_.OnChar(*console, character, HexMode());
    // With a manager but no console at the index, the characters are dropped: there is nothing to
    // type them into.
    typed_.clear();
    if (!console) return;
  }
  Invalidate();
}

// A press starts a selection; moves and the release extend it, and both are ignored unless a press
// came first.
void BvConsolePanelImage::OnMouse(uint32_t msg, LPARAM lparam) {
  if (msg != WM_LBUTTONDOWN && !dragging_) return;
  // Done before the block below, because CommitNumber takes and releases the edit locks itself.
  if (msg == WM_LBUTTONDOWN) CommitNumber();
  {
    EditLocks locks;
    BvConsoleBuffer* console = locks.Console(consoleIndex_);
    if (!console) return;
    const ConsoleHit hit = HitTest(*console, Geometry(console), GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
    if (msg == WM_LBUTTONDOWN)
      editor_.Press(hit);
    else
      editor_.Drag(hit);
  }
  // Capture and focus change after the locks are released, as a focus change can run other
  // windows' handlers before it returns.
  if (msg == WM_LBUTTONDOWN) {
    SetCapture();
    dragging_ = true;
    SetFocus();
  } else if (msg == WM_LBUTTONUP) {
    ReleaseCapture();
    dragging_ = false;
  }
  Invalidate();
}

void BvConsolePanelImage::OnCommand(uint32_t command) {
  const bool hex = HexMode();
  switch (command) {
    case concmd::kCopy:
    case concmd::kCopyAlt1:
    case concmd::kCopyAlt2: {
      std::string text;
      {
        // The locks cover the making of the text but not the clipboard call that follows. Copying
        // then returns without a repaint.
        EditLocks locks;
        BvConsoleBuffer* console = locks.Console(consoleIndex_);
        if (console) text = editor_.CopyText(*console, hex);
      }
      bvui::SetClipboardText(text);
      return;
    }
    case concmd::kPaste: {
      std::string text;
      // Read before the locks are taken, so a slow clipboard does not hold up threads that want
      // the consoles. Without text, a paste just clears the selection.
      const bool has = bvui::GetClipboardText(text);
      EditLocks locks;
      BvConsoleBuffer* console = locks.Console(consoleIndex_);
      if (!console) return;
      if (has)
        editor_.Paste(*console, text, hex);
      else
        editor_.ClearSelection();
      break;
    }
    case concmd::kSelectAll: {
      EditLocks locks;
      if (BvConsoleBuffer* console = locks.Console(consoleIndex_))
        editor_.SelectAll(*console);
      break;
    }
    case concmd::kClear: {
      EditLocks locks;
      BvConsoleBuffer* console = locks.Console(consoleIndex_);
      if (!console) return;
      // The selection goes before the text it refers to, and the scroll flag brings the bars back
      // to the emptied console at the next tick.
      editor_.ClearSelection();
      console->Clear();
      flags_.scrollToEnd = 1;
      flags_.repaint = 1;
      break;
    }
    case concmd::kMemoryView: {
      EditLocks locks;
      BvConsoleBuffer* console = locks.Console(consoleIndex_);
      if (!console) return;
      console->SetMemMode(!console->IsMemMode());
      break;
    }
    case concmd::kHexadecimal:
      // Hexadecimal display is an application option, not a state of this window, so every view
      // reads the same value. A locked option is left as it is.
      if (!theAppOptions.ConsoleHexMode.IsLocked()) theAppOptions.ConsoleHexMode.Set(hex ? 0 : 1, true);
      break;
    default:
      return;
  }
  Invalidate();
}

void BvConsolePanelImage::ShowContextMenu(LPARAM lparam) {
  CommitNumber();
  // The menu takes over the mouse, so a drag in progress ends here instead of waiting for a button
  // release that may go elsewhere.
  if (dragging_) {
    ReleaseCapture();
    dragging_ = false;
  }
  uint32_t mode = 0;
  bool memory = false;
  {
    // The two values are copied out so that no lock is held while the menu is open.
    EditLocks locks;
    BvConsoleBuffer* console = locks.Console(consoleIndex_);
    if (console) mode = console->InputMode(), memory = console->IsMemMode();
  }
  bvui::Menu menu;
  menu.AppendMenu(memory ? MF_CHECKED : 0, concmd::kMemoryView, LoadStringText(txt::kConsoleMemoryView));
  if (memory)
    menu.AppendMenu(HexMode() ? MF_CHECKED : 0, concmd::kHexadecimal, LoadStringText(txt::kConsoleHexadecimal));
  menu.AppendMenu(0, concmd::kCopy, LoadStringText(txt::kCopy));
  // Input mode 0 is a read-only console, the same test that puts the notice in the status bar.
  menu.AppendMenu(mode != 0 ? 0 : MF_GRAYED, concmd::kPaste, LoadStringText(txt::kPaste));
  menu.AppendMenu(0, concmd::kSelectAll, LoadStringText(txt::kConsoleSelectAll));
  menu.AppendMenu(MF_SEPARATOR, 0, L"");
  // In memory entry mode Clear is greyed for every console but the first.
  const bool clearGrey = mode == bvcon::kMemoryEntry && consoleIndex_ != 0;
  menu.AppendMenu(clearGrey ? MF_GRAYED : 0, concmd::kClear, LoadStringText(txt::kConsoleClear));
  bvui::ShowPopupMenu(menu, 0, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam), *this);
}

bool BvConsolePanelImage::PreTranslateMessage(bvui::Window& target, uint32_t msg, WPARAM wparam, LPARAM lparam) {
  // Shortcuts apply to key presses aimed at this window itself. F1 is tried first, with or without
  // Ctrl.
  if (msg == WM_KEYDOWN && &target == this) {
    if (TakeHelpKey(target, msg, wparam)) return true;
    const bool ctrl = (bvui::MessageKeyModifiers() & FCONTROL) != 0;
    if (ctrl && wparam != kVkControl) {
      switch (wparam) {
        case 'A':
          CommitNumber();
          // Posted, so the selection is made after this key message has been handled, whereas copy
          // and paste run at once.
          PostMessage(WM_COMMAND, concmd::kSelectAll);
          return true;
        case 'C':
        // Ctrl+X copies just as Ctrl+C does; the console text stays.
        case 'X':
          CommitNumber();
          OnCommand(concmd::kCopy);
          return true;
        case 'V':
          CommitNumber();
          OnCommand(concmd::kPaste);
          return true;
        default:
          return false;
      }
    }
  }
  return bvui::Window::PreTranslateMessage(target, msg, wparam, lparam);
}

LRESULT BvConsolePanelImage::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE:
      SetTimer(kTimerId, 200);
      break;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ERASEBKGND:
      // Paint covers the whole client area, so erasing first would only add flicker.
      return 1;
    case WM_SIZE:
      // Forces the next Tick to recompute the horizontal range: the page depends on the window
      // width even when the text has not changed.
      appliedWidth_ = -1;
      break;
    case WM_TIMER:
      if (wparam == kTimerId) Tick();
      return 0;
    case WM_CHAR:
      OnChar(uint32_t(wparam));
      return 0;
    case WM_SYSKEYDOWN:
      CommitNumber();
      return 0;
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
      OnMouse(msg, lparam);
      return 0;
    case WM_CONTEXTMENU:
      ShowContextMenu(lparam);
      return 0;
    case WM_MOUSEWHEEL: {
      // One notch away from the user is a delta of 120 and gives -3 lines; two notches towards the
      // user give 6. OnScroll keeps the result within the range.
      const int lines = -GET_WHEEL_DELTA_WPARAM(wparam) / WHEEL_DELTA * 3;
      view_.OnScroll(true, BvConsolePanelView::kScrollToPosition, view_.VerticalBar().GetPos() + lines);
      return 0;
    }
    case WM_COMMAND:
      OnCommand(LOWORD(wparam));
      return 0;
    case WM_DESTROY:
      KillTimer(kTimerId);
      break;
    default:
      break;
  }
  return bvui::Window::WindowProc(msg, wparam, lparam);
}

// ---- the status bar ------------------------------------------------------------------------

void ConsolePanelStatusBar::SetPaneText(int pane, const std::wstring& text) {
  // Unchanged text returns early, which spares a repaint; a pane number out of range is ignored.
  if (pane < 0 || pane >= kPaneCount || text_[pane] == text) return;
  text_[pane] = text;
  Invalidate();
}

void ConsolePanelStatusBar::SetFirstPaneWidth(int width) {
  if (firstWidth_ == width) return;
  firstWidth_ = width;
  Invalidate();
}

// The first pane is cut to the client width and the second takes the rest, so the second is empty
// in a narrow bar. With a first width of 240 in a bar of 400, the split is at 240.
RECT ConsolePanelStatusBar::PaneRect(int pane) const {
  const RECT client = GetClientRect();
  const int split = std::min<int>(firstWidth_, int(client.right));
  if (pane == 0) return RECT{0, 0, split, client.bottom};
  if (pane == 1) return RECT{split, 0, client.right, client.bottom};
  return RECT{};
}

void ConsolePanelStatusBar::Paint() {
  if (!ActivePainter()) return;
  bvui::gdi::PaintDC dc(*this);
  dc.FillSolidRect(GetClientRect(), BarFace());
  // Text is drawn for the second pane alone; the first is plain background.
  if (text_[1].empty()) return;
  RECT pane = PaneRect(1);
  bvui::gdi::Font font;
  font.face = L"Arial";
  font.pixel_height = 14;
  font.weight = bvui::gdi::FW_NORMAL;
  dc.SelectFont(font);
  dc.SetBkColor(BarFace());
  dc.SetTextColor(BarText());
  // Keeps a long notice from running over the first pane.
  dc.IntersectClipRect(pane);
  dc.DrawText(text_[1], pane, bvui::gdi::DT_VCENTER | bvui::gdi::DT_SINGLELINE | bvui::gdi::DT_NOPREFIX);
}

LRESULT ConsolePanelStatusBar::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint();
      return 0;
    default:
      return bvui::Window::WindowProc(msg, wparam, lparam);
  }
}

// ---- a view --------------------------------------------------------------------------------

BvConsolePanelView::BvConsolePanelView(BvConsolePanel& pane, bool helpButton)
    : pane_(pane), image_(std::make_unique<BvConsolePanelImage>(*this)), hasHelpButton_(helpButton) {}

// Destroying the window normally runs OnDestroy through WM_DESTROY. The direct call covers a view
// whose window is already gone, and registered_ makes a second run do nothing.
BvConsolePanelView::~BvConsolePanelView() {
  if (IsWindow()) DestroyWindow();
  OnDestroy();
}

// Called on the thread that changed the console, so it touches no window directly: tab changes are
// posted to the view, and text changes set flags that Tick reads. One call can carry several bits.
void BvConsolePanelView::Changed(uintptr_t window, uint32_t, uint32_t bits) {
  if (bits & (bvcon::kConsoleAdded | bvcon::kConsoleRemoved | bvcon::kNameChanged))
    bvui::PostMessage(HWND(window), WM_COMMAND, concmd::kRebuildTabs);
  std::lock_guard<std::mutex> hold(g_flagsLock);
  // A missing entry means the view has ended. The lock stays held while the flags are written, so
  // OnDestroy cannot finish and let the console window be freed in between.
  auto it = FlagsByWindow().find(window);
  if (it == FlagsByWindow().end()) return;
  if (bits & (bvcon::kLineAdded | bvcon::kLineRemoved)) it->second->scrollToEnd = 1;
  if (bits & (bvcon::kTextChanged | bvcon::kBytesRemoved | bvcon::kMemViewSwitched)) it->second->repaint = 1;
}

// The child rectangles are placeholders; Layout sets the real ones once the tabs exist and their
// row height is known.
void BvConsolePanelView::OnCreate() {
  status_.Create(this, RECT{0, 0, 100, ConsolePanelStatusBar::kHeight}, ConsolePanelStatusBar::kId);
  tabs_.Create(this, RECT{0, 0, 100, 24}, concmd::kTabs);
  image_->Create(this, RECT{0, 24, 100, 100}, 0, L"CConsoleWindow");
  vbar_.Create(this, RECT{0, 0, 16, 100}, concmd::kVerticalBar);
  hbar_.Create(this, RECT{0, 0, 100, 16}, concmd::kHorizontalBar);
  RebuildTabs();
  Layout();
  if (BvConsoleManager* manager = bvcon::CurrentConsoleManager()) {
    {
      // The shared pointer owns nothing and does not keep the console window alive. What keeps the
      // callback off freed memory is that OnDestroy erases this entry first.
      std::lock_guard<std::mutex> hold(g_flagsLock);
      // The console window's own flags, shared with the callback.
      flagsLink_ = std::shared_ptr<ConsoleChangeFlags>(std::shared_ptr<void>(), &image_->Flags());
      FlagsByWindow()[GetSafeHwnd()] = flagsLink_;
    }
    // Registered after the map entry is made, so the first reported change already finds its
    // flags.
    manager->AddView(GetSafeHwnd(), &Changed, &WindowAlive);
    registered_ = true;
  }
}

// Leaves the manager first and drops the flags second. The flags are dropped even if the manager
// no longer exists, and the two locks are never held together here.
void BvConsolePanelView::OnDestroy() {
  if (!registered_) return;
  registered_ = false;
  if (BvConsoleManager* manager = bvcon::CurrentConsoleManager()) {
    bvcon::ConsoleLock hold(*manager);
    manager->RemoveView(GetSafeHwnd(), &Changed);
  }
  std::lock_guard<std::mutex> hold(g_flagsLock);
  // Matched by the flags and not by the window handle, which may already be cleared when the
  // destructor calls this.
  for (auto it = FlagsByWindow().begin(); it != FlagsByWindow().end();)
    it = it->second == flagsLink_ ? FlagsByWindow().erase(it) : std::next(it);
  flagsLink_.reset();
}

// Restores the selection by position, provided that position still exists. ApplyTab then runs even
// if the selection is the same, so a rebuild also scrolls the console to its end.
void BvConsolePanelView::RebuildTabs() {
  const int current = tabs_.GetCurSel();
  BvConsoleManager* manager = bvcon::CurrentConsoleManager();
  {
    tabs_.DeleteAllItems();
    if (manager) {
      bvcon::ConsoleLock hold(*manager);
      // Count and consoles are read under one hold of the lock, so none can vanish between the two
      // calls.
      for (uint32_t i = 0; i < manager->GetCount(); ++i) tabs_.InsertItem(int(i), manager->GetAt(int(i))->GetName());
    }
  }
  if (current >= 0 && current < tabs_.GetItemCount()) tabs_.SetCurSel(current);
  ApplyTab();
  Layout();
}

void BvConsolePanelView::ApplyTab() {
  BvConsoleManager* manager = bvcon::CurrentConsoleManager();
  // Any tab that is applied cancels a request still waiting from ShowConsole.
  pendingTab_ = -1;
  const int tab = tabs_.GetCurSel();
  image_->SelectConsole(tab);
  uint32_t mode = 0;
  if (manager) {
    bvcon::ConsoleLock hold(*manager);
    if (BvConsoleBuffer* console = manager->GetAt(tab)) mode = console->InputMode();
  }
  status_.SetNotice(mode != 0 ? std::wstring() : LoadStringText(txt::kConsoleReadOnly));
}

// Without `now` the switch is posted and the last request wins. If 1 and then 3 are asked for
// before the message arrives, the first message shows 3 and resets the pending tab, and the second
// finds nothing to do. An index out of range cancels a waiting request.
void BvConsolePanelView::ShowConsole(int index, bool now) {
  BvConsoleManager* manager = bvcon::CurrentConsoleManager();
  const int count = manager ? int(manager->GetCount()) : 0;
  if (index < 0 || index >= count) {
    pendingTab_ = -1;
    return;
  }
  if (now) {
    tabs_.SetCurSel(index);
    ApplyTab();
    return;
  }
  pendingTab_ = index;
  PostMessage(WM_COMMAND, concmd::kShowPending);
}

// Tabs go at the top and the status bar at the bottom, with the console between them beside its
// two scroll bars. The max calls keep rectangles from turning inside out in a very small view.
void BvConsolePanelView::Layout() {
  if (!IsWindow()) return;
  const RECT r = GetClientRect();
  const int w = int(r.right - r.left), h = int(r.bottom - r.top);
  const int statusTop = std::max(0, h - ConsolePanelStatusBar::kHeight);
  // The first view's help button takes the square at the status bar's left.
  const int statusLeft = hasHelpButton_ ? std::min(w, h - statusTop) : 0;
  status_.MoveWindow(RECT{statusLeft, statusTop, w, h});
  // Leaves 160 pixels for the notice: a bar 400 wide gets a first pane of 240. The first pane
  // keeps at least 24.
  status_.SetFirstPaneWidth(std::max(24, (w - statusLeft) - 160));
  if (hasHelpButton_) {
    const RECT square{0, statusTop, statusLeft, h};
    // The button is made at the first layout; if that fails, the next layout tries again.
    if (!help_.IsWindow()) {
      if (help_.Create(this, square, concmd::kHelp)) help_.SetStandardImage();
    } else {
      help_.MoveWindow(square);
    }
    if (help_.IsWindow()) help_.ShowWindow(SW_SHOW);
  }
  const int tabHeight = std::max(tabs_.RowHeight(), 20);
  tabs_.MoveWindow(RECT{0, 0, w, tabHeight});
  constexpr int kBar = 16;
  vbar_.MoveWindow(RECT{std::max(0, w - kBar), tabHeight, w, std::max(tabHeight, statusTop - kBar)});
  hbar_.MoveWindow(RECT{0, std::max(tabHeight, statusTop - kBar), std::max(0, w - kBar), statusTop});
  image_->MoveWindow(RECT{0, tabHeight, std::max(0, w - kBar), std::max(tabHeight, statusTop - kBar)});
  image_->ShowWindow(SW_SHOW);
  // Ticking at once fits both scroll ranges to the new size instead of leaving them wrong until
  // the timer fires.
  image_->Flags().scrollToEnd = 1;
  image_->Tick();
}

bool BvConsolePanelView::PreTranslateMessage(bvui::Window& target, uint32_t msg, WPARAM wparam, LPARAM) {
  return TakeHelpKey(target, msg, wparam);
}

// The highest position a bar can take, the inverse of the range that Tick sets. A page of 0 counts
// as 1, and the result is never below the minimum.
int BvConsolePanelView::LastPosition(const bvui::ScrollBar& bar) {
  return std::max(bar.Minimum(), bar.Maximum() - std::max(bar.Page(), 1) + 1);
}

// Line and page codes both move by a whole page. `position` counts only for kScrollToPosition,
// which the mouse wheel uses; a thumb drag asks the bar itself.
void BvConsolePanelView::OnScroll(bool vertical, uint16_t code, int position) {
  bvui::ScrollBar& bar = vertical ? vbar_ : hbar_;
  const int page = std::max(bar.Page(), 1), last = LastPosition(bar);
  int to = bar.GetPos();
  switch (code) {
    case kScrollLineUp:
    case kScrollPageUp:
      to -= page;
      break;
    case kScrollLineDown:
    case kScrollPageDown:
      to += page;
      break;
    case kScrollToPosition:
      to = position;
      break;
    case kScrollTrack:
      to = bar.TrackPos();
      break;
    case kScrollTop:
      to = 0;
      break;
    case kScrollBottom:
      to = last;
      break;
    default:
      return;
  }
  // Never past the last line (or column).
  bar.SetPos(std::clamp(to, 0, last));
  image_->Invalidate();
}

LRESULT BvConsolePanelView::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE: {
      // The base class handles the creation first; the children are made after it.
      const LRESULT result = bvui::Window::WindowProc(msg, wparam, lparam);
      OnCreate();
      return result;
    }
    case WM_SIZE:
      Layout();
      break;
    case WM_VSCROLL:
    case WM_HSCROLL:
      OnScroll(msg == WM_VSCROLL, LOWORD(wparam), 0);
      return 0;
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case concmd::kHelp:
          pane_.OpenHelp();
          return 0;
        case concmd::kRebuildTabs:
          RebuildTabs();
          return 0;
        case concmd::kShowPending: {
          BvConsoleManager* manager = bvcon::CurrentConsoleManager();
          // Checked again on arrival, since consoles may have been removed after the request was
          // posted.
          if (pendingTab_ >= 0 && manager && pendingTab_ < int(manager->GetCount())) {
            tabs_.SetCurSel(pendingTab_);
            ApplyTab();
          }
          return 0;
        }
        case concmd::kTabs:
          if (HIWORD(wparam) == bvui::TCN_SELCHANGE) ApplyTab();
          return 0;
        case concmd::kNewView:
          pane_.NewView();
          return 0;
        case concmd::kCloseView:
          pane_.CloseView(this);
          return 0;
        default:
          break;
      }
      break;
    case WM_CONTEXTMENU: {
      bvui::Menu menu;
      // A new view is offered while there is room, and closing on all but the first view. If
      // neither applies, no menu is shown.
      if (pane_.ViewCount() < BvConsolePanel::kMaxViews)
        menu.AppendMenu(0, concmd::kNewView, LoadStringText(txt::kConsoleNewView));
      if (pane_.GetView(0) != this) menu.AppendMenu(0, concmd::kCloseView, LoadStringText(txt::kConsoleCloseView));
      if (menu.GetMenuItemCount()) bvui::ShowPopupMenu(menu, 0, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam), *this);
      return 0;
    }
    case WM_SETFOCUS:
      // The view takes no keys itself; focus passes on to the console window.
      image_->SetFocus();
      return 0;
    case WM_HELP:
      pane_.OpenHelp();
      return 1;
    case WM_DESTROY:
      OnDestroy();
      break;
    default:
      break;
  }
  return bvui::Window::WindowProc(msg, wparam, lparam);
}

// ---- the pane ------------------------------------------------------------------------------

BvConsolePanel::BvConsolePanel() = default;
BvConsolePanel::BvConsolePanel(std::wstring title) : title_(std::move(title)) {}
// Views hold a reference to the pane, so they are ended here while all its members still exist.
BvConsolePanel::~BvConsolePanel() {
  for (auto& view : views_) view.reset();
}

void BvConsolePanel::LayoutViews() {
  if (!IsWindow() || viewCount_ == 0) return;
  const RECT r = GetClientRect();
  const int w = int(r.right - r.left), h = int(r.bottom - r.top);
  // The arrangement flips only when the other side is more than a third longer, so resizing near a
  // square does not make it jump. 300 by 500 is stacked and 500 by 300 is side by side, but 400 by
  // 500 keeps what it had.
  if (sideBySide_ && w * 4 / 3 < h) sideBySide_ = false;
  if (!sideBySide_ && h * 4 / 3 < w) sideBySide_ = true;
  // Kept as a fraction so that rounding does not add up: three views across 100 pixels start at 0,
  // 33 and 66. Each view ends where the next begins, and the early return rules out a count of 0.
  const double share = (sideBySide_ ? double(w) : double(h)) / viewCount_;
  double at = 0;
  for (auto& view : views_) {
    if (!view) continue;
    RECT place = sideBySide_ ? RECT{int(at), 0, int(at + share), h} : RECT{0, int(at), w, int(at + share)};
    view->MoveWindow(place);
    view->ShowWindow(SW_SHOWNOACTIVATE);
    at += share;
  }
}

// Fills the first free slot, so a closed view's place is used again. It does nothing when all
// slots are taken.
void BvConsolePanel::NewView() {
  if (viewCount_ >= kMaxViews) return;
  for (auto& slot : views_) {
    if (slot) continue;
    // The view in the first slot carries the pane's help button.
    slot = std::make_unique<BvConsolePanelView>(*this, &slot == &views_[0]);
    const RECT r = GetClientRect();
    slot->Create(this, r, 0, L"CViewWindow");
    ++viewCount_;
    break;
  }
  LayoutViews();
}

// The first view cannot be closed: it carries the help button and receives the pane's focus.
void BvConsolePanel::CloseView(BvConsolePanelView* view) {
  if (viewCount_ < 2 || !view || view == views_[0].get()) return;
  for (auto& slot : views_) {
    if (slot.get() != view) continue;
    // The slot is emptied and the count lowered before the layout, so the remaining views spread
    // over the freed space.
    std::unique_ptr<BvConsolePanelView> closing = std::move(slot);
    --viewCount_;
    LayoutViews();
    // The window goes now, and its WM_DESTROY takes the view off the manager. The object has to
    // live on, as its own window procedure may still be running further up the stack.
    closing->DestroyWindow();
    // Closed from its own menu command: the view goes once that is done.
    bvui::RunOnInterfaceThread([keep = std::shared_ptr<BvConsolePanelView>(std::move(closing))] {});
    return;
  }
}

void BvConsolePanel::ResetViews() {
  for (auto& view : views_)
    if (view) view->Image().Invalidate();
}

// The mode itself is not used; any change simply repaints the consoles.
void BvConsolePanel::SetRunMode(int) { ResetViews(); }

bool BvConsolePanel::PreTranslateMessage(bvui::Window& target, uint32_t msg, WPARAM wparam, LPARAM) {
  return TakeHelpKey(target, msg, wparam);
}

// An installed help handler takes precedence over the application's help; with neither, nothing
// happens.
void BvConsolePanel::OpenHelp() {
  if (help_)
    help_(kConsoleHelpContext, kConsoleHelpTopic);
  else if (bvshell::CPellmarkApp* app = bvshell::CPellmarkApp::Current())
    app->ShowHelp(kConsoleHelpContext, kConsoleHelpTopic, 0);
}

LRESULT BvConsolePanel::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE: {
      const LRESULT result = bvshell::PanelBar::WindowProc(msg, wparam, lparam);
      if (!title_.empty()) SetWindowText(title_);
      // The pane starts with one view, made once its own window exists to be the parent.
      NewView();
      return result;
    }
    case WM_SIZE:
      LayoutViews();
      break;
    case WM_SETFOCUS:
      if (views_[0]) views_[0]->SetFocus();
      return 0;
    case WM_HELP:
      OpenHelp();
      return 1;
    default:
      break;
  }
  return bvshell::PanelBar::WindowProc(msg, wparam, lparam);
}

// Pane number 2 is the console's; any other number gives null.
std::unique_ptr<bvkit::DockingBar> MakeConsoleBar(int pane) {
  if (pane != 2) return nullptr;
  return std::make_unique<BvConsolePanel>();
}

}  // namespace bvpnl
