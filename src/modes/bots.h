#pragma once
// The computer players in the game: the opponent chosen on the character select, and the
// --bot / --bot2 options that let the computer play any mode for either player. While a board
// is in play the computer presses its player's buttons (the pause button stays the person's);
// outside play the buttons are left to the devices, so menus work as always.

#include <cstdint>

// The second side of the next versus match is played by the computer (set on the character
// select); its strength follows the level dial, the second board's difficulty (cpuLevelOfDial).
extern bool secondPlayerIsCpu;

// A computer player for `player` (0 or 1) at LEVEL 0..4 in every mode, or -1 for none.
void setBot(int player, int level);

// Whether the computer presses `player`'s buttons in the current scene.
bool playedByComputer(int player);

// Once per pass, after the buttons are mapped and before the scene runs.
void botsBeforeScene();
