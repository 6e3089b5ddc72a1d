// Fuzz target: a sound effect file as LoadSoundMem reads a WAV file, through the platform's
// own loading. A damaged file gives a failed handle (-1); one that loads is played once and
// looping, mixed for a while at a few volumes, then freed.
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
  g_path = fuzz::scratchPath(".wav");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!fuzz::writeFile(g_path, data, size)) return 0;
  SetCreateSoundDataType(SOUNDDATA_MEMORY);
  const int handle = LoadSoundMem(g_path.c_str());
  if (handle == 0 || handle < -1) __builtin_trap();
  if (handle > 0) {
    PlaySoundMem(handle, PLAYTYPE_BACK, 1);
    ScreenFlip();  // starts the sounds of the frame
    mixForTest(g_mix.data(), 4096);
    ChangeVolumeSoundMem(7, handle);
    SetLoopPosSoundMem(10, handle);
    PlaySoundMem(handle, PLAYTYPE_LOOP, 1);
    ScreenFlip();
    for (int i = 0; i < 4; ++i) mixForTest(g_mix.data(), 4096);
    StopSoundMem(handle);
  }
  InitSoundMem();
  return 0;
}
