// A handle object for the collector's tests: counts its releases and
// deletions and reports itself held on request.
#pragma once

#include <atomic>

#include "components/handles/handles.h"

namespace cmpnttest {

class Probe : public BvHandleObject {
 public:
  struct Counters {
    std::atomic<int> released{0};
    std::atomic<int> deleted{0};
  };

  explicit Probe(Counters* counters) : counters_(counters) {}
  ~Probe() override { ++counters_->deleted; }

  bool IsHeld() override { return held.load(); }
  void OnRelease() override { ++counters_->released; }

  std::atomic<bool> held{false};

 private:
  Counters* counters_;
};

}  // namespace cmpnttest
