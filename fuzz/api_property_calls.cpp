// Fuzz target: the property calls of component macros on a small panel (a
// tank with a numeric and a text list, its part "gauge", a lamp). The input
// is a series of calls: a byte picks the call, a byte the component it acts
// on (by handle, by name, the root or nothing), then up to four texts ended
// by zero bytes fill the remaining arguments in order: property names with
// "::" paths, values, filters, list keys and items, numbers read from text.
// Each input gets a panel of its own.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../tests/components/model/load_doubles.h"
#include "api/tree.h"
#include "archive/archive.h"
#include "components/events/events.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "components/model/kinds.h"
#include "expression/machine/core.h"
#include "expression/machine/services.h"
#include "expression/values/cell.h"
#include "expression/values/var.h"
#include "support/hosted_manager.h"

namespace {

// An input byte picks an entry modulo the 17 names, so 20 gives entry 3, CopyChildValues.
// Reordering or adding names changes what inputs already collected do.
const wchar_t* const kCalls[] = {
    L"GetValue",    L"SetValue",    L"CopyValue",   L"CopyChildValues", L"GetFilter",      L"SetFilter",
    L"CopyFilter",  L"GetListIndex", L"GetListItem", L"SetListItem",    L"AddListItem",    L"SetChildValues",
    L"SetColor",    L"SetVisible",  L"SetWritable", L"GetVisible",      L"GetWritable",
};

// The filter goes into the attribute as it stands, so callers must pass it already escaped for XML
// and without single quotes.
std::string Property(const char* target, int type, const char* filter) {
  return std::string("<property name='") + target + "' target='" + target +
         "' hidden='0' locked='0' typeid='" + std::to_string(type) + "' info='' filter='" + filter + "'/>";
}

std::string Panel() {
  const std::string place = cmpnttest::kPlace;
  auto value = [](const char* target, const char* data) {
    return std::string("<value target='") + target + "' data='" + data + "'/>";
  };
  const std::string gauge = "<component class_type='built' codename='gauge'" + place + "><properties>" +
                            Property("Color", 1, "") + Property("Needle::Len", 1, "") +
                            "</properties><values>" + value("Color", "1") + value("Needle::Len", "3") +
                            "</values><events/><apis/><variables/>"
                            "<definition guid='{F-gauge}' vmin='1' vmaj='1' visiblename='' description='' expose=''/>"
                            "</component>";
  // Line breaks inside the filters are written as &#10; because XML turns a literal line break in
  // an attribute into a space. Units thus has three lines and starts on "001", the beginning of
  // the first. The tank also lists gauge::Color, beside the Color that the gauge holds itself.
  const std::string tank =
      "<component class_type='built' codename='tank'" + place + "><properties>" + Property("Color", 1, "") +
      Property("Units", 16, "001one&#10;002two&#10;010ten") + Property("Mode", 10, " abAuto&#10;  xMan") +
      Property("gauge::Color", 1, "") + "</properties><values>" + value("Color", "1") + value("Units", "001") +
      value("Mode", "ab") + value("gauge::Color", "1") + "</values><events/><apis/><variables/>" + gauge +
      "<definition guid='{F-tank}' vmin='1' vmaj='1' visiblename='' description='' expose=''/></component>";
  const std::string lamp = "<component class_type='built' codename='lamp'" + place + "><properties>" +
                           Property("Color", 1, "") + "</properties><values>" + value("Color", "2") +
                           "</values><events/><apis/><variables/>"
                           "<definition guid='{F-lamp}' vmin='1' vmaj='1' visiblename='' description='' expose=''/>"
                           "</component>";
  return "<root><components><component class_type='root' codename='panel'" + place +
         "><properties/><values/><events/><apis/><variables/>" + tank + lamp + "</component></components></root>";
}

// The component argument a byte picks.
BVE_Var Target(uint8_t pick, BvCmpntMan& man) {
  BvCmpnt* root = man.GetRoot();
  // The tank is the root's first child because Panel() writes it before the lamp. If the panel did
  // not load, both pointers are null and the handles below become 0.
  BvCmpnt* tank = root ? root->FirstChild() : nullptr;
  switch (pick % 7) {
    case 0: return BVE_Var(bve::kTypeHandle, BVE_Value(uint32_t(tank ? tank->GetHandle() : 0)));
    case 1: return BVE_Var(bve::kTypeHandle, BVE_Value(uint32_t(root ? root->GetHandle() : 0)));
    case 2: return BVE_Var(std::string("gauge"));
    // Written in capitals while the codename is "lamp", so the lookup by name also meets a
    // difference in case.
    case 3: return BVE_Var(std::string("LAMP"));
    case 4: return BVE_Var(bve::kTypeHandle, BVE_Value(uint32_t(0)));
    case 5: return BVE_Var(std::string("nothing"));
    // Uses the byte itself as a handle, from 6 up to 251 in steps of 7, whether or not a component
    // has it.
    default: return BVE_Var(bve::kTypeHandle, BVE_Value(uint32_t(pick)));
  }
}

}  // namespace

#ifndef BELVOR_FUZZ_ENTRY
// The entry has C linkage, so two targets linked into one program would clash under the same name.
// A build can define another name beforehand.
#define BELVOR_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int BELVOR_FUZZ_ENTRY(const uint8_t* data, size_t size) {
  // The static initialiser registers the events on the first input only; later inputs in the same
  // process skip it.
  static const bool registered = (RegisterBuiltInEvents(), true);
  (void)registered;
  BvQuorvantApi* directory = BvQuorvantApi::FindByPath(&BvQuorvantApiRoot::Get(), L"Component.Property");
  if (!directory) return 0;
  testsupport::HostedManager man;
  cmpnttest::LoadHostDouble loads;
  // The services are global and outlive this input, while man is a local. The old pointer is kept
  // so that it can be put back; a return added between here and the end must restore it too.
  bve::ComponentTree* const saved = bve::GetServices().components;
  bve::GetServices().components = &man;
  // Declared before the archive, so the text outlives the archive that is attached to its buffer.
  const std::string panel = Panel();
  CBvArchive archive;
  if (archive.AttachBuffer(panel.c_str(), CBvArchive::kLoad)) man.Serialize(archive);
  // The calls run on behalf of the tank. Without a loaded panel the runtime is bound to null and
  // the calls are still made.
  BvCmpnt* caller = man.GetRoot() ? man.GetRoot()->FirstChild() : nullptr;
  BVE_Core runtime;
  runtime.BindComponent(caller ? caller->View() : nullptr);

  size_t at = 0;
  // The cap bounds the time one input can take. A call needs its two leading bytes, so a single
  // byte left over is ignored.
  for (int calls = 0; calls < 64 && at + 2 <= size; ++calls) {
    const wchar_t* name = kCalls[data[at] % (sizeof(kCalls) / sizeof(kCalls[0]))];
    const uint8_t pick = data[at + 1];
    at += 2;
    auto* call = dynamic_cast<BvQuorvantApiLeaf*>(BvQuorvantApi::FindByPath(directory, name));
    // Only the two leading bytes are used up here, so the next call starts at the byte after them.
    if (!call) continue;
    std::vector<BVE_Var> args;
    args.push_back(Target(pick, man));
    // Starts at 1 because the component picked above is already argument 0.
    for (uint32_t i = 1; i < call->GetParamCount(); ++i) {
      if (call->GetParamType(i) == bve::kTypeHandle) {
        // A second component comes from the upper bits of the same byte, without using more input.
        // A pick of 26 gives "nothing" first (26 % 7 = 5) and then "LAMP" (26 >> 3 = 3).
        args.push_back(Target(uint8_t(pick >> 3), man));
        continue;
      }
      // A text runs to the next zero byte or to the end of the input. The zero is skipped but not
      // kept: "Color", 0, "1", 0 gives two texts. Once the input is used up, end equals at and the
      // remaining arguments become empty texts, so a call still gets its full number of arguments.
      size_t end = at;
      while (end < size && data[end] != 0) ++end;
      args.emplace_back(std::string(reinterpret_cast<const char*>(data + at), end - at));
      at = end < size ? end + 1 : end;
    }
    // The cells point at the elements of args, so they are made only once args is complete; a
    // later push_back could move the elements and leave the cells dangling.
    std::vector<BVE_Cell> cells;
    for (BVE_Var& v : args) cells.emplace_back(&v);
    BVE_Var result;
    call->Perform(result, runtime, int32_t(cells.size()), cells.data());
  }
  // Put back before man is destroyed on return, so the global pointer does not outlast the
  // manager.
  bve::GetServices().components = saved;
  return 0;
}
