// Screen mock-ups: the game's screens composed from the generated pictures the way the
// scenes draw them, with the game's own texts, for checking layouts by eye.
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "pictures.h"

namespace kubelo::art {

namespace {

// Loads pictures on first use and keeps them for the whole run, because the same blocks are drawn
// hundreds of times. The cache owns the surfaces and its destructor releases them, so the screens
// below share one object by reference.
class Pictures {
 public:
  explicit Pictures(std::string dir) : dir_(std::move(dir)) {}
  ~Pictures() {
    for (auto& [name, s] : cache_) cairo_surface_destroy(s);
  }
  // The returned surface stays owned by the cache, so callers must not destroy it. Cairo reports
  // an unreadable file through an error surface, not a null pointer. That surface is cached too,
  // so a failed name is not tried again.
  cairo_surface_t* get(const std::string& name) {
    auto it = cache_.find(name);
    if (it != cache_.end()) return it->second;
    cairo_surface_t* s = cairo_image_surface_create_from_png((dir_ + "/" + name).c_str());
    cache_[name] = s;
    return s;
  }

 private:
  std::string dir_;
  std::map<std::string, cairo_surface_t*> cache_;
};

int width(cairo_surface_t* s) { return cairo_image_surface_get_width(s); }
int height(cairo_surface_t* s) { return cairo_image_surface_get_height(s); }

// DrawGraph: top-left corner at (x, y).
void drawGraph(cairo_t* cr, cairo_surface_t* s, double x, double y, double alpha = 1.0) {
  // An error surface set as source would put the whole context into an error state and stop all
  // later drawing on it. Returning here leaves out just the one picture.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return;
  cairo_save(cr);
  cairo_set_source_surface(cr, s, x, y);
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
}

// DrawRotaGraph: centred on (x, y), scaled, turned clockwise by angle, optionally mirrored.
void drawRota(cairo_t* cr, cairo_surface_t* s, double x, double y, double scale = 1.0, double angle = 0.0,
              bool mirror = false, double alpha = 1.0, bool additive = false) {
  // Checked before width() and height() are used, as those need a valid image.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return;
  cairo_save(cr);
  // Cairo applies the last transform to the picture first: it is shifted so that its centre is the
  // origin, then scaled or mirrored, then turned, then moved to (x, y). Another order would swing
  // the picture around the wrong point. The angle is in radians, and the y axis points down, so
  // positive angles turn clockwise.
  cairo_translate(cr, x, y);
  cairo_rotate(cr, angle);
  cairo_scale(cr, mirror ? -scale : scale, scale);
  cairo_set_source_surface(cr, s, -width(s) / 2.0, -height(s) / 2.0);
  // Adding brightens what is already there instead of covering it. The restore below puts the
  // normal operator back for the next caller.
  if (additive) cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
}

// DrawModiGraph on an axis-aligned rectangle: the picture stretched over it.
void drawStretched(cairo_t* cr, cairo_surface_t* s, double x0, double y0, double x1, double y1) {
  // An empty width is a normal case, such as a gauge at zero. It has to return early because a
  // scale of 0 cannot be inverted and would leave the context in error. Height is not checked, so
  // callers must pass y1 above y0.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS || x1 <= x0) return;
  cairo_save(cr);
  // The clip is set before the scale, so it is in the caller's units. It keeps the smoothed edge
  // of an enlarged picture from spilling outside the rectangle.
  cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
  cairo_clip(cr);
  cairo_translate(cr, x0, y0);
  cairo_scale(cr, (x1 - x0) / width(s), (y1 - y0) / height(s));
  cairo_set_source_surface(cr, s, 0.0, 0.0);
  cairo_paint(cr);
  cairo_restore(cr);
}

// Covers the whole canvas with about half-opaque black. It darkens just what has been drawn so
// far, so anything meant to stay bright must be drawn after it. Two calls leave about a quarter of
// the brightness.
void dim(cairo_t* cr) {
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 128.0 / 255.0);
  cairo_paint(cr);
  cairo_restore(cr);
}

void text(cairo_t* cr, const std::string& s, double x, double y, Rgb c = hex(0xFEFEFE)) {
  drawGameText(cr, s, x, y, 32.0, c);
}

const char* kCellLetters = "abcde";

// Builds the file name of one animation frame: kind 1, index 2, frame 2 gives "blk02c.png", and
// kind 2, index 13, frame 0 gives "ch13a.png". Any other kind gives the empty cell. The frame must
// be 0 to 4, as it indexes kCellLetters unchecked.
std::string blockName(int kind, int index, int frame) {
  char buf[32];
  if (kind == 1)
    std::snprintf(buf, sizeof buf, "blk0%d%c.png", index, kCellLetters[frame]);
  else if (kind == 2)
    std::snprintf(buf, sizeof buf, "ch%02d%c.png", index, kCellLetters[frame]);
  else
    std::snprintf(buf, sizeof buf, "nulb.png");
  return buf;
}

// A sample board: a few rows of blocks and faces, a matched pair with the marker, a falling
// pair and the next pair, drawn as the board draws them.
void drawSampleBoard(cairo_t* cr, Pictures& p, double originX, int seed) {
  Rng rng(static_cast<std::uint32_t>(seed));
  // A cell holds 0 for empty, 100 plus the colour for a plain block, or 200 plus the face number
  // for a face. Rows are 16 pixels apart while blocks are spaced 32, so a block takes two rows.
  int cells[8][32] = {};
  for (int c = 0; c < 8; ++c) {
    // The two outer columns are piled two blocks higher. The tallest pile is 3 + 5 + 2 = 10
    // blocks, whose top lands on row 30 - 18 = 12, well inside the array.
    int h = 3 + rng.below(6) + (c == 0 || c == 7 ? 2 : 0);
    for (int k = 0; k < h; ++k) {
      // Piles grow upwards from row 30, at y = 560, in steps of two rows. About one block in four
      // is a face.
      int r = 30 - 2 * k;
      cells[c][r] = rng.below(4) == 0 ? 200 + rng.below(16) : 100 + rng.below(4);
    }
  }
  for (int r = 0; r < 32; ++r)
    for (int c = 0; c < 8; ++c) {
      int v = cells[c][r];
      std::string name = v >= 200 ? blockName(2, v - 200, 0) : v >= 100 ? blockName(1, v - 100, 0) : "nulb.png";
      drawRota(cr, p.get(name), 32 * c + originX, 16 * r + 80);
    }
  // A matched block in its vanish animation with the marker.
  drawRota(cr, p.get(blockName(1, 2, 2)), 32 * 2 + originX, 16 * 30 + 80 - 32 * 6);
  drawRota(cr, p.get("mani.png"), 32 * 2 + originX, 16 * 30 + 80 - 32 * 6, 1.0, 0.0, false, 1.0, true);
  // Next pair and the falling pair with its pivot marker.
  drawRota(cr, p.get(blockName(1, 1, 0)), originX + 96, 48);
  drawRota(cr, p.get(blockName(2, 5, 0)), originX + 128, 48);
  // Row 9 puts the falling pair at y = 224. Columns 3 and 4 hold at most 8 blocks, with their top
  // at y = 336, so the pair always hangs clear of the pile.
  drawRota(cr, p.get(blockName(1, 3, 0)), 32 * 3 + originX, 16 * 9 + 80);
  drawRota(cr, p.get(blockName(2, 13, 0)), 32 * 4 + originX, 16 * 9 + 80);
  drawRota(cr, p.get("mani.png"), 32 * 3 + originX, 16 * 9 + 80, 1.0, 0.0, false, 1.0, true);
  // A flashing block.
  drawRota(cr, p.get("whitebl.png"), 32 * 6 + originX, 16 * 30 + 80 - 32 * 2, 1.0, 0.0, false, 0.5, true);
}

// Writes nine digits from right to left, 24 pixels apart, with leading zeros. For 98765 the 5 goes
// to x = 486 and the 9 to x = 390, then four zeros end at x = 294. The value must not be negative,
// or each remainder would carry a minus sign.
void drawDigits(cairo_t* cr, long value, double y) {
  for (int k = 0; k < 9; ++k) {
    text(cr, std::to_string(value % 10), 486 - 24 * k, y);
    value /= 10;
  }
}

// The full bar is 193 pixels wide and is cut to whole pixels: 0.62 gives 119, so the bar ends at x
// = 423. The picture is squeezed to that width, not cropped.
void gauge(cairo_t* cr, Pictures& p, double fraction, double y0) {
  drawStretched(cr, p.get("life.png"), 304, y0, 304 + std::floor(193 * fraction), y0 + 32);
}

bool save(Canvas& c, const std::string& dir, const std::string& name) { return c.writePng(dir + "/" + name); }

// The order is the layering: board, then its frame, then the gauge, and the "1p_life.png" picture
// over the gauge. A paused stage leaves out the blocks but keeps everything else.
void stageScreen(cairo_t* cr, Pictures& p, bool paused) {
  drawGraph(cr, p.get("back.png"), 0, 0);
  drawRota(cr, p.get("st03_02.png"), 648, 320);
  if (!paused) drawSampleBoard(cr, p, 40, 7);
  drawGraph(cr, p.get("1p_waku.png"), 0, 0);
  gauge(cr, p, 0.62, 480);
  drawDigits(cr, 1234567, 64);
  drawDigits(cr, 98765, 114);
  drawGraph(cr, p.get("1p_life.png"), 0, 0);
  text(cr, "3", 390, 154, hex(0xFE0101));
  text(cr, "連鎖", 446, 154);
}

}  // namespace

// Reads the pictures from dir and writes the screens to outDir. main calls it between loadFont and
// unloadFont, after any new pictures are written; with --sheet-only it works on those already in
// the folder. Each screen has its own block and canvas, and a failed save clears the result
// without stopping the later screens.
bool writeMockups(const std::string& dir, const std::string& outDir) {
  Pictures p(dir);
  bool ok = true;
  {  // Cells enlarged, all frames: plain blocks three times, faces twice, on a dark well.
    Canvas c(1260, 600);
    cairo_t* cr = c.cr();
    verticalGradient(cr, 0, 0, 1260, 600, hex(0x2A2350), hex(0x161229));
    cairo_save(cr);
    cairo_scale(cr, 3.0, 3.0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    for (int colour = 0; colour < 4; ++colour)
      for (int f = 0; f < 5; ++f) drawGraph(cr, p.get(blockName(1, colour, f)), 4 + 34 * f, 4 + 34 * colour);
    for (int f = 0; f < 5; ++f) drawGraph(cr, p.get("nulb.png"), 4 + 34 * f, 4 + 34 * 4);
    drawGraph(cr, p.get("mani.png"), 4, 4 + 34 * 5 - 4);
    drawGraph(cr, p.get("whitebl.png"), 38, 4 + 34 * 5 - 4);
    cairo_restore(cr);
    // The 3x scale was restored first, otherwise this one would multiply it to 6x. From here
    // positions are in half pixels of the canvas, so x = 270 starts at pixel 540, right of the
    // plain blocks.
    cairo_save(cr);
    cairo_scale(cr, 2.0, 2.0);
    for (int face = 0; face < 16; ++face)
      for (int f = 0; f < 5; ++f) {
        // Sixteen faces in two columns of eight: face 10 goes to column 1, row 2, with its first
        // frame at (450, 76) before scaling.
        const int column = face / 8, row = face % 8;
        drawGraph(cr, p.get(blockName(2, face, f)), 270 + column * 180 + 34 * f, 4 + 36 * row);
      }
    cairo_restore(cr);
    ok &= save(c, outDir, "cells.png");
  }
  {
    Canvas c(800, 600);
    stageScreen(c.cr(), p, false);
    ok &= save(c, outDir, "stage.png");
  }
  {
    Canvas c(800, 600);
    stageScreen(c.cr(), p, true);
    dim(c.cr());
    drawRota(c.cr(), p.get("pausewaku.png"), 400, 300);
    drawRota(c.cr(), p.get("pausecsr.png"), 400, 325);
    ok &= save(c, outDir, "stage_paused.png");
  }
  {  // Stage introduction: cards over the dimmed scene.
    Canvas c(800, 600);
    stageScreen(c.cr(), p, false);
    dim(c.cr());
    // Drawn after dim() so that the cards keep their full brightness.
    drawRota(c.cr(), p.get("stagech9.png"), 625, 300);
    drawRota(c.cr(), p.get("stagechn4.png"), 175, 480);
    ok &= save(c, outDir, "stage_intro.png");
  }
  {  // Ready and start cut-ins over the endless mode.
    Canvas c(800, 600);
    cairo_t* cr = c.cr();
    drawGraph(cr, p.get("back1.png"), 0, 0);
    drawSampleBoard(cr, p, 40, 2);
    drawGraph(cr, p.get("1p_daradara.png"), 0, 0);
    drawRota(cr, p.get("Pready.png"), 400, 300);
    drawRota(cr, p.get("Pstart.png"), 400, 420);
    // The same picture again at 2.5 times its size and half opacity, blended over the ready cut-in
    // at the same centre.
    drawRota(cr, p.get("Pstart.png"), 400, 300, 2.5, 0.0, false, 0.5);
    ok &= save(c, outDir, "cutins.png");
  }
  {  // Endless mode.
    Canvas c(800, 600);
    cairo_t* cr = c.cr();
    drawGraph(cr, p.get("back1.png"), 0, 0);
    drawSampleBoard(cr, p, 40, 11);
    drawGraph(cr, p.get("1p_daradara.png"), 0, 0);
    drawDigits(cr, 45600, 64);
    drawDigits(cr, 1230, 114);
    text(cr, "0", 390, 154, hex(0xFE0101));
    text(cr, "連鎖", 446, 154);
    ok &= save(c, outDir, "endless.png");
  }
  {  // Versus mode.
    Canvas c(800, 600);
    cairo_t* cr = c.cr();
    drawGraph(cr, p.get("back2.png"), 0, 0);
    // Both characters are centred behind their boards: column centres run from 40 to 264 and from
    // 536 to 760, with middles at 152 and 648. The right one is mirrored. The dim() that follows
    // darkens them but not the blocks.
    drawRota(cr, p.get("st01_01.png"), 152, 320);
    drawRota(cr, p.get("st06_03.png"), 648, 320, 1.0, 0.0, true);
    dim(cr);
    drawSampleBoard(cr, p, 40, 3);
    drawSampleBoard(cr, p, 536, 5);
    drawGraph(cr, p.get("2p_waku.png"), 0, 0);
    text(cr, "2", 352, 85, hex(0xFE0101));
    text(cr, "連鎖", 408, 85);
    gauge(cr, p, 0.4, 531);
    text(cr, "12", 352, 341, hex(0xFE0101));
    text(cr, "連鎖", 408, 341);
    gauge(cr, p, 0.85, 275);
    drawGraph(cr, p.get("2p_life.png"), 0, 0);
    drawRota(cr, p.get("tosu001.png"), 400, 195, 1.0, 0.0, true);
    drawRota(cr, p.get("fenna000.png"), 400, 451);
    // The same canvas goes on to become the game-over screen, so this save has to come before the
    // second dim().
    ok &= save(c, outDir, "versus.png");
    dim(cr);
    drawRota(cr, p.get("Gover.png"), 647, 300);
    drawRota(cr, p.get("Goverwaku.png"), 400, 300);
    drawRota(cr, p.get("Govercsr.png"), 400, 275);
    ok &= save(c, outDir, "versus_gameover.png");
  }
  {  // Title screen.
    Canvas c(800, 600);
    cairo_t* cr = c.cr();
    drawGraph(cr, p.get("Tback.png"), 0, 0);
    // A fixed seed scatters the blocks. Ten columns 80 pixels apart span the width in two layers:
    // small, slightly transparent blocks first, then opaque ones at double size over them.
    Rng rng(5);
    for (int layer = 0; layer < 2; ++layer)
      for (int i = 0; i < 10; ++i) {
        int kind = 1 + rng.below(2);
        // The range depends on the kind: four block colours, but sixteen faces.
        int index = kind == 1 ? rng.below(4) : rng.below(16);
        drawRota(cr, p.get(blockName(kind, index, 0)), 40 + 80 * i, rng.uniform(-20.0, 600.0), layer == 0 ? 1.0 : 2.0,
                 rng.uniform(0.0, 300.0), false, layer == 0 ? 0.85 : 1.0);
      }
    drawGraph(cr, p.get("Tobj.png"), 0, 344);
    drawRota(cr, p.get("Tlogo.png"), 400, 220);
    drawRota(cr, p.get("Tple.png"), 400, 480);
    ok &= save(c, outDir, "title.png");
  }
  {  // Main menu with the cursor resting on "two players".
    Canvas c(800, 600);
    cairo_t* cr = c.cr();
    drawGraph(cr, p.get("Tback.png"), 0, 0);
    drawRota(cr, p.get("menu_p1.png"), 200, 200);
    drawRota(cr, p.get("menu_p2.png"), 450, 200);
    drawRota(cr, p.get("menu_op.png"), 325, 375);
    drawRota(cr, p.get("menu_en.png"), 575, 375);
    drawRota(cr, p.get("menu_net.png"), 700, 200);
    drawRota(cr, p.get("menu_csr.png"), 350, 200);
    ok &= save(c, outDir, "menu.png");
  }
  {  // Options.
    Canvas c(800, 600);
    cairo_t* cr = c.cr();
    drawGraph(cr, p.get("Tback.png"), 0, 0);
    drawGraph(cr, p.get("opkaba.png"), 0, 0);
    text(cr, "BGM音量", 250, 200);
    // One pixel per percent, so 73% is 73 pixels wide. The bar comes before its number, which is
    // written over it.
    drawStretched(cr, p.get("opber.png"), 400, 207, 400 + 73, 223);
    text(cr, "73%", 400, 200);
    text(cr, "SE音量", 250, 250);
    drawStretched(cr, p.get("opber.png"), 400, 257, 400 + 100, 273);
    text(cr, "100%", 400, 250);
    text(cr, "1Pキーコンフィグ", 250, 300);
    text(cr, "2Pキーコンフィグ", 250, 350);
    text(cr, "1PのJoypadを", 250, 400);
    text(cr, "つかわない", 500, 400);
    text(cr, "もどる", 250, 450);
    text(cr, "→", 220, 250);
    ok &= save(c, outDir, "options.png");
  }
  {  // Key configuration (the widest texts on the panel).
    Canvas c(800, 600);
    cairo_t* cr = c.cr();
    drawGraph(cr, p.get("Tback.png"), 0, 0);
    drawGraph(cr, p.get("opkaba.png"), 0, 0);
    text(cr, "キーコンフィグ1P(Joypad)", 30, 50);
    const char* labels[7] = {"↑ボタン",    "→ボタン",          "↓ボタン",     "←ボタン",
                             "決定ボタン", "キャンセルボタン", "ポーズボタン"};
    for (int i = 0; i < 7; ++i) {
      text(cr, labels[i], 60, 80 + 30 * i);
      // The last row carries the longer button name, to show how far such a text reaches on the
      // panel.
      text(cr, i == 6 ? "Joypad1 ボタン28" : "Joypad1 up", 410, 80 + 30 * i);
    }
    text(cr, "決定", 410, 320);
    text(cr, "キャンセル", 610, 320);
    // The arrow's y must match a row: 140 is 80 + 30 * 2, the third label.
    text(cr, "→", 30, 140);
    ok &= save(c, outDir, "keyconfig.png");
  }
  {  // Music menu of the play setup.
    Canvas c(800, 600);
    cairo_t* cr = c.cr();
    drawGraph(cr, p.get("Tback.png"), 0, 0);
    drawGraph(cr, p.get("opkaba.png"), 0, 0);
    text(cr, "曲選択", 300, 50);
    const char* lines[7] = {"ランダム", "ツミアゲノウタ", "MarshLantern", "StackPanic",
                            "こもれび", "夕凪小景",       "もどる"};
    for (int i = 0; i < 7; ++i) text(cr, lines[i], 150, 150 + 50 * i);
    text(cr, "→", 120, 200);
    ok &= save(c, outDir, "music.png");
  }
  {  // Character select: player 1 on NORMAL, player 2 on LUNATIC, both frames shown.
    Canvas c(800, 600);
    cairo_t* cr = c.cr();
    const char* portraits[10] = {"CHpira.png",   "CHtosu.png",  "CHreno.png",  "CHkolvas.png", "CHdumaris.png",
                                 "CHsebilo.png", "CHfenna.png", "CHlottu.png", "CHwarube.png", "CHquenda.png"};
    drawGraph(cr, p.get("CHback.png"), 0, 0);
    // The dial is centred above the top edge, so just its lower part can show. Each level is a
    // quarter turn, in radians: 1 is NORMAL and 3 is LUNATIC, which leaves 0 for EASY and 2 for
    // HARD.
    drawRota(cr, p.get("CHlevel.png"), 140, -80, 1.0, 1 * 1.5707963267945);
    drawRota(cr, p.get("CHlevel.png"), 659, -80, 1.0, 3 * 1.5707963267945);
    drawGraph(cr, p.get("CHflame.png"), 0, 0);
    drawRota(cr, p.get("CHbase.png"), 400, 300);
    for (int i = 0; i < 10; ++i) drawRota(cr, p.get(portraits[i]), 400, 75 + 50 * i);
    // A frame's row is the index into portraits: 6 is "CHfenna.png" at y = 375 and 2 is
    // "CHreno.png" at y = 175, matching the large pictures drawn below.
    drawRota(cr, p.get("CHwaku2P.png"), 400, 75 + 50 * 6);
    drawRota(cr, p.get("CHwaku1P.png"), 400, 75 + 50 * 2);
    drawRota(cr, p.get("reno000.png"), 140, 400, 1.0, 0.0, true);
    drawRota(cr, p.get("fenna001.png"), 659, 400);
    // Saved before the second version is painted over it. The canvas is not cleared in between, so
    // "CHback.png" has to cover what is left of this one.
    ok &= save(c, outDir, "select.png");
    // The same with the dials turning (half-way from EASY to NORMAL) and both frames on one row.
    drawGraph(cr, p.get("CHback.png"), 0, 0);
    drawRota(cr, p.get("CHlevel.png"), 140, -80, 1.0, 0.5 * 1.5707963267945);
    drawRota(cr, p.get("CHlevel.png"), 659, -80, 1.0, 2 * 1.5707963267945);
    drawGraph(cr, p.get("CHflame.png"), 0, 0);
    drawRota(cr, p.get("CHbase.png"), 400, 300);
    for (int i = 0; i < 10; ++i) drawRota(cr, p.get(portraits[i]), 400, 75 + 50 * i);
    drawRota(cr, p.get("CHwaku2P.png"), 400, 75 + 50 * 9);
    // Both frames sit at y = 525, so player 1's, drawn last, lies on top where they overlap.
    drawRota(cr, p.get("CHwaku1P.png"), 400, 75 + 50 * 9);
    ok &= save(c, outDir, "select2.png");
  }
  return ok;
}

}  // namespace kubelo::art
