// Parse trees: node and item records, the step-wise and recursive walks and
// what their callbacks' answers do, searching, texts and replacing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/text/convert.h"
#include "expression/parser/parser_helpers.h"
#include "expression/parser/parsetree.h"

namespace {

// Records every callback as a short text and answers from a rule table.
class RecordingTree : public GS_ParseTree {
 public:
  std::vector<std::string> calls;
  std::wstring skipNode;        // EnterNode answers 4 for this node
  std::wstring abortNode;       // EnterNode answers 6 for this node
  std::wstring leaveAbortNode;  // LeaveNode answers 6 for this node

  int EnterNode(ParseNode* node, int previous, int state) override {
    calls.push_back("E " + Name(node) + " " + std::to_string(previous) + std::to_string(state));
    if (!skipNode.empty() && node->Name() == skipNode) return kWalkSkip;
    if (!abortNode.empty() && node->Name() == abortNode) return kWalkAbort;
    return state;
  }
  int LeaveNode(ParseNode* node, int previous, int state) override {
    calls.push_back("L " + Name(node) + " " + std::to_string(previous) + std::to_string(state));
    if (!leaveAbortNode.empty() && node->Name() == leaveAbortNode && state == kWalkSkip) return kWalkAbort;
    return state;
  }
  int VisitItem(ParseNode* node, ParseItem* item, int previous, int state) override {
    calls.push_back("V " + Name(node) + " " +
                    (item->IsText() ? Utf16ToUtf8(item->Text()) : std::string("<child>")) + " " +
                    std::to_string(previous) + std::to_string(state));
    return state;
  }

  bool Called(const std::string& prefix) const {
    for (const std::string& c : calls)
      if (c.rfind(prefix, 0) == 0) return true;
    return false;
  }

 private:
  static std::string Name(const ParseNode* node) { return node->IsNamed() ? Utf16ToUtf8(node->Name()) : "-"; }
};

TEST(ParseTreeWalk, StepwiseWalkOrder) {
  RecordingTree tree;
  ASSERT_TRUE(parsertest::Parse(L"@EXP a+1", &tree).ok);
  ASSERT_TRUE(tree.Walk());
  const std::vector<std::string> expected = {
      "E root 03",          "V root <child> 03",    "E command 33",    "V command <child> 33",
      "E cmd_exp 32",       "V cmd_exp @EXP 32",    "E expression 33", "V expression <child> 33",
      "E exp_add 33",       "V exp_add <child> 33", "E exp_var 32",    "V exp_var a 32",
      "L exp_var 24",       "L exp_add 42",         "V exp_add + 42",  "E exp_integer 32",
      "V exp_integer 1 32", "L exp_integer 24",     "L exp_add 44",    "L expression 44",
      "L cmd_exp 44",       "L command 44",         "E - 34",
  };
  EXPECT_EQ(tree.calls, expected);
  EXPECT_EQ(tree.AbortItem(), nullptr);
}

TEST(ParseTreeWalk, StepwiseSkipAndEmptyList) {
  RecordingTree empty;
  EXPECT_FALSE(empty.Walk());  // nothing to walk
  EXPECT_TRUE(empty.calls.empty());

  RecordingTree tree;
  ASSERT_TRUE(parsertest::Parse(L"@EXP a+1", &tree).ok);
  tree.skipNode = L"exp_add";
  ASSERT_TRUE(tree.Walk());
  EXPECT_TRUE(tree.Called("E exp_add"));
  EXPECT_FALSE(tree.Called("L exp_add"));  // a skipped node gets no leave call
  EXPECT_FALSE(tree.Called("E exp_var"));
  EXPECT_TRUE(tree.Called("L expression"));

  // Skipping the start node ends the walk there, even below the top.
  tree.calls.clear();
  ParseNode* add = tree.FindNode(nullptr, L"exp_add");
  ASSERT_TRUE(tree.Walk(add));
  EXPECT_EQ(tree.calls, std::vector<std::string>{"E exp_add 03"});
}

TEST(ParseTreeWalk, RecursiveWalkActions) {
  RecordingTree tree;
  ASSERT_TRUE(parsertest::Parse(L"@EXP a+1", &tree).ok);
  ASSERT_TRUE(tree.WalkNode(nullptr, false, 0));
  const std::vector<std::string> expected = {
      "E root 33",
      "V root <child> 33",
      "E command 33",
      "V command <child> 33",
      "E cmd_exp 33",
      "V cmd_exp @EXP 32",
      "V cmd_exp <child> 33",
      "E expression 33",
      "V expression <child> 33",
      "E exp_add 33",
      "V exp_add <child> 33",
      "E exp_var 33",
      "V exp_var a 32",
      "L exp_var 44",
      "V exp_add + 32",
      "V exp_add <child> 33",
      "E exp_integer 33",
      "V exp_integer 1 32",
      "L exp_integer 44",
      "L exp_add 44",
      "L expression 44",
      "L cmd_exp 44",
      "L command 44",
      "V root <child> 33",
      "E - 33",
      "L - 44",
      "L root 44",
  };
  EXPECT_EQ(tree.calls, expected);

  // Answer 4: no items, no leave call.
  tree.calls.clear();
  tree.skipNode = L"exp_add";
  ASSERT_TRUE(tree.WalkNode(nullptr, false, 0));
  EXPECT_TRUE(tree.Called("E exp_add"));
  EXPECT_FALSE(tree.Called("L exp_add"));
  EXPECT_FALSE(tree.Called("E exp_var"));

  // Answer 6 aborts: the abort item is the node's first item.
  tree.skipNode.clear();
  tree.abortNode = L"exp_integer";
  EXPECT_FALSE(tree.WalkNode(nullptr, false, 0));
  ASSERT_NE(tree.AbortItem(), nullptr);
  EXPECT_EQ(tree.AbortItem()->Text(), L"1");

  tree.abortNode.clear();
  tree.leaveAbortNode = L"exp_var";
  tree.calls.clear();
  EXPECT_FALSE(tree.WalkNode(nullptr, true, 0));
  EXPECT_EQ(tree.AbortItem()->Text(), L"a");
  EXPECT_LT(
      std::find(tree.calls.begin(), tree.calls.end(), "E exp_integer 33") - tree.calls.begin(),
      std::find(tree.calls.begin(), tree.calls.end(), "E exp_var 33") - tree.calls.begin());  // reverse order
  // A completed walk clears the abort item.
  tree.leaveAbortNode.clear();
  EXPECT_TRUE(tree.WalkNode(nullptr, false, 0));
  EXPECT_EQ(tree.AbortItem(), nullptr);

  EXPECT_FALSE(tree.WalkItems(nullptr, false, 0));
  RecordingTree empty;
  EXPECT_FALSE(empty.WalkNode(nullptr, false, 0));
}

TEST(ParseTreeSearch, FindNodeAndTexts) {
  GS_ParseTree tree;
  ASSERT_TRUE(parsertest::Parse(L"@EXP f(a)", &tree).ok);
  ParseNode* expression = tree.FindNode(nullptr, L"expression");
  ASSERT_NE(expression, nullptr);
  EXPECT_EQ(expression->parentLink->owner->Name(), L"cmd_exp");  // the statement's, not the argument's
  ParseNode* call = tree.FindNode(expression, L"exp_call");
  ASSERT_NE(call, nullptr);
  ParseNode* inner = tree.FindNode(call, L"expression");
  ASSERT_NE(inner, nullptr);
  EXPECT_NE(inner, expression);
  EXPECT_EQ(tree.FindNode(inner, L"exp_call"), nullptr);    // only within the start's subtree
  EXPECT_EQ(tree.FindNode(nullptr, L"EXP_CALL"), nullptr);  // exact comparison

  EXPECT_EQ(tree.NodeText(), L"@EXPf(a)");
  EXPECT_EQ(GS_ParseTree::ItemFullText(expression->parentLink), L"f(a)");
  EXPECT_EQ(GS_ParseTree::ItemText(expression->parentLink), L"");
  EXPECT_EQ(GS_ParseTree::ItemText(call->firstItem), L"f");
  EXPECT_EQ(GS_ParseTree::ChildNode(expression->parentLink), expression);
  EXPECT_EQ(GS_ParseTree::ChildNode(call->firstItem), nullptr);
  EXPECT_EQ(GS_ParseTree::NodeName(call), L"exp_call");

  GS_ParseTree keywords;
  ASSERT_TRUE(parsertest::Parse(L"@exp x and y", &keywords).ok);
  EXPECT_EQ(keywords.NodeText(), L"@EXPxANDy");  // literal items keep their stored spelling
}

TEST(ParseTreeSearch, CollectorLists) {
  GS_ParseTree tree;
  ASSERT_TRUE(parsertest::Parse(L"@EXP a+1", &tree).ok);
  struct Case {
    const wchar_t* include;
    const wchar_t* exclude;
    const wchar_t* noSeparator;
    const wchar_t* result;
  };
  const Case cases[] = {
      {L"", L"", L"", L"@EXP a + 1"},
      {L"", L";cmd_exp;", L"", L"a + 1"},
      {L"", L";cmd_exp.f0;", L";exp_integer;", L"a +1"},
      {L";exp_add.r1;exp_var;", L"", L"", L"a +"},
      {L";exp_add.f2;exp_add.x1;", L"", L"",
       L"+"},  // a numbered entry that does not match lets the next one try
      {L";exp_add.rX;", L"", L"", L""},
  };
  for (const Case& c : cases) {
    NodeTextCollector collector;
    collector.include = c.include;
    collector.exclude = c.exclude;
    collector.noSeparator = c.noSeparator;
    collector.separator = L" ";
    EXPECT_EQ(Utf16ToUtf8(collector.Collect(tree.Root())), Utf16ToUtf8(c.result)) << Utf16ToUtf8(c.include);
  }
}

TEST(ParseTreeEdit, ReplaceItemWithText) {
  GS_ParseTree tree;
  ASSERT_TRUE(parsertest::Parse(L"@EXP x + g(1)", &tree).ok);
  ParseNode* var = tree.FindNode(nullptr, L"exp_var");
  ASSERT_TRUE(tree.ReplaceItemWithText(var->firstItem, L"y"));
  EXPECT_EQ(var->itemCount, 1);
  EXPECT_EQ(var->firstItem->Text(), L"y");
  EXPECT_EQ(var->firstItem->kind, ParseItem::kToken);
  EXPECT_EQ(var->firstItem->owner, var);

  // A replaced child item takes its subtree with it.
  auto count = [&] {
    int n = 0;
    for (ParseNode* node = tree.Nodes().first; node; node = node->next) ++n;
    return n;
  };
  const int before = count();
  ParseNode* add = tree.FindNode(nullptr, L"exp_add");
  ASSERT_TRUE(tree.ReplaceItemWithText(add->lastItem, L"z"));
  EXPECT_EQ(count(), before - 6);  // exp_call, its argument node, exp_args, expression, exp_integer, args#01
  EXPECT_EQ(tree.FindNode(nullptr, L"exp_call"), nullptr);
  EXPECT_EQ(tree.NodeText(), L"@EXPy+z");
  EXPECT_EQ(bvparse::TreeText(add), L"exp_add(exp_var(\"y\") '+' \"z\")");
}

TEST(ParseTreeRecords, NodesAndItems) {
  ParseNodeList list;
  EXPECT_EQ(ParseNode::Create(&list, std::string(257, 'n').c_str(), -1, true), nullptr);
  ParseNode* a = ParseNode::Create(&list, std::string(256, 'n').c_str(), -1, true);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Name().size(), 256u);
  ParseNode* b = ParseNode::Create(&list, L"b", -1, false);
  ParseNode* nameless = ParseNode::Create(&list, static_cast<const wchar_t*>(nullptr), 0, true);
  EXPECT_FALSE(nameless->IsNamed());
  EXPECT_EQ(list.first, nameless);
  EXPECT_EQ(list.last, b);
  ParseNode* wide = ParseNode::Create(&list, "\xc3\xa9t\xc3\xa9", -1, false);  // UTF-8
  EXPECT_EQ(wide->Name(), L"\x00e9t\x00e9");

  ParseItem* value = ParseItem::CreateValue(b, 42, false);
  EXPECT_EQ(value->size, 4u);
  EXPECT_EQ(value->Value(), 42);
  ParseItem* token = ParseItem::Create(b, ParseItem::kToken, L"tok", -1, true);
  ParseItem::CreateChild(b, a, false);
  EXPECT_EQ(b->itemCount, 3);
  EXPECT_EQ(b->firstItem, token);
  EXPECT_EQ(a->parentLink, b->lastItem);
  EXPECT_EQ(bvparse::TreeText(b), L"b(\"tok\" #42 " + std::wstring(256, L'n') + L"())");

  // A chain of items goes in whole.
  ParseItem* x = ParseItem::CreateDetached(ParseItem::kLiteral, L"x");
  ParseItem* y = ParseItem::CreateDetached(ParseItem::kLiteral, L"y");
  x->next = y;
  ParseItem::Insert(b, x, true);
  EXPECT_EQ(b->itemCount, 5);
  EXPECT_EQ(bvparse::TreeText(b), L"b('x' 'y' \"tok\" #42 " + std::wstring(256, L'n') + L"())");
  ParseItem::Detach(y);
  EXPECT_EQ(b->itemCount, 4);
  ParseItem::Replace(y, value);
  EXPECT_EQ(bvparse::TreeText(b), L"b('x' \"tok\" 'y' " + std::wstring(256, L'n') + L"())");
  ParseItem::Delete(&list, value, true);

  // Without the deep flag only the link is cut; the child stays in the list.
  ParseItem::Delete(&list, b->lastItem, false);
  EXPECT_EQ(a->parentLink, nullptr);
  EXPECT_EQ(b->itemCount, 3);
  ParseItem::CreateChild(b, a, false);
  ParseNode::Delete(&list, b, true);
  EXPECT_EQ(list.first, nameless);
  EXPECT_EQ(nameless->next, wide);
  EXPECT_EQ(wide->next, nullptr);
}

TEST(ParseTreeRecords, TreesBuiltAgainAfterClearing) {
  // One tree cleared and built again, small and large, with an item replaced
  // in between: every build reads as a fresh one, and a later tree does not
  // see the blocks of the one before.
  GS_ParseTree tree;
  std::wstring large = L"@EXP a";
  for (int i = 0; i < 400; ++i) large += L" + b" + std::to_wstring(i);
  const std::vector<std::wstring> texts = {L"@EXP x + g(1)", large, L"@EXP y", large, L"@EXP x + g(1)"};
  for (const std::wstring& text : texts) {
    tree.Nodes().Clear();
    ASSERT_TRUE(parsertest::Parse(text, &tree).ok) << Utf16ToUtf8(text);
    std::wstring compact = text;
    compact.erase(std::remove(compact.begin(), compact.end(), L' '), compact.end());
    EXPECT_EQ(tree.NodeText(), compact);
    ParseNode* var = tree.FindNode(nullptr, L"exp_var");
    ASSERT_NE(var, nullptr);
    ASSERT_TRUE(tree.ReplaceItemWithText(var->firstItem, L"renamed"));
    EXPECT_EQ(var->firstItem->Text(), L"renamed");
    EXPECT_NE(tree.NodeText().find(L"renamed"), std::wstring::npos);
  }
  // A list of its own next to the tree keeps its nodes through the tree's clearing.
  ParseNodeList other;
  ParseNode* kept = ParseNode::Create(&other, L"kept", -1, false);
  ParseItem::Create(kept, ParseItem::kToken, L"text", -1, false);
  tree.Nodes().Clear();
  ASSERT_TRUE(parsertest::Parse(large, &tree).ok);
  EXPECT_EQ(bvparse::TreeText(kept), L"kept(\"text\")");
}

TEST(ParseTreeRecords, ParsedTreesAreLinkedBothWays) {
  // Every node the parser makes is in the list once, its items chain both
  // ways with their count and owner, and child links point back; a walk
  // from the last item reads the texts of a walk from the first, reversed.
  const std::vector<std::wstring> texts = {
      L"@EXP a",
      L"@EXP  a + f()",
      L"@EXP x[i + 1] == (b * 2) - 0x1F",
      L"@EXP \"a\U0001F600\" + g(1, y, -z)",
      L"@SET counter[i] = counter[i] + 1",
  };
  for (const std::wstring& text : texts) {
    GS_ParseTree tree;
    ASSERT_TRUE(parsertest::Parse(text, &tree).ok) << Utf16ToUtf8(text);
    int listed = 0, linked = 0;
    for (ParseNode* node = tree.Nodes().first; node; node = node->next) {
      ++listed;
      EXPECT_EQ(node->prev ? node->prev->next : tree.Nodes().first, node);
      if (!node->next) {
        EXPECT_EQ(tree.Nodes().last, node);
      }
      if (node == tree.Root()) {
        EXPECT_EQ(node->parentLink, nullptr);
      } else {
        ASSERT_NE(node->parentLink, nullptr) << Utf16ToUtf8(text);
        EXPECT_EQ(node->parentLink->child, node);
      }
      int count = 0;
      const ParseItem* previous = nullptr;
      for (ParseItem* item = node->firstItem; item; item = item->next) {
        ++count;
        EXPECT_EQ(item->prev, previous);
        EXPECT_EQ(item->owner, node);
        if (item->kind == ParseItem::kChild) {
          ++linked;
          ASSERT_NE(item->child, nullptr);
          EXPECT_EQ(item->child->parentLink, item);
        } else {
          EXPECT_EQ(item->child, nullptr);
        }
        previous = item;
      }
      EXPECT_EQ(node->lastItem, previous);
      EXPECT_EQ(node->itemCount, count);
    }
    EXPECT_EQ(linked, listed - 1) << Utf16ToUtf8(text);  // every node but the root hangs from one item

    // The texts, leaves first to last, then last to first.
    struct Texts : GS_ParseTree {
      std::wstring seen;
      int VisitItem(ParseNode*, ParseItem* item, int, int state) override {
        if (item->IsText()) seen += std::wstring(item->Text()) + L"|";
        return state;
      }
    };
    Texts forward, backward;
    ASSERT_TRUE(forward.WalkNode(tree.Root(), false, 1));
    ASSERT_TRUE(backward.WalkNode(tree.Root(), true, 1));
    std::vector<std::wstring> parts, reversed;
    for (std::size_t at = 0, bar; (bar = forward.seen.find(L'|', at)) != std::wstring::npos; at = bar + 1)
      parts.push_back(forward.seen.substr(at, bar - at));
    for (std::size_t at = 0, bar; (bar = backward.seen.find(L'|', at)) != std::wstring::npos; at = bar + 1)
      reversed.push_back(backward.seen.substr(at, bar - at));
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(parts, reversed) << Utf16ToUtf8(text);
    EXPECT_FALSE(parts.empty());
  }
}

TEST(ParseTreeRecords, DeepTreesAreFreedWithoutRecursion) {
  // Built by hand beyond what the parser makes: freeing, searching and the
  // texts must not recurse.
  ParseNodeList list;
  ParseNode* top = ParseNode::Create(&list, L"n", -1, false);
  ParseNode* node = top;
  for (int i = 0; i < 200000; ++i) {
    ParseNode* child = ParseNode::Create(&list, L"n", -1, false);
    ParseItem::CreateChild(node, child, false);
    node = child;
  }
  ParseItem::Create(node, ParseItem::kToken, L"leaf", -1, false);
  EXPECT_EQ(bvparse::TreeDepth(top), 200001);
  GS_ParseTree tree;
  EXPECT_EQ(tree.FindNode(top, L"missing"), nullptr);
  EXPECT_EQ(GS_ParseTree::ItemFullText(top->firstItem), L"leaf");
  ParseNode::Delete(&list, top->firstItem->child, true);
  EXPECT_EQ(list.first, top);
  EXPECT_EQ(top->next, nullptr);
}

}  // namespace
