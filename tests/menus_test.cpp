// The title screen, the main menu and the one-player setup menus.
#include "menus/menus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "app/scene.h"
#include "board/board.h"
#include "game_test_support.h"
#include "services/fade.h"
#include "services/music.h"

namespace {

// The name may stand anywhere in a logged line, so a test gives just the picture's file name and
// need not know the rest of the line, such as where it was drawn. An empty log gives false.
bool draws(const std::vector<std::string>& log, const std::string& picture) {
  return std::any_of(log.begin(), log.end(),
                     [&](const std::string& l) { return l.find(picture) != std::string::npos; });
}

// The scenes keep their state in globals, which outlive a test. SetUp resets just the buttons, the
// fade count and the scene, so each test must set TitleState, MainMenuState or SetupState itself
// before its first scene call; otherwise it would start wherever the test before it stopped.
class MenusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    playerButtons[0] = PlayerButtons{};
    playerButtons[1] = PlayerButtons{};
    fadeCount = 0;
    SceneId = Title;
  }
  // Runs the setup scene until it shows the menu of `state`, by setting the state directly.
  void setupAt(std::int32_t state, int entry) {
    // The entry has to be set along with the state, since the setup menus share one setupEntry and
    // an old value could lie outside the new menu's range.
    SetupState = state;
    setupEntry = entry;
    SceneId = PlaySetup;
  }
};

// One call runs TitleInit, the next 30 are the fade-in, and frame 1 is the first call after
// TitleState has become TitleRun. The prompt is looked for at the edges of its blinking: there at
// 20 and 39, gone at 40, back at 60.
TEST_F(MenusTest, PromptFirstShowsOnTheTwentiethRunFrameAndBlinks) {
  TitleState = TitleInit;
  titleScene();
  // The scene runs inside drawLogOf, so each draw log also moves the title on by one frame.
  for (int i = 0; i < 30; ++i) EXPECT_FALSE(draws(drawLogOf([] { titleScene(); }), "Tple.png"));
  ASSERT_EQ(TitleState, TitleRun);
  std::vector<int> shown;
  for (int frame = 1; frame <= 100; ++frame)
    if (draws(drawLogOf([] { titleScene(); }), "Tple.png")) shown.push_back(frame);
  // This must stop the test when nothing was shown, because front() on an empty vector is
  // undefined.
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), 20);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), 39), 1);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), 40), 0);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), 60), 1);
}

// The far faller moves 4 a frame and the near one 6, so the bounds are the respawn range plus one
// step: -1210 to -10 becomes -1206 to -6. Starting at 600.5 matters: the new height must be whole,
// which shows that it was chosen afresh and not shifted from the old one.
TEST_F(MenusTest, FallerBelowTheScreenRespawnsAboveAndMovesOnTheSameFrame) {
  TitleState = TitleInit;
  titleScene();
  // Forcing the run state skips the fade-in, so the very next call moves the fallers.
  TitleState = TitleRun;
  titleFar[3].y = 600.5;
  titleNear[7].y = 601.0;
  titleScene();
  EXPECT_GE(titleFar[3].y, -1210.0 + 4.0);
  EXPECT_LE(titleFar[3].y, -10.0 + 4.0);
  EXPECT_EQ(std::fmod(titleFar[3].y, 1.0), 0.0);
  EXPECT_NEAR(titleFar[3].angle - std::floor(titleFar[3].angle), 0.05, 1e-9) << "a whole angle, then one turn";
  EXPECT_EQ(titleFar[3].x, 40 + 80 * 3);
  EXPECT_GE(titleNear[7].y, -1620.0 + 6.0);
  EXPECT_LE(titleNear[7].y, -20.0 + 6.0);
}

// The second call is the first frame after TitleInit, well inside the 30 frames before TitleRun,
// so the press must leave the scene at the value SetUp gave it.
TEST_F(MenusTest, DecideDuringTheFadeInIsIgnored) {
  TitleState = TitleInit;
  titleScene();
  playerButtons[0].decide = 1;
  titleScene();
  EXPECT_EQ(SceneId, Title);
}

TEST_F(MenusTest, HoldingRightOnTheFirstEntryMovesAtOnceAndAgainAfterTwentyFourFrames) {
  MainMenuState = MenuInit;
  mainMenuScene();
  std::vector<std::pair<int, int>> moves;
  // A button's value is the number of frames it has been held. The test counts it up by hand: 1 is
  // the fresh press and 25 the first repeat, 24 frames later. Any move in between would add a pair
  // to the list and fail the comparison.
  for (int count = 1; count <= 30; ++count) {
    playerButtons[0].right = count;
    const int before = MainMenuEntry;
    mainMenuScene();
    if (MainMenuEntry != before) moves.emplace_back(count, MainMenuEntry);
  }
  // Right from the two-player entry leads on to the online entry.
  EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{1, EntryTwoPlayers}, {25, EntryOnline}}));
}

// Taken one after the other, the two moves would end on EntryEnd in either order: by way of
// EntryTwoPlayers or by way of EntryOptions. Ending on EntryOptions means that both are judged
// from the first entry and that the move down stands, while each still plays its sound.
TEST_F(MenusTest, RightAndDownTogetherOnTheFirstEntryEndOnOptionsWithTwoSounds) {
  MainMenuState = MenuInit;
  mainMenuScene();
  playerButtons[0].right = 1;
  playerButtons[0].down = 1;
  beginPassRecording(1);
  mainMenuScene();
  EXPECT_EQ(MainMenuEntry, EntryOptions);
  std::vector<std::string> played = playedSounds();
  EXPECT_EQ(std::count(played.begin(), played.end(), "se1.wav"), 2);
}

// Every single move of the main menu: the online entry sits right of the two-player entry; the
// other entries move as they always did, but right from the end entry leads to it too.
TEST_F(MenusTest, EveryMoveOfTheMainMenuWithTheOnlineEntry) {
  // The direction is a pointer to a member, so that one loop can press whichever button a row
  // names.
  struct Move {
    std::int32_t from;
    std::int32_t PlayerButtons::*direction;
    std::int32_t to;
  };
  // Five entries with four directions each give 20 rows. Rows with the same entry on both sides
  // are the edges, where the menu stays put and does not wrap. Moves need not be reversible: down
  // from EntryOnline leads to EntryEnd, but up from there leads to EntryTwoPlayers.
  const Move moves[] = {
      {EntryOnePlayer, &PlayerButtons::right, EntryTwoPlayers}, {EntryOnePlayer, &PlayerButtons::down, EntryOptions},
      {EntryOnePlayer, &PlayerButtons::left, EntryOnePlayer},   {EntryOnePlayer, &PlayerButtons::up, EntryOnePlayer},
      {EntryTwoPlayers, &PlayerButtons::right, EntryOnline},    {EntryTwoPlayers, &PlayerButtons::left, EntryOnePlayer},
      {EntryTwoPlayers, &PlayerButtons::down, EntryEnd},        {EntryTwoPlayers, &PlayerButtons::up, EntryTwoPlayers},
      {EntryOnline, &PlayerButtons::left, EntryTwoPlayers},     {EntryOnline, &PlayerButtons::down, EntryEnd},
      {EntryOnline, &PlayerButtons::right, EntryOnline},        {EntryOnline, &PlayerButtons::up, EntryOnline},
      {EntryOptions, &PlayerButtons::left, EntryOnePlayer},     {EntryOptions, &PlayerButtons::up, EntryOnePlayer},
      {EntryOptions, &PlayerButtons::right, EntryEnd},          {EntryOptions, &PlayerButtons::down, EntryOptions},
      {EntryEnd, &PlayerButtons::up, EntryTwoPlayers},          {EntryEnd, &PlayerButtons::left, EntryOptions},
      {EntryEnd, &PlayerButtons::right, EntryOnline},           {EntryEnd, &PlayerButtons::down, EntryEnd},
  };
  for (const Move& m : moves) {
    // MenuRun is set again for each row so that the entry given here is the one the scene moves
    // from, and the buttons are cleared so that the last row's direction is no longer held.
    MainMenuState = MenuRun;
    MainMenuEntry = m.from;
    playerButtons[0] = PlayerButtons{};
    playerButtons[0].*m.direction = 1;
    mainMenuScene();
    EXPECT_EQ(MainMenuEntry, m.to) << "from " << m.from;
  }
  // Deciding on the online entry changes the scene and also puts the menu back to MenuInit, so
  // that it is set up anew on the next visit.
  MainMenuState = MenuRun;
  MainMenuEntry = EntryOnline;
  playerButtons[0] = PlayerButtons{};
  playerButtons[0].decide = 1;
  SceneId = MainMenu;
  mainMenuScene();
  EXPECT_EQ(SceneId, OnlineMenu);
  EXPECT_EQ(MainMenuState, MenuInit);
}

TEST_F(MenusTest, EndEntryQuitsWithoutSound) {
  MainMenuState = MenuRun;
  MainMenuEntry = EntryEnd;
  playerButtons[0].decide = 1;
  beginPassRecording(1);
  mainMenuScene();
  EXPECT_EQ(SceneId, Quit);
  // The title music may be among the sounds of this pass; anything else counts as an effect. A
  // pass with no sound at all is fine too.
  for (const std::string& sound : playedSounds()) EXPECT_EQ(sound, "title.ogg") << "no effect plays";
}

// Entries run from 0 to 2 for the style, 0 to 4 for the difficulty and 0 to 6 for the music. Up
// from 0 gives the last one and down from the last gives 0; the final row is a plain step in the
// middle. Adding an entry to a menu changes its wrapping rows here.
TEST_F(MenusTest, SetupMenusWrap) {
  const struct {
    std::int32_t state;
    int entry;
    bool up;
    int expected;
  } cases[] = {
      {SetupStyle, 0, true, 2},       {SetupStyle, 2, false, 0}, {SetupDifficulty, 0, true, 4},
      {SetupDifficulty, 4, false, 0}, {SetupMusic, 6, false, 0}, {SetupMusic, 0, true, 6},
      {SetupMusic, 3, false, 4},
  };
  for (const auto& c : cases) {
    setupAt(c.state, c.entry);
    playerButtons[0] = PlayerButtons{};
    (c.up ? playerButtons[0].up : playerButtons[0].down) = 1;
    setupScene();
    EXPECT_EQ(setupEntry, c.expected) << "state " << c.state << " entry " << c.entry;
  }
}

// Decide is handled first and stores the choice, then cancel overrides where the menu goes: back
// to the style menu, not on to the SetupMusic set in setupAfterDifficulty.
TEST_F(MenusTest, DecideAndCancelTogetherWriteTheChoiceThenGoBack) {
  setupAt(SetupDifficulty, 2);
  boards[0].difficulty = 0;
  setupAfterDifficulty = SetupMusic;
  playerButtons[0].decide = 1;
  playerButtons[0].cancel = 1;
  setupScene();
  EXPECT_EQ(boards[0].difficulty, 2);
  EXPECT_EQ(SetupState, SetupStyle);

  // Both buttons are still pressed from the first half. Music entry 0 is the random one, so entry
  // 4 stands for pair 3.
  setupAt(SetupMusic, 4);
  musicMix.currentPair = 0;
  setupScene();
  EXPECT_EQ(musicMix.currentPair, 3);
  EXPECT_EQ(SetupState, SetupDifficulty) << "cancel wins and no fade starts";
  EXPECT_EQ(fadeCount, 0);
}

// Entry 0 draws one of the five pieces. The loop ends as soon as five different ones were seen;
// with even odds, missing one in 200 draws is practically impossible. Comparing the whole set also
// catches a piece outside 0 to 4.
TEST_F(MenusTest, RandomMusicReachesAllFivePieces) {
  std::set<int> seen;
  for (int i = 0; i < 200 && seen.size() < 5; ++i) {
    // Each decide moves the state on to SetupLeaveFromMusic, so the music menu has to be set up
    // again for every draw.
    setupAt(SetupMusic, 0);
    playerButtons[0] = PlayerButtons{};
    playerButtons[0].decide = 1;
    setupScene();
    ASSERT_EQ(SetupState, SetupLeaveFromMusic);
    seen.insert(musicMix.currentPair);
  }
  EXPECT_EQ(seen, (std::set<int>{0, 1, 2, 3, 4}));
}

TEST_F(MenusTest, LeavingFadesForThirtyFramesIntoTheChosenMode) {
  setupAt(SetupLeaveFromMusic, 1);
  setupNextScene = EndlessMode;
  playerButtons[0].decide = 1;  // ignored while leaving
  int frames = 0;
  // The limit of 100 keeps a fade that never ends from hanging the test; the count of 30 below
  // then fails instead.
  while (SceneId == PlaySetup && frames < 100) {
    setupScene();
    ++frames;
  }
  EXPECT_EQ(frames, 30);
  EXPECT_EQ(SceneId, EndlessMode);
  EXPECT_EQ(SetupState, SetupInit);
}

}  // namespace
