#pragma once
// Set-up for tests that run the whole game in-process through runGame: a scratch folder that
// holds the run's save file (and its replays) and is removed afterwards, the headless platform
// with scripted input, a player's keys for one pass, and a run driven by an input script.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/frame.h"
#include "input/game_input_script.h"
#include "platform/harness.h"
#include "services/settings.h"

// A fresh folder for this test program; the save file goes into it.
class ScratchRun {
 public:
  explicit ScratchRun(const std::string& name, bool scriptedInput = true)
      : dir_(std::filesystem::temp_directory_path() / ("kubelo_" + name + "_" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    settingsFilePath = (dir_ / "kubelo.sav").string();
    PlatformConfig config;
    config.headless = true;
    config.scriptedInput = scriptedInput;
    platformConfigure(config);
  }
  ~ScratchRun() {
    std::error_code ignored;
    if (!keep_) std::filesystem::remove_all(dir_, ignored);
  }
  ScratchRun(const ScratchRun&) = delete;
  ScratchRun& operator=(const ScratchRun&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  // Leaves the folder behind, to look into a failure.
  void keep() { keep_ = true; }

 private:
  std::filesystem::path dir_;
  bool keep_ = false;
};

// The keyboard of one pass. A press needs a released pass before it, as a person's would.
struct KeyPresses {
  std::uint8_t keys[256];
  int lastPress = -10;

  void clear() { std::memset(keys, 0, sizeof keys); }
  bool canPress(int pass) const { return pass - lastPress >= 2; }
  // Presses `key` on this pass if it may; false when the press has to wait.
  bool press(int pass, int key) {
    if (!canPress(pass)) return false;
    keys[key] = 1;
    lastPress = pass;
    return true;
  }
};

// Runs the game headless from a cold start on an input script until it quits or has run
// `frames` passes; `afterInput`, when given, is called with each pass's number once the
// script's input for it is set. Returns the trace, a line per pass (without line ends).
inline std::vector<std::string> runScriptedGame(const std::filesystem::path& script, int frames,
                                                const std::function<void(int pass)>& afterInput = {}) {
  PlatformConfig config;
  config.headless = true;
  config.scriptedInput = true;
  platformConfigure(config);
  std::string error;
  std::unique_ptr<GameInputScript> input = loadGameInputScript(script.string(), error);
  EXPECT_TRUE(input) << error;
  if (!input) return {};
  std::FILE* trace = std::tmpfile();
  EXPECT_NE(trace, nullptr);
  if (!trace) return {};
  RunOptions options;
  options.frames = frames;
  options.trace = trace;
  options.feedInput = [&](int pass) {
    input->apply(pass);
    if (afterInput) afterInput(pass);
  };
  EXPECT_EQ(runGame(options), 0);
  std::rewind(trace);
  std::vector<std::string> lines;
  std::string line;
  char buffer[8192];
  while (std::fgets(buffer, sizeof buffer, trace)) {
    line += buffer;
    if (line.back() == '\n') {
      line.pop_back();
      lines.push_back(line);
      line.clear();
    }
  }
  std::fclose(trace);
  return lines;
}
