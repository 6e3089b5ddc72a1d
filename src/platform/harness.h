#pragma once
// Hooks of the platform layer for the headless mode, traces, draw logs and tests: used by the
// entry point and the frame's recordings (src/app), the tools and the tests. What replays,
// input scripts and online play need of the platform is in replaying.h.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/replaying.h"

struct PlatformConfig {
  bool headless = false;       // no window, no audio device, virtual clock
  int clockStart = 0;          // first value of the virtual clock
  std::string audioOut;        // headless only: WAV file of the mixed output
  bool scriptedInput = false;  // real devices are ignored; setScriptedInput() feeds the state
  bool joypads = false;        // tests: headless, yet joypads are read from SDL (virtual joysticks)
  std::string failOperation;   // tests: this start-up operation reports failure (e.g. "SetGraphMode")
};

// Must be called before GameLib_Init (and may be called by tests at any time before it).
void platformConfigure(const PlatformConfig& config);
bool platformHeadless();

// Virtual clock (headless): current value and manual advance (tests).
void advanceVirtualClock(int ms);

// Tests: joypadButtonName answers for joypad `inputType` as for a game controller of this
// family, whatever is connected; ControllerFamily::None ends the pretence.
enum class ControllerFamily { None, Xbox, PlayStation, Nintendo };
void pretendJoypadFamily(int inputType, ControllerFamily family);

// Recording of the current pass, for --trace and --draw-log.
struct SoundOp {
  std::string op;    // "play", "stop" or "volume"
  std::string file;  // the sound's file name as loaded, e.g. "se9.wav"
  int value;         // play type for "play", volume for "volume", 0 for "stop"
};
void beginPassRecording(int pass);  // clears the pass's records
const std::vector<SoundOp>& passSoundOps();
int passDrawCount();
void setDrawLog(std::FILE* file);  // nullptr: no draw log

// The 800 x 600 back buffer as 0xAARRGGBB pixels, row by row.
const std::uint32_t* backBufferPixels();
bool saveBackBufferPng(const char* path);

// The volume (0..255) last set on a sound; -1 for a bad handle.
int soundVolume(int handle);

// Name of a loaded image or sound (its file name without folders); "" for a bad handle.
std::string imageName(int handle);
std::string soundName(int handle);

// An image made from 0xAARRGGBB pixels, as if loaded from a file of that name (tests, tools).
int createImageFromPixels(const std::uint32_t* pixels, int width, int height, const char* name);

// A sound with a name and no samples, for programs that run the game without data.
int registerSilentSound(const char* name);

// Without an audio device: mixes the samples due up to the clock's current time.
void mixWithoutDevice();
// The run ends as if the window had been closed.
void requestPlatformClose();

// Tests: mixes `frames` frames of every playing sound into `out` (interleaved stereo).
void mixForTest(float* out, int frames);
