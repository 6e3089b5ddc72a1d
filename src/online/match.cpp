// The match: its start (from the host's choices or the host's message), the local player's
// buttons for each pass, the frame that runs the session, the replay kept and sent to a match
// server, the votes after a match and the way back to the lobby, and the end of a session that
// a disconnect, a desync or a forfeit cut short.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "board/board.h"
#include "input/input.h"
#include "match/whole_file.h"
#include "menus/menus.h"
#include "modes/modes.h"
#include "modes/sequences.h"
#include "online/online_menus.h"
#include "online/side.h"
#include "online/test_hooks.h"
#include "platform/platform.h"
#include "platform/replaying.h"
#include "records/replay.h"
#include "services/assets.h"
#include "services/fade.h"
#include "services/music.h"
#include "services/paths.h"

using namespace online;

PlayerButtons localDeviceButtons() {
  // Whoever sits at this machine may use the keyboard or either joypad.
  const PlayerButtons& a = playerButtons[0];
  const PlayerButtons& b = playerButtons[1];
  auto merge = [](std::int32_t x, std::int32_t y) { return x == 1 || y == 1 ? 1 : (x > y ? x : y); };
  return PlayerButtons{merge(a.left, b.left),     merge(a.right, b.right),   merge(a.down, b.down),  merge(a.up, b.up),
                       merge(a.decide, b.decide), merge(a.cancel, b.cancel), merge(a.pause, b.pause)};
}

namespace online {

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
  // Both sides use the delay the host chose from both sides' measurements.
  config.delay = st.delay;
  config.meter = &s.meter;
  s.lastDelay = st.delay;
  std::printf("net: match %u delay %d\n", s.matches, config.delay);
  std::fflush(stdout);
  // The host starts as the guest hears of the match: half a round trip later (as the probes
  // measured it, else as the link knows it).
  const net::LinkFigures measured = s.meter.figures();
  if (s.host && s.link)
    config.startDelayMs = measured.samples > 0 ? measured.rttMs / 2 : static_cast<int>(s.link->roundTripMs() / 2);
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

}  // namespace online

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
  st.delay = static_cast<std::uint8_t>(chooseMatchDelay());
  sendMessage(net::encode(st));
  if (s.link) s.link->service(nowMs());
  beginMatch();
}

bool onlineMatchRunning() {
  const OnlineSide& s = *g_side;
  return (s.phase == OnlinePhase::Match && s.session != nullptr) || (s.phase == OnlinePhase::Watching && s.game);
}

namespace online {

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
  if (s.session) s.lastDelay = s.session->delay();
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
        playEffect(1);
      }
      if (b.decide == 1) {
        playEffect(2);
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
    // Between two matches of one recording the host may change the delay, at a pass it names.
    rethinkDelay();
  }
}

}  // namespace online

void onlineMatchFrame() {
  OnlineSide& s = *g_side;
  if (s.viewer) {
    watchFrame();
    return;
  }
  if (!s.session) return;
  const std::int64_t now = nowMs();
  sendProbe();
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
  pauseWindowStep();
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
  writeStats();
  if (s.link && s.link->connected()) {
    sendMessage(net::encode(net::Leave{1}));
    s.link->service(nowMs());
    s.link->disconnect();
  }
  s.game.reset();
  s.link.reset();
}
