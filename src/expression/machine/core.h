// The stack machine, its public face: the engine (BVE_Core) with its stack of
// variable scopes, the global tables of variables and macros, and the run loop
// with step budgets, time slices, breakpoints and interrupt polling. A call
// frame is the engine's own (internal/frame.h); what others need of one is
// its execution state (execstate.h: list, position, temporaries, value
// stack), which the engine's inline fast paths use too.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "expression/machine/execstate.h"
#include "expression/machine/instrlist.h"
#include "expression/machine/objptrs.h"
#include "expression/machine/services.h"
#include "expression/values/cell.h"
#include "expression/values/var.h"

class BVE_Core;
class BVE_Frame;

// Variable id kinds (top four bits) and the index mask.
constexpr uint32_t BVE_ID_GLOBAL = 0x10000000u;
constexpr uint32_t BVE_ID_LOCAL = 0x20000000u;
constexpr uint32_t BVE_ID_PARAM = 0x40000000u;
constexpr uint32_t BVE_ID_INDEX_MASK = 0x0FFFFFFFu;

// Runtime error of a call that would nest deeper than the frame limit (a
// macro recursing without end). Reported through the runtime-error hook; an
// accepted report makes the call yield a void result without entering.
constexpr int32_t BVE_ERR_CALL_DEPTH = 19;
constexpr uint32_t BVE_MAX_FRAMES = 100000;

// Run results.
constexpr int32_t BVE_RUN_NONE = 0;    // no frame, position past the end, or stopped by an instruction
constexpr int32_t BVE_RUN_MORE = 1;    // budget or slice used up, or the stop list left
constexpr int32_t BVE_RUN_ENDED = 2;   // the top frame's list has ended, or an abort completed
constexpr int32_t BVE_RUN_BREAK = 16;  // stopped at a breakpoint

// Told when the frame that carries it is pushed and popped.
class BVE_MacroTracker {
 public:
  virtual ~BVE_MacroTracker() = default;
  virtual void OnEnter(BVE_Core* engine) = 0;
  virtual void OnLeave(BVE_Core* engine) = 0;
};

// What a call of a macro needs to know of the macro's tables, worked out
// once for the record: how many parameters and locals its frames hold and
// which local carries the return value.
struct BVE_FrameLayout {
  size_t params = 0;
  size_t locals = 0;
  int32_t returnIndex = -1;  // the local named "Return", or -1
};

// The frames of one layout that an engine keeps for the next calls: frames
// of calls that have returned, the last one first, each linked to the next
// through its own field (the engine owns them all).
struct BVE_SpareFrames {
  BVE_Frame* first = nullptr;
  const BVE_FrameLayout* layout = nullptr;
};

// What only some macro records use, kept apart so that the many plain
// flowchart macros of a program do not carry it: an inline macro's value and
// text (a component macro's target text), a library macro's path and calling
// convention, and the flags of an inline macro's declarations.
struct BVE_MacroSeldom {
  std::wstring source;
  BVE_Var value;
  std::wstring dllPath;
  wchar_t dllConvention = 0;
  uint32_t declaredFlags = 0;
};

// One named code unit of a global table: a flowchart macro, a component's
// exposed macro or an inline property macro.
class BVE_Macro {
 public:
  BVE_Macro() = default;
  BVE_Macro(const BVE_Macro&) = delete;
  BVE_Macro& operator=(const BVE_Macro&) = delete;
  // Records made with new are packed into shared blocks, one after the
  // other as a program's tables are filled, and go back with their blocks
  // as the tables are emptied, not one heap block each.
  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size) noexcept;
  // Deep copy: tables, value and a clone of the instructions.
  BVE_Macro* Clone() const;

  const std::wstring& Name() const { return name; }
  // Tables of macros are looked up by name; a record's name is set before it
  // joins a table and does not change there.
  static constexpr bool kIndexedByName = true;

  // The fields lie in the order the compile reads them: the list that the
  // macro's own compile fills and the owner it finds the record by, then
  // what the compile of a call of the macro reads, from a record found
  // anywhere in a program's table (whether the record has seldom fields,
  // then its tables, whose entries come first in each; the call takes the
  // name from the table's index), so that a call reads the record in two
  // cache lines and the macro's own compile, which reads the tables too, in
  // three or four. (The list comes first for the run's calls, which take its
  // address.)
  BVE_InstrList list;
  bve::MacroDefinition* owner = nullptr;

 private:
  std::unique_ptr<BVE_MacroSeldom> m_seldom;

 public:
  BVE_ObjPtrs<BVE_Var> params;
  BVE_ObjPtrs<BVE_Var> locals;
  std::wstring name;
  uint8_t componentKind = 0;
  uint8_t needsCompiling = 0;

  // The seldom used fields: read through Seldom() (empty ones when the
  // record has none), written through EditSeldom(), which makes them.
  const BVE_MacroSeldom& Seldom() const { return m_seldom ? *m_seldom : NoSeldom(); }
  BVE_MacroSeldom& EditSeldom() {
    if (!m_seldom) m_seldom = std::make_unique<BVE_MacroSeldom>();
    return *m_seldom;
  }
  bool HasSeldom() const { return m_seldom != nullptr; }

  // Asks for the lines of the blocks the record holds (depth 0: the list's
  // array and side block, the tables' arrays, the name's characters) or of
  // the blocks those lead to (depth 1), ahead of the record's delete: a
  // program's table of records emptied asks for them a few records ahead.
  void PrefetchOwned(int depth) const;

  // The layout of the record's frames: worked out when the record's tables
  // are filled, and again only when a table has changed its size since.
  const std::shared_ptr<const BVE_FrameLayout>& Layout() {
    if (!m_layout || m_layout->params != params.GetCount() || m_layout->locals != locals.GetCount())
      ComputeLayout();
    return m_layout;
  }
  void ComputeLayout();

  // The spare frames of the record's layout in the engine whose frame key
  // is `key` (see BVE_Core), found by the record's last call there, so that
  // the next call there takes a frame without looking the layout up. Any
  // other key (0: none yet) is looked up again; a new layout forgets it.
  // With it, the sum of the versions of the record's two tables then (see
  // BVE_ObjPtrs::Version: each only grows, so that the sum is the same only
  // while neither table has changed) and the layout's counts, which the
  // tables held then.
  struct SpareCache {
    uint64_t key = 0;
    BVE_SpareFrames* list = nullptr;
    uint64_t tables = 0;
    uint32_t params = 0;
    uint32_t locals = 0;
  };
  SpareCache spareCache;

 private:
  static const BVE_MacroSeldom& NoSeldom();

  std::shared_ptr<const BVE_FrameLayout> m_layout;
};

// The variable and macro tables of one engine.
class BVE_Globals {
 public:
  bve::ComponentView* component = nullptr;
  BVE_Core* owner = nullptr;
  int32_t scopeRefs = 0;
  BVE_ObjPtrs<BVE_Var> vars;
  BVE_ObjPtrs<BVE_Macro> macros;
  BVE_ObjPtrs<BVE_Macro> componentMacros;
  bool resizableTemps = false;
  // The program compiled into these tables calls the simulation API.
  bool callsApi = false;

  void RemoveAll() {
    callsApi = false;
    vars.RemoveAll();
    // A program's records and what they hold are made in the order of its
    // macros: the last ones first, as the compile left them.
    macros.RemoveAllFromLast();
    componentMacros.RemoveAll();
  }
};

// The engine's frame stack, the top frame last: a vector of frame pointers
// that also keeps where the entries it has room for end under the frame
// limit, so that the usual call tells by one compare that it may push one
// more frame, without a check of its own for the room.
class BVE_FrameStack {
 public:
  BVE_FrameStack() = default;
  BVE_FrameStack(const BVE_FrameStack&) = delete;
  BVE_FrameStack& operator=(const BVE_FrameStack&) = delete;
  ~BVE_FrameStack() { delete[] m_begin; }

  size_t size() const { return size_t(m_end - m_begin); }
  size_t capacity() const { return size_t(m_cap - m_begin); }
  bool empty() const { return m_end == m_begin; }
  BVE_Frame* back() const { return m_end[-1]; }
  BVE_Frame* operator[](size_t i) const { return m_begin[i]; }
  void pop_back() { --m_end; }
  void clear() { m_end = m_begin; }
  void push_back(BVE_Frame* f) {
    if (m_end == m_cap) [[unlikely]]
      Grow();
    *m_end++ = f;
  }
  // Whether one more frame is below the limit and the stack has room for
  // it.
  bool InRoom() const { return m_end < m_roomEnd; }
  // push_back onto a stack below its capacity (as InRoom tells).
  void PushInRoom(BVE_Frame* f) { *m_end++ = f; }
  // The number of frames below which InRoom may answer true.
  void SetLimit(size_t limit) {
    m_limit = limit;
    SetRoomEnd();
  }

 private:
  [[gnu::noinline]] void Grow() {
    const size_t n = size(), cap = capacity() ? capacity() * 2 : 16;
    BVE_Frame** const b = new BVE_Frame*[cap];
    if (n != 0) std::memcpy(b, m_begin, n * sizeof(BVE_Frame*));
    delete[] m_begin;
    m_begin = b;
    m_end = b + n;
    m_cap = b + cap;
    SetRoomEnd();
  }
  void SetRoomEnd() { m_roomEnd = m_begin + (m_limit < capacity() ? m_limit : capacity()); }

  BVE_Frame** m_begin = nullptr;
  BVE_Frame** m_end = nullptr;
  BVE_Frame** m_cap = nullptr;
  BVE_Frame** m_roomEnd = nullptr;
  size_t m_limit = 0;
};

class BVE_Core {
 public:
  using CellHook = void (*)(BVE_Core* engine, const BVE_Cell& cell);

  BVE_Core();
  virtual ~BVE_Core();
  BVE_Core(const BVE_Core&) = delete;
  BVE_Core& operator=(const BVE_Core&) = delete;

  // ---- subclass operations -------------------------------------------------
  virtual void Lock() {}
  virtual void Unlock() {}
  // Reports a runtime error at `position` (-1: the current one) about `cell`
  // (may be null). True: reported, execution goes on; false: the caller
  // raises BVE_Exception with the code.
  virtual bool OnRuntimeError(int32_t code, int32_t position, const BVE_Cell& cell);
  // May push handler frames; true when it did.
  virtual bool PollInterrupts(bool pending, bool overdue);
  virtual void OnInterruptDone() {}

  // ---- reset -----------------------------------------------------------------
  void Clear();

  // ---- scopes ----------------------------------------------------------------
  void PushScope(BVE_Core* engine, bool lock);
  bool PopScope();
  size_t ScopeCount() const { return m_scopes.size(); }
  BVE_Globals& Innermost() { return *m_innermost; }
  BVE_Globals* GlobalsAt(int32_t depth);
  BVE_Globals& OwnGlobals() { return m_globals; }
  void BindComponent(bve::ComponentView* c) { m_scopes.front().globals->component = c; }
  bve::ComponentView* BoundComponent() const { return m_innermost->component; }
  // The runtime engine of the innermost scope's bound component, or null.
  BVE_Core* BoundEngine() const;
  void SetResizableTemps(bool on) { m_innermost->resizableTemps = on; }
  bool GetResizableTemps() const { return m_innermost->resizableTemps; }
  // Locks every scope's engine (first to last) / unlocks them (last to first).
  // The list of scopes is read under this engine's own lock: push and pop
  // scopes only while holding it. With `ownHeld` the caller holds this
  // engine's own lock already: the base scope is counted but not locked
  // again (and not unlocked by the matching UnlockScopes(true)).
  void LockScopes(bool ownHeld = false) {
    // The usual run of a component's call under the caller's lock: the base
    // scope alone, counted.
    if (ownHeld && m_scopes.size() == 1) [[likely]] {
      ++m_scopes.front().locks;
      return;
    }
    LockAllScopes(ownHeld);
  }
  void UnlockScopes(bool ownHeld = false) {
    if (ownHeld && m_scopes.size() == 1) [[likely]] {
      if (m_scopes.front().locks > 0) --m_scopes.front().locks;
      return;
    }
    UnlockAllScopes(ownHeld);
  }

  // ---- frames ----------------------------------------------------------------
  BVE_Frame* CallMacro(int32_t scopeDepth, bve::MacroDefinition* flowline);
  void PushMacroFrame(BVE_Macro* record, BVE_MacroTracker* tracker);
  void PushOwnedFrame(bve::MacroDefinition* owner, BVE_Macro* record);
  void PushEmptyFrame();
  // Gives the top frame `list` to run from position 0, with the temporaries
  // it needs reserved. Nothing without a frame.
  void SetTopList(BVE_InstrList* list);
  void PushFrame(const BVE_Frame& frame);
  bool PopFrame();
  // The return of the top frame's call: the frame goes back to the spare
  // frames, and what it returns (its return variable, or 0 when it declares
  // none) goes to the place its caller pushed for the result, on top of the
  // caller's value stack. Nothing goes there when the frame's result goes to
  // nobody; with no frame left below, it is noted as LastReturnOfRun.
  void ReturnFromCall();
  // The usual return made without a call: a frame of a call made from the
  // frame below it, which carries no tracker and no scope, returns a scalar
  // of its layout's return variable into the caller's temporary that its
  // call instruction made the place for the result (still on top of the
  // caller's stack), an unnamed scalar of the value's size, while no read
  // hook watches. True when made as ReturnFromCall makes it; false,
  // with nothing changed, else.
  bool QuickReturn();
  // A call or return instruction that went neither EnterCall's own way nor
  // QuickReturn's notes so (see m_plainFrameStep).
  void NotePlainFrameStep(bool plain) { m_plainFrameStep = plain; }
  static void CopyFrameValues(const BVE_Frame& from, BVE_Frame& to);
  // Builds a frame for a record (not pushed): a frame of the same layout that
  // has returned is built again in place, else a new one. The engine keeps
  // every frame it builds until Clear.
  BVE_Frame* BuildFrame(bve::MacroDefinition* owner, BVE_Macro* record, BVE_MacroTracker* tracker);
  // Pushes a built frame: its tracker's OnEnter, then on the frame stack.
  void PushBuiltFrame(BVE_Frame* frame);
  // Binds argument i of a frame being built: by value into the frame's own
  // parameter copy, or by reference to the caller's cell (macro-call rules).
  static void BindArgument(BVE_Frame& frame, size_t i, const BVE_Cell& value);
  // The call of `record` that a call instruction of the top frame makes:
  // takes `count` arguments off the top frame's value stack (the top cell
  // binds parameter 0; each read as PopRval reads it, checked when its
  // parameter is by reference) and binds them as BindArgument does, pushes
  // the caller's place for the result (temporary `resultTemp`, made void as
  // PushTempVoid makes it), then pushes the callee's frame. Answers
  // BVE_FRAMES.
  int32_t EnterCall(BVE_Macro* record, uint32_t count, uint32_t resultTemp, bool inRoom);
  // Pushes a frame for the record of that name in `table` and binds `count`
  // arguments (args[0] to parameter 0). False, pushing nothing, when there is
  // no such record or its parameter count differs.
  bool CallMacroWithArgs(BVE_Globals& table, const std::wstring& name, int32_t count, const BVE_Cell* args);
  // Runs a call of `record` made from outside the machine to its end, as
  // the engine's only frame: `count` arguments (args[0] to parameter 0,
  // bound as BindArgument binds them), no budget, and again while it stops
  // at a breakpoint. The frame is the one the record's last call left among
  // the spare frames, its variables made again from the record's in place.
  // Answers the last Run answer; what the return handed back is
  // LastReturnOfRun. The engine is left without frames, also when an
  // exception passes. -1, running nothing, when the engine has frames or
  // the record takes another number of arguments. `ownLockHeld` as for Run.
  int32_t RunCallAlone(BVE_Macro* record, uint32_t count, BVE_Var* args, bool ownLockHeld);
  size_t FrameCount() const { return m_frames.size(); }
  // Keeps every frame alive while a call made from one of them is under
  // way: a Clear meanwhile (a runtime rebuilt by the call) takes the frames
  // off the engine but frees them only when the last pin goes, so the
  // caller may write into its frame until then.
  class FramePin {
   public:
    explicit FramePin(BVE_Core& engine) : m_engine(engine) { ++engine.m_framePins; }
    ~FramePin() {
      if (--m_engine.m_framePins == 0 && !m_engine.m_heldFrames.empty()) [[unlikely]]
        m_engine.ReleaseHeldFrames();
    }
    FramePin(const FramePin&) = delete;
    FramePin& operator=(const FramePin&) = delete;

   private:
    BVE_Core& m_engine;
  };
  // True when one more frame may be entered. At the frame limit the error is
  // reported for the instruction at `position`; false when the report was
  // accepted (the caller then skips the call), an exception when declined.
  bool MayEnterFrame(int32_t position) {
    if (HasRoomForFrame()) [[likely]]
      return true;
    return FrameLimitReached(position);
  }
  // Whether one more frame is below the frame limit (nothing reported).
  bool HasRoomForFrame() const { return m_frames.size() < m_maxFrames; }
  void SetFrameLimit(uint32_t n) {
    m_maxFrames = n;
    m_frames.SetLimit(n);
  }
  // HasRoomForFrame, and room on the frame stack for one more frame.
  bool HasFrameInRoom() const { return m_frames.InRoom(); }
  BVE_Frame* TopFrame() const { return m_frames.empty() ? nullptr : m_frames.back(); }
  // The execution state of the top frame; null without a frame.
  BVE_VarBlock* GetTopState() const { return m_top; }
  BVE_Frame* GetScopeFrame() const;
  // The top frame's result goes to nobody: its return leaves the value stack
  // of the code below it alone (a handler that interrupted that code).
  void DiscardTopResult();
  bve::MacroDefinition* CurrentFlowline() const;
  bve::CountedCommand* CurrentCommand(bool* kind) const;
  bve::CountedCommand* CommandAt(int32_t position, bool* kind) const;
  void SetViewScopeDepth(int32_t d) { m_viewScopeDepth = d; }
  uint32_t StepCount() const { return m_steps; }
  void AddSteps(uint32_t n) {
    m_steps += n;
    ++m_pollEpoch;
  }

  // ---- what the handle collector scans ----------------------------------------
  // Calls `visit` with each variable that the engine's call frames hold, from
  // the current frame outwards: per frame the variable of each argument cell
  // (`throughCell` true), then the frame's parameters and locals, then the
  // variable of each cell on its value stack (`throughCell` true). A visit
  // that answers false ends the walk. The first scope's variables are
  // GlobalsAt(0)->vars.
  using HeldVarVisitor = bool (*)(void* context, const BVE_Var& var, bool throughCell);
  void VisitFrameVariables(HeldVarVisitor visit, void* context) const;

  // ---- value stack (the top frame's) ----------------------------------------
  void Push(const BVE_Cell& c) { m_top->stack.Push(c); }
  void PushVar(BVE_Var* v) { m_top->stack.Push(BVE_Cell(0, 0, v)); }
  BVE_Cell Pop() {
    BVE_CellStack& s = m_top->stack;
    if (s.Count() == 0) return BVE_Cell(0, 0, &s_popNull);
    BVE_Cell c = s.Top();
    s.Drop(1);
    return c;
  }
  [[gnu::always_inline]] BVE_Cell PopRval(bool check) {
    BVE_CellStack& s = m_top->stack;
    if (s.Count() == 0) [[unlikely]]
      return BVE_Cell(0, 0, &s_popRvalNull);
    BVE_Cell c = s.Top();
    s.Drop(1);
    if (m_readHook || (check && (!c.var || !(c.var->Flags() & bve::kVarHasValue)))) [[unlikely]]
      ReadChecked(c, check);
    return c;
  }
  BVE_Cell PeekRval(uint32_t depth) {
    BVE_Cell c = Peek(depth);
    if (m_readHook) m_readHook(this, c);
    if (!c.var || !(c.var->Flags() & bve::kVarHasValue)) ReportUninitialised(c);
    return c;
  }
  BVE_Cell Peek(uint32_t depth) const {
    BVE_CellStack& s = m_top->stack;
    if (depth >= s.Count()) return BVE_Cell(0, 0, &s_peekNull);
    return s.Get(depth);
  }
  // The cell at that depth for changing in place (the stack must hold it).
  BVE_Cell& PeekRef(uint32_t depth) { return m_top->stack.At(depth); }
  void PopN(uint32_t n) {
    BVE_CellStack& s = m_top->stack;
    s.Drop(n < s.Count() ? n : s.Count());
  }
  uint32_t StackDepth() const { return m_top ? m_top->stack.Count() : 0; }

  // ---- temporaries of the top frame -------------------------------------------
  [[gnu::always_inline]] void PushTempSigned(uint32_t index, uint32_t flags, int64_t v) {
    if (!PushTempInt32(index, flags, bve::kTypeS32, uint32_t(uint64_t(v))))
      PushTempSignedSlow(index, flags, v);
  }
  [[gnu::always_inline]] void PushTempUnsigned(uint32_t index, uint32_t flags, uint64_t v) {
    if (!PushTempInt32(index, flags, bve::kTypeU32, uint32_t(v))) PushTempUnsignedSlow(index, flags, v);
  }
  [[gnu::always_inline]] void PushTempFloat(uint32_t index, uint32_t flags, double v) {
    const float f = float(v);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    if (!PushTempInPlace(index, flags, bve::kTypeFloat, bits)) PushTempFloatSlow(index, flags, v);
  }
  void PushTempText(uint32_t index, uint32_t flags, const std::string& text);
  void PushTempValue(uint32_t index, uint32_t flags, const BVE_A& value);
  void PushTempVar(uint32_t index, uint32_t flags, const BVE_Var& value);
  void PushTempVoid(uint32_t index);
  void PushTempKeep(uint32_t index);
  BVE_Var* GetTemp(uint32_t index) const {
    return m_top && index < m_top->temps.size() ? &m_top->temps[index] : nullptr;
  }

  // ---- running -----------------------------------------------------------------
  // Runs the top frame. `ownLockHeld`: the caller holds this engine's own
  // lock for the whole run (a component runtime's event call), which the run
  // then does not take again.
  int32_t Run(uint32_t budget, uint32_t sliceMs, const BVE_InstrList* stopList, bool ownLockHeld = false);
  int32_t PopResult(BVE_Cell& out);
  int32_t PopInto(BVE_Var& v);
  // What the return of a frame handed back when no frame was left below it
  // to take the value: `returned` set, and `value` the frame's return
  // variable (null: the macro declares none, its value is 0). The variable
  // stays with the engine's spare frames until the next call is built, so
  // a caller reads it right after the run. Cleared by ForgetLastReturn.
  struct LastReturn {
    bool returned = false;
    const BVE_Var* value = nullptr;
  };
  const LastReturn& LastReturnOfRun() const { return m_lastReturn; }
  void ForgetLastReturn() { m_lastReturn = LastReturn(); }
  void NoteLastReturn(const BVE_Var* value) { m_lastReturn = LastReturn{true, value}; }

  // ---- requests and settings -----------------------------------------------------
  void RequestAbort() {
    m_abort.store(true, std::memory_order_relaxed);
    NoteWatchChange();
  }
  bool AbortRequested() const { return m_abort.load(std::memory_order_relaxed); }
  void SetRunTo(bve::CountedCommand* c) {
    m_runTo.store(c, std::memory_order_relaxed);
    NoteWatchChange();
  }
  bve::CountedCommand* GetRunTo() const { return m_runTo.load(std::memory_order_relaxed); }
  void SetHooks(CellHook read, CellHook write, void* data) {
    ++m_pollEpoch;
    m_readHook = read;
    m_writeHook = write;
    m_hookData = data;
    NoteUsualCallKey();
  }
  CellHook ReadHook() const { return m_readHook; }
  CellHook WriteHook() const { return m_writeHook; }
  void* HookData() const { return m_hookData; }
  // Interrupt words: the mask ANDed with the pending request bits, the step
  // of the last timed poll and the interval of timed polls (0 or -1: none).
  uint32_t InterruptMask() const { return m_interruptMask; }
  uint32_t PendingInterrupts() const { return m_pendingInterrupts; }
  uint32_t LastPollStep() const { return m_lastPollStep; }
  uint32_t PollInterval() const { return m_pollInterval; }
  void SetInterruptMask(uint32_t m) {
    m_interruptMask = m;
    SetPendingMasked(m_pendingInterrupts & m_interruptMask);
  }
  void SetPendingInterrupts(uint32_t p) {
    m_pendingInterrupts = p;
    SetPendingMasked(m_pendingInterrupts & m_interruptMask);
  }
  void SetLastPollStep(uint32_t s) {
    m_lastPollStep = s;
    ++m_pollEpoch;
  }
  void SetPollInterval(uint32_t n) {
    ++m_pollEpoch;
    m_pollInterval = n;
    // A span of all ones is never exceeded: 0 disables timed polls as -1 does.
    m_pollSpan = n == 0 ? 0xFFFFFFFFu : n;
  }
  // Fused execution of instruction groups (on by default). Off, every
  // instruction runs on its own; the results are the same either way.
  // (The frames' copies for the chain hold the groups or not: a change
  // leaves them to be made again.)
  void SetFusion(bool on) {
    if (on != m_fuse) BVE_InstrList::NewCodeEpoch();
    m_fuse = on;
  }
  bool Fusion() const { return m_fuse; }
  int32_t InlineDepth() const { return m_inlineDepth; }
  void AddInlineDepth(int32_t d) { m_inlineDepth += d; }
  // Position of the instruction being executed in the top frame's list.
  int32_t ExecPosition() const { return m_execPos; }

  // ---- the shared empty cells --------------------------------------------------
  // A variable that no instruction may change: the shared empty cells' and
  // this engine's sink for out-of-range accesses.
  bool IsProtected(const BVE_Var* v) const {
    return v == &s_popNull || v == &s_popRvalNull || v == &s_peekNull || v == &m_rangeSink;
  }
  // A cell that reads zero and ignores writes (an out-of-range access that the
  // runtime-error hook let through).
  BVE_Cell RangeSinkCell() {
    m_rangeSink.SetFlags(bve::kVarEvaluated | bve::kVarAssigned);
    return BVE_Cell(0, 0, &m_rangeSink);
  }
  static const BVE_Var& PopNullVar() { return s_popNull; }
  static const BVE_Var& PopRvalNullVar() { return s_popRvalNull; }

  // ---- loading a component's program ------------------------------------------
  void Reset(bve::ComponentView* component, bool runInitialisers);
  void DeclareGlobals(bve::ComponentView* component, uint32_t flags);
  void DeclareMacros(uint32_t flags);
  void DeclareVariables(bve::MacroDefinition* flowline, uint32_t flags);
  void DeclareComponentMacros(uint32_t flags);
  void DeclareExposedMacros(bve::ComponentView* component, uint32_t flags);
  void AddComponentHandles(bve::ComponentView* component);
  void DeclarePropertyMacros(bve::ComponentView* component);
  BVE_Macro* DeclareInlineMacro(const std::wstring& name, const std::wstring& text, uint32_t flags);
  // The same with an expression compiled already: the record's list is built
  // from it at once.
  BVE_Macro* DeclareInlineMacro(const std::wstring& name, const bve::CompileResult& compiled, uint32_t flags);
  bool InitVariable(BVE_Macro* record);
  void BuildInlineList(BVE_Macro* record, const bve::CompileResult* result, uint32_t entryFlags);
  void InitVariables();
  static BVE_Var* AddVariable(BVE_ObjPtrs<BVE_Var>& table, uint32_t idBase, const std::wstring& ownerName,
                              const bve::VarDeclaration& decl, uint32_t flags);
  static void SetupVariable(BVE_Var* v, uint32_t id, const bve::VarDeclaration& decl, uint32_t flags);
  static BVE_Var* AddVariableCopy(BVE_ObjPtrs<BVE_Var>& table, uint32_t idBase, const BVE_Var& v,
                                  uint32_t flags);
  bool RemoveGlobals(uint32_t value, uint32_t mask, bool all);
  std::wstring Dump();
  // Top frame's parameter (its argument cell), then local, then innermost
  // global of that name. False when none.
  bool FindVariable(const std::wstring& name, bool inFrame, bool inGlobals, BVE_Cell& out);

 protected:
  friend class BVE_ScopeLock;

  template <bool kStopList>
  int32_t RunBurst(uint32_t budget, uint32_t& budgetStart, const BVE_InstrList* stopList, int32_t entryInline,
                   bool& more);
  void ReportUninitialised(const BVE_Cell& c);
  // The list the run is in (code, groups, state, length) is the caller's:
  // a chain that goes on across a call or a return leaves it the new top
  // frame's.
  template <bool kStopList>
  uint32_t RunChain(const BVE_ObjPtrs<BVE_Instr>::Packet*& code, BVE_FusedTable& fused, BVE_VarBlock*& st,
                    uint32_t& len, uint32_t budget, uint32_t& budgetStart, const BVE_InstrList* stopList,
                    int32_t& result);
  friend struct BVE_FusedExec;
  // The room of RunChain after a call or a return (one step) when the step
  // changed nothing the room was measured by; 0 when it is to be measured
  // again (or ends there).
  [[gnu::noinline]] uint32_t RoomAfterFrameStep(uint32_t room) const;
  // Counts the command of an instruction's source list (once per entry into
  // its range).
  [[gnu::always_inline]] void CountSource(const BVE_InstrList* src) {
    if (src != m_lastSource) [[unlikely]]
      CountEntry(src);
  }
  // CountSource's work when the source list has changed.
  [[gnu::always_inline]] void CountEntry(const BVE_InstrList* src) {
    m_lastSource = src;
    if (!src) return;
    CountSlotEntry(src->GetCountSlot());
  }
  // CountEntry's work on the counter of the list entered.
  [[gnu::always_inline]] void CountSlotEntry(bve::CountSlot* slot) {
    // A range counted last is not counted again while the run stays in it,
    // and one whose command is not counted (id -1, or none) leaves the last
    // counted one as it was, so that the range around it is not counted
    // again when the run comes back.
    if (slot == m_lastCounted) return;
    const uint8_t state = slot->State();
    if (state != 0) [[unlikely]] {
      if (state & bve::CountSlot::kNotCounted) return;
      // The macro-call command that a return comes back into counted its
      // execution when the call was made.
      if (m_returned) {
        m_lastCounted = slot;
        return;
      }
    }
    m_lastCounted = slot;
    bve::CountedCommand::CountInto(slot->count);
  }
  // Counts what a series counts when every group of it ran all its steps
  // (see BVE_FusedCounts), as CountSource counts the source lists of its
  // groups one after the other, and leaves no source list counted last, as
  // the count of the series' own record (which has none) does after it.
  [[gnu::always_inline]] void CountSeries(const BVE_FusedCounts& c) {
    if (c.epoch.load(std::memory_order_relaxed) != bve::CountSlot::Epoch()) [[unlikely]]
      return CountSeriesAfterChange(c);
    CountSeriesPlain(c);
  }
  // CountSeries while every counter's state is 0: each but the first is
  // counted, and the first unless the run stays in the range counted last.
  // (The maximum is read once: the series' counts are made one after the
  // other by this thread alone.)
  [[gnu::always_inline]] void CountSeriesPlain(const BVE_FusedCounts& c) {
    bve::CountSlot* const* p = c.counters;
    bve::CountSlot* const* const end = p + c.size;
    if (p != end) {
      if (c.first == m_lastSource || *p == m_lastCounted) ++p;
      if (p != end) {
        m_lastCounted = end[-1];
        uint32_t most = bve::CountedCommand::GetMaxCount();
        // (Unrolled: a count is a few instructions, as many as the loop's.)
#pragma GCC unroll 4
        do
          bve::CountedCommand::CountInto((*p)->count, most);
        while (++p != end);
      }
    }
    m_lastSource = nullptr;
    m_returned = false;
  }
  // CountSeries after a change of some counter's state since the series was
  // built: the states are read again (and when every one is 0, the series
  // keeps the epoch read before them, so that it counts the usual way again
  // until the next change), and when one is not 0 each counter is
  // counted as CountSlotEntry counts it, the first (when it is the first
  // group's) with the return into a call icon noted before, the others
  // after the first group's count, which clears it.
  [[gnu::noinline]] void CountSeriesAfterChange(const BVE_FusedCounts& c) {
    bve::CountSlot* const* p = c.counters;
    bve::CountSlot* const* const end = p + c.size;
    const uint64_t epoch = bve::CountSlot::EpochOfStates();
    uint8_t states = 0;
    for (bve::CountSlot* const* q = p; q != end; ++q) states |= (*q)->State();
    if (states == 0) {
      c.epoch.store(epoch, std::memory_order_relaxed);
      return CountSeriesPlain(c);
    }
    if (c.first != &c) {
      if (c.first != m_lastSource) CountSlotEntry(*p);
      ++p;
    }
    m_returned = false;
    for (; p != end; ++p) CountSlotEntry(*p);
    m_lastSource = nullptr;
  }
  // Whether every step is to be watched (kWatch of RunChain): 1 while any
  // break flag or a run-to target is set, else 0.
  uint8_t WatchFlagsSet() const {
    return BVE_BreakFlags::AnySet() || m_runTo.load(std::memory_order_relaxed) != nullptr ? 1 : 0;
  }
  // The epoch of what RunChain watches after jumps back (see m_watchEpoch).
  uint32_t WatchEpoch() const { return m_watchEpoch.load(std::memory_order_acquire); }
  void NoteWatchChange() { m_watchEpoch.fetch_add(1, std::memory_order_release); }
  // The pending requests the mask lets through: a change is one RunChain
  // watches.
  void SetPendingMasked(uint32_t masked) {
    if (masked == m_pendingMasked) return;
    m_pendingMasked = masked;
    NoteWatchChange();
  }
  // The read hook and the initialisation check of a popped value.
  [[gnu::noinline]] void ReadChecked(const BVE_Cell& c, bool check);
  [[gnu::noinline]] bool FrameLimitReached(int32_t position);
  // Re-creates a 32-bit integer temporary in place when it already has that
  // shape (the usual case: operator results reuse their slot). False: use
  // the general path.
  [[gnu::always_inline]] bool PushTempInt32(uint32_t index, uint32_t flags, uint32_t type, uint32_t bits) {
    BVE_VarBlock* st = m_top;
    if (index >= st->temps.size()) [[unlikely]]
      return false;
    return PushTempInPlace(index, flags, type, bits);
  }
  // A 32-bit integer or float scalar temporary made in place when its slot
  // holds a scalar of one of those types already (integer and float results
  // of one expression share slots).
  static bool Is32BitScalarType(uint32_t t) {
    return t == bve::kTypeS32 || t == bve::kTypeU32 || t == bve::kTypeFloat;
  }
  [[gnu::always_inline]] bool PushTempInPlace(uint32_t index, uint32_t flags, uint32_t type, uint32_t bits) {
    BVE_VarBlock* st = m_top;
    if (index >= st->temps.size()) [[unlikely]]
      return false;
    BVE_Var& t = st->temps[index];
    // (The types of Is32BitScalarType, one element of four bytes held.)
    if (!t.IsScalar32()) [[unlikely]]
      return false;
    // A 32-bit scalar already (temporaries are never named): only the type
    // code, id, port, flags and value change.
    // (A temporary's flags tell of a value.)
    t.Remake4Valued(type, index, TempFlags(flags), bits);
    st->stack.Push(BVE_Cell(0, 0, &t));
    return true;
  }
  void PushTempSignedSlow(uint32_t index, uint32_t flags, int64_t v);
  void PushTempUnsignedSlow(uint32_t index, uint32_t flags, uint64_t v);
  void PushTempFloatSlow(uint32_t index, uint32_t flags, double v);
  // PopFrame's work on an engine that has a frame; true when a frame is left.
  bool PopTop();
  void LockAllScopes(bool ownHeld);
  void UnlockAllScopes(bool ownHeld);
  void RefreshTop();
  // BuildFrame's work; the first `boundLater` parameters are left for the
  // caller to make from the record as it binds them.
  BVE_Frame* MakeFrame(bve::MacroDefinition* owner, BVE_Macro* record, BVE_MacroTracker* tracker,
                       size_t boundLater);
  uint32_t TempFlags(uint32_t flags) const { return flags | (m_innermost->resizableTemps ? 0x402u : 0x002u); }
  BVE_Var& TempSlot(uint32_t index);

  struct ScopeNode {
    BVE_Globals* globals = nullptr;
    int32_t locks = 0;
  };

  const BVE_InstrList* m_lastSource = nullptr;  // source list of the last counting step
  // The counter of the range counted last (a command and kind).
  const bve::CountSlot* m_lastCounted = nullptr;
  bool m_returned = false;
  // The frame stack, the top frame last. Every frame the engine has made,
  // on the stack or among the spare frames, is one of m_ownFrames.
  BVE_FrameStack m_frames;
  std::vector<std::unique_ptr<BVE_Frame>> m_ownFrames;
  // Pins of FramePin, and the frames a Clear took off while one was held.
  uint32_t m_framePins = 0;
  std::vector<std::unique_ptr<BVE_Frame>> m_heldFrames;
  void ReleaseHeldFrames();
  // A frame made for the engine for that layout (may be null), kept by it
  // until Clear, which joins the spare frames of the layout when it returns.
  BVE_Frame* NewFrame(const std::shared_ptr<const BVE_FrameLayout>& layout);
  // Frames of calls that have returned, by the layout they were built for,
  // reused by the next calls of that layout.
  using SpareList = BVE_SpareFrames;
  std::unordered_map<const BVE_FrameLayout*, SpareList> m_spareFrames;
  // Tells this engine's lists of spare frames from any other engine's and
  // from those it had before its last Clear: no two are ever given the same
  // key, so that a record's SpareCache names a list only while that list
  // is there.
  uint64_t m_frameKey = 0;
  // The frame key while no read hook watches, else one that no record's
  // SpareCache holds: the usual call compares the record's key with it
  // alone, and goes the general way while a read hook watches.
  uint64_t m_usualCallKey = 0;
  static constexpr uint64_t kNoUsualCall = UINT64_MAX;
  void NoteUsualCallKey() { m_usualCallKey = m_readHook ? kNoUsualCall : m_frameKey; }
  // The parts of EnterCall apart from the usual call, each of which goes on
  // to the call's end, so that the usual call keeps no register of its own
  // across them (see EnterCall).
  int32_t CallGenerally(BVE_Macro* record, uint32_t count, uint32_t resultTemp);
  int32_t CallFromLocal(BVE_Macro* record, BVE_Frame* frame, size_t i, uint32_t count, uint32_t resultTemp);
  int32_t CallFromArgument(BVE_Macro* record, BVE_Frame* frame, uint32_t i, uint32_t count, uint32_t resultTemp);
  int32_t BindThenEnter(BVE_Macro* record, BVE_Frame* frame, uint32_t count, uint32_t resultTemp, bool inRoom);
  int32_t EnterFrame(BVE_Macro* record, BVE_Frame* frame, BVE_Cell* argSlot, bool byValue, uint32_t resultTemp,
                     bool inRoom);
  int32_t EnterFrameGenerally(BVE_Macro* record, BVE_Frame* frame, BVE_Cell* argSlot, bool byValue,
                              uint32_t resultTemp);
  int32_t EnterInto(BVE_VarBlock* caller, BVE_Frame* frame, BVE_Cell* argSlot, bool byValue, uint32_t resultTemp);
  // The lists of m_spareFrames last used, by a few bits of their layout's
  // address, so that a call does not hash into the map (the map's entries
  // stay where they are until Clear empties both).
  struct SpareSlot {
    const BVE_FrameLayout* layout = nullptr;
    SpareList* list = nullptr;
  };
  static constexpr size_t kSpareSlots = 16;
  SpareSlot m_spareSlots[kSpareSlots];
  SpareList& SparesFor(const BVE_FrameLayout* layout);
  // The spare frames of the record's layout (worked out again when its
  // tables have changed size), noted in the record's SpareCache.
  SpareList& SparesOf(BVE_Macro* record);
  std::vector<ScopeNode> m_scopes;
  BVE_Globals m_globals;
  BVE_Globals* m_innermost = nullptr;
  BVE_VarBlock* m_top = nullptr;
  // Whether the last call or return instruction made the usual call
  // (EnterCall's own way) or the usual return (QuickReturn), which change
  // neither the scopes nor their tables: the chain reads it right after
  // such a step, and takes up the top frame without looking at the scopes
  // again.
  bool m_plainFrameStep = false;
  int32_t m_viewScopeDepth = 0;
  uint32_t m_steps = 0;
  int32_t m_inlineDepth = 0;
  int32_t m_execPos = -1;
  bool m_fuse = true;
  uint32_t m_interruptMask = 0xFFFFFFFFu;
  uint32_t m_pendingInterrupts = 0;
  uint32_t m_pendingMasked = 0;
  uint32_t m_lastPollStep = 0;
  uint32_t m_pollInterval = 0xFFFFFFFFu;
  uint32_t m_pollSpan = 0xFFFFFFFFu;
  // Changes whenever what RunChain measured its room by may have changed
  // other than by its own steps: the hooks, the last poll step, the poll
  // interval, steps added from outside, and every run (a run made inside a
  // step counts steps of its own). m_roomEpoch is the epoch of the last
  // measure.
  uint32_t m_pollEpoch = 0;
  uint32_t m_roomEpoch = 0;
  uint32_t m_maxFrames = BVE_MAX_FRAMES;
  std::atomic<bool> m_abort{false};
  std::atomic<bve::CountedCommand*> m_runTo{nullptr};
  // Changes whenever an abort is requested, the run-to target is set or
  // the interrupt requests the mask lets through change, after the change
  // itself (whichever thread makes it): RunChain reads the three again
  // after a jump back only when it differs from the epoch it read before
  // it read them last.
  std::atomic<uint32_t> m_watchEpoch{0};
  CellHook m_readHook = nullptr;
  CellHook m_writeHook = nullptr;
  void* m_hookData = nullptr;
  BVE_Var m_rangeSink;
  LastReturn m_lastReturn;
  // Where the last chain ended at a group that declined to run (changing
  // nothing) after steps of its own: the next chain that would start there
  // leaves that step to the run loop, which runs it on its own as after a
  // chain that starts at a group that declines, rather than try the group
  // again. (A chain not started changes nothing either: the run loop runs
  // every step as a chain runs it.)
  const BVE_VarBlock* m_declinedState = nullptr;
  uint32_t m_declinedAt = 0;

  static BVE_Var s_popNull;
  static BVE_Var s_popRvalNull;
  static BVE_Var s_peekNull;
  // The last frame key handed out.
  static std::atomic<uint64_t> s_frameKeys;
};

// Locks the engines of every scope of an engine for its lifetime.
class BVE_ScopeLock {
 public:
  explicit BVE_ScopeLock(BVE_Core* engine, bool ownHeld = false) : m_engine(engine), m_ownHeld(ownHeld) {
    m_engine->LockScopes(ownHeld);
  }
  ~BVE_ScopeLock() { UnlockScopes(); }
  void UnlockScopes() {
    if (m_engine) m_engine->UnlockScopes(m_ownHeld);
    m_engine = nullptr;
  }
  BVE_ScopeLock(const BVE_ScopeLock&) = delete;
  BVE_ScopeLock& operator=(const BVE_ScopeLock&) = delete;

 private:
  BVE_Core* m_engine;
  bool m_ownHeld;
};
