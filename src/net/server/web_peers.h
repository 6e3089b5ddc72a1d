#pragma once
// The match server's WebSocket peers, apart from the library that carries them (web_server.cpp
// drives this from libwebsockets' events; the fuzz target drives it from scripts). A browser
// comes as a TCP connection: it must finish its handshake within a few seconds, and at most a
// set number of connections may come from one address. Once its WebSocket is open it is a
// numbered peer of MatchServer like an ENet one: each binary WebSocket message is one protocol
// message, put together here from the pieces the library hands over and checked for size; a
// text message, an oversized one or one split into too many pieces drops the peer.
//
// Over a WebSocket everything arrives once and in order. A message therefore counts as coming
// on the channel it belongs to (buttons unreliable, the rest reliable), and a message for this
// peer that may be lost (buttons, which the next packet repeats) is left out while the peer's
// queue is backed up, as an overloaded UDP link would lose it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/server/match_server.h"

namespace server {

// Headroom the carrying library wants before each message it sends (libwebsockets' LWS_PRE).
constexpr std::size_t kWebHeadroom = 16;

struct WebLimits {
  int handshakeMs = 4000;              // from connecting to a finished handshake (and to each HTTP request)
  int perAddress = 16;                 // TCP connections at once from one address (a browser opens several)
  std::size_t maxQueued = 256 * 1024;  // bytes waiting for a peer that does not read: dropped beyond
  std::size_t pieces = 16;             // pieces one message may come in
};

// What the web side asks of the library that carries it.
class WebCarrier {
 public:
  virtual ~WebCarrier() = default;
  // The connection has messages waiting to be written.
  virtual void wantWrite(const void* connection) = 0;
  // End the connection at once.
  virtual void kill(const void* connection) = 0;
};

// Identifies a connection: the library's own handle for it.
using WebKey = const void*;

class WebPeers {
 public:
  WebPeers(const WebLimits& limits, WebCarrier& carrier, Log& log, PeerId& nextId);
  ~WebPeers();
  void attach(MatchServer& matches) { matches_ = &matches; }

  // A TCP connection arrives from `ip` (`port`): false when that address already has its share
  // (the refusal is logged).
  bool admit(const std::string& ip, int port);
  // An admitted connection has been given its key.
  void opened(WebKey key, const std::string& ip, int port, std::int64_t nowMs);
  // The request on a connection is refused with `why` (logged with the path it named, if
  // any); `ends` when the connection ends with it (its end needs no line of its own).
  void refused(WebKey key, const char* why, const std::string& path, bool ends);
  // An HTTP request was read whole (the handshake is over until the next request).
  void requested(WebKey key);
  // The answer to an HTTP request has gone: the connection may carry another request, which
  // must come as quickly as the first.
  void answered(WebKey key, std::int64_t nowMs);
  // The WebSocket handshake finished: the connection is a peer of the match server, which
  // hears of it with the protocol version the page announced.
  void established(WebKey key, std::uint32_t protocol, bool secure, std::int64_t nowMs);
  // A piece of a WebSocket message, as the library hands it over.
  void piece(WebKey key, const std::uint8_t* data, std::size_t size, bool first, bool last, bool binary,
             std::int64_t nowMs);
  // The connection is gone (its key may be given again afterwards).
  void closed(WebKey key, std::int64_t nowMs);
  // Ends connections whose handshake or request has taken too long.
  void tick(std::int64_t nowMs);

  // The messages waiting for a connection: the next to write (with kWebHeadroom bytes before
  // it), or nullptr; `pop` once written. `closeAfter` is set when the connection should end
  // once its queue is empty.
  std::vector<std::uint8_t>* next(WebKey key, bool& closeAfter);
  void pop(WebKey key);
  // The address a connection came from ("" for none), for the log.
  std::string from(WebKey key) const;

  // The match server's side (see ServerIo).
  bool owns(PeerId id) const { return byId_.count(id) != 0; }
  void send(PeerId id, const std::uint8_t* data, std::size_t size, bool reliable);
  void close(PeerId id, bool now);
  bool backedUp(PeerId id) const;

  std::size_t connections() const { return conns_.size(); }
  std::size_t addresses() const { return perAddress_.size(); }

  struct Conn;

 private:
  Conn* find(WebKey key) const;
  // Drops a peer for what it sent (the match server hears of it and logs it).
  void misbehaved(Conn& c, const char* why, std::int64_t nowMs);

  WebLimits limits_;
  WebCarrier& carrier_;
  Log& log_;
  PeerId& nextId_;
  MatchServer* matches_ = nullptr;
  std::unordered_map<WebKey, std::unique_ptr<Conn>> conns_;
  std::unordered_map<PeerId, Conn*> byId_;
  std::unordered_map<std::string, int> perAddress_;
  std::int64_t now_ = 0;  // the time of the last call that brought one
};

}  // namespace server
