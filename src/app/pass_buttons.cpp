/*
 * Bots take their turn first so a replay's recorded buttons win.
 */
#include "app/pass_buttons.h"

#include "modes/bots.h"
#include "records/replay.h"

void takePassButtons() {
  botsBeforeScene();
  replayBeforeScene();
}
