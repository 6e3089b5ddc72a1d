// Sound playback on the mixed samples: looping from the loop position, two sounds started
// in one frame staying in step. Uses the game's own music when it has been built.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "headless_support.h"
#include "platform/harness.h"
#include "platform/platform.h"

namespace {

class SoundTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    startHeadlessPlatform();
    SetUseArchiveFlag(1);
    SetArchiveExtension("pak");
    SetArchiveKeyString(KUBELO_ARCHIVE_KEY);
  }
  static void TearDownTestSuite() { GameLib_End(); }

  void SetUp() override {
    if (!std::filesystem::exists(std::string(KUBELO_BINARY_DIR) + "/dat/kubelo_b.pak"))
      GTEST_SKIP() << "the game's sounds have not been built";
    ASSERT_EQ(chdir(KUBELO_BINARY_DIR), 0);
  }

  static std::vector<float> mix(int frames) {
    std::vector<float> out(static_cast<std::size_t>(frames) * 2);
    for (int at = 0; at < frames; at += 1024) mixForTest(out.data() + 2 * at, std::min(1024, frames - at));
    return out;
  }
};

TEST_F(SoundTest, StreamedMusicLoopsFromItsLoopPosition) {
  SetCreateSoundDataType(SOUNDDATA_STREAM);
  const int title = LoadSoundMem("dat/kubelo_b\\title.ogg");
  ASSERT_GT(title, 0);
  SetCreateSoundDataType(SOUNDDATA_MEMORY);
  const int copy = LoadSoundMem("dat/kubelo_b\\title.ogg");  // the same file decoded whole
  ASSERT_GT(copy, 0);
  SetLoopPosSoundMem(2000, title);
  ChangeVolumeSoundMem(255, title);
  PlaySoundMem(title, PLAYTYPE_LOOP);
  ScreenFlip();  // sounds start when the frame is presented

  // Length of the file in frames, from the in-memory copy played once.
  PlaySoundMem(copy, PLAYTYPE_BACK);
  StopSoundMem(title);
  ScreenFlip();
  int length = 0;
  while (CheckSoundMem(copy) == 1 && length < 44100 * 600) {
    mix(4410);
    length += 4410;
  }
  ASSERT_LT(length, 44100 * 600) << "a one-shot sound ends";

  PlaySoundMem(title, PLAYTYPE_LOOP);
  ScreenFlip();
  const int loopFrame = 2000 * 44100 / 1000;
  const std::vector<float> out = mix(length + 44100);
  EXPECT_EQ(CheckSoundMem(title), 1) << "a looping sound keeps playing";
  // Find the end of the file: from there the output repeats the samples at the loop position.
  int end = -1;
  for (int candidate = length - 4410; candidate <= length && end < 0; ++candidate) {
    bool same = true;
    for (int i = 0; i < 2000 && same; ++i)
      same = std::fabs(out[2 * (candidate + i)] - out[2 * (loopFrame + i)]) < 1e-4f;
    if (same) end = candidate;
  }
  ASSERT_GE(end, 0) << "the music continues from the loop position after its end";
  float largest = 0.0f;
  for (int i = 0; i < 20000; ++i) largest = std::max(largest, std::fabs(out[2 * (end + i)] - out[2 * (loopFrame + i)]));
  EXPECT_LT(largest, 1e-4f);
  StopSoundMem(title);
}

TEST_F(SoundTest, TwoSoundsStartedInOneFrameStayInStep) {
  SetCreateSoundDataType(SOUNDDATA_STREAM);
  const int normal = LoadSoundMem("dat/kubelo_b\\tumi.ogg");
  const int second = LoadSoundMem("dat/kubelo_b\\tumi.ogg");
  ASSERT_GT(normal, 0);
  ASSERT_GT(second, 0);
  ChangeVolumeSoundMem(255, normal);
  ChangeVolumeSoundMem(255, second);
  PlaySoundMem(normal, PLAYTYPE_LOOP);
  mix(777);  // time passes between the two calls of the frame: nothing has started yet
  PlaySoundMem(second, PLAYTYPE_LOOP);
  ScreenFlip();
  // Two copies of one file in step sum to exactly twice the file.
  ChangeVolumeSoundMem(0, second);
  const std::vector<float> alone = mix(44100);
  StopSoundMem(normal);
  StopSoundMem(second);
  PlaySoundMem(normal, PLAYTYPE_LOOP);
  PlaySoundMem(second, PLAYTYPE_LOOP);
  ChangeVolumeSoundMem(255, second);
  ScreenFlip();
  const std::vector<float> both = mix(44100);
  for (int i = 4410; i < 44100; i += 97) EXPECT_NEAR(both[2 * i], 2.0f * alone[2 * i], 1e-4f) << i;
  StopSoundMem(normal);
  StopSoundMem(second);
}

}  // namespace
