// Screen and volume fades, the volume levels and the music crossfade.
#include "services/fade.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "headless_support.h"
#include "platform/harness.h"
#include "platform/platform.h"
#include "services/assets.h"
#include "services/music.h"
#include "services/settings.h"

namespace {

// Each test calls a fade once per simulated frame and checks what came out: overlay alphas parsed
// from a draw log, volume operations recorded for the pass, or the levels held in musicMix. The
// platform is started once and shared by the suite, so fadeCount, settings and musicMix carry over
// between tests, and each test sets the values it depends on before stepping.
class FadeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { startHeadlessPlatform(); }
  static void TearDownTestSuite() { GameLib_End(); }

  // The alpha of each overlay a screen fade draws, read back from the draw log.
  static std::vector<int> screenFadeAlphas(int frames, float from, float to, int& completedOn) {
    std::FILE* log = std::tmpfile();
    setDrawLog(log);
    // The fade's progress lives in this global, so a count left by an unfinished fade would shift
    // every alpha that follows.
    fadeCount = 0;
    completedOn = 0;
    // Five spare calls let a late completion show up as a wrong number; a fade that never
    // completes ends the loop with completedOn still 0.
    for (int call = 1; call <= frames + 5 && completedOn == 0; ++call)
      if (screenFade(frames, 1, from, to) == 1) completedOn = call;
    // Detach the log before reading it, so that no later drawing writes to a file that is about to
    // be closed.
    setDrawLog(nullptr);
    std::rewind(log);
    std::vector<int> alphas;
    char line[512];
    while (std::fgets(line, sizeof line, log)) {
      const std::string text = line;
      const auto at = text.find("\talpha:");
      // Skips the seven characters of the tab and label; stoi then stops at the first character
      // that is not part of the number.
      if (at != std::string::npos) alphas.push_back(std::stoi(text.substr(at + 7)));
    }
    std::fclose(log);
    return alphas;
  }

  // Volumes set on a sound during one call, from the pass's recorded sound operations.
  static std::vector<int> volumesOf(const std::string& name) {
    std::vector<int> out;
    for (const SoundOp& op : passSoundOps())
      if (op.op == "volume" && op.file == name) out.push_back(op.value);
    return out;
  }
};

TEST_F(FadeTest, ScreenFadeOpacitySequences) {
  int completedOn = 0;
  std::vector<int> a = screenFadeAlphas(60, 255.0f, 0.0f, completedOn);
  ASSERT_EQ(a.size(), 60u);
  EXPECT_EQ(completedOn, 60);
  // Each call moves 255 / 60 = 4.25 and the alpha is truncated: 255, 250.75, 246.5, 242.25.
  EXPECT_EQ((std::vector<int>{a[0], a[1], a[2], a[3]}), (std::vector<int>{255, 250, 246, 242}));
  // The completing call still draws, one step short of the target: 255 - 59 * 4.25 = 4.25.
  EXPECT_EQ(a.back(), 4);
  EXPECT_EQ(fadeCount, 0) << "a completed fade leaves the count at 0";

  a = screenFadeAlphas(30, 0.0f, 255.0f, completedOn);
  ASSERT_EQ(a.size(), 30u);
  EXPECT_EQ((std::vector<int>{a[0], a[1], a[2], a[3]}), (std::vector<int>{0, 8, 17, 25}));
  EXPECT_EQ(a.back(), 246);

  // The last alpha is from + (to - from) * (frames - 1) / frames, truncated. For 255 to 128 in 30
  // frames: 255 - 127 * 29 / 30 = 132.23, so 132.
  const struct {
    int frames;
    float from, to;
    int last;
  } table[] = {{30, 255, 0, 8},   {30, 255, 128, 132}, {30, 128, 0, 4},
               {30, 0, 128, 123}, {60, 0, 128, 125},   {60, 0, 255, 250}};
  for (const auto& row : table) {
    a = screenFadeAlphas(row.frames, row.from, row.to, completedOn);
    ASSERT_EQ(static_cast<int>(a.size()), row.frames);
    EXPECT_EQ(a.front(), static_cast<int>(row.from));
    EXPECT_EQ(a.back(), row.last) << row.frames << " frames from " << row.from << " to " << row.to;
  }
}

TEST_F(FadeTest, TwoSoundsFadeTogetherAndKeepTheirVolumes) {
  const int a = registerSilentSound("a.ogg");
  const int b = registerSilentSound("b.ogg");
  PlaySoundMem(a, PLAYTYPE_LOOP);
  PlaySoundMem(b, PLAYTYPE_LOOP);
  int doneA = 0, doneB = 0;
  // The two fades are interleaved within each frame, so progress shared between sounds would upset
  // the volumes or the completion frames.
  for (int frame = 1; frame <= 60; ++frame) {
    beginPassRecording(frame);
    if (volumeFade(60, 200.0f, 0.0f, a) == 1) doneA = frame;
    if (volumeFade(60, 90.0f, 0.0f, b) == 1) doneB = frame;
    if (frame == 1) {
      EXPECT_EQ(volumesOf("a.ogg"), std::vector<int>{200});
      EXPECT_EQ(volumesOf("b.ogg"), std::vector<int>{90});
    }
    if (frame == 2) {
      // 200 - 200 / 60 = 196.67, truncated.
      EXPECT_EQ(volumesOf("a.ogg"), std::vector<int>{196});
    }
  }
  EXPECT_EQ(doneA, 60);
  EXPECT_EQ(doneB, 60);
  EXPECT_EQ(CheckSoundMem(a), 0);
  EXPECT_EQ(CheckSoundMem(b), 0);
  // Each sound is back at its own starting volume for the next time it plays.
  EXPECT_EQ(soundVolume(a), 200);
  EXPECT_EQ(soundVolume(b), 90);
}

TEST_F(FadeTest, VolumeLevelsFromPercent) {
  // Levels are percent * 255 / 100 with the fraction dropped: 3 % gives 7.65, so 7.
  const struct { int percent, level; } table[] = {{0, 0}, {3, 7}, {10, 25}, {50, 127}, {100, 255}};
  for (const auto& row : table) {
    settings.bgmVolume = row.percent;
    settings.seVolume = row.percent;
    applyVolumes();
    EXPECT_EQ(musicMix.bgmLevel, row.level) << row.percent << " %";
    EXPECT_EQ(musicMix.seLevel, row.level) << row.percent << " %";
  }
}

TEST_F(FadeTest, CrossfadeReachesFullLevelInHalfASecondOrASecond) {
  for (int duration : {500, 1000}) {
    // Frame counts at 60 steps per second: 500 ms is 30 calls.
    const int frames = duration == 500 ? 30 : 60;
    musicMix.normalVolume = 255.0;
    musicMix.hurriedVolume = 0.0;
    musicMix.hurry = 1;
    // One call short of the full duration, so the checks below catch a crossfade that finishes
    // early.
    for (int i = 1; i < frames; ++i) crossfadeStep(0, 0, 255, duration);
    EXPECT_LT(musicMix.hurriedVolume, 255.0) << duration;
    EXPECT_GT(musicMix.normalVolume, 0.0) << duration;
    crossfadeStep(0, 0, 255, duration);
    EXPECT_EQ(musicMix.hurriedVolume, 255.0) << duration;
    EXPECT_EQ(musicMix.normalVolume, 0.0) << duration;
    musicMix.hurry = 0;
    for (int i = 0; i < frames; ++i) crossfadeStep(0, 0, 255, duration);
    EXPECT_EQ(musicMix.hurriedVolume, 0.0) << duration;
    EXPECT_EQ(musicMix.normalVolume, 255.0) << duration;
  }
  // A lowered target clamps the rising version at once.
  crossfadeStep(0, 0, 25, 500);
  // Normal volume stood at 255 with hurry at 0; a gradual step of about 8.5 would have left it far
  // above 25.
  EXPECT_EQ(musicMix.normalVolume, 25.0);
}

}  // namespace
