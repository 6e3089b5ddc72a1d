#pragma once
// Quick matches: the queue of players waiting for a partner of similar rating, and the ladder
// of players' ratings. Each comes in two forms: in this server's memory (the ladder kept in a
// file of its own, written whole or not at all), or shared by several servers through Redis
// (--registry), so that players waiting on different servers are paired and share one ladder.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/server/rating.h"

namespace server {

// A player waiting for a quick match.
struct QueueEntry {
  std::string server;  // the address of the server the player waits on (HOST:PORT)
  std::uint32_t peer = 0;
  std::string key;         // the player's public key, as hexadecimal digits
  double rating = 1500.0;  // the rating the pairing compares
  std::int64_t since = 0;  // when the player started waiting (ms, the server's clock)
};

// How far apart two ratings may be for a pairing, after `waitedMs` of waiting: 100 at once,
// 10 more every second, 1000 at the most (about 1.5 minutes).
double pairingWindow(std::int64_t waitedMs);

class QuickQueue {
 public:
  virtual ~QuickQueue() = default;
  virtual void add(const QueueEntry& entry) = 0;
  virtual void remove(const QueueEntry& entry) = 0;
  // Waiting players with ratings within `window` of `rating` (at most `limit`), nearest first.
  virtual std::vector<QueueEntry> near(double rating, double window, std::size_t limit) = 0;
  // Takes both out of the queue, or neither (false: one was paired elsewhere meanwhile).
  virtual bool claimPair(const QueueEntry& a, const QueueEntry& b) = 0;
  // Tells the server `entry.server` that its player was paired into room `code` here.
  virtual void tellPaired(const QueueEntry& entry, const std::string& code, const std::string& here) = 0;
  // The pairings other servers made for this server's players: peer, room code, where.
  struct Pairing {
    std::uint32_t peer;
    std::string code;
    std::string where;
  };
  virtual std::vector<Pairing> pairedHere() = 0;
  virtual std::size_t size() = 0;
};

// A player on the ladder.
struct PlayerStanding {
  rating::Rating rating;
  std::uint32_t games = 0;
  std::string name;
};

class LadderStore {
 public:
  virtual ~LadderStore() = default;
  // The player's standing; false (and a new player's) when the key has none yet.
  virtual bool get(const std::string& key, PlayerStanding& out) = 0;
  // Keeps both players' new standings together; false when they could not be kept.
  virtual bool put(const std::vector<std::pair<std::string, PlayerStanding>>& players) = 0;
  // The best `n`, best first (by rating less twice the deviation), with their keys.
  virtual std::vector<std::pair<std::string, PlayerStanding>> top(std::size_t n) = 0;
  // 1 for the best player; 0 for a key not on the ladder.
  virtual std::uint32_t rankOf(const std::string& key) = 0;
  virtual std::uint32_t players() = 0;
};

// In this server's memory.
std::unique_ptr<QuickQueue> makeLocalQueue();
// In a file of its own (tab-separated lines, written whole); "" keeps it in memory only.
// nullptr with a reason when an existing file cannot be read.
std::unique_ptr<LadderStore> openFileLadder(const std::string& path, std::string& error);
// Shared through Redis at redis://HOST:PORT; `self` is this server's address.
std::unique_ptr<QuickQueue> openRedisQueue(const std::string& url, const std::string& self, std::string& error);
std::unique_ptr<LadderStore> openRedisLadder(const std::string& url, std::string& error);

}  // namespace server
