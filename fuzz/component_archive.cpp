// Fuzz target: reading "component" elements of any kind. The first byte
// picks a strict (bit 0x80) or lenient archive; the rest is the archive, as
// XML or as the compressed container. Each component read is walked: its
// members looked up, its property values turned into code, its resources
// sized, its definition cleared, then deleted with its subtree.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../tests/components/model/load_doubles.h"
#include "../tests/support/cmpnt_doubles.h"
#include "archive/archive.h"
#include "components/events/events.h"
#include "components/model/kinds.h"

namespace {

void Exercise(BvCmpnt& top) {
  std::vector<BvCmpnt*> all{&top};
  for (BvCmpnt* n = top.FirstChild(); n && all.size() < 100000;) {
    all.push_back(n);
    if (n->FirstChild()) {
      n = n->FirstChild();
      continue;
    }
    while (n != &top && !n->NextSibling()) n = n->Parent();
    n = n == &top ? nullptr : n->NextSibling();
  }
  for (BvCmpnt* c : all) {
    (void)c->GetDisplayName();
    (void)c->GetFeatureFlags();
    (void)c->GetExposedComponent();
    (void)c->Macros().CountInherited();
    for (auto* node : c->Macros().GetTable()) (void)c->FindMacro(node->key);
    for (auto* node : c->Resources().GetTable()) (void)node->GetValue()->GetSize();
    std::vector<std::wstring> items;
    for (const BvCmpntProperty* p = c->PropertyRoot().firstChild; p; p = p->NextInTree(&c->PropertyRoot())) {
      const BvCmpntValue* value = c->FindPropertyValue(p->target);
      (void)p->ValueToCode(value ? value->GetText().c_str() : L"");
      p->GetListItems(items);
      (void)p->FindListIndex(value ? value->GetText().c_str() : nullptr);
    }
  }
  all.back()->ClearDefinition();
}

}  // namespace

#ifndef BELVOR_FUZZ_ENTRY
#define BELVOR_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int BELVOR_FUZZ_ENTRY(const uint8_t* data, size_t size) {
  static const bool registered = (RegisterBuiltInEvents(), true);
  (void)registered;
  if (size < 1) return 0;
  // Components keep the hosts installed when they are made; these outlive
  // every component of the input.
  cmpnttest::TreeHostDouble tree;
  cmpnttest::InstalledTreeHost installed(&tree);
  cmpnttest::LoadHostDouble loads;
  CBvArchive ar;
  if (!(data[0] & 0x80)) ar.SetNonStrict();
  if (!ar.AttachBuffer(data + 1, size - 1, CBvArchive::kLoad) || !ar.GetXMLTree()) return 0;
  try {
    int guard = 0;
    while (ar.HasBlock("component") && ++guard < 16) {
      std::unique_ptr<CBvArchiveObj> object(ar.LoadObject(L"component", "component"));
      if (auto* component = dynamic_cast<BvCmpnt*>(object.get())) Exercise(*component);
    }
  } catch (const CBvArchiveException&) {
  }
  return 0;
}
