// The link as one side measures it and the input delay chosen from both sides' figures: the
// meter reads round trip, jitter and loss from probes through a simulated link (its clock
// stamps wrapping on the way), and the choice keeps to each player's ceiling or fixed delay,
// takes the worse direction, and grows with a worse link.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "net/link_meter.h"
#include "net/protocol.h"
#include "net/sim_link.h"

namespace {

constexpr double kPassMs = 1000.0 / 60.0;
constexpr int kWindow = 8;

net::LinkProfile link(int delay, int jitter, double loss) {
  net::LinkProfile p;
  p.delayMs = delay;
  p.jitterMs = jitter;
  p.loss = loss;
  return p;
}

// Probes every 50 ms both ways for `seconds` over a simulated link, as the game sends them;
// side b's clock runs `offsetMs` ahead of a's. Returns what side a measured.
net::LinkFigures measure(const net::LinkProfile& profile, int seconds, std::int64_t offsetMs) {
  net::SimWire wire(profile, profile, 11);
  net::LinkMeter meters[2];
  net::Transport* ends[2] = {&wire.a(), &wire.b()};
  std::uint32_t seq[2] = {0, 0};
  std::uint32_t heard[2] = {0, 0};
  std::int64_t heardAt[2] = {-1, -1};
  for (std::int64_t t = 0; t < seconds * 1000; t += 5) {
    for (int i = 0; i < 2; ++i) {
      const std::int64_t clock = t + (i == 1 ? offsetMs : 0);
      ends[i]->service(t);
      net::LinkEvent event;
      while (ends[i]->poll(event)) {
        net::Message m;
        if (event.kind != net::LinkEvent::Received || !net::decode(event.data.data(), event.data.size(), m)) continue;
        meters[i].arrived(m.probe.seq, m.probe.stamp, clock);
        if (m.probe.echoAge != 0xFFFF)
          meters[i].roundTrip(static_cast<double>((static_cast<std::uint32_t>(clock) - m.probe.echo) & 0xFFFFFF) -
                              m.probe.echoAge);
        if (heardAt[i] < 0 || m.probe.seq >= seq[1 - i] - 1) {
          heard[i] = m.probe.stamp;
          heardAt[i] = clock;
        }
      }
      if (t % 50 == 0) {
        net::Probe p;
        p.seq = seq[i]++;
        p.stamp = static_cast<std::uint32_t>(clock) & 0xFFFFFF;
        p.echo = heard[i];
        p.echoAge = heardAt[i] < 0 ? 0xFFFF : static_cast<std::uint32_t>(clock - heardAt[i]);
        ends[i]->send(net::encode(p), false);
      }
    }
  }
  return meters[0].figures();
}

TEST(LinkMeter, MeasuresRoundTripJitterAndLossThroughASimulatedLink) {
  struct Case {
    const char* name;
    net::LinkProfile link;
    int rttLow, rttHigh, jitterLow, jitterHigh, lossLow, lossHigh;
  };
  const Case cases[] = {
      {"loopback", link(0, 0, 0.0), 0, 10, 0, 6, 0, 0},
      {"100 ms round trip", link(50, 0, 0.0), 95, 110, 0, 6, 0, 0},
      {"120 ± 40 ms each way, 12 % loss", link(120, 40, 0.12), 215, 265, 28, 45, 80, 160},
  };
  // The other side's clock: close to this one's, or just short of where its stamps wrap.
  for (const std::int64_t offset : {std::int64_t{3}, std::int64_t{0xFFFFFF - 2000}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const net::LinkFigures f = measure(c.link, 30, offset);
      EXPECT_GT(f.samples, 200);
      EXPECT_GE(f.rttMs, c.rttLow);
      EXPECT_LE(f.rttMs, c.rttHigh);
      EXPECT_GE(f.jitterMs, c.jitterLow);
      EXPECT_LE(f.jitterMs, c.jitterHigh);
      EXPECT_GE(f.lossPermille, c.lossLow);
      EXPECT_LE(f.lossPermille, c.lossHigh);
      EXPECT_EQ(f.reach, -1);  // nothing was played
    }
  }
}

TEST(LinkMeter, ReachIsTheP99OfTheFramesSeen) {
  net::LinkMeter meter;
  for (int i = 0; i < 59; ++i) meter.reach(9);
  EXPECT_EQ(meter.figures().reach, -1);  // too few frames yet
  for (int i = 0; i < 941; ++i) meter.reach(i % 50 == 0 ? 15 : 9);
  EXPECT_EQ(meter.figures().reach, 15);  // 2 % of the frames at 15
  for (int i = 0; i < 1024; ++i) meter.reach(3);
  EXPECT_EQ(meter.figures().reach, 3);  // only the last frames count
}

net::LinkFigures figures(int rtt, int jitter, int loss, int reach = -1) {
  net::LinkFigures f;
  f.rttMs = rtt;
  f.jitterMs = jitter;
  f.lossPermille = loss;
  f.samples = 100;
  f.reach = reach;
  return f;
}

TEST(ChooseDelay, KeepsToTheCeilingAndTheFixedChoice) {
  const net::LinkFigures harsh = figures(250, 40, 120);
  const net::LinkFigures lan = figures(2, 1, 0);
  const net::LinkFigures none{};
  struct Case {
    const char* name;
    net::LinkFigures host, guest;
    net::DelayWish hostWish, guestWish;
    int expected;
  };
  const Case cases[] = {
      {"a harsh link, auto up to 6 on both", harsh, harsh, {6, false}, {6, false}, 6},
      {"the lower ceiling of the two", harsh, harsh, {6, false}, {3, false}, 3},
      {"a ceiling of 0", harsh, harsh, {0, false}, {6, false}, 0},
      {"the host's fixed delay on a harsh link", harsh, harsh, {1, true}, {6, false}, 1},
      {"the guest's fixed delay on a LAN", lan, lan, {2, false}, {7, true}, 7},
      {"both fixed: the longer", lan, lan, {2, true}, {4, true}, 4},
      {"a LAN: the least delay", lan, lan, {6, false}, {6, false}, 1},
      {"nothing measured yet", none, none, {6, false}, {6, false}, 2},
      {"nothing measured yet, ceiling 1", none, none, {1, false}, {6, false}, 1},
      {"only the guest's direction is bad", lan, figures(250, 40, 120), {6, false}, {6, false}, 6},
      {"measured in play: reach 12 needs 5", figures(100, 5, 0, 12), figures(100, 5, 0, 9), {8, false}, {8, false}, 5},
      {"measured in play beyond the ceiling", figures(100, 5, 0, 30), lan, {8, false}, {8, false}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(net::chooseDelay(c.host, c.guest, c.hostWish, c.guestWish, kPassMs, kWindow), c.expected);
    // The same choice whichever side's figures come first: the host decides for both.
    if (!c.hostWish.fixed && !c.guestWish.fixed && c.hostWish.delay == c.guestWish.delay) {
      EXPECT_EQ(net::chooseDelay(c.guest, c.host, c.hostWish, c.guestWish, kPassMs, kWindow), c.expected);
    }
  }
}

TEST(ChooseDelay, AWorseLinkNeverGetsLessDelay) {
  const net::DelayWish wish{net::kMaxDelay, false};
  int last = 0;
  for (int rtt = 0; rtt <= 400; rtt += 20) {
    const int d =
        net::chooseDelay(figures(rtt, rtt / 6, rtt / 4), figures(rtt, rtt / 6, rtt / 4), wish, wish, kPassMs, kWindow);
    EXPECT_GE(d, last) << rtt;
    EXPECT_LE(d, net::kMaxDelay);
    last = d;
  }
  EXPECT_EQ(last, net::kMaxDelay);
}

}  // namespace
