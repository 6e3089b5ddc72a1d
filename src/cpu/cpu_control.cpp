// The computer player's hand: from where the pair is and where it should go, the buttons of one
// frame. It only presses and releases; the board moves the pair by its own rules, and the hand
// looks at the result on the next frame, the way a person watches the screen.
#include <cstdint>

#include "cpu/cpu.h"

namespace {

// A sideways wish that moves nothing for this long means the way is shut: give up and drop.
constexpr std::int16_t HOLD_STUCK_FRAMES = 10;  // held: the repeat fires again on the ninth frame
constexpr std::int8_t TURN_PRESSES = 4;         // enough for any side, kicks included

void count(std::int32_t& held, bool down) {
  if (!down)
    held = 0;
  else if (held < INT32_MAX)
    held += 1;
}

std::int16_t bump(std::int16_t v) { return v < INT16_MAX ? static_cast<std::int16_t>(v + 1) : v; }

}  // namespace

int cpuPartnerSide(const Piece& piece) {
  const int dc = piece.partner.column() - piece.pivot.column();
  const int dr = piece.partner.row() - piece.pivot.row();
  if (dc == 0 && dr == -2) return CpuSide::Above;
  if (dc == 1 && dr == 0) return CpuSide::Right;
  if (dc == 0 && dr == 2) return CpuSide::Below;
  if (dc == -1 && dr == 0) return CpuSide::Left;
  return CpuSide::None;
}

CpuControl cpuAim(const CpuHand& hand, const PlayerButtons& held, int column, int side) {
  CpuControl control{};
  control.held = held;
  control.hand = hand;
  control.targetColumn = static_cast<std::int8_t>(column);
  control.targetSide = static_cast<std::int8_t>(side);
  control.turnsLeft = TURN_PRESSES;
  control.lastColumn = -1;
  control.wait = hand.reaction;
  control.sinceSlide = INT16_MAX;
  control.sinceTurn = INT16_MAX;
  return control;
}

PlayerButtons cpuControlStep(CpuControl& k, const Board& board) {
  bool left = false, right = false, down = false, decide = false, cancel = false;
  const bool steering = board.state == BoardState::Fall && board.piece.pivot.kind() != CellKind::Empty;
  const std::int16_t gap = k.hand.tapGap > 0 ? k.hand.tapGap : 2;

  if (steering && k.wait > 0) {
    k.wait -= 1;
  } else if (steering) {
    const int column = board.piece.pivot.column();
    const int side = cpuPartnerSide(board.piece);

    const bool turning = side != k.targetSide && k.turnsLeft > 0;
    if (turning && k.held.decide == 0 && k.held.cancel == 0 && k.sinceTurn >= gap) {
      // The shorter way round: three clockwise turns are one counter-clockwise.
      const int steps = (k.targetSide - side + 4) % 4;
      (steps == 3 ? cancel : decide) = true;
      k.turnsLeft = static_cast<std::int8_t>(k.turnsLeft - 1);
      k.sinceTurn = 0;
    }

    if (column != k.lastColumn) k.noProgress = 0;
    k.lastColumn = static_cast<std::int8_t>(column);
    bool sliding = !k.stuck && column != k.targetColumn;
    if (sliding) {
      k.noProgress = bump(k.noProgress);
      const std::int16_t limit =
          k.hand.tapGap > 0 ? static_cast<std::int16_t>(2 * k.hand.tapGap + 1) : HOLD_STUCK_FRAMES;
      if (k.noProgress > limit) {
        k.stuck = true;
        sliding = false;
      }
    }
    if (sliding && (!turning || k.hand.turnWhileSliding)) {
      const bool toLeft = k.targetColumn < column;
      if (k.hand.tapGap == 0) {
        (toLeft ? left : right) = true;  // held: the board repeats the move
      } else if (k.held.left == 0 && k.held.right == 0 && k.sinceSlide >= gap) {
        (toLeft ? left : right) = true;
        k.sinceSlide = 0;
      }
    }
    // In place and turned: soft drop until the pair locks.
    if (!turning && !sliding) down = true;
  }

  k.sinceSlide = bump(k.sinceSlide);
  k.sinceTurn = bump(k.sinceTurn);
  count(k.held.left, left);
  count(k.held.right, right);
  count(k.held.down, down);
  count(k.held.up, false);
  count(k.held.decide, decide);
  count(k.held.cancel, cancel);
  count(k.held.pause, false);
  return k.held;
}
