// Component definitions of a package: locations from its sections, loading
// on first use with the newest version kept, and the files that components
// name, opened only from their resources, the package and below the base
// folder.
#include "components/manager/definitions.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "archive/archive.h"
#include "archive/container.h"
#include "base/text/convert.h"
#include "components/events/events.h"
#include "components/manager/cmpntman.h"
#include "components/model/kinds.h"
#include "gfx_probe.h"
#include "graphics/mesh/meshmodel.h"
#include "packwriter/packwriter.h"
#include "project/package/scadapackage.h"
#include "support/hosted_manager.h"

namespace {

namespace fs = std::filesystem;

// Starts with a space so it can follow a closing quote directly. The rotation is the identity
// quaternion, w being 1.
constexpr const char* kPlace = R"( x="0" y="0" z="0" xsz="1" ysz="1" zsz="1" xquat="0" yquat="0" zquat="0" wquat="1")";
// The sections every component element has; `Sections` gives one of them
// content.
std::string Sections(const std::string& name = "", const std::string& content = "") {
  std::string out;
  // A name that is none of the five leaves every section empty. Sections("events", "X") gives
  // <properties/><values/><events>X</events><apis/><variables/>.
  for (const char* section : {"properties", "values", "events", "apis", "variables"})
    out += name == section ? "<" + name + ">" + content + "</" + name + ">" : "<" + std::string(section) + "/>";
  return out;
}

// Gives attributes only, so the caller supplies the element around them. The visible name joins
// GUID and major version, "{A}-3" for major 3, which lets a test tell two versions of one
// definition apart.
std::string Header(const std::string& guid, int major, bool fit = true) {
  return "guid=\"" + guid + "\" vmin=\"0\" vmaj=\"" + std::to_string(major) + "\" visiblename=\"" + guid + "-" +
         std::to_string(major) + "\" description=\"\" scadaCompatible=\"" + (fit ? "1" : "0") + "\"";
}

// A definition's XML text: the header, then a component of `kind` holding
// its own header and `body`.
std::string DefinitionXml(const std::string& guid, int major, const std::string& body = Sections(),
                          const char* kind = "built", bool fit = true) {
  return "<file><definition " + Header(guid, major, fit) + "/><component class_type=\"" + kind +
         "\" codename=\"d\"" + kPlace + ">" + body + "<definition " + Header(guid, major, fit) +
         "/></component></file>";
}

// Packs the XML the way a package section holds it. A packing error is reported with its message,
// but the test goes on with whatever bytes came out.
std::string Keyed(const std::string& xml) {
  std::string out, error;
  EXPECT_TRUE(bvpack::KeyDefinitionArchive(xml, out, &error)) << error;
  return out;
}

// Each test gets its own package, manager and folder. The current package and the load host are
// process-wide settings that point into this fixture, so SetUp installs them and TearDown takes
// them back.
class Definitions : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterBuiltInEvents();
    ScadaPackage::SetCurrent(&package);
    bvcmp::InstallLoadHost(&loads);
    // Process id and test name keep tests that run at the same time in separate folders; a folder
    // left by an earlier run with the same name is removed first.
    dir = fs::temp_directory_path() /
          ("bvdef-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "base" / "img");
  }
  // Runs before the members are destroyed, so neither global setting is left pointing at a dead
  // package or host.
  void TearDown() override {
    bvcmp::InstallLoadHost(nullptr);
    ScadaPackage::SetCurrent(nullptr);
    fs::remove_all(dir);
  }

  // Appends, numbering the section by the count so far: the first gets 0, the seventh 6. Tests use
  // that index to look into Components().
  void AddSection(const std::string& bytes) {
    package.AddComponent(std::make_unique<SCADAMemFile>(bytes), uint32_t(package.GetComponentCount()));
  }
  // The temporary stream closes at the end of the statement, so the file is complete when the
  // function returns. Binary mode keeps packed bytes unchanged.
  static void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Loads straight from text, bypassing the package and the location list. The schema is read
  // after the load because loading is what may set it. Returns null when the manager refuses the
  // definition.
  BvCmpnt* LoadXml(const std::string& xml, int32_t* schema = nullptr) {
    CBvArchive archive;
    EXPECT_TRUE(archive.AttachBuffer(xml.c_str(), CBvArchive::kLoad));
    BvCmpnt* definition = man.LoadDefinition(archive);
    if (schema) *schema = archive.GetSchema();
    return definition;
  }

  // A reference named "lampA" to the GUID, read through the class registry.
  static BvCmpnt* LoadXmlRef(const std::string& guid, int major = 1) {
    // The caller owns the result. Nothing here names the manager: the reference finds its
    // definition through the load host that SetUp installed.
    const std::string xml = "<root><component class_type='ref' codename='lampA' guid='" + guid + "' vmin='0' vmaj='" +
                            std::to_string(major) + "'" + kPlace + ">" + Sections() + "</component></root>";
    CBvArchive archive;
    EXPECT_TRUE(archive.AttachBuffer(xml.c_str(), CBvArchive::kLoad));
    return dynamic_cast<BvCmpnt*>(archive.LoadObject(L"component", "component"));
  }

  // Members are destroyed in reverse order, so the load host goes before the manager it refers to,
  // and the manager before the package.
  ScadaPackage package;
  testsupport::HostedManager man;
  bvcmp::ManagerLoadHost loads{man};
  fs::path dir;
};

// Of the seven sections only numbers 0 and 6 can be listed. Both carry {A}, so they share one
// location, and the other five are passed over without stopping the scan.
TEST_F(Definitions, LocationsListTheReadableFitSectionsByGuidTheLaterWinning) {
  AddSection(Keyed(DefinitionXml("{A}", 1)));
  AddSection(Keyed(DefinitionXml("{UNFIT}", 1, Sections(), "built", false)));
  AddSection("not an archive");
  AddSection(DefinitionXml("{PLAIN}", 1));  // plain XML: a container is required
  AddSection(WriteBvContainer(DefinitionXml("{UNKEYED}", 1)));  // header not under the key word
  // A component without a definition header gives no GUID to list it under.
  AddSection(Keyed("<file><component class_type='built'" + std::string(kPlace) + ">" + Sections() + "</component></file>"));
  AddSection(Keyed(DefinitionXml("{A}", 3)));
  man.RebuildLocations();

  EXPECT_EQ(man.LocationCount(), 1u);
  BvCmpntLocation* location = nullptr;
  EXPECT_EQ(man.FindDefinition(L"{A}", &location), nullptr);  // listed, not loaded
  ASSERT_NE(location, nullptr);
  // The leaf is the section's index as text, here that of the last section added.
  EXPECT_EQ(location->leaf, L"6");
  // The major version sits in the bits from 20 up, so the shift leaves 3 for vmaj="3".
  EXPECT_EQ(location->header.version >> 20, 3u);
  EXPECT_EQ(location->source, -1);
  EXPECT_TRUE(location->path.empty());
  // Only the headers were read: every section is still there.
  EXPECT_NE(package.Components()[6].file, nullptr);

  // With no current package a rebuild empties the list instead of keeping the old entries.
  ScadaPackage::SetCurrent(nullptr);
  man.RebuildLocations();
  EXPECT_EQ(man.LocationCount(), 0u);
}

TEST_F(Definitions, ADefinitionLoadsOnFirstUseAndItsSectionIsReleased) {
  AddSection(Keyed(DefinitionXml("{A}", 1, Sections("events", "<event class='Components' event='Initialise' target='Start'/>"))));
  AddSection(Keyed(DefinitionXml("{GROUP}", 1, Sections(), "group")));
  // An unknown class in the body spoils the load but not the header.
  AddSection(Keyed(DefinitionXml("{BROKEN}", 1, Sections() + "<component class_type='nosuch'/>")));
  man.RebuildLocations();
  // All three are listed, since listing looks at headers only; the group and the broken one fail
  // later, when they are asked for.
  ASSERT_EQ(man.LocationCount(), 3u);

  // Preset to true so that the false expected below must have been written by the call. A GUID
  // that is not listed gives null without counting as a failure.
  bool failed = true;
  EXPECT_EQ(man.GetDefinition(L"{UNLISTED}", failed), nullptr);
  EXPECT_FALSE(failed);

  BvCmpnt* lamp = man.GetDefinition(L"{A}", failed);
  ASSERT_NE(lamp, nullptr);
  EXPECT_FALSE(failed);
  EXPECT_NE(dynamic_cast<BvCmpnt_Built*>(lamp), nullptr);
  EXPECT_EQ(lamp->Events().GetCount(), 1);
  EXPECT_EQ(package.Components()[0].file, nullptr);
  // The section's file is gone by now, so the second request can only be answered by the
  // definition already loaded.
  EXPECT_EQ(man.GetDefinition(L"{A}", failed), lamp);
  EXPECT_EQ(man.FindDefinition(L"{A}"), lamp);

  for (const wchar_t* guid : {L"{GROUP}", L"{BROKEN}"}) {
    SCOPED_TRACE(Utf16ToUtf8(guid));
    EXPECT_EQ(man.GetDefinition(guid, failed), nullptr);
    EXPECT_TRUE(failed);
  }
}

TEST_F(Definitions, ReferencesBecomeInstancesAndADefinitionReferringToItselfLoadsOnce) {
  // The definition's body contains a reference to its own GUID, which is resolved while the outer
  // load is still running.
  const std::string self = std::string("<component class_type='ref' codename='inner' guid='{SELF}' vmin='0' vmaj='1'") +
                           kPlace + ">" + Sections() + "</component>";
  AddSection(Keyed(DefinitionXml("{SELF}", 1,
                                 Sections("variables", "<variable><def class_type='variable' name='on' type='u8' "
                                                       "description='' isconst='0' isinit='0' usrinit='' setinit=''/>"
                                                       "</variable>") +
                                     self)));
  man.RebuildLocations();
  bool failed = true;
  BvCmpnt* definition = man.GetDefinition(L"{SELF}", failed);
  ASSERT_NE(definition, nullptr);
  // The inner reference asked while its definition was being loaded.
  BvCmpnt* inner = definition->FirstChild();
  ASSERT_NE(inner, nullptr);
  // The inner reference stays without a definition, and the attempt is recorded as one failure
  // instead of starting the same load again without end.
  EXPECT_EQ(inner->GetDefinition(), nullptr);
  ASSERT_EQ(man.LoadFailures().size(), 1u);
  EXPECT_EQ(man.LoadFailures()[0].guid, L"{SELF}");

  // Loaded now, a reference takes it: children cloned, records shared.
  std::unique_ptr<BvCmpnt> ref(LoadXmlRef("{SELF}"));
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->GetDefinition(), definition);
  EXPECT_EQ(ref->GetName(), "lampA");
  ASSERT_NE(ref->FirstChild(), nullptr);
  EXPECT_EQ(ref->FirstChild()->GetName(), "inner");
  // Equal pointers show that the variable record itself is shared, not copied.
  EXPECT_EQ(ref->Variables().First(), definition->Variables().First());
  // Still the one failure from the first load: cloning the inner reference adds no other.
  EXPECT_EQ(man.LoadFailures().size(), 1u);
}

// Offered again, a definition stays unless the newcomer's version is
// higher; the one replaced stays alive while references share it.
TEST_F(Definitions, TheHigherVersionIsKeptAndTheReplacedOneRetired) {
  const struct {
    int first, second;
    bool secondKept;
  } cases[] = {{1, 1, false}, {2, 1, false}, {1, 2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
    // The manager lives through all the cases, so each needs its own GUID, such as {V12} for 1
    // then 2; otherwise a case would meet the definition kept by the one before.
    const std::string guid = "{V" + std::to_string(c.first) + std::to_string(c.second) + "}";
    const std::string bound = Sections("events", "<event class='Components' event='Initialise' target='Start'/>");
    BvCmpnt* first = LoadXml(DefinitionXml(guid, c.first, bound));
    ASSERT_NE(first, nullptr);
    // Made between the two loads, so it already shares the first definition when the second one
    // may replace it.
    BvCmpnt_Ref instance;
    instance.CopyFromLocked(*first, true);
    BvCmpnt* second = LoadXml(DefinitionXml(guid, c.second, bound));
    // When the newcomer is not kept, the load returns the definition already held, not null. Equal
    // versions count as not higher, so 1 then 1 returns the first.
    EXPECT_EQ(second == first, !c.secondKept);
    EXPECT_EQ(man.FindDefinition(Utf8ToUtf16(guid)), c.secondKept ? second : first);
    // The instance still reads its definition and its shared binding.
    EXPECT_EQ(instance.GetDefinition(), first);
    // The name comes from the definition the instance was made from: in the case 1 then 2 it still
    // ends in "-1" although version 2 is now the one found.
    EXPECT_EQ(instance.GetDisplayName(), guid + "-" + std::to_string(c.first));
    ASSERT_NE(instance.Events().First(), nullptr);
    EXPECT_EQ(instance.Events().First()->target, L"Start");
  }
}

TEST_F(Definitions, LoadingReadsTheSchemaOfAFileRootAndRefusesWhatIsNoFitBuiltComponent) {
  int32_t schema = -1;
  EXPECT_NE(LoadXml("<file schema='7'>" + DefinitionXml("{S}", 1).substr(6), &schema), nullptr);
  EXPECT_EQ(schema, 7);
  const struct {
    const char* what;
    std::string xml;
  } refused[] = {
      {"no component", "<file><definition " + Header("{N}", 1) + "/></file>"},
      {"a group", DefinitionXml("{G}", 1, Sections(), "group")},
      {"not fit for the panel", DefinitionXml("{U}", 1, Sections(), "built", false)},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LoadXml(c.xml), nullptr);
  }
}

TEST_F(Definitions, APackedDefinitionKeepsItsSchema) {
  const struct {
    const char* what;
    std::string xml;
    int32_t schema;  // after loading; -1: not set by the definition
  } cases[] = {
      {"schema 7", "<file schema='7'>" + DefinitionXml("{S}", 1).substr(6), 7},
      {"no schema", DefinitionXml("{S}", 1), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SCADAMemFile file(Keyed(c.xml));
    CBvArchive archive;
    // Set to a value that no case stores, so the case without a schema shows that loading leaves
    // the archive's own value alone.
    archive.SetSchema(-1);
    ASSERT_TRUE(archive.Attach(&file, CBvArchive::kLoad | CBvArchive::kCompressed));
    BvCmpnt* definition = man.LoadDefinition(archive);
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(archive.GetSchema(), c.schema);
  }
  // The header is still found among the header chunks alone.
  AddSection(Keyed("<file schema='7'>" + DefinitionXml("{H}", 2).substr(6)));
  man.RebuildLocations();
  BvCmpntLocation* location = nullptr;
  man.FindDefinition(L"{H}", &location);
  ASSERT_NE(location, nullptr);
  EXPECT_EQ(location->header.version >> 20, 2u);
  bool failed = true;
  EXPECT_NE(man.GetDefinition(L"{H}", failed), nullptr);
  EXPECT_FALSE(failed);
}

// A thread that holds the tree lock loads a definition (a reference
// resolved while the tree changes) while another thread holds the task lock
// and waits for the tree lock, as the graphics task does: neither waits for
// the other.
TEST_F(Definitions, LoadingUnderTheTreeLockWaitsForNoEarlierLock) {
  // The two promises force the order: this thread takes the tree lock, the other takes the task
  // lock and then blocks on the tree lock. If loading wanted the task lock, both threads would
  // wait forever and the test would hang rather than fail.
  std::promise<void> treeHeld, taskHeld;
  std::thread graphics([&] {
    treeHeld.get_future().wait();
    ScopedLock task(man.TaskLock());
    taskHeld.set_value();
    ScopedLock tree(man.TreeLock());
  });
  {
    // The block must end before the join, because the other thread cannot finish until this lock
    // is released.
    ScopedLock tree(man.TreeLock());
    treeHeld.set_value();
    taskHeld.get_future().wait();
    EXPECT_NE(LoadXml(DefinitionXml("{T}", 1)), nullptr);
  }
  graphics.join();
}

TEST_F(Definitions, ComponentFilesOpenFromResourcesThePackageAndOnlyBelowTheBaseFolder) {
  WriteFile(dir / "base" / "img" / "a.bin", "A");
  // Lies beside the base folder and really exists, so the refusals below come from its place and
  // not from a missing file.
  WriteFile(dir / "outside.bin", "OUT");
  package.ParseOptions(L"res1:pkg\\r.bin");
  package.AddResource(std::make_unique<SCADAMemFile>("P"), 0);
  auto* owner = new BvCmpnt_Built;
  auto* part = new BvCmpnt;  // not a whole component: files are its owner's
  man.LinkChild(owner, man.GetRoot());
  man.LinkChild(part, owner);
  auto* picture = new BvCmpntResource;
  picture->name = L"pic";
  ASSERT_TRUE(picture->content.Allocate(1));
  picture->content.Data()[0] = 'C';
  picture->loaded = 1;
  ASSERT_TRUE(owner->Resources().Add(picture));
  char partPrefix[16];
  // At sign, eight hex digits and colon make ten characters, which with the terminator fit the
  // buffer of 16.
  std::snprintf(partPrefix, sizeof partPrefix, "@%.8x:", part->GetHandle());

  const std::wstring base = Utf8ToUtf16((dir / "base").string());
  // Slashes, backslashes and letter case make no difference to a match. "img/../../outside.bin"
  // climbs from img past base to the existing file and is refused, as is its absolute path.
  const struct {
    std::string name;
    const char* bytes;  // null: not opened
    bool relative;
    bool withBase = true;
  } cases[] = {
      {"img/a.bin", "A", false},
      {"img\\a.bin", "A", false},
      {"IMG/A.BIN", "A", false},
      {"pkg/r.bin", "P", false},
      {"this:pic", "C", true},
      {"this:/pic", "C", true},
      {"this:\\PIC", "C", true},
      {std::string(partPrefix) + "pic", "C", true},
      {"this:nothing", nullptr, true},
      {"missing.bin", nullptr, false},
      {"../outside.bin", nullptr, false},
      {"img/../../outside.bin", nullptr, false},
      {(dir / "outside.bin").string(), nullptr, false},
      {"img/a.bin", nullptr, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + (c.withBase ? "" : " without a base folder"));
    BvCmpntSource source;
    // Starts as the opposite of the expected value, so a match proves that the call set it, also
    // when nothing was opened.
    bool relative = !c.relative;
    // The request comes from the part, yet "this:" and the part's handle both reach the picture
    // held by its owner.
    const bool opened = man.OpenCmpntFile(part, c.withBase ? base : std::wstring(), Utf8ToUtf16(c.name), relative, source);
    EXPECT_EQ(relative, c.relative);
    ASSERT_EQ(opened, c.bytes != nullptr);
    EXPECT_EQ(source.IsOpen(), opened);
    if (!opened) continue;
    std::string bytes;
    ASSERT_TRUE(source.ReadAll(bytes, 100));
    EXPECT_EQ(bytes, c.bytes);
  }
}

TEST_F(Definitions, HeaderIconsAreReadOrLeftBlank) {
  const fs::path file = dir / "lamp.def";
  WriteFile(file, Keyed(DefinitionXml("{I}", 1)));
  for (const fs::path& path : {file, dir / "missing.def"}) {
    SCOPED_TRACE(path.string());
    BvCmpntHeader header;
    // Only the existing file counts as read, but both headers end up with an icon of the standard
    // size at 24 bits, so callers can draw it either way.
    EXPECT_EQ(LoadHeaderIcon(path.string(), header), path == file);
    EXPECT_EQ(header.icon.GetWidth(), bvcmp::kIconSide);
    EXPECT_EQ(header.icon.GetHeight(), bvcmp::kIconSide);
    EXPECT_EQ(header.icon.GetBPP(), 24);
  }
  BvCmpntHeader own;
  ASSERT_TRUE(own.icon.Create(2, 2, 32));
  // A header that already has an icon is left as it is: the answer is false although the file is
  // readable, and the 2 by 2 image stays.
  EXPECT_FALSE(LoadHeaderIcon(file.string(), own));
  EXPECT_EQ(own.icon.GetWidth(), 2);
}

TEST_F(Definitions, ImagesAndModelsLoadThroughTheSameRule) {
  const std::wstring data = Utf8ToUtf16(BELVOR_TEST_DATA_DIR);
  bvgfx::CImage image;
  EXPECT_TRUE(LoadCmpntImage(man, nullptr, data + L"/ui", L"messagebox.png", image));
  EXPECT_GT(image.GetWidth(), 0);
  // The same picture loaded above from its own folder; here the path climbs out of the base
  // folder. The refusal also clears the image left by the earlier load.
  EXPECT_FALSE(LoadCmpntImage(man, nullptr, data + L"/mesh", L"../ui/messagebox.png", image));
  EXPECT_TRUE(image.IsNull());

  gfxprobe::GfxPtr cache = gfxprobe::MakeGfx();
  BvCmpntGfx& gfx = *cache;
  BvLoadedMeshModel cube = LoadMeshModel(man, gfx, nullptr, data + L"/mesh", L"cube.mesh", true);
  ASSERT_NE(cube.model, nullptr);
  EXPECT_TRUE(cube.newlyCached);
  // The cache keeps this model, so the result owns nothing and the caller must not delete it.
  EXPECT_EQ(cube.owned, nullptr);
  EXPECT_TRUE(cube.model->IsUnitCube());
  EXPECT_EQ(gfxprobe::ModelCount(gfx), 1u);
  // Loaded again, the new model takes the cache's entry.
  BvLoadedMeshModel again = LoadMeshModel(man, gfx, nullptr, data + L"/mesh", L"cube.mesh", true);
  EXPECT_TRUE(again.newlyCached);
  EXPECT_EQ(gfxprobe::ModelCount(gfx), 1u);
  EXPECT_TRUE(gfxprobe::Caches(gfx, again.model));

  // A component's own model stays the caller's.
  std::string bytes;
  ASSERT_TRUE(bvcmp::ReadWholeFile(BELVOR_TEST_DATA_DIR "/mesh/quad.mesh", bytes));
  auto* owner = new BvCmpnt_Built;
  man.LinkChild(owner, man.GetRoot());
  auto* mesh = new BvCmpntResource;
  mesh->name = L"quad.mesh";
  ASSERT_TRUE(mesh->content.Allocate(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), mesh->content.Data());
  mesh->loaded = 1;
  ASSERT_TRUE(owner->Resources().Add(mesh));
  // The base folder is empty because a "this:" name is looked up among the owner's resources. The
  // result owns the model, so it lives only as long as the result, and the cache still counts one.
  BvLoadedMeshModel own = LoadMeshModel(man, gfx, owner, L"", L"this:quad.mesh", false);
  ASSERT_NE(own.model, nullptr);
  EXPECT_EQ(own.owned.get(), own.model);
  EXPECT_FALSE(own.newlyCached);
  EXPECT_EQ(gfxprobe::ModelCount(gfx), 1u);
  EXPECT_EQ(LoadMeshModel(man, gfx, nullptr, data + L"/mesh", L"missing.mesh", false).model, nullptr);
}

}  // namespace
