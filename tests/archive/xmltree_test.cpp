#include "archive/xmltree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

XMLTokenNode* Text(XMLTokenNode* parent, const wchar_t* text) {
  auto* node = new XMLTokenNode(parent, L"");
  (new XMLTokenAttr(node, L""))->AppendText(text);
  return node;
}

TEST(XmlTree, FindPathAndNames) {
  XMLTokenNodePtr root(new XMLTokenNode(nullptr, L"root"));
  auto* device = new XMLTokenNode(root.Get(), L"device");
  auto* clock = new XMLTokenNode(device, L"clock");
  new XMLTokenNode(device, L"clock");

  EXPECT_EQ(root->FindPath(L""), root.Get());
  EXPECT_EQ(root->FindPath(L"device.clock"), clock);
  EXPECT_EQ(root->FindPath(L"DEVICE.Clock"), clock);
  EXPECT_EQ(root->FindPath(L"device.b"), nullptr);
  EXPECT_EQ(clock->NextSameNamedNode(), device->LastChild());
  EXPECT_EQ(clock->GetPath(L'.', false), L"device.clock");
  EXPECT_EQ(clock->GetPath(L'/', true), L"root/device/clock");
  EXPECT_EQ(root->GetPath(L'.', false), L"");
  EXPECT_THROW(root->FindChild(nullptr), std::invalid_argument);
  EXPECT_THROW(root->FindAttribute(nullptr), std::invalid_argument);
}

TEST(XmlTree, TextNodesCountAndConcatenate) {
  XMLTokenNodePtr e(new XMLTokenNode(nullptr, L"e"));
  Text(e.Get(), L"a");
  auto* child = new XMLTokenNode(e.Get(), L"c");
  Text(child, L"inner");
  Text(e.Get(), L"b");
  EXPECT_EQ(e->CountChildren(), 3);
  EXPECT_EQ(e->GetText(), L"ab");
  EXPECT_EQ(e->GetTextDeep(2), L"ainnerb");
  EXPECT_EQ(e->GetTextDeep(0), L"");
}

TEST(XmlTree, AttributeOfSameNameIsReplacedAndAppended) {
  XMLTokenNodePtr e(new XMLTokenNode(nullptr, L"e"));
  (new XMLTokenAttr(e.Get(), L"x"))->AppendText(L"1");
  (new XMLTokenAttr(e.Get(), L"y"))->AppendText(L"2");
  (new XMLTokenAttr(e.Get(), L"X"))->AppendText(L"3");
  ASSERT_EQ(e->CountAttributes(), 2);
  EXPECT_EQ(e->FirstAttribute()->Name(), L"y");
  EXPECT_EQ(e->LastAttribute()->Name(), L"X");
  EXPECT_EQ(e->FindAttribute(L"x")->Value(), L"3");
  EXPECT_EQ(GetXmlAttr(e.Get(), L"none", L"dflt"), L"dflt");
  SetXmlAttrInt(e.Get(), L"n", -42);
  EXPECT_EQ(GetXmlAttr(e.Get(), L"N", L""), L"-42");
  SetXmlAttrInt(nullptr, L"n", 1);  // does nothing
  EXPECT_EQ(FindXmlAttr(e.Get(), L"z", false), nullptr);
  EXPECT_NE(FindXmlAttr(e.Get(), L"z", true), nullptr);
}

TEST(XmlTree, LinkingOperations) {
  XMLTokenNodePtr p(new XMLTokenNode(nullptr, L"p"));
  auto* a = new XMLTokenNode(p.Get(), L"a");
  auto* b = new XMLTokenNode(p.Get(), L"b");
  auto* c = new XMLTokenNode(nullptr, L"c");
  c->InsertBefore(b);
  auto* d = new XMLTokenNode(nullptr, L"d");
  d->PrependTo(p.Get());
  auto* e = new XMLTokenNode(nullptr, L"e");
  e->InsertAfter(b);
  std::wstring order;
  for (auto* n = p->FirstChild(); n; n = n->NextSibling()) order += n->Name();
  EXPECT_EQ(order, L"dacbe");
  EXPECT_EQ(p->LastChild(), e);
  a->AppendTo(p.Get());
  order.clear();
  for (auto* n = p->LastChild(); n; n = n->PrevSibling()) order = n->Name() + order;
  EXPECT_EQ(order, L"dcbea");
  XMLTokenNode_Delete(c);
  EXPECT_EQ(p->CountChildren(), 4);
}

// Children walked both ways, their first and last found, as children go
// from the front, the middle and the end and others come at either end or
// next to the first and the last; and siblings linked without a parent.
TEST(XmlTree, ChildLinksFollowChanges) {
  struct Case {
    const char* removed;  // child names, one letter each, taken out in turn
    const wchar_t* left;
  };
  const Case cases[] = {
      {"", L"abcd"}, {"a", L"bcd"}, {"b", L"acd"}, {"d", L"abc"}, {"ad", L"bc"}, {"bc", L"ad"}, {"abcd", L""},
  };
  auto order = [](const XMLTokenNode* p) {
    std::wstring forward, backward;
    for (const XMLTokenNode* n = p->FirstChild(); n; n = n->NextSibling()) {
      forward += n->Name();
      EXPECT_EQ(n->Parent(), p);
    }
    for (const XMLTokenNode* n = p->LastChild(); n; n = n->PrevSibling()) backward.insert(0, n->Name());
    EXPECT_EQ(forward, backward);
    if (p->FirstChild()) {
      EXPECT_EQ(p->FirstChild()->PrevSibling(), nullptr);
      EXPECT_EQ(p->LastChild()->NextSibling(), nullptr);
    }
    return forward;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removed);
    XMLTokenNodePtr p(new XMLTokenNode(nullptr, L"p"));
    for (const wchar_t* n : {L"a", L"b", L"c", L"d"}) new XMLTokenNode(p.Get(), n);
    for (const char* r = c.removed; *r; ++r) {
      const wchar_t name[2] = {static_cast<wchar_t>(*r), 0};
      XMLTokenNode* n = p->FindChild(name);
      ASSERT_NE(n, nullptr);
      if (*r == 'b') {
        // Unlinked first, then deleted on its own.
        n->Unlink();
        EXPECT_EQ(n->Parent(), nullptr);
        EXPECT_EQ(n->NextSibling(), nullptr);
        EXPECT_EQ(n->PrevSibling(), nullptr);
      }
      XMLTokenNode_Delete(n);
    }
    EXPECT_EQ(order(p.Get()), c.left);
    (new XMLTokenNode(nullptr, L"f"))->PrependTo(p.Get());
    new XMLTokenNode(p.Get(), L"z");
    (new XMLTokenNode(nullptr, L"g"))->InsertBefore(p->FirstChild());
    (new XMLTokenNode(nullptr, L"y"))->InsertAfter(p->LastChild());
    (new XMLTokenNode(nullptr, L"h"))->InsertAfter(p->FirstChild());
    (new XMLTokenNode(nullptr, L"x"))->InsertBefore(p->LastChild());
    EXPECT_EQ(order(p.Get()), std::wstring(L"ghf") + c.left + L"zxy");
    // The last child moved to the front, the first to the end.
    p->LastChild()->PrependTo(p.Get());
    p->FirstChild()->NextSibling()->AppendTo(p.Get());
    EXPECT_EQ(order(p.Get()), std::wstring(L"yhf") + c.left + L"zxg");
  }
  // Siblings without a parent, and one of them then given one.
  XMLTokenNodePtr p(new XMLTokenNode(nullptr, L"p"));
  auto* a = new XMLTokenNode(nullptr, L"a");
  auto* b = new XMLTokenNode(nullptr, L"b");
  auto* c = new XMLTokenNode(nullptr, L"c");
  b->InsertAfter(a);
  c->InsertBefore(a);
  EXPECT_EQ(c->PrevSibling(), nullptr);
  EXPECT_EQ(a->PrevSibling(), c);
  EXPECT_EQ(b->PrevSibling(), a);
  EXPECT_EQ(c->NextSibling(), a);
  a->AppendTo(p.Get());
  EXPECT_EQ(c->NextSibling(), b);
  EXPECT_EQ(b->PrevSibling(), c);
  EXPECT_EQ(order(p.Get()), L"a");
  XMLTokenNode_Delete(b);
  XMLTokenNode_Delete(c);
}

TEST(XmlTree, WalkVisitsSubtreeOnly) {
  XMLTokenNodePtr top(new XMLTokenNode(nullptr, L"top"));
  auto* r = new XMLTokenNode(top.Get(), L"r");
  auto* a = new XMLTokenNode(r, L"a");
  new XMLTokenNode(a, L"a1");
  new XMLTokenNode(r, L"b");
  new XMLTokenNode(top.Get(), L"outside");
  std::wstring seen;
  std::wstring dirs;
  int dir = 0;
  for (XMLTokenNode* n = r->WalkNext(&dir, r); n; n = n->WalkNext(&dir, r)) {
    seen += n->Name() + L",";
    dirs += std::to_wstring(dir) + L",";
  }
  EXPECT_EQ(seen, L"a,a1,b,");
  EXPECT_EQ(dirs, L"-1,-1,1,");
  EXPECT_EQ(dir, 1);
}

TEST(XmlTree, DeepTreesAreDeletedAndClonedWithoutRecursion) {
  auto* root = new XMLTokenNode(nullptr, L"r");
  XMLTokenNode* n = root;
  for (int i = 0; i < 100000; ++i) n = new XMLTokenNode(n, L"d");
  Text(n, L"leaf");
  XMLTokenNode* copy = root->CloneDeep(nullptr);
  EXPECT_EQ(copy->GetTextDeep(200000), L"leaf");
  XMLTokenNode_Delete(copy);
  XMLTokenNode_Delete(root);
}

TEST(XmlTree, CloneKeepsValuesExactly) {
  XMLTokenNodePtr r(new XMLTokenNode(nullptr, L"r"));
  (new XMLTokenAttr(r.Get(), L"v"))->AppendText(L"a &amp; b &lt;");
  auto* c = new XMLTokenNode(r.Get(), L"c");
  Text(c, L"&#65;");
  XMLTokenNodePtr shallow(r->CloneShallow(nullptr));
  EXPECT_EQ(shallow->FindAttribute(L"v")->Value(), L"a &amp; b &lt;");
  EXPECT_EQ(shallow->CountChildren(), 0);
  XMLTokenNodePtr deep(r->CloneDeep(nullptr));
  EXPECT_EQ(deep->FindAttribute(L"v")->Value(), L"a &amp; b &lt;");
  EXPECT_EQ(deep->FindPath(L"c")->GetText(), L"&#65;");
}

struct UnescapeCase {
  const wchar_t* in;
  const wchar_t* out;
};

TEST(XmlTree, UnescapeTable) {
  const UnescapeCase cases[] = {
      {L"&AMP;&#65;&#x41;&#x4a;", L"&AAJ"},
      {L"&#12345;", L"&#12345;"},
      {L"&foo;", L"&foo;"},
      {L"a &am", L"a &am"},
      {L"&quot;&apos;&lt;&gt;&Amp;", L"\"'<>&"},
      {L"&#;&#x;", L"&#;&#x;"},
      {L"&&amp;", L"&&amp;"},  // the ampersand that ends a reference starts none
      {L"x&#0;y", L"x"},
      {L"&#X4A;", L"J"},
      {L"&#xD83D;&#xDE00;", L"\U0001F600"},
      {L"no refs", L"no refs"},
  };
  for (const auto& c : cases) EXPECT_EQ(XmlUnescape(c.in), c.out) << c.in;
  EXPECT_EQ(XmlUnescape(L"a&amp;b|c", -1, L'|'), L"a&b");
  EXPECT_EQ(XmlUnescape(L"a&amp;b", 3), L"a&a");
}

TEST(XmlTree, EscapeTable) {
  EXPECT_EQ(XmlEscape(L"\"&'<>"), L"&quot;&amp;&apos;&lt;&gt;");
  EXPECT_EQ(XmlEscape(L"a\x01\tb"), L"a\x01\tb");
  EXPECT_EQ(XmlEscape(std::wstring(L"ab\0<c", 5)), L"ab");
  EXPECT_EQ(XmlEscape(L"<<<<", 2), L"&lt;&lt;");
  EXPECT_EQ(XmlEscapeA("\"&'<>\xC3\xA9"), "&quot;&amp;&apos;&lt;&gt;\xC3\xA9");
}

// Values grow piece by piece past what one slab object holds, take a part
// of themselves, and copies outlive the tree they came from.
TEST(XmlTree, AttributeValuesGrowAndCopy) {
  XMLTokenNodePtr e(new XMLTokenNode(nullptr, L"e"));
  XMLTokenAttr* a = new XMLTokenAttr(e.Get(), L"a");
  std::wstring expected;
  for (int i = 0; i < 300; ++i) {
    a->AppendText(L"0123456789");
    expected += L"0123456789";
  }
  a->AppendText(a->Value().substr(5, 20));
  expected += expected.substr(5, 20);
  EXPECT_EQ(a->Value(), expected);
  XMLTokenNodePtr copy(e->CloneDeep(nullptr));
  e.Reset();
  XMLTokenAttr* kept = copy->FindAttribute(L"a");
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->Value(), expected);
  kept->AssignValue(L"short");
  kept->AppendInt(42);
  EXPECT_EQ(kept->Value(), L"short42");
  kept->ClearValue();
  EXPECT_EQ(kept->Value(), L"");
}

TEST(XmlTree, AttributeValueSetters) {
  XMLTokenAttr a(nullptr, L"a");
  a.SetValue(L" \t x &amp; y \r\n", true);
  EXPECT_EQ(a.Value(), L"x & y");
  XMLTokenAttr q(nullptr, L"q");
  q.SetQuotedValue(L"'it&apos;s' tail");
  EXPECT_EQ(q.Value(), L"it's");
  XMLTokenAttr b(nullptr, L"b");
  b.SetQuotedValue(L"`x`");
  EXPECT_EQ(b.Value(), L"x");
  b.AppendInt(-7);
  EXPECT_EQ(b.Value(), L"x-7");
  EXPECT_EQ(b.ToText(), L"b=\"x-7\"");
  XMLTokenAttr empty(nullptr, L"e");
  EXPECT_EQ(empty.ToText(), L"e=\"\"");
  XMLTokenAttr text(nullptr, L"");
  text.AppendText(L"1<2");
  EXPECT_EQ(text.ToText(), L"1&lt;2");
}

// Attributes walked both ways, their owner found from each of them, as
// attributes go from the front, the middle and the end and come back.
TEST(XmlTree, AttributeLinksFollowRemovals) {
  struct Case {
    const char* removed;  // attribute names, one letter each, taken out in turn
    const wchar_t* left;
  };
  const Case cases[] = {
      {"", L"abcd"}, {"a", L"bcd"}, {"b", L"acd"}, {"d", L"abc"}, {"ad", L"bc"}, {"bc", L"ad"}, {"abcd", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removed);
    XMLTokenNodePtr e(new XMLTokenNode(nullptr, L"e"));
    for (const wchar_t* n : {L"a", L"b", L"c", L"d"}) new XMLTokenAttr(e.Get(), n);
    for (const char* r = c.removed; *r; ++r) {
      const wchar_t name[2] = {static_cast<wchar_t>(*r), 0};
      XMLTokenAttr* a = e->FindAttribute(name);
      ASSERT_NE(a, nullptr);
      if (*r == 'b') {
        // Unlinked first, then deleted on its own.
        a->Unlink();
        EXPECT_EQ(a->Owner(), nullptr);
        EXPECT_EQ(a->Next(), nullptr);
        EXPECT_EQ(a->Prev(), nullptr);
      }
      delete a;
    }
    std::wstring forward, backward;
    for (const XMLTokenAttr* a = e->FirstAttribute(); a; a = a->Next()) {
      forward += a->Name();
      EXPECT_EQ(a->Owner(), e.Get());
    }
    for (const XMLTokenAttr* a = e->LastAttribute(); a; a = a->Prev()) backward.insert(0, a->Name());
    EXPECT_EQ(forward, c.left);
    EXPECT_EQ(backward, c.left);
    EXPECT_EQ(e->CountAttributes(), static_cast<int>(forward.size()));
    // Appending again after the removals.
    auto* z = new XMLTokenAttr(e.Get(), L"z");
    EXPECT_EQ(e->LastAttribute(), z);
    EXPECT_EQ(z->Owner(), e.Get());
    EXPECT_EQ(e->FirstAttribute()->Owner(), e.Get());
    if (forward.empty()) {
      EXPECT_EQ(e->FirstAttribute(), z);
    }
  }
}

// Values around what an attribute holds in place: set at once or grown
// across it, in ASCII and not, cut back, cloned, widened and changed after.
TEST(XmlTree, ValuesAroundTheirInPlaceRoom) {
  const std::wstring texts[] = {
      L"",
      L"12345678901",
      L"123456789012",
      L"1234567890123",
      L"-0.123456789012345",
      L"caf\u00e9 12345678",
      L"\u00e9",
      std::wstring(11, L'x') + L"\u20ac",
      std::wstring(200, L'7'),
  };
  for (const std::wstring& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text.size()));
    XMLTokenNodePtr e(new XMLTokenNode(nullptr, L"e"));
    auto* whole = new XMLTokenAttr(e.Get(), L"w");
    whole->AppendText(text);
    auto* grown = new XMLTokenAttr(e.Get(), L"g");
    for (wchar_t ch : text) {
      grown->AppendText(std::wstring(1, ch));
      EXPECT_FALSE(grown->Value().empty());  // made, then dropped by the next change
    }
    for (const XMLTokenAttr* a : {static_cast<const XMLTokenAttr*>(whole), static_cast<const XMLTokenAttr*>(grown)}) {
      EXPECT_EQ(a->Value(), text);
      EXPECT_EQ(a->ValueText(), text);
      EXPECT_TRUE(a->ValueEquals(text));
      const bool ascii = text.find_first_not_of(L"0123456789.-x7 cafe") == std::wstring::npos;
      EXPECT_EQ(a->ValueIsAscii(), ascii);
      if (ascii) {
        EXPECT_EQ(a->ValueBytes(), std::string(text.begin(), text.end()));
      }
    }
    XMLTokenNodePtr copy(e->CloneDeep(nullptr));
    e.Reset();
    XMLTokenAttr* kept = copy->FindAttribute(L"w");
    EXPECT_EQ(kept->Value(), text);
    // Cut back to ASCII bytes it starts with.
    const size_t asciiRun = std::min<size_t>(text.find_first_of(L"\u00e9\u20ac") == std::wstring::npos
                                                 ? text.size()
                                                 : text.find_first_of(L"\u00e9\u20ac"),
                                             5);
    kept->TruncateValue(asciiRun);
    EXPECT_EQ(kept->Value(), text.substr(0, asciiRun));
    EXPECT_TRUE(kept->ValueIsAscii());
    char* more = kept->ExtendValueAscii(13);
    std::memcpy(more, "abcdefghijklm", 13);
    EXPECT_EQ(kept->Value(), text.substr(0, asciiRun) + L"abcdefghijklm");
    EXPECT_EQ(kept->Owner(), copy.Get());
  }
}

}  // namespace
