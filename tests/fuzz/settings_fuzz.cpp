// Fuzz target: the save file as the boot reads it, and everything that takes its values as
// they are: the volumes, the joypad mapping, the options and key configuration screens and the
// score displays. Whatever the file holds, the game must not read outside a table, and the
// save written next must keep every stored value (the first 84 bytes, zeros past a short file).
#include <cstdint>
#include <cstring>
#include <string>

#include "app/frame.h"
#include "board/board.h"
#include "fuzz_support.h"
#include "input/input.h"
#include "menus/menus.h"
#include "modes/mode_common.h"
#include "services/assets.h"
#include "services/music.h"
#include "services/settings.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::startHeadlessPlatform();
  settingsFilePath = fuzz::scratchPath(".sav");
  return 0;
}

namespace {

// One frame of the game's input with every key and joypad bit in `pattern` held.
void frameWith(std::uint32_t pattern) {
  std::uint8_t keys[256] = {};
  keys[KEY_RIGHT] = pattern & 1;
  keys[KEY_DOWN] = (pattern >> 1) & 1;
  keys[KEY_Z] = (pattern >> 2) & 1;
  setScriptedInput(keys, pattern, ~pattern);
  refreshKeyCounters();
  refreshPadCounters();
  mapPlayerButtons();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!fuzz::writeFile(settingsFilePath, data, size)) return 0;
  settingsLoaded = false;
  loadSettings();
  if (!settingsLoaded) __builtin_trap();
  saveSettings();
  std::uint8_t expected[kSettingsFileSize] = {};
  std::memcpy(expected, data, size < sizeof expected ? size : sizeof expected);
  std::uint8_t saved[kSettingsFileSize + 1] = {};
  std::FILE* file = std::fopen(settingsFilePath.c_str(), "rb");
  const std::size_t got = file ? std::fread(saved, 1, sizeof saved, file) : 0;
  if (file) std::fclose(file);
  if (got != kSettingsFileSize || std::memcmp(saved, expected, kSettingsFileSize) != 0) __builtin_trap();

  applyVolumes();
  std::uint32_t pattern = 0x9E3779B9u;
  for (int frame = 0; frame < 4; ++frame, pattern = pattern * 1664525u + 1013904223u) frameWith(pattern);
  optionsBegin();
  for (int frame = 0; frame < 3; ++frame) {
    frameWith(frame == 1 ? 1u : 0u);
    optionsStep();
    optionsDraw();
  }
  for (int player = 0; player < 2; ++player) {
    keyConfigBegin(player);
    keyConfigStep(player);
    keyConfigDraw(player);
  }
  Board board{};
  drawScoreHud(settings.stageBest, board);
  drawScoreHud(settings.endlessBest, board);
  return 0;
}
