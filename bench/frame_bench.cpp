// The frame benchmark: runs the game itself (build/kubelo) through every mode on fixed input
// scripts and prints what its --profile reports: each scene's pass cost (median, 99th
// percentile, worst), the draws per pass, the boot's loading steps and the peak resident
// memory. Each run is repeated; the spread over the repeats is printed beside the median.
//
//   frame_bench [--repeat N] [--window] [--only NAME] [--keep DIR] [--game PATH]
//
// --window runs the game in a window (DISPLAY must be set, e.g. under Xvfb) at its real pace
// and also prints the share of one core the whole process used. --game measures another
// build of the game (with dat/ beside it), for before-and-after figures.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kBinaryDir = KUBELO_BINARY_DIR;
const std::string kSourceDir = KUBELO_SOURCE_DIR;

// ---- input scripts -------------------------------------------------------------------------

struct Control {
  const char* left;
  const char* right;
  const char* down;
  const char* rotate;
};
constexpr Control kPlayer1{"left", "right", "down", "z"};
constexpr Control kPlayer2{"pad2:1", "pad2:2", "pad2:0", "pad2:5"};

// A busy player from frame `from` to `to`: every 48 frames a few taps sideways, now and then a
// turn, then the pair is pushed down. The pattern moves the pairs across the whole board.
void appendPlay(std::string& script, const Control& c, int from, int to, int seed) {
  std::ostringstream out;
  int piece = seed;
  for (int t = from; t + 48 <= to; t += 48, ++piece) {
    const int shift = (piece * 5) % 7 - 3;
    const char* side = shift < 0 ? c.left : c.right;
    for (int k = 0; k < std::abs(shift); ++k)
      out << t + 4 * k << ' ' << side << " +\n" << t + 4 * k + 2 << ' ' << side << " -\n";
    if (piece % 2 == 0) out << t + 16 << ' ' << c.rotate << " +\n" << t + 18 << ' ' << c.rotate << " -\n";
    out << t + 22 << ' ' << c.down << " +\n" << t + 44 << ' ' << c.down << " -\n";
  }
  script += out.str();
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Title, main menu, "だらだら遊ぶ", EASY, random music; the game starts at about pass 440.
constexpr const char* kToEndless =
    "280 z +\n281 z -\n290 z +\n291 z -\n300 down +\n301 down -\n305 z +\n306 z -\n"
    "310 z +\n311 z -\n315 z +\n316 z -\n";

// The events of a test script before pass `before`: its way through the menus into a mode.
std::string scriptUntil(const std::string& path, int before) {
  std::istringstream in(readFile(path));
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (std::atoi(line.c_str()) < before) out += line + "\n";
  }
  return out;
}

struct Run {
  std::string name;
  std::string script;
  int passes;
  std::vector<std::string> options;  // more options for the game
};

std::vector<Run> makeRuns() {
  std::vector<Run> runs;
  std::string menus = readFile(kSourceDir + "/tests/scripts/options_and_keyconfig.txt");
  runs.push_back({"menus", menus, 1200, {}});

  std::string endless = kToEndless;
  appendPlay(endless, kPlayer1, 450, 3400, 0);
  runs.push_back({"endless", endless, 3600, {}});

  // Title, main menu, "ふたりで遊ぶ", both players choose, life 50000, a music; the match
  // starts at about pass 555.
  std::string versus = scriptUntil(kSourceDir + "/tests/scripts/menus_to_versus.txt", 560);
  appendPlay(versus, kPlayer1, 560, 3400, 0);
  appendPlay(versus, kPlayer2, 584, 3400, 3);
  runs.push_back({"versus", versus, 3600, {}});

  // Title, main menu, "ひとりで遊ぶ", "普通に遊ぶ", EASY; stage 1 is played from about pass 582.
  std::string stage = scriptUntil(kSourceDir + "/tests/scripts/menus_to_stage.txt", 590);
  const std::string toStage = stage;
  appendPlay(stage, kPlayer1, 590, 3400, 0);
  runs.push_back({"stage", stage, 3600, {}});

  // The stage mode played on by the computer, decide pressed now and then for the results
  // screens: its passes include the computer player's thinking.
  std::string campaign = toStage;
  for (int pass = 700; pass < 11900; pass += 50)
    campaign += std::to_string(pass) + " z +\n" + std::to_string(pass + 1) + " z -\n";
  runs.push_back({"stage-cpu", campaign, 12000, {"--bot", "3"}});
  return runs;
}

// ---- the profile's JSON --------------------------------------------------------------------

// Just enough JSON for the game's own profile: objects, numbers and strings.
struct Json {
  double number = 0.0;
  std::map<std::string, Json> members;
  const Json* at(const std::string& key) const {
    auto it = members.find(key);
    return it == members.end() ? nullptr : &it->second;
  }
  double get(const std::string& key) const {
    const Json* j = at(key);
    return j ? j->number : 0.0;
  }
};

struct Parser {
  const std::string& text;
  std::size_t at = 0;
  void space() {
    while (at < text.size() && std::strchr(" \t\r\n", text[at])) ++at;
  }
  bool parse(Json& out) {
    space();
    if (at >= text.size()) return false;
    if (text[at] == '{') {
      ++at;
      space();
      if (at < text.size() && text[at] == '}') return ++at, true;
      while (true) {
        std::string key;
        if (!string(key)) return false;
        space();
        if (at >= text.size() || text[at] != ':') return false;
        ++at;
        if (!parse(out.members[key])) return false;
        space();
        if (at < text.size() && text[at] == ',') {
          ++at;
          space();
          continue;
        }
        if (at < text.size() && text[at] == '}') return ++at, true;
        return false;
      }
    }
    if (text[at] == '"') {
      std::string ignored;
      return string(ignored);
    }
    char* end = nullptr;
    out.number = std::strtod(text.c_str() + at, &end);
    if (end == text.c_str() + at) return false;
    at = static_cast<std::size_t>(end - text.c_str());
    return true;
  }
  bool string(std::string& out) {
    if (at >= text.size() || text[at] != '"') return false;
    const std::size_t close = text.find('"', at + 1);
    if (close == std::string::npos) return false;
    out = text.substr(at + 1, close - at - 1);
    at = close + 1;
    return true;
  }
};

// ---- running the game ----------------------------------------------------------------------

struct Outcome {
  bool ok = false;
  Json profile;
  double wallSeconds = 0.0;
  double cpuSeconds = 0.0;  // the whole process: every thread, user and system
};

std::string g_game = kBinaryDir + "/kubelo";

Outcome runGame(const Run& run, const std::string& dir, bool window, int index) {
  Outcome outcome;
  const std::string base = dir + "/" + run.name + "-" + std::to_string(index);
  const std::string script = base + ".txt", profile = base + ".json", save = base + ".sav";
  std::ofstream(script) << run.script;
  std::remove(save.c_str());
  std::vector<std::string> args = {
      g_game, "--frames", std::to_string(run.passes), "--input", script, "--save", save, "--profile", profile};
  if (!window) args.insert(args.begin() + 1, "--headless");
  args.insert(args.end(), run.options.begin(), run.options.end());
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) return outcome;
  if (child == 0) {
    if (std::FILE* quiet = std::freopen("/dev/null", "w", stderr)) (void)quiet;
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return outcome;
  outcome.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  outcome.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return outcome;
  const std::string text = readFile(profile);
  Parser parser{text};
  outcome.ok = parser.parse(outcome.profile);
  return outcome;
}

// ---- printing --------------------------------------------------------------------------------

const char* sceneName(const std::string& id) {
  static const std::map<std::string, const char*> names = {
      {"0", "boot"},       {"1", "main menu"}, {"2", "endless"}, {"3", "versus"}, {"5", "character select"},
      {"6", "play setup"}, {"9", "title"},     {"10", "stage"},  {"1000", "quit"}};
  auto it = names.find(id);
  return it == names.end() ? "?" : it->second;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[(v.size() - 1) / 2];
}

std::string spread(const std::vector<double>& v) {
  char buffer[64];
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  std::snprintf(buffer, sizeof buffer, "%7.3f (%6.3f..%6.3f)", median(v), *lo, *hi);
  return buffer;
}

// Every figure of one scene (or mode state) over the repeats.
struct Figures {
  std::map<std::string, std::vector<double>> values;
  void add(const Json& j) {
    for (const char* key : {"passes", "median_ms", "p99_ms", "max_ms", "draws_median", "cpu_median_ms", "cpu_p99_ms"})
      values[key].push_back(j.get(key));
  }
};

void printFigures(const std::string& label, Figures& f) {
  std::printf("  %-22s passes %5.0f  median %s  p99 %s  max %7.3f  cpu median %7.3f  cpu p99 %7.3f  draws %4.0f\n",
              label.c_str(), median(f.values["passes"]), spread(f.values["median_ms"]).c_str(),
              spread(f.values["p99_ms"]).c_str(), median(f.values["max_ms"]), median(f.values["cpu_median_ms"]),
              median(f.values["cpu_p99_ms"]), median(f.values["draws_median"]));
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 3;
  bool window = false;
  std::string only, keep;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--repeat" && i + 1 < argc)
      repeat = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--window")
      window = true;
    else if (arg == "--only" && i + 1 < argc)
      only = argv[++i];
    else if (arg == "--keep" && i + 1 < argc)
      keep = argv[++i];
    else if (arg == "--game" && i + 1 < argc)
      g_game = std::filesystem::absolute(argv[++i]).string();
    else {
      std::fprintf(stderr, "usage: frame_bench [--repeat N] [--window] [--only NAME] [--keep DIR] [--game PATH]\n");
      return 2;
    }
  }
  if (window && !std::getenv("DISPLAY")) {
    std::fprintf(stderr, "frame_bench: --window needs a display (set DISPLAY, e.g. under Xvfb)\n");
    return 2;
  }
  std::string dir = keep;
  if (!dir.empty()) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    dir = std::filesystem::absolute(dir, error).string();
  } else {
    char pattern[] = "/tmp/kubelo-frame-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    dir = pattern;
  }
  std::printf("frame benchmark: the game's own loop, %s, %d runs each; times in ms, median (min..max over runs)\n",
              window ? "in a window" : "headless", repeat);
  bool failed = false;
  for (const Run& run : makeRuns()) {
    if (!only.empty() && run.name != only) continue;
    std::map<std::string, Figures> scenes;
    std::map<std::string, Figures> states;
    std::map<std::string, std::vector<double>> boot;
    std::vector<double> rss, cpuShare;
    int good = 0;
    for (int r = 0; r < repeat; ++r) {
      Outcome o = runGame(run, dir, window, r);
      if (!o.ok) continue;
      ++good;
      if (const Json* b = o.profile.at("boot"))
        for (const auto& [key, value] : b->members) boot[key].push_back(value.number);
      if (const Json* s = o.profile.at("scenes")) {
        for (const auto& [id, scene] : s->members) {
          scenes[id].add(scene);
          if (const Json* st = scene.at("states"))
            for (const auto& [state, figures] : st->members) states[id + "." + state].add(figures);
        }
      }
      rss.push_back(o.profile.get("peak_rss_kb") / 1024.0);
      if (o.wallSeconds > 0.0) cpuShare.push_back(o.cpuSeconds / o.wallSeconds * 100.0);
    }
    std::printf("\n%s (%d passes):\n", run.name.c_str(), run.passes);
    if (good == 0) {
      std::printf("  the game did not run\n");
      failed = true;
      continue;
    }
    for (auto& [id, f] : scenes) printFigures(std::string(sceneName(id)) + " (" + id + ")", f);
    for (auto& [key, f] : states) printFigures("  mode state " + key, f);
    std::printf("  boot: pictures %s  sounds %s  fonts %s  total %s  hand-over wait %s ms\n",
                spread(boot["pictures_ms"]).c_str(), spread(boot["sounds_ms"]).c_str(),
                spread(boot["fonts_ms"]).c_str(), spread(boot["total_ms"]).c_str(), spread(boot["wait_ms"]).c_str());
    std::printf("  peak resident memory: %s MB\n", spread(rss).c_str());
    if (window) std::printf("  whole process: %s %% of one core\n", spread(cpuShare).c_str());
  }
  if (keep.empty()) {
    const std::string command = "rm -rf '" + dir + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "frame_bench: could not remove %s\n", dir.c_str());
  }
  return failed ? 1 : 0;
}
