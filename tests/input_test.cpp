// Held-frame counters and the mapping to each player's logical buttons.
#include "input/input.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/harness.h"
#include "platform/platform.h"
#include "services/settings.h"

namespace {

class InputTest : public ::testing::Test {
 protected:
  // Some tests call this again to start afresh in the middle. It clears the keys, the counters and
  // the settings used here, but not pad1 and pad2, which keep their values within a test.
  void SetUp() override {
    PlatformConfig config;
    config.headless = true;
    config.scriptedInput = true;
    platformConfigure(config);
    std::memset(keys, 0, sizeof keys);
    // The counters are global and would carry held buttons over from the previous test.
    buttonCounters = ButtonCounters{};
    settings.p1UsesJoypad = 0;
    resetKeyConfig();
  }

  // One frame: the raw state is read into the counters, then mapped.
  void frame() {
    // The order matters: the counters read the raw state set here, and the mapping reads the
    // counters. Mapping first would show the buttons one frame late.
    setScriptedInput(keys, pad1, pad2);
    refreshKeyCounters();
    refreshPadCounters();
    mapPlayerButtons();
  }

  std::uint8_t keys[256];
  std::uint32_t pad1 = 0, pad2 = 0;
};

TEST_F(InputTest, HeldKeyCountsUpAndReleaseClears) {
  keys[KEY_Z] = 1;
  for (int n = 1; n <= 3; ++n) {
    frame();
    // The value is the number of frames held, so 1 marks a new press and larger values a held
    // button.
    EXPECT_EQ(playerButtons[0].decide, n);
  }
  keys[KEY_Z] = 0;
  frame();
  EXPECT_EQ(playerButtons[0].decide, 0);
}

TEST_F(InputTest, KeyboardDrivesPlayerOneOnly) {
  const struct {
    int key;
    std::int32_t PlayerButtons::*button;
  } cases[] = {
      {KEY_LEFT, &PlayerButtons::left},   {KEY_RIGHT, &PlayerButtons::right}, {KEY_DOWN, &PlayerButtons::down},
      {KEY_UP, &PlayerButtons::up},       {KEY_Z, &PlayerButtons::decide},    {KEY_X, &PlayerButtons::cancel},
      {KEY_SPACE, &PlayerButtons::pause},
  };
  for (const auto& c : cases) {
    // Without a fresh start the key of the previous case would still be down.
    SetUp();
    keys[c.key] = 1;
    frame();
    EXPECT_EQ(playerButtons[0].*c.button, 1) << "key " << c.key;
    EXPECT_EQ(playerButtons[1].*c.button, 0) << "player 2 never reads the keyboard";
  }
}

TEST_F(InputTest, JoypadJoinsKeyboardForPlayerOneOnlyWhenEnabled) {
  settings.p1UsesJoypad = 1;
  keys[KEY_Z] = 1;
  for (int n = 0; n < 40; ++n) frame();
  ASSERT_EQ(playerButtons[0].decide, 40);
  pad1 = 1u << 5;  // button 2, player 1's default decide
  frame();
  // The joypad has its own count, which runs 1, 2, 3 over these frames while the keyboard's goes
  // from 40 to 42. The button shows the keyboard's longer hold until Z is let go.
  EXPECT_EQ(playerButtons[0].decide, 41) << "no new press while Z is held longer";
  frame();
  EXPECT_EQ(playerButtons[0].decide, 42);
  keys[KEY_Z] = 0;
  frame();
  EXPECT_EQ(playerButtons[0].decide, 3) << "then the joypad's own count";

  SetUp();  // switched off: joypad 1 does not reach player 1
  pad1 = 1u << 5;
  frame();
  EXPECT_EQ(playerButtons[0].decide, 0);
}

TEST_F(InputTest, PlayerTwoEntriesMayPointAtEitherJoypad) {
  // Entries 0 to 31 are the bits of joypad 1 and 32 to 63 those of joypad 2. An entry may belong
  // to either pad whichever player it is for.
  settings.keyConfig[1].decide = 5;  // joypad 1, button 2
  settings.keyConfig[1].cancel = 5;  // two buttons on one bit
  pad1 = 1u << 5;
  frame();
  EXPECT_EQ(playerButtons[1].decide, 1);
  EXPECT_EQ(playerButtons[1].cancel, 1);
  EXPECT_EQ(playerButtons[0].decide, 0) << "player 1 keyboard-only by default";
  pad1 = 0;
  // Bit 13 of joypad 2 is entry 32 + 13 = 45.
  pad2 = 1u << 13;  // button 10: player 2's default pause
  frame();
  EXPECT_EQ(playerButtons[1].pause, 1);
}

TEST_F(InputTest, EntriesOutsideTheCountersAreNeverPressed) {
  settings.p1UsesJoypad = 1;
  // There are 64 counters, so -1 and 64 lie just outside either end; the values for player 2 are
  // far outside.
  settings.keyConfig[0].left = -1;
  settings.keyConfig[0].right = 64;
  settings.keyConfig[1].up = 1000000;
  // Written as a subtraction because 2147483648 does not fit in an int, so its negative cannot be
  // written directly.
  settings.keyConfig[1].down = -2147483647 - 1;
  // Bits 0 to 27 of both pads are down, so an entry that was wrapped or clamped into range would
  // probably read as pressed.
  pad1 = 0x0FFFFFFF;
  pad2 = 0x0FFFFFFF;
  frame();
  EXPECT_EQ(playerButtons[0].left, 0);
  EXPECT_EQ(playerButtons[0].right, 0);
  EXPECT_EQ(playerButtons[1].up, 0);
  EXPECT_EQ(playerButtons[1].down, 0);
  EXPECT_EQ(playerButtons[1].decide, 1) << "valid entries still work";
}

TEST_F(InputTest, APadServesThePlayersWhoseButtonsItDrives) {
  // The first argument is the pad and the second the player, both counted from 0.
  EXPECT_FALSE(padServesPlayer(0, 0)) << "player 1 on the keyboard alone";
  EXPECT_TRUE(padServesPlayer(1, 1));
  EXPECT_FALSE(padServesPlayer(0, 1));
  settings.p1UsesJoypad = 1;
  EXPECT_TRUE(padServesPlayer(0, 0));
  EXPECT_FALSE(padServesPlayer(1, 0));
  // Player 2's pause on joypad 1: both joypads serve him. The reserved entry counts for nobody,
  // nor does an entry outside the counters.
  settings.keyConfig[1].pause = 13;
  EXPECT_TRUE(padServesPlayer(0, 1));
  // The seventh entry, pause, is 64 and so outside the counters. The eighth is the reserved one,
  // and its 40 falls in joypad 2's range; if it counted, joypad 2 would serve player 1. The other
  // six are on joypad 1.
  settings.keyConfig[0] = {1, 2, 0, 3, 5, 6, 64, 40};
  EXPECT_TRUE(padServesPlayer(0, 0));
  EXPECT_FALSE(padServesPlayer(1, 0));
}

}  // namespace
