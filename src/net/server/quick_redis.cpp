// The quick-match queue and the ladder shared by several servers through Redis.
//
//   kubelo:quick            sorted set of waiting players by rating; member "SERVER|PEER|KEY|SINCE"
//   kubelo:paired:SERVER    list of pairings made elsewhere for SERVER's players: "PEER|CODE|WHERE"
//   kubelo:player:KEY       hash: rating, deviation, volatility, games, name
//   kubelo:ladder           sorted set of keys by rating less twice the deviation
//   kubelo:alive:SERVER     present while SERVER runs (renewed every few seconds)
//
// SINCE is wall-clock time in ms, so that servers whose own clocks started at different moments
// agree on how long a player has waited. Players of a server that stopped without taking them
// out are dropped from the queue by the first server that finds them.
//
// A pairing takes both members out of the queue in one script, so two servers that pick the
// same player at once cannot both have them.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>

#include "net/protocol.h"
#include "net/server/quick.h"
#include "net/server/redis_connection.h"

namespace server {

namespace {

constexpr const char* kQueue = "kubelo:quick";
constexpr const char* kLadder = "kubelo:ladder";
constexpr const char* kClaimScript =
    "if redis.call('zscore', KEYS[1], ARGV[1]) and redis.call('zscore', KEYS[1], ARGV[2]) then "
    "redis.call('zrem', KEYS[1], ARGV[1], ARGV[2]) return 1 else return 0 end";
// Pairings waiting for a server that is gone expire.
constexpr int kPairedSeconds = 60;
// A server says it is alive this often, for this long.
constexpr std::int64_t kAliveEveryMs = 5000;
constexpr int kAliveSeconds = 20;

std::int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
std::int64_t wallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// `clock` turns the server's own clock into wall-clock time (constant for a server's life, so
// that a player's member reads the same every time).
std::string memberOf(const QueueEntry& e, std::int64_t clock) {
  return e.server + "|" + std::to_string(e.peer) + "|" + e.key + "|" + std::to_string(e.since + clock);
}

// Splits on '|' into exactly `n` fields; false otherwise.
bool fieldsOf(const std::string& text, std::size_t n, std::vector<std::string>& out) {
  out.clear();
  std::size_t at = 0;
  while (out.size() + 1 < n) {
    const std::size_t bar = text.find('|', at);
    if (bar == std::string::npos) return false;
    out.push_back(text.substr(at, bar - at));
    at = bar + 1;
  }
  out.push_back(text.substr(at));
  return out.back().find('|') == std::string::npos;
}

bool entryOf(const std::string& member, double score, std::int64_t clock, QueueEntry& out) {
  std::vector<std::string> f;
  if (!fieldsOf(member, 4, f)) return false;
  out.server = f[0];
  out.peer = static_cast<std::uint32_t>(std::strtoul(f[1].c_str(), nullptr, 10));
  out.key = f[2];
  out.since = std::strtoll(f[3].c_str(), nullptr, 10) - clock;
  out.rating = score;
  return true;
}

class RedisQueue final : public QuickQueue {
 public:
  RedisQueue(std::string host, int port, std::string self) : redis_(std::move(host), port), self_(std::move(self)) {}
  bool connect(std::string& error) { return redis_.connect(error); }

  void add(const QueueEntry& e) override {
    sayAlive(true);
    const std::string score = std::to_string(e.rating);
    free(redis_.command("ZADD %s %s %s", kQueue, score.c_str(), memberOf(e, clock_).c_str()));
  }
  void remove(const QueueEntry& e) override { free(redis_.command("ZREM %s %s", kQueue, memberOf(e, clock_).c_str())); }
  std::vector<QueueEntry> near(double rating, double window, std::size_t limit) override {
    std::vector<QueueEntry> out;
    const std::string low = std::to_string(rating - window), high = std::to_string(rating + window);
    redisReply* r = redis_.command("ZRANGEBYSCORE %s %s %s WITHSCORES LIMIT 0 %d", kQueue, low.c_str(), high.c_str(),
                                   static_cast<int>(4 * limit + 8));
    if (!r) return out;
    if (r->type == REDIS_REPLY_ARRAY)
      for (std::size_t i = 0; i + 1 < r->elements; i += 2) {
        const redisReply* m = r->element[i];
        const redisReply* s = r->element[i + 1];
        if (m->type != REDIS_REPLY_STRING || s->type != REDIS_REPLY_STRING) continue;
        QueueEntry e;
        if (entryOf(std::string(m->str, m->len), std::strtod(s->str, nullptr), clock_, e)) out.push_back(e);
      }
    freeReplyObject(r);
    // Players of servers that are gone leave the queue.
    std::map<std::string, bool> alive{{self_, true}};
    std::erase_if(out, [&](const QueueEntry& e) {
      auto known = alive.find(e.server);
      if (known == alive.end()) {
        redisReply* a = redis_.command("EXISTS kubelo:alive:%s", e.server.c_str());
        // Without an answer the server is taken as alive: a lost reply drops nobody.
        const bool yes = !a || a->type != REDIS_REPLY_INTEGER || a->integer == 1;
        free(a);
        known = alive.emplace(e.server, yes).first;
      }
      if (known->second) return false;
      free(redis_.command("ZREM %s %s", kQueue, memberOf(e, clock_).c_str()));
      return true;
    });
    std::sort(out.begin(), out.end(), [&](const QueueEntry& a, const QueueEntry& b) {
      return std::fabs(a.rating - rating) < std::fabs(b.rating - rating);
    });
    if (out.size() > limit) out.resize(limit);
    return out;
  }
  bool claimPair(const QueueEntry& a, const QueueEntry& b) override {
    redisReply* r = redis_.command("EVAL %s 1 %s %s %s", kClaimScript, kQueue, memberOf(a, clock_).c_str(),
                                   memberOf(b, clock_).c_str());
    const bool claimed = r && r->type == REDIS_REPLY_INTEGER && r->integer == 1;
    free(r);
    return claimed;
  }
  void tellPaired(const QueueEntry& e, const std::string& code, const std::string& here) override {
    const std::string list = "kubelo:paired:" + e.server;
    const std::string item = std::to_string(e.peer) + "|" + code + "|" + here;
    free(redis_.command("RPUSH %s %s", list.c_str(), item.c_str()));
    free(redis_.command("EXPIRE %s %d", list.c_str(), kPairedSeconds));
  }
  std::vector<Pairing> pairedHere() override {
    sayAlive(false);
    std::vector<Pairing> out;
    const std::string list = "kubelo:paired:" + self_;
    for (int i = 0; i < 64; ++i) {
      redisReply* r = redis_.command("LPOP %s", list.c_str());
      if (!r) break;
      const bool item = r->type == REDIS_REPLY_STRING;
      std::vector<std::string> f;
      if (item && fieldsOf(std::string(r->str, r->len), 3, f))
        out.push_back({static_cast<std::uint32_t>(std::strtoul(f[0].c_str(), nullptr, 10)), f[1], f[2]});
      free(r);
      if (!item) break;
    }
    return out;
  }
  std::size_t size() override {
    redisReply* r = redis_.command("ZCARD %s", kQueue);
    const std::size_t n = r && r->type == REDIS_REPLY_INTEGER ? static_cast<std::size_t>(r->integer) : 0;
    free(r);
    return n;
  }

 private:
  static void free(redisReply* r) {
    if (r) freeReplyObject(r);
  }
  // Other servers keep this server's players in the queue while this key lives.
  void sayAlive(bool now) {
    const std::int64_t at = steadyMs();
    if (!now && at - aliveAt_ < kAliveEveryMs) return;
    aliveAt_ = at;
    free(redis_.command("SET kubelo:alive:%s 1 EX %d", self_.c_str(), kAliveSeconds));
  }
  RedisConnection redis_;
  std::string self_;
  const std::int64_t clock_ = wallMs() - steadyMs();
  std::int64_t aliveAt_ = steadyMs() - kAliveEveryMs;
};

class RedisLadder final : public LadderStore {
 public:
  RedisLadder(std::string host, int port) : redis_(std::move(host), port) {}
  bool connect(std::string& error) { return redis_.connect(error); }

  bool get(const std::string& key, PlayerStanding& out) override {
    out = PlayerStanding{};
    const std::string hash = "kubelo:player:" + key;
    redisReply* r = redis_.command("HMGET %s rating deviation volatility games name", hash.c_str());
    bool found = false;
    if (r && r->type == REDIS_REPLY_ARRAY && r->elements == 5 && r->element[0]->type == REDIS_REPLY_STRING) {
      auto number = [&](int i) {
        return r->element[i]->type == REDIS_REPLY_STRING ? std::strtod(r->element[i]->str, nullptr) : 0.0;
      };
      PlayerStanding p;
      p.rating = {number(0), number(1), number(2)};
      p.games = static_cast<std::uint32_t>(number(3));
      if (r->element[4]->type == REDIS_REPLY_STRING) p.name.assign(r->element[4]->str, r->element[4]->len);
      if (!net::validName(p.name)) p.name.clear();
      const bool sane = std::isfinite(p.rating.rating) && p.rating.deviation > 0.0 && p.rating.deviation <= 350.0 &&
                        p.rating.volatility > 0.0 && p.rating.volatility < 1.0;
      if (sane) {
        out = p;
        found = true;
      }
    }
    if (r) freeReplyObject(r);
    return found;
  }
  bool put(const std::vector<std::pair<std::string, PlayerStanding>>& players) override {
    std::vector<std::vector<std::string>> commands{{"MULTI"}};
    for (const auto& [key, p] : players) {
      commands.push_back({"HSET", "kubelo:player:" + key, "rating", number(p.rating.rating), "deviation",
                          number(p.rating.deviation), "volatility", number(p.rating.volatility), "games",
                          std::to_string(p.games), "name", p.name});
      commands.push_back({"ZADD", kLadder, number(rating::conservative(p.rating)), key});
    }
    commands.push_back({"EXEC"});
    std::vector<redisReply*> replies;
    const bool sent = redis_.pipeline(commands, replies);
    const bool done = sent && !replies.empty() && replies.back()->type == REDIS_REPLY_ARRAY;
    for (redisReply* r : replies) freeReplyObject(r);
    return done;
  }
  std::vector<std::pair<std::string, PlayerStanding>> top(std::size_t n) override {
    std::vector<std::pair<std::string, PlayerStanding>> out;
    if (n == 0) return out;
    redisReply* r = redis_.command("ZREVRANGE %s 0 %d", kLadder, static_cast<int>(n) - 1);
    std::vector<std::string> keys;
    if (r && r->type == REDIS_REPLY_ARRAY)
      for (std::size_t i = 0; i < r->elements; ++i)
        if (r->element[i]->type == REDIS_REPLY_STRING) keys.emplace_back(r->element[i]->str, r->element[i]->len);
    if (r) freeReplyObject(r);
    for (const std::string& key : keys) {
      PlayerStanding p;
      if (get(key, p)) out.emplace_back(key, p);
    }
    return out;
  }
  std::uint32_t rankOf(const std::string& key) override {
    redisReply* r = redis_.command("ZREVRANK %s %s", kLadder, key.c_str());
    const std::uint32_t rank = r && r->type == REDIS_REPLY_INTEGER ? static_cast<std::uint32_t>(r->integer) + 1 : 0;
    if (r) freeReplyObject(r);
    return rank;
  }
  std::uint32_t players() override {
    redisReply* r = redis_.command("ZCARD %s", kLadder);
    const std::uint32_t n = r && r->type == REDIS_REPLY_INTEGER ? static_cast<std::uint32_t>(r->integer) : 0;
    if (r) freeReplyObject(r);
    return n;
  }

 private:
  static std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
  }
  RedisConnection redis_;
};

}  // namespace

std::unique_ptr<QuickQueue> openRedisQueue(const std::string& url, const std::string& self, std::string& error) {
  std::string host;
  int port = 0;
  if (!parseRedisUrl(url, host, port)) {
    error = "expected redis://HOST:PORT";
    return nullptr;
  }
  auto queue = std::make_unique<RedisQueue>(host, port, self);
  if (!queue->connect(error)) return nullptr;
  return queue;
}

std::unique_ptr<LadderStore> openRedisLadder(const std::string& url, std::string& error) {
  std::string host;
  int port = 0;
  if (!parseRedisUrl(url, host, port)) {
    error = "expected redis://HOST:PORT";
    return nullptr;
  }
  auto ladder = std::make_unique<RedisLadder>(host, port);
  if (!ladder->connect(error)) return nullptr;
  return ladder;
}

}  // namespace server
