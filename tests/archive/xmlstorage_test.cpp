// How elements, attributes and their names are held: names that recur are
// shared between elements, and elements live in per-thread slabs that any
// thread may free, carved from blocks that are kept, up to a limit, for the
// trees that follow.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "archive/internal/xmlslab.h"
#include "archive/xmltokens.h"
#include "keptlimit.h"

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

// Names that agree in their first bytes, differ in length or case only,
// end right at the end of the input, and more of them than a parse keeps at
// hand, met over and over in turn: each element and attribute still has its
// own name.
TEST(XmlStorage, NamesAlikeInTheirFirstBytesReadExactly) {
  std::vector<std::string> names = {"a", "ab", "abcdefg", "abcdefgh", "abcdefghi", "abcdefghj",
                                    "abcdefgh12345678", "abcdefgh12345679", "Abcdefgh", "ABCDEFGHI",
                                    "n2", "img", "v0", "v1", "x", "y", "z", "X"};
  for (int i = 0; i < 600; ++i) names.push_back("name" + std::to_string(i * 7919 % 1000));
  std::string doc = "<root>";
  for (int round = 0; round < 3; ++round)
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string& n = names[(i * 5 + round) % names.size()];
      const std::string& m = names[(i * 3 + 1) % names.size()];
      doc += "<" + n + " " + m + "='1' " + n + "_='2'></" + n + ">";
    }
  doc += "</root>";
  XMLTokenNodePtr root = Parse(doc);
  ASSERT_TRUE(root);
  const XMLTokenNode* e = root->FirstChild();
  for (int round = 0; round < 3; ++round)
    for (size_t i = 0; i < names.size(); ++i, e = e->NextSibling()) {
      const std::string& n = names[(i * 5 + round) % names.size()];
      const std::string& m = names[(i * 3 + 1) % names.size()];
      ASSERT_NE(e, nullptr);
      ASSERT_EQ(e->Name(), std::wstring(n.begin(), n.end()));
      ASSERT_EQ(e->FirstAttribute()->Name(), std::wstring(m.begin(), m.end()));
      ASSERT_EQ(e->LastAttribute()->Name(), std::wstring(n.begin(), n.end()) + L"_");
    }
  EXPECT_EQ(e, nullptr);

  // A document whose last names end at the end of the input, and one
  // fragment after another into the same element.
  for (const char* text : {"<abcdefghij/>", "<ab/>", "<q a='1'/>"}) {
    XMLTokenNodePtr small = Parse(text);
    ASSERT_TRUE(small);
    const std::string t(text);
    EXPECT_EQ(small->Name(), std::wstring(t.begin() + 1, t.begin() + static_cast<long>(t.find_first_of(" /"))));
  }
  XMLTokens reader;
  XMLTokenNodePtr parent(new XMLTokenNode(nullptr, L"p"));
  reader.ParseText("<abcdefgh1/>", parent.Get());
  reader.ParseText("<abcdefgh2/>", parent.Get());
  EXPECT_EQ(parent->FirstChild()->Name(), L"abcdefgh1");
  EXPECT_EQ(parent->LastChild()->Name(), L"abcdefgh2");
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

// A document of numbers and names unlike BigDocument's, so that a tree built
// over another's freed memory shows any byte it took from it.
std::string Mesh(int items, int seed) {
  std::string doc = "<model guid='g" + std::to_string(seed) + "'>";
  for (int i = 0; i < items; ++i) {
    const std::string n = std::to_string(i * 7 + seed);
    doc += "<vx x='" + n + ".25' y='-" + n + "' z='" + n + n + n + "'/>";
    if (i % 5 == 0) doc += "<note>some longer text that is held apart from its element " + n + "</note>";
  }
  return doc + "</model>";
}

std::wstring Written(const XMLTokenNode& tree) {
  std::wstring out;
  tree.Write(nullptr, out, 0, false);
  return out;
}

TEST(XmlStorage, FreedBlocksAreKeptUpToTheLimitAndReused) {
  const size_t block = bvxml::SlabHeap::BlockBytes();
  bvxml::SlabHeap::Trim();
  const KeptLimit limit(4 * block);
  // The reference texts, written from trees built while nothing is kept.
  std::wstring expected[2];
  for (int seed = 0; seed < 2; ++seed) {
    XMLTokenNodePtr tree = Parse(Mesh(20000, seed));
    ASSERT_TRUE(tree);
    expected[seed] = Written(*tree.Get());
    tree.Reset();
    bvxml::SlabHeap::Trim();
  }

  // A tree of many blocks: the freed ones are kept up to the limit, the rest
  // go back to the heap.
  XMLTokenNodePtr first = Parse(Mesh(20000, 0));
  ASSERT_TRUE(first);
  first.Reset();
  EXPECT_LE(bvxml::SlabHeap::CachedBytes(), 4 * block);
  if (kKeepsBlocks) {
    EXPECT_EQ(bvxml::SlabHeap::CachedBytes(), 4 * block);
  }

  // The next tree is built over them (and whatever they held) and reads
  // exactly as one built over fresh memory; freed piecemeal, as readers
  // take trees apart, the blocks come back again.
  XMLTokenNodePtr second = Parse(Mesh(20000, 1));
  ASSERT_TRUE(second);
  EXPECT_EQ(bvxml::SlabHeap::CachedBytes(), 0u);
  EXPECT_EQ(Written(*second.Get()), expected[1]);
  while (XMLTokenNode* child = second->FirstChild()) XMLTokenNode_Delete(child);
  second.Reset();
  EXPECT_LE(bvxml::SlabHeap::CachedBytes(), 4 * block);

  // Lowering the limit hands back what is kept beyond it; Trim all of it.
  bvxml::SlabHeap::SetCacheLimit(block);
  EXPECT_LE(bvxml::SlabHeap::CachedBytes(), block);
  XMLTokenNodePtr third = Parse(Mesh(20000, 0));
  ASSERT_TRUE(third);
  EXPECT_EQ(Written(*third.Get()), expected[0]);
  third.Reset();
  EXPECT_LE(bvxml::SlabHeap::CachedBytes(), block);
  bvxml::SlabHeap::Trim();
  EXPECT_EQ(bvxml::SlabHeap::CachedBytes(), 0u);
}

// Whether the C library's allocator serves this program's heap, so that its
// counts see the tree's blocks: a thread sanitizer's build has its own.
#if defined(__SANITIZE_THREAD__)
constexpr bool kHeapCounted = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kHeapCounted = false;
#else
constexpr bool kHeapCounted = true;
#endif
#else
constexpr bool kHeapCounted = true;
#endif

// Bytes of heap in use, as the allocator counts them.
size_t HeapInUse() {
  const struct mallinfo2 m = ::mallinfo2();
  return m.uordblks + m.hblkhd;
}

TEST(XmlStorage, ALargeTreeFreedLeavesLittleOfItHeld) {
  // A tree of tens of megabytes, freed whole and piecemeal: the program then
  // holds a few hundred kilobytes of it at most, not the whole tree (nor
  // megabytes of it) for a next one.
  if (!kKeepsBlocks || !kHeapCounted)
    GTEST_SKIP() << "the heap is the sanitizer's own, which the allocator's counts do not see";
  constexpr size_t kMiB = size_t{1} << 20;
  for (const bool piecemeal : {false, true}) {
    bvxml::SlabHeap::Trim();
    const std::string text = Mesh(180000, 7);
    const size_t before = HeapInUse();
    XMLTokenNodePtr tree = Parse(text);
    ASSERT_TRUE(tree);
    ASSERT_GT(HeapInUse() - before, 40 * kMiB);
    if (piecemeal) {
      while (XMLTokenNode* child = tree->FirstChild()) XMLTokenNode_Delete(child);
    }
    tree.Reset();
    const size_t after = HeapInUse();
    EXPECT_LE(after > before ? after - before : 0, kMiB) << (piecemeal ? "freed piecemeal" : "freed whole");
  }
  bvxml::SlabHeap::Trim();
}

TEST(XmlStorage, ATreeTakesFromTheHeapLittleMoreThanItsBlocks) {
  // The blocks of a large tree, carved one after another from the end of the
  // heap, lie side by side: building it leaves next to nothing of the heap
  // between them, freed but touched, for no use until the tree's objects are
  // made and gone.
  if (!kKeepsBlocks || !kHeapCounted)
    GTEST_SKIP() << "the heap is the sanitizer's own, which the allocator's counts do not see";
  bvxml::SlabHeap::Trim();
  const std::string text = Mesh(180000, 3);
  const struct mallinfo2 before = ::mallinfo2();
  XMLTokenNodePtr tree = Parse(text);
  ASSERT_TRUE(tree);
  const struct mallinfo2 after = ::mallinfo2();
  const double held = double(after.uordblks) - double(before.uordblks);
  const double leftFree = double(after.fordblks) - double(before.fordblks);
  ASSERT_GT(held, 40.0 * (1 << 20));
  EXPECT_LE(leftFree, held / 50) << "of " << held << " bytes held";
  tree.Reset();
  bvxml::SlabHeap::Trim();
}

TEST(XmlStorage, KeptBlocksStayWithinTheLimitWhileThreadsBuildAndFree) {
  const size_t block = bvxml::SlabHeap::BlockBytes();
  const KeptLimit limit(3 * block);
  std::wstring expected;
  {
    XMLTokenNodePtr tree = Parse(Mesh(3000, 5));
    ASSERT_TRUE(tree);
    expected = Written(*tree.Get());
  }
  std::atomic<bool> done{false};
  std::atomic<size_t> most{0};
  std::thread watcher([&] {
    while (!done.load()) {
      const size_t now = bvxml::SlabHeap::CachedBytes();
      if (now > most.load()) most.store(now);
    }
  });
  std::vector<std::thread> builders;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    builders.emplace_back([&] {
      for (int round = 0; round < 6; ++round) {
        XMLTokenNodePtr tree = Parse(Mesh(3000, 5));
        if (!tree || Written(*tree.Get()) != expected) ++wrong;
        // Freed on another thread, as trees handed on are.
        std::thread([tree = std::move(tree)]() mutable { tree.Reset(); }).join();
      }
    });
  }
  for (auto& t : builders) t.join();
  done = true;
  watcher.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(most.load(), 3 * block);
  EXPECT_LE(bvxml::SlabHeap::CachedBytes(), 3 * block);
}

}  // namespace
