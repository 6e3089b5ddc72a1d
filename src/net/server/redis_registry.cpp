// The shared room registry in Redis, through hiredis. Each code is one key, "kubelo:room:CODE",
// whose value is the address of the server holding the room and which expires unless that
// server renews it. Claiming is SET NX; releasing and renewing go through a small script that
// touches the key only while it still names this server, so a server never frees or keeps a
// code another server has claimed since.
#include "net/server/redis_connection.h"
#include "net/server/registry.h"

namespace server {

namespace {

constexpr const char* kReleaseScript =
    "if redis.call('get', KEYS[1]) == ARGV[1] then return redis.call('del', KEYS[1]) else return 0 end";
constexpr const char* kRenewScript =
    "if redis.call('get', KEYS[1]) == ARGV[1] then return redis.call('expire', KEYS[1], ARGV[2]) else return 0 end";

std::string keyOf(const std::string& code) { return "kubelo:room:" + code; }

class RedisRegistry final : public Registry {
 public:
  RedisRegistry(std::string host, int port, std::string self) : redis_(std::move(host), port), self_(std::move(self)) {}

  bool connect(std::string& error) { return redis_.connect(error); }

  Claim claim(const std::string& code, std::string& where) override {
    redisReply* r = redis_.command("SET %s %s NX EX %d", keyOf(code).c_str(), self_.c_str(), kLeaseSeconds);
    if (!r) return Claim::Failed;
    const bool set = r->type == REDIS_REPLY_STATUS;
    freeReplyObject(r);
    if (set) return Claim::Ours;
    if (!holder(code, where)) return Claim::Failed;
    return where == self_ ? Claim::Ours : Claim::Elsewhere;
  }

  bool findElsewhere(const std::string& code, std::string& where) override {
    return holder(code, where) && where != self_;
  }

  void release(const std::string& code) override {
    redisReply* r = redis_.command("EVAL %s 1 %s %s", kReleaseScript, keyOf(code).c_str(), self_.c_str());
    if (r) freeReplyObject(r);
  }

  void renew(const std::vector<std::string>& codes) override {
    const std::string seconds = std::to_string(kLeaseSeconds);
    std::vector<std::vector<std::string>> commands;
    commands.reserve(codes.size());
    for (const std::string& code : codes) commands.push_back({"EVAL", kRenewScript, "1", keyOf(code), self_, seconds});
    std::vector<redisReply*> replies;
    redis_.pipeline(commands, replies);
    for (redisReply* r : replies) freeReplyObject(r);
  }

 private:
  // The value of the code's key, when there is one.
  bool holder(const std::string& code, std::string& where) {
    redisReply* r = redis_.command("GET %s", keyOf(code).c_str());
    if (!r) return false;
    const bool found = r->type == REDIS_REPLY_STRING;
    if (found) where.assign(r->str, r->len);
    freeReplyObject(r);
    return found;
  }

  RedisConnection redis_;
  std::string self_;
};

}  // namespace

std::unique_ptr<Registry> openRedisRegistry(const std::string& url, const std::string& self, std::string& error) {
  std::string host;
  int port = 0;
  if (!parseRedisUrl(url, host, port)) {
    error = "expected redis://HOST:PORT";
    return nullptr;
  }
  auto registry = std::make_unique<RedisRegistry>(host, port, self);
  if (!registry->connect(error)) {
    error = "cannot reach Redis at " + host + ":" + std::to_string(port) + ": " + error;
    return nullptr;
  }
  return registry;
}

}  // namespace server
