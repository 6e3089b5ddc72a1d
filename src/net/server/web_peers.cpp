#include "net/server/web_peers.h"

#include <algorithm>

#include "net/protocol.h"

namespace server {

namespace {

// Buttons for a peer whose queue holds more than this are left out (the next packet repeats them).
constexpr std::size_t kSkipUnreliableBytes = 8 * 1024;
// The same limit as an ENet peer's for viewers (see main.cpp's backedUp).
constexpr std::size_t kBackedUpBytes = 16 * 1024;
constexpr std::size_t kBackedUpMessages = 32;
// An idle HTTP connection between requests, and a connection being closed that does not take
// what is left for it, are ended after this long.
constexpr std::int64_t kIdleMs = 10000;
constexpr std::int64_t kClosingMs = 5000;

}  // namespace

struct WebPeers::Conn {
  WebKey key = nullptr;
  std::string ip;
  std::string from;  // "ip:port", then "ws://ip:port" or "wss://ip:port" once a WebSocket
  // Waiting: for the handshake or the first request; Busy: answering a request; Idle: between
  // requests; Open: a WebSocket.
  enum State { Waiting, Busy, Idle, Open } state = Waiting;
  std::int64_t deadline = 0;  // Waiting, Idle: when the connection is ended
  bool ended = false;         // killed or refused here: its end needs no line of its own
  PeerId id = 0;              // the match server's number while it is its peer
  std::vector<std::uint8_t> message;
  std::size_t pieces = 0;
  std::deque<std::vector<std::uint8_t>> out;
  std::size_t outBytes = 0;
  bool closeAfter = false;
  std::int64_t closingSince = 0;
};

WebPeers::WebPeers(const WebLimits& limits, WebCarrier& carrier, Log& log, PeerId& nextId)
    : limits_(limits), carrier_(carrier), log_(log), nextId_(nextId) {}

WebPeers::~WebPeers() = default;

WebPeers::Conn* WebPeers::find(WebKey key) const {
  const auto it = conns_.find(key);
  return it == conns_.end() ? nullptr : it->second.get();
}

bool WebPeers::admit(const std::string& ip, int port) {
  const auto it = perAddress_.find(ip);
  if (it == perAddress_.end() || it->second < limits_.perAddress) return true;
  log_.event("refused", {{"peer", ip + ":" + std::to_string(port)}, {"why", "too-many-connections"}});
  return false;
}

void WebPeers::opened(WebKey key, const std::string& ip, int port, std::int64_t nowMs) {
  now_ = nowMs;
  if (conns_.count(key) != 0) closed(key, nowMs);
  auto c = std::make_unique<Conn>();
  c->key = key;
  c->ip = ip;
  c->from = ip + ":" + std::to_string(port);
  c->deadline = nowMs + limits_.handshakeMs;
  ++perAddress_[ip];
  conns_[key] = std::move(c);
}

void WebPeers::requested(WebKey key) {
  if (Conn* c = find(key); c && c->state != Conn::Open) c->state = Conn::Busy;
}

void WebPeers::answered(WebKey key, std::int64_t nowMs) {
  now_ = nowMs;
  Conn* c = find(key);
  if (!c || c->state == Conn::Open) return;
  c->state = Conn::Idle;
  c->deadline = nowMs + kIdleMs;
}

void WebPeers::established(WebKey key, std::uint32_t protocol, bool secure, std::int64_t nowMs) {
  now_ = nowMs;
  Conn* c = find(key);
  if (!c || c->state == Conn::Open || !matches_) return;
  c->state = Conn::Open;
  c->from = (secure ? "wss://" : "ws://") + c->from;
  c->id = ++nextId_;
  byId_[c->id] = c;
  matches_->connected(c->id, protocol, c->from, nowMs);
}

void WebPeers::misbehaved(Conn& c, const char* why, std::int64_t nowMs) {
  // The match server logs it and lets it go through close(); one it no longer knew ends here.
  if (c.id != 0 && matches_) matches_->misbehaved(c.id, why, nowMs);
  if (c.ended) return;
  log_.event("dropped", {{"peer", c.from}, {"why", why}});
  byId_.erase(c.id);
  c.id = 0;
  c.ended = true;
  carrier_.kill(c.key);
}

void WebPeers::refused(WebKey key, const char* why, const std::string& path, bool ends) {
  Conn* c = find(key);
  if (!c) return;
  // The path as the peer sent it, cut short (the log escapes what is not printable).
  const std::string shown = path.size() > 80 ? path.substr(0, 80) + "..." : path;
  if (shown.empty())
    log_.event("refused", {{"peer", c->from}, {"why", why}});
  else
    log_.event("refused", {{"peer", c->from}, {"why", why}, {"path", shown}});
  if (ends) c->ended = true;
}

void WebPeers::piece(WebKey key, const std::uint8_t* data, std::size_t size, bool first, bool last, bool binary,
                     std::int64_t nowMs) {
  now_ = nowMs;
  Conn* c = find(key);
  // What a peer sends after the server has let it go is not read.
  if (!c || c->state != Conn::Open || c->id == 0) return;
  if (!binary) return misbehaved(*c, "text-message", nowMs);
  if (first) {
    c->message.clear();
    c->pieces = 0;
  }
  if (++c->pieces > limits_.pieces) return misbehaved(*c, "fragmented", nowMs);
  if (c->message.size() + size > net::kMaxPacket) return misbehaved(*c, "oversized", nowMs);
  if (size > 0) c->message.insert(c->message.end(), data, data + size);
  if (!last) return;
  // Buttons and probes belong on the unreliable channel, everything else on the reliable one.
  const bool reliable = c->message.empty() || (c->message[0] != static_cast<std::uint8_t>(net::MsgType::Inputs) &&
                                               c->message[0] != static_cast<std::uint8_t>(net::MsgType::Probe));
  std::vector<std::uint8_t> message;
  message.swap(c->message);
  c->pieces = 0;
  matches_->received(c->id, message.data(), message.size(), reliable, nowMs);
  // Keeps the buffer for the next message (the call may have let the peer go, never freed it).
  if (Conn* still = find(key)) {
    message.clear();
    still->message.swap(message);
  }
}

void WebPeers::closed(WebKey key, std::int64_t nowMs) {
  now_ = nowMs;
  const auto it = conns_.find(key);
  if (it == conns_.end()) return;
  std::unique_ptr<Conn> c = std::move(it->second);
  conns_.erase(it);
  const auto count = perAddress_.find(c->ip);
  if (count != perAddress_.end() && --count->second <= 0) perAddress_.erase(count);
  if (c->id != 0) {
    byId_.erase(c->id);
    if (matches_) matches_->disconnected(c->id, nowMs);
  } else if (c->state == Conn::Waiting && !c->ended) {
    // Gone before its request or handshake was whole: refused by the library (a request it
    // cannot read, a failed TLS handshake), or the caller gave up.
    log_.event("dropped", {{"peer", c->from}, {"why", "incomplete-handshake"}});
  }
}

void WebPeers::tick(std::int64_t nowMs) {
  now_ = nowMs;
  for (auto& [key, c] : conns_) {
    if (c->ended) continue;
    if (c->state == Conn::Waiting && nowMs >= c->deadline) {
      log_.event("dropped", {{"peer", c->from}, {"why", "handshake-timeout"}});
      c->ended = true;
      carrier_.kill(key);
    } else if ((c->state == Conn::Idle && nowMs >= c->deadline) ||
               (c->closeAfter && nowMs - c->closingSince >= kClosingMs)) {
      c->ended = true;
      carrier_.kill(key);
    }
  }
}

std::vector<std::uint8_t>* WebPeers::next(WebKey key, bool& closeAfter) {
  Conn* c = find(key);
  closeAfter = false;
  if (!c || c->ended) return nullptr;
  if (c->out.empty()) {
    closeAfter = c->closeAfter;
    return nullptr;
  }
  return &c->out.front();
}

void WebPeers::pop(WebKey key) {
  Conn* c = find(key);
  if (!c || c->out.empty()) return;
  c->outBytes -= c->out.front().size();
  c->out.pop_front();
}

std::string WebPeers::from(WebKey key) const {
  const Conn* c = find(key);
  return c ? c->from : std::string();
}

void WebPeers::send(PeerId id, const std::uint8_t* data, std::size_t size, bool reliable) {
  const auto it = byId_.find(id);
  if (it == byId_.end()) return;
  Conn& c = *it->second;
  if (!reliable && c.outBytes > kSkipUnreliableBytes) return;
  if (c.outBytes + size > limits_.maxQueued) {
    // A peer that takes nothing: let go as a link that timed out (the match server hears of it
    // when the connection has ended).
    log_.event("dropped", {{"peer", c.from}, {"why", "backed-up"}});
    c.out.clear();
    c.outBytes = 0;
    c.ended = true;
    carrier_.kill(c.key);
    return;
  }
  std::vector<std::uint8_t> message(kWebHeadroom + size);
  std::copy(data, data + size, message.begin() + kWebHeadroom);
  c.outBytes += message.size();
  c.out.push_back(std::move(message));
  carrier_.wantWrite(c.key);
}

void WebPeers::close(PeerId id, bool now) {
  const auto it = byId_.find(id);
  if (it == byId_.end()) return;
  Conn& c = *it->second;
  byId_.erase(it);
  c.id = 0;
  if (now) {
    c.out.clear();
    c.outBytes = 0;
    c.ended = true;
    carrier_.kill(c.key);
  } else {
    c.closeAfter = true;
    c.closingSince = now_;
    carrier_.wantWrite(c.key);
  }
}

bool WebPeers::backedUp(PeerId id) const {
  const auto it = byId_.find(id);
  if (it == byId_.end()) return true;
  const Conn& c = *it->second;
  return c.outBytes > kBackedUpBytes || c.out.size() > kBackedUpMessages;
}

}  // namespace server
