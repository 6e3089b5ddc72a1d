#pragma once
// Start-up, the main loop and shut-down.

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace replay {
struct Recording;
}

// What the command line can ask of a run besides playing normally.
struct RunOptions {
  int frames = 0;           // end after this pass (0: run until the player quits)
  std::vector<int> shotAt;  // passes whose back buffer is written as PNG before presenting
  std::string shotDir;
  std::FILE* trace = nullptr;     // one JSON line per pass
  std::optional<int> startScene;  // scene entered instead of Title when the boot scene hands over
  // Called before each raw input refresh with the number of the pass that will read it.
  std::function<void(int pass)> feedInput;
  // Every game of the play modes is written to the "replays" folder beside the save file.
  bool recordReplays = false;
  // A game to play back instead of playing: watched (the boot scene runs, then the game with
  // the viewer's controls), or checked as fast as possible without the boot scene and, unless
  // `replayDraw`, without drawing.
  const replay::Recording* replay = nullptr;
  bool replayCheck = false;
  bool replayDraw = false;
  std::string profilePath;  // the run's costs are written here at exit (empty: not collected)
  bool online = false;      // --host / --join: the online select follows the logo
};

// The whole run: start-up, the loop, shut-down. 0 after a normal run, -1 when start-up fails.
int runGame(const RunOptions& options);

// Pumps the platform, clears the back buffer and refreshes the raw input counters;
// 0 to go on, -1 to end the run.
int refreshFrame();

// Where the font file registered at boot is kept for its removal at shut-down.
extern std::string privateFontPath;
