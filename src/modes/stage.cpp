// The stage mode: board 1 against ten opponents in a row.
#include "modes/modes.h"

void stageModeScene() {}
