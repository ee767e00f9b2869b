// The interrupt icon's texts, generated code, interrupt passes and dialog.
#include "flowchart/icons/interrupt.h"
#include "base/text/names.h"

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
#include "uiseam/texts.h"

namespace bvflow {
namespace {

// The device's source called `name`; false (and `source` empty) when the
// device is missing or has none.
bool FindSource(const PMPICDevice* device, const std::wstring& name, BvDeviceInterrupt& source) {
  const int index = device ? device->FindInterrupt(name) : -1;
  if (index < 0) return false;
  device->GetInterrupt(source, index);
  return true;
}

// One code text of the interrupt: the user's for a custom interrupt, else
// the device source's (none without the source).
std::wstring InterruptCode(const CustomInterrupt& settings, const std::wstring& custom,
                           std::wstring BvDeviceInterrupt::*device) {
  if (settings.custom) return custom;
  BvDeviceInterrupt source;
  return FindSource(OpenTargetDeviceNow(), settings.name, source) ? source.*device : std::wstring();
}

// The escapes of code texts: backslash-n a line feed, backslash-t a tab;
// carriage returns go.
void UnescapeCode(std::wstring& text) {
  bvtext::ReplaceAll(text, L"\\n", L"\n");
  bvtext::ReplaceAll(text, L"\\t", L"\t");
  bvtext::ReplaceAll(text, L"\r", L"");
}

// A comment line already filled with the interrupt's label, followed by
// code: "%n" in either names the handler macro, then the escapes are
// turned into characters.
std::wstring CommentedCode(std::wstring comment, const std::wstring& code, const std::wstring& handler) {
  comment += code;
  bvtext::ReplaceAll(comment, L"%n", handler);
  UnescapeCode(comment);
  return comment;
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
  return LoadStringText(m_enabled ? txt::kInterruptEnabled : txt::kInterruptDisabled) + L" " + DisplayName();
}

std::wstring PMInterruptCmd::GetLabelText() const {
  std::wstring text =
      LoadStringText(m_enabled ? txt::kInterruptEnabled : txt::kInterruptDisabled) + L"\n" + DisplayName();
  if (m_enabled && !m_settings.call.empty())
    text += L"\n" + LoadStringText(txt::kCallMacro) + L" " + m_settings.call + L"()";
  return text;
}

std::wstring PMInterruptCmd::GetTooltip(int32_t detail, const bvflow::TraceItem*) const {
  switch (detail) {
    case 0: return GetCCodeFragment(0, 0);
    case 1: return bvflow::TitledTooltip(*this, txt::kInterruptTitle, GetShortText());
    case 2: return GetPseudoCodeFragment(0, 0);
    default: return {};
  }
}

// ---------------------------------------------------------------------------
// Generated code

std::wstring PMInterruptCmd::GetCCodeFragment(int32_t indent, int32_t) const {
  const PMPICDevice* device = bvflow::OpenTargetDeviceNow();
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
    text = L"//" + LoadStringText(txt::kInterruptUnknown) + L"\n";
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

void PMInterruptCmd::WriteInterruptHandlers(std::vector<std::wstring>& texts) {
  if (!m_enabled) return;
  const std::wstring code =
      bvflow::InterruptCode(m_settings, m_settings.customHandler, &BvDeviceInterrupt::handlerCode);
  const std::wstring comment = FormatOneText(L"//Handler code for [%s]\n", DisplayName());
  texts.push_back(bvflow::CommentedCode(comment, code, m_settings.call) + L"\n\n");
}

void PMInterruptCmd::WriteInterruptSetup(std::vector<std::wstring>& texts) {
  if (!m_enabled) return;
  const std::wstring code =
      bvflow::InterruptCode(m_settings, m_settings.customSetup, &BvDeviceInterrupt::globalCode);
  if (code.empty()) return;
  // The language library's text is a template for the label alone.
  const std::wstring comment =
      FormatOneText(L"//" + LoadStringText(txt::kInterruptSetupComment) + L"\n", DisplayName());
  texts.push_back(bvflow::CommentedCode(comment, code, m_settings.call) + L"\n");
}

void PMInterruptCmd::CollectVarUsage(const bve::ComponentView*, bool skip, bvflow::VarUsageSink* usage) {
  if (!skip && usage && !m_settings.call.empty())
    usage->Add(this, UsageComponentMacro, m_settings.call, false);
}

bool PMInterruptCmd::CheckDeviceFit(const PMPICDevice& device, PMCommand*& offender) {
  if (m_settings.custom || device.FindInterrupt(m_settings.name) >= 0) return true;
  offender = this;
  return false;
}

void PMInterruptCmd::FitToDevice(const PMPICDevice& device) {
  if (m_settings.custom) return;
  // A device without the source offers no edges and no pins.
  BvDeviceInterrupt source;
  device.GetInterrupt(source, device.FindInterrupt(m_settings.name));
  const int32_t cfg = source.changeConfig;
  bool changed = false;

  const int32_t t = m_settings.trigger;
  if (t < 1 || t > 3 || !(cfg & (1 << (t - 1)))) {
    // The edges the device allows, both preferred to rising to falling.
    int32_t fitted = 0;
    if (cfg & 2) fitted = 2;
    if (cfg & 1) fitted = 1;
    if (cfg & 4) fitted = 3;
    changed = true;  // a trigger the device does not allow is a fitting, even 0 to 0
    m_settings.trigger = fitted;
  }

  // The mask bytes of the device's ports (all of them when it sets no
  // limit), never beyond the icon's maps.
  const int32_t bytesPerPort = (PortRef::GetRegisterBits() + 7) / 8;
  const int32_t ports = PortRef::GetPortCount();
  const size_t limit = ports < 0 ? CustomInterrupt::kMaskBytes
                                 : std::min<size_t>(size_t(ports) * size_t(std::max(bytesPerPort, 0)),
                                                    CustomInterrupt::kMaskBytes);
  constexpr auto capable = &BvDeviceInterrupt::MaskByte;
  const bool selectable = (cfg & 8) != 0;
  for (size_t k = 0; k < limit; ++k) {
    const uint8_t hi = selectable ? uint8_t(m_settings.maskhi[k] & capable(source.risingMask, k)) : 0xFF;
    const uint8_t lo = selectable ? uint8_t(m_settings.masklo[k] & capable(source.fallingMask, k)) : 0xFF;
    if (hi != m_settings.maskhi[k] || lo != m_settings.masklo[k]) changed = true;
    m_settings.maskhi[k] = hi;
    m_settings.masklo[k] = lo;
  }
  if (changed) SetFlag(kFlagModified, true, false);
}

void PMInterruptCmd::RenameIdentifier(const std::wstring& oldName, const std::wstring& newName,
                                      uint32_t kind) {
  if (!(kind & bve::kRenameMacro) || oldName.empty() || !bvtext::SameName(m_settings.call, oldName)) return;
  m_settings.call = newName;
  SetFlag(kFlagModified, true, false);
}

void PMInterruptCmd::CollectInterrupts(bvflow::NameListModel* list, const std::wstring& name,
                                       CustomInterrupt* settings) {
  if (!m_enabled || !m_settings.custom) return;
  if (list) {
    if (bvflow::FindItemByPrefix(*list, m_settings.customName) < 0)
      list->items.push_back(m_settings.customName);
    return;
  }
  if (!settings || !bvtext::SameName(name, m_settings.customName)) return;
  settings->customExtra = m_settings.customExtra;
  settings->customHandler = m_settings.customHandler;
  settings->customEnable = m_settings.customEnable;
  settings->customDisable = m_settings.customDisable;
}

// ---------------------------------------------------------------------------
// Properties

bool PMInterruptCmd::EditProperties(void* parent, int32_t) {
  bvflow::IconEditors* editors = bvflow::GetModelServices().editors;
  if (!editors) return false;
  bvflow::InterruptPropertiesModel model(*this);
  return model.Finish(editors->EditInterrupt(model, parent));
}
