// Pictures drawn over a running game: the ready and start cut-ins, the pause and game-over
// windows with their cursors, the game-over title and the stage introduction cards.
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "pictures.h"
#include "tiles.h"

namespace kubelo::art {

namespace {

constexpr double kPi = 3.14159265358979323846;

TextStyle bigTitle(double size, Rgb top, Rgb bottom) {
  TextStyle s;
  s.size = size;
  s.gradient = true;
  s.fill = top;
  s.fillBottom = bottom;
  s.outline = size * 0.09;
  s.innerRim = size * 0.035;
  s.innerRimColour = pal::white;
  s.shadowDx = 3.0;
  s.shadowDy = 5.0;
  s.shadowAlpha = 0.5;
  s.weight = size * 0.05;
  s.tracking = size * 0.04;
  return s;
}

// A slanted ribbon behind a cut-in's word.
void ribbon(cairo_t* cr, double x, double y, double w, double h, Rgb top, Rgb bottom) {
  double slant = h * 0.35;
  cairo_new_path(cr);
  cairo_move_to(cr, x + slant, y);
  cairo_line_to(cr, x + w, y);
  cairo_line_to(cr, x + w - slant, y + h);
  cairo_line_to(cr, x, y + h);
  cairo_close_path(cr);
  cairo_pattern_t* p = cairo_pattern_create_linear(0.0, y, 0.0, y + h);
  cairo_pattern_add_color_stop_rgb(p, 0.0, top.r, top.g, top.b);
  cairo_pattern_add_color_stop_rgb(p, 1.0, bottom.r, bottom.g, bottom.b);
  cairo_set_source(cr, p);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
  setColour(cr, pal::ink);
  cairo_set_line_width(cr, 3.0);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
}

void writeReady(Output& out) {
  Canvas c(420, 130);
  cairo_t* cr = c.cr();
  ribbon(cr, 14.0, 30.0, 392.0, 74.0, hex(0x9C8CFF), hex(0x5B45B8));
  drawTextCentred(cr, "READY?", 210.0, 64.0, bigTitle(78.0, pal::white, hex(0xCFE8FF)));
  sparkle(cr, 30.0, 24.0, 12.0, pal::white, 0.9);
  sparkle(cr, 392.0, 108.0, 10.0, pal::sun, 1.0);
  out.save(c, "Pready.png");
}

void writeStart(Output& out) {
  Canvas c(380, 130);
  cairo_t* cr = c.cr();
  // A burst of rays behind the word.
  cairo_save(cr);
  cairo_translate(cr, 190.0, 65.0);
  cairo_scale(cr, 1.0, 0.36);
  for (int i = 0; i < 18; ++i) {
    cairo_save(cr);
    cairo_rotate(cr, 2.0 * kPi * i / 18.0);
    cairo_move_to(cr, 0.0, 0.0);
    cairo_line_to(cr, 180.0, -18.0);
    cairo_line_to(cr, 180.0, 18.0);
    cairo_close_path(cr);
    setColour(cr, hex(0xFFE08A), 0.35);
    cairo_fill(cr);
    cairo_restore(cr);
  }
  cairo_restore(cr);
  drawTextCentred(cr, "START!", 190.0, 64.0, bigTitle(80.0, hex(0xFFF6B0), hex(0xFF9A3C)));
  sparkle(cr, 34.0, 30.0, 11.0, pal::white, 1.0);
  sparkle(cr, 350.0, 98.0, 13.0, pal::white, 1.0);
  out.save(c, "Pstart.png");
}

void writeGameOver(Output& out) {
  Canvas c(250, 170);
  cairo_t* cr = c.cr();
  TextStyle s = bigTitle(70.0, hex(0xE6DEFF), hex(0x8C7CC8));
  drawTextCentred(cr, "GAME", 125.0, 50.0, s);
  drawTextCentred(cr, "OVER", 125.0, 122.0, s);
  // Two little teardrops.
  for (auto [x, y] : {std::array<double, 2>{22.0, 142.0}, {230.0, 30.0}}) {
    cairo_new_path(cr);
    cairo_move_to(cr, x, y - 10.0);
    cairo_curve_to(cr, x + 2.0, y - 4.0, x + 7.0, y, x + 7.0, y + 4.0);
    cairo_arc(cr, x, y + 4.0, 7.0, 0.0, kPi);
    cairo_curve_to(cr, x - 7.0, y, x - 2.0, y - 4.0, x, y - 10.0);
    cairo_close_path(cr);
    setColour(cr, hex(0x8FD3FF));
    cairo_fill_preserve(cr);
    setColour(cr, pal::ink);
    cairo_set_line_width(cr, 2.0);
    cairo_stroke(cr);
  }
  out.save(c, "Gover.png");
}

// A two-item window: a title tab, the items 25 pixels above and below the window's centre
// and a key hint at the bottom. The picture is centred on the window's centre.
void menuWindow(Output& out, const char* file, const char* title, const char* item0, const char* item1, Rgb tab) {
  const double w = 340.0, h = 210.0, cy = h / 2.0;
  Canvas c(static_cast<int>(w), static_cast<int>(h));
  cairo_t* cr = c.cr();
  glassPanel(cr, 6.0, 22.0, w - 12.0, h - 28.0, 18.0, 0.78, hex(0x0C0A1C));
  // Title tab.
  inkedGradientRect(cr, w / 2.0 - 90.0, 4.0, 180.0, 38.0, 14.0, lighten(tab, 0.3), darken(tab, 0.15), 2.5);
  TextStyle t;
  t.size = 22.0;
  t.outline = 3.0;
  t.weight = 0.6;
  t.tracking = 2.0;
  drawTextCentred(cr, title, w / 2.0, 23.0, t);
  TextStyle item;
  item.size = 24.0;
  item.outline = 2.5;
  item.weight = 0.3;
  drawTextCentred(cr, item0, w / 2.0, cy - 25.0, item);
  drawTextCentred(cr, item1, w / 2.0, cy + 25.0, item);
  // The line at h - 24 stays free: the game writes the keys that steer the window there.
  out.save(c, file);
}

// The cursor laid over the chosen item: a translucent bar (the item's text shows through)
// with a bright rim and arrows at both ends.
void menuCursor(Output& out, const char* file, Rgb rimColour) {
  Canvas c(310, 40);
  cairo_t* cr = c.cr();
  roundedRect(cr, 16.0, 3.0, 278.0, 34.0, 12.0);
  setColour(cr, rimColour, 0.22);
  cairo_fill_preserve(cr);
  setColour(cr, rimColour, 0.95);
  cairo_set_line_width(cr, 2.5);
  cairo_stroke(cr);
  for (int side = 0; side < 2; ++side) {
    double x = side == 0 ? 3.0 : 307.0, dir = side == 0 ? 1.0 : -1.0;
    cairo_new_path(cr);
    cairo_move_to(cr, x, 11.0);
    cairo_line_to(cr, x + dir * 14.0, 20.0);
    cairo_line_to(cr, x, 29.0);
    cairo_close_path(cr);
    setColour(cr, rimColour);
    cairo_fill_preserve(cr);
    setColour(cr, pal::ink);
    cairo_set_line_width(cr, 2.0);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
  }
  out.save(c, file);
}

// The stage number card: "STAGE n" and a row of ten pips with the stages so far lit.
void writeStageCard(Output& out, int stage) {
  Canvas c(380, 140);
  cairo_t* cr = c.cr();
  roundedRect(cr, 10.0, 18.0, 360.0, 104.0, 24.0);
  setColour(cr, pal::black, 0.3);
  cairo_fill(cr);
  inkedGradientRect(cr, 6.0, 12.0, 360.0, 104.0, 24.0, Rgb{0.66, 0.56, 1.0}, Rgb{0.33, 0.24, 0.68}, 3.0);
  roundedRect(cr, 11.0, 17.0, 350.0, 94.0, 20.0);
  setColour(cr, pal::white, 0.5);
  cairo_set_line_width(cr, 2.0);
  cairo_stroke(cr);
  TextStyle word = bigTitle(40.0, pal::white, hex(0xE3DBFF));
  drawTextLeft(cr, "STAGE", 34.0, 58.0, word);
  std::string number = std::to_string(stage + 1);
  starPath(cr, 282.0, 60.0, 50.0, 34.0, 12, 0.13);
  setColour(cr, pal::sun);
  cairo_fill_preserve(cr);
  setColour(cr, pal::ink);
  cairo_set_line_width(cr, 2.5);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
  drawTextCentred(cr, number, 282.0, 60.0, bigTitle(number.size() > 1 ? 50.0 : 60.0, pal::white, hex(0xFFD3B0)));
  for (int k = 0; k < 10; ++k) {
    double x = 44.0 + 17.0 * k, y = 97.0;
    cairo_new_path(cr);
    cairo_arc(cr, x, y, 5.5, 0.0, 2.0 * kPi);
    setColour(cr, k <= stage ? pal::sun : hex(0x2E2566));
    cairo_fill_preserve(cr);
    setColour(cr, pal::ink);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
  }
  char file[32];
  std::snprintf(file, sizeof file, "stagech%d.png", stage);
  out.save(c, file);
}

// The opponent's name card: a "VS" badge and the name.
void writeNameCard(Output& out, int stage) {
  Canvas c(340, 96);
  cairo_t* cr = c.cr();
  roundedRect(cr, 34.0, 20.0, 300.0, 68.0, 20.0);
  setColour(cr, pal::black, 0.3);
  cairo_fill(cr);
  inkedGradientRect(cr, 30.0, 14.0, 300.0, 68.0, 20.0, Rgb{1.0, 0.96, 0.92}, Rgb{0.93, 0.86, 0.95}, 3.0);
  // The badge.
  cairo_new_path(cr);
  cairo_arc(cr, 40.0, 48.0, 34.0, 0.0, 2.0 * kPi);
  cairo_pattern_t* b = cairo_pattern_create_linear(0.0, 14.0, 0.0, 82.0);
  cairo_pattern_add_color_stop_rgb(b, 0.0, 1.0, 0.55, 0.58);
  cairo_pattern_add_color_stop_rgb(b, 1.0, 0.80, 0.20, 0.30);
  cairo_set_source(cr, b);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(b);
  setColour(cr, pal::ink);
  cairo_stroke(cr);
  TextStyle vs;
  vs.size = 30.0;
  vs.outline = 3.0;
  vs.weight = 1.0;
  drawTextCentred(cr, "VS", 40.0, 48.0, vs);
  TextStyle name;
  name.size = 42.0;
  name.fill = pal::ink;
  name.weight = 1.4;
  name.tracking = 2.0;
  drawTextCentred(cr, kCharacterNames[stage], 200.0, 48.0, name);
  char file[32];
  std::snprintf(file, sizeof file, "stagechn%d.png", stage);
  out.save(c, file);
}

}  // namespace

void writeOverlays(Output& out) {
  writeReady(out);
  writeStart(out);
  writeGameOver(out);
  menuWindow(out, "pausewaku.png", "PAUSE", "ゲームにもどる", "メニューにもどる", hex(0x8D7BE0));
  menuWindow(out, "pausewaku_en.png", "PAUSE", "Resume", "Main menu", hex(0x8D7BE0));
  menuCursor(out, "pausecsr.png", hex(0xFFE08A));
  menuWindow(out, "Goverwaku.png", "CONTINUE?", "もういちど", "メニューにもどる", pal::coral);
  menuWindow(out, "Goverwaku_en.png", "CONTINUE?", "Play again", "Main menu", pal::coral);
  // Online, "no" leads both players back to the character select.
  menuWindow(out, "Goverwaku_net_en.png", "CONTINUE?", "Rematch", "Character select", pal::coral);
  menuCursor(out, "Govercsr.png", hex(0xFFB3BE));
  for (int stage = 0; stage < 10; ++stage) {
    writeStageCard(out, stage);
    writeNameCard(out, stage);
  }
}

}  // namespace kubelo::art
