#include "services/board_hooks.h"

#include "board/board.h"
#include "platform/platform.h"
#include "services/music.h"
#include "services/scene_state.h"

namespace {

void mixerEffect(void*, int slot) { playEffect(slot); }
bool windowClosing(void*) { return ProcessMessage() != 0; }
// Every game starts a new stretch of the random generator (the title's fallers, the random
// music, the game-over fill), seeded from the clock.
void reseedFromClock() { SRand(GetNowCount() % 10000); }

}  // namespace

void connectBoardsToGame() { boardHooks = BoardHooks{mixerEffect, windowClosing, reseedFromClock, reportBadState}; }
