// Full-screen backgrounds: the three play scenes (each with its board wells), the menus, the
// character select, the team logo, the black fade picture and the closing picture.
#include <array>
#include <cmath>

#include "pictures.h"
#include "tiles.h"

namespace kubelo::art {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kW = 800, kH = 600;

struct Scene {
  Rgb top, bottom;  // the sky gradient
  Rgb horizon;      // a soft glow rising from the bottom edge
  Rgb bokeh[3];     // colours of the out-of-focus lights
  std::uint32_t seed;
};

// Gradient sky, a glow at the horizon, soft bokeh circles and a few twinkles.
void backdrop(cairo_t* cr, const Scene& s) {
  verticalGradient(cr, 0, 0, kW, kH, s.top, s.bottom);
  cairo_save(cr);
  cairo_translate(cr, kW / 2.0, kH + 60.0);
  cairo_scale(cr, 1.5, 0.6);
  glow(cr, 0.0, 0.0, 420.0, s.horizon, 0.55);
  cairo_restore(cr);
  Rng rng(s.seed);
  for (int i = 0; i < 34; ++i) {
    double x = rng.uniform(-40.0, kW + 40.0), y = rng.uniform(-40.0, kH + 40.0);
    double r = rng.uniform(14.0, 80.0);
    Rgb c = s.bokeh[rng.below(3)];
    double a = rng.uniform(0.05, 0.16) * (r < 30.0 ? 1.4 : 1.0);
    cairo_new_path(cr);
    cairo_arc(cr, x, y, r, 0.0, 2.0 * kPi);
    cairo_pattern_t* p = cairo_pattern_create_radial(x - r * 0.2, y - r * 0.2, 0.0, x, y, r);
    cairo_pattern_add_color_stop_rgba(p, 0.0, c.r, c.g, c.b, a * 1.2);
    cairo_pattern_add_color_stop_rgba(p, 0.85, c.r, c.g, c.b, a);
    cairo_pattern_add_color_stop_rgba(p, 1.0, c.r, c.g, c.b, 0.0);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
  }
  for (int i = 0; i < 40; ++i) {
    double x = rng.uniform(0.0, kW), y = rng.uniform(0.0, kH * 0.8);
    double r = rng.uniform(0.8, 2.0);
    cairo_new_path(cr);
    cairo_arc(cr, x, y, r, 0.0, 2.0 * kPi);
    setColour(cr, pal::white, rng.uniform(0.25, 0.7));
    cairo_fill(cr);
  }
  for (int i = 0; i < 7; ++i) {
    double x = rng.uniform(20.0, kW - 20.0), y = rng.uniform(20.0, kH * 0.7);
    sparkle(cr, x, y, rng.uniform(4.0, 8.0), pal::white, rng.uniform(0.4, 0.8));
  }
}

// Faint outlines of big rounded blocks drifting across the picture: the game's motif.
void blockMotif(cairo_t* cr, std::uint32_t seed, double alpha) {
  Rng rng(seed);
  for (int i = 0; i < 14; ++i) {
    double x = rng.uniform(0.0, kW), y = rng.uniform(0.0, kH), s = rng.uniform(40.0, 110.0);
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, rng.uniform(-0.6, 0.6));
    roundedRect(cr, -s / 2.0, -s / 2.0, s, s, s * 0.22);
    setColour(cr, pal::white, alpha);
    cairo_set_line_width(cr, 3.0);
    cairo_stroke(cr);
    cairo_restore(cr);
  }
}

// The dark well behind a board (x left .. left + 256, y 64 .. 576), with faint dots at the
// block positions so the stack's rows can be read.
void boardWell(cairo_t* cr, double left) {
  roundedRect(cr, left - 4.0, 60.0, 264.0, 520.0, 8.0);
  cairo_pattern_t* p = cairo_pattern_create_linear(0.0, 60.0, 0.0, 580.0);
  cairo_pattern_add_color_stop_rgba(p, 0.0, 0.03, 0.02, 0.09, 0.78);
  cairo_pattern_add_color_stop_rgba(p, 1.0, 0.07, 0.05, 0.16, 0.7);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  for (int c = 0; c < 8; ++c)
    for (int k = 0; k < 16; ++k) {
      cairo_new_path(cr);
      cairo_arc(cr, left + 16.0 + 32.0 * c, 80.0 + 32.0 * k, 1.3, 0.0, 2.0 * kPi);
      setColour(cr, pal::rim, 0.12);
      cairo_fill(cr);
    }
}

void writeStageBack(Output& out) {
  Canvas c(kW, kH);
  cairo_t* cr = c.cr();
  backdrop(cr, {hex(0x1E1B3A), hex(0x5B3F96), hex(0xF08BB0), {hex(0xC9A7FF), hex(0xFF9EC4), hex(0x8FA8FF)}, 11});
  // A soft spotlight where the opponent stands.
  glow(cr, 648.0, 300.0, 330.0, hex(0xFFD6F0), 0.22);
  boardWell(cr, 24.0);
  c.makeOpaque(pal::indigo);
  out.save(c, "back.png");
}

void writeEndlessBack(Output& out) {
  Canvas c(kW, kH);
  cairo_t* cr = c.cr();
  backdrop(cr, {hex(0x081A26), hex(0x1B5E68), hex(0x58E0C8), {hex(0x7FF5E0), hex(0x9CD8FF), hex(0xD2FFF4)}, 23});
  // A big friendly moon in the free corner.
  glow(cr, 690.0, 200.0, 150.0, hex(0xE9FFF9), 0.35);
  cairo_new_path(cr);
  cairo_arc(cr, 690.0, 200.0, 52.0, 0.0, 2.0 * kPi);
  cairo_pattern_t* moon = cairo_pattern_create_radial(672.0, 182.0, 5.0, 690.0, 200.0, 52.0);
  cairo_pattern_add_color_stop_rgb(moon, 0.0, 1.0, 1.0, 0.97);
  cairo_pattern_add_color_stop_rgb(moon, 1.0, 0.80, 0.95, 0.92);
  cairo_set_source(cr, moon);
  cairo_fill(cr);
  cairo_pattern_destroy(moon);
  for (auto [x, y, r] : {std::array<double, 3>{675.0, 190.0, 9.0}, {705.0, 215.0, 6.0}, {698.0, 180.0, 4.0}}) {
    cairo_new_path(cr);
    cairo_arc(cr, x, y, r, 0.0, 2.0 * kPi);
    setColour(cr, hex(0xB5DDD6), 0.6);
    cairo_fill(cr);
  }
  boardWell(cr, 24.0);
  c.makeOpaque(pal::indigo);
  out.save(c, "back1.png");
}

void writeVersusBack(Output& out) {
  Canvas c(kW, kH);
  cairo_t* cr = c.cr();
  backdrop(cr, {hex(0x220C2E), hex(0x7C2A72), hex(0xFF7FB8), {hex(0xFF9BD2), hex(0xC89BFF), hex(0xFFC8A0)}, 37});
  // Light rays fanning out from the centre column.
  cairo_save(cr);
  cairo_translate(cr, 400.0, 300.0);
  for (int i = 0; i < 16; ++i) {
    cairo_save(cr);
    cairo_rotate(cr, 2.0 * kPi * i / 16.0);
    cairo_move_to(cr, 0.0, 0.0);
    cairo_line_to(cr, 700.0, -60.0);
    cairo_line_to(cr, 700.0, 60.0);
    cairo_close_path(cr);
    setColour(cr, pal::white, 0.035);
    cairo_fill(cr);
    cairo_restore(cr);
  }
  cairo_restore(cr);
  boardWell(cr, 24.0);
  boardWell(cr, 520.0);
  c.makeOpaque(pal::indigo);
  out.save(c, "back2.png");
}

void writeMenuBack(Output& out) {
  Canvas c(kW, kH);
  cairo_t* cr = c.cr();
  backdrop(cr, {hex(0x1E1B3A), hex(0x4B3B8F), hex(0x8C7CFF), {hex(0xA89BFF), hex(0xFF9EC4), hex(0x7FD8FF)}, 5});
  blockMotif(cr, 77, 0.06);
  c.makeOpaque(pal::indigo);
  out.save(c, "Tback.png");
}

void writeSelectBack(Output& out) {
  Canvas c(kW, kH);
  cairo_t* cr = c.cr();
  backdrop(cr, {hex(0x1A1838), hex(0x3E3486), hex(0xB28CFF), {hex(0xA89BFF), hex(0xFFB0D0), hex(0x8FD0FF)}, 61});
  // Soft diagonal stripes.
  cairo_save(cr);
  for (int i = -12; i < 24; ++i) {
    double x = i * 60.0;
    cairo_move_to(cr, x, 0.0);
    cairo_line_to(cr, x + 30.0, 0.0);
    cairo_line_to(cr, x + 30.0 - 400.0, kH);
    cairo_line_to(cr, x - 400.0, kH);
    cairo_close_path(cr);
  }
  setColour(cr, pal::white, 0.03);
  cairo_fill(cr);
  cairo_restore(cr);
  // Spotlights on the two players' stands: player 1 warm, player 2 cool.
  glow(cr, 140.0, 380.0, 190.0, hex(0xFFB3BE), 0.28);
  glow(cr, 659.0, 380.0, 190.0, hex(0xA8D4FF), 0.28);
  c.makeOpaque(pal::indigo);
  out.save(c, "CHback.png");
}

// The team logo screen: "Puchi Tsumiki Lab", three little stacked blocks as its mark, and
// the name's meaning under it (`line`).
void writeLogo(Output& out, const char* file, const char* line) {
  Canvas c(kW, kH);
  cairo_t* cr = c.cr();
  verticalGradient(cr, 0, 0, kW, kH, hex(0xFFF9EE), hex(0xFCE9D8));
  glow(cr, 400.0, 250.0, 260.0, pal::white, 0.8);
  // The mark: a yellow block resting on a red and a blue one, with a tiny sparkle.
  cairo_save(cr);
  cairo_translate(cr, 3.0, 5.0);
  for (auto [x, y] : {std::array<double, 2>{364.0, 268.0}, {436.0, 268.0}, {400.0, 196.0}}) {
    roundedRect(cr, x - 34.0, y - 34.0, 68.0, 68.0, 15.0);
    setColour(cr, hex(0x8A6A50), 0.18);
    cairo_fill(cr);
  }
  cairo_restore(cr);
  drawBlock(cr, 364.0, 268.0, 72.0, 0);
  drawBlock(cr, 436.0, 268.0, 72.0, 1);
  drawFaceBlock(cr, 400.0, 196.0, 72.0, 9);
  sparkle(cr, 452.0, 160.0, 13.0, pal::sun, 1.0);
  sparkle(cr, 344.0, 176.0, 7.0, pal::coral, 0.9);
  TextStyle name;
  name.size = 46.0;
  name.fill = pal::ink;
  name.weight = 1.2;
  name.tracking = 3.0;
  drawTextCentred(cr, "PUCHI TSUMIKI LAB", 400.0, 372.0, name);
  TextStyle kana;
  kana.size = 22.0;
  kana.fill = hex(0x7A6A8C);
  kana.tracking = 6.0;
  drawTextCentred(cr, line, 400.0, 418.0, kana);
  c.makeOpaque(hex(0xFFF9EE));
  out.save(c, file);
}

void writeFadeBlack(Output& out) {
  Canvas c(kW, kH);
  setColour(c.cr(), pal::black);
  cairo_paint(c.cr());
  out.save(c, "Fblack.png");
}

// The closing picture after the credits; `line` is the small one under the big words.
void writeThankYou(Output& out, const char* file, const char* line) {
  Canvas c(kW, kH);
  cairo_t* cr = c.cr();
  backdrop(cr, {hex(0x1E1B3A), hex(0x5B3F96), hex(0xFFB3D0), {hex(0xFFE08A), hex(0xFF9EC4), hex(0xA8D4FF)}, 99});
  // Confetti.
  Rng rng(1234);
  for (int i = 0; i < 90; ++i) {
    double x = rng.uniform(0.0, kW), y = rng.uniform(0.0, 420.0);
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, rng.uniform(0.0, kPi));
    cairo_rectangle(cr, -4.0, -2.0, 8.0, 4.0);
    setColour(cr, blockColour(rng.below(4)), 0.85);
    cairo_fill(cr);
    cairo_restore(cr);
  }
  TextStyle big;
  big.size = 76.0;
  big.gradient = true;
  big.fill = hex(0xFFFFFF);
  big.fillBottom = hex(0xFFE08A);
  big.outline = 7.0;
  big.innerRim = 0.0;
  big.shadowDx = 4.0;
  big.shadowDy = 6.0;
  big.shadowAlpha = 0.45;
  big.weight = 1.5;
  drawTextCentred(cr, "Thank you", 400.0, 170.0, big);
  big.size = 54.0;
  drawTextCentred(cr, "for playing!", 400.0, 255.0, big);
  TextStyle kana;
  kana.size = 28.0;
  kana.outline = 4.0;
  kana.fill = hex(0xFFF3FA);
  drawTextCentred(cr, line, 400.0, 330.0, kana);
  // A row of cheering face blocks hopping along the bottom.
  const int faces[8] = {1, 4, 9, 13, 0, 5, 10, 12};
  for (int i = 0; i < 8; ++i) {
    double x = 85.0 + 90.0 * i, y = 480.0 - (i % 2 == 0 ? 24.0 : 0.0);
    cairo_save(cr);
    cairo_translate(cr, x, 540.0);
    cairo_scale(cr, 1.0, 0.25);
    glow(cr, 0.0, 0.0, 40.0, pal::black, 0.35);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, (i % 2 == 0 ? -1.0 : 1.0) * 0.12);
    drawFaceBlock(cr, 0.0, 0.0, 64.0, faces[i]);
    cairo_restore(cr);
    if (i % 2 == 0) sparkle(cr, x + 34.0, y - 40.0, 9.0, pal::white, 0.9);
  }
  c.makeOpaque(pal::indigo);
  out.save(c, file);
}

}  // namespace

void writeBackgrounds(Output& out) {
  writeStageBack(out);
  writeEndlessBack(out);
  writeVersusBack(out);
  writeMenuBack(out);
  writeSelectBack(out);
  writeLogo(out, "logo.png", "ぷちつみき研究所");
  writeLogo(out, "logo_en.png", "little building blocks lab");
  writeFadeBlack(out);
  writeThankYou(out, "ThankYou.png", "あそんでくれて ありがとう！");
  writeThankYou(out, "ThankYou_en.png", "See you again soon!");
}

}  // namespace kubelo::art
