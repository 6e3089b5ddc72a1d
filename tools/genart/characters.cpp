// The ten characters' pictures: damage portraits, the hit-flash glow, the select-column plates
// and the stand pictures. Every picture comes from one parametric drawing (characters_draw.cpp);
// this file chooses the expression and pose of each picture and lays it out on its canvas.
#include "characters.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "characters_draw.h"

namespace {

using namespace kubelo::chars;

// Character order 0..9 as the game indexes them.
const std::array<CharacterDef, 10> kCharacters{{
    {"pira", "CHpira.png", "Pira", Feature::LongEars, hexRgb(0xF79AC0), hexRgb(0xFFD6E6), hexRgb(0xFFF3F8), true},
    {"tosu", "CHtosu.png", "Tosu", Feature::Horn, hexRgb(0x4FC4BE), hexRgb(0xFFE39A), hexRgb(0xEAFFFB), true},
    {"reno", "CHreno.png", "Reno", Feature::Leaf, hexRgb(0xA6D95E), hexRgb(0x3FAE6A), hexRgb(0xF6F7CF), true},
    {"kolva", "CHkolvas.png", "Kolva", Feature::Scarf, hexRgb(0x6DB4F2), hexRgb(0xF2545B), hexRgb(0xFFF4E8), false},
    {"dumari", "CHdumaris.png", "Dumari", Feature::Glasses, hexRgb(0xB59CF0), hexRgb(0xFF9F43), hexRgb(0xF1EAFF), true},
    {"sebilo", "CHsebilo.png", "Sebilo", Feature::Crown, hexRgb(0xF0675C), hexRgb(0xF7C548), hexRgb(0xFFF1E2), true},
    {"fenna", "CHfenna.png", "Fenna", Feature::CatEars, hexRgb(0xF8A44C), hexRgb(0xFFB3C7), hexRgb(0xFFEBD2), true},
    {"lottu", "CHlottu.png", "Lottu", Feature::Hood, hexRgb(0x5560D0), hexRgb(0xF7C548), hexRgb(0xFFECB0), false},
    {"warube", "CHwarube.png", "Warube", Feature::Antennae, hexRgb(0xF9CF4A), hexRgb(0x5B4032), hexRgb(0xFF7F5C),
     false},
    {"quendi", "CHquenda.png", "Quendi", Feature::WitchHat, hexRgb(0xEDE6FA), hexRgb(0x5B3B8F), hexRgb(0xFFF7FF),
     false},
}};

// Canvas sizes: where the game draws them (centred) decides how much room each has.
constexpr int kPortraitW = 300, kPortraitH = 560;
// A stand picture shares its 256 px band of the versus centre column with the chain count
// above and the life gauge below: the figure must stay within about 190 × 160.
constexpr int kStandW = 190, kStandH = 160;
constexpr int kPlateW = 200, kPlateH = 48;

// --- looks --------------------------------------------------------------------------------

// Paws held in front of the belly: keeps the portrait inside its card.
Arm pawInFront() {
  Arm a;
  a.angle = -28.0;
  a.length = 20.0;
  a.front = true;
  a.shoulderX = 64.0;
  a.shoulderY = 50.0;
  return a;
}

// Damage 0 unhurt .. 5 defeated: each step adds marks and worsens the face.
Look portraitLook(int damage) {
  Look l;
  l.damage = damage;
  l.armLeft = l.armRight = pawInFront();
  switch (damage) {
    case 0:
      break;
    case 1:
      l.mouth = Mouth::Flat;
      l.brows = Brows::Worried;
      l.sweat = true;
      l.blush = 0.3;
      break;
    case 2:
      l.eyeRight = Eyes::HalfOpen;
      l.mouth = Mouth::Frown;
      l.brows = Brows::Worried;
      l.sweat = true;
      l.blush = 0.2;
      l.featureTiltDeg = 6.0;
      break;
    case 3:
      l.eyeLeft = l.eyeRight = Eyes::Squeezed;
      l.mouth = Mouth::Wobbly;
      l.brows = Brows::Worried;
      l.tears = true;
      l.sweat = true;
      l.blush = 0.0;
      l.featureTiltDeg = 12.0;
      l.tiltDeg = 2.0;
      break;
    case 4:
      l.eyeLeft = l.eyeRight = Eyes::Spiral;
      l.mouth = Mouth::Wobbly;
      l.blush = 0.0;
      l.featureTiltDeg = 18.0;
      l.tiltDeg = 4.0;
      l.squash = 0.96;
      l.grey = 0.15;
      l.armLeft.angle = l.armRight.angle = 10.0;
      break;
    default:
      l.eyeLeft = l.eyeRight = Eyes::Cross;
      l.mouth = Mouth::Gasp;
      l.blush = 0.0;
      l.featureTiltDeg = 24.0;
      l.tiltDeg = -7.0;
      l.squash = 0.9;
      l.grey = 0.45;
      l.droop = true;
      l.armLeft.angle = l.armRight.angle = 15.0;
      l.armLeft.front = l.armRight.front = false;
      l.armLeft.shoulderY = l.armRight.shoulderY = 30.0;
      break;
  }
  return l;
}

// Stand poses: 0 waiting, 1 confident, 2 beaten, 3 cheering. The face turns a little to the
// left: the picture stands on the right unmirrored and is mirrored on the left.
Look standLook(int pose) {
  Look l;
  l.faceShiftX = -6.0;
  Arm side;
  side.front = true;
  side.shoulderX = 80.0;
  side.shoulderY = 14.0;
  side.angle = 30.0;
  side.length = 24.0;
  l.armLeft = l.armRight = side;
  switch (pose) {
    case 0:
      break;
    case 1:
      l.eyeLeft = l.eyeRight = Eyes::Smug;
      l.mouth = Mouth::Smirk;
      l.brows = Brows::Confident;
      l.armLeft.shoulderY = 0.0;
      l.armLeft.angle = 155.0;
      l.armLeft.length = 50.0;
      l.armLeft.fist = true;
      l.armRight.angle = 62.0;
      l.armRight.length = 18.0;
      l.blush = 0.35;
      break;
    case 2:
      l.eyeLeft = l.eyeRight = Eyes::Squeezed;
      l.mouth = Mouth::Wobbly;
      l.brows = Brows::Worried;
      l.tears = true;
      l.gloom = true;
      l.droop = true;
      l.squash = 0.86;
      l.faceShiftY = 12.0;
      l.blush = 0.2;
      l.armLeft.angle = l.armRight.angle = 6.0;
      l.armLeft.length = l.armRight.length = 28.0;
      l.armLeft.shoulderX = l.armRight.shoulderX = 76.0;
      l.armLeft.shoulderY = l.armRight.shoulderY = 34.0;
      l.featureTiltDeg = 6.0;
      break;
    default:
      l.eyeLeft = l.eyeRight = Eyes::Happy;
      l.mouth = Mouth::Grin;
      l.armLeft.shoulderY = l.armRight.shoulderY = 4.0;
      l.armLeft.angle = l.armRight.angle = 140.0;
      l.armLeft.length = l.armRight.length = 56.0;
      l.lift = 10.0;
      l.sparkles = true;
      l.blush = 0.7;
      break;
  }
  return l;
}

// --- small helpers -------------------------------------------------------------------------

bool writePng(cairo_surface_t* surface, const std::string& path) {
  cairo_surface_flush(surface);
  const cairo_status_t st = cairo_surface_write_to_png(surface, path.c_str());
  if (st != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "kubelo-genart: cannot write %s: %s\n", path.c_str(), cairo_status_to_string(st));
    return false;
  }
  return true;
}

// --- damage portraits ----------------------------------------------------------------------

constexpr double kPortraitUnit = 1.15;
constexpr double kCardBottom = 548.0;
// The feet rest just above the card's lower edge.
constexpr double kPortraitBodyY = kCardBottom - 14.0 - 110.0 * kPortraitUnit;
constexpr CardBox kCard{10.0, 96.0, 290.0, kCardBottom, 26.0, kPortraitBodyY - 40.0};

bool writePortrait(const CharacterDef& def, int damage, const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kPortraitW, kPortraitH);
  cairo_t* cr = cairo_create(s);
  drawPortraitCard(cr, def, damage, kCard);
  cairo_save(cr);
  cairo_translate(cr, kPortraitW / 2.0, kPortraitBodyY);
  drawCharacter(cr, def, portraitLook(damage), kPortraitUnit);
  cairo_restore(cr);
  cairo_destroy(cr);
  const bool ok = writePng(s, path);
  cairo_surface_destroy(s);
  return ok;
}

// The hit flash: a soft warm glow over the card, strongest on the character's body, fading
// to nothing at the edges (it is added to the picture under it).
bool writeFlash(const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kPortraitW, kPortraitH);
  cairo_t* cr = cairo_create(s);
  const double cy = kPortraitBodyY - 30.0;
  cairo_translate(cr, kPortraitW / 2.0, cy);
  cairo_scale(cr, 1.0, 1.55);
  cairo_pattern_t* g = cairo_pattern_create_radial(0.0, 0.0, 0.0, 0.0, 0.0, 148.0);
  cairo_pattern_add_color_stop_rgba(g, 0.0, 1.0, 0.98, 0.9, 0.85);
  cairo_pattern_add_color_stop_rgba(g, 0.45, 1.0, 0.95, 0.8, 0.6);
  cairo_pattern_add_color_stop_rgba(g, 0.8, 1.0, 0.9, 0.7, 0.25);
  cairo_pattern_add_color_stop_rgba(g, 1.0, 1.0, 0.88, 0.65, 0.0);
  cairo_set_source(cr, g);
  cairo_paint(cr);
  cairo_pattern_destroy(g);
  cairo_destroy(cr);
  const bool ok = writePng(s, path);
  cairo_surface_destroy(s);
  return ok;
}

// --- stand pictures ------------------------------------------------------------------------

constexpr double kStandUnit = 0.44;

bool writeStand(const CharacterDef& def, int pose, const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kStandW, kStandH);
  cairo_t* cr = cairo_create(s);
  // Feet (and the shadow under them) on the bottom edge; the witch hat's tip reaches the top.
  cairo_translate(cr, kStandW / 2.0, kStandH - 4.0 - 118.0 * kStandUnit);
  drawCharacter(cr, def, standLook(pose), kStandUnit);
  if (pose == 1) {
    // A glint by the raised fist.
    drawSparkle(cr, -60.0, -38.0, 7.0, 1.0);
  }
  cairo_destroy(cr);
  const bool ok = writePng(s, path);
  cairo_surface_destroy(s);
  return ok;
}

// --- select-column plates ------------------------------------------------------------------

// The game's font as a cairo face. cairo may keep the face in its caches after we let it go,
// so the FreeType face is freed by cairo itself when the last reference goes, and the FreeType
// library stays open for the run.
struct FontFace {
  cairo_font_face_t* cairoFace = nullptr;
  ~FontFace() {
    if (cairoFace) cairo_font_face_destroy(cairoFace);
  }
  bool open(const std::string& path) {
    static FT_Library lib = nullptr;
    if (!lib && FT_Init_FreeType(&lib) != 0) {
      lib = nullptr;
      return false;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(lib, path.c_str(), 0, &face) != 0) return false;
    cairoFace = cairo_ft_font_face_create_for_ft_face(face, 0);
    static const cairo_user_data_key_t key{};
    if (cairo_font_face_set_user_data(cairoFace, &key, face, [](void* f) { FT_Done_Face(static_cast<FT_Face>(f)); }) !=
        CAIRO_STATUS_SUCCESS) {
      FT_Done_Face(face);
      return false;
    }
    return cairo_font_face_status(cairoFace) == CAIRO_STATUS_SUCCESS;
  }
};

bool writePlate(const CharacterDef& def, cairo_font_face_t* font, const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kPlateW, kPlateH);
  cairo_t* cr = cairo_create(s);
  // Plate in the character's colour, glossy on top.
  roundedRect(cr, 2.0, 3.0, kPlateW - 2.0, kPlateH - 3.0, 12.0);
  cairo_pattern_t* g = cairo_pattern_create_linear(0.0, 3.0, 0.0, kPlateH - 3.0);
  const Rgb top = lighten(def.body, 0.35), bottom = darken(def.body, 0.15);
  cairo_pattern_add_color_stop_rgb(g, 0.0, top.r, top.g, top.b);
  cairo_pattern_add_color_stop_rgb(g, 1.0, bottom.r, bottom.g, bottom.b);
  cairo_set_source(cr, g);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(g);
  setRgb(cr, kOutline);
  cairo_set_line_width(cr, 2.0);
  cairo_stroke(cr);
  roundedRect(cr, 8.0, 6.0, kPlateW - 8.0, 18.0, 6.0);
  setRgb(cr, kWhite, 0.3);
  cairo_fill(cr);
  // Badge with the character's head and feature, cut off by the plate's lower edge.
  const double bx = 28.0, by = kPlateH / 2.0;
  cairo_new_sub_path(cr);
  cairo_arc(cr, bx, by, 19.0, 0.0, 2.0 * kPi);
  setRgb(cr, lighten(def.accent, 0.55));
  cairo_fill_preserve(cr);
  setRgb(cr, kWhite, 0.8);
  cairo_set_line_width(cr, 2.0);
  cairo_stroke(cr);
  cairo_save(cr);
  roundedRect(cr, 3.0, 4.0, kPlateW - 3.0, kPlateH - 4.0, 11.0);
  cairo_clip(cr);
  // Kolva's scarf sits low on the body: show a little more of it.
  const bool low = def.feature == Feature::Scarf;
  cairo_translate(cr, bx, by + (low ? 6.0 : 14.0));
  Look head;
  head.shadow = false;
  head.armLeft.length = head.armRight.length = 0.0;
  head.blush = 0.6;
  drawCharacter(cr, def, head, low ? 0.17 : 0.2);
  cairo_restore(cr);
  // Name in the game's font, light with a dark edge like the game's own texts.
  cairo_set_font_face(cr, font);
  cairo_set_font_size(cr, 24.0);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, def.displayName, &ext);
  const double tx = 56.0 + (kPlateW - 64.0 - ext.width) / 2.0 - ext.x_bearing;
  const double ty = kPlateH / 2.0 - ext.y_bearing - ext.height / 2.0;
  cairo_move_to(cr, tx, ty);
  cairo_text_path(cr, def.displayName);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  setRgb(cr, kOutline);
  cairo_set_line_width(cr, 4.5);
  cairo_stroke_preserve(cr);
  setRgb(cr, kWhite);
  cairo_fill(cr);
  cairo_destroy(cr);
  const bool ok = writePng(s, path);
  cairo_surface_destroy(s);
  return ok;
}

}  // namespace

bool writeCharacterPictures(const std::string& outDir, const std::string& fontPath) {
  std::error_code ec;
  std::filesystem::create_directories(outDir, ec);
  FontFace font;
  if (!font.open(fontPath)) {
    std::fprintf(stderr, "kubelo-genart: cannot open the font %s\n", fontPath.c_str());
    return false;
  }
  // The first picture that cannot be written stops the run: the rest would fail the same way.
  const std::string dir = outDir + "/";
  for (std::size_t i = 0; i < kCharacters.size(); ++i) {
    const CharacterDef& def = kCharacters[i];
    for (int level = 0; level <= 5; ++level) {
      char name[32];
      std::snprintf(name, sizeof name, "st%02zu_%02d.png", i, level);
      if (!writePortrait(def, level, dir + name)) return false;
    }
    for (int pose = 0; pose <= 3; ++pose) {
      char name[32];
      std::snprintf(name, sizeof name, "%s%03d.png", def.standName, pose);
      if (!writeStand(def, pose, dir + name)) return false;
    }
    if (!writePlate(def, font.cairoFace, dir + def.portraitFile)) return false;
  }
  return writeFlash(dir + "Fl.png");
}
