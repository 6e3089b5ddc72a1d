#pragma once
// The board's picture: the grid, the matched blocks' blink and marker, the next pair, the
// falling pair with its pivot marker, and the fading white flash.

struct Board;

// Draws one of the two boards at its side of the screen (board 1 left, board 2 right); also
// clears the white flashes that have been shown.
void boardDraw(Board& board);
