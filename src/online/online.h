#pragma once
// Online play as the game sees it: the network as the source of the other player's buttons.
//
// A session goes through these phases: a host listens (or a guest connects), both greet each
// other and compare protocol, version and rules (any difference refuses the connection with a
// reason shown on both sides), then they meet on the online character select, where each
// chooses their own character and level and the host the life and music; the host starts the
// match. During a match the versus mode runs through a rollback session (net/session.h): each
// pass the local player's buttons go out and the other's come in, the match is recorded from
// the confirmed passes as an ordinary replay (the same on both sides), and at its end both
// players vote on a retry. Disconnects, refusals and desyncs end the session with a reason.
//
// Online rules that differ from the versus mode at one computer: there is no pause (the pause
// button opens a small window with "continue" and "forfeit" while the match runs on), and the
// game-over menu is answered by both players' votes: the host's side presses the menu's
// buttons for both once the vote is in, and those presses are part of the recorded buttons, so
// the replay plays back in the ordinary versus mode.

#include <cstdint>
#include <string>
#include <vector>

#include "net/enet_transport.h"
#include "net/protocol.h"
#include "services/texts.h"

enum class OnlinePhase {
  Off,         // no session
  Listening,   // the host waits for a guest
  Connecting,  // the guest waits for the host to answer
  Greeting,    // connected; comparing versions
  Lobby,       // the online character select
  Match,       // a match is running
  Watching,    // watching a room's matches through a match server
  Ended,       // the session is over: onlineReason() says why
};

// What the command line sets for online play.
struct OnlineOptions {
  int delay = -1;                // --net-delay: the most input delay the game may choose (0..8);
                                 // -1: the settings file's
  bool delayFixed = false;       // --net-delay-fixed: `delay` is the delay itself
  std::string statsPath;         // --net-stats: figures written at exit
  int bot = -1;                  // the computer plays the local player (and makes its choices)
  bool fromCommandLine = false;  // --host / --join / --server: the program ends with the session
  bool loopbackOnly = false;     // --net-loopback-only: only this machine can be reached
  std::int32_t testLife = 0;     // --net-test-life: the computer host starts matches at this life (tests)
  std::string identityPath;      // --identity: the player's key file ("": the one beside the settings)
  std::string name;              // --name: the name shown to others for this run ("": the settings')
};
void onlineConfigure(const OnlineOptions& options);
const OnlineOptions& onlineOptions();

// Starting and ending a session; false with a reason the player can read.
bool onlineHost(std::uint16_t port, net::LinkError& error);
bool onlineJoin(const std::string& host, std::uint16_t port, net::LinkError& error);
// Meets through the match server at HOST:PORT in the room `code` (as typed; "" to have the
// server make a room), to play or to watch; false with a reason the player can read.
bool onlineMeet(const std::string& host, std::uint16_t port, const std::string& code, bool watch,
                net::LinkError& error);
// Waits in the match server's quick-match queue at HOST:PORT for a partner of similar rating
// (the player's key is made on the first quick match); false with a reason the player can read.
bool onlineQuick(const std::string& host, std::uint16_t port, net::LinkError& error);
// Leaves the session (the other side is told) and goes back to Off.
void onlineClose();

OnlinePhase onlinePhase();
bool onlineIsHost();
int onlineLocalPlayer();  // 0 for the host, 1 for the guest
std::uint16_t onlinePort();
const std::string& onlinePeerName();
// Through a match server: the room's code once the server has answered ("" before, or with a
// direct link), and whether this side watches.
std::string onlineRoomCode();
// The link that opens the game in a browser in this room (or watching it): "" unless the server
// serves the browser build.
std::string onlineRoomLink();
bool onlineViaServer();
bool onlineWatching();
// A viewer's distance behind the newest confirmed pass it was sent, in passes.
std::uint32_t onlineWatchBehind();
// A quick match: whether this session is one, how long it has waited for a partner (ms), the
// player's standing as the server last sent it (null before it has), and the top of the ladder.
bool onlineQuickMatch();
std::int64_t onlineWaitedMs();
const net::Standing* onlineStanding();
const net::Ladder& onlineLadder();
// The name the other players see: --name, else the settings file's, else the account's.
std::string onlineDisplayName();

// Why the session ended or was refused (or the other player's forfeit), worded in the run's
// language, or in `language`; "" when there is nothing to tell.
std::string onlineReason();
std::string onlineReason(Language language);
// A link that could not be made, worded in the run's language.
std::string onlineLinkProblem(const net::LinkError& error);

// ---- the lobby (the online character select) ----------------------------------------------

struct OnlineChoice {
  int character = 0;
  int level = 0;
  bool confirmed = false;
};
struct OnlineHostChoice {
  int stage = 0;  // 0 the players choose, 1 the host chooses the life, 2 the music
  int life = 0;   // line 0..3
  int music = 0;  // line 0..5 (0 is "random")
};

// Once per frame outside a match: moves the link and the phases on.
void onlineService();
// Once per frame before the online select is up (the logo of a run started online): a link
// that is still being made moves on (through a match server it asks for its room, which the
// server wants within a few seconds); what it brings waits for the online select.
void onlineKeepLinkMoving();
void onlineSetChoice(const OnlineChoice& choice);  // the local player's; sent when it changes
OnlineChoice onlineRemoteChoice();
void onlineSetHostChoice(const OnlineHostChoice& choice);  // host only
OnlineHostChoice onlineHostChoice();                       // the host's, on both sides
// The host starts the match with the chosen life and music pair.
void onlineStartMatch(std::int32_t lifeMax, int musicPair);

// ---- the match --------------------------------------------------------------------------

// The buttons of whoever sits at this machine: the keyboard and both joypads together.
struct PlayerButtons;
PlayerButtons localDeviceButtons();

// Whether the main loop runs the versus mode through the session this frame.
bool onlineMatchRunning();
// One frame of the match: the link, corrections, this frame's pass with drawing, the overlays.
void onlineMatchFrame();
// Asked at the end of a frame: the next frame shows the last picture again without a pass.
bool onlineHoldsNextFrame();

// Called at shut-down: a match still running is recorded as far as it is confirmed, the other
// side is told, and --net-stats is written.
void onlineShutDown();

// The input delay in use (or in the last match), -1 before any match.
int onlineDelay();

// The figures of the session so far, as --net-stats writes them.
std::string onlineStatsJson();
