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
  if (until == Until::WaitOver && reached(until, copy, control, line, copy.state)) return true;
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
    const int toppedOut = boardStep(copy, quietBoardIo(buttons));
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

bool samePlace(const CpuLine& a, const CpuLine& b) {
  return a.pivotColumn == b.pivotColumn && a.pivotRow == b.pivotRow && a.partnerColumn == b.partnerColumn &&
         a.partnerRow == b.partnerRow;
}

}  // namespace

int cpuPlacements(const Board& board, const CpuHand& hand, const PlayerButtons& held, CpuLine* lines, Board* after,
                  int capacity) {
  if (board.state != BoardState::Fall || board.piece.pivot.kind() == CellKind::Empty || capacity <= 0) return 0;
  const int side0 = cpuPartnerSide(board.piece);
  // The hand does nothing until its reaction time is over, whatever it aims at: those frames
  // are played once for all the aims.
  static Board waited;
  static Board copy;
  waited = board;
  CpuControl start = cpuAim(hand, held, board.piece.pivot.column(), side0);
  CpuLine prefix{};
  if (!advance(waited, start, prefix, Until::WaitOver) || prefix.locked) {
    if (!prefix.toppedOut) advance(waited, start, prefix, Until::AfterRise);
    prefix.targetColumn = static_cast<std::int8_t>(board.piece.pivot.column());
    prefix.targetSide = static_cast<std::int8_t>(side0);
    lines[0] = prefix;
    if (after) after[0] = waited;
    return 1;
  }

  // Two blocks that look the same make the mirrored aims the same placement.
  const bool twins = ((board.piece.pivot.word ^ board.piece.partner.word) & CellBits::LookMask) == 0;
  int found = 0;
  // Partner above and below first: the upright placements are the usual ones.
  static constexpr int sides[4] = {CpuSide::Above, CpuSide::Below, CpuSide::Right, CpuSide::Left};
  for (int side : sides) {
    if (twins && (side == CpuSide::Below || side == CpuSide::Left)) continue;
    for (int column = 0; column < BOARD_COLUMNS; ++column) {
      const int partnerColumn = column + (side == CpuSide::Right ? 1 : side == CpuSide::Left ? -1 : 0);
      if (partnerColumn < 0 || partnerColumn >= BOARD_COLUMNS) continue;
      copy = waited;
      CpuControl control = start;
      control.targetColumn = static_cast<std::int8_t>(column);
      control.targetSide = static_cast<std::int8_t>(side);
      CpuLine line = prefix;
      line.targetColumn = control.targetColumn;
      line.targetSide = control.targetSide;
      advance(copy, control, line, Until::AfterRise);
      // Two aims that end in the same place keep the quicker way there.
      int same = -1;
      for (int i = 0; i < found && same < 0; ++i)
        if (lines[i].locked && line.locked && samePlace(lines[i], line)) same = i;
      const int slot = same >= 0 ? same : found;
      if (slot >= capacity || (same >= 0 && lines[same].frames <= line.frames)) continue;
      lines[slot] = line;
      if (after) after[slot] = copy;
      if (same < 0) ++found;
    }
  }
  return found;
}

bool cpuNextPair(Board& copy, CpuLine& line) {
  if (line.toppedOut) return false;
  CpuControl idle = cpuAim(CpuHand{}, PlayerButtons{}, 0, CpuSide::Above);
  line.locked = true;
  return advance(copy, idle, line, Until::NextPair) && copy.state == BoardState::Fall;
}
