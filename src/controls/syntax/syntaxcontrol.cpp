/*
 * Wraps a Scintilla window as a dialog control: it creates and styles the window, moves text in
 * and out as UTF-8, and decides which keys the dialog gets instead of the editor. Notifications
 * enter through OnChildNotify and are handed to one virtual handler each, whose result goes back
 * to the sender. CreateInPlace has to run before styles or text can take effect, and it clears the
 * host view, so SetHostView belongs after it. In single-line mode a change that leaves several
 * lines posts a message to the control itself, and the text is cut when that message arrives.
 */
#include "controls/syntax/syntaxcontrol.h"

#include <string>

#include "base/text/convert.h"
#include "platform/sys/keyboard.h"
#include "ui/kit/theme.h"
#include "ui/win/dialog.h"
#include "ui/win/zorder.h"
#include "ui/win/messagemap.h"

namespace bvctl {

using namespace bvui;
using bvgfx::RGB;

namespace {

constexpr uint32_t kIdOk = 1;
constexpr uint32_t kIdCancel = 2;
// The key code of Ctrl+Break, handled like Escape.
constexpr uint32_t kVkCancel = 3;
// The styles of an editor made without a placeholder: child, visible,
// clip-children and tab-stop; and its client edge.
constexpr uint32_t kDefaultStyle = 0x52010000;
constexpr uint32_t kDefaultExStyle = WS_EX_CLIENTEDGE;

// The C lexer's classes and their colours, in the order they are set.
struct LexerColour {
  int style;
  COLORREF colour;
};
// Foregrounds only; ApplyDefaultStyles pairs each with a white background.
constexpr LexerColour kLexerColours[] = {
    {1, RGB(0, 128, 0)},   {2, RGB(0, 128, 0)}, {3, RGB(0, 128, 0)},   {4, RGB(0, 0, 0)},
    {6, RGB(128, 128, 0)}, {7, RGB(128, 128, 0)}, {8, RGB(0, 128, 128)}, {10, RGB(128, 0, 0)},
    {9, RGB(0, 128, 128)}, {5, RGB(0, 0, 255)},
};

// The search starts at the parent and gives null when no ancestor is a dialog.
Dialog* NearestDialog(Window& from) {
  for (Window* w = from.GetParent(); w; w = w->GetParent())
    if (auto* dialog = dynamic_cast<Dialog*>(w)) return dialog;
  return nullptr;
}

}  // namespace

// Each piece but the last ends in a blank, because adjacent literals are joined without a
// separator and two keywords would otherwise merge.
const char* const CSyntaxControl::kKeywords =
    "asm auto bool break case catch char class const const_cast continue default delete do double "
    "dynamic_cast else enum explicit extern false finally float for friend goto if inline int long mutable "
    "namespace new operator private protected public register reinterpret_cast register return short signed "
    "sizeof static static_cast struct switch template this throw true try typedef typeid typename union "
    "unsigned using virtual void volatile wchar_t while __asm __asume __based __box __cdecl __declspec "
    "__delegate delegate depreciated dllexport dllimport event __event __except __fastcall __finally "
    "__forceinline __int8 __int16 __int32 __int64 __int128 __interface interface __leave naked noinline "
    "__noop noreturn nothrow novtable nullptr safecast __stdcall __try __except __finally __unaligned uuid "
    "__uuidof __virtual_inheritance";

BV_BEGIN_MESSAGE_MAP(CSyntaxControl, bvui::CScintillaCtrl)
  map.On(WM_ENABLE, &CSyntaxControl::OnEnableMessage);
  map.On(WM_MOUSEWHEEL, &CSyntaxControl::OnWheelMessage);
  map.On(kCleanUpMessage, &CSyntaxControl::OnCleanUpMessage);
BV_END_MESSAGE_MAP()

CSyntaxControl::CSyntaxControl(bool plain) : plain_(plain) {}

// Derived parts are already gone here, so notifications sent while the window is destroyed reach
// this class's handlers, not an override.
CSyntaxControl::~CSyntaxControl() { DestroyWindow(); }

// Allocated once and never deleted, so no destructor touches its window at program exit.
CSyntaxControl& CSyntaxControl::Shared() {
  static CSyntaxControl* shared = new CSyntaxControl(true);
  return *shared;
}

// Asking makes the shared object if needed, but not its window.
bool CSyntaxControl::IsSharedEditorCreated() { return Shared().created_; }

// `visible` has the last word: WS_VISIBLE is first forced on for a placeholder, even a hidden one,
// and then removed if `visible` is false. After a failed creation `created_` stays false, so the
// call may be repeated.
bool CSyntaxControl::CreateInPlace(Window& parent, uint32_t id, Window* placeholder, bool visible) {
  if (created_) return false;
  RECT rect{10, 10, 500, 400};
  uint32_t style = kDefaultStyle;
  uint32_t exStyle = kDefaultExStyle;
  const bool inPlace = placeholder && placeholder->IsWindow();
  if (inPlace) {
    rect = placeholder->GetWindowRect();
    style = placeholder->GetStyle() | WS_CHILD;
    exStyle = kDefaultExStyle;
    placeholder->ShowWindow(SW_HIDE);
    style |= WS_VISIBLE;
  }
  if (!visible) style &= ~WS_VISIBLE;
  created_ = CreateEditor(style, exStyle, &parent, rect, id);
  if (created_) {
    // Tab order follows the sibling order, so the editor takes over the placeholder's place in it.
    if (inPlace) PlaceAfterSibling(*this, *placeholder);
    // Ctrl+S, Ctrl+F and Tab are bound to nothing, as Scintilla would otherwise insert control
    // characters for the first two. Tab is dealt with in PreTranslateMessage, which sends SCI_TAB
    // itself when a tab is wanted.
    Send(SCI_ASSIGNCMDKEY, 0x53 | (SCMOD_CTRL << 16), SCI_NULL);
    Send(SCI_ASSIGNCMDKEY, 0x46 | (SCMOD_CTRL << 16), SCI_NULL);
    Send(SCI_ASSIGNCMDKEY, VK_TAB, SCI_NULL);
    Send(SCI_SETLEXER, SCLEX_CPP);
    // Five bits allow styles 0 to 31, the range that SetAllStylesBack and SetAllStylesFore run
    // through.
    Send(SCI_SETSTYLEBITS, 5);
    Send(SCI_SETTABWIDTH, 4);
    // From here on positions and lengths in the component are bytes, not characters.
    Send(SCI_SETCODEPAGE, SC_CP_UTF8);
    CallText(SCI_SETKEYWORDS, 0, kKeywords);
    if (plain_) {
      ApplyDefaultStyles(RGB(0, 0, 0), RGB(255, 255, 255), showLineNumbers_);
    } else {
      const EditorColours theme = ThemeEditorColours(ThemeStyle(CurrentTheme()));
      ApplyDefaultStyles(theme.text, theme.background, showLineNumbers_);
    }
  }
  hostView_ = nullptr;
  knownLineCount_ = 0;
  return true;
}

void CSyntaxControl::SetText(const std::wstring& text) { SetTextUtf8(Utf16ToUtf8(text)); }

// Scintilla ignores new text while read-only, so the flag is lifted for the write and put back.
// The result is then that of restoring the flag, not of setting the text.
LRESULT CSyntaxControl::SetTextUtf8(const std::string& utf8) {
  const bool readOnly = Send(SCI_GETREADONLY) != 0;
  if (readOnly) Send(SCI_SETREADONLY, 0);
  LRESULT result = CallText(SCI_SETTEXT, 0, utf8);
  if (readOnly) result = Send(SCI_SETREADONLY, 1);
  return result;
}

void CSyntaxControl::GetTextUtf8(std::string& out) const {
  const LRESULT length = Call(SCI_GETLENGTH);
  // One byte more than the text for the terminating zero, which is cut off again: 5 bytes of text
  // use a buffer of 6. An empty document gives an empty string.
  out.assign(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
  Call(SCI_GETTEXT, out.size(), reinterpret_cast<LPARAM>(out.data()));
  out.resize(out.size() - 1);
}

void CSyntaxControl::GetText(std::wstring& out) const {
  std::string bytes;
  GetTextUtf8(bytes);
  out = Utf8ToUtf16(bytes);
}

// Text already present is not cut here; that happens after the next change.
void CSyntaxControl::SetSingleLine(bool on) {
  singleLine_ = on;
  Send(SCI_SETHSCROLLBAR, on ? 0 : 1);
}

// The order matters: SCI_STYLECLEARALL copies the default style to all others, so the default must
// be complete before it and the lexer colours must come after it. The margin is measured after it
// too, so that the width fits the final font.
void CSyntaxControl::ApplyDefaultStyles(COLORREF foreground, COLORREF background, bool showLineNumbers) {
  SetStyle(STYLE_DEFAULT, foreground, background, 10, "Courier New");
  Send(SCI_SETCARETFORE, foreground);
  Send(SCI_STYLECLEARALL);
  Send(SCI_SETSELBACK, 1, RGB(64, 64, 255));
  Send(SCI_SETSELFORE, 1, RGB(255, 255, 255));
  Send(SCI_SETMARGINTYPEN, 0, SC_MARGIN_SYMBOL);
  Send(SCI_SETMARGINWIDTHN, 0, 0);
  Send(SCI_SETMARGINTYPEN, 1, SC_MARGIN_NUMBER);
  // Room for four digits and a little space; zero width hides the margin.
  Send(SCI_SETMARGINWIDTHN, 1, showLineNumbers ? TextWidth(STYLE_LINENUMBER, L"_9999") : 0);
  Send(SCI_SETMARGINTYPEN, 2, SC_MARGIN_SYMBOL);
  Send(SCI_SETMARGINWIDTHN, 2, 0);
  Send(SCI_INDICSETALPHA, 1, 50);
  Send(SCI_INDICSETOUTLINEALPHA, 1, 70);
  Send(SCI_INDICSETSTYLE, 1, INDIC_ROUNDBOX);
  Send(SCI_INDICSETFORE, 1, RGB(128, 128, 128));
  for (const LexerColour& c : kLexerColours) SetStyle(c.style, c.colour, RGB(255, 255, 255));
}

// A size of 0 or a null font leaves that attribute as it was.
void CSyntaxControl::SetStyle(int style, COLORREF foreground, COLORREF background, int size, const char* font) {
  Send(SCI_STYLESETFORE, static_cast<WPARAM>(style), foreground);
  Send(SCI_STYLESETBACK, static_cast<WPARAM>(style), background);
  if (size > 0) Send(SCI_STYLESETSIZE, static_cast<WPARAM>(style), size);
  if (font) CallText(SCI_STYLESETFONT, static_cast<WPARAM>(style), font);
}

// STYLE_DEFAULT lies outside 0 to 31 and is set on its own; the line number style keeps its
// colour.
void CSyntaxControl::SetAllStylesBack(COLORREF colour) {
  Send(SCI_STYLESETBACK, STYLE_DEFAULT, colour);
  for (int style = 0; style < 32; ++style) Send(SCI_STYLESETBACK, static_cast<WPARAM>(style), colour);
}

void CSyntaxControl::SetAllStylesFore(COLORREF colour) {
  Send(SCI_STYLESETFORE, STYLE_DEFAULT, colour);
  for (int style = 0; style < 32; ++style) Send(SCI_STYLESETFORE, static_cast<WPARAM>(style), colour);
}

bool CSyntaxControl::MoveTo(const RECT& rect) {
  if (!created_ || !IsWindow()) return false;
  MoveWindow(rect, true);
  return true;
}

// ---- keys ----------------------------------------------------------------------------

bool CSyntaxControl::KeyToParent(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  // The key counts as consumed even when there is no parent to take it.
  if (Window* parent = GetParent(); parent && parent->IsWindow()) parent->SendMessage(msg, wparam, lparam);
  return true;
}

bool CSyntaxControl::CommandToDialog(uint32_t command, uint32_t msg, WPARAM wparam, LPARAM lparam) {
  if (Dialog* dialog = NearestDialog(*this)) {
    dialog->SendMessage(WM_COMMAND, command, 0);
    return true;
  }
  return KeyToParent(msg, wparam, lparam);
}

// Climbs through all ancestors and lets outer dialogs override inner ones. With the editor in
// dialog A, inside a tab-stop frame F, inside dialog B, A first proposes its next control; then F
// becomes the reference and B's control after F replaces that choice. If no dialog offers one, the
// focus stays.
void CSyntaxControl::MoveFocusOn() {
  Window* reference = this;
  Window* candidate = nullptr;
  for (Window* w = GetParent(); w; w = w->GetParent()) {
    if (dynamic_cast<Dialog*>(w)) {
      if (Window* next = NextTabWindow(*w, *reference)) candidate = next;
    } else if (w->GetStyle() & WS_TABSTOP) {
      reference = w;
    }
  }
  if (candidate) candidate->SetFocus();
}

// Leaving the switch by `break` gives the key to the base class; returning true swallows it. An
// open completion list changes most of the cases, so its state is read first.
bool CSyntaxControl::PreTranslateMessage(Window& target, uint32_t msg, WPARAM wparam, LPARAM lparam) {
  if (msg != WM_KEYDOWN || &target != this) return CScintillaCtrl::PreTranslateMessage(target, msg, wparam, lparam);
  const bool listOpen = Send(SCI_AUTOCACTIVE) != 0;
  switch (wparam) {
    case VK_ESCAPE:
    case kVkCancel:
      if (listOpen) break;
      return CommandToDialog(kIdCancel, msg, wparam, lparam);
    case VK_TAB:
      // Needed because the Tab key has no binding in the component. This test precedes the others,
      // so a host view wins over single-line mode.
      if (hostView_) {
        Send(SCI_TAB);
        return true;
      }
      if (singleLine_ && !listOpen && tabToParent_) return KeyToParent(msg, wparam, lparam);
      if (listOpen) break;
      MoveFocusOn();
      return true;
    case VK_RETURN:
      // In a multi-line editor Enter is left to the component, which starts a new line.
      if (!singleLine_) break;
      if (listOpen) {
        Send(SCI_AUTOCCOMPLETE);
        return true;
      }
      return CommandToDialog(kIdOk, msg, wparam, lparam);
    case VK_UP:
    case VK_DOWN:
      if (singleLine_ && !listOpen) return KeyToParent(msg, wparam, lparam);
      break;
    default: break;
  }
  return CScintillaCtrl::PreTranslateMessage(target, msg, wparam, lparam);
}

// ---- notifications ---------------------------------------------------------------------

bool CSyntaxControl::OnChildNotify(uint32_t msg, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  if (msg == WM_COMMAND) {
    switch (HIWORD(wparam)) {
      case SCEN_CHANGE: *result = OnChange(); return true;
      case SCEN_SETFOCUS: *result = OnSetFocus(); return true;
      case SCEN_KILLFOCUS: *result = OnKillFocus(); return true;
      default: return false;
    }
  }
  if (msg != WM_NOTIFY || !lparam) return false;
  auto& n = *reinterpret_cast<SCNotification*>(lparam);
  switch (n.nmhdr.code) {
    case SCN_STYLENEEDED: *result = OnStyleNeeded(n); return true;
    case SCN_CHARADDED: *result = OnCharAdded(n); return true;
    case SCN_SAVEPOINTREACHED: *result = OnSavePointReached(n); return true;
    case SCN_SAVEPOINTLEFT: *result = OnSavePointLeft(n); return true;
    case SCN_MODIFYATTEMPTRO: *result = OnModifyAttemptRO(n); return true;
    case SCN_DOUBLECLICK: *result = OnDoubleClick(n); return true;
    case SCN_UPDATEUI: *result = OnUpdateUI(n); return true;
    case SCN_MODIFIED: *result = OnModified(n); return true;
    case SCN_MACRORECORD: *result = OnMacroRecord(n); return true;
    case SCN_MARGINCLICK: *result = OnMarginClick(n); return true;
    case SCN_NEEDSHOWN: *result = OnNeedShown(n); return true;
    case SCN_PAINTED: *result = OnPainted(n); return true;
    case SCN_USERLISTSELECTION: *result = OnUserListSelection(n); return true;
    case SCN_DWELLSTART: *result = OnDwellStart(n); return true;
    case SCN_DWELLEND: *result = OnDwellEnd(n); return true;
    case SCN_ZOOM: *result = OnZoom(n); return true;
    case SCN_HOTSPOTCLICK: *result = OnHotSpotClick(n); return true;
    case SCN_HOTSPOTDOUBLECLICK: *result = OnHotSpotDoubleClick(n); return true;
    case SCN_CALLTIPCLICK: *result = OnCallTipClick(n); return true;
    case SCN_AUTOCSELECTION: *result = OnAutoCSelection(n); return true;
    default: return false;
  }
}

int CSyntaxControl::OnChange() {
  // The component tells of a change while it is still making it, and
  // refuses to change the text then: the clean-up follows once it is done.
  if (singleLine_ && Send(SCI_GETLINECOUNT) > 1 && !cleanUpPosted_) cleanUpPosted_ = PostMessage(kCleanUpMessage);
  if (hostView_) {
    const int lines = static_cast<int>(Send(SCI_GETLINECOUNT));
    if (lines != knownLineCount_) knownLineCount_ = lines;
  }
  return 0;
}

LRESULT CSyntaxControl::OnCleanUpMessage(WPARAM, LPARAM) {
  // Cleared before the text is cut, since the cut raises change notifications and OnChange must be
  // able to post again.
  cleanUpPosted_ = false;
  KeepFirstLine();
  return 0;
}

// Tests the conditions again because the text or mode may have changed since the message was
// posted. For "abc\r\ndef" the first line is read as "abc\r\n", 5 bytes, and trimmed to the 3 of
// "abc".
void CSyntaxControl::KeepFirstLine() {
  if (singleLine_ && Send(SCI_GETLINECOUNT) > 1) {
    std::string first = GetLineUtf8(0);
    const size_t whole = first.size();
    while (!first.empty() && (first.back() == '\r' || first.back() == '\n')) first.pop_back();
    if (first.size() != whole) {
      const LRESULT start = Send(SCI_GETSELECTIONSTART);
      const LRESULT end = Send(SCI_GETSELECTIONEND);
      SetTextUtf8(first);
      // Setting the text resets the selection, so the saved positions are put back; Scintilla
      // limits them to the shorter text, so a caret at 7 lands at 3.
      Send(SCI_SETSELECTIONSTART, static_cast<WPARAM>(start));
      Send(SCI_SETSELECTIONEND, static_cast<WPARAM>(end));
    }
  }
}

int CSyntaxControl::OnMouseWheel(WPARAM, LPARAM lparam) {
  if (!hostView_) return 0;
  // The coordinates are signed screen positions, which can be negative on a monitor left of the
  // primary one.
  hostView_->ForwardMouseWheel({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
  return 1;
}

int CSyntaxControl::OnUpdateUI(SCNotification&) {
  if (Send(SCI_GETTEXTLENGTH) == 0) Send(SCI_COLOURISE, 0, -1);
  return 0;
}

int CSyntaxControl::OnMarginClick(SCNotification& n) {
  const LRESULT line = Send(SCI_LINEFROMPOSITION, static_cast<WPARAM>(n.position));
  Send(SCI_TOGGLEFOLD, static_cast<WPARAM>(line));
  return 0;
}

// Returns 1 only when a tip was shown. The cursor is looked up afresh because it may have moved to
// another window since the notification.
int CSyntaxControl::OnDwellStart(SCNotification& n) {
  const POINT screen = GetCursorPos();
  if (WindowFromPoint(screen) != this) return 0;
  const POINT client = ScreenToClient(screen);
  const LRESULT position = Send(SCI_POSITIONFROMPOINT, static_cast<WPARAM>(client.x), client.y);
  if (position < 0 || hoverText_.empty()) return 0;
  CallTipShow(n.position, hoverText_);
  return 1;
}

LRESULT CSyntaxControl::OnEnableMessage(WPARAM wparam, LPARAM) {
  OnEnable(wparam != 0);
  return 0;
}

LRESULT CSyntaxControl::OnWheelMessage(WPARAM wparam, LPARAM lparam) { return OnMouseWheel(wparam, lparam); }

void RecolourSyntaxControls(Window& root) {
  VisitWindowsBelow(root, [](Window& w) {
    auto* editor = dynamic_cast<CSyntaxControl*>(&w);
    if (!editor) return true;
    // The range 0 to -1 means the whole text. Editors with the container lexer receive it as a
    // style-needed notification; disabled editors keep their present colours and markers.
    if (editor->IsWindowEnabled()) editor->Send(SCI_COLOURISE, 0, -1);
    return false;
  });
}

}  // namespace bvctl
