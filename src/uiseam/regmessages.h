// The program's registered window messages. Each is registered by name once
// per process during static initialisation; every unit that includes this
// header sees the same numbers, already set before its own static objects
// are built.
#pragma once

#include <cstdint>

#include "platform/sys/regmsg.h"

// Colour picker -> parent (sent): wparam the new colour, lparam the
// control's id.
inline const uint32_t WM_QV_COLOURCHANGED =
    bvsys::RegisterWindowMessageW(L"QUORVANT7_7C37DFC4-2002-46F9-96CF-FCD1DB1E7CFF");
// Calculation dialog -> itself: give the expression editor the focus.
inline const uint32_t WM_QV_FOCUSEXPRESSION =
    bvsys::RegisterWindowMessageW(L"FWLWKUUB4_5F5745U1-JT2K-8715-6G86-SI73N5YS7X2C");
// -> MDI child frame: destroy the window.
inline const uint32_t WM_QV_CLOSECHILD =
    bvsys::RegisterWindowMessageW(L"QUORVANT8_FC486076-ECFC-42DC-8954-8C82DBC52F88");
// -> main frame: show the second pane of the pane list (3D panel).
inline const uint32_t WM_QV_SHOW3DPANEL =
    bvsys::RegisterWindowMessageW(L"QUORVANT8_61DE980E-B91E-4A3E-BC20-93A5B362B057");
// -> main frame: show the first pane of the pane list (2D panel).
inline const uint32_t WM_QV_SHOW2DPANEL =
    bvsys::RegisterWindowMessageW(L"QUORVANT8_9EA9CB76-93D6-4CB3-9ED1-22F79E5E0FBB");
// Component manager -> properties pane / panel image window: wparam 0 or 1.
inline const uint32_t WM_QV_PROPERTIESREBUILD =
    bvsys::RegisterWindowMessageW(L"QUORVANT8_9D560D79-5CFE-4BA0-B788-E6EBAC62FD5D");
// Properties pane -> itself after a property changed: redraw the grid.
inline const uint32_t WM_QV_PROPERTIESREDRAW =
    bvsys::RegisterWindowMessageW(L"QUORVANT8_A2EB70AA-05CB-4C8C-A856-A7B1822C1B76");
// Data recorder stream -> data scope panel: wparam the notification code,
// lparam its data.
inline const uint32_t WM_QV_SCOPENOTIFY =
    bvsys::RegisterWindowMessageW(L"QUORVANT8_0E4947CC-35AC-4487-BC6D-E86E65B7A304");
// Commands toolbar / macro tree -> main window, drag released: wparam the
// command id (9210 for a component macro), lparam 0 or macro number + 1 in
// the low and component index in the high half.
inline const uint32_t WM_QV_DRAGRELEASED =
    bvsys::RegisterWindowMessageW(L"QUORVANT8_810EB168-1E43-4C51-BFA3-42131C1BF6D9");
// The same, at the release point: wparam 0 toolbar / 1 macro tree, lparam
// the screen point (x low, y high).
inline const uint32_t WM_QV_DRAGPOINT =
    bvsys::RegisterWindowMessageW(L"QUORVANT8_66B9655B-1026-4587-BA7C-2DDC814C91B6");
// The same two when a drag begins.
inline const uint32_t WM_QV_DRAGBEGIN =
    bvsys::RegisterWindowMessageW(L"QUORVANT8_62181658-E017-416C-9062-AE83A5346B63");
