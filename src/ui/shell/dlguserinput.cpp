#include "ui/shell/dlguserinput.h"

DlgUserInput::DlgUserInput(const std::wstring& caption, const std::wstring& prompt, bvui::Window* parent)
    : Dialog(kTemplateId, parent), caption_(caption), prompt_(prompt) {}

bool DlgUserInput::OnInitDialog() {
  SetWindowText(caption_);
  SetDlgItemText(kPromptControl, prompt_);
  // The edit field takes the focus once the box is shown.
  if (bvui::ControlWindow* edit = Control(kEditControl)) PostMessage(WM_NEXTDLGCTL, edit->GetSafeHwnd(), 1);
  return true;
}

void DlgUserInput::OnOK() {
  result_ = GetDlgItemText(kEditControl);
  EndDialog(1);
}

void DlgUserInput::OnCancel() { EndDialog(2); }
