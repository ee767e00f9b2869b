// PMInterruptCmd: the interrupt icon. It enables or disables one interrupt
// source of the target device, or a custom interrupt described by the
// user's code texts, and when it enables it names the macro that handles
// the interrupt. The generated C enables or disables the source and gathers
// its handler and set-up code; in simulation the icon is one
// BVE_Instr_Interrupt, which arms or removes the run's trigger for the
// interrupt: a timer period and pin-change masks after which the engine
// runs the handler macro.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/interrupt.h"
#include "expression/machine/instr.h"
#include "expression/machine/instrlist.h"
#include "flowchart/model/command.h"

class PMPICDevice;

class PMInterruptCmd;

namespace bvflow {

// The dialog's working copy of an icon's values (IconEditors::EditInterrupt).
class InterruptPropertiesModel {
 public:
  explicit InterruptPropertiesModel(PMInterruptCmd& icon);

  PMInterruptCmd& Icon() const { return m_icon; }
  std::wstring title;
  std::wstring comment;
  bool enabled = true;
  CustomInterrupt settings;

  // With ok: the icon takes the title, the comment, the enable flag and the
  // settings. Answers ok.
  bool Finish(bool ok);

 private:
  PMInterruptCmd& m_icon;
};

// The name pattern ("TMR*", ...) that a stored interrupt source name falls
// back to when the device has no source of that name; empty when there is
// none.
std::wstring InterruptNamePattern(const std::wstring& name);

}  // namespace bvflow

class PMInterruptCmd : public PMCommand {
 public:
  BV_DECLARE_ARCHIVE_CLASS(PMInterruptCmd);

  PMInterruptCmd();
  ~PMInterruptCmd() override;

  bool IsEnabling() const { return m_enabled; }
  void SetEnabling(bool on) { m_enabled = on; }
  const CustomInterrupt& GetSettings() const { return m_settings; }
  CustomInterrupt& Settings() { return m_settings; }
  const BVE_InstrList& OwnCode() const { return m_code; }

  // The interrupt's display name: the custom name or the source's.
  const std::wstring& DisplayName() const { return m_settings.DisplayName(); }
  // Enabled/disabled and the display name, on one line.
  std::wstring GetShortText() const;
  // A non-custom icon whose source the device does not have takes the
  // first source matching its name's pattern, or is disabled.
  void FitNameToDevice(const PMPICDevice& device);

  const char* GetArchiveGroup() const override { return "flowline"; }
  const char* GetArchiveClass() const override { return "interrupt"; }
  void Serialize(CBvArchive& archive) override;
  std::wstring GetLabelText() const override;
  int32_t GetClassFlag() const override { return 1; }
  std::wstring GetTooltip(int32_t detail, const bvflow::TraceItem* item) const override;
  bool AppendCode(bvflow::CompileContext* context, BVE_InstrList& list) override;
  bool CompileCode(bvflow::CompileContext* context, std::wstring& error) override;
  void ReleaseCode(bvflow::CompileContext*) override {}
  bool EditProperties(void* parent, int32_t extra) override;
  void WriteCCode(bvflow::CodeContext* context, bvflow::SourceWriter& writer, int32_t indent,
                  int32_t extra) override;
  void WritePseudoCode(bvflow::CodeContext* context, bvflow::SourceWriter& writer, int32_t indent,
                       int32_t extra) override;
  void WriteInterruptHandlers(std::vector<std::wstring>& texts) override;
  void WriteInterruptSetup(std::vector<std::wstring>& texts) override;
  // The handler macro is referenced (kind 8).
  void CollectVarUsage(const bve::ComponentView* component, bool skip, bvflow::VarUsageSink* usage) override;
  bool CheckDeviceFit(const PMPICDevice& device, PMCommand*& offender) override;
  void FitToDevice(const PMPICDevice& device) override;
  // A macro rename renames the handler.
  void RenameIdentifier(const std::wstring& oldName, const std::wstring& newName, uint32_t kind) override;
  void CollectInterrupts(bvflow::NameListModel* list, const std::wstring& name,
                         CustomInterrupt* settings) override;
  std::wstring GetClassName() const override { return L"PMInterruptCmd"; }
  int32_t GetTypeId() const override { return kIconInterrupt; }
  std::wstring GetCCodeFragment(int32_t indent, int32_t extra) const override;
  std::wstring GetPseudoCodeFragment(int32_t indent, int32_t extra) const override;

 private:
  uint32_t DefaultTitleId() const override;
  bool m_enabled = true;
  CustomInterrupt m_settings;
  BVE_InstrList m_code;
};

// Arms (enabling) or removes (disabling) the run's trigger of an interrupt
// source: a timer period in engine steps and the pins whose edges fire it.
class BVE_Instr_Interrupt : public BVE_Instr {
 public:
  // `icon` is the icon the instruction belongs to, for error entries (may
  // be null).
  BVE_Instr_Interrupt(bool enable, const CustomInterrupt& settings,
                      const bve::CountedCommand* icon = nullptr);
  int32_t Execute(int32_t position, BVE_Core* engine) override;
  std::wstring Text(int32_t position) const override;
  BVE_Instr* Clone() const override { return new BVE_Instr_Interrupt(m_enable, m_settings, m_icon); }

  bool Enables() const { return m_enable; }
  const CustomInterrupt& Settings() const { return m_settings; }

 private:
  bool m_enable;
  CustomInterrupt m_settings;
  const bve::CountedCommand* m_icon;
  std::string m_triggerName;  // the source's name as the run's triggers key it
};

namespace bvflow {

// The timer period of an interrupt in engine steps: prescale x rollover x
// postscale (each 1, or the device's overflow count for the rollover, when
// not positive; an overflow count that is not positive counts as 256), scaled by frequency / 80,000,000 when
// the frequency is positive, and at least 50.
uint32_t InterruptTimerPeriod(const CustomInterrupt& settings, int32_t deviceOverflow, int64_t frequency);

}  // namespace bvflow
