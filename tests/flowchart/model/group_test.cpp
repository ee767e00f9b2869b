/*
 * Checks how a group icon loads, compiles, writes itself out and is edited. The loading tests read
 * XML into a macro and take the group from there; the others build a group directly.
 * RecordingWriter catches the generated source, FakePlugins answers requests for plugin text, and
 * a local editor class plays the properties dialog. The last two reach the group through the
 * global model services, so each is installed for a limited scope and has to outlive its
 * installation.
 */
#include "flowchart/model/group.h"

#include <gtest/gtest.h>

#include "model_fixture.h"

namespace flowtest {
namespace {

using GroupTest = ModelTest;

// The first icon in tree order with this title decides: if it is not a group, the cast yields null
// and the search ends there, even if a group of the same title follows. Callers have to check for
// null.
PMGroupCmd* FindGroup(const PMFlowline& macro, const std::wstring& title) {
  for (PMCommand* c = macro.GetFirst(); c; c = PMCommand::NextInTree(c))
    if (c->GetTitle() == title) return dynamic_cast<PMGroupCmd*>(c);
  return nullptr;
}

// Records what a group writes.
class RecordingWriter : public bvflow::SourceWriter {
 public:
  // Markers go to log only, so text stays equal to the plain output while log also shows where
  // each item began.
  void BeginItem(PMCommand*, int32_t, int32_t kind, int32_t indent, int32_t) override {
    log += L"[item " + std::to_wstring(kind) + L"/" + std::to_wstring(indent) + L"]";
  }
  void BeginSubItem(const PMCommand*, int32_t kind) override {
    log += L"[sub " + std::to_wstring(kind) + L"]";
  }
  void RepeatItem() override { log += L"[repeat]"; }
  void Write(const std::wstring& t) override {
    text += t;
    log += t;
  }
  bool IsNesting() const override { return nesting; }
  // Counts calls, not changes of value, so setting the state that is already set shows up as well.
  void SetNesting(bool on) override {
    nesting = on;
    ++nestingChanges;
  }
  std::wstring text, log;
  bool nesting = false;
  int nestingChanges = 0;
};

class FakePlugins : public bvflow::PluginTexts {
 public:
  // Part 0 answers with two lines and no final newline, any other part with nothing. The request
  // is recorded either way, which tells an empty answer from a part that was not asked for.
  std::string AddCommandText(int32_t id, int32_t part, int32_t kind) override {
    asked.push_back({id, part, kind});
    return part == 0 ? "p0\nq" : "";
  }
  std::vector<std::array<int32_t, 3>> asked;
};

TEST_F(GroupTest, LoadedGroupsCloseTheirBodies) {
  auto macro = LoadMacro(ReadData("macro.xml"));
  ASSERT_TRUE(macro);
  PMGroupCmd* outer = FindGroup(*macro, L"outer");
  PMGroupCmd* inner = FindGroup(*macro, L"inner");
  ASSERT_TRUE(outer && inner);
  PMFlowline& body = outer->GetBody();
  EXPECT_EQ(outer->GetBranch(0), &body);
  EXPECT_EQ(outer->GetBranch(1), nullptr);
  EXPECT_EQ(body.GetParent(), outer);
  EXPECT_TRUE(body.IsGroupBody());
  EXPECT_TRUE(body.IsInGroup());
  EXPECT_EQ(body.GetName(), L"Main");
  EXPECT_EQ(outer->GetLabelText(), L"3 #20036");
  EXPECT_EQ(inner->GetLabelText(), L"1 #20036");

  // Every icon below the group, nested ones included, is closed to the
  // user and names the outer group as owner; a nested group's body is
  // marked by that group.
  int inside = 0;
  // Bounding the walk by outer keeps it from running on to the icons after the group. An icon in
  // inner reports inner from GetGroup but outer from GetCodeOwner: membership goes to the nearest
  // group, ownership to the outermost.
  for (PMCommand* c = bvflow::FirstIconInside(outer); c;
       c = bvflow::NextIconBounded(c, nullptr, outer), ++inside) {
    EXPECT_FALSE(c->IsSelectable()) << c->GetTitle();
    EXPECT_FALSE(c->IsEditable()) << c->GetTitle();
    EXPECT_TRUE(c->IsInGroup()) << c->GetTitle();
    EXPECT_EQ(c->GetCodeOwner(), outer) << c->GetTitle();
    const bool inInner = inner->IsInside(c);
    EXPECT_EQ(c->GetGroup(), inInner ? inner : outer) << c->GetTitle();
  }
  EXPECT_EQ(inside, 13);
  PMCommand* g1 = body.GetFirst()->GetNext();
  ASSERT_EQ(g1->GetTitle(), L"g1");
  EXPECT_FALSE(g1->GetFlag(kFlagBreakpoint, 0));  // stored, but in a group
  EXPECT_FALSE(g1->GetFlag(kFlagBookmark, 0));
  // GetFlag hides the bookmark but it is not lost: the tree query still finds the stored one.
  EXPECT_TRUE(g1->HasBookmarkInTree());
  // The group keeps its own.
  EXPECT_TRUE(outer->IsSelectable());
  EXPECT_TRUE(outer->GetFlag(kFlagBreakpoint, 0));
  EXPECT_FALSE(outer->GetCodeOwnerFlag());
}

TEST_F(GroupTest, OptionBit2LeavesTheBodyOut) {
  const std::string xml = "<root><flowline class_type='flowline' name='M' description=''>" +
                          Command("group", "", "<flowline>" + Command("t_calc") + "</flowline>") +
                          "</flowline></root>";
  // 4 is 1 << 2, the option under test. The XML does hold a body with an icon, so the empty body
  // below comes from the option and not from the input.
  auto macro = LoadMacro(xml, 4);
  auto* group = dynamic_cast<PMGroupCmd*>(macro->GetFirst()->GetNext());
  ASSERT_TRUE(group);
  EXPECT_EQ(group->GetFirstBranch(), nullptr);
  EXPECT_EQ(group->GetBody().GetFirst(), nullptr);

  // Without it a missing body is an archive error.
  const std::string bare = "<root><flowline class_type='flowline' name='M' description=''>" +
                           Command("group") + "</flowline></root>";
  EXPECT_THROW(LoadMacro(bare), CBvArchiveException);
}

TEST_F(GroupTest, NewGroup) {
  PMGroupCmd group(L"Main");
  EXPECT_EQ(group.GetTitle(), L"#21366");
  EXPECT_TRUE(group.GetFlag(kFlagModified, 0));
  EXPECT_FALSE(group.IsFoldable());
  EXPECT_EQ(group.GetLabelText(), L"0 #20036");
  EXPECT_EQ(group.GetBody().GetParent(), &group);
  EXPECT_EQ(group.GetClassFlag(), 1);
  EXPECT_EQ(group.GetBranchCount(), 1);
  // An empty title makes the tooltip fall back to the default one.
  group.SetTitle(L"");
  EXPECT_EQ(group.GetTooltip(1, nullptr), L"#21366");
  group.SetFlag(kFlagDisabled, true, false);
  EXPECT_FALSE(group.IsStepTarget(false));
  group.SetFlag(kFlagDisabled, false, false);
  EXPECT_TRUE(group.IsStepTarget(true));
}

TEST_F(GroupTest, CompilesToStartAndEndBlocksAroundTheBody) {
  PMFlowline macro;
  macro.CreateBeginEnd(L"M", true);
  auto* group = new PMGroupCmd(L"M");
  macro.InsertAfter(macro.GetFirst(), group);
  // Body: a disabled group and a plain icon.
  auto* disabled = new PMGroupCmd(L"M");
  disabled->SetFlag(kFlagDisabled, true, false);
  group->GetBody().InsertAfter(group->GetBody().GetFirst(), disabled);
  std::wstring error;
  // Compiling twice must still leave one instruction per block, so a repeated compile has to
  // replace the earlier code; appending would give a length of 2.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(group->CompileCode(nullptr, error));
  ASSERT_TRUE(disabled->CompileCode(nullptr, error));
  EXPECT_EQ(group->GetStartBlock().GetLength(), 1u);
  EXPECT_EQ(group->GetEndBlock().GetLength(), 1u);

  BVE_InstrList list;
  ASSERT_TRUE(group->AppendCode(nullptr, list));
  // Start, the body's terminators (nothing of their own), end: the disabled
  // group adds neither block.
  EXPECT_EQ(list.GetLength(), 2u);
  // The second argument picks the block: 0 is the start block, found at position 0, and 1 the end
  // block, at position 1. The disabled group was compiled too, but AppendCode passes it over, so
  // its range stays empty.
  EXPECT_EQ(list.GetCommandRange(group, 0).start, 0);
  EXPECT_EQ(list.GetCommandRange(group, 1).start, 1);
  EXPECT_TRUE(list.GetCommandRange(disabled, 0).IsEmpty());
}

TEST_F(GroupTest, WritersAndTooltips) {
  PMGroupCmd group(L"M");
  RecordingWriter c;
  group.WriteCCode(nullptr, c, 1, 0);
  EXPECT_EQ(c.text, L"\t{\n\n\t}\n\n");
  // "[item 16/1]" is 11 characters and the twelfth is the tab for indent 1, so the item is opened
  // before its indentation is written.
  EXPECT_EQ(c.log.substr(0, 12), L"[item 16/1]\t");
  // One call turns nesting on and one turns it off again.
  EXPECT_EQ(c.nestingChanges, 2);
  EXPECT_FALSE(c.nesting);

  RecordingWriter nested;
  nested.nesting = true;
  group.WriteCCode(nullptr, nested, 0, 0);
  EXPECT_EQ(nested.nestingChanges, 0);  // the writer's nesting stays with whoever set it

  RecordingWriter pseudo;
  group.WritePseudoCode(nullptr, pseudo, 0, 0);
  EXPECT_EQ(pseudo.text, L"DO GROUP\n\nEND\n");

  FakePlugins plugins;
  // Declared after plugins, so it is undone first and the services do not keep a pointer to a
  // destroyed fake.
  testsupport::ScopedInstall installed(bvflow::GetModelServices().plugins, &plugins);
  group.SetGenerationId(4);
  RecordingWriter withPlugins;
  group.WritePseudoCode(nullptr, withPlugins, 1, 0);
  // The plugin's text is split at its newline and each line indented one level deeper than the
  // group. No newline is added after the last line, so the tab and END follow q directly.
  EXPECT_EQ(withPlugins.text, L"\tDO GROUP\n\n\t\tp0\n\t\tq\tEND\n");
  ASSERT_EQ(plugins.asked.size(), 2u);
  // 4 is the generation id set above. Part 1 is requested even though its answer is empty.
  EXPECT_EQ(plugins.asked[0], (std::array<int32_t, 3>{4, 0, 1}));
  EXPECT_EQ(plugins.asked[1], (std::array<int32_t, 3>{4, 1, 1}));

  // The number picks the start (0) or end (1) text, but only if the item belongs to this group:
  // other carries 1 and still gets the start text.
  const bvflow::TraceItem start{&group, 0}, end{&group, 1}, other{nullptr, 1};
  EXPECT_EQ(group.GetTooltip(2, &start), L"DO GROUP\n");
  EXPECT_EQ(group.GetTooltip(2, &end), L"END");
  EXPECT_EQ(group.GetTooltip(2, &other), L"DO GROUP\n");
  EXPECT_EQ(group.GetTooltip(0, &start), L"{\n");
  EXPECT_EQ(group.GetTooltip(0, &end), L"}\n");
  EXPECT_EQ(group.GetTooltip(3, &end), L"");

  std::wstring captions;
  group.GetBranchCaptions(nullptr, captions, 2, 0);
  EXPECT_EQ(captions, L"\t\t<GROUP>\n\n\t\t</GROUP>\n");
  // The string already holds the first result, so an equal result here shows that the captions
  // replace its content instead of being appended.
  group.GetBranchCaptions(&group, captions, 2, 0);
  EXPECT_EQ(captions, L"\t\t<GROUP>\n\n\t\t</GROUP>\n");
}

TEST_F(GroupTest, PropertiesDialog) {
  class Editors : public bvflow::IconEditors {
   public:
    // Changes the model before returning ok, so a cancelled run delivers new values too. The group
    // keeps its old ones only if it hands out a copy and takes it back on success.
    bool EditGroup(bvflow::GroupPropertiesModel& model, void*) override {
      shownTitle = model.GetTitle();
      model.SetTitle(std::wstring(80, L'x'));
      model.SetComment(L"new comment");
      return ok;
    }
    std::wstring shownTitle;
    bool ok = false;
  };
  Editors runner;
  // Held by pointer so that the editors can be removed before the test ends, for the last check.
  auto editors = std::make_unique<testsupport::ScopedInstall>(bvflow::GetModelServices().editors, &runner);
  PMGroupCmd group(L"M");
  group.SetTitle(L"old");
  group.SetComment(L"old comment");
  // A new group starts out modified; without clearing the flag, the checks below would say nothing
  // about Edit.
  group.SetFlag(kFlagModified, false, false);

  EXPECT_FALSE(group.Edit(nullptr, 0, 0));  // cancelled
  EXPECT_EQ(runner.shownTitle, L"old");
  EXPECT_EQ(group.GetTitle(), L"old");
  EXPECT_EQ(group.GetComment(), L"old comment");
  EXPECT_FALSE(group.GetFlag(kFlagModified, 0));

  runner.ok = true;
  EXPECT_TRUE(group.Edit(nullptr, 0, 0));
  // 80 characters went in and 64 come out: a long title is cut, not refused.
  EXPECT_EQ(group.GetTitle(), std::wstring(64, L'x'));
  EXPECT_EQ(group.GetComment(), L"new comment");
  EXPECT_TRUE(group.GetFlag(kFlagModified, 0));

  editors.reset();
  EXPECT_FALSE(group.EditProperties(nullptr, 0));
}

}  // namespace
}  // namespace flowtest
