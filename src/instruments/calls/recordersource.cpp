/*
 * Keeps one process-wide pointer to the recorder source, read and swapped atomically, and falls
 * back to a built-in source that reports no device while the pointer is null.
 */
#include "instruments/calls/recordersource.h"

#include <atomic>

#include "instruments/scope/manager.h"

namespace bvinst {
namespace {

class NoDevice : public RecorderSource {
 public:
  bool Device(RecorderDevice&) override { return false; }
};

NoDevice& Default() {
  static NoDevice source;
  return source;
}

std::atomic<RecorderSource*>& Installed() {
  static std::atomic<RecorderSource*> source{nullptr};
  return source;
}

}  // namespace

bvscope::BvScopeManager* RecorderSource::Recorder() { return bvscope::CurrentScopeManager(); }

RecorderSource& CurrentRecorderSource() {
  RecorderSource* source = Installed().load(std::memory_order_acquire);
  return source ? *source : Default();
}

RecorderSource* SetRecorderSource(RecorderSource* source) {
  // Only the pointer is swapped, never deleted, so the source must outlive its use here.
  return Installed().exchange(source, std::memory_order_acq_rel);
}

}  // namespace bvinst
