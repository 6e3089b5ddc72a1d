#pragma once
// Before a run with a window: the game's data archives must be there. Without them the game
// would only show a black window, so it says where it looked and how to get the data instead.

#include <string>

// The archives a run needs, relative to the data folder (the working folder once the game's
// places are settled).
constexpr const char* kDataArchives[3] = {"dat/kubelo_a.pak", "dat/kubelo_b.pak", "dat/kubelo_c.pak"};

// The message for a data folder without its archives, in the run's language; empty when every
// archive is there.
std::string missingDataMessage();
