/*
 * Checks the C code icon, which holds C text and can carry a branch of icons converted from it,
 * with a fake importer in place of the converter. LoadMain builds a macro holding the icon and an
 * add icon for y, and a test sets the importer's switches before it calls Convert. The importer
 * fills the icon's branch but registers its additions with the macro, so tests look at both after
 * converting, running and reverting. The code and error texts it records show what the icon handed
 * over.
 */
#include "flowchart/icons/ccode.h"

#include <gtest/gtest.h>

#include "flowchart/model/iconfactory.h"
#include "icon_fixture.h"
#include "uiseam/texts.h"

namespace runtest {
namespace {

// A connection point as far as the C code icon sees one.
class LabelPoint : public PMCommand {
 public:
  explicit LabelPoint(std::wstring letters) : name(std::move(letters)) {}
  int32_t GetTypeId() const override { return kIconLabel; }
  std::wstring name;
};

// Converts any code into an icon adding `k` to x, a local "tmp" and, when
// asked, a connection point entered in the label table; may drop the
// branch's END first.
class FakeImporter : public bvflow::CCodeImporter {
 public:
  // Icons go into the branch, while registration, the local and the label entry go to the macro
  // that owns the C code icon. The two out parameters report the additions, so that a later revert
  // can find them. On failure it returns before touching either flowline.
  bool Convert(PMCCodeCmd& icon, const std::wstring& code, PMFlowline& branch,
               std::vector<std::wstring>& addedLocals, PMCommand*& addedLabel) override {
    converted.push_back(code);
    if (!succeed) return false;
    PMFlowline* macro = icon.GetMacro();
    // Must come before the insertions: GetLast is still END here, and the new icons then follow
    // BEGIN with nothing closing the branch.
    if (dropEnd) delete branch.GetLast();
    auto* add = new AddIcon;
    add->var = L"x";
    add->k = 5;
    add->SetTitle(L"converted");
    branch.InsertAfter(branch.GetFirst(), add);
    macro->RegisterIcon(add);
    if (withLabel) {
      auto* point = new LabelPoint(L"Z");
      branch.InsertAfter(add, point);
      macro->RegisterIcon(point);
      macro->AddLabelRef(point, 7);
      addedLabel = point;
    }
    macro->GetLocalVariables().emplace_back(L"tmp", L"", 0x408u);
    addedLocals.push_back(L"tmp");
    return true;
  }
  std::wstring ConnectionPointName(const PMCommand& point) const override {
    // The cast is unchecked, so every connection point a test puts into a flowline must be a
    // LabelPoint.
    return static_cast<const LabelPoint&>(point).name;
  }
  void AddError(const std::wstring& text) override { errors += text; }

  bool succeed = true, dropEnd = false, withLabel = false;
  std::vector<std::wstring> converted;
  std::wstring errors;
};

class CCodeTest : public IconRunTest {
 protected:
  void SetUp() override {
    IconRunTest::SetUp();
    installs.Add(&bvflow::SetCCodeImporter, &importer);
  }
  // Main: the C code icon "c" (with the code given), then y = y + 1.
  PMCCodeCmd& LoadMain(const std::wstring& code = L"x += 5;") {
    LoadProgram("<root>" +
                Macro("Main",
                      "<command class_type='native' title='c' ccode='dropped' language='C'/>"
                      "<command class_type='t_add' title='add' var='y'/>") +
                "</root>");
    auto* icon = dynamic_cast<PMCCodeCmd*>(Icon(L"c"));
    EXPECT_NE(icon, nullptr);
    // Set after loading because loading drops the stored ccode, as the 'dropped' attribute shows.
    icon->SetCode(code);
    return *icon;
  }
  // Lists a flowline's icons in order, with "|" for BEGIN and END; an empty branch reads "|", "|".
  static std::vector<std::wstring> Titles(const PMFlowline& f) {
    std::vector<std::wstring> out;
    for (PMCommand* c = f.GetFirst(); c; c = c->GetNext())
      out.push_back(bvflow::IsTerminator(c) ? L"|" : c->PMCommand::GetTitle());
    return out;
  }

  FakeImporter importer;
};

TEST_F(CCodeTest, NewAndLoadedIcons) {
  PMFlowline f;
  f.CreateBeginEnd(L"M", true);
  // The flowline's factory makes none; the toolbar's maker does.
  EXPECT_EQ(f.CreateIcon(IconTypeResourceMap().at(kIconCCode)), nullptr);
  // The made icon is not inserted into f, so the unique_ptr keeps ownership.
  std::unique_ptr<PMCommand> made(bvflow::FindIconMaker(IconTypeResourceMap().at(kIconCCode))(f));
  auto* fresh = dynamic_cast<PMCCodeCmd*>(made.get());
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->GetTitle(), L"#20064");
  EXPECT_EQ(fresh->GetCode(), L"/*\n  #20110\n*/\n");
  EXPECT_EQ(fresh->GetBranchCount(), 0);
  EXPECT_EQ(fresh->GetBranch(0), nullptr);
  EXPECT_FALSE(fresh->Revert()) << "nothing to revert";

  // The stored code is dropped on loading, as every icon's custom code is.
  LoadProgram("<root>" +
              Macro("Other", "<command class_type='native' title='loaded' ccode='x = 1;' language='C'/>") +
              "</root>");
  auto* loaded = dynamic_cast<PMCCodeCmd*>(Icon(L"loaded"));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetCode(), L"");
  EXPECT_EQ(loaded->GetLabelText(), L"");
  // Empty code still yields one line: two tabs for indent 2, then the newline.
  EXPECT_EQ(loaded->GetCCodeFragment(2, 0), L"\t\t\n");
}

TEST_F(CCodeTest, GeneratedTextsKeepTheCode) {
  PMCCodeCmd icon(L"  x = 1;\ny = 2;  ");
  EXPECT_EQ(icon.GetCCodeFragment(1, 0), L"\t  x = 1;\n\ty = 2;  \n");
  // Fragment and tooltip are checked before WritePseudoCode, since that call trims the stored code
  // and the outer spaces expected here would be gone.
  EXPECT_EQ(icon.GetTooltip(1, nullptr), L"#20064:\n\n  x = 1;\ny = 2;  ");
  TextLog log;
  icon.WritePseudoCode(nullptr, log, 1, 0);
  EXPECT_EQ(log.log, L"[0/14/1]\tC CODE\n\t{\n\t\tx = 1;\n\t\ty = 2;\n\t}\n");
  EXPECT_EQ(icon.GetCode(), L"x = 1;\ny = 2;") << "the pseudo-code trims the icon's own code";
}

TEST_F(CCodeTest, UnconvertedIconIsOneStepThatChangesNothing) {
  LoadMain();
  auto run = NewRun();
  ASSERT_FALSE(run->Refused());
  run->Halt();
  // The first step passes the unconverted icon and stops at add with x still 0; the second runs
  // add, making y 1.
  EXPECT_EQ(StepHalted(*run), L"add");
  EXPECT_EQ(Value(*run, L"x"), 0);
  EXPECT_EQ(StepHalted(*run), L"Main");
  EXPECT_EQ(Value(*run, L"y"), 1);

  // Disabled: skipped altogether.
  Icon(L"c")->SetFlag(kFlagDisabled, true, false);
  run = NewRun();
  run->Halt();
  // One step now reaches the end, where the enabled icon needed two.
  EXPECT_EQ(StepHalted(*run), L"Main");
  EXPECT_EQ(Value(*run, L"y"), 1);
}

TEST_F(CCodeTest, ConvertedIconsRunInItsPlaceUntilReverted) {
  importer.withLabel = true;
  PMCCodeCmd& icon = LoadMain();
  PMFlowline* macro = icon.GetMacro();
  const size_t locals = macro->GetLocalVariables().size();
  ASSERT_TRUE(icon.Convert());
  EXPECT_EQ(importer.converted, std::vector<std::wstring>{L"x += 5;"});
  EXPECT_EQ(icon.GetBranchCount(), 1);
  EXPECT_EQ(icon.GetBranch(0), &icon.Branch());
  EXPECT_EQ(macro->GetLocalVariables().size(), locals + 1);
  ASSERT_EQ(macro->GetLabelTable().size(), 1u);
  {
    // The inner scope ends the run before the revert takes apart the branch it walked.
    auto run = NewRun();
    ASSERT_FALSE(run->Refused()) << FirstError();
    bool hit = false;
    run->SetRunning(true);
    run->Step(1000, hit);  // to the end of Main
    EXPECT_EQ(Value(*run, L"x"), 5);
    EXPECT_EQ(Value(*run, L"y"), 1);
  }
  // Reverts by macro instead of by icon; the importer's local and label entry must go too, while
  // the macro's own add icon stays registered.
  bvflow::RevertCCodeIcons({macro});
  EXPECT_FALSE(icon.IsConverted());
  EXPECT_EQ(icon.GetBranchCount(), 0);
  EXPECT_EQ(Titles(icon.Branch()), (std::vector<std::wstring>{L"|", L"|"}));
  EXPECT_EQ(macro->GetLocalVariables().size(), locals);
  EXPECT_TRUE(macro->GetLabelTable().empty());
  EXPECT_EQ(macro->FindIcon(Icon(L"add")->GetSafeId()), Icon(L"add"));
  EXPECT_FALSE(icon.Revert());

  importer.succeed = false;
  EXPECT_FALSE(icon.Convert());
  EXPECT_FALSE(icon.IsConverted());
}

TEST_F(CCodeTest, RevertStopsWhereABranchWithoutEndRunsOut) {
  importer.dropEnd = true;
  PMCCodeCmd& icon = LoadMain();
  ASSERT_TRUE(icon.Convert());
  // With END deleted, the last converted icon has no successor, so the revert has to stop at the
  // null next pointer and leave BEGIN alone.
  EXPECT_EQ(Titles(icon.Branch()), (std::vector<std::wstring>{L"|", L"converted"}));
  EXPECT_TRUE(icon.Revert());
  EXPECT_EQ(Titles(icon.Branch()), std::vector<std::wstring>{L"|"});
}

TEST_F(CCodeTest, GotoTargetThroughTheMacroLabelNames) {
  PMCCodeCmd& icon = LoadMain(L"  goto L1; ");
  PMFlowline* macro = icon.GetMacro();
  // The goto name leads to a longer name whose last part picks the point: L1 gives QVC_Main_B,
  // hence point B.
  macro->AddImportedLabel(L"L1", L"QVC_Main_B");
  macro->AddImportedLabel(L"L2", L"QVC_Main_Q");
  for (const wchar_t* name : {L"A", L"B"}) {
    auto* point = new LabelPoint(name);
    // The title lets Icon() find the point in the test, while the search under test gets the name
    // through ConnectionPointName.
    point->SetTitle(name);
    macro->InsertAfter(macro->GetFirst(), point);
    macro->RegisterIcon(point);
  }
  EXPECT_EQ(icon.FindGotoTarget(), Icon(L"B"));
  EXPECT_EQ(importer.errors, L"");

  // A format with both placeholders shows what gets filled in: %s becomes the quoted goto without
  // its semicolon, and %d stays as it is.
  SetStringLookup([](uint32_t id) -> std::wstring {
    return id == txt::kGotoTargetMissing ? L"%s is missing (%d)" : L"#";
  });
  // Both failed gotos report an error, but code that is no goto returns null silently.
  struct Case {
    const wchar_t* code;
    const wchar_t* error;
  } cases[] = {
      {L"goto L2;", L"\"goto L2\" is missing (%d)\n"},  // no point named Q
      {L"goto L9;", L"\"goto L9\" is missing (%d)\n"},  // not a known label
      {L"x = 1;", L""},
  };
  for (const Case& c : cases) {
    // AddError appends, so without this a case would also see the previous case's text.
    importer.errors.clear();
    icon.SetCode(c.code);
    EXPECT_EQ(icon.FindGotoTarget(), nullptr) << c.code;
    EXPECT_EQ(importer.errors, c.error);
  }
}

}  // namespace
}  // namespace runtest
