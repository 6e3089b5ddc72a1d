#include "app/scenes.h"

void bootScene() {}
