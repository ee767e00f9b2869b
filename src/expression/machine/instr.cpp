#include "expression/machine/instr.h"

#include <cstring>
#include <stdexcept>

#include "base/containers/blockstore.h"
#include "expression/machine/instr_call.h"

namespace {

struct InstrBlocksTag {};
using Blocks = bv::BlockStore<InstrBlocksTag, BVE_InstrStorage::kBlockSize, 8>;
static_assert(alignof(BVE_Instr) <= 8);

thread_local uint64_t t_made = 0;

}  // namespace

// (The store's fast path inlined here, however many other callers it has.)
[[gnu::flatten]] void* BVE_Instr::operator new(size_t size) {
  void* p = Blocks::Allocate(size);
  ++t_made;
  return p;
}

uint64_t BVE_InstrStorage::MadeOnThisThread() { return t_made; }

BVE_InstrName::BVE_InstrName(std::wstring_view name) {
  if (name.empty()) return;
  if (name.size() >= UINT32_MAX / sizeof(wchar_t)) throw std::length_error("instruction name too long");
  m_chars = static_cast<wchar_t*>(Blocks::Allocate((name.size() + 1) * sizeof(wchar_t)));
  std::memcpy(m_chars, name.data(), name.size() * sizeof(wchar_t));
  m_chars[name.size()] = L'\0';
  m_size = uint32_t(name.size());
}

BVE_InstrName::~BVE_InstrName() {
  if (m_chars) Blocks::Release(m_chars, (size_t(m_size) + 1) * sizeof(wchar_t));
}

// The instruction's bytes are not used again: poisoned, a stale pointer to
// it shows under the address checker.
void BVE_Instr::operator delete(void* p, size_t size) noexcept { Blocks::Release(p, size); }

size_t BVE_InstrStorage::BlocksInUse() { return Blocks::BlocksInUse(); }

void BVE_InstrStorage::ReleaseCurrent() { Blocks::ReleaseCurrent(); }

void BVE_InstrStorage::ReleaseInBlockOf(BVE_Instr* first, uint64_t count) noexcept {
  Blocks::ReleaseInBlockOf(first, count);
}
