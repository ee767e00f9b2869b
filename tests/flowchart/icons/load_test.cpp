// Loading one macro of icons of every kind: the icons of its tree in order,
// each filed under its id in the macro's index as it is loaded.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "flowchart/icons/calculation.h"
#include "flowchart/model/flowline.h"
#include "run_fixture.h"

namespace runtest {
namespace {

class MacroLoadTest : public RunTest {
 protected:
  // Loads the first macro of the text from an archive that keeps going past
  // icons it cannot make; `options` are the archive's option bits (bit 0:
  // the icons hold their ids, and there is no BEGIN or END to make).
  static std::unique_ptr<PMFlowline> LoadLenient(const std::string& xml, uint32_t options) {
    CBvArchive ar;
    EXPECT_TRUE(ar.AttachBuffer(xml.c_str(), CBvArchive::kLoad)) << ar.GetLoadError();
    ar.SetFlags(~0u, options);
    ar.SetNonStrict();
    CBvArchiveObj* obj = ar.LoadObject(L"flowline", "flowline");
    auto* macro = dynamic_cast<PMFlowline*>(obj);
    if (!macro) delete obj;
    return std::unique_ptr<PMFlowline>(macro);
  }
};

// Icons of every kind in one flowline, compound icons inside each other, an
// icon of no known class between good ones, and (with the ids stored) two
// icons of one id: every good icon loads, in tree order, and is found by
// its id; of the two of one id the later in the tree is found.
TEST_F(MacroLoadTest, IconsOfEveryKindAreFiledByIdInTreeOrder) {
  // The id stored for each icon (0: none); "inner" and "one" share one.
  const auto icon = [](const std::string& kind, const std::string& title, uint32_t id,
                       const std::string& rest, const std::string& body) {
    std::string text = "<command class_type='" + kind + "' title='" + title + "'";
    if (id) text += " safeid='" + std::to_string(id) + "'";
    text += rest;
    return body.empty() ? text + "/>" : text + ">" + body + "</command>";
  };
  const auto branch = [](const std::string& icons) { return "<flowline>" + icons + "</flowline>"; };
  const auto program = [&](bool ids) {
    const auto at = [ids](uint32_t id) { return ids ? id : 0u; };
    const auto calc = [&](const std::string& title, uint32_t id) {
      return icon("calculation", title, at(id), "", "<exp exp='x = 1'/>");
    };
    return "<root><flowline class_type='flowline' name='Main' description='' safeid='1'>" +
           icon("calculation", "calc", at(10), "", "<exp exp='x = 1'/><note/><exp exp='y = x + 2'/>") +
           icon("delay", "delay", at(11), " exp='10' type='0'", "") + icon("nosuch", "bad", at(12), "", "") +
           icon("decision", "dec", at(13), " exp='x &gt; 1' swap='0'",
                branch(icon(
                    "loop", "loop", at(14), " type='0' exp='1'",
                    branch(calc("inner", 50) + icon("group", "grp", at(15), "", branch(calc("deep", 16)))))) +
                    branch(calc("no", 17))) +
           icon("switch", "sw", at(18), " exp='x'",
                "<case>" + branch(calc("default", 19)) + "</case><case exp='1'>" + branch(calc("one", 50)) +
                    "</case>") +
           icon("label", "lab", at(20), " labelid='0' labelname=''", "") +
           icon("goto", "go", at(21), " labelid='0' labelname=''", "") +
           icon("comment", "note", at(22), " comment='c'", "") +
           icon("call", "call", at(23), " macro='Main'", "") + "</flowline></root>";
  };
  // The icons of the program (the terminators aside) in tree order: a
  // decision's second stored branch comes first.
  const std::vector<std::wstring> titles = {L"calc",  L"delay", L"dec",  L"no",   L"loop",
                                            L"inner", L"grp",   L"deep", L"sw",   L"default",
                                            L"one",   L"lab",   L"go",   L"note", L"call"};
  std::set<std::wstring> named(titles.begin(), titles.end());
  named.insert(L"bad");
  for (const bool ids : {false, true}) {
    SCOPED_TRACE(ids ? "ids stored" : "ids made");
    auto macro = LoadLenient(program(ids), ids ? 1u : 0u);
    ASSERT_TRUE(macro);
    std::vector<std::wstring> loaded;
    std::vector<PMCommand*> tree;
    for (PMCommand* c = macro->GetFirst(); c; c = PMCommand::NextInTree(c)) {
      tree.push_back(c);
      if (named.count(c->GetTitle())) loaded.push_back(c->GetTitle());
    }
    EXPECT_EQ(loaded, titles);
    EXPECT_EQ(size_t(macro->GetSafeIdMap().GetCount()), tree.size() - (ids ? 1 : 0));
    PMCommand* inner = nullptr;
    PMCommand* one = nullptr;
    for (PMCommand* c : tree) {
      if (c->GetTitle() == L"inner") inner = c;
      if (c->GetTitle() == L"one") one = c;
      if (!ids || c != inner) {
        EXPECT_EQ(macro->FindIcon(c->GetSafeId()), c) << c->GetTitle();
      }
    }
    ASSERT_TRUE(inner && one);
    EXPECT_EQ(inner->GetSafeId() == one->GetSafeId(), ids);
    auto* calc = dynamic_cast<PMCalculationCmd*>(tree[ids ? 0 : 1]);
    ASSERT_NE(calc, nullptr);
    EXPECT_EQ(calc->GetLabelText(), L"x = 1\ny = x + 2");
  }
}

// Compound icons read on their own (as pasted icons are, before they are
// placed): no branch keeps an index of its own for the icons inside it,
// however deep, and once an icon is placed in a macro every icon inside it
// is found by its id there.
TEST_F(MacroLoadTest, BranchesOfIconsReadOnTheirOwnKeepNoIndex) {
  const std::string calc = "<command class_type='calculation' title='c'><exp exp='x = 1'/></command>";
  const std::string branch = "<flowline>" + calc + calc + "</flowline>";
  const std::string decision = "<command class_type='decision' title='d' exp='x' swap='0'>" + branch + branch +
                               "</command>";
  const std::string icons[] = {
      decision,
      "<command class_type='loop' title='l' type='0' exp='1'><flowline>" + decision + calc + "</flowline></command>",
      "<command class_type='switch' title='s' exp='x'><case>" + branch + "</case><case exp='1'>" + branch +
          "</case></command>",
  };
  for (const std::string& xml : icons) {
    SCOPED_TRACE(xml.substr(0, 50));
    CBvArchive ar;
    ASSERT_TRUE(ar.AttachBuffer(("<root>" + xml + "</root>").c_str(), CBvArchive::kLoad)) << ar.GetLoadError();
    std::unique_ptr<PMCommand> icon(dynamic_cast<PMCommand*>(ar.LoadObject(L"command", "flowline")));
    ASSERT_TRUE(icon);
    size_t inside = 0;
    for (PMCommand* c = bvflow::FirstIconInside(icon.get()); c; c = bvflow::NextIconBounded(c, nullptr, icon.get()))
      ++inside;
    EXPECT_GT(inside, 4u);
    std::vector<const PMCommand*> compound = {icon.get()};
    for (PMCommand* c = bvflow::FirstIconInside(icon.get()); c; c = bvflow::NextIconBounded(c, nullptr, icon.get()))
      if (c->GetBranchCount()) compound.push_back(c);
    for (const PMCommand* c : compound)
      for (int32_t b = 0; b < c->GetBranchCount(); ++b)
        EXPECT_EQ(c->GetBranch(b)->GetSafeIdMap().Capacity(), 0u) << c->GetTitle() << " branch " << b;
    PMFlowline macro;
    PMCommand* placed = icon.release();
    macro.Append(placed);
    macro.RegisterIcon(placed);
    EXPECT_EQ(size_t(macro.GetSafeIdMap().GetCount()), inside + 1);
    for (PMCommand* c = bvflow::FirstIconInside(placed); c; c = bvflow::NextIconBounded(c, nullptr, placed))
      EXPECT_EQ(macro.FindIcon(c->GetSafeId()), c);
    EXPECT_EQ(macro.FindIcon(placed->GetSafeId()), placed);
  }
}

}  // namespace
}  // namespace runtest
