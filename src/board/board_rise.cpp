// Rising rows: when the stack is pushed up, how many rows, and how a new bottom row is made.
#include <cstdint>

#include "board/board.h"

namespace {

constexpr int TOP_OF_BOTTOM = BOARD_FLOOR_ROW - 2;  // half-row 28: the row just above the new one

// The nearest Block from (c, r) stepping by (dc, dr) over Charas; nullptr at an Empty slot or
// the edge. The same walk as the match scan, so a new Block can be kept from matching at once.
const Cell* nearestBlock(const Board& board, int c, int r, int dc, int dr) {
  while (const Cell* cell = cellAt(board, c, r)) {
    if (cell->kind() == CellKind::Empty) return nullptr;
    if (cell->kind() == CellKind::Block) return cell;
    c += dc;
    r += dr;
  }
  return nullptr;
}

// The kinds and colours of a new row are functions of the board, like the next pair: no
// random generator is involved. Unsigned 32-bit sums and products wrap; since 2^32 is a
// multiple of 16, the results mod 4 and mod 16 are those of the exact values.
void makeBottomBlock(Board& board, int c, const BoardIo& io) {
  Cell* column = board.cells[c];
  const PieceBlock pivot = board.piece.pivot;
  const PieceBlock p = (c % 2 == 0) ? board.piece.pivot : board.piece.partner;
  const auto uc = static_cast<std::uint32_t>(c);
  const bool edge = c == 0 || c == BOARD_COLUMNS - 1;

  std::uint32_t kindSum = 0;  // over half-rows 0, 2, ..., 28 (the bottom slot is empty)
  std::uint32_t colourSum = 0;
  std::uint32_t product = 1;
  for (int r = 0; r <= TOP_OF_BOTTOM; r += 2) {
    kindSum += column[r].kind();
    colourSum += column[r].colour();
    product *= column[r].colour() + 1;
  }
  const std::uint32_t s = 17 + kindSum;
  const Cell above = column[TOP_OF_BOTTOM];
  const std::uint32_t leftColour = edge ? 0 : board.cells[c - 1][TOP_OF_BOTTOM].colour();

  bool block = true;
  if (!edge) {
    const std::uint32_t v = pivot.colour() + pivot.kind() + s + above.kind() * above.colour();
    block = v % 5 == 2 || v % 5 == 3;
  }
  if (!block) {
    const std::uint32_t face = (p.colour() + leftColour + static_cast<std::uint32_t>(board.score) + product + uc) % 16;
    column[BOARD_FLOOR_ROW].setLook(CellKind::Chara, face);
    return;
  }

  const std::uint32_t base =
      edge ? board.nextPiece.pivot.kind() + 1 + colourSum : p.kind() + leftColour + (s + kindSum) + uc;
  const Cell* up = nearestBlock(board, c, TOP_OF_BOTTOM, 0, -2);
  const Cell* left = nearestBlock(board, c - 1, BOARD_FLOOR_ROW, -1, 0);
  for (std::uint32_t k = 0;; ++k) {
    const std::uint32_t colour = (base + k) % 4;
    const bool clashes = (up && up->colour() == colour) || (left && left->colour() == colour);
    // Only two colours can be excluded, so this ends by the third try. A closing window keeps
    // whatever colour was tried last.
    if (!clashes || k >= 3 || boardClosing(io)) {
      column[BOARD_FLOOR_ROW].setLook(CellKind::Block, colour);
      return;
    }
  }
}

}  // namespace

void riseRow(Board& board) { riseRow(board, boardIoOf(board)); }

void riseRow(Board& board, const BoardIo& io) {
  for (int c = 0; c < BOARD_COLUMNS; ++c) {
    Cell* column = board.cells[c];
    std::int32_t* flash = board.flash[c];
    // Every block moves up one block row; what stood at half-row 0 is lost. Odd half-rows,
    // the match marks and the vanish frames stay where they are.
    for (int r = 0; r < BOARD_FLOOR_ROW; r += 2) {
      column[r].word = (column[r].word & ~CellBits::CellMask) | (column[r + 2].word & CellBits::CellMask);
      flash[r] = flash[r + 2];
    }
    column[BOARD_FLOOR_ROW].clear();
    flash[BOARD_FLOOR_ROW] = 1;
    makeBottomBlock(board, c, io);
  }
}

void riseStep(Board& board) { riseStep(board, boardIoOf(board)); }

void riseStep(Board& board, const BoardIo& io) {
  if (board.piecesSinceRise >= 2) {
    riseRow(board, io);
    if (board.difficulty != Difficulty::Easy) riseRow(board, io);
    if (pressureFlag == 1 && board.difficulty == Difficulty::Lunatic) riseRow(board, io);
    // Rows sent by the other board arrive with a regular rise. A closing window stops the
    // delivery; the rest stays pending.
    while (board.pendingRows > 0) {
      if (boardClosing(io)) break;
      riseRow(board, io);
      board.pendingRows -= 1;
    }
    if (board.pendingRows < 0) board.pendingRows = 0;
    board.piecesSinceRise = 0;
    board.state = BoardState::RiseWait;
    board.stateTimer = -1;
  } else if (pressureFlag == 1) {
    riseRow(board, io);
    board.state = BoardState::RiseWait;
    board.stateTimer = -1;
  }
}
