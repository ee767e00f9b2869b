// Fuzz target: the Tree calls over a random XML document. The input starts
// with a length byte pair and that many bytes of XML text, parsed as a
// device description is; the rest is a series of calls: a byte picks the
// call, then each argument takes what its type needs: handles pick a
// cursor made so far (on the top element, its first attribute, copies), 0
// or a raw word; texts take a length byte and that many bytes; numbers one
// byte, signed. A byte of 0xFF instead of a call frees the document (its
// life ended first, as the device does), after which every cursor must
// answer as an empty one. Handle objects made during an input are swept
// before the next.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/handles.h"
#include "api/perform.h"
#include "api/tree.h"
#include "archive/xmltokens.h"
#include "archive/xmltree.h"
#include "base/lock/timedlock.h"
#include "components/handles/handles.h"
#include "device/picdevice.h"
#include "expression/machine/core.h"
#include "expression/values/cell.h"
#include "expression/values/types.h"
#include "expression/values/var.h"

namespace {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool More(size_t n) const { return at_ + n <= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t Word() {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w = (w << 8) | Byte();
    return w;
  }
  std::string Bytes(size_t n) {
    std::string out;
    while (n-- > 0 && at_ < size_) out += char(data_[at_++]);
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

uint32_t NewCursor(BvQuorvantApi_Xml_Handle* cursor, const std::shared_ptr<bvdev::DescriptionLife>& life) {
  cursor->SetLife(life);
  return cursor->Register();
}

}  // namespace

#ifndef BELVOR_FUZZ_ENTRY
#define BELVOR_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int BELVOR_FUZZ_ENTRY(const uint8_t* data, size_t size) {
  std::vector<BvQuorvantApiLeaf*> calls;
  BvQuorvantApi* dir = BvQuorvantApi::FindByPath(&BvQuorvantApiRoot::Get(), L"Tree");
  for (BvQuorvantApi* node = dir ? dir->FirstChild() : nullptr; node; node = node->NextSibling())
    if (auto* leaf = dynamic_cast<BvQuorvantApiLeaf*>(node); leaf && bvapi::FindPerform(leaf->ClassName()))
      calls.push_back(leaf);
  if (calls.empty()) return 0;

  Input in(data, size);
  const size_t length = (size_t(in.Byte()) << 8) | in.Byte();
  const std::string text = in.Bytes(length);
  XMLTokens reader;
  reader.SetMaxDepth(64);
  XMLTokenNode* root = reader.ParseText(std::string_view(text));
  auto life = std::make_shared<bvdev::DescriptionLife>();
  std::vector<uint32_t> made;
  if (root) {
    made.push_back(NewCursor(new BvQuorvantApi_Xml_Handle(root), life));
    if (XMLTokenAttr* a = root->FirstAttribute()) made.push_back(NewCursor(new BvQuorvantApi_Xml_Handle(a), life));
  }
  BVE_Core runtime;
  for (int n = 0; n < 96 && in.More(1); ++n) {
    const uint8_t pick = in.Byte();
    if (pick == 0xFF) {
      if (root) {
        life->lock.Lock();
        life->alive = false;
        XMLTokenNode::Delete(root);
        root = nullptr;
        life->lock.Unlock();
      }
      continue;
    }
    BvQuorvantApiLeaf* call = calls[pick % calls.size()];
    const uint32_t given = call->GetParamCount() ? in.Byte() % (call->GetParamCount() + 1) : 0;
    std::vector<BVE_Var> args;
    args.reserve(given);
    std::vector<BVE_Cell> cells;
    for (uint32_t i = 0; i < given; ++i) {
      const uint32_t type = call->GetParamType(i);
      if (type == bve::kTypeHandle) {
        const uint8_t b = in.Byte();
        uint32_t h = 0;
        if (b < 0xE0 && !made.empty())
          h = made[b % made.size()];
        else if (b >= 0xF0)
          h = in.Word();
        args.push_back(BVE_Var(bve::kTypeHandle, BVE_Value(h)));
      } else if (type == bve::kTypeString) {
        args.push_back(BVE_Var(in.Bytes(in.Byte() % 16)));
      } else {
        args.push_back(BVE_Var(bve::kTypeS32, BVE_Value(int32_t(int8_t(in.Byte())))));
      }
      cells.emplace_back(&args.back());
    }
    BVE_Var result;
    call->Perform(result, runtime, int32_t(cells.size()), cells.data());
    if (result.Type() == bve::kTypeHandle) made.push_back(uint32_t(result.GetUnsigned(0, false)));
  }
  // Cursors go before their document.
  bvcmp::HandleRegistry& registry = bvcmp::HandleRegistry::Instance();
  registry.SetGeneration(registry.Generation() + 1 ? registry.Generation() + 1 : 1);
  uint32_t cursor = 0;
  registry.Sweep(registry.Generation(), cursor, bvcmp::kSweepAll, true);
  registry.DeleteReleased();
  if (root) XMLTokenNode::Delete(root);
  return 0;
}
