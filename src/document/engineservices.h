// The services that a project needs to open and run, in two stages of the
// program's wiring (src/app/wiring.cpp lists both):
//
// The engine's: the library caller, the hang watchdog around library code,
// the expression compiler for inline macros, the open target's device ports,
// the API tree for compiles, the macro of a flowchart icon, the target's
// code generator, and the usage scans and scratch compile of the flowline
// searches and checks. The program fills them first thing at start-up; a
// headless run of a project (a test, a benchmark) fills the same ones the
// same way.
//
// The open document's (DocumentServices): the component manager, as the
// program's manager, the tree host of the components and the component
// tree of the engine; the load host of the components; the document as the
// open project; and the package while it opens and once it has opened. The
// document makes the object with its manager and keeps it as long as it
// lives.
#pragma once

#include <mutex>
#include <vector>

class BvCmpntMan;
class ScadaPackage;
namespace bve {
class ComponentTree;
}
namespace bvcmp {
class LoadHost;
class TreeHost;
}  // namespace bvcmp
namespace bvflow {
class ProjectDocument;
}

namespace bvdoc {

// One hook: its name as the code spells it, and how it is filled, emptied
// and seen to be filled. `install` is null for a hook that an object fills
// for its lifetime.
struct ServiceHook {
  const char* name;
  void (*install)();
  void (*remove)();
  bool (*isSet)();
};

// The engine's hooks, in the order they are filled.
const std::vector<ServiceHook>& EngineHooks();

// Fills the engine's hooks for its lifetime and empties them when it ends.
class ScopedEngineServices {
 public:
  ScopedEngineServices();
  ~ScopedEngineServices();
  ScopedEngineServices(const ScopedEngineServices&) = delete;
  ScopedEngineServices& operator=(const ScopedEngineServices&) = delete;
};

// The open document's hooks, in the order DocumentServices fills them. Each
// is filled by the object for its lifetime (`install` is null); the two of
// the package only once a package opens (OpenPackage, RegisterPackage).
const std::vector<ServiceHook>& DocumentHooks();

// Fills the open document's hooks while it lives and puts back what was
// there when it ends; a package it opened and that was not released is
// emptied from the package hooks then too.
class DocumentServices {
 public:
  // `manager` becomes the program's manager (unless one is set already: it
  // takes itself out as it ends), the components' tree host and the
  // engine's component tree; `loads` the components' load host; `document`
  // the open project.
  DocumentServices(BvCmpntMan& manager, bvcmp::LoadHost& loads, bvflow::ProjectDocument& document);
  ~DocumentServices();
  DocumentServices(const DocumentServices&) = delete;
  DocumentServices& operator=(const DocumentServices&) = delete;

  // The package being opened: the source of its libraries and device
  // description (ScadaPackage::Current).
  void OpenPackage(ScadaPackage* package);
  // The package opened completely (ScadaPackage::Registered).
  void RegisterPackage(ScadaPackage* package);
  // The package goes: it is neither of the two any more.
  void ReleasePackage(const ScadaPackage* package);

 private:
  BvCmpntMan& manager_;
  bvcmp::LoadHost& loads_;
  bvflow::ProjectDocument& document_;
  bvcmp::TreeHost* previousTreeHost_;
  bvcmp::LoadHost* previousLoadHost_;
  bve::ComponentTree* previousTree_;
  bvflow::ProjectDocument* previousDocument_;
  // Every DocumentServices alive, oldest first: one that ends mends the
  // "previous" values of the later ones that point at what it filled.
  static std::vector<DocumentServices*>& LiveServices();
  static std::mutex& LiveServicesLock();
  // The package last opened or registered here, until it is released.
  const ScadaPackage* package_ = nullptr;
};

}  // namespace bvdoc
