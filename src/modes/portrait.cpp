/*
 * Turns remaining life into a damage level, a hit flash with its shake, and a gauge. In a frame of
 * the stage mode the flash decays first, then lifePercent and damageLevel give the level that
 * portraitSetLevel takes. Decaying first lets a new flash be drawn at its full 255.
 */
#include "modes/portrait.h"

#include "platform/platform.h"
#include "services/assets.h"
#include "services/music.h"

namespace {
constexpr int kGaugeHeight = 32;
}  // namespace

void portraitReset(DamagePortrait& portrait, std::int32_t character) {
  portrait.character = character;
  portrait.level = 0;
  portrait.previousLevel = 0;
  portrait.flash = 0;
  portrait.shakeX = 0;
  portrait.shakeY = 0;
}

void portraitDecay(DamagePortrait& portrait) {
  // From 255 the twelfth is 21.25, so 21 goes and 234 stays; at 24 it is exactly 2 and the flash
  // ends.
  const float q = static_cast<float>(portrait.flash) / 12.0f;
  if (q > 2.0f) {
    portrait.flash -= static_cast<std::int32_t>(q);
    if (portrait.flash > 64) {
      portrait.shakeX = (portrait.shakeX + 3) % 10;
      portrait.shakeY = (portrait.shakeY + 5) % 10;
    } else {
      portrait.shakeX = 0;
      portrait.shakeY = 0;
    }
  } else {
    portrait.flash = 0;
    portrait.shakeX = 0;
    portrait.shakeY = 0;
  }
}

float lifePercent(std::int32_t life, std::int32_t max) {
  // A maximum of 0 cannot come from the menus; read it as "nothing left" rather than divide by it.
  if (max <= 0) return 0.0f;
  return static_cast<float>(life) / static_cast<float>(max) * 100.0f;
}

std::int32_t damageLevel(float percent) {
  if (percent == 0.0f) return 5;
  // The cast drops the fraction: 79 percent left gives 21 / 20, level 1, and 1 percent gives 99 /
  // 20, level 4.
  return static_cast<std::int32_t>((100.0f - percent) / 20.0f);
}

bool portraitSetLevel(DamagePortrait& portrait, std::int32_t level, int effectSlot) {
  portrait.level = level;
  const bool changed = level != portrait.previousLevel;
  if (changed) {
    portrait.flash = 255;
    playEffect(effectSlot);
  }
  portrait.previousLevel = level;
  return changed;
}

void trailLife(std::int32_t& shown, std::int32_t life) {
  // Widened first, since the difference of two 32-bit values can overflow.
  const std::int64_t gap = static_cast<std::int64_t>(life) - shown;
  if (gap > 1 || gap < -1)
    shown += static_cast<std::int32_t>(gap / 4);
  else
    shown = life;
}

void drawLifeGauge(int top, int right, std::int32_t life) {
  if (life != 0 && right == kLifeGaugeLeft) right = kLifeGaugeLeft + 1;
  const int bottom = top + kGaugeHeight;
  DrawModiGraph(kLifeGaugeLeft, top, right, top, right, bottom, kLifeGaugeLeft, bottom, assets.lifeGauge, 1);
}
