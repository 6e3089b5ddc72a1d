#pragma once
// Pieces of the two-player character select that the online select shares: a side's choice
// and its animation, and the drawing of the portraits, the life menu and the music menu.

#include <cstdint>

#include "input/input.h"
#include "menus/menus.h"

void resetPlayer(SelectPlayer& p);
// One side's choice of character and level, steered by `b` (cancel on an unconfirmed side
// leaves for the main menu: callers that do not want that pass no cancel).
void playerStep(int index, const PlayerButtons& b);
// The portraits, both sides' frames, dials and stand pictures, and `hint` at the bottom.
void drawCharacterScreen(const char* hint);
void drawLifeMenu();
void drawMusicMenu();
// The lives of the life menu's first four lines.
extern const std::int32_t kLifeValues[4];
