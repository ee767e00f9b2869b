// The pre-order walk of the component tree, one step at a time.
#pragma once

#include "components/model/cmpnt.h"

namespace bvcmp {

// The next component after `n` in pre-order among the descendants of `top`
// (null `top`: the whole tree), entering `n`'s children when `enter` is
// set; null at the end. Walking from `top` itself visits `top` first.
inline BvCmpnt* NextBelow(const BvCmpnt* n, const BvCmpnt* top, bool enter = true) {
  if (enter && n->FirstChild()) return n->FirstChild();
  while (n != top && !n->NextSibling()) {
    n = n->Parent();
    if (!n) return nullptr;
  }
  return n == top ? nullptr : n->NextSibling();
}

}  // namespace bvcmp
