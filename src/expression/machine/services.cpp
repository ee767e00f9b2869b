#include "expression/machine/services.h"

#include "expression/machine/core.h"
#include "expression/machine/objptrs.h"

namespace bve {

std::atomic<uint32_t> CountedCommand::s_maxCount{0};

bool ComponentView::CallMacro(BVE_Core& engine, const std::wstring& name, int32_t count, BVE_Cell* args) {
  BVE_Core* rt = GetRuntime();
  return rt && engine.CallMacroWithArgs(rt->OwnGlobals(), name, count, args);
}

ComponentView* ComponentView::FindDescendant(const std::wstring& name) const {
  ComponentView* found = nullptr;
  for (ComponentView* k = FirstChild(); k && !found; k = k->NextSibling())
    VisitSubtree(k, [&](ComponentView* c) {
      if (BVE_NameEquals(c->GetName(), name)) found = c;
      return found == nullptr;
    });
  return found;
}

namespace {

// Made before any code runs (every field starts null): read without the
// guard of a static made on first use.
constinit Services s_services;

}  // namespace

ComponentTree* Components() { return s_services.components; }

ComponentView* PanelRoot() {
  ComponentTree* tree = Components();
  return tree ? tree->Root() : nullptr;
}

uint32_t NormalisePortRef(uint32_t code, const TargetDevice& device) {
  if (code > 0x1FFFF) return code & 0x7FFFFFFFu;
  // A bare port number: full width of the device's registers, offset 0.
  return (code & 0xFFFu) | ((device.RegisterBits() & 0x7Fu) << 17);
}

bool PortRefValid(uint32_t code, const TargetDevice& device) {
  uint32_t index = code & 0xFFFu;
  return index != 0xFFFu && index < device.PortCount();
}

Services& GetServices() { return s_services; }

}  // namespace bve
