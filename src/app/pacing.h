#pragma once
// Holds the game at 60 frames per second: frames are released on 16 ms slots inside
// windows of 60 frames, and each window starts 1000 ms after the previous one.

#include <cstdint>

struct FramePacer {
  std::int32_t windowFrame;    // 0..59, index of the current frame in its window
  std::int32_t windowStart;    // clock value at the end of the pacing of the window's frame 0
  std::int32_t lastFrameTime;  // clock value at the end of the previous pacing; 0 = none yet
};

extern FramePacer framePacer;

// Sleeps until this frame's slot; called once per pass, before the back buffer is presented.
void paceFrame();
