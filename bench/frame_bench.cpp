// Prints the cost of one pass of the main loop's drawing work on the headless back buffer:
// an empty pass (clear and present) and a pass that draws 600 rotated 32 x 32 pictures.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/harness.h"
#include "platform/platform.h"

namespace {

template <typename F>
double millisecondsPerPass(int passes, F&& pass) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < passes; ++i) pass(i);
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(end - start).count() / passes;
}

}  // namespace

int main() {
  PlatformConfig config;
  config.headless = true;
  platformConfigure(config);
  if (GameLib_Init() != 0) return 1;
  std::vector<std::uint32_t> px(32 * 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      px[static_cast<std::size_t>(y * 32 + x)] = (x < 2 || y < 2 || x > 29 || y > 29) ? 0xFF2B2540u : 0xE0F2545Bu;
  const int block = createImageFromPixels(px.data(), 32, 32, "block.png");

  const int passes = 300;
  const double empty = millisecondsPerPass(passes, [](int) {
    ClearDrawScreen();
    backBufferPixels();
    ScreenFlip();
  });
  const double busy = millisecondsPerPass(passes, [&](int frame) {
    ClearDrawScreen();
    for (int i = 0; i < 600; ++i) {
      const int x = 20 + (i * 37) % 760;
      const int y = 20 + (i * 53) % 560;
      DrawRotaGraph(x, y, 1.0, 0.01 * (i + frame), block, 1, 0);
    }
    backBufferPixels();
    ScreenFlip();
  });
  const double upright = millisecondsPerPass(passes, [&](int) {
    ClearDrawScreen();
    for (int i = 0; i < 600; ++i) DrawRotaGraph(20 + (i * 37) % 760, 20 + (i * 53) % 560, 1.0, 0.0, block, 1, 0);
    backBufferPixels();
    ScreenFlip();
  });
  std::printf("empty pass:                       %7.3f ms  (%5.1f %% of a 16 ms frame)\n", empty, empty / 16.0 * 100);
  std::printf("600 rotated 32x32 pictures:       %7.3f ms  (%5.1f %% of a 16 ms frame)\n", busy, busy / 16.0 * 100);
  std::printf("600 upright 32x32 pictures:       %7.3f ms  (%5.1f %% of a 16 ms frame)\n", upright,
              upright / 16.0 * 100);
  GameLib_End();
  return 0;
}
