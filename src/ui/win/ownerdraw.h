// Owner-drawn push buttons: a window with the rules of a push button (the
// mouse pressed and released over it, or Space, clicks it; the click goes
// to the parent as WM_COMMAND with BN_CLICKED, the control id and the
// button's handle) that leaves its face to DrawItem, called on each paint
// with the classic owner-draw record. The button takes the focus when
// pressed and shows it in the record's state.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/gdi/gdi.h"
#include "ui/win/messagemap.h"
#include "ui/win/window.h"

namespace bvui {

// Owner-draw records and states.
inline constexpr uint32_t ODT_BUTTON = 4;
inline constexpr uint32_t ODA_DRAWENTIRE = 0x0001;
inline constexpr uint32_t ODS_SELECTED = 0x0001;
inline constexpr uint32_t ODS_GRAYED = 0x0002;
inline constexpr uint32_t ODS_DISABLED = 0x0004;
inline constexpr uint32_t ODS_CHECKED = 0x0008;
inline constexpr uint32_t ODS_FOCUS = 0x0010;

struct DRAWITEMSTRUCT {
  uint32_t CtlType = ODT_BUTTON;
  uint32_t CtlID = 0;
  uint32_t itemID = 0;
  uint32_t itemAction = ODA_DRAWENTIRE;
  uint32_t itemState = 0;
  HWND hwndItem = 0;
  gdi::DC* hDC = nullptr;
  RECT rcItem;
};

// Button messages, check states and styles.
inline constexpr uint32_t WM_SETFONT = 0x0030;
inline constexpr uint32_t WM_GETFONT = 0x0031;
inline constexpr uint32_t BM_GETCHECK = 0x00F0;
inline constexpr uint32_t BM_SETCHECK = 0x00F1;
inline constexpr uint32_t BM_GETSTATE = 0x00F2;
inline constexpr uint32_t BM_CLICK = 0x00F5;
inline constexpr WPARAM BST_UNCHECKED = 0;
inline constexpr WPARAM BST_CHECKED = 1;
inline constexpr WPARAM BST_INDETERMINATE = 2;
inline constexpr LRESULT BST_PUSHED = 4;
inline constexpr LRESULT BST_FOCUS = 8;
inline constexpr uint32_t BS_PUSHBUTTON = 0x0000;
inline constexpr uint32_t BS_CHECKBOX = 0x0002;
inline constexpr uint32_t BS_AUTOCHECKBOX = 0x0003;
inline constexpr uint32_t BS_RADIOBUTTON = 0x0004;
inline constexpr uint32_t BS_AUTORADIOBUTTON = 0x0009;
inline constexpr uint32_t BS_OWNERDRAW = 0x000B;
inline constexpr uint32_t BS_TYPEMASK = 0x000F;
inline constexpr uint32_t BS_BITMAP = 0x0080;

class OwnerDrawButton : public Window {
  BV_DECLARE_MESSAGE_MAP()

 public:
  // The button's font (WM_GETFONT answers a pointer to it); 8-point Tahoma
  // unless set.
  void SetFont(const gdi::Font& font);
  const gdi::Font& GetFont() const { return font_; }
  // Pressed by the mouse or the Space key and not yet released.
  bool IsPushed() const { return pushed_; }
  // Clicks the button as the user does: BN_CLICKED to the parent.
  void Click();

 protected:
  virtual void DrawItem(DRAWITEMSTRUCT& item) = 0;
  // The state bits the next DrawItem gets.
  uint32_t ItemState() const;

  // The button's handling, for derived maps that handle a message first.
  LRESULT OnPaint(WPARAM, LPARAM);
  LRESULT OnLButtonDown(WPARAM, LPARAM);
  LRESULT OnMouseMove(WPARAM, LPARAM);
  LRESULT OnLButtonUp(WPARAM, LPARAM);
  LRESULT OnKeyDown(WPARAM, LPARAM);
  LRESULT OnKeyUp(WPARAM, LPARAM);
  LRESULT OnFocus(WPARAM, LPARAM);
  LRESULT OnKillFocus(WPARAM, LPARAM);
  LRESULT OnClick(WPARAM, LPARAM);
  LRESULT OnGetFont(WPARAM, LPARAM);
  LRESULT OnGetState(WPARAM, LPARAM);

 private:
  void SetPushed(bool pushed);

  gdi::Font font_{L"Tahoma", 8};
  bool pushed_ = false;
  bool tracking_ = false;  // the mouse button went down on the button
  bool space_ = false;     // Space went down on the button
};

// The child windows of a window (those of the layer), in creation order.
std::vector<Window*> ChildWindowsOf(const Window& parent);

}  // namespace bvui
