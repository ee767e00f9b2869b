/*
 * Draws a button from four state pictures and fades between them. Pictures are loaded into source_
 * or lent by the owner, and the first paint turns them into display-size copies in display_, which
 * DrawButton then draws. Mouse and check messages only choose to_state_ and restart blend_; the
 * timer moves blend_ up to 1 and then makes from_state_ equal to to_state_. Options that shape the
 * copies (flags, colour key, size limits) are read when the copies are built, so they must be set
 * before that paint.
 */
#include "controls/imagebutton.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/bitmap/imageops.h"
#include "controls/colourtheme.h"
#include "platform/gfx/bitmap.h"
#include "ui/gdiplus/gdiplus.h"
#include "ui/win/dialog.h"
#include "uiseam/commands.h"

namespace bvctl {

using bvui::DRAWITEMSTRUCT;
using bvui::gdi::Bitmap;
using bvui::gdi::DC;
namespace gdi = bvui::gdi;

BV_BEGIN_MESSAGE_MAP(CImageButton, bvui::OwnerDrawButton)
  map.On(WM_CREATE, &CImageButton::OnCreate);
  map.On(WM_DESTROY, &CImageButton::OnDestroy);
  map.On(WM_ERASEBKGND, &CImageButton::OnEraseBkgnd);
  map.On(WM_MOUSEMOVE, &CImageButton::OnMouseMove);
  map.On(WM_MOUSELEAVE, &CImageButton::OnMouseLeave);
  map.On(WM_TIMER, &CImageButton::OnTimer);
  map.On(bvui::BM_SETCHECK, &CImageButton::OnSetCheck);
  map.On(bvui::BM_GETCHECK, &CImageButton::OnGetCheck);
BV_END_MESSAGE_MAP()

namespace {

// Both 0 and -1 mean "no picture", so callers may use either.
bool IsNoId(int id) { return id == 0 || id == -1; }

// Whether a picture carries alpha of its own: some pixel is not opaque.
// (Pictures of the language library and of files come as 32-bit images
// whatever their depth was, so an opaque one counts as one without alpha.)
bool HasOwnAlpha(const QImage& image) {
  // A format without an alpha channel settles it without scanning the pixels.
  if (!image.hasAlphaChannel()) return false;
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < argb.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x)
      if (qAlpha(row[x]) != 255) return true;
  }
  return false;
}

// A 32-bit top-down copy of an image, bytes blue, green, red, alpha. With
// `keyed` the alpha bytes are 0 (the copy of a picture without alpha).
bvgfx::CImage ToPlatform(const QImage& image, bool keyed) {
  bvgfx::CImage out;
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  // The negative height makes the bitmap top-down, so row 0 is the top row here as it is in
  // QImage.
  if (!out.Create(argb.width(), -argb.height(), 32)) return out;
  for (int y = 0; y < argb.height(); ++y) {
    const auto* src = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    uint8_t* dst = out.GetPixelAddress(0, y);
    for (int x = 0; x < argb.width(); ++x) {
      dst[4 * x] = static_cast<uint8_t>(qBlue(src[x]));
      dst[4 * x + 1] = static_cast<uint8_t>(qGreen(src[x]));
      dst[4 * x + 2] = static_cast<uint8_t>(qRed(src[x]));
      // A keyed copy needs alpha 0 so that a whole pixel can equal KeyPixel, whose top byte is 0
      // too.
      dst[4 * x + 3] = keyed ? 0 : static_cast<uint8_t>(qAlpha(src[x]));
    }
  }
  out.SetHasAlphaChannel(!keyed);
  return out;
}

// The resampled 32-bit image as a bitmap; `premultiplied` says how its
// colours are stored.
Bitmap FromResampled(const bvgfx::CImage& image, bool premultiplied) {
  if (image.IsNull()) return {};
  // The bytes are stored unchanged; the format only tells Qt how to read them. With the wrong
  // flag, half-transparent edges would come out too dark or too bright.
  QImage out(image.GetWidth(), image.GetHeight(),
             premultiplied ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32);
  for (int y = 0; y < image.GetHeight(); ++y) {
    const uint8_t* src = image.GetPixelAddress(0, y);
    auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < image.GetWidth(); ++x)
      dst[x] = qRgba(src[4 * x + 2], src[4 * x + 1], src[4 * x], src[4 * x + 3]);
  }
  return Bitmap(out.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

// The colour key as the whole 32-bit pixel of a copied picture (alpha 0).
uint32_t KeyPixel(COLORREF key) {
  // A COLORREF has red in its low byte, a pixel has blue there, so the channels swap places:
  // RGB(255, 128, 0) is 0x000080FF as a COLORREF and 0x00FF8000 as a pixel.
  return (uint32_t{gdi::GetRValue(key)} << 16) | (uint32_t{gdi::GetGValue(key)} << 8) | gdi::GetBValue(key);
}

// Linear per channel and cut to whole numbers: from 240 to 80 at blend 0.25 gives 180 + 20 = 200.
// Blend 0 returns `from` and 1 returns `to`.
COLORREF Mix(COLORREF from, COLORREF to, float blend) {
  auto channel = [&](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a * (1.0f - blend) + b * blend); };
  return gdi::RGB(channel(gdi::GetRValue(from), gdi::GetRValue(to)),
                  channel(gdi::GetGValue(from), gdi::GetGValue(to)),
                  channel(gdi::GetBValue(from), gdi::GetBValue(to)));
}

}  // namespace

CImageButton::CImageButton() { UpdateColours(); }

// The setters may run before the window is made; then there is nothing to invalidate and the first
// paint picks up the values.
void CImageButton::Repaint() {
  if (IsWindow()) Invalidate();
}

// Returns the new flags, not the previous ones. Display pictures already built keep the saturation
// they were built with.
uint32_t CImageButton::SetFlags(uint32_t flags) {
  flags_ = flags;
  UpdateColours();
  Repaint();
  return flags_;
}

void CImageButton::SetImageOffset(POINT offset) {
  if (offset == image_offset_) return;
  image_offset_ = offset;
  Repaint();
}

void CImageButton::SetTextOffset(POINT offset) {
  if (offset == text_offset_) return;
  text_offset_ = offset;
  Repaint();
}

void CImageButton::SetBorder(int pixels) {
  if (pixels == border_) return;
  border_ = pixels;
  Repaint();
}

void CImageButton::SetTextAlign(uint32_t format) {
  if (format == text_align_) return;
  text_align_ = format;
  Repaint();
}

// The key is applied while the display pictures are built, so it has to be set before the first
// paint of a new picture.
void CImageButton::SetTransparentColour(COLORREF colour) {
  transparent_ = colour;
  Repaint();
}

void CImageButton::SetColours(COLORREF base, uint32_t bright, uint32_t, uint32_t dark) {
  base_colour_ = base;
  bright_factor_.fill(bright);
  // 256 is 1.0 in 8.8 fixed point: the normal look is the base colour itself, whatever the third
  // argument was.
  normal_factor_.fill(256);
  dark_factor_.fill(dark);
  UpdateColours();
  Repaint();
}

// Each factor is an offset plus a share of the colour's channel: with b1 = 256, s1 = 128 and a
// channel of 128 the bright factor is 256 + 64 = 320, or 1.25. The colour only shapes the factors;
// base_colour_ stays as it was.
void CImageButton::SetColourFactors(COLORREF colour, uint32_t b1, uint32_t s1, uint32_t b2, uint32_t s2,
                                    uint32_t b3, uint32_t s3) {
  const std::array<uint32_t, 3> c{gdi::GetRValue(colour), gdi::GetGValue(colour), gdi::GetBValue(colour)};
  for (int i = 0; i < 3; ++i) {
    bright_factor_[i] = b1 + s1 * c[i] / 256;
    normal_factor_[i] = b2 + s2 * c[i] / 256;
    dark_factor_[i] = b3 + s3 * c[i] / 256;
  }
  UpdateColours();
  Repaint();
}

void CImageButton::UpdateColours() {
  const std::array<uint32_t, 3> c{gdi::GetRValue(base_colour_), gdi::GetGValue(base_colour_),
                                  gdi::GetBValue(base_colour_)};
  // The cap keeps the whole part within a byte: channel 220 with factor 320 gives 70400, cut to
  // 0xFF00, which reads back as 255.
  for (int i = 0; i < 3; ++i) normal_look_[i] = std::min<uint32_t>(c[i] * normal_factor_[i], 0xFF00);
}

// Loads the wanted slots in order, slot 0 first, because the normal picture is required and stands
// in for the others. If it can't be loaded, the remaining slots are left empty and display_ is
// kept, so the button goes on showing its old pictures. A failure in another slot is accepted.
template <class Load>
bool CImageButton::LoadSet(const std::array<bool, 4>& wanted, Load load) {
  bool ok = true;
  for (int slot = 0; slot < 4; ++slot) {
    source_[slot] = Bitmap();
    if (ok && wanted[slot]) source_[slot] = load(slot);
    if (slot == 0 && source_[0].IsNull()) ok = false;
  }
  if (!ok) return false;
  // Empty display pictures make the next DrawItem build them again, and dropping external_source_
  // lets the newly loaded set be the one used.
  display_.fill(Bitmap());
  external_source_ = nullptr;
  Repaint();
  return true;
}

bool CImageButton::SetImage(int normal, int pressed, int hot, int disabled) {
  if (IsNoId(normal)) return false;
  // The arguments' order is normal, pressed, hot, disabled; the slots'
  // normal, hot, pressed, disabled.
  const std::array<int, 4> ids{normal, hot, pressed, disabled};
  std::array<bool, 4> wanted{};
  for (int i = 0; i < 4; ++i) {
    wanted[i] = !IsNoId(ids[i]);
    // Recorded before loading, so ImageIds gives the ids asked for even when LoadSet fails.
    ids_[i] = wanted[i] ? ids[i] : 0;
  }
  return LoadSet(wanted, [&](int slot) { return gdi::LoadBitmap(static_cast<uint32_t>(ids[slot])); });
}

bool CImageButton::SetImageFiles(const std::wstring& normal, const std::wstring& pressed,
                                 const std::wstring& hot, const std::wstring& disabled) {
  if (normal.empty()) return false;
  const std::array<const std::wstring*, 4> paths{&normal, &hot, &pressed, &disabled};
  std::array<bool, 4> wanted{};
  for (int i = 0; i < 4; ++i) wanted[i] = !paths[i]->empty();
  // Pictures from files have no ids, so those of an earlier SetImage are cleared.
  ids_.fill(0);
  return LoadSet(wanted, [&](int slot) {
    std::unique_ptr<bvui::gdiplus::Bitmap> file = bvui::gdiplus::Bitmap::FromFile(*paths[slot]);
    // An unreadable file becomes an empty bitmap, which LoadSet treats as a failure only in slot
    // 0.
    return file ? Bitmap(file->Image()) : Bitmap();
  });
}

// Only the pointer is kept, so the set must outlive its use here. Clearing display_ makes the next
// paint scale the new pictures.
void CImageButton::SetSourceImages(const ImageSet* images) {
  display_.fill(Bitmap());
  external_source_ = images;
  Repaint();
}

// While this is set, DrawItem builds nothing and DrawButton draws these pictures at their own
// size. Null goes back to display_.
void CImageButton::SetDisplayImages(const ImageSet* images) {
  external_display_ = images;
  Repaint();
}

void CImageButton::FinishTransition() {
  if (blend_ == 1.0f) return;
  blend_ = 1.0f;
  from_state_ = to_state_;
  Repaint();
}

// The height is worked out on the first call and then kept, while the width follows the client
// area on every call. So font, border and kNoCaptionSpace count only if set before the first call.
// A client height of 60 with a 16 pixel caption and border 1 gives 60 - 16 - 2 - 2 - 4 = 36.
SIZE CImageButton::GetImageArea() {
  const RECT client = GetClientRect();
  if (image_height_ == -1) {
    int caption = 0;
    if (!(flags_ & kNoCaptionSpace)) {
      gdi::MemoryDC probe(1, 1);
      probe.SelectFont(GetFont());
      RECT r{0, 0, 1000, 1000};
      // A fixed sample with tall and hanging letters is measured, so the height doesn't depend on
      // the caption's text.
      caption = probe.DrawText(L"ABCqpd", r, gdi::DT_CALCRECT | gdi::DT_SINGLELINE | gdi::DT_NOPREFIX);
    }
    const int height = client.bottom - caption - 2 * border_ - 2 - (client.top + 4);
    image_height_ = height > 0 ? height : 1;
  }
  return SIZE{client.right - client.left - 2 * border_ - 2, image_height_};
}

// The two bits together mean 0.25, not a sum of their effects; kInitialFlags has both set, so a
// new button starts at 0.25.
float CImageButton::SaturationFor(uint32_t flags) {
  const bool grey = flags & kGrey, half = flags & kHalfGrey;
  if (!grey && !half) return 1.0f;
  if (half && !grey) return 0.5f;
  if (grey && !half) return 0.0f;
  return 0.25f;
}

bool CImageButton::BuildDisplayImages() {
  const float s = SaturationFor(flags_);
  SIZE target = GetImageArea();
  // A limit of 0 means none. The maximum is applied last, so it wins over a larger minimum.
  if (min_image_.cx > 0) target.cx = std::max(target.cx, min_image_.cx);
  if (min_image_.cy > 0) target.cy = std::max(target.cy, min_image_.cy);
  if (max_image_.cx > 0) target.cx = std::min(target.cx, max_image_.cx);
  if (max_image_.cy > 0) target.cy = std::min(target.cy, max_image_.cy);
  const ImageSet& sources = external_source_ ? *external_source_ : source_;
  bool ok = true;
  for (int slot = 0; slot < 4; ++slot) {
    // An empty slot borrows the normal picture. As only the normal and disabled slots are
    // desaturated below, a button with a single picture still gains full colour when hot.
    const Bitmap& source = sources[slot].IsNull() ? sources[0] : sources[slot];
    display_[slot] = Bitmap();
    if (source.IsNull()) {
      // A small placeholder instead of an empty bitmap: DrawItem builds whenever display_[0] is
      // empty, so an empty one would start a new build at every paint.
      display_[slot] = Bitmap::Argb(2, 2);
      ok = false;
      continue;
    }
    // A picture without alpha takes the colour key; one with alpha keeps it.
    const bool keyed = !HasOwnAlpha(source.Image());
    const bvgfx::CImage copy = ToPlatform(source.Image(), keyed);
    const float sw = static_cast<float>(source.Width()), sh = static_cast<float>(source.Height());
    // One factor for both sides keeps the proportions, and starting from 1 prevents enlarging. A
    // 64 x 32 picture in a 40 x 30 area gets min(0.9375, 0.625) and becomes 40 x 20. A width that
    // isn't positive, as on a very narrow button, is left out.
    float f = std::min(1.0f, static_cast<float>(target.cy) / sh);
    if (target.cx > 0 && target.cx / sw > 0.001f) f = std::min(f, static_cast<float>(target.cx) / sw);
    const int w = std::max(1, static_cast<int>(sw * f)), h = std::max(1, static_cast<int>(sh * f));
    bvgfx::CImage scaled;
    if (!scaled.Create(w, -h, 32)) {
      display_[slot] = Bitmap::Argb(2, 2);
      ok = false;
      continue;
    }
    ResampleImage(copy, w, h, false, false, keyed, keyed, keyed ? KeyPixel(transparent_) : 0, scaled,
                  slot == kNormal || slot == kDisabled ? s : 1.0f);
    // Keyed pictures come back premultiplied, those with their own alpha don't, hence the same
    // flag.
    display_[slot] = FromResampled(scaled, keyed);
  }
  // Only the display-size pictures stay.
  source_.fill(Bitmap());
  return ok;
}

// The hot colour is fixed; kSystemFrame changes only the other states. Normal and disabled share
// the default case.
COLORREF CImageButton::StateFrameColour(int state) const {
  const bool system = flags_ & kSystemFrame;
  switch (state) {
    case kHot: return kHotColour;
    case kPressed:
      return system ? gdi::GetSysColor(gdi::COLOR_HOTLIGHT) : gdi::GetSysColor(gdi::COLOR_BTNFACE);
    default: return system ? gdi::GetSysColor(gdi::COLOR_GRAYTEXT) : gdi::GetSysColor(gdi::COLOR_BTNFACE);
  }
}

COLORREF CImageButton::FrameColour() const {
  const COLORREF from = StateFrameColour(from_state_), to = StateFrameColour(to_state_);
  return from != to ? Mix(from, to, blend_) : to;
}

void CImageButton::DrawItem(DRAWITEMSTRUCT& item) {
  // Building waits until here because the image area depends on the window's size and font.
  if ((flags_ & kImages) && !external_display_ && display_[0].IsNull()) BuildDisplayImages();
  uint32_t state = item.itemState;
  // A checked button is drawn like one held down, even when the system doesn't report it as
  // checked.
  if ((state & bvui::ODS_CHECKED) || checked_) state |= bvui::ODS_SELECTED;
  DC& dc = *item.hDC;
  dc.FillSolidRect(item.rcItem, ThemeFace());
  dc.SelectFont(GetFont());
  DrawButton(dc, item.rcItem, state);
}

// Draws in layers: picture, caption, then frame on top. `from` and `to` normally follow the fade,
// but item states override them.
void CImageButton::DrawButton(DC& dc, const RECT& rect, uint32_t state) {
  const std::wstring caption = GetWindowText();
  int from = from_state_, to = to_state_;
  if (state & bvui::ODS_SELECTED) from = to = kPressed;
  // Tested after the selected state, so a disabled button looks disabled even when checked.
  // Setting both ends alike also stops the fade.
  if (state & bvui::ODS_DISABLED) from = to = kDisabled;
  const ImageSet& images = external_display_ ? *external_display_ : display_;

  const int L = rect.left + 1, T = rect.top + 1, R = rect.right - 1, B = rect.bottom - 1;
  const int W = R - L, H = B - T;
  // The caption's inset: the border, at most an eighth of the button's
  // width and height, and never below 2.
  uint32_t inset = static_cast<uint32_t>(border_);
  // In a 100 x 40 rectangle W is 98 and H is 38, so a border of 10 is cut to 12 at most, then to
  // 4.
  if (inset > static_cast<uint32_t>(W) / 8) inset = static_cast<uint32_t>(W) / 8;
  if (inset > static_cast<uint32_t>(H) / 8) inset = static_cast<uint32_t>(H) / 8;
  if (inset <= 1) inset = 2;
  const int b = static_cast<int>(inset);

  RECT text{L + text_offset_.x, T + b + text_offset_.y, R + text_offset_.x, B - b + text_offset_.y};
  int th = 0;
  if (!caption.empty()) {
    RECT measure = text;
    th = dc.DrawText(caption, measure,
                     gdi::DT_CALCRECT | gdi::DT_NOCLIP | gdi::DT_NOPREFIX | gdi::DT_SINGLELINE);
  }

  RECT place{};  // offsets from (L, T)
  const Bitmap& from_image = images[from];
  const Bitmap& to_image = images[to];
  if (flags_ & kImages) {
    const int w = from_image.IsNull() ? 0 : from_image.Width(),
              h = from_image.IsNull() ? 0 : from_image.Height();
    // Centres the picture: with W = 98 and a picture 40 wide it runs from 29 to 69.
    place = RECT{(R - w - L) / 2, (B - h - T) / 2, (w - L + R) / 2, (h - T + B) / 2};
    if (!(flags_ & kNoCaptionSpace)) {
      // These are the vertical bits of the DT_ format: DT_BOTTOM, DT_VCENTER, or 0 for the top. A
      // vertically centred caption doesn't move the picture.
      const uint32_t align = text_align_ & 0x000C;
      int d = 0;
      if (align == gdi::DT_BOTTOM) {
        // If the picture reaches into the caption it moves up just clear of it; otherwise it moves
        // up by half the caption height, if there is room. In a rectangle 60 high with border 0
        // and a 16 pixel caption, the text ends at 57 and the limit is 57 - 4 - 16 = 37. A picture
        // 30 high spans 14 to 44 and moves by -7; one 10 high spans 24 to 34 and moves by -8.
        if (text.bottom - 4 - th < place.bottom)
          d = text.bottom - 4 - th - place.bottom;
        else if (place.top >= b + th / 2)
          d = -th / 2;
      } else if (align == 0) {
        // The mirror image for a caption at the top: the picture moves down, clear of the text or
        // by half its height.
        if (text.top + 4 + th > place.top)
          d = text.top + 4 + th - place.top;
        else if (place.bottom <= B - th / 2 - T - b)
          d = th / 2;
      }
      place.top += d;
      place.bottom += d;
    }
    place.left += image_offset_.x;
    place.right += image_offset_.x;
    place.top += image_offset_.y;
    place.bottom += image_offset_.y;

    // Comparing with 1.0f exactly is sound because blend_ moves in steps of 0.25, which a float
    // holds exactly.
    const bool fading = blend_ != 1.0f && !(state & (bvui::ODS_SELECTED | bvui::ODS_DISABLED));
    QPainter& painter = dc.Painter();
    auto blend = [&](const Bitmap& image, int alpha) {
      if (image.IsNull() || alpha <= 0) return;
      const QRect target(L + place.left, T + place.top, place.Width(), place.Height());
      painter.save();
      painter.setOpacity(alpha / 255.0);
      painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
      // Source and target have the same size, so the picture is copied without scaling.
      painter.drawImage(target, image.Image(), QRect(0, 0, place.Width(), place.Height()));
      painter.restore();
    };
    // At blend 0.25 the old picture gets alpha 191 and the new one 63 over it. Without a fade only
    // the first is drawn, fully opaque.
    blend(from_image, fading ? static_cast<int>((1.0f - blend_) * 255) : 255);
    if (fading) blend(to_image, static_cast<int>(blend_ * 255));
  }

  if (!caption.empty()) {
    if (flags_ & kOpaqueCaption) {
      dc.SetBkMode(gdi::OPAQUE);
      // normal_look_ is 8.8 fixed point, so dividing by 256 gives the channel's byte.
      dc.SetBkColor((flags_ & kLookBackground) && W > 8 && H > 8
                        ? gdi::RGB(static_cast<uint8_t>(normal_look_[0] / 256),
                                   static_cast<uint8_t>(normal_look_[1] / 256),
                                   static_cast<uint8_t>(normal_look_[2] / 256))
                        : base_colour_);
    } else {
      dc.SetBkMode(gdi::TRANSPARENT);
    }
    dc.SetTextColor(DarkTheme() ? gdi::RGB(255, 255, 255) : kHotColour);
    dc.DrawText(caption, text, text_align_ | gdi::DT_NOPREFIX | gdi::DT_SINGLELINE);
  }

  // The frame: border - 1 rings inside the item rectangle, then one on it.
  COLORREF frame = StateFrameColour(to);
  const COLORREF from_frame = StateFrameColour(from);
  if (from_frame != frame) frame = Mix(from_frame, frame, blend_);
  const gdi::Brush brush{frame, false};
  // A border of 3 draws rings at insets 1 and 2 before the outer one; borders 0 and 1 both give
  // just the outer ring.
  for (int i = 1; i < border_; ++i)
    dc.FrameRect(RECT{rect.left + i, rect.top + i, rect.right - i, rect.bottom - i}, brush);
  dc.FrameRect(rect, brush);
}

LRESULT CImageButton::OnCreate(WPARAM, LPARAM) {
  ModifyStyle(0, bvui::BS_OWNERDRAW | bvui::BS_BITMAP);
  // The timer runs for as long as the window exists; OnTimer does nothing visible while no fade is
  // under way.
  timer_id_ = SetTimer(kFadeTimer, kFadePeriodMs);
  return 0;
}

LRESULT CImageButton::OnDestroy(WPARAM w, LPARAM l) {
  DefWindowProc(WM_DESTROY, w, l);
  if (timer_id_) {
    KillTimer(timer_id_);
    // With the id at 0, a tick still arriving goes to the default handling in OnTimer.
    timer_id_ = 0;
  }
  return 0;
}

// Nonzero reports the background as erased. DrawItem fills the whole item rectangle, so erasing
// first would only flicker.
LRESULT CImageButton::OnEraseBkgnd(WPARAM, LPARAM) { return 1; }

LRESULT CImageButton::OnMouseMove(WPARAM w, LPARAM l) {
  OwnerDrawButton::OnMouseMove(w, l);
  hover_ = true;
  // Moves keep arriving while the mouse is over the button; only the one that changes the target
  // may flip blend_.
  if (to_state_ != kHot) {
    to_state_ = kHot;
    // A settled button goes from 1 to 0 and so fades for four ticks. During a fade the rest is
    // turned round: 0.25 becomes 0.75, one tick from the end.
    blend_ = 1.0f - blend_;
  }
  return 0;
}

LRESULT CImageButton::OnMouseLeave(WPARAM w, LPARAM l) {
  hover_ = false;
  // A check change may have moved the target away from hot meanwhile; then the fade is left alone.
  if (to_state_ == kHot) {
    to_state_ = checked_ ? kPressed : kNormal;
    blend_ = 1.0f - blend_;
  }
  return DefWindowProc(WM_MOUSELEAVE, w, l);
}

LRESULT CImageButton::OnTimer(WPARAM id, LPARAM l) {
  if (id != timer_id_ || timer_id_ == 0) return DefWindowProc(WM_TIMER, id, l);
  // The second test matters when blend_ is 1 but the states differ: a check arriving after a hover
  // and before any tick flips 0 back to 1, and this tick then settles from_state_.
  if (blend_ < 1.0f || from_state_ != to_state_) {
    blend_ += 0.25f;
    if (blend_ >= 1.0f) {
      blend_ = 1.0f;
      from_state_ = to_state_;
    }
    Repaint();
  }
  return 0;
}

LRESULT CImageButton::OnSetCheck(WPARAM check, LPARAM) {
  // Any value but BST_CHECKED, the indeterminate one included, counts as unchecked.
  const bool now = check == bvui::BST_CHECKED;
  // Besides saving a repaint, this ends the exchange between radio buttons: a sibling that is
  // already unchecked returns here.
  if (now == checked_) return 0;
  checked_ = now;
  Repaint();
  to_state_ = checked_ ? kPressed : hover_ ? kHot : kNormal;
  if (to_state_ != from_state_) blend_ = 1.0f - blend_;
  // The group is every child of the parent, not a run of neighbours. kInitialFlags includes
  // kRadio, so a button that shouldn't clear its siblings needs the flag removed. Unchecking never
  // reaches the siblings.
  if ((flags_ & kRadio) && checked_ && GetParent()) {
    for (bvui::Window* sibling : bvui::ChildWindowsOf(*GetParent())) {
      if (sibling == this) continue;
      // The dialogs' own check boxes and radio buttons, then every button
      // window whose style has a button type.
      auto* control = dynamic_cast<bvui::ControlWindow*>(sibling);
      if (control && (control->Kind() == bvsys::ResControlKind::kCheckBox ||
                      control->Kind() == bvsys::ResControlKind::kRadioButton))
        control->SetCheck(false);
      else if ((sibling->GetStyle() & bvui::BS_TYPEMASK) != 0)
        sibling->SendMessage(bvui::BM_SETCHECK, bvui::BST_UNCHECKED);
    }
  }
  return 0;
}

LRESULT CImageButton::OnGetCheck(WPARAM, LPARAM) { return checked_ ? 1 : 0; }

void CImageButton::SetStandardImage() {
  SetWindowText(L"");
  // From kInitialFlags this leaves 0x176, with kHalfGrey still set, so the normal look has
  // saturation 0.5.
  SetFlags(flags_ & ~(kGrey | kRadio));
  SetTransparentColour(kHelpKeyColour);
  const int side = GetClientRect().Height();
  // Equal minimum and maximum fix the area at `side` squared whatever GetImageArea returns. A
  // picture 48 pixels square on a button 24 high is halved; a smaller one keeps its size.
  SetMinImageSize(SIZE{side, side});
  SetMaxImageSize(SIZE{side, side});
  hover_ = false;
  SetImage(static_cast<int>(kHelpImage), -1, -1, -1);
}

// A button that already has a window is left as it is, and `control` isn't touched. Otherwise the
// new window takes over the control's id, so the parent gets its notifications under the same id.
bool CImageButton::Bind(bvui::Window& control) {
  if (IsWindow()) return true;
  bvui::Window* parent = control.GetParent();
  const RECT rect = control.GetWindowRect();
  const uint32_t id = control.GetDlgCtrlID();
  control.ShowWindow(SW_HIDE);
  return Create(parent, rect, id);
}

// Binding can happen in either direction of the exchange. The window is tested again afterwards
// because the dialog may have no help control, and SetStandardImage needs the client height.
void DDX_ImageButton(bvui::Dialog& dialog, bool saving, CImageButton& button) {
  if (!button.IsWindow())
    if (bvui::ControlWindow* control = dialog.Control(cmd::kHelp)) button.Bind(*control);
  if (!saving && button.IsWindow()) button.SetStandardImage();
}

}  // namespace bvctl
