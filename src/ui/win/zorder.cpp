#include "ui/win/zorder.h"

#include <QWidget>
#include <algorithm>
#include <vector>

namespace bvui {

void PlaceAfterSibling(Window& window, const Window& previous) {
  QWidget* w = window.Widget();
  QWidget* p = previous.Widget();
  if (!w || !p || w == p || !w->parentWidget() || w->parentWidget() != p->parentWidget()) return;
  w->stackUnder(p);
  // The tab order: the siblings in the focus chain's order, the window moved
  // to right after `previous` (which may take no focus itself, as a
  // placeholder label does), then chained pairwise again.
  QWidget* parent = w->parentWidget();
  QWidget* top = w->window();
  std::vector<QWidget*> siblings;
  for (QWidget* x = top->nextInFocusChain(); x && x != top; x = x->nextInFocusChain()) {
    if (x->parentWidget() == parent && x != w) siblings.push_back(x);
    if (siblings.size() > 100000) return;  // a chain that never closes
  }
  const auto at = std::find(siblings.begin(), siblings.end(), p);
  if (at == siblings.end()) return;
  siblings.insert(at + 1, w);
  QWidget* last = nullptr;
  for (QWidget* x : siblings) {
    if (!(x->focusPolicy() & Qt::TabFocus)) continue;
    if (last) QWidget::setTabOrder(last, x);
    last = x;
  }
}

void BringToTop(Window& window) {
  if (QWidget* w = window.Widget()) w->raise();
}

}  // namespace bvui
