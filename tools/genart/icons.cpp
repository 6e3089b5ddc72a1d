// The game's icon for desktops and menus: the coral smiling face block, drawn as a vector
// at every size a desktop asks for, with the dark outline of the window icon so it reads on
// light and dark panels alike.
#include <string>

#include "pictures.h"
#include "tiles.h"

namespace kubelo::art {

const int kIconSizes[kIconSizeCount] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

bool writeIcons(const std::string& dir) {
  bool ok = true;
  for (int size : kIconSizes) {
    Canvas canvas(size, size);
    cairo_t* cr = canvas.cr();
    const double s = size;
    // A touch larger than a board cell's tile, so the block fills the icon's square.
    const double tile = s * 1.08;
    drawFaceBlock(cr, s / 2.0, s / 2.0, tile, 0);
    cairo_save(cr);
    cairo_translate(cr, (s - tile) / 2.0, (s - tile) / 2.0);
    cairo_scale(cr, tile / 32.0, tile / 32.0);
    roundedRect(cr, 2.0, 2.0, 28.0, 28.0, 6.0);
    // At least about one pixel wide at the smallest sizes, finer as the icon grows.
    cairo_set_line_width(cr, size <= 24 ? 32.0 / tile : 0.9);
    setColour(cr, pal::ink);
    cairo_stroke(cr);
    cairo_restore(cr);
    if (!canvas.writePng(dir + "/kubelo-" + std::to_string(size) + ".png")) ok = false;
  }
  return ok;
}

}  // namespace kubelo::art
