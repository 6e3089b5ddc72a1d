#pragma once
// The jelly block tiles: plain blocks with their colour's mark and face blocks with a small
// face. Drawn as vectors at any size, so the board cells, the title and the menus share them.
#include "art.h"

namespace kubelo::art {

// Face expressions, one per face number modulo 4.
enum class Expression { Smile, Wink, Surprised, Sleepy };

// The rounded tile body alone, centred on (cx, cy), `size` pixels wide (32 on the board).
// `brighten` mixes the colour toward white (0 = the colour itself).
void drawTile(cairo_t* cr, double cx, double cy, double size, Rgb colour, double brighten = 0.0);
// The colour's mark (circle, diamond, star, heart) embossed at the tile's centre.
void drawMark(cairo_t* cr, double cx, double cy, double size, int colour, double brighten = 0.0);
// A small face at the tile's centre.
void drawFace(cairo_t* cr, double cx, double cy, double size, Expression e, int colour);

// A whole plain block of colour 0..3.
void drawBlock(cairo_t* cr, double cx, double cy, double size, int colour, double brighten = 0.0);
// A whole face block of face 0..15 (colour face / 4, expression face % 4).
void drawFaceBlock(cairo_t* cr, double cx, double cy, double size, int face, double brighten = 0.0);

}  // namespace kubelo::art
