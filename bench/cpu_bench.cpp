// The computer player measured: for each level, five-minute games alone on each difficulty
// (mean score, longest chain, how many survived), the win rate of each level against each
// other level in versus matches, and the processor time the computer takes per pair and per
// frame on this machine.
//
//   cpu_bench [--seeds N] [--matches M] [--minutes X] [--jobs J] [--solo-only] [--versus-only]
//             [--levels L,...] [--pairing A,B] [--versus-difficulty D,...] [--solo-difficulty D,...]
//
// A level is 0..4, or r: the reference, a plain exhaustive placement search with a look-ahead
// of one pair (every placement of the pair in play, each with every placement of the next).
// Defaults: 20 seeds, 50 matches per pairing on EASY and again on LUNATIC, 5 minutes, 2
// workers, levels 0..4 (the reference only when named). --levels picks the levels played
// alone and paired; --pairing A,B plays that one pairing (and those two levels alone);
// --versus-difficulty takes a list (0,1,2,3) or "all", and --solo-difficulty the same for
// the games alone (all by default). --seeds 3 --matches 6 gives a quick look.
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

#include "bench_support.h"
#include "board/board.h"
#include "board/versus_step.h"
#include "cpu/cpu.h"
#include "input/input.h"
#include "modes/mode_common.h"
#include "platform/harness.h"
#include "platform/platform.h"
#include "services/assets.h"

namespace {

constexpr int FRAMES_PER_MINUTE = 60 * 60;
constexpr int PLAYERS = CPU_LEVELS + 1;  // the levels and the reference
// Frame times are kept as a histogram of 10-microsecond bins, the last one open.
constexpr int FRAME_BINS = 2000;
constexpr double BIN_MS = 0.01;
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
  bool chosen[PLAYERS] = {true, true, true, true, true, false};  // levels played
  int onlyA = -1, onlyB = -1;  // --pairing A,B: this one pairing (and these two levels alone)
  std::vector<int> versusDifficulties = {0, 3};
  std::vector<int> soloDifficulties = {0, 1, 2, 3};
};

std::string nameOf(int level) { return level == CPU_REFERENCE ? "ref" : std::to_string(level); }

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
  // processor time of every call of the computer player, thinking or not (board 1's player)
  std::int32_t frameBins[FRAME_BINS] = {};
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

// The player of board 1, whose every frame is timed.
CpuPlayer firstPlayer;
CpuPlayer secondPlayer;

template <typename F>
PlayerButtons timed(Result& r, CpuPlayer& cpu, PairClock& clock, F&& ask) {
  const std::int64_t before = cpu.searches;
  const bool wasThinking = cpu.thinking.phase != 0;
  const double start = cpuMs();
  const PlayerButtons b = ask();
  const double ms = cpuMs() - start;
  if (&cpu == &firstPlayer) {
    const int bin = static_cast<int>(ms / BIN_MS);
    r.frameBins[bin < FRAME_BINS ? bin : FRAME_BINS - 1] += 1;
    r.frameMax = std::max(r.frameMax, ms);
  }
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
  CpuPlayer& cpu = firstPlayer;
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
  CpuPlayer& cpu1 = firstPlayer;
  CpuPlayer& cpu2 = secondPlayer;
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
  std::vector<long long> bins = std::vector<long long>(FRAME_BINS);
  void add(const Result& r) {
    sum += r.searchSum;
    max = std::max(max, r.searchMax);
    frameMax = std::max(frameMax, r.frameMax);
    count += r.searches;
    for (int i = 0; i < FRAME_BINS; ++i) bins[static_cast<std::size_t>(i)] += r.frameBins[i];
  }
  // The frame time below which the given share of the frames lie (upper edge of its bin).
  double framePercentile(double share) const {
    long long total = 0;
    for (long long b : bins) total += b;
    long long seen = 0;
    for (int i = 0; i < FRAME_BINS; ++i) {
      seen += bins[static_cast<std::size_t>(i)];
      if (total > 0 && static_cast<double>(seen) >= share * static_cast<double>(total)) return (i + 1) * BIN_MS;
    }
    return 0.0;
  }
};

// "0".."4" or "r" (the reference); -1 for anything else.
int parseLevel(const std::string& text) {
  if (text == "r") return CPU_REFERENCE;
  if (text.size() == 1 && text[0] >= '0' && text[0] < '0' + CPU_LEVELS) return text[0] - '0';
  return -1;
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
    parts.push_back(text.substr(start, comma - start));
  parts.push_back(text.substr(start));
  return parts;
}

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
      const std::vector<std::string> parts = split(value());
      if (parts.size() != 2 || parseLevel(parts[0]) < 0 || parseLevel(parts[1]) < 0 ||
          parseLevel(parts[0]) == parseLevel(parts[1])) {
        std::fprintf(stderr, "cpu_bench: --pairing expects two different levels (0..4 or r), e.g. 3,4\n");
        return 2;
      }
      options.onlyA = parseLevel(parts[0]);
      options.onlyB = parseLevel(parts[1]);
      for (bool& c : options.chosen) c = false;
      options.chosen[options.onlyA] = options.chosen[options.onlyB] = true;
    } else if (arg == "--levels") {
      for (bool& c : options.chosen) c = false;
      for (const std::string& part : split(value())) {
        const int level = parseLevel(part);
        if (level < 0) {
          std::fprintf(stderr, "cpu_bench: --levels expects levels 0..4 or r, e.g. 3,4,r\n");
          return 2;
        }
        options.chosen[level] = true;
      }
    } else if (arg == "--versus-difficulty" || arg == "--solo-difficulty") {
      const std::string v = value();
      std::vector<int>& list = arg == "--solo-difficulty" ? options.soloDifficulties : options.versusDifficulties;
      list.clear();
      for (const std::string& part : split(v == "all" ? std::string("0,1,2,3") : v)) {
        if (part.size() != 1 || part[0] < '0' || part[0] > '3') {
          std::fprintf(stderr, "cpu_bench: %s expects 0, 1, 2 or 3 (a list, or all)\n", arg.c_str());
          return 2;
        }
        list.push_back(part[0] - '0');
      }
    } else if (arg == "--solo-only")
      options.versus = false;
    else if (arg == "--versus-only")
      options.solo = false;
    else {
      std::fprintf(stderr,
                   "usage: cpu_bench [--seeds N] [--matches M] [--minutes X] [--jobs J] [--solo-only] [--versus-only]\n"
                   "                 [--levels L,...] [--pairing A,B] [--versus-difficulty D,...]\n"
                   "                 [--solo-difficulty D,...]\n");
      return 2;
    }
  }

  // The board's own step plays its effects; a headless platform with silent sounds takes them.
  if (!bench::startHeadless("cpu_bench")) return 1;
  bench::registerBoardSounds();

  SearchTime times[PLAYERS];
  const auto started = std::chrono::steady_clock::now();

  if (options.solo) {
    std::vector<Job> jobs;
    for (int level = 0; level < PLAYERS; ++level)
      for (int d : options.soloDifficulties)
        for (int s = 0; s < options.seeds; ++s)
          if (options.chosen[level]) jobs.push_back({false, level, 0, d, seedOf(s)});
    const std::vector<Result> results = runAll(jobs, options);
    std::printf(
        "Alone, %d minutes per game, %d seeds per cell: mean score / longest chain (mean of the games' "
        "longest) / games survived\n\n",
        options.minutes, options.seeds);
    std::printf("| level | EASY | NORMAL | HARD | LUNATIC |\n|---|---|---|---|---|\n");
    for (int level = 0; level < PLAYERS; ++level) {
      if (!options.chosen[level]) continue;
      std::printf("| %s |", nameOf(level).c_str());
      for (int d = 0; d < 4; ++d) {
        if (std::find(options.soloDifficulties.begin(), options.soloDifficulties.end(), d) ==
            options.soloDifficulties.end()) {
          std::printf(" - |");
          continue;
        }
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
    for (int a = 0; a < PLAYERS; ++a)
      for (int b = a + 1; b < PLAYERS; ++b)
        for (int m = 0; m < options.matches; ++m) {
          if (!options.chosen[a] || !options.chosen[b]) continue;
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
    int wins[PLAYERS][PLAYERS] = {};
    int draws[PLAYERS][PLAYERS] = {};
    double frames[PLAYERS][PLAYERS] = {};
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
    std::printf("| wins \\ against |");
    for (int b = 0; b < PLAYERS; ++b)
      if (options.chosen[b]) std::printf(" %s |", nameOf(b).c_str());
    std::printf("\n|---|");
    for (int b = 0; b < PLAYERS; ++b)
      if (options.chosen[b]) std::printf("---|");
    std::printf("\n");
    for (int a = 0; a < PLAYERS; ++a) {
      if (!options.chosen[a]) continue;
      std::printf("| %s |", nameOf(a).c_str());
      for (int b = 0; b < PLAYERS; ++b) {
        if (!options.chosen[b]) continue;
        if (a == b)
          std::printf(" - |");
        else
          std::printf(" %d of %d |", wins[a][b], options.matches);
      }
      std::printf("\n");
    }
    std::printf("\nDraws (no loser after %lld minutes) and mean match length:\n\n",
                static_cast<long long>(VERSUS_FRAME_LIMIT / FRAMES_PER_MINUTE));
    for (int a = 0; a < PLAYERS; ++a)
      for (int b = a + 1; b < PLAYERS; ++b)
        if (options.chosen[a] && options.chosen[b])
          std::printf("- %s vs %s: %d draws, %.1f s per match\n", nameOf(a).c_str(), nameOf(b).c_str(), draws[a][b],
                      frames[a][b] / options.matches / 60.0);
    std::printf("\n");
  }

  if (options.solo) {
    std::printf(
        "Processor time of the computer (alone, all difficulties): per pair planned (its search is spread "
        "over frames), and per frame over every frame of play, thinking or not:\n\n"
        "| level | pairs | mean ms per pair | worst ms per pair | p99 ms per frame | worst ms in one frame |\n"
        "|---|---|---|---|---|---|\n");
    for (int level = 0; level < PLAYERS; ++level)
      if (options.chosen[level])
        std::printf("| %s | %lld | %.3f | %.3f | %.2f | %.3f |\n", nameOf(level).c_str(), times[level].count,
                    times[level].count ? times[level].sum / static_cast<double>(times[level].count) : 0.0,
                    times[level].max, times[level].framePercentile(0.99), times[level].frameMax);
    std::printf("\n");
  }
  std::printf("Total time %.1f s with %d worker processes.\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), options.jobs);
  GameLib_End();
  return 0;
}
