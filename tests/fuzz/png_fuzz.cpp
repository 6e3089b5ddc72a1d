// Fuzz target: a picture file as LoadGraph reads it, through the platform's own loading. A
// damaged file gives a failed handle (-1); one that loads is drawn plainly, scaled, turned,
// stretched and blended, then freed.
#include <cstdint>
#include <string>

#include "fuzz_support.h"

namespace {
std::string g_path;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::startHeadlessPlatform();
  g_path = fuzz::scratchPath(".png");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!fuzz::writeFile(g_path, data, size)) return 0;
  const int handle = LoadGraph(g_path.c_str());
  if (handle == 0 || handle < -1) __builtin_trap();  // a load gives a handle or -1
  if (handle > 0) {
    DrawGraph(-5, 7, handle, 1);
    DrawRotaGraph(400, 300, 2.5, 0.7, handle, 1, 1);
    SetDrawBlendMode(BLEND_ALPHA, 128);
    DrawRotaGraph(3, 590, 0.5, -2.0, handle, 0, 0);
    SetDrawBlendMode(BLEND_ADD, 200);
    DrawModiGraph(10, 10, 700, 40, 650, 500, 20, 580, handle, 1);
    DrawGraph(790, 595, handle, 0);
    SetDrawBlendMode(BLEND_NONE, 0);
  }
  InitGraph();
  return 0;
}
