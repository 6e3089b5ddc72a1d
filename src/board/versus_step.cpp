/*
 * Advances the two global boards together by one frame and boils their state down to numbers that
 * can be compared. The frame step runs both boards in a fixed order, then judges the loser from
 * their lives. The fingerprint drives that same step with generated buttons and hashes the
 * outcome, borrowing the live boards and restoring them. The check value only reads the boards as
 * they stand.
 */
#include "board/versus_step.h"

#include <zlib.h>

#include <cstddef>

#include "board/board.h"

int versusBoardsStep() {
  int toppedOut[2];
  return versusBoardsStep(boardIoOf(boards[0]), boardIoOf(boards[1]), toppedOut);
}

// Both boards step before either life is tested, so a top-out on board 1 doesn't cut board 2's
// frame short. speedUp runs on the losing frame too.
int versusBoardsStep(const BoardIo& io1, const BoardIo& io2, int (&toppedOut)[2]) {
  toppedOut[0] = boardStep(boards[0], io1);
  if (toppedOut[0] == 1) boards[0].life = 0;
  toppedOut[1] = boardStep(boards[1], io2);
  if (toppedOut[1] == 1) boards[1].life = 0;
  int loser = VersusNoLoser;
  if (boards[0].life == 0) loser = VersusFirstLost;
  if (boards[1].life == 0) loser = VersusSecondLost;
  speedUp(boards[0]);
  speedUp(boards[1]);
  return loser;
}

// Not reentrant: it plays on the global boards and keeps their saved copies in a static.
std::uint32_t rulesFingerprint() {
  // The match runs on the real boards; what it changes is put back at the end.
  static Board kept[2];
  kept[0] = boards[0];
  kept[1] = boards[1];
  const std::int32_t keptPressure = pressureFlag;
  const BoardHooks keptHooks = boardHooks;
  boardHooks.initialised = nullptr;
  for (int i = 0; i < 2; ++i) {
    boards[i].difficulty = static_cast<std::uint8_t>(i == 0 ? 1 : 3);
    boards[i].seed = 4242 + i;
    boardInit(boards[i]);
    boards[i].life = 25000;
  }
  // 32-bit FNV-1a; each word goes in low byte first, so the result doesn't depend on the machine's
  // byte order.
  std::uint32_t hash = 2166136261u;
  auto mix = [&hash](std::uint32_t v) {
    for (int k = 0; k < 4; ++k) hash = (hash ^ ((v >> (8 * k)) & 0xFF)) * 16777619u;
  };
  std::uint32_t x = 12345;
  PlayerButtons held[2]{};
  for (int pass = 0; pass < 3000; ++pass) {
    BoardIo io[2];
    for (int i = 0; i < 2; ++i) {
      // A fixed stream of presses: drops, slides and turns on both sides.
      x = x * 1103515245u + 12345u;
      // The high half is used because the low bits of such a generator repeat quickly. The tests
      // overlap: r % 32 == 9 presses cancel and left together, while 5 presses decide alone.
      const std::uint32_t r = x >> 16;
      PlayerButtons& b = held[i];
      b.left = (r & 7) == 1 ? b.left + 1 : 0;
      b.right = (r & 7) == 2 ? b.right + 1 : 0;
      b.down = (r & 3) == 3 ? b.down + 1 : 0;
      b.decide = (r & 31) == 5 ? b.decide + 1 : 0;
      b.cancel = (r & 31) == 9 ? b.cancel + 1 : 0;
      io[i] = quietBoardIo(b);
    }
    pressureFlag = 0;
    int toppedOut[2];
    const int loser = versusBoardsStep(io[0], io[1], toppedOut);
    mix(static_cast<std::uint32_t>(loser));
    // The loser is mixed in on every pass, the full boards only on passes 99, 199 and so on, and
    // on the deciding one.
    if (pass % 100 == 99 || loser != 0) {
      for (const Board& b : boards) {
        for (const auto& column : b.cells)
          for (const Cell& cell : column) mix(cell.word & CellBits::CellMask);
        mix(static_cast<std::uint32_t>(b.score));
        mix(static_cast<std::uint32_t>(b.life));
      }
    }
    if (loser != 0) break;
  }
  boards[0] = kept[0];
  boards[1] = kept[1];
  pressureFlag = keptPressure;
  boardHooks = keptHooks;
  return hash;
}

std::uint32_t boardsCheckValue() {
  uLong crc = crc32(0L, nullptr, 0);
  for (const Board& b : boards) {
    // The + 2 is for score and life; another word per board needs more room here, since the whole
    // array is summed.
    std::uint32_t words[BOARD_COLUMNS * BOARD_HALF_ROWS + 2];
    std::size_t n = 0;
    for (const auto& column : b.cells)
      for (const Cell& cell : column) words[n++] = cell.word & CellBits::CellMask;
    words[n++] = static_cast<std::uint32_t>(b.score);
    words[n++] = static_cast<std::uint32_t>(b.life);
    unsigned char bytes[sizeof words];
    for (std::size_t i = 0; i < n; ++i)
      for (int k = 0; k < 4; ++k)
        bytes[4 * i + static_cast<std::size_t>(k)] = static_cast<unsigned char>(words[i] >> (8 * k));
    // The running sum carries over from board to board, so their order counts.
    crc = crc32(crc, bytes, static_cast<uInt>(sizeof bytes));
  }
  return static_cast<std::uint32_t>(crc);
}
