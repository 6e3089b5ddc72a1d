#pragma once
// The records behind the match server's rooms and peers, shared by its files (match_server.cpp:
// rooms, relay and viewers; quick_match.cpp: identities, the queue, rated results).

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "match/replay_file.h"
#include "net/identity.h"
#include "net/protocol.h"
#include "net/server/match_server.h"
#include "net/server/quick.h"

namespace server {

// One player's replay of the match, as it sends it.
struct RecordFeed {
  replay::Recording recording;
  std::uint32_t lastCheck = 0;
  std::uint8_t end = 0;  // 0 still coming, 1 played out, 2 cut short
};

struct MatchServer::Peer {
  PeerId id = 0;
  enum Kind { New, Waiting, Player, Viewer } kind = New;
  std::string from;
  std::string name;
  Room* room = nullptr;
  int seat = -1;
  double tokens = 0.0;
  std::int64_t tokensAt = 0;
  std::int64_t connectedAt = 0;
  // A quick match's player: the challenge it must sign, the key it proved, its place in the
  // queue (Waiting), and the room a pairing on another server sent it to.
  bool quick = false;
  bool siteSent = false;  // the peer has been told what the server offers (Site)
  bool challenged = false;
  net::Nonce challenge{};
  std::string key;
  PlayerStanding standing;
  QueueEntry entry;
  std::string pairedCode;
  // A viewer's progress through the room's match.
  std::uint32_t viewedMatch = 0;  // the room's match serial the viewer has been sent the start of (0: none)
  std::uint32_t viewedPass = 0;   // passes of that match sent
};

struct MatchServer::Room {
  std::string code;
  Peer* players[2] = {nullptr, nullptr};
  std::vector<Peer*> viewers;
  bool paired = false;
  std::int64_t madeAt = 0;
  // The match under way.
  std::uint32_t serial = 0;  // counts the matches of this room (0: none yet)
  bool running = false;
  std::int64_t startedAt = 0;
  net::Start start;
  std::vector<std::uint8_t> startPacket;
  std::vector<net::PassBits> known[2];  // each player's buttons received without a gap
  RecordFeed records[2];
  // A quick match's room: its first match is rated. The players' keys and names (the second
  // expected from another server until it arrives), and what the server saw that decides a
  // match its own playback cannot finish.
  bool rated = false;
  bool ratingSent = false;
  std::string keys[2];
  std::string names[2];
  int forfeitBy = -1;
  bool desync = false;
  int leftFirst = -1;
  std::uint32_t confirmed() const { return static_cast<std::uint32_t>(std::min(known[0].size(), known[1].size())); }
};

// A rated match waiting for the server's own check: who played it and what the server saw.
struct MatchServer::PendingRating {
  std::string code;
  std::string keys[2];
  std::string names[2];
  PeerId peers[2] = {0, 0};
  bool desync = false;
  int forfeitBy = -1;
  int leftFirst = -1;
  std::size_t known[2] = {0, 0};
};

}  // namespace server
