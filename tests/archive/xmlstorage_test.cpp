// How elements, attributes and their names are held: names that recur are
// shared between elements, and elements live in per-thread slabs that any
// thread may free.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "archive/xmltokens.h"

namespace {

XMLTokenNodePtr Parse(const std::string& text) {
  XMLTokens reader;
  XMLTokenNodePtr tree(reader.ParseText(text));
  EXPECT_TRUE(tree) << reader.GetLastError();
  return tree;
}

TEST(XmlStorage, SharedNamesStayApartWhenOneChanges) {
  XMLTokenNodePtr root = Parse("<list><item id='1' Id='2'/><item id='3'/><ITEM/></list>");
  ASSERT_TRUE(root);
  XMLTokenNode* a = root->FirstChild();
  XMLTokenNode* b = a->NextSibling();
  XMLTokenNode* c = b->NextSibling();
  // The same name, case kept as written; the same-named attribute replaced.
  EXPECT_EQ(a->Name(), L"item");
  EXPECT_EQ(c->Name(), L"ITEM");
  EXPECT_EQ(a->CountAttributes(), 1);
  EXPECT_EQ(a->FirstAttribute()->Name(), L"Id");
  EXPECT_EQ(a->FirstAttribute()->Value(), L"2");

  a->SetName(L"changed");
  EXPECT_EQ(a->Name(), L"changed");
  EXPECT_EQ(b->Name(), L"item");
  EXPECT_EQ(b->FirstAttribute()->Name(), L"id");

  // A clone keeps the name when the original goes.
  XMLTokenNodePtr copy(b->CloneDeep(nullptr));
  root.Reset();
  EXPECT_EQ(copy->Name(), L"item");
  EXPECT_EQ(copy->FirstAttribute()->Name(), L"id");
  EXPECT_EQ(copy->FirstAttribute()->Value(), L"3");
}

TEST(XmlStorage, LongAndManyDistinctNamesReadExactly) {
  // Names past the shared length, and more distinct names than the shared
  // table holds: each element still gets its own name right.
  const std::string longName(300, 'n');
  std::string doc = "<root><" + longName + " " + longName + "='v'/>";
  for (int i = 0; i < 6000; ++i) doc += "<e" + std::to_string(i) + " a" + std::to_string(i) + "='x'/>";
  doc += "</root>";
  XMLTokenNodePtr root = Parse(doc);
  ASSERT_TRUE(root);
  const XMLTokenNode* n = root->FirstChild();
  EXPECT_EQ(n->Name(), std::wstring(longName.begin(), longName.end()));
  EXPECT_EQ(n->FirstAttribute()->Name(), std::wstring(longName.begin(), longName.end()));
  int i = 0;
  for (n = n->NextSibling(); n; n = n->NextSibling(), ++i) {
    ASSERT_EQ(n->Name(), L"e" + std::to_wstring(i));
    ASSERT_EQ(n->FirstAttribute()->Name(), L"a" + std::to_wstring(i));
  }
  EXPECT_EQ(i, 6000);
}

std::string BigDocument(int items) {
  std::string doc = "<root>";
  for (int i = 0; i < items; ++i)
    doc += "<item id='" + std::to_string(i) + "'><value>text " + std::to_string(i) + "</value></item>";
  return doc + "</root>";
}

TEST(XmlStorage, TreesOutliveTheThreadThatBuiltThem) {
  // Built on threads that end before the trees are read and freed here; a
  // subtree kept after the rest is freed stays intact.
  std::vector<XMLTokenNodePtr> trees(3);
  std::vector<std::thread> threads;
  for (auto& tree : trees) threads.emplace_back([&tree] { tree = Parse(BigDocument(2000)); });
  for (auto& t : threads) t.join();

  XMLTokenNodePtr kept;
  for (auto& tree : trees) {
    ASSERT_TRUE(tree);
    XMLTokenNode* item = tree->FindPath(L"item");
    int count = 0;
    for (; item; item = item->NextSibling(), ++count) {
      ASSERT_EQ(item->FirstAttribute()->Value(), std::to_wstring(count));
      ASSERT_EQ(item->FirstChild()->GetText(), L"text " + std::to_wstring(count));
    }
    EXPECT_EQ(count, 2000);
  }
  XMLTokenNode* middle = trees[1]->FirstChild();
  for (int i = 0; i < 1234; ++i) middle = middle->NextSibling();
  middle->Unlink();
  kept.Assign(middle);
  trees.clear();
  EXPECT_EQ(kept->FirstAttribute()->Value(), L"1234");
  EXPECT_EQ(kept->FirstChild()->GetText(), L"text 1234");

  // Freed on another thread than this one, while this one builds more.
  std::thread freer([&kept] { kept.Reset(); });
  XMLTokenNodePtr more = Parse(BigDocument(500));
  freer.join();
  EXPECT_EQ(more->CountChildren(), 500);
}

}  // namespace
