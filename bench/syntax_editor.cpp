// The syntax editors on the offscreen platform: restyling a C text of
// 10,000 lines with the component's C lexer (goal: under 50 ms), and one
// keystroke in the middle of a 1,000-line expression text with line checks
// on, up to the editor shown again (the key handled, the changed lines
// styled and compiled, the editor painted; goal: under 5 ms).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>
#include <memory>
#include <string>

#include "controls/syntax/qvsyntaxcontrol.h"
#include "controls/syntax/syntaxcontrol.h"
#include "ui/win/app.h"

namespace {

// Times a full restyle and a single keystroke on real editor controls, each created inside a shown
// parent window. Both benchmarks call App() first, because Qt widgets need an application object;
// it is made once and never deleted, and uses the offscreen platform unless QT_QPA_PLATFORM is
// already set. Creating the control and loading its generated text happen before the timed loops,
// and each editor is destroyed before its parent.
bvui::InterfaceApp& App() {
  static int argc = 1;
  static char name[] = "bench_syntax_editor";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static auto* app = new bvui::InterfaceApp(argc, argv);
  return *app;
}

class Parent : public bvui::Window {};

std::wstring CText(int lines) {
  std::wstring text;
  for (int i = 0; i < lines; ++i) {
    switch (i % 5) {
      case 0: text += L"/* block " + std::to_wstring(i) + L" */\n"; break;
      case 1: text += L"static int value_" + std::to_wstring(i) + L" = 0x" + std::to_wstring(i) + L";\n"; break;
      case 2: text += L"    if (value > 12 && name[3] != 'x') return \"text\"; // note\n"; break;
      case 3: text += L"#define LIMIT_" + std::to_wstring(i) + L" (1 << 4)\n"; break;
      default: text += L"    for (unsigned n = 0; n < count; ++n) sum += n * 2.5f;\n"; break;
    }
  }
  return text;
}

std::wstring ExpressionText(int lines) {
  std::wstring text;
  for (int i = 0; i < lines; ++i) {
    switch (i % 4) {
      case 0: text += L"1 + 2 * (3 - 4) // step " + std::to_wstring(i) + L"\n"; break;
      case 1: text += L"Left$(\"volts and amps\", 4) + ToUpper$(\"x\")\n"; break;
      case 2: text += L"fadd(1.5, 2.25) * " + std::to_wstring(i) + L"\n"; break;
      default: text += L"(7 MOD 3) << 2 AND 0xFF\n"; break;
    }
  }
  return text;
}

void BM_RecolourCText(benchmark::State& state) {
  App();
  Parent parent;
  parent.Create(nullptr, {0, 0, 800, 600});
  parent.ShowWindow(SW_SHOW);
  bvctl::CSyntaxControl editor(true);
  editor.CreateInPlace(parent, 1, nullptr, true);
  editor.SetText(CText(10000));
  // One untimed pass first, so that the timed passes all restyle text that already has its styles.
  // The range 0 to -1 means the whole document.
  editor.Send(bvui::SCI_COLOURISE, 0, -1);
  for (auto _ : state) benchmark::DoNotOptimize(editor.Send(bvui::SCI_COLOURISE, 0, -1));
  state.counters["lines"] = static_cast<double>(editor.Send(bvui::SCI_GETLINECOUNT));
  editor.DestroyWindow();
  parent.DestroyWindow();
}
BENCHMARK(BM_RecolourCText)->Unit(benchmark::kMillisecond);

// sendEvent handles each event before it returns and takes no ownership, so both can live on the
// stack.
void Press(QWidget* widget, int key, const QString& text) {
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
  QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(widget, &down);
  QApplication::sendEvent(widget, &up);
}

void BM_KeystrokeInExpressionText(benchmark::State& state) {
  App();
  Parent parent;
  parent.Create(nullptr, {0, 0, 800, 600});
  parent.ShowWindow(SW_SHOW);
  bvctl::CQVSyntaxControl editor(true);
  editor.CreateInPlace(parent, 1, nullptr, true);
  editor.MoveTo({0, 0, 800, 600});
  editor.SetLineCheck(true);
  editor.SetCompilePrefix(L"@exp", nullptr);
  editor.SetText(ExpressionText(1000));
  // Lines count from 0, and 500 % 4 is 0, so the caret lands on "1 + 2 * (3 - 4) // step 500".
  editor.Send(bvui::SCI_GOTOLINE, 500);
  editor.SetFocus();
  QWidget* widget = editor.Widget();
  // Paints and drains what the setup left queued, so the first timed keystroke doesn't pay for it.
  widget->repaint();
  QCoreApplication::processEvents();
  for (auto _ : state) {
    Press(widget, Qt::Key_Space, QStringLiteral(" "));
    widget->repaint();
    QCoreApplication::processEvents();
    state.PauseTiming();
    // Takes the space out again, so the text doesn't grow from one iteration to the next. Its
    // repaint and queued work are finished while the clock is stopped.
    Press(widget, Qt::Key_Backspace, QString());
    widget->repaint();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["lines"] = static_cast<double>(editor.Send(bvui::SCI_GETLINECOUNT));
  editor.DestroyWindow();
  parent.DestroyWindow();
}
BENCHMARK(BM_KeystrokeInExpressionText)->Unit(benchmark::kMillisecond);

}  // namespace
