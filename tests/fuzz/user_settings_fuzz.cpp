// Fuzz target: the game's settings file (TOML). Whatever it holds, reading it gives values in
// their ranges, the keyboard mapping reads only its own counters, and what the game writes back
// reads again without a single complaint.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "input/input.h"
#include "services/user_settings.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::startHeadlessPlatform();
  setUserSettingsQuiet(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::scratchPath(".toml");
  if (!fuzz::writeFile(path, data, size)) return 0;
  loadUserSettings(path);
  if (userSettings.hostPort < 1 || userSettings.hostPort > 65535) __builtin_trap();
  for (const KeyboardKeys& keys : userSettings.keyboard)
    for (auto button : kKeyboardButtons)
      if (!keyUsable(keys.*button)) __builtin_trap();
  mapPlayerButtons();
  // A change makes the save write the file; it must read back clean.
  userSettings.hostPort = userSettings.hostPort == 7654 ? 7655 : 7654;
  if (saveUserSettings(path)) {
    loadUserSettings(path);
    if (userSettingsComplaints() != 0) __builtin_trap();
  }
  return 0;
}
