/*
 * Connects the engine's global service slots to the objects that fill them and takes them out
 * again. One table of hooks covers services for the whole program; ScopedEngineServices installs
 * its entries front to back and removes them back to front. A second table names the slots of an
 * open document, which DocumentServices fills. Its constructor remembers the tree, load host and
 * document it found, and its destructor puts them back where its own objects are still in place. A
 * locked list of live instances keeps those remembered values usable when documents close in
 * another order than they opened.
 */
#include "document/engineservices.h"

#include <algorithm>
#include <memory>

#include "api/filespace.h"
#include "api/simapi.h"
#include "api/tree.h"
#include "components/manager/cmpntman.h"
#include "components/model/loadhost.h"
#include "components/model/treehost.h"
#include "device/picdevice.h"
#include "document/projectfiles.h"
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
#include "flowchart/model/modelservices.h"
#include "flowchart/sim/testcompile.h"
#include "instruments/calls/recordersource.h"
#include "instruments/console/consoleevents.h"
#include "instruments/scope/componentevents.h"
#include "project/package/scadapackage.h"
#include "tasks/watchdog.h"

namespace bvdoc {
namespace {

bve::Services& Machine() { return bve::GetServices(); }

// The data recorder calls' view of the open document's device.
class OpenDocumentRecorder : public bvinst::RecorderSource {
 public:
  // The device is looked up again at each call, so the recorder follows whichever document is open
  // at that moment. Without a document or a device the result is false and out is left as it was.
  bool Device(bvinst::RecorderDevice& out) override {
    bvflow::ProjectDocument* document = bvflow::GetModelServices().document;
    PMPICDevice* device = document ? document->GetTargetDeviceToUse() : nullptr;
    if (!device) return false;
    out.now = device->GetTimeStamp();
    out.ports = device->GetPortTable();
    out.analogs = device->GetAdcTable();
    // A negative count is raised to 0 before the conversion; as an unsigned number, -1 would
    // become 4294967295 entries.
    out.portCount = uint32_t(std::max(device->GetPortCount(), 0));
    out.analogCount = uint32_t(std::max(device->GetAdcCount(), 0));
    const int bits = device->GetDeviceInfo().registerBits;
    // A device that reports no positive register width is taken as 8 bits wide.
    out.registerBits = bits > 0 ? uint32_t(bits) : 8;
    return true;
  }
};

// One object for the whole run, so its address can serve both as the installed source and as the
// mark by which the hook table recognises it.
OpenDocumentRecorder& ProgramRecorder() {
  static OpenDocumentRecorder source;
  return source;
}

bvsim::ScratchMacroCompile& ScratchCompile() {
  static bvsim::ScratchMacroCompile compile;  // on the installed component tree
  return compile;
}

// Built on first use, so that other units may ask for them while statics
// are made.
const std::vector<ServiceHook>& Hooks() {
  // Each entry has a name, an install, a remove and a test of whether the service is in place. The
  // order matters: it is the order of installation, and removal runs the other way, so a service
  // that needs another belongs after it. Where the current service is returned by reference, as
  // for packet, recorder and console events, the test compares addresses, since a reference cannot
  // be null. Removing the file space puts NoFileSpace in its slot instead of a null pointer.
  static const std::vector<ServiceHook> hooks = {
      {"bve::Services::dllCaller", [] { bve::UseDllManager(); }, [] { Machine().dllCaller = nullptr; },
       [] { return Machine().dllCaller.Load() != nullptr; }},
      {"bve::Services::watchdogPause/watchdogResume",
       [] {
         // Pause and resume are set and cleared as a pair, and the test below asks for both.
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
         // Called for its effect alone, before the compiler gets its api pointer; the returned
         // value is not used.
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
      {"bvscope::SetPacketEvents", [] { bvscope::SetPacketEvents(&bvscope::ProgramPacketEvents()); },
       [] { bvscope::SetPacketEvents(nullptr); },
       [] { return &bvscope::CurrentPacketEvents() == &bvscope::ProgramPacketEvents(); }},
      {"bvinst::SetRecorderSource", [] { bvinst::SetRecorderSource(&ProgramRecorder()); },
       [] { bvinst::SetRecorderSource(nullptr); },
       [] { return &bvinst::CurrentRecorderSource() == &ProgramRecorder(); }},
      {"bvcon::SetConsoleEvents", [] { bvcon::SetConsoleEvents(&bvcon::ProgramConsoleEvents()); },
       [] { bvcon::SetConsoleEvents(nullptr); },
       [] { return &bvcon::CurrentConsoleEvents() == &bvcon::ProgramConsoleEvents(); }},
      {"bvapi::FileSpaceServices::space", [] { bvapi::GetFileSpaceServices().space = &ProgramFileSpace(); },
       [] { bvapi::GetFileSpaceServices().space = &bvapi::NoFileSpace(); },
       [] { return bvapi::GetFileSpaceServices().space == &ProgramFileSpace(); }},
      {"bvflow::FlowlineServices::compiler",
       [] { bvflow::GetFlowlineServices().compiler = &ScratchCompile(); },
       [] { bvflow::GetFlowlineServices().compiler = nullptr; },
       [] { return bvflow::GetFlowlineServices().compiler != nullptr; }},
  };
  return hooks;
}

// The open document's, filled by DocumentServices while it lives.
const std::vector<ServiceHook>& OpenDocumentHooks() {
  // The install member is null throughout, because these slots need the objects of a particular
  // document. Code that walks this table may call remove and the test, but must not call install.
  static const std::vector<ServiceHook> hooks = {
      {"SetCmpntMan", nullptr, [] { ClearCmpntMan(GetCmpntMan()); }, [] { return GetCmpntMan() != nullptr; }},
      {"bvcmp::InstallTreeHost", nullptr, [] { bvcmp::InstallTreeHost(nullptr); },
       [] { return bvcmp::CurrentTreeHost() != nullptr; }},
      {"bve::Services::components", nullptr, [] { Machine().components = nullptr; },
       [] { return Machine().components.Load() != nullptr; }},
      {"bvcmp::InstallLoadHost", nullptr, [] { bvcmp::InstallLoadHost(nullptr); },
       [] { return bvcmp::CurrentLoadHost() != nullptr; }},
      {"bvflow::ModelServices::document", nullptr, [] { bvflow::GetModelServices().document = nullptr; },
       [] { return bvflow::GetModelServices().document.Load() != nullptr; }},
      {"ScadaPackage::SetCurrent", nullptr, [] { ScadaPackage::SetCurrent(nullptr); },
       [] { return ScadaPackage::Current() != nullptr; }},
      {"ScadaPackage::SetRegistered", nullptr, [] { ScadaPackage::SetRegistered(nullptr); },
       [] { return ScadaPackage::Registered() != nullptr; }},
  };
  return hooks;
}

}  // namespace

const std::vector<ServiceHook>& EngineHooks() { return Hooks(); }

const std::vector<ServiceHook>& DocumentHooks() { return OpenDocumentHooks(); }

// Instances are added as they are constructed and removed as they are destroyed. Use the list only
// while holding LiveServicesLock; the reference returned here is not locked by itself.
std::vector<DocumentServices*>& DocumentServices::LiveServices() {
  static std::vector<DocumentServices*> live;
  return live;
}

std::mutex& DocumentServices::LiveServicesLock() {
  static std::mutex lock;
  return lock;
}

// The member initialisers read the slots before the body overwrites them, so the previous values
// are those from before this document. Moving the reads into the body after the assignments would
// make the object remember itself. The manager, load host and document are kept by reference and
// must outlive this object, whose destructor still compares their addresses.
DocumentServices::DocumentServices(BvCmpntMan& manager, bvcmp::LoadHost& loads, bvflow::ProjectDocument& document)
    : manager_(manager),
      loads_(loads),
      document_(document),
      previousTreeHost_(bvcmp::CurrentTreeHost()),
      previousLoadHost_(bvcmp::CurrentLoadHost()),
      previousTree_(Machine().components.Load()),
      previousDocument_(bvflow::GetModelServices().document.Load()) {
  {
    // The inner block lets go of the lock before the slots are filled.
    std::lock_guard lock(LiveServicesLock());
    LiveServices().push_back(this);
  }
  SetCmpntMan(&manager_);
  bvcmp::InstallTreeHost(&manager_);
  Machine().components = &manager_;
  bvcmp::InstallLoadHost(&loads_);
  bvflow::GetModelServices().document = &document_;
}

DocumentServices::~DocumentServices() {
  // What this object filled and still holds goes back to what was there;
  // the manager takes itself out as the program's manager as it ends.
  ReleasePackage(package_);
  // Each slot is restored only if it still holds this document's object. If a document opened
  // later has taken it, the slot stays with that one.
  if (bvflow::GetModelServices().document.Load() == &document_)
    bvflow::GetModelServices().document = previousDocument_;
  if (bvcmp::CurrentLoadHost() == &loads_) bvcmp::InstallLoadHost(previousLoadHost_);
  // The slot keeps the manager as its ComponentTree base, so the comparison is made with that base
  // pointer.
  if (Machine().components.Load() == static_cast<bve::ComponentTree*>(&manager_)) Machine().components = previousTree_;
  if (bvcmp::CurrentTreeHost() == &manager_) bvcmp::InstallTreeHost(previousTreeHost_);
  // A document that ends before one opened after it must not be put back
  // when that one ends: the later ones that would restore what this one
  // filled restore what this one found instead.
  std::lock_guard lock(LiveServicesLock());
  auto& live = LiveServices();
  std::erase(live, this);
  // Say A opens on empty slots and B after it, so B remembers A. If A ends first, the slots hold B
  // and stay, but B's remembered values change from A to the empty ones A had found. When B ends,
  // the slots become empty instead of pointing to the ended A.
  for (DocumentServices* later : live) {
    if (later->previousDocument_ == &document_) later->previousDocument_ = previousDocument_;
    if (later->previousLoadHost_ == &loads_) later->previousLoadHost_ = previousLoadHost_;
    if (later->previousTree_ == static_cast<bve::ComponentTree*>(&manager_)) later->previousTree_ = previousTree_;
    if (later->previousTreeHost_ == &manager_) later->previousTreeHost_ = previousTreeHost_;
  }
}

// Makes the package the current one, while RegisterPackage makes it the registered one. Both note
// it in package_, which holds the latest package given to either and is what the destructor
// releases.
void DocumentServices::OpenPackage(ScadaPackage* package) {
  package_ = package;
  ScadaPackage::SetCurrent(package);
}

void DocumentServices::RegisterPackage(ScadaPackage* package) {
  package_ = package;
  ScadaPackage::SetRegistered(package);
}

// A slot is cleared only while it holds this very package, so one set by another document stays.
// Null is accepted and does nothing, which lets the destructor call this without a package. The
// package itself is not deleted.
void DocumentServices::ReleasePackage(const ScadaPackage* package) {
  if (!package) return;
  if (ScadaPackage::Current() == package) ScadaPackage::SetCurrent(nullptr);
  if (ScadaPackage::Registered() == package) ScadaPackage::SetRegistered(nullptr);
  if (package_ == package) package_ = nullptr;
}

// Fills the program-wide slots only; those of the open document come from DocumentServices.
ScopedEngineServices::ScopedEngineServices() {
  for (const ServiceHook& hook : Hooks()) hook.install();
}

// Removal empties the slots, or puts the stand-by object there, without restoring what was
// installed before. Scopes therefore do not nest: the end of an inner one would also take the
// services from the outer one.
ScopedEngineServices::~ScopedEngineServices() {
  for (auto it = Hooks().rbegin(); it != Hooks().rend(); ++it) it->remove();
}

}  // namespace bvdoc
