/*
 * Answers the expression compiler's path lookups from the program's API tree, and gives back a
 * call only for a leaf, so a directory's path yields null.
 */
#include "api/simapi.h"

#include "api/tree.h"

namespace bvapi {

bve::ApiCallNode* TreeSimulationApi::FindByPath(const std::wstring& path) {
  BvQuorvantApi* node = BvQuorvantApi::FindByPath(&BvQuorvantApiRoot::Get(), path);
  return node && node->IsLeaf() ? node : nullptr;
}

bool TreeSimulationApi::FindConstant(const std::wstring& path, BVE_Var& value) {
  BvQuorvantApi::ApiConst found;
  // A failed lookup leaves value as it was.
  if (!BvQuorvantApi::FindConstByPath(&BvQuorvantApiRoot::Get(), path, found)) return false;
  value = found.value;
  return true;
}

TreeSimulationApi& ProgramSimulationApi() {
  static TreeSimulationApi api;
  return api;
}

}  // namespace bvapi
