// The options and player 2's key configuration played from a cold start by an input script
// through the main loop; the save file written at exit, and the next start reading it back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/scene.h"
#include "input/input.h"
#include "platform/harness.h"
#include "run_test_support.h"
#include "services/settings.h"

namespace {

namespace fs = std::filesystem;

const fs::path kScript = fs::path(__FILE__).parent_path() / "scripts" / "options_and_keyconfig.txt";

struct ScriptRun {
  std::vector<std::string> trace;
  std::vector<PlayerButtons> player2;  // player 2's buttons as mapped in each pass
};

// Runs the game headless on a script until it quits (or `frames` passes).
ScriptRun runScript(const fs::path& script, int frames) {
  ScriptRun run;
  run.trace = runScriptedGame(script, frames, [&](int pass) {
    if (pass > 1) run.player2.push_back(playerButtons[1]);
  });
  return run;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The first trace line holding `part`, or -1.
int firstPassWith(const ScriptRun& run, const std::string& part) {
  for (std::size_t i = 0; i < run.trace.size(); ++i)
    if (contains(run.trace[i], part)) return static_cast<int>(i) + 1;
  return -1;
}

std::vector<std::int32_t> readSaveFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int32_t> words;
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    std::uint32_t w = 0;
    for (int b = 3; b >= 0; --b) w = (w << 8) | static_cast<std::uint8_t>(bytes[i + static_cast<std::size_t>(b)]);
    words.push_back(static_cast<std::int32_t>(w));
  }
  EXPECT_EQ(bytes.size(), 84u);
  return words;
}

TEST(OptionsScript, SetsVolumesSwitchAndBindingsThatTheNextStartReadsBack) {
  const fs::path dir = fs::temp_directory_path() / ("kubelo_options_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  settingsFilePath = (dir / "kubelo.sav").string();

  const ScriptRun first = runScript(kScript, 2000);
  ASSERT_FALSE(first.trace.empty());
  EXPECT_LT(first.trace.size(), 2000u) << "the end entry quit the run";
  EXPECT_TRUE(contains(first.trace.back(), "\"scene\":1000"));
  EXPECT_GT(firstPassWith(first, "\"bgmVolume\":50,"), 0);
  EXPECT_GT(firstPassWith(first, "\"bgmLevel\":127,\"seLevel\":204"), 0);
  // Mid-capture the rows show the swap: right took button 3, cancel took right's old bit.
  EXPECT_GT(firstPassWith(first, "\"keyConfigState\":2,\"editConfig\":[33,38,32,36,37,34,45,36]"), 0);
  const int stored = firstPassWith(first, "\"keyConfig\":[[1,2,0,3,5,6,13,4],[40,38,39,45,41,42,36,36]]");
  EXPECT_GT(stored, firstPassWith(first, "\"keyConfigState\":8"));

  // Exactly the new volumes (effects first), both bindings and the switch.
  EXPECT_EQ(readSaveFile(dir / "kubelo.sav"),
            (std::vector<std::int32_t>{0, 0, 80, 50, 1, 2, 0, 3, 5, 6, 13, 4, 40, 38, 39, 45, 41, 42, 36, 36, 1}));

  // The next start: the levels from the file, the options show the bindings, and player 2's
  // new decide button (joypad 2's button 6) decides while the old one (button 2) does not.
  const fs::path again = dir / "again.txt";
  std::ofstream(again) << "260 pad2:9 +\n261 pad2:9 -\n270 pad2:5 +\n271 pad2:5 -\n"
                          "280 z +\n281 z -\n290 down +\n291 down -\n295 z +\n296 z -\n";
  const ScriptRun second = runScript(again, 320);
  ASSERT_EQ(second.trace.size(), 320u);
  EXPECT_TRUE(contains(second.trace[250], "\"bgmLevel\":127,\"seLevel\":204"));
  EXPECT_TRUE(contains(second.trace.back(), "\"bgmVolume\":50,\"seVolume\":80,\"p1UsesJoypad\":1,\"keyConfigState\":"));
  EXPECT_TRUE(contains(second.trace.back(), "\"keyConfig\":[[1,2,0,3,5,6,13,4],[40,38,39,45,41,42,36,36]]"));
  ASSERT_GE(second.player2.size(), 271u);
  EXPECT_EQ(second.player2[260 - 1].decide, 1);  // pass 260
  EXPECT_EQ(second.player2[270 - 1].decide, 0);
  EXPECT_EQ(second.player2[270 - 1].left, 0);
  fs::remove_all(dir);
}

}  // namespace
