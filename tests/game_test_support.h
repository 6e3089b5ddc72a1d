/*
 * Brings up the headless platform once for a whole test program and fills the game's asset table,
 * so that scenes can draw and play sounds without any of the real data. Including the header is
 * enough, because an inline variable at namespace scope registers the environment with GoogleTest.
 * Its set-up starts the platform, connects the boards, then gives the table's slots tiny images
 * and silent sounds registered under file names. Those names are what tests compare: drawLogOf
 * runs a piece of code with the draw log sent to a temporary file and returns the logged
 * operations as strings.
 */
#pragma once
// Set-up for tests of scenes and overlays: a headless platform, stand-in pictures and sounds
// named as the game's files (so draw logs and traces read as in the game), and a draw-log
// capture.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "headless_support.h"
#include "input/input.h"
#include "platform/harness.h"
#include "platform/platform.h"
#include "services/assets.h"
#include "services/board_hooks.h"

class HeadlessGameEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    startHeadlessPlatform();
    connectBoardsToGame();
    // Starts from a default table, so a slot that is not filled below keeps its default value.
    assets = AssetTable{};
    char name[32];
    for (int colour = 0; colour < 4; ++colour)
      for (int frame = 0; frame < 5; ++frame) {
        // Colours take rows 32 to 35 and frames become the letters a to e: colour 2, frame 3 gives
        // "blk02d.png" in cellImages[34][3].
        std::snprintf(name, sizeof name, "blk0%d%c.png", colour, 'a' + frame);
        assets.cellImages[32 + colour][frame] = picture(name);
      }
    for (int face = 0; face < 16; ++face)
      for (int frame = 0; frame < 5; ++frame) {
        // Faces take rows 64 to 79 with a two-digit number: face 11, frame 0 is "ch11a.png" in row
        // 75.
        std::snprintf(name, sizeof name, "ch%02d%c.png", face, 'a' + frame);
        assets.cellImages[64 + face][frame] = picture(name);
      }
    // One handle is shared by all 160 cells of rows 0 to 31, so the log shows the same name
    // whichever of them is drawn.
    const int empty = picture("nulb.png");
    for (int row = 0; row < 32; ++row)
      for (int frame = 0; frame < 5; ++frame) assets.cellImages[row][frame] = empty;
    assets.boardMarker = picture("mani.png");
    assets.boardFlash = picture("whitebl.png");
    assets.fadeBlack = picture("Fblack.png");
    assets.ready = picture("Pready.png");
    assets.start = picture("Pstart.png");
    assets.pauseWindow = picture("pausewaku.png");
    assets.pauseCursor = picture("pausecsr.png");
    assets.gameOver = picture("Gover.png");
    assets.gameOverWindow = picture("Goverwaku.png");
    assets.gameOverCursor = picture("Govercsr.png");
    assets.titleBack = picture("Tback.png");
    assets.titleObject = picture("Tobj.png");
    assets.titleLogo = picture("Tlogo.png");
    assets.titlePrompt = picture("Tple.png");
    assets.menuOnePlayer = picture("menu_p1.png");
    assets.menuTwoPlayers = picture("menu_p2.png");
    assets.menuOptions = picture("menu_op.png");
    assets.menuEnd = picture("menu_en.png");
    assets.menuCursor = picture("menu_csr.png");
    assets.optionPanel = picture("opkaba.png");
    assets.optionBar = picture("opber.png");
    assets.back1 = picture("back1.png");
    assets.frameEndless = picture("1p_daradara.png");
    // Character select and versus.
    assets.selectBack = picture("CHback.png");
    assets.selectFlame = picture("CHflame.png");
    assets.selectBase = picture("CHbase.png");
    assets.selectFrame1p = picture("CHwaku1P.png");
    assets.selectFrame2p = picture("CHwaku2P.png");
    assets.selectLevel = picture("CHlevel.png");
    assets.selectFrameCpu = picture("CHwakuCPU.png");
    assets.selectCpuPlate = picture("CHcpu.png");
    // Stage mode.
    assets.back = picture("back.png");
    assets.frame1p = picture("1p_waku.png");
    assets.life1p = picture("1p_life.png");
    assets.thankYou = picture("ThankYou.png");
    const char* standNames[10] = {"pira",   "tosu",  "reno",  "kolva",  "dumari",
                                  "sebilo", "fenna", "lottu", "warube", "quendi"};
    for (int i = 0; i < 10; ++i) {
      // The order of standNames fixes the index used by the portraits, stand images and stage
      // pictures alike. For i = 0 the names are "CHpira.png", "pira000.png" to "pira003.png",
      // "stagech0.png", "stagechn0.png" and "st00_00.png" to "st00_05.png".
      std::snprintf(name, sizeof name, "CH%s.png", standNames[i]);
      assets.portraits[i] = picture(name);
      for (int pose = 0; pose < 4; ++pose) {
        std::snprintf(name, sizeof name, "%s%03d.png", standNames[i], pose);
        assets.standImages[i][pose] = picture(name);
      }
      std::snprintf(name, sizeof name, "stagech%d.png", i);
      assets.stageIntro[i] = picture(name);
      std::snprintf(name, sizeof name, "stagechn%d.png", i);
      assets.stageIntroName[i] = picture(name);
      for (int level = 0; level < 6; ++level) {
        std::snprintf(name, sizeof name, "st%02d_%02d.png", i, level);
        assets.stageFaces[i][level] = picture(name);
      }
    }
    assets.back2 = picture("back2.png");
    assets.frame2p = picture("2p_waku.png");
    assets.life2p = picture("2p_life.png");
    assets.lifeGauge = picture("life.png");
    assets.hitFlash = picture("Fl.png");
    // Slots 0 and 2 carry the same file name, so a trace by name cannot tell them apart. Slot 5
    // has no file and is skipped, which leaves its default in the table.
    const char* effects[11] = {"se2.wav", "se1.wav", "se2.wav", "se3.wav", "se4.wav", nullptr,
                               "se6.wav", "se7.wav", "se8.wav", "se9.wav", "se10.wav"};
    for (int slot = 0; slot < 11; ++slot)
      if (effects[slot]) assets.seSlots[slot] = registerSilentSound(effects[slot]);
    const char* music[5][2] = {{"tumi.ogg", "tumiH.ogg"},
                               {"marsh.ogg", "marshH.ogg"},
                               {"panic.ogg", "panicH.ogg"},
                               {"kaze.ogg", "kazeH.ogg"},
                               {"yunagi.ogg", "yunagiH.ogg"}};
    for (int i = 0; i < 5; ++i) {
      assets.bgm[i].normal = registerSilentSound(music[i][0]);
      assets.bgm[i].hurried = registerSilentSound(music[i][1]);
    }
    assets.titleMusic = registerSilentSound("title.ogg");
    assets.textColour = GetColor(254, 254, 254);
    assets.accentColour = GetColor(254, 1, 1);
  }

  void TearDown() override { GameLib_End(); }

  static int picture(const char* name) {
    const std::uint32_t px[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    return createImageFromPixels(px, 2, 2, name);
  }
};

// Being inline, the variable is a single object even when several test sources include this
// header, so the environment is registered once. GoogleTest takes ownership of the pointer and
// deletes it.
inline ::testing::Environment* const headlessGameEnvironment =
    ::testing::AddGlobalTestEnvironment(new HeadlessGameEnvironment);

// Captures the draw log of whatever runs inside `body`, one string per drawing operation,
// without the pass number.
template <typename F>
std::vector<std::string> drawLogOf(F&& body) {
  std::FILE* log = std::tmpfile();
  setDrawLog(log);
  body();
  // The log is detached before the file is read and closed, so later drawing neither adds to it
  // nor writes to a closed file.
  setDrawLog(nullptr);
  std::rewind(log);
  std::vector<std::string> lines;
  char line[1024];
  while (std::fgets(line, sizeof line, log)) {
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    // The pass number ends at the first tab, and only that tab is cut: later tabs stay in the
    // text. A line without a tab is kept whole.
    const auto tab = text.find('\t');
    lines.push_back(tab == std::string::npos ? text : text.substr(tab + 1));
  }
  std::fclose(log);
  return lines;
}
