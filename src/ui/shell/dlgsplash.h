// The splash window and the about box: a 788 x 550 window showing picture
// 318 of the language library at its own size, with one text drawn. As
// the splash it shows the start-up text and closes after 5000 ms or at the
// end of start-up;
// as the about box it shows the information text (version, build date,
// notice) with a close button, modally. Where a compositor runs (Wayland)
// the picture's own transparency shows; elsewhere the window is a plain
// borderless window with the picture on the window colour.
#pragma once

#include <memory>
#include <string>

#include "ui/gdi/gdi.h"
#include "ui/win/dialog.h"
#include "ui/win/layered.h"
#include "ui/win/loop.h"

namespace bvshell {

inline constexpr int kSplashWidth = 788;
inline constexpr int kSplashHeight = 550;
inline constexpr uint32_t kSplashPicture = 318;
inline constexpr uint32_t kSplashStartupText = 21437;
inline constexpr int kSplashMilliseconds = 5000;

// "<version>\r\nBuilt <Mmm dd yyyy>\r\n\r\n<notice>\r\n\r\n".
std::wstring SplashInformationText(const std::wstring& versionText);

// The window's picture: the picture at its own size in the window's corner
// with `text` drawn at `at_y`, premultiplied (bvui::gdi::PremultiplyAlpha).
bvui::gdi::Bitmap ComposeSplashImage(const bvui::gdi::Bitmap& picture, const std::wstring& text, int at_y);

class CDlgSplash {
 public:
  CDlgSplash();
  ~CDlgSplash();
  CDlgSplash(const CDlgSplash&) = delete;
  CDlgSplash& operator=(const CDlgSplash&) = delete;

  void SetText(const std::wstring& text);
  // Shows the splash centred on the rectangle (all zero: on the screen).
  bool CreateSplash(int top, int bottom, int left, int right);
  // Arms the timer that closes the splash (5000 ms at start-up).
  void StartTimer(int milliseconds = kSplashMilliseconds);
  void DestroyWindow();
  bool Exists() const;
  // Runs the about box modally; 1 when closed with its button.
  int DoModal(const std::wstring& versionText);

  // The splash window while it shows, else null.
  bvui::Window* SplashWindow() const { return window_.get(); }
  // The about box while DoModal runs, else null.
  bvui::Dialog* AboutBox() const { return about_; }
  // The picture shown (for tests).
  const bvui::gdi::Bitmap& Image() const { return image_; }

 private:
  std::wstring text_;
  bool hasText_ = false;
  bvui::gdi::Bitmap image_;
  std::unique_ptr<bvui::LayeredWindow> window_;
  std::unique_ptr<bvui::Timer> closeTimer_;
  bvui::Dialog* about_ = nullptr;
};

}  // namespace bvshell
