// The board record, its words, initialisation, spawning and the next pair.
#include "board_test_support.h"

namespace {

// The row sits in bits 12-18, so -1 is stored as 127 and has to be sign-extended when read back.
// The later calls reuse the same word, which shows that setPosition replaces the old row and
// column instead of mixing bits into them.
TEST(BoardWords, PieceRowIsSevenBitTwosComplement) {
  PieceBlock block{0};
  block.setPosition(3, -1);
  EXPECT_EQ((block.word >> 12) & 0x7F, 127u);
  EXPECT_EQ(block.row(), -1);
  EXPECT_EQ(block.column(), 3);
  block.setPosition(7, 30);
  EXPECT_EQ(block.row(), 30);
  EXPECT_EQ(block.column(), 7);
  block.setPosition(0, -3);
  EXPECT_EQ(block.row(), -3);
  EXPECT_EQ(block.word & ~0x7FFFFu, 0u) << "bits 19-31 stay zero";
}

// Colour fills the low five bits, kind starts at bit 5, the pending mark is bit 7 and the saved
// colour starts at bit 8. Chara 13 is 13 + 64 = 77; setPending(9) adds 128 and 2304 and leaves the
// visible look alone.
TEST(BoardWords, CellFieldsFollowTheLayout) {
  Cell cell = Cell::make(CellKind::Chara, 13);
  EXPECT_EQ(cell.word, 13u | (2u << 5));
  cell.setPending(9);
  EXPECT_EQ(cell.word, 13u | (2u << 5) | (1u << 7) | (9u << 8));
  cell.clear();
  EXPECT_EQ(cell.word, 0u);
}

struct FirstPairCase {
  std::int32_t seed;
  std::uint32_t pivotKind, pivotColour, partnerKind, partnerColour;
};

// freshBoard stores the seed before it calls boardInit, which deals the first next pair from it.
// The grid is empty in each case, so only the seed differs.
TEST(BoardInit, FirstNextPairFollowsTheSeed) {
  const FirstPairCase cases[] = {
      {0, CellKind::Chara, 1, CellKind::Block, 2},
      {1, CellKind::Block, 2, CellKind::Chara, 3},
      {99999, CellKind::Block, 1, CellKind::Chara, 11},
  };
  for (const auto& c : cases) {
    const Board& b = freshBoard(0, c.seed);
    SCOPED_TRACE(c.seed);
    EXPECT_EQ(b.nextPiece.pivot.kind(), c.pivotKind);
    EXPECT_EQ(b.nextPiece.pivot.colour(), c.pivotColour);
    EXPECT_EQ(b.nextPiece.partner.kind(), c.partnerKind);
    EXPECT_EQ(b.nextPiece.partner.colour(), c.partnerColour);
  }
}

TEST(BoardInit, FallIntervalPerDifficulty) {
  // The values equal 24 / (d + 1), so a higher difficulty falls faster.
  const int expected[] = {24, 12, 8, 6};
  for (std::uint8_t d = 0; d < 4; ++d) EXPECT_EQ(freshBoard(d).fallInterval, expected[d]) << int(d);
}

// boardInit is called on a board already in use, without zeroing it first, because the point is
// what it clears by itself and what it leaves.
TEST(BoardInit, ResetsTheGameButNotLife) {
  Board& b = boards[0];
  b.life = 777;
  b.score = 50;
  b.cells[2][30] = Cell::make(CellKind::Block, 1);
  b.flash[2][30] = 1;
  b.state = BoardState::Rise;
  b.difficulty = 1;
  boardInit(b);
  EXPECT_EQ(b.life, 777);
  EXPECT_EQ(b.score, 0);
  EXPECT_EQ(b.state, BoardState::Start);
  EXPECT_EQ(b.cells[2][30].word, 0u);
  EXPECT_EQ(b.flash[2][30], 0);
  // Slot offsets are 32 per column and 16 per half-row, 5 * 32 and 7 * 16, without the board's
  // place on the screen.
  EXPECT_EQ(b.cellX[5][7], 160);
  EXPECT_EQ(b.cellY[5][7], 112);
}

TEST(Spawn, PlacesTheNextPairAtColumnsThreeAndFourAboveTheGrid) {
  Board& b = freshBoard(0, 0);
  ASSERT_TRUE(spawnPiece(b));
  // Seed 0 deals Chara 1 and Block 2. Spawning keeps those looks and adds columns 3 and 4 and row
  // -1, stored as 127.
  EXPECT_EQ(b.piece.pivot.word, 1u | (2u << 5) | (3u << 7) | (127u << 12));
  EXPECT_EQ(b.piece.partner.word, 2u | (1u << 5) | (4u << 7) | (127u << 12));
}

TEST(Spawn, AnyBlockInTheFourSpawnSlotsBlocksIt) {
  const int slots[][2] = {{3, 0}, {4, 0}, {3, 1}, {4, 1}};
  for (const auto& slot : slots) {
    Board& b = freshBoard();
    b.cells[slot[0]][slot[1]] = Cell::make(CellKind::Block, 0);
    // A look and a position are planted in the old piece so that the failed spawn can be seen to
    // wipe the first and keep the second.
    b.piece.pivot.setPosition(5, 20);
    b.piece.pivot.setLook(CellKind::Block, 2);
    // A copy by value, since spawnPiece works on the board's own next pair; a failed spawn must
    // not use that pair up.
    const Piece next = b.nextPiece;
    EXPECT_FALSE(spawnPiece(b)) << slot[0] << "," << slot[1];
    EXPECT_EQ(b.piece.pivot.kind(), 0u);
    EXPECT_EQ(b.piece.pivot.colour(), 0u);
    EXPECT_EQ(b.piece.pivot.row(), 20) << "the position fields keep their values";
    EXPECT_EQ(b.nextPiece.pivot.word, next.pivot.word);
    EXPECT_EQ(b.nextPiece.partner.word, next.partner.word);
  }
  Board& b = freshBoard();
  b.cells[2][0] = Cell::make(CellKind::Block, 0);
  b.cells[5][0] = Cell::make(CellKind::Block, 0);
  b.cells[3][2] = Cell::make(CellKind::Block, 0);
  EXPECT_TRUE(spawnPiece(b)) << "slots beside and below the spawn point do not block it";
}

// New next blocks depend only on the pair's words and the bottom cells of columns 3, 4 and 5.
// Seed 0 spawns a Chara 1 pivot and a Block 2 partner; the previous partner word is empty.
struct NextCase {
  const char* bottom;  // half-row 30
  std::uint32_t kind0, colour0, kind1, colour1;
};

TEST(Spawn, NextPairIsAFunctionOfThePairAndTheBottomRow) {
  const NextCase cases[] = {
      // s0 = 1 + 1 + 0 + 0 = 2: Block (2*0*1 + 0) % 4 = 0;  s1 = 1 + 2 + 0 + 1 + 1 = 5: Block (1*2*1 + 0 + 1) % 4 = 3.
      {". . . . . . . .", CellKind::Block, 0, CellKind::Block, 3},
      // B(5) colour 1: s0 = 3, a Chara (0 + 9 + 1) % 16 = 10;  s1 = 6: Block (2 + 2 + 1) % 4 = 1.
      {". . . b2 c9 b1 . .", CellKind::Chara, 10, CellKind::Block, 1},
      // B(5) colour 5: s0 = 7, a Chara (0 + 15 + 1) % 16 = 0;  s1 = 10: Block (2 + 3 + 1) % 4 = 2.
      {". . . b3 c15 c5 . .", CellKind::Chara, 0, CellKind::Block, 2},
  };
  for (const auto& c : cases) {
    Board& b = freshBoard(0, 0);
    // The row is written after boardInit, so the spawned pair is still the one seed 0 deals on an
    // empty grid and only the new next pair can depend on the row.
    putRows(b, {c.bottom});
    ASSERT_TRUE(spawnPiece(b));
    SCOPED_TRACE(c.bottom);
    EXPECT_EQ(b.nextPiece.pivot.kind(), c.kind0);
    EXPECT_EQ(b.nextPiece.pivot.colour(), c.colour0);
    EXPECT_EQ(b.nextPiece.partner.kind(), c.kind1);
    EXPECT_EQ(b.nextPiece.partner.colour(), c.colour1);
  }
}

TEST(Spawn, EqualBoardsDealEqualSequences) {
  Board& a = freshBoard(2, 4242);
  putRows(a, {"b1 c3 b2 b0 c7 b3 c1 b2"});
  // The copy is taken once the grid is filled, and it lives outside the boards array, so equal
  // deals must come from the record's own contents.
  Board copy = a;
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(spawnPiece(a));
    ASSERT_TRUE(spawnPiece(copy));
    ASSERT_EQ(a.piece.pivot.word, copy.piece.pivot.word);
    ASSERT_EQ(a.piece.partner.word, copy.piece.partner.word);
    ASSERT_EQ(a.nextPiece.partner.word, copy.nextPiece.partner.word);
    // The next pair is always one of the game's real blocks.
    for (int k = 0; k < 2; ++k) {
      const PieceBlock n = a.nextPiece[k];
      ASSERT_TRUE(n.kind() == CellKind::Block || n.kind() == CellKind::Chara);
      ASSERT_LT(n.colour(), n.kind() == CellKind::Block ? 4u : 16u);
    }
    // The pair is dropped without being locked, so the grid stays the same for all 50 deals. Only
    // the looks go; the position bits remain in both boards alike.
    a.piece.pivot.clearLook();
    a.piece.partner.clearLook();
    copy.piece.pivot.clearLook();
    copy.piece.partner.clearLook();
  }
}

}  // namespace
