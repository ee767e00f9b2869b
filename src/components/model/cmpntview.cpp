/*
 * Answers the questions of the lower layers about a component by passing them on to the BvCmpnt it
 * refers to, with no state of its own beyond that reference. Components found on the way go back
 * out as their own views, so a caller walks the tree from view to view without seeing BvCmpnt.
 * Variables, macros and properties are gathered afresh from the component's records on each call,
 * so a returned list does not follow later changes. At the end stand the two crossings between the
 * worlds: from a component to its view, and from a view back to its component.
 */
#include "components/model/cmpntview.h"

#include <typeinfo>
#include <utility>

#include "base/text/convert.h"
#include "base/text/expander.h"
#include "components/events/events.h"
#include "components/model/cmpnt.h"
#include "components/runtime/macros.h"
#include "expression/program/cnames.h"
#include "expression/program/variable.h"
#include "flowchart/model/flowline.h"

namespace bvcmp {

namespace {

// Null stays null, so a walk over children or siblings ends as it does on the components
// themselves.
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

// Calls come in pairs: a true without its later false leaves the component counted as busy.
void CmpntView::MarkBusy(bool busy) {
  if (busy)
    owner_.EnterBusy();
  else
    owner_.LeaveBusy();
}

std::vector<bve::VarDeclaration> CmpntView::GetVariableDeclarations() const {
  std::vector<bve::VarDeclaration> out;
  const BvCmpntVarMap& own = owner_.Variables();
  const BvCmpnt* d = owner_.GetDefinition();
  // A component that is its own definition would only find its own keys here, so the pass is
  // skipped. With a and b in the definition and b and c here, the result holds the definition's a,
  // then the component's b and c.
  if (d && d != &owner_)
    for (auto* node : d->Variables().GetTable())
      if (const BvCmpntVar* v = node->GetValue(); v && v->variable && !own.Contains(node->key))
        out.push_back(bvflow::DeclarationOf(*v->variable));
  for (auto* node : own.GetTable())
    if (const BvCmpntVar* v = node->GetValue(); v && v->variable) out.push_back(bvflow::DeclarationOf(*v->variable));
  return out;
}

std::vector<bve::ExposedMacro> CmpntView::GetExposedMacros() const {
  std::vector<bve::ExposedMacro> out;
  for (auto* node : owner_.Apis().GetTable()) {
    const BvCmpntApi* api = node->GetValue();
    if (!api) continue;
    bve::ExposedMacro e;
    e.name = api->name;
    // An entry whose type names an alternative macro calls that one.
    if ((api->type & 6) && !api->alt.empty()) {
      // Either bit is enough: type 5 gives 5 & 6 = 4 and comes here, type 1 gives 0 and does not.
      // Without an alternative name the entry keeps the target and kind a new ExposedMacro starts
      // with.
      e.targetName = api->alt;
      e.kind = 1;
    }
    out.push_back(e);
  }
  return out;
}

std::vector<bve::ExposedProperty> CmpntView::GetExposedProperties() const {
  std::vector<bve::ExposedProperty> out;
  // The reference member stays non-const even in a const method, so as_const is what selects the
  // const PropertyRoot for this reading walk.
  const BvCmpntProperty* root = &std::as_const(owner_).PropertyRoot();
  for (const BvCmpntProperty* d = root->firstChild; d; d = d->NextInTree(root)) {
    // Nodes that are no property are left out themselves, but the walk still goes on to the nodes
    // below them.
    if (!d->isProperty || d->target.empty()) continue;
    const BvCmpntValue* value = owner_.FindPropertyValue(d->target);
    // A property without a stored value is converted from empty text; its type's default travels
    // separately as the third field.
    const std::wstring text = value ? value->GetText() : std::wstring();
    out.push_back({d->target, d->ValueToCode(text.c_str()), Utf8ToUtf16(BvCmpntProperty::DefaultValueText(d->typeId))});
  }
  return out;
}

bool CmpntView::CallMacro(BVE_Core& engine, const std::wstring& name, int32_t count, BVE_Cell* args) {
  return bvcmp::CallMacroFrom(&owner_, &engine, name, count, args);
}

// On false, `out` is left untouched.
bool CmpntView::FindMemberVariable(const std::wstring& member, bve::ComponentMemberVariable& out) {
  const BvCmpntVar* record = owner_.FindVariable(member);
  if (!record || !record->variable) return false;
  out.declaration = bvflow::DeclarationOf(*record->variable);
  out.isPublic = record->isPublic != 0;
  out.initText = record->variable->GetInitText(true);
  return true;
}

std::wstring CmpntView::MacroCallName(const std::wstring& path, const std::wstring& macro) {
  BvCmpnt* target = &owner_;
  // A path that leads to no component gives an empty name.
  if (!path.empty()) {
    const std::string narrow = Utf16ToUtf8(path);
    target = owner_.FindChild(narrow.c_str(), true);
    if (!target) return {};
  }
  BvExpanderStd expander;
  // The variables come from the component found, not from the one asked, and must be filled in
  // before the template is expanded with them.
  target->FillNameVariables(expander, L"QVD", L"", &macro, nullptr);
  return MakeCName(&expander, target->GetMacroNameTemplate(), target->GetCodeIdent(), macro, L"", false, 0);
}

std::vector<bve::MacroDefinition*> CmpntView::GetFlowlines() const {
  std::vector<PMFlowline*> list;
  owner_.ListMacroFlowlines(list);
  // A vector of PMFlowline pointers does not convert to one of base pointers, so it is rebuilt,
  // each pointer converting singly.
  return std::vector<bve::MacroDefinition*>(list.begin(), list.end());
}

bve::MacroDefinition* CmpntView::FindMacro(const std::wstring& name) const { return owner_.FindMacroFlowline(name); }

bve::ComponentView* CmpntView::FindMember(const std::wstring& name) {
  const std::string narrow = Utf16ToUtf8(name);
  return ViewOf(owner_.FindChild(narrow.c_str(), true));
}

// Unlike the property lists, this also succeeds for a property whose target is empty.
bool CmpntView::FindPropertyTarget(const std::wstring& member, std::wstring& target) {
  const BvCmpntProperty* definition = owner_.FindProperty(member);
  if (!definition || !definition->isProperty) return false;
  target = definition->target;
  return true;
}

bool CmpntView::GetNaming(BvExpanderStd& expander, std::wstring& macroTemplate, std::wstring& variableTemplate,
                          std::wstring& codeIdent) {
  // No macro is given here, unlike in MacroCallName, as the templates go back to the caller
  // unexpanded.
  owner_.FillNameVariables(expander, L"QVD", L"", nullptr, nullptr);
  macroTemplate = owner_.GetMacroNameTemplate();
  variableTemplate = owner_.GetVarNameTemplate();
  codeIdent = owner_.GetCodeIdent();
  return true;
}

bool CmpntView::BindsEvent(const std::wstring& group, const std::wstring& name) const {
  // The two names are first resolved to one event object, and the bindings are searched by that
  // object; an unknown event counts as not bound.
  const BvEventObject* event = ::FindEvent(Utf16ToUtf8(group), Utf16ToUtf8(name));
  return event && owner_.Events().FindInherited(event);
}

std::vector<bve::TargetProperty> CmpntView::GetTargetProperties() const {
  std::vector<bve::TargetProperty> found;
  const BvCmpntProperty* root = &std::as_const(owner_).PropertyRoot();
  for (const BvCmpntProperty* d = root->firstChild; d; d = d->NextInTree(root)) {
    if (!d->isProperty || d->target.empty()) continue;
    const BvCmpntValue* value = owner_.FindPropertyValue(d->target);
    // The text is passed on as stored, not in code form; a missing value gives empty text, and no
    // default is put in its place.
    found.push_back({d->typeId, value ? value->GetText() : std::wstring()});
  }
  return found;
}

}  // namespace bvcmp

bve::ComponentView* BvCmpnt::View() const { return &view_; }

// Gives null for a view of another class as well as for null. The null test has to come first,
// since typeid of a dereferenced null pointer throws.
BvCmpnt* BvCmpnt::FromView(bve::ComponentView* view) {
  // The view class is final: comparing the dynamic type answers what a
  // dynamic_cast would, at a fraction of its cost (every API call asks).
  if (!view || typeid(*view) != typeid(bvcmp::CmpntView)) return nullptr;
  return &static_cast<bvcmp::CmpntView*>(view)->Owner();
}
