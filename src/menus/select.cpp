// The two-player character select: characters and levels for both players, then life and music.
#include "menus/menus.h"

void selectScene() {}
