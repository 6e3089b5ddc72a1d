// boardStep frames per second on busy boards: two LUNATIC boards under pressure attack each
// other while scripted "players" turn, shift and drop their pairs, so pairs fall and lock,
// chains clear and send rows, and rows rise; a board that tops out starts over.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bench_support.h"
#include "board/board.h"
#include "input/input.h"
#include "platform/harness.h"
#include "platform/platform.h"
#include "services/assets.h"

namespace {

// A fixed generator, so every run plays the same game.
struct Lcg {
  std::uint32_t state;
  std::uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
};

// Holds a direction for a while, taps the rotation buttons and drops in bursts.
struct Player {
  Lcg random;
  int plan = 0;       // frames left in the current plan
  int direction = 0;  // -1 left, 0 none, +1 right
  bool drop = false;

  void press(PlayerButtons& b, const Board& board) {
    if (plan-- <= 0) {
      plan = 8 + static_cast<int>(random.next() % 40);
      direction = static_cast<int>(random.next() % 3) - 1;
      drop = random.next() % 3 != 0;
    }
    const auto hold = [](std::int32_t& count, bool down) { count = down ? count + 1 : 0; };
    const bool falling = board.state == BoardState::Fall;
    hold(b.left, falling && direction < 0);
    hold(b.right, falling && direction > 0);
    hold(b.down, falling && drop && plan < 20);
    const std::uint32_t r = random.next() % 16;
    hold(b.decide, falling && r == 0 && b.decide == 0);
    hold(b.cancel, falling && r == 1 && b.cancel == 0);
  }
};

struct Counts {
  long long frames = 0, locks = 0, matchSteps = 0, riseWaits = 0, topOuts = 0;
};

void startBoard(Board& board, std::uint8_t difficulty, std::int32_t seed) {
  board.difficulty = difficulty;
  board.seed = seed;
  boardInit(board);
  board.life = 1000000;
}

}  // namespace

int main(int argc, char** argv) {
  long long frames = argc > 1 ? std::atoll(argv[1]) : 4000000;
  if (frames <= 0) frames = 4000000;

  if (!bench::startHeadless("board_bench")) return 1;
  bench::registerBoardSounds();

  pressureFlag = 1;
  startBoard(boards[0], 3, 1234);
  startBoard(boards[1], 3, 98765);
  Player players[2] = {Player{Lcg{1}}, Player{Lcg{2}}};
  Counts counts;
  std::uint64_t checksum = 0;

  const auto start = std::chrono::steady_clock::now();
  for (long long f = 0; f < frames; f += 2) {
    beginPassRecording(static_cast<int>(f & 0x3FFFFFFF));  // the game clears the sound record every pass
    for (int i = 0; i < 2; ++i) {
      Board& board = boards[i];
      players[i].press(playerButtons[i], board);
      const std::int32_t before = board.state;
      const int toppedOut = boardStep(board);
      const std::int32_t after = board.state;
      counts.frames += 1;
      if (before == BoardState::Fall && after == BoardState::Settle) counts.locks += 1;
      if (before == BoardState::Match && after == BoardState::Blink) counts.matchSteps += 1;
      if (before != BoardState::RiseWait && after == BoardState::RiseWait) counts.riseWaits += 1;
      if (toppedOut) {
        counts.topOuts += 1;
        checksum = checksum * 31 + static_cast<std::uint32_t>(board.score);
        startBoard(board, 3, board.seed + 1);
      }
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  GameLib_End();

  const double perSecond = static_cast<double>(counts.frames) / seconds;
  std::printf("board_bench: %lld boardStep frames in %.3f s\n", counts.frames, seconds);
  // At 60 frames a second, one second of stepping replays perSecond / 60 seconds of play, so
  // one minute replays perSecond / 3600 hours.
  std::printf("  %.0f frames/s per board = %.0f x real time (%.1f hours of play per minute)\n", perSecond,
              perSecond / 60.0, perSecond / 3600.0);
  std::printf("  busy: %lld pairs locked, %lld match steps, %lld rises or conversions, %lld top-outs (check %llu)\n",
              counts.locks, counts.matchSteps, counts.riseWaits, counts.topOuts,
              static_cast<unsigned long long>(checksum));
  return 0;
}
