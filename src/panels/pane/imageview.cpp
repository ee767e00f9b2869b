/*
 * Adapts a panel image window to the interface through which the pane drives its views, mostly by
 * forwarding calls to the image. CreateView has to run before any call that reaches the image,
 * because image_ is null until then and is dereferenced without a check. Typed coordinates take a
 * second adapter, built for the length of one call, which shows the same image to the shared entry
 * code.
 */
#include "panels/pane/imageview.h"

#include "panels/pane/typedentry.h"
#include "panels/view/panelimage.h"

namespace bvpnl {

// Defined here, where the image class is complete; the header only declares it, and unique_ptr
// needs the full type to delete it.
ImageView::ImageView() = default;
ImageView::~ImageView() = default;

bool ImageView::CreateView(BvCmpntPanel& pane) {
  image_ = std::make_unique<BvCmpntPanelImage>(&pane);
  // On failure image_ stays set, so the result, not a null image, tells that there is no window.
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
  // Another kind of PaneView, such as one from a test factory, makes the cast null; then only the
  // panel kind is copied.
  if (const auto* view = dynamic_cast<ImageView*>(&other)) image_->SetShowGrid(view->image_->GetShowGrid());
}

void ImageView::SetBorder(bool on) {
  border_ = on;
  // The first argument is the style to remove, the second the style to add.
  image_->ModifyStyle(on ? 0 : WS_BORDER, on ? WS_BORDER : 0);
}

int ImageView::ToolMode() const { return image_->m_nToolMode; }
void ImageView::SetToolMode(int mode) { image_->m_nToolMode = mode; }
void ImageView::SetHandleCursor(int word) { image_->m_nHandleCursor = word; }
BvCmpntGfxCtxt* ImageView::GfxContext() { return image_->GetContext(); }

namespace {

// The panel view as the coordinate entry sees it.
class TypedImage : public TypedValueView {
 public:
  explicit TypedImage(BvCmpntPanelImage& image) : image_(image) {}
  int ToolMode() const override { return image_.m_nToolMode; }
  int HandleCursor() const override { return image_.m_nHandleCursor; }
  bool HandleAxisSet() const override {
    // An unset callback counts as no axis chosen, so a single typed number is then refused outside
    // orbit mode.
    return image_.typedEntry.handleAxisSet && image_.typedEntry.handleAxisSet();
  }
  void TypedDragStep(int mode, const std::vector<double>& values) override {
    if (image_.typedEntry.dragStep) image_.typedEntry.dragStep(mode, values);
  }
  std::vector<BvCmpnt*> HitComponents() const override {
    return image_.typedEntry.hitComponents ? image_.typedEntry.hitComponents() : std::vector<BvCmpnt*>();
  }
  void UpdatePastePos(const std::string& key, const BvCmpntPosition& position) override {
    image_.UpdatePastePos(key, position);
  }
  BvCmpntMan* Manager() const override { return image_.GetPanel() ? image_.GetPanel()->Manager() : nullptr; }

 private:
  BvCmpntPanelImage& image_;
};

}  // namespace

bool ApplyTypedText(BvCmpntPanelImage& image, const std::wstring& text, bool typedValueFlag) {
  TypedImage view(image);
  return bvpnl::ApplyTypedValue(view, text, typedValueFlag);
}

void ImageView::ApplyTypedValue(const std::wstring& text) {
  ApplyTypedText(*image_, text, BvCmpntPanel::TypedValueFlag());
}

CQuaternion ImageView::PlacementOrientation() const {
  const Placement placement = image_->GetPlacement();
  return placement.active ? placement.orientation : CQuaternion();
}

}  // namespace bvpnl
