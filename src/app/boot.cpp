// The boot scene: loads everything behind the logo, reads the save file, applies the
// volumes, holds the logo and fades to the title.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/frame.h"
#include "app/pacing.h"
#include "app/scenes.h"
#include "board/board.h"
#include "input/input.h"
#include "match/whole_file.h"
#include "platform/platform.h"
#include "records/profile.h"
#include "records/replay.h"
#include "services/assets.h"
#include "services/fade.h"
#include "services/music.h"
#include "services/scene_state.h"
#include "services/settings.h"
#include "services/texts.h"

namespace {

constexpr const char* kFontFile = "dat/kubelo_c.pak";
constexpr const char* kFontFace = "うずらフォント";

// Walks through five states, one bootScene call per pass: 0 loads what the logo needs and starts
// the decoding, 1 fades in, 2 collects the catalogue and the save file, 3 waits out the hold, 4
// fades out to the title. A changed state takes effect on the next pass.
struct BootScene {
  std::int32_t state;
  // GetNowCount value at the end of the fade-in. State 3 measures from here, so the time state 2
  // spends loading counts towards the hold.
  std::int32_t holdStart;
  double loadStart;  // wall clock (ms) when state 0 began loading, for --profile
  double stateZeroEnd;
};
BootScene g_boot{};

// The boot's loading costs for --profile: everything was ready when both the main thread's
// loading of state 0 and the decoding of the pictures were done.
void noteLoadingDone(double handOverStart, double handOverEnd) {
  // The decoding runs beside state 0's own loading, so the total takes the later end and not the
  // sum. With loadStart 100, decoding 900 and stateZeroEnd 700, decodedAt is 1000 and totalMs is
  // 900.
  const double decoding = preloadGraphsMs();
  bootCosts.picturesMs = decoding;
  bootCosts.waitMs = handOverEnd - handOverStart;
  const double decodedAt = g_boot.loadStart + decoding;
  bootCosts.totalMs = std::max(g_boot.stateZeroEnd, decodedAt) - g_boot.loadStart;
}

// The backslash separates the archive, named without its extension, from the file inside it;
// startUp has set that extension to pak. Both the decoding list and LoadGraph get their paths from
// here, so a picture has the same name in both.
std::string imagePath(const char* file) { return std::string("dat/kubelo_a\\") + file; }

int loadImage(const char* file) { return LoadGraph(imagePath(file).c_str(), 0); }

// Loads a picture file and gives its handle; the catalogue's pictures all go through one.
using ImageLoader = std::function<std::int32_t(const char* file)>;

// A pointer to member names the slot without tying it to one table, so the same rows fill both the
// real assets and the scratch table of catalogueImagePaths.
struct ImageFile {
  const char* file;
  std::int32_t AssetTable::*slot;
};

// Single pictures, in loading order, in the groups the catalogue loads them.
constexpr ImageFile kFirstImages[] = {
    {"back.png", &AssetTable::back},         {"back1.png", &AssetTable::back1},
    {"back2.png", &AssetTable::back2},       {"1p_waku.png", &AssetTable::frame1p},
    {"2p_waku.png", &AssetTable::frame2p},   {"1p_daradara.png", &AssetTable::frameEndless},
    {"1p_life.png", &AssetTable::life1p},    {"2p_life.png", &AssetTable::life2p},
    {"ThankYou.png", &AssetTable::thankYou}, {"life.png", &AssetTable::lifeGauge},
    {"Tback.png", &AssetTable::titleBack},   {"Tobj.png", &AssetTable::titleObject},
    {"Tple.png", &AssetTable::titlePrompt},  {"Tlogo.png", &AssetTable::titleLogo},
};

constexpr ImageFile kMenuImages[] = {
    {"opber.png", &AssetTable::optionBar},       {"opkaba.png", &AssetTable::optionPanel},
    {"menu_p1.png", &AssetTable::menuOnePlayer}, {"menu_p2.png", &AssetTable::menuTwoPlayers},
    {"menu_op.png", &AssetTable::menuOptions},   {"menu_en.png", &AssetTable::menuEnd},
    {"menu_net.png", &AssetTable::menuOnline},   {"menu_csr.png", &AssetTable::menuCursor},
    {"Pready.png", &AssetTable::ready},          {"Pstart.png", &AssetTable::start},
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
    {"pausewaku.png", &AssetTable::pauseWindow},    {"pausecsr.png", &AssetTable::pauseCursor},
    {"Goverwaku.png", &AssetTable::gameOverWindow}, {"Govercsr.png", &AssetTable::gameOverCursor},
    {"Gover.png", &AssetTable::gameOver},
};

// The portrait files and the stand-picture files name three characters differently.
constexpr const char* kPortraitFiles[10] = {"CHpira.png",    "CHtosu.png",   "CHreno.png",  "CHkolvas.png",
                                            "CHdumaris.png", "CHsebilo.png", "CHfenna.png", "CHlottu.png",
                                            "CHwarube.png",  "CHquenda.png"};
// Index i is the same character here as in kPortraitFiles, so an entry added or moved in one list
// has to move in the other.
constexpr const char* kStandNames[10] = {"pira",   "tosu",  "reno",  "kolva",  "dumari",
                                         "sebilo", "fenna", "lottu", "warube", "quendi"};

template <std::size_t N>
void loadImages(AssetTable& table, const ImageFile (&files)[N], const ImageLoader& load) {
  for (const ImageFile& f : files) table.*(f.slot) = load(f.file);
}

void loadCellImages(AssetTable& table, const ImageLoader& load) {
  // Every empty-cell slot shows the same picture; one load serves all 160 of them.
  const int empty = load("nulb.png");
  for (int row = 0; row < 32; ++row)
    for (int frame = 0; frame < 5; ++frame) table.cellImages[row][frame] = empty;
  char name[32];
  // Coloured blocks take rows 32 to 35, with the frame as a letter: colour 2, frame 3 loads
  // blk02d.png into cellImages[34][3].
  for (int colour = 0; colour < 4; ++colour) {
    for (int frame = 0; frame < 5; ++frame) {
      std::snprintf(name, sizeof name, "blk0%d%c.png", colour, 'a' + frame);
      table.cellImages[32 + colour][frame] = load(name);
    }
  }
  // Faces take rows 64 to 79: face 10, frame 4 loads ch10e.png into cellImages[74][4]. Rows 36 to
  // 63 get nothing from this function.
  for (int face = 0; face < 16; ++face) {
    for (int frame = 0; frame < 5; ++frame) {
      std::snprintf(name, sizeof name, "ch%02d%c.png", face, 'a' + frame);
      table.cellImages[64 + face][frame] = load(name);
    }
  }
  table.boardMarker = load("mani.png");
  table.boardFlash = load("whitebl.png");
}

// Every picture of the catalogue, in loading order, into its slot of `table`.
void loadCatalogueImages(AssetTable& table, const ImageLoader& load) {
  // The order and number of loads must not depend on the handles or on the table's contents:
  // catalogueImagePaths runs this with a loader that gives 0 for every file, and the real run has
  // to ask for the same files in the same sequence.
  loadImages(table, kFirstImages, load);
  loadCellImages(table, load);
  loadImages(table, kMenuImages, load);
  loadImages(table, kSelectImages, load);
  char name[32];
  for (int i = 0; i < 10; ++i) table.portraits[i] = load(kPortraitFiles[i]);
  for (int i = 0; i < 10; ++i) {
    for (int pose = 0; pose < 4; ++pose) {
      std::snprintf(name, sizeof name, "%s%03d.png", kStandNames[i], pose);
      table.standImages[i][pose] = load(name);
    }
  }
  loadImages(table, kOverlayImages, load);
  for (int i = 0; i < 10; ++i) {
    std::snprintf(name, sizeof name, "stagech%d.png", i);
    table.stageIntro[i] = load(name);
  }
  for (int i = 0; i < 10; ++i) {
    std::snprintf(name, sizeof name, "stagechn%d.png", i);
    table.stageIntroName[i] = load(name);
  }
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 6; ++j) {
      std::snprintf(name, sizeof name, "st%02d_%02d.png", i, j);
      table.stageFaces[i][j] = load(name);
    }
  }
  table.hitFlash = load("Fl.png");
  // The pictures that carry words, in Japanese (loaded above) and in English.
  table.titlePromptIn[0] = table.titlePrompt;
  // Index 0 is Japanese and 1 English. These copies share the handle loaded earlier, so they have
  // to stay below the loads they copy from; placed above them they would keep the old slot values.
  table.pauseWindowIn[0] = table.pauseWindow;
  table.gameOverWindowIn[0] = table.gameOverWindow;
  table.titlePromptIn[1] = load("Tple_en.png");
  table.pauseWindowIn[1] = load("pausewaku_en.png");
  table.gameOverWindowIn[1] = load("Goverwaku_en.png");
  table.keyCap = load("Tkey.png");
  // Same card order as kMenuCardsEnglish, online last; one index i serves both languages below.
  const std::int32_t menuCards[5] = {table.menuOnePlayer, table.menuTwoPlayers, table.menuOptions, table.menuEnd,
                                     table.menuOnline};
  constexpr const char* kMenuCardsEnglish[5] = {"menu_p1_en.png", "menu_p2_en.png", "menu_op_en.png", "menu_en_en.png",
                                                "menu_net_en.png"};
  for (int i = 0; i < 5; ++i) {
    table.menuCardsIn[0][i] = menuCards[i];
    table.menuCardsIn[1][i] = load(kMenuCardsEnglish[i]);
  }
  table.frameEndlessIn[0] = table.frameEndless;
  table.frameEndlessIn[1] = load("1p_daradara_en.png");
  table.thankYouIn[0] = table.thankYou;
  table.thankYouIn[1] = load("ThankYou_en.png");
  // Online, the Japanese window's words serve as they are.
  table.gameOverWindowOnlineIn[0] = table.gameOverWindow;
  table.gameOverWindowOnlineIn[1] = load("Goverwaku_net_en.png");
}

}  // namespace

// Runs in state 0, since state 1 already fades with this picture while the catalogue waits for
// state 2.
void loadFadeImages() {
  assets.fadeBlack = loadImage("Fblack.png");
  fadeCount = 0;
}

// Registers the font file before any handle is made, since the face name can be found only once
// the font is registered. The path is kept in privateFontPath so that shutDown can remove the
// registration.
void setupFonts() {
  privateFontPath = kFontFile;
  registerPrivateFont(privateFontPath.c_str());
  assets.fontLarge = CreateFontToHandle(kFontFace, 32, -1, FONTTYPE_ANTIALIASING_EDGE, -1, -1, 0, -1);
  assets.fontSmall = CreateFontToHandle(kFontFace, 16, -1, FONTTYPE_ANTIALIASING_EDGE, -1, -1, 0, -1);
  assets.fontMedium = CreateFontToHandle(kFontFace, 28, -1, FONTTYPE_ANTIALIASING_EDGE, -1, -1, 0, -1);
  assets.fontLabel = CreateFontToHandle(kFontFace, 22, -1, FONTTYPE_ANTIALIASING_EDGE, -1, -1, 0, -1);
  ChangeFont(kFontFace, -1);
  ChangeFontType(FONTTYPE_ANTIALIASING_EDGE);
  SetFontThickness(6);
  SetFontSize(32);
}

// A dry run of loadCatalogueImages: the loader notes each path and gives 0, and the slots land in
// a scratch table, so assets stays as it was. Listing the files through the same function keeps
// the list in step with the real loading.
std::vector<std::string> catalogueImagePaths() {
  std::vector<std::string> paths;
  AssetTable scratch{};
  loadCatalogueImages(scratch, [&](const char* file) {
    paths.push_back(imagePath(file));
    return 0;
  });
  return paths;
}

void startCatalogueDecoding() { preloadGraphs(catalogueImagePaths()); }

// Fills assets through LoadGraph, then sets the defaults. It has to run before loadSettings, or
// these defaults would overwrite the values read from the save file.
void loadCatalogue() {
  loadCatalogueImages(assets, loadImage);
  useLanguagePictures();

  // The run's defaults; the save file read next replaces the persisted ones.
  settings.p1UsesJoypad = 0;
  assets.textColour = GetColor(254, 254, 254);
  assets.accentColour = GetColor(254, 1, 1);
  musicMix.normalVolume = 0.0;
  musicMix.hurriedVolume = 0.0;
  settings.bgmVolume = 10;
  settings.seVolume = 3;
  resetKeyConfig();
  // Both boards get the same seed, the last five digits of the millisecond counter: 1234567 gives
  // 34567.
  const std::int32_t seed = GetNowCount() % 100000;
  boards[0].seed = seed;
  boards[1].seed = seed;
  boards[0].state = 0;
  boards[1].state = 0;
  resetSceneStates();
}

void bootScene() {
  switch (g_boot.state) {
    case 0: {
      g_boot.holdStart = 0;
      // The catalogue's pictures decode on every core from here on, behind the logo's
      // fade-in; state 2 takes them (in the same order, so with the same handles).
      g_boot.loadStart = profileNowMs();
      startCatalogueDecoding();
      setArchiveMessagesEnglish(gameLanguage == Language::English);
      // Loaded here and not with the catalogue, since state 1 draws it on the next pass.
      assets.logo = loadImage(gameLanguage == Language::English ? "logo_en.png" : "logo.png");
      const double soundsStart = profileNowMs();
      loadSounds();
      const double fadeStart = profileNowMs();
      loadFadeImages();
      const double fontsStart = profileNowMs();
      setupFonts();
      g_boot.stateZeroEnd = profileNowMs();
      bootCosts.soundsMs = fadeStart - soundsStart;
      bootCosts.fontsMs = g_boot.stateZeroEnd - fontsStart;
      framePacer.windowFrame = 0;
      quitRequested = 0;
      g_boot.state = 1;
      break;
    }
    case 1:
      DrawGraph(0, 0, assets.logo, 0);
      if (screenFade(60, assets.fadeBlack, 255.0f, 0.0f) == 1) {
        g_boot.holdStart = GetNowCount();
        g_boot.state = 2;
      }
      break;
    case 2: {
      const double start = profileNowMs();
      loadCatalogue();
      const double end = profileNowMs();
      noteLoadingDone(start, end);
      // Has to follow loadCatalogue and precede applyVolumes, which works on the volumes just
      // read.
      loadSettings();
      // Saves and replays that a killed run was writing leave their temporary files behind.
      removeLeftoverTemporaries(settingsFilePath);
      removeLeftoverTemporariesIn(replaysFolder(), ".kbr");
      g_boot.state = 3;
      // refreshFrame cleared the back buffer for this pass, so the logo is drawn again here or it
      // would vanish for one frame.
      DrawGraph(0, 0, assets.logo, 0);
      applyVolumes();
      break;
    }
    case 3:
      DrawGraph(0, 0, assets.logo, 0);
      // If state 2 took 1500 ms, about 500 ms of hold remain; if it took 2500 ms, the first check
      // here already passes.
      if (GetNowCount() - g_boot.holdStart > 2000) g_boot.state = 4;
      break;
    case 4:
      DrawGraph(0, 0, assets.logo, 0);
      // runGame watches for this change from Boot to Title in one pass and may then send the run
      // to a replay, the online select or a start scene instead.
      if (screenFade(60, assets.fadeBlack, 0.0f, 255.0f) == 1) SceneId = Title;
      break;
    default:
      reportBadState();
      break;
  }
}

void resetBootScene() { g_boot = BootScene{}; }
