// Tooltips: a tool is a rectangle of a window with a text, or with the
// text asked for when the tip is about to show (TTN_NEEDTEXTW sent to the
// tooltip's owner as WM_NOTIFY, then TTN_SHOW when a text was given).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/win/types.h"

class QEvent;

namespace bvui {

class Window;

class ToolTipCtrl {
 public:
  // `owner` receives the notifications.
  explicit ToolTipCtrl(Window& owner);
  ~ToolTipCtrl();
  ToolTipCtrl(const ToolTipCtrl&) = delete;
  ToolTipCtrl& operator=(const ToolTipCtrl&) = delete;

  // A tool of `window` over `rect` (empty: the whole client area). With an
  // empty text the text is asked for each time (TTN_NEEDTEXTW).
  void AddTool(Window& window, uint32_t id, const RECT& rect = {}, const std::wstring& text = {});
  void DelTool(Window& window, uint32_t id);
  void UpdateTipText(Window& window, uint32_t id, const std::wstring& text);

  // What the tip of a point of a window says ("" none): the text of the
  // tool under the point, asked for from the owner when it has none.
  // Sends TTN_SHOW when there is a text. Used by the windows' tooltip event.
  std::wstring TextAt(Window& window, POINT point, RECT* tool_rect = nullptr);

  static ToolTipCtrl* ForWindow(HWND window);

 private:
  struct Tool {
    HWND window;
    uint32_t id;
    RECT rect;
    std::wstring text;
  };
  HWND owner_;
  std::vector<Tool> tools_;
};

}  // namespace bvui
