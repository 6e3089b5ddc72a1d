#pragma once
// Pieces the play modes share: the common start of a one-player game and the score display.

#include <cstdint>

struct Board;

// Resets the overlays, puts the current music pair at its starting volumes and starts
// board 1 afresh.
void commonModeStart();

// The nine-digit HUD numbers: `best` at y 64 and the board's shown score at y 114, the chain
// count and its label.
void drawScoreHud(std::int32_t best, const Board& board);
// The two halves of that HUD, for a mode that draws a picture between them.
void drawScoreDigits(std::int32_t best, const Board& board);
void drawChainCount(const Board& board);
// The word "連鎖" (or its English) beside a chain count, its text at (x, y).
void drawChainLabel(int x, int y);

// Full-screen black at half opacity over the scene behind an overlay.
void dimScreen();

// Both tracks of the current music pair.
void startCurrentMusic();
void stopCurrentMusic();
int currentNormalTrack();
int currentHurriedTrack();

// The mode's last fade to black; true on the frame it completes, when the mode leaves.
bool fadeOutOfMode();
// The fade from black as a mode starts (30 frames); true on the frame it completes.
bool fadeIntoMode();

// Back to the main menu at the next pass, with the mode's state at its start again (and the
// pause window's cursor on its first item, when leaving from it).
void leaveToMainMenu();
void leaveFromPauseToMainMenu();
