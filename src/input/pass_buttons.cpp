/*
 * Runs the bots' pre-scene step, then the replay's, with no conditions.
 */
#include "input/pass_buttons.h"

#include "input/bots.h"
#include "records/replay.h"

void takePassButtons() {
  botsBeforeScene();
  replayBeforeScene();
}
