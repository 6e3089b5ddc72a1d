#pragma once
// The frame functions of the play modes.

void endlessModeScene();
void stageModeScene();
void versusModeScene();
