#pragma once
// Held-frame counts of every key and joypad bit, and each player's seven logical buttons.

#include <cstdint>

#include "board/buttons.h"
#include "services/settings.h"

struct ButtonCounters {
  std::int32_t keyHeld[256];  // by key code
  std::int32_t padHeld[64];   // 0..31 joypad 1 bits, 32..63 joypad 2 bits
};

extern ButtonCounters buttonCounters;
// 1 for joypad 1 and joypad 2 in the pass after the device serving it went away, else 0.
extern std::int32_t padUnplugged[2];

int refreshKeyCounters();
int refreshPadCounters();
void mapPlayerButtons();
void resetKeyConfig();
// Whether player 0 or 1 plays on joypad 0 or 1: player 1 only while the options let him use
// joypad 1, and either player on each joypad that one of his seven buttons is bound to.
bool padServesPlayer(int pad, int player);
