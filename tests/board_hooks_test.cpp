// The boards in the game: their effects reach the mixer, a bad state ends the run, and every
// board start reseeds the random generator from the clock.
#include "services/board_hooks.h"

#include <gtest/gtest.h>

#include "board/board.h"
#include "game_test_support.h"
#include "platform/harness.h"
#include "services/scene_state.h"

namespace {

TEST(BoardHooks, TheGamesBoardsPlayThroughTheMixerAndEndTheRunOnABadState) {
  connectBoardsToGame();
  assets.seSlots[4] = registerSilentSound("se4.wav");
  boards[0] = Board{};
  boardInit(boards[0]);
  while (boards[0].state != BoardState::Fall) boardStep(boards[0]);
  playerButtons[0] = PlayerButtons{};
  playerButtons[0].decide = 1;
  beginPassRecording(0);
  boardStep(boards[0]);
  playerButtons[0] = PlayerButtons{};
  EXPECT_EQ(playedSounds(), std::vector<std::string>{"se4.wav"}) << "a turn sounds through the mixer";

  boards[0].state = 99;
  quitRequested = 0;
  boardStep(boards[0]);
  EXPECT_EQ(quitRequested, 1);
  quitRequested = 0;
}

TEST(BoardHooks, EveryBoardStartReseedsTheRandomGeneratorFromTheClock) {
  connectBoardsToGame();
  advanceVirtualClock(12345);
  boardInit(boards[0]);
  const int afterStart = GetRand(1000000);
  SRand(GetNowCount() % 10000);
  EXPECT_EQ(GetRand(1000000), afterStart);
}

}  // namespace
