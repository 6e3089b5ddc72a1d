#pragma once
// Hooks of the platform layer for the headless mode, replays, traces and tests.
// Game code does not use these; the entry point and the tools do.

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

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

// Every seed given to SRand passes through the hook, which returns the seed to use (replays
// record the seeds and give them back). nullptr removes it.
void setRandSeedHook(int (*hook)(int seed));

// The random generator's whole state, to be put back later (online play goes back in time).
struct RandomState {
  std::mt19937 engine;
};
void saveRandomState(RandomState& out);
void loadRandomState(const RandomState& in);

// Online play runs on the real clock even headless: GetNowCount and the frame pacer's waits
// follow the wall clock. Call it before the platform starts.
void useRealClock();

// While passes are run again after a correction, effects are not played (they were, or will
// not be, heard) and music that is already playing is not started over; stops and volume
// changes still apply, so the music ends as the corrected run leaves it.
void setSoundsReplaying(bool on);

// With drawing off every drawing operation (and the clearing of the back buffer) does nothing:
// the game's logic runs exactly as with it, only faster (replay checks).
void setDrawingEnabled(bool on);
bool drawingEnabled();

// Which joypads count as connected while an input script drives the input.
void setScriptedJoypads(bool pad1, bool pad2);

// Raw input fed by an input script; read by GetHitKeyStateAll / GetJoypadInputState.
void setScriptedInput(const std::uint8_t keys[256], std::uint32_t pad1, std::uint32_t pad2);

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
