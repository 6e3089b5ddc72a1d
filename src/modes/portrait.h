#pragma once
// The damaged-character picture of the stage opponent and of both versus players, and the
// life gauge beside it: the hit flash with its shake, the damage level that follows the
// remaining life, and the gauge that trails the real life.

#include <cstdint>

struct DamagePortrait {
  std::int32_t character;       // 0..9
  std::int32_t level;           // 0 unhurt, 1..4 one per fifth of life lost, 5 defeated
  std::int32_t previousLevel;   // level of the previous frame; a change flashes the picture
  std::int32_t flash;           // 0..255, additive hit flash
  std::int32_t shakeX, shakeY;  // 0..9, added to the picture while the flash is strong
  double x, y;                  // centre (stage mode; versus uses fixed centres)
};

// Level, previous level, flash and shakes back to 0 for this character.
void portraitReset(DamagePortrait& portrait, std::int32_t character);

// One frame of the flash's decay: it loses a twelfth of itself per frame and the picture
// shakes while it is above 64; once the twelfth is 2 or less it is gone.
void portraitDecay(DamagePortrait& portrait);

// Remaining life as a percentage of `max`, in single precision as the game computes it.
float lifePercent(std::int32_t life, std::int32_t max);

// Damage level from the remaining percentage: one step per fifth lost, 5 only at 0.
std::int32_t damageLevel(float percent);

// Takes the new level; on a change the picture flashes and `effectSlot` plays (the stage
// opponent's defeat has its own sound). Returns whether the level changed.
bool portraitSetLevel(DamagePortrait& portrait, std::int32_t level, int effectSlot);

// The gauge's drawn life closes a quarter of the gap each frame and snaps within 1.
void trailLife(std::int32_t& shown, std::int32_t life);

// Every life gauge starts at this x and is 193 pixels long at full life.
constexpr int kLifeGaugeLeft = 304;
constexpr int kLifeGaugeLength = 193;

// "life.png" stretched from kLifeGaugeLeft to `right` between `top` and top + 32. A living
// owner always shows at least one pixel, however small the remainder.
void drawLifeGauge(int top, int right, std::int32_t life);
