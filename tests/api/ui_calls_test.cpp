// The directories "UI", "Language" and "Debug" on a panel, with the boxes
// answered by the headless message-box and input-box services.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "archive/dictionary/dictionary.h"
#include "base/lock/timedlock.h"
#include "components/events/events.h"
#include "expression/values/types.h"
#include "panel_calls.h"
#include "platform/sys/msgbox.h"
#include "support/scoped_install.h"
#include "uiseam/inputbox.h"

namespace apitest {
namespace {

// Runs the calls of "UI", "Language" and "Debug" for a component on a loaded panel and checks
// which box was shown, what came back and what happened to the arguments. Set-up loads two
// components: one whose macro asks a question and one whose macro only leaves a note. Most tests
// make their calls directly from the test thread, with answers set beforehand. The last one goes
// through events instead, holds a box open and uses the notes to see which macro has run.
class UiCalls : public PanelCalls {
 protected:
  void SetUp() override {
    PanelCalls::SetUp();
    CmpntText asker{"asker"};
    asker.events = {"System/User=OnUser"};
    asker.variables = {Variable("answer", "u32")};
    // The note comes after the question, so it appears only once the box has been answered and the
    // answer stored.
    asker.macros = {Macro("OnUser", {}, "", Calc("answer = ::UI.YesNoCancelMsgBox(\"Go on?\")") + Note("answered"))};
    CmpntText other{"other"};
    other.events = {"System/Timer=OnTimer"};
    other.macros = {Macro("OnTimer", {{"v", "u32"}}, "u32", Note("other ran"))};
    Load({asker, other});
    asker_ = Find("panel.asker");
    other_ = Find("panel.other");
    // A fatal failure in set-up keeps the test body from running, so the tests use both pointers
    // unchecked.
    ASSERT_TRUE(asker_ && other_);
  }
  void Answer(int button) {
    // The button is captured by value because the answer is used after this function has returned.
    boxes.SetAnswer([button](const std::wstring&, uint32_t) { return button; });
  }

  // Must stand before the installation, which takes its address. Members are destroyed in reverse
  // order, so the installation ends while the service still exists.
  HeadlessInputBox inputs;
  testsupport::ScopedInstall inputsInstalled{&SetInputBoxBackend, &inputs};
  BvCmpnt* asker_ = nullptr;
  BvCmpnt* other_ = nullptr;
};

// Yes/No gives 1 for Yes and 0 for anything else, also when no box opened. Yes/No/Cancel gives 2,
// 1 and 0, and has no result at all if the box did not open, so that this differs from Cancel.
TEST_F(UiCalls, MessageBoxesMapTheirAnswers) {
  const struct {
    const wchar_t* path;
    int button;
    uint32_t shownType;
    uint32_t resultType;  // 0: no result
    uint64_t result;
  } cases[] = {
      {L"UI.SimpleMsgBox", IDOK, MB_OK, 0, 0},
      {L"UI.YesNoMsgBox", IDYES, MB_YESNO, bve::kTypeBool, 1},
      {L"UI.YesNoMsgBox", IDNO, MB_YESNO, bve::kTypeBool, 0},
      {L"UI.YesNoMsgBox", 0, MB_YESNO, bve::kTypeBool, 0},
      {L"UI.YesNoCancelMsgBox", IDYES, MB_YESNOCANCEL, bve::kTypeU32, 2},
      {L"UI.YesNoCancelMsgBox", IDNO, MB_YESNOCANCEL, bve::kTypeU32, 1},
      {L"UI.YesNoCancelMsgBox", IDCANCEL, MB_YESNOCANCEL, bve::kTypeU32, 0},
      {L"UI.YesNoCancelMsgBox", 0, MB_YESNOCANCEL, 0, 0},  // the box did not open
  };
  for (const auto& c : cases) {
    // Without this, entry 0 below would still be the box of the first case.
    boxes.Clear();
    Answer(c.button);
    const BVE_Var r = Call(c.path, asker_, {"Tank full \xC3\xBC"});
    ASSERT_EQ(boxes.Boxes().size(), 1u) << testing::PrintToString(std::wstring(c.path));
    // The two bytes C3 BC of the argument arrive as one character, so the text is read as UTF-8.
    EXPECT_EQ(boxes.Boxes()[0].text, L"Tank full \u00FC");
    EXPECT_EQ(boxes.Boxes()[0].type, c.shownType);
    EXPECT_EQ(r.Type(), c.resultType) << testing::PrintToString(std::wstring(c.path)) << " " << c.button;
    if (c.resultType) {
      EXPECT_EQ(r.GetUnsigned(0, false), c.result);
    }
  }
}

TEST_F(UiCalls, TheGeneralBoxIsModalToTheProgramWithoutHelpOrFocusBits) {
  // In the second case only the Yes/No bits survive, and the task-modal bit is added. An explicit
  // 0 is kept and does not turn into the default of the first case.
  const struct {
    std::vector<Arg> args;
    uint32_t shownType;
  } cases[] = {
      {{"Text", "Pump"}, 0x43 | MB_TASKMODAL},  // the default: Yes/No/Cancel, information
      {{"Text", "Pump", unsigned(MB_SYSTEMMODAL | MB_HELP | 0x8000u | MB_YESNO)}, MB_YESNO | MB_TASKMODAL},
      {{"Text", "Pump", 0u}, MB_TASKMODAL},
  };
  // Set once: clearing the boxes in the loop leaves the answer in place.
  Answer(IDNO);
  for (const auto& c : cases) {
    boxes.Clear();
    const BVE_Var r = Call(L"UI.Win32MsgBox", asker_, c.args);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].type, c.shownType);
    EXPECT_EQ(boxes.Boxes()[0].caption, L"Pump");
    EXPECT_EQ(r.Type(), bve::kTypeU32);
    EXPECT_EQ(r.GetUnsigned(0, false), uint64_t(IDNO));
  }
}

TEST_F(UiCalls, InputBoxStoresTheTextOnlyOnOk) {
  const struct {
    InputBoxEnd end;
    const wchar_t* typed;
    uint32_t resultType;
    uint64_t result;
    // The expected UTF-8 text is split before its C, which would otherwise be read as another
    // digit of the hex escape.
    std::string inputAfter;
  } cases[] = {
      {InputBoxEnd::Ok, L"42 \u00B0C", bve::kTypeBool, 1, "42 \xC2\xB0" "C"},
      {InputBoxEnd::Ok, L"", bve::kTypeBool, 1, ""},
      {InputBoxEnd::Cancel, L"typed", bve::kTypeBool, 0, "old"},
      {InputBoxEnd::Failed, L"typed", 0, 0, "old"},
  };
  for (const auto& c : cases) {
    // Stays "unset" if the box never asks, which the check for an empty field would then report.
    std::wstring seen = L"unset";
    // Refers to variables of this pass, so it must not be used after it; each pass, and the part
    // after the loop, sets a new answer before calling.
    inputs.SetAnswer([&](const HeadlessInputBox::Box&, std::wstring& entered) {
      seen = entered;
      // Text is entered even on Cancel and Failed, so "old" afterwards shows that it was dropped.
      entered = c.typed;
      return c.end;
    });
    // Input as a script declares a text: room for 32 bytes, holding "old".
    std::vector<BVE_Var> args{BVE_Var(std::string("Level?")), BVE_Var(std::string("Tank")),
                              BVE_Var(std::string(31, ' '))};
    // The 31 spaces and the closing zero make up the 32 bytes; this shortens the text to "old".
    BVE_Cell(&args[2]).SetString("old");
    const BVE_Var r = CallWith(L"UI.InputMsgBox", asker_, args);
    EXPECT_EQ(seen, L"") << "the field starts empty";
    EXPECT_EQ(r.Type(), c.resultType);
    if (c.resultType) {
      EXPECT_EQ(r.GetUnsigned(0, false), c.result);
    }
    EXPECT_EQ(args[2].ToString(), c.inputAfter);
  }
  ASSERT_FALSE(inputs.Boxes().empty());
  EXPECT_EQ(inputs.Boxes()[0].caption, L"Tank");
  EXPECT_EQ(inputs.Boxes()[0].prompt, L"Level?");

  // A constant in place of Input still gets its answer, unchanged.
  inputs.SetAnswer([](const HeadlessInputBox::Box&, std::wstring& entered) {
    entered = L"x";
    return InputBoxEnd::Ok;
  });
  std::vector<BVE_Var> constant{BVE_Var(std::string("Level?")), BVE_Var(std::string("Tank")),
                                BVE_Var(std::string("old"))};
  constant[2].AddFlags(bve::kVarConst);
  EXPECT_EQ(CallWith(L"UI.InputMsgBox", asker_, constant).GetUnsigned(0, false), 1u);
  EXPECT_EQ(constant[2].ToString(), "old");
}

TEST_F(UiCalls, TranslateFallsBackToTheTextAndDebugPrintsNothing) {
  CDictionary& dictionary = CDictionary::Instance();
  ASSERT_TRUE(dictionary.AddPhrase("Pump", "", "Pumpe"));
  struct Cleared {
    // The dictionary is shared by the whole process, so it is emptied even when an assertion ends
    // the test early.
    ~Cleared() { CDictionary::Instance().Clear(); }
  } cleared;
  EXPECT_EQ(Call(L"Language.Translate", asker_, {"Pump"}).ToString(), "Pumpe");
  EXPECT_EQ(Call(L"Language.Translate", asker_, {"Valve", "noun"}).ToString(), "Valve");
  // Works without a component as well.
  EXPECT_EQ(Call(L"Language.Translate", nullptr, {"Valve"}).Type(), bve::kTypeString);

  for (const wchar_t* path : {L"Debug.Print", L"Debug.PrintLn"}) {
    EXPECT_EQ(Call(path, asker_, {"text"}).Type(), 0u);
    EXPECT_EQ(Call(path, asker_, {12}).Type(), 0u);
  }
  EXPECT_TRUE(boxes.Boxes().empty());
}

// A box that stays open keeps neither the panel's tree nor the other event
// threads waiting: the asking macro lets go of the tree until its answer
// comes and then goes on where it was.
TEST_F(UiCalls, AnOpenBoxFreezesNeitherThePanelNorTheOtherEventThreads) {
  std::mutex m;
  std::condition_variable cv;
  bool open = false, release = false;
  boxes.SetAnswer([&](const std::wstring&, uint32_t) {
    std::unique_lock lock(m);
    open = true;
    cv.notify_all();
    // Waiting gives up the mutex, so the test thread can take it to see that the box is open and
    // later to release it.
    cv.wait(lock, [&] { return release; });
    return IDYES;
  });
  struct Release {
    std::mutex& m;
    std::condition_variable& cv;
    bool& release;
    // Lets the box go even when an assertion ends the test early; otherwise the event thread would
    // wait in it forever.
    ~Release() {
      std::lock_guard lock(m);
      release = true;
      cv.notify_all();
    }
  } releaseAtEnd{m, cv, release};

  Dispatcher().Post(0, asker_, FindEvent("System", "User"), "");
  {
    std::unique_lock lock(m);
    // The condition also covers a box that opened before the wait began.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return open; }));
  }
  // The tree is free while the box is open.
  ASSERT_TRUE(man->TreeLock().TryEnter(5000));
  // Given back at once, since the macros still to run need the tree.
  man->TreeLock().Unlock();
  // The timer thread runs another component's event meanwhile.
  ASSERT_TRUE(Dispatcher().StartTimer(0, other_, 0, BVE_Var(bve::kTypeU32, BVE_Value(uint32_t(1)))));
  ASSERT_TRUE(signals.WaitFor("other ran"));
  // Checked before the box is released; afterwards "answered" could arrive at any moment.
  EXPECT_EQ(signals.Notes().size(), 1u) << "the asking macro waits for its answer";
  {
    std::lock_guard lock(m);
    release = true;
    cv.notify_all();
  }
  ASSERT_TRUE(signals.WaitFor("answered"));
  // The box returned Yes, which the call turns into 2.
  EXPECT_EQ(Global(asker_, L"answer"), 2);
}

}  // namespace
}  // namespace apitest
