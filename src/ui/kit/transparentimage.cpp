#include "ui/kit/transparentimage.h"

#include <QPainter>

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
