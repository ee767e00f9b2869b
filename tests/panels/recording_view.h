// A view of the panel pane that records what the pane asks of it, for
// the pane's tests.
#pragma once

#include <string>
#include <vector>

#include "graphics/view/viewcontext.h"
#include "panels/pane/cmpntpanel.h"
#include "ui/win/window.h"

namespace bvpnl {

// Backs the setters with public fields that tests can preset or read, so a getter returns whatever
// was stored last, while typed values pile up in call order.
class RecordingView : public PaneView {
 public:
  bool CreateView(BvCmpntPanel& pane) override { return window_.Create(&pane, RECT{0, 0, 1, 1}); }
  bvui::Window& ViewWindow() override { return window_; }
  int GetPanelKind() const override { return kind; }
  void SetPanelKind(int k) override { kind = k; }
  // Takes over the panel kind alone; tool mode, border and cursor keep their values.
  void CopySettingsFrom(PaneView& other) override { kind = other.GetPanelKind(); }
  void SetBorder(bool on) override { border = on; }
  int ToolMode() const override { return tool; }
  void SetToolMode(int mode) override { tool = mode; }
  void SetHandleCursor(int word) override { handleCursor = word; }
  // Points into this view, so the pointer must not outlive it.
  BvCmpntGfxCtxt* GfxContext() override { return &context; }
  void ApplyTypedValue(const std::wstring& text) override { typed.push_back(text); }
  CQuaternion PlacementOrientation() const override { return CQuaternion(); }

  int kind = 0, tool = 0, handleCursor = 0;
  // Starts true, so only SetBorder(false) shows up as a change.
  bool border = true;
  std::vector<std::wstring> typed;
  BvCmpntGfxCtxt context{nullptr};

 private:
  bvui::Window window_;
};

}  // namespace bvpnl
