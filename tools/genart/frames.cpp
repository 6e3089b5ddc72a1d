// The play screens' frames: the board rims with the next-pair window, the HUD panels behind
// the numbers the game prints, the life gauge's trough, cover and fill.
#include <array>
#include <cmath>
#include <vector>

#include "pictures.h"
#include "tiles.h"

namespace kubelo::art {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kW = 800, kH = 600;

// The board well and the next-pair window of a board whose left edge is at x = left.
// The falling pair spawns half a block above the well, inside the window, so the two holes
// join into one opening.
struct BoardHoles {
  double left;
  double wellX() const { return left; }
  double nextX() const { return left + 96.0; }
};

constexpr double kWellTop = 64.0, kWellH = 512.0, kWellW = 256.0;
constexpr double kNextTop = 32.0, kNextW = 64.0, kNextH = 32.0;

struct RimColours {
  Rgb top, bottom;
};

void rimShapes(cairo_t* cr, const BoardHoles& b, double grow) {
  roundedRect(cr, b.wellX() - 12.0 - grow, kWellTop - 12.0 - grow, kWellW + 24.0 + 2 * grow, kWellH + 24.0 + 2 * grow,
              14.0 + grow);
  roundedRect(cr, b.left + 26.0 - grow, 16.0 - grow, 148.0 + 2 * grow, 60.0 + 2 * grow, 13.0 + grow);
}

void holeShapes(cairo_t* cr, const BoardHoles& b, double grow) {
  roundedRect(cr, b.wellX() - grow, kWellTop - grow, kWellW + 2 * grow, kWellH + 2 * grow, 3.0 + grow);
  roundedRect(cr, b.nextX() - grow, kNextTop - grow, kNextW + 2 * grow, kNextH + 2 * grow, 3.0 + grow);
}

// A chunky coloured rim around a board, with the "NEXT" label on its top tab.
void boardRim(cairo_t* cr, const BoardHoles& b, RimColours colours) {
  cairo_save(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  // Soft drop shadow toward the bottom right.
  cairo_save(cr);
  cairo_translate(cr, 3.0, 4.0);
  cairo_new_path(cr);
  rimShapes(cr, b, 2.0);
  setColour(cr, pal::black, 0.3);
  cairo_fill(cr);
  cairo_restore(cr);
  // Outer dark edge.
  cairo_new_path(cr);
  rimShapes(cr, b, 2.0);
  setColour(cr, pal::ink);
  cairo_fill(cr);
  // Body with a vertical gradient and a sheen near the top.
  cairo_pattern_t* body = cairo_pattern_create_linear(0.0, 16.0, 0.0, 590.0);
  cairo_pattern_add_color_stop_rgb(body, 0.0, colours.top.r, colours.top.g, colours.top.b);
  cairo_pattern_add_color_stop_rgb(body, 1.0, colours.bottom.r, colours.bottom.g, colours.bottom.b);
  cairo_new_path(cr);
  rimShapes(cr, b, 0.0);
  cairo_set_source(cr, body);
  cairo_fill(cr);
  cairo_pattern_destroy(body);
  // A light line just inside the outer edge (light from the top left): the rim shape less
  // the same shape shrunk by 2 pixels.
  cairo_push_group(cr);
  cairo_new_path(cr);
  rimShapes(cr, b, 0.0);
  cairo_pattern_t* sheen = cairo_pattern_create_linear(b.left - 12.0, 16.0, b.left + 268.0, 590.0);
  cairo_pattern_add_color_stop_rgba(sheen, 0.0, 1.0, 1.0, 1.0, 0.7);
  cairo_pattern_add_color_stop_rgba(sheen, 1.0, 1.0, 1.0, 1.0, 0.1);
  cairo_set_source(cr, sheen);
  cairo_fill(cr);
  cairo_pattern_destroy(sheen);
  cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
  cairo_new_path(cr);
  rimShapes(cr, b, -2.0);
  setColour(cr, pal::black);
  cairo_fill(cr);
  cairo_pop_group_to_source(cr);
  cairo_paint(cr);
  // Little studs in the corners of the rim.
  for (auto [x, y] : {std::array<double, 2>{b.left - 5.0, kWellTop - 5.0},
                      {b.left + 261.0, kWellTop - 5.0},
                      {b.left - 5.0, kWellTop + kWellH + 5.0},
                      {b.left + 261.0, kWellTop + kWellH + 5.0}}) {
    cairo_new_path(cr);
    cairo_arc(cr, x, y, 3.0, 0.0, 2.0 * kPi);
    setColour(cr, lighten(colours.top, 0.6));
    cairo_fill_preserve(cr);
    setColour(cr, pal::ink, 0.8);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
  }
  // The inner dark edge, then cut the holes.
  cairo_new_path(cr);
  holeShapes(cr, b, 2.0);
  setColour(cr, pal::ink);
  cairo_fill(cr);
  cairo_new_path(cr);
  holeShapes(cr, b, 0.0);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  // The tab's label.
  TextStyle label;
  label.size = 17.0;
  label.outline = 2.5;
  label.weight = 0.6;
  drawTextCentred(cr, "NEXT", b.left + 62.0, 47.0, label);
  cairo_restore(cr);
}

// Boxes behind the nine score digits, one per digit, 24 pixels apart from x = 294.
void digitSlots(cairo_t* cr, double top) {
  for (int k = 0; k < 9; ++k) {
    roundedRect(cr, 292.0 + 24.0 * k, top, 21.0, 34.0, 4.0);
    setColour(cr, pal::black, 0.38);
    cairo_fill_preserve(cr);
    setColour(cr, pal::rim, 0.18);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
  }
}

TextStyle hudLabel() {
  TextStyle s;
  s.size = 13.0;
  s.fill = hex(0xFFE9A8);
  s.outline = 2.0;
  s.tracking = 1.0;
  return s;
}

// The score panel shared by the stage and endless frames: high score at y 64, score at
// y 114, the chain count and "連鎖" at y 154.
void scorePanel(cairo_t* cr) {
  glassPanel(cr, 283.0, 34.0, 233.0, 162.0, 12.0);
  TextStyle label = hudLabel();
  drawTextLeft(cr, "HI-SCORE", 296.0, 53.0, label);
  digitSlots(cr, 63.0);
  drawTextLeft(cr, "SCORE", 296.0, 105.0, label);
  digitSlots(cr, 113.0);
  // The chain row: a red-rimmed box for the count, the game writes "連鎖" beside it.
  roundedRect(cr, 384.0, 152.0, 52.0, 36.0, 6.0);
  setColour(cr, pal::black, 0.4);
  cairo_fill_preserve(cr);
  setColour(cr, hex(0xFF8A8A), 0.5);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
}

// The dark trough the gauge fills, x 304..497 (193 pixels at full life), 32 pixels high.
void gaugeTrough(cairo_t* cr, double top) {
  roundedRect(cr, 300.0, top - 4.0, 201.0, 40.0, 8.0);
  setColour(cr, pal::ink);
  cairo_fill(cr);
  cairo_rectangle(cr, 304.0, top, 193.0, 32.0);
  cairo_pattern_t* p = cairo_pattern_create_linear(0.0, top, 0.0, top + 32.0);
  cairo_pattern_add_color_stop_rgb(p, 0.0, 0.05, 0.04, 0.1);
  cairo_pattern_add_color_stop_rgb(p, 1.0, 0.17, 0.14, 0.28);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

// The glass cover over a gauge: rim, tick marks at each fifth, sheen on the upper half.
void gaugeCover(cairo_t* cr, double top) {
  cairo_save(cr);
  roundedRect(cr, 300.0, top - 4.0, 201.0, 40.0, 8.0);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  roundedRect(cr, 304.0, top, 193.0, 32.0, 5.0);
  setColour(cr, pal::ink);
  cairo_fill(cr);
  cairo_restore(cr);
  roundedRect(cr, 301.5, top - 2.5, 198.0, 37.0, 7.0);
  setColour(cr, pal::rim, 0.9);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
  for (int k = 1; k < 5; ++k) {
    double x = 304.0 + std::round(193.0 * k / 5.0) + 0.5;
    cairo_move_to(cr, x, top + 22.0);
    cairo_line_to(cr, x, top + 32.0);
    setColour(cr, pal::ink, 0.55);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
  }
  roundedRect(cr, 308.0, top + 3.0, 185.0, 9.0, 4.5);
  cairo_pattern_t* sheen = cairo_pattern_create_linear(0.0, top + 3.0, 0.0, top + 12.0);
  cairo_pattern_add_color_stop_rgba(sheen, 0.0, 1.0, 1.0, 1.0, 0.45);
  cairo_pattern_add_color_stop_rgba(sheen, 1.0, 1.0, 1.0, 1.0, 0.05);
  cairo_set_source(cr, sheen);
  cairo_fill(cr);
  cairo_pattern_destroy(sheen);
}

void writeStageFrame(Output& out) {
  Canvas c(kW, kH);
  cairo_t* cr = c.cr();
  scorePanel(cr);
  // The opponent's life: panel, label and trough (the gauge and its cover come later).
  glassPanel(cr, 288.0, 444.0, 226.0, 84.0, 12.0);
  drawTextLeft(cr, "LIFE", 302.0, 462.0, hudLabel());
  gaugeTrough(cr, 480.0);
  boardRim(cr, {24.0}, {hex(0xA495F0), hex(0x5A479E)});
  out.save(c, "1p_waku.png");
}

// A small tower of blocks, the endless mode's mascot pile on the free right side.
void blockPile(cairo_t* cr, double baseX, double baseY) {
  const int columns[5][4] = {{2, 13, -1, -1}, {0, 4, 9, -1}, {3, 1, 6, 10}, {11, 2, -1, -1}, {1, -1, -1, -1}};
  for (int c = 0; c < 5; ++c)
    for (int k = 0; k < 4; ++k) {
      int v = columns[c][k];
      if (v < 0) continue;
      double x = baseX + 50.0 * c, y = baseY - 50.0 * k;
      if (v >= 4)
        drawFaceBlock(cr, x, y, 48.0, v);
      else
        drawBlock(cr, x, y, 48.0, v);
    }
}

// The endless mode's frame; `title` and `subtitle` name the mode on its ribbon.
void writeEndlessFrame(Output& out, const char* file, const char* title, const char* subtitle) {
  Canvas c(kW, kH);
  cairo_t* cr = c.cr();
  scorePanel(cr);
  boardRim(cr, {24.0}, {hex(0x6FE0CF), hex(0x1F7F86)});
  // The free right half: the mode's name on a ribbon and a friendly pile of blocks.
  glassPanel(cr, 548.0, 40.0, 232.0, 96.0, 16.0, 0.45, hex(0x08262C));
  TextStyle big;
  big.size = 38.0;
  big.gradient = true;
  big.fill = hex(0xFFFFFF);
  big.fillBottom = hex(0xA9F5E8);
  big.outline = 4.0;
  big.shadowDx = 2.0;
  big.shadowDy = 3.0;
  big.shadowAlpha = 0.5;
  drawTextCentred(cr, title, 664.0, 78.0, big);
  TextStyle sub = hudLabel();
  sub.size = 15.0;
  sub.fill = hex(0xBFF7EE);
  drawTextCentred(cr, subtitle, 664.0, 115.0, sub);
  blockPile(cr, 562.0, 556.0);
  out.save(c, file);
}

// One band of the versus centre column: the chain count at the top, the stand picture in the
// middle and the life gauge at the bottom.
void versusBand(cairo_t* cr, double top, const char* badge, Rgb badgeColour) {
  glassPanel(cr, 296.0, top, 208.0, 252.0, 14.0, 0.42);
  double chainY = top + 21.0;  // the game prints the count at y = top + 21
  roundedRect(cr, 304.0, chainY - 1.0, 38.0, 34.0, 8.0);
  setColour(cr, badgeColour);
  cairo_fill_preserve(cr);
  setColour(cr, pal::ink);
  cairo_set_line_width(cr, 2.0);
  cairo_stroke(cr);
  TextStyle b;
  b.size = 17.0;
  b.outline = 2.5;
  b.weight = 0.5;
  drawTextCentred(cr, badge, 323.0, chainY + 16.0, b);
  roundedRect(cr, 346.0, chainY - 2.0, 52.0, 36.0, 6.0);
  setColour(cr, pal::black, 0.4);
  cairo_fill_preserve(cr);
  setColour(cr, hex(0xFF8A8A), 0.5);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
  // A soft floor under the stand picture.
  cairo_save(cr);
  cairo_translate(cr, 400.0, top + 196.0);
  cairo_scale(cr, 80.0, 12.0);
  cairo_new_path(cr);
  cairo_arc(cr, 0.0, 0.0, 1.0, 0.0, 2.0 * kPi);
  cairo_restore(cr);
  setColour(cr, pal::white, 0.12);
  cairo_fill(cr);
  gaugeTrough(cr, top + 211.0);
}

void writeVersusFrame(Output& out) {
  Canvas c(kW, kH);
  cairo_t* cr = c.cr();
  versusBand(cr, 64.0, "1P", pal::coral);
  versusBand(cr, 320.0, "2P", pal::sky);
  boardRim(cr, {24.0}, {hex(0xFF9AA8), hex(0xB0344E)});
  boardRim(cr, {520.0}, {hex(0x8CC8FF), hex(0x2A5CA8)});
  out.save(c, "2p_waku.png");
}

void writeLifeCovers(Output& out) {
  {
    Canvas c(kW, kH);
    gaugeCover(c.cr(), 480.0);
    out.save(c, "1p_life.png");
  }
  {
    Canvas c(kW, kH);
    gaugeCover(c.cr(), 275.0);
    gaugeCover(c.cr(), 531.0);
    out.save(c, "2p_life.png");
  }
  {
    // The gauge fill is stretched to any width, so every column is the same: a glossy bar
    // shaded only from top to bottom, 32 pixels high as drawn.
    Canvas c(8, 32);
    cairo_t* cr = c.cr();
    cairo_pattern_t* p = cairo_pattern_create_linear(0.0, 0.0, 0.0, 32.0);
    Rgb top = hex(0xFFB3C8), mid = hex(0xFF5C8A), low = hex(0xC22A63);
    cairo_pattern_add_color_stop_rgb(p, 0.0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(p, 0.45, mid.r, mid.g, mid.b);
    cairo_pattern_add_color_stop_rgb(p, 1.0, low.r, low.g, low.b);
    cairo_rectangle(cr, 0.0, 0.0, 8.0, 32.0);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_rectangle(cr, 0.0, 0.0, 8.0, 2.0);
    setColour(cr, pal::white, 0.5);
    cairo_fill(cr);
    cairo_rectangle(cr, 0.0, 30.0, 8.0, 2.0);
    setColour(cr, darken(low, 0.4), 0.8);
    cairo_fill(cr);
    out.save(c, "life.png");
  }
}

}  // namespace

void writeBoardFrames(Output& out) {
  writeStageFrame(out);
  writeEndlessFrame(out, "1p_daradara.png", "だらだら", "ENDLESS MODE");
  writeEndlessFrame(out, "1p_daradara_en.png", "Endless", "TAKE IT EASY");
  writeVersusFrame(out);
  writeLifeCovers(out);
}

}  // namespace kubelo::art
