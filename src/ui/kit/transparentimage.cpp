#include "ui/kit/transparentimage.h"

#include <QPainter>
#include <QPushButton>

#include "ui/language/library.h"
#include "ui/win/dialog.h"

using bvui::gdi::Bitmap;
using bvui::gdi::MemoryDC;
using bvui::gdi::PaintDC;

BV_BEGIN_MESSAGE_MAP(CTransparentImage, bvui::Window)
  map.On(WM_PAINT, &CTransparentImage::OnPaint);
BV_END_MESSAGE_MAP()

bool CTransparentImage::SetRect(const RECT& rect) {
  if (rect == rect_) return false;
  rect_ = rect;
  return true;
}

void CTransparentImage::SetBitmap(std::optional<Bitmap> bitmap) {
  bitmap_ = std::move(bitmap);
  Invalidate();
}

LRESULT CTransparentImage::OnPaint(WPARAM, LPARAM) {
  if (!bitmap_ || bitmap_->IsNull()) return DefWindowProc(WM_PAINT, 0, 0);
  const RECT client = GetClientRect();
  PaintDC screen(*this);
  // The picture on magenta, the size of the control.
  MemoryDC memory(client.Width(), client.Height());
  memory.FillSolidRect(client, kTransparent);
  MemoryDC picture(*bitmap_);
  memory.BitBlt(0, 0, bitmap_->Width(), bitmap_->Height(), picture, 0, 0, bvui::gdi::SRCCOPY);
  // The mask: 1 where the picture is magenta.
  MemoryDC mask(client.Width(), client.Height(), true);
  memory.SetBkColor(kTransparent);
  mask.BitBlt(0, 0, client.Width(), client.Height(), memory, 0, 0, bvui::gdi::SRCCOPY);
  // The screen keeps its pixels where the mask is 1.
  screen.MaskBlt(0, 0, client.Width(), client.Height(), memory, 0, 0, mask.GetBitmap(), 0, 0);
  return 0;
}

// ---- Image button ----------------------------------------------------------------------

BV_BEGIN_MESSAGE_MAP(CImageButton, bvui::Window)
  map.On(WM_PAINT, &CImageButton::OnPaint);
BV_END_MESSAGE_MAP()

namespace {
// A push button that leaves its painting to the window's WM_PAINT.
class ImageButtonWidget : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void paintEvent(QPaintEvent* e) override {
    bvui::Window* w = bvui::Window::FromWidget(this);
    if (!w) return QPushButton::paintEvent(e);
    QPushButton::paintEvent(e);
    QPainter painter(this);
    w->SendMessage(WM_PAINT, 0, reinterpret_cast<LPARAM>(&painter));
  }
};
}  // namespace

QWidget* CImageButton::CreateWidget(QWidget* parent) {
  auto* button = new ImageButtonWidget(parent);
  QObject::connect(button, &QPushButton::clicked, button,
                   [button] { bvui::ControlWindow::Notify(button, BN_CLICKED); });
  return button;
}

LRESULT CImageButton::OnPaint(WPARAM, LPARAM painter_param) {
  auto* painter = reinterpret_cast<QPainter*>(painter_param);
  if (!painter || image_.isNull()) return 0;
  const RECT client = GetClientRect();
  painter->drawImage(QPoint((client.Width() - image_.width()) / 2, (client.Height() - image_.height()) / 2), image_);
  return 0;
}

void CImageButton::SetStandardImage() {
  SetWindowText(L"");
  if (auto* button = qobject_cast<QPushButton*>(Widget())) button->setText(QString());
  flags_ &= ~(kFlagBorder | kFlagFocusFrame);
  ++colour_builds_;
  key_ = kHelpKeyColour;
  image_size_ = GetClientRect().Height();
  hot_ = false;
  image_id_ = kHelpImage;
  QImage image = bvui::LoadBitmap(kHelpImage).convertToFormat(QImage::Format_ARGB32);
  const QRgb key = bvui::gdi::ToQColor(key_).rgb() & 0xFFFFFF;
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if ((row[x] & 0xFFFFFF) == key) row[x] = 0;
  }
  image_ = image.isNull() || image_size_ <= 0
               ? QImage()
               : image.scaled(image_size_, image_size_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  Invalidate();
}

bool CImageButton::Bind(bvui::Window& control) {
  if (IsWindow()) return true;
  Window* parent = control.GetParent();
  const RECT rect = control.GetWindowRect();
  const uint32_t id = control.GetDlgCtrlID();
  control.ShowWindow(SW_HIDE);
  return Create(parent, rect, id);
}

void DDX_ImageButton(bvui::Dialog& dialog, bool saving, CImageButton& button) {
  if (!button.IsWindow())
    if (bvui::ControlWindow* control = dialog.Control(cmd::kHelp)) button.Bind(*control);
  if (!saving && button.IsWindow()) button.SetStandardImage();
}
