/*
 * Runs the application options dialog on a private copy of the settings. The runner copies the
 * caller's options in, runs the dialog and copies them back only when it ends with result 1.
 * Clicks on the page lead to StorePage, which reads the controls into the dialog's copy; LoadPage
 * carries values the other way. The page reaches that copy through its owner reference, so page
 * and dialog work on the same object. The lists must be filled before the first load, because the
 * load selects entries in them.
 */
#include "dialogs/options/dlgoptions.h"

#include "archive/dictionary/languages.h"
#include "base/text/msgformat.h"
#include "base/text/numbers.h"
#include "platform/sys/ascii.h"
#include "uiseam/appmessagebox.h"
#include "uiseam/texts.h"

namespace bvdlg {

// The result is 64 bits wide so that StorePage can compare it with the port limits before
// narrowing it. "-5" is read as magnitude 5 with the negative flag and comes back as -5, which the
// range check refuses.
int64_t ParsePortText(const std::wstring& text) {
  const bvtext::CInteger number = bvtext::ReadCInteger<wchar_t>(text, 10);
  return number.negative ? -int64_t(number.magnitude) : int64_t(number.magnitude);
}

// ---- The application page --------------------------------------------------------------

BV_BEGIN_MESSAGE_MAP(DlgOptions_Application, bvui::CChildDialog)
  map.OnCommand(optid::kOverrideLang, &DlgOptions_Application::OnOverrideLang);
  // A language or web click goes through the dialog's OnPageChanged, which stores the whole page.
  // The text fields and the engine list have no entry here, so what the user enters there reaches
  // the working copy at the next store.
  map.OnCommand(optid::kLanguage, &DlgOptions_Application::OnChanged);
  map.OnCommand(optid::kWebAccess, &DlgOptions_Application::OnChanged);
  map.OnCommand(optid::kWebSystem, &DlgOptions_Application::OnChanged);
  map.OnCommand(optid::kWebDirect, &DlgOptions_Application::OnChanged);
  map.OnCommand(optid::kWebProxy, &DlgOptions_Application::OnChanged);
BV_END_MESSAGE_MAP()

DlgOptions_Application::DlgOptions_Application(DlgOptions& owner)
    : bvui::CChildDialog(kOptionsPageTemplate), owner_(owner) {}

bool DlgOptions_Application::OnInitDialog() {
  // The proxy's password is never shown.
  if (bvui::ControlWindow* password = Item(optid::kWebPassword)) password->ModifyStyle(0, ES_PASSWORD);
  return bvui::CChildDialog::OnInitDialog();
}

// A control that is missing counts as not checked.
bool DlgOptions_Application::Checked(uint32_t id) const {
  const bvui::ControlWindow* control = Item(id);
  return control && control->GetCheck();
}

void DlgOptions_Application::Check(uint32_t id, bool on) {
  if (bvui::ControlWindow* control = Item(id)) control->SetCheck(on);
}

void DlgOptions_Application::Enable(uint32_t id, bool on) {
  if (bvui::ControlWindow* control = Item(id)) control->EnableWindow(on);
}

// Entry i of the language list and codes_[i] must stand for the same language, since StorePage
// turns the selected position into a code. Both are therefore emptied and refilled together.
void DlgOptions_Application::FillLists() {
  codes_.clear();
  if (bvui::ControlWindow* list = Item(optid::kLanguage)) {
    list->ResetContent();
    const int count = BuildUiLanguageList();
    for (int i = 0; i < count; ++i) {
      const std::wstring code = GetUiLanguageCode(i);
      std::wstring name;
      if (!GetLanguageDisplayName(code, name) || name.empty()) name = code;
      codes_.push_back(code);
      list->AddString(name);
    }
  }
  if (bvui::ControlWindow* engines = Item(optid::kGfxEngine)) {
    engines->ResetContent();
    // The order follows kGfxEngines: position 0 is glsw, position 1 is glhw.
    engines->AddString(LoadStringText(txt::kGfxEngineSoftware));
    engines->AddString(LoadStringText(txt::kGfxEngineHardware));
  }
}

// Covers the mode buttons alone. The proxy fields also depend on the chosen mode, so LoadPage and
// StorePage enable them separately.
void DlgOptions_Application::EnableWeb(bool access) {
  for (uint32_t id : {optid::kWebSystem, optid::kWebDirect, optid::kWebProxy}) Enable(id, access);
}

void DlgOptions_Application::LoadPage() {
  AppOptions& options = owner_.Working();
  const int32_t mode = options.WebMode.Get();
  if (mode >= 0 && mode <= 2) {
    Check(optid::kWebSystem, mode == 0);
    Check(optid::kWebDirect, mode == 1);
    Check(optid::kWebProxy, mode == 2);
    for (uint32_t id : {optid::kWebPort, optid::kWebAddress, optid::kWebUsername, optid::kWebPassword})
      Enable(id, mode == 2);
  } else {
    // A mode of no button: none is checked, and the next store writes 0.
    for (uint32_t id : {optid::kWebSystem, optid::kWebDirect, optid::kWebProxy}) Check(id, false);
  }
  const bool access = options.WebAccess.Get() != 0;
  Check(optid::kWebAccess, access);
  EnableWeb(access);
  // Access overrides the mode, so it is applied after it: with mode 2 and access off, the proxy
  // fields are enabled above and disabled again here.
  if (!access)
    for (uint32_t id : {optid::kWebPort, optid::kWebAddress, optid::kWebUsername, optid::kWebPassword})
      Enable(id, false);
  SetDlgItemText(optid::kWebPort, std::to_wstring(options.WebPort.Get()));
  SetDlgItemText(optid::kWebAddress, options.WebAddress.Get());
  SetDlgItemText(optid::kWebUsername, options.WebUsername.Get());
  SetDlgItemText(optid::kWebPassword, options.WebPassword.Get());
  if (bvui::ControlWindow* list = Item(optid::kLanguage))
    list->SetCurSel(codes_.empty() ? -1 : FindUiLanguageIndex(options.UserLangCode.Get()));
  const bool override_lang = options.OverrideLang.Get() != 0;
  Check(optid::kOverrideLang, override_lang);
  Enable(optid::kLanguage, override_lang);
  // Upper case makes the comparison independent of case, so a stored "glhw" selects position 1;
  // any other text selects position 0.
  const std::wstring engine = bvsys::AsciiUpperText<wchar_t>(options.GfxEngine.Get());
  if (bvui::ControlWindow* engines = Item(optid::kGfxEngine)) engines->SetCurSel(engine == L"GLHW" ? 1 : 0);
}

// A refused port does not stop the store: the other options are still written, and the refusal
// shows only in the result. OnOK acts on it, while the click handlers and Reset drop it.
bool DlgOptions_Application::StorePage() {
  AppOptions& options = owner_.Working();
  const bool access = Checked(optid::kWebAccess);
  options.WebAccess.Set(access ? 1 : 0);
  EnableWeb(access);
  const bool proxy = Checked(optid::kWebProxy);
  for (uint32_t id : {optid::kWebPort, optid::kWebAddress, optid::kWebUsername, optid::kWebPassword})
    Enable(id, access && proxy);
  options.WebMode.Set(proxy ? 2 : Checked(optid::kWebDirect) ? 1 : 0);
  bool accepted = true;
  const int64_t port = ParsePortText(GetDlgItemText(optid::kWebPort));
  if (port < kMinWebPort || port > kMaxWebPort) {
    // Out of range: the port keeps its value and the text stays as typed.
    accepted = false;
  } else {
    options.WebPort.Set(static_cast<int32_t>(port));
    // Writing the number back shows what was really stored: a typed "080x" is read as 80 and
    // becomes "80".
    SetDlgItemText(optid::kWebPort, std::to_wstring(port));
  }
  options.WebAddress.Set(GetDlgItemText(optid::kWebAddress));
  options.WebUsername.Set(GetDlgItemText(optid::kWebUsername));
  options.WebPassword.Set(GetDlgItemText(optid::kWebPassword));
  const bvui::ControlWindow* engines = Item(optid::kGfxEngine);
  const int engine = engines ? engines->GetCurSel() : -1;
  // Only position 1 stores glhw. A missing list or another position stores glsw, so the index
  // stays within the array.
  options.GfxEngine.Set(kGfxEngines[engine == 1 ? 1 : 0]);
  options.OverrideLang.Set(Checked(optid::kOverrideLang) ? 1 : 0);
  const bvui::ControlWindow* list = Item(optid::kLanguage);
  const int language = list ? list->GetCurSel() : -1;
  options.UserLangCode.Set(language >= 0 && language < static_cast<int>(codes_.size())
                               ? codes_[static_cast<size_t>(language)]
                               : std::wstring());
  return accepted;
}

// The list is switched here because StorePage leaves its enabled state alone. The selected
// language is stored even while the list is disabled.
void DlgOptions_Application::OnOverrideLang() {
  Enable(optid::kLanguage, Checked(optid::kOverrideLang));
  StorePage();
}

void DlgOptions_Application::OnChanged() { owner_.OnPageChanged(); }

// ---- The dialog ---------------------------------------------------------------------------

BV_BEGIN_MESSAGE_MAP(DlgOptions, bvui::Dialog)
  map.OnCommand(cmd::kHelp, &DlgOptions::OnHelp);
  map.OnCommand(optid::kReset, &DlgOptions::OnReset);
  map.On(WM_HELP, &DlgOptions::OnHelpMessage);
BV_END_MESSAGE_MAP()

DlgOptions::DlgOptions() : bvui::Dialog(kOptionsTemplate), page_(*this) {}

// The window goes while the tab window and the page still exist; members are destroyed only after
// this body.
DlgOptions::~DlgOptions() { DestroyWindow(); }

bool DlgOptions::OnInitDialog() {
  bvui::Dialog::OnInitDialog();
  bvctl::DDX_ImageButton(*this, false, help_);
  RECT area{12, 12, 412, 312};
  if (bvui::ControlWindow* placeholder = Control(optid::kPlaceholder)) {
    area = placeholder->GetWindowRect();
    placeholder->ShowWindow(SW_HIDE);
  }
  // Opposite edges move by the same amount, so the area shifts by 3 and 8 and keeps its size: 12
  // to 412 becomes 15 to 415.
  area.left += 3;
  area.right += 3;
  area.top += 8;
  area.bottom += 8;
  // The tab window is the page's parent and must exist first. If either creation fails, the page
  // is neither filled nor loaded.
  if (tabs_.Create(this, area, optid::kTabs) && page_.CreateChild(tabs_)) {
    tabs_.AddTab(page_, page_.GetWindowText());
    page_.FillLists();
    page_.LoadPage();
  }
  return true;
}

void DlgOptions::OnPageChanged() { page_.StorePage(); }

void DlgOptions::ApplyPage() { page_.StorePage(); }

// The load must come before the store: the controls still show the old values, and storing first
// would write those over the defaults.
void DlgOptions::OnReset() {
  working_.ResetAll();
  page_.LoadPage();
  page_.StorePage();
}

void DlgOptions::OnHelp() {
  if (bvshell::CPellmarkApp* app = bvshell::CPellmarkApp::Current())
    app->ShowHelp(kOptionsHelpContext, kOptionsHelpTopic, 0);
}

LRESULT DlgOptions::OnHelpMessage(WPARAM, LPARAM) {
  OnHelp();
  return 1;
}

// Leaving without the base call keeps the dialog open, with the focus on the port for correction.
void DlgOptions::OnOK() {
  if (!page_.StorePage()) {
    AppMessageBox(FormatMessageText(LoadStringText(txt::kPortOutOfRange),
                                        {std::to_wstring(kMinWebPort), std::to_wstring(kMaxWebPort)}),
                  MB_OK | MB_ICONEXCLAMATION);
    if (bvui::ControlWindow* port = page_.Item(optid::kWebPort)) port->SetFocus();
    return;
  }
  bvui::Dialog::OnOK();
}

bool OptionsDialogRunner::Show(AppOptions& working, int page) {
  DlgOptions dialog;
  dialog.Working().CopyFrom(working);
  dialog.startPage = page;
  if (dialog.DoModal() != 1) return false;
  working.CopyFrom(dialog.Working());
  return true;
}

}  // namespace bvdlg
