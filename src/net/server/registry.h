#pragma once
// Where a match server finds rooms. By default every room lives in the server's own memory and
// the registry only answers "ours". With Redis (--registry redis://HOST:PORT) several servers
// share one table of codes: the server that makes a room claims its code there with its own
// address, and any other server asked for that code hands the caller that address. Claims are
// leases that the holder renews while the room lives, so a server that dies frees its codes
// within a minute.

#include <memory>
#include <string>
#include <vector>

namespace server {

class Registry {
 public:
  virtual ~Registry() = default;
  enum class Claim { Ours, Elsewhere, Failed };
  // Claims `code` for this server; Elsewhere (with the holder's address in `where`) when
  // another server holds it.
  virtual Claim claim(const std::string& code, std::string& where) = 0;
  // Whether another server holds `code` (its address in `where`).
  virtual bool findElsewhere(const std::string& code, std::string& where) = 0;
  // This server no longer holds `code`.
  virtual void release(const std::string& code) = 0;
  // Renews the leases of the codes this server holds.
  virtual void renew(const std::vector<std::string>& codes) = 0;
};

// Rooms in this server's memory only.
class LocalRegistry final : public Registry {
 public:
  Claim claim(const std::string&, std::string&) override { return Claim::Ours; }
  bool findElsewhere(const std::string&, std::string&) override { return false; }
  void release(const std::string&) override {}
  void renew(const std::vector<std::string>&) override {}
};

// Rooms shared through Redis at `url` (redis://HOST:PORT); `self` is this server's address
// as handed to players (HOST:PORT). nullptr with a reason when Redis cannot be reached.
std::unique_ptr<Registry> openRedisRegistry(const std::string& url, const std::string& self, std::string& error);

// Seconds a claim lives without being renewed.
constexpr int kLeaseSeconds = 60;

}  // namespace server
