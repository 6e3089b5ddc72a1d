#pragma once
// Set-up for tests that run the whole game in-process through runGame: a scratch folder that
// holds the run's save file (and its replays) and is removed afterwards, the headless platform
// with scripted input, and a player's keys for one pass.

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/settings.h"
#include "platform/harness.h"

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
