#pragma once
// The messages two copies of the game exchange for online play, and their byte form. Every
// message is one packet: a type byte, then its fields as unsigned LEB128 numbers (at most five
// bytes each) and short strings (a length byte, then that many bytes). Reading checks every
// length, count and range against the packet and the message's own limits; a packet that
// fails any check is refused whole, so nothing from the network is trusted.
//
// Reliable messages carry the handshake, the choices on the select screen, the start of a
// match, check values, the vote on a retry, a forfeit, leaving and a change of the input delay.
// The buttons travel in an unreliable message sent every pass with every local pass the other
// side has not yet acknowledged, so a lost packet is covered by the next one; probes that
// measure the link are unreliable too.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace net {

// Raised whenever a message's form or meaning changes: copies that differ refuse each other.
// 2: meeting through a match server (rooms, viewers, the server's replays).
// 4: quick matches: identities, ratings and the ladder.
// 5: the input delay chosen from the measured link: probes, the delay in the start of a match
//    and its change at an agreed pass.
constexpr std::uint32_t kProtocolVersion = 5;
// The largest packet either side sends or accepts.
constexpr std::size_t kMaxPacket = 1200;
// The most passes of buttons one input message carries.
constexpr std::size_t kMaxInputsPerPacket = 64;
// The longest input delay, in passes.
constexpr int kMaxDelay = 8;
constexpr std::size_t kMaxName = 24;
constexpr std::size_t kMaxText = 96;
// A room code: four to six letters of kCodeLetters (room_code.h); the longest address a server
// hands out for another server.
constexpr std::size_t kMaxCode = 6;
constexpr std::size_t kMaxAddress = 64;
// The most seeds and check values one record message carries.
constexpr std::size_t kMaxRecordSeeds = 32;
constexpr std::size_t kMaxRecordChecks = 8;

enum class MsgType : std::uint8_t {
  Hello = 1,       // both ways: who is calling, with what rules
  Refuse = 2,      // the connection is refused, with the reason
  Choice = 3,      // a player's character, level and whether confirmed
  HostChoice = 4,  // the host's life and music lines
  Start = 5,       // the host starts a match
  Inputs = 6,      // buttons of passes, acknowledgement and timing (unreliable)
  Check = 7,       // the check value of a confirmed pass
  Retry = 8,       // a player's vote after a match
  Forfeit = 9,     // a player gave up the match at a pass
  Leave = 10,      // a player leaves the session
  Desync = 11,     // the check values differed at a pass
  // Through a match server (see server/match_server.h):
  Meet = 12,      // a game asks the server for a room: to play in it or to watch it
  Room = 13,      // the server's answer: the room's code and the caller's seat
  Redirect = 14,  // the room is held by another server, at this address
  Watch = 15,     // server to viewer: both players' buttons of confirmed passes
  Record = 16,    // player to server: the match's replay as this side confirmed it
  // Measuring the link and agreeing on the input delay:
  Probe = 17,  // both ways, unreliable: a clock stamp, its echo, and what the sender measured
  Delay = 18,  // the host: the input delay both sides use from a pass on
  // Quick matches and ratings, through a match server:
  Challenge = 30,  // server to player: a fresh challenge to sign, proving the player's key
  Identify = 31,   // player to server: the public key and its signature of the challenge
  Standing = 32,   // server to player: the player's rating and place on the ladder
  Ladder = 33,     // server to player: the top of the ladder
  Paired = 34,     // server to player: a partner was found; meet in this room on this server
  // What a match server offers beside its rooms; sent before its first Room. Copies that do
  // not know it ignore it (it decodes to nothing for them), so it needs no new protocol version.
  Site = 40,  // server to player or viewer: whether its TCP port serves the browser build
};

struct Hello {
  std::uint32_t protocol = kProtocolVersion;
  std::string gameVersion;
  std::uint32_t rules = 0;  // fingerprint of the rules (see rulesFingerprint in the game)
  std::string name;
};

// Why a greeting is refused, with the values its words take (both sides word it themselves).
struct Refuse {
  enum Why : std::uint8_t {
    Protocol = 1,
    Version = 2,
    Rules = 3,
    Taken = 4,
    NoRoom = 5,      // nobody plays in a room of that code (a viewer's)
    RoomFull = 6,    // both seats of the room are taken
    ServerFull = 7,  // the server holds as many rooms or viewers as it may
    BadCode = 8,     // not a room code
    Identity = 9,    // the signature does not prove the key (or answers another challenge)
    BadName = 10,    // a display name with characters a name may not have
    QueueFull = 11,  // too many waiting for a quick match (from this address, or at all)
    Last = QueueFull
  } why = Taken;
  std::string hostValue, guestValue;  // the host's and the guest's protocol or version
};

struct Choice {
  std::uint8_t character = 0;  // 0..9
  std::uint8_t level = 0;      // 0..3
  std::uint8_t confirmed = 0;  // 0 or 1
};

struct HostChoice {
  std::uint8_t stage = 0;  // 0 waiting for the players, 1 choosing the life, 2 choosing the music
  std::uint8_t life = 0;   // index of the life line, 0..3
  std::uint8_t music = 0;  // index of the music line, 0..5
};

struct Start {
  std::uint32_t match = 0;      // the session's match number, from 1
  std::uint32_t seed = 0;       // everything random in the match follows from it
  std::uint32_t boardSeed = 0;  // both boards' seed (0..99999)
  std::uint8_t character[2] = {0, 0};
  std::uint8_t level[2] = {0, 0};
  std::uint32_t lifeMax = 0;
  std::uint8_t music = 0;  // the music pair, 0..4
  std::uint8_t delay = 2;  // the input delay both sides use, in passes (0..kMaxDelay)
};

// One pass's buttons of one player: the held mask (7 bits: left, right, down, up, decide,
// cancel, pause) and a command of the host's for the match's menus (bits 8..11).
using PassBits = std::uint16_t;
constexpr PassBits kHeldMask = 0x7F;
constexpr int kCommandShift = 8;
constexpr PassBits kCommandMask = 0xF;

struct Inputs {
  std::uint32_t first = 0;     // pass of bits[0]
  std::vector<PassBits> bits;  // consecutive passes, at most kMaxInputsPerPacket
  std::uint32_t ack = 0;       // the other side's passes received without a gap
  std::uint32_t current = 0;   // the sender's pass now
  std::int32_t advantage = 0;  // the sender's estimate of how far it runs ahead (passes, -99..99)
  std::uint32_t stamp = 0;     // the sender's clock (ms, low 24 bits)
  std::uint32_t echo = 0;      // the last stamp received from the other side
  std::uint32_t echoAge = 0;   // ms since that stamp arrived (0..65535)
};

struct Check {
  std::uint32_t pass = 0;
  std::uint32_t value = 0;
};

// Sent a few times a second outside and during a match: its number and stamp let the other
// side measure loss and how the one-way time varies, the echo the round trip; it also carries
// what the sender has measured of the packets it receives, and the delay its player wants
// (`delay` a ceiling, or with `fixed` the delay itself).
struct Probe {
  std::uint32_t seq = 0;           // counts up from 0
  std::uint32_t stamp = 0;         // the sender's clock (ms, low 24 bits)
  std::uint32_t echo = 0;          // the last stamp received from the other side
  std::uint32_t echoAge = 0;       // ms since that stamp arrived (0..65535; 65535 nothing to echo)
  std::uint32_t rttMs = 0;         // round trip, median (0..65535)
  std::uint32_t jitterMs = 0;      // how far the one-way time runs above its median, p95 (0..65535)
  std::uint32_t lossPermille = 0;  // share of the other's probes lost (0..1000)
  std::uint32_t samples = 0;       // round trips the figures above rest on (0..65535)
  std::uint8_t reach = 255;        // during play: how far the sender ran past the buttons it knew of,
                                   // plus the delay (p99, passes; 255 not measured yet)
  std::uint8_t delay = 0;          // 0..kMaxDelay
  std::uint8_t fixed = 0;          // 0 or 1
};

// From pass `pass` on both sides use `delay` (the host decides; a side that hears of it late
// changes at once).
struct Delay {
  std::uint32_t pass = 0;
  std::uint8_t delay = 0;  // 0..kMaxDelay
};

struct Retry {
  std::uint8_t yes = 0;
};

struct Forfeit {
  std::uint32_t pass = 0;
};

struct Leave {
  std::uint8_t reason = 0;  // 0 left, 1 the window closed
};

struct Desync {
  std::uint32_t pass = 0;
};

struct Meet {
  // Quick: wait in the server's quick-match queue for a partner of similar rating (the code is
  // "", or the room a Paired message named).
  enum Role : std::uint8_t { Play = 0, Watch = 1, Quick = 2 } role = Play;
  std::string code;  // "" to have the server make a new room (Play only)
  std::string name;
};

struct Room {
  std::string code;
  std::uint8_t seat = 0;    // 0 made the room (left board), 1 joined it (right board), 2 watches
  std::uint8_t paired = 0;  // 1 once both players are in: the match's own messages may flow
};

struct Redirect {
  std::string host;  // IPv4 address or name
  std::uint16_t port = 0;
};

// Confirmed passes of a match: bits[0] the left player's, bits[1] the right player's, from
// `first`, as many of each.
struct Watch {
  std::uint32_t first = 0;
  std::array<std::vector<PassBits>, 2> bits;
};

// A piece of the replay of the match that started with Start `match`, as the sender confirmed
// it: the held masks of both players (7 bits each, player 1 low) from pass `first`, the seeds
// drawn during those passes and the check values of those passes, then the scores and lives
// after the last of them. `end` is 1 on the last piece of a match played out, 2 on the last
// piece of one cut short.
struct Record {
  std::uint32_t match = 0;
  std::uint32_t first = 0;
  std::vector<std::uint16_t> held;
  struct Seed {
    std::uint32_t pass;
    std::int32_t value;
  };
  std::vector<Seed> seeds;
  struct CheckValue {
    std::uint32_t pass;
    std::uint32_t value;
  };
  std::vector<CheckValue> checks;
  std::int32_t finalScore[2] = {0, 0};
  std::int32_t finalLife[2] = {0, 0};
  std::uint32_t lastCheck = 0;  // the check value after the last pass of this piece
  std::uint8_t end = 0;
};

struct Challenge {
  std::array<std::uint8_t, 32> nonce{};
};

struct Identify {
  std::array<std::uint8_t, 32> key{};
  std::array<std::uint8_t, 64> signature{};
};

// A player's standing as the server keeps it: rating and deviation (rounded), rated games,
// place on the ladder (1 the best; 0 not yet placed) of `players`, and the last rated match's
// change of rating (0 before any).
struct Standing {
  std::uint32_t rating = 0;
  std::uint32_t deviation = 0;
  std::uint32_t games = 0;
  std::uint32_t rank = 0;
  std::uint32_t players = 0;
  std::int32_t change = 0;
};

// The best players, best first (at most kLadderLines).
constexpr std::size_t kLadderLines = 10;
struct Ladder {
  struct Line {
    std::string name;
    std::uint32_t rating = 0;
    std::uint32_t games = 0;
  };
  std::vector<Line> lines;
};

struct Paired {
  std::string host;  // the server to meet on (IPv4 address or name)
  std::uint16_t port = 0;
  std::string code;
};

// The words a player signs to answer a server's challenge for a quick match.
constexpr const char* kQuickPurpose = "kubelo quick match";

// Whether a display name may be shown as it is: 1 to kMaxDisplayName characters, printable,
// without control characters, without the characters of markup (< > & " ' ` \), without
// spaces at either end.
constexpr std::size_t kMaxDisplayName = 16;
bool validName(const std::string& name);

// A match server's web folder: with `web`, http://HOST:PORT/?room=CODE (https:// with `secure`)
// opens the game in a browser, HOST:PORT being the server's address (its UDP and TCP ports
// have the same number).
struct Site {
  std::uint8_t web = 0;
  std::uint8_t secure = 0;
};

// A decoded message: `type` says which member holds it.
struct Message {
  MsgType type = MsgType::Leave;
  Hello hello;
  Refuse refuse;
  Choice choice;
  HostChoice hostChoice;
  Start start;
  Inputs inputs;
  Check check;
  Retry retry;
  Forfeit forfeit;
  Leave leave;
  Desync desync;
  Probe probe;
  Delay delay;
  Meet meet;
  Room room;
  Redirect redirect;
  Watch watch;
  Record record;
  Challenge challenge;
  Identify identify;
  Standing standing;
  Ladder ladder;
  Paired paired;
  Site site;
};

std::vector<std::uint8_t> encode(const Hello& m);
std::vector<std::uint8_t> encode(const Refuse& m);
std::vector<std::uint8_t> encode(const Choice& m);
std::vector<std::uint8_t> encode(const HostChoice& m);
std::vector<std::uint8_t> encode(const Start& m);
std::vector<std::uint8_t> encode(const Inputs& m);
std::vector<std::uint8_t> encode(const Check& m);
std::vector<std::uint8_t> encode(const Retry& m);
std::vector<std::uint8_t> encode(const Forfeit& m);
std::vector<std::uint8_t> encode(const Leave& m);
std::vector<std::uint8_t> encode(const Desync& m);
std::vector<std::uint8_t> encode(const Probe& m);
std::vector<std::uint8_t> encode(const Delay& m);
std::vector<std::uint8_t> encode(const Meet& m);
std::vector<std::uint8_t> encode(const Room& m);
std::vector<std::uint8_t> encode(const Redirect& m);
std::vector<std::uint8_t> encode(const Watch& m);
std::vector<std::uint8_t> encode(const Record& m);
std::vector<std::uint8_t> encode(const Challenge& m);
std::vector<std::uint8_t> encode(const Identify& m);
std::vector<std::uint8_t> encode(const Standing& m);
std::vector<std::uint8_t> encode(const Ladder& m);
std::vector<std::uint8_t> encode(const Paired& m);
std::vector<std::uint8_t> encode(const Site& m);

// Reads one packet; false (with `out` unspecified) for anything malformed or out of range.
bool decode(const std::uint8_t* data, std::size_t size, Message& out);

// A name or message text as it may be shown: printable ASCII and whole UTF-8 characters only,
// cut to `limit` bytes on a character boundary.
std::string cleanText(const std::string& text, std::size_t limit);

}  // namespace net
