/*
 * Carries packets between two players over ENet, one side listening and the other calling. service
 * has to run regularly: it does the socket work and turns ENet's events into a queue that poll
 * empties in order. The link counts as up from the connect event until a disconnection, and send
 * drops packets outside that span. The remaining functions word link errors, list this computer's
 * addresses and split a typed address.
 */
#include "net/enet_transport.h"

#include <arpa/inet.h>
#include <enet/enet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "net/protocol.h"

namespace net {

namespace {

constexpr std::size_t kChannels = 2;
constexpr enet_uint8 kReliableChannel = 0;
constexpr enet_uint8 kInputChannel = 1;

// ENet's library state is process-wide: started once, ended at exit.
bool startEnet() {
  // A failed start is remembered too, so later calls return false without trying again.
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, []() {
    ok = enet_initialize() == 0;
    if (ok) std::atexit(enet_deinitialize);
  });
  return ok;
}

void tunePeer(ENetPeer* peer) {
  // Unreliable packets are never held back when the round trip grows: each one repeats the
  // inputs of the last ones, so dropping queued ones only delays the game.
  enet_peer_throttle_configure(peer, 5000, 2, 0);
  // A reliable packet left unacknowledged drops the peer after 8 seconds at the latest, or from 5
  // seconds on once its resend backoff has reached the limit of 32.
  enet_peer_timeout(peer, 32, 5000, 8000);
}

}  // namespace

// peer points into memory that host owns, so it must not be used once host is destroyed. Deleting
// a State does not destroy host; that has to be done first. A guest has peer from join on, while
// up is still false.
struct EnetTransport::State {
  ENetHost* host = nullptr;
  ENetPeer* peer = nullptr;  // the one peer of the session
  bool isHost = false;
  bool up = false;
  std::deque<LinkEvent> events;
  LinkCounters count;
  std::vector<std::uint8_t> refusal;
};

EnetTransport::EnetTransport(std::unique_ptr<State> state) : state_(std::move(state)) {}

EnetTransport::~EnetTransport() {
  if (!state_->host) return;
  if (state_->peer) {
    enet_peer_disconnect_now(state_->peer, 0);
    enet_host_flush(state_->host);
  }
  enet_host_destroy(state_->host);
}

std::unique_ptr<EnetTransport> EnetTransport::host(std::uint16_t port, bool loopbackOnly, LinkError& error) {
  if (!startEnet()) {
    error = {LinkError::Library, {}};
    return nullptr;
  }
  ENetAddress address{};
  // ENet wants the address in network byte order but the port in host order, so only the address
  // is converted.
  address.host = loopbackOnly ? htonl(INADDR_LOOPBACK) : ENET_HOST_ANY;
  address.port = port;
  auto state = std::make_unique<State>();
  // Room for one extra caller at a time, so that it can be told the match is taken.
  state->host = enet_host_create(&address, 2, kChannels, 0, 0);
  if (!state->host) {
    error = {LinkError::PortInUse, std::to_string(port)};
    return nullptr;
  }
  state->isHost = true;
  return std::unique_ptr<EnetTransport>(new EnetTransport(std::move(state)));
}

// Success means only that the attempt has begun: its outcome arrives later through poll, as
// Connected or Disconnected.
std::unique_ptr<EnetTransport> EnetTransport::join(const std::string& host, std::uint16_t port, bool loopbackOnly,
                                                   LinkError& error) {
  if (!startEnet()) {
    error = {LinkError::Library, {}};
    return nullptr;
  }
  if (host.find(':') != std::string::npos) {
    error = {LinkError::Ipv6, host};
    return nullptr;
  }
  ENetAddress address{};
  if (enet_address_set_host(&address, host.c_str()) != 0) {
    error = {LinkError::UnknownHost, host};
    return nullptr;
  }
  address.port = port;
  if (loopbackOnly && (ntohl(address.host) >> 24) != 127) {
    error = {LinkError::NotLocal, host};
    return nullptr;
  }
  auto state = std::make_unique<State>();
  state->host = enet_host_create(nullptr, 1, kChannels, 0, 0);
  if (!state->host) {
    error = {LinkError::Library, {}};
    return nullptr;
  }
  state->peer = enet_host_connect(state->host, &address, kChannels, kProtocolVersion);
  if (!state->peer) {
    enet_host_destroy(state->host);
    state->host = nullptr;
    error = {LinkError::Library, {}};
    return nullptr;
  }
  // The peer is tuned once connected: tuning sends a command, which must not come before the
  // connection is made.
  return std::unique_ptr<EnetTransport>(new EnetTransport(std::move(state)));
}

std::uint16_t EnetTransport::port() const { return state_->host ? state_->host->address.port : 0; }

std::uint32_t EnetTransport::roundTripMs() const { return state_->peer ? state_->peer->roundTripTime : 0; }

void EnetTransport::setRefusalForOthers(std::vector<std::uint8_t> packet) { state_->refusal = std::move(packet); }

// Packets not sent as reliable may be lost or arrive out of order. The counters take in payload
// bytes only, without ENet's headers or resends.
void EnetTransport::send(const std::vector<std::uint8_t>& packet, bool reliable) {
  State& s = *state_;
  if (!s.up || !s.peer || packet.empty()) return;
  ENetPacket* p = enet_packet_create(packet.data(), packet.size(),
                                     reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
  if (!p) return;
  // ENet owns the packet once it is queued; if queueing fails, it still has to be destroyed here.
  if (enet_peer_send(s.peer, reliable ? kReliableChannel : kInputChannel, p) != 0) {
    enet_packet_destroy(p);
    return;
  }
  s.count.bytesSent += packet.size();
  ++s.count.packetsSent;
}

void EnetTransport::flush() {
  if (state_->host) enet_host_flush(state_->host);
}

void EnetTransport::service(std::int64_t) {
  State& s = *state_;
  if (!s.host) return;
  ENetEvent event;
  // Everything that is waiting, without blocking.
  while (enet_host_service(s.host, &event, 0) > 0) {
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT:
        if (s.isHost && s.peer && event.peer != s.peer) {
          // The match is taken: tell the caller why, then let it go.
          if (!s.refusal.empty()) {
            ENetPacket* p = enet_packet_create(s.refusal.data(), s.refusal.size(), ENET_PACKET_FLAG_RELIABLE);
            if (p && enet_peer_send(event.peer, kReliableChannel, p) != 0) enet_packet_destroy(p);
          }
          // Lets the queued refusal go out first; an immediate disconnection would discard it.
          enet_peer_disconnect_later(event.peer, 0);
          break;
        }
        s.peer = event.peer;
        tunePeer(s.peer);
        s.up = true;
        s.events.push_back({LinkEvent::Connected, {}});
        break;
      case ENET_EVENT_TYPE_RECEIVE:
        if (event.peer == s.peer && s.up && event.packet->dataLength <= kMaxPacket) {
          s.count.bytesReceived += event.packet->dataLength;
          ++s.count.packetsReceived;
          s.events.push_back(
              {LinkEvent::Received,
               std::vector<std::uint8_t>(event.packet->data, event.packet->data + event.packet->dataLength)});
        }
        // Accepted bytes were copied into the event, so the packet is freed whether it was
        // accepted or not.
        enet_packet_destroy(event.packet);
        break;
      case ENET_EVENT_TYPE_DISCONNECT:
        // A caller that was turned away also disconnects here, and that must not end the running
        // match.
        if (event.peer == s.peer) {
          const bool wasUp = s.up;
          s.up = false;
          // From here on a listening side takes the next caller as its new peer.
          s.peer = nullptr;
          // A guest whose connection attempt failed hears of it as a disconnection too.
          if (wasUp || !s.isHost) s.events.push_back({LinkEvent::Disconnected, {}});
        }
        break;
      default:
        break;
    }
  }
  enet_host_flush(s.host);
}

bool EnetTransport::poll(LinkEvent& event) {
  if (state_->events.empty()) return false;
  event = std::move(state_->events.front());
  state_->events.pop_front();
  return true;
}

bool EnetTransport::connected() const { return state_->up; }

// Blocks for about 400 ms (40 waits of 10 ms) if nothing arrives. Packets received meanwhile are
// thrown away, and no Disconnected event is queued for poll.
void EnetTransport::disconnect() {
  State& s = *state_;
  if (s.peer) {
    // What is still queued (a refusal, a desync's notice, a farewell) leaves first; the wait
    // is short, and the peer's own timeout covers a notice that is lost.
    enet_peer_disconnect_later(s.peer, 0);
    ENetEvent event;
    bool done = false;
    for (int i = 0; i < 40 && !done; ++i) {
      while (!done && enet_host_service(s.host, &event, 10) > 0) {
        if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        if (event.type == ENET_EVENT_TYPE_DISCONNECT && event.peer == s.peer) done = true;
      }
    }
    if (!done) enet_peer_reset(s.peer);
  }
  s.peer = nullptr;
  s.up = false;
}

const LinkCounters& EnetTransport::counters() const { return state_->count; }

// What value has to hold depends on the kind: the port for PortInUse, the host for UnknownHost and
// NotLocal, the permitted letters for BadCode.
std::string LinkError::english() const {
  switch (kind) {
    case None:
      return "no problem";
    case Library:
      return "the network cannot be started";
    case PortInUse:
      return "cannot use UDP port " + value + " (in use?)";
    case Ipv6:
      return "IPv6 addresses cannot be used (IPv4 only)";
    case UnknownHost:
      return "cannot find the address of " + value;
    case NotLocal:
      return value + " is not this computer (this run may only reach this computer)";
    case BadAddress:
      return "expected ADDRESS:PORT";
    case BadPort:
      return "the port must be a number from 1 to 65535";
    case BadCode:
      return "a room code has four letters of " + value;
    case Identity:
      return "cannot read or make the key file " + value;
  }
  return "no problem";
}

// IPv4 only, without loopback addresses, which other computers cannot reach. The list is empty if
// the system query fails.
std::vector<std::string> localAddresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) out.emplace_back(text);
  }
  freeifaddrs(list);
  return out;
}

bool parseHostPort(const std::string& text, std::string& host, std::uint16_t& port, LinkError& error) {
  std::string portText;
  if (!text.empty() && text[0] == '[') {
    const std::size_t close = text.find(']');
    // The size test comes before the character after the bracket is read. "[::1]:7000" has its
    // bracket at 4, giving host "::1" and port text "7000".
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      error = {LinkError::BadAddress, text};
      return false;
    }
    host = text.substr(1, close - 1);
    portText = text.substr(close + 2);
  } else {
    // The last colon separates the port, so "::1:7000" gives host "::1", which join then rejects
    // as IPv6.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
      error = {LinkError::BadAddress, text};
      return false;
    }
    host = text.substr(0, colon);
    portText = text.substr(colon + 1);
  }
  // At most five digits and nothing else, so strtol cannot overflow or accept a sign or spaces;
  // "99999" gets through here and fails the range test.
  if (portText.empty() || portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos) {
    error = {LinkError::BadPort, portText};
    return false;
  }
  const long value = std::strtol(portText.c_str(), nullptr, 10);
  if (value < 1 || value > 65535) {
    error = {LinkError::BadPort, portText};
    return false;
  }
  port = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace net
