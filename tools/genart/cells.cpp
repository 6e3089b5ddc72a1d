// Board cells: the empty cell, the plain and face blocks with their four vanish frames,
// the pivot/match marker and the white flash.
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>

#include "pictures.h"
#include "tiles.h"

namespace kubelo::art {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kCell = 32;

// Draws one block (plain or face) at the cell's centre with an extra transform applied.
using BlockPainter = std::function<void(cairo_t*, double brighten)>;

// Frame b: brighter and slightly larger.
void frameBright(cairo_t* cr, const BlockPainter& paint) {
  cairo_save(cr);
  cairo_translate(cr, 16.0, 16.0);
  cairo_scale(cr, 1.07, 1.07);
  cairo_translate(cr, -16.0, -16.0);
  paint(cr, 0.3);
  cairo_restore(cr);
}

// Frame c: white-hot, with sparkles at the corners.
void frameWhiteHot(cairo_t* cr, const BlockPainter& paint, Rgb colour) {
  glow(cr, 16.0, 16.0, 17.0, lighten(colour, 0.7), 0.6);
  cairo_save(cr);
  cairo_translate(cr, 16.0, 16.0);
  cairo_scale(cr, 1.02, 1.02);
  cairo_translate(cr, -16.0, -16.0);
  paint(cr, 0.78);
  cairo_restore(cr);
  for (auto [x, y, r] : {std::array<double, 3>{4.5, 4.5, 4.5}, {27.5, 5.5, 3.5}, {27.0, 27.0, 4.5}, {5.0, 27.0, 3.5}})
    sparkle(cr, x, y, r, pal::white, 1.0);
}

// Frame d: the tile breaks into four pieces that fly apart.
void frameBreak(cairo_t* cr, const BlockPainter& paint) {
  const double sx[4] = {-1.0, 1.0, -1.0, 1.0}, sy[4] = {-1.0, -1.0, 1.0, 1.0};
  for (int q = 0; q < 4; ++q) {
    cairo_save(cr);
    double qx = 16.0 + sx[q] * 8.0, qy = 16.0 + sy[q] * 8.0;  // centre of the piece
    cairo_translate(cr, qx + sx[q] * 3.0, qy + sy[q] * 3.0);
    cairo_rotate(cr, sx[q] * sy[q] * 0.18);
    cairo_scale(cr, 0.86, 0.86);
    cairo_translate(cr, -qx, -qy);
    cairo_rectangle(cr, sx[q] < 0 ? 0.0 : 16.0, sy[q] < 0 ? 0.0 : 16.0, 16.0, 16.0);
    cairo_clip(cr);
    paint(cr, 0.35);
    // The broken edges get a dark line so each piece reads as its own shard.
    cairo_set_line_width(cr, 2.0);
    cairo_move_to(cr, 16.0, sy[q] < 0 ? 2.0 : 30.0);
    cairo_line_to(cr, 16.0, 16.0);
    cairo_line_to(cr, sx[q] < 0 ? 2.0 : 30.0, 16.0);
    setColour(cr, pal::ink);
    cairo_stroke(cr);
    cairo_restore(cr);
  }
}

// Frame e: only faint sparkles remain.
void frameSparkles(cairo_t* cr, Rgb colour) {
  Rgb c = lighten(colour, 0.55);
  sparkle(cr, 8.0, 9.0, 5.0, c, 0.8);
  sparkle(cr, 23.0, 7.0, 3.5, pal::white, 0.7);
  sparkle(cr, 24.0, 23.0, 5.5, c, 0.75);
  sparkle(cr, 9.0, 24.0, 3.0, pal::white, 0.6);
  sparkle(cr, 16.0, 16.0, 2.5, pal::white, 0.55);
  for (auto [x, y] : {std::array<double, 2>{16.0, 5.0}, {4.0, 17.0}, {28.0, 15.0}, {17.0, 28.0}}) {
    cairo_new_path(cr);
    cairo_arc(cr, x, y, 1.0, 0.0, 2.0 * kPi);
    setColour(cr, c, 0.7);
    cairo_fill(cr);
  }
}

void writeBlockFrames(Output& out, const std::string& stem, Rgb colour, const BlockPainter& paint) {
  const char letters[] = "abcde";
  for (int f = 0; f < 5; ++f) {
    Canvas c(kCell, kCell);
    cairo_t* cr = c.cr();
    switch (f) {
      case 0:
        paint(cr, 0.0);
        break;
      case 1:
        frameBright(cr, paint);
        break;
      case 2:
        frameWhiteHot(cr, paint, colour);
        break;
      case 3:
        frameBreak(cr, paint);
        break;
      default:
        frameSparkles(cr, colour);
        break;
    }
    out.save(c, stem + letters[f] + ".png");
  }
}

// The empty cell. The board draws it at every half-row, 16 pixels apart, so only its lower
// half is painted: the halves then tile the well exactly once, and no empty slot paints over
// the block above it. Faint lane lines on the left edge mark the columns; the rest stays
// clear so the background (and in versus the dimmed portraits) shows through.
void writeEmptyCell(Output& out) {
  Canvas c(kCell, kCell);
  cairo_t* cr = c.cr();
  cairo_rectangle(cr, 0.0, 16.0, 1.0, 16.0);
  setColour(cr, pal::rim, 0.16);
  cairo_fill(cr);
  cairo_rectangle(cr, 1.0, 16.0, 1.0, 16.0);
  setColour(cr, pal::black, 0.10);
  cairo_fill(cr);
  out.save(c, "nulb.png");
}

// The marker drawn additively over the pivot and matched blocks: a warm glowing rim.
void writeMarker(Output& out) {
  Canvas c(kCell, kCell);
  cairo_t* cr = c.cr();
  cairo_pattern_t* inner = cairo_pattern_create_radial(16.0, 16.0, 4.0, 16.0, 16.0, 22.0);
  cairo_pattern_add_color_stop_rgba(inner, 0.0, 1.0, 0.95, 0.75, 0.0);
  cairo_pattern_add_color_stop_rgba(inner, 1.0, 1.0, 0.95, 0.75, 0.55);
  roundedRect(cr, 1.0, 1.0, 30.0, 30.0, 7.0);
  cairo_set_source(cr, inner);
  cairo_fill(cr);
  cairo_pattern_destroy(inner);
  roundedRect(cr, 2.5, 2.5, 27.0, 27.0, 5.5);
  cairo_set_line_width(cr, 2.6);
  setColour(cr, hex(0xFFF3C0), 0.95);
  cairo_stroke(cr);
  for (auto [x, y] : {std::array<double, 2>{4.0, 4.0}, {28.0, 4.0}, {28.0, 28.0}, {4.0, 28.0}})
    sparkle(cr, x, y, 3.5, pal::white, 1.0);
  out.save(c, "mani.png");
}

// The white flash on risen or converted blocks: the tile's shape in white.
void writeFlash(Output& out) {
  Canvas c(kCell, kCell);
  cairo_t* cr = c.cr();
  roundedRect(cr, 1.0, 1.0, 30.0, 30.0, 7.0);
  setColour(cr, pal::white);
  cairo_fill(cr);
  out.save(c, "whitebl.png");
}

}  // namespace

void writeCellPictures(Output& out) {
  writeEmptyCell(out);
  char stem[16];
  for (int colour = 0; colour < 4; ++colour) {
    std::snprintf(stem, sizeof stem, "blk0%d", colour);
    writeBlockFrames(out, stem, blockColour(colour),
                     [colour](cairo_t* cr, double brighten) { drawBlock(cr, 16.0, 16.0, 32.0, colour, brighten); });
  }
  for (int face = 0; face < 16; ++face) {
    std::snprintf(stem, sizeof stem, "ch%02d", face);
    writeBlockFrames(out, stem, blockColour(face / 4),
                     [face](cairo_t* cr, double brighten) { drawFaceBlock(cr, 16.0, 16.0, 32.0, face, brighten); });
  }
  writeMarker(out);
  writeFlash(out);
}

}  // namespace kubelo::art
