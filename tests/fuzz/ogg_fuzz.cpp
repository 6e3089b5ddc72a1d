// Fuzz target: a music file as LoadSoundMem reads an Ogg Vorbis file, through the platform's
// own loading, both ways the game loads one: streamed from the file while it plays (the music)
// and decoded into memory. A damaged file gives a failed handle (-1); one that loads is played
// looping from a loop point and mixed for a while, which decodes it as it streams.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {
std::string g_path;
std::vector<float> g_mix(2 * 4096);
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::startHeadlessPlatform();
  g_path = fuzz::scratchPath(".ogg");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!fuzz::writeFile(g_path, data, size)) return 0;
  for (int type : {SOUNDDATA_STREAM, SOUNDDATA_MEMORY}) {
    SetCreateSoundDataType(type);
    const int handle = LoadSoundMem(g_path.c_str());
    if (handle == 0 || handle < -1) __builtin_trap();
    if (handle > 0) {
      // The loop point comes from the input's last byte (0 to 10 s), so that it can lie
      // anywhere in a file, or past what a damaged file really holds.
      SetLoopPosSoundMem(data[size - 1] * 40, handle);
      PlaySoundMem(handle, PLAYTYPE_LOOP, 1);
      ScreenFlip();
      for (int i = 0; i < 6; ++i) mixForTest(g_mix.data(), 4096);
      StopSoundMem(handle);
    }
    InitSoundMem();
  }
  SetCreateSoundDataType(SOUNDDATA_MEMORY);
  return 0;
}
