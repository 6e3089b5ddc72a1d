#include "services/fade.h"

#include "platform/platform.h"

std::int32_t fadeCount = 0;

namespace {

// One step count per sound being faded; a slot is free again when its fade completes.
struct VolumeFadeCount {
  int sound;
  std::int32_t count;
};
constexpr int kVolumeFades = 16;
VolumeFadeCount g_volumeFades[kVolumeFades];

std::int32_t& countFor(int sound) {
  VolumeFadeCount* free = nullptr;
  for (VolumeFadeCount& slot : g_volumeFades) {
    if (slot.count != 0 && slot.sound == sound) return slot.count;
    if (!free && slot.count == 0) free = &slot;
  }
  // More fades at once than the game ever runs: share the last slot rather than fail.
  if (!free) free = &g_volumeFades[kVolumeFades - 1];
  free->sound = sound;
  return free->count;
}

}  // namespace

int screenFade(int frames, int image, float from, float to) {
  const std::int32_t k = fadeCount;
  const float alpha = (to - from) / static_cast<float>(frames) * static_cast<float>(k) + from;
  fadeCount = k + 1;
  SetDrawBlendMode(BLEND_ALPHA, static_cast<int>(alpha));
  DrawGraph(0, 0, image, 1);
  SetDrawBlendMode(BLEND_NONE, 0);
  if (fadeCount == frames) {
    fadeCount = 0;
    return 1;
  }
  return 0;
}

int volumeFade(int frames, float from, float to, int sound) {
  std::int32_t& count = countFor(sound);
  const std::int32_t k = count;
  const float volume = from - (from - to) / static_cast<float>(frames) * static_cast<float>(k);
  ChangeVolumeSoundMem(static_cast<int>(volume), sound);
  count = k + 1;
  if (count == frames) {
    StopSoundMem(sound);
    ChangeVolumeSoundMem(static_cast<int>(from), sound);
    count = 0;
    return 1;
  }
  return 0;
}
