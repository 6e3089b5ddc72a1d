// The joypad key configuration screens: captures, the swap rule, the confirm row, leaving
// with X, the button names, and the stored bindings driving the players' buttons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/scene.h"
#include "game_test_support.h"
#include "menus/menus.h"
#include "services/settings.h"

namespace {

using Entries = std::vector<std::int32_t>;  // left, right, down, up, decide, cancel, pause, reserved

Entries entriesOf(const KeyConfig& c) {
  return {c.left, c.right, c.down, c.up, c.decide, c.cancel, c.pause, c.reserved};
}

const Entries kDefault2P = {33, 34, 32, 35, 37, 38, 45, 36};

class KeyConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    playerButtons[0] = PlayerButtons{};
    playerButtons[1] = PlayerButtons{};
    buttonCounters = ButtonCounters{};
    settings.p1UsesJoypad = 0;
    resetKeyConfig();
    quitRequested = 0;
    pretendJoypadFamily(INPUT_PAD1, ControllerFamily::None);
    pretendJoypadFamily(INPUT_PAD2, ControllerFamily::None);
    open(1);
  }

  // Opens a player's screen as the options screen does.
  void open(int player) {
    SceneId = MainMenu;
    MainMenuState = player == 0 ? MenuKeyConfig1P : MenuKeyConfig2P;
    keyConfigBegin(player);
  }

  // One frame of the main menu with these joypad counters at 1 (new) and everything else up.
  void frame(std::initializer_list<int> newButtons = {}) {
    std::fill(std::begin(buttonCounters.padHeld), std::end(buttonCounters.padHeld), 0);
    for (int i : newButtons) buttonCounters.padHeld[i] = 1;
    beginPassRecording(1);
    mainMenuScene();
  }

  // The screen's draw log, each line without its blend and brightness fields.
  static std::vector<std::string> drawn(int player) {
    std::vector<std::string> log = drawLogOf([player] { keyConfigDraw(player); });
    for (std::string& line : log) line.erase(line.rfind('\t', line.rfind('\t') - 1));
    return log;
  }
  static std::string text(int x, int y, const std::string& s) {
    return "DrawStringToHandle\t" + s + "\t" + std::to_string(x) + "\t" + std::to_string(y) + "\t" +
           std::to_string(assets.textColour) + "\t" + std::to_string(assets.fontLarge) + "\t0\t0";
  }
};

// The seven buttons are asked for as up, right, down, left, decide, cancel, pause; a button
// already in use hands that entry the row's previous button; the eighth is never touched.
TEST_F(KeyConfigTest, CapturesInOrderWithTheSwapRule) {
  const struct {
    int pressed;
    std::int32_t stateAfter;
    Entries edit;
  } steps[] = {
      {36, CaptureRight, {33, 34, 32, 36, 37, 38, 45, 36}},   // up: the reserved entry's button, no swap
      {38, CaptureDown, {33, 38, 32, 36, 37, 34, 45, 36}},    // right: cancel's button, cancel takes 34
      {39, CaptureLeft, {33, 38, 39, 36, 37, 34, 45, 36}},    // down
      {33, CaptureDecide, {33, 38, 39, 36, 37, 34, 45, 36}},  // left: its own button again
      {41, CaptureCancel, {33, 38, 39, 36, 41, 34, 45, 36}},  // decide
      {5, CapturePause, {33, 38, 39, 36, 41, 5, 45, 36}},     // cancel: joypad 1 serves player 2 too
      {36, ConfirmStore, {33, 38, 39, 45, 41, 5, 36, 36}},    // pause: up's button, up takes 45
  };
  for (const auto& s : steps) {
    frame({s.pressed});
    EXPECT_EQ(KeyConfigState, s.stateAfter) << "pressed " << s.pressed;
    EXPECT_EQ(entriesOf(editConfig), s.edit) << "pressed " << s.pressed;
    EXPECT_EQ(entriesOf(settings.keyConfig[1]), kDefault2P) << "nothing is stored while capturing";
  }
  playerButtons[0].decide = 1;
  frame();
  EXPECT_EQ(MainMenuState, MenuOptions);
  EXPECT_EQ(entriesOf(settings.keyConfig[1]), (Entries{33, 38, 39, 45, 41, 5, 36, 36}));
  EXPECT_EQ(entriesOf(settings.keyConfig[0]), (Entries{1, 2, 0, 3, 5, 6, 13, 4})) << "player 1's untouched";
}

TEST_F(KeyConfigTest, SeveralButtonsOnOneFrameAnswerOneRowHighestLast) {
  // Up waits; 33 (left's) and 40 go down together. 33 is taken first: left gets up's 35 and up
  // becomes 33; then 40: nothing holds it, up becomes 40.
  frame({40, 33});
  EXPECT_EQ(entriesOf(editConfig), (Entries{35, 34, 32, 40, 37, 38, 45, 36}));
  EXPECT_EQ(KeyConfigState, CaptureRight) << "one row per frame";
  // Right waits; 34 (its own) and 40 (up's now) together: 34 changes nothing, then up takes
  // right's 34 and right becomes 40.
  frame({34, 40});
  EXPECT_EQ(entriesOf(editConfig), (Entries{35, 40, 32, 34, 37, 38, 45, 36}));
  EXPECT_EQ(KeyConfigState, CaptureDown);
}

TEST_F(KeyConfigTest, OnlyANewJoypadButtonAnswers) {
  // Held when the screen opened, still held: never a count of 1.
  for (int count = 2; count <= 5; ++count) {
    buttonCounters.padHeld[37] = count;
    beginPassRecording(1);
    mainMenuScene();
  }
  EXPECT_EQ(KeyConfigState, CaptureUp);
  // Keyboard keys other than X and player 1's buttons do nothing while a row waits.
  for (int key = 0; key < 256; ++key) buttonCounters.keyHeld[key] = key == KEY_X ? 0 : 1;
  playerButtons[0] = PlayerButtons{1, 1, 1, 1, 1, 1, 1};
  playerButtons[1] = PlayerButtons{1, 1, 1, 1, 1, 1, 1};
  frame();
  EXPECT_EQ(KeyConfigState, CaptureUp);
  EXPECT_EQ(MainMenuState, MenuKeyConfig2P);
  EXPECT_EQ(entriesOf(editConfig), kDefault2P);
  EXPECT_TRUE(playedSounds().empty()) << "the screen plays no sounds";
  // Released and pressed again, it answers.
  frame({37});
  EXPECT_EQ(editConfig.up, 37);
}

TEST_F(KeyConfigTest, XLeavesFromAnyStateWithoutStoring) {
  for (std::int32_t state : {CaptureUp, CaptureLeft, CapturePause, ConfirmStore, ConfirmDrop}) {
    SetUp();
    frame({40});
    KeyConfigState = state;
    buttonCounters.keyHeld[KEY_X] = 1;
    frame();
    EXPECT_EQ(MainMenuState, MenuOptions) << "state " << state;
    EXPECT_EQ(entriesOf(settings.keyConfig[1]), kDefault2P) << "state " << state;
  }
  // A held X does not leave, and the logical cancel is not X: a joypad cancel is an answer.
  SetUp();
  buttonCounters.keyHeld[KEY_X] = 2;
  playerButtons[0].cancel = 1;
  frame({38});
  EXPECT_EQ(MainMenuState, MenuKeyConfig2P);
  EXPECT_EQ(editConfig.up, 38);
}

// Left or right alone switches the choice; decide acts on the choice selected at the start of
// the frame. Player 1 confirms player 2's screen.
TEST_F(KeyConfigTest, ConfirmRow) {
  const struct {
    std::int32_t state;
    PlayerButtons p1;
    std::int32_t stateAfter;
    bool left, stored;
  } cases[] = {
      {ConfirmStore, {0, 1, 0, 0, 0, 0, 0}, ConfirmDrop, false, false},
      {ConfirmStore, {1, 0, 0, 0, 0, 0, 0}, ConfirmDrop, false, false},
      {ConfirmDrop, {0, 1, 0, 0, 0, 0, 0}, ConfirmStore, false, false},
      {ConfirmStore, {1, 1, 0, 0, 0, 0, 0}, ConfirmStore, false, false},
      {ConfirmStore, {2, 1, 0, 0, 0, 0, 0}, ConfirmStore, false, false},
      {ConfirmStore, {0, 2, 0, 0, 0, 0, 0}, ConfirmStore, false, false},
      {ConfirmStore, {0, 0, 0, 0, 1, 0, 0}, ConfirmStore, true, true},
      {ConfirmDrop, {0, 0, 0, 0, 1, 0, 0}, ConfirmDrop, true, false},
      {ConfirmStore, {0, 1, 0, 0, 1, 0, 0}, ConfirmDrop, true, true},   // stores, then the move
      {ConfirmDrop, {1, 0, 0, 0, 1, 0, 0}, ConfirmStore, true, false},  // drops, then the move
      {ConfirmStore, {0, 0, 0, 0, 2, 0, 0}, ConfirmStore, false, false},
  };
  for (const auto& c : cases) {
    SetUp();
    frame({40});  // up = 40 in the working copy
    KeyConfigState = c.state;
    playerButtons[0] = c.p1;
    playerButtons[1] = PlayerButtons{0, 0, 0, 0, 1, 0, 0};
    frame();
    EXPECT_EQ(KeyConfigState, c.stateAfter) << "case " << (&c - cases);
    EXPECT_EQ(MainMenuState, c.left ? MenuOptions : MenuKeyConfig2P) << "case " << (&c - cases);
    EXPECT_EQ(settings.keyConfig[1].up, c.stored ? 40 : 35) << "case " << (&c - cases);
  }
  SetUp();
  KeyConfigState = ConfirmStore;
  playerButtons[1] = PlayerButtons{0, 1, 0, 0, 1, 0, 0};
  frame();
  EXPECT_EQ(KeyConfigState, ConfirmStore) << "player 2's buttons do not confirm";
  EXPECT_EQ(MainMenuState, MenuKeyConfig2P);
}

TEST_F(KeyConfigTest, PlayerOneScreenStoresPlayerOnesBindings) {
  open(0);
  const int answers[7] = {3, 2, 0, 1, 4, 5, 13};
  for (int i : answers) frame({i});
  playerButtons[0].decide = 1;
  frame();
  EXPECT_EQ(MainMenuState, MenuOptions);
  EXPECT_EQ(entriesOf(settings.keyConfig[0]), (Entries{1, 2, 0, 3, 4, 5, 13, 4}));
  EXPECT_EQ(entriesOf(settings.keyConfig[1]), kDefault2P);
}

// Player 2 plays with what was stored, from the next mapping on; joypad 1's buttons work for
// player 2 when bound there.
TEST_F(KeyConfigTest, StoredBindingsDrivePlayerTwo) {
  const int answers[7] = {36, 38, 39, 40, 41, 5, 43};
  for (int i : answers) frame({i});
  playerButtons[0].decide = 1;
  frame();
  ASSERT_EQ(MainMenuState, MenuOptions);
  const std::uint8_t keys[256] = {};
  const struct {
    std::uint32_t pad1, pad2;
    std::int32_t PlayerButtons::*button;
  } cases[] = {
      {0, 1u << 4, &PlayerButtons::up},     {0, 1u << 6, &PlayerButtons::right},  {0, 1u << 7, &PlayerButtons::down},
      {0, 1u << 8, &PlayerButtons::left},   {0, 1u << 9, &PlayerButtons::decide}, {1u << 5, 0, &PlayerButtons::cancel},
      {0, 1u << 11, &PlayerButtons::pause},
  };
  for (const auto& c : cases) {
    buttonCounters = ButtonCounters{};
    setScriptedInput(keys, c.pad1, c.pad2);
    refreshPadCounters();
    mapPlayerButtons();
    const PlayerButtons& p2 = playerButtons[1];
    const std::int32_t all[7] = {p2.left, p2.right, p2.down, p2.up, p2.decide, p2.cancel, p2.pause};
    EXPECT_EQ(std::count(all, all + 7, 1), 1) << "exactly one button";
    EXPECT_EQ(p2.*c.button, 1);
  }
  buttonCounters = ButtonCounters{};
  setScriptedInput(keys, 0, 1u << 5);  // joypad 2's button 2: player 2's old decide
  refreshPadCounters();
  mapPlayerButtons();
  EXPECT_EQ(playerButtons[1].decide, 0);
  setScriptedInput(keys, 0, 0);
}

TEST_F(KeyConfigTest, ButtonNames) {
  const struct {
    std::int32_t index;
    const char* text;
  } cases[] = {
      {0, "Joypad1 down"},
      {1, "Joypad1 left"},
      {2, "Joypad1 right"},
      {3, "Joypad1 up"},
      {4, "Joypad1 ボタン1"},
      {13, "Joypad1 ボタン10"},
      {31, "Joypad1 ボタン28"},
      {32, "Joypad2 down"},
      {35, "Joypad2 up"},
      {36, "Joypad2 ボタン1"},
      {63, "Joypad2 ボタン28"},
      {-1, ""},
      {64, ""},
      {INT32_MIN, ""},
  };
  for (const auto& c : cases) EXPECT_STREQ(joypadButtonText(c.index), c.text) << c.index;
}

TEST_F(KeyConfigTest, DrawsRowsFromTheWorkingCopyAndTheCursorOfTheFrameStart) {
  frame({44});  // up answered: shown at once; the cursor is still on up's row this frame
  auto log = drawn(1);
  const std::vector<std::string> expected = {
      "DrawGraph\tTback.png\t0\t0\t0",
      "DrawGraph\topkaba.png\t0\t0\t1",
      text(30, 50, "キーコンフィグ2P(Joypad)"),
      text(60, 80, "↑ボタン"),
      text(410, 80, "Joypad2 ボタン9"),
      text(60, 110, "→ボタン"),
      text(410, 110, "Joypad2 right"),
      text(60, 140, "↓ボタン"),
      text(410, 140, "Joypad2 down"),
      text(60, 170, "←ボタン"),
      text(410, 170, "Joypad2 left"),
      text(60, 200, "決定ボタン"),
      text(410, 200, "Joypad2 ボタン2"),
      text(60, 230, "キャンセルボタン"),
      text(410, 230, "Joypad2 ボタン3"),
      text(60, 260, "ポーズボタン"),
      text(410, 260, "Joypad2 ボタン10"),
      text(410, 320, "決定"),
      text(610, 320, "キャンセル"),
      "DrawString\t→\t30\t80\t" + std::to_string(assets.textColour) + "\t0",
  };
  EXPECT_EQ(log, expected);
  frame();
  EXPECT_EQ(drawn(1).back(), "DrawString\t→\t30\t110\t" + std::to_string(assets.textColour) + "\t0");
  for (int i : {45, 46, 47, 48, 49, 50}) frame({i});
  ASSERT_EQ(KeyConfigState, ConfirmStore);
  EXPECT_EQ(keyConfigCursorY, 260) << "still on the pause row on the frame it was answered";
  playerButtons[0].right = 1;
  frame();
  EXPECT_EQ(keyConfigCursorX, 400);
  EXPECT_EQ(keyConfigCursorY, 320);
  playerButtons[0].right = 2;
  frame();
  EXPECT_EQ(keyConfigCursorX, 600);
  EXPECT_EQ(drawn(1).back(), "DrawString\t→\t580\t320\t" + std::to_string(assets.textColour) + "\t0");

  open(0);
  EXPECT_EQ(drawn(0)[2], text(30, 50, "キーコンフィグ1P(Joypad)"));
}

// A stored entry outside the counters (a damaged save file) shows no name and is never pressed.
TEST_F(KeyConfigTest, EntriesOutsideTheCountersDrawNoName) {
  settings.keyConfig[1].up = 1000;
  open(1);
  const auto log = drawn(1);
  EXPECT_EQ(std::count(log.begin(), log.end(), text(410, 80, "")), 1);
  frame({36});
  EXPECT_EQ(editConfig.up, 36);
  frame({36});  // right answered with up's button: up takes right's 34
  EXPECT_EQ(editConfig.up, 34);
}

// Beside the row's own text, a game controller's printed name for the button, when known.
TEST_F(KeyConfigTest, ControllerNamesBesideTheButtons) {
  const std::string colour = std::to_string(assets.textColour);
  auto nameAt = [&](int y, const std::string& name) {
    return "DrawStringToHandle\t" + name + "\t676\t" + std::to_string(y + 2) + "\t" + colour + "\t" +
           std::to_string(assets.fontMedium) + "\t0\t0";
  };
  EXPECT_EQ(drawn(1).size(), 20u) << "no names without a known controller";
  pretendJoypadFamily(INPUT_PAD2, ControllerFamily::Xbox);
  auto log = drawn(1);
  EXPECT_NE(std::find(log.begin(), log.end(), nameAt(200, "A")), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), nameAt(230, "B")), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), nameAt(260, "Start")), log.end());
  EXPECT_EQ(log.size(), 23u) << "directions keep their own text only";
  EXPECT_NE(std::find(log.begin(), log.end(), text(410, 260, "Joypad2 ボタン10")), log.end()) << "text unchanged";
  pretendJoypadFamily(INPUT_PAD1, ControllerFamily::PlayStation);
  EXPECT_EQ(drawn(1).size(), 23u) << "joypad 1's names only for joypad 1's buttons";
  frame({5});  // up on joypad 1's button 2
  log = drawn(1);
  EXPECT_NE(std::find(log.begin(), log.end(), nameAt(80, "×")), log.end());

  EXPECT_STREQ(joypadButtonName(INPUT_PAD2, 3), nullptr);
  EXPECT_STREQ(joypadButtonName(INPUT_PAD2, 4 + 19), nullptr) << "no button behind the bit";
  EXPECT_STREQ(joypadButtonName(3, 5), nullptr);
  pretendJoypadFamily(INPUT_PAD2, ControllerFamily::None);
  EXPECT_STREQ(joypadButtonName(INPUT_PAD2, 5), nullptr) << "headless: no device";
}

TEST_F(KeyConfigTest, UnknownStateReports) {
  KeyConfigState = 6;
  frame({40});
  EXPECT_EQ(quitRequested, 1);
  EXPECT_EQ(entriesOf(editConfig), kDefault2P);
}

}  // namespace
