#include "flowchart/sim/handlekeep.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>

namespace bvsim {
namespace {

// Both under one lock, so that a reader never pairs one keep's begin with
// another's end. Read once per keep the task opens.
std::mutex gKeepLock;
NewHandleKeep gKeep;

}  // namespace

void SetNewHandleKeep(const NewHandleKeep& keep) {
  std::lock_guard<std::mutex> hold(gKeepLock);
  gKeep = keep.begin && keep.end ? keep : NewHandleKeep{};
}

NewHandleKeep GetNewHandleKeep() {
  std::lock_guard<std::mutex> hold(gKeepLock);
  return gKeep;
}

void StatementHandleKeep::Open() {
  if (end_) return;
  const NewHandleKeep keep = GetNewHandleKeep();
  if (!keep.begin || !keep.end) return;
  keep.begin();
  end_ = keep.end;
}

void StatementHandleKeep::Settle(size_t frames, uint32_t stackDepth) {
  if (frames == 0 || (frames == 1 && stackDepth == 0)) Close();
}

void StatementHandleKeep::Close() {
  if (auto end = std::exchange(end_, nullptr)) end();
}

}  // namespace bvsim
