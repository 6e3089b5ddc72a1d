#pragma once
// The pixel arithmetic of every picture and text drawn into the back buffer: 0xAARRGGBB
// pixels, a drawing brightness that tints the colour channels, a blend parameter, and the
// blend modes of the drawing operations. The results are exactly those of SDL's software
// blitters for the same surfaces, flags and modulation (the game's pictures always looked
// like that), computed several pixels at a time where the processor allows.

#include <cstdint>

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
