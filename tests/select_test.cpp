// The two-player character select: both players choosing at once, the confirmations, the
// shared life and music menus and the fade into the match.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/scene.h"
#include "board/board.h"
#include "cpu/cpu.h"
#include "game_test_support.h"
#include "menus/menus.h"
#include "modes/bots.h"
#include "services/fade.h"
#include "services/music.h"
#include "services/texts.h"

namespace {

// Drives the character select one frame at a time by setting the shared button globals, calling
// selectScene and reading back the sounds, the draw log and the scene's global state. The fixture
// brings the scene from SelectInit to SelectChoose, so a test starts with two people choosing.
// From there the tests walk through the confirmations, the life menu, the music menu and the fade
// into the match. Button values are hold counts: 1 is a fresh press, and larger numbers are frames
// held.
int countOf(const std::vector<std::string>& sounds, const std::string& name) {
  return static_cast<int>(std::count(sounds.begin(), sounds.end(), name));
}

class SelectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    playerButtons[0] = PlayerButtons{};
    playerButtons[1] = PlayerButtons{};
    fadeCount = 0;
    SceneId = CharacterSelect;
    SelectState = SelectInit;
    // The joypads have to be set before selectScene runs in SelectInit, because that pass settles
    // whether the second side is a person or the computer.
    setScriptedJoypads(true, true);  // two people, each with a joypad
    selectScene();
    ASSERT_EQ(SelectState, SelectChoose);
  }

  // One frame with these buttons; returns the sounds it started.
  std::vector<std::string> frame(const PlayerButtons& p1, const PlayerButtons& p2 = PlayerButtons{}) {
    // The buttons stay set after the call. A test that then calls selectScene directly runs
    // another frame with the same presses unless it clears them first.
    playerButtons[0] = p1;
    playerButtons[1] = p2;
    beginPassRecording(0);
    selectScene();
    return playedSounds();
  }

  static PlayerButtons decide() { return PlayerButtons{0, 0, 0, 0, 1, 0, 0}; }
  static PlayerButtons cancel() { return PlayerButtons{0, 0, 0, 0, 0, 1, 0}; }

  void confirmBoth() {
    frame(decide(), decide());
    // A failed ASSERT leaves just this helper; the calling test carries on.
    ASSERT_EQ(selectPlayers[0].confirmed, 1);
    ASSERT_EQ(selectPlayers[1].confirmed, 1);
  }

  // Runs idle frames until the life menu opens; returns how many it took.
  int framesUntilLife(int limit = 100) {
    for (int n = 1; n <= limit; ++n) {
      frame(PlayerButtons{});
      if (SelectState == SelectLife) return n;
    }
    // The limit keeps a menu that does not open from hanging the test: -1 then fails the
    // comparison with the expected count.
    return -1;
  }
};

// The hold count is fed in by hand, and a move is due whenever count - 1 is a multiple of 16.
// Starting on 8 makes three moves enough to cross the end of the list of ten.
TEST_F(SelectTest, HeldDownMovesOnePortraitAtOnceThenEverySixteenFramesAndWraps) {
  selectPlayers[1].chosenCharacter = 8;
  std::vector<int> moved;
  for (int count = 1; count <= 40; ++count) {
    const int before = selectPlayers[1].chosenCharacter;
    PlayerButtons p2{};
    p2.down = count;
    frame(PlayerButtons{}, p2);
    if (selectPlayers[1].chosenCharacter != before) moved.push_back(count);
  }
  EXPECT_EQ(moved, (std::vector<int>{1, 17, 33}));
  EXPECT_EQ(selectPlayers[1].chosenCharacter, 1) << "8 -> 9 -> 0 -> 1";
  EXPECT_EQ(selectPlayers[0].chosenCharacter, 0) << "player 1 did not move";
}

TEST_F(SelectTest, FramesSlideInFromTheTopOntoTheFirstPortrait) {
  frame(PlayerButtons{});
  EXPECT_GT(selectPlayers[0].frameY, 0.0);
  for (int i = 0; i < 40; ++i) frame(PlayerButtons{});
  // The comparison is exact, so the slide has to land on 75 and not merely come close to it.
  EXPECT_EQ(selectPlayers[0].frameY, 75.0);
  EXPECT_EQ(selectPlayers[1].frameY, 75.0);
}

TEST_F(SelectTest, ConfirmingWritesTheChoiceAndPlayerOnesFrameLiesOnTop) {
  PlayerButtons p1{};
  p1.right = 1;  // level 1
  frame(p1);
  frame(decide(), decide());
  EXPECT_EQ(matchSetup.character[0], 0);
  EXPECT_EQ(matchSetup.character[1], 0);
  EXPECT_EQ(boards[0].difficulty, 1);
  EXPECT_EQ(boards[1].difficulty, 0);
  const auto log = drawLogOf([] { selectScene(); });
  // Gives the index of the first log line holding the name, or log.size() when there is none. A
  // smaller index means drawn earlier and so lying underneath, which matters here because both
  // players stand on portrait 0.
  const auto at = [&](const std::string& name) {
    return std::find_if(log.begin(), log.end(),
                        [&](const std::string& l) { return l.find(name) != std::string::npos; }) -
           log.begin();
  };
  EXPECT_LT(at("CHwaku2P.png"), at("CHwaku1P.png"));
  EXPECT_LT(at("pira001.png"), static_cast<long>(log.size())) << "a confirmed player stands in pose 1";
}

TEST_F(SelectTest, BothConfirmedForThirtyOneFramesOpensTheLifeMenuAndACancelRestartsTheCount) {
  confirmBoth();  // the frame of the second confirmation counts as the first
  // The confirming frame and these 19 make 20 counted frames. The cancel sets the count to 0, the
  // new decide counts as 1, and 30 idle frames bring it to 31. Had the 20 been kept, the menu
  // would open far sooner.
  for (int i = 0; i < 19; ++i) frame(PlayerButtons{});
  frame(PlayerButtons{}, cancel());
  EXPECT_EQ(selectPlayers[1].confirmed, 0);
  EXPECT_EQ(bothConfirmedFrames, 0);
  frame(PlayerButtons{}, decide());
  EXPECT_EQ(framesUntilLife(), 30) << "31 frames in all with both confirmed";
}

TEST_F(SelectTest, AConfirmedPlayerCannotMove) {
  frame(decide());
  PlayerButtons p1{};
  p1.down = 1;
  p1.right = 1;
  frame(p1);
  EXPECT_EQ(selectPlayers[0].chosenCharacter, 0);
  EXPECT_EQ(selectPlayers[0].chosenLevel, 0);
}

TEST_F(SelectTest, DecideAndCancelTogetherWriteTheChoiceThenLeaveUnconfirmed) {
  PlayerButtons p1{};
  p1.down = 1;
  frame(p1);
  PlayerButtons both = decide();
  both.cancel = 1;
  // The decision takes effect although the same frame cancels it: character 1 reaches matchSetup,
  // yet the player ends unconfirmed and the scene goes back to the main menu. SelectState returns
  // to SelectInit so that the next visit sets itself up afresh.
  const auto sounds = frame(both);
  EXPECT_EQ(matchSetup.character[0], 1);
  EXPECT_EQ(countOf(sounds, "se3.wav"), 2);
  EXPECT_EQ(selectPlayers[0].confirmed, 0);
  EXPECT_EQ(SceneId, MainMenu);
  EXPECT_EQ(SelectState, SelectInit);
}

TEST_F(SelectTest, DialTurnsBackThreeQuartersFromLevelThreeToZero) {
  PlayerButtons left{};
  left.left = 1;
  frame(left);  // 0 wraps to 3
  ASSERT_EQ(selectPlayers[0].chosenLevel, 3);
  // The dial needs time to come to rest, as the exact comparison below and the sixth measured
  // after it both start from its resting angle.
  for (int i = 0; i < 60; ++i) frame(PlayerButtons{});
  // A quarter turn, pi / 2, for each of the four positions, so level 3 rests at about 4.712
  // radians.
  const double step = 1.5707963267945;
  EXPECT_EQ(selectPlayers[0].dialAngle, 3 * step);
  PlayerButtons right{};
  right.right = 1;
  const auto sounds = frame(right);
  EXPECT_EQ(countOf(sounds, "se4.wav"), 1);
  EXPECT_EQ(selectPlayers[0].chosenLevel, 0);
  // From 4.712 the first frame takes off 0.785 and leaves 3.927. The dial runs back through three
  // quarters instead of going on one quarter to a full turn.
  EXPECT_NEAR(selectPlayers[0].dialAngle, 3 * step - 3 * step / 6.0, 1e-12) << "a sixth of the way back";
  int frames = 1;
  // The cap of 100 frames ends the loop if the angle does not reach exactly 0.0, and the check
  // after it then fails.
  while (selectPlayers[0].dialAngle != 0.0 && frames < 100) {
    const double before = selectPlayers[0].dialAngle;
    frame(PlayerButtons{});
    ++frames;
    EXPECT_LT(selectPlayers[0].dialAngle, before);
  }
  EXPECT_EQ(selectPlayers[0].dialAngle, 0.0) << "snaps within 0.2 radians";
}

TEST_F(SelectTest, LifeAndMusicMenusTakeBothPlayersMovesFromTheStartingLine) {
  confirmBoth();
  ASSERT_EQ(framesUntilLife(), 30);
  selectEntry = 2;
  PlayerButtons up{}, down{};
  up.up = 1;
  down.down = 1;
  auto sounds = frame(up, down);
  EXPECT_EQ(countOf(sounds, "se1.wav"), 2);
  // Both moves start from entry 2: up gives 1, down gives 3, and the later write stands. Applied
  // one after the other they would cancel out and leave 2.
  EXPECT_EQ(selectEntry, 3) << "the down move is applied last";
  frame(PlayerButtons{}, decide());  // player 2 picks 100000
  EXPECT_EQ(SelectState, SelectMusic);
  // Life is one shared choice, so player 2's decision sets both sides' maximum and both boards'
  // current life.
  EXPECT_EQ(matchSetup.lifeMax[0], 100000);
  EXPECT_EQ(matchSetup.lifeMax[1], 100000);
  EXPECT_EQ(boards[0].life, 100000);
  EXPECT_EQ(boards[1].life, 100000);
  EXPECT_EQ(selectEntry, 0);

  sounds = frame(up);  // "ランダム" wraps to "もどる"
  // One step up from entry 0 lands on 6, the last of seven entries.
  EXPECT_EQ(selectEntry, 6);
  frame(decide());
  EXPECT_EQ(SelectState, SelectLife) << "もどる leads back to the life menu";
  frame(PlayerButtons{}, cancel());
  EXPECT_EQ(SelectState, SelectChoose) << "cancel in the life menu leads back to the characters";
  EXPECT_EQ(selectPlayers[0].confirmed, 0);
  EXPECT_EQ(selectPlayers[1].confirmed, 0);
}

TEST_F(SelectTest, MusicDecisionFadesTheTitleMusicAndTheScreenIntoTheMatch) {
  confirmBoth();
  ASSERT_EQ(framesUntilLife(), 30);
  frame(decide());
  PlayerButtons down{};
  down.down = 1;
  frame(PlayerButtons{}, down);
  frame(PlayerButtons{}, down);  // "MarshLantern"
  PlayerButtons p2decide = decide();
  frame(PlayerButtons{}, p2decide);
  // Entry 0 is the random choice, so entry 2 selects pair 1.
  EXPECT_EQ(musicMix.currentPair, 1);
  ASSERT_EQ(SelectState, SelectLeave);
  // The music is started here so that the last check means something: leaving has to stop it, or
  // the loop would play on into the match.
  PlaySoundMem(assets.titleMusic, PLAYTYPE_LOOP, 1);
  // The scene holds for 29 frames of fading and changes on the 30th.
  for (int i = 0; i < 29; ++i) {
    frame(decide(), decide());  // presses are ignored while leaving
    EXPECT_EQ(SceneId, CharacterSelect);
  }
  frame(PlayerButtons{});
  EXPECT_EQ(SceneId, VersusMode);
  EXPECT_EQ(SelectState, SelectInit);
  EXPECT_EQ(CheckSoundMem(assets.titleMusic), 0);
}

// Alone at the keyboard: the computer takes the second side, player 1 chooses for it after
// choosing for themselves, and cancel steps back one confirmation at a time.
TEST_F(SelectTest, WithoutASecondJoypadPlayerOneChoosesForTheComputer) {
  setScriptedJoypads(true, false);
  // The fixture already set the scene up for two people, so it has to pass through SelectInit
  // again to notice the missing joypad.
  SelectState = SelectInit;
  selectScene();
  ASSERT_TRUE(secondPlayerIsCpu);
  PlayerButtons down{};
  down.down = 1;
  PlayerButtons right{};
  right.right = 1;
  frame(down);  // player 1 on character 1
  frame(decide());
  EXPECT_EQ(selectPlayers[0].confirmed, 1);
  // Player 1 is confirmed now, so the same buttons steer the computer's side, and player 1's own
  // character stays on 1.
  frame(down);
  frame(PlayerButtons{});
  frame(down);  // the computer on character 2...
  frame(right);
  frame(PlayerButtons{});
  frame(right);  // ...at level 2
  EXPECT_EQ(selectPlayers[0].chosenCharacter, 1);
  EXPECT_EQ(selectPlayers[1].chosenCharacter, 2);
  EXPECT_EQ(selectPlayers[1].chosenLevel, 2);
  frame(decide());
  EXPECT_EQ(matchSetup.character[1], 2);
  EXPECT_EQ(boards[1].difficulty, 2);
  frame(cancel());
  EXPECT_EQ(selectPlayers[1].confirmed, 0) << "the computer's choice is withdrawn first";
  EXPECT_EQ(selectPlayers[0].confirmed, 1);
  frame(cancel());
  EXPECT_EQ(selectPlayers[0].confirmed, 0) << "then player 1's own";
  EXPECT_EQ(SceneId, CharacterSelect);
  frame(decide());
  frame(decide());
  // The second decide completes the pair and counts as the first frame, which leaves 30 idle ones.
  EXPECT_EQ(framesUntilLife(), 30);
  const auto log = drawLogOf([] { selectScene(); });
  EXPECT_TRUE(std::none_of(log.begin(), log.end(),
                           [](const std::string& l) { return l.find("CHwaku2P") != std::string::npos; }));
}

TEST_F(SelectTest, SpaceHandsTheSecondSideToTheComputerAndBack) {
  ASSERT_FALSE(secondPlayerIsCpu) << "two joypads: two people";
  frame(PlayerButtons{}, decide());
  PlayerButtons pause{};
  pause.pause = 1;
  frame(pause);
  EXPECT_TRUE(secondPlayerIsCpu);
  EXPECT_EQ(selectPlayers[1].confirmed, 0) << "the side starts its choice over";
  // frame() left the pause press in place, and drawLogOf runs the scene once more. Without this
  // the second pass would hand the side straight back to a person.
  playerButtons[0] = PlayerButtons{};
  auto log = drawLogOf([] { selectScene(); });
  const auto shows = [&](const char* name) {
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(name) != std::string::npos; });
  };
  EXPECT_TRUE(shows("CHwakuCPU.png"));
  EXPECT_TRUE(shows("CHcpu.png"));
  PlayerButtons p2down{};
  p2down.down = 1;
  frame(PlayerButtons{}, p2down);
  EXPECT_EQ(selectPlayers[1].chosenCharacter, 0) << "the second joypad no longer steers that side";
  frame(pause);
  EXPECT_FALSE(secondPlayerIsCpu);
  frame(PlayerButtons{}, p2down);
  // The same press that was ignored a moment ago moves the portrait from 0 to 1, now that a person
  // holds the side again.
  EXPECT_EQ(selectPlayers[1].chosenCharacter, 1);
}

}  // namespace

namespace {

// The computer's strength follows its dial, named under its side; the strongest position brings
// the chain planner.
TEST_F(SelectTest, TheComputersStrengthIsNamedAtEachDialPosition) {
  setScriptedJoypads(true, false);
  SelectState = SelectInit;
  selectScene();
  ASSERT_TRUE(secondPlayerIsCpu);
  const Text names[4] = {Text::CpuStrength0, Text::CpuStrength1, Text::CpuStrength2, Text::CpuStrength4};
  // The last dial position gives level 4, not 3, so a dial value has to go through cpuLevelOfDial
  // before it is used as a strength.
  const int levels[4] = {0, 1, 2, 4};
  for (int dial = 0; dial < 4; ++dial) {
    SCOPED_TRACE(dial);
    selectPlayers[1].chosenLevel = dial;
    const auto log = drawLogOf([] { selectScene(); });
    const std::string name = text(names[dial]);
    EXPECT_TRUE(
        std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(name) != std::string::npos; }));
    EXPECT_EQ(cpuLevelOfDial(dial), levels[dial]);
  }
}

}  // namespace
