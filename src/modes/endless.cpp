// The endless mode: board 1 alone, no goal, faster as the score grows, until it tops out.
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

namespace {

// The best score is raised while drawing, so it follows the shown score during play and needs no
// separate step at game over.
void drawHud() {
  Board& board = boards[0];
  if (board.shownScore > settings.endlessBest) settings.endlessBest = board.shownScore;
  drawScoreHud(settings.endlessBest, board);
}

// The mode's picture: background, board, frame, HUD; without the board behind the pause window.
void drawScene(bool withBoard = true) {
  DrawGraph(0, 0, assets.back1, 1);
  if (withBoard) boardDraw(boards[0]);
  DrawGraph(0, 0, assets.frameEndless, 1);
  drawHud();
}

// The board steps first, so the speed, the music and the picture all use this frame's result.
// Topping out does not cut the step short: the frame is still drawn, and the game over sequence
// starts on the next call.
void playStep() {
  startStep();
  if (boardStep(boards[0]) == 1) {
    ModeState = EndlessGameOver;
    stopCurrentMusic();
  }
  speedUp(boards[0]);
  // The board's danger is passed on before the crossfade between the normal and the hurried track
  // is stepped.
  musicMix.hurry = boards[0].danger;
  crossfadeStep(currentNormalTrack(), currentHurriedTrack(), musicMix.bgmLevel, 500);
  drawScene();
  readyDraw();
  // Comes after the drawing, so the board is still visible on the frame the window opens and is
  // hidden from the next one.
  if (pausePressed(1)) {
    pauseOpen();
    ModeState = EndlessPaused;
  }
  pauseDraw();
}

void drawPaused() {
  drawScene(false);
  // Dims the scene before the window is drawn, so the window itself keeps its full brightness.
  dimScreen();
  pauseDraw();
}

}  // namespace

// One call is one frame. The usual path is start, fade in, ready, play and game over, with pause
// branching off play. Each leaving state redraws the picture it came from until its fade reports
// the end.
void endlessModeScene() {
  // The endless board never gets the extra rising rows of the stage mode.
  pressureFlag = 0;
  switch (ModeState) {
    case EndlessStart:
      commonModeStart();
      musicMix.hurry = 0;
      ModeState = EndlessFadeIn;
      break;
    case EndlessFadeIn:
      drawScene();
      if (fadeIntoMode()) ModeState = EndlessReady;
      break;
    case EndlessReady: {
      const int ready = readyStep();
      drawScene();
      readyDraw();
      if (ready == 1) {
        ModeState = EndlessPlay;
        // The music begins together with play, not during the ready sequence.
        startCurrentMusic();
      }
      break;
    }
    case EndlessPlay:
      playStep();
      break;
    case EndlessPaused:
      pauseStep(kEndlessVersusPause);
      drawPaused();
      break;
    case EndlessGameOver: {
      const int result = gameOverStep(boards[0]);
      drawScene();
      // Dims only for the menu and quit results, and before gameOverDraw, so that its drawing is
      // not darkened.
      if (result == GameOverMenu || result == GameOverQuit) dimScreen();
      gameOverDraw(boards[0]);
      if (result == GameOverWiped) {
        // A new game is set up here and goes straight to ready, without a second fade in.
        commonModeStart();
        ModeState = EndlessReady;
      } else if (result == GameOverQuit) {
        ModeState = EndlessLeaveFromGameOver;
      }
      break;
    }
    case EndlessLeaveFromPause:
      drawPaused();
      if (fadeOutOfMode()) leaveFromPauseToMainMenu();
      break;
    case EndlessLeaveFromGameOver:
      drawScene();
      dimScreen();
      gameOverDraw(boards[0]);
      if (fadeOutOfMode()) leaveToMainMenu();
      break;
    default:
      reportBadState();
      break;
  }
  pauseMove();
}
