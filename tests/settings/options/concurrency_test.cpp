// Readers on worker threads (consoles and data-recorder streams read their
// options when macros create them) while the interface thread copies, saves,
// resets and overrides the set. Run under the tsan preset.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "settings/options/appoptions.h"
#include "settings/options/fake_package.h"
#include "settings/options/optionrules.h"
#include "settings/options/optionsworkingcopy.h"
#include "settings/profile_fixture.h"

namespace {

class OptionConcurrencyTest : public TempProfileTest {};

// Three workers keep reading one live set while this thread runs sessions, package overrides,
// saves and resets on it.
TEST_F(OptionConcurrencyTest, FirstReadsOnWorkersRaceNothingOnTheInterfaceThread) {
  m_user->WriteProfileInt(L"Options", L"ConsoleMaxLines", 40000);
  AppOptions live(nullptr);
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 3; ++t) {
    workers.emplace_back([&] {
      while (!stop.load()) {
        const int32_t lines = live.ConsoleMaxLines.Get();
        // Three values are legitimate, depending on the moment: 40000 from the profile, 20000
        // after ResetAll and 100 while the package options apply.
        EXPECT_TRUE(lines == 40000 || lines == 20000 || lines == 100) << lines;
        EXPECT_FALSE(live.CurrentDigital.Get().empty());
        bvsettings::StreamPortColour(live, L"stream5");
        live.CurrentSkin.Get();
        reads.fetch_add(1);
      }
    });
  }
  const FakePackageOptions package{{L"optionConsoleMaxLines", L"100"}, {L"optionCurrentDigital", L"30"}};
  // The loop runs at least thirty rounds and goes on until the workers have made a hundred reads,
  // so slow-starting threads still overlap with the changes.
  for (int round = 0; round < 30 || reads.load() < 100; ++round) {
    {
      bvsettings::OptionsWorkingCopy session(live, nullptr);
      session.Working().WebPort.Set(8000 + round);
      (round % 2 ? session.Accept() : session.Cancel());
    }
    live.ApplyPackageOptions(package);
    live.SaveAll();
    live.RemovePackageOptions();
    // Rounds 0, 5, 10 and so on reset the set, so a later SaveAll can store 20000 in place of
    // 40000.
    if (round % 5 == 0) live.ResetAll();
  }
  // The workers loop until they see this flag, so it must be set before the joins.
  stop.store(true);
  for (auto& worker : workers) worker.join();
}

}  // namespace
