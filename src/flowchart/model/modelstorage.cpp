/*
 * Forwards the storage calls to one block store, so memory taken here must also be given back
 * here.
 */
#include "flowchart/model/modelstorage.h"

#include "base/containers/blockstore.h"

namespace bvflow {

namespace {

// Never instantiated; as a template argument it makes this store a type distinct from stores with
// other tags.
struct ModelBlocksTag {};
using Blocks = bv::BlockStore<ModelBlocksTag, ModelStorage::kBlockSize, 16>;

}  // namespace

void* ModelStorage::Allocate(size_t size) { return Blocks::Allocate(size); }

void* ModelStorage::TryAllocate(size_t size) noexcept { return Blocks::TryAllocate(size); }

void ModelStorage::Release(void* p, size_t size) noexcept { Blocks::Release(p, size); }

size_t ModelStorage::BlocksInUse() { return Blocks::BlocksInUse(); }

void ModelStorage::ReleaseCurrent() { Blocks::ReleaseCurrent(); }

}  // namespace bvflow
