#include "app/pacing.h"

#include "platform/platform.h"

FramePacer framePacer{};

namespace {
// Waits are computed in 64 bits: the clock runs up to 2^31 - 1 and the slot arithmetic must
// not overflow near the top.
constexpr std::int64_t kLongestWait = 1000;
}  // namespace

void paceFrame() {
  FramePacer& p = framePacer;
  std::int64_t now = GetNowCount();
  std::int64_t wait = 0;
  if (p.windowFrame != 0) {
    wait = static_cast<std::int64_t>(p.windowStart) + 16 * static_cast<std::int64_t>(p.windowFrame) - now;
  } else if (p.lastFrameTime != 0) {
    wait = static_cast<std::int64_t>(p.windowStart) + 1000 - now;
  }
  // The clock wraps to 0 after about 24.8 days and never runs backwards otherwise. When it
  // has, the window's slots mean nothing: start a new window with this frame instead of
  // sleeping for days.
  if (now < p.windowStart || wait > kLongestWait) {
    wait = 0;
    p.windowFrame = 0;
  }
  if (wait > 0) sleepMilliseconds(static_cast<int>(wait));
  now = GetNowCount();
  if (p.windowFrame == 0) p.windowStart = static_cast<std::int32_t>(now);
  p.lastFrameTime = static_cast<std::int32_t>(now);
  p.windowFrame = (p.windowFrame + 1) % 60;
}
