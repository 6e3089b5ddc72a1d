#pragma once
// The parametric drawing of the ten characters: one routine draws any character in any
// expression, pose and damage state, at any size. Used by characters.cpp, which lays the
// drawings out into the portrait, stand and select-column pictures.
#include <cairo.h>

namespace kubelo::chars {

inline constexpr double kPi = 3.14159265358979323846;
inline double rad(double deg) { return deg * kPi / 180.0; }

struct Rgb {
  double r, g, b;
};

constexpr Rgb hexRgb(unsigned v) {
  return {static_cast<double>((v >> 16) & 0xFFu) / 255.0, static_cast<double>((v >> 8) & 0xFFu) / 255.0,
          static_cast<double>(v & 0xFFu) / 255.0};
}
Rgb mix(Rgb a, Rgb b, double t);
Rgb lighten(Rgb c, double t);
Rgb darken(Rgb c, double t);
Rgb greyed(Rgb c, double t);

inline constexpr Rgb kOutline = hexRgb(0x2B2540);
inline constexpr Rgb kWhite = hexRgb(0xFEFEFE);

// Each character's one strong silhouette feature.
enum class Feature { LongEars, Horn, Leaf, Scarf, Glasses, Crown, CatEars, Hood, Antennae, WitchHat };

struct CharacterDef {
  const char* standName;     // stand pictures: <standName>000.png .. 003.png
  const char* portraitFile;  // select-column picture
  const char* displayName;   // written on the select-column plate
  Feature feature;
  Rgb body;    // main colour
  Rgb accent;  // the feature's colour
  Rgb extra;   // belly, inner ears, face opening, stripes
  bool belly;  // a light belly patch
};

enum class Eyes { Open, HalfOpen, Smug, Happy, Squeezed, Spiral, Cross };
enum class Mouth { Smile, Grin, Flat, Frown, Wobbly, Smirk, Gasp };
enum class Brows { None, Worried, Confident };

// One arm: angle from hanging straight down, positive away from the body, in degrees.
struct Arm {
  double angle = 30.0;
  double length = 28.0;
  bool fist = false;
  bool front = false;  // drawn over the body (paws held in front) instead of behind it
  double shoulderY = 10.0;
  double shoulderX = 84.0;
};

// Everything that varies between pictures of one character.
struct Look {
  Eyes eyeLeft = Eyes::Open, eyeRight = Eyes::Open;
  Mouth mouth = Mouth::Smile;
  Brows brows = Brows::None;
  Arm armLeft, armRight;
  double faceShiftX = 0.0;  // a small turn of the face (units of the body radius 100)
  double faceShiftY = 0.0;
  double tiltDeg = 0.0;         // the whole body leans around its feet
  double squash = 1.0;          // < 1 slumped and wider, > 1 stretched
  double lift = 0.0;            // hop height in units
  double featureTiltDeg = 0.0;  // accessory knocked askew
  double blush = 0.45;
  double grey = 0.0;  // how much the colours fade (defeat)
  int damage = 0;     // 0..5: bruises, bandages, bump, stars, smoke
  bool tears = false;
  bool sweat = false;
  bool gloom = false;
  bool sparkles = false;
  bool droop = false;  // soft features (ears, antennae, leaf, hat tip) hang down
  bool shadow = true;
};

// Draws the character with its body centre at the current origin; one unit is unitPx
// device pixels (the body is 200 units wide, the feet reach 110 units below the centre).
void drawCharacter(cairo_t* cr, const CharacterDef& def, const Look& look, double unitPx);

// Small decorations shared with the layouts.
void drawSparkle(cairo_t* cr, double x, double y, double size, double onePx);
void drawStarShape(cairo_t* cr, double x, double y, double outer, double inner, double rotation);
void setRgb(cairo_t* cr, Rgb c, double alpha = 1.0);

// What the body and feature painters share while one character is drawn.
struct Pen {
  cairo_t* cr;
  double px;  // one device pixel in units
  const CharacterDef& def;
  const Look& look;
  Rgb body, accent, extra;  // the character's colours, faded by look.grey
};

// Strokes the current path with the dark outline (2 px unless told otherwise).
void outline(const Pen& p, double widthPx = 2.0);
// Fills the current path (keeping it) with a soft gradient lit from the top left of a
// circle (cx, cy, r) that covers the shape.
void fillShaded(const Pen& p, Rgb base, double cx, double cy, double r);
// A rounded stroke with an outline: arms, stems, antennae.
void capsule(const Pen& p, double x0, double y0, double x1, double y1, double width, Rgb colour);

void ellipsePath(cairo_t* cr, double cx, double cy, double rx, double ry);
void roundedRect(cairo_t* cr, double x0, double y0, double x1, double y1, double r);
void bodyPath(cairo_t* cr);  // the body's outline: the same ellipse for every character
void strokeLine(const Pen& p, double x0, double y0, double x1, double y1, double widthPx, Rgb c, double alpha = 1.0);

// The feature painters, in characters_features.cpp.
void drawFeatureBehind(const Pen& p);  // parts hidden behind the body (ears, tail, horn base)
void drawBodyMarkings(const Pen& p);   // belly, stripes, face opening: over the body, under the face
void drawFeatureFront(const Pen& p);   // parts over the face (glasses, scarf, hats)

// The card behind a damage portrait, in characters_card.cpp: the character's colours, torn
// more at each damage level. glowY is where a soft light sits behind the character.
struct CardBox {
  double x0, y0, x1, y1, radius, glowY;
};
void drawPortraitCard(cairo_t* cr, const CharacterDef& def, int damage, const CardBox& box);

// Damage marks and pose effects, in characters_marks.cpp, in drawing order.
void drawMarksUnderFace(const Pen& p);  // bruises and the bump
void drawTears(const Pen& p, double faceX, double faceY);
void drawSweat(const Pen& p);
void drawHeadBandage(const Pen& p);  // under hats and crowns
void drawMarksOnTop(const Pen& p);   // plasters, dizzy stars, smoke, gloom, sparkles

}  // namespace kubelo::chars
