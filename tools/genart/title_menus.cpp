// The title screen's logo, decoration and prompt; the main menu's entries and cursor; the
// menu panel and the volume bar.
#include <array>
#include <cmath>

#include "pictures.h"
#include "tiles.h"

namespace kubelo::art {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The title "クベロ": three chunky letters in block colours, each tipped a little as if
// stacked by hand, on a ribbon that names the game in Latin letters.
void writeTitleLogo(Output& out) {
  Canvas c(620, 270);
  cairo_t* cr = c.cr();
  cairo_save(cr);
  cairo_translate(cr, 310.0, 125.0);
  cairo_scale(cr, 1.0, 0.42);
  glow(cr, 0.0, 0.0, 300.0, hex(0xFFE9FF), 0.35);
  cairo_restore(cr);
  struct Letter {
    const char* text;
    double x, y, angle;
    Rgb colour;
  };
  const Letter letters[3] = {{"ク", 150.0, 118.0, -0.09, pal::coral},
                             {"ベ", 310.0, 108.0, 0.05, pal::sky},
                             {"ロ", 470.0, 120.0, -0.04, pal::leaf}};
  for (const Letter& l : letters) {
    cairo_save(cr);
    cairo_translate(cr, l.x, l.y);
    cairo_rotate(cr, l.angle);
    TextStyle s;
    s.size = 168.0;
    s.gradient = true;
    s.fill = lighten(l.colour, 0.45);
    s.fillBottom = darken(l.colour, 0.05);
    s.outline = 13.0;
    s.innerRim = 6.5;
    s.innerRimColour = pal::white;
    s.shadowDx = 5.0;
    s.shadowDy = 8.0;
    s.shadowAlpha = 0.5;
    s.weight = 9.0;
    drawTextCentred(cr, l.text, 0.0, 0.0, s);
    cairo_restore(cr);
  }
  // Gloss spots on the letters and the little blocks around them.
  sparkle(cr, 108.0, 52.0, 14.0, pal::white, 0.95);
  sparkle(cr, 545.0, 40.0, 18.0, pal::sun, 1.0);
  sparkle(cr, 575.0, 78.0, 8.0, pal::white, 0.9);
  cairo_save(cr);
  cairo_translate(cr, 48.0, 176.0);
  cairo_rotate(cr, -0.2);
  drawBlock(cr, 0.0, 0.0, 44.0, 2);
  cairo_restore(cr);
  cairo_save(cr);
  cairo_translate(cr, 572.0, 182.0);
  cairo_rotate(cr, 0.18);
  drawFaceBlock(cr, 0.0, 0.0, 44.0, 9);
  cairo_restore(cr);
  // The ribbon.
  cairo_new_path(cr);
  cairo_move_to(cr, 190.0, 214.0);
  cairo_curve_to(cr, 260.0, 204.0, 360.0, 204.0, 430.0, 214.0);
  cairo_line_to(cr, 430.0, 254.0);
  cairo_curve_to(cr, 360.0, 244.0, 260.0, 244.0, 190.0, 254.0);
  cairo_close_path(cr);
  cairo_pattern_t* rib = cairo_pattern_create_linear(0.0, 206.0, 0.0, 254.0);
  cairo_pattern_add_color_stop_rgb(rib, 0.0, 0.62, 0.50, 0.98);
  cairo_pattern_add_color_stop_rgb(rib, 1.0, 0.36, 0.26, 0.70);
  cairo_set_source(cr, rib);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(rib);
  setColour(cr, pal::ink);
  cairo_set_line_width(cr, 3.0);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
  TextStyle sub;
  sub.size = 24.0;
  sub.outline = 3.0;
  sub.tracking = 10.0;
  sub.weight = 0.8;
  drawTextCentred(cr, "KUBELO", 313.0, 229.0, sub);
  out.save(c, "Tlogo.png");
}

// Rolling hills along the bottom of the title with small stacks of blocks resting on them;
// the middle stays calm for the prompt. Drawn at (0, 344), so it is 800 x 256.
void writeTitleDecoration(Output& out) {
  Canvas c(800, 256);
  cairo_t* cr = c.cr();
  auto hill = [&](double baseY, double amp, double phase, Rgb top, Rgb bottom, double rimAlpha) {
    cairo_new_path(cr);
    cairo_move_to(cr, 0.0, 256.0);
    for (int x = 0; x <= 800; x += 10) {
      double y = baseY - amp * std::sin((x / 800.0) * 2.0 * kPi * 1.5 + phase) -
                 amp * 0.4 * std::sin((x / 800.0) * 2.0 * kPi * 3.2 + phase * 2.0);
      cairo_line_to(cr, x, y);
    }
    cairo_line_to(cr, 800.0, 256.0);
    cairo_close_path(cr);
    cairo_pattern_t* p = cairo_pattern_create_linear(0.0, baseY - amp, 0.0, 256.0);
    cairo_pattern_add_color_stop_rgb(p, 0.0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(p, 1.0, bottom.r, bottom.g, bottom.b);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
    setColour(cr, pal::white, rimAlpha);
    cairo_set_line_width(cr, 3.0);
    cairo_stroke(cr);
  };
  hill(150.0, 22.0, 0.8, hex(0x5B4BA8), hex(0x2E2566), 0.18);
  // Stacks on the back hill.
  const int left[] = {0, 5, 2};
  for (int k = 0; k < 3; ++k) {
    if (left[k] >= 4)
      drawFaceBlock(c.cr(), 70.0, 150.0 - 40.0 * k, 40.0, left[k]);
    else
      drawBlock(cr, 70.0, 150.0 - 40.0 * k, 40.0, left[k]);
  }
  drawFaceBlock(cr, 112.0, 150.0, 40.0, 14);
  drawBlock(cr, 690.0, 146.0, 40.0, 3);
  drawFaceBlock(cr, 730.0, 146.0, 40.0, 2);
  drawFaceBlock(cr, 710.0, 106.0, 40.0, 7);
  hill(205.0, 16.0, 2.4, hex(0x43368C), hex(0x1E1940), 0.22);
  // Front stacks and a few friendly sparkles.
  drawFaceBlock(cr, 160.0, 196.0, 48.0, 12);
  drawBlock(cr, 212.0, 200.0, 48.0, 1);
  drawFaceBlock(cr, 615.0, 198.0, 48.0, 6);
  drawBlock(cr, 590.0, 150.0, 48.0, 0);
  sparkle(cr, 250.0, 150.0, 9.0, pal::white, 0.8);
  sparkle(cr, 545.0, 120.0, 11.0, pal::sun, 0.9);
  sparkle(cr, 40.0, 60.0, 7.0, pal::white, 0.7);
  out.save(c, "Tobj.png");
}

// The blinking prompt: the words, with room at the left (x 24..64) for the cap of the key that
// starts, which the game lays over it with the key the player has mapped (Tkey.png).
void writePrompt(Output& out, const char* file, const char* words) {
  Canvas c(330, 64);
  cairo_t* cr = c.cr();
  roundedRect(cr, 4.0, 6.0, 322.0, 52.0, 26.0);
  setColour(cr, pal::black, 0.45);
  cairo_fill_preserve(cr);
  setColour(cr, pal::rim, 0.8);
  cairo_set_line_width(cr, 2.0);
  cairo_stroke(cr);
  TextStyle s;
  s.size = 28.0;
  s.outline = 3.5;
  s.weight = 0.6;
  s.gradient = true;
  s.fill = pal::white;
  s.fillBottom = hex(0xFFE9A8);
  drawTextLeft(cr, words, 80.0, 32.0, s);
  out.save(c, file);
}

// An empty key cap, 40 x 38; the game stretches it to the width of the key's name.
void writeKeyCap(Output& out) {
  Canvas c(40, 38);
  cairo_t* cr = c.cr();
  roundedRect(cr, 0.0, 0.0, 40.0, 38.0, 8.0);
  setColour(cr, pal::ink);
  cairo_fill(cr);
  roundedRect(cr, 2.0, 2.0, 36.0, 32.0, 7.0);
  cairo_pattern_t* cap = cairo_pattern_create_linear(0.0, 2.0, 0.0, 34.0);
  cairo_pattern_add_color_stop_rgb(cap, 0.0, 1.0, 1.0, 1.0);
  cairo_pattern_add_color_stop_rgb(cap, 1.0, 0.80, 0.78, 0.92);
  cairo_set_source(cr, cap);
  cairo_fill(cr);
  cairo_pattern_destroy(cap);
  out.save(c, "Tkey.png");
}

void gearPath(cairo_t* cr, double cx, double cy, double r) {
  cairo_new_sub_path(cr);
  const int teeth = 8;
  for (int i = 0; i < teeth * 4; ++i) {
    double a = 2.0 * kPi * i / (teeth * 4.0);
    double rr = (i % 4 == 0 || i % 4 == 1) ? r : r * 0.76;
    double px = cx + rr * std::cos(a), py = cy + rr * std::sin(a);
    if (i == 0)
      cairo_move_to(cr, px, py);
    else
      cairo_line_to(cr, px, py);
  }
  cairo_close_path(cr);
}

// One main-menu entry: a rounded card in a block colour with an icon on a white badge, the
// entry's name and a small Latin caption.
void menuCard(Output& out, const char* file, Rgb colour, const char* label, const char* caption, int icon) {
  Canvas c(150, 130);
  cairo_t* cr = c.cr();
  roundedRect(cr, 6.0, 8.0, 142.0, 120.0, 18.0);
  setColour(cr, pal::black, 0.3);
  cairo_fill(cr);
  inkedGradientRect(cr, 3.0, 3.0, 140.0, 120.0, 18.0, lighten(colour, 0.35), darken(colour, 0.15), 3.0);
  roundedRect(cr, 7.0, 7.0, 132.0, 112.0, 14.0);
  setColour(cr, pal::white, 0.55);
  cairo_set_line_width(cr, 2.0);
  cairo_stroke(cr);
  // Badge.
  cairo_new_path(cr);
  cairo_arc(cr, 73.0, 44.0, 31.0, 0.0, 2.0 * kPi);
  setColour(cr, hex(0xFFFAF2));
  cairo_fill_preserve(cr);
  setColour(cr, pal::ink);
  cairo_set_line_width(cr, 2.5);
  cairo_stroke(cr);
  switch (icon) {
    case 0:
      drawFaceBlock(cr, 73.0, 45.0, 38.0, 5);
      break;
    case 1:
      drawFaceBlock(cr, 59.0, 47.0, 30.0, 1);
      drawFaceBlock(cr, 87.0, 47.0, 30.0, 13);
      sparkle(cr, 73.0, 25.0, 6.0, pal::sun, 1.0);
      break;
    case 2:
      gearPath(cr, 73.0, 44.0, 21.0);
      setColour(cr, hex(0x8D7BE0));
      cairo_fill_preserve(cr);
      setColour(cr, pal::ink);
      cairo_set_line_width(cr, 2.5);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      cairo_stroke(cr);
      cairo_new_path(cr);
      cairo_arc(cr, 73.0, 44.0, 7.0, 0.0, 2.0 * kPi);
      setColour(cr, hex(0xFFFAF2));
      cairo_fill_preserve(cr);
      setColour(cr, pal::ink);
      cairo_stroke(cr);
      break;
    case 4:
      // Two friends far apart, and the waves between them.
      drawFaceBlock(cr, 56.0, 53.0, 22.0, 2);
      drawFaceBlock(cr, 90.0, 53.0, 22.0, 9);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      for (int k = 0; k < 3; ++k) {
        const double r = 6.0 + 6.0 * k;
        cairo_new_path(cr);
        cairo_arc(cr, 73.0, 44.0, r, kPi * 1.25, kPi * 1.75);
        setColour(cr, pal::ink);
        cairo_set_line_width(cr, 5.0);
        cairo_stroke_preserve(cr);
        setColour(cr, k == 1 ? pal::sun : hex(0x9B7BE0));
        cairo_set_line_width(cr, 2.5);
        cairo_stroke(cr);
      }
      break;
    default:
      drawFaceBlock(cr, 73.0, 46.0, 38.0, 11);
      break;
  }
  TextStyle s;
  s.size = 19.0;
  s.outline = 3.0;
  s.weight = 0.5;
  drawTextCentred(cr, label, 73.0, 93.0, s);
  TextStyle cap;
  cap.size = 11.0;
  cap.fill = pal::white;
  cap.outline = 2.0;
  cap.tracking = 1.5;
  drawTextCentred(cr, caption, 73.0, 113.0, cap);
  out.save(c, file);
}

// The main-menu cursor: a bouncy yellow arrow pointing at the entry to its right.
void writeMenuCursor(Output& out) {
  Canvas c(48, 48);
  cairo_t* cr = c.cr();
  auto arrow = [&](double dx, double dy) {
    cairo_new_path(cr);
    cairo_move_to(cr, 8.0 + dx, 8.0 + dy);
    cairo_curve_to(cr, 10.0 + dx, 6.0 + dy, 12.0 + dx, 6.0 + dy, 14.0 + dx, 7.0 + dy);
    cairo_line_to(cr, 40.0 + dx, 21.0 + dy);
    cairo_curve_to(cr, 43.0 + dx, 23.0 + dy, 43.0 + dx, 25.0 + dy, 40.0 + dx, 27.0 + dy);
    cairo_line_to(cr, 14.0 + dx, 41.0 + dy);
    cairo_curve_to(cr, 12.0 + dx, 42.0 + dy, 10.0 + dx, 42.0 + dy, 8.0 + dx, 40.0 + dy);
    cairo_curve_to(cr, 7.0 + dx, 34.0 + dy, 12.0 + dx, 28.0 + dy, 12.0 + dx, 24.0 + dy);
    cairo_curve_to(cr, 12.0 + dx, 20.0 + dy, 7.0 + dx, 14.0 + dy, 8.0 + dx, 8.0 + dy);
    cairo_close_path(cr);
  };
  arrow(2.0, 2.0);
  setColour(cr, pal::black, 0.35);
  cairo_fill(cr);
  arrow(0.0, 0.0);
  cairo_pattern_t* p = cairo_pattern_create_linear(0.0, 6.0, 0.0, 42.0);
  cairo_pattern_add_color_stop_rgb(p, 0.0, 1.0, 0.93, 0.62);
  cairo_pattern_add_color_stop_rgb(p, 1.0, 0.95, 0.66, 0.14);
  cairo_set_source(cr, p);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
  setColour(cr, pal::ink);
  cairo_set_line_width(cr, 2.5);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
  cairo_new_path(cr);
  cairo_move_to(cr, 14.0, 12.0);
  cairo_line_to(cr, 30.0, 20.0);
  setColour(cr, pal::white, 0.8);
  cairo_set_line_width(cr, 2.5);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_stroke(cr);
  out.save(c, "menu_csr.png");
}

// The panel behind the menus' texts. The widest texts are the key configuration's (its
// heading at x 30, its "キャンセル" reaching x 770), so the panel spans nearly the screen.
void writeMenuPanel(Output& out) {
  Canvas c(800, 600);
  cairo_t* cr = c.cr();
  glassPanel(cr, 16.0, 24.0, 768.0, 552.0, 22.0, 0.55);
  // Little blocks tucked into two corners.
  drawBlock(cr, 46.0, 546.0, 28.0, 0);
  drawFaceBlock(cr, 76.0, 546.0, 28.0, 6);
  drawFaceBlock(cr, 754.0, 546.0, 28.0, 10);
  sparkle(cr, 752.0, 54.0, 8.0, pal::white, 0.6);
  out.save(c, "opkaba.png");
}

// The volume bar, stretched to 1 pixel per percent and 16 pixels high: shaded only from
// top to bottom so any width looks the same.
void writeVolumeBar(Output& out) {
  Canvas c(8, 16);
  cairo_t* cr = c.cr();
  cairo_pattern_t* p = cairo_pattern_create_linear(0.0, 0.0, 0.0, 16.0);
  Rgb top = hex(0xB8E2FF), mid = pal::sky, low = hex(0x1F5E9C);
  cairo_pattern_add_color_stop_rgb(p, 0.0, top.r, top.g, top.b);
  cairo_pattern_add_color_stop_rgb(p, 0.5, mid.r, mid.g, mid.b);
  cairo_pattern_add_color_stop_rgb(p, 1.0, low.r, low.g, low.b);
  cairo_rectangle(cr, 0.0, 0.0, 8.0, 16.0);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  cairo_rectangle(cr, 0.0, 0.0, 8.0, 1.0);
  setColour(cr, pal::white, 0.7);
  cairo_fill(cr);
  cairo_rectangle(cr, 0.0, 15.0, 8.0, 1.0);
  setColour(cr, pal::ink, 0.8);
  cairo_fill(cr);
  out.save(c, "opber.png");
}

}  // namespace

void writeTitleAndMenus(Output& out) {
  writeTitleLogo(out);
  writeTitleDecoration(out);
  writePrompt(out, "Tple.png", "キーで スタート！");
  writePrompt(out, "Tple_en.png", "to start!");
  writeKeyCap(out);
  // Each card in Japanese, and its English twin ("_en" before the extension).
  menuCard(out, "menu_p1.png", pal::coral, "ひとりで遊ぶ", "1 PLAYER", 0);
  menuCard(out, "menu_p2.png", pal::sky, "ふたりで遊ぶ", "2 PLAYERS", 1);
  menuCard(out, "menu_op.png", pal::sun, "オプション", "OPTIONS", 2);
  menuCard(out, "menu_en.png", pal::leaf, "おわる", "EXIT", 3);
  menuCard(out, "menu_net.png", hex(0x8A6FD8), "ネット対戦", "ONLINE", 4);
  menuCard(out, "menu_p1_en.png", pal::coral, "1 Player", "STAGES & ENDLESS", 0);
  menuCard(out, "menu_p2_en.png", pal::sky, "2 Players", "VERSUS", 1);
  menuCard(out, "menu_op_en.png", pal::sun, "Options", "SOUND & KEYS", 2);
  menuCard(out, "menu_en_en.png", pal::leaf, "Exit", "QUIT THE GAME", 3);
  menuCard(out, "menu_net_en.png", hex(0x8A6FD8), "Online", "PLAY A FRIEND", 4);
  writeMenuCursor(out);
  writeMenuPanel(out);
  writeVolumeBar(out);
}

}  // namespace kubelo::art
