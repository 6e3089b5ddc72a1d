/*
 * Records a play-mode game as its starting values, its random seeds and the buttons of each pass,
 * and plays such a recording back through the same game code. replayBeforeScene and
 * replayAfterScene bracket each scene step: in recording they open the game, append its passes and
 * close it; in playback they supply the recorded buttons and compare the boards with the recorded
 * checks. Both directions use the one random-seed hook, and playback takes precedence in the two
 * bracket functions. A playback ends as Finished or WentApart, and the first verdict stands.
 */
#include "records/replay.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "board/board.h"
#include "input/input.h"
#include "match/whole_file.h"
#include "platform/platform.h"
#include "platform/replaying.h"
#include "services/music.h"
#include "services/paths.h"
#include "services/scene_state.h"
#include "services/settings.h"

namespace fs = std::filesystem;

namespace {

bool isPlayMode(std::int32_t scene) { return scene == EndlessMode || scene == VersusMode || scene == StageMode; }

replay::PassButtons fromPlayers() {
  replay::PassButtons p{};
  for (int i = 0; i < 2; ++i) {
    const PlayerButtons& b = playerButtons[i];
    // This order is the layout of count, and toPlayers reads it back by position. Changing it on
    // one side alone would swap buttons, and changing it on both would alter the meaning of
    // recordings already saved.
    const std::int32_t counts[replay::kButtons] = {b.left, b.right, b.down, b.up, b.decide, b.cancel, b.pause};
    std::copy(counts, counts + replay::kButtons, p.count[i]);
  }
  return p;
}

void toPlayers(const replay::PassButtons& p) {
  for (int i = 0; i < 2; ++i) {
    const std::int32_t* c = p.count[i];
    playerButtons[i] = PlayerButtons{c[0], c[1], c[2], c[3], c[4], c[5], c[6]};
  }
}

// ---- recording ---------------------------------------------------------------------------

struct Recorder {
  // `on` is the wish to record, `active` a game being recorded. Turning `on` off in mid-game does
  // not stop the recording, since replayAfterScene looks at `active`.
  bool on = false;
  bool active = false;
  replay::Recording recording;
  replay::PassButtons previous{};
  std::int32_t stageBestAtStart = 0;
  std::int32_t endlessBestAtStart = 0;
};
Recorder g_recorder;

// Seeds come while the scene runs, before its pass is appended: the pass is the one underway.
int recordSeed(int seed) {
  // Passes count from 0: with 120 appended, the seed is filed under pass 120. The seed is returned
  // unchanged, so recording does not alter the game.
  if (g_recorder.active)
    g_recorder.recording.seeds.push_back({g_recorder.recording.passes(), static_cast<std::int32_t>(seed)});
  return seed;
}

// Runs before the mode's first step, while ModeState is still 0. The values taken here are the
// ones applySetup puts back, so a new field has to be added to both.
void beginRecording() {
  Recorder& r = g_recorder;
  r.active = true;
  r.recording = replay::Recording{};
  r.previous = replay::PassButtons{};
  replay::Setup& s = r.recording.setup;
  s.mode = SceneId;
  for (int i = 0; i < 2; ++i) {
    s.difficulty[i] = boards[i].difficulty;
    s.character[i] = matchSetup.character[i];
    s.lifeMax[i] = matchSetup.lifeMax[i];
    s.life[i] = boards[i].life;
    s.seed[i] = boards[i].seed;
  }
  s.musicPair = musicMix.currentPair;
  s.stageBest = settings.stageBest;
  s.endlessBest = settings.endlessBest;
  r.stageBestAtStart = settings.stageBest;
  r.endlessBestAtStart = settings.endlessBest;
  setRandSeedHook(recordSeed);
}

std::string timeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

// Keeps the newest files and every file that set a best score; the names sort by time.
void pruneReplays(const fs::path& folder) {
  std::error_code ec;
  std::vector<fs::path> plain;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    const fs::path& p = entry.path();
    if (p.extension() != ".kbr" || !entry.is_regular_file(ec)) continue;
    // Matches anywhere in the name, so a numbered "-best-2" is kept as well.
    if (p.stem().string().find("-best") != std::string::npos) continue;
    plain.push_back(p);
  }
  if (plain.size() <= static_cast<std::size_t>(kReplaysKept)) return;
  std::sort(plain.begin(), plain.end());
  // The oldest names come first. Were the limit 20, 23 plain files would lose indices 0 to 2.
  // Adding to i avoids subtracting unsigned sizes.
  for (std::size_t i = 0; i + kReplaysKept < plain.size(); ++i) fs::remove(plain[i], ec);
}

// The replay is written beside the save file, whole or not at all, so a full disk or an
// unwritable folder loses the replay and nothing else.
void writeRecording(const replay::Recording& recording, const char* tag = "") {
  makeUserFilesFolder();
  const fs::path folder = replaysFolder();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    platformLog("cannot keep the replay: cannot make %s: %s", folder.c_str(), ec.message().c_str());
    return;
  }
  const std::vector<std::uint8_t> bytes = replay::encode(recording);
  std::string base =
      timeStamp() + "-" + replayModeName(recording.setup.mode) + tag + (recording.newBest ? "-best" : "");
  fs::path target = folder / (base + ".kbr");
  // Games that end within the same second would share a name, so later ones get "-2", "-3" and so
  // on; the search stops at "-999".
  for (int n = 2; fs::exists(target, ec) && n < 1000; ++n) target = folder / (base + "-" + std::to_string(n) + ".kbr");
  if (bytes.empty() || !writeFileWhole(target.string(), bytes.data(), bytes.size())) {
    platformLog("cannot keep the replay %s: %s", target.c_str(),
                bytes.empty() ? "nothing to write" : std::strerror(errno));
    return;
  }
  pruneReplays(folder);
}

void finishRecording() {
  Recorder& r = g_recorder;
  if (!r.active) return;
  r.active = false;
  setRandSeedHook(nullptr);
  replay::Recording& rec = r.recording;
  for (int i = 0; i < 2; ++i) {
    rec.finalScore[i] = boards[i].score;
    rec.finalLife[i] = boards[i].life;
  }
  // The settings hold the best scores as the game left them, so a rise over the values at the
  // start means this game set one.
  rec.newBest = settings.stageBest > r.stageBestAtStart || settings.endlessBest > r.endlessBestAtStart;
  // Checks the last pass even when it falls between intervals. If it falls on one,
  // replayAfterScene has already added the same check, and playback accepts two for one pass.
  if (rec.passes() > 0) rec.checks.push_back({rec.passes() - 1, boardsCheckValue()});
  writeRecording(rec);
  rec = replay::Recording{};
}

// ---- playback ----------------------------------------------------------------------------

bool g_playing = false;
ReplayPlayback g_playback;
std::unique_ptr<replay::ButtonReader> g_reader;
PlayerButtons g_viewer;  // the first player's own buttons: the viewer steers the playback

void wentApart(const std::string& why) {
  // Once the game has diverged, further differences follow from the first, so only that one is
  // kept.
  if (g_playback.end != ReplayEnd::Running) return;
  g_playback.end = ReplayEnd::WentApart;
  g_playback.apartAt = g_playback.pass;
  g_playback.apartWhy = why;
}

// The game gets the recorded seeds in their order, whatever its clock says now.
int playbackSeed(int seed) {
  ReplayPlayback& p = g_playback;
  // Seeds are matched by order, not by their recorded pass. When they run out, the game keeps its
  // own seed and can go on running.
  if (p.seed >= p.recording.seeds.size()) {
    wentApart("the game drew a seed the recording does not have");
    return seed;
  }
  return p.recording.seeds[p.seed++].value;
}

void applySetup(const replay::Setup& s) {
  for (int i = 0; i < 2; ++i) {
    // Values from the file are brought into range: a difficulty of 6 becomes 2, a character
    // outside 0 to 9 becomes 0, and so does a music pair outside 0 to 4.
    boards[i].difficulty = static_cast<std::uint8_t>(s.difficulty[i] & 3);
    matchSetup.character[i] =
        static_cast<std::uint8_t>(s.character[i] >= 0 && s.character[i] < 10 ? s.character[i] : 0);
    matchSetup.lifeMax[i] = s.lifeMax[i];
    boards[i].life = s.life[i];
    boards[i].seed = s.seed[i];
  }
  musicMix.currentPair = s.musicPair >= 0 && s.musicPair < 5 ? s.musicPair : 0;
  settings.stageBest = s.stageBest;
  settings.endlessBest = s.endlessBest;
  SceneId = s.mode;
  // The mode starts from its first state, the same point at which beginRecording took the values.
  ModeState = 0;
}

}  // namespace

void setReplayRecording(bool on) { g_recorder.on = on; }

bool replayRecordingOn() { return g_recorder.on; }

void keepRecording(const replay::Recording& recording, const char* tag) { writeRecording(recording, tag); }

std::string replaysFolder() {
  const std::string& user = userFilesFolder();
  return ((user.empty() ? fs::path(".") : fs::path(user)) / "replays").string();
}

void replayBeforeScene() {
  if (g_playing) {
    ReplayPlayback& p = g_playback;
    // Saved before toPlayers overwrites it, and also after the playback has ended, so the viewer
    // can still steer.
    g_viewer = playerButtons[0];
    // The recorded buttons drive the game; the viewer's own joypads coming and going do not.
    padUnplugged[0] = padUnplugged[1] = 0;
    if (p.end != ReplayEnd::Running) return;
    // Catches a recording without passes; any other is closed by replayAfterScene after its last
    // pass.
    if (p.pass >= p.recording.passes()) {
      p.end = ReplayEnd::Finished;
      return;
    }
    toPlayers(g_reader->next());
    return;
  }
  if (!g_recorder.on) return;
  // Requiring ModeState 0 means that recording switched on in mid-game waits for the next game.
  if (!g_recorder.active && isPlayMode(SceneId) && ModeState == 0) beginRecording();
}

void replayAfterScene() {
  if (g_playing) {
    ReplayPlayback& p = g_playback;
    if (p.end != ReplayEnd::Running) return;
    const std::vector<replay::Check>& checks = p.recording.checks;
    // Checks have to be in ascending order of pass: one for a pass already gone by would hold up
    // those after it.
    while (p.check < checks.size() && checks[p.check].pass == p.pass) {
      if (checks[p.check].value != boardsCheckValue()) wentApart("the boards differ from the recording");
      ++p.check;
    }
    // Advanced after the checks, so apartAt names the pass whose boards differed. A difference in
    // the final scores is instead reported with apartAt equal to the number of passes.
    ++p.pass;
    if (p.end == ReplayEnd::Running && p.pass == p.recording.passes()) {
      for (int i = 0; i < 2; ++i)
        if (boards[i].score != p.recording.finalScore[i] || boards[i].life != p.recording.finalLife[i])
          wentApart("the final scores differ from the recording");
      if (p.end == ReplayEnd::Running) p.end = ReplayEnd::Finished;
    }
    return;
  }
  Recorder& r = g_recorder;
  if (!r.active) return;
  // The buttons as the scene took them: a joypad that went away reads as its player's pause
  // press once the mode has taken it so (see pausePressed).
  r.recording.append(fromPlayers(), r.previous);
  const std::uint32_t passes = r.recording.passes();
  // The count is one ahead of the index: with an interval of 60, the 60th pass stores a check for
  // pass 59.
  if (passes % replay::kCheckInterval == 0) r.recording.checks.push_back({passes - 1, boardsCheckValue()});
  // The game ends when the scene leaves the mode: to the menu, or to the title after the credits.
  if (SceneId != r.recording.setup.mode) finishRecording();
}

void replayShutDown() {
  // A game cut short by the program's end is still written, with the scores and lives it had
  // reached.
  if (g_recorder.active) finishRecording();
  if (g_playing) setRandSeedHook(nullptr);
}

bool loadReplay(const std::string& path, replay::Recording& out, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[1 << 16];
  bool tooLarge = false;
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart below,
  // before fclose. The size is tested after each block, so an oversized file is not read to its
  // end.
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) {
    bytes.insert(bytes.end(), buffer, buffer + n);
    if (bytes.size() > replay::kMaxBodyBytes + replay::kHeaderSize) {
      tooLarge = true;
      break;
    }
  }
  const bool readError = std::ferror(file) != 0;
  std::fclose(file);
  if (readError || tooLarge) {
    error = path + (tooLarge ? ": too large for a replay file" : ": cannot be read");
    return false;
  }
  std::string why;
  if (!replay::decode(bytes.data(), bytes.size(), out, why)) {
    error = path + ": " + why;
    return false;
  }
  // applySetup writes this mode straight into SceneId, so anything but a play mode is turned away
  // here.
  if (!isPlayMode(out.setup.mode)) {
    error = path + ": the replay is of no known mode";
    return false;
  }
  return true;
}

void startReplayPlayback(const replay::Recording& recording) {
  g_playing = true;
  g_playback = ReplayPlayback{};
  g_playback.recording = recording;
  // Built on the stored copy, because the caller's recording may not live as long as the playback.
  g_reader = std::make_unique<replay::ButtonReader>(g_playback.recording);
  applySetup(recording.setup);
  setRandSeedHook(playbackSeed);
}

// Stays non-null after the playback has finished or gone apart, so the result can be read until
// stopReplayPlayback.
const ReplayPlayback* replayPlayback() { return g_playing ? &g_playback : nullptr; }

void stopReplayPlayback() {
  // The hook may belong to the recorder, so it is cleared only when a playback had set it.
  if (g_playing) setRandSeedHook(nullptr);
  g_playing = false;
  g_reader.reset();
}

const PlayerButtons& viewerButtons() { return g_viewer; }

const char* replayModeName(std::int32_t mode) {
  switch (mode) {
    case EndlessMode:
      return "endless";
    case StageMode:
      return "stage";
    case VersusMode:
      return "versus";
    default:
      return "unknown";
  }
}
