/*
 * Colours each line of an expression with the compiler's own token scanner and, when line checks
 * are on, marks the lines that fail to compile or validate. The editor component asks for styling
 * through OnStyleNeeded, which passes whole lines to StyleLines, and that runs UpdateLineMarkers
 * on each line it styles. CheckLine is the one place where a line is judged; markers, hover tips
 * and the validity queries all go through it. Scanning and compiling share one compiler object.
 * Line checks, grammar, prefix and validator are plain state read at the next check, so changing
 * them does not refresh markers already set.
 */
#include "controls/syntax/qvsyntaxcontrol.h"

#include "base/text/convert.h"
#include "expression/compiler/calculation.h"
#include "expression/compiler/compile.h"
#include "expression/machine/instrlist.h"
#include "expression/values/exception.h"
#include "flowchart/checks/validator.h"
#include "ui/kit/theme.h"

namespace bvctl {

using namespace bvui;
using bvgfx::RGB;

namespace {

// The compile error code of a syntax error.
constexpr int32_t kSyntaxErrorCode = 7;
// The background of a disabled plain editor: light grey under black text.
constexpr COLORREF kPlainDisabledBack = RGB(236, 236, 236);

// Counts the bytes the text takes in the editor, whose document is UTF-8 while lines are scanned
// as wide characters. For example "a€" is 2 characters but 1 + 3 = 4 bytes.
size_t Utf8Length(std::wstring_view text) {
  size_t bytes = 0;
  for (wchar_t c : text) {
    const auto v = static_cast<uint32_t>(c);
    bytes += v < 0x80 ? 1 : v < 0x800 ? 2 : v < 0x10000 ? 3 : 4;
  }
  return bytes;
}

void TrimLineEnd(std::wstring& text) {
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
}

EditorColours Theme() { return ThemeEditorColours(ThemeStyle(CurrentTheme())); }

}  // namespace

CQVSyntaxControl::CQVSyntaxControl(bool plain) : CSyntaxControl(plain) {}

// Defaulted here, not in the header, because destroying the unique_ptr needs the complete
// BVE_Compile type.
CQVSyntaxControl::~CQVSyntaxControl() = default;

BVE_Compile& CQVSyntaxControl::Compiler() {
  if (!compiler_) compiler_ = std::make_unique<BVE_Compile>();
  return *compiler_;
}

// Symbols not listed, the empty one included, fall back to the plain text style.
int CQVSyntaxControl::StyleOfSymbol(const std::wstring& symbol) {
  if (symbol == L"name") return kStyleName;
  if (symbol == L"port" || symbol == L"portpin") return kStylePort;
  if (symbol == L"string") return kStyleString;
  if (symbol == L"char") return kStyleChar;
  if (symbol == L"stringfunc") return kStyleStringFunction;
  if (symbol == L"comment") return kStyleComment;
  return kStyleText;
}

bool CQVSyntaxControl::CreateInPlace(Window& parent, uint32_t id, Window* placeholder, bool visible) {
  // Must be set before the base call, which sizes the line number margin from it.
  showLineNumbers_ = false;
  const bool result = CSyntaxControl::CreateInPlace(parent, id, placeholder, visible);
  // Creation switches line checks off, so SetLineCheck(true) has to follow this call.
  lineCheck_ = false;
  // Replaces the C lexer chosen by the base. With the container lexer the component sends
  // style-needed notifications, without which StyleLines would not be driven.
  Send(SCI_SETLEXER, SCLEX_CONTAINER);
  // Rest time in milliseconds; the component sends no dwell notifications until one is set.
  Send(SCI_SETMOUSEDWELLTIME, 250);
  // Both markers tint the whole line's background at alpha 40 of 255, so the text stays readable:
  // red for syntax errors, blue for others.
  Send(SCI_MARKERDEFINE, kMarkerSyntaxError, SC_MARK_BACKGROUND);
  Send(SCI_MARKERSETALPHA, kMarkerSyntaxError, 40);
  Send(SCI_MARKERSETBACK, kMarkerSyntaxError, RGB(255, 0, 0));
  Send(SCI_MARKERDEFINE, kMarkerOtherError, SC_MARK_BACKGROUND);
  Send(SCI_MARKERSETALPHA, kMarkerOtherError, 40);
  Send(SCI_MARKERSETBACK, kMarkerOtherError, RGB(0, 128, 208));
  // Overrides the rounded box that ApplyDefaultStyles gave indicator 1.
  Send(SCI_INDICSETSTYLE, 1, INDIC_SQUIGGLE);
  Send(SCI_INDICSETFORE, 1, RGB(0, 0, 160));
  Send(SCI_INDICSETSTYLE, 0, INDIC_SQUIGGLE);
  Send(SCI_INDICSETFORE, 0, RGB(192, 0, 0));
  // The base gives the lexer styles white backgrounds, so the theme's background is put back over
  // all of them. The low byte of a colour is its red part and serves as the brightness test: a red
  // of 30 picks the light cyan, 255 the darker blue.
  if (!IsPlain()) {
    const EditorColours theme = Theme();
    SetAllStylesBack(theme.background);
    Send(SCI_STYLESETFORE, kStyleStringFunction,
         (theme.background & 0xFF) <= 128 ? RGB(0, 192, 192) : RGB(0, 64, 192));
  }
  return result;
}

void CQVSyntaxControl::SetCompilePrefix(const wchar_t* prefix, bve::MacroDefinition* owner) {
  compilePrefix_ = prefix ? prefix : L"";
  compileOwner_ = owner;
}

std::wstring CQVSyntaxControl::LineText(intptr_t line) const {
  std::wstring text = GetLine(line);
  TrimLineEnd(text);
  return text;
}

// Styling restarts at the beginning of the line holding the first unstyled position, since tokens
// can only be scanned from a line's start. If styling ended at 57 in a line starting at 50, it
// resumes at 50.
int CQVSyntaxControl::OnStyleNeeded(SCNotification& n) {
  const LRESULT endStyled = Send(SCI_GETENDSTYLED);
  const LRESULT line = Send(SCI_LINEFROMPOSITION, static_cast<WPARAM>(endStyled));
  const LRESULT start = Send(SCI_POSITIONFROMLINE, static_cast<WPARAM>(line));
  StyleLines(start, n.position);
  return 1;
}

void CQVSyntaxControl::StyleLines(intptr_t start, intptr_t end) {
  intptr_t line = Send(SCI_LINEFROMPOSITION, static_cast<WPARAM>(start));
  std::wstring symbol;
  for (;;) {
    if (styling_) {
      const std::wstring text = GetLine(line);
      if (!text.empty()) {
        const LRESULT lineStart = Send(SCI_POSITIONFROMLINE, static_cast<WPARAM>(line));
        // Mask 31 covers the five style bits set up at creation.
        Send(SCI_STARTSTYLING, static_cast<WPARAM>(lineStart), 31);
        const std::wstring_view view(text);
        size_t index = 0;
        while (index < view.size()) {
          size_t length = 0;
          try {
            length = Compiler().ScanToken(view.substr(index), grammar_, symbol);
          } catch (const BVE_Exception&) {
            length = 0;
          }
          int style = kStyleText;
          // A failed or overlong scan styles one character as plain text and moves on, so the loop
          // always advances.
          if (length == 0 || index + length > view.size())
            length = 1;
          else
            style = StyleOfSymbol(symbol);
          const size_t bytes = Utf8Length(view.substr(index, length));
          if (bytes > 0) Send(SCI_SETSTYLING, bytes, style);
          index += length;
        }
      }
    }
    if (lineCheck_) UpdateLineMarkers(line);
    ++line;
    const LRESULT next = Send(SCI_POSITIONFROMLINE, static_cast<WPARAM>(line));
    // The first line is handled even when the range is empty. Past the last line the component may
    // answer -1, which as an unsigned number exceeds any end and stops the loop.
    if (static_cast<uintptr_t>(next) >= static_cast<uintptr_t>(end)) break;
  }
}

// With a validator set, the line's text is stored in the validator's entry, so even a hover check
// overwrites it. Otherwise the line is compiled into a scratch list that is dropped. In both ways
// error code 7 means a syntax error and any other failure sets otherError; the two flags are never
// both true.
std::wstring CQVSyntaxControl::CheckLine(intptr_t line, bool& syntaxError, bool& otherError) {
  syntaxError = false;
  otherError = false;
  std::wstring message;
  const std::wstring text = LineText(line);
  if (validator_) {
    ValidatorData& entry = validator_->Get(validatorIndex_);
    entry.text = text;
    const int32_t kind = validator_->CheckItem(validatorIndex_);
    if (kind != bvflow::kValid) {
      ValidatorData& checked = validator_->Get(validatorIndex_);
      if (kind == bvflow::kBadText && checked.errorCode == kSyntaxErrorCode)
        syntaxError = true;
      else
        otherError = true;
      message = checked.GetMessage();
    }
    return message;
  }
  const std::wstring expression = NormaliseExpression(text);
  // A line that is empty after normalising passes without being compiled, whatever the prefix.
  if (expression.empty()) return message;
  BVE_Compile& compiler = Compiler();
  compiler.Renew();
  BVE_InstrList scratch;
  try {
    // With prefix "x =" the line "1 + 2" is compiled as "x = 1 + 2".
    compiler.CompileStandalone(&scratch, compilePrefix_ + L" " + expression, grammar_, compileOwner_);
  } catch (const BVE_Exception& e) {
    if (e.code == kSyntaxErrorCode)
      syntaxError = true;
    else
      otherError = true;
    message = bve::ExpressionErrorText(e);
  }
  // Reached after a caught error too, so the shared compiler is renewed on both outcomes.
  compiler.Renew();
  return message;
}

bool CQVSyntaxControl::CheckLineExtra(std::wstring&) { return false; }

// The two markers exclude each other. A line marked only because of CheckLineExtra still returns
// false.
bool CQVSyntaxControl::UpdateLineMarkers(intptr_t line) {
  bool syntaxError = false, otherError = false;
  CheckLine(line, syntaxError, otherError);
  std::wstring extra;
  if (syntaxError) {
    RemoveMarker(line, kMarkerOtherError);
    AddMarker(line, kMarkerSyntaxError);
  } else if (otherError || CheckLineExtra(extra)) {
    RemoveMarker(line, kMarkerSyntaxError);
    AddMarker(line, kMarkerOtherError);
  } else {
    RemoveMarker(line, kMarkerSyntaxError);
    RemoveMarker(line, kMarkerOtherError);
  }
  return syntaxError || otherError;
}

// A line holds each marker once: the component stacks a marker added again
// and takes one away per delete, so a line restyled while wrong would keep
// its background after it was put right.
void CQVSyntaxControl::AddMarker(intptr_t line, int marker) {
  const auto l = static_cast<WPARAM>(line);
  if (!(Send(SCI_MARKERGET, l) & (LRESULT(1) << marker))) Send(SCI_MARKERADD, l, marker);
}

// Deletes until the marker's bit is gone from the line's mask (marker 1 is bit value 2); the limit
// of 64 keeps the loop finite.
void CQVSyntaxControl::RemoveMarker(intptr_t line, int marker) {
  const auto l = static_cast<WPARAM>(line);
  for (int guard = 0; guard < 64 && (Send(SCI_MARKERGET, l) & (LRESULT(1) << marker)); ++guard)
    Send(SCI_MARKERDELETE, l, marker);
}

// Works whether or not line checks are on, and touches no markers.
bool CQVSyntaxControl::IsTextValid() {
  const LRESULT lines = Send(SCI_GETLINECOUNT);
  bool syntaxError = false, otherError = false;
  for (intptr_t line = 0; line < lines; ++line) {
    CheckLine(line, syntaxError, otherError);
    if (syntaxError || otherError) return false;
  }
  return true;
}

std::wstring CQVSyntaxControl::FirstLineError(intptr_t fromLine, intptr_t toLine, bool& syntaxError,
                                              bool& otherError) {
  syntaxError = false;
  otherError = false;
  const LRESULT lines = Send(SCI_GETLINECOUNT);
  for (intptr_t line = fromLine < 0 ? 0 : fromLine; line < toLine && line < lines; ++line) {
    std::wstring message = CheckLine(line, syntaxError, otherError);
    if (syntaxError || otherError) return message;
  }
  return {};
}

void CQVSyntaxControl::CheckAllLines() {
  const LRESULT lines = Send(SCI_GETLINECOUNT);
  for (intptr_t line = 0; line < lines; ++line) UpdateLineMarkers(line);
}

// The message is not stored with the marker, so the line is checked again here. A line that passes
// falls through to the base, which shows the general hover text.
int CQVSyntaxControl::OnDwellStart(SCNotification& n) {
  const POINT screen = GetCursorPos();
  if (WindowFromPoint(screen) == this) {
    const POINT client = ScreenToClient(screen);
    const LRESULT under = Send(SCI_POSITIONFROMPOINT, static_cast<WPARAM>(client.x), client.y);
    if (under >= 0) {
      const LRESULT line = Send(SCI_LINEFROMPOSITION, static_cast<WPARAM>(n.position));
      if (lineCheck_) {
        bool syntaxError = false, otherError = false;
        const std::wstring message = CheckLine(line, syntaxError, otherError);
        if (!message.empty()) {
          CallTipShow(n.position, message);
          return 1;
        }
      }
    }
  }
  return CSyntaxControl::OnDwellStart(n);
}

int CQVSyntaxControl::OnDwellEnd(SCNotification&) {
  Send(SCI_CALLTIPCANCEL);
  return 1;
}

void CQVSyntaxControl::OnEnable(bool enabled) {
  if (IsPlain()) {
    SetAllStylesBack(enabled ? RGB(255, 255, 255) : kPlainDisabledBack);
    return;
  }
  const EditorColours theme = Theme();
  SetAllStylesBack(enabled ? theme.window : theme.background);
}

}  // namespace bvctl
