#pragma once
// What one side measures of the link to the other, and the input delay chosen from it.
//
// The probes both sides send a few times a second (net::Probe) feed a LinkMeter: the echo of
// this side's stamp gives a round trip; the other side's stamp against this side's clock gives
// the one-way time up to a constant (the two clocks differ), whose spread is the jitter of the
// packets coming in; the probes' numbers give the share lost on the way in. The figures are over
// the last few hundred probes, so they follow a link that changes.
//
// chooseDelay turns both sides' figures and both players' wishes into the one delay both use:
// enough that the other side's buttons arrive, on nearly every pass, before this side runs out
// of its rollback window, and enough that corrections stay a few passes deep; never above
// either player's ceiling; a player's fixed choice is taken as it is.

#include <cstdint>
#include <vector>

namespace net {

struct LinkFigures {
  int rttMs = 0;         // round trip, median
  int jitterMs = 0;      // how far the one-way time runs above its median, p95
  int lossPermille = 0;  // share of the other's probes lost on the way here
  int samples = 0;       // round trips measured
  // During play: how far a side ran past the other's newest known buttons, plus the delay
  // (p99, in passes; -1 before any play). A side stalls where this reaches window + delay.
  int reach = -1;
};

// What a player asks for: a ceiling for the chosen delay, or a fixed delay.
struct DelayWish {
  int delay = 6;  // 0..kMaxDelay
  bool fixed = false;
};

class LinkMeter {
 public:
  // A round trip measured from an echo (ms).
  void roundTrip(double ms);
  // A probe numbered `seq`, stamped `stamp` (the sender's clock, ms, low 24 bits), arrived at
  // `nowMs` on this side's clock.
  void arrived(std::uint32_t seq, std::uint32_t stamp, std::int64_t nowMs);
  // This frame's reach (see LinkFigures).
  void reach(int passes);
  LinkFigures figures() const;
  void clear() { *this = LinkMeter{}; }

 private:
  static constexpr std::size_t kKept = 256;
  std::vector<double> rtts_;      // a ring of the last kKept round trips
  std::vector<double> transits_;  // a ring of the last kKept one-way times (plus the clocks' offset)
  std::vector<double> reaches_;   // a ring of the last kKeptReach frames' reach
  static constexpr std::size_t kKeptReach = 1024;
  std::size_t nextRtt_ = 0, nextTransit_ = 0, nextReach_ = 0;
  bool haveBase_ = false;
  std::uint32_t base_ = 0;  // the first transit seen: later ones are measured from it
  // Loss: which of the last kKept numbers arrived, up to the newest.
  std::vector<bool> got_ = std::vector<bool>(kKept, false);
  bool haveSeq_ = false;
  std::uint32_t firstSeq_ = 0, newestSeq_ = 0;
};

// The input delay for a match: `host` and `guest` are what each side measured of the packets
// it receives, with each player's wish; `window` the passes a side may run past the other's
// last known buttons.
int chooseDelay(const LinkFigures& host, const LinkFigures& guest, const DelayWish& hostWish,
                const DelayWish& guestWish, double passMs, int window);

}  // namespace net
