// The drawing arithmetic gives exactly the pixels of SDL's own software blitters, which the
// game's pictures were drawn with before: every blend mode, brightness, blend parameter and
// kind of source pixel, on rows whose lengths exercise the several-pixels-at-a-time paths.
#include "platform/blit.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// One way of drawing, with tint and alpha from 0 to 255. With opaqueSource set, the source counts
// as fully opaque whatever its alpha bits say.
struct Case {
  blit::Mode mode;
  int red, green, blue, alpha;
  bool opaqueSource;
};

// Gives 105 cases: 5 tints x 5 alphas x 2 source kinds for each of Blend and Add, and the 5 tints
// alone for Copy. The tint 255, 255, 254 differs from white in blue only, so a shortcut for white
// that ignored blue would show.
std::vector<Case> cases() {
  std::vector<Case> out;
  const int tints[][3] = {{255, 255, 255}, {254, 254, 254}, {220, 230, 240}, {254, 128, 0}, {255, 255, 254}};
  for (blit::Mode mode : {blit::Mode::Copy, blit::Mode::Blend, blit::Mode::Add})
    for (const auto& t : tints)
      for (int alpha : {255, 254, 128, 77, 1})
        for (bool opaque : {false, true}) {
          if (mode == blit::Mode::Copy && (alpha != 255 || opaque)) continue;  // never drawn so
          out.push_back({mode, t[0], t[1], t[2], alpha, opaque});
        }
  return out;
}

// Pixels with every kind of alpha: long runs of clear and opaque ones and partial ones.
std::vector<std::uint32_t> randomPixels(std::mt19937& random, int count, bool runs) {
  std::vector<std::uint32_t> px(static_cast<std::size_t>(count));
  std::uniform_int_distribution<std::uint32_t> any(0, 0xFFFFFFFFu);
  for (int i = 0; i < count; ++i) {
    std::uint32_t p = any(random);
    // With runs, pixels 0 to 6 are clear, 7 to 13 opaque and 14 to 20 keep their random alpha,
    // then it repeats. Seven is no multiple of four, so the kinds also change inside a group of
    // four pixels.
    const int kind = runs ? (i / 7) % 3 : static_cast<int>(any(random) % 3);
    // Only the alpha is cleared. The random colour stays, so code that lets a clear pixel's colour
    // through is caught where it must not.
    if (kind == 0) p &= 0x00FFFFFFu;
    if (kind == 1) p |= 0xFF000000u;
    px[static_cast<std::size_t>(i)] = p;
  }
  return px;
}

// The surface borrows the vector's memory: px must outlive it and must not be resized meanwhile.
// Freeing the surface leaves the pixels alone.
SDL_Surface* surfaceOf(std::vector<std::uint32_t>& px, int w, int h) {
  return SDL_CreateRGBSurfaceWithFormatFrom(px.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_ARGB8888);
}

// What SDL's blitter writes for `source` over `destination` under the case.
std::vector<std::uint32_t> sdlBlit(std::vector<std::uint32_t> source, std::vector<std::uint32_t> destination, int w,
                                   int h, const Case& c) {
  // Both vectors are copies, so the caller's pixels stay as they were. SDL is given real opaque
  // alpha here, while the code under test gets the untouched source and the opaqueSource flag.
  if (c.opaqueSource)
    for (std::uint32_t& p : source) p |= 0xFF000000u;
  SDL_Surface* src = surfaceOf(source, w, h);
  SDL_Surface* dst = surfaceOf(destination, w, h);
  SDL_SetSurfaceBlendMode(src, c.mode == blit::Mode::Copy    ? SDL_BLENDMODE_NONE
                               : c.mode == blit::Mode::Blend ? SDL_BLENDMODE_BLEND
                                                             : SDL_BLENDMODE_ADD);
  SDL_SetSurfaceColorMod(src, static_cast<Uint8>(c.red), static_cast<Uint8>(c.green), static_cast<Uint8>(c.blue));
  SDL_SetSurfaceAlphaMod(src, static_cast<Uint8>(c.alpha));
  EXPECT_EQ(SDL_BlitSurface(src, nullptr, dst, nullptr), 0);
  SDL_FreeSurface(src);
  SDL_FreeSurface(dst);
  // Freeing dst did not free the pixels it drew into, so this vector now holds the blitted
  // picture.
  return destination;
}

// The casts are required, since braces do not allow an int to narrow to eight bits.
blit::Params paramsOf(const Case& c) {
  return blit::Params{c.mode,
                      static_cast<std::uint8_t>(c.red),
                      static_cast<std::uint8_t>(c.green),
                      static_cast<std::uint8_t>(c.blue),
                      static_cast<std::uint8_t>(c.alpha),
                      c.opaqueSource};
}

std::string describe(const Case& c) {
  return "mode " + std::to_string(static_cast<int>(c.mode)) + " tint " + std::to_string(c.red) + "," +
         std::to_string(c.green) + "," + std::to_string(c.blue) + " alpha " + std::to_string(c.alpha) +
         (c.opaqueSource ? " opaque source" : "");
}

TEST(Blit, RowsMatchSdlForEveryModeTintAndParameter) {
  // The fixed seed repeats the same pixels on each run, so a failure can be reproduced.
  std::mt19937 random(7);
  constexpr int w = 37, h = 9;  // odd widths leave remainders after the four-pixel steps
  for (const Case& c : cases()) {
    for (bool runs : {false, true}) {
      const auto source = randomPixels(random, w * h, runs);
      const auto destination = randomPixels(random, w * h, false);
      const auto expected = sdlBlit(source, destination, w, h, c);
      auto rows = destination;
      // Starting at y % 3 shifts the row's address by 0, 1 or 2 pixels and gives lengths of 37, 36
      // and 35, which leave 1, 0 and 3 pixels after the steps of four.
      for (int y = 0; y < h; ++y)
        blit::span(rows.data() + y * w + (y % 3), source.data() + y * w + (y % 3), w - (y % 3), paramsOf(c));
      // The first (y % 3) pixels of a row stay as the destination had them; SDL drew them too.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < y % 3; ++x)
          rows[static_cast<std::size_t>(y * w + x)] = expected[static_cast<std::size_t>(y * w + x)];
      ASSERT_EQ(rows, expected) << describe(c);
      // The one-pixel function is held to the same SDL result as the rows, which lets later tests
      // use it without calling SDL.
      for (std::size_t i = 0; i < source.size(); ++i)
        ASSERT_EQ(blit::pixel(source[i], destination[i], paramsOf(c)), expected[i]) << describe(c) << " pixel " << i;
    }
  }
}

TEST(Blit, FillMatchesARowOfOneColour) {
  std::mt19937 random(11);
  // 23 pixels are five groups of four and a remainder of three.
  constexpr int w = 23, h = 4;
  for (const Case& c : cases()) {
    // Covers opaque, partly transparent, clear with colour bits left in, and the smallest alpha
    // above zero.
    for (std::uint32_t colour : {0xFF000000u, 0x80FFFFFFu, 0x00123456u, 0xFF405060u, 0x01FFFFFFu}) {
      const std::vector<std::uint32_t> source(static_cast<std::size_t>(w * h), colour);
      const auto destination = randomPixels(random, w * h, false);
      const auto expected = sdlBlit(source, destination, w, h, c);
      auto filled = destination;
      for (int y = 0; y < h; ++y) blit::fill(filled.data() + y * w, colour, w, paramsOf(c));
      ASSERT_EQ(filled, expected) << describe(c) << " colour " << colour;
    }
  }
}

TEST(Blit, RunRulesHoldForTheirModes) {
  std::mt19937 random(3);
  const auto destination = randomPixels(random, 64, false);
  auto opaque = randomPixels(random, 64, false);
  for (std::uint32_t& p : opaque) p |= 0xFF000000u;
  for (const Case& c : cases()) {
    const blit::Params p = paramsOf(c);
    // Where skipsClear holds, a source pixel with alpha 0 must leave the destination unchanged,
    // even if it still has colour bits.
    if (blit::skipsClear(p)) {
      for (std::size_t i = 0; i < destination.size(); ++i)
        EXPECT_EQ(blit::pixel(opaque[i] & 0x00FFFFFFu, destination[i], p), destination[i]) << describe(c);
    }
    if (blit::copiesOpaque(p)) {
      // Only the mode changes, so tint and alpha stay those of the case. Where copiesOpaque holds,
      // an opaque pixel must come out just as Copy would write it.
      blit::Params copy = p;
      copy.mode = blit::Mode::Copy;
      for (std::size_t i = 0; i < destination.size(); ++i)
        EXPECT_EQ(blit::pixel(opaque[i], destination[i], p), blit::pixel(opaque[i], destination[i], copy))
            << describe(c);
    }
  }
}

// Scaled and turned pictures: the row walker (eight pixels at a time where it can) writes
// what the one-pixel reference writes for the texels and weights under each pixel.
TEST(Blit, FilteredRowsMatchTheOnePixelReference) {
  std::mt19937 random(5);
  constexpr int tw = 13, th = 9;
  auto texels = randomPixels(random, tw * th, true);
  const blit::Texture texture{texels.data(), tw, th, tw};
  // Coordinates outside the picture repeat its edge: column 13 reads column 12, so the right
  // neighbour of the last column is that column again.
  auto texel = [&](int u, int v) {
    return texels[static_cast<std::size_t>(std::clamp(v, 0, th - 1) * tw + std::clamp(u, 0, tw - 1))];
  };
  // Positions and steps are 16.16 fixed point, where 65536 is one texel. A step of 65536 / 3 moves
  // a third of a texel per pixel and so enlarges about three times.
  struct Walk {
    std::int64_t fu, fv, stepU, stepV;
  };
  const Walk walks[] = {
      {-3 * 65536 + 1234, 2 * 65536 + 999, 65536 / 3, 0},        // enlarged, from left of the picture
      {12 * 65536, 4 * 65536, -65536, 0},                        // mirrored at its own size
      {5 * 65536 + 40000, -65536 - 5, 45000, 21000},             // turned, from above the picture
      {14 * 65536 + 300, 10 * 65536 + 7, -70000, -12345},        // turned back, from past the edges
      {2 * 65536 + 32768, 3 * 65536 + 32768, 2 * 65536 + 1, 0},  // shrunk
  };
  const std::uint8_t tints[][3] = {{254, 254, 254}, {220, 230, 240}, {255, 255, 255}};
  for (const Walk& walk : walks) {
    for (const auto& tint : tints) {
      for (int alpha : {255, 128, 3}) {
        for (bool add : {false, true}) {
          for (std::uint32_t mask : {0u, 0xFF000000u}) {
            const blit::Filter f{tint[0], tint[1], tint[2], static_cast<std::uint8_t>(alpha), add, mask};
            // 29 pixels are three groups of eight and a remainder of five.
            constexpr int n = 29;
            const auto destination = randomPixels(random, n, false);
            auto row = destination;
            blit::filteredRow(row.data(), n, texture, walk.fu, walk.fv, walk.stepU, walk.stepV, f);
            // With no vertical step a row can also be drawn from precomputed columns, which must
            // give the same pixels as the walker.
            if (walk.stepV == 0) {
              // A picture only scaled samples the same columns on every row.
              blit::Columns columns;
              blit::sampleColumns(columns, n, tw, walk.fu, walk.stepU);
              // The one set of columns serves three rows: the walk's own, one above the picture
              // (-70000 falls in row -2) and one just below the last row.
              for (std::int64_t fv : {walk.fv, std::int64_t{-70000}, std::int64_t{th} << 16}) {
                auto scaled = destination, walked = destination;
                blit::filteredScaledRow(scaled.data(), n, columns, texture, fv, f);
                blit::filteredRow(walked.data(), n, texture, walk.fu, fv, walk.stepU, 0, f);
                ASSERT_EQ(scaled, walked) << "walk " << (&walk - walks) << " row " << fv;
              }
            }
            for (int i = 0; i < n; ++i) {
              const std::int64_t fu = walk.fu + walk.stepU * i, fv = walk.fv + walk.stepV * i;
              // The shift rounds down for negative positions too: -65541 gives row -2, not -1. The
              // weight is the top eight bits of the fraction, so 2 * 65536 + 32768 is texel 2 with
              // weight 128.
              int iu = static_cast<int>(fu >> 16), iv = static_cast<int>(fv >> 16);
              std::uint32_t wu = static_cast<std::uint32_t>(fu >> 8) & 0xFF,
                            wv = static_cast<std::uint32_t>(fv >> 8) & 0xFF;
              // Left of or above the picture the weight must become 0 as well, or the edge texel
              // would be mixed with its inner neighbour. Past the right and bottom no such step is
              // needed, because texel() returns the edge for both neighbours.
              if (iu < 0) iu = 0, wu = 0;
              if (iv < 0) iv = 0, wv = 0;
              // The order is upper left, upper right, lower left, lower right.
              const std::uint32_t t[4] = {texel(iu, iv), texel(iu + 1, iv), texel(iu, iv + 1), texel(iu + 1, iv + 1)};
              ASSERT_EQ(row[static_cast<std::size_t>(i)],
                        blit::filtered(t, wu, wv, destination[static_cast<std::size_t>(i)], f))
                  << "walk " << (&walk - walks) << " pixel " << i << " alpha " << alpha << " add " << add;
            }
          }
        }
      }
    }
  }
}

TEST(Blit, MirroredRowsMatchTheOnePixelReference) {
  std::mt19937 random(13);
  for (bool add : {false, true}) {
    for (int alpha : {255, 100}) {
      for (std::uint32_t mask : {0u, 0xFF000000u}) {
        const blit::Filter f{254, 220, 128, static_cast<std::uint8_t>(alpha), add, mask};
        const auto source = randomPixels(random, 41, true);
        const auto destination = randomPixels(random, 41, false);
        auto row = destination;
        // The source pointer is the last of the 41 pixels and is read backwards, so row[0] comes
        // from source[40] and row[40] from source[0].
        blit::filteredMirror(row.data(), source.data() + 40, 41, f);
        for (std::size_t i = 0; i < row.size(); ++i) {
          // Both weights are 0 below, so only the first texel counts and the zeros beside it have
          // no effect.
          const std::uint32_t t[4] = {source[40 - i], 0, 0, 0};
          ASSERT_EQ(row[i], blit::filtered(t, 0, 0, destination[i], f)) << "pixel " << i;
        }
      }
    }
  }
}

// Every pair of weights, so that the rounding of each weight is exercised.
TEST(Blit, FilteredRowsMatchForEveryWeight) {
  std::mt19937 random(9);
  auto texels = randomPixels(random, 4, false);
  texels[0] |= 0xFF000000u;
  const blit::Texture texture{texels.data(), 2, 2, 2};
  for (bool add : {false, true}) {
    const blit::Filter f{254, 200, 254, 200, add, 0};
    for (std::uint32_t wv = 0; wv < 256; ++wv) {
      const auto destination = randomPixels(random, 256, false);
      auto row = destination;
      // A step of 256 is one unit of weight, so pixel wu has exactly the weight wu. The last
      // position, 255 * 256 = 65280, is still inside texel 0, so the row goes through all 256
      // horizontal weights between the same two columns.
      blit::filteredRow(row.data(), 256, texture, 0, wv << 8, 256, 0, f);
      for (std::uint32_t wu = 0; wu < 256; ++wu) {
        const std::uint32_t t[4] = {texels[0], texels[1], texels[2], texels[3]};
        ASSERT_EQ(row[wu], blit::filtered(t, wu, wv, destination[wu], f)) << "wu " << wu << " wv " << wv;
      }
    }
  }
}

// The four weights always sum to 256: an opaque picture of one colour, scaled or turned, comes
// out exactly that colour and fully opaque wherever it samples, as a scalar and eight at a time.
TEST(Blit, OneOpaqueColourStaysItselfForEveryWeight) {
  const std::uint32_t colour = 0xFFF2545Bu;
  const std::uint32_t texels[4] = {colour, colour, colour, colour};
  const blit::Texture texture{texels, 2, 2, 2};
  // Full tint and alpha without adding leave the weights as the one thing that could change the
  // colour. If they summed to 255, the red 0xF2 (242) would come out as 242 * 255 / 256, which is
  // 241.
  const blit::Filter f{255, 255, 255, 255, false, 0};
  // Against black, a result that is not fully opaque would come out darker than the colour.
  const std::vector<std::uint32_t> black(256, 0xFF000000u);
  for (std::uint32_t wv = 0; wv < 256; ++wv) {
    auto row = black;
    blit::filteredRow(row.data(), 256, texture, 0, wv << 8, 256, 0, f);
    for (std::uint32_t wu = 0; wu < 256; ++wu) {
      ASSERT_EQ(blit::filtered(texels, wu, wv, 0xFF000000u, f), colour) << "wu " << wu << " wv " << wv;
      ASSERT_EQ(row[wu], colour) << "wu " << wu << " wv " << wv;
    }
  }
}

}  // namespace
