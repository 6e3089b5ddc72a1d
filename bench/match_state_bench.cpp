// What online play pays to go back in time: the versus mode runs real matches (the computer at
// its strongest on both sides, headless, drawing on), and after every pass the match's whole
// state is kept into a ring as the rollback keeps it and put back again. Prints the record's
// size and the time of one keep and of one putting back (median, 99th percentile, worst).
//
//   build/bench/match_state_bench [--passes N]   (default 36000: ten minutes of play)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_support.h"
#include "board/board.h"
#include "modes/bots.h"
#include "modes/modes.h"
#include "online/match_state.h"
#include "services/board_hooks.h"
#include "services/scene_state.h"

namespace {

using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void print(const char* what, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto at = [&](double p) {
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
  };
  std::printf("%-10s median %.2f us   p99 %.2f us   max %.2f us\n", what, at(0.5), at(0.99), values.back());
}

// A new match of the same setup whenever the last one ended.
void startMatch() {
  for (int i = 0; i < 2; ++i) {
    matchSetup.character[i] = static_cast<std::uint8_t>(3 * i);
    matchSetup.lifeMax[i] = 50000;
    boards[i].difficulty = 2;
  }
  SceneId = VersusMode;
  ModeState = VsStart;
}

}  // namespace

int main(int argc, char** argv) {
  long passes = 36000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--passes") == 0 && i + 1 < argc) {
      passes = std::strtol(argv[++i], nullptr, 10);
    } else {
      std::fprintf(stderr, "usage: match_state_bench [--passes N]\n");
      return 2;
    }
  }
  if (passes < 1 || !bench::startHeadless("match_state_bench")) return 2;
  connectBoardsToGame();
  bench::registerBoardSounds();
  setBot(0, 4);
  setBot(1, 4);
  static std::vector<MatchState> ring(10);
  std::vector<double> keep, putBack;
  keep.reserve(static_cast<std::size_t>(passes));
  putBack.reserve(static_cast<std::size_t>(passes));
  long matches = 0;
  for (long pass = 0; pass < passes; ++pass) {
    if (pass == 0 || SceneId != VersusMode || ModeState == VsFirstLost || ModeState == VsSecondLost) {
      startMatch();
      ++matches;
    }
    botsBeforeScene();
    versusModeScene();
    MatchState& slot = ring[static_cast<std::size_t>(pass) % ring.size()];
    const Clock::time_point a = Clock::now();
    saveMatchState(slot);
    const Clock::time_point b = Clock::now();
    loadMatchState(slot);
    const Clock::time_point c = Clock::now();
    keep.push_back(micros(b - a));
    putBack.push_back(micros(c - b));
  }
  GameLib_End();
  std::printf("match state: %zu bytes, %ld passes in %ld matches\n", sizeof(MatchState), passes, matches);
  print("keep", keep);
  print("put back", putBack);
  return 0;
}
