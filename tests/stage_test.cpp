// The stage mode frame by frame: goals, the intro with its cards and portrait slide, the
// damage portrait and the gauge, the order of the play step, the clear bonus and its cap,
// the results screen, the ending, the credits and the closing picture.
#include "modes/stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/scene.h"
#include "app/trace.h"
#include "board/board.h"
#include "game_test_support.h"
#include "modes/modes.h"
#include "modes/sequences.h"
#include "services/fade.h"
#include "services/music.h"
#include "services/settings.h"
#include "services/texts.h"

namespace {

// Passing 0 to rfind allows a match at position 0 alone, so the rest of the line is not scanned.
// An empty prefix matches any line.
bool startsWith(const std::string& line, const std::string& prefix) { return line.rfind(prefix, 0) == 0; }

// Position of the first line that starts with `prefix`, or -1.
int find(const std::vector<std::string>& log, const std::string& prefix) {
  // The log keeps call order, so a smaller index means drawn earlier and therefore lying beneath.
  // The tests compare two results for layering and check against 0 for presence.
  for (std::size_t i = 0; i < log.size(); ++i)
    if (startsWith(log[i], prefix)) return static_cast<int>(i);
  return -1;
}

// The string ends in a tab, which closes the last number and lets a test append the blend column,
// as in rota("Fl.png", 648, 320) + "add:234".
std::string rota(const std::string& picture, int x, int y) {
  return "DrawRotaGraph\t" + picture + "\t" + std::to_string(x) + "\t" + std::to_string(y) + "\t1\t0\t1\t0\t";
}

// The trailing tab keeps y 64 from also matching 640, and lets a test append the colour that
// follows. The credits test writes ::text to reach the global function of the same name instead of
// this one.
std::string text(const std::string& op, const std::string& what, int x, int y) {
  return op + "\t" + what + "\t" + std::to_string(x) + "\t" + std::to_string(y) + "\t";
}

// The mode keeps its state in globals, so the fixture resets them before each test. Tests then
// steer the run by writing those globals, call stageModeScene() once per frame and read the
// globals, the draw log or the recorded sounds back.
class StageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    playerButtons[0] = PlayerButtons{};
    playerButtons[1] = PlayerButtons{};
    boards[0] = Board{};
    boards[1] = Board{};
    stageRun = StageRun{};
    settings.stageBest = 0;
    musicMix = MusicMix{};
    // This is the full volume the music tests expect: after the crossing hurriedVolume stands at
    // 60 and normalVolume at 0.
    musicMix.bgmLevel = 60;
    fadeCount = 0;
    pressureFlag = 0;
    quitRequested = 0;
    SceneId = StageMode;
    ModeState = StageStart;
    // An arbitrary but recognisable handle: the results test looks for this 7 in the font column
    // of the lines drawn with the large font.
    assets.fontLarge = 7;
  }

  // fadeCount is global, so a test that stops in the middle of a fade would otherwise hand it on
  // to whatever runs next.
  void TearDown() override { fadeCount = 0; }

  // Starts the mode on `difficulty` and runs it up to its first frame of `state`.
  void startAndRunTo(int difficulty, int state) {
    // The difficulty has to be in place before the first frame runs, because the opening frames
    // work out the goals and the opponent's life from it.
    boards[0].difficulty = static_cast<std::uint8_t>(difficulty);
    runTo(state);
  }

  // Runs frames until the mode enters `state`; the frame count, or -1 when it never does.
  int runTo(int state, int limit = 2000) {
    // The state is compared before a frame is run, so the result is 0 when the mode is already
    // there, and on return the first frame of `state` is still to come. Tests that have already
    // run one frame of a 60-frame phase therefore expect 59.
    for (int frames = 0; frames < limit; ++frames) {
      if (ModeState == state) return frames;
      stageModeScene();
    }
    return -1;
  }

  // One frame with the first player's decide pressed (held for one frame).
  void frameWithDecide() {
    // decide acts as a press while it is 1; the results test sets 2 for a button still held. It
    // goes back to 0 so that later frames see no second press.
    playerButtons[0].decide = 1;
    stageModeScene();
    playerButtons[0].decide = 0;
  }
};

TEST(StageGoals, BaseValuesDividedByFourLessTheDifficulty) {
  struct Case {
    int difficulty, stage;
    std::int32_t goal;
  };
  // Whole-number division drops the remainder: stage 0 has a base of 25000, so difficulty 1 gives
  // 25000 / 3 = 8333. Stage 9 has 80000, giving 80000 / 3 = 26666, and stage 4 has 50000, halved
  // to 25000 on difficulty 2.
  const Case cases[] = {{0, 0, 6250},  {1, 0, 8333},  {2, 0, 12500}, {3, 0, 25000},
                        {0, 9, 20000}, {1, 9, 26666}, {3, 9, 80000}, {2, 4, 25000}};
  for (const Case& c : cases) EXPECT_EQ(stageGoal(c.difficulty, c.stage), c.goal) << c.difficulty << "/" << c.stage;
}

TEST_F(StageTest, FirstStageOpensWithItsCardsAndMusicAndNoSlide) {
  boards[0].difficulty = 1;
  std::vector<std::string> log = drawLogOf([&] {
    stageModeScene();  // start
    stageModeScene();  // settle
  });
  EXPECT_TRUE(log.empty()) << "the first two frames draw nothing";
  EXPECT_EQ(ModeState, StageFadeIn);
  // The second board's life is the opponent's life and starts at the goal of the stage, here 25000
  // / 3.
  EXPECT_EQ(boards[1].life, 8333);
  EXPECT_EQ(stageRun.goals[9], 26666);
  EXPECT_EQ(musicMix.currentPair, 2);

  EXPECT_EQ(runTo(StageCardsIn), 30);
  int arrival = 0;
  while (ModeState == StageCardsIn) {
    log = drawLogOf([&] { stageModeScene(); });
    // At y -300 the current opponent is drawn 620 lower, at 320, and the next one waits above the
    // screen. That is the resting position, so an unchanged y means no slide.
    EXPECT_EQ(stageRun.portrait.y, -300.0) << "no slide on the first stage";
    ++arrival;
  }
  EXPECT_EQ(stageRun.stagechX, 625.0);
  EXPECT_EQ(stageRun.stagechnX, 175.0);
  EXPECT_LT(find(log, rota("stagechn0.png", 175, 480)), find(log, rota("stagech0.png", 625, 300)))
      << "while arriving the name card lies under the stage card";
  EXPECT_GT(arrival, 30);

  EXPECT_EQ(runTo(StageCardsOut), 31) << "the intro pause lasts 31 frames";
  log = drawLogOf([&] { stageModeScene(); });
  // The order is reversed on the way out: the stage card now comes first in the log and lies under
  // the name card.
  EXPECT_LT(find(log, "DrawRotaGraph\tstagech0.png"), find(log, "DrawRotaGraph\tstagechn0.png"));
  EXPECT_GT(runTo(StageUnveil), 10);
  EXPECT_EQ(stageRun.stagechX, 1000.0);
  EXPECT_EQ(stageRun.stagechnX, -200.0);

  for (int frame = 1; frame <= 30; ++frame) {
    // Starting a new recording drops the sounds of the frame before, so the comparison below sees
    // this frame alone. Both tracks have to start in the same frame.
    beginPassRecording(frame);
    stageModeScene();
    const bool started = playedSounds() == std::vector<std::string>{"panic.ogg", "panicH.ogg"};
    EXPECT_EQ(started, frame == 30) << "the music starts as the unveil completes, frame " << frame;
  }
  EXPECT_EQ(ModeState, StagePlay);
}

TEST_F(StageTest, StageChangeSlidesTheNextOpponentInWhileTheCardsArrive) {
  startAndRunTo(0, StagePlay);
  boards[1].life = 0;
  // Level 5 is the portrait of an opponent with no life left. Setting both levels gives a settled
  // picture, with no change that would count as a new hit.
  stageRun.portrait.level = stageRun.portrait.previousLevel = 5;
  // `number` names the stage being entered, while `current` stays on the beaten one until the
  // intro begins. During the slide the two differ, which is how both opponents can be on screen.
  stageRun.number = 1;  // as the results screen leaves
  ModeState = StageCardsIn;
  std::vector<double> ys;
  std::vector<std::string> log;
  while (ModeState == StageCardsIn) {
    log = drawLogOf([&] { stageModeScene(); });
    ys.push_back(stageRun.portrait.y);
    // The tenth frame is somewhere in mid-slide, where both pictures must be drawn 620 pixels
    // apart.
    if (ys.size() == 10) {
      const int y = static_cast<int>(stageRun.portrait.y);
      EXPECT_GE(find(log, rota("st01_00.png", 648, y)), 0) << "the next opponent, unhurt, comes in from above";
      EXPECT_GE(find(log, rota("st00_05.png", 648, y + 620)), 0) << "the beaten one leaves at the bottom";
    }
  }
  // Stops the test if the slide was too short for the tenth-frame checks to have run, and
  // guarantees that ys is not empty before its first and last elements are read.
  ASSERT_GT(ys.size(), 10u);
  EXPECT_TRUE(std::is_sorted(ys.begin(), ys.end()));
  EXPECT_GT(ys[0], -300.0);
  EXPECT_EQ(ys.back(), 320.0);
  EXPECT_GE(find(log, rota("st01_00.png", 648, 320)), 0);

  // The intro's first frame starts the new stage: the picture jumps back, unchanged on screen.
  beginPassRecording(1);
  // `current` moves on to stage 1 in the same frame as y returns to -300. The new opponent, drawn
  // at y 320 until now as the next one, is then drawn at -300 + 620 = 320 as the current one, so
  // nothing jumps.
  log = drawLogOf([&] { stageModeScene(); });
  EXPECT_EQ(stageRun.current, 1);
  EXPECT_EQ(stageRun.portrait.y, -300.0);
  EXPECT_GE(find(log, rota("st01_00.png", 648, 320)), 0);
  EXPECT_EQ(boards[1].life, 35000 / 4);
  EXPECT_EQ(musicMix.currentPair, 4);
  // The beaten opponent's life of 0 would mean pressure; the refilled life must clear the flag.
  EXPECT_EQ(pressureFlag, 0);
  EXPECT_TRUE(playedSounds().empty()) << "the level going back to 0 is no hit";
}

TEST_F(StageTest, DamageLevelsFollowTheLifeWithTheirSoundsPressureAndHurriedMusic) {
  startAndRunTo(0, StagePlay);  // EASY: 6250
  struct Step {
    std::int32_t life;
    std::int32_t level;
    const char* sound;
    bool pressure;
  };
  // Single precision decides the boundaries: exactly 80 %, 40 % and 20 % step up, exactly
  // 60 % (60.0000038 in floats) does not.
  const Step steps[] = {
      {6250, 0, nullptr, false},   {5001, 0, nullptr, false}, {5000, 1, "se6.wav", false}, {3750, 1, nullptr, false},
      {3749, 2, "se6.wav", false}, {2501, 2, nullptr, false}, {2500, 3, "se6.wav", true},  {1251, 3, nullptr, true},
      {1250, 4, "se6.wav", true},  {1, 4, nullptr, true},     {0, 5, "se7.wav", true},
  };
  // The rows must stay in falling order, since a sound is expected just where the level differs
  // from that of the row before.
  for (const Step& step : steps) {
    boards[1].life = step.life;
    // Cleared for each row, so that a 1 found afterwards was set by this call and not left by the
    // previous one.
    musicMix.hurry = 0;
    beginPassRecording(1);
    stagePortraitUpdate();
    EXPECT_EQ(stageRun.portrait.level, step.level) << step.life;
    EXPECT_EQ(playedSounds(), step.sound ? std::vector<std::string>{step.sound} : std::vector<std::string>{})
        << step.life;
    EXPECT_EQ(pressureFlag, step.pressure ? 1 : 0) << step.life;
    EXPECT_EQ(musicMix.hurry, step.pressure ? 1 : 0) << step.life;
    if (step.sound) {
      EXPECT_EQ(stageRun.portrait.flash, 255);
    }
  }
  // The flash decays by a twelfth and shakes the picture while it is strong.
  stageRun.portrait.shakeX = stageRun.portrait.shakeY = 0;
  // The life is still 0, so the level does not change and no new flash starts. In whole numbers
  // 255 / 12 is 21, which leaves 255 - 21 = 234.
  stagePortraitUpdate();
  EXPECT_EQ(stageRun.portrait.flash, 234);
  EXPECT_EQ(stageRun.portrait.shakeX, 3);
  EXPECT_EQ(stageRun.portrait.shakeY, 5);
  const auto log = drawLogOf([] { stagePortraitDraw(); });
  // The shake moves the opponent from (648, 320) to (651, 325), while the flash picture below
  // stays at the unshaken place.
  EXPECT_GE(find(log, rota("st00_05.png", 651, 325)), 0);
  EXPECT_GE(find(log, rota("Fl.png", 648, 320) + "add:234"), 0);
}

TEST_F(StageTest, HurriedMusicHoldsFromFortyPercentEvenWithACalmBoard) {
  startAndRunTo(0, StagePlay);
  // Exactly 40 % of 6250, the highest life that reaches level 3 and with it the hurried music.
  boards[1].life = 2500;
  boards[0].danger = 0;
  for (int frame = 0; frame < 60; ++frame) stageModeScene();
  EXPECT_EQ(musicMix.hurry, 1);
  EXPECT_EQ(pressureFlag, 1);
  EXPECT_EQ(static_cast<int>(musicMix.hurriedVolume), 60) << "the crossing takes 60 frames";
  EXPECT_EQ(musicMix.normalVolume, 0.0);
}

TEST_F(StageTest, GaugeTrailsTheLifeAndKeepsOnePixelForALivingOpponent) {
  startAndRunTo(3, StagePlay);
  stageRun.current = 9;  // 80000
  struct Case {
    std::int32_t life, shown;
    int right;
  };
  // The full bar is 193 pixels wide, from 304 to 497. Half the life gives 96.5, cut to 96, so 400.
  // A life of 100 would give less than one pixel and is raised to one, 305; at 0 the bar is empty.
  const Case cases[] = {{80000, 80000, 497}, {40000, 40000, 400}, {100, 100, 305}, {1, 1, 305}, {0, 0, 304}};
  for (const Case& c : cases) {
    boards[1].life = c.life;
    // The shown value starts equal to the life, so the trailing has no gap to close and the width
    // depends on the row alone.
    stageRun.lifeShown = c.shown;
    const auto log = drawLogOf([] { stageHudDraw(); });
    const std::string gauge = "DrawModiGraph\tlife.png\t304\t480\t" + std::to_string(c.right) + "\t480\t" +
                              std::to_string(c.right) + "\t512\t304\t512\t";
    EXPECT_GE(find(log, gauge), 0) << c.life;
    EXPECT_LT(find(log, gauge), find(log, "DrawGraph\t1p_life.png")) << "the cover lies over the bar";
  }
  boards[1].life = 0;
  stageRun.lifeShown = 80000;
  stageHudDraw();
  EXPECT_EQ(stageRun.lifeShown, 60000) << "a quarter of the gap per frame";

  // The best score follows the shown score, digits at y 64; the chain in red at (390, 154).
  boards[0].shownScore = 1234;
  boards[0].chain = 3;
  const auto log = drawLogOf([] { stageHudDraw(); });
  EXPECT_EQ(settings.stageBest, 1234);
  // The digits stand 24 pixels apart: the last one of 1234 is at 486 and the first one at 486 - 3
  // * 24 = 414.
  EXPECT_GE(find(log, text("DrawFormatString", "4", 486, 64)), 0);
  EXPECT_GE(find(log, text("DrawFormatString", "1", 414, 64)), 0);
  EXPECT_GE(find(log, text("DrawFormatString", "3", 390, 154) + std::to_string(assets.accentColour)), 0);
}

// A board about to bring in a pair (between pairs at the end of this frame).
void betweenPairs(Board& b) {
  b.state = BoardState::Start;
  b.stateTimer = 0;
}

// A board whose spawn point is blocked without a match: it tops out this frame.
void toppingOut(Board& b) {
  // The two blocks sit two half-rows apart, one block height, and have different colours, so they
  // cannot clear each other.
  b.cells[3][0] = Cell::make(CellKind::Block, 0);
  b.cells[3][2] = Cell::make(CellKind::Block, 1);
  b.state = BoardState::Spawn;
}

TEST_F(StageTest, PlayStepPrefersPauseOverClearOverGameOver) {
  struct Case {
    bool topOut, defeated, pause;
    std::int32_t next;
  };
  const Case cases[] = {
      {false, false, false, StagePlay},    {false, true, false, StageClear}, {false, true, true, StagePaused},
      {true, false, false, StageGameOver}, {true, true, false, StageClear},  {true, false, true, StagePaused},
  };
  for (const Case& c : cases) {
    // The framework calls SetUp once per test, not once per row, so each row resets the globals
    // itself.
    SetUp();
    startAndRunTo(0, StagePlay);
    boardInit(boards[0]);
    if (c.topOut)
      toppingOut(boards[0]);
    else
      betweenPairs(boards[0]);
    boards[1].life = c.defeated ? 0 : 10;
    playerButtons[0].pause = c.pause ? 1 : 0;
    beginPassRecording(1);
    stageModeScene();
    EXPECT_EQ(ModeState, c.next) << c.topOut << c.defeated << c.pause;
    const auto sounds = playedSounds();
    // Counted instead of comparing the whole list, so other sounds of the same frame do not
    // matter.
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "se2.wav"), c.pause ? 1 : 0);
  }
}

TEST_F(StageTest, DefeatWaitsForTheBoardBetweenPairsAndCountsTheRestOfTheChain) {
  startAndRunTo(0, StagePlay);
  Board& b = boards[0];
  boardInit(b);
  // Two blue blocks side by side at half-row 28; once they go, the yellow one above falls
  // onto the yellow one below: a two-step chain.
  b.cells[0][30] = Cell::make(CellKind::Block, 2);
  b.cells[0][28] = Cell::make(CellKind::Block, 1);
  b.cells[0][26] = Cell::make(CellKind::Block, 2);
  b.cells[1][30] = Cell::make(CellKind::Block, 3);
  b.cells[1][28] = Cell::make(CellKind::Block, 1);
  b.state = BoardState::Match;
  b.stateTimer = 0;
  // Less than the 88 points of the first chain step, so the opponent falls while the second step
  // is still to come.
  boards[1].life = 50;
  int frames = 0;
  bool defeatedWhileChaining = false;
  while (ModeState == StagePlay && frames < 1000) {
    stageModeScene();
    ++frames;
    if (boards[1].life == 0 && ModeState == StagePlay) defeatedWhileChaining = true;
  }
  ASSERT_EQ(ModeState, StageClear);
  EXPECT_TRUE(defeatedWhileChaining);
  EXPECT_EQ(b.state, BoardState::Spawn);
  EXPECT_EQ(b.score, 88 + 176) << "both chain steps count";
  EXPECT_EQ(stageRun.maxChain, 2);

  // No further pair comes in while the stage ends.
  const Piece pair = b.piece;
  beginPassRecording(1);
  EXPECT_EQ(runTo(StageResults), 60) << "the clear fades for 60 frames";
  EXPECT_EQ(b.state, BoardState::Spawn);
  EXPECT_EQ(b.piece.pivot.word, pair.pivot.word);
  EXPECT_EQ(b.piece.pivot.kind(), 0u);

  stageModeScene();  // the first results frame adds the bonus
  // Stage 0 on difficulty 0 multiplies by 1, so the stage points equal the 88 + 176 gained.
  EXPECT_EQ(stageRun.bonus.stagePoints, 264);
  EXPECT_EQ(b.score, 264 + stageRun.bonus.total);
}

TEST_F(StageTest, ClearFadesTheMusicAndDimsTheBoardButNotThePortrait) {
  startAndRunTo(0, StagePlay);
  boardInit(boards[0]);
  betweenPairs(boards[0]);
  boards[1].life = 1;
  // Longer than the 60-frame crossing, so the hurried track is at full volume when the clear
  // begins. A life of 1 keeps the opponent alive but under pressure.
  for (int frame = 0; frame < 90; ++frame) stageModeScene();
  ASSERT_EQ(ModeState, StagePlay);
  EXPECT_EQ(musicMix.hurriedVolume, 60.0);
  boards[1].life = 0;
  // After 90 frames the board may be busy with a pair. Setting Start again puts it between pairs,
  // where a defeat is accepted.
  boards[0].state = BoardState::Start;
  stageModeScene();
  ASSERT_EQ(ModeState, StageClear);
  std::vector<std::string> log;
  for (int frame = 1; frame <= 60; ++frame) {
    beginPassRecording(frame);
    log = drawLogOf([] { stageModeScene(); });
    if (frame == 1) {
      EXPECT_LT(find(log, "DrawGraph\tFblack.png"), find(log, "DrawRotaGraph\tst00_05.png"))
          << "the portrait is drawn over the darkening";
    }
  }
  EXPECT_EQ(ModeState, StageResults);
  int stops = 0;
  // Each frame began a new recording, so these are the operations of the last fade frame alone;
  // `log` likewise holds its drawing.
  for (const SoundOp& op : passSoundOps())
    if (op.op == "stop") ++stops;
  EXPECT_GE(stops, 2);
  EXPECT_GE(find(log, "DrawGraph\tFblack.png\t0\t0\t1\talpha:125"), 0);
}

TEST(ClearBonus, FormulasAndTheirEdges) {
  struct Case {
    int stage, difficulty;
    std::int64_t gained;
    std::int32_t frames, chain;
    std::int64_t stagePoints, base, time, chainBonus;
  };
  // The expected values fit whole-number formulas. Base is 300 + points / 10. Time is 3 + K /
  // (seconds + 1) * (points / 200), with K 120 on stages 0 and 1 and 600 on stage 9. Chain is 30 +
  // (chain / 2 + 1) * (points / 100). In the first row 3600 frames are 60 s, so 120 / 61 = 1 and 3
  // + 31 = 34; the chain gives 30 + 2 * 62 = 154.
  const Case cases[] = {
      // The worked example: 34 + 154 + 925.
      {0, 0, 6250, 3600, 3, 6250, 925, 34, 154},
      // A clear within the first second takes the largest time multiple; 59 frames are 0 s.
      {0, 0, 6250, 0, 0, 6250, 925, 3 + 120 * 31, 30 + 62},
      {0, 0, 6250, 59, 1, 6250, 925, 3 + 120 * 31, 30 + 62},
      {0, 0, 6250, 60, 2, 6250, 925, 3 + 60 * 31, 30 + 2 * 62},
      // The multiple reaches 0 at 120 s on stage 1 and at 600 s on stage 10.
      {1, 0, 1000, 119 * 60, 0, 1000, 400, 3 + 1 * 5, 30 + 10},
      {1, 0, 1000, 120 * 60, 0, 1000, 400, 3, 30 + 10},
      {9, 3, 1000, 599 * 60, 4, 22000, 2500, 3 + 110, 30 + 3 * 220},
      {9, 3, 1000, 600 * 60, 4, 22000, 2500, 3, 30 + 3 * 220},
      // Multipliers: NORMAL stage 2 is trunc(2 * 3 * 0.5) = 3, HARD stage 3 is trunc(3 * 5 * 0.5) = 7.
      {1, 1, 100, 6000, 0, 300, 330, 3 + 1 * 1, 30 + 3},
      {3, 2, 100, 6000, 0, 700, 370, 3 + 2 * 3, 30 + 7},
  };
  for (const Case& c : cases) {
    const ClearBonus b = clearBonus(c.stage, c.difficulty, c.gained, c.frames, c.chain);
    EXPECT_EQ(b.stagePoints, c.stagePoints) << c.stage << "/" << c.frames;
    EXPECT_EQ(b.base, c.base) << c.stage << "/" << c.frames;
    EXPECT_EQ(b.time, c.time) << c.stage << "/" << c.frames;
    EXPECT_EQ(b.chain, c.chainBonus) << c.stage << "/" << c.frames;
    EXPECT_EQ(b.total, c.base + c.time + c.chainBonus);
  }
  EXPECT_EQ(clearBonus(0, 0, 6250, 3600, 3).total, 1113);
}

TEST(ClearBonus, HugeStagesNeitherWrapNorPassTheScoreCap) {
  // LUNATIC's tenth stage multiplies by 22; a stage worth 200 million points gives stage
  // points past 32 bits, and the time bonus multiplies them again.
  const ClearBonus b = clearBonus(9, 3, 200000000, 0, 10);
  EXPECT_EQ(b.stagePoints, 4400000000LL);
  EXPECT_EQ(b.time, 3 + 600LL * 22000000);
  EXPECT_EQ(b.chain, 30 + 6LL * 44000000);
  EXPECT_EQ(b.base, 440000300LL);
  EXPECT_GT(b.total, 0);
}

TEST_F(StageTest, BonusComesOnTheFirstResultsFrameAndTheScoreStopsAtItsCap) {
  startAndRunTo(3, StagePlay);
  stageRun.current = stageRun.number = 9;
  // The stage is credited with the score gained since its start: 200000100 - 100 = 200000000, the
  // same amount as in the test above.
  stageRun.scoreAtStart = 100;
  boards[0].score = 200000100;
  boards[0].shownScore = 200000100;
  ModeState = StageResults;
  frameWithDecide();  // the press on the first frame does not skip the bonus
  EXPECT_EQ(stageRun.resultsStep, 1);
  EXPECT_EQ(stageRun.bonus.stagePoints, 4400000000LL);
  EXPECT_EQ(boards[0].score, SCORE_MAX);
  EXPECT_EQ(ModeState, StageResults);
  // Gives the shown score time to count up to the real one; the best score follows the shown
  // value.
  for (int frame = 0; frame < 200; ++frame) stageModeScene();
  EXPECT_EQ(boards[0].shownScore, SCORE_MAX);
  EXPECT_EQ(settings.stageBest, SCORE_MAX);
  EXPECT_EQ(ModeState, StageResults) << "the screen waits for a press";

  // After the tenth stage the ending follows, not an eleventh stage.
  frameWithDecide();
  EXPECT_EQ(ModeState, StageEnding);
  EXPECT_EQ(stageRun.number, 9);
  // The step must be back at 0 when the screen is left, or the next results would not add their
  // bonus.
  EXPECT_EQ(stageRun.resultsStep, 0);
}

TEST_F(StageTest, ResultsLeadToTheNextStagesCards) {
  startAndRunTo(0, StagePlay);
  ModeState = StageResults;
  stageModeScene();
  playerButtons[0].decide = 2;  // still held from before: no press
  stageModeScene();
  EXPECT_EQ(ModeState, StageResults);
  frameWithDecide();
  EXPECT_EQ(ModeState, StageCardsIn);
  EXPECT_EQ(stageRun.number, 1);
  EXPECT_EQ(stageRun.current, 0);
}

TEST_F(StageTest, ResultsScreenShowsEveryLineInItsPlaceAndFont) {
  startAndRunTo(1, StagePlay);
  stageRun.current = 2;
  // 3690 frames are 61.5 seconds; the half is dropped and the screen shows 61.
  stageRun.playFrames = 61 * 60 + 30;
  stageRun.maxChain = 4;
  stageRun.bonus = ClearBonus{0, 925, 34, 154, 1113};
  const auto log = drawLogOf([] { resultsDraw(); });
  const std::string white = std::to_string(assets.textColour);
  const std::vector<std::string> expected = {
      "DrawString\tクリアボーナス\t20\t100\t" + white + "\t0\t",
      "DrawString\t難易度　NORMAL\t100\t130\t" + white + "\t0\t",
      "DrawFormatStringToHandle\t3ステージクリア\t20\t200\t" + white + "\t7\t",
      "DrawFormatStringToHandle\t+925\t250\t230\t" + white + "\t7\t",
      "DrawFormatStringToHandle\tクリアタイム　61秒\t20\t280\t" + white + "\t7\t",
      "DrawFormatStringToHandle\t+34\t250\t310\t" + white + "\t7\t",
      "DrawFormatStringToHandle\t最大連鎖　　4連鎖\t20\t360\t" + white + "\t7\t",
      "DrawFormatStringToHandle\t+154\t250\t390\t" + white + "\t7\t",
      "DrawString\tNEXT→\t200\t500\t" + white + "\t0\t",
  };
  // The sizes must agree before the loop, which indexes the log by the expected lines.
  ASSERT_EQ(log.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(startsWith(log[i], expected[i])) << log[i];

  boards[0].difficulty = 7;  // no line for a difficulty outside the four
  EXPECT_EQ(drawLogOf([] { resultsDraw(); }).size(), expected.size() - 1);
}

TEST_F(StageTest, EndingCreditsAndClosingPictureLeadToTheTitle) {
  startAndRunTo(0, StagePlay);
  stageRun.number = stageRun.current = 9;
  ModeState = StageEnding;
  // The recording is not restarted in this test, so the last check covers all frames from here to
  // the title.
  beginPassRecording(1);
  auto log = drawLogOf([] { stageModeScene(); });
  EXPECT_GE(find(log, "DrawString\tクリアボーナス"), 0) << "the last results stay while the screen darkens";
  EXPECT_GE(find(log, "DrawGraph\tFblack.png\t0\t0\t1\talpha:0"), 0);
  EXPECT_EQ(runTo(StageCreditsIn), 59);

  log = drawLogOf([] { stageModeScene(); });
  const std::vector<std::string> credits = {
      text("DrawString", "企画・プログラム", 150, 80),
      text("DrawString", ::text(kCreditNames[0]), 300, 110),
      text("DrawString", "グラフィック・ジャケット", 150, 210),
      text("DrawString", ::text(kCreditNames[1]), 300, 240),
      text("DrawString", "音楽", 150, 340),
      text("DrawString", ::text(kCreditNames[2]), 300, 370),
  };
  for (std::size_t i = 0; i < credits.size(); ++i) EXPECT_TRUE(startsWith(log[i], credits[i])) << log[i];
  EXPECT_GE(find(log, "DrawGraph\tFblack.png\t0\t0\t1\talpha:255"), 0);
  EXPECT_EQ(runTo(StageCredits), 59);
  for (int frame = 0; frame < 100; ++frame) stageModeScene();
  EXPECT_EQ(ModeState, StageCredits) << "only a press moves on";
  frameWithDecide();
  // The frame with the press just begins the fade; the 60 frames after it carry it out. Nothing of
  // the fade has run yet, hence 60 and not 59.
  EXPECT_EQ(runTo(StageClosingIn), 60);
  log = drawLogOf([] { stageModeScene(); });
  EXPECT_TRUE(startsWith(log[0], rota("ThankYou.png", 400, 300)));
  EXPECT_EQ(runTo(StageClosing), 59);
  stageModeScene();
  EXPECT_EQ(ModeState, StageClosing);
  frameWithDecide();
  // One frame short of the full fade, to show that the scene changes on the 60th frame and no
  // earlier.
  for (int frame = 0; frame < 59; ++frame) stageModeScene();
  EXPECT_EQ(SceneId, StageMode);
  stageModeScene();
  EXPECT_EQ(SceneId, Title);
  // The next scene reads the same ModeState, so it has to be handed over at its first state.
  EXPECT_EQ(ModeState, 0);
  for (const SoundOp& op : passSoundOps()) EXPECT_NE(op.op, "play") << "no music after the last clear";
}

TEST_F(StageTest, UnknownStateEndsTheRun) {
  ModeState = 11;
  stageModeScene();
  EXPECT_EQ(quitRequested, 1);
}

}  // namespace

namespace {

std::string traceLine() {
  std::FILE* file = std::tmpfile();
  beginPassRecording(5);
  writeTraceLine(file, 5);
  // A stream that has been written must be repositioned before it is read, and reading has to
  // start at the beginning.
  std::rewind(file);
  std::string line;
  // The line may be longer than the buffer, above all with the cells in it; the loop joins the
  // pieces until fgets finds nothing more.
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, file)) line += buffer;
  // Closing a file from tmpfile also deletes it.
  std::fclose(file);
  return line;
}

TEST_F(StageTest, TraceCarriesTheStageObjectSeedsAndWithTheOptionTheCells) {
  startAndRunTo(0, StagePlay);
  boards[0].seed = 4242;
  boards[0].cells[2][30] = Cell::make(CellKind::Block, 1);
  // The stage points are larger than 32 bits, so the trace must print them with their full width.
  stageRun.bonus = ClearBonus{4400000000LL, 440000300, 3, 30, 440000333};
  std::string line = traceLine();
  EXPECT_NE(line.find("\"seed\":4242"), std::string::npos);
  EXPECT_NE(line.find(",\"stage\":{\"number\":0,\"current\":0,\"goal\":6250,\"introWait\":31,\"playFrames\":0,"),
            std::string::npos)
      << line;
  EXPECT_NE(line.find("\"bonus\":{\"stagePoints\":4400000000,\"base\":440000300,\"time\":3,\"chain\":30,"
                      "\"total\":440000333},\"level\":0,\"previousLevel\":0,\"flash\":0,\"lifeShown\":"),
            std::string::npos)
      << line;
  EXPECT_EQ(line.find("\"cells\""), std::string::npos);

  traceCells = true;
  line = traceLine();
  // Reset right after the call, because the fixture does not touch this global and later tests
  // expect traces without cells.
  traceCells = false;
  // Column 2 holds the blue block at half-row 30: word 1 | kind 1 << 5 = 33.
  std::string column2 = "[";
  for (int r = 0; r < 32; ++r) column2 += std::string(r ? "," : "") + (r == 30 ? "33" : "0");
  column2 += "]";
  EXPECT_NE(line.find("\"cells\":[[0,"), std::string::npos);
  EXPECT_NE(line.find("]," + column2 + ",["), std::string::npos) << line.substr(0, 600);
  EXPECT_NE(line.find("\"next\":[" + std::to_string(boards[0].nextPiece.pivot.word) + ","), std::string::npos);

  // The stage data is still filled in at this point, so leaving the object out must depend on the
  // scene and not on empty values.
  SceneId = EndlessMode;
  EXPECT_EQ(traceLine().find("\"stage\""), std::string::npos) << "only while the stage mode runs";
}

}  // namespace
