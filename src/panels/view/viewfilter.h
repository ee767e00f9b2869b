// What a panel view's window sees before its own handling:
// - drags: any drag that does not carry files shows the link cursor and
//   its drop does nothing (files go on to the window as WM_DROPFILES);
// - Escape, pressed or released, goes straight to the view's key handling,
//   before the application's key rules and accelerators could take it.
#pragma once

namespace bvui {
class Window;
}

namespace bvpnl {

// Installs the filter on the window (it lives as long as the window's
// widget). False when the window is not made.
bool InstallViewFilter(bvui::Window& view);

}  // namespace bvpnl
