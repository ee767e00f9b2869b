// Member records (property definitions, list texts, code forms, resources,
// API entries) and the member maps (filing, inheritance, sharing, copying).
#include "components/model/members.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/sixbit.h"
#include "components/events/events.h"
#include "components/model/cmpnt.h"
#include "components/model/elementreader.h"
#include "components/model/membermap.h"
#include "flowchart/icons/call.h"
#include "flowchart/model/flowline.h"
#include "components/model/loadhost.h"
#include "load_doubles.h"
#include "base/text/convert.h"
#include "platform/sys/file.h"
#include "platform/sys/folders.h"
#include "uiseam/appmessagebox.h"
#include "support/cmpnt_doubles.h"

namespace {

using cmpnttest::LoadHostDouble;

// Loads one record from the attributes (and body) of an element.
template <class Record>
void LoadRecord(Record& record, const std::string& element, bool strict = true) {
  // The element is put inside a root element and its own name is cut from its text: in
  // "<macro><flowline" the first of blank, slash or bracket is at 6, so five characters from 1
  // give "macro". The block enters that element, and the record then reads the attributes. A
  // failed assertion leaves only this helper, not the calling test.
  CBvArchive ar;
  if (!strict) ar.SetNonStrict();
  ASSERT_TRUE(ar.AttachBuffer(("<root>" + element + "</root>").c_str(), CBvArchive::kLoad));
  const std::string name = element.substr(1, element.find_first_of(" />") - 1);
  CBvArchiveBlock block(ar, name.c_str());
  record.Serialize(ar);
}

// ---------------------------------------------------------------------------
// Property definitions.

TEST(PropertyTypes, TypeIdsGiveVarTypesDefaultsAndCode) {
  struct Case {
    uint32_t id;
    uint32_t varType;
    const char* defaultText;
    const wchar_t* value;
    const wchar_t* code;
  };
  // The rows with id 16 show a decimal reading: "005" becomes 5, and " 0x7" becomes 0 because the
  // digits end at the x. Ids 3 and 10 give a quoted text with inner quotes escaped, while ids 0
  // and 22 pass the text through. The component name "nobody" matches nothing and gives 0.
  const Case cases[] = {
      {0, 0, "", L"a\"b", L"a\"b"},
      {1, 0x420, "0", L"255", L"255"},
      {3, 0x20000208, "", L"Sans", L"\"Sans\""},
      {5, 0x408, "", L"", L""},
      {6, 0x810, "-1", L"3", L"3"},
      {10, 0x20000208, "", L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {16, 0x810, "000", L"005", L"5"},
      {16, 0x810, "000", L" 0x7", L"0"},
      {16, 0x810, "000", L"-12", L"-12"},
      {17, 0x10000420, "0", L"nobody", L"0"},
      {21, 0x410, "0", L"7", L"7"},
      {22, 0, "", L"x", L"x"},
  };
  auto* owner = new BvCmpnt;
  owner->SetName("self");
  auto* parent = new BvCmpnt;  // not a whole component: the owner's name is the scope
  owner->links.LinkAfter(parent, nullptr);
  for (const Case& c : cases) {
    BvCmpntProperty p;
    p.isProperty = 1;
    p.typeId = c.id;
    p.owner = owner;
    EXPECT_EQ(p.GetVarType(), c.varType) << c.id;
    EXPECT_EQ(BvCmpntProperty::DefaultValueText(c.id), c.defaultText) << c.id;
    EXPECT_EQ(p.ValueToCode(c.value), c.code) << c.id;
  }
  BvCmpntProperty self;
  self.isProperty = 1;
  self.typeId = 17;
  self.owner = owner;
  // The name is matched without regard to case, and the code for a component is its handle in
  // decimal.
  EXPECT_EQ(self.ValueToCode(L"SELF"), std::to_wstring(owner->GetHandle()));
  // A record made without further settings is a folder: it has no variable type and gives no code.
  // A property of type id 0 also has variable type 0, but hands its text through.
  BvCmpntProperty folder;
  EXPECT_EQ(folder.GetVarType(), 0u);
  EXPECT_EQ(folder.ValueToCode(L"x"), L"");
  delete parent;
}

TEST(PropertyTypes, ComponentValuesNameASiblingInsideTheNearestWholeComponent) {
  cmpnttest::TreeHostDouble host;
  cmpnttest::InstalledTreeHost installed(&host);
  // Answers that it is a whole component, which is where the search for the scope of a name stops;
  // a plain BvCmpnt would not end it, as the test above relies on.
  struct Whole : BvCmpnt {
    bool IsComponent() const override { return true; }
  };
  Whole top;
  auto* owner = new BvCmpnt;
  auto* lamp = new BvCmpnt;
  lamp->SetName("Lamp");
  owner->links.LinkAfter(&top, nullptr);
  lamp->links.LinkAfter(&top, nullptr);
  BvCmpntProperty p;
  p.isProperty = 1;
  p.typeId = 17;
  p.owner = owner;
  EXPECT_EQ(p.ValueToCode(L"lamp"), std::to_wstring(lamp->GetHandle()));
  EXPECT_EQ(p.ValueToCode(L"none"), L"0");
  // Without an owner there is no scope to search, so the text comes back unchanged instead of as
  // 0, the answer for a name not found.
  p.owner = nullptr;
  EXPECT_EQ(p.ValueToCode(L"lamp"), L"lamp");
}

TEST(PropertyLists, ItemsKeysAndIndexes) {
  BvCmpntProperty p;
  p.isProperty = 1;
  // Each line is a key of three characters followed by the item. Both kinds of line break separate
  // lines, and the one at the end adds no empty third item.
  p.filter = L"001First\r\n002Second\n";
  std::vector<std::wstring> items, keys;
  p.GetListItems(items);
  p.GetListKeys(keys);
  EXPECT_EQ(items, (std::vector<std::wstring>{L"First", L"Second"}));
  EXPECT_EQ(keys, (std::vector<std::wstring>{L"001", L"002"}));
  p.typeId = 16;
  // Type id 16 compares keys as numbers, so "2" finds "002" at index 1. Empty and null texts are
  // not read as 0 but find nothing.
  EXPECT_EQ(p.FindListIndex(L"2"), 1);
  EXPECT_EQ(p.FindListIndex(L""), -1);
  EXPECT_EQ(p.FindListIndex(nullptr), -1);
  p.typeId = 12;
  // Under type id 12 the keys are texts: "2" is not "002". Blanks in front are only padding, which
  // is why "b" finds "  b" below.
  EXPECT_EQ(p.FindListIndex(L"2"), -1);
  p.filter = L"  aAlpha\n  bBeta";
  EXPECT_EQ(p.FindListIndex(L"b"), 1);
}

TEST(PropertyLists, ComposeAndBuild) {
  std::wstring out;
  // The given key 7 is padded to three characters with zeros. The second item has no key and gets
  // its own index, 001.
  BvCmpntProperty::ComposeListText(out, {L"7"}, {L"a", L"b"}, true);
  EXPECT_EQ(out, L"007a\n001b");
  // With false the given key is padded with blanks, but a key made from an index still gets zeros.
  // The line break at the end of an item is cut, as it would start another line.
  BvCmpntProperty::ComposeListText(out, {L"7"}, {L"a", L"b\r\n"}, false);
  EXPECT_EQ(out, L"  7a\n001b");
  // The key lines are "abcd", an empty one and "x". The first is cut to three characters, the
  // empty one gives way to the index 001, and the last is padded with blanks. In the items, "\n\r"
  // counts as one break, so there are three and not four.
  EXPECT_EQ(BvCmpntProperty::BuildListText(L"abcd\r\n\r\nx", L"one\rtwo\n\rthree"), L"abcone\n001two\n  xthree");
  EXPECT_EQ(BvCmpntProperty::BuildListText(L"", L"a\nb"), L"000a\n001b");
}

TEST(PropertyArchive, PropertiesAndFoldersLoad) {
  BvCmpntProperty folder;
  const uint32_t before = BvCmpntProperty::PeekFolderCounter();
  LoadRecord(folder,
             "<property name='F' hidden='1' layout='grid'>"
             "<property name='A' target='' hidden='0' locked='1' typeid='14' info='i'/>"
             "<property name='Sub'><property name='B' target='b' hidden='0' locked='0' hexview='1' typeid='12' "
             "info='' filter='001x' expansion='e'/></property>"
             "</property>");
  // Having no target attribute is what makes the element a folder. A folder keeps its layout text
  // in the field that holds a property's filter.
  EXPECT_EQ(folder.isProperty, 0);
  EXPECT_EQ(folder.hidden, 1);
  EXPECT_EQ(folder.filter, L"grid");
  EXPECT_EQ(folder.hasExtra, 1);
  ASSERT_NE(folder.firstChild, nullptr);
  const BvCmpntProperty* a = folder.firstChild;
  EXPECT_EQ(a->isProperty, 1);  // an empty target is still a property
  EXPECT_EQ(a->target, L"");
  EXPECT_EQ(a->locked, 1);
  EXPECT_EQ(a->hexview, 0);
  EXPECT_EQ(a->typeId, 14u);
  const BvCmpntProperty* sub = a->next;
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->isProperty, 0);
  // A folder without a stored id keeps the fresh one of the counter.
  EXPECT_EQ(sub->target.size(), 9u);
  EXPECT_EQ(sub->target[0], L'#');
  EXPECT_GE(BvCmpntProperty::PeekFolderCounter(), before + 2);
  const BvCmpntProperty* b = sub->firstChild;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->hexview, 1);
  EXPECT_EQ(b->expansion, L"e");
  EXPECT_EQ(b->hasExtra, 1);
  EXPECT_EQ(b->parent, sub);

  // Copy and delete keep the shape and free every node.
  BvCmpntProperty copy;
  CopyPropertySubtree(&folder, &copy);
  ASSERT_NE(copy.firstChild, nullptr);
  EXPECT_EQ(copy.firstChild->next->firstChild->target, L"b");
  // The copied child points to the copied folder, not to the one it was copied from; otherwise
  // deleting either tree would leave the other with a dangling parent.
  EXPECT_EQ(copy.firstChild->next->firstChild->parent, copy.firstChild->next);
  // Both top nodes are locals, so the call must free what hangs below them and leave the nodes
  // themselves, with no first child.
  DeletePropertySubtree(&copy);
  DeletePropertySubtree(&folder);
  EXPECT_EQ(folder.firstChild, nullptr);
}

// A node keeps the texts it reads together; each stays its own: changing,
// reading again, copying and deleting one node leaves every other text as
// it was.
TEST(PropertyArchive, TextsReadTogetherStayApart) {
  // The number the next node will take, read before any node is made; the end of the test compares
  // a later number with it.
  const uint32_t number = BvCmpntProperty::PeekFolderCounter();
  // Made on the heap so that it can be deleted while its clone lives on, which shows that the
  // clone's texts do not lie in the node's storage.
  auto* node = new BvCmpntProperty(BvCmpntProperty::ForReading{});
  LoadRecord(*node,
             "<property name='Farbe &#xE4;' target='colour' hidden='0' locked='0' typeid='1' info='the colour' "
             "filter='000Off&#10;001On' expansion='x' initialiser='y'/>");
  EXPECT_EQ(node->name, L"Farbe \u00E4");
  EXPECT_EQ(node->target, L"colour");
  EXPECT_EQ(node->info, L"the colour");
  EXPECT_EQ(node->filter, L"000Off\n001On");
  EXPECT_EQ(node->expansion, L"x");
  EXPECT_EQ(node->initialiser, L"y");
  node->info = L"changed";
  // The new text is a view into the old one, so the assignment must not give up the old characters
  // before it has copied the six of "000Off".
  node->filter = node->filter.view().substr(0, 6);
  EXPECT_EQ(node->name, L"Farbe \u00E4");
  EXPECT_EQ(node->target, L"colour");
  EXPECT_EQ(node->filter, L"000Off");
  std::unique_ptr<BvCmpntProperty> copy(node->Clone());
  delete node;
  EXPECT_EQ(copy->name, L"Farbe \u00E4");
  EXPECT_EQ(copy->info, L"changed");
  EXPECT_EQ(copy->filter, L"000Off");
  EXPECT_EQ(copy->initialiser, L"y");

  // Read again as a folder without an id, a node read fresh takes the id of
  // the number it took when it was made; one that has an id keeps it.
  LoadRecord(*copy, "<property name='F'/>");
  EXPECT_EQ(copy->name, L"F");
  EXPECT_EQ(copy->target, L"colour");
  EXPECT_EQ(copy->initialiser, L"y");  // not read for a folder
  BvCmpntProperty fresh(BvCmpntProperty::ForReading{});
  // The fresh node took its number when it was made, so the counter already stands one beyond it.
  // Reading the folder without an id must then use that number and not draw another.
  const uint32_t taken = BvCmpntProperty::PeekFolderCounter() - 1;
  LoadRecord(fresh, "<property name='G'/>");
  wchar_t id[16];
  std::swprintf(id, 16, L"#%.8X", taken);
  EXPECT_EQ(fresh.target, id);
  EXPECT_GT(taken, number);
}

// A node read as a folder's child is made with its texts in one go; it holds
// what a node read in place holds, whichever texts the element has.
TEST(PropertyArchive, ANodeReadAsAChildHoldsWhatANodeReadInPlaceHolds) {
  const std::string elements[] = {
      "<property name='Farbe &#xE4;' target='colour' hidden='1' locked='0' typeid='1' info='the colour' "
      "filter='000Off&#10;001On' expansion='x' initialiser='y'/>",
      "<property name='' target='t' hidden='0' locked='1' hexview='1' typeid='16' info=''/>",
      "<property name='A long name of a property, longer than eight' target='a.b' hidden='0' locked='0' "
      "typeid='3' info='&#x4E2D;&#x6587;' filter=''/>",
      "<property name='F' folder='#00ABCDEF' hidden='1' layout='grid'/>",
      "<property name='' folder=''/>",
      "<property name='G' layout=''/>",
  };
  // Each text as it stands and as its terminated characters read.
  const auto texts = [](const BvCmpntProperty& n) {
    std::vector<std::wstring> all;
    // The target is left out because a folder without a stored id gets a different one for each
    // node; it is compared on its own below.
    for (const BvCompactText* t : {&n.name, &n.info, &n.filter, &n.expansion, &n.initialiser}) {
      all.push_back(t->str());
      // str() goes by the kept length and c_str() by the terminator, so texts that run into each
      // other or lack their end would differ here.
      all.emplace_back(t->c_str());
    }
    return all;
  };
  for (const std::string& element : elements) {
    SCOPED_TRACE(element);
    BvCmpntProperty inPlace(BvCmpntProperty::ForReading{});
    LoadRecord(inPlace, element);
    BvCmpntProperty folder;
    // The same element is read once more as the child of a folder, the other way a node comes into
    // being; everything but a made-up id must agree with the node read in place.
    LoadRecord(folder, "<property name='top'>" + element + "</property>");
    const BvCmpntProperty* child = folder.firstChild;
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->next, nullptr);
    EXPECT_EQ(texts(*child), texts(inPlace));
    // A folder without an id of its own has the id of its own number.
    if (!inPlace.isProperty && element.find("folder=") == std::string::npos) {
      EXPECT_EQ(child->target.size(), 9u);
      EXPECT_EQ(child->target[0], L'#');
    } else {
      EXPECT_EQ(child->target, inPlace.target);
    }
    EXPECT_EQ(child->isProperty, inPlace.isProperty);
    EXPECT_EQ(child->hidden, inPlace.hidden);
    EXPECT_EQ(child->locked, inPlace.locked);
    EXPECT_EQ(child->hexview, inPlace.hexview);
    EXPECT_EQ(child->typeId, inPlace.typeId);
    EXPECT_EQ(child->hasExtra, inPlace.hasExtra);
    // Its texts are its own: a copy and a change leave the others alone.
    std::unique_ptr<BvCmpntProperty> copy(child->Clone());
    EXPECT_EQ(texts(*copy), texts(inPlace));
    DeletePropertySubtree(&folder);
    // The child is gone with its folder by now, so only the clone may be read, and it must still
    // hold all five texts.
    EXPECT_EQ(texts(*copy), texts(inPlace));
  }
}

TEST(PropertyArchive, DeeplyNestedFoldersAreRefused) {
  std::string xml;
  // 400 nested folders are meant to go beyond the depth limit, so that the strict reading has
  // something to refuse.
  for (int i = 0; i < 400; ++i) xml += "<property name='f'>";
  for (int i = 0; i < 400; ++i) xml += "</property>";
  BvCmpntProperty strict;
  EXPECT_THROW(LoadRecord(strict, xml), CBvArchiveException);
  // The nodes read before the exception stay attached to the top node, and they still have to be
  // freed.
  DeletePropertySubtree(&strict);
  BvCmpntProperty lenient;
  // A lenient archive does not throw; it reads the levels within the limit and ends there, leaving
  // a usable tree.
  LoadRecord(lenient, xml, false);
  int depth = 0;
  // Follows the first child downwards, counting the levels below the top node, which is not
  // counted itself.
  for (const BvCmpntProperty* n = &lenient; n->firstChild; n = n->firstChild) ++depth;
  EXPECT_LE(depth, bvcmp::kMaxLoadDepth);
  DeletePropertySubtree(&lenient);
}

TEST(MemberRecords, ApiEntriesPreferGenerateAndSimulate) {
  BvCmpntApi api;
  // Both pairs are given at once to show which wins: generate goes before name, and simulate
  // before alt. Without a proto attribute the field reads as 1, so only an explicit '0' clears it,
  // as in the second entry.
  LoadRecord(api, "<api generate='Gen' simulate='Sim' name='N' alt='A' type='6'/>");
  EXPECT_EQ(api.name, L"Gen");
  EXPECT_EQ(api.alt, L"Sim");
  EXPECT_EQ(api.type, 6u);
  EXPECT_EQ(api.proto, 1);
  BvCmpntApi plain;
  LoadRecord(plain, "<api name='N' alt='A' type='1' proto='0' enumfilter='e'/>");
  EXPECT_EQ(plain.name, L"N");
  EXPECT_EQ(plain.proto, 0);
  EXPECT_EQ(plain.enumfilter, L"e");
}

TEST(MemberRecords, AMacroTakesOnlyAFlowline) {
  BvCmpntMacro macro;
  LoadRecord(macro, "<macro keep='1'><flowline class_type='flowline' name='Go' description=''/></macro>");
  EXPECT_EQ(macro.keep, 1);
  EXPECT_EQ(macro.GetName(), L"Go");
  BvCmpntMacro icon;
  EXPECT_THROW(LoadRecord(icon, "<macro><flowline class_type='calculation'/></macro>"), CBvArchiveException);
  // The object of the wrong class is not adopted: after the exception the macro has no flowline,
  // so nothing half loaded stays behind.
  EXPECT_EQ(icon.flowline, nullptr);
}

// The class a load's object is told by answers what dynamic_cast answers,
// whichever classes came before it: the kept classes of earlier objects
// never let an object of another class through, and a class that is not
// kept yet is still told right.
namespace castcheck {
struct Base : CBvArchiveObj {};
struct Kind : Base {};
struct OtherKind : Base {};
struct Unrelated : CBvArchiveObj {};
// An object with a second base in front of its archive object, so that a
// cast moves the pointer.
struct Mixin {
  // The virtual destructor gives the class its own place for type information, and with the field
  // it takes up room in front of the second base.
  virtual ~Mixin() = default;
  int spare = 0;
};
// The archive object inside lies behind the Mixin part, so a pointer to it differs from one to the
// whole object. Answering with the pointer as it came in would be wrong here even when the class
// is right.
struct Shifted : Mixin, Base {};
}  // namespace castcheck

TEST(MemberRecords, LoadedObjectsAreToldAsDynamicCastTellsThem) {
  using namespace castcheck;
  Base base;
  Kind kind;
  OtherKind other;
  Unrelated unrelated;
  Shifted shifted;
  // The null entry must come back as null, as dynamic_cast gives it, and must not disturb the
  // answers for the objects after it.
  CBvArchiveObj* const objects[] = {&base, &kind, &other, &unrelated, static_cast<Base*>(&shifted), nullptr};
  // Every order of three objects, so each object comes after each pair of
  // classes that may be kept.
  for (CBvArchiveObj* a : objects)
    for (CBvArchiveObj* b : objects)
      for (CBvArchiveObj* c : objects)
        for (CBvArchiveObj* o : {a, b, c, a}) {
          EXPECT_EQ(bvcmp::LoadedAs<Base>(o), dynamic_cast<Base*>(o));
          EXPECT_EQ(bvcmp::LoadedAs<Kind>(o), dynamic_cast<Kind*>(o));
          EXPECT_EQ(bvcmp::LoadedAs<Shifted>(o), dynamic_cast<Shifted*>(o));
        }
}

// A macro's "keep" and a variable's "public" read as numbers (the name in
// any case), and as 0 when missing.
TEST(MemberRecords, MacroAndVariableFlags) {
  struct Case {
    std::string keep, pub;
    uint8_t flag;
  };
  // '0x10' is read as hexadecimal 16 but kept as 1, so the flag says only that the number is not
  // zero. Text that is no number reads as 0, and another attribute, before it or alone, does not
  // count.
  const Case cases[] = {
      {"", "", 0},
      {" KEEP='1'", " PUBLIC='1'", 1},
      {" other='1'", " other='1'", 0},
      {" keep='0x10'", " public='0x10'", 1},
      {" a='7' Keep='1'", " a='7' Public='1'", 1},
      {" keep='abc'", " public='abc'", 0},
  };
  for (const Case& c : cases) {
    BvCmpntMacro macro;
    LoadRecord(macro, "<macro" + c.keep + "><flowline class_type='flowline' name='Go' description=''/></macro>");
    EXPECT_EQ(macro.keep, c.flag) << c.keep;
    BvCmpntVar var;
    LoadRecord(var, "<variable" + c.pub +
                        "><def class_type='variable' name='v' type='s16' description='' isconst='0' isinit='0' "
                        "usrinit='' setinit=''/></variable>");
    EXPECT_EQ(var.isPublic, c.flag) << c.pub;
    ASSERT_NE(var.variable, nullptr);
    EXPECT_EQ(var.variable->GetQualifiedName(), L"v");
  }
}

TEST(MemberRecords, StoringShowsCriticalErrorAndWritesNothing) {
  HeadlessMessageBox boxes;
  // The earlier backend is put back once the storing is done, so that later tests do not write to
  // a message box object that has gone.
  MessageBoxBackend* previous = SetMessageBoxBackend(&boxes);
  const std::string path = bvsys::WriteUniqueFile(bvsys::TempFolder() + "/bv_members_", ".xml", "");
  ASSERT_FALSE(path.empty());
  {
    CBvArchive ar;
    // The archive has to be allowed to use files before it can open one for storing.
    ar.EnableFileAccess();
    ASSERT_TRUE(ar.Open(path, CBvArchive::kStore));
    BvCmpntApi api;
    api.name = L"X";
    api.Serialize(ar);
    BvCmpntResource resource;
    resource.name = L"r";
    resource.Serialize(ar, true);
    ar.Close();
  }
  std::string text;
  ASSERT_TRUE(bvcmp::ReadWholeFile(path, text));
  bvsys::RemoveFile(path);
  // Neither record may have left an attribute in the file, although both had a name to write.
  EXPECT_EQ(text.find("name"), std::string::npos) << text;
  SetMessageBoxBackend(previous);
  // One box for each of the two records: each refuses on its own, and the first refusal does not
  // keep the second record from being asked.
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_EQ(boxes.Boxes()[0].text, L"Critical error");
}

// ---------------------------------------------------------------------------
// Resources.

class Resources : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number and the test name go into the folder name, so tests running side by side
    // do not share files.
    base = bvsys::TempFolder() + "/bv_res_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_TRUE(bvsys::MakeFolders(base + "/Sub"));
    Write(base + "/Sub/data.bin", "0123456789");
    // Lies beside the base folder, not in it, so that the paths leading out with ".." would find a
    // real file if they were followed.
    Write(base + "/../bv_outside.bin", "secret");
    host.base = base;
  }
  void TearDown() override {
    // Files go before folders and the inner folder before the outer, as a folder can be removed
    // only when it is empty.
    bvsys::RemoveFile(base + "/Sub/data.bin");
    bvsys::RemoveFile(base + "/../bv_outside.bin");
    std::remove((base + "/Sub").c_str());
    std::remove(base.c_str());
  }
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // The double installs itself when built and takes itself out when destroyed. The test framework
  // builds a new fixture for each test, so none sees another's package entries.
  LoadHostDouble host;
  std::string base;
};

TEST_F(Resources, ThePackageComesFirstThenAFileBelowTheBaseFolder) {
  // The source is written with a slash and found under a backslash, so the separators are changed
  // before the package is asked.
  host.package[L"sub\\data.bin"] = "from package";
  BvCmpntResource packaged;
  packaged.source = L"sub/data.bin";
  // The package text has 12 bytes and the file on disk 10, so the size alone tells where the data
  // came from.
  EXPECT_EQ(packaged.GetSize(), 12u);
  ASSERT_TRUE(packaged.Open(base));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(packaged.content.Data()), packaged.content.Size()), "from package");
  host.package.clear();

  struct Case {
    const wchar_t* source;
    bool loads;
  };
  // The folder x does not exist, yet "Sub/x/../data.bin" loads: the dots are resolved in the text
  // of the path, not by walking the disk. Paths that leave the base folder, start at a root or
  // name a drive are refused, and so is a folder in place of a file.
  const Case cases[] = {
      {L"Sub/data.bin", true},
      {L"sub\\DATA.BIN", true},  // case-insensitive per element when the exact name is missing
      {L"./Sub/x/../data.bin", true},
      {L"Sub/../Sub/data.bin", true},
      {L"../bv_outside.bin", false},
      {L"Sub/../../bv_outside.bin", false},
      {L"/etc/passwd", false},
      {L"\\etc\\passwd", false},
      {L"C:\\data.bin", false},
      {L"Sub/missing.bin", false},
      {L"Sub", false},
  };
  for (const Case& c : cases) {
    BvCmpntResource r;
    r.source = c.source;
    EXPECT_EQ(r.GetSize(), c.loads ? 10u : 0u) << r.source;
    EXPECT_EQ(r.Open(base), c.loads) << r.source;
    EXPECT_EQ(r.loaded, c.loads ? 1 : 0) << r.source;
  }
  BvCmpntResource noBase;
  noBase.source = L"Sub/data.bin";
  // An empty base folder does not stand for the current one: nothing is read from disk at all.
  EXPECT_FALSE(noBase.Open(""));
}

TEST_F(Resources, EmbeddedDataIsInflatedWithABound) {
  // Builds the element as a stored file has it: the bytes as six-bit text, with the zip attribute
  // only when they are packed.
  auto element = [](const BvByteBuffer& bytes, bool zip) {
    return "<file name='r' " + std::string(zip ? "zip='1' " : "") + "data='" +
           Utf16ToUtf8(Encode6Bit(bytes.Data(), bytes.Size())) + "'/>";
  };
  const std::string text(513, 'q');
  BvByteBuffer packed;
  ASSERT_TRUE(packed.Deflate(text.data(), text.size()));
  BvCmpntResource r;
  LoadRecord(r, element(packed, true));
  ASSERT_TRUE(r.loaded);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r.content.Data()), r.content.Size()), text);
  EXPECT_TRUE(r.Open(""));  // in memory already

  // Data that inflate to one byte more than the bound.
  std::string bomb;
  ASSERT_TRUE(bvcmp::ReadWholeFile(BELVOR_TEST_DATA_DIR "/components/resource_bomb.xml", bomb));
  const size_t from = bomb.find("<file");
  BvCmpntResource refused;
  // Cuts the one element out of the test file; the 2 takes in the closing "/>" itself, which
  // LoadRecord needs for well-formed XML.
  LoadRecord(refused, bomb.substr(from, bomb.find("/>", from) + 2 - from));
  EXPECT_EQ(refused.loaded, 0);
  EXPECT_EQ(refused.content.Size(), 0u);

  BvCmpntResource broken;
  // Claims to be packed but does not inflate, which leaves the record unloaded without an
  // exception, even in a strict archive.
  LoadRecord(broken, "<file name='r' zip='1' data='AAAA'/>");
  EXPECT_EQ(broken.loaded, 0);
}

// ---------------------------------------------------------------------------
// Member maps.

PMFlowline* Flowline(const wchar_t* name) {
  auto* f = new PMFlowline;
  f->InitDefault(name);
  return f;
}

// Makes a loose record that no component owns yet. A map that accepts it takes it over; when Add
// refuses it, the caller has to delete it.
BvCmpntMacro* Macro(const wchar_t* name) {
  auto* m = new BvCmpntMacro;
  m->AdoptFlowline(Flowline(name));
  return m;
}

class MemberMaps : public ::testing::Test {
 protected:
  cmpnttest::TreeHostDouble host;
  // Comes after the host it points to, so it is taken down first.
  cmpnttest::InstalledTreeHost installed{&host};
};

TEST_F(MemberMaps, KeysIgnoreTheCaseOfAToZOnlyAndTheFirstWins) {
  BvCmpnt c;
  BvCmpntMacro* first = Macro(L"START");
  EXPECT_TRUE(c.Macros().Add(first));
  BvCmpntMacro* second = Macro(L"Start");
  EXPECT_FALSE(c.Macros().Add(second));
  delete second;
  BvCmpntMacro* umlaut = Macro(L"st\u00e4rt");
  EXPECT_TRUE(c.Macros().Add(umlaut));
  EXPECT_EQ(c.FindMacro(L"start"), first);
  // Only A to Z are folded, so the two umlauts are different characters in a key and the name is
  // not found.
  EXPECT_EQ(c.FindMacro(L"ST\u00c4RT"), nullptr);
  EXPECT_EQ(first->owner, &c);
  EXPECT_FALSE(c.Macros().Remove(L"ABSENT"));
  // Remove expects the finished key in capitals, while FindMacro makes the key from whatever
  // spelling it is given.
  EXPECT_TRUE(c.Macros().Remove(L"START"));
  EXPECT_EQ(c.Macros().GetCount(), 1);
}

// A record is filed under a key folded and hashed as it is filed; every
// lookup, which folds and hashes the name it is given on its own, finds it
// under any spelling of the name, whatever characters the name holds.
TEST_F(MemberMaps, RecordsAreFoundUnderTheKeysTheyWereFiledBy) {
  // Besides short names there are characters beyond the basic plane and lengths of 64, 65 and 74,
  // so that a key is also tried at and beyond 64 characters.
  const std::wstring names[] = {
      L"Set",
      L"a",
      L"Mixed_Case.Name2",
      L"st\u00e4rt",
      L"smile\U0001F600end",
      L"\U0001F600",
      std::wstring(70, L'n') + L"Long",
      std::wstring(64, L'x'),
      std::wstring(65, L'Y'),
  };
  for (const std::wstring& name : names) {
    SCOPED_TRACE(Utf16ToUtf8(name));
    BvCmpnt c;
    auto* api = new BvCmpntApi;
    api->name = name;
    ASSERT_TRUE(c.Apis().Add(api));
    const std::wstring key = bvcmp::MemberKey(name);
    std::wstring lower = name;
    // Lowers the same letters that the key raises. A general lower-case function could change
    // others too, and the name would then rightly not be found.
    for (wchar_t& ch : lower)
      if (ch >= L'A' && ch <= L'Z') ch = ch - L'A' + L'a';
    EXPECT_EQ(c.FindApi(name), api);
    EXPECT_EQ(c.FindApi(key), api);
    EXPECT_EQ(c.FindApi(lower), api);
    EXPECT_TRUE(c.Apis().Contains(key));
    BvCmpntMacro* macro = Macro(name.c_str());
    ASSERT_TRUE(c.Macros().Add(macro));
    EXPECT_EQ(c.FindMacro(lower), macro);
    // Parentheses are dropped for macros here as well, even behind a key that is already folded.
    EXPECT_EQ(c.FindMacro(key + L"()"), macro);
    BvCmpntMacro* again = Macro(lower.c_str());
    EXPECT_FALSE(c.Macros().Add(again));
    delete again;
    EXPECT_TRUE(c.Apis().Remove(key));
    EXPECT_TRUE(c.Macros().Remove(key));
    EXPECT_EQ(c.FindApi(name), nullptr);
    EXPECT_EQ(c.FindMacro(name), nullptr);
  }
}

TEST_F(MemberMaps, LookupsInheritThroughTheDefinitionChain) {
  // The end of the chain is declared first, so on leaving the test each component is destroyed
  // before the definition it refers to.
  BvCmpnt far, mid, near;
  mid.SetDefinition(&far);
  near.SetDefinition(&mid);
  BvCmpntMacro* farOnly = Macro(L"Deep");
  BvCmpntMacro* farShared = Macro(L"Both");
  far.Macros().Add(farOnly);
  far.Macros().Add(farShared);
  BvCmpntMacro* midOwn = Macro(L"Middle");
  mid.Macros().Add(midOwn);
  BvCmpntMacro* nearShared = Macro(L"both");
  near.Macros().Add(nearShared);

  EXPECT_EQ(near.FindMacro(L"deep"), farOnly);
  EXPECT_EQ(near.FindMacro(L"BOTH"), nearShared);
  EXPECT_EQ(mid.FindMacro(L"both"), farShared);
  EXPECT_EQ(near.FindMacro(L"none"), nullptr);
  // Counts keys, not records: "Both" is held by far and by near but counts once, beside "Deep" and
  // "Middle", which makes 3.
  EXPECT_EQ(near.Macros().CountInherited(), 3);
  EXPECT_EQ(far.Macros().CountInherited(), 2);

  BvCmpntMacroMap::Table all;
  near.Macros().CollectInherited(all);
  std::vector<BvCmpntMacro*> order;
  for (auto* node : all) order.push_back(node->GetValue());
  EXPECT_EQ(all.GetCount(), 3);
  // For a key held on several levels the table gets the record nearest to the component that was
  // asked.
  EXPECT_EQ(all.Find(L"BOTH"), nearShared);
  // Nothing was re-owned.
  EXPECT_EQ(farShared->owner, &far);
}

// Event bindings are keyed by the event object: found on the component
// whatever the size of its map, else on its definition; an entry removed
// from the component uncovers the definition's.
TEST_F(MemberMaps, EventBindingsInheritWhateverTheMapSize) {
  std::vector<std::unique_ptr<BvEventObject>> events;
  // These events are in no registry; their addresses are enough, as the address is the key. They
  // are declared outside the loop and so outlive the maps that refer to them.
  for (int i = 0; i < 10; ++i) events.push_back(std::make_unique<BvEventObject>());
  const auto bind = [](BvCmpnt& c, BvEventObject* event, const wchar_t* target) {
    auto* binding = new BvCmpntEv;
    binding->event = event;
    binding->target = target;
    EXPECT_TRUE(c.Events().Add(binding));
    return binding;
  };
  // The component binds events 0 to own - 1, at most 0 to 7. Event 9 is therefore only ever bound
  // by the definition and event 8 by nobody, whatever the size of the map.
  for (size_t own = 0; own <= 8; ++own) {
    SCOPED_TRACE(own);
    BvCmpnt def, c;
    c.SetDefinition(&def);
    // The definition binds the last two events and the first one.
    BvCmpntEv* defFirst = bind(def, events[0].get(), L"DefFirst");
    BvCmpntEv* defLast = bind(def, events[9].get(), L"DefLast");
    std::vector<BvCmpntEv*> mine;
    for (size_t i = 0; i < own; ++i) mine.push_back(bind(c, events[i].get(), L"Own"));
    for (size_t i = 0; i < own; ++i) EXPECT_EQ(c.Events().FindInherited(events[i].get()), mine[i]);
    // With an empty map the definition answers for the first event; from one entry on, the
    // component's own binding hides it.
    EXPECT_EQ(c.Events().FindInherited(events[0].get()), own ? mine[0] : defFirst);
    EXPECT_EQ(c.Events().FindInherited(events[9].get()), defLast);
    EXPECT_EQ(c.Events().FindInherited(events[8].get()), nullptr);
    EXPECT_EQ(c.Events().FindInherited(nullptr), nullptr);
    if (own) {
      EXPECT_TRUE(c.Events().Remove(events[0].get()));
      EXPECT_EQ(c.Events().FindInherited(events[0].get()), defFirst);
    }
    c.SetDefinition(nullptr);
  }
}

TEST_F(MemberMaps, CopiesShareRecordsThatOutliveTheirOwner) {
  // On the heap, so that the test can choose the order in which owners and sharers go.
  auto* source = new BvCmpnt;
  auto* copy = new BvCmpnt;
  auto* other = new BvCmpnt;
  BvCmpntMacro* run = Macro(L"Run");
  BvCmpntMacro* stop = Macro(L"Stop");
  source->Macros().Add(run);
  source->Macros().Add(stop);
  BvCmpntMacro* foreign = Macro(L"Foreign");
  other->Macros().Add(foreign);
  source->Macros().CopyFrom(other->Macros());  // a shared entry in the source
  BvCmpntMacro* keep = Macro(L"stop");
  copy->Macros().Add(keep);

  copy->Macros().CopyFrom(source->Macros());
  // The source offers Run, Stop and Foreign, and Stop is skipped because the copy has its own:
  // keep, Run and Foreign make 3.
  EXPECT_EQ(copy->Macros().GetCount(), 3);
  EXPECT_EQ(copy->FindMacro(L"stop"), keep);  // a key held already stays
  EXPECT_EQ(copy->FindMacro(L"run"), run);

  delete source;
  // The record passed to the copy; the foreign one is still its owner's.
  EXPECT_EQ(run->owner, copy);
  EXPECT_EQ(copy->FindMacro(L"run")->GetName(), L"Run");
  EXPECT_EQ(copy->FindMacro(L"foreign"), foreign);
  delete other;
  // The same passing on, for a record that reached the copy through a component that never owned
  // it.
  EXPECT_EQ(foreign->owner, copy);
  EXPECT_EQ(copy->FindMacro(L"FOREIGN")->flowline->GetName(), L"Foreign");
  delete copy;  // frees each record once (the sanitizer run checks it)
}

TEST_F(MemberMaps, SharedEntriesAreOnlyDropped) {
  BvCmpnt owner, holder;
  BvCmpntApi* api = new BvCmpntApi;
  api->name = L"Go";
  owner.Apis().Add(api);
  // Files a record that belongs to another component, so holder only shares it. Each way of
  // emptying the map tried below must leave it to its owner.
  holder.Apis().SetAt(L"GO", api);
  EXPECT_TRUE(holder.Apis().Contains(L"GO"));
  EXPECT_TRUE(holder.Apis().Remove(L"GO"));
  EXPECT_EQ(owner.FindApi(L"go"), api);
  holder.Apis().SetAt(L"GO", api);
  holder.Apis().DeleteAll();
  EXPECT_EQ(owner.FindApi(L"go"), api);
  holder.Apis().SetAt(L"GO", api);
  holder.Apis().DropForeign();
  EXPECT_EQ(holder.Apis().GetCount(), 0);
  // The record lists the maps that share it. Each drop must have struck holder from the list, or
  // the record could later pass to a map that no longer has it.
  EXPECT_TRUE(api->sharers.empty());
  // Detach takes the record out without freeing it and hands it to the caller, which is why it is
  // deleted here.
  BvCmpntApi* detached = owner.Apis().Detach(L"GO");
  EXPECT_EQ(detached, api);
  delete detached;
}

// A map holds its table only while it has entries: every way of emptying
// it leaves a map that answers as empty, inherits through it, and takes
// entries again in the order a map never emptied keeps.
TEST_F(MemberMaps, AnEmptiedMapAnswersEmptyAndFillsAgain) {
  struct Case {
    const char* how;
    void (*empty)(BvCmpnt& c, BvCmpnt& lender);
  };
  const Case cases[] = {
      {"remove", [](BvCmpnt& c, BvCmpnt&) { EXPECT_TRUE(c.Macros().Remove(L"ONE")); }},
      {"detach", [](BvCmpnt& c, BvCmpnt&) { delete c.Macros().Detach(L"ONE"); }},
      {"delete all", [](BvCmpnt& c, BvCmpnt&) { c.Macros().DeleteAll(); }},
      {"clear", [](BvCmpnt& c, BvCmpnt&) { c.Macros().Clear(); }},
      {"drop foreign",
       [](BvCmpnt& c, BvCmpnt& lender) {
         // The component's own entry goes first, so that only the borrowed one is left and
         // DropForeign really empties the map.
         c.Macros().DeleteAll();
         c.Macros().CopyFrom(lender.Macros());
         c.Macros().DropForeign();
       }},
  };
  const wchar_t* names[] = {L"Zeta", L"Alpha", L"Mid", L"Beta", L"Omega", L"Gamma", L"Delta"};
  BvCmpnt never;
  for (const wchar_t* name : names) never.Macros().Add(Macro(name));
  std::vector<std::wstring> expected;
  // The order in a map that was never emptied is the yardstick; it comes from the table and need
  // not be the order of adding.
  for (auto* node : never.Macros().GetTable()) expected.push_back(node->GetValue()->GetName());

  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    BvCmpnt definition, lender, component;
    BvCmpntMacro* inherited = Macro(L"Inherited");
    definition.Macros().Add(inherited);
    lender.Macros().Add(Macro(L"Lent"));
    component.SetDefinition(&definition);
    component.Macros().Add(Macro(L"One"));
    c.empty(component, lender);

    EXPECT_EQ(component.Macros().GetCount(), 0);
    EXPECT_EQ(component.Macros().First(), nullptr);
    EXPECT_FALSE(component.Macros().Contains(L"ONE"));
    EXPECT_TRUE(component.Macros().GetTable().begin() == component.Macros().GetTable().end());
    EXPECT_EQ(component.FindMacro(L"inherited"), inherited);
    EXPECT_EQ(component.Macros().CountInherited(), 1);
    EXPECT_FALSE(component.Macros().Remove(L"ONE"));
    EXPECT_EQ(component.Macros().Detach(L"ONE"), nullptr);
    // The borrowed record must still be with its lender, whichever way the component was emptied.
    EXPECT_TRUE(lender.FindMacro(L"lent"));

    for (const wchar_t* name : names) EXPECT_TRUE(component.Macros().Add(Macro(name)));
    std::vector<std::wstring> order;
    for (auto* node : component.Macros().GetTable()) order.push_back(node->GetValue()->GetName());
    EXPECT_EQ(order, expected);
    // Seven names of its own and the one inherited from the definition.
    EXPECT_EQ(component.Macros().CountInherited(), 8);
  }
}

TEST_F(MemberMaps, EventBindingsAreKeyedByTheirEvent) {
  // Must come before the section is read: the bindings are resolved to event objects by class and
  // event name, and without the registration the mouse events would not be found.
  RegisterBuiltInEvents();
  BvCmpnt c;
  CBvArchive ar;
  ASSERT_TRUE(ar.AttachBuffer("<root><events>"
                              "<event class='Mouse' event='Click' target='A'/>"
                              "<event class='Mouse' event='Click' target='B'/>"
                              "<event class='No' event='Such' target='C'/>"
                              "<event class='No' event='Other' target='D'/>"
                              "<event class='System' event='Timer' target='E'/>"
                              "</events></root>",
                              CBvArchive::kLoad));
  {
    CBvArchiveBlock block(ar, "events");
    c.Events().SerializeSection(ar);
  }
  // Five elements leave three entries: the second Click meets the key of the first, and both
  // unknown events have null as their key. The first of each pair stays, so the targets are A and
  // C.
  EXPECT_EQ(c.Events().GetCount(), 3);
  BvCmpntEv* click = nullptr;
  ASSERT_TRUE(c.Events().Lookup(FindEvent("Mouse", "Click"), click));
  EXPECT_EQ(click->target, L"A");
  BvCmpntEv* unknown = nullptr;
  ASSERT_TRUE(c.Events().Lookup(nullptr, unknown));
  EXPECT_EQ(unknown->target, L"C");
  // Compares with the whole mask, as all three bits must be set and not just some of them.
  EXPECT_EQ(c.GetFeatureFlags() & 0x7000u, 0x7000u);
}

// The simulation API calls of a component's macros, and the directories
// among them that the feature bits name (letter case ignored).
TEST_F(MemberMaps, FeatureFlagsNameTheApiDirectoriesThatMacrosCall) {
  const struct {
    std::vector<std::wstring> calls;
    uint32_t flags;
  } cases[] = {
      {{}, 0u},
      {{L"Panel.Redraw"}, 0x100000u},
      {{L"Console.AddText"}, 0x300000u},
      {{L"DataRecorder.Add", L"qvd.Open"}, 0xD00000u},
      {{L"File.Open", L"Files.Open"}, 0x1100000u},
  };
  for (const auto& k : cases) {
    BvCmpnt c;
    auto* flowline = new PMFlowline;
    flowline->SetName(L"Run");
    for (const std::wstring& call : k.calls) {
      auto* icon = new PMPanelCmd(true, false);
      icon->SetTarget(L"", call);
      flowline->Append(icon);
    }
    ASSERT_NE(c.AddMacroForFlowline(flowline), nullptr);
    // The mask leaves out the bits that do not concern API calls, such as any that are set because
    // the component has a macro.
    EXPECT_EQ(c.GetFeatureFlags() & 0x1F00000u, k.flags) << k.calls.size();
  }
  // A child that is shown.
  BvCmpnt parent;
  // Checked before the child is linked, so that the bit seen afterwards can only come from the
  // child.
  EXPECT_EQ(parent.GetFeatureFlags() & 0x20u, 0u);
  (new BvCmpnt)->links.LinkAfter(&parent, nullptr);
  EXPECT_EQ(parent.GetFeatureFlags() & 0x20u, 0x20u);
}

}  // namespace
