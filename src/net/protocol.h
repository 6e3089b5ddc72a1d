#pragma once
// The messages two copies of the game exchange for online play, and their byte form. Every
// message is one packet: a type byte, then its fields as unsigned LEB128 numbers (at most five
// bytes each) and short strings (a length byte, then that many bytes). Reading checks every
// length, count and range against the packet and the message's own limits; a packet that
// fails any check is refused whole, so nothing from the network is trusted.
//
// Reliable messages carry the handshake, the choices on the select screen, the start of a
// match, check values, the vote on a retry, a forfeit and leaving. The buttons travel in an
// unreliable message sent every pass with every local pass the other side has not yet
// acknowledged, so a lost packet is covered by the next one.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace net {

// Raised whenever a message's form or meaning changes: copies that differ refuse each other.
constexpr std::uint32_t kProtocolVersion = 1;
// The largest packet either side sends or accepts.
constexpr std::size_t kMaxPacket = 1200;
// The most passes of buttons one input message carries.
constexpr std::size_t kMaxInputsPerPacket = 64;
constexpr std::size_t kMaxName = 24;
constexpr std::size_t kMaxText = 96;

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
};

struct Hello {
  std::uint32_t protocol = kProtocolVersion;
  std::string gameVersion;
  std::uint32_t rules = 0;  // fingerprint of the rules (see rulesFingerprint in the game)
  std::string name;
};

// Why a greeting is refused, with the values its words take (both sides word it themselves).
struct Refuse {
  enum Why : std::uint8_t { Protocol = 1, Version = 2, Rules = 3, Taken = 4 } why = Taken;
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

// Reads one packet; false (with `out` unspecified) for anything malformed or out of range.
bool decode(const std::uint8_t* data, std::size_t size, Message& out);

// A name or message text as it may be shown: printable ASCII and whole UTF-8 characters only,
// cut to `limit` bytes on a character boundary.
std::string cleanText(const std::string& text, std::size_t limit);

}  // namespace net
