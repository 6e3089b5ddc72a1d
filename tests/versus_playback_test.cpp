// A versus match played again from its buttons alone ends as the game's own versus mode ended
// it: the same loser on the same pass with the same boards. The game's match is played by the
// computer on both sides, as online play turns every pass into held masks, with a person's held
// button carried from the ready cut-in into play.
#include "board/versus_playback.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "board/board.h"
#include "board/versus_step.h"
#include "cpu/cpu.h"
#include "game_test_support.h"
#include "modes/modes.h"
#include "services/board_hooks.h"
#include "services/scene_state.h"

namespace {

std::uint8_t heldOf(const PlayerButtons& b) {
  std::uint8_t held = 0;
  for (int k = 0; k < 6; ++k)
    if (b.*kPlayerButtonFields[k] > 0) held = static_cast<std::uint8_t>(held | 1u << k);
  return held;
}

PlayerButtons countsFrom(std::uint8_t held, const PlayerButtons& last) {
  PlayerButtons next{};
  for (int k = 0; k < 6; ++k) next.*kPlayerButtonFields[k] = (held >> k) & 1 ? last.*kPlayerButtonFields[k] + 1 : 0;
  return next;
}

struct Case {
  const char* name;
  int cpu[2];
  VersusPlaybackSetup setup;
};

struct GameOutcome {
  std::vector<std::uint8_t> held[2];
  std::uint32_t firstPlayPass = 0;
  int loser = 0;
  std::uint32_t lostAtPass = 0;
  std::uint32_t check = 0;
};

CpuPlayer cpus[2];

// The game's versus mode, pass by pass, until a side loses.
GameOutcome playInTheGame(const Case& c) {
  connectBoardsToGame();
  for (int i = 0; i < 2; ++i) {
    matchSetup.character[i] = static_cast<std::uint8_t>(i);
    matchSetup.lifeMax[i] = c.setup.lifeMax;
    boards[i].difficulty = c.setup.level[i];
    boards[i].seed = c.setup.boardSeed;
    cpuReset(cpus[i], c.cpu[i], 77u + static_cast<std::uint32_t>(i));
  }
  SceneId = VersusMode;
  ModeState = VsStart;
  GameOutcome out;
  PlayerButtons last[2]{};
  for (std::uint32_t pass = 0; pass < 60 * 60 * 20; ++pass) {
    const bool playing = ModeState == VsPlay;
    if (playing && out.firstPlayPass == 0) out.firstPlayPass = pass;
    std::uint8_t held[2] = {0, 0};
    for (int i = 0; i < 2; ++i)
      if (playing) held[i] = heldOf(cpuButtons(cpus[i], boards[i], &boards[1 - i]));
    // A person holds left from the ready cut-in into play.
    if (pass >= 100 && pass < 160) held[0] = static_cast<std::uint8_t>(held[0] | 1u);
    for (int i = 0; i < 2; ++i) {
      last[i] = countsFrom(held[i], last[i]);
      playerButtons[i] = last[i];
      out.held[i].push_back(held[i]);
    }
    versusModeScene();
    if (ModeState == VsFirstLost || ModeState == VsSecondLost) {
      out.loser = ModeState == VsFirstLost ? 1 : 2;
      out.lostAtPass = pass;
      out.check = boardsCheckValue();
      break;
    }
  }
  return out;
}

TEST(VersusPlayback, EndsEveryMatchAsTheGamesVersusModeDid) {
  const Case cases[] = {
      {"strong against casual", {3, 0}, {{2, 0}, 25000, 1234}},
      {"even match, low life", {2, 2}, {{1, 1}, 8000, 99}},
      {"the second side wins", {0, 4}, {{3, 2}, 15000, 31337}},
  };
  for (const Case& c : cases) {
    const GameOutcome game = playInTheGame(c);
    ASSERT_NE(game.loser, 0) << c.name << ": the game's match did not end";
    EXPECT_EQ(game.firstPlayPass, kVersusFirstPlayPass) << c.name << ": the boards start moving on another pass";

    VersusPlayback playback;
    versusPlaybackBegin(playback, c.setup);
    int loser = 0;
    for (std::size_t p = 0; p < game.held[0].size() && loser == 0; ++p)
      loser = versusPlaybackPass(playback, game.held[0][p], game.held[1][p]);
    EXPECT_EQ(loser, game.loser) << c.name;
    EXPECT_EQ(playback.lostAtPass, game.lostAtPass) << c.name;
    EXPECT_EQ(boardsCheckValue(), game.check) << c.name << ": the boards differ at the end";
  }
}

}  // namespace
