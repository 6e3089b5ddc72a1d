#pragma once
// The values kept in the save file between runs.

#include <cstdint>

#include "app/input.h"

struct Settings {
  std::int32_t stageBest;
  std::int32_t endlessBest;
  std::int32_t seVolume;   // percent
  std::int32_t bgmVolume;  // percent
  KeyConfig keyConfig[2];
  std::int32_t p1UsesJoypad;
};

extern Settings settings;

void loadSettings();
void saveSettings();
