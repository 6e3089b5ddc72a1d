#pragma once
// What the fuzz targets of the game's own loaders share: a headless platform and a scratch
// file that holds the input, so that each loader reads it exactly as it reads a file.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/harness.h"
#include "platform/platform.h"

namespace fuzz {

// Starts the headless platform once for the whole fuzzing run, and ends it when the run
// exits, as the game does: the platform's caches (rendered text, pictures) are freed by its
// shutdown, not by their containers' destructors, so skipping it would show as a leak.
inline void startHeadlessPlatform() {
  PlatformConfig config;
  config.headless = true;
  config.scriptedInput = true;
  platformConfigure(config);
  if (GameLib_Init() != 0) std::abort();
  std::atexit([] { GameLib_End(); });
}

// A file of this process's own in memory-backed storage where there is one, named with
// `suffix` (the loaders choose their decoder by the file's extension).
inline std::string scratchPath(const char* suffix) {
  const char* folder =
      access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  return std::string(folder) + "/kubelo-fuzz-" + std::to_string(getpid()) + suffix;
}

inline bool writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && ok;
}

}  // namespace fuzz
