// Damage marks and pose effects laid over a character: bruises, plasters, the head bandage,
// the bump, dizzy stars, smoke, tears, sweat, gloom lines and sparkles.
#include <array>
#include <cmath>

#include "characters_draw.h"

namespace kubelo::chars {

namespace {

// Paints damage marks and mood effects over a character with cairo, mostly at fixed positions in
// the character's own coordinates. Two entry points read the look held by the Pen:
// drawMarksUnderFace turns the damage level into bruises and a bump, and drawMarksOnTop adds
// plasters, stars and smoke by level, then gloom and sparkles by flag. Tears, sweat and the head
// bandage are separate entry points that don't consult the look. Cairo paints in call order, so
// later marks cover earlier ones.
constexpr Rgb kBruise = hexRgb(0x7B5BA8);
constexpr Rgb kPlaster = hexRgb(0xFFE1C4);
constexpr Rgb kBandage = hexRgb(0xFFFDF6);
constexpr Rgb kTear = hexRgb(0x8FD3FF);
constexpr Rgb kStar = hexRgb(0xF7C548);
constexpr Rgb kGloom = hexRgb(0x4B3B8F);
constexpr Rgb kSmoke = hexRgb(0xB8B4C8);

// The drop is not centred on y: its tip lies 1.6 sizes above and its round bottom 1.3 sizes below,
// so size 8 gives a drop 23.2 units tall.
void drawDrop(const Pen& p, double x, double y, double size, Rgb c) {
  cairo_t* cr = p.cr;
  cairo_move_to(cr, x, y - 1.6 * size);
  cairo_curve_to(cr, x + 0.4 * size, y - 0.8 * size, x + size, y - 0.2 * size, x + size, y + 0.3 * size);
  // With y pointing down, the arc from 0 to kPi passes through the bottom, joining the right side
  // to the left.
  cairo_arc(cr, x, y + 0.3 * size, size, 0.0, kPi);
  cairo_curve_to(cr, x - size, y - 0.2 * size, x - 0.4 * size, y - 0.8 * size, x, y - 1.6 * size);
  cairo_close_path(cr);
  setRgb(cr, c);
  cairo_fill_preserve(cr);
  outline(p, 1.5);
  ellipsePath(cr, x - 0.35 * size, y + 0.1 * size, 0.25 * size, 0.35 * size);
  setRgb(cr, kWhite, 0.8);
  cairo_fill(cr);
}

}  // namespace

void drawTears(const Pen& p, double fx, double fy) {
  for (int s = -1; s <= 1; s += 2) {
    const double ex = fx + s * 36.0, ey = fy + 8.0;
    cairo_move_to(p.cr, ex - 5.0, ey);
    cairo_curve_to(p.cr, ex - 6.0, ey + 18.0, ex - 4.0, ey + 30.0, ex - 2.0, ey + 40.0);
    cairo_line_to(p.cr, ex + 6.0, ey + 40.0);
    cairo_curve_to(p.cr, ex + 6.0, ey + 28.0, ex + 6.0, ey + 16.0, ex + 5.0, ey);
    cairo_close_path(p.cr);
    setRgb(p.cr, kTear, 0.85);
    cairo_fill(p.cr);
    // The falling drop moves outward on each side, to fx - 52 and fx + 52.
    drawDrop(p, ex + s * 16.0, ey + 46.0, 5.0, kTear);
  }
}

void drawSweat(const Pen& p) { drawDrop(p, 84.0, -40.0, 8.0, kTear); }

namespace {

// Squashes a circle to 0.7 of its height; r = 17 gives a mark 34 wide and 23.8 high. The colour
// fades to zero alpha at the rim, so no hard edge shows.
void drawBruise(const Pen& p, double x, double y, double r) {
  cairo_pattern_t* g = cairo_pattern_create_radial(x, y, 0.0, x, y, r);
  cairo_pattern_add_color_stop_rgba(g, 0.0, kBruise.r, kBruise.g, kBruise.b, 0.55);
  cairo_pattern_add_color_stop_rgba(g, 0.6, kBruise.r, kBruise.g, kBruise.b, 0.35);
  cairo_pattern_add_color_stop_rgba(g, 1.0, kBruise.r, kBruise.g, kBruise.b, 0.0);
  cairo_save(p.cr);
  // Moving to the centre, scaling and moving back keeps (x, y) fixed; scaling alone would also
  // shift the bruise vertically.
  cairo_translate(p.cr, x, y);
  cairo_scale(p.cr, 1.0, 0.7);
  cairo_translate(p.cr, -x, -y);
  cairo_arc(p.cr, x, y, r, 0.0, 2.0 * kPi);
  // Cairo ties a pattern to the transform in force when it is set as source, so setting it here
  // squashes the gradient along with the circle.
  cairo_set_source(p.cr, g);
  cairo_fill(p.cr);
  cairo_restore(p.cr);
  cairo_pattern_destroy(g);
}

// Draws in a local frame centred on (x, y), so the pad and its holes turn with the strip. The
// length must be at least 12, twice the corner radius, or the rounded ends overlap.
void drawPlaster(const Pen& p, double x, double y, double angleDeg, double len) {
  cairo_t* cr = p.cr;
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_rotate(cr, rad(angleDeg));
  const double w = len, h = 13.0, r = 6.0;
  // Without a fresh sub-path, a leftover current point would be joined to the first corner by a
  // line.
  cairo_new_sub_path(cr);
  cairo_arc(cr, -w / 2 + r, -h / 2 + r, r, kPi, 1.5 * kPi);
  cairo_arc(cr, w / 2 - r, -h / 2 + r, r, 1.5 * kPi, 2.0 * kPi);
  cairo_arc(cr, w / 2 - r, h / 2 - r, r, 0.0, 0.5 * kPi);
  cairo_arc(cr, -w / 2 + r, h / 2 - r, r, 0.5 * kPi, kPi);
  cairo_close_path(cr);
  setRgb(cr, kPlaster);
  cairo_fill_preserve(cr);
  outline(p, 1.8);
  cairo_rectangle(cr, -6.0, -h / 2 + 1.5, 12.0, h - 3.0);
  setRgb(cr, darken(kPlaster, 0.12));
  cairo_fill(cr);
  setRgb(cr, darken(kPlaster, 0.35));
  for (int i = -1; i <= 1; i += 2)
    for (int j = -1; j <= 1; j += 2) {
      cairo_arc(cr, i * 2.5, j * 2.5, 0.9, 0.0, 2.0 * kPi);
      cairo_fill(cr);
    }
  cairo_restore(cr);
}

void drawCrossPlaster(const Pen& p, double x, double y) {
  drawPlaster(p, x, y, 40.0, 36.0);
  drawPlaster(p, x, y, -40.0, 36.0);
}

}  // namespace

// Works in two clipped passes: the band inside the body, then the body's outline inside the band.
// The knot comes last and unclipped, so it can stick out past the head.
void drawHeadBandage(const Pen& p) {
  cairo_t* cr = p.cr;
  auto band = [cr] {
    cairo_move_to(cr, -104.0, -60.0);
    cairo_curve_to(cr, -50.0, -96.0, 50.0, -96.0, 104.0, -60.0);
    cairo_line_to(cr, 104.0, -38.0);
    cairo_curve_to(cr, 50.0, -74.0, -50.0, -74.0, -104.0, -38.0);
    cairo_close_path(cr);
  };
  cairo_save(cr);
  bodyPath(cr);
  // cairo_clip consumes the path, which is why the band is built after it, and again for the
  // second pass.
  cairo_clip(cr);
  band();
  fillShaded(p, kBandage, 0.0, -60.0, 90.0);
  outline(p);
  // A few wrap lines across the band.
  for (int i = 0; i < 3; ++i) {
    const double x = -50.0 + i * 45.0;
    cairo_move_to(cr, x, -90.0);
    cairo_line_to(cr, x + 14.0, -60.0);
    setRgb(cr, darken(kBandage, 0.2));
    cairo_set_line_width(cr, 1.5 * p.px);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
  // The band's fill has covered the inner part of the body's outline, so that edge is stroked
  // again, only where the band crosses it.
  cairo_save(cr);
  band();
  cairo_clip(cr);
  bodyPath(cr);
  outline(p);
  cairo_restore(cr);
  // The knot and its two loose ends on the right side of the head.
  for (int k = 0; k < 2; ++k) {
    cairo_save(cr);
    cairo_translate(cr, 90.0, -52.0);
    cairo_rotate(cr, rad(k == 0 ? 20.0 : 70.0));
    // The ellipse runs from 0 to 32 along the turned x axis, so both ends pivot on the knot's
    // centre.
    ellipsePath(cr, 16.0, 0.0, 16.0, 7.0);
    // The path keeps its turned shape after the restore, while the shading and outline below use
    // the untilted character coordinates.
    cairo_restore(cr);
    fillShaded(p, kBandage, 100.0, -45.0, 20.0);
    outline(p);
  }
  ellipsePath(cr, 90.0, -52.0, 7.0, 7.0);
  fillShaded(p, kBandage, 90.0, -52.0, 7.0);
  outline(p);
}

namespace {

void drawBump(const Pen& p) {
  ellipsePath(p.cr, 70.0, -70.0, 17.0, 15.0);
  fillShaded(p, lighten(p.body, 0.15), 70.0, -70.0, 17.0);
  outline(p);
  ellipsePath(p.cr, 64.0, -76.0, 5.0, 3.0);
  setRgb(p.cr, kWhite, 0.8);
  cairo_fill(p.cr);
}

// Spreads the stars evenly round a flat ellipse, each also rotated by its own angle. Three stars
// at phase 0.4 sit at about 0.4, 2.49 and 4.59 radians. A count of zero leaves just the dashed
// orbit, as the division is never reached.
void drawDizzyStars(const Pen& p, int count, double phase) {
  const double cx = 0.0, cy = -112.0, rx = 78.0, ry = 18.0;
  cairo_save(p.cr);
  ellipsePath(p.cr, cx, cy, rx, ry);
  setRgb(p.cr, kWhite, 0.55);
  cairo_set_line_width(p.cr, 2.0 * p.px);
  std::array<double, 2> dash{6.0 * p.px, 5.0 * p.px};
  cairo_set_dash(p.cr, dash.data(), 2, 0.0);
  cairo_stroke(p.cr);
  // Drops the dash setting, which would otherwise carry over to the star outlines.
  cairo_restore(p.cr);
  for (int i = 0; i < count; ++i) {
    const double a = phase + 2.0 * kPi * i / count;
    const double x = cx + std::cos(a) * rx, y = cy + std::sin(a) * ry;
    drawStarShape(p.cr, x, y, 13.0, 5.5, a);
    setRgb(p.cr, kStar);
    cairo_fill_preserve(p.cr);
    outline(p, 1.8);
  }
}

void drawSmoke(const Pen& p) {
  struct Puff {
    double x, y, r;
  };
  const Puff puffs[] = {{-70, -108, 14}, {-56, -122, 11}, {-78, -130, 9}, {62, -116, 12}, {74, -132, 9}};
  for (const Puff& f : puffs) {
    ellipsePath(p.cr, f.x, f.y, f.r, f.r);
    setRgb(p.cr, kSmoke, 0.75);
    cairo_fill_preserve(p.cr);
    setRgb(p.cr, kOutline, 0.5);
    cairo_set_line_width(p.cr, 1.5 * p.px);
    cairo_stroke(p.cr);
  }
}

}  // namespace

void drawMarksUnderFace(const Pen& p) {
  const int d = p.look.damage;
  struct Spot {
    double x, y, r;
  };
  const Spot bruises[] = {{-64, 36, 17}, {60, -46, 15}, {30, 62, 16}, {-38, 70, 14}, {76, 26, 13}};
  // Each level adds the next bruise in the table, so damage 3 draws the first three. The second
  // bound stops at the table's end for levels above 5, and zero or less draws none.
  for (int i = 0; i < d && i < 5; ++i) drawBruise(p, bruises[i].x, bruises[i].y, bruises[i].r);
  if (d >= 4) drawBump(p);
}

namespace {

void drawGloom(const Pen& p) {
  for (int i = 0; i < 5; ++i) {
    const double x = -48.0 + i * 24.0;
    // Odd lines start 14 lower and are 12 shorter: even ones run from -150 to -98, odd ones from
    // -136 to -96.
    const double top = -150.0 + (i % 2) * 14.0;
    strokeLine(p, x, top, x, top + 52.0 - (i % 2) * 12.0, 3.5, kGloom, 0.55);
  }
}

void drawSparkleSet(const Pen& p) {
  struct S {
    double x, y, s;
  };
  const S sp[] = {{-128, -96, 15}, {124, -112, 12}, {132, 6, 10}, {-134, 12, 9}, {-100, -150, 8}};
  for (const S& s : sp) drawSparkle(p.cr, s.x, s.y, s.s, p.px);
}

}  // namespace

// Plasters accumulate with damage, but the stars do not: level 4 has three, while level 5 and up
// has two, drawn over smoke. Gloom and sparkles are independent of damage.
void drawMarksOnTop(const Pen& p) {
  const Look& l = p.look;
  if (l.damage >= 2) drawCrossPlaster(p, -56.0, -52.0);
  if (l.damage >= 3) drawPlaster(p, 62.0, 40.0, -25.0, 40.0);
  if (l.damage >= 5) drawCrossPlaster(p, 34.0, 66.0);
  if (l.damage == 4) drawDizzyStars(p, 3, 0.4);
  if (l.damage >= 5) {
    drawSmoke(p);
    drawDizzyStars(p, 2, 1.2);
  }
  if (l.gloom) drawGloom(p);
  if (l.sparkles) drawSparkleSet(p);
}

// Only adds a closed path; the caller must fill or stroke it. Ten corners 36 degrees apart
// alternate between the outer and inner radius, and the quarter turn back makes the first point
// face up at rotation 0.
void drawStarShape(cairo_t* cr, double x, double y, double outer, double inner, double rotation) {
  for (int i = 0; i < 10; ++i) {
    const double a = rotation - kPi / 2.0 + i * kPi / 5.0;
    const double r = (i % 2 == 0) ? outer : inner;
    if (i == 0)
      cairo_move_to(cr, x + std::cos(a) * r, y + std::sin(a) * r);
    else
      cairo_line_to(cr, x + std::cos(a) * r, y + std::sin(a) * r);
  }
  cairo_close_path(cr);
}

void drawSparkle(cairo_t* cr, double x, double y, double size, double onePx) {
  const double k = size * 0.18;
  cairo_move_to(cr, x, y - size);
  // Both control points coincide close to the centre, which pulls the side inward and leaves a
  // thin tip. For size 15 they lie 2.7 units out on each axis.
  cairo_curve_to(cr, x + k, y - k, x + k, y - k, x + size, y);
  cairo_curve_to(cr, x + k, y + k, x + k, y + k, x, y + size);
  cairo_curve_to(cr, x - k, y + k, x - k, y + k, x - size, y);
  cairo_curve_to(cr, x - k, y - k, x - k, y - k, x, y - size);
  cairo_close_path(cr);
  setRgb(cr, hexRgb(0xFFF7C2));
  cairo_fill_preserve(cr);
  setRgb(cr, hexRgb(0xE39A00));
  cairo_set_line_width(cr, 1.5 * onePx);
  cairo_stroke(cr);
}

}  // namespace kubelo::chars
