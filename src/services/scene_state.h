#pragma once
// What the scenes hand each other: the scene number every scene moves on by assigning, the quit
// flag that ends the main loop, the state of whichever play mode is current, and the choices
// the setup screens make for the versus mode. The scene switch itself (app/scene.h) reads the
// scene number once per pass.

#include <cstdint>

enum SceneIdValue : std::int32_t {
  Boot = 0,
  MainMenu = 1,
  EndlessMode = 2,
  VersusMode = 3,
  CharacterSelect = 5,
  PlaySetup = 6,
  Title = 9,
  StageMode = 10,
  OnlineMenu = 20,    // host, join or back, and typing the address to join
  OnlineSelect = 21,  // the online character select, with the connection's phases
  Quit = 1000,
};

extern std::int32_t SceneId;
extern std::uint8_t quitRequested;
// The state of whichever play mode is the current scene; 0 on entry to a mode.
extern std::int32_t ModeState;

// A state machine met a state number it has no case for: tell the player and end the run
// through the normal shut-down.
void reportBadState();

// The choices the setup screens hand to the versus mode.
struct MatchSetup {
  std::uint8_t character[2];  // player 1, player 2
  std::int32_t lifeMax[2];    // board 1, board 2
};
extern MatchSetup matchSetup;
