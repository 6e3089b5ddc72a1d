#pragma once
// The overlays the play modes share: the ready/start cut-in, the pause window and the
// game-over sequence with its retry/quit menu.

#include <cstdint>

struct Board;

struct ReadyCutIn {
  double readyY;
  double readyTargetY;
  double startScale;
  std::int32_t startAlpha;
  std::int32_t counter;
};

struct PauseMenu {
  std::int32_t cursor;  // 0 resume, 1 quit to the main menu
  double windowX, windowY, windowTargetX, windowTargetY;
  double cursorOffset, cursorTarget;
};

struct GameOverSequence {
  std::int32_t step;  // 0 fill, 1 zoom, 2 menu, 3 vanish, 4 clear
  std::int32_t counter;
  double pictureScale;
  std::int32_t pictureAlpha;
  double menuX, menuY, menuTargetX, menuTargetY;
  std::int32_t cursor;  // 0 retry, 1 quit
  double cursorOffset, cursorTarget;
};

extern ReadyCutIn readyCutIn;
extern PauseMenu pauseMenu;
extern GameOverSequence gameOverSequence;
// Drawing only: online play draws the game-over menu's cursor itself, where the local player's
// vote stands, since the menu answers both players' votes rather than the buttons.
extern bool gameOverCursorShown;
// Drawing only: online matches show their own game-over window, whose second choice leads back
// to the character select rather than to the main menu.
extern bool gameOverOnline;

void readyReset();
int readyStep();
void startStep();
void readyDraw();

// Where the pause window leads in each mode: the mode's play state and its leave state.
struct PauseVariant {
  std::int32_t resumeState;
  std::int32_t quitState;
};
constexpr PauseVariant kStagePause{8, 14};
constexpr PauseVariant kEndlessVersusPause{2, 6};

void pauseReset();
void pauseStep(const PauseVariant& variant);
void pauseDraw();
void pauseMove();
// Opens the window (the pause sound and the slide up); the mode then enters its paused state.
void pauseOpen();
// Whether the play state opens the pause window this frame: the pause button of one of the
// `players` who play reads 1. A joypad serving one of them that went away counts as that
// player's pause press (and reads so from then on in this pass, so a replay keeps it).
bool pausePressed(int players);

// Game-over results.
enum : int { GameOverAnimating = 0, GameOverWiped = 1, GameOverQuit = 2, GameOverMenu = 3 };

void gameOverReset();
int gameOverStep(Board& lost);
void gameOverDraw(const Board& lost);
