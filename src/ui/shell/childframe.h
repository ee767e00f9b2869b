// CChildFrame: the fixed child window of the main frame's client area that
// shows one docking bar (the start page, or the panel of the open project)
// at the full size of the client area. It has no caption, border or
// system menu, its title is always empty, and while a simulation runs it
// disables the commands 9197 to 9214.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "ui/win/window.h"

namespace bvshell {

inline constexpr uint32_t kChildCommandFirst = 9197;
inline constexpr uint32_t kChildCommandLast = 9214;

// The state of a command of the child frame's range: enabled exactly when
// no simulation runs; unchanged (no value) without a document or outside
// the range.
std::optional<bool> ChildFrameCommandEnabled(uint32_t command, bool haveDocument, bool running);

class CChildFrame : public bvui::Window {
 public:
  // `running`: whether a project is open (first) and runs (second).
  struct DocumentState {
    bool open = false;
    bool running = false;
  };
  explicit CChildFrame(std::function<DocumentState()> document) : document_(std::move(document)) {}

  // Makes the frame in `client` at the client's full size, not shown.
  bool CreateIn(bvui::Window& client);
  // The frame is shown only by its owner.
  void ActivateFrame() {}
  void OnUpdateFrameTitle() { SetWindowText({}); }
  bool IsFixed() const { return fixed_; }

  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;
  bool OnCmdMsg(uint32_t id, int code, bvui::CmdUI* ui) override;

 private:
  std::function<DocumentState()> document_;
  bool fixed_ = false;
};

}  // namespace bvshell
