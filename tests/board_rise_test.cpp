// Rising rows: how many rows rise and when, what a new bottom row holds, the received rows.
#include <random>

#include "board_test_support.h"

namespace {

// Block rows standing in column 0, which every new row fills with a Block.
int rowsRisen(const Board& b) {
  int rows = 0;
  // Block rows are two half-rows apart, so the count goes 30, 28, 26 and stops at the first gap.
  // It equals the rows risen only if column 0 was empty beforehand.
  for (int r = 30; r >= 0 && b.cells[0][r].occupied(); r -= 2) ++rows;
  return rows;
}

// The first four fields are set before riseStep and the rest are what it must leave behind.
struct RiseCase {
  std::uint8_t difficulty;
  std::int32_t pressure, piecesSinceRise, pendingRows;
  int rows;
  std::int32_t pendingAfter, piecesAfter, stateAfter;
};

// Received rows are added to a regular rise on an even pair: difficulty 1 with 3 pending gives 2 +
// 3 = 5 and empties the count. A row raised by pressure on an odd pair leaves them waiting. A
// negative count adds no rows and is set to 0.
TEST(RiseStep, RowsPerDifficultyPressureAndReceivedRows) {
  const RiseCase cases[] = {
      {0, 0, 1, 0, 0, 0, 1, BoardState::Spawn},     // odd pair on EASY: nothing
      {0, 0, 2, 0, 1, 0, 0, BoardState::RiseWait},  // even pair on EASY: one row
      {1, 0, 2, 0, 2, 0, 0, BoardState::RiseWait},
      {2, 0, 2, 0, 2, 0, 0, BoardState::RiseWait},
      {2, 0, 1, 0, 0, 0, 1, BoardState::Spawn},
      {3, 0, 2, 0, 2, 0, 0, BoardState::RiseWait},
      {3, 1, 1, 0, 1, 0, 1, BoardState::RiseWait},  // LUNATIC under pressure: odd pairs one row,
      {3, 1, 2, 0, 3, 0, 0, BoardState::RiseWait},  // even pairs three
      {2, 1, 2, 0, 2, 0, 0, BoardState::RiseWait},  // the third row is LUNATIC's alone
      {0, 1, 1, 0, 1, 0, 1, BoardState::RiseWait},
      {0, 0, 1, 3, 0, 3, 1, BoardState::Spawn},  // received rows wait for a regular rise
      {1, 0, 2, 3, 5, 0, 0, BoardState::RiseWait},
      {3, 1, 1, 3, 1, 3, 1, BoardState::RiseWait},
      {0, 0, 2, -2, 1, 0, 0, BoardState::RiseWait},
  };
  for (const auto& c : cases) {
    Board& b = freshBoard(c.difficulty);
    // This has to follow freshBoard, which clears the flag.
    pressureFlag = c.pressure;
    b.piecesSinceRise = c.piecesSinceRise;
    b.pendingRows = c.pendingRows;
    b.state = BoardState::Spawn;
    riseStep(b);
    SCOPED_TRACE(testing::Message() << "difficulty " << int(c.difficulty) << " pressure " << c.pressure << " pairs "
                                    << c.piecesSinceRise << " pending " << c.pendingRows);
    EXPECT_EQ(rowsRisen(b), c.rows);
    EXPECT_EQ(b.pendingRows, c.pendingAfter);
    EXPECT_EQ(b.piecesSinceRise, c.piecesAfter);
    EXPECT_EQ(b.state, c.stateAfter);
  }
}

// An odd pair with nothing pending goes straight on to Spawn. An even pair waits because a row
// rose, and a pending cell causes the same wait although no row rises.
TEST(RiseState, WaitsThirtyThreeFramesAfterARiseOrAConversion) {
  struct Case {
    std::int32_t pieces;
    bool pendingCell;
    bool waits;
  } cases[] = {{1, false, false}, {2, false, true}, {1, true, true}};
  for (const auto& c : cases) {
    Board& b = freshBoard();
    b.piecesSinceRise = c.pieces;
    if (c.pendingCell) {
      b.cells[5][30] = Cell::make(CellKind::Block, 1);
      b.cells[5][30].setPending(6);
    }
    b.state = BoardState::Rise;
    boardStep(b);
    if (!c.waits) {
      EXPECT_EQ(b.state, BoardState::Spawn);
      continue;
    }
    EXPECT_EQ(b.state, BoardState::RiseWait);
    // The step that entered RiseWait is not part of the 33.
    EXPECT_EQ(stepUntil(b, BoardState::Spawn), 33);
    if (c.pendingCell) {
      // Block 1 was marked with 6, so by the end of the wait it has become the Chara with face 6.
      EXPECT_EQ(tokenOf(b.cells[5][30]), "c6");
    }
  }
}

// A rise moves cells by two half-rows, so slot 30 lands on 28 and 28 on 26. The flash flags move
// with the cells while the matched marks stay at their old slots, so those marks are stale until
// the next scan.
TEST(RiseRow, ShiftsEverythingUpAndLosesTheTopRow) {
  Board& b = freshBoard();
  b.cells[2][0] = Cell::make(CellKind::Chara, 5);
  b.cells[2][2] = Cell::make(CellKind::Block, 1);
  b.cells[2][2].setPending(12);
  b.flash[2][2] = 0;
  b.cells[6][30] = Cell::make(CellKind::Chara, 3);
  b.flash[6][30] = 0;
  b.cells[6][28] = Cell::make(CellKind::Block, 0);
  b.flash[6][28] = 1;
  b.matched[6][28] = 1;
  riseRow(b);
  EXPECT_EQ(tokenOf(b.cells[2][0]), "b1") << "the top block is lost; the one below takes its place";
  EXPECT_TRUE(b.cells[2][0].pending()) << "marks travel with their blocks";
  EXPECT_EQ(b.cells[2][0].savedColour(), 12u);
  EXPECT_EQ(tokenOf(b.cells[6][28]), "c3");
  EXPECT_EQ(b.flash[6][28], 0) << "moved blocks keep their flash";
  EXPECT_EQ(b.flash[6][26], 1);
  EXPECT_EQ(b.matched[6][28], 1) << "marks are not moved; the next scan redoes them";
  for (int c = 0; c < BOARD_COLUMNS; ++c) {
    EXPECT_TRUE(b.cells[c][30].occupied()) << c;
    EXPECT_EQ(b.flash[c][30], 1) << c;
  }
}

TEST(RiseRow, NewRowsFromAnEmptyBoard) {
  Board& b = freshBoard(0, 1);  // next pivot: a Block
  riseRow(b);
  // Columns 1-6 first try colour (17 + c) % 4, which is their left neighbour's, and move on.
  EXPECT_EQ(rowText(b, 30), "b2 b3 b0 b1 b2 b3 b0 b2");
  riseRow(b);
  EXPECT_EQ(rowText(b, 30), "b0 c7 b1 c5 c8 c11 b2 b0");
  EXPECT_EQ(rowText(b, 28), "b2 b3 b0 b1 b2 b3 b0 b2");
}

TEST(RiseRow, NewBlocksNeverMatchTheNearestBlockAboveOrToTheLeft) {
  // The fixed seed makes each run build the same 400 boards, so a failing trial number can be
  // reproduced.
  std::mt19937 random(12345);
  const auto pick = [&](int n) { return static_cast<std::uint32_t>(random() % static_cast<unsigned>(n)); };
  int comparisons = 0;
  for (int trial = 0; trial < 400; ++trial) {
    Board& b = freshBoard(static_cast<std::uint8_t>(pick(4)), static_cast<std::int32_t>(pick(100000)));
    for (int c = 0; c < BOARD_COLUMNS; ++c) {
      // Up to 11 rows are stacked, the top one at half-row 10; three rises bring it to 4, so no
      // block is pushed out of the grid.
      const int height = static_cast<int>(pick(12));
      for (int k = 0; k < height; ++k)
        b.cells[c][30 - 2 * k] = pick(3) ? Cell::make(CellKind::Block, pick(4)) : Cell::make(CellKind::Chara, pick(16));
    }
    b.score = static_cast<std::int32_t>(pick(1000000));
    // About half the trials also carry a falling pair, so the rule has to hold with and without
    // one.
    if (pick(2)) {
      b.piece.pivot.setLook(1 + pick(2), pick(16));
      b.piece.partner.setLook(1 + pick(2), pick(16));
    }
    for (int rise = 0; rise < 3; ++rise) {
      riseRow(b);
      EXPECT_EQ(b.cells[0][30].kind(), CellKind::Block);
      EXPECT_EQ(b.cells[7][30].kind(), CellKind::Block);
      for (int c = 0; c < BOARD_COLUMNS; ++c) {
        const Cell cell = b.cells[c][30];
        ASSERT_TRUE(cell.kind() == CellKind::Block || cell.kind() == CellKind::Chara);
        ASSERT_LT(cell.colour(), cell.kind() == CellKind::Block ? 4u : 16u);
        if (cell.kind() != CellKind::Block) continue;
        // Charas are passed over to reach the nearest Block above, and an empty slot ends the
        // search.
        for (int r = 28; r >= 0 && b.cells[c][r].occupied(); r -= 2) {
          if (b.cells[c][r].kind() != CellKind::Block) continue;
          EXPECT_NE(b.cells[c][r].colour(), cell.colour()) << "trial " << trial << " column " << c;
          ++comparisons;
          break;
        }
        for (int u = c - 1; u >= 0 && b.cells[u][30].occupied(); --u) {
          if (b.cells[u][30].kind() != CellKind::Block) continue;
          EXPECT_NE(b.cells[u][30].colour(), cell.colour()) << "trial " << trial << " column " << c;
          ++comparisons;
          break;
        }
      }
    }
  }
  // Guards against passing with little compared: column 7 alone gives 400 * 3 = 1200 comparisons,
  // so the inner columns and the upward checks must contribute as well.
  EXPECT_GT(comparisons, 4000);
}

TEST(RiseRow, AClosingWindowStopsReceivedRowsAndKeepsTheTriedColour) {
  Board& b = freshBoard(0, 1);
  b.piecesSinceRise = 2;
  b.pendingRows = 3;
  // With the window open this board would raise 1 + 3 = 4 rows.
  boardTestClosing = true;
  riseStep(b);
  // The flag is shared by the whole test program, so it is put back before the checks.
  boardTestClosing = false;
  EXPECT_EQ(rowsRisen(b), 1) << "the regular row rises, the received ones wait";
  EXPECT_EQ(b.pendingRows, 3);
  // Columns 0 and 1 both hold b2: while closing, a colour that equals its neighbour's is not moved
  // on.
  EXPECT_EQ(rowText(b, 30), "b2 b2 b3 b0 b1 b2 b3 b2") << "first tries are kept";
}

}  // namespace
