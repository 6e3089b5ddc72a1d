// The save file: layout, short and missing files, a folder that cannot be written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/frame.h"
#include "app/input.h"
#include "app/settings.h"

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
  EXPECT_FALSE(fs::exists(settingsFilePath + ".tmp"));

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
  fs::create_directory(settingsFilePath + ".tmp");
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

}  // namespace
