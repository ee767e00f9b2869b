#include "flowchart/model/flowline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "expression/program/varnames.h"
#include "flowchart/model/commandref.h"
#include "model_fixture.h"

namespace flowtest {
namespace {

using FlowlineTest = ModelTest;

// Every icon of the macro's tree in pre-order.
std::vector<PMCommand*> TreeIcons(const PMFlowline& macro) {
  std::vector<PMCommand*> out;
  for (PMCommand* c = macro.GetFirst(); c; c = PMCommand::NextInTree(c)) out.push_back(c);
  return out;
}

PMCommand* FindTitled(const PMFlowline& macro, const std::wstring& title) {
  for (PMCommand* c : TreeIcons(macro))
    if (c->GetTitle() == title) return c;
  return nullptr;
}

// The parameters and locals of a macro load in their archive's order, each
// list in an array made once at its size (also when some come after the
// icons), lying in the model storage with the macro; names are compared
// without regard to case, and a return element is found wherever it stands.
TEST_F(FlowlineTest, LoadsEachVariableListInOrderIntoOneArray) {
  struct Case {
    const char* name;
    const char* elements;
    std::vector<std::wstring> params;
    std::vector<std::wstring> locals;
    bool hasReturn = false;
  };
  const auto param = [](const char* n, const char* tag = "param") {
    return std::string("<") + tag + " name='" + n +
           "' type='s32' description='' isconst='0' isinit='0' usrinit='' setinit=''/>";
  };
  const auto local = [](const char* n, const char* tag = "local") {
    return std::string("<") + tag + " name='" + n +
           "' type='u8' description='' isconst='0' isinit='0' usrinit='' setinit=''/>";
  };
  const std::string calc = "<command class_type='t_calc' title='c'/>";
  const std::vector<Case> cases = {
      {"none", "", {}, {}},
      {"one parameter", "", {L"M.a"}, {}},
      {"three parameters, two locals", "", {L"M.a", L"M.b", L"M.c"}, {L"M.u", L"M.v"}},
      {"mixed order", "mixed", {L"M.a", L"M.b"}, {L"M.u", L"M.v"}},
      {"parameters after an icon", "late", {L"M.a", L"M.b", L"M.c"}, {}},
      {"names in other cases", "cases", {L"M.a", L"M.b"}, {L"M.u"}},
      {"a return and a local after the icons", "return", {L"M.a"}, {L"M.u"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body;
    const std::string elements = c.elements;
    if (elements == "mixed") {
      body = param("a") + local("u") + param("b") + local("v") + calc;
    } else if (elements == "late") {
      body = param("a") + calc + param("b") + param("c");
    } else if (elements == "cases") {
      body = param("a", "PARAM") + local("u", "Local") + param("b", "Param") + calc;
    } else if (elements == "return") {
      body = param("a") + calc + calc + local("u") + "<return name='Return' type='s32' description='' isconst='0' "
             "isinit='0' usrinit='' setinit=''/>";
    } else {
      for (const std::wstring& p : c.params) body += param(std::string(1, char(p.back())).c_str());
      for (const std::wstring& l : c.locals) body += local(std::string(1, char(l.back())).c_str());
      body += calc;
    }
    auto macro = LoadMacro("<root><flowline class_type='flowline' name='M' description=''>" + body +
                           "</flowline></root>");
    ASSERT_TRUE(macro);
    const auto names = [](const PMFlowline::VariableList& list) {
      std::vector<std::wstring> out;
      for (const Variable& v : list) out.push_back(v.GetQualifiedName());
      return out;
    };
    EXPECT_EQ(names(macro->GetParameterVariables()), c.params);
    EXPECT_EQ(names(macro->GetLocalVariables()), c.locals);
    EXPECT_EQ(macro->GetParameterVariables().capacity(), c.params.size());
    EXPECT_EQ(macro->GetLocalVariables().capacity(), c.locals.size());
    EXPECT_EQ(macro->HasReturnElement(), c.hasReturn);
    EXPECT_NE(FindTitled(*macro, L"c"), nullptr);
    // A copy of the definition keeps every variable, renamed.
    PMFlowline copy;
    copy.CopyDefinition(*macro, L"N");
    ASSERT_EQ(copy.GetParameterVariables().size(), c.params.size());
    for (size_t i = 0; i < c.params.size(); ++i)
      EXPECT_EQ(copy.GetParameterVariables()[i].GetQualifiedName(), L"N" + c.params[i].substr(1));
  }
}

// A loaded macro's parameters and locals read their owner from the macro's
// name instead of keeping a copy. What reads the owner sees the name the
// variables were last given: a rename of the macro renames them, a name
// taken without renaming them (BEGIN and END made anew) leaves them as they
// were, and a copy of a variable keeps the owner it had when copied.
TEST_F(FlowlineTest, VariablesReadTheirOwnerFromTheMacroName) {
  struct Case {
    const char* name;
    std::wstring loadedAs;
    void (*change)(PMFlowline& macro);
    std::wstring owner;      // of the macro's variables afterwards
    std::wstring copyOwner;  // of a variable copied before the change
  };
  const std::vector<Case> cases = {
      {"loaded", L"Step_12", [](PMFlowline&) {}, L"Step_12", L"Step_12"},
      {"renamed", L"Step_12", [](PMFlowline& m) { m.SetName(std::wstring(L"Renamed_macro")); },
       L"Renamed_macro", L"Step_12"},
      {"renamed twice", L"Step_12",
       [](PMFlowline& m) {
         m.SetName(std::wstring(L"First_name"));
         m.SetName(std::wstring(L"Second_name"));
       },
       L"Second_name", L"Step_12"},
      {"renamed to a short name", L"Step_12", [](PMFlowline& m) { m.SetName(std::wstring(L"S")); }, L"S",
       L"Step_12"},
      {"wide name renamed", L"Schritt_\u03a9", [](PMFlowline& m) { m.SetName(std::wstring(L"Next_\u03a9")); },
       L"Next_\u03a9", L"Schritt_\u03a9"},
      {"BEGIN and END made anew", L"Step_12", [](PMFlowline& m) { m.CreateBeginEnd(L"Other_name", true); },
       L"Step_12", L"Step_12"},
      {"definition copied onto itself", L"Step_12",
       [](PMFlowline& m) { m.CopyDefinition(m, L"Copied_name"); }, L"Copied_name", L"Step_12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string utf8;
    for (wchar_t ch : c.loadedAs) {
      if (ch < 0x80) {
        utf8 += char(ch);
      } else {
        utf8 += char(0xC0 | (ch >> 6));
        utf8 += char(0x80 | (ch & 0x3F));
      }
    }
    auto macro =
        LoadMacro("<root><flowline class_type='flowline' name='" + utf8 +
                  "' description=''><param name='n' type='s32' description='' isconst='0' isinit='0' "
                  "usrinit='' setinit=''/><local name='u' type='u8' description='' isconst='0' "
                  "isinit='0' usrinit='' setinit=''/><command class_type='t_calc' title='c'/>"
                  "</flowline></root>");
    ASSERT_TRUE(macro);
    ASSERT_EQ(macro->GetName(), c.loadedAs);
    ASSERT_EQ(macro->GetParameterVariables().size(), 1u);
    ASSERT_EQ(macro->GetLocalVariables().size(), 1u);
    EXPECT_TRUE(macro->GetParameterVariables()[0].RefersToOwner());
    EXPECT_TRUE(macro->GetLocalVariables()[0].RefersToOwner());
    const Variable copied = macro->GetParameterVariables()[0];
    Variable assigned;
    assigned = macro->GetLocalVariables()[0];
    c.change(*macro);
    for (const Variable* v : {&macro->GetParameterVariables()[0], &macro->GetLocalVariables()[0]}) {
      const std::wstring name(v->NameView());
      EXPECT_EQ(v->GetOwner(), c.owner) << name;
      EXPECT_TRUE(v->HasOwner()) << name;
      EXPECT_EQ(v->GetQualifiedName(), c.owner + L"." + name);
      std::wstring room;
      EXPECT_EQ(v->GetQualifiedName(room), c.owner + L"." + name);
      EXPECT_EQ(v->JoinOwnName(), JoinDottedName(name, c.owner));
      // A copy made now has the owner as a text of its own.
      const Variable now = *v;
      EXPECT_FALSE(now.RefersToOwner());
      EXPECT_EQ(now.GetQualifiedName(), c.owner + L"." + name);
    }
    EXPECT_FALSE(copied.RefersToOwner());
    EXPECT_EQ(copied.GetQualifiedName(), c.copyOwner + L".n");
    EXPECT_FALSE(assigned.RefersToOwner());
    EXPECT_EQ(assigned.GetQualifiedName(), c.copyOwner + L".u");
    // The copies live on after the macro.
    macro.reset();
    EXPECT_EQ(copied.GetOwner(), c.copyOwner);
    EXPECT_EQ(assigned.GetOwner(), c.copyOwner);
  }
}

TEST_F(FlowlineTest, LoadsTheMacroDefinition) {
  auto macro = LoadMacro(ReadData("macro.xml"));
  ASSERT_TRUE(macro);
  EXPECT_EQ(macro->GetName(), L"Main");
  EXPECT_EQ(macro->GetDescription(), L"the main macro");
  EXPECT_TRUE(macro->IsLocked());
  EXPECT_FALSE(macro->IsHidden());
  EXPECT_EQ(macro->GetDllPath(), L"lib.so");
  EXPECT_EQ(macro->GetDllCallCode(), 115);  // low 16 bits of 65651
  ASSERT_EQ(macro->GetParameterVariables().size(), 2u);
  EXPECT_EQ(macro->GetParameterVariables()[0].GetQualifiedName(), L"Main.x");
  EXPECT_EQ(macro->GetParameterVariables()[0].GetOwner(), L"Main");
  EXPECT_EQ(macro->GetParameterVariables()[1].GetQualifiedName(), L"Main.y");
  ASSERT_EQ(macro->GetLocalVariables().size(), 1u);
  EXPECT_EQ(macro->GetLocalVariables()[0].GetQualifiedName(), L"Main.n");
  EXPECT_EQ(macro->GetReturnVariable().GetQualifiedName(), L"Main.Return");
  EXPECT_EQ(LoadingMacroName(), L"Main");

  // What the machine reads of it.
  const bve::MacroDefinition& def = *macro;
  ASSERT_EQ(def.GetParameters().size(), 2u);
  EXPECT_EQ(def.GetParameters()[1].name, L"y");
  EXPECT_EQ(def.GetParameters()[1].type, 0x1020u);
  ASSERT_EQ(def.GetLocals().size(), 1u);
  EXPECT_TRUE(def.GetLocals()[0].hasInitialValue);
  EXPECT_EQ(def.GetLocals()[0].initial.integer, 7);
  EXPECT_EQ(def.GetReturnType(), 0x810u);
  uint16_t call = 0;
  EXPECT_EQ(def.GetDllInfo(call), L"lib.so");
  EXPECT_EQ(call, 115);
}

TEST_F(FlowlineTest, LoadsTheIconTree) {
  auto macro = LoadMacro(ReadData("macro.xml"));
  ASSERT_TRUE(macro);
  EXPECT_EQ(Titles(*macro),
            (std::vector<std::wstring>{L"Main", L"first", L"choose", L"outer", L"L2", L"L0", L"Main"}));
  EXPECT_EQ(macro->GetFirst()->GetClassName(), L"PMStartCmd");
  EXPECT_EQ(macro->GetLast()->GetClassName(), L"PMStopCmd");
  EXPECT_FALSE(macro->GetFirst()->IsHidden());
  EXPECT_FALSE(macro->GetLast()->IsHidden());
  EXPECT_TRUE(macro->HasBody());

  // Branches: hidden BEGIN and END named after the macro, hidden by fold in
  // a folded branch.
  PMCommand* choose = FindTitled(*macro, L"choose");
  ASSERT_TRUE(choose);
  PMFlowline* yes = choose->GetBranch(0);
  PMFlowline* no = choose->GetBranch(1);
  EXPECT_EQ(yes->GetParent(), choose);
  EXPECT_EQ(Titles(*yes), (std::vector<std::wstring>{L"", L"a", L""}));
  EXPECT_EQ(yes->GetName(), L"Main");
  EXPECT_TRUE(yes->GetFirst()->IsHidden());
  EXPECT_FALSE(yes->GetFirst()->IsHiddenFromFold());
  EXPECT_TRUE(no->IsFolded());
  EXPECT_TRUE(no->GetFirst()->IsHiddenFromFold());
  EXPECT_TRUE(no->GetLast()->IsHiddenFromFold());
  EXPECT_FALSE(FindTitled(*macro, L"b")->IsHiddenFromFold());  // loaded icons keep their own state
  EXPECT_EQ(choose->CountIcons(), 7);
  EXPECT_TRUE(choose->HasFoldableContent());                         // a branch holds more than BEGIN and END
  EXPECT_FALSE(FindTitled(*macro, L"outer")->HasFoldableContent());  // a group never folds
  EXPECT_TRUE(FindTitled(*macro, L"outer")->HasBreakpointInTree());

  // Every icon of the tree is in the macro's map, none in a branch's.
  const std::vector<PMCommand*> all = TreeIcons(*macro);
  EXPECT_EQ(int(all.size()), macro->GetSafeIdMap().GetCount());
  for (PMCommand* c : all) {
    EXPECT_EQ(macro->FindIcon(c->GetSafeId()), c) << c->GetTitle();
    EXPECT_EQ(c->GetMacro(), macro.get());
  }
  PMCommand* deep = FindTitled(*macro, L"deep");
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->GetFlowline()->GetSafeIdMap().GetCount(), 0);
  EXPECT_EQ(FindCommandById(macro.get(), deep->GetSafeId()), deep);

  // Label points registered in order of their ids.
  ASSERT_EQ(macro->GetLabelTable().size(), 2u);
  EXPECT_EQ(macro->GetLabelTable().begin()->first, 0);
  EXPECT_EQ(macro->NextFreeLabelId(), 1);
  EXPECT_EQ(macro->LastLabelId(), 2);
}

TEST_F(FlowlineTest, MacroWithoutIcons) {
  const std::string xml =
      "<root><flowline class_type='flowline' name='M' description='' safeid='0x2A'/></root>";
  auto plain = LoadMacro(xml);
  EXPECT_EQ(Titles(*plain), (std::vector<std::wstring>{L"M", L"M"}));
  EXPECT_FALSE(plain->HasBody());
  EXPECT_NE(plain->GetSafeId(), 42u);
  EXPECT_EQ(plain->GetReturnVariable().GetQualifiedName(), L"M.Return");
  EXPECT_EQ(plain->GetReturnType(), 0u);

  // With option bit 0 BEGIN and END are expected among the stored icons.
  auto withIds = LoadMacro(xml, 1);
  EXPECT_EQ(withIds->GetFirst(), nullptr);
  EXPECT_EQ(withIds->GetSafeId(), 42u);
}

// The return variable of a macro that declares none is made when first
// asked for: under the name the macro was loaded with, also when the macro
// is renamed before anyone asked. The machine's declarations read the same
// after the macro has let them go.
TEST_F(FlowlineTest, ReturnVariableAndDeclarationsMadeWhenAsked) {
  const std::string xml =
      "<root><flowline class_type='flowline' name='M' description=''>"
      "<param name='a' type='s32' description='' isconst='0' isinit='0' usrinit='' setinit=''/>"
      "</flowline></root>";
  auto renamed = LoadMacro(xml);
  renamed->SetName(L"N");
  EXPECT_EQ(renamed->GetReturnVariable().GetQualifiedName(), L"M.Return");
  EXPECT_EQ(renamed->GetName(), L"N");

  auto macro = LoadMacro(xml);
  const bve::MacroDefinition& def = *macro;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(def.GetParameters().size(), 1u);
    EXPECT_EQ(def.GetParameters()[0].name, L"a");
    EXPECT_TRUE(def.GetLocals().empty());
    EXPECT_EQ(def.GetReturnDeclaration().name, bvflow::DeclarationOf(macro->GetReturnVariable()).name);
    def.ReleaseDeclarations();
  }
  EXPECT_EQ(macro->GetReturnVariable().GetQualifiedName(), L"M.Return");
}

TEST_F(FlowlineTest, DefinitionErrors) {
  struct Case {
    const char* attributes;
    const char* error;
  };
  const Case cases[] = {
      {"description=''", "Attribute <name> is not found"},
      {"name='M'", "Attribute <description> is not found"},
      {"name='M' description='' dllpath='x.so'", "Attribute <dllcall> is not found"},
  };
  for (const Case& c : cases) {
    const std::string xml =
        std::string("<root><flowline class_type='flowline' ") + c.attributes + "/></root>";
    CBvArchive ar;
    ASSERT_TRUE(ar.AttachBuffer(xml.c_str(), CBvArchive::kLoad));
    try {
      delete ar.LoadObject(L"flowline", "flowline");
      ADD_FAILURE() << c.attributes;
    } catch (const CBvArchiveException& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
    // A non-strict archive goes on.
    EXPECT_TRUE(LoadMacro(xml, 0, false));
  }
}

// The macro's own attributes as elements spell them: names in any case,
// flags missing or set, the safe id only with option 1, and the same
// attributes held as child elements.
TEST_F(FlowlineTest, DefinitionAttributeForms) {
  struct Case {
    const char* element;
    unsigned archiveFlags;
    uint32_t options;
    const wchar_t* name;
    const wchar_t* description;
    bool locked, hidden;
    uint32_t safeId;
    const wchar_t* dllPath;
  };
  const Case cases[] = {
      {"<flowline class_type='flowline' NAME='M' Description='d' LOCKED='1' hidden='2'/>", 0, 0, L"M", L"d", true,
       true, 0, L""},
      {"<flowline class_type='flowline' name='Macro' description='' locked='0'/>", 0, 0, L"Macro", L"", false, false,
       0, L""},
      {"<flowline class_type='flowline' name='M' description='' safeid='42' dllpath='a.so' DllCall='3'/>", 0, 1,
       L"M", L"", false, false, 42, L"a.so"},
      {"<flowline class_type='flowline'><attribute class_type='name' value='C'/>"
       "<attribute class_type='description' value='e'/><attribute class_type='hidden' value='1'/></flowline>",
       CBvArchive::kChildElements, 0, L"C", L"e", false, true, 0, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    const std::string xml = std::string("<root>") + c.element + "</root>";
    CBvArchive ar;
    ASSERT_TRUE(ar.AttachBuffer(xml.c_str(), CBvArchive::kLoad | c.archiveFlags));
    ar.SetFlags(~0u, c.options);
    std::unique_ptr<CBvArchiveObj> obj(ar.LoadObject(L"flowline", "flowline"));
    auto* macro = dynamic_cast<PMFlowline*>(obj.get());
    ASSERT_NE(macro, nullptr);
    EXPECT_EQ(macro->GetName(), c.name);
    EXPECT_EQ(macro->GetDescription(), c.description);
    EXPECT_EQ(macro->IsLocked(), c.locked);
    EXPECT_EQ(macro->IsHidden(), c.hidden);
    if (c.options & 1u) {
      EXPECT_EQ(macro->GetSafeId(), c.safeId);
    }
    EXPECT_EQ(macro->GetDllPath(), c.dllPath);
  }
}

TEST_F(FlowlineTest, IconsWithoutAClass) {
  const std::string xml = "<root><flowline class_type='flowline' name='M' description=''>" +
                          Command("decision") + Command("t_calc") + "<command title='x'/>" +
                          Command("flowline") + "</flowline></root>";
  try {
    LoadMacro(xml);
    ADD_FAILURE();
  } catch (const CBvArchiveException& e) {
    EXPECT_NE(std::string(e.what()).find("flowline:decision"), std::string::npos) << e.what();
  }
  // A non-strict archive passes over the icons it cannot make.
  auto macro = LoadMacro(xml, 0, false);
  ASSERT_TRUE(macro);
  EXPECT_EQ(Titles(*macro), (std::vector<std::wstring>{L"M", L"t", L"M"}));
}

TEST_F(FlowlineTest, BranchForm) {
  CBvArchive ar;
  ASSERT_TRUE(ar.AttachBuffer(ReadData("branch.xml").c_str(), CBvArchive::kLoad));
  PMFlowline plain, folded;
  {
    CBvArchiveBlock block(ar, "branch");
    plain.SerializeFold(ar);
  }
  {
    CBvArchiveBlock block(ar, "branch");
    folded.SerializeFold(ar);
  }
  EXPECT_EQ(Titles(plain), (std::vector<std::wstring>{L"", L"a", L"b", L""}));
  EXPECT_TRUE(plain.GetFirst()->IsHidden());
  EXPECT_TRUE(plain.GetLast()->IsHidden());
  EXPECT_FALSE(plain.GetFirst()->IsHiddenFromFold());
  EXPECT_TRUE(folded.IsFolded());
  EXPECT_TRUE(folded.IsTotalFolded());
  EXPECT_TRUE(folded.IsFoldedBeforeTotalFold());
  EXPECT_TRUE(folded.GetFirst()->IsHiddenFromFold());
  EXPECT_TRUE(folded.GetLast()->IsHiddenFromFold());
}

// Each "command" child loads once, in order, among other elements; one that
// does not make an icon is passed over when the archive is lenient and
// refused with the reason when it is strict.
TEST_F(FlowlineTest, CommandChildrenLoadInOrderOrAreRefused) {
  struct Case {
    const char* body;
    std::vector<std::wstring> lenient;
    const char* strictError;  // null: loads as leniently
  };
  const Case cases[] = {
      {"<command class_type='t_calc' title='a'/><note/><command class_type='t_delay' title='b'/>"
       "<command class_type='t_calc' title='c'/>",
       {L"M", L"a", L"b", L"c", L"M"},
       nullptr},
      {"<command class_type='t_calc' title='a'/><command class_type='t_none' title='x'/>"
       "<command class_type='t_calc' title='b'/>",
       {L"M", L"a", L"b", L"M"},
       "No child block for class <flowline:t_none>"},
      {"<command title='x'/><command class_type='t_calc' title='b'/>",
       {L"M", L"b", L"M"},
       "Missing class name for object <command>"},
      {"<command class_type='t_calc' title='a'/><command class_type='flowline' name='N' description=''/>"
       "<command class_type='t_calc' title='b'/>",
       {L"M", L"a", L"b", L"M"},
       "is not an icon"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string xml = std::string("<root><flowline class_type='flowline' name='M' description=''>") +
                            c.body + "</flowline></root>";
    auto lenient = LoadMacro(xml, 0, false);
    ASSERT_TRUE(lenient);
    EXPECT_EQ(Titles(*lenient), c.lenient);
    EXPECT_EQ(int(TreeIcons(*lenient).size()), lenient->GetSafeIdMap().GetCount());
    if (!c.strictError) {
      auto strict = LoadMacro(xml);
      ASSERT_TRUE(strict);
      EXPECT_EQ(Titles(*strict), c.lenient);
      continue;
    }
    try {
      LoadMacro(xml);
      ADD_FAILURE() << "loaded";
    } catch (const CBvArchiveException& e) {
      EXPECT_NE(std::string(e.what()).find(c.strictError), std::string::npos) << e.what();
    }
  }
}

// A loading macro makes its id index once for its icons and terminators:
// every icon is found by its id, and a flat macro's index has the size its
// count needs, not more. Icons inside compound icons grow it as each is
// placed, by the icons counted as it loaded, to no more than all of them
// need either (the smallest table at most three quarters full).
TEST_F(FlowlineTest, LoadedMacrosIndexEveryIconInATableMadeOnce) {
  struct Case {
    int flat;
    int groups;       // each holding two icons
    size_t capacity;  // 0: the smallest that holds every icon
  };
  const Case cases[] = {{0, 0, 4},  {1, 0, 4},     {2, 0, 8}, {4, 0, 8},  {5, 0, 16},
                        {100, 0, 256}, {3, 2, 0}, {0, 40, 0}, {1, 1, 0}, {200, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flat << " icons, " << c.groups << " groups");
    std::string body;
    for (int i = 0; i < c.flat; ++i) body += "<command class_type='t_calc' title='c'/>";
    for (int i = 0; i < c.groups; ++i)
      body +=
          "<command class_type='group' title='g'><flowline><command class_type='t_calc' title='a'/>"
          "<command class_type='t_delay' title='b'/></flowline></command>";
    auto macro = LoadMacro("<root><flowline class_type='flowline' name='M' description=''>" + body +
                           "</flowline></root>");
    ASSERT_TRUE(macro);
    const std::vector<PMCommand*> icons = TreeIcons(*macro);
    ASSERT_EQ(int(icons.size()), macro->GetSafeIdMap().GetCount());
    for (PMCommand* icon : icons) EXPECT_EQ(macro->FindIcon(icon->GetSafeId()), icon);
    size_t least = 4;
    while (4 * icons.size() > 3 * least) least *= 2;
    EXPECT_EQ(macro->GetSafeIdMap().Capacity(), c.capacity ? c.capacity : least);
  }
}

TEST_F(FlowlineTest, LoadIconListLeavesIconsUnlinked) {
  CBvArchive ar;
  ASSERT_TRUE(ar.AttachBuffer(ReadData("iconlist.xml").c_str(), CBvArchive::kLoad));
  PMFlowline f;
  std::vector<PMCommand*> list;
  {
    CBvArchiveBlock block(ar, "list");
    f.LoadIconList(ar, list);
  }
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->GetTitle(), L"calc");
  EXPECT_EQ(list[1]->GetTitle(), L"delay");
  EXPECT_EQ(list[0]->GetFlowline(), nullptr);
  EXPECT_EQ(f.GetFirst(), nullptr);
  EXPECT_EQ(f.GetSafeIdMap().GetCount(), 0);
  for (PMCommand* c : list) delete c;
}

TEST_F(FlowlineTest, StoringShowsCriticalErrorAndWritesNothing) {
  PMFlowline f;
  f.CreateBeginEnd(L"M", true);
  CBvArchive store;
  std::string path = testing::TempDir() + "bv_flowline_store.xml";
  store.EnableFileAccess();
  ASSERT_TRUE(store.Open(path, CBvArchive::kStore));
  std::vector<PMCommand*> list;
  f.Serialize(store);
  f.SerializeFold(store);
  f.LoadIconList(store, list);
  store.Close();
  EXPECT_EQ(boxes_.Boxes().size(), 5u);  // twice, twice, once
  for (const auto& box : boxes_.Boxes()) EXPECT_EQ(box.text, L"Critical error");
  EXPECT_TRUE(list.empty());
  std::remove(path.c_str());
}

TEST_F(FlowlineTest, IconFactory) {
  PMFlowline f;
  f.CreateBeginEnd(L"M", true);
  std::unique_ptr<PMCommand> group(f.CreateIcon(9678));
  ASSERT_EQ(group->GetTypeId(), kIconGroup);
  EXPECT_TRUE(group->GetFlag(kFlagModified, 0));
  EXPECT_EQ(group->GetFlowline(), nullptr);
  PMFlowline* body = group->GetBranch(0);
  EXPECT_EQ(body->GetParent(), group.get());
  EXPECT_EQ(body->GetName(), L"M");
  EXPECT_EQ(Titles(*body), (std::vector<std::wstring>{L"M", L"M"}));
  EXPECT_TRUE(body->GetFirst()->IsHidden());

  std::unique_ptr<PMCommand> other(f.CreateIcon(4711));
  EXPECT_EQ(other->GetClassName(), L"PMStopCmd");
  EXPECT_FALSE(other->IsHidden());

  // A kind whose class is not there is an error, not a crash.
  EXPECT_THROW(f.CreateIcon(9201), CBvArchiveException);
  {
    bvflow::IconMakerRegistration delay(9200, [](PMFlowline&) -> PMCommand* { return new TestDelay; });
    std::unique_ptr<PMCommand> made(f.CreateIcon(9200));
    EXPECT_EQ(made->GetTypeId(), kIconDelay);
    EXPECT_TRUE(made->GetFlag(kFlagModified, 0));
  }
  EXPECT_THROW(f.CreateIcon(9200), CBvArchiveException);

  // Input, output and C code icons are never made here, whatever maker is
  // registered; the second calculation command makes a calculation icon.
  auto calc = [](PMFlowline&) -> PMCommand* { return new TestCalc; };
  bvflow::IconMakerRegistration calcMaker(9206, calc);
  bvflow::IconMakerRegistration input(9198, calc), output(9199, calc), code(9208, calc);
  struct Case {
    int32_t id;
    bool made;
  };
  for (const Case c : {Case{9198, false}, Case{9199, false}, Case{9208, false}, Case{9206, true}, Case{9211, true}}) {
    std::unique_ptr<PMCommand> icon(f.CreateIcon(c.id));
    ASSERT_EQ(icon != nullptr, c.made) << c.id;
    if (icon) {
      EXPECT_EQ(icon->GetTypeId(), kIconCalculation) << c.id;
      EXPECT_TRUE(icon->GetFlag(kFlagModified, 0)) << c.id;
    }
  }
  EXPECT_STREQ(f.GetArchiveClass(), "");
  EXPECT_STREQ(f.GetArchiveGroup(), "flowline");
}

TEST_F(FlowlineTest, DuplicateSafeIdsOnLoad) {
  const std::string icon = "safeid='5' Modified='0'";
  const std::string xml = "<root><flowline class_type='flowline' name='M' description='' safeid='1'>" +
                          Command("t_calc", icon) + Command("t_delay", icon) + "</flowline></root>";
  auto macro = LoadMacro(xml, 1);
  ASSERT_TRUE(macro);
  PMCommand* first = macro->GetFirst();
  PMCommand* second = first->GetNext();
  ASSERT_TRUE(second);
  // Both keep the stored id; references by it find the later icon, also
  // once the earlier one is gone.
  EXPECT_EQ(first->GetSafeId(), 5u);
  EXPECT_EQ(second->GetSafeId(), 5u);
  EXPECT_EQ(macro->FindIcon(5), second);
  EXPECT_EQ(macro->GetSafeIdMap().GetCount(), 1);
  delete first;
  EXPECT_EQ(macro->FindIcon(5), second);
  EXPECT_EQ(macro->GetSafeIdMap().GetCount(), 1);
  delete second;
  EXPECT_EQ(macro->FindIcon(5), nullptr);
  EXPECT_EQ(macro->GetSafeIdMap().GetCount(), 0);
}

TEST_F(FlowlineTest, IconRemovesOnlyItsOwnMapEntry) {
  PMFlowline f;
  f.CreateBeginEnd(L"M", true);
  auto* a = new TestCalc;
  auto* b = new TestCalc;
  b->SetSafeId(a->GetSafeId());
  f.InsertAfter(f.GetFirst(), a);
  f.InsertAfter(a, b);
  f.RegisterIcon(a);
  f.RegisterIcon(b);  // replaces a's entry
  EXPECT_EQ(f.GetSafeIdMap().GetCount(), 3);
  delete a;
  EXPECT_EQ(f.FindIcon(b->GetSafeId()), b);
  const uint32_t id = b->GetSafeId();
  delete b;
  EXPECT_EQ(f.FindIcon(id), nullptr);
  EXPECT_EQ(f.GetSafeIdMap().GetCount(), 2);
}

TEST_F(FlowlineTest, DeepNestingIsRefused) {
  std::string xml = "<root><flowline class_type='flowline' name='M' description=''>";
  const int depth = bvflow::kMaxLoadNesting + 10;
  for (int i = 0; i < depth; ++i) xml += "<command class_type='group' title='g'><flowline>";
  for (int i = 0; i < depth; ++i) xml += "</flowline></command>";
  xml += "</flowline></root>";
  try {
    LoadMacro(xml);
    ADD_FAILURE();
  } catch (const CBvArchiveException& e) {
    EXPECT_NE(std::string(e.what()).find("nested too deeply"), std::string::npos) << e.what();
  }
  auto macro = LoadMacro(xml, 0, false);
  ASSERT_TRUE(macro);
  EXPECT_EQ(int(TreeIcons(*macro).size()), macro->GetSafeIdMap().GetCount());
}

TEST_F(FlowlineTest, DestroyingAMacroClearsTheDocumentsHighlights) {
  auto macro = LoadMacro(ReadData("macro.xml"));
  PMCommand* a = FindTitled(*macro, L"a");
  a->SetHighlighted(true);
  document_.highlighted.push_back(a);
  macro.reset();
  EXPECT_TRUE(document_.highlighted.empty());
}

TEST_F(FlowlineTest, DeepTreesWalkAndDieWithoutRecursion) {
  // Far deeper than a load may nest: trees built in code are not bounded.
  const int depth = 20000;
  auto macro = std::make_unique<PMFlowline>();
  macro->CreateBeginEnd(L"M", true);
  PMFlowline* into = macro.get();
  PMCommand* deepest = nullptr;
  for (int i = 0; i < depth; ++i) {
    auto* g = new PMGroupCmd(L"M");
    into->InsertAfter(into->GetFirst(), g);
    into = g->GetBranch(0);
    deepest = g;
  }
  size_t count = 0;
  for (PMCommand* c = macro->GetFirst(); c; c = PMCommand::NextInTree(c)) ++count;
  EXPECT_EQ(count, size_t(depth) * 3 + 2);
  EXPECT_EQ(FindCommandById(macro.get(), deepest->GetSafeId()), deepest);
  EXPECT_EQ(deepest->GetMacro(), macro.get());
  EXPECT_TRUE(macro->GetFirst()->GetNext()->IsInside(deepest));
  macro.reset();
}

// A compound icon of any number of branches; destroyed, it notes whether the
// macro emptied its branches first. Its leaf icons count their destruction.
class CasesIcon : public PMCommand {
 public:
  CasesIcon(size_t count, int& destroyed, int& leftFull) : m_destroyed(destroyed), m_leftFull(leftFull) {
    for (size_t i = 0; i < count; ++i) {
      m_branches.push_back(std::make_unique<PMFlowline>());
      m_branches.back()->AttachTo(this);
    }
  }
  ~CasesIcon() override {
    ++m_destroyed;
    for (auto& b : m_branches) {
      if (b->GetFirst()) ++m_leftFull;
      b->DeleteIcons();
      b->Detach();
    }
  }
  int32_t GetTypeId() const override { return kIconSwitch; }
  int32_t GetBranchCount() const override { return int32_t(m_branches.size()); }
  PMFlowline* GetBranch(int32_t i) const override {
    return i >= 0 && size_t(i) < m_branches.size() ? m_branches[size_t(i)].get() : nullptr;
  }

 private:
  int& m_destroyed;
  int& m_leftFull;
  std::vector<std::unique_ptr<PMFlowline>> m_branches;
};

class CountedIcon : public PMCommand {
 public:
  explicit CountedIcon(int& destroyed) : m_destroyed(destroyed) {}
  ~CountedIcon() override { ++m_destroyed; }
  int32_t GetTypeId() const override { return kIconCalculation; }

 private:
  int& m_destroyed;
};

TEST_F(FlowlineTest, DestroyingCompoundIconsEmptiesEveryBranchFirst) {
  // Each letter is one branch of the outer icon: '-' empty, 'i' one icon,
  // 'c' a nested compound icon of three branches with icons in the middle
  // one, 'm' many icons.
  const char* const layouts[] = {"-", "i", "--i--", "i-i-i", "c", "-c-ci-", "mcm-", "----------c"};
  for (const char* layout : layouts) {
    SCOPED_TRACE(layout);
    int destroyed = 0, leftFull = 0, made = 0;
    auto macro = std::make_unique<PMFlowline>();
    auto* outer = new CasesIcon(std::strlen(layout), destroyed, leftFull);
    ++made;
    macro->Append(outer);
    for (size_t i = 0; layout[i]; ++i) {
      PMFlowline* branch = outer->GetBranch(int32_t(i));
      if (layout[i] == 'i' || layout[i] == 'm') {
        for (int k = layout[i] == 'm' ? 50 : 1; k > 0; --k, ++made) branch->Append(new CountedIcon(destroyed));
      } else if (layout[i] == 'c') {
        auto* inner = new CasesIcon(3, destroyed, leftFull);
        branch->Append(inner);
        branch->Append(new CountedIcon(destroyed));
        inner->GetBranch(1)->Append(new CountedIcon(destroyed));
        inner->GetBranch(1)->Append(new CountedIcon(destroyed));
        made += 4;
      }
    }
    macro->Append(new CountedIcon(destroyed));
    ++made;
    macro.reset();
    EXPECT_EQ(destroyed, made);
    EXPECT_EQ(leftFull, 0);
  }
}

TEST_F(FlowlineTest, IconsInsideACompoundIconAreRegisteredWhenItIsPlaced) {
  int destroyed = 0, leftFull = 0;
  auto macro = std::make_unique<PMFlowline>();
  macro->CreateBeginEnd(L"M", true);
  auto* outer = new CasesIcon(2, destroyed, leftFull);
  auto* inner = new CasesIcon(1, destroyed, leftFull);
  auto* a = new CountedIcon(destroyed);
  auto* b = new CountedIcon(destroyed);
  auto* c = new CountedIcon(destroyed);
  // b and c share an id: c comes later in tree order, so it is the one found.
  c->SetSafeId(b->GetSafeId());
  const auto put = [](PMFlowline* branch, PMCommand* icon) {
    branch->Append(icon);
    branch->RegisterIcon(icon);
  };
  put(outer->GetBranch(0), a);
  put(outer->GetBranch(1), inner);
  put(inner->GetBranch(0), b);
  put(outer->GetBranch(1), c);
  // Before the compound icon is in a macro its branches keep no map.
  for (PMFlowline* branch : {outer->GetBranch(0), outer->GetBranch(1), inner->GetBranch(0)})
    EXPECT_EQ(branch->GetSafeIdMap().Capacity(), 0u);
  macro->InsertAfter(macro->GetFirst(), outer);
  macro->RegisterIcon(outer);
  for (PMCommand* icon : std::initializer_list<PMCommand*>{outer, a, inner})
    EXPECT_EQ(macro->FindIcon(icon->GetSafeId()), icon);
  EXPECT_EQ(macro->FindIcon(b->GetSafeId()), c);
  EXPECT_EQ(macro->GetSafeIdMap().GetCount(), int32_t(TreeIcons(*macro).size()) - 1);
  for (PMFlowline* branch : {outer->GetBranch(0), outer->GetBranch(1), inner->GetBranch(0)})
    EXPECT_EQ(branch->GetSafeIdMap().Capacity(), 0u);
  delete b;  // its id names c, which stays
  EXPECT_EQ(macro->FindIcon(c->GetSafeId()), c);
  delete c;
  EXPECT_EQ(macro->FindIcon(a->GetSafeId()), a);
  EXPECT_EQ(macro->GetSafeIdMap().GetCount(), int32_t(TreeIcons(*macro).size()));
  macro.reset();
  EXPECT_EQ(destroyed, 5);
  EXPECT_EQ(leftFull, 0);
}

// ---- the cursor -------------------------------------------------------------------

TEST_F(FlowlineTest, CursorFollowsDeletedIcons) {
  auto macro = LoadMacro(ReadData("macro.xml"));
  panel_.macros = {macro.get()};
  PMCommand* first = FindTitled(*macro, L"first");
  macro->SetCursor(first);
  EXPECT_EQ(macro->GetCursor(), first);
  EXPECT_TRUE(first->GetFlag(kFlagCursor, 0));

  // To the next icon when it can take it.
  PMCommand* choose = first->GetNext();
  delete first;
  EXPECT_EQ(macro->GetCursor(), choose);
  EXPECT_TRUE(choose->GetFlag(kFlagCursor, 1));

  // The last icon of a branch hands the cursor back to a selectable
  // previous icon rather than to none.
  PMCommand* a = FindTitled(*macro, L"a");
  PMFlowline* yes = a->GetFlowline();
  macro->SetCursor(yes->GetLast());
  EXPECT_FALSE(choose->GetFlag(kFlagCursor, 1));
  delete yes->GetLast();
  EXPECT_EQ(macro->GetCursor(), a);
  // Then, with nothing selectable in the branch, to the enclosing icon.
  delete yes->GetFirst();
  delete a;
  EXPECT_EQ(macro->GetCursorRef(), PMCommandRef(macro->GetSafeId(), choose->GetSafeId()));

  // A group's body icons are not selectable: deleting the group's last
  // icon passes them over.
  PMCommand* outer = FindTitled(*macro, L"outer");
  PMCommand* l0 = FindTitled(*macro, L"L0");
  macro->SetCursor(l0);
  delete l0;
  EXPECT_EQ(macro->GetCursor(), macro->GetLast());
  PMCommand* end = macro->GetLast();
  delete end;
  EXPECT_EQ(macro->GetCursor(), FindTitled(*macro, L"L2"));
  (void)outer;
}

// A macro destroyed whole drops its index and cursor at once; emptying a
// branch of a living macro, or deleting an icon of another macro after it,
// still unregisters each icon and hands the cursor over.
TEST_F(FlowlineTest, DestroyingAMacroLeavesOtherMacrosIndexed) {
  auto macro = LoadMacro(ReadData("macro.xml"));
  auto other = LoadMacro(ReadData("macro.xml"));
  panel_.macros = {macro.get(), other.get()};

  PMCommand* a = FindTitled(*macro, L"a");
  const uint32_t aId = a->GetSafeId();
  PMFlowline* yes = a->GetFlowline();
  macro->SetCursor(a);
  yes->DeleteIcons();
  EXPECT_EQ(macro->FindIcon(aId), nullptr);
  std::vector<PMCommand*> all = TreeIcons(*macro);
  EXPECT_EQ(int(all.size()), macro->GetSafeIdMap().GetCount());
  for (PMCommand* c : all) EXPECT_EQ(macro->FindIcon(c->GetSafeId()), c) << c->GetTitle();
  PMCommand* cursor = macro->GetCursor();
  ASSERT_TRUE(cursor);
  EXPECT_NE(std::find(all.begin(), all.end(), cursor), all.end());

  // The first macro goes with its cursor on its first icon.
  macro->SetCursor(FindTitled(*macro, L"first"));
  panel_.macros = {other.get()};
  macro.reset();

  PMCommand* first = FindTitled(*other, L"first");
  PMCommand* next = first->GetNext();
  const uint32_t firstId = first->GetSafeId();
  other->SetCursor(first);
  delete first;
  EXPECT_EQ(other->FindIcon(firstId), nullptr);
  EXPECT_EQ(other->GetCursor(), next);
  all = TreeIcons(*other);
  EXPECT_EQ(int(all.size()), other->GetSafeIdMap().GetCount());
}

TEST_F(FlowlineTest, CursorFallsBackToTheFirstIcon) {
  PMFlowline f;
  EXPECT_EQ(f.GetCursor(), nullptr);
  f.CreateBeginEnd(L"M", true);
  EXPECT_EQ(f.GetCursor(), f.GetFirst());
  f.GetFirst()->HideFromFold(true);
  EXPECT_EQ(f.GetCursor(), nullptr);
}

// ---- walking the tree -----------------------------------------------------------

TEST_F(FlowlineTest, TreeOrderForwardAndBack) {
  auto macro = LoadMacro(ReadData("macro.xml"));
  std::vector<std::wstring> forward;
  for (PMCommand* c = macro->GetFirst(); c; c = PMCommand::NextInTree(c)) forward.push_back(c->GetTitle());
  // Branch terminators are made before their branch is named.
  const std::vector<std::wstring> expected = {
      L"Main", L"first", L"choose", L"",   L"a", L"",   L"", L"b", L"", L"outer", L"",   L"g1", L"inner",
      L"",     L"deep",  L"",       L"gd", L"",  L"ga", L"", L"",  L"", L"",      L"L2", L"L0", L"Main"};
  EXPECT_EQ(forward, expected);

  // Backwards: a previous icon's deepest last icon, else the preceding
  // branch's last icon, else the enclosing icon.
  PMCommand* outer = FindTitled(*macro, L"outer");
  EXPECT_EQ(PMCommand::PrevInTree(outer)->GetFlowline(), FindTitled(*macro, L"b")->GetFlowline());
  PMCommand* b = FindTitled(*macro, L"b");
  PMCommand* noBegin = b->GetPrev();
  EXPECT_EQ(PMCommand::PrevInTree(noBegin), FindTitled(*macro, L"a")->GetNext());
  PMCommand* a = FindTitled(*macro, L"a");
  EXPECT_EQ(PMCommand::PrevInTree(a->GetPrev()), FindTitled(*macro, L"choose"));
  EXPECT_EQ(PMCommand::PrevInTree(macro->GetFirst()), nullptr);
  EXPECT_EQ(PMCommand::NextInTree(macro->GetLast()), nullptr);
  EXPECT_EQ(PMCommand::NextInTree(nullptr), nullptr);
}

TEST_F(FlowlineTest, SearchOrderFollowsTheChainOfMacros) {
  auto one = LoadMacro("<root><flowline class_type='flowline' name='One' description=''>" +
                       Command("t_calc") + "</flowline></root>");
  auto two = LoadMacro("<root><flowline class_type='flowline' name='Two' description=''/></root>");
  auto three = LoadMacro("<root><flowline class_type='flowline' name='Three' description=''/></root>");
  // The chain runs one, two, three; the root lists two first, and the ends
  // of the chain are found from it.
  two->LinkBefore(three.get());
  one->LinkBefore(two.get());
  panel_.macros = {two.get(), three.get(), one.get()};
  EXPECT_EQ(PMCommand::NextForSearch(nullptr, false), one->GetFirst());
  EXPECT_EQ(PMCommand::NextForSearch(one->GetLast(), false), two->GetFirst());
  EXPECT_EQ(PMCommand::NextForSearch(two->GetLast(), false), three->GetFirst());
  EXPECT_EQ(PMCommand::NextForSearch(three->GetLast(), false), nullptr);
  EXPECT_EQ(PMCommand::NextForSearch(three->GetLast(), true), one->GetFirst());
  EXPECT_EQ(PMCommand::PrevForSearch(nullptr, false), three->GetLast());
  EXPECT_EQ(PMCommand::PrevForSearch(three->GetFirst(), false), two->GetLast());
  EXPECT_EQ(PMCommand::PrevForSearch(one->GetFirst(), true), three->GetLast());
  EXPECT_EQ(PMCommand::PrevForSearch(one->GetFirst(), false), nullptr);
  // References into any macro of the chain resolve, before or after the
  // listed first.
  EXPECT_EQ(bvflow::FindProjectMacroBySafeId(one->GetSafeId()), one.get());
  EXPECT_EQ(bvflow::FindProjectMacroBySafeId(three->GetSafeId()), three.get());
  EXPECT_EQ(bvflow::FindProjectMacroBySafeId(0), nullptr);

  // A macro alone in its chain: wrapping does not come back to it.
  two.reset();
  three.reset();
  one->Detach();
  panel_.macros = {one.get()};
  EXPECT_EQ(PMCommand::NextForSearch(one->GetLast(), true), nullptr);
  EXPECT_EQ(PMCommand::PrevForSearch(one->GetFirst(), true), nullptr);
}

TEST_F(FlowlineTest, MacrosLeaveTheirChainWhenDeletedOrAttached) {
  std::vector<std::unique_ptr<PMFlowline>> m;
  for (int i = 0; i < 4; ++i) m.push_back(std::make_unique<PMFlowline>());
  // Each new one goes before the one linked last: 3, 2, 1, 0.
  for (int i = 1; i < 4; ++i) m[size_t(i)]->LinkBefore(m[size_t(i - 1)].get());
  auto order = [](PMFlowline* any) {
    std::vector<PMFlowline*> out;
    for (PMFlowline* f = PMFlowline::ChainStart(any); f; f = f->GetNextInChain()) out.push_back(f);
    return out;
  };
  EXPECT_EQ(order(m[1].get()), (std::vector<PMFlowline*>{m[3].get(), m[2].get(), m[1].get(), m[0].get()}));
  EXPECT_EQ(PMFlowline::ChainEnd(m[3].get()), m[0].get());
  EXPECT_EQ(PMFlowline::FindInChain(m[1].get(), m[3]->GetSafeId()), m[3].get());  // before the start
  EXPECT_EQ(PMFlowline::FindInChain(m[1].get(), m[0]->GetSafeId()), m[0].get());  // after it
  EXPECT_EQ(PMFlowline::FindInChain(nullptr, m[0]->GetSafeId()), nullptr);

  // Linking again moves it; linking before itself or a branch does nothing.
  m[3]->LinkBefore(m[0].get());
  EXPECT_EQ(order(m[0].get()), (std::vector<PMFlowline*>{m[2].get(), m[1].get(), m[3].get(), m[0].get()}));
  m[3]->LinkBefore(m[3].get());
  TwoBranchIcon decision(L"d");
  m[3]->LinkBefore(decision.GetFirstBranch());
  EXPECT_EQ(order(m[0].get()).size(), 4u);

  // A deleted macro joins its neighbours.
  m[1].reset();
  EXPECT_EQ(order(m[0].get()), (std::vector<PMFlowline*>{m[2].get(), m[3].get(), m[0].get()}));
  // A macro made a branch leaves the chain, and its branch links are not
  // chain links.
  m[3]->AttachTo(&decision);
  EXPECT_EQ(order(m[0].get()), (std::vector<PMFlowline*>{m[2].get(), m[0].get()}));
  EXPECT_EQ(m[3]->GetPrevInChain(), nullptr);
  EXPECT_EQ(m[3]->GetNextInChain(), nullptr);
  m[3]->Detach();
}

}  // namespace
}  // namespace flowtest
