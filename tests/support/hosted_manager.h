// A component manager that is the components' tree host for its lifetime,
// as the open document installs its own (bvdoc::DocumentServices): for the
// tests, benchmarks and fuzz targets that make a manager without a
// document. Components made while it lives reach it; what was installed
// before is back once it ends, before the manager's own end.
#pragma once

#include "components/manager/cmpntman.h"
#include "components/model/treehost.h"

namespace testsupport {

class HostedManager : public BvCmpntMan {
 public:
  explicit HostedManager(const bvcmp::ManagerEventsFactory& events = {})
      : BvCmpntMan(events), previous_(bvcmp::CurrentTreeHost()) {
    bvcmp::InstallTreeHost(this);
  }
  ~HostedManager() override {
    if (bvcmp::CurrentTreeHost() == this) bvcmp::InstallTreeHost(previous_);
  }
  HostedManager(const HostedManager&) = delete;
  HostedManager& operator=(const HostedManager&) = delete;

 private:
  bvcmp::TreeHost* previous_;
};

}  // namespace testsupport
