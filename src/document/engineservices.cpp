#include "document/engineservices.h"

#include <memory>

#include "api/simapi.h"
#include "api/tree.h"
#include "expression/compiler/calculation.h"
#include "expression/compiler/inlinecompiler.h"
#include "expression/compiler/services.h"
#include "expression/machine/dllcaller.h"
#include "expression/machine/services.h"
#include "expression/reformer/rule_loader.h"
#include "flowchart/checks/usagescan.h"
#include "flowchart/icons/deviceports.h"
#include "flowchart/model/command.h"
#include "flowchart/model/flowlineservices.h"
#include "flowchart/sim/testcompile.h"
#include "tasks/watchdog.h"

namespace bvdoc {
namespace {

bve::Services& Machine() { return bve::GetServices(); }

bvsim::ScratchMacroCompile& ScratchCompile() {
  static bvsim::ScratchMacroCompile compile;  // on the installed component tree
  return compile;
}

// Built on first use, so that other units may ask for them while statics
// are made.
const std::vector<ServiceHook>& Hooks() {
  static const std::vector<ServiceHook> hooks = {
      {"bve::Services::dllCaller", [] { bve::UseDllManager(); }, [] { Machine().dllCaller = nullptr; },
       [] { return Machine().dllCaller.Load() != nullptr; }},
      {"bve::Services::watchdogPause/watchdogResume",
       [] {
         Machine().watchdogPause = &WatchdogPause;
         Machine().watchdogResume = &WatchdogResume;
       },
       [] {
         Machine().watchdogPause = nullptr;
         Machine().watchdogResume = nullptr;
       },
       [] { return Machine().watchdogPause.Load() && Machine().watchdogResume.Load(); }},
      {"bve::Services::compiler", [] { bve::InstallInlineExpressionCompiler(); },
       [] { Machine().compiler = nullptr; }, [] { return Machine().compiler != nullptr; }},
      {"bve::Services::activeDevice", [] { Machine().activeDevice = &bvflow::OpenTargetPortState; },
       [] { Machine().activeDevice = nullptr; }, [] { return Machine().activeDevice != nullptr; }},
      {"bve::CompilerServices::target",
       [] { bve::GetCompilerServices().target = &bvflow::OpenTargetCompilePorts; },
       [] { bve::GetCompilerServices().target = nullptr; },
       [] { return bve::GetCompilerServices().target != nullptr; }},
      {"bve::CompilerServices::api",
       [] {
         BvQuorvantApiRoot::Get();
         bve::GetCompilerServices().api = &bvapi::ProgramSimulationApi();
       },
       [] { bve::GetCompilerServices().api = nullptr; },
       [] { return bve::GetCompilerServices().api != nullptr; }},
      {"bve::SetCommandMacroResolver", [] { bve::SetCommandMacroResolver(&bvflow::MacroOfCommand); },
       [] { bve::SetCommandMacroResolver(nullptr); },
       [] { return bve::GetCommandMacroResolver() != nullptr; }},
      {"bve::SetCodeGeneratorSource",
       [] { bve::SetCodeGeneratorSource(std::make_shared<bvflow::OpenTargetGenerator>()); },
       [] { bve::SetCodeGeneratorSource(nullptr); }, [] { return bve::GetCodeGeneratorSource() != nullptr; }},
      {"bvflow::FlowlineServices::usage",
       [] { bvflow::GetFlowlineServices().usage = &bvflow::ExpressionUsageScans(); },
       [] { bvflow::GetFlowlineServices().usage = nullptr; },
       [] { return bvflow::GetFlowlineServices().usage != nullptr; }},
      {"bvflow::FlowlineServices::compiler",
       [] { bvflow::GetFlowlineServices().compiler = &ScratchCompile(); },
       [] { bvflow::GetFlowlineServices().compiler = nullptr; },
       [] { return bvflow::GetFlowlineServices().compiler != nullptr; }},
  };
  return hooks;
}

}  // namespace

const std::vector<ServiceHook>& EngineHooks() { return Hooks(); }

ScopedEngineServices::ScopedEngineServices() {
  for (const ServiceHook& hook : Hooks()) hook.install();
}

ScopedEngineServices::~ScopedEngineServices() {
  for (auto it = Hooks().rbegin(); it != Hooks().rend(); ++it) it->remove();
}

}  // namespace bvdoc
