// The interrupt icon's archive form, its fitting to the device after a
// load, its compilation, and the instruction that arms or removes the run's
// interrupt trigger.
#include <algorithm>

#include "archive/archive.h"
#include "base/text/convert.h"
#include "base/text/names.h"
#include "base/text/textutils.h"
#include "device/numtext.h"
#include "device/picdevice.h"
#include "flowchart/icons/interrupt.h"
#include "flowchart/model/iconfactory.h"
#include "flowchart/model/portvars.h"
#include "flowchart/sim/execcontext.h"
#include "platform/sys/clock.h"
#include "uiseam/texts.h"

BV_IMPLEMENT_ARCHIVE_CLASS(PMInterruptCmd, "flowline", "interrupt");

namespace bvflow {
namespace {

PMCommand* MakeInterrupt(PMFlowline&) { return new PMInterruptCmd; }

const IconMakerRegistration s_maker(IconTypeResourceMap().at(kIconInterrupt), &MakeInterrupt);

}  // namespace

std::wstring InterruptNamePattern(const std::wstring& name) {
  // Stays empty for a name with none of these prefixes; FitNameToDevice then has nothing to search
  // for and disables the icon.
  std::wstring pattern;
  // A later match replaces an earlier one.
  if (bvtext::NameStartsWith(name, L"PORT")) pattern = L"PORT*";
  if (bvtext::NameStartsWith(name, L"TMR")) pattern = L"TMR*";
  if (bvtext::NameStartsWith(name, L"RB")) pattern = L"RB*";
  if (bvtext::NameStartsWith(name, L"INT")) pattern = L"INT*";
  return pattern;
}

// With prescale 8, no rollover, a device overflow of 256 and no postscale, the product is 8 x 256
// x 1 = 2048; a frequency of 10,000,000 scales it to 2048 x 10,000,000 / 80,000,000 = 256 steps.
uint32_t InterruptTimerPeriod(const CustomInterrupt& settings, int32_t deviceOverflow, int64_t frequency) {
  const uint64_t pre = settings.prescale > 0 ? uint64_t(settings.prescale) : 1;
  // A device interrupt whose description gives no overflow counts to 256.
  const uint64_t overflow = deviceOverflow > 0 ? uint64_t(deviceOverflow) : 256;
  const uint64_t roll = settings.rollover > 0 ? uint64_t(settings.rollover) : overflow;
  const uint64_t post = settings.postscale > 0 ? uint64_t(settings.postscale) : 1;
  // Each factor is below 2^32, and so is the product of the first two: the
  // product of three may not be, so it saturates rather than wraps.
  uint64_t p = pre * roll;
  // The limit is tested by division before multiplying, because a wrapped product could no longer
  // be told from a small one.
  p = post && p > UINT64_MAX / post ? UINT64_MAX : p * post;
  if (frequency > 0) {
    const uint64_t f = uint64_t(frequency);
    p = p > UINT64_MAX / f ? (p / 80'000'000) * f : p * f / 80'000'000;
  }
  // The floor comes after the scaling, which can round down to 0: a product of 1 at 10,000,000
  // gives 0 and so ends at 50.
  p = std::max<uint64_t>(p, 50);
  return p > UINT32_MAX ? UINT32_MAX : uint32_t(p);
}

}  // namespace bvflow

PMInterruptCmd::PMInterruptCmd() {
  m_code.SetCommand(this, 0);
  UseDefaultTitle();
  // Cleared last, so that a newly built icon does not count as modified whatever the steps above
  // did to the flag.
  SetFlag(kFlagModified, false, false);
}

PMInterruptCmd::~PMInterruptCmd() = default;

// Loading and storing must keep the same layout: the enable flag, the source name and, for an
// enabling icon, the handler macro, then either a "custom" or a "settings" block. The presence of
// the "custom" block is itself the stored form of the custom flag.
void PMInterruptCmd::Serialize(CBvArchive& archive) {
  PMCommand::Serialize(archive);
  if (archive.IsLoading()) {
    uint32_t enable = 0;
    archive.Attribute("enable", "0") >> enable;
    m_enabled = enable != 0;
    archive.Attribute("name", "") >> m_settings.name;
    if (m_enabled) archive.Attribute("call", "") >> m_settings.call;
    m_settings.custom = archive.HasBlock("custom");
    if (m_settings.custom) {
      CBvArchiveBlock block(archive, "custom");
      archive.Attribute("name", "") >> m_settings.customName;
      archive.Attribute("handler", "") >> m_settings.customHandler;
      archive.Attribute("enable", "") >> m_settings.customEnable;
      archive.Attribute("disable", "") >> m_settings.customDisable;
    } else if (archive.HasBlock("settings")) {
      CBvArchiveBlock block(archive, "settings");
      archive.Attribute("timer", "0") >> m_settings.timer;
      archive.Attribute("prescale", "0") >> m_settings.prescale;
      archive.Attribute("postscale", "0") >> m_settings.postscale;
      archive.Attribute("rollover", "0") >> m_settings.rollover;
      archive.Attribute("bitcount", "0") >> m_settings.bitcount;
      archive.Attribute("trigger", "0") >> m_settings.trigger;
      // Both masks are cleared before the copy, so a shorter stored value leaves the remaining
      // bytes without pins; a longer one is cut at the size of the map.
      for (auto [key, mask] :
           {std::pair{"maskhi", &m_settings.maskhi}, std::pair{"masklo", &m_settings.masklo}}) {
        mask->fill(0);
        const BvByteBuffer bytes = archive.ReadAttribute(key, "").ToBytes();
        std::copy_n(bytes.Data(), std::min(bytes.Size(), mask->size()), mask->begin());
      }
      size_t next = 0;
      // Option blocks carry no index: the first fills slot 0, the next slot 1, and so on. Reading
      // stops at the last slot or the last block, and slots without a block keep the value they
      // had.
      while (next < m_settings.options.size() && archive.HasBlock("option")) {
        CBvArchiveBlock option(archive, "option");
        archive.Attribute("value", "0") >> m_settings.options[next++];
      }
    }
    // Has to follow the reading of the name and the custom flag, since the fitting uses both. With
    // no target device open, the stored name is kept as it is.
    if (!m_settings.custom)
      if (const PMPICDevice* device = bvflow::OpenTargetDeviceNow()) FitNameToDevice(*device);
    return;
  }
  // The base has shown the store refusal; the attributes follow it.
  archive.WriteAttribute("enable", m_enabled);
  archive.WriteAttribute("name", m_settings.name);
  if (m_enabled) archive.WriteAttribute("call", m_settings.call);
  // A custom icon stores its code texts and returns, so its timer, trigger and mask values are not
  // written.
  if (m_settings.custom) {
    CBvArchiveBlock block(archive, "custom");
    archive.WriteAttribute("name", m_settings.customName);
    archive.WriteAttribute("handler", m_settings.customHandler);
    archive.WriteAttribute("enable", m_settings.customEnable);
    archive.WriteAttribute("disable", m_settings.customDisable);
    return;
  }
  // Stays in scope to the end of the function, so the option blocks written below nest inside it,
  // where loading looks for them.
  CBvArchiveBlock block(archive, "settings");
  archive.WriteAttribute("timer", m_settings.timer);
  archive.WriteAttribute("prescale", m_settings.prescale);
  archive.WriteAttribute("postscale", m_settings.postscale);
  archive.WriteAttribute("rollover", m_settings.rollover);
  archive.WriteAttribute("bitcount", m_settings.bitcount);
  archive.WriteAttribute("trigger", m_settings.trigger);
  archive.WriteBinaryAttribute("maskhi", m_settings.maskhi.data(), m_settings.maskhi.size());
  archive.WriteBinaryAttribute("masklo", m_settings.masklo.data(), m_settings.masklo.size());
  for (int32_t value : m_settings.options) {
    CBvArchiveBlock option(archive, "option");
    archive.WriteAttribute("value", value);
  }
}

// If "TMR7" is not a source of the device, the pattern "TMR*" is tried and the first match gives
// its name to the icon. A name the device knows is left untouched.
void PMInterruptCmd::FitNameToDevice(const PMPICDevice& device) {
  if (m_settings.custom || device.FindInterrupt(m_settings.name) >= 0) return;
  const std::wstring pattern = bvflow::InterruptNamePattern(m_settings.name);
  const int found = pattern.empty() ? -1 : device.FindInterruptByPattern(pattern);
  if (found < 0) {
    // This takes the icon itself out of use and leaves m_enabled alone, which says whether the
    // icon turns the interrupt on or off.
    SetFlag(kFlagDisabled, true, false);
    return;
  }
  BvDeviceInterrupt source;
  m_settings.name = device.GetInterrupt(source, found).ident;
}

// The instruction gets its own copy of the settings, so a later change to the icon reaches the run
// only after compiling again.
bool PMInterruptCmd::CompileCode(bvflow::CompileContext*, std::wstring&) {
  m_code.Clear();
  m_code.Add(new BVE_Instr_Interrupt(m_enabled, m_settings, this));
  return true;
}

// The code is handed over by move, so CompileCode has to fill m_code again before the next append.
bool PMInterruptCmd::AppendCode(bvflow::CompileContext* context, BVE_InstrList& list) {
  m_code.SetCommand(this, 0);
  list.MergeSourceMap(std::move(m_code), false);
  return PMCommand::AppendCode(context, list);
}

// ---------------------------------------------------------------------------
// The instruction.

BVE_Instr_Interrupt::BVE_Instr_Interrupt(bool enable, const CustomInterrupt& settings,
                                         const bve::CountedCommand* icon)
    : BVE_Instr(bve::Opcode::Interrupt),
      m_enable(enable),
      m_settings(settings),
      m_icon(icon),
      m_triggerName(Utf16ToUtf8(settings.name)) {}

std::wstring BVE_Instr_Interrupt::Text(int32_t) const {
  if (m_enable) return L"IntEn" + m_settings.name + L" : " + m_settings.call + L"()";
  return L"IntDis" + m_settings.name;
}

// Runs one enable or disable in the simulation. Without an execution core that has an owner, or
// without a target device, it does nothing and costs no steps.
int32_t BVE_Instr_Interrupt::Execute(int32_t, BVE_Core* engine) {
  auto* core = dynamic_cast<PMExecCore*>(engine);
  const PMPICDevice* device = bvflow::OpenTargetDeviceNow();
  if (!core || !core->GetOwner() || !device) return BVE_CONTINUE;

  uint32_t cost = 3;
  if (!m_enable) {
    // Removal needs just the name, so it works without looking up the source or the handler macro.
    core->RemoveTrigger(m_triggerName);
    engine->AddSteps(cost);
    return BVE_CONTINUE;
  }

  // The handler is looked up by name at each execution, in the innermost scope, so arming depends
  // on what that scope holds at that moment.
  const int index = device->FindInterrupt(m_settings.name);
  BVE_Globals& scope = engine->Innermost();
  const int32_t macroIndex = scope.macros.FindName(m_settings.call);
  BVE_Macro* macro = macroIndex < 0 ? nullptr : scope.macros.Get(size_t(macroIndex));
  if (index < 0 || !macro) {
    // Nothing to arm: the instruction costs its steps and says nothing.
    engine->AddSteps(cost);
    return BVE_CONTINUE;
  }

  BvDeviceInterrupt source;
  device->GetInterrupt(source, index);
  InterruptTrigger* trigger = core->GetInterruptTrigger(m_triggerName, scope.owner, macro);
  trigger->nestingLimit = 1;
  // Reset first, so that an interrupt without a timer keeps no period from an earlier arming.
  trigger->timerPeriod = 0;
  if (m_settings.timer) {
    cost = 10;
    trigger->timerPeriod =
        bvflow::InterruptTimerPeriod(m_settings, source.timerOverflow, bvsys::QueryPerformanceFrequency());
  }

  // The pins whose edges fire the interrupt, port by port: what the icon
  // selects and the device can signal. A trigger taken again starts from
  // no pins.
  trigger->portMask = 0;
  std::fill(std::begin(trigger->rising), std::end(trigger->rising), 0u);
  std::fill(std::begin(trigger->falling), std::end(trigger->falling), 0u);
  const size_t bytesPerPort = size_t(PortRef::GetRegisterBits() / 8) % 16;
  const size_t ports =
      std::min<size_t>(size_t(std::max(device->GetPortRecordCount(), 0)), InterruptTrigger::kMaxPorts);
  // Trigger 1 stands for rising edges, 2 for falling and 3 for both; with any other value no pin
  // is selected.
  const bool rising = m_settings.trigger == 1 || m_settings.trigger == 3;
  const bool falling = m_settings.trigger == 2 || m_settings.trigger == 3;
  constexpr auto capable = &BvDeviceInterrupt::MaskByte;
  for (size_t i = 0; i < ports; ++i) {
    uint32_t up = 0, down = 0;
    for (size_t j = 0; j < bytesPerPort; ++j) {
      // The maps hold the ports one after another, low byte first. With 16-bit registers the high
      // byte of port 2 is byte 2 x 2 + 1 = 5, and it lands in bits 8 to 15 of that port's word.
      const size_t k = i * bytesPerPort + j;
      // The device may have more ports than the icon's maps cover; pins beyond the maps are left
      // unselected.
      if (k >= CustomInterrupt::kMaskBytes) break;
      if (rising) up |= (uint32_t(m_settings.maskhi[k]) & capable(source.risingMask, k)) << (8 * j);
      if (falling) down |= (uint32_t(m_settings.masklo[k]) & capable(source.fallingMask, k)) << (8 * j);
    }
    trigger->rising[i] = up;
    trigger->falling[i] = down;
    // One bit per port with at least one selected pin: pins on ports 0 and 2 give 5.
    if (up || down) trigger->portMask |= 1u << i;
  }
  // Set for pin triggers alone; a trigger without pins keeps the threshold it came with.
  if (trigger->portMask) trigger->threshold = 1;
  // Armed last, once the period and the pins are complete.
  core->ArmTrigger(trigger);
  engine->AddSteps(cost);
  return BVE_CONTINUE;
}

uint32_t PMInterruptCmd::DefaultTitleId() const { return txt::kInterruptTitle; }
