// Load on the match server: many simulated matches at once against one kubelo-server on
// loopback. Each match is two clients that meet by room code, start, and send the buttons of a
// recorded versus game at 60 passes a second as the game does (every pass one unsequenced
// packet with the passes the other side has not acknowledged), plus the replay pieces the
// server keeps; at the end both leave. Prints, per number of matches: the server's processor
// time per match-second, its memory per room, the one-way delay from one client through the
// server to the other (p50 / p99, beside the same with a single match: what the load adds),
// and the matches lost (a client dropped) or stalled (no new pass from the other side for more
// than 133 ms, where a game would stall).
//
//   server_bench [SECONDS] [COUNTS...]      (default 20 s and 100 500 1000)
#include <enet/enet.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "match/replay_file.h"
#include "net/protocol.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::vector<std::uint16_t> recordedButtons() {
  std::ifstream in(std::string(KUBELO_SOURCE_DIR) + "/tests/replays/versus.kbr", std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  replay::Recording r;
  std::string error;
  if (!replay::decode(bytes.data(), bytes.size(), r, error) || r.held.empty()) return {0};
  return r.held;
}

struct Server {
  pid_t pid = -1;
  int port = 0;
  fs::path dir;
  void start() {
    dir = fs::temp_directory_path() / ("kubelo-server-bench-" + std::to_string(getpid()));
    fs::create_directories(dir / "replays");
    const std::string out = (dir / "log.txt").string();
    pid = fork();
    if (pid == 0) {
      if (!std::freopen(out.c_str(), "w", stdout)) _exit(126);
      const std::string program = std::string(KUBELO_BINARY_DIR) + "/kubelo-server";
      const std::string replays = (dir / "replays").string();
      execl(program.c_str(), program.c_str(), "--port", "0", "--bind", "127.0.0.1", "--max-rooms", "4000", "--replays",
            replays.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 200 && port == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::ifstream in(dir / "log.txt");
      std::stringstream s;
      s << in.rdbuf();
      const std::string text = s.str();
      const std::size_t at = text.find(" listening port=");
      if (at != std::string::npos) port = std::atoi(text.c_str() + at + 16);
    }
  }
  // Processor time (user and system) so far, in seconds.
  double cpuSeconds() const {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(all.substr(all.rfind(')') + 2));
    std::string f;
    double user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
      if (i == 14) user = std::atof(f.c_str());
      if (i == 15) system = std::atof(f.c_str());
    }
    return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  long residentKb() const {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
  }
  void stop() {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    fs::remove_all(dir);
  }
};

// One side of a simulated match.
struct Side {
  ENetPeer* peer = nullptr;
  bool up = false, paired = false, lost = false, met = false;
  std::string code;
  std::uint32_t sent = 0;      // passes sent
  std::uint32_t acked = 0;     // own passes the other side has received
  std::uint32_t received = 0;  // the other side's passes received without a gap
  std::uint32_t recordSent = 0;
  Clock::time_point lastNew;
  double longestGapMs = 0;
};

struct Match {
  Side side[2];
  std::vector<Clock::time_point> sentAt[2];  // when each pass left each side
  Clock::time_point startAt;
  bool started = false, ended = false;
  std::size_t offset = 0;  // where in the recorded buttons this match plays
};

struct Figures {
  int matches = 0;
  double cpuPerMatchSecondMs = 0, cpuShare = 0;
  double kbPerRoom = 0;
  double p50 = 0, p99 = 0;
  int lost = 0, stalled = 0;
  double longestGapMs = 0;
};

double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void sendPacket(ENetPeer* peer, const std::vector<std::uint8_t>& bytes, bool reliable) {
  ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(),
                                     reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
  if (enet_peer_send(peer, reliable ? 0 : 1, p) != 0) enet_packet_destroy(p);
}

Figures run(Server& server, int count, double seconds, const std::vector<std::uint16_t>& buttons) {
  Figures fig;
  fig.matches = count;
  const long idleKb = server.residentKb();
  ENetHost* host = enet_host_create(nullptr, static_cast<std::size_t>(2 * count), 2, 0, 0);
  ENetAddress address{};
  enet_address_set_host_ip(&address, "127.0.0.1");
  address.port = static_cast<enet_uint16>(server.port);
  std::vector<Match> matches(static_cast<std::size_t>(count));
  std::vector<std::size_t> slots(matches.size() * 2);  // what each peer's data points at: match * 2 + side
  for (std::size_t i = 0; i < matches.size(); ++i) {
    matches[i].offset = (i * 997) % buttons.size();
    for (int s = 0; s < 2; ++s) {
      Side& side = matches[i].side[s];
      side.peer = enet_host_connect(host, &address, 2, net::kProtocolVersion);
      slots[i * 2 + static_cast<std::size_t>(s)] = i * 2 + static_cast<std::size_t>(s);
      side.peer->data = &slots[i * 2 + static_cast<std::size_t>(s)];
    }
  }
  std::vector<double> delays;
  delays.reserve(static_cast<std::size_t>(count) * static_cast<std::size_t>(seconds * 60.0));
  const auto begin = Clock::now();
  const double passMs = 1000.0 / 60.0;
  double cpuAtStart = -1, cpuAtEnd = 0;
  long loadedKb = 0;
  bool measuring = false;
  Clock::time_point measureFrom;
  int startedCount = 0;
  ENetEvent e;
  while (secondsSince(begin) < seconds + 15.0) {
    // Everything that arrived.
    int got = enet_host_service(host, &e, 1);
    while (got > 0) {
      const std::size_t slot = *static_cast<const std::size_t*>(e.peer->data);
      Match& m = matches[slot / 2];
      const int s = static_cast<int>(slot % 2);
      Side& me = m.side[s];
      if (e.type == ENET_EVENT_TYPE_CONNECT) {
        me.up = true;
        enet_peer_throttle_configure(e.peer, 5000, 2, 0);
        if (s == 0) sendPacket(e.peer, net::encode(net::Meet{net::Meet::Play, "", "bench"}), true);
        if (s == 1 && !m.side[0].code.empty() && !me.met) {
          me.met = true;
          sendPacket(e.peer, net::encode(net::Meet{net::Meet::Play, m.side[0].code, "bench"}), true);
        }
      } else if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
        if (!m.ended) me.lost = true;
      } else if (e.type == ENET_EVENT_TYPE_RECEIVE) {
        net::Message msg;
        if (net::decode(e.packet->data, e.packet->dataLength, msg)) {
          if (msg.type == net::MsgType::Room) {
            me.code = msg.room.code;
            if (s == 0 && !msg.room.paired && m.side[1].up && !m.side[1].met) {
              m.side[1].met = true;
              sendPacket(m.side[1].peer, net::encode(net::Meet{net::Meet::Play, me.code, "bench"}), true);
            }
            if (msg.room.paired) me.paired = true;
          } else if (msg.type == net::MsgType::Inputs) {
            const net::Inputs& in = msg.inputs;
            me.acked = std::max(me.acked, std::min(in.ack, me.sent));
            const std::uint64_t end = static_cast<std::uint64_t>(in.first) + in.bits.size();
            if (in.first <= me.received && end > me.received) {
              const auto now = Clock::now();
              for (std::uint32_t p = me.received; p < end; ++p) {
                const auto& when = m.sentAt[1 - s];
                if (p < when.size() && measuring)
                  delays.push_back(std::chrono::duration<double, std::milli>(now - when[p]).count());
              }
              if (me.received > 0 && measuring)
                me.longestGapMs =
                    std::max(me.longestGapMs, std::chrono::duration<double, std::milli>(now - me.lastNew).count());
              me.lastNew = now;
              me.received = static_cast<std::uint32_t>(end);
            }
          }
        }
        enet_packet_destroy(e.packet);
      }
      got = enet_host_check_events(host, &e);
      if (got <= 0) got = enet_host_service(host, &e, 0);
    }
    const auto now = Clock::now();
    std::vector<Clock::time_point*> stamps;  // passes sent in this round, stamped once they have left
    for (std::size_t i = 0; i < matches.size(); ++i) {
      Match& m = matches[i];
      if (m.ended) continue;
      if (!m.started) {
        if (m.side[0].paired && m.side[1].paired) {
          // The host starts; the matches begin spread over a second.
          net::Start start;
          start.match = 1;
          start.lifeMax = 25000;
          sendPacket(m.side[0].peer, net::encode(start), true);
          m.started = true;
          m.startAt = now + std::chrono::milliseconds(200 + static_cast<int>(i * 1000 / matches.size()));
          for (Side& side : m.side) side.lastNew = m.startAt;
          ++startedCount;
        }
        continue;
      }
      const double elapsedMs = std::chrono::duration<double, std::milli>(now - m.startAt).count();
      if (elapsedMs < 0) continue;
      const auto due = static_cast<std::uint32_t>(elapsedMs / passMs) + 1;
      const bool over = elapsedMs > (seconds + 2.0) * 1000.0;
      for (int s = 0; s < 2; ++s) {
        Side& side = m.side[s];
        if (side.lost) continue;
        // A game runs at most eight passes past the other side's last known ones.
        const std::uint32_t target = std::min(due, side.received + 8 + 2);
        if (side.sent < target && !over) {
          const std::size_t from = m.sentAt[s].size();
          while (side.sent < target) {
            m.sentAt[s].push_back(now);
            ++side.sent;
          }
          for (std::size_t k = from; k < m.sentAt[s].size(); ++k) stamps.push_back(&m.sentAt[s][k]);
          net::Inputs in;
          in.first = std::max(side.acked, side.sent > 64 ? side.sent - 64 : 0u);
          for (std::uint32_t p = in.first; p < side.sent; ++p) {
            const std::uint16_t held = buttons[(m.offset + p) % buttons.size()];
            in.bits.push_back(static_cast<net::PassBits>(s == 0 ? held & 0x7F : (held >> 7) & 0x7F));
          }
          in.ack = side.received;
          in.current = side.sent;
          in.echoAge = 0xFFFF;
          sendPacket(side.peer, net::encode(in), false);
        }
        // The replay's pieces, as a game sends them about twice a second.
        const std::uint32_t confirmed = std::min(side.sent, side.received);
        if (confirmed >= side.recordSent + 30 || (over && side.recordSent < confirmed)) {
          net::Record r;
          r.match = 1;
          r.first = side.recordSent;
          const std::uint32_t n = std::min<std::uint32_t>(confirmed - side.recordSent, 64);
          for (std::uint32_t p = r.first; p < r.first + n; ++p)
            r.held.push_back(static_cast<std::uint16_t>(buttons[(m.offset + p) % buttons.size()] & 0x3FFF));
          r.end = over && r.first + n == confirmed ? 1 : 0;
          side.recordSent += n;
          sendPacket(side.peer, net::encode(r), true);
        }
      }
      if (over && m.side[0].recordSent >= std::min(m.side[0].sent, m.side[0].received) &&
          m.side[1].recordSent >= std::min(m.side[1].sent, m.side[1].received)) {
        m.ended = true;
        for (Side& side : m.side) enet_peer_disconnect_later(side.peer, 0);
      }
    }
    enet_host_flush(host);
    const auto left = Clock::now();
    for (Clock::time_point* t : stamps) *t = left;
    // The measured window: from two seconds after the last match started, for `seconds - 4`.
    if (!measuring && (startedCount == count || secondsSince(begin) > 10.0) && cpuAtStart < 0) {
      measuring = true;
      measureFrom = Clock::now() + std::chrono::seconds(2);
      cpuAtStart = -2;
    }
    if (measuring && cpuAtStart == -2 && Clock::now() >= measureFrom) cpuAtStart = server.cpuSeconds();
    if (measuring && cpuAtStart >= 0 && cpuAtEnd == 0 && secondsSince(measureFrom) >= seconds - 4.0) {
      cpuAtEnd = server.cpuSeconds();
      loadedKb = server.residentKb();
    }
    if (std::all_of(matches.begin(), matches.end(), [](const Match& m) { return m.ended; })) break;
  }
  const double window = seconds - 4.0;
  fig.cpuPerMatchSecondMs = (cpuAtEnd - cpuAtStart) * 1000.0 / (window * count);
  fig.cpuShare = (cpuAtEnd - cpuAtStart) / window;
  fig.kbPerRoom = static_cast<double>(loadedKb - idleKb) / count;
  fig.p50 = percentile(delays, 0.50);
  fig.p99 = percentile(delays, 0.99);
  for (const Match& m : matches) {
    if (!m.started || m.side[0].lost || m.side[1].lost) ++fig.lost;
    const double gap = std::max(m.side[0].longestGapMs, m.side[1].longestGapMs);
    if (gap > 8 * 1000.0 / 60.0) ++fig.stalled;
    fig.longestGapMs = std::max(fig.longestGapMs, gap);
  }
  // Let the server see everybody leave before the next count.
  const auto until = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < until) {
    if (enet_host_service(host, &e, 10) > 0 && e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
  }
  enet_host_destroy(host);
  return fig;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
  if (seconds < 8.0) seconds = 8.0;
  std::vector<int> counts;
  for (int i = 2; i < argc; ++i) counts.push_back(std::max(1, std::atoi(argv[i])));
  if (counts.empty()) counts = {100, 500, 1000};
  counts.insert(counts.begin(), 1);  // the delay with a single match: what the rest is compared with
  if (enet_initialize() != 0) return 1;
  const std::vector<std::uint16_t> buttons = recordedButtons();
  Server server;
  server.start();
  if (server.port == 0) {
    std::fprintf(stderr, "server_bench: kubelo-server did not start (is it built?)\n");
    return 1;
  }
  std::printf("kubelo-server on loopback, %.0f s per count, buttons of tests/replays/versus.kbr at 60 passes/s\n",
              seconds);
  std::printf("%8s %14s %9s %10s %14s %14s %6s %8s %12s\n", "matches", "cpu ms/match-s", "cpu core", "KB/room",
              "delay p50 ms", "delay p99 ms", "lost", "stalled", "longest gap");
  double baseP50 = 0, baseP99 = 0;
  for (const int count : counts) {
    const Figures f = run(server, count, seconds, buttons);
    if (count == 1) {
      baseP50 = f.p50;
      baseP99 = f.p99;
    }
    std::printf("%8d %14.4f %8.1f%% %10.1f %6.2f (+%.2f) %6.2f (+%.2f) %6d %8d %9.1f ms\n", f.matches,
                f.cpuPerMatchSecondMs, 100.0 * f.cpuShare, f.kbPerRoom, f.p50, f.p50 - baseP50, f.p99, f.p99 - baseP99,
                f.lost, f.stalled, f.longestGapMs);
    std::fflush(stdout);
  }
  server.stop();
  enet_deinitialize();
  return 0;
}
