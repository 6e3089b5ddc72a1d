// Millisecond clock, sleeping and the seeded random generator.
#include <SDL.h>

#include <cstdint>
#include <random>

#include "platform/platform.h"
#include "platform/platform_internal.h"
#ifdef __EMSCRIPTEN__
#include "platform/web.h"
#endif

namespace {
std::mt19937 g_random(0);
std::int64_t g_virtualNow = 0;  // headless: moves only when the game sleeps
bool g_realClock = false;
int (*g_seedHook)(int) = nullptr;
}  // namespace

void setRandSeedHook(int (*hook)(int seed)) { g_seedHook = hook; }

void resetVirtualClock(int start) { g_virtualNow = start; }

void advanceVirtualClock(int ms) {
  if (ms > 0) g_virtualNow += ms;
}

void useRealClock() { g_realClock = true; }

void saveRandomState(RandomState& out) { out.engine = g_random; }
void loadRandomState(const RandomState& in) { g_random = in.engine; }

int GetNowCount() {
  if (platformHeadless() && !g_realClock) return static_cast<int>(g_virtualNow & 0x7FFFFFFF);
  return static_cast<int>(SDL_GetTicks64() & 0x7FFFFFFF);
}

void sleepMilliseconds(int ms) {
  if (ms <= 0) return;
  if (platformHeadless() && !g_realClock) {
    advanceVirtualClock(ms);
    mixWithoutDevice();
#ifdef __EMSCRIPTEN__
    webTurn(ms);
#endif
    return;
  }
#ifdef __EMSCRIPTEN__
  webWait(ms);
#else
  SDL_Delay(static_cast<Uint32>(ms));
#endif
  // Headless on the real clock: the sounds move on with it.
  if (platformHeadless()) mixWithoutDevice();
}

int SRand(int seed) {
  if (g_seedHook) seed = g_seedHook(seed);
  g_random.seed(static_cast<std::uint32_t>(seed));
  return 0;
}

// Uniform 0..max inclusive; the scaling keeps the sequence the same on every standard library.
int GetRand(int max) {
  if (max <= 0) return 0;
  std::uint64_t x = g_random();
  return static_cast<int>((x * (static_cast<std::uint64_t>(max) + 1)) >> 32);
}
