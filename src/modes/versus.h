#pragma once
// The versus mode's own record: both players' portraits and centre-column values.

#include <cstdint>

#include "modes/portrait.h"

struct VersusRun {
  DamagePortrait portraits[2];  // first player, second player
  std::int32_t lifeShown[2];    // the gauges' drawn lives, trailing the real ones
  std::int32_t pose[2];         // stand poses 0 waiting, 1 confident, 2 beaten, 3 cheering
  std::int32_t readyCounter;    // frames of the ready phase
};

extern VersusRun versusRun;
