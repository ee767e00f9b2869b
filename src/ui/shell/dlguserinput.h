// The input box: a modal dialog (template 1015) with a caption, a prompt
// (control 1016) and one edit field (control 1014). OK copies the field's
// text into the result, also when it is empty; Cancel leaves the result
// empty.
#pragma once

#include <memory>
#include <string>

#include "ui/win/dialog.h"
#include "uiseam/inputbox.h"

class DlgUserInput : public bvui::Dialog {
 public:
  static constexpr uint32_t kTemplateId = 1015;
  static constexpr uint32_t kPromptControl = 1016;
  static constexpr uint32_t kEditControl = 1014;

  // Keeps references to the caller's texts.
  DlgUserInput(const std::wstring& caption, const std::wstring& prompt, bvui::Window* parent = nullptr);

  const std::wstring& Result() const { return result_; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  const std::wstring& caption_;
  const std::wstring& prompt_;
  std::wstring result_;
};

namespace bvshell {

// The program's input boxes: DlgUserInput shown modally on the interface
// thread; another thread waits for it there. Boxes still waiting when the
// back end goes end as failed, so that no asking thread hangs.
class UserInputBox : public InputBoxBackend {
 public:
  UserInputBox();
  ~UserInputBox() override;
  InputBoxEnd Ask(const std::wstring& caption, const std::wstring& prompt, std::wstring& entered) override;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace bvshell
