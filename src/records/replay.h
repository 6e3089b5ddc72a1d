#pragma once
// Recording every game of the play modes into a replay file, and playing a replay back: in the
// window to watch it, or headless to check that the game still plays it the same way.
//
// A game follows from the values the mode reads when it starts, the seeds the random generator
// is given, and both players' logical buttons on every pass; the recorder keeps exactly those,
// and the player feeds them back in place of the devices.

#include <cstdint>
#include <string>

#include "board/versus_step.h"
#include "match/replay_file.h"

// ---- recording ---------------------------------------------------------------------------

// Games are recorded into the folder "replays" beside the save file unless this is off.
void setReplayRecording(bool on);

// The main loop's hooks, once per pass: before the scene runs (after the buttons are mapped)
// and after it. A game that ends (the scene leaves the mode) is written out.
void replayBeforeScene();
void replayAfterScene();
// At shut-down: a game still being played is written as far as it went.
void replayShutDown();

bool replayRecordingOn();
// Writes a recording made elsewhere (online matches, from their confirmed passes) into the
// folder as the recorder writes its own; `tag` is added to the file name after the mode.
void keepRecording(const replay::Recording& recording, const char* tag);

// The folder the games are recorded into: "replays" beside the save file.
std::string replaysFolder();

// The newest files kept in the folder, besides every file that set a best score.
constexpr int kReplaysKept = 50;

// ---- playback ----------------------------------------------------------------------------

enum class ReplayEnd { Running, Finished, WentApart };

struct ReplayPlayback {
  replay::Recording recording;
  std::uint32_t pass = 0;  // passes of the game played back so far
  std::size_t seed = 0;    // seeds handed out so far
  std::size_t check = 0;   // checks compared so far
  ReplayEnd end = ReplayEnd::Running;
  std::uint32_t apartAt = 0;  // first pass whose boards differ from the recording
  std::string apartWhy;
};

// Reads a replay file; false with a one-line reason.
bool loadReplay(const std::string& path, replay::Recording& out, std::string& error);

// Starts playing `recording` back: the mode's start-up values are put in place and the mode is
// entered at the next pass; from then on the hooks above feed the recorded buttons and seeds
// and compare the boards with the recorded check values.
void startReplayPlayback(const replay::Recording& recording);
const ReplayPlayback* replayPlayback();  // nullptr when nothing is played back
// Ends any playback (a run that plays normally after one that played a replay back).
void stopReplayPlayback();
// The buttons the devices gave on this pass before the recording replaced them (the viewer's
// own controls read these).
struct PlayerButtons;
const PlayerButtons& viewerButtons();

// The mode's name as the replay tools print it: "endless", "stage" or "versus".
const char* replayModeName(std::int32_t mode);
