// The board record: the two boards of the run, initialisation, spawning and the next pair.
#include <cstdint>

#include "board/board.h"

Board boards[2];
PlayerButtons playerButtons[2]{};
std::int32_t pressureFlag = 0;

Board* opponentOf(const Board& board) {
  if (&board == &boards[0]) return &boards[1];
  if (&board == &boards[1]) return &boards[0];
  return nullptr;
}

const PlayerButtons& buttonsOf(const Board& board) {
  static const PlayerButtons released{};
  if (&board == &boards[0]) return playerButtons[0];
  if (&board == &boards[1]) return playerButtons[1];
  return released;
}

BoardHooks boardHooks{};

BoardIo boardIoOf(const Board& board) {
  return BoardIo{buttonsOf(board), boardHooks.playEffect, boardHooks.closing, nullptr, false};
}

void playBoardEffect(const BoardIo& io, int slot) {
  if (io.playEffect) io.playEffect(io.context, slot);
}

bool boardClosing(const BoardIo& io) { return io.closing && io.closing(io.context); }

namespace {

// The first next pair comes from the start-up seed alone: one Block and one Chara, since the
// two values differ by one. Every game of a run therefore starts with the same pair.
void firstNextPair(Board& board) {
  for (int i = 0; i < 2; ++i) {
    // 64-bit so that no seed overflows; the seed of a run is 0..99999.
    const std::int64_t v = static_cast<std::int64_t>(board.seed) + 1 + i;
    const auto kind = static_cast<std::uint32_t>(1 + v % 2);
    const auto colour = static_cast<std::uint32_t>(kind == CellKind::Block ? v % 3 : v % 15);
    board.nextPiece[i].word = 0;
    board.nextPiece[i].setLook(kind, colour);
  }
}

// The next block is a function of the pair's own words and the bottom row, so a replay
// reproduces every pair without a random generator. Unsigned 32-bit arithmetic wraps like the
// whole-word sums it stands for; only the low bits reach the result.
PieceBlock nextBlock(const Board& board, int i) {
  const PieceBlock p0 = board.piece.pivot;
  const PieceBlock p1 = board.piece.partner;
  const PieceBlock pi = board.piece[i];
  const auto bottom = [&](int column) { return board.cells[column][BOARD_FLOOR_ROW]; };
  const auto ui = static_cast<std::uint32_t>(i);

  const std::uint32_t s = p0.colour() + pi.colour() + bottom(5).colour() + p1.kind() + ui;
  PieceBlock block{0};
  if ((s % 10) % 4 == 3) {
    block.setLook(CellKind::Chara, (p1.kind() * p1.colour() + bottom(4).colour() + p0.colour() + ui) % 16);
  } else {
    block.setLook(CellKind::Block, (pi.kind() * p1.colour() * p0.colour() + bottom(3).colour() + ui) % 4);
  }
  return block;
}

}  // namespace

namespace {

// Everything a game changes on a board, back to its start: empty grid, no pair, counters at 0.
// Difficulty, life and seed are the menus' and the modes' inputs and stay.
void clearPlay(Board& board) {
  board.state = BoardState::Start;
  board.piecesSinceRise = 0;
  board.stateTimer = 0;
  board.lockCounter = 0;
  board.score = 0;
  board.shownScore = 0;
  board.chain = 0;
  board.danger = 0;
  board.pendingRows = 0;
  for (std::uint8_t& digit : board.scoreDigits) digit = 0;
  board.fallInterval = 24 / (board.difficulty + 1);
  for (int c = 0; c < BOARD_COLUMNS; ++c) {
    for (int r = 0; r < BOARD_HALF_ROWS; ++r) {
      board.cells[c][r].clear();
      board.matched[c][r] = 0;
      board.vanishFrame[c][r] = 0;
      board.flash[c][r] = 0;
      board.cellX[c][r] = 32 * c;
      board.cellY[c][r] = 16 * r;
    }
  }
  board.piece.pivot.word &= ~PieceBlock::WordMask;
  board.piece.partner.word &= ~PieceBlock::WordMask;
}

}  // namespace

void boardInit(Board& board) {
  if (boardHooks.initialised) boardHooks.initialised();
  clearPlay(board);
  firstNextPair(board);
}

void boardSetAside(Board& board) {
  clearPlay(board);
  board.nextPiece.pivot.word &= ~PieceBlock::WordMask;
  board.nextPiece.partner.word &= ~PieceBlock::WordMask;
}

bool spawnPiece(Board& board) {
  if (occupiedAt(board, 3, 0) || occupiedAt(board, 4, 0) || occupiedAt(board, 3, 1) || occupiedAt(board, 4, 1)) {
    // The pair vanishes; its position fields keep their last values.
    board.piece.pivot.clearLook();
    board.piece.partner.clearLook();
    return false;
  }
  for (int i = 0; i < 2; ++i) {
    PieceBlock& block = board.piece[i];
    block.setPosition(3 + i, -1);
    block.setLook(board.nextPiece[i].kind(), board.nextPiece[i].colour());
    // For i = 0 the partner is still the previous pair's (already cleared) word.
    board.nextPiece[i] = nextBlock(board, i);
  }
  return true;
}

void speedUp(Board& board) {
  if (board.score > 50000 && board.fallInterval >= 24) board.fallInterval = 12;
  if (board.score > 200000 && board.fallInterval >= 12) board.fallInterval = 8;
  if (board.score > 400000 && board.fallInterval >= 8) board.fallInterval = 6;
}
