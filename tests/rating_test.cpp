// Glicko-2 ratings against the worked example of Glickman's description of the system, and the
// way a rating moves with results.
#include "net/server/rating.h"

#include <gtest/gtest.h>

namespace {

TEST(Rating, GlickmansWorkedExample) {
  const rating::Rating player{1500.0, 200.0, 0.06};
  const std::vector<rating::Game> games = {
      {{1400.0, 30.0, 0.06}, 1.0},
      {{1550.0, 100.0, 0.06}, 0.0},
      {{1700.0, 300.0, 0.06}, 0.0},
  };
  const rating::Rating after = rating::afterPeriod(player, games, 0.5);
  // The paper rounds its intermediate steps, so its 1464.06 is met to a hundredth.
  EXPECT_GE(after.rating, 1464.05);
  EXPECT_LE(after.rating, 1464.06);
  EXPECT_NEAR(after.deviation, 151.52, 0.01);
  EXPECT_NEAR(after.volatility, 0.05999, 0.00001);
}

TEST(Rating, AWinRaisesALossLowersAndAnIdlePeriodOnlyWidens) {
  const rating::Rating a{1500.0, 350.0, 0.06};
  const rating::Rating b{1500.0, 350.0, 0.06};
  const rating::Rating won = rating::afterPeriod(a, {{b, 1.0}});
  const rating::Rating lost = rating::afterPeriod(b, {{a, 0.0}});
  EXPECT_GT(won.rating, 1500.0);
  EXPECT_LT(lost.rating, 1500.0);
  EXPECT_NEAR(won.rating - 1500.0, 1500.0 - lost.rating, 1e-9) << "an even game moves both alike";
  EXPECT_LT(won.deviation, 350.0);

  const rating::Rating idle = rating::afterPeriod(rating::Rating{1600.0, 100.0, 0.06}, {});
  EXPECT_EQ(idle.rating, 1600.0);
  EXPECT_GT(idle.deviation, 100.0);
  EXPECT_LE(rating::afterPeriod(rating::Rating{1600.0, 349.0, 0.9}, {}).deviation, 350.0);
}

}  // namespace
