// Drop-down buttons.
//
// CMenuDDown is a small window that the program draws itself: a caption
// field and a drop-down arrow button. A click on it drops a popup menu
// under it (FillMenu fills it, OnMenuCommand hears the choice), or, in
// command mode, posts WM_COMMAND with its control id and handle to its
// parent. A press released outside the window, or after the pointer left
// it, is no click; a disabled button ignores presses. Space and F4, or
// Alt+Down, click it from the keyboard.
//
// CDlgDDown drops a popup window (CWndMenu) hosting a child dialog instead
// of a menu, under the control it is attached to. Bindings copy texts into
// controls of the hosted dialog before it drops, and back when it closes
// with anything but Cancel.
//
// CEditExt is an edit field that selects its whole text on Ctrl+A.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "controls/popup.h"
#include "ui/gdi/gdi.h"
#include "ui/win/dialog.h"
#include "ui/win/menu.h"
#include "ui/win/window.h"

namespace bvctl {

class CMenuDDown : public Window {
 public:
  CMenuDDown() = default;
  ~CMenuDDown() override;

  // Makes the button as a child of `parent` (style | WS_CHILD).
  bool CreateButton(Window* parent, uint32_t id, uint32_t style, const RECT& rect);
  // Makes the button where `placeholder` stands, right after it in the tab
  // order, and hides the placeholder.
  bool CreateInPlaceOf(Window* parent, uint32_t id, uint32_t style, Window& placeholder);

  void SetCommandMode() { command_mode_ = true; }
  bool InCommandMode() const { return command_mode_; }
  // The caption's font (null: the window's own).
  void SetCaptionFont(const bvui::gdi::Font* font, bool redraw = true);
  void SetCaption(const std::wstring& text, bool button_at_left = false);
  const std::wstring& GetCaption() const { return caption_; }
  bool ButtonAtLeft() const { return button_at_left_; }
  // Width of the caption's text; height of "ABC" and 4 pixels.
  SIZE GetIdealSize() const;
  bvui::Menu& GetDropMenu() { return drop_menu_; }
  void EnableButton(bool on);
  bool IsButtonEnabled() const { return button_enabled_; }
  bool IsHover() const { return hover_; }
  bool IsPressed() const { return pressed_; }

  // The parts of the client area: the square button at one end, the
  // caption field in the rest.
  RECT ButtonRect() const;
  RECT CaptionRect() const;

 protected:
  // A press on the window released on it.
  virtual void OnButtonClick();
  // The chosen menu command and its text.
  virtual void OnMenuCommand(uint32_t /*id*/, const std::wstring& /*text*/) {}
  // Shows the drop-down (a point of (-1, -1) stands for the cursor's).
  virtual void OnDropDown(Window* window, POINT point);
  // Fills the drop menu, emptied before; false shows nothing.
  virtual bool FillMenu() { return true; }

  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;
  // The drop menu's items show as the menu has them (enabled unless
  // MF_GRAYED, checked with MF_CHECKED).
  bool OnCmdMsg(uint32_t id, int code, bvui::CmdUI* ui) override;
  // The control id the button was made with.
  uint32_t ControlId() const { return control_id_; }
  void SetControlId(uint32_t id) { control_id_ = id; }

 private:
  void Paint();
  void SetHover(bool on);

  const bvui::gdi::Font* caption_font_ = nullptr;
  bvui::Menu drop_menu_;
  bool button_at_left_ = false;
  std::wstring caption_;
  bool hover_ = false;
  bool pressed_ = false;
  bool captured_ = false;
  bool button_enabled_ = true;
  bool command_mode_ = false;
  uint32_t control_id_ = 0;
};

// A text copied into a control of the hosted dialog and back: from a
// window's text, from a string, or both (the string wins going in; both
// take the control's text coming back).
struct DDownBinding {
  Window* window = nullptr;
  std::wstring* text = nullptr;
  int controlId = -1;
};

class CDlgDDown : public CMenuDDown {
 public:
  // The control ids and dialog templates of the two ways of making one.
  static constexpr uint32_t kDropButtonId = 15155;
  static constexpr uint32_t kDropButtonTemplate = 1057;
  static constexpr uint32_t kInPlaceId = 15310;
  static constexpr uint32_t kInPlaceTemplate = 1108;
  // The control of template 1057 that a text binding fills.
  static constexpr int kTextControl = 15230;

  CDlgDDown() = default;
  ~CDlgDDown() override;

  // Makes the drop button as a square at the right end of `control` (which
  // narrows by it) in `dialog`.
  bool AttachTo(Window& dialog, Window& control);
  // Makes the button (id 15155) with the popup hosting a page of template
  // 1057.
  bool CreateDropButton(Window* parent, const RECT& rect);
  // Makes the button (id 15310) in place of `placeholder`, with the popup
  // hosting `dialog` (null: a page of template 1108).
  bool CreateInPlaceOf(Window* parent, Window& placeholder, bvui::Dialog* dialog);

  // Where the popup drops under the button (or the attached control and
  // the button): 0 at the left, 1 centred, 2 ending at the left edge; any
  // other value at the point of the drop.
  void SetAlignment(int value) { alignment_ = value; }
  int GetAlignment() const { return alignment_; }
  CWndMenu& GetPopup() { return popup_; }
  Window* AttachedControl() const { return attached_control_; }

  void ClearBindings() { bindings_.clear(); }
  void AddTextBinding(std::wstring* text);
  void AddWindowBinding(Window* window, int control_id);
  const std::vector<DDownBinding>& Bindings() const { return bindings_; }

 protected:
  // Called as the popup closes, before it closes its page: with any code
  // but 2 (Cancel) the bound texts take the page's values. The number of
  // bindings written, 0 for none.
  virtual int OnPopupResult(int code);
  void OnDropDown(Window* window, POINT point) override;
  bool FillMenu() override;

 private:
  static void PopupClosed(CWndMenu* popup, int code, void* data);
  bvui::ControlWindow* BoundControl(const DDownBinding& binding) const;

  std::vector<DDownBinding> bindings_;
  CWndMenu popup_;
  Window* attached_control_ = nullptr;
  int alignment_ = 1;
};

class CEditExt : public bvui::ControlWindow {
 public:
  CEditExt() : bvui::ControlWindow(bvsys::ResControlKind::kEdit) {}

 protected:
  bool PreTranslateMessage(Window& target, uint32_t msg, WPARAM wparam, LPARAM lparam) override;
};

}  // namespace bvctl
