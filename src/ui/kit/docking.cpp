/*
 * Builds a Qt main window inside a window of the window layer and joins the two.
 * DockingFrame::Create comes first: toolbars, status bar and docking bars refuse a frame that does
 * not exist, and then keep a pointer to it that they use later. Toolbar clicks travel back to the
 * frame's owner window as WM_COMMAND. A docking bar moves one and the same window between a dock
 * and a host window. Widgets that must cover their parent are kept at full size by Fill and its
 * event filter.
 */
#include "ui/kit/docking.h"

#include <QAction>
#include <QDockWidget>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include "ui/language/library.h"
#include "ui/win/menu.h"

namespace bvkit {
namespace {

// Holds an action's command number, by which the toolbar finds its buttons again. A separator
// lacks it and reads as 0.
constexpr const char* kCommandProperty = "bvCommand";

QString ToQ(const std::wstring& text) { return QString::fromStdWString(text); }

constexpr const char* kFillProperty = "bvFill";
// Shown when the host is: a child shown before its window exists would get
// a native window of its own, which the host's window does not draw.
constexpr const char* kShowWithHostProperty = "bvShowWithHost";

// Keeps the marked children of a window's widget at the widget's full size
// (the window layer turns resizes into messages, so Qt layouts do not see
// them).
class Filler : public QObject {
 public:
  // As a Qt child of the host, the filter is deleted together with the widget it watches.
  explicit Filler(QWidget* host) : QObject(host), host_(host) { host->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == host_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
      Apply(event->type() == QEvent::Show);
    // False lets the event go on to the host, which still has to handle it.
    return false;
  }
  // `shown` is true for a Show event only; a resize changes the geometry but leaves hidden
  // children hidden.
  void Apply(bool shown) {
    for (QObject* child : host_->children())
      if (auto* widget = qobject_cast<QWidget*>(child); widget && widget->property(kFillProperty).toBool()) {
        widget->setGeometry(host_->rect());
        if (shown && widget->property(kShowWithHostProperty).toBool()) widget->show();
      }
  }

 private:
  QWidget* host_;
};

// Makes `widget` fill `host`, now and after every resize, keeping whether
// it is shown.
void Fill(QWidget* host, QWidget* widget) {
  if (!host || !widget) return;
  // Read before setParent, because Qt hides a widget when its parent changes.
  const bool shown = !widget->isHidden();
  if (widget->parentWidget() != host) widget->setParent(host);
  widget->setProperty(kFillProperty, true);
  bool watched = false;
  // One Filler serves all marked children of a host, so a second one is not added. The class has
  // no Q_OBJECT, hence dynamic_cast.
  for (QObject* child : host->children()) watched = watched || dynamic_cast<Filler*>(child) != nullptr;
  if (!watched) new Filler(host);
  widget->setGeometry(host->rect());
  if (shown && host->isVisible()) widget->show();
}

Qt::DockWidgetArea AreaOf(int alignment) {
  // Only the top four bits name the side; the lower bits are ignored. kAlignBottom, 0x8200, gives
  // 0x8000, while kAlignRight, 0x4100, gives 0x4000 and takes the default, as does kFloat.
  switch (alignment & 0xF000) {
    case 0x1000:
      return Qt::LeftDockWidgetArea;
    case 0x2000:
      return Qt::TopDockWidgetArea;
    case 0x8000:
      return Qt::BottomDockWidgetArea;
    default:
      return Qt::RightDockWidgetArea;
  }
}

}  // namespace

// ---- CommandImages -------------------------------------------------------------------------

CommandImages& CommandImages::Instance() {
  static CommandImages images;
  return images;
}

// Appends without looking for the command, so a command added twice has two entries, and Find
// returns the first.
void CommandImages::Add(uint32_t command, const QImage& image) { images_.emplace_back(command, image); }

void CommandImages::AddStrip(const QImage& strip, int width) {
  if (strip.isNull() || width <= 0) return;
  // Only whole images are cut: a strip 100 wide with width 24 gives four, at 0, 24, 48 and 72, and
  // the last 4 pixels are dropped.
  for (int x = 0; x + width <= strip.width(); x += width) images_.emplace_back(0, strip.copy(x, 0, width, strip.height()));
}

// Command 0 never matches, since it marks the images that AddStrip stored without a command.
QImage CommandImages::Find(uint32_t command) const {
  for (const auto& [id, image] : images_)
    if (id == command && command != 0) return image;
  return {};
}

// ---- ToolBar ---------------------------------------------------------------------------------

ToolBar::~ToolBar() { delete bar_.data(); }

bool ToolBar::Create(DockingFrame& frame, uint32_t id, bool visible) {
  // A second call fails and leaves the first bar as it is.
  if (!frame.Exists() || bar_) return false;
  frame_ = &frame;
  id_ = id;
  bar_ = new QToolBar(frame.Main());
  bar_->setObjectName(QStringLiteral("toolbar%1").arg(id));
  bar_->setIconSize(QSize(24, 24));
  frame.Main()->addToolBar(Qt::TopToolBarArea, bar_);
  bar_->setVisible(visible);
  return true;
}

// Appends to the buttons already there. Images are counted by button, not by entry: the commands
// 100, 0, 101 with width 16 take the pictures at 0 and 16, and the separator between them uses
// none.
bool ToolBar::LoadToolBar(uint32_t id, uint32_t images) {
  if (!bar_) return false;
  const bvsys::ResToolbar* resource = bvui::LoadToolbar(id);
  if (!resource) return false;
  const QImage strip = bvui::LoadBitmap(images ? images : id);
  if (strip.isNull()) return false;
  // A resource that gives no width is taken to have square images, as wide as the strip is high.
  const int width = resource->width ? resource->width : strip.height();
  int image = 0;
  const HWND target = frame_->Owner()->GetSafeHwnd();
  for (uint16_t command : resource->commands) {
    if (command == 0) {
      bar_->addSeparator();
      continue;
    }
    const QImage picture = strip.copy(image++ * width, 0, width, strip.height());
    CommandImages::Instance().Add(command, picture);
    QAction* action = bar_->addAction(QIcon(QPixmap::fromImage(picture)), QString());
    // The command's tip shows over the button, its prompt in the status bar.
    action->setToolTip(ToQ(bvui::CommandTip(command)));
    action->setStatusTip(ToQ(bvui::CommandPrompt(command)));
    action->setProperty(kCommandProperty, command);
    action->setObjectName(QStringLiteral("command%1").arg(command));
    // The handler holds copies of the window handle and the command, so it needs neither this
    // loop's variables nor the ToolBar object.
    QObject::connect(action, &QAction::triggered, [target, command] { bvui::PostMessage(target, WM_COMMAND, command); });
  }
  return true;
}

bool ToolBar::LoadImages(uint32_t regular, uint32_t hot) {
  const QImage strip = bvui::LoadBitmap(regular);
  if (strip.isNull()) return false;
  // Both bitmaps are tried before any image is added, so a false result leaves the shared
  // collection unchanged.
  if (hot && bvui::LoadBitmap(hot).isNull()) return false;
  CommandImages::Instance().AddStrip(strip, strip.height());
  return true;
}

void ToolBar::RemoveAllButtons() {
  if (bar_) bar_->clear();
}

// Removes the first button of the command only; its picture stays in CommandImages. Command 0 is
// refused because separators read as 0 and would match.
bool ToolBar::RemoveButton(uint32_t command) {
  if (!bar_) return false;
  for (QAction* action : bar_->actions())
    if (action->property(kCommandProperty).toUInt() == command && command != 0) {
      bar_->removeAction(action);
      delete action;
      return true;
    }
  return false;
}

std::vector<uint32_t> ToolBar::Commands() const {
  std::vector<uint32_t> commands;
  if (bar_)
    for (QAction* action : bar_->actions()) commands.push_back(action->isSeparator() ? 0 : action->property(kCommandProperty).toUInt());
  return commands;
}

void ToolBar::SetCaption(const std::wstring& caption) {
  if (bar_) bar_->setWindowTitle(ToQ(caption));
}

void ToolBar::Show(bool show) {
  if (bar_) bar_->setVisible(show);
}

// Asks whether the bar itself was hidden, so a bar counts as visible even while the frame's window
// is not on screen yet.
bool ToolBar::IsVisible() const { return bar_ && !bar_->isHidden(); }

void ToolBar::Enable(bool enable) {
  if (bar_) bar_->setEnabled(enable);
}

// Changes every button of the command, unlike RemoveButton, and skips those already in the wanted
// state.
void ToolBar::EnableButton(uint32_t command, bool enable) {
  if (!bar_) return;
  for (QAction* action : bar_->actions())
    if (action->property(kCommandProperty).toUInt() == command && action->isEnabled() != enable) action->setEnabled(enable);
}

bool ToolBar::IsButtonEnabled(uint32_t command) const {
  if (bar_)
    for (QAction* action : bar_->actions())
      if (action->property(kCommandProperty).toUInt() == command) return action->isEnabled();
  return false;
}

// ---- StatusBar -------------------------------------------------------------------------------

bool StatusBar::Create(DockingFrame& frame) {
  if (!frame.Exists()) return false;
  frame_ = &frame;
  frame.Main()->statusBar()->setSizeGripEnabled(false);
  return true;
}

// Replaces all panes. panes_ and ids_ must stay the same length and order, since UpdateIndicators
// uses one index for both.
bool StatusBar::SetIndicators(const std::vector<uint32_t>& ids) {
  if (!frame_) return false;
  QStatusBar* bar = frame_->Main()->statusBar();
  for (QLabel* pane : panes_) {
    // removeWidget only takes the label out of the bar, so it has to be deleted as well.
    bar->removeWidget(pane);
    delete pane;
  }
  panes_.clear();
  ids_ = ids;
  for (size_t i = 0; i < ids.size(); ++i) {
    auto* pane = new QLabel(bar);
    pane->setObjectName(QStringLiteral("pane%1").arg(i));
    // The first pane takes the spare width, and temporary messages such as a button's status tip
    // may cover it. The permanent panes at the right stay in view.
    if (i == 0)
      bar->addWidget(pane, 1);
    else
      bar->addPermanentWidget(pane);
    panes_.push_back(pane);
  }
  return true;
}

void StatusBar::SetPaneText(size_t index, const std::wstring& text) {
  if (QLabel* pane = Pane(index)) pane->setText(ToQ(text));
}

std::wstring StatusBar::PaneText(size_t index) const {
  const QLabel* pane = Pane(index);
  return pane ? pane->text().toStdWString() : std::wstring();
}

void StatusBar::SetPaneWidth(size_t index, int width) {
  if (QLabel* pane = Pane(index)) pane->setFixedWidth(width);
}

int StatusBar::PaneWidth(size_t index) const {
  const QLabel* pane = Pane(index);
  // setFixedWidth sets the minimum as well as the maximum, so the minimum gives back the width
  // that was set, or 0 for a pane that never got one.
  return pane ? pane->minimumWidth() : 0;
}

void StatusBar::SetPaneTextColour(size_t index, uint8_t r, uint8_t g, uint8_t b) {
  if (QLabel* pane = Pane(index)) pane->setStyleSheet(QStringLiteral("color: rgb(%1, %2, %3)").arg(r).arg(g).arg(b));
}

void StatusBar::UpdateIndicators(bool caps, bool num, bool scroll) {
  for (size_t i = 0; i < ids_.size(); ++i) {
    QString text;
    if (ids_[i] == kCapsLock && caps) text = QStringLiteral("CAP");
    if (ids_[i] == kNumLock && num) text = QStringLiteral("NUM");
    if (ids_[i] == kScrollLock && scroll) text = QStringLiteral("SCRL");
    // The three lock ids are consecutive, so the range test leaves text panes alone. Comparing
    // first avoids setting the same text again.
    if (ids_[i] >= kCapsLock && ids_[i] <= kScrollLock && panes_[i]->text() != text) panes_[i]->setText(text);
  }
}

// ---- DockingBar ------------------------------------------------------------------------------

DockingBar::~DockingBar() { DestroyBar(); }

bool DockingBar::CreateBar(DockingFrame& frame, const std::wstring& title, uint32_t id, const RECT* size) {
  if (!frame.Exists()) return false;
  // A bar that already has its window is kept as it is; title, id and size of this call are then
  // ignored.
  if (IsWindow()) return true;
  frame_ = &frame;
  // Only the size counts, not the position: {100, 50, 400, 250} becomes {0, 0, 300, 200}. An empty
  // or missing rectangle gives the default.
  const RECT made = size && size->Width() > 0 && size->Height() > 0 ? RECT{0, 0, size->Width(), size->Height()}
                                                                     : RECT{0, 0, 256, 256};
  if (!Create(frame.Owner(), made, id, title)) return false;
  dockedWidth_ = made.Width();
  dockedHeight_ = made.Height();
  dock_ = new QDockWidget(ToQ(title), frame.Main());
  dock_->setObjectName(QStringLiteral("bar%1").arg(id));
  dock_->setWidget(Widget());
  dock_->hide();
  frame.Main()->addDockWidget(Qt::RightDockWidgetArea, dock_);
  // Hidden once more after being added, so the bar ends up hidden whatever adding it did.
  dock_->hide();
  return true;
}

// The order matters. A hosted window first returns to its dock; dock_ is then cleared, so that
// calls made during the teardown find no dock. The window is destroyed before the dock that
// contains its widget. The local QPointer turns null if Qt deletes the dock meanwhile, and
// deleting null does nothing.
void DockingBar::DestroyBar() {
  if (host_) AttachToHost(nullptr);
  QPointer<QDockWidget> dock = dock_;
  dock_ = nullptr;
  if (dock && frame_ && frame_->Main()) frame_->Main()->removeDockWidget(dock);
  DestroyWindow();
  delete dock.data();
}

void DockingBar::DockTo(int alignment) {
  if (!dock_) return;
  alignment_ = alignment;
  dock_->setFloating(false);
  frame_->Main()->addDockWidget(AreaOf(alignment), dock_);
  // Asks for the docked size again. If the bar is hidden now, the request waits until ShowBar
  // shows it.
  widthPending_ = true;
  FitDockedWidth();
}

void DockingBar::FitDockedWidth() {
  // A docked bar keeps the size its window was made with: at a side it
  // takes that width, at the top or bottom that height, not the least its
  // content would do with (a pane without a least height would show none).
  if (!widthPending_ || !dock_ || !frame_ || !frame_->Main() || dock_->isFloating() || dock_->isHidden()) return;
  // Qt is asked for the side, not alignment_, because the user may have dragged the bar elsewhere.
  const Qt::DockWidgetArea area = frame_->Main()->dockWidgetArea(dock_);
  // The size is applied once for each DockTo; later shows keep what the user has set by dragging.
  widthPending_ = false;
  if (area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea) {
    QMainWindow* main = frame_->Main();
    main->resizeDocks({dock_.data()}, {dockedHeight_}, Qt::Vertical);
    // The bars shown side by side there share the width evenly, once the
    // frame has laid them out.
    QTimer::singleShot(0, dock_.data(), [main, area] {
      QList<QDockWidget*> row;
      // findChildren searches at all depths, so the parent test keeps out docks that are not
      // directly in this frame.
      for (QDockWidget* other : main->findChildren<QDockWidget*>())
        if (other->parentWidget() == main && !other->isFloating() && !other->isHidden() &&
            main->dockWidgetArea(other) == area)
          row.push_back(other);
      // Three bars in a frame 1200 wide get 400 each; a single bar needs no sharing.
      if (row.size() > 1)
        main->resizeDocks(row, QList<int>(row.size(), main->width() / int(row.size())), Qt::Horizontal);
    });
    return;
  }
  if (area != Qt::LeftDockWidgetArea && area != Qt::RightDockWidgetArea) return;
  frame_->Main()->resizeDocks({dock_.data()}, {dockedWidth_}, Qt::Horizontal);
}

// An empty rectangle changes nothing. The dock floats first, because only as a window of its own
// does it take a position on the screen.
void DockingBar::FloatAt(const RECT& rect) {
  if (!dock_ || rect.Width() <= 0 || rect.Height() <= 0) return;
  alignment_ = kFloat;
  dock_->setFloating(true);
  dock_->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
}

void DockingBar::ShowBar(bool show, bool activate) {
  if (!dock_) return;
  // While the window fills a host, its dock is empty and hidden, so the host is shown or hidden
  // instead and `activate` has no effect.
  if (host_) {
    host_->ShowWindow(show ? SW_SHOW : SW_HIDE);
    return;
  }
  dock_->setVisible(show);
  // Must follow setVisible, as FitDockedWidth does nothing for a hidden dock.
  if (show) FitDockedWidth();
  if (show && activate) dock_->raise();
}

bool DockingBar::IsBarVisible() const {
  if (!dock_) return false;
  if (host_) return host_->IsWindowVisible();
  return !dock_->isHidden();
}

bool DockingBar::IsFloating() const { return dock_ && dock_->isFloating(); }

void DockingBar::AttachToHost(bvui::Window* host) {
  // Also covers null when no host is set: the window is in its dock already.
  if (!dock_ || host == host_) return;
  if (host) {
    dock_->hide();
    dock_->setWidget(nullptr);
    DockingFrame::FillWith(*host, Widget());
    // Fill leaves a hidden widget hidden, so the window is shown explicitly after leaving its
    // dock.
    Widget()->show();
  } else {
    // Only the content returns; the dock stays hidden until it is shown again.
    dock_->setWidget(Widget());
  }
  host_ = host;
}

// ---- DockingFrame ----------------------------------------------------------------------------

DockingFrame::~DockingFrame() {
  // Only the client window is destroyed here; main_ is a Qt child of the owner's widget and is
  // deleted with it.
  if (client_) client_->DestroyWindow();
}

bool DockingFrame::Create(bvui::Window& owner) {
  // A repeated call succeeds and keeps the first owner.
  if (main_) return true;
  if (!owner.Widget()) return false;
  owner_ = &owner;
  main_ = new QMainWindow(owner.Widget());
  // A main window is made a window of its own; here it is a child.
  main_->setWindowFlags(Qt::Widget);
  main_->setObjectName(QStringLiteral("frame"));
  main_->setDockNestingEnabled(true);
  // If the owner is not visible yet, this mark lets Filler show the main window at the owner's
  // Show event.
  main_->setProperty(kShowWithHostProperty, true);
  Fill(owner.Widget(), main_);
  client_ = std::make_unique<bvui::Window>();
  if (!client_->Create(&owner, RECT{0, 0, 480, 480})) return false;
  main_->setCentralWidget(client_->Widget());
  // An owner already on screen sends no further Show event for Filler to act on, so the main
  // window is shown here.
  if (owner.Widget()->isVisible()) main_->show();
  return true;
}

void DockingFrame::AddClientChild(bvui::Window& child) {
  // Each child gets the whole client area, so they lie on top of each other.
  if (client_) Fill(client_->Widget(), child.Widget());
}

void DockingFrame::FillWith(bvui::Window& host, QWidget* widget) { Fill(host.Widget(), widget); }

void DockingFrame::SetMenuBar(const bvui::Menu& menu, bvui::Window* owner) {
  if (main_) menu.FillMenuBar(main_->menuBar(), owner);
}

void DockingBar::SetBarTitle(const std::wstring& title) {
  if (dock_) dock_->setWindowTitle(ToQ(title));
}

void DockingBar::SetAbilities(bool mayFloat, bool mayClose, bool mayDock) {
  if (!dock_) return;
  QDockWidget::DockWidgetFeatures features = QDockWidget::DockWidgetMovable;
  if (mayFloat) features |= QDockWidget::DockWidgetFloatable;
  if (mayClose) features |= QDockWidget::DockWidgetClosable;
  // Replaces the whole set of features, so an ability passed as false is taken away; moving is
  // always allowed.
  dock_->setFeatures(features);
  if (!mayDock) dock_->setAllowedAreas(Qt::NoDockWidgetArea);
}

}  // namespace bvkit
