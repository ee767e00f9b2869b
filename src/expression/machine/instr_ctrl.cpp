#include "expression/machine/instr_ctrl.h"

#include <charconv>
#include <cstring>
#include <atomic>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "expression/machine/core.h"
#include "expression/machine/internal/frame.h"
#include "expression/values/exception.h"
#include "expression/values/types.h"
#include "uiseam/texts.h"

namespace {

inline void JumpTo(BVE_Core* engine, uint32_t target) { engine->GetTopState()->Jump(target); }

}  // namespace

// ---- Goto, GotoCond ----------------------------------------------------------

void BVE_Instr_Goto::Resolve(BVE_InstrList* list) {
  m_target = -1;
  if (!list) return;
  // A jump by list without a list takes the range of no command.
  BVE_InstrRange r = !m_byList      ? list->GetCommandRange(m_command, m_kind)
                     : m_targetList ? list->GetRangeByList(m_targetList)
                                    : list->GetCommandRange(nullptr, 0);
  if (r.IsEmpty()) return;
  m_target = int32_t(uint32_t(r.start) + std::min(r.length, m_byList ? m_offset : 0u));
}

void BVE_Instr_Goto::Relocate(BVE_InstrList* list, BVE_InstrList* source) {
  sourceList = source;
  Resolve(list);
}

int32_t BVE_Instr_Goto::Execute(int32_t, BVE_Core* engine) { return Run(*engine); }

std::wstring BVE_Instr_Goto::Text(int32_t) const { return BVE_Format(L"Goto[%.4x]", unsigned(m_target)); }

int32_t BVE_Instr_GotoCase::Execute(int32_t, BVE_Core* engine) { return Run(*engine); }

std::wstring BVE_Instr_GotoCase::Text(int32_t) const {
  return BVE_Format(L"Goto[%.4x] if(=%lld)", unsigned(m_target), static_cast<long long>(m_constant));
}

int32_t BVE_Instr_GotoCond::Execute(int32_t, BVE_Core* engine) { return Run(*engine); }

std::wstring BVE_Instr_GotoCond::Text(int32_t) const {
  return BVE_Format(L"Goto[%.4x] if(%lc=%d)", unsigned(m_target), m_onEqual ? L'=' : L'!', m_constant);
}

// ---- Branch, BranchCond --------------------------------------------------------

int32_t BVE_Instr_Branch::Execute(int32_t position, BVE_Core* engine) {
  JumpTo(engine, uint32_t(position) + uint32_t(m_offset));
  return BVE_CONTINUE;
}

std::wstring BVE_Instr_Branch::Text(int32_t position) const {
  return BVE_Format(L"Branch+[%.4x]=[%.4x]", unsigned(m_offset), unsigned(position + m_offset));
}

int32_t BVE_Instr_BranchCond::Execute(int32_t position, BVE_Core* engine) {
  bool equal = engine->Peek(0).GetUnsigned() == uint64_t(uint32_t(m_constant));
  if (equal == m_onEqual) JumpTo(engine, uint32_t(position) + uint32_t(m_offset));
  return BVE_CONTINUE;
}

std::wstring BVE_Instr_BranchCond::Text(int32_t position) const {
  return BVE_Format(L"Branch+[%.4x]=[%.4x] if(%lc=%d)", unsigned(m_offset), unsigned(position + m_offset),
                    m_onEqual ? L'=' : L'!', m_constant);
}

// ---- Var -------------------------------------------------------------------------

static_assert(sizeof(BVE_Instr_Var) == 32, "a variable instruction fits in 32 bytes");

int32_t BVE_Instr_Var::Execute(int32_t, BVE_Core* engine) { return Run(*engine); }

int32_t BVE_Instr_Var::Slow(BVE_Core* engine) {
  if (BVE_Var* direct = Direct()) {
    engine->PushVar(direct);
    return BVE_CONTINUE;
  }
  const uint32_t id = Id();
  const uint32_t index = id & BVE_ID_INDEX_MASK;
  BVE_Var* v = nullptr;
  switch (id & ~BVE_ID_INDEX_MASK) {
    case BVE_ID_GLOBAL: v = engine->Innermost().vars.At(index); break;
    case BVE_ID_LOCAL: {
      BVE_Frame* f = engine->TopFrame();
      if (!f) throw std::invalid_argument("local variable without a frame");
      v = f->locals.At(index);
      break;
    }
    case BVE_ID_PARAM: {
      BVE_Frame* f = engine->TopFrame();
      if (!f || index >= f->args.size()) throw std::invalid_argument("argument index out of range");
      if (!f->args[index].var) BVE_Throw(bve::kErrBadType, txt::kNoVariable);
      engine->Push(f->args[index]);
      return BVE_CONTINUE;
    }
    default: BVE_Throw(bve::kErrBadType, txt::kNoVariable);
  }
  if (!v) BVE_Throw(bve::kErrBadType, txt::kNoVariable);
  engine->PushVar(v);
  return BVE_CONTINUE;
}

std::wstring BVE_Instr_Var::Text(int32_t) const { return BVE_Format(L"Var ID[%.8x]", unsigned(Id())); }

// ---- Cell -------------------------------------------------------------------------

namespace {

// The lock of the shared constants: held for a few dozen instructions at a
// time (a table lookup and a count), so that a waiting thread only yields
// its turn rather than sleeping. Taking it is a single exchange, where a
// mutex's lock and unlock cost a call each into the thread library for
// every constant made or dropped.
class ConstantsLock {
 public:
  void lock() noexcept {
    while (m_held.exchange(true, std::memory_order_acquire))
      while (m_held.load(std::memory_order_relaxed)) std::this_thread::yield();
  }
  void unlock() noexcept { m_held.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> m_held{false};
};

// The shared scalar constants, counted by the instructions that push them.
// Only a plain scalar (no name, id or port, one element) is shared: its type,
// flags and element bytes are all there is to it. The table chains its
// entries in buckets of its own, so that finding, adding and dropping a
// constant touch no node handles and the entry of a dropped constant is
// kept for the next one as it is.
//
// Every read and write of the table, of an entry's count and of an entry's
// variable happens under the one lock, and an entry's variable is written
// only while no instruction holds it (as it is filled, before it is in the
// table): a thread that pushes a constant got its address under the lock,
// after the last write to it.
class SharedConstants {
 public:
  // The shared variable equal to `v` (made on first use; `shared` set), or
  // a new variable of the caller's own when `v` is not a plain scalar.
  BVE_Var* Acquire(const BVE_Var& v, bool& shared) {
    Key key;
    shared = KeyOf(v, key);
    if (!shared) return new BVE_Var(v);
    return Share([&](BVE_Var& var) { var = v; });
  }
  // The same for the scalar of `type` and `value` (marked constant), made in
  // a spare entry when there is one rather than made and copied.
  BVE_Var* AcquireScalar(uint32_t type, const BVE_Value& value, bool& shared) {
    BVE_Var* var = Share([&](BVE_Var& v) {
      v.Init(0, type, value);
      v.SetFlags(bve::kVarConst);
    });
    shared = var != nullptr;
    if (shared) return var;
    auto* own = new BVE_Var(type, value);
    own->SetFlags(bve::kVarConst);
    return own;
  }
  // One more user of a shared variable that the caller holds.
  void AddUser(BVE_Var* v) {
    std::lock_guard<ConstantsLock> lock(m_lock);
    ++static_cast<Entry*>(v)->users;
  }
  // Gives back a shared variable: dropped with its last user.
  void Release(BVE_Var* v) {
    auto* entry = static_cast<Entry*>(v);
    Entry* dropped = nullptr;
    {
      std::lock_guard<ConstantsLock> lock(m_lock);
      if (--entry->users != 0) return;
      // Programs are compiled and dropped one statement after another,
      // their constants with them: a few entries and the buckets of a
      // table that held few constants are kept for the next ones. A table
      // that grew large gives its storage back once empty.
      Unlink(entry);
      if (m_spare.size() < kSpareNodes)
        m_spare.push_back(entry);
      else
        dropped = entry;
      if (m_count == 0 && m_buckets.size() > kKeptBuckets) {
        std::vector<Entry*>().swap(m_buckets);
        for (Entry* spare : m_spare) delete spare;
        std::vector<Entry*>().swap(m_spare);
      }
    }
    delete dropped;
  }

 private:
  struct Key {
    uint32_t type = 0;
    uint32_t flags = 0;
    uint32_t size = 0;
    uint64_t bits = 0;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      uint64_t h = k.bits * 0x9E3779B97F4A7C15ull;
      h ^= (uint64_t(k.type) << 32 | k.flags) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
      return size_t(h ^ (h >> 29) ^ k.size);
    }
  };
  // The shared variable itself, with its place in the table: an
  // instruction's variable is its entry.
  struct Entry : BVE_Var {
    Key key;
    size_t hash = 0;
    uint64_t users = 0;
    Entry* next = nullptr;  // in its bucket
  };

  static bool KeyOf(const BVE_Var& v, Key& key) {
    const BVE_ElemBuffer& buf = v.Buffer();
    if (!v.Name().empty() || v.Id() != 0 || v.Port() != -1 || v.DimCount() != 0 || buf.Count() != 1 ||
        buf.ElemSize() == 0 || buf.ElemSize() > sizeof(key.bits) || !buf.Data())
      return false;
    key.type = v.Type();
    key.flags = v.Flags();
    key.size = buf.ElemSize();
    // An element held in the buffer's own word reads as that word (its
    // bytes past the element are zero), as the copy below would leave it.
    if (buf.InObject()) {
      key.bits = buf.ObjectWord();
    } else {
      key.bits = 0;
      std::memcpy(&key.bits, buf.Data(), buf.ElemSize());
    }
    return true;
  }

  // The shared variable that `fill` makes (written into an entry of the
  // table's own), or null when what it makes is not a plain scalar.
  template <class Fill>
  BVE_Var* Share(const Fill& fill) {
    {
      std::lock_guard<ConstantsLock> lock(m_lock);
      if (!m_spare.empty()) return Place(TakeSpare(), fill);
    }
    // No spare entry: the variable is made aside and looked for, and an
    // entry is made only for a constant the table does not have (so that
    // the spares never outnumber the constants dropped).
    BVE_Var var;
    fill(var);
    Key key;
    if (!KeyOf(var, key)) return nullptr;
    const size_t hash = KeyHash()(key);
    std::lock_guard<ConstantsLock> lock(m_lock);
    if (Entry* found = Find(key, hash)) {
      ++found->users;
      return found;
    }
    auto* entry = new Entry;
    static_cast<BVE_Var&>(*entry) = var;
    Insert(entry, key, hash);
    return entry;
  }

  // Under the lock: fills the entry (in no table) and adds it, or counts the
  // equal entry already there and keeps this one spare.
  template <class Fill>
  BVE_Var* Place(Entry* entry, const Fill& fill) {
    fill(*entry);
    Key key;
    if (!KeyOf(*entry, key)) {
      Spare(entry);
      return nullptr;
    }
    const size_t hash = KeyHash()(key);
    if (Entry* found = Find(key, hash)) {
      Spare(entry);
      ++found->users;
      return found;
    }
    Insert(entry, key, hash);
    return entry;
  }

  Entry* Find(const Key& key, size_t hash) const {
    if (m_buckets.empty()) return nullptr;
    for (Entry* e = m_buckets[hash & (m_buckets.size() - 1)]; e; e = e->next)
      if (e->hash == hash && e->key == key) return e;
    return nullptr;
  }

  Entry* TakeSpare() {
    Entry* entry = m_spare.back();
    m_spare.pop_back();
    return entry;
  }

  // An entry that is in no table goes back to the spares (room for them is
  // reserved once the table has an entry) or is deleted.
  void Spare(Entry* entry) {
    if (m_spare.size() < m_spare.capacity())
      m_spare.push_back(entry);
    else
      delete entry;
  }

  // Adds the entry (not in the table) under the key with a single user.
  void Insert(Entry* entry, const Key& key, size_t hash) {
    if (m_count >= m_buckets.size()) Rehash(m_buckets.empty() ? kFirstBuckets : 2 * m_buckets.size());
    entry->key = key;
    entry->hash = hash;
    entry->users = 1;
    Entry*& head = m_buckets[hash & (m_buckets.size() - 1)];
    entry->next = head;
    head = entry;
    ++m_count;
    if (m_spare.capacity() < kSpareNodes) m_spare.reserve(kSpareNodes);
  }

  void Unlink(Entry* entry) {
    for (Entry** at = &m_buckets[entry->hash & (m_buckets.size() - 1)]; *at; at = &(*at)->next) {
      if (*at == entry) {
        *at = entry->next;
        entry->next = nullptr;
        --m_count;
        return;
      }
    }
  }

  void Rehash(size_t buckets) {
    std::vector<Entry*> table(buckets, nullptr);
    for (Entry* chain : m_buckets) {
      while (chain) {
        Entry* next = chain->next;
        Entry*& head = table[chain->hash & (buckets - 1)];
        chain->next = head;
        head = chain;
        chain = next;
      }
    }
    m_buckets.swap(table);
  }

  static constexpr size_t kSpareNodes = 64;
  static constexpr size_t kFirstBuckets = 64;  // a power of two, as every size after it
  static constexpr size_t kKeptBuckets = 1024;

  ConstantsLock m_lock;
  std::vector<Entry*> m_buckets;
  size_t m_count = 0;
  std::vector<Entry*> m_spare;  // entries of released constants, for reuse
};

// Never destroyed (instructions may outlive every other static) and never
// on the heap.
SharedConstants& Constants() {
  alignas(SharedConstants) static unsigned char storage[sizeof(SharedConstants)];
  static SharedConstants* constants = new (storage) SharedConstants;
  return *constants;
}

BVE_Var* ConstantOf(BVE_Var v, bool& shared) {
  v.SetFlags(bve::kVarConst);
  return Constants().Acquire(v, shared);
}

}  // namespace

static_assert(sizeof(BVE_Instr_Cell) == 32, "a constant instruction fits in 32 bytes");

BVE_Instr_Cell::BVE_Instr_Cell(int32_t v) : BVE_Instr_Cell(int64_t(v)) {}

BVE_Instr_Cell::BVE_Instr_Cell(int64_t v)
    : BVE_Instr(bve::Opcode::Cell),
      m_var(Constants().AcquireScalar(bve::kTypeLiteral, BVE_Value(v), m_shared)) {}

BVE_Instr_Cell::BVE_Instr_Cell(char16_t charCode)
    : BVE_Instr(bve::Opcode::Cell),
      m_var(Constants().AcquireScalar(bve::kTypeChar, BVE_Value(charCode), m_shared)) {}

BVE_Instr_Cell::BVE_Instr_Cell(double v)
    : BVE_Instr(bve::Opcode::Cell), m_var(Constants().AcquireScalar(bve::kTypeFloat, BVE_Value(v), m_shared)) {}

BVE_Instr_Cell::BVE_Instr_Cell(const std::string& text)
    : BVE_Instr(bve::Opcode::Cell), m_var(ConstantOf(BVE_Var(text), m_shared)) {}

BVE_Instr_Cell::BVE_Instr_Cell(const BVE_Var& v)
    : BVE_Instr(bve::Opcode::Cell), m_var(ConstantOf(v, m_shared)) {}

BVE_Instr_Cell::BVE_Instr_Cell(const BVE_Instr_Cell& other) : BVE_Instr(bve::Opcode::Cell) {
  if (other.m_shared) {
    m_shared = true;
    m_var = other.m_var;
    Constants().AddUser(m_var);
  } else {
    m_var = ConstantOf(*other.m_var, m_shared);
  }
}

BVE_Instr* BVE_Instr_Cell::Clone() const { return new BVE_Instr_Cell(*this); }

BVE_Instr_Cell::~BVE_Instr_Cell() {
  if (m_shared)
    Constants().Release(m_var);
  else
    delete m_var;
}

int32_t BVE_Instr_Cell::Execute(int32_t, BVE_Core* engine) { return Run(*engine); }

std::wstring BVE_Instr_Cell::Text(int32_t) const {
  const uint32_t type = m_var->Type();
  const uint32_t fam = bve::Family(type);
  std::wstring value;
  if (fam == bve::kFamFloat && m_var->DimCount() == 0) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof(buf), m_var->GetFloat(0, false), std::chars_format::fixed, 3);
    value = L"#" + std::wstring(buf, r.ptr);
  }
  if ((type & bve::kIntegerLike) && m_var->DimCount() == 0)
    value = BVE_Format(L"#%d", int32_t(uint32_t(m_var->GetUnsigned(0, false))));
  if (m_var->DimCount() == 1 && bve::IsTextElem(type, true)) {
    std::string s = m_var->ToString();
    value = L"\"";
    for (unsigned char ch : s) value += wchar_t(ch);
    value += L"\"";
  }
  if (fam == 0 && !(type & bve::kIntegerLike) && m_var->DimCount() == 0) value = L"void";
  return L"Const " + value;
}

// ---- Port --------------------------------------------------------------------------

BVE_Instr_Port::BVE_Instr_Port(const std::wstring& name)
    : BVE_Instr(bve::Opcode::Port), m_var(name, bve::kTypeU32, BVE_Value(uint32_t(0))) {
  m_var.SetFlags(bve::kVarAssigned | bve::kVarPort);
}

int32_t BVE_Instr_Port::Execute(int32_t, BVE_Core* engine) {
  const bve::Services& sv = bve::GetServices();
  bve::TargetDevice* dev = sv.activeDevice ? sv.activeDevice() : nullptr;
  bool valid = false;
  if (dev) {
    uint32_t code = bve::NormalisePortRef(m_code, *dev);
    if (!bve::PortRefValid(code, *dev) || dev != m_device) {
      m_code = dev->ParsePortRef(m_var.Name()) & 0x7FFFFFFFu;
      m_device = dev;
      code = bve::NormalisePortRef(m_code, *dev);
    }
    valid = bve::PortRefValid(code, *dev);
    if (valid) {
      m_var.SetPort(int32_t(code));
      m_var.SetElement(0, BVE_Value(uint32_t(dev->TakeBits(code))));
    }
  }
  if (!valid) {
    m_var.SetPort(-1);
    m_var.SetElement(0, BVE_Value(uint32_t(0)));
  }
  engine->PushVar(&m_var);
  return BVE_CONTINUE;
}

std::wstring BVE_Instr_Port::Text(int32_t) const { return L"Port '" + m_var.Name() + L"'"; }

// ---- ComponentVar ------------------------------------------------------------------

int32_t BVE_Instr_ComponentVar::Execute(int32_t, BVE_Core* engine) {
  if (m_handle == 0) {
    bve::ComponentView* base = engine->BoundComponent();
    if (!base) base = bve::PanelRoot();
    bve::ComponentView* c = base ? base->FindDescendant(m_component) : nullptr;
    if (!c) BVE_ThrowDetail(bve::kErrBadType, txt::kNoVariable, m_component);
    m_handle = c->GetHandle();
  }
  bve::ComponentTree* tree = bve::Components();
  bve::ComponentView* c = tree ? tree->FromHandle(m_handle) : nullptr;
  BVE_Core* other = c ? c->GetRuntime() : nullptr;
  if (!other) BVE_ThrowDetail(bve::kErrBadType, txt::kNoVariable, m_component);
  int32_t i = other->OwnGlobals().vars.FindName(m_variable);
  if (i < 0) BVE_ThrowDetail(bve::kErrBadType, txt::kNoVariable, m_variable);
  engine->PushVar(other->OwnGlobals().vars.Get(size_t(i)));
  return BVE_CONTINUE;
}

std::wstring BVE_Instr_ComponentVar::Text(int32_t) const {
  return L"CmpntVar : " + m_component + L"::" + m_variable;
}

// ---- Assign ------------------------------------------------------------------------

int32_t BVE_Instr_Assign::Execute(int32_t, BVE_Core* engine) { return Run(*engine); }

int32_t BVE_Instr_Assign::Slow(const BVE_Cell& value, BVE_Core* engine) const {
  BVE_Cell target = engine->Peek(0);
  BVE_Var* v = target.var;
  // The shared empty cells and the out-of-range sink take no value.
  if (v && !engine->IsProtected(v)) {
    target.Assign(value, false);
    v->AddFlags(bve::kVarAssigned);
    if (v->Port() != -1) {
      const bve::Services& sv = bve::GetServices();
      if (bve::TargetDevice* dev = sv.activeDevice ? sv.activeDevice() : nullptr) {
        dev->TouchWriteTime();
        uint32_t code = bve::NormalisePortRef(uint32_t(v->Port()), *dev);
        if (bve::PortRefValid(code, *dev)) dev->SetBits(code, uint32_t(target.GetUnsigned()), 0xFFFFFFFFu);
      }
    }
    if (auto hook = engine->WriteHook()) hook(engine, target);
  }
  if (m_popTarget) engine->PopN(1);
  return BVE_CONTINUE;
}

// ---- Array -------------------------------------------------------------------------

namespace {

// Elements that subscript k of the cell's next dimension needs.
uint64_t ElementsNeeded(const BVE_Cell& cell, uint32_t k) {
  const BVE_Var* v = cell.var;
  uint64_t after = 1;
  for (uint32_t d = cell.depth + 1; d < v->DimCount(); ++d) after *= v->Dim(d);
  return uint64_t(cell.index) + (uint64_t(k) + 1) * after;
}

}  // namespace

int32_t BVE_Instr_Array::Execute(int32_t position, BVE_Core* engine) {
  BVE_Cell sub = engine->PopRval(true);
  const int32_t k = int32_t(uint32_t(sub.GetUnsigned()));
  if (m_depth >= engine->StackDepth()) return BVE_CONTINUE;  // nothing to subscript
  BVE_Cell& cell = engine->PeekRef(m_depth);
  BVE_Var* v = cell.var;

  bool ok = false;
  if (v && !engine->IsProtected(v) && k >= 0) {
    if (cell.depth < v->DimCount() && uint32_t(k) < v->Dim(cell.depth))
      ok = true;
    else if (v->IsResizable())
      ok = cell.depth >= v->DimCount() || ElementsNeeded(cell, uint32_t(k)) <= bve::GetMaxElements();
  }
  if (ok) {
    try {
      cell.Index(uint32_t(k));
      return BVE_CONTINUE;
    } catch (const BVE_Exception& e) {
      if (e.code != bve::kErrIndex) throw;
      ok = false;  // the array could not grow that far
    }
  }
  if (!engine->OnRuntimeError(bve::kErrIndex, position, sub))
    BVE_Throw(bve::kErrIndex, txt::kIndexOutOfRange);
  // Accepted: the access designates nothing, reads zero and writes nowhere.
  engine->PeekRef(m_depth) = engine->RangeSinkCell();
  return BVE_CONTINUE;
}

std::wstring BVE_Instr_Array::Text(int32_t) const { return BVE_Format(L"Array@%d", int32_t(m_depth)); }

// ---- CopyStack, Copy ----------------------------------------------------------------

int32_t BVE_Instr_CopyStack::Execute(int32_t, BVE_Core* engine) {
  for (uint32_t i = 0; i < m_count; ++i) engine->Push(engine->Peek(m_offset + m_count - 1));
  return BVE_CONTINUE;
}

std::wstring BVE_Instr_CopyStack::Text(int32_t) const {
  return BVE_Format(L"Copy@[%x]+[%x]", unsigned(m_offset), unsigned(m_count));
}

int32_t BVE_Instr_Copy::Execute(int32_t, BVE_Core* engine) {
  if (engine->StackDepth() != 0) engine->Push(engine->Peek(0));
  return BVE_CONTINUE;
}
