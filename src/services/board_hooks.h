#pragma once
// The game's side of the board's hooks: its effects through the mixer, the window's closing
// state, the random generator reseeded from the clock at every board start, and the message of
// a bad state.

// Sets boardHooks to the game's; the program does it once at start-up, before any board runs.
void connectBoardsToGame();
