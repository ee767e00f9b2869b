// The interrupt icon's texts, generated code, interrupt passes and dialog.
#include "flowchart/icons/interrupt.h"

#include <algorithm>
#include <utility>

#include "base/text/msgformat.h"
#include "base/text/numbers.h"
#include "base/text/textutils.h"
#include "device/picdevice.h"
#include "flowchart/checks/usagesink.h"
#include "flowchart/icons/calculation.h"
#include "flowchart/model/portvars.h"
#include "flowchart/model/varnamelists.h"
#include "uiseam/appmessagebox.h"

namespace bvflow {
namespace {

InterruptDialogRunner*& DialogRunner() {
  static InterruptDialogRunner* runner = nullptr;
  return runner;
}

// The open document's target device, or null.
const PMPICDevice* TargetDevice() {
  OpenTargetDevice* open = OpenTarget();
  return open ? open->GetTargetDevice() : nullptr;
}

// The device's source called `name`; false (and `source` empty) when the
// device is missing or has none.
bool FindSource(const PMPICDevice* device, const std::wstring& name, BvDeviceInterrupt& source) {
  const int index = device ? device->FindInterrupt(name) : -1;
  if (index < 0) return false;
  device->GetInterrupt(source, index);
  return true;
}

// The escapes of code texts: backslash-n a line feed, backslash-t a tab;
// carriage returns go.
void UnescapeCode(std::wstring& text) {
  bvtext::ReplaceAll(text, L"\\n", L"\n");
  bvtext::ReplaceAll(text, L"\\t", L"\t");
  bvtext::ReplaceAll(text, L"\r", L"");
}

// The code text that option table `i` of the source gives for the chosen
// value `v`: for the rollover table (whose value is the count itself) its
// first text as a number template, else the entry at v (the first entry
// for a value the table does not have).
std::wstring OptionCode(const BvDeviceInterrupt& source, size_t i, int32_t v) {
  const std::vector<BvDeviceInterrupt::OptionEntry>& entries = source.optionTables[i].entries;
  if (entries.empty()) return {};
  if (int32_t(i) + 1 == source.rolloverTable) return FormatOneNumber(entries[0].value, v);
  const size_t at = v < 0 || size_t(v) >= entries.size() ? 0 : size_t(v);
  return entries[at].value;
}

}  // namespace

InterruptDialogRunner* SetInterruptDialogRunner(InterruptDialogRunner* runner) {
  return std::exchange(DialogRunner(), runner);
}

InterruptPropertiesModel::InterruptPropertiesModel(PMInterruptCmd& icon)
    : title(icon.GetTitle()),
      comment(icon.GetComment()),
      enabled(icon.IsEnabling()),
      settings(icon.GetSettings()),
      m_icon(icon) {}

bool InterruptPropertiesModel::Finish(bool ok) {
  if (!ok) return false;
  m_icon.SetTitle(title);
  m_icon.SetComment(comment);
  m_icon.SetEnabling(enabled);
  m_icon.Settings() = settings;
  return true;
}

}  // namespace bvflow

// ---------------------------------------------------------------------------
// Texts

std::wstring PMInterruptCmd::GetShortText() const {
  return LoadStringText(m_enabled ? kIdsInterruptEnabled : kIdsInterruptDisabled) + L" " + DisplayName();
}

std::wstring PMInterruptCmd::GetLabelText() const {
  std::wstring text =
      LoadStringText(m_enabled ? kIdsInterruptEnabled : kIdsInterruptDisabled) + L"\n" + DisplayName();
  if (m_enabled && !m_settings.call.empty())
    text += L"\n" + LoadStringText(kIdsInterruptHandlerWord) + L" " + m_settings.call + L"()";
  return text;
}

std::wstring PMInterruptCmd::GetTooltip(int32_t detail, const bvflow::TraceItem*) const {
  switch (detail) {
    case 0: return GetCCodeFragment(0, 0);
    case 1: {
      std::wstring title = GetTitle();
      if (title.empty()) title = LoadStringText(kIdsInterruptTitle);
      return title + L":\n\n" + GetShortText();
    }
    case 2: return GetPseudoCodeFragment(0, 0);
    default: return {};
  }
}

// ---------------------------------------------------------------------------
// Generated code

std::wstring PMInterruptCmd::GetCCodeFragment(int32_t indent, int32_t) const {
  const PMPICDevice* device = bvflow::TargetDevice();
  std::wstring text;
  BvDeviceInterrupt source;
  if (m_settings.custom) {
    // The user's own texts go as they stand.
    if (m_enabled)
      text = (device ? device->ExpandText(L"interrupt.enable") : std::wstring()) + m_settings.customEnable +
             L"\n";
    else
      text = m_settings.customDisable + L"\n";
  } else if (!bvflow::FindSource(device, m_settings.name, source)) {
    text = L"//" + LoadStringText(kIdsInterruptUnknown) + L"\n";
  } else {
    auto expand = [&](const std::wstring& code) {
      return device->ExpandInterruptCode(code, source, m_settings);
    };
    if (m_enabled) {
      const size_t tables =
          size_t(std::clamp<int32_t>(source.optionTableCount, 0, BvDeviceInterrupt::kMaxOptionTables));
      for (size_t i = 0; i < tables && i < m_settings.options.size(); ++i)
        text += expand(bvflow::OptionCode(source, i, m_settings.options[i]));
      text += expand(device->ExpandText(L"interrupt.enable"));
    }
    text += expand(m_enabled ? source.enableCode : source.disableCode);
  }
  bvflow::UnescapeCode(text);
  IndentText(text, indent);
  return text;
}

std::wstring PMInterruptCmd::GetPseudoCodeFragment(int32_t indent, int32_t) const {
  std::wstring sentence = m_enabled ? L"ENABLE " : L"DISABLE ";
  if (m_settings.custom) sentence += L"CUSTOM ";
  sentence += L"INTERRUPT ";
  const std::wstring& shown = DisplayName();
  if (shown.empty()) {
    sentence += L"(N/A)";
  } else {
    sentence += shown;
    if (m_enabled) sentence += L" CALLING " + m_settings.call;
  }
  IndentText(sentence, indent);
  return sentence;
}

void PMInterruptCmd::WriteCCode(bvflow::CodeContext*, bvflow::SourceWriter& writer, int32_t indent,
                                int32_t extra) {
  bvflow::WriteIconItem(writer, this, kIconInterrupt, indent, GetCCodeFragment(indent, extra));
}

void PMInterruptCmd::WritePseudoCode(bvflow::CodeContext*, bvflow::SourceWriter& writer, int32_t indent,
                                     int32_t extra) {
  bvflow::WriteIconItem(writer, this, kIconInterrupt, indent, GetPseudoCodeFragment(indent, extra));
}

// ---------------------------------------------------------------------------
// Interrupt passes

void PMInterruptCmd::WriteInterruptHandlers(std::vector<std::wstring>&) {}
void PMInterruptCmd::WriteInterruptSetup(std::vector<std::wstring>&) {}
void PMInterruptCmd::CollectVarUsage(const bve::ComponentView*, bool, bvflow::VarUsageSink*) {}
bool PMInterruptCmd::CheckDeviceFit(const PMPICDevice&, PMCommand*&) { return true; }
void PMInterruptCmd::FitToDevice(const PMPICDevice&) {}
void PMInterruptCmd::RenameIdentifier(const std::wstring&, const std::wstring&, uint32_t) {}
void PMInterruptCmd::CollectInterrupts(bvflow::NameListModel*, const std::wstring&, CustomInterrupt*) {}

// ---------------------------------------------------------------------------
// Properties

bool PMInterruptCmd::EditProperties(void*, int32_t) { return false; }
