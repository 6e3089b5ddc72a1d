// A whole two-player evening, run headless through the main loop from a cold start: the title,
// the main menu, both players choosing on the character select (player 2 on joypad 2), the
// life and music menus, a match played until one side loses, a retry, a second loss and the
// way back to the main menu.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "app/frame.h"
#include "app/scene.h"
#include "board/board.h"
#include "menus/menus.h"
#include "modes/bots.h"
#include "modes/sequences.h"
#include "platform/harness.h"
#include "platform/platform.h"
#include "run_test_support.h"
#include "services/settings.h"

namespace {

// Joypad 2 bits of player 2's default buttons.
constexpr std::uint32_t kPadDown = 1u << 0;
constexpr std::uint32_t kPadRight = 1u << 2;
constexpr std::uint32_t kPadDecide = 1u << 5;  // button 2

// Presses as two people would from what the screen shows, and remembers what it saw.
struct Players {
  std::uint8_t keys[256];
  std::uint32_t pad2 = 0;
  int lastPress = -10;
  int lastScene = -1;
  int lastMode = -1;
  int losses = 0;
  int retries = 0;
  int secondPlayerLosses = 0;
  bool reachedSelect = false;
  bool reachedLife = false;
  bool reachedMusic = false;
  bool played = false;
  bool backInMenu = false;

  // A fresh press needs a released frame before it.
  bool canPress(int pass) const { return pass - lastPress >= 2; }

  void step(int pass) {
    std::memset(keys, 0, sizeof keys);
    pad2 = 0;
    const bool fresh = canPress(pass);
    bool pressed = false;
    auto key = [&](int code) {
      if (!fresh) return;
      keys[code] = 1;
      pressed = true;
    };
    auto pad = [&](std::uint32_t bits) {
      if (!fresh) return;
      pad2 |= bits;
      pressed = true;
    };
    switch (SceneId) {
      case Title:
        if (TitleState == TitleRun) key(KEY_Z);
        break;
      case MainMenu:
        if (lastScene == VersusMode) backInMenu = true;
        if (backInMenu || MainMenuState != MenuRun) break;
        if (MainMenuEntry == EntryOnePlayer)
          key(KEY_RIGHT);
        else if (MainMenuEntry == EntryTwoPlayers)
          key(KEY_Z);
        break;
      case CharacterSelect:
        reachedSelect = true;
        if (SelectState == SelectChoose) {
          if (selectPlayers[1].chosenCharacter != 4)
            pad(kPadDown);
          else if (selectPlayers[1].chosenLevel != 2)
            pad(kPadRight);
          else if (selectPlayers[1].confirmed == 0)
            pad(kPadDecide);
          if (selectPlayers[0].confirmed == 0) key(KEY_Z);
        } else if (SelectState == SelectLife) {
          reachedLife = true;
          key(KEY_Z);  // 25000
        } else if (SelectState == SelectMusic) {
          reachedMusic = true;
          if (selectEntry != 5)
            pad(kPadDown);
          else
            pad(kPadDecide);
        }
        break;
      case VersusMode:
        if (lastMode == 2 && (ModeState == 4 || ModeState == 8)) {
          ++losses;
          if (ModeState == 8) ++secondPlayerLosses;
        }
        if ((lastMode == 4 || lastMode == 8) && ModeState == 1) ++retries;
        if (ModeState == 2) {
          played = true;
          // Player 2 drops everything down the middle; player 1 spreads its pairs out.
          pad2 = kPadDown;
          if (pass % 3 == 0) keys[(pass / 90) % 2 ? KEY_LEFT : KEY_RIGHT] = 1;
        } else if ((ModeState == 4 || ModeState == 8) && gameOverSequence.step == 2 && gameOverSequence.menuY < 310.0) {
          if (losses == 1) {
            key(KEY_Z);  // retry
          } else if (gameOverSequence.cursor == 0) {
            pad(kPadDown);
          } else {
            pad(kPadDecide);  // quit, answered by player 2
          }
        }
        break;
      default:
        break;
    }
    if (pressed) lastPress = pass;
    lastScene = SceneId;
    lastMode = SceneId == VersusMode ? ModeState : -1;
    setScriptedInput(keys, 0, pad2);
  }
};

TEST(VersusMatch, TwoPlayersChoosePlayLoseRetryAndQuitToTheMainMenu) {
  ScratchRun run("versus");
  setScriptedJoypads(false, true);

  Players players;
  RunOptions options;
  options.frames = 60000;
  options.feedInput = [&](int pass) {
    players.step(pass);
    if (players.backInMenu) quitRequested = 1;
  };
  ASSERT_EQ(runGame(options), 0);

  EXPECT_TRUE(players.reachedSelect);
  EXPECT_TRUE(players.reachedLife);
  EXPECT_TRUE(players.reachedMusic);
  EXPECT_TRUE(players.played);
  EXPECT_EQ(matchSetup.character[1], 4);
  EXPECT_EQ(boards[1].difficulty, 2);
  EXPECT_EQ(matchSetup.lifeMax[0], 25000);
  EXPECT_EQ(players.losses, 2);
  EXPECT_EQ(players.secondPlayerLosses, 2) << "the stack down the middle tops out";
  EXPECT_EQ(players.retries, 1);
  EXPECT_TRUE(players.backInMenu);
}

// One person at the keyboard, no joypad: the computer takes the second side, and a whole
// match is played against it and left through the game-over menu.
TEST(VersusMatch, OnePersonPlaysAgainstTheComputerWithTheKeyboardAlone) {
  ScratchRun run("versus_cpu");
  setScriptedJoypads(false, false);

  KeyPresses presses;
  std::uint8_t* keys = presses.keys;
  bool sawCpuMark = false, computerPressed = false, played = false, backInMenu = false;
  int lastScene = -1, loser = 0;
  RunOptions options;
  options.frames = 60000;
  options.feedInput = [&](int pass) {
    presses.clear();
    auto key = [&](int code) { presses.press(pass, code); };
    if (SceneId == Title && TitleState == TitleRun) key(KEY_Z);
    if (SceneId == MainMenu && lastScene == VersusMode) backInMenu = true;
    if (SceneId == MainMenu && MainMenuState == MenuRun && !backInMenu)
      key(MainMenuEntry == EntryOnePlayer ? KEY_RIGHT : KEY_Z);
    if (SceneId == CharacterSelect) {
      if (secondPlayerIsCpu) sawCpuMark = true;
      if (SelectState == SelectChoose && selectPlayers[1].confirmed == 0) key(KEY_Z);
      if (SelectState == SelectLife || SelectState == SelectMusic) key(KEY_Z);
    }
    if (SceneId == VersusMode) {
      if (ModeState == 2) {
        played = true;
        keys[KEY_DOWN] = 1;  // straight down the middle: the computer should win this one
        const PlayerButtons& c = playerButtons[1];
        if (c.left || c.right || c.decide || c.cancel || c.down) computerPressed = true;
      }
      if (ModeState == 4 || ModeState == 8) {
        loser = ModeState == 4 ? 1 : 2;
        if (gameOverSequence.step == 2 && gameOverSequence.menuY < 310.0)
          key(gameOverSequence.cursor == 0 ? KEY_DOWN : KEY_Z);
      }
    }
    lastScene = SceneId;
    setScriptedInput(keys, 0, 0);
    if (backInMenu) quitRequested = 1;
  };
  ASSERT_EQ(runGame(options), 0);
  EXPECT_TRUE(sawCpuMark);
  EXPECT_TRUE(played);
  EXPECT_TRUE(computerPressed) << "the computer steered the second board";
  EXPECT_EQ(loser, 1);
  EXPECT_TRUE(backInMenu);
}

}  // namespace
