// The save file: layout, short and missing files, a folder that cannot be written, a process
// killed while it saves, two processes saving at once, and the clean-up of what killed saves
// left behind.
#include "services/settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/frame.h"
#include "input/input.h"
#include "match/whole_file.h"

namespace {

namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kubelo_settings_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    settingsFilePath = (dir / "kubelo.sav").string();
    settings = Settings{};
    settings.bgmVolume = 10;
    settings.seVolume = 3;
    resetKeyConfig();
    settingsLoaded = false;
  }
  void TearDown() override { fs::remove_all(dir); }

  void writeFile(const std::vector<std::int32_t>& words) {
    std::ofstream out(settingsFilePath, std::ios::binary);
    for (std::int32_t w : words)
      for (int b = 0; b < 4; ++b) out.put(static_cast<char>((static_cast<std::uint32_t>(w) >> (8 * b)) & 0xFF));
  }
  std::vector<std::int32_t> readFile() {
    std::ifstream in(settingsFilePath, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int32_t> words;
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4)
      words.push_back(static_cast<std::int32_t>(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 |
                                                static_cast<std::uint32_t>(bytes[i + 3]) << 24));
    return words;
  }

  // The file's words, or an empty list when it is not exactly one whole record.
  std::vector<std::int32_t> wholeRecord() {
    std::error_code ec;
    if (fs::file_size(settingsFilePath, ec) != 84u || ec) return {};
    return readFile();
  }

  // Two distinct records to alternate between.
  static void useRecord(int which) {
    settings.stageBest = which == 0 ? 1111 : 2222;
    settings.endlessBest = which == 0 ? -1 : 77777;
    settings.seVolume = which == 0 ? 3 : 55;
    settings.bgmVolume = which == 0 ? 10 : 66;
    settings.p1UsesJoypad = which;
  }
  std::vector<std::int32_t> recordWords(int which) {
    useRecord(which);
    saveSettings();
    return readFile();
  }

  // A child process that saves `first`, then alternates between the two records for ever;
  // it writes one byte to `ready` once it runs.
  static pid_t startSaving(int first, int ready) {
    const pid_t child = fork();
    if (child != 0) return child;
    const char byte = 1;
    if (write(ready, &byte, 1) != 1) _exit(1);
    for (int which = first;; which = 1 - which) {
      useRecord(which);
      saveSettings();
    }
  }

  fs::path dir;
};

TEST_F(SettingsTest, WritesTheEightyFourByteLayout) {
  loadSettings();  // no file: defaults stay, and the file is created at exit
  settings.stageBest = 123456;
  settings.endlessBest = -7;
  settings.seVolume = 50;
  settings.bgmVolume = 80;
  settings.keyConfig[1].reserved = 63;
  settings.p1UsesJoypad = 1;
  saveSettings();
  ASSERT_EQ(fs::file_size(settingsFilePath), 84u);
  const std::vector<std::int32_t> w = readFile();
  EXPECT_EQ(w[0], 123456);
  EXPECT_EQ(w[1], -7);
  EXPECT_EQ(w[2], 50) << "the effect volume comes before the music volume";
  EXPECT_EQ(w[3], 80);
  EXPECT_EQ((std::vector<std::int32_t>(w.begin() + 4, w.begin() + 12)),
            (std::vector<std::int32_t>{1, 2, 0, 3, 5, 6, 13, 4}));
  EXPECT_EQ((std::vector<std::int32_t>(w.begin() + 12, w.begin() + 20)),
            (std::vector<std::int32_t>{33, 34, 32, 35, 37, 38, 45, 63}));
  EXPECT_EQ(w[20], 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "no temporary file is left";

  settings = Settings{};
  loadSettings();
  EXPECT_EQ(settings.stageBest, 123456);
  EXPECT_EQ(settings.seVolume, 50);
  EXPECT_EQ(settings.bgmVolume, 80);
  EXPECT_EQ(settings.keyConfig[1].pause, 45);
  EXPECT_EQ(settings.p1UsesJoypad, 1);
}

TEST_F(SettingsTest, ShortFileIsReadAsFarAsItGoes) {
  writeFile({900, 800, 50, 80});  // 16 bytes
  loadSettings();
  EXPECT_EQ(settings.stageBest, 900);
  EXPECT_EQ(settings.endlessBest, 800);
  EXPECT_EQ(settings.seVolume, 50);
  EXPECT_EQ(settings.bgmVolume, 80);
  EXPECT_EQ(settings.keyConfig[0].decide, 0);
  EXPECT_EQ(settings.keyConfig[1].pause, 0);
  EXPECT_EQ(settings.p1UsesJoypad, 0);
}

TEST_F(SettingsTest, MissingFileKeepsTheDefaults) {
  loadSettings();
  EXPECT_EQ(settings.bgmVolume, 10);
  EXPECT_EQ(settings.seVolume, 3);
  EXPECT_EQ(settings.keyConfig[0].decide, 5);
  EXPECT_TRUE(settingsLoaded);
}

TEST_F(SettingsTest, UnwritableSaveLosesNothingAndDoesNotCrash) {
  writeFile(std::vector<std::int32_t>(21, 42));
  loadSettings();
  settings.stageBest = 1;
  // The new file cannot be created (a folder stands in its way, which stops even root):
  // the old file stays whole.
  fs::create_directories(settingsFilePath + "." + std::to_string(::getpid()) + ".tmp/full");
  saveSettings();
  EXPECT_EQ(readFile(), std::vector<std::int32_t>(21, 42));

  settingsFilePath = (dir / "no" / "such" / "folder" / "kubelo.sav").string();
  saveSettings();
  EXPECT_FALSE(fs::exists(settingsFilePath));
}

TEST_F(SettingsTest, NothingIsWrittenBeforeTheFileWasRead) {
  writeFile(std::vector<std::int32_t>(21, 9));
  settings.stageBest = 0;
  saveSettings();
  EXPECT_EQ(readFile(), std::vector<std::int32_t>(21, 9));
}

TEST_F(SettingsTest, KilledWhileSavingLeavesTheOldOrTheNewWholeFile) {
  loadSettings();
  const std::vector<std::int32_t> records[2] = {recordWords(1), recordWords(0)};
  ASSERT_EQ(records[0].size(), 21u);
  std::mt19937 random(20261213);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  int caughtWriting = 0;
  for (int round = 0; round < 300; ++round) {
    const pid_t child = startSaving(round % 2, pipeEnds[1]);
    ASSERT_GT(child, 0);
    char byte = 0;
    ASSERT_EQ(read(pipeEnds[0], &byte, 1), 1);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::vector<std::int32_t> now = wholeRecord();
    ASSERT_TRUE(now == records[0] || now == records[1]) << "round " << round << ": the save file is damaged";
    // A kill between creating the temporary file and moving it leaves that file behind; it is
    // never read, and the next save is not hindered by it.
    const fs::path leftover = settingsFilePath + "." + std::to_string(child) + ".tmp";
    if (fs::exists(leftover)) ++caughtWriting;
    fs::remove(leftover);
  }
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  EXPECT_GT(caughtWriting, 0) << "no kill landed while the file was being written";
  std::printf("%d of 300 kills landed while the new file was being written\n", caughtWriting);
}

TEST_F(SettingsTest, TwoCopiesSavingAtOnceNeverLeaveAPartFile) {
  loadSettings();
  const std::vector<std::int32_t> records[2] = {recordWords(1), recordWords(0)};
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const pid_t children[2] = {startSaving(0, pipeEnds[1]), startSaving(1, pipeEnds[1])};
  char bytes[2];
  ASSERT_EQ(read(pipeEnds[0], bytes, 1), 1);
  ASSERT_EQ(read(pipeEnds[0], bytes + 1, 1), 1);
  int damaged = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  int reads = 0;
  while (std::chrono::steady_clock::now() < until) {
    const std::vector<std::int32_t> now = wholeRecord();
    if (now != records[0] && now != records[1]) ++damaged;
    ++reads;
  }
  for (pid_t child : children) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  EXPECT_EQ(damaged, 0) << "of " << reads << " reads";
}

// Temporary files of killed writers are removed; those of a running writer, other names, and
// anything that is not a plain file stay.
TEST_F(SettingsTest, LeftoversOfKilledSavesAreRemovedAndNothingElse) {
  const auto deadPid = []() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return std::to_string(child);
  };
  const pid_t running = fork();
  if (running == 0) {
    pause();
    _exit(0);
  }
  const fs::path replays = dir / "replays";
  fs::create_directories(replays);
  const std::string save = "kubelo.sav.";
  const std::string dead[4] = {deadPid(), deadPid(), deadPid(), deadPid()};
  struct Case {
    fs::path path;
    bool removed;
  };
  const std::vector<Case> cases = {
      {dir / (save + dead[0] + ".tmp"), true},
      {dir / (save + std::to_string(running) + ".tmp"), false},  // a copy of the game saving now
      {dir / ("other.sav." + dead[0] + ".tmp"), false},
      {dir / (save + "12x.tmp"), false},
      {dir / (save + dead[1] + ".tmp.bak"), false},
      {dir / "kubelo.sav", false},
      {replays / ("20261214-101010-endless.kbr." + dead[2] + ".tmp"), true},
      {replays / ("20261214-101010-endless.kbr." + std::to_string(running) + ".tmp"), false},
      {replays / "20261214-101010-endless.kbr", false},
      {replays / ("notes.txt." + dead[2] + ".tmp"), false},
  };
  for (const Case& c : cases) std::ofstream(c.path) << "x";
  // A folder and a link of the pattern are not plain files.
  fs::create_directories(dir / (save + dead[3] + ".tmp"));
  fs::create_symlink(dir / "kubelo.sav", replays / ("a.kbr." + dead[3] + ".tmp"));

  removeLeftoverTemporaries(settingsFilePath);
  removeLeftoverTemporariesIn(replays.string(), ".kbr");
  for (const Case& c : cases) EXPECT_EQ(!fs::exists(c.path), c.removed) << c.path;
  EXPECT_TRUE(fs::is_directory(dir / (save + dead[3] + ".tmp")));
  EXPECT_TRUE(fs::is_symlink(replays / ("a.kbr." + dead[3] + ".tmp")));
  EXPECT_TRUE(fs::exists(dir / "kubelo.sav"));
  kill(running, SIGKILL);
  waitpid(running, nullptr, 0);
}

}  // namespace
