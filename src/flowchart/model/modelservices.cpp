#include "flowchart/model/modelservices.h"

#include "flowchart/model/flowline.h"

namespace bvflow {

std::vector<PMFlowline*> ProjectMacroFlowlines() {
  std::vector<PMFlowline*> macros;
  if (const bve::ComponentView* root = bve::PanelRoot())
    for (bve::MacroDefinition* m : root->GetFlowlines())
      if (auto* f = dynamic_cast<PMFlowline*>(m)) macros.push_back(f);
  return macros;
}

PMFlowline* FindProjectMacroBySafeId(uint32_t id) {
  if (id == 0) return nullptr;
  for (PMFlowline* f : ProjectMacroFlowlines())
    if (f->GetSafeId() == id) return f;
  return nullptr;
}

ModelServices& GetModelServices() {
  static ModelServices services;
  return services;
}

}  // namespace bvflow
