// The boot scene: loads everything behind the logo, reads the save file, applies the
// volumes, holds the logo and fades to the title.
#include <cstdio>
#include <string>

#include "app/assets.h"
#include "app/fade.h"
#include "app/frame.h"
#include "app/music.h"
#include "app/pacing.h"
#include "app/scene.h"
#include "app/scenes.h"
#include "app/settings.h"
#include "board/board.h"
#include "platform/platform.h"

AssetTable assets{};

namespace {

constexpr const char* kFontFile = "dat/kubelo_c.pak";
constexpr const char* kFontFace = "うずらフォント";

struct BootScene {
  std::int32_t state;
  std::int32_t holdStart;
};
BootScene g_boot{};

int loadImage(const char* file) {
  const std::string path = std::string("dat/kubelo_a\\") + file;
  return LoadGraph(path.c_str(), 0);
}

struct ImageFile {
  const char* file;
  std::int32_t AssetTable::*slot;
};

// Single pictures, in loading order, in the groups the catalogue loads them.
constexpr ImageFile kFirstImages[] = {
    {"back.png", &AssetTable::back},
    {"back1.png", &AssetTable::back1},
    {"back2.png", &AssetTable::back2},
    {"1p_waku.png", &AssetTable::frame1p},
    {"2p_waku.png", &AssetTable::frame2p},
    {"1p_daradara.png", &AssetTable::frameEndless},
    {"1p_life.png", &AssetTable::life1p},
    {"2p_life.png", &AssetTable::life2p},
    {"ThankYou.png", &AssetTable::thankYou},
    {"life.png", &AssetTable::lifeGauge},
    {"Tback.png", &AssetTable::titleBack},
    {"Tobj.png", &AssetTable::titleObject},
    {"Tple.png", &AssetTable::titlePrompt},
    {"Tlogo.png", &AssetTable::titleLogo},
};

constexpr ImageFile kMenuImages[] = {
    {"opber.png", &AssetTable::optionBar},
    {"opkaba.png", &AssetTable::optionPanel},
    {"menu_p1.png", &AssetTable::menuOnePlayer},
    {"menu_p2.png", &AssetTable::menuTwoPlayers},
    {"menu_op.png", &AssetTable::menuOptions},
    {"menu_en.png", &AssetTable::menuEnd},
    {"menu_csr.png", &AssetTable::menuCursor},
    {"Pready.png", &AssetTable::ready},
    {"Pstart.png", &AssetTable::start},
};

constexpr ImageFile kSelectImages[] = {
    {"CHback.png", &AssetTable::selectBack},
    {"CHflame.png", &AssetTable::selectFlame},
    {"CHbase.png", &AssetTable::selectBase},
    {"CHwaku1P.png", &AssetTable::selectFrame1p},
    {"CHwaku2P.png", &AssetTable::selectFrame2p},
    {"CHlevel.png", &AssetTable::selectLevel},
    // The computer opponent's frame and plate.
    {"CHwakuCPU.png", &AssetTable::selectFrameCpu},
    {"CHcpu.png", &AssetTable::selectCpuPlate},
};

constexpr ImageFile kOverlayImages[] = {
    {"pausewaku.png", &AssetTable::pauseWindow},
    {"pausecsr.png", &AssetTable::pauseCursor},
    {"Goverwaku.png", &AssetTable::gameOverWindow},
    {"Govercsr.png", &AssetTable::gameOverCursor},
    {"Gover.png", &AssetTable::gameOver},
};

// The portrait files and the stand-picture files name three characters differently.
constexpr const char* kPortraitFiles[10] = {"CHpira.png",  "CHtosu.png",   "CHreno.png",  "CHkolvas.png",
                                            "CHdumaris.png", "CHsebilo.png", "CHfenna.png", "CHlottu.png",
                                            "CHwarube.png", "CHquenda.png"};
constexpr const char* kStandNames[10] = {"pira",   "tosu",  "reno",  "kolva",  "dumari",
                                         "sebilo", "fenna", "lottu", "warube", "quendi"};

template <std::size_t N>
void loadImages(const ImageFile (&files)[N]) {
  for (const ImageFile& f : files) assets.*(f.slot) = loadImage(f.file);
}

void loadCellImages() {
  // Every empty-cell slot shows the same picture; one load serves all 160 of them.
  const int empty = loadImage("nulb.png");
  for (int row = 0; row < 32; ++row)
    for (int frame = 0; frame < 5; ++frame) assets.cellImages[row][frame] = empty;
  char name[32];
  for (int colour = 0; colour < 4; ++colour) {
    for (int frame = 0; frame < 5; ++frame) {
      std::snprintf(name, sizeof name, "blk0%d%c.png", colour, 'a' + frame);
      assets.cellImages[32 + colour][frame] = loadImage(name);
    }
  }
  for (int face = 0; face < 16; ++face) {
    for (int frame = 0; frame < 5; ++frame) {
      std::snprintf(name, sizeof name, "ch%02d%c.png", face, 'a' + frame);
      assets.cellImages[64 + face][frame] = loadImage(name);
    }
  }
  assets.boardMarker = loadImage("mani.png");
  assets.boardFlash = loadImage("whitebl.png");
}

}  // namespace

void loadFadeImages() {
  assets.fadeBlack = loadImage("Fblack.png");
  fadeCount = 0;
}

void setupFonts() {
  privateFontPath = kFontFile;
  registerPrivateFont(privateFontPath.c_str());
  assets.fontLarge = CreateFontToHandle(kFontFace, 32, -1, FONTTYPE_ANTIALIASING_EDGE, -1, -1, 0, -1);
  assets.fontSmall = CreateFontToHandle(kFontFace, 16, -1, FONTTYPE_ANTIALIASING_EDGE, -1, -1, 0, -1);
  assets.fontMedium = CreateFontToHandle(kFontFace, 28, -1, FONTTYPE_ANTIALIASING_EDGE, -1, -1, 0, -1);
  ChangeFont(kFontFace, -1);
  ChangeFontType(FONTTYPE_ANTIALIASING_EDGE);
  SetFontThickness(6);
  SetFontSize(32);
}

void loadCatalogue() {
  loadImages(kFirstImages);
  loadCellImages();
  loadImages(kMenuImages);
  loadImages(kSelectImages);
  char name[32];
  for (int i = 0; i < 10; ++i) assets.portraits[i] = loadImage(kPortraitFiles[i]);
  for (int i = 0; i < 10; ++i) {
    for (int pose = 0; pose < 4; ++pose) {
      std::snprintf(name, sizeof name, "%s%03d.png", kStandNames[i], pose);
      assets.standImages[i][pose] = loadImage(name);
    }
  }
  loadImages(kOverlayImages);
  for (int i = 0; i < 10; ++i) {
    std::snprintf(name, sizeof name, "stagech%d.png", i);
    assets.stageIntro[i] = loadImage(name);
  }
  for (int i = 0; i < 10; ++i) {
    std::snprintf(name, sizeof name, "stagechn%d.png", i);
    assets.stageIntroName[i] = loadImage(name);
  }
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 6; ++j) {
      std::snprintf(name, sizeof name, "st%02d_%02d.png", i, j);
      assets.stageFaces[i][j] = loadImage(name);
    }
  }
  assets.hitFlash = loadImage("Fl.png");

  // The run's defaults; the save file read next replaces the persisted ones.
  settings.p1UsesJoypad = 0;
  assets.textColour = GetColor(254, 254, 254);
  assets.accentColour = GetColor(254, 1, 1);
  musicMix.normalVolume = 0.0;
  musicMix.hurriedVolume = 0.0;
  settings.bgmVolume = 10;
  settings.seVolume = 3;
  resetKeyConfig();
  const std::int32_t seed = GetNowCount() % 100000;
  boards[0].seed = seed;
  boards[1].seed = seed;
  boards[0].state = 0;
  boards[1].state = 0;
  resetSceneStates();
}

void bootScene() {
  switch (g_boot.state) {
    case 0:
      g_boot.holdStart = 0;
      assets.logo = loadImage("logo.png");
      loadSounds();
      loadFadeImages();
      setupFonts();
      framePacer.windowFrame = 0;
      quitRequested = 0;
      g_boot.state = 1;
      break;
    case 1:
      DrawGraph(0, 0, assets.logo, 0);
      if (screenFade(60, assets.fadeBlack, 255.0f, 0.0f) == 1) {
        g_boot.holdStart = GetNowCount();
        g_boot.state = 2;
      }
      break;
    case 2:
      loadCatalogue();
      loadSettings();
      g_boot.state = 3;
      DrawGraph(0, 0, assets.logo, 0);
      applyVolumes();
      break;
    case 3:
      DrawGraph(0, 0, assets.logo, 0);
      if (GetNowCount() - g_boot.holdStart > 2000) g_boot.state = 4;
      break;
    case 4:
      DrawGraph(0, 0, assets.logo, 0);
      if (screenFade(60, assets.fadeBlack, 0.0f, 255.0f) == 1) SceneId = Title;
      break;
    default:
      reportBadState();
      break;
  }
}

void resetBootScene() { g_boot = BootScene{}; }
