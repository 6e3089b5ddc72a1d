// The frame pacer on the headless platform's virtual clock, which moves only when the pacer
// sleeps or the test says so.
#include "app/pacing.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/harness.h"
#include "platform/platform.h"

namespace {

class PacingTest : public ::testing::Test {
 protected:
  void start(int clock) {
    PlatformConfig config;
    config.headless = true;
    config.clockStart = clock;
    platformConfigure(config);
    framePacer = FramePacer{};
  }

  // Runs `frames` passes whose scene costs `sceneMs`; returns the clock after each pacing.
  std::vector<int> run(int frames, int sceneMs) {
    std::vector<int> released;
    for (int i = 0; i < frames; ++i) {
      advanceVirtualClock(sceneMs);
      paceFrame();
      released.push_back(GetNowCount());
    }
    return released;
  }
};

TEST_F(PacingTest, FastSceneFollowsTheWindowSchedule) {
  start(5000);
  std::vector<int> t = run(121, 0);
  EXPECT_EQ(t[0], 5000) << "the first call never sleeps";
  EXPECT_EQ(t[1], 5016);
  EXPECT_EQ(t[2], 5032);
  EXPECT_EQ(t[59], 5944);
  EXPECT_EQ(t[60], 6000) << "the next window starts 1000 ms after the previous one";
  EXPECT_EQ(t[61], 6016);
  EXPECT_EQ(t[120], 7000);
}

TEST_F(PacingTest, SlowSceneNeverSleeps) {
  start(100);
  std::vector<int> t = run(130, 30);
  for (std::size_t i = 0; i < t.size(); ++i) EXPECT_EQ(t[i], 100 + 30 * static_cast<int>(i + 1));
}

TEST_F(PacingTest, LongStallRunsTheRestOfTheWindowWithoutSleeping) {
  start(0);
  run(10, 0);  // frames 0..9 of the first window, frame 9 at 144 ms
  advanceVirtualClock(5000);
  const int before = GetNowCount();
  std::vector<int> t = run(50, 0);  // frames 10..59: all late
  EXPECT_EQ(t.back(), before);
  t = run(2, 0);
  EXPECT_EQ(t[0], before) << "the next window's frame 0 does not wait either";
  EXPECT_EQ(t[1], before + 16);
}

TEST_F(PacingTest, ClockWrapDoesNotSleepForDays) {
  start(0x7FFFFFFF - 20);  // the 31-bit clock wraps to 0 a few frames in
  std::vector<int> t = run(8, 0);
  for (std::size_t i = 1; i < t.size(); ++i) {
    const long long step = (static_cast<long long>(t[i]) - t[i - 1] + 0x80000000LL) % 0x80000000LL;
    EXPECT_LE(step, 16) << "frame " << i;
  }
}

}  // namespace
