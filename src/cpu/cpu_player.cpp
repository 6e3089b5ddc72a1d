// The computer player's mind: the five levels, how a finished placement is judged, and the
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
  // The chain planner: the best board each placement can lead to is also judged by the chain
  // it holds ready (the most a single Block dropped on some column would set off, played out
  // to the end), weighed by this; 0 leaves it out.
  double chainWeight;
  bool foresees;  // counts the rows the other side's running chain is about to send
  // Points a frame is worth in a match, when it differs from frameCost: a match is a race to
  // the other side's life, where a chain held back is time given to the other side.
  double matchFrameCost;
};

// The plan of a pair is made while the hand waits out its reaction time, a share of it on each
// of those frames.
//                      reaction tap turn+slide  depth beam slip frame hooks attacks chain foresees
//                      match frame
const CpuMind MINDS[CPU_LEVELS + 1] = {
    {{40, 0, false}, 1, 0, 25, 0, 0, false, 0, false, 0},    // 0: slow, holds the buttons, clears at once, often wrong
    {{20, 5, false}, 1, 0, 15, 4, 0.5, false, 0, false, 0},  // 1
    {{12, 3, true}, 2, 3, 5, 16, 2, true, 0, false, 0},      // 2
    {{8, 2, true}, 2, 8, 0, 16, 2, true, 0, false, 0},       // 3: quick hands, looks at the next pair, attacks
    // 4: every placement with every one of the next pair, and the chains they hold ready; it
    // values time more than level 3 (a chain's frames are worth its points only when long) and
    // the first step of a clear less, and in a match time far more. Tuned with cpu_bench, alone
    // and against level 3.
    {{8, 2, true}, 2, CPU_MAX_PLACEMENTS, 0, 30, 1, true, 1.0, true, 120},
    // the reference: every placement with the next pair
    {{8, 2, true}, 2, CPU_MAX_PLACEMENTS, 0, 16, 2, true, 0, false, 0},
};

const CpuHand& handOf(const CpuMind& mind) { return mind.hand; }

// Block rows a column may reach, counting the rows about to rise, before it is a worry.
constexpr int SAFE_HEIGHT = 10;

constexpr double LOST = -1e12;

// What one or two pairs' turns did together.
struct Totals {
  std::int64_t gain = 0;
  std::int32_t rowsSent = 0, frames = 0;
  bool toppedOut = false;

  void add(const CpuLine& line) {
    gain += line.gain;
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

// Rows the player knows will rise after the next pair: the regular rise comes after every
// second pair and brings whatever the other side has sent. A board between two pairs has not
// counted the next pair yet; one steering it has.
int rowsSoon(const Board& board) {
  const int pairs = board.piecesSinceRise + (board.state == BoardState::Fall ? 0 : 1);
  int rows = 0;
  if (pairs >= 2) rows += (board.difficulty != Difficulty::Easy ? 2 : 1) + board.pendingRows;
  if (pressureFlag == 1) rows += 1;
  return rows;
}

// For each colour, about the most points a Block of that colour would score if it landed on top
// of some column: what the board is waiting for. The points are estimated as for a first chain
// step (a Chara is worth more than a Block, and a longer line more per cell).
//
// The cells it would clear are those the board's match scan would newly mark: a Block put into
// an empty slot can only close lines that end on it (every line the board already had crosses
// no empty slot), so the walks from it in the four directions find them all.
double hookValue(const Board& board, int (&h)[BOARD_COLUMNS]) {
  static constexpr int walks[4][2] = {{-1, 0}, {1, 0}, {0, -2}, {0, 2}};
  double best[4] = {0, 0, 0, 0};
  for (int c = 0; c < BOARD_COLUMNS; ++c) {
    const int r = BOARD_HALF_ROWS - 2 * (h[c] + 1);
    if (r < 0) continue;
    // For each direction, the nearest Block over faces: its colour and the cells up to it.
    int partner[4] = {-1, -1, -1, -1};
    int cells[4] = {0, 0, 0, 0}, points[4] = {0, 0, 0, 0};
    for (int w = 0; w < 4; ++w) {
      int n = 0, p = 0;
      for (int u = c + walks[w][0], t = r + walks[w][1]; u >= 0 && u < BOARD_COLUMNS && t >= 0 && t < BOARD_HALF_ROWS;
           u += walks[w][0], t += walks[w][1]) {
        const Cell cell = board.cells[u][t];
        if (cell.kind() == CellKind::Empty) break;
        const bool fresh = board.matched[u][t] != 1;
        n += fresh ? 1 : 0;
        if (cell.kind() == CellKind::Block) {
          p += fresh ? 2 : 0;
          partner[w] = static_cast<int>(cell.colour());
          break;
        }
        p += fresh ? 5 : 0;
      }
      cells[w] = n;
      points[w] = p;
    }
    for (int k = 0; k < 4; ++k) {
      int n = 0, p = 0;
      bool closes = false;
      for (int w = 0; w < 4; ++w)
        if (partner[w] == k) {
          closes = true;
          n += cells[w];
          p += points[w];
        }
      if (!closes) continue;
      n += 1;  // the new Block itself
      p += 2;
      const double gain = (1.0 + 0.05 * n) * 20.0 * p;
      if (gain > best[k]) best[k] = gain;
    }
  }
  return best[0] + best[1] + best[2] + best[3];
}

// Plays a copy at rest through every step of the chain it sets off at once, without the
// animation's frames: settle, scan, remove, in the order the board's own turn takes them,
// until nothing more matches. Returns the points scored.
std::int64_t playOut(Board& board) {
  const std::int32_t before = board.score;
  board.chain = 0;
  for (int step = 0; step < BOARD_HALF_ROWS * BOARD_COLUMNS; ++step) {
    while (settleStep(board)) {
    }
    if (!scanMatches(board)) break;
    board.chain = static_cast<std::uint8_t>(board.chain + 1);
    removeMatches(board);
  }
  return static_cast<std::int64_t>(board.score) - before;
}

// The chain the board holds ready: the most points a single Block dropped on top of some
// column would set off, played out to the end, beyond what the board would score without it.
// Only the colours that close a line where they land are tried: any other Block sets off
// nothing.
double readyChain(const Board& board) {
  static Board scratch;
  static constexpr int walks[4][2] = {{-1, 0}, {1, 0}, {0, -2}, {0, 2}};
  int h[BOARD_COLUMNS];
  heights(board, h);
  scratch = board;
  const std::int64_t base = playOut(scratch);
  std::int64_t best = 0;
  for (int c = 0; c < BOARD_COLUMNS; ++c) {
    const int r = BOARD_HALF_ROWS - 2 * (h[c] + 1);
    if (r < 0) continue;
    bool tried[4] = {false, false, false, false};
    for (const auto& walk : walks) {
      std::uint32_t colour = 4;
      for (int u = c + walk[0], t = r + walk[1]; u >= 0 && u < BOARD_COLUMNS && t >= 0 && t < BOARD_HALF_ROWS;
           u += walk[0], t += walk[1]) {
        const Cell cell = board.cells[u][t];
        if (cell.kind() == CellKind::Empty) break;
        if (cell.kind() == CellKind::Block) {
          colour = cell.colour();
          break;
        }
      }
      if (colour >= 4 || tried[colour]) continue;
      tried[colour] = true;
      scratch = board;
      scratch.cells[c][r] = Cell::make(CellKind::Block, colour);
      const std::int64_t gain = playOut(scratch) - base;
      if (gain > best) best = gain;
    }
  }
  return static_cast<double>(best);
}

// The value of the board a line left, with what the line did on the way there.
double judge(const Board& board, const Totals& t, const CpuRival& rival, const CpuMind& mind) {
  if (t.toppedOut) return LOST + 1e3 * t.frames;  // if it must be lost, lose late
  int h[BOARD_COLUMNS];
  heights(board, h);
  const int soon = rowsSoon(board) + (mind.foresees ? rival.incoming : 0);

  // Points, and the time they took: a clear holds the board for its animation, so small
  // clears one after another score less per second than one large clear or a chain.
  const double frameCost = rival.present && mind.matchFrameCost > 0 ? mind.matchFrameCost : mind.frameCost;
  double v = static_cast<double>(t.gain) - frameCost * t.frames;
  // Matches made by conversions are cleared with the next lock, for nothing.
  v += 25.0 * matchedCells(board);
  // A low stack, and above all room at the spawn point once the coming rows have risen.
  for (int c = 0; c < BOARD_COLUMNS; ++c) {
    v -= 0.5 * h[c] * h[c];
    const int d = h[c] + soon - SAFE_HEIGHT;
    if (d > 0) v -= (c == 3 || c == 4 ? 3000.0 : 600.0) * d * d;
  }
  if (mind.hookWeight > 0) v += mind.hookWeight * hookValue(board, h);
  if (mind.attacks && rival.present) {
    if (rival.life > 0 && t.gain >= rival.life) v += 1e9;  // the finishing blow
    v += t.rowsSent * (200.0 + 60.0 * rival.tallest);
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
  std::uint64_t h = static_cast<std::uint64_t>(board.score) ^
                    (static_cast<std::uint64_t>(board.piece.pivot.word) << 20) ^
                    (static_cast<std::uint64_t>(board.piece.partner.word) << 40);
  for (const auto& column : board.cells)
    for (const Cell& cell : column) h = h * 31 + cell.word;
  cpu.random = mix(cpu.random ^ h);
  return cpu.random;
}

// ---- thinking, a step at a time ----------------------------------------------------------

// Judges a line (the pair in play, and the next pair when given) by the board it left.
double judgeLine(const CpuLine& first, const CpuLine* second, const Board& after, const CpuRival& rival,
                 const CpuMind& mind) {
  Totals totals;
  totals.add(first);
  if (second) totals.add(*second);
  return judge(after, totals, rival, mind);
}

void beginThinking(CpuPlayer& cpu, const Board& own, const Board* other) {
  CpuThinking& t = cpu.thinking;
  t.phase = 1;
  t.expanding = -1;
  t.rival = CpuRival{};
  if (other) {
    int h[BOARD_COLUMNS];
    heights(*other, h);
    t.rival.present = true;
    t.rival.life = other->life;
    for (int x : h) t.rival.tallest = x > t.rival.tallest ? x : t.rival.tallest;
    // A chain under way on the other side may yet send a row.
    const bool chaining = other->chain > 0 && other->state != BoardState::Fall && other->state != BoardState::Spawn &&
                          other->state != BoardState::Rise && other->state != BoardState::RiseWait;
    t.rival.incoming = chaining ? 1 : 0;
  }
  cpuSearchBegin(t.first, own, handOf(MINDS[cpu.level]), cpu.control.held);
}

// The placements of the pair in play are all judged: pick those worth a look with the next pair.
void chooseBeam(CpuPlayer& cpu) {
  CpuThinking& t = cpu.thinking;
  const CpuMind& mind = MINDS[cpu.level];
  const int n = t.first.found;
  for (int i = 0; i < n; ++i) {
    t.value[i] = t.firstValue[i];
    t.expand[i] = false;
    t.hasLeaf[i] = false;
  }
  if (mind.depth < 2) {
    t.phase = 3;
    return;
  }
  for (int b = 0; b < mind.beam; ++b) {
    int pick = -1;
    for (int i = 0; i < n; ++i)
      if (!t.expand[i] && !t.first.lines[i].toppedOut && (pick < 0 || t.firstValue[i] > t.firstValue[pick])) pick = i;
    if (pick < 0) break;
    t.expand[pick] = true;
  }
  // Those not looked at again rank below every one that was and survived.
  for (int i = 0; i < n; ++i)
    if (!t.expand[i] && t.firstValue[i] > LOST / 2) t.value[i] = LOST / 2 + t.firstValue[i] / 1e6;
  t.phase = 2;
  t.expanding = -1;
  t.weighing = -1;
}

// Steps of thinking still to come at most: each calls cpuSearchNext once (one aim, or the end
// of a search), or starts a look at a placement with the next pair.
int stepsLeft(const CpuThinking& t, const CpuMind& mind) {
  const int search = CPU_MAX_PLACEMENTS + 1;
  const int look = 1 + search;
  const int weigh = mind.chainWeight > 0 ? 1 : 0;  // a step per placement weighed for its chain
  if (t.phase == 1) return (CPU_AIMS - t.first.aim + 1) + (mind.depth >= 2 ? mind.beam * (look + weigh) : 0);
  if (t.phase != 2) return 0;
  int looks = 0;
  for (int i = 0; i < t.first.found; ++i) looks += t.expand[i] ? 1 : 0;
  return looks * (look + weigh) + (t.expanding >= 0 ? CPU_AIMS - t.second.aim + 1 + weigh : 0) +
         (t.weighing >= 0 ? 1 : 0) + 1;
}

// One step of thinking.
void thinkStep(CpuPlayer& cpu) {
  CpuThinking& t = cpu.thinking;
  const CpuMind& mind = MINDS[cpu.level];
  const CpuRival& rival = t.rival;
  if (t.phase == 1) {
    const int slot = cpuSearchNext(t.first, t.copy);
    if (slot >= 0) {
      t.firstAfter[slot] = t.copy;
      t.firstValue[slot] = judgeLine(t.first.lines[slot], nullptr, t.copy, rival, mind);
    } else if (slot == -2) {
      chooseBeam(cpu);
    }
    return;
  }
  if (t.phase != 2) return;
  if (t.weighing >= 0) {
    // The best board of the placement just looked at, weighed for the chain it holds ready: a
    // step of its own, so that the weighing is spread with the rest.
    const int i = t.weighing;
    t.weighing = -1;
    if (t.hasLeaf[i]) t.value[i] += mind.chainWeight * readyChain(t.leaf[i]);
    return;
  }
  if (t.expanding < 0) {
    // The next placement to look at: play it on to the next pair and start on that pair.
    int next = -1;
    for (int i = 0; i < t.first.found && next < 0; ++i)
      if (t.expand[i]) next = i;
    if (next < 0) {
      t.phase = 3;
      return;
    }
    t.expand[next] = false;
    t.toNext = t.first.lines[next];
    if (!cpuNextPair(t.firstAfter[next], t.toNext)) {
      t.value[next] = judgeLine(t.toNext, nullptr, t.firstAfter[next], rival, mind);
      return;
    }
    t.expanding = static_cast<std::int8_t>(next);
    t.value[next] = LOST * 2;
    cpuSearchBegin(t.second, t.firstAfter[next], handOf(mind), PlayerButtons{});
    return;
  }
  const int slot = cpuSearchNext(t.second, t.copy);
  if (slot >= 0) {
    // A replaced slot holds the same place reached sooner: judging it again can only be fairer.
    const double v = judgeLine(t.toNext, &t.second.lines[slot], t.copy, rival, mind);
    if (v > t.value[t.expanding]) {
      t.value[t.expanding] = v;
      if (mind.chainWeight > 0 && !t.second.lines[slot].toppedOut) {
        t.leaf[t.expanding] = t.copy;
        t.hasLeaf[t.expanding] = true;
      }
    }
  } else if (slot == -2) {
    if (t.second.found == 0) t.value[t.expanding] = t.firstValue[t.expanding];
    if (mind.chainWeight > 0) t.weighing = t.expanding;
    t.expanding = -1;
  }
}

void finishPlan(CpuPlayer& cpu, const Board& own) {
  CpuThinking& t = cpu.thinking;
  const CpuMind& mind = MINDS[cpu.level];
  const int n = t.first.found;
  t.phase = 0;
  cpu.plan = CpuPlan{};
  if (n == 0) return;
  int chosen = 0;
  for (int i = 1; i < n; ++i)
    if (t.value[i] > t.value[chosen]) chosen = i;
  if (mind.slipPercent > 0) {
    const std::uint64_t r = nextRandom(cpu, own);
    if (static_cast<int>(r % 100) < mind.slipPercent) {
      // A slip: some other placement the hand can reach, but not one that loses at once
      // when another does not.
      int safe = 0;
      for (int i = 0; i < n; ++i) safe += t.first.lines[i].toppedOut ? 0 : 1;
      int k = safe > 0 ? static_cast<int>((r >> 8) % static_cast<std::uint64_t>(safe)) : -1;
      for (int i = 0; i < n && k >= 0; ++i)
        if (!t.first.lines[i].toppedOut && k-- == 0) chosen = i;
    }
  }
  cpu.plan.valid = true;
  cpu.plan.line = t.first.lines[chosen];
  cpu.plan.value = t.value[chosen];
  cpu.control.targetColumn = cpu.plan.line.targetColumn;
  cpu.control.targetSide = cpu.plan.line.targetSide;
}

}  // namespace

CpuHand cpuHandOf(int level) { return MINDS[level < 0 ? 0 : level > CPU_REFERENCE ? CPU_REFERENCE : level].hand; }

void cpuReset(CpuPlayer& cpu, int level, std::uint32_t seed) {
  cpu = CpuPlayer{};
  cpu.level = level < 0 ? 0 : level > CPU_REFERENCE ? CPU_REFERENCE : level;
  cpu.random = mix(seed);
  cpu.control = cpuAim(MINDS[cpu.level].hand, PlayerButtons{}, 0, CpuSide::Above);
}

PlayerButtons cpuButtons(CpuPlayer& cpu, const Board& own, const Board* other) {
  const CpuMind& mind = MINDS[cpu.level];
  const bool steering = own.state == BoardState::Fall && own.piece.pivot.kind() != CellKind::Empty;
  if (!steering) {
    cpu.steering = false;
    cpu.thinking.phase = 0;
  } else if (!cpu.steering) {
    // A new pair: the hand waits with the pair where it is while the plan is made.
    cpu.steering = true;
    cpu.searches += 1;
    cpu.control = cpuAim(handOf(mind), cpu.control.held, own.piece.pivot.column(), cpuPartnerSide(own.piece));
    beginThinking(cpu, own, other);
  }
  if (cpu.thinking.phase != 0) {
    // An even share of what is left over the frames left before the hand moves, the last of
    // them being this one when the wait is over: the plan is always ready in time, and the
    // work per frame follows the game, never the machine's speed.
    const int framesLeft = cpu.control.wait + 1;
    const int steps = (stepsLeft(cpu.thinking, mind) + framesLeft - 1) / framesLeft;
    for (int i = 0; i < steps && cpu.thinking.phase != 3; ++i) thinkStep(cpu);
    while (cpu.control.wait == 0 && cpu.thinking.phase != 3) thinkStep(cpu);
    if (cpu.thinking.phase == 3) finishPlan(cpu, own);
  }
  return cpuControlStep(cpu.control, own);
}
