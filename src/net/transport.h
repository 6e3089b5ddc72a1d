#pragma once
// The link to the other copy of the game: packets in and out, reliable or not, and the events
// of the connection. The game talks to a Transport only, so tests put a simulated link (a
// virtual clock, delay, loss, duplication, reordering) where ENet normally is.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace net {

struct LinkEvent {
  enum Kind { Connected, Received, Disconnected } kind = Received;
  std::vector<std::uint8_t> data;  // the packet, for Received
};

struct LinkCounters {
  std::uint64_t bytesSent = 0;      // payload bytes handed to the link
  std::uint64_t bytesReceived = 0;  // payload bytes that arrived
  std::uint64_t packetsSent = 0;
  std::uint64_t packetsReceived = 0;
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Sends to the peer; reliable packets arrive once and in order, the others maybe not at all.
  // A link may hold what is sent until the next service or flush.
  virtual void send(const std::vector<std::uint8_t>& packet, bool reliable) = 0;
  // Puts what was sent on its way now, without taking anything in.
  virtual void flush() {}
  // Moves the link on: sends what is queued, takes in what arrived. `nowMs` is the caller's clock.
  virtual void service(std::int64_t nowMs) = 0;
  // The next event, if any.
  virtual bool poll(LinkEvent& event) = 0;
  // Whether a peer is connected now.
  virtual bool connected() const = 0;
  // Ends the connection (the peer is told when the link allows).
  virtual void disconnect() = 0;
  virtual const LinkCounters& counters() const = 0;
  // The link's round trip as it knows it, in ms (0 when it does not know yet).
  virtual std::uint32_t roundTripMs() const = 0;
};

}  // namespace net
