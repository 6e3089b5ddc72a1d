// The stage campaign played through the main loop from a cold start, with a player that
// reacts to what the game shows: the menus into stage 1, a pause, a top-out and a retry, a
// quit from the pause window, a quit from the game-over menu, and then all ten stages won
// (the test takes the opponents' lives away), the ending, the credits, the closing picture
// and the title with its music. The trace written on the way is read back for the states.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "app/frame.h"
#include "app/scene.h"
#include "board/board.h"
#include "menus/menus.h"
#include "modes/sequences.h"
#include "modes/stage.h"
#include "platform/harness.h"
#include "platform/platform.h"
#include "run_test_support.h"
#include "services/assets.h"
#include "services/music.h"
#include "services/settings.h"

namespace {

namespace fs = std::filesystem;

// What the player does in each visit to the stage mode.
enum Visit { PauseTopOutRetryWinQuit = 0, TopOutAndQuit = 1, WholeCampaign = 2, Done = 3 };
constexpr int kDifficulty[3] = {0, 3, 0};
// Where the pair of each won stage is steered, so that the kept stack stays low.
constexpr int kTargetColumn[10] = {0, 6, 2, 4, 0, 6, 2, 4, 0, 6};

struct Player {
  int visit = PauseTopOutRetryWinQuit;
  bool standInsReady = false;
  bool paused = false;
  bool resumed = false;
  int gameOvers = 0;
  int retries = 0;
  int wins = 0;
  int lastState = -1;
  int lastScene = -1;
  bool quitFromPause = false;
  bool quitFromGameOver = false;
  bool sawCredits = false;
  bool sawClosing = false;
  bool titleMusicAfterCampaign = false;
  bool retryWasClean = false;
  bool retrySlid = false;
  bool retryFullGoal = false;
  std::vector<int> bonusTotals;  // one per results screen of the whole campaign
  int pressAt = 0;
  std::uint8_t keys[256];

  // A fresh press (released in between); false when it must wait a pass.
  bool press(int pass, int key) {
    if (pass - pressAt < 2) return false;
    keys[key] = 1;
    pressAt = pass;
    return true;
  }

  // Boot found no data in the test folder: named silent sounds take the place of the music
  // and effects, so the sound operations read as in the game.
  void installStandInSounds() {
    const char* music[5][2] = {{"tumi.ogg", "tumiH.ogg"},
                               {"marsh.ogg", "marshH.ogg"},
                               {"panic.ogg", "panicH.ogg"},
                               {"kaze.ogg", "kazeH.ogg"},
                               {"yunagi.ogg", "yunagiH.ogg"}};
    for (int i = 0; i < 5; ++i) {
      assets.bgm[i].normal = registerSilentSound(music[i][0]);
      assets.bgm[i].hurried = registerSilentSound(music[i][1]);
    }
    assets.titleMusic = registerSilentSound("title.ogg");
    const char* effects[11] = {"se2.wav", "se1.wav", "se2.wav", "se3.wav", "se4.wav", nullptr,
                               "se6.wav", "se7.wav", "se8.wav", "se9.wav", "se10.wav"};
    for (int slot = 0; slot < 11; ++slot)
      if (effects[slot]) assets.seSlots[slot] = registerSilentSound(effects[slot]);
    standInsReady = true;
  }

  void menus(int pass) {
    if (SceneId == Title && TitleState == TitleRun) press(pass, KEY_Z);
    if (SceneId == MainMenu && MainMenuState == MenuRun) press(pass, KEY_Z);   // "ひとりで遊ぶ"
    if (SceneId == PlaySetup && SetupState == SetupStyle) press(pass, KEY_Z);  // "普通に遊ぶ"
    if (SceneId == PlaySetup && SetupState == SetupDifficulty) {
      if (setupEntry < kDifficulty[visit])
        press(pass, KEY_DOWN);
      else if (setupEntry == kDifficulty[visit])
        press(pass, KEY_Z);
    }
  }

  // Drops pairs as fast as the board allows.
  void drop(int pass) { keys[KEY_DOWN] = static_cast<std::uint8_t>(pass % 2); }

  void play(int pass) {
    const StageRun& s = stageRun;
    const Board& b = boards[0];
    if (visit == PauseTopOutRetryWinQuit && !paused && s.playFrames > 30) {
      paused = press(pass, KEY_SPACE);
      return;
    }
    if (visit == PauseTopOutRetryWinQuit && wins == 1) {
      if (s.playFrames > 20) press(pass, KEY_SPACE);  // the second stage: pause and leave
      return;
    }
    const bool winning = visit == WholeCampaign || (visit == PauseTopOutRetryWinQuit && gameOvers == 1);
    if (!winning) {  // pile pairs up in the middle until the board tops out
      if (s.playFrames > 10) drop(pass);
      if (pass % 29 == 0) press(pass, KEY_Z);
      return;
    }
    // One pair a stage, steered aside and dropped; the opponent falls once it has landed
    // (before any extra row could rise).
    if (b.state == BoardState::Fall) {
      const int column = b.piece.pivot.column();
      const int target = kTargetColumn[s.number % 10];
      if (column > target)
        press(pass, KEY_LEFT);
      else if (column < target)
        press(pass, KEY_RIGHT);
      else
        drop(pass);
    }
    if ((b.state == BoardState::Rise || b.state == BoardState::RiseWait) && s.playFrames > 1) boards[1].life = 0;
  }

  void step(int pass) {
    std::memset(keys, 0, sizeof keys);
    if (!standInsReady && SceneId != Boot) installStandInSounds();
    if (SceneId != StageMode) {
      if (lastScene == StageMode && visit == WholeCampaign && SceneId == Title) visit = Done;
      if (visit == Done && SceneId == Title) {
        for (const SoundOp& op : passSoundOps())
          if (op.op == "play" && op.file == "title.ogg") titleMusicAfterCampaign = true;
      } else {
        menus(pass);
      }
    } else {
      observe();
      act(pass);
    }
    lastScene = SceneId;
    lastState = SceneId == StageMode ? ModeState : -1;
    setScriptedInput(keys, 0, 0);
  }

  // Facts checked on the way, on the first pass of a state.
  void observe() {
    const StageRun& s = stageRun;
    if (lastState == StageRetry && ModeState == StageCardsIn) {
      bool empty = true;
      for (const auto& column : boards[0].cells)
        for (const Cell& cell : column) empty = empty && !cell.occupied();
      retryWasClean = empty && boards[0].score == 0 && s.current == s.number;
    }
    if (retries == 1 && wins == 0 && ModeState == StageCardsIn && s.portrait.y != -300.0) retrySlid = true;
    if (retries == 1 && wins == 0 && lastState == StageIntroPause && ModeState == StageCardsOut)
      retryFullGoal = boards[1].life == currentGoal();
    if (lastState == StageGameOver && ModeState == StageRetry) ++retries;
    if (lastState == StagePlay && ModeState == StageGameOver) ++gameOvers;
    if (lastState == StageClear && ModeState == StageResults) ++wins;
    if (lastState == StageResults && ModeState != StageResults) bonusTotals.push_back(static_cast<int>(s.bonus.total));
    if (ModeState == StageCredits) sawCredits = true;
    if (ModeState == StageClosing) sawClosing = true;
  }

  void act(int pass) {
    switch (ModeState) {
      case StagePlay:
        play(pass);
        break;
      case StagePaused:
        if (!resumed) {
          resumed = press(pass, KEY_Z);
        } else if (pauseMenu.cursor == 0) {
          press(pass, KEY_DOWN);
        } else if (press(pass, KEY_Z)) {
          quitFromPause = true;
          visit = TopOutAndQuit;
        }
        break;
      case StageGameOver:
        if (gameOverSequence.step != 2 || gameOverSequence.menuY > 310.0) break;
        if (visit == PauseTopOutRetryWinQuit) {
          press(pass, KEY_Z);  // retry
        } else if (gameOverSequence.cursor == 0) {
          press(pass, KEY_DOWN);
        } else if (press(pass, KEY_Z)) {
          quitFromGameOver = true;
          visit = WholeCampaign;
        }
        break;
      case StageResults:
        if (stageRun.resultsStep == 1 && pass % 10 == 0) press(pass, KEY_Z);
        break;
      case StageCredits:
      case StageClosing:
        if (pass % 10 == 0) press(pass, KEY_Z);
        break;
      default:
        break;
    }
  }
};

struct TracePass {
  int pass, scene, modeState, number, goal;
  bool hasStage, hasSeed;
};

std::vector<TracePass> readTrace(const fs::path& path) {
  std::vector<TracePass> passes;
  std::ifstream in(path);
  std::string line;
  const std::regex head(R"(^\{"pass":(\d+),"scene":(\d+),"modeState":(\d+))");
  const std::regex stage(R"("stage":\{"number":(\d+),"current":\d+,"goal":(\d+))");
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, head)) continue;
    TracePass p{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), -1, -1, false, false};
    std::smatch s;
    if (std::regex_search(line, s, stage)) {
      p.hasStage = true;
      p.number = std::stoi(s[1]);
      p.goal = std::stoi(s[2]);
    }
    p.hasSeed = line.find("\"seed\":") != std::string::npos;
    passes.push_back(p);
  }
  return passes;
}

// The stage mode's states in the order they ran, with the number of passes each lasted.
struct StateRun {
  int state, passes, number, goal;
};

std::vector<StateRun> stateRuns(const std::vector<TracePass>& trace) {
  std::vector<StateRun> runs;
  for (const TracePass& p : trace) {
    if (p.scene != StageMode) {
      if (!runs.empty() && runs.back().state != -1) runs.push_back(StateRun{-1, 0, -1, -1});
      continue;
    }
    if (runs.empty() || runs.back().state != p.modeState) runs.push_back(StateRun{p.modeState, 0, p.number, p.goal});
    runs.back().passes += 1;
  }
  return runs;
}

TEST(StageCampaign, PlayedFromColdStartToTheTitleWithPauseTopOutRetryAndQuits) {
  ScratchRun run("stage");
  const fs::path tracePath = run.dir() / "trace.jsonl";

  Player player;
  RunOptions options;
  options.frames = 40000;
  options.trace = std::fopen(tracePath.string().c_str(), "w");
  ASSERT_NE(options.trace, nullptr);
  options.feedInput = [&](int pass) {
    player.step(pass);
    if (player.titleMusicAfterCampaign) quitRequested = 1;
  };
  ASSERT_EQ(runGame(options), 0);
  std::fclose(options.trace);

  EXPECT_TRUE(player.paused);
  EXPECT_TRUE(player.resumed);
  EXPECT_EQ(player.gameOvers, 2);
  EXPECT_EQ(player.retries, 1);
  EXPECT_TRUE(player.retryWasClean) << "a retry empties the board and sets the score to 0";
  EXPECT_FALSE(player.retrySlid) << "no portrait slide after a retry";
  EXPECT_TRUE(player.retryFullGoal);
  EXPECT_TRUE(player.quitFromPause);
  EXPECT_TRUE(player.quitFromGameOver);
  EXPECT_EQ(player.wins, 11) << "stage 1 in the first visit, then all ten";
  ASSERT_EQ(player.bonusTotals.size(), 11u);
  for (int total : player.bonusTotals) EXPECT_GE(total, 333);
  EXPECT_TRUE(player.sawCredits);
  EXPECT_TRUE(player.sawClosing);
  EXPECT_TRUE(player.titleMusicAfterCampaign) << "the title scene starts its music";
  EXPECT_GT(settings.stageBest, 0);

  const std::vector<TracePass> trace = readTrace(tracePath);
  ASSERT_FALSE(trace.empty());
  for (const TracePass& p : trace) {
    EXPECT_TRUE(p.hasSeed) << "pass " << p.pass;
    EXPECT_EQ(p.hasStage, p.scene == StageMode) << "pass " << p.pass;
  }
  const std::vector<StateRun> runs = stateRuns(trace);

  // The last visit: ten stages of cards, intro, unveil, play, clear and results, then the end.
  // A trace line shows the state a pass ended in, so the pass that completes the closing fade
  // is the title scene's first line.
  ASSERT_EQ(trace.back().scene, Title);
  ASSERT_EQ(runs.back().state, -1);
  const std::size_t visitEnd = runs.size() - 1;
  std::size_t visitStart = visitEnd;
  while (visitStart > 0 && runs[visitStart - 1].state != -1) --visitStart;
  std::vector<int> states;
  for (std::size_t i = visitStart; i < visitEnd; ++i) states.push_back(runs[i].state);
  std::vector<int> expected = {StageStart, StageSettle, StageFadeIn};
  for (int stage = 0; stage < 10; ++stage)
    for (int s : {StageCardsIn, StageIntroPause, StageCardsOut, StageUnveil, StagePlay, StageClear, StageResults})
      expected.push_back(s);
  for (int s : {StageEnding, StageCreditsIn, StageCredits, StageCreditsOut, StageClosingIn, StageClosing})
    expected.push_back(s);
  expected.push_back(StageClosingOut);
  EXPECT_EQ(states, expected);

  // Fixed lengths, in passes, wherever the game counts them; the goals.
  int stage = 0;
  for (std::size_t i = visitStart; i < visitEnd; ++i) {
    const StateRun& r = runs[i];
    switch (r.state) {
      case StageStart:
      case StageSettle:
        EXPECT_EQ(r.passes, 1);
        break;
      case StageFadeIn:
      case StageUnveil:
        EXPECT_EQ(r.passes, 30) << r.state;
        break;
      case StageIntroPause:
        EXPECT_EQ(r.passes, 31);
        EXPECT_EQ(r.number, stage);
        break;
      case StageCardsOut:
        EXPECT_EQ(r.goal, stageGoal(kDifficulty[WholeCampaign], stage)) << "stage " << stage;
        break;
      case StageClear:
      case StageEnding:
      case StageCreditsIn:
      case StageCreditsOut:
      case StageClosingIn:
      case StageClosingOut:
        EXPECT_EQ(r.passes, 60) << r.state;
        break;
      case StageResults:
        ++stage;
        break;
      default:
        break;
    }
  }
  EXPECT_EQ(stage, 10);

  // The earlier visits: the retry and both ways out are 30-pass fades.
  int retries = 0, leaves = 0;
  for (std::size_t i = 0; i < visitStart; ++i) {
    const StateRun& r = runs[i];
    if (r.state == StageRetry) {
      EXPECT_EQ(r.passes, 30);
      ++retries;
    }
    if (r.state == StageLeaveFromPause || r.state == StageLeaveFromGameOver) {
      EXPECT_EQ(r.passes, 30) << r.state;
      EXPECT_EQ(runs[i + 1].state, -1);
      ++leaves;
    }
  }
  EXPECT_EQ(retries, 1);
  EXPECT_EQ(leaves, 2);
  if (::testing::Test::HasFailure()) run.keep();
}

}  // namespace
