#pragma once
// One side's online session as a record, shared by the files of this folder: the link, the
// phase, the lobby's choices, the match and its session, the votes, the figures, and what a
// viewer has been sent. One side is in use at a time (tests switch between two in one process).

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "board/buttons.h"
#include "cpu/cpu.h"
#include "match/replay_file.h"
#include "net/enet_transport.h"
#include "net/link_meter.h"
#include "net/protocol.h"
#include "net/room_link.h"
#include "net/session.h"
#include "online/game_match.h"
#include "online/online.h"
#include "services/texts.h"

namespace online {

enum class Vote { None, No, Yes };

// What a viewer has been sent and not yet played: a match's start, a pass of both players'
// buttons, or the end of the room.
struct WatchItem {
  enum Kind { Start, Pass, End } kind = Pass;
  net::Start start;
  net::PassBits bits[2] = {0, 0};
};

}  // namespace online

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
  std::unique_ptr<online::GameMatch> game;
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
  online::Vote localVote = online::Vote::None, remoteVote = online::Vote::None;
  int voteCursor = 0;
  std::deque<net::PassBits> commands;
  bool commandsIssued = false;
  std::unique_ptr<CpuPlayer> botPlayer;  // about 200 KB, made when the computer plays
  int botLevel = -1;                     // tests: this side's computer, instead of the options' one
  std::vector<bool> botVotes;            // tests: the computer's votes after its next matches
  CpuPlayer* bot = nullptr;
  replay::Recording lastRecording;  // the last replay kept
  // The link as measured (delay.cpp): probes sent and heard, the other side's figures and wish.
  net::LinkMeter meter;
  std::uint32_t probeSeq = 0;
  std::int64_t probeSentAt = -1;
  std::uint32_t probeHeard = 0, probeHeardSeq = 0;
  std::int64_t probeHeardAt = -1;
  net::LinkFigures remoteFigures;
  net::DelayWish remoteWish;
  int lastDelay = -1;  // the delay of the last match
  // Figures over the whole session.
  std::vector<int> rollbacks;
  std::uint64_t stalled = 0, syncWaits = 0, matchFrames = 0;
  std::vector<double> rtts, frameCosts;
  std::uint32_t desyncs = 0;
  std::uint32_t desyncPass = 0, desyncNoticed = 0;  // the last desync's pass, and this side's pass then
  std::string end = "ok";
  // Through a match server.
  net::RoomLink* room = nullptr;  // the link, when it goes through a server
  bool quick = false;             // a quick match: waiting in the server's queue, then rated
  std::int64_t quickSince = 0;    // when it started waiting
  bool hasStanding = false;
  net::Standing standing;
  net::Ladder ladder;
  bool viewer = false;
  bool codeAnnounced = false;
  std::uint32_t recordSent = 0;  // passes of the replay the server has been sent
  std::size_t seedsSent = 0, checksSent = 0;
  bool recordEnded = false;
  // Watching.
  std::deque<online::WatchItem> watchQueue;
  std::uint32_t watchExpect = 0;  // the next pass the server's stream should bring
  std::uint32_t watchPass = 0;    // the next pass the viewer's game runs
  std::size_t watchPending = 0;   // passes in the queue ahead of its next start or end
  bool watchSkipping = false;     // a match played out: its passes after the end are not run
  bool watchCatchingUp = false;
};

namespace online {

extern OnlineSide g_defaultSide;
extern OnlineSide* g_side;  // the side in use
extern OnlineOptions g_options;

// The side's clock (the machine's, or a test's) in milliseconds.
std::int64_t nowMs();
std::int64_t steadyNowMs();
// A line on standard output, for the programs and tests that read it.
void say(const char* format, const std::string& text = {});
// A reliable message to the other side.
void sendMessage(const std::vector<std::uint8_t>& packet);
// Why the session ended, with the values its words take.
void setWhy(Text why, const std::string& a = {}, const std::string& b = {});
// The session ends for this reason (`endName` as --net-stats names it); the command line hears
// of a refusal in one line.
void endSession(const char* endName, Text why, const std::string& a = {}, const std::string& b = {});
// The name the other side is shown.
std::string defaultName();

// The lobby (lobby.cpp): the link's events and messages.
void pumpLink();
void handleLobbyMessage(const net::Message& m);

// The match (match.cpp).
void setUpMatch(const net::Start& st);
void keepMatchReplay(bool unfinished);
void leaveMatch(bool toLobby);
void matchEvents();

// The overlays over a match (overlays.cpp).
void drawPanel(int top, int height);
void drawInterruptedBanner();
void drawOverlays();
void pauseWindowStep();

// Watching (watch.cpp).
void takeWatchMessage(const net::Message& m);
void watchBetweenMatches();
void watchFrame();

// The input delay (delay.cpp): the player's wish, the probes, the host's choice for a match,
// and its change between two matches of one recording.
net::DelayWish ownDelayWish();
void sendProbe();
void takeProbe(const net::Probe& p);
int chooseMatchDelay();
void rethinkDelay();

// The figures (stats.cpp): the finished session's are added to the side's totals.
void gatherFigures();
void writeStats();

}  // namespace online
