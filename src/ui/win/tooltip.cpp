/*
 * Maps each window to the tooltip control that serves it, and answers a Qt help event with the
 * text of the first tool under the mouse. The event handler finds the control through the shared
 * map; TextAt then picks the tool, asks the owner for a missing text and announces the tip.
 */
#include "ui/win/tooltip.h"

#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>
#include <algorithm>
#include <map>

#include "ui/win/internal/keys.h"
#include "ui/win/window.h"

namespace bvui {

namespace {

// The tooltip control serving each window (interface thread only).
std::map<HWND, ToolTipCtrl*>& Served() {
  static std::map<HWND, ToolTipCtrl*> served;
  return served;
}

}  // namespace

ToolTipCtrl::ToolTipCtrl(Window& owner) : owner_(owner.GetSafeHwnd()) {}

ToolTipCtrl::~ToolTipCtrl() {
  // Other windows' events look controls up in this map, so no entry may outlive its control.
  for (auto it = Served().begin(); it != Served().end();) it = it->second == this ? Served().erase(it) : std::next(it);
}

void ToolTipCtrl::AddTool(Window& window, uint32_t id, const RECT& rect, const std::wstring& text) {
  // Removing first makes a repeated id replace its tool instead of adding a second one.
  DelTool(window, id);
  tools_.push_back({window.GetSafeHwnd(), id, rect, text});
  Served()[window.GetSafeHwnd()] = this;
}

void ToolTipCtrl::DelTool(Window& window, uint32_t id) {
  std::erase_if(tools_, [&](const Tool& t) { return t.window == window.GetSafeHwnd() && t.id == id; });
}

void ToolTipCtrl::UpdateTipText(Window& window, uint32_t id, const std::wstring& text) {
  for (Tool& t : tools_)
    if (t.window == window.GetSafeHwnd() && t.id == id) t.text = text;
}

ToolTipCtrl* ToolTipCtrl::ForWindow(HWND window) {
  auto it = Served().find(window);
  return it == Served().end() ? nullptr : it->second;
}

std::wstring ToolTipCtrl::TextAt(Window& window, POINT point, RECT* tool_rect) {
  for (const Tool& t : tools_) {
    if (t.window != window.GetSafeHwnd()) continue;
    // An empty rectangle is resolved at lookup, so such a tool follows the window's size.
    const RECT area = t.rect.IsEmpty() ? window.GetClientRect() : t.rect;
    if (!area.Contains(point)) continue;
    std::wstring text = t.text;
    if (text.empty()) {
      NMTTDISPINFOW info;
      info.hdr = {window.GetSafeHwnd(), t.id, TTN_NEEDTEXTW};
      SendMessage(owner_, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&info));
      text = info.text;
    }
    // The first matching tool decides: without a text the search ends, even if another tool lies
    // under the point.
    if (text.empty()) return {};
    NMHDR show{window.GetSafeHwnd(), t.id, TTN_SHOW};
    SendMessage(owner_, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&show));
    if (tool_rect) *tool_rect = area;
    return text;
  }
  return {};
}

namespace detail {

// False means that no control serves the window; true means handled, even when no tip is shown.
bool HandleToolTipEvent(Window& window, QEvent* event) {
  ToolTipCtrl* tip = ToolTipCtrl::ForWindow(window.GetSafeHwnd());
  if (!tip) return false;
  auto* help = static_cast<QHelpEvent*>(event);
  RECT rect;
  const std::wstring text = tip->TextAt(window, {help->pos().x(), help->pos().y()}, &rect);
  if (text.empty()) {
    QToolTip::hideText();
    event->ignore();
    return true;
  }
  QToolTip::showText(help->globalPos(), QString::fromStdWString(text), window.Widget(),
                     QRect(rect.left, rect.top, rect.Width(), rect.Height()));
  return true;
}

}  // namespace detail
}  // namespace bvui
