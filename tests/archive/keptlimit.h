// The XML reader's kept blocks, as a test sets their limit.
#pragma once

#include <cstddef>

#include "archive/internal/xmlslab.h"

#ifdef BELVOR_XML_PLAIN_HEAP
constexpr bool kKeepsBlocks = false;  // every object is a heap block of its own
#else
constexpr bool kKeepsBlocks = true;
#endif

// Sets the limit of kept blocks for one test and empties them after it.
class KeptLimit {
 public:
  explicit KeptLimit(size_t bytes) : m_before(bvxml::SlabHeap::SetCacheLimit(bytes)) {}
  ~KeptLimit() {
    bvxml::SlabHeap::SetCacheLimit(m_before);
    bvxml::SlabHeap::Trim();
  }
  KeptLimit(const KeptLimit&) = delete;
  KeptLimit& operator=(const KeptLimit&) = delete;

 private:
  size_t m_before;
};
