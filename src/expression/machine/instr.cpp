#include "expression/machine/instr.h"

#include "base/containers/blockstore.h"

namespace {

struct InstrBlocksTag {};
using Blocks = bv::BlockStore<InstrBlocksTag, BVE_InstrStorage::kBlockSize, 8>;
static_assert(alignof(BVE_Instr) <= 8);

}  // namespace

void* BVE_Instr::operator new(size_t size) { return Blocks::Allocate(size); }

// The instruction's bytes are not used again: poisoned, a stale pointer to
// it shows under the address checker.
void BVE_Instr::operator delete(void* p, size_t size) noexcept { Blocks::Release(p, size); }

size_t BVE_InstrStorage::BlocksInUse() { return Blocks::BlocksInUse(); }

void BVE_InstrStorage::ReleaseCurrent() { Blocks::ReleaseCurrent(); }
