// A tab window: a row of tabs over the pages it holds, one page shown at a
// time. The pages are child windows of the tab window (dialog pages made
// with CreateChild, or any window); each fills the area under the tabs.
// Commands the pages send or post to the tab window (OK and Cancel of a
// dialog page) go on to the tab window's parent.
//
// Changing the shown tab (the user's click or SetActiveTab) asks
// OnChangingActiveTab first: the base sends WM_NOTIFY with
// kTabChangingNotice to the parent, whose answer other than 0 refuses the
// change. Once another tab is shown, OnActiveTabChanged: the base sends
// kTabChangedNotice. The record is an NMHDR from the tab window.
#pragma once

#include <string>
#include <vector>

#include "ui/gdi/gdi.h"
#include "ui/win/types.h"
#include "ui/win/window.h"

class QTabBar;

namespace bvui {

class TabWindow : public Window {
 public:
  static constexpr int32_t kTabChangingNotice = -552;
  static constexpr int32_t kTabChangedNotice = -551;

  // Adds a page as the last tab, labelled `label`; its index, -1 when the
  // page is not a child window of this one. The first page is shown.
  int AddTab(Window& page, const std::wstring& label);
  int GetTabsNum() const { return static_cast<int>(pages_.size()); }
  Window* GetTabWnd(int index) const;
  std::wstring GetTabLabel(int index) const;
  int GetActiveTab() const { return active_; }
  // Shows the page at `index`; false when there is none.
  bool SetActiveTab(int index);
  // The area the pages fill, in client coordinates.
  RECT PageArea() const;
  // The font of the tab labels.
  void SetTabFont(const gdi::Font& font);

 protected:
  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;
  void PreCreate() override;
  // Before the tab at `index` is shown in place of another: false refuses.
  virtual bool OnChangingActiveTab(int index);
  // After the tab at `index` became the shown one.
  virtual void OnActiveTabChanged(int index);

 private:
  void Layout();
  LRESULT NotifyParent(int32_t code);

  QTabBar* bar_ = nullptr;
  // By handle: a page that is gone is skipped, never reached.
  std::vector<HWND> pages_;
  int active_ = -1;
};

}  // namespace bvui
