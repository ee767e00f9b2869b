// The colour popup and the colour picker.
//
// CXColorMenuXP is the popup window that hosts the colour page; it stays
// open while the page picks a colour from the screen.
//
// CXColorPickerXP is a drop-down field that shows its colour as a swatch
// (hatched for no colour). A click, F4, Alt+Down or Space opens the popup
// below it. When the popup closes the picker keeps the new colour (OK or a
// plain close) or goes back to the one it had (Cancel), and tells its
// parent, in this order:
//   WM_COMMAND CBN_CLOSEUP
//   WM_COMMAND CBN_SELENDOK, or CBN_SELENDCANCEL after Cancel
//   only when its colour changed: WM_COMMAND CBN_SELCHANGE, then the
//   registered message ColourPickerMessage() with wparam the new colour
//   (kNoColour for none) and lparam the control id.
// While disabled it shows silver and keeps its colour for when it is
// enabled again.
#pragma once

#include <cstdint>
#include <memory>

#include "controls/colourdialog.h"
#include "controls/popup.h"
#include "ui/win/window.h"

namespace bvctl {

inline constexpr uint16_t CBN_CLOSEUP = 8;
inline constexpr uint16_t CBN_SELENDOK = 9;
inline constexpr uint16_t CBN_SELENDCANCEL = 10;
inline constexpr uint16_t CBN_PICKER_SELCHANGE = 1;

// The registered message the picker sends its parent when its colour
// changes.
uint32_t ColourPickerMessage();

class CXColorMenuXP : public CWndMenu {
 public:
  bool KeepOpen(Window* new_window) override;
};

class CXColorPickerXP : public bvui::Window {
 public:
  CXColorPickerXP();
  ~CXColorPickerXP() override;

  void SetColour(COLORREF colour);
  COLORREF GetColour() const { return shown_; }
  void SetShowNone(bool on) { show_none_ = on; }
  // Data exchange: saving reads the shown colour into `value`; loading
  // sets the picker's colour from it.
  void Exchange(bool save, COLORREF& value);

  void ShowColourPopup();
  CXColorMenuXP* Popup() const { return popup_.get(); }
  CXColorDialogXP* Dialog() const { return dialog_.get(); }

 protected:
  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;

 private:
  static void OnPopupClosed(CWndMenu* popup, int code, void* data);
  void ApplyColour(COLORREF colour, bool accepted);
  void Notify(uint16_t code);
  void Paint();
  void Redraw();

  COLORREF shown_;
  COLORREF colour_;
  bool show_none_ = false;
  std::unique_ptr<CXColorMenuXP> popup_;
  std::unique_ptr<CXColorDialogXP> dialog_;
};

}  // namespace bvctl
