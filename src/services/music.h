#pragma once
// Music and effect volumes, and the crossfade between the normal and hurried versions of a piece.

#include <cstdint>

struct MusicMix {
  std::int32_t currentPair;
  std::int32_t hurry;
  double normalVolume;
  double hurriedVolume;
  std::int32_t bgmLevel;
  std::int32_t seLevel;
};

extern MusicMix musicMix;

void loadSounds();
void applyVolumes();
void crossfadeStep(int normal, int hurried, int target, int duration);
// Starts the effect in `slot` (0..31, the file se<slot>.wav) once, in the background.
void playEffect(int slot);
