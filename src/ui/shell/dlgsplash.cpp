#include "ui/shell/dlgsplash.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/text/convert.h"
#include "platform/sys/msgbox.h"
#include "uiseam/texts.h"

namespace bvshell {
namespace {

constexpr int kTextX = 100;
constexpr int kStartupTextY = 280;
constexpr int kInformationTextY = 300;
constexpr int kButtonX = 410;
constexpr int kButtonY = 470;

// The month, day and year the program was built ("Mmm dd yyyy").
std::wstring BuildDate() {
  std::string date = __DATE__;  // "Mmm dd yyyy", day padded with a blank
  for (char& c : date)
    if (c == '/') c = '.';
  return std::wstring(date.begin(), date.end());
}

// Where the picture is clear, a light ground under its black texts,
// whatever the theme's colours are.
constexpr bvui::gdi::COLORREF kGround = bvui::gdi::RGB(244, 244, 240);

// The about box: the picture over the whole box and its close button,
// centred on the primary monitor.
class AboutDialog : public bvui::Dialog {
 public:
  explicit AboutDialog(const bvui::gdi::Bitmap& picture) : picture_(picture) {
    bvsys::ResDialog frame;
    frame.width = kSplashWidth;
    frame.height = kSplashHeight;
    frame.caption = Utf16ToUtf8(LoadStringText(txt::kProgramCaption));
    SetTemplate(frame);
    ModifyStyle(0, WS_POPUP);
  }
  ~AboutDialog() override {
    close_.DestroyWindow();
    shown_.DestroyWindow();
  }

 protected:
  bool OnInitDialog() override {
    if (const std::vector<RECT> areas = bvui::MonitorWorkAreas(); !areas.empty()) {
      const RECT& a = areas.front();
      const int x = a.left + (a.Width() - kSplashWidth) / 2, y = a.top + (a.Height() - kSplashHeight) / 2;
      MoveWindow(RECT{x, y, x + kSplashWidth, y + kSplashHeight});
    }
    shown_.Create(this, RECT{0, 0, kSplashWidth, kSplashHeight});
    shown_.UpdateLayeredWindow(picture_, kGround);
    if (close_.Create(this, RECT{kButtonX, kButtonY, kButtonX + 1, kButtonY + 1}, IDOK)) {
      close_.SetText(L"OK");
      const SIZE size = close_.GetIdealSize();
      close_.MoveWindow(RECT{kButtonX, kButtonY, kButtonX + size.cx, kButtonY + size.cy});
    }
    return true;
  }

 private:
  const bvui::gdi::Bitmap& picture_;
  bvui::LayeredWindow shown_;
  bvui::ControlWindow close_{bvsys::ResControlKind::kDefaultButton};
};

}  // namespace

std::wstring SplashInformationText(const std::wstring& versionText) {
  return versionText + L"\r\nBuilt " + BuildDate() + L"\r\n\r\n" + L"Belvor SCADA. All rights reserved." +
         L"\r\n" + L"\r\n";
}

bvui::gdi::Bitmap ComposeSplashImage(const bvui::gdi::Bitmap& picture, const std::wstring& text, int at_y) {
  bvui::gdi::Bitmap canvas = bvui::gdi::Bitmap::Argb(kSplashWidth, kSplashHeight);
  if (canvas.IsNull()) return {};
  {
    bvui::gdi::MemoryDC dc(std::move(canvas));
    // The picture at its own size, from the window's corner.
    dc.DrawBitmap(0, 0, picture);
    if (!text.empty()) {
      bvui::gdi::Font font;
      font.face = L"Arial";
      font.points = 12;
      font.weight = bvui::gdi::FW_BOLD;
      dc.SelectFont(font);
      dc.SetTextColor(bvui::gdi::RGB(0, 0, 0));
      dc.SetBkMode(bvui::gdi::TRANSPARENT);
      std::wstring shown = text;
      std::erase(shown, L'\r');
      RECT area{kTextX, at_y, kSplashWidth, kSplashHeight};
      dc.DrawText(shown, area, bvui::gdi::DT_LEFT | bvui::gdi::DT_NOPREFIX | bvui::gdi::DT_NOCLIP);
    }
    // The painting is done: the picture shares the context's pixels.
    canvas = dc.GetBitmap();
  }
  return bvui::gdi::PremultiplyAlpha(std::move(canvas));
}

CDlgSplash::CDlgSplash() = default;
CDlgSplash::~CDlgSplash() { DestroyWindow(); }

void CDlgSplash::SetText(const std::wstring& text) {
  text_ = text;
  hasText_ = !text.empty();
}

bool CDlgSplash::CreateSplash(int top, int bottom, int left, int right) {
  image_ = ComposeSplashImage(bvui::gdi::LoadPicture(kSplashPicture), hasText_ ? text_ : std::wstring(), kStartupTextY);
  // Centred on the work area of the monitor under the rectangle's centre
  // (on the rectangle when no monitor is there), else on the primary one's.
  POINT centre{};
  const bool positioned = top || bottom || left || right;
  std::optional<RECT> area;
  if (positioned) {
    centre = {left + (right - left) / 2, top + (bottom - top) / 2};
    area = bvui::MonitorWorkAreaAt(centre);
  } else if (const std::vector<RECT> areas = bvui::MonitorWorkAreas(); !areas.empty()) {
    area = areas.front();
  }
  if (area) centre = {area->left + area->Width() / 2, area->top + area->Height() / 2};
  window_ = std::make_unique<bvui::LayeredWindow>();
  const int x = centre.x - kSplashWidth / 2, y = centre.y - kSplashHeight / 2;
  if (!window_->Create(nullptr, RECT{x, y, x + kSplashWidth, y + kSplashHeight})) {
    window_.reset();
    return false;
  }
  window_->UpdateLayeredWindow(image_, kGround);
  window_->ShowWindow(SW_SHOW);
  return true;
}

void CDlgSplash::StartTimer(int milliseconds) {
  if (!window_) return;
  if (!closeTimer_) closeTimer_ = std::make_unique<bvui::Timer>([this] { DestroyWindow(); });
  closeTimer_->Start(static_cast<uint32_t>(std::max(milliseconds, 0)));
}

void CDlgSplash::DestroyWindow() {
  if (!window_) return;
  // The window's widget goes once control is back in the loop.
  window_->DestroyWindow();
  window_.reset();
}

bool CDlgSplash::Exists() const { return window_ != nullptr; }

int CDlgSplash::DoModal(const std::wstring& versionText) {
  image_ = ComposeSplashImage(bvui::gdi::LoadPicture(kSplashPicture), SplashInformationText(versionText),
                              kInformationTextY);
  DestroyWindow();
  AboutDialog box(image_);
  about_ = &box;
  const intptr_t result = box.DoModal();
  about_ = nullptr;
  return result == IDOK ? 1 : 2;
}

}  // namespace bvshell
