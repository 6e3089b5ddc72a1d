// The turn state machine: timing, movement, rotation, locking, gravity and the danger flag.
#include "board_test_support.h"

namespace {

// A fresh board stepped to its first Fall frame (frame 1 Start, frame 2 Spawn).
Board& fallingBoard(std::uint8_t difficulty = 0) {
  Board& b = freshBoard(difficulty);
  boardStep(b);
  // The second step spawns the pair and enters Fall, which starts its timer again from 0.
  boardStep(b);
  EXPECT_EQ(b.state, BoardState::Fall);
  EXPECT_EQ(b.stateTimer, 0);
  return b;
}

// Puts a known pair straight into Fall without spawning it. The words are zeroed first so nothing
// of the dealt pair remains, and the different kinds show in the grid which half landed where. The
// slots are not checked, so the caller must choose free ones.
void placePair(Board& b, int pc, int pr, int qc, int qr) {
  b.piece.pivot.word = 0;
  b.piece.partner.word = 0;
  b.piece.pivot.setLook(CellKind::Block, 1);
  b.piece.partner.setLook(CellKind::Chara, 7);
  b.piece.pivot.setPosition(pc, pr);
  b.piece.partner.setPosition(qc, qr);
  b.state = BoardState::Fall;
  b.stateTimer = 1;  // not a timed-fall frame for any interval used here
}

// Both positions as one value, so a failed comparison prints the whole pair through the operator
// below.
struct Pos {
  int pc, pr, qc, qr;
  bool operator==(const Pos&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Pos& p) {
  return out << "pivot (" << p.pc << "," << p.pr << ") partner (" << p.qc << "," << p.qr << ")";
}
Pos pairPos(const Board& b) {
  return {b.piece.pivot.column(), b.piece.pivot.row(), b.piece.partner.column(), b.piece.partner.row()};
}

TEST(Turn, FirstSpawnAndFallFrames) {
  Board& b = freshBoard();
  EXPECT_EQ(boardStep(b), 0);
  EXPECT_EQ(b.state, BoardState::Spawn);
  EXPECT_EQ(b.stateTimer, 1) << "Start -> Spawn does not reset the timer";
  boardStep(b);
  EXPECT_EQ(b.state, BoardState::Fall);
  EXPECT_EQ(b.piecesSinceRise, 1);
  EXPECT_EQ(pairPos(b), (Pos{3, -1, 4, -1}));
}

// The pair falls on timers where timer % (interval + 1) equals the interval. With 24 that is 24,
// 49 and 74, so falls are 25 frames apart and not 24; with 6 they are 7 apart.
TEST(Turn, TimedFallFollowsTheInterval) {
  struct Case {
    std::uint8_t difficulty;
    int first[3];
  } cases[] = {{0, {24, 49, 74}}, {3, {6, 13, 20}}};
  for (const auto& c : cases) {
    Board& b = fallingBoard(c.difficulty);
    std::vector<int> fallTimers;
    while (fallTimers.size() < 3) {
      const int row = b.piece.pivot.row();
      // Read before the step, because boardStep advances the timer.
      const int timer = b.stateTimer;
      boardStep(b);
      if (b.piece.pivot.row() != row) fallTimers.push_back(timer);
    }
    EXPECT_EQ(fallTimers, std::vector<int>(std::begin(c.first), std::end(c.first))) << int(c.difficulty);
  }
}

TEST(Turn, SidewaysRepeatsOnHeldFrames1_9_13_17) {
  Board& b = fallingBoard();
  playerButtons[0].cancel = 1;  // turn the partner above the pivot, so four columns are free to the right
  boardStep(b);
  playerButtons[0].cancel = 0;
  ASSERT_EQ(b.piece.partner.column(), 3);
  std::vector<int> movedOn;
  for (int held = 1; held <= 24; ++held) {
    playerButtons[0].right = held;
    const int column = b.piece.pivot.column();
    boardStep(b);
    if (b.piece.pivot.column() != column) movedOn.push_back(held);
  }
  // One move on the press, a pause of eight frames, then a move every fourth frame. Four moves
  // take the pivot from column 3 to the wall at 7, so later repeats change nothing.
  EXPECT_EQ(movedOn, (std::vector<int>{1, 9, 13, 17}));
  EXPECT_EQ(b.piece.pivot.column(), 7);

  playerButtons[0].right = 1;
  // Left is free and at count 1, so it would move the pair to column 6 if right were not held too.
  playerButtons[0].left = 1;
  boardStep(b);
  EXPECT_EQ(b.piece.pivot.column(), 7) << "both directions held: no move";
}

// A blocked press is not remembered; the pair moves at the next repeat count, here 9, once the
// slot is free.
TEST(Turn, SidewaysWaitsForTheWayToClear) {
  Board& b = freshBoard();
  placePair(b, 3, 20, 4, 20);
  b.cells[2][20] = Cell::make(CellKind::Block, 0);
  playerButtons[0].left = 1;
  movePiece(b);
  EXPECT_EQ(b.piece.pivot.column(), 3);
  b.cells[2][20].clear();
  playerButtons[0].left = 9;
  movePiece(b);
  EXPECT_EQ(b.piece.pivot.column(), 2);
}

TEST(Turn, SoftDropMovesEverySecondFrameAndLocksAtOnce) {
  Board& b = fallingBoard();
  // A start value other than 0, so that clearing the counter would show.
  b.lockCounter = 5;
  int held = 0;
  std::vector<std::string> lockSounds;
  while (b.state == BoardState::Fall) {
    playerButtons[0].down = ++held;
    const int row = b.piece.pivot.row();
    clearPlayedSounds();
    boardStep(b);
    if (b.state == BoardState::Fall) {
      // Timed falls add nothing while down is held. Count 50 comes on timer 49, a timed-fall frame
      // at interval 24, and the row must still not change.
      EXPECT_EQ(b.piece.pivot.row() - row, held % 2) << held;
    }
    // Overwritten on each pass, so after the loop it holds only the sounds of the frame that
    // locked.
    lockSounds = playedSounds();
  }
  // From -1 to 30 takes 31 odd counts; the next odd count finds the pair blocked and locks.
  EXPECT_EQ(held, 63);
  EXPECT_EQ(lockSounds, std::vector<std::string>{"se9.wav"});
  EXPECT_EQ(b.state, BoardState::Settle);
  EXPECT_EQ(rowText(b, 30), ". . . c1 b2 . . .");
  EXPECT_EQ(b.piece.pivot.kind(), 0u);
  EXPECT_EQ(b.piece.partner.kind(), 0u);
  EXPECT_GT(b.lockCounter, 5u) << "a soft-drop lock does not clear the counter";
  const std::uint32_t counter = b.lockCounter;
  playerButtons[0].down = 0;
  stepUntil(b, BoardState::Fall);
  EXPECT_EQ(b.lockCounter, counter) << "nor does a spawn";
}

// The counter can pass 30 between timed-fall frames, but the lock happens on such a frame: 27 is
// too early and 34 is the next. Unlike a soft drop, this lock sets the counter back to 0.
TEST(Turn, TimedLockWaitsForTheCounterToPass30) {
  Board& b = freshBoard(3);  // interval 6: timed-fall frames 6, 13, 20, 27, 34
  b.cells[4][30] = Cell::make(CellKind::Block, 2);
  // The two halves fall as one, so support under column 4 alone holds the pivot up as well until
  // the lock.
  placePair(b, 3, 28, 4, 28);  // only the partner is supported
  b.stateTimer = 0;
  int lockedAt = -1;
  // The bound of 60 ends the loop if the pair never locks, leaving -1 to fail the check.
  for (int i = 0; i < 60 && lockedAt < 0; ++i) {
    const int timer = b.stateTimer;
    boardStep(b);
    if (b.state == BoardState::Settle) lockedAt = timer;
  }
  EXPECT_EQ(lockedAt, 34);
  EXPECT_EQ(b.lockCounter, 0u);
  EXPECT_EQ(b.cells[3][28].kind(), CellKind::Block);
  stepUntil(b, BoardState::Match);
  EXPECT_EQ(rowText(b, 30), ". . . b1 b2 . . .") << "the unsupported block falls during Settle";
  EXPECT_EQ(b.cells[4][28].kind(), CellKind::Chara);
}

// The partner at row -2 has no slot in the grid, so the lock writes only the pivot. The two
// occupied cells are the pivot and the Block it stands on.
TEST(Turn, ABlockLockedAboveTheGridIsLost) {
  Board& b = freshBoard();
  b.cells[3][2] = Cell::make(CellKind::Block, 0);
  placePair(b, 3, 0, 3, -2);
  playerButtons[0].down = 1;
  EXPECT_TRUE(movePiece(b));
  EXPECT_EQ(b.cells[3][0].kind(), CellKind::Block);
  int occupied = 0;
  for (const auto& column : b.cells)
    for (const Cell& cell : column) occupied += cell.occupied();
  EXPECT_EQ(occupied, 2);
}

struct RotationCase {
  const char* name;
  std::vector<std::string> rows;  // bottom rows of the grid
  Pos before;
  bool clockwise;
  Pos after;
  // The default -1 means that no extra Block is placed.
  int blockColumn = -1, blockRow = -1;  // one more Block anywhere
};

// A turn tries the plain position first. If that is taken or outside the grid, the pivot is pushed
// the other way: at (7,20) column 8 does not exist, so the pivot goes to 6 and the partner takes
// 7. On the floor the pair is lifted instead, by two half-rows from 30 and by one from 29. With no
// room for that either, the two halves change places.
TEST(Turn, RotationAndKicks) {
  const RotationCase cases[] = {
      {"cw above to right", {}, {3, 20, 3, 18}, true, {3, 20, 4, 20}},
      {"ccw above to left", {}, {3, 20, 3, 18}, false, {3, 20, 2, 20}},
      {"cw right to below", {}, {3, 20, 4, 20}, true, {3, 20, 3, 22}},
      {"cw below to left", {}, {3, 20, 3, 22}, true, {3, 20, 2, 20}},
      {"cw left to above", {}, {3, 20, 2, 20}, true, {3, 20, 3, 18}},
      {"cw above against the right wall", {}, {7, 20, 7, 18}, true, {6, 20, 7, 20}},
      {"ccw above against the left wall", {}, {0, 20, 0, 18}, false, {1, 20, 0, 20}},
      {"cw above, both sides blocked: swap", {". . b0 . b0 . . ."}, {3, 30, 3, 28}, true, {3, 28, 3, 30}},
      {"ccw on the floor, partner left", {}, {3, 30, 2, 30}, false, {3, 28, 3, 30}},
      {"ccw at half-row 29, partner left", {}, {3, 29, 2, 29}, false, {3, 28, 3, 30}},
      {"cw on the floor, partner right", {}, {3, 30, 4, 30}, true, {3, 28, 3, 30}},
      {"cw right, no room and walled: swap",
       {". . . b0 . . . .", ". . . . . . . .", ". . . b0 . . . .", ". . . . . . . ."},
       {3, 26, 4, 26},
       true,
       {4, 26, 3, 26}},
      {"cw below, both sides blocked: swap",
       {". . b1 . b1 . . .", ". . b1 . b1 . . ."},
       {3, 28, 3, 30},
       true,
       {3, 30, 3, 28}},
      {"cw below against the left wall", {}, {0, 20, 0, 22}, true, {1, 20, 0, 20}},
      {"ccw left, half room under the pivot", {". . . b0 . . . ."}, {3, 27, 2, 27}, false, {3, 26, 3, 28}},
      {"kick lifts the pivot above the grid", {}, {3, 0, 4, 0}, true, {3, -2, 3, 0}, 3, 2},
  };
  for (const auto& c : cases) {
    // Also releases the button held by the previous case; two held at once would stop the turn.
    Board& b = freshBoard();
    putRows(b, c.rows);
    if (c.blockColumn >= 0) b.cells[c.blockColumn][c.blockRow] = Cell::make(CellKind::Block, 0);
    placePair(b, c.before.pc, c.before.pr, c.before.qc, c.before.qr);
    (c.clockwise ? playerButtons[0].decide : playerButtons[0].cancel) = 1;
    clearPlayedSounds();
    // Called directly and on timer 1, so no timed fall mixes into the expected rows.
    movePiece(b);
    EXPECT_EQ(pairPos(b), c.after) << c.name;
    // Kicks and swaps sound like a plain turn, once for each press.
    EXPECT_EQ(playedSounds(), std::vector<std::string>{"se4.wav"}) << c.name;
  }
}

TEST(Turn, DecideAndCancelTogetherRotateNeither) {
  Board& b = freshBoard();
  placePair(b, 3, 20, 4, 20);
  playerButtons[0].decide = 1;
  playerButtons[0].cancel = 1;
  clearPlayedSounds();
  movePiece(b);
  EXPECT_EQ(pairPos(b), (Pos{3, 20, 4, 20}));
  // Silence shows that the presses were ignored, not turned one way and back again.
  EXPECT_TRUE(playedSounds().empty());
  playerButtons[0].cancel = 2;  // a held cancel still holds back a fresh decide
  movePiece(b);
  EXPECT_EQ(pairPos(b), (Pos{3, 20, 4, 20}));
}

// Within one movePiece call the turn comes before the lock writes to the grid. The partner starts
// beside the pivot at (4,30), so a lock written first would fill that slot.
TEST(Turn, RotationStillAppliesOnTheLockFrame) {
  Board& b = freshBoard();
  placePair(b, 3, 30, 4, 30);
  playerButtons[0].down = 1;
  playerButtons[0].cancel = 1;
  EXPECT_TRUE(movePiece(b));
  EXPECT_EQ(b.cells[3][30].kind(), CellKind::Block);
  EXPECT_EQ(b.cells[3][28].kind(), CellKind::Chara) << "the partner turned above before the write";
  EXPECT_FALSE(b.cells[4][30].occupied());
}

TEST(Turn, SettleDropsHalfARowEverySecondFrame) {
  Board& b = freshBoard();
  b.cells[2][20] = Cell::make(CellKind::Block, 3);
  b.flash[2][20] = 1;
  b.cells[2][18] = Cell::make(CellKind::Chara, 4);
  b.state = BoardState::Settle;
  b.stateTimer = 0;
  const int frames = stepUntil(b, BoardState::Match);
  // Two frames for each half-row from 20 to 30, and one more that finds nothing left to move and
  // goes on to Match. The upper block needs slot 20 empty to enter 19, so the lower one must move
  // first in each pass for both to arrive together.
  EXPECT_EQ(frames, 2 * 10 + 1) << "ten half-rows to fall";
  EXPECT_EQ(rowText(b, 30), ". . b3 . . . . .");
  EXPECT_EQ(rowText(b, 28), ". . c4 . . . . .");
  EXPECT_EQ(b.flash[2][30], 1) << "the flash travels with its block";
  EXPECT_EQ(b.flash[2][20], 0);
}

// The Block at 28 would have to enter 29, which needs 30 to be free, so it stays. The one at 27 is
// halfway between rows and finishes its move into 28.
TEST(Turn, SettleMovesIntoAnOddSlotOnlyWhenTheSlotBelowIsFree) {
  Board& b = freshBoard();
  b.cells[1][28] = Cell::make(CellKind::Block, 0);
  b.cells[1][30] = Cell::make(CellKind::Block, 1);
  b.cells[5][27] = Cell::make(CellKind::Block, 2);  // odd: in flight
  EXPECT_TRUE(settleStep(b));
  EXPECT_EQ(b.cells[1][28].kind(), CellKind::Block) << "resting blocks stay";
  EXPECT_EQ(b.cells[5][28].kind(), CellKind::Block);
  // settleStep returns true as long as something moved, so this ends when the grid is at rest.
  while (settleStep(b)) {
  }
  EXPECT_EQ(b.cells[5][30].kind(), CellKind::Block);
}

TEST(Turn, MatchBlinkVanishRemoveTiming) {
  Board& b = freshBoard();
  putRows(b, {"b1 b1 . . . . . ."});
  b.state = BoardState::Match;
  b.stateTimer = 0;
  clearPlayedSounds();
  boardStep(b);
  EXPECT_EQ(playedSounds(), std::vector<std::string>{"se10.wav"});
  EXPECT_EQ(b.chain, 1);
  // Blink lasts 18 frames, timers 0 to 17, not counting the Match step that led into it.
  EXPECT_EQ(stepUntil(b, BoardState::Vanish), 18);
  std::vector<int> frames;
  while (b.state == BoardState::Vanish) {
    boardStep(b);
    // Read after each step, including the one that leaves Vanish, which makes 24 entries: steps
    // 0-5 show frame 1 and steps 18-23 show frame 4.
    frames.push_back(b.vanishFrame[0][30]);
  }
  ASSERT_EQ(frames.size(), 24u);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(frames[static_cast<std::size_t>(i)], i / 6 + 1) << i;
  EXPECT_EQ(b.state, BoardState::Remove);
  boardStep(b);
  EXPECT_EQ(b.state, BoardState::Settle);
  EXPECT_EQ(rowText(b, 30), ". . . . . . . .");
  // Cleared along with the cell, so a block that later falls into this slot does not start half
  // vanished.
  EXPECT_EQ(b.vanishFrame[0][30], 0);
  EXPECT_EQ(b.score, 88);
}

// Only columns 3 and 4, where pairs spawn, are watched, and a colour field of 0 does not count
// whatever the kind. Half-row 8 still counts and 10 does not.
TEST(Turn, DangerReadsTheColourFieldOfUnmatchedBlocks) {
  struct Case {
    const char* name;
    Cell cell;
    int column, halfRow;
    bool matchedBelow;  // a same-coloured Block under it makes it matched
    int danger;
  } cases[] = {
      {"colour-0 Block ignored", Cell::make(CellKind::Block, 0), 3, 4, false, 0},
      {"colour-2 Block counts", Cell::make(CellKind::Block, 2), 3, 4, false, 1},
      {"matched colour-2 Block ignored", Cell::make(CellKind::Block, 2), 3, 4, true, 0},
      {"face-0 Chara ignored", Cell::make(CellKind::Chara, 0), 4, 8, false, 0},
      {"face-5 Chara counts", Cell::make(CellKind::Chara, 5), 4, 8, false, 1},
      {"below half-row 9 ignored", Cell::make(CellKind::Block, 2), 3, 10, false, 0},
      {"column 2 ignored", Cell::make(CellKind::Block, 2), 2, 4, false, 0},
  };
  for (const auto& c : cases) {
    Board& b = freshBoard();
    b.cells[c.column][c.halfRow] = c.cell;
    // Two equal Blocks touching form a match, so the scan in the first step marks both, and the
    // danger check then passes over them.
    if (c.matchedBelow) b.cells[c.column][c.halfRow + 2] = c.cell;
    boardStep(b);  // Start; the frame ends with a scan
    boardStep(b);  // Spawn
    EXPECT_EQ(b.danger, c.danger) << c.name;
  }
}

TEST(Turn, ToppedOutWhenTheSpawnFailsWithoutAMatch) {
  Board& b = freshBoard();
  b.cells[4][0] = Cell::make(CellKind::Block, 1);
  // A different colour from the Block above, so there is no match that could free the spawn slot.
  b.cells[4][2] = Cell::make(CellKind::Block, 2);
  EXPECT_EQ(boardStep(b), 0);
  EXPECT_EQ(boardStep(b), 1);
  EXPECT_EQ(b.state, BoardState::Spawn);
  // The state stays at Spawn, so each further call makes the same failing attempt and returns 1
  // again.
  EXPECT_EQ(boardStep(b), 1) << "and on every later call";

  // freshBoard returns boards[0] again, so from here `b` and `saved` are the same board and the
  // first game is gone.
  Board& saved = freshBoard();
  saved.cells[4][0] = Cell::make(CellKind::Block, 1);
  saved.cells[4][2] = Cell::make(CellKind::Block, 1);
  boardStep(saved);
  EXPECT_EQ(boardStep(saved), 0);
  EXPECT_EQ(saved.state, BoardState::Blink) << "a match in the spawn area gets removed first";
}

// boardStep returns 0 here, since 1 means topped out; the fault is reported only through the
// badState hook, which this test program counts.
TEST(Turn, AnUnknownStateIsReported) {
  Board& b = freshBoard();
  b.state = 99;
  boardTestBadStates = 0;
  EXPECT_EQ(boardStep(b), 0);
  EXPECT_EQ(boardTestBadStates, 1);
}

}  // namespace
