/*
 * Wraps one transport to a match server and keeps the meeting phase away from the game. dial opens
 * the inner link; service drives it, answers Connected with a Meet and handles the server's
 * replies until paired_ is set, after which events pass through unread. What the game should see
 * is queued in events_ for poll, which itself fetches nothing, so service must run first. A change
 * of server replaces inner_, while the name, role and traffic counts carry over.
 */
#include "net/room_link.h"

#include "net/protocol.h"
#include "net/room_code.h"
#ifdef __EMSCRIPTEN__
#include "net/web_socket_transport.h"
#endif

namespace net {

std::unique_ptr<RoomLink> RoomLink::open(const std::string& host, std::uint16_t port, const std::string& code,
                                         Role role, const std::string& name, bool loopbackOnly, LinkError& error,
                                         const Identity* identity) {
  std::unique_ptr<RoomLink> link(new RoomLink());
  // Copied, so the caller's identity need not outlive this call.
  if (identity) link->identity_ = *identity;
  link->code_ = code;
  link->role_ = role;
  link->name_ = name;
  link->loopbackOnly_ = loopbackOnly;
  if (!link->dial(host, port, error)) return nullptr;
  return link;
}

RoomLink::~RoomLink() = default;

bool RoomLink::dial(const std::string& host, std::uint16_t port, LinkError& error) {
  // The old link's counts are added to before_ while it still exists, as the assignment below
  // destroys it.
  if (inner_) {
    const LinkCounters& c = inner_->counters();
    before_.bytesSent += c.bytesSent;
    before_.bytesReceived += c.bytesReceived;
    before_.packetsSent += c.packetsSent;
    before_.packetsReceived += c.packetsReceived;
  }
#ifdef __EMSCRIPTEN__
  inner_ = WebSocketTransport::open(host, port, error);
#else
  inner_ = EnetTransport::join(host, port, loopbackOnly_, error);
#endif
  // A host with a colon gets brackets to keep its port apart: ::1 and 80 give [::1]:80.
  serverAddress_ = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
  // Both flags describe one server, so a new one has to announce Site itself.
  web_ = false;
  secure_ = false;
  return inner_ != nullptr;
}

void RoomLink::send(const std::vector<std::uint8_t>& packet, bool reliable) {
  // Until paired_ is set, packets are dropped, not queued.
  if (paired_ && inner_) inner_->send(packet, reliable);
}

void RoomLink::service(std::int64_t nowMs) {
  if (!inner_) return;
  inner_->service(nowMs);
  LinkEvent event;
  // inner_ is tested each round because a case below may reset or replace it; after a redirect the
  // loop goes on with the new link.
  while (inner_ && inner_->poll(event)) {
    if (paired_) {
      events_.push_back(std::move(event));
      continue;
    }
    switch (event.kind) {
      case LinkEvent::Connected: {
        // Runs again after a change of server, so the second server is asked with whatever code_
        // holds by then.
        Meet meet;
        meet.role = role_ == Role::Watch ? Meet::Watch : role_ == Role::Quick ? Meet::Quick : Meet::Play;
        meet.code = code_;
        meet.name = name_;
        inner_->send(encode(meet), true);
        inner_->service(nowMs);
        break;
      }
      case LinkEvent::Disconnected:
        events_.push_back(std::move(event));
        inner_.reset();
        break;
      case LinkEvent::Received: {
        Message m;
        if (!decode(event.data.data(), event.data.size(), m)) break;
        if (m.type == MsgType::Room) {
          code_ = m.room.code;
          seat_ = m.room.seat;
          // A viewer is in as soon as the server takes it; players once both are there.
          if (m.room.paired || seat_ == 2) {
            paired_ = true;
            events_.push_back({LinkEvent::Connected, {}});
          }
        } else if (m.type == MsgType::Site) {
          web_ = m.site.web != 0;
          secure_ = m.site.secure != 0;
        } else if (m.type == MsgType::Redirect && !redirected_) {
          // The room lives on another server: once, to the address this server named.
          redirected_ = true;
          inner_->disconnect();
          LinkError error;
          if (!dial(m.redirect.host, m.redirect.port, error)) {
            inner_.reset();
            events_.push_back({LinkEvent::Disconnected, {}});
          }
        } else if (m.type == MsgType::Challenge && role_ == Role::Quick) {
          Identify answer;
          answer.key = identity_.publicKey;
          answer.signature = signChallenge(identity_, m.challenge.nonce, kQuickPurpose);
          inner_->send(encode(answer), true);
          inner_->service(nowMs);
        } else if (m.type == MsgType::Paired && role_ == Role::Quick && !redirected_) {
          // Paired with a player on another server: to its room there, once.
          redirected_ = true;
          // Set before the new link connects, since its Meet carries this code.
          code_ = m.paired.code;
          inner_->disconnect();
          LinkError error;
          if (!dial(m.paired.host, m.paired.port, error)) {
            inner_.reset();
            events_.push_back({LinkEvent::Disconnected, {}});
          }
        } else if (m.type == MsgType::Refuse || m.type == MsgType::Standing || m.type == MsgType::Ladder) {
          events_.push_back(std::move(event));
        }
        break;
      }
    }
  }
}

bool RoomLink::poll(LinkEvent& event) {
  // next_ walks the queue without shifting it; the vector is cleared only once everything has been
  // taken.
  if (next_ >= events_.size()) {
    events_.clear();
    next_ = 0;
    return false;
  }
  event = std::move(events_[next_++]);
  return true;
}

std::string RoomLink::webLink() const {
  if (!web_ || seat_ < 0) return {};
  return roomWebLink(serverAddress_, secure_, code_, seat_ == 2);
}

void RoomLink::disconnect() {
  if (inner_) inner_->disconnect();
  paired_ = false;
}

const LinkCounters& RoomLink::counters() const {
  // Starting from before_ each time keeps repeated calls from counting the live link twice; the
  // next call overwrites what the returned reference shows.
  total_ = before_;
  if (inner_) {
    const LinkCounters& c = inner_->counters();
    total_.bytesSent += c.bytesSent;
    total_.bytesReceived += c.bytesReceived;
    total_.packetsSent += c.packetsSent;
    total_.packetsReceived += c.packetsReceived;
  }
  return total_;
}

}  // namespace net
