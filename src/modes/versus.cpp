// The versus mode: two boards side by side, each player's points taken off the other's life,
// chains sending rows across; a life at 0 or a topped-out board loses the match.
#include "modes/versus.h"

#include "board/board.h"
#include "board/versus_step.h"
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
#include "services/texts.h"

VersusRun versusRun{};

namespace {

constexpr int SE_DAMAGE = 6;  // se6.wav, also for a defeat: the versus mode has no sound of its own

// Per player: the portrait's centre (the second player's is mirrored), the centre column's
// chain count and gauge, and the stand picture (the first player's is mirrored).
struct SideLook {
  int portraitX, portraitY, portraitTurned;
  int chainY;
  int gaugeTop;
  int standX, standY, standTurned;
};
constexpr SideLook kSides[2] = {{152, 320, 0, 85, 275, 400, 195, 1}, {648, 320, 1, 341, 531, 400, 451, 0}};

void versusStart() {
  pauseReset();
  readyReset();
  versusRun.readyCounter = 0;
  musicMix.hurry = 0;
  for (int i = 0; i < 2; ++i) portraitReset(versusRun.portraits[i], matchSetup.character[i] % 10);
  musicMix.normalVolume = musicMix.bgmLevel;
  musicMix.hurriedVolume = 0.0;
  boardInit(boards[0]);
  boardInit(boards[1]);
  gameOverReset();
  boards[0].life = matchSetup.lifeMax[0];
  boards[1].life = matchSetup.lifeMax[1];
  ChangeVolumeSoundMem(static_cast<int>(musicMix.normalVolume), currentNormalTrack());
  ChangeVolumeSoundMem(static_cast<int>(musicMix.hurriedVolume), currentHurriedTrack());
}

// Each portrait follows its player's remaining life; a change of level flashes it.
void updateAndDrawPortraits() {
  for (int i = 0; i < 2; ++i) {
    DamagePortrait& p = versusRun.portraits[i];
    const SideLook& side = kSides[i];
    portraitDecay(p);
    portraitSetLevel(p, damageLevel(lifePercent(boards[i].life, matchSetup.lifeMax[i])), SE_DAMAGE);
    const int character = p.character >= 0 && p.character < 10 ? p.character : 0;
    const int level = p.level >= 0 && p.level < 6 ? p.level : 0;
    DrawRotaGraph(side.portraitX + p.shakeX, side.portraitY + p.shakeY, 1.0, 0.0, assets.stageFaces[character][level],
                  1, side.portraitTurned);
    SetDrawBlendMode(BLEND_ADD, p.flash);
    DrawRotaGraph(side.portraitX, side.portraitY, 1.0, 0.0, assets.hitFlash, 1, side.portraitTurned);
    SetDrawBlendMode(BLEND_NONE, 0);
  }
}

// The gauge's right edge for the life shown.
int gaugeRight(std::int32_t shown, std::int32_t max) {
  if (max <= 0) return kLifeGaugeLeft;
  return kLifeGaugeLeft + static_cast<int>(static_cast<long long>(kLifeGaugeLength) * shown / max);
}

void drawCentreColumn() {
  trailLife(versusRun.lifeShown[1], boards[1].life);
  trailLife(versusRun.lifeShown[0], boards[0].life);
  std::int32_t* pose = versusRun.pose;
  pose[0] = 0;
  pose[1] = 0;
  // A player whose rows are on their way across looks confident.
  if (boards[0].pendingRows > 0) pose[1] = 1;
  if (boards[1].pendingRows > 0) pose[0] = 1;
  if (boards[0].life == 0) {
    pose[0] = 2;
    pose[1] = 3;
  }
  if (boards[1].life == 0) {
    pose[0] = 3;
    pose[1] = 2;
  }
  const auto drawChain = [](int i) {
    DrawFormatString(352, kSides[i].chainY, assets.accentColour, "%d", boards[i].chain);
    drawChainLabel(408, kSides[i].chainY);
  };
  const auto drawGauge = [](int i) {
    drawLifeGauge(kSides[i].gaugeTop, gaugeRight(versusRun.lifeShown[i], matchSetup.lifeMax[i]), boards[i].life);
  };
  drawChain(0);
  drawGauge(1);
  drawChain(1);
  drawGauge(0);
  DrawGraph(0, 0, assets.life2p, 1);
  for (int i = 0; i < 2; ++i) {
    const int character = matchSetup.character[i] % 10;
    const int standPose = pose[i] & 3;
    DrawRotaGraph(kSides[i].standX, kSides[i].standY, 1.0, 0.0, assets.standImages[character][standPose], 1,
                  kSides[i].standTurned);
  }
}

// The mode's picture: background, both portraits dimmed, the boards (hidden behind the pause
// window), the frame and the centre column.
void drawScene(bool withBoards = true) {
  DrawGraph(0, 0, assets.back2, 0);
  updateAndDrawPortraits();
  dimScreen();
  if (withBoards) {
    boardDraw(boards[0]);
    boardDraw(boards[1]);
  }
  DrawGraph(0, 0, assets.frame2p, 1);
  drawCentreColumn();
}

void playStep() {
  startStep();
  // Both lives at 0 on one frame: the second player is shown losing.
  const int loser = versusBoardsStep();
  if (loser != VersusNoLoser) stopCurrentMusic();
  if (loser == VersusFirstLost) ModeState = VsFirstLost;
  if (loser == VersusSecondLost) ModeState = VsSecondLost;
  musicMix.hurry = (boards[0].danger == 1 || boards[1].danger == 1) ? 1 : 0;
  crossfadeStep(currentNormalTrack(), currentHurriedTrack(), musicMix.bgmLevel, 500);
  drawScene();
  readyDraw();
  // Either player opens the pause window; only the first steers it.
  if (pausePressed(2)) {
    pauseOpen();
    ModeState = VsPaused;
  }
  pauseDraw();
}

void drawPaused() {
  drawScene(false);
  dimScreen();
  pauseDraw();
}

// The game-over menu on the loser's side: retry starts a new match with the same setup.
void gameOverState(int loser, std::int32_t leaveState) {
  Board& lost = boards[loser];
  const int result = gameOverStep(lost);
  drawScene();
  if (result == GameOverMenu || result == GameOverQuit) dimScreen();
  gameOverDraw(lost);
  if (result == GameOverWiped) {
    versusStart();
    ModeState = VsReady;
  } else if (result == GameOverQuit) {
    ModeState = leaveState;
  }
}

void leaveAfterGameOver(int loser) {
  drawScene();
  dimScreen();
  gameOverDraw(boards[loser]);
  if (fadeOutOfMode()) leaveToMainMenu();
}

}  // namespace

void versusModeScene() {
  pressureFlag = 0;
  switch (ModeState) {
    case VsStart:
      versusStart();
      musicMix.hurry = 0;
      ModeState = VsFadeIn;
      break;
    case VsFadeIn:
      drawScene();
      if (fadeIntoMode()) ModeState = VsReady;
      break;
    case VsReady: {
      if (versusRun.readyCounter == 0) {
        versusStart();
        boards[0].danger = 0;
        boards[1].danger = 0;
      }
      const int ready = readyStep();
      drawScene();
      readyDraw();
      versusRun.readyCounter += 1;
      if (ready == 1) {
        versusRun.readyCounter = 0;
        ModeState = VsPlay;
        startCurrentMusic();
      }
      break;
    }
    case VsPlay:
      playStep();
      break;
    case VsPaused:
      pauseStep(kEndlessVersusPause);
      drawPaused();
      break;
    case VsFirstLost:
      gameOverState(0, VsLeaveAfterFirstLost);
      break;
    case VsSecondLost:
      gameOverState(1, VsLeaveAfterSecondLost);
      break;
    case VsLeaveFromPause:
      drawPaused();
      if (fadeOutOfMode()) leaveFromPauseToMainMenu();
      break;
    case VsLeaveAfterFirstLost:
      leaveAfterGameOver(0);
      break;
    case VsLeaveAfterSecondLost:
      leaveAfterGameOver(1);
      break;
    default:
      reportBadState();
      break;
  }
  pauseMove();
}
