// Ending the game at any moment loses nothing. Closing the window, SIGTERM and SIGINT in every
// scene and state the test scripts reach end the run through the normal shut-down within one
// pass, and leave one whole save file holding the run's values (or, before the boot scene has
// read it, the stored file untouched). The game killed with SIGKILL at random moments always
// leaves the old or the new whole save file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "input/input.h"
#include "modes/bots.h"
#include "platform/harness.h"
#include "run_test_support.h"
#include "services/settings.h"

namespace {

namespace fs = std::filesystem;

const fs::path kScripts = fs::path(__FILE__).parent_path() / "scripts";

using Bytes = std::vector<char>;

Bytes readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A stored record unlike the defaults: best scores, volumes 50 % and 80 %, player 2's pause
// on button 1, joypad 1 off.
Bytes storedRecord() {
  const std::int32_t words[21] = {4321, 8765, 50, 80, 1, 2, 0, 3, 5, 6, 13, 4, 33, 34, 32, 35, 37, 38, 36, 36, 0};
  Bytes bytes;
  for (std::int32_t w : words)
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>((static_cast<std::uint32_t>(w) >> (8 * b)) & 0xFF));
  return bytes;
}

// The record the live settings would be saved as.
Bytes liveRecord() {
  const Settings& s = settings;
  std::vector<std::int32_t> words = {s.stageBest, s.endlessBest, s.seVolume, s.bgmVolume};
  for (const KeyConfig& c : s.keyConfig)
    for (std::int32_t v : {c.left, c.right, c.down, c.up, c.decide, c.cancel, c.pause, c.reserved}) words.push_back(v);
  words.push_back(s.p1UsesJoypad);
  Bytes bytes;
  for (std::int32_t w : words)
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>((static_cast<std::uint32_t>(w) >> (8 * b)) & 0xFF));
  return bytes;
}

int field(const std::string& line, const std::string& key) {
  const std::size_t at = line.find("\"" + key + "\":");
  return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + key.size() + 3);
}

// What tells one state of the game from another in a trace line.
std::string stateOf(const std::string& line) {
  std::string key;
  for (const char* name : {"scene", "modeState", "titleState", "mainMenuState", "setupState", "selectState",
                           "keyConfigState", "resultsStep"})
    key += std::to_string(field(line, name)) + ",";
  return key;
}

enum class Closing { Window, Term, Interrupt };

class ShutdownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kubelo_shutdown_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    savePath = dir / "kubelo.sav";
    settingsFilePath = savePath.string();
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs a script headless from a cold start; when `closeAt` is given, the run is closed that
  // way just before the input refresh of that pass. Returns the trace lines.
  std::vector<std::string> run(const fs::path& script, int frames, int closeAt = 0, Closing how = Closing::Window) {
    return runScriptedGame(script, frames, [&](int pass) {
      if (pass != closeAt) return;
      if (how == Closing::Window)
        requestPlatformClose();
      else
        std::raise(how == Closing::Term ? SIGTERM : SIGINT);
    });
  }

  fs::path dir, savePath;
};

TEST_F(ShutdownTest, ClosingInEveryStateEndsTheRunAndKeepsAWholeSave) {
  // The test scripts and the scripts of the replay regression set: menus, options, key
  // configuration, every mode with pause, game over, retry, and stage results with the
  // computer playing.
  struct Script {
    const char* name;
    int bot;  // level of the computer playing for player 1, or -1
  };
  const Script scripts[] = {{"title_then_end.txt", -1},    {"options_and_keyconfig.txt", -1},
                            {"menus_to_endless.txt", -1},  {"menus_to_stage.txt", -1},
                            {"menus_to_versus.txt", -1},   {"../replays/endless.txt", -1},
                            {"../replays/versus.txt", -1}, {"../replays/stage.txt", 3}};
  int closed = 0, beforeLoad = 0;
  std::map<std::string, bool> seen;
  for (const auto& [name, bot] : scripts) {
    const fs::path script = kScripts / name;
    setBot(0, bot);
    writeBytes(savePath, storedRecord());
    const std::vector<std::string> lines = run(script, 9000);
    ASSERT_FALSE(lines.empty());
    // The first pass of every state the script reaches that no script before it reached; the
    // boot scene's steps (not in the trace) by their passes: the logo's fade, the loading and
    // reading of the save file, the hold and the fade out.
    std::map<int, std::string> firstPass;
    if (seen.empty())
      for (int pass : {2, 3, 30, 61, 62, 63, 64, 100, 200}) firstPass.emplace(pass, "boot");
    for (const std::string& line : lines)
      if (seen.emplace(stateOf(line), true).second) firstPass.emplace(field(line, "pass"), stateOf(line));
    for (const auto& [pass, state] : firstPass) {
      if (pass < 2) continue;
      const Closing how = static_cast<Closing>(closed % 3);
      SCOPED_TRACE(std::string(name) + ": closed (" + std::to_string(static_cast<int>(how)) + ") in pass " +
                   std::to_string(pass) + ", state " + state);
      writeBytes(savePath, storedRecord());
      const std::vector<std::string> closedRun = run(script, 9000, pass, how);
      ASSERT_FALSE(closedRun.empty());
      EXPECT_EQ(field(closedRun.back(), "pass"), pass - 1) << "the run ends before the pass it was closed in";
      const Bytes saved = readBytes(savePath);
      if (!settingsLoaded) {
        EXPECT_EQ(saved, storedRecord()) << "closed before the save file was read: it stays as it was";
        ++beforeLoad;
      } else {
        ASSERT_EQ(saved.size(), 84u);
        EXPECT_EQ(saved, liveRecord());
        EXPECT_GE(settings.endlessBest, 8765) << "the stored values were read and kept";
      }
      std::size_t files = 0;
      for (const fs::directory_entry& entry : fs::directory_iterator(dir)) files += entry.is_regular_file();
      EXPECT_EQ(files, 1u) << "only the save file is left";
      ++closed;
    }
  }
  setBot(0, -1);
  EXPECT_GT(beforeLoad, 0);
  EXPECT_GT(closed, 50) << "states reached by the scripts";
  std::printf("closed the game in %d states (%d before the save file was read)\n", closed, beforeLoad);
}

// The game program itself, killed at random moments of a run that changes the options and
// quits: the save file is always the stored one or the one the whole run writes.
TEST_F(ShutdownTest, KillingTheGameAtAnyMomentLeavesTheOldOrTheNewSave) {
  const fs::path built = fs::path(KUBELO_BINARY_DIR) / "kubelo";
  if (!fs::exists(built)) GTEST_SKIP() << built << " is not built";
  // A copy without the data beside it starts in a moment: the pictures and sounds do not
  // matter here, and the save file is read and written all the same.
  const std::string program = (dir / "kubelo").string();
  fs::copy_file(built, program);
  // Title, main menu, options: music 10 % -> 17 %, back, out through the end entry.
  const std::string script = (dir / "options_then_end.txt").string();
  std::ofstream(script) << "280 z +\n281 z -\n290 down +\n291 down -\n295 z +\n296 z -\n300 right +\n"
                           "340 right -\n345 x +\n346 x -\n350 right +\n351 right -\n360 right +\n361 right -\n"
                           "370 z +\n371 z -\n";
  auto start = [&]() {
    const pid_t child = fork();
    if (child == 0) {
      // Without a /dev/null to write to, the child's messages go where the test's go.
      if (!std::freopen("/dev/null", "w", stderr)) std::clearerr(stderr);
      // The script quits at pass 372; the pass limit only guards against a run that would not.
      execl(program.c_str(), program.c_str(), "--headless", "--frames", "2000", "--input", script.c_str(), "--save",
            savePath.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return child;
  };
  const Bytes stored = storedRecord();
  writeBytes(savePath, stored);
  const auto began = std::chrono::steady_clock::now();
  pid_t child = start();
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
  const Bytes written = readBytes(savePath);
  ASSERT_EQ(written.size(), 84u);
  ASSERT_NE(written, stored);

  std::mt19937 random(777);
  int sawOld = 0, sawNew = 0;
  for (int round = 0; round < 40; ++round) {
    writeBytes(savePath, stored);
    // Half the kills anywhere in the run, half in its last fifth, where the file is written.
    const double from = round % 2 ? 0.8 : 0.0;
    const double at = from + (1.1 - from) * std::uniform_real_distribution<double>(0.0, 1.0)(random);
    child = start();
    std::this_thread::sleep_for(
        std::chrono::microseconds(static_cast<long long>(at * static_cast<double>(whole.count()))));
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    const Bytes now = readBytes(savePath);
    ASSERT_TRUE(now == stored || now == written) << "round " << round << ": the save file is damaged";
    (now == stored ? sawOld : sawNew) += 1;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
      if (entry.path().extension() == ".tmp") fs::remove(entry.path());
  }
  std::printf("killed the game 40 times: %d left the old file, %d the new one\n", sawOld, sawNew);
}

}  // namespace
