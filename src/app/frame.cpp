#include "app/frame.h"

#include <cstdio>
#include <string>

#include "app/input.h"
#include "app/pacing.h"
#include "app/profile.h"
#include "app/scene.h"
#include "app/scenes.h"
#include "app/settings.h"
#include "app/trace.h"
#include "platform/harness.h"
#include "platform/platform.h"

std::string privateFontPath;
bool settingsLoaded = false;

namespace {

// The key string the data archives were made with, a setting of the build.
constexpr const char* kArchiveKey = KUBELO_ARCHIVE_KEY;

bool startUp() {
  if (ChangeWindowMode(1) != 0) return false;
  if (SetGraphMode(800, 600, 32, 60) != 0) return false;
  if (SetMainWindowText("クベロ") == -1) return false;
  if (SetAlwaysRunFlag(0) == -1) return false;
  if (SetWindowIconID(101) == -1) return false;
  if (GameLib_Init() == -1) return false;
  if (SetDrawScreen(SCREEN_BACK) != 0) return false;
  SetDrawBright(254, 254, 254);
  SetUseArchiveFlag(1);
  SetArchiveExtension("pak");
  SetArchiveKeyString(kArchiveKey);
  return true;
}

void shutDown() {
  saveSettings();
  if (!privateFontPath.empty()) removePrivateFont(privateFontPath.c_str());
  InitFontToHandle();
  InitKeyInput();
  InitGraph();
  InitSoundMem();
  GameLib_End();
}

bool wantsShot(const RunOptions& options, int pass) {
  for (int at : options.shotAt)
    if (at == pass) return true;
  return false;
}

void writeShot(const RunOptions& options, int pass) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06d.png", pass);
  std::string path = options.shotDir.empty() ? name : options.shotDir + "/" + name;
  if (!saveBackBufferPng(path.c_str())) platformLog("cannot write %s", path.c_str());
}

}  // namespace

int refreshFrame() {
  if (ProcessMessage() != 0) return -1;
  if (ClearDrawScreen() != 0) return -1;
  refreshKeyCounters();
  refreshPadCounters();
  return 0;
}

int runGame(const RunOptions& options) {
  if (!startUp()) {
    showMessageBox("初期化処理に失敗しました。");
    return -1;
  }
  SceneId = Boot;
  quitRequested = 0;
  resetBootScene();
  settingsLoaded = false;
  if (!options.profilePath.empty()) profileEnable();
  int pass = 1;
  if (options.feedInput) options.feedInput(pass);
  beginPassRecording(pass);
  profileRefreshBegins();
  bool running = refreshFrame() == 0;
  while (running) {
    if (quitRequested == 1) break;
    mapPlayerButtons();
    SetDrawBright(254, 254, 254);
    const std::int32_t sceneBefore = SceneId;
    const std::int32_t modeBefore = ModeState;
    dispatchScene();
    if (options.startScene && sceneBefore == Boot && SceneId == Title) SceneId = *options.startScene;
    profilePauseBegins();
    paceFrame();
    if (wantsShot(options, pass)) writeShot(options, pass);
    profilePauseEnds();
    ScreenFlip();
    profilePassEnds(sceneBefore, modeBefore, passDrawCount());
    if (options.trace) writeTraceLine(options.trace, pass);
    if (options.frames > 0 && pass >= options.frames) break;
    ++pass;
    if (options.feedInput) options.feedInput(pass);
    beginPassRecording(pass);
    profileRefreshBegins();
    running = refreshFrame() == 0;
  }
  shutDown();
  if (!options.profilePath.empty() && !writeProfile(options.profilePath))
    platformLog("cannot write the profile %s", options.profilePath.c_str());
  return 0;
}
