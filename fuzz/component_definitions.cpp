// Fuzz target: bytes as a component section of the open package. The
// first byte picks how the rest is given: bit 0 clear, the section as it
// stands (a definition archive as the package writer makes it); bit 0 set,
// a definition's XML text that the package writer keys first. The section's
// header is read (ReadLocationHeader), the manager lists it and loads the
// definition it lists (GetDefinition), and a reference is made an instance
// of what loaded.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "archive/archive.h"
#include "components/events/events.h"
#include "components/manager/cmpntman.h"
#include "components/manager/definitions.h"
#include "components/model/kinds.h"
#include "packwriter/packwriter.h"
#include "project/package/scadapackage.h"
#include "support/hosted_manager.h"

#ifndef BELVOR_FUZZ_ENTRY
#define BELVOR_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int BELVOR_FUZZ_ENTRY(const uint8_t* data, size_t size) {
  static const bool registered = (RegisterBuiltInEvents(), true);
  (void)registered;
  if (size < 1) return 0;
  std::string section(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    std::string keyed;
    if (!bvpack::KeyDefinitionArchive(section, keyed, nullptr)) return 0;
    section = std::move(keyed);
  }
  {
    CMemFile file(section);
    BvCmpntHeader header;
    (void)ReadLocationHeader(file, header);
  }
  ScadaPackage package;
  package.AddComponent(std::make_unique<SCADAMemFile>(section), 0);
  package.AddComponent(std::make_unique<SCADAMemFile>(section), 1);
  ScadaPackage::SetCurrent(&package);
  {
    testsupport::HostedManager manager;
    bvcmp::ManagerLoadHost loads(manager);
    bvcmp::InstallLoadHost(&loads);
    manager.RebuildLocations();
    BvCmpntLocation* location = nullptr;
    // The one GUID listed, if any: both sections give the same.
    std::wstring guid;
    {
      CMemFile file(section);
      BvCmpntHeader header;
      if (ReadLocationHeader(file, header)) guid = header.guid;
    }
    bool failed = false;
    BvCmpnt* definition = manager.GetDefinition(guid, failed);
    (void)manager.FindDefinition(guid, &location);
    if (definition) {
      auto* instance = new BvCmpnt_Ref;
      instance->CopyFromLocked(*definition, true);
      manager.LinkChild(instance, manager.GetRoot());
      (void)instance->GetDisplayName();
      (void)instance->GetFeatureFlags();
    }
    bvcmp::InstallLoadHost(nullptr);
  }
  ScadaPackage::SetCurrent(nullptr);
  return 0;
}
