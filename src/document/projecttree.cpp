/*
 * Puts a wrapper in place of the component manager's root view and passes nearly everything else
 * straight through. ProjectRootView asks the manager for its root on every call, so it holds no
 * pointer that could go stale, and it gives a neutral answer while there is none. ProjectTree runs
 * its lookups through Wrap, so the root is the same root_ object whichever way it is reached. The
 * one answer that is extended is GetVariableDeclarations; events and locking go to the manager
 * unchanged.
 */
#include "document/projecttree.h"

#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "components/model/kinds.h"
#include "components/model/members.h"
#include "expression/program/variable.h"
#include "flowchart/model/flowline.h"

namespace bvdoc {

bve::ComponentView* ProjectRootView::Inner() const {
  // The cast selects the manager's ComponentTree side, whose Root gives a view; GetRoot, used
  // further down, gives the component itself.
  return static_cast<bve::ComponentTree&>(manager_).Root();
}

// Each forwarder answers as the base does while the manager has no root.
#define BV_FORWARD(call, fallback)                   \
  do {                                               \
    bve::ComponentView* inner = Inner();             \
    return inner ? inner->call : fallback;           \
  } while (false)

// Call and fallback sit in one conditional expression and need a common type, so empty results are
// spelled out in full; a bare {} would not compile there.
std::wstring ProjectRootView::GetName() const { BV_FORWARD(GetName(), std::wstring()); }
uint32_t ProjectRootView::GetHandle() const { BV_FORWARD(GetHandle(), 0u); }
std::wstring ProjectRootView::GetPath() const { BV_FORWARD(GetPath(), std::wstring()); }
// Children are handed out as the manager's own views, without a wrapper.
bve::ComponentView* ProjectRootView::FirstChild() const { BV_FORWARD(FirstChild(), nullptr); }
bve::ComponentView* ProjectRootView::NextSibling() const { BV_FORWARD(NextSibling(), nullptr); }
bool ProjectRootView::IsRoot() const { BV_FORWARD(IsRoot(), true); }
bool ProjectRootView::IsComponent() const { BV_FORWARD(IsComponent(), false); }
bve::ComponentView* ProjectRootView::GetTopComponent() { BV_FORWARD(GetTopComponent(), nullptr); }
bool ProjectRootView::ChildrenReachable() const { BV_FORWARD(ChildrenReachable(), true); }
bve::ComponentView* ProjectRootView::GetDefinition() const { BV_FORWARD(GetDefinition(), nullptr); }
BVE_Core* ProjectRootView::GetRuntime() { BV_FORWARD(GetRuntime(), nullptr); }
// BV_FORWARD returns a value, so the two void methods, this one and CollectInherited, test the
// root themselves and do nothing without one.
void ProjectRootView::MarkBusy(bool busy) {
  if (bve::ComponentView* inner = Inner()) inner->MarkBusy(busy);
}
std::vector<bve::MacroDefinition*> ProjectRootView::GetFlowlines() const { BV_FORWARD(GetFlowlines(), std::vector<bve::MacroDefinition*>()); }
std::vector<bve::ExposedMacro> ProjectRootView::GetExposedMacros() const { BV_FORWARD(GetExposedMacros(), std::vector<bve::ExposedMacro>()); }
bve::MacroDefinition* ProjectRootView::FindMacro(const std::wstring& name) const {
  BV_FORWARD(FindMacro(name), nullptr);
}
std::vector<bve::ExposedProperty> ProjectRootView::GetExposedProperties() const {
  BV_FORWARD(GetExposedProperties(), std::vector<bve::ExposedProperty>());
}
// The commas are harmless to the macro because they stand inside the call's parentheses. A
// fallback type with a bare comma between its template arguments would be split in two.
bool ProjectRootView::CallMacro(BVE_Core& engine, const std::wstring& name, int32_t count, BVE_Cell* args) {
  BV_FORWARD(CallMacro(engine, name, count, args), false);
}
bve::ComponentView* ProjectRootView::FindMember(const std::wstring& name) { BV_FORWARD(FindMember(name), nullptr); }
// Without a root the result is false and out is left as the caller passed it.
bool ProjectRootView::FindMemberVariable(const std::wstring& member, bve::ComponentMemberVariable& out) {
  BV_FORWARD(FindMemberVariable(member, out), false);
}
bool ProjectRootView::FindPropertyTarget(const std::wstring& member, std::wstring& target) {
  BV_FORWARD(FindPropertyTarget(member, target), false);
}
bool ProjectRootView::GetNaming(BvExpanderStd& expander, std::wstring& macroTemplate, std::wstring& variableTemplate,
                                std::wstring& codeIdent) {
  BV_FORWARD(GetNaming(expander, macroTemplate, variableTemplate, codeIdent), false);
}
std::wstring ProjectRootView::MacroCallName(const std::wstring& path, const std::wstring& macro) {
  BV_FORWARD(MacroCallName(path, macro), std::wstring());
}
bool ProjectRootView::BindsEvent(const std::wstring& group, const std::wstring& name) const {
  BV_FORWARD(BindsEvent(group, name), false);
}
std::vector<bve::TargetProperty> ProjectRootView::GetTargetProperties() const {
  BV_FORWARD(GetTargetProperties(), std::vector<bve::TargetProperty>());
}
bvflow::VariableRecord* ProjectRootView::FindVariableRecord(const std::wstring& name) {
  BV_FORWARD(FindVariableRecord(name), nullptr);
}
// The pointer travels by reference, so without a root it is not touched and the caller still owns
// the variable.
bvflow::VariableRecord* ProjectRootView::AddVariable(std::unique_ptr<Variable>& variable) {
  BV_FORWARD(AddVariable(variable), nullptr);
}
void ProjectRootView::CollectInherited(bvflow::VariableRecordMap& map) {
  if (bve::ComponentView* inner = Inner()) inner->CollectInherited(map);
}

#undef BV_FORWARD

std::vector<bve::VarDeclaration> ProjectRootView::GetVariableDeclarations() const {
  bve::ComponentView* inner = Inner();
  std::vector<bve::VarDeclaration> declarations;
  if (inner) declarations = inner->GetVariableDeclarations();
  // The variable records hang on the component and not on its view, hence this second lookup of
  // the root.
  BvCmpnt* root = manager_.GetRoot();
  if (!root) return declarations;
  for (auto* node : root->Variables().GetTable()) {
    const BvCmpntVar* record = node->GetValue();
    // Records without a variable are skipped: two declarations of the root's own and three
    // records, one of them empty, give four entries.
    if (record && record->variable) declarations.push_back(bvflow::DeclarationOf(*record->variable));
  }
  return declarations;
}

// The match is by address, and null stays null. Without this step a root found by handle or path
// would lack the project's variables and would differ from what Root returns.
bve::ComponentView* ProjectTree::Wrap(bve::ComponentView* view) {
  return view && view == root_.Inner() ? &root_ : view;
}

// The wrapper is handed out only while there is something behind it, so callers can test for a
// missing root by null.
bve::ComponentView* ProjectTree::Root() { return root_.Inner() ? &root_ : nullptr; }
bve::ComponentView* ProjectTree::FromHandle(uint32_t handle) {
  return Wrap(static_cast<bve::ComponentTree&>(manager_).FromHandle(handle));
}
bve::ComponentView* ProjectTree::FromPath(const std::wstring& path) {
  return Wrap(static_cast<bve::ComponentTree&>(manager_).FromPath(path));
}
// The id is the manager's own, so it can go back to the manager unchanged in Post, SendWithResult
// and SendRaw.
bve::ComponentTree::EventId ProjectTree::FindEvent(const std::wstring& group, const std::wstring& name) {
  return static_cast<bve::ComponentTree&>(manager_).FindEvent(group, name);
}
// Handles need no translation either, because the wrapper's GetHandle gives the handle of the
// manager's root.
void ProjectTree::Post(EventId event, uint32_t handle) {
  static_cast<bve::ComponentTree&>(manager_).Post(event, handle);
}
bool ProjectTree::SendWithResult(EventId event, uint32_t handle, BVE_Var& result) {
  return static_cast<bve::ComponentTree&>(manager_).SendWithResult(event, handle, result);
}
bool ProjectTree::SendRaw(EventId event, uint32_t handle, BVE_Var* args, uint32_t count) {
  return static_cast<bve::ComponentTree&>(manager_).SendRaw(event, handle, args, count);
}
// This is the manager's lock, not a second one, so users of this tree and direct users of the
// manager's ComponentTree side exclude each other. Each Lock needs its Unlock.
void ProjectTree::Lock() { static_cast<bve::ComponentTree&>(manager_).Lock(); }
void ProjectTree::Unlock() { static_cast<bve::ComponentTree&>(manager_).Unlock(); }

}  // namespace bvdoc
