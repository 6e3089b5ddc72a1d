#include "services/music.h"

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "services/assets.h"
#include "services/settings.h"

MusicMix musicMix{};

namespace {

struct PieceFiles {
  const char* normal;
  const char* hurried;
  int loopMs;
};

constexpr PieceFiles kPieces[5] = {
    {"tumi.ogg", "tumiH.ogg", 4800}, {"marsh.ogg", "marshH.ogg", 2700},   {"panic.ogg", "panicH.ogg", 9600},
    {"kaze.ogg", "kazeH.ogg", 1200}, {"yunagi.ogg", "yunagiH.ogg", 3600},
};
constexpr const char* kTitleMusic = "title.ogg";
constexpr int kTitleLoopMs = 2000;

// Effect slots 0..10; slot 5 stays empty. Slots 0 and 2 are two separate copies of one file,
// so the pause sound and a menu decision sound independently.
constexpr const char* kEffects[11] = {"se2.wav", "se1.wav", "se2.wav", "se3.wav", "se4.wav", nullptr,
                                      "se6.wav", "se7.wav", "se8.wav", "se9.wav", "se10.wav"};

std::string soundPath(const char* file) { return std::string("dat/kubelo_b\\") + file; }

// Percent to the 0..255 level, in single precision as the game computes it: 100 % gives
// exactly 255. A percentage from a damaged save file can make the product leave the int
// range; it is held at the range's ends rather than converted out of range.
std::int32_t levelOf(std::int32_t percent) {
  const float level = static_cast<float>(percent) * 2.55f;
  if (level >= 2147483648.0f) return INT32_MAX;
  if (level <= -2147483648.0f) return INT32_MIN;
  return static_cast<std::int32_t>(level);
}

}  // namespace

void loadSounds() {
  SetCreateSoundDataType(SOUNDDATA_STREAM);
  for (int i = 0; i < 5; ++i) {
    assets.bgm[i].normal = LoadSoundMem(soundPath(kPieces[i].normal).c_str(), 3, -1);
    assets.bgm[i].hurried = LoadSoundMem(soundPath(kPieces[i].hurried).c_str(), 3, -1);
  }
  assets.titleMusic = LoadSoundMem(soundPath(kTitleMusic).c_str(), 3, -1);
  SetCreateSoundDataType(SOUNDDATA_MEMORY);
  for (int i = 0; i < 5; ++i) {
    SetLoopPosSoundMem(kPieces[i].loopMs, assets.bgm[i].normal);
    SetLoopPosSoundMem(kPieces[i].loopMs, assets.bgm[i].hurried);
  }
  SetLoopPosSoundMem(kTitleLoopMs, assets.titleMusic);
  for (int slot = 0; slot < 11; ++slot)
    if (kEffects[slot]) assets.seSlots[slot] = LoadSoundMem(soundPath(kEffects[slot]).c_str(), 3, -1);
  applyVolumes();
}

void applyVolumes() {
  musicMix.bgmLevel = levelOf(settings.bgmVolume);
  musicMix.seLevel = levelOf(settings.seVolume);
  for (int i = 0; i < 32; ++i) {
    ChangeVolumeSoundMem(musicMix.bgmLevel, assets.bgm[i].normal);
    ChangeVolumeSoundMem(musicMix.bgmLevel, assets.bgm[i].hurried);
    ChangeVolumeSoundMem(musicMix.seLevel, assets.seSlots[i]);
  }
  ChangeVolumeSoundMem(musicMix.bgmLevel, assets.titleMusic);
}

void crossfadeStep(int normal, int hurried, int target, int duration) {
  const double step = static_cast<float>(target) / (static_cast<float>(duration) / 1000.0f * 60.0f);
  MusicMix& m = musicMix;
  if (m.hurry == 1) {
    m.normalVolume = m.normalVolume - step > 0.0 ? m.normalVolume - step : 0.0;
    ChangeVolumeSoundMem(static_cast<int>(m.normalVolume), normal);
    m.hurriedVolume = m.hurriedVolume + step < target ? m.hurriedVolume + step : target;
    ChangeVolumeSoundMem(static_cast<int>(m.hurriedVolume), hurried);
  } else {
    m.hurriedVolume = m.hurriedVolume - step > 0.0 ? m.hurriedVolume - step : 0.0;
    ChangeVolumeSoundMem(static_cast<int>(m.hurriedVolume), hurried);
    m.normalVolume = m.normalVolume + step < target ? m.normalVolume + step : target;
    ChangeVolumeSoundMem(static_cast<int>(m.normalVolume), normal);
  }
}

void playEffect(int slot) { PlaySoundMem(assets.seSlots[slot & 31], PLAYTYPE_BACK, 1); }
