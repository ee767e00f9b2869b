// What a closed archive leaves of the XML reader's storage on the thread that
// read it: the thread's slab, once nothing carved from it lives, goes back
// with its block, which the next document on any thread takes again; a tree
// still alive on the thread keeps the slab it is carved from. The blocks kept
// for the next document are no more than the closed one took, and none once
// it took more than the limit.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "archive/archive.h"
#include "archive/internal/xmlslab.h"
#include "archive/xmltokens.h"
#include "keptlimit.h"

namespace {

// A document of a few items, whose tree takes part of one slab.
std::string Document(int items) {
  std::string doc = "<root>";
  for (int i = 0; i < items; ++i)
    doc += "<item id='" + std::to_string(i) + "' name='n" + std::to_string(i * 3) + "'/>";
  return doc + "</root>";
}

// Loads the document through an archive, reads every item and closes it;
// the items read.
int LoadAndClose(const std::string& text) {
  CBvArchive ar;
  if (!ar.AttachBuffer(text.c_str(), CBvArchive::kLoad)) return -1;
  int items = 0;
  for (XMLTokenNode* item = ar.GetXMLTree()->FindPath(L"item"); item; item = item->NextSibling()) {
    if (item->FirstAttribute()->Value() != std::to_wstring(items)) return -1;
    ++items;
  }
  return items;
}

TEST(ArchiveClose, TheReadersSlabGoesBackWhenNothingCarvedFromItLives) {
  if (!kKeepsBlocks) GTEST_SKIP() << "every object is a heap block of its own";
  const size_t block = bvxml::SlabHeap::BlockBytes();
  struct Case {
    const char* what;
    bool treeAlive;         // a tree the thread built before stays alive meanwhile
    size_t keptAfterwards;  // bytes kept once the archive is closed
  };
  const Case cases[] = {
      {"nothing else lives on the thread", false, block},
      {"a tree of the thread lives on", true, 0},
  };
  for (const Case& c : cases) {
    bvxml::SlabHeap::Trim();
    const KeptLimit limit(4 * block);
    size_t kept = 0, keptAfterNext = 0;
    int first = 0, next = 0;
    std::wstring aliveText;
    std::thread reader([&] {
      XMLTokens tokens;
      XMLTokenNodePtr alive;
      if (c.treeAlive) alive.Assign(tokens.ParseText("<alive a='1'><b>text</b></alive>"));
      first = LoadAndClose(Document(20));
      kept = bvxml::SlabHeap::CachedBytes();
      // The next document takes the block kept, and gives it back again.
      next = LoadAndClose(Document(10));
      keptAfterNext = bvxml::SlabHeap::CachedBytes();
      if (alive) alive->Write(nullptr, aliveText, 0, false);
    });
    reader.join();
    EXPECT_EQ(first, 20) << c.what;
    EXPECT_EQ(next, 10) << c.what;
    EXPECT_EQ(kept, c.keptAfterwards) << c.what;
    EXPECT_EQ(keptAfterNext, c.keptAfterwards) << c.what;
    if (c.treeAlive) {
      EXPECT_NE(aliveText.find(L"text"), std::wstring::npos) << aliveText;
    }
  }
}

// Bytes of blocks a document's tree takes: built and freed on a thread of
// its own (which hands its slab back as it ends) with room to keep them all.
size_t BlockBytesOfTree(const std::string& text) {
  bvxml::SlabHeap::Trim();
  const KeptLimit limit(size_t{1} << 30);
  std::thread([&] {
    XMLTokens tokens;
    XMLTokenNodePtr(tokens.ParseText(text)).Reset();
  }).join();
  return bvxml::SlabHeap::CachedBytes();
}

TEST(ArchiveClose, KeptBlocksComeToWhatTheLastDocumentTook) {
  if (!kKeepsBlocks) GTEST_SKIP() << "every object is a heap block of its own";
  const size_t block = bvxml::SlabHeap::BlockBytes();
  // Documents of one block, of a few blocks within the limit, and of far
  // more blocks than the limit holds (a loaded program's archive).
  const std::string small = Document(20);
  const std::string some = Document(300);
  const std::string large = Document(20000);
  const size_t someTakes = BlockBytesOfTree(some);
  ASSERT_EQ(BlockBytesOfTree(small), block);
  ASSERT_GT(someTakes, block);
  ASSERT_LT(someTakes, 4 * block);
  ASSERT_GT(BlockBytesOfTree(large), 40 * block);
  struct Case {
    const char* what;
    bool keptBefore;          // the limit is kept when the archive opens (from a tree freed apart)
    const std::string* text;  // the document the archive reads
    int items;                // the items it holds
    size_t keptAfterwards;    // bytes kept once it is closed
  };
  const Case cases[] = {
      {"a small document, nothing kept before", false, &small, 20, block},
      {"a small document, the limit kept before", true, &small, 20, block},
      {"a document of a few blocks", false, &some, 300, someTakes},
      {"a document of a few blocks, the limit kept before", true, &some, 300, someTakes},
      {"a large document, nothing kept before", false, &large, 20000, 0},
      {"a large document, the limit kept before", true, &large, 20000, 0},
  };
  for (const Case& c : cases) {
    bvxml::SlabHeap::Trim();
    const KeptLimit limit(4 * block);
    size_t kept = 0, keptBefore = 0, keptAfterNext = 0;
    int read = 0, next = 0;
    if (c.keptBefore) {
      // A tree read apart from any archive, on a thread of its own, and freed.
      std::thread([&] {
        XMLTokens tokens;
        XMLTokenNodePtr(tokens.ParseText(large)).Reset();
      }).join();
    }
    std::thread reader([&] {
      keptBefore = bvxml::SlabHeap::CachedBytes();
      read = LoadAndClose(*c.text);
      kept = bvxml::SlabHeap::CachedBytes();
      // A small document after it keeps its own block again.
      next = LoadAndClose(small);
      keptAfterNext = bvxml::SlabHeap::CachedBytes();
    });
    reader.join();
    EXPECT_EQ(keptBefore, c.keptBefore ? 4 * block : 0) << c.what;
    EXPECT_EQ(read, c.items) << c.what;
    EXPECT_EQ(next, 20) << c.what;
    EXPECT_EQ(kept, c.keptAfterwards) << c.what;
    EXPECT_EQ(keptAfterNext, block) << c.what;
  }
}

}  // namespace
