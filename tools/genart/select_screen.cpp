// The character select's decorations: the level dial, the frame over the dials and stands,
// the backing of the portrait column and the two players' selection frames.
#include <array>
#include <cmath>

#include "pictures.h"
#include "tiles.h"

namespace kubelo::art {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The dial: its centre sits 80 pixels above the screen, so only a band along its lower
// edge is seen. The game turns it clockwise by one quarter turn per level; the label of
// level L is therefore drawn L quarter turns counter-clockwise from the bottom, turned the
// same way, so that it arrives at the bottom upright.
constexpr double kDialR = 160.0;
constexpr double kLabelR = 125.0;

void writeLevelDial(Output& out) {
  const int size = static_cast<int>(2 * kDialR);
  Canvas c(size, size);
  cairo_t* cr = c.cr();
  cairo_translate(cr, kDialR, kDialR);
  // Disc: a dark metal face with a bright rim.
  cairo_new_path(cr);
  cairo_arc(cr, 0.0, 0.0, kDialR - 2.0, 0.0, 2.0 * kPi);
  cairo_pattern_t* face = cairo_pattern_create_radial(0.0, 0.0, 20.0, 0.0, 0.0, kDialR);
  cairo_pattern_add_color_stop_rgb(face, 0.0, 0.22, 0.18, 0.45);
  cairo_pattern_add_color_stop_rgb(face, 0.8, 0.16, 0.13, 0.33);
  cairo_pattern_add_color_stop_rgb(face, 1.0, 0.30, 0.25, 0.58);
  cairo_set_source(cr, face);
  cairo_fill(cr);
  cairo_pattern_destroy(face);
  cairo_new_path(cr);
  cairo_arc(cr, 0.0, 0.0, kDialR - 2.0, 0.0, 2.0 * kPi);
  setColour(cr, pal::ink);
  cairo_set_line_width(cr, 3.0);
  cairo_stroke(cr);
  cairo_new_path(cr);
  cairo_arc(cr, 0.0, 0.0, kDialR - 6.0, 0.0, 2.0 * kPi);
  setColour(cr, pal::rim, 0.7);
  cairo_set_line_width(cr, 2.0);
  cairo_stroke(cr);
  // Ticks all round.
  for (int i = 0; i < 48; ++i) {
    cairo_save(cr);
    cairo_rotate(cr, 2.0 * kPi * i / 48.0);
    cairo_move_to(cr, 0.0, kDialR - 10.0);
    cairo_line_to(cr, 0.0, kDialR - (i % 3 == 0 ? 20.0 : 15.0));
    setColour(cr, pal::rim, i % 3 == 0 ? 0.6 : 0.3);
    cairo_set_line_width(cr, 2.0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
    cairo_restore(cr);
  }
  struct Level {
    const char* name;
    Rgb colour;
    int stars;
  };
  const Level levels[4] = {
      {"EASY", pal::leaf, 1}, {"NORMAL", pal::sky, 2}, {"HARD", hex(0xF59A3C), 3}, {"LUNATIC", hex(0xC04BD8), 4}};
  for (int level = 0; level < 4; ++level) {
    cairo_save(cr);
    cairo_rotate(cr, -level * kPi / 2.0);
    const Level& l = levels[level];
    // A coloured pill with the level's name and its stars.
    double pw = 128.0, ph = 36.0;
    inkedGradientRect(cr, -pw / 2.0, kLabelR - ph / 2.0 - 6.0, pw, ph, ph / 2.0, lighten(l.colour, 0.35),
                      darken(l.colour, 0.1), 2.5);
    TextStyle s;
    s.size = 22.0;
    s.outline = 3.0;
    s.weight = 0.7;
    s.tracking = 1.0;
    drawTextCentred(cr, l.name, 0.0, kLabelR - 6.0, s);
    for (int k = 0; k < l.stars; ++k) {
      double x = (k - (l.stars - 1) / 2.0) * 14.0;
      starPath(cr, x, kLabelR - 36.0, 6.5, 2.8, 5);
      setColour(cr, pal::sun);
      cairo_fill_preserve(cr);
      setColour(cr, pal::ink);
      cairo_set_line_width(cr, 1.2);
      cairo_stroke(cr);
    }
    cairo_restore(cr);
  }
  // Hub.
  cairo_new_path(cr);
  cairo_arc(cr, 0.0, 0.0, 26.0, 0.0, 2.0 * kPi);
  setColour(cr, hex(0x8D7BE0));
  cairo_fill_preserve(cr);
  setColour(cr, pal::ink);
  cairo_set_line_width(cr, 3.0);
  cairo_stroke(cr);
  out.save(c, "CHlevel.png");
}

// Over the dials and around the stands: a bezel that frames each dial's visible edge with a
// pointer at the bottom, the "LEVEL" caption, the players' plates and the stands' floors.
void writeSelectFrame(Output& out) {
  Canvas c(800, 600);
  cairo_t* cr = c.cr();
  struct Side {
    double x;
    const char* tag;
    Rgb colour;
  };
  const Side sides[2] = {{140.0, "1P", pal::coral}, {659.0, "2P", pal::sky}};
  for (const Side& s : sides) {
    // Bezel ring around the dial's visible band (dial centre at y = -80).
    cairo_new_path(cr);
    cairo_arc(cr, s.x, -80.0, kDialR + 9.0, 0.0, kPi);
    cairo_arc_negative(cr, s.x, -80.0, kDialR - 1.0, kPi, 0.0);
    cairo_close_path(cr);
    cairo_pattern_t* p = cairo_pattern_create_linear(0.0, 0.0, 0.0, 90.0);
    Rgb hi = lighten(s.colour, 0.35), lo = darken(s.colour, 0.2);
    cairo_pattern_add_color_stop_rgb(p, 0.0, hi.r, hi.g, hi.b);
    cairo_pattern_add_color_stop_rgb(p, 1.0, lo.r, lo.g, lo.b);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
    setColour(cr, pal::ink);
    cairo_set_line_width(cr, 2.5);
    cairo_stroke(cr);
    // The pointer under the label that is chosen.
    cairo_new_path(cr);
    cairo_move_to(cr, s.x, 74.0);
    cairo_line_to(cr, s.x + 13.0, 96.0);
    cairo_line_to(cr, s.x - 13.0, 96.0);
    cairo_close_path(cr);
    setColour(cr, pal::sun);
    cairo_fill_preserve(cr);
    setColour(cr, pal::ink);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
    TextStyle cap;
    cap.size = 14.0;
    cap.fill = hex(0xFFE9A8);
    cap.outline = 2.5;
    cap.tracking = 2.0;
    drawTextCentred(cr, "LEVEL", s.x, 112.0, cap);
    // The stand's floor, under the stand picture's feet (its bottom edge is at y 480).
    constexpr double kFloorY = 474.0;
    cairo_save(cr);
    cairo_translate(cr, s.x, kFloorY);
    cairo_scale(cr, 1.0, 0.22);
    cairo_new_path(cr);
    cairo_arc(cr, 0.0, 0.0, 110.0, 0.0, 2.0 * kPi);
    cairo_restore(cr);
    cairo_pattern_t* floor = cairo_pattern_create_radial(s.x, kFloorY, 10.0, s.x, kFloorY, 110.0);
    cairo_pattern_add_color_stop_rgba(floor, 0.0, s.colour.r, s.colour.g, s.colour.b, 0.55);
    cairo_pattern_add_color_stop_rgba(floor, 1.0, s.colour.r, s.colour.g, s.colour.b, 0.1);
    cairo_set_source(cr, floor);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(floor);
    setColour(cr, lighten(s.colour, 0.5), 0.8);
    cairo_set_line_width(cr, 2.0);
    cairo_stroke(cr);
    // The player's plate under the stand.
    inkedGradientRect(cr, s.x - 44.0, 548.0, 88.0, 40.0, 14.0, lighten(s.colour, 0.3), darken(s.colour, 0.15), 2.5);
    TextStyle tag;
    tag.size = 26.0;
    tag.outline = 3.0;
    tag.weight = 0.8;
    drawTextCentred(cr, s.tag, s.x, 568.0, tag);
  }
  out.save(c, "CHflame.png");
}

// The backing of the portrait column, drawn without transparency and centred on (400, 300):
// a solid panel with a slot for each of the ten rows at y 75 + 50 i.
void writeColumnBase(Output& out) {
  const int w = 232, h = 540;
  Canvas c(w, h);
  cairo_t* cr = c.cr();
  verticalGradient(cr, 0, 0, w, h, hex(0x2C2660), hex(0x1B173D));
  cairo_rectangle(cr, 1.5, 1.5, w - 3.0, h - 3.0);
  setColour(cr, pal::ink);
  cairo_set_line_width(cr, 3.0);
  cairo_stroke(cr);
  cairo_rectangle(cr, 4.5, 4.5, w - 9.0, h - 9.0);
  setColour(cr, pal::rim, 0.6);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
  const double top = 300.0 - h / 2.0;  // screen y of the picture's top edge
  for (int i = 0; i < 10; ++i) {
    double y = 75.0 + 50.0 * i - top;
    roundedRect(cr, 12.0, y - 23.0, w - 24.0, 46.0, 10.0);
    setColour(cr, i % 2 == 0 ? hex(0x3A3380) : hex(0x342D74));
    cairo_fill(cr);
  }
  // A little block at each end of the column.
  drawBlock(cr, w / 2.0 - 30.0, 13.0, 18.0, 0);
  drawBlock(cr, w / 2.0 - 10.0, 13.0, 18.0, 1);
  drawBlock(cr, w / 2.0 + 10.0, 13.0, 18.0, 2);
  drawBlock(cr, w / 2.0 + 30.0, 13.0, 18.0, 3);
  drawBlock(cr, w / 2.0 - 30.0, h - 13.0, 18.0, 3);
  drawBlock(cr, w / 2.0 - 10.0, h - 13.0, 18.0, 2);
  drawBlock(cr, w / 2.0 + 10.0, h - 13.0, 18.0, 1);
  drawBlock(cr, w / 2.0 + 30.0, h - 13.0, 18.0, 0);
  c.makeOpaque(hex(0x1B173D));
  out.save(c, "CHbase.png");
}

// The computer opponent's colour: leaf green, apart from both players' colours.
const Rgb kComputerColour = pal::leaf;

// A player's selection frame around one row of the column (200 x 48 pictures): a bright ring
// and a tag, on the left for player 1 and on the right for player 2, so both show when the
// players choose the same character.
void writeSelectionFrame(Output& out, const char* file, const char* tag, Rgb colour, bool tagLeft, double tagW = 40.0) {
  const int w = 292, h = 64;
  Canvas c(w, h);
  cairo_t* cr = c.cr();
  const double ringX = (w - 212.0) / 2.0, ringY = (h - 58.0) / 2.0;
  cairo_save(cr);
  roundedRect(cr, ringX, ringY, 212.0, 58.0, 12.0);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  roundedRect(cr, ringX + 6.0, ringY + 6.0, 200.0, 46.0, 8.0);
  setColour(cr, colour);
  cairo_fill(cr);
  cairo_restore(cr);
  roundedRect(cr, ringX, ringY, 212.0, 58.0, 12.0);
  setColour(cr, pal::ink);
  cairo_set_line_width(cr, 2.0);
  cairo_stroke(cr);
  roundedRect(cr, ringX + 6.0, ringY + 6.0, 200.0, 46.0, 8.0);
  cairo_stroke(cr);
  roundedRect(cr, ringX + 2.5, ringY + 2.5, 207.0, 53.0, 10.0);
  setColour(cr, pal::white, 0.55);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
  // Tag.
  double tx = tagLeft ? 4.0 : w - 4.0 - tagW;
  inkedGradientRect(cr, tx, 14.0, tagW, 36.0, 10.0, lighten(colour, 0.3), darken(colour, 0.15), 2.0);
  TextStyle s;
  s.size = 18.0;
  s.outline = 2.5;
  s.weight = 0.6;
  drawTextCentred(cr, tag, tx + tagW / 2.0, 32.0, s);
  out.save(c, file);
}

// The plate under the second stand when the computer plays that side: the same plate as the
// players' (drawn over the "2P" one) in the computer's own colour, reading "CPU".
void writeComputerPlate(Output& out) {
  const int w = 96, h = 48;
  Canvas c(w, h);
  cairo_t* cr = c.cr();
  inkedGradientRect(cr, 4.0, 4.0, 88.0, 40.0, 14.0, lighten(kComputerColour, 0.3), darken(kComputerColour, 0.15), 2.5);
  TextStyle tag;
  tag.size = 26.0;
  tag.outline = 3.0;
  tag.weight = 0.8;
  drawTextCentred(cr, "CPU", w / 2.0, 24.0, tag);
  out.save(c, "CHcpu.png");
}

}  // namespace

void writeSelectScreen(Output& out) {
  writeLevelDial(out);
  writeSelectFrame(out);
  writeColumnBase(out);
  writeSelectionFrame(out, "CHwaku1P.png", "1P", pal::coral, true);
  writeSelectionFrame(out, "CHwaku2P.png", "2P", pal::sky, false);
  // The computer's side: its frame and its plate.
  writeSelectionFrame(out, "CHwakuCPU.png", "CPU", kComputerColour, false, 52.0);
  writeComputerPlate(out);
}

}  // namespace kubelo::art
