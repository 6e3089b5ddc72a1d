// The shared room registry in Redis, through hiredis. Each code is one key, "kubelo:room:CODE",
// whose value is the address of the server holding the room and which expires unless that
// server renews it. Claiming is SET NX; releasing and renewing go through a small script that
// touches the key only while it still names this server, so a server never frees or keeps a
// code another server has claimed since.
#include <hiredis/hiredis.h>
#include <sys/time.h>

#include <cstdlib>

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
  RedisRegistry(std::string host, int port, std::string self)
      : host_(std::move(host)), port_(port), self_(std::move(self)) {}
  ~RedisRegistry() override {
    if (c_) redisFree(c_);
  }

  bool connect(std::string& error) {
    if (c_) redisFree(c_);
    const timeval connectLimit{1, 0};
    c_ = redisConnectWithTimeout(host_.c_str(), port_, connectLimit);
    if (!c_ || c_->err) {
      error = c_ ? c_->errstr : "out of memory";
      if (c_) redisFree(c_);
      c_ = nullptr;
      return false;
    }
    // A registry that stops answering costs the server a quarter of a second per question.
    const timeval answerLimit{0, 250000};
    redisSetTimeout(c_, answerLimit);
    return true;
  }

  Claim claim(const std::string& code, std::string& where) override {
    redisReply* r = command("SET %s %s NX EX %d", keyOf(code).c_str(), self_.c_str(), kLeaseSeconds);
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
    redisReply* r = command("EVAL %s 1 %s %s", kReleaseScript, keyOf(code).c_str(), self_.c_str());
    if (r) freeReplyObject(r);
  }

  void renew(const std::vector<std::string>& codes) override {
    if (!c_) {
      std::string error;
      if (!connect(error)) return;
    }
    const std::string seconds = std::to_string(kLeaseSeconds);
    for (const std::string& code : codes)
      redisAppendCommand(c_, "EVAL %s 1 %s %s %s", kRenewScript, keyOf(code).c_str(), self_.c_str(), seconds.c_str());
    for (std::size_t i = 0; i < codes.size(); ++i) {
      void* reply = nullptr;
      if (redisGetReply(c_, &reply) != REDIS_OK) {
        redisFree(c_);
        c_ = nullptr;
        return;
      }
      freeReplyObject(reply);
    }
  }

 private:
  // The value of the code's key, when there is one.
  bool holder(const std::string& code, std::string& where) {
    redisReply* r = command("GET %s", keyOf(code).c_str());
    if (!r) return false;
    const bool found = r->type == REDIS_REPLY_STRING;
    if (found) where.assign(r->str, r->len);
    freeReplyObject(r);
    return found;
  }

  // One command; a broken connection is made again once.
  template <typename... Args>
  redisReply* command(const char* format, Args... args) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      std::string error;
      if (!c_ && !connect(error)) return nullptr;
      auto* reply = static_cast<redisReply*>(redisCommand(c_, format, args...));
      if (reply && reply->type != REDIS_REPLY_ERROR) return reply;
      if (reply) {
        freeReplyObject(reply);
        return nullptr;
      }
      redisFree(c_);
      c_ = nullptr;
    }
    return nullptr;
  }

  std::string host_;
  int port_;
  std::string self_;
  redisContext* c_ = nullptr;
};

}  // namespace

std::unique_ptr<Registry> openRedisRegistry(const std::string& url, const std::string& self, std::string& error) {
  const std::string scheme = "redis://";
  if (url.compare(0, scheme.size(), scheme) != 0) {
    error = "expected redis://HOST:PORT";
    return nullptr;
  }
  const std::string rest = url.substr(scheme.size());
  const std::size_t colon = rest.rfind(':');
  std::string host = rest.substr(0, colon);
  long port = 6379;
  if (colon != std::string::npos) {
    char* end = nullptr;
    port = std::strtol(rest.c_str() + colon + 1, &end, 10);
    if (*end != '\0' && *end != '/') port = 0;
  }
  if (host.empty() || port <= 0 || port > 65535) {
    error = "expected redis://HOST:PORT";
    return nullptr;
  }
  auto registry = std::make_unique<RedisRegistry>(host, static_cast<int>(port), self);
  if (!registry->connect(error)) {
    error = "cannot reach Redis at " + host + ":" + std::to_string(port) + ": " + error;
    return nullptr;
  }
  return registry;
}

}  // namespace server
