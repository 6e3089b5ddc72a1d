#include "app/frame.h"

#include <cstdio>
#include <string>

#include "app/pacing.h"
#include "app/pass_buttons.h"
#include "app/scene.h"
#include "app/scenes.h"
#include "app/trace.h"
#include "input/input.h"
#include "online/online.h"
#include "platform/harness.h"
#include "platform/platform.h"
#include "records/profile.h"
#include "records/replay.h"
#include "services/board_hooks.h"
#include "services/settings.h"
#include "services/texts.h"
#include "services/user_settings.h"

std::string privateFontPath;

namespace {

// The key string the data archives were made with, a setting of the build.
constexpr const char* kArchiveKey = KUBELO_ARCHIVE_KEY;

bool startUp() {
  if (ChangeWindowMode(1) != 0) return false;
  if (SetGraphMode(800, 600, 32, 60) != 0) return false;
  if (SetMainWindowText(text(Text::WindowTitle)) == -1) return false;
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

// A run that may end without its shut-down (a browser page being closed) keeps the settings and
// best scores as the shut-down would.
void saveBeforeSuspend() {
  if (replayPlayback()) return;
  saveSettings();
  if (settingsLoaded) saveUserSettings();
}

void shutDown() {
  setSuspendHandler(nullptr);
  replayShutDown();
  // Watching or checking a replay never touches the save file: the replay's own best scores
  // are on show, not the player's.
  onlineShutDown();
  if (!replayPlayback()) {
    saveSettings();
    if (settingsLoaded) saveUserSettings();
  }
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

// Watching a replay: holding right runs four passes of the game per shown frame, right with
// Z sixteen; Space pauses and resumes; X leaves.
struct Viewer {
  bool paused = false;
  int skipped = 0;  // passes run since the last shown frame

  // Whether the game runs this pass; false while paused.
  bool step(bool& leave) {
    const PlayerButtons& p = playerButtons[0];
    if (p.cancel == 1) leave = true;
    if (p.pause == 1) {
      paused = !paused;
      if (!paused) {
        setDrawingEnabled(true);
        ClearDrawScreen();
      }
    }
    return !paused;
  }
  // Whether this pass is shown, or the next pass follows at once.
  bool shows() {
    const PlayerButtons& p = viewerButtons();
    const int speed = p.right > 0 ? (p.decide > 0 ? 16 : 4) : 1;
    if (paused || ++skipped >= speed) {
      skipped = 0;
      return true;
    }
    return false;
  }
};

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
    showMessageBox(text(Text::MessageStartFailed));
    return -1;
  }
  setSuspendHandler(saveBeforeSuspend);
  connectBoardsToGame();
  SceneId = Boot;
  quitRequested = 0;
  resetBootScene();
  settingsLoaded = false;
  setReplayRecording(options.recordReplays && !options.replay);
  if (!options.replay) stopReplayPlayback();
  const bool watching = options.replay && !options.replayCheck;
  // A replay checked without drawing starts at once, without the logo (which loads the pictures
  // and sounds it would not use); one that is watched or drawn starts when the logo hands over.
  const bool fastCheck = options.replay && options.replayCheck && !options.replayDraw;
  if (fastCheck) {
    startReplayPlayback(*options.replay);
    setDrawingEnabled(false);
  }
  Viewer viewer;
  if (!options.profilePath.empty()) profileEnable();
  int pass = 1;
  if (options.feedInput) options.feedInput(pass);
  beginPassRecording(pass);
  profileRefreshBegins();
  bool running = refreshFrame() == 0;
  while (running) {
    if (quitRequested == 1) break;
    mapPlayerButtons();
    bool runsGame = true;
    std::int32_t sceneBefore = SceneId;
    const std::int32_t modeBefore = ModeState;
    if (watching && replayPlayback()) {
      bool leave = false;
      runsGame = viewer.step(leave);
      if (leave) break;
    }
    // A run started online meets the other side while its logo shows.
    if (options.online && sceneBefore == Boot) onlineKeepLinkMoving();
    if (runsGame && onlineMatchRunning()) {
      // An online match runs its passes through the network session (with any corrections).
      SetDrawBright(254, 254, 254);
      onlineMatchFrame();
    } else if (runsGame) {
      takePassButtons();
      SetDrawBright(254, 254, 254);
      sceneBefore = SceneId;
      dispatchScene();
      replayAfterScene();
      if (sceneBefore == Boot && SceneId == Title) {
        titleReached();
        if (options.replay)
          startReplayPlayback(*options.replay);
        else if (options.online)
          SceneId = OnlineSelect;
        else if (options.startScene)
          SceneId = *options.startScene;
      }
    }
    const ReplayPlayback* playback = replayPlayback();
    const bool shown = !watching || !playback || viewer.shows();
    if (shown) {
      profilePauseBegins();
      paceFrame();
      if (wantsShot(options, pass)) writeShot(options, pass);
      profilePauseEnds();
      ScreenFlip();
    }
    profilePassEnds(sceneBefore, modeBefore, passDrawCount());
    if (options.trace) writeTraceLine(options.trace, pass);
    if (options.frames > 0 && pass >= options.frames) break;
    if (playback && playback->end != ReplayEnd::Running) break;
    // A paused viewer keeps the shown frame: nothing clears or draws until it resumes; so does
    // an online match that waits for the other side.
    if (watching && playback) setDrawingEnabled(!viewer.paused);
    onlineHoldsNextFrame();
    if (onlinePhase() == OnlinePhase::Ended && onlineOptions().fromCommandLine) break;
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
