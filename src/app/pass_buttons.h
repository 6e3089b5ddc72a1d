#pragma once
// Where the buttons of each pass come from, in the order they are taken. Every source ends in
// the same place, `playerButtons` (input.h), which is all the scenes, modes and boards read:
//
//   1. The devices. refreshFrame (app/frame.h) reads the keyboard and the joypads into
//      `buttonCounters`; with an input script (input_script.h, game_input_script.h) the script's
//      key and joypad state stands in for the devices. mapPlayerButtons (input.h) turns the
//      counters into each player's seven buttons through the key configuration.
//   2. takePassButtons(), right before the scene runs:
//      - the computer's seat (bots.h): a side the computer plays gets the computer player's
//        buttons while its board is in play;
//      - a replay being played back (records/replay.h) replaces both players' buttons with the
//        recorded ones (and a game that starts is recorded from here on).
//
// Anything that adds a source of buttons (the network, say) takes its turn in takePassButtons.

// Step 2 above; the main loop calls it after mapPlayerButtons on every pass the game runs.
void takePassButtons();
