#pragma once
// Input scripts: plain text, one event per line, "<frame> <control> <+|->", '#' starts a
// comment, blank lines are ignored. An event at frame f holds the control down (+) or lets it
// go (-) from frame f on. The control names depend on who plays the script: the board
// simulator knows the seven logical buttons of player 1, the game knows keyboard keys and
// joypad bits; the caller passes the table it wants.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct InputEvent {
  std::int32_t frame;    // 1 or more
  std::int32_t control;  // index given by the control table
  bool down;             // + (true) or - (false)
  std::int32_t line;     // line number in the file, for messages
};

// Maps a control name to its index (0 .. count - 1), or -1 for a name it does not know.
struct InputControlTable {
  std::function<std::int32_t(std::string_view)> lookup;
  std::int32_t count;
  const char* description;  // e.g. "left, right, down, up, decide, cancel or pause"
};

namespace InputControls {
// The board simulator: player 1's logical buttons, indexed in PlayerButtons order
// (left 0, right 1, down 2, up 3, decide 4, cancel 5, pause 6).
const InputControlTable& boardButtons();

// The game: keyboard keys by game key code 0..255 ("up", "down", "left", "right", "z", "x",
// "space", "key:<code>"), then joypad 1 bits at 256 + bit ("pad1:<bit>") and joypad 2 bits at
// 288 + bit ("pad2:<bit>").
// The key codes of the named keys are the game's own (the platform's KEY_ codes), fixed by
// the script format; the game checks that the two agree.
constexpr std::int32_t KeyUp = 200, KeyDown = 208, KeyLeft = 203, KeyRight = 205, KeyZ = 44, KeyX = 45, KeySpace = 57;
constexpr std::int32_t PAD1_BASE = 256;
constexpr std::int32_t PAD2_BASE = 288;
constexpr std::int32_t GAME_CONTROL_COUNT = 320;
const InputControlTable& gameControls();
}  // namespace InputControls

struct InputScript {
  std::vector<InputEvent> events;  // by frame; events of one frame keep their file order
};

// Parses the text of a script. On an error returns false and sets `error` to one line naming
// the file and line ("FILE:LINE: problem"); `script` is then left empty.
bool parseInputScript(std::string_view text, const std::string& fileName, const InputControlTable& controls,
                      InputScript& script, std::string& error);
// Reads and parses a script file; an unreadable file is an error naming the file.
bool loadInputScript(const std::string& path, const InputControlTable& controls, InputScript& script,
                     std::string& error);

// Plays a script frame by frame: which controls are down at the current frame.
class InputScriptPlayer {
 public:
  InputScriptPlayer(InputScript script, std::int32_t controlCount);
  // Applies every event of the frames up to and including `frame`. Frames must not go back.
  void advanceTo(std::int32_t frame);
  bool isDown(std::int32_t control) const;

 private:
  InputScript script_;
  std::vector<bool> down_;
  std::size_t next_ = 0;
};
