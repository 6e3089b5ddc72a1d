// The board's drawing, read back from the draw log: order, positions and blending.
#include "modes/board_draw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board.h"
#include "game_test_support.h"

namespace {

// Builds the log line expected for one DrawRotaGraph call, so that a test can compare drawing as
// text. The tail 254,254,254 is the brightness SetUp chooses; a test drawing at another brightness
// would match none of these lines.
std::string rota(const std::string& picture, int x, int y, const std::string& blend) {
  return "DrawRotaGraph\t" + picture + "\t" + std::to_string(x) + "\t" + std::to_string(y) + "\t1\t0\t1\t0\t" + blend +
         "\t254,254,254";
}

class BoardDrawTest : public ::testing::Test {
 protected:
  // The boards, the brightness and the blend mode outlive a test, and the last two are part of the
  // logged line, so all are reset here.
  void SetUp() override {
    boards[0] = Board{};
    boards[1] = Board{};
    boardInit(boards[0]);
    boardInit(boards[1]);
    SetDrawBright(254, 254, 254);
    SetDrawBlendMode(BLEND_NONE, 0);
  }
};

TEST_F(BoardDrawTest, DrawsSlotsMatchesPairsAndFlashInOrder) {
  Board& b = boards[0];
  b.cells[0][30] = Cell::make(CellKind::Block, 1);
  b.cells[1][30] = Cell::make(CellKind::Chara, 5);
  b.cells[2][30] = Cell::make(CellKind::Block, 2);
  b.matched[1][30] = 1;
  b.matched[2][30] = 1;
  // The vanish frame picks the picture's last letter: frame 0 gives blk02a, frame 2 gives blk02c.
  b.vanishFrame[2][30] = 2;
  b.flash[0][30] = 1;
  b.nextPiece.pivot.setLook(CellKind::Chara, 1);
  b.nextPiece.partner.setLook(CellKind::Block, 2);
  b.piece.pivot.setLook(CellKind::Block, 3);
  // Row -1 lies above the grid and is still drawn: y = 16 * -1 + 80 = 64.
  b.piece.pivot.setPosition(3, -1);
  b.piece.partner.setLook(CellKind::Block, 0);
  b.piece.partner.setPosition(4, -1);
  b.state = BoardState::Blink;
  b.stateTimer = 4;

  std::vector<std::string> expected;
  // Unmatched slots come first, row by row, and empty ones are drawn too: 32 * 8 - 2 = 254 lines
  // before the first matched slot.
  for (int r = 0; r < 32; ++r)
    for (int c = 0; c < 8; ++c) {
      if (r == 30 && (c == 1 || c == 2)) continue;
      const std::string picture = r == 30 && c == 0 ? "blk01a.png" : "nulb.png";
      expected.push_back(rota(picture, 32 * c + 40, 16 * r + 80, "none:0"));
    }
  // Matched slots: the picture, the blink copy (brighter on timer 4), the marker.
  expected.push_back(rota("ch05a.png", 72, 560, "none:0"));
  expected.push_back(rota("ch05a.png", 72, 560, "add:255"));
  expected.push_back(rota("mani.png", 72, 560, "add:255"));
  expected.push_back(rota("blk02c.png", 104, 560, "none:0"));
  expected.push_back(rota("blk02c.png", 104, 560, "add:255"));
  expected.push_back(rota("mani.png", 104, 560, "add:255"));
  expected.push_back(rota("ch01a.png", 136, 48, "none:0"));
  expected.push_back(rota("blk02a.png", 168, 48, "none:0"));
  expected.push_back(rota("blk03a.png", 136, 64, "none:0"));
  expected.push_back(rota("blk00a.png", 168, 64, "none:0"));
  expected.push_back(rota("whitebl.png", 40, 560, "add:223"));  // 255 - 8 * 4

  // Comparing the whole log also rules out extra lines, such as a marker on the pivot during
  // Blink.
  EXPECT_EQ(drawLogOf([&] { boardDraw(b); }), expected);
}

TEST_F(BoardDrawTest, BlinkAlternatesEveryThreeFramesAndTheFlashClearsAtTwentyNine) {
  Board& b = boards[0];
  b.cells[5][30] = Cell::make(CellKind::Block, 0);
  b.matched[5][30] = 1;
  b.state = BoardState::Blink;
  for (int timer = 0; timer < 18; ++timer) {
    b.stateTimer = timer;
    const std::vector<std::string> log = drawLogOf([&] { boardDraw(b); });
    // Timers 0-2 of each six give add:0 and 3-5 give add:255; the dark copy is still logged.
    const std::string blink = rota("blk00a.png", 200, 560, timer % 6 >= 3 ? "add:255" : "add:0");
    EXPECT_NE(std::find(log.begin(), log.end(), blink), log.end()) << "timer " << timer;
  }
  b.state = BoardState::Settle;  // outside RiseWait the flags still clear at 29
  b.flash[5][30] = 1;
  // boardDraw itself changes the board here: the flag survives a draw at timer 28 and is cleared
  // by the one at 29.
  b.stateTimer = 28;
  boardDraw(b);
  EXPECT_EQ(b.flash[5][30], 1);
  b.stateTimer = 29;
  boardDraw(b);
  EXPECT_EQ(b.flash[5][30], 0);
}

TEST_F(BoardDrawTest, PivotMarkerOnlyWhileThePairIsSteeredAndBoardTwoIsShifted) {
  Board& b = boards[1];
  b.piece.pivot.setLook(CellKind::Block, 1);
  b.piece.pivot.setPosition(3, 4);
  b.state = BoardState::Fall;
  std::vector<std::string> log = drawLogOf([&] { boardDraw(b); });
  // Board two starts at x 536 where board one starts at 40; column 3, row 4 adds 3 * 32 and 4 *
  // 16.
  EXPECT_NE(std::find(log.begin(), log.end(), rota("mani.png", 536 + 96, 80 + 64, "add:255")), log.end());
  EXPECT_EQ(log.front(), rota("nulb.png", 536, 80, "none:0"));
  // The test sets no next pair, so this preview is the one boardInit dealt.
  EXPECT_NE(std::find(log.begin(), log.end(), rota("ch01a.png", 632, 48, "none:0")), log.end()) << "preview";
  b.state = BoardState::Settle;
  log = drawLogOf([&] { boardDraw(b); });
  // No cell is matched on this board, so a marker could only be the pivot's.
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) { return l.find("mani.png") != std::string::npos; }),
            0);
}

}  // namespace
