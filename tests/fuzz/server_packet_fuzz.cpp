// The match server's handling of what peers send: a script of connections, packets,
// disconnections and ticks, read from the fuzzer's bytes, played against the server's rooms
// (no network: what the server sends is checked to decode and dropped). Whatever comes, the
// server never crashes, never leaks, and keeps its rooms and peers consistent.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/identity.h"
#include "net/protocol.h"
#include "net/server/match_server.h"
#include "net/server/registry.h"
#include "net/server/server_log.h"

namespace {

class NoIo final : public server::ServerIo {
 public:
  void send(server::PeerId peer, const std::uint8_t* data, std::size_t size, bool) override {
    // Everything the server sends must be a message a game can read.
    net::Message m;
    if (!net::decode(data, size, m)) __builtin_trap();
    if (m.type == net::MsgType::Challenge) challenges[peer % 16] = m.challenge.nonce;
  }
  // The last challenge each peer was sent, so that a script can answer it as a player would.
  net::Nonce challenges[16]{};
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
  config.checkOnThread = false;  // rated matches are checked in the script's own order
  server::MatchServer matches(config, io, registry, log);
  // Eight players' keys, so that scripts reach the quick matches past the challenge.
  static const std::vector<net::Identity> keys = [] {
    std::vector<net::Identity> k;
    for (std::uint8_t i = 0; i < 8; ++i) {
      std::array<std::uint8_t, 32> seed{};
      seed.fill(static_cast<std::uint8_t>(i + 1));
      k.push_back(net::identityFromSeed(seed));
    }
    return k;
  }();
  std::int64_t now = 1000;
  std::size_t at = 0;
  // Each step: an operation byte, a peer byte, then for a packet a length byte and the bytes.
  while (at + 2 <= size) {
    const std::uint8_t op = data[at++];
    const server::PeerId peer = data[at++] % 8 + 1;
    now += op >> 4;
    switch (op & 3) {
      case 0:
        if ((op & 12) == 12) {
          // A player asks for a quick match, then answers its challenge with its own key.
          net::Nonce& challenge = io.challenges[peer % 16];
          const net::Identity& key = keys[peer - 1];
          const auto packet =
              challenge == net::Nonce{}
                  ? net::encode(net::Meet{net::Meet::Quick, "", "P" + std::to_string(peer)})
                  : net::encode(net::Identify{key.publicKey, net::signChallenge(key, challenge, net::kQuickPurpose)});
          challenge = net::Nonce{};
          matches.received(peer, packet.data(), packet.size(), true, now);
          break;
        }
        matches.connected(peer, (op & 4) ? net::kProtocolVersion + 1 : net::kProtocolVersion,
                          (op & 8) ? "fuzz:1" : "fuzz:2", now);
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
