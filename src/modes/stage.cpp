// The stage mode: board 1 against ten opponents in a row. Every point scored comes off the
// opponent's life (kept in board 2's `life`); a stage is won once that life is 0 while the
// board is between pairs. The stack stays from one stage to the next.
#include "modes/stage.h"

#include <cmath>

#include "board/board.h"
#include "input/input.h"
#include "modes/board_draw.h"
#include "modes/mode_common.h"
#include "modes/modes.h"
#include "modes/sequences.h"
#include "platform/platform.h"
#include "services/assets.h"
#include "services/fade.h"
#include "services/music.h"
#include "services/scene_state.h"
#include "services/settings.h"

StageRun stageRun{};

namespace {

constexpr std::int32_t kBaseGoals[kStageCount] = {25000, 35000, 40000, 45000, 50000, 55000, 60000, 65000, 70000, 80000};
// Music pair of each stage.
constexpr std::int32_t kStageMusic[kStageCount] = {2, 4, 4, 3, 3, 2, 3, 1, 4, 0};

// Stage cards: the stage card comes in from the left to x 625 and leaves to the right; the
// opponent's name card comes from the right to x 175 and leaves to the left.
constexpr double kCardY = 300.0, kNameCardY = 480.0;
constexpr double kCardShown = 625.0, kNameCardShown = 175.0;
constexpr double kCardGone = 1000.0, kNameCardGone = -200.0;
constexpr double kCardStart = -200.0, kNameCardStart = 1000.0;

// The portrait's centre rests above the screen; the visible picture hangs 620 pixels below
// it, at y 320. A stage change slides the centre down to 320, bringing the next opponent in
// from the top while the beaten one leaves at the bottom.
constexpr double kPortraitX = 648.0;
constexpr double kPortraitRest = -300.0;
constexpr double kPortraitSlid = 320.0;
constexpr int kVisibleOffset = 620;

// The life gauge lies at y 480; its length goes by the percentage left, in single precision.
constexpr int kGaugeTop = 480;
constexpr float kGaugeScale = -1.93f;

constexpr int kIntroFrames = 29;  // the intro pause leaves once its counter has passed this

// Tables are indexed by stage numbers that stay 0..9; the clamp keeps a bad value inside them.
int stageIndex(std::int32_t stage) { return stage < 0 ? 0 : stage >= kStageCount ? kStageCount - 1 : stage; }

// Moves a card or the portrait a twelfth of the way to its target; true once within a pixel.
bool glide(double& value, double target) {
  if (std::fabs(target - value) > 1.0) {
    value += (target - value) / 12.0;
    return false;
  }
  return true;
}

// Cards in (and, on a stage change, the portrait slide); 1 once everything has arrived.
int cardsArrive() {
  StageRun& s = stageRun;
  const bool slide = s.current != s.number;
  const bool card = glide(s.stagechX, kCardShown);
  const bool name = glide(s.stagechnX, kNameCardShown);
  const bool portrait = slide && glide(s.portrait.y, kPortraitSlid);
  if (!card && !name && !portrait) return 0;
  s.stagechX = kCardShown;
  s.stagechnX = kNameCardShown;
  if (slide) s.portrait.y = kPortraitSlid;
  return 1;
}

int cardsLeave() {
  StageRun& s = stageRun;
  const bool card = glide(s.stagechX, kCardGone);
  const bool name = glide(s.stagechnX, kNameCardGone);
  if (!card && !name) return 0;
  s.stagechX = kCardGone;
  s.stagechnX = kNameCardGone;
  return 1;
}

void drawCard(int picture, double x, double y) {
  DrawRotaGraph(static_cast<int>(x), static_cast<int>(y), 1.0, 0.0, picture, 1, 0);
}

// While arriving the name card lies under the stage card; afterwards over it.
void drawCards(bool arriving) {
  const StageRun& s = stageRun;
  const int n = stageIndex(s.number);
  if (arriving) {
    drawCard(assets.stageIntroName[n], s.stagechnX, s.stagechnY);
    drawCard(assets.stageIntro[n], s.stagechX, s.stagechY);
  } else {
    drawCard(assets.stageIntro[n], s.stagechX, s.stagechY);
    drawCard(assets.stageIntroName[n], s.stagechnX, s.stagechnY);
  }
}

void dimmedScene() {
  stageSceneDraw();
  dimScreen();
}

// Begins the stage `number`: its music at the starting volumes, the portrait back at rest,
// no extra rows and the opponent at full life.
void stageStart() {
  StageRun& s = stageRun;
  s.current = s.number;
  musicMix.currentPair = kStageMusic[stageIndex(s.current)];
  s.portrait.x = kPortraitX;
  s.portrait.y = kPortraitRest;
  musicMix.normalVolume = musicMix.bgmLevel;
  musicMix.hurriedVolume = 0.0;
  ChangeVolumeSoundMem(static_cast<int>(musicMix.normalVolume), currentNormalTrack());
  ChangeVolumeSoundMem(static_cast<int>(musicMix.hurriedVolume), currentHurriedTrack());
  pressureFlag = 0;
  s.portrait.character = s.current;
  s.portrait.level = 0;
  s.portrait.previousLevel = 0;
  boards[1].life = currentGoal();
}

void modeStart() {
  commonModeStart();
  StageRun& s = stageRun;
  s.number = 0;
  s.current = 0;
  s.playFrames = 0;
  s.maxChain = 0;
  for (int stage = 0; stage < kStageCount; ++stage) s.goals[stage] = stageGoal(boards[0].difficulty, stage);
  stageStart();
  s.stagechX = kCardStart;
  s.stagechY = kCardY;
  s.stagechnX = kNameCardStart;
  s.stagechnY = kNameCardY;
  s.resultsStep = 0;
  s.scoreAtStart = 0;
}

// The first frame of the intro pause starts the stage afresh (after a stage change or a retry).
void introBegin() {
  StageRun& s = stageRun;
  pauseReset();
  readyReset();
  stageStart();
  gameOverReset();
  musicMix.hurry = 0;
  s.playFrames = 0;
  s.maxChain = 0;
  s.scoreAtStart = boards[0].score;
}

// One frame of play. Of the next states a later test wins: pause over stage clear over game over.
void playStep() {
  StageRun& s = stageRun;
  Board& board = boards[0];
  std::int32_t next = StagePlay;
  startStep();
  s.playFrames += 1;
  if (boardStep(board) == 1) {
    next = StageGameOver;
    stopCurrentMusic();
  }
  if (board.chain > s.maxChain) s.maxChain = board.chain;
  musicMix.hurry = board.danger;
  stagePortraitUpdate();
  crossfadeStep(currentNormalTrack(), currentHurriedTrack(), musicMix.bgmLevel, 1000);
  // The opponent falls only between pairs, so a chain in progress still counts in full.
  if (boards[1].life == 0 && board.state == BoardState::Spawn) next = StageClear;
  stageSceneDraw();
  readyDraw();
  if (pausePressed(1)) {
    pauseOpen();
    next = StagePaused;
  }
  pauseDraw();
  ModeState = next;
}

// The board stops; the music and the scene fade down together, the portrait stays bright.
void clearStep() {
  stagePortraitUpdate();
  updateScoreDigits(boards[0]);
  stageSceneDraw(false);
  crossfadeStep(currentNormalTrack(), currentHurriedTrack(), musicMix.bgmLevel, 1000);
  volumeFade(60, static_cast<float>(musicMix.normalVolume), 0.0f, currentNormalTrack());
  volumeFade(60, static_cast<float>(musicMix.hurriedVolume), 0.0f, currentHurriedTrack());
  const int faded = screenFade(60, assets.fadeBlack, 0.0f, 128.0f);
  stagePortraitDraw();
  if (faded == 1) {
    stopCurrentMusic();
    ModeState = StageResults;
  }
}

void resultsState() {
  StageRun& s = stageRun;
  const int leave = resultsStep();
  updateScoreDigits(boards[0]);
  if (leave == 1) {
    if (s.number >= kStageCount - 1) {
      ModeState = StageEnding;
    } else {
      s.number += 1;
      ModeState = StageCardsIn;
    }
  }
  stagePortraitUpdate();
  stageSceneDraw(false);
  dimScreen();
  stagePortraitDraw();
  resultsDraw();
}

void drawPaused() {
  stageSceneDraw(true, false);
  dimScreen();
  pauseDraw();
}

void gameOverState() {
  const int result = gameOverStep(boards[0]);
  stageSceneDraw();
  if (result == GameOverMenu || result == GameOverQuit) dimScreen();
  gameOverDraw(boards[0]);
  if (result == GameOverWiped) {
    boards[0].score = 0;
    ModeState = StageRetry;
  } else if (result == GameOverQuit) {
    ModeState = StageLeaveFromGameOver;
  }
}

}  // namespace

std::int32_t stageGoal(int difficulty, int stage) {
  // Difficulties are 0..3; anything else reads as the hardest, whose goals are the base values.
  const int divisor = difficulty >= 0 && difficulty <= 3 ? 4 - difficulty : 1;
  return kBaseGoals[stageIndex(stage)] / divisor;
}

std::int32_t currentGoal() { return stageRun.goals[stageIndex(stageRun.current)]; }

void stagePortraitUpdate() {
  DamagePortrait& portrait = stageRun.portrait;
  portraitDecay(portrait);
  const std::int32_t level = damageLevel(lifePercent(boards[1].life, currentGoal()));
  if (level > 2) {
    pressureFlag = 1;
    musicMix.hurry = 1;
  }
  // The defeat has its own sound; every other step of the damage the hit sound.
  portraitSetLevel(portrait, level, level == 5 ? 7 : 6);
}

void stagePortraitDraw() {
  const StageRun& s = stageRun;
  const DamagePortrait& p = s.portrait;
  const int x = static_cast<int>(p.x);
  const int y = static_cast<int>(p.y);
  const int level = p.level < 0 ? 0 : p.level > 5 ? 5 : p.level;
  DrawRotaGraph(x, y, 1.0, 0.0, assets.stageFaces[stageIndex(s.number)][0], 1, 0);
  DrawRotaGraph(x + p.shakeX, y + kVisibleOffset + p.shakeY, 1.0, 0.0, assets.stageFaces[stageIndex(s.current)][level],
                1, 0);
  SetDrawBlendMode(BLEND_ADD, p.flash);
  DrawRotaGraph(x, y + kVisibleOffset, 1.0, 0.0, assets.hitFlash, 1, 0);
  SetDrawBlendMode(BLEND_NONE, 0);
}

void stageHudDraw() {
  StageRun& s = stageRun;
  const Board& board = boards[0];
  const std::int32_t life = boards[1].life;
  trailLife(s.lifeShown, life);
  const int right = kLifeGaugeLeft - static_cast<int>(lifePercent(s.lifeShown, currentGoal()) * kGaugeScale);
  drawLifeGauge(kGaugeTop, right, life);
  if (board.shownScore > settings.stageBest) settings.stageBest = board.shownScore;
  drawScoreDigits(settings.stageBest, board);
  DrawGraph(0, 0, assets.life1p, 1);
  drawChainCount(board);
}

void stageSceneDraw(bool withPortrait, bool withBoard) {
  DrawGraph(0, 0, assets.back, 1);
  if (withPortrait) stagePortraitDraw();
  if (withBoard) boardDraw(boards[0]);
  DrawGraph(0, 0, assets.frame1p, 1);
  stageHudDraw();
}

void stageModeScene() {
  StageRun& s = stageRun;
  switch (ModeState) {
    case StageStart:
      modeStart();
      ModeState = StageSettle;
      break;
    case StageSettle:
      ModeState = StageFadeIn;
      break;
    case StageFadeIn:
      stagePortraitUpdate();
      stageSceneDraw();
      if (screenFade(30, assets.fadeBlack, 255.0f, 128.0f) == 1) ModeState = StageCardsIn;
      break;
    case StageCardsIn: {
      const int arrived = cardsArrive();
      stagePortraitUpdate();
      dimmedScene();
      drawCards(true);
      if (arrived == 1) {
        s.introWait = 0;
        ModeState = StageIntroPause;
      }
      break;
    }
    case StageIntroPause:
      if (s.introWait == 0) introBegin();
      stagePortraitUpdate();
      dimmedScene();
      drawCards(false);
      if (s.introWait > kIntroFrames) ModeState = StageCardsOut;
      s.introWait += 1;
      break;
    case StageCardsOut: {
      const int gone = cardsLeave();
      stagePortraitUpdate();
      dimmedScene();
      drawCards(false);
      if (gone == 1) ModeState = StageUnveil;
      break;
    }
    case StageUnveil:
      stagePortraitUpdate();
      stageSceneDraw();
      if (screenFade(30, assets.fadeBlack, 128.0f, 0.0f) == 1) {
        ModeState = StagePlay;
        startCurrentMusic();
      }
      break;
    case StagePlay:
      playStep();
      break;
    case StageClear:
      clearStep();
      break;
    case StageResults:
      resultsState();
      break;
    case StagePaused:
      pauseStep(kStagePause);
      drawPaused();
      break;
    case StageGameOver:
      gameOverState();
      break;
    case StageLeaveFromPause:
      drawPaused();
      if (fadeOutOfMode()) leaveFromPauseToMainMenu();
      break;
    case StageRetry:
      stageSceneDraw();
      if (screenFade(30, assets.fadeBlack, 0.0f, 128.0f) == 1) ModeState = StageCardsIn;
      break;
    case StageLeaveFromGameOver:
      dimmedScene();
      gameOverDraw(boards[0]);
      if (fadeOutOfMode()) leaveToMainMenu();
      break;
    case StageEnding:
    case StageCreditsIn:
    case StageCredits:
    case StageCreditsOut:
    case StageClosingIn:
    case StageClosing:
    case StageClosingOut:
      endingStep();
      break;
    default:
      reportBadState();
      break;
  }
  pauseMove();
}
