// The rollback session over a simulated link on a virtual clock, driving a small stand-in
// game whose state depends on every button of every pass: on every link profile both sides
// confirm the same passes with the same buttons and check values, corrections really happen
// where the link is slow, the sides stay in step, and a link that goes silent ends the match.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/session.h"
#include "net/sim_link.h"

namespace {

// A game whose state is a running mix of both players' buttons, pass after pass.
class MixGame : public net::MatchGame {
 public:
  explicit MixGame(int ring) : ring_(static_cast<std::size_t>(ring)) {}
  void saveState(std::uint32_t pass) override { ring_[pass % ring_.size()] = {pass, state_}; }
  void loadState(std::uint32_t pass) override {
    const Kept& k = ring_[pass % ring_.size()];
    ASSERT_EQ(k.pass, pass) << "the state before pass " << pass << " was no longer kept";
    state_ = k.state;
  }
  void runPass(std::uint32_t pass, const net::PassBits bits[2], bool again) override {
    state_ = state_ * 0x9E3779B1u + bits[0] * 7u + bits[1] * 13u + pass;
    if (again) ++rerun;
  }
  std::uint32_t checkValue() override { return state_; }
  void passConfirmed(std::uint32_t pass, const net::PassBits bits[2], std::uint32_t check) override {
    EXPECT_EQ(pass, confirmed.size());
    confirmed.push_back({bits[0], bits[1], check});
  }

  struct Confirmed {
    net::PassBits a, b;
    std::uint32_t check;
    bool operator==(const Confirmed&) const = default;
  };
  std::vector<Confirmed> confirmed;
  std::uint64_t rerun = 0;

 private:
  struct Kept {
    std::uint32_t pass = UINT32_MAX;
    std::uint32_t state = 0;
  };
  std::vector<Kept> ring_;
  std::uint32_t state_ = 1;
};

// A player who holds each button combination for a while, different on each side.
struct Player {
  std::uint32_t x;
  net::PassBits held = 0;
  int left = 0;
  net::PassBits next() {
    if (left-- <= 0) {
      x = x * 1103515245u + 12345u;
      held = static_cast<net::PassBits>((x >> 16) & 0x7F);
      left = static_cast<int>((x >> 24) % 20);
    }
    return held;
  }
};

struct Profile {
  const char* name;
  net::LinkProfile link;
  bool expectRollbacks;
};

struct LinkRun {
  std::vector<MixGame::Confirmed> a, b;
  net::SessionEnd endA, endB;
  std::uint64_t rollbacksA, rollbacksB, stalled, waits;
  std::uint32_t passesA, passesB;
  std::int64_t endedAtMs;
};

// Both sides for `frames` frames of 1/60 s; side b starts `lagMs` later.
LinkRun play(const net::LinkProfile& ab, const net::LinkProfile& ba, int frames, int lagMs = 30, int delay = 2) {
  net::SimWire wire(ab, ba, 99);
  net::SessionConfig config;
  config.delay = delay;
  MixGame gameA(config.window + 2), gameB(config.window + 2);
  config.localPlayer = 0;
  net::Session a(wire.a(), gameA, config);
  config.localPlayer = 1;
  net::Session b(wire.b(), gameB, config);
  Player pa{11}, pb{29};
  LinkRun run{};
  run.endedAtMs = -1;
  for (int f = 0; f < frames; ++f) {
    const auto now = static_cast<std::int64_t>(f * 1000.0 / 60.0);
    for (int side = 0; side < 2; ++side) {
      net::Session& s = side == 0 ? a : b;
      if (side == 1 && now < lagMs) continue;
      Player& p = side == 0 ? pa : pb;
      s.poll(now);
      if (s.readyToRun(now))
        s.runFrame(now, p.next());
      else
        s.idleFrame(now);
    }
    if (run.endedAtMs < 0 && a.end() != net::SessionEnd::Running && b.end() != net::SessionEnd::Running)
      run.endedAtMs = now;
  }
  run.a = gameA.confirmed;
  run.b = gameB.confirmed;
  run.endA = a.end();
  run.endB = b.end();
  run.rollbacksA = a.figures().rollbacks.size();
  run.rollbacksB = b.figures().rollbacks.size();
  run.stalled = a.figures().stalledFrames + b.figures().stalledFrames;
  run.waits = a.figures().syncWaits + b.figures().syncWaits;
  run.passesA = a.currentPass();
  run.passesB = b.currentPass();
  return run;
}

net::LinkProfile link(int delay, int jitter, double loss, double duplicate = 0.0) {
  net::LinkProfile p;
  p.delayMs = delay;
  p.jitterMs = jitter;
  p.loss = loss;
  p.duplicate = duplicate;
  return p;
}

TEST(NetSession, BothSidesConfirmTheSameMatchOnEveryLink) {
  const Profile profiles[] = {
      {"loopback", link(0, 0, 0.0), false},
      {"LAN", link(2, 1, 0.0), false},
      {"100 ms round trip, 5 % loss", link(50, 5, 0.05), true},
      {"200 ms round trip, 2 % loss", link(100, 10, 0.02), true},
      {"jitter that reorders, duplicates", link(40, 30, 0.01, 0.2), true},
      {"10 % loss", link(30, 0, 0.10), true},
  };
  for (const Profile& p : profiles) {
    const int frames = 60 * 40;
    const LinkRun run = play(p.link, p.link, frames);
    SCOPED_TRACE(p.name);
    EXPECT_EQ(run.endA, net::SessionEnd::Running);
    EXPECT_EQ(run.endB, net::SessionEnd::Running);
    // The match went on the whole time (the other side's lag and the window aside).
    EXPECT_GT(run.a.size(), static_cast<std::size_t>(frames - 60));
    const std::size_t common = std::min(run.a.size(), run.b.size());
    ASSERT_GT(common, 0u);
    EXPECT_TRUE(std::equal(run.a.begin(), run.a.begin() + static_cast<std::ptrdiff_t>(common), run.b.begin()));
    // The buttons confirmed are the ones pressed: the two players differ somewhere.
    EXPECT_TRUE(std::any_of(run.a.begin(), run.a.end(), [](const auto& c) { return c.a != c.b; }));
    if (p.expectRollbacks) {
      EXPECT_GT(run.rollbacksA + run.rollbacksB, 0u);
    }
    // The sides stay within a few passes of each other.
    EXPECT_LE(std::max(run.passesA, run.passesB) - std::min(run.passesA, run.passesB), 12u);
  }
}

TEST(NetSession, ASideThatStartsLateIsWaitedFor) {
  const LinkRun run = play(link(10, 0, 0.0), link(10, 0, 0.0), 60 * 30, 400);
  EXPECT_GT(run.waits, 0u);
  EXPECT_LE(std::max(run.passesA, run.passesB) - std::min(run.passesA, run.passesB), 4u);
}

TEST(NetSession, AOneWayBlackholeEndsTheMatchOnBothSides) {
  net::LinkProfile ba = link(20, 0, 0.0);
  ba.blackholeFrom = 3000;
  ba.blackholeTo = 60000;
  const LinkRun run = play(link(20, 0, 0.0), ba, 60 * 20);
  EXPECT_EQ(run.endA, net::SessionEnd::Disconnected);
  EXPECT_EQ(run.endB, net::SessionEnd::Disconnected);
  // The first side hears nothing from 3 s on and gives up 5 s later; the other follows.
  ASSERT_GE(run.endedAtMs, 0);
  EXPECT_LE(run.endedAtMs, 3000 + 5000 + 5000 + 100);
  EXPECT_GT(run.stalled, 0u);
}

TEST(NetSession, AShortSilenceStallsAndRecovers) {
  net::LinkProfile ab = link(20, 0, 0.0);
  ab.blackholeFrom = 2000;
  ab.blackholeTo = 3000;
  const LinkRun run = play(ab, link(20, 0, 0.0), 60 * 10);
  EXPECT_EQ(run.endA, net::SessionEnd::Running);
  EXPECT_EQ(run.endB, net::SessionEnd::Running);
  EXPECT_GT(run.stalled, 0u);
  const std::size_t common = std::min(run.a.size(), run.b.size());
  EXPECT_GT(common, 450u);
  EXPECT_TRUE(std::equal(run.a.begin(), run.a.begin() + static_cast<std::ptrdiff_t>(common), run.b.begin()));
}

// A side whose game goes apart from the other's is caught by the exchanged check values, on
// both sides, close to where it happened.
// Side b's game runs differently from pass 500 on.
class Drifting : public net::MatchGame {
 public:
  explicit Drifting(MixGame& inner) : inner_(inner) {}
  void saveState(std::uint32_t p) override { inner_.saveState(p); }
  void loadState(std::uint32_t p) override { inner_.loadState(p); }
  void runPass(std::uint32_t p, const net::PassBits bits[2], bool again) override {
    const net::PassBits changed[2] = {bits[0], static_cast<net::PassBits>(bits[1] ^ (p >= 500 ? 1 : 0))};
    inner_.runPass(p, changed, again);
  }
  std::uint32_t checkValue() override { return inner_.checkValue(); }
  void passConfirmed(std::uint32_t p, const net::PassBits bits[2], std::uint32_t c) override {
    inner_.passConfirmed(p, bits, c);
  }

 private:
  MixGame& inner_;
};

TEST(NetSession, ADesyncIsCaughtOnBothSides) {
  net::SimWire wire(link(30, 0, 0.0), link(30, 0, 0.0), 5);
  net::SessionConfig config;
  MixGame gameA(config.window + 2), gameB(config.window + 2);
  Drifting drifting(gameB);
  config.localPlayer = 0;
  net::Session a(wire.a(), gameA, config);
  config.localPlayer = 1;
  net::Session b(wire.b(), drifting, config);
  Player pa{3}, pb{4};
  for (int f = 0; f < 60 * 20; ++f) {
    const auto now = static_cast<std::int64_t>(f * 1000.0 / 60.0);
    for (net::Session* s : {&a, &b}) {
      s->poll(now);
      if (s->readyToRun(now))
        s->runFrame(now, s == &a ? pa.next() : pb.next());
      else
        s->idleFrame(now);
    }
  }
  EXPECT_EQ(a.end(), net::SessionEnd::Desync);
  EXPECT_EQ(b.end(), net::SessionEnd::Desync);
  EXPECT_GE(a.endPass(), 500u);
  EXPECT_LE(a.endPass(), 530u);
  EXPECT_EQ(a.endPass(), b.endPass());
}

}  // namespace

namespace {

// Both sides over `wire` for `frames` frames; `change` is called before every frame with the
// frame's number and both sessions. Side a's buttons are kept by the pass that took them.
struct DelayRun {
  std::vector<MixGame::Confirmed> a, b;
  std::vector<net::PassBits> pressedA;  // by the pass running when pressed
  int delayA = -1, delayB = -1;
  std::uint64_t stalled = 0;
};

DelayRun playWithChanges(const net::LinkProfile& profile, int frames, int delay,
                         const std::function<void(int, net::Session&, net::Session&)>& change) {
  net::SimWire wire(profile, profile, 7);
  net::SessionConfig config;
  config.delay = delay;
  MixGame gameA(config.window + 2), gameB(config.window + 2);
  config.localPlayer = 0;
  net::Session a(wire.a(), gameA, config);
  config.localPlayer = 1;
  net::Session b(wire.b(), gameB, config);
  Player pa{21}, pb{22};
  DelayRun run;
  for (int f = 0; f < frames; ++f) {
    const auto now = static_cast<std::int64_t>(f * 1000.0 / 60.0);
    change(f, a, b);
    for (net::Session* s : {&a, &b}) {
      s->poll(now);
      if (s->readyToRun(now)) {
        const net::PassBits held = s == &a ? pa.next() : pb.next();
        if (s == &a) {
          run.pressedA.resize(a.currentPass() + 1);
          run.pressedA[a.currentPass()] = held;
        }
        s->runFrame(now, held);
      } else {
        s->idleFrame(now);
      }
    }
  }
  run.a = gameA.confirmed;
  run.b = gameB.confirmed;
  run.delayA = a.delay();
  run.delayB = b.delay();
  run.stalled = a.figures().stalledFrames + b.figures().stalledFrames;
  return run;
}

// A delay changed at a pass both sides were told of: both confirm the same match, and from then
// on each player's buttons take effect the new delay later; growing or shrinking, and with the
// guest hearing of it only after that pass (it changes at once then).
TEST(NetSessionDelay, AChangeAtAnAgreedPassKeepsBothSidesConfirmingTheSameMatch) {
  struct Case {
    const char* name;
    int from, to;
    int guestHearsAtFrame;  // the frame at which the guest is told (the host at frame 500)
  };
  const Case cases[] = {
      {"grows", 2, 6, 500},
      {"shrinks", 6, 1, 500},
      {"the guest hears late", 1, 5, 700},
      {"grows while the link is slow and lossy", 2, 7, 520},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool slow = std::string(c.name).find("slow") != std::string::npos;
    const net::LinkProfile profile = slow ? link(60, 20, 0.1) : link(20, 5, 0.02);
    constexpr std::uint32_t kAt = 600;
    const DelayRun run = playWithChanges(profile, 60 * 25, c.from, [&](int f, net::Session& a, net::Session& b) {
      if (f == 500) a.changeDelay(kAt, c.to);
      if (f == c.guestHearsAtFrame) b.changeDelay(kAt, c.to);
    });
    EXPECT_EQ(run.delayA, c.to);
    EXPECT_EQ(run.delayB, c.to);
    const std::size_t common = std::min(run.a.size(), run.b.size());
    ASSERT_GT(common, 1200u);
    EXPECT_TRUE(std::equal(run.a.begin(), run.a.begin() + static_cast<std::ptrdiff_t>(common), run.b.begin()));
    // Side a's buttons land `from` passes after they were pressed before the change, `to`
    // passes after it once the passes in between have gone.
    for (std::uint32_t p = 100; p < kAt; ++p)
      ASSERT_EQ(run.a[p].a, run.pressedA[p - static_cast<std::uint32_t>(c.from)]) << "pass " << p;
    for (std::uint32_t p = kAt + 20; p < common; ++p)
      ASSERT_EQ(run.a[p].a, run.pressedA[p - static_cast<std::uint32_t>(c.to)]) << "pass " << p;
  }
}

// A menu command made while the delay shrinks is not lost: it reaches a later pass, once.
TEST(NetSessionDelay, ACommandMadeWhileTheDelayShrinksReachesOnePass) {
  net::SimWire wire(link(5, 0, 0.0), link(5, 0, 0.0), 3);
  net::SessionConfig config;
  config.delay = 6;
  MixGame gameA(config.window + 2), gameB(config.window + 2);
  config.localPlayer = 0;
  net::Session a(wire.a(), gameA, config);
  config.localPlayer = 1;
  net::Session b(wire.b(), gameB, config);
  constexpr net::PassBits kCommand = 3 << net::kCommandShift;
  for (int f = 0; f < 400; ++f) {
    const auto now = static_cast<std::int64_t>(f * 1000.0 / 60.0);
    if (f == 100) {
      a.changeDelay(150, 0);
      b.changeDelay(150, 0);
    }
    for (net::Session* s : {&a, &b}) {
      s->poll(now);
      if (!s->readyToRun(now)) {
        s->idleFrame(now);
        continue;
      }
      const bool commandFrame = s == &a && (s->currentPass() == 151 || s->currentPass() == 153);
      s->runFrame(now, commandFrame ? static_cast<net::PassBits>(kCommand | 1) : net::PassBits{0});
    }
  }
  int commands = 0;
  for (const MixGame::Confirmed& c : gameB.confirmed) commands += (c.a & kCommand) == kCommand ? 1 : 0;
  EXPECT_EQ(commands, 2);
  EXPECT_EQ(a.delay(), 0);
}

}  // namespace

namespace {

// Through a poor mobile link (120 ± 40 ms each way, 12 % loss) whose sender holds packets until
// it is serviced, as ENet does, in the game's own order: each frame polls and runs its pass,
// then waits out the frame, then polls again and decides whether the next frame runs. A pass's
// buttons that waited for that second poll arrived a frame late, on every pass, and the window
// ran out several times as often. The seed is fixed: the counts below repeat exactly.
TEST(NetSessionStalls, ButtonsLeaveWhenMadeNotAtTheNextService) {
  struct Case {
    int delay;
    std::uint64_t mostStalled;  // per side, of 2400 frames
  };
  for (const Case c : {Case{2, 24}, Case{3, 6}}) {
    SCOPED_TRACE(c.delay);
    net::LinkProfile profile = link(120, 40, 0.12);
    profile.holdUntilService = true;
    net::SimWire wire(profile, profile, 7);
    net::SessionConfig config;
    config.delay = c.delay;
    MixGame games[2] = {MixGame(config.window + 2), MixGame(config.window + 2)};
    config.localPlayer = 0;
    net::Session a(wire.a(), games[0], config);
    config.localPlayer = 1;
    net::Session b(wire.b(), games[1], config);
    net::Session* sides[2] = {&a, &b};
    Player players[2] = {Player{5}, Player{9}};
    bool holding[2] = {false, false};
    constexpr int kFrames = 60 * 40;
    for (int f = 0; f < kFrames; ++f) {
      for (int half = 0; half < 2; ++half) {
        for (int i = 0; i < 2; ++i) {
          // Side b's frames start 7 ms after side a's; the second poll comes 15 ms into the frame.
          const auto now = static_cast<std::int64_t>(f * 1000.0 / 60.0) + (i == 1 ? 7 : 0) + (half == 1 ? 15 : 0);
          net::Session& s = *sides[i];
          s.poll(now);
          if (half == 1) {
            holding[i] = !s.readyToRun(now);
          } else if (holding[i]) {
            s.idleFrame(now);
          } else {
            s.runFrame(now, players[i].next());
          }
        }
      }
    }
    EXPECT_LE(a.figures().stalledFrames, c.mostStalled);
    EXPECT_LE(b.figures().stalledFrames, c.mostStalled);
    EXPECT_GT(a.currentPass(), static_cast<std::uint32_t>(kFrames * 95 / 100));
    const std::size_t common = std::min(games[0].confirmed.size(), games[1].confirmed.size());
    EXPECT_TRUE(std::equal(games[0].confirmed.begin(), games[0].confirmed.begin() + static_cast<std::ptrdiff_t>(common),
                           games[1].confirmed.begin()));
  }
}

}  // namespace
