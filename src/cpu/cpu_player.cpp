// The computer player's mind: the four levels, how a finished placement is judged, and the
// plan for each pair, carried out by the hand frame by frame.
#include <cstdint>

#include "cpu/cpu.h"

namespace {

// How a level thinks and plays.
struct CpuMind {
  CpuHand hand;
  int depth;          // 1: the pair in play; 2: the next pair too
  int beam;           // placements of the pair in play looked at with the next pair
  int slipPercent;    // chance of playing some other reachable placement
  double frameCost;   // points a frame is worth: 0 clears whatever it can at once
  double hookWeight;  // how much what the columns are waiting for counts
  bool attacks;       // reads the other board: the finishing blow, rows sent to a crowded board
};

//                      reaction tap turn+slide  depth beam slip frame hooks attacks
const CpuMind MINDS[CPU_LEVELS] = {
    {{40, 0, false}, 1, 0, 25, 0, 0, false},   // 0: slow, holds the buttons, clears at once, often wrong
    {{20, 5, false}, 1, 0, 10, 8, 1, false},   // 1
    {{10, 3, true}, 2, 4, 3, 16, 2, true},     // 2
    {{3, 2, true}, 2, 10, 0, 16, 2, true},     // 3: quick hands, looks at the next pair, attacks
};

// Block rows a column may reach, counting the rows about to rise, before it is a worry.
constexpr int SAFE_HEIGHT = 10;

constexpr int MAX_LINES = 32;  // 30 aims at most
constexpr double LOST = -1e12;

struct Totals {
  std::int64_t gain = 0;
  std::int32_t cleared = 0, chain = 0, rowsSent = 0, frames = 0;
  bool toppedOut = false;

  void add(const CpuLine& line) {
    gain += line.gain;
    cleared += line.cleared;
    if (line.chain > chain) chain = line.chain;
    rowsSent += line.rowsSent;
    frames += line.frames;
    toppedOut = toppedOut || line.toppedOut;
  }
};

// Block rows from the top of the stack down to the floor, per column.
void heights(const Board& board, int (&h)[BOARD_COLUMNS]) {
  for (int c = 0; c < BOARD_COLUMNS; ++c) {
    int top = BOARD_HALF_ROWS;
    for (int r = 0; r < BOARD_HALF_ROWS; ++r)
      if (board.cells[c][r].occupied()) {
        top = r;
        break;
      }
    h[c] = (BOARD_HALF_ROWS - top + 1) / 2;
  }
}

int matchedCells(const Board& board) {
  int n = 0;
  for (int c = 0; c < BOARD_COLUMNS; ++c)
    for (int r = 0; r < BOARD_HALF_ROWS; ++r) n += board.matched[c][r] == 1 ? 1 : 0;
  return n;
}

// Rows the player knows will rise after the next pair, on a board between two pairs: the
// regular rise comes after every second pair and brings whatever the other side has sent.
int rowsSoon(const Board& board) {
  int rows = 0;
  if (board.piecesSinceRise + 1 >= 2) rows += (board.difficulty != Difficulty::Easy ? 2 : 1) + board.pendingRows;
  if (pressureFlag == 1) rows += 1;
  return rows;
}

// For each colour, the best points a Block of that colour would score if it landed on top of
// some column: what the board is waiting for. Uses the board's own match scan on a scratch copy.
double hookValue(const Board& board, int (&h)[BOARD_COLUMNS]) {
  static Board scratch;
  scratch = board;
  double best[4] = {0, 0, 0, 0};
  for (int c = 0; c < BOARD_COLUMNS; ++c) {
    const int r = BOARD_HALF_ROWS - 2 * (h[c] + 1);
    if (r < 0) continue;
    for (std::uint32_t k = 0; k < 4; ++k) {
      scratch.cells[c][r] = Cell::make(CellKind::Block, k);
      if (!scanMatches(scratch)) continue;
      int n = 0, p = 0;
      for (int cc = 0; cc < BOARD_COLUMNS; ++cc)
        for (int rr = 0; rr < BOARD_HALF_ROWS; ++rr)
          if (scratch.matched[cc][rr] == 1 && board.matched[cc][rr] != 1) {
            n += 1;
            p += scratch.cells[cc][rr].kind() == CellKind::Chara ? 5 : 2;
          }
      const double gain = (1.0 + 0.05 * n) * 20.0 * p;
      if (gain > best[k]) best[k] = gain;
    }
    scratch.cells[c][r] = Cell{0};
  }
  return best[0] + best[1] + best[2] + best[3];
}

double judge(const Board& board, const Totals& t, const Board* other, const CpuMind& mind) {
  if (t.toppedOut) return LOST + 1e3 * t.frames;  // if it must be lost, lose late
  int h[BOARD_COLUMNS];
  heights(board, h);
  const int soon = rowsSoon(board);

  // Points, and the time they took: a clear holds the board for its animation, so small
  // clears one after another score less per second than one large clear or a chain.
  double v = static_cast<double>(t.gain) - mind.frameCost * t.frames;
  // Matches made by conversions are cleared with the next lock, for nothing.
  v += 25.0 * matchedCells(board);
  // A low stack, and above all room at the spawn point once the coming rows have risen.
  for (int c = 0; c < BOARD_COLUMNS; ++c) {
    v -= 0.5 * h[c] * h[c];
    const int d = h[c] + soon - SAFE_HEIGHT;
    if (d > 0) v -= (c == 3 || c == 4 ? 3000.0 : 600.0) * d * d;
  }
  if (mind.hookWeight > 0) v += mind.hookWeight * hookValue(board, h);
  if (mind.attacks && other) {
    if (other->life > 0 && t.gain >= other->life) v += 1e9;  // the finishing blow
    int oh[BOARD_COLUMNS];
    heights(*other, oh);
    int tallest = 0;
    for (int x : oh) tallest = x > tallest ? x : tallest;
    v += t.rowsSent * (200.0 + 60.0 * tallest);
  }
  return v;
}

std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// The slip generator moves on with every plan and with the board it is made on.
std::uint64_t nextRandom(CpuPlayer& cpu, const Board& board) {
  std::uint64_t h = static_cast<std::uint64_t>(board.score) ^ (static_cast<std::uint64_t>(board.piece.pivot.word) << 20) ^
                    (static_cast<std::uint64_t>(board.piece.partner.word) << 40);
  for (const auto& column : board.cells)
    for (const Cell& cell : column) h = h * 31 + cell.word;
  cpu.random = mix(cpu.random ^ h);
  return cpu.random;
}

struct Scratch {
  CpuLine first[MAX_LINES];
  Board firstAfter[MAX_LINES];
  double firstValue[MAX_LINES];
  CpuLine second[MAX_LINES];
  Board secondAfter[MAX_LINES];
};
Scratch scratch;

void makePlan(CpuPlayer& cpu, const Board& own, const Board* other) {
  const CpuMind& mind = MINDS[cpu.level];
  const int n = cpuPlacements(own, mind.hand, cpu.control.held, scratch.first, scratch.firstAfter, MAX_LINES);
  cpu.plan = CpuPlan{};
  cpu.plan.candidates = n;
  if (n == 0) return;

  for (int i = 0; i < n; ++i) {
    Totals t;
    t.add(scratch.first[i]);
    scratch.firstValue[i] = judge(scratch.firstAfter[i], t, other, mind);
  }

  double value[MAX_LINES];
  for (int i = 0; i < n; ++i) value[i] = scratch.firstValue[i];
  if (mind.depth >= 2) {
    // The most promising placements, looked at again with the next pair played after them.
    bool expand[MAX_LINES] = {};
    for (int b = 0; b < mind.beam; ++b) {
      int pick = -1;
      for (int i = 0; i < n; ++i)
        if (!expand[i] && !scratch.first[i].toppedOut && (pick < 0 || scratch.firstValue[i] > scratch.firstValue[pick]))
          pick = i;
      if (pick < 0) break;
      expand[pick] = true;
    }
    for (int i = 0; i < n; ++i) {
      if (!expand[i]) {
        value[i] = scratch.firstValue[i] < LOST / 2 ? scratch.firstValue[i] : LOST / 2 + scratch.firstValue[i] / 1e6;
        continue;
      }
      CpuLine toNext = scratch.first[i];
      if (!cpuNextPair(scratch.firstAfter[i], toNext)) {
        Totals t;
        t.add(toNext);
        value[i] = judge(scratch.firstAfter[i], t, other, mind);
        continue;
      }
      const int m = cpuPlacements(scratch.firstAfter[i], mind.hand, PlayerButtons{}, scratch.second, scratch.secondAfter,
                                  MAX_LINES);
      cpu.plan.candidates += m;
      double best = LOST * 2;
      for (int j = 0; j < m; ++j) {
        Totals t;
        t.add(toNext);
        t.add(scratch.second[j]);
        const double v = judge(scratch.secondAfter[j], t, other, mind);
        if (v > best) best = v;
      }
      value[i] = m > 0 ? best : scratch.firstValue[i];
    }
  }

  int chosen = 0;
  for (int i = 1; i < n; ++i)
    if (value[i] > value[chosen]) chosen = i;
  if (mind.slipPercent > 0) {
    const std::uint64_t r = nextRandom(cpu, own);
    if (static_cast<int>(r % 100) < mind.slipPercent) {
      // A slip: some other placement the hand can reach, but not one that loses at once
      // when another does not.
      int safe = 0;
      for (int i = 0; i < n; ++i) safe += scratch.first[i].toppedOut ? 0 : 1;
      if (safe > 0) {
        int k = static_cast<int>((r >> 8) % static_cast<std::uint64_t>(safe));
        for (int i = 0; i < n; ++i) {
          if (scratch.first[i].toppedOut) continue;
          if (k-- == 0) {
            chosen = i;
            break;
          }
        }
      }
    }
  }
  cpu.plan.valid = true;
  cpu.plan.line = scratch.first[chosen];
  cpu.plan.value = value[chosen];
}

}  // namespace

CpuHand cpuHandOf(int level) { return MINDS[level < 0 ? 0 : level >= CPU_LEVELS ? CPU_LEVELS - 1 : level].hand; }

void cpuReset(CpuPlayer& cpu, int level, std::uint32_t seed) {
  cpu = CpuPlayer{};
  cpu.level = level < 0 ? 0 : level >= CPU_LEVELS ? CPU_LEVELS - 1 : level;
  cpu.random = mix(seed);
  cpu.control = cpuAim(MINDS[cpu.level].hand, PlayerButtons{}, 0, CpuSide::Above);
}

PlayerButtons cpuButtons(CpuPlayer& cpu, const Board& own, const Board* other) {
  const bool steering = own.state == BoardState::Fall && own.piece.pivot.kind() != CellKind::Empty;
  if (!steering) {
    cpu.steering = false;
  } else if (!cpu.steering) {
    cpu.steering = true;
    cpu.searches += 1;
    makePlan(cpu, own, other);
    const PlayerButtons held = cpu.control.held;
    if (cpu.plan.valid)
      cpu.control = cpuAim(MINDS[cpu.level].hand, held, cpu.plan.line.targetColumn, cpu.plan.line.targetSide);
    else
      cpu.control = cpuAim(MINDS[cpu.level].hand, held, own.piece.pivot.column(), cpuPartnerSide(own.piece));
  }
  return cpuControlStep(cpu.control, own);
}
