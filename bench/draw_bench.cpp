// Prints the cost of the drawing operations the game's scenes use most, each drawn as the
// game draws it (picture, position, blend, brightness), on the headless back buffer with the
// game's own pictures. Each figure is the fastest of several rounds, which keeps other
// programs on a busy machine out of it as far as possible.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "bench_support.h"
#include "platform/harness.h"
#include "platform/platform.h"

namespace {

// The path is relative, so the working directory must already hold `dat/` when this is called.
// LoadGraph's result is passed on unchanged; main takes zero or less as a failed load.
int load(const char* file) { return LoadGraph((std::string("dat/kubelo_a\\") + file).c_str()); }

// Microseconds of one call, the fastest round of `rounds` rounds of `calls` calls.
double microseconds(const std::function<void()>& draw, int rounds = 15, int calls = 20) {
  // Starts far above any real timing, so the first round always replaces it.
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    // The clock is read once around the whole batch, which spreads its cost over the calls: a
    // round of 20 calls taking 500 us counts as 25 us each. The std::function call itself is part
    // of the figure.
    for (int i = 0; i < calls; ++i) draw();
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, us / calls);
  }
  return best;
}

}  // namespace

int main() {
  // Has to succeed before the pictures are loaded.
  if (!bench::startHeadlessWithArchives("draw_bench", KUBELO_BINARY_DIR, KUBELO_ARCHIVE_KEY)) return 1;
  const int back = load("back2.png"), frame = load("2p_waku.png"), black = load("Fblack.png");
  const int face = load("st01_00.png"), flash = load("Fl.png"), over = load("Gover.png"), start = load("Pstart.png");
  const int panel = load("opkaba.png"), cell = load("blk00a.png"), empty = load("nulb.png"), gauge = load("life.png");
  if (back <= 0 || cell <= 0) {
    std::printf("the game's data is missing: build it first (cmake --build build)\n");
    return 1;
  }
  registerPrivateFont("dat/kubelo_c.pak");
  // Made once, outside the timed calls, so the score digit case measures drawing and not font
  // creation.
  const int font = CreateFontToHandle("", 32, -1, FONTTYPE_ANTIALIASING_EDGE);
  // Stays in force for every case below, as none of them sets the brightness again.
  SetDrawBright(254, 254, 254);

  // One row of the printed table: a label and the complete operation to time.
  struct Case {
    const char* what;
    std::function<void()> draw;
  };
  // Wraps a draw in its blend mode and goes back to BLEND_NONE, so that the next case is not
  // blended too. Both mode switches are timed with the draw. The returned closure must capture by
  // copy because it outlives this call's parameters.
  auto blend = [](int mode, int param, const std::function<void()>& draw) {
    return [=] {
      SetDrawBlendMode(mode, param);
      draw();
      SetDrawBlendMode(BLEND_NONE, 0);
    };
  };
  // The draws refer to main's local handles, so they can only run while main does.
  const Case cases[] = {
      {"clear the back buffer", [] { ClearDrawScreen(); }},
      {"full-screen background, no transparency", [&] { DrawGraph(0, 0, back, 0); }},
      {"full-screen frame with transparent holes", [&] { DrawGraph(0, 0, frame, 1); }},
      {"full-screen dimming at alpha 128", blend(BLEND_ALPHA, 128, [&] { DrawGraph(0, 0, black, 1); })},
      {"full-screen translucent menu panel", [&] { DrawGraph(0, 0, panel, 1); }},
      {"portrait 300x560", [&] { DrawRotaGraph(152, 320, 1.0, 0.0, face, 1, 0); }},
      {"portrait 300x560, mirrored", [&] { DrawRotaGraph(648, 320, 1.0, 0.0, face, 1, 1); }},
      {"hit flash 300x560, additive 128",
       blend(BLEND_ADD, 128, [&] { DrawRotaGraph(152, 320, 1.0, 0.0, flash, 1, 0); })},
      {"hit flash, mirrored, additive 128",
       blend(BLEND_ADD, 128, [&] { DrawRotaGraph(648, 320, 1.0, 0.0, flash, 1, 1); })},
      {"game-over title zoomed x3", [&] { DrawRotaGraph(400, 300, 3.0, 0.0, over, 1, 0); }},
      {"start cut-in zoomed x5, alpha 128",
       blend(BLEND_ALPHA, 128, [&] { DrawRotaGraph(400, 300, 5.0, 0.0, start, 1, 0); })},
      {"block 32x32 turned", [&] { DrawRotaGraph(400, 300, 1.0, 0.7, cell, 1, 0); }},
      {"256 board cells (one board)",
       [&] {
         // Fills 8 columns, 32 pixels apart, and 32 rows, 16 pixels apart: cell 9 lands at (72,
         // 96) and cell 255 at (264, 576). The printed figure covers all 256 draws.
         for (int i = 0; i < 256; ++i) DrawRotaGraph(40 + 32 * (i % 8), 80 + 16 * (i / 8), 1.0, 0.0, empty, 1, 0);
       }},
      {"life gauge stretched", [&] { DrawModiGraph(304, 531, 496, 531, 496, 563, 304, 563, gauge, 1); }},
      {"score digit (cached text)", [&] { DrawFormatStringToHandle(352, 85, GetColor(254, 1, 1), font, "%d", 7); }},
  };
  std::printf("drawing operations as the game uses them (microseconds per call, fastest round):\n");
  // With the default counts each case is drawn 15 * 20 = 300 times, over whatever the cases before
  // it left in the buffer.
  for (const Case& c : cases) std::printf("  %-45s %9.1f us\n", c.what, microseconds(c.draw));
  GameLib_End();
  return 0;
}
