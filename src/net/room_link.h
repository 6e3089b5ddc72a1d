#pragma once
// The link to the other player through a match server. It connects to the server, asks for a
// room (to play: the first with a code makes the room, the second joins it; to watch), follows
// the server once to another server that holds the room, and from the moment both players are
// in behaves like the direct link: Connected, then the other player's packets, then
// Disconnected. The room maker plays the host's part (left board), the one who joins the
// guest's. A viewer is Connected as soon as the server takes it; what it receives then is the
// match as the server relays it (Start, Watch, Leave).
//
// The server's refusals reach the game as the Refuse packets they are, so the game words them
// as it words a host's.
//
// The desktop reaches the server's UDP port through ENet; the page (which cannot send UDP)
// its TCP port of the same number through a WebSocket. A server that serves the browser build
// says so before the room (Site); the room then has a link that opens the game in a browser.
//
// A quick match (Role::Quick) waits in the server's queue: the link answers the server's
// challenge with the player's key, passes the player's standing and the ladder on as they come
// (Standing, Ladder packets), and once paired goes to the room the server names (on another
// server, Paired) as it follows a redirect.

#include <cstdint>
#include <memory>
#include <string>

#include "net/enet_transport.h"
#include "net/identity.h"
#include "net/transport.h"

namespace net {

class RoomLink : public Transport {
 public:
  enum class Role { Play, Watch, Quick };
  // Starts connecting to the server at HOST:PORT for the room `code` (normalised; "" to have
  // the server make a room, to play only); nullptr with a reason when the address cannot be used.
  // A quick match signs with `identity`.
  static std::unique_ptr<RoomLink> open(const std::string& host, std::uint16_t port, const std::string& code, Role role,
                                        const std::string& name, bool loopbackOnly, LinkError& error,
                                        const Identity* identity = nullptr);
  ~RoomLink() override;

  // -1 until the server answers; 0 made the room, 1 joined it, 2 watches.
  int seat() const { return seat_; }
  // The room's code (the server's when it made one), "" until the server answers.
  const std::string& code() const { return code_; }
  // The address of the server that holds the room (after a redirect, the second one).
  const std::string& serverAddress() const { return serverAddress_; }
  // The link that opens the game in a browser in this room (to watch it, for a viewer): ""
  // until the room is known, or when the server does not serve the browser build.
  std::string webLink() const;

  void send(const std::vector<std::uint8_t>& packet, bool reliable) override;
  void service(std::int64_t nowMs) override;
  void flush() override {
    if (inner_) inner_->flush();
  }
  bool poll(LinkEvent& event) override;
  bool connected() const override { return paired_ && inner_ && inner_->connected(); }
  void disconnect() override;
  const LinkCounters& counters() const override;
  std::uint32_t roundTripMs() const override { return inner_ ? inner_->roundTripMs() : 0; }

 private:
  RoomLink() = default;
  bool dial(const std::string& host, std::uint16_t port, LinkError& error);

  std::unique_ptr<Transport> inner_;
  std::string code_;
  std::string name_;
  std::string serverAddress_;
  Role role_ = Role::Play;
  Identity identity_;
  bool loopbackOnly_ = false;
  bool redirected_ = false;
  bool paired_ = false;
  bool web_ = false;  // the server that holds the room serves the browser build
  bool secure_ = false;
  int seat_ = -1;
  std::vector<LinkEvent> events_;  // in order; taken from the front
  std::size_t next_ = 0;
  LinkCounters before_;  // counters of the link to a first server that redirected
  mutable LinkCounters total_;
};

}  // namespace net
