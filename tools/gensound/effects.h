// The game's sound effects: short, distinct, rendered with the same synthesiser as the music.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "synth.h"

namespace gs {

struct Effect {
  std::string file;
  Stereo sound;
};

// se1 cursor, se2 decide, se3 cancel, se4 rotation, se6 hit, se7 defeat, se8 game-over fill,
// se9 lock, se10 match.
std::vector<Effect> renderEffects();

constexpr double kEffectLufs = -13.0;
constexpr float kEffectCeiling = 0.84f;  // about -1.5 dBFS
constexpr double kEffectMaxSec = 2.0;

}  // namespace gs
