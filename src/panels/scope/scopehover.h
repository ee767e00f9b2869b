// The hover read-out's questions to the owner components, through the
// component manager's event dispatcher: the picture's thread only leaves
// the question and, when the component lock is free at that moment, queues
// a callback on the dispatcher's timer worker, which sends
// "DataRecorder"/"Overlay" to the owner under the component lock and keeps
// the answer. The picture shows it at its next frame. A macro that runs
// long therefore never holds up the window.
#pragma once

#include <mutex>
#include <optional>

#include "panels/scope/scoperender.h"

namespace bvpnl {

class DispatcherHover : public ScopeHover {
 public:
  DispatcherHover();
  ~DispatcherHover() override;
  DispatcherHover(const DispatcherHover&) = delete;
  DispatcherHover& operator=(const DispatcherHover&) = delete;

  void Ask(const HoverQuestion& question) override;
  bool Answer(const HoverQuestion& question, HoverAnswer& answer) override;

  // The dispatcher's side: takes the waiting question, if any.
  std::optional<HoverQuestion> TakeQuestion();
  void Store(const HoverAnswer& answer);

 private:
  std::mutex mutex_;
  std::optional<HoverQuestion> waiting_;
  std::optional<HoverAnswer> answer_;
  bool queued_ = false;
};

}  // namespace bvpnl
