#include "input/touch.h"

#include <cstdint>

#include "platform/platform.h"
#include "services/keyboard.h"
#include "services/user_settings.h"

void addTouchKeys(char keyState[256]) {
  setTouchVibration(userSettings.touchVibration);
  const std::uint32_t held = touchButtons();
  if (held == 0) return;
  // The touch bits run in the order of a player's buttons, as kKeyboardButtons does.
  const KeyboardKeys& keys = userSettings.keyboard[0];
  for (int button = 0; button < 7; ++button) {
    if ((held & (1u << button)) == 0) continue;
    const std::int32_t code = keys.*kKeyboardButtons[button];
    if (code >= 0 && code < 256) keyState[code] = 1;
  }
}
