// Fuzz target: the archive loader. The first byte picks the open flags, the
// stop path and the cipher key; the rest is the archive (plain XML or the
// compressed container). A loaded archive is walked block by block, reading
// every attribute through each conversion and loading registered objects.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"

namespace {

struct Node : CBvArchiveObj {
  BV_DECLARE_ARCHIVE_CLASS(Node);
  const char* GetArchiveGroup() const override { return "fuzz"; }
  const char* GetArchiveClass() const override { return "node"; }
  void Serialize(CBvArchive& ar) override {
    int32_t n = 0;
    std::wstring s;
    BvByteBuffer fixed;
    fixed.Allocate(8);
    ar.Attribute("n", "0") >> n;
    ar.Attribute("s", "") >> s;
    ar.Attribute("b", "") >> fixed;
    int guard = 0;
    while (ar.HasBlock("child") && ++guard < 64) {
      std::unique_ptr<CBvArchiveObj> child(ar.LoadObject(L"child", "fuzz"));
      if (!child) break;
    }
  }
};
BV_IMPLEMENT_ARCHIVE_CLASS(Node, "fuzz", "node;other");

void ReadAll(CBvArchive& ar, const XMLTokenNode* element) {
  for (const XMLTokenAttr* a = element->FirstAttribute(); a; a = a->Next()) {
    CBvArchiveValue v{std::wstring(a->Value())};
    (void)v.ToUnsigned();
    (void)v.ToInt();
    (void)v.ToDouble();
    (void)v.ToRect();
    (void)v.ToPoint();
    BvByteBuffer bytes = v.ToBytes();
    BvByteBuffer inflated;
    inflated.Inflate(bytes, 1 << 20);
    (void)v.ToImage();
    (void)ar.HasAttribute(a->Name());
  }
}

void Walk(CBvArchive& ar, int depth) {
  XMLTokenNode* cur = ar.GetCurrentElement();
  if (!cur || depth > 64) return;
  ReadAll(ar, cur);
  int guard = 0;
  while (XMLTokenNode* child = ar.GetCurrentElement()->FirstChild()) {
    if (++guard > 256) return;
    std::wstring name = child->Name();
    if (name == L"object") {
      std::unique_ptr<CBvArchiveObj> obj(ar.LoadObject(name, "fuzz"));
      continue;  // a loaded or refused block has been consumed or left
    }
    (void)ar.IsFirstBlock(name);
    (void)ar.CountBlocks(name);
    if (!ar.BeginBlock(name)) return;
    Walk(ar, depth + 1);
    ar.EndBlock(name);
    if (ar.GetCurrentElement()->FirstChild() == child) return;  // not consumed (empty name)
  }
}

}  // namespace

// The unit tests replay corpora through the same function under another name.
#ifndef BELVOR_FUZZ_ENTRY
#define BELVOR_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int BELVOR_FUZZ_ENTRY(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  static const uint8_t kKey[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                   0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  CBvArchive ar;
  ar.SetNonStrict();
  if (mode & 0x01) ar.SetCipherKey(kKey);
  if (mode & 0x02) ar.SetStopPathDefinition();
  if (mode & 0x04) ar.SetStopPath(L"a.*");
  unsigned flags = CBvArchive::kLoad;
  if (mode & 0x08) flags |= CBvArchive::kChildElements;
  if (mode & 0x10) flags |= CBvArchive::kRaw;
  if (mode & 0x20) {
    flags |= CBvArchive::kChunkFilter;
    ar.SetChunkFilter(1, 0xFF);
  }
  if (mode & 0x40) ar.SkipPortObjects();
  const bool strict = (mode & 0x80) != 0;
  if (ar.AttachBuffer(data + 1, size - 1, flags)) {
    void* raw = nullptr;
    size_t rawSize = 0;
    if (ar.GetRawData(&raw, &rawSize)) std::free(raw);
    if (ar.GetXMLTree()) {
      if (strict) {
        CBvArchive copy;
        XMLTokenNode* tree = ar.GetXMLTree()->CloneDeep(nullptr);
        copy.AttachTree(tree, CBvArchive::kLoad);
        try {
          Walk(copy, 0);
        } catch (const CBvArchiveException&) {
        }
      }
      Walk(ar, 0);
    }
  }
  return 0;
}
