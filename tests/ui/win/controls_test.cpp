// The window-layer pieces that layers above the toolkit make their windows
// with: the common controls, the toolbar, the input filter, the modeless
// popup menu, window styles and places, and the layered window. Each is
// driven the way a user drives it (its Qt control's own signals, Qt's input
// events) and seen the way its parent sees it (messages).
#include "ui/win/controls.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QSlider>
#include <QToolBar>
#include <QUrl>
#include <memory>
#include <vector>

#include "platform/sys/keyboard.h"
#include "ui/gdi/gdi.h"
#include "ui/uitest.h"
#include "ui/win/dialog.h"
#include "ui/win/inputfilter.h"
#include "ui/win/layered.h"
#include "ui/win/menu.h"

namespace {

using uitest::RunUntil;

// A parent that records the notifications of its children.
class Parent : public bvui::Window {
 public:
  // Compared as a whole, so one vector comparison checks the kind, sender, value and order of the
  // notifications.
  struct Note {
    uint32_t msg;
    uint32_t id;
    uint32_t code;  // WM_COMMAND: the code; WM_HSCROLL: the position
    bool operator==(const Note&) const = default;
  };
  std::vector<Note> notes;
  LRESULT WindowProc(uint32_t msg, WPARAM w, LPARAM l) override {
    if (msg == WM_COMMAND) {
      // The low word holds the control's id and the high word the notification code. Returning
      // here keeps the message from the base class.
      notes.push_back({msg, LOWORD(w), HIWORD(w)});
      return 0;
    }
    if (msg == WM_HSCROLL) {
      // A scroll message carries the sender's handle instead of its id, so the id is looked up; an
      // unknown handle is recorded as 0. The position is in the high word.
      const bvui::Window* from = bvui::Window::FromHandle(static_cast<HWND>(l));
      notes.push_back({msg, from ? from->GetDlgCtrlID() : 0u, HIWORD(w)});
      return 0;
    }
    // Keys are noted and still go on to the base class, unlike the two messages above.
    if (msg == WM_KEYDOWN || msg == WM_KEYUP) keys.push_back(static_cast<uint32_t>(w));
    return Window::WindowProc(msg, w, l);
  }
  std::vector<uint32_t> keys;
};

class ControlsTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ASSERT_TRUE(parent.Create(nullptr, {0, 0, 300, 200}));
  }
  void TearDown() override {
    // The window goes first, and the base TearDown then processes the events still pending.
    parent.DestroyWindow();
    UiTest::TearDown();
  }
  Parent parent;
};

TEST_F(ControlsTest, ListControlsAndTrackbarsTellTheirParentOfTheUsersChangesOnly) {
  bvui::ComboBox combo;
  bvui::ListBox list;
  bvui::TrackBar slider;
  ASSERT_TRUE(combo.Create(&parent, {0, 0, 100, 24}, 11));
  ASSERT_TRUE(list.Create(&parent, {0, 30, 100, 90}, 12));
  ASSERT_TRUE(slider.Create(&parent, {0, 100, 100, 124}, 13));
  for (int i = 0; i < 3; ++i) {
    // The item data differs from the index and between the two controls (100 to 102 and 200 to
    // 202), so a mixed-up index or control shows in the checks.
    combo.SetItemData(combo.AddString(L"item " + std::to_wstring(i)), 100 + i);
    list.SetItemData(list.AddString(L"item " + std::to_wstring(i)), 200 + i);
  }
  slider.SetRange(0, 10);
  // What the program sets tells nobody.
  combo.SetCurSel(1);
  list.SetCurSel(2);
  slider.SetPos(4);
  EXPECT_TRUE(parent.notes.empty());
  EXPECT_EQ(combo.GetCurSel(), 1);
  EXPECT_EQ(combo.GetItemData(combo.GetCurSel()), 101u);
  EXPECT_EQ(combo.FindItemData(102), 2);
  // No item holds 7, and the search gives -1 rather than an index.
  EXPECT_EQ(combo.FindItemData(7), -1);
  EXPECT_EQ(list.GetItemData(list.GetCurSel()), 202u);
  EXPECT_EQ(slider.GetPos(), 4);

  // What the user does: each control's own notification.
  qobject_cast<QComboBox*>(combo.Widget())->setCurrentIndex(2);
  // Changes the Qt widget directly, past the wrapper's own setter, which is what a user's action
  // looks like to the wrapper. The notes must follow in the order of the three changes, the
  // slider's with its new position 7.
  qobject_cast<QListWidget*>(list.Widget())->setCurrentRow(0);
  qobject_cast<QSlider*>(slider.Widget())->setValue(7);
  EXPECT_EQ(parent.notes, (std::vector<Parent::Note>{{WM_COMMAND, 11, CBN_SELCHANGE},
                                                     {WM_COMMAND, 12, LBN_SELCHANGE},
                                                     {WM_HSCROLL, 13, 7}}));
}

TEST_F(ControlsTest, EditFieldsNotifyChangesAndEnterAndTakeTheirStyle) {
  bvui::ControlWindow edit(bvsys::ResControlKind::kEdit);
  ASSERT_TRUE(edit.Create(&parent, {0, 0, 120, 20}, 21));
  edit.SetText(L"1,2");
  auto* line = qobject_cast<QLineEdit*>(edit.Widget());
  ASSERT_NE(line, nullptr);
  emit line->returnPressed();
  // EN_CHANGE comes from the SetText call above: an edit field tells its parent even of text the
  // program sets, unlike the list controls and the trackbar.
  EXPECT_EQ(parent.notes, (std::vector<Parent::Note>{{WM_COMMAND, 21, EN_CHANGE}, {WM_COMMAND, 21, EN_RETURN}}));

  // The first argument names the style bits to remove and the second those to add. Removing
  // ES_RIGHT brings the text back to the left.
  edit.ModifyStyle(0, ES_RIGHT);
  EXPECT_TRUE(line->alignment() & Qt::AlignRight);
  edit.ModifyStyle(ES_RIGHT, 0);
  EXPECT_TRUE(line->alignment() & Qt::AlignLeft);
  // The second colour is the ground, which Qt keeps as the palette's Base.
  edit.SetColours(bvui::gdi::RGB(255, 255, 255), bvui::gdi::RGB(171, 17, 10));
  EXPECT_EQ(line->palette().color(QPalette::Base), QColor(171, 17, 10));
  bvui::gdi::Font font;
  font.face = L"Courier New";
  font.fixed_pitch = true;
  font.pixel_height = 12;
  font.weight = bvui::gdi::FW_BLACK;
  edit.SetFont(font);
  EXPECT_EQ(line->font().pixelSize(), 12);
  EXPECT_EQ(line->font().weight(), QFont::Black);
  // The wider text must measure wider, so the width is taken from the text and is not a constant.
  EXPECT_GT(edit.TextWidth(L"12345"), edit.TextWidth(L"1"));
}

TEST_F(ControlsTest, ToolbarButtonsShowTheirStripPicturesAndSendTheirCommands) {
  bvui::ToolBarCtrl bar;
  ASSERT_TRUE(bar.Create(&parent, {0, 0, 300, 30}, 140));
  // Toolbar resource 140's bitmap of the English library.
  ASSERT_TRUE(bar.AddBitmap(140, bvui::LoadToolbar(140) ? bvui::LoadToolbar(140)->width : 0));
  EXPECT_FALSE(bvui::ToolBarCtrl().AddBitmap(1));  // no such bitmap
  bar.AddButton(9431, 0, L"Orbit");
  bar.AddSeparator();
  bar.AddButton(9432, 1, L"", false);
  bar.AddButton(-1, 999, L"");
  // A separator takes a place in the list as command 0, so positions here match the order of the
  // Add calls.
  EXPECT_EQ(bar.Commands(), (std::vector<int>{9431, 0, 9432, -1}));
  EXPECT_FALSE(bar.IsButtonEnabled(9432));
  bar.EnableButton(9432, true);
  EXPECT_TRUE(bar.IsButtonEnabled(9432));
  bar.CheckButton(9431, true);
  EXPECT_TRUE(bar.IsButtonChecked(9431));
  EXPECT_FALSE(bar.IsButtonChecked(9432));
  EXPECT_GT(bar.FixedHeight(), 0);

  // The separator is an action too. Index 2 is therefore command 9432 and index 3 the button with
  // command -1.
  const QList<QAction*> actions = bar.Bar()->actions();
  ASSERT_EQ(actions.size(), 4);
  EXPECT_FALSE(actions[0]->icon().isNull());
  EXPECT_EQ(actions[0]->toolTip(), QStringLiteral("Orbit"));
  EXPECT_TRUE(actions[3]->icon().isNull());  // the strip has no picture 999
  parent.notes.clear();
  actions[2]->trigger();
  actions[3]->trigger();  // command -1 sends nothing
  EXPECT_EQ(parent.notes, (std::vector<Parent::Note>{{WM_COMMAND, 9432, 0}}));
  bar.DeleteAllButtons();
  EXPECT_TRUE(bar.Commands().empty());
}

// Takes drags without files (link cursor, drop refused) and the Escape key.
class EscapeAndLinks : public bvui::InputFilter {
 public:
  bool OnDrag(bvui::Window&, bvui::DragStage stage, bool carriesFiles, uint32_t& effect) override {
    // Recorded before the test for files, so a drag the filter declines is listed too. Returning
    // false hands the drag on to the window; true means the filter has dealt with it.
    stages.push_back(stage);
    if (carriesFiles) return false;
    // Entering offers a link, while the drop itself is answered with no effect.
    effect = stage == bvui::DragStage::kDrop ? DROPEFFECT_NONE : DROPEFFECT_LINK;
    return true;
  }
  bool OnKey(bvui::Window&, uint32_t msg, WPARAM key, LPARAM) override {
    // Other keys are declined and reach the window.
    if (key != VK_ESCAPE) return false;
    seen.push_back(msg);
    return true;
  }
  // The vectors belong to the test. The filter itself is handed over to the window, so the test
  // reads the results through these references.
  std::vector<bvui::DragStage>& stages;
  std::vector<uint32_t>& seen;
  EscapeAndLinks(std::vector<bvui::DragStage>& s, std::vector<uint32_t>& k) : stages(s), seen(k) {}
};

TEST_F(ControlsTest, AnInputFilterSeesDragsAndKeysBeforeTheWindow) {
  std::vector<bvui::DragStage> stages;
  std::vector<uint32_t> seen;
  ASSERT_TRUE(bvui::InstallInputFilter(parent, std::make_unique<EscapeAndLinks>(stages, seen)));
  // A window that was never created cannot take a filter, and there is none to install here
  // either.
  EXPECT_FALSE(bvui::InstallInputFilter(*std::make_unique<bvui::Window>(), nullptr));
  QWidget* w = parent.Widget();
  EXPECT_TRUE(w->acceptDrops());

  QMimeData text;
  text.setText(QStringLiteral("a component"));
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::LinkAction, &text, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &enter);
  EXPECT_TRUE(enter.isAccepted());
  // The source offers copy and link; the filter's link effect decides which of them Qt reports.
  EXPECT_EQ(enter.dropAction(), Qt::LinkAction);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::LinkAction, &text, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &drop);
  // The filter returned true for this drop, yet the event stays unaccepted because the effect was
  // none: handling an event and accepting the drop are separate.
  EXPECT_FALSE(drop.isAccepted());
  // Files go on to the window.
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/tank.bscada"))});
  QDragEnterEvent fileEnter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &fileEnter);
  // The last entry is the file drag, which the filter saw and passed on.
  EXPECT_EQ(stages, (std::vector<bvui::DragStage>{bvui::DragStage::kEnter, bvui::DragStage::kDrop,
                                                  bvui::DragStage::kEnter}));

  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QKeyEvent escapeUp(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
  QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QCoreApplication::sendEvent(w, &escape);
  QCoreApplication::sendEvent(w, &escapeUp);
  QCoreApplication::sendEvent(w, &a);
  // Escape is seen on press and release and is missing from the parent's keys, so the filter kept
  // it. The letter takes the opposite path and arrives as the virtual key 'A'.
  EXPECT_EQ(seen, (std::vector<uint32_t>{WM_KEYDOWN, WM_KEYUP}));
  EXPECT_EQ(parent.keys, (std::vector<uint32_t>{'A'}));
}

TEST_F(ControlsTest, AModelessPopupMenuReturnsAtOnceAndPostsTheChoice) {
  bvui::Menu menu;
  menu.AppendMenu(MF_STRING, 9679, L"Run");
  menu.AppendMenu(MF_SEPARATOR, 0, L"");
  menu.AppendMenu(MF_STRING | MF_GRAYED, 9680, L"Pause");
  bvui::ShowPopupMenu(menu, TPM_NONOTIFY, 10, 10, parent);
  // The call has returned with the menu still open, and the menu is found as a child of the
  // parent's widget.
  QMenu* shown = parent.Widget()->findChild<QMenu*>();
  ASSERT_NE(shown, nullptr);
  const QList<QAction*> actions = shown->actions();
  ASSERT_EQ(actions.size(), 3);
  EXPECT_TRUE(actions[1]->isSeparator());
  // With TPM_NONOTIFY the items keep the menu's states.
  EXPECT_FALSE(actions[2]->isEnabled());
  actions[0]->trigger();
  EXPECT_TRUE(parent.notes.empty());  // posted, not sent
  // The command lies in the message queue after the trigger and reaches the parent once events are
  // processed.
  ASSERT_TRUE(RunUntil([&] { return !parent.notes.empty(); }));
  EXPECT_EQ(parent.notes, (std::vector<Parent::Note>{{WM_COMMAND, 9679, 0}}));
  shown->close();
}

TEST_F(ControlsTest, WindowStylesMakePopupsAndBorders) {
  bvui::Window popup;
  ASSERT_TRUE(popup.CreateEx(WS_POPUP, &parent, {0, 0, 40, 30}));
  EXPECT_TRUE(popup.Widget()->isWindow());
  // The popup is a window of its own in Qt although it was given a parent.
  EXPECT_EQ(popup.Widget()->windowType(), Qt::Popup);
  EXPECT_TRUE(popup.GetStyle() & WS_POPUP);
  popup.DestroyWindow();

  bvui::Window child;
  ASSERT_TRUE(child.Create(&parent, {0, 0, 40, 30}));
  EXPECT_TRUE(child.GetStyle() & WS_VISIBLE);
  child.ShowWindow(SW_HIDE);
  EXPECT_FALSE(child.GetStyle() & WS_VISIBLE);
  // Asks for two styles at once on an existing window: the border is taken and shows as a style
  // sheet, the popup bit is dropped.
  child.ModifyStyle(0, WS_BORDER | WS_POPUP);
  EXPECT_FALSE(child.GetStyle() & WS_POPUP);  // a made window keeps its kind
  EXPECT_FALSE(child.Widget()->styleSheet().isEmpty());
  child.ModifyStyle(WS_BORDER, 0);
  EXPECT_TRUE(child.Widget()->styleSheet().isEmpty());
}

TEST_F(ControlsTest, ATopLevelWindowKeepsItsPlaceAndTheMonitorsAreKnown) {
  const std::vector<RECT> areas = bvui::MonitorWorkAreas();
  ASSERT_FALSE(areas.empty());
  // The centre of the first work area lies inside it, so the lookup by point should give that same
  // area.
  const POINT middle{areas[0].left + areas[0].Width() / 2, areas[0].top + areas[0].Height() / 2};
  ASSERT_TRUE(bvui::MonitorWorkAreaAt(middle).has_value());
  EXPECT_EQ(*bvui::MonitorWorkAreaAt(middle), areas[0]);

  WINDOWPLACEMENT placed;
  placed.showCmd = SW_SHOWNORMAL;
  // Measured from the area's corner, which need not be at 0, 0. The rectangle is 220 - 20 = 200
  // wide and 130 - 30 = 100 high, and the size is what the checks below compare.
  placed.rcNormalPosition = {areas[0].left + 20, areas[0].top + 30, areas[0].left + 220, areas[0].top + 130};
  parent.SetWindowPlacement(placed);
  // The window was created but not shown; the placement's show command makes it visible, which may
  // take some turns of the event loop.
  ASSERT_TRUE(RunUntil([&] { return parent.IsWindowVisible(); }));
  const WINDOWPLACEMENT now = parent.GetWindowPlacement();
  EXPECT_EQ(now.showCmd, SW_SHOWNORMAL);
  EXPECT_EQ(now.rcNormalPosition.Width(), 200);
  EXPECT_EQ(now.rcNormalPosition.Height(), 100);
}

TEST_F(ControlsTest, ALayeredWindowShowsItsPictureOnItsGround) {
  bvui::LayeredWindow splash;
  ASSERT_TRUE(splash.Create(nullptr, {0, 0, 40, 20}));
  EXPECT_EQ(splash.Widget()->windowType(), Qt::SplashScreen);
  // Equal minimum and maximum sizes mean that the window cannot be resized.
  EXPECT_EQ(splash.Widget()->minimumSize(), splash.Widget()->maximumSize());
  // A picture with a clear right half over a grey ground.
  bvui::gdi::Bitmap picture = bvui::gdi::Bitmap::Argb(40, 20);
  // Paints columns 0 to 19 opaque blue and leaves 20 to 39 as created. Pixel (5, 5) is thus
  // picture, and (30, 5) shows the ground.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) picture.SetPixelArgb(x, y, 0xFF0000FF);
  // The picture is moved into the premultiplying call and must not be used after it.
  splash.UpdateLayeredWindow(bvui::gdi::PremultiplyAlpha(std::move(picture)), bvui::gdi::RGB(244, 244, 240));
  if (bvui::LayeredWindow::Compositing()) GTEST_SKIP() << "a compositor shows what lies behind";
  const QImage shown = splash.Widget()->grab().toImage();
  EXPECT_EQ(QColor(shown.pixel(5, 5)), QColor(0, 0, 255));
  EXPECT_EQ(QColor(shown.pixel(30, 5)), QColor(244, 244, 240));
}

}  // namespace
