#include "expression/machine/instr_call.h"

#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "base/text/convert.h"
#include "expression/machine/core.h"
#include "expression/machine/functions.h"
#include "expression/machine/internal/frame.h"
#include "expression/values/exception.h"
#include "expression/values/textroom.h"
#include "expression/values/types.h"
#include "uiseam/texts.h"

namespace {

// Argument cells of one call: on the stack for the usual few, on the heap
// beyond. Each call has its own, so calls may nest. The cells are written
// before they are read, so the small store is left as it is (cells are
// plain values that begin to live in it when written).
class ArgBuffer {
 public:
  explicit ArgBuffer(int32_t n)
      : m_n(n > 0 ? size_t(n) : 0),
        m_cells(m_n > kSmall ? new BVE_Cell[m_n] : reinterpret_cast<BVE_Cell*>(m_small)) {}
  ~ArgBuffer() {
    if (m_n > kSmall) delete[] m_cells;
  }
  ArgBuffer(const ArgBuffer&) = delete;
  ArgBuffer& operator=(const ArgBuffer&) = delete;
  BVE_Cell* data() { return m_cells; }
  BVE_Cell& operator[](size_t i) { return m_cells[i]; }

 private:
  static_assert(std::is_trivially_copyable_v<BVE_Cell> && std::is_trivially_destructible_v<BVE_Cell>);
  static constexpr size_t kSmall = 8;
  size_t m_n;
  alignas(BVE_Cell) unsigned char m_small[kSmall * sizeof(BVE_Cell)];
  BVE_Cell* m_cells;
};

// Takes a call's `n` arguments off the top frame's value stack into `args`
// (args[0] the top cell) as n reads of PopRval(true) take them: all at once
// when the stack holds them, no read hook watches and each has a value, else
// one by one (the reads report what they report).
[[gnu::always_inline]] inline void TakeArgs(BVE_Core* engine, size_t n, BVE_Cell* args) {
  BVE_VarBlock* st = engine->GetTopState();
  if (st && !engine->ReadHook() && st->stack.Count() >= n) [[likely]] {
    BVE_CellStack& s = st->stack;
    bool valued = true;
    for (size_t i = 0; i < n; ++i) {
      const BVE_Cell c = s.Get(uint32_t(i));
      valued &= c.var != nullptr && (c.var->Flags() & bve::kVarHasValue) != 0;
      args[i] = c;
    }
    if (valued) [[likely]] {
      s.Drop(uint32_t(n));
      return;
    }
  }
  for (size_t i = 0; i < n; ++i) args[i] = engine->PopRval(true);
}

// True when `v` lives in the frame (its parameters, locals or temporaries)
// and so dies with it.
bool FrameOwns(const BVE_Frame& f, const BVE_Var* v) {
  for (size_t i = 0; i < f.params.GetCount(); ++i)
    if (f.params.Get(i) == v) return true;
  for (size_t i = 0; i < f.locals.GetCount(); ++i)
    if (f.locals.Get(i) == v) return true;
  for (const auto& t : f.state.temps)
    if (&t == v) return true;
  for (const auto& r : f.callResults)
    if (r.get() == v) return true;
  return false;
}

// Pauses hang watching for the calling thread while foreign code runs.
class WatchdogPause {
 public:
  WatchdogPause() {
    const bve::Services& sv = bve::GetServices();
    m_resume = sv.watchdogResume;
    if (void (*pause)() = sv.watchdogPause) pause();
  }
  ~WatchdogPause() {
    if (m_resume) m_resume();
  }

 private:
  void (*m_resume)();
};

}  // namespace

// ---- Macro, Return, PopGlobals -----------------------------------------------

// Execute: with the engine's call (core.cpp).

std::wstring BVE_Instr_Macro::Text(int32_t) const {
  return BVE_Format(L"Macro[%.4x] : [%.2x]=%ls(x %d)", unsigned(m_index), unsigned(m_result), m_name.c_str(),
                    m_count);
}

// BVE_Instr_Return::Execute: with the engine's return (core.cpp).

int32_t BVE_Instr_PopGlobals::Execute(int32_t, BVE_Core* engine) {
  engine->PopScope();
  return BVE_CONTINUE;
}

// ---- inline macros ----------------------------------------------------------------

int32_t BVE_Instr_InlineMacro::Execute(int32_t position, BVE_Core* engine) {
  if (m_index == -1 || !engine->MayEnterFrame(position)) {
    engine->PushTempVoid(m_result);
    return BVE_FRAMES;
  }
  BVE_Globals& g = engine->Innermost();
  BVE_Macro* record = g.macros.At(size_t(m_index));
  if (record->needsCompiling && g.component) {
    if (BVE_Core* rt = g.component->GetRuntime()) rt->InitVariable(record);
  }
  BVE_Frame* const frame = engine->BuildFrame(record->owner, record, nullptr);
  engine->PushTempVoid(m_result);
  engine->PushBuiltFrame(frame);
  engine->AddInlineDepth(1);
  return BVE_FRAMES;
}

std::wstring BVE_Instr_InlineMacro::Text(int32_t) const {
  return BVE_Format(L"Inline[%.4x] : [%.2x]=%ls()", unsigned(m_index), unsigned(m_result), m_name.c_str());
}

int32_t BVE_Instr_InlineReturn::Execute(int32_t, BVE_Core* engine) {
  BVE_Cell v = engine->Pop();
  engine->AddInlineDepth(-1);
  BVE_Frame* top = engine->TopFrame();
  const uint32_t vflags = v.var ? v.var->Flags() : 0;
  // A value (constant, computed or empty), or a variable that dies with the
  // frame, is copied out; any other variable is handed back as a reference.
  const bool copy = (vflags & 0x7u) || (v.var && top && FrameOwns(*top, v.var)) || !v.var;
  if (copy) {
    BVE_Var value;
    if (v.var) value.InitFromCell(0, v);
    engine->PopFrame();
    if (engine->FrameCount() != 0 && engine->StackDepth() != 0) {
      BVE_Cell& slot = engine->PeekRef(0);
      if (slot.var && !engine->IsProtected(slot.var)) {
        slot.TakeVar(value);
        slot.var->SetFlags((slot.var->Flags() & ~0x7u) | (vflags & 0x7u));
      }
    }
  } else {
    engine->PopFrame();
    if (engine->FrameCount() != 0) {
      if (engine->StackDepth() != 0)
        engine->PeekRef(0) = v;
      else
        engine->Push(v);
    }
  }
  return BVE_RETURNED;
}

// ---- component macros --------------------------------------------------------------

int32_t BVE_Instr_Component::Execute(int32_t position, BVE_Core* engine) {
  BVE_Globals& g = engine->Innermost();
  bve::ComponentView* target = nullptr;
  if (m_index != -1 && engine->MayEnterFrame(position) && size_t(m_index) < g.componentMacros.GetCount() &&
      !g.componentMacros.Get(size_t(m_index))->Seldom().source.empty()) {
    if (m_handle != 0) {
      bve::ComponentTree* tree = bve::Components();
      target = tree ? tree->FromHandle(m_handle) : nullptr;
    } else {
      bve::ComponentView* base = g.component;
      if (!base) base = bve::PanelRoot();
      const std::wstring& text = g.componentMacros.Get(size_t(m_index))->Seldom().source;
      size_t sep = text.find(L"::");
      std::wstring component = sep == std::wstring::npos ? std::wstring() : text.substr(0, sep);
      m_macro = sep == std::wstring::npos ? text : text.substr(sep + 2);
      target = base ? base->FindDescendant(component) : nullptr;
      if (target) m_handle = target->GetHandle();
    }
  }
  if (!target) {
    engine->PopN(m_count > 0 ? uint32_t(m_count) : 0);
    engine->PushTempVoid(m_result);
    return BVE_FRAMES;
  }
  // The call runs on the target's own runtime, also for an instance of a
  // definition: its macros read the instance's properties and variables.

  ArgBuffer args(m_count);
  for (int32_t i = 0; i < m_count; ++i) args[size_t(i)] = engine->PeekRval(uint32_t(i));
  engine->PopN(m_count > 0 ? uint32_t(m_count) : 0);
  engine->PushTempVoid(m_result);

  target->MarkBusy(true);
  BVE_Core* other = target->GetRuntime();
  bool called = false;
  if (other) {
    engine->PushScope(other, true);
    try {
      called = target->CallMacro(*engine, m_macro, m_count, args.data());
    } catch (...) {
      engine->PopScope();
      target->MarkBusy(false);
      throw;
    }
    if (called)
      engine->GetTopState()->pushedScope = true;
    else
      engine->PopScope();
  }
  target->MarkBusy(false);
  return BVE_FRAMES;
}

std::wstring BVE_Instr_Component::Text(int32_t) const {
  return BVE_Format(L"Component[%.4x] : [%.2x]=%ls::%ls(x %d)", unsigned(m_index), unsigned(m_result),
                    m_display.c_str(), m_macro.c_str(), m_count);
}

// ---- library calls ----------------------------------------------------------------

BVE_Instr_DllCall::BVE_Instr_DllCall(const std::wstring& path, wchar_t convention,
                                     const std::wstring& function, bool macroTable, int32_t index,
                                     int32_t count, uint32_t result)
    : BVE_Instr(bve::Opcode::DllCall),
      m_path(path),
      m_convention(convention),
      m_macroTable(macroTable),
      m_index(index),
      m_function(function),
      m_count(count),
      m_result(result) {
  Resolve();
}

void BVE_Instr_DllCall::Resolve() {
  bve::DllCaller* caller = bve::GetServices().dllCaller;
  if (!caller) return;
  m_resolved = true;
  // Export names are narrow; the name travels as UTF-8.
  m_address = caller->Resolve(m_path, Utf16ToUtf8(m_function));
}

void BVE_PackDllArgument(uint32_t type, const BVE_Cell& cell, DllArg& out, uint64_t& scratch) {
  BVE_Var* v = cell.var;
  const uint32_t dims = v ? v->DimCount() : 0;
  auto elementAddress = [&]() -> void* {
    if (!v || !v->Buffer().HasStorage() || cell.index >= v->Buffer().Count()) {
      scratch = 0;
      return &scratch;
    }
    return v->Elements() + size_t(v->Buffer().ElemSize()) * cell.index;
  };
  out.kind = DllArg::Pointer;
  if (v && cell.depth < dims) {  // a sub-array: its first element's address
    out.p = elementAddress();
    return;
  }
  if (type & bve::kFlagByRef) {
    // By reference: the function may write through the address. A constant
    // is passed as the address of a copy so that it stays what it is.
    if (v && (v->Flags() & bve::kVarConst)) {
      scratch = 0;
      if (v->Buffer().HasStorage() && cell.index < v->Buffer().Count())
        std::memcpy(&scratch, v->Buffer().Data() + size_t(v->Buffer().ElemSize()) * cell.index,
                    std::min<size_t>(v->Buffer().ElemSize(), sizeof(scratch)));
      out.p = &scratch;
    } else {
      out.p = elementAddress();
    }
    return;
  }
  const uint32_t width = bve::Width(type);
  switch (bve::Family(type)) {
    case bve::kFamLiteral:
    case bve::kFamSigned:
      out.kind = width > 32 ? DllArg::Int64 : DllArg::Int32;
      out.i = cell.GetSigned(false);
      if (width <= 32) out.i = int64_t(int32_t(out.i));
      return;
    case bve::kFamChar:
    case bve::kFamUnsigned:
      out.kind = width > 32 ? DllArg::UInt64 : DllArg::UInt32;
      out.u = cell.GetUnsigned();
      if (width <= 32) out.u = uint32_t(out.u);
      return;
    case bve::kFamFloat:
      if (width <= 32) {
        out.kind = DllArg::Float;
        out.f = float(cell.GetFloat());
      } else {
        out.kind = DllArg::Double;
        out.d = cell.GetFloat();
      }
      return;
    default: BVE_Throw(bve::kErrDllArg, txt::kUnsupportedType);
  }
}

int32_t BVE_Instr_DllCall::Execute(int32_t position, BVE_Core* engine) {
  if (m_index == -1) {
    engine->PushTempVoid(m_result);
    return BVE_FRAMES;
  }
  BVE_Globals& g = engine->Innermost();
  BVE_Macro* record = (m_macroTable ? g.macros : g.componentMacros).At(size_t(m_index));

  const size_t n = m_count > 0 ? size_t(m_count) : 0;
  std::vector<DllArg> args(n);
  std::vector<uint64_t> scratch(n);
  for (size_t i = 0; i < n; ++i) {
    uint32_t t = 0;
    bool byRef = false;
    if (i < record->params.GetCount()) {
      const BVE_Var* p = record->params.Get(i);
      t = p->Type();
      if ((p->Flags() & bve::kVarByRef) || p->DimCount() != 0) t |= bve::kFlagByRef;
      byRef = (t & bve::kFlagByRef) != 0;
    }
    BVE_Cell value = engine->PopRval(!byRef);
    BVE_PackDllArgument(t, value, args[i], scratch[i]);
  }

  if (!m_resolved) Resolve();
  bve::DllCaller* caller = bve::GetServices().dllCaller;
  // No function, or a calling letter no call can be made with: the call's
  // error, and a void result in its place.
  auto failed = [&] {
    if (!engine->OnRuntimeError(bve::kErrDllCall, position, BVE_Cell()))
      BVE_Throw(bve::kErrDllCall, txt::kLibraryCallFailed);
    engine->PushTempVoid(m_result);
    return BVE_FRAMES;
  };
  if (!m_address || !caller) return failed();

  WatchdogPause pause;
  const BVE_Var* ret = nullptr;
  if (engine->TopFrame()) {
    int32_t i = record->locals.FindName(L"Return");
    if (i >= 0) ret = record->locals.Get(size_t(i));
  }
  DllValue out;
  if (!ret) {
    if (!caller->Call(m_address, m_convention, args, DllResultKind::Void, out)) return failed();
    engine->PushTempVoid(m_result);
    return BVE_FRAMES;
  }
  const uint32_t t = ret->Type();
  const bool wide = bve::Width(t) > 32;
  const bool floating = bve::Family(t) == bve::kFamFloat && ret->DimCount() == 0;
  const DllResultKind kind = floating ? (wide ? DllResultKind::Double : DllResultKind::Float)
                                      : (wide ? DllResultKind::Int64 : DllResultKind::Int32);
  if (!caller->Call(m_address, m_convention, args, kind, out)) return failed();
  if (wide && ret->DimCount() == 0) {
    // A 64-bit result keeps its width: the 32-bit temporaries would cut it.
    const uint32_t type = t & ~bve::kTopFlagMask;
    BVE_Var value(type, floating                         ? BVE_Value(out.d)
                        : (type & bve::kSignedLike) != 0 ? BVE_Value(out.i)
                                                         : BVE_Value(uint64_t(out.i)));
    engine->PushTempVar(m_result, 0, value);
  } else if (floating)
    engine->PushTempFloat(m_result, 0, out.d);
  else if ((t & bve::kSignedLike) && ret->DimCount() == 0)
    engine->PushTempSigned(m_result, 0, out.i);
  else
    engine->PushTempUnsigned(m_result, 0, uint64_t(out.i));
  return BVE_FRAMES;
}

std::wstring BVE_Instr_DllCall::Text(int32_t) const {
  return BVE_Format(L"Dll[%.4x] : [%.2x]=%ls:DLL%lc[%ls](x %d)", unsigned(m_index), unsigned(m_result),
                    m_function.c_str(), m_convention ? m_convention : L'?', m_path.c_str(), m_count);
}

// ---- built-in functions and API nodes ------------------------------------------------

int32_t BVE_Instr_Func::Execute(int32_t position, BVE_Core* engine) {
  if (!m_function) return BVE_CONTINUE;
  const size_t n = m_count > 0 ? size_t(m_count) : 0;
  ArgBuffer args(m_count);
  TakeArgs(engine, n, args.data());
  BVE_Frame* frame = engine->TopFrame();
  BVE_Var& result = frame->CallResult(uint32_t(position));
  // The function writes its value straight into the frame's place for this
  // call, emptied first as a new variable is, unless an argument is read
  // from that place: then into a variable of its own, moved over after.
  bool placeFree = true;
  for (size_t i = 0; i < n; ++i) placeFree &= args[i].var != &result;
  if (placeFree) [[likely]] {
    result.InitVoid(0);
    try {
      m_function->Evaluate(&result, m_count, args.data());
    } catch (const BVE_FunctionError& e) {
      if (!engine->OnRuntimeError(e.code, position, n ? args[0] : BVE_Cell())) BVE_Throw(e.code, e.message);
      result = BVE_Var(char(0));
    }
  } else {
    BVE_Var value;
    try {
      m_function->Evaluate(&value, m_count, args.data());
    } catch (const BVE_FunctionError& e) {
      if (!engine->OnRuntimeError(e.code, position, n ? args[0] : BVE_Cell())) BVE_Throw(e.code, e.message);
      value = BVE_Var(char(0));
    }
    result = std::move(value);
  }
  result.AddFlags(bve::kVarEvaluated);
  engine->PushVar(&result);
  return BVE_CONTINUE;
}

std::wstring BVE_Instr_Func::Text(int32_t) const {
  return BVE_Format(L"Func : %ls(x %d)", m_function ? m_function->Name() : L"", m_count);
}

int32_t BVE_Instr_ApiCall::Execute(int32_t position, BVE_Core* engine) {
  // The usual call: a few arguments, all on the top frame's value stack with
  // their values, no read hook watching, none read from the frame's place
  // for this call. They are read where they lie, come off the stack at once
  // and the result is built in that place. Anything else takes the general
  // way, before anything has changed.
  BVE_VarBlock* const st = engine->GetTopState();
  const uint32_t n = m_count > 0 ? uint32_t(m_count) : 0;
  if (st != nullptr && m_node != nullptr && n <= kPlacedArgs && st->stack.Count() >= n && !engine->ReadHook())
      [[likely]] {
    // A top state is the top frame's.
    BVE_Frame* const frame = engine->TopFrame();
    BVE_Var* const place = &frame->CallResult(uint32_t(position));
    alignas(BVE_Cell) unsigned char store[kPlacedArgs * sizeof(BVE_Cell)];
    BVE_Cell* const args = reinterpret_cast<BVE_Cell*>(store);
    BVE_CellStack& stack = st->stack;
    for (uint32_t i = 0; i < n; ++i) {
      const BVE_Cell c = stack.Get(i);
      if (c.var == nullptr || !(c.var->Flags() & bve::kVarHasValue) || c.var == place) [[unlikely]]
        return ExecuteGeneral(position, engine);
      args[i] = c;
    }
    stack.Drop(n);
    return CallInPlace(position, engine, frame, place, args);
  }
  return ExecuteGeneral(position, engine);
}

int32_t BVE_Instr_ApiCall::ExecuteGeneral(int32_t position, BVE_Core* engine) {
  if (!m_node) return BVE_CONTINUE;
  const size_t n = m_count > 0 ? size_t(m_count) : 0;
  ArgBuffer args(m_count);
  // The result is built in the frame's place for this call, emptied first
  // as every node expects, unless an argument is read from that place (the
  // node would read the value it is overwriting): then in a variable of its
  // own. The place is found before the arguments are taken.
  BVE_Frame* frame = engine->TopFrame();
  BVE_Var* place = frame ? &frame->CallResult(uint32_t(position)) : nullptr;
  TakeArgs(engine, n, args.data());
  bool placeFree = true;
  for (size_t i = 0; i < n; ++i) placeFree &= args[i].var != place;
  // Reading an argument may have reported an error to a handler that left
  // another frame on top: the place is that frame's then.
  if (BVE_Frame* now = engine->TopFrame(); now != frame) [[unlikely]] {
    frame = now;
    if (!frame) return BVE_FRAMES;
    place = &frame->CallResult(uint32_t(position));
    placeFree = true;
    for (size_t i = 0; i < n; ++i) placeFree &= args[i].var != place;
  }
  if (!frame) return BVE_FRAMES;
  if (!placeFree) [[unlikely]]
    return CallApart(position, engine, args.data());
  return CallInPlace(position, engine, frame, place, args.data());
}

// The call whose result is built in the place of the frame on top.
[[gnu::always_inline]] inline int32_t BVE_Instr_ApiCall::CallInPlace(int32_t position, BVE_Core* engine,
                                                                     BVE_Frame* frame, BVE_Var* place,
                                                                     BVE_Cell* args) {
  // The pin keeps the frame, and so the place, alive through the call even
  // when the call rebuilds the engine.
  BVE_Core::FramePin pin(*engine);
  // A text store on the heap (a long text the call answered last time) is
  // kept for the text this call answers.
  if (place->Buffer().HasStorage() && !place->Buffer().InObject()) [[unlikely]]
    BVE_EmptyKeepingRoom(*place, 0);
  else
    place->InitVoid(0);
  const BVE_Var* out = place;
  try {
    out = &m_node->Call(*place, *engine, m_count, args);
  } catch (const BVE_Exception& e) {
    OnCallError(e, position, engine);
    *place = BVE_Var(char(0));
    out = place;
  }
  // The call may have pushed or popped frames; the result belongs to the
  // frame that made the call, which is on top again once the node returns.
  if (engine->TopFrame() == frame) [[likely]] {
    if (out != place) [[unlikely]]
      *place = *out;
    place->AddFlags(bve::kVarEvaluated);
    // The top state is the frame's own again.
    frame->state.stack.Push(BVE_Cell(0, 0, place));
    return BVE_CONTINUE;
  }
  return Deliver(position, engine, out, nullptr);
}

// The call whose result cannot be built in its place: in a variable of its
// own, then moved there.
int32_t BVE_Instr_ApiCall::CallApart(int32_t position, BVE_Core* engine, BVE_Cell* args) {
  BVE_Core::FramePin pin(*engine);
  auto own = std::make_unique<BVE_Var>();
  const BVE_Var* out = own.get();
  try {
    out = &m_node->Call(*own, *engine, m_count, args);
  } catch (const BVE_Exception& e) {
    OnCallError(e, position, engine);
    *own = BVE_Var(char(0));
    out = own.get();
  }
  // The place of whichever frame is on top now: the caller's, unless the
  // call pushed or popped frames.
  return Deliver(position, engine, out, own.get());
}

// The run's error handler hears of an error of the call like any other
// runtime error, with the call's own detail (its path) as the name of the
// cell; unhandled, the error goes on to the caller.
void BVE_Instr_ApiCall::OnCallError(const BVE_Exception& e, int32_t position, BVE_Core* engine) {
  BVE_Var named;
  named.SetName(e.detail);
  if (!engine->OnRuntimeError(e.code, position, BVE_Cell(&named))) throw;
}

// Should another frame than the caller's be on top once the node returns
// (the engine was rebuilt meanwhile), the result goes to that frame's place.
int32_t BVE_Instr_ApiCall::Deliver(int32_t position, BVE_Core* engine, const BVE_Var* out, BVE_Var* own) {
  BVE_Frame* top = engine->TopFrame();
  if (!top) return BVE_FRAMES;
  BVE_Var& result = top->CallResult(uint32_t(position));
  if (own && out == own)
    result = std::move(*own);
  else if (out != &result)
    result = *out;
  result.AddFlags(bve::kVarEvaluated);
  engine->PushVar(&result);
  return BVE_CONTINUE;
}

std::wstring BVE_Instr_ApiCall::Text(int32_t) const {
  std::wstring name = m_node ? m_node->GetName() : std::wstring();
  return BVE_Format(L"API : %ls(x %d)", name.c_str(), m_count);
}
