/*
 * Paints square jelly blocks with Cairo as layers, the body first and then either an embossed mark
 * or a face with a small corner mark. Each layer maps its own 32-unit box onto the target spot,
 * draws in fixed coordinates and restores the context, so layers called with the same centre and
 * size line up. The two block functions derive the colour once and pass it with the same
 * brightening to the layers that use it. Order matters, since a later layer covers an earlier one.
 */
#include "tiles.h"

#include <cmath>

namespace kubelo::art {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Every tile is drawn in a 32-unit box; this maps that box onto the requested place.
void enterTileSpace(cairo_t* cr, double cx, double cy, double size) {
  // This save stays open: every caller must end with its own cairo_restore, or the scaling leaks
  // into whatever is drawn next.
  cairo_save(cr);
  // The shift is in the caller's pixels, so it has to precede the scaling. With cx 100 and size 64
  // the origin lands at 68 and the scale is 2, which puts unit 16 at 68 + 32 = 100. Line widths
  // scale too: a 2-unit outline is 4 pixels wide here.
  cairo_translate(cr, cx - size / 2.0, cy - size / 2.0);
  cairo_scale(cr, size / 32.0, size / 32.0);
}

// Only builds the path; the caller fills or strokes it. The mask folds any number into 0..3, so 5
// gives the diamond, and the default branch is reached by 3 alone.
void markPath(cairo_t* cr, int colour, double x, double y, double s) {
  switch (colour & 3) {
    case 0:
      cairo_new_sub_path(cr);
      cairo_arc(cr, x, y, 5.6 * s, 0.0, 2.0 * kPi);
      break;
    case 1:
      diamondPath(cr, x, y, 5.8 * s, 7.2 * s);
      break;
    case 2:
      starPath(cr, x, y + 0.4 * s, 7.4 * s, 3.3 * s, 5);
      break;
    default:
      heartPath(cr, x, y + 0.3 * s, 13.0 * s);
      break;
  }
}

}  // namespace

void drawTile(cairo_t* cr, double cx, double cy, double size, Rgb colour, double brighten) {
  enterTileSpace(cr, cx, cy, size);
  Rgb base = lighten(colour, brighten);
  // Body: lit from the top left.
  cairo_pattern_t* body = cairo_pattern_create_linear(4.0, 2.0, 26.0, 30.0);
  Rgb hi = lighten(base, 0.32), lo = darken(base, 0.16);
  cairo_pattern_add_color_stop_rgb(body, 0.0, hi.r, hi.g, hi.b);
  cairo_pattern_add_color_stop_rgb(body, 0.5, base.r, base.g, base.b);
  cairo_pattern_add_color_stop_rgb(body, 1.0, lo.r, lo.g, lo.b);
  roundedRect(cr, 2.0, 2.0, 28.0, 28.0, 6.0);
  // Cairo fixes a pattern to the transformation in force when it becomes the source, so the
  // gradient's coordinates are tile units. The context keeps its own reference, which is why the
  // pattern can be destroyed after the fill.
  cairo_set_source(cr, body);
  cairo_fill(cr);
  cairo_pattern_destroy(body);
  // Bevel: a darker inner edge at the bottom right, a lighter one at the top left.
  cairo_save(cr);
  roundedRect(cr, 2.0, 2.0, 28.0, 28.0, 6.0);
  cairo_clip(cr);
  cairo_pattern_t* bevel = cairo_pattern_create_linear(6.0, 6.0, 28.0, 28.0);
  Rgb dk = darken(base, 0.45);
  cairo_pattern_add_color_stop_rgba(bevel, 0.0, 1.0, 1.0, 1.0, 0.55);
  // Between 0.45 and 0.6 both neighbouring stops are fully transparent, so white turns into the
  // dark shade unseen and the body shows through.
  cairo_pattern_add_color_stop_rgba(bevel, 0.45, 1.0, 1.0, 1.0, 0.0);
  cairo_pattern_add_color_stop_rgba(bevel, 0.6, dk.r, dk.g, dk.b, 0.0);
  cairo_pattern_add_color_stop_rgba(bevel, 1.0, dk.r, dk.g, dk.b, 0.6);
  cairo_set_line_width(cr, 3.0);
  roundedRect(cr, 3.5, 3.5, 25.0, 25.0, 4.5);
  cairo_set_source(cr, bevel);
  cairo_stroke(cr);
  cairo_pattern_destroy(bevel);
  // Gloss: a soft highlight across the upper left.
  cairo_pattern_t* gloss = cairo_pattern_create_linear(0.0, 4.5, 0.0, 11.0);
  cairo_pattern_add_color_stop_rgba(gloss, 0.0, 1.0, 1.0, 1.0, 0.75);
  cairo_pattern_add_color_stop_rgba(gloss, 1.0, 1.0, 1.0, 1.0, 0.08);
  roundedRect(cr, 5.5, 4.5, 15.0, 6.0, 3.0);
  cairo_set_source(cr, gloss);
  cairo_fill(cr);
  cairo_pattern_destroy(gloss);
  cairo_new_path(cr);
  cairo_arc(cr, 24.0, 7.5, 1.3, 0.0, 2.0 * kPi);
  cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 0.7);
  cairo_fill(cr);
  // Drops the clip before the outline is stroked. The outline reaches from 1 to 31 units, and the
  // clip at 2 to 30 would cut away its outer half.
  cairo_restore(cr);
  // The 2 px dark outline.
  roundedRect(cr, 2.0, 2.0, 28.0, 28.0, 6.0);
  cairo_set_line_width(cr, 2.0);
  setColour(cr, pal::ink);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// Needs the same brightening as the tile beneath it, because shadow, face and rim are all shades
// of that brightened colour.
void drawMark(cairo_t* cr, double cx, double cy, double size, int colour, double brighten) {
  enterTileSpace(cr, cx, cy, size);
  Rgb base = lighten(blockColour(colour), brighten);
  // Embossed: a dark shadow toward the bottom right, the raised face lighter than the tile.
  markPath(cr, colour, 16.9, 17.4, 1.0);
  setColour(cr, darken(base, 0.5), 0.85);
  cairo_fill(cr);
  markPath(cr, colour, 16.0, 16.4, 1.0);
  cairo_pattern_t* face = cairo_pattern_create_linear(0.0, 9.0, 0.0, 24.0);
  Rgb a = lighten(base, 0.85), b = lighten(base, 0.5);
  cairo_pattern_add_color_stop_rgb(face, 0.0, a.r, a.g, a.b);
  cairo_pattern_add_color_stop_rgb(face, 1.0, b.r, b.g, b.b);
  cairo_set_source(cr, face);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(face);
  cairo_set_line_width(cr, 1.0);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  setColour(cr, darken(base, 0.55), 0.9);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// The colour affects the cheeks alone: colour 0 gets paler ones, which stand out from its tile
// differently.
void drawFace(cairo_t* cr, double cx, double cy, double size, Expression e, int colour) {
  enterTileSpace(cr, cx, cy, size);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  Rgb inkc = pal::ink;
  // Cheeks.
  for (double x : {8.8, 23.2}) {
    cairo_save(cr);
    cairo_translate(cr, x, 19.6);
    cairo_scale(cr, 2.6, 1.6);
    cairo_new_path(cr);
    cairo_arc(cr, 0.0, 0.0, 1.0, 0.0, 2.0 * kPi);
    // The path survives the restore, as Cairo does not keep it in the saved state. The unit circle
    // therefore stays an ellipse 5.2 by 3.2 units.
    cairo_restore(cr);
    setColour(cr, colour == 0 ? hex(0xFFD0D6) : hex(0xFF7FA0), colour == 0 ? 0.6 : 0.5);
    cairo_fill(cr);
  }
  // Leaves white as the source for the highlight, so ink must be set again before the next stroke.
  auto dotEye = [&](double x, double y, double r) {
    cairo_new_path(cr);
    cairo_arc(cr, x, y, r, 0.0, 2.0 * kPi);
    setColour(cr, inkc);
    cairo_fill(cr);
    cairo_new_path(cr);
    cairo_arc(cr, x - r * 0.35, y - r * 0.4, r * 0.38, 0.0, 2.0 * kPi);
    setColour(cr, pal::white);
    cairo_fill(cr);
  };
  setColour(cr, inkc);
  cairo_set_line_width(cr, 1.6);
  switch (e) {
    case Expression::Smile:
      dotEye(11.5, 14.5, 2.1);
      dotEye(20.5, 14.5, 2.1);
      cairo_new_path(cr);
      // With y pointing down, falling from 0.85 to 0.15 pi passes 0.5 pi, the lowest point, and
      // the mouth curves upward at its ends. The winking eye runs through 1.5 pi instead and
      // arches.
      cairo_arc_negative(cr, 16.0, 17.0, 3.6, kPi * 0.85, kPi * 0.15);
      setColour(cr, inkc);
      cairo_stroke(cr);
      break;
    case Expression::Wink:
      dotEye(11.5, 14.5, 2.1);
      // The winking eye: a happy closed arc.
      cairo_new_path(cr);
      cairo_arc(cr, 20.5, 15.6, 2.4, kPi * 1.1, kPi * 1.9);
      setColour(cr, inkc);
      cairo_stroke(cr);
      // Open laughing mouth.
      cairo_new_path(cr);
      cairo_move_to(cr, 12.8, 19.0);
      cairo_line_to(cr, 19.2, 19.0);
      cairo_arc(cr, 16.0, 19.0, 3.2, 0.0, kPi);
      cairo_close_path(cr);
      setColour(cr, inkc);
      cairo_fill_preserve(cr);
      cairo_set_line_width(cr, 1.0);
      cairo_stroke(cr);
      cairo_new_path(cr);
      cairo_arc(cr, 16.0, 21.3, 1.3, 0.0, kPi);
      setColour(cr, hex(0xFF7F8F));
      cairo_fill(cr);
      break;
    case Expression::Surprised:
      for (double x : {11.3, 20.7}) {
        cairo_new_path(cr);
        cairo_arc(cr, x, 14.2, 3.0, 0.0, 2.0 * kPi);
        setColour(cr, pal::white);
        cairo_fill_preserve(cr);
        setColour(cr, inkc);
        cairo_set_line_width(cr, 1.2);
        cairo_stroke(cr);
        dotEye(x + 0.3, 14.5, 1.5);
      }
      cairo_save(cr);
      cairo_translate(cr, 16.0, 21.0);
      cairo_scale(cr, 1.8, 2.2);
      cairo_new_path(cr);
      cairo_arc(cr, 0.0, 0.0, 1.0, 0.0, 2.0 * kPi);
      cairo_restore(cr);
      setColour(cr, inkc);
      cairo_fill(cr);
      break;
    case Expression::Sleepy:
      for (double x : {11.5, 20.5}) {
        cairo_new_path(cr);
        cairo_arc_negative(cr, x, 13.6, 2.6, kPi * 0.9, kPi * 0.1);
        setColour(cr, inkc);
        cairo_stroke(cr);
      }
      // A small wavy mouth.
      cairo_new_path(cr);
      cairo_move_to(cr, 13.6, 20.0);
      cairo_curve_to(cr, 14.6, 18.8, 15.4, 18.8, 16.0, 20.0);
      cairo_curve_to(cr, 16.6, 21.2, 17.4, 21.2, 18.4, 20.0);
      setColour(cr, inkc);
      cairo_set_line_width(cr, 1.4);
      cairo_stroke(cr);
      // A little "z" of sleep in the top right corner.
      cairo_new_path(cr);
      cairo_move_to(cr, 22.6, 5.6);
      cairo_line_to(cr, 26.4, 5.6);
      cairo_line_to(cr, 22.6, 9.4);
      cairo_line_to(cr, 26.4, 9.4);
      setColour(cr, pal::white, 0.95);
      cairo_set_line_width(cr, 2.6);
      // The wide white stroke keeps the path for the narrower ink one, leaving a 0.7-unit halo on
      // either side.
      cairo_stroke_preserve(cr);
      setColour(cr, inkc);
      cairo_set_line_width(cr, 1.2);
      cairo_stroke(cr);
      break;
  }
  cairo_restore(cr);
}

void drawBlock(cairo_t* cr, double cx, double cy, double size, int colour, double brighten) {
  drawTile(cr, cx, cy, size, blockColour(colour), brighten);
  drawMark(cr, cx, cy, size, colour, brighten);
}

void drawFaceBlock(cairo_t* cr, double cx, double cy, double size, int face, double brighten) {
  // Face 6 gives colour 1 and expression 2, a surprised diamond block; face 16 wraps round to
  // colour 0.
  int colour = (face / 4) & 3;
  drawTile(cr, cx, cy, size, blockColour(colour), brighten);
  drawFace(cr, cx, cy, size, static_cast<Expression>(face % 4), colour);
  // The colour's mark, small, in the bottom right corner: a face block's colour never
  // depends on its hue alone.
  enterTileSpace(cr, cx, cy, size);
  cairo_save(cr);
  cairo_translate(cr, 24.2, 24.0);
  cairo_scale(cr, 0.42, 0.42);
  // Moves the mark's centre to the origin so that it shrinks about itself: (16, 16) ends at (24.2,
  // 24.0).
  cairo_translate(cr, -16.0, -16.0);
  cairo_new_path(cr);
  // Repeats the shapes and offsets of markPath at scale 1, so a change to a mark has to be made in
  // both places.
  switch (colour) {
    case 0:
      cairo_arc(cr, 16.0, 16.4, 5.6, 0.0, 2.0 * kPi);
      break;
    case 1:
      diamondPath(cr, 16.0, 16.4, 5.8, 7.2);
      break;
    case 2:
      starPath(cr, 16.0, 16.8, 7.4, 3.3, 5);
      break;
    default:
      heartPath(cr, 16.0, 16.7, 13.0);
      break;
  }
  setColour(cr, pal::white, 0.95);
  cairo_fill_preserve(cr);
  // Shrunk by 0.42, this comes to about 1 tile unit.
  cairo_set_line_width(cr, 2.4);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  setColour(cr, pal::ink, 0.9);
  cairo_stroke(cr);
  cairo_restore(cr);
  cairo_restore(cr);
}

}  // namespace kubelo::art
