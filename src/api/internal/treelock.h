// The component tree's lock held for a scope (nothing without a tree).
#pragma once

#include "expression/machine/components.h"

namespace bvapi {

class TreeLockHold {
 public:
  explicit TreeLockHold(bve::ComponentTree* tree) : m_tree(tree) {
    if (m_tree) m_tree->Lock();
  }
  ~TreeLockHold() {
    if (m_tree) m_tree->Unlock();
  }
  TreeLockHold(const TreeLockHold&) = delete;
  TreeLockHold& operator=(const TreeLockHold&) = delete;

 private:
  bve::ComponentTree* m_tree;
};

}  // namespace bvapi
