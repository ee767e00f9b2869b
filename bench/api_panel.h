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

// Loads `count` components made by `component(i)` below the panel root.
inline bool LoadPanel(Panel& panel, int count, std::string (*component)(int)) {
  RegisterBuiltInEvents();
  bve::InstallInlineExpressionCompiler();
  panel.man = std::make_unique<BvCmpntMan>(bvcmp::RealDispatcher());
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
