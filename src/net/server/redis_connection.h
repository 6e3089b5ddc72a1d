#pragma once
// One connection to Redis through hiredis, made again when it breaks, with short time limits:
// a store that stops answering costs the server a quarter of a second per question.

#include <hiredis/hiredis.h>

#include <string>
#include <vector>

namespace server {

class RedisConnection {
 public:
  RedisConnection(std::string host, int port) : host_(std::move(host)), port_(port) {}
  ~RedisConnection();
  RedisConnection(const RedisConnection&) = delete;
  RedisConnection& operator=(const RedisConnection&) = delete;

  // Connects (again); false with a reason when Redis cannot be reached.
  bool connect(std::string& error);

  // One command; a broken connection is made again once. nullptr for an error reply or no
  // connection; the caller frees the reply.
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

  // Several commands at once (each a full argument list), their replies in order; false when
  // the connection broke (it is made again at the next command).
  bool pipeline(const std::vector<std::vector<std::string>>& commands, std::vector<redisReply*>& replies);

 private:
  std::string host_;
  int port_;
  redisContext* c_ = nullptr;
};

// HOST and PORT of a redis://HOST:PORT address; false for anything else.
bool parseRedisUrl(const std::string& url, std::string& host, int& port);

}  // namespace server
