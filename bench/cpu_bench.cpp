// The computer player measured: for each level, five-minute games alone on each difficulty
// (mean score, longest chain, how many survived), the win rate of each level against each
// other level in versus matches, and the time the search takes per pair on this machine.
//
//   cpu_bench [--seeds N] [--matches M] [--minutes X] [--jobs J] [--solo-only] [--versus-only]
//             [--pairing A,B] [--versus-difficulty D]
//
// Defaults: 20 seeds, 50 matches per pairing on EASY and again on LUNATIC, 5 minutes, 2
// workers; a few minutes on a 2-core machine. --seeds 3 --matches 6 gives a quick look.
//
// Games run in J worker processes (default 2); every game is a function of its seed alone, so
// the tables do not depend on J. The timings are processor time of the worker, so they depend
// on the machine but little on its load.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/assets.h"
#include "bench_support.h"
#include "board/board.h"
#include "cpu/cpu.h"
#include "input/input.h"
#include "modes/mode_common.h"
#include "modes/versus_step.h"
#include "platform/harness.h"
#include "platform/platform.h"

namespace {

constexpr int FRAMES_PER_MINUTE = 60 * 60;
constexpr std::int32_t VERSUS_LIFE = 25000;                          // the life menu's first value
constexpr std::int64_t VERSUS_FRAME_LIMIT = 30 * FRAMES_PER_MINUTE;  // a match still going is a draw
const char* const DIFFICULTY_NAMES[4] = {"EASY", "NORMAL", "HARD", "LUNATIC"};

struct Options {
  int seeds = 20;
  int matches = 50;
  int minutes = 5;
  int jobs = 2;
  bool solo = true;
  bool versus = true;
  int onlyA = -1, onlyB = -1;  // --pairing A,B: this one pairing (and these two levels alone)
  std::vector<int> versusDifficulties = {0, 3};
};

// What one game reports; the same record for both kinds of game.
struct Result {
  int job = 0;
  // solo
  long long score = 0;
  int chain = 0;
  int survived = 0;
  long long pairs = 0;
  // versus: 1 or 2 won, 0 a draw
  int winner = 0;
  long long frames = 0;
  // search time over every pair planned in this game (both players in versus)
  double searchSum = 0, searchMax = 0, frameMax = 0;
  long long searches = 0;
};

struct Job {
  bool versus;
  int level, level2, difficulty;
  std::int32_t seed;
};

// Seeds spread over the game's range 0..99999.
std::int32_t seedOf(int i) { return static_cast<std::int32_t>((i * 7919 + 101) % 100000); }

// Processor time of this (single-threaded) process: the machine is shared, and time spent
// waiting for a core is not the search's.
double cpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Times every call of cpuButtons that thinks: the plan of one pair is spread over the frames
// of the hand's reaction time, so a pair's search time is the sum over those calls.
struct PairClock {
  double pairMs = 0;
  bool thinking = false;
};

template <typename F>
PlayerButtons timed(Result& r, CpuPlayer& cpu, PairClock& clock, F&& ask) {
  const std::int64_t before = cpu.searches;
  const bool wasThinking = cpu.thinking.phase != 0;
  const double start = cpuMs();
  const PlayerButtons b = ask();
  const double ms = cpuMs() - start;
  if (cpu.searches != before || wasThinking) {
    clock.pairMs += ms;
    clock.thinking = true;
    r.frameMax = std::max(r.frameMax, ms);
  }
  if (clock.thinking && cpu.thinking.phase == 0) {
    r.searchSum += clock.pairMs;
    r.searchMax = std::max(r.searchMax, clock.pairMs);
    r.searches += 1;
    clock = PairClock{};
  }
  return b;
}

// Board 1 alone for the given minutes, stepped and sped up as the endless mode does.
Result runSolo(const Job& job, int minutes) {
  Result r;
  static CpuPlayer cpu;
  PairClock clock;
  Board& board = boards[0];
  board = Board{};
  boards[1] = Board{};
  board.difficulty = static_cast<std::uint8_t>(job.difficulty);
  board.seed = job.seed;
  boardInit(board);
  boards[1].life = 1000000;
  pressureFlag = 0;
  cpuReset(cpu, job.level, static_cast<std::uint32_t>(job.seed));
  const long long frames = static_cast<long long>(minutes) * FRAMES_PER_MINUTE;
  r.survived = 1;
  for (long long f = 0; f < frames; ++f) {
    playerButtons[0] = timed(r, cpu, clock, [&] { return cpuButtons(cpu, board, nullptr); });
    if (boardStep(board) == 1) {
      r.survived = 0;
      break;
    }
    speedUp(board);
    r.chain = std::max<int>(r.chain, board.chain);
  }
  r.score = board.score;
  r.pairs = cpu.searches;
  return r;
}

// One versus match as the mode plays it, with level `level` on board 1 and `level2` on board 2.
Result runVersus(const Job& job) {
  Result r;
  static CpuPlayer cpu1, cpu2;
  PairClock clock1, clock2;
  boards[0] = Board{};
  boards[1] = Board{};
  for (Board& b : boards) {
    b.difficulty = static_cast<std::uint8_t>(job.difficulty);
    b.seed = job.seed;
    boardInit(b);
    b.life = VERSUS_LIFE;
  }
  cpuReset(cpu1, job.level, static_cast<std::uint32_t>(job.seed));
  cpuReset(cpu2, job.level2, static_cast<std::uint32_t>(job.seed) ^ 0x5A5Au);
  int loser = VersusNoLoser;
  for (r.frames = 0; r.frames < VERSUS_FRAME_LIMIT && loser == VersusNoLoser; ++r.frames) {
    pressureFlag = 0;
    playerButtons[0] = timed(r, cpu1, clock1, [&] { return cpuButtons(cpu1, boards[0], &boards[1]); });
    playerButtons[1] = timed(r, cpu2, clock2, [&] { return cpuButtons(cpu2, boards[1], &boards[0]); });
    loser = versusBoardsStep();
  }
  r.winner = loser == VersusFirstLost ? 2 : loser == VersusSecondLost ? 1 : 0;
  return r;
}

// Runs every job in `jobs` worker processes; results come back over pipes as binary records.
std::vector<Result> runAll(const std::vector<Job>& jobs, const Options& options) {
  std::vector<Result> results(jobs.size());
  std::vector<int> pipes;
  std::vector<pid_t> children;
  for (int w = 0; w < options.jobs; ++w) {
    int fd[2];
    if (pipe(fd) != 0) {
      std::perror("pipe");
      std::exit(1);
    }
    const pid_t pid = fork();
    if (pid == 0) {
      close(fd[0]);
      for (std::size_t i = static_cast<std::size_t>(w); i < jobs.size(); i += static_cast<std::size_t>(options.jobs)) {
        Result r = jobs[i].versus ? runVersus(jobs[i]) : runSolo(jobs[i], options.minutes);
        r.job = static_cast<int>(i);
        if (write(fd[1], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) _exit(1);
      }
      _exit(0);
    }
    close(fd[1]);
    pipes.push_back(fd[0]);
    children.push_back(pid);
  }
  std::size_t done = 0;
  for (int fd : pipes) {
    Result r;
    while (read(fd, &r, sizeof r) == static_cast<ssize_t>(sizeof r)) {
      results[static_cast<std::size_t>(r.job)] = r;
      ++done;
    }
    close(fd);
  }
  for (pid_t pid : children) waitpid(pid, nullptr, 0);
  if (done != jobs.size()) {
    std::fprintf(stderr, "cpu_bench: %zu of %zu games reported\n", done, jobs.size());
    std::exit(1);
  }
  return results;
}

struct SearchTime {
  double sum = 0, max = 0, frameMax = 0;
  long long count = 0;
  void add(const Result& r) {
    sum += r.searchSum;
    max = std::max(max, r.searchMax);
    frameMax = std::max(frameMax, r.frameMax);
    count += r.searches;
  }
};

int parseCount(const char* text, const char* name) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!text[0] || *end || v < 1 || v > 100000) {
    std::fprintf(stderr, "cpu_bench: %s expects a whole number from 1\n", name);
    std::exit(2);
  }
  return static_cast<int>(v);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "cpu_bench: %s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--seeds")
      options.seeds = parseCount(value(), "--seeds");
    else if (arg == "--matches")
      options.matches = parseCount(value(), "--matches");
    else if (arg == "--minutes")
      options.minutes = parseCount(value(), "--minutes");
    else if (arg == "--jobs")
      options.jobs = parseCount(value(), "--jobs");
    else if (arg == "--pairing") {
      const char* v = value();
      if (std::strlen(v) != 3 || v[0] < '0' || v[0] > '3' || v[1] != ',' || v[2] < '0' || v[2] > '3' || v[0] == v[2]) {
        std::fprintf(stderr, "cpu_bench: --pairing expects two different levels, e.g. 0,3\n");
        return 2;
      }
      options.onlyA = v[0] - '0';
      options.onlyB = v[2] - '0';
    } else if (arg == "--versus-difficulty") {
      const char* v = value();
      if (std::strlen(v) != 1 || v[0] < '0' || v[0] > '3') {
        std::fprintf(stderr, "cpu_bench: --versus-difficulty expects 0, 1, 2 or 3\n");
        return 2;
      }
      options.versusDifficulties = {v[0] - '0'};
    } else if (arg == "--solo-only")
      options.versus = false;
    else if (arg == "--versus-only")
      options.solo = false;
    else {
      std::fprintf(stderr,
                   "usage: cpu_bench [--seeds N] [--matches M] [--minutes X] [--jobs J] [--solo-only] [--versus-only]\n"
                   "                 [--pairing A,B] [--versus-difficulty D]\n");
      return 2;
    }
  }

  // The board's own step plays its effects; a headless platform with silent sounds takes them.
  if (!bench::startHeadless("cpu_bench")) return 1;
  bench::registerBoardSounds();

  SearchTime times[CPU_LEVELS];
  const auto started = std::chrono::steady_clock::now();

  if (options.solo) {
    std::vector<Job> jobs;
    for (int level = 0; level < CPU_LEVELS; ++level)
      for (int d = 0; d < 4; ++d)
        for (int s = 0; s < options.seeds; ++s)
          if (options.onlyA < 0 || level == options.onlyA || level == options.onlyB)
            jobs.push_back({false, level, 0, d, seedOf(s)});
    const std::vector<Result> results = runAll(jobs, options);
    std::printf(
        "Alone, %d minutes per game, %d seeds per cell: mean score / longest chain (mean of the games' "
        "longest) / games survived\n\n",
        options.minutes, options.seeds);
    std::printf("| level | EASY | NORMAL | HARD | LUNATIC |\n|---|---|---|---|---|\n");
    for (int level = 0; level < CPU_LEVELS; ++level) {
      if (options.onlyA >= 0 && level != options.onlyA && level != options.onlyB) continue;
      std::printf("| %d |", level);
      for (int d = 0; d < 4; ++d) {
        double score = 0, chainMean = 0;
        int chainMax = 0, survived = 0;
        for (std::size_t i = 0; i < jobs.size(); ++i) {
          if (jobs[i].level != level || jobs[i].difficulty != d) continue;
          score += static_cast<double>(results[i].score);
          chainMean += results[i].chain;
          chainMax = std::max(chainMax, results[i].chain);
          survived += results[i].survived;
          times[level].add(results[i]);
        }
        std::printf(" %.0f / %d (%.1f) / %d of %d |", score / options.seeds, chainMax, chainMean / options.seeds,
                    survived, options.seeds);
      }
      std::printf("\n");
    }
    std::printf("\n");
    std::fflush(stdout);
  }

  for (int difficulty : options.versusDifficulties) {
    if (!options.versus) break;
    std::vector<Job> jobs;
    for (int a = 0; a < CPU_LEVELS; ++a)
      for (int b = a + 1; b < CPU_LEVELS; ++b)
        for (int m = 0; m < options.matches; ++m) {
          if (options.onlyA >= 0 &&
              (a != std::min(options.onlyA, options.onlyB) || b != std::max(options.onlyA, options.onlyB)))
            continue;
          // Sides alternate, so neither level always plays board 1.
          if (m % 2 == 0)
            jobs.push_back({true, a, b, difficulty, seedOf(m)});
          else
            jobs.push_back({true, b, a, difficulty, seedOf(m)});
        }
    const std::vector<Result> results = runAll(jobs, options);
    std::printf(
        "Versus on %s, life %d each, %d matches per pairing (sides alternate): wins of the row's level "
        "against the column's level\n\n",
        DIFFICULTY_NAMES[difficulty], VERSUS_LIFE, options.matches);
    int wins[CPU_LEVELS][CPU_LEVELS] = {};
    int draws[CPU_LEVELS][CPU_LEVELS] = {};
    double frames[CPU_LEVELS][CPU_LEVELS] = {};
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      const Job& j = jobs[i];
      const Result& r = results[i];
      const int lo = std::min(j.level, j.level2), hi = std::max(j.level, j.level2);
      frames[lo][hi] += static_cast<double>(r.frames);
      if (r.winner == 0) {
        draws[lo][hi] += 1;
        continue;
      }
      const int winnerLevel = r.winner == 1 ? j.level : j.level2;
      const int loserLevel = r.winner == 1 ? j.level2 : j.level;
      wins[winnerLevel][loserLevel] += 1;
      // Search time is counted per player level from solo games; versus adds both players.
    }
    std::printf("| wins \\ against | 0 | 1 | 2 | 3 |\n|---|---|---|---|---|\n");
    for (int a = 0; a < CPU_LEVELS; ++a) {
      std::printf("| %d |", a);
      for (int b = 0; b < CPU_LEVELS; ++b) {
        if (a == b)
          std::printf(" - |");
        else
          std::printf(" %d of %d |", wins[a][b], options.matches);
      }
      std::printf("\n");
    }
    std::printf("\nDraws (no loser after %lld minutes) and mean match length:\n\n",
                static_cast<long long>(VERSUS_FRAME_LIMIT / FRAMES_PER_MINUTE));
    for (int a = 0; a < CPU_LEVELS; ++a)
      for (int b = a + 1; b < CPU_LEVELS; ++b)
        std::printf("- %d vs %d: %d draws, %.1f s per match\n", a, b, draws[a][b],
                    frames[a][b] / options.matches / 60.0);
    std::printf("\n");
  }

  if (options.solo) {
    std::printf(
        "Search time per pair (alone, all difficulties; the search of a pair is spread over the frames of "
        "the reaction time, so the worst single frame is shown too):\n\n"
        "| level | pairs | mean ms per pair | worst ms per pair | worst ms in one frame |\n|---|---|---|---|---|\n");
    for (int level = 0; level < CPU_LEVELS; ++level)
      std::printf("| %d | %lld | %.3f | %.3f | %.3f |\n", level, times[level].count,
                  times[level].count ? times[level].sum / static_cast<double>(times[level].count) : 0.0,
                  times[level].max, times[level].frameMax);
    std::printf("\n");
  }
  std::printf("Total time %.1f s with %d worker processes.\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), options.jobs);
  GameLib_End();
  return 0;
}
