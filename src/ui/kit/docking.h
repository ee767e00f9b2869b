// The docking kit: a main window with toolbars, a status bar, docking bars
// at its sides and a client area of full-size child windows, on Qt's
// QMainWindow, QDockWidget, QToolBar and QStatusBar.
//
// A DockingFrame lives inside a window of the window layer (the program's
// main frame), so that the frame keeps its message procedure; the kit's
// parts post their commands to that window as WM_COMMAND. Everything here
// runs on the interface thread.
#pragma once

#include <QDockWidget>
#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QToolBar>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/win/menu.h"
#include "ui/win/window.h"

class QLabel;
class QWidget;

namespace bvkit {

// Docking alignments (bar-style words): right with a left border, bottom
// with a top border; kFloat floats the bar at a rectangle.
inline constexpr int kAlignRight = 0x4100;
inline constexpr int kAlignBottom = 0x8200;
inline constexpr int kAlignLeft = 0x1000;
inline constexpr int kAlignTop = 0x2000;
inline constexpr int kFloat = -1;

class DockingFrame;

// The command images every toolbar loads, by command (the kit's shared
// image collection).
class CommandImages {
 public:
  static CommandImages& Instance();
  size_t Count() const { return images_.size(); }
  void Add(uint32_t command, const QImage& image);
  // Appends images without commands (an image toolbar's strip).
  void AddStrip(const QImage& strip, int width);
  // The image of the command, or a null image.
  QImage Find(uint32_t command) const;

 private:
  std::vector<std::pair<uint32_t, QImage>> images_;
};

// A toolbar: buttons from a toolbar resource, each posting its command to
// the frame's window.
class ToolBar {
 public:
  ToolBar() = default;
  ~ToolBar();
  ToolBar(const ToolBar&) = delete;
  ToolBar& operator=(const ToolBar&) = delete;

  // Makes the bar in the frame (not shown when `visible` is false).
  bool Create(DockingFrame& frame, uint32_t id, bool visible);
  // Loads the buttons of toolbar resource `id` with the images of bitmap
  // `images` (0: the toolbar's own); false when the toolbar or its images
  // are missing.
  bool LoadToolBar(uint32_t id, uint32_t images = 0);
  // Loads only images into the shared collection: `regular` and `hot`
  // bitmaps (0: none); false when a named bitmap is missing.
  bool LoadImages(uint32_t regular, uint32_t hot = 0);
  void RemoveAllButtons();
  // False when the bar holds no button of that command.
  bool RemoveButton(uint32_t command);
  // The commands of the buttons, 0 for a separator.
  std::vector<uint32_t> Commands() const;
  void SetCaption(const std::wstring& caption);
  void Show(bool show);
  bool IsVisible() const;
  void Enable(bool enable);
  // Enables or disables the button of the command.
  void EnableButton(uint32_t command, bool enable);
  bool IsButtonEnabled(uint32_t command) const;
  uint32_t Id() const { return id_; }
  QToolBar* Bar() const { return bar_; }

 private:
  DockingFrame* frame_ = nullptr;
  // Qt deletes the bars with the frame's widget.
  QPointer<QToolBar> bar_;
  uint32_t id_ = 0;
};

// The status bar: panes side by side, the first one stretching.
class StatusBar {
 public:
  // Indicator ids of the keyboard locks.
  static constexpr uint32_t kCapsLock = 0xE701, kNumLock = 0xE702, kScrollLock = 0xE703;
  bool Create(DockingFrame& frame);
  // `ids`: 0 for a text pane, or an indicator id. False when there is no bar.
  bool SetIndicators(const std::vector<uint32_t>& ids);
  size_t PaneCount() const { return panes_.size(); }
  void SetPaneText(size_t index, const std::wstring& text);
  std::wstring PaneText(size_t index) const;
  void SetPaneWidth(size_t index, int width);
  int PaneWidth(size_t index) const;
  void SetPaneTextColour(size_t index, uint8_t r, uint8_t g, uint8_t b);
  // Shows the indicators' states (each lock's name, or nothing when off).
  void UpdateIndicators(bool caps, bool num, bool scroll);
  QLabel* Pane(size_t index) const { return index < panes_.size() ? panes_[index] : nullptr; }

 private:
  DockingFrame* frame_ = nullptr;
  std::vector<QLabel*> panes_;
  std::vector<uint32_t> ids_;
};

// A docking bar: a window of the window layer shown in a dock of the frame.
// The window's own content (a pane of a later kind) is its child.
class DockingBar : public bvui::Window {
 public:
  ~DockingBar() override;
  // Makes the bar's window in the frame, docked right and not visible, at
  // the size of `made` (null: 256 x 256).
  bool CreateBar(DockingFrame& frame, const std::wstring& title, uint32_t id, const RECT* made = nullptr);
  void DestroyBar();
  bool HasBarWindow() const { return dock_ != nullptr && IsWindow(); }
  // Docks at the side of `alignment`, placed last.
  void DockTo(int alignment);
  void FloatAt(const RECT& rect);
  // Shows or hides the bar (activation brings it to the front).
  void ShowBar(bool show, bool activate);
  bool IsBarVisible() const;
  bool IsFloating() const;
  int Alignment() const { return alignment_; }
  // The title of the bar's tab and frame (the window's own text stays).
  void SetBarTitle(const std::wstring& title);
  // What the user may do with the bar besides moving it: float it, close
  // it, dock it (a bar that may not dock floats).
  void SetAbilities(bool mayFloat, bool mayClose, bool mayDock);
  // The kit has no sliding auto-hide: a bar is never in that mode.
  bool IsAutoHideMode() const { return false; }
  // Takes the window out of its dock to fill `host` (a child frame), or
  // gives it back to its dock (null).
  void AttachToHost(bvui::Window* host);
  bvui::Window* Host() const { return host_; }
  QDockWidget* Dock() const { return dock_; }
  // The width a bar docked at the left or right takes when it is shown
  // after docking: its window's width when it was made.
  int DockedWidth() const { return dockedWidth_; }
  // The height a bar docked at the top or bottom takes likewise.
  int DockedHeight() const { return dockedHeight_; }

 private:
  // Gives a bar docked at a side its docked width, once it shows.
  void FitDockedWidth();

  DockingFrame* frame_ = nullptr;
  QPointer<QDockWidget> dock_;
  bvui::Window* host_ = nullptr;
  int alignment_ = kAlignRight;
  int dockedWidth_ = 0;
  int dockedHeight_ = 0;
  bool widthPending_ = false;
};

// The frame's kit: the Qt main window inside `owner`'s widget, its client
// area (a window that lays its child windows over each other, each at the
// full size) and the bars.
class DockingFrame {
 public:
  DockingFrame() = default;
  ~DockingFrame();
  DockingFrame(const DockingFrame&) = delete;
  DockingFrame& operator=(const DockingFrame&) = delete;

  // Builds the kit inside the owner's widget; false when it has none.
  bool Create(bvui::Window& owner);
  bool Exists() const { return main_ != nullptr; }
  bvui::Window* Owner() const { return owner_; }
  QMainWindow* Main() const { return main_; }
  // The client area: child frames are its child windows, each filling it.
  bvui::Window& Client() { return *client_; }
  // Makes `child` fill the client area (called when a child frame is made).
  void AddClientChild(bvui::Window& child);
  // Lets `widget` fill `host`'s widget, now and after each resize.
  static void FillWith(bvui::Window& host, QWidget* widget);
  static void FillWith(bvui::Window& host, bvui::Window& content) { FillWith(host, content.Widget()); }
  // The menu bar of the frame shows `menu`; its commands go to `owner`.
  void SetMenuBar(const bvui::Menu& menu, bvui::Window* owner);

 private:
  bvui::Window* owner_ = nullptr;
  QPointer<QMainWindow> main_;
  std::unique_ptr<bvui::Window> client_;
};

}  // namespace bvkit
