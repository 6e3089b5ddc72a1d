// Pictures: the direct PNG decoding gives libpng's pixels for the game's own pictures and for
// files with every row filter, and leaves everything else to libpng; pictures decoded ahead
// on worker threads come back under the handles and names a plain load gives.
#include "platform/picture.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app/scenes.h"
#include "headless_support.h"
#include "platform/platform.h"
#include "platform/png_decode.h"

namespace {

// The platform is started once and shared by the whole suite, so InitGraph after each test keeps
// pictures from carrying over. The working directory and archive settings made by useGameData are
// not put back and stay in force for the tests after it.
class PictureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { startHeadlessPlatform(); }
  static void TearDownTestSuite() { GameLib_End(); }
  void TearDown() override { InitGraph(); }
};

// Copies the pixels out so that two pictures compare by value. The width is widened before the
// multiplication, which keeps the product out of int.
std::vector<std::uint32_t> pixelsOf(const Picture& p) {
  return std::vector<std::uint32_t>(p.pixels.get(), p.pixels.get() + static_cast<std::size_t>(p.width) * p.height);
}

// ---- PNG files made here ------------------------------------------------------------------

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // Most significant byte first, as PNG stores its numbers: 0x01020304 goes out as 1, 2, 3, 4.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& body) {
  put32(out, static_cast<std::uint32_t>(body.size()));
  // Taken after the length is written: the checksum covers the type and the body but not the
  // length.
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  put32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

int paeth(int a, int b, int c) {
  // Distances of a, b and c from the estimate a + b - c, with that sum cancelled out. For a=10,
  // b=20, c=12 the estimate is 18 and the distances are 8, 2 and 6, so b is chosen.
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  // Ties go to a, then b, then c. The decoder must break them in the same order or the rows come
  // back different.
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

struct PngShape {
  int width = 37, height = 6;
  int colourType = 6;  // 6 RGBA, 2 RGB
  int filter = 0;      // 0..4 for every row, 5: each row its own
  // This and the interlace value go into the header only; makePng lays out plain 8-bit rows
  // whatever they say.
  int bitDepth = 8;
  int interlace = 0;
  bool splitData = false;                                                // the pixel data in two chunks
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> extra;  // chunks before the data
};

// A PNG file of random pixels, filtered as asked.
std::vector<std::uint8_t> makePng(const PngShape& shape, std::mt19937& random) {
  // Also the distance back to the same channel of the pixel on the left, which the filters predict
  // from.
  const int bpp = shape.colourType == 6 ? 4 : 3;
  const std::size_t rowBytes = static_cast<std::size_t>(shape.width) * bpp;
  std::vector<std::uint8_t> image(rowBytes * shape.height), filtered;
  for (auto& b : image) b = static_cast<std::uint8_t>(random() % 7 == 0 ? 0 : random());
  for (int y = 0; y < shape.height; ++y) {
    // With the default six rows the mixed case uses filters 0, 1, 2, 3, 4, 0, so each one occurs.
    const int filter = shape.filter == 5 ? y % 5 : shape.filter;
    filtered.push_back(static_cast<std::uint8_t>(filter));
    for (std::size_t i = 0; i < rowBytes; ++i) {
      const int x = image[y * rowBytes + i];
      // Neighbours come from the unfiltered image, since the decoder predicts from bytes it has
      // already restored. Those left of the row or above the picture count as 0.
      const int a = i >= static_cast<std::size_t>(bpp) ? image[y * rowBytes + i - bpp] : 0;
      const int b = y > 0 ? image[(y - 1) * rowBytes + i] : 0;
      const int c = y > 0 && i >= static_cast<std::size_t>(bpp) ? image[(y - 1) * rowBytes + i - bpp] : 0;
      const int predicted = filter == 1   ? a
                            : filter == 2 ? b
                            : filter == 3 ? (a + b) / 2
                            : filter == 4 ? paeth(a, b, c)
                                          : 0;
      // The difference wraps at 256: 5 with a prediction of 250 is stored as 11, and 250 + 11
      // wraps back to 5.
      filtered.push_back(static_cast<std::uint8_t>(x - predicted));
    }
  }
  std::vector<std::uint8_t> packed(compressBound(static_cast<uLong>(filtered.size())));
  // Holds the buffer's capacity going in and the compressed length coming out, hence the resize
  // below.
  uLongf packedSize = static_cast<uLongf>(packed.size());
  compress2(packed.data(), &packedSize, filtered.data(), static_cast<uLong>(filtered.size()), 6);
  packed.resize(packedSize);
  std::vector<std::uint8_t> file = {137, 80, 78, 71, 13, 10, 26, 10};
  std::vector<std::uint8_t> header;
  put32(header, static_cast<std::uint32_t>(shape.width));
  put32(header, static_cast<std::uint32_t>(shape.height));
  for (int v : {shape.bitDepth, shape.colourType, 0, 0, shape.interlace})
    header.push_back(static_cast<std::uint8_t>(v));
  chunk(file, "IHDR", header);
  for (const auto& [type, body] : shape.extra) chunk(file, type.c_str(), body);
  if (shape.splitData) {
    // The cut falls anywhere in the compressed stream, so a decoder must join the two chunks' data
    // before it can unpack the rest.
    const std::size_t half = packed.size() / 2;
    chunk(file, "IDAT", std::vector<std::uint8_t>(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(half)));
    chunk(file, "IDAT", std::vector<std::uint8_t>(packed.begin() + static_cast<std::ptrdiff_t>(half), packed.end()));
  } else {
    chunk(file, "IDAT", packed);
  }
  chunk(file, "IEND", {});
  return file;
}

TEST_F(PictureTest, DirectDecodingMatchesLibpngForEveryFilter) {
  std::mt19937 random(1);
  for (int colourType : {6, 2}) {
    for (int filter = 0; filter <= 5; ++filter) {
      for (bool split : {false, true}) {
        PngShape shape;
        shape.colourType = colourType;
        shape.filter = filter;
        shape.splitData = split;
        // A background colour of three 16-bit samples, 1, 2 and 3: a chunk that direct decoding
        // must accept without changing the pixels.
        shape.extra = {{"bKGD", {0, 1, 0, 2, 0, 3}}};
        const auto file = makePng(shape, random);
        Picture direct, reference;
        ASSERT_TRUE(decodePngDirect(file, direct)) << "colour type " << colourType << " filter " << filter;
        ASSERT_TRUE(decodePngWithLibpng(file, "made.png", reference));
        // Sizes are checked apart because the pixel lists alone would not tell 37 by 6 from 6 by
        // 37.
        ASSERT_EQ(direct.width, reference.width);
        ASSERT_EQ(direct.height, reference.height);
        EXPECT_EQ(pixelsOf(direct), pixelsOf(reference)) << "colour type " << colourType << " filter " << filter;
      }
    }
  }
}

TEST_F(PictureTest, FilesOutsideTheGamesKindGoToLibpng) {
  std::mt19937 random(2);
  std::vector<PngShape> others(5);
  // The four bytes are 90000, a gamma of 0.9 in PNG's units of 1/100000.
  others[0].extra = {{"gAMA", {0, 1, 0x5F, 0x90}}};  // a gamma other than the screen's
  others[1].colourType = 2;
  others[1].extra = {{"tRNS", {0, 1, 0, 2, 0, 3}}};  // a transparent colour key
  others[2].interlace = 1;
  others[3].bitDepth = 16;
  others[4].extra = {{"iCCP", {'x', 0, 0, 1, 2}}};
  for (const PngShape& shape : others) {
    const auto file = makePng(shape, random);
    Picture picture;
    EXPECT_FALSE(decodePngDirect(file, picture));
    Picture viaDecode, viaLibpng;
    const bool decoded = decodePng(file, "other.png", viaDecode);
    // libpng may itself reject some of these files, so what must agree is the outcome; pixels are
    // compared only on success.
    EXPECT_EQ(decoded, decodePngWithLibpng(file, "other.png", viaLibpng));
    if (decoded) {
      EXPECT_EQ(pixelsOf(viaDecode), pixelsOf(viaLibpng));
    }
  }
  // Damage: a wrong checksum, a cut-off file, a row with an unknown filter.
  PngShape plain;
  auto file = makePng(plain, random);
  Picture picture;
  auto badCrc = file;
  // The signature takes 8 bytes and the header chunk's length, type and body 4 + 4 + 13, so its
  // checksum is bytes 29 to 32 and this flips one bit inside it.
  badCrc[30] ^= 1;
  EXPECT_FALSE(decodePngDirect(badCrc, picture));
  // The header chunk ends at byte 33, so 40 bytes stop inside the type of the first data chunk.
  EXPECT_FALSE(decodePngDirect(std::vector<std::uint8_t>(file.begin(), file.begin() + 40), picture));
  EXPECT_FALSE(decodePngDirect(std::vector<std::uint8_t>(file.begin(), file.end() - 12), picture));  // no end
  // Cut within the compressed data; here the fallback to libpng must fail as well.
  EXPECT_FALSE(decodePng(std::vector<std::uint8_t>(file.begin(), file.begin() + 60), "cut.png", picture));
}

// ---- the game's pictures -----------------------------------------------------------------

bool useGameData() {
  if (chdir(KUBELO_BINARY_DIR) != 0) return false;
  SetUseArchiveFlag(1);
  SetArchiveExtension("pak");
  SetArchiveKeyString(KUBELO_ARCHIVE_KEY);
  // Reading one known picture is the probe for whether the archive is there and opens with this
  // key.
  std::vector<std::uint8_t> file;
  return fileReadAll("dat/kubelo_a\\logo.png", file);
}

TEST_F(PictureTest, TheGamesPicturesDecodeDirectlyToLibpngsPixels) {
  if (!useGameData()) GTEST_SKIP() << "the game's data is not built";
  std::vector<std::string> paths = catalogueImagePaths();
  paths.emplace_back("dat/kubelo_a\\logo.png");
  paths.emplace_back("dat/kubelo_a\\Fblack.png");
  for (const std::string& path : paths) {
    std::vector<std::uint8_t> file;
    ASSERT_TRUE(fileReadAll(path.c_str(), file)) << path;
    Picture direct, reference;
    // Asked of the direct decoder itself, because decodePng would hide a refusal by falling back
    // to libpng.
    ASSERT_TRUE(decodePngDirect(file, direct)) << path << " should decode directly";
    ASSERT_TRUE(decodePngWithLibpng(file, path, reference)) << path;
    ASSERT_EQ(pixelsOf(direct), pixelsOf(reference)) << path;
  }
}

TEST_F(PictureTest, PicturesDecodedAheadKeepTheirHandlesAndNames) {
  if (!useGameData()) GTEST_SKIP() << "the game's data is not built";
  const std::vector<std::string> paths = {"dat/kubelo_a\\back.png", "dat/kubelo_a\\nulb.png",
                                          "dat/kubelo_a\\no-such.png", "dat/kubelo_a\\mani.png"};
  std::vector<int> plain;
  plain.reserve(paths.size());
  for (const std::string& p : paths) plain.push_back(LoadGraph(p.c_str()));
  // Clears the first round, so that the second hands out its handles from the same starting state.
  InitGraph();
  preloadGraphs(paths);
  std::vector<int> ahead;
  ahead.reserve(paths.size());
  for (const std::string& p : paths) ahead.push_back(LoadGraph(p.c_str()));
  // The missing file in the middle must not shift the handle of the picture after it.
  EXPECT_EQ(ahead, plain);
  EXPECT_EQ(imageName(ahead[0]), "back.png");
  EXPECT_EQ(imageName(ahead[3]), "mani.png");
  EXPECT_EQ(ahead[2], -1);
  EXPECT_GT(preloadGraphsMs(), 0.0);
  // Preloaded twice and loaded once: the second preload waits for a later load; shutting the
  // pictures down drops it and stops the workers.
  preloadGraphs({"dat/kubelo_a\\back.png", "dat/kubelo_a\\back.png"});
  EXPECT_GT(LoadGraph("dat/kubelo_a\\back.png"), 0);
  InitGraph();
  EXPECT_GT(LoadGraph("dat/kubelo_a\\back.png"), 0);
}

}  // namespace
