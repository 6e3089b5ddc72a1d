// The match server's handling of what peers send: a script of connections, packets,
// disconnections and ticks, read from the fuzzer's bytes, played against the server's rooms
// (no network: what the server sends is checked to decode and dropped). Whatever comes, the
// server never crashes, never leaks, and keeps its rooms and peers consistent.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/protocol.h"
#include "net/server/match_server.h"
#include "net/server/registry.h"
#include "net/server/server_log.h"

namespace {

class NoIo final : public server::ServerIo {
 public:
  void send(server::PeerId, const std::uint8_t* data, std::size_t size, bool) override {
    // Everything the server sends must be a message a game can read.
    net::Message m;
    if (!net::decode(data, size, m)) __builtin_trap();
  }
  void close(server::PeerId, bool) override {}
  bool backedUp(server::PeerId peer) override { return (peer & 3) == 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::FILE* devNull = std::fopen("/dev/null", "w");
  NoIo io;
  server::LocalRegistry registry;
  server::Log log(server::Log::Format::Json, devNull);
  server::ServerConfig config;
  config.limits.maxRooms = 4;
  config.limits.maxViewersPerRoom = 2;
  config.limits.packetsPerSecond = 50;
  config.limits.maxPasses = 300;
  server::MatchServer matches(config, io, registry, log);
  std::int64_t now = 1000;
  std::size_t at = 0;
  // Each step: an operation byte, a peer byte, then for a packet a length byte and the bytes.
  while (at + 2 <= size) {
    const std::uint8_t op = data[at++];
    const server::PeerId peer = data[at++] % 8 + 1;
    now += op >> 4;
    switch (op & 3) {
      case 0:
        matches.connected(peer, (op & 4) ? net::kProtocolVersion + 1 : net::kProtocolVersion, "fuzz", now);
        break;
      case 1: {
        if (at >= size) return 0;
        const std::size_t n = std::min<std::size_t>(data[at++], size - at);
        matches.received(peer, data + at, n, (op & 4) != 0, now);
        at += n;
        break;
      }
      case 2:
        matches.disconnected(peer, now);
        break;
      default:
        now += 100 * (op >> 2);
        matches.tick(now);
        break;
    }
    if (matches.rooms() > static_cast<std::size_t>(config.limits.maxRooms)) __builtin_trap();
  }
  matches.shutDown(now);
  if (matches.rooms() != 0 || matches.peers() != 0) __builtin_trap();
  return 0;
}
