#pragma once
// What the benchmarks share: the headless platform started as the game starts it.

#include <unistd.h>

#include <cstdio>

#include "platform/harness.h"
#include "platform/platform.h"
#include "services/assets.h"

namespace bench {

// Starts the headless platform; says so on stderr when it cannot.
inline bool startHeadless(const char* program) {
  PlatformConfig config;
  config.headless = true;
  platformConfigure(config);
  if (GameLib_Init() == 0) return true;
  std::fprintf(stderr, "%s: the headless platform could not start\n", program);
  return false;
}

// The headless platform reading pictures and sounds from the archives in `folder`, as the
// installed game does.
inline bool startHeadlessWithArchives(const char* program, const char* folder, const char* key) {
  if (chdir(folder) != 0) {
    std::fprintf(stderr, "%s: cannot enter %s\n", program, folder);
    return false;
  }
  if (!startHeadless(program)) return false;
  SetUseArchiveFlag(1);
  SetArchiveExtension("pak");
  SetArchiveKeyString(key);
  return true;
}

// The board's own step plays its effects; silent sounds take them.
inline void registerBoardSounds() {
  assets.seSlots[4] = registerSilentSound("se4.wav");
  assets.seSlots[9] = registerSilentSound("se9.wav");
  assets.seSlots[10] = registerSilentSound("se10.wav");
}

}  // namespace bench
