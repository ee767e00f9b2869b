// Node dispatch: which handler runs for which node, in which phase.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text/convert.h"
#include "expression/parser/nodedispatch.h"
#include "expression/parser/parser_helpers.h"

namespace {

// Records "name phase" for every handler call; answers true in phase -1 for
// the nodes named in `handled`.
class RecordingDispatch : public BVE_ParseTree {
 public:
  std::vector<std::string> calls;
  std::vector<std::wstring> handled;

  // Every handler, the fixed slots too (to show that dispatch does not go
  // through them).
#define BVE_RECORD(slot, method, name, kind) \
  bool method(ParseNode* node, int phase) override { return Record(node, phase); }
  BVE_PARSETREE_NODES(BVE_RECORD)
#undef BVE_RECORD

 private:
  bool Record(ParseNode* node, int phase) {
    calls.push_back(Utf16ToUtf8(node->Name()) + " " + std::to_string(phase));
    for (const std::wstring& name : handled)
      if (phase == -1 && node->Name() == name) return true;
    return false;
  }
};

std::vector<std::string> Dispatch(const wchar_t* text, std::vector<std::wstring> handled = {}) {
  RecordingDispatch tree;
  tree.handled = std::move(handled);
  EXPECT_TRUE(parsertest::Parse(text, &tree).ok);
  EXPECT_TRUE(tree.WalkNode(nullptr, false, 0));
  return tree.calls;
}

TEST(ParseDispatch, PhasesOfAWalk) {
  // "root" and "expression" walk their items on entering and get no handler
  // calls; an item of each named node gives one phase 0 call.
  const std::vector<std::string> expected = {
      "command -1",    "cmd_exp -1", "cmd_exp 0", "exp_add -1",     "exp_var -1",
      "exp_var 0",     "exp_var 1",  "exp_add 0", "exp_integer -1", "exp_integer 0",
      "exp_integer 1", "exp_add 1",  "cmd_exp 1", "command 1",
  };
  EXPECT_EQ(Dispatch(L"@EXP a+1"), expected);
}

TEST(ParseDispatch, HandledNodeGetsNoFurtherCalls) {
  const std::vector<std::string> expected = {"command -1", "cmd_exp -1", "cmd_exp 0",
                                             "exp_add -1", "cmd_exp 1",  "command 1"};
  EXPECT_EQ(Dispatch(L"@EXP a+1", {L"exp_add"}), expected);
}

TEST(ParseDispatch, PortPinGoesToThePortHandlerOnce) {
  const std::vector<std::string> expected = {"command -1",     "cmd_lval -1", "cmd_lval 0",
                                             "exp_portpin -1", "cmd_lval 1",  "command 1"};
  EXPECT_EQ(Dispatch(L"@LVAL $PORTA.3"), expected);  // recorded by OnExpPort with the pin's node
}

TEST(ParseDispatch, UnknownNamesReachNoHandlerButTheirItemsAreWalked) {
  RecordingDispatch tree;
  ParseNode* odd = ParseNode::Create(&tree.Nodes(), L"exp_unknown", -1, false);
  ParseNode* var = ParseNode::Create(&tree.Nodes(), L"exp_var", -1, false);
  ParseNode* nameless = ParseNode::Create(&tree.Nodes(), static_cast<const wchar_t*>(nullptr), 0, false);
  ParseItem::CreateChild(odd, nameless, false);
  ParseItem::CreateChild(nameless, var, false);
  ParseItem::Create(var, ParseItem::kToken, L"x", -1, false);
  EXPECT_TRUE(tree.WalkNode(odd, false, 0));
  EXPECT_EQ(tree.calls, (std::vector<std::string>{"exp_var -1", "exp_var 0", "exp_var 1"}));
  EXPECT_FALSE(tree.DispatchNode(odd, -1));
  EXPECT_FALSE(tree.DispatchNode(nameless, -1));
}

TEST(ParseDispatch, EveryNamedRuleHasASlot) {
  for (int slot = BVE_ParseTree::kFirstSlot; slot <= BVE_ParseTree::kLastSlot; ++slot)
    EXPECT_EQ(BVE_ParseTree::SlotOf(BVE_ParseTree::SlotName(slot)), slot);
  EXPECT_EQ(BVE_ParseTree::SlotOf(L"exp_add"), BVE_ParseTree::kExpAdd);
  EXPECT_EQ(BVE_ParseTree::kExpAdd, 50);
  EXPECT_EQ(BVE_ParseTree::SlotOf(L"Exp_add"), BVE_ParseTree::kNoSlot);
  // Names before the first slot's name, after the last, between two, and
  // the start of one or one with more after it.
  for (const wchar_t* name :
       {L"", L"a", L"cmd", L"exp_", L"exp_ad", L"exp_addx", L"exp_b", L"rooted", L"zzz"})
    EXPECT_EQ(BVE_ParseTree::SlotOf(name), BVE_ParseTree::kNoSlot) << Utf16ToUtf8(name);
  EXPECT_EQ(BVE_ParseTree::SlotName(58), L"");

  // The rules of the built-in grammar name only dispatched nodes, and every
  // slot's name is made by some rule.
  const GrammarHeader& parser = bvparse::ExpressionGrammar().Parser();
  std::vector<bool> made(BVE_ParseTree::kLastSlot + 1, false);
  for (uint32_t r = 0; r < parser.Word(bvparse::format::kRuleCount); ++r) {
    const uint32_t length = parser.RuleWord(r, bvparse::format::kRuleNameLength);
    if (length == 0) continue;
    const std::string name(
        reinterpret_cast<const char*>(parser.strings) + parser.RuleWord(r, bvparse::format::kRuleNameOffset),
        length);
    const int slot = BVE_ParseTree::SlotOf(Utf8ToUtf16(name));
    ASSERT_NE(slot, BVE_ParseTree::kNoSlot) << name;
    made[size_t(slot)] = true;
  }
  for (int slot = BVE_ParseTree::kFirstSlot; slot <= BVE_ParseTree::kLastSlot; ++slot)
    EXPECT_TRUE(made[size_t(slot)]) << Utf16ToUtf8(BVE_ParseTree::SlotName(slot));
}

}  // namespace
