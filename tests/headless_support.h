#pragma once
// The headless platform most tests run on, and what it recorded.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/harness.h"
#include "platform/platform.h"

// Starts the platform with no window and no audio device, on the virtual clock.
inline void startHeadlessPlatform() {
  PlatformConfig config;
  config.headless = true;
  platformConfigure(config);
  ASSERT_EQ(GameLib_Init(), 0);
}

// The sounds started since the last beginPassRecording, by file name.
inline std::vector<std::string> playedSounds() {
  std::vector<std::string> names;
  for (const SoundOp& op : passSoundOps())
    if (op.op == "play") names.push_back(op.file);
  return names;
}
