#include "panels/pane/imageview.h"

#include <QFrame>
#include <QWidget>

#include "panels/view/panelimage.h"

namespace bvpnl {

ImageView::ImageView() = default;
ImageView::~ImageView() = default;

bool ImageView::CreateView(BvCmpntPanel& pane) {
  image_ = std::make_unique<BvCmpntPanelImage>(&pane);
  return image_->bvui::Window::IsWindow();
}

bvui::Window& ImageView::ViewWindow() { return *image_; }

int ImageView::GetPanelKind() const { return image_->GetPanelKind(); }

void ImageView::SetPanelKind(int kind) { image_->SetPanelKind(kind); }

void ImageView::CopySettingsFrom(PaneView& other) {
  // The display settings are the panel kind's records; what a view holds
  // of its own is its kind and whether it shows the grid.
  if (&other == this) return;
  image_->SetPanelKind(other.GetPanelKind());
  if (const auto* view = dynamic_cast<ImageView*>(&other)) image_->SetShowGrid(view->image_->GetShowGrid());
}

void ImageView::SetBorder(bool on) {
  border_ = on;
  if (QWidget* widget = image_->Widget())
    widget->setStyleSheet(on ? QStringLiteral("border: 1px solid #808080;") : QString());
}

int ImageView::ToolMode() const { return image_->m_nToolMode; }
void ImageView::SetToolMode(int mode) { image_->m_nToolMode = mode; }
void ImageView::SetHandleCursor(int word) { image_->m_nHandleCursor = word; }
BvCmpntGfxCtxt* ImageView::GfxContext() { return image_->GetContext(); }

void ImageView::ApplyTypedValue(const std::wstring& text) {
  if (image_->m_nToolMode != kToolInteract || !BvCmpntPanel::TypedValueFlag()) return;
  // The view's drag steps take the value once they can be typed; until then
  // an acceptable text is read and changes nothing.
  (void)ParseTypedValue(text, image_->m_nHandleCursor, false);
}

CQuaternion ImageView::PlacementOrientation() const {
  const Placement placement = image_->GetPlacement();
  return placement.active ? placement.orientation : CQuaternion();
}

}  // namespace bvpnl
