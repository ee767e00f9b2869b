// Statement texts from what users type and what packages carry: parsing in
// every mode, walking and printing the tree, classifying tokens and reading
// macro prototypes must neither crash, hang nor grow without bound.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/text/convert.h"
#include "expression/parser/macroprototype.h"
#include "expression/parser/nodedispatch.h"
#include "expression/parser/parseengine.h"

namespace {

// Walks a tree through the node dispatch, answering from the input's bits.
class FuzzDispatch : public BVE_ParseTree {
 public:
  explicit FuzzDispatch(uint32_t bits) : m_bits(bits) {}

#define FUZZ_HANDLER(slot, method, name, kind) \
  bool method(ParseNode* node, int phase) override { return Answer(node, phase); }
  BVE_PARSETREE_NODES(FUZZ_HANDLER)
#undef FUZZ_HANDLER

 private:
  bool Answer(ParseNode* node, int phase) {
    // Look at the node as a handler would.
    m_seen += node->itemCount + static_cast<uint32_t>(GS_ParseTree::ItemFullText(node->firstItem).size());
    m_bits = m_bits * 1103515245u + 12345u;
    return phase == -1 && (m_bits >> 28) == 0;
  }
  uint32_t m_bits;
  uint32_t m_seen = 0;
};

const wchar_t* const kModes[] = {L"", L"@EXP ", L"@SET ", L"@LVAL ", L"@CALL ", L"@VDEF "};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  const std::wstring text = Utf8ToUtf16(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  GrammarHolder& holder = bvparse::ExpressionGrammar();

  // The text in the mode the first byte picks (or as given).
  const std::wstring statement = kModes[control % 6] + text;
  FuzzDispatch tree(control);
  std::size_t consumed = 0;
  if (ParseWithHolder(&holder, statement, &tree, consumed)) {
    tree.WalkNode(nullptr, false, 0);
    tree.Walk();
    bvparse::TreeText(tree.Root());
    tree.FindNode(nullptr, L"expression");
    if (tree.NodeText().size() > statement.size()) __builtin_trap();
    if (ParseNode* var = tree.FindNode(nullptr, L"exp_var"))
      tree.ReplaceItemWithText(var->firstItem, L"renamed");
    tree.WalkNode(nullptr, true, 0);
  } else if (consumed > statement.size()) {
    __builtin_trap();
  }

  // The other request flags.
  ParseRequest request;
  request.table = &holder.Parser();
  request.lexer = &holder.Lexer();
  request.text = statement.c_str();
  request.scanFlags = (control & 0x40) ? kScanEndAtError : 0;
  request.buildFlags = (control & 0x80) ? kBuildCollapse : 0;
  GS_ParseTree other;
  ParseText(&request, consumed, &other);

  // Token by token, as an editor colours a line.
  std::wstring name;
  for (std::size_t pos = 0; pos < text.size();) {
    if (!ClassifyToken(&holder, std::wstring_view(text).substr(pos), name, consumed) || consumed == 0) {
      ++pos;
      continue;
    }
    pos += consumed;
  }

  MacroPrototype prototype;
  prototype.Parse(text);
  return 0;
}
