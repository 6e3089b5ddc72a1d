#pragma once
// Each player's seven logical buttons as held-frame counts: 0 released, 1 pressed in this pass,
// n held for n passes. Every source of buttons (the devices through the key mapping, an input
// script, the computer, a replay, the network) ends in `playerButtons`, and each board reads
// its own player's.

#include <cstdint>

struct PlayerButtons {
  std::int32_t left, right, down, up, decide, cancel, pause;
};

// The seven counts in the order above, for code that treats them alike.
constexpr std::int32_t PlayerButtons::*kPlayerButtonFields[7] = {
    &PlayerButtons::left,   &PlayerButtons::right,  &PlayerButtons::down, &PlayerButtons::up,
    &PlayerButtons::decide, &PlayerButtons::cancel, &PlayerButtons::pause};

// Player 1's and player 2's buttons for the current pass.
extern PlayerButtons playerButtons[2];
