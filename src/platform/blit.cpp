#include "platform/blit.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace blit {

namespace {

bool colourModulated(const Params& p) { return (p.red & p.green & p.blue) != 255; }

// Straight per-pixel alpha with no brightness and no blend parameter is done by SDL with
// its own arithmetic (shifts by 8 instead of divisions by 255), so it gives slightly
// different colours from the general formula; the game keeps that look.
bool plainBlend(const Params& p) { return p.mode == Mode::Blend && !colourModulated(p) && p.alpha == 255; }

std::uint32_t plainBlendPixel(std::uint32_t s, std::uint32_t d, bool opaqueSource) {
  const std::uint32_t a = opaqueSource ? 255 : s >> 24;
  if (a == 0) return d;
  if (a == 255) return s | 0xFF000000u;
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const std::uint32_t sc = shift == 24 ? 255 : (s >> shift) & 0xFF;  // the alpha lane weighs 255
    const std::uint32_t dc = (d >> shift) & 0xFF;
    out |= (((sc * a) >> 8) + ((dc * (255 - a)) >> 8)) << shift;
  }
  return out;
}

}  // namespace

std::uint32_t pixel(std::uint32_t source, std::uint32_t destination, const Params& p) {
  if (plainBlend(p)) return plainBlendPixel(source, destination, p.opaqueSource);
  std::uint32_t sa = p.opaqueSource ? 255 : source >> 24;
  std::uint32_t sr = (source >> 16) & 0xFF, sg = (source >> 8) & 0xFF, sb = source & 0xFF;
  sr = sr * p.red / 255;
  sg = sg * p.green / 255;
  sb = sb * p.blue / 255;
  sa = sa * p.alpha / 255;
  if (p.mode == Mode::Copy) return sa << 24 | sr << 16 | sg << 8 | sb;
  sr = sr * sa / 255;
  sg = sg * sa / 255;
  sb = sb * sa / 255;
  std::uint32_t da = destination >> 24, dr = (destination >> 16) & 0xFF, dg = (destination >> 8) & 0xFF,
                db = destination & 0xFF;
  if (p.mode == Mode::Blend) {
    dr = sr + (255 - sa) * dr / 255;
    dg = sg + (255 - sa) * dg / 255;
    db = sb + (255 - sa) * db / 255;
    da = sa + (255 - sa) * da / 255;
  } else {
    dr = dr + sr > 255 ? 255 : dr + sr;
    dg = dg + sg > 255 ? 255 : dg + sg;
    db = db + sb > 255 ? 255 : db + sb;
  }
  return da << 24 | dr << 16 | dg << 8 | db;
}

bool skipsClear(const Params& p) { return p.mode != Mode::Copy && !p.opaqueSource; }

bool copiesOpaque(const Params& p) { return p.mode == Mode::Blend && p.alpha == 255 && !p.opaqueSource; }

#if defined(__SSE2__)

namespace {

// x / 255 rounded down, exact for every product of two 8-bit values.
inline __m128i div255(__m128i x) { return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<short>(0x8081))), 7); }

// Per 16-bit lane of two unpacked pixels (B, G, R, A, B, G, R, A).
inline __m128i lanes(int b, int g, int r, int a) {
  return _mm_set_epi16(static_cast<short>(a), static_cast<short>(r), static_cast<short>(g), static_cast<short>(b),
                       static_cast<short>(a), static_cast<short>(r), static_cast<short>(g), static_cast<short>(b));
}

inline __m128i broadcastAlpha(__m128i v) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF); }

// Brightness and blend parameter, then the colour weighted by the (modulated) alpha; the
// alpha lane keeps the modulated alpha.
template <bool Modulate>
inline __m128i premultiplied(__m128i s, __m128i mod, __m128i& alpha) {
  if (Modulate) s = div255(_mm_mullo_epi16(s, mod));
  alpha = broadcastAlpha(s);
  const __m128i weight = _mm_or_si128(_mm_and_si128(alpha, lanes(0xFFFF, 0xFFFF, 0xFFFF, 0)), lanes(0, 0, 0, 255));
  return div255(_mm_mullo_epi16(s, weight));
}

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
      out = _mm_adds_epu8(d, _mm_andnot_si128(alphaBytes, _mm_packus_epi16(lo, hi)));
    } else {
      const __m128i k255 = _mm_set1_epi16(255);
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
  const bool modulate = colourModulated(p) || p.alpha != 255;
  if (modulate) return p.opaqueSource ? blendFour<Add, true, true>(dst, src, n, p) : blendFour<Add, true, false>(dst, src, n, p);
  return p.opaqueSource ? blendFour<Add, false, true>(dst, src, n, p) : blendFour<Add, false, false>(dst, src, n, p);
}

// Mode::Copy: the brightness (and blend parameter) applied to every channel.
int copyFour(std::uint32_t* dst, const std::uint32_t* src, int n, const Params& p) {
  const __m128i alphaBytes = p.opaqueSource ? _mm_set1_epi32(static_cast<int>(0xFF000000u)) : _mm_setzero_si128();
  int i = 0;
  if (p.red == 254 && p.green == 254 && p.blue == 254 && p.alpha == 255) {
    // The game's own brightness: c * 254 / 255 is c - 1 for every c above 0.
    const __m128i one = _mm_set1_epi32(0x00010101);
    for (; i + 4 <= n; i += 4) {
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(_mm_subs_epu8(s, one), alphaBytes));
    }
    return i;
  }
  const __m128i zero = _mm_setzero_si128();
  const __m128i mod = lanes(p.blue, p.green, p.red, p.alpha);
  for (; i + 4 <= n; i += 4) {
    const __m128i s = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), alphaBytes);
    const __m128i lo = div255(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), mod));
    const __m128i hi = div255(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), mod));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
  }
  return i;
}

}  // namespace

#endif

void span(std::uint32_t* destination, const std::uint32_t* source, int n, const Params& p) {
  if (n <= 0) return;
  int done = 0;
  if (p.mode == Mode::Copy) {
    if (!colourModulated(p) && p.alpha == 255 && !p.opaqueSource) {
      std::memmove(destination, source, static_cast<std::size_t>(n) * 4);
      return;
    }
#if defined(__SSE2__)
    done = copyFour(destination, source, n, p);
#endif
  } else if (plainBlend(p)) {
    for (int i = 0; i < n; ++i) destination[i] = plainBlendPixel(source[i], destination[i], p.opaqueSource);
    return;
  } else {
#if defined(__SSE2__)
    done = p.mode == Mode::Add ? blendFour<true>(destination, source, n, p) : blendFour<false>(destination, source, n, p);
#endif
  }
  for (int i = done; i < n; ++i) destination[i] = pixel(source[i], destination[i], p);
}

void fill(std::uint32_t* destination, std::uint32_t colour, int n, const Params& p) {
  if (n <= 0) return;
  int i = 0;
#if defined(__SSE2__)
  if (p.mode == Mode::Copy) {
    const std::uint32_t value = pixel(colour, 0, p);
    const __m128i v = _mm_set1_epi32(static_cast<int>(value));
    for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), v);
  } else if (!plainBlend(p)) {
    // Every pixel gets the same premultiplied source and keeps the same share of itself.
    const std::uint32_t sa = (p.opaqueSource ? 255 : colour >> 24) * p.alpha / 255;
    if (sa == 0) return;  // a transparent colour changes nothing
    const std::uint32_t top = pixel(colour, 0, p);  // over black: just the weighted source
    const __m128i zero = _mm_setzero_si128();
    const __m128i source = _mm_set1_epi32(static_cast<int>(top));
    if (p.mode == Mode::Add) {
      const __m128i add = _mm_and_si128(source, _mm_set1_epi32(0x00FFFFFF));
      for (; i + 4 <= n; i += 4) {
        auto* at = reinterpret_cast<__m128i*>(destination + i);
        _mm_storeu_si128(at, _mm_adds_epu8(_mm_loadu_si128(at), add));
      }
    } else {
      const __m128i sourceLanes = _mm_unpacklo_epi8(source, zero);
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
  for (; i < n; ++i) destination[i] = pixel(colour, destination[i], p);
}

}  // namespace blit
