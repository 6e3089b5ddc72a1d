// kubelo-server: the match server. Players meet by room code, their matches are relayed and
// kept as replays, and anyone with the code can watch. One thread, one UDP port (ENet) and the
// TCP port of the same number (WebSockets, and the browser build's files); every event is one
// line on standard output. Ends cleanly on SIGTERM and SIGINT.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>

#include "net/protocol.h"
#include "net/server/ladder_pages.h"
#include "net/server/match_server.h"
#include "net/server/quick.h"
#include "net/server/registry.h"
#include "net/server/server_log.h"
#include "net/server/web_server.h"

namespace {

volatile sig_atomic_t g_stop = 0;

void onSignal(int) { g_stop = 1; }

constexpr const char* kHelp =
    "usage: kubelo-server [OPTION]...\n"
    "The match server of kubelo: players meet by room code, the server relays their matches,\n"
    "keeps each match's replay and lets others watch live.\n"
    "\n"
    "  --port N              UDP port to listen on, and the TCP port of the same number for\n"
    "                        WebSockets and the web folder (default 7733; 0: any free port)\n"
    "  --bind ADDRESS        listen on this IPv4 address only (default: every address)\n"
    "  --web DIR             serve the files of DIR (the browser build) over HTTP on the TCP port\n"
    "  --tls-cert FILE       with --tls-key: HTTPS and secure WebSockets on the TCP port\n"
    "  --tls-key FILE        the certificate's private key (PEM)\n"
    "  --allow-origin LIST   pages of these origins only (comma-separated, e.g.\n"
    "                        https://example.org) may open a WebSocket, beside the server's own\n"
    "  --max-per-address N   TCP connections at once from one address (default 16)\n"
    "  --max-rooms N         rooms held at once (default 2000)\n"
    "  --max-viewers N       viewers per room (default 8)\n"
    "  --max-packets N       packets a second one peer may send (default 240)\n"
    "  --replays DIR         write every relayed match's replay into DIR\n"
    "  --log-format FORMAT   one line per event as text (default) or json\n"
    "  --registry URL        share rooms with other servers through Redis (redis://HOST:PORT)\n"
    "  --public HOST:PORT    this server's address as other servers hand it to players\n"
    "                        (default: the --bind address, or 127.0.0.1, and the port)\n"
    "  --ratings FILE        keep the quick matches' ladder in FILE (without --registry; by\n"
    "                        default it lives only as long as the server runs)\n"
    "  --quick-per-address N players waiting for a quick match from one address (default 2)\n"
    "  --quick-max N         players waiting for a quick match on this server (default 10000)\n"
    "  --help                this text\n";

// The shortest time between two passes over ENet while packets keep coming.
constexpr int kEnetPassUs = 1000;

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

// The server's side of ENet: peers are numbered as they connect, from the numbers the
// WebSocket peers are given too.
class EnetIo final : public server::ServerIo {
 public:
  EnetIo(ENetHost* host, server::PeerId& next) : host_(host), next_(next) {}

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
    queued_ = true;
    ENetPacket* p = enet_packet_create(data, size, reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
    if (p && enet_peer_send(it->second, reliable ? 0 : 1, p) != 0) enet_packet_destroy(p);
  }
  void close(server::PeerId id, bool now) override {
    const auto it = peers_.find(id);
    if (it == peers_.end()) return;
    queued_ = true;
    if (now) {
      enet_peer_disconnect_now(it->second, 0);
      ids_.erase(it->second);
      peers_.erase(it);
    } else {
      enet_peer_disconnect_later(it->second, 0);
    }
  }
  // Whether anything was queued since the last call (ENet's flush walks every peer it has).
  bool takeQueued() {
    const bool was = queued_;
    queued_ = false;
    return was;
  }
  bool backedUp(server::PeerId id) override {
    const auto it = peers_.find(id);
    if (it == peers_.end()) return true;
    ENetPeer* p = it->second;
    return p->reliableDataInTransit > 16 * 1024 || enet_list_size(&p->outgoingCommands) > 32;
  }

 private:
  ENetHost* host_;
  server::PeerId& next_;
  bool queued_ = false;
  std::unordered_map<server::PeerId, ENetPeer*> peers_;
  std::unordered_map<ENetPeer*, server::PeerId> ids_;
};

// Every peer as the match server sees it: ENet's, or a WebSocket's.
class BothIo final : public server::ServerIo {
 public:
  BothIo(EnetIo& enet, server::WebPeers& web) : enet_(enet), web_(web) {}
  void send(server::PeerId id, const std::uint8_t* data, std::size_t size, bool reliable) override {
    if (web_.owns(id))
      web_.send(id, data, size, reliable);
    else
      enet_.send(id, data, size, reliable);
  }
  void close(server::PeerId id, bool now) override {
    if (web_.owns(id))
      web_.close(id, now);
    else
      enet_.close(id, now);
  }
  bool backedUp(server::PeerId id) override { return web_.owns(id) ? web_.backedUp(id) : enet_.backedUp(id); }

 private:
  EnetIo& enet_;
  server::WebPeers& web_;
};

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> items;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find(',', at), text.size());
    if (end > at) items.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return items;
}

}  // namespace

int main(int argc, char** argv) {
  long port = 7733;
  std::string bind, publicAddress, registryUrl, ratingsFile;
  server::ServerConfig config;
  server::WebConfig web;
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
    } else if (arg == "--ratings") {
      ratingsFile = value();
    } else if (arg == "--quick-per-address") {
      if (!number(value(), 1, 1000, n)) usage("--quick-per-address needs a number from 1 to 1000");
      config.limits.quickPerAddress = static_cast<int>(n);
    } else if (arg == "--quick-max") {
      if (!number(value(), 1, 1000000, n)) usage("--quick-max needs a number from 1 to 1000000");
      config.limits.maxWaiting = static_cast<int>(n);
    } else if (arg == "--web") {
      web.webDir = value();
    } else if (arg == "--tls-cert") {
      web.tlsCert = value();
    } else if (arg == "--tls-key") {
      web.tlsKey = value();
    } else if (arg == "--allow-origin") {
      web.allowOrigins = splitList(value());
    } else if (arg == "--max-per-address") {
      if (!number(value(), 1, 10000, n)) usage("--max-per-address needs a number from 1 to 10000");
      web.limits.perAddress = static_cast<int>(n);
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
  if (web.tlsCert.empty() != web.tlsKey.empty()) usage("--tls-cert and --tls-key go together");
  for (const std::string* file : {&web.tlsCert, &web.tlsKey})
    if (!file->empty() && access(file->c_str(), R_OK) != 0) {
      std::fprintf(stderr, "kubelo-server: cannot read %s\n", file->c_str());
      return 1;
    }
  if (!web.webDir.empty() && !std::filesystem::is_directory(web.webDir)) {
    std::fprintf(stderr, "kubelo-server: the web folder %s is not a folder\n", web.webDir.c_str());
    return 1;
  }
  web.bind = bind;
  web.replaysDir = config.replaysDir;
  config.web = !web.webDir.empty();
  config.secure = !web.tlsCert.empty();
  // Room for every peer ENet can number and as many TCP connections.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 16384) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 16384);
    setrlimit(RLIMIT_NOFILE, &files);
  }
  if (enet_initialize() != 0) {
    std::fprintf(stderr, "kubelo-server: the network cannot be started\n");
    return 1;
  }
  ENetAddress address{};
  address.host = ENET_HOST_ANY;
  if (!bind.empty() && enet_address_set_host_ip(&address, bind.c_str()) != 0) usage("--bind needs an IPv4 address");
  // The UDP port first, then the TCP port of the same number; with any free port, another
  // when that number is taken over TCP.
  ENetHost* host = nullptr;
  // The ladder's pages: the JSON always, the page with the web folder.
  server::LadderStore* pagesLadder = nullptr;
  web.pages = [&pagesLadder](const std::string& path, bool withFolder, std::string& type, std::string& body) {
    if (!pagesLadder) return false;
    if (path == "/api/ladder") {
      type = "application/json";
      body = server::ladderJson(*pagesLadder);
      return true;
    }
    if (path == "/ladder" && withFolder) {
      type = "text/html; charset=utf-8";
      body = server::ladderHtml(*pagesLadder);
      return true;
    }
    return false;
  };
  server::PeerId nextId = 0;
  std::unique_ptr<server::WebServer> webServer;
  for (int attempt = 0; attempt < (port == 0 ? 20 : 1) && !webServer; ++attempt) {
    if (host) enet_host_destroy(host);
    address.port = static_cast<enet_uint16>(port);
    // Every peer ENet can number: players, viewers and callers not yet in a room.
    host = enet_host_create(&address, ENET_PROTOCOL_MAXIMUM_PEER_ID, 2, 0, 0);
    if (!host) {
      std::fprintf(stderr, "kubelo-server: cannot listen on UDP port %ld: it is in use, or not ours to use\n", port);
      enet_deinitialize();
      return 1;
    }
    web.port = host->address.port;
    std::string error;
    webServer = server::WebServer::open(web, log, nextId, error);
    if (!webServer && (port != 0 || attempt == 19)) {
      std::fprintf(stderr, "kubelo-server: %s\n", error.c_str());
      enet_host_destroy(host);
      enet_deinitialize();
      return 1;
    }
  }
  // The loop sleeps in the web side's wait, which wakes for the ENet socket too (a copy of it,
  // which the web side closes when it ends; ENet closes its own).
  if (!webServer->watch(dup(host->socket))) {
    std::fprintf(stderr, "kubelo-server: cannot wait for the UDP socket\n");
    return 1;
  }
  // Room in the socket's queues for the packets of a few tens of ms at a thousand matches,
  // while the loop is busy or the system runs something else (capped by net.core.rmem_max and
  // wmem_max).
  enet_socket_set_option(host->socket, ENET_SOCKOPT_RCVBUF, 4 << 20);
  enet_socket_set_option(host->socket, ENET_SOCKOPT_SNDBUF, 4 << 20);
  // Nothing a game sends comes near these; a peer's half-received fragments stay small.
  host->maximumPacketSize = 4 * net::kMaxPacket;
  host->maximumWaitingData = 64 * 1024;
  const unsigned bound = host->address.port;
  if (publicAddress.empty())
    publicAddress = (bind.empty() ? std::string("127.0.0.1") : bind) + ":" + std::to_string(bound);
  config.address = publicAddress;

  std::unique_ptr<server::Registry> registry;
  std::unique_ptr<server::QuickQueue> queue;
  std::unique_ptr<server::LadderStore> ladder;
  {
    std::string error;
    if (!registryUrl.empty()) {
      if (!ratingsFile.empty()) usage("--ratings keeps the ladder without --registry (Redis keeps it with it)");
      registry = server::openRedisRegistry(registryUrl, publicAddress, error);
      if (registry) queue = server::openRedisQueue(registryUrl, publicAddress, error);
      if (queue) ladder = server::openRedisLadder(registryUrl, error);
    } else {
      registry = std::make_unique<server::LocalRegistry>();
      queue = server::makeLocalQueue();
      ladder = server::openFileLadder(ratingsFile, error);
    }
    if (!registry || !queue || !ladder) {
      std::fprintf(stderr, "kubelo-server: %s\n", error.c_str());
      enet_host_destroy(host);
      enet_deinitialize();
      return 1;
    }
  }

  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  EnetIo enetIo(host, nextId);
  BothIo io(enetIo, webServer->peers());
  server::MatchServer matches(config, io, *registry, log);
  matches.useQuick(*queue, *ladder);
  pagesLadder = ladder.get();
  webServer->peers().attach(matches);
  log.event("listening", {{"port", std::to_string(bound)},
                          {"public", publicAddress},
                          {"registry", registryUrl.empty() ? "memory" : registryUrl},
                          {"max-rooms", std::to_string(config.limits.maxRooms)},
                          {"replays", config.replaysDir.empty() ? "-" : config.replaysDir},
                          {"web", web.webDir.empty() ? "-" : web.webDir},
                          {"tls", webServer->secure() ? "yes" : "no"}});

  // Takes every ENet event that is waiting (a bounded batch, so that relayed packets leave and
  // the ticks run under any load).
  ENetEvent event;
  const auto takeEnet = [&]() {
    int got = enet_host_service(host, &event, 0);
    int taken = 0;
    for (; got > 0 && taken < 4096; ++taken) {
      const std::int64_t now = nowMs();
      switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT: {
          enet_peer_throttle_configure(event.peer, 5000, 2, 0);
          enet_peer_timeout(event.peer, 32, 5000, 8000);
          const server::PeerId id = enetIo.add(event.peer);
          matches.connected(id, event.data, addressOf(event.peer->address), now);
          break;
        }
        case ENET_EVENT_TYPE_RECEIVE: {
          const server::PeerId id = enetIo.idOf(event.peer);
          if (id != 0)
            matches.received(id, event.packet->data, event.packet->dataLength,
                             (event.packet->flags & ENET_PACKET_FLAG_RELIABLE) != 0, now);
          enet_packet_destroy(event.packet);
          break;
        }
        case ENET_EVENT_TYPE_DISCONNECT: {
          const server::PeerId id = enetIo.idOf(event.peer);
          if (id != 0) matches.disconnected(id, now);
          enetIo.forget(event.peer);
          break;
        }
        default:
          break;
      }
      got = enet_host_check_events(host, &event);
      if (got <= 0) got = enet_host_service(host, &event, 0);
    }
    // Sends what the match server queued for ENet peers, from their packets or WebSocket peers'.
    if (enetIo.takeQueued()) enet_host_flush(host);
    return taken;
  };

  std::int64_t lastTick = nowMs();
  while (!g_stop) {
    const auto cycle = std::chrono::steady_clock::now();
    // Sleeps until a packet, a connection or at most a few ms (ENet's resends and timeouts).
    webServer->service(5);
    const int taken = takeEnet();
    const std::int64_t now = nowMs();
    if (now - lastTick >= 20) {
      lastTick = now;
      matches.tick(now);
    }
    // Under load ENet is served at most every millisecond: each pass walks every peer ENet can
    // have, so a pass over many packets costs little more than a pass over one (a packet waits
    // a millisecond at most for it).
    if (taken > 0) std::this_thread::sleep_until(cycle + std::chrono::microseconds(kEnetPassUs));
  }

  log.event("stopping", {{"rooms", std::to_string(matches.rooms())}, {"peers", std::to_string(matches.peers())}});
  matches.shutDown(nowMs());
  // What is queued (the last viewers' passes, the goodbyes) leaves within half a second.
  const std::int64_t until = nowMs() + 500;
  while (nowMs() < until) {
    webServer->service(10);
    takeEnet();
    bool anyone = webServer->peers().connections() > 0;
    for (std::size_t i = 0; i < host->peerCount && !anyone; ++i)
      if (host->peers[i].state != ENET_PEER_STATE_DISCONNECTED) anyone = true;
    if (!anyone) break;
  }
  const server::ServerCounts& c = matches.counts();
  log.event("stopped", {{"rooms-made", std::to_string(c.rooms)},
                        {"matches", std::to_string(c.matches)},
                        {"replays", std::to_string(c.replays)},
                        {"dropped", std::to_string(c.dropped)},
                        {"refused", std::to_string(c.refused)}});
  webServer.reset();
  enet_host_destroy(host);
  enet_deinitialize();
  return 0;
}
