#pragma once
// The keyboard keys of each player: seven buttons, each a key code of the game's input
// mapping (0..255: 203 left, 205 right, 208 down, 200 up, 44 Z, 45 X, 57 Space, ...), and the
// names the settings file and the screens give the keys.
//
// Player 1 plays on the arrow keys, Z, X and Space by default; player 2 on I (up), J (left),
// K (down), L (right), U (decide), O (cancel) and P (pause): one hand's keys in the middle of the
// keyboard, clear of player 1's, so that two people can play at one keyboard.

#include <cstdint>
#include <string>

struct KeyboardKeys {
  std::int32_t left, right, down, up, decide, cancel, pause;
};

constexpr KeyboardKeys kDefaultKeyboardKeys[2] = {
    {203, 205, 208, 200, 44, 45, 57},
    {36, 38, 37, 23, 22, 24, 25},
};

// The seven buttons of a KeyboardKeys, in the order of PlayerButtons.
constexpr std::int32_t KeyboardKeys::*kKeyboardButtons[7] = {
    &KeyboardKeys::left,   &KeyboardKeys::right,  &KeyboardKeys::down, &KeyboardKeys::up,
    &KeyboardKeys::decide, &KeyboardKeys::cancel, &KeyboardKeys::pause};

// The settings file's name of a key ("Left", "Z", "Space", "Num4", ...), or "" for a code no
// key has.
std::string keyName(std::int32_t code);
// The code of a name keyName gives; -1 for anything else.
std::int32_t keyCode(const std::string& name);
// The name as the screens show it: the arrows as arrows, the others as keyName.
std::string keyLabel(std::int32_t code);
// Whether a key may be a player's button: every named key but Escape, which leaves screens.
bool keyUsable(std::int32_t code);

// One line telling a player's keys in the run's language, e.g. "1P：← → ↓ いどう　Z X …",
// and the same in two shorter lines (moves; turns and pause).
// `who` names the player in the line (by default "1P" or "2P").
std::string controlsLine(int player, const char* who = nullptr);
std::string controlsMoveLine(int player, const char* who = nullptr);
std::string controlsTurnLine(int player);
