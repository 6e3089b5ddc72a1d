// Clearing, chains and scoring: the sandwich rule, gains, attacks, conversions, shown score.
#include "board_test_support.h"

namespace {

// Marks of one half-row as text: "1" marked, "." not.
std::string marks(const Board& b, int halfRow) {
  std::string out;
  for (int c = 0; c < BOARD_COLUMNS; ++c) out += b.matched[c][halfRow] ? '1' : '.';
  return out;
}

struct SandwichCase {
  const char* name;
  std::vector<std::string> rows;
  std::string bottomMarks;  // half-row 30
  std::string upperMarks;   // half-row 28 (when there are two rows)
};

TEST(Scan, SandwichRule) {
  const SandwichCase cases[] = {
      {"two touching Blocks", {"b1 b1 . . . . . ."}, "11......", ""},
      {"Block-Chara-Chara-Block", {"b0 c1 c2 b0 . . . ."}, "1111....", ""},
      {"different colour in between", {"b0 c1 b1 b0 . . . ."}, "........", ""},
      {"a gap breaks the line", {"b2 . b2 . . . . ."}, "........", ""},
      {"Charas alone never match", {"c4 c4 c4 c4 . . . ."}, "........", ""},
      {"different colours touching", {"b0 b1 b2 b3 b0 b1 b2 b3"}, "........", ""},
      {"whole row between edge Blocks", {"b3 c0 c1 c2 c3 c4 c5 b3"}, "11111111", ""},
      {"vertical through a Chara", {". . . . . b2 . .", ". . . . . c9 . .", ". . . . . b2 . ."}, ".....1..", ""},
      {"vertical pair", {". b0 . . . . . .", ". b0 . . . . . ."}, ".1......", ".1......"},
      {"a Block marked through two lines", {"b1 . . . . . . .", "b1 c3 b1 . . . ."}, "111.....", "1......."},
  };
  for (const auto& c : cases) {
    Board& b = freshBoard();
    putRows(b, c.rows);
    const bool any = scanMatches(b);
    EXPECT_EQ(marks(b, 30), c.bottomMarks) << c.name;
    if (!c.upperMarks.empty()) {
      EXPECT_EQ(marks(b, 28), c.upperMarks) << c.name;
    }
    EXPECT_EQ(any, c.bottomMarks.find('1') != std::string::npos) << c.name;
  }
}

struct GainCase {
  const char* row;
  std::uint8_t chain, difficulty;
  std::int32_t gain;
};

TEST(Remove, GainFormula) {
  const GainCase cases[] = {
      {"b1 b1 . . . . . .", 1, 0, 88},  // n 2, p 4
      {"b1 b1 . . . . . .", 2, 0, 176},  {"b2 b2 . . . . . .", 1, 1, 105},
      {"b2 b2 . . . . . .", 1, 3, 140},  {"b0 c1 c2 b0 . . . .", 1, 0, 336},  // n 4, p 14
      {"b0 c5 b0 . . . . .", 1, 0, 207},  // n 3, p 9: exactly 207, kept whole in single precision
  };
  for (const auto& c : cases) {
    Board& b = freshBoard(c.difficulty);
    boards[1].life = 100000;
    putRows(b, {c.row});
    b.chain = c.chain;
    ASSERT_TRUE(scanMatches(b));
    removeMatches(b);
    EXPECT_EQ(b.score, c.gain) << c.row << " chain " << int(c.chain) << " difficulty " << int(c.difficulty);
    EXPECT_EQ(boards[1].life, 100000 - c.gain);
    EXPECT_EQ(rowText(b, 30), ". . . . . . . .");
  }
}

TEST(Remove, EveryThirdChainStepFromTheSecondSendsARow) {
  for (int chain = 1; chain <= 9; ++chain) {
    Board& b = freshBoard();
    putRows(b, {"b1 b1 . . . . . ."});
    b.chain = static_cast<std::uint8_t>(chain);
    scanMatches(b);
    removeMatches(b);
    EXPECT_EQ(boards[1].pendingRows, chain % 3 == 2 ? 1 : 0) << chain;
  }
  // Board 2's removals attack board 1.
  Board& b = freshBoard();
  boards[1].chain = 2;
  boards[0].life = 50;
  putRows(boards[1], {"b1 b1 . . . . . ."});
  scanMatches(boards[1]);
  removeMatches(boards[1]);
  EXPECT_EQ(b.pendingRows, 1);
  EXPECT_EQ(b.life, 0) << "life stops at 0";
}

TEST(Remove, ScoreStopsAt999999999) {
  Board& b = freshBoard();
  putRows(b, {"b1 b1 . . . . . ."});
  b.chain = 1;
  b.score = 999999950;
  scanMatches(b);
  removeMatches(b);
  EXPECT_EQ(b.score, 999999999);
}

TEST(Remove, HugeGainsDoNotOverflow) {
  Board& b = freshBoard();
  b.difficulty = 255;
  b.chain = 255;
  for (int c = 0; c < BOARD_COLUMNS; ++c)
    for (int r = 0; r < BOARD_HALF_ROWS; ++r) {
      b.cells[c][r] = Cell::make(CellKind::Chara, 3);
      b.matched[c][r] = 1;
    }
  boards[1].life = INT32_MAX;
  removeMatches(b);
  EXPECT_EQ(b.score, 999999999);
  EXPECT_EQ(boards[1].life, 0);
}

TEST(Conversions, RemovedFaceMarksItsNeighbours) {
  Board& b = freshBoard();
  // The Chara with face 9 is sandwiched by the two Blocks of colour 0 and removed with them;
  // the Block of colour 3 above it and the Chara 4 beside the right Block survive.
  putRows(b, {". . b3 . . . . .", ". b0 c9 b0 c4 . . ."});
  b.chain = 1;
  ASSERT_TRUE(scanMatches(b));
  removeMatches(b);
  EXPECT_TRUE(b.cells[2][28].pending());
  EXPECT_EQ(b.cells[2][28].savedColour(), 9u);
  EXPECT_FALSE(b.cells[4][30].pending()) << "only neighbours of a removed Chara are marked";

  // Gravity drops the Block into the hole; its mark travels with it.
  while (settleStep(b)) {
  }
  ASSERT_TRUE(b.cells[2][30].pending());
  EXPECT_FALSE(b.flash[2][30]);
  EXPECT_TRUE(applyConversions(b));
  EXPECT_EQ(tokenOf(b.cells[2][30]), "c9");
  EXPECT_FALSE(b.cells[2][30].pending());
  EXPECT_EQ(b.cells[2][30].savedColour(), 0u);
  EXPECT_EQ(b.flash[2][30], 1);
  EXPECT_FALSE(applyConversions(b)) << "nothing left to convert";
}

TEST(Conversions, AMarkedCharaBecomesABlockOfTheFacesColour) {
  Board& b = freshBoard();
  putRows(b, {". . c2 . . . . .", ". b1 c9 b1 c13 . . ."});
  b.chain = 1;
  ASSERT_TRUE(scanMatches(b));
  removeMatches(b);
  // c9 touched the Chara above it: face 9 belongs to colour 2.
  EXPECT_TRUE(applyConversions(b));
  EXPECT_EQ(tokenOf(b.cells[2][28]), "b2");
  EXPECT_EQ(tokenOf(b.cells[4][30]), "c13") << "the Chara beside a removed Block stays";
}

TEST(Conversions, TheLaterRemovedFaceDecides) {
  Board& b = freshBoard();
  // The Block of colour 2 at column 3 touches the removed c5 (column 2) and c14 (column 4);
  // column 4 is visited later, so face 14 wins.
  putRows(b, {". b1 c5 b2 c14 . . .", ". b1 b3 b3 b3 . . ."});
  b.matched[2][28] = 1;
  b.matched[4][28] = 1;
  b.chain = 1;
  removeMatches(b);
  EXPECT_EQ(b.cells[3][28].savedColour(), 14u);
  EXPECT_EQ(b.cells[2][30].savedColour(), 5u);
  EXPECT_EQ(b.cells[4][30].savedColour(), 14u);
}

TEST(ShownScore, ClosesAnEighthOfTheGapThenSnaps) {
  Board& b = freshBoard();
  b.score = 100;
  std::vector<int> shown;
  while (b.shownScore != b.score) {
    updateScoreDigits(b);
    shown.push_back(b.shownScore);
  }
  const std::vector<int> expected = {12, 23, 32, 40, 47, 53, 58, 63, 67, 71, 74, 77, 79,
                                     81, 83, 85, 86, 87, 88, 89, 90, 91, 92, 93, 100};
  EXPECT_EQ(shown, expected);
  b.score = 987654321;
  for (int i = 0; i < 300; ++i) updateScoreDigits(b);
  const std::uint8_t digits[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (int d = 0; d < 9; ++d) EXPECT_EQ(b.scoreDigits[d], digits[d]) << d;
}

TEST(Chain, SecondStepDoublesTheGainAndSendsARow) {
  Board& b = freshBoard();
  boards[1].life = 1000;
  // Removing the bottom pair of colour 1 drops the colour-2 Block onto the other one.
  putRows(b, {". b2 . . . . . .", ". b1 . . . . . .", "b1 b1 b2 . . . ."});
  b.state = BoardState::Match;
  b.stateTimer = 0;
  stepUntil(b, BoardState::Rise);
  EXPECT_EQ(b.score, 138 + 176) << "n 3, p 6 on step 1; n 2, p 4 on step 2";
  EXPECT_EQ(boards[1].pendingRows, 1);
  EXPECT_EQ(boards[1].life, 1000 - b.score);
}

}  // namespace
