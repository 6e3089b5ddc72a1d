// Damaged pictures and sounds, as the fuzz targets found them: each gives a failed handle (-1)
// and the game goes on; a whole file of the same kind still loads.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "headless_support.h"
#include "platform/harness.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// A PCM WAV file: 16-bit samples at `rate` Hz, `dataBytes` bytes of a gentle ramp.
Bytes wav(std::uint32_t rate, std::uint16_t channels, std::uint32_t dataBytes) {
  Bytes b = {'R', 'I', 'F', 'F'};
  put32(b, 36 + dataBytes);
  for (char c : std::string("WAVEfmt ")) b.push_back(static_cast<std::uint8_t>(c));
  put32(b, 16);
  put16(b, 1);
  put16(b, channels);
  put32(b, rate);
  put32(b, rate * channels * 2);
  put16(b, static_cast<std::uint16_t>(channels * 2));
  put16(b, 16);
  for (char c : std::string("data")) b.push_back(static_cast<std::uint8_t>(c));
  put32(b, dataBytes);
  for (std::uint32_t i = 0; i < dataBytes; ++i) b.push_back(static_cast<std::uint8_t>(i / 7));
  return b;
}

// Caps the process's address space at what it maps now plus `headroom` bytes, so that an
// allocation of what a damaged header announces fails instead of passing unseen.
void capAddressSpace(std::size_t headroom) {
  std::ifstream status("/proc/self/status");
  std::string line;
  std::size_t mappedKb = 0;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) mappedKb = std::stoull(line.substr(7));
  const rlim_t cap = static_cast<rlim_t>(mappedKb) * 1024 + headroom;
  const rlimit limit{cap, cap};
  if (mappedKb == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
}

class DamagedMediaTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { startHeadlessPlatform(); }

  void SetUp() override {
    dir = fs::temp_directory_path() / ("kubelo_media_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    SetCreateSoundDataType(SOUNDDATA_MEMORY);
  }
  void TearDown() override {
    InitSoundMem();
    InitGraph();
    fs::remove_all(dir);
  }

  std::string file(const std::string& name, const Bytes& bytes) {
    const fs::path path = dir / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  fs::path dir;
};

TEST_F(DamagedMediaTest, WaveFilesWithoutSamplesOrWithAbsurdRatesAreRefused) {
  EXPECT_GT(LoadSoundMem(file("whole.wav", wav(22050, 1, 4000)).c_str()), 0);
  // No samples at all: the loader once copied nothing into nowhere (undefined behaviour).
  EXPECT_EQ(LoadSoundMem(file("empty.wav", wav(22050, 2, 0)).c_str()), -1);
  // Less than one stereo frame once converted.
  EXPECT_EQ(LoadSoundMem(file("crumb.wav", wav(44100, 1, 1)).c_str()), -1);
  // A rate of 1 Hz would turn 200 KB into about 35 GB of samples at the mixer's rate.
  EXPECT_EQ(LoadSoundMem(file("slow.wav", wav(1, 2, 200000)).c_str()), -1);
  EXPECT_EQ(LoadSoundMem(file("slower.wav", wav(3, 1, 1u << 20)).c_str()), -1);
}

TEST_F(DamagedMediaTest, AWaveFileAnnouncingMoreThanItHoldsPlaysWhatItHolds) {
  // 4 KB of samples whose header announces almost 4 GB: the loader once had SDL allocate all
  // of it. The samples that are there load; nothing near the announced size is allocated.
  Bytes cut = wav(44100, 2, 4000);
  cut[40] = 0xEC, cut[41] = 0x13, cut[42] = 0x00, cut[43] = 0xFF;
  const int handle = LoadSoundMem(file("cut.wav", cut).c_str());
  EXPECT_GT(handle, 0);
  EXPECT_EQ(CheckSoundMem(handle), 0);
  Bytes riff = wav(44100, 1, 4000);
  riff[4] = riff[5] = riff[6] = riff[7] = 0xFF;
  EXPECT_GT(LoadSoundMem(file("riff.wav", riff).c_str()), 0);
}

TEST_F(DamagedMediaTest, AnnouncedSizesAreNeverAllocatedWithOrWithoutTheRiffHeader) {
  // SDL also reads a file that starts straight at "WAVE"; the fuzzer found such a file
  // announcing 2.8 GB of samples in 38 bytes. Under an address space with 512 MB to spare,
  // both forms load what they hold, so neither allocated what it announced.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Bytes riffed = wav(44100, 2, 4000);
  riffed[40] = 0xC8, riffed[41] = 0xB4, riffed[42] = 0xCD, riffed[43] = 0xA9;
  const Bytes bare(riffed.begin() + 8, riffed.end());
  const std::string riffedPath = file("riffed.wav", riffed), barePath = file("bare.wav", bare);
  EXPECT_EXIT(
      {
        capAddressSpace(std::size_t{512} << 20);
        const bool loaded = LoadSoundMem(riffedPath.c_str()) > 0 && LoadSoundMem(barePath.c_str()) > 0;
        std::_Exit(loaded ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(DamagedMediaTest, LoopingMusicWhoseLoopPointLiesPastItsSamplesStops) {
  // One second of Vorbis whose last page claims 100 million samples (its checksum made to
  // match): the decoder seeks to the loop point without complaint and then reads nothing.
  // The mixer once wrapped, sought and read nothing again forever, holding the audio lock.
  SetCreateSoundDataType(SOUNDDATA_STREAM);
  const int music = LoadSoundMem(KUBELO_TEST_SOURCE_DIR "/media/claims_more_than_it_holds.ogg");
  SetCreateSoundDataType(SOUNDDATA_MEMORY);
  ASSERT_GT(music, 0);
  SetLoopPosSoundMem(5000, music);
  PlaySoundMem(music, PLAYTYPE_LOOP);
  ScreenFlip();  // sounds start when the frame is presented
  std::vector<float> out(2 * 4410);
  for (int block = 0; block < 20; ++block) mixForTest(out.data(), 4410);
  EXPECT_EQ(CheckSoundMem(music), 0) << "the music ends where its samples end";
}

TEST_F(DamagedMediaTest, ChainedMusicWhoseLinksDifferInChannelsPlaysEveryLink) {
  // Two Vorbis streams one after the other, stereo then mono: the second link's samples come
  // with one channel. The player once read a second channel there, past the decoder's buffer;
  // and decoding into memory stopped at the end of the first link.
  const char* path = KUBELO_TEST_SOURCE_DIR "/media/stereo_then_mono_links.ogg";
  for (int type : {SOUNDDATA_STREAM, SOUNDDATA_MEMORY}) {
    SCOPED_TRACE(type == SOUNDDATA_STREAM ? "streamed" : "decoded into memory");
    SetCreateSoundDataType(type);
    const int music = LoadSoundMem(path);
    ASSERT_GT(music, 0);
    PlaySoundMem(music, PLAYTYPE_BACK);
    ScreenFlip();
    std::vector<float> out(2 * 4410);
    float loudestLate = 0.0f;
    for (int block = 0; block < 4; ++block) {
      mixForTest(out.data(), 4410);
      // The mono link (the second 0.15 s) is heard on both sides.
      if (block >= 2)
        for (std::size_t i = 0; i < out.size(); i += 2) loudestLate = std::max({loudestLate, out[i], out[i + 1]});
    }
    EXPECT_EQ(CheckSoundMem(music), 0);
    EXPECT_GT(loudestLate, 0.0f);
    InitSoundMem();
  }
}

}  // namespace
