// The main loop run headless: scene switch, quitting, start-up failure.
#include "app/frame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/scene.h"
#include "platform/harness.h"
#include "services/settings.h"

namespace {

namespace fs = std::filesystem;

// Runs the whole game loop without a window and judges it from outside, by its trace lines, its
// return value and the save file it leaves. Each test gets a scratch directory named after the
// process id, and settingsFilePath points into it before a run starts. run() configures the
// platform, lets runGame write its trace to a file there, then reads that file back as one string
// per line and leaves the return value in result.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kubelo_frame_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    settingsFilePath = (dir / "kubelo.sav").string();
    fs::remove(settingsFilePath);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs the game headless and returns its trace lines.
  std::vector<std::string> run(RunOptions options, const std::string& fail = "") {
    PlatformConfig config;
    config.headless = true;
    config.failOperation = fail;
    platformConfigure(config);
    const fs::path tracePath = dir / "trace.jsonl";
    std::FILE* trace = std::fopen(tracePath.c_str(), "w");
    options.trace = trace;
    result = runGame(options);
    // Closing flushes the buffered trace; reading before this could miss the last lines.
    std::fclose(trace);
    std::vector<std::string> lines;
    std::ifstream in(tracePath);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  static int sceneOf(const std::string& line) {
    const auto at = line.find("\"scene\":");
    // The searched text is 8 characters long, so at + 8 is where the number starts; stoi stops at
    // the first non-digit, so "scene":-5, gives -5. A line without the field gives -99, which no
    // test uses as a scene.
    return at == std::string::npos ? -99 : std::stoi(line.substr(at + 8));
  }

  fs::path dir;
  int result = 0;
};

TEST_F(FrameTest, QuitSceneGivesExactlyOneMorePresentedFrame) {
  RunOptions options;
  options.startScene = Quit;
  options.frames = 2000;
  std::vector<std::string> lines = run(options);
  ASSERT_FALSE(lines.empty());
  std::size_t firstQuit = 0;
  while (firstQuit < lines.size() && sceneOf(lines[firstQuit]) != Quit) ++firstQuit;
  ASSERT_LT(firstQuit, lines.size()) << "the boot scene hands over within the run";
  EXPECT_EQ(lines.size(), firstQuit + 2) << "the pass that runs Quit is still presented, then the loop ends";
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(fs::exists(settingsFilePath)) << "a normal exit after boot writes the save file";
  EXPECT_EQ(fs::file_size(settingsFilePath), 84u);
}

TEST_F(FrameTest, UnknownScenesRunNothingAndTheLoopGoesOn) {
  for (int scene : {4, 7, 8, -5, 1001}) {
    RunOptions options;
    options.startScene = scene;
    options.frames = 400;
    std::vector<std::string> lines = run(options);
    // Must be an ASSERT, since lines.back() below is undefined on an empty vector.
    ASSERT_EQ(lines.size(), 400u) << "scene " << scene;
    EXPECT_EQ(sceneOf(lines.back()), scene);
    EXPECT_NE(lines.back().find("\"draws\":0"), std::string::npos) << "nothing is drawn in scene " << scene;
    EXPECT_NE(lines.back().find("\"quitRequested\":0"), std::string::npos);
  }
}

TEST_F(FrameTest, StartUpFailureReturnsMinusOneAndWritesNoSaveFile) {
  for (const char* operation : {"ChangeWindowMode", "SetGraphMode", "GameLib_Init"}) {
    RunOptions options;
    options.frames = 10;
    std::vector<std::string> lines = run(options, operation);
    EXPECT_EQ(result, -1) << operation;
    EXPECT_TRUE(lines.empty()) << operation;
    // The directory is shared by all three passes, so a file written by one would also fail the
    // later ones.
    EXPECT_FALSE(fs::exists(settingsFilePath)) << operation;
  }
}

TEST_F(FrameTest, ExitBeforeTheSaveFileWasReadKeepsTheStoredFile) {
  {
    // The inner block closes the stream, so the bytes are on disk before the game starts.
    std::ofstream out(settingsFilePath, std::ios::binary);
    out << std::string(84, '\x07');
  }
  RunOptions options;
  options.frames = 30;  // still in the logo's fade-in
  run(options);
  std::ifstream in(settingsFilePath, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, std::string(84, '\x07'));
}

}  // namespace
