// Attribute values as the tree holds them (UTF-8, short ones in place) and
// as readers take them: wide text, ASCII bytes and numbers must all agree
// with what the text says, whichever form the reader asks for.
#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/xmltokens.h"
#include "archive/xmltree.h"
#include "base/text/convert.h"

namespace {

XMLTokenNodePtr ParseOne(const std::string& xml) {
  XMLTokens reader;
  XMLTokenNodePtr root(reader.ParseText(xml));
  EXPECT_TRUE(root) << xml << ": " << reader.GetLastError();
  return root;
}

TEST(XmlValues, ReadValuesKeepTheirCharacters) {
  struct Case {
    const char* quoted;  // as written between the quotes
    std::wstring wide;   // the value read
    bool ascii;
  };
  const Case cases[] = {
      {"", L"", true},
      {"12", L"12", true},
      {"-12.3456", L"-12.3456", true},
      {"0123456789abcdef", L"0123456789abcdef", true},     // fills the room in place
      {"0123456789abcdefg", L"0123456789abcdefg", true},   // one past it
      {"a &amp; b &lt;c&gt; &quot;&apos;", L"a & b <c> \"'", true},
      {"&#65;&#x42;", L"AB", true},
      {"x&#0;y", L"x", true},  // a zero character ends the text
      {"caf\xC3\xA9", L"caf\u00E9", false},
      {"&#233;t&#xE9;", L"\u00E9t\u00E9", false},
      {"\xE2\x82\xAC and \xF0\x9F\x98\x80", L"\u20AC and \U0001F600", false},
      {"x&#xD800;y", std::wstring{L'x', wchar_t(0xD800), L'y'}, false},  // a lone surrogate stays
      {"long value with \xC3\xBC past the room in place", L"long value with \u00FC past the room in place", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quoted);
    XMLTokenNodePtr root = ParseOne(std::string("<e a=\"") + c.quoted + "\"/>");
    ASSERT_TRUE(root);
    const XMLTokenAttr* a = root->FindAttribute(L"a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->ValueIsAscii(), c.ascii);
    EXPECT_EQ(a->ValueText(), c.wide);
    EXPECT_TRUE(a->ValueEquals(c.wide));
    EXPECT_EQ(a->Value(), c.wide);
    EXPECT_EQ(a->Value(), c.wide);  // the kept wide form
    if (c.ascii) {
      EXPECT_EQ(a->ValueBytes(), Utf16ToUtf8(c.wide));
    }
    // A copy holds the same characters, and so does what the archive reads.
    XMLTokenNodePtr copy(root->CloneDeep(nullptr));
    EXPECT_EQ(copy->FindAttribute(L"a")->Value(), c.wide);
    CBvArchive ar;
    ASSERT_TRUE(ar.AttachBuffer((std::string("<r><e a=\"") + c.quoted + "\"/></r>").c_str(), CBvArchive::kLoad));
    ASSERT_TRUE(ar.BeginBlock("e"));
    EXPECT_EQ(ar.ReadAttribute("a").ToString(), c.wide);
    EXPECT_EQ(ar.ReadAttribute("A").ToStringA(), Utf16ToUtf8(c.wide));
    EXPECT_EQ(ar.ReadAttributeText(L"a"), c.wide);
    ar.EndBlock("e");
  }
}

// Wide text put in by the program comes back as it went in, characters UTF-8
// has no form for included; changing a value drops its kept wide form.
TEST(XmlValues, WideTextComesBackAsPut) {
  const std::wstring texts[] = {
      L"",
      L"plain",
      L"\u00E9\u20AC\U0001F600",
      std::wstring{wchar_t(0xDC00), wchar_t(0xD800)},
      std::wstring{wchar_t(0x110000), wchar_t(0x3FFFFFF), wchar_t(0x7FFFFFFF), wchar_t(-1), L'z'},
  };
  for (const std::wstring& text : texts) {
    XMLTokenAttr a(nullptr, L"a");
    a.AssignValue(text);
    EXPECT_EQ(a.Value(), text);
    a.AppendText(a.Value());  // its own kept form
    EXPECT_EQ(a.Value(), text + text);
    a.AppendInt(-5);
    EXPECT_EQ(a.ValueText(), text + text + L"-5");
    a.ClearValue();
    EXPECT_EQ(a.Value(), L"");
    EXPECT_TRUE(a.ValueIsAscii());
  }
}

// Numbers, points, rectangles and six-bit data read from a tree's ASCII bytes
// give what the same text gives as wide text.
TEST(XmlValues, AsciiAndWideReadsAgree) {
  const char* forms[] = {"",          "0",         "42",          " 42",        "\t-7",       "+3",
                         "-0",        "00012",     "999999999",   "1234567890", "4294967296", "-2147483649",
                         "0x1F",      "0xffffffff", "0x",         "0X10",       "-0x10",      "12abc",
                         "junk",      "3.14159",   "-12.3456",    "2.5e3x",     "1e400",      ".5",
                         "-.5e-2",    "inf",       "nan",         "1,2",        " -3 , 4",    "1,2,3,4",
                         "1,2,3,4,5", ",,",        "ABCDabcd+/-.", "AB\r\nCD",  "0123456789012345678901234567"};
  for (const char* form : forms) {
    SCOPED_TRACE(form);
    CBvArchive ar;
    ASSERT_TRUE(ar.AttachBuffer((std::string("<r><e v='") + form + "'/></r>").c_str(), CBvArchive::kLoad));
    ASSERT_TRUE(ar.BeginBlock("e"));
    const CBvArchiveValue read = ar.ReadAttribute("v");
    const CBvArchiveValue wide(Utf8ToUtf16(form));
    EXPECT_EQ(read.ToUnsigned(), wide.ToUnsigned());
    EXPECT_EQ(read.ToInt(), wide.ToInt());
    EXPECT_EQ(read.ToBool(), wide.ToBool());
    const double a = read.ToDouble(), b = wide.ToDouble();
    EXPECT_TRUE(a == b || (a != a && b != b)) << a << " vs " << b;
    EXPECT_EQ(read.ToPoint(), wide.ToPoint());
    EXPECT_EQ(read.ToSize(), wide.ToSize());
    EXPECT_EQ(read.ToRect(), wide.ToRect());
    const BvByteBuffer x = read.ToBytes(), y = wide.ToBytes();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(x.Data()), x.Size()),
              std::string(reinterpret_cast<const char*>(y.Data()), y.Size()));
    EXPECT_EQ(read.Text(), wide.Text());
    const CBvArchiveValue kept = read;  // a copy holds its own text
    EXPECT_EQ(kept.Text(), wide.Text());
    ar.EndBlock("e");
  }
}

// A non-ASCII character whose low byte is a six-bit letter reads as it does in
// wide text, not as the bytes that hold it.
TEST(XmlValues, NonAsciiSixBitTextReadsAsWideText) {
  CBvArchive ar;
  ASSERT_TRUE(ar.AttachBuffer("<r><e v='AB&#x141;CD'/></r>", CBvArchive::kLoad));
  ASSERT_TRUE(ar.BeginBlock("e"));
  const BvByteBuffer x = ar.ReadAttribute("v").ToBytes();
  const BvByteBuffer y = CBvArchiveValue(L"AB\u0141CD").ToBytes();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(x.Data()), x.Size()),
            std::string(reinterpret_cast<const char*>(y.Data()), y.Size()));
  ar.EndBlock("e");
}

// Lookups of present and missing names, in any case, on elements with many
// attributes; a replaced or removed attribute is no longer found.
// Child searches find the first child in document order whose name is
// equal without regard to ASCII case, as a plain comparison of the texts
// does: from any starting sibling, with a name looked up once or kept from
// one search to the next, past shared names, own copies (a name too long to
// share, one linked in code, one not ASCII) and text.
TEST(XmlValues, ChildSearchesAgreeWithNameComparison) {
  const std::string longName(70, 'q');
  std::string xml =
      "<e><alpha/><Alpha/>text<RESOURCES/><x_b/><" + longName + "/><beta/><resources/><ALPHA/><Beta/>";
  for (int i = 0; i < 12; ++i) xml += "<pad" + std::to_string(i) + "/>";
  xml += "<Resources/><last/></e>";
  XMLTokenNodePtr root = ParseOne(xml);
  ASSERT_TRUE(root);
  // Names the reader refuses: shared ones with characters 0x20 apart that
  // are not letters, and an own one not ASCII.
  XMLTokenNode* beta = FindXmlChild(root.Get(), XmlNarrowName("beta"));
  ASSERT_NE(beta, nullptr);
  for (const char* name : {"x@", "x`", "a[b", "a{b"}) {
    // Shared while the process's table of shared names has room, as in a
    // fresh process; an own copy once earlier tests have filled it.
    const std::wstring* shared = XmlName::Intern(name);
    XMLTokenNode* node = shared ? new XMLTokenNode(nullptr, XmlName::Shared(shared))
                                : new XMLTokenNode(nullptr, Utf8ToUtf16(name));
    node->InsertBefore(beta);
  }
  (new XMLTokenNode(nullptr, L"\u00E9t\u00E9"))->InsertBefore(beta);
  new XMLTokenNode(root.Get(), L"LATE");
  new XMLTokenNode(root.Get(), L"late");
  std::vector<XMLTokenNode*> children;
  for (XMLTokenNode* c = root->FirstChild(); c; c = c->NextSibling()) children.push_back(c);
  ASSERT_GT(children.size(), 20u);

  const std::string longUpper(70, 'Q');
  const char* const queries[] = {"alpha", "ALPHA", "aLpHa", "resources", "Resources", "RESOURCES", "x_B", "X_b",
                                 "x@", "x`", "X@", "a[b", "A{B", "a{B", "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89",
                                 "beta", "BETA", "pad3", "PAD11", "last", "late", "Late", "missing", "",
                                 "resource", "resourcesx", "x", "a", longName.c_str(), longUpper.c_str()};
  std::vector<std::unique_ptr<XmlNarrowName>> kept;
  for (const char* query : queries) kept.push_back(std::make_unique<XmlNarrowName>(query));
  for (int round = 0; round < 2; ++round) {
    for (size_t q = 0; q < std::size(queries); ++q) {
      const std::wstring wide = Utf8ToUtf16(queries[q]);
      for (size_t start = 0; start < children.size(); ++start) {
        XMLTokenNode* expected = nullptr;
        for (size_t k = start; k < children.size() && !expected; ++k)
          if (XmlNameEquals(children[k]->Name(), wide)) expected = children[k];
        EXPECT_EQ(FindXmlSibling(children[start], XmlNarrowName(queries[q])), expected)
            << queries[q] << " from " << start;
        EXPECT_EQ(FindXmlSibling(children[start], *kept[q]), expected) << queries[q] << " from " << start;
        if (start == 0) {
          EXPECT_EQ(FindXmlChild(root.Get(), XmlNarrowName(queries[q])), expected) << queries[q];
          EXPECT_EQ(FindXmlChild(root.Get(), *kept[q]), expected) << queries[q];
        }
      }
    }
  }
  // A survey of the children by every query at once counts and finds what
  // the searches do.
  for (int round = 0; round < 2; ++round) {
    // Names made for the survey, then those the searches above have used.
    std::vector<std::unique_ptr<XmlNarrowName>> fresh;
    std::vector<const XmlNarrowName*> names;
    for (size_t q = 0; q < std::size(queries); ++q) {
      fresh.push_back(std::make_unique<XmlNarrowName>(queries[q]));
      names.push_back(round == 0 ? fresh.back().get() : kept[q].get());
    }
    std::vector<size_t> counts(names.size(), 99);
    std::vector<XMLTokenNode*> firsts(names.size(), root.Get());
    SurveyXmlChildren(root.Get(), names.data(), names.size(), counts.data(), firsts.data());
    for (size_t q = 0; q < std::size(queries); ++q) {
      const std::wstring wide = Utf8ToUtf16(queries[q]);
      size_t count = 0;
      XMLTokenNode* first = nullptr;
      for (XMLTokenNode* c : children)
        if (XmlNameEquals(c->Name(), wide) && count++ == 0) first = c;
      EXPECT_EQ(counts[q], count) << queries[q];
      EXPECT_EQ(firsts[q], first) << queries[q];
    }
  }
  EXPECT_EQ(FindXmlChild(root.Get(), XmlNarrowName("resources"))->Name(), L"RESOURCES");
  EXPECT_EQ(FindXmlChild(root.Get(), XmlNarrowName("x`"))->Name(), L"x`");
  EXPECT_EQ(FindXmlChild(root.Get(), XmlNarrowName("LATE"))->Name(), L"LATE");
}

TEST(XmlValues, AttributeLookupsFindPresentNamesOnly) {
  std::string xml = "<e";
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    names.push_back("n" + std::to_string(i) + (i % 3 ? "x" : "Y"));
    xml += " " + names.back() + "='" + std::to_string(i) + "'";
  }
  xml += " NAME='1' name='2'/>";  // the later of two same names stays
  XMLTokenNodePtr root = ParseOne(xml);
  ASSERT_TRUE(root);
  (new XMLTokenAttr(root.Get(), L"\u00E9t\u00E9"))->AssignValue(L"u");
  EXPECT_EQ(root->CountAttributes(), 42);
  for (size_t i = 0; i < names.size(); ++i) {
    std::string upper = names[i];
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (const std::string& name : {names[i], upper}) {
      const XMLTokenAttr* a = FindXmlAttr(root.Get(), XmlNarrowName(name));
      ASSERT_NE(a, nullptr) << name;
      EXPECT_EQ(a->Value(), std::to_wstring(i));
      EXPECT_EQ(root->FindAttribute(Utf8ToUtf16(name).c_str()), a);
    }
  }
  EXPECT_EQ(root->FindAttribute(L"Name")->Value(), L"2");
  EXPECT_EQ(FindXmlAttr(root.Get(), XmlNarrowName("\xC3\xA9t\xC3\xA9"))->Value(), L"u");
  EXPECT_EQ(root->FindAttribute(L"\u00C9T\u00C9"), nullptr);  // only ASCII letters fold
  for (const char* missing : {"n40x", "n1y", "n0x", "n", "nx", "", "names", "\xC3\xA9", "n0Y "})
    EXPECT_EQ(FindXmlAttr(root.Get(), XmlNarrowName(missing)), nullptr) << missing;

  delete root->FindAttribute(L"n5x");
  EXPECT_EQ(root->FindAttribute(L"n5x"), nullptr);
  (new XMLTokenAttr(root.Get(), L"N5X"))->AssignValue(L"again");
  EXPECT_EQ(root->FindAttribute(L"n5x")->Value(), L"again");

  // The archive's readers: present names in any order, missing ones with
  // their defaults or as not there.
  CBvArchive ar;
  ASSERT_TRUE(ar.AttachBuffer(("<r>" + xml + "</r>").c_str(), CBvArchive::kLoad));
  ASSERT_TRUE(ar.BeginBlock("e"));
  for (size_t i = names.size(); i-- > 0;) EXPECT_EQ(ar.ReadAttribute(names[i].c_str()).ToInt(), int(i));
  EXPECT_EQ(ar.ReadAttribute("n41x", "7").ToInt(), 7);
  EXPECT_EQ(ar.ReadAttribute("n2x", "7").ToInt(), 2);
  EXPECT_FALSE(ar.HasAttribute("n41x"));
  EXPECT_TRUE(ar.HasAttribute("N3Y"));
  ar.EndBlock("e");
}

}  // namespace
