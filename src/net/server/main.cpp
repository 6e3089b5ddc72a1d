// kubelo-server: the match server. Players meet by room code, their matches are relayed and
// kept as replays, and anyone with the code can watch. One thread, one UDP port (ENet); every
// event is one line on standard output. Ends cleanly on SIGTERM and SIGINT.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <signal.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>

#include "net/protocol.h"
#include "net/server/match_server.h"
#include "net/server/registry.h"
#include "net/server/server_log.h"

namespace {

volatile sig_atomic_t g_stop = 0;

void onSignal(int) { g_stop = 1; }

constexpr const char* kHelp =
    "usage: kubelo-server [OPTION]...\n"
    "The match server of kubelo: players meet by room code, the server relays their matches,\n"
    "keeps each match's replay and lets others watch live.\n"
    "\n"
    "  --port N              UDP port to listen on (default 7733; 0: any free port)\n"
    "  --bind ADDRESS        listen on this IPv4 address only (default: every address)\n"
    "  --max-rooms N         rooms held at once (default 2000)\n"
    "  --max-viewers N       viewers per room (default 8)\n"
    "  --max-packets N       packets a second one peer may send (default 240)\n"
    "  --replays DIR         write every relayed match's replay into DIR\n"
    "  --log-format FORMAT   one line per event as text (default) or json\n"
    "  --registry URL        share rooms with other servers through Redis (redis://HOST:PORT)\n"
    "  --public HOST:PORT    this server's address as other servers hand it to players\n"
    "                        (default: the --bind address, or 127.0.0.1, and the port)\n"
    "  --help                this text\n";

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr, "kubelo-server: %s\n(kubelo-server --help lists the options)\n", why.c_str());
  std::exit(2);
}

bool number(const char* text, long low, long high, long& out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (*end != '\0' || v < low || v > high) return false;
  out = v;
  return true;
}

std::string addressOf(const ENetAddress& a) {
  char text[64] = "?";
  enet_address_get_host_ip(&a, text, sizeof text);
  return std::string(text) + ":" + std::to_string(a.port);
}

// The server's side of ENet: peers are numbered as they connect.
class EnetIo final : public server::ServerIo {
 public:
  explicit EnetIo(ENetHost* host) : host_(host) {}

  server::PeerId add(ENetPeer* peer) {
    const server::PeerId id = ++next_;
    ids_[peer] = id;
    peers_[id] = peer;
    return id;
  }
  // The number of a connected peer, 0 for one the server has let go.
  server::PeerId idOf(ENetPeer* peer) const {
    const auto it = ids_.find(peer);
    return it == ids_.end() ? 0 : it->second;
  }
  void forget(ENetPeer* peer) {
    const auto it = ids_.find(peer);
    if (it == ids_.end()) return;
    peers_.erase(it->second);
    ids_.erase(it);
  }

  void send(server::PeerId id, const std::uint8_t* data, std::size_t size, bool reliable) override {
    const auto it = peers_.find(id);
    if (it == peers_.end()) return;
    ENetPacket* p = enet_packet_create(data, size, reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
    if (p && enet_peer_send(it->second, reliable ? 0 : 1, p) != 0) enet_packet_destroy(p);
  }
  void close(server::PeerId id, bool now) override {
    const auto it = peers_.find(id);
    if (it == peers_.end()) return;
    if (now) {
      enet_peer_disconnect_now(it->second, 0);
      ids_.erase(it->second);
      peers_.erase(it);
    } else {
      enet_peer_disconnect_later(it->second, 0);
    }
  }
  bool backedUp(server::PeerId id) override {
    const auto it = peers_.find(id);
    if (it == peers_.end()) return true;
    ENetPeer* p = it->second;
    return p->reliableDataInTransit > 16 * 1024 || enet_list_size(&p->outgoingCommands) > 32;
  }

 private:
  ENetHost* host_;
  server::PeerId next_ = 0;
  std::unordered_map<server::PeerId, ENetPeer*> peers_;
  std::unordered_map<ENetPeer*, server::PeerId> ids_;
};

}  // namespace

int main(int argc, char** argv) {
  long port = 7733;
  std::string bind, publicAddress, registryUrl;
  server::ServerConfig config;
  server::Log::Format format = server::Log::Format::Text;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage("option " + arg + " needs a value");
      return argv[++i];
    };
    long n = 0;
    if (arg == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (arg == "--port") {
      if (!number(value(), 0, 65535, port)) usage("--port needs a number from 0 to 65535");
    } else if (arg == "--bind") {
      bind = value();
    } else if (arg == "--max-rooms") {
      if (!number(value(), 1, 1000000, n)) usage("--max-rooms needs a positive number");
      config.limits.maxRooms = static_cast<int>(n);
    } else if (arg == "--max-viewers") {
      if (!number(value(), 0, 1000, n)) usage("--max-viewers needs a number from 0 to 1000");
      config.limits.maxViewersPerRoom = static_cast<int>(n);
    } else if (arg == "--max-packets") {
      if (!number(value(), 10, 100000, n)) usage("--max-packets needs a number from 10 to 100000");
      config.limits.packetsPerSecond = static_cast<int>(n);
    } else if (arg == "--replays") {
      config.replaysDir = value();
    } else if (arg == "--log-format") {
      const std::string f = value();
      if (f == "text")
        format = server::Log::Format::Text;
      else if (f == "json")
        format = server::Log::Format::Json;
      else
        usage("--log-format is text or json");
    } else if (arg == "--registry") {
      registryUrl = value();
    } else if (arg == "--public") {
      publicAddress = value();
    } else {
      usage("unknown option " + arg);
    }
  }
  server::Log log(format);

  if (!config.replaysDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(config.replaysDir, ec);
    if (!std::filesystem::is_directory(config.replaysDir)) {
      std::fprintf(stderr, "kubelo-server: cannot make the replay folder %s\n", config.replaysDir.c_str());
      return 1;
    }
  }
  if (enet_initialize() != 0) {
    std::fprintf(stderr, "kubelo-server: the network cannot be started\n");
    return 1;
  }
  ENetAddress address{};
  address.host = ENET_HOST_ANY;
  address.port = static_cast<enet_uint16>(port);
  if (!bind.empty() && enet_address_set_host_ip(&address, bind.c_str()) != 0) usage("--bind needs an IPv4 address");
  // Every peer ENet can number: players, viewers and callers not yet in a room.
  ENetHost* host = enet_host_create(&address, ENET_PROTOCOL_MAXIMUM_PEER_ID, 2, 0, 0);
  if (!host) {
    std::fprintf(stderr, "kubelo-server: cannot listen on UDP port %ld: it is in use, or not ours to use\n", port);
    enet_deinitialize();
    return 1;
  }
  // Nothing a game sends comes near these; a peer's half-received fragments stay small.
  host->maximumPacketSize = 4 * net::kMaxPacket;
  host->maximumWaitingData = 64 * 1024;
  const unsigned bound = host->address.port;
  if (publicAddress.empty())
    publicAddress = (bind.empty() ? std::string("127.0.0.1") : bind) + ":" + std::to_string(bound);
  config.address = publicAddress;

  std::unique_ptr<server::Registry> registry;
  if (!registryUrl.empty()) {
    std::string error;
    registry = server::openRedisRegistry(registryUrl, publicAddress, error);
    if (!registry) {
      std::fprintf(stderr, "kubelo-server: %s\n", error.c_str());
      enet_host_destroy(host);
      enet_deinitialize();
      return 1;
    }
  } else {
    registry = std::make_unique<server::LocalRegistry>();
  }

  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  EnetIo io(host);
  server::MatchServer matches(config, io, *registry, log);
  log.event("listening", {{"port", std::to_string(bound)},
                          {"public", publicAddress},
                          {"registry", registryUrl.empty() ? "memory" : registryUrl},
                          {"max-rooms", std::to_string(config.limits.maxRooms)},
                          {"replays", config.replaysDir.empty() ? "-" : config.replaysDir}});

  std::int64_t lastTick = nowMs();
  ENetEvent event;
  while (!g_stop) {
    // Waits for a packet for at most a few ms, then takes everything that is waiting.
    int got = enet_host_service(host, &event, 5);
    // A bounded batch, so that relayed packets leave and the ticks run under any load.
    for (int taken = 0; got > 0 && taken < 4096; ++taken) {
      const std::int64_t now = nowMs();
      switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT: {
          enet_peer_throttle_configure(event.peer, 5000, 2, 0);
          enet_peer_timeout(event.peer, 32, 5000, 8000);
          const server::PeerId id = io.add(event.peer);
          matches.connected(id, event.data, addressOf(event.peer->address), now);
          break;
        }
        case ENET_EVENT_TYPE_RECEIVE: {
          const server::PeerId id = io.idOf(event.peer);
          if (id != 0)
            matches.received(id, event.packet->data, event.packet->dataLength,
                             (event.packet->flags & ENET_PACKET_FLAG_RELIABLE) != 0, now);
          enet_packet_destroy(event.packet);
          break;
        }
        case ENET_EVENT_TYPE_DISCONNECT: {
          const server::PeerId id = io.idOf(event.peer);
          if (id != 0) matches.disconnected(id, now);
          io.forget(event.peer);
          break;
        }
        default:
          break;
      }
      got = enet_host_check_events(host, &event);
      if (got <= 0) got = enet_host_service(host, &event, 0);
    }
    enet_host_flush(host);
    const std::int64_t now = nowMs();
    if (now - lastTick >= 20) {
      lastTick = now;
      matches.tick(now);
    }
  }

  log.event("stopping", {{"rooms", std::to_string(matches.rooms())}, {"peers", std::to_string(matches.peers())}});
  matches.shutDown(nowMs());
  // What is queued (the last viewers' passes, the goodbyes) leaves within half a second.
  const std::int64_t until = nowMs() + 500;
  while (nowMs() < until && enet_host_service(host, &event, 10) >= 0) {
    if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
    bool anyone = false;
    for (std::size_t i = 0; i < host->peerCount; ++i)
      if (host->peers[i].state != ENET_PEER_STATE_DISCONNECTED) anyone = true;
    if (!anyone) break;
  }
  const server::ServerCounts& c = matches.counts();
  log.event("stopped", {{"rooms-made", std::to_string(c.rooms)},
                        {"matches", std::to_string(c.matches)},
                        {"replays", std::to_string(c.replays)},
                        {"dropped", std::to_string(c.dropped)},
                        {"refused", std::to_string(c.refused)}});
  enet_host_destroy(host);
  enet_deinitialize();
  return 0;
}
