// Each character's silhouette feature and body markings, in body units (body 200 × 188,
// centred on the origin, top of the head at y = -94).
#include <cmath>

#include "characters_draw.h"

namespace kubelo::chars {

namespace {

// These colours are used as they are, without the fade by look.grey that the Pen's colours have
// had. Jewels, hat band and star therefore stay bright on a faded character; only the long ears
// blend kInnerEar with a faded colour.
constexpr Rgb kInnerEar = hexRgb(0xFFB3C7);
constexpr Rgb kStem = hexRgb(0x8A5A3B);
constexpr Rgb kJewel = hexRgb(0x3D9BE9);
constexpr Rgb kRuby = hexRgb(0xF2545B);
constexpr Rgb kBand = hexRgb(0xFF9F43);
constexpr Rgb kStarGold = hexRgb(0xF7C548);

// A curved thick stroke with an outline (tails, antenna stalks): the current path is used.
void outlinedStroke(const Pen& p, double width, Rgb colour) {
  cairo_t* cr = p.cr;
  // The wide dark stroke is laid down first and the coloured one covers its middle, leaving a rim
  // of 2 pixels on each side. The second stroke uses up the path, so callers build a new one each
  // time.
  setRgb(cr, kOutline);
  cairo_set_line_width(cr, width + 4.0 * p.px);
  cairo_stroke_preserve(cr);
  setRgb(cr, colour);
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
}

// Fills and outlines a band path clipped to a body-sized ellipse, with the outline following
// the ellipse where the band is cut: scarf and stripes wrap around the round body.
template <typename BandPath>
void wrappedBand(const Pen& p, BandPath band, double rx, double ry, Rgb colour, double shadeY) {
  cairo_t* cr = p.cr;
  cairo_save(cr);
  // The first pass clips to the ellipse, so the band and its outline stop at the round edge. That
  // leaves the cut ends without a line of their own.
  ellipsePath(cr, 0.0, 0.0, rx, ry);
  cairo_clip(cr);
  band();
  fillShaded(p, colour, 0.0, shadeY, 100.0);
  outline(p);
  cairo_restore(cr);
  // The second pass swaps the roles: clipped to the band, the ellipse is stroked, and its line
  // appears just where the band meets the edge. A cairo clip can only shrink, so the first one has
  // to be dropped by the restore above. The band is built again because the earlier outline used
  // up its path.
  cairo_save(cr);
  band();
  cairo_clip(cr);
  ellipsePath(cr, 0.0, 0.0, rx, ry);
  outline(p);
  cairo_restore(cr);
}

// --- Pira: long ears ----------------------------------------------------------------------

void longEars(const Pen& p) {
  cairo_t* cr = p.cr;
  for (int s = -1; s <= 1; s += 2) {
    // Angles here are in radians, and s mirrors them: 0.16 leans each ear about 9 degrees outward.
    double angle = s * 0.16;
    double length = 1.0;
    if (p.look.droop) {
      // Sad ears fold down along the sides of the head.
      angle = s * 1.75;
      // Drooping ears turn about 100 degrees outward and shrink to 0.64 of their length. This
      // branch comes first, so featureTiltDeg has no effect on them.
      length = 0.64;
    } else if (s > 0) {
      // A knocked ear flops over on the right side.
      angle += rad(p.look.featureTiltDeg) * 2.5;
    }
    cairo_save(cr);
    // The origin moves to the ear's root inside the head, so the ear turns around that point. The
    // ellipse reaches 6 units past the root, and the body, drawn later, hides the join.
    cairo_translate(cr, s * 38.0, -74.0);
    cairo_rotate(cr, angle);
    // The scale comes after the rotation and so shortens the ear along its own length, whichever
    // way it points. The tip lies 126 units from the root at full length and about 81 when
    // drooping.
    cairo_scale(cr, 1.0, length);
    ellipsePath(cr, 0.0, -60.0, 23.0, 66.0);
    fillShaded(p, p.body, 0.0, -60.0, 60.0);
    outline(p);
    ellipsePath(cr, 0.0, -56.0, 11.0, 46.0);
    setRgb(cr, mix(p.extra, kInnerEar, 0.6));
    cairo_fill(cr);
    cairo_restore(cr);
  }
}

// --- Tosu: a horn -------------------------------------------------------------------------

void horn(const Pen& p) {
  cairo_t* cr = p.cr;
  cairo_save(cr);
  // The horn turns around a point 8 units below the top of the head, so its base stays over the
  // head when it is tilted. It is painted in the front pass, after the body, so nothing of the
  // body covers that base.
  cairo_translate(cr, 0.0, -86.0);
  cairo_rotate(cr, rad(p.look.featureTiltDeg));
  // A tuft of mane where the horn grows.
  const double tuft[][2] = {{-20.0, 4.0}, {20.0, 4.0}, {0.0, -2.0}};
  for (const auto& t : tuft) {
    ellipsePath(cr, t[0], t[1], 14.0, 12.0);
    fillShaded(p, p.extra, t[0], t[1], 14.0);
    outline(p);
  }
  // The outline is a function because it is needed twice, once to fill and stroke and once as a
  // clip, and each of those uses up the path.
  auto hornPath = [cr] {
    cairo_move_to(cr, -17.0, 0.0);
    cairo_curve_to(cr, -14.0, -30.0, -6.0, -52.0, 6.0, -74.0);
    cairo_curve_to(cr, 10.0, -52.0, 16.0, -28.0, 17.0, 0.0);
    cairo_curve_to(cr, 8.0, 5.0, -8.0, 5.0, -17.0, 0.0);
    cairo_close_path(cr);
  };
  hornPath();
  fillShaded(p, p.accent, -2.0, -34.0, 40.0);
  outline(p);
  cairo_save(cr);
  hornPath();
  // The grooves run from x = -20 to 20, wider than the horn's base of 34 units. The clip trims
  // them to the shape, so they need not follow the narrowing sides.
  cairo_clip(cr);
  setRgb(cr, darken(p.accent, 0.3));
  cairo_set_line_width(cr, 2.5 * p.px);
  for (int i = 0; i < 3; ++i) {
    // The three grooves sit at y = -12, -31 and -50, and each rises 16 units from left to right,
    // which makes the horn look twisted.
    const double y = -12.0 - i * 19.0;
    cairo_move_to(cr, -20.0, y + 4.0);
    cairo_curve_to(cr, -6.0, y + 2.0, 6.0, y - 6.0, 20.0, y - 12.0);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
  cairo_restore(cr);
}

// --- Reno: a leaf on the head -------------------------------------------------------------

void leaf(const Pen& p) {
  cairo_t* cr = p.cr;
  cairo_save(cr);
  cairo_translate(cr, 0.0, -90.0);
  // Drooping adds 0.9 radians, about 52 degrees, to any knock from featureTiltDeg. Stem and leaves
  // turn together around the point where the stem meets the head.
  cairo_rotate(cr, rad(p.look.featureTiltDeg) + (p.look.droop ? 0.9 : 0.0));
  cairo_move_to(cr, 0.0, 4.0);
  cairo_curve_to(cr, 0.0, -10.0, 2.0, -22.0, 4.0, -28.0);
  // The stem is painted before the leaves, so their base at (4, -26) covers its upper end at (4,
  // -28).
  outlinedStroke(p, 8.0, kStem);
  // Big leaf to the right, a small one to the left.
  for (int side = 0; side < 2; ++side) {
    // The factor m scales horizontal distances from the stem, and its sign picks the direction.
    // The big leaf's tip is at x = 86 and the small one's at about -52. Heights do not change, so
    // the small leaf is narrower but just as tall.
    const double m = side == 0 ? 1.0 : -0.68;
    auto leafPath = [cr, m] {
      cairo_move_to(cr, 4.0, -26.0);
      cairo_curve_to(cr, 4.0 + 16.0 * m, -60.0, 4.0 + 56.0 * m, -70.0, 4.0 + 82.0 * m, -52.0);
      cairo_curve_to(cr, 4.0 + 62.0 * m, -22.0, 4.0 + 28.0 * m, -16.0, 4.0, -26.0);
      cairo_close_path(cr);
    };
    leafPath();
    fillShaded(p, p.accent, 4.0 + 40.0 * m, -44.0, 44.0);
    outline(p);
    // The vein follows the leaf toward its tip but stops at 76 * m instead of 82 * m, so it ends
    // inside the leaf.
    cairo_move_to(cr, 6.0, -27.0);
    cairo_curve_to(cr, 4.0 + 30.0 * m, -40.0, 4.0 + 55.0 * m, -48.0, 4.0 + 76.0 * m, -52.0);
    setRgb(cr, darken(p.accent, 0.3));
    cairo_set_line_width(cr, 2.0 * p.px);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

// --- Kolva: a scarf -----------------------------------------------------------------------

void scarf(const Pen& p) {
  cairo_t* cr = p.cr;
  // The band extends to x = -110 and 110, past the ellipse of radius 106 that it is clipped to, so
  // the ellipse and not the band's own ends shapes the sides.
  auto band = [cr] {
    cairo_move_to(cr, -110.0, 34.0);
    cairo_curve_to(cr, -50.0, 70.0, 50.0, 70.0, 110.0, 34.0);
    cairo_line_to(cr, 110.0, 62.0);
    cairo_curve_to(cr, 50.0, 98.0, -50.0, 98.0, -110.0, 62.0);
    cairo_close_path(cr);
  };
  // The radii are the body's 100 by 94 plus 6 each way, which makes the scarf stand out from the
  // body like thick cloth.
  wrappedBand(p, band, 106.0, 100.0, p.accent, 60.0);
  // Knitted stripes.
  cairo_save(cr);
  // Two clips in a row intersect, so the stripes stay both on the band and one unit inside the
  // scarf's outer edge.
  ellipsePath(cr, 0.0, 0.0, 105.0, 99.0);
  cairo_clip(cr);
  band();
  cairo_clip(cr);
  setRgb(cr, p.extra);
  cairo_set_line_width(cr, 5.0);
  for (int i = 0; i < 2; ++i) {
    // The stripes start at 44 and 56 and use the same 36-unit sag as the band's edges at 34 and
    // 62. Keep these in step if the band's curve changes, or the stripes will no longer run
    // parallel to it.
    const double o = 44.0 + i * 12.0;
    cairo_move_to(cr, -110.0, o);
    cairo_curve_to(cr, -50.0, o + 36.0, 50.0, o + 36.0, 110.0, o);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
  // The loose end hangs down the front on the right; a beaten Kolva's swings aside.
  cairo_save(cr);
  cairo_translate(cr, 52.0, 64.0);
  // A negative turn swings the hanging end to the right, away from the middle. With a tilt of 10
  // degrees and droop set, the sum is -0.25 - 0.087 - 0.15, about -0.49 radians or 28 degrees.
  cairo_rotate(cr, -0.25 - rad(p.look.featureTiltDeg) * 0.5 - (p.look.droop ? 0.15 : 0.0));
  auto tail = [cr] {
    cairo_move_to(cr, -12.0, 0.0);
    cairo_curve_to(cr, -8.0, 14.0, 0.0, 28.0, 2.0, 44.0);
    cairo_line_to(cr, 30.0, 40.0);
    cairo_curve_to(cr, 26.0, 24.0, 18.0, 10.0, 14.0, -4.0);
    cairo_close_path(cr);
  };
  tail();
  fillShaded(p, p.accent, 8.0, 30.0, 34.0);
  outline(p);
  cairo_save(cr);
  // The tail path is built a second time as a clip, so the two stripes can overshoot its slanted
  // sides.
  tail();
  cairo_clip(cr);
  setRgb(cr, p.extra);
  cairo_set_line_width(cr, 5.0);
  for (int i = 0; i < 2; ++i) {
    const double y = 16.0 + i * 11.0;
    cairo_move_to(cr, -20.0, y + 2.0);
    cairo_line_to(cr, 40.0, y - 3.0);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
  // Fringe.
  for (int i = 0; i < 4; ++i) {
    // t runs from 0 to 1 along the lower edge of the tail, placing the four threads from (4, 43)
    // to (28, 39), just inside its corners.
    const double t = i / 3.0;
    const double x = 4.0 + 24.0 * t, y = 43.0 - 4.0 * t;
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + 1.0, y + 8.0);
    setRgb(cr, kOutline);
    cairo_set_line_width(cr, 4.0 * p.px + 3.0);
    cairo_stroke_preserve(cr);
    setRgb(cr, p.accent);
    cairo_set_line_width(cr, 3.0);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
  // The knot is drawn last and after the restore, in plain body units. It sits on the tail's pivot
  // and hides where the tail meets the band, whatever the swing.
  ellipsePath(cr, 52.0, 64.0, 17.0, 15.0);
  fillShaded(p, darken(p.accent, 0.1), 52.0, 64.0, 17.0);
  outline(p);
}

// --- Dumari: big glasses and a tuft -------------------------------------------------------

void tuft(const Pen& p) {
  cairo_t* cr = p.cr;
  const double spikes[][6] = {
      {-34, -82, -26, -118, -6, -90}, {-12, -90, 4, -130, 16, -90}, {10, -88, 34, -114, 36, -80}};
  for (const auto& s : spikes) {
    // Each row holds the left base, the tip and the right base of one spike. The bases lie inside
    // the body ellipse, and this is painted in the pass behind the body, so only the upper parts
    // of the spikes show.
    cairo_move_to(cr, s[0], s[1]);
    cairo_curve_to(cr, s[0], s[1] - 20.0, s[2] - 6.0, s[3] + 10.0, s[2], s[3]);
    cairo_curve_to(cr, s[2] + 4.0, s[3] + 16.0, s[4] + 2.0, s[5] - 14.0, s[4], s[5]);
    cairo_close_path(cr);
    fillShaded(p, p.body, s[2], s[3] + 20.0, 30.0);
    outline(p);
  }
}

void glasses(const Pen& p) {
  cairo_t* cr = p.cr;
  const double fx = p.look.faceShiftX, fy = p.look.faceShiftY;
  cairo_save(cr);
  // The glasses follow the full face shift, and the -4 is the height at which drawFace puts the
  // eyes.
  cairo_translate(cr, fx, fy - 4.0);
  // Only 0.6 of the tilt is used, so a 10 degree knock turns the glasses by 6 degrees around the
  // point between the eyes.
  cairo_rotate(cr, rad(p.look.featureTiltDeg) * 0.6);
  for (int s = -1; s <= 1; s += 2) {
    ellipsePath(cr, s * 40.0, 0.0, 31.0, 29.0);
    // The lens is painted over the finished face, so it has to stay nearly transparent for the
    // eyes to show through.
    setRgb(cr, kWhite, 0.2);
    cairo_fill(cr);
    // Lens shine.
    cairo_move_to(cr, s * 40.0 - 18.0, -4.0);
    cairo_line_to(cr, s * 40.0 - 4.0, -20.0);
    setRgb(cr, kWhite, 0.75);
    cairo_set_line_width(cr, 4.0);
    cairo_stroke(cr);
  }
  // Temples toward the sides of the head, then the rims and the bridge.
  for (int s = -1; s <= 1; s += 2) {
    cairo_move_to(cr, s * 70.0, -6.0);
    cairo_line_to(cr, s * 96.0, -16.0);
    // The temples start at x = 70, next to the rim's outer edge at 71, and the bridge ends at 12,
    // next to the inner edge at 9. The rims are painted after both and cover these ends.
    outlinedStroke(p, 5.0, darken(p.accent, 0.2));
  }
  cairo_move_to(cr, -12.0, -8.0);
  cairo_curve_to(cr, -6.0, -16.0, 6.0, -16.0, 12.0, -8.0);
  outlinedStroke(p, 6.0, p.accent);
  for (int s = -1; s <= 1; s += 2) {
    ellipsePath(cr, s * 40.0, 0.0, 31.0, 29.0);
    outlinedStroke(p, 8.0, p.accent);
    cairo_new_sub_path(cr);
    // On the downward y axis, 200 to 260 degrees is the upper left of the circle, which matches
    // the light direction in fillShaded. The arc is not mirrored, so both lenses are lit from the
    // same side.
    cairo_arc(cr, s * 40.0, 0.0, 29.0, rad(200.0), rad(260.0));
    setRgb(cr, lighten(p.accent, 0.6));
    cairo_set_line_width(cr, 2.5);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

// --- Sebilo: a crown ----------------------------------------------------------------------

void crown(const Pen& p) {
  cairo_t* cr = p.cr;
  cairo_save(cr);
  cairo_translate(cr, 12.0, -84.0);
  // The crown leans 9 degrees to the left at rest and takes 1.5 times the tilt: a featureTiltDeg
  // of 10 gives -9 + 15, or 6 degrees to the right.
  cairo_rotate(cr, rad(-9.0 + p.look.featureTiltDeg * 1.5));
  cairo_move_to(cr, -42.0, 8.0);
  cairo_line_to(cr, -46.0, -30.0);
  cairo_line_to(cr, -22.0, -10.0);
  cairo_line_to(cr, 0.0, -42.0);
  cairo_line_to(cr, 22.0, -10.0);
  cairo_line_to(cr, 46.0, -30.0);
  cairo_line_to(cr, 42.0, 8.0);
  cairo_curve_to(cr, 20.0, 14.0, -20.0, 14.0, -42.0, 8.0);
  cairo_close_path(cr);
  fillShaded(p, p.accent, -6.0, -14.0, 48.0);
  outline(p);
  cairo_move_to(cr, -43.0, -4.0);
  cairo_curve_to(cr, -20.0, 2.0, 20.0, 2.0, 43.0, -4.0);
  setRgb(cr, darken(p.accent, 0.3));
  cairo_set_line_width(cr, 2.0 * p.px);
  cairo_stroke(cr);
  // The beads sit 2 to 3 units above the three points of the crown and are painted after its
  // outline, so they cover the sharp corners.
  const double tips[][2] = {{-46.0, -32.0}, {0.0, -45.0}, {46.0, -32.0}};
  for (const auto& t : tips) {
    ellipsePath(cr, t[0], t[1], 6.5, 6.5);
    fillShaded(p, p.accent, t[0], t[1], 6.5);
    outline(p, 1.8);
  }
  ellipsePath(cr, 0.0, -12.0, 8.0, 9.0);
  fillShaded(p, kJewel, 0.0, -12.0, 9.0);
  outline(p, 1.8);
  for (int s = -1; s <= 1; s += 2) {
    ellipsePath(cr, s * 26.0, 1.0, 5.0, 5.0);
    fillShaded(p, kRuby, s * 26.0, 1.0, 5.0);
    outline(p, 1.5);
  }
  cairo_restore(cr);
}

// --- Fenna: cat ears, tail, whiskers ------------------------------------------------------

void catEarsAndTail(const Pen& p) {
  cairo_t* cr = p.cr;
  // Tail behind the body, curling up on the right.
  cairo_move_to(cr, 70.0, 70.0);
  // Both tails leave the body at the same point. The drooping one ends low at (124, 100), the
  // other curls up to (108, -14).
  if (p.look.droop)
    cairo_curve_to(cr, 100.0, 90.0, 110.0, 104.0, 124.0, 100.0);
  else
    cairo_curve_to(cr, 120.0, 80.0, 130.0, 24.0, 108.0, -14.0);
  outlinedStroke(p, 20.0, p.body);
  for (int s = -1; s <= 1; s += 2) {
    // Drooping moves the ear tips down by 22 and outward by 11, from (80, -142) to (91, -120),
    // while the base corners stay in place. The inner ear's tip moves by slightly less, to suit
    // its smaller triangle.
    double droopShift = p.look.droop ? 22.0 : 0.0;
    cairo_save(cr);
    if (s > 0) {
      // Only the right ear is knocked askew. Moving to (56, -70), turning and moving back makes
      // that point the pivot and leaves the coordinates below in body units, so both ears can
      // share them.
      cairo_translate(cr, 56.0, -70.0);
      cairo_rotate(cr, rad(p.look.featureTiltDeg) * 1.6);
      cairo_translate(cr, -56.0, 70.0);
    }
    cairo_move_to(cr, s * 22.0, -84.0);
    cairo_line_to(cr, s * (80.0 + droopShift * 0.5), -142.0 + droopShift);
    cairo_line_to(cr, s * 90.0, -46.0);
    cairo_close_path(cr);
    fillShaded(p, p.body, s * 60.0, -90.0, 50.0);
    outline(p);
    cairo_move_to(cr, s * 40.0, -82.0);
    cairo_line_to(cr, s * (76.0 + droopShift * 0.4), -124.0 + droopShift * 0.9);
    cairo_line_to(cr, s * 80.0, -62.0);
    cairo_close_path(cr);
    setRgb(cr, kInnerEar);
    cairo_fill(cr);
    cairo_restore(cr);
  }
}

void catFace(const Pen& p) {
  cairo_t* cr = p.cr;
  const double fx = p.look.faceShiftX, fy = p.look.faceShiftY;
  for (int s = -1; s <= 1; s += 2) {
    for (int k = 0; k < 2; ++k) {
      // The two whiskers on a side start 10 units apart and end 18 apart, so they fan out. All
      // four are collected in one path and stroked together after the loops.
      cairo_move_to(cr, fx + s * 70.0, fy + 12.0 + k * 10.0);
      cairo_line_to(cr, fx + s * 100.0, fy + 6.0 + k * 18.0);
    }
  }
  setRgb(cr, kOutline, 0.85);
  cairo_set_line_width(cr, 2.0 * p.px);
  cairo_stroke(cr);
  // The nose fills the gap between the eyes and the mouth, which drawFace centres at fy + 26. It
  // uses the full face shift, as the whiskers do, so the parts stay aligned when the head turns.
  cairo_move_to(cr, fx - 6.0, fy + 12.0);
  cairo_line_to(cr, fx + 6.0, fy + 12.0);
  cairo_line_to(cr, fx, fy + 18.0);
  cairo_close_path(cr);
  setRgb(cr, kInnerEar);
  cairo_fill_preserve(cr);
  outline(p, 1.5);
}

void catStripes(const Pen& p) {
  cairo_t* cr = p.cr;
  const Rgb stripe = darken(p.body, 0.28);
  // Each row is a line from the top edge of the head down toward the forehead. The outer two lean
  // inward, from x = 18 to 12 and mirrored. They belong to the head and ignore the face shift.
  const double s[][4] = {{-18, -92, -12, -70}, {0, -94, 0, -66}, {18, -92, 12, -70}};
  for (const auto& l : s) {
    cairo_move_to(cr, l[0], l[1]);
    cairo_line_to(cr, l[2], l[3]);
  }
  setRgb(cr, stripe);
  cairo_set_line_width(cr, 6.0);
  cairo_stroke(cr);
}

// --- Lottu: a hood ------------------------------------------------------------------------

void hoodTip(const Pen& p) {
  cairo_t* cr = p.cr;
  cairo_save(cr);
  cairo_translate(cr, 0.0, -70.0);
  // The sign is reversed here: a positive featureTiltDeg swings the hood's tip to the left, where
  // the horn, the leaf and the hat would go right.
  cairo_rotate(cr, -rad(p.look.featureTiltDeg));
  const bool droop = p.look.droop;
  // The base corners, near (-52, -74) and (50, -76) in body units, lie inside the body ellipse, so
  // the body covers the seam and the hood seems to grow out of the head.
  cairo_move_to(cr, -52.0, -4.0);
  if (droop) {
    cairo_curve_to(cr, -30.0, -60.0, 60.0, -70.0, 100.0, -20.0);
    cairo_curve_to(cr, 80.0, -20.0, 60.0, -30.0, 50.0, -6.0);
  } else {
    cairo_curve_to(cr, -36.0, -64.0, 30.0, -88.0, 70.0, -76.0);
    cairo_curve_to(cr, 58.0, -56.0, 52.0, -36.0, 50.0, -6.0);
  }
  cairo_close_path(cr);
  fillShaded(p, p.body, 10.0, -40.0, 60.0);
  outline(p);
  // The bobble's centre is chosen to match the end of the curve above, (100, -20) when drooping
  // and (70, -76) otherwise. Move the two together or the bobble comes off the tip.
  const double bx = droop ? 100.0 : 72.0, by = droop ? -16.0 : -78.0;
  ellipsePath(cr, bx, by, 18.0, 18.0);
  fillShaded(p, p.accent, bx, by, 18.0);
  outline(p);
  cairo_restore(cr);
}

void hoodFace(const Pen& p) {
  cairo_t* cr = p.cr;
  // The opening follows only 0.6 of the face shift, so the eyes and mouth move within it when the
  // face turns. hoodStrings uses the same factor to stay under the opening.
  const double fx = p.look.faceShiftX * 0.6, fy = p.look.faceShiftY * 0.6;
  ellipsePath(cr, fx, 10.0 + fy, 76.0, 64.0);
  fillShaded(p, p.extra, fx, 10.0 + fy, 76.0);
  // The hood throws a soft shadow on the forehead.
  cairo_save(cr);
  cairo_clip_preserve(cr);
  ellipsePath(cr, fx, -62.0 + fy, 90.0, 30.0);
  setRgb(cr, darken(p.extra, 0.25), 0.3);
  cairo_fill(cr);
  cairo_restore(cr);
  // The path was used up by the fill, so the opening is built again for its outline.
  ellipsePath(cr, fx, 10.0 + fy, 76.0, 64.0);
  outline(p);
  // Fur rim.
  ellipsePath(cr, fx, 10.0 + fy, 80.0, 68.0);
  setRgb(cr, lighten(p.body, 0.35));
  cairo_set_line_width(cr, 5.0);
  cairo_stroke(cr);
}

void hoodStrings(const Pen& p) {
  const double fx = p.look.faceShiftX * 0.6;
  for (int s = -1; s <= 1; s += 2) {
    const double x = fx + s * 24.0;
    // The strings spread slightly: with no face shift, the right one runs from (24, 72) to (27,
    // 96) and its bead is centred at (27, 100), over the string's end. They belong to the front
    // pass, so the body and its markings cannot cover them.
    capsule(p, x, 72.0, x + s * 3.0, 96.0, 4.0, lighten(p.accent, 0.3));
    ellipsePath(p.cr, x + s * 3.0, 100.0, 7.0, 7.0);
    fillShaded(p, p.accent, x + s * 3.0, 100.0, 7.0);
    outline(p, 1.8);
  }
}

// --- Warube: antennae, wings, stripes ------------------------------------------------------

void antennaeAndWings(const Pen& p) {
  cairo_t* cr = p.cr;
  for (int s = -1; s <= 1; s += 2) {
    cairo_save(cr);
    cairo_translate(cr, s * 84.0, -30.0);
    // Multiplying by s mirrors the turn, so both wings rise by 0.8 radians, about 46 degrees, or
    // sag by 0.2 when drooping. They turn around a point near the body's edge, and the body covers
    // their inner ends.
    cairo_rotate(cr, s * (p.look.droop ? 0.2 : -0.8));
    ellipsePath(cr, s * 16.0, 0.0, 32.0, 20.0);
    setRgb(cr, kWhite, 0.7);
    cairo_fill_preserve(cr);
    outline(p);
    cairo_move_to(cr, s * -10.0, 0.0);
    cairo_line_to(cr, s * 40.0, 2.0);
    setRgb(cr, kOutline, 0.4);
    cairo_set_line_width(cr, 1.5 * p.px);
    cairo_stroke(cr);
    cairo_restore(cr);
  }
  for (int s = -1; s <= 1; s += 2) {
    double tipX = s * 64.0, tipY = -156.0;
    if (p.look.droop) {
      tipX = s * 96.0;
      tipY = -110.0;
    }
    // The knock shows on the right antenna alone and shifts its tip sideways, 15 units for a tilt
    // of 10 degrees. It is added after the droop choice, so it works in both poses.
    if (s > 0) tipX += p.look.featureTiltDeg * 1.5;
    cairo_move_to(cr, s * 26.0, -80.0);
    // The second control point is set relative to the tip, so the stalk keeps a smooth bend
    // wherever the tip goes. The root at (26, -80) is inside the head and hidden by the body.
    cairo_curve_to(cr, s * 28.0, -118.0, tipX - s * 26.0, tipY + 14.0, tipX, tipY);
    outlinedStroke(p, 6.0, p.accent);
    ellipsePath(cr, tipX, tipY, 14.0, 14.0);
    fillShaded(p, p.extra, tipX, tipY, 14.0);
    outline(p);
  }
}

void beeStripes(const Pen& p) {
  cairo_t* cr = p.cr;
  for (int i = 0; i < 2; ++i) {
    // The stripes sit at y = 44 and 70, each 12 units thick from y - 8 to y + 4 at the ends, and
    // they sag toward the middle to suggest a round belly. The ends at 110 lie outside the body
    // and are cut by the clip.
    const double y = 44.0 + i * 26.0;
    auto band = [cr, y] {
      cairo_move_to(cr, -110.0, y - 8.0);
      cairo_curve_to(cr, -50.0, y + 12.0, 50.0, y + 12.0, 110.0, y - 8.0);
      cairo_line_to(cr, 110.0, y + 4.0);
      cairo_curve_to(cr, 50.0, y + 24.0, -50.0, y + 24.0, -110.0, y + 4.0);
      cairo_close_path(cr);
    };
    cairo_save(cr);
    ellipsePath(cr, 0.0, 0.0, 100.0, 94.0);
    cairo_clip(cr);
    band();
    setRgb(cr, p.accent);
    cairo_fill(cr);
    // The restore inside the loop removes this stripe's clip, so each stripe starts from the
    // unclipped state.
    cairo_restore(cr);
  }
}

// --- Quendi: a witch hat -------------------------------------------------------------------

void witchHat(const Pen& p) {
  cairo_t* cr = p.cr;
  cairo_save(cr);
  cairo_translate(cr, 0.0, -80.0);
  // At rest the hat leans 4 degrees to the left, and featureTiltDeg is added to that. Brim, cone,
  // band and star share this transform and tilt as one piece.
  cairo_rotate(cr, rad(-4.0 + p.look.featureTiltDeg));
  // The brim is painted before the cone, so the cone's base covers its middle. Its half width of
  // 104 reaches just past the body's 100.
  ellipsePath(cr, 0.0, 0.0, 104.0, 21.0);
  fillShaded(p, p.accent, -10.0, -6.0, 104.0);
  outline(p);
  const bool droop = p.look.droop;
  // The cone is built twice, for the fill and as a clip for the band. Only the tip depends on
  // droop: it ends at (80, -80) folded over or at (72, -112) upright, and then both variants
  // return to x = 32, where the shared right side begins.
  auto cone = [cr, droop] {
    cairo_move_to(cr, -52.0, -4.0);
    cairo_curve_to(cr, -40.0, -60.0, -14.0, -104.0, 12.0, -124.0);
    if (droop) {
      cairo_curve_to(cr, 40.0, -140.0, 72.0, -110.0, 80.0, -80.0);
      cairo_curve_to(cr, 62.0, -92.0, 42.0, -96.0, 32.0, -86.0);
    } else {
      cairo_curve_to(cr, 30.0, -136.0, 54.0, -132.0, 72.0, -112.0);
      cairo_curve_to(cr, 52.0, -116.0, 36.0, -104.0, 32.0, -88.0);
    }
    cairo_curve_to(cr, 38.0, -60.0, 46.0, -30.0, 52.0, -4.0);
    cairo_curve_to(cr, 20.0, 6.0, -20.0, 6.0, -52.0, -4.0);
    cairo_close_path(cr);
  };
  cone();
  fillShaded(p, p.accent, -10.0, -60.0, 80.0);
  outline(p);
  cairo_save(cr);
  cone();
  cairo_clip(cr);
  // The band is drawn 60 units to each side, wider than the cone's 52, and the clip cuts it to the
  // cone's slanted sides.
  cairo_move_to(cr, -60.0, -20.0);
  cairo_curve_to(cr, -20.0, -10.0, 20.0, -10.0, 60.0, -20.0);
  cairo_line_to(cr, 60.0, -2.0);
  cairo_curve_to(cr, 20.0, 10.0, -20.0, 10.0, -60.0, -2.0);
  cairo_close_path(cr);
  fillShaded(p, kBand, 0.0, -12.0, 60.0);
  outline(p);
  cairo_restore(cr);
  drawStarShape(cr, -8.0, -52.0, 13.0, 5.5, 0.2);
  setRgb(cr, kStarGold);
  cairo_fill_preserve(cr);
  outline(p, 1.8);
  cairo_restore(cr);
}

void belly(const Pen& p) {
  cairo_save(p.cr);
  // The patch reaches down to y = 100, past the body's lowest point at 94, so it is clipped to the
  // body ellipse.
  ellipsePath(p.cr, 0.0, 0.0, 100.0, 94.0);
  cairo_clip(p.cr);
  ellipsePath(p.cr, 0.0, 66.0, 58.0, 34.0);
  fillShaded(p, p.extra, 0.0, 62.0, 58.0);
  // fillShaded keeps its path and cairo_restore does not drop it. Without this line the ellipse
  // would be added to the next shape painted, such as the gloss or a stripe.
  cairo_new_path(p.cr);
  cairo_restore(p.cr);
}

}  // namespace

// Runs before the feet and the body, so whatever overlaps them is hidden. Features not listed have
// no rear part and draw nothing here.
void drawFeatureBehind(const Pen& p) {
  switch (p.def.feature) {
    case Feature::LongEars:
      longEars(p);
      break;
    case Feature::Glasses:
      tuft(p);
      break;
    case Feature::CatEars:
      catEarsAndTail(p);
      break;
    case Feature::Hood:
      hoodTip(p);
      break;
    case Feature::Antennae:
      antennaeAndWings(p);
      break;
    default:
      break;
  }
}

// The belly goes first, so that stripes or a face opening lie on top of it. The gloss and the face
// are painted after this call and stay above the markings.
void drawBodyMarkings(const Pen& p) {
  if (p.def.belly) belly(p);
  switch (p.def.feature) {
    case Feature::CatEars:
      catStripes(p);
      break;
    case Feature::Hood:
      hoodFace(p);
      break;
    case Feature::Antennae:
      beeStripes(p);
      break;
    default:
      break;
  }
}

// Runs after the face and the head bandage but before front arms, so raised paws cover a scarf or
// glasses. Glasses, cat ears and the hood also have parts in the earlier passes. Long ears and
// antennae reach the default because they are finished by now; a new Feature needs a case in each
// pass where it has something to draw.
void drawFeatureFront(const Pen& p) {
  switch (p.def.feature) {
    case Feature::Horn:
      horn(p);
      break;
    case Feature::Leaf:
      leaf(p);
      break;
    case Feature::Scarf:
      scarf(p);
      break;
    case Feature::Glasses:
      glasses(p);
      break;
    case Feature::Crown:
      crown(p);
      break;
    case Feature::CatEars:
      catFace(p);
      break;
    case Feature::Hood:
      hoodStrings(p);
      break;
    case Feature::WitchHat:
      witchHat(p);
      break;
    default:
      break;
  }
}

}  // namespace kubelo::chars
