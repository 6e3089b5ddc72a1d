#include "net/link_meter.h"

#include <algorithm>
#include <cmath>

#include "net/protocol.h"

namespace net {

namespace {

constexpr std::uint32_t kStampMask = 0xFFFFFF;
constexpr std::int64_t kStampHalf = 0x800000;

// The value at share `p` (0..1) of the values, or 0 without any.
double quantile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  const auto at = static_cast<std::size_t>(std::lround(p * static_cast<double>(values.size() - 1)));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
  return values[at];
}

// The delay when nothing has been measured yet.
constexpr int kUnmeasuredDelay = 2;
// Never less: one pass of delay hides the other side's buttons arriving during the frame.
constexpr int kLeastDelay = 1;
// Before any play: the passes by which the two sides' frames drift apart and back (each
// paces 59 frames of 16 ms and one longer one a second, at moments of its own).
constexpr int kUnevenFrames = 2;
// The depth of correction a player hardly notices: the delay covers the rest of the one-way time.
constexpr int kComfortableRollback = 4;
// A run of lost probes longer than this share of the time is not covered.
constexpr double kUncoveredLossRun = 0.02;

}  // namespace

void LinkMeter::roundTrip(double ms) {
  if (!(ms >= 0.0) || ms > 60000.0) return;
  if (rtts_.size() < kKept)
    rtts_.push_back(ms);
  else
    rtts_[nextRtt_] = ms;
  nextRtt_ = (nextRtt_ + 1) % kKept;
}

void LinkMeter::arrived(std::uint32_t seq, std::uint32_t stamp, std::int64_t nowMs) {
  // The one-way time plus the clocks' offset, measured from the first one (both wrap at 24 bits).
  const std::uint32_t raw = (static_cast<std::uint32_t>(nowMs) - stamp) & kStampMask;
  if (!haveBase_) {
    haveBase_ = true;
    base_ = raw;
  }
  const std::int64_t relative = static_cast<std::int64_t>((raw - base_ + kStampHalf) & kStampMask) - kStampHalf;
  if (transits_.size() < kKept)
    transits_.push_back(static_cast<double>(relative));
  else
    transits_[nextTransit_] = static_cast<double>(relative);
  nextTransit_ = (nextTransit_ + 1) % kKept;

  if (!haveSeq_) {
    haveSeq_ = true;
    firstSeq_ = newestSeq_ = seq;
    got_[seq % kKept] = true;
    return;
  }
  if (seq > newestSeq_) {
    // The numbers skipped have not arrived (yet); a jump of more than the ring clears it all.
    const std::uint32_t skipped = std::min<std::uint32_t>(seq - newestSeq_ - 1, kKept);
    for (std::uint32_t i = 1; i <= skipped; ++i) got_[(newestSeq_ + i) % kKept] = false;
    newestSeq_ = seq;
    got_[seq % kKept] = true;
  } else if (newestSeq_ - seq < kKept && seq >= firstSeq_) {
    got_[seq % kKept] = true;  // late, but not lost
  }
}

void LinkMeter::reach(int passes) {
  const double value = std::clamp(passes, -64, 255);
  if (reaches_.size() < kKeptReach)
    reaches_.push_back(value);
  else
    reaches_[nextReach_] = value;
  nextReach_ = (nextReach_ + 1) % kKeptReach;
}

LinkFigures LinkMeter::figures() const {
  LinkFigures f;
  f.samples = static_cast<int>(rtts_.size());
  f.rttMs = static_cast<int>(std::lround(quantile(rtts_, 0.5)));
  if (transits_.size() >= 8)
    f.jitterMs = static_cast<int>(std::lround(quantile(transits_, 0.95) - quantile(transits_, 0.5)));
  if (reaches_.size() >= 60) f.reach = std::max(0, static_cast<int>(std::lround(quantile(reaches_, 0.99))));
  if (haveSeq_) {
    const std::uint32_t expected = std::min<std::uint32_t>(newestSeq_ - firstSeq_ + 1, kKept);
    std::uint32_t arrived = 0;
    for (std::uint32_t i = 0; i < expected; ++i) arrived += got_[(newestSeq_ - i) % kKept] ? 1 : 0;
    f.lossPermille = static_cast<int>(1000 - arrived * 1000 / expected);
  }
  return f;
}

int chooseDelay(const LinkFigures& host, const LinkFigures& guest, const DelayWish& hostWish,
                const DelayWish& guestWish, double passMs, int window) {
  auto bounded = [](int d) { return std::clamp(d, 0, kMaxDelay); };
  // A player's own choice is kept; when both made one, the longer serves both.
  if (hostWish.fixed || guestWish.fixed) {
    int d = 0;
    if (hostWish.fixed) d = std::max(d, hostWish.delay);
    if (guestWish.fixed) d = std::max(d, guestWish.delay);
    return bounded(d);
  }
  const int ceiling = bounded(std::min(hostWish.delay, guestWish.delay));
  if (host.samples == 0 && guest.samples == 0) return std::min(kUnmeasuredDelay, ceiling);
  // Each side measured the packets coming to it: the worse direction decides.
  const double rtt = std::max(host.rttMs, guest.rttMs);
  const double oneWay = rtt / 2.0;
  int forStalls = 0;
  const int reach = std::max(host.reach, guest.reach);
  if (reach >= 0) {
    // Measured during play: a side stalls where its reach comes to the window plus the delay.
    forStalls = reach - window + 1;
  } else {
    const double jitter = std::max(host.jitterMs, guest.jitterMs);
    const double loss = std::max(host.lossPermille, guest.lossPermille) / 1000.0;
    // A lost packet is covered by the next one, a pass later; so is a run of them.
    int lossRun = 0;
    for (double chance = loss; chance > kUncoveredLossRun && lossRun < 4; chance *= loss) ++lossRun;
    // Passes from a button being pressed on one side until it is known on the other, on
    // nearly every pass: the slow end of the one-way time, the lost packets, a frame of
    // waiting to be read, and the frames' own unevenness.
    const int arrival = static_cast<int>(std::ceil((oneWay + jitter) / passMs)) + lossRun + 1 + kUnevenFrames;
    forStalls = arrival - window + 1;
  }
  // The usual correction stays shallow.
  const int forRollbacks = static_cast<int>(std::ceil(oneWay / passMs)) + 1 - kComfortableRollback;
  return std::min(std::max({kLeastDelay, forStalls, forRollbacks}), ceiling);
}

}  // namespace net
