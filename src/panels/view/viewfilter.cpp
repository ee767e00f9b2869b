#include "panels/view/viewfilter.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QObject>
#include <QWidget>

#include "platform/sys/keyboard.h"
#include "ui/win/window.h"

namespace bvpnl {

namespace {

bool CarriesFiles(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return false;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) return true;
  return false;
}

class ViewFilter : public QObject {
 public:
  ViewFilter(bvui::Window& view, QObject* parent) : QObject(parent), view_(view) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (CarriesFiles(drag->mimeData())) break;
        drag->setDropAction(Qt::LinkAction);
        drag->accept();
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (CarriesFiles(drop->mimeData())) break;
        drop->setDropAction(Qt::IgnoreAction);
        drop->ignore();
        return true;
      }
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape || !view_.IsWindow()) break;
        const bool down = event->type() == QEvent::KeyPress;
        bvui::DispatchToWindow(view_, down ? WM_KEYDOWN : WM_KEYUP, VK_ESCAPE,
                               down ? LPARAM(0x00010001) : LPARAM(0xC0010001));
        return true;
      }
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bvui::Window& view_;
};

}  // namespace

QObject* InstallViewFilter(bvui::Window& view) {
  QWidget* widget = view.Widget();
  if (widget == nullptr) return nullptr;
  widget->setAcceptDrops(true);
  auto* filter = new ViewFilter(view, widget);
  widget->installEventFilter(filter);
  return filter;
}

}  // namespace bvpnl
