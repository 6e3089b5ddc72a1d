// Prints the cost of one full endless-mode frame (board step, drawing, music control and the
// presentation) as a fraction of the 16 ms frame, headless and, when a display is there, in
// a window. The pacer's sleep is not counted. Reads the data built beside the game.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/assets.h"
#include "app/input.h"
#include "app/music.h"
#include "app/scene.h"
#include "app/scenes.h"
#include "board/board.h"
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

}  // namespace

int main() {
  if (chdir(KUBELO_BINARY_DIR) != 0) return 1;
  const double headless = run(true);
  if (headless < 0) return 1;
  std::printf("endless frame, headless: %.3f ms (%.1f %% of a 16 ms frame)\n", headless, headless / 16.0 * 100);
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
