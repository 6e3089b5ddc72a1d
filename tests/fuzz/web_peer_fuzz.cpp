// The match server's handling of WebSocket peers beside UDP ones: a script of connections
// (admitted, opened, their handshake finished), message pieces (first, last, binary or text),
// ends of connections, writes and ticks, and the same for UDP peers, read from the fuzzer's
// bytes and played against the web side and the server's rooms as the program wires them (no
// network: what is queued for a peer is checked to decode). Also request paths and replay
// names against the checks that keep the HTTP side inside its folder. Whatever comes, nothing
// crashes or leaks, and at the end no room, peer, connection or address count is left.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "net/protocol.h"
#include "net/server/match_server.h"
#include "net/server/registry.h"
#include "net/server/server_log.h"
#include "net/server/web_files.h"
#include "net/server/web_peers.h"

namespace {

// The library's side: connections it was asked to end are ended at the next write or tick.
struct Carrier final : server::WebCarrier {
  std::set<const void*> killed;
  void wantWrite(const void*) override {}
  void kill(const void* c) override { killed.insert(c); }
};

// Every peer as the server sees it: the web side's, or one of UDP.
struct Io final : server::ServerIo {
  server::WebPeers* web = nullptr;
  std::set<server::PeerId> udp;
  void send(server::PeerId id, const std::uint8_t* data, std::size_t size, bool reliable) override {
    if (web->owns(id)) return web->send(id, data, size, reliable);
    net::Message m;
    if (!net::decode(data, size, m)) __builtin_trap();
  }
  void close(server::PeerId id, bool now) override {
    if (web->owns(id)) return web->close(id, now);
    udp.erase(id);
  }
  bool backedUp(server::PeerId id) override { return web->owns(id) ? web->backedUp(id) : (id & 3) == 0; }
};

void checkPath(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  std::string relative;
  if (server::cleanWebPath(path, relative)) {
    // What passes names a file below the folder: no part that climbs, nothing absolute.
    if (!relative.empty() && relative[0] == '/') __builtin_trap();
    if (relative.find("..") != std::string::npos &&
        (relative == ".." || relative.rfind("../", 0) == 0 || relative.find("/../") != std::string::npos))
      __builtin_trap();
    for (const char c : relative)
      if (c == '\\' || c == '\0' || c == '%') __builtin_trap();
  }
  if (server::isServerReplayName(path) && path.find('/') != std::string_view::npos) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::FILE* devNull = std::fopen("/dev/null", "w");
  server::Log log(server::Log::Format::Text, devNull);
  Carrier carrier;
  server::PeerId nextId = 0;
  server::WebLimits limits;
  limits.perAddress = 3;
  limits.maxQueued = 8 * 1024;
  limits.pieces = 4;
  server::WebPeers web(limits, carrier, log, nextId);
  Io io;
  io.web = &web;
  server::LocalRegistry registry;
  server::ServerConfig config;
  config.limits.maxRooms = 4;
  config.limits.maxViewersPerRoom = 2;
  config.limits.packetsPerSecond = 50;
  config.limits.maxPasses = 300;
  server::MatchServer matches(config, io, registry, log);
  web.attach(matches);
  // Eight connection slots (their keys) and eight UDP slots (their peer numbers, 0: none).
  static int keys[8];
  std::set<const void*> open;
  server::PeerId udp[8] = {};
  std::int64_t now = 1000;
  const auto endKilled = [&]() {
    for (const void* k : carrier.killed) {
      web.closed(k, now);
      open.erase(k);
    }
    carrier.killed.clear();
  };
  std::size_t at = 0;
  // Each step: an operation byte, a slot byte, then for a piece or packet a length byte and bytes.
  while (at + 2 <= size) {
    const std::uint8_t op = data[at++];
    const std::uint8_t slotByte = data[at++];
    const int slot = slotByte % 8;
    const void* key = &keys[slot];
    now += op >> 5;
    switch (op & 7) {
      case 0: {  // a connection arrives; with a high slot byte it also finishes its handshake
        const std::string ip = "127.0.1." + std::to_string(slotByte >> 6);
        if (open.count(key) != 0 || !web.admit(ip, slot)) break;
        web.opened(key, ip, slot, now);
        open.insert(key);
        if (slotByte & 0x08) web.requested(key);
        if (slotByte & 0x10) web.answered(key, now);
        if (slotByte & 0x20)
          web.established(key, (op & 0x08) ? net::kProtocolVersion + 1 : net::kProtocolVersion, (op & 0x10) != 0, now);
        break;
      }
      case 1: {  // a piece of a message
        if (at >= size) return 0;
        const std::size_t n = std::min<std::size_t>(data[at++], size - at);
        web.piece(key, data + at, n, (op & 0x08) != 0, (op & 0x10) != 0, (slotByte & 0x80) == 0, now);
        at += n;
        break;
      }
      case 2:  // the library ends a connection
        web.closed(key, now);
        open.erase(key);
        break;
      case 3: {  // the library writes what is queued, then ends what it was asked to end
        bool closeAfter = false;
        while (std::vector<std::uint8_t>* m = web.next(key, closeAfter)) {
          if (m->size() < server::kWebHeadroom) __builtin_trap();
          net::Message decoded;
          if (!net::decode(m->data() + server::kWebHeadroom, m->size() - server::kWebHeadroom, decoded))
            __builtin_trap();
          web.pop(key);
        }
        if (closeAfter) carrier.killed.insert(key);
        endKilled();
        break;
      }
      case 4:  // a UDP peer connects
        if (udp[slot] == 0) {
          udp[slot] = ++nextId;
          io.udp.insert(udp[slot]);
          matches.connected(udp[slot], (op & 0x08) ? 1 : net::kProtocolVersion, "udp", now);
        }
        break;
      case 5: {  // a UDP packet
        if (at >= size) return 0;
        const std::size_t n = std::min<std::size_t>(data[at++], size - at);
        if (udp[slot] != 0) matches.received(udp[slot], data + at, n, (op & 0x08) != 0, now);
        at += n;
        break;
      }
      case 6:  // a UDP peer leaves
        if (udp[slot] != 0) {
          matches.disconnected(udp[slot], now);
          io.udp.erase(udp[slot]);
          udp[slot] = 0;
        }
        break;
      default: {  // time passes; or a request path is checked
        if (op & 0x08) {
          if (at >= size) return 0;
          const std::size_t n = std::min<std::size_t>(data[at++], size - at);
          checkPath(data + at, n);
          at += n;
          break;
        }
        now += 50 * (slotByte + 1);
        web.tick(now);
        matches.tick(now);
        endKilled();
        break;
      }
    }
    if (matches.rooms() > static_cast<std::size_t>(config.limits.maxRooms)) __builtin_trap();
  }
  endKilled();
  for (const void* k : std::set<const void*>(open)) web.closed(k, now);
  for (server::PeerId& id : udp)
    if (id != 0) matches.disconnected(id, now);
  matches.shutDown(now);
  if (matches.rooms() != 0 || matches.peers() != 0) __builtin_trap();
  if (web.connections() != 0 || web.addresses() != 0) __builtin_trap();
  return 0;
}
