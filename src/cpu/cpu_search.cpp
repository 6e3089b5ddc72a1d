// The computer player's look-ahead: every placement its hand can reach, each played out on a
// copy of the board with the board's own step until the next pair is steered.
#include <cstdint>

#include "cpu/cpu.h"

namespace {

// A line that runs this long has gone wrong (a pair that never locks cannot happen, but the
// search must end whatever it is given).
constexpr int LINE_FRAME_LIMIT = 4000;
// The face the search writes over rows that rose in a copy. A row of faces alone holds no
// Block, so it can never close a line: the copy treats the unseen rows as taking up room and
// giving nothing.
constexpr std::uint32_t UNSEEN_FACE = 0;

// Rows that rose on this frame of a copy: every slot of the new bottom rows is lit, and the
// copy's flash marks were cleared before the frame.
int risenRows(const Board& copy) {
  int rows = 0;
  for (int r = BOARD_FLOOR_ROW; r >= 0; r -= 2) {
    for (int c = 0; c < BOARD_COLUMNS; ++c)
      if (copy.flash[c][r] != 1) return rows;
    ++rows;
  }
  return rows;
}

void hideRisenRows(Board& copy) {
  const int rows = risenRows(copy);
  for (int i = 0; i < rows; ++i) {
    const int r = BOARD_FLOOR_ROW - 2 * i;
    for (int c = 0; c < BOARD_COLUMNS; ++c) copy.cells[c][r] = Cell::make(CellKind::Chara, UNSEEN_FACE);
  }
}

int matchedCount(const Board& board) {
  int n = 0;
  for (int c = 0; c < BOARD_COLUMNS; ++c)
    for (int r = 0; r < BOARD_HALF_ROWS; ++r) n += board.matched[c][r] == 1 ? 1 : 0;
  return n;
}

enum class Until { WaitOver, AfterRise, NextPair };

bool reached(Until until, const Board& copy, const CpuControl& control, const CpuLine& line, std::int32_t before) {
  switch (until) {
    case Until::WaitOver:
      return control.wait == 0;
    case Until::AfterRise:
      return line.locked && before == BoardState::Rise;
    case Until::NextPair:
      return line.locked && copy.state == BoardState::Fall;
  }
  return true;
}

// Steps `copy` with `control` until `until` holds, the board tops out or the frame limit is
// reached, adding what happened to `line`. Returns false once the board has topped out.
bool advance(Board& copy, CpuControl& control, CpuLine& line, Until until) {
  if (until != Until::AfterRise && reached(until, copy, control, line, copy.state)) return true;
  for (int frame = 0; frame < LINE_FRAME_LIMIT; ++frame) {
    const std::int32_t before = copy.state;
    const PlayerButtons buttons = cpuControlStep(control, copy);
    if (before == BoardState::Rise)
      for (auto& column : copy.flash)
        for (std::int32_t& f : column) f = 0;
    if (before == BoardState::Remove) {
      line.cleared += matchedCount(copy);
      if (copy.chain % 3 == 2) line.rowsSent += 1;
      if (copy.chain > line.chain) line.chain = copy.chain;
    }
    const std::int32_t score = copy.score;
    BoardIo io = quietBoardIo(buttons);
    io.searchCopy = true;
    const int toppedOut = boardStep(copy, io);
    line.gain += copy.score - score;
    line.frames += 1;
    if (toppedOut) {
      line.toppedOut = true;
      return false;
    }
    if (before == BoardState::Fall && copy.state != BoardState::Fall) {
      line.locked = true;
      line.pivotColumn = static_cast<std::int8_t>(copy.piece.pivot.column());
      line.pivotRow = static_cast<std::int8_t>(copy.piece.pivot.row());
      line.partnerColumn = static_cast<std::int8_t>(copy.piece.partner.column());
      line.partnerRow = static_cast<std::int8_t>(copy.piece.partner.row());
    }
    if (before == BoardState::Rise) hideRisenRows(copy);
    if (reached(until, copy, control, line, before)) return true;
    // A pair that locked while the hand was still waiting: nothing left to aim.
    if (until == Until::WaitOver && line.locked) return true;
  }
  return true;
}

// Blocks within two block rows of the spawn point.
bool spawnCrowded(const Board& board) {
  for (int c = 3; c <= 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (board.cells[c][r].occupied()) return true;
  return false;
}

bool samePlace(const CpuLine& a, const CpuLine& b) {
  return a.pivotColumn == b.pivotColumn && a.pivotRow == b.pivotRow && a.partnerColumn == b.partnerColumn &&
         a.partnerRow == b.partnerRow;
}

}  // namespace

void cpuSearchBegin(CpuSearch& search, const Board& board, const CpuHand& hand, const PlayerButtons& held) {
  search.aim = 0;
  search.found = 0;
  search.single = false;
  search.twins = false;
  if (board.state != BoardState::Fall || board.piece.pivot.kind() == CellKind::Empty) {
    search.aim = CPU_AIMS;  // nothing to steer: nothing to try
    return;
  }
  // The hand does nothing until its reaction time is over, whatever it aims at: those frames
  // are played once for all the aims.
  const int side = cpuPartnerSide(board.piece);
  search.waited = board;
  search.start = cpuAim(hand, held, board.piece.pivot.column(), side);
  search.prefix = CpuLine{};
  search.prefix.targetColumn = static_cast<std::int8_t>(board.piece.pivot.column());
  search.prefix.targetSide = static_cast<std::int8_t>(side);
  if (!advance(search.waited, search.start, search.prefix, Until::WaitOver) || search.prefix.locked) {
    // The pair locked before the hand could move it: one placement, wherever it fell.
    if (!search.prefix.toppedOut) advance(search.waited, search.start, search.prefix, Until::AfterRise);
    if (!search.prefix.toppedOut && spawnCrowded(search.waited))
      advance(search.waited, search.start, search.prefix, Until::NextPair);
    search.single = true;
  }
  if (search.single) return;
  // Two blocks that look the same make the mirrored aims the same placement.
  search.twins = ((board.piece.pivot.word ^ board.piece.partner.word) & CellBits::LookMask) == 0;
}

int cpuSearchNext(CpuSearch& search, Board& copy) {
  if (search.single) {
    search.single = false;
    search.aim = CPU_AIMS;
    search.lines[0] = search.prefix;
    search.found = 1;
    copy = search.waited;
    return 0;
  }
  // Aims in order: partner above, below, right, left (the upright placements are the usual
  // ones), each from the left wall to the right.
  static constexpr int sides[4] = {CpuSide::Above, CpuSide::Below, CpuSide::Right, CpuSide::Left};
  while (search.aim < CPU_AIMS) {
    const int index = search.aim++;
    const int side = sides[index / BOARD_COLUMNS];
    const int column = index % BOARD_COLUMNS;
    const int partnerColumn = column + (side == CpuSide::Right ? 1 : side == CpuSide::Left ? -1 : 0);
    if (partnerColumn < 0 || partnerColumn >= BOARD_COLUMNS) continue;
    if (search.twins && (side == CpuSide::Below || side == CpuSide::Left)) continue;
    copy = search.waited;
    CpuControl control = search.start;
    control.targetColumn = static_cast<std::int8_t>(column);
    control.targetSide = static_cast<std::int8_t>(side);
    CpuLine line = search.prefix;
    line.targetColumn = control.targetColumn;
    line.targetSide = control.targetSide;
    advance(copy, control, line, Until::AfterRise);
    // Whether a crowded spawn point still takes the next pair is only known at the spawn.
    if (!line.toppedOut && spawnCrowded(copy)) advance(copy, control, line, Until::NextPair);
    // Two aims that end in the same place keep the quicker way there.
    int same = -1;
    for (int i = 0; i < search.found && same < 0; ++i)
      if (search.lines[i].locked && line.locked && samePlace(search.lines[i], line)) same = i;
    if (same >= 0 && search.lines[same].frames <= line.frames) return -1;
    const int slot = same >= 0 ? same : search.found++;
    search.lines[slot] = line;
    return slot;
  }
  return -2;
}

int cpuPlacements(const Board& board, const CpuHand& hand, const PlayerButtons& held, CpuLine* lines, Board* after,
                  int capacity) {
  static CpuSearch search;
  static Board copy;
  cpuSearchBegin(search, board, hand, held);
  for (int slot; (slot = cpuSearchNext(search, copy)) != -2;)
    if (slot >= 0 && after && slot < capacity) after[slot] = copy;
  const int n = search.found < capacity ? search.found : capacity;
  for (int i = 0; i < n; ++i) lines[i] = search.lines[i];
  return n;
}

bool cpuNextPair(Board& copy, CpuLine& line) {
  if (line.toppedOut) return false;
  CpuControl idle = cpuAim(CpuHand{}, PlayerButtons{}, 0, CpuSide::Above);
  line.locked = true;
  return advance(copy, idle, line, Until::NextPair) && copy.state == BoardState::Fall;
}
