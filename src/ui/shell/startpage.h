// The start page: the pane shown while no project is open, with a banner,
// the program's title, four command buttons (open a project, options,
// about, web site) and buttons for the five most recent projects, their
// paths shortened to the button's width.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/gdi/gdi.h"
#include "ui/gdiplus/gdiplus.h"
#include "ui/kit/docking.h"
#include "ui/win/dialog.h"
#include "uiseam/commands.h"

namespace bvshell {

// Ids of the page's buttons and what they send to the main window.
namespace startpage {
// The buttons of the options, about and web commands have the commands' ids.
inline constexpr uint32_t kOpen = 15996, kOptions = cmd::kOptions, kAbout = cmd::kAbout, kWeb = cmd::kWebSite;
inline constexpr uint32_t kRecentFirst = 15926;
inline constexpr int kRecentCount = 5;
inline constexpr uint32_t kBannerDark = 25003, kBannerLight = 25004;
inline constexpr uint32_t kTitleText = 21223, kTabText = 21396, kCaptionText = 21391;
inline constexpr uint32_t kPaneId = 9588;
}  // namespace startpage

// Shortens `path` to at most `width` pixels as `measure` counts them: the
// file name stays and the middle of the folders gives way to "...". A name
// alone too wide keeps its start and ends with "...".
std::wstring CompactPath(const std::wstring& path, int width, const std::function<int(const std::wstring&)>& measure);

// The font of the named face at that size; a sans-serif face of the system
// when the named one is not installed (bvui::gdi::InstalledFace).
bvui::gdi::Font StartPageFont(const std::wstring& face, int points, bool bold = false);

class CStartViewLeft : public bvui::Window {
 public:
  // `recent`: the recent-file list (null: none); `send`: sends a command to
  // the main window; `fixedProject`: the program runs one project.
  CStartViewLeft(std::function<const std::vector<std::wstring>*()> recent, std::function<void(uint32_t)> send,
                 std::function<bool()> fixedProject);

  void UpdateRecentFiles();
  // Loads banner 25003 (dark theme) or 25004 and repaints.
  void ShowBanner(bool dark);
  uint32_t BannerId() const { return bannerId_; }
  bvui::ControlWindow* Button(uint32_t id) const;

  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;

 private:
  void OnCreate();
  void Layout();
  void Paint();
  void OnButton(uint32_t id);

  std::function<const std::vector<std::wstring>*()> recent_;
  std::function<void(uint32_t)> send_;
  std::function<bool()> fixedProject_;
  std::vector<std::unique_ptr<bvui::ControlWindow>> buttons_;
  std::unique_ptr<bvui::gdiplus::Bitmap> banner_;
  uint32_t bannerId_ = 0;
  bvui::gdi::Font fontLarge_, fontSmall_;
};

// The docking pane of the start page; its client is the view.
class CDockableStartPage : public bvkit::DockingBar {
 public:
  explicit CDockableStartPage(std::unique_ptr<CStartViewLeft> view) : view_(std::move(view)) {}
  ~CDockableStartPage() override;
  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;
  void ShowDarkThemeBanner() { view_->ShowBanner(true); }
  void ShowLightThemeBanner() { view_->ShowBanner(false); }
  void RefreshRecentFiles() { view_->UpdateRecentFiles(); }
  CStartViewLeft& View() { return *view_; }

 private:
  std::unique_ptr<CStartViewLeft> view_;
};

}  // namespace bvshell
