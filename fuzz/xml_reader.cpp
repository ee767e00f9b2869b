// Fuzz target: the XML reader. Every input either parses or is refused; a
// parsed tree is written back as text, which must parse again into a tree
// with the same elements and attributes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "archive/xmltokens.h"

namespace {

// Names of elements and attributes in document order (text nodes left out:
// writing joins neighbouring texts and drops blank ones).
std::wstring Shape(const XMLTokenNode* root) {
  std::wstring out;
  for (const XMLTokenNode* n = root; n; n = const_cast<XMLTokenNode*>(n)->WalkNext(root)) {
    if (n->IsText()) continue;
    out += n->Name();
    out += L'(';
    for (const XMLTokenAttr* a = n->FirstAttribute(); a; a = a->Next()) {
      out += a->Name();
      out += L',';
    }
    out += L')';
  }
  return out;
}

}  // namespace

// The unit tests replay corpora through the same function under another name.
#ifndef BELVOR_FUZZ_ENTRY
#define BELVOR_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int BELVOR_FUZZ_ENTRY(const uint8_t* data, size_t size) {
  XMLTokens reader;
  reader.SetMaxDepth(256);
  XMLTokenNodePtr tree(reader.ParseBytes(data, size));
  if (tree) {
    for (bool pretty : {false, true}) {
      std::wstring text;
      tree->Write(nullptr, text, 0, pretty);
      XMLTokenNodePtr again(reader.ParseString(text));
      if (!again || Shape(again.Get()) != Shape(tree.Get())) std::abort();
    }
    XMLTokenNodePtr copy(tree->CloneDeep(nullptr));
    if (Shape(copy.Get()) != Shape(tree.Get())) std::abort();
  }
  // The same bytes as a fragment under an existing element.
  XMLTokenNodePtr holder(new XMLTokenNode(nullptr, L"holder"));
  reader.ParseBytes(data, size, holder.Get());
  return 0;
}
