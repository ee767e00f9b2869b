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
  std::vector<bve::MacroDefinition*> GetFlowlines() const override;
  bve::MacroDefinition* FindMacro(const std::wstring& name) const override;

  ComponentView* FindMember(const std::wstring& name) override;
  bool FindPropertyTarget(const std::wstring& member, std::wstring& target) override;
  // The naming variables with the type "QVD" and an empty module.
  bool GetNaming(BvExpanderStd& expander, std::wstring& macroTemplate, std::wstring& variableTemplate,
                 std::wstring& codeIdent) override;

  bool BindsEvent(const std::wstring& group, const std::wstring& name) const override;
  std::vector<bve::TargetProperty> GetTargetProperties() const override;

 private:
  BvCmpnt& owner_;
};

}  // namespace bvcmp
