// The interrupt icon's texts, generated code, interrupt passes and dialog.
#include "flowchart/icons/interrupt.h"

namespace bvflow {

InterruptDialogRunner* SetInterruptDialogRunner(InterruptDialogRunner* runner) { return runner; }

InterruptPropertiesModel::InterruptPropertiesModel(PMInterruptCmd& icon) : m_icon(icon) {}

bool InterruptPropertiesModel::Finish(bool ok) { return ok; }

}  // namespace bvflow

std::wstring PMInterruptCmd::GetShortText() const { return {}; }
std::wstring PMInterruptCmd::GetLabelText() const { return {}; }
std::wstring PMInterruptCmd::GetTooltip(int32_t, const bvflow::TraceItem*) const { return {}; }
bool PMInterruptCmd::EditProperties(void*, int32_t) { return false; }
void PMInterruptCmd::WriteCCode(bvflow::CodeContext*, bvflow::SourceWriter&, int32_t, int32_t) {}
void PMInterruptCmd::WritePseudoCode(bvflow::CodeContext*, bvflow::SourceWriter&, int32_t, int32_t) {}
void PMInterruptCmd::WriteInterruptHandlers(std::vector<std::wstring>&) {}
void PMInterruptCmd::WriteInterruptSetup(std::vector<std::wstring>&) {}
void PMInterruptCmd::CollectVarUsage(const bve::ComponentView*, bool, bvflow::VarUsageSink*) {}
bool PMInterruptCmd::CheckDeviceFit(const PMPICDevice&, PMCommand*&) { return true; }
void PMInterruptCmd::FitToDevice(const PMPICDevice&) {}
void PMInterruptCmd::RenameIdentifier(const std::wstring&, const std::wstring&, uint32_t) {}
void PMInterruptCmd::CollectInterrupts(bvflow::NameListModel*, const std::wstring&, CustomInterrupt*) {}
std::wstring PMInterruptCmd::GetCCodeFragment(int32_t, int32_t) const { return {}; }
std::wstring PMInterruptCmd::GetPseudoCodeFragment(int32_t, int32_t) const { return {}; }
