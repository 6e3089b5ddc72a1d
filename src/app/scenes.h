#pragma once
// The frame functions of the scenes, run once per pass by the scene switch.

void bootScene();
