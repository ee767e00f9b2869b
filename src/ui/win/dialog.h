// Dialogs: windows made from a dialog template of the language resources
// and run modally (DoModal runs a nested event loop until EndDialog) or
// modelessly (Create).
//
// The template's controls become child windows with their control ids: a
// button sends WM_COMMAND (BN_CLICKED) to the dialog, an edit field
// WM_COMMAND (EN_CHANGE). Command 1 (IDOK) calls OnOK, command 2
// (IDCANCEL, also the Escape key and closing the window) OnCancel; the
// defaults end the dialog with that id.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/resfile.h"
#include "ui/gdi/gdi.h"
#include "ui/win/window.h"

class QEventLoop;
class QImage;

namespace bvui {

// A control of a dialog or of any window: a window shown by a Qt control,
// which notifies its parent with WM_COMMAND (a button, check box or radio
// button BN_CLICKED; an edit field EN_CHANGE when its text changes,
// EN_RETURN when Enter is pressed in it; a drop-down list CBN_SELCHANGE
// when the user picks another entry). The radio buttons of one parent
// window are one group: checking one unchecks the others.
class ControlWindow : public Window {
 public:
  explicit ControlWindow(bvsys::ResControlKind kind) : kind_(kind) {}
  bvsys::ResControlKind Kind() const { return kind_; }
  // The control's text: a label's, an edit field's or a button's.
  void SetText(const std::wstring& text);
  std::wstring GetText() const;
  // A button's picture, shown at its own size in place of the text (a
  // null image: none).
  void SetImage(const QImage& image);
  void SetImage(const gdi::Bitmap& image);
  // An edit field's selection, from `start` to `end` (EM_SETSEL: 0 and -1
  // select the whole text); the caret goes to its end and stays in view.
  void SetSel(int start, int end);
  // Check boxes and radio buttons.
  void SetCheck(bool on);
  bool GetCheck() const;
  // Drop-down lists: entries in the order added (never sorted); a
  // selection set here notifies nobody.
  int AddString(const std::wstring& text);
  void ResetContent();
  int GetCount() const;
  int GetCurSel() const;  // -1: none
  void SetCurSel(int index);
  // The control's font (WM_SETFONT), and the colours of an edit field's
  // text and ground.
  void SetFont(const gdi::Font& font);
  void SetColours(gdi::COLORREF text, gdi::COLORREF background);
  // The width of a text in the control's font, in pixels.
  int TextWidth(const std::wstring& text) const;
  // The size the control needs for its text or picture (a button's ideal
  // size).
  SIZE GetIdealSize() const;
  // The tip shown while the mouse rests on the control (empty: none).
  void SetTipText(const std::wstring& tip);
  // Sends WM_COMMAND with `code` from the control shown by `widget` to its
  // parent.
  static void Notify(QWidget* widget, uint16_t code);

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
  // ES_RIGHT: an edit field's text stands at its right; ES_PASSWORD: it
  // shows as dots.
  void ApplyStyle() override;

 private:
  bvsys::ResControlKind kind_;
};

class Dialog : public Window {
 public:
  // `template_id` names the dialog template; 0 for an empty dialog.
  explicit Dialog(uint32_t template_id = 0, Window* parent = nullptr);
  ~Dialog() override;

  // Runs the dialog modally: makes it, sends WM_INITDIALOG (OnInitDialog),
  // shows it and waits until EndDialog; returns the result given there, or
  // -1 when the window could not be made (no template). The owner is
  // disabled meanwhile.
  intptr_t DoModal();
  // Ends the dialog with `result`: a modal run returns it.
  void EndDialog(intptr_t result);
  // Makes the dialog modeless (shown at once).
  bool CreateModeless();
  // Makes the dialog a child window of `parent` at its top-left corner,
  // at the template's size, and shows it: a page embedded in a host.
  bool CreateChild(Window& parent);

  bool IsModalRunning() const { return loop_ != nullptr; }
  // The window a top-level dialog belongs to (given at construction).
  Window* GetOwner() const { return owner_; }
  uint32_t TemplateId() const { return template_id_; }

  ControlWindow* Control(uint32_t id) const;
  void SetDlgItemText(uint32_t id, const std::wstring& text);
  std::wstring GetDlgItemText(uint32_t id) const;
  // Moves the focus to the next (prev 0) or previous control, or with
  // `handle` set to the control `target` (WM_NEXTDLGCTL).
  void NextDlgCtrl(WPARAM target, bool handle);

  // The template: its controls are made before WM_INITDIALOG. A test or a
  // dialog without a resource may set one itself.
  void SetTemplate(const bvsys::ResDialog& dialog) { template_ = dialog; }

 protected:
  virtual bool OnInitDialog() { return true; }
  virtual void OnOK() { EndDialog(1); }
  virtual void OnCancel() { EndDialog(2); }

  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;
  QWidget* CreateWidget(QWidget* parent) override;

 private:
  bool Make(Window* child_of = nullptr);

  uint32_t template_id_;
  Window* owner_;
  std::optional<bvsys::ResDialog> template_;
  std::vector<std::unique_ptr<ControlWindow>> controls_;
  QEventLoop* loop_ = nullptr;
  intptr_t result_ = 0;
  bool ended_ = false;
  bool child_ = false;
};

}  // namespace bvui
