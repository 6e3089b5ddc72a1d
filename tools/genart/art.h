#pragma once
// Shared drawing kit of the picture generator: canvases, colours, shapes and text in the
// game's font. Every picture of the game is drawn through these helpers so that they share
// one look (the palette, the dark outline, the light from the top left).
#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kubelo::art {

struct Rgb {
  double r, g, b;
};

constexpr Rgb hex(std::uint32_t v) {
  return {static_cast<double>((v >> 16) & 0xFFu) / 255.0, static_cast<double>((v >> 8) & 0xFFu) / 255.0,
          static_cast<double>(v & 0xFFu) / 255.0};
}

// t = 0 gives a, t = 1 gives b.
Rgb mix(Rgb a, Rgb b, double t);
Rgb lighten(Rgb c, double t);
Rgb darken(Rgb c, double t);

namespace pal {
inline constexpr Rgb coral = hex(0xF2545B);
inline constexpr Rgb sky = hex(0x3D9BE9);
inline constexpr Rgb sun = hex(0xF7C548);
inline constexpr Rgb leaf = hex(0x4CC38A);
inline constexpr Rgb ink = hex(0x2B2540);
inline constexpr Rgb light = hex(0xFEFEFE);
inline constexpr Rgb accent = hex(0xFE0101);
inline constexpr Rgb black = hex(0x000000);
inline constexpr Rgb white = hex(0xFFFFFF);
inline constexpr Rgb indigo = hex(0x1E1B3A);
inline constexpr Rgb violet = hex(0x4B3B8F);
inline constexpr Rgb rim = hex(0xD9D4F5);  // the light rim of glass panels
}  // namespace pal

// The four block colours, by colour number.
Rgb blockColour(int colour);

// An ARGB canvas with its drawing context. Starts fully transparent.
class Canvas {
 public:
  Canvas(int width, int height);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  cairo_t* cr() const { return cr_; }
  cairo_surface_t* surface() const { return surface_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Writes the canvas as PNG; prints the reason and returns false on failure.
  bool writePng(const std::string& path) const;
  // Sets every pixel's alpha to 255 (for pictures the game draws without transparency).
  void makeOpaque(Rgb under);

 private:
  int width_, height_;
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

// A small fixed-seed generator for decorations, so every run draws the same picture.
class Rng {
 public:
  explicit Rng(std::uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
  std::uint32_t next();
  double uniform(double lo, double hi);
  int below(int n);

 private:
  std::uint32_t state_;
};

void setColour(cairo_t* cr, Rgb c, double alpha = 1.0);
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r);
// A star with `points` tips, the first tip straight up when rotation is 0.
void starPath(cairo_t* cr, double cx, double cy, double outer, double inner, int points, double rotation = 0.0);
void heartPath(cairo_t* cr, double cx, double cy, double size);
void diamondPath(cairo_t* cr, double cx, double cy, double halfW, double halfH);
// A four-pointed twinkle.
void sparkle(cairo_t* cr, double cx, double cy, double r, Rgb c, double alpha);
// A soft round glow (radial gradient to transparent).
void glow(cairo_t* cr, double cx, double cy, double r, Rgb c, double alpha);

// Vertical gradient over the whole canvas area given.
void verticalGradient(cairo_t* cr, double x, double y, double w, double h, Rgb top, Rgb bottom, double alphaTop = 1.0,
                      double alphaBottom = 1.0);

// A translucent dark glass panel with a light rim (the look of every frame and panel).
// A rounded rectangle filled with a vertical gradient from `top` to `bottom` and outlined in ink.
void inkedGradientRect(cairo_t* cr, double x, double y, double w, double h, double r, Rgb top, Rgb bottom,
                       double lineWidth);

void glassPanel(cairo_t* cr, double x, double y, double w, double h, double r, double alpha = 0.55,
                Rgb tint = pal::black);

// ---- Text in the game's font -------------------------------------------------------------

// Loads the game's TrueType font; every text helper draws with it.
bool loadFont(const std::string& path);
void unloadFont();
// True when the font has a glyph for the code point.
bool fontHasGlyph(char32_t cp);
// The code points of a UTF-8 string (a malformed byte becomes U+FFFD).
std::u32string decodeUtf8(const std::string& text);
// Characters that some picture's text needed but the font lacks, so far.
std::u32string missingPictureGlyphs();

struct TextStyle {
  double size = 24.0;
  Rgb fill = pal::light;
  Rgb fillBottom = pal::light;  // used when gradient is true
  bool gradient = false;
  double outline = 0.0;  // width of the dark edge around the letters (0 = none)
  Rgb outlineColour = pal::ink;
  double innerRim = 0.0;  // a light rim between the fill and the dark edge
  Rgb innerRimColour = pal::light;
  double shadowDx = 0.0, shadowDy = 0.0, shadowAlpha = 0.0;
  double weight = 0.0;    // strokes the letters with their own fill to make them heavier
  double tracking = 0.0;  // extra space between letters
};

struct TextInk {
  double x, y, width, height;  // ink box relative to the pen position at the baseline
  double advance;
};

TextInk measureText(cairo_t* cr, const std::string& text, const TextStyle& style);
// Draws text with the pen at (x, baseline).
void drawText(cairo_t* cr, const std::string& text, double x, double baseline, const TextStyle& style);
// The texts drawText drew since the last call (in order), which clears the list: the words
// each picture carries, for the list of words written beside the pictures.
std::vector<std::string> takeDrawnTexts();
// Draws text with the centre of its ink box at (cx, cy).
void drawTextCentred(cairo_t* cr, const std::string& text, double cx, double cy, const TextStyle& style);
// Draws text with the ink box's left edge at x and its vertical centre at cy.
void drawTextLeft(cairo_t* cr, const std::string& text, double x, double cy, const TextStyle& style);

// The dark-edged white text the game itself draws (used by the screen mock-ups).
void drawGameText(cairo_t* cr, const std::string& text, double x, double top, double size, Rgb colour);

}  // namespace kubelo::art
