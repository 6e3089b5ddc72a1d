#pragma once
// The frame functions of the play modes, and the states (ModeState) of the endless and versus
// modes; the stage mode's are in stage.h, beside its record.

#include <cstdint>

enum : std::int32_t {
  EndlessStart = 0,
  EndlessReady = 1,
  EndlessPlay = 2,
  EndlessPaused = 3,
  EndlessGameOver = 4,
  EndlessFadeIn = 5,
  EndlessLeaveFromPause = 6,
  EndlessLeaveFromGameOver = 7,
};

enum : std::int32_t {
  VsStart = 0,
  VsReady = 1,
  VsPlay = 2,
  VsPaused = 3,
  VsFirstLost = 4,
  VsFadeIn = 5,
  VsLeaveFromPause = 6,
  VsLeaveAfterFirstLost = 7,
  VsSecondLost = 8,
  VsLeaveAfterSecondLost = 11,
};

void endlessModeScene();
void stageModeScene();
void versusModeScene();
