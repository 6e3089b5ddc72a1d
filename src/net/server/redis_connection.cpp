/*
 * Keeps one hiredis context in c_, where null means not connected. connect replaces the context,
 * and pipeline opens one if needed, queues a whole batch, then collects the replies in order.
 * Either one resets c_ to null on failure, so a later call starts from a new connection.
 */
#include "net/server/redis_connection.h"

#include <sys/time.h>

#include <cstdlib>

namespace server {

RedisConnection::~RedisConnection() {
  if (c_) redisFree(c_);
}

bool RedisConnection::connect(std::string& error) {
  if (c_) redisFree(c_);
  const timeval connectLimit{1, 0};
  c_ = redisConnectWithTimeout(host_.c_str(), port_, connectLimit);
  if (!c_ || c_->err) {
    error = c_ ? c_->errstr : "out of memory";
    if (c_) redisFree(c_);
    c_ = nullptr;
    return false;
  }
  // 250000 microseconds; this limit applies to reads and writes from here on, apart from the one
  // second allowed for connecting.
  const timeval answerLimit{0, 250000};
  redisSetTimeout(c_, answerLimit);
  return true;
}

bool RedisConnection::pipeline(const std::vector<std::vector<std::string>>& commands,
                               std::vector<redisReply*>& replies) {
  replies.clear();
  if (!c_) {
    std::string error;
    if (!connect(error)) return false;
  }
  for (const auto& args : commands) {
    std::vector<const char*> argv;
    std::vector<std::size_t> lengths;
    for (const std::string& a : args) {
      argv.push_back(a.data());
      lengths.push_back(a.size());
    }
    // hiredis copies the arguments into its output buffer, so argv and lengths may go at the end
    // of each round. The lengths let an argument hold spaces or zero bytes.
    redisAppendCommandArgv(c_, static_cast<int>(argv.size()), argv.data(), lengths.data());
  }
  for (std::size_t i = 0; i < commands.size(); ++i) {
    void* reply = nullptr;
    if (redisGetReply(c_, &reply) != REDIS_OK) {
      // The caller gets a reply for each command or none at all, so those already read are freed
      // here. An error reply from Redis is still a reply and stays in the list.
      for (redisReply* r : replies) freeReplyObject(r);
      replies.clear();
      redisFree(c_);
      c_ = nullptr;
      return false;
    }
    replies.push_back(static_cast<redisReply*>(reply));
  }
  return true;
}

bool parseRedisUrl(const std::string& url, std::string& host, int& port) {
  const std::string scheme = "redis://";
  if (url.compare(0, scheme.size(), scheme) != 0) return false;
  const std::string rest = url.substr(scheme.size());
  const std::size_t colon = rest.rfind(':');
  host = rest.substr(0, colon);
  long p = 6379;
  // Without a colon the port is 6379. "h:6380/0" gives 6380, while "h:63x" and "h:" give 0 and are
  // refused below.
  if (colon != std::string::npos) {
    char* end = nullptr;
    p = std::strtol(rest.c_str() + colon + 1, &end, 10);
    if (*end != '\0' && *end != '/') p = 0;
  }
  if (host.empty() || p <= 0 || p > 65535) return false;
  port = static_cast<int>(p);
  return true;
}

}  // namespace server
