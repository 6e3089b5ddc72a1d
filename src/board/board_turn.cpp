// The board's turn: the per-frame state machine, the falling pair's movement, rotation and
// locking, and the gravity step that lets loose blocks fall.
#include <cstdint>

#include "board/board.h"

namespace {

// Sound effect slots of the board.
constexpr int SE_ROTATE = 4;  // se4.wav
constexpr int SE_LOCK = 9;    // se9.wav
constexpr int SE_MATCH = 10;  // se10.wav

// State lengths in frames.
constexpr std::int32_t BLINK_LAST_FRAME = 17;      // 18 frames
constexpr std::int32_t VANISH_LAST_FRAME = 23;     // 24 frames
constexpr std::int32_t RISE_WAIT_LAST_FRAME = 32;  // 33 frames
constexpr std::int32_t LOCK_THRESHOLD = 30;        // blocked block-frames before a timed lock
constexpr std::int32_t STATE_TIMER_LIMIT = 6000000;

void enterState(Board& board, std::int32_t state) {
  board.state = state;
  board.stateTimer = -1;
}

// A block at (c, r) rests on the floor or on an occupied cell.
bool blockedBelow(const Board& board, const PieceBlock& block) {
  const int r = block.row();
  return r + 2 >= BOARD_HALF_ROWS || occupiedAt(board, block.column(), r + 2);
}

bool pairBlockedBelow(const Board& board) {
  return blockedBelow(board, board.piece.pivot) || blockedBelow(board, board.piece.partner);
}

void dropPair(Board& board) {
  for (int i = 0; i < 2; ++i) {
    PieceBlock& block = board.piece[i];
    block.setPosition(block.column(), block.row() + 1);
  }
}

// Sideways auto-repeat: the first held frame, then every fourth from the ninth (1, 9, 13, 17, ...).
bool repeatFires(std::int32_t held) { return held == 1 || (held >= 8 && held % 4 == 1); }

// Both blocks move one column, or neither does.
void shiftPair(Board& board, int dx) {
  for (int i = 0; i < 2; ++i) {
    const PieceBlock& block = board.piece[i];
    const int target = block.column() + dx;
    if (target < 0 || target >= BOARD_COLUMNS) return;
    const int r = block.row();
    for (int rr = r - 1; rr <= r + 1; ++rr)
      if (occupiedAt(board, target, rr)) return;
  }
  for (int i = 0; i < 2; ++i) {
    PieceBlock& block = board.piece[i];
    block.setPosition(block.column() + dx, block.row());
  }
}

// ---- rotation ---------------------------------------------------------------------------

enum class Side { Above, Right, Below, Left, None };

Side partnerSide(const Piece& piece) {
  const int dc = piece.partner.column() - piece.pivot.column();
  const int dr = piece.partner.row() - piece.pivot.row();
  if (dc == 0 && dr == -2) return Side::Above;
  if (dc == 1 && dr == 0) return Side::Right;
  if (dc == 0 && dr == 2) return Side::Below;
  if (dc == -1 && dr == 0) return Side::Left;
  return Side::None;
}

enum class Room { Open, Half, None };

struct Surroundings {
  bool leftBlocked;
  bool rightBlocked;
  bool upWalled;  // beyond the top counts as open for the kicks
  Room down;
};

Surroundings lookAround(const Board& board, int c, int r) {
  Surroundings s{};
  s.leftBlocked = c == 0 || occupiedAt(board, c - 1, r) || occupiedAt(board, c - 1, r + 1);
  s.rightBlocked = c == BOARD_COLUMNS - 1 || occupiedAt(board, c + 1, r) || occupiedAt(board, c + 1, r + 1);
  s.upWalled = r >= 2 && (occupiedAt(board, c, r - 2) || occupiedAt(board, c, r - 1));
  if (r >= BOARD_FLOOR_ROW || occupiedAt(board, c, r + 2))
    s.down = Room::None;
  else if (r == BOARD_FLOOR_ROW - 1 || occupiedAt(board, c, r + 3))
    s.down = Room::Half;
  else
    s.down = Room::Open;
  return s;
}

// dir = +1 turns clockwise (above -> right -> below -> left), -1 counter-clockwise (the mirror).
// "Ahead" is the side the partner turns to from above; "behind" the opposite one.
void rotatePair(Board& board, int dir) {
  PieceBlock& pivot = board.piece.pivot;
  PieceBlock& partner = board.piece.partner;
  const int c = pivot.column();
  const int r = pivot.row();
  const Surroundings s = lookAround(board, c, r);
  const bool aheadBlocked = dir > 0 ? s.rightBlocked : s.leftBlocked;
  const bool behindBlocked = dir > 0 ? s.leftBlocked : s.rightBlocked;
  const Side side = partnerSide(board.piece);
  const Side ahead = dir > 0 ? Side::Right : Side::Left;
  const Side behind = dir > 0 ? Side::Left : Side::Right;

  const auto place = [&](int pc, int pr, int qc, int qr) {
    pivot.setPosition(pc, pr);
    partner.setPosition(qc, qr);
  };

  if (side == Side::Above) {
    if (!aheadBlocked)
      place(c, r, c + dir, r);
    else if (!behindBlocked)
      place(c - dir, r, c, r);
    else
      place(c, r - 2, c, r);  // boxed in: the two blocks swap places
  } else if (side == ahead) {
    if (s.down == Room::Open)
      place(c, r, c, r + 2);
    else if (s.upWalled)
      place(c + dir, r, c, r);  // no room either way: swap
    else if (s.down == Room::Half)
      place(c, r - 1, c, r + 1);
    else
      place(c, r - 2, c, r);
  } else if (side == Side::Below) {
    if (!behindBlocked)
      place(c, r, c - dir, r);
    else if (!aheadBlocked)
      place(c + dir, r, c, r);
    else
      place(c, r + 2, c, r);  // swap
  } else if (side == behind) {
    // Nothing can rest above a falling pair, and above the grid is free.
    place(c, r, c, r - 2);
  }
}

// Writes the pair into the grid; a block outside columns 0-7 or half-rows 0-30 is lost.
void lockPair(Board& board) {
  for (int i = 0; i < 2; ++i) {
    PieceBlock& block = board.piece[i];
    const int c = block.column();
    const int r = block.row();
    if (c >= 0 && c < BOARD_COLUMNS && r >= 0 && r <= BOARD_FLOOR_ROW)
      board.cells[c][r].setLook(block.kind(), block.colour());
  }
  board.piece.pivot.clearLook();
  board.piece.partner.clearLook();
}

// The spawn area holds something. The test reads the colour field, not the kind, so a Block of
// colour 0 or a Chara with face 0 does not raise the alarm: that is the game's rule.
std::int32_t dangerNow(const Board& board) {
  for (int c = 3; c <= 4; ++c)
    for (int r = 0; r <= 9; ++r)
      if (board.cells[c][r].colour() != 0 && board.matched[c][r] != 1) return 1;
  return 0;
}

}  // namespace

bool movePiece(Board& board) { return movePiece(board, boardIoOf(board)); }

bool movePiece(Board& board, const BoardIo& io) {
  const PlayerButtons& buttons = io.buttons;
  bool locks = false;

  // Soft drop on every second held frame; a pair that cannot drop locks at once.
  if (buttons.down % 2 != 0) {
    if (pairBlockedBelow(board))
      locks = true;
    else
      dropPair(board);
  }

  if (repeatFires(buttons.left) && buttons.right == 0)
    shiftPair(board, -1);
  else if (repeatFires(buttons.right) && buttons.left == 0)
    shiftPair(board, +1);

  // Time spent blocked accumulates across pairs: the counter is cleared only by a timed lock.
  for (int i = 0; i < 2; ++i)
    if (blockedBelow(board, board.piece[i])) board.lockCounter += 1;

  const std::int64_t period = static_cast<std::int64_t>(board.fallInterval) + 1;
  if (period > 0 && board.stateTimer % period == board.fallInterval && buttons.down == 0) {
    if (!pairBlockedBelow(board)) {
      dropPair(board);
    } else if (board.lockCounter > LOCK_THRESHOLD) {
      locks = true;
      board.lockCounter = 0;
    }
  }

  // Rotation runs even on the frame the pair locks.
  if (buttons.decide == 1 && buttons.cancel == 0) {
    playBoardEffect(io, SE_ROTATE);
    rotatePair(board, +1);
  } else if (buttons.cancel == 1 && buttons.decide == 0) {
    playBoardEffect(io, SE_ROTATE);
    rotatePair(board, -1);
  }

  if (locks) lockPair(board);
  return locks;
}

bool settleStep(Board& board) {
  bool moved = false;
  for (int c = BOARD_COLUMNS - 1; c >= 0; --c) {
    Cell* column = board.cells[c];
    std::int32_t* flash = board.flash[c];
    // Bottom-up, so every loose block descends exactly one half-row per step.
    for (int t = BOARD_FLOOR_ROW; t >= 1; --t) {
      if (column[t].occupied() || !column[t - 1].occupied()) continue;
      if (t % 2 == 1 && column[t + 1].occupied()) continue;
      column[t].word = (column[t].word & ~CellBits::CellMask) | (column[t - 1].word & CellBits::CellMask);
      column[t - 1].clear();
      flash[t] = flash[t - 1];
      flash[t - 1] = 0;
      moved = true;
    }
  }
  return moved;
}

int boardStep(Board& board) { return boardStep(board, boardIoOf(board)); }

int boardStep(Board& board, const BoardIo& io) {
  int toppedOut = 0;
  // Whether the grid may differ from what the last scan saw: a lock, the end of a settle, a
  // rise. Spawning, the timed states and a scan of the handler's own change nothing.
  bool gridChanged = true;
  switch (board.state) {
    case BoardState::Start:
      // The timer is not reset here: the first spawn sees stateTimer 1.
      board.state = BoardState::Spawn;
      break;
    case BoardState::Spawn:
      if (spawnPiece(board)) {
        board.piecesSinceRise += 1;
        enterState(board, BoardState::Fall);
      } else if (scanMatches(board)) {
        enterState(board, BoardState::Blink);  // a match in the spawn area may still save the board
      } else {
        toppedOut = 1;
      }
      board.danger = dangerNow(board);
      gridChanged = false;
      break;
    case BoardState::Fall:
      gridChanged = movePiece(board, io);
      if (gridChanged) {
        playBoardEffect(io, SE_LOCK);
        enterState(board, BoardState::Settle);
      }
      break;
    case BoardState::Settle:
      if (board.stateTimer % 2 == 0 && !settleStep(board)) enterState(board, BoardState::Match);
      break;
    case BoardState::Match:
      if (scanMatches(board)) {
        board.chain = static_cast<std::uint8_t>(board.chain + 1);
        enterState(board, BoardState::Blink);
        playBoardEffect(io, SE_MATCH);
      } else {
        board.chain = 0;
        enterState(board, BoardState::Rise);
      }
      gridChanged = false;
      break;
    case BoardState::Blink:
      if (board.stateTimer == BLINK_LAST_FRAME) enterState(board, BoardState::Vanish);
      gridChanged = false;
      break;
    case BoardState::Vanish: {
      const std::int32_t frame = (board.stateTimer % 24) / 6 + 1;
      for (int c = 0; c < BOARD_COLUMNS && !io.searchCopy; ++c)
        for (int r = 0; r < BOARD_HALF_ROWS; ++r)
          if (board.matched[c][r] == 1) board.vanishFrame[c][r] = frame;
      if (board.stateTimer >= VANISH_LAST_FRAME) enterState(board, BoardState::Remove);
      gridChanged = false;
      break;
    }
    case BoardState::Remove:
      removeMatches(board);
      enterState(board, BoardState::Settle);
      break;
    case BoardState::Rise:
      enterState(board, BoardState::Spawn);
      riseStep(board, io);
      if (applyConversions(board)) enterState(board, BoardState::RiseWait);
      break;
    case BoardState::RiseWait:
      if (board.stateTimer >= RISE_WAIT_LAST_FRAME) enterState(board, BoardState::Spawn);
      gridChanged = false;
      break;
    default:
      if (boardHooks.badState) boardHooks.badState();
      break;
  }

  // The marks always describe the grid as it last stood at rest.
  if (board.state != BoardState::Settle && (gridChanged || !io.searchCopy)) scanMatches(board);
  if (!io.searchCopy) updateScoreDigits(board);
  board.stateTimer += 1;
  if (board.stateTimer > STATE_TIMER_LIMIT) board.stateTimer = 1;
  return toppedOut;
}
