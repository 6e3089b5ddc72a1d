#pragma once
// Moving toward a target: screen positions close a fixed fraction of the remaining distance
// each frame and snap to the target once within one pixel.

#include <cmath>

inline void approach(double& value, double target, double fraction) {
  if (std::fabs(target - value) > 1.0)
    value += (target - value) * fraction;
  else
    value = target;
}

// A held direction fires on its first frame and then every `period` frames, but not while the
// opposite direction is held.
inline bool fires(int count, int opposite, int period) { return count % period == 1 && opposite == 0; }
