// How components and their records read the attributes of their elements:
// names in any case, defaults for missing ones, the built-in naming
// patterns, text beyond ASCII, and archives that hold attributes as child
// elements, which must read the same as plain attributes.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "archive/xmltokens.h"
#include "base/text/convert.h"
#include "components/events/events.h"
#include "components/model/elementreader.h"
#include "components/model/header.h"
#include "components/model/kinds.h"
#include "components/model/members.h"
#include "load_doubles.h"
#include "support/cmpnt_doubles.h"

namespace {

using cmpnttest::kPlace;
using cmpnttest::kSections;

// Fixture for the tests that load whole components or records. GoogleTest makes a fresh one for
// each test, and its members are built before SetUp runs, so the tree host is already installed
// when the events are registered.
class ElementAttributes : public ::testing::Test {
 protected:
  void SetUp() override { RegisterBuiltInEvents(); }
  cmpnttest::TreeHostDouble host;
  // Declared after host on purpose: it takes host's address, so host must be built first, and
  // reverse destruction order removes the installation while the host still exists.
  cmpnttest::InstalledTreeHost installed{&host};
};

// Reads the first "component" element; `childElements` reads attributes
// written as "attribute" children.
std::unique_ptr<BvCmpnt> Load(const std::string& xml, bool childElements) {
  CBvArchive archive;
  unsigned flags = CBvArchive::kLoad;
  if (childElements) flags |= CBvArchive::kChildElements;
  if (!archive.AttachBuffer(xml.c_str(), flags)) return nullptr;
  // Owned from the moment it is returned, so an object of another class is deleted on the way out
  // instead of leaking.
  std::unique_ptr<CBvArchiveObj> object(archive.LoadObject(L"component", "component"));
  auto* component = dynamic_cast<BvCmpnt*>(object.get());
  // Ownership moves only when the cast succeeded. Without the release, both object and the
  // returned pointer would delete the same component.
  if (component) object.release();
  return std::unique_ptr<BvCmpnt>(component);
}

// One "attribute" child element.
std::string Child(const std::string& name, const std::string& value) {
  // The texts are pasted between single quotes without escaping, so neither may hold a quote, an
  // ampersand or an opening angle bracket.
  return "<attribute class_type='" + name + "' value='" + value + "'/>";
}

// Loads one component per row and compares its instance attributes. The rows differ in spelling,
// in which attributes are left out and in the form they are written in, while the checks below
// stay the same.
TEST_F(ElementAttributes, ComponentInstanceAttributes) {
  struct Case {
    const char* label;
    std::string xml;
    bool childElements;
    const char* name;
    bool visible, interactive;
    // Signed, because one row expects layer -1.
    int32_t layer;
    uint32_t poslock;
    std::wstring macros, variables;
    // Compared as UTF-8 bytes, while the two name patterns above are wide text.
    const char* headCode;
  };
  // The rows add no white space around this text, neither after the codename nor before VISIBLE or
  // layer, so the blanks between those attributes have to come from kPlace itself.
  const std::string place = kPlace;
  // Placement for the row whose attributes are child elements: position 0, size 1 on each axis,
  // and the quaternion 0, 0, 0, 1, which is no rotation.
  const std::string placeChildren = Child("x", "0") + Child("y", "0") + Child("z", "0") + Child("xsz", "1") +
                                    Child("ysz", "1") + Child("zsz", "1") + Child("xquat", "0") +
                                    Child("yquat", "0") + Child("zquat", "0") + Child("wquat", "1");
  // Hexadecimal is accepted for numbers: LAYER '0x10' is expected as 16. In the swapped row,
  // macronames asks for $(defvar) and must get the variable pattern, while varnames asks for
  // $(DEFMACRO) and must get the macro pattern, so the built-in patterns go by the text of the
  // value, in any case, and not by the attribute they stand in. The last row gives macronames
  // alone, and varnames still falls back to its own default. Its class_type stays a plain
  // attribute of the component even there.
  const Case cases[] = {
      {"defaults", "<root><component class_type='group' codename='c'" + place + ">" + kSections + "</component></root>",
       false, "c", true, true, 0, 0, bvcmp::kDefaultMacroPattern, bvcmp::kDefaultVarPattern, ""},
      {"names in upper case",
       "<root><component CLASS_TYPE='group' CODENAME='Up'" + place +
           "VISIBLE='0' Interactive='0' LAYER='0x10' PosLock='3' MACRONAMES='m_$(name)' VarNames='v_$(name)' "
           "HEADCODE='int a;'>" + kSections + "</component></root>",
       false, "Up", false, false, 16, 3, L"m_$(name)", L"v_$(name)", "int a;"},
      {"text beyond ASCII and the patterns swapped",
       "<root><component class_type='group' codename='Pumpe_\xC3\xA4'" + place +
           "layer='-1' macronames='$(defvar)' varnames='$(DEFMACRO)' headcode='\xE2\x82\xAC'>" + kSections +
           "</component></root>",
       false, "Pumpe_\xC3\xA4", true, true, -1, 0, bvcmp::kDefaultVarPattern, bvcmp::kDefaultMacroPattern,
       "\xE2\x82\xAC"},
      {"attributes as child elements",
       "<root><component class_type='group'>" + Child("codename", "kid") + placeChildren + Child("visible", "0") +
           Child("layer", "7") + Child("macronames", "k_$(name)") + kSections + "</component></root>",
       true, "kid", false, true, 7, 0, L"k_$(name)", bvcmp::kDefaultVarPattern, ""},
  };
  for (const Case& c : cases) {
    auto loaded = Load(c.xml, c.childElements);
    // Ends the whole test on null, since the checks below dereference the pointer. The rows after
    // a failed load are then not run.
    ASSERT_NE(loaded, nullptr) << c.label;
    EXPECT_EQ(loaded->GetName(), c.name) << c.label;
    EXPECT_EQ(loaded->IsVisible(), c.visible) << c.label;
    EXPECT_EQ(loaded->IsInteractive(), c.interactive) << c.label;
    // No column for this one: the flag is expected to be set in every row.
    EXPECT_TRUE(loaded->IsSolidFlag()) << c.label;
    EXPECT_EQ(loaded->GetLayer(), c.layer) << c.label;
    EXPECT_EQ(loaded->GetPosLock(false), c.poslock) << c.label;
    EXPECT_EQ(loaded->GetMacroNameTemplate(), c.macros) << c.label;
    EXPECT_EQ(loaded->GetVarNameTemplate(), c.variables) << c.label;
    EXPECT_EQ(loaded->GetHeadCode(), c.headCode) << c.label;
  }
}

// A codename has no default to fall back on, so loading must throw. A null result from Load would
// not satisfy these checks, because the exception has to pass through it.
TEST_F(ElementAttributes, AMissingCodenameFailsAStrictArchiveInEitherForm) {
  const std::string plain = "<root><component class_type='group'" + std::string(kPlace) + ">" + kSections +
                            "</component></root>";
  const std::string children = "<root><component class_type='group'>" + Child("x", "0") + kSections +
                               "</component></root>";
  EXPECT_THROW(Load(plain, false), CBvArchiveException);
  EXPECT_THROW(Load(children, true), CBvArchiveException);
}

// Puts one property inside a folder, gives it a stored value through a separate values element,
// then checks the nodes of the tree, the lookup by target and the stored text. Property and value
// are joined only by their target, whose case may differ between the two.
TEST_F(ElementAttributes, PropertiesAndTheirValues) {
  struct Case {
    const char* label;
    const char* properties;
    const char* values;
    const wchar_t* name;
    const wchar_t* info;
    const wchar_t* filter;
    uint32_t typeId;
    bool hidden, locked;
    // The value's data as UTF-8 text. It is kept as written, so '001' must come back with its
    // zeros and not as 1.
    const char* stored;
  };
  // typeid takes hexadecimal too: '0x0C' is expected as 12. A filter that is left out reads as an
  // empty text. The long target has 27 characters against the 9 of a folder id such as #0000002A.
  const Case cases[] = {
      {"plain", "<property name='Level' target='level' hidden='0' locked='1' typeid='16' info='i' filter='000a'/>",
       "<value target='level' data='001'/>", L"Level", L"i", L"000a", 16, false, true, "001"},
      {"names in upper case, the filter left out",
       "<property NAME='Level' TARGET='level' Hidden='1' LOCKED='0' TypeId='0x0C' INFO=''/>",
       "<value TARGET='LEVEL' Data='caf\xC3\xA9'/>", L"Level", L"", L"", 12, true, false, "caf\xC3\xA9"},
      {"a target longer than a folder id",
       "<property name='L' target='level_of_the_tank_in_litres' hidden='0' locked='0' typeid='1' info=''/>",
       "<value target='Level_Of_The_Tank_In_Litres' data='12'/>", L"L", L"", L"", 1, false, false, "12"},
      // Texts copied eight characters at a time, with none, one and one
      // more than a whole eight left over.
      {"texts of eight, nine and seventeen characters",
       "<property name='Level_08' target='t' hidden='0' locked='0' typeid='1' info='info_is_9' "
       "filter='filter_of_17_char'/>",
       "<value target='t' data='x'/>", L"Level_08", L"info_is_9", L"filter_of_17_char", 1, false, false, "x"},
  };
  for (const Case& c : cases) {
    // The folder is the same in every row. Its own attributes mix cases as well, and the property
    // under test is nested in it, so it is reached as the folder's first child and not from the
    // root.
    const std::string xml = "<root><component class_type='group' codename='c'" + std::string(kPlace) +
                            "><properties><property name='F' folder='#0000002A' HIDDEN='1'>" + c.properties +
                            "</property></properties><values>" + c.values +
                            "</values><events/><apis/><variables/></component></root>";
    auto loaded = Load(xml, false);
    ASSERT_NE(loaded, nullptr) << c.label;
    const BvCmpntProperty* folder = loaded->PropertyRoot().firstChild;
    ASSERT_NE(folder, nullptr) << c.label;
    // Folders and properties share one node type, and isProperty tells them apart. A folder keeps
    // its folder id in target, the field in which a property keeps its target.
    EXPECT_EQ(folder->isProperty, 0) << c.label;
    EXPECT_EQ(folder->target, L"#0000002A") << c.label;
    EXPECT_EQ(folder->hidden, 1) << c.label;
    const BvCmpntProperty* p = folder->firstChild;
    ASSERT_NE(p, nullptr) << c.label;
    EXPECT_EQ(p->isProperty, 1) << c.label;
    EXPECT_EQ(p->name, c.name) << c.label;
    EXPECT_EQ(p->info, c.info) << c.label;
    EXPECT_EQ(p->filter, c.filter) << c.label;
    EXPECT_EQ(p->typeId, c.typeId) << c.label;
    EXPECT_EQ(p->hidden, c.hidden) << c.label;
    EXPECT_EQ(p->locked, c.locked) << c.label;
    // Points back at the component that was loaded, so the node is only good while loaded is
    // alive.
    EXPECT_EQ(p->owner, loaded.get()) << c.label;
    // Filed once under its key, whatever the case of the lookup.
    std::wstring upper = p->target;
    // Raises only a to z by taking off 0x20, for example 'l' 0x6C to 'L' 0x4C. Digits and
    // underscores stay as they are, so 'level_of' becomes 'LEVEL_OF'.
    for (wchar_t& ch : upper) ch = (ch >= L'a' && ch <= L'z') ? wchar_t(ch - 0x20) : ch;
    // Compares pointers: the lookup must give the very node that hangs in the tree, not an equal
    // one.
    EXPECT_EQ(loaded->FindProperty(upper), p) << c.label;
    EXPECT_EQ(loaded->Properties().GetCount(), 2) << c.label;  // the folder and the property
    // Copying wide characters one by one into a narrow string is right only for ASCII, which all
    // targets in this table are. A row with another target would need a real conversion to UTF-8.
    EXPECT_EQ(loaded->GetStoredValueText(std::string(upper.begin(), upper.end())), c.stored) << c.label;
  }
}

// Property texts read through the archive (attributes written as child
// elements) land in the node as texts read where the element holds them.
TEST_F(ElementAttributes, PropertyTextsAsChildElements) {
  // The same placement as in the instance test: position 0, size 1 and no rotation.
  const std::string placeChildren = Child("x", "0") + Child("y", "0") + Child("z", "0") + Child("xsz", "1") +
                                    Child("ysz", "1") + Child("zsz", "1") + Child("xquat", "0") +
                                    Child("yquat", "0") + Child("zquat", "0") + Child("wquat", "1");
  // The attribute children of the folder come first, followed by its two nested property elements,
  // so the reader has to keep the two kinds of child apart. The second property leaves out filter,
  // expansion and initialiser.
  const std::string xml = "<root><component class_type='group'>" + Child("codename", "c") + placeChildren +
                          "<properties><property>" + Child("name", "F") + Child("folder", "#0000002A") +
                          Child("layout", "grid 2") + "<property>" + Child("name", "Level") +
                          Child("target", "level") + Child("hidden", "1") + Child("locked", "0") +
                          Child("typeid", "16") + Child("info", "the level") + Child("filter", "000a") +
                          Child("expansion", "e") + Child("initialiser", "i") + "</property><property>" +
                          Child("name", "Mode") + Child("target", "mode") + Child("hidden", "0") +
                          Child("locked", "1") + Child("typeid", "1") + Child("info", "") +
                          "</property></property></properties><values/><events/><apis/><variables/>"
                          "</component></root>";
  auto loaded = Load(xml, true);
  ASSERT_NE(loaded, nullptr);
  const BvCmpntProperty* folder = loaded->PropertyRoot().firstChild;
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->name, L"F");
  EXPECT_EQ(folder->target, L"#0000002A");
  // A folder's layout is kept in the filter field of its node.
  EXPECT_EQ(folder->filter, L"grid 2");
  const BvCmpntProperty* level = folder->firstChild;
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->name, L"Level");
  EXPECT_EQ(level->target, L"level");
  EXPECT_EQ(level->info, L"the level");
  EXPECT_EQ(level->filter, L"000a");
  EXPECT_EQ(level->expansion, L"e");
  EXPECT_EQ(level->initialiser, L"i");
  EXPECT_EQ(level->typeId, 16u);
  EXPECT_EQ(level->hidden, 1);
  // Siblings are linked in the order of the text, so Mode follows Level.
  const BvCmpntProperty* mode = level->next;
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->name, L"Mode");
  EXPECT_EQ(mode->target, L"mode");
  EXPECT_EQ(mode->info, L"");
  // Left out in the text, so it must be empty and not still hold the '000a' of the property read
  // before it.
  EXPECT_EQ(mode->filter, L"");
  EXPECT_EQ(mode->locked, 1);
  // Finds a property that lies inside a folder, so the lookup is not limited to the nodes directly
  // below the root.
  EXPECT_EQ(loaded->FindProperty(L"MODE"), mode);
}

// The name rule of a reader's table: ASCII letters in any case, every
// other character exactly, names of every length a table takes.
TEST(AttributeTable, FindsNamesByTheRuleAtEveryLength) {
  static constexpr bvcmp::AttrTable kTable({
      {"x"}, {"ab"}, {"abc"}, {"a_b@"}, {"target"}, {"typeid7"}, {"abcdefghijklmnopqrstuvwxyz01234"},
  });
  // Find returns the number of entries, here seven, for a name it doesn't know. The constant must
  // change along with the table.
  constexpr size_t kNone = 7;
  struct Case {
    std::wstring name;
    size_t entry;
  };
  // The near misses change one character of an entry. Those aimed at the case bit use 0x20: '_'
  // 0x5F becomes 0x7F, '@' 0x40 becomes 0x60, and '7' 0x37 becomes 0x17, none of which may match.
  // The literal with 0x7F is split in two because the 'b' after it would otherwise be read as
  // another hexadecimal digit. The longest entry has 31 characters, and the row with 32 must fail.
  // 0x161 and 0x141 end in the low bytes of 'a' and 'A'.
  const Case cases[] = {
      {L"x", 0},
      {L"X", 0},
      {L"y", kNone},
      {L"x\x10000", kNone},
      {L"ab", 1},
      {L"aB", 1},
      {L"Ab", 1},
      {L"ac", kNone},
      {L"abc", 2},
      {L"ABC", 2},
      {L"abC", 2},
      {L"abd", kNone},
      {L"a_b@", 3},
      {L"A_B@", 3},
      // The case bit set or cleared on a character that is not a letter.
      {L"a\x7F" L"b@", kNone},
      {L"a_b`", kNone},
      {L"a_B\x60", kNone},
      {L"target", 4},
      {L"TARGET", 4},
      {L"TaRgEt", 4},
      {L"targeT", 4},
      {L"targes", kNone},
      {L"uarget", kNone},
      {L"typeid7", 5},
      {L"TYPEID7", 5},
      {L"typeid\x17", kNone},
      {L"abcdefghijklmnopqrstuvwxyz01234", 6},
      {L"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", 6},
      {L"abcdefghijklmnopqrstuvwxyz01235", kNone},
      {L"bbcdefghijklmnopqrstuvwxyz01234", kNone},
      {L"abcdefghijklmnopqrstuvwxyz012345", kNone},
      // A character beyond ASCII whose low bits are a letter's.
      {std::wstring(L"t") + wchar_t(0x161) + L"rget", kNone},
      {std::wstring(L"t") + wchar_t(0x141) + L"rget", kNone},
      {L"", kNone},
  };
  // The narrowed name is only a label for a failure. Characters beyond ASCII may print wrongly
  // there, without any effect on the comparison.
  for (const Case& c : cases) EXPECT_EQ(kTable.Find(c.name), c.entry) << std::string(c.name.begin(), c.name.end());
}

// Names that a table files together (the same length, first and last
// characters, in either case) are still told apart by the rest of their
// characters.
TEST(AttributeTable, TellsApartNamesFiledTogether) {
  static constexpr bvcmp::AttrTable kTable({{"abcd"}, {"axyd"}, {"a_bd"}, {"abd"}, {"zquat"}, {"yquat"}, {"xquat"}});
  // Guards the point of this test: if names were filed in another way and these no longer met in
  // one slot, the build would stop instead of the test passing without trying a shared slot.
  static_assert(kTable.MostInOneSlot() > 1, "the first three names share what they are filed by");
  // Again the number of entries, which is what Find gives for no match.
  constexpr size_t kNone = 7;
  // 'abbd' agrees with the first three entries in length, first and last character and yet is none
  // of them. 'a\x7F' followed by 'bd' is 'a_bd' with the case bit set on the underscore. 'wquat'
  // differs from the last three entries in its first character alone.
  const std::pair<std::wstring, size_t> cases[] = {
      {L"abcd", 0},  {L"ABCD", 0},  {L"AxYd", 1},  {L"a_bD", 2},  {L"abd", 3},   {L"aBD", 3},   {L"abbd", kNone},
      {L"a_Bd", 2},  {L"a\x7F" L"bd", kNone},     {L"ab", kNone}, {L"abcde", kNone}, {L"ZQUAT", 4}, {L"yquat", 5},
      {L"xQuAt", 6}, {L"wquat", kNone},
  };
  for (const auto& [name, entry] : cases) EXPECT_EQ(kTable.Find(name), entry) << std::string(name.begin(), name.end());
}

// Readers with different tables meet the same names element after element:
// each finds a name by its own table, whether the archive shares the name
// (read from text) or the element holds a copy of its own (made in code),
// and a name an element made in code held is not taken for another name
// held later in its place.
TEST(AttributeTable, ReadersFindEachNameByTheirOwnTableAgainAndAgain) {
  // The tables are made to disagree: name is entry 0 here and entry 2 in kSecond, while target is
  // entry 1 in both. A position remembered from one table and used with the other would give a
  // wrong text. The fallback '-' shows up wherever an attribute is missing.
  static constexpr bvcmp::AttrTable kFirst({{"name", L"-"}, {"target", L"-"}});
  static constexpr bvcmp::AttrTable kSecond({{"data", L"-"}, {"target", L"-"}, {"name", L"-"}});
  struct Attr {
    const wchar_t* name;
    const wchar_t* value;
  };
  struct Case {
    const char* label;
    std::vector<Attr> attrs;
    std::vector<std::wstring> first, second;  // the values in table order
  };
  // In the first row the element holds name and target, so the first reader gets n, t and the
  // second gets -, t, n, the '-' standing for the missing data.
  const Case cases[] = {
      {"both names", {{L"name", L"n"}, {L"target", L"t"}}, {L"n", L"t"}, {L"-", L"t", L"n"}},
      {"other order, other case", {{L"TARGET", L"t2"}, {L"Name", L"n2"}}, {L"n2", L"t2"}, {L"-", L"t2", L"n2"}},
      {"only the second's", {{L"data", L"d"}}, {L"-", L"-"}, {L"d", L"-", L"-"}},
      {"one each", {{L"data", L"d3"}, {L"name", L"n3"}}, {L"n3", L"-"}, {L"d3", L"-", L"n3"}},
      {"neither's", {{L"value", L"v"}}, {L"-", L"-"}, {L"-", L"-", L"-"}},
  };
  // Later rounds meet names that readers have already looked up, so anything kept from an earlier
  // lookup must still give the right answer.
  for (int round = 0; round < 3; ++round) {
    for (const Case& c : cases) {
      for (const bool shared : {true, false}) {
        const std::string label = std::string(c.label) + (shared ? ", read from text" : ", made in code");
        // The element's tree, made afresh for each reader.
        const auto tree = [&] {
          // Both branches return a tree of the same shape, a root with one element e, so the code
          // that reads it needn't know how it was made.
          if (shared) {
            std::string xml = "<root><e";
            for (const Attr& a : c.attrs)
              xml += " " + std::string(a.name, a.name + std::wcslen(a.name)) + "='" +
                     std::string(a.value, a.value + std::wcslen(a.value)) + "'";
            xml += "/></root>";
            // The parser is gone when the lambda returns, while the tree it gave lives on in the
            // caller's hands.
            XMLTokens parser;
            return parser.ParseText(xml);
          }
          auto* root = new XMLTokenNode(nullptr, L"root");
          auto* e = new XMLTokenNode(root, L"e");
          // Each attribute is tied to e by its constructor, so the pointer is needed only for
          // setting the value.
          for (const Attr& a : c.attrs) (new XMLTokenAttr(e, a.name))->AssignValue(a.value);
          return root;
        };
        std::vector<std::wstring> first, second;
        {
          // The braces end the reader, the block and the archive, in that order, before the second
          // tree is made. Each reader thus starts on an element of its own.
          CBvArchive ar;
          ASSERT_TRUE(ar.AttachTree(tree(), CBvArchive::kLoad)) << label;
          // Makes e the current element, so it has to be open before the reader is built and stay
          // open while it reads.
          CBvArchiveBlock block(ar, "e");
          bvcmp::ElementReader reader(ar, kFirst);
          // Two is the size of kFirst. emplace_back returns the new empty string, which Text then
          // fills, so the results stand in table order whatever the order of the attributes.
          for (size_t i = 0; i < 2; ++i) reader.Text(i, first.emplace_back());
        }
        {
          CBvArchive ar;
          ASSERT_TRUE(ar.AttachTree(tree(), CBvArchive::kLoad)) << label;
          CBvArchiveBlock block(ar, "e");
          bvcmp::ElementReader reader(ar, kSecond);
          for (size_t i = 0; i < 3; ++i) reader.Text(i, second.emplace_back());
        }
        EXPECT_EQ(first, c.first) << label;
        EXPECT_EQ(second, c.second) << label;
      }
    }
  }
}

// A reader takes a value of a few plain digits where it stands, and any
// other as the archive reads it: every number it reads, as a value or as a
// default, is the archive's reading of the same text.
TEST(AttributeTable, NumbersReadAsTheArchiveReadsThem) {
  // The plain numbers lie around the limits that matter: nine and ten digits, then 4294967295, the
  // largest 32-bit unsigned value, and 4294967296, one more. The rest have signs, blanks, a
  // hexadecimal prefix, fractions, exponents or letters. No results are listed, because the
  // archive's own reading is the expected one.
  const std::wstring texts[] = {
      L"0",         L"1",          L"7",          L"01",         L"123456789", L"999999999", L"1234567890",
      L"4294967295", L"4294967296", L"-1",        L"+1",         L" 1",        L"1 ",        L"0x1F",
      L"1.5",       L"2e3",        L"",           L"abc",        L"1a",        L"\x663",    L"12\x661",
  };
  // The last two hold Arabic-Indic digits, characters beyond ASCII.
  for (const std::wstring& text : texts) {
    const std::string label = Utf16ToUtf8(text);
    // The text as the value of "v", read from text and made in code; "d"
    // is missing and reads its default.
    static constexpr bvcmp::AttrTable kHere({{"v"}, {"d", L"17"}});
    for (const bool parsed : {true, false}) {
      auto* root = new XMLTokenNode(nullptr, L"root");
      auto* e = new XMLTokenNode(root, L"e");
      if (parsed) {
        // The tree built by hand is dropped and root is pointed at the parsed one, so e must not
        // be used in this branch after this.
        delete root;
        XMLTokens parser;
        // None of the texts holds a quote or markup, so they can stand in the attribute unescaped.
        root = parser.ParseText("<root><e v='" + Utf16ToUtf8(text) + "'/></root>");
      } else {
        (new XMLTokenAttr(e, L"v"))->AssignValue(text);
      }
      CBvArchive ar;
      ASSERT_TRUE(ar.AttachTree(root, CBvArchive::kLoad)) << label;
      CBvArchiveBlock block(ar, "e");
      // Read from the same open element as the reader below, so both sides start from the same
      // text.
      const CBvArchiveValue expected = ar.ReadAttribute("v");
      bvcmp::ElementReader reader(ar, kHere);
      EXPECT_EQ(reader.Unsigned(0), expected.ToUnsigned()) << label;
      EXPECT_EQ(reader.Int(0), expected.ToInt()) << label;
      EXPECT_EQ(reader.Bool(0), expected.ToBool()) << label;
      const double number = reader.Double(0), wanted = expected.ToDouble();
      // Compares the bytes and not the values: a NaN would not equal itself, and 0.0 would equal
      // -0.0, though the two readings would differ.
      EXPECT_EQ(std::memcmp(&number, &wanted, sizeof number), 0) << label;
      // Checked next to each text, to show that the value of v never leaks into the missing d.
      EXPECT_EQ(reader.Unsigned(1), 17u);
    }
  }
  // Defaults of every form.
  static constexpr bvcmp::AttrTable kDefaults(
      {{"a", L"1"}, {"b", L"0"}, {"c", L"-1"}, {"d", L"0x10"}, {"e", L"1234567890"}, {"f", L"0.5"}, {"g", L""}});
  CBvArchive ar;
  // The element has no attributes, so each read below has to use its default.
  ASSERT_TRUE(ar.AttachBuffer("<root><e/></root>", CBvArchive::kLoad));
  CBvArchiveBlock block(ar, "e");
  bvcmp::ElementReader reader(ar, kDefaults);
  // In the order of kDefaults, because i picks both the name here and the entry there.
  const char* names[] = {"a", "b", "c", "d", "e", "f", "g"};
  for (size_t i = 0; i < std::size(names); ++i) {
    // Taken from the table itself, so the archive gets the very default that the reader uses,
    // turned into UTF-8 for ReadAttribute.
    const std::wstring fallback = kDefaults[i].fallback;
    const CBvArchiveValue expected = ar.ReadAttribute(names[i], Utf16ToUtf8(fallback).c_str());
    EXPECT_EQ(reader.Unsigned(i), expected.ToUnsigned()) << names[i];
    EXPECT_EQ(reader.Int(i), expected.ToInt()) << names[i];
    EXPECT_EQ(reader.Bool(i), expected.ToBool()) << names[i];
    EXPECT_EQ(reader.Double(i), expected.ToDouble()) << names[i];
  }
}

// The property says temp and the value says TEMP, each followed by the same two bytes of an e with
// an acute accent. Only the ASCII letters differ in case, and both spellings must lead to the one
// stored value.
TEST_F(ElementAttributes, AValueTargetBeyondAsciiFindsItsProperty) {
  const std::string xml = "<root><component class_type='group' codename='c'" + std::string(kPlace) +
                          "><properties><property name='T' target='temp\xC3\xA9' hidden='0' locked='0' typeid='10' "
                          "info=''/></properties><values><value target='TEMP\xC3\xA9' data='warm'/></values>"
                          "<events/><apis/><variables/></component></root>";
  auto loaded = Load(xml, false);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetStoredValueText("temp\xC3\xA9"), "warm");
  EXPECT_EQ(loaded->GetStoredValueText("TEMP\xC3\xA9"), "warm");
}

// In the second row the generate and simulate attributes win over name and alt although all four
// are present. A missing proto reads as 1, and TYPE '0x12' is read as hexadecimal.
TEST_F(ElementAttributes, ApiEntriesInEitherForm) {
  struct Case {
    const char* element;
    const wchar_t* name;
    const wchar_t* alt;
    uint32_t type;
    uint8_t proto;
  };
  const Case cases[] = {
      {"<api NAME='Start' ALT='Go' TYPE='0x12'/>", L"Start", L"Go", 0x12, 1},
      {"<api Generate='Gen' SIMULATE='Sim' name='N' alt='A' type='2' PROTO='0'/>", L"Gen", L"Sim", 2, 0},
      // A name longer than a short string holds, text beyond ASCII, and an
      // empty text.
      {"<api name='SetTheLevelOfTheTank' alt='K\xC3\xB6nig' type='1'/>", L"SetTheLevelOfTheTank", L"K\u00f6nig", 1, 1},
      {"<api name='' alt='' type='1'/>", L"", L"", 1, 1},
  };
  for (const Case& c : cases) {
    CBvArchive ar;
    // The joined string is a temporary that ends with this statement, so the archive must have
    // taken what it needs from the buffer by the time AttachBuffer returns.
    ASSERT_TRUE(ar.AttachBuffer((std::string("<root>") + c.element + "</root>").c_str(), CBvArchive::kLoad));
    CBvArchiveBlock block(ar, "api");
    // A new record for each row, so a field that a row leaves out can't keep the value of the row
    // before.
    BvCmpntApi api;
    api.Serialize(ar);
    EXPECT_EQ(api.name, c.name) << c.element;
    EXPECT_EQ(api.alt, c.alt) << c.element;
    EXPECT_EQ(api.type, c.type) << c.element;
    EXPECT_EQ(api.proto, c.proto) << c.element;
  }
}

// Reads a definition with few attributes and one with many, so that the defaults and the given
// values of the same fields are both seen.
TEST_F(ElementAttributes, DefinitionHeaderFieldsInAnyCase) {
  struct Case {
    const char* attributes;
    const wchar_t* guid;
    uint32_t version;
    bool dynamic, scadaCompatible, embeddedCompatible, catenable;
    uint32_t sysinfo;
    const char* expose;
    const wchar_t* author;
  };
  // The version packs three numbers: vmaj from bit 20, vmin from bit 8 and vstate below that. The
  // second row gives 4, 3 and 2, so 0x400000 + 0x300 + 0x2 = 0x400302. The first gives 1 and 1
  // without a vstate, which then counts as 0x28, making 0x100128. The second row also sets the
  // four flags to the opposite of their defaults, so a flag that was not read would show.
  const Case cases[] = {
      {"guid='g' vmin='1' vmaj='1' visiblename='v' description='d'", L"g", 0x100128u, false, false, true, true, 0, "",
       L""},
      {"GUID='G2' VSTATE='2' VMIN='3' VMAJ='4' VisibleName='v' DESCRIPTION='d' scadaCompatible='1' "
       "EmbeddedCompatible='0' CATENABLE='0' Dynamic='1' SYSINFO='0x20' expose='Kn\xC3\xB6pfe' author='\xC3\xA9'",
       L"G2", 0x400302u, true, true, false, false, 0x20, "Kn\xC3\xB6pfe", L"\u00e9"},
  };
  for (const Case& c : cases) {
    CBvArchive ar;
    ASSERT_TRUE(ar.AttachBuffer((std::string("<root><definition ") + c.attributes + "/></root>").c_str(),
                                CBvArchive::kLoad));
    CBvArchiveBlock block(ar, "definition");
    BvCmpntHeader header;
    header.Serialize(ar, false);
    EXPECT_EQ(header.guid, c.guid) << c.attributes;
    EXPECT_EQ(header.version, c.version) << c.attributes;
    EXPECT_EQ(header.dynamic, c.dynamic) << c.attributes;
    EXPECT_EQ(header.scadaCompatible, c.scadaCompatible) << c.attributes;
    EXPECT_EQ(header.embeddedCompatible, c.embeddedCompatible) << c.attributes;
    EXPECT_EQ(header.catenable, c.catenable) << c.attributes;
    EXPECT_EQ(header.sysinfo, c.sysinfo) << c.attributes;
    // Kept as UTF-8 bytes, unlike author below, which is wide text: the same kind of input is
    // expected in two encodings.
    EXPECT_EQ(header.expose, c.expose) << c.attributes;
    EXPECT_EQ(header.author, c.author) << c.attributes;
  }
}

}  // namespace
