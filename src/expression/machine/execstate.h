// The execution state of a call frame: the list it runs, its position, its
// temporaries and its value stack. The engine's inline fast paths and the
// code that steers a run (the simulation's run context, instructions that
// jump) read and change the top frame's through BVE_Core::GetTopState; the
// frame itself (internal/frame.h) stays the machine's.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "expression/machine/instrlist.h"
#include "expression/values/cell.h"
#include "expression/values/var.h"

// The value stack of a frame: starts at 8 cells and doubles when full, so
// that however deep a run goes, pushes cost constant time on average.
class BVE_CellStack {
 public:
  BVE_CellStack() = default;
  BVE_CellStack(const BVE_CellStack& o) { CopyFrom(o); }
  BVE_CellStack& operator=(const BVE_CellStack& o) {
    if (this != &o) CopyFrom(o);
    return *this;
  }

  uint32_t Count() const { return m_count; }
  uint32_t Capacity() const { return m_capacity; }
  // Cells move in and out as two 8-byte words, stored and loaded the same
  // way, so that a pop right after a push reads straight from the store.
  void Push(const BVE_Cell& c) {
    if (m_count == m_capacity) [[unlikely]]
      Grow();
    Store(m_cells[m_count++], c);
  }
  // Whether one more cell fits without growing, and the push that relies on
  // it (no call: the fused groups' fast path stays a leaf function).
  bool HasRoom() const { return m_count < m_capacity; }
  void PushInRoom(const BVE_Cell& c) { Store(m_cells[m_count++], c); }
  // Pushes the N cells c[0], c[1], ... in that order when there is room for
  // all of them, with one count written; false, with nothing pushed,
  // otherwise.
  template <uint32_t N>
  bool PushAllInRoom(const BVE_Cell* c) {
    const uint32_t at = m_count;
    if (m_capacity - at < N) [[unlikely]]
      return false;
    BVE_Cell* const to = m_cells.get() + at;
    for (uint32_t i = 0; i < N; ++i) Store(to[i], c[i]);
    m_count = at + N;
    return true;
  }
  BVE_Cell Top() const { return Load(m_cells[m_count - 1]); }
  BVE_Cell Get(uint32_t depth) const { return Load(m_cells[m_count - 1 - depth]); }
  BVE_Cell& At(uint32_t depth) { return m_cells[m_count - 1 - depth]; }
  // The place right above the top cell, from which the cells below are
  // read at fixed offsets without the count's index worked out for each
  // (the top is the one before it).
  const BVE_Cell* Above() const { return m_cells.get() + m_count; }
  // The room above the top cell (Capacity() - Count() cells), in which the
  // cells of pushes are written (see Store) before any of them is known to
  // be pushed: nothing reads them there until TakeIn takes them in.
  BVE_Cell* Room() { return m_cells.get() + m_count; }
  // The `n` cells written in the room made the top ones, the last on top.
  void TakeIn(uint32_t n) { m_count += n; }
  void Drop(uint32_t n) { m_count -= n; }
  // Empties the stack, keeping its cells for the next use.
  void Clear() { m_count = 0; }

  static void Store(BVE_Cell& slot, const BVE_Cell& c) {
    const uint64_t w0 = uint64_t(c.depth) | (uint64_t(c.index) << 32);
    char* p = reinterpret_cast<char*>(&slot);
    std::memcpy(p, &w0, 8);
    std::memcpy(p + 8, &c.var, 8);
  }
  static BVE_Cell Load(const BVE_Cell& slot) {
    uint64_t w0;
    BVE_Var* v;
    const char* p = reinterpret_cast<const char*>(&slot);
    std::memcpy(&w0, p, 8);
    std::memcpy(&v, p + 8, 8);
    return BVE_Cell(uint32_t(w0), uint32_t(w0 >> 32), v);
  }

 private:
  [[gnu::noinline]] void Grow() {
    if (m_capacity > UINT32_MAX / 2) throw std::bad_alloc();
    const uint32_t capacity = m_capacity < 8 ? 8 : m_capacity * 2;
    std::unique_ptr<BVE_Cell[]> bigger(new BVE_Cell[capacity]);
    for (uint32_t i = 0; i < m_count; ++i) bigger[i] = m_cells[i];
    m_cells = std::move(bigger);
    m_capacity = capacity;
  }
  void CopyFrom(const BVE_CellStack& o) {
    m_cells.reset(o.m_capacity ? new BVE_Cell[o.m_capacity] : nullptr);
    m_capacity = o.m_capacity;
    m_count = o.m_count;
    for (uint32_t i = 0; i < m_count; ++i) m_cells[i] = o.m_cells[i];
  }

  std::unique_ptr<BVE_Cell[]> m_cells;
  uint32_t m_count = 0;
  uint32_t m_capacity = 0;
};

// The execution state of a frame.
class BVE_VarBlock {
 public:
  // Position operations are limited to the list's length.
  void Jump(uint32_t p) {
    uint32_t len = list ? list->GetLength() : 0;
    position = p < len ? p : len;
  }
  void Skip(int32_t n) { Jump(position + uint32_t(n)); }
  uint32_t GetPosition() const { return position; }
  // Reserves the temporaries a list needs (grows only). Temporaries made
  // anew leave the chain's copy to be made again.
  void ReserveTemps(uint32_t n) {
    if (temps.size() < n) {
      temps.resize(n);
      DropCopy();
    }
  }
  // Runs `l` (may be null) from its start, with the temporaries it needs.
  // (A frame called again for the same macro keeps its copy.)
  void Start(BVE_InstrList* l) {
    StartInRoom(l);
    if (l) ReserveTemps(l->GetMaxDepth());
  }
  // Start for a list whose temporaries the state holds already.
  void StartInRoom(BVE_InstrList* l) {
    if (l != list) [[unlikely]] {
      DropCopy();
      list = l;
    }
    position = 0;
  }
  // Whether the chain's copy is the frame's own as the frame is now.
  bool CopyCurrent() const { return readyAt == BVE_InstrList::CodeEpoch(); }
  // Leaves the chain's copy to be made again.
  void DropCopy() { readyAt = 0; }

  BVE_InstrList* list = nullptr;
  uint32_t position = 0;
  std::vector<BVE_Var> temps;
  BVE_CellStack stack;
  bool pushedScope = false;
  // What the chain reads of the frame after a call or a return that leaves
  // it on top, copied here (by the engine) for it to take without a look at
  // the list or the tables: of the list, its instructions, its groups and
  // how far the chain runs in it (its length, or 0 when the chain does not
  // run it: a list without groups, or any while the engine runs without
  // them, whose code and groups are then left out); and the frame's tables
  // as the groups read them.
  // The copy is current while `readyAt` is the code epoch it was made at
  // (see BVE_InstrList::CodeEpoch, which every change of a list's code or
  // groups, and of the engine's fusion, moves on). Whatever changes the
  // frame's list, temporaries, locals or arguments drops it (see Start,
  // ReserveTemps, and where the engine builds a frame again).
  uint64_t readyAt = 0;
  const BVE_InstrList::Entry* code = nullptr;
  BVE_FusedTable fused;
  uint32_t chainLength = 0;
  BVE_FusedFrameTables tables;
};
