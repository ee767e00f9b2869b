#include "archive/xmltokens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/sys/file.h"
#include "platform/sys/resources.h"
#include "support/scoped_install.h"
#include "uiseam/appmessagebox.h"

namespace {

// A compact dump of a tree: name[attr=value,...](children) and "text" for
// text nodes.
std::wstring Dump(const XMLTokenNode* n) {
  if (!n) return L"null";
  std::wstring out;
  if (n->IsText()) {
    out = L"\"" + std::wstring(n->FirstAttribute()->Value()) + L"\"";
    return out;
  }
  out = n->Name();
  if (n->FirstAttribute()) {
    out += L"[";
    for (auto* a = n->FirstAttribute(); a; a = a->Next())
      out += a->Name() + L"=" + std::wstring(a->Value()) + (a->Next() ? L"," : L"");
    out += L"]";
  }
  if (n->FirstChild()) {
    out += L"(";
    for (auto* c = n->FirstChild(); c; c = c->NextSibling()) out += Dump(c) + (c->NextSibling() ? L" " : L"");
    out += L")";
  }
  return out;
}

std::wstring ParseDump(const std::string& text) {
  XMLTokens reader;
  XMLTokenNodePtr root(reader.ParseText(text));
  return Dump(root.Get());
}

struct ParseCase {
  const char* xml;
  const wchar_t* tree;
};

TEST(XmlReader, ParseTable) {
  const ParseCase cases[] = {
      {"<a b='1' c=\"2\" d>x &amp;amp; y</a>", L"a[b=1,c=2,d=](\"x &amp; y\")"},
      {"<a><b/> text <c/></a>", L"a(b \"text\" c)"},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><!-- c --><r/>", L"r"},
      {"<r>x</R>", L"r(\"x\")"},
      {"<r a='1' a='2'/>", L"r[a=2]"},
      {"<r><![CDATA[<b>&amp;</b>]]></r>", L"r(\"<b>&amp;</b>\")"},
      {"<r><![CDATA[  ]]></r>", L"r(\"  \")"},
      {"<r><![CDATA[]]></r>", L"r"},
      {"< r></ r >", L"r"},
      {"<_x/>", L"_x"},
      {"<a:b c:d='1'/>", L"a:b[c:d=1]"},
      {"\xEF\xBB\xBF<r/>", L"r"},
      {"<r>a<!-- x -- y -->b</r>", L"r(\"a\" \"b\")"},
      {"<r><?pi a='1' b?>t</r>", L"r(\"t\")"},
      {"<r a='x\ny'/>", L"r[a=x\ny]"},
      {"<r a='\xC3\xA9'>\xE2\x82\xAC</r>", L"r[a=\u00e9](\"\u20ac\")"},
      {"<r a='&#65;&lt;'/>", L"r[a=A<]"},
      {"<r a='ab\xC3\xA9" "cd'/>", L"r[a=ab\u00e9cd]"},
      {"<r a='x&amp;\xC3\xA9'>y&lt;\xE2\x82\xAC</r>", L"r[a=x&\u00e9](\"y<\u20ac\")"},
      {"<r/><ignored/>", L"r"},
      {"<r/>\0<x", L"r"},
      {"<r><a>1</a><a>2</a></r>", L"r(a(\"1\") a(\"2\"))"},
      {"<r>--->--></r>", L"r(\"--->-->\")"},
      {"<r><!---->x</r>", L"r(\"x\")"},
      {"<r a = '1'b='2' />", L"r[a=1,b=2]"},
      {"<r a='1'\n\tb = \"x'y\" c>t</r>", L"r[a=1,b=x'y,c=](\"t\")"},
      {"<r A='1' a='2' B='3'/>", L"r[a=2,B=3]"},
      {"<r a='1' b='' c='&lt;'/>", L"r[a=1,b=,c=<]"},
      {"<r a='abcdefghijklmnopqrstuvwxyz\"0123456789' b=\"abcdefghijklmnopqrstuvwxyz'0\"/>",
       L"r[a=abcdefghijklmnopqrstuvwxyz\"0123456789,b=abcdefghijklmnopqrstuvwxyz'0]"},
      {"<r a='x&#x41;\xC3\xA9&amp;y'>a&amp;b<![CDATA[&amp;\xC3\xA9]]></r>", L"r[a=xA\u00e9&y](\"a&b\" \"&amp;\u00e9\")"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDump(c.xml), c.tree) << c.xml;
}

// A reference or a byte beyond ASCII at every place of a long value, in an
// attribute, in text and in a CDATA section (where "&" stays as written):
// the plain bytes before and after it come through unchanged.
TEST(XmlReader, ReferencesAndWideCharactersAnywhereInAValue) {
  const std::string base = "0123456789abcdefghijklmnopqrstuv";
  const struct {
    const char* written;
    const wchar_t* read;
    const wchar_t* readInCdata;
  } marks[] = {{"&amp;", L"&", L"&amp;"}, {"\xC3\xA9", L"\u00e9", L"\u00e9"}, {"&#x20AC;", L"\u20ac", L"&#x20AC;"}};
  for (const auto& mark : marks) {
    for (size_t at = 0; at <= base.size(); ++at) {
      SCOPED_TRACE(std::string(mark.written) + " at " + std::to_string(at));
      const std::string value = base.substr(0, at) + mark.written + base.substr(at);
      const std::wstring head(base.begin(), base.begin() + static_cast<long>(at));
      const std::wstring tail(base.begin() + static_cast<long>(at), base.end());
      XMLTokens reader;
      XMLTokenNodePtr root(reader.ParseText("<r a='" + value + "'><t>" + value + "</t><c><![CDATA[" + value + "]]></c></r>"));
      ASSERT_TRUE(root) << reader.GetLastError();
      EXPECT_EQ(root->FindAttribute(L"a")->Value(), head + mark.read + tail);
      EXPECT_EQ(root->FindChild(L"t")->GetText(), head + mark.read + tail);
      EXPECT_EQ(root->FindChild(L"c")->GetText(), head + mark.readInCdata + tail);
    }
  }
}

// Values of every length up to past what is looked at word by word, with
// either quote, the other quote inside, and the end of the input right after.
TEST(XmlReader, ValuesOfEveryLengthEndAtTheirQuote) {
  for (size_t length = 0; length <= 40; ++length) {
    SCOPED_TRACE(length);
    std::string value;
    for (size_t i = 0; i < length; ++i) value += static_cast<char>(i % 3 == 2 ? '\'' : 'a' + i % 26);
    std::string doubled = value;
    for (char& c : doubled)
      if (c == '\'') c = '"';
    const std::string doc = "<r a=\"" + value + "\" b='" + doubled + "'/>";
    XMLTokens reader;
    XMLTokenNodePtr root(reader.ParseText(doc));
    ASSERT_TRUE(root) << reader.GetLastError();
    EXPECT_EQ(root->FindAttribute(L"a")->Value(), std::wstring(value.begin(), value.end()));
    EXPECT_EQ(root->FindAttribute(L"b")->Value(), std::wstring(doubled.begin(), doubled.end()));
    // Cut inside the value: no tree.
    XMLTokenNodePtr cut(reader.ParseText(doc.substr(0, 6 + length)));
    EXPECT_FALSE(cut);
  }
}

TEST(XmlReader, RefusedInputGivesNoTreeAndAReason) {
  const char* cases[] = {
      "",  // empty input
      "<!-- only a comment -->",
      "<!DOCTYPE r><r/>",      // no document type declarations
      "text<r/>",              // text before the root
      "<r></s>",               // end tag of another element
      "<r a=1/>",              // unquoted value
      "<1r/>",                 // a number where a name belongs
      "<a::b/>",               // two colons
      "<r \xC3\xA9='1'/>",     // name outside the name characters
      "<?xml version?><r/>x",  // fine prolog, but see below
      "<?xml 1?><r/>",
      "<?"
      "?><r/>",
      "<r><?x ='1'?></r>",
      "<r ?>",
      "<r a='1' / >",  // "/" apart from ">"
      "<r a='1' b c='2'/ >",
      "\xFF\xFE<\0r\0/\0>\0",  // UTF-16 is not read
      "</r>",
  };
  for (const char* xml : cases) {
    XMLTokens reader;
    std::string text(xml);
    if (text == "\xFF\xFE<") text.assign("\xFF\xFE<\0r\0/\0>\0", 10);
    XMLTokenNodePtr root(reader.ParseText(text));
    if (text == "<?xml version?><r/>x") {
      // Trailing bytes after the root are not read.
      EXPECT_EQ(Dump(root.Get()), L"r");
      continue;
    }
    EXPECT_EQ(root.Get(), nullptr) << xml;
    if (!text.empty() && text != "<!-- only a comment -->") {
      EXPECT_FALSE(reader.GetLastError().empty()) << xml;
    }
  }
}

// A reader of another class, which looks for a zero byte over the whole
// input before it parses.
class OtherReader : public XMLTokens {};

// A zero byte ends the document wherever it stands: the tree, the error and
// its offset, and the position a file is left at are those of the text cut
// at the zero, for the plain reader (which looks for zeros in what it has
// read as it goes) and for a reader of another class alike. Long documents
// put the zero past the pieces the plain reader looks at one by one.
TEST(XmlReader, ZeroByteEndsTheDocumentWhereverItStands) {
  std::string manyElements = "<r>";
  for (int i = 0; i < 3000; ++i) manyElements += "<a v='" + std::to_string(i) + "'>text</a>";
  manyElements += "</r>";
  const size_t late = manyElements.size() - 200;
  const std::string longText = "<r><a>" + std::string(40000, 'x') + "</a></r>";
  const std::string longValue = "<r><a v='" + std::string(40000, 'y') + "'/></r>";
  struct Case {
    std::string text;
    size_t zero;  // where the zero byte goes (replacing the byte there)
  };
  const Case cases[] = {
      {"<r/>junk", 4},
      {"<r><a/></r>", 11},                // right after the root
      {"<r><a/></r>", 7},                 // before the root's end tag
      {"<r a='1' b='2'/>", 7},            // inside a value
      {"<r>some text<a/></r>", 6},        // inside text
      {"<r><!-- a comment --><a/></r>", 8},
      {"<r><![CDATA[ x ]]></r>", 13},
      {"<r><?pi a='1'?><a/></r>", 9},
      {"<r>\xC3\xA9t</r>", 4},            // inside a character of two bytes
      {"<r a='&amp;'/>", 8},              // inside a reference
      {"\xEF\xBB\xBF<r/>", 2},             // inside the byte-order mark
      {"<r><a/></r", 10},                 // a document cut short anyway
      {"<r><a></b></r>", 9},              // an error after the zero
      {manyElements, late},
      {manyElements, late + 7},
      {manyElements, 20000},
      {manyElements, manyElements.size()},  // none
      {longText, 30000},
      {longText, longText.size() - 3},
      {longValue, 20000},
      {longValue, longValue.size() - 4},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    if (c.zero < text.size()) text[c.zero] = '\0';
    const std::string cut = text.substr(0, std::min(c.zero, text.size()));
    XMLTokens expected;
    XMLTokenNodePtr want(expected.ParseText(std::string_view(cut)));
    XMLTokens plain;
    OtherReader other;
    for (XMLTokens* reader : {static_cast<XMLTokens*>(&plain), static_cast<XMLTokens*>(&other)}) {
      const std::string what = c.text.substr(0, 40) + " zero at " + std::to_string(c.zero);
      XMLTokenNodePtr got(reader->ParseText(std::string_view(text)));
      EXPECT_EQ(Dump(got.Get()), Dump(want.Get())) << what;
      EXPECT_EQ(reader->GetLastError(), expected.GetLastError()) << what;
      EXPECT_EQ(reader->GetErrorOffset(), expected.GetErrorOffset()) << what;
      // Read from a file, which is left after the bytes read.
      CMemFile file;
      file.Write(text.data(), text.size());
      file.SeekToBegin();
      XMLTokenNodePtr fromFile(reader->ParseFile(&file));
      EXPECT_EQ(Dump(fromFile.Get()), Dump(want.Get())) << what;
      CMemFile cutFile;
      cutFile.Write(cut.data(), cut.size());
      cutFile.SeekToBegin();
      XMLTokenNodePtr fromCut(expected.ParseFile(&cutFile));
      EXPECT_EQ(file.GetPosition(), cutFile.GetPosition()) << what;
    }
  }
  // A fragment under a parent: a zero after its elements leaves them, and
  // a zero inside one leaves the parent as it was.
  XMLTokens reader;
  XMLTokenNodePtr holder(new XMLTokenNode(nullptr, L"holder"));
  EXPECT_NE(reader.ParseText(std::string_view("<a/><b/>\0<c>", 12), holder.Get()), nullptr);
  EXPECT_EQ(Dump(holder.Get()), L"holder(a b)");
  EXPECT_EQ(reader.ParseText(std::string_view("<c/><d>\0</d>", 12), holder.Get()), nullptr);
  EXPECT_EQ(reader.GetLastError(), "unexpected end of input");
  EXPECT_EQ(Dump(holder.Get()), L"holder(a b)");
}

TEST(XmlReader, TruncatedDocumentIsAnError) {
  const char* cases[] = {
      "<r>",
      "<r><a>text",
      "<r a='unterminated",
      "<r a=",
      "<r><!-- not closed",
      "<r><![CDATA[ open",
      "<r><?pi",
      "<r></r",
      "<r",
      "<",
      "<!-- not closed",
  };
  for (const char* xml : cases) {
    XMLTokens reader;
    XMLTokenNodePtr root(reader.ParseText(xml));
    EXPECT_EQ(root.Get(), nullptr) << xml;
    EXPECT_FALSE(reader.GetLastError().empty()) << xml;
  }
  XMLTokens reader;
  EXPECT_EQ(reader.ParseText(std::string_view()), nullptr);
  EXPECT_EQ(reader.ParseBytes(nullptr, 0), nullptr);
  EXPECT_EQ(reader.ParseText("<r><a>text"), nullptr);
  EXPECT_EQ(reader.GetLastError(), "unexpected end of input");
  EXPECT_EQ(reader.GetErrorOffset(), 10u);
  // The reader is ready for the next parse.
  XMLTokenNodePtr ok(reader.ParseText("<r/>"));
  EXPECT_NE(ok.Get(), nullptr);
  EXPECT_TRUE(reader.GetLastError().empty());
}

TEST(XmlReader, NestingDepthIsCapped) {
  XMLTokens reader;
  reader.SetMaxDepth(10);
  std::string ok, deep;
  for (int i = 0; i < 10; ++i) ok += "<a>";
  for (int i = 0; i < 10; ++i) ok += "</a>";
  for (int i = 0; i < 11; ++i) deep += "<a>";
  for (int i = 0; i < 11; ++i) deep += "</a>";
  XMLTokenNodePtr t1(reader.ParseText(ok));
  EXPECT_NE(t1.Get(), nullptr);
  XMLTokenNodePtr t2(reader.ParseText(deep));
  EXPECT_EQ(t2.Get(), nullptr);
  EXPECT_EQ(reader.GetLastError(), "elements nested too deeply");
}

TEST(XmlReader, ValueLengthIsCapped) {
  XMLTokens reader;
  reader.SetMaxValueBytes(8);
  struct Case {
    const char* xml;
    const char* error;  // empty: parses
  } cases[] = {
      {"<r a='12345678'/>", ""},
      {"<r a='123456789'/>", "attribute value too long"},
      {"<r a='&amp;&amp;'/>", "attribute value too long"},  // counted as read, before unescaping
      {"<r>12345678</r>", ""},
      {"<r>  12345678  </r>", ""},  // trimmed first
      {"<r>123456789</r>", "text too long"},
      {"<r><![CDATA[123456789]]></r>", "text too long"},
  };
  for (const Case& c : cases) {
    XMLTokenNodePtr tree(reader.ParseText(c.xml));
    EXPECT_EQ(tree.Get() != nullptr, *c.error == 0) << c.xml;
    EXPECT_EQ(reader.GetLastError(), c.error) << c.xml;
  }
  reader.ParseText("<r b='1' a='123456789'/>");
  EXPECT_EQ(reader.GetErrorOffset(), 11u);  // at the value's quote
  // A fragment with a long value leaves its parent as it was.
  XMLTokenNodePtr holder(new XMLTokenNode(nullptr, L"holder"));
  EXPECT_EQ(reader.ParseText("<a/><b c='123456789'/>", holder.Get()), nullptr);
  EXPECT_EQ(holder->FirstChild(), nullptr);
  EXPECT_EQ(XMLTokens().GetMaxValueBytes(), size_t(64) << 20);
}

TEST(XmlReader, FragmentUnderParent) {
  XMLTokens reader;
  XMLTokenNodePtr holder(new XMLTokenNode(nullptr, L"holder"));
  new XMLTokenNode(holder.Get(), L"old");
  XMLTokenNode* first = reader.ParseText("<a/> t <b x='1'/>", holder.Get());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Name(), L"a");
  EXPECT_EQ(Dump(holder.Get()), L"holder(old a \"t\" b[x=1])");
  // A failing fragment leaves the parent as it was.
  EXPECT_EQ(reader.ParseText("<c/><d>", holder.Get()), nullptr);
  EXPECT_EQ(reader.ParseText("<c/></holder>", holder.Get()), nullptr);
  EXPECT_EQ(Dump(holder.Get()), L"holder(old a \"t\" b[x=1])");
}

class StopAt : public XMLTokens {
 public:
  bool OnElementOpened(XMLTokenNode* e) override { return !e->NameIs(L"stop"); }
};

TEST(XmlReader, SubclassStopsParse) {
  StopAt reader;
  XMLTokenNodePtr root(reader.ParseText("<r><a/><stop k='v'><child/></stop><b/>"));
  EXPECT_EQ(Dump(root.Get()), L"r(a stop[k=v])");
}

TEST(XmlReader, FilesAndWideText) {
  XMLTokens reader;
  CMemFile mem(std::string("junk<r>\xC3\xA9</r>tail"));
  mem.Seek(4, CFile::begin);
  XMLTokenNodePtr t1(reader.ParseFile(&mem));
  EXPECT_EQ(Dump(t1.Get()), L"r(\"\u00e9\")");
  EXPECT_EQ(mem.GetPosition(), 13u);
  HeadlessMessageBox boxes;
  {
    testsupport::ScopedInstall installed(&SetMessageBoxBackend, &boxes);
    CStdioFile disk;
    EXPECT_EQ(reader.ParseFile(&disk), nullptr);
  }
  EXPECT_EQ(reader.GetLastError(), "critical error");
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, L"critical error");
  XMLTokenNodePtr t2(reader.ParseString(L"<r v='\u20ac'/>"));
  EXPECT_EQ(Dump(t2.Get()), L"r[v=\u20ac]");
}

TEST(XmlReader, ResourcesOfTheProgram) {
  bvsys::RegisterModuleResource(301, "XML", std::string("<r a='1'/>\0<ignored/>", 22));
  XMLTokens reader;
  XMLTokenNodePtr root(reader.ParseResource(301, "xml"));
  EXPECT_EQ(Dump(root.Get()), L"r[a=1]");
  EXPECT_EQ(reader.ParseResource(302, "XML"), nullptr);   // no such id
  EXPECT_EQ(reader.ParseResource(301, "HTML"), nullptr);  // no such type
  bvsys::UnregisterModuleResource(301, "XML");
  EXPECT_EQ(reader.ParseResource(301, "XML"), nullptr);
}

TEST(XmlReader, TemplateFolderScanFillsNothing) {
  std::vector<std::wstring> files{L"old"}, kinds{L"autodoc"}, titles{L"t"};
  EXPECT_EQ(ScanXmlFolder(L"/nonexistent", files, kinds, titles), 0);
  EXPECT_TRUE(files.empty());
  EXPECT_TRUE(kinds.empty());
  EXPECT_TRUE(titles.empty());
}

TEST(XmlWriter, PrettyLayout) {
  XMLTokens reader;
  XMLTokenNodePtr root(reader.ParseText("<r a='1' b='2'><item x='3'>hi</item></r>"));
  ASSERT_NE(root.Get(), nullptr);
  std::wstring out;
  root->Write(nullptr, out, 0, true);
  EXPECT_EQ(out,
            L"<r\n"
            L"     a=\"1\"\n"
            L"     b=\"2\">\n"
            L"  <item x=\"3\">hi</item>\n"
            L"</r>\n");
  root->Write(L"<?xml version=\"1.0\"?>", out, 0, false);
  EXPECT_EQ(out, L"<?xml version=\"1.0\"?>\n<r a=\"1\" b=\"2\"><item x=\"3\">hi</item></r>");
}

TEST(XmlWriter, TextAndEscapes) {
  XMLTokens reader;
  XMLTokenNodePtr root(reader.ParseText("<r e=''>a &lt; b<c/>tail<d>x</d></r>"));
  std::wstring out;
  root->Write(nullptr, out, 0, true);
  EXPECT_EQ(out, L"<r e=\"\">a &lt; b<c/>\ntail<d>x</d>\n</r>\n");
  XMLTokenNodePtr single(reader.ParseText("<e/>"));
  single->Write(nullptr, out, 1, true);
  EXPECT_EQ(out, L"  <e/>\n");
}

TEST(XmlWriter, RoundTripTreeTextTree) {
  const char* docs[] = {
      "<r a='&quot;&amp;&apos;&lt;&gt;'><b c='\xC3\xA9\xE2\x82\xAC'>x &amp; y</b><e/><f g='1' "
      "h='2'><i/></f></r>",
      "<project name='p'><component class_type='shape' id='7'><prop name='w' value='1.5'/></component>"
      "<![CDATA[<raw & text>]]></project>",
  };
  for (const char* doc : docs) {
    for (bool pretty : {false, true}) {
      XMLTokens reader;
      XMLTokenNodePtr first(reader.ParseText(doc));
      ASSERT_NE(first.Get(), nullptr);
      std::wstring text1, text2;
      first->Write(nullptr, text1, 0, pretty);
      XMLTokenNodePtr second(reader.ParseString(text1));
      ASSERT_NE(second.Get(), nullptr) << reader.GetLastError();
      EXPECT_EQ(Dump(first.Get()), Dump(second.Get()));
      second->Write(nullptr, text2, 0, pretty);
      EXPECT_EQ(text1, text2);
    }
  }
}

}  // namespace
