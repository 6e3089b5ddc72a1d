/*
 * Looks up a button's label afresh from the current settings on each call. A joypad binding wins
 * if its pad serves the player and is connected; otherwise the keyboard mapping is named. The
 * up/down pair is built from two such separate lookups.
 */
#include "input/button_labels.h"

#include "input/input.h"
#include "platform/platform.h"
#include "services/keyboard.h"
#include "services/settings.h"
#include "services/texts.h"
#include "services/user_settings.h"

namespace {

// Indexed by PlayerButton's value, so both must keep the same order.
constexpr std::int32_t KeyConfig::*kPadEntries[7] = {&KeyConfig::left, &KeyConfig::right,  &KeyConfig::down,
                                                     &KeyConfig::up,   &KeyConfig::decide, &KeyConfig::cancel,
                                                     &KeyConfig::pause};

// Any player number other than 1 falls back to slot 0, keeping the index within the two-player
// arrays.
int slotOf(int player) { return player == 1 ? 1 : 0; }

// The joypad entry (0..63) bound to the button, or -1 when the player does not play it on a
// joypad that is plugged in.
std::int32_t pluggedPadEntry(int player, PlayerButton button) {
  const std::int32_t entry = settings.keyConfig[slotOf(player)].*kPadEntries[static_cast<int>(button)];
  if (entry < 0 || entry >= 64) return -1;
  // Entry 37 is pad 1, bit 5; the platform calls count pads from 1, hence pad + 1.
  const int pad = entry / 32;
  return padServesPlayer(pad, slotOf(player)) && joypadConnected(pad + 1) ? entry : -1;
}

std::string padLabel(std::int32_t entry) {
  const int pad = entry / 32, bit = entry % 32;
  constexpr const char* kDirections[4] = {"↓", "←", "→", "↑"};
  if (bit < 4) return kDirections[bit];
  if (const char* name = joypadButtonName(pad + 1, bit)) return name;
  // The four directions come first, so bit 4 is button 1 and bit 6 is button 3.
  return textWith(Text::JoypadButtonNumber, {std::to_string(bit - 3)});
}

bool isArrow(const std::string& label) { return label == "↑" || label == "↓" || label == "←" || label == "→"; }

}  // namespace

std::string buttonLabel(int player, PlayerButton button) {
  const std::int32_t entry = pluggedPadEntry(player, button);
  if (entry >= 0) return padLabel(entry);
  return keyLabel(userSettings.keyboard[slotOf(player)].*kKeyboardButtons[static_cast<int>(button)]);
}

std::string upDownLabel(int player) {
  const std::string up = buttonLabel(player, PlayerButton::Up), down = buttonLabel(player, PlayerButton::Down);
  // A mixed pair, such as an arrow and a letter, also gets the slash: "↑/S".
  return isArrow(up) && isArrow(down) ? up + down : up + "/" + down;
}
