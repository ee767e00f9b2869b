#include "archive/internal/xmlslab.h"

#include "archive/xmltree.h"

namespace bvxml {

thread_local SlabHeap::Current SlabHeap::t_current;
thread_local bool SlabHeap::t_closed = false;
thread_local SlabHeap::Closer SlabHeap::t_closer;

}  // namespace bvxml

// Elements and attributes live in the slabs.
void* XMLTokenNode::operator new(size_t size) { return bvxml::SlabHeap::Get(size); }
void XMLTokenNode::operator delete(void* p, size_t size) noexcept { bvxml::SlabHeap::Put(p, size); }
void* XMLTokenAttr::operator new(size_t size) { return bvxml::SlabHeap::Get(size); }
void XMLTokenAttr::operator delete(void* p, size_t size) noexcept { bvxml::SlabHeap::Put(p, size); }
