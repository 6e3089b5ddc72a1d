// The character body, face, arms, damage marks and pose effects. The body is a round
// jelly of 200 × 188 units centred on the origin; features hang off it (characters_features.cpp).
#include "characters_draw.h"

#include <cmath>

namespace kubelo::chars {

namespace {

constexpr Rgb kBlush = hexRgb(0xFF6F91);
constexpr Rgb kMouth = hexRgb(0x8A2A3C);
constexpr Rgb kTongue = hexRgb(0xFF8FA3);

// The side is -1 for the left arm and 1 for the right, so one formula serves both: sin(angle)
// carries the hand outward and cos(angle) carries it down. With the default arm (angle 30, length
// 28, shoulder 84, 10) the right hand lands at about (98, 34) and the left one at (-98, 34).
void drawArm(const Pen& p, const Arm& arm, double side) {
  const double a = rad(arm.angle);
  const double x0 = side * arm.shoulderX;
  const double y0 = arm.shoulderY;
  const double x1 = x0 + side * std::sin(a) * arm.length;
  const double y1 = y0 + std::cos(a) * arm.length;
  // The default shoulder (84, 10) lies inside the body ellipse, so for an arm behind the body
  // drawBody later covers the joint. A front arm shows its rounded shoulder end.
  capsule(p, x0, y0, x1, y1, 30.0, p.body);
  if (arm.fist) {
    // The capsule ends in a round cap of radius 15, half its width of 30. The fist's radius of 19
    // covers that cap, so it has to be drawn after the arm.
    ellipsePath(p.cr, x1, y1, 19.0, 19.0);
    fillShaded(p, p.body, x1, y1, 19.0);
    outline(p);
    // Two knuckle lines make the round hand read as a fist.
    for (int k = -1; k <= 1; k += 2) {
      cairo_move_to(p.cr, x1 + k * 5.0, y1 - 8.0);
      cairo_line_to(p.cr, x1 + k * 5.0, y1 + 1.0);
      setRgb(p.cr, kOutline, 0.8);
      cairo_set_line_width(p.cr, 1.8 * p.px);
      cairo_stroke(p.cr);
    }
  }
}

void drawFeet(const Pen& p) {
  for (int s = -1; s <= 1; s += 2) {
    // The feet reach from y = 77 to 107 while the body ends at 94, so drawBody, which runs next,
    // hides their upper part and leaves the toes showing.
    ellipsePath(p.cr, s * 44.0, 92.0, 28.0, 15.0);
    fillShaded(p, darken(p.body, 0.08), s * 44.0, 92.0, 28.0);
    outline(p);
  }
}

void drawBody(const Pen& p) {
  bodyPath(p.cr);
  // fillShaded keeps the path and outline uses it up, so the fill must come first. The other way
  // round there would be nothing left to fill, and the fill would cover the inner half of the line
  // anyway.
  fillShaded(p, p.body, 0.0, 0.0, 100.0);
  outline(p);
}

void drawGloss(const Pen& p) {
  cairo_save(p.cr);
  // The rotation applies while the ellipse is being built. The path is not part of the state that
  // cairo_restore brings back, so the tilted ellipse is still there for the fill below.
  cairo_translate(p.cr, -50.0, -56.0);
  cairo_rotate(p.cr, rad(-35.0));
  ellipsePath(p.cr, 0.0, 0.0, 24.0, 11.0);
  cairo_restore(p.cr);
  setRgb(p.cr, kWhite, 0.55);
  cairo_fill(p.cr);
  ellipsePath(p.cr, -22.0, -76.0, 6.0, 4.0);
  setRgb(p.cr, kWhite, 0.5);
  cairo_fill(p.cr);
}

// --- face -------------------------------------------------------------------------------

void eyeOpenPath(cairo_t* cr, double ex, double ey, double size) { ellipsePath(cr, ex, ey, 12.0 * size, 16.0 * size); }

// Fills the current path, so the caller builds the eye shape first, and ey and size must match
// that shape. The gradient spans the eye's full height, stays at the outline colour down to 55 %
// and then runs toward a half mix with the accent, which puts the colour at the bottom of the eye.
void fillEyeDark(const Pen& p, double ey, double size) {
  cairo_pattern_t* g = cairo_pattern_create_linear(0.0, ey - 16.0 * size, 0.0, ey + 16.0 * size);
  const Rgb deep = kOutline;
  const Rgb iris = mix(kOutline, p.accent, 0.5);
  cairo_pattern_add_color_stop_rgb(g, 0.0, deep.r, deep.g, deep.b);
  cairo_pattern_add_color_stop_rgb(g, 0.55, deep.r, deep.g, deep.b);
  cairo_pattern_add_color_stop_rgb(g, 1.0, iris.r, iris.g, iris.b);
  cairo_set_source(p.cr, g);
  cairo_fill(p.cr);
  cairo_pattern_destroy(g);
}

void eyeHighlights(const Pen& p, double ex, double ey, double size) {
  ellipsePath(p.cr, ex - 4.0 * size, ey - 6.0 * size, 5.0 * size, 5.0 * size);
  setRgb(p.cr, kWhite);
  cairo_fill(p.cr);
  ellipsePath(p.cr, ex + 4.5 * size, ey + 7.0 * size, 2.4 * size, 2.4 * size);
  cairo_fill(p.cr);
}

// The side is -1 for the left eye and 1 for the right. Adding side * something to ex moves away
// from the nose and subtracting it moves toward the nose, so each expression is written once and
// mirrored. The cases use up the paths they build.
void drawEye(const Pen& p, Eyes kind, double ex, double ey, double side, double size) {
  cairo_t* cr = p.cr;
  switch (kind) {
    case Eyes::Open:
      eyeOpenPath(cr, ex, ey, size);
      fillEyeDark(p, ey, size);
      eyeHighlights(p, ex, ey, size);
      break;
    case Eyes::HalfOpen:
    case Eyes::Smug: {
      // The upper lid covers part of the eye; the smug lid slants down toward the nose.
      const double lidOuter = kind == Eyes::Smug ? ey - 2.0 : ey - 4.0;
      // With the eye centre at ey = -4, the smug lid runs from -6 at the outer end to -1 at the
      // inner end, while the half-open lid is level at -8.
      const double lidInner = kind == Eyes::Smug ? ey + 3.0 : ey - 4.0;
      const double xo = ex + side * 15.0 * size, xi = ex - side * 15.0 * size;
      cairo_save(cr);
      // The clip region starts at the lid and ends at ey + 30, below the eye's lowest point even
      // at size 1.1 (ey + 17.6). It is also wider than the eye (15 against 12), so only the lid
      // edge cuts into the eye.
      cairo_move_to(cr, xo, lidOuter);
      cairo_line_to(cr, xi, lidInner);
      cairo_line_to(cr, xi, ey + 30.0);
      cairo_line_to(cr, xo, ey + 30.0);
      cairo_close_path(cr);
      cairo_clip(cr);
      eyeOpenPath(cr, ex, ey, size);
      fillEyeDark(p, ey, size);
      // The upper highlight of an open eye is centred at ey - 6, above both kinds of lid, so this
      // case places a single highlight in the visible lower part.
      ellipsePath(cr, ex + 4.0 * size, ey + 6.0 * size, 3.0 * size, 3.0 * size);
      setRgb(cr, kWhite);
      cairo_fill(cr);
      // The clip has to go before the lid line is drawn, because that line straddles the clip edge
      // and would lose its upper part.
      cairo_restore(cr);
      strokeLine(p, xo + side * 1.0, lidOuter - 1.0, xi, lidInner - 1.0, 3.5, kOutline);
      break;
    }
    case Eyes::Happy:
      cairo_new_sub_path(cr);
      // Angles grow clockwise on cairo's downward y axis, so 200 to 340 degrees passes through
      // 270, the top of the circle. The result is an arch, and the centre is moved down by 8 to
      // keep it at eye height.
      cairo_arc(cr, ex, ey + 8.0, 12.0 * size, rad(200.0), rad(340.0));
      setRgb(cr, kOutline);
      cairo_set_line_width(cr, 4.5 * p.px);
      cairo_stroke(cr);
      break;
    case Eyes::Squeezed: {
      // ">" on the left eye, "<" on the right: both point toward the nose.
      const double tip = ex - side * 10.0 * size;
      const double back = ex + side * 9.0 * size;
      cairo_move_to(cr, back, ey - 9.0 * size);
      cairo_line_to(cr, tip, ey);
      cairo_line_to(cr, back, ey + 9.0 * size);
      setRgb(cr, kOutline);
      cairo_set_line_width(cr, 4.5 * p.px);
      cairo_stroke(cr);
      break;
    }
    case Eyes::Spiral: {
      const int steps = 60;
      // Over 61 points the angle makes 2.6 turns while the radius grows from 1 to 15 at size 1.
      // Multiplying the angle by side makes the two eyes wind in opposite directions.
      for (int i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        const double ang = t * 2.6 * 2.0 * kPi * side;
        const double r = 1.0 + t * 14.0 * size;
        const double x = ex + std::cos(ang) * r, y = ey + std::sin(ang) * r;
        if (i == 0)
          cairo_move_to(cr, x, y);
        else
          cairo_line_to(cr, x, y);
      }
      setRgb(cr, kOutline);
      cairo_set_line_width(cr, 3.0 * p.px);
      cairo_stroke(cr);
      break;
    }
    case Eyes::Cross: {
      const double r = 10.0 * size;
      setRgb(cr, kOutline);
      cairo_set_line_width(cr, 5.0 * p.px);
      cairo_move_to(cr, ex - r, ey - r);
      cairo_line_to(cr, ex + r, ey + r);
      cairo_move_to(cr, ex + r, ey - r);
      cairo_line_to(cr, ex - r, ey + r);
      cairo_stroke(cr);
      break;
    }
  }
}

// Each brow spans 24 to 48 units from the face centre, around the eye at 36. Worried brows rise
// toward the nose (inner end at -42, outer at -31). Any other kind except None takes the opposite
// slope, -28 inside and -39 outside.
void drawBrows(const Pen& p, Brows brows, double fx, double fy) {
  if (brows == Brows::None) return;
  for (int s = -1; s <= 1; s += 2) {
    const double inner = brows == Brows::Worried ? -42.0 : -28.0;
    const double outer = brows == Brows::Worried ? -31.0 : -39.0;
    strokeLine(p, fx + s * 24.0, fy + inner, fx + s * 48.0, fy + outer, 4.0, kOutline);
  }
}

void drawMouth(const Pen& p, Mouth mouth, double mx, double my) {
  cairo_t* cr = p.cr;
  // The colour and width set here serve the mouths that are single strokes, so a new stroked mouth
  // needs to add only its path.
  setRgb(cr, kOutline);
  cairo_set_line_width(cr, 3.5 * p.px);
  switch (mouth) {
    case Mouth::Smile:
      cairo_new_sub_path(cr);
      // 35 to 145 degrees passes through 90, the bottom of the circle, which gives the upturned
      // curve. The frown uses 220 to 320, through the top, with its centre below the mouth instead
      // of above it.
      cairo_arc(cr, mx, my - 8.0, 11.0, rad(35.0), rad(145.0));
      cairo_stroke(cr);
      break;
    case Mouth::Flat:
      cairo_move_to(cr, mx - 9.0, my);
      cairo_curve_to(cr, mx - 3.0, my - 2.0, mx + 3.0, my + 2.0, mx + 9.0, my);
      cairo_stroke(cr);
      break;
    case Mouth::Frown:
      cairo_new_sub_path(cr);
      cairo_arc(cr, mx, my + 10.0, 10.0, rad(220.0), rad(320.0));
      cairo_stroke(cr);
      break;
    case Mouth::Wobbly:
      cairo_move_to(cr, mx - 14.0, my + 2.0);
      for (int i = 0; i < 4; ++i) {
        // Four bumps, each 7 units wide, cover mx - 14 to mx + 14. Every curve starts where the
        // last one ended, and the end heights alternate between -1 and 2 to make the line uneven.
        const double x0 = mx - 14.0 + i * 7.0;
        cairo_curve_to(cr, x0 + 2.0, my - 4.0, x0 + 5.0, my - 4.0, x0 + 7.0, my + (i % 2 == 0 ? -1.0 : 2.0));
      }
      cairo_stroke(cr);
      break;
    case Mouth::Smirk:
      cairo_move_to(cr, mx - 12.0, my + 1.0);
      cairo_curve_to(cr, mx - 4.0, my + 6.0, mx + 6.0, my + 4.0, mx + 13.0, my - 6.0);
      cairo_stroke(cr);
      break;
    case Mouth::Grin:
    case Mouth::Gasp: {
      if (mouth == Mouth::Grin) {
        cairo_move_to(cr, mx - 15.0, my - 5.0);
        cairo_line_to(cr, mx + 15.0, my - 5.0);
        cairo_curve_to(cr, mx + 14.0, my + 14.0, mx - 14.0, my + 14.0, mx - 15.0, my - 5.0);
      } else {
        ellipsePath(cr, mx, my + 2.0, 8.0, 10.0);
      }
      cairo_close_path(cr);
      setRgb(cr, kMouth);
      cairo_fill_preserve(cr);
      cairo_save(cr);
      cairo_clip_preserve(cr);
      ellipsePath(cr, mx, my + 11.0, 10.0, 6.0);
      setRgb(cr, kTongue);
      cairo_fill(cr);
      cairo_restore(cr);
      outline(p, 2.5);
      break;
    }
  }
}

// The strength is used as the opacity of the cheeks, and zero or less draws nothing.
void drawBlush(const Pen& p, double fx, double fy, double strength) {
  if (strength <= 0.0) return;
  for (int s = -1; s <= 1; s += 2) {
    ellipsePath(p.cr, fx + s * 60.0, fy + 18.0, 14.0, 7.5);
    setRgb(p.cr, kBlush, strength);
    cairo_fill(p.cr);
  }
}

// Eyes, brows, mouth and cheeks share one shifted centre, so the face turns as a unit. glasses()
// in characters_features.cpp repeats the same centre and the eyes' -4 offset; change them together
// or the lenses drift off the eyes.
void drawFace(const Pen& p) {
  const Look& l = p.look;
  const double fx = l.faceShiftX, fy = l.faceShiftY;
  const double eyeSize = p.def.feature == Feature::Glasses ? 1.1 : 1.0;
  drawBlush(p, fx, fy, l.blush);
  drawEye(p, l.eyeLeft, fx - 36.0, fy - 4.0, -1.0, eyeSize);
  drawEye(p, l.eyeRight, fx + 36.0, fy - 4.0, 1.0, eyeSize);
  drawBrows(p, l.brows, fx, fy);
  drawMouth(p, l.mouth, fx, fy + 26.0);
}

}  // namespace

// --- shared helpers ---------------------------------------------------------------------

void ellipsePath(cairo_t* cr, double cx, double cy, double rx, double ry) {
  // A unit circle is stretched into the ellipse, and the scale is undone before anyone strokes it,
  // so the line keeps an even width. The path outlives the restore. Both radii must be non-zero,
  // since cairo rejects a zero scale as an invalid matrix. The ellipse is added to whatever path
  // is already current.
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0.0, 0.0, 1.0, 0.0, 2.0 * kPi);
  cairo_restore(cr);
}

// belly and beeStripes in characters_features.cpp write these radii out again for their clips, and
// the scarf uses them plus 6, so a new body shape has to be carried over there.
void bodyPath(cairo_t* cr) { ellipsePath(cr, 0.0, 0.0, 100.0, 94.0); }

// The width is in device pixels: p.px converts it to units, which the scale in drawCharacter turns
// back. At unitPx 0.5, px is 2, so a width of 3.5 becomes 7 units and 3.5 pixels again.
void strokeLine(const Pen& p, double x0, double y0, double x1, double y1, double widthPx, Rgb c, double alpha) {
  cairo_move_to(p.cr, x0, y0);
  cairo_line_to(p.cr, x1, y1);
  setRgb(p.cr, c, alpha);
  cairo_set_line_width(p.cr, widthPx * p.px);
  cairo_stroke(p.cr);
}

void roundedRect(cairo_t* cr, double x0, double y0, double x1, double y1, double r) {
  // Only the corners are given, clockwise from the top left, because cairo_arc itself draws a
  // straight line from the current point to its start. The radius should not exceed half the
  // shorter side, or the corners overlap.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x0 + r, y0 + r, r, kPi, 1.5 * kPi);
  cairo_arc(cr, x1 - r, y0 + r, r, 1.5 * kPi, 2.0 * kPi);
  cairo_arc(cr, x1 - r, y1 - r, r, 0.0, 0.5 * kPi);
  cairo_arc(cr, x0 + r, y1 - r, r, 0.5 * kPi, kPi);
  cairo_close_path(cr);
}

// Linear per channel and not clamped: t = 0 gives a, t = 1 gives b.
Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Rgb lighten(Rgb c, double t) { return mix(c, {1.0, 1.0, 1.0}, t); }
// Darkening keeps the hue (a yellow shades to amber, not to grey) with a touch of violet.
Rgb darken(Rgb c, double t) { return mix(c, {c.r * 0.5 + 0.04, c.g * 0.45 + 0.03, c.b * 0.55 + 0.08}, t * 1.3); }
Rgb greyed(Rgb c, double t) {
  // The brightness is a weighted sum of the channels, and the grey made from it leans slightly to
  // blue. At t = 0 the colour comes back unchanged, so a Look without grey keeps its full colours.
  const double y = 0.3 * c.r + 0.59 * c.g + 0.11 * c.b;
  return mix(c, {y * 0.9 + 0.08, y * 0.9 + 0.08, y * 0.9 + 0.12}, t);
}

void setRgb(cairo_t* cr, Rgb c, double alpha) {
  if (alpha >= 1.0)
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
  else
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

// Uses up the current path. A caller that needs the shape again must build it again.
void outline(const Pen& p, double widthPx) {
  setRgb(p.cr, kOutline);
  cairo_set_line_width(p.cr, widthPx * p.px);
  cairo_stroke(p.cr);
}

void fillShaded(const Pen& p, Rgb base, double cx, double cy, double r) {
  // The inner circle is a point up and to the left of the centre, which places the highlight. For
  // the body (r = 100) it sits at (-45, -50) and the darkest tone is reached on a circle of radius
  // 125. Beyond that circle the last colour simply continues.
  cairo_pattern_t* g = cairo_pattern_create_radial(cx - 0.45 * r, cy - 0.5 * r, 0.0, cx, cy, 1.25 * r);
  const Rgb hi = lighten(base, 0.5), mid = lighten(base, 0.12), lo = darken(base, 0.22);
  cairo_pattern_add_color_stop_rgb(g, 0.0, hi.r, hi.g, hi.b);
  cairo_pattern_add_color_stop_rgb(g, 0.35, mid.r, mid.g, mid.b);
  cairo_pattern_add_color_stop_rgb(g, 0.7, base.r, base.g, base.b);
  cairo_pattern_add_color_stop_rgb(g, 1.0, lo.r, lo.g, lo.b);
  cairo_set_source(p.cr, g);
  cairo_fill_preserve(p.cr);
  // The context holds its own reference to the source pattern, so the local one can be released
  // here.
  cairo_pattern_destroy(g);
}

void capsule(const Pen& p, double x0, double y0, double x1, double y1, double width, Rgb colour) {
  cairo_t* cr = p.cr;
  cairo_save(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  setRgb(cr, kOutline);
  // The wider dark stroke goes first and the coloured one covers its middle, leaving a rim of 2
  // pixels on each side. The preserving strokes keep the path for the next pass.
  cairo_set_line_width(cr, width + 4.0 * p.px);
  cairo_stroke_preserve(cr);
  setRgb(cr, colour);
  cairo_set_line_width(cr, width);
  cairo_stroke_preserve(cr);
  // A thin light streak along the upper side.
  setRgb(cr, kWhite, 0.3);
  cairo_set_line_width(cr, width * 0.3);
  cairo_translate(cr, -width * 0.15, -width * 0.15);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// Sets up the units and the faded colours once, then paints from back to front, so the order of
// the calls below decides what hides what. unitPx must not be zero, because it is both the scale
// and a divisor.
void drawCharacter(cairo_t* cr, const CharacterDef& def, const Look& look, double unitPx) {
  cairo_save(cr);
  cairo_scale(cr, unitPx, unitPx);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  const Pen p{cr,
              1.0 / unitPx,
              def,
              look,
              greyed(def.body, look.grey),
              greyed(def.accent, look.grey),
              greyed(def.extra, look.grey)};

  if (look.shadow) {
    // The shadow is drawn before the pose transform, so it stays flat on the ground while the body
    // hops. A lift of 30 shrinks it to 0.75, or 60 by 9 units. The lift has to stay below 120,
    // where the size would reach zero.
    const double shrink = 1.0 - look.lift / 120.0;
    ellipsePath(cr, 0.0, 106.0, 80.0 * shrink, 12.0 * shrink);
    setRgb(cr, kOutline, 0.25);
    cairo_fill(cr);
  }

  // Lean, squash and hop all pivot on the feet.
  cairo_translate(cr, 0.0, 100.0 - look.lift);
  // The last transform set is the first applied to a point: y = 100 moves to the origin, is
  // squashed along the body's own axis, then leaned, then put back and raised by the lift.
  // Swapping the rotation and the scale would skew a leaning body.
  cairo_rotate(cr, rad(look.tiltDeg));
  // The width makes up for part of the height: a squash of 0.9 gives a width of 1.06, and 1.1
  // gives 0.94.
  cairo_scale(cr, 1.0 + (1.0 - look.squash) * 0.6, look.squash);
  cairo_translate(cr, 0.0, -100.0);

  if (!look.armLeft.front) drawArm(p, look.armLeft, -1.0);
  if (!look.armRight.front) drawArm(p, look.armRight, 1.0);
  drawFeatureBehind(p);
  drawFeet(p);
  drawBody(p);
  drawBodyMarkings(p);
  drawGloss(p);
  drawMarksUnderFace(p);
  drawFace(p);
  if (look.tears) drawTears(p, look.faceShiftX, look.faceShiftY);
  if (look.sweat) drawSweat(p);
  // The bandage goes over the face but before drawFeatureFront, so that headgear sits on top of
  // it.
  if (look.damage >= 4) drawHeadBandage(p);
  drawFeatureFront(p);
  if (look.armLeft.front) drawArm(p, look.armLeft, -1.0);
  if (look.armRight.front) drawArm(p, look.armRight, 1.0);
  drawMarksOnTop(p);
  cairo_restore(cr);
}

}  // namespace kubelo::chars
