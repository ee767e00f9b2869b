/*
 * Turns the Qt signals of the editor widget into notification records and commands, and the
 * window's own calls into Scintilla messages. CreateWidget ties the signals to Deliver or
 * DeliverCommand, which look the window up from the widget at each event and drop the event when
 * there is no live one; Notify and NotifyCommand then offer it to the window and send what it
 * leaves to the parent. Messages to the component run through Call, which answers 0 until the
 * window exists, so creation has to come first. Two free functions follow Qt's focus chain and
 * child lists to find other windows.
 */
#include "ui/scintilla/scintillactrl.h"

#include <QEvent>
#include <QFrame>
#include <QPointer>
#include <QWheelEvent>
#include <Qsci/qsciscintillabase.h>
#include <vector>

#include "base/text/convert.h"

namespace bvui {

namespace {

// The component's widget; it tells its window when it is enabled or
// disabled.
class EditorWidget : public QsciScintillaBase {
 public:
  explicit EditorWidget(QWidget* parent) : QsciScintillaBase(parent) {}

 protected:
  // The base handles the change first, so the widget is already in its new state when WM_ENABLE
  // goes out. Qt also sends this event when a parent widget is enabled or disabled, so the window
  // hears of that too.
  void changeEvent(QEvent* e) override {
    QsciScintillaBase::changeEvent(e);
    if (e->type() != QEvent::EnabledChange) return;
    if (Window* self = Window::FromWidget(this); self && self->IsWindow())
      DispatchToWindow(*self, WM_ENABLE, isEnabled() ? 1 : 0, 0);
  }
  // The window's procedure sees the wheel first (WM_MOUSEWHEEL with the
  // screen point); a non-zero answer means it scrolled something else.
  void wheelEvent(QWheelEvent* e) override {
    if (Window* self = Window::FromWidget(this); self && self->IsWindow()) {
      WPARAM keys = 0;
      if (e->modifiers() & Qt::ShiftModifier) keys |= MK_SHIFT;
      if (e->modifiers() & Qt::ControlModifier) keys |= MK_CONTROL;
      // The low word holds the key flags and the high word the signed wheel step: one notch down,
      // -120, becomes 0xFF88 there, and a receiver gets -120 back by reading the word as int16_t.
      const WPARAM w = MAKEWPARAM(static_cast<uint16_t>(keys),
                                  static_cast<uint16_t>(static_cast<int16_t>(e->angleDelta().y())));
      const QPoint at = e->globalPosition().toPoint();
      if (DispatchToWindow(*self, WM_MOUSEWHEEL, w, PointToLParam(at.x(), at.y())) != 0) {
        e->accept();
        return;
      }
    }
    QsciScintillaBase::wheelEvent(e);
  }
};

// Null when the widget belongs to no CScintillaCtrl or its window is not alive, so a signal that
// comes at such a time is dropped by the callers.
CScintillaCtrl* EditorOf(QWidget* widget) {
  auto* self = dynamic_cast<CScintillaCtrl*>(Window::FromWidget(widget));
  return self && self->IsWindow() ? self : nullptr;
}

void Deliver(QWidget* widget, int32_t code, const SCNotification& record) {
  if (CScintillaCtrl* self = EditorOf(widget)) self->Notify(code, record);
}

void DeliverCommand(QWidget* widget, uint16_t code) {
  if (CScintillaCtrl* self = EditorOf(widget)) self->NotifyCommand(code);
}

}  // namespace

// The widget is the context object of its own connections, so they end with it and the captured
// pointer is not used afterwards. The lambdas capture the widget and not this; the window is found
// again at each delivery.
QWidget* CScintillaCtrl::CreateWidget(QWidget* parent) {
  auto* editor = new EditorWidget(parent);
  QWidget* w = editor;
  using B = QsciScintillaBase;
  auto at = [](intptr_t position) {
    SCNotification n;
    n.position = position;
    return n;
  };
  QObject::connect(editor, &B::SCN_STYLENEEDED, editor, [w, at](int pos) { Deliver(w, SCN_STYLENEEDED, at(pos)); });
  QObject::connect(editor, &B::SCN_CHARADDED, editor, [w](int ch) {
    SCNotification n;
    n.ch = ch;
    Deliver(w, SCN_CHARADDED, n);
  });
  QObject::connect(editor, &B::SCN_SAVEPOINTREACHED, editor, [w] { Deliver(w, SCN_SAVEPOINTREACHED, {}); });
  QObject::connect(editor, &B::SCN_SAVEPOINTLEFT, editor, [w] { Deliver(w, SCN_SAVEPOINTLEFT, {}); });
  QObject::connect(editor, &B::SCN_MODIFYATTEMPTRO, editor, [w] { Deliver(w, SCN_MODIFYATTEMPTRO, {}); });
  QObject::connect(editor, &B::SCN_DOUBLECLICK, editor, [w](int pos, int line, int modifiers) {
    SCNotification n;
    n.position = pos;
    n.line = line;
    n.modifiers = modifiers;
    Deliver(w, SCN_DOUBLECLICK, n);
  });
  QObject::connect(editor, &B::SCN_UPDATEUI, editor, [w](int updated) {
    SCNotification n;
    n.updated = updated;
    Deliver(w, SCN_UPDATEUI, n);
  });
  // The text pointer, the fold levels and the last two values of the signal are not carried over,
  // so a handler that needs the changed text has to read it from the component by position and
  // length.
  QObject::connect(editor, &B::SCN_MODIFIED, editor,
                   [w](int pos, int type, const char*, int length, int added, int line, int, int, int, int) {
                     SCNotification n;
                     n.position = pos;
                     n.modificationType = type;
                     n.length = length;
                     n.linesAdded = added;
                     n.line = line;
                     Deliver(w, SCN_MODIFIED, n);
                   });
  QObject::connect(editor, &B::SCN_MACRORECORD, editor,
                   [w](unsigned int, unsigned long, void*) { Deliver(w, SCN_MACRORECORD, {}); });
  QObject::connect(editor, &B::SCN_MARGINCLICK, editor, [w](int pos, int modifiers, int margin) {
    SCNotification n;
    n.position = pos;
    n.modifiers = modifiers;
    n.margin = margin;
    Deliver(w, SCN_MARGINCLICK, n);
  });
  QObject::connect(editor, &B::SCN_NEEDSHOWN, editor, [w](int pos, int length) {
    SCNotification n;
    n.position = pos;
    n.length = length;
    Deliver(w, SCN_NEEDSHOWN, n);
  });
  QObject::connect(editor, &B::SCN_PAINTED, editor, [w] { Deliver(w, SCN_PAINTED, {}); });
  // The signal has two overloads, so qOverload must pick one. The record goes out with its fields
  // at 0: neither the chosen text nor the list's number is passed on.
  QObject::connect(editor, qOverload<const char*, int>(&B::SCN_USERLISTSELECTION), editor,
                   [w](const char*, int) { Deliver(w, SCN_USERLISTSELECTION, {}); });
  // Makes the handler for either dwell signal; both carry the same three values and differ only in
  // the code.
  auto dwell = [w](int32_t code) {
    return [w, code](int pos, int x, int y) {
      SCNotification n;
      n.position = pos;
      n.x = x;
      n.y = y;
      Deliver(w, code, n);
    };
  };
  QObject::connect(editor, &B::SCN_DWELLSTART, editor, dwell(SCN_DWELLSTART));
  QObject::connect(editor, &B::SCN_DWELLEND, editor, dwell(SCN_DWELLEND));
  QObject::connect(editor, &B::SCN_ZOOM, editor, [w] { Deliver(w, SCN_ZOOM, {}); });
  QObject::connect(editor, &B::SCN_HOTSPOTCLICK, editor,
                   [w, at](int pos, int) { Deliver(w, SCN_HOTSPOTCLICK, at(pos)); });
  QObject::connect(editor, &B::SCN_HOTSPOTDOUBLECLICK, editor,
                   [w, at](int pos, int) { Deliver(w, SCN_HOTSPOTDOUBLECLICK, at(pos)); });
  QObject::connect(editor, &B::SCN_CALLTIPCLICK, editor, [w](int) { Deliver(w, SCN_CALLTIPCLICK, {}); });
  QObject::connect(editor, qOverload<const char*, int>(&B::SCN_AUTOCSELECTION), editor,
                   [w, at](const char*, int pos) { Deliver(w, SCN_AUTOCSELECTION, at(pos)); });
  QObject::connect(editor, &B::SCEN_CHANGE, editor, [w] { DeliverCommand(w, SCEN_CHANGE); });
  QObject::connect(editor, &B::SCN_FOCUSIN, editor, [w] { DeliverCommand(w, SCEN_SETFOCUS); });
  QObject::connect(editor, &B::SCN_FOCUSOUT, editor, [w] { DeliverCommand(w, SCEN_KILLFOCUS); });
  return editor;
}

// Works once per live window: a second call while the window exists changes nothing and answers
// false.
bool CScintillaCtrl::CreateEditor(uint32_t style, uint32_t exStyle, Window* parent, const RECT& rect, uint32_t id) {
  if (IsWindow()) return false;
  // ApplyStyle reads this field to choose the frame, so it is set before the window is made.
  exStyle_ = exStyle;
  if (!CreateEx(style, parent, rect, id)) return false;
  if (!(style & WS_VISIBLE)) ShowWindow(SW_HIDE);
  // Comes after CreateEx because Call sends nothing before the window exists. GetLine and the
  // typed text calls rely on UTF-8 in the component.
  Call(SCI_SETCODEPAGE, SC_CP_UTF8);
  return true;
}

void CScintillaCtrl::ApplyStyle() {
  Window::ApplyStyle();
  // The scroll area under Scintilla is a QFrame, so the edge is drawn by Qt; without
  // WS_EX_CLIENTEDGE any earlier frame is taken away.
  if (auto* frame = qobject_cast<QFrame*>(Widget()))
    frame->setFrameStyle((exStyle_ & WS_EX_CLIENTEDGE) ? (QFrame::StyledPanel | QFrame::Sunken) : QFrame::NoFrame);
}

// A 0 can be the component's real answer or mean that there was no window; a caller that must tell
// them apart checks IsWindow first. The cast of the widget holds because CreateWidget makes an
// EditorWidget.
LRESULT CScintillaCtrl::Call(uint32_t msg, WPARAM wparam, LPARAM lparam) const {
  auto* editor = static_cast<QsciScintillaBase*>(Widget());
  if (!editor || !IsWindow()) return 0;
  return static_cast<LRESULT>(
      editor->SendScintilla(msg, static_cast<unsigned long>(wparam), static_cast<long>(lparam)));
}

// The pointer is good only during the call, so this suits messages that do not keep it. A zero
// byte inside the text ends it early for the component.
LRESULT CScintillaCtrl::CallText(uint32_t msg, WPARAM wparam, const std::string& utf8) const {
  return Call(msg, wparam, reinterpret_cast<LPARAM>(utf8.c_str()));
}

void CScintillaCtrl::CallTipShow(intptr_t position, const std::wstring& text) {
  CallText(SCI_CALLTIPSHOW, static_cast<WPARAM>(position), Utf16ToUtf8(text));
}

int CScintillaCtrl::TextWidth(int style, const std::wstring& text) {
  return static_cast<int>(CallText(SCI_TEXTWIDTH, static_cast<WPARAM>(style), Utf16ToUtf8(text)));
}

// SCI_LINELENGTH counts the line end, so a line "ab" ended by CR LF has length 4. The buffer then
// takes 5 bytes, and the result is cut to the 4 that SCI_GETLINE reports. A line number out of
// range, an empty last line or an answer outside the expected length gives an empty string.
std::string CScintillaCtrl::GetLineUtf8(intptr_t line) const {
  if (line < 0 || line >= Call(SCI_GETLINECOUNT)) return {};
  const LRESULT length = Call(SCI_LINELENGTH, static_cast<WPARAM>(line));
  if (length <= 0) return {};
  std::string bytes(static_cast<size_t>(length) + 1, '\0');
  const LRESULT got = Call(SCI_GETLINE, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(bytes.data()));
  bytes.resize(static_cast<size_t>(got > 0 && got <= length ? got : 0));
  return bytes;
}

std::wstring CScintillaCtrl::GetLine(intptr_t line) const { return Utf8ToUtf16(GetLineUtf8(line)); }

bool CScintillaCtrl::OnChildNotify(uint32_t, WPARAM, LPARAM, LRESULT*) { return false; }

// The record is a copy whose header is filled in here, so callers set only the other fields.
// Handlers get a pointer to this copy, which ends with the call; they must copy what they want to
// keep.
LRESULT CScintillaCtrl::Notify(int32_t code, SCNotification record) {
  // The handle is taken before any handler runs, so that afterwards FromHandle can tell whether it
  // still leads to this object without reading a member.
  const HWND self = GetSafeHwnd();
  record.nmhdr.hwndFrom = self;
  record.nmhdr.idFrom = GetDlgCtrlID();
  record.nmhdr.code = code;
  LRESULT result = 0;
  if (OnChildNotify(WM_NOTIFY, GetDlgCtrlID(), reinterpret_cast<LPARAM>(&record), &result)) return result;
  // The handler may have closed the window.
  if (FromHandle(self) != this) return 0;
  Window* parent = GetParent();
  return parent && parent->IsWindow()
             ? parent->SendMessage(WM_NOTIFY, GetDlgCtrlID(), reinterpret_cast<LPARAM>(&record))
             : 0;
}

void CScintillaCtrl::NotifyCommand(uint16_t code) {
  const HWND self = GetSafeHwnd();
  // The code goes in the high word and the control id, cut to 16 bits, in the low word:
  // SCEN_CHANGE (768) from control 1000 gives 0x030003E8.
  const WPARAM wparam = MAKEWPARAM(static_cast<uint16_t>(GetDlgCtrlID()), code);
  LRESULT result = 0;
  if (OnChildNotify(WM_COMMAND, wparam, static_cast<LPARAM>(self), &result)) return;
  // As in Notify, the window may be gone after its own handler, and then the parent is not told.
  if (FromHandle(self) != this) return;
  Window* parent = GetParent();
  if (parent && parent->IsWindow()) parent->SendMessage(WM_COMMAND, wparam, static_cast<LPARAM>(self));
}

Window* NextTabWindow(const Window& dialog, const Window& after) {
  QWidget* within = dialog.Widget();
  QWidget* start = after.Widget();
  if (!within || !start) return nullptr;
  QWidget* w = start->nextInFocusChain();
  // The focus chain is a ring, so the search ends on coming back to the start; the counter bounds
  // it in any case.
  for (int guard = 0; w && w != start && guard < 100000; ++guard, w = w->nextInFocusChain()) {
    if (!within->isAncestorOf(w) || start->isAncestorOf(w)) continue;
    if (!w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus)) continue;
    // A widget with a focus proxy hands the focus to another widget, so it is no stop of its own.
    if (w->focusProxy()) continue;
    Window* found = Window::FromWidget(w);
    if (found && found != &after && found != &dialog) return found;
  }
  return nullptr;
}

}  // namespace bvui

namespace bvui {

namespace {

// Plain widgets without a window of their own are not reported but are still entered, so windows
// nested inside them are found.
void VisitBelow(QWidget* widget, const std::function<bool(Window&)>& visit) {
  for (QObject* object : widget->children()) {
    auto* child = qobject_cast<QWidget*>(object);
    if (!child) continue;
    QPointer<QWidget> guard(child);
    Window* window = Window::FromWidget(child);
    // FromWidget must give a live window whose main widget is this very child; otherwise the child
    // is only passed through.
    const bool own = window && window->Widget() == child && window->IsWindow();
    if (own && !visit(*window)) continue;
    if (guard) VisitBelow(child, visit);
  }
}

}  // namespace

// The root itself is not visited, and a root without a widget gives no visits.
void VisitWindowsBelow(const Window& root, const std::function<bool(Window&)>& visit) {
  if (QWidget* widget = root.Widget()) VisitBelow(widget, visit);
}

}  // namespace bvui
