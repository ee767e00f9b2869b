// Docking panes that carry dialogs.
//
// CPaneDlgWrapper is a docking bar of the kit that makes child dialogs
// from dialog templates inside itself, places each by percentages of its
// client area when it is made, owns them, and lays them out again when the
// bar is resized: the pane with the control id 1134 splits its client area
// between the dialogs of templates 1080 (a strip of 60 pixels at the top),
// 1048 (the left half below it) and 1047 (the right half); every other pane
// stretches each of its dialogs over the whole client area. The pane's
// keyboard focus and its enabled state pass to its dialogs; commands the
// pane gets and does not handle itself go on to its dialogs.
//
// BVPaneDialog is a docking pane of the kit made the way a dialog bar is
// (parent, caption, style, id) whose child controls take their values
// through data exchange when it is made, and their enabled states from the
// command-UI handlers of the frame.
#pragma once

#include <cstdint>
#include <vector>

#include "controls/anchor.h"
#include "ui/kit/docking.h"
#include "ui/win/dialog.h"
#include "ui/win/messagemap.h"

namespace bvctl {

class CPaneDlgWrapper : public bvkit::DockingBar {
 public:
  // The pane whose dialogs share its client area by the split layout.
  static constexpr uint32_t kSplitPaneId = 1134;
  static constexpr int kSplitHeader = 1080, kSplitLeft = 1048, kSplitRight = 1047;
  static constexpr int kSplitHeaderHeight = 60;

  // One hosted dialog.
  struct Registry {
    // The dialog template; 0 makes no dialog.
    int templateId = -1;
    // The dialog to make; null: the pane makes a plain page.
    bvui::Dialog* dialog = nullptr;
    // Kept with the record for its owner.
    int32_t extra[4] = {64, 64, 64, 64};
    // The dialog's first rectangle in percent of the client area: left and
    // right of its width, top and bottom of its height.
    RECT placement{0, 0, 100, 100};
  };

  CPaneDlgWrapper();
  // Deletes every hosted dialog, those a caller passed in as well.
  ~CPaneDlgWrapper() override;

  // Makes the pane in `frame` and its dialog from the template (see the
  // record form); the template id and the dialog stay in the pending record.
  bool CreatePane(const wchar_t* caption, bvkit::DockingFrame& frame, uint32_t id, uint32_t style, const RECT& rect,
                  int templateId, bvui::Dialog* dialog);
  // Makes the pane (docked at the right; shown when `style` has WS_VISIBLE)
  // and, unless the record's template id is 0, the record's dialog as a
  // page of the pane, placed by its percentages. A null caption gives the
  // pane the dialog's caption. False only when the pane's window could not
  // be made; a dialog that could not be made is not registered (a page the
  // pane made for it is deleted, one passed in stays its caller's). Called
  // again on a pane that exists, it adds the record's dialog to it (the
  // frame, id and rectangle are then not used).
  bool CreatePane(const wchar_t* caption, bvkit::DockingFrame& frame, uint32_t id, uint32_t style, const RECT& rect,
                  const Registry& record);
  // Hides the pane (keeping its window and dialogs); with `deleteSelf` the
  // pane then deletes itself: only for a pane made with new that nobody
  // else deletes.
  void ClosePane(bool deleteSelf);
  bool IsPaneVisible() const;
  void HidePane();
  bvui::Dialog* GetFirstDialog() const;
  // The largest width and the largest height of the hosted dialogs' window
  // rectangles; (0, 0) without dialogs.
  SIZE GetMaxDialogSize() const;
  // Places one dialog by the split layout for a client area of cx x cy and
  // repaints it (`sizeType` is not used).
  static void LayoutSplitDialog(bvui::Dialog* dialog, int templateId, int sizeType, int cx, int cy);

  const std::vector<Registry>& Registries() const { return registries_; }
  // The pane's window rectangle when it was made, and each dialog's first
  // rectangle under its handle (kept for the owner; resizing does not apply
  // them).
  const ControlAnchorMap& Anchors() const { return anchors_; }
  const Registry& Pending() const { return pending_; }

  // The pane's own commands first, then its dialogs' in order. OK and
  // Cancel, which the pages hand to their host, go no further.
  bool OnCmdMsg(uint32_t id, int code, bvui::CmdUI* ui) override;

  BV_DECLARE_MESSAGE_MAP()
  LRESULT OnSize(WPARAM type, LPARAM size);
  LRESULT OnPaint(WPARAM, LPARAM);
  LRESULT OnSetFocus(WPARAM, LPARAM);
  LRESULT OnActivate(WPARAM state, LPARAM);
  LRESULT OnEnable(WPARAM enable, LPARAM);

 private:
  void DeleteDialogs();

  std::vector<Registry> registries_;
  ControlAnchorMap anchors_;
  Registry pending_;
};

class BVPaneDialog : public bvkit::DockingBar {
 public:
  BVPaneDialog();
  ~BVPaneDialog() override;

  // Makes the pane (200 x 200, docked at the right, shown when `style` has
  // WS_VISIBLE) and then initialises it (OnInitPane); true only when both
  // succeed.
  bool Create(bvkit::DockingFrame& frame, const wchar_t* caption, uint32_t style, uint32_t id);
  // The same with the caption "SSS"; the template id is not used.
  bool Create(bvkit::DockingFrame& frame, uint32_t templateId, uint32_t style, uint32_t id);

  // Moves the member values into the controls (DoDataExchange with
  // saving false).
  virtual bool OnInitPane();
  // Runs the data exchange: `save` true reads the controls into the
  // members, false writes the members into the controls.
  bool UpdateData(bool save);
  // Enables or disables each child window of the pane by the command-UI
  // handlers that `target` reaches for its control id; a control nobody handles is
  // disabled when `disableIfNoHandler` is set, else left alone.
  virtual void OnUpdateCmdUI(bvui::Window* target, bool disableIfNoHandler);

  // How often the pane asks the frame for its controls' states while it is
  // shown (the frame's idle update of its bars).
  static constexpr uint32_t kUpdatePeriodMs = 250;
  static constexpr uintptr_t kUpdateTimer = 0xB7;

 protected:
  // The exchanges of a derived pane; the base has none.
  virtual void DoDataExchange(bool save);

  BV_DECLARE_MESSAGE_MAP()
  LRESULT OnTimer(WPARAM id, LPARAM);
  LRESULT OnShowWindow(WPARAM shown, LPARAM);

 private:
  bvkit::DockingFrame* frame_ = nullptr;
};

// Enables or disables the child windows of `owner` by the command-UI
// handlers `target` reaches for their control ids (the framework's update
// of dialog controls); windows with id 0 or IDC_STATIC are passed over,
// and only push buttons are disabled for want of a handler.
void UpdateDialogControls(bvui::Window& owner, bvui::Window* target, bool disableIfNoHandler);

}  // namespace bvctl
