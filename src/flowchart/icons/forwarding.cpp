/*
 * Turns a macro into a relay. The call text is put together first, the calculation icon that
 * carries it goes in, and the two terminators are set around it.
 */
#include "flowchart/icons/forwarding.h"

#include "flowchart/icons/calculation.h"
#include "flowchart/model/flowline.h"
#include "flowchart/model/iconfactory.h"

void BuildForwardingBody(PMFlowline& flowline, const std::wstring& target) {
  const std::wstring name = flowline.GetName();
  // For a target T, a macro M with parameters a and b and a return value, the text becomes
  // ".Return = T :: M(.a, .b)".
  std::wstring text = target + L" :: " + name + L"(";
  bool first = true;
  for (const Variable& p : flowline.GetParameterVariables()) {
    if (!first) text += L", ";
    text += L"." + p.GetName(false);
    first = false;
  }
  text += L")";
  // A macro without a return value passes nothing back.
  if (flowline.IsReturnArray() || flowline.GetReturnType() != 0) text = L".Return = " + text;

  auto* call = new PMCalculationCmd();
  call->SetTitle(name);
  call->SetText(text, false);
  call->SetBranchNames(bvflow::CompactText(name));
  flowline.Prepend(call);
  flowline.RegisterIcon(call);

  // Prepended after the calculation icon, so BEGIN lands in front of it.
  PMCommand* begin = bvflow::MakeTerminator(true);
  begin->SetTitle(name);
  begin->SetHidden(false);
  flowline.Prepend(begin);
  flowline.RegisterIcon(begin);
  PMCommand* end = bvflow::MakeTerminator(false);
  end->SetHidden(false);
  flowline.Append(end);
  flowline.RegisterIcon(end);
}
