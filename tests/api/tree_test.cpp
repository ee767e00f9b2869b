// The API tree: its shape and order, the parameter tables, the constants,
// the texts and the lookups by path.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "api/perform.h"
#include "api/tree.h"
#include "base/text/convert.h"
#include "base/text/names.h"
#include "expression/machine/core.h"
#include "expression/values/exception.h"
#include "uiseam/texts.h"
#include "without_perform.h"

namespace {

// Checks the API tree from the outside: by walking it, by looking nodes up by path, and by running
// calls. Most tests read the one tree that Get() returns and compare it with tables written out
// here, so a change to the tree needs a matching change in them. Tests that add or destroy nodes,
// and the thread test, build a root of their own and leave the shared tree as it was. The perform
// tests do change shared state, the table of performs kept by class name, and undo that before
// they end.
BvQuorvantApiRoot& Root() { return BvQuorvantApiRoot::Get(); }

// A path that matches nothing gives null, and an empty path gives the root itself.
BvQuorvantApi* Node(const wchar_t* path) { return BvQuorvantApi::FindByPath(&Root(), path); }

// Takes direct children only, directories and calls alike, in sibling order, which is the order
// the tests compare.
std::vector<std::wstring> ChildNames(const BvQuorvantApi* node) {
  std::vector<std::wstring> names;
  for (const BvQuorvantApi* c = node->FirstChild(); c; c = c->NextSibling()) names.push_back(c->GetName());
  return names;
}

// Goes depth first, a parent before its children; the starting node itself is not visited. The
// same visitor object is passed down by reference, so counts and lists it keeps cover the whole
// subtree.
template <class Visit>
void Walk(const BvQuorvantApi* node, Visit&& visit) {
  // The next sibling is read after the visit, so a visitor must not delete the node it is given.
  for (const BvQuorvantApi* c = node->FirstChild(); c; c = c->NextSibling()) {
    visit(c);
    Walk(c, visit);
  }
}

// Calls in subdirectories do not count: "Panel" gives 0 although its six directories are full of
// calls.
size_t CallsIn(const BvQuorvantApi* dir) {
  size_t n = 0;
  for (const BvQuorvantApi* c = dir->FirstChild(); c; c = c->NextSibling()) n += c->IsLeaf() ? 1 : 0;
  return n;
}

TEST(ApiTree, RootHoldsTheTopDirectoriesInOrder) {
  const std::vector<std::wstring> expected = {L"Component", L"Panel",     L"Mouse",   L"Keyboard",     L"QVD",
                                              L"Sound",     L"DataRecorder", L"Calculations", L"Console",
                                              L"Connection", L"Expand",   L"Tree",    L"File",         L"UI",
                                              L"Time",      L"Language",  L"System",  L"Debug"};
  EXPECT_EQ(ChildNames(&Root()), expected);
  EXPECT_EQ(ChildNames(Node(L"Panel")), (std::vector<std::wstring>{L"Position", L"PCloud", L"LinkBar",
                                                                   L"TextLabel", L"Collision", L"Graphics"}));
  EXPECT_EQ(ChildNames(Node(L"Component")).front(), L"Property");
  EXPECT_EQ(ChildNames(Node(L"Panel.Graphics")).back(), L"Shape");
  EXPECT_EQ(ChildNames(Node(L"Panel.Graphics.Shape")), std::vector<std::wstring>{L"Image"});
  // Kept in a variable because both iterators below must come from the same vector.
  const auto position = ChildNames(Node(L"Panel.Position"));
  EXPECT_EQ(std::vector<std::wstring>(position.end() - 2, position.end()),
            (std::vector<std::wstring>{L"Math", L"Camera"}));
}

TEST(ApiTree, EveryDirectoryHoldsItsCalls) {
  // One row for each directory, with its direct calls. The 30 rows add up to the 302 calls
  // expected below, so a new call changes both its row and that total.
  const struct {
    const wchar_t* path;
    size_t calls;
  } kDirs[] = {
      {L"Component", 18},      {L"Component.Property", 17}, {L"Panel", 0},         {L"Panel.Position", 25},
      {L"Panel.Position.Math", 2}, {L"Panel.Position.Camera", 8}, {L"Panel.PCloud", 17}, {L"Panel.LinkBar", 14},
      {L"Panel.TextLabel", 10}, {L"Panel.Collision", 6},   {L"Panel.Graphics", 17}, {L"Panel.Graphics.Shape", 1},
      {L"Mouse", 8},           {L"Keyboard", 2},           {L"QVD", 5},           {L"Sound", 12},
      {L"DataRecorder", 29},   {L"Calculations", 2},       {L"Console", 14},      {L"Connection", 5},
      {L"Expand", 7},          {L"Tree", 22},              {L"File", 13},         {L"File.Buffer", 6},
      {L"File.NVM", 6},        {L"UI", 5},                 {L"Time", 11},         {L"Language", 1},
      {L"System", 17},         {L"Debug", 2},
  };
  size_t dirs = 0, calls = 0;
  std::set<std::wstring> paths;
  Walk(&Root(), [&](const BvQuorvantApi* n) {
    (n->IsLeaf() ? calls : dirs)++;
    // The set keeps one entry per key. Two nodes whose paths give the same key would leave it
    // smaller than the 30 + 302 = 332 nodes walked.
    paths.insert(bvtext::NameKey(BvQuorvantApi::GetFullPath(n)));
  });
  // The loop over the table cannot notice a directory that has no row; this count does.
  EXPECT_EQ(dirs, std::size(kDirs));
  EXPECT_EQ(calls, 302u);
  EXPECT_EQ(paths.size(), dirs + calls) << "two nodes share a path";
  for (const auto& d : kDirs) {
    const BvQuorvantApi* dir = Node(d.path);
    ASSERT_NE(dir, nullptr) << Utf16ToUtf8(d.path);
    EXPECT_FALSE(dir->IsLeaf());
    EXPECT_EQ(CallsIn(dir), d.calls) << Utf16ToUtf8(d.path);
  }
}

TEST(ApiTree, CallsAreInstancesOfTheirClasses) {
  const struct {
    const wchar_t* path;
    const char* className;
  } kCalls[] = {
      {L"Component.GetChildHead", "Api_Cmpnt_GetCHead"},
      {L"Component.GetOriginal", "Api_Cmpnt_GetDefinition"},
      {L"Component.Property.SetColor", "Api_Property_SetCol"},
      {L"Panel.Position.Get", "Api_Pos_GetPosition"},
      {L"Panel.Position.Math.GetDiff", "Api_Pos_GetDiff"},
      {L"Panel.Position.Camera.Spin", "Api_PosCam_Spin"},
      {L"Panel.Graphics.Shape.Image", "Api_Gfx_Shape_Image"},
      {L"Mouse.GetPosition2D", "Api_Mouse_GetPos2D"},
      {L"DataRecorder.AddAnalog", "Api_Scope_AddAn"},
      {L"Calculations.GetFrequencyArray", "Api_Scope_Calculations_FrequencyArray"},
      {L"Expand.Property", "Api_Expand_PropertyName"},
      {L"File.NVM.WriteArray", "Api_Fs_NVMWriteBytes"},
      {L"UI.Win32MsgBox", "Api_UI_GenericMsgBox"},
      {L"System.ClaimEvent", "Api_Ev_ClaimMsg"},
      {L"Debug.PrintLn", "Api_Dbg_PrintLn"},
  };
  for (const auto& c : kCalls) {
    // A cast of null gives null again, so a path that is missing and a path that leads to a
    // directory both stop at the assertion below.
    const auto* leaf = dynamic_cast<const BvQuorvantApiLeaf*>(Node(c.path));
    ASSERT_NE(leaf, nullptr) << Utf16ToUtf8(c.path);
    EXPECT_EQ(leaf->ClassName(), c.className);
  }
}

TEST(ApiTree, OnlyConnectionAndItsCallsAreHidden) {
  // Filled in walking order, so the directory comes first and its five calls follow as siblings.
  // Each node is asked for itself, which means a call that lost its own mark would be missed in
  // the list.
  std::vector<std::wstring> hidden;
  Walk(&Root(), [&](const BvQuorvantApi* n) {
    if (n->IsHidden()) hidden.push_back(BvQuorvantApi::GetFullPath(n));
  });
  EXPECT_EQ(hidden, (std::vector<std::wstring>{L"Connection", L"Connection.GetPort", L"Connection.SetPort",
                                               L"Connection.GetAn", L"Connection.SetAn", L"Connection.DecodePort"}));
  // Walk leaves out its starting node, so the root is asked separately.
  EXPECT_FALSE(Root().IsHidden());
  // Hidden calls are still found and called by their path.
  EXPECT_NE(dynamic_cast<const BvQuorvantApiLeaf*>(Node(L"connection.getport")), nullptr);
}

TEST(ApiTree, DirectoriesKeepTheirStoredTexts) {
  // Compared letter for letter with the stored text, so a change of wording has to be made on both
  // sides.
  EXPECT_EQ(Node(L"Debug")->GetDescription(), L"Debug and diangostic");
  EXPECT_EQ(Node(L"Panel.Position.Camera")->GetName(), L"Camera");
  EXPECT_EQ(Node(L"Panel.Position.Camera")->GetDescription(), L"Camera positioning");
  EXPECT_TRUE(Root().GetName().empty());
  EXPECT_TRUE(Root().GetDescription().empty());
}

// ---- constants -------------------------------------------------------------------------------

TEST(ApiConstants, DirectoriesHoldTheirFamiliesInOrder) {
  // The rows below add up to the same number: 3 + 14 + 3 + 9 + 10 + 40 + 40 + 3 = 122. The walk
  // visits calls as well, so the match also shows that no node outside the table holds constants.
  // The 40 that appear under both "DataRecorder" and "Calculations" count twice.
  size_t total = 0;
  Walk(&Root(), [&](const BvQuorvantApi* n) {
    for (const auto& c : n->Constants()) {
      ++total;
      EXPECT_EQ(c.value.Type(), bve::kTypeS32) << Utf16ToUtf8(c.value.Name());
      EXPECT_EQ(c.value.Flags(), 0x11u);
    }
  });
  EXPECT_EQ(total, 122u);
  const struct {
    const wchar_t* path;
    size_t count;
    const wchar_t* first;
    const wchar_t* last;
  } kDirs[] = {
      {L"Panel.PCloud", 3, L"Mode_Point", L"Mode_Solid"},
      {L"Panel.LinkBar", 14, L"Cap_None", L"Adjust_Box"},
      {L"Panel.TextLabel", 3, L"VMode_NoScale", L"VMode_AdjustBox"},
      {L"Panel.Graphics", 9, L"Align_TopLeft", L"Align_BottomRight"},
      {L"Sound", 10, L"Fmt_Signed8", L"Fmt_Stereo"},
      {L"DataRecorder", 40, L"Op_Bound", L"Packet_DataClock"},
      {L"Calculations", 40, L"Op_Bound", L"Packet_DataClock"},
      {L"File", 3, L"Seek_Begin", L"Seek_End"},
  };
  for (const auto& d : kDirs) {
    const auto& constants = Node(d.path)->Constants();
    ASSERT_EQ(constants.size(), d.count) << Utf16ToUtf8(d.path);
    EXPECT_EQ(constants.front().value.Name(), d.first);
    EXPECT_EQ(constants.back().value.Name(), d.last);
  }
}

TEST(ApiConstants, FoundByPathIgnoringCase) {
  // Values repeat between families, as the three different names with 8 show, so a value does not
  // identify a constant. A bare name, the path of a directory, an unknown name or directory and an
  // empty path all find nothing; their value column is not read.
  const struct {
    const wchar_t* path;
    bool found;
    int64_t value;
  } kCases[] = {
      {L"DataRecorder.Op_Add", true, 8},
      {L"datarecorder.op_add", true, 8},
      {L"Calculations.Op_Add", true, 8},
      {L"DataRecorder.Packet_SyncStep", true, 8},
      {L"DataRecorder.Packet_Partial", true, 8},
      {L"Panel.Graphics.Align_BottomRight", true, 10},
      {L"Sound.Fmt_Stereo", true, 512},
      {L"Op_Add", false, 0},
      {L"DataRecorder", false, 0},
      {L"DataRecorder.Op_Nothing", false, 0},
      {L"Nothing.Op_Add", false, 0},
      {L"", false, 0},
  };
  for (const auto& c : kCases) {
    // Fresh for each case, so that a value left from an earlier one cannot pass for an answer.
    BvQuorvantApi::ApiConst out;
    ASSERT_EQ(BvQuorvantApi::FindConstByPath(&Root(), c.path, out), c.found) << Utf16ToUtf8(c.path);
    if (c.found) {
      EXPECT_EQ(out.value.GetSigned(0, false, false), c.value) << Utf16ToUtf8(c.path);
    }
  }
  BvQuorvantApi::ApiConst out;
  EXPECT_TRUE(BvQuorvantApi::FindConstByPathA(&Root(), "datarecorder.OP_ADD", out));
  EXPECT_EQ(out.description, std::wstring(L"Add the argument to the current input"));
}

TEST(ApiConstants, ParametersListTheConstantsThatFit) {
  const BvQuorvantApi* addOp = Node(L"DataRecorder.AddOp");
  std::vector<BvQuorvantApi::ApiConst> list;
  addOp->GetParamConstants(1, list);
  ASSERT_EQ(list.size(), 21u);
  // Of the 40 constants in the directory 21 fit, and they come in the order of their values: entry
  // 0 holds 1 and entry 20 holds 21.
  for (size_t k = 0; k < list.size(); ++k) EXPECT_EQ(list[k].value.GetSigned(0, false, false), int64_t(k + 1));
  // A parameter without a pattern empties the list; an index past the
  // parameters leaves it as it was.
  addOp->GetParamConstants(5, list);
  // Asked while the list still holds its 21 entries. After the call for parameter 0 the list is
  // empty, and leaving it alone would look the same as clearing it.
  EXPECT_EQ(list.size(), 21u);
  addOp->GetParamConstants(0, list);
  EXPECT_TRUE(list.empty());
  Node(L"Panel.Graphics.DrawText")->GetParamConstants(3, list);
  EXPECT_EQ(list.size(), 9u);
}

// ---- parameter tables ---------------------------------------------------------------------------

TEST(ApiParams, AnswerFromTheTableAndNothingPastIt) {
  const BvQuorvantApi* findChild = Node(L"Component.FindChild");
  ASSERT_EQ(findChild->GetParamCount(), 2u);
  EXPECT_EQ(findChild->GetParamName(0), L"Current");
  EXPECT_EQ(findChild->GetParamDefault(0), L"this");
  EXPECT_EQ(findChild->GetParamType(1), bve::kTypeString);
  EXPECT_TRUE(findChild->IsParamInput(1));
  EXPECT_FALSE(findChild->IsParamInput(0));
  EXPECT_EQ(findChild->GetParamDesc(1), L"Name of the child to search for");
  // Index 2 is the first one past the two parameters. The getters answer it with an empty text, 0
  // or false instead of failing, so a caller may ask without checking the count.
  EXPECT_EQ(findChild->GetParamName(2), L"");
  EXPECT_EQ(findChild->GetParamType(2), 0u);
  EXPECT_EQ(findChild->GetParamDefault(2), L"");
  EXPECT_FALSE(findChild->IsParamByRef(2));
  EXPECT_TRUE(Node(L"Time.GetUTC")->IsParamByRef(0));

  uint32_t count = 0;
  const auto* first = findChild->GetParams(count);
  uint32_t again = 0;
  // Compares addresses, not contents: a table built anew could hold the same entries and still
  // leave earlier pointers dangling.
  EXPECT_EQ(findChild->GetParams(again), first) << "the table is built once";
  EXPECT_EQ(again, count);
}

TEST(ApiParams, EveryParameterHasANameAndAType) {
  Walk(&Root(), [](const BvQuorvantApi* n) {
    for (uint32_t i = 0; i < n->GetParamCount(); ++i) {
      EXPECT_FALSE(n->GetParamName(i).empty()) << Utf16ToUtf8(BvQuorvantApi::GetFullPath(n));
      EXPECT_NE(n->GetParamType(i), 0u) << Utf16ToUtf8(BvQuorvantApi::GetFullPath(n)) << " " << i;
    }
  });
}

TEST(ApiParams, DirectoriesAreNotCalls) {
  BvQuorvantApi* panel = Node(L"Panel");
  EXPECT_EQ(panel->GetParamCount(), 0u);
  EXPECT_FALSE(panel->IsLeaf());
  // Starts with a value, so that type 0 afterwards shows that Perform emptied the result of a
  // directory.
  BVE_Var result(7);
  BVE_Core engine;
  panel->Perform(result, engine, 0, nullptr);
  EXPECT_EQ(result.Type(), 0u);
}

TEST(ApiParams, ResultHandleMeansTheHandleType) {
  Walk(&Root(), [](const BvQuorvantApi* n) {
    EXPECT_EQ(n->IsResultHandle(), n->GetResultType() == bve::kTypeHandle);
  });
  // The comparison above would also hold if no call returned a handle, so one call of each kind is
  // named here.
  EXPECT_TRUE(Node(L"Component.GetParent")->IsResultHandle());
  EXPECT_FALSE(Node(L"Component.GetVisible")->IsResultHandle());
}

TEST(ApiParams, ArrayVariablesGetADimensionOf20AndGrow) {
  BVE_Var var;
  Node(L"Panel.PCloud.SetPoints")->MakeParamVar(1, var);
  EXPECT_EQ(var.Type(), 0x20001020u);
  EXPECT_EQ(var.Name(), L"XYZ");
  ASSERT_EQ(var.DimCount(), 1u);
  EXPECT_EQ(var.Dim(0), 20u);
  EXPECT_TRUE(var.IsResizable());

  // The variable still carries the name "XYZ" from the step before; the empty name below shows
  // that making a result replaces it.
  Node(L"Panel.Position.GetCoords")->MakeResultVar(var);
  EXPECT_EQ(var.Type(), 0x20001020u);
  EXPECT_TRUE(var.Name().empty());
  EXPECT_EQ(var.Dim(0), 20u);

  // A plain parameter comes last on purpose: the variable is still an array here, so 0 dimensions
  // shows that the old one was dropped.
  Node(L"Panel.Position.MoveTo")->MakeParamVar(1, var);
  EXPECT_EQ(var.Type(), bve::kTypeFloat);
  EXPECT_EQ(var.DimCount(), 0u);
}

// ---- texts ---------------------------------------------------------------------------------------

// A call of its own, below a directory of its own, for the texts.
struct OwnTree {
  // The order of the members matters, since each directory is built on the one before it. The
  // directories are made with new because a parent destroys what hangs below it; nothing here
  // deletes them.
  BvQuorvantApiRoot root;
  BvQuorvantApiDir* panel = new BvQuorvantApiDir(&root, L"Panel", L"");
  BvQuorvantApiDir* position = new BvQuorvantApiDir(panel, L"Position", L"");
};

TEST(ApiConstants, PatternsAreAlternativesMatchedWithCase) {
  OwnTree t;
  // "Op_*" takes Op_A but not op_b, whose case differs. "Find_?" takes Find_X but not Find_YY,
  // because the question mark stands for exactly one character. Seek fits neither.
  for (const wchar_t* name : {L"Op_A", L"op_b", L"Find_X", L"Find_YY", L"Seek"}) t.position->AddConst(name, 1, L"");
  BvQuorvantApi::ApiParam param;
  param.type = bve::kTypeU32;
  param.name = L"Mode";
  param.constants = L"Op_*|Find_?";
  // Lives on the stack although it hangs in the tree, so it must be declared after the tree: it is
  // then destroyed first, while its parent still exists.
  BvQuorvantApiLeaf call(t.position, L"Set", L"", "Api_Pos_Set", 0, {param, BvQuorvantApi::ApiParam{}});
  std::vector<BvQuorvantApi::ApiConst> list;
  call.GetParamConstants(0, list);
  std::vector<std::wstring> names;
  for (const auto& c : list) names.push_back(c.value.Name());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"Op_A", L"Find_X"}));
  // The list still holds two names here, so an empty one shows that it was cleared.
  call.GetParamConstants(1, list);
  EXPECT_TRUE(list.empty()) << "an empty pattern fits nothing";
}

TEST(ApiTexts, HelpTextPlaceholders) {
  // For this call %~f gives the full path, %~n the name, %~p the name of the parent and %~a the
  // parent's path, while %~r gives nothing as the result type is 0. "%~~" stands for a plain "%~",
  // so the n after it stays text. An unknown letter, or none, leaves the text unchanged.
  const struct {
    const wchar_t* description;
    const char* help;
  } kCases[] = {
      {L"%~f and %~~n", "Panel.Position.MoveTo and %~n"},
      {L"%~a|%~p|%~n|%~r|", "Panel.Position|Position|MoveTo||"},
      {L"plain", "plain"},
      {L"%~x %~", "%~x %~"},
  };
  for (const auto& c : kCases) {
    OwnTree t;
    BvQuorvantApiLeaf call(t.position, L"MoveTo", c.description, "Api_Pos_MoveTo", 0, {});
    EXPECT_EQ(call.GetHelpText(), c.help) << Utf16ToUtf8(c.description);
  }
}

TEST(ApiTexts, SignatureMarksArraysButNotStrings) {
  OwnTree t;
  BvQuorvantApi::ApiParam text;
  text.type = bve::kTypeString;
  text.name = L"Text";
  BvQuorvantApi::ApiParam values;
  values.type = 0x20000420u;
  values.name = L"Values";
  BvQuorvantApiLeaf call(t.position, L"Read", L"", "Api_Pos_Read", 0x20001020u, {text, values});
  const std::string brief = call.GetSignature(false);
  const std::string full = call.GetSignature(true);
  // The checks look for the pieces around the type names, so the spelling of a type is not fixed
  // here.
  EXPECT_NE(brief.find("[] Read("), std::string::npos) << brief;
  EXPECT_NE(brief.find(" Text, "), std::string::npos) << brief;
  EXPECT_EQ(brief.find("Text[]"), std::string::npos) << brief;
  EXPECT_NE(brief.find(" Values[])"), std::string::npos) << brief;
  EXPECT_NE(full.find(" Panel.Position.Read("), std::string::npos) << full;
  // Cuts off the type, which is everything before the first space, and compares the rest.
  EXPECT_EQ(t.panel->GetSignature(false).substr(t.panel->GetSignature(false).find(' ')), " Panel()");
}

// ---- lookups ---------------------------------------------------------------------------------------

TEST(ApiLookups, PathsIgnoreCaseAndEmptyElements) {
  // Empty elements are skipped, so ".Panel..Position." has just two that count. A call has nothing
  // below it, so a path that goes on after one finds nothing. The path that comes back has the
  // stored spelling, not the one asked for.
  const struct {
    const wchar_t* path;
    const wchar_t* found;  // full path; null: nothing
  } kCases[] = {
      {L"panel.POSITION.moveto", L"Panel.Position.MoveTo"},
      {L".Panel..Position.", L"Panel.Position"},
      {L"Panel.Nothing", nullptr},
      {L"Panel.Position.MoveTo.More", nullptr},
      {L"File.NVM.open", L"File.NVM.Open"},
  };
  for (const auto& c : kCases) {
    const BvQuorvantApi* node = Node(c.path);
    if (!c.found) {
      EXPECT_EQ(node, nullptr) << Utf16ToUtf8(c.path);
    } else {
      ASSERT_NE(node, nullptr) << Utf16ToUtf8(c.path);
      EXPECT_EQ(BvQuorvantApi::GetFullPath(node), c.found);
    }
  }
  EXPECT_EQ(Node(L""), &Root());
  // The path is read from the node given, so it starts below "Panel" here.
  EXPECT_EQ(BvQuorvantApi::FindByPath(Node(L"Panel"), L"position.camera.spin"), Node(L"Panel.Position.Camera.Spin"));
  EXPECT_EQ(BvQuorvantApi::FindByPathA(&Root(), "mouse.getposition2d"), Node(L"Mouse.GetPosition2D"));
}

// ---- the tree's own lifetime ---------------------------------------------------------------------------

TEST(ApiTreeNodes, DestroyingADirectoryTakesItsCallsAndUnlinks) {
  OwnTree t;
  auto* a = new BvQuorvantApiLeaf(t.position, L"A", L"", "Api_A", 0, {});
  new BvQuorvantApiLeaf(t.position, L"B", L"", "Api_B", 0, {});
  auto* c = new BvQuorvantApiDir(t.panel, L"C", L"");
  EXPECT_EQ(a->Parent(), t.position);
  // This is the first child, so the next sibling has to become the first and lose its link back.
  // The directory destroys both calls, which is why neither is deleted here and the first pointer
  // must not be used again.
  delete t.position;
  EXPECT_EQ(t.panel->FirstChild(), c);
  EXPECT_EQ(c->PrevSibling(), nullptr);
  // Now the last child goes, and both ends of the parent's list must become null.
  delete c;
  EXPECT_EQ(t.panel->FirstChild(), nullptr);
  EXPECT_EQ(t.panel->LastChild(), nullptr);
}

// ---- threads -------------------------------------------------------------------------------------------

TEST(ApiTreeThreads, CompilersAndAnEditorReadATreeAtOnce) {
  // A fresh tree, whose parameter tables no earlier test has asked for. Collecting the paths does
  // not ask for them either, so the threads are the first to do so.
  BvQuorvantApiRoot root;
  bvapi::RegisterApiTree(root);
  std::vector<std::wstring> paths;
  Walk(&root, [&](const BvQuorvantApi* n) {
    if (n->IsLeaf()) paths.push_back(BvQuorvantApi::GetFullPath(n));
  });
  // Compile threads: find each call and make its argument variables; an
  // editor: list every call's signature, help and fitting constants.
  std::vector<std::thread> threads;
  std::atomic<size_t> found{0};
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&] {
      for (const std::wstring& p : paths) {
        const BvQuorvantApi* call = BvQuorvantApi::FindByPath(&root, p);
        // A failed lookup is only skipped here; it shows after the join, where the count falls
        // short of three times the number of paths.
        if (!call) continue;
        ++found;
        // Each thread fills its own variables, so the tree is all that the threads read together.
        BVE_Var var;
        for (uint32_t i = 0; i < call->GetParamCount(); ++i) call->MakeParamVar(i, var);
        call->MakeResultVar(var);
      }
    });
  threads.emplace_back([&] {
    Walk(&root, [](const BvQuorvantApi* n) {
      (void)n->GetSignature(true);
      (void)n->GetHelpText();
      std::vector<BvQuorvantApi::ApiConst> list;
      for (uint32_t i = 0; i < n->GetParamCount(); ++i) n->GetParamConstants(i, list);
    });
  });
  // The threads hold references to the tree, the paths and the counter, so they have to end before
  // these go out of scope.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(found, 3 * paths.size());
}

// ---- performs ------------------------------------------------------------------------------------------

BVE_Var& AnswerSeven(const bvapi::Call& call) {
  // The answer goes into the result of the call, and the same object is returned, so a caller may
  // read either.
  call.Result() = BVE_Var(7u);
  return call.Result();
}

TEST(ApiPerform, CallsWithoutAPerformRaiseRuntimeError10WithTheirPath) {
  // Puts the perform it took away back when the test ends, also when an assertion ends it early.
  const apitest::WithoutPerform unbuilt("Api_TextLabel_Update");
  BvQuorvantApi* update = Node(L"Panel.TextLabel.Update");
  BVE_Var result;
  BVE_Core engine;
  try {
    update->Perform(result, engine, 0, nullptr);
    FAIL() << "no error raised";
  } catch (const BVE_Exception& e) {
    EXPECT_EQ(e.code, 10);
    EXPECT_EQ(e.message, int32_t(txt::kLibraryCallFailed));
    EXPECT_EQ(e.detail, L"Panel.TextLabel.Update");
  }

  // The node was looked up before this line and still answers 7, so a perform takes effect on
  // nodes that already exist.
  bvapi::SetPerform("Api_TextLabel_Update", &AnswerSeven);
  EXPECT_EQ(update->Perform(result, engine, 0, nullptr).GetUnsigned(0, false), 7u);
  const auto without = bvapi::CallsWithoutPerform();
  EXPECT_EQ(std::find(without.begin(), without.end(), L"Panel.TextLabel.Update"), without.end());
  // Removes the test's own perform; the guard at the top then restores the one it kept.
  bvapi::SetPerform("Api_TextLabel_Update", nullptr);
}

TEST(ApiPerform, ListsTheCallsStillWithoutAPerform) {
  // The number of such calls is reported and not checked, so the list may grow or shrink without a
  // failure. What is checked is that each path leads to a call.
  const auto without = bvapi::CallsWithoutPerform();
  std::string listed;
  for (const auto& path : without) {
    const BvQuorvantApi* node = Node(path.c_str());
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->IsLeaf());
    listed += Utf16ToUtf8(path) + " ";
  }
  // Puts the list into the test report, next to the line printed for the console.
  RecordProperty("calls_without_perform", listed);
  std::cout << without.size() << " calls have no perform yet: " << listed << "\n";
}

}  // namespace
