#include "flowchart/icons/delay.h"

#include <cmath>

#include "archive/archive.h"
#include "base/text/numbers.h"
#include "expression/values/types.h"
#include "flowchart/checks/usagesink.h"
#include "flowchart/icons/calculation.h"
#include "flowchart/icons/exprchecks.h"
#include "flowchart/model/flowline.h"
#include "flowchart/model/iconfactory.h"
#include "flowchart/sim/execcontext.h"
#include "platform/sys/clock.h"
#include "uiseam/texts.h"

BV_IMPLEMENT_ARCHIVE_CLASS(PMDelayCmd, "flowline", "delay");

namespace bvflow {
namespace {

// The macro pair of a unit: byte form (argument up to 255) and integer form
// (up to 32767).
struct DelayMacros {
  const wchar_t* byteForm;
  const wchar_t* intForm;
};

DelayMacros MacrosFor(uint32_t unit, bool watchdog) {
  switch (EffectiveDelayUnit(unit)) {
    case kDelayMicroseconds: return {L"QVI_DELAYBYTE_US", L"QVI_DELAYINT_US"};
    case kDelaySeconds:
      return watchdog ? DelayMacros{L"QVI_DELAYBYTEWDT_S", L"QVI_DELAYINTWDT_S"}
                      : DelayMacros{L"QVI_DELAYBYTE_S", L"QVI_DELAYINT_S"};
    default:
      return watchdog ? DelayMacros{L"QVI_DELAYBYTEWDT_MS", L"QVI_DELAYINTWDT_MS"}
                      : DelayMacros{L"QVI_DELAYBYTE_MS", L"QVI_DELAYINT_MS"};
  }
}

// One statement calling the macro: "NAME(argument);".
std::wstring MacroCall(const wchar_t* macro, const std::wstring& argument) {
  return macro + (L"(" + argument + L");");
}

double MsPerUnit(uint32_t unit) {
  switch (EffectiveDelayUnit(unit)) {
    case kDelayMicroseconds: return 0.001;
    case kDelaySeconds: return 1000.0;
    default: return 1.0;
  }
}

// The length in milliseconds, truncated; a length beyond what 32 bits hold
// waits as long as they allow rather than a wrapped, shorter time.
uint32_t DurationMs(int64_t value, double msPerUnit) {
  if (value <= 0) return 0;
  const double ms = std::trunc(double(value) * msPerUnit);
  return ms >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(ms);
}

// Whether the engine is the one of a simulation run that stands halted.
bool RunIsHalted(PMExecCore* core) {
  PMExecContext* run = core ? core->GetOwner() : nullptr;
  return run && run->IsHalted();
}

uint32_t TargetClock() {
  const ProjectDocument* document = GetModelServices().document;
  const uint32_t clock = document ? document->TargetClockHz() : 0;
  return clock ? clock : kDefaultDelayClockHz;
}

}  // namespace

uint32_t EffectiveDelayUnit(uint32_t unit) { return unit <= kDelaySeconds ? unit : kDelayMilliseconds; }

std::wstring GetDelayUnitText(uint32_t unit) {
  switch (EffectiveDelayUnit(unit)) {
    case kDelayMicroseconds: return LoadStringText(txt::kMicroseconds);
    case kDelaySeconds: return LoadStringText(txt::kSeconds);
    default: return LoadStringText(txt::kMilliseconds);
  }
}

uint32_t DelayStepsPerMs(uint32_t clockHz) { return (clockHz / 2 + 2500000u) / 1000u; }

}  // namespace bvflow

// ---- the engine instructions -------------------------------------------------------

int32_t BVE_Instr_Delay_Start::Execute(int32_t position, BVE_Core* engine) {
  // Popped in every case, so that the value stack stays balanced.
  const BVE_Cell cell = engine->PopRval(true);
  const uint32_t pastEnd = uint32_t(position) + 2;
  // A wait of this icon is in progress (the icon was entered again, from an
  // interrupt macro say) or its code was released: no second wait.
  if (m_timing.state.load() != DelayTiming::kIdle) {
    engine->GetTopState()->Jump(pastEnd);
    return BVE_CONTINUE;
  }
  m_timing.durationMs = bvflow::DurationMs(int64_t(cell.GetUnsigned()), m_timing.msPerUnit);
  m_timing.startTick = bvsys::GetTickCount();
  engine->AddSteps(1);
  if (m_timing.durationMs == 0) return BVE_CONTINUE;

  auto* core = dynamic_cast<PMExecCore*>(engine);
  if (bvflow::RunIsHalted(core)) {
    // Stepping: the delay passes at once, and the step count moves on by the
    // time it stands for, so that timers counted in steps see it pass.
    engine->AddSteps(bvflow::DelayStepsPerMs(bvflow::TargetClock()) * m_timing.durationMs);
    engine->GetTopState()->Jump(pastEnd);
    return BVE_CONTINUE;
  }

  const int64_t frequency = bvsys::QueryPerformanceFrequency();
  if (m_timing.durationMs <= 1000 && frequency > 0 && frequency < (int64_t(1) << 32)) {
    m_timing.counterStart = bvsys::QueryPerformanceCounter();
    m_timing.counterDuration = uint32_t(uint64_t(m_timing.durationMs) * uint64_t(frequency) / 1000u);
  } else {
    m_timing.counterDuration = 0;
  }
  m_timing.run = core;
  m_timing.state = DelayTiming::kWaiting;
  return BVE_CONTINUE;
}

int32_t BVE_Instr_Delay_End::Execute(int32_t position, BVE_Core* engine) {
  bool waiting = m_timing.state.load() == DelayTiming::kWaiting;
  // Counts of the performance counter left to wait.
  int64_t left = 0;
  if (waiting) {
    if (m_timing.counterDuration != 0) {
      // The whole 64-bit difference: a wait that crosses a 2^32 boundary of
      // the counter lasts its full length.
      const int64_t elapsed = bvsys::QueryPerformanceCounter() - m_timing.counterStart;
      waiting = elapsed >= 0 && elapsed < int64_t(m_timing.counterDuration);
      left = int64_t(m_timing.counterDuration) - elapsed;
    } else {
      const uint32_t elapsed = bvsys::GetTickCount() - m_timing.startTick;
      waiting = elapsed < m_timing.durationMs;
      left = int64_t(m_timing.durationMs - elapsed) * (bvsys::kPerfFrequency / 1000);
    }
  }
  if (waiting) {
    engine->AddSteps(1);
    engine->GetTopState()->Jump(uint32_t(position));
    PMExecCore* run = m_timing.run;
    if (run == engine && left > kSleepAtLeast && run->WaitsEndRun()) {
      // The wait ends when the counter reaches its end (for a wait timed
      // by the tick count: when the tick count does, at the start of the
      // millisecond it counts).
      const int64_t now = bvsys::QueryPerformanceCounter();
      const int64_t perMs = bvsys::kPerfFrequency / 1000;
      const int64_t until = m_timing.counterDuration != 0 ? m_timing.counterStart + m_timing.counterDuration
                                                          : (now / perMs) * perMs + left;
      run->NoteWaitEnd(until);
      return bvsim::kRunWaits;
    }
    return BVE_CONTINUE;
  }
  m_timing.state = DelayTiming::kIdle;
  return BVE_CONTINUE;
}

// ---- the icon ------------------------------------------------------------------------

namespace {

PMCommand* MakeDelay(PMFlowline&) { return new PMDelayCmd; }

const bvflow::IconMakerRegistration s_maker(IconTypeResourceMap().at(kIconDelay), &MakeDelay);

}  // namespace

PMDelayCmd::PMDelayCmd() : PMDelayCmd(bvflow::kDelayMilliseconds, L"1") {}

PMDelayCmd::PMDelayCmd(uint32_t unit, const std::wstring& expression) : m_unit(unit) {
  UseDefaultTitle();
  SetExpression(expression);
  SetFlag(kFlagModified, false, false);
}

PMDelayCmd::~PMDelayCmd() { m_delayCode.Clear(); }

void PMDelayCmd::Serialize(CBvArchive& archive) {
  PMCommand::Serialize(archive);
  if (archive.IsLoading()) {
    std::wstring text;
    archive.Attribute("exp") >> text;
    SetExpression(text);
    archive.Attribute("type") >> m_unit;
    return;
  }
  archive.WriteAttribute("exp", m_expression.GetText());
  archive.WriteAttribute("type", unsigned(m_unit));
}

std::wstring PMDelayCmd::GetLabelText() const {
  return L"  " + m_expression.GetText() + GetUnitText() + L"  ";
}

std::wstring PMDelayCmd::GetTooltip(int32_t detail, const bvflow::TraceItem*) const {
  switch (detail) {
    case 0: return GetCCodeFragment(0, 0);
    case 1: return bvflow::TitledTooltip(*this, txt::kDelayTitle, m_expression.GetText() + GetUnitText());
    case 2: return GetPseudoCodeFragment(0, 0);
    default: return {};
  }
}

bool PMDelayCmd::GetValidatorData(bvflow::FieldChecks& checks) {
  PMCommand::GetValidatorData(checks);
  // The value as written, whatever the unit.
  bvflow::ExpressionCheck check{m_expression.GetText(), bve::ExprMode::kExpression, bvflow::kDelayFieldChecks,
                                bvflow::kDelayFieldType};
  check.rangeMin = uint32_t(bvflow::kDelayFieldMin);
  check.rangeMax = uint32_t(bvflow::kDelayFieldMax);
  bvflow::AddExpressionCheck(checks, this, check);
  return true;
}

bool PMDelayCmd::ApplyValidatorData(bvflow::FieldChecks& checks) {
  PMCommand::ApplyValidatorData(checks);
  std::wstring text;
  bool checked = false;
  if (checks.TakeNext(text, checked) && checked) m_expression.Check(text, bve::ExprMode::kExpression, true);
  return true;
}

bool PMDelayCmd::CompileCode(bvflow::CompileContext*, std::wstring& error) {
  if (m_expression.RecompileFor(this) != 0) {
    error = m_expression.GetError();
    return false;
  }
  m_delayCode.Clear();
  m_timing.state = DelayTiming::kIdle;
  m_timing.startTick = 0;
  m_timing.durationMs = 0;
  m_timing.counterDuration = 0;
  m_timing.msPerUnit = bvflow::MsPerUnit(m_unit);
  const BVE_InstrList* code = m_expression.GetInstructions(this);
  // Without a value the start instruction would read an empty stack.
  if (!code || code->GetLength() == 0) {
    error = L"The delay has no length";
    return false;
  }
  m_delayCode.SetMaxDepth(m_delayCode.Append(*code, false));
  m_delayCode.Add(new BVE_Instr_Delay_Start(m_timing));
  m_delayCode.Add(new BVE_Instr_Delay_End(m_timing));
  return true;
}

bool PMDelayCmd::AppendCode(bvflow::CompileContext* context, BVE_InstrList& list) {
  m_delayCode.SetCommand(this, 0);
  list.MergeSourceMap(std::move(m_delayCode), false);
  return PMCommand::AppendCode(context, list);
}

std::wstring PMDelayCmd::GetCCodeFragment(int32_t indent, int32_t) const {
  const bvflow::ProjectDocument* document = bvflow::GetModelServices().document;
  const bvflow::DelayMacros forms = bvflow::MacrosFor(m_unit, document && document->UseWatchdog());
  // The C text first: producing it leaves the compiled result in the object.
  const std::wstring c = m_expression.GetCCode(const_cast<PMDelayCmd*>(this));
  const BVE_Var& result = m_expression.ResultVar();
  std::wstring text;
  if (result.Flags() & bve::kVarConst) {
    const int32_t v = int32_t(uint32_t(result.GetUnsigned(0, false)));
    if (v > 32767) {
      // Beyond the integer form: k chunks of 255 in a counted loop, then the
      // rest, so that the arguments sum to v and the text stays a few lines
      // whatever the length.
      const int32_t k = v / 255;
      text = L"{\n\tunsigned long QVLV_DELAY;\n\tfor (QVLV_DELAY=0; QVLV_DELAY<" + bvtext::DecimalText(k) +
             L"UL; QVLV_DELAY++)\n\t\t" + bvflow::MacroCall(forms.byteForm, L"255") + L"\n}";
      if (const int32_t rest = v - 255 * k)
        text += L"\n" + bvflow::MacroCall(forms.byteForm, bvtext::DecimalText(rest));
    } else if (v > 255) {
      text = bvflow::MacroCall(forms.intForm, c);
    } else if (v < 0) {
      // A negative length waits nothing; the byte macro never sees it.
      text = bvflow::MacroCall(forms.byteForm, L"0");
    } else {
      text = bvflow::MacroCall(forms.byteForm, c);
    }
  } else {
    text = bvflow::MacroCall((result.Type() & 0xFFu) <= 8 ? forms.byteForm : forms.intForm, c);
  }
  IndentText(text, indent);
  return text;
}

std::wstring PMDelayCmd::GetPseudoCodeFragment(int32_t indent, int32_t) const {
  std::wstring text = L"DELAY " + m_expression.GetText() + GetUnitText();
  IndentText(text, indent);
  return text;
}

void PMDelayCmd::WriteCCode(bvflow::CodeContext*, bvflow::SourceWriter& writer, int32_t indent,
                            int32_t extra) {
  bvflow::WriteIconItem(writer, this, kIconDelay, indent, GetCCodeFragment(indent, extra));
}

void PMDelayCmd::WritePseudoCode(bvflow::CodeContext*, bvflow::SourceWriter& writer, int32_t indent,
                                 int32_t extra) {
  bvflow::WriteIconItem(writer, this, kIconDelay, indent, GetPseudoCodeFragment(indent, extra));
}

void PMDelayCmd::RenameIdentifier(const std::wstring& oldName, const std::wstring& newName, uint32_t kind) {
  if (m_expression.RenameReference(oldName, newName, kind)) SetFlag(kFlagModified, true, false);
}

bool PMDelayCmd::SwapCallArguments(const std::wstring& macro, bool countOnly, int32_t first, int32_t second) {
  if (!m_expression.SwapCallArguments(macro, countOnly, first, second)) return false;
  SetFlag(kFlagModified, true, false);
  return true;
}

void PMDelayCmd::CollectVarUsage(const bve::ComponentView* component, bool skip,
                                 bvflow::VarUsageSink* usage) {
  if (!skip && usage) m_expression.GetVarUsage(component, GetMacro(), this, false, *usage);
}

uint32_t PMDelayCmd::DefaultTitleId() const { return txt::kDelayTitle; }
