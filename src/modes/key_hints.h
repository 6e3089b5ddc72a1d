#pragma once
// Keys written over the pictures that name them, so that they name the keys the player has
// mapped: the cap of the title's prompt and the line under the pause and game-over windows'
// choices.

// The key that starts, on its cap at the left of the title's prompt (Tple), drawn centred at
// (x, y).
void drawPromptKey(int x, int y);

// "↑↓ select    Z confirm" on the free line of a menu window drawn centred at (x, y), while
// that line is on the screen.
void drawMenuWindowKeys(int x, int y);
