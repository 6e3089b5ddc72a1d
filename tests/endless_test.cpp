// Whole games of the endless mode, run headless through the main loop with a player that
// reacts to what is on screen: play, pause, top out, retry, quit, and back in through the menus.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/frame.h"
#include "app/scene.h"
#include "board/board.h"
#include "menus/menus.h"
#include "modes/sequences.h"
#include "platform/harness.h"
#include "platform/platform.h"
#include "run_test_support.h"
#include "services/music.h"
#include "services/settings.h"

namespace {

// Presses keys as a player would from what the game shows; records what it saw.
struct Player {
  int gameOvers = 0;
  int retries = 0;
  bool paused = false;
  bool resumed = false;
  bool sawScore = false;
  bool sawHurry = false;
  bool sawCalmAfterHurry = false;
  bool sawFill = false;
  bool quitFromGameOver = false;
  bool quitFromPause = false;
  int lastMode = -1;
  int pressAt = 0;  // pass of the last press, so each press is a fresh one
  std::uint8_t keys[256];

  void press(int pass, int key) {
    if (pass - pressAt < 2) return;
    keys[key] = 1;
    pressAt = pass;
  }

  void step(int pass) {
    std::memset(keys, 0, sizeof keys);
    const Board& b = boards[0];
    if (SceneId == EndlessMode) {
      if (b.score > 0) sawScore = true;
      if (musicMix.hurry == 1) sawHurry = true;
      if (sawHurry && musicMix.hurry == 0 && ModeState == 2) sawCalmAfterHurry = true;
      if (lastMode == 2 && ModeState == 4) ++gameOvers;
      if (lastMode == 4 && ModeState == 1) ++retries;
      lastMode = ModeState;
      switch (ModeState) {
        case 2:  // play: drop fast, turn now and then; pause once in the first and third games
          keys[KEY_DOWN] = static_cast<std::uint8_t>(pass % 2);
          if (pass % 37 == 0) press(pass, KEY_Z);
          if (!paused && b.score > 0) {
            press(pass, KEY_SPACE);
            paused = true;
          }
          if (gameOvers == 2 && !quitFromPause && pass % 50 == 0) press(pass, KEY_SPACE);
          break;
        case 3:  // paused: resume the first time, quit in the third game
          if (gameOvers < 2) {
            press(pass, KEY_Z);
            resumed = true;
          } else if (pauseMenu.cursor == 0) {
            press(pass, KEY_DOWN);
          } else {
            press(pass, KEY_Z);
            quitFromPause = true;
          }
          break;
        case 4:
          if (gameOverSequence.step == 0 && b.cells[0][30].kind() == CellKind::Chara) sawFill = true;
          if (gameOverSequence.step != 2 || gameOverSequence.menuY > 310.0) break;
          if (gameOvers == 1) {
            press(pass, KEY_Z);  // retry
          } else if (gameOverSequence.cursor == 0) {
            press(pass, KEY_DOWN);
          } else {
            press(pass, KEY_Z);
            quitFromGameOver = true;
          }
          break;
        default:
          break;
      }
    } else if (SceneId == MainMenu && quitFromGameOver && !quitFromPause && MainMenuState == MenuRun) {
      press(pass, KEY_Z);  // one player
    } else if (SceneId == PlaySetup) {
      if (SetupState == SetupStyle && setupEntry == 0)
        press(pass, KEY_DOWN);  // to "だらだら遊ぶ"
      else if (SetupState != SetupLeaveFromMusic)
        press(pass, KEY_Z);
    }
    setScriptedInput(keys, 0, 0);
  }
};

TEST(EndlessGame, PlaysToTheEndRetriesQuitsAndComesBackThroughTheMenus) {
  ScratchRun run("endless");

  Player player;
  RunOptions options;
  options.startScene = EndlessMode;
  options.frames = 40000;
  bool backInMenu = false;
  options.feedInput = [&](int pass) {
    player.step(pass);
    if (player.quitFromPause && SceneId == MainMenu) backInMenu = true;
    if (backInMenu) quitRequested = 1;
  };
  ASSERT_EQ(runGame(options), 0);

  EXPECT_TRUE(player.sawScore);
  EXPECT_TRUE(player.paused);
  EXPECT_TRUE(player.resumed);
  EXPECT_TRUE(player.sawHurry) << "the stack reached the danger zone";
  EXPECT_TRUE(player.sawCalmAfterHurry) << "the music went back to normal";
  EXPECT_TRUE(player.sawFill);
  EXPECT_EQ(player.retries, 1);
  EXPECT_TRUE(player.quitFromGameOver);
  EXPECT_TRUE(player.quitFromPause);
  EXPECT_TRUE(backInMenu) << "every quit leads back to the main menu";
  EXPECT_GT(settings.endlessBest, 0);

  // The best score survives the restart through the save file.
  const std::int32_t best = settings.endlessBest;
  settings.endlessBest = 0;
  loadSettings();
  EXPECT_EQ(settings.endlessBest, best);
}

}  // namespace
