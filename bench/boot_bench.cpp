// Prints the boot load time (every picture, sound and font from the game's archives, loaded
// the way the boot scene loads them) and the mixer's cost per second of audio with both
// tracks of a music pair and effects playing.
// Run from anywhere; it reads the data built beside the game (build/dat).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "app/scenes.h"
#include "bench_support.h"
#include "platform/harness.h"
#include "platform/platform.h"
#include "services/assets.h"
#include "services/music.h"
#include "services/settings.h"

namespace {
double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}
}  // namespace

int main() {
  if (!bench::startHeadlessWithArchives("boot_bench", KUBELO_BINARY_DIR, KUBELO_ARCHIVE_KEY)) return 1;

  // The boot scene's loading, as its states 0 and 2 do it, but with no logo fade between
  // them: the pictures decode on every core while the main thread loads the sounds and
  // fonts, then the catalogue takes them (the game has the one-second fade-in on top).
  const double cpuBefore = processCpuSeconds();
  auto start = std::chrono::steady_clock::now();
  startCatalogueDecoding();
  assets.logo = LoadGraph("dat/kubelo_a\\logo.png");
  auto step = std::chrono::steady_clock::now();
  loadSounds();
  const double sounds = secondsSince(step);
  step = std::chrono::steady_clock::now();
  loadFadeImages();
  setupFonts();
  const double fonts = secondsSince(step);
  const double mainThread = secondsSince(start);
  step = std::chrono::steady_clock::now();
  loadCatalogue();
  const double handOver = secondsSince(step);
  const double total = secondsSince(start);
  const double cpu = processCpuSeconds() - cpuBefore;
  if (assets.bgm[0].normal <= 0 || assets.cellImages[32][0] <= 0) {
    std::printf("the game's data is missing: build it first (cmake --build build)\n");
    return 1;
  }
  std::printf("boot load: %.1f ms wall (%.1f ms of processor time on %u cores)\n", total * 1000, cpu * 1000,
              std::max(1u, std::thread::hardware_concurrency()));
  std::printf(
      "  pictures decoded in %.1f ms; main thread: logo, sounds %.1f ms, fade picture and fonts %.1f ms, "
      "%.1f ms in all; catalogue hand-over %.1f ms\n",
      preloadGraphsMs(), sounds * 1000, fonts * 1000, mainThread * 1000, handOver * 1000);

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
