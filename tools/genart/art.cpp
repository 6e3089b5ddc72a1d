/*
 * Draws shapes, panels and outlined text onto Cairo contexts, using one font held for the whole
 * process. Shape helpers append a path for the caller to paint, while the glow, gradient, panel
 * and text helpers paint at once. Text runs from UTF-8 through layout into positioned glyphs,
 * whose outlines are then stroked and filled in layers. loadFont must succeed before text is
 * measured or drawn. Layout records characters the font lacks and drawText records its strings,
 * both in process-wide lists that can be read afterwards; nothing locks this shared state.
 */
#include "art.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <utility>
#include <vector>

namespace kubelo::art {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A non-null cairoFace marks the font as loaded. It draws through face, which in turn belongs to
// library, so the three must be released in the reverse order of their creation.
struct FontState {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  cairo_font_face_t* cairoFace = nullptr;
};

FontState& fontState() {
  static FontState state;
  return state;
}

// A set keeps each code point once, in ascending order, however often a text is measured or drawn.
std::set<char32_t>& missingGlyphs() {
  static std::set<char32_t> missing;
  return missing;
}

// Selects the game's font at the given size, with outlines unhinted so that every machine
// draws the same pixels.
void selectFont(cairo_t* cr, double size) {
  cairo_set_font_face(cr, fontState().cairoFace);
  cairo_set_font_size(cr, size);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  // Unrounded metrics keep fractional advances, so spacing scales evenly with the font size.
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
}

// Turns the text into positioned glyphs with the pen at (x, y), adding the style's tracking.
std::vector<cairo_glyph_t> layoutGlyphs(cairo_t* cr, const std::string& text, double x, double y,
                                        const TextStyle& style) {
  for (char32_t cp : decodeUtf8(text))
    if (!fontHasGlyph(cp)) missingGlyphs().insert(cp);
  selectFont(cr, style.size);
  cairo_scaled_font_t* scaled = cairo_get_scaled_font(cr);
  cairo_glyph_t* glyphs = nullptr;
  int count = 0;
  std::vector<cairo_glyph_t> out;
  // On failure, as with text that is not valid UTF-8, the result is empty and callers measure zero
  // or paint nothing.
  if (cairo_scaled_font_text_to_glyphs(scaled, x, y, text.c_str(), static_cast<int>(text.size()), &glyphs, &count,
                                       nullptr, nullptr, nullptr) != CAIRO_STATUS_SUCCESS) {
    return out;
  }
  out.assign(glyphs, glyphs + count);
  cairo_glyph_free(glyphs);
  // The shift accumulates: with tracking 3 the first three glyphs move by 0, 3 and 6, so no space
  // is added before the first letter.
  for (std::size_t i = 0; i < out.size(); ++i) out[i].x += style.tracking * static_cast<double>(i);
  return out;
}

// Starts a new path even when there are no glyphs, so a following fill or stroke cannot pick up an
// older path.
void glyphPath(cairo_t* cr, const std::vector<cairo_glyph_t>& glyphs) {
  cairo_new_path(cr);
  if (!glyphs.empty()) cairo_glyph_path(cr, glyphs.data(), static_cast<int>(glyphs.size()));
}

}  // namespace

// t is not clamped; values outside 0 to 1 extrapolate beyond the two colours.
Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Rgb lighten(Rgb c, double t) { return mix(c, pal::white, t); }
Rgb darken(Rgb c, double t) { return mix(c, pal::black, t); }

// Only the low two bits count, so any int gives a colour: 5 gives sky (5 & 3 = 1) and -1 gives
// leaf.
Rgb blockColour(int colour) {
  switch (colour & 3) {
    case 0:
      return pal::coral;
    case 1:
      return pal::sky;
    case 2:
      return pal::sun;
    default:
      return pal::leaf;
  }
}

// Members initialise in the order the class declares them, so surface_ has to stay declared before
// cr_, which is created from it.
Canvas::Canvas(int width, int height)
    : width_(width),
      height_(height),
      surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
      cr_(cairo_create(surface_)) {}

Canvas::~Canvas() {
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

bool Canvas::writePng(const std::string& path) const {
  cairo_surface_flush(surface_);
  cairo_status_t status = cairo_surface_write_to_png(surface_, path.c_str());
  if (status != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "kubelo-genart: cannot write %s: %s\n", path.c_str(), cairo_status_to_string(status));
    return false;
  }
  return true;
}

// Painting with DEST_OVER puts the colour beneath what is already drawn: opaque pixels keep their
// look and translucent ones blend with it. The clip is reset first, since pixels outside an active
// clip would otherwise stay transparent; the restore gives the caller its clip and matrix back.
void Canvas::makeOpaque(Rgb under) {
  cairo_save(cr_);
  cairo_identity_matrix(cr_);
  cairo_reset_clip(cr_);
  cairo_set_operator(cr_, CAIRO_OPERATOR_DEST_OVER);
  setColour(cr_, under);
  cairo_paint(cr_);
  cairo_restore(cr_);
}

// A zero state would yield zero forever. The constructor replaces a zero seed, and these steps
// never turn a non-zero state into zero.
std::uint32_t Rng::next() {
  // xorshift32: small, fast and the same on every platform.
  state_ ^= state_ << 13;
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  return state_;
}

double Rng::uniform(double lo, double hi) {
  // The upper 24 bits divided by 2^24 give a fraction from 0 up to but not including 1. If those
  // bits are 0x800000, uniform(10, 20) returns 15.
  return lo + (hi - lo) * (static_cast<double>(next() >> 8) / static_cast<double>(1u << 24));
}

// Gives 0 to n - 1. For n <= 0 it returns 0 without advancing the generator, so later draws in the
// sequence are not shifted.
int Rng::below(int n) { return n <= 0 ? 0 : static_cast<int>(next() % static_cast<std::uint32_t>(n)); }

void setColour(cairo_t* cr, Rgb c, double alpha) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  // Caps the radius at half the shorter side so that opposite corners cannot overlap: a 40 by 20
  // box asked for radius 15 gets 10 and becomes a pill.
  r = std::min({r, w / 2.0, h / 2.0});
  // Without a new sub-path, the first arc would be joined by a line to wherever the previous path
  // ended. The straight sides need no calls of their own, as cairo_arc links each corner to the
  // last.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2.0, 0.0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0.0, kPi / 2.0);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2.0, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 1.5 * kPi);
  cairo_close_path(cr);
}

void starPath(cairo_t* cr, double cx, double cy, double outer, double inner, int points, double rotation) {
  cairo_new_sub_path(cr);
  for (int i = 0; i < points * 2; ++i) {
    // Tips and notches alternate, so five points make ten vertices 36 degrees apart. Subtracting a
    // quarter turn puts the first one at the top, because y grows downwards.
    double a = rotation - kPi / 2.0 + kPi * static_cast<double>(i) / static_cast<double>(points);
    double r = (i % 2 == 0) ? outer : inner;
    double px = cx + r * std::cos(a), py = cy + r * std::sin(a);
    if (i == 0)
      cairo_move_to(cr, px, py);
    else
      cairo_line_to(cr, px, py);
  }
  cairo_close_path(cr);
}

void heartPath(cairo_t* cr, double cx, double cy, double size) {
  // size is the full width; the point sits a little below the centre.
  double s = size / 2.0;
  // Four curves run from the bottom tip up the left side to the notch, then mirror back down the
  // right. With size 20, s is 10: the tip is at cy + 9.5, the notch at cy - 5 and the sides reach
  // cx - 10 and cx + 10. Change both halves together to keep it symmetrical.
  cairo_new_sub_path(cr);
  cairo_move_to(cr, cx, cy + 0.95 * s);
  cairo_curve_to(cr, cx - 0.35 * s, cy + 0.62 * s, cx - 1.0 * s, cy + 0.2 * s, cx - 1.0 * s, cy - 0.3 * s);
  cairo_curve_to(cr, cx - 1.0 * s, cy - 0.82 * s, cx - 0.35 * s, cy - 1.0 * s, cx, cy - 0.5 * s);
  cairo_curve_to(cr, cx + 0.35 * s, cy - 1.0 * s, cx + 1.0 * s, cy - 0.82 * s, cx + 1.0 * s, cy - 0.3 * s);
  cairo_curve_to(cr, cx + 1.0 * s, cy + 0.2 * s, cx + 0.35 * s, cy + 0.62 * s, cx, cy + 0.95 * s);
  cairo_close_path(cr);
}

void diamondPath(cairo_t* cr, double cx, double cy, double halfW, double halfH) {
  cairo_new_sub_path(cr);
  cairo_move_to(cr, cx, cy - halfH);
  cairo_line_to(cr, cx + halfW, cy);
  cairo_line_to(cr, cx, cy + halfH);
  cairo_line_to(cr, cx - halfW, cy);
  cairo_close_path(cr);
}

void sparkle(cairo_t* cr, double cx, double cy, double r, Rgb c, double alpha) {
  cairo_save(cr);
  cairo_new_path(cr);
  // Control points this close to the centre pull the sides inwards and leave thin arms. For r = 10
  // they lie 2.8 and 0.84 from the centre lines.
  double w = r * 0.28;
  cairo_move_to(cr, cx, cy - r);
  cairo_curve_to(cr, cx + w * 0.3, cy - w, cx + w, cy - w * 0.3, cx + r, cy);
  cairo_curve_to(cr, cx + w, cy + w * 0.3, cx + w * 0.3, cy + w, cx, cy + r);
  cairo_curve_to(cr, cx - w * 0.3, cy + w, cx - w, cy + w * 0.3, cx - r, cy);
  cairo_curve_to(cr, cx - w, cy - w * 0.3, cx - w * 0.3, cy - w, cx, cy - r);
  cairo_close_path(cr);
  setColour(cr, c, alpha);
  cairo_fill(cr);
  cairo_restore(cr);
}

void glow(cairo_t* cr, double cx, double cy, double r, Rgb c, double alpha) {
  cairo_pattern_t* p = cairo_pattern_create_radial(cx, cy, 0.0, cx, cy, r);
  cairo_pattern_add_color_stop_rgba(p, 0.0, c.r, c.g, c.b, alpha);
  // This stop lies on the straight line between the other two (1 - 0.45 = 0.55), so the fade is
  // linear; changing either number bends it.
  cairo_pattern_add_color_stop_rgba(p, 0.45, c.r, c.g, c.b, alpha * 0.55);
  cairo_pattern_add_color_stop_rgba(p, 1.0, c.r, c.g, c.b, 0.0);
  cairo_save(cr);
  cairo_set_source(cr, p);
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, r, 0.0, 2.0 * kPi);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_pattern_destroy(p);
}

void verticalGradient(cairo_t* cr, double x, double y, double w, double h, Rgb top, Rgb bottom, double alphaTop,
                      double alphaBottom) {
  cairo_pattern_t* p = cairo_pattern_create_linear(0.0, y, 0.0, y + h);
  cairo_pattern_add_color_stop_rgba(p, 0.0, top.r, top.g, top.b, alphaTop);
  cairo_pattern_add_color_stop_rgba(p, 1.0, bottom.r, bottom.g, bottom.b, alphaBottom);
  cairo_save(cr);
  cairo_set_source(cr, p);
  cairo_new_path(cr);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_pattern_destroy(p);
}

// Works without save and restore, so the ink colour and line width stay set on cr afterwards. The
// path must be empty on entry, since an unfinished one would be filled and outlined too.
void inkedGradientRect(cairo_t* cr, double x, double y, double w, double h, double r, Rgb top, Rgb bottom,
                       double lineWidth) {
  roundedRect(cr, x, y, w, h, r);
  cairo_pattern_t* p = cairo_pattern_create_linear(0.0, y, 0.0, y + h);
  cairo_pattern_add_color_stop_rgb(p, 0.0, top.r, top.g, top.b);
  cairo_pattern_add_color_stop_rgb(p, 1.0, bottom.r, bottom.g, bottom.b);
  cairo_set_source(cr, p);
  // Keeps the path so the stroke below follows the same edge. Half of the line width falls outside
  // the rectangle.
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
  setColour(cr, pal::ink);
  cairo_set_line_width(cr, lineWidth);
  cairo_stroke(cr);
}

void glassPanel(cairo_t* cr, double x, double y, double w, double h, double r, double alpha, Rgb tint) {
  cairo_save(cr);
  // Dark body, a touch lighter at the top where the light falls.
  cairo_pattern_t* p = cairo_pattern_create_linear(0.0, y, 0.0, y + h);
  Rgb top = mix(tint, pal::violet, 0.25);
  cairo_pattern_add_color_stop_rgba(p, 0.0, top.r, top.g, top.b, alpha);
  cairo_pattern_add_color_stop_rgba(p, 1.0, tint.r, tint.g, tint.b, alpha);
  roundedRect(cr, x, y, w, h, r);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  // Outer dark edge, then the 2 px light rim inside it.
  cairo_set_line_width(cr, 2.0);
  // A 2-wide stroke inset by 1 covers 0 to 2 from the edge, and the rim inset by 3 covers 2 to 4,
  // so they meet without a gap. The radii shrink by the same insets to keep the corners
  // concentric.
  roundedRect(cr, x + 1.0, y + 1.0, w - 2.0, h - 2.0, std::max(0.0, r - 1.0));
  setColour(cr, pal::ink, 0.9);
  cairo_stroke(cr);
  roundedRect(cr, x + 3.0, y + 3.0, w - 6.0, h - 6.0, std::max(0.0, r - 3.0));
  setColour(cr, pal::rim, 0.85);
  cairo_stroke(cr);
  // A faint sheen along the top edge.
  roundedRect(cr, x + 6.0, y + 5.0, w - 12.0, std::min(10.0, h / 4.0), std::max(0.0, r - 5.0));
  setColour(cr, pal::white, 0.07);
  cairo_fill(cr);
  cairo_restore(cr);
}

bool loadFont(const std::string& path) {
  FontState& s = fontState();
  // Once a font is loaded, further calls succeed without looking at path; changing fonts needs
  // unloadFont first.
  if (s.cairoFace) return true;
  if (FT_Init_FreeType(&s.library) != 0) {
    std::fprintf(stderr, "kubelo-genart: cannot start FreeType\n");
    return false;
  }
  if (FT_New_Face(s.library, path.c_str(), 0, &s.face) != 0) {
    std::fprintf(stderr, "kubelo-genart: cannot read the font %s\n", path.c_str());
    // Releasing the library here returns the state to empty, so a later call can try again from
    // the start.
    FT_Done_FreeType(s.library);
    s.library = nullptr;
    return false;
  }
  s.cairoFace = cairo_ft_font_face_create_for_ft_face(s.face, FT_LOAD_NO_HINTING);
  return true;
}

void unloadFont() {
  FontState& s = fontState();
  if (s.cairoFace) cairo_font_face_destroy(s.cairoFace);
  if (s.face) FT_Done_Face(s.face);
  if (s.library) FT_Done_FreeType(s.library);
  // Clearing the pointers makes a second call harmless and lets loadFont run again.
  s = FontState{};
}

bool fontHasGlyph(char32_t cp) {
  FontState& s = fontState();
  // FreeType returns index 0 for a character the font does not map. With no font loaded the answer
  // is false for every character.
  return s.face && FT_Get_Char_Index(s.face, static_cast<FT_ULong>(cp)) != 0;
}

std::u32string decodeUtf8(const std::string& text) {
  std::u32string out;
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    // Counts the continuation bytes the lead byte announces; 4 marks a byte that cannot start a
    // sequence.
    std::size_t extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : 4;
    // Keeps the payload bits of the lead byte. For C3 A9, extra is 1 and the mask 0x1F leaves 3;
    // the loop then makes (3 << 6) | 0x29 = 0xE9.
    char32_t cp = extra == 0 ? lead : (lead & (0x3Fu >> extra));
    bool ok = extra < 4 && i + extra < text.size();
    for (std::size_t k = 1; ok && k <= extra; ++k) {
      auto c = static_cast<unsigned char>(text[i + k]);
      ok = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3Fu);
    }
    out.push_back(ok ? cp : U'\uFFFD');
    // A bad sequence skips just one byte, so valid text after it survives: C3 41 decodes to U+FFFD
    // and then A.
    i += ok ? extra + 1 : 1;
  }
  return out;
}

std::u32string missingPictureGlyphs() { return std::u32string(missingGlyphs().begin(), missingGlyphs().end()); }

TextInk measureText(cairo_t* cr, const std::string& text, const TextStyle& style) {
  cairo_save(cr);
  // Laying out from the origin makes the extents relative to the pen, which the aligned drawing
  // helpers rely on. Empty text leaves every field zero.
  std::vector<cairo_glyph_t> glyphs = layoutGlyphs(cr, text, 0.0, 0.0, style);
  cairo_text_extents_t e{};
  if (!glyphs.empty()) cairo_glyph_extents(cr, glyphs.data(), static_cast<int>(glyphs.size()), &e);
  cairo_restore(cr);
  return {e.x_bearing, e.y_bearing, e.width, e.height, e.x_advance};
}

namespace {
// Holds repeats and empty strings as drawn. Measuring adds nothing, so the centred and
// left-aligned helpers record each text once.
std::vector<std::string> g_drawnTexts;
}  // namespace

std::vector<std::string> takeDrawnTexts() { return std::exchange(g_drawnTexts, {}); }

void drawText(cairo_t* cr, const std::string& text, double x, double baseline, const TextStyle& style) {
  g_drawnTexts.push_back(text);
  cairo_save(cr);
  std::vector<cairo_glyph_t> glyphs = layoutGlyphs(cr, text, x, baseline, style);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  if (style.shadowAlpha > 0.0) {
    cairo_save(cr);
    // The offset must come before the path is built, because Cairo fixes path points with the
    // matrix in force when they are added.
    cairo_translate(cr, style.shadowDx, style.shadowDy);
    glyphPath(cr, glyphs);
    setColour(cr, pal::ink, style.shadowAlpha);
    if (style.outline > 0.0) {
      // A stroke is centred on the letter's edge, so the width is doubled to show the full outline
      // outside it: 1.5 needs a stroke of 3. The shadow gets it too, to match the outlined
      // silhouette.
      cairo_set_line_width(cr, style.outline * 2.0);
      cairo_stroke_preserve(cr);
    }
    cairo_fill(cr);
    cairo_restore(cr);
  }
  if (style.outline > 0.0) {
    glyphPath(cr, glyphs);
    cairo_set_line_width(cr, style.outline * 2.0);
    setColour(cr, style.outlineColour);
    cairo_stroke_preserve(cr);
    cairo_fill(cr);
  }
  // Painted over the dark edge and under the fill, so it shows only where the other two leave
  // room: with outline 4 and innerRim 1.5, the rim covers the first 1.5 outside the letter and the
  // dark edge the rest.
  if (style.innerRim > 0.0) {
    glyphPath(cr, glyphs);
    cairo_set_line_width(cr, style.innerRim * 2.0);
    setColour(cr, style.innerRimColour);
    cairo_stroke_preserve(cr);
    cairo_fill(cr);
  }
  cairo_pattern_t* fill = nullptr;
  if (style.gradient) {
    // The span depends on size and baseline, not on the letters, so strings on one line shade
    // alike. Size 40 at baseline 100 runs from 68 to 102.
    double top = baseline - style.size * 0.8, bottom = baseline + style.size * 0.05;
    fill = cairo_pattern_create_linear(0.0, top, 0.0, bottom);
    cairo_pattern_add_color_stop_rgb(fill, 0.0, style.fill.r, style.fill.g, style.fill.b);
    cairo_pattern_add_color_stop_rgb(fill, 1.0, style.fillBottom.r, style.fillBottom.g, style.fillBottom.b);
    cairo_set_source(cr, fill);
  } else {
    setColour(cr, style.fill);
  }
  glyphPath(cr, glyphs);
  if (style.weight > 0.0) {
    // Not doubled, unlike the outline: weight 2 thickens the letter by 1 on each side.
    cairo_set_line_width(cr, style.weight);
    cairo_stroke_preserve(cr);
  }
  cairo_fill(cr);
  if (fill) cairo_pattern_destroy(fill);
  cairo_restore(cr);
}

void drawTextCentred(cairo_t* cr, const std::string& text, double cx, double cy, const TextStyle& style) {
  TextInk ink = measureText(cr, text, style);
  // Subtracting the ink offset turns a box position into a pen position. With ink.x 2, width 50
  // and cx 100 the pen starts at 73 and the ink spans 75 to 125. The baseline depends on the
  // letters, so strings with and without descenders sit differently at the same cy.
  drawText(cr, text, cx - ink.x - ink.width / 2.0, cy - ink.y - ink.height / 2.0, style);
}

void drawTextLeft(cairo_t* cr, const std::string& text, double x, double cy, const TextStyle& style) {
  TextInk ink = measureText(cr, text, style);
  drawText(cr, text, x - ink.x, cy - ink.y - ink.height / 2.0, style);
}

void drawGameText(cairo_t* cr, const std::string& text, double x, double top, double size, Rgb colour) {
  TextStyle s;
  s.size = size;
  s.fill = colour;
  s.outline = 1.5;
  s.outlineColour = pal::black;
  // Converts the top of the line to a baseline: top 10 with size 20 gives 27.2.
  drawText(cr, text, x, top + size * 0.86, s);
}

}  // namespace kubelo::art
