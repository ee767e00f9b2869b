/*
 * Checks that codes posted to a notice queue from another thread reach a window as messages in
 * posting order, and that a code posted once the forwarder has stopped stays in the queue.
 */
#include "ui/shell/notices.h"

#include <thread>
#include <vector>

#include "ui/uitest.h"
#include "ui/win/window.h"

namespace {

class NoticeTest : public uitest::UiTest {};

}  // namespace

namespace {

// The simulation's notices reach a window through the post path and in
// order; the window takes them from the queue.
class NoticeWindow : public bvui::Window {
 public:
  explicit NoticeWindow(bvsim::NoticeQueue& q) : queue(q) {}
  bvsim::NoticeQueue& queue;
  std::vector<uint32_t> handled;
  LRESULT WindowProc(uint32_t msg, WPARAM w, LPARAM l) override {
    if (msg >= bvsim::kNoticeHalted && msg <= bvsim::kNoticeRefresh) {
      uint32_t code;
      // The code recorded comes from the queue, not from msg, and a message that finds the queue
      // empty records nothing.
      if (queue.TryTake(code)) handled.push_back(code);
      return 0;
    }
    return Window::WindowProc(msg, w, l);
  }
};

TEST_F(NoticeTest, SimulationNoticesArriveAsMessagesOfTheirCodes) {
  bvsim::NoticeQueue queue;
  NoticeWindow w(queue);
  ASSERT_TRUE(w.Create(nullptr, {0, 0, 10, 10}));
  bvshell::NoticeForwarder forward(queue, w.GetSafeHwnd());
  std::thread sim([&] {
    queue.Post(bvsim::kNoticeRefresh);
    queue.Post(bvsim::kNoticeHalted);
    queue.Post(bvsim::kNoticeEnded);
  });
  sim.join();
  ASSERT_TRUE(uitest::RunUntil([&] { return w.handled.size() == 3; }));
  EXPECT_EQ(w.handled, (std::vector<uint32_t>{bvsim::kNoticeRefresh, bvsim::kNoticeHalted, bvsim::kNoticeEnded}));
  forward.Stop();
  // The window has already taken the three earlier codes, so a count of 1 is this one, left behind
  // after Stop.
  queue.Post(bvsim::kNoticeEnded);
  EXPECT_EQ(queue.Count(), 1u);
}

}  // namespace
