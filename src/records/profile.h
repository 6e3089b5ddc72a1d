#pragma once
// The run's costs for --profile: each pass's time by scene (and by mode state inside the play
// modes), the computer players' share of the passes they played, the boot's loading steps and
// the peak resident memory, written as one JSON object
// at exit. A pass is timed from the start of the input refresh that prepares it to the end
// of its presentation, without the frame pacer's wait.

#include <cstdint>
#include <string>

// Turns the collection of pass times on (off by default: nothing is timed then).
void profileEnable();
bool profileEnabled();

// Marks in the main loop, in this order within a pass.
void profileRefreshBegins();  // before refreshFrame, which prepares the next pass
void profilePauseBegins();    // before paceFrame: from here the time is not the pass's own
void profilePauseEnds();      // after paceFrame (and after a screenshot the harness wrote)
// After the presentation: closes the pass, charged to the scene (and mode state) it ran.
void profilePassEnds(std::int32_t scene, std::int32_t modeState, int draws);

// The processor time the computer players took in one pass (both sides together), for the
// passes in which one of them stepped. Recorded only while collection is on.
void profileComputerPass(double ms);
// The main thread's own processor time in milliseconds, for timing a part of a pass.
double profileThreadCpuMs();

// Boot loading steps, in milliseconds of wall time. Recorded whether or not collection is on.
struct BootCosts {
  double picturesMs = 0.0;  // from the start of picture decoding until every picture was ready
  double soundsMs = 0.0;
  double fontsMs = 0.0;
  double totalMs = 0.0;  // from the start of loading until every asset was ready
  double waitMs = 0.0;   // how long the hand-over frame waited for decoding still running
};
extern BootCosts bootCosts;

// Monotonic wall time in milliseconds, for the boot's own measurements.
double profileNowMs();

// The peak resident memory of the process so far, in KiB.
long peakResidentKb();

// The JSON object of the run so far.
std::string profileJson();
bool writeProfile(const std::string& path);
