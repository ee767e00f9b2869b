// Dialog pages that live inside another window: the pages of tab windows,
// of panes and of popup windows.
//
// A page is made from its own template as a child of its host
// (CreateChild). Whatever the template says, it is a borderless child
// control: its caption, system menu, sizing frame and pop-up styles are
// taken away as it is made. OK and Cancel (Enter and Escape in the page) are
// posted to the host as WM_COMMAND 1 and 2; the page stays open, closing is
// the host's decision. A host may fit the page onto a rectangle of the
// screen (MoveToRect).
//
// A page that is shown as a dialog of its own (popup mode), or one told not
// to forward (SetForwardToParent(false)), ends on OK and Cancel as any
// dialog does. Tab windows call OnActivatePage before a page becomes the
// shown tab.
#pragma once

#include <cstdint>

#include "ui/win/dialog.h"

namespace bvui {

class CChildDialog : public Dialog {
 public:
  explicit CChildDialog(uint32_t template_id = 0) : Dialog(template_id) {}

  // Moves and sizes the page to `screen` (screen coordinates) inside its
  // parent, without activating it or changing its place among its
  // siblings. `hint` is for the pages that lay out their own controls.
  virtual void MoveToRect(intptr_t hint, const RECT& screen);

  // The styles a page's window takes as it is made, from the ones it had.
  static uint32_t ChildStyle(uint32_t style) { return (style & 0x1F33FBFFu) | WS_CHILD | DS_CONTROL; }

  // Called before a tab window shows the page; the base does nothing.
  virtual void OnActivatePage() {}

  bool ForwardsToParent() const { return forward_to_parent_; }
  void SetForwardToParent(bool on) { forward_to_parent_ = on; }
  bool InPopupMode() const { return popup_mode_; }
  // Popup mode: the page is a dialog of its own; its styles are left as
  // the template gives them. Set before the window is made.
  void SetPopupMode() { popup_mode_ = true; }
  void ClearPopupMode() { popup_mode_ = false; }

 protected:
  // Subclasses call these after their own work.
  void OnOK() override;
  void OnCancel() override;
  void PreCreate() override;
  // WM_CLOSE from the host of a page that forwards is no Cancel: the host
  // closes it (a map's own WM_CLOSE handler still hears it).
  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;

 private:
  void PostToParent(uint32_t command);

  bool forward_to_parent_ = true;
  bool popup_mode_ = false;
};

}  // namespace bvui
