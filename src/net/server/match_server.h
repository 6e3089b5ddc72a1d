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
  int packetsPerSecond = 240;                 // per peer; a player sends about 65
  int meetWithinMs = 5000;                    // a peer that has not asked for a room by then is let go
  std::uint32_t maxPasses = 60u * 60u * 60u;  // passes kept per match (an hour)
};

struct ServerConfig {
  Limits limits;
  std::string replaysDir;  // "" keeps no replays
  std::string address;     // this server's address as other servers hand it out (HOST:PORT)
};

struct ServerCounts {
  std::uint64_t rooms = 0, matches = 0, dropped = 0, refused = 0, replays = 0;
};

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

  std::size_t rooms() const { return rooms_.size(); }
  std::size_t peers() const { return peers_.size(); }
  const ServerCounts& counts() const { return counts_; }

  struct Room;
  struct Peer;

 private:
  void drop(PeerId id, const char* why);
  void refuse(PeerId id, net::Refuse::Why why, const std::string& value = {});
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
};

}  // namespace server
