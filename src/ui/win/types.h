// The message vocabulary of the interface layer: message parameters, the
// message codes, notification codes and flags the program's windows use,
// with the values of the classic desktop interface, so that a code sent or
// stored anywhere keeps its meaning.
#pragma once

#include <cstdint>
#include <string>

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

// A window handle: a number, never an address. Numbers are not reused while
// the process runs, so a handle kept after its window is gone finds nothing.
using HWND = uint32_t;

inline constexpr uint16_t LOWORD(uintptr_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
inline constexpr uint16_t HIWORD(uintptr_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }
inline constexpr WPARAM MAKEWPARAM(uint16_t low, uint16_t high) { return WPARAM(low) | (WPARAM(high) << 16); }
inline constexpr LPARAM MAKELPARAM(uint16_t low, uint16_t high) {
  return static_cast<LPARAM>(static_cast<uint32_t>(low) | (static_cast<uint32_t>(high) << 16));
}
// Signed coordinates packed into an LPARAM.
inline constexpr int GET_X_LPARAM(LPARAM l) { return static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(l))); }
inline constexpr int GET_Y_LPARAM(LPARAM l) { return static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(l))); }
inline constexpr int GET_WHEEL_DELTA_WPARAM(WPARAM w) { return static_cast<int16_t>(HIWORD(w)); }
inline constexpr LPARAM PointToLParam(int x, int y) {
  return MAKELPARAM(static_cast<uint16_t>(static_cast<int16_t>(x)), static_cast<uint16_t>(static_cast<int16_t>(y)));
}

struct POINT {
  int x = 0, y = 0;
  bool operator==(const POINT&) const = default;
};
struct SIZE {
  int cx = 0, cy = 0;
  bool operator==(const SIZE&) const = default;
};
struct RECT {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool Contains(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  bool operator==(const RECT&) const = default;
};

// Window messages.
inline constexpr uint32_t WM_NULL = 0x0000;
inline constexpr uint32_t WM_CREATE = 0x0001;
inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_MOVE = 0x0003;
inline constexpr uint32_t WM_SIZE = 0x0005;
inline constexpr uint32_t WM_ACTIVATE = 0x0006;
inline constexpr uint32_t WM_SETFOCUS = 0x0007;
inline constexpr uint32_t WM_KILLFOCUS = 0x0008;
inline constexpr uint32_t WM_ENABLE = 0x000A;
inline constexpr uint32_t WM_SETTEXT = 0x000C;
inline constexpr uint32_t WM_GETTEXT = 0x000D;
inline constexpr uint32_t WM_PAINT = 0x000F;
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_ERASEBKGND = 0x0014;
inline constexpr uint32_t WM_SHOWWINDOW = 0x0018;
inline constexpr uint32_t WM_SETCURSOR = 0x0020;
inline constexpr uint32_t WM_NEXTDLGCTL = 0x0028;
inline constexpr uint32_t WM_NOTIFY = 0x004E;
inline constexpr uint32_t WM_HELP = 0x0053;
inline constexpr uint32_t WM_CONTEXTMENU = 0x007B;
inline constexpr uint32_t WM_KEYDOWN = 0x0100;
inline constexpr uint32_t WM_KEYUP = 0x0101;
inline constexpr uint32_t WM_CHAR = 0x0102;
inline constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
inline constexpr uint32_t WM_SYSKEYUP = 0x0105;
inline constexpr uint32_t WM_INITDIALOG = 0x0110;
inline constexpr uint32_t WM_COMMAND = 0x0111;
inline constexpr uint32_t WM_TIMER = 0x0113;
inline constexpr uint32_t WM_HSCROLL = 0x0114;
inline constexpr uint32_t WM_VSCROLL = 0x0115;
inline constexpr uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr uint32_t WM_LBUTTONUP = 0x0202;
inline constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
inline constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
inline constexpr uint32_t WM_RBUTTONUP = 0x0205;
inline constexpr uint32_t WM_RBUTTONDBLCLK = 0x0206;
inline constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
inline constexpr uint32_t WM_MBUTTONUP = 0x0208;
inline constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
inline constexpr uint32_t WM_DROPFILES = 0x0233;
inline constexpr uint32_t WM_MOUSELEAVE = 0x02A3;
inline constexpr uint32_t WM_USER = 0x0400;
inline constexpr uint32_t WM_APP = 0x8000;

// Key and button states of mouse messages.
inline constexpr WPARAM MK_LBUTTON = 0x0001;
inline constexpr WPARAM MK_RBUTTON = 0x0002;
inline constexpr WPARAM MK_SHIFT = 0x0004;
inline constexpr WPARAM MK_CONTROL = 0x0008;
inline constexpr WPARAM MK_MBUTTON = 0x0010;
inline constexpr int WHEEL_DELTA = 120;

// WM_SIZE kinds.
inline constexpr WPARAM SIZE_RESTORED = 0;
inline constexpr WPARAM SIZE_MINIMIZED = 1;
inline constexpr WPARAM SIZE_MAXIMIZED = 2;

// WM_SETCURSOR hit-test codes.
inline constexpr uint16_t HTCLIENT = 1;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_RESTORE = 9;

// Notification codes of WM_COMMAND (high word of wparam).
inline constexpr uint16_t BN_CLICKED = 0;
inline constexpr uint16_t EN_CHANGE = 0x0300;
inline constexpr uint16_t CBN_SELCHANGE = 1;
inline constexpr uint16_t LBN_SELCHANGE = 1;
// The layer's own: Enter pressed in a single-line edit control. (A dialog
// takes Enter for its default button as well.)
inline constexpr uint16_t EN_RETURN = 0x7F00;
// WM_HSCROLL from a trackbar: the thumb stands at the position in the high
// word of wparam; lparam is the trackbar's handle.
inline constexpr uint16_t TB_THUMBPOSITION = 4;
// Scroll codes of WM_HSCROLL and WM_VSCROLL from a scroll bar (low word of
// wparam).
inline constexpr int SB_LINELEFT = 0;
inline constexpr int SB_LINERIGHT = 1;
inline constexpr int SB_PAGELEFT = 2;
inline constexpr int SB_PAGERIGHT = 3;
inline constexpr int SB_THUMBPOSITION = 4;
inline constexpr int SB_THUMBTRACK = 5;
inline constexpr int SB_TOP = 6;
inline constexpr int SB_BOTTOM = 7;
// A command from a menu (0) or an accelerator (1).
inline constexpr uint16_t kCommandFromMenu = 0;
inline constexpr uint16_t kCommandFromAccelerator = 1;

// Standard command ids.
inline constexpr uint32_t IDC_STATIC = 0xFFFF;

// Window styles (CreateEx, ModifyStyle, GetStyle).
inline constexpr uint32_t WS_POPUP = 0x80000000;     // no caption; with an owner, the owner's popup
inline constexpr uint32_t WS_VISIBLE = 0x10000000;   // shown (the window itself; its parent may not be)
inline constexpr uint32_t WS_BORDER = 0x00800000;    // a thin grey frame
inline constexpr uint32_t WS_CHILD = 0x40000000;     // a child control of its parent
inline constexpr uint32_t WS_CAPTION = 0x00C00000;   // a title bar (with the border)
inline constexpr uint32_t WS_SYSMENU = 0x00080000;
inline constexpr uint32_t WS_THICKFRAME = 0x00040000;
// Dialog styles: a dialog that is a control of another dialog.
inline constexpr uint32_t DS_CONTROL = 0x0400;
// Extended window styles (ModifyStyleEx): a WS_POPUP window with a parent
// that is a tool window is a top-level window the parent owns (it stays in
// front of it and closes only when told), not a menu-like popup.
inline constexpr uint32_t WS_EX_TOOLWINDOW = 0x00000080;
// Edit control styles.
inline constexpr uint32_t ES_RIGHT = 0x0002;
inline constexpr uint32_t ES_PASSWORD = 0x0020;  // the text shows as dots

// Drop effects.
inline constexpr uint32_t DROPEFFECT_NONE = 0;
inline constexpr uint32_t DROPEFFECT_COPY = 1;
inline constexpr uint32_t DROPEFFECT_MOVE = 2;
inline constexpr uint32_t DROPEFFECT_LINK = 4;

// Where a top-level window stands when it is not maximised, and how it
// shows (SW_SHOWNORMAL or SW_SHOWMAXIMIZED). The normal rectangle is the
// frame's corner (where the window's decorations begin) with the client's
// size.
struct WINDOWPLACEMENT {
  int showCmd = 1;
  RECT rcNormalPosition;
};

// WM_NOTIFY: the header every notification record starts with.
struct NMHDR {
  HWND hwndFrom = 0;
  uintptr_t idFrom = 0;
  int32_t code = 0;
};

// The notification codes every common control sends.
inline constexpr int32_t NM_CLICK = -2;
inline constexpr int32_t NM_DBLCLK = -3;
inline constexpr int32_t NM_RETURN = -4;
inline constexpr int32_t NM_RCLICK = -5;
inline constexpr int32_t NM_RDBLCLK = -6;
inline constexpr int32_t NM_SETFOCUS = -7;
inline constexpr int32_t NM_KILLFOCUS = -8;

// Tooltip notifications.
inline constexpr int32_t TTN_FIRST = -520;
inline constexpr int32_t TTN_NEEDTEXTA = TTN_FIRST - 0;
inline constexpr int32_t TTN_SHOW = TTN_FIRST - 1;
inline constexpr int32_t TTN_POP = TTN_FIRST - 2;
inline constexpr int32_t TTN_NEEDTEXTW = TTN_FIRST - 10;

// TTN_NEEDTEXTW: the receiver fills `text`.
struct NMTTDISPINFOW {
  NMHDR hdr;
  std::wstring text;
  uint32_t uFlags = 0;
};

// WM_HELP's record.
struct HELPINFO {
  int iContextType = 1;  // HELPINFO_WINDOW
  int iCtrlId = 0;
  HWND hItemHandle = 0;
  POINT MousePos;
};

// TrackPopupMenu flags.
inline constexpr uint32_t TPM_LEFTALIGN = 0x0000;
inline constexpr uint32_t TPM_CENTERALIGN = 0x0004;
inline constexpr uint32_t TPM_RIGHTALIGN = 0x0008;
inline constexpr uint32_t TPM_TOPALIGN = 0x0000;
inline constexpr uint32_t TPM_VCENTERALIGN = 0x0010;
inline constexpr uint32_t TPM_BOTTOMALIGN = 0x0020;
inline constexpr uint32_t TPM_LEFTBUTTON = 0x0000;
inline constexpr uint32_t TPM_RIGHTBUTTON = 0x0002;
inline constexpr uint32_t TPM_NONOTIFY = 0x0080;
inline constexpr uint32_t TPM_RETURNCMD = 0x0100;

// Menu item flags (EnableMenuItem, CheckMenuItem, RemoveMenu ...).
inline constexpr uint32_t MF_BYCOMMAND = 0x0000;
inline constexpr uint32_t MF_BYPOSITION = 0x0400;
inline constexpr uint32_t MF_ENABLED = 0x0000;
inline constexpr uint32_t MF_GRAYED = 0x0001;
inline constexpr uint32_t MF_DISABLED = 0x0002;
inline constexpr uint32_t MF_UNCHECKED = 0x0000;
inline constexpr uint32_t MF_CHECKED = 0x0008;
inline constexpr uint32_t MF_POPUP = 0x0010;
inline constexpr uint32_t MF_STRING = 0x0000;
inline constexpr uint32_t MF_SEPARATOR = 0x0800;

// WM_ACTIVATE states.
inline constexpr WPARAM WA_INACTIVE = 0;
inline constexpr WPARAM WA_ACTIVE = 1;
