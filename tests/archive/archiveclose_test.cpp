// What a closed archive leaves of the XML reader's storage on the thread that
// read it: the thread's slab, once nothing carved from it lives, goes back
// with its block, which the next document on any thread takes again; a tree
// still alive on the thread keeps the slab it is carved from.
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

}  // namespace
