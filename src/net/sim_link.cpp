/*
 * Each end writes straight into the other end's inbound list. A sent packet gets its arrival time
 * at once, from the sender's profile and random generator, and stays in that list until the
 * receiver's service reaches that time and turns it into an event for poll. Time moves only
 * through service, so each end must be serviced for its packets to come in. The two ends point at
 * each other and are owned together by the wire.
 */
#include "net/sim_link.h"

#include <algorithm>

namespace net {

namespace {

struct InFlight {
  std::int64_t arrival;
  std::uint64_t order;  // ties keep sending order
  std::vector<std::uint8_t> data;
};

// A small deterministic generator (splitmix64).
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // The top 53 bits divided by 2^53 give a value from 0 up to but not including 1, so a loss or
  // duplicate share of 0 never triggers.
  double uniform() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
  int between(int low, int high) { return low + static_cast<int>(next() % static_cast<std::uint64_t>(high - low + 1)); }
};

}  // namespace

struct SimWire::Endpoint : Transport {
  Endpoint* peer = nullptr;
  LinkProfile out;  // the profile of packets this end sends
  Random random{0};
  // The time of this end's last service; a packet put on its way between two services counts as
  // leaving then.
  std::int64_t now = 0;
  std::vector<InFlight> inbound;  // packets on their way to this end
  std::int64_t lastReliableArrival = 0;
  std::uint64_t order = 0;
  std::deque<LinkEvent> events;
  LinkCounters count;
  bool up = true;

  void deliver(std::vector<std::uint8_t> data, std::int64_t arrival) {
    // The number comes from the receiver's counter, so packets due there in the same millisecond
    // keep the order they were put on their way.
    peer->inbound.push_back({arrival, peer->order++, std::move(data)});
  }

  std::vector<std::pair<std::vector<std::uint8_t>, bool>> held;  // sent, not yet on its way

  void send(const std::vector<std::uint8_t>& packet, bool reliable) override {
    if (!up) return;
    if (out.holdUntilService) {
      held.emplace_back(packet, reliable);
      return;
    }
    put(packet, reliable);
  }

  void flush() override {
    std::vector<std::pair<std::vector<std::uint8_t>, bool>> going;
    going.swap(held);
    for (const auto& [packet, reliable] : going) put(packet, reliable);
  }

  // The packet leaves now.
  void put(const std::vector<std::uint8_t>& packet, bool reliable) {
    if (!up) return;
    count.bytesSent += packet.size();
    ++count.packetsSent;
    const bool inHole = now >= out.blackholeFrom && now < out.blackholeTo;
    auto delay = [&]() {
      // With delay 5 and jitter 20 the draw spans -15 to 25, and anything below 0 becomes 0, so
      // nothing arrives before it left.
      return std::max(0, out.delayMs + (out.jitterMs > 0 ? random.between(-out.jitterMs, out.jitterMs) : 0));
    };
    if (reliable) {
      std::int64_t arrival = now + delay();
      if (inHole) arrival = std::max(arrival, out.blackholeTo + out.delayMs);
      // A lost copy is sent again after a round trip, as often as it takes.
      while (random.uniform() < out.loss) arrival += 2 * out.delayMs + out.jitterMs + 10;
      // Jitter must not let a later packet overtake: if the last one arrives at 130 and this one
      // drew 120, it moves to 130 and the order number breaks the tie.
      arrival = std::max(arrival, lastReliableArrival);
      lastReliableArrival = arrival;
      deliver(packet, arrival);
      return;
    }
    if (inHole || random.uniform() < out.loss) return;
    deliver(packet, now + delay());
    if (random.uniform() < out.duplicate) deliver(packet, now + delay());
  }

  void service(std::int64_t nowMs) override {
    // The clock is set before the flush, so held packets leave at the new time.
    now = nowMs;
    flush();
    std::sort(inbound.begin(), inbound.end(), [](const InFlight& x, const InFlight& y) {
      return x.arrival != y.arrival ? x.arrival < y.arrival : x.order < y.order;
    });
    std::size_t n = 0;
    while (n < inbound.size() && inbound[n].arrival <= now) ++n;
    for (std::size_t i = 0; i < n && up; ++i) {
      count.bytesReceived += inbound[i].data.size();
      ++count.packetsReceived;
      events.push_back({LinkEvent::Received, std::move(inbound[i].data)});
    }
    inbound.erase(inbound.begin(), inbound.begin() + static_cast<std::ptrdiff_t>(n));
  }

  bool poll(LinkEvent& event) override {
    if (events.empty()) return false;
    event = std::move(events.front());
    events.pop_front();
    return true;
  }

  bool connected() const override { return up; }

  void disconnect() override {
    if (!up) return;
    up = false;
    inbound.clear();
    if (peer->up) {
      peer->up = false;
      peer->inbound.clear();
      // Only the peer gets the event; the end that disconnects queues none for itself. Events
      // already queued on either side can still be polled.
      peer->events.push_back({LinkEvent::Disconnected, {}});
    }
  }

  const LinkCounters& counters() const override { return count; }
  std::uint32_t roundTripMs() const override {
    return static_cast<std::uint32_t>(std::max(0, out.delayMs) + std::max(0, peer->out.delayMs));
  }
};

SimWire::SimWire(const LinkProfile& aToB, const LinkProfile& bToA, std::uint64_t seed)
    : a_(std::make_unique<Endpoint>()), b_(std::make_unique<Endpoint>()) {
  a_->peer = b_.get();
  b_->peer = a_.get();
  a_->out = aToB;
  b_->out = bToA;
  // Different starting states give the two directions different random sequences.
  a_->random.state = seed * 2 + 1;
  b_->random.state = seed * 2 + 2;
  a_->events.push_back({LinkEvent::Connected, {}});
  b_->events.push_back({LinkEvent::Connected, {}});
}

SimWire::~SimWire() = default;

Transport& SimWire::a() { return *a_; }
Transport& SimWire::b() { return *b_; }

void SimWire::cut() {
  for (Endpoint* e : {a_.get(), b_.get()}) {
    // An end that is already down gets no second Disconnected.
    if (!e->up) continue;
    e->up = false;
    e->inbound.clear();
    e->events.push_back({LinkEvent::Disconnected, {}});
  }
}

}  // namespace net
