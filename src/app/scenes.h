#pragma once
// The frame functions of the scenes, run once per pass by the scene switch, and the boot
// scene's loading steps.

void bootScene();
void resetBootScene();

void loadFadeImages();
void setupFonts();
void loadCatalogue();

// Puts the state numbers of every scene, menu and mode at 0 (the run's defaults).
void resetSceneStates();
