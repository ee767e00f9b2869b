/*
 * Keeps a QTabBar and a list of page handles in step, so that tab i always belongs to page i and
 * one page shows below the tabs. A click reaches SetActiveTab through currentChanged, a program's
 * call reaches it directly, and both then pass the same hook, layout and show or hide steps. Code
 * here that alters the bar's tabs or current index blocks its signals first, so SetActiveTab is
 * not entered a second time. PreCreate must come before AddTab, which takes no page while there is
 * no bar.
 */
#include "ui/kit/tabwindow.h"

#include <QSignalBlocker>
#include <QTabBar>
#include <algorithm>
#include <QWidget>

namespace bvui {

void TabWindow::PreCreate() {
  bar_ = new QTabBar(Widget());
  bar_->setDrawBase(true);
  bar_->setExpanding(false);
  QObject::connect(bar_, &QTabBar::currentChanged, bar_, [this](int index) {
    // A refused change puts the bar back on the tab that stays shown.
    if (!SetActiveTab(index) && bar_ && active_ >= 0 && bar_->currentIndex() != active_) {
      const QSignalBlocker quiet(bar_);
      bar_->setCurrentIndex(active_);
    }
  });
  bar_->show();
  Layout();
}

int TabWindow::AddTab(Window& page, const std::wstring& label) {
  if (!bar_ || page.GetParent() != this || !page.IsWindow()) return -1;
  pages_.push_back(page.GetSafeHwnd());
  const int index = GetTabsNum() - 1;
  {
    // The first tab added to an empty QTabBar becomes current and would emit currentChanged; the
    // one activation is the SetActiveTab call below.
    const QSignalBlocker quiet(bar_);
    bar_->addTab(QString::fromStdWString(label));
  }
  if (active_ < 0) {
    SetActiveTab(index);
  } else {
    page.ShowWindow(SW_HIDE);
    Layout();
  }
  return index;
}

Window* TabWindow::GetTabWnd(int index) const {
  return index >= 0 && index < GetTabsNum() ? Window::FromHandle(pages_[static_cast<size_t>(index)]) : nullptr;
}

std::wstring TabWindow::GetTabLabel(int index) const {
  return bar_ && index >= 0 && index < bar_->count() ? bar_->tabText(index).toStdWString() : std::wstring();
}

bool TabWindow::SetActiveTab(int index) {
  if (index < 0 || index >= GetTabsNum()) return false;
  // Asking for the tab already shown skips both hooks but still redoes the layout and page
  // visibility.
  const bool change = index != active_;
  if (change) {
    // Copied before the hook, so that the test after it can ask about the window before reading
    // any member.
    const HWND self = GetSafeHwnd();
    if (!OnChangingActiveTab(index)) return false;
    // The hook may have ended the window or its pages.
    if (!bvui::IsWindow(self) || index >= GetTabsNum()) return false;
  }
  active_ = index;
  if (bar_ && bar_->currentIndex() != index) {
    const QSignalBlocker quiet(bar_);
    bar_->setCurrentIndex(index);
  }
  Layout();
  for (int i = 0; i < GetTabsNum(); ++i)
    if (Window* page = GetTabWnd(i)) page->ShowWindow(i == index ? SW_SHOW : SW_HIDE);
  if (change) OnActiveTabChanged(index);
  return true;
}

// NotifyParent answers 0 when there is no parent, so the change then goes ahead.
bool TabWindow::OnChangingActiveTab(int) { return NotifyParent(kTabChangingNotice) == 0; }

void TabWindow::OnActiveTabChanged(int) { NotifyParent(kTabChangedNotice); }

LRESULT TabWindow::NotifyParent(int32_t code) {
  Window* parent = GetParent();
  if (!parent || !parent->IsWindow()) return 0;
  // The record lives on the stack for the length of the send; a parent must copy what it wants to
  // keep.
  NMHDR hdr;
  hdr.hwndFrom = GetSafeHwnd();
  hdr.idFrom = GetDlgCtrlID();
  hdr.code = code;
  return parent->SendMessage(WM_NOTIFY, GetDlgCtrlID(), reinterpret_cast<LPARAM>(&hdr));
}

void TabWindow::SetTabFont(const gdi::Font& font) {
  if (!bar_) return;
  bar_->setFont(font.ToQFont());
  Layout();
}

RECT TabWindow::PageArea() const {
  RECT client = GetClientRect();
  // A client 20 high under a bar 28 high gives top 20, an empty area rather than a negative
  // height.
  if (bar_) client.top = std::min<int>(client.bottom, bar_->sizeHint().height());
  return client;
}

void TabWindow::Layout() {
  if (!bar_) return;
  const RECT client = GetClientRect();
  bar_->setGeometry(0, 0, client.Width(), bar_->sizeHint().height());
  const RECT area = PageArea();
  // Hidden pages are moved too, so each already has its size when its tab is chosen.
  for (int i = 0; i < GetTabsNum(); ++i)
    if (Window* page = GetTabWnd(i)) page->MoveWindow(area);
}

LRESULT TabWindow::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_SIZE:
      Layout();
      break;
    case WM_COMMAND:
      if (Window* parent = GetParent(); parent && parent->IsWindow()) return parent->SendMessage(msg, wparam, lparam);
      return 0;
    case WM_DESTROY:
      pages_.clear();
      active_ = -1;
      // With no bar, a late Layout or AddTab returns at once.
      bar_ = nullptr;
      break;
    default:
      break;
  }
  return Window::WindowProc(msg, wparam, lparam);
}

}  // namespace bvui
