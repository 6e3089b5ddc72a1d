#pragma once
// The match server's rooms, as plain logic over numbered peers: the ENet loop (main.cpp) turns
// its events into the calls below and carries out what the server asks of the IO, and the
// fuzz target and the tests drive it the same way without a network.
//
// A game connects, then asks with Meet to play in a room or to watch one. The first player
// with a code makes the room (left board, the host's part), the second joins it (right board,
// the guest's part); a room made without a code gets a new one. Once both are in, each player's
// messages go to the other exactly as over a direct connection, so the games greet, choose,
// start and play with rollback as they would without the server. The server reads what it
// relays: the host's Start begins a match, both players' buttons are kept as far as both are
// known (the confirmed passes, which viewers are sent from the match's start, never faster
// than a viewer's link takes them), and each player sends the replay of the match as it
// confirmed it, which the server writes to its replay folder when the match ends.
//
// A quick match: a game asks with Meet (role Quick) to wait for a partner; the server sends a
// fresh challenge, the game signs it with its key (Identify), and the server, once the
// signature proves the key, sends the player's standing and the top of the ladder and puts it
// in the queue. Players of similar rating (the window widens the longer they wait) are paired
// into a new room, on this server or, through a shared queue, on another (the player there is
// sent where to meet, Paired). The room's first match is rated: the server plays the buttons it
// relayed through the game's own rules and takes the result from that alone (MatchChecker);
// ratings are kept in a LadderStore. A match that playback cannot finish is decided by
// decideUnfinished's written rules.
//
// Every packet is untrusted: one that does not decode, is too large, comes too often, or is
// not a player's or viewer's to send (a second Meet, a guest's Start, a viewer's buttons, a
// server's message) gets its peer dropped at once; the others never hear of it except the
// dropped player's opponent, whose room closes as if the player had left.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "match/replay_file.h"
#include "net/protocol.h"
#include "net/server/match_check.h"
#include "net/server/quick.h"
#include "net/server/registry.h"
#include "net/server/server_log.h"

namespace server {

using PeerId = std::uint32_t;

// What the server asks of the network.
class ServerIo {
 public:
  virtual ~ServerIo() = default;
  virtual void send(PeerId peer, const std::uint8_t* data, std::size_t size, bool reliable) = 0;
  // Ends a connection: at once (a dropped peer), or once what is queued for it has left.
  virtual void close(PeerId peer, bool now) = 0;
  // Whether the peer's link still holds much that it has not delivered (viewers wait then).
  virtual bool backedUp(PeerId peer) = 0;
};

struct Limits {
  int maxRooms = 2000;
  int maxViewersPerRoom = 8;
  int packetsPerSecond = 240;                 // per peer; a player sends about 70 (inputs, probes)
  int meetWithinMs = 5000;                    // a peer that has not asked for a room by then is let go
  std::uint32_t maxPasses = 60u * 60u * 60u;  // passes kept per match (an hour)
  int quickPerAddress = 2;                    // players waiting for a quick match from one address
  int maxWaiting = 10000;                     // players waiting on this server
  int partnerWithinMs = 30000;                // a paired room waits this long for a partner from elsewhere
};

struct ServerConfig {
  Limits limits;
  std::string replaysDir;     // "" keeps no replays
  std::string address;        // this server's address as other servers hand it out (HOST:PORT)
  bool checkOnThread = true;  // rated matches are checked on a thread of their own (tests: false)
  // The TCP port serves the browser build (--web), over TLS (--tls-cert): players and viewers
  // are told, so that they show the room's link.
  bool web = false;
  bool secure = false;
};

struct ServerCounts {
  std::uint64_t rooms = 0, matches = 0, dropped = 0, refused = 0, replays = 0, paired = 0, rated = 0;
};

// How a rated match was decided.
struct Decision {
  int loser = 0;         // 1 or 2; 0 not rated
  const char* how = "";  // "played", "forfeit", "stopped-sending", "left", "desync", "unfinished"
};
// A rated match that the server's own playback did not finish: the written rules. A desync is
// not rated; a player who forfeited loses; a player whose buttons stopped reaching the server
// first (the other's ran on by more than `gap` passes) loses; a player who left first loses;
// anything else is not rated.
Decision decideUnfinished(bool desync, int forfeitBy, std::size_t known1, std::size_t known2, int leftFirst,
                          std::size_t gap = 30);

class MatchServer {
 public:
  MatchServer(const ServerConfig& config, ServerIo& io, Registry& registry, Log& log);
  ~MatchServer();

  // A peer connected, announcing `protocol` (ENet's connect data); `from` names it in the log.
  void connected(PeerId peer, std::uint32_t protocol, const std::string& from, std::int64_t nowMs);
  // A packet arrived on a reliable channel or the unsequenced one.
  void received(PeerId peer, const std::uint8_t* data, std::size_t size, bool reliable, std::int64_t nowMs);
  // The peer's connection ended (it left, or its link timed out).
  void disconnected(PeerId peer, std::int64_t nowMs);
  // The link found the peer sending what no game sends (a WebSocket text message, a message
  // too large to take whole): it is dropped with `why` as for a packet that does not decode.
  void misbehaved(PeerId peer, const char* why, std::int64_t nowMs);
  // Now and then (every few tens of ms): viewers that were waiting, peers that never asked for
  // a room, the registry's leases.
  void tick(std::int64_t nowMs);
  // Ends every room (replays written, everybody told); the server is about to stop.
  void shutDown(std::int64_t nowMs);

  // The quick-match queue and the ladder shared with other servers; by default the server keeps
  // its own (in memory). Call before the first peer.
  void useQuick(QuickQueue& queue, LadderStore& ladder);
  LadderStore& ladder() { return *ladder_; }
  std::size_t waiting() { return queue_->size(); }

  std::size_t rooms() const { return rooms_.size(); }
  std::size_t peers() const { return peers_.size(); }
  const ServerCounts& counts() const { return counts_; }

  struct Room;
  struct Peer;

 private:
  void drop(PeerId id, const char* why);
  void refuse(PeerId id, net::Refuse::Why why, const std::string& value = {});
  // Sends `room` to the peer, after what the server offers (Site) the first time.
  void sendRoom(Peer& peer, const net::Room& room);
  void meet(Peer& peer, const net::Meet& m, std::int64_t nowMs);
  // Hands the caller the address `where` (HOST:PORT) of the server that holds room `code` and
  // lets it go; false, with nothing sent, when the address carries no usable port.
  bool redirect(Peer& peer, const std::string& code, const std::string& where);
  void relay(Peer& peer, const net::Message& m, const std::uint8_t* data, std::size_t size, bool reliable,
             std::int64_t nowMs);
  void takeInputs(Room& room, int seat, const net::Inputs& m);
  void takeRecord(Room& room, int seat, const net::Record& m, std::int64_t nowMs);
  void startMatch(Room& room, const net::Start& start, const std::uint8_t* data, std::size_t size, std::int64_t nowMs);
  void endMatch(Room& room, const char* how, std::int64_t nowMs);
  void serveViewers(Room& room, bool all);
  void leaveRoom(Peer& peer, std::int64_t nowMs);
  void closeRoom(Room& room, std::int64_t nowMs);
  std::string newCode();
  // Makes a room of a new code claimed in the registry, with `maker` in the first seat; nullptr
  // (the maker refused) when the server is full.
  Room* makeRoom(Peer& maker, std::int64_t nowMs);
  // Quick matches (quick_match.cpp).
  void quickMeet(Peer& peer, const net::Meet& m);
  void identify(Peer& peer, const net::Identify& m, std::int64_t nowMs);
  void sendStanding(Peer& peer, std::int32_t change);
  void quickTick(std::int64_t nowMs);
  void pairUp(Peer& waiting, const QueueEntry& partner, std::int64_t nowMs);
  void stopWaiting(Peer& peer);
  void rateMatch(Room& room);
  void applyRatings(const CheckResult& result);

  ServerConfig config_;
  ServerIo& io_;
  Registry& registry_;
  Log& log_;
  std::unordered_map<PeerId, std::unique_ptr<Peer>> peers_;
  std::unordered_map<std::string, std::unique_ptr<Room>> rooms_;
  std::uint64_t random_;
  std::uint64_t serial_ = 0;  // replay file numbers
  std::int64_t lastRefresh_ = 0;
  std::int64_t now_ = 0;  // the time of the call under way
  ServerCounts counts_;
  // Quick matches.
  std::unique_ptr<QuickQueue> ownQueue_;
  std::unique_ptr<LadderStore> ownLadder_;
  QuickQueue* queue_ = nullptr;
  LadderStore* ladder_ = nullptr;
  MatchChecker checker_;
  struct PendingRating;
  std::unordered_map<std::uint64_t, std::unique_ptr<PendingRating>> pendingRatings_;
  std::uint64_t checkSerial_ = 0;
};

}  // namespace server
