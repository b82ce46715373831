/*
 * Checks that the virtual runtime runs coroutines on a simulated clock. add_later sleeps sixty
 * virtual seconds, and chain awaits three of them in turn, logging the virtual second and the sum
 * each time.
 */
#include <gtest/gtest.h>

#include "support/fakes.h"

namespace velnor {
namespace {

using namespace std::chrono_literals;

Task<int> add_later(platform::Runtime& rt, int a, int b) {
  co_await rt.sleep(60s);
  co_return a + b;
}

Task<void> chain(platform::Runtime& rt, std::vector<std::pair<long, int>>& log,
                 testing::VirtualRuntime& clock) {
  for (int i = 0; i < 3; ++i) {
    int v = co_await add_later(rt, i, 1);
    // now() counts milliseconds, so dividing by 1000 logs whole seconds.
    log.emplace_back(static_cast<long>(clock.now().count() / 1000), v);
  }
}

TEST(VirtualRuntime, SleepsCostNoRealTime) {
  testing::VirtualRuntime rt;
  std::vector<std::pair<long, int>> log;
  rt.spawn(chain(rt, log, rt));
  // At 119 s only the first sleep (due at 60) has fired; the second is due at 120, and
  // run_until_idle finishes the rest.
  rt.advance(119s);
  EXPECT_EQ(log, (std::vector<std::pair<long, int>>{{60, 1}}));
  rt.run_until_idle();
  EXPECT_EQ(log, (std::vector<std::pair<long, int>>{{60, 1}, {120, 2}, {180, 3}}));
  EXPECT_EQ(rt.pending(), 0u);
}

}  // namespace
}  // namespace velnor
