// Stand-in for the character pictures until the real drawings exist: plain labelled
// placeholders of the right sizes, so the archive is complete and the game can run.
#include <cstdio>
#include <string>

#include "art.h"
#include "characters.h"

namespace {

using namespace kubelo::art;

// Writes a labelled, coloured rounded box for every character picture, plus one white glow image.
// The character index selects the names and the hue, so both name tables must keep the same order.
// Each of the ten characters gets six levels, one portrait and four poses, which with the glow
// makes 111 files.
const char* const kStand[10] = {"pira", "tosu", "reno", "kolva", "dumari", "sebilo", "fenna", "lottu", "warube", "quendi"};
// Some spellings differ from kStand, such as "CHkolvas" against "kolva", so these names can't be
// built by adding a prefix.
const char* const kPortrait[10] = {"CHpira", "CHtosu", "CHreno", "CHkolvas", "CHdumaris",
                                   "CHsebilo", "CHfenna", "CHlottu", "CHwarube", "CHquenda"};

bool placeholder(const std::string& path, int w, int h, int hue, const std::string& text) {
  Canvas c(w, h);
  cairo_t* cr = c.cr();
  roundedRect(cr, 2.0, 2.0, w - 4.0, h - 4.0, 12.0);
  setColour(cr, blockColour(hue), 0.85);
  cairo_fill_preserve(cr);
  setColour(cr, pal::ink);
  cairo_set_line_width(cr, 2.0);
  cairo_stroke(cr);
  TextStyle s;
  // The 46-pixel-high portraits get the small lettering; the taller pictures get the large one.
  s.size = h > 80 ? 24.0 : 14.0;
  s.outline = 2.0;
  drawTextCentred(cr, text, w / 2.0, h / 2.0, s);
  return c.writePng(path);
}

}  // namespace

bool writeCharacterPictures(const std::string& outDir, const std::string& fontPath) {
  (void)fontPath;
  // Combined with &=, a failed write is remembered but the remaining pictures are still attempted.
  bool ok = true;
  char buf[64];
  for (int c = 0; c < 10; ++c) {
    for (int level = 0; level < 6; ++level) {
      std::snprintf(buf, sizeof buf, "st%02d_%02d.png", c, level);
      ok &= placeholder(outDir + "/" + buf, 400, 560, c, std::string(kStand[c]) + " " + std::to_string(level));
    }
    ok &= placeholder(outDir + "/" + kPortrait[c] + ".png", 120, 46, c, kStand[c]);
    for (int pose = 0; pose < 4; ++pose) {
      std::snprintf(buf, sizeof buf, "%s%03d.png", kStand[c], pose);
      ok &= placeholder(outDir + "/" + buf, 180, 240, c, std::string(kStand[c]) + " " + std::to_string(pose));
    }
  }
  Canvas fl(400, 560);
  glow(fl.cr(), 200.0, 280.0, 260.0, pal::white, 0.9);
  ok &= fl.writePng(outDir + "/Fl.png");
  return ok;
}
