// A panel of generated components for the API-call benches: the component
// manager with its real dispatcher, the inline compiler and the program's
// simulation API installed while it lives.
#pragma once

#include <memory>
#include <string>

#include "api/simapi.h"
#include "archive/archive.h"
#include "components/events/events.h"
#include "components/manager/cmpntman.h"
#include "components/manager/dispatcherevents.h"
#include "expression/compiler/inlinecompiler.h"
#include "expression/compiler/services.h"
#include "expression/machine/services.h"
#include "support/hosted_manager.h"

namespace benchapi {

inline const char* kPlace =
    " x='0' y='0' z='0' xsz='1' ysz='1' zsz='1' xquat='0' yquat='0' zquat='0' wquat='1'";

struct Panel {
  std::unique_ptr<BvCmpntMan> man;
  bve::ComponentTree* savedTree = nullptr;
  bve::SimulationApi* savedApi = nullptr;
  ~Panel() {
    man.reset();
    bve::GetServices().components = savedTree;
    bve::GetCompilerServices().api = savedApi;
  }
};

// Component "c<i>" whose macro `macro` runs the calculation `expression`
// `calls` times in a counted loop over its variable i. `members` holds its
// properties and values elements; `variables` further variable elements.
inline std::string LoopingComponent(int i, const std::string& members, const std::string& variables,
                                    const char* macro, const std::string& expression, int calls,
                                    const char* guid) {
  return "<component class_type='built' codename='c" + std::to_string(i) + "'" + kPlace + ">" + members +
         "<events/><apis/><variables>" + variables +
         "<variable public='0'><def class_type='variable' name='i' type='s32' description='' isconst='0' "
         "isinit='1' usrinit='0' setinit=''/></variable></variables><macros><macro><flowline "
         "class_type='flowline' name='" +
         macro + "' description=''><command class_type='loop' title='' type='2' count='" + std::to_string(calls) +
         "' start='1' forvar='i'><flowline folded='0' totalfolded='0' foldedBeforeTotalFold='0'>"
         "<command class_type='calculation' title=''><exp exp='" +
         expression +
         "'/></command></flowline></command></flowline></macro></macros><definition guid='" + guid +
         "' vmin='1' vmaj='1' visiblename='' description='' expose=''/></component>";
}

// Loads `count` components made by `component(i)` below the panel root.
inline bool LoadPanel(Panel& panel, int count, std::string (*component)(int)) {
  RegisterBuiltInEvents();
  bve::InstallInlineExpressionCompiler();
  panel.man = std::make_unique<testsupport::HostedManager>(bvcmp::RealDispatcher());
  panel.savedTree = bve::GetServices().components;
  panel.savedApi = bve::GetCompilerServices().api;
  bve::GetServices().components = panel.man.get();
  bve::GetCompilerServices().api = &bvapi::ProgramSimulationApi();
  std::string xml = std::string("<root><components><component class_type='root' codename='panel'") + kPlace +
                    "><properties/><values/><events/><apis/><variables/>";
  for (int i = 0; i < count; ++i) xml += component(i);
  xml += "</component></components></root>";
  CBvArchive archive;
  if (!archive.AttachBuffer(xml.c_str(), CBvArchive::kLoad)) return false;
  panel.man->Serialize(archive);
  return true;
}

}  // namespace benchapi
