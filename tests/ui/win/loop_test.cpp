// The interface thread's loop: timers of no window, idle time and watched
// file descriptors.
#include "ui/win/loop.h"

#include <unistd.h>

#include "ui/uitest.h"

namespace {

using uitest::RunUntil;

class LoopTest : public uitest::UiTest {};

TEST_F(LoopTest, TimersRunOnceOrUntilStoppedAndEndWithTheirObject) {
  int once = 0, every = 0, gone = 0;
  bvui::Timer single([&] { ++once; });
  single.Start(1);
  EXPECT_TRUE(single.IsActive());
  bvui::Timer repeating([&] { ++every; });
  repeating.Start(1, false);
  ASSERT_TRUE(RunUntil([&] { return once == 1 && every >= 3; }));
  EXPECT_FALSE(single.IsActive());
  repeating.Stop();
  EXPECT_FALSE(repeating.IsActive());
  {
    bvui::Timer dropped([&] { ++gone; });
    dropped.Start(0);
  }
  bool later = false;
  bvui::Timer::Once(0, [&] { later = true; });
  ASSERT_TRUE(RunUntil([&] { return later; }));
  EXPECT_EQ(once, 1);
  EXPECT_EQ(gone, 0);
}

TEST_F(LoopTest, TheIdleHandlerRunsWhenTheLoopWaitsAndAWatchWhenInputWaits) {
  // A guard against a hang ends the loop with 1.
  bvui::Timer guard([] { bvui::QuitMessageLoop(1); });
  guard.Start(10000);
  int idle = 0;
  bvui::SetIdleHandler([&] {
    ++idle;
    bvui::QuitMessageLoop(0);
  });
  EXPECT_EQ(bvui::RunMessageLoop(), 0);
  EXPECT_GT(idle, 0);
  bvui::SetIdleHandler(nullptr);
  const int before = idle;
  // The loop waits for the timer: no idle handler runs any more.
  bvui::Timer::Once(5, [] { bvui::QuitMessageLoop(0); });
  EXPECT_EQ(bvui::RunMessageLoop(), 0);
  EXPECT_EQ(idle, before);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int ready = 0;
  {
    bvui::ReadWatch watch(fds[0], [&] {
      char byte;
      if (read(fds[0], &byte, 1) == 1) ++ready;
    });
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    ASSERT_TRUE(RunUntil([&] { return ready == 1; }));
    ASSERT_EQ(write(fds[1], "yz", 2), 2);
    ASSERT_TRUE(RunUntil([&] { return ready == 3; }));
  }
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
