#include "expression/machine/core.h"

#include <array>
#include <bit>
#include <typeinfo>

#include "base/containers/blockstore.h"
#include "base/text/textutils.h"
#include "expression/machine/instr_call.h"
#include "expression/machine/instr_ctrl.h"
#include "expression/machine/internal/frame.h"
#include "expression/machine/operators.h"
#include "expression/values/exception.h"
#include "expression/values/types.h"
#include "platform/sys/clock.h"
#include "uiseam/texts.h"

BVE_Var BVE_Core::s_popNull(L"Pop:NULL", bve::kTypeVoid, BVE_Value());
BVE_Var BVE_Core::s_popRvalNull(L"PopRval:NULL", bve::kTypeVoid, BVE_Value());
BVE_Var BVE_Core::s_peekNull;
std::atomic<uint64_t> BVE_Core::s_frameKeys{0};

// ---------------------------------------------------------------------------
// Macro records.

namespace {

// A thread's first blocks are small: a small program has few macros.
struct MacroRecordBlocksTag {};
using MacroRecordBlocks = bv::BlockStore<MacroRecordBlocksTag, 16 * 1024, 8, 1024>;
static_assert(alignof(BVE_Macro) <= 8);

}  // namespace

void* BVE_Macro::operator new(size_t size) { return MacroRecordBlocks::Allocate(size); }

void BVE_Macro::operator delete(void* p, size_t size) noexcept { MacroRecordBlocks::Release(p, size); }

BVE_Macro* BVE_Macro::Clone() const {
  auto* m = new BVE_Macro;
  m->name = name;
  m->componentKind = componentKind;
  m->needsCompiling = needsCompiling;
  if (m_seldom) m->EditSeldom() = *m_seldom;
  m->owner = owner;
  m->params = params;
  m->locals = locals;
  m->list.Append(list, false);
  m->list.SetCommand(list.GetCommand(), list.GetKind());
  return m;
}

void BVE_Macro::PrefetchOwned(int depth) const {
  list.PrefetchOwned(depth);
  params.PrefetchOwned(depth);
  locals.PrefetchOwned(depth);
  if (depth == 0) __builtin_prefetch(name.data());
}

const BVE_MacroSeldom& BVE_Macro::NoSeldom() {
  static const BVE_MacroSeldom none;
  return none;
}

// ---------------------------------------------------------------------------
// Construction and reset.

BVE_Core::BVE_Core() {
  m_globals.owner = this;
  m_frames.SetLimit(m_maxFrames);
  Clear();
}

BVE_Core::~BVE_Core() {
  m_frames.clear();
  m_top = nullptr;
  // The frames go from the last made to the first.
  while (!m_ownFrames.empty()) m_ownFrames.pop_back();
  while (m_scopes.size() > 1) PopScope();
  m_globals.RemoveAll();
}

void BVE_Core::Clear() {
  m_steps = 0;
  m_inlineDepth = 0;
  m_runTo.store(nullptr, std::memory_order_relaxed);
  SetPendingInterrupts(0);
  SetLastPollStep(0);
  SetInterruptMask(0xFFFFFFFFu);
  SetPollInterval(0xFFFFFFFFu);
  m_abort.store(false, std::memory_order_relaxed);
  if (m_framePins != 0) {
    // A call under way still writes into its frame: the frames wait for
    // the last pin.
    for (auto& f : m_ownFrames) m_heldFrames.push_back(std::move(f));
  }
  m_frames.clear();
  m_ownFrames.clear();
  m_spareFrames.clear();
  for (SpareSlot& slot : m_spareSlots) slot = SpareSlot();
  // The records' notes of the lists just dropped name them by the old key.
  m_frameKey = s_frameKeys.fetch_add(1, std::memory_order_relaxed) + 1;
  NoteUsualCallKey();
  m_top = nullptr;
  m_lastReturn = LastReturn();
  m_globals.RemoveAll();
  // Keep exactly the base scope on the engine's own globals.
  while (m_scopes.size() > 1) {
    ScopeNode n = m_scopes.back();
    m_scopes.pop_back();
    for (int32_t i = 0; i < n.locks; ++i) n.globals->owner->Unlock();
    --n.globals->scopeRefs;
  }
  if (m_scopes.empty()) {
    m_scopes.push_back({&m_globals, 0});
    ++m_globals.scopeRefs;
  } else {
    m_scopes.front().globals = &m_globals;
  }
  m_innermost = m_scopes.back().globals;
}

// ---------------------------------------------------------------------------
// Subclass defaults.

bool BVE_Core::OnRuntimeError(int32_t, int32_t, const BVE_Cell&) { return false; }
bool BVE_Core::PollInterrupts(bool, bool) { return false; }

// ---------------------------------------------------------------------------
// Scopes.

void BVE_Core::PushScope(BVE_Core* engine, bool lock) {
  ScopeNode n{&engine->m_globals, 0};
  ++n.globals->scopeRefs;
  if (lock) {
    engine->Lock();
    n.locks = 1;
  }
  m_scopes.push_back(n);
  m_innermost = n.globals;
}

bool BVE_Core::PopScope() {
  if (m_scopes.size() <= 1) return false;
  ScopeNode n = m_scopes.back();
  m_scopes.pop_back();
  m_innermost = m_scopes.back().globals;
  for (int32_t i = 0; i < n.locks; ++i) n.globals->owner->Unlock();
  --n.globals->scopeRefs;
  return true;
}

BVE_Globals* BVE_Core::GlobalsAt(int32_t depth) {
  if (depth < 0) return m_innermost;
  if (size_t(depth) >= m_scopes.size()) return nullptr;
  return m_scopes[size_t(depth)].globals;
}

BVE_Core* BVE_Core::BoundEngine() const {
  bve::ComponentView* c = m_innermost->component;
  return c ? c->GetRuntime() : nullptr;
}

void BVE_Core::LockAllScopes(bool ownHeld) {
  // The scope list changes only while this engine's lock is held, and the
  // base scope is always the engine's own: take that lock before reading the
  // list, or a scope that another thread pops meanwhile is locked and never
  // unlocked.
  if (!ownHeld) Lock();
  ++m_scopes.front().locks;
  for (size_t i = 1; i < m_scopes.size(); ++i) {
    ScopeNode& n = m_scopes[i];
    n.globals->owner->Lock();
    ++n.locks;
  }
}

void BVE_Core::UnlockAllScopes(bool ownHeld) {
  for (size_t i = m_scopes.size(); i-- > 0;) {
    ScopeNode& n = m_scopes[i];
    if (n.locks > 0) {
      --n.locks;
      // The base scope's count of a run under the caller's lock took no lock.
      if (i != 0 || !ownHeld) n.globals->owner->Unlock();
    }
  }
}

// ---------------------------------------------------------------------------
// Frames.

namespace {

// The shape word's store form and dimension count (its top half) without
// the value bit.
constexpr uint64_t kStoreForm = ~uint64_t(UINT32_MAX) & ~BVE_Var::kShapeValue;
// The same as a number: the size of the store's one element (0 unless it
// holds exactly one), with the dimension count above it.
constexpr uint32_t StoreForm(uint64_t shape) { return uint32_t(shape >> 32) & ~BVE_Var::kFormValue; }
// Whether a StoreForm is that of a scalar holding one element of at most
// eight bytes, which its store holds in its object when it has room for
// that element alone (see BVE_ElemBuffer::HasRoomForOneAlone).
constexpr bool IsSmallScalarForm(uint32_t form) { return form - 1 < 8; }

// Whether `v` carries the name of `o` (HasNameOf), or with `kStampOnly`
// whether their name stamps tell so, without the names compared: a false
// answer then leaves the names unknown, and the caller goes the way that
// compares them (the usual call so keeps no register across the compare).
template <bool kStampOnly>
[[gnu::always_inline]] inline bool CarriesNameOf(BVE_Var& v, const BVE_Var& o) {
  if constexpr (kStampOnly)
    return v.SharesNameStampOf(o);
  else
    return v.HasNameOf(o);
}

// Makes `dst` a copy of `src`. A scalar that carries the name already (a
// frame's variable built again for the next call of its macro) takes the
// value and its fields alone: the name is not written again.
[[gnu::noinline]] void CopyVariable(const BVE_Var& src, BVE_Var& dst) {
  if (src.DimCount() != 0 || dst.DimCount() != 0 || !dst.HasNameOf(src)) {
    dst = src;
    return;
  }
  dst.TakeFieldsOf(src);
  const BVE_ElemBuffer& from = src.Buffer();
  const BVE_ElemBuffer& to = dst.Buffer();
  const uint32_t size = from.ElemSize();
  if (size != 0 && from.IsSingleInline(size) && to.IsSingleInline(size)) {
    std::memcpy(dst.Elements(), from.Data(), 8);
    return;
  }
  dst.ChangeBuffer([&](BVE_ElemBuffer& b) { b = from; });
}

// The usual variable of a frame built again: a scalar of at most 8 bytes
// held in the object on both sides under the same name, as the last call
// left it. Its fields and its 8 bytes are written; false, with nothing
// written, for anything else.
// (The store's form and the dimension count, the shape word's top half
// without the value bit, tell a scalar of one element of a size on both
// sides; the store's room, apart, tells it held in the object.)
// `kStampOnly`: the names are taken to be the same only when their stamps
// tell so (see CarriesNameOf).
template <bool kStampOnly = false>
[[gnu::always_inline]] inline bool RefreshScalar(const BVE_Var& src, BVE_Var& dst) {
  const BVE_ElemBuffer& from = src.Buffer();
  const BVE_ElemBuffer& to = dst.Buffer();
  const uint64_t shape = src.Shape();
  if (!IsSmallScalarForm(StoreForm(shape)) || ((shape ^ dst.Shape()) & kStoreForm) != 0 ||
      !from.HasRoomForOneAlone() || !to.HasRoomForOneAlone() || !CarriesNameOf<kStampOnly>(dst, src))
    return false;
  dst.TakeScalarOfNamed(src);
  return true;
}

[[gnu::noinline]] void CloneTable(const BVE_ObjPtrs<BVE_Var>& from, BVE_ObjPtrs<BVE_Var>& to) { to = from; }

// Makes `to` hold copies of the variables of `from`: assigned in place when
// it holds as many already (the same layout), cloned otherwise.
[[gnu::always_inline]] inline void CopyTable(const BVE_ObjPtrs<BVE_Var>& from, BVE_ObjPtrs<BVE_Var>& to) {
  const size_t n = from.GetCount();
  if (to.GetCount() != n) return CloneTable(from, to);
  const auto* src = from.Data();
  const auto* dst = to.Data();
  for (size_t i = 0; i < n; ++i) {
    const BVE_Var* s = src[i].ptr;
    BVE_Var* d = dst[i].ptr;
    if (!s || !d) return CloneTable(from, to);
    if (!RefreshScalar(*s, *d)) CopyVariable(*s, *d);
  }
}

// The locals of a frame built again from the record's, from local `from`
// on (of `n`, the layout's count): each as CopyTable makes it, all of them
// copied anew when one is missing on either side.
[[gnu::noinline]] void RefreshLocalsFrom(const BVE_Macro& record, BVE_Frame& frame, size_t from, size_t n) {
  const auto* src = record.locals.Data();
  const auto* dst = frame.locals.Data();
  for (size_t i = from; i < n; ++i) {
    const BVE_Var* s = src[i].ptr;
    BVE_Var* d = dst[i].ptr;
    if (!s || !d) {
      // (The table cloned leaves the frame's copy of its tables stale.)
      frame.state.DropCopy();
      return CloneTable(record.locals, frame.locals);
    }
    if (!RefreshScalar(*s, *d)) CopyVariable(*s, *d);
  }
}

// Parameter i of a frame made again from the record's parameter `rp`,
// bound by value to the argument `src`, once the flags of both have let it
// be: the usual case, a 32-bit integer scalar or an integer literal (no
// pass test unless it is a constant) to a 32-bit integer parameter that
// the frame holds in place under the record's name. The parameter takes
// the record's fields and the argument's value (the record's own value,
// which the argument replaces, is not copied first) and the argument cell
// is set; true. False, with nothing written, for anything else.
// (The assignment to a 32-bit integer keeps a literal's low 32 bits,
// whichever its sign and the parameter's: a value out of the parameter's
// range wraps.) `kStampOnly` as for RefreshScalar.
template <bool kStampOnly = false>
[[gnu::always_inline]] inline bool BindScalarByValue(const BVE_Var& rp, BVE_Var& fp, BVE_Cell& arg,
                                                     const BVE_Var& src) {
  // (The argument's shape word tells a 32-bit integer or literal scalar
  // holding its element, the record's its type and dimension count, the
  // frame's a scalar of one 4-byte element; either sign differs in one
  // bit.)
  static_assert(bve::kTypeS32 - bve::kTypeU32 == 0x400u && bve::ElemSize(bve::kTypeU32) == 4);
  constexpr uint64_t u32 = BVE_Var::ScalarShape(bve::kTypeU32, true);
  constexpr uint64_t literal = BVE_Var::ScalarShape(bve::kTypeLiteral, true);
  constexpr uint64_t typeAndDims = ~(uint64_t(UINT16_MAX) << 32);
  // (The literal's word is compared after the 32-bit test has taken the
  // unsigned word off it.)
  const uint64_t fromU32 = (src.Shape() | BVE_Var::kShapeValue) - u32;
  if ((src.Flags() & (bve::kVarConst | bve::kVarPassTest)) == bve::kVarPassTest ||
      ((fromU32 & ~uint64_t(0x400)) != 0 && fromU32 != literal - u32) ||
      (((rp.Shape() & typeAndDims) - bve::kTypeU32) & ~uint64_t(0x400)) != 0 ||
      StoreForm(fp.Shape()) != 4 || !fp.Buffer().HasRoomForOneAlone() || !CarriesNameOf<kStampOnly>(fp, rp))
    return false;
  // The element's other four bytes in the object stay zero, as they are in
  // a store of one 4-byte element. (A literal's eight bytes hold its low
  // 32 bits first.)
  static_assert(std::endian::native == std::endian::little);
  uint32_t bits;
  std::memcpy(&bits, src.Buffer().Data(), 4);
  fp.TakeFieldsOfNamedWith4(rp, bits);
  arg = BVE_Cell(0, 0, &fp);
  return true;
}

// BindScalarByValue under the macro-call rules of BindArgument: a
// parameter by reference is bound by value to a constant alone.
[[gnu::always_inline]] inline bool BindScalarArgument(const BVE_Var& rp, BVE_Var& fp, BVE_Cell& arg,
                                                      const BVE_Var& src) {
  if ((rp.Flags() & bve::kVarByRef) != 0 && (src.Flags() & bve::kVarConst) == 0) return false;
  return BindScalarByValue(rp, fp, arg, src);
}

// BindScalarByValue for a parameter not by reference (a parameter by
// reference goes the general way, which checks that the argument holds a
// value).
template <bool kStampOnly = false>
[[gnu::always_inline]] inline bool BindPlainArgument(const BVE_Var& rp, BVE_Var& fp, BVE_Cell& arg,
                                                     const BVE_Var& src) {
  return (rp.Flags() & bve::kVarByRef) == 0 && BindScalarByValue<kStampOnly>(rp, fp, arg, src);
}

// Makes `t` the void place for a call's result (what InitVoid makes, then
// given `flags`). An
// unnamed scalar slot held in its object, the last call's result, keeps that
// storage zeroed: the return writes the next result there in place, as it
// writes into the one element it would otherwise make. Answers the size of
// the element kept so (0: none, the place holds no store).
// (The shape word's form and dimension count tell a scalar of one element,
// whose store's room tells it held in the object.)
inline uint8_t MakeResultPlace(BVE_Var& t, uint32_t id, uint32_t flags) {
  const uint32_t form = StoreForm(t.Shape());
  if (!IsSmallScalarForm(form) || !t.Buffer().HasRoomForOneAlone() || !t.Name().empty()) [[unlikely]] {
    t.InitVoid(id);
    t.SetFlags(flags);
    return 0;
  }
  t.MakeVoidKeepingOne(id, flags);
  return uint8_t(form);
}

// Writes the returned scalar `v` into its place `d`, a scalar of one
// element of v's size in its object: the type, port and 8 bytes change (the
// place's id and flags stay), and the slot reads the place whole.
[[gnu::always_inline]] inline void WriteScalarResult(BVE_Cell& slot, BVE_Var& d, const BVE_Var& v) {
  d.SetTypeCode(v.Type());
  d.SetPort(v.Port());
  std::memcpy(d.Elements(), v.Buffer().Data(), 8);
  slot.depth = 0;
  slot.index = 0;
}

// Gives the caller's result slot the returned variable (TakeVar). A scalar
// of at most 8 bytes, the usual result, is written in place when the slot
// is unnamed: it is made a scalar of the type in its object (as TakeVar's
// reset would) unless it is one already, then the type, port and bytes
// change; the slot's id and flags stay, as TakeVar leaves them.
[[gnu::always_inline]] inline void TakeReturned(BVE_Cell& slot, const BVE_Var& v) {
  BVE_Var* d = slot.var;
  const BVE_ElemBuffer& from = v.Buffer();
  const uint32_t size = from.ElemSize();
  if (v.DimCount() == 0 && size != 0 && size == bve::ElemSize(v.Type()) && d != &v && from.IsSingleInline(size) &&
      d->Name().empty()) [[likely]] {
    if (d->DimCount() != 0) {
      const uint32_t flags = d->Flags();
      d->SetValue(v.Type(), BVE_Value());
      d->SetFlags(flags);
    } else if (!d->Buffer().IsSingleInline(size)) {
      // The void place a call pushed: one zeroed element in the object,
      // as SetValue makes it (the bytes are written below).
      d->ChangeBuffer([size](BVE_ElemBuffer& b) { b.ResetToOne(size); });
    }
    WriteScalarResult(slot, *d, v);
    return;
  }
  slot.TakeVar(v);
}

}  // namespace

// Records that the loader fills get their layout there; others at their
// first call.
// Records of the usual shapes (a few parameters and locals, "Return" first
// of the locals or absent) share one layout each, a constant of the
// program's own held without a count (nothing is made for it on the heap);
// a frame kept under a layout is built again for any record of that layout.
void BVE_Macro::ComputeLayout() {
  constexpr size_t kShared = 8;
  const size_t p = params.GetCount(), l = locals.GetCount();
  const int32_t r = locals.FindName(L"Return");
  if (p < kShared && l < kShared && r <= 0) {
    static constexpr auto kLayouts = [] {
      std::array<BVE_FrameLayout, kShared * kShared * 2> all{};
      for (size_t i = 0; i < all.size(); ++i)
        all[i] = BVE_FrameLayout{i / (kShared * 2), i / 2 % kShared, int32_t(i % 2) - 1};
      return all;
    }();
    m_layout = std::shared_ptr<const BVE_FrameLayout>(std::shared_ptr<const void>(),
                                                      &kLayouts[(p * kShared + l) * 2 + size_t(r + 1)]);
    spareCache = SpareCache();
    return;
  }
  auto layout = std::make_shared<BVE_FrameLayout>();
  layout->params = p;
  layout->locals = l;
  layout->returnIndex = r;
  m_layout = std::move(layout);
  spareCache = SpareCache();
}

inline BVE_Core::SpareList& BVE_Core::SparesFor(const BVE_FrameLayout* layout) {
  SpareSlot& slot = m_spareSlots[(reinterpret_cast<uintptr_t>(layout) >> 4) % kSpareSlots];
  if (slot.list == nullptr || slot.layout != layout) [[unlikely]] {
    SpareList& list = m_spareFrames[layout];
    list.layout = layout;
    slot = {layout, &list};
  }
  return *slot.list;
}

inline BVE_Core::SpareList& BVE_Core::SparesOf(BVE_Macro* record) {
  const BVE_FrameLayout* const layout = record->Layout().get();
  SpareList& spares = SparesFor(layout);
  // (A layout of more entries than a count holds is never the usual call's.)
  const bool counted = layout->params <= UINT32_MAX && layout->locals <= UINT32_MAX;
  record->spareCache = {counted ? m_frameKey : 0, &spares, record->params.Version() + record->locals.Version(),
                        uint32_t(layout->params), uint32_t(layout->locals)};
  return spares;
}

BVE_Frame* BVE_Core::NewFrame(const std::shared_ptr<const BVE_FrameLayout>& layout) {
  m_ownFrames.push_back(std::make_unique<BVE_Frame>());
  BVE_Frame* const f = m_ownFrames.back().get();
  f->layout = layout;
  f->returnIndex = layout ? layout->returnIndex : -1;
  f->spares = &SparesFor(layout.get());
  return f;
}

[[gnu::always_inline]] inline BVE_Frame* BVE_Core::MakeFrame(bve::MacroDefinition* owner, BVE_Macro* record,
                                                             BVE_MacroTracker* tracker, size_t boundLater) {
  SpareList& spares = record ? SparesOf(record) : SparesFor(nullptr);
  BVE_Frame* f = spares.first;
  if (f) [[likely]] {
    spares.first = f->nextSpare;
  } else {
    f = NewFrame(record ? record->Layout() : nullptr);
  }
  f->owner = owner;
  f->tracker = tracker;
  f->returnsValue = 1;
  f->ownVarCount = 0;
  f->state.stack.Clear();
  f->state.pushedScope = false;
  // (Its tables may be made anew below.)
  f->state.DropCopy();
  f->resultPlace = nullptr;
  f->resultForm = 0;
  if (record) {
    // The parameters that the caller binds next are left to it: a frame of
    // the record's shape makes each of them once, from the record and the
    // argument together.
    const size_t n = record->params.GetCount();
    if (boundLater > n) boundLater = n;
    bool whole = boundLater == 0 || f->params.GetCount() != n;
    if (!whole) {
      const auto* src = record->params.Data();
      const auto* dst = f->params.Data();
      for (size_t i = boundLater; i < n && !whole; ++i) {
        const BVE_Var* s = src[i].ptr;
        BVE_Var* d = dst[i].ptr;
        if (!s || !d)
          whole = true;
        else if (!RefreshScalar(*s, *d))
          CopyVariable(*s, *d);
      }
    }
    if (whole) CopyTable(record->params, f->params);
    CopyTable(record->locals, f->locals);
    const size_t count = f->params.GetCount();
    if (f->args.size() != count) f->args.resize(count);
    const auto* params = f->params.Data();
    for (size_t i = 0; i < count; ++i) f->args[i] = BVE_Cell(0, 0, params[i].ptr);
    f->state.Start(&record->list);
  } else {
    f->args.clear();
    f->params.RemoveAll();
    f->locals.RemoveAll();
    f->state.list = nullptr;
    f->state.position = 0;
  }
  return f;
}

BVE_Frame* BVE_Core::BuildFrame(bve::MacroDefinition* owner, BVE_Macro* record, BVE_MacroTracker* tracker) {
  return MakeFrame(owner, record, tracker, 0);
}

void BVE_Core::ReleaseHeldFrames() { m_heldFrames.clear(); }

void BVE_Core::PushBuiltFrame(BVE_Frame* frame) {
  BVE_MacroTracker* t = frame->tracker;
  m_frames.push_back(frame);
  RefreshTop();
  if (t) t->OnEnter(this);
}

BVE_Frame* BVE_Core::CallMacro(int32_t scopeDepth, bve::MacroDefinition* flowline) {
  if (!flowline) return TopFrame();
  BVE_Globals* g = GlobalsAt(scopeDepth);
  BVE_Macro* record = nullptr;
  if (g) {
    int32_t i = g->macros.FindName(flowline->GetName());
    if (i >= 0) record = g->macros.Get(size_t(i));
  }
  PushBuiltFrame(BuildFrame(flowline, record, nullptr));
  return TopFrame();
}

void BVE_Core::PushMacroFrame(BVE_Macro* record, BVE_MacroTracker* tracker) {
  if (!record) return;
  PushBuiltFrame(BuildFrame(nullptr, record, tracker));
}

void BVE_Core::PushOwnedFrame(bve::MacroDefinition* owner, BVE_Macro* record) {
  if (!record) return;
  PushBuiltFrame(BuildFrame(owner, record, nullptr));
}

void BVE_Core::PushEmptyFrame() { PushBuiltFrame(BuildFrame(nullptr, nullptr, nullptr)); }

void BVE_Core::SetTopList(BVE_InstrList* list) {
  if (BVE_Frame* f = TopFrame()) f->state.Start(list);
}

void BVE_Core::PushFrame(const BVE_Frame& src) {
  BVE_Frame* const f = NewFrame(src.layout);
  f->owner = src.owner;
  f->tracker = src.tracker;
  f->returnsValue = src.returnsValue;
  f->state.list = src.state.list;
  f->state.position = src.state.position;
  f->state.stack = src.state.stack;
  f->state.pushedScope = src.state.pushedScope;
  if (src.state.list) f->state.ReserveTemps(src.state.list->GetMaxDepth());
  f->params = src.params;
  f->locals = src.locals;
  f->args.reserve(src.args.size());
  for (size_t i = 0; i < src.args.size(); ++i) {
    const BVE_Cell& c = src.args[i];
    if (i < src.params.GetCount() && c.var == src.params.Get(i))
      f->args.emplace_back(c.depth, c.index, f->params.Get(i));
    else
      f->args.emplace_back(0, 0, c.var);
  }
  if (f->tracker) f->tracker->OnEnter(this);
  m_frames.push_back(f);
  RefreshTop();
}

[[gnu::always_inline]] inline bool BVE_Core::PopTop() {
  BVE_Frame* f = m_frames.back();
  // A spare frame carries no tracker, returns a value and has pushed no
  // scope (as QuickReturn's frames do), so that the usual call does not
  // write those again.
  if (f->tracker) [[unlikely]] {
    f->tracker->OnLeave(this);
    f->tracker = nullptr;
  }
  if (f->state.pushedScope) [[unlikely]] {
    PopScope();
    f->state.pushedScope = false;
  }
  f->returnsValue = 1;
  // Straight from the frame stack to the spare frames of its layout (the
  // lists of spare frames stay where they are until Clear, which drops
  // every frame first).
  SpareList* const spares = f->spares;
  f->nextSpare = spares->first;
  spares->first = f;
  m_frames.pop_back();
  const bool more = !m_frames.empty();
  m_top = more ? &m_frames.back()->state : nullptr;
  return more;
}

bool BVE_Core::PopFrame() {
  if (m_frames.empty()) return false;
  return PopTop();
}

namespace {

// The value a call without a "Return" variable gives its caller: a zero.
[[gnu::noinline]] void TakeZeroResult(BVE_Cell& slot) {
  slot.TakeVar(BVE_Var(uint32_t(0x120), BVE_Value(int64_t(0))));
}

}  // namespace

void BVE_Core::ReturnFromCall() {
  if (m_frames.empty()) [[unlikely]]
    return;
  // The returning frame stays alive among the spare frames until the next
  // call: its return value is read from it after the pop.
  const BVE_Frame* top = m_frames.back();
  if (top->returnsValue == 0) {
    PopTop();
    return;
  }
  // (A frame's locals are as many as its layout's, which its return index
  // is below.)
  const BVE_Var* returned = nullptr;
  if (const int32_t i = top->returnIndex; i >= 0) [[likely]]
    returned = top->locals.Data()[i].ptr;
  if (!PopTop()) [[unlikely]] {
    // The call that was run on its own: its caller reads the value from
    // the engine.
    NoteLastReturn(returned);
    return;
  }
  BVE_CellStack& stack = m_top->stack;
  if (stack.Count() == 0) return;
  BVE_Cell& slot = stack.At(0);
  // The usual place is one of the caller's temporaries, which is never one
  // of the protected variables.
  const std::vector<BVE_Var>& temps = m_top->temps;
  const auto at = reinterpret_cast<uintptr_t>(slot.var);
  const bool temp = at - reinterpret_cast<uintptr_t>(temps.data()) < temps.size() * sizeof(BVE_Var);
  if (!temp && (!slot.var || IsProtected(slot.var))) return;
  if (returned) [[likely]]
    TakeReturned(slot, *returned);
  else
    TakeZeroResult(slot);
}

[[gnu::always_inline]] inline bool BVE_Core::QuickReturn() {
  // The returning frame is the one whose state is on top. Only a call
  // instruction's frame names a place for its result (see EnterCall), with
  // the state of its caller, the frame right below it on the frame stack,
  // which stays there while the frame does; a frame whose result goes to
  // nobody names none (DiscardTopResult), so that a frame naming one is
  // above its caller and returns a value.
  BVE_VarBlock* const st = m_top;
  if (!st) [[unlikely]]
    return false;
  BVE_Frame* const top = &BVE_Frame::OfState(*st);
  const int32_t r = top->returnIndex;
  BVE_Var* const place = top->resultPlace;
  // (While a read hook watches, calls and returns go the general way. A
  // frame with a tracker has no result place, which the place on the
  // caller's stack is compared with below.)
  if (!place || st->pushedScope || r < 0 || m_readHook) [[unlikely]]
    return false;
  SpareList* const spares = top->spares;
  const BVE_Var* const v = top->locals.Data()[r].ptr;
  BVE_VarBlock& caller = *top->callerState;
  BVE_CellStack& stack = caller.stack;
  if (!v || stack.Count() == 0) [[unlikely]]
    return false;
  BVE_Cell& slot = stack.At(0);
  BVE_Var* const d = slot.var;
  const BVE_ElemBuffer& from = v->Buffer();
  // (The value's shape word tells a scalar of one element of its type's
  // size, at most eight bytes, which its store's room tells held in its
  // object.)
  const uint64_t shape = v->Shape();
  const uint32_t form = StoreForm(shape);
  // The place the call made is one of the caller's temporaries, so never a
  // protected variable nor the callee's return variable; any other place
  // goes the general way. A call whose arguments were all bound by value
  // left it an unnamed scalar holding one element of the size it noted in
  // its object alone, and it stays so until the return: only the caller's
  // own steps change the caller's temporaries, and the caller runs again
  // only after the return. A place the call did not note (0: one that an
  // argument by reference may have let the callee write into, or one
  // without an element) is looked at as it is now.
  if (d != place || !IsSmallScalarForm(form) || form != bve::ElemSize(uint32_t(shape)) ||
      !from.HasRoomForOneAlone()) [[unlikely]]
    return false;
  if (form != top->resultForm) [[unlikely]] {
    if (((shape ^ d->Shape()) & kStoreForm) != 0 || !d->Name().empty() || !d->Buffer().HasRoomForOneAlone())
      return false;
  }
  // The frame goes to its spare frames, the caller's state is on top
  // again, and the value goes to its place.
  m_frames.pop_back();
  top->nextSpare = spares->first;
  spares->first = top;
  m_top = &caller;
  // (The slot reads the place whole already: the call pushed it so, and
  // the caller's stack too is changed by its own steps alone.)
  d->TakeValueOfSameForm(*v);
  m_plainFrameStep = true;
  return true;
}

namespace {

// Whether BindArgument binds the variable `src` (none: a cell without one)
// to the parameter `param` by value, into the frame's own copy, rather
// than by reference: a constant always, and any other to a parameter that
// is not by reference and is a scalar or a text, unless the macro call
// tests the variable.
bool BindsByValue(const BVE_Var& param, const BVE_Var* src) {
  const uint32_t ptype = param.Type();
  const bool byRef = (param.Flags() & bve::kVarByRef) || (ptype & bve::kFlagByRef);
  const bool plain =
      param.DimCount() == 0 || (param.DimCount() == 1 && (ptype & 0x0FFFFFFFu) == bve::kTypeChar);
  return !src || (src->Flags() & bve::kVarConst) || (!byRef && !(src->Flags() & bve::kVarPassTest) && plain);
}

}  // namespace

void BVE_Core::BindArgument(BVE_Frame& frame, size_t i, const BVE_Cell& value) {
  if (i >= frame.params.GetCount()) return;
  BVE_Var* param = frame.params.Get(i);
  const BVE_Var* src = value.var;
  const uint32_t ptype = param->Type();
  if (BindsByValue(*param, src)) {
    frame.args[i] = BVE_Cell(0, 0, param);
    if (!src) return;
    // The usual argument, a 32-bit integer scalar for a parameter of that
    // kind: its bits are stored as they are (the assignment's own first
    // case, without the call).
    const uint32_t stype = src->Type();
    if ((ptype == bve::kTypeS32 || ptype == bve::kTypeU32) && (stype == bve::kTypeS32 || stype == bve::kTypeU32) &&
        value.depth == 0 && value.index == 0 && param->DimCount() == 0 && src->DimCount() == 0 &&
        param->Buffer().HoldsOne(4) && src->Buffer().HoldsOne(4)) {
      std::memcpy(param->Elements(), src->Buffer().Data(), 4);
      return;
    }
    BVE_Cell(param).Assign(value, false);
  } else {
    frame.args[i] = value;
  }
}

namespace {

// The frame pushed on a frame stack that has no room for it and its state
// made the top one, the call's last step, apart so that the usual call
// keeps no register across the stack's growth.
[[gnu::noinline]] int32_t PushFrameGrowing(BVE_FrameStack& frames, BVE_Frame* frame, BVE_VarBlock*& top) {
  frames.push_back(frame);
  top = &frame->state;
  return BVE_FRAMES;
}

}  // namespace

// The caller's place for the result (its temporary `resultTemp`), void
// until the return fills it, pushed on the caller's stack, and the frame,
// whose state is started already, pushed. `argSlot`: the stack's top cell,
// the last argument of the call, read already, which the place's cell then
// takes instead of being popped before the push (the stack ends as it
// would). `byValue`: every argument was bound by value, so that the callee
// cannot reach the place: the frame notes the size of the element the
// place keeps for the return (see QuickReturn), else none.
[[gnu::always_inline]] inline int32_t BVE_Core::EnterInto(BVE_VarBlock* caller, BVE_Frame* frame, BVE_Cell* argSlot,
                                                          bool byValue, uint32_t resultTemp) {
  BVE_CellStack& callerStack = caller->stack;
  BVE_Var* place;
  if (resultTemp < caller->temps.size()) [[likely]] {
    place = &caller->temps[resultTemp];
  } else {
    if (argSlot) callerStack.Drop(1);
    argSlot = nullptr;
    place = &TempSlot(resultTemp);
  }
  BVE_Var& t = *place;
  const uint8_t form = MakeResultPlace(t, resultTemp, TempFlags(0));
  frame->resultForm = byValue ? form : 0;
  if (argSlot)
    BVE_CellStack::Store(*argSlot, BVE_Cell(0, 0, &t));
  else
    callerStack.Push(BVE_Cell(0, 0, &t));
  frame->resultPlace = &t;
  frame->callerState = caller;
  m_frames.push_back(frame);
  m_top = &frame->state;
  return BVE_FRAMES;
}

// EnterInto for the top state's call, the frame's state started first from
// the record's list.
[[gnu::noinline]] int32_t BVE_Core::EnterFrameGenerally(BVE_Macro* record, BVE_Frame* frame, BVE_Cell* argSlot,
                                                        bool byValue, uint32_t resultTemp) {
  frame->state.Start(&record->list);
  return EnterInto(m_top, frame, argSlot, byValue, resultTemp);
}

// The frame's state started from the record's list, then EnterInto for the
// top state's call: without a call of its own when the frame has the
// temporaries the list needs and the place is the usual one (a temporary
// that the caller holds, the last call's result, an unnamed scalar held in
// its object) with room for its cell; else the general way. (Nothing is
// written before the way is chosen, so that the usual call keeps no
// register across a call.) `inRoom`: the frame stack has room for the
// frame below the frame limit (HasFrameInRoom).
[[gnu::always_inline]] inline int32_t BVE_Core::EnterFrame(BVE_Macro* record, BVE_Frame* frame, BVE_Cell* argSlot,
                                                           bool byValue, uint32_t resultTemp, bool inRoom) {
  BVE_VarBlock* const caller = m_top;
  BVE_InstrList* const list = &record->list;
  BVE_VarBlock& state = frame->state;
  // (The place is looked for by its offset in bytes, which the bound is
  // compared with too.)
  const size_t at = size_t(resultTemp) * sizeof(BVE_Var);
  if (state.temps.size() < list->GetMaxDepth() || at >= caller->temps.size() * sizeof(BVE_Var) ||
      (!argSlot && !caller->stack.HasRoom())) [[unlikely]]
    return EnterFrameGenerally(record, frame, argSlot, byValue, resultTemp);
  BVE_Var& t = *reinterpret_cast<BVE_Var*>(reinterpret_cast<char*>(caller->temps.data()) + at);
  // (As MakeResultPlace tells the place that keeps its element.)
  const uint32_t form = StoreForm(t.Shape());
  if (!IsSmallScalarForm(form) || !t.Buffer().HasRoomForOneAlone() || !t.Name().empty()) [[unlikely]]
    return EnterFrameGenerally(record, frame, argSlot, byValue, resultTemp);
  // (Its temporaries are checked above. A frame kept under a layout that
  // another macro's frames share may come from a call of that macro, and
  // its copy for the chain is then another list's: StartInRoom drops it.)
  state.StartInRoom(list);
  // (TempFlags(0), its bit for resizable temporaries shifted in.)
  static_assert((0x402u ^ 0x002u) == 1u << 10);
  t.MakeVoidKeepingOne(resultTemp, 0x002u | uint32_t(m_innermost->resizableTemps) << 10);
  frame->resultForm = byValue ? uint8_t(form) : 0;
  if (argSlot)
    BVE_CellStack::Store(*argSlot, BVE_Cell(0, 0, &t));
  else
    caller->stack.PushInRoom(BVE_Cell(0, 0, &t));
  frame->resultPlace = &t;
  frame->callerState = caller;
  if (!inRoom && m_frames.size() == m_frames.capacity()) [[unlikely]]
    return PushFrameGrowing(m_frames, frame, m_top);
  m_frames.PushInRoom(frame);
  m_top = &state;
  return BVE_FRAMES;
}

// The arguments of the usual call, still on the caller's stack (the top
// cell binds parameter 0), bound to the frame's parameters, its locals made
// already, and the frame entered. Each a 32-bit integer scalar or an
// integer literal by value for a 32-bit integer parameter, the usual case;
// from the first that is not, the rest as the general way binds them (see
// CallFromArgument). `inRoom` as for EnterFrame.
[[gnu::always_inline]] inline int32_t BVE_Core::BindThenEnter(BVE_Macro* record, BVE_Frame* frame, uint32_t count,
                                                              uint32_t resultTemp, bool inRoom) {
  BVE_CellStack& callerStack = m_top->stack;
  const auto* const rps = record->params.Data();
  const auto* const fps = frame->params.Data();
  BVE_Cell* const args = frame->args.data();
  const auto plain = [](const BVE_Var* rp, BVE_Var* fp, BVE_Cell& arg, const BVE_Cell& value) {
    return rp && fp && value.var && value.depth == 0 && value.index == 0 &&
           BindPlainArgument<true>(*rp, *fp, arg, *value.var);
  };
  m_plainFrameStep = true;
  // (One argument, the commonest call, is bound without the loop, whose
  // count and place it would keep. The last argument's cell is left on the
  // stack for the place to take.)
  if (count == 1) {
    BVE_Cell& slot = callerStack.At(0);
    if (!plain(rps[0].ptr, fps[0].ptr, args[0], BVE_CellStack::Load(slot))) [[unlikely]]
      return CallFromArgument(record, frame, 0, count, resultTemp);
    return EnterFrame(record, frame, &slot, true, resultTemp, inRoom);
  }
  for (uint32_t i = 0; i < count; ++i) {
    BVE_Cell& slot = callerStack.At(0);
    if (!plain(rps[i].ptr, fps[i].ptr, args[i], BVE_CellStack::Load(slot))) [[unlikely]]
      return CallFromArgument(record, frame, i, count, resultTemp);
    if (i + 1 == count) return EnterFrame(record, frame, &slot, true, resultTemp, inRoom);
    callerStack.Drop(1);
  }
  return EnterFrame(record, frame, nullptr, true, resultTemp, inRoom);
}

// Argument i of the usual call, the first that is not a plain scalar (still
// on top of the caller's stack), and the arguments after it, taken off and
// bound to the frame's parameters as the general way binds them, then the
// frame entered. The call stays the usual one when each was bound by value
// without a check of its value (a constant or a variable of any shape to a
// parameter that takes it by value, as BindArgument binds it): its place is
// then out of the callee's reach. It is not after an argument by reference
// or a check, which may have reported a runtime error.
[[gnu::noinline]] int32_t BVE_Core::CallFromArgument(BVE_Macro* record, BVE_Frame* frame, uint32_t i, uint32_t count,
                                                     uint32_t resultTemp) {
  BVE_VarBlock* const caller = m_top;
  BVE_CellStack& callerStack = caller->stack;
  bool byValue = true;
  for (;;) {
    const BVE_Cell value = callerStack.Top();
    callerStack.Drop(1);
    const BVE_Var* rp = record->params.Data()[i].ptr;
    BVE_Var* fp = frame->params.Data()[i].ptr;
    if (rp && (rp->Flags() & bve::kVarByRef) != 0 && (!value.var || !(value.var->Flags() & bve::kVarHasValue))) {
      ReadChecked(value, true);
      byValue = false;
    }
    if (!rp || !fp) {
      BindArgument(*frame, i, value);
      byValue = false;
    } else if (!value.var || value.depth != 0 || value.index != 0 ||
               !BindScalarArgument(*rp, *fp, frame->args[i], *value.var)) {
      if (!RefreshScalar(*rp, *fp)) CopyVariable(*rp, *fp);
      frame->args[i] = BVE_Cell(0, 0, fp);
      // (The parameter has the record's fields now, which BindArgument
      // decides by.)
      byValue = byValue && BindsByValue(*fp, value.var);
      BindArgument(*frame, i, value);
    }
    if (++i == count) break;
  }
  m_plainFrameStep = byValue;
  frame->state.Start(&record->list);
  return EnterInto(caller, frame, nullptr, byValue, resultTemp);
}

// The usual call's locals from local i on, the first that is not a scalar
// of the record's shape in place, made the general way, then its arguments
// bound and the frame entered as the usual call binds and enters them.
[[gnu::noinline]] int32_t BVE_Core::CallFromLocal(BVE_Macro* record, BVE_Frame* frame, size_t i, uint32_t count,
                                                  uint32_t resultTemp) {
  RefreshLocalsFrom(*record, *frame, i, record->spareCache.locals);
  return BindThenEnter(record, frame, count, resultTemp, false);
}

// Any call but the usual one: a frame made by MakeFrame, its parameters
// bound one by one, and entered.
[[gnu::noinline]] int32_t BVE_Core::CallGenerally(BVE_Macro* record, uint32_t count, uint32_t resultTemp) {
  BVE_VarBlock* const caller = m_top;
  BVE_Frame* const frame = MakeFrame(record->owner, record, nullptr, count);
  const auto* rps = record->params.Data();
  const size_t rcount = record->params.GetCount();
  const size_t fcount = frame->params.GetCount();
  for (uint32_t i = 0; i < count; ++i) {
    const BVE_Var* rp = i < rcount ? rps[i].ptr : nullptr;
    const BVE_Cell value = PopRval(rp && (rp->Flags() & bve::kVarByRef) != 0);
    // Parameter i made from the record's (MakeFrame left it) and bound.
    if (i >= fcount) continue;
    BVE_Var* fp = frame->params.Get(i);
    if (rp && fp) {
      if (value.var && value.depth == 0 && value.index == 0 &&
          BindScalarArgument(*rp, *fp, frame->args[i], *value.var))
        continue;
      if (!RefreshScalar(*rp, *fp)) CopyVariable(*rp, *fp);
      frame->args[i] = BVE_Cell(0, 0, fp);
    }
    BindArgument(*frame, i, value);
  }
  m_plainFrameStep = false;
  return EnterInto(caller, frame, nullptr, false, resultTemp);
}

// The usual call: as many arguments as parameters, and a frame of the
// record's layout among the spare frames that the record's last call in
// this engine found, while its tables have that layout's sizes. A frame
// kept under a layout holds tables of the layout's sizes and an argument
// per parameter (every frame is built so: here, in MakeFrame, in
// RunCallAlone and as PushFrame's copy), so that they need no check here.
// The frame is made again from the record in one pass over each table.
// Each way apart from it goes on to the call's end in a function of its
// own, taken as the last step, so that the usual call keeps no register of
// its own across a call. `inRoom`: HasFrameInRoom (else HasRoomForFrame).
[[gnu::always_inline]] inline int32_t BVE_Core::EnterCall(BVE_Macro* record, uint32_t count, uint32_t resultTemp,
                                                          bool inRoom) {
  const BVE_Macro::SpareCache& cache = record->spareCache;
  BVE_Frame* frame;
  // (The arguments are read straight off the caller's stack when it holds
  // them all and no read hook watches, which the key tells: as PopRval
  // reads them then. While the record's tables have the versions the cache
  // noted, they hold as many entries as they did then, the counts of the
  // layout of the cache's frames.)
  if (cache.key != m_usualCallKey || count != cache.params ||
      record->params.Version() + record->locals.Version() != cache.tables || !(frame = cache.list->first) ||
      m_top->stack.Count() < count) [[unlikely]]
    return CallGenerally(record, count, resultTemp);
  cache.list->first = frame->nextSpare;
  // (A spare frame carries no tracker, returns a value and has pushed no
  // scope already: see PopTop.)
  frame->owner = record->owner;
  frame->ownVarCount = 0;
  frame->state.stack.Clear();
  // Each local a scalar of the record's shape in place, the usual case;
  // from the first that is not, the rest the general way (see
  // CallFromLocal). The commonest call, one argument to a macro whose one
  // local is its "Return", is made here without a loop; a call of any
  // other shape apart, where its loops keep their registers.
  const auto anyShape = [](BVE_Core* self, BVE_Macro* record, BVE_Frame* frame, uint32_t count,
                           uint32_t resultTemp) __attribute__((noinline)) -> int32_t {
    const size_t nl = record->spareCache.locals;
    const auto* const src = record->locals.Data();
    const auto* const dst = frame->locals.Data();
    // (One local, the commonest, without the loop here too.)
    if (nl == 1) {
      const BVE_Var* s = src[0].ptr;
      BVE_Var* d = dst[0].ptr;
      if (!s || !d || !RefreshScalar<true>(*s, *d)) [[unlikely]]
        return self->CallFromLocal(record, frame, 0, count, resultTemp);
    } else {
      for (size_t i = 0; i < nl; ++i) {
        const BVE_Var* s = src[i].ptr;
        BVE_Var* d = dst[i].ptr;
        if (!s || !d || !RefreshScalar<true>(*s, *d)) [[unlikely]]
          return self->CallFromLocal(record, frame, i, count, resultTemp);
      }
    }
    return self->BindThenEnter(record, frame, count, resultTemp, false);
  };
  if (cache.locals != 1 || count != 1) [[unlikely]]
    return anyShape(this, record, frame, count, resultTemp);
  const BVE_Var* s = record->locals.Data()[0].ptr;
  BVE_Var* d = frame->locals.Data()[0].ptr;
  if (!s || !d || !RefreshScalar<true>(*s, *d)) [[unlikely]]
    return CallFromLocal(record, frame, 0, 1, resultTemp);
  return BindThenEnter(record, frame, 1, resultTemp, inRoom);
}

namespace {

// A call whose record is not in the table or that finds no room for one
// more frame (see BVE_Instr_Macro::Execute).
[[gnu::noinline]] int32_t CallWithoutRoom(int32_t index, uint32_t count, uint32_t result, int32_t position,
                                          BVE_Core* engine) {
  if (index == -1) {
    engine->PushTempVoid(result);
    engine->NotePlainFrameStep(false);
    return BVE_FRAMES;
  }
  if (!engine->MayEnterFrame(position)) {  // too deep: the call is dropped
    engine->PopN(count);
    engine->PushTempVoid(result);
    engine->NotePlainFrameStep(false);
    return BVE_FRAMES;
  }
  return engine->EnterCall(engine->Innermost().macros.At(size_t(index)), count, result, false);
}

}  // namespace

// The call and return instructions run here, where the engine's call and
// return are made inline in them: the usual call and return are one
// function each.
int32_t BVE_Instr_Macro::Execute(int32_t position, BVE_Core* engine) {
  // The usual call: a record of the table and room for one more frame on
  // the frame stack (an index of -1 is past every table's end).
  const BVE_ObjPtrs<BVE_Macro>& macros = engine->Innermost().macros;
  if (size_t(m_index) < macros.GetCount() && engine->HasFrameInRoom()) [[likely]]
    return engine->EnterCall(macros.Get(size_t(m_index)), m_args, m_result, true);
  return CallWithoutRoom(m_index, m_args, m_result, position, engine);
}

namespace {

[[gnu::noinline]] int32_t ReturnGenerally(BVE_Core* engine) {
  engine->ReturnFromCall();
  engine->NotePlainFrameStep(false);
  return BVE_RETURNED;
}

}  // namespace

int32_t BVE_Instr_Return::Execute(int32_t, BVE_Core* engine) {
  if (engine->QuickReturn()) [[likely]]
    return BVE_RETURNED;
  return ReturnGenerally(engine);
}

bool BVE_Core::CallMacroWithArgs(BVE_Globals& table, const std::wstring& name, int32_t count,
                                 const BVE_Cell* args) {
  int32_t idx = table.macros.FindName(name);
  if (idx < 0) return false;
  BVE_Macro* record = table.macros.Get(size_t(idx));
  if (int32_t(record->params.GetCount()) != count) return false;
  BVE_Frame* const frame = BuildFrame(record->owner, record, nullptr);
  for (int32_t i = 0; i < count; ++i) BindArgument(*frame, size_t(i), args[i]);
  PushBuiltFrame(frame);
  return true;
}

void BVE_Core::CopyFrameValues(const BVE_Frame& from, BVE_Frame& to) {
  for (size_t i = std::min(from.params.GetCount(), to.params.GetCount()); i-- > 0;)
    if (from.params.Get(i) && to.params.Get(i)) *to.params.Get(i) = *from.params.Get(i);
  for (size_t i = std::min(from.locals.GetCount(), to.locals.GetCount()); i-- > 0;)
    if (from.locals.Get(i) && to.locals.Get(i)) *to.locals.Get(i) = *from.locals.Get(i);
}

void BVE_Core::VisitFrameVariables(HeldVarVisitor visit, void* context) const {
  for (size_t i = m_frames.size(); i-- > 0;) {
    const BVE_Frame& f = *m_frames[i];
    for (const BVE_Cell& c : f.args)
      if (c.var && !visit(context, *c.var, true)) return;
    for (size_t k = 0; k < f.params.GetCount(); ++k)
      if (const BVE_Var* v = f.params.Get(k); v && !visit(context, *v, false)) return;
    for (size_t k = 0; k < f.locals.GetCount(); ++k)
      if (const BVE_Var* v = f.locals.Get(k); v && !visit(context, *v, false)) return;
    // Values a statement has on its way: `f(Pos.GetOrigin(), Slow())` keeps
    // the first argument on the caller's stack while Slow runs.
    const BVE_CellStack& stack = f.state.stack;
    for (uint32_t d = 0; d < stack.Count(); ++d)
      if (const BVE_Cell c = stack.Get(d); c.var && !visit(context, *c.var, true)) return;
  }
}

BVE_Frame* BVE_Core::GetScopeFrame() const {
  if (m_viewScopeDepth < 0 || size_t(m_viewScopeDepth) >= m_scopes.size()) return nullptr;
  const BVE_Globals* g = m_scopes[size_t(m_viewScopeDepth)].globals;
  size_t cursor = m_scopes.size();  // one past the node the cursor is on
  for (size_t i = m_frames.size(); i-- > 0;) {
    if (cursor == 0) return nullptr;
    BVE_Frame* f = m_frames[i];
    if (m_scopes[cursor - 1].globals == g && f->owner && !f->owner->IsHidden()) return f;
    if (f->state.pushedScope) --cursor;
  }
  return nullptr;
}

void BVE_Core::RefreshTop() { m_top = m_frames.empty() ? nullptr : &m_frames.back()->state; }

void BVE_Core::DiscardTopResult() {
  if (m_frames.empty()) return;
  BVE_Frame* const f = m_frames.back();
  f->returnsValue = 0;
  // (The quick return takes a frame that names a result place for one
  // that returns a value.)
  f->resultPlace = nullptr;
  f->resultForm = 0;
}

bve::MacroDefinition* BVE_Core::CurrentFlowline() const {
  BVE_Frame* f = GetScopeFrame();
  return f ? f->owner : nullptr;
}

bve::CountedCommand* BVE_Core::CurrentCommand(bool* kind) const {
  if (kind) *kind = false;
  BVE_Frame* f = GetScopeFrame();
  if (!f || !f->state.list) return nullptr;
  return f->state.list->FindCommandAt(f->state.position, kind);
}

bve::CountedCommand* BVE_Core::CommandAt(int32_t position, bool* kind) const {
  if (kind) *kind = false;
  if (!m_top || !m_top->list) return nullptr;
  uint32_t p = position < 0 ? m_top->position : uint32_t(position);
  return m_top->list->FindCommandAt(p, kind);
}

// ---------------------------------------------------------------------------
// Value stack.

void BVE_Core::ReadChecked(const BVE_Cell& c, bool check) {
  if (m_readHook) m_readHook(this, c);
  if (check && (!c.var || !(c.var->Flags() & bve::kVarHasValue))) ReportUninitialised(c);
}

bool BVE_Core::FrameLimitReached(int32_t position) {
  if (!OnRuntimeError(BVE_ERR_CALL_DEPTH, position, BVE_Cell())) BVE_Throw(BVE_ERR_CALL_DEPTH, 0);
  return false;
}

void BVE_Core::ReportUninitialised(const BVE_Cell& c) {
  if (!OnRuntimeError(bve::kErrUninit, m_execPos, c)) BVE_Throw(bve::kErrUninit, txt::kUninitialisedVariable);
}

BVE_Var& BVE_Core::TempSlot(uint32_t index) {
  // The compiler keeps indexes below the list's depth; a hand-made list that
  // does not is given the room rather than a write out of bounds.
  if (index >= m_top->temps.size()) m_top->ReserveTemps(index + 1);
  return m_top->temps[index];
}

void BVE_Core::PushTempSignedSlow(uint32_t index, uint32_t flags, int64_t v) {
  BVE_Var& t = TempSlot(index);
  t.Init(index, bve::kTypeS32, BVE_Value(v));
  t.SetFlags(TempFlags(flags));
  PushVar(&t);
}

void BVE_Core::PushTempUnsignedSlow(uint32_t index, uint32_t flags, uint64_t v) {
  BVE_Var& t = TempSlot(index);
  t.Init(index, bve::kTypeU32, BVE_Value(v));
  t.SetFlags(TempFlags(flags));
  PushVar(&t);
}

void BVE_Core::PushTempFloatSlow(uint32_t index, uint32_t flags, double v) {
  BVE_Var& t = TempSlot(index);
  t.Init(index, bve::kTypeFloat, BVE_Value(v));
  t.SetFlags(TempFlags(flags));
  PushVar(&t);
}

void BVE_Core::PushTempText(uint32_t index, uint32_t flags, const std::string& text) {
  BVE_Var& t = TempSlot(index);
  t.InitString(index, text);
  t.SetFlags(TempFlags(flags));
  PushVar(&t);
}

void BVE_Core::PushTempValue(uint32_t index, uint32_t flags, const BVE_A& value) {
  BVE_Var& t = TempSlot(index);
  t.InitArray(index, value.type, value.buf);
  t.SetFlags(TempFlags(flags));
  PushVar(&t);
}

void BVE_Core::PushTempVar(uint32_t index, uint32_t flags, const BVE_Var& value) {
  BVE_Var& t = TempSlot(index);
  if (&t != &value) t = value;
  t.SetName(std::wstring());
  t.SetId(index);
  t.SetFlags(TempFlags(flags));
  PushVar(&t);
}

void BVE_Core::PushTempVoid(uint32_t index) {
  BVE_Var& t = TempSlot(index);
  t.Init(index, bve::kTypeVoid, BVE_Value());
  t.SetFlags(m_innermost->resizableTemps ? 0x402u : 0x002u);
  PushVar(&t);
}

void BVE_Core::PushTempKeep(uint32_t index) {
  BVE_Var& t = TempSlot(index);
  t.AddFlags(m_innermost->resizableTemps ? 0x402u : 0x002u);
  PushVar(&t);
}

// ---------------------------------------------------------------------------
// The run loop.

// RunChain's result when a call or return ended it (the frame stack changed).
constexpr int32_t kChainLeftFrame = -2;

namespace {

// What a single instruction is to a chain of RunChain.
enum class ChainStep : uint8_t {
  kNone,     // not run in a chain
  kPlain,    // jumps, pushes, pops and assignments: they change none of what the chain has read ahead
  kCallOut,  // built-in function and API calls and the rest: anything may have changed when they return
  kFrame,    // a call or a return: the frame stack changes
  kOperator,  // an operator: pops its operands and pushes its result in a temporary of the frame
};

constexpr ChainStep ChainStepOf(bve::Opcode op) {
  switch (op) {
    case bve::Opcode::Goto:
    case bve::Opcode::Pop:
    case bve::Opcode::GotoCond:
    case bve::Opcode::SwitchCase:
    case bve::Opcode::Var:
    case bve::Opcode::Cell:
    case bve::Opcode::Assign:
    case bve::Opcode::Array: return ChainStep::kPlain;
    // An empty instruction is run through its Execute as any other.
    case bve::Opcode::Nop:
    case bve::Opcode::Func:
    case bve::Opcode::ApiCall: return ChainStep::kCallOut;
    case bve::Opcode::Return:
    case bve::Opcode::Macro: return ChainStep::kFrame;
    default: return bve::IsOperator(op) && op <= bve::Opcode::LastOperator ? ChainStep::kOperator : ChainStep::kNone;
  }
}

// ChainStepOf by opcode, read with one load.
struct ChainStepTable {
  ChainStep steps[256] = {};
  constexpr ChainStepTable() {
    for (uint32_t i = 0; i < 256; ++i) steps[i] = ChainStepOf(bve::Opcode(i));
  }
};
constexpr ChainStepTable kChainSteps;
static_assert(sizeof(bve::Opcode) == 1);

// The value of an operand cell as a float operator reads it (the cell's
// GetFloat), when the cell designates one element or the scalar and holds a
// value: false (a runtime error to report, or a whole array) otherwise.
[[gnu::always_inline]] inline bool FloatOperand(const BVE_Cell& c, double& out) {
  const BVE_Var* v = c.var;
  if (v == nullptr || !(v->Flags() & bve::kVarHasValue) || c.depth < v->DimCount()) [[unlikely]]
    return false;
  out = v->GetFloat(c.index, false);
  return true;
}

template <class Op>
using FloatBinary = BVE_BinaryOp<Op, double, double, double>;

// A float operator on two operands that hold values, without a read hook:
// computed as its instruction computes it (the operands' float values, the
// result made in its temporary), without the instruction's call. False,
// with nothing changed, for anything else and for a division by zero,
// which the instruction reports.
template <class Op>
[[gnu::always_inline]] inline bool FloatBinaryInPlace(BVE_Core& e, const BVE_Instr* instr) {
  BVE_CellStack& s = e.GetTopState()->stack;
  if (s.Count() < 2 || e.ReadHook() != nullptr) [[unlikely]]
    return false;
  const BVE_Cell right = s.Get(0);
  const BVE_Cell left = s.Get(1);
  double a, b;
  if (!FloatOperand(left, a) || !FloatOperand(right, b)) [[unlikely]]
    return false;
  if constexpr (bve::ops::Divides<Op>) {
    if (Op::ZeroDivisor(b)) return false;
  }
  const uint32_t flags = left.var->Flags() & right.var->Flags() & bve::kVarConst;
  s.Drop(2);
  e.PushTempFloat(static_cast<const BVE_OperatorInstr*>(instr)->Slot(), flags,
                  Op::template Apply<double, double, double>(a, b));
  return true;
}

// The value a conditional jump of the chain tests, read as its Run reads
// it (the top cell's GetUnsigned) when the cell holds a value and designates
// one element or the scalar; false (an empty stack, a runtime error to
// report, a text or a whole array) for the instruction's own way.
[[gnu::always_inline]] inline bool TopValue(const BVE_CellStack& s, uint64_t& out) {
  if (s.Count() == 0) [[unlikely]]
    return false;
  const BVE_Cell c = s.Get(0);
  const BVE_Var* v = c.var;
  if (v == nullptr || !(v->Flags() & bve::kVarHasValue) || c.depth < v->DimCount()) [[unlikely]]
    return false;
  out = v->GetUnsigned(c.index, false);
  return true;
}

// A conditional jump of the chain's list that is taken: the tested value
// popped and the position set as the list's Jump sets it.
[[gnu::always_inline]] inline void JumpPopping(BVE_VarBlock* st, int32_t target, uint32_t len) {
  st->stack.Drop(1);
  st->position = uint32_t(target) < len ? uint32_t(target) : len;
}

// Whether a break flag or the run-to target `runTo` stops the chain before
// the steps of the group `g` at `pos` of the list `code`, a test whose way
// leads to a group that ends in a call or a return (see
// BVE_FusedGroup::landsOnFrame): those of the test and of the group there.
[[gnu::noinline]] bool LandingStops(const BVE_ObjPtrs<BVE_Instr>::Packet* code, uint32_t pos,
                                    const BVE_FusedGroup& g, const bve::CountedCommand* runTo) {
  const auto stops = [&](uint32_t from, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) {
      const BVE_Instr* instr = code[from + k].ptr;
      if (instr->breakFlags != 0 ||
          (runTo != nullptr && instr->sourceList && instr->sourceList->GetCommand() == runTo))
        return true;
    }
    return false;
  };
  return stops(pos, (&g)[1].length) || stops(g.lands.at, (&g)[g.lands.frame].length);
}

// Makes the copy of what the chain reads of the frame that its state keeps
// for it (see BVE_VarBlock::readyAt), with the list's groups or without
// them (`fuse`). Out of the chain's loop: the copy lasts from call to call
// of a frame kept among the spare frames.
[[gnu::noinline]] void MakeChainCopy(BVE_VarBlock& st, bool fuse) {
  // (The epoch is read before the list: a change after it moves it on.)
  const uint64_t epoch = BVE_InstrList::CodeEpoch();
  const BVE_InstrList* const list = st.list;
  const BVE_FusedTable fused = list && fuse ? list->FusedCode() : BVE_FusedTable();
  st.code = fused ? list->Code() : nullptr;
  st.fused = fused;
  st.chainLength = fused ? list->GetLength() : 0;
  const BVE_Frame& frame = BVE_Frame::OfState(st);
  BVE_FusedFrameTables& t = st.tables;
  t.locals = frame.locals.Data();
  t.localCount = frame.locals.GetCount();
  t.args = frame.args.data();
  t.argCount = frame.args.size();
  t.temps = st.temps.data();
  t.tempCount = st.temps.size();
  st.readyAt = epoch;
}

// An operator as a step of the chain: float arithmetic in place, the rest
// through its Execute. Out of the chain's loop, which it would crowd.
[[gnu::noinline]] int32_t RunChainOperator(BVE_Core& e, BVE_Instr* instr, uint32_t pos) {
  // (Operator opcodes follow the named ones: compared as numbers.)
  bool done = false;
  switch (uint8_t(instr->Opcode())) {
    case uint8_t(FloatBinary<bve::ops::Add>::kOpcode): done = FloatBinaryInPlace<bve::ops::Add>(e, instr); break;
    case uint8_t(FloatBinary<bve::ops::Sub>::kOpcode): done = FloatBinaryInPlace<bve::ops::Sub>(e, instr); break;
    case uint8_t(FloatBinary<bve::ops::Mul>::kOpcode): done = FloatBinaryInPlace<bve::ops::Mul>(e, instr); break;
    case uint8_t(FloatBinary<bve::ops::Div>::kOpcode): done = FloatBinaryInPlace<bve::ops::Div>(e, instr); break;
    default: break;
  }
  return done ? BVE_CONTINUE : instr->Execute(int32_t(pos), &e);
}

}  // namespace

uint32_t BVE_Core::RoomAfterFrameStep(uint32_t room) const {
  if (m_pollEpoch != m_roomEpoch || room <= 1 || m_pendingMasked != 0 || m_abort.load(std::memory_order_relaxed))
    return 0;
  return room - 1;
}

// Runs fused groups and the frequent single instructions one after another
// from the top frame's position while each may run as a whole: the polls
// and the end of the budget are known ahead, and what other threads or the
// steps themselves may change (abort, pending interrupts, run-to, break
// flags) is read again after jumps and such steps. Jumps, pushes, pops and
// assignments run in the chain as steps of their own, and so do the
// operators that no group takes (float and text arithmetic, conversions),
// after which the state is read again only when one reported a runtime
// error that asked for a stop. After a built-in
// function or API call, which may change anything, the chain reads the
// engine's state again (or ends when the call left another frame on top);
// a macro call or return ends it. Returns the number of steps run; `result`
// is the run's result when the run ends here, kChainLeftFrame after the
// frame stack changed, else -1.
template <bool kStopList>
inline uint32_t BVE_Core::RunChain(const BVE_ObjPtrs<BVE_Instr>::Packet*& codeOut, BVE_FusedTable& fusedOut,
                                   BVE_VarBlock*& stOut, uint32_t& lenOut, uint32_t budget,
                                   uint32_t& budgetStart, const BVE_InstrList* stopList, int32_t& result) {
  result = -1;
  if (stOut == m_declinedState && stOut->position == m_declinedAt) [[unlikely]] {
    m_declinedState = nullptr;
    return 0;
  }
  // The list is read from locals, and handed back to the caller when the
  // chain ends (a call or a return may have changed it).
  const BVE_ObjPtrs<BVE_Instr>::Packet* code = codeOut;
  BVE_FusedTable fused = fusedOut;
  BVE_VarBlock* st = stOut;
  uint32_t len = lenOut;
  struct HandBack {
    const BVE_ObjPtrs<BVE_Instr>::Packet*& code;
    BVE_FusedTable& fused;
    BVE_VarBlock*& st;
    uint32_t& len;
    const BVE_ObjPtrs<BVE_Instr>::Packet* const& codeNow;
    const BVE_FusedTable& fusedNow;
    BVE_VarBlock* const& stNow;
    const uint32_t& lenNow;
    ~HandBack() {
      code = codeNow;
      fused = fusedNow;
      st = stNow;
      len = lenNow;
    }
  } handBack{codeOut, fusedOut, stOut, lenOut, code, fused, st, len};
  // (The step count is kept in m_steps as the chain goes: the steps read it.)
  // Instructions that may run before the next poll, and before the budget
  // ends; false when a poll is due or the state asks for the careful loop.
  // (Without polls the room is the most a count of steps holds: a chain
  // that uses it all ends, and the run loop starts the next one.)
  uint32_t room = 0;
  auto measure = [&] {
    m_roomEpoch = m_pollEpoch;
    if (m_readHook || m_writeHook || m_pendingMasked != 0) return false;
    const uint32_t steps = m_steps;
    const uint32_t sincePoll = steps - m_lastPollStep;
    if (sincePoll > m_pollSpan) return false;
    room = m_pollSpan == 0xFFFFFFFFu ? UINT32_MAX : m_pollSpan - sincePoll + 1;
    if (budget != 0 && budget - (steps - budgetStart) < room) room = budget - (steps - budgetStart);
    return true;
  };
  if (!measure()) return 0;
  // What a group checks before it runs, in one byte: whether every step is
  // watched (see goesOn) and whether `env` is to be taken again.
  enum : uint8_t { kWatch = 1, kEnvStale = 2 };
  uint8_t care = kEnvStale;
  // What the groups read of the frame and the scope, taken when a group
  // first runs and again after a call out, a call or a return.
  BVE_FusedEnv env;
  env.engine = this;
  // The top frame's tables, and the state's.
  const auto takeFrameTables = [&](const BVE_Frame& frame) {
    env.locals = frame.locals.Data();
    env.localCount = frame.locals.GetCount();
    env.args = frame.args.data();
    env.argCount = frame.args.size();
  };
  const auto takeStateTables = [&] {
    env.state = st;
    env.temps = st->temps.data();
    env.tempCount = st->temps.size();
  };
  auto takeEnv = [&] {
    takeStateTables();
    env.globals = m_innermost->vars.Data();
    env.globalCount = m_innermost->vars.GetCount();
    if (!m_frames.empty()) takeFrameTables(*m_frames.back());
    env.tempFlags = TempFlags(0);
    care &= uint8_t(~kEnvStale);
  };
  // takeEnv's work after the usual call or return, with the scope as it
  // was: the top frame's tables alone, from the copy its state keeps
  // (current: see BVE_VarBlock::readyAt).
  const auto takeFrameEnv = [&](BVE_VarBlock& state) {
    env.state = &state;
    static_cast<BVE_FusedFrameTables&>(env) = state.tables;
  };
  // What other threads change (abort, run-to, break flags) and what a step
  // may ask for (an interrupt request) is read when the chain starts, after
  // every jump back (every loop has one, so the chain sees a change within
  // one round of it) and after every step that may have changed it; while a
  // run-to target or any break flag is set, every step is checked.
  // The abort request, the interrupt requests and the run-to target are
  // read again only when the watch epoch differs from the one read before
  // they were read last (every change of theirs changes it after itself),
  // and the break flags, which are the program's, every time. A reading
  // that finds something to watch leaves the epoch it keeps unlike the
  // engine's, so that the next one reads everything again. (The epoch
  // only counts up, one at a time: the one before the epoch read comes
  // back only after 2^32 - 1 changes, where its complement would come
  // after a single change when the epoch read was 0x7FFFFFFF.)
  uint32_t watchSeen = 0;
  const auto noteWatch = [&] {
    const uint8_t watch = WatchFlagsSet();
    care = uint8_t((care & ~kWatch) | watch);
    if (watch) watchSeen = watchSeen - 1;
  };
  // Whether nothing watched has changed since the last reading, which found
  // nothing to watch.
  const auto quiet = [&] { return WatchEpoch() == watchSeen && !BVE_BreakFlags::AnySet(); };
  auto goesOn = [&] {
    if (quiet()) [[likely]]
      return true;
    watchSeen = WatchEpoch();
    if (m_abort.load(std::memory_order_relaxed) || m_pendingMasked != 0) return false;
    noteWatch();
    return true;
  };
  watchSeen = WatchEpoch();
  if (m_abort.load(std::memory_order_relaxed) || m_pendingMasked != 0) return 0;
  noteWatch();
  // Both checks after a step that may have changed anything (the interrupt
  // requests read once).
  const auto measureAndGoOn = [&] {
    watchSeen = WatchEpoch();
    if (m_abort.load(std::memory_order_relaxed) || !measure()) return false;
    noteWatch();
    return true;
  };
  const uint32_t stepsAtStart = m_steps;
  uint32_t pos = st->position;
  // Whether a break flag, the run-to target or an abort stops the chain
  // before the `n` steps from `pos` and the step `elsewhere` (a Goto a
  // group's jump lands on), if any.
  const auto watched = [&](uint32_t n, const BVE_Instr* elsewhere) {
    bve::CountedCommand* runTo = m_runTo.load(std::memory_order_relaxed);
    const auto stops = [runTo](const BVE_Instr* instr) {
      return instr->breakFlags != 0 ||
             (runTo != nullptr && instr->sourceList && instr->sourceList->GetCommand() == runTo);
    };
    for (uint32_t k = 0; k < n; ++k)
      if (stops(code[pos + k].ptr)) return true;
    if (elsewhere && stops(elsewhere)) return true;
    return m_abort.load(std::memory_order_relaxed);
  };
  // Goes on to where the `n` steps that ran left the run; true when the
  // chain ends there: at the list's end, or with its room (the room ends
  // with the budget, if not before it at a poll).
  const auto advance = [&](uint32_t n) {
    pos = st->position;
    m_steps += n;
    room -= n;
    if (pos != len && room != 0) [[likely]]
      return false;
    if (pos == len) {
      result = BVE_RUN_ENDED;
    } else if (budget != 0 && m_steps - budgetStart >= budget) {
      budgetStart = m_steps;
      result = BVE_RUN_MORE;
    }
    return true;
  };
  for (;;) {
    // (The chain runs a list that has groups: it starts at one, and ends
    // where a call or return leaves a list without them on top.)
    if (const uint32_t mark = fused.Mark(pos)) {
      // A group: its steps and the counts of its source lists, those after
      // its own when it ran all its steps (a taken conditional jump passes
      // over the group's last steps).
      const BVE_FusedGroup* const g = &fused.Group(mark);
      const uint32_t n = g->length;
      if (n > room) break;
      if (kStopList && (g->source != stopList || (g->midSource && g->midSource != stopList) ||
                        (g->after && g->after->sourceList != stopList)))
        break;
      if (care != 0) [[unlikely]] {
        if ((care & kWatch) &&
            (g->landsOnFrame ? LandingStops(code, pos, *g, m_runTo.load(std::memory_order_relaxed)) ||
                                   m_abort.load(std::memory_order_relaxed)
                             : watched(n - g->landsOnGoto, g->landsOnGoto ? g->after : nullptr)))
          break;
        if (care & kEnvStale) takeEnv();
      }
      const uint32_t ran = g->run(env, *g, pos);
      if (int32_t(ran) <= 0) [[unlikely]] {
        if (ran == 0) {
          // (The run loop runs the group's first step next: see
          // m_declinedState.)
          if (m_steps != stepsAtStart) {
            m_declinedState = st;
            m_declinedAt = pos;
          }
          break;
        }
        // Every step of the group but its last ran (for a test whose way
        // led to a group that ends so, those of the test on that way and of
        // that group: see BVE_FusedGroup::landsOnFrame): the last, a macro
        // call or a return (see BVE_FusedGroup::thenFrame), is made here as
        // it is made as a step of its own, after the counts of the group's
        // source lists.
        CountSource(g->source);
        m_returned = false;
        if (g->midSource) CountSource(g->midSource);
        // (The group's length is read again after its run here and below:
        // kept across the run, it would take a slot of its own.)
        m_steps += g->length - 1u;
        // (The step, the group's last, is `after`, where the group left the
        // position: after its other steps, or after those of the group a
        // test's way led to.)
        const uint32_t at = st->position;
        BVE_Instr* const step = const_cast<BVE_Instr*>(g->after);
        st->position = at + 1;
        m_execPos = int32_t(at);
        if (step->Opcode() == bve::Opcode::Return) {
          static_cast<BVE_Instr_Return*>(step)->BVE_Instr_Return::Execute(int32_t(at), this);
          CountSource(step->sourceList);
          m_returned = true;
        } else {
          static_cast<BVE_Instr_Macro*>(step)->BVE_Instr_Macro::Execute(int32_t(at), this);
          CountSource(step->sourceList);
          m_returned = false;
        }
        ++m_steps;
        // The top frame taken up as after such a step (see frameChanged
        // below) when the step was the usual call or return and the room
        // is left (the group's steps, the call or return among them, are
        // taken from it: the room is not looked at again unless the chain
        // goes on); anything else is the run loop's, which takes the frame
        // stack up in the same way.
        // The top frame's list is taken from the copy its state keeps,
        // which is looked at only once the chain is to go on there: a copy
        // that is not current is made again, and the run loop takes the
        // frame up this time (the chain's locals are not handed back then:
        // see kChainLeftFrame).
        if (m_plainFrameStep) [[likely]] {
          st = m_top;
          len = st->chainLength;
          code = st->code;
          fused = st->fused;
          pos = st->position;
          room -= g->length;
          // (A copy that holds no groups runs to 0. The room needs no test
          // of the poll epoch here: the usual call and the usual return
          // change nothing it was measured by, nor do the group's steps
          // before them, which hand over anything that might, as the groups
          // that run on after other groups are taken to.)
          if (pos < len && room != 0 && quiet()) [[likely]] {
            if (!st->CopyCurrent()) [[unlikely]] {
              MakeChainCopy(*st, m_fuse);
              result = kChainLeftFrame;
              return m_steps - stepsAtStart;
            }
            if (!(care & kEnvStale)) [[likely]]
              takeFrameEnv(*st);
            else
              takeEnv();
            care = 0;
            continue;
          }
          if (!st->CopyCurrent()) [[unlikely]]
            MakeChainCopy(*st, m_fuse);
        }
        result = kChainLeftFrame;
        return m_steps - stepsAtStart;
      }
      CountSource(g->source);
      m_returned = false;
      if (g->countsMore && ran == g->length) {
        if (g->midSource) CountSource(g->midSource);
        if (g->after) CountSource(g->after->sourceList);
      }
      const uint32_t next = pos + ran;
      if (advance(ran)) break;
      // (A forward jump lands past `next`, a jump back before it.)
      if (pos < next && !goesOn()) break;
      continue;
    }
    BVE_Instr* const single = code[pos].ptr;
    BVE_InstrList* const source = single->sourceList;
    const uint32_t n = 1;
    if (n > room) break;
    if (kStopList && source != stopList) break;
    if ((care & kWatch) && watched(n, nullptr)) [[unlikely]]
      break;
    // Set by a step after which the state is read again.
    bool reread = false;
    // The step count after a step that ends the chain's own pass.
    uint32_t steps;
    {
      const bve::Opcode op = single->Opcode();
      st->position = pos + 1;
      m_execPos = int32_t(pos);
      switch (op) {
        case bve::Opcode::Var: {
          // A global of the innermost scope, the usual push, taken here;
          // the instruction's own way for the rest.
          auto* push = static_cast<BVE_Instr_Var*>(single);
          const uint32_t id = push->Id();
          const uint32_t index = id & BVE_ID_INDEX_MASK;
          const BVE_ObjPtrs<BVE_Var>& vars = m_innermost->vars;
          BVE_Var* v = (id & ~BVE_ID_INDEX_MASK) == BVE_ID_GLOBAL && index < vars.GetCount()
                           ? vars.Data()[index].ptr
                           : nullptr;
          if (v && st->stack.HasRoom()) [[likely]]
            st->stack.PushInRoom(BVE_Cell(0, 0, v));
          else
            push->Run(*this);
          break;
        }
        case bve::Opcode::Cell: static_cast<const BVE_Instr_Cell*>(single)->Run(*this); break;
        case bve::Opcode::Assign:
          static_cast<const BVE_Instr_Assign*>(single)->Run(*this);
          // An assignment to a port may have raised an interrupt request.
          if (m_pendingMasked != 0) [[unlikely]]
            reread = true;
          break;
        case bve::Opcode::Array: static_cast<BVE_Instr_Array*>(single)->Run(*this, int32_t(pos)); break;
        case bve::Opcode::Goto: {
          // The jump of the chain's own list, as its Run makes it.
          const int32_t target = static_cast<const BVE_Instr_Goto*>(single)->Target();
          if (target != -1) st->position = uint32_t(target) < len ? uint32_t(target) : len;
          break;
        }
        case bve::Opcode::GotoCond: {
          auto* jump = static_cast<const BVE_Instr_GotoCond*>(single);
          uint64_t value;
          if (TopValue(st->stack, value)) [[likely]] {
            if (jump->Target() != -1 && (value == uint64_t(uint32_t(jump->Constant()))) == jump->OnEqual())
              JumpPopping(st, jump->Target(), len);
          } else {
            jump->Run(*this);
          }
          break;
        }
        case bve::Opcode::SwitchCase: {
          auto* test = static_cast<const BVE_Instr_GotoCase*>(single);
          uint64_t value;
          if (TopValue(st->stack, value)) [[likely]] {
            if (test->Target() != -1 && value == uint64_t(test->Constant())) JumpPopping(st, test->Target(), len);
          } else {
            test->Run(*this);
          }
          break;
        }
        case bve::Opcode::Pop: PopN(1); break;
        // A call or a return, made by its instruction's own function
        // (called directly, and out of the loop: its register needs stay
        // its own). A call answers BVE_FRAMES, a return BVE_RETURNED; each
        // has its own case, so that neither tests the opcode again.
        case bve::Opcode::Macro:
          static_cast<BVE_Instr_Macro*>(single)->BVE_Instr_Macro::Execute(int32_t(pos), this);
          CountSource(source);
          m_returned = false;
          steps = ++m_steps;
          goto frameChanged;
        case bve::Opcode::Return:
          static_cast<BVE_Instr_Return*>(single)->BVE_Instr_Return::Execute(int32_t(pos), this);
          CountSource(source);
          m_returned = true;
          steps = ++m_steps;
          goto frameChanged;
        case bve::Opcode::Nop:
          // The empty instruction does nothing; any other of its opcode is
          // run as a call out.
          if (typeid(*single) == typeid(BVE_Instr_Nop)) break;
          [[fallthrough]];
        default: {
          const ChainStep kind = kChainSteps.steps[uint8_t(op)];
          if (kind == ChainStep::kNone) {
            // Left to the run loop.
            st->position = pos;
            return m_steps - stepsAtStart;
          }
          // An operator, a call out, a call or a return, run through its
          // Execute. The step is counted as the run loop counts it.
          const int32_t status = kind == ChainStep::kOperator ? RunChainOperator(*this, single, pos)
                                                              : single->Execute(int32_t(pos), this);
          if (kind == ChainStep::kOperator && status == BVE_CONTINUE && m_top == st) [[likely]] {
            // The operator changed the frame's stack and temporaries alone,
            // unless it reported a runtime error, whose handler may have
            // asked for a stop: the state is read again then. A temporary
            // made beyond the list's depth may have moved the others.
            if (env.temps != st->temps.data() || env.tempCount != st->temps.size()) care |= kEnvStale;
            if ((m_pendingMasked != 0) | m_abort.load(std::memory_order_relaxed)) [[unlikely]]
              reread = true;
            break;
          }
          CountSource(source);
          m_returned = status == BVE_RETURNED;
          // Runs made inside the call (an event macro run on this engine)
          // counted their own steps.
          steps = ++m_steps;
          // (Calls and returns have their own case above. The frame on
          // top now is taken up as any frame: what a call or a return
          // noted of theirs is not this step's.)
          if (status == BVE_FRAMES || status == BVE_RETURNED || m_top != st) {
            m_plainFrameStep = false;
            goto frameChanged;
          }
          if (!BVE_GoesOn(status)) {
            result = status;
            return m_steps - stepsAtStart;
          }
          pos = st->position;
          if (pos == len) {
            result = BVE_RUN_ENDED;
            return m_steps - stepsAtStart;
          }
          if (budget != 0 && steps - budgetStart >= budget) [[unlikely]] {
            budgetStart = steps;
            result = BVE_RUN_MORE;
            return m_steps - stepsAtStart;
          }
          // Hooks, interrupt requests, the poll interval and the scope's
          // tables may all have changed.
          if (!measureAndGoOn()) return m_steps - stepsAtStart;
          care |= kEnvStale;
          continue;
        }
      }
    }
    CountSource(source);
    m_returned = false;
    {
      const uint32_t next = pos + n;
      if (advance(n)) break;
      // (A forward jump lands past `next`, a jump back before it.)
      if ((pos < next) | reread) {
        if (!goesOn()) break;
      }
    }
    continue;
  frameChanged : {
    // The frame the step ran in may no longer be the top one, or run
    // another list (a frame that returned is built again for the next
    // call): the chain takes up the top frame's list as the run loop
    // would, and goes on there after the run loop's own checks. Without a
    // frame that runs a list, the run loop ends the run. (The usual call
    // leaves on top the callee's frame, which runs the macro's list, and
    // the usual return the caller's, which runs the list it made the call
    // from. A group that ends in a call or a return takes the top frame
    // up the same way where it ran.)
    st = m_top;
    const bool plain = m_plainFrameStep;
    if (!plain && (!st || !st->list)) {
      result = kChainLeftFrame;
      return m_steps - stepsAtStart;
    }
    const BVE_InstrList* list = st->list;
    len = list->GetLength();
    code = list->Code();
    fused = m_fuse ? list->FusedCode() : BVE_FusedTable();
    pos = st->position;
    // Unless the step changed what the room was measured by, the room is
    // one step smaller, and ends (at a poll or the end of the budget) when
    // it was the last: while some is left, the budget goes on. (The list's
    // end is tested after the usual case, which lies before it.)
    if (pos < len && fused) [[likely]] {
      // (Nothing watched changed: the interrupt requests and the abort
      // request are as they were read last.)
      if (m_pollEpoch == m_roomEpoch && room > 1 && quiet()) [[likely]] {
        --room;
        // The frame's tables are taken here, where a group usually comes
        // next, without the checks of a group after any other step. The
        // usual call or return changed neither the scopes nor their
        // tables: the top frame's alone are taken then, unless a step
        // before left the scope's to be taken again.
        // (The top frame is the one whose state is on top.)
        if (plain && !(care & kEnvStale)) [[likely]] {
          if (!st->CopyCurrent()) [[unlikely]]
            MakeChainCopy(*st, m_fuse);
          takeFrameEnv(*st);
        } else {
          takeEnv();
        }
        care = 0;
        continue;
      }
      watchSeen = WatchEpoch();
      if (const uint32_t left = RoomAfterFrameStep(room)) [[likely]] {
        room = left;
        // The watch flags read again, and the frame's tables to be taken
        // again.
        care = kEnvStale;
        noteWatch();
        continue;
      }
    } else if (pos == len) {
      result = BVE_RUN_ENDED;
      return m_steps - stepsAtStart;
    }
    if (budget != 0 && steps - budgetStart >= budget) [[unlikely]] {
      budgetStart = steps;
      result = BVE_RUN_MORE;
      return m_steps - stepsAtStart;
    }
    // A position past the end, an abort, interrupt requests and a due poll
    // are the run loop's; so is the step after a hook was set, and a list
    // without groups.
    if (pos > len || !fused || !measureAndGoOn()) [[unlikely]]
      return m_steps - stepsAtStart;
    care |= kEnvStale;
  }
  }
  return m_steps - stepsAtStart;
}

// One burst of the run loop: runs instructions until the run ends (the
// result) or the budget is used up or the stop list is left (`more` set,
// result 1). The stop-list test is compiled only into the variant that has
// one.
template <bool kStopList>
int32_t BVE_Core::RunBurst(uint32_t budget, uint32_t& budgetStart, const BVE_InstrList* stopList,
                           int32_t entryInline, bool& more) {
  more = false;
  BVE_VarBlock* st;
  uint32_t len;
  const BVE_ObjPtrs<BVE_Instr>::Packet* code;
  BVE_FusedTable fused;
  // Takes up the top frame's list (after a change of the frame stack); false
  // when no frame runs a list any more.
  auto takeTop = [&] {
    st = m_top;
    if (!st || !st->list) return false;
    const BVE_InstrList* list = st->list;
    len = list->GetLength();
    code = list->Code();
    fused = m_fuse ? list->FusedCode() : BVE_FusedTable();
    return true;
  };
  if (!takeTop()) return BVE_RUN_ENDED;
  for (;;) {
    if (m_abort.load(std::memory_order_relaxed)) [[unlikely]] {
      while (m_top && m_top->list) PopFrame();
      m_abort.store(false, std::memory_order_relaxed);
      return BVE_RUN_ENDED;
    }
    if (m_pendingMasked | ((m_steps - m_lastPollStep) > m_pollSpan)) [[unlikely]] {
      const bool overdue = (m_steps - m_lastPollStep) > m_pollSpan;
      if (PollInterrupts(m_pendingMasked != 0, overdue) && !takeTop()) return BVE_RUN_ENDED;
    }
    const uint32_t pos = st->position;
    if (pos >= len) [[unlikely]]
      return pos == len ? BVE_RUN_ENDED : BVE_RUN_NONE;

    if (fused && fused[pos]) {
      int32_t result;
      const uint32_t ran = RunChain<kStopList>(code, fused, st, len, budget, budgetStart, stopList, result);
      if (result >= 0) return result;
      if (result == kChainLeftFrame) {
        // As after a call or return run below.
        if (!takeTop()) return BVE_RUN_ENDED;
        if (st->position == len) return BVE_RUN_ENDED;
        if (budget != 0 && m_steps - budgetStart >= budget) [[unlikely]] {
          budgetStart = m_steps;
          return BVE_RUN_MORE;
        }
        continue;
      }
      if (ran != 0) continue;
    }
    BVE_Instr* instr = code[pos].ptr;
    BVE_InstrList* src = instr->sourceList;
    if constexpr (kStopList) {
      if (src != stopList && m_inlineDepth <= entryInline) {
        more = true;
        return BVE_RUN_MORE;
      }
    }
    // Breakpoint or run-to: stop before the instruction, unless the run
    // stopped here last time (its stamp is the unchanged step counter).
    bve::CountedCommand* runTo = m_runTo.load(std::memory_order_relaxed);
    if ((instr->breakFlags != 0 || runTo != nullptr) && instr->stopStamp != int32_t(m_steps)) [[unlikely]] {
      if (instr->breakFlags != 0 || (src && src->GetCommand() == runTo)) {
        instr->breakFlags &= ~1u;
        instr->stopStamp = int32_t(m_steps);
        return BVE_RUN_BREAK;
      }
    }

    st->position = pos + 1;
    m_execPos = int32_t(pos);
    // The most frequent instructions that groups leave unfused run here,
    // the rest through their Execute.
    int32_t status;
    switch (instr->Opcode()) {
      case bve::Opcode::Var: status = static_cast<BVE_Instr_Var*>(instr)->Run(*this); break;
      case bve::Opcode::Cell: status = static_cast<const BVE_Instr_Cell*>(instr)->Run(*this); break;
      case bve::Opcode::Goto: status = static_cast<const BVE_Instr_Goto*>(instr)->Run(*this); break;
      case bve::Opcode::GotoCond: status = static_cast<const BVE_Instr_GotoCond*>(instr)->Run(*this); break;
      case bve::Opcode::SwitchCase: status = static_cast<const BVE_Instr_GotoCase*>(instr)->Run(*this); break;
      case bve::Opcode::Assign: status = static_cast<const BVE_Instr_Assign*>(instr)->Run(*this); break;
      case bve::Opcode::Array: status = static_cast<BVE_Instr_Array*>(instr)->Run(*this, int32_t(pos)); break;
      case bve::Opcode::Pop:
        PopN(1);
        status = BVE_CONTINUE;
        break;
      default: status = instr->Execute(int32_t(pos), this); break;
    }
    // Counting changes nothing while the source list stays the same.
    CountSource(src);
    m_returned = status == BVE_RETURNED;
    const uint32_t steps = ++m_steps;

    // A call that rebuilt the engine may leave another frame on top even
    // when it answers that the run goes on.
    if (status != BVE_CONTINUE || m_top != st) [[unlikely]] {
      if (status == BVE_FRAMES || status == BVE_RETURNED || (BVE_GoesOn(status) && m_top != st)) {
        if (!takeTop()) return BVE_RUN_ENDED;
      } else if (!BVE_GoesOn(status)) {
        return status;
      }
    }
    if (st->position == len) return BVE_RUN_ENDED;
    if (budget != 0 && steps - budgetStart >= budget) [[unlikely]] {
      budgetStart = steps;
      return BVE_RUN_MORE;
    }
  }
}

int32_t BVE_Core::Run(uint32_t budget, uint32_t sliceMs, const BVE_InstrList* stopList, bool ownLockHeld) {
  const uint32_t sliceStart = sliceMs ? bvsys::GetTickCount() : 0;
  const int32_t entryInline = m_inlineDepth;
  BVE_ScopeLock scopeLock(this, ownLockHeld);
  // A run made inside a step of another (on this engine) counts steps of its
  // own and measures a room of its own: the epoch changes as it starts and
  // as it ends.
  struct NewEpoch {
    uint32_t& epoch;
    ~NewEpoch() { ++epoch; }
  } newEpoch{m_pollEpoch};
  ++m_pollEpoch;

  if (m_frames.empty()) return BVE_RUN_NONE;
  m_abort.store(false, std::memory_order_relaxed);
  m_lastSource = nullptr;
  uint32_t budgetStart = m_steps;

  for (;;) {
    bool stopListLeft = false;
    const int32_t result = stopList
                               ? RunBurst<true>(budget, budgetStart, stopList, entryInline, stopListLeft)
                               : RunBurst<false>(budget, budgetStart, stopList, entryInline, stopListLeft);
    if (result != BVE_RUN_MORE) return result;
    // Slice check: with time left the budget starts again.
    if (sliceMs == 0 || uint32_t(bvsys::GetTickCount() - sliceStart) > sliceMs) return result;
    budgetStart = m_steps;
    // Waiting for the stop list's command to come round again: nothing runs
    // until an interrupt or another thread changes the state, so wait on the
    // clock instead of spinning.
    if (stopListLeft) bvsys::Sleep(1);
  }
}

int32_t BVE_Core::RunCallAlone(BVE_Macro* record, uint32_t count, BVE_Var* args, bool ownLockHeld) {
  if (!record || !m_frames.empty() || record->params.GetCount() != count) return -1;
  const std::shared_ptr<const BVE_FrameLayout>& layout = record->Layout();
  SpareList& spares = SparesOf(record);
  if (BVE_Frame* spare = spares.first) {
    spares.first = spare->nextSpare;
    m_frames.push_back(spare);
  } else {
    m_frames.push_back(NewFrame(layout));
  }
  BVE_Frame& f = *m_frames.back();
  // Whatever happens from here, the engine is left without frames (the
  // call's own goes back to the spare frames).
  struct Leave {
    BVE_Core& engine;
    ~Leave() {
      while (!engine.m_frames.empty()) engine.PopFrame();
    }
  } leave{*this};
  f.owner = record->owner;
  f.tracker = nullptr;
  // (A spare frame may still name the place of the call that made it; this
  // one has no caller to return a value into.)
  f.resultPlace = nullptr;
  f.resultForm = 0;
  f.returnsValue = 1;
  f.ownVarCount = 0;
  f.state.stack.Clear();
  f.state.pushedScope = false;
  f.state.DropCopy();
  CopyTable(record->locals, f.locals);
  // The parameters made again and bound at once; a table of another shape
  // is copied whole first and bound the general way.
  const auto* rps = record->params.Data();
  const auto* fps = f.params.Data();
  bool general = f.params.GetCount() != count;
  if (!general) {
    if (f.args.size() != count) f.args.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      const BVE_Var* rp = rps[i].ptr;
      BVE_Var* fp = fps[i].ptr;
      if (!rp || !fp) {
        general = true;
        break;
      }
      if (BindScalarArgument(*rp, *fp, f.args[i], args[i])) continue;
      if (!RefreshScalar(*rp, *fp)) CopyVariable(*rp, *fp);
      f.args[i] = BVE_Cell(0, 0, fp);
      BindArgument(f, i, BVE_Cell(0, 0, &args[i]));
    }
  }
  if (general) {
    CopyTable(record->params, f.params);
    f.args.clear();
    for (size_t i = 0; i < f.params.GetCount(); ++i) f.args.emplace_back(0, 0, f.params.Get(i));
    for (uint32_t i = 0; i < count; ++i) BindArgument(f, i, BVE_Cell(0, 0, &args[i]));
  }
  f.state.Start(&record->list);
  m_top = &f.state;
  m_lastReturn = LastReturn();
  // A call of its own enters its first command afresh: it is counted even
  // when the last run ended in it, and no call returns into it.
  m_lastCounted = nullptr;
  m_returned = false;

  // Runs until it stops at no breakpoint: with no budget, slice or stop
  // list a run is one burst.
  int32_t answer;
  do {
    answer = Run(0, 0, nullptr, ownLockHeld);
  } while (answer & BVE_RUN_BREAK);
  return answer;
}

int32_t BVE_Core::PopResult(BVE_Cell& out) {
  int32_t r = Run(0, 0, nullptr);
  if (r == BVE_RUN_ENDED && m_top && m_top->stack.Count() != 0)
    out = PopRval(false);
  else
    out = BVE_Cell();
  return r;
}

int32_t BVE_Core::PopInto(BVE_Var& v) {
  BVE_Cell c;
  int32_t r = PopResult(c);
  if (c.var) {
    uint32_t keepId = v.Id();
    std::wstring keepName = v.Name();
    v.InitFromCell(keepId, c);
    v.SetName(keepName);
  } else {
    v.Init(v.Id(), bve::kTypeVoid, BVE_Value());
  }
  return r;
}
