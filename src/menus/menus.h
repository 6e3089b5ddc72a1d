#pragma once
// The title screen, the main menu and the one-player setup menus.

#include <cstdint>

// ---- title ----
enum : std::int32_t { TitleInit = 0, TitleRun = 1, TitleFadeIn = 3 };

struct TitleFaller {
  double x;           // centre column, fixed
  double y;
  double angle;       // radians
  std::int32_t kind;  // 1 coloured block, 2 face block
  std::int32_t index; // colour 0..3 or face 0..15
};

extern std::int32_t TitleState;
extern std::int32_t titleFrame;
extern TitleFaller titleFar[10];
extern TitleFaller titleNear[10];

void titleScene();
// The title music plays through the title and the menus; started whenever it is silent.
void keepTitleMusicPlaying();

// ---- main menu ----
enum : std::int32_t { MenuInit = 0, MenuRun = 1, MenuOptions = 3, MenuKeyConfig1P = 4, MenuKeyConfig2P = 5 };
enum : std::int32_t { EntryOnePlayer = 0, EntryTwoPlayers = 1, EntryOptions = 3, EntryEnd = 4 };

extern std::int32_t MainMenuState;
extern std::int32_t MainMenuEntry;
extern double cursorX, cursorY, targetX, targetY;

void mainMenuScene();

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

// The choices the setup screens hand to the versus mode.
struct MatchSetup {
  std::uint8_t character[2];  // player 1, player 2
  std::int32_t lifeMax[2];    // board 1, board 2
};
extern MatchSetup matchSetup;

void setupScene();

// The music menu's lines, shared with the versus setup.
extern const char* const kMusicTitles[5];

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
