// The dialog tab window: a tab window whose pages are child dialogs, each
// tab labelled with its page's caption. A host dialog puts it in place of a
// placeholder control and adds its pages by template. Before a page becomes
// the shown tab, the page's OnActivatePage runs and the page repaints; the
// host is then told and may refuse the change (see bvui::TabWindow).
// Ctrl+Tab and Ctrl+Page Down show the next page from anywhere in the tab
// window, Ctrl+Shift+Tab and Ctrl+Page Up the previous one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/gdi/gdi.h"
#include "ui/kit/tabwindow.h"
#include "ui/win/childdialog.h"
#include "ui/win/window.h"

namespace bvctl {

struct DlgTabPage {
  std::wstring title;
  uint32_t templateId = 0;
  bvui::CChildDialog* dialog = nullptr;  // not owned
};

class CDlgTabCtrl : public bvui::TabWindow {
 public:
  CDlgTabCtrl() = default;
  ~CDlgTabCtrl() override;

  // Makes the tab window where `placeholder` stands in `dialog`, right
  // after it in the tab order, and hides the placeholder. False without a
  // placeholder.
  bool ReplaceControl(Window& dialog, Window* placeholder);
  // Makes the tab window (tabs at the top, labels in 9-point Tahoma).
  bool CreateTabs(Window* parent, const RECT& rect);
  // Adds `dialog` as the last page: made from `template_id` with the tab
  // window as its parent when it has no window yet, or kept as it is when
  // its owner made it already; its caption labels the tab.
  void AddPage(uint32_t template_id, bvui::CChildDialog* dialog);

  int GetPageCount() const { return static_cast<int>(pages_.size()); }
  const DlgTabPage* GetPage(int index) const;

 protected:
  bool OnChangingActiveTab(int index) override;
  void OnActiveTabChanged(int index) override;
  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;
  bool PreTranslateMessage(Window& target, uint32_t msg, WPARAM wparam, LPARAM lparam) override;

 private:
  std::vector<DlgTabPage> pages_;
  bvui::gdi::Font tab_font_;
};

}  // namespace bvctl
