#include "ui/win/zorder.h"

#include <QWidget>

namespace bvui {

void PlaceAfterSibling(Window& window, const Window& previous) {
  QWidget* w = window.Widget();
  QWidget* p = previous.Widget();
  if (!w || !p || w == p || w->parentWidget() != p->parentWidget()) return;
  w->stackUnder(p);
  QWidget::setTabOrder(p, w);
}

}  // namespace bvui
