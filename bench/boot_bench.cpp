// Prints the boot load time (every picture, sound and font from the game's archives) and the
// mixer's cost per second of audio with both tracks of a music pair and effects playing.
// Run from anywhere; it reads the data built beside the game (build/dat).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "app/assets.h"
#include "app/music.h"
#include "app/scenes.h"
#include "app/settings.h"
#include "platform/harness.h"
#include "platform/platform.h"

namespace {
double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
}  // namespace

int main() {
  if (chdir(KUBELO_BINARY_DIR) != 0) return 1;
  PlatformConfig config;
  config.headless = true;
  platformConfigure(config);
  if (GameLib_Init() != 0) return 1;
  SetUseArchiveFlag(1);
  SetArchiveExtension("pak");
  SetArchiveKeyString(KUBELO_ARCHIVE_KEY);

  auto start = std::chrono::steady_clock::now();
  loadSounds();
  loadFadeImages();
  setupFonts();
  const double soundsAndFonts = secondsSince(start);
  start = std::chrono::steady_clock::now();
  loadCatalogue();
  const double pictures = secondsSince(start);
  if (assets.bgm[0].normal <= 0 || assets.cellImages[32][0] <= 0) {
    std::printf("the game's data is missing: build it first (cmake --build build)\n");
    return 1;
  }
  std::printf("boot load: sounds and fonts %.1f ms, pictures %.1f ms, total %.1f ms\n", soundsAndFonts * 1000,
              pictures * 1000, (soundsAndFonts + pictures) * 1000);

  settings.bgmVolume = 100;
  settings.seVolume = 100;
  applyVolumes();
  PlaySoundMem(assets.bgm[2].normal, PLAYTYPE_LOOP);
  PlaySoundMem(assets.bgm[2].hurried, PLAYTYPE_LOOP);
  ScreenFlip();  // sounds start when the frame is presented
  const int seconds = 20;
  std::vector<float> buffer(2 * 512);
  start = std::chrono::steady_clock::now();
  for (int chunk = 0; chunk < seconds * 44100 / 512; ++chunk) {
    if (chunk % 20 == 0) {  // a few effects every quarter second
      PlaySoundMem(assets.seSlots[4], PLAYTYPE_BACK);
      PlaySoundMem(assets.seSlots[9], PLAYTYPE_BACK);
      PlaySoundMem(assets.seSlots[10], PLAYTYPE_BACK);
      ScreenFlip();
    }
    mixForTest(buffer.data(), 512);
  }
  const double mixing = secondsSince(start);
  std::printf("mixer: %.2f ms of CPU per second of audio (%.2f %% of one core) with a music pair and effects\n",
              mixing * 1000 / seconds, mixing / seconds * 100);
  GameLib_End();
  return 0;
}
