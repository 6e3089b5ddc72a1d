#pragma once
// The pixel arithmetic of every picture and text drawn into the back buffer: 0xAARRGGBB
// pixels, a drawing brightness that tints the colour channels, a blend parameter, and the
// blend modes of the drawing operations. The results are exactly those of SDL's software
// blitters for the same surfaces, flags and modulation (the game's pictures always looked
// like that), computed several pixels at a time where the processor allows.

#include <cstdint>
#include <vector>

namespace blit {

enum class Mode {
  Copy,   // the source replaces the destination, its alpha included
  Blend,  // source over destination by the source's alpha (times the blend parameter)
  Add,    // source times its alpha added to the destination, saturating; alpha kept
};

struct Params {
  Mode mode = Mode::Blend;
  std::uint8_t red = 255, green = 255, blue = 255;  // brightness of each channel
  std::uint8_t alpha = 255;                         // blend parameter
  bool opaqueSource = false;                        // the source's alpha counts as 255
};

// One pixel; the reference the faster paths must match.
std::uint32_t pixel(std::uint32_t source, std::uint32_t destination, const Params& p);

// n pixels of a row.
void span(std::uint32_t* destination, const std::uint32_t* source, int n, const Params& p);

// n pixels of a row from a source whose pixels all equal `colour`.
void fill(std::uint32_t* destination, std::uint32_t colour, int n, const Params& p);

// True when a fully transparent source pixel leaves its destination as it was: a drawer
// may then skip the transparent runs of a picture.
bool skipsClear(const Params& p);
// True when a fully opaque source pixel is written exactly as `p` with Mode::Copy writes
// it: a drawer may then copy the opaque runs of a picture.
bool copiesOpaque(const Params& p);

}  // namespace blit

namespace blit {

// ---- scaled and turned pictures ----------------------------------------------------------
// Bilinear filtering with premultiplied interpolation (transparent texels do not darken the
// edges), then brightness, blend parameter and blending; the written pixel is opaque.

struct Filter {
  std::uint8_t red = 255, green = 255, blue = 255;  // brightness of each channel
  std::uint8_t alpha = 255;                         // blend parameter (255 without blending)
  bool add = false;                                 // additive, else blended over the destination
  std::uint32_t opaqueMask = 0;                     // 0xFF000000: the picture's alpha is ignored
};

struct Texture {
  const std::uint32_t* pixels;
  int width, height, pitch;  // pitch in pixels
};

// The reference for one pixel: texels top-left, top-right, bottom-left, bottom-right, with
// the weights wu, wv (0..255) of the right and bottom ones. A pixel that ends up with no
// alpha is left as it was.
std::uint32_t filtered(const std::uint32_t (&texels)[4], std::uint32_t wu, std::uint32_t wv, std::uint32_t destination,
                       const Filter& f);

// n pixels of a row whose texel coordinates start at (fu, fv) and move by (stepU, stepV)
// per pixel, in 1/65536 of a texel with texel centres at whole numbers; coordinates outside
// the picture take its edge texels.
void filteredRow(std::uint32_t* destination, int n, const Texture& texture, std::int64_t fu, std::int64_t fv,
                 std::int64_t stepU, std::int64_t stepV, const Filter& f);

// Where the columns of a row sample when a picture is only scaled (not turned): the same for
// every row of the draw, so it is worked out once. fu and stepU as for filteredRow.
struct Columns {
  std::vector<std::int32_t> left, right;  // texel columns
  std::vector<std::uint16_t> weight;      // weight of the right one, 0..255
};
void sampleColumns(Columns& columns, int n, int width, std::int64_t fu, std::int64_t stepU);

// filteredRow for a row of such a draw (stepV 0): the n pixels of `columns` at texel row fv.
void filteredScaledRow(std::uint32_t* destination, int n, const Columns& columns, const Texture& texture,
                       std::int64_t fv, const Filter& f);

// n pixels of a row that shows a source row backwards at its own size: pixel i is texel
// last[-i] at full weight (a mirrored picture).
void filteredMirror(std::uint32_t* destination, const std::uint32_t* last, int n, const Filter& f);

}  // namespace blit
