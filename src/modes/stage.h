#pragma once
// The stage mode's record and the pieces of the mode that the results screen, the trace and
// the tests reach: goals, the clear bonus, the portrait, the HUD and the ending.

#include <cstdint>

#include "modes/portrait.h"

constexpr int kStageCount = 10;

// The three bonus lines of the results screen and their sum. Late in the campaign a stage's
// points times its multiplier, and the time bonus on top of that, outgrow 32 bits.
struct ClearBonus {
  std::int64_t stagePoints;  // points of the stage times the stage's multiplier
  std::int64_t base;
  std::int64_t time;
  std::int64_t chain;
  std::int64_t total;
};

struct StageRun {
  std::int32_t number;   // stage being introduced or played; advanced after each results screen
  std::int32_t current;  // stage whose goal and pictures are in use
  std::int32_t goals[kStageCount];
  std::int32_t introWait;
  std::int32_t playFrames;
  std::int32_t maxChain;
  std::int32_t scoreAtStart;
  std::int32_t resultsStep;  // 0 bonus not added yet, 1 added and waiting for the player
  ClearBonus bonus;
  double stagechX, stagechY;    // centre of the stage card
  double stagechnX, stagechnY;  // centre of the opponent's name card
  DamagePortrait portrait;
  std::int32_t lifeShown;  // the opponent's life as the gauge shows it
};

extern StageRun stageRun;

enum StageModeState : std::int32_t {
  StageStart = 0,
  StageSettle = 1,
  StageFadeIn = 2,
  StageCardsIn = 3,
  StageIntroPause = 4,
  StageCardsOut = 5,
  StageUnveil = 6,
  StageEnding = 7,
  StagePlay = 8,
  StageClear = 9,
  StageResults = 10,
  StagePaused = 12,
  StageGameOver = 13,
  StageLeaveFromPause = 14,
  StageRetry = 15,
  StageLeaveFromGameOver = 16,
  StageCreditsIn = 18,
  StageCredits = 19,
  StageCreditsOut = 20,
  StageClosingIn = 21,
  StageClosing = 22,
  StageClosingOut = 23,
};

// The opponent's starting life: the stage's base value divided by 4 - difficulty.
std::int32_t stageGoal(int difficulty, int stage);
// goals[current], the life the current opponent started with.
std::int32_t currentGoal();

// Flash decay, damage level from the opponent's remaining life (with its sound), and the
// hurried music and extra rows once the opponent is down to 40 %.
void stagePortraitUpdate();
void stagePortraitDraw();
// Life gauge, best score, score and chain count.
void stageHudDraw();
// "back.png", "1p_waku.png" and the HUD around the board (or without it).
void stageSceneDraw(bool withPortrait = true, bool withBoard = true);

// The clear bonus of a stage: s stage 0..9, d difficulty, gained points of the stage, play
// frames and best chain.
ClearBonus clearBonus(int stage, int difficulty, std::int64_t gained, std::int32_t playFrames, std::int32_t maxChain);
// Adds the bonus on its first frame; afterwards returns 1 on the frame the first player decides.
int resultsStep();
void resultsDraw();

// The ending after the tenth results screen, the credits and the closing picture
// (states 7 and 18 to 23).
void endingStep();

// The credits' three name lines.
enum class Text : int;
extern const Text kCreditNames[3];
