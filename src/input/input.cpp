#include "input/input.h"

#include "input/touch.h"
#include "platform/platform.h"
#include "services/settings.h"
#include "services/user_settings.h"

ButtonCounters buttonCounters{};
std::int32_t padUnplugged[2]{};

namespace {

constexpr KeyConfig kDefaultKeyConfig[2] = {
    {1, 2, 0, 3, 5, 6, 13, 4},
    {33, 34, 32, 35, 37, 38, 45, 36},
};

// A key code outside the keyboard's counters is never pressed.
std::int32_t keyCount(std::int32_t code) { return code >= 0 && code < 256 ? buttonCounters.keyHeld[code] : 0; }

// A configured entry outside the joypad counters (a damaged save file) is never pressed.
std::int32_t padCount(std::int32_t entry) { return entry >= 0 && entry < 64 ? buttonCounters.padHeld[entry] : 0; }

// The larger count, compared as unsigned values.
std::int32_t larger(std::int32_t a, std::int32_t b) {
  return static_cast<std::uint32_t>(a) >= static_cast<std::uint32_t>(b) ? a : b;
}

// Each button also counts its configured joypad entry: the larger of the two counts.
void addJoypad(PlayerButtons& buttons, const KeyConfig& config) {
  const std::int32_t entries[7] = {config.left,   config.right,  config.down, config.up,
                                   config.decide, config.cancel, config.pause};
  for (int i = 0; i < 7; ++i) {
    std::int32_t& count = buttons.*kPlayerButtonFields[i];
    count = larger(count, padCount(entries[i]));
  }
}

}  // namespace

int refreshKeyCounters() {
  char state[256];
  // An unreadable keyboard leaves the counts as they were rather than reading a stale buffer.
  if (GetHitKeyStateAll(state) != 0) return 0;
  addTouchKeys(state);
  for (int i = 0; i < 256; ++i) {
    std::int32_t& held = buttonCounters.keyHeld[i];
    held = state[i] == 1 ? held + 1 : 0;
  }
  return 0;
}

int refreshPadCounters() {
  for (int pad = 0; pad < 2; ++pad) {
    const auto s = static_cast<std::uint32_t>(GetJoypadInputState(pad + 1));
    for (int b = 0; b < 32; ++b) {
      std::int32_t& held = buttonCounters.padHeld[pad * 32 + b];
      held = (s & (1u << b)) ? held + 1 : 0;
    }
    padUnplugged[pad] = joypadUnplugged(pad + 1);
  }
  return 0;
}

void mapPlayerButtons() {
  // Each player's keyboard keys (player 1's are the arrows, Z, X and Space unless changed).
  for (int player = 0; player < 2; ++player) {
    const KeyboardKeys& k = userSettings.keyboard[player];
    playerButtons[player] = {keyCount(k.left),   keyCount(k.right),  keyCount(k.down), keyCount(k.up),
                             keyCount(k.decide), keyCount(k.cancel), keyCount(k.pause)};
  }
  // Player 1's joypad entries while the options allow it, player 2's always.
  if (settings.p1UsesJoypad == 1) addJoypad(playerButtons[0], settings.keyConfig[0]);
  addJoypad(playerButtons[1], settings.keyConfig[1]);
}

void resetKeyConfig() {
  settings.keyConfig[0] = kDefaultKeyConfig[0];
  settings.keyConfig[1] = kDefaultKeyConfig[1];
}

bool padServesPlayer(int pad, int player) {
  if (player == 0 && settings.p1UsesJoypad != 1) return false;
  const KeyConfig& c = settings.keyConfig[player == 1 ? 1 : 0];
  for (std::int32_t entry : {c.left, c.right, c.down, c.up, c.decide, c.cancel, c.pause})
    if (entry >= 0 && entry < 64 && entry / 32 == pad) return true;
  return false;
}
