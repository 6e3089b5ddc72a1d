#pragma once
// The frame functions of the scenes, run once per pass by the scene switch, and the boot
// scene's loading steps.

#include <string>
#include <vector>

void bootScene();
void resetBootScene();

void loadFadeImages();
void setupFonts();
void loadCatalogue();
// The path of every picture loadCatalogue loads, in its order.
std::vector<std::string> catalogueImagePaths();
// Starts decoding every picture loadCatalogue loads, on worker threads.
void startCatalogueDecoding();

// Puts the state numbers of every scene, menu and mode at 0 (the run's defaults).
void resetSceneStates();
