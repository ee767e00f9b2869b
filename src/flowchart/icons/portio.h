// PMInputCmd and PMOutputCmd: the port input and output icons. The input
// reads a port of the target device (all of it, the bits of a mask or one
// pin) into a variable; the output writes an expression's value to a port.
// The generated C calls the target library's GET_PORT / SET_PORT macros; the
// simulation compiles an assignment to or from the port pseudo-variable
// ("$PORTA"), whose reads and writes reach the device's port state table.
#pragma once

#include <cstdint>
#include <string>

#include "device/portref.h"
#include "expression/machine/instrlist.h"
#include "flowchart/icons/compiledexpr.h"
#include "flowchart/model/command.h"

class PMPICDevice;

namespace bvflow {

// What the two port icons share; `input` tells the direction.
class PortTransferIcon : public PMCommand {
 public:
  explicit PortTransferIcon(bool input);
  ~PortTransferIcon() override;

  bool IsInput() const { return m_input; }
  PortRef GetPort() const { return m_port; }
  void SetPort(PortRef port) { m_port = PortRef::Raw(port.Value() & 0x7FFFFFFFu); }
  bool IsSingleBit() const { return m_singleBit; }
  bool IsMasked() const { return m_masked; }
  // Bit 0: one pin; bit 1: the bits of the mask.
  void SetMode(uint32_t mode) {
    m_singleBit = (mode & 1u) != 0;
    m_masked = (mode & 2u) != 0;
  }
  uint32_t GetMode() const { return (m_masked ? 2u : 0u) + (m_singleBit ? 1u : 0u); }
  int32_t GetMask() const { return m_mask; }
  void SetMask(int32_t mask) { m_mask = mask; }
  void SetExpression(const std::wstring& text) { m_expression.Check(text); }
  std::wstring GetExpressionText() const { return m_expression.GetText(); }
  // The assignment the simulation compiles, as built (empty until then).
  const std::wstring& GetSimulationText() const { return m_simText; }
  const BVE_InstrList& OwnCode() const { return m_code; }

  // The icon's label: the port part and the expression, with a line break
  // in the arrow when asked.
  std::wstring GetShortText(bool lineBreak) const;
  // Whether the icon's port and bits exist on the device; when not,
  // `offender` receives the icon.
  bool CheckDeviceFit(const PMPICDevice& device, PMCommand*& offender) override;

  const char* GetArchiveGroup() const override { return "flowline"; }
  // Loading refuses the icon (an archive error naming it and its macro)
  // after the base attributes; storing writes the attributes after the
  // base's refusal.
  void Serialize(CBvArchive& archive) override;
  std::wstring GetLabelText() const override { return GetShortText(false); }
  int32_t GetClassFlag() const override { return 1; }
  std::wstring GetTooltip(int32_t detail, const TraceItem* item) const override;
  // After the base entries: the port as "$PORTx", then the expression.
  bool GetValidatorData(FieldChecks& checks) override;
  bool ApplyValidatorData(FieldChecks& checks) override;
  bool AppendCode(CompileContext* context, BVE_InstrList& list) override;
  bool CompileCode(CompileContext* context, std::wstring& error) override;
  void ReleaseCode(CompileContext*) override {}
  void WriteCCode(CodeContext* context, SourceWriter& writer, int32_t indent, int32_t extra) override;
  void WritePseudoCode(CodeContext* context, SourceWriter& writer, int32_t indent, int32_t extra) override;
  std::wstring GetCCodeFragment(int32_t indent, int32_t extra) const override;
  std::wstring GetPseudoCodeFragment(int32_t indent, int32_t extra) const override;
  void RenameIdentifier(const std::wstring& oldName, const std::wstring& newName, uint32_t kind) override;
  bool SwapCallArguments(const std::wstring& macro, bool countOnly, int32_t first, int32_t second) override;
  // An input's expression is assigned (a write), an output's read.
  void CollectVarUsage(const bve::ComponentView* component, bool skip, VarUsageSink* usage) override;

 private:
  // Selection mask, shift, mask text and whether the masked form applies.
  struct Selection {
    uint32_t sel = 0;
    uint32_t shift = 0;
    std::wstring maskText;
    bool maskedForm = false;
  };
  Selection Select() const;
  std::wstring Letter() const { return std::wstring(1, m_port.GetLetter()); }

  bool m_input;
  // Completed in place when C code or pseudo-code is made.
  mutable PortRef m_port;
  bool m_singleBit = false;
  bool m_masked = false;
  int32_t m_mask = 0;
  CompiledExpression m_expression;
  std::wstring m_simText;
  CompiledExpression m_simCode{bve::ExprMode::kAssign};
  BVE_InstrList m_code;
};

}  // namespace bvflow

class PMInputCmd : public bvflow::PortTransferIcon {
 public:
  BV_DECLARE_ARCHIVE_CLASS(PMInputCmd);
  PMInputCmd() : PortTransferIcon(true) {}
  const char* GetArchiveClass() const override { return "input"; }
  std::wstring GetClassName() const override { return L"PMInputCmd"; }
  int32_t GetTypeId() const override { return kIconInput; }
};

class PMOutputCmd : public bvflow::PortTransferIcon {
 public:
  BV_DECLARE_ARCHIVE_CLASS(PMOutputCmd);
  PMOutputCmd() : PortTransferIcon(false) {}
  const char* GetArchiveClass() const override { return "output"; }
  std::wstring GetClassName() const override { return L"PMOutputCmd"; }
  int32_t GetTypeId() const override { return kIconOutput; }
};
