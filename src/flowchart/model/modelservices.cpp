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

namespace {

// The root's first macro (in the order of its macros), from which its chain
// of macro flowlines is reached; null without one.
PMFlowline* FirstListedMacro() {
  const bve::ComponentView* root = bve::PanelRoot();
  if (!root) return nullptr;
  const std::vector<bve::MacroDefinition*> macros = root->GetFlowlines();
  return macros.empty() ? nullptr : dynamic_cast<PMFlowline*>(macros.front());
}

}  // namespace

PMFlowline* FirstProjectMacro() { return PMFlowline::ChainStart(FirstListedMacro()); }

PMFlowline* LastProjectMacro() { return PMFlowline::ChainEnd(FirstListedMacro()); }

PMFlowline* FindProjectMacroBySafeId(uint32_t id) {
  if (id == 0) return nullptr;
  return PMFlowline::FindInChain(FirstListedMacro(), id);
}

ModelServices& GetModelServices() {
  static ModelServices services;
  return services;
}

}  // namespace bvflow
