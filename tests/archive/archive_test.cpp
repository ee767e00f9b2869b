/*
 * Checks how an archive stores blocks, attributes and objects as XML text or as a compressed,
 * optionally ciphered container, and how it reads them back. Storing goes mainly through the
 * ArchiveFiles fixture, which lets a callback fill an archive on a temporary file and returns the
 * bytes for a second archive to attach. Loading works on a tree of elements: a block is opened,
 * its attributes are read, and leaving it drops it from the tree, so the order of these calls
 * decides what later ones find. A strict archive answers a missing block or attribute with
 * CBvArchiveException, a lenient one with a refusal, zero or empty text. The last part tests the
 * value, buffer, image and GUID helpers without an archive, with overflowing, malformed and
 * truncated input.
 */
#include "archive/archive.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "archive/checksum.h"
#include "archive/container.h"
#include "archive/sixbit.h"
#include "base/text/convert.h"
#include "platform/sys/file.h"

namespace {

namespace fs = std::filesystem;

// Stores through an archive opened on a temporary file and gives the bytes
// written.
class ArchiveFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name both go into the folder's name, so tests run at the same
    // time in separate processes don't write into or remove each other's files.
    dir_ = fs::temp_directory_path() / ("bv_archive_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs `body` on an open storing archive and returns the finished file. Key and indentation are
  // set before Open, so that they apply from the first byte written. Pass kStore in `flags`, with
  // kCompressed or kChildElements added as wanted. A null `key` stores without a cipher.
  std::string Store(unsigned flags, const std::function<void(CBvArchive&)>& body,
                    const uint8_t* key = nullptr, int indent = 0) {
    std::string path = (dir_ / "out.bin").string();
    {
      CBvArchive ar;
      // Open refuses a path until file access has been enabled, as RefusalsAndNonMemoryFiles
      // shows.
      ar.EnableFileAccess();
      if (key) ar.SetCipherKey(key);
      ar.SetIndent(indent, false);
      EXPECT_TRUE(ar.Open(path, flags));
      body(ar);
      // Closing writes the root's end tag and finishes a container. It has to come before the file
      // is read below, or the bytes returned would be cut short.
      ar.Close();
    }
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
};

// Strips the default root's two lines and checks that they are there: "<root>\n<b />\n</root>\n"
// gives "<b />\n". The text must hold at least both tags. The checks are EXPECTs, so a wrong root
// is reported and the caller's own comparison still runs. An archive with its own root name can't
// go through here.
std::string WithoutRoot(const std::string& text) {
  const std::string open = "<root>\n", close = "</root>\n";
  EXPECT_EQ(text.substr(0, open.size()), open);
  EXPECT_EQ(text.substr(text.size() - close.size()), close);
  return text.substr(open.size(), text.size() - open.size() - close.size());
}

TEST_F(ArchiveFiles, StoredLayout) {
  EXPECT_EQ(WithoutRoot(Store(CBvArchive::kStore,
                              [](CBvArchive& ar) {
                                // Block b begins while a is still open, so a's start tag is ended
                                // with ">" and b is put inside it. b gets no children and closes
                                // itself as "<b />", while a needs a separate end tag.
                                ar.BeginBlock("a");
                                ar.BeginBlock("b");
                                ar.EndBlock("b");
                                ar.EndBlock("a");
                              })),
            "<a >\n<b />\n</a>\n");
  EXPECT_EQ(WithoutRoot(Store(CBvArchive::kStore,
                              [](CBvArchive& ar) {
                                // The second argument of BeginBlock is the class type. It is
                                // written as the first attribute, class_type, ahead of those added
                                // by WriteAttribute. Numbers and texts are both quoted with
                                // apostrophes.
                                ar.BeginBlock("item", "x");
                                ar.WriteAttribute("n", 1);
                                ar.WriteAttribute("t", "s");
                                ar.EndBlock("item");
                              })),
            "<item class_type='x' n='1' t='s' />\n");
  // Indentation by depth.
  EXPECT_EQ(WithoutRoot(Store(
                CBvArchive::kStore,
                [](CBvArchive& ar) {
                  // With an indent of 2, a stands directly below the root and gets no blanks, and
                  // b, one level deeper, gets two. The root itself adds no depth.
                  ar.BeginBlock("a");
                  ar.BeginBlock("b");
                  ar.EndBlock("b");
                  ar.EndBlock("a");
                },
                nullptr, 2)),
            "<a >\n  <b />\n</a>\n");
}

// A name can be written once per element. A strict archive throws on the second write and a
// lenient one drops it, and in both cases the first value stays: x is written as 1, 2 and 3, and
// the file holds x='1'.
TEST_F(ArchiveFiles, ReplicatedAttributes) {
  std::string text = Store(CBvArchive::kStore, [](CBvArchive& ar) {
    ar.BeginBlock("e", "k");
    ar.WriteAttribute("x", 1);
    try {
      ar.WriteAttribute("x", 2);
      ADD_FAILURE() << "no error";
    } catch (const CBvArchiveException& e) {
      EXPECT_STREQ(e.what(), "Replicated attribute name <x>");
    }
    // BeginBlock has already written class_type for this element, so writing it again counts as a
    // repeat, even with the same value.
    EXPECT_THROW(ar.WriteAttribute("class_type", "k"), CBvArchiveException);
    ar.SetNonStrict();
    ar.WriteAttribute("x", 3);  // dropped quietly
    ar.EndBlock("e");
    ar.SetNonStrict();
  });
  EXPECT_EQ(WithoutRoot(text), "<e class_type='k' x='1' />\n");
}

// With kChildElements each attribute becomes an <attribute> element, its name in class_type and
// its text in value. Reading one takes that element out of the tree, so here, unlike with plain
// attributes, a value can be read once.
TEST_F(ArchiveFiles, ChildElementMode) {
  std::string text = Store(CBvArchive::kStore | CBvArchive::kChildElements, [](CBvArchive& ar) {
    ar.BeginBlock("e");
    ar.WriteAttribute("v", 5);
    ar.EndBlock("e");
  });
  EXPECT_EQ(WithoutRoot(text), "<e >\n<attribute class_type='v' value='5' />\n</e>\n");

  CBvArchive ar;
  // The loading side must be given kChildElements too; the flag is what makes it look for
  // attributes among the child elements.
  ASSERT_TRUE(ar.AttachBuffer(text.c_str(), CBvArchive::kLoad | CBvArchive::kChildElements));
  ASSERT_TRUE(ar.BeginBlock("e"));
  EXPECT_TRUE(ar.HasAttribute("v"));
  EXPECT_EQ(ar.ReadAttribute("v").ToInt(), 5);
  EXPECT_FALSE(ar.HasAttribute("v"));  // consumed
  // The element for v went with the first read, so the default 7 is returned. Without a default
  // the same request throws, as the next line checks.
  EXPECT_EQ(ar.ReadAttribute("v", "7").ToInt(), 7);
  EXPECT_THROW(ar.ReadAttribute("v"), CBvArchiveException);
}

// Opening by name takes the first matching child still in the tree, and leaving a block removes
// it. That is why the same call yields n = 1, 2 and 3 in turn and a fourth one finds nothing. The
// <other/> between the items is passed over and stays available.
TEST(Archive, RepeatedBlocksInDocumentOrder) {
  CBvArchive ar;
  ASSERT_TRUE(
      ar.AttachBuffer("<root><item n='1'/><other/><item n='2'/><item n='3'/></root>", CBvArchive::kLoad));
  EXPECT_EQ(ar.CountBlocks("item"), 3);
  for (int i = 1; i <= 3; ++i) {
    CBvArchiveBlock block(ar, "item");
    EXPECT_EQ(ar.ReadAttribute("n").ToInt(), i);
  }
  try {
    ar.BeginBlock("item");
    ADD_FAILURE() << "no error";
  } catch (const CBvArchiveException& e) {
    EXPECT_STREQ(e.what(), "No child block <item>");
  }
  EXPECT_TRUE(ar.HasBlock("other"));
}

// Blocks read one after another, many more than the archive frees at once:
// each element left is out of the tree at once, the rest read as before,
// and an archive opened again after an error reads from the start.
TEST(Archive, BlocksLeftLeaveTheTreeAtOnce) {
  // The text holds 150 items, each with a <part> child and some text, followed by one <other/>.
  // Item i carries n = i and its part k = 2i, so a value read from the wrong element shows at
  // once: item 7 must give 7 and 14.
  constexpr int kItems = 150;
  std::string text = "<root>";
  for (int i = 0; i < kItems; ++i)
    text += "<item n='" + std::to_string(i) + "'><part k='" + std::to_string(2 * i) + "'/>text</item>";
  text += "<other/></root>";
  CBvArchive ar;
  // Round 0 reads 100 items and then fails on a missing block, leaving 50 items unread. Round 1
  // attaches the same text to the same archive and must start again at item 0, with nothing left
  // over from the failed round.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(ar.AttachBuffer(text.c_str(), CBvArchive::kLoad));
    const XmlNarrowName part("part");
    const int read = round == 0 ? 100 : kItems;  // the first round stops with an error
    for (int i = 0; i < read; ++i) {
      {
        CBvArchiveBlock item(ar, "item");
        ASSERT_TRUE(item.IsOpen());
        EXPECT_EQ(ar.ReadAttribute("n").ToInt(), i);
        // The element is remembered so that the checks below can tell that ending the part returns
        // to this very node, that the part is gone from it, and that its own text is still there.
        XMLTokenNode* element = ar.GetCurrentElement();
        ASSERT_TRUE(ar.BeginChildBlock(FindXmlChild(element, part)));
        EXPECT_EQ(ar.ReadAttribute("k").ToInt(), 2 * i);
        ar.EndBlock("part");
        EXPECT_EQ(ar.GetCurrentElement(), element);
        EXPECT_EQ(FindXmlChild(element, part), nullptr);
        EXPECT_EQ(element->GetText(), L"text");
      }
      // The item has been left at the brace above, so the count is already one lower: 149 after i
      // = 0, and 50 when round 0 stops after i = 99.
      EXPECT_EQ(ar.CountBlocks("item"), kItems - 1 - i);
      const XMLTokenNode* next = ar.GetCurrentElement()->FirstChild();
      ASSERT_NE(next, nullptr);
      // The first child of the root is now the next unread item, or <other/> after the last one:
      // at i = 149 the test 150 < 150 fails.
      EXPECT_EQ(next->Name(), i + 1 < kItems ? L"item" : L"other");
    }
    if (round == 0) {
      EXPECT_THROW(ar.BeginBlock("missing"), CBvArchiveException);
    }
  }
  EXPECT_TRUE(ar.HasBlock("other"));
  // Close gives up the tree, so there is no current element any more. Node pointers taken from the
  // archive must not be used after it.
  ar.Close();
  EXPECT_EQ(ar.GetCurrentElement(), nullptr);
}

// A child found by its name is the first child a scan of the names finds
// (ASCII letters without regard to case), whether the name looked for is
// new or has found children before, and as children before it go.
TEST(Archive, ChildFoundByNameIsTheFirstOfItsName) {
  // The long name has 70 letters, and in its case the first child is called the same with an "x"
  // added. A search that compared only a beginning of the name would stop at the wrong child.
  const std::string longName(70, 'n');  // too long to be shared
  const std::string longXml = "<r><" + longName + "x/><" + longName + " i='1'/></r>";
  struct Case {
    std::string xml;
    std::string wanted;
  };
  const Case cases[] = {
      {"<r><a i='1'/><b/></r>", "a"},
      {"<r><a/><b i='1'/></r>", "b"},
      {"<r><A i='1'/><a/><b/></r>", "a"},
      {"<r>text<a i='1'/>more<a/></r>", "A"},
      {"<r><b/><c/></r>", "a"},
      {"<r><item/><Item/><ITEM/><other/><item/></r>", "ITEM"},
      {"<r><ab/><ba/><a/></r>", "a"},
      {longXml, longName},
  };
  // Kept from case to case, as readers keep theirs.
  std::vector<std::unique_ptr<XmlNarrowName>> kept;
  // One name object per case lives through both passes. In the second pass it has already found
  // children in a tree that was destroyed with its archive, and nothing it remembers from there
  // may affect the answer.
  for (const Case& c : cases) kept.push_back(std::make_unique<XmlNarrowName>(c.wanted));
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t k = 0; k < std::size(cases); ++k) {
      const Case& c = cases[k];
      CBvArchive ar;
      ASSERT_TRUE(ar.AttachBuffer(c.xml.c_str(), CBvArchive::kLoad));
      XMLTokenNode* root = ar.GetCurrentElement();
      const std::wstring wide = Utf8ToUtf16(c.wanted);
      // Each child in turn goes, the search asked again each time.
      while (root->FirstChild()) {
        XMLTokenNode* scanned = nullptr;
        // The expected answer comes from a plain walk over the children that skips text nodes and
        // compares names with XmlNameEquals. It is worked out anew after each deletion, and stays
        // null once no child of that name is left.
        for (XMLTokenNode* n = root->FirstChild(); n && !scanned; n = n->NextSibling())
          if (!n->IsText() && XmlNameEquals(n->Name(), wide)) scanned = n;
        // `fresh` has never been used for a search, while the kept name has. Both must agree with
        // the scan, and the kept one is asked twice in a row so that a repeated search on an
        // unchanged tree is covered too.
        const XmlNarrowName fresh(c.wanted);
        EXPECT_EQ(FindXmlChild(root, fresh), scanned) << c.xml;
        for (int again = 0; again < 2; ++again) EXPECT_EQ(FindXmlChild(root, *kept[k]), scanned) << c.xml;
        // Removing the first child moves the expected answer along. For <r><a i='1'/><b/></r> and
        // "a", the first search finds a and the next, with only b left, must give null.
        XMLTokenNode::Delete(root->FirstChild());
      }
      EXPECT_EQ(FindXmlChild(root, *kept[k]), nullptr);
    }
  }
}

// A reader that walks the children itself opens each where it stands; only
// a child of the current element opens, and the element whose attributes
// ReadAttribute reads is handed out only while they are its own.
TEST(Archive, ChildBlocksOpenedWhereTheyStand) {
  const char* text = "<root a='0'><item n='1'><inner/></item><item n='2'/></root>";
  CBvArchive ar;
  ASSERT_TRUE(ar.AttachBuffer(text, CBvArchive::kLoad));
  // The root does have an attribute a, but no block has been opened, so there is no element to
  // read attributes from.
  EXPECT_EQ(ar.GetAttributeElement(), nullptr);  // no block open yet
  // Both nodes are fetched before any block is opened. `second` is a child of the root; `inner` is
  // a child of the first item and so never a child of `second`.
  XMLTokenNode* second = ar.GetCurrentElement()->LastChild();
  XMLTokenNode* inner = ar.GetCurrentElement()->FirstChild()->FirstChild();
  // The second item is opened although the first still stands before it; opening by name would
  // have taken the first. Leaving it removes that one element, and the first item can still be
  // read afterwards.
  ASSERT_TRUE(ar.BeginChildBlock(second));
  EXPECT_EQ(ar.GetAttributeElement(), second);
  EXPECT_EQ(ar.ReadAttribute("n").ToInt(), 2);
  EXPECT_THROW(ar.BeginChildBlock(inner), CBvArchiveException);  // not a child of this one
  EXPECT_THROW(ar.BeginChildBlock(nullptr), CBvArchiveException);
  ar.EndBlock("item");
  EXPECT_EQ(ar.CountBlocks("item"), 1);  // the block left is dropped
  {
    CBvArchiveBlock first(ar, "item");
    EXPECT_EQ(ar.ReadAttribute("n").ToInt(), 1);
  }

  CBvArchive lenient;
  lenient.SetNonStrict();
  ASSERT_TRUE(lenient.AttachBuffer(text, CBvArchive::kLoad));
  // The current element is not its own child. A strict archive throws for such a node, as shown
  // above with `inner`; a lenient one returns false.
  EXPECT_FALSE(lenient.BeginChildBlock(lenient.GetCurrentElement()));  // itself

  CBvArchive children;
  ASSERT_TRUE(children.AttachBuffer(text, CBvArchive::kLoad | CBvArchive::kChildElements));
  ASSERT_TRUE(children.BeginChildBlock(children.GetCurrentElement()->FirstChild()));
  EXPECT_EQ(children.GetAttributeElement(), nullptr);  // attributes are child elements here
}

TEST(Archive, BlocksByClassType) {
  CBvArchive ar;
  ASSERT_TRUE(ar.AttachBuffer(
      "<root><c class_type='A' v='1'/><c class_type='b' v='2'/><c class_type='B' v='3'/></root>",
      CBvArchive::kLoad));
  // Element names ignore the case of ASCII letters, class types do not. "B" therefore matches one
  // of the three c elements and not the one with class type b, while the name C in the next line
  // finds c.
  EXPECT_EQ(ar.CountBlocks(L"c", L"B"), 1);
  EXPECT_TRUE(ar.HasBlock(L"C", L"b"));
  EXPECT_FALSE(ar.HasBlock(L"c", L"x"));
  EXPECT_FALSE(ar.IsFirstBlock(L"c", L"B"));  // the first c does not match
  // Opening by name and class type passes over children of the right name but another class. The
  // first two c elements are skipped and the third, with v = 3, opens.
  ASSERT_TRUE(ar.BeginBlock(L"c", L"B"));
  EXPECT_EQ(ar.ReadAttribute("v").ToInt(), 3);
  EXPECT_EQ(ar.GetClassType(), L"B");
}

// Asking whether the class type is a given one answers as comparing
// GetClassType() with it does: exactly, letter case included, for a class
// type held as the element's attribute, held as a child element in an
// archive of child elements, not ASCII, empty or missing.
TEST(Archive, IsClassTypeAnswersAsTheClassTypeCompares) {
  // Each case is one element and the extra load flags it needs. The last one has class_type as a
  // plain attribute in an archive of child elements, where attributes are looked for among the
  // children.
  const struct {
    const char* element;
    unsigned flags;
  } cases[] = {
      {"<c class_type='label' v='1'/>", 0},
      {"<c v='1' CLASS_TYPE='goto'/>", 0},
      {"<c class_type='Label'/>", 0},
      {"<c class_type='lab\xC3\xA9l'/>", 0},
      {"<c class_type=''/>", 0},
      {"<c v='1'/>", 0},
      {"<c><attribute class_type='class_type' value='label'/></c>", CBvArchive::kChildElements},
      {"<c><attribute class_type='class_type' value='goto'/></c>", CBvArchive::kChildElements},
      {"<c class_type='label'/>", CBvArchive::kChildElements},
  };
  for (const auto& c : cases) {
    const std::string text = std::string("<root>") + c.element + "</root>";
    for (const char* wanted : {"label", "goto", "Label", "lab\xC3\xA9l", ""}) {
      SCOPED_TRACE(std::string(c.element) + " asked " + wanted);
      // Each question on an archive of its own: the child element that
      // holds an attribute is consumed once read.
      CBvArchive asked, compared;
      asked.SetNonStrict();
      compared.SetNonStrict();
      ASSERT_TRUE(asked.AttachBuffer(text.c_str(), CBvArchive::kLoad | c.flags));
      ASSERT_TRUE(compared.AttachBuffer(text.c_str(), CBvArchive::kLoad | c.flags));
      ASSERT_TRUE(asked.BeginBlock(L"c"));
      ASSERT_TRUE(compared.BeginBlock(L"c"));
      // GetClassType() compared with the wanted text is the reference, so the table needs no
      // expected results. IsClassType must agree with it on every pairing of an element with one
      // of the five wanted texts.
      EXPECT_EQ(asked.IsClassType(wanted), compared.GetClassType() == Utf8ToUtf16(wanted));
      // What is left to read is the same.
      EXPECT_EQ(asked.HasAttribute("class_type"), compared.HasAttribute("class_type"));
    }
  }
}

// Names given as UTF-8 find what the same names given wide find: ASCII
// letters without regard to case, every other character exactly, ill-formed
// bytes as their replacement characters.
TEST(Archive, NarrowNamesMatchAsWideNames) {
  struct Case {
    const char* held;    // UTF-8 of the element's and attribute's name
    const char* wanted;  // as a caller asks for it
    bool found;
  };
  const Case cases[] = {
      {"item", "item", true},
      {"item", "ITEM", true},
      {"Item_2", "iTEM_2", true},
      {"item", "items", false},
      {"items", "item", false},
      {"item", "", false},
      {"a@", "a`", false},  // differ in bit 0x20 alone but are not letters
      {"a[_", "A{_", false},
      {"a\xC3\xA0", "A\xC3\x80", false},  // à, À: differ in bit 0x20 beyond ASCII
      {"\xC3\xA4rger", "\xC3\xA4rger", true},         // ärger
      {"\xC3\xA4rger", "\xC3\x84rger", false},        // Ärger: only ASCII letters fold
      {"gr\xC3\xB6\xC3\x9F" "e", "GR\xC3\xB6\xC3\x9F" "E", true},
      {"gr\xC3\xB6\xC3\x9F" "e", "gr\xC3\xB6" "sse", false},
      {"k", "\xE2\x84\xAA", false},                   // Kelvin sign
      {"a\xF0\x9F\x98\x80", "A\xF0\x9F\x98\x80", true},  // beyond the BMP
      {"a\xF0\x9F\x98\x80", "a\xF0\x9F\x98\x81", false},
      {"\xEF\xBF\xBD" "x", "\xC3" "X", true},           // lone lead byte: U+FFFD
      {"\xEF\xBF\xBD\xEF\xBF\xBD", "\xC0\xAF", true},    // overlong: two U+FFFD
      {"\xEF\xBF\xBD", "\xED\xA0\x80", false},          // surrogate: three U+FFFD
      {"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "\xED\xA0\x80", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("held '") + c.held + "' wanted '" + c.wanted + "'");
    const std::wstring held = Utf8ToUtf16(c.held);
    // The tree is built by hand: root, then <first/>, then two elements with the held name, the
    // first of which carries an attribute of that name with the value 7. A node made with a parent
    // becomes its last child. AttachTree takes the tree over, so nothing is deleted here.
    auto* root = new XMLTokenNode(nullptr, L"root");
    new XMLTokenNode(root, L"first");
    auto* element = new XMLTokenNode(root, held.c_str());
    (new XMLTokenAttr(element, held.c_str()))->AssignValue(L"7");
    new XMLTokenNode(root, held.c_str());
    CBvArchive ar;
    // Lenient, so that a name that isn't found leaves the block closed and the test goes on to the
    // next case instead of ending in an exception.
    ar.SetNonStrict();
    ASSERT_TRUE(ar.AttachTree(root, CBvArchive::kLoad));
    const std::wstring wide = Utf8ToUtf16(c.wanted);
    EXPECT_EQ(ar.HasBlock(c.wanted), c.found);
    EXPECT_EQ(ar.HasBlock(wide), c.found);
    // Two elements have the held name, so a match counts 2 and a mismatch 0. Counting must not
    // consume them, as the same question is put again with the wide name.
    EXPECT_EQ(ar.CountBlocks(c.wanted), c.found ? 2 : 0);
    EXPECT_EQ(ar.CountBlocks(wide), c.found ? 2 : 0);
    EXPECT_FALSE(ar.IsFirstBlock(c.wanted));
    {
      // Before this block <first/> stands in front, so no wanted name can be the first block.
      // Leaving it removes it, and from here on IsFirstBlock depends on the name match alone.
      CBvArchiveBlock first(ar, "FIRST");
      EXPECT_TRUE(first.IsOpen());
    }
    EXPECT_EQ(ar.IsFirstBlock(c.wanted), c.found);
    EXPECT_EQ(ar.IsFirstBlock(wide), c.found);
    CBvArchiveBlock block(ar, c.wanted);
    ASSERT_EQ(block.IsOpen(), c.found);
    // Without an open block there are no attributes to ask for, so the checks below apply to
    // matching names.
    if (!c.found) continue;
    EXPECT_TRUE(ar.HasAttribute(c.wanted));
    EXPECT_TRUE(ar.HasAttribute(wide));
    EXPECT_EQ(ar.ReadAttribute(c.wanted).ToInt(), 7);
    EXPECT_EQ(ar.ReadAttribute(c.wanted, "3").ToInt(), 7);
    EXPECT_EQ(ar.ReadAttributeText(wide), L"7");
    int32_t read = 0;
    ar.Attribute(c.wanted, "3") >> read;
    EXPECT_EQ(read, 7);
    EXPECT_FALSE(ar.HasAttribute("other"));
    EXPECT_EQ(ar.ReadAttribute("other", "3").ToInt(), 3);
  }
}

// Attributes are found whatever order they are asked for in, repeated
// and missing ones included, and each element's own are found after moving
// between blocks.
TEST(Archive, AttributesReadInAnyOrder) {
  // Each string is a list of one-letter attribute names to ask for in turn. The lists go forwards,
  // backwards, doubled, mixed, in capitals, and with x, which the element doesn't have.
  const char* const orders[] = {"abcd", "dcba", "aabbccdd", "dadbdc", "cxaxbd", "Bb" "Aa", "xdx"};
  for (const char* order : orders) {
    SCOPED_TRACE(order);
    CBvArchive ar;
    ASSERT_TRUE(ar.AttachBuffer("<root><e a='1' b='2' c='3' d='4'><in a='5'/></e></root>", CBvArchive::kLoad));
    CBvArchiveBlock e(ar, "e");
    for (const char* p = order; *p; ++p) {
      const char name[2] = {*p, 0};
      // Setting bit 0x20 turns a capital letter into its small one, and the letter's place in the
      // alphabet is the value stored: "C" becomes c and gives 3. For x the expected value is 0,
      // the same as the default passed to ReadAttribute.
      const int expected = (*p | 0x20) == 'x' ? 0 : (*p | 0x20) - 'a' + 1;
      EXPECT_EQ(ar.HasAttribute(name), expected != 0) << name;
      EXPECT_EQ(ar.ReadAttribute(name, "0").ToInt(), expected) << name;
    }
    {
      // The inner block comes after the loop on purpose: once a child block has been left, the
      // outer element's attributes can't be read any more. Inside it, a is the child's own 5 and
      // the outer d must not show through.
      CBvArchiveBlock in(ar, "in");
      EXPECT_EQ(ar.ReadAttribute("a").ToInt(), 5);
      EXPECT_FALSE(ar.HasAttribute("d"));
    }
  }
}

// Class types given as UTF-8 compare exactly, case included; attributes in
// child-element mode are found by their class type the same way.
TEST(Archive, NarrowClassTypesCompareExactly) {
  // `value` is the v of the element that should open. An empty class type sets no condition, so it
  // opens the first c, with v = 1. The name is asked for as "C", which shows that folding applies
  // to the name and not to the type.
  struct Case {
    const char* type;
    int value;  // 0: none
  } cases[] = {{"B", 3}, {"b", 0}, {"A", 1}, {"\xC3\xA4", 2}, {"\xC3\x84", 0}, {"", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    CBvArchive ar;  // a block read is consumed: one archive per case
    ASSERT_TRUE(ar.AttachBuffer(
        "<root><c class_type='A' v='1'/><c class_type='\xC3\xA4' v='2'/><c class_type='B' v='3'/></root>",
        CBvArchive::kLoad));
    ar.SetNonStrict();
    CBvArchiveBlock block(ar, "C", c.type);
    ASSERT_EQ(block.IsOpen(), c.value != 0);
    if (block.IsOpen()) {
      EXPECT_EQ(ar.ReadAttribute("v").ToInt(), c.value);
    }
  }

  CBvArchive children;
  ASSERT_TRUE(children.AttachBuffer(
      "<root><e><attribute class_type='Size' value='4'/></e></root>",
      CBvArchive::kLoad | CBvArchive::kChildElements));
  // In this mode an attribute's name is held as a class type, so it is compared exactly: "size"
  // isn't there and gives the default 9. That failed request must not consume the element, since
  // "Size" still reads 4 afterwards.
  CBvArchiveBlock e(children, "e");
  EXPECT_TRUE(children.HasAttribute("Size"));
  EXPECT_FALSE(children.HasAttribute("size"));
  EXPECT_FALSE(children.HasAttribute(L"size"));
  EXPECT_EQ(children.ReadAttribute("size", "9").ToInt(), 9);
  EXPECT_EQ(children.ReadAttribute("Size", "9").ToInt(), 4);
}

TEST(Archive, AttachTreeTakesOwnership) {
  XMLTokens reader;
  CBvArchive ar;
  // The tree passes to the archive. Handing the archive its own tree again must not free it first,
  // or the block opened below would read freed nodes.
  ASSERT_TRUE(ar.AttachTree(reader.ParseText("<r><a v='1'/></r>"), CBvArchive::kLoad));
  // Reattaching the archive's own tree keeps it.
  ASSERT_TRUE(ar.AttachTree(ar.GetXMLTree(), CBvArchive::kLoad));
  CBvArchiveBlock a(ar, "a");
  EXPECT_EQ(ar.ReadAttribute("v").ToInt(), 1);
}

TEST(Archive, IsFirstBlockPassesOverText) {
  CBvArchive ar;
  ASSERT_TRUE(ar.AttachBuffer("<root>text<a/></root>", CBvArchive::kLoad));
  // Text before an element doesn't count as a block, so a is first here; in the second archive the
  // element b really precedes it.
  EXPECT_TRUE(ar.IsFirstBlock("a"));
  CBvArchive ar2;
  ASSERT_TRUE(ar2.AttachBuffer("<root><b/><a/></root>", CBvArchive::kLoad));
  EXPECT_FALSE(ar2.IsFirstBlock("a"));
}

TEST(Archive, ReadErrorsAndDefaults) {
  CBvArchive ar;
  // The root may have any name when loading; blocks are looked for below it.
  ASSERT_TRUE(ar.AttachBuffer("<anything><e a='1'><c/></e></anything>", CBvArchive::kLoad));
  try {
    // Attributes belong to an opened block. Here none is open yet, which gives an error of its
    // own, different from the one for a missing attribute further down.
    ar.ReadAttribute("a");
    ADD_FAILURE();
  } catch (const CBvArchiveException& e) {
    EXPECT_STREQ(e.what(), "Can not load <a> without a block header");
  }
  ASSERT_TRUE(ar.BeginBlock("e"));
  EXPECT_EQ(ar.ReadAttribute("A").ToInt(), 1);
  EXPECT_EQ(ar.ReadAttributeText(L"missing", "dflt"), L"dflt");
  try {
    ar.ReadAttribute("missing");
    ADD_FAILURE();
  } catch (const CBvArchiveException& e) {
    EXPECT_STREQ(e.what(), "Attribute <missing> is not found");
  }
  // An archive opened for loading refuses to store, even with a block open.
  EXPECT_THROW(ar.WriteAttribute("x", 1), CBvArchiveException);
  { CBvArchiveBlock c(ar, "c"); }
  // After a child block has been left, attributes are no longer readable.
  EXPECT_THROW(ar.ReadAttribute("a"), CBvArchiveException);

  CBvArchive lax;
  lax.SetNonStrict();
  ASSERT_TRUE(lax.AttachBuffer("<root><e/></root>", CBvArchive::kLoad));
  ASSERT_TRUE(lax.BeginBlock("e"));
  // A lenient archive returns an empty value for a missing attribute, which reads as 0 or as empty
  // text. A caller that has to tell "missing" from "0" must ask HasAttribute first.
  EXPECT_EQ(lax.ReadAttribute("missing").ToInt(), 0);
  EXPECT_EQ(lax.ReadAttribute("missing").ToString(), L"");
  EXPECT_FALSE(lax.BeginBlock("nope"));
  // A block that is not there leaves the current one in place.
  {
    CBvArchiveBlock missing(lax, "nope");
    EXPECT_FALSE(missing.IsOpen());
  }
  // A missing object gives null here rather than an exception, and like the missing blocks above
  // it leaves e as the current block, so the EndBlock that follows still matches.
  EXPECT_EQ(lax.LoadObject(L"nope", "g"), nullptr);
  lax.EndBlock("e");
  EXPECT_TRUE(lax.GetXMLTree() != nullptr);
  // Leaving e removed it, so the root remains without children.
  EXPECT_EQ(lax.GetXMLTree()->CountChildren(), 0);
}

// ReadAttribute hands out the tree's own text; whatever is kept of it
// beyond the element holds a copy.
TEST(Archive, ValuesKeptBeyondTheArchiveHoldTheirText) {
  // Three ways of keeping a value are covered: assigned from the returned one, moved from a local,
  // and copy-constructed through the optional. They are checked after the archive and its tree are
  // gone, so a value that still pointed into the tree would read freed memory.
  CBvArchiveValue assigned, moved;
  std::optional<CBvArchiveValue> copied;
  {
    CBvArchive ar;
    ASSERT_TRUE(ar.AttachBuffer("<root><e a='12' B='-3.5' c='x'/></root>", CBvArchive::kLoad));
    ASSERT_TRUE(ar.BeginBlock("e"));
    assigned = ar.ReadAttribute("a");
    CBvArchiveValue read = ar.ReadAttribute("b");
    moved = std::move(read);
    const CBvArchiveValue c = ar.ReadAttribute("C");
    copied.emplace(c);
    ar.EndBlock("e");
  }
  EXPECT_EQ(assigned.ToInt(), 12);
  EXPECT_EQ(moved.ToDouble(), -3.5);
  EXPECT_EQ(copied->Text(), L"x");
}

TEST(Archive, StopPath) {
  const char* doc = "<root><head v='1'/><definition a='x'><child/></definition><after/></root>";
  CBvArchive ar;
  // The stop path ends the reading early. Here the definition element is kept with its attributes,
  // but neither its children nor anything after it get into the tree, and the elements left open
  // are closed, so the result is still well formed.
  ar.SetStopPathDefinition();
  ASSERT_TRUE(ar.AttachBuffer(doc, CBvArchive::kLoad));
  std::wstring out;
  ar.GetXMLTree()->Write(nullptr, out, 0, false);
  EXPECT_EQ(out, L"<root><head v=\"1\"/><definition a=\"x\"/></root>");

  CBvArchive ar2;
  // The path starts below the root and ends in a wildcard, so reading stops one level deeper, at
  // the first child of definition. That child is kept and <after/> is still left out.
  ar2.SetStopPath(L"definition.*");
  ASSERT_TRUE(ar2.AttachBuffer(doc, CBvArchive::kLoad));
  // `out` still holds the first archive's text. Write replaces it, so the comparison sees the
  // second tree alone.
  ar2.GetXMLTree()->Write(nullptr, out, 0, false);
  EXPECT_EQ(out, L"<root><head v=\"1\"/><definition a=\"x\"><child/></definition></root>");
}

TEST(Archive, RefusalsAndNonMemoryFiles) {
  CBvArchive ar;
  EXPECT_FALSE(ar.Open("/tmp/whatever.xml", CBvArchive::kLoad));  // no file access
  CStdioFile disk;
  // Attach accepts a memory file for loading: a disk file is refused, and so is a memory file for
  // storing. These refusals return false, whereas storing a tree with no storing archive open
  // throws.
  EXPECT_FALSE(ar.Attach(&disk, CBvArchive::kLoad));
  CMemFile mem;
  EXPECT_FALSE(ar.Attach(&mem, CBvArchive::kStore));
  EXPECT_FALSE(ar.AttachBuffer("<r/>", CBvArchive::kStore));
  EXPECT_FALSE(ar.AttachTree(nullptr, CBvArchive::kLoad));
  EXPECT_THROW(ar.StoreXMLTree(nullptr, false, true, false), CBvArchiveException);
}

TEST(Archive, MalformedOrTruncatedInputGivesNoTree) {
  for (const char* doc :
       {"", "<root><a>", "<root a='1", "<root></x>", "BV\xF1\x1E\xFD\x05\0\0\0\0\0\0garbage"}) {
    // Each malformed text gets a new archive. A failed load must leave no half-built tree behind
    // and must give a reason in GetLoadError().
    CBvArchive ar;
    EXPECT_FALSE(ar.AttachBuffer(doc, std::strlen(doc) ? std::strlen(doc) : 0, CBvArchive::kLoad)) << doc;
    EXPECT_EQ(ar.GetXMLTree(), nullptr);
    EXPECT_FALSE(ar.GetLoadError().empty()) << doc;
  }
  // As a C string this ends at its first zero byte, so in the loop above only six bytes arrive.
  // Here the length is given: 6 bytes, 6 zeros and the 7 letters of "garbage" make 19, and the
  // load gets as far as treating it as a compressed archive.
  std::string container("BV\xF1\x1E\xFD\x05\0\0\0\0\0\0garbage", 19);
  CBvArchive ar;
  EXPECT_FALSE(ar.AttachBuffer(container.data(), container.size(), CBvArchive::kLoad));
  EXPECT_NE(ar.GetLoadError().find("compressed"), std::string::npos);
  // A plain document is not read where a container is required.
  EXPECT_FALSE(ar.AttachBuffer("<root/>", CBvArchive::kLoad | CBvArchive::kCompressed));
}

TEST(Archive, ContainerLoadsLikePlainXml) {
  const std::string payload = "<head v='1'/><body><x a='&amp;'/>text</body>";
  const std::string plain = "<root>" + payload + "</root>";
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for (bool ciphered : {false, true}) {
    // The container holds the content without a root element. The loader supplies one, which is
    // why the tree must equal that of the same payload wrapped in <root>.
    std::string container = WriteBvContainer(payload, ciphered ? key : nullptr);
    CBvArchive a, b;
    if (ciphered) a.SetCipherKey(key);
    ASSERT_TRUE(a.AttachBuffer(container.data(), container.size(), CBvArchive::kLoad)) << a.GetLoadError();
    ASSERT_TRUE(b.AttachBuffer(plain.c_str(), CBvArchive::kLoad));
    std::wstring ta, tb;
    a.GetXMLTree()->Write(nullptr, ta, 0, false);
    b.GetXMLTree()->Write(nullptr, tb, 0, false);
    EXPECT_EQ(ta, tb);

    CBvArchive raw;
    if (ciphered) raw.SetCipherKey(key);
    // A raw load unpacks and deciphers but doesn't parse. GetRawData gives the payload as it was
    // packed, without a root, and the CRC of those unpacked bytes.
    ASSERT_TRUE(raw.AttachBuffer(container.data(), container.size(), CBvArchive::kLoad | CBvArchive::kRaw));
    void* data = nullptr;
    size_t size = 0;
    uint32_t crc = 0;
    ASSERT_TRUE(raw.GetRawData(&data, &size, &crc));
    EXPECT_EQ(std::string(static_cast<char*>(data), size), payload);
    EXPECT_EQ(crc, BvCrc32(0, payload.data(), payload.size()));
    // The bytes belong to the caller once taken and come from malloc, so they are released with
    // free, not delete.
    std::free(data);
  }
  // The wrong key gives nothing.
  std::string container = WriteBvContainer(payload, key);
  // No key is set on this archive, and a ciphered container doesn't load without one.
  CBvArchive none;
  EXPECT_FALSE(none.AttachBuffer(container.data(), container.size(), CBvArchive::kLoad));
}

// --- objects ---------------------------------------------------------------

struct Shape : CBvArchiveObj {
  // Together with BV_IMPLEMENT_ARCHIVE_CLASS below this makes the class known under group
  // "testgroup" and class "shape". LoadObject is given the group, takes the class from the block's
  // class_type, and so creates a Shape. The two overrides have to return the same names as the
  // macro is given.
  BV_DECLARE_ARCHIVE_CLASS(Shape);
  const char* GetArchiveGroup() const override { return "testgroup"; }
  const char* GetArchiveClass() const override { return "shape"; }

  std::wstring name;
  std::string narrow;
  int32_t count = 0;
  uint32_t mask = 0;
  bool on = false;
  double scale = 0;
  BvRect rect;
  BvPoint pos;
  BvByteBuffer blob;
  std::vector<std::unique_ptr<CBvArchiveObj>> children;

  // One method serves both directions, and each attribute must have the same name in both
  // branches. Attributes come first and children last: once a child block has been left, the
  // parent's attributes can't be read any more. The loading loop ends because each LoadObject
  // removes the child it read, so HasBlock turns false after the last one.
  void Serialize(CBvArchive& ar) override {
    if (ar.IsLoading()) {
      ar.Attribute("name") >> name;
      ar.Attribute("narrow") >> narrow;
      ar.Attribute("count") >> count;
      ar.Attribute("mask") >> mask;
      ar.Attribute("on") >> on;
      ar.Attribute("scale") >> scale;
      ar.Attribute("rect") >> rect;
      ar.Attribute("pos") >> pos;
      ar.Attribute("blob") >> blob;
      while (ar.HasBlock("child")) children.emplace_back(ar.LoadObject(L"child", "testgroup"));
    } else {
      ar.Attribute("name") << name;
      ar.Attribute("narrow") << narrow;
      ar.Attribute("count") << count;
      ar.Attribute("mask") << mask;
      ar.Attribute("on") << on;
      ar.Attribute("scale") << scale;
      ar.Attribute("rect") << rect;
      ar.Attribute("pos") << pos;
      ar.WriteBinaryAttribute("blob", blob);
      for (auto& c : children) ar.StoreObject(L"child", *c);
    }
  }
};
BV_IMPLEMENT_ARCHIVE_CLASS(Shape, "testgroup", "shape");

// Builds an object with values that are easy to damage on the way: markup characters and quotes
// that need escaping, characters of two, three and four UTF-8 bytes, negative coordinates and the
// limits of the integer types. Its one child has only a name, so default values make the trip as
// well.
Shape MakeShape() {
  Shape s;
  s.name = L"name with 'quotes' & <markup> \u00e9\u20ac\U0001F600";
  s.narrow = "caf\xC3\xA9 \"x\"";
  // The lowest int32_t is written as a difference because 2147483648 alone doesn't fit an int.
  s.count = -2147483647 - 1;
  s.mask = 0xFFFFFFFFu;
  s.on = true;
  s.scale = 2.5;
  s.rect = {1, -2, 3, 4};
  s.pos = {-7, 8};
  std::string bytes = "\x00\x01\xFF binary";
  s.blob.Allocate(bytes.size());
  std::memcpy(s.blob.Data(), bytes.data(), bytes.size());
  auto* child = new Shape;
  child->name = L"child";
  s.children.emplace_back(child);
  return s;
}

// Compares field by field and goes down into the children. The sizes are asserted before anything
// is indexed, so a missing child ends this call instead of reading past the end. An ASSERT leaves
// only the current call; the caller carries on.
void ExpectSame(const Shape& a, const Shape& b) {
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.narrow, b.narrow);
  EXPECT_EQ(a.count, b.count);
  EXPECT_EQ(a.mask, b.mask);
  EXPECT_EQ(a.on, b.on);
  EXPECT_EQ(a.scale, b.scale);
  EXPECT_EQ(a.rect, b.rect);
  EXPECT_EQ(a.pos, b.pos);
  ASSERT_EQ(a.blob.Size(), b.blob.Size());
  // An empty buffer has nothing to compare, and its data pointer might be null, which memcmp must
  // not be given.
  if (a.blob.Size()) {
    EXPECT_EQ(std::memcmp(a.blob.Data(), b.blob.Data(), a.blob.Size()), 0);
  }
  ASSERT_EQ(a.children.size(), b.children.size());
  for (size_t i = 0; i < a.children.size(); ++i) {
    auto* ca = dynamic_cast<Shape*>(a.children[i].get());
    auto* cb = dynamic_cast<Shape*>(b.children[i].get());
    ASSERT_TRUE(ca && cb);
    ExpectSame(*ca, *cb);
  }
}

TEST_F(ArchiveFiles, ObjectRoundTrips) {
  const uint8_t key[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  // The same object is stored in four ways: plain XML, compressed, compressed with a cipher, and
  // with child elements for attributes. Whatever the form, loading must give back the same object.
  struct Mode {
    unsigned flags;
    bool cipher;
  } modes[] = {{0, false},
               {CBvArchive::kCompressed, false},
               {CBvArchive::kCompressed, true},
               {CBvArchive::kChildElements, false}};
  Shape original = MakeShape();
  for (const Mode& m : modes) {
    std::string bytes = Store(
        CBvArchive::kStore | m.flags, [&](CBvArchive& ar) { ar.StoreObject(L"object", original); },
        m.cipher ? key : nullptr);
    if (m.cipher) {
      CBvArchive withoutKey;
      EXPECT_FALSE(withoutKey.AttachBuffer(bytes.data(), bytes.size(), CBvArchive::kLoad));
    }
    CBvArchive ar;
    if (m.cipher) ar.SetCipherKey(key);
    // A loading archive recognises a container by itself, so kCompressed isn't passed on.
    // Child-element mode has to be named again, as the data don't announce it.
    ASSERT_TRUE(ar.AttachBuffer(bytes.data(), bytes.size(),
                                CBvArchive::kLoad | (m.flags & CBvArchive::kChildElements)))
        << ar.GetLoadError() << " flags " << m.flags;
    std::unique_ptr<CBvArchiveObj> loaded(ar.LoadObject(L"object", "testgroup"));
    auto* shape = dynamic_cast<Shape*>(loaded.get());
    ASSERT_NE(shape, nullptr);
    ExpectSame(original, *shape);
  }
}

TEST_F(ArchiveFiles, FilesByPathWithTextHeader) {
  std::string path = (dir_ / "obj.bvc").string();
  Shape original = MakeShape();
  {
    CBvArchive ar;
    ar.EnableFileAccess();
    // The third argument puts a text header on the file. Loading by path below is told nothing
    // about it and must still find the container behind it.
    ASSERT_TRUE(ar.Open(path, CBvArchive::kStore | CBvArchive::kCompressed, L"component"));
    ar.StoreObject(L"object", original);
  }  // the destructor closes and finishes the container
  CBvArchive ar;
  ar.EnableFileAccess();
  ASSERT_TRUE(ar.Open(path, CBvArchive::kLoad)) << ar.GetLoadError();
  EXPECT_EQ(ar.GetFilePath(), path);
  std::unique_ptr<CBvArchiveObj> loaded(ar.LoadObject(L"object", "testgroup"));
  ASSERT_NE(dynamic_cast<Shape*>(loaded.get()), nullptr);
  ExpectSame(original, *dynamic_cast<Shape*>(loaded.get()));

  // Plain XML is read from memory files only: by path it gives no tree.
  std::string plain = (dir_ / "plain.xml").string();
  {
    // A scope of its own closes the archive, so the plain file is complete before it is opened for
    // reading. The refusal below is then due to its form and not to a missing end.
    CBvArchive st;
    st.EnableFileAccess();
    ASSERT_TRUE(st.Open(plain, CBvArchive::kStore));
    st.BeginBlock("a");
    st.EndBlock("a");
  }
  CBvArchive byPath;
  byPath.EnableFileAccess();
  EXPECT_FALSE(byPath.Open(plain, CBvArchive::kLoad));
  // A file that doesn't exist gives false too, not an exception.
  EXPECT_FALSE(byPath.Open((dir_ / "missing.xml").string(), CBvArchive::kLoad));
}

TEST_F(ArchiveFiles, ChunkFilterSelectsChunks) {
  // Three blocks go into separate chunks: "description" stands before the first NewChunk,
  // "phrases" in chunk 1 and "more" in chunk 2.
  std::string bytes = Store(CBvArchive::kStore | CBvArchive::kCompressed, [](CBvArchive& ar) {
    ar.BeginBlock("description");
    ar.WriteAttribute("lang", "en");
    ar.EndBlock("description");
    ar.NewChunk(1);
    ar.BeginBlock("phrases");
    ar.WriteAttribute("n", 2);
    ar.EndBlock("phrases");
    ar.NewChunk(2);
    ar.BeginBlock("more");
    ar.EndBlock("more");
  });
  CBvArchive all;
  ASSERT_TRUE(all.AttachBuffer(bytes.data(), bytes.size(), CBvArchive::kLoad));
  EXPECT_EQ(all.GetXMLTree()->CountChildren(), 3);
  CBvArchive one;
  // Selecting chunk 1 leaves "phrases" as the root's single child. The filter needs both this call
  // and the kChunkFilter flag on loading.
  one.SetChunkFilter(1, 0xFFFFFFFF);
  ASSERT_TRUE(one.AttachBuffer(bytes.data(), bytes.size(), CBvArchive::kLoad | CBvArchive::kChunkFilter));
  EXPECT_EQ(one.GetXMLTree()->CountChildren(), 1);
  EXPECT_TRUE(one.HasBlock("phrases"));
  // Without the flag the filter is not applied.
  CBvArchive unfiltered;
  unfiltered.SetChunkFilter(1, 0xFFFFFFFF);
  ASSERT_TRUE(unfiltered.AttachBuffer(bytes.data(), bytes.size(), CBvArchive::kLoad));
  EXPECT_EQ(unfiltered.GetXMLTree()->CountChildren(), 3);
}

TEST_F(ArchiveFiles, CallersBoundWhatACompressedArchiveInflatesTo) {
  // About 1 MB of XML in a container of a few kilobytes.
  std::string bytes = Store(CBvArchive::kStore | CBvArchive::kCompressed, [](CBvArchive& ar) {
    ar.BeginBlock("image");
    // 1048576 equal letters compress extremely well, which makes a small file that unpacks to a
    // very large text.
    ar.WriteAttribute("pixels", std::string(1u << 20, 'A').c_str());
    ar.EndBlock("image");
  });
  ASSERT_LT(bytes.size(), 20000u);
  for (unsigned raw : {0u, unsigned(CBvArchive::kRaw)}) {
    CBvArchive bounded;
    // 512 << 10 is 524288, about half of what the data unpack to. The load has to fail with that
    // number in its message, whether the content is parsed or taken raw.
    bounded.SetInflateLimit(512u << 10);
    EXPECT_FALSE(bounded.AttachBuffer(bytes.data(), bytes.size(), CBvArchive::kLoad | raw)) << raw;
    EXPECT_EQ(bounded.GetLoadError(), "compressed archive too large to unpack (at most 524288 bytes)") << raw;
    CBvArchive roomy;
    // 2 << 20 is 2097152 bytes, enough for the text and its markup, so the same data now load.
    roomy.SetInflateLimit(2u << 20);
    EXPECT_TRUE(roomy.AttachBuffer(bytes.data(), bytes.size(), CBvArchive::kLoad | raw)) << raw;
    void* data = nullptr;
    size_t size = 0;
    // After a raw load the bytes have to be freed once they are taken; where there are none to
    // hand over, the call returns false.
    if (roomy.GetRawData(&data, &size)) std::free(data);
  }
  CBvArchive unbounded;  // the container's own default
  EXPECT_TRUE(unbounded.AttachBuffer(bytes.data(), bytes.size(), CBvArchive::kLoad));
}

TEST_F(ArchiveFiles, RawModeAndFileAttributes) {
  // Raw bytes nobody takes are freed with the archive (checked by the
  // leak checker of the sanitizer build).
  CBvArchive untaken;
  ASSERT_TRUE(untaken.AttachBuffer("plain raw bytes", CBvArchive::kLoad | CBvArchive::kRaw));
  CBvArchive raw;
  ASSERT_TRUE(raw.AttachBuffer("plain raw bytes", CBvArchive::kLoad | CBvArchive::kRaw));
  void* data = nullptr;
  size_t size = 0;
  uint32_t crc = 0;
  ASSERT_TRUE(raw.GetRawData(&data, &size, &crc));
  EXPECT_EQ(std::string(static_cast<char*>(data), size), "plain raw bytes");
  EXPECT_EQ(crc, BvCrc32(0, "plain raw bytes", 15));
  EXPECT_FALSE(raw.GetRawData(&data, &size));  // handed out once
  // The bytes taken stay valid after the archive is closed, because it has given them up; the
  // caller frees them afterwards.
  raw.Close();
  std::free(data);

  // The text is split into two literals because "\x02f" would be read as one hexadecimal escape.
  // The size of 12 counts two leading bytes, the nine letters and blanks of "file body", and one
  // byte 0xFF.
  CMemFile source(
      std::string("\x01\x02"
                  "file body\xFF",
                  12));
  // The file attribute is written from the current position to the end, so the two leading bytes
  // are left out and ten are stored. Afterwards the position is back at 2, and the source can be
  // used as before.
  source.Seek(2, CFile::begin);
  std::string bytes = Store(CBvArchive::kStore, [&](CBvArchive& ar) {
    ar.BeginBlock("f");
    ar.WriteFileAttribute("data", source);
    ar.EndBlock("f");
  });
  EXPECT_EQ(source.GetPosition(), 2u);
  CBvArchive ar;
  ASSERT_TRUE(ar.AttachBuffer(bytes.data(), bytes.size(), CBvArchive::kLoad));
  ASSERT_TRUE(ar.BeginBlock("f"));
  CMemFile target;
  ar.ReadAttribute("data").ToFile(target);
  EXPECT_EQ(target.Data(), std::string_view("file body\xFF", 10));
}

TEST_F(ArchiveFiles, LoadObjectErrors) {
  CBvArchive ar;
  ASSERT_TRUE(ar.AttachBuffer("<root><o/><p class_type='unknown'/><q class_type='input'/></root>",
                              CBvArchive::kLoad));
  try {
    // The three elements stand for three outcomes: no class type at all, a class type nobody has
    // registered in the group, and a port that is skipped on request.
    ar.LoadObject(L"o", "testgroup");
    ADD_FAILURE();
  } catch (const CBvArchiveException& e) {
    EXPECT_STREQ(e.what(), "Missing class name for object <o>");
  }
  try {
    ar.LoadObject(L"p", "testgroup");
    ADD_FAILURE();
  } catch (const CBvArchiveException& e) {
    EXPECT_STREQ(e.what(), "No child block for class <testgroup:unknown>");
  }
  ar.SkipPortObjects();
  // After SkipPortObjects an object of class "input" in group "flowline" gives null even in a
  // strict archive, so callers must expect null there as well as exceptions.
  EXPECT_EQ(ar.LoadObject(L"q", "flowline"), nullptr);
  Shape s;
  try {
    ar.StoreObject(L"x", s);
    ADD_FAILURE();
  } catch (const CBvArchiveException& e) {
    EXPECT_STREQ(e.what(), "Can not store <shape> in this archive");
  }
  EXPECT_THROW(ar.StoreXMLTree(ar.GetXMLTree(), false, true, false), CBvArchiveException);
}

// An object loads alike whether its block is named wide, named by a kept
// narrow name, or handed over as the child element found already: the same
// object or the same error, and the same elements left over after it.
TEST(Archive, ObjectsLoadAlikeByEveryWayOfNamingTheirBlock) {
  // `block` is the name to ask for, `group` the one to look the class up in, and `skipPorts`
  // switches SkipPortObjects on before loading.
  struct Case {
    const char* xml;
    const char* block;
    const char* group;
    bool skipPorts;
  };
  const Case cases[] = {
      {"<root><o/><o class_type='shape'/></root>", "o", "testgroup", false},
      {"<root><p class_type='unknown'/></root>", "p", "testgroup", false},
      {"<root><other class_type='shape'/></root>", "nope", "testgroup", false},
      {"<root><q class_type='input'/><q class_type='shape'/></root>", "q", "flowline", true},
      {"<root>text<Child class_type='shape' name='a' count='1'/><child class_type='shape' name='b'/></root>",
       "child", "testgroup", false},
      {"<root><child class_type='shape' name='a'><child class_type='shape' name='inner'/></child></root>",
       "CHILD", "testgroup", false},
      {"<root><c class_type='\xC3\xA9'/></root>", "c", "testgroup", false},
  };
  enum Way { kWide, kNarrow, kFound, kFoundElsewhere };
  // What a load gave, and the names of the elements left below the root.
  auto load = [](const Case& c, bool strict, Way way) {
    // Each load starts on a new archive, since loading consumes elements. The outcome is one
    // string made of the result or the error text and the names of what is left, so a single
    // comparison covers all of it.
    CBvArchive ar;
    if (!strict) ar.SetNonStrict();
    if (c.skipPorts) ar.SkipPortObjects();
    EXPECT_TRUE(ar.AttachBuffer(c.xml, CBvArchive::kLoad));
    std::string outcome;
    try {
      const XmlNarrowName name(c.block);
      XMLTokenNode* root = ar.GetCurrentElement();
      XMLTokenNode* child = FindXmlChild(root, name);
      std::unique_ptr<CBvArchiveObj> object;
      switch (way) {
        case kWide: object.reset(ar.LoadObject(Utf8ToUtf16(c.block), c.group)); break;
        case kNarrow: object.reset(ar.LoadObject(name, c.group)); break;
        case kFound: object.reset(ar.LoadChildObject(child, name, c.group)); break;
        // Passes a node that is no child of the current element: the found child's own first
        // child, which may be null, or the root when nothing was found. LoadChildObject must then
        // fall back to searching by name.
        case kFoundElsewhere:
          // Not a child of the current element: looked for by its name.
          object.reset(ar.LoadChildObject(child ? child->FirstChild() : root, name, c.group));
          break;
      }
      // A null object fails the cast as well, so it ends up in the other branch as "none".
      if (auto* shape = dynamic_cast<Shape*>(object.get()))
        outcome = "shape " + Utf16ToUtf8(shape->name) + " " + std::to_string(shape->count);
      else
        outcome = object ? "other" : "none";
    } catch (const CBvArchiveException& e) {
      outcome = std::string("error: ") + e.what();
    }
    for (const XMLTokenNode* n = ar.GetCurrentElement()->FirstChild(); n; n = n->NextSibling())
      outcome += " [" + Utf16ToUtf8(n->Name()) + "]";
    return outcome;
  };
  for (const Case& c : cases) {
    for (bool strict : {true, false}) {
      SCOPED_TRACE(std::string(c.xml) + (strict ? " strict" : " lenient"));
      // Loading by wide name sets the standard; the three other ways must give the same string,
      // strict and lenient alike.
      const std::string wide = load(c, strict, kWide);
      EXPECT_EQ(load(c, strict, kNarrow), wide);
      EXPECT_EQ(load(c, strict, kFound), wide);
      EXPECT_EQ(load(c, strict, kFoundElsewhere), wide);
    }
  }
  // The outcomes compared above, for a few of the cases.
  EXPECT_EQ(load(cases[0], true, kFound), "error: Missing class name for object <o> [o]");
  // Nothing is called "nope": a strict archive throws and a lenient one gives no object. In both
  // cases the unrelated element stays in the tree.
  EXPECT_EQ(load(cases[2], true, kNarrow), "error: No child block <nope> [other]");
  EXPECT_EQ(load(cases[2], false, kFound), "none [other]");
  // The skipped port is consumed although no object came of it. Of the two q elements one is left,
  // so the next load goes on to the shape.
  EXPECT_EQ(load(cases[3], true, kFound), "none [q]");
  // The block name "child" matches <Child>. The empty brackets are the text node, which has no
  // name and stays in front of the second child.
  EXPECT_EQ(load(cases[4], false, kFound), "shape a 1 [] [child]");
  // The inner child was read by Shape::Serialize as part of the outer one, so nothing is left
  // below the root.
  EXPECT_EQ(load(cases[5], false, kFound), "shape a 0");
}

TEST_F(ArchiveFiles, StoreModeErrors) {
  // The checks run inside the callback, while the archive is open for storing and no block has
  // been begun yet.
  Store(CBvArchive::kStore, [](CBvArchive& ar) {
    try {
      ar.ReadAttribute("x", "d");
      ADD_FAILURE();
    } catch (const CBvArchiveException& e) {
      EXPECT_STREQ(e.what(), "Can not load <x> from this archive");
    }
    try {
      // An attribute needs a start tag that is still open; before the first block there is none to
      // put it in.
      ar.WriteAttribute("x", 1);
      ADD_FAILURE();
    } catch (const CBvArchiveException& e) {
      EXPECT_STREQ(e.what(), "Can not store <x> without tag");
    }
    EXPECT_THROW(ar.GetXMLTree(), CBvArchiveException);
    try {
      ar.LoadObject(L"b", "g");
      ADD_FAILURE();
    } catch (const CBvArchiveException& e) {
      EXPECT_STREQ(e.what(), "Can not load <b> in this archive");
    }
    try {
      // The null child doesn't matter: the archive's mode is checked first, and the error is the
      // same as for LoadObject.
      ar.LoadChildObject(nullptr, XmlNarrowName("b"), "g");
      ADD_FAILURE();
    } catch (const CBvArchiveException& e) {
      EXPECT_STREQ(e.what(), "Can not load <b> in this archive");
    }
    // Questions about blocks don't throw on a storing archive; they answer that there are none.
    EXPECT_FALSE(ar.HasBlock("b"));
    EXPECT_EQ(ar.CountBlocks("b"), 0);
  });
}

TEST_F(ArchiveFiles, XmlTreeRoundTrip) {
  XMLTokens reader;
  XMLTokenNodePtr tree(reader.ParseText(
      "<root><a x='1 &amp; 2' y=\"'\"><b/>some &lt;text&gt;<c z='\xC3\xA9'/></a><d/></root>"));
  ASSERT_TRUE(tree);
  for (unsigned flags : {0u, unsigned(CBvArchive::kCompressed)}) {
    // StoreXMLTree leaves the tree with its owner, which is why it can be stored twice and written
    // out for comparison afterwards. The tree's own root becomes the file's root; it isn't wrapped
    // in a second one.
    std::string bytes = Store(CBvArchive::kStore | flags, [&](CBvArchive& ar) { ar.StoreXMLTree(tree); });
    CBvArchive ar;
    ASSERT_TRUE(ar.AttachBuffer(bytes.data(), bytes.size(), CBvArchive::kLoad)) << ar.GetLoadError();
    std::wstring expect, got;
    tree->Write(nullptr, expect, 0, false);
    ar.GetXMLTree()->Write(nullptr, got, 0, false);
    EXPECT_EQ(got, expect);
  }
}

TEST_F(ArchiveFiles, RootNameAndReopen) {
  std::string path = (dir_ / "a.xml").string();
  std::string path2 = (dir_ / "b.xml").string();
  CBvArchive ar;
  ar.EnableFileAccess();
  // The text given is the whole inside of the start tag. The end tag takes the name alone, so the
  // file begins with <doc version='2'> and ends with </doc>.
  ar.SetRootName(L"doc version='2'");
  ASSERT_TRUE(ar.Open(path, CBvArchive::kStore));
  ar.BeginBlock("x");
  ar.EndBlock("x");
  // Opening the next file closes the first: its end tag is written.
  ASSERT_TRUE(ar.Open(path2, CBvArchive::kStore));
  ar.Close();
  std::ifstream in(path, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(text, "<doc version='2'>\n<x />\n</doc>\n");
}

// --- values ----------------------------------------------------------------

TEST(ArchiveValues, DoubleText) {
  // Values are written with six significant digits and without trailing zeros, so finer digits are
  // lost on storing: 123456789.5 becomes 1.23457e+08, and a third becomes 0.333333. Negative zero
  // is written as a plain 0.
  struct Case {
    double value;
    const char* text;
  } cases[] = {{2.5, "2.5"},         {100.0, "100"},       {0.1, "0.1"},
               {1e-7, "1e-07"},      {1.5e-10, "1.5e-10"}, {3.0, "3"},
               {-0.0, "0"},          {-2.25, "-2.25"},     {123456789.5, "1.23457e+08"},
               {1.0 / 3, "0.333333"}};
  for (const auto& c : cases) EXPECT_EQ(FormatArchiveDouble(c.value), c.text) << c.value;
}

TEST(ArchiveValues, IntegerText) {
  // The same text is read as unsigned and as signed. Each stops at its own limit: 4294967295 fits
  // unsigned and gives 2147483647 as int. A negative number wraps when read unsigned, -5 giving
  // 0xFFFFFFFB. Reading ends at the first character that doesn't belong, and only a small x marks
  // a hexadecimal number, so "0X1F" is 0.
  struct Case {
    const wchar_t* text;
    uint32_t u;
    int32_t i;
  } cases[] = {
      {L"4294967295", 4294967295u, 2147483647},
      {L"0x1F", 31, 31},
      {L"0X1F", 0, 0},
      {L"  -5xyz", 0xFFFFFFFBu, -5},
      {L"", 0, 0},
      {L"abc", 0, 0},
      {L"99999999999", 0xFFFFFFFFu, 2147483647},
      {L"-2147483648", 0x80000000u, -2147483647 - 1},
      {L"0xffffffff", 0xFFFFFFFFu, 2147483647},
  };
  for (const auto& c : cases) {
    CBvArchiveValue v(c.text);
    EXPECT_EQ(v.ToUnsigned(), c.u) << c.text;
    EXPECT_EQ(v.ToInt(), c.i) << c.text;
  }
  EXPECT_TRUE(CBvArchiveValue(L"2").ToBool());
  EXPECT_FALSE(CBvArchiveValue(L"0").ToBool());
  EXPECT_DOUBLE_EQ(CBvArchiveValue(L" 2.5e3x").ToDouble(), 2500.0);
  EXPECT_EQ(CBvArchiveValue(L"junk").ToDouble(), 0.0);
}

// Numbers as readers meet them: the short forms read on a quick path must
// give exactly what the full conversion gives, bit for bit, and every other
// form still goes through it.
TEST(ArchiveValues, NumberFormsReadAsTheFullConversionReadsThem) {
  // The full conversion: blanks and a "+" passed over, the ASCII number
  // converted up to its first other character, 0 for none.
  auto reference = [](const std::wstring& text) {
    // from_chars accepts neither leading blanks nor a plus sign, so both are passed over by hand.
    // It leaves `value` untouched when there is no number or when it is out of range, so "junk"
    // and "1e400" both give 0.
    size_t i = text.find_first_not_of(L" \t\n\r\v\f");
    if (i == std::wstring::npos) return 0.0;
    if (text[i] == L'+') ++i;
    std::string narrow;
    for (; i < text.size() && text[i] > 0 && text[i] < 0x80; ++i) narrow += static_cast<char>(text[i]);
    double value = 0;
    std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
    return value;
  };
  // Comparing the bytes tells -0.0 from 0.0 and lets a NaN equal itself; the == operator does
  // neither.
  auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  // The list gathers the borders of a quick path: missing digits on either side of the point,
  // exponents, trailing characters and very long numbers. 9007199254740993 is 2^53 + 1, which no
  // double holds exactly, so digits gathered in an integer must be rounded there just as the full
  // conversion rounds.
  const wchar_t* forms[] = {
      L"0", L"-0", L"-0.0", L"12.3456", L"-49.9999", L"0.0001", L".5", L"5.", L"-.5", L"+1.25", L" \t7.5",
      L"1.5e3", L"1.5E-3", L"2e", L"1.2.3", L"12,5", L"3x", L"-", L".", L"+", L"", L"junk", L"inf", L"-nan",
      L"0x1p3", L"9007199254740992", L"9007199254740993", L"9007199254740993.0",
      L"1234567890123456789012", L"0.1234567890123456789", L"0.0000000000000000000000001",
      L"1.7976931348623157e308", L"1e400", L"123456789012345678.5", L"0.3", L"2.675", L"1\x00e9", L"--1",
  };
  for (const wchar_t* form : forms) {
    const double got = CBvArchiveValue(form).ToDouble(), want = reference(form);
    EXPECT_TRUE(same(got, want)) << "\"" << Utf16ToUtf8(form) << "\": " << got << " instead of " << want;
  }
  // Decimals of every length and scale, as models and panels carry them.
  std::mt19937_64 rng(5);
  for (int i = 0; i < 20000; ++i) {
    // Gives up to 11 digits before the point and up to 22 after it. A fraction of 1 adds the point
    // alone, as in "12.", and 0 for both leaves an empty text or a lone minus sign. These must
    // agree with the reference too.
    const int whole = static_cast<int>(rng() % 12), fraction = static_cast<int>(rng() % 24);
    std::wstring text = rng() % 2 ? L"-" : L"";
    for (int d = 0; d < whole; ++d) text += static_cast<wchar_t>(L'0' + rng() % 10);
    if (fraction) text += L'.';
    for (int d = 1; d < fraction; ++d) text += static_cast<wchar_t>(L'0' + rng() % 10);
    const double got = CBvArchiveValue(text).ToDouble(), want = reference(text);
    ASSERT_TRUE(same(got, want)) << Utf16ToUtf8(text) << ": " << got << " instead of " << want;
  }
  // Plain digits up to nine and the forms next to them.
  struct Case {
    // Nine digits fit an int32_t whatever they are, since 999999999 is below 2147483647. Ten
    // digits, leading zeros, blanks, signs, a fraction and a hexadecimal prefix are the
    // neighbouring forms that must still read correctly.
    const wchar_t* text;
    uint32_t u;
    int32_t i;
  } integers[] = {{L"0", 0, 0},
                  {L"7", 7, 7},
                  {L"000000012", 12, 12},
                  {L"999999999", 999999999u, 999999999},
                  {L"1000000000", 1000000000u, 1000000000},
                  {L"0000000000012", 12, 12},
                  {L"12 ", 12, 12},
                  {L" 12", 12, 12},
                  {L"+12", 12, 12},
                  {L"-12", 0xFFFFFFF4u, -12},
                  {L"1.5", 1, 1},
                  {L"0x10", 16, 16}};
  for (const auto& c : integers) {
    EXPECT_EQ(CBvArchiveValue(c.text).ToUnsigned(), c.u) << Utf16ToUtf8(c.text);
    EXPECT_EQ(CBvArchiveValue(c.text).ToInt(), c.i) << Utf16ToUtf8(c.text);
  }
}

TEST(ArchiveValues, PointsAndRectangles) {
  EXPECT_EQ(CBvArchiveValue(L"1,2,3,4").ToRect(), (BvRect{1, 2, 3, 4}));
  // A single number lands in the second coordinate, and the first is 0. A rectangle given two
  // numbers fills its first two fields and leaves the others 0.
  EXPECT_EQ(CBvArchiveValue(L"7").ToPoint(), (BvPoint{0, 7}));
  EXPECT_EQ(CBvArchiveValue(L"-3,4").ToSize(), (BvSize{-3, 4}));
  EXPECT_EQ(CBvArchiveValue(L"1,2").ToRect(), (BvRect{1, 2, 0, 0}));
}

TEST(ArchiveValues, ByteBufferAssignPadsOrTruncates) {
  std::string ten = "0123456789";
  // Encodes ten bytes as text the way a binary attribute holds them; ToBytes below turns them
  // back.
  CBvArchiveValue v(Encode6Bit(ten.data(), ten.size()));
  BvByteBuffer fixed16;
  fixed16.Allocate(16);
  // A buffer that already has a size keeps it. Ten bytes assigned to sixteen are followed by six
  // zeros, and assigned to four they are cut to "0123". A buffer without a size takes that of the
  // source.
  fixed16.Assign(v.ToBytes());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(fixed16.Data()), 16), ten + std::string(6, '\0'));
  BvByteBuffer fixed4;
  fixed4.Allocate(4);
  fixed4.Assign(v.ToBytes());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(fixed4.Data()), 4), "0123");
  BvByteBuffer fresh;
  fresh.Assign(v.ToBytes());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(fresh.Data()), fresh.Size()), ten);
  // `fresh` has ten bytes by now, so an empty source doesn't shrink it but clears it to ten zeros.
  fresh.Assign(BvByteBuffer());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(fresh.Data()), fresh.Size()), std::string(10, '\0'));
  // Copies: owned data are copied, borrowed data shared.
  BvByteBuffer copy(fresh);
  EXPECT_NE(copy.Data(), fresh.Data());
  // Built on a pointer, the buffer borrows the string's memory, and its copy points to the same
  // bytes. Both are valid only as long as `ten` lives.
  BvByteBuffer borrowed(ten.data(), ten.size());
  BvByteBuffer share(borrowed);
  EXPECT_EQ(share.Data(), borrowed.Data());
  EXPECT_FALSE(share.Owned());
}

TEST(ArchiveValues, DeflateRoundTripAndHostileStreams) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "component " + std::to_string(i % 37) + ";";
  BvByteBuffer packed;
  // The text repeats after 37 entries, so it packs to well under a quarter of its size.
  ASSERT_TRUE(packed.Deflate(text.data(), text.size()));
  EXPECT_LT(packed.Size(), text.size() / 4);
  BvByteBuffer unpacked;
  ASSERT_TRUE(unpacked.Inflate(packed));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(unpacked.Data()), unpacked.Size()), text);
  // Empty input.
  BvByteBuffer e;
  ASSERT_TRUE(e.Deflate("", 0));
  BvByteBuffer e2;
  ASSERT_TRUE(e2.Inflate(e));
  EXPECT_EQ(e2.Size(), 0u);
  // A stream cut short, garbage, and a result above the limit are refused.
  BvByteBuffer bad;
  EXPECT_FALSE(bad.Inflate(packed.Data(), packed.Size() / 2));
  // A failed Inflate leaves the buffer empty, not holding the part that was unpacked before the
  // error.
  EXPECT_EQ(bad.Size(), 0u);
  EXPECT_FALSE(bad.Inflate("\xFF\xFF\xFF\xFF", 4));
  // The third argument limits the unpacked size. The text has over 60000 bytes, so a limit of 1000
  // refuses a stream that is otherwise sound.
  EXPECT_FALSE(bad.Inflate(packed, 1000));
}

TEST(ArchiveValues, Images) {
  // An empty image: header {1, 1, 8, 4} and four zero bytes.
  std::string empty = EncodeImageValue(BvImageView{});
  const int32_t expectHeader[4] = {1, 1, 8, 4};
  // Four 32-bit header fields take 16 bytes, and the one row of 4 bytes makes 20.
  ASSERT_EQ(empty.size(), 20u);
  EXPECT_EQ(std::memcmp(empty.data(), expectHeader, 16), 0);
  EXPECT_EQ(empty.substr(16), std::string(4, '\0'));

  // A bottom-up source is stored top row first.
  const uint8_t pixels[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};  // row 1 is the top
  // The view points at the top row, which lies last in memory, and the negative row length steps
  // back to the row before it. Stored top first, 5 to 8 come ahead of 1 to 4.
  BvImageView view{&pixels[1][0], 1, 2, 32, -4};
  std::string value = EncodeImageValue(view);
  BvImageData img = DecodeImageValue(reinterpret_cast<const uint8_t*>(value.data()), value.size());
  EXPECT_EQ(img.width, 1);
  EXPECT_EQ(img.height, 2);
  EXPECT_EQ(img.pixels, (std::vector<uint8_t>{5, 6, 7, 8, 1, 2, 3, 4}));

  // Oversized widths are limited.
  std::vector<uint8_t> wide(16 + 3000 * 10, 0xAB);
  // All 30000 bytes promised by this header are present, so it is the width of 3000 itself that is
  // cut to 16. The height of 10 stays.
  const int32_t header[4] = {3000, 10, 8, 3000};
  std::memcpy(wide.data(), header, 16);
  img = DecodeImageValue(wide.data(), wide.size());
  EXPECT_EQ(img.width, 16);
  EXPECT_EQ(img.height, 10);
  // Headers promising more rows than the data hold are limited as well,
  // and rows are read only within the data.
  const int32_t lying[4] = {100, 2000, 8, 100};
  // The header claims 2000 rows of 100 bytes, 200000 in all, while 50 are there. The decoder must
  // go by the data and not by the claim, both for the image's size and for what it reads.
  std::vector<uint8_t> small(16 + 50, 1);
  std::memcpy(small.data(), lying, 16);
  img = DecodeImageValue(small.data(), small.size());
  EXPECT_LE(img.width, 16);
  EXPECT_LE(img.height, 16);
  // No data at all still gives a usable image of one pixel, so callers don't get an empty one.
  img = DecodeImageValue(nullptr, 0);
  EXPECT_EQ(img.width, 1);
  EXPECT_EQ(img.height, 1);
}

TEST(ArchiveValues, ImagesAreBackedByTheirData) {
  // Headers whose rows have no data behind them: no row bytes, negative
  // row bytes, or rows too short for the width. Each makes at most a
  // 16 x 16 image, whatever size the header claims.
  struct Case {
    // `dataBytes` is how much follows the 16-byte header. In the case of short rows, 2048 pixels
    // of 32 bits need 8192 bytes, but the header says 1; in the last case two rows of 2048 bytes
    // are present out of 2048.
    const char* what;
    int32_t header[4];
    size_t dataBytes;
  } cases[] = {
      {"no row bytes", {2048, 2048, 32, 0}, 1},
      {"negative row bytes", {2048, 2048, 32, -4}, 1},
      {"most negative row bytes", {2048, 2048, 32, INT32_MIN}, 64},
      {"rows shorter than the width", {2048, 2048, 32, 1}, 2048},
      {"rows past the data", {2048, 2048, 8, 2048}, 4096},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> value(16 + c.dataBytes, 0x5A);
    std::memcpy(value.data(), c.header, 16);
    BvImageData img = DecodeImageValue(value.data(), value.size());
    EXPECT_LE(img.width, 16) << c.what;
    EXPECT_LE(img.height, 16) << c.what;
    // 16 x 16 pixels of at most 4 bytes are 1024 bytes. This bounds the memory a few bytes of
    // input can make the decoder allocate.
    EXPECT_LE(img.pixels.size(), 16u * 16u * 4u) << c.what;
  }
  // Rows exactly as long as the width needs (no padding) are backed.
  const int32_t exact[4] = {3, 2, 24, 9};
  // Three pixels of 24 bits take 9 bytes, and two such rows make 18, so this header is fully
  // covered by its data and the size is kept.
  std::vector<uint8_t> value(16 + 18, 7);
  std::memcpy(value.data(), exact, 16);
  BvImageData img = DecodeImageValue(value.data(), value.size());
  EXPECT_EQ(img.width, 3);
  EXPECT_EQ(img.height, 2);
  // Decoded rows are padded to a multiple of four, so 9 bytes become 12. Byte 8 is the last of the
  // first row's pixels, byte 9 is padding and 0, and byte 12 + 8 is the last of the second row's
  // pixels.
  EXPECT_EQ(img.rowBytes, 12);
  EXPECT_EQ(img.pixels[8], 7);
  EXPECT_EQ(img.pixels[9], 0);  // the padding of a row
  EXPECT_EQ(img.pixels[12 + 8], 7);
}

TEST(ArchiveValues, GuidText) {
  std::wstring a = NewGuidString(), b = NewGuidString();
  // 32 hexadecimal digits and 4 hyphens make 36 characters, without braces. The letters are small
  // ones; capitals would fail the last check.
  EXPECT_EQ(a.size(), 36u);
  EXPECT_NE(a, b);
  for (size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(a[i], L'-');
  for (wchar_t c : a) EXPECT_TRUE(c == L'-' || (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'));
}

}  // namespace
