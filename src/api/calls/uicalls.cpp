// The directories "UI", "Language" and "Debug": message boxes and the text
// input box for the person at the panel, translation into the interface
// language, and the debug prints.
//
// The boxes go through the program's message-box and input-box wrappers
// (uiseam), so that a test script's silent mode answers them and the
// background-task progress window makes way for them. A box waits for its
// answer on the calling thread; an event macro holds the component-tree
// lock while it runs, and a box that kept it would stop the panel and the
// other event threads for as long as it stays open. The calling thread
// therefore lets go of the tree while its box is open and takes it back,
// with all its entries, before the macro goes on. Only one box at a time
// lets go: a macro that runs meanwhile, perhaps on the same component,
// keeps the tree for its own box, so that no two waiting macros ever
// resume out of order on one component's runtime.
#include <atomic>
#include <cstdint>
#include <string>

#include "api/call.h"
#include "api/perform.h"
#include "archive/dictionary/dictionary.h"
#include "base/lock/timedlock.h"
#include "base/text/convert.h"
#include "expression/values/cell.h"
#include "expression/values/var.h"
#include "uiseam/appmessagebox.h"
#include "uiseam/inputbox.h"

namespace bvapi {
namespace {

std::atomic<bool> g_boxLetGo{false};

// Lets go of the panel's component-tree lock for the life of a box, when
// the calling thread holds it and no other box has let go of it already.
class BoxWait {
 public:
  explicit BoxWait(const Call& call) {
    TimedLock* lock = PanelTreeLock(call);
    bool none = false;
    if (!lock || !g_boxLetGo.compare_exchange_strong(none, true)) return;
    entries_ = lock->LeaveAll();
    if (entries_ == 0) {
      g_boxLetGo.store(false);
      return;
    }
    lock_ = lock;
  }
  ~BoxWait() {
    if (entries_ == 0) return;
    lock_->EnterAgain(entries_);
    g_boxLetGo.store(false);
  }
  BoxWait(const BoxWait&) = delete;
  BoxWait& operator=(const BoxWait&) = delete;

 private:
  TimedLock* lock_ = nullptr;
  uint32_t entries_ = 0;
};

int ShowBox(const Call& call, const std::wstring& text, uint32_t type) {
  BoxWait wait(call);
  return AppMessageBox(text, type, 0);
}

BVE_Var& SimpleMsgBox(const Call& call) {
  ShowBox(call, Utf8ToUtf16(call.Text(0)), MB_OK);
  return call.ReturnVoid();
}

BVE_Var& YesNoMsgBox(const Call& call) {
  return call.ReturnBool(ShowBox(call, Utf8ToUtf16(call.Text(0)), MB_YESNO) == IDYES);
}

// 2 Yes, 1 No, 0 Cancel; no result when the box did not open.
BVE_Var& YesNoCancelMsgBox(const Call& call) {
  switch (ShowBox(call, Utf8ToUtf16(call.Text(0)), MB_YESNOCANCEL)) {
    case IDYES: return call.ReturnU32(2);
    case IDNO: return call.ReturnU32(1);
    case IDCANCEL: return call.ReturnU32(0);
    default: return call.ReturnVoid();
  }
}

// (Message, Caption, Type): the box of the style, always modal to the
// program rather than the system, without a help button or a focus of its
// own; the pressed button's identifier.
BVE_Var& Win32MsgBox(const Call& call) {
  const std::wstring text = Utf8ToUtf16(call.Text(0));
  const std::wstring caption = Utf8ToUtf16(call.Text(1));
  constexpr uint32_t kNoFocus = 0x8000;
  const uint32_t type = (uint32_t(call.Unsigned(2)) & ~(MB_SYSTEMMODAL | MB_HELP | kNoFocus)) | MB_TASKMODAL;
  int answer;
  {
    BoxWait wait(call);
    answer = AppMessageBoxCaptioned(text, caption, type);
  }
  return call.ReturnU32(uint32_t(answer));
}

// (Message, Caption, Input ref): true on OK with the entered text stored
// into Input, false on Cancel with Input as it was; the field starts empty.
BVE_Var& InputMsgBox(const Call& call) {
  const std::wstring prompt = Utf8ToUtf16(call.Text(0));
  const std::wstring caption = Utf8ToUtf16(call.Text(1));
  std::wstring entered;
  InputBoxEnd end;
  {
    BoxWait wait(call);
    end = AppInputBox(caption, prompt, entered);
  }
  if (end == InputBoxEnd::Cancel) return call.ReturnBool(false);
  if (end != InputBoxEnd::Ok) return call.ReturnVoid();
  call.ReturnBool(true);
  BVE_Cell* input = call.Cell(2);
  if (input && input->var && (input->var->Flags() & (bve::kVarConst | bve::kVarEvaluated)) == 0) {
    input->var->AddFlags(bve::kVarAssigned);
    input->SetString(Utf16ToUtf8(entered));
  }
  return call.Result();
}

// (Text, Hint): the phrase in the interface language, else the text.
BVE_Var& Translate(const Call& call) {
  return call.ReturnText(CDictionary::Instance().TranslateUtf8(call.Text(0), call.Text(1), true));
}

// The debug window these print to is not part of this program: the text is
// not read.
BVE_Var& DebugPrint(const Call& call) { return call.ReturnVoid(); }

const PerformRegistrar kCalls{kNoHold, {
    {"Api_UI_MsgBox", &SimpleMsgBox},
    {"Api_UI_GenericMsgBox", &Win32MsgBox},
    {"Api_UI_YesNoMsgBox", &YesNoMsgBox},
    {"Api_UI_YesNoCancelMsgBox", &YesNoCancelMsgBox},
    {"Api_UI_InputMsgBox", &InputMsgBox},
    {"Api_Lang_Translate", &Translate},
    {"Api_Dbg_Print", &DebugPrint},
    {"Api_Dbg_PrintLn", &DebugPrint},
}};

}  // namespace
}  // namespace bvapi
