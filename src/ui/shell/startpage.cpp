/*
 * Builds and runs the start page: creates its buttons, places them around the middle of the client
 * area, paints banner and title, and turns clicks into commands for the main window. Creation
 * fills the button list that layout, recent-file updates and click handling then search by id, so
 * before WM_CREATE those find nothing. The list of recent files, the command sink and the
 * fixed-project test are callbacks, and each may be empty. The docking pane owns the view, creates
 * its window inside its own and forwards theme and refresh calls to it.
 */
#include "ui/shell/startpage.h"

#include <algorithm>

#include "ui/language/library.h"
#include "ui/kit/theme.h"
#include "uiseam/texts.h"

namespace bvshell {
namespace {

constexpr int kCommandWidth = 230, kCommandHeight = 120;
constexpr int kRecentWidth = 500, kRecentHeight = 45;
// Paths are cut to this many characters before they are measured, which also bounds the number of
// attempts CompactPath makes.
constexpr size_t kMaxPathChars = 259;

// One command button: its control id, the string resource of its label and the command it sends.
// The id and the command are kept apart because the open button's id is not its command.
struct CommandButton {
  uint32_t id;
  uint32_t text;
  uint32_t sends;
};
constexpr CommandButton kCommands[] = {
    {startpage::kOpen, 21586, cmd::kFileOpen},
    {startpage::kOptions, 20791, cmd::kOptions},
    {startpage::kAbout, 21587, cmd::kAbout},
    {startpage::kWeb, 21588, cmd::kWebSite},
};

}  // namespace

// With one pixel per character, "/home/work/demo.prj" (19) at width 16 becomes "/hom.../demo.prj".
// At width 10 the name with its ellipsis (12) is already too wide, and the result is "demo.pr...".
std::wstring CompactPath(const std::wstring& path, int width,
                         const std::function<int(const std::wstring&)>& measure) {
  if (measure(path) <= width) return path;
  static const std::wstring kEllipsis = L"...";
  const size_t slash = path.rfind(L'/');
  // The name keeps its leading slash, so the ellipsis stands directly before the separator. A path
  // without a slash is all name and has no folders.
  const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash);
  const std::wstring folders = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
  if (measure(kEllipsis + name) > width) {
    // Not even the name fits: its start and the ellipsis.
    const std::wstring bare = slash == std::wstring::npos ? name : name.substr(1);
    // Starts one character short of the whole name, since an ellipsis must mean something was
    // dropped. The min keeps an empty name from wrapping the unsigned count below zero.
    for (size_t keep = bare.size() - std::min<size_t>(bare.size(), 1); keep > 0; --keep) {
      std::wstring text = bare.substr(0, keep) + kEllipsis;
      if (measure(text) <= width) return text;
    }
    // The last resort is returned without being measured, so it can be wider than a very small
    // `width`.
    return kEllipsis;
  }
  // The longest start of the folders that fits with the name.
  for (size_t keep = folders.size(); keep > 0; --keep) {
    // Tries go from longest to shortest, so the first that fits keeps the most of the folders.
    std::wstring text = folders.substr(0, keep) + kEllipsis + name;
    if (measure(text) <= width) return text;
  }
  return kEllipsis + name;
}

bvui::gdi::Font StartPageFont(const std::wstring& face, int points, bool bold) {
  bvui::gdi::Font font;
  font.face = bvui::gdi::InstalledFace(face);
  font.points = points;
  font.weight = bold ? bvui::gdi::FW_BOLD : bvui::gdi::FW_NORMAL;
  return font;
}

// ---- CStartViewLeft --------------------------------------------------------------------------

CStartViewLeft::CStartViewLeft(std::function<const std::vector<std::wstring>*()> recent,
                               std::function<void(uint32_t)> send, std::function<bool()> fixedProject)
    : recent_(std::move(recent)), send_(std::move(send)), fixedProject_(std::move(fixedProject)) {}

// The pointer stays owned by `buttons_`; null means that no button has this id.
bvui::ControlWindow* CStartViewLeft::Button(uint32_t id) const {
  for (const auto& button : buttons_)
    if (button->GetDlgCtrlID() == id) return button.get();
  return nullptr;
}

void CStartViewLeft::OnCreate() {
  fontLarge_ = StartPageFont(L"Aharoni", 15);
  fontSmall_ = StartPageFont(L"Aharoni", 12);
  for (const CommandButton& command : kCommands) {
    auto button = std::make_unique<bvui::ControlWindow>(bvsys::ResControlKind::kButton);
    if (button->Create(this, RECT{0, 0, kCommandWidth, kCommandHeight}, command.id)) {
      button->SetText(LoadStringText(command.text));
      button->SetFont(fontLarge_);
    }
    buttons_.push_back(std::move(button));
  }
  ShowBanner(bvui::CurrentTheme() == bvui::kThemeDark);
  for (int k = 0; k < startpage::kRecentCount; ++k) {
    auto button = std::make_unique<bvui::ControlWindow>(bvsys::ResControlKind::kButton);
    if (button->Create(this, RECT{0, 0, kRecentWidth, kRecentHeight}, startpage::kRecentFirst + k, {}))
      button->SetFont(fontSmall_);
    buttons_.push_back(std::move(button));
  }
  // Labels can be fitted before Layout runs, because the recent buttons are created with the same
  // width that Layout gives them.
  UpdateRecentFiles();
  Layout();
}

void CStartViewLeft::ShowBanner(bool dark) {
  bannerId_ = dark ? startpage::kBannerDark : startpage::kBannerLight;
  banner_ = bvui::gdiplus::Bitmap::FromResource(bannerId_);
  Invalidate();
}

void CStartViewLeft::Layout() {
  const bvui::ControlWindow* options = Button(startpage::kOptions);
  // A size message can come before the buttons exist. The options button stands for all of them:
  // when it is missing or hidden, nothing is moved.
  if (!options || !options->IsWindow() || !(options->GetStyle() & WS_VISIBLE)) return;
  const int half = GetClientRect().Width() / 2;
  const auto place = [&](uint32_t id, int x, int y, int w, int h) {
    if (bvui::ControlWindow* button = Button(id)) button->MoveWindow(RECT{x, y, x + w, y + h});
  };
  // Rows are 52 apart for buttons 45 high, leaving a gap of 7; the fifth starts at 250 + 208 =
  // 458.
  for (int k = 0; k < startpage::kRecentCount; ++k)
    place(startpage::kRecentFirst + k, half + 40, 250 + 52 * k, kRecentWidth, kRecentHeight);
  // The command buttons form two columns left of the middle, 20 apart both ways. In a client 1200
  // wide, `half` is 600: they span 80 to 310 and 330 to 560, and the recent buttons 640 to 1140,
  // so both groups keep 40 from the middle.
  place(startpage::kOpen, half - 520, 250, kCommandWidth, kCommandHeight);
  place(startpage::kOptions, half - 270, 250, kCommandWidth, kCommandHeight);
  place(startpage::kAbout, half - 520, 390, kCommandWidth, kCommandHeight);
  place(startpage::kWeb, half - 270, 390, kCommandWidth, kCommandHeight);
}

void CStartViewLeft::Paint() {
  std::unique_ptr<bvui::gdiplus::Graphics> graphics = bvui::gdiplus::Graphics::FromWindow(*this);
  if (!graphics) return;
  using bvui::gdiplus::Color;
  const auto colour = [](bvui::gdi::COLORREF c) {
    return Color(bvui::gdi::GetRValue(c), bvui::gdi::GetGValue(c), bvui::gdi::GetBValue(c));
  };
  const RECT client = GetClientRect();
  graphics->FillRectangle(bvui::gdiplus::SolidBrush(colour(bvui::gdi::GetSysColor(bvui::gdi::COLOR_BTNFACE))),
                          {0, 0, static_cast<float>(client.Width()), static_cast<float>(client.Height())});
  // Centres the banner, 615 wide: a client of 1215 gives 300. In a narrower client the value is
  // negative and both ends are cut off equally.
  const float left = (client.Width() - 615) / 2.0f;
  if (banner_) graphics->DrawImage(*banner_, {left, 25, 615, 150});
  const std::wstring title = LoadStringText(startpage::kTitleText);
  if (!title.empty()) {
    // 1.4 times the face's 10 points, at the interface's 96 pixels per inch.
    const bvui::gdiplus::Font font(bvui::gdi::InstalledFace(L"Arial"), 1.4f * 10.0f * 96.0f / 72.0f,
                                   bvui::gdiplus::FontStyleBold);
    // Shares its left edge, 40 right of the middle, with the recent buttons, whose first row
    // starts at 250.
    graphics->DrawString(title, font, {static_cast<float>(client.Width() / 2 + 40), 210.0f},
                         bvui::gdiplus::SolidBrush(colour(bvui::gdi::GetSysColor(bvui::gdi::COLOR_WINDOWTEXT))));
  }
}

void CStartViewLeft::UpdateRecentFiles() {
  // With a fixed project the buttons are left just as they are, neither filled nor hidden.
  if (!IsWindow() || (fixedProject_ && fixedProject_())) return;
  const std::vector<std::wstring>* files = recent_ ? recent_() : nullptr;
  if (!files) return;
  int k = 0;
  const size_t count = std::min<size_t>(files->size(), startpage::kRecentCount);
  for (size_t i = 0; i < count; ++i) {
    const std::wstring path = (*files)[i].substr(0, kMaxPathChars);
    if (path.empty()) continue;
    bvui::ControlWindow* button = Button(startpage::kRecentFirst + k);
    if (!button) break;
    // The button's own margins are left to its frame.
    const int width = std::max(button->GetWindowRect().Width() - 16, 0);
    button->SetText(CompactPath(path, width, [&](const std::wstring& text) { return button->TextWidth(text); }));
    button->ShowWindow(SW_SHOW);
    ++k;
  }
  // Hides the buttons that got no path, so a shortened list leaves no old labels: with three
  // files, the last two disappear.
  for (; k < startpage::kRecentCount; ++k)
    if (bvui::ControlWindow* button = Button(startpage::kRecentFirst + k)) button->ShowWindow(SW_HIDE);
}

void CStartViewLeft::OnButton(uint32_t id) {
  if (!send_) return;
  for (const CommandButton& command : kCommands)
    if (command.id == id) return send_(command.sends);
  if (id >= startpage::kRecentFirst && id < startpage::kRecentFirst + startpage::kRecentCount) {
    send_(cmd::kRecentFirst + (id - startpage::kRecentFirst));
    // Running the command may have changed the recent list, so the labels are read again.
    UpdateRecentFiles();
  }
}

LRESULT CStartViewLeft::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE:
      OnCreate();
      return 0;
    case WM_SIZE:
      Layout();
      break;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_COMMAND:
      // A zero notification code with a control handle is a button click. Menu commands have no
      // handle and accelerators carry code 1, so both go on to the base class.
      if (HIWORD(wparam) == 0 && lparam != 0) {
        OnButton(LOWORD(wparam));
        return 0;
      }
      break;
    default:
      break;
  }
  return bvui::Window::WindowProc(msg, wparam, lparam);
}

// ---- CDockableStartPage ----------------------------------------------------------------------

CDockableStartPage::~CDockableStartPage() {
  // The child window goes before the bar that contains it. The view object itself is freed after
  // this body, when the members are destroyed, so it is still valid here.
  view_->DestroyWindow();
  DestroyBar();
}

LRESULT CDockableStartPage::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_CREATE) {
    // Returning -1 from WM_CREATE makes the creation of the pane fail too. The empty rectangle is
    // only a start, as the view is then made to fill the pane.
    if (!view_->Create(this, RECT{0, 0, 0, 0}, 0, L"Start Options")) return -1;
    bvkit::DockingFrame::FillWith(*this, *view_);
    return 0;
  }
  return bvkit::DockingBar::WindowProc(msg, wparam, lparam);
}

}  // namespace bvshell
