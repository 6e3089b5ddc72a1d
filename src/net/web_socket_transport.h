#pragma once
// The page's link to a match server: the browser's own WebSocket (emscripten's WebSocket API),
// since a page cannot send UDP. It opens ws://HOST:PORT/ws?protocol=N (wss:// when the page
// itself came over HTTPS) with the subprotocol "kubelo"; every packet of the protocol is one
// binary message, the same bytes as over ENet. Over a WebSocket everything arrives once and in
// order, so a reliable and an unreliable send differ only when the socket is backed up: then
// the buttons (which the next packet repeats) wait for the next pass rather than pile up.
// Built for the browser only (the desktop reaches the server's UDP port through ENet).

#include <cstdint>
#include <memory>
#include <string>

#include "net/enet_transport.h"
#include "net/transport.h"

namespace net {

class WebSocketTransport : public Transport {
 public:
  ~WebSocketTransport() override;
  // Starts connecting to the match server at HOST:PORT; nullptr with a reason when the browser
  // cannot open the socket.
  static std::unique_ptr<WebSocketTransport> open(const std::string& host, std::uint16_t port, LinkError& error);

  void send(const std::vector<std::uint8_t>& packet, bool reliable) override;
  void service(std::int64_t nowMs) override;
  bool poll(LinkEvent& event) override;
  bool connected() const override;
  void disconnect() override;
  const LinkCounters& counters() const override;
  // Half the time the socket took to open (a TCP and an HTTP round trip): the browser does not
  // tell a WebSocket's round trip otherwise.
  std::uint32_t roundTripMs() const override;

  struct State;

 private:
  explicit WebSocketTransport(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Whether the page itself came over HTTPS (it may then open only wss://).
bool pageIsSecure();

}  // namespace net
