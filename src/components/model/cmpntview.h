// A component as the layers below the component model see it
// (bve::ComponentView): every component holds one view of itself, made with
// it and ended with it, so that the compiler, the flowchart model and the
// simulation reach the real tree through the component manager.
#pragma once

#include <string>
#include <vector>

#include "expression/machine/components.h"

class BvCmpnt;

namespace bvcmp {

class CmpntView final : public bve::ComponentView {
 public:
  explicit CmpntView(BvCmpnt& owner) : owner_(owner) {}

  BvCmpnt& Owner() const { return owner_; }

  std::wstring GetName() const override;
  uint32_t GetHandle() const override;
  std::wstring GetPath() const override;
  ComponentView* FirstChild() const override;
  ComponentView* NextSibling() const override;
  bool IsRoot() const override;
  bool IsComponent() const override;
  ComponentView* GetTopComponent() override;
  ComponentView* GetDefinition() const override;

  BVE_Core* GetRuntime() override;
  // The component-tree lock and the busy count of the component.
  void MarkBusy(bool busy) override;
  // The definition's variables the component does not override, then its
  // own.
  std::vector<bve::VarDeclaration> GetVariableDeclarations() const override;
  std::vector<bve::MacroDefinition*> GetFlowlines() const override;
  // The component's own API entries.
  std::vector<bve::ExposedMacro> GetExposedMacros() const override;
  bve::MacroDefinition* FindMacro(const std::wstring& name) const override;
  // Every property with a target, under its target, valued in code form.
  std::vector<bve::ExposedProperty> GetExposedProperties() const override;
  // The macro of the component's runtime, called on `engine`'s frames.
  bool CallMacro(BVE_Core& engine, const std::wstring& name, int32_t count, BVE_Cell* args) override;

  ComponentView* FindMember(const std::wstring& name) override;
  bool FindMemberVariable(const std::wstring& member, bve::ComponentMemberVariable& out) override;
  bool FindPropertyTarget(const std::wstring& member, std::wstring& target) override;
  // The C name of the macro of the component at `path` (this one when
  // empty) by that component's macro-name template.
  std::wstring MacroCallName(const std::wstring& path, const std::wstring& macro) override;
  // The naming variables with the type "QVD" and an empty module.
  bool GetNaming(BvExpanderStd& expander, std::wstring& macroTemplate, std::wstring& variableTemplate,
                 std::wstring& codeIdent) override;

  bool BindsEvent(const std::wstring& group, const std::wstring& name) const override;
  std::vector<bve::TargetProperty> GetTargetProperties() const override;

 private:
  BvCmpnt& owner_;
};

}  // namespace bvcmp
