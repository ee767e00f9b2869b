// The Options dialog: the application-wide settings that belong to no
// project (the interface language, the web connection, the graphics
// engine), on one page in a tab window, with help and Reset.
//
// The dialog edits its own working copy of the option set, never the live
// one: the Options command fills the copy before the dialog runs and takes
// it over when the dialog ends with OK. The page reads every control from
// the copy (LoadPage) and writes every control back into it (StorePage) at
// each click of its check boxes and buttons, each change of the language,
// at Reset and at OK. A port outside 0 to 65535 is refused with that range
// in the message: the dialog stays open and the port keeps its value.
#pragma once

#include <cstdint>
#include <string>

#include "controls/imagebutton.h"
#include "settings/options/appoptions.h"
#include "ui/kit/tabwindow.h"
#include "ui/shell/pellmarkapp.h"
#include "ui/win/childdialog.h"
#include "ui/win/messagemap.h"

namespace bvdlg {

// The templates of the language library, and the controls.
inline constexpr uint32_t kOptionsTemplate = 1070;
inline constexpr uint32_t kOptionsPageTemplate = 1147;
namespace optid {
inline constexpr uint32_t kPlaceholder = 15408;  // where the tab window goes
inline constexpr uint32_t kTabs = 16067;
inline constexpr uint32_t kReset = 15182;
inline constexpr uint32_t kOverrideLang = 15257;
inline constexpr uint32_t kLanguage = 15258;
inline constexpr uint32_t kWebAccess = 15517;
inline constexpr uint32_t kWebSystem = 15510;  // the system's internet settings
inline constexpr uint32_t kWebDirect = 15511;
inline constexpr uint32_t kWebProxy = 15512;
inline constexpr uint32_t kWebPort = 15513;
inline constexpr uint32_t kWebAddress = 15514;
inline constexpr uint32_t kWebUsername = 15515;
inline constexpr uint32_t kWebPassword = 15516;
inline constexpr uint32_t kGfxEngine = 15613;
}  // namespace optid
// The help topic and its context: the help base plus the template id.
inline constexpr const wchar_t* kOptionsHelpTopic = L"Global_Options";
inline constexpr uint32_t kOptionsHelpContext = 0x20000 + kOptionsTemplate;
// The ports a proxy may have.
inline constexpr int32_t kMinWebPort = 0, kMaxWebPort = 65535;

// The port's text as a number, read as strtol reads one (leading blanks and
// a sign accepted, reading stops at the first character that is not a
// digit, no digits give 0); a number too large for 32 bits is out of range
// whatever its digits.
int64_t ParsePortText(const std::wstring& text);

class DlgOptions;

class DlgOptions_Application : public bvui::CChildDialog {
  BV_DECLARE_MESSAGE_MAP()

 public:
  explicit DlgOptions_Application(DlgOptions& owner);

  // The controls from the working copy.
  void LoadPage();
  // The working copy from the controls. False when a value is refused (the
  // message is shown, that option keeps its value, the rest are stored).
  bool StorePage();
  // The language entries in list order, by code.
  const std::vector<std::wstring>& LanguageCodes() const { return codes_; }
  // The two graphics engines, in list order.
  static constexpr const wchar_t* kGfxEngines[2] = {L"glsw", L"glhw"};

 protected:
  bool OnInitDialog() override;

 private:
  friend class DlgOptions;
  void FillLists();
  void OnOverrideLang();
  void OnChanged();
  void EnableWeb(bool access);
  bvui::ControlWindow* Item(uint32_t id) const { return Control(id); }
  bool Checked(uint32_t id) const;
  void Check(uint32_t id, bool on);
  void Enable(uint32_t id, bool on);

  DlgOptions& owner_;
  std::vector<std::wstring> codes_;
};

class DlgOptions : public bvui::Dialog {
  BV_DECLARE_MESSAGE_MAP()

 public:
  DlgOptions();
  ~DlgOptions() override;

  AppOptions& Working() { return working_; }
  DlgOptions_Application& Page() { return page_; }
  bvui::TabWindow& Tabs() { return tabs_; }
  // Set by the host before the dialog runs; the dialog does not read it.
  int startPage = -1;

  // The page's check boxes, buttons and language list changed: the page is
  // stored.
  virtual void OnPageChanged();
  // The same; nothing in the program calls it.
  void ApplyPage();
  // Every option of the copy back to its default, shown and stored; the
  // profile is written only if the dialog then ends with OK.
  void OnReset();
  void OnHelp();

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  LRESULT OnHelpMessage(WPARAM, LPARAM);

  AppOptions working_;
  bvui::TabWindow tabs_;
  bvctl::CImageButton help_;
  DlgOptions_Application page_;
};

// The Options command's dialog, as the shell asks for it.
class OptionsDialogRunner final : public bvshell::OptionsDialog {
 public:
  bool Show(AppOptions& working, int page) override;
};

}  // namespace bvdlg
