// --profile: pass costs by scene and mode state, the pacer's wait left out, and the JSON object
// a whole run writes at exit.
#include "records/profile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/frame.h"
#include "app/scene.h"
#include "modes/bots.h"
#include "platform/harness.h"
#include "run_test_support.h"
#include "services/settings.h"

namespace {

namespace fs = std::filesystem;

// The text of one scene's (or state's) object, from its key to the end of its own figures.
std::string objectOf(const std::string& json, const std::string& key) {
  const auto at = json.find("\"" + key + "\": {\"passes\"");
  return at == std::string::npos ? "" : json.substr(at, json.find('}', at) - at);
}

double figure(const std::string& object, const std::string& name) {
  const auto at = object.find("\"" + name + "\": ");
  return at == std::string::npos ? -1.0 : std::stod(object.substr(at + name.size() + 4));
}

// One pass of scene `scene` whose pacing takes `pausedMs` and whose own work takes `workMs`.
void pass(std::int32_t scene, std::int32_t state, int draws, int workMs, int pausedMs) {
  profileRefreshBegins();
  std::this_thread::sleep_for(std::chrono::milliseconds(workMs));
  profilePauseBegins();
  std::this_thread::sleep_for(std::chrono::milliseconds(pausedMs));
  profilePauseEnds();
  profilePassEnds(scene, state, draws);
}

TEST(Profile, PassesAreChargedToTheirSceneWithoutThePacersWait) {
  profileEnable();
  pass(77, 0, 5, 0, 40);
  pass(77, 0, 9, 0, 40);
  pass(77, 3, 7, 12, 0);
  pass(EndlessMode, 2, 280, 0, 0);
  pass(EndlessMode, 4, 290, 0, 0);
  const std::string json = profileJson();
  const std::string scene = objectOf(json, "77");
  ASSERT_FALSE(scene.empty()) << json;
  EXPECT_EQ(figure(scene, "passes"), 3);
  EXPECT_EQ(figure(scene, "draws_median"), 7);
  EXPECT_LT(figure(scene, "median_ms"), 10.0) << "the 40 ms waits are not the passes' own";
  EXPECT_GE(figure(scene, "max_ms"), 12.0) << "work outside the wait is";
  EXPECT_LT(figure(scene, "cpu_median_ms"), 5.0) << "sleeping takes no processor time";
  // Only the play modes are broken down by mode state.
  const auto endless = json.find("\"2\": {\"passes\"");
  ASSERT_NE(endless, std::string::npos);
  EXPECT_NE(json.find("\"states\": {\"2\": {\"passes\": 1", endless), std::string::npos) << json;
  EXPECT_EQ(scene.find("states"), std::string::npos) << json;
  EXPECT_NE(json.find("\"peak_rss_kb\": "), std::string::npos);
  EXPECT_GT(peakResidentKb(), 0);
}

TEST(Profile, AWholeRunWritesItsCostsAtExit) {
  ScratchRun run("profile", false);
  const fs::path& dir = run.dir();
  RunOptions options;
  options.frames = 150;
  options.profilePath = (dir / "profile.json").string();
  ASSERT_EQ(runGame(options), 0);
  std::ifstream in(options.profilePath);
  std::stringstream text;
  text << in.rdbuf();
  const std::string json = text.str();
  for (const char* key : {"\"boot\": {\"pictures_ms\": ", "\"sounds_ms\": ", "\"fonts_ms\": ", "\"total_ms\": ",
                          "\"scenes\": {", "\"computer\": {\"passes\": ", "\"peak_rss_kb\": "})
    EXPECT_NE(json.find(key), std::string::npos) << key << " in " << json;
  // The boot scene ran every pass of this run, and the boot's figures are real times.
  const std::string boot = objectOf(json, "0");
  EXPECT_GE(figure(boot, "passes"), 150);
  EXPECT_GE(figure(json.substr(json.find("\"boot\"")), "total_ms"), 0.0);
}

// The computer's thinking is charged to the passes it played: a game in the endless mode with
// the computer at the strongest level.
TEST(Profile, TheComputersTimeIsCountedInThePassesItPlays) {
  ScratchRun run("profile-computer", false);
  RunOptions options;
  options.startScene = EndlessMode;
  options.frames = 1200;
  options.profilePath = (run.dir() / "profile.json").string();
  setBot(0, 4);
  const int status = runGame(options);
  setBot(0, -1);
  ASSERT_EQ(status, 0);
  std::ifstream in(options.profilePath);
  std::stringstream text;
  text << in.rdbuf();
  const std::string json = text.str();
  const auto at = json.find("\"computer\": {");
  ASSERT_NE(at, std::string::npos) << json;
  const std::string computer = json.substr(at, json.find('}', at) - at);
  EXPECT_GT(figure(computer, "passes"), 500) << computer;
  EXPECT_GT(figure(computer, "max_ms"), 0.0) << computer;
  EXPECT_GE(figure(computer, "max_ms"), figure(computer, "p99_ms")) << computer;
}

}  // namespace
