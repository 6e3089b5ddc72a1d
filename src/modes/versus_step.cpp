#include "modes/versus_step.h"

#include "board/board.h"
#include "modes/mode_common.h"

int versusBoardsStep() {
  if (boardStep(boards[0]) == 1) boards[0].life = 0;
  if (boardStep(boards[1]) == 1) boards[1].life = 0;
  int loser = VersusNoLoser;
  if (boards[0].life == 0) loser = VersusFirstLost;
  if (boards[1].life == 0) loser = VersusSecondLost;
  speedUp(boards[0]);
  speedUp(boards[1]);
  return loser;
}
