// The computer player: it only ever presses buttons, reaches exactly what it plans, never plans
// through a wall or a full column, plays on when the board is nearly full, does not see the
// rows before they rise, and plays the same game the same way.
#include "cpu/cpu.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "board/versus_step.h"
#include "board_test_support.h"

namespace {

// About 200 KB each: kept out of the stack.
CpuPlayer cpu;
CpuLine lines[CPU_MAX_PLACEMENTS];
Board after[CPU_MAX_PLACEMENTS];

std::vector<unsigned char> bytesOf(const Board& board) {
  std::vector<unsigned char> bytes(sizeof board);
  std::memcpy(bytes.data(), &board, sizeof board);
  return bytes;
}

std::int32_t count(const PlayerButtons& b, int i) {
  const std::int32_t counts[] = {b.left, b.right, b.down, b.up, b.decide, b.cancel, b.pause};
  return counts[i];
}

// Both boards fresh at `difficulty`, board 1 stepped to its first Fall frame, the other board
// with a life to attack.
Board& matchStart(std::uint8_t difficulty, std::int32_t seed) {
  Board& own = freshBoard(difficulty, seed);
  boards[1].difficulty = difficulty;
  boards[1].seed = seed;
  boardInit(boards[1]);
  boards[1].life = 25000;
  return own;
}

// Fills a column with faces from half-row `top` down to the floor. Faces alone never match.
void faceColumn(Board& board, int column, int top) {
  for (int r = top; r <= BOARD_FLOOR_ROW; r += 2) board.cells[column][r] = Cell::make(CellKind::Chara, 5);
}

void stepToFall(Board& board) {
  for (int i = 0; i < 100 && board.state != BoardState::Fall; ++i) boardStep(board);
  ASSERT_EQ(board.state, BoardState::Fall);
}

struct Lock {
  int pivotColumn, pivotRow, partnerColumn, partnerRow;
};

// Plays board 1 with the computer player until the pair in play locks; returns where it did.
Lock playPair(Board& board, int limit = 3000) {
  for (int i = 0; i < limit; ++i) {
    playerButtons[0] = cpuButtons(cpu, board, nullptr);
    const std::int32_t before = board.state;
    boardStep(board);
    if (before == BoardState::Fall && board.state != BoardState::Fall)
      return {board.piece.pivot.column(), board.piece.pivot.row(), board.piece.partner.column(),
              board.piece.partner.row()};
  }
  ADD_FAILURE() << "the pair never locked";
  return {-1, -1, -1, -1};
}

// The seam the search steps its copies through: buttons handed in, effects to the caller's
// sink, and a copy attacks nobody.
TEST(Cpu, ACopyOfABoardStepsOnItsOwn) {
  // Two Blocks of colour 1 about to be found on the second chain step.
  const auto chainStart = [](Board& b) {
    putRows(b, {"b1 b1 . . . . . ."});
    b.state = BoardState::Match;
    b.stateTimer = 0;
    b.chain = 1;
  };
  Board& real = matchStart(0, 2);
  chainStart(real);
  static Board copy;
  copy = real;
  int matchEffects = 0;
  const auto sink = [](void* context, int slot) {
    if (slot == 10) *static_cast<int*>(context) += 1;
  };
  const BoardIo io{PlayerButtons{}, sink, nullptr, &matchEffects, false};
  clearPlayedSounds();
  for (int i = 0; i < 60 && copy.state != BoardState::Rise; ++i) boardStep(copy, io);
  EXPECT_TRUE(playedSounds().empty()) << "the copy's effects went to its own sink";
  EXPECT_EQ(matchEffects, 1) << "se10.wav, to the copy's sink";
  EXPECT_GT(copy.score, 0);
  EXPECT_EQ(boards[1].life, 25000) << "a copy attacks nobody";
  EXPECT_EQ(boards[1].pendingRows, 0);
  // The real board, stepped the game's way, does attack.
  for (int i = 0; i < 60 && real.state != BoardState::Rise; ++i) boardStep(real);
  EXPECT_EQ(real.score, copy.score);
  EXPECT_EQ(boards[1].life, 25000 - real.score);
  EXPECT_EQ(boards[1].pendingRows, 1) << "a removal on chain step 2 sends a row";

  // Buttons handed in steer the copy; the player's own buttons are not read.
  Board& falling = freshBoard(0, 0);
  stepToFall(falling);
  copy = falling;
  playerButtons[0].left = 1;
  PlayerButtons turn{};
  turn.decide = 1;
  boardStep(copy, quietBoardIo(turn));
  EXPECT_EQ(copy.piece.pivot.column(), 3) << "no slide: the mapped buttons were not read";
  EXPECT_EQ(cpuPartnerSide(copy.piece), CpuSide::Below) << "turned clockwise";
  playerButtons[0] = PlayerButtons{};
}

TEST(Cpu, OnlyPressesButtonsAsAPersonWould) {
  for (int level = 0; level < CPU_LEVELS; ++level) {
    SCOPED_TRACE(level);
    Board& own = matchStart(3, 11);
    cpuReset(cpu, level, 11);
    PlayerButtons last{};
    int pressed = 0;
    for (int frame = 1; frame <= 2500; ++frame) {
      const auto ownBefore = bytesOf(own);
      const auto otherBefore = bytesOf(boards[1]);
      const std::int32_t pressure = pressureFlag;
      clearPlayedSounds();
      const PlayerButtons b = cpuButtons(cpu, own, &boards[1]);
      // Looking and searching change neither board, play no sound and touch no shared input.
      ASSERT_TRUE(bytesOf(own) == ownBefore) << "frame " << frame;
      ASSERT_TRUE(bytesOf(boards[1]) == otherBefore) << "frame " << frame;
      ASSERT_TRUE(playedSounds().empty()) << "frame " << frame;
      ASSERT_EQ(pressureFlag, pressure);
      // Held-frame counts: 0 released, else one more than on the frame before.
      for (int i = 0; i < 7; ++i) {
        const std::int32_t c = count(b, i);
        ASSERT_TRUE(c == 0 || c == count(last, i) + 1) << "button " << i << " frame " << frame;
        pressed += c == 1 ? 1 : 0;
      }
      EXPECT_EQ(b.up, 0);
      EXPECT_EQ(b.pause, 0);
      last = b;
      playerButtons[0] = b;
      if (boardStep(own) == 1) break;
    }
    EXPECT_GT(pressed, 20);
    EXPECT_GT(own.score, 0) << "it played, and cleared something";
  }
}

TEST(Cpu, ReachesEveryPlannedPlacementExactly) {
  // Ordinary games, and a board whose column 5 can only be passed while the pair is at the top.
  for (int board = 0; board < 2; ++board) {
    for (int level = 0; level < CPU_LEVELS; ++level) {
      for (std::uint8_t difficulty : {std::uint8_t{0}, std::uint8_t{3}}) {
        SCOPED_TRACE(testing::Message() << "board " << board << " level " << level << " difficulty " << +difficulty);
        Board& own = freshBoard(difficulty, 300 + level);
        if (board == 1) faceColumn(own, 5, 2);
        cpuReset(cpu, level, 7);
        int checked = 0;
        for (int pair = 0; pair < 12; ++pair) {
          const Lock lock = playPair(own);
          ASSERT_TRUE(cpu.plan.valid);
          const CpuLine& plan = cpu.plan.line;
          ASSERT_TRUE(plan.locked);
          EXPECT_EQ(lock.pivotColumn, plan.pivotColumn);
          EXPECT_EQ(lock.pivotRow, plan.pivotRow);
          EXPECT_EQ(lock.partnerColumn, plan.partnerColumn);
          EXPECT_EQ(lock.partnerRow, plan.partnerRow);
          ++checked;
          // On to the next pair, unless the board is lost.
          bool lost = false;
          while (own.state != BoardState::Fall && !lost) {
            playerButtons[0] = cpuButtons(cpu, own, nullptr);
            lost = boardStep(own) == 1;
          }
          if (lost) break;
        }
        EXPECT_GE(checked, 4);
      }
    }
  }
}

TEST(Cpu, NeverPlansThroughAWallOrAFullColumn) {
  // Columns 1 and 5 are full to the top: only columns 2 to 4 can be reached.
  static Board start;
  start = freshBoard(0, 3);
  faceColumn(start, 1, 0);
  faceColumn(start, 5, 0);
  stepToFall(start);
  for (int level = 0; level < CPU_LEVELS; ++level) {
    SCOPED_TRACE(level);
    const int n = cpuPlacements(start, cpuHandOf(level), PlayerButtons{}, lines, nullptr, CPU_MAX_PLACEMENTS);
    // Upright in three columns two ways, lying across 2-3 or 3-4 two ways.
    EXPECT_EQ(n, 10);
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(lines[i].locked);
      EXPECT_GE(lines[i].pivotColumn, 2);
      EXPECT_LE(lines[i].pivotColumn, 4);
      EXPECT_GE(lines[i].partnerColumn, 2);
      EXPECT_LE(lines[i].partnerColumn, 4);
    }
    boards[0] = start;
    cpuReset(cpu, level, 1);
    const Lock lock = playPair(boards[0]);
    EXPECT_GE(std::min(lock.pivotColumn, lock.partnerColumn), 2);
    EXPECT_LE(std::max(lock.pivotColumn, lock.partnerColumn), 4);
  }
  // Against the walls: every aim ends inside the grid, and each placement is counted once.
  Board& open = freshBoard(0, 3);
  stepToFall(open);
  const int n = cpuPlacements(open, cpuHandOf(3), PlayerButtons{}, lines, nullptr, CPU_MAX_PLACEMENTS);
  EXPECT_EQ(n, 30) << "8 + 8 upright, 7 + 7 lying";
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < i; ++j)
      EXPECT_FALSE(lines[i].pivotColumn == lines[j].pivotColumn && lines[i].pivotRow == lines[j].pivotRow &&
                   lines[i].partnerColumn == lines[j].partnerColumn && lines[i].partnerRow == lines[j].partnerRow);
    EXPECT_TRUE(lines[i].partnerColumn >= 0 && lines[i].partnerColumn < BOARD_COLUMNS);
  }
}

TEST(Cpu, PlaysOnWhenTheBoardIsNearlyFull) {
  // Every column full but the spawn columns, which have three free block rows, and a row rises
  // after this pair: upright, the pair fills its column to the top and the next spawn fails;
  // lying across columns 3 and 4 it leaves room.
  for (int level = 0; level < CPU_LEVELS; ++level) {
    SCOPED_TRACE(level);
    Board& own = freshBoard(0, 0);
    for (int c = 0; c < BOARD_COLUMNS; ++c) faceColumn(own, c, c == 3 || c == 4 ? 6 : 0);
    own.piecesSinceRise = 1;
    stepToFall(own);
    // The search knows which placements lose.
    const int n = cpuPlacements(own, cpuHandOf(level), PlayerButtons{}, lines, nullptr, CPU_MAX_PLACEMENTS);
    EXPECT_EQ(n, 6) << "upright in column 3 or 4, two ways each; lying two ways";
    for (int i = 0; i < n; ++i) EXPECT_EQ(lines[i].toppedOut, lines[i].pivotColumn == lines[i].partnerColumn) << i;
    cpuReset(cpu, level, 5);
    const Lock lock = playPair(own);
    EXPECT_FALSE(cpu.plan.line.toppedOut);
    EXPECT_EQ(lock.pivotRow, lock.partnerRow) << "lying across the spawn columns";
    // It plays on to the end: every pair gets a plan, and the board ends by topping out.
    int locks = 1;
    bool lost = false;
    for (int frame = 0; frame < 20000 && !lost; ++frame) {
      playerButtons[0] = cpuButtons(cpu, own, nullptr);
      const std::int32_t before = own.state;
      lost = boardStep(own) == 1;
      if (before == BoardState::Fall && own.state != BoardState::Fall) {
        EXPECT_TRUE(cpu.plan.valid);
        ++locks;
      }
    }
    EXPECT_TRUE(lost);
    EXPECT_EQ(cpu.searches, locks);
  }
}

TEST(Cpu, TheRowsAboutToRiseAreUnseen) {
  // A row rises after this pair. In the search's copies the new bottom row holds only faces;
  // a real new row always has Blocks at both ends.
  Board& own = freshBoard(0, 8);
  own.piecesSinceRise = 1;
  stepToFall(own);
  const int n = cpuPlacements(own, cpuHandOf(3), PlayerButtons{}, lines, after, CPU_MAX_PLACEMENTS);
  ASSERT_GT(n, 0);
  for (int i = 0; i < n; ++i) {
    for (int c = 0; c < BOARD_COLUMNS; ++c) {
      EXPECT_EQ(after[i].cells[c][BOARD_FLOOR_ROW].kind(), CellKind::Chara) << "line " << i << " column " << c;
    }
  }
  cpuReset(cpu, 3, 1);
  playPair(own);
  while (own.state != BoardState::Fall) boardStep(own);
  EXPECT_EQ(own.cells[0][BOARD_FLOOR_ROW].kind(), CellKind::Block);
  EXPECT_EQ(own.cells[7][BOARD_FLOOR_ROW].kind(), CellKind::Block);
}

TEST(Cpu, TheSameGameGivesTheSameMoves) {
  // Level 0 slips now and then; its slips follow the game, not a clock.
  const auto play = [](std::uint32_t seed) {
    Board& own = matchStart(1, 21);
    cpuReset(cpu, 0, seed);
    std::vector<std::int32_t> presses;
    for (int frame = 0; frame < 4000; ++frame) {
      const PlayerButtons b = cpuButtons(cpu, own, &boards[1]);
      presses.insert(presses.end(), {b.left, b.right, b.down, b.decide, b.cancel});
      playerButtons[0] = b;
      if (boardStep(own) == 1) break;
    }
    return presses;
  };
  const auto first = play(1);
  EXPECT_TRUE(first == play(1));
  EXPECT_FALSE(first == play(2)) << "another seed slips elsewhere";
}

// The levels that recorded games and scripts were made with keep their moves: each game below
// is reduced to a digest of every button count pressed, taken when these levels were settled.
// A change that alters any of their moves, however slightly, fails here.
TEST(Cpu, TheFirstFourLevelsKeepTheirMoves) {
  struct Game {
    int level, level2;  // level2 < 0: board 1 alone, stepped as the endless mode does
    std::uint8_t difficulty;
    std::int32_t seed;
    std::int32_t pressure;
    int frames;
    std::uint64_t digest;
  };
  const Game games[] = {
      {0, -1, 0, 11, 0, 4000, 0x79383fbb8521c815ull}, {1, -1, 1, 12, 0, 4000, 0xdb351c51e02f2818ull},
      {2, -1, 2, 13, 0, 4000, 0x643ccb94de52d545ull}, {3, -1, 3, 14, 0, 4000, 0x438c021966fc0fd3ull},
      {3, -1, 0, 15, 1, 4000, 0x42f61f91f327b6d1ull}, {3, 2, 3, 16, 0, 5000, 0x3b2dd995927f8797ull},
      {1, 0, 1, 17, 0, 5000, 0x84a07f0fbeae1ea3ull},  {3, 3, 2, 18, 0, 5000, 0x470a7dd93eb17ce7ull},
  };
  static CpuPlayer second;
  for (const Game& g : games) {
    SCOPED_TRACE(testing::Message() << "levels " << g.level << "," << g.level2 << " difficulty " << +g.difficulty);
    Board& own = matchStart(g.difficulty, g.seed);
    const bool versus = g.level2 >= 0;
    if (versus) own.life = 25000;
    cpuReset(cpu, g.level, static_cast<std::uint32_t>(g.seed));
    if (versus) cpuReset(second, g.level2, static_cast<std::uint32_t>(g.seed) ^ 0x5A5Au);
    std::uint64_t digest = 14695981039346656037ull;
    const auto mixIn = [&digest](std::int64_t v) {
      digest = (digest ^ static_cast<std::uint64_t>(v)) * 1099511628211ull;
    };
    for (int frame = 0; frame < g.frames; ++frame) {
      pressureFlag = g.pressure;
      playerButtons[0] = cpuButtons(cpu, own, versus ? &boards[1] : nullptr);
      if (versus) playerButtons[1] = cpuButtons(second, boards[1], &own);
      for (int p = 0; p < (versus ? 2 : 1); ++p)
        for (int i = 0; i < 7; ++i) mixIn(count(playerButtons[p], i));
      if (versus) {
        if (versusBoardsStep() != VersusNoLoser) break;
      } else {
        if (boardStep(own) == 1) break;
        speedUp(own);
      }
    }
    mixIn(own.score);
    mixIn(boards[1].score);
    EXPECT_EQ(digest, g.digest);
  }
  pressureFlag = 0;
}

}  // namespace
