/*
 * Lets an InputFilter see a window's drags and keys before the window's widget does. Installing it
 * wraps it in a Qt event filter that belongs to the widget, so both end with the widget. Each
 * event is put into the window layer's terms and offered to the filter: true stops it there, false
 * lets it go on to the widget as usual.
 */
#include "ui/win/inputfilter.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QObject>
#include <QUrl>
#include <QWidget>

#include "ui/win/internal/keys.h"
#include "ui/win/window.h"

namespace bvui {

namespace {

// One local file is enough; a drag that holds only web links does not count.
bool CarriesFiles(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return false;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) return true;
  return false;
}

// The first match wins, in the order link, move, copy: an effect with both copy and link set gives
// LinkAction.
Qt::DropAction ActionOf(uint32_t effect) {
  if (effect & DROPEFFECT_LINK) return Qt::LinkAction;
  if (effect & DROPEFFECT_MOVE) return Qt::MoveAction;
  if (effect & DROPEFFECT_COPY) return Qt::CopyAction;
  return Qt::IgnoreAction;
}

class FilterObject : public QObject {
 public:
  FilterObject(Window& window, std::unique_ptr<InputFilter> filter, QObject* parent)
      : QObject(parent), window_(window), filter_(std::move(filter)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so this cast fits both events.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        uint32_t effect = DROPEFFECT_NONE;
        const DragStage stage = event->type() == QEvent::DragEnter ? DragStage::kEnter : DragStage::kMove;
        if (!filter_->OnDrag(window_, stage, CarriesFiles(drag->mimeData()), effect)) break;
        drag->setDropAction(ActionOf(effect));
        // Accepted even with no effect, since Qt sends further moves only after an accepted enter.
        drag->accept();
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        uint32_t effect = DROPEFFECT_NONE;
        if (!filter_->OnDrag(window_, DragStage::kDrop, CarriesFiles(drop->mimeData()), effect)) break;
        drop->setDropAction(ActionOf(effect));
        // Either way the widget never sees the drop, so no WM_DROPFILES follows.
        if (effect == DROPEFFECT_NONE)
          drop->ignore();
        else
          drop->accept();
        return true;
      }
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        const uint32_t vk = detail::VirtualKeyOf(key);
        if (vk == 0) break;
        const bool down = event->type() == QEvent::KeyPress;
        // The release is tested first, so an auto-repeated release carries the release data too.
        const LPARAM data = !down ? LPARAM(detail::kKeyDataRelease)
                            : key->isAutoRepeat() ? LPARAM(detail::kKeyDataRepeat)
                                                  : LPARAM(detail::kKeyDataPress);
        if (filter_->OnKey(window_, down ? WM_KEYDOWN : WM_KEYUP, vk, data)) return true;
        break;
      }
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  Window& window_;
  std::unique_ptr<InputFilter> filter_;
};

}  // namespace

bool InstallInputFilter(Window& window, std::unique_ptr<InputFilter> filter) {
  QWidget* widget = window.Widget();
  if (widget == nullptr || !filter) return false;
  // Without this Qt sends the widget no drag events at all.
  widget->setAcceptDrops(true);
  widget->installEventFilter(new FilterObject(window, std::move(filter), widget));
  return true;
}

}  // namespace bvui
