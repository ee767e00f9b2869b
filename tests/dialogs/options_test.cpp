#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "dialogs/options/dlgoptions.h"
#include "platform/sys/msgbox.h"
#include "settings/profile/profilestore.h"
#include "support/screenshot.h"
#include "ui/uitest.h"
#include "uiseam/appmessagebox.h"

namespace {

using bvdlg::DlgOptions;
namespace optid = bvdlg::optid;

// The Options dialog on a profile of its own, with quiet message boxes.
class OptionsDialogTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    uitest::UiTest::SetUp();
    char pattern[] = "/tmp/belvor-options-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    bvprofile::SelectProfile(
        bvprofile::ProfileStore::Open(folder_ + "/registry.xml", bvprofile::ProfileStore::Access::ReadWrite));
    previous_ = SetMessageBoxBackend(&boxes_);
  }
  void TearDown() override {
    SetMessageBoxBackend(previous_);
    bvprofile::SelectProfile(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    uitest::UiTest::TearDown();
  }

  // Runs the dialog over `working` (as the Options command does), doing
  // `user` once it shows; the dialog's result.
  intptr_t Run(AppOptions& working, const std::function<void(DlgOptions&)>& user) {
    DlgOptions dialog;
    dialog.Working().CopyFrom(working);
    // A dialog left open ends in the end, with a result of its own; the
    // timer does nothing once this run is over.
    const auto running = std::make_shared<bool>(true);
    uitest::Later([&, running] {
      ASSERT_TRUE(dialog.IsWindow());
      QTimer::singleShot(5000, [&dialog, running] {
        if (*running) dialog.EndDialog(kLeftOpen);
      });
      user(dialog);
    }, 20);
    const intptr_t result = dialog.DoModal();
    *running = false;
    if (result == 1) working.CopyFrom(dialog.Working());
    return result;
  }

  static bvui::ControlWindow& Item(DlgOptions& dialog, uint32_t id) {
    bvui::ControlWindow* control = dialog.Page().Control(id);
    EXPECT_NE(control, nullptr) << id;
    return *control;
  }
  // What a user's click does.
  static void Click(DlgOptions& dialog, uint32_t id) {
    qobject_cast<QAbstractButton*>(Item(dialog, id).Widget())->click();
  }
  static void Pick(DlgOptions& dialog, uint32_t id, int index) {
    auto* list = qobject_cast<QComboBox*>(Item(dialog, id).Widget());
    list->setCurrentIndex(index);
    emit list->activated(index);
  }
  static void Type(DlgOptions& dialog, uint32_t id, const std::wstring& text) { Item(dialog, id).SetText(text); }
  static void Press(DlgOptions& dialog, uint32_t id) {
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(id), BN_CLICKED), 0);
  }

  int32_t StoredInt(const wchar_t* name) const {
    return bvprofile::CurrentProfile()->GetProfileInt(L"Options", name, -12345);
  }
  std::wstring StoredText(const wchar_t* name) const {
    return bvprofile::CurrentProfile()->GetProfileString(L"Options", name, L"<none>");
  }

  static constexpr intptr_t kLeftOpen = -99;
  std::string folder_;
  HeadlessMessageBox boxes_;
  MessageBoxBackend* previous_ = nullptr;
};

TEST_F(OptionsDialogTest, OkStoresThePageAndTheHostWritesIt) {
  AppOptions working;
  const intptr_t result = Run(working, [](DlgOptions& dialog) {
    // The page sits in the tab window, labelled with its caption.
    ASSERT_EQ(dialog.Tabs().GetTabsNum(), 1);
    EXPECT_EQ(dialog.Tabs().GetTabWnd(0), &dialog.Page());
    EXPECT_EQ(dialog.Tabs().GetTabLabel(0), dialog.Page().GetWindowText());
    // The defaults: system settings, port 80, hardware OpenGL.
    EXPECT_TRUE(Item(dialog, optid::kWebAccess).GetCheck());
    EXPECT_TRUE(Item(dialog, optid::kWebSystem).GetCheck());
    EXPECT_FALSE(Item(dialog, optid::kWebPort).IsWindowEnabled());
    EXPECT_EQ(Item(dialog, optid::kWebPort).GetText(), L"80");
    EXPECT_EQ(Item(dialog, optid::kGfxEngine).GetCurSel(), 1);
    EXPECT_FALSE(Item(dialog, optid::kLanguage).IsWindowEnabled());
    // A number, texts, a flag and a choice.
    Click(dialog, optid::kWebProxy);
    EXPECT_TRUE(Item(dialog, optid::kWebPort).IsWindowEnabled());
    Type(dialog, optid::kWebPort, L" 8080abc");
    Type(dialog, optid::kWebAddress, L"proxy.example");
    Type(dialog, optid::kWebPassword, L"secret");
    Pick(dialog, optid::kGfxEngine, 0);
    Click(dialog, optid::kOverrideLang);
    EXPECT_TRUE(Item(dialog, optid::kLanguage).IsWindowEnabled());
    Press(dialog, IDOK);
  });
  ASSERT_EQ(result, 1);
  EXPECT_EQ(working.WebMode.Get(), 2);
  EXPECT_EQ(working.WebPort.Get(), 8080);
  EXPECT_EQ(working.WebAddress.Get(), L"proxy.example");
  EXPECT_EQ(working.WebPassword.Get(), L"secret");
  EXPECT_EQ(working.GfxEngine.Get(), L"glsw");
  EXPECT_EQ(working.OverrideLang.Get(), 1);
  // The host's save writes the page's options and nothing else.
  working.SaveAll();
  EXPECT_EQ(StoredInt(L"WebMode"), 2);
  EXPECT_EQ(StoredInt(L"WebPort"), 8080);
  EXPECT_EQ(StoredInt(L"OverrideLang"), 1);
  EXPECT_EQ(StoredText(L"GfxEngine"), L"glsw");
  EXPECT_EQ(StoredText(L"WebAddress"), L"proxy.example");
  EXPECT_EQ(StoredText(L"CurrentDigital"), L"<none>");
}

TEST_F(OptionsDialogTest, CancelAndEscapeLeaveTheCopyAsItWas) {
  for (const bool escape : {false, true}) {
    AppOptions working;
    working.WebPort.Set(3128);
    const intptr_t result = Run(working, [escape](DlgOptions& dialog) {
      Type(dialog, optid::kWebPort, L"9999");
      Click(dialog, optid::kWebAccess);
      if (escape) {
        // Escape in the page is the page's Cancel, which goes to the dialog.
        dialog.Page().SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      } else {
        Press(dialog, IDCANCEL);
      }
    });
    EXPECT_EQ(result, 2) << escape;
    EXPECT_EQ(working.WebPort.Get(), 3128);
    EXPECT_EQ(working.WebAccess.Get(), 1);
  }
}

TEST_F(OptionsDialogTest, ResetShowsTheDefaultsAndOkKeepsThem) {
  AppOptions working;
  working.WebPort.Set(3128);
  working.WebMode.Set(1);
  working.GfxEngine.Set(L"DXHW");
  working.OverrideLang.Set(1);
  const intptr_t result = Run(working, [](DlgOptions& dialog) {
    // A stored engine of no entry shows the first.
    EXPECT_EQ(Item(dialog, optid::kGfxEngine).GetCurSel(), 0);
    EXPECT_TRUE(Item(dialog, optid::kWebDirect).GetCheck());
    Press(dialog, optid::kReset);
    EXPECT_EQ(Item(dialog, optid::kWebPort).GetText(), L"80");
    EXPECT_TRUE(Item(dialog, optid::kWebSystem).GetCheck());
    EXPECT_FALSE(Item(dialog, optid::kWebDirect).GetCheck());
    EXPECT_EQ(Item(dialog, optid::kGfxEngine).GetCurSel(), 1);
    EXPECT_FALSE(Item(dialog, optid::kOverrideLang).GetCheck());
    Press(dialog, IDOK);
  });
  ASSERT_EQ(result, 1);
  EXPECT_EQ(working.WebPort.Get(), 80);
  EXPECT_EQ(working.WebMode.Get(), 0);
  EXPECT_EQ(working.GfxEngine.Get(), L"glhw");
  EXPECT_EQ(working.OverrideLang.Get(), 0);
}

TEST_F(OptionsDialogTest, APortOutOfRangeIsRefusedWithTheRange) {
  AppOptions working;
  working.WebPort.Set(3128);
  const intptr_t result = Run(working, [this](DlgOptions& dialog) {
    Click(dialog, optid::kWebProxy);
    for (const wchar_t* typed : {L"70000", L"-1", L"99999999999999999999"}) {
      boxes_.Clear();
      Type(dialog, optid::kWebPort, typed);
      Press(dialog, IDOK);
      EXPECT_TRUE(dialog.IsModalRunning()) << typed;
      ASSERT_EQ(boxes_.Boxes().size(), 1u) << typed;
      EXPECT_NE(boxes_.Boxes()[0].text.find(L"0 to 65535"), std::wstring::npos) << boxes_.Boxes()[0].text;
      EXPECT_EQ(dialog.Working().WebPort.Get(), 3128) << typed;
      EXPECT_EQ(Item(dialog, optid::kWebPort).GetText(), typed);
    }
    // No digits at all is 0, which is accepted and shown.
    Type(dialog, optid::kWebPort, L"none");
    Press(dialog, IDOK);
  });
  ASSERT_EQ(result, 1);
  EXPECT_EQ(working.WebPort.Get(), 0);
}

TEST_F(OptionsDialogTest, WebControlsFollowAccessAndMode) {
  struct Case {
    int32_t access, mode;
    bool buttons, fields;
    int checked;  // the button checked, -1 for none
    int32_t stored_mode;
  } cases[] = {
      {1, 0, true, false, 0, 0}, {1, 1, true, false, 1, 1}, {1, 2, true, true, 2, 2},
      {0, 2, false, false, 2, 2}, {1, 7, true, true, -1, 0},
  };
  const uint32_t buttons[] = {optid::kWebSystem, optid::kWebDirect, optid::kWebProxy};
  for (const Case& c : cases) {
    AppOptions working;
    working.WebAccess.Set(c.access);
    working.WebMode.Set(c.mode);
    Run(working, [&](DlgOptions& dialog) {
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Item(dialog, buttons[i]).IsWindowEnabled(), c.buttons) << c.access << c.mode;
        EXPECT_EQ(Item(dialog, buttons[i]).GetCheck(), i == c.checked) << c.access << c.mode;
      }
      for (uint32_t id : {optid::kWebPort, optid::kWebAddress, optid::kWebUsername, optid::kWebPassword})
        EXPECT_EQ(Item(dialog, id).IsWindowEnabled(), c.fields) << c.access << c.mode << " " << id;
      dialog.OnPageChanged();
      EXPECT_EQ(dialog.Working().WebMode.Get(), c.stored_mode);
      Press(dialog, IDCANCEL);
    });
  }
}

TEST_F(OptionsDialogTest, ThePasswordIsNotShown) {
  AppOptions working;
  working.WebPassword.Set(L"hidden");
  Run(working, [](DlgOptions& dialog) {
    auto* edit = qobject_cast<QLineEdit*>(Item(dialog, optid::kWebPassword).Widget());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit->text(), QStringLiteral("hidden"));
    Press(dialog, IDCANCEL);
  });
}

TEST(PortText, ReadAsASignedDecimalNumber) {
  struct Case {
    const wchar_t* text;
    int64_t value;
  } cases[] = {{L"8080", 8080}, {L"  8080abc", 8080}, {L"+21", 21}, {L"-1", -1}, {L"abc", 0}, {L"", 0},
               {L"65536", 65536}, {L"99999999999999999999", int64_t{1} << 32}};
  for (const Case& c : cases) EXPECT_EQ(bvdlg::ParsePortText(c.text), c.value) << c.text;
}

// ---- Pages inside other windows ----------------------------------------------------------

// A host that records the commands its pages send it.
class Host : public bvui::Window {
 public:
  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override {
    if (msg == WM_COMMAND) commands.push_back(LOWORD(wparam));
    return bvui::Window::WindowProc(msg, wparam, lparam);
  }
  std::vector<uint32_t> commands;
};

class ChildDialogTest : public uitest::UiTest {};

TEST_F(ChildDialogTest, APageIsABorderlessChildThatHandsOkAndCancelToItsHost) {
  Host host;
  ASSERT_TRUE(host.Create(nullptr, {0, 0, 400, 300}));
  host.Widget()->show();
  bvui::CChildDialog page;
  bvsys::ResDialog layout{200, 120, WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, 9, "", "A page with a caption", {}};
  layout.controls.push_back({7, bvsys::ResControlKind::kEdit, 10, 10, 100, 24, 0, ""});
  page.SetTemplate(layout);
  ASSERT_TRUE(page.CreateChild(host));
  EXPECT_FALSE(page.Widget()->isWindow());
  EXPECT_EQ(page.Widget()->parentWidget(), host.Widget());
  EXPECT_TRUE(page.GetStyle() & WS_CHILD);
  EXPECT_FALSE(page.GetStyle() & WS_CAPTION);
  EXPECT_EQ(bvui::CChildDialog::ChildStyle(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME),
            WS_CHILD | DS_CONTROL);

  page.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  page.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  ASSERT_TRUE(uitest::RunUntil([&] { return host.commands.size() == 2; }, 2000));
  EXPECT_EQ(host.commands, (std::vector<uint32_t>{IDOK, IDCANCEL}));
  EXPECT_TRUE(page.IsWindow());
  EXPECT_TRUE(page.IsWindowVisible());

  // Fitted onto the host's whole client area, given on the screen, in
  // both directions of layout.
  for (const bool mirrored : {false, true}) {
    host.Widget()->setLayoutDirection(mirrored ? Qt::RightToLeft : Qt::LeftToRight);
    const POINT corner = host.ClientToScreen({0, 0});
    page.MoveToRect(0, {corner.x, corner.y, corner.x + 400, corner.y + 300});
    EXPECT_EQ(page.GetWindowRect(), (RECT{0, 0, 400, 300})) << mirrored;
  }
  page.DestroyWindow();
  host.DestroyWindow();
}

// ---- The picture -------------------------------------------------------------------------------

class Screenshot : public uitest::ScreenTest {};

TEST_F(Screenshot, OptionsDialog) {
  if (IsSkipped()) return;
  char pattern[] = "/tmp/belvor-options-shot-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  bvprofile::SelectProfile(
      bvprofile::ProfileStore::Open(folder + "/registry.xml", bvprofile::ProfileStore::Access::ReadWrite));
  DlgOptions dialog;
  uitest::Later([&] {
    QWidget* box = dialog.Widget();
    uitest::Exposed(box);
    shottest::Compare(shottest::Grab(box), "dialogs", "options");
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  }, 50);
  dialog.DoModal();
  bvprofile::SelectProfile(nullptr);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace
