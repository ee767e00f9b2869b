#include "expression/machine/instr.h"

#include "base/containers/blockstore.h"

namespace {

struct InstrBlocksTag {};
using Blocks = bv::BlockStore<InstrBlocksTag, BVE_InstrStorage::kBlockSize, 8>;
static_assert(alignof(BVE_Instr) <= 8);

thread_local uint64_t t_made = 0;

}  // namespace

void* BVE_Instr::operator new(size_t size) {
  void* p = Blocks::Allocate(size);
  ++t_made;
  return p;
}

uint64_t BVE_InstrStorage::MadeOnThisThread() { return t_made; }

// The instruction's bytes are not used again: poisoned, a stale pointer to
// it shows under the address checker.
void BVE_Instr::operator delete(void* p, size_t size) noexcept { Blocks::Release(p, size); }

size_t BVE_InstrStorage::BlocksInUse() { return Blocks::BlocksInUse(); }

void BVE_InstrStorage::ReleaseCurrent() { Blocks::ReleaseCurrent(); }
