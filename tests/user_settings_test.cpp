// The game's settings file: what is written reads back; keys the game does not know are kept;
// a table of damaged and hand-edited files each gives one line on standard error and the
// defaults for what was wrong, never more; a process killed while writing leaves the old file
// or the new one; a run that changed nothing writes nothing.
#include "services/user_settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

class UserSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kubelo_user_settings_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "kubelo-settings.toml").string();
    loadUserSettings(path_);  // no file: the defaults
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string read() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Loads the file; returns what was said on standard error.
  std::string load() {
    testing::internal::CaptureStderr();
    loadUserSettings(path_);
    return testing::internal::GetCapturedStderr();
  }

  fs::path dir_;
  std::string path_;
};

bool sameKeys(const UserSettings& a, const UserSettings& b) {
  for (int p = 0; p < 2; ++p)
    for (auto button : kKeyboardButtons)
      if (a.keyboard[p].*button != b.keyboard[p].*button) return false;
  return true;
}

TEST_F(UserSettingsTest, WhatIsWrittenReadsBackAndUnknownKeysStay) {
  write("# a player's own notes\n[game]\nlanguage = \"ja\"\nvolume_boost = 3\n\n[mods]\nhat = \"crown\"\n");
  EXPECT_EQ(load(), "");
  userSettings.language = Language::English;
  userSettings.keyboard[0].left = keyCode("A");
  userSettings.keyboard[1].pause = keyCode("Num0");
  userSettings.lastJoin = "127.0.0.1:7654";
  userSettings.hostPort = 9000;
  userSettings.name = "ミカ";
  userSettings.touchVibration = false;
  const UserSettings written = userSettings;
  ASSERT_TRUE(saveUserSettings(path_));
  userSettings = UserSettings{};
  EXPECT_EQ(load(), "");
  EXPECT_EQ(userSettings.language, Language::English);
  EXPECT_TRUE(sameKeys(userSettings, written));
  EXPECT_EQ(userSettings.lastJoin, "127.0.0.1:7654");
  EXPECT_EQ(userSettings.hostPort, 9000);
  EXPECT_EQ(userSettings.name, "ミカ");
  EXPECT_FALSE(userSettings.touchVibration);
  const std::string text = read();
  EXPECT_NE(text.find("vibration = false"), std::string::npos) << text;
  EXPECT_NE(text.find("volume_boost = 3"), std::string::npos) << text;
  EXPECT_NE(text.find("hat = 'crown'"), std::string::npos) << text;
  EXPECT_NE(text.find("left = 'A'"), std::string::npos) << text;
}

TEST_F(UserSettingsTest, ARunThatChangedNothingWritesNothing) {
  ASSERT_TRUE(saveUserSettings(path_));
  EXPECT_FALSE(fs::exists(path_));
  // A file written for another change does not gain the touch controls' section.
  userSettings.language = Language::English;
  ASSERT_TRUE(saveUserSettings(path_));
  EXPECT_EQ(read().find("[touch]"), std::string::npos) << read();
  write("[net]\nhost_port = 7000\n");
  load();
  const std::string before = read();
  ASSERT_TRUE(saveUserSettings(path_));
  EXPECT_EQ(read(), before);
}

TEST_F(UserSettingsTest, DamagedAndHandEditedFilesGiveOneLineAndTheDefaultsForWhatWasWrong) {
  struct Case {
    const char* what;
    std::string file;
    const char* said;  // part of the one line on standard error
    bool englishKept;  // the file's language = "en" still counts
  };
  const Case cases[] = {
      {"not TOML at all", "[[[ not toml", "line 1", false},
      {"an unknown language", "[game]\nlanguage = \"fr\"\n", "language must be", false},
      {"a language of the wrong kind", "[game]\nlanguage = 5\n", "language must be a short text", false},
      {"a port out of range", "[game]\nlanguage = \"en\"\n[net]\nhost_port = 70000\n", "host_port must be", true},
      {"a port of the wrong kind", "[game]\nlanguage = \"en\"\n[net]\nhost_port = \"7654\"\n", "host_port must be",
       true},
      {"an address far too long", "[game]\nlanguage = \"en\"\n[net]\nlast_join = \"" + std::string(200, '1') + "\"\n",
       "last_join must be a short text", true},
      {"a name with a line break", "[game]\nlanguage = \"en\"\n[net]\nname = \"a\\nb\"\n", "name must be", true},
      {"net that is not a table", "net = 5\n[game]\nlanguage = \"en\"\n", "[net] must be a table", true},
      {"vibration of the wrong kind", "[game]\nlanguage = \"en\"\n[touch]\nvibration = \"off\"\n",
       "vibration must be true or false", true},
      {"touch that is not a table", "touch = 1\n[game]\nlanguage = \"en\"\n", "[touch] must be a table", true},
      {"an input delay that is a word", "[game]\nlanguage = \"en\"\n[net]\ninput_delay = \"fast\"\n",
       "input_delay must be \"auto\" or", true},
      {"an input delay too long", "[game]\nlanguage = \"en\"\n[net]\ninput_delay = 9\n", "input_delay must be", true},
      {"a ceiling below 0", "[game]\nlanguage = \"en\"\n[net]\ninput_delay_max = -1\n", "input_delay_max must be",
       true},
      {"a key nobody has", "[game]\nlanguage = \"en\"\n[keys.player1]\nleft = \"Nope\"\n", "no key is called", true},
      {"Escape as a button", "[game]\nlanguage = \"en\"\n[keys.player2]\npause = \"Escape\"\n", "no key is called",
       true},
      {"one key for two buttons", "[game]\nlanguage = \"en\"\n[keys.player1]\nleft = \"J\"\n", "given to two buttons",
       true},
      {"a file too large", "[game]\nlanguage = \"en\"\n" + std::string(1 << 21, '#'), "too large", false},
      {"bytes that are not text", std::string("\x00\xff\xfe[game]\x01", 9), "line", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(c.file);
    userSettings.hostPort = 1;  // anything not read from the file goes back to the default
    const std::string said = load();
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(userSettings.hostPort, 7654);
    EXPECT_EQ(userSettings.language, c.englishKept ? Language::English : Language::Japanese);
    UserSettings defaults;
    EXPECT_TRUE(sameKeys(userSettings, defaults));
    EXPECT_TRUE(userSettings.touchVibration);
    EXPECT_EQ(userSettings.inputDelay, -1);
    EXPECT_EQ(userSettings.inputDelayMax, 6);
  }
  // The input delay: chosen from the link up to a ceiling, or fixed; a file that says so is kept
  // as it is when written again.
  write("[net]\ninput_delay = \"auto\"\ninput_delay_max = 3\n");
  EXPECT_EQ(load(), "");
  EXPECT_EQ(userSettings.inputDelay, -1);
  EXPECT_EQ(userSettings.inputDelayMax, 3);
  write("[net]\ninput_delay = 4\n");
  EXPECT_EQ(load(), "");
  EXPECT_EQ(userSettings.inputDelay, 4);
  userSettings.name = "mika";
  ASSERT_TRUE(saveUserSettings(path_));
  EXPECT_NE(read().find("input_delay = 4"), std::string::npos) << read();
  // A wrong key leaves that button alone: the player's other keys are kept.
  write("[keys.player1]\nleft = \"Nope\"\nright = \"D\"\n");
  load();
  EXPECT_EQ(userSettings.keyboard[0].right, keyCode("D"));
  EXPECT_EQ(userSettings.keyboard[0].left, kDefaultKeyboardKeys[0].left);
}

// Children write two different files over and over and are killed at random moments: what is
// on the disk always reads as one of the two, whole.
TEST_F(UserSettingsTest, KilledWhileWritingLeavesTheOldOrTheNewFile) {
  std::mt19937 random(20261214);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  for (int round = 0; round < 150; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const char byte = 1;
      if (::write(pipeEnds[1], &byte, 1) != 1) _exit(1);
      for (int i = 0;; ++i) {
        // Loading first makes every save a change.
        loadUserSettings(path_);
        userSettings.language = i % 2 ? Language::English : Language::Japanese;
        userSettings.hostPort = i % 2 ? 1111 : 2222;
        saveUserSettings(path_);
      }
    }
    char byte = 0;
    ASSERT_EQ(::read(pipeEnds[0], &byte, 1), 1);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    if (!fs::exists(path_)) continue;
    const std::string said = load();
    ASSERT_EQ(said, "") << "round " << round << ": " << read();
    const bool english = userSettings.language == Language::English;
    ASSERT_EQ(userSettings.hostPort, english ? 1111 : 2222) << "round " << round;
  }
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

}  // namespace
