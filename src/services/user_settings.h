#pragma once
// The game's own settings file, beside the save file: what the 84-byte save file has no room
// for. A TOML file a player may read and edit:
//
//   [game]
//   language = "en"                   # "ja" (the default) or "en"
//
//   [keys.player1]                    # each player's keyboard keys, by name (see input/keyboard.h)
//   left = "Left"
//   right = "Right"
//   down = "Down"
//   up = "Up"
//   decide = "Z"
//   cancel = "X"
//   pause = "Space"
//
//   [keys.player2]
//   left = "J"   ...
//
//   [net]
//   last_join = "192.168.1.20:7654"   # the address typed last in the online menu
//   host_port = 7654                  # the port a host listens on
//   name = "mika"                     # the name the other player sees
//   last_server = "play.example.org:7733"  # the match server typed last (room codes, watching)
//   input_delay = "auto"              # "auto" (the default): chosen from the link; or a number
//                                     # of passes 0..8, always that delay
//   input_delay_max = 6               # the most the game may choose (0..8, default 6)
//
//   [touch]
//   vibration = false                 # a browser page's touch controls vibrate when pressed
//                                     # (true, the default; written only once it was changed)
//
// It is read at start and written at exit, whole or not at all. A file that cannot be read, or
// a value of the wrong kind or out of range, gives one line on standard error and the default
// for what was wrong; keys the game does not know are kept as they were.

#include <cstdint>
#include <string>

#include "services/keyboard.h"
#include "services/texts.h"

struct UserSettings {
  Language language = Language::Japanese;
  KeyboardKeys keyboard[2] = {kDefaultKeyboardKeys[0], kDefaultKeyboardKeys[1]};
  std::string lastJoin;            // "" when nothing was typed yet
  std::int32_t hostPort = 7654;    // 1..65535
  std::string name;                // "" takes the account's name
  std::string lastServer;          // "" when no match server was typed yet
  bool touchVibration = true;      // touch controls vibrate when pressed
  std::int32_t inputDelay = -1;    // -1 chosen from the link ("auto"), else always this (0..8)
  std::int32_t inputDelayMax = 6;  // the most the game may choose (0..8)
};

extern UserSettings userSettings;

// Counts the complaints about the file read last (fuzzing checks that what the game writes
// reads back without any); `quiet` keeps them off standard error.
int userSettingsComplaints();
void setUserSettingsQuiet(bool quiet);

// The file beside the save file ("kubelo-settings.toml").
std::string userSettingsPath();
// The player's key for quick matches, beside it ("kubelo-identity.key", readable by its owner
// only).
std::string identityFilePath();
// Reads the file (defaults when there is none); `path` empty: userSettingsPath().
void loadUserSettings(const std::string& path = {});
// Writes the file whole, keeping keys the game does not know, when a value changed since it
// was read; false when it could not.
bool saveUserSettings(const std::string& path = {});
