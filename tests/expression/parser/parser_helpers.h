// Parsing statements with the built-in expression grammar, for the parser's
// tests.
#pragma once

#include <string>

#include "expression/parser/parseengine.h"

namespace parsertest {

struct Parsed {
  bool ok = false;
  std::size_t consumed = 0;
  ParseStatus status = kParseOk;
  std::wstring tree;  // TreeText of the root, empty on failure
};

inline Parsed Parse(const std::wstring& text, GS_ParseTree* into = nullptr) {
  GS_ParseTree local;
  GS_ParseTree& tree = into ? *into : local;
  Parsed p;
  p.ok = ParseWithHolder(&bvparse::ExpressionGrammar(), text, &tree, p.consumed, &p.status);
  p.tree = bvparse::TreeText(tree.Root());
  return p;
}

// The tree text of what the statement's "expression" node holds.
inline std::wstring ExpressionText(const std::wstring& text) {
  GS_ParseTree tree;
  if (!Parse(text, &tree).ok) return L"<fails>";
  const ParseNode* expression = tree.FindNode(nullptr, L"expression");
  if (!expression || !expression->firstItem) return L"<no expression>";
  return bvparse::TreeText(expression->firstItem->child);
}

}  // namespace parsertest
