// A project package of component definitions end to end: packed by the
// package writer from tests/data/components/package/, loaded, its
// definitions listed and the panel read, whose references become instances
// sharing their definitions' records; then the panel is initialised and a
// clone added at run time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "base/text/convert.h"
#include "components/events/events.h"
#include "components/manager/definitions.h"
#include "components/manager/dispatcherevents.h"
#include "components/model/kinds.h"
#include "packwriter/packwriter.h"
#include "project/package/packageloader.h"
#include "project/package/scadapackage.h"
#include "support/event_doubles.h"
#include "support/hosted_manager.h"

namespace {

namespace fs = std::filesystem;

// Both names are held as strings of its own, so an entry stays readable after the component that
// ran the event is deleted.
struct SentEvent {
  std::string component;
  std::string event;
};

class DefinitionPackage : public ::testing::Test {
 protected:
  // The order matters: the event types, the current package and the load host are in place before
  // the loader runs, and the panel is read last because its references are resolved against the
  // definitions listed from the package.
  void SetUp() override {
    RegisterBuiltInEvents();
    ScadaPackage::SetAppVersionNumber(65536);
    ScadaPackage::SetCurrent(&package);
    bvcmp::InstallLoadHost(&loads);
    // The process id keeps test processes running at the same time from writing and removing each
    // other's package.
    file = fs::temp_directory_path() / ("bvdefpkg-" + std::to_string(::getpid()) + ".bscada");
    std::string error;
    ASSERT_TRUE(bvpack::WritePackage(BELVOR_TEST_DATA_DIR "/components/package", file.string(), &error)) << error;
    ScadaPackageLoader loader(Utf8ToUtf16(file.string()));
    ASSERT_TRUE(loader.Run()) << loader.Error();

    // Lists the package's definitions by GUID. This has to come before Serialize, which looks up
    // the panel's references.
    man->RebuildLocations();
    CMemFile* project = nullptr;
    ASSERT_TRUE(package.GetProjectData(project));
    CBvArchive archive(project);
    ASSERT_TRUE(archive.BeginBlock("document"));
    man->Serialize(archive);
    archive.EndBlock("document");
  }
  // The hook goes first because it writes into sent through a raw pointer. The manager is then
  // destroyed while the load host and the package are still installed, and the file is removed
  // last.
  void TearDown() override {
    Dispatcher().ClearTraceHook();
    man.reset();
    bvcmp::InstallLoadHost(nullptr);
    ScadaPackage::SetCurrent(nullptr);
    fs::remove(file);
  }

  // The cast is unchecked and holds only because the manager is built with RealDispatcher().
  BvEventDispatcher& Dispatcher() { return static_cast<bvcmp::DispatcherEvents&>(man->Events()).Dispatcher(); }
  BvCmpnt* Find(const char* name) { return man->FindByName(name); }

  // Records every event the dispatcher runs at once, by component name.
  void RecordSent() {
    // The lambda captures nothing so that it can serve as a plain function pointer. The vector
    // reaches it through the user argument instead.
    Dispatcher().SetTraceHook(
        [](uint32_t, BvCmpnt* component, BvEventObject* event, uint32_t, BVE_Var*, uint32_t, const BVE_Var*, uint32_t,
           uint32_t kind, uint32_t, void* user) {
          // Other trace kinds, such as posted events, are left out, and a null event has no name
          // to read.
          if (kind != bvcmp::kTraceSent || !event) return;
          static_cast<std::vector<SentEvent>*>(user)->push_back({component->GetName(), event->Name()});
        },
        &sent);
  }

  fs::path file;
  ScadaPackage package;
  std::unique_ptr<BvCmpntMan> man = std::make_unique<testsupport::HostedManager>(bvcmp::RealDispatcher());
  // Bound to *man on construction, so it must stay declared after man.
  bvcmp::ManagerLoadHost loads{*man};
  std::vector<SentEvent> sent;
};

TEST_F(DefinitionPackage, ReferencesBecomeInstancesOfTheListedDefinitions) {
  // Two GUIDs listed; the lamp from its later section.
  EXPECT_EQ(man->LocationCount(), 2u);
  EXPECT_TRUE(man->LoadFailures().empty());
  BvCmpnt* lamp = man->FindDefinition(L"{LAMP}");
  BvCmpnt* valve = man->FindDefinition(L"{VALVE}");
  ASSERT_NE(lamp, nullptr);
  ASSERT_NE(valve, nullptr);
  uint32_t version = 0;
  lamp->GetRefFile(version);
  // The major version sits above bit 20: 0x200100 >> 20 gives 2, for example. A 2 here shows which
  // of the two lamp sections was used.
  EXPECT_EQ(version >> 20, 2u);
  // The sections loaded are released; the earlier lamp was never loaded.
  EXPECT_NE(package.Components()[0].file, nullptr);
  EXPECT_EQ(package.Components()[1].file, nullptr);
  EXPECT_EQ(package.Components()[2].file, nullptr);

  BvCmpnt* lamp1 = Find("lamp1");
  BvCmpnt* lamp2 = Find("lamp2");
  BvCmpnt* valve1 = Find("valve1");
  ASSERT_TRUE(lamp1 && lamp2 && valve1);
  for (BvCmpnt* instance : {lamp1, lamp2}) {
    SCOPED_TRACE(instance->GetName());
    EXPECT_EQ(instance->GetDefinition(), lamp);
    EXPECT_EQ(instance->GetDisplayName(), "Lamp");
    EXPECT_EQ(instance->GetHeadCode(), "int lampNew;");
    EXPECT_EQ(instance->GetVarNameTemplate(), L"lamp_$(name)");
    // Pointers are compared, not contents: the instance must reach the very same record as its
    // definition, and an equal copy would fail.
    EXPECT_EQ(instance->Events().First(), lamp->Events().First());
    EXPECT_EQ(instance->Apis().First(), lamp->Apis().First());
    EXPECT_EQ(instance->Variables().First(), lamp->Variables().First());
    EXPECT_EQ(instance->Resources().First(), lamp->Resources().First());
    EXPECT_EQ(instance->GetStoredValueText("colour"), "255");
    ASSERT_NE(instance->FirstChild(), nullptr);
    EXPECT_EQ(instance->FirstChild()->GetName(), "bulb");
  }
  // The copied subtree lands on the reference's layer.
  EXPECT_EQ(lamp1->GetLayer(), 1);
  EXPECT_EQ(lamp1->FirstChild()->GetLayer(), 1);
  EXPECT_EQ(valve1->GetDefinition(), valve);
  EXPECT_EQ(valve1->GetMacroNameTemplate(), L"valve_$(name)");
  ASSERT_NE(valve1->FirstChild(), nullptr);
  // Sharing holds below the top component too: the copied child uses the records of the
  // definition's child.
  EXPECT_EQ(valve1->FirstChild()->Events().First(), valve->FirstChild()->Events().First());

  // Deleting an instance leaves the definition's records.
  man->DeleteSubtree(lamp2);
  // The owner is still the definition, not an instance, which is why deleting lamp2 cannot take
  // the record along. The lamp2 pointer must not be used from here on.
  EXPECT_EQ(lamp1->Events().First()->owner, lamp);
  EXPECT_EQ(lamp1->Events().First()->target, L"Start");
}

TEST_F(DefinitionPackage, ThePanelInitialisesChildrenFirstAndAnAddedCloneCanBeRefused) {
  RecordSent();
  ASSERT_TRUE(man->GetRoot()->RunInitialise(*man));
  std::vector<std::string> order;
  for (const SentEvent& e : sent) order.push_back(e.component + "." + e.event);
  // Both events of knob, the valve's child, come before the first one of valve1.
  EXPECT_EQ(order, (std::vector<std::string>{"lamp1.Initialise", "lamp2.Initialise", "knob.Initialising",
                                              "knob.Initialise", "valve1.Initialising", "valve1.Initialise"}));
  // The instances are numbered among their definition's users.
  EXPECT_EQ(Find("lamp1")->GetInstanceNumber(), 1);
  EXPECT_EQ(Find("lamp2")->GetInstanceNumber(), 2);

  // A clone of the valve, refused by a handler of "Adding".
  cmpnttest::Recorder recorder;
  auto* guard = new cmpnttest::RecordingCmpnt(recorder, "guard");
  guard->Bind(FindEvent("Components", "Adding"), L"Refuse");
  // The handler's answer. Being non-zero it refuses the clone, and AddSubtree returns the same 3
  // to its caller.
  guard->result = 3;
  man->LinkChild(guard, man->GetRoot());
  // A refused clone is not taken over by the tree, so the pointer here keeps ownership and frees
  // it.
  std::unique_ptr<BvCmpnt> clone(Find("valve1")->Clone());
  ASSERT_NE(clone, nullptr);
  // Without this, the Initialise events of the panel's own start would fail the last loop.
  sent.clear();
  EXPECT_EQ(clone->AddSubtree(*man, man->GetRoot()), 3);
  EXPECT_EQ(clone->Parent(), nullptr);
  // The guard was linked last, so finding it still last shows that the clone left no trace below
  // the root.
  EXPECT_EQ(man->GetRoot()->LastChild(), guard);
  ASSERT_EQ(recorder.Names(), std::vector<std::string>{"guard.Refuse"});
  // The handler gets one argument, the handle of the component being added, as decimal text.
  EXPECT_EQ(recorder.Runs()[0].args, std::vector<std::string>{std::to_string(clone->GetHandle())});
  for (const SentEvent& e : sent) EXPECT_NE(e.event, "Initialise") << e.component;
}

}  // namespace
