#include "flowchart/model/modelservices.h"

#include "flowchart/model/flowline.h"

namespace bvflow {

PMFlowline* ProjectMacros::FindFlowlineBySafeId(uint32_t id) const {
  if (id == 0) return nullptr;
  for (PMFlowline* f : ListMacroFlowlines())
    if (f && f->GetSafeId() == id) return f;
  return nullptr;
}

ModelServices& GetModelServices() {
  static ModelServices services;
  return services;
}

}  // namespace bvflow
