// PMDelayCmd: the delay icon. It pauses the program for the value of an
// expression counted in microseconds, milliseconds or seconds.
//
// In the simulation the wait is real time: the icon's end instruction runs
// again and again until the time has passed, so the run (and interrupt
// macros) go on around it. While the run is halted and stepped the delay
// passes at once and advances the engine's step count by the steps the
// target's clock would spend on it. In generated C it becomes calls of the
// target library's delay macros.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "expression/compiler/calculation.h"
#include "expression/machine/instrlist.h"
#include "flowchart/model/command.h"

class PMExecCore;

// The run-time state of one delay icon. The icon owns it; its two engine
// instructions refer to it. Compiling sets it up afresh.
struct DelayTiming {
  enum State : uint32_t { kIdle = 0, kWaiting = 1, kReleased = 2 };

  // Written by the release pass on another thread while the engine's thread
  // reads it on every pass of the end instruction.
  std::atomic<uint32_t> state{kIdle};
  uint32_t startTick = 0;  // tick count when the current wait began
  double msPerUnit = 1.0;
  uint32_t durationMs = 0;
  // Counts of the high-resolution counter; 0 when the tick count times it.
  uint32_t counterDuration = 0;
  int64_t counterStart = 0;
  // The simulation run whose engine began the current wait (null: another
  // engine): its free steps may end at the wait, to sleep through it.
  PMExecCore* run = nullptr;
};

namespace bvflow {

// Delay units as stored in the archive's "type".
enum DelayUnit : uint32_t { kDelayMicroseconds = 0, kDelayMilliseconds = 1, kDelaySeconds = 2 };

// A stored unit outside 0 to 2 counts as milliseconds everywhere: timing,
// macros and texts.
uint32_t EffectiveDelayUnit(uint32_t unit);
// The interface text of a unit (txt::kMicroseconds, kMilliseconds, kSeconds).
std::wstring GetDelayUnitText(uint32_t unit);

// The clock that stepped delays are counted in when the project has no
// target device.
inline constexpr uint32_t kDefaultDelayClockHz = 20'000'000;
// Engine steps that one millisecond stands for at the clock:
// (clock / 2 + 2500000) / 1000 (12500 at 20 MHz, 4500 at 4 MHz).
uint32_t DelayStepsPerMs(uint32_t clockHz);

// The requirements on the delay's expression field: not empty and, when
// constant, within the range; the value a 32-bit literal integer.
inline constexpr uint32_t kDelayFieldChecks = 0x400004;
inline constexpr int64_t kDelayFieldMin = 0, kDelayFieldMax = 2000;
inline constexpr uint32_t kDelayFieldType = 0x120;

}  // namespace bvflow

// Starts a delay: pops the length, and either passes at once or begins the
// wait that the end instruction completes.
class BVE_Instr_Delay_Start : public BVE_Instr {
 public:
  explicit BVE_Instr_Delay_Start(DelayTiming& timing)
      : BVE_Instr(bve::Opcode::DelayStart), m_timing(timing) {}
  int32_t Execute(int32_t position, BVE_Core* engine) override;
  std::wstring Text(int32_t) const override { return L"DelayStart"; }
  BVE_Instr* Clone() const override { return new BVE_Instr_Delay_Start(m_timing); }

 private:
  DelayTiming& m_timing;
};

// Repeats itself until the wait that the start instruction began is over.
// In a free step of the simulation task it ends the step instead, when the
// wait's end lies more than kSleepAtLeast ahead: the task sleeps until then
// and the next step finds the wait over (or repeats it, woken early).
// Shorter waits, and every wait while an interrupt timer counts the steps,
// repeat the instruction as before.
class BVE_Instr_Delay_End : public BVE_Instr {
 public:
  // Counts of the performance counter (a quarter of a millisecond): a wait
  // this short ends sooner than a sleep's wake-up would come.
  static constexpr int64_t kSleepAtLeast = 2500;

  explicit BVE_Instr_Delay_End(DelayTiming& timing) : BVE_Instr(bve::Opcode::DelayEnd), m_timing(timing) {}
  int32_t Execute(int32_t position, BVE_Core* engine) override;
  std::wstring Text(int32_t) const override { return L"DelayLoop"; }
  BVE_Instr* Clone() const override { return new BVE_Instr_Delay_End(m_timing); }

 private:
  DelayTiming& m_timing;
};

class PMDelayCmd : public PMCommand {
 public:
  BV_DECLARE_ARCHIVE_CLASS(PMDelayCmd);

  // One millisecond.
  PMDelayCmd();
  PMDelayCmd(uint32_t unit, const std::wstring& expression);
  ~PMDelayCmd() override;

  uint32_t GetUnit() const { return m_unit; }
  void SetUnit(uint32_t unit) { m_unit = unit; }
  std::wstring GetExpressionText() const { return m_expression.GetText(); }
  void SetExpression(const std::wstring& text) {
    m_expression.Check(text, bve::ExprMode::kExpression, false);
  }
  std::wstring GetUnitText() const { return bvflow::GetDelayUnitText(m_unit); }
  const DelayTiming& Timing() const { return m_timing; }
  const BVE_InstrList& DelayCode() const { return m_delayCode; }

  const char* GetArchiveGroup() const override { return "flowline"; }
  const char* GetArchiveClass() const override { return "delay"; }
  void Serialize(CBvArchive& archive) override;
  std::wstring GetLabelText() const override;
  std::wstring GetTooltip(int32_t detail, const bvflow::TraceItem* item) const override;
  bool GetValidatorData(bvflow::FieldChecks& checks) override;
  bool ApplyValidatorData(bvflow::FieldChecks& checks) override;
  bool AppendCode(bvflow::CompileContext* context, BVE_InstrList& list) override;
  bool CompileCode(bvflow::CompileContext* context, std::wstring& error) override;
  void ReleaseCode(bvflow::CompileContext*) override { m_timing.state = DelayTiming::kReleased; }
  void WriteCCode(bvflow::CodeContext* context, bvflow::SourceWriter& writer, int32_t indent,
                  int32_t extra) override;
  void WritePseudoCode(bvflow::CodeContext* context, bvflow::SourceWriter& writer, int32_t indent,
                       int32_t extra) override;
  std::wstring GetClassName() const override { return L"PMDelayCmd"; }
  int32_t GetTypeId() const override { return kIconDelay; }
  std::wstring GetCCodeFragment(int32_t indent, int32_t extra) const override;
  std::wstring GetPseudoCodeFragment(int32_t indent, int32_t extra) const override;
  void RenameIdentifier(const std::wstring& oldName, const std::wstring& newName, uint32_t kind) override;
  bool SwapCallArguments(const std::wstring& macro, bool countOnly, int32_t first, int32_t second) override;
  void CollectVarUsage(const bve::ComponentView* component, bool skip, bvflow::VarUsageSink* usage) override;

 private:
  uint32_t DefaultTitleId() const override;
  uint32_t m_unit = bvflow::kDelayMilliseconds;
  // Generating C text compiles the expression to learn its result.
  mutable Calculation m_expression;
  DelayTiming m_timing;
  BVE_InstrList m_delayCode;
};
