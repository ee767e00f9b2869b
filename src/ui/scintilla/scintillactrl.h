// The Scintilla editor component as a window of the layer: the real
// Scintilla (through QScintilla), driven by its SCI_ messages and telling
// what happens by its notifications.
//
// Every message goes straight to the component (Call: message number, an
// unsigned word parameter, a signed long parameter that carries a pointer
// where the message takes one, a signed long result). Texts inside the
// component are UTF-8.
//
// Notifications reach the editor window itself first, as the classic
// reflected messages do: OnChildNotify sees the notification record of a
// WM_NOTIFY (codes 2000 and up) or the code of a WM_COMMAND (SCEN_CHANGE,
// SCEN_SETFOCUS, SCEN_KILLFOCUS); what it leaves (answers false) goes on to
// the parent window as WM_NOTIFY or WM_COMMAND with the editor's control id
// and handle. Enabling and disabling the window sends it WM_ENABLE; the
// mouse wheel sends it WM_MOUSEWHEEL first, and the editor scrolls itself
// only when the procedure answers 0.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ui/win/window.h"

namespace bvui {

// The component's messages that the program sends.
inline constexpr uint32_t SCI_NULL = 2172;
inline constexpr uint32_t SCI_ADDTEXT = 2001;
inline constexpr uint32_t SCI_INSERTTEXT = 2003;
inline constexpr uint32_t SCI_CLEARALL = 2004;
inline constexpr uint32_t SCI_GETLENGTH = 2006;
inline constexpr uint32_t SCI_GETCHARAT = 2007;
inline constexpr uint32_t SCI_GETCURRENTPOS = 2008;
inline constexpr uint32_t SCI_GETSTYLEAT = 2010;
inline constexpr uint32_t SCI_REDO = 2011;
inline constexpr uint32_t SCI_SELECTALL = 2013;
inline constexpr uint32_t SCI_CANREDO = 2016;
inline constexpr uint32_t SCI_POSITIONFROMPOINT = 2022;
inline constexpr uint32_t SCI_GOTOLINE = 2024;
inline constexpr uint32_t SCI_GOTOPOS = 2025;
inline constexpr uint32_t SCI_GETENDSTYLED = 2028;
inline constexpr uint32_t SCI_STARTSTYLING = 2032;
inline constexpr uint32_t SCI_SETSTYLING = 2033;
inline constexpr uint32_t SCI_SETTABWIDTH = 2036;
inline constexpr uint32_t SCI_GETTABWIDTH = 2121;
inline constexpr uint32_t SCI_GETCODEPAGE = 2137;
inline constexpr uint32_t SCI_SETCODEPAGE = 2037;
inline constexpr uint32_t SCI_MARKERDEFINE = 2040;
inline constexpr uint32_t SCI_MARKERSETFORE = 2041;
inline constexpr uint32_t SCI_MARKERSETBACK = 2042;
inline constexpr uint32_t SCI_MARKERADD = 2043;
inline constexpr uint32_t SCI_MARKERDELETE = 2044;
inline constexpr uint32_t SCI_MARKERGET = 2046;
inline constexpr uint32_t SCI_SETMARGINTYPEN = 2240;
inline constexpr uint32_t SCI_GETMARGINTYPEN = 2241;
inline constexpr uint32_t SCI_SETMARGINWIDTHN = 2242;
inline constexpr uint32_t SCI_GETMARGINWIDTHN = 2243;
inline constexpr uint32_t SCI_SETMARGINSENSITIVEN = 2246;
inline constexpr uint32_t SCI_GETMARGINSENSITIVEN = 2247;
inline constexpr uint32_t SCI_STYLECLEARALL = 2050;
inline constexpr uint32_t SCI_STYLESETFORE = 2051;
inline constexpr uint32_t SCI_STYLESETBACK = 2052;
inline constexpr uint32_t SCI_STYLESETSIZE = 2055;
inline constexpr uint32_t SCI_STYLESETFONT = 2056;
inline constexpr uint32_t SCI_STYLEGETFORE = 2481;
inline constexpr uint32_t SCI_STYLEGETBACK = 2482;
inline constexpr uint32_t SCI_STYLEGETSIZE = 2485;
inline constexpr uint32_t SCI_STYLEGETFONT = 2486;
inline constexpr uint32_t SCI_SETSELFORE = 2067;
inline constexpr uint32_t SCI_SETSELBACK = 2068;
inline constexpr uint32_t SCI_SETCARETFORE = 2069;
inline constexpr uint32_t SCI_GETCARETFORE = 2138;
inline constexpr uint32_t SCI_ASSIGNCMDKEY = 2070;
inline constexpr uint32_t SCI_INDICSETSTYLE = 2080;
inline constexpr uint32_t SCI_INDICGETSTYLE = 2081;
inline constexpr uint32_t SCI_INDICSETFORE = 2082;
inline constexpr uint32_t SCI_INDICGETFORE = 2083;
inline constexpr uint32_t SCI_SETSTYLEBITS = 2090;
inline constexpr uint32_t SCI_AUTOCACTIVE = 2102;
inline constexpr uint32_t SCI_AUTOCCOMPLETE = 2104;
inline constexpr uint32_t SCI_AUTOCSHOW = 2100;
inline constexpr uint32_t SCI_AUTOCCANCEL = 2101;
inline constexpr uint32_t SCI_SETHSCROLLBAR = 2130;
inline constexpr uint32_t SCI_GETHSCROLLBAR = 2131;
inline constexpr uint32_t SCI_GETREADONLY = 2140;
inline constexpr uint32_t SCI_SETSELECTIONSTART = 2142;
inline constexpr uint32_t SCI_GETSELECTIONSTART = 2143;
inline constexpr uint32_t SCI_SETSELECTIONEND = 2144;
inline constexpr uint32_t SCI_GETSELECTIONEND = 2145;
inline constexpr uint32_t SCI_GETFIRSTVISIBLELINE = 2152;
inline constexpr uint32_t SCI_GETLINE = 2153;
inline constexpr uint32_t SCI_GETLINECOUNT = 2154;
inline constexpr uint32_t SCI_SETSEL = 2160;
inline constexpr uint32_t SCI_LINEFROMPOSITION = 2166;
inline constexpr uint32_t SCI_POSITIONFROMLINE = 2167;
inline constexpr uint32_t SCI_REPLACESEL = 2170;
inline constexpr uint32_t SCI_SETREADONLY = 2171;
inline constexpr uint32_t SCI_CANPASTE = 2173;
inline constexpr uint32_t SCI_CANUNDO = 2174;
inline constexpr uint32_t SCI_UNDO = 2176;
inline constexpr uint32_t SCI_CUT = 2177;
inline constexpr uint32_t SCI_COPY = 2178;
inline constexpr uint32_t SCI_PASTE = 2179;
inline constexpr uint32_t SCI_SETTEXT = 2181;
inline constexpr uint32_t SCI_GETTEXT = 2182;
inline constexpr uint32_t SCI_GETTEXTLENGTH = 2183;
inline constexpr uint32_t SCI_GETDIRECTFUNCTION = 2184;
inline constexpr uint32_t SCI_GETDIRECTPOINTER = 2185;
inline constexpr uint32_t SCI_CALLTIPSHOW = 2200;
inline constexpr uint32_t SCI_CALLTIPCANCEL = 2201;
inline constexpr uint32_t SCI_CALLTIPACTIVE = 2202;
inline constexpr uint32_t SCI_CALLTIPPOSSTART = 2203;
inline constexpr uint32_t SCI_TOGGLEFOLD = 2231;
inline constexpr uint32_t SCI_SETMOUSEDWELLTIME = 2264;
inline constexpr uint32_t SCI_GETMOUSEDWELLTIME = 2265;
inline constexpr uint32_t SCI_TEXTWIDTH = 2276;
inline constexpr uint32_t SCI_LINESONSCREEN = 2370;
inline constexpr uint32_t SCI_TAB = 2327;
inline constexpr uint32_t SCI_LINELENGTH = 2350;
inline constexpr uint32_t SCI_MARKERSETALPHA = 2476;
inline constexpr uint32_t SCI_INDICSETALPHA = 2523;
inline constexpr uint32_t SCI_INDICGETALPHA = 2524;
inline constexpr uint32_t SCI_INDICSETOUTLINEALPHA = 2558;
inline constexpr uint32_t SCI_INDICGETOUTLINEALPHA = 2559;
inline constexpr uint32_t SCI_EMPTYUNDOBUFFER = 2175;
inline constexpr uint32_t SCI_SETLEXER = 4001;
inline constexpr uint32_t SCI_GETLEXER = 4002;
inline constexpr uint32_t SCI_COLOURISE = 4003;
inline constexpr uint32_t SCI_SETKEYWORDS = 4005;

// Lexers (SCI_SETLEXER).
inline constexpr int SCLEX_CONTAINER = 0;
inline constexpr int SCLEX_CPP = 3;
// Margin kinds (SCI_SETMARGINTYPEN).
inline constexpr int SC_MARGIN_SYMBOL = 0;
inline constexpr int SC_MARGIN_NUMBER = 1;
// The code page of UTF-8 (SCI_SETCODEPAGE).
inline constexpr int SC_CP_UTF8 = 65001;
// The modifier of a key binding (SCI_ASSIGNCMDKEY: key + modifier << 16).
inline constexpr int SCMOD_SHIFT = 1;
inline constexpr int SCMOD_CTRL = 2;
// A marker that colours its line's background (SCI_MARKERDEFINE).
inline constexpr int SC_MARK_BACKGROUND = 22;
// Indicator looks (SCI_INDICSETSTYLE).
inline constexpr int INDIC_SQUIGGLE = 1;
inline constexpr int INDIC_ROUNDBOX = 7;
// The style of the line-number margin, and the default style.
inline constexpr int STYLE_DEFAULT = 32;
inline constexpr int STYLE_LINENUMBER = 33;

// Notification codes of WM_NOTIFY.
inline constexpr int32_t SCN_STYLENEEDED = 2000;
inline constexpr int32_t SCN_CHARADDED = 2001;
inline constexpr int32_t SCN_SAVEPOINTREACHED = 2002;
inline constexpr int32_t SCN_SAVEPOINTLEFT = 2003;
inline constexpr int32_t SCN_MODIFYATTEMPTRO = 2004;
inline constexpr int32_t SCN_DOUBLECLICK = 2006;
inline constexpr int32_t SCN_UPDATEUI = 2007;
inline constexpr int32_t SCN_MODIFIED = 2008;
inline constexpr int32_t SCN_MACRORECORD = 2009;
inline constexpr int32_t SCN_MARGINCLICK = 2010;
inline constexpr int32_t SCN_NEEDSHOWN = 2011;
inline constexpr int32_t SCN_PAINTED = 2013;
inline constexpr int32_t SCN_USERLISTSELECTION = 2014;
inline constexpr int32_t SCN_DWELLSTART = 2016;
inline constexpr int32_t SCN_DWELLEND = 2017;
inline constexpr int32_t SCN_ZOOM = 2018;
inline constexpr int32_t SCN_HOTSPOTCLICK = 2019;
inline constexpr int32_t SCN_HOTSPOTDOUBLECLICK = 2020;
inline constexpr int32_t SCN_CALLTIPCLICK = 2021;
inline constexpr int32_t SCN_AUTOCSELECTION = 2022;
// Notification codes of WM_COMMAND (high word of wparam).
inline constexpr uint16_t SCEN_CHANGE = 768;
inline constexpr uint16_t SCEN_SETFOCUS = 512;
inline constexpr uint16_t SCEN_KILLFOCUS = 256;

// Window styles of an editor made in a dialog.
inline constexpr uint32_t WS_TABSTOP = 0x00010000;
inline constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
inline constexpr uint32_t WS_EX_CLIENTEDGE = 0x00000200;

// The record of a notification: the header, then what the notification
// tells (the fields that do not apply are 0).
struct SCNotification {
  NMHDR nmhdr;
  intptr_t position = 0;  // the position the notification is about
  int ch = 0;             // the character added
  int modifiers = 0;
  int modificationType = 0;
  intptr_t length = 0;
  intptr_t linesAdded = 0;
  intptr_t line = 0;
  int margin = 0;
  int x = 0, y = 0;  // the mouse point of a dwell
  int updated = 0;
};

class CScintillaCtrl : public Window {
 public:
  // Makes the editor window with the styles (WS_VISIBLE: shown; the
  // extended style WS_EX_CLIENTEDGE gives it a sunken frame) and sets the
  // UTF-8 code page.
  bool CreateEditor(uint32_t style, uint32_t exStyle, Window* parent, const RECT& rect, uint32_t id);
  uint32_t GetExStyle() const { return exStyle_; }

  // One message to the component; 0 without a window.
  LRESULT Call(uint32_t msg, WPARAM wparam = 0, LPARAM lparam = 0) const;
  // The same with a zero-terminated UTF-8 text as the long parameter.
  LRESULT CallText(uint32_t msg, WPARAM wparam, const std::string& utf8) const;

  // Typed operations that convert wide texts to UTF-8.
  void CallTipShow(intptr_t position, const std::wstring& text);
  int TextWidth(int style, const std::wstring& text);
  // One line with its line end, as wide text (empty past the last line).
  std::wstring GetLine(intptr_t line) const;
  // One line's bytes with its line end.
  std::string GetLineUtf8(intptr_t line) const;

  // A notification for the editor itself, before its parent: true when the
  // editor took it (it does not go on), with the answer in `result`. `msg`
  // is WM_NOTIFY (lparam: the SCNotification) or WM_COMMAND (the code in
  // the high word of wparam). The base takes nothing.
  virtual bool OnChildNotify(uint32_t msg, WPARAM wparam, LPARAM lparam, LRESULT* result);

  // Delivers a notification as the component does: to the editor, then to
  // the parent when the editor leaves it.
  LRESULT Notify(int32_t code, SCNotification record);
  void NotifyCommand(uint16_t code);

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
  void ApplyStyle() override;

 private:
  uint32_t exStyle_ = 0;
};

// The window after `after` in the order the Tab key moves the focus among
// the controls of `dialog` (a window that is neither `after` nor inside it,
// shown, enabled and taking the focus by Tab), or null when there is none.
Window* NextTabWindow(const Window& dialog, const Window& after);

// Visits the windows below `root` depth first (a window, then the windows
// inside it, then its next sibling); `visit` answers false to leave the
// windows inside the one it was given unvisited.
void VisitWindowsBelow(const Window& root, const std::function<bool(Window&)>& visit);

}  // namespace bvui
