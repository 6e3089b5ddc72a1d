#pragma once
// One player's puzzle board: the grid of cell words, the falling pair, the next pair and the
// counters the modes read. Two boards live for the whole run. The board's rules need nothing
// but this folder: effects, the window and the random generator are reached through hooks the
// game sets (BoardHooks), and the drawing lives with the modes (modes/board_draw.h).

#include <cstdint>

#include "board/buttons.h"

// ---- cell and piece words ----------------------------------------------------------------

namespace CellKind {
enum : std::uint32_t { Empty = 0, Block = 1, Chara = 2 };
}

// Bit layout shared by the cell word and the low bits of the piece word. The next-pair and
// new-row formulas read these fields, so the packing is part of the game's behaviour.
namespace CellBits {
constexpr std::uint32_t ColourMask = 0x1Fu;  // bits 0-4: Block colour 0-3 or Chara face 0-15
constexpr int KindShift = 5;                 // bits 5-6: CellKind
constexpr std::uint32_t KindMask = 0x3u << KindShift;
constexpr std::uint32_t PendingBit = 1u << 7;  // bit 7: changes kind at the next rise
constexpr int SavedShift = 8;                  // bits 8-12: face of the removed Chara
constexpr std::uint32_t SavedMask = 0x1Fu << SavedShift;
constexpr std::uint32_t CellMask = 0x1FFFu;  // bits 0-12: everything a move copies
constexpr std::uint32_t LookMask = 0x7Fu;    // bits 0-6: colour and kind
}  // namespace CellBits

// One grid slot: a 32-bit word, bits 13-31 always zero.
struct Cell {
  std::uint32_t word;

  std::uint32_t colour() const { return word & CellBits::ColourMask; }
  std::uint32_t kind() const { return (word & CellBits::KindMask) >> CellBits::KindShift; }
  bool occupied() const { return kind() != CellKind::Empty; }
  bool pending() const { return (word & CellBits::PendingBit) != 0; }
  std::uint32_t savedColour() const { return (word & CellBits::SavedMask) >> CellBits::SavedShift; }

  void clear() { word &= ~CellBits::CellMask; }
  // Colour and kind together (bits 0-6); the pending mark and saved colour are kept.
  void setLook(std::uint32_t kind, std::uint32_t colour) {
    word = (word & ~CellBits::LookMask) | (colour & CellBits::ColourMask) |
           ((kind << CellBits::KindShift) & CellBits::KindMask);
  }
  void setPending(std::uint32_t saved) {
    word =
        (word & ~CellBits::SavedMask) | CellBits::PendingBit | ((saved << CellBits::SavedShift) & CellBits::SavedMask);
  }
  void clearPending() { word &= ~(CellBits::PendingBit | CellBits::SavedMask); }

  static Cell make(std::uint32_t kind, std::uint32_t colour) {
    Cell c{0};
    c.setLook(kind, colour);
    return c;
  }
};

// One block of the falling pair: colour and kind as in a cell, a 5-bit column and a 7-bit
// two's-complement half-row (-1 is stored as 127), bits 19-31 always zero.
struct PieceBlock {
  std::uint32_t word;

  static constexpr int ColumnShift = 7;
  static constexpr std::uint32_t ColumnMask = 0x1Fu << ColumnShift;
  static constexpr int RowShift = 12;
  static constexpr std::uint32_t RowMask = 0x7Fu << RowShift;
  static constexpr std::uint32_t WordMask = 0x7FFFFu;  // bits 0-18

  std::uint32_t colour() const { return word & CellBits::ColourMask; }
  std::uint32_t kind() const { return (word & CellBits::KindMask) >> CellBits::KindShift; }
  int column() const { return static_cast<int>((word & ColumnMask) >> ColumnShift); }
  int row() const {
    const int raw = static_cast<int>((word & RowMask) >> RowShift);
    return raw >= 64 ? raw - 128 : raw;
  }

  void setLook(std::uint32_t kind, std::uint32_t colour) {
    word = (word & ~CellBits::LookMask) | (colour & CellBits::ColourMask) |
           ((kind << CellBits::KindShift) & CellBits::KindMask);
  }
  void clearLook() { word &= ~CellBits::LookMask; }
  void setPosition(int column, int row) {
    word = (word & ~(ColumnMask | RowMask)) | ((static_cast<std::uint32_t>(column) << ColumnShift) & ColumnMask) |
           ((static_cast<std::uint32_t>(row) << RowShift) & RowMask);
  }
};

// The falling pair: the rotation centre and the block that turns around it.
struct Piece {
  PieceBlock pivot;
  PieceBlock partner;

  PieceBlock& operator[](int i) { return i == 0 ? pivot : partner; }
  const PieceBlock& operator[](int i) const { return i == 0 ? pivot : partner; }
};

// ---- the board ---------------------------------------------------------------------------

constexpr int BOARD_COLUMNS = 8;
constexpr int BOARD_HALF_ROWS = 32;
constexpr int BOARD_FLOOR_ROW = 30;  // half-row of a block resting on the floor

// The modes test Spawn (between pairs) and Fall (pair under control).
namespace BoardState {
enum : std::int32_t {
  Start = 0,
  Spawn = 1,
  Fall = 2,
  Settle = 3,
  Match = 4,
  Blink = 5,
  Vanish = 50,
  Remove = 51,
  Rise = 7,
  RiseWait = 70,
};
}

namespace Difficulty {
enum : std::uint8_t { Easy = 0, Normal = 1, Hard = 2, Lunatic = 3 };
}

struct Board {
  Cell cells[BOARD_COLUMNS][BOARD_HALF_ROWS];                // [column][half-row]
  std::int32_t matched[BOARD_COLUMNS][BOARD_HALF_ROWS];      // 1 = part of a match found by the last scan
  std::int32_t vanishFrame[BOARD_COLUMNS][BOARD_HALF_ROWS];  // 0 normal, 1-4 vanish animation
  std::int32_t flash[BOARD_COLUMNS][BOARD_HALF_ROWS];        // 1 = white flash; moves with its block
  std::int32_t cellX[BOARD_COLUMNS][BOARD_HALF_ROWS];        // 32 * column
  std::int32_t cellY[BOARD_COLUMNS][BOARD_HALF_ROWS];        // 16 * half-row
  Piece piece;                                               // the falling pair
  Piece nextPiece;                                           // the pair shown as next (colour and kind only)
  std::int32_t state;                                        // BoardState
  std::int32_t stateTimer;                                   // frames spent in the current state
  std::int32_t fallInterval;     // a timed fall when stateTimer mod (fallInterval + 1) == fallInterval
  std::uint32_t lockCounter;     // blocked block-frames of falling pairs
  std::int32_t piecesSinceRise;  // pairs spawned since the last regular rise
  std::int32_t score;            // 0..999,999,999
  std::int32_t shownScore;       // eased toward score
  std::uint8_t scoreDigits[9];   // digits of shownScore, least significant first
  std::uint8_t chain;            // 0 = no chain; else the number of the current match step
  std::int32_t danger;           // 1 = blocks near the spawn point
  std::int32_t pendingRows;      // rows received from the other board, not yet added
  std::int32_t life;             // lowered by the other board's gains; set by the modes
  std::uint8_t difficulty;       // Difficulty
  std::int32_t seed;             // start-up value feeding the first next pair
};

constexpr std::int32_t SCORE_MAX = 999999999;

// boards[0] is board 1 (left, player 1), boards[1] is board 2 (right, player 2).
extern Board boards[2];
// 1 adds a row after every pair (stage mode, opponent nearly beaten); shared by both boards.
extern std::int32_t pressureFlag;

// ---- what a step reads and sends ---------------------------------------------------------

// The outside world of one board step: the player's buttons for this frame, where the effects
// go, and whether the program is closing (asked while rows rise). The modes step the real
// boards through boardIoOf; a search steps a copy of a board with buttons of its own, its
// effects dropped and no window to ask, so it touches no global and no other board.
struct BoardIo {
  PlayerButtons buttons;                        // held-frame counts, as the player's mapping gives them
  void (*playEffect)(void* context, int slot);  // effect slot started (4 turn, 9 lock, 10 match); nullptr: silent
  bool (*closing)(void* context);               // true stops the delivery of rows; nullptr: never closing
  void* context;                                // handed to both
  // A copy that only a search reads (a search steps its copies thousands of times per pair):
  // the step leaves out what only the drawing reads (the vanish frames, the shown score and its
  // digits) and the end-of-frame match scan on frames that cannot have changed the grid since
  // the last scan, which would only find the same marks again. Everything the turn itself
  // reads stays exactly as a full step leaves it, as long as nothing else writes to the board
  // between its steps.
  bool searchCopy;
};

// What a board asks of the program around it. The game connects its mixer, its window and its
// random generator at start; the simulator, the match server and the tests leave them empty
// (silent, never closing, nothing reseeded, a bad state ignored).
struct BoardHooks {
  void (*playEffect)(void* context, int slot);  // the mixer, for the real boards' effects
  bool (*closing)(void* context);               // the window's closing state
  void (*initialised)();                        // at every boardInit: the game reseeds its random generator
  void (*badState)();                           // a state number without a case
};
extern BoardHooks boardHooks;

// The real boards' connections: the player's buttons (released for a board that is not one
// of `boards`) and the hooks' effects and closing state.
BoardIo boardIoOf(const Board& board);
// Buttons handed in, no sound, never closing: for stepping a copy.
inline BoardIo quietBoardIo(const PlayerButtons& buttons) { return BoardIo{buttons, nullptr, nullptr, nullptr, false}; }

// ---- operations --------------------------------------------------------------------------

// Model and spawning.
void boardInit(Board& board);
// A board no one plays in the coming game (board 2 in the one-player modes): emptied of what an
// earlier game left on it, without seeding anything, so the game depends on nothing before it.
// Its difficulty, life and seed stay.
void boardSetAside(Board& board);
bool spawnPiece(Board& board);

// The turn: one frame of the board; returns 1 once the board has topped out, else 0. Without
// `io` the board uses the game's own connections (boardIoOf).
int boardStep(Board& board);
int boardStep(Board& board, const BoardIo& io);
// One frame of the falling pair; returns true when the pair locked into the grid this frame.
bool movePiece(Board& board);
bool movePiece(Board& board, const BoardIo& io);
// One half-row of gravity for every loose block; returns whether anything moved.
bool settleStep(Board& board);

// Clearing, chains and scoring.
bool scanMatches(Board& board);
void removeMatches(Board& board);
void markNeighbours(Board& board, int column, int halfRow);
bool applyConversions(Board& board);
void updateScoreDigits(Board& board);

// Rising rows.
void riseStep(Board& board);
void riseStep(Board& board, const BoardIo& io);
void riseRow(Board& board);
void riseRow(Board& board, const BoardIo& io);

// A board playing well falls faster: thresholds on its score shorten its fall interval.
void speedUp(Board& board);

// ---- helpers shared by the board's files --------------------------------------------------

// The board attacked by this one, or nullptr for a board that is not one of `boards`.
Board* opponentOf(const Board& board);
// The player steering this board (player 1 for board 1, player 2 for board 2); a board that
// is not one of `boards` reads all buttons as released.
const PlayerButtons& buttonsOf(const Board& board);
// Through the step's connections: an effect started, the closing window asked.
void playBoardEffect(const BoardIo& io, int slot);
bool boardClosing(const BoardIo& io);

// Cell at (column, halfRow), or nullptr outside the grid.
inline const Cell* cellAt(const Board& board, int column, int halfRow) {
  if (column < 0 || column >= BOARD_COLUMNS || halfRow < 0 || halfRow >= BOARD_HALF_ROWS) return nullptr;
  return &board.cells[column][halfRow];
}
// Outside the grid counts as empty: the pair may stand above the top edge.
inline bool occupiedAt(const Board& board, int column, int halfRow) {
  const Cell* c = cellAt(board, column, halfRow);
  return c && c->occupied();
}
