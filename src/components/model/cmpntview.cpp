#include "components/model/cmpntview.h"

#include "base/text/convert.h"
#include "base/text/expander.h"
#include "components/events/events.h"
#include "components/model/cmpnt.h"
#include "flowchart/model/flowline.h"

namespace bvcmp {

namespace {

bve::ComponentView* ViewOf(BvCmpnt* c) { return c ? c->View() : nullptr; }

}  // namespace

std::wstring CmpntView::GetName() const { return owner_.GetNameWide(); }
uint32_t CmpntView::GetHandle() const { return owner_.GetHandle(); }
std::wstring CmpntView::GetPath() const { return owner_.GetPath(); }
bve::ComponentView* CmpntView::FirstChild() const { return ViewOf(owner_.FirstChild()); }
bve::ComponentView* CmpntView::NextSibling() const { return ViewOf(owner_.NextSibling()); }
bool CmpntView::IsRoot() const { return owner_.IsRoot(); }
bool CmpntView::IsComponent() const { return owner_.IsComponent(); }
bve::ComponentView* CmpntView::GetTopComponent() { return ViewOf(owner_.GetTopComponent(true)); }
bve::ComponentView* CmpntView::GetDefinition() const { return ViewOf(owner_.GetDefinition()); }
BVE_Core* CmpntView::GetRuntime() { return owner_.GetRuntime(); }

std::vector<bve::MacroDefinition*> CmpntView::GetFlowlines() const {
  std::vector<bve::MacroDefinition*> flowlines;
  for (auto* node : owner_.Macros().GetTable())
    if (BvCmpntMacro* macro = node->GetValue(); macro && macro->flowline) flowlines.push_back(macro->flowline);
  return flowlines;
}

bve::MacroDefinition* CmpntView::FindMacro(const std::wstring& name) const { return owner_.FindMacroFlowline(name); }

bve::ComponentView* CmpntView::FindMember(const std::wstring& name) {
  const std::string narrow = Utf16ToUtf8(name);
  return ViewOf(owner_.FindChild(narrow.c_str(), true));
}

bool CmpntView::FindPropertyTarget(const std::wstring& member, std::wstring& target) {
  const BvCmpntProperty* definition = owner_.FindProperty(member);
  if (!definition || !definition->isProperty) return false;
  target = definition->target;
  return true;
}

bool CmpntView::GetNaming(BvExpanderStd& expander, std::wstring& macroTemplate, std::wstring& variableTemplate,
                          std::wstring& codeIdent) {
  owner_.FillNameVariables(expander, L"QVD", L"", nullptr, nullptr);
  macroTemplate = owner_.GetMacroNameTemplate();
  variableTemplate = owner_.GetVarNameTemplate();
  codeIdent = owner_.GetCodeIdent();
  return true;
}

bool CmpntView::BindsEvent(const std::wstring& group, const std::wstring& name) const {
  const BvEventObject* event = ::FindEvent(Utf16ToUtf8(group), Utf16ToUtf8(name));
  return event && owner_.Events().FindInherited(event);
}

std::vector<bve::TargetProperty> CmpntView::GetTargetProperties() const {
  std::vector<bve::TargetProperty> found;
  const BvCmpntProperty* root = &owner_.PropertyRoot();
  for (const BvCmpntProperty* d = root->firstChild; d; d = d->NextInTree(root)) {
    if (!d->isProperty || d->target.empty()) continue;
    const BvCmpntValue* value = owner_.FindPropertyValue(d->target);
    found.push_back({d->typeId, value ? value->GetText() : std::wstring()});
  }
  return found;
}

}  // namespace bvcmp

bve::ComponentView* BvCmpnt::View() const { return view_.get(); }

BvCmpnt* BvCmpnt::FromView(bve::ComponentView* view) {
  auto* own = dynamic_cast<bvcmp::CmpntView*>(view);
  return own ? &own->Owner() : nullptr;
}
