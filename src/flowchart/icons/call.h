// PMPanelCmd: the call icon. It calls a macro of the program (a user macro
// call), a macro of a component instance (a component call) or an entry of
// the simulation API (a simulation call), with one expression per argument
// and an optional variable that receives the result. The settings make one
// call text ("x=Scale(a, 10)", "x=Lamp1::SetOn(1)", "::Console.AddText(h, s)")
// that compiles as a "@call" statement; the call's value is dropped after it
// runs.
#pragma once

#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

#include "expression/machine/instrlist.h"
#include "flowchart/icons/compiledexpr.h"
#include "flowchart/model/command.h"
#include "flowchart/model/compacttext.h"

class PMPanelCmd;

namespace bvflow {

// One renaming rule for old call names: within the archive versions low to
// high (inclusive), every occurrence of the old text becomes the new text.
struct CallNameRule {
  uint32_t low = 0;
  uint32_t high = 0;
  std::wstring oldText;
  std::wstring newText;
};

// The name as an archive of `version` should read it now: the rules are
// tried in order and the first one that changes the name is the only one
// applied.
std::wstring UpgradeCallName(const std::vector<CallNameRule>& rules, uint32_t version,
                             const std::wstring& name);

// The pages of the call dialog's target browser.
enum CallTargetPage : int32_t {
  kCallPageUser = 0,          // a macro of the program
  kCallPageComponent = 1,     // a macro of a component
  kCallPageComponentApi = 2,  // a component macro offered to the simulation API
  kCallPageSimulation = 3,    // an entry of the simulation API
};

// What the call icon's properties dialog shows and edits: the call target
// as one text ("Lamp1::SetOn" for a component call, else the macro name),
// the browser page, the arguments, the return variable, title and comment.
// OK puts them on the icon, Cancel changes nothing.
class CallPropertiesModel {
 public:
  // `panelHasApiMacros`: some component of the panel offers a macro to the
  // simulation API (the page that lists them opens first for a new
  // simulation call).
  CallPropertiesModel(PMPanelCmd& icon, bool panelHasApiMacros);

  int32_t InitialPage() const { return m_initialPage; }
  int32_t page;
  std::wstring callText;
  std::wstring returnText;
  std::wstring title;
  std::wstring comment;
  std::vector<std::wstring> arguments;

  // With ok: the icon takes the edited settings (kind from the page and the
  // target text) and its call is checked again. Answers ok.
  bool Finish(bool ok);

 private:
  PMPanelCmd& m_icon;
  int32_t m_initialPage;
};

}  // namespace bvflow

class PMPanelCmd : public PMCommand {
 public:
  BV_DECLARE_ARCHIVE_CLASS(PMPanelCmd);

  // A user macro call.
  PMPanelCmd() : PMPanelCmd(false, false) {}
  PMPanelCmd(bool simulationCall, bool componentCall);
  ~PMPanelCmd() override;

  bool IsComponentCall() const { return m_componentCall; }
  bool IsSimulationCall() const { return m_simulationCall; }
  void SetKind(bool simulationCall, bool componentCall);
  const std::wstring& GetComponent() const { return m_targets ? m_targets->component : NoText(); }
  std::wstring GetMacroName() const { return m_macro.Get(); }
  const std::wstring& GetReturnVariable() const { return m_targets ? m_targets->returned : NoText(); }
  // The argument texts, in order.
  std::vector<std::wstring> GetArguments() const;
  // Each setter checks the call again.
  void SetTarget(const std::wstring& component, const std::wstring& macro);
  void SetReturnVariable(const std::wstring& variable);
  void SetArguments(const std::vector<std::wstring>& arguments);

  // The call as one text: "[ret=][component::|::]macro(arg, ...)"; empty
  // without a macro, or for a component call without a component.
  std::wstring GetCallText() const;
  const bvflow::CompiledExpression& CallExpression() const { return m_call; }
  const BVE_InstrList& OwnCode() const { return m_code; }
  // Swaps two arguments of the icon's call of the component macro `macro`
  // (ignoring case) and of the calls of it inside the return variable and
  // the arguments; true when this icon calls it. With `countOnly` nothing
  // changes.
  bool SwapCallArguments(const std::wstring& macro, bool countOnly, int32_t first, int32_t second) override;

  const char* GetArchiveGroup() const override { return "flowline"; }
  const char* GetArchiveClass() const override { return m_simulationCall ? "sim" : "call"; }
  void Serialize(CBvArchive& archive) override;
  std::wstring GetLabelText() const override { return GetCallText(); }
  std::wstring GetTooltip(int32_t detail, const bvflow::TraceItem* item) const override;
  bool GetValidatorData(bvflow::FieldChecks& checks) override;
  bool ApplyValidatorData(bvflow::FieldChecks& checks) override;
  bool AppendCode(bvflow::CompileContext* context, BVE_InstrList& list) override;
  bool CompileCode(bvflow::CompileContext* context, std::wstring& error) override;
  void ReleaseCode(bvflow::CompileContext*) override {}
  bool ReleasesHeldCodeOnly() const override { return typeid(*this) == typeid(PMPanelCmd); }
  void GetCallKind(bool& first, bool& second) const override {
    first = m_componentCall;
    second = true;
  }
  bool EditProperties(void* parent, int32_t extra) override;
  void WriteCCode(bvflow::CodeContext* context, bvflow::SourceWriter& writer, int32_t indent,
                  int32_t extra) override;
  void WritePseudoCode(bvflow::CodeContext* context, bvflow::SourceWriter& writer, int32_t indent,
                       int32_t extra) override;
  void RenameIdentifier(const std::wstring& oldName, const std::wstring& newName, uint32_t kind) override;
  void CollectVarUsage(const bve::ComponentView* component, bool skip, bvflow::VarUsageSink* usage) override;
  std::wstring GetClassName() const override;
  int32_t GetTypeId() const override;
  std::wstring GetCCodeFragment(int32_t indent, int32_t extra) const override;
  std::wstring GetPseudoCodeFragment(int32_t indent, int32_t extra) const override;

 private:
  uint32_t DefaultTitleId() const override;
  void Recheck() { m_call.Check(GetCallText()); }
  // "USER", "COMPONENT", "SIMULATION"; in prose "user-defined", ...
  std::wstring KindWord(bool prose) const;
  uint32_t DefaultTitle() const;

  // The component of a component call and the variable the result goes to,
  // which most calls leave empty: held apart, made when one is set.
  struct Targets {
    std::wstring component;
    std::wstring returned;
  };
  static const std::wstring& NoText();
  // Set the texts (an empty text on a call without them makes nothing); the
  // Edit forms make them.
  void SetComponentText(std::wstring text);
  void SetReturnText(std::wstring text);
  std::wstring& EditComponent();
  std::wstring& EditReturn();

  // The macro's name and the argument texts are held compactly (a short
  // text in its holder, a longer one in the model storage, next to the
  // icon): a program holds many calls, each naming a macro.
  using ArgumentList = std::vector<bvflow::CompactText, bvflow::StoredAllocator<bvflow::CompactText>>;

  bool m_componentCall = false;
  bool m_simulationCall = false;
  // The kind the icon was made as, whose text its default title is (a
  // later change of kind keeps that title).
  bool m_titleComponent = false;
  bool m_titleSimulation = false;
  std::unique_ptr<Targets> m_targets;
  bvflow::CompactText m_macro;
  ArgumentList m_arguments;
  bvflow::CompiledExpression m_call{bve::ExprMode::kCall};
  BVE_InstrList m_code;
};
