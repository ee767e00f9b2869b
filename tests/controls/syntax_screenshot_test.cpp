// A test dialog holding an expression editor, as the X server shows it,
// compared with the stored picture: a coloured line (a string function, a
// string, a number and a comment), a line with a syntax error on its red
// ground and one with a port and an unknown name on its blue ground.
#include <gtest/gtest.h>

#include <QWindow>

#include "controls/syntax/qvsyntaxcontrol.h"
#include "controls/syntax_host.h"
#include "support/screenshot.h"
#include "ui/uitest.h"

namespace {

using bvctl::CQVSyntaxControl;

class ExpressionEditorScreenshot : public uitest::ScreenTest {};

TEST_F(ExpressionEditorScreenshot, ColouredAndMarkedLines) {
  if (IsSkipped()) return;
  syntaxtest::Host host;
  ASSERT_TRUE(host.Make(420, 220));
  CQVSyntaxControl editor(true);
  ASSERT_TRUE(editor.CreateInPlace(host, 200, host.Control(100), true));
  editor.MoveTo({10, 10, 410, 110});
  editor.SetLineCheck(true);
  editor.SetCompilePrefix(L"@exp", nullptr);
  editor.SetText(L"Left$(\"volts\", 2) // read\n1 + * 2\n$PORTA + speed * 3");
  editor.Send(bvui::SCI_COLOURISE, 0, -1);
  shottest::Compare(shottest::Grab(host.Widget()), "controls", "expression_editor");
  editor.DestroyWindow();
  host.DestroyWindow();
}

}  // namespace
