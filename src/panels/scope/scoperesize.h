// BvScopeResize: the data recorder pane's modal dialog that edits the
// stored height of the row under the pane's last context-menu click. Its
// edit field shows that row's height; the up and down buttons step it
// (never below 10); OK stores the value (10 unless it is digits of at
// least 10) in the pane's row tables.
#pragma once

#include <cstdint>

#include "ui/win/dialog.h"

namespace bvpnl {

class BvScopePanel;

class BvScopeResize : public bvui::Dialog {
 public:
  static constexpr uint32_t kTemplate = 1129;
  static constexpr uint32_t kEdit = 15664;
  static constexpr uint32_t kUp = 15665;
  static constexpr uint32_t kDown = 15663;

  explicit BvScopeResize(BvScopePanel& owner);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;

 private:
  // The up-down control moved by `delta` (-1 up, +1 down).
  void Step(int delta);

  BvScopePanel& owner_;
};

}  // namespace bvpnl
