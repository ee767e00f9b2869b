// Dotted paths written in component macros reach the API's lookups: calls,
// constants and the constants that fit a call's parameters. None may crash
// or hang, whatever the path holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "api/tree.h"
#include "base/text/convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const BvQuorvantApi* root = &BvQuorvantApiRoot::Get();
  const BvQuorvantApi* node = BvQuorvantApi::FindByPathA(root, text);
  BvQuorvantApi::ApiConst constant;
  BvQuorvantApi::FindConstByPathA(root, text, constant);
  if (node) {
    (void)node->GetHelpText();
    (void)node->GetSignature(true);
    std::vector<BvQuorvantApi::ApiConst> list;
    for (uint32_t i = 0; i <= node->GetParamCount(); ++i) node->GetParamConstants(i, list);
  }
  return 0;
}
