/*
 * ProjectChecks is run against the host of the run-control fixture, with probe components and
 * loaded macros as the project, and its verdicts and message texts are compared. Messages are
 * recognisable by number because the string lookup is replaced by one that returns the text id and
 * an insert mark. The last test needs no fixture and compares file times in a temporary directory.
 */
#include "document/run/checks.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "components/model/members.h"
#include "device/portref.h"
#include "expression/parser/reservedwords.h"
#include "components/model/kinds.h"
#include "flowchart/model/flowline.h"
#include "flowchart/model/varlookup.h"
#include "document/run/run_doubles.h"

namespace {

using runtest::RunControlTest;

// Every text reads "#<id>:%1", so that a message shows the texts it was
// made of and what was inserted into them.
std::wstring TextWithInsert(uint32_t id) { return L"#" + std::to_wstring(id) + L":%1"; }

// Adds a checker on the base fixture's host and sets the port and ADC counts the connection values
// are judged against.
class ProjectChecksTest : public RunControlTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because the checker is constructed from host.
    RunControlTest::SetUp();
    SetStringLookup(&TextWithInsert);
    checker = std::make_unique<bvdoc::ProjectChecks>(*host);
    PortRef::SetPortCount(2);
    PortRef::SetAdcCount(4);
  }
  void TearDown() override {
    // The counts are static and would otherwise carry over into later tests.
    PortRef::SetPortCount(0);
    PortRef::SetAdcCount(0);
    checker.reset();
    RunControlTest::TearDown();
  }
  // A connection property of the probe with its value.
  static void AddConnection(BvCmpnt* probe, uint32_t type, const wchar_t* name, const std::string& value) {
    auto* p = new BvCmpntProperty;
    p->isProperty = 1;
    p->typeId = type;
    p->name = name;
    p->target = name;
    probe->PropertyRoot().AppendChild(p);
    // A failed ASSERT here leaves only this helper; the calling test runs on with the failure
    // recorded.
    ASSERT_TRUE(probe->InsertProperty(p, value));
  }

  std::unique_ptr<bvdoc::ProjectChecks> checker;
};

TEST_F(ProjectChecksTest, ConnectionsOfferUnconnectedAndStopAtARefusal) {
  struct Case {
    uint32_t type;
    std::string value;
    bool offered;
  };
  // With two ports, PORTA and PORTB.3 count as connected and PORTC does not. With an ADC count of
  // 4, value 3 counts as connected and 4 is offered as unconnected.
  const Case cases[] = {
      {6, "", true},       {6, "4095", true}, {6, "4", true},          {6, "3", false},
      {6, "8195", false},  {5, "PORTA", false}, {4, "PORTB.3", false}, {19, "PORTC", true},
      {5, "nonsense", true},
  };
  for (const Case& c : cases) {
    // The recorder keeps the calls of earlier cases, so only the difference belongs to this one.
    const size_t before = host->recorder.Count();
    auto* tank = host->AddProbe("tank");
    host->Bind(tank, "Connection", "Unconnected");
    AddConnection(tank, c.type, L"pin", c.value);
    std::wstring message;
    // A component that answers non-zero accepts being unconnected.
    tank->result = 1;
    EXPECT_TRUE(checker->CheckConnections(message)) << c.value;
    EXPECT_EQ(host->recorder.Count() - before, c.offered ? 1u : 0u) << c.type << " " << c.value;
    if (c.offered) {
      EXPECT_EQ(host->recorder.Runs().back().args, (std::vector<std::string>{"pin"}));
      // Zero is a refusal: the check fails and the message names the component.
      tank->result = 0;
      EXPECT_FALSE(checker->CheckConnections(message));
      EXPECT_EQ(message, L"#20105:tank");
    }
    // The probe has to go before the next case, or one left at result 0 would refuse there as
    // well.
    host->manager->MoveToGarbage(tank);
    host->manager->GarbagePurge();
  }
}

TEST_F(ProjectChecksTest, NewNamesByKind) {
  auto* button = host->AddProbe("button");
  // Gives the root a property named speed, for the clash with a new name further down.
  AddConnection(host->manager->GetRoot(), 10, L"speed", "1");
  (void)button;
  // Built from the word list itself, so the expected message follows any change to the list.
  const std::wstring words = PMReservedWords::Instance().JoinWords(L", ");
  struct Case {
    int32_t kind;
    const wchar_t* oldName;
    const wchar_t* newName;
    bool noOwner, plain;
    std::wstring message;  // empty: valid
  };
  // A "%1" left in an expected text means that nothing was inserted there, while "#20945:32" had
  // 32 inserted. "Button" and "once" clash with button and Once, so case is ignored; with noOwner
  // set, "once" passes. "x[3]" is refused only when plain is asked for.
  const Case cases[] = {
      {0, L"a", L"1abc", false, false, L"#20025:%1\r\n#20945:32"},
      {1, L"a", L"1abc", false, false, L"#20946:%1\r\n#20947:32"},
      {2, L"Main", L"", false, false, L"#20019:%1\r\n#20948:32"},
      {5, L"button::x", L"no way", false, false, L"#20025:%1\r\n#20945:32"},
      {0, L"a", L"x[3]", false, true, L"#20648:%1"},
      {0, L"a", L"x[3]", false, false, L""},
      {0, L"a", L"mod", false, false, L"#20101:" + words},
      // Equal names: only the syntax, the plain name and the reserved words.
      {2, L"Main", L"Main", false, false, L""},
      {2, L"Main", L"once", false, false, L"#20020:once\n#20949:%1"},
      {2, L"Main", L"once", true, false, L""},
      {1, L"x", L"Button", false, false, L"#20951:Button\n#20949:%1"},
      {0, L"x", L"speed", false, false, L"#20950:speed\n#20949:%1"},
      {3, L"nosuch::m", L"m2", false, false, L"#20027:%1"},
      {9, L"a", L"fresh", false, false, L""},
  };
  for (const Case& c : cases) {
    // Starts empty for each case, so a valid name must also leave no message behind.
    std::wstring message;
    EXPECT_EQ(checker->ValidateNewName(c.kind, c.oldName, c.newName, c.noOwner, c.plain, message),
              c.message.empty())
        << c.kind << " " << c.newName;
    EXPECT_EQ(message, c.message) << c.kind << " " << c.newName;
  }
  std::wstring message;
  EXPECT_FALSE(checker->RenameIdentifier(2, L"Main", L"Other", false, false, false, message));
}

TEST_F(ProjectChecksTest, MacrosByNameAndInAList) {
  std::string error;
  ASSERT_TRUE(LoadMacros("<root>" + std::string("<flowline class_type='flowline' name='alpha' description=''/>") +
                             "<flowline class_type='flowline' name='Beta' description=''/></root>",
                         error))
      << error;
  auto names = [](const std::vector<PMFlowline*>& list) {
    std::vector<std::wstring> out;
    for (PMFlowline* f : list) out.push_back(f->GetName());
    return out;
  };
  // Unsorted, the loaded macros follow Main and Once. Sorting ignores case: by character code,
  // alpha would come last, after Once.
  EXPECT_EQ(names(checker->GetMacroList(false)), (std::vector<std::wstring>{L"Main", L"Once", L"alpha", L"Beta"}));
  EXPECT_EQ(names(checker->GetMacroList(true)), (std::vector<std::wstring>{L"alpha", L"Beta", L"Main", L"Once"}));
  // The lookup drops the argument list and ignores case, so "once(1, 2)" finds Once. ASSERT is
  // used because the next line dereferences the result.
  ASSERT_NE(FindMacroByName(L"once(1, 2)"), nullptr);
  EXPECT_EQ(FindMacroByName(L"once(1, 2)")->GetName(), L"Once");
  EXPECT_TRUE(checker->CheckMacros());
}

}  // namespace

namespace {

TEST(FileTimes, TheSecondFileIsUpToDateUnlessItIsOlder) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("bvfiletimes-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path older = dir / "older", newer = dir / "newer", missing = dir / "missing";
  std::ofstream(older) << "a";
  std::ofstream(newer) << "b";
  // Times are set explicitly, since two files written in quick succession could carry the same
  // one. A single reading of the clock puts them exactly an hour apart.
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(older, now - std::chrono::hours(1));
  fs::last_write_time(newer, now);
  struct Case {
    fs::path first, second;
    bool upToDate;
  };
  // Only a second file that exists and is older than an existing first one is out of date. Equal
  // times pass, and so does a missing file on either side.
  const Case cases[] = {
      {older, newer, true},     {newer, older, false},  {older, older, true},
      {missing, older, true},   {older, missing, true}, {missing, missing, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bvdoc::IsFileUpToDate(c.first.wstring(), c.second.wstring()), c.upToDate)
        << c.first.filename() << " then " << c.second.filename();
  fs::remove_all(dir);
}

}  // namespace
