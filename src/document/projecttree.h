// The open project's component tree as the compiler and the run see it: the
// component manager's tree, whose panel root also declares the project's
// variables (the root component's variable records), so that a run of the
// project has its globals. Everything else is the manager's answer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "expression/machine/components.h"

class BvCmpntMan;

namespace bvdoc {

class ProjectRootView final : public bve::ComponentView {
 public:
  explicit ProjectRootView(BvCmpntMan& manager) : manager_(manager) {}

  // The manager's view of its root; null while it has none.
  bve::ComponentView* Inner() const;

  std::wstring GetName() const override;
  uint32_t GetHandle() const override;
  std::wstring GetPath() const override;
  ComponentView* FirstChild() const override;
  ComponentView* NextSibling() const override;
  bool IsRoot() const override;
  bool IsComponent() const override;
  ComponentView* GetTopComponent() override;
  bool ChildrenReachable() const override;
  ComponentView* GetDefinition() const override;
  BVE_Core* GetRuntime() override;
  void MarkBusy(bool busy) override;
  // The root's own declarations, then the project's variables.
  std::vector<bve::VarDeclaration> GetVariableDeclarations() const override;
  std::vector<bve::MacroDefinition*> GetFlowlines() const override;
  std::vector<bve::ExposedMacro> GetExposedMacros() const override;
  bve::MacroDefinition* FindMacro(const std::wstring& name) const override;
  std::vector<bve::ExposedProperty> GetExposedProperties() const override;
  bool CallMacro(BVE_Core& engine, const std::wstring& name, int32_t count, BVE_Cell* args) override;
  ComponentView* FindMember(const std::wstring& name) override;
  bool FindMemberVariable(const std::wstring& member, bve::ComponentMemberVariable& out) override;
  bool FindPropertyTarget(const std::wstring& member, std::wstring& target) override;
  bool GetNaming(BvExpanderStd& expander, std::wstring& macroTemplate, std::wstring& variableTemplate,
                 std::wstring& codeIdent) override;
  std::wstring MacroCallName(const std::wstring& path, const std::wstring& macro) override;
  bool BindsEvent(const std::wstring& group, const std::wstring& name) const override;
  std::vector<bve::TargetProperty> GetTargetProperties() const override;
  bvflow::VariableRecord* FindVariableRecord(const std::wstring& name) override;
  bvflow::VariableRecord* AddVariable(std::unique_ptr<Variable>& variable) override;
  void CollectInherited(bvflow::VariableRecordMap& map) override;

 private:
  BvCmpntMan& manager_;
};

class ProjectTree final : public bve::ComponentTree {
 public:
  explicit ProjectTree(BvCmpntMan& manager) : manager_(manager), root_(manager) {}

  bve::ComponentView* Root() override;
  bve::ComponentView* FromHandle(uint32_t handle) override;
  bve::ComponentView* FromPath(const std::wstring& path) override;
  EventId FindEvent(const std::wstring& group, const std::wstring& name) override;
  void Post(EventId event, uint32_t handle) override;
  bool SendWithResult(EventId event, uint32_t handle, BVE_Var& result) override;
  bool SendRaw(EventId event, uint32_t handle, BVE_Var* args, uint32_t count) override;
  void Lock() override;
  void Unlock() override;

 private:
  // The root's own view stands for the root itself.
  bve::ComponentView* Wrap(bve::ComponentView* view);

  BvCmpntMan& manager_;
  ProjectRootView root_;
};

}  // namespace bvdoc
