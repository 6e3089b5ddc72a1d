// The ready/start cut-in, the pause window and the game-over sequence.
#include "modes/sequences.h"

#include <gtest/gtest.h>

#include "app/scene.h"
#include "board/board.h"
#include "game_test_support.h"

namespace {

// Steps the pause window, the ready and start pictures and the game-over sequence one call at a
// time, checking their global state after the calls. These sequences keep their counters and
// cursors in globals, so the fixture resets them along with the buttons and both boards before
// each test. The pause step reports its outcome by writing ModeState, while the game-over step
// returns a result for its caller to act on. Tests may set a cursor or step directly to begin in
// the middle of a sequence.
class SequencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    playerButtons[0] = PlayerButtons{};
    playerButtons[1] = PlayerButtons{};
    pauseReset();
    readyReset();
    gameOverReset();
    ModeState = 3;  // a paused state
    boards[0] = Board{};
    boards[1] = Board{};
    boardInit(boards[0]);
    boardInit(boards[1]);
  }
};

TEST_F(SequencesTest, HeldDirectionTogglesThePauseCursorEveryTwentyFourFrames) {
  std::vector<int> toggles;
  int last = pauseMenu.cursor;
  for (int count = 1; count <= 60; ++count) {
    playerButtons[0].down = count;
    pauseStep(kEndlessVersusPause);
    if (pauseMenu.cursor != last) toggles.push_back(count);
    last = pauseMenu.cursor;
  }
  // A toggle is due whenever count - 1 is a multiple of 24. Three toggles from 0 leave the cursor
  // on 1 for the check below.
  EXPECT_EQ(toggles, (std::vector<int>{1, 25, 49}));

  playerButtons[0] = PlayerButtons{1, 0, 1, 1, 0, 0, 0};  // up and down together
  const int before = pauseMenu.cursor;
  pauseStep(kEndlessVersusPause);
  EXPECT_EQ(pauseMenu.cursor, before);
}

TEST_F(SequencesTest, PauseButtonOverridesQuitOnTheSameFrame) {
  pauseMenu.cursor = 1;
  // Starting from the open position, 300, makes the new target of 800 below show that this frame
  // closed the window.
  pauseMenu.windowTargetY = 300.0;
  playerButtons[0].decide = 1;
  playerButtons[0].pause = 1;
  pauseStep(kStagePause);
  EXPECT_EQ(ModeState, kStagePause.resumeState);
  EXPECT_EQ(pauseMenu.windowTargetY, 800.0);
  EXPECT_EQ(pauseMenu.cursor, 0);
}

TEST_F(SequencesTest, MoveAndDecideActOnTheItemBeforeTheMove) {
  playerButtons[0].down = 1;
  playerButtons[0].decide = 1;
  pauseStep(kEndlessVersusPause);
  EXPECT_EQ(ModeState, kEndlessVersusPause.resumeState) << "resume was selected when decide was pressed";

  // The first step changed the state and may have moved the cursor, so both are set again. Down
  // and decide are still pressed, and this time the item under the cursor is quit.
  ModeState = 3;
  pauseMenu.cursor = 1;
  pauseStep(kEndlessVersusPause);
  EXPECT_EQ(ModeState, kEndlessVersusPause.quitState);
}

TEST_F(SequencesTest, OnlyThePlayerOneSteersThePauseWindow) {
  playerButtons[1] = PlayerButtons{0, 0, 1, 0, 1, 0, 1};
  pauseStep(kEndlessVersusPause);
  EXPECT_EQ(ModeState, 3);
  EXPECT_EQ(pauseMenu.cursor, 0);
}

TEST_F(SequencesTest, StartPictureZoomsFromFiveOrFromFourAndAHalfAfterTheReadyStep) {
  startStep();
  // The scale is 5 less half the counter. Without a ready step before it the counter is 0, giving
  // 5.0; after the ready steps it starts at 1, giving 4.5.
  EXPECT_EQ(readyCutIn.startScale, 5.0);
  EXPECT_EQ(readyCutIn.startAlpha, 255);

  readyReset();
  int frames = 0;
  while (readyStep() == 0) ++frames;
  EXPECT_GT(frames, 60) << "the ready picture stays while the counter is 60 or less";
  EXPECT_EQ(readyCutIn.readyY, 700.0);
  startStep();
  EXPECT_EQ(readyCutIn.startScale, 4.5);
  for (int i = 0; i < 7; ++i) startStep();  // counters 2..8: down to exactly 1.0, still opaque
  EXPECT_EQ(readyCutIn.startScale, 1.0);
  EXPECT_EQ(readyCutIn.startAlpha, 255);
  startStep();  // counter 9: below 1, so it fades
  // The formula would give 0.5 at counter 9, but the scale is held at 1.0 while the opacity drops
  // to 210. It reaches 0 at counter 51 and must not go below that in the frames that follow.
  EXPECT_EQ(readyCutIn.startScale, 1.0);
  EXPECT_EQ(readyCutIn.startAlpha, 5 * (51 - 9));
  for (int i = 0; i < 60; ++i) startStep();
  EXPECT_EQ(readyCutIn.startAlpha, 0);
}

TEST_F(SequencesTest, GameOverFillsZoomsOffersTheMenuAndWipesForARetry) {
  Board& lost = boards[0];
  beginPassRecording(1);
  std::vector<int> results;
  results.reserve(17);
  // The fill covers the sixteen even rows from 0 to 30, and 17 calls bring the sequence to step 1.
  // The recording spans all of them, so se8.wav may start just once.
  for (int i = 0; i < 17; ++i) results.push_back(gameOverStep(lost));
  EXPECT_EQ(playedSounds(), std::vector<std::string>{"se8.wav"});
  for (int c = 0; c < 8; ++c)
    for (int r = 0; r <= 30; r += 2) EXPECT_EQ(lost.cells[c][r].kind(), CellKind::Chara) << c << "," << r;
  EXPECT_EQ(gameOverSequence.step, 1);

  std::vector<double> scales;
  while (gameOverSequence.step == 1) {
    EXPECT_EQ(gameOverStep(lost), GameOverAnimating);
    scales.push_back(gameOverSequence.pictureScale);
  }
  // The fourth call repeats scale 1 and moves on to the menu.
  EXPECT_EQ(scales, (std::vector<double>{3, 2, 1, 1}));
  EXPECT_EQ(gameOverSequence.menuTargetY, 300.0);

  // Held down toggles every 24 frames, as in the pause window; player 2 may answer too.
  std::vector<int> toggles;
  int last = gameOverSequence.cursor;
  for (int count = 1; count <= 30; ++count) {
    playerButtons[1].up = count;
    EXPECT_EQ(gameOverStep(lost), GameOverMenu);
    if (gameOverSequence.cursor != last) toggles.push_back(count);
    last = gameOverSequence.cursor;
  }
  EXPECT_EQ(toggles, (std::vector<int>{1, 25}));
  playerButtons[1] = PlayerButtons{};
  // Two toggles brought the cursor back to retry, which the next press relies on.
  ASSERT_EQ(gameOverSequence.cursor, 0);

  playerButtons[1].down = 1;  // move and decide together: the retry item was selected
  playerButtons[1].decide = 1;
  // The deciding frame still reports the menu although the step is already 3; animation is
  // reported from the next call on.
  EXPECT_EQ(gameOverStep(lost), GameOverMenu);
  EXPECT_EQ(gameOverSequence.step, 3);
  playerButtons[1] = PlayerButtons{};
  int vanishFrames = 0;
  while (gameOverSequence.step == 3) {
    EXPECT_EQ(gameOverStep(lost), GameOverAnimating);
    ++vanishFrames;
  }
  EXPECT_EQ(vanishFrames, 24);
  // After 24 animating calls the 25th reports the wipe. Every one of the 32 rows must be empty and
  // unmatched by then, so nothing carries over into the retry.
  EXPECT_EQ(gameOverStep(lost), GameOverWiped);
  for (int c = 0; c < 8; ++c)
    for (int r = 0; r < 32; ++r) {
      EXPECT_EQ(lost.cells[c][r].kind(), CellKind::Empty);
      EXPECT_EQ(lost.matched[c][r], 0);
    }
}

TEST_F(SequencesTest, QuitFromTheGameOverMenuStaysOnTheMenu) {
  gameOverSequence.step = 2;
  gameOverSequence.cursor = 1;
  playerButtons[0].decide = 1;
  EXPECT_EQ(gameOverStep(boards[1]), GameOverQuit);
  // Quitting leaves the sequence where it is; the return value is what tells the caller to leave.
  EXPECT_EQ(gameOverSequence.step, 2);
}

}  // namespace
