// Component trees written as text for the model's tests: names separated by
// blanks, a node's children in braces after it; "*" before a name makes a
// whole component, "^" the panel root. "^root{ grp{ *w{ x } } *v }" is a
// panel root with a group (holding a whole component w with a child x) and
// a whole component v.
#pragma once

#include <cctype>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "components/model/cmpnt.h"

namespace cmpnttest {

class WholeCmpnt : public BvCmpnt {
 public:
  bool IsComponent() const override { return true; }
};

class RootCmpnt : public WholeCmpnt {
 public:
  bool IsRoot() const override { return true; }
};

struct TreeText {
  std::unique_ptr<BvCmpnt> top;
  std::map<std::string, BvCmpnt*> nodes;

  BvCmpnt* operator[](const std::string& name) const {
    auto it = nodes.find(name);
    if (it == nodes.end()) throw std::out_of_range("no node " + name);
    return it->second;
  }
};

inline TreeText BuildTree(std::string_view text) {
  TreeText tree;
  BvCmpnt* parent = nullptr;
  BvCmpnt* last = nullptr;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '{') {
      parent = last;
      ++i;
    } else if (c == '}') {
      last = parent;
      parent = parent ? parent->Parent() : nullptr;
      ++i;
    } else {
      BvCmpnt* node;
      if (c == '*') {
        node = new WholeCmpnt;
        ++i;
      } else if (c == '^') {
        node = new RootCmpnt;
        ++i;
      } else {
        node = new BvCmpnt;
      }
      const size_t start = i;
      while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) ++i;
      node->SetName(std::string(text.substr(start, i - start)));
      tree.nodes[node->GetName()] = node;
      if (parent)
        node->links.LinkAfter(parent, nullptr);
      else
        tree.top.reset(node);
      last = node;
    }
  }
  return tree;
}

// The names along a walk, blank-separated.
template <class Step>
std::string WalkNames(BvCmpnt* first, Step step) {
  std::string out;
  for (BvCmpnt* n = first; n; n = step(n)) {
    if (!out.empty()) out += ' ';
    out += n->GetName();
  }
  return out;
}

}  // namespace cmpnttest
