// Entry point: reads the command line (options for tests, replays and recordings; a plain
// start runs the game as the player knows it), then runs the game from the game's folder.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/frame.h"
#include "app/game_input_script.h"
#include "app/settings.h"
#include "app/trace.h"
#include "platform/harness.h"
#include "platform/platform.h"

namespace {

[[noreturn]] void usageError(const std::string& message) {
  std::fprintf(stderr, "kubelo: %s\n", message.c_str());
  std::exit(2);
}

bool parseInt(const char* text, long long low, long long high, long long& out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < low || value > high) return false;
  out = value;
  return true;
}

// Paths given on the command line are taken from the folder the program was started in,
// before the program moves to its own folder.
std::string absolutePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

// The game finds dat/ and its save file beside the executable, however it was started.
void moveToGameFolder() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return;
  exe[n] = '\0';
  if (char* slash = std::strrchr(exe, '/')) {
    *slash = '\0';
    if (chdir(exe) != 0) platformLog("cannot enter the game folder %s", exe);
  }
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

}  // namespace

int main(int argc, char** argv) {
  PlatformConfig config;
  RunOptions options;
  std::string inputPath, tracePath, drawLogPath, savePath;
  auto value = [&](int& i) -> const char* {
    if (i + 1 >= argc) usageError(std::string("option ") + argv[i] + " needs a value");
    return argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    long long n = 0;
    if (arg == "--headless") {
      config.headless = true;
    } else if (arg == "--frames") {
      if (!parseInt(value(i), 1, INT_MAX, n)) usageError("--frames needs a positive number");
      options.frames = static_cast<int>(n);
    } else if (arg == "--input") {
      inputPath = absolutePath(value(i));
    } else if (arg == "--shot-at") {
      std::string list = value(i);
      std::size_t at = 0;
      while (at <= list.size()) {
        std::size_t comma = list.find(',', at);
        std::string item = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (!parseInt(item.c_str(), 1, INT_MAX, n)) usageError("--shot-at needs pass numbers such as 60,120");
        options.shotAt.push_back(static_cast<int>(n));
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
    } else if (arg == "--shot-dir") {
      options.shotDir = absolutePath(value(i));
    } else if (arg == "--trace") {
      tracePath = absolutePath(value(i));
    } else if (arg == "--trace-cells") {
      traceCells = true;
    } else if (arg == "--draw-log") {
      drawLogPath = absolutePath(value(i));
    } else if (arg == "--audio-out") {
      config.audioOut = absolutePath(value(i));
    } else if (arg == "--clock-start") {
      if (!parseInt(value(i), 0, INT_MAX, n)) usageError("--clock-start needs a number of milliseconds");
      config.clockStart = static_cast<int>(n);
    } else if (arg == "--start-scene") {
      if (!parseInt(value(i), INT_MIN, INT_MAX, n)) usageError("--start-scene needs a scene number");
      options.startScene = static_cast<int>(n);
    } else if (arg == "--save") {
      savePath = absolutePath(value(i));
    } else {
      usageError("unknown option " + arg);
    }
  }
  if (!config.audioOut.empty() && !config.headless) usageError("--audio-out needs --headless");
  if (!options.shotAt.empty() && options.shotDir.empty()) usageError("--shot-at needs --shot-dir");
  if (traceCells && tracePath.empty()) usageError("--trace-cells needs --trace");

  std::unique_ptr<GameInputScript> script;
  if (!inputPath.empty()) {
    std::string error;
    script = loadGameInputScript(inputPath, error);
    if (!script) usageError(error);
    config.scriptedInput = true;
    options.feedInput = [s = script.get()](int pass) { s->apply(pass); };
  }
  std::unique_ptr<std::FILE, FileCloser> trace, drawLog;
  if (!tracePath.empty()) {
    trace.reset(std::fopen(tracePath.c_str(), "w"));
    if (!trace) usageError("cannot write the trace file " + tracePath);
    options.trace = trace.get();
  }
  if (!drawLogPath.empty()) {
    drawLog.reset(std::fopen(drawLogPath.c_str(), "w"));
    if (!drawLog) usageError("cannot write the draw log " + drawLogPath);
    setDrawLog(drawLog.get());
  }
  if (!savePath.empty()) settingsFilePath = savePath;

  moveToGameFolder();
  platformConfigure(config);
  return runGame(options);
}
