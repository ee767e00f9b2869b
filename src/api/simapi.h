// The API tree as the expression compiler reaches it (bve::SimulationApi):
// calls and named constants by their dotted paths from the root.
#pragma once

#include "expression/compiler/services.h"

namespace bvapi {

class TreeSimulationApi : public bve::SimulationApi {
 public:
  // Calls only: a directory is not callable.
  bve::ApiCallNode* FindByPath(const std::wstring& path) override;
  bool FindConstant(const std::wstring& path, BVE_Var& value) override;
};

// The program's instance, on the program's tree.
TreeSimulationApi& ProgramSimulationApi();

}  // namespace bvapi
