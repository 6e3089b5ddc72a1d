#pragma once
// A simulated link between two endpoints in one process, on a virtual clock: each direction has
// its own delay, jitter (which reorders packets), loss, duplication and an optional time window
// in which everything is dropped (a one-way blackhole); a sender may also hold its packets until
// it is next serviced or flushed, as ENet does. Reliable packets are never lost: a lost
// one arrives a retransmission later, and they arrive in the order they were sent, as ENet's
// reliable channel delivers them. Randomness comes from a seed, so a test run repeats exactly.

#include <cstdint>
#include <deque>
#include <memory>

#include "net/transport.h"

namespace net {

struct LinkProfile {
  int delayMs = 0;                  // one way
  int jitterMs = 0;                 // each packet's delay varies by up to this much either way
  double loss = 0.0;                // share of unreliable packets lost (0..1)
  double duplicate = 0.0;           // share of unreliable packets that arrive twice
  std::int64_t blackholeFrom = -1;  // [from, to) in ms: every packet sent then is dropped
  std::int64_t blackholeTo = -1;    // (reliable ones are held until the hole closes)
  // Packets sent wait at the sender until its next service or flush, as ENet keeps them.
  bool holdUntilService = false;
};

class SimWire {
 public:
  SimWire(const LinkProfile& aToB, const LinkProfile& bToA, std::uint64_t seed);
  ~SimWire();
  Transport& a();
  Transport& b();
  // The connection breaks: both ends see Disconnected and nothing more arrives.
  void cut();

  struct Endpoint;

 private:
  std::unique_ptr<Endpoint> a_, b_;
};

}  // namespace net
