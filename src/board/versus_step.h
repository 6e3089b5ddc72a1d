#pragma once
// One frame of both boards as a versus match plays them, without drawing, music or menus: the
// game's versus mode and the board simulator both run a match through this step.

#include <cstdint>

#include "board/board.h"

// Who lost on this frame: 0 nobody, 1 the first player, 2 the second player.
enum : int { VersusNoLoser = 0, VersusFirstLost = 1, VersusSecondLost = 2 };

// Steps board 1 and then board 2 (a topped-out board's life drops to 0), decides the loser
// (when both lives reach 0 on one frame the second player is the one shown losing) and speeds
// each board up by its own score. The caller sets pressureFlag to 0 before it.
int versusBoardsStep();
// The same with each board's connections given (the game's own are boardIoOf), and what each
// board step returned (1 topped out) written to `toppedOut`: for the simulator.
int versusBoardsStep(const BoardIo& io1, const BoardIo& io2, int (&toppedOut)[2]);

// A fingerprint of the rules: a fixed match of both boards on fixed buttons, played through the
// game's own versus step, with a check of the boards along the way. Two copies of the game
// whose boards would play any differently give different fingerprints. The boards are
// left as they were.
std::uint32_t rulesFingerprint();

// A check value of both boards: every cell, the score and the life (replays and online play
// compare them).
std::uint32_t boardsCheckValue();
