/*
 * Steps both boards by one frame and sets a topped-out board's life to 0, judging the loser only
 * after both steps, so that a life changed by either step counts in the same frame.
 */
#include "modes/versus_step.h"

#include "board/board.h"
#include "modes/mode_common.h"

int versusBoardsStep() {
  int toppedOut[2];
  return versusBoardsStep(boardIoOf(boards[0]), boardIoOf(boards[1]), toppedOut);
}

int versusBoardsStep(const BoardIo& io1, const BoardIo& io2, int (&toppedOut)[2]) {
  toppedOut[0] = boardStep(boards[0], io1);
  if (toppedOut[0] == 1) boards[0].life = 0;
  toppedOut[1] = boardStep(boards[1], io2);
  if (toppedOut[1] == 1) boards[1].life = 0;
  int loser = VersusNoLoser;
  if (boards[0].life == 0) loser = VersusFirstLost;
  if (boards[1].life == 0) loser = VersusSecondLost;
  speedUp(boards[0]);
  speedUp(boards[1]);
  return loser;
}
