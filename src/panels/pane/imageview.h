// The pane's view as the panel view window (BvCmpntPanelImage) provides it.
#pragma once

#include <memory>

#include "panels/pane/cmpntpanel.h"

class BvCmpntPanelImage;

namespace bvpnl {

// Applies coordinates typed into the entry box to a panel view (see
// ApplyTypedValue in typedentry.h); false when nothing was applied.
bool ApplyTypedText(BvCmpntPanelImage& image, const std::wstring& text, bool typedValueFlag);

class ImageView : public PaneView {
 public:
  ImageView();
  ~ImageView() override;
  bool CreateView(BvCmpntPanel& pane) override;
  bvui::Window& ViewWindow() override;
  int GetPanelKind() const override;
  void SetPanelKind(int kind) override;
  void CopySettingsFrom(PaneView& other) override;
  void SetBorder(bool on) override;
  int ToolMode() const override;
  void SetToolMode(int mode) override;
  void SetHandleCursor(int word) override;
  BvCmpntGfxCtxt* GfxContext() override;
  void ApplyTypedValue(const std::wstring& text) override;
  CQuaternion PlacementOrientation() const override;
  BvCmpntPanelImage* Image() const { return image_.get(); }

 private:
  std::unique_ptr<BvCmpntPanelImage> image_;
  bool border_ = false;
};

}  // namespace bvpnl
