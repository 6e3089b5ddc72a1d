// Entry point: reads the command line (options for tests, replays and recordings; a plain
// start runs the game as the player knows it), then runs the game from its data folder.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/data_check.h"
#include "app/frame.h"
#include "app/trace.h"
#include "board/board.h"
#include "cpu/cpu.h"
#include "input/game_input_script.h"
#include "modes/bots.h"
#include "net/enet_transport.h"
#include "online/online.h"
#include "online/test_hooks.h"
#include "platform/harness.h"
#include "platform/platform.h"
#include "records/replay.h"
#include "services/paths.h"
#include "services/scene_state.h"
#include "services/settings.h"
#include "services/texts.h"
#include "services/user_settings.h"
#include "services/version.h"

namespace {

// Printed whole by --help. The ranges and defaults in it are typed out by hand, so a change to the
// option loop in main, to CPU_LEVELS or to net::kMaxDelay needs the same change here.
constexpr const char* kUsage =
    "usage: kubelo [OPTION]...\n"
    "Kubelo (クベロ), a falling-block puzzle game. Without options the game starts as players know it.\n"
    "\n"
    "Keys (the options change them; joypad 1 serves player 1 when the options switch it on):\n"
    "  player 1   arrows move, Z confirm / rotate clockwise, X cancel / rotate back, Space pause\n"
    "  player 2   J L K move, I up, U confirm / rotate clockwise, O cancel / rotate back, P pause;\n"
    "             joypad 2. On the character select player 2's confirm key takes the second side\n"
    "             from the CPU, player 1's pause key gives it back.\n"
    "\n"
    "  --help                 print this help and the places this run uses, then exit\n"
    "  --version              print the version and exit\n"
    "  --lang ja|en           the language of this run (the options keep a choice otherwise)\n"
    "  --save FILE            keep the save file in FILE, and the settings file\n"
    "                         kubelo-settings.toml and the replays folder beside it\n"
    "  --replay FILE          watch a recorded game; with --headless, check it plays the same\n"
    "\n"
    "Online play (the game's settings file keeps the name the other player sees, [net] name):\n"
    "  --host PORT            host an online match on UDP PORT (0: any free port)\n"
    "  --join HOST:PORT       join a match hosted there\n"
    "  --server HOST:PORT     meet through the match server there, with one of:\n"
    "    --room CODE          play in the room CODE, made by the first to arrive (\"\": a new one)\n"
    "    --watch CODE         watch the matches of the room CODE\n"
    "    --quick              a quick match: wait for a player of similar rating (rated)\n"
    "  --net-stay             after a session started by --host, --join or --server the game\n"
    "                         goes on at its online menu (otherwise it ends)\n"
    "  --name NAME            the name others see for this run (up to 16 characters, no < > &\n"
    "                         \" ' ` \\); the settings file's, else the login name, otherwise\n"
    "  --identity FILE        the key that proves who you are to match servers, instead of\n"
    "                         kubelo-identity.key beside the settings file (made when missing)\n"
    "  --net-delay N          the most input delay the game may choose from the link, in\n"
    "                         passes, 0 to 8 (default 6, or the settings file's\n"
    "                         [net] input_delay_max)\n"
    "  --net-delay-fixed N    always this input delay, 0 to 8 (as [net] input_delay = N)\n"
    "  --net-stats FILE       at exit, the session's figures as JSON\n"
    "  --net-loopback-only    online play reaches this machine only (tests, soak)\n"
    "  With --bot LEVEL the CPU plays the local side and makes its choices there.\n"
    "  Tests: --net-test-flip PASS changes a cell of board 1 at that pass on this side only;\n"
    "  --net-test-life LIFE has a CPU host start its matches at that life;\n"
    "  --net-test-hello protocol=N|version=TEXT|rules=N changes what this side announces.\n"
    "\n"
    "Tests and recordings:\n"
    "  --headless             no window and no audio device; a virtual clock\n"
    "  --frames N             end after pass N through the normal shut-down\n"
    "  --input FILE           play an input script; real devices are ignored\n"
    "  --shot-at F1,F2,...    write the screen of these passes as PNG files...\n"
    "  --shot-dir DIR         ...into DIR\n"
    "  --trace FILE           one JSON object per pass\n"
    "  --trace-cells          with --trace: each board's pieces and cells too\n"
    "  --draw-log FILE        one line per drawing operation\n"
    "  --audio-out FILE       with --headless: the mixed audio as a WAV file\n"
    "  --clock-start MS       the virtual clock's first value\n"
    "  --start-scene N        go to scene N instead of the title after the logo\n"
    "  --draw                 with --replay and --headless: draw while checking (slower)\n"
    "  --bot LEVEL            the CPU (level 0 to 4) plays for player 1 in every mode\n"
    "  --bot2 LEVEL           ...and for player 2\n"
    "  --profile FILE         at exit, the run's costs as JSON: pass times by scene, boot, memory\n"
    "\n"
    "Exit status: 0; 1 when a run with a window finds no data; 2 for a malformed option or an online\n"
    "start that failed; "
    "a checked replay: 3 when the game went apart from the recording,\n"
    "2 for a damaged file.\n";

constexpr const char* kLicenceNote =
    "Free software under the MIT licence; the font in dat/kubelo_c.pak is under the Apache\n"
    "License 2.0. There is no warranty, to the extent permitted by law.\n";

void printHelp() {
  std::fputs(kUsage, stdout);
  std::printf("\n%s", describeGamePlaces().c_str());
}

// Ends the program at once with status 2. Being noreturn, it lets its callers go on as if the
// value were good, with no return of their own after it; the value lambda in main relies on that.
[[noreturn]] void usageError(const std::string& message) {
  std::fprintf(stderr, "kubelo: %s\n", message.c_str());
  std::exit(2);
}

// Accepts text that is one whole decimal number within low and high, both included. On failure out
// keeps its old value, so callers must look at the result first. With low 1, "12" gives 12, while
// "12x", "0" and an empty string are refused.
bool parseInt(const char* text, long long low, long long high, long long& out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an older error would
  // otherwise be taken for this number's.
  errno = 0;
  long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < low || value > high) return false;
  out = value;
  return true;
}

// Paths given on the command line are taken from the folder the program was started in,
// before the program moves to its data folder.
std::string absolutePath(const std::string& path) {
  // An empty path stays empty, because main reads that as an option not given. If the folder
  // cannot be read the path comes back as it was. From /home/p, out/a.txt becomes
  // /home/p/out/a.txt; dots in the path are not resolved.
  if (path.empty() || path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

// Lets a unique_ptr own a C stream, so the trace and the draw log close when main returns, after
// runGame has written to them.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

// One line on the checked replay: its mode, the passes played and the final scores, then "ok"
// (status 0) or where the boards went apart (status 3).
int reportReplayCheck() {
  const ReplayPlayback* p = replayPlayback();
  // With no playback there is nothing to compare, and the status is the one for a damaged file.
  if (!p) return 2;
  const replay::Recording& r = p->recording;
  const bool versus = r.setup.mode == VersusMode;
  char scores[64];
  if (versus)
    std::snprintf(scores, sizeof scores, "scores %d %d", boards[0].score, boards[1].score);
  else
    std::snprintf(scores, sizeof scores, "score %d", boards[0].score);
  if (p->end == ReplayEnd::WentApart) {
    std::printf("%s %u passes %s: the game went apart from the recording at pass %u (%s)\n",
                replayModeName(r.setup.mode), p->pass, scores, p->apartAt, p->apartWhy.c_str());
    return 3;
  }
  // Any other end counts as too early, also a playback still running because --frames stopped the
  // loop; it shares status 3 with a game that went apart.
  if (p->end != ReplayEnd::Finished) {
    std::printf("%s %u passes %s: the game ended before the recording did\n", replayModeName(r.setup.mode), p->pass,
                scores);
    return 3;
  }
  std::printf("%s %u passes %s ok\n", replayModeName(r.setup.mode), p->pass, scores);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  PlatformConfig config;
  RunOptions options;
  std::string inputPath, tracePath, drawLogPath, savePath, replayPath;
  bool replayDraw = false;
  OnlineOptions online;
  // -1 means no --host, since 0 is a real request for any free port.
  long long hostPort = -1;
  std::string joinHost;
  std::uint16_t joinPort = 0;
  std::string serverHost, roomCode;
  std::uint16_t serverPort = 0;
  // An empty room code is valid and asks for a new room, so hasRoom records that --room or --watch
  // was given.
  bool hasRoom = false, watch = false, quick = false, stay = false;
  int botLevel = -1;
  // Stays empty without --lang, so that the settings file can decide later.
  std::optional<Language> language;
  // Takes the argument after option i and moves i onto it, so the loop's own step then skips it.
  // The value is taken as it stands, even with a leading dash: --start-scene -1 gives -1. A
  // missing value ends the program.
  auto value = [&](int& i) -> const char* {
    if (i + 1 >= argc) usageError(std::string("option ") + argv[i] + " needs a value");
    return argv[++i];
  };
  // Options are read left to right, and one that repeats a single setting replaces the earlier
  // value. Checks between options wait until after the loop, so their order on the command line is
  // free. --help and --version return at once, before later options are looked at.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    long long n = 0;
    if (arg == "--help") {
      printHelp();
      return 0;
    } else if (arg == "--version") {
      std::printf("kubelo %s\n%s", gameVersion(), kLicenceNote);
      return 0;
    } else if (arg == "--headless") {
      config.headless = true;
    } else if (arg == "--frames") {
      if (!parseInt(value(i), 1, INT_MAX, n)) usageError("--frames needs a positive number");
      options.frames = static_cast<int>(n);
    } else if (arg == "--input") {
      inputPath = absolutePath(value(i));
    } else if (arg == "--shot-at") {
      std::string list = value(i);
      std::size_t at = 0;
      // Uses <= so that an empty list or one with a trailing comma still gives an empty item,
      // which parseInt refuses. For 60,120 the first comma is at 2, giving 60 and at = 3; the next
      // search finds none, so the rest, 120, is the last item.
      while (at <= list.size()) {
        std::size_t comma = list.find(',', at);
        std::string item = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (!parseInt(item.c_str(), 1, INT_MAX, n)) usageError("--shot-at needs pass numbers such as 60,120");
        options.shotAt.push_back(static_cast<int>(n));
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
    } else if (arg == "--shot-dir") {
      options.shotDir = absolutePath(value(i));
    } else if (arg == "--trace") {
      tracePath = absolutePath(value(i));
    } else if (arg == "--trace-cells") {
      traceCells = true;
    } else if (arg == "--draw-log") {
      drawLogPath = absolutePath(value(i));
    } else if (arg == "--audio-out") {
      config.audioOut = absolutePath(value(i));
    } else if (arg == "--clock-start") {
      if (!parseInt(value(i), 0, INT_MAX, n)) usageError("--clock-start needs a number of milliseconds");
      config.clockStart = static_cast<int>(n);
    } else if (arg == "--start-scene") {
      if (!parseInt(value(i), INT_MIN, INT_MAX, n)) usageError("--start-scene needs a scene number");
      options.startScene = static_cast<int>(n);
    } else if (arg == "--profile") {
      options.profilePath = absolutePath(value(i));
    } else if (arg == "--save") {
      savePath = absolutePath(value(i));
    } else if (arg == "--replay") {
      replayPath = absolutePath(value(i));
    } else if (arg == "--draw") {
      replayDraw = true;
    } else if (arg == "--bot" || arg == "--bot2") {
      if (!parseInt(value(i), 0, CPU_LEVELS - 1, n)) usageError(arg + " needs a level from 0 to 4");
      // Index 0 is player 1 and 1 is player 2. The level of player 1 is also kept in botLevel,
      // since going online clears both bots below.
      setBot(arg == "--bot" ? 0 : 1, static_cast<int>(n));
      if (arg == "--bot") botLevel = static_cast<int>(n);
    } else if (arg == "--lang") {
      const std::string code = value(i);
      if (code == "ja")
        language = Language::Japanese;
      else if (code == "en")
        language = Language::English;
      else
        usageError("--lang needs ja or en");
    } else if (arg == "--host") {
      if (!parseInt(value(i), 0, 65535, hostPort)) usageError("--host needs a port from 0 to 65535");
    } else if (arg == "--join") {
      net::LinkError error;
      if (!net::parseHostPort(value(i), joinHost, joinPort, error)) usageError("--join: " + error.english());
    } else if (arg == "--server") {
      net::LinkError error;
      if (!net::parseHostPort(value(i), serverHost, serverPort, error)) usageError("--server: " + error.english());
    } else if (arg == "--room" || arg == "--watch") {
      // --room and --watch share one code; the last given decides both the code and whether the
      // run watches.
      roomCode = value(i);
      hasRoom = true;
      watch = arg == "--watch";
    } else if (arg == "--quick") {
      quick = true;
    } else if (arg == "--net-stay") {
      stay = true;
    } else if (arg == "--name") {
      online.name = value(i);
      if (!net::validName(online.name))
        usageError("--name needs 1 to 16 characters, printable, without < > & \" ' ` \\ or spaces at the ends");
    } else if (arg == "--identity") {
      online.identityPath = absolutePath(value(i));
    } else if (arg == "--net-delay" || arg == "--net-delay-fixed") {
      // Both options write the same delay, so the last given decides its value and whether it is
      // fixed.
      if (!parseInt(value(i), 0, net::kMaxDelay, n))
        usageError(arg + " needs a number of passes from 0 to " + std::to_string(net::kMaxDelay));
      online.delay = static_cast<int>(n);
      online.delayFixed = arg == "--net-delay-fixed";
    } else if (arg == "--net-loopback-only") {
      online.loopbackOnly = true;
    } else if (arg == "--net-stats") {
      online.statsPath = absolutePath(value(i));
    } else if (arg == "--net-test-life") {
      if (!parseInt(value(i), 1, 100000000, n)) usageError("--net-test-life needs a life from 1");
      online.testLife = static_cast<std::int32_t>(n);
    } else if (arg == "--net-test-flip") {
      if (!parseInt(value(i), 1, INT_MAX, n)) usageError("--net-test-flip needs a pass number");
      onlineSetTestFlipPass(static_cast<std::uint32_t>(n));
    } else if (arg == "--net-test-hello") {
      const std::string item = value(i);
      // Splits at the first equals sign, so a version text may hold more of them: version=a=b
      // gives the text a=b. Without a sign the text is empty and all three keys refuse it.
      const std::size_t eq = item.find('=');
      const std::string key = item.substr(0, eq == std::string::npos ? item.size() : eq);
      const std::string text = eq == std::string::npos ? std::string() : item.substr(eq + 1);
      // Static, so that repeated options add up: protocol=2 followed by rules=5 announces both.
      // Each round hands over the collected values again.
      static OnlineTestHello hello;
      if (key == "protocol" && parseInt(text.c_str(), 0, UINT32_MAX, n))
        hello.protocol = static_cast<std::uint32_t>(n);
      else if (key == "rules" && parseInt(text.c_str(), 0, UINT32_MAX, n))
        hello.rules = static_cast<std::uint32_t>(n);
      else if (key == "version" && !text.empty())
        hello.version = text;
      else
        usageError("--net-test-hello needs protocol=N, version=TEXT or rules=N");
      onlineSetTestHello(hello);
    } else {
      usageError("unknown option " + arg);
    }
  }
  if (!config.audioOut.empty() && !config.headless) usageError("--audio-out needs --headless");
  if (!options.shotAt.empty() && options.shotDir.empty()) usageError("--shot-at needs --shot-dir");
  if (traceCells && tracePath.empty()) usageError("--trace-cells needs --trace");
  if (replayDraw && (replayPath.empty() || !config.headless)) usageError("--draw goes with --replay and --headless");
  if (quick && hasRoom) usageError("--quick goes without --room or --watch");
  // True when exactly one side is there: --server without a way to meet, or a way to meet without
  // --server. With --server and --quick both sides are false, and the check passes.
  if (serverHost.empty() != !(hasRoom || quick)) usageError("--server goes with --room CODE, --watch CODE or --quick");
  const bool goesOnline = hostPort >= 0 || !joinHost.empty() || !serverHost.empty();
  // The three tests add up as 0 or 1, so --host with --join makes 2 and is refused.
  if ((hostPort >= 0) + !joinHost.empty() + !serverHost.empty() > 1)
    usageError("--host, --join and --server cannot go together");
  if (goesOnline && !replayPath.empty()) usageError("--host, --join and --server cannot go with --replay");
  if (goesOnline) {
    // Online matches run on the real clock; the computer plays the local side only.
    if (config.headless) useRealClock();
    // runGame leaves its loop when the session ends if this is set; --net-stay keeps the run
    // going.
    online.fromCommandLine = !stay;
    // Clears the bots set by --bot and --bot2; the level for the local side goes through
    // online.bot instead.
    setBot(0, -1);
    setBot(1, -1);
    options.online = true;
  }
  // The computer that plays player 1 plays the local side of online matches too.
  online.bot = botLevel;
  // Comes after the whole online setup and before onlineHost, onlineQuick, onlineMeet or
  // onlineJoin start a link, so that they find these options.
  onlineConfigure(online);

  // Declared in main's own scope because options.replay points at it for the whole of runGame.
  replay::Recording recording;
  if (!replayPath.empty()) {
    std::string error;
    if (!loadReplay(replayPath, recording, error)) usageError("replay " + error);
    options.replay = &recording;
    options.replayCheck = config.headless;
    options.replayDraw = replayDraw;
  }
  // Asks for recording in every run; runGame leaves it off when a replay is given.
  options.recordReplays = true;

  std::unique_ptr<GameInputScript> script;
  if (!inputPath.empty()) {
    std::string error;
    script = loadGameInputScript(inputPath, error);
    if (!script) usageError(error);
    config.scriptedInput = true;
    // Captures the plain pointer because std::function needs a callable it can copy, which a
    // unique_ptr is not. script keeps the ownership and has to outlive runGame.
    options.feedInput = [s = script.get()](int pass) { s->apply(pass); };
  }
  std::unique_ptr<std::FILE, FileCloser> trace, drawLog;
  if (!tracePath.empty()) {
    trace.reset(std::fopen(tracePath.c_str(), "w"));
    if (!trace) usageError("cannot write the trace file " + tracePath);
    options.trace = trace.get();
  }
  if (!drawLogPath.empty()) {
    drawLog.reset(std::fopen(drawLogPath.c_str(), "w"));
    if (!drawLog) usageError("cannot write the draw log " + drawLogPath);
    setDrawLog(drawLog.get());
  }
  // absolutePath has already been applied to the paths given, so moving to the data folder does
  // not change what they mean. The steps after it build on one another: the settings file lies in
  // the settled place, its language is needed for the missing-data message, and that message
  // checks the archives from the working folder.
  settleGamePlaces(savePath);
  // The game's own settings file lies beside the save file; it gives the language of the run.
  loadUserSettings();
  // --lang wins for this run; without it the settings file decides.
  gameLanguage = language ? *language : userSettings.language;
  platformConfigure(config);
  // A run with a window needs the data; a headless one goes on without it (tests check replays
  // and save files with programs built without data), each missing file costing only its picture
  // or sound.
  if (!config.headless) {
    const std::string missing = missingDataMessage();
    if (!missing.empty()) {
      showMessageBox(missing.c_str());
      return 1;
    }
  }
  if (goesOnline) {
    net::LinkError error;
    // The checks above leave exactly one way to go online, so the last branch can only be --join.
    const bool started = hostPort >= 0                  ? onlineHost(static_cast<std::uint16_t>(hostPort), error)
                         : !serverHost.empty() && quick ? onlineQuick(serverHost, serverPort, error)
                         : !serverHost.empty()          ? onlineMeet(serverHost, serverPort, roomCode, watch, error)
                                                        : onlineJoin(joinHost, joinPort, error);
    if (!started) {
      std::printf("net: rejected: %s\n", error.english().c_str());
      std::fprintf(stderr, "kubelo: %s\n", error.english().c_str());
      return 2;
    }
  }
  const int result = runGame(options);
  // A failed start keeps runGame's own result. The replay is judged only after a checked run, by
  // reading the playback that runGame leaves behind.
  if (result != 0 || !options.replayCheck) return result;
  return reportReplayCheck();
}
