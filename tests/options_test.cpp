// The options screen inside the main menu: volumes, lines, decisions, cancel and drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "app/scene.h"
#include "game_test_support.h"
#include "menus/menus.h"
#include "services/music.h"
#include "services/settings.h"

namespace {

// Player 1's held counts for one frame.
struct Held {
  // Each field is the number of frames a button has been down: 0 is up, 1 is the frame of the
  // press. The fields stand in the order in which frame() passes them on, and the designated
  // initialisers in the tests must keep that order too.
  std::int32_t left = 0, right = 0, down = 0, up = 0, decide = 0, cancel = 0, pause = 0;
};

// The draw log of the options screen, each line without its blend and brightness fields, and
// the text colour as the log prints it.
std::vector<std::string> drawnScreen() {
  // optionsDraw() is called directly, without a pass of the scene, so drawing can be checked
  // without moving any state on.
  std::vector<std::string> log = drawLogOf([] { optionsDraw(); });
  // The inner rfind finds the last tab and the outer one the tab before it; erasing from there
  // drops the last two fields. A log line therefore needs at least two tabs, or erase would be
  // given npos and throw.
  for (std::string& line : log) line.erase(line.rfind('\t', line.rfind('\t') - 1));
  return log;
}
// Read at the time of the call, so the expected lines follow whatever colour the assets hold and
// no number is fixed here.
std::string colourText() { return std::to_string(assets.textColour); }

// Compares whole lines, so an expected line must spell out every field that drawnScreen() leaves,
// tabs included.
bool hasLine(const std::vector<std::string>& log, const std::string& line) {
  return std::find(log.begin(), log.end(), line) != log.end();
}

// Drives the real main menu scene through global state. Tests that go through a table call SetUp()
// again for each row, since the framework runs it once per test.
class OptionsTest : public ::testing::Test {
 protected:
  // Puts the globals the options depend on into a known state: music at 10, effects at 3, joypad
  // off, default bindings. optionsBegin() comes last and selects the music volume line, which
  // tests that set no OptionsEntry rely on.
  void SetUp() override {
    playerButtons[0] = PlayerButtons{};
    buttonCounters = ButtonCounters{};
    settings.bgmVolume = 10;
    settings.seVolume = 3;
    settings.p1UsesJoypad = 0;
    resetKeyConfig();
    quitRequested = 0;
    SceneId = MainMenu;
    MainMenuState = MenuOptions;
    optionsBegin();
  }

  // One options frame with player 1's buttons as given; returns the effects it started.
  std::vector<std::string> frame(const Held& h) {
    // Positional initialisation: the order must match the members of PlayerButtons, or a test
    // would press a different button than it names.
    playerButtons[0] = PlayerButtons{h.left, h.right, h.down, h.up, h.decide, h.cancel, h.pause};
    // Recording restarts before the scene runs, so the sounds read back below belong to this frame
    // and not to an earlier one.
    beginPassRecording(1);
    mainMenuScene();
    std::vector<std::string> effects;
    // The title music may start during the same frame. Leaving it out lets tests compare the
    // complete list of effects, including an empty one.
    for (const std::string& s : playedSounds())
      if (s != "title.ogg") effects.push_back(s);
    return effects;
  }
};

// Starts in the running main menu with the last line selected and the cursor at 450, so the checks
// pass only if opening the screen resets both the selection and the cursor.
TEST_F(OptionsTest, MainMenuOptionsEntryOpensTheScreenOnTheMusicLine) {
  MainMenuState = MenuRun;
  MainMenuEntry = EntryOptions;
  OptionsEntry = OptBack;
  optionsCursorY = 450;
  EXPECT_EQ(frame(Held{.decide = 1}), std::vector<std::string>{"se2.wav"});
  EXPECT_EQ(MainMenuState, MenuOptions);
  EXPECT_EQ(OptionsEntry, OptBgmVolume);
  EXPECT_EQ(optionsCursorX, 220);
  EXPECT_EQ(optionsCursorY, 200);
}

// Holding right or left: one percent on counts 1, 9, ..., 57, ten on 65, 73, ...; a sound only
// where the one-percent step happened.
TEST_F(OptionsTest, VolumeSteps) {
  // Count 65 moves ten in all: 50 becomes 60. From 95 the step stops at 100 and still sounds, but
  // from 100 nothing can move and it is silent. With both directions held nothing changes, even if
  // one of them is on count 1. The last row shows that a line without a volume ignores the
  // direction.
  const struct {
    std::int32_t entry;
    std::int32_t start;
    int right, left;  // held counts
    std::int32_t expected;
    bool sound;
  } cases[] = {
      {OptBgmVolume, 50, 1, 0, 51, true},    {OptBgmVolume, 50, 2, 0, 50, false},
      {OptBgmVolume, 50, 9, 0, 51, true},    {OptBgmVolume, 50, 57, 0, 51, true},
      {OptBgmVolume, 50, 65, 0, 60, true},   {OptBgmVolume, 50, 0, 65, 40, true},
      {OptBgmVolume, 100, 1, 0, 100, false}, {OptBgmVolume, 0, 0, 1, 0, false},
      {OptBgmVolume, 95, 65, 0, 100, true},  {OptBgmVolume, 99, 65, 0, 100, true},
      {OptBgmVolume, 5, 0, 65, 0, true},     {OptBgmVolume, 100, 65, 0, 100, false},
      {OptBgmVolume, 50, 1, 3, 50, false},   {OptBgmVolume, 50, 3, 1, 50, false},
      {OptSeVolume, 3, 1, 0, 4, true},       {OptSeVolume, 3, 0, 1, 2, true},
      {OptKeyConfig1P, 50, 1, 0, 50, false},
  };
  for (const auto& c : cases) {
    // A fresh screen for each row, so the volume and line left by the previous row cannot leak
    // into this one.
    SetUp();
    OptionsEntry = c.entry;
    // Bound by reference, so the value read after the frame is the setting itself. The key
    // configuration row watches the music volume, which must stay as it was.
    std::int32_t& volume = c.entry == OptSeVolume ? settings.seVolume : settings.bgmVolume;
    volume = c.start;
    const auto effects = frame(Held{.left = c.left, .right = c.right});
    EXPECT_EQ(volume, c.expected) << "entry " << c.entry << " from " << c.start << " right " << c.right << " left "
                                  << c.left;
    EXPECT_EQ(effects.size(), c.sound ? 1u : 0u) << "from " << c.start;
  }
}

// Counts 1, 9, ..., 57 are eight single steps, giving 8, and 64 adds nothing. From 65 on every
// eighth count adds ten: 18, 28, and so on to 98 at count 129. At 137 the sum would be 108 and is
// held at 100.
TEST_F(OptionsTest, HoldingRightFromZeroReachesEightThenEighteenThenTheTop) {
  settings.bgmVolume = 0;
  std::vector<std::pair<int, int>> seen;
  for (int count = 1; count <= 200; ++count) {
    frame(Held{.right = count});
    if (count == 57 || count == 64 || count == 65 || count == 73 || count == 129 || count == 137)
      seen.emplace_back(count, settings.bgmVolume);
  }
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{57, 8}, {64, 8}, {65, 18}, {73, 28}, {129, 98}, {137, 100}}));
}

// Follows a percentage to the mixer level and on to the loaded sounds. The level is volume * 255 /
// 100 rounded down: 100 gives 255 and 50 gives 127. The music level reaches the title track and a
// stage's hurried track alike.
TEST_F(OptionsTest, VolumesAreAppliedOnEveryFrame) {
  settings.bgmVolume = 99;
  settings.seVolume = 1;
  frame(Held{.right = 1});
  EXPECT_EQ(musicMix.bgmLevel, 255);
  EXPECT_EQ(soundVolume(assets.titleMusic), 255);
  EXPECT_EQ(soundVolume(assets.bgm[2].hurried), 255);
  OptionsEntry = OptSeVolume;
  frame(Held{.left = 1});
  EXPECT_EQ(musicMix.seLevel, 0);
  EXPECT_EQ(soundVolume(assets.seSlots[1]), 0) << "silent at 0 %";
  // The effects line is still selected here, so the music level is shown to be applied whichever
  // line the cursor is on.
  settings.bgmVolume = 50;  // changed elsewhere: still applied by the next frame
  frame(Held{});
  EXPECT_EQ(musicMix.bgmLevel, 127);
}

// Up and down move one line on the screen and wrap; the cursor follows the line that was
// selected at the start of the frame.
TEST_F(OptionsTest, LinesWrapBetweenTopAndBottom) {
  // Seen from top to bottom the order is name, language, keyboard, music, effects, the two key
  // configurations, joypad and back. The entry numbers do not follow that order, so the moves
  // cannot be a plain plus or minus one.
  const struct {
    std::int32_t entry;
    bool up;
    std::int32_t expected;
  } cases[] = {
      {OptBgmVolume, true, OptKeyboard},  {OptBack, false, OptName},          {OptKeyConfig2P, false, OptPadToggle},
      {OptPadToggle, false, OptBack},     {OptBack, true, OptPadToggle},      {OptPadToggle, true, OptKeyConfig2P},
      {OptSeVolume, true, OptBgmVolume},  {OptBgmVolume, false, OptSeVolume}, {OptKeyConfig1P, false, OptKeyConfig2P},
      {OptLanguage, true, OptName},       {OptLanguage, false, OptKeyboard},  {OptKeyboard, true, OptLanguage},
      {OptKeyboard, false, OptBgmVolume}, {OptName, true, OptBack},           {OptName, false, OptLanguage},
  };
  // The online name, the language and the keyboard keys stand above the music volume.
  const int lineY[10] = {200, 250, 300, 350, 450, 400, 100, 150, 450, 50};
  for (const auto& c : cases) {
    SetUp();
    OptionsEntry = c.entry;
    // A height no line has, so the check after the frame proves that the frame itself placed the
    // cursor.
    optionsCursorY = -1;
    Held buttons;
    (c.up ? buttons.up : buttons.down) = 1;
    EXPECT_EQ(frame(buttons), std::vector<std::string>{"se1.wav"});
    EXPECT_EQ(OptionsEntry, c.expected) << "from " << c.entry;
    EXPECT_EQ(optionsCursorY, lineY[c.entry]) << "the cursor moves on the next frame";
    frame(Held{});
    EXPECT_EQ(optionsCursorY, lineY[c.expected]);
  }
  // A held direction repeats every 24 frames, not while the other one is held.
  SetUp();
  // Counts 1, 25 and 49 each move one line, which takes the selection from the music volume down
  // to player 2's key configuration.
  int moves = 0;
  for (int count = 1; count <= 49; ++count) {
    const std::int32_t before = OptionsEntry;
    frame(Held{.down = count});
    moves += OptionsEntry != before;
  }
  EXPECT_EQ(moves, 3);
  // Down on count 1 would move if it were alone; up being held as well blocks it, so the line
  // reached above stays selected.
  frame(Held{.down = 1, .up = 5});
  EXPECT_EQ(OptionsEntry, OptKeyConfig2P);
}

TEST_F(OptionsTest, DecisionsOnTheOtherLines) {
  // A value that marks player 2's bindings: finding it in editConfig shows that the working copy
  // was filled from the right player.
  settings.keyConfig[1].decide = 50;
  OptionsEntry = OptKeyConfig2P;
  // A leftover state from an earlier visit; opening the key configuration has to start again at
  // the first capture.
  KeyConfigState = ConfirmDrop;
  EXPECT_EQ(frame(Held{.decide = 1}), std::vector<std::string>{"se2.wav"});
  EXPECT_EQ(MainMenuState, MenuKeyConfig2P);
  EXPECT_EQ(KeyConfigState, CaptureUp);
  EXPECT_EQ(editConfig.decide, 50);

  SetUp();
  OptionsEntry = OptKeyConfig1P;
  frame(Held{.decide = 1});
  EXPECT_EQ(MainMenuState, MenuKeyConfig1P);
  // After resetKeyConfig() 13 is player 1's pause binding, so the working copy came from player 1
  // this time.
  EXPECT_EQ(editConfig.pause, 13);

  SetUp();
  OptionsEntry = OptPadToggle;
  // The first text means the joypad is not used, the second one that it is used.
  EXPECT_TRUE(hasLine(drawnScreen(), "DrawString\tつかわない\t500\t400\t" + colourText() + "\t0"));
  frame(Held{.decide = 1});
  EXPECT_EQ(settings.p1UsesJoypad, 1);
  EXPECT_TRUE(hasLine(drawnScreen(), "DrawString\tつかう\t500\t400\t" + colourText() + "\t0"));
  frame(Held{.decide = 2});
  EXPECT_EQ(settings.p1UsesJoypad, 1) << "a held decide does not toggle again";
  frame(Held{.decide = 1});
  EXPECT_EQ(settings.p1UsesJoypad, 0);
  settings.p1UsesJoypad = 7;  // from a damaged save file: shown as on, toggled to 0
  EXPECT_TRUE(hasLine(drawnScreen(), "DrawString\tつかう\t500\t400\t" + colourText() + "\t0"));
  frame(Held{.decide = 1});
  EXPECT_EQ(settings.p1UsesJoypad, 0);

  SetUp();
  OptionsEntry = OptBack;
  EXPECT_EQ(frame(Held{.decide = 1}), std::vector<std::string>{"se2.wav"});
  EXPECT_EQ(MainMenuState, MenuInit);

  SetUp();
  EXPECT_TRUE(frame(Held{.decide = 1}).empty()) << "nothing to decide on a volume line";
  EXPECT_EQ(MainMenuState, MenuOptions);
}

TEST_F(OptionsTest, CancelLeavesFromAnyLineAndWinsOverADecision) {
  for (std::int32_t entry : {OptBgmVolume, OptSeVolume, OptKeyConfig1P, OptKeyConfig2P, OptBack, OptPadToggle}) {
    SetUp();
    OptionsEntry = entry;
    const auto effects = frame(Held{.cancel = 1});
    EXPECT_EQ(MainMenuState, MenuInit) << "entry " << entry;
    EXPECT_EQ(effects, std::vector<std::string>{"se3.wav"});
  }
  SetUp();
  OptionsEntry = OptKeyConfig1P;
  // Both effects in this order show that the decision is handled first and cancel after it, so
  // cancel's MenuInit replaces the key configuration state that the decision had set.
  EXPECT_EQ(frame(Held{.decide = 1, .cancel = 1}), (std::vector<std::string>{"se2.wav", "se3.wav"}));
  EXPECT_EQ(MainMenuState, MenuInit);
  // The main menu that follows is a fresh one.
  frame(Held{});
  // One more frame takes MenuInit through to MenuRun, with the selection back on the first entry
  // and not on the options.
  EXPECT_EQ(MainMenuState, MenuRun);
  EXPECT_EQ(MainMenuEntry, EntryOnePlayer);
}

TEST_F(OptionsTest, ClosingAKeyConfigurationLeavesTheCursorOnItsLine) {
  OptionsEntry = OptKeyConfig2P;
  frame(Held{.decide = 1});
  ASSERT_EQ(MainMenuState, MenuKeyConfig2P);
  // The key is given twice, as a raw keyboard count and as player 1's cancel count, the way a real
  // press of X would show up in both.
  buttonCounters.keyHeld[KEY_X] = 1;
  frame(Held{.cancel = 1});
  // X is still down on the next frame, so its count goes on to 2. Cancel acts on count 1, which is
  // why the options stay open.
  buttonCounters.keyHeld[KEY_X] = 2;
  ASSERT_EQ(MainMenuState, MenuOptions);
  frame(Held{.cancel = 2});
  EXPECT_EQ(MainMenuState, MenuOptions) << "the X that closed it does not leave the options too";
  EXPECT_EQ(OptionsEntry, OptKeyConfig2P);
  EXPECT_TRUE(hasLine(drawnScreen(), "DrawString\t→\t220\t350\t" + colourText() + "\t0"));
}

// 8 belongs to no line. The frame asks for the program to quit and ignores down, yet cancel and
// the volume levels do not depend on the line and still work.
TEST_F(OptionsTest, BadLineReportsButStillCancelsAndApplies) {
  OptionsEntry = 8;
  settings.bgmVolume = 100;
  frame(Held{.down = 1, .cancel = 1});
  EXPECT_EQ(quitRequested, 1);
  EXPECT_EQ(OptionsEntry, 8);
  EXPECT_EQ(MainMenuState, MenuInit);
  EXPECT_EQ(musicMix.bgmLevel, 255);
}

// The screen in drawing order; the bars are one pixel per percent.
TEST_F(OptionsTest, DrawsTheScreenWithBarsAndNumbers) {
  settings.bgmVolume = 0;
  settings.seVolume = 80;
  frame(Held{});
  const auto log = drawnScreen();
  const std::string c = colourText();
  // The lines are compared by position, so the order of drawing counts. It differs from the order
  // on screen: language, keyboard and name come after the back line, and the arrow is last. At 0 %
  // the bar is still drawn, with both edges at x 400; at 80 % it ends at 480.
  const std::vector<std::string> expected = {
      "DrawGraph\tTback.png\t0\t0\t0",
      "DrawGraph\topkaba.png\t0\t0\t1",
      "DrawString\tBGM音量\t250\t200\t" + c + "\t0",
      "DrawModiGraph\topber.png\t400\t207\t400\t207\t400\t223\t400\t223\t1",
      "DrawFormatString\t0%\t400\t200\t" + c,
      "DrawString\tSE音量\t250\t250\t" + c + "\t0",
      "DrawModiGraph\topber.png\t400\t257\t480\t257\t480\t273\t400\t273\t1",
      "DrawFormatString\t80%\t400\t250\t" + c,
      "DrawString\t1Pキーコンフィグ\t250\t300\t" + c + "\t0",
      "DrawString\t2Pキーコンフィグ\t250\t350\t" + c + "\t0",
      "DrawString\t1PのJoypadを\t250\t400\t" + c + "\t0",
      "DrawString\tつかわない\t500\t400\t" + c + "\t0",
      "DrawString\tもどる\t250\t450\t" + c + "\t0",
      "DrawString\t言語 / Language\t250\t100\t" + c + "\t0",
      "DrawString\t日本語\t560\t100\t" + c + "\t0",
      "DrawString\tキーボード設定\t250\t150\t" + c + "\t0",
      "DrawString\tネットでの名前\t250\t50\t" + c + "\t0",
      "DrawString\t（ログイン名）\t500\t50\t" + c + "\t0",
      "DrawString\t→\t220\t200\t" + c + "\t0",
  };
  // Must stop the test on a mismatch, since the loop below uses one index for both lists.
  ASSERT_EQ(log.size(), expected.size());
  for (std::size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i], expected[i]) << "operation " << i;
}

// Volumes come from the save file as they are. Outside 0..100 the number shows the value while
// the bar keeps within its 100 pixels, and the level computation stays defined.
TEST_F(OptionsTest, StoredVolumesOutOfRangeAreHarmless) {
  OptionsEntry = OptKeyConfig1P;  // neither volume line clamps on this frame
  settings.bgmVolume = INT_MAX;
  settings.seVolume = -20;
  frame(Held{});
  // INT_MAX * 255 / 100 does not fit in 32 bits, so the level is held at the largest value; the
  // sound's own volume is then limited to 255. For -20 the level is -51 and the sound is silent.
  EXPECT_EQ(musicMix.bgmLevel, INT32_MAX);
  EXPECT_EQ(soundVolume(assets.titleMusic), 255);
  EXPECT_EQ(musicMix.seLevel, -51);
  EXPECT_EQ(soundVolume(assets.seSlots[1]), 0);
  const auto log = drawnScreen();
  // The bar starts at x 400 and may end at 500 at most; the negative volume below gives a bar of
  // no width.
  EXPECT_TRUE(hasLine(log, "DrawModiGraph\topber.png\t400\t207\t500\t207\t500\t223\t400\t223\t1"));
  EXPECT_TRUE(hasLine(log, "DrawModiGraph\topber.png\t400\t257\t400\t257\t400\t273\t400\t273\t1"));
  EXPECT_TRUE(hasLine(log, "DrawFormatString\t-20%\t400\t250\t" + colourText()));
  settings.seVolume = INT_MIN;
  frame(Held{});
  EXPECT_EQ(musicMix.seLevel, INT32_MIN);

  // Visiting a volume line brings its value back into range.
  OptionsEntry = OptBgmVolume;
  frame(Held{});
  EXPECT_EQ(settings.bgmVolume, 100);
  OptionsEntry = OptSeVolume;
  // Left is pressed while the value is INT_MIN, where taking one more away would overflow; the
  // result has to be 0.
  frame(Held{.left = 1});
  EXPECT_EQ(settings.seVolume, 0);
}

}  // namespace
