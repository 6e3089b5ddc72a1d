/*
 * Times each pass of the main loop with two clocks, wall time and the thread's processor time, and
 * turns the samples into JSON. A pass opens in profileRefreshBegins; each pause pair adds its span
 * to the pause totals, and profilePassEnds subtracts them and files one sample by scene. The
 * samples sit in file-level containers without a lock, so the marks have to come from one thread.
 * Sorting waits for profileJson, which works on copies and can therefore be called in mid-run.
 */
#include "records/profile.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

#include "services/scene_state.h"

BootCosts bootCosts{};

namespace {

// One entry per pass in each vector, at the same index. appendSamples sorts its copies separately,
// so the indices no longer match there.
struct Samples {
  std::vector<float> wallMs;
  std::vector<float> cpuMs;
  std::vector<int> draws;
};

struct Clocks {
  double wall = 0.0;
  double cpu = 0.0;
};

bool g_enabled = false;
bool g_passOpen = false;
Clocks g_passStart, g_pauseStart;
double g_pauseWall = 0.0, g_pauseCpu = 0.0;
std::map<std::int32_t, Samples> g_scenes;
// Keyed by scene, then by mode state; the ordered maps give the JSON its ascending keys.
std::map<std::int32_t, std::map<std::int32_t, Samples>> g_modeStates;
std::vector<float> g_computerMs;

// The main thread's own processor time: on a busy machine it shows what the pass cost
// without the time other programs held the processor.
double threadCpuMs() {
  timespec t{};
  // This clock counts the calling thread alone, so both ends of a span must be read on the same
  // thread.
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

Clocks now() { return Clocks{profileNowMs(), threadCpuMs()}; }

bool isPlayMode(std::int32_t scene) { return scene == EndlessMode || scene == VersusMode || scene == StageMode; }

// The value below which the given share of the sorted samples lie (nearest rank).
template <typename T>
T rank(const std::vector<T>& sorted, double share) {
  if (sorted.empty()) return T{};
  // Ten samples at share 0.99 give ceil(9.9) = 10, so index 9, the largest; at 0.5 they give index
  // 4, the fifth smallest, not a mean of the middle two. The clamp keeps a share of 0 from
  // wrapping below index 0.
  auto index = static_cast<std::size_t>(std::ceil(share * static_cast<double>(sorted.size())));
  index = std::clamp<std::size_t>(index, 1, sorted.size()) - 1;
  return sorted[index];
}

void appendNumber(std::string& out, double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3f", value);
  out += buffer;
}

void appendKey(std::string& out, std::int32_t key) {
  out += '"';
  out += std::to_string(key);
  out += "\": ";
}

// `"passes": N, "median_ms": x, "p99_ms": x, "max_ms": x` of sorted times.
void appendTimes(std::string& out, const std::vector<float>& sorted) {
  out += "\"passes\": " + std::to_string(sorted.size());
  out += ", \"median_ms\": ";
  appendNumber(out, rank(sorted, 0.5));
  out += ", \"p99_ms\": ";
  appendNumber(out, rank(sorted, 0.99));
  out += ", \"max_ms\": ";
  appendNumber(out, sorted.empty() ? 0.0 : sorted.back());
}

// Leaves the object's closing brace to the caller, because profileJson may still add "states" to a
// scene.
void appendSamples(std::string& out, const Samples& s) {
  std::vector<float> wall = s.wallMs, cpu = s.cpuMs;
  std::vector<int> draws = s.draws;
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  std::sort(draws.begin(), draws.end());
  out += "{";
  appendTimes(out, wall);
  out += ", \"draws_median\": " + std::to_string(rank(draws, 0.5));
  out += ", \"cpu_median_ms\": ";
  appendNumber(out, rank(cpu, 0.5));
  out += ", \"cpu_p99_ms\": ";
  appendNumber(out, rank(cpu, 0.99));
}

}  // namespace

double profileNowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

long peakResidentKb() {
  rusage usage{};
  // Linux gives ru_maxrss in KiB already, so it needs no conversion; a failed call reports 0.
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return usage.ru_maxrss;
}

void profileEnable() { g_enabled = true; }
double profileThreadCpuMs() { return threadCpuMs(); }
void profileComputerPass(double ms) {
  if (g_enabled) g_computerMs.push_back(static_cast<float>(ms));
}
bool profileEnabled() { return g_enabled; }

void profileRefreshBegins() {
  if (!g_enabled) return;
  g_passStart = now();
  g_pauseWall = g_pauseCpu = 0.0;
  g_passOpen = true;
}

void profilePauseBegins() {
  if (g_enabled) g_pauseStart = now();
}

void profilePauseEnds() {
  if (!g_enabled) return;
  const Clocks end = now();
  // Added, not assigned, so that several pauses in one pass all count: a pass from 100 to 120 ms
  // with pauses of 4 and 3 ms is charged 13 ms.
  g_pauseWall += end.wall - g_pauseStart.wall;
  g_pauseCpu += end.cpu - g_pauseStart.cpu;
}

void profilePassEnds(std::int32_t scene, std::int32_t modeState, int draws) {
  // Without an open pass there is no valid start time, as when collection was turned on midway.
  // Clearing the flag also stops a second call from filing the same pass twice.
  if (!g_enabled || !g_passOpen) return;
  g_passOpen = false;
  const Clocks end = now();
  // A pause that began before the pass did could exceed the elapsed time; the floor of 0 keeps the
  // sample from going negative.
  const auto wall = static_cast<float>(std::max(0.0, end.wall - g_passStart.wall - g_pauseWall));
  const auto cpu = static_cast<float>(std::max(0.0, end.cpu - g_passStart.cpu - g_pauseCpu));
  auto add = [&](Samples& s) {
    s.wallMs.push_back(wall);
    s.cpuMs.push_back(cpu);
    s.draws.push_back(draws);
  };
  add(g_scenes[scene]);
  // The same sample goes into both maps, so a play mode's scene figures cover all its states
  // together.
  if (isPlayMode(scene)) add(g_modeStates[scene][modeState]);
}

std::string profileJson() {
  std::string out = "{\"boot\": {\"pictures_ms\": ";
  appendNumber(out, bootCosts.picturesMs);
  out += ", \"sounds_ms\": ";
  appendNumber(out, bootCosts.soundsMs);
  out += ", \"fonts_ms\": ";
  appendNumber(out, bootCosts.fontsMs);
  out += ", \"total_ms\": ";
  appendNumber(out, bootCosts.totalMs);
  out += ", \"wait_ms\": ";
  appendNumber(out, bootCosts.waitMs);
  out += "}, \"scenes\": {";
  bool first = true;
  for (const auto& [scene, samples] : g_scenes) {
    if (!first) out += ", ";
    first = false;
    appendKey(out, scene);
    appendSamples(out, samples);
    // find, unlike the index operator, adds no empty entry for a scene without states.
    auto states = g_modeStates.find(scene);
    if (states != g_modeStates.end()) {
      out += ", \"states\": {";
      bool firstState = true;
      for (const auto& [state, stateSamples] : states->second) {
        if (!firstState) out += ", ";
        firstState = false;
        appendKey(out, state);
        appendSamples(out, stateSamples);
        out += "}";
      }
      out += "}";
    }
    out += "}";
  }
  std::vector<float> computer = g_computerMs;
  std::sort(computer.begin(), computer.end());
  out += "}, \"computer\": {";
  appendTimes(out, computer);
  out += "}, \"peak_rss_kb\": " + std::to_string(peakResidentKb()) + "}\n";
  return out;
}

bool writeProfile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) return false;
  const std::string text = profileJson();
  const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose stands first so that the file is closed even after a short write; it also reports a
  // failure to flush buffered data.
  return std::fclose(file) == 0 && ok;
}
