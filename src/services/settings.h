#pragma once
// The values kept in the save file between runs: 84 bytes of little-endian 32-bit integers.

#include <cstdint>
#include <string>

// Eight joypad entries per player, each an index 0..63 into the joypad counters (0..31 joypad
// 1, 32..63 joypad 2); the eighth is reserved.
struct KeyConfig {
  std::int32_t left, right, down, up, decide, cancel, pause, reserved;
};

struct Settings {
  std::int32_t stageBest;
  std::int32_t endlessBest;
  std::int32_t seVolume;   // percent
  std::int32_t bgmVolume;  // percent
  KeyConfig keyConfig[2];
  std::int32_t p1UsesJoypad;
};

extern Settings settings;

// "kubelo.sav" in the working directory until the game's places are settled at start-up
// (app/paths.h): beside a portable copy's program, in the per-user data folder of an
// installed one, or the file the command line names.
extern std::string settingsFilePath;

constexpr int kSettingsFileSize = 84;

// 1 once the boot scene has read the save file; the save file is not written before that.
extern bool settingsLoaded;

// Reads the save file over the current values (a short file as far as it goes); a missing
// file leaves them as they are.
void loadSettings();
// Writes the save file, but only once it has been read in this run, so an early exit
// never overwrites stored values with defaults.
void saveSettings();
