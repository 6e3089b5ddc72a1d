#pragma once
// The real link: ENet over UDP. A host listens on a port and takes one guest (a second caller
// is told the match is taken and let go); a guest connects to a host's address. Channel 0 is
// reliable and ordered (handshake, choices, start, checks, votes); channel 1 carries the
// per-pass buttons unsequenced. ENet's throttling of unreliable packets is switched off, since
// every input packet repeats what the last ones carried.
//
// Debian's ENet speaks IPv4 only: names resolve to IPv4 addresses, and an IPv6 address is
// refused with a message.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/transport.h"

namespace net {

// Why a link could not be made: what the player is told (in their language) names the kind and
// the value; `english()` words it for logs and the command line.
struct LinkError {
  enum Kind : std::uint8_t {
    None,
    Library,
    PortInUse,
    Ipv6,
    UnknownHost,
    NotLocal,
    BadAddress,
    BadPort,
    BadCode,
    Identity  // the player's key file cannot be read or made
  } kind = None;
  std::string value;  // the port or the host it is about
  std::string english() const;
};

class EnetTransport : public Transport {
 public:
  ~EnetTransport() override;
  // Listens on UDP `port` on every IPv4 address, or on 127.0.0.1 alone with `loopbackOnly`
  // (0: any free port); nullptr with a reason.
  static std::unique_ptr<EnetTransport> host(std::uint16_t port, bool loopbackOnly, LinkError& error);
  // Starts connecting to HOST:PORT; nullptr with a reason when the address cannot be used (with
  // `loopbackOnly`, any address outside 127.0.0.0/8).
  static std::unique_ptr<EnetTransport> join(const std::string& host, std::uint16_t port, bool loopbackOnly,
                                             LinkError& error);

  std::uint16_t port() const;  // the port bound (a host's listening port)
  // Round trip as ENet measures it (from acknowledgements of reliable packets), in ms.
  std::uint32_t roundTripMs() const override;

  void send(const std::vector<std::uint8_t>& packet, bool reliable) override;
  void service(std::int64_t nowMs) override;
  void flush() override;
  bool poll(LinkEvent& event) override;
  bool connected() const override;
  void disconnect() override;
  const LinkCounters& counters() const override;

  // A packet the host sends to a second caller before letting it go.
  void setRefusalForOthers(std::vector<std::uint8_t> packet);

  struct State;

 private:
  explicit EnetTransport(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// This machine's IPv4 addresses other than loopback, for the host to tell a friend.
std::vector<std::string> localAddresses();

// Splits "HOST:PORT" ("[v6]:PORT" is recognised in order to refuse it clearly); false with a reason.
bool parseHostPort(const std::string& text, std::string& host, std::uint16_t& port, LinkError& error);

}  // namespace net
