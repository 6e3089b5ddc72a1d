#pragma once
// The menus and screens: the title, the main menu with its options and key configuration, the
// one-player setup menus and the two-player character select.

#include <cstdint>

#include "input/input.h"
#include "services/scene_state.h"

// The choice before / after `entry` of `count` choices, wrapping round at either end.
inline std::int32_t previousWrapped(std::int32_t entry, std::int32_t count) {
  return entry == 0 ? count - 1 : entry - 1;
}
inline std::int32_t nextWrapped(std::int32_t entry, std::int32_t count) { return entry == count - 1 ? 0 : entry + 1; }

// ---- title ----
enum : std::int32_t { TitleInit = 0, TitleRun = 1, TitleFadeIn = 3 };

struct TitleFaller {
  double x;  // centre column, fixed
  double y;
  double angle;        // radians
  std::int32_t kind;   // 1 coloured block, 2 face block
  std::int32_t index;  // colour 0..3 or face 0..15
};

extern std::int32_t TitleState;
extern std::int32_t titleFrame;
extern TitleFaller titleFar[10];
extern TitleFaller titleNear[10];

void titleScene();
// The title music plays through the title and the menus; started whenever it is silent.
void keepTitleMusicPlaying();

// ---- main menu ----
enum : std::int32_t {
  MenuInit = 0,
  MenuRun = 1,
  MenuOptions = 3,
  MenuKeyConfig1P = 4,
  MenuKeyConfig2P = 5,
  MenuKeyboardConfig = 6,  // both players' keyboard keys
};
// EntryOnline, to the right of the two-player entry, leads to online play.
enum : std::int32_t { EntryOnePlayer = 0, EntryTwoPlayers = 1, EntryOnline = 2, EntryOptions = 3, EntryEnd = 4 };

extern std::int32_t MainMenuState;
extern std::int32_t MainMenuEntry;
extern double cursorX, cursorY, targetX, targetY;

void mainMenuScene();

// ---- options (a sub-state of the main menu) ----
// Entry numbers are not in screen order: "もどる" is 4 and the joypad switch above it is 5;
// the language (6) and the keyboard keys (7) stand above the music volume at the top.
enum : std::int32_t {
  OptBgmVolume = 0,
  OptSeVolume = 1,
  OptKeyConfig1P = 2,
  OptKeyConfig2P = 3,
  OptBack = 4,
  OptPadToggle = 5,
  OptLanguage = 6,
  OptKeyboard = 7,
  OptVibration = 8,  // with touch controls only: whether a touch vibrates, above "もどる"
  OptName = 9,       // the name other players see online, at the top
};

// A volume bar: "opber.png" stretched over four corners, clockwise from the top-left.
struct VolumeBar {
  int x, y;  // top-left corner
  int corners[4][2];
};

extern std::int32_t OptionsEntry;
extern std::int32_t optionsCursorX, optionsCursorY;
extern VolumeBar musicBar, effectBar;

void optionsBegin();
// The keyboard keys screen (a sub-state of the main menu).
void keyboardConfigBegin();
void keyboardConfigStep();
void keyboardConfigDraw();
void optionsStep();
void optionsDraw();
// Whether the name line is being typed (the game's buttons then wait).
bool optionsTypingName();

// ---- joypad key configuration (a sub-state of the main menu) ----
enum : std::int32_t {
  CaptureUp = 0,
  CaptureRight = 1,
  CaptureDown = 2,
  CaptureLeft = 3,
  CaptureDecide = 4,
  CaptureCancel = 5,
  CapturePause = 7,
  ConfirmStore = 8,
  ConfirmDrop = 9,
};

extern std::int32_t KeyConfigState;
extern KeyConfig editConfig;  // working copy, stored only on "決定"
extern std::int32_t keyConfigCursorX, keyConfigCursorY;

// "Joypad1 down" ... "Joypad2 ボタン28" for an index into the joypad counters; "" outside 0..63.
const char* joypadButtonText(std::int32_t index);

// `player` is 0 for player 1's screen, 1 for player 2's.
void keyConfigBegin(int player);
void keyConfigStep(int player);
void keyConfigDraw(int player);

// ---- one-player setup ----
enum : std::int32_t {
  SetupInit = 0,
  SetupStyle = 1,
  SetupDifficulty = 2,
  SetupMusic = 3,
  SetupLeaveFromMusic = 4,
  SetupLeaveFromDifficulty = 5,
};

extern std::int32_t SetupState;
extern std::int32_t setupEntry;
extern std::int32_t setupCursorX, setupCursorY;
extern std::int32_t setupNextScene;
extern std::int32_t setupAfterDifficulty;

void setupScene();

// The music menu's lines, shared with the versus setup.
enum class Text : int;
extern const Text kMusicTitles[5];

// ---- two-player character select ----
enum : std::int32_t { SelectInit = 0, SelectChoose = 2, SelectLife = 3, SelectMusic = 4, SelectLeave = 5 };

struct SelectPlayer {
  std::int32_t chosenCharacter;  // 0..9, the portrait under the player's frame
  std::int32_t chosenLevel;      // 0..3, shown by the player's dial
  std::int32_t confirmed;        // 1 after decide
  double frameX, frameY, frameTargetX, frameTargetY;
  double dialAngle, dialTarget;  // radians
};

extern std::int32_t SelectState;
extern SelectPlayer selectPlayers[2];
extern std::int32_t bothConfirmedFrames;
extern std::int32_t selectEntry;
extern std::int32_t selectCursorX, selectCursorY;

void selectScene();
