// The Tree calls over both kinds of tree: components of a loaded panel
// (component handles) and a device description (tree cursors), each call
// on element, attribute and empty positions, and a macro that walks both.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/handles.h"
#include "components/handles/handles.h"
#include "device_doc.h"
#include "direct_calls.h"
#include "panel_calls.h"

namespace apitest {
namespace {

BVE_Var Text(const std::string& text) { return BVE_Var(text); }
BVE_Var HandleVar(uint32_t h) { return BVE_Var(bve::kTypeHandle, BVE_Value(h)); }

// Performs a step on `object`, which takes the value written back; the
// value.
uint32_t Step(const wchar_t* call, BVE_Var& object, std::vector<BVE_Var> more = {}) {
  // The object travels as the first argument in a copy, and the call writes its result there. What
  // the call itself returns is ignored.
  std::vector<BVE_Var> args{object};
  for (BVE_Var& v : more) args.push_back(v);
  Perform(call, args);
  // Storing the result in the caller's variable lets a loop step on from where the last call
  // ended.
  object = args[0];
  return uint32_t(UnsignedOf(object));
}
// The handle goes in through a temporary variable, so anything written back to it is lost. A
// cursor behind the handle can still be moved by the call.
std::string Answer(const wchar_t* call, uint32_t h, std::vector<BVE_Var> more = {}) {
  std::vector<BVE_Var> args{HandleVar(h)};
  for (BVE_Var& v : more) args.push_back(v);
  return Perform(call, args).ToString();
}
uint64_t Number(const wchar_t* call, uint32_t h, std::vector<BVE_Var> more = {}) {
  std::vector<BVE_Var> args{HandleVar(h)};
  for (BVE_Var& v : more) args.push_back(v);
  return UnsignedOf(Perform(call, args));
}

// ---- component handles ------------------------------------------------------------------------

// panel.a holds k (with deep below it), m, K and m again; panel.b stands
// beside a.
class ComponentTree : public PanelCalls {
 protected:
  // The names are chosen for the lookups: k and K differ only in case, m occurs twice, and b has
  // no children.
  void SetUp() override {
    PanelCalls::SetUp();
    CmpntText k{"k"};
    k.children = {CmpntText{"deep"}};
    CmpntText a{"a"};
    a.children = {k, CmpntText{"m"}, CmpntText{"K"}, CmpntText{"m"}};
    Load({a, CmpntText{"b"}});
    panel_ = Find("panel");
    a_ = Find("panel.a");
    b_ = Find("panel.b");
    // Has to come before the walk below, which dereferences a_. A fatal failure in SetUp also
    // keeps the test body from running on null members.
    ASSERT_TRUE(panel_ && a_ && b_);
    k_ = a_->FirstChild();
    deep_ = k_->FirstChild();
    m1_ = k_->NextSibling();
    bigK_ = m1_->NextSibling();
    m2_ = bigK_->NextSibling();
    // m2_ ends the chain of siblings, so its name confirms that the children kept the order in
    // which they were given.
    ASSERT_TRUE(deep_ && m2_ && m2_->GetName() == "m");
  }
  // The component a step from `from` reaches, null for 0.
  BvCmpnt* Stepped(const wchar_t* call, BvCmpnt* from, std::vector<BVE_Var> more = {}) {
    // Each call starts from a fresh variable. The component itself does not move, so one component
    // can start any number of cases.
    BVE_Var object = HandleVar(from->GetHandle());
    const uint32_t h = Step(call, object, std::move(more));
    return h ? CmpntFromHandle(h) : nullptr;
  }

  // Public: the cases name them by member.
 public:
  // A test class derived from this one may not form &ComponentTree::k_ for a protected member,
  // hence the public section.
  BvCmpnt *panel_ = nullptr, *a_ = nullptr, *b_ = nullptr, *k_ = nullptr, *deep_ = nullptr, *m1_ = nullptr,
          *bigK_ = nullptr, *m2_ = nullptr;
};

TEST_F(ComponentTree, StepsReplaceTheHandleByTheComponentReached) {
  struct Case {
    const wchar_t* call;
    BvCmpnt* ComponentTree::*from;
    std::vector<BVE_Var> more;
    BvCmpnt* ComponentTree::*expected;  // null member: 0
  };
  using T = ComponentTree;
  // Named steps ignore case and begin after the start itself: "k" from k finds K, and from K finds
  // nothing. The index counts matches from 0, so "m" with 1 is the second m and 2 runs out. An
  // empty child path stays at the start, while an empty part inside a path, as in "k..deep",
  // matches nothing. The Sub steps find nothing, since they look for attributes, which components
  // do not offer here.
  const std::vector<Case> cases = {
      {L"Tree.StepNext", &T::k_, {}, &T::m1_},
      {L"Tree.StepNext", &T::m2_, {}, nullptr},
      {L"Tree.StepLast", &T::m1_, {}, &T::k_},
      {L"Tree.StepLast", &T::k_, {}, nullptr},
      {L"Tree.StepParent", &T::deep_, {}, &T::k_},
      {L"Tree.StepParent", &T::panel_, {}, nullptr},
      {L"Tree.StepRoot", &T::deep_, {}, &T::panel_},
      {L"Tree.StepRoot", &T::panel_, {}, &T::panel_},
      {L"Tree.StepChildHead", &T::a_, {}, &T::k_},
      {L"Tree.StepChildTail", &T::a_, {}, &T::m2_},
      {L"Tree.StepChildHead", &T::b_, {}, nullptr},
      {L"Tree.StepNamedNext", &T::k_, {Text("M")}, &T::m1_},
      {L"Tree.StepNamedNext", &T::k_, {Text("k")}, &T::bigK_},
      {L"Tree.StepNamedNext", &T::bigK_, {Text("k")}, nullptr},
      {L"Tree.StepNamedIndex", &T::k_, {Text("m"), S32(1)}, &T::m2_},
      {L"Tree.StepNamedIndex", &T::k_, {Text("m"), S32(2)}, nullptr},
      {L"Tree.StepNamedIndex", &T::k_, {Text("m"), S32(-1)}, nullptr},
      {L"Tree.StepChildPath", &T::panel_, {Text("A.K.DEEP")}, &T::deep_},
      {L"Tree.StepChildPath", &T::a_, {Text("k.none")}, nullptr},
      {L"Tree.StepChildPath", &T::a_, {Text("")}, &T::a_},
      {L"Tree.StepChildPath", &T::a_, {Text("k..deep")}, nullptr},
      {L"Tree.StepSubHead", &T::a_, {}, nullptr},
      {L"Tree.StepSubTail", &T::a_, {}, nullptr},
      {L"Tree.StepSubName", &T::a_, {Text("x")}, nullptr},
  };
  for (const Case& c : cases) {
    // Applying a null member pointer is undefined, so it is tested first and stands for an
    // expected 0.
    BvCmpnt* want = c.expected ? this->*c.expected : nullptr;
    EXPECT_EQ(Stepped(c.call, this->*c.from, c.more), want)
        << testing::PrintToString(std::wstring(c.call)) << " from " << (this->*c.from)->GetName();
  }
}

TEST_F(ComponentTree, TraverseVisitsTheSubtreeOfItsRootInPreOrder) {
  // The second argument of Tree.Traverse bounds the walk. With a as the root it ends after the
  // last m; with 0 it climbs out of a and goes on to b.
  for (bool bounded : {true, false}) {
    BVE_Var object = HandleVar(a_->GetHandle());
    std::vector<BvCmpnt*> seen;
    // The step comes before the record, so the starting component is not among those seen. The
    // written 0 ends the loop.
    while (Step(L"Tree.Traverse", object, {HandleVar(bounded ? a_->GetHandle() : 0)}) != 0)
      seen.push_back(CmpntFromHandle(uint32_t(UnsignedOf(object))));
    std::vector<BvCmpnt*> expected{k_, deep_, m1_, bigK_, m2_};
    if (!bounded) expected.push_back(b_);
    EXPECT_EQ(seen, expected) << bounded;
  }
}

TEST_F(ComponentTree, AnswersOfComponents) {
  EXPECT_EQ(Answer(L"Tree.GetName", bigK_->GetHandle()), "K");
  EXPECT_EQ(Answer(L"Tree.GetPath", deep_->GetHandle()), "panel.a.k.deep");
  EXPECT_EQ(Answer(L"Tree.GetPath", b_->GetHandle()), "panel.b");
  // The definition a component of the panel stands for.
  EXPECT_EQ(Answer(L"Tree.GetValue", b_->GetHandle()), "{T-b}");
  EXPECT_EQ(Answer(L"Tree.GetSubValue", b_->GetHandle(), {Text("name")}), "");
  EXPECT_EQ(Number(L"Tree.CountChildren", a_->GetHandle()), 4u);
  EXPECT_EQ(Number(L"Tree.CountNamedChildren", a_->GetHandle(), {Text("M")}), 2u);
  // An empty name matches no component. In a device description it matches the nameless text
  // elements instead.
  EXPECT_EQ(Number(L"Tree.CountNamedChildren", a_->GetHandle(), {Text("")}), 0u);
  EXPECT_EQ(Number(L"Tree.CheckChildren", a_->GetHandle()), 1u);
  EXPECT_EQ(Number(L"Tree.CheckChildren", m1_->GetHandle()), 0u);
  EXPECT_EQ(Number(L"Tree.CheckParent", m1_->GetHandle()), 1u);
  EXPECT_EQ(Number(L"Tree.CheckParent", panel_->GetHandle()), 0u);
  // A component's copy is the same handle, whereas copying a cursor makes a new one.
  EXPECT_EQ(Number(L"Tree.GetCopy", a_->GetHandle()), a_->GetHandle());
}

// 0, an odd handle nothing has and an even one are no object for every call.
TEST_F(ComponentTree, HandlesThatNameNothingAnswerTheirZero) {
  const wchar_t* steps[] = {L"Tree.StepNext",      L"Tree.StepLast",     L"Tree.StepParent",
                            L"Tree.StepRoot",      L"Tree.StepChildHead", L"Tree.StepChildTail",
                            L"Tree.StepSubHead",   L"Tree.StepSubTail",   L"Tree.Traverse"};
  for (uint32_t h : {0u, 0x7FFFFFF1u, 6u}) {
    for (const wchar_t* call : steps) {
      BVE_Var object = HandleVar(h);
      // Every call gets the object alone, so Tree.Traverse runs without a root here and still has
      // to write 0.
      EXPECT_EQ(Step(call, object), 0u) << h;
    }
    for (const wchar_t* call : {L"Tree.GetName", L"Tree.GetValue", L"Tree.GetPath"})
      EXPECT_EQ(Answer(call, h), "") << h;
    EXPECT_EQ(Number(L"Tree.CountChildren", h), 0u);
    EXPECT_EQ(Number(L"Tree.CheckParent", h), 0u);
    EXPECT_EQ(Number(L"Tree.GetCopy", h), 0u);
  }
}

// ---- tree cursors ---------------------------------------------------------------------------

// The description walked: device with a clock, x (two attributes), y, a
// text, x, X, and g with p and q; t holds only a text.
constexpr const char* kWalked =
    "<qvd><device product='SCADA' family='F' name='N' bits='8'><clock master_divider='1'/>"
    "<x n='1' m='2'/><y/>hello<x n='2'/><X n='3'/><g><p/><q/></g><t>hi</t></device></qvd>";

class CursorTree : public ::testing::Test {
 protected:
  // Paths start below the root element, so "device" is reported as "qvd.device" and "" is the root
  // itself. Tests rely on two calls with one path giving cursors that move independently. A 0 is
  // reported but still returned.
  uint32_t At(const char* path) {
    const uint32_t h =
        uint32_t(UnsignedOf(Perform(L"QVD.GetPathHandle", {Text(path), HandleVar(0)})));
    EXPECT_NE(h, 0u) << path;
    return h;
  }
  // Gives a cursor on an attribute of the element. Nothing is checked here, so a missing attribute
  // comes back as 0 to the caller.
  uint32_t Item(const char* path, const char* item) {
    return uint32_t(UnsignedOf(Perform(L"QVD.GetItemHandle", {Text(path), Text(item)})));
  }
  // Where a cursor is: its element's path or its attribute's name and
  // value; "" when empty.
  std::string Where(uint32_t h) {
    // The cast gives null both for a handle without an object and for an object of another class,
    // which keeps "no cursor" apart from the "" of an empty cursor.
    auto* cursor = dynamic_cast<BvQuorvantApi_Xml_Handle*>(BvHandleObject::FromHandle(h));
    if (!cursor) return "no cursor";
    if (cursor->Attribute()) return "@" + Answer(L"Tree.GetPath", h) + "=" + Answer(L"Tree.GetValue", h);
    return Answer(L"Tree.GetPath", h);
  }

  // Members are destroyed in reverse order, so keep ends while the description is still open.
  OpenDevice open{kWalked};
  bvcmp::KeepNewHandles keep;
};

TEST_F(CursorTree, StepsMoveTheCursorAndWriteItsOwnHandleOrZero) {
  struct Case {
    const wchar_t* call;
    const char* path;  // the start: an element path, or path "@" item
    std::vector<BVE_Var> more;
    const char* expected;  // where the cursor is afterwards; "" empty (the variable 0)
  };
  // Siblings under device run clock, x, y, text, x, X, g, t. From y, "x" with index 1 therefore
  // skips the second x and lands on X, and index 2 runs off the end. On an attribute, the sibling
  // steps and Tree.Traverse go through the attributes of its element, while the Sub steps leave it
  // where it is, whatever name is asked for. Both lower-case x elements have the same path, so the
  // expected text does not tell them apart.
  const std::vector<Case> cases = {
      {L"Tree.StepNext", "device.clock", {}, "qvd.device.x"},
      {L"Tree.StepNext", "device.t", {}, ""},
      {L"Tree.StepNext", "device.x@n", {}, "@m=2"},
      {L"Tree.StepNext", "device.x@m", {}, ""},
      {L"Tree.StepLast", "device.y", {}, "qvd.device.x"},
      {L"Tree.StepLast", "device.clock", {}, ""},
      {L"Tree.StepLast", "device.x@m", {}, "@n=1"},
      {L"Tree.StepParent", "device.clock", {}, "qvd.device"},
      {L"Tree.StepParent", "", {}, ""},
      {L"Tree.StepParent", "device.x@m", {}, "qvd.device.x"},
      {L"Tree.StepRoot", "device.g.p", {}, "qvd"},
      {L"Tree.StepRoot", "device.x@m", {}, "qvd"},
      {L"Tree.StepChildHead", "device", {}, "qvd.device.clock"},
      {L"Tree.StepChildTail", "device.g", {}, "qvd.device.g.q"},
      {L"Tree.StepChildHead", "device.y", {}, ""},
      {L"Tree.StepChildHead", "device.x@m", {}, ""},
      {L"Tree.StepChildTail", "device.x@m", {}, ""},
      // A text-only element's child is the nameless text element.
      {L"Tree.StepChildHead", "device.t", {}, "qvd.device.t."},
      {L"Tree.StepChildPath", "device", {Text("G.Q")}, "qvd.device.g.q"},
      {L"Tree.StepChildPath", "device", {Text("g.none")}, ""},
      {L"Tree.StepChildPath", "device", {Text("")}, "qvd.device"},
      {L"Tree.StepChildPath", "device.x@n", {Text("")}, "@n=1"},
      {L"Tree.StepNamedNext", "device.clock", {Text("X")}, "qvd.device.x"},
      {L"Tree.StepNamedNext", "device.y", {Text("x")}, "qvd.device.x"},
      {L"Tree.StepNamedIndex", "device.y", {Text("x"), S32(1)}, "qvd.device.X"},
      {L"Tree.StepNamedIndex", "device.y", {Text("x"), S32(2)}, ""},
      {L"Tree.StepNamedIndex", "device.y", {Text("x"), S32(-1)}, "qvd.device.y"},
      {L"Tree.StepNamedNext", "device.x@n", {Text("M")}, "@m=2"},
      {L"Tree.StepNamedNext", "device.g.q", {Text("q")}, ""},
      {L"Tree.StepNamedNext", "device.y", {Text("")}, "qvd.device."},
      {L"Tree.StepSubHead", "device.x", {}, "@n=1"},
      {L"Tree.StepSubTail", "device.x", {}, "@m=2"},
      {L"Tree.StepSubName", "device.x", {Text("M")}, "@m=2"},
      {L"Tree.StepSubName", "device.x", {Text("z")}, ""},
      {L"Tree.StepSubHead", "device.y", {}, ""},
      {L"Tree.StepSubHead", "device.x@m", {}, "@m=2"},
      {L"Tree.StepSubTail", "device.x@n", {}, "@n=1"},
      {L"Tree.StepSubName", "device.x@n", {Text("m")}, "@n=1"},
      {L"Tree.Traverse", "device.x@n", {HandleVar(0)}, "@m=2"},
  };
  for (const Case& c : cases) {
    const std::string start = c.path;
    // "device.x@n" splits into element "device.x" and attribute "n"; without an "@" the whole text
    // is an element path.
    const size_t at = start.find('@');
    const uint32_t h = at == std::string::npos ? At(start.c_str())
                                               : Item(start.substr(0, at).c_str(), start.substr(at + 1).c_str());
    ASSERT_NE(h, 0u) << c.path;
    BVE_Var object = HandleVar(h);
    const uint32_t written = Step(c.call, object, c.more);
    // Asks through the original handle, not the written variable, because the position matters
    // even where the step wrote 0.
    const std::string where = Where(h);
    const std::string label = testing::PrintToString(std::wstring(c.call)) + " from " + c.path;
    EXPECT_EQ(where, c.expected) << label;
    // An index below 0 writes 0 and leaves the cursor; every other step
    // writes the cursor's handle while it points somewhere.
    // A child path from an attribute writes 0 and leaves it there too.
    const bool negative = c.more.size() == 2 && SignedOf(c.more[1]) < 0;
    const bool pathFromAttribute = std::wstring(c.call) == L"Tree.StepChildPath" && at != std::string::npos;
    // The conditional operator binds weaker than ||, so any one of the three reasons selects 0.
    // From device.y with index -1, the cursor is still at "qvd.device.y" and yet 0 is expected.
    EXPECT_EQ(written, where.empty() || negative || pathFromAttribute ? 0u : h) << label;
  }
}

TEST_F(CursorTree, EveryHolderOfACursorSeesItMoveButNotItsCopy) {
  const uint32_t h = At("device.g");
  // A variable holds only the handle number; the position belongs to the cursor. Two variables
  // with the same number therefore share one position.
  BVE_Var mine = HandleVar(h);
  const uint32_t copy = uint32_t(Number(L"Tree.GetCopy", h));
  ASSERT_NE(copy, 0u);
  ASSERT_NE(copy, h);
  // Off the end: the variable becomes 0, the cursor is empty for all.
  EXPECT_EQ(Step(L"Tree.StepNext", mine), h);  // to t
  BVE_Var again = HandleVar(h);
  // This step goes through the second variable and runs past t, the last sibling. It sets only
  // that variable to 0, while the first still holds the handle.
  EXPECT_EQ(Step(L"Tree.StepNext", again), 0u);
  EXPECT_EQ(Answer(L"Tree.GetName", h), "");
  EXPECT_EQ(Answer(L"Tree.GetValue", h), "");
  // The first variable still named the cursor, but stepping an empty cursor writes 0, so now it is
  // cleared as well.
  EXPECT_EQ(Step(L"Tree.StepNext", mine), 0u);
  // The copy stayed; moving it leaves the first alone.
  EXPECT_EQ(Where(copy), "qvd.device.g");
  BVE_Var moved = HandleVar(copy);
  EXPECT_EQ(Step(L"Tree.StepLast", moved), copy);
  EXPECT_EQ(Where(copy), "qvd.device.X");
  EXPECT_EQ(Where(h), "");
  // A copy of an empty cursor is a new empty cursor.
  const uint32_t emptyCopy = uint32_t(Number(L"Tree.GetCopy", h));
  EXPECT_NE(emptyCopy, 0u);
  EXPECT_NE(emptyCopy, h);
  EXPECT_EQ(Where(emptyCopy), "");
}

TEST_F(CursorTree, AnEmptyTargetMatchesTheEndOfTheSiblings) {
  const uint32_t h = At("device.g.p");
  BVE_Var object = HandleVar(h);
  // Only q follows p, and it has a name, so the search reaches the end. Unlike a search for a
  // missing name, which writes 0, this one writes the handle although the cursor is now empty. The
  // general rule of the table above does not hold here, which is why the case stands alone.
  EXPECT_EQ(Step(L"Tree.StepNamedNext", object, {Text("")}), h);
  EXPECT_EQ(Where(h), "");
  EXPECT_EQ(Step(L"Tree.StepNext", object), 0u);
}

// The question is answered by making the step: Tree.CheckChildren goes to the first child and
// Tree.CheckParent to the parent, and a failed step leaves the cursor empty. A caller that still
// needs the old position has to take a Tree.GetCopy first.
TEST_F(CursorTree, ChecksMoveTheCursorWithoutWritingTheVariable) {
  struct Case {
    const wchar_t* call;
    const char* path;
    bool answer;
    const char* where;
  } cases[] = {
      {L"Tree.CheckChildren", "device", true, "qvd.device.clock"},
      {L"Tree.CheckChildren", "device.y", false, ""},
      {L"Tree.CheckParent", "device.g", true, "qvd.device"},
      {L"Tree.CheckParent", "", false, ""},
  };
  for (const Case& c : cases) {
    // A new cursor for each case, since the check moves the one it is given.
    const uint32_t h = At(c.path);
    EXPECT_EQ(Number(c.call, h) != 0, c.answer) << c.path;
    EXPECT_EQ(Where(h), c.where) << c.path;
  }
  // On an attribute: CheckParent goes to its element, CheckChildren empties.
  const uint32_t n = Item("device.x", "n");
  // The element an attribute belongs to counts as its parent, so the answer is 1 and the cursor is
  // on an element afterwards.
  EXPECT_EQ(Number(L"Tree.CheckParent", n), 1u);
  EXPECT_EQ(Where(n), "qvd.device.x");
  const uint32_t m = Item("device.x", "m");
  EXPECT_EQ(Number(L"Tree.CheckChildren", m), 0u);
  EXPECT_EQ(Where(m), "");
}

TEST_F(CursorTree, AnswersOfElementsAttributesAndEmptyCursors) {
  const uint32_t device = At("device");
  const uint32_t x = At("device.x");
  const uint32_t attr = Item("device.x", "n");
  BVE_Var emptied = HandleVar(At("device.y"));
  Step(L"Tree.StepChildHead", emptied);
  const uint32_t empty = At("device.y");
  BVE_Var e = HandleVar(empty);
  // y has no attributes, so this step empties the cursor. The handle stays valid and serves below
  // as the empty position.
  Step(L"Tree.StepSubHead", e);
  // The text between y and the second x counts as a child: clock, x, y, text, x, X, g and t make
  // 8.
  EXPECT_EQ(Number(L"Tree.CountChildren", device), 8u);
  // Two x and one X, as case is ignored.
  EXPECT_EQ(Number(L"Tree.CountNamedChildren", device, {Text("x")}), 3u);
  EXPECT_EQ(Number(L"Tree.CountNamedChildren", device, {Text("")}), 1u) << "the text";
  EXPECT_EQ(Answer(L"Tree.GetValue", At("device.t")), "hi");
  EXPECT_EQ(Answer(L"Tree.GetSubValue", x, {Text("N")}), "1");
  EXPECT_EQ(Answer(L"Tree.GetSubValue", x, {Text("z")}), "");
  // An attribute's path is its bare name, without the element it belongs to.
  EXPECT_EQ(Answer(L"Tree.GetPath", attr), "n");
  // Attributes and empty cursors answer alike. Even the empty name, which counts the text under
  // device, counts nothing here.
  for (uint32_t h : {attr, empty}) {
    EXPECT_EQ(Answer(L"Tree.GetSubValue", h, {Text("n")}), "") << h;
    EXPECT_EQ(Number(L"Tree.CountChildren", h), 0u) << h;
    EXPECT_EQ(Number(L"Tree.CountNamedChildren", h, {Text("")}), 0u) << h;
  }
  EXPECT_EQ(Answer(L"Tree.GetName", empty), "");
  EXPECT_EQ(Answer(L"Tree.GetPath", empty), "");
  EXPECT_EQ(Number(L"Tree.CheckChildren", empty), 0u);
  EXPECT_EQ(Number(L"Tree.CheckParent", empty), 0u);
}

TEST_F(CursorTree, TraverseWalksTheElementsBelowItsRoot) {
  // The bound needs a cursor of its own. If the walking cursor were also the root, the root would
  // move along with every step.
  const uint32_t g = At("device.g");
  for (bool bounded : {true, false}) {
    const uint32_t h = At("device.g");
    BVE_Var object = HandleVar(h);
    std::vector<std::string> seen;
    while (Step(L"Tree.Traverse", object, {HandleVar(bounded ? g : 0)}) != 0) seen.push_back(Where(h));
    std::vector<std::string> expected{"qvd.device.g.p", "qvd.device.g.q"};
    // Without a bound the walk leaves g and continues with t and its nameless text element, after
    // which the document ends and 0 is written.
    if (!bounded) expected.insert(expected.end(), {"qvd.device.t", "qvd.device.t."});
    EXPECT_EQ(seen, expected) << bounded;
  }
}

// A macro walks the panel by component handles and the device by a cursor.
TEST_F(PanelCalls, AMacroWalksThePanelAndTheDescription) {
  // Opened before the panel is loaded, so the description is there when the timer runs the macro.
  OpenDevice open{kWalked};
  CmpntText walker{"walker"};
  walker.events = {"System/Timer=OnTimer"};
  walker.variables = {Variable("h", "handle"), Variable("visited", "u32"), Variable("xs", "u32"),
                      Variable("c", "handle"), Variable("kids", "u32")};
  // The calls write back into h itself. From clock, three named steps reach x, x and X, each
  // adding 1 to xs, and the fourth writes 0 and adds nothing. Then h takes the component's own
  // handle: the root has 2 children, the path leads to one, and the walk bounded by walker reaches
  // below and two before it writes 0, so visited is 2. The note comes last, so whoever waits for
  // it finds all the variables set.
  walker.macros = {Macro("OnTimer", {{"v", "u32"}}, "u32",
                         Calc("h = ::QVD.GetPathHandle(\"device\", 0)") + Calc("c = ::Tree.GetCopy(h)") +
                             Calc("::Tree.StepChildHead(h)") + Calc("xs = 0") +
                             Calc("::Tree.StepNamedNext(h, \"x\")") + Calc("xs = xs + (h != 0)") +
                             Calc("::Tree.StepNamedNext(h, \"x\")") + Calc("xs = xs + (h != 0)") +
                             Calc("::Tree.StepNamedNext(h, \"x\")") + Calc("xs = xs + (h != 0)") +
                             Calc("::Tree.StepNamedNext(h, \"x\")") + Calc("xs = xs + (h != 0)") +
                             Calc("h = this") + Calc("::Tree.StepRoot(h)") +
                             Calc("kids = ::Tree.CountChildren(h)") + Calc("::Tree.StepChildPath(h, \"WALKER.one\")") +
                             Calc("visited = 0") + Calc("::Tree.Traverse(h, this)") +
                             Calc("visited = visited + (h != 0)") + Calc("::Tree.Traverse(h, this)") +
                             Calc("visited = visited + (h != 0)") + Calc("::Tree.Traverse(h, this)") +
                             Calc("visited = visited + (h != 0)") + Note("walked"))};
  CmpntText one{"one"};
  one.children = {CmpntText{"below"}};
  walker.children = {one, CmpntText{"two"}};
  Load({walker, CmpntText{"other"}});
  BvCmpnt* c = Find("panel.walker");
  ASSERT_NE(c, nullptr);
  // The timer belongs to walker, whose event entry ties it to OnTimer, so the macro runs with
  // walker as this.
  ASSERT_TRUE(Dispatcher().StartTimer(0, c, 0, BVE_Var(bve::kTypeU32, BVE_Value(uint32_t(1)))));
  // The macro's variables may be read only after this wait; a timeout ends the test instead of
  // comparing half-finished values.
  ASSERT_TRUE(signals.WaitFor("walked"));
  EXPECT_EQ(Global(c, L"xs"), 3);
  // Counted at the root of the panel, so these are walker and other, not walker's own children.
  EXPECT_EQ(Global(c, L"kids"), 2);
  // one -> below -> two -> end of walker's subtree.
  EXPECT_EQ(Global(c, L"visited"), 2);
  // The last of the three traversals found nothing more and wrote 0 over the handle.
  EXPECT_EQ(Global(c, L"h"), 0);
  // The copy was taken before h moved and was never stepped, so it keeps its handle.
  EXPECT_NE(Global(c, L"c"), 0);
}

}  // namespace
}  // namespace apitest
