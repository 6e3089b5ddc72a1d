#pragma once
// The names the screens give a player's buttons: the key the player has mapped on the
// keyboard, or, while the player plays on a joypad that is plugged in, that joypad's button.
// Hints such as "Z: back" are built from these, so they stay true after a key is remapped.

#include <cstdint>
#include <string>

enum class PlayerButton : std::uint8_t { Left, Right, Down, Up, Decide, Cancel, Pause };

// The label of `button` for player 0 or 1: "Z", "Space", "↑", "A", "button 3" ("ボタン3").
std::string buttonLabel(int player, PlayerButton button);

// Up and down together, as menus name them: "↑↓" for two arrows, else "W/S".
std::string upDownLabel(int player);
