#pragma once
// What replays, input scripts and online play need of the platform: the random generator's
// seeds and whole state, drawing and effects switched off while passes run again, the real
// clock for a session with another machine, and raw input fed from a script.

#include <cstdint>
#include <random>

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
