/*
 * Turns rows of source pixels into destination pixels by integer arithmetic that rounds down at
 * each division. Two functions hold the arithmetic for a single pixel: pixel() for pictures at
 * their own size and filtered() for scaled or turned ones. The row functions handle groups of four
 * or eight pixels with SSE2 where it is compiled in, then give the pixels left over to the
 * single-pixel functions. Both routes can therefore meet within one row, so a change to the order
 * or rounding of a step has to be made in both. Nothing is kept between calls; for scaled rows the
 * caller fills a Columns with sampleColumns() and then passes it to filteredScaledRow() for each
 * row.
 */
#include "platform/blit.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace blit {

namespace {

// The AND of the three bytes is 255 only when each of them is 255, so one test covers all
// channels.
bool colourModulated(const Params& p) { return (p.red & p.green & p.blue) != 255; }

// Straight per-pixel alpha with no brightness and no blend parameter is done by SDL with
// its own arithmetic (shifts by 8 instead of divisions by 255), so it gives slightly
// different colours from the general formula; the game keeps that look.
bool plainBlend(const Params& p) { return p.mode == Mode::Blend && !colourModulated(p) && p.alpha == 255; }

// Weighs source and destination by a and 255 - a, shifting by 8. Because the shift loses a little,
// the ends are handled first: with a = 255 a channel of 255 would otherwise come out as 255 * 255
// >> 8 = 254.
std::uint32_t plainBlendPixel(std::uint32_t s, std::uint32_t d, bool opaqueSource) {
  const std::uint32_t a = opaqueSource ? 255 : s >> 24;
  if (a == 0) return d;
  if (a == 255) return s | 0xFF000000u;
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    // With a = 128 over an opaque destination the alpha lane gives (255 * 128 >> 8) + (255 * 127
    // >> 8) = 127 + 126 = 253, so a half-transparent pixel leaves the alpha slightly below 255.
    const std::uint32_t sc = shift == 24 ? 255 : (s >> shift) & 0xFF;  // the alpha lane weighs 255
    const std::uint32_t dc = (d >> shift) & 0xFF;
    // The two weighted parts of a lane add up to at most 254, so nothing carries into the next
    // channel.
    out |= (((sc * a) >> 8) + ((dc * (255 - a)) >> 8)) << shift;
  }
  return out;
}

}  // namespace

// Applies brightness, then the blend parameter, then the weighting by alpha, each with its own
// division. The order matters because each division drops a fraction; the SSE2 paths repeat it
// step by step.
std::uint32_t pixel(std::uint32_t source, std::uint32_t destination, const Params& p) {
  if (plainBlend(p)) return plainBlendPixel(source, destination, p.opaqueSource);
  std::uint32_t sa = p.opaqueSource ? 255 : source >> 24;
  std::uint32_t sr = (source >> 16) & 0xFF, sg = (source >> 8) & 0xFF, sb = source & 0xFF;
  sr = sr * p.red / 255;
  sg = sg * p.green / 255;
  sb = sb * p.blue / 255;
  sa = sa * p.alpha / 255;
  // Copy stores the colour without weighting it by alpha, so it has to return before the
  // multiplications below.
  if (p.mode == Mode::Copy) return sa << 24 | sr << 16 | sg << 8 | sb;
  sr = sr * sa / 255;
  sg = sg * sa / 255;
  sb = sb * sa / 255;
  std::uint32_t da = destination >> 24, dr = (destination >> 16) & 0xFF, dg = (destination >> 8) & 0xFF,
                db = destination & 0xFF;
  if (p.mode == Mode::Blend) {
    // No clamp is needed: the weighted source is at most sa and the kept part at most 255 - sa,
    // which together cannot pass 255.
    dr = sr + (255 - sa) * dr / 255;
    dg = sg + (255 - sa) * dg / 255;
    db = sb + (255 - sa) * db / 255;
    da = sa + (255 - sa) * da / 255;
  } else {
    // Adding can pass 255, so each colour is clamped; da is left alone and the destination keeps
    // its alpha.
    dr = dr + sr > 255 ? 255 : dr + sr;
    dg = dg + sg > 255 ? 255 : dg + sg;
    db = db + sb > 255 ? 255 : db + sb;
  }
  return da << 24 | dr << 16 | dg << 8 | db;
}

// Copy would write the clear pixel itself, and opaqueSource would turn it into a solid one, so in
// both cases transparent runs still have to be drawn.
bool skipsClear(const Params& p) { return p.mode != Mode::Copy && !p.opaqueSource; }

// With source alpha 255 and p.alpha 255 the destination's share is 0 and only brightness remains,
// which is what Copy computes. A smaller p.alpha would let the destination show through, and Add
// would sum the two.
bool copiesOpaque(const Params& p) { return p.mode == Mode::Blend && p.alpha == 255 && !p.opaqueSource; }

#if defined(__SSE2__)

namespace {

// x / 255 rounded down, exact for every product of two 8-bit values. WebAssembly has no
// 16-bit multiply-high (emscripten's SSE2 header builds one out of three wider operations), so
// there the same quotient comes from adds and shifts: (x + 1 + (x >> 8)) >> 8 equals the
// multiply-high form for every x up to 65534.
inline __m128i div255(__m128i x) {
#if defined(__wasm_simd128__)
  // At the boundary, x = 254 gives 255 >> 8 = 0 and x = 255 gives 256 >> 8 = 1; the largest
  // product, 65025, gives 65280 >> 8 = 255.
  return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)), 8);
#else
  // Multiply-high followed by a shift of 7 is x * 32897 >> 23. For x = 255 the product is 8388735,
  // just over 2^23, so the result is 1; for 254 it stays below and gives 0.
  return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
#endif
}

// Per 16-bit lane of two unpacked pixels (B, G, R, A, B, G, R, A).
inline __m128i lanes(int b, int g, int r, int a) {
  // _mm_set_epi16 takes the highest lane first, so the arguments run backwards to put blue in lane
  // 0 and alpha in lane 3, where unpacking a 0xAARRGGBB pixel puts them.
  return _mm_set_epi16(static_cast<short>(a), static_cast<short>(r), static_cast<short>(g), static_cast<short>(b),
                       static_cast<short>(a), static_cast<short>(r), static_cast<short>(g), static_cast<short>(b));
}

inline __m128i broadcastAlpha(__m128i v) {
#if defined(__wasm_simd128__)
  // One shuffle of one vector (the SSE2 pair becomes two shuffles against a zero vector there).
  return wasm_i16x8_shuffle(v, v, 3, 3, 3, 3, 7, 7, 7, 7);
#else
  // Alpha sits in lanes 3 and 7. The low shuffle copies lane 3 over the first pixel's lanes and
  // the high one copies lane 7 over the second's.
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF);
#endif
}

// Brightness and blend parameter, then the colour weighted by the (modulated) alpha; the
// alpha lane keeps the modulated alpha.
template <bool Modulate>
inline __m128i premultiplied(__m128i s, __m128i mod, __m128i& alpha) {
  // Must come before the alpha is read, since the modulated alpha is what weighs both the source
  // and the destination.
  if (Modulate) s = div255(_mm_mullo_epi16(s, mod));
  alpha = broadcastAlpha(s);
  // The alpha lane gets weight 255 in place of the alpha, so that alpha * 255 / 255 stays as it is
  // and is not squared.
  const __m128i weight = _mm_or_si128(_mm_and_si128(alpha, lanes(0xFFFF, 0xFFFF, 0xFFFF, 0)), lanes(0, 0, 0, 255));
  return div255(_mm_mullo_epi16(s, weight));
}

// Returns how many pixels it dealt with, a multiple of four; the caller draws the remaining ones
// from that index. The three flags are template parameters, so the loop does not decide them again
// for each group.
template <bool Add, bool Modulate, bool Opaque>
int blendFour(std::uint32_t* dst, const std::uint32_t* src, int n, const Params& p) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i alphaBytes = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i mod = lanes(p.blue, p.green, p.red, p.alpha);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    if (Opaque) {
      s = _mm_or_si128(s, alphaBytes);
    } else if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, alphaBytes), zero)) == 0xFFFF) {
      continue;  // four transparent pixels change nothing
    }
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    __m128i alphaLo, alphaHi;
    const __m128i lo = premultiplied<Modulate>(_mm_unpacklo_epi8(s, zero), mod, alphaLo);
    const __m128i hi = premultiplied<Modulate>(_mm_unpackhi_epi8(s, zero), mod, alphaHi);
    __m128i out;
    if (Add) {
      // Clearing the alpha bytes of the sum's source side leaves the destination's alpha
      // unchanged, and the saturating add does the clamping to 255 that pixel() writes out.
      out = _mm_adds_epu8(d, _mm_andnot_si128(alphaBytes, _mm_packus_epi16(lo, hi)));
    } else {
      const __m128i k255 = _mm_set1_epi16(255);
      // The alpha lane goes through the same step as the colours, giving da * (255 - sa) / 255 as
      // in pixel().
      const __m128i keptLo = div255(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(k255, alphaLo)));
      const __m128i keptHi = div255(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(k255, alphaHi)));
      out = _mm_packus_epi16(_mm_add_epi16(lo, keptLo), _mm_add_epi16(hi, keptHi));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), out);
  }
  return i;
}

template <bool Add>
int blendFour(std::uint32_t* dst, const std::uint32_t* src, int n, const Params& p) {
  // p.alpha counts here too, because premultiplied() applies it together with the brightness as
  // the fourth lane of mod.
  const bool modulate = colourModulated(p) || p.alpha != 255;
  if (modulate)
    return p.opaqueSource ? blendFour<Add, true, true>(dst, src, n, p) : blendFour<Add, true, false>(dst, src, n, p);
  return p.opaqueSource ? blendFour<Add, false, true>(dst, src, n, p) : blendFour<Add, false, false>(dst, src, n, p);
}

// Mode::Copy: the brightness (and blend parameter) applied to every channel.
int copyFour(std::uint32_t* dst, const std::uint32_t* src, int n, const Params& p) {
  // OR-ing with zero changes nothing, so one loop body serves sources with their own alpha and
  // opaque ones.
  const __m128i alphaBytes = p.opaqueSource ? _mm_set1_epi32(static_cast<int>(0xFF000000u)) : _mm_setzero_si128();
  int i = 0;
  if (p.red == 254 && p.green == 254 && p.blue == 254 && p.alpha == 255) {
    // The game's own brightness: c * 254 / 255 is c - 1 for every c above 0.
    const __m128i one = _mm_set1_epi32(0x00010101);
    // The constant has 0 in its alpha byte, so alpha passes through. A colour of 200 becomes 199,
    // matching 200 * 254 / 255, and the saturating subtraction holds 0 at 0 where a plain one
    // would wrap to 255.
    for (; i + 4 <= n; i += 4) {
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(_mm_subs_epu8(s, one), alphaBytes));
    }
    return i;
  }
  const __m128i zero = _mm_setzero_si128();
  const __m128i mod = lanes(p.blue, p.green, p.red, p.alpha);
  for (; i + 4 <= n; i += 4) {
    // The mask goes on before the multiplication, so an opaque source ends with alpha p.alpha, as
    // in pixel(), and not with 255.
    const __m128i s = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), alphaBytes);
    const __m128i lo = div255(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), mod));
    const __m128i hi = div255(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), mod));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
  }
  return i;
}

}  // namespace

#endif

// Picks the cheapest route that gives the same result as calling pixel() for each of the n pixels;
// zero or negative n writes nothing.
void span(std::uint32_t* destination, const std::uint32_t* source, int n, const Params& p) {
  if (n <= 0) return;
  int done = 0;
  if (p.mode == Mode::Copy) {
    if (!colourModulated(p) && p.alpha == 255 && !p.opaqueSource) {
      // With nothing to modulate, Copy reproduces the source bit for bit. memmove also allows the
      // two rows to overlap.
      std::memmove(destination, source, static_cast<std::size_t>(n) * 4);
      return;
    }
#if defined(__SSE2__)
    done = copyFour(destination, source, n, p);
#endif
  } else if (plainBlend(p)) {
    // Stays outside the SSE2 code on purpose: blendFour() divides by 255, while this case has to
    // keep the shifts by 8.
    for (int i = 0; i < n; ++i) destination[i] = plainBlendPixel(source[i], destination[i], p.opaqueSource);
    return;
  } else {
#if defined(__SSE2__)
    done =
        p.mode == Mode::Add ? blendFour<true>(destination, source, n, p) : blendFour<false>(destination, source, n, p);
#endif
  }
  // Draws the up to three pixels left after the groups of four, or the whole row when done is
  // still 0.
  for (int i = done; i < n; ++i) destination[i] = pixel(source[i], destination[i], p);
}

// Works out the source's part once, since it is equal for all n pixels, and then only combines it
// with each destination pixel.
void fill(std::uint32_t* destination, std::uint32_t colour, int n, const Params& p) {
  if (n <= 0) return;
  int i = 0;
#if defined(__SSE2__)
  if (p.mode == Mode::Copy) {
    // In Copy mode pixel() ignores its destination, so the 0 passed here has no influence.
    const std::uint32_t value = pixel(colour, 0, p);
    const __m128i v = _mm_set1_epi32(static_cast<int>(value));
    for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), v);
  } else if (!plainBlend(p)) {
    // Every pixel gets the same premultiplied source and keeps the same share of itself.
    const std::uint32_t sa = (p.opaqueSource ? 255 : colour >> 24) * p.alpha / 255;
    if (sa == 0) return;                            // a transparent colour changes nothing
    const std::uint32_t top = pixel(colour, 0, p);  // over black: just the weighted source
    const __m128i zero = _mm_setzero_si128();
    const __m128i source = _mm_set1_epi32(static_cast<int>(top));
    if (p.mode == Mode::Add) {
      // The alpha byte of the addend has to be 0 for the destination to keep its own alpha.
      const __m128i add = _mm_and_si128(source, _mm_set1_epi32(0x00FFFFFF));
      for (; i + 4 <= n; i += 4) {
        auto* at = reinterpret_cast<__m128i*>(destination + i);
        _mm_storeu_si128(at, _mm_adds_epu8(_mm_loadu_si128(at), add));
      }
    } else {
      // All four pixels of source are equal, so its low half serves for both halves of the
      // destination.
      const __m128i sourceLanes = _mm_unpacklo_epi8(source, zero);
      // For example, sa = 102 keeps 153 parts of 255, so a destination channel of 200 contributes
      // 200 * 153 / 255 = 120.
      const __m128i kept = _mm_set1_epi16(static_cast<short>(255 - sa));
      for (; i + 4 <= n; i += 4) {
        auto* at = reinterpret_cast<__m128i*>(destination + i);
        const __m128i d = _mm_loadu_si128(at);
        const __m128i lo = _mm_add_epi16(sourceLanes, div255(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), kept)));
        const __m128i hi = _mm_add_epi16(sourceLanes, div255(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), kept)));
        _mm_storeu_si128(at, _mm_packus_epi16(lo, hi));
      }
    }
  }
#endif
  // Besides the leftovers this draws the whole row for a plain blend, which neither branch above
  // takes, so that pixel() can apply its shifts.
  for (; i < n; ++i) destination[i] = pixel(colour, destination[i], p);
}

}  // namespace blit

namespace blit {

namespace {

// Where pixel (fu, fv) samples: the four texels and the weights of the right and bottom ones.
struct Sample {
  std::uint32_t texels[4];
  std::uint32_t wu, wv;
};

inline Sample sampleAt(const Texture& t, std::int64_t fu, std::int64_t fv, std::uint32_t opaqueMask) {
  int iu = static_cast<int>(fu >> 16), iv = static_cast<int>(fv >> 16);
  std::uint32_t wu = static_cast<std::uint32_t>(fu >> 8) & 0xFF, wv = static_cast<std::uint32_t>(fv >> 8) & 0xFF;
  // Left of texel 0 the weight has to go as well; keeping it would mix texel 1 into what should be
  // the plain edge colour.
  if (iu < 0) {
    iu = 0;
    wu = 0;
  }
  if (iv < 0) {
    iv = 0;
    wv = 0;
  }
  // Past the right or bottom edge both indices end at the last texel, so the same colour is mixed
  // with itself and the weight stops mattering.
  const int iu1 = std::min(iu + 1, t.width - 1), iv1 = std::min(iv + 1, t.height - 1);
  iu = std::min(iu, t.width - 1);
  iv = std::min(iv, t.height - 1);
  const std::uint32_t* top = t.pixels + static_cast<std::ptrdiff_t>(iv) * t.pitch;
  const std::uint32_t* bottom = t.pixels + static_cast<std::ptrdiff_t>(iv1) * t.pitch;
  return Sample{
      {top[iu] | opaqueMask, top[iu1] | opaqueMask, bottom[iu] | opaqueMask, bottom[iu1] | opaqueMask}, wu, wv};
}

}  // namespace

std::uint32_t filtered(const std::uint32_t (&texels)[4], std::uint32_t wu, std::uint32_t wv, std::uint32_t destination,
                       const Filter& f) {
  // The four weights out of 256: the corner ones rounded down, the other two take the rest, so
  // that they always sum to 256 and a picture stays as opaque and as bright as its texels.
  const std::uint32_t corner = (wu * wv) >> 8;
  // With wu = 128 and wv = 64 the corner is 32 and the weights are 96, 96, 32 and 32, together
  // 256.
  const std::uint32_t weight[4] = {256 - wu - wv + corner, wu - corner, wv - corner, corner};
  std::uint32_t a = 0, rgb[3] = {0, 0, 0};
  for (int k = 0; k < 4; ++k) {
    const std::uint32_t t = texels[k] | f.opaqueMask;
    // Weighting colours by wa, which includes the texel's alpha, makes a fully transparent texel
    // add nothing, whatever colour it stores. The sums stay below 255 * 65280 and fit in 32 bits.
    const std::uint32_t wa = weight[k] * (t >> 24);  // the weights sum to 256: a <= 65280
    a += wa;
    rgb[0] += ((t >> 16) & 0xFF) * wa;
    rgb[1] += ((t >> 8) & 0xFF) * wa;
    rgb[2] += (t & 0xFF) * wa;
  }
  const std::uint32_t alphaMod = f.alpha;
  const std::uint32_t alpha = (a >> 8) * alphaMod / 255;
  // Returns before out is built, so an untouched pixel keeps its own alpha too; a drawn one gets
  // alpha 255.
  if (alpha == 0) return destination;
  const std::uint32_t tint[3] = {f.red, f.green, f.blue};
  std::uint32_t out = 0xFF000000u;
  for (int k = 0; k < 3; ++k) {
    // rgb[k] is colour x alpha x 256: back to a premultiplied colour, then tint and blend parameter.
    const std::uint32_t premultiplied = rgb[k] / (255u << 8) * tint[k] / 255 * alphaMod / 255;
    const std::uint32_t dk = (destination >> (16 - 8 * k)) & 0xFF;
    const std::uint32_t value = f.add ? std::min(255u, dk + premultiplied) : premultiplied + dk * (255 - alpha) / 255;
    out |= std::min(255u, value) << (16 - 8 * k);
  }
  return out;
}

#if defined(__SSE2__)

namespace {

// Eight 32-bit values of at most 65535 as eight 16-bit lanes.
inline __m128i narrow(__m128i lo, __m128i hi) {
  // _mm_packs_epi32 saturates at 32767, so values are moved into the signed range first and the
  // XOR moves them back: 40000 becomes 7232, survives the packing, and returns as 40000.
  const __m128i bias = _mm_set1_epi32(32768);
  return _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(lo, bias), _mm_sub_epi32(hi, bias)),
                       _mm_set1_epi16(static_cast<short>(0x8000)));
}

// One byte of eight pixels (held as two vectors of four) as eight 16-bit lanes.
inline __m128i channel(__m128i lo, __m128i hi, int shift) {
  const __m128i byte = _mm_set1_epi32(0xFF);
  // The masked values are at most 255, so the signed packing cannot saturate and no bias is needed
  // as in narrow().
  return _mm_packs_epi32(_mm_and_si128(_mm_srl_epi32(lo, _mm_cvtsi32_si128(shift)), byte),
                         _mm_and_si128(_mm_srl_epi32(hi, _mm_cvtsi32_si128(shift)), byte));
}

// The samples of eight pixels, lane j being pixel j.
struct Eight {
  // The first index is the texel in the order filtered() takes them, the second the pixel. The
  // alignment is required by the aligned loads in filteredEight().
  alignas(16) std::uint32_t texels[4][8];
  alignas(16) std::uint16_t wus[8];
  alignas(16) std::uint16_t wvs[8];
};

// Eight pixels at once: the same integer steps as filtered().
void filteredEight(std::uint32_t* dst, const Eight& e, const Filter& f) {
  const auto& texels = e.texels;
  const auto& wus = e.wus;
  const auto& wvs = e.wvs;
  const __m128i wu = _mm_load_si128(reinterpret_cast<const __m128i*>(wus));
  const __m128i wv = _mm_load_si128(reinterpret_cast<const __m128i*>(wvs));
  // The weights as filtered() takes them: wu * wv / 256 rounded down, the rest to sum to 256.
  const __m128i corner = _mm_srli_epi16(_mm_mullo_epi16(wu, wv), 8);
  // The first weight may dip below zero on the way and wrap in 16 bits, but adding the corner
  // brings it back: wu = wv = 200 gives 256 - 400 + 156 = 12.
  const __m128i weight[4] = {_mm_add_epi16(_mm_sub_epi16(_mm_sub_epi16(_mm_set1_epi16(256), wu), wv), corner),
                             _mm_sub_epi16(wu, corner), _mm_sub_epi16(wv, corner), corner};
  __m128i a = _mm_setzero_si128();
  __m128i sum[3][2];  // R, G, B; lanes 0-3 and 4-7, 32 bits
  for (auto& c : sum) c[0] = c[1] = _mm_setzero_si128();
  for (int k = 0; k < 4; ++k) {
    const __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i*>(texels[k]));
    const __m128i hi = _mm_load_si128(reinterpret_cast<const __m128i*>(texels[k] + 4));
    // The product is at most 256 * 255 = 65280, so the low 16 bits hold all of it, and so does the
    // running sum in a.
    const __m128i wa = _mm_mullo_epi16(weight[k], channel(lo, hi, 24));
    a = _mm_add_epi16(a, wa);
    for (int c = 0; c < 3; ++c) {
      const __m128i v = channel(lo, hi, 16 - 8 * c);
      // Colour times wa needs up to 24 bits. The low and high halves of each product are computed
      // apart and interleaved into 32-bit lanes for summing.
      const __m128i low = _mm_mullo_epi16(v, wa), high = _mm_mulhi_epu16(v, wa);
      sum[c][0] = _mm_add_epi32(sum[c][0], _mm_unpacklo_epi16(low, high));
      sum[c][1] = _mm_add_epi32(sum[c][1], _mm_unpackhi_epi16(low, high));
    }
  }
  const __m128i alphaMod = _mm_set1_epi16(f.alpha);
  const __m128i alpha = div255(_mm_mullo_epi16(_mm_srli_epi16(a, 8), alphaMod));
  const __m128i dLo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
  const __m128i dHi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + 4));
  const int tint[3] = {f.red, f.green, f.blue};
  __m128i out[3];
  for (int c = 0; c < 3; ++c) {
    // Shifting by 8 and then dividing by 255 equals the single division by 255 << 8 in filtered().
    // After the shift a value is at most 65025, which fits narrow() and div255().
    const __m128i colour = div255(narrow(_mm_srli_epi32(sum[c][0], 8), _mm_srli_epi32(sum[c][1], 8)));
    const __m128i tinted = div255(_mm_mullo_epi16(colour, _mm_set1_epi16(static_cast<short>(tint[c]))));
    const __m128i premultiplied = div255(_mm_mullo_epi16(tinted, alphaMod));
    const __m128i d = channel(dLo, dHi, 16 - 8 * c);
    out[c] = f.add
                 ? _mm_add_epi16(d, premultiplied)
                 : _mm_add_epi16(premultiplied, div255(_mm_mullo_epi16(d, _mm_sub_epi16(_mm_set1_epi16(255), alpha))));
    // An additive sum reaches at most 510, still positive as a signed 16-bit number, so the signed
    // minimum clamps it correctly.
    out[c] = _mm_min_epi16(out[c], _mm_set1_epi16(255));
  }
  // Each 16-bit lane now pairs two bytes, blue below green here and red below 0xFF next;
  // interleaving the two vectors then yields 0xFFRRGGBB pixels.
  const __m128i blueGreen = _mm_or_si128(out[2], _mm_slli_epi16(out[1], 8));
  const __m128i redAlpha = _mm_or_si128(out[0], _mm_set1_epi16(static_cast<short>(0xFF00)));
  // Does for eight pixels what the early return does in filtered(): where alpha is 0 the old pixel
  // is put back whole. The mask is doubled from 16 to 32 bits per pixel to cover all four bytes.
  const __m128i keep = _mm_cmpeq_epi16(alpha, _mm_setzero_si128());
  const __m128i keepLo = _mm_unpacklo_epi16(keep, keep), keepHi = _mm_unpackhi_epi16(keep, keep);
  const __m128i lo = _mm_unpacklo_epi16(blueGreen, redAlpha), hi = _mm_unpackhi_epi16(blueGreen, redAlpha);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                   _mm_or_si128(_mm_and_si128(keepLo, dLo), _mm_andnot_si128(keepLo, lo)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4),
                   _mm_or_si128(_mm_and_si128(keepHi, dHi), _mm_andnot_si128(keepHi, hi)));
}

}  // namespace

#endif

void filteredRow(std::uint32_t* destination, int n, const Texture& texture, std::int64_t fu, std::int64_t fv,
                 std::int64_t stepU, std::int64_t stepV, const Filter& f) {
  int i = 0;
#if defined(__SSE2__)
  Eight e;
  // A negative fv takes the general branch, because the row pointers below are clamped only at the
  // bottom edge and would otherwise start before the picture.
  if (stepV == 0 && fv >= 0) {
    // A row of a picture that is only scaled: both texel rows and their weight stay.
    const Sample rows = sampleAt(texture, 0, fv, 0);
    const std::uint32_t* top = texture.pixels + std::min<std::int64_t>(fv >> 16, texture.height - 1) * texture.pitch;
    const std::uint32_t* bottom =
        texture.pixels + std::min<std::int64_t>((fv >> 16) + 1, texture.height - 1) * texture.pitch;
    for (auto& w : e.wvs) w = static_cast<std::uint16_t>(rows.wv);
    for (; i + 8 <= n; i += 8) {
      std::uint32_t anyAlpha = 0;
      // fu advances inside this loop even for groups that turn out transparent, so later groups
      // and the leftover pixels start at the right coordinate.
      for (int j = 0; j < 8; ++j, fu += stepU) {
        int iu = static_cast<int>(fu >> 16);
        std::uint32_t wu = static_cast<std::uint32_t>(fu >> 8) & 0xFF;
        if (iu < 0) {
          iu = 0;
          wu = 0;
        }
        const int iu1 = std::min(iu + 1, texture.width - 1);
        iu = std::min(iu, texture.width - 1);
        const std::uint32_t t0 = top[iu] | f.opaqueMask, t1 = top[iu1] | f.opaqueMask;
        const std::uint32_t t2 = bottom[iu] | f.opaqueMask, t3 = bottom[iu1] | f.opaqueMask;
        e.texels[0][j] = t0;
        e.texels[1][j] = t1;
        e.texels[2][j] = t2;
        e.texels[3][j] = t3;
        e.wus[j] = static_cast<std::uint16_t>(wu);
        // Collects the alpha of all 32 texels in one value; a zero top byte means filtered() would
        // have returned the destination for each of the eight pixels.
        anyAlpha |= t0 | t1 | t2 | t3;
      }
      if ((anyAlpha >> 24) != 0) filteredEight(destination + i, e, f);  // else nothing to draw
    }
  } else {
    for (; i + 8 <= n; i += 8) {
      std::uint32_t anyAlpha = 0;
      for (int j = 0; j < 8; ++j, fu += stepU, fv += stepV) {
        const Sample s = sampleAt(texture, fu, fv, f.opaqueMask);
        for (int k = 0; k < 4; ++k) e.texels[k][j] = s.texels[k];
        e.wus[j] = static_cast<std::uint16_t>(s.wu);
        e.wvs[j] = static_cast<std::uint16_t>(s.wv);
        anyAlpha |= s.texels[0] | s.texels[1] | s.texels[2] | s.texels[3];
      }
      if ((anyAlpha >> 24) != 0) filteredEight(destination + i, e, f);  // else nothing to draw
    }
  }
#endif
  // Carries on from where i, fu and fv stand after the groups, which leaves at most seven pixels
  // with SSE2 and the entire row without it.
  for (; i < n; ++i, fu += stepU, fv += stepV) {
    const Sample s = sampleAt(texture, fu, fv, f.opaqueMask);
    destination[i] = filtered(s.texels, s.wu, s.wv, destination[i], f);
  }
}

void filteredMirror(std::uint32_t* destination, const std::uint32_t* last, int n, const Filter& f) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i alphaMod = _mm_set1_epi16(f.alpha);
  // The alpha lane's tint is 0, so the source adds nothing there; the alpha byte is set to 255
  // after packing.
  const __m128i tint = lanes(f.blue, f.green, f.red, 0);
  const __m128i mask = _mm_set1_epi32(static_cast<int>(f.opaqueMask));
  const __m128i alphaBytes = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  // Two pixels in 16-bit lanes: the weighted colour, and the pixel's alpha in every lane.
  auto half = [&](__m128i s, __m128i d, __m128i& alpha) {
    const __m128i a = broadcastAlpha(s);
    alpha = div255(_mm_mullo_epi16(a, alphaMod));
    // A single texel at full weight makes filtered()'s sum colour * alpha * 256, so its division
    // by 255 << 8 reduces to colour * alpha / 255.
    const __m128i colour = div255(_mm_mullo_epi16(s, a));
    const __m128i premultiplied = div255(_mm_mullo_epi16(div255(_mm_mullo_epi16(colour, tint)), alphaMod));
    if (f.add) return _mm_add_epi16(d, premultiplied);
    return _mm_add_epi16(premultiplied, div255(_mm_mullo_epi16(d, _mm_sub_epi16(_mm_set1_epi16(255), alpha))));
  };
  for (; i + 4 <= n; i += 4) {
    // The load begins at the lowest address: for i = 0 it reads last[-3] to last[0], and the
    // shuffle puts last[0] first. The loop condition keeps it within the n texels ending at last.
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last - i - 3));
    s = _mm_or_si128(_mm_shuffle_epi32(s, 0x1B), mask);  // backwards
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, alphaBytes), zero)) == 0xFFFF) continue;
    auto* at = reinterpret_cast<__m128i*>(destination + i);
    const __m128i d = _mm_loadu_si128(at);
    __m128i alphaLo, alphaHi;
    const __m128i lo = half(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero), alphaLo);
    const __m128i hi = half(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero), alphaHi);
    const __m128i out = _mm_or_si128(_mm_packus_epi16(lo, hi), alphaBytes);
    // Each pixel's alpha fills four lanes, so packing the comparisons gives 0xFF or 0 in all four
    // bytes of that pixel, ready to use as a mask.
    const __m128i keep = _mm_packs_epi16(_mm_cmpeq_epi16(alphaLo, zero), _mm_cmpeq_epi16(alphaHi, zero));
    _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(keep, d), _mm_andnot_si128(keep, out)));
  }
#endif
  for (; i < n; ++i) {
    // Weights of 0 give the first texel all 256 parts, so the zeros in the other places have no
    // effect.
    const std::uint32_t texels[4] = {last[-i], 0, 0, 0};
    destination[i] = filtered(texels, 0, 0, destination[i], f);
  }
}

// Applies the same edge rules as sampleAt() to the horizontal axis alone. A negative n leaves the
// lists empty, and width must be at least 1.
void sampleColumns(Columns& columns, int n, int width, std::int64_t fu, std::int64_t stepU) {
  columns.left.resize(static_cast<std::size_t>(std::max(n, 0)));
  columns.right.resize(columns.left.size());
  columns.weight.resize(columns.left.size());
  for (std::size_t i = 0; i < columns.left.size(); ++i, fu += stepU) {
    int iu = static_cast<int>(fu >> 16);
    std::uint32_t wu = static_cast<std::uint32_t>(fu >> 8) & 0xFF;
    if (iu < 0) {
      iu = 0;
      wu = 0;
    }
    columns.right[i] = std::min(iu + 1, width - 1);
    columns.left[i] = std::min(iu, width - 1);
    columns.weight[i] = static_cast<std::uint16_t>(wu);
  }
}

void filteredScaledRow(std::uint32_t* destination, int n, const Columns& columns, const Texture& texture,
                       std::int64_t fv, const Filter& f) {
  // Limits the row to the prepared columns. The stored column numbers are not checked again, so
  // they must have been made with this texture's width.
  n = std::min<int>(n, static_cast<int>(columns.left.size()));
  int iv = static_cast<int>(fv >> 16);
  std::uint32_t wv = static_cast<std::uint32_t>(fv >> 8) & 0xFF;
  if (iv < 0) {
    iv = 0;
    wv = 0;
  }
  const std::uint32_t* top =
      texture.pixels + static_cast<std::ptrdiff_t>(std::min(iv, texture.height - 1)) * texture.pitch;
  const std::uint32_t* bottom =
      texture.pixels + static_cast<std::ptrdiff_t>(std::min(iv + 1, texture.height - 1)) * texture.pitch;
  const std::uint32_t mask = f.opaqueMask;
  int i = 0;
#if defined(__SSE2__)
  Eight e;
  for (auto& w : e.wvs) w = static_cast<std::uint16_t>(wv);
  for (; i + 8 <= n; i += 8) {
    std::uint32_t anyAlpha = 0;
    for (int j = 0; j < 8; ++j) {
      const auto k = static_cast<std::size_t>(i + j);
      const std::int32_t l = columns.left[k], r = columns.right[k];
      const std::uint32_t t0 = top[l] | mask, t1 = top[r] | mask, t2 = bottom[l] | mask, t3 = bottom[r] | mask;
      e.texels[0][j] = t0;
      e.texels[1][j] = t1;
      e.texels[2][j] = t2;
      e.texels[3][j] = t3;
      anyAlpha |= t0 | t1 | t2 | t3;
    }
    // Skipping loses no position here, since each pixel looks up its column by index and no
    // coordinate is being stepped along.
    if ((anyAlpha >> 24) == 0) continue;  // nothing but transparent texels: nothing to draw
    // Copies eight 16-bit weights, 16 bytes, into the aligned array; i + 8 <= n guarantees that
    // they exist.
    std::memcpy(e.wus, columns.weight.data() + i, sizeof e.wus);
    filteredEight(destination + i, e, f);
  }
#endif
  for (; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    // The texels go in without the mask because filtered() applies f.opaqueMask itself.
    const std::uint32_t t[4] = {top[columns.left[k]], top[columns.right[k]], bottom[columns.left[k]],
                                bottom[columns.right[k]]};
    destination[i] = filtered(t, columns.weight[k], wv, destination[i], f);
  }
}

}  // namespace blit
