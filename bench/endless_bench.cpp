// Prints the cost of one full endless-mode frame (board step, drawing, music control and the
// presentation) as a fraction of the 16 ms frame, headless and, when a display is there, in
// a window; and the cost of a stage-mode pass through the game's own main loop, headless,
// over a whole campaign. The pacer's sleep is not counted. Reads the data built beside the game.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/assets.h"
#include "app/frame.h"
#include "app/input.h"
#include "app/music.h"
#include "app/scene.h"
#include "app/scenes.h"
#include "app/settings.h"
#include "board/board.h"
#include "modes/stage.h"
#include "platform/harness.h"
#include "platform/platform.h"

namespace {

// A restless player: moves and rotates every few frames so the board keeps changing.
void restlessInput(int frame) {
  std::uint8_t keys[256];
  std::memset(keys, 0, sizeof keys);
  const int phase = frame % 40;
  if (phase < 6) keys[frame % 80 < 40 ? KEY_LEFT : KEY_RIGHT] = 1;
  if (phase == 10 || phase == 20) keys[KEY_Z] = 1;
  if (phase > 25) keys[KEY_DOWN] = 1;
  setScriptedInput(keys, 0, 0);
}

double run(bool headless) {
  PlatformConfig config;
  config.headless = headless;
  config.scriptedInput = true;
  platformConfigure(config);
  if (GameLib_Init() != 0) return -1.0;
  SetUseArchiveFlag(1);
  SetArchiveExtension("pak");
  SetArchiveKeyString(KUBELO_ARCHIVE_KEY);
  loadSounds();
  loadFadeImages();
  setupFonts();
  loadCatalogue();
  applyVolumes();
  SceneId = EndlessMode;
  ModeState = 0;
  const int frames = 3000;
  double total = 0.0;
  for (int frame = 1; frame <= frames; ++frame) {
    restlessInput(frame);
    ProcessMessage();
    ClearDrawScreen();
    refreshKeyCounters();
    refreshPadCounters();
    const auto start = std::chrono::steady_clock::now();
    mapPlayerButtons();
    dispatchScene();
    ScreenFlip();
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (ModeState == 0 && SceneId != EndlessMode) SceneId = EndlessMode;  // a top-out's quit: play again
  }
  GameLib_End();
  InitGraph();
  return total / frames;
}

// A stage player: each stage's pair is steered aside and dropped, the opponent's life is
// taken away once it has landed, and every results screen, the credits and the closing
// picture are passed with decide.
void stageInput(int pass) {
  static int pressAt = 0;
  std::uint8_t keys[256];
  std::memset(keys, 0, sizeof keys);
  const bool fresh = pass - pressAt >= 2;
  auto press = [&](int key) {
    if (!fresh) return;
    keys[key] = 1;
    pressAt = pass;
  };
  const Board& b = boards[0];
  if (SceneId == StageMode && ModeState == StagePlay) {
    constexpr int kTargets[10] = {0, 6, 2, 4, 0, 6, 2, 4, 0, 6};
    if (b.state == BoardState::Fall) {
      const int column = b.piece.pivot.column();
      const int target = kTargets[stageRun.number % 10];
      if (column > target) press(KEY_LEFT);
      else if (column < target) press(KEY_RIGHT);
      else keys[KEY_DOWN] = static_cast<std::uint8_t>(pass % 2);
    }
    if ((b.state == BoardState::Rise || b.state == BoardState::RiseWait) && stageRun.playFrames > 1) boards[1].life = 0;
  } else if (SceneId == StageMode && (ModeState == StageResults || ModeState == StageCredits || ModeState == StageClosing)) {
    if (pass % 10 == 0) press(KEY_Z);
  }
  setScriptedInput(keys, 0, 0);
}

struct PassCosts {
  std::vector<double> all, play;
};

// A mode played through runGame, headless, from its first frame until it hands over to another
// scene or `frames` passes have run; the time of each of its passes, and of those in `playState`.
PassCosts mainLoopCosts(std::int32_t mode, std::int32_t playState, void (*input)(int), int frames) {
  PlatformConfig config;
  config.headless = true;
  config.scriptedInput = true;
  platformConfigure(config);
  settingsFilePath = "/dev/null";
  PassCosts costs;
  RunOptions options;
  options.startScene = mode;
  options.frames = frames;
  auto last = std::chrono::steady_clock::now();
  std::int32_t scene = Boot, state = 0;
  options.feedInput = [&](int pass) {
    const auto now = std::chrono::steady_clock::now();
    if (scene == mode) {
      const double ms = std::chrono::duration<double, std::milli>(now - last).count();
      costs.all.push_back(ms);
      if (state == playState) costs.play.push_back(ms);
      if (SceneId != mode) quitRequested = 1;
    }
    input(pass);
    scene = SceneId;
    state = ModeState;
    last = std::chrono::steady_clock::now();
  };
  runGame(options);
  return costs;
}

void printCosts(const char* what, std::vector<double> ms) {
  if (ms.empty()) {
    std::printf("%s: no passes\n", what);
    return;
  }
  std::sort(ms.begin(), ms.end());
  double sum = 0.0;
  for (double v : ms) sum += v;
  const double mean = sum / static_cast<double>(ms.size());
  const double p99 = ms[ms.size() * 99 / 100];
  std::printf("%s: %.3f ms mean (%.1f %% of a 16 ms frame), p99 %.3f ms, max %.3f ms, %zu passes\n", what, mean,
              mean / 16.0 * 100, p99, ms.back(), ms.size());
}

}  // namespace

int main() {
  if (chdir(KUBELO_BINARY_DIR) != 0) return 1;
  const double headless = run(true);
  if (headless < 0) return 1;
  std::printf("endless frame, headless: %.3f ms (%.1f %% of a 16 ms frame)\n", headless, headless / 16.0 * 100);
  // Through the game's own main loop, as players run it (drawing brightness 254, pacing,
  // sound mixing, presentation).
  const PassCosts endless = mainLoopCosts(EndlessMode, 2, restlessInput, 3000);
  printCosts("endless pass, headless main loop, play only  ", endless.play);
  const PassCosts stage = mainLoopCosts(StageMode, StagePlay, stageInput, 20000);
  printCosts("stage pass, headless main loop, play only    ", stage.play);
  printCosts("stage pass, headless main loop, all campaign ", stage.all);
  if (!std::getenv("DISPLAY")) {
    std::printf("endless frame, window:   no display (set DISPLAY, e.g. under Xvfb)\n");
    return 0;
  }
  const double window = run(false);
  if (window < 0) {
    std::printf("endless frame, window:   the window could not be opened\n");
    return 0;
  }
  std::printf("endless frame, window:   %.3f ms (%.1f %% of a 16 ms frame)\n", window, window / 16.0 * 100);
  return 0;
}
