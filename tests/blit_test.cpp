// The drawing arithmetic gives exactly the pixels of SDL's own software blitters, which the
// game's pictures were drawn with before: every blend mode, brightness, blend parameter and
// kind of source pixel, on rows whose lengths exercise the several-pixels-at-a-time paths.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/blit.h"

namespace {

struct Case {
  blit::Mode mode;
  int red, green, blue, alpha;
  bool opaqueSource;
};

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
    const int kind = runs ? (i / 7) % 3 : static_cast<int>(any(random) % 3);
    if (kind == 0) p &= 0x00FFFFFFu;
    if (kind == 1) p |= 0xFF000000u;
    px[static_cast<std::size_t>(i)] = p;
  }
  return px;
}

SDL_Surface* surfaceOf(std::vector<std::uint32_t>& px, int w, int h) {
  return SDL_CreateRGBSurfaceWithFormatFrom(px.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_ARGB8888);
}

// What SDL's blitter writes for `source` over `destination` under the case.
std::vector<std::uint32_t> sdlBlit(std::vector<std::uint32_t> source, std::vector<std::uint32_t> destination, int w,
                                   int h, const Case& c) {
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
  return destination;
}

blit::Params paramsOf(const Case& c) {
  return blit::Params{c.mode, static_cast<std::uint8_t>(c.red), static_cast<std::uint8_t>(c.green),
                      static_cast<std::uint8_t>(c.blue), static_cast<std::uint8_t>(c.alpha), c.opaqueSource};
}

std::string describe(const Case& c) {
  return "mode " + std::to_string(static_cast<int>(c.mode)) + " tint " + std::to_string(c.red) + "," +
         std::to_string(c.green) + "," + std::to_string(c.blue) + " alpha " + std::to_string(c.alpha) +
         (c.opaqueSource ? " opaque source" : "");
}

TEST(Blit, RowsMatchSdlForEveryModeTintAndParameter) {
  std::mt19937 random(7);
  constexpr int w = 37, h = 9;  // odd widths leave remainders after the four-pixel steps
  for (const Case& c : cases()) {
    for (bool runs : {false, true}) {
      const auto source = randomPixels(random, w * h, runs);
      const auto destination = randomPixels(random, w * h, false);
      const auto expected = sdlBlit(source, destination, w, h, c);
      auto rows = destination;
      for (int y = 0; y < h; ++y)
        blit::span(rows.data() + y * w + (y % 3), source.data() + y * w + (y % 3), w - (y % 3), paramsOf(c));
      // The first (y % 3) pixels of a row stay as the destination had them; SDL drew them too.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < y % 3; ++x) rows[static_cast<std::size_t>(y * w + x)] = expected[static_cast<std::size_t>(y * w + x)];
      ASSERT_EQ(rows, expected) << describe(c);
      for (std::size_t i = 0; i < source.size(); ++i)
        ASSERT_EQ(blit::pixel(source[i], destination[i], paramsOf(c)), expected[i]) << describe(c) << " pixel " << i;
    }
  }
}

TEST(Blit, FillMatchesARowOfOneColour) {
  std::mt19937 random(11);
  constexpr int w = 23, h = 4;
  for (const Case& c : cases()) {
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
    if (blit::skipsClear(p)) {
      for (std::size_t i = 0; i < destination.size(); ++i)
        EXPECT_EQ(blit::pixel(opaque[i] & 0x00FFFFFFu, destination[i], p), destination[i]) << describe(c);
    }
    if (blit::copiesOpaque(p)) {
      blit::Params copy = p;
      copy.mode = blit::Mode::Copy;
      for (std::size_t i = 0; i < destination.size(); ++i)
        EXPECT_EQ(blit::pixel(opaque[i], destination[i], p), blit::pixel(opaque[i], destination[i], copy)) << describe(c);
    }
  }
}

}  // namespace
