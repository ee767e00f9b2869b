#include "ui/win/window.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "ui/win/accelerators.h"
#include "ui/win/dialog.h"
#include "ui/win/dropfiles.h"
#include "ui/win/menu.h"
#include "ui/win/messagemap.h"
#include "ui/win/tooltip.h"
#include "ui/win/cursor.h"
#include "ui/language/library.h"
#include "uiseam/regmessages.h"
#include "ui/uitest.h"

namespace {

using uitest::RunUntil;

constexpr uint32_t WM_TEST = WM_APP + 1;

// Records what reaches it.
class Recorder : public bvui::Window {
  BV_DECLARE_MESSAGE_MAP()

 public:
  struct Message {
    uint32_t msg;
    WPARAM w;
    LPARAM l;
  };
  std::vector<Message> messages;
  std::vector<uint32_t> commands;
  std::vector<uintptr_t> timers;
  bool run_enabled = true;
  std::vector<std::wstring> dropped;

  void Make() { ASSERT_TRUE(Create(nullptr, {0, 0, 200, 100})); }

 private:
  LRESULT OnTest(WPARAM w, LPARAM l) {
    messages.push_back({WM_TEST, w, l});
    return static_cast<LRESULT>(w) * 2;
  }
  LRESULT OnTimer(WPARAM w, LPARAM) {
    timers.push_back(w);
    return 0;
  }
  LRESULT OnRebuild(WPARAM w, LPARAM) {
    messages.push_back({WM_QV_PROPERTIESREBUILD, w, 0});
    return 0;
  }
  LRESULT OnDrop(WPARAM w, LPARAM) {
    bvui::HDROP drop = bvui::DropFromWParam(w);
    for (size_t i = 0; i < bvui::DragQueryFileCount(drop); ++i) dropped.push_back(bvui::DragQueryFile(drop, i));
    return 0;
  }
  void OnRun() { commands.push_back(9679); }
  void OnUpdateRun(bvui::CmdUI& ui) { ui.Enable(run_enabled); }
  void OnTool(uint32_t id) { commands.push_back(id); }
  void OnNeedText(NMHDR* hdr, LRESULT*) {
    reinterpret_cast<NMTTDISPINFOW*>(hdr)->text = L"tool " + std::to_wstring(hdr->idFrom);
  }
};

BV_BEGIN_MESSAGE_MAP(Recorder, bvui::Window)
  map.On(WM_TEST, &Recorder::OnTest);
  map.On(WM_TIMER, &Recorder::OnTimer);
  map.On(WM_QV_PROPERTIESREBUILD, &Recorder::OnRebuild);
  map.On(WM_DROPFILES, &Recorder::OnDrop);
  map.OnCommand(9679, &Recorder::OnRun);
  map.OnUpdateCommand(9679, &Recorder::OnUpdateRun);
  map.OnCommandRange(9431, 9433, &Recorder::OnTool);
  map.OnNotify(TTN_NEEDTEXTW, bvui::kAnyControl, &Recorder::OnNeedText);
BV_END_MESSAGE_MAP()

// A class that adds to its base's map and overrides one entry.
class Derived : public Recorder {
  BV_DECLARE_MESSAGE_MAP()

 public:
  int own = 0;

 private:
  void OnTool2(uint32_t) { ++own; }
};

BV_BEGIN_MESSAGE_MAP(Derived, Recorder)
  map.OnCommandRange(9432, 9432, &Derived::OnTool2);
BV_END_MESSAGE_MAP()

class WindowTest : public uitest::UiTest {};

TEST_F(WindowTest, PostsFromEightThreadsArriveInOrderPerSenderWithNoneLost) {
  Recorder w;
  w.Make();
  constexpr int kThreads = 8, kEach = 2000;
  std::vector<std::thread> threads;
  const HWND hwnd = w.GetSafeHwnd();
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([hwnd, t] {
      for (int i = 0; i < kEach; ++i) ASSERT_TRUE(bvui::PostMessage(hwnd, WM_TEST, static_cast<WPARAM>(t), i));
    });
  ASSERT_TRUE(RunUntil([&] { return w.messages.size() == size_t{kThreads * kEach}; }));
  for (auto& th : threads) th.join();
  std::vector<LPARAM> next(kThreads, 0);
  for (const auto& m : w.messages) {
    ASSERT_EQ(m.l, next[m.w]) << "sender " << m.w;
    ++next[m.w];
  }
}

TEST_F(WindowTest, MessagesForADestroyedWindowAreDroppedAndItsHandleStaysDead) {
  auto w = std::make_unique<Recorder>();
  w->Make();
  const HWND old = w->GetSafeHwnd();
  EXPECT_TRUE(bvui::PostMessage(old, WM_TEST, 1, 0));
  std::thread([old] { EXPECT_TRUE(bvui::PostMessage(old, WM_TEST, 2, 0)); }).join();
  w->DestroyWindow();
  EXPECT_FALSE(bvui::IsWindow(old));
  EXPECT_FALSE(bvui::PostMessage(old, WM_TEST, 3, 0));
  EXPECT_EQ(bvui::SendMessage(old, WM_TEST, 4, 0), 0);
  // A new window never takes the old handle.
  Recorder other;
  other.Make();
  EXPECT_NE(other.GetSafeHwnd(), old);
  // Everything queued drains; the first window's object (still alive) saw
  // none of it, and freeing it must not matter to the queue either.
  bool drained = false;
  bvui::RunOnInterfaceThread([&] { drained = true; });
  ASSERT_TRUE(RunUntil([&] { return drained; }));
  EXPECT_TRUE(w->messages.empty());
  w.reset();
  std::thread([old] { EXPECT_FALSE(bvui::PostMessage(old, WM_TEST, 5, 0)); }).join();
}

// A drawing thread posts through the window object itself while the
// interface thread destroys the window: every post is accepted until the
// handle is gone, none after, and nothing posted reaches the window once it
// has ended.
TEST_F(WindowTest, PostsThroughTheObjectWhileTheWindowIsDestroyedEndWithIt) {
  Recorder w;
  w.Make();
  std::atomic<bool> started{false}, stop{false};
  std::atomic<int> refusedThenAccepted{0};
  std::thread poster([&] {
    bool refused = false;
    while (!stop.load()) {
      const bool accepted = w.PostMessage(WM_TEST, 7, 0);
      if (refused && accepted) refusedThenAccepted.fetch_add(1);
      refused = refused || !accepted;
      started.store(true);
    }
  });
  ASSERT_TRUE(RunUntil([&] { return started.load() && !w.messages.empty(); }));
  w.DestroyWindow();
  const size_t seen = w.messages.size();
  bool drained = false;
  bvui::RunOnInterfaceThread([&] { drained = true; });
  ASSERT_TRUE(RunUntil([&] { return drained; }));
  stop.store(true);
  poster.join();
  EXPECT_FALSE(w.IsWindow());
  EXPECT_EQ(w.messages.size(), seen) << "a post reached the window after it ended";
  EXPECT_EQ(refusedThenAccepted.load(), 0);
  EXPECT_FALSE(w.PostMessage(WM_TEST, 8, 0));
}

TEST_F(WindowTest, SendFromAnotherThreadWaitsForTheInterfaceThread) {
  Recorder w;
  w.Make();
  std::atomic<LRESULT> result{-1};
  const HWND hwnd = w.GetSafeHwnd();
  std::thread sender([&] { result = bvui::SendMessage(hwnd, WM_TEST, 21, 0); });
  ASSERT_TRUE(RunUntil([&] { return result.load() != -1; }));
  sender.join();
  EXPECT_EQ(result.load(), 42);
  EXPECT_EQ(bvui::SendMessage(hwnd, WM_TEST, 5, 0), 10);  // on this thread: at once
}

TEST_F(WindowTest, TimerFiresAtItsPeriodAndEndsWithItsWindow) {
  auto w = std::make_unique<Recorder>();
  w->Make();
  QElapsedTimer clock;
  clock.start();
  ASSERT_EQ(w->SetTimer(7, 30), 7u);
  ASSERT_TRUE(RunUntil([&] { return w->timers.size() >= 3; }));
  EXPECT_GE(clock.elapsed(), 3 * 30 - 5);
  for (uintptr_t id : w->timers) EXPECT_EQ(id, 7u);
  EXPECT_TRUE(w->KillTimer(7));
  EXPECT_FALSE(w->KillTimer(7));
  w->SetTimer(8, 1);
  w->DestroyWindow();
  EXPECT_FALSE(w->HasTimer(8));
  EXPECT_EQ(w->SetTimer(9, 10), 0u);
  const size_t seen = w->timers.size();
  QTimer::singleShot(50, [] {});
  RunUntil([] { return false; }, 60);
  EXPECT_EQ(w->timers.size(), seen);
}

TEST_F(WindowTest, MessageMapsRouteCommandsUpdatesNotificationsAndRegisteredMessages) {
  Derived w;
  w.Make();
  w.SendMessage(WM_COMMAND, MAKEWPARAM(9679, 0), 0);
  w.SendMessage(WM_COMMAND, MAKEWPARAM(9431, 0), 0);
  w.SendMessage(WM_COMMAND, MAKEWPARAM(9432, 0), 0);  // the derived class's own entry
  EXPECT_EQ(w.commands, (std::vector<uint32_t>{9679, 9431}));
  EXPECT_EQ(w.own, 1);
  w.SendMessage(WM_QV_PROPERTIESREBUILD, 1, 0);
  ASSERT_EQ(w.messages.size(), 1u);
  EXPECT_EQ(w.messages[0].msg, WM_QV_PROPERTIESREBUILD);

  struct Case {
    uint32_t id;
    bool run_enabled;
    bool enabled;
  } cases[] = {{9679, true, true}, {9679, false, false}, {9431, true, true}, {9999, true, false}};
  for (const Case& c : cases) {
    w.run_enabled = c.run_enabled;
    EXPECT_EQ(bvui::QueryCommandState(w, c.id).enabled, c.enabled) << c.id;
  }

  NMTTDISPINFOW info;
  info.hdr = {0, 12, TTN_NEEDTEXTW};
  w.SendMessage(WM_NOTIFY, 12, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.text, L"tool 12");
}

TEST_F(WindowTest, ModalLoopReturnsTheEndDialogResult) {
  bvui::Dialog dialog;
  uitest::Later([&] { dialog.EndDialog(42); });
  EXPECT_EQ(dialog.DoModal(), 42);
  EXPECT_FALSE(dialog.IsWindow());

  // Escape is Cancel, through the dialog's own message.
  bvui::Dialog second;
  uitest::Later([&] { second.PostMessage(WM_COMMAND, MAKEWPARAM(2, BN_CLICKED), 0); });
  EXPECT_EQ(second.DoModal(), 2);

  // A template that is not in the library cannot run.
  bvui::Dialog missing(65000);
  EXPECT_EQ(missing.DoModal(), -1);
}

TEST_F(WindowTest, MenuOfTheLibraryListsItsItemsWithTheAcceleratorTexts) {
  bvui::Menu menu;
  ASSERT_TRUE(bvui::LoadMenu(347, menu));
  const AcceleratorTable* table = bvui::LoadAccelerators(347);
  ASSERT_NE(table, nullptr);
  menu.AppendAcceleratorTexts(*table);
  ASSERT_GE(menu.GetMenuItemCount(), 1);
  const bvui::Menu* file = menu.GetSubMenu(0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->GetMenuString(9454, MF_BYCOMMAND), L"&Open Project...\tCtrl+O");
  EXPECT_EQ(menu.GetMenuString(9361, MF_BYCOMMAND), L"&Options...\tF8");
  EXPECT_EQ(menu.GetMenuString(57664, MF_BYCOMMAND).find(L'\t'), std::wstring::npos);
  // The document trims commands from the project menu by id.
  bvui::Menu project;
  ASSERT_TRUE(bvui::LoadMenu(189, project));
  EXPECT_TRUE(project.RemoveMenu(9681, MF_BYCOMMAND));
  EXPECT_TRUE(project.GetMenuString(9681, MF_BYCOMMAND).empty());
  EXPECT_FALSE(project.RemoveMenu(9681, MF_BYCOMMAND));
}

TEST_F(WindowTest, PopupMenuReturnsOrSendsTheChosenCommand) {
  Recorder owner;
  owner.Make();
  bvui::Menu menu;
  menu.AppendMenu(MF_STRING, 9431, L"Interact");
  menu.AppendMenu(MF_SEPARATOR, 0, L"");
  menu.AppendMenu(MF_STRING, 9679, L"Run");
  auto choose = [](const QString& text) {
    uitest::Later([text] {
      auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(popup, nullptr);
      for (QAction* a : popup->actions())
        if (a->text() == text) {
          popup->setActiveAction(a);
          QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
          QCoreApplication::sendEvent(popup, &enter);
        }
    }, 20);
  };
  choose("Run");
  EXPECT_EQ(bvui::TrackPopupMenu(menu, TPM_RETURNCMD, 10, 10, owner), 9679);
  EXPECT_TRUE(owner.commands.empty());
  choose("Interact");
  EXPECT_EQ(bvui::TrackPopupMenu(menu, TPM_LEFTALIGN, 10, 10, owner), 1);
  EXPECT_EQ(owner.commands, std::vector<uint32_t>{9431});
}

TEST_F(WindowTest, AcceleratorsBecomeCommands) {
  Recorder w;
  w.Make();
  const AcceleratorTable* table = bvui::LoadAccelerators(347);
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(bvui::TranslateAccelerator(w, *table, VK_F1 + 4, 0));  // F5: run
  EXPECT_FALSE(bvui::TranslateAccelerator(w, *table, 'O', 0));     // O without Ctrl
  EXPECT_EQ(bvui::FindAccelerator(*table, VK_F1 + 4, FSHIFT), 9681);
  EXPECT_EQ(w.commands, std::vector<uint32_t>{9679});
  // A key pressed in a child window reaches the table of the window around.
  w.SetAccelerators(table);
  Recorder child;
  ASSERT_TRUE(child.Create(&w, {0, 0, 10, 10}));
  QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
  QCoreApplication::sendEvent(child.Widget(), &f5);
  EXPECT_EQ(w.commands, (std::vector<uint32_t>{9679, 9679}));
  EXPECT_TRUE(child.messages.empty());
}

// The key messages a window gets (its own WM_KEYDOWN and WM_KEYUP).
class KeyWindow : public bvui::Window {
 public:
  std::vector<std::pair<uint32_t, WPARAM>> keys;

 protected:
  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override {
    if (msg == WM_KEYDOWN || msg == WM_KEYUP) keys.emplace_back(msg, wparam);
    return bvui::Window::WindowProc(msg, wparam, lparam);
  }
};

// Takes F1 pressed in it or inside it; notes every key offered.
class KeyTaker : public bvui::Window {
 public:
  std::vector<std::pair<uint32_t, WPARAM>> offered;
  std::vector<HWND> targets;

  bool PreTranslateMessage(bvui::Window& target, uint32_t msg, WPARAM wparam, LPARAM) override {
    offered.emplace_back(msg, wparam);
    targets.push_back(target.GetSafeHwnd());
    return msg == WM_KEYDOWN && wparam == VK_F1;
  }
};

std::vector<std::pair<uint32_t, WPARAM>> g_filtered;

TEST_F(WindowTest, WindowsAroundTheKeysTargetPreTranslateItAfterTheKeyFilterBeforeTheAccelerators) {
  Recorder top;
  top.Make();
  const AcceleratorTable table = {{FVIRTKEY, VK_F1, 9431}, {FVIRTKEY, VK_F1 + 1, 9432}};
  top.SetAccelerators(&table);
  KeyTaker pane;
  ASSERT_TRUE(pane.Create(&top, {0, 0, 100, 80}));
  KeyWindow inside, outside;
  ASSERT_TRUE(inside.Create(&pane, {0, 0, 10, 10}));
  ASSERT_TRUE(outside.Create(&top, {120, 0, 130, 10}));
  // The application's filter comes first and takes "A".
  const bvui::KeyFilter previous = bvui::CurrentKeyFilter();
  g_filtered.clear();
  bvui::SetKeyFilter([](bvui::Window&, uint32_t msg, WPARAM key, LPARAM) {
    g_filtered.emplace_back(msg, key);
    return msg == WM_KEYDOWN && key == 'A';
  });
  auto key = [](bvui::Window& w, QEvent::Type type, int qtKey) {
    QKeyEvent e(type, qtKey, Qt::NoModifier);
    QCoreApplication::sendEvent(w.Widget(), &e);
  };
  key(inside, QEvent::KeyPress, Qt::Key_F1);
  key(inside, QEvent::KeyRelease, Qt::Key_F1);
  key(inside, QEvent::KeyPress, Qt::Key_F2);
  key(inside, QEvent::KeyPress, Qt::Key_A);
  key(outside, QEvent::KeyPress, Qt::Key_F1);
  bvui::SetKeyFilter(previous);

  using Keys = std::vector<std::pair<uint32_t, WPARAM>>;
  // F1 down inside the pane stops there: no accelerator, no key message.
  // Its release and F2 pass on; "A" never reaches the pane.
  EXPECT_EQ(pane.offered, (Keys{{WM_KEYDOWN, VK_F1}, {WM_KEYUP, VK_F1}, {WM_KEYDOWN, VK_F1 + 1}}));
  EXPECT_EQ(pane.targets, (std::vector<HWND>(3, inside.GetSafeHwnd())));
  EXPECT_EQ(inside.keys, (Keys{{WM_KEYUP, VK_F1}}));
  EXPECT_EQ(g_filtered, (Keys{{WM_KEYDOWN, VK_F1},
                              {WM_KEYUP, VK_F1},
                              {WM_KEYDOWN, VK_F1 + 1},
                              {WM_KEYDOWN, 'A'},
                              {WM_KEYDOWN, VK_F1}}));
  // F2 inside and F1 outside the pane reach the accelerators.
  EXPECT_EQ(top.commands, (std::vector<uint32_t>{9432, 9431}));
  EXPECT_TRUE(outside.keys.empty());
}

// Keys whose first widget is a Qt control (an edit field, a button) go the
// program's way too: the key filter and the accelerators of the windows
// around it, once each, also when the control leaves the key to its parents.
// A dialog's keys stay the dialog's; a widget outside the program's windows
// (a Qt dialog of its own) keeps its keys.
TEST_F(WindowTest, KeysOfQtControlsReachTheFilterAndTheAcceleratorsOnce) {
  Recorder top;
  top.Make();
  const AcceleratorTable table = {{FVIRTKEY, VK_F1 + 4, 9679}, {FVIRTKEY | FCONTROL, 'O', 9431}};
  top.SetAccelerators(&table);
  bvui::ControlWindow edit(bvsys::ResControlKind::kEdit), button(bvsys::ResControlKind::kButton);
  ASSERT_TRUE(edit.Create(&top, {0, 0, 80, 20}, 101));
  ASSERT_TRUE(button.Create(&top, {0, 30, 80, 50}, 102));
  const bvui::KeyFilter previous = bvui::CurrentKeyFilter();
  g_filtered.clear();
  bvui::SetKeyFilter([](bvui::Window&, uint32_t msg, WPARAM key, LPARAM) {
    g_filtered.emplace_back(msg, key);
    return false;
  });
  auto press = [](QWidget* widget, int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent e(QEvent::KeyPress, qtKey, mods);
    QCoreApplication::sendEvent(widget, &e);
  };
  using Keys = std::vector<std::pair<uint32_t, WPARAM>>;
  press(edit.Widget(), Qt::Key_F5);
  press(edit.Widget(), Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(top.commands, (std::vector<uint32_t>{9679, 9431}));
  // A key the button leaves alone goes on to the window around it: offered
  // once, as that window's key.
  top.messages.clear();
  press(button.Widget(), Qt::Key_X);
  EXPECT_EQ(g_filtered, (Keys{{WM_KEYDOWN, VK_F1 + 4}, {WM_KEYDOWN, 'O'}, {WM_KEYDOWN, 'X'}}));

  // In a dialog the frame's keys are not commands.
  bvui::Dialog dialog(0, &top);
  ASSERT_TRUE(dialog.CreateModeless());
  bvui::ControlWindow field(bvsys::ResControlKind::kEdit);
  ASSERT_TRUE(field.Create(&dialog, {0, 0, 80, 20}, 103));
  press(field.Widget(), Qt::Key_F5);
  EXPECT_EQ(top.commands, (std::vector<uint32_t>{9679, 9431}));
  EXPECT_EQ(g_filtered.size(), 4u);

  // A Qt widget of no window of the program is left alone.
  QWidget stray;
  press(&stray, Qt::Key_F5);
  EXPECT_EQ(g_filtered.size(), 4u);
  bvui::SetKeyFilter(previous);
  dialog.DestroyWindow();
}

TEST_F(WindowTest, DroppedFilesArriveAsTheirPaths) {
  Recorder w;
  w.Make();
  w.DragAcceptFiles(true);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/tmp/a.bscada"), QUrl("https://example.invalid/x")});
  // Qt delivers a drop to the widget that accepted the drag's entry.
  QDragEnterEvent enter(QPoint(5, 6), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w.Widget(), &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(5, 6), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w.Widget(), &drop);
  EXPECT_EQ(w.dropped, std::vector<std::wstring>{L"/tmp/a.bscada"});
}

TEST_F(WindowTest, ToolTipsAskTheOwnerForTheirText) {
  Recorder w;
  w.Make();
  bvui::ToolTipCtrl tips(w);
  tips.AddTool(w, 3, {0, 0, 50, 50});
  tips.AddTool(w, 4, {50, 0, 100, 50}, L"fixed");
  EXPECT_EQ(tips.TextAt(w, {10, 10}), L"tool 3");
  EXPECT_EQ(tips.TextAt(w, {60, 10}), L"fixed");
  EXPECT_EQ(tips.TextAt(w, {150, 10}), L"");
}

TEST_F(WindowTest, CursorsComeFromTheLibraryOrTheStandardSet) {
  for (uint32_t id : {308u, 313u, 15005u, 15029u}) EXPECT_NE(bvui::LoadCursor(id), nullptr) << id;
  EXPECT_NE(bvui::LoadCursor(bvui::IDC_ARROW), nullptr);
  EXPECT_EQ(bvui::LoadCursor(1), nullptr);
}

// WM_ENABLE tells a window of a change of its own enabled state only; the
// child windows are listed in the order they were made.
TEST_F(WindowTest, EnablingSendsWmEnableOnChangeAndChildrenAreListed) {
  struct Enables : bvui::Window {
    std::vector<WPARAM> seen;
    LRESULT WindowProc(uint32_t msg, WPARAM w, LPARAM l) override {
      if (msg == WM_ENABLE) seen.push_back(w);
      return Window::WindowProc(msg, w, l);
    }
  };
  Enables parent, first, second, inner;
  ASSERT_TRUE(parent.Create(nullptr, {0, 0, 200, 100}));
  ASSERT_TRUE(first.Create(&parent, {0, 0, 50, 50}, 1));
  ASSERT_TRUE(second.Create(&parent, {50, 0, 100, 50}, 2));
  ASSERT_TRUE(inner.Create(&first, {0, 0, 10, 10}, 3));
  EXPECT_EQ(parent.GetChildWindows(), (std::vector<bvui::Window*>{&first, &second}));
  EXPECT_EQ(first.GetChildWindows(), (std::vector<bvui::Window*>{&inner}));
  parent.EnableWindow(true);
  first.EnableWindow(false);
  first.EnableWindow(false);
  parent.EnableWindow(false);
  parent.EnableWindow(true);
  first.EnableWindow(true);
  EXPECT_EQ(parent.seen, (std::vector<WPARAM>{0, 1}));
  EXPECT_EQ(first.seen, (std::vector<WPARAM>{0, 1}));
  EXPECT_TRUE(second.seen.empty());
  EXPECT_TRUE(inner.seen.empty());
  EXPECT_TRUE(inner.IsWindowEnabled());
}

}  // namespace
