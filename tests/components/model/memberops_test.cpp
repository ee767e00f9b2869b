// A component's members by name: key normalisation, macros created,
// replaced, renamed and removed, variable copies, resources and the event
// signature check.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>
#include <string>

#include "components/events/events.h"
#include "components/model/cmpnt.h"
#include "expression/program/variable.h"
#include "expression/values/types.h"
#include "flowchart/model/flowline.h"
#include "support/cmpnt_doubles.h"
#include "uiseam/texts.h"

namespace {

// Checks that a component finds, replaces, renames and removes its members by a normalised name.
// Each test builds components on the stack while a tree host double is installed, adds members
// under one spelling and asks for them under others. Macros come in two ways: CreateMacro makes a
// record and replaces one of the same name, while AddMacro takes a loose record and refuses a
// taken name. Returned pointers serve as identities, telling a record that was kept or moved from
// one made anew. They belong to the component, so a test frees only what the component refused.
class MembersByName : public ::testing::Test {
 protected:
  cmpnttest::TreeHostDouble host;
  // Declared after the host because members are built in order and destroyed in reverse: the host
  // whose address is taken here exists before the installation and outlives it.
  cmpnttest::InstalledTreeHost installed{&host};

  static BvCmpntMacro* Macro(BvCmpnt& c, const std::wstring& name) {
    BvCmpntMacro* made = c.CreateMacro(&name, nullptr);
    EXPECT_NE(made, nullptr);
    return made;
  }
};

TEST_F(MembersByName, MacroNamesIgnoreCaseAndTrailingParentheses) {
  BvCmpnt c;
  BvCmpntMacro* start = Macro(c, L"Start");
  // Each trailing pair of parentheses is dropped, not just one, so "Start()()" and "start" both
  // lead to the record made as "Start".
  for (const wchar_t* name : {L"start", L"START()", L"Start()()"}) EXPECT_EQ(c.FindMacro(name), start) << name;
  EXPECT_EQ(c.FindMacroFlowline(L"start()"), start->flowline);
  // An API entry of the macro's name is added so that the removal can be seen to take it along:
  // afterwards neither the macro nor the entry is found.
  c.SetApi(L"start", 1, L"");
  EXPECT_TRUE(c.RemoveMacro(L"start()"));
  EXPECT_EQ(c.FindMacro(L"start"), nullptr);
  EXPECT_EQ(c.FindApi(L"start"), nullptr);
  EXPECT_FALSE(c.RemoveMacro(L"start"));
}

TEST_F(MembersByName, AReplacedOwnRecordIsDeletedASharedOneOnlyDropped) {
  BvCmpnt def, c;
  BvCmpntMacro* shared = Macro(def, L"run");
  // CopyFrom files the same record in the second map instead of cloning it, so both components
  // answer with one pointer while def stays the owner.
  c.Macros().CopyFrom(def.Macros());
  ASSERT_EQ(c.FindMacro(L"run"), shared);

  BvCmpntMacro* own = Macro(c, L"run");
  EXPECT_NE(own, shared);
  EXPECT_EQ(c.FindMacro(L"run"), own);
  EXPECT_EQ(def.FindMacro(L"run"), shared);
  // Reading the shared record after c replaced its entry shows that c only let go of it; had c
  // deleted it, this would read freed memory.
  ASSERT_NE(shared->flowline, nullptr);
  // Replacing the own one again frees it (the sanitizers see a leak or a
  // double free otherwise).
  BvCmpntMacro* again = Macro(c, L"RUN");
  EXPECT_EQ(c.FindMacro(L"run"), again);
  EXPECT_EQ(c.Macros().GetCount(), 1);

  Variable level(L"level", L"", bve::kTypeU32);
  BvCmpntVar* first = c.AddVariableCopy(level);
  BvCmpntVar* second = c.AddVariableCopy(level);
  // The first copy has been replaced by now, as the count of 1 below shows, so its pointer is
  // compared as an address and not read.
  EXPECT_NE(first, second);
  EXPECT_EQ(c.FindVariable(L"LEVEL"), second);
  EXPECT_EQ(c.Variables().GetCount(), 1);
  EXPECT_TRUE(c.RemoveVariable(L"Level"));
  EXPECT_EQ(c.FindVariable(L"level"), nullptr);
}

TEST_F(MembersByName, RenamingAVariableFilesItUnderTheNameBeforeItsDimensions) {
  BvCmpnt c;
  BvCmpntVar* level = c.AddVariableCopy(Variable(L"level", L"", bve::kTypeU32));
  BvCmpntVar* other = c.AddVariableCopy(Variable(L"other", L"", bve::kTypeU32));
  // The key is the text before the bracket: "tank[4]" is filed as TANK, and the type passed along
  // replaces the old one. Passing type 0, as the next rename does, leaves the type alone.
  EXPECT_TRUE(c.RenameVariable(level, L"tank[4]", bve::kTypeS32));
  EXPECT_EQ(c.FindVariable(L"TANK"), level);
  EXPECT_EQ(c.FindVariable(L"level"), nullptr);
  EXPECT_EQ(level->variable->GetTypeCode(), bve::kTypeS32);
  EXPECT_TRUE(c.RenameVariable(level, L"Tank", 0));  // its own key: kept
  EXPECT_EQ(level->variable->GetTypeCode(), bve::kTypeS32);
  EXPECT_FALSE(c.RenameVariable(level, L"other", 0));
  // Nothing stands before the bracket, so there would be no name to file the variable under. Like
  // the taken name above, this is refused and the variable stays under "tank".
  EXPECT_FALSE(c.RenameVariable(level, L"[2]", 0));
  EXPECT_EQ(c.FindVariable(L"other"), other);
  EXPECT_EQ(c.FindVariable(L"tank"), level);
}

TEST_F(MembersByName, FlowlinesAreFoundBySafeId) {
  BvCmpnt c;
  EXPECT_EQ(c.FindFlowlineBySafeId(11), nullptr);
  BvCmpntMacro* a = Macro(c, L"a");
  BvCmpntMacro* b = Macro(c, L"b");
  // Fixed ids replace whatever the flowlines got when they were made, so that 33 is sure to belong
  // to neither of them.
  a->flowline->SetSafeId(11);
  b->flowline->SetSafeId(22);
  EXPECT_EQ(c.FindFlowlineBySafeId(11), a->flowline);
  EXPECT_EQ(c.FindFlowlineBySafeId(22), b->flowline);
  EXPECT_EQ(c.FindFlowlineBySafeId(33), nullptr);
}

// The chain of a component's macro flowlines, walked from its first
// flowline.
std::vector<PMFlowline*> Chain(const BvCmpnt& c) {
  std::vector<PMFlowline*> out;
  for (PMFlowline* f = c.GetFirstFlowline(); f; f = f->GetNextInChain()) out.push_back(f);
  return out;
}

// A macro record owning a new flowline of the name.
std::unique_ptr<BvCmpntMacro> Record(const std::wstring& name) {
  auto macro = std::make_unique<BvCmpntMacro>();
  auto* flowline = new PMFlowline;
  flowline->InitDefault(name);
  // From here the macro record holds the flowline, and the unique_ptr holds the record until a
  // component accepts it.
  macro->AdoptFlowline(flowline);
  return macro;
}

TEST_F(MembersByName, MacroFlowlinesFormOneChainThatFollowsAddsAndRemovals) {
  BvCmpnt c;
  EXPECT_EQ(c.GetFirstFlowline(), nullptr);
  EXPECT_EQ(c.GetLastFlowline(), nullptr);
  std::vector<BvCmpntMacro*> made;
  for (const wchar_t* name : {L"alpha", L"beta", L"gamma", L"delta", L"epsilon"}) {
    auto record = Record(name);
    // The record is released only after AddMacro accepted it. Were it refused, the assertion would
    // leave the test with the unique_ptr still in charge of freeing it.
    ASSERT_TRUE(c.AddMacro(record.get()));
    made.push_back(record.release());
  }
  // Every macro is in the chain once, and it runs the same way from either
  // end; the map's first macro lies somewhere inside it.
  std::vector<PMFlowline*> chain = Chain(c);
  ASSERT_EQ(chain.size(), made.size());
  for (BvCmpntMacro* m : made) EXPECT_EQ(std::count(chain.begin(), chain.end(), m->flowline), 1);
  EXPECT_EQ(c.GetLastFlowline(), chain.back());
  std::vector<PMFlowline*> backwards;
  // Each flowline met on the way back is put in front, so the list ends up in forward order and
  // can be compared with the chain directly.
  for (PMFlowline* f = c.GetLastFlowline(); f; f = f->GetPrevInChain()) backwards.insert(backwards.begin(), f);
  EXPECT_EQ(backwards, chain);
  for (PMFlowline* f : chain) EXPECT_EQ(c.FindFlowlineBySafeId(f->GetSafeId()), f);

  // The listing is the map's order, own macros only.
  std::vector<PMFlowline*> listed;
  c.ListMacroFlowlines(listed);
  EXPECT_EQ(listed.size(), made.size());
  EXPECT_EQ(listed.front(), c.Macros().First()->flowline);

  // A taken name is refused and leaves the chain as it was.
  auto taken = Record(L"BETA");
  EXPECT_FALSE(c.AddMacro(taken.get()));
  EXPECT_EQ(Chain(c), chain);
  EXPECT_EQ(taken->flowline->GetNextInChain(), nullptr);
  EXPECT_EQ(taken->flowline->GetPrevInChain(), nullptr);

  // Removing and replacing own macros take their flowlines out.
  PMFlowline* gamma = c.FindMacroFlowline(L"gamma");
  EXPECT_TRUE(c.RemoveMacro(L"gamma"));
  // The flowline went with its macro; the pointer now serves only as a value to strike from the
  // expected chain.
  std::erase(chain, gamma);
  EXPECT_EQ(Chain(c), chain);
  PMFlowline* delta = c.FindMacroFlowline(L"delta");
  PMFlowline* replacement = Macro(c, L"delta")->flowline;
  // The chain is read again because the replacement need not stand where the old flowline stood.
  // Five macros less gamma leave 4, with delta's place in the count taken by its replacement.
  chain = Chain(c);
  EXPECT_EQ(chain.size(), 4u);
  EXPECT_EQ(std::count(chain.begin(), chain.end(), delta), 0);
  EXPECT_EQ(std::count(chain.begin(), chain.end(), replacement), 1);
}

TEST_F(MembersByName, InheritedMacrosAreFoundButNotListed) {
  BvCmpnt def, c;
  BvCmpntMacro* m = Macro(def, L"M");
  c.SetDefinition(&def);
  EXPECT_EQ(c.FindMacro(L"m"), m);
  std::vector<PMFlowline*> listed;
  c.ListMacroFlowlines(listed);
  EXPECT_TRUE(listed.empty());
  EXPECT_EQ(c.GetFirstFlowline(), nullptr);
  c.SetDefinition(nullptr);
}

TEST_F(MembersByName, RenamingAMacroMovesItAndTheApiEntriesThatNameIt) {
  BvCmpnt c;
  BvCmpntMacro* m = Macro(c, L"old");
  Macro(c, L"taken");
  c.SetApi(L"old", 1, L"");
  BvCmpntApi* byAlt = c.SetApi(L"alias", 1, L"OLD");
  // Differs from the alias entry in its type, 4 instead of 1. The rename rewrites the alternative
  // name of the type 1 entry, whatever its letter case, and leaves this one at "old".
  BvCmpntApi* kept = c.SetApi(L"fixed", 4, L"old");

  // The part up to "::" is dropped from both names: the macro is looked up as "old" and its
  // flowline is named plain "Fresh".
  EXPECT_TRUE(c.RenameMacro(L"scope::old", L"scope::Fresh"));
  EXPECT_EQ(c.FindMacro(L"fresh"), m);
  EXPECT_EQ(c.FindMacro(L"old"), nullptr);
  EXPECT_EQ(m->flowline->GetName(), L"Fresh");
  ASSERT_NE(c.FindApi(L"fresh"), nullptr);
  EXPECT_EQ(c.FindApi(L"fresh")->name, L"Fresh");
  EXPECT_EQ(byAlt->alt, L"Fresh");
  EXPECT_EQ(kept->alt, L"old");
  // A name another macro holds is refused: that macro would be lost.
  EXPECT_FALSE(c.RenameMacro(L"fresh", L"taken"));
  EXPECT_EQ(c.FindMacro(L"fresh"), m);
}

TEST_F(MembersByName, ResourceNamesLoseTheirPrefixAndAreFiledWithoutLeadingSeparators) {
  BvCmpnt c;
  const std::wstring source = L"img/a.png";
  // Set with a prefix and a leading "/": filed as IMAGES/A.PNG.
  BvCmpntResource* r = c.SetResourceFile(L"this:/images/a.png", &source);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->name, L"images/a.png");
  EXPECT_EQ(c.SetResourceFile(L"images/a.png", &source), r);
  // Finding drops the prefix only: a leading separator is part of the name.
  for (const wchar_t* name : {L"THIS:images/A.PNG", L"this:images/a.png", L"@0000abcd:images/a.png", L"images/a.png"})
    EXPECT_EQ(c.FindResourceFile(name), r) << name;
  for (const wchar_t* name : {L"this:/images/a.png", L"@0000abcd:\\images/a.png", L"/images/a.png"})
    EXPECT_EQ(c.FindResourceFile(name), nullptr) << name;
  // "@xyz:" is not taken for a prefix, unlike "@" with eight hexadecimal digits and a colon, so it
  // stays part of the name and nothing matches.
  EXPECT_EQ(c.FindResourceFile(L"@xyz:images/a.png"), nullptr);
  // Once the prefix and the separator are gone no name is left, and no record is made.
  EXPECT_EQ(c.SetResourceFile(L"this:/", nullptr), nullptr);

  r->loaded = 1;
  EXPECT_EQ(c.SetResourceFile(L"this:\\Images/a.png", &source), r);
  // Setting the file again keeps the record but clears its loaded mark, so content read before no
  // longer counts, and the name takes the new spelling.
  EXPECT_EQ(r->loaded, 0);
  EXPECT_EQ(r->name, L"Images/a.png");

  // Renaming skips a leading separator as setting does, whereas removing, further down, drops the
  // prefix only and so misses "this:/b.png".
  EXPECT_EQ(c.RenameResource(L"this:/images/a.png", L"b.png", nullptr), r);
  EXPECT_EQ(c.FindResourceFile(L"b.png"), r);
  EXPECT_EQ(c.FindResourceFile(L"images/a.png"), nullptr);
  EXPECT_EQ(c.RenameResource(L"missing", L"", nullptr), nullptr);
  EXPECT_FALSE(c.RemoveResource(L"this:/b.png"));
  EXPECT_TRUE(c.RemoveResource(L"this:b.png"));
  EXPECT_EQ(c.Resources().GetCount(), 0);
}

TEST_F(MembersByName, EventSignatures) {
  bvcmp::EventRegistry registry;
  const bvcmp::EventParam params[] = {{bve::kTypeU32, "value", L"", false}, {bve::kTypeS32, "count", L"", false}};
  BvEventObject* event = registry.Register("G", "E", L"", nullptr, params, std::size(params));
  ASSERT_NE(event, nullptr);

  struct Case {
    const char* what;
    uint32_t result;
    std::vector<uint32_t> parameters;
    uint32_t text;  // 0: accepted
  } cases[] = {
      {"matching", bve::kTypeU32, {bve::kTypeU32, bve::kTypeS32}, 0},
      {"a handle for an unsigned value", bve::kTypeU32, {bve::kTypeHandle, bve::kTypeS32 | bve::kFlagByRef}, 0},
      {"a signed result", bve::kTypeS32, {bve::kTypeU32, bve::kTypeS32}, txt::kEventResultNotUnsigned},
      {"one parameter less", bve::kTypeU32, {bve::kTypeU32}, txt::kTooFewArguments},
      {"one parameter more", bve::kTypeU32, {bve::kTypeU32, bve::kTypeS32, bve::kTypeS32}, txt::kTooManyArguments},
      {"another type", bve::kTypeU32, {bve::kTypeU32, bve::kTypeU32}, txt::kArgumentRefused},
  };
  BvCmpnt c;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    PMFlowline macro;
    macro.InitDefault(L"handler");
    macro.GetReturnVariable().SetTypeCode(k.result);
    for (uint32_t type : k.parameters) macro.GetParameterVariables().emplace_back(L"p", L"handler", type);
    std::wstring error = L"unchanged";
    EXPECT_EQ(c.CheckEventSignature(event, &macro, error), k.text == 0);
    // On acceptance the error text must be left as it was, which is why it starts as "unchanged"
    // and not empty.
    EXPECT_EQ(error, k.text ? LoadStringText(k.text) : L"unchanged");
  }
  std::wstring error;
  EXPECT_FALSE(c.CheckEventSignature(event, nullptr, error));
  EXPECT_EQ(error, LoadStringText(txt::kUnknownMacro));

  // Through a component's macro by name, once bound.
  BvCmpntMacro* handler = Macro(c, L"OnE");
  handler->flowline->GetReturnVariable().SetTypeCode(bve::kTypeU32);
  for (uint32_t type : {bve::kTypeU32, bve::kTypeS32})
    handler->flowline->GetParameterVariables().emplace_back(L"p", L"OnE", type);
  EXPECT_TRUE(c.CheckMacroCall(&c, event, L"one()", error));
  EXPECT_FALSE(c.CheckMacroCall(nullptr, event, L"OnE", error));
  BvCmpntEv* bound = c.SetEventBinding(event, L"OnE");
  // Binding an event a second time changes the target of the record already there instead of
  // adding another.
  EXPECT_EQ(c.SetEventBinding(event, L"Other"), bound);
  EXPECT_EQ(c.Events().FindInherited(event)->target, L"Other");
}

}  // namespace
