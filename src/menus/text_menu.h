#pragma once
// The text menus of the setup screens: lines of text over a background and the option panel,
// with the cursor "→" beside the chosen line.

#include "services/texts.h"

struct MenuLine {
  Text text;
  int x, y;
};

// The music menu, shared by the one-player setup and the versus setup: "ランダム", the five
// pieces, "もどる"; the cursor stands at x 120.
constexpr int kMusicLineCount = 7;
extern const MenuLine kMusicLines[kMusicLineCount];
constexpr int kMusicCursorX = 120;

// `background` at (0, 0), the option panel, the heading at (300, 50) when given, the lines and
// the cursor at (arrowX, arrowY), in the run's language.
void drawTextMenu(int background, const MenuLine* lines, int count, const char* heading, int arrowX, int arrowY);
// The same without lines and cursor: `background`, the option panel and the heading.
void drawMenuPanel(int background, const char* heading);

// What a decision on a music line chooses: the pair to play (the random line draws one), or
// -1 for "もどる".
int musicChoice(int entry);

// Leaving a setup screen for a play mode: the title music and the screen fade out together over
// 30 frames; true on the frame the screen is black.
bool fadeOutToPlay();
