// The contact sheet: every picture of the output folder on a checkerboard, labelled, so the
// whole set can be looked over at once.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pictures.h"

namespace kubelo::art {

namespace {

// Loads each catalogue picture, arranges the boxes in rows, then paints them all on one sheet.
// Layout comes first because the canvas height depends on the finished rows. Each item owns its
// loaded cairo surface until the paint loop destroys it, and positions match items by index. An
// unreadable picture is reported and left out without making the result false; only a failed write
// of the sheet does that.
struct Item {
  std::string name;
  cairo_surface_t* image;
  double scale;
  double boxW, boxH;
};

constexpr double kSheetWidth = 1920.0;
constexpr double kPad = 10.0;
constexpr double kLabel = 18.0;

void checkerboard(cairo_t* cr, double x, double y, double w, double h) {
  cairo_save(cr);
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  setColour(cr, hex(0xC8C8C8));
  cairo_paint(cr);
  setColour(cr, hex(0x8C8C8C));
  // Odd rows start 8 pixels further right, which staggers the squares. Squares may overrun the
  // right and bottom edges, where the clip trims them.
  for (double yy = y; yy < y + h; yy += 8.0)
    for (double xx = x + (std::fmod((yy - y) / 8.0, 2.0) < 1.0 ? 0.0 : 8.0); xx < x + w; xx += 16.0)
      cairo_rectangle(cr, xx, yy, 8.0, 8.0);
  cairo_fill(cr);
  cairo_restore(cr);
}

// Small pictures are enlarged to be inspected; big ones shrink to thumbnails.
double displayScale(int w, int h) {
  int m = std::max(w, h);
  if (m <= 40) return 2.0;
  if (m <= 256) return 1.0;
  // The tighter limit wins, keeping the proportions: 400 by 560 gives about 0.357, shown at
  // roughly 143 by 200.
  return std::min(264.0 / w, 200.0 / h);
}

}  // namespace

bool writeContactSheet(const std::string& dir, const std::string& sheetPath) {
  std::vector<Item> items;
  for (const std::string& name : catalogue()) {
    std::string path = dir + "/" + name;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      std::fprintf(stderr, "kubelo-genart: contact sheet: cannot read %s\n", path.c_str());
      // Cairo returns a surface object even on failure, so it is released here too.
      cairo_surface_destroy(s);
      continue;
    }
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    double sc = displayScale(w, h);
    // The minimum width leaves room for the label: a 20 by 20 picture is shown at 40 by 40 in a
    // box 82 wide and 68 high.
    double boxW = std::max(w * sc, 72.0) + kPad, boxH = h * sc + kLabel + kPad;
    items.push_back({name, s, sc, boxW, boxH});
  }
  // Lay the items out in rows.
  std::vector<std::pair<double, double>> pos;
  double x = kPad, y = kPad, rowH = 0.0;
  for (const Item& it : items) {
    // The second test keeps a box wider than the sheet in the row it would start, rather than
    // wrapping again.
    if (x + it.boxW > kSheetWidth - kPad && x > kPad) {
      x = kPad;
      y += rowH;
      rowH = 0.0;
    }
    pos.emplace_back(x, y);
    x += it.boxW;
    rowH = std::max(rowH, it.boxH);
  }
  // The loop adds a row's height only on wrapping, so the last row is added here. With no items
  // the sheet is 20 pixels high.
  int height = static_cast<int>(y + rowH + kPad);
  Canvas sheet(static_cast<int>(kSheetWidth), height);
  cairo_t* cr = sheet.cr();
  setColour(cr, hex(0x30303A));
  cairo_paint(cr);
  TextStyle label;
  label.size = 13.0;
  label.fill = hex(0xF0F0F0);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Item& it = items[i];
    int w = cairo_image_surface_get_width(it.image), h = cairo_image_surface_get_height(it.image);
    double ix = pos[i].first, iy = pos[i].second;
    checkerboard(cr, ix, iy, w * it.scale, h * it.scale);
    cairo_save(cr);
    cairo_translate(cr, ix, iy);
    cairo_scale(cr, it.scale, it.scale);
    cairo_set_source_surface(cr, it.image, 0.0, 0.0);
    // The filter belongs to the current source, so it must be set after the surface. Nearest keeps
    // enlarged pixels sharp.
    cairo_pattern_set_filter(cairo_get_source(cr), it.scale > 1.0 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
    drawText(cr, it.name, ix, iy + h * it.scale + 14.0, label);
    cairo_surface_destroy(it.image);
  }
  if (!sheet.writePng(sheetPath)) return false;
  std::printf("contact sheet: %zu pictures in %s\n", items.size(), sheetPath.c_str());
  return true;
}

}  // namespace kubelo::art
