#pragma once
// The computer player: watches one board (and the other one in a match), decides where the
// falling pair should go by trying the placements it can reach on copies of its board, and
// presses that player's logical buttons frame by frame the way a person's buttons arrive.
// It never changes a board; its copies are stepped with buttons of their own and no sound.
// It reads only what a player can know: the grid, the pair in play and the next pair, the
// rows on their way, and the other side's stack and life. The pair after next and the rows
// that will rise are not shown to a player, so the search does not use them.
//
// Use: cpuReset once when a game starts, then each frame, right before the board steps,
// playerButtons[p] = cpuButtons(cpu, board, other). Call it exactly once per step of its board.

#include <cstdint>

#include "board/board.h"

constexpr int CPU_LEVELS = 5;  // 0 beginner .. 3 strong, 4 the chain planner
// Not a level a player meets: a plain exhaustive placement search with a look-ahead of one
// pair, for the benchmark to measure the levels against.
constexpr int CPU_REFERENCE = CPU_LEVELS;

// The level the computer plays at for a position 0..3 of the character select's level dial:
// the strongest position brings the chain planner.
constexpr int cpuLevelOfDial(int dial) { return dial <= 0 ? 0 : dial == 1 ? 1 : dial == 2 ? 2 : 4; }

// Which side of the pivot the partner is on.
namespace CpuSide {
enum : std::int8_t { Above = 0, Right = 1, Below = 2, Left = 3, None = -1 };
}

// How a level handles the buttons.
struct CpuHand {
  std::int16_t reaction;  // frames with nothing pressed after a new pair appears
  std::int16_t tapGap;    // frames from one press of a button to the next; 0 = hold for the repeat
  bool turnWhileSliding;  // turns and slides on the same frames
};

// The hand on the buttons: the counts the board will read, and where the pair should go.
// The same control stepped against the same board gives the same buttons, which is what lets
// the search know exactly where a placement ends.
struct CpuControl {
  PlayerButtons held;  // the counts of the last frame
  CpuHand hand;
  std::int8_t targetColumn;  // pivot column wanted
  std::int8_t targetSide;    // CpuSide wanted
  std::int8_t turnsLeft;     // rotation presses still allowed for this pair
  std::int8_t lastColumn;    // pivot column seen on the last frame
  bool stuck;                // sliding made no progress: drop where the pair is
  std::int16_t wait;         // frames still to wait before the first press
  std::int16_t sinceSlide;   // frames since the last sideways press
  std::int16_t sinceTurn;    // frames since the last rotation press
  std::int16_t noProgress;   // frames of wanted sliding without the column changing
};

// A fresh control for a new pair, aiming at (column, side); `held` are the counts of the last frame.
CpuControl cpuAim(const CpuHand& hand, const PlayerButtons& held, int column, int side);
// The buttons of one frame; releases everything while the board is not steering a pair.
PlayerButtons cpuControlStep(CpuControl& control, const Board& board);
// Which side of the pivot the partner is on, or CpuSide::None.
int cpuPartnerSide(const Piece& piece);

// Where one pair went, and what its turn did, as found by stepping a copy of the board.
struct CpuLine {
  std::int8_t targetColumn, targetSide;
  std::int8_t pivotColumn, pivotRow, partnerColumn, partnerRow;  // where the pair locked
  bool locked;
  bool toppedOut;
  std::int32_t gain;      // points scored (what the other side's life loses)
  std::int32_t cleared;   // cells removed
  std::int32_t chain;     // longest chain
  std::int32_t rowsSent;  // rows sent to the other board
  std::int32_t frames;    // frames until the next pair is steered (or the board topped out)
};

constexpr int CPU_AIMS = 4 * BOARD_COLUMNS;  // (side, pivot column), the impossible ones skipped
constexpr int CPU_MAX_PLACEMENTS = 30;

// The reachable placements of one pair, tried one aim at a time so that the work can be spread
// over frames. Each aim is played on a copy of the board with the board's own step through the
// pair's whole turn: lock, chains, and the rise that follows. Rows that rise in a copy are
// unseen, so the copy holds them as inert faces. Aims that end in the same place count once.
struct CpuSearch {
  Board waited;      // the board once the hand's reaction time is over
  CpuControl start;  // the hand at that moment
  CpuLine prefix;    // what happened while it waited
  std::int8_t aim;   // next aim to try, CPU_AIMS when all are done
  std::int8_t found;
  bool single;  // the pair locked before the hand could move it
  bool twins;   // both blocks look the same: mirrored aims are skipped
  CpuLine lines[CPU_MAX_PLACEMENTS];
};

void cpuSearchBegin(CpuSearch& search, const Board& board, const CpuHand& hand, const PlayerButtons& held);
// Tries the next aim, leaving the board at the end of its line in `copy`. Returns the slot of
// `lines` it filled or replaced, -1 when it found no new placement, -2 once every aim is done.
int cpuSearchNext(CpuSearch& search, Board& copy);

// All at once: every placement the hand can reach from the board (its pair in Fall). Returns
// the number of lines written (at most `capacity`); `after`, when given, receives the board at
// the end of each line.
int cpuPlacements(const Board& board, const CpuHand& hand, const PlayerButtons& held, CpuLine* lines, Board* after,
                  int capacity);

// Plays a board left by a search on to the frame where its next pair is steered, adding the
// frames to `line`. False when the board tops out instead.
bool cpuNextPair(Board& copy, CpuLine& line);

// The plan for the pair in play.
struct CpuPlan {
  bool valid;
  CpuLine line;  // the placement chosen, with where its blocks are expected to lock
  double value;
  std::int32_t candidates;  // placements looked at, at both depths
};

// What the player can see of the other board in a match, taken when it starts on a pair.
struct CpuRival {
  bool present;
  std::int32_t life;
  std::int32_t tallest;   // block rows of its highest column
  std::int32_t incoming;  // rows its running chain may yet send
};

// The search for the pair in play, spread over the frames of the hand's reaction time in steps
// of one aim each, so the moves never depend on the machine's speed.
struct CpuThinking {
  std::int8_t phase;  // 0 idle, 1 the pair in play, 2 with the next pair, 3 done
  CpuRival rival;
  std::int8_t expanding;            // placement being looked at with the next pair, -1 none yet
  bool expand[CPU_MAX_PLACEMENTS];  // the placements that will be
  CpuSearch first, second;
  Board firstAfter[CPU_MAX_PLACEMENTS];
  double firstValue[CPU_MAX_PLACEMENTS];
  double value[CPU_MAX_PLACEMENTS];
  CpuLine toNext;  // the placement being looked at, played on to the next pair
  Board copy;      // scratch
  // The chain planner's: the best board each placement leads to, and the placement whose
  // board is to be weighed next for its ready chain (-1 none).
  bool hasLeaf[CPU_MAX_PLACEMENTS];
  Board leaf[CPU_MAX_PLACEMENTS];
  std::int8_t weighing;
};

// About 300 KB (the copies of the board the search keeps): keep players in global or static
// records.
struct CpuPlayer {
  std::int32_t level;    // 0..4, or CPU_REFERENCE
  std::uint64_t random;  // slip generator, seeded from the game
  CpuControl control;
  bool steering;  // a plan is being made or carried out for the pair in play
  CpuPlan plan;
  std::int64_t searches;  // pairs planned since the reset
  CpuThinking thinking;
};

// Starts a player for a new game: LEVEL 0..4 or CPU_REFERENCE (clamped), and a seed taken from the game (for
// example the board's seed), so that the same game gives the same moves.
void cpuReset(CpuPlayer& cpu, int level, std::uint32_t seed);
// This frame's buttons for the board `own`; `other` is the opposing board in a match, else nullptr.
PlayerButtons cpuButtons(CpuPlayer& cpu, const Board& own, const Board* other);

// The hand of a level.
CpuHand cpuHandOf(int level);
