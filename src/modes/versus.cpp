// The versus mode: two boards side by side, each player's points taken off the other's life.
#include "modes/modes.h"

void versusModeScene() {}
