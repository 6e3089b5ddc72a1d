// The game in English, run headless through every screen from a cold start with the game's own
// data and font: no Japanese text is drawn (the language line, which names both, aside), and no
// picture that carries Japanese words (as the picture generator lists them beside the pictures;
// the title logo, the game's name, aside): every one the Japanese runs draw has its English twin.
// Every text lies inside its frame (measured from the font as drawn: the screen, the menus'
// panel, the versus mode's centre column, the one-player score panel), and no two texts of one
// picture overlap. A table of screens names texts each must show in English, so that a screen
// that was not reached fails too. The same screens in Japanese must fit their frames as well.
// With keys remapped, the texts and pictures that name a key name the mapped one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/frame.h"
#include "app/scene.h"
#include "input/game_input_script.h"
#include "input/input.h"
#include "modes/bots.h"
#include "modes/stage.h"
#include "online/online.h"
#include "platform/harness.h"
#include "platform/platform.h"
#include "services/settings.h"
#include "services/texts.h"
#include "services/user_settings.h"

namespace {

namespace fs = std::filesystem;

bool hasJapanese(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    char32_t cp = c;
    std::size_t n = 1;
    if (c >= 0xF0 && i + 3 < text.size()) {
      cp = (c & 0x07u) << 18 | (text[i + 1] & 0x3Fu) << 12 | (text[i + 2] & 0x3Fu) << 6 | (text[i + 3] & 0x3Fu);
      n = 4;
    } else if (c >= 0xE0 && i + 2 < text.size()) {
      cp = (c & 0x0Fu) << 12 | (text[i + 1] & 0x3Fu) << 6 | (text[i + 2] & 0x3Fu);
      n = 3;
    } else if (c >= 0xC0 && i + 1 < text.size()) {
      cp = (c & 0x1Fu) << 6 | (text[i + 1] & 0x3Fu);
      n = 2;
    }
    // Kana, CJK ideographs, fullwidth forms, the ideographic space and punctuation.
    if ((cp >= 0x3000 && cp <= 0x30FF) || (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xFF00 && cp <= 0xFFEF)) return true;
    i += n;
  }
  return false;
}

struct Box {
  int x, y, w, h;
  std::string text;
};

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream s(line);
  std::string field;
  while (std::getline(s, field, '\t')) fields.push_back(field);
  return fields;
}

// What one run found wrong, and the texts and pictures it drew.
struct Findings {
  std::vector<std::string> problems;
  std::set<std::string> texts;
  std::set<std::string> pictures;
};

// The pictures whose words (gen/kubelo_a-words.tsv, one line per picture: its name and its
// texts, tab-separated) are partly Japanese, with those words.
std::map<std::string, std::string> picturesWithJapanese() {
  std::map<std::string, std::string> found;
  std::ifstream in(fs::path(KUBELO_BINARY_DIR) / "gen" / "kubelo_a-words.tsv");
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = split(line);
    for (std::size_t i = 1; i < f.size(); ++i)
      if (hasJapanese(f[i])) found[f[0]] += " " + f[i];
  }
  // The title logo is the game's name, with its Latin spelling on the ribbon under it.
  found.erase("Tlogo.png");
  return found;
}
const std::set<std::string> kPictureOperations = {"DrawGraph", "DrawRotaGraph", "DrawModiGraph"};

// Reads the draw log's new lines after each pass while the fonts are alive: measures every
// text and checks it against the frames of the picture it belongs to.
class TextChecker {
 public:
  TextChecker(std::FILE* log, Language language, const std::map<std::string, std::string>& japanesePictures)
      : log_(log), language_(language), japanesePictures_(japanesePictures) {}

  void readNewLines() {
    std::fflush(log_);
    std::fseek(log_, static_cast<long>(offset_), SEEK_SET);
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, log_)) {
      std::string line = buffer;
      offset_ += line.size();
      if (!line.empty() && line.back() == '\n') line.pop_back();
      take(line);
    }
    finishPass();
  }

  Findings findings;

 private:
  void take(const std::string& line) {
    const std::vector<std::string> f = split(line);
    if (f.size() < 5) return;
    if (f[0] != pass_) {
      finishPass();
      pass_ = f[0];
    }
    const std::string& op = f[1];
    if (kPictureOperations.count(op)) {
      findings.pictures.insert(f[2]);
      const auto japanese = japanesePictures_.find(f[2]);
      if (language_ == Language::English && japanese != japanesePictures_.end())
        findings.problems.push_back("pass " + f[0] + ": a picture with Japanese words in English: " + f[2] + " (" +
                                    japanese->second + " )");
    }
    if (op == "DrawGraph" && f[2] == "opkaba.png") panel_ = true;
    if (op == "DrawGraph" && f[2] == "2p_waku.png") centreColumn_ = true;
    if (op == "DrawGraph" && (f[2] == "1p_waku.png" || f[2] == "1p_daradara.png")) scorePanel_ = true;
    int font = -1;
    if (op == "DrawString" || op == "DrawFormatString") font = 0;
    if ((op == "DrawStringToHandle" || op == "DrawFormatStringToHandle") && f.size() > 6)
      font = std::atoi(f[6].c_str());
    if (font < 0) return;
    const std::string& text = f[2];
    findings.texts.insert(text);
    Box b{std::atoi(f[3].c_str()), std::atoi(f[4].c_str()), 0, 0, text};
    if (!GetDrawStringSizeToHandle(text.c_str(), font, b.w, b.h)) return;
    if (language_ == Language::English && hasJapanese(text) && text.find("Language") == std::string::npos)
      findings.problems.push_back("Japanese text in English: " + text);
    boxes_.push_back(b);
  }

  void finishPass() {
    for (const Box& b : boxes_) {
      const std::string where = "pass " + pass_ + " \"" + b.text + "\" at " + std::to_string(b.x) + "," +
                                std::to_string(b.y) + " size " + std::to_string(b.w) + "x" + std::to_string(b.h);
      if (b.x < 0 || b.y < 0 || b.x + b.w > 800 || b.y + b.h > 600)
        findings.problems.push_back("off the screen: " + where);
      else if (panel_ && (b.x < 16 || b.x + b.w > 784 || b.y < 24 || b.y + b.h > 576))
        findings.problems.push_back("outside the menu panel: " + where);
      else if (centreColumn_ && b.x >= 300 && b.x < 500 && b.x + b.w > 500)
        findings.problems.push_back("outside the centre column: " + where);
      else if (scorePanel_ && b.x >= 288 && b.x < 516 && b.y < 200 && b.x + b.w > 516)
        findings.problems.push_back("outside the score panel: " + where);
    }
    // Texts of one picture do not run into each other (the cursor arrow stands against its line).
    for (std::size_t i = 0; i < boxes_.size(); ++i)
      for (std::size_t j = i + 1; j < boxes_.size(); ++j) {
        const Box& a = boxes_[i];
        const Box& c = boxes_[j];
        if (a.text == "→" || c.text == "→") continue;
        const int overlapX = std::min(a.x + a.w, c.x + c.w) - std::max(a.x, c.x);
        const int overlapY = std::min(a.y + a.h, c.y + c.h) - std::max(a.y, c.y);
        if (overlapX > 4 && overlapY > std::min(a.h, c.h) / 3)
          findings.problems.push_back("pass " + pass_ + ": \"" + a.text + "\" runs into \"" + c.text + "\"");
      }
    boxes_.clear();
    panel_ = false;
    centreColumn_ = false;
    scorePanel_ = false;
  }

  std::FILE* log_;
  Language language_;
  const std::map<std::string, std::string>& japanesePictures_;
  std::size_t offset_ = 0;
  std::string pass_;
  std::vector<Box> boxes_;
  bool panel_ = false;
  bool centreColumn_ = false;
  bool scorePanel_ = false;
};

struct Screen {
  const char* name;
  std::string script;  // a file of tests/ or the events themselves
  int frames;
  int bot;  // the computer plays player 1 (-1: nobody)
  std::vector<std::string> shows;
  // When not 0: the scene the logo hands over to, entered in this mode state.
  std::int32_t scene = 0;
  std::int32_t modeState = 0;
  bool joypad1 = false;  // the save file lets player 1 play on joypad 1
};

class LanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(fs::path(KUBELO_BINARY_DIR) / "dat" / "kubelo_c.pak"))
      GTEST_SKIP() << "the game's data is not built";
    ASSERT_EQ(chdir(KUBELO_BINARY_DIR), 0);
    dir_ = fs::temp_directory_path() / ("kubelo_language_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    settingsFilePath = (dir_ / "kubelo.sav").string();
  }
  void TearDown() override {
    gameLanguage = Language::Japanese;
    userSettings.keyboard[0] = kDefaultKeyboardKeys[0];
    userSettings.keyboard[1] = kDefaultKeyboardKeys[1];
    setBot(0, -1);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  Findings run(const Screen& screen, Language language) {
    fs::path script = fs::path(KUBELO_TEST_SOURCE_DIR) / screen.script;
    if (!fs::exists(script)) {
      script = dir_ / "script.txt";
      std::ofstream(script) << screen.script;
    }
    fs::remove(settingsFilePath);
    if (screen.joypad1) {
      settings = Settings{};
      resetKeyConfig();
      settings.p1UsesJoypad = 1;
      settingsLoaded = true;
      saveSettings();
    }
    PlatformConfig config;
    config.headless = true;
    config.scriptedInput = true;
    platformConfigure(config);
    std::string error;
    std::unique_ptr<GameInputScript> input = loadGameInputScript(script.string(), error);
    EXPECT_TRUE(input) << error;
    std::FILE* log = std::tmpfile();
    setDrawLog(log);
    TextChecker checker(log, language, japanesePictures_);
    gameLanguage = language;
    setBot(0, screen.bot);
    RunOptions options;
    options.frames = screen.frames;
    if (screen.scene != 0) options.startScene = screen.scene;
    bool entered = false;
    options.feedInput = [&](int pass) {
      checker.readNewLines();
      if (screen.scene != 0 && !entered && SceneId == screen.scene) {
        ModeState = screen.modeState;
        entered = true;
      }
      if (input) input->apply(pass);
    };
    EXPECT_EQ(runGame(options), 0);
    setDrawLog(nullptr);
    std::fclose(log);
    setBot(0, -1);
    return checker.findings;
  }

  fs::path dir_;
  const std::map<std::string, std::string> japanesePictures_ = picturesWithJapanese();
};

TEST_F(LanguageTest, EveryScreenSpeaksEnglishAndEveryTextFitsItsFrame) {
  OnlineOptions online;
  online.loopbackOnly = true;
  onlineConfigure(online);
  const std::string toOptions = "280 z +\n281 z -\n300 down +\n301 down -\n305 z +\n306 z -\n";
  const Screen screens[] = {
      {"the logo and the title's prompt", "# the title\n", 320, -1, {"Z"}},
      {"options and joypad buttons",
       "scripts/options_and_keyconfig.txt",
       800,
       -1,
       {"Music", "Effects", "1P joypad buttons", "2P joypad buttons", "1P joypad", "Back", "English", "Keyboard keys",
        "2P joypad buttons", "Save"}},
      {"keyboard keys",
       toOptions + "320 up +\n321 up -\n330 z +\n331 z -\n340 z +\n341 z -\n350 key:30 +\n351 key:30 -\n400 key:1 "
                   "+\n401 key:1 -\n",
       420,
       -1,
       {"Keyboard keys", "Up", "Confirm", "Pause", "Space", "Press the key for Right", "Cancel"}},
      {"setup menus and the endless mode",
       "scripts/menus_to_endless.txt",
       800,
       -1,
       {"Stage mode", "Endless mode", "EASY", "Random", "Tsumiage no Uta", "CHAIN"}},
      {"stage mode with its results",
       "replays/stage.txt",
       4700,
       3,
       {"Clear bonus", "Level  EASY", "Stage 1 cleared", "CHAIN"}},
      {"versus: select, life, music, match, pause, game over",
       "replays/versus.txt",
       2600,
       -1,
       {"Life", "Music", "1P: ← → ↓ move", "2P: J L K move", "Space: let the CPU play 2P", "CHAIN"}},
      {"online menu, waiting host, typing an address",
       "280 z +\n281 z -\n300 right +\n301 right -\n310 right +\n311 right -\n320 z +\n321 z -\n340 z +\n341 z -\n"
       "380 x +\n381 x -\n400 down +\n401 down -\n410 z +\n411 z -\n420 key:2 +\n421 key:2 -\n430 key:28 +\n431 key:28 "
       "-\n",
       460,
       -1,
       {"Online Match", "Host a match", "Join a match", "Waiting for the other player…", "Host address:port"}},
      {"credits and the closing picture",
       "300 z +\n301 z -\n450 z +\n451 z -\n600 z +\n601 z -\n",
       700,
       -1,
       {"Design and programming", "The Kubelo team"},
       StageMode,
       StageCreditsIn},
  };
  ASSERT_FALSE(japanesePictures_.empty()) << "no list of the pictures' words";
  std::set<std::string> drawnInJapanese;
  for (const Screen& screen : screens) {
    SCOPED_TRACE(screen.name);
    const Findings found = run(screen, Language::English);
    for (const std::string& problem : found.problems) ADD_FAILURE() << problem;
    for (const std::string& text : screen.shows)
      EXPECT_TRUE(found.texts.count(text)) << "never drew \"" << text << "\"";
    // The same screens in Japanese fit their frames too.
    const Findings japanese = run(screen, Language::Japanese);
    for (const std::string& problem : japanese.problems) ADD_FAILURE() << "Japanese: " << problem;
    drawnInJapanese.insert(japanese.pictures.begin(), japanese.pictures.end());
  }
  // The screens visited show every picture with Japanese words, so English was checked on each.
  for (const auto& [picture, words] : japanesePictures_)
    EXPECT_TRUE(drawnInJapanese.count(picture)) << "no screen shows " << picture << " (" << words << " )";
  onlineConfigure(OnlineOptions{});
}

// Player 1 plays on R and F (up and down), W (decide), Q (cancel) and Tab (pause), player 2
// decides with Y: every hint that names one of these keys, written or laid over a picture, names
// the mapped key, in both languages; with player 1 on joypad 1, the title names its button.
TEST_F(LanguageTest, TextsAndPicturesNameTheKeysAsMapped) {
  OnlineOptions online;
  online.loopbackOnly = true;
  onlineConfigure(online);
  userSettings.keyboard[0].up = 19;
  userSettings.keyboard[0].down = 33;
  userSettings.keyboard[0].decide = 17;
  userSettings.keyboard[0].cancel = 16;
  userSettings.keyboard[0].pause = 15;
  userSettings.keyboard[1].decide = 21;
  auto press = [&](int pass, const std::string& control) {
    return std::to_string(pass) + " " + control + " +\n" + std::to_string(pass + 1) + " " + control + " -\n";
  };
  struct Case {
    Screen screen;
    std::vector<std::string> japanese;  // the English ones are in the screen
  };
  const Case cases[] = {
      {{"the title's prompt", "# the title\n", 320, -1, {"W"}}, {"W"}},
      {{"the character select against the CPU",
        press(280, "key:17") + press(300, "right") + press(305, "key:17"),
        340,
        -1,
        {"Tab: let a person play 2P", "2P: press Y to join"}},
       {"Tab：2Pをひとにもどす", "2Pのキー Y で2Pに入る"}},
      {{"the pause window in the endless mode",
        press(280, "key:17") + press(290, "key:17") + press(300, "key:33") + press(305, "key:17") +
            press(310, "key:17") + press(315, "key:17") + press(600, "key:15"),
        650,
        -1,
        {"R/F select    W confirm"}},
       {"R/F えらぶ　　W けってい"}},
      {{"a host waiting online",
        press(280, "key:17") + press(300, "right") + press(310, "right") + press(320, "key:17") + press(340, "key:17"),
        400,
        -1,
        {"Q: cancel"}},
       {"Q：やめる"}},
      {{"the title's prompt with player 1 on joypad 1", press(10, "pad1:20"), 320, -1, {"button 2"}, 0, 0, true},
       {"ボタン2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen.name);
    const Findings english = run(c.screen, Language::English);
    for (const std::string& text : c.screen.shows)
      EXPECT_TRUE(english.texts.count(text)) << "never drew \"" << text << "\"";
    const Findings japanese = run(c.screen, Language::Japanese);
    for (const std::string& text : c.japanese)
      EXPECT_TRUE(japanese.texts.count(text)) << "never drew \"" << text << "\"";
  }
  onlineConfigure(OnlineOptions{});
}

}  // namespace
