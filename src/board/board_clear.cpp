// Clearing, chains and scoring: the sandwich rule, removal and its gain, the attacks on the
// other board, the face conversions and the eased score display.
#include <bit>
#include <cstdint>
#include <cstring>

#include "board/board.h"

namespace {

constexpr std::int32_t POINTS_BLOCK = 2;
constexpr std::int32_t POINTS_CHARA = 5;

// From the Block at (c, r), walks by (dc, dr) over Charas to the nearest Block and marks the
// line when that Block has the same colour. An Empty slot or the edge ends the walk.
bool markLine(Board& board, int c, int r, int dc, int dr) {
  const std::uint32_t colour = board.cells[c][r].colour();
  int u = c + dc;
  int t = r + dr;
  while (u < BOARD_COLUMNS && t < BOARD_HALF_ROWS) {
    const Cell cell = board.cells[u][t];
    if (cell.kind() == CellKind::Empty) return false;
    if (cell.kind() == CellKind::Block) {
      if (cell.colour() != colour) return false;
      for (int mc = c, mr = r; mc <= u && mr <= t; mc += dc, mr += dr) board.matched[mc][mr] = 1;
      return true;
    }
    u += dc;
    t += dr;
  }
  return false;
}

// Bit r set for every Block in half-row r of the column. The scan runs on nearly every frame of
// both boards and of the computer player's copies, so the slots are tested without a branch
// each: one byte per slot, eight bytes packed into eight bits by one multiplication.
std::uint32_t blockMask(const Cell (&column)[BOARD_HALF_ROWS]) {
  std::uint8_t isBlock[BOARD_HALF_ROWS];
  for (int r = 0; r < BOARD_HALF_ROWS; ++r)
    isBlock[r] =
        static_cast<std::uint8_t>((column[r].word & CellBits::KindMask) == (CellKind::Block << CellBits::KindShift));
  std::uint32_t mask = 0;
  for (int i = 0; i < BOARD_HALF_ROWS / 8; ++i) {
    std::uint64_t eight;
    std::memcpy(&eight, isBlock + 8 * i, sizeof eight);
    // Byte k (0 or 1) lands on bit 56 + k; read little-endian, byte k is half-row 8i + k.
    static_assert(std::endian::native == std::endian::little);
    const auto bits = static_cast<std::uint32_t>((eight * 0x0102040810204080ull) >> 56);
    mask |= bits << (8 * i);
  }
  return mask;
}

}  // namespace

bool scanMatches(Board& board) {
  std::uint32_t blocks[BOARD_COLUMNS];
  for (int c = 0; c < BOARD_COLUMNS; ++c) blocks[c] = blockMask(board.cells[c]);
  std::memset(board.matched, 0, sizeof board.matched);
  // The nearest-Block relation is symmetric, so walking right and down from every Block finds
  // each line exactly once; walking left and up as well would only find them again.
  bool any = false;
  for (int c = 0; c < BOARD_COLUMNS; ++c) {
    for (std::uint32_t mask = blocks[c]; mask != 0; mask &= mask - 1) {
      const int r = std::countr_zero(mask);
      if (markLine(board, c, r, 1, 0)) any = true;
      if (markLine(board, c, r, 0, 2)) any = true;
    }
  }
  return any;
}

void markNeighbours(Board& board, int column, int halfRow) {
  const Cell* removed = cellAt(board, column, halfRow);
  if (!removed) return;
  const std::uint32_t face = removed->colour();
  static constexpr int offsets[4][2] = {{0, -2}, {1, 0}, {0, 2}, {-1, 0}};  // above, right, below, left
  for (const auto& offset : offsets) {
    const int c = column + offset[0];
    const int r = halfRow + offset[1];
    if (!cellAt(board, c, r)) continue;
    // A neighbour removed in the same pass is still marked or already cleared: left alone.
    if (board.cells[c][r].occupied() && board.matched[c][r] == 0) board.cells[c][r].setPending(face);
  }
}

void removeMatches(Board& board) {
  std::int32_t n = 0;
  std::int32_t p = 0;
  for (int c = 0; c < BOARD_COLUMNS; ++c) {
    for (int r = 0; r < BOARD_HALF_ROWS; ++r) {
      if (board.matched[c][r] != 1) continue;
      n += 1;
      const std::uint32_t kind = board.cells[c][r].kind();
      if (kind == CellKind::Block) {
        p += POINTS_BLOCK;
      } else if (kind == CellKind::Chara) {
        p += POINTS_CHARA;
        markNeighbours(board, c, r);
      }
      board.cells[c][r].clear();
      board.matched[c][r] = 0;
      board.flash[c][r] = 0;
      board.vanishFrame[c][r] = 0;
    }
  }

  // Single precision throughout, in this order, truncated; a 64-bit result so that no
  // difficulty value can overflow the conversion.
  const float gainReal = (1.0f + 0.05f * static_cast<float>(n)) * 2.0f * static_cast<float>(board.chain) *
                         (1.0f + 0.2f * static_cast<float>(board.difficulty)) * static_cast<float>(10 * p);
  const auto gain = static_cast<std::int64_t>(gainReal);

  const std::int64_t score = static_cast<std::int64_t>(board.score) + gain;
  board.score = static_cast<std::int32_t>(score >= SCORE_MAX ? SCORE_MAX : score);

  Board* other = opponentOf(board);
  if (!other) return;
  if (board.chain % 3 == 2 && other->pendingRows < INT32_MAX) other->pendingRows += 1;
  const std::int64_t life = static_cast<std::int64_t>(other->life) - gain;
  other->life = life > 0 ? static_cast<std::int32_t>(life) : 0;
}

bool applyConversions(Board& board) {
  bool any = false;
  for (int c = 0; c < BOARD_COLUMNS; ++c) {
    for (int r = 0; r < BOARD_HALF_ROWS; ++r) {
      Cell& cell = board.cells[c][r];
      if (!cell.pending()) continue;
      const std::uint32_t face = cell.savedColour();
      if (cell.kind() == CellKind::Block) {
        cell.setLook(CellKind::Chara, face);
      } else if (cell.kind() == CellKind::Chara) {
        cell.setLook(CellKind::Block, face / 4);
      } else {
        cell.clearPending();  // only occupied slots are ever marked; nothing to convert
        continue;
      }
      cell.clearPending();
      board.flash[c][r] = 1;
      any = true;
    }
  }
  return any;
}

void updateScoreDigits(Board& board) {
  // 64-bit difference: the modes may write any score.
  const std::int64_t step = (static_cast<std::int64_t>(board.score) - board.shownScore) / 8;
  if (step != 0)
    board.shownScore = static_cast<std::int32_t>(board.shownScore + step);
  else
    board.shownScore = board.score;
  std::int32_t rest = board.shownScore;
  for (std::uint8_t& digit : board.scoreDigits) {
    digit = static_cast<std::uint8_t>(rest % 10);
    rest /= 10;
  }
}
