// Quick matches at scale, in the match server's own code without a network:
//   - pairing: 1000 identified players waiting, their ratings spread as a ladder's are, paired by
//     the server's ticks as the wait widens their windows: the time of each tick, and how many
//     were paired by when;
//   - checking: a three-minute match between two computer players (the game's own computer
//     player on the rules' boards), played again from its buttons by the server's check, as a
//     rated match is: the processor time it takes.
// Usage: quick_bench [PLAYERS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/versus_playback.h"
#include "cpu/cpu.h"
#include "net/identity.h"
#include "net/protocol.h"
#include "net/server/match_check.h"
#include "net/server/match_server.h"
#include "net/server/registry.h"
#include "net/server/server_log.h"

namespace {

using Clock = std::chrono::steady_clock;

struct ChallengeIo final : server::ServerIo {
  std::vector<net::Nonce> challenges;
  std::size_t paired = 0;  // players told that their room is full
  void send(server::PeerId peer, const std::uint8_t* data, std::size_t size, bool) override {
    net::Message m;
    if (!net::decode(data, size, m)) return;
    if (m.type == net::MsgType::Challenge) {
      if (challenges.size() <= peer) challenges.resize(peer + 1);
      challenges[peer] = m.challenge.nonce;
    }
    if (m.type == net::MsgType::Room && m.room.paired) ++paired;
  }
  void close(server::PeerId, bool) override {}
  bool backedUp(server::PeerId) override { return false; }
};

// "P" and the number (as a name).
std::string nameOf(int i) {
  std::string name = std::to_string(i);
  name.insert(name.begin(), 'P');
  return name;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void pairing(int players) {
  std::FILE* devNull = std::fopen("/dev/null", "w");
  server::Log log(server::Log::Format::Text, devNull);
  ChallengeIo io;
  server::LocalRegistry registry;
  server::ServerConfig config;
  config.checkOnThread = false;
  config.limits.quickPerAddress = players;
  config.limits.maxRooms = players;
  server::MatchServer matches(config, io, registry, log);
  // A ladder of players rated as ladders are: most near the middle, a few far from it.
  std::mt19937 random(7);
  std::normal_distribution<double> spread(1500.0, 250.0);
  std::vector<net::Identity> keys;
  for (int i = 0; i < players; ++i) {
    std::array<std::uint8_t, 32> seed{};
    for (int b = 0; b < 4; ++b) seed[b] = static_cast<std::uint8_t>((i + 1) >> (8 * b));
    keys.push_back(net::identityFromSeed(seed));
    server::PlayerStanding s;
    s.rating = {std::clamp(spread(random), 400.0, 2800.0), 80.0, 0.06};
    s.games = 20;
    s.name = nameOf(i);
    matches.ladder().put({{net::keyText(keys.back().publicKey), s}});
  }
  std::int64_t now = 1000;
  const auto joinStart = Clock::now();
  for (int i = 0; i < players; ++i) {
    const server::PeerId peer = static_cast<server::PeerId>(i + 1);
    matches.connected(peer, net::kProtocolVersion, "127.0.1.1:" + std::to_string(1000 + i), now);
    const auto meet = net::encode(net::Meet{net::Meet::Quick, "", nameOf(i)});
    matches.received(peer, meet.data(), meet.size(), true, now);
    const auto identify = net::encode(
        net::Identify{keys[i].publicKey, net::signChallenge(keys[i], io.challenges[peer], net::kQuickPurpose)});
    matches.received(peer, identify.data(), identify.size(), true, now);
  }
  const double joinMs = ms(Clock::now() - joinStart);
  std::printf(
      "pairing: %d players waiting (ratings 1500 +- 250), joined in %.1f ms (%.3f ms each, the "
      "signature check included)\n",
      players, joinMs, joinMs / players);
  std::printf("  %8s %8s %8s %10s\n", "waited s", "paired", "waiting", "tick ms");
  double worst = 0.0;
  for (int second = 0; second <= 120 && matches.waiting() > 0; ++second) {
    const auto t = Clock::now();
    matches.tick(now);
    const double tickMs = ms(Clock::now() - t);
    worst = std::max(worst, tickMs);
    if (second < 3 || second % 10 == 0 || matches.waiting() == 0)
      std::printf("  %8d %8zu %8zu %10.3f\n", second, io.paired, matches.waiting(), tickMs);
    now += 1000;
  }
  std::printf("  worst tick %.3f ms; %zu left waiting (players more than 1000 from anyone still waiting)\n", worst,
              matches.waiting());
  matches.shutDown(now);
  std::fclose(devNull);
}

// The held mask of a pass from the counts the computer player gives.
std::uint8_t heldOf(const PlayerButtons& b) {
  std::uint8_t held = 0;
  for (int k = 0; k < 6; ++k)
    if (b.*kPlayerButtonFields[k] > 0) held |= static_cast<std::uint8_t>(1u << k);
  return held;
}

void checking() {
  constexpr std::uint32_t kPasses = kVersusFirstPlayPass + 3 * 60 * 60;
  server::CheckJob job;
  job.setup = {{3, 3}, 1 << 20, 31337};
  // Two computer players of the strongest level play the match (a life they cannot spend in
  // three minutes), their buttons recorded as the server would have relayed them.
  static CpuPlayer cpu[2];
  cpuReset(cpu[0], 4, 11);
  cpuReset(cpu[1], 4, 12);
  VersusPlayback p{};
  versusPlaybackBegin(p, job.setup);
  std::uint32_t pass = 0;
  for (; pass < kPasses && p.loser == 0; ++pass) {
    std::uint8_t held[2] = {0, 0};
    if (pass >= kVersusFirstPlayPass)
      for (int i = 0; i < 2; ++i) held[i] = heldOf(cpuButtons(cpu[i], boards[i], &boards[1 - i]));
    job.bits[0].push_back(held[0]);
    job.bits[1].push_back(held[1]);
    versusPlaybackPass(p, held[0], held[1]);
  }
  std::vector<double> times;
  server::CheckResult result;
  for (int run = 0; run < 9; ++run) {
    result = server::checkMatch(job);
    times.push_back(result.cpuMs);
  }
  std::sort(times.begin(), times.end());
  std::printf("checking: a match of %u passes (%.1f minutes; %s), played again from its buttons\n", result.passes,
              result.passes / 3600.0, result.loser ? "lost within them" : "still running at the end");
  std::printf("  processor time: median %.2f ms, best %.2f, worst %.2f (9 runs); %.2f us a pass\n", times[4],
              times.front(), times.back(), 1000.0 * times[4] / result.passes);
}

}  // namespace

int main(int argc, char** argv) {
  const int players = argc > 1 ? std::atoi(argv[1]) : 1000;
  if (players < 2 || players > 100000) {
    std::fprintf(stderr, "usage: quick_bench [PLAYERS 2..100000]\n");
    return 2;
  }
  pairing(players);
  checking();
  return 0;
}
