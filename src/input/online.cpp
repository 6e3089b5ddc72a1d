#include "input/online.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/assets.h"
#include "app/scene.h"
#include "app/scenes.h"
#include "app/version.h"
#include "board/board.h"
#include "cpu/cpu.h"
#include "input/input.h"
#include "input/online_test_hooks.h"
#include "menus/menus.h"
#include "modes/match_state.h"
#include "modes/modes.h"
#include "modes/sequences.h"
#include "net/enet_transport.h"
#include "net/protocol.h"
#include "net/room_code.h"
#include "net/room_link.h"
#include "net/session.h"
#include "platform/harness.h"
#include "platform/platform.h"
#include "records/replay.h"
#include "records/replay_file.h"
#include "services/fade.h"
#include "services/music.h"
#include "services/paths.h"
#include "services/user_settings.h"
#include "services/whole_file.h"

namespace {

// Button bits of the held mask, in the order of PlayerButtons.
enum : net::PassBits {
  BitLeft = 1,
  BitRight = 2,
  BitDown = 4,
  BitUp = 8,
  BitDecide = 16,
  BitCancel = 32,
  BitPause = 64
};
// The host's commands for the game-over menu, carried in its buttons.
enum : net::PassBits { CommandNone = 0, CommandDecide = 1, CommandDown = 2 };

net::PassBits heldOf(const PlayerButtons& b) {
  net::PassBits bits = 0;
  const std::int32_t counts[7] = {b.left, b.right, b.down, b.up, b.decide, b.cancel, b.pause};
  for (int i = 0; i < 7; ++i)
    if (counts[i] > 0) bits |= static_cast<net::PassBits>(1u << i);
  return bits;
}

// The counts of a pass follow from its held mask and the last pass's counts.
PlayerButtons countsFrom(net::PassBits held, const PlayerButtons& last) {
  auto next = [&](int bit, std::int32_t before) -> std::int32_t { return (held >> bit) & 1 ? before + 1 : 0; };
  return PlayerButtons{next(0, last.left),   next(1, last.right),  next(2, last.down), next(3, last.up),
                       next(4, last.decide), next(5, last.cancel), next(6, last.pause)};
}

std::int64_t steadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The part of the version text both sides must share: the release, not the source revision.
std::string releaseOf(const std::string& version) { return version.substr(0, version.find(' ')); }

// The name the other player sees: the settings file's, else the account's, else "player".
std::string defaultName() {
  std::string name = net::cleanText(userSettings.name, net::kMaxName);
  if (!name.empty()) return name;
  const char* user = std::getenv("USER");
  name = net::cleanText(user ? user : "", net::kMaxName);
  return name.empty() ? "player" : name;
}

// A seed for the k-th draw of a match: a mix of the match's seed and k (splitmix64), in the
// range the game's own seeds take.
int seedFor(std::uint32_t matchSeed, std::uint32_t k) {
  std::uint64_t z = (static_cast<std::uint64_t>(matchSeed) << 32 | k) + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<int>((z ^ (z >> 31)) % 10000);
}

// What a run of a pass left, kept per pass until the pass is confirmed.
struct PassResult {
  std::uint32_t seedsBefore, seedsAfter;
  std::int32_t sceneAfter, modeAfter, gameOverStep;
  std::int32_t score[2], life[2];
  PlayerButtons buttons[2];  // the counts the pass ran with
};

std::uint32_t* g_seedCounter = nullptr;
std::uint32_t g_matchSeed = 0;

int onlineSeed(int) { return seedFor(g_matchSeed, (*g_seedCounter)++); }

// The versus mode driven by the session: the game's records are the match's state.
class GameMatch final : public net::MatchGame {
 public:
  GameMatch(const net::Start& start, int ring)
      : ring_(static_cast<std::size_t>(ring)), results_(static_cast<std::size_t>(ring)) {
    matchSeed_ = start.seed;
    recording_.setup.mode = VersusMode;
    for (int i = 0; i < 2; ++i) {
      recording_.setup.difficulty[i] = start.level[i];
      recording_.setup.character[i] = start.character[i];
      recording_.setup.lifeMax[i] = static_cast<std::int32_t>(start.lifeMax);
      recording_.setup.life[i] = static_cast<std::int32_t>(start.lifeMax);
      recording_.setup.seed[i] = static_cast<std::int32_t>(start.boardSeed);
    }
    recording_.setup.musicPair = start.music;
  }

  void saveState(std::uint32_t pass) override {
    MatchState& s = ring_[pass % ring_.size()];
    saveMatchState(s);
    s.buttons[0] = last_[0];
    s.buttons[1] = last_[1];
    s.seedsDrawn = seeds_;
  }
  void loadState(std::uint32_t pass) override {
    const MatchState& s = ring_[pass % ring_.size()];
    loadMatchState(s);
    last_[0] = s.buttons[0];
    last_[1] = s.buttons[1];
    seeds_ = s.seedsDrawn;
  }

  void runPass(std::uint32_t pass, const net::PassBits bits[2], bool again) override {
    PassResult& r = results_[pass % results_.size()];
    r.seedsBefore = seeds_;
    if (SceneId == VersusMode) {
      net::PassBits held[2] = {static_cast<net::PassBits>(bits[0] & net::kHeldMask & ~BitPause),
                               static_cast<net::PassBits>(bits[1] & net::kHeldMask & ~BitPause)};
      // The game-over menu answers the votes only: the host's commands press its buttons.
      if (ModeState == VsFirstLost || ModeState == VsSecondLost) {
        held[0] = held[1] = 0;
        const net::PassBits command = (bits[0] >> net::kCommandShift) & net::kCommandMask;
        if (command == CommandDecide) held[0] = BitDecide;
        if (command == CommandDown) held[0] = BitDown;
      }
      for (int i = 0; i < 2; ++i) last_[i] = countsFrom(held[i], last_[i]);
      playerButtons[0] = last_[0];
      playerButtons[1] = last_[1];
      padUnplugged[0] = padUnplugged[1] = 0;
      if (again) {
        setDrawingEnabled(false);
        setSoundsReplaying(true);
      }
      g_seedCounter = &seeds_;
      g_matchSeed = matchSeed_;
      setRandSeedHook(onlineSeed);
      dispatchScene();
      setRandSeedHook(nullptr);
      g_seedCounter = nullptr;
      // Tests: this side's board 1 changes at this pass, and only here (on every run of the pass).
      if (onlineTestFlipPass() != 0 && pass == onlineTestFlipPass()) boards[0].cells[0][BOARD_FLOOR_ROW].word ^= 1u;
      if (again) {
        setSoundsReplaying(false);
        setDrawingEnabled(true);
      }
    }
    r.seedsAfter = seeds_;
    r.sceneAfter = SceneId;
    r.modeAfter = ModeState;
    r.gameOverStep = gameOverSequence.step;
    for (int i = 0; i < 2; ++i) {
      r.score[i] = boards[i].score;
      r.life[i] = boards[i].life;
      r.buttons[i] = last_[i];
    }
  }

  std::uint32_t checkValue() override { return boardsCheckValue(); }

  void passConfirmed(std::uint32_t pass, const net::PassBits[2], std::uint32_t check) override {
    const PassResult& r = results_[pass % results_.size()];
    if (finished_) return;
    replay::PassButtons buttons{};
    for (int i = 0; i < 2; ++i) {
      const PlayerButtons& b = r.buttons[i];
      const std::int32_t counts[replay::kButtons] = {b.left, b.right, b.down, b.up, b.decide, b.cancel, b.pause};
      std::copy(counts, counts + replay::kButtons, buttons.count[i]);
    }
    for (std::uint32_t k = r.seedsBefore; k < r.seedsAfter; ++k)
      recording_.seeds.push_back({recording_.passes(), seedFor(matchSeed_, k)});
    recording_.append(buttons, previous_);
    const std::uint32_t passes = recording_.passes();
    if (passes % replay::kCheckInterval == 0) recording_.checks.push_back({passes - 1, check});
    lastCheck_ = check;
    for (int i = 0; i < 2; ++i) {
      recording_.finalScore[i] = r.score[i];
      recording_.finalLife[i] = r.life[i];
    }
    const bool lostNow = r.modeAfter == VsFirstLost || r.modeAfter == VsSecondLost;
    const bool lostBefore = confirmedMode_ == VsFirstLost || confirmedMode_ == VsSecondLost;
    if (lostNow && !lostBefore) overPass_ = pass;
    confirmedMode_ = r.modeAfter;
    confirmedScene_ = r.sceneAfter;
    confirmedGameOverStep_ = r.gameOverStep;
    confirmedPass_ = pass;
    if (r.sceneAfter != VersusMode) finished_ = true;
  }

  // The recording as far as it is confirmed; `unfinished` when the match was cut short.
  replay::Recording recording(bool unfinished) const {
    replay::Recording r = recording_;
    if (r.passes() > 0 && (r.checks.empty() || r.checks.back().pass != r.passes() - 1))
      r.checks.push_back({r.passes() - 1, lastCheck_});
    r.unfinished = unfinished;
    return r;
  }

  bool finished() const { return finished_; }
  std::int32_t confirmedMode() const { return confirmedMode_; }
  std::int32_t confirmedScene() const { return confirmedScene_; }
  std::int32_t confirmedGameOverStep() const { return confirmedGameOverStep_; }
  std::uint32_t confirmedPass() const { return confirmedPass_; }
  std::uint32_t overPass() const { return overPass_; }  // the pass the last match was lost on
  std::uint32_t recordedPasses() const { return recording_.passes(); }
  // The recording as confirmed so far, and the check value after its last pass (what a match
  // server is sent).
  const replay::Recording& confirmedRecording() const { return recording_; }
  std::uint32_t lastCheck() const { return lastCheck_; }

  // The boards of the state kept before `pass`, when it is still kept (for a desync's dump).
  const MatchState* keptState(std::uint32_t pass) const { return &ring_[pass % ring_.size()]; }

 private:
  std::vector<MatchState> ring_;
  std::vector<PassResult> results_;
  std::uint32_t matchSeed_ = 0;
  PlayerButtons last_[2]{};
  std::uint32_t seeds_ = 0;
  replay::Recording recording_;
  replay::PassButtons previous_{};
  std::uint32_t lastCheck_ = 0;
  bool finished_ = false;
  std::int32_t confirmedMode_ = VsStart, confirmedScene_ = VersusMode, confirmedGameOverStep_ = 0;
  std::uint32_t confirmedPass_ = 0;
  std::uint32_t overPass_ = 0;
};

// A link owned elsewhere (a simulated one in tests), used through the Transport interface.
class BorrowedLink final : public net::Transport {
 public:
  explicit BorrowedLink(net::Transport& link) : link_(link) {}
  void send(const std::vector<std::uint8_t>& packet, bool reliable) override { link_.send(packet, reliable); }
  void service(std::int64_t nowMs) override { link_.service(nowMs); }
  bool poll(net::LinkEvent& event) override { return link_.poll(event); }
  bool connected() const override { return link_.connected(); }
  void disconnect() override { link_.disconnect(); }
  const net::LinkCounters& counters() const override { return link_.counters(); }
  std::uint32_t roundTripMs() const override { return link_.roundTripMs(); }

 private:
  net::Transport& link_;
};

enum class Vote { None, No, Yes };

// What a viewer has been sent and not yet played: a match's start, a pass of both players'
// buttons, or the end of the room.
struct WatchItem {
  enum Kind { Start, Pass, End } kind = Pass;
  net::Start start;
  net::PassBits bits[2] = {0, 0};
};

}  // namespace

// Everything of one side's online session.
struct OnlineSide {
  OnlinePhase phase = OnlinePhase::Off;
  bool host = false;
  std::unique_ptr<net::Transport> link;
  net::EnetTransport* enet = nullptr;
  std::string peerName;
  Text why = Text::Count;  // why the session ended, with the values its words take
  std::array<std::string, 2> whyValues;
  bool helloSent = false;
  net::Hello ownHello;
  std::int64_t (*clock)() = nullptr;
  // Lobby.
  OnlineChoice local, remote;
  bool localSent = false;
  OnlineHostChoice hostChoice;
  bool hostChoiceSent = false;
  std::uint32_t matches = 0;
  // Match.
  std::unique_ptr<GameMatch> game;
  std::unique_ptr<net::Session> session;
  net::Start start;
  bool holdNext = false;
  bool holding = false;
  bool bannerOnScreen = false;  // the picture last drawn carries the interrupted-link banner
  net::PassBits latched = 0;
  PlayerButtons lastDevice{};
  bool pauseOpen = false;
  int pauseCursor = 0;
  bool announcedOver = false;
  Vote localVote = Vote::None, remoteVote = Vote::None;
  int voteCursor = 0;
  std::deque<net::PassBits> commands;
  bool commandsIssued = false;
  std::unique_ptr<CpuPlayer> botPlayer;  // about 200 KB, made when the computer plays
  int botLevel = -1;                     // tests: this side's computer, instead of the options' one
  std::vector<bool> botVotes;            // tests: the computer's votes after its next matches
  CpuPlayer* bot = nullptr;
  replay::Recording lastRecording;  // the last replay kept
  // Figures over the whole session.
  std::vector<int> rollbacks;
  std::uint64_t stalled = 0, syncWaits = 0;
  std::vector<double> rtts, frameCosts;
  std::uint32_t desyncs = 0;
  std::uint32_t desyncPass = 0, desyncNoticed = 0;  // the last desync's pass, and this side's pass then
  std::string end = "ok";
  // Through a match server.
  net::RoomLink* room = nullptr;  // the link, when it goes through a server
  bool viewer = false;
  bool codeAnnounced = false;
  std::uint32_t recordSent = 0;  // passes of the replay the server has been sent
  std::size_t seedsSent = 0, checksSent = 0;
  bool recordEnded = false;
  // Watching.
  std::deque<WatchItem> watchQueue;
  std::uint32_t watchExpect = 0;  // the next pass the server's stream should bring
  std::uint32_t watchPass = 0;    // the next pass the viewer's game runs
  std::size_t watchPending = 0;   // passes in the queue ahead of its next start or end
  bool watchSkipping = false;     // a match played out: its passes after the end are not run
  bool watchCatchingUp = false;
};

namespace {

OnlineSide g_defaultSide;
OnlineSide* g_side = &g_defaultSide;
OnlineOptions g_options;

std::int64_t nowMs() { return g_side->clock ? g_side->clock() : steadyNowMs(); }

void watchBetweenMatches();
void watchFrame();

}  // namespace

PlayerButtons localDeviceButtons() {
  // Whoever sits at this machine may use the keyboard or either joypad.
  const PlayerButtons& a = playerButtons[0];
  const PlayerButtons& b = playerButtons[1];
  auto merge = [](std::int32_t x, std::int32_t y) { return x == 1 || y == 1 ? 1 : (x > y ? x : y); };
  return PlayerButtons{merge(a.left, b.left),     merge(a.right, b.right),   merge(a.down, b.down),  merge(a.up, b.up),
                       merge(a.decide, b.decide), merge(a.cancel, b.cancel), merge(a.pause, b.pause)};
}

namespace {

void say(const char* format, const std::string& text = {}) {
  std::printf(format, text.c_str());
  std::fflush(stdout);
}

void sendMessage(const std::vector<std::uint8_t>& packet) {
  if (g_side->link) g_side->link->send(packet, true);
}

void setWhy(Text why, const std::string& a = {}, const std::string& b = {}) {
  g_side->why = why;
  g_side->whyValues[0] = a;
  g_side->whyValues[1] = b;
}

// The session ends for this reason; the command line hears of a refusal in one line.
void endSession(const char* endName, Text why, const std::string& a = {}, const std::string& b = {}) {
  OnlineSide& s = *g_side;
  setWhy(why, a, b);
  s.end = endName;
  s.phase = OnlinePhase::Ended;
  if (std::strcmp(endName, "rejected") == 0) say("net: rejected: %s\n", onlineReason(Language::English));
}

net::Hello helloOf() {
  static std::uint32_t rules = rulesFingerprint();
  net::Hello h;
  h.protocol = net::kProtocolVersion;
  h.gameVersion = releaseOf(gameVersion());
  h.rules = rules;
  h.name = defaultName();
  OnlineTestHello override;
  if (onlineTestHello(override)) {
    if (override.protocol) h.protocol = *override.protocol;
    if (override.version) h.gameVersion = *override.version;
    if (override.rules) h.rules = *override.rules;
  }
  return h;
}

// Why two greetings do not go together (false when they do); worded alike on both sides.
bool mismatch(const net::Hello& mine, const net::Hello& theirs, bool host, net::Refuse& out) {
  const net::Hello& h = host ? mine : theirs;
  const net::Hello& g = host ? theirs : mine;
  if (h.protocol != g.protocol)
    out = {net::Refuse::Protocol, std::to_string(h.protocol), std::to_string(g.protocol)};
  else if (h.gameVersion != g.gameVersion)
    out = {net::Refuse::Version, h.gameVersion, g.gameVersion};
  else if (h.rules != g.rules)
    out = {net::Refuse::Rules, {}, {}};
  else
    return false;
  return true;
}

Text refusalText(net::Refuse::Why why) {
  switch (why) {
    case net::Refuse::Protocol:
      return Text::ReasonProtocol;
    case net::Refuse::Version:
      return Text::ReasonVersion;
    case net::Refuse::Rules:
      return Text::ReasonRules;
    case net::Refuse::Taken:
      return Text::ReasonTaken;
    case net::Refuse::NoRoom:
      return Text::ReasonNoRoom;
    case net::Refuse::RoomFull:
      return Text::ReasonRoomFull;
    case net::Refuse::ServerFull:
      return Text::ReasonServerFull;
    case net::Refuse::BadCode:
      return Text::ReasonBadCode;
  }
  return Text::ReasonTaken;
}

void handleLobbyMessage(const net::Message& m) {
  OnlineSide& s = *g_side;
  switch (m.type) {
    case net::MsgType::Hello: {
      if (s.phase != OnlinePhase::Greeting) break;
      net::Refuse refusal;
      if (mismatch(s.ownHello, m.hello, s.host, refusal)) {
        sendMessage(net::encode(refusal));
        if (s.link) s.link->service(nowMs());
        endSession("rejected", refusalText(refusal.why), refusal.hostValue, refusal.guestValue);
        break;
      }
      s.peerName = m.hello.name;
      if (!s.helloSent) {
        sendMessage(net::encode(s.ownHello));
        s.helloSent = true;
      }
      s.phase = OnlinePhase::Lobby;
      s.local = OnlineChoice{};
      s.remote = OnlineChoice{};
      s.localSent = false;
      s.hostChoice = OnlineHostChoice{};
      break;
    }
    case net::MsgType::Refuse:
      endSession("rejected", refusalText(m.refuse.why), m.refuse.hostValue, m.refuse.guestValue);
      break;
    case net::MsgType::Choice:
      s.remote = OnlineChoice{m.choice.character, m.choice.level, m.choice.confirmed != 0};
      break;
    case net::MsgType::HostChoice:
      if (!s.host) s.hostChoice = OnlineHostChoice{m.hostChoice.stage, m.hostChoice.life, m.hostChoice.music};
      break;
    case net::MsgType::Start:
      if (!s.host && s.phase == OnlinePhase::Lobby) {
        s.start = m.start;
        startMatchFromMessage();
      }
      break;
    case net::MsgType::Retry:
      s.remoteVote = m.retry.yes ? Vote::Yes : Vote::No;
      break;
    case net::MsgType::Leave:
      say("net: disconnected\n");
      endSession("disconnected", Text::ReasonLeft);
      break;
    default:
      break;
  }
}

// A viewer's messages: queued in the order they came, played by watchFrame.
void takeWatchMessage(const net::Message& m) {
  OnlineSide& s = *g_side;
  switch (m.type) {
    case net::MsgType::Start:
      s.watchQueue.push_back(WatchItem{WatchItem::Start, m.start, {0, 0}});
      s.watchExpect = 0;
      break;
    case net::MsgType::Watch: {
      const net::Watch& w = m.watch;
      for (std::size_t i = 0; i < w.bits[0].size() && i < w.bits[1].size(); ++i) {
        if (static_cast<std::uint64_t>(w.first) + i != s.watchExpect) continue;
        s.watchQueue.push_back(WatchItem{WatchItem::Pass, {}, {w.bits[0][i], w.bits[1][i]}});
        ++s.watchExpect;
      }
      break;
    }
    case net::MsgType::Leave:
      s.watchQueue.push_back(WatchItem{WatchItem::End, {}, {0, 0}});
      break;
    default:
      break;
  }
}

void pumpLink() {
  OnlineSide& s = *g_side;
  if (!s.link) return;
  const std::int64_t now = nowMs();
  s.link->service(now);
  net::LinkEvent event;
  while (s.phase != OnlinePhase::Ended && s.link->poll(event)) {
    if (event.kind == net::LinkEvent::Connected) {
      // Through a server, the room's maker plays the host's part.
      if (s.room) s.host = s.room->seat() == 0;
      if (s.viewer) {
        s.phase = OnlinePhase::Watching;
        continue;
      }
      s.phase = OnlinePhase::Greeting;
      s.ownHello = helloOf();
      // The guest greets first; the host answers a greeting that fits.
      if (!s.host) {
        sendMessage(net::encode(s.ownHello));
        s.helloSent = true;
      }
      continue;
    }
    if (event.kind == net::LinkEvent::Disconnected) {
      if (s.viewer && s.phase == OnlinePhase::Watching) {
        // What was sent before is still watched; then the session ends.
        s.watchQueue.push_back(WatchItem{WatchItem::End, {}, {0, 0}});
        continue;
      }
      if (s.phase == OnlinePhase::Connecting) {
        endSession("rejected", s.room ? Text::ReasonNoServer : Text::ReasonNoAnswer);
      } else {
        say("net: disconnected\n");
        // The match frame keeps the replay of a match under way; outside a match there is none.
        const bool inMatch = s.phase == OnlinePhase::Match && s.game && s.game->recordedPasses() > 0;
        endSession("disconnected", inMatch ? Text::ReasonLost : Text::ReasonLostNoMatch);
      }
      continue;
    }
    net::Message m;
    if (!net::decode(event.data.data(), event.data.size(), m)) continue;
    if (s.viewer && m.type != net::MsgType::Refuse)
      takeWatchMessage(m);
    else
      handleLobbyMessage(m);
  }
}

}  // namespace

// ---- figures --------------------------------------------------------------------------------

namespace {

template <typename T>
double percentile(std::vector<T> values, double p) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const double rank = std::ceil(p * static_cast<double>(values.size()));
  const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(rank > 0 ? rank - 1 : 0));
  return static_cast<double>(values[at]);
}

void gatherFigures() {
  OnlineSide& s = *g_side;
  if (!s.session) return;
  const net::SessionFigures& f = s.session->figures();
  s.rollbacks.insert(s.rollbacks.end(), f.rollbacks.begin(), f.rollbacks.end());
  s.stalled += f.stalledFrames;
  s.syncWaits += f.syncWaits;
  s.rtts.insert(s.rtts.end(), f.rttMs.begin(), f.rttMs.end());
  s.frameCosts.insert(s.frameCosts.end(), f.frameCostMs.begin(), f.frameCostMs.end());
}

}  // namespace

std::string onlineStatsJson() {
  const OnlineSide& s = *g_side;
  std::vector<int> rollbacks = s.rollbacks;
  std::vector<double> rtts = s.rtts, costs = s.frameCosts;
  if (s.session) {
    const net::SessionFigures& f = s.session->figures();
    rollbacks.insert(rollbacks.end(), f.rollbacks.begin(), f.rollbacks.end());
    rtts.insert(rtts.end(), f.rttMs.begin(), f.rttMs.end());
    costs.insert(costs.end(), f.frameCostMs.begin(), f.frameCostMs.end());
  }
  const std::uint64_t stalled = s.stalled + (s.session ? s.session->figures().stalledFrames : 0);
  const std::uint64_t waits = s.syncWaits + (s.session ? s.session->figures().syncWaits : 0);
  const net::LinkCounters none{};
  const net::LinkCounters& c = s.link ? s.link->counters() : none;
  char text[1024];
  std::snprintf(text, sizeof text,
                "{\"matches\": %u, \"rollbacks\": {\"count\": %zu, \"p50\": %g, \"p99\": %g, \"max\": %g}, "
                "\"stalled_frames\": %llu, \"sync_waits\": %llu, \"rtt_ms\": {\"p50\": %.1f, \"p99\": %.1f}, "
                "\"frame_cost_ms\": {\"p50\": %.4f, \"p99\": %.4f, \"max\": %.4f}, "
                "\"bytes_sent\": %llu, \"bytes_received\": %llu, \"desyncs\": %u, \"desync_pass\": %u, "
                "\"desync_noticed_at\": %u, \"end\": \"%s\"}",
                s.matches, rollbacks.size(), percentile(rollbacks, 0.5), percentile(rollbacks, 0.99),
                percentile(rollbacks, 1.0), static_cast<unsigned long long>(stalled),
                static_cast<unsigned long long>(waits), percentile(rtts, 0.5), percentile(rtts, 0.99),
                percentile(costs, 0.5), percentile(costs, 0.99), percentile(costs, 1.0),
                static_cast<unsigned long long>(c.bytesSent), static_cast<unsigned long long>(c.bytesReceived),
                s.desyncs, s.desyncPass, s.desyncNoticed, s.end.c_str());
  return text;
}

// ---- the session's phases ---------------------------------------------------------------------

void onlineConfigure(const OnlineOptions& options) { g_options = options; }
const OnlineOptions& onlineOptions() { return g_options; }

namespace {

void resetSide(bool host) {
  OnlineSide& s = *g_side;
  // A session runs on the real clock, even without a window: the other side does.
  if (!s.clock) useRealClock();
  std::int64_t (*clock)() = s.clock;
  std::unique_ptr<CpuPlayer> bot = std::move(s.botPlayer);
  const int botLevel = s.botLevel;
  std::vector<bool> botVotes = std::move(s.botVotes);
  s.session.reset();
  s.game.reset();
  s.link.reset();
  s = OnlineSide{};
  s.clock = clock;
  s.botPlayer = std::move(bot);
  s.botLevel = botLevel;
  s.botVotes = std::move(botVotes);
  s.host = host;
  s.ownHello = helloOf();
}

}  // namespace

bool onlineHost(std::uint16_t port, net::LinkError& error) {
  resetSide(true);
  OnlineSide& s = *g_side;
  auto link = net::EnetTransport::host(port, g_options.loopbackOnly, error);
  if (!link) return false;
  link->setRefusalForOthers(net::encode(net::Refuse{net::Refuse::Taken, {}, {}}));
  s.enet = link.get();
  s.link = std::move(link);
  s.phase = OnlinePhase::Listening;
  std::printf("net: listening on %u\n", static_cast<unsigned>(s.enet->port()));
  std::fflush(stdout);
  return true;
}

bool onlineMeet(const std::string& host, std::uint16_t port, const std::string& code, bool watch,
                net::LinkError& error) {
  const std::string normal = net::normaliseCode(code);
  if ((watch || !code.empty()) && normal.empty()) {
    error = {net::LinkError::BadCode, net::kCodeLetters};
    return false;
  }
  resetSide(false);
  OnlineSide& s = *g_side;
  auto link = net::RoomLink::open(host, port, normal, watch ? net::RoomLink::Role::Watch : net::RoomLink::Role::Play,
                                  defaultName(), g_options.loopbackOnly, error);
  if (!link) return false;
  s.room = link.get();
  s.viewer = watch;
  s.link = std::move(link);
  s.phase = OnlinePhase::Connecting;
  return true;
}

std::string onlineRoomCode() { return g_side->room ? g_side->room->code() : std::string(); }
bool onlineViaServer() { return g_side->room != nullptr; }
bool onlineWatching() { return g_side->viewer; }
std::uint32_t onlineWatchBehind() { return static_cast<std::uint32_t>(g_side->watchQueue.size()); }

bool onlineJoin(const std::string& host, std::uint16_t port, net::LinkError& error) {
  resetSide(false);
  OnlineSide& s = *g_side;
  auto link = net::EnetTransport::join(host, port, g_options.loopbackOnly, error);
  if (!link) return false;
  s.enet = link.get();
  s.link = std::move(link);
  s.phase = OnlinePhase::Connecting;
  return true;
}

void onlineAttach(net::Transport& link, bool host) {
  resetSide(host);
  OnlineSide& s = *g_side;
  s.link = std::make_unique<BorrowedLink>(link);
  s.phase = host ? OnlinePhase::Listening : OnlinePhase::Connecting;
}

void onlineClose() {
  OnlineSide& s = *g_side;
  if (s.link && s.link->connected()) {
    sendMessage(net::encode(net::Leave{0}));
    s.link->service(nowMs());
    s.link->disconnect();
  }
  gatherFigures();
  s.session.reset();
  s.game.reset();
  s.link.reset();
  s.enet = nullptr;
  s.room = nullptr;
  s.viewer = false;
  s.watchQueue.clear();
  s.phase = OnlinePhase::Off;
}

OnlinePhase onlinePhase() { return g_side->phase; }
bool onlineIsHost() { return g_side->host; }
int onlineLocalPlayer() { return g_side->host ? 0 : 1; }
std::uint16_t onlinePort() { return g_side->enet ? g_side->enet->port() : 0; }
const std::string& onlinePeerName() { return g_side->peerName; }
std::string onlineReason(Language language) {
  const OnlineSide& s = *g_side;
  if (s.why == Text::Count) return {};
  return textWith(s.why, language, {s.whyValues[0], s.whyValues[1]});
}

std::string onlineReason() { return onlineReason(gameLanguage); }

std::string onlineLinkProblem(const net::LinkError& error) {
  switch (error.kind) {
    case net::LinkError::None:
      return {};
    case net::LinkError::Library:
      return text(Text::ProblemLibrary);
    case net::LinkError::PortInUse:
      return textWith(Text::ProblemPortInUse, {error.value});
    case net::LinkError::Ipv6:
      return text(Text::ProblemIpv6);
    case net::LinkError::UnknownHost:
      return textWith(Text::ProblemUnknownHost, {error.value});
    case net::LinkError::NotLocal:
      return textWith(Text::ProblemNotLocal, {error.value});
    case net::LinkError::BadAddress:
      return text(Text::ProblemBadAddress);
    case net::LinkError::BadPort:
      return text(Text::ProblemBadPort);
    case net::LinkError::BadCode:
      return textWith(Text::ProblemBadCode, {net::kCodeLetters});
  }
  return {};
}

void onlineService() {
  OnlineSide& s = *g_side;
  if (s.phase == OnlinePhase::Off || s.phase == OnlinePhase::Ended || s.phase == OnlinePhase::Match) return;
  pumpLink();
  if (s.room && !s.codeAnnounced && s.room->seat() >= 0) {
    s.codeAnnounced = true;
    std::printf("net: room %s seat %d\n", s.room->code().c_str(), s.room->seat());
    std::fflush(stdout);
  }
  if (s.phase == OnlinePhase::Watching) {
    watchBetweenMatches();
    return;
  }
  if (s.phase == OnlinePhase::Lobby && !s.localSent && s.link) {
    sendMessage(
        net::encode(net::Choice{static_cast<std::uint8_t>(s.local.character), static_cast<std::uint8_t>(s.local.level),
                                s.local.confirmed ? std::uint8_t{1} : std::uint8_t{0}}));
    s.localSent = true;
  }
  if (s.phase == OnlinePhase::Lobby && s.host && !s.hostChoiceSent) {
    sendMessage(net::encode(net::HostChoice{static_cast<std::uint8_t>(s.hostChoice.stage),
                                            static_cast<std::uint8_t>(s.hostChoice.life),
                                            static_cast<std::uint8_t>(s.hostChoice.music)}));
    s.hostChoiceSent = true;
  }
  if (s.link) s.link->service(nowMs());
}

void onlineSetChoice(const OnlineChoice& choice) {
  OnlineSide& s = *g_side;
  if (choice.character != s.local.character || choice.level != s.local.level || choice.confirmed != s.local.confirmed)
    s.localSent = false;
  s.local = choice;
}

OnlineChoice onlineRemoteChoice() { return g_side->remote; }

void onlineSetHostChoice(const OnlineHostChoice& choice) {
  OnlineSide& s = *g_side;
  if (!s.host) return;
  if (choice.stage != s.hostChoice.stage || choice.life != s.hostChoice.life || choice.music != s.hostChoice.music)
    s.hostChoiceSent = false;
  s.hostChoice = choice;
}

OnlineHostChoice onlineHostChoice() { return g_side->hostChoice; }

// ---- the match ------------------------------------------------------------------------------

namespace {

// The game's records as a match of `st` starts.
void setUpMatch(const net::Start& st) {
  for (int i = 0; i < 2; ++i) {
    matchSetup.character[i] = st.character[i];
    matchSetup.lifeMax[i] = static_cast<std::int32_t>(st.lifeMax);
    boards[i].difficulty = st.level[i];
    boards[i].life = static_cast<std::int32_t>(st.lifeMax);
    boards[i].seed = static_cast<std::int32_t>(st.boardSeed);
  }
  musicMix.currentPair = st.music;
  SceneId = VersusMode;
  ModeState = VsStart;
  fadeCount = 0;
}

void beginMatch() {
  OnlineSide& s = *g_side;
  const net::Start& st = s.start;
  s.matches += 1;
  setUpMatch(st);
  s.recordSent = 0;
  s.seedsSent = s.checksSent = 0;
  s.recordEnded = false;
  net::SessionConfig config;
  config.localPlayer = s.host ? 0 : 1;
  config.delay = g_options.delay;
  // The host starts as the guest hears of the match: half a round trip later.
  if (s.host && s.link) config.startDelayMs = static_cast<int>(s.link->roundTripMs() / 2);
  s.game = std::make_unique<GameMatch>(st, config.window + 2);
  s.session = std::make_unique<net::Session>(*s.link, *s.game, config);
  s.phase = OnlinePhase::Match;
  s.holdNext = s.holding = false;
  s.latched = 0;
  s.pauseOpen = false;
  s.announcedOver = false;
  s.localVote = s.remoteVote = Vote::None;
  s.voteCursor = 0;
  s.commands.clear();
  s.commandsIssued = false;
  gameOverCursorShown = false;
  gameOverOnline = true;
  const int level = s.botLevel >= 0 ? s.botLevel : g_options.bot;
  if (level >= 0) {
    if (!s.botPlayer) s.botPlayer = std::make_unique<CpuPlayer>();
    s.bot = s.botPlayer.get();
    cpuReset(*s.bot, level, st.seed + (s.host ? 0u : 1u));
  } else {
    s.bot = nullptr;
  }
}

}  // namespace

void startMatchFromMessage() { beginMatch(); }

void onlineStartMatch(std::int32_t lifeMax, int musicPair) {
  OnlineSide& s = *g_side;
  if (!s.host || s.phase != OnlinePhase::Lobby) return;
  net::Start& st = s.start;
  st.match = s.matches + 1;
  // Everything random in the match follows from these, drawn from this machine's clock.
  const auto tick = static_cast<std::uint32_t>(steadyNowMs());
  st.seed = tick * 2654435761u ^ static_cast<std::uint32_t>(getpid());
  st.boardSeed = tick % 100000;
  st.character[0] = static_cast<std::uint8_t>(s.local.character);
  st.level[0] = static_cast<std::uint8_t>(s.local.level);
  st.character[1] = static_cast<std::uint8_t>(s.remote.character);
  st.level[1] = static_cast<std::uint8_t>(s.remote.level);
  st.lifeMax = static_cast<std::uint32_t>(lifeMax);
  st.music = static_cast<std::uint8_t>(musicPair);
  sendMessage(net::encode(st));
  if (s.link) s.link->service(nowMs());
  beginMatch();
}

bool onlineMatchRunning() {
  const OnlineSide& s = *g_side;
  return (s.phase == OnlinePhase::Match && s.session != nullptr) || (s.phase == OnlinePhase::Watching && s.game);
}

namespace {

// Through a server: sends the replay's confirmed passes the server does not have yet, every
// half second or so, and all of them with `end` (1 played out, 2 cut short) at the match's end.
void uploadRecord(std::uint8_t end) {
  OnlineSide& s = *g_side;
  if (!s.room || s.viewer || !s.game || s.recordEnded) return;
  const replay::Recording& r = s.game->confirmedRecording();
  if (end == 0 && r.passes() < s.recordSent + 30) return;
  do {
    net::Record m;
    m.match = s.start.match;
    m.first = s.recordSent;
    std::uint32_t n = std::min<std::uint32_t>(r.passes() - s.recordSent, net::kMaxInputsPerPacket);
    std::size_t seedEnd = s.seedsSent;
    while (seedEnd < r.seeds.size() && r.seeds[seedEnd].pass < m.first + n) {
      if (seedEnd - s.seedsSent == net::kMaxRecordSeeds) {
        n = std::max<std::uint32_t>(1, r.seeds[seedEnd].pass - m.first);
        break;
      }
      ++seedEnd;
    }
    std::size_t checkEnd = s.checksSent;
    while (checkEnd < r.checks.size() && r.checks[checkEnd].pass < m.first + n &&
           checkEnd - s.checksSent < net::kMaxRecordChecks)
      ++checkEnd;
    if (checkEnd < r.checks.size() && r.checks[checkEnd].pass < m.first + n) n = r.checks[checkEnd].pass - m.first;
    m.held.assign(r.held.begin() + m.first, r.held.begin() + m.first + n);
    for (std::size_t i = s.seedsSent; i < seedEnd; ++i) m.seeds.push_back({r.seeds[i].pass, r.seeds[i].value});
    for (std::size_t i = s.checksSent; i < checkEnd; ++i) m.checks.push_back({r.checks[i].pass, r.checks[i].value});
    for (int i = 0; i < 2; ++i) {
      m.finalScore[i] = r.finalScore[i];
      m.finalLife[i] = r.finalLife[i];
    }
    m.lastCheck = s.game->lastCheck();
    s.recordSent += n;
    s.seedsSent = seedEnd;
    s.checksSent = checkEnd;
    m.end = s.recordSent == r.passes() ? end : std::uint8_t{0};
    sendMessage(net::encode(m));
  } while (s.recordSent < r.passes());
  if (end != 0) s.recordEnded = true;
}

// Writes the replay of the match as far as it is confirmed.
void keepMatchReplay(bool unfinished) {
  OnlineSide& s = *g_side;
  if (!s.game || s.game->recordedPasses() == 0) return;
  uploadRecord(unfinished ? 2 : 1);
  s.lastRecording = s.game->recording(unfinished);
  keepRecording(s.lastRecording, "-online");
}

// A desync: the boards of the last confirmed state kept, as text, beside the replays.
void dumpState(std::uint32_t pass) {
  const std::filesystem::path folder = replaysFolder();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  char name[96];
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::snprintf(name, sizeof name, "%s-desync-pass-%u.txt", stamp, pass);
  std::string text = "desync at pass " + std::to_string(pass) + "\n";
  for (int i = 0; i < 2; ++i) {
    const Board& b = boards[i];
    text += "board " + std::to_string(i + 1) + ": state " + std::to_string(b.state) + " score " +
            std::to_string(b.score) + " life " + std::to_string(b.life) + " pending " + std::to_string(b.pendingRows) +
            "\n";
    for (int r = 0; r < BOARD_HALF_ROWS; ++r) {
      for (int c = 0; c < BOARD_COLUMNS; ++c) {
        char cell[12];
        std::snprintf(cell, sizeof cell, " %08x", b.cells[c][r].word);
        text += cell;
      }
      text += "\n";
    }
  }
  const std::string path = (folder / name).string();
  if (!writeFileWhole(path, text.data(), text.size())) platformLog("cannot write %s", path.c_str());
}

// The match is over for this session: back to the lobby, or the session ends.
void leaveMatch(bool toLobby) {
  OnlineSide& s = *g_side;
  gameOverCursorShown = true;
  gameOverOnline = false;
  gatherFigures();
  s.session.reset();
  s.game.reset();
  SceneId = OnlineSelect;
  ModeState = 0;
  OnlineSelectState = OnlineSelectInit;
  setDrawingEnabled(true);
  StopSoundMem(assets.bgm[musicMix.currentPair & 31].normal);
  StopSoundMem(assets.bgm[musicMix.currentPair & 31].hurried);
  if (toLobby) {
    s.phase = OnlinePhase::Lobby;
    s.local.confirmed = false;
    s.remote.confirmed = false;
    s.localSent = false;
    s.hostChoice = OnlineHostChoice{};
    s.hostChoiceSent = false;
  }
}

void sessionEnded() {
  OnlineSide& s = *g_side;
  const net::Session& session = *s.session;
  switch (session.end()) {
    case net::SessionEnd::Disconnected:
      keepMatchReplay(true);
      say("net: disconnected\n");
      endSession("disconnected", Text::ReasonLost);
      leaveMatch(false);
      s.phase = OnlinePhase::Ended;
      break;
    case net::SessionEnd::Desync: {
      const std::uint32_t pass = session.endPass();
      s.desyncs += 1;
      s.desyncPass = pass;
      s.desyncNoticed = session.endNoticedAt();
      keepMatchReplay(true);
      dumpState(pass);
      std::printf("net: desync at pass %u\n", pass);
      std::fflush(stdout);
      endSession("desync", Text::ReasonDesync, std::to_string(pass));
      leaveMatch(false);
      s.phase = OnlinePhase::Ended;
      break;
    }
    case net::SessionEnd::Forfeit: {
      const int loser = session.forfeitByOther() ? 2 - onlineLocalPlayer() : onlineLocalPlayer() + 1;
      keepMatchReplay(true);
      std::printf("net: match %u over at pass %u loser %d forfeit\n", s.matches, session.endPass(), loser);
      std::fflush(stdout);
      if (session.forfeitByOther())
        setWhy(Text::ReasonForfeitOther);
      else
        setWhy(Text::Count);
      leaveMatch(true);
      break;
    }
    case net::SessionEnd::Running:
      break;
  }
}

// The local player's buttons for the pass: the device's (or the computer's), held or pressed
// since the last pass, without the pause button, and with any command of the host's.
net::PassBits localButtons() {
  OnlineSide& s = *g_side;
  const int me = onlineLocalPlayer();
  net::PassBits held = 0;
  if (s.bot) {
    const Board* other = &boards[1 - me];
    held = heldOf(cpuButtons(*s.bot, boards[me], other));
  } else {
    held = heldOf(s.lastDevice);
  }
  held = static_cast<net::PassBits>((held | s.latched) & ~BitPause);
  s.latched = 0;
  if (s.pauseOpen) held = 0;
  if (!s.commands.empty()) {
    held = static_cast<net::PassBits>(held | (s.commands.front() << net::kCommandShift));
    s.commands.pop_front();
  }
  return held;
}

// The votes after a match, once the confirmed game shows its game-over menu.
void voteStep() {
  OnlineSide& s = *g_side;
  const bool menu = (s.game->confirmedMode() == VsFirstLost || s.game->confirmedMode() == VsSecondLost) &&
                    s.game->confirmedGameOverStep() == 2;
  if (!menu) return;
  if (s.localVote == Vote::None) {
    if (s.bot || g_options.bot >= 0) {
      // The computer leaves after a match, unless a test gave it votes to cast.
      s.localVote = Vote::No;
      if (!s.botVotes.empty()) {
        s.localVote = s.botVotes.front() ? Vote::Yes : Vote::No;
        s.botVotes.erase(s.botVotes.begin());
      }
    } else {
      const PlayerButtons& b = s.lastDevice;
      if (b.up == 1 || b.down == 1) {
        s.voteCursor = 1 - s.voteCursor;
        PlaySoundMem(assets.seSlots[1], PLAYTYPE_BACK, 1);
      }
      if (b.decide == 1) {
        PlaySoundMem(assets.seSlots[2], PLAYTYPE_BACK, 1);
        s.localVote = s.voteCursor == 0 ? Vote::Yes : Vote::No;
      }
    }
    if (s.localVote != Vote::None)
      sendMessage(net::encode(net::Retry{s.localVote == Vote::Yes ? std::uint8_t{1} : std::uint8_t{0}}));
  }
  // The host presses the menu's buttons once the outcome is known: retry when both said yes,
  // back to the select as soon as either said no.
  const bool bothYes = s.localVote == Vote::Yes && s.remoteVote == Vote::Yes;
  const bool anyNo = s.localVote == Vote::No || s.remoteVote == Vote::No;
  if (s.host && !s.commandsIssued && (bothYes || anyNo)) {
    s.commandsIssued = true;
    if (s.localVote == Vote::Yes && s.remoteVote == Vote::Yes) {
      s.commands = {CommandDecide};
    } else {
      s.commands = {CommandDown, CommandNone, CommandDecide};
    }
  }
}

void matchEvents() {
  OnlineSide& s = *g_side;
  const std::int32_t mode = s.game->confirmedMode();
  const bool over = mode == VsFirstLost || mode == VsSecondLost;
  if (over && !s.announcedOver) {
    s.announcedOver = true;
    std::printf("net: match %u over at pass %u loser %d\n", s.matches, s.game->overPass(), mode == VsFirstLost ? 1 : 2);
    std::fflush(stdout);
  }
  // A retry starts the next match of the same recording.
  if (!over && s.announcedOver && mode == VsReady) {
    s.announcedOver = false;
    s.localVote = s.remoteVote = Vote::None;
    s.commandsIssued = false;
    s.matches += 1;
  }
}

// ---- overlays -----------------------------------------------------------------------------

void drawPanel(int top, int height) {
  SetDrawBlendMode(BLEND_ALPHA, 170);
  DrawModiGraph(150, top, 650, top, 650, top + height, 150, top + height, assets.fadeBlack, 1);
  SetDrawBlendMode(BLEND_NONE, 0);
}

void drawInterruptedBanner() {
  drawPanel(20, 44);
  DrawStringToHandle(180, 30, text(Text::OnlineInterrupted), assets.textColour, assets.fontMedium, 0);
}

void drawOverlays() {
  OnlineSide& s = *g_side;
  const std::uint32_t white = assets.textColour;
  const std::uint32_t accent = assets.accentColour;
  const bool interrupted = s.session && s.session->interrupted(nowMs());
  if (interrupted) drawInterruptedBanner();
  if (drawingEnabled()) s.bannerOnScreen = interrupted;
  if (s.pauseOpen) {
    drawPanel(210, 180);
    DrawStringToHandle(180, 222, text(Text::OnlineMatchGoesOn), white, assets.fontSmall, 0);
    const char* lines[2] = {text(Text::OnlineContinue), text(Text::OnlineForfeit)};
    for (int i = 0; i < 2; ++i)
      DrawStringToHandle(260, 270 + 50 * i, lines[i], i == s.pauseCursor ? accent : white, assets.fontMedium, 0);
    DrawStringToHandle(220, 270 + 50 * s.pauseCursor, "→", white, assets.fontMedium, 0);
  }
  const bool menu = s.game && (s.game->confirmedMode() == VsFirstLost || s.game->confirmedMode() == VsSecondLost) &&
                    s.game->confirmedGameOverStep() == 2;
  if (menu) {
    // The game-over menu itself takes the vote: the cursor shows the local player's choice.
    const GameOverSequence& g = gameOverSequence;
    const int x = static_cast<int>(g.menuX), y = static_cast<int>(g.menuY);
    if (s.localVote == Vote::None) {
      DrawRotaGraph(x, y + (s.voteCursor == 0 ? -25 : 25), 1.0, 0.0, assets.gameOverCursor, 1, 0);
    } else {
      const bool anyNo = s.localVote == Vote::No || s.remoteVote == Vote::No;
      const char* status = anyNo                        ? text(Text::OnlineBackToSelect)
                           : s.remoteVote == Vote::None ? text(Text::OnlineWaitingAnswer)
                                                        : text(Text::OnlineOnceMore);
      drawPanel(y + 92, 40);
      DrawStringToHandle(180, y + 100, status, white, assets.fontSmall, 0);
    }
  }
}

void pauseStep() {
  OnlineSide& s = *g_side;
  if (s.bot) return;
  const PlayerButtons& b = s.lastDevice;
  if (!s.pauseOpen) {
    if (b.pause == 1) {
      s.pauseOpen = true;
      s.pauseCursor = 0;
      PlaySoundMem(assets.seSlots[0], PLAYTYPE_BACK, 1);
    }
    return;
  }
  if (b.up == 1 || b.down == 1) {
    s.pauseCursor = 1 - s.pauseCursor;
    PlaySoundMem(assets.seSlots[1], PLAYTYPE_BACK, 1);
  }
  if (b.pause == 1 || b.cancel == 1 || (b.decide == 1 && s.pauseCursor == 0)) {
    s.pauseOpen = false;
    PlaySoundMem(assets.seSlots[0], PLAYTYPE_BACK, 1);
  } else if (b.decide == 1 && s.pauseCursor == 1) {
    s.pauseOpen = false;
    PlaySoundMem(assets.seSlots[2], PLAYTYPE_BACK, 1);
    s.session->forfeit();
  }
}

// ---- watching -------------------------------------------------------------------------------

// A viewer plays this many passes behind the newest it was sent, and runs up to kWatchBurst
// passes a frame (drawing the last one) while it is further behind than twice that.
constexpr std::size_t kWatchLag = 12;
constexpr std::size_t kWatchBurst = 60;

// Passes at the front of the queue, before its next start or end, counted up to `limit`.
std::size_t watchPassesAhead(std::size_t limit) {
  const OnlineSide& s = *g_side;
  std::size_t n = 0;
  for (const WatchItem& item : s.watchQueue) {
    if (item.kind != WatchItem::Pass || n >= limit) break;
    ++n;
  }
  return n;
}

void beginWatchGame(const net::Start& start) {
  OnlineSide& s = *g_side;
  s.start = start;
  s.matches += 1;
  setUpMatch(start);
  s.game = std::make_unique<GameMatch>(start, 2);
  s.watchPass = 0;
  s.watchSkipping = false;
  s.announcedOver = false;
  gameOverCursorShown = false;
  gameOverOnline = true;
  std::printf("net: watching match %u\n", s.matches);
  std::fflush(stdout);
}

// The watched match is over for this viewer (played out, or cut short when a new start or the
// room's end comes first): its replay is kept and the viewer waits for the next.
void endWatchGame() {
  OnlineSide& s = *g_side;
  keepMatchReplay(!s.game->finished());
  leaveMatch(false);
  s.phase = OnlinePhase::Watching;
  s.watchSkipping = true;
}

// Between matches: passes left over are dropped; a start begins the next match, the room's end
// ends the session.
void watchBetweenMatches() {
  OnlineSide& s = *g_side;
  if (s.game) return;
  while (!s.watchQueue.empty()) {
    const WatchItem item = s.watchQueue.front();
    s.watchQueue.pop_front();
    if (item.kind == WatchItem::Start) {
      beginWatchGame(item.start);
      return;
    }
    if (item.kind == WatchItem::End) {
      endSession("ok", Text::ReasonWatchOver);
      return;
    }
  }
}

void watchFrame() {
  OnlineSide& s = *g_side;
  pumpLink();
  if (s.phase == OnlinePhase::Ended) {
    if (s.game) {
      keepMatchReplay(true);
      leaveMatch(false);
      s.phase = OnlinePhase::Ended;
    }
    return;
  }
  if (localDeviceButtons().cancel == 1 && g_options.bot < 0) {
    PlaySoundMem(assets.seSlots[3], PLAYTYPE_BACK, 1);
    keepMatchReplay(true);
    leaveMatch(false);
    onlineClose();
    SceneId = g_options.fromCommandLine ? Quit : OnlineMenu;
    return;
  }
  if (s.holding || !s.game) return;
  const std::size_t ahead = watchPassesAhead(4 * kWatchBurst);
  if (ahead == 0) {
    // A new start or the room's end while this match still runs: it was cut short.
    if (!s.watchQueue.empty()) endWatchGame();
    return;
  }
  s.watchCatchingUp = ahead > 2 * kWatchLag;
  const std::size_t run = s.watchCatchingUp ? std::min(ahead - kWatchLag, kWatchBurst) : 1;
  for (std::size_t i = 0; i < run; ++i) {
    const WatchItem item = s.watchQueue.front();
    s.watchQueue.pop_front();
    const std::uint32_t pass = s.watchPass++;
    s.game->runPass(pass, item.bits, i + 1 < run);
    s.game->passConfirmed(pass, item.bits, s.game->checkValue());
    matchEvents();
    if (s.game->finished()) {
      endWatchGame();
      return;
    }
  }
  drawPanel(4, 34);
  const std::string label = textWith(Text::OnlineWatching, {onlineRoomCode()});
  DrawStringToHandle(170, 10, label.c_str(), assets.textColour, assets.fontSmall, 0);
  if (s.watchCatchingUp)
    DrawStringToHandle(480, 10, text(Text::OnlineCatchingUp), assets.accentColour, assets.fontSmall, 0);
}

}  // namespace

void onlineMatchFrame() {
  OnlineSide& s = *g_side;
  if (s.viewer) {
    watchFrame();
    return;
  }
  if (!s.session) return;
  const std::int64_t now = nowMs();
  s.lastDevice = localDeviceButtons();
  // A press that comes and goes while no pass runs still reaches the next pass.
  s.latched = static_cast<net::PassBits>(s.latched | heldOf(s.lastDevice));
  s.session->poll(now);
  // Messages of the lobby's kind (votes, leaving) that arrived during the match.
  net::Message other;
  while (s.session->takeOther(other)) handleLobbyMessage(other);
  if (s.phase == OnlinePhase::Ended) {
    keepMatchReplay(true);
    leaveMatch(false);
    s.phase = OnlinePhase::Ended;
    return;
  }
  if (s.session->end() != net::SessionEnd::Running) {
    sessionEnded();
    return;
  }
  pauseStep();
  if (s.session->end() != net::SessionEnd::Running) {
    sessionEnded();
    return;
  }
  if (s.holding) {
    s.session->idleFrame(now);
  } else {
    s.session->runFrame(now, localButtons());
    uploadRecord(0);
  }
  matchEvents();
  voteStep();
  drawOverlays();
  if (s.game->finished() && s.session->confirmedPasses() > s.game->confirmedPass()) {
    keepMatchReplay(false);
    leaveMatch(true);
  }
}

bool onlineHoldsNextFrame() {
  OnlineSide& s = *g_side;
  const bool wasHolding = s.holding;
  s.holding = false;
  if (s.viewer && onlineMatchRunning()) {
    // A viewer with nothing new to show keeps the last picture.
    pumpLink();
    s.holding = onlineMatchRunning() && s.watchQueue.empty();
    setDrawingEnabled(!s.holding);
    return s.holding;
  }
  if (!onlineMatchRunning()) {
    if (wasHolding) setDrawingEnabled(true);
    return false;
  }
  s.session->poll(nowMs());
  s.holding = s.session->end() == net::SessionEnd::Running && !s.session->readyToRun(nowMs());
  // A match waiting for a silent link says so: the banner goes once onto the last picture,
  // which then stays on the screen with it.
  if (s.holding && !s.bannerOnScreen && s.session->interrupted(nowMs())) {
    setDrawingEnabled(true);
    drawInterruptedBanner();
    s.bannerOnScreen = true;
  }
  // Nothing is cleared or drawn while the last picture stays on the screen.
  setDrawingEnabled(!s.holding);
  return s.holding;
}

void onlineShutDown() {
  OnlineSide& s = *g_side;
  if ((s.phase == OnlinePhase::Match && s.session) || (s.viewer && s.game)) {
    keepMatchReplay(true);
    if (s.end == "ok") s.end = "ok";
  }
  gatherFigures();
  s.session.reset();
  const std::string stats = onlineStatsJson();
  if (!g_options.statsPath.empty()) {
    if (std::FILE* f = std::fopen(g_options.statsPath.c_str(), "w")) {
      std::fprintf(f, "%s\n", stats.c_str());
      std::fclose(f);
    } else {
      platformLog("cannot write the network figures %s", g_options.statsPath.c_str());
    }
  }
  if (s.link && s.link->connected()) {
    sendMessage(net::encode(net::Leave{1}));
    s.link->service(nowMs());
    s.link->disconnect();
  }
  s.game.reset();
  s.link.reset();
}

// ---- tests ----------------------------------------------------------------------------------

OnlineSide* onlineNewSide() { return new OnlineSide(); }
void onlineDeleteSide(OnlineSide* side) {
  if (g_side == side) g_side = &g_defaultSide;
  delete side;
}
void onlineUseSide(OnlineSide* side) { g_side = side ? side : &g_defaultSide; }
void onlineSetClock(std::int64_t (*clock)()) { g_side->clock = clock; }
const replay::Recording& onlineLastRecording() { return g_side->lastRecording; }
void onlineSetSideBot(int level, const std::vector<bool>& votes) {
  g_side->botLevel = level;
  g_side->botVotes = votes;
}

namespace {
OnlineTestHello g_testHello;
bool g_hasTestHello = false;
std::uint32_t g_testFlip = 0;
}  // namespace

void onlineSetTestHello(const OnlineTestHello& hello) {
  g_testHello = hello;
  g_hasTestHello = true;
}
bool onlineTestHello(OnlineTestHello& out) {
  if (!g_hasTestHello) return false;
  out = g_testHello;
  return true;
}
void onlineSetTestFlipPass(std::uint32_t pass) { g_testFlip = pass; }
std::uint32_t onlineTestFlipPass() { return g_testFlip; }
