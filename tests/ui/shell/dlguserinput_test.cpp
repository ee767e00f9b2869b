/*
 * Runs a modal text-entry box once per table row, checking its return code and the text it keeps.
 * DoModal blocks, so the callback that types and presses a button is queued first.
 */
#include <QApplication>
#include <QLineEdit>
#include <QWidget>

#include "ui/shell/dlguserinput.h"
#include "ui/uitest.h"

namespace {

class ShellTest : public uitest::UiTest {};

TEST_F(ShellTest, InputBoxGivesTheTextOnOkAndNothingOnCancel) {
  const std::wstring caption = L"Name", prompt = L"Which name?";
  struct Case {
    const char* typed;
    int press;
    intptr_t result;
    const wchar_t* text;
  } cases[] = {{"", 1, 1, L""}, {"tank", 1, 1, L"tank"}, {"tank", 2, 2, L""}};
  for (const Case& c : cases) {
    DlgUserInput box(caption, prompt);
    uitest::Later([&] {
      ASSERT_TRUE(box.IsWindow());
      EXPECT_EQ(box.GetWindowText(), caption);
      EXPECT_EQ(box.GetDlgItemText(DlgUserInput::kPromptControl), prompt);
      bvui::ControlWindow* edit = box.Control(DlgUserInput::kEditControl);
      ASSERT_NE(edit, nullptr);
      // An inactive window leaves QApplication::focusWidget() null, but the box's own
      // focusWidget() still remembers its focused child.
      EXPECT_TRUE(edit->HasFocus() || QApplication::focusWidget() == edit->Widget() ||
                  box.Widget()->focusWidget() == edit->Widget());
      // Widens char by char, so typed must stay ASCII.
      edit->SetText(std::wstring(c.typed, c.typed + std::strlen(c.typed)));
      box.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(c.press), BN_CLICKED), 0);
    }, 30);
    EXPECT_EQ(box.DoModal(), c.result);
    // Typing "tank" then pressing 2 must yield an empty string.
    EXPECT_EQ(box.Result(), c.text);
  }
}

}  // namespace
