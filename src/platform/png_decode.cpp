/*
 * Turns a PNG file held in memory into 0xAARRGGBB pixels, by a strict direct decoder first and by
 * libpng when that one returns false. The direct decoder walks the chunks and checks their CRCs,
 * inflates the IDAT data into one buffer, undoes the row filters there from the top row down, and
 * only then allocates the picture and reorders the channels into it. Both decoders write to `out`
 * as their last step, so a refused file leaves it as it was. The decompressor and the scratch
 * buffers belong to the thread, so calls on different threads share none of them.
 */
#include "platform/png_decode.h"

#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/platform.h"

namespace {

// The casts come before the shifts because a byte of 128 or more shifted by 24 would overflow a
// signed int. Bytes 0, 0, 1, 44 give 300.
std::uint32_t bigEndian32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// Goes through memcpy because pixels need not be aligned: every row starts one byte late, after
// its filter byte. The word has the machine's own byte order.
std::uint32_t load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

bool chunkIs(const std::uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// Chunks that leave the pixels libpng gives as they are: a background colour (only used
// when compositing onto it), physical size, texts and time.
bool leavesPixels(const std::uint8_t* type) {
  // A chunk that is not listed, such as tRNS or gAMA, may change the pixels, so it sends the whole
  // file to libpng.
  for (const char* name : {"bKGD", "pHYs", "tEXt", "zTXt", "iTXt", "tIME"})
    if (chunkIs(type, name)) return true;
  return false;
}

struct FreeDecompressor {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

libdeflate_decompressor* decompressor() {
  // Made at a thread's first picture and freed when the thread ends. It is null if the allocation
  // failed, which the caller has to check.
  thread_local std::unique_ptr<libdeflate_decompressor, FreeDecompressor> d(libdeflate_alloc_decompressor());
  return d.get();
}

// ---- unfiltering (bytes add modulo 256) --------------------------------------------------

int paeth(int a, int b, int c) {
  // With the estimate p = a + b - c, these are the distances from p to a, b and c with p cancelled
  // out. For a = 10, b = 20, c = 12 they are 8, 2 and 6, so b is returned. Ties must go to a first
  // and then to b, or the rows come out wrong.
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Four bytes added lane by lane, and averaged lane by lane (rounded down).
std::uint32_t addBytes(std::uint32_t a, std::uint32_t b) {
  // The low seven bits of each lane are added, which cannot carry into the next lane, and the top
  // bit is put in by exclusive or. 0xFF + 0x01 gives 0x80 from the sum and 0x80 from the top bits,
  // so 0x00, with the neighbouring lane untouched.
  return ((a & 0x7F7F7F7Fu) + (b & 0x7F7F7F7Fu)) ^ ((a ^ b) & 0x80808080u);
}
// a + b is twice the common bits plus the differing bits, so half of it needs no ninth bit. The
// mask drops each lane's lowest bit, which the shift would otherwise push into the lane below. For
// 7 and 10: 2 + (12 >> 1) = 8.
std::uint32_t averageBytes(std::uint32_t a, std::uint32_t b) { return (a & b) + (((a ^ b) & 0xFEFEFEFEu) >> 1); }

// Works in place: `row[i - bpp]` is already restored when a later byte reads it, so the loops must
// run upwards. `prior` must be the restored row above, at least n bytes long.
void unfilterAnyDepth(int filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t n, std::size_t bpp) {
  switch (filter) {
    case 1:
      // The first pixel has no left neighbour and counts it as zero, so its bytes are already
      // final.
      for (std::size_t i = bpp; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - bpp]);
      break;
    case 2:
      for (std::size_t i = 0; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
      break;
    case 3:
      for (std::size_t i = 0; i < n; ++i) {
        const int left = i >= bpp ? row[i - bpp] : 0;
        // The sum is taken as int, since two bytes can reach 510 and must not wrap before the
        // halving.
        row[i] = static_cast<std::uint8_t>(row[i] + ((left + prior[i]) >> 1));
      }
      break;
    case 4:
      for (std::size_t i = 0; i < n; ++i) {
        const int left = i >= bpp ? row[i - bpp] : 0, upLeft = i >= bpp ? prior[i - bpp] : 0;
        row[i] = static_cast<std::uint8_t>(row[i] + paeth(left, prior[i], upLeft));
      }
      break;
    default:
      break;
  }
}

// Four bytes a pixel: each pixel is one step, so the steps go pixel by pixel.
void unfilterFourBytes(int filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t n) {
  switch (filter) {
    case 1: {
      std::uint32_t left = 0;
      for (std::size_t i = 0; i < n; i += 4) store32(row + i, left = addBytes(load32(row + i), left));
      break;
    }
    case 2: {
      std::size_t i = 0;
#if defined(__SSE2__)
      // This filter looks only at the row above, so 16 bytes can go at once without waiting for a
      // left neighbour.
      for (; i + 16 <= n; i += 16) {
        const __m128i sum = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(prior + i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), sum);
      }
#endif
      // Takes what the 16-byte steps leave over, or the whole row without SSE2. A row of 5 pixels
      // is 20 bytes: one wide step, then 4 bytes here.
      for (; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
      break;
    }
    case 3: {
      std::uint32_t left = 0;
      for (std::size_t i = 0; i < n; i += 4)
        store32(row + i, left = addBytes(load32(row + i), averageBytes(left, load32(prior + i))));
      break;
    }
    case 4: {
#if defined(__SSE2__)
      // The predictor of each byte in 16-bit lanes; a pixel needs the one before it.
      const __m128i zero = _mm_setzero_si128();
      __m128i left = zero, upLeft = zero;
      auto absolute = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
      for (std::size_t i = 0; i < n; i += 4) {
        const __m128i up = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(load32(prior + i))), zero);
        // The same distances as in paeth, before their signs are dropped: b - c and a - c, whose
        // sum is a + b - 2c. Each lies within ±510, so 16-bit lanes hold them.
        const __m128i fromUp = _mm_sub_epi16(up, upLeft), fromLeft = _mm_sub_epi16(left, upLeft);
        const __m128i pa = absolute(fromUp), pb = absolute(fromLeft), pc = absolute(_mm_add_epi16(fromUp, fromLeft));
        const __m128i least = _mm_min_epi16(pa, _mm_min_epi16(pb, pc));
        const __m128i isA = _mm_cmpeq_epi16(pa, least), isB = _mm_cmpeq_epi16(pb, least);
        // Left wins wherever its distance equals the least, then up, then up-left, which keeps
        // paeth's order for ties.
        const __m128i predictor =
            _mm_or_si128(_mm_and_si128(isA, left),
                         _mm_andnot_si128(isA, _mm_or_si128(_mm_and_si128(isB, up), _mm_andnot_si128(isB, upLeft))));
        const __m128i raw = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(load32(row + i))), zero);
        // The mask makes the sum wrap modulo 256 and keeps the packing below from saturating: 200
        // + 100 must become 44, not 255.
        left = _mm_and_si128(_mm_add_epi16(raw, predictor), _mm_set1_epi16(0xFF));
        store32(row + i, static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(left, zero))));
        upLeft = up;
      }
#else
      unfilterAnyDepth(filter, row, prior, n, 4);
#endif
      break;
    }
    default:
      break;
  }
}

}  // namespace

bool decodePngDirect(const std::vector<std::uint8_t>& file, Picture& out) {
  static const std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  const std::uint8_t* data = file.data();
  const std::size_t size = file.size();
  if (size < 8 || std::memcmp(data, kSignature, 8) != 0) return false;
  int width = 0, height = 0;
  std::size_t bpp = 0;
  std::vector<std::pair<const std::uint8_t*, std::size_t>> idat;
  bool idatOver = false, ended = false;
  for (std::size_t at = 8; !ended;) {
    // A chunk takes 12 bytes besides its body: length, type and CRC. The checks keep `at` from
    // passing `size`, so the subtraction cannot wrap, and a file that stops before IEND is refused
    // here.
    if (size - at < 12) return false;
    const std::size_t length = bigEndian32(data + at);
    if (length > size - at - 12) return false;
    const std::uint8_t* type = data + at + 4;
    const std::uint8_t* body = type + 4;
    // The CRC covers the type and the body but not the length field, hence length + 4 from `type`.
    if (libdeflate_crc32(0, type, length + 4) != bigEndian32(body + length)) return false;
    // Width 0 means that no header has been read yet. A header with zero width is refused, so this
    // branch runs once, and a second IHDR is refused as an unlisted chunk.
    if (width == 0) {
      // The header comes first: 8-bit RGBA or RGB, the standard compression and filters,
      // no interlacing, and a size the game takes.
      if (!chunkIs(type, "IHDR") || length != 13) return false;
      const std::uint32_t w = bigEndian32(body), h = bigEndian32(body + 4);
      if (w == 0 || h == 0 || w > kLargestPicture || h > kLargestPicture) return false;
      if (body[8] != 8 || (body[9] != 6 && body[9] != 2) || body[10] != 0 || body[11] != 0 || body[12] != 0)
        return false;
      width = static_cast<int>(w);
      height = static_cast<int>(h);
      bpp = body[9] == 6 ? 4 : 3;
    } else if (chunkIs(type, "IDAT")) {
      // IDAT chunks must follow one another; one that appears after another kind of chunk is
      // refused.
      if (idatOver) return false;
      idat.emplace_back(body, length);
    } else {
      if (!idat.empty()) idatOver = true;
      if (chunkIs(type, "IEND"))
        ended = true;
      else if (!leavesPixels(type))
        return false;
    }
    at += 12 + length;
  }
  if (idat.empty()) return false;

  thread_local std::vector<std::uint8_t> joined, zeros;
  // The inflated rows, in a buffer kept by each thread and never cleared: every byte of it
  // is written by the decompression before it is read.
  thread_local std::unique_ptr<std::uint8_t[]> rawBuffer;
  thread_local std::size_t rawCapacity = 0;
  // A single IDAT is inflated straight from the file. Several are pieces of one zlib stream and
  // must be joined first.
  const std::uint8_t* stream = idat[0].first;
  std::size_t streamSize = idat[0].second;
  if (idat.size() > 1) {
    joined.clear();
    for (const auto& [part, length] : idat) joined.insert(joined.end(), part, part + length);
    stream = joined.data();
    streamSize = joined.size();
  }
  const std::size_t rowBytes = static_cast<std::size_t>(width) * bpp;
  // Each row carries a filter byte in front. An 800x600 RGBA picture needs 600 * 3201 = 1920600
  // bytes.
  const std::size_t rawSize = static_cast<std::size_t>(height) * (rowBytes + 1);
  if (rawCapacity < rawSize) {
    // Room for a full-screen picture at least, so that the buffer grows once.
    const std::size_t capacity = std::max<std::size_t>(rawSize, 600 * (800 * 4 + 1));
    // If the allocation fails, the old buffer is released too, so the capacity must drop to 0 for
    // the next call to allocate again.
    rawBuffer.reset(new (std::nothrow) std::uint8_t[capacity]);
    rawCapacity = rawBuffer ? capacity : 0;
    if (!rawBuffer) return false;
  }
  std::uint8_t* raw = rawBuffer.get();
  libdeflate_decompressor* d = decompressor();
  std::size_t produced = 0;
  // With `produced` passed, libdeflate also reports success for a stream that ends early. The size
  // check refuses it, as the rest of the buffer would hold old or unset bytes.
  if (!d || libdeflate_zlib_decompress(d, stream, streamSize, raw, rawSize, &produced) != LIBDEFLATE_SUCCESS ||
      produced != rawSize)
    return false;

  // Stands in for the row above the first one. It is only ever read, so it stays zero from one
  // picture to the next.
  if (zeros.size() < rowBytes) zeros.assign(rowBytes, 0);
  const std::uint8_t* prior = zeros.data();
  for (int y = 0; y < height; ++y) {
    std::uint8_t* line = raw + static_cast<std::size_t>(y) * (rowBytes + 1);
    const int filter = line[0];
    if (filter > 4) return false;
    if (bpp == 4)
      unfilterFourBytes(filter, line + 1, prior, rowBytes);
    else
      unfilterAnyDepth(filter, line + 1, prior, rowBytes, bpp);
    // The next row is predicted from this one's restored bytes, so rows cannot be taken out of
    // order.
    prior = line + 1;
  }

  std::uint32_t* pixels = allocatePixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  if (!pixels) return false;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* line = raw + static_cast<std::size_t>(y) * (rowBytes + 1) + 1;
    std::uint32_t* target = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    int x = 0;
    if (bpp == 4) {
      // R, G, B, A bytes to 0xAARRGGBB words: red and blue change places.
#if defined(__SSE2__)
      const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF00FF00u)), low = _mm_set1_epi32(0xFF);
      for (; x + 4 <= width; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 4 * x));
        // Alpha and green stay in place while the outer two colours swap. Bytes 11 22 33 44 (hex)
        // load as 0x44332211 and become 0x44112233.
        const __m128i swapped = _mm_or_si128(
            _mm_and_si128(v, keep),
            _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low), _mm_slli_epi32(_mm_and_si128(v, low), 16)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + x), swapped);
      }
#endif
      for (; x < width; ++x) {
        const std::uint32_t v = load32(line + 4 * x);
        target[x] = (v & 0xFF00FF00u) | ((v >> 16) & 0xFF) | ((v & 0xFF) << 16);
      }
    } else {
      for (; x < width; ++x) {
        const std::uint8_t* p = line + 3 * x;
        // RGB files have no alpha, so every pixel is made opaque.
        target[x] = 0xFF000000u | static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
      }
    }
  }
  out.pixels.reset(pixels);
  out.width = width;
  out.height = height;
  return true;
}

bool decodePngWithLibpng(const std::vector<std::uint8_t>& file, const std::string& name, Picture& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
    platformLog("%s is not a readable PNG file (%s)", name.c_str(), image.message);
    return false;
  }
  if (image.width == 0 || image.height == 0 || image.width > kLargestPicture || image.height > kLargestPicture) {
    platformLog("%s: picture size %ux%u refused", name.c_str(), image.width, image.height);
    // After a successful begin, libpng holds its reading state until the read is finished, so
    // leaving earlier has to free it.
    png_image_free(&image);
    return false;
  }
  // Asking for one fixed format makes libpng convert palette, grey and 16-bit files as well.
  image.format = PNG_FORMAT_BGRA;  // BGRA bytes = ARGB8888 words on little-endian machines
  const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
  std::uint32_t* pixels = allocatePixels(count);
  if (!pixels) {
    png_image_free(&image);
    return false;
  }
  if (!png_image_finish_read(&image, nullptr, pixels, 0, nullptr)) {
    platformLog("%s: damaged PNG data (%s)", name.c_str(), image.message);
    return false;
  }
  out.pixels.reset(pixels);
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  return true;
}

bool decodePng(const std::vector<std::uint8_t>& file, const std::string& name, Picture& out) {
  return decodePngDirect(file, out) || decodePngWithLibpng(file, name, out);
}
