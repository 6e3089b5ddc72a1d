// Drawing operations checked on the pixels of the back buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "headless_support.h"
#include "platform/harness.h"
#include "platform/platform.h"

namespace {

// Pixels are written as 0xAARRGGBB, with the alpha in the top byte.
constexpr std::uint32_t kRed = 0xFFFF0000u;
constexpr std::uint32_t kGreen = 0xFF00FF00u;
constexpr std::uint32_t kBlue = 0xFF0000FFu;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

// The platform is started once for the suite and shared by its tests, so anything a test changes
// in the drawing state reaches the next one unless SetUp puts it back.
class GraphicsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { startHeadlessPlatform(); }
  static void TearDownTestSuite() { GameLib_End(); }

  void SetUp() override {
    // Blend mode and brightness stay in force until they are set again, so both return to neutral
    // here. The tests then count on a black screen, where an untouched pixel reads 0.
    SetDrawBlendMode(BLEND_NONE, 0);
    SetDrawBright(255, 255, 255);
    ClearDrawScreen();
  }

  // The buffer is row by row, SCREEN_WIDTH pixels each. The mask drops the top byte, which is why
  // expected colours are masked as well. There is no range check, so the point must lie on the
  // screen.
  static std::uint32_t at(int x, int y) { return backBufferPixels()[y * SCREEN_WIDTH + x] & 0xFFFFFFu; }
  // The shift binds tighter than the mask, so 0xFE8000 gives 0xFE.
  static int red(int x, int y) { return static_cast<int>(at(x, y) >> 16 & 0xFF); }

  // A 4 x 2 picture: left half red, right half green, with a blue top-left pixel as a marker.
  static int marked() {
    // Listed row by row: blue, red, green, green on top, then red, red, green, green. The single
    // blue pixel makes a shift, a mirroring or a swap of rows visible.
    std::vector<std::uint32_t> px = {kBlue, kRed, kGreen, kGreen, kRed, kRed, kGreen, kGreen};
    return createImageFromPixels(px.data(), 4, 2, "marked.png");
  }
  static int solid(std::uint32_t colour, int w, int h) {
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w * h), colour);
    return createImageFromPixels(px.data(), w, h, "solid.png");
  }
};

TEST_F(GraphicsTest, DrawGraphPutsTheTopLeftCornerAtThePoint) {
  DrawGraph(10, 20, marked(), 1);
  EXPECT_EQ(at(10, 20), kBlue & 0xFFFFFFu);
  EXPECT_EQ(at(11, 20), kRed & 0xFFFFFFu);
  EXPECT_EQ(at(13, 21), kGreen & 0xFFFFFFu);
  // The picture covers x 10 to 13, so the pixels at 9 and 14 show that it is neither shifted nor
  // widened.
  EXPECT_EQ(at(9, 20), 0u);
  EXPECT_EQ(at(14, 20), 0u);
}

TEST_F(GraphicsTest, DrawRotaGraphCentresScalesRotatesAndMirrors) {
  const int img = solid(kWhite, 8, 4);
  DrawRotaGraph(100, 100, 1.0, 0.0, img, 1, 0);  // covers x 96..103, y 98..101
  EXPECT_EQ(at(96, 98), 0xFFFFFFu);
  EXPECT_EQ(at(103, 101), 0xFFFFFFu);
  EXPECT_EQ(at(95, 100), 0u);
  EXPECT_EQ(at(104, 100), 0u);

  ClearDrawScreen();
  // The scale works about the centre: 8 x 4 becomes 16 x 8, reaching 8 pixels left and 4 up from
  // (200, 200).
  DrawRotaGraph(200, 200, 2.0, 0.0, img, 1, 0);  // 16 x 8: x 192..207, y 196..203
  EXPECT_EQ(at(192, 196), 0xFFFFFFu);
  EXPECT_EQ(at(207, 203), 0xFFFFFFu);
  EXPECT_EQ(at(190, 200), 0u);
  EXPECT_EQ(at(200, 194), 0u);

  ClearDrawScreen();
  DrawRotaGraph(300, 300, 1.0, M_PI / 2, img, 1, 0);  // a quarter turn stands the bar upright
  // Unturned, the bar would cover only y 298 to 301. Rows 297 and 302 are white only because its
  // 8-pixel side now runs vertically.
  EXPECT_EQ(at(300, 297), 0xFFFFFFu);
  EXPECT_EQ(at(300, 302), 0xFFFFFFu);
  EXPECT_EQ(at(304, 300), 0u);
  EXPECT_EQ(at(295, 300), 0u);

  ClearDrawScreen();
  const int m = marked();
  DrawRotaGraph(400, 400, 1.0, 0.0, m, 1, 0);
  // The 4 x 2 picture centred on (400, 400) covers x 398 to 401 and y 399 to 400, so its top-left
  // pixel lands on (398, 399).
  EXPECT_EQ(at(398, 399), kBlue & 0xFFFFFFu);
  ClearDrawScreen();
  DrawRotaGraph(400, 400, 1.0, 0.0, m, 1, 1);  // mirrored: the marker moves to the right edge
  EXPECT_EQ(at(401, 399), kBlue & 0xFFFFFFu);
  EXPECT_EQ(at(398, 399), kGreen & 0xFFFFFFu);
}

TEST_F(GraphicsTest, DrawModiGraphStretchesOverTheQuadrilateral) {
  // The corners go round the shape from the top left: top right, bottom right, bottom left.
  DrawModiGraph(300, 480, 400, 480, 400, 512, 300, 512, solid(kWhite, 4, 4), 1);
  EXPECT_EQ(at(301, 481), 0xFFFFFFu);
  EXPECT_EQ(at(398, 510), 0xFFFFFFu);
  EXPECT_EQ(at(350, 496), 0xFFFFFFu);
  EXPECT_EQ(at(299, 496), 0u);
  EXPECT_EQ(at(402, 496), 0u);
  EXPECT_EQ(at(350, 478), 0u);

  // A stretched picture keeps its texels in order: the 4 x 2 marker over 100 x 20.
  DrawModiGraph(100, 100, 200, 100, 200, 120, 100, 120, marked(), 1);
  EXPECT_EQ(at(100, 100), kBlue & 0xFFFFFFu);
  // Each texel becomes 25 pixels wide and 10 high, so blue ends at x 124 and y 109. Red starts at
  // x 125 on its right and at y 110 below it.
  EXPECT_EQ(at(124, 109), kBlue & 0xFFFFFFu);
  EXPECT_EQ(at(125, 109), kRed & 0xFFFFFFu);
  EXPECT_EQ(at(100, 110), kRed & 0xFFFFFFu);
  EXPECT_EQ(at(150, 100), kGreen & 0xFFFFFFu);
  EXPECT_EQ(at(199, 119), kGreen & 0xFFFFFFu);
  EXPECT_EQ(at(200, 110), 0u);

  // Half-transparent over white, and a quad that is not upright still draws.
  SetDrawBlendMode(BLEND_ALPHA, 128);
  DrawModiGraph(300, 480, 400, 480, 400, 512, 300, 512, solid(0xFF000000u, 4, 4), 1);
  // 255 x (1 - 128/255) is 127; the margin of 2 allows for rounding in the blend.
  EXPECT_NEAR(red(350, 496), 127, 2);
  SetDrawBlendMode(BLEND_NONE, 0);
  DrawModiGraph(500, 100, 600, 120, 580, 200, 510, 190, solid(kWhite, 4, 4), 1);
  EXPECT_EQ(at(550, 150), 0xFFFFFFu);
}

TEST_F(GraphicsTest, BlendModesAndBrightness) {
  const int white = solid(kWhite, 10, 10);
  const int grey = solid(0xFF404040u, 10, 10);
  DrawGraph(0, 0, white, 0);
  SetDrawBlendMode(BLEND_ALPHA, 128);
  DrawGraph(0, 0, solid(0xFF000000u, 10, 10), 1);  // half-transparent black over white
  EXPECT_NEAR(red(5, 5), 127, 2);

  SetDrawBlendMode(BLEND_NONE, 0);
  DrawGraph(20, 0, grey, 0);
  SetDrawBlendMode(BLEND_ADD, 255);
  DrawGraph(20, 0, grey, 1);  // additive doubles the grey
  // 0x40 + 0x40 = 0x80 in each channel.
  EXPECT_NEAR(red(25, 5), 0x80, 2);
  SetDrawBlendMode(BLEND_ADD, 0);
  // White would drive the pixel to 255 if the parameter were ignored, so an unchanged 0x80 shows
  // that it scales what is added.
  DrawGraph(20, 0, white, 1);  // additive with parameter 0 adds nothing
  EXPECT_NEAR(red(25, 5), 0x80, 2);

  SetDrawBlendMode(BLEND_NONE, 0);
  SetDrawBright(254, 128, 0);
  DrawGraph(40, 0, white, 1);
  // White times (254, 128, 0) gives the bytes FE, 80 and 00, so each channel is scaled by its own
  // value.
  EXPECT_EQ(at(45, 5), 0xFE8000u) << "brightness tints every channel";
}

TEST_F(GraphicsTest, TransparencyFollowsThePictureAlpha) {
  // The transparent pixel has white colour bits, so it would show over the blue if its alpha were
  // not used.
  std::vector<std::uint32_t> px = {0x00FFFFFFu, kRed};  // a transparent pixel and an opaque one
  const int img = createImageFromPixels(px.data(), 2, 1, "half.png");
  DrawGraph(0, 0, solid(kBlue, 4, 1), 0);
  DrawGraph(0, 0, img, 1);
  EXPECT_EQ(at(0, 0), kBlue & 0xFFFFFFu);
  EXPECT_EQ(at(1, 0), kRed & 0xFFFFFFu);
}

TEST_F(GraphicsTest, BadHandlesDrawNothing) {
  // Covers zero, a negative value and a number far above the handles made here. Each call has to
  // report -1.
  for (int handle : {0, -1, 99999}) {
    EXPECT_EQ(DrawGraph(0, 0, handle, 1), -1);
    EXPECT_EQ(DrawRotaGraph(50, 50, 1.0, 0.0, handle, 1, 0), -1);
  }
  EXPECT_EQ(at(0, 0), 0u);
  // A failed load returns -1, which is one of the handles tried above, so drawing the result of a
  // failed load is refused too.
  EXPECT_EQ(LoadGraph("no/such/file.png"), -1);
}

}  // namespace
