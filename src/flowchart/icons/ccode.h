// PMCCodeCmd: the C code icon. It holds C source that the code generator
// copies into the generated program unchanged. The simulation cannot run C:
// the icon is one no-operation step, unless the C importer has converted
// the code into icons kept in the icon's branch, which then run in its
// place. Reverting removes what a conversion added.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "expression/machine/instrlist.h"
#include "flowchart/model/command.h"
#include "flowchart/model/flowline.h"

class PMCCodeCmd;

namespace bvflow {

// What the C code icon needs of the C importer.
class CCodeImporter {
 public:
  virtual ~CCodeImporter() = default;
  // Builds the icons of `code` into `branch` (after its BEGIN, before its
  // END). Names of local variables the conversion added to the macro go to
  // `addedLocals`; a connection point it created and entered in the macro's
  // label table goes to `addedLabel`. False when the code is not converted.
  virtual bool Convert(PMCCodeCmd& icon, const std::wstring& code, PMFlowline& branch,
                       std::vector<std::wstring>& addedLocals, PMCommand*& addedLabel) = 0;
  // The letter name of a connection point icon.
  virtual std::wstring ConnectionPointName(const PMCommand& point) const = 0;
  // Appends to the importer's error text.
  virtual void AddError(const std::wstring& text) = 0;
};

// Installs the importer (null: none, so nothing converts). Returns the
// previous one.
CCodeImporter* SetCCodeImporter(CCodeImporter* importer);

// Reverts every C code icon of the macros, depth first: what the document
// does at every start and stop of the simulation, so that converted icons
// never outlive a run.
void RevertCCodeIcons(const std::vector<PMFlowline*>& macros);

}  // namespace bvflow

class PMCCodeCmd : public PMCommand {
 public:
  BV_DECLARE_ARCHIVE_CLASS(PMCCodeCmd);

  // A new icon whose code invites the user to write code.
  PMCCodeCmd();
  // An icon with the code given (made by the C importer).
  explicit PMCCodeCmd(const std::wstring& code);
  ~PMCCodeCmd() override;

  const std::wstring& GetCode() const { return m_code; }
  void SetCode(const std::wstring& code) { m_code = code; }
  bool IsConverted() const { return m_converted; }
  bool IsGoto() const { return m_isGoto; }
  void SetGoto(bool on) { m_isGoto = on; }
  PMFlowline& Branch() { return m_branch; }
  const BVE_InstrList& OwnCode() const { return m_instructions; }

  // Runs the installed importer on the code; true when the branch then
  // holds the converted icons.
  bool Convert();
  // For a code that is a jump ("goto name;"): the connection point of the
  // macro whose C label is the one the macro's label names give for the
  // target; null (and the importer's error text extended) when none is.
  PMCommand* FindGotoTarget();
  // Removes what a conversion added (the connection point it entered, the
  // branch's icons, the locals); false when the icon is not converted.
  bool Revert();

  const char* GetArchiveGroup() const override { return "flowline"; }
  const char* GetArchiveClass() const override { return "native"; }
  void Serialize(CBvArchive& archive) override;
  std::wstring GetLabelText() const override { return m_code; }
  std::wstring GetTooltip(int32_t detail, const bvflow::TraceItem* item) const override;
  bool GetValidatorData(bvflow::FieldChecks& checks) override;
  bool ApplyValidatorData(bvflow::FieldChecks& checks) override;
  bool AppendCode(bvflow::CompileContext* context, BVE_InstrList& list) override;
  bool CompileCode(bvflow::CompileContext* context, std::wstring& error) override;
  bool IsStepTarget(bool atEnd) const override { return !atEnd && !GetFlag(kFlagDisabled, 0); }
  void WriteCCode(bvflow::CodeContext* context, bvflow::SourceWriter& writer, int32_t indent,
                  int32_t extra) override;
  void WritePseudoCode(bvflow::CodeContext* context, bvflow::SourceWriter& writer, int32_t indent,
                       int32_t extra) override;
  int32_t GetBranchCount() const override { return m_converted ? 1 : 0; }
  PMFlowline* GetBranch(int32_t index) const override;
  std::wstring GetClassName() const override { return L"PMCCodeCmd"; }
  int32_t GetTypeId() const override { return kIconCCode; }
  std::wstring GetCCodeFragment(int32_t indent, int32_t extra) const override;
  // Trims the icon's own code of blanks at both ends first.
  std::wstring GetPseudoCodeFragment(int32_t indent, int32_t extra) const override;

 private:
  uint32_t DefaultTitleId() const override;
  bool m_labelAdded = false;
  bool m_isGoto = false;
  PMCommand* m_addedLabel = nullptr;
  BVE_InstrList m_instructions;
  PMFlowline m_branch;
  bool m_converted = false;
  // The icon's C code: kept here, as the custom code of an icon is not.
  mutable std::wstring m_code;
  std::vector<std::wstring> m_addedLocals;
};
