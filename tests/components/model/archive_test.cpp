// The archive form of components and the container kinds: instance
// attributes, definition sections, children, the definition header, and a
// whole panel read through the class registry.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "base/text/convert.h"
#include "components/events/events.h"
#include "components/model/kinds.h"
#include "flowchart/icons/calculation.h"
#include "flowchart/model/flowline.h"
#include "graphics/cmpnt/gfxcmd.h"
#include "load_doubles.h"
#include "support/cmpnt_doubles.h"
#include "support/texts.h"
#include "platform/sys/file.h"
#include "platform/sys/folders.h"
#include "uiseam/appmessagebox.h"

namespace {

using cmpnttest::kPlace;
using cmpnttest::kSections;
using cmpnttest::LoadComponent;

class ComponentArchive : public ::testing::Test {
 protected:
  void SetUp() override { RegisterBuiltInEvents(); }
  cmpnttest::TreeHostDouble host;
  cmpnttest::InstalledTreeHost installed{&host};
  cmpnttest::LoadHostDouble loads;
};

std::string Element(const std::string& classType, const std::string& attributes, const std::string& body = kSections) {
  return "<root><component class_type='" + classType + "' codename='c'" + kPlace + attributes + ">" + body +
         "</component></root>";
}

std::string ReadFile(const std::string& path) {
  std::string bytes;
  EXPECT_TRUE(bvcmp::ReadWholeFile(path, bytes)) << path;
  return bytes;
}

TEST_F(ComponentArchive, InstanceAttributesAndTheirDefaults) {
  struct Case {
    const char* attributes;
    bool visible, interactive, solid;
    int32_t layer;
    uint32_t poslock;
    const wchar_t* macros;
  };
  const Case cases[] = {
      {"", true, true, true, 0, 0, bvcmp::kDefaultMacroPattern},
      {"visible='0' interactive='0' solid='0' layer='0x10' poslock='5' macronames='m_$(name)'", false, false, false, 16,
       5, L"m_$(name)"},
      {"layer='-1'", true, true, true, -1, 0, bvcmp::kDefaultMacroPattern},
  };
  for (const Case& c : cases) {
    auto loaded = LoadComponent(Element("group", c.attributes));
    ASSERT_NE(loaded, nullptr) << c.attributes;
    EXPECT_EQ(loaded->IsVisible(), c.visible) << c.attributes;
    EXPECT_EQ(loaded->IsInteractive(), c.interactive) << c.attributes;
    EXPECT_EQ(loaded->IsSolidFlag(), c.solid) << c.attributes;
    EXPECT_EQ(loaded->GetLayer(), c.layer) << c.attributes;
    EXPECT_EQ(loaded->GetPosLock(false), c.poslock) << c.attributes;
    EXPECT_EQ(loaded->GetMacroNameTemplate(), c.macros) << c.attributes;
    EXPECT_EQ(loaded->GetVarNameTemplate(), bvcmp::kDefaultVarPattern);
    EXPECT_EQ(loaded->GetStateFlags(), bvcmp::kContainerDefaultFlags);
    EXPECT_TRUE(loaded->IsRuntimeStale());
  }
}

TEST_F(ComponentArchive, RequiredPartsFailOnlyAStrictArchive) {
  const std::string noName = "<root><component class_type='group'" + std::string(kPlace) + ">" + kSections +
                             "</component></root>";
  const std::string noValues =
      Element("group", "", "<properties/><events/><apis/><variables/>");
  for (const std::string& xml : {noName, noValues}) {
    EXPECT_THROW(LoadComponent(xml), CBvArchiveException) << xml;
    auto lenient = LoadComponent(xml, false);
    ASSERT_NE(lenient, nullptr) << xml;
  }
}

TEST_F(ComponentArchive, DeepNestingIsAnArchiveErrorNotAStackOverflow) {
  std::string xml = "<root>";
  for (int i = 0; i < 1000; ++i) xml += "<component class_type='group' codename='n'" + std::string(kPlace) + ">";
  for (int i = 0; i < 1000; ++i) xml += "</component>";
  xml += "</root>";
  EXPECT_THROW(LoadComponent(xml), CBvArchiveException);
  auto lenient = LoadComponent(xml, false);
  ASSERT_NE(lenient, nullptr);
  int depth = 0;
  for (const BvCmpnt* n = lenient.get(); n->FirstChild(); n = n->FirstChild()) ++depth;
  EXPECT_LE(depth, bvcmp::kMaxLoadDepth);
}

TEST_F(ComponentArchive, StoringShowsCriticalErrorAndWritesNothing) {
  HeadlessMessageBox boxes;
  MessageBoxBackend* previous = SetMessageBoxBackend(&boxes);
  const std::string path = bvsys::WriteUniqueFile(bvsys::TempFolder() + "/bv_cmpnt_", ".xml", "");
  ASSERT_FALSE(path.empty());
  {
    CBvArchive ar;
    ar.EnableFileAccess();
    ASSERT_TRUE(ar.Open(path, CBvArchive::kStore));
    BvCmpnt_Group group;
    group.Serialize(ar);
    BvCmpnt_Built built;
    built.Serialize(ar);
    BvCmpntHeader header;
    header.Serialize(ar, false);
    ar.Close();
  }
  EXPECT_EQ(ReadFile(path).find("codename"), std::string::npos);
  bvsys::RemoveFile(path);
  SetMessageBoxBackend(previous);
  ASSERT_EQ(boxes.Boxes().size(), 3u);
  for (const auto& box : boxes.Boxes()) EXPECT_EQ(box.text, L"Critical error");
}

// ---------------------------------------------------------------------------
// The header.

BvCmpntHeader LoadHeader(const std::string& attributes, bool iconFromPath = false, bool strict = true) {
  CBvArchive ar;
  if (!strict) ar.SetNonStrict();
  EXPECT_TRUE(ar.AttachBuffer(("<root><definition " + attributes + "/></root>").c_str(), CBvArchive::kLoad));
  CBvArchiveBlock block(ar, "definition");
  BvCmpntHeader header;
  header.Serialize(ar, iconFromPath);
  return header;
}

TEST_F(ComponentArchive, HeaderVersionsAndDefaults) {
  BvCmpntHeader fresh;
  EXPECT_EQ(fresh.version, 0x100028u);
  EXPECT_TRUE(fresh.dynamic);
  struct Case {
    const char* version;
    uint32_t packed;
  };
  const Case cases[] = {
      {"vstate='40' vmin='2' vmaj='5'", 0x500228u},
      {"vmin='4096' vmaj='1'", 0x100028u},
      {"vstate='0x1FF' vmin='0xFFF' vmaj='2'", 0x2FFFFFu},
  };
  for (const Case& c : cases) {
    const BvCmpntHeader h = LoadHeader(std::string("guid='g' visiblename='v' description='d' ") + c.version);
    EXPECT_EQ(h.version, c.packed) << c.version;
    EXPECT_FALSE(h.dynamic);
    EXPECT_TRUE(h.catenable);
    EXPECT_TRUE(h.embeddedCompatible);
  }
  EXPECT_THROW(LoadHeader("guid='g' vmin='1' vmaj='1' description='d'"), CBvArchiveException);
  EXPECT_EQ(LoadHeader("vmin='1'", false, false).version, 0x000128u);
}

TEST_F(ComponentArchive, TheRootIconComesFromAFileBelowTheBaseFolder) {
  loads.base = bvsys::TempFolder() + "/bv_icon_" + std::to_string(::getpid());
  ASSERT_TRUE(bvsys::MakeFolders(loads.base + "/icons"));
  std::string image = "IMG";
  image += char(2);
  image += char(2);
  for (int i = 0; i < 4; ++i) image += std::string("\x10\x20\x30\xFF", 4);
  ASSERT_EQ(bvsys::WriteNewFile(loads.base + "/icons/Panel.img", image, 0600), bvsys::NewFile::kWritten);
  const std::string attributes = "guid='g' vmin='1' vmaj='1' visiblename='v' description='d' iconpath=";
  const BvCmpntHeader h = LoadHeader(attributes + "'ICONS\\panel.img'", true);
  ASSERT_FALSE(h.icon.IsNull());
  EXPECT_EQ(h.icon.GetWidth(), 24);
  EXPECT_EQ(h.icon.GetHeight(), 24);
  EXPECT_EQ(h.icon.GetBPP(), 24);
  const uint8_t* px = h.icon.GetPixelAddress(12, 12);
  EXPECT_EQ(px[0], 0x10);
  EXPECT_EQ(px[2], 0x30);
  EXPECT_TRUE(LoadHeader(attributes + "'../bv_icon_" + std::to_string(::getpid()) + "/icons/Panel.img'", true)
                  .icon.IsNull());
  EXPECT_TRUE(LoadHeader(attributes + "'" + loads.base + "/icons/Panel.img'", true).icon.IsNull());
  bvsys::RemoveFile(loads.base + "/icons/Panel.img");
  std::remove((loads.base + "/icons").c_str());
  std::remove(loads.base.c_str());
}

TEST_F(ComponentArchive, PremultipliedIconAlpha) {
  BvCmpntHeader h;
  ASSERT_TRUE(h.icon.Create(1, -1, 32));
  h.icon.SetPixel32(0, 0, 0x80FF4001u);
  h.PremultiplyIconAlpha();
  EXPECT_EQ(h.icon.GetPixel32(0, 0), 0x80802000u);
}

// A header without an icon reads an empty one; a copied header has an icon
// of its own.
TEST_F(ComponentArchive, HeaderIconsAreEmptyUntilMadeAndCopiedWhole) {
  BvCmpntHeader h;
  EXPECT_TRUE(h.icon.IsNull());
  EXPECT_EQ(h.icon.GetWidth(), 0);
  BvCmpntHeader empty = h;
  EXPECT_TRUE(empty.icon.IsNull());
  ASSERT_TRUE(h.icon.Create(2, -2, 32));
  h.icon.SetPixel32(1, 1, 0x11223344u);
  BvCmpntHeader copy = h;
  copy.icon.SetPixel32(1, 1, 0x55667788u);
  EXPECT_EQ(h.icon.GetPixel32(1, 1), 0x11223344u);
  EXPECT_EQ(copy.icon.GetPixel32(1, 1), 0x55667788u);
  empty = copy;
  EXPECT_EQ(empty.icon.GetPixel32(1, 1), 0x55667788u);
  h.icon.Destroy();
  EXPECT_TRUE(h.icon.IsNull());
  EXPECT_FALSE(copy.icon.IsNull());
}

// ---------------------------------------------------------------------------
// A whole panel.

// A primitive for the tracking of built and reference components.
class TestPrimitive : public BvCmpnt {
 public:
  BV_DECLARE_ARCHIVE_CLASS(TestPrimitive);
  const char* GetArchiveClass() const override { return "t_prim"; }
  bool IsPrimitive() const override { return true; }
};
BV_IMPLEMENT_ARCHIVE_CLASS(TestPrimitive, "component", ";t_prim;");

std::vector<std::string> ChildNames(const BvCmpnt& c) {
  std::vector<std::string> names;
  for (const BvCmpnt* n = c.FirstChild(); n; n = n->NextSibling()) names.push_back(n->GetName());
  return names;
}

TEST_F(ComponentArchive, APanelLoadsMemberByMember) {
  ScopedStringLookup texts([](uint32_t id) { return id == txt::kGroupDisplayName ? std::wstring(L"Group") : std::wstring(); });
  const std::string xml = ReadFile(BELVOR_TEST_DATA_DIR "/components/panel.xml");
  auto panel = LoadComponent(xml);
  ASSERT_NE(panel, nullptr);
  auto* root = dynamic_cast<BvCmpnt_Root*>(panel.get());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetName(), "panel");
  EXPECT_EQ(root->GetLayer(), 16);
  EXPECT_EQ(root->GetPosLock(false), 3u);
  EXPECT_EQ(root->GetHeadCode(), "int x;");
  EXPECT_EQ(ChildNames(*root), (std::vector<std::string>{"g1", "Widget", "Lost"}));

  // Resources: the first of a name stays; 512 bytes plain, 513 inflated.
  EXPECT_EQ(root->Resources().GetCount(), 3);
  BvCmpntResource* small = nullptr;
  ASSERT_TRUE(root->Resources().Lookup(L"SMALL", small));
  ASSERT_EQ(small->content.Size(), 512u);
  EXPECT_EQ(small->content.Data()[1], 10);
  BvCmpntResource* big = nullptr;
  ASSERT_TRUE(root->Resources().Lookup(L"BIG", big));
  ASSERT_EQ(big->content.Size(), 513u);
  EXPECT_EQ(big->content.Data()[512], uint8_t(512 * 13 + 1));
  BvCmpntResource* disk = nullptr;
  ASSERT_TRUE(root->Resources().Lookup(L"DISK", disk));
  EXPECT_EQ(disk->loaded, 0);

  // Properties: the duplicate target goes; values filled, the stray one
  // skipped.
  EXPECT_EQ(root->FindProperty(L"colour")->typeId, 1u);
  EXPECT_EQ(root->FindProperty(L"colour")->owner, root);
  EXPECT_EQ(root->GetStoredValueText("Colour"), "255");
  EXPECT_EQ(root->GetStoredValueText("mode"), "002");
  EXPECT_EQ(root->FindPropertyValue(L"ghost"), nullptr);
  const BvCmpntProperty* mode = root->FindProperty(L"MODE");
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->FindListIndex(root->FindPropertyValue(L"mode")->GetText().c_str()), 1);
  EXPECT_EQ(mode->parent->name, L"Modes");
  const BvCmpntProperty* pick = root->FindProperty(L"pick");
  std::vector<std::wstring> items;
  pick->GetListItems(items);
  EXPECT_EQ(items, (std::vector<std::wstring>{L"Alpha", L"Beta"}));
  int topNodes = 0;
  for (const BvCmpntProperty* n = root->PropertyRoot().firstChild; n; n = n->next) ++topNodes;
  EXPECT_EQ(topNodes, 2);
  EXPECT_EQ(root->GetFeatureFlags() & 0x13C3u, 0x11C3u);

  // Events, API entries, variables and macros: the first of a key stays.
  EXPECT_EQ(root->Events().GetCount(), 2);
  BvCmpntEv* init = nullptr;
  ASSERT_TRUE(root->Events().Lookup(FindEvent("Components", "Initialise"), init));
  EXPECT_EQ(init->target, L"Start");
  EXPECT_EQ(root->Apis().GetCount(), 1);
  EXPECT_EQ(root->FindApi(L"start")->type, 1u);
  ASSERT_EQ(root->Variables().GetCount(), 1);
  EXPECT_EQ(root->FindVariable(L"count")->isPublic, 1);
  EXPECT_EQ(root->Macros().GetCount(), 1);
  EXPECT_EQ(root->FindMacro(L"START")->keep, 0);

  // Groups and packs.
  BvCmpnt* g1 = root->FirstChild();
  EXPECT_TRUE(g1->IsGroup());
  EXPECT_EQ(g1->GetDisplayName(), "Group");
  BvCmpnt* pack = g1->FirstChild();
  ASSERT_NE(pack, nullptr);
  EXPECT_TRUE(pack->IsPack());
  EXPECT_FALSE(pack->IsGroup());
  EXPECT_FALSE(pack->IsVisible());
  EXPECT_STREQ(pack->GetArchiveClass(), "group");
  pack->PrepareCompile(true);
  EXPECT_STREQ(pack->GetArchiveClass(), "pack");

  // The built component: its header, and wrappers for the exposed part.
  auto* widget = dynamic_cast<BvCmpnt_Built*>(g1->NextSibling());
  ASSERT_NE(widget, nullptr);
  uint32_t version = 0;
  EXPECT_EQ(widget->GetRefFile(version), L"{7C0D-WIDGET}");
  EXPECT_EQ(version, 0x500228u);
  EXPECT_EQ(widget->GetDisplayName(), "Widget part");
  EXPECT_FALSE(widget->IsOffPanel());
  EXPECT_FALSE(widget->IsReady());
  EXPECT_EQ(widget->GetHalfExtents()[0], 0.5);
  EXPECT_EQ(widget->GetExposedComponent()->GetName(), "Inner");
  struct Wrapper {
    const wchar_t* name;
    const wchar_t* text;
    uint32_t type;
    const wchar_t* alt;
  };
  const Wrapper wrappers[] = {
      // The call text in the calculation's normal form.
      {L"Clear", L".return = Inner :: Clear (.a, .b)", 2, L"clr"},
      {L"Reset", L"Inner :: Reset ()", 1, L"Reset"},
  };
  for (const Wrapper& w : wrappers) {
    BvCmpntMacro* macro = widget->FindMacro(w.name);
    ASSERT_NE(macro, nullptr) << w.name;
    EXPECT_EQ(macro->owner, widget);
    PMCommand* icon = macro->flowline->GetFirst()->GetNext();
    auto* calc = dynamic_cast<PMCalculationCmd*>(icon);
    ASSERT_NE(calc, nullptr) << w.name;
    ASSERT_EQ(calc->LineCount(), 1u);
    EXPECT_EQ(calc->Line(0).GetText(), w.text);
    const BvCmpntApi* api = widget->FindApi(w.name);
    ASSERT_NE(api, nullptr) << w.name;
    EXPECT_EQ(api->type, w.type);
    EXPECT_EQ(api->alt, w.alt);
  }
  EXPECT_EQ(widget->FindMacro(L"clear")->flowline->GetParameterVariables().size(), 2u);
  EXPECT_EQ(widget->FindApi(L"Missing"), nullptr);  // no macro behind it
  EXPECT_EQ(widget->FindApi(L"Own"), nullptr);      // a macro of that name is there already
  EXPECT_EQ(widget->Macros().GetCount(), 3);

  // The unresolved reference.
  BvCmpnt* lost = widget->NextSibling();
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(lost->GetRefFile(version), L"{0000-MISSING}");
  EXPECT_EQ(version, 0x200100u);
  EXPECT_EQ(lost->GetDefinition(), nullptr);
  // Neither loaded nor listed: not a failed load.
  EXPECT_EQ(loads.failures, (std::vector<std::pair<std::wstring, bool>>{{L"{0000-MISSING}", false}}));
  EXPECT_EQ(host.NodeKind(static_cast<BvCmpnt_Ref*>(lost)->IconNode()), BvCmpntGfxNode::kBox);
}

TEST_F(ComponentArchive, BuiltAndReferenceKindsTrackTheirPrimitives) {
  const std::string prim = "<component class_type='t_prim' codename='p'" + std::string(kPlace) + ">" + kSections +
                           "</component>";
  const std::string deep = Element(
      "built", "",
      std::string(kSections) + "<component class_type='group' codename='g'" + kPlace + ">" + kSections + prim +
          "</component><definition guid='g' vmin='1' vmaj='1' visiblename='' description=''/>");
  // Linked below a group, the built component finds the primitive deep
  // below its own child.
  auto outer = LoadComponent("<root><component class_type='group' codename='o'" + std::string(kPlace) + ">" +
                             kSections + deep.substr(6, deep.size() - 13) + "</component></root>");
  ASSERT_NE(outer, nullptr);
  BvCmpnt* built = outer->FirstChild();
  ASSERT_NE(built, nullptr);
  EXPECT_TRUE(built->IsReady());
  EXPECT_EQ(built->GetHalfExtents()[2], 1.0);
  EXPECT_TRUE(built->IsOffPanel());  // not below a panel root
  EXPECT_EQ(built->GetDisplayName(), "c");

  BvCmpnt_Ref ref;
  EXPECT_FALSE(ref.IsReady());
  auto* group = new BvCmpnt_Group;
  host.LinkChild(&ref, group, nullptr);
  EXPECT_FALSE(ref.IsReady());
  EXPECT_EQ(ref.GetHalfExtents()[0], 0.5);
  host.LinkChild(group, new TestPrimitive, nullptr);
  EXPECT_TRUE(ref.IsReady());
  EXPECT_EQ(ref.GetHalfExtents()[1], 1.0);
}

// A value read into a component that is already linked reaches its
// relatives as a set value does: the enclosing component's qualified
// property, and a child's property through a "::" head. The values read
// while the tree is first loaded reach no one (each component is linked
// once it is read, and its children come after its values).
TEST_F(ComponentArchive, AValueReadIntoALinkedComponentReachesItsRelatives) {
  auto property = [](const std::string& target) {
    return "<property name='" + target + "' target='" + target + "' hidden='0' locked='0' typeid='1' info=''/>";
  };
  auto component = [&](const std::string& name, const std::string& target, const std::string& data,
                       const std::string& children = "") {
    return "<component class_type='group' codename='" + name + "'" + std::string(kPlace) + "><properties>" +
           property(target) + "</properties><values><value target='" + target + "' data='" + data +
           "'/></values><events/><apis/><variables/>" + children + "</component>";
  };
  struct Case {
    const char* label;
    std::string reread;  // the element read again into `into`
    bool intoChild;
    const char* relative;  // the component that should follow, "outer" or "inner"
    const char* target;
  };
  const std::vector<Case> cases = {
      {"linked below a parent", component("k", "colour", "7"), true, "outer", "k::colour"},
      {"holding a child", component("o", "k::colour", "7"), false, "inner", "colour"},
  };
  for (const Case& c : cases) {
    auto outer = LoadComponent("<root>" + component("o", "k::colour", "1", component("k", "colour", "2")) + "</root>");
    ASSERT_NE(outer, nullptr) << c.label;
    BvCmpnt* inner = outer->FirstChild();
    ASSERT_NE(inner, nullptr) << c.label;
    // The first load left each value as it was read.
    EXPECT_EQ(outer->GetStoredValueText("k::colour"), "1") << c.label;
    EXPECT_EQ(inner->GetStoredValueText("colour"), "2") << c.label;

    const std::string xml = "<root>" + c.reread + "</root>";
    CBvArchive archive;
    ASSERT_TRUE(archive.AttachBuffer(xml.c_str(), CBvArchive::kLoad)) << c.label;
    BvCmpnt* into = c.intoChild ? inner : outer.get();
    archive.LoadInto(L"component", *into);
    BvCmpnt* relative = std::string(c.relative) == "outer" ? outer.get() : inner;
    EXPECT_EQ(relative->GetStoredValueText(c.target), "7") << c.label;
  }
}

TEST_F(ComponentArchive, ClearDefinitionEmptiesEveryMember) {
  auto panel = LoadComponent(ReadFile(BELVOR_TEST_DATA_DIR "/components/panel.xml"));
  ASSERT_NE(panel, nullptr);
  panel->ClearDefinition();
  EXPECT_EQ(panel->Properties().GetCount(), 0);
  EXPECT_EQ(panel->CountValues(), 0);
  EXPECT_EQ(panel->PropertyRoot().firstChild, nullptr);
  EXPECT_EQ(panel->Macros().GetCount() + panel->Apis().GetCount() + panel->Events().GetCount() +
                panel->Variables().GetCount() + panel->Resources().GetCount(),
            0);
  // Only the head code and the shown children are left.
  EXPECT_EQ(panel->GetFeatureFlags() & ~0xA0u, 0u);
}

// What a lookup by UTF-8 target answered is kept until a value map
// changes: an answer (found or absent) asked again after each step of
// filing, emptying and making the maps is the map's answer at that step.
TEST_F(ComponentArchive, KeptValueLookupsFollowEveryFiling) {
  auto c = LoadComponent(Element("group", ""));
  ASSERT_NE(c, nullptr);
  BvCmpntProperty a, b;
  a.target = L"A";
  b.target = L"b";
  a.isProperty = b.isProperty = true;
  const auto answer = [&](const char* target) {
    const BvCmpntValue* value = c->FindPropertyValueUtf8(target);
    return value ? value->data : std::string("(none)");
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    const char *a, *b;  // the answers after the step
  };
  const Step steps[] = {
      {"nothing filed", [] {}, "(none)", "(none)"},
      {"maps made empty",
       [&] {
         c->PropertyRoot().AppendChild(new BvCmpntProperty());  // a node not filed yet
         c->PreparePropertyInserts();
       },
       "(none)", "(none)"},
      {"b filed", [&] { EXPECT_TRUE(c->InsertProperty(&b, "1")); }, "(none)", "1"},
      {"a filed", [&] { EXPECT_TRUE(c->InsertProperty(&a, "2")); }, "2", "1"},
      {"a taken again", [&] { EXPECT_TRUE(c->InsertProperty(&a, "3")); }, "3", "1"},
      {"emptied", [&] { c->ClearDefinition(); }, "(none)", "(none)"},
      {"emptied again", [&] { c->ClearDefinition(); }, "(none)", "(none)"},
      {"b filed anew", [&] { EXPECT_TRUE(c->InsertProperty(&b, "4")); }, "(none)", "4"},
  };
  for (const Step& step : steps) {
    step.act();
    // Asked twice: the second answer is the kept one.
    for (int twice = 0; twice < 2; ++twice) {
      EXPECT_EQ(answer("a"), step.a) << step.what;
      EXPECT_EQ(answer("B"), step.b) << step.what;
    }
  }
  // The records filed are the test's: the maps let go of them first.
  c->ClearDefinition();
}

// A component with many properties, a nested folder and a target taken
// twice: every node is filed with its value, and the maps keep answering
// (lookups by UTF-8 target included) while properties are removed, renamed
// and added past what loading filed, and after the definition is cleared.
TEST_F(ComponentArchive, ManyPropertiesLoadAndChangeAfterwards) {
  std::string properties = "<properties><property name='Outer' folder='#F1'>";
  for (int i = 0; i < 9; ++i)
    properties += "<property name='P" + std::to_string(i) + "' target='t" + std::to_string(i) +
                  "' hidden='0' locked='1' typeid='10' info='about " + std::to_string(i) + "'/>";
  properties += "<property name='Again' target='T3' hidden='0' locked='0' typeid='1' info=''/>"
                "<property name='Inner'><property name='Deep' target='deep' hidden='1' locked='0' typeid='16' "
                "info='' filter='000Off&#10;001On'/></property></property></properties>";
  std::string values = "<values>";
  for (int i = 0; i < 9; i += 2) values += "<value target='T" + std::to_string(i) + "' data='v" + std::to_string(i) + "'/>";
  values += "<value target='deep' data='001'/></values>";
  auto c = LoadComponent(Element("group", "", properties + values + "<events/><apis/><variables/>"));
  ASSERT_NE(c, nullptr);
  // Two folders and ten properties, the second "t3" gone.
  EXPECT_EQ(c->Properties().GetCount(), 12);
  EXPECT_EQ(c->CountValues(), 12);
  for (int i = 0; i < 9; ++i) {
    const std::string target = "t" + std::to_string(i);
    const BvCmpntValue* value = c->FindPropertyValueUtf8(target);
    ASSERT_NE(value, nullptr) << target;
    EXPECT_EQ(value->data, i % 2 ? "" : "v" + std::to_string(i)) << target;
    const BvCmpntProperty* p = c->FindProperty(Utf8ToUtf16(target));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->name, L"P" + std::to_wstring(i));
    EXPECT_EQ(p->info, L"about " + std::to_wstring(i));
    EXPECT_EQ(p->typeId, 10u);
    EXPECT_EQ(p->locked, 1);
  }
  const BvCmpntProperty* deep = c->FindProperty(L"DEEP");
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(deep->filter, L"000Off\n001On");
  EXPECT_EQ(deep->hidden, 1);
  EXPECT_EQ(deep->parent->name, L"Inner");
  EXPECT_EQ(deep->parent->target.size(), 9u);  // a made folder id
  EXPECT_EQ(c->FindPropertyValueUtf8("deep")->data, "001");
  // A clone of a read node has its texts.
  std::unique_ptr<BvCmpntProperty> copy(deep->Clone());
  EXPECT_EQ(copy->filter, deep->filter);
  EXPECT_EQ(copy->target, L"deep");

  EXPECT_TRUE(c->RemoveProperty(L"T0"));
  EXPECT_EQ(c->FindPropertyValueUtf8("t0"), nullptr);
  ASSERT_TRUE(c->RenameProperty(c->FindProperty(L"t2"), L"renamed"));
  EXPECT_EQ(c->FindPropertyValueUtf8("t2"), nullptr);
  EXPECT_EQ(c->FindPropertyValueUtf8("RENAMED")->data, "v2");
  BvCmpntProperty templ;
  for (int i = 0; i < 20; ++i) {
    templ.target = L"added" + std::to_wstring(i);
    c->AddProperty(&c->PropertyRoot(), templ, std::to_string(i).c_str(), false);
  }
  for (int i = 0; i < 20; ++i) EXPECT_EQ(c->FindPropertyValueUtf8("added" + std::to_string(i))->data, std::to_string(i));
  EXPECT_EQ(c->FindPropertyValueUtf8("t4")->data, "v4");
  EXPECT_EQ(c->CountValues(), 31);
  c->ClearDefinition();
  EXPECT_EQ(c->FindPropertyValueUtf8("t4"), nullptr);
  EXPECT_EQ(c->FindPropertyValueUtf8("added0"), nullptr);
}

// However few or many properties a component reads (the maps made for them
// hold the room of their entries with them or apart), each definition and
// value is its own, and the maps keep working as entries are added past
// that room, removed, renamed, cleared and filed again.
TEST_F(ComponentArchive, PropertyMapsOfEverySizeKeepTheirEntries) {
  for (const int count : {1, 2, 3, 4, 5, 8}) {
    SCOPED_TRACE(count);
    std::string properties = "<properties>", values = "<values>";
    for (int i = 0; i < count; ++i) {
      const std::string n = std::to_string(i);
      properties += "<property name='P" + n + "' target='target" + n + "' hidden='0' locked='0' typeid='10' info='i" +
                    n + "'/>";
      values += "<value target='TARGET" + n + "' data='value " + n + "'/>";
    }
    auto c = LoadComponent(
        Element("group", "", properties + "</properties>" + values + "</values><events/><apis/><variables/>"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Properties().GetCount(), count);
    EXPECT_EQ(c->CountValues(), count);
    const auto expectAll = [&](int from, int to, const std::string& prefix) {
      for (int i = from; i < to; ++i) {
        const std::string target = prefix + std::to_string(i);
        const BvCmpntValue* value = c->FindPropertyValueUtf8(target);
        ASSERT_NE(value, nullptr) << target;
        const BvCmpntProperty* definition = c->FindProperty(Utf8ToUtf16(target));
        ASSERT_NE(definition, nullptr) << target;
        EXPECT_EQ(definition->owner, c.get());
        EXPECT_EQ(Utf16ToUtf8(std::wstring(definition->target)), target);
        if (prefix == "target") {
          EXPECT_EQ(value->data, "value " + std::to_string(i));
          EXPECT_EQ(definition->info, L"i" + std::to_wstring(i));
        } else {
          EXPECT_EQ(value->data, std::to_string(i));
        }
      }
    };
    expectAll(0, count, "target");

    BvCmpntProperty templ;
    templ.isProperty = 1;
    for (int i = 0; i < 6; ++i) {
      templ.target = L"added" + std::to_wstring(i);
      c->AddProperty(&c->PropertyRoot(), templ, std::to_string(i).c_str(), false);
    }
    expectAll(0, count, "target");
    expectAll(0, 6, "added");
    EXPECT_TRUE(c->RemoveProperty(L"target0"));
    EXPECT_EQ(c->FindPropertyValueUtf8("target0"), nullptr);
    EXPECT_EQ(c->FindProperty(L"target0"), nullptr);
    ASSERT_TRUE(c->RenameProperty(c->FindProperty(L"added0"), L"renamed"));
    EXPECT_EQ(c->FindPropertyValueUtf8("renamed")->data, "0");
    expectAll(1, count, "target");
    expectAll(1, 6, "added");
    EXPECT_EQ(c->CountValues(), count + 5);

    c->ClearDefinition();
    EXPECT_EQ(c->CountValues(), 0);
    EXPECT_EQ(c->FindPropertyValueUtf8("target1"), nullptr);
    templ.target = L"again";
    c->AddProperty(&c->PropertyRoot(), templ, "x", false);
    EXPECT_EQ(c->FindPropertyValueUtf8("AGAIN")->data, "x");
  }
}

}  // namespace

namespace {

// The API entries, variables and macros of one loaded component: each kind
// keeps working on its own (filed, found, removed, refilled) whichever
// other kinds were read with it, and a kind none of whose records was filed
// holds no table.
TEST_F(ComponentArchive, MemberKindsReadTogetherLiveAndGoApart) {
  const std::string api = "<api name='Set' alt='' type='1'/><api name='SET' alt='' type='2'/>";
  const std::string variable =
      "<variable public='1'><def class_type='variable' name='level' type='s16' description='' isconst='0' "
      "isinit='0' usrinit='' setinit=''/></variable>";
  const std::string macro =
      "<macro><flowline class_type='flowline' name='Set' description=''><return name='r' type='s16' "
      "description='' isconst='0' isinit='0' usrinit='' setinit=''/></flowline></macro>";
  // A macro that holds no flowline is not filed.
  const std::string emptyMacro = "<macro/>";
  struct Case {
    const char* label;
    std::string apis, variables, macros;
    int apiCount, variableCount, macroCount;
  };
  const Case cases[] = {
      {"all three", api, variable, macro, 1, 1, 1},
      {"API entries and macros", api, "", macro, 1, 0, 1},
      {"variables alone", "", variable, "", 0, 1, 0},
      {"API entries alone", api, "", "", 1, 0, 0},
      {"macros alone", "", "", macro, 0, 0, 1},
      {"macros none of which is filed", api, variable, emptyMacro, 1, 1, 0},
      {"nothing filed but API entries", api, "", emptyMacro + emptyMacro, 1, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    auto c = LoadComponent(Element("group", "",
                                   "<properties/><values/><events/><apis>" + k.apis + "</apis><variables>" +
                                       k.variables + "</variables><macros>" + k.macros + "</macros>"),
                           false);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Apis().GetCount(), k.apiCount);
    EXPECT_EQ(c->Variables().GetCount(), k.variableCount);
    EXPECT_EQ(c->Macros().GetCount(), k.macroCount);
    EXPECT_EQ(c->Apis().HasTable(), k.apiCount > 0);
    EXPECT_EQ(c->Variables().HasTable(), k.variableCount > 0);
    EXPECT_EQ(c->Macros().HasTable(), k.macroCount > 0);
    if (k.apiCount) {
      EXPECT_EQ(c->FindApi(L"set")->type, 1u);  // the first of a name wins
    }
    if (k.variableCount) {
      EXPECT_NE(c->FindVariable(L"LEVEL"), nullptr);
    }
    if (k.macroCount) {
      EXPECT_NE(c->FindMacro(L"set()"), nullptr);
    }

    // One kind emptied and filled again past its first node while the
    // others keep theirs.
    EXPECT_EQ(c->Apis().Remove(L"SET"), k.apiCount > 0);
    EXPECT_FALSE(c->Apis().HasTable());
    for (int i = 0; i < 6; ++i) c->SetApi(L"api" + std::to_wstring(i), 3, L"");
    EXPECT_EQ(c->Apis().GetCount(), 6);
    EXPECT_EQ(c->FindApi(L"API5")->type, 3u);
    if (k.variableCount) {
      EXPECT_NE(c->FindVariable(L"level"), nullptr);
    }
    if (k.macroCount) {
      EXPECT_NE(c->FindMacro(L"Set"), nullptr);
      const std::wstring more = L"More";
      ASSERT_NE(c->CreateMacro(&more, nullptr), nullptr);
      EXPECT_TRUE(c->RemoveMacro(L"set"));
      EXPECT_NE(c->FindMacro(L"more"), nullptr);
    }
    if (k.variableCount) {
      EXPECT_TRUE(c->RemoveVariable(L"level"));
      EXPECT_EQ(c->FindVariable(L"level"), nullptr);
    }
    EXPECT_EQ(c->FindApi(L"api0")->type, 3u);
    c->ClearDefinition();
    EXPECT_EQ(c->Apis().GetCount() + c->Variables().GetCount() + c->Macros().GetCount(), 0);
    c->SetApi(L"again", 4, L"");
    EXPECT_EQ(c->FindApi(L"AGAIN")->type, 4u);
  }
}

// Loaded API entries, variables and macros, however many (some stand in
// one block with their component's tables, the rest in blocks of their
// own), duplicates among them: each is filed or refused as it was read, and
// each lives on through a copy that shares it after its component goes,
// and goes once, in any order.
TEST_F(ComponentArchive, LoadedMembersOutliveTheirComponentThroughCopies) {
  const auto api = [](int i, const char* name = nullptr) {
    return "<api name='" + (name ? std::string(name) : "a" + std::to_string(i)) + "' alt='' type='" +
           std::to_string(i) + "'/>";
  };
  const auto variable = [](int i) {
    return "<variable public='1'><def class_type='variable' name='v" + std::to_string(i) +
           "' type='s16' description='' isconst='0' isinit='0' usrinit='' setinit=''/></variable>";
  };
  const auto macro = [](int i) {
    return "<macro><flowline class_type='flowline' name='m" + std::to_string(i) + "' description=''/></macro>";
  };
  struct Case {
    int apis, variables, macros;
    // Remove the copies' entries before the copy goes, last first.
    bool removeLastFirst;
  };
  const Case cases[] = {
      {1, 1, 1, false}, {2, 0, 3, true}, {0, 4, 2, false}, {12, 12, 12, true}, {3, 30, 1, false},
      // One kind alone: its table and records stand in one block too, as
      // many records as it has room for.
      {5, 0, 0, false}, {0, 12, 0, true}, {0, 0, 9, true}, {0, 0, 1, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.apis << " " << k.variables << " " << k.macros);
    std::string apis, variables, macros;
    for (int i = 0; i < k.apis; ++i) apis += api(i) + (i == 0 ? api(99, "A0") : "");  // "A0" is refused
    for (int i = 0; i < k.variables; ++i) variables += variable(i) + (i == 0 ? variable(0) : "");
    for (int i = 0; i < k.macros; ++i) macros += macro(i) + (i == 0 ? macro(0) + "<macro/>" : "");
    auto source = LoadComponent(Element("group", "",
                                        "<properties/><values/><events/><apis>" + apis + "</apis><variables>" +
                                            variables + "</variables><macros>" + macros + "</macros>"),
                                false);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->Apis().GetCount(), k.apis);
    ASSERT_EQ(source->Variables().GetCount(), k.variables);
    ASSERT_EQ(source->Macros().GetCount(), k.macros);
    if (k.apis) {
      EXPECT_EQ(source->FindApi(L"a0")->type, 0u);  // the first of a name wins
    }

    // The first of each kind goes while the others stay; the others pass
    // to the copy when the source goes.
    if (k.apis) {
      EXPECT_TRUE(source->Apis().Remove(L"A0"));
    }
    if (k.variables) {
      EXPECT_TRUE(source->RemoveVariable(L"v0"));
    }
    if (k.macros) {
      EXPECT_TRUE(source->RemoveMacro(L"m0"));
    }
    auto copy = std::make_unique<BvCmpnt_Group>();
    copy->Apis().CopyFrom(source->Apis());
    copy->Variables().CopyFrom(source->Variables());
    copy->Macros().CopyFrom(source->Macros());
    source.reset();
    for (int i = 1; i < k.apis; ++i) {
      const std::wstring name = L"a" + std::to_wstring(i);
      BvCmpntApi* entry = copy->FindApi(name);
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->name, name);
      EXPECT_EQ(entry->type, static_cast<uint32_t>(i));
      EXPECT_EQ(entry->owner, copy.get());
    }
    for (int i = 1; i < k.variables; ++i) {
      BvCmpntVar* entry = copy->FindVariable(L"V" + std::to_wstring(i));
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->GetName(), L"v" + std::to_wstring(i));
      EXPECT_EQ(entry->owner, copy.get());
    }
    for (int i = 1; i < k.macros; ++i) {
      BvCmpntMacro* entry = copy->FindMacro(L"M" + std::to_wstring(i));
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->flowline->GetName(), L"m" + std::to_wstring(i));
      EXPECT_EQ(entry->owner, copy.get());
    }
    EXPECT_EQ(copy->FindApi(L"a0"), nullptr);
    EXPECT_EQ(copy->FindVariable(L"v0"), nullptr);
    EXPECT_EQ(copy->FindMacro(L"m0"), nullptr);
    if (k.removeLastFirst) {
      for (int i = k.apis - 1; i >= 1; --i) EXPECT_TRUE(copy->Apis().Remove(L"A" + std::to_wstring(i)));
      for (int i = k.variables - 1; i >= 1; --i) EXPECT_TRUE(copy->RemoveVariable(L"v" + std::to_wstring(i)));
      for (int i = k.macros - 1; i >= 1; --i) EXPECT_TRUE(copy->RemoveMacro(L"m" + std::to_wstring(i)));
    }
    copy.reset();  // frees each record and block once (the sanitizer run checks it)
  }
}

// The API entries, variables and macros are read from the first section of
// each name, in whatever order the sections stand and whatever stands
// between them.
TEST_F(ComponentArchive, EachMemberSectionIsTheFirstOfItsName) {
  const auto api = [](const std::string& name) { return "<apis><api name='" + name + "' alt='' type='1'/></apis>"; };
  const auto variable = [](const std::string& name) {
    return "<variables><variable public='1'><def class_type='variable' name='" + name +
           "' type='s16' description='' isconst='0' isinit='0' usrinit='' setinit=''/></variable></variables>";
  };
  const auto macro = [](const std::string& name) {
    return "<macros><macro><flowline class_type='flowline' name='" + name + "' description=''/></macro></macros>";
  };
  struct Case {
    std::string sections;
    const wchar_t *api, *variable, *macro;
  };
  const Case cases[] = {
      {api("a1") + variable("v1") + macro("m1"), L"a1", L"v1", L"m1"},
      {api("a1") + variable("v1") + variable("v2") + macro("m1") + macro("m2"), L"a1", L"v1", L"m1"},
      {variable("v1") + api("a1") + variable("v2") + macro("m1"), L"a1", L"v1", L"m1"},
      {macro("m1") + api("a1") + variable("v1") + macro("m2"), L"a1", L"v1", L"m1"},
      {api("a1") + "<other/>" + variable("v1") + "<other/>" + macro("m1"), L"a1", L"v1", L"m1"},
      {api("a1") + macro("m1") + variable("v1"), L"a1", L"v1", L"m1"},
      {"<APIS><api name='a1' alt='' type='1'/></APIS>" + variable("v1") + macro("m1"), L"a1", L"v1", L"m1"},
      {api("a1") + api("a2") + variable("v1") + macro("m1"), L"a1", L"v1", L"m1"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sections);
    auto c = LoadComponent(Element("group", "", "<properties/><values/><events/>" + k.sections), false);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Apis().GetCount(), 1);
    EXPECT_EQ(c->Variables().GetCount(), 1);
    EXPECT_EQ(c->Macros().GetCount(), 1);
    EXPECT_NE(c->FindApi(k.api), nullptr);
    EXPECT_NE(c->FindVariable(k.variable), nullptr);
    EXPECT_NE(c->FindMacro(k.macro), nullptr);
  }
}

}  // namespace
