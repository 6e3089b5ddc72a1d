// The versus mode: who loses and when, the speed-up per board, the portraits' levels, the
// hurried music, the pause window and the centre column.
#include "modes/versus.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/scene.h"
#include "board/board.h"
#include "game_test_support.h"
#include "menus/menus.h"
#include "modes/modes.h"
#include "modes/sequences.h"
#include "services/fade.h"
#include "services/music.h"

namespace {

int countOf(const std::vector<std::string>& sounds, const std::string& name) {
  return static_cast<int>(std::count(sounds.begin(), sounds.end(), name));
}

// Fills a board with face blocks: nothing can match, and the next pair cannot spawn.
void fillWithFaces(Board& b) {
  // Only every second half row is filled, with faces numbered so that neighbours differ: down a
  // column the number steps by 2, across a row by 1. Column 0 starts 0, 2, 4 and column 1 starts
  // 1, 3, 5.
  for (int c = 0; c < BOARD_COLUMNS; ++c)
    for (int r = 0; r < BOARD_HALF_ROWS; r += 2) b.cells[c][r] = Cell::make(CellKind::Chara, (c + r) % 16);
}

// Each test starts with a match already in play. In ModeState, 1 comes before play, 2 is play, 3
// the pause, 4 the first player's loss and 8 the second's.
class VersusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    playerButtons[0] = PlayerButtons{};
    playerButtons[1] = PlayerButtons{};
    fadeCount = 0;
    SceneId = VersusMode;
    // Mode 0 makes the scene set the match up again from matchSetup, which is why a test may call
    // SetUp a second time after a loss.
    ModeState = 0;
    matchSetup.character[0] = 2;
    matchSetup.character[1] = 7;
    matchSetup.lifeMax[0] = matchSetup.lifeMax[1] = 25000;
    boards[0].difficulty = 0;
    boards[1].difficulty = 0;
    musicMix.currentPair = 3;
    // The bound turns a match that never reaches play into a failed assertion instead of a hang.
    for (int n = 0; n < 400 && ModeState != 2; ++n) frame();
    ASSERT_EQ(ModeState, 2) << "the match is in play";
  }

  // Runs one pass and returns its sounds. Buttons must be set before the scene reads them; called
  // without arguments, it releases all of them.
  std::vector<std::string> frame(const PlayerButtons& p1 = PlayerButtons{}, const PlayerButtons& p2 = PlayerButtons{}) {
    playerButtons[0] = p1;
    playerButtons[1] = p2;
    beginPassRecording(0);
    versusModeScene();
    return playedSounds();
  }
};

TEST_F(VersusTest, MatchStartsWithTheChosenLivesAndMusic) {
  EXPECT_EQ(boards[0].life, 25000);
  EXPECT_EQ(boards[1].life, 25000);
  EXPECT_EQ(CheckSoundMem(assets.bgm[3].normal), 1);
  EXPECT_EQ(CheckSoundMem(assets.bgm[3].hurried), 1);
  EXPECT_EQ(versusRun.portraits[1].character, 7);
}

TEST_F(VersusTest, TopOutLosesWithLifeLeft) {
  fillWithFaces(boards[0]);
  for (int n = 0; n < 2000 && ModeState == 2; ++n) frame();
  EXPECT_EQ(ModeState, 4) << "the first player lost";
  EXPECT_EQ(boards[0].life, 0);
  EXPECT_EQ(boards[1].life, 25000);
  EXPECT_EQ(CheckSoundMem(assets.bgm[3].normal), 0) << "the music stops";
  // A top-out needs this further pass before the poses are read; pose 2 is the loser's, 3 the
  // winner's.
  frame();
  EXPECT_EQ(versusRun.pose[0], 2);
  EXPECT_EQ(versusRun.pose[1], 3);
}

TEST_F(VersusTest, LifeAtZeroLosesWithRoomOnTheBoardAndBothAtZeroShowTheSecondLosing) {
  boards[1].life = 0;
  frame();
  EXPECT_EQ(ModeState, 8);
  EXPECT_EQ(versusRun.pose[0], 3);
  EXPECT_EQ(versusRun.pose[1], 2);

  // The match above is over, so a new one has to be in play before both lives are emptied.
  SetUp();
  boards[0].life = 0;
  boards[1].life = 0;
  frame();
  EXPECT_EQ(ModeState, 8) << "the second player is shown losing";
}

TEST_F(VersusTest, EachBoardSpeedsUpOnItsOwnScore) {
  boards[0].score = 400001;
  frame();
  EXPECT_EQ(boards[0].fallInterval, 6);
  EXPECT_EQ(boards[1].fallInterval, 24);
}

TEST_F(VersusTest, PortraitLevelFollowsTheLifeAndDefeatPlaysTheDamageSound) {
  // 80 % of 25000 is 20000, so 19999 is the first value past the limit.
  boards[1].life = 19999;  // below 80 %
  auto sounds = frame();
  EXPECT_EQ(versusRun.portraits[1].level, 1);
  EXPECT_EQ(versusRun.portraits[1].flash, 255);
  EXPECT_EQ(countOf(sounds, "se6.wav"), 1);
  // The level jumps from 1 to 5 in one pass, and still the damage sound plays once.
  boards[1].life = 0;
  sounds = frame();
  EXPECT_EQ(versusRun.portraits[1].level, 5);
  EXPECT_EQ(countOf(sounds, "se6.wav"), 1);
  EXPECT_EQ(countOf(sounds, "se7.wav"), 0) << "no defeat sound of its own";
}

TEST_F(VersusTest, HurriedMusicFollowsEitherBoardsDanger) {
  for (int i = 0; i < 5; ++i) frame();  // past the first spawn, which recomputes the danger
  boards[1].danger = 1;
  frame();
  EXPECT_EQ(musicMix.hurry, 1);
  // The danger changes sides between two passes, so the hurry must hold without a gap.
  boards[1].danger = 0;
  boards[0].danger = 1;
  frame();
  EXPECT_EQ(musicMix.hurry, 1);
  boards[0].danger = 0;
  frame();
  EXPECT_EQ(musicMix.hurry, 0);
}

TEST_F(VersusTest, SecondPlayerOpensThePauseButOnlyTheFirstSteersIt) {
  PlayerButtons pause{};
  pause.pause = 1;
  const auto sounds = frame(PlayerButtons{}, pause);
  EXPECT_EQ(ModeState, 3);
  EXPECT_EQ(countOf(sounds, "se2.wav"), 1);
  // This pass also releases the pause button, so the next pause is a new press.
  PlayerButtons down{};
  down.down = 1;
  frame(PlayerButtons{}, down);
  EXPECT_EQ(pauseMenu.cursor, 0);
  frame(PlayerButtons{}, pause);
  EXPECT_EQ(ModeState, 3) << "the second player cannot close it";
  frame(pause);
  EXPECT_EQ(ModeState, 2);
}

TEST_F(VersusTest, BoardsAreHiddenWhilePausedAndGaugesKeepAPixelWhileAlive) {
  // One point of 25000 is far less than a pixel of gauge, so the width seen here comes from the
  // minimum alone.
  boards[0].life = 1;
  for (int i = 0; i < 40; ++i) frame();
  const auto log = drawLogOf([&] { versusModeScene(); });
  const auto gauge = std::find_if(log.begin(), log.end(), [](const std::string& l) {
    // The prefix stops before the right edge, so a gauge that is missing and one of the wrong
    // width fail on different lines. The right edge must be 305, one pixel from 304.
    return l.rfind("DrawModiGraph\tlife.png\t304\t275\t", 0) == 0;
  });
  ASSERT_NE(gauge, log.end());
  EXPECT_EQ(gauge->rfind("DrawModiGraph\tlife.png\t304\t275\t305\t", 0), 0u) << *gauge;

  PlayerButtons pause{};
  pause.pause = 1;
  frame(pause);
  const auto paused = drawLogOf([&] { versusModeScene(); });
  EXPECT_TRUE(std::none_of(paused.begin(), paused.end(),
                           [](const std::string& l) { return l.find("nulb.png") != std::string::npos; }));
}

TEST_F(VersusTest, RetryStartsANewMatchWithTheSameSetup) {
  boards[0].life = 0;
  frame();
  ASSERT_EQ(ModeState, 4);
  // Set after the loss, so the 0 expected below can only come from the retry clearing it.
  boards[1].score = 1234;
  for (int n = 0; n < 200 && gameOverSequence.step != 2; ++n) frame();
  ASSERT_EQ(gameOverSequence.step, 2);
  PlayerButtons decide{};
  decide.decide = 1;
  frame(PlayerButtons{}, decide);  // either player answers the game-over menu
  // Stops at mode 1, before play, so the values checked are those the new match starts with.
  for (int n = 0; n < 200 && ModeState != 1; ++n) frame();
  ASSERT_EQ(ModeState, 1);
  EXPECT_EQ(boards[0].life, 25000);
  EXPECT_EQ(boards[1].life, 25000);
  EXPECT_EQ(boards[1].score, 0);
  EXPECT_EQ(versusRun.portraits[0].character, 2);
}

}  // namespace
