#pragma once
// The scene switch: which scene's frame function runs in the current pass.

#include "services/scene_state.h"

void dispatchScene();
