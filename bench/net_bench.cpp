// Online play under bad links: two real game programs (headless, on the real clock, the
// computer playing both sides) talk through a UDP relay on loopback that delays and drops
// packets, for each link profile (round trip 0, 50, 100, 200 ms; loss 0, 2, 5, 10 % each way).
// Prints, per profile, what each side's --net-stats reports: stalled frames, rollback depths,
// the cost of the networking and rollback per frame, bytes per second each way, and desyncs.
// Then a board changed on one side at a known pass, behind a 200 ms link: how many passes later
// each side flags the desync. Then the input delay the game chooses itself through three links
// (120 ± 40 ms each way with 12 % loss, packets overtaking each other; a steady 100 ms round
// trip; loopback): stalled frames as a share of the match, the delay, rollback depth p99, and
// whether both sides kept the same replays.
//
//   build/bench/net_bench [--seconds S] [--only RTT/LOSS|desync|delay|harsh|100ms|loopback]
//                         [--game-option OPTION]... [--keep]   (default 60 s per profile)
//
// --game-option passes an option to both programs (for example --net-delay-fixed 6 to compare
// with a delay of one's own). --keep leaves each run's folder (programs' output, replays,
// figures) and says where.
//
// Everything stays on 127.0.0.1.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ---- the relay ---------------------------------------------------------------------------------

// Forwards the guest's packets (arriving on `front`) to the host and the host's (arriving on
// `back`) to the guest, each after `oneWayMs` give or take up to `jitterMs` (so packets
// overtake each other, as on a busy mobile link) and with a `loss` chance of being dropped.
class Relay {
 public:
  Relay(int hostPort, int oneWayMs, double loss, int jitterMs = 0)
      : oneWayMs_(oneWayMs), jitterMs_(jitterMs), loss_(loss) {
    front_ = socket(AF_INET, SOCK_DGRAM, 0);
    back_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(front_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
        bind(back_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
      std::perror("net_bench: relay bind on 127.0.0.1");
      std::exit(1);
    }
    socklen_t len = sizeof any;
    getsockname(front_, reinterpret_cast<sockaddr*>(&any), &len);
    port_ = ntohs(any.sin_port);
    host_.sin_family = AF_INET;
    host_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    host_.sin_port = htons(static_cast<std::uint16_t>(hostPort));
    thread_ = std::thread([this] { run(); });
  }
  ~Relay() {
    stop_ = true;
    thread_.join();
    close(front_);
    close(back_);
  }
  int port() const { return port_; }

 private:
  void run() {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::uniform_int_distribution<int> spread(-jitterMs_, jitterMs_);
    // In order of the time each packet is due.
    std::multimap<Clock::time_point, std::vector<std::uint8_t>> toHost, toGuest;
    std::uint8_t buffer[2048];
    while (!stop_) {
      pollfd fds[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
      poll(fds, 2, 1);
      const auto now = Clock::now();
      auto due = [&] { return now + std::chrono::milliseconds(std::max(0, oneWayMs_ + spread(random))); };
      if (fds[0].revents & POLLIN) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(front_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n > 0) {
          guest_ = from;
          haveGuest_ = true;
          if (chance(random) >= loss_) toHost.emplace(due(), std::vector<std::uint8_t>(buffer, buffer + n));
        }
      }
      if (fds[1].revents & POLLIN) {
        const ssize_t n = recv(back_, buffer, sizeof buffer, 0);
        if (n > 0 && chance(random) >= loss_) toGuest.emplace(due(), std::vector<std::uint8_t>(buffer, buffer + n));
      }
      while (!toHost.empty() && toHost.begin()->first <= now) {
        const std::vector<std::uint8_t>& data = toHost.begin()->second;
        sendto(back_, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&host_), sizeof host_);
        toHost.erase(toHost.begin());
      }
      while (!toGuest.empty() && toGuest.begin()->first <= now) {
        const std::vector<std::uint8_t>& data = toGuest.begin()->second;
        if (haveGuest_)
          sendto(front_, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&guest_), sizeof guest_);
        toGuest.erase(toGuest.begin());
      }
    }
  }

  int oneWayMs_;
  int jitterMs_;
  double loss_;
  int front_ = -1, back_ = -1, port_ = 0;
  sockaddr_in host_{}, guest_{};
  bool haveGuest_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// ---- the programs --------------------------------------------------------------------------------

std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

pid_t startGame(const fs::path& dir, const std::vector<std::string>& options) {
  fs::create_directories(dir);
  std::vector<std::string> args = {std::string(KUBELO_BINARY_DIR) + "/kubelo",
                                   "--headless",
                                   "--net-loopback-only",
                                   "--save",
                                   (dir / "kubelo.sav").string(),
                                   "--net-stats",
                                   (dir / "stats.json").string()};
  args.insert(args.end(), options.begin(), options.end());
  std::fflush(nullptr);  // the child must not print what this program has buffered
  const pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen((dir / "out.txt").c_str(), "w", stdout)) _exit(126);
    if (!std::freopen((dir / "err.txt").c_str(), "w", stderr)) _exit(126);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

int waitForPort(const fs::path& dir) {
  for (int i = 0; i < 200; ++i) {
    const std::string out = readFile(dir / "out.txt");
    const std::size_t at = out.find("net: listening on ");
    if (at != std::string::npos) return std::atoi(out.c_str() + at + 18);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

// A number from the stats JSON: the value after `key` (a path such as "rollbacks\": {\"p99").
double figure(const std::string& json, const std::string& key) {
  const std::size_t at = json.find("\"" + key + "\": ");
  if (at == std::string::npos) return -1;
  return std::atof(json.c_str() + at + key.size() + 4);
}

double nested(const std::string& json, const std::string& outer, const std::string& inner) {
  const std::size_t at = json.find("\"" + outer + "\": {");
  if (at == std::string::npos) return -1;
  return figure(json.substr(at), inner);
}

struct Sides {
  std::string host, guest;
  std::string hostOut, guestOut;
};

// The two programs through a relay for `seconds` of play (after the logo); `jitterMs` varies
// each packet's one-way time, `bothExtra` are options for both programs.
Sides play(const fs::path& dir, int rttMs, double loss, int seconds, const std::vector<std::string>& hostExtra = {},
           int jitterMs = 0, const std::vector<std::string>& bothExtra = {}) {
  const int frames = (seconds + 5) * 60;
  std::vector<std::string> hostOptions = {"--host", "0", "--bot", "3", "--frames", std::to_string(frames)};
  hostOptions.insert(hostOptions.end(), hostExtra.begin(), hostExtra.end());
  hostOptions.insert(hostOptions.end(), bothExtra.begin(), bothExtra.end());
  const pid_t host = startGame(dir / "host", hostOptions);
  const int port = waitForPort(dir / "host");
  Sides s;
  if (port <= 0) {
    kill(host, SIGKILL);
    waitpid(host, nullptr, 0);
    return s;
  }
  Relay relay(port, rttMs / 2, loss, jitterMs);
  std::vector<std::string> guestOptions = {
      "--join", "127.0.0.1:" + std::to_string(relay.port()), "--bot", "2", "--frames", std::to_string(frames)};
  guestOptions.insert(guestOptions.end(), bothExtra.begin(), bothExtra.end());
  const pid_t guest = startGame(dir / "guest", guestOptions);
  waitpid(guest, nullptr, 0);
  waitpid(host, nullptr, 0);
  s.host = readFile(dir / "host" / "stats.json");
  s.guest = readFile(dir / "guest" / "stats.json");
  s.hostOut = readFile(dir / "host" / "out.txt");
  s.guestOut = readFile(dir / "guest" / "out.txt");
  return s;
}

// The contents of the replays a side kept, in the order of their names.
std::vector<std::string> replaysOf(const fs::path& side) {
  std::vector<fs::path> names;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(side, ec))
    if (entry.is_regular_file() && entry.path().extension() == ".kbr") names.push_back(entry.path());
  std::sort(names.begin(), names.end());
  std::vector<std::string> files;
  files.reserve(names.size());
  for (const fs::path& name : names) files.push_back(readFile(name));
  return files;
}

// The links of the table of chosen delays: a poor mobile link, a distant but steady one, and
// this machine.
struct DelayProfile {
  const char* name;   // for --only
  const char* label;  // in the table
  int oneWayMs;       // each way
  int jitterMs;       // give or take, each way
  int lossPercent;    // each way
};
constexpr DelayProfile kDelayProfiles[] = {
    {"harsh", "120 ± 40 ms each way, 12 % loss", 120, 40, 12},
    {"100ms", "100 ms round trip", 50, 0, 0},
    {"loopback", "loopback", 0, 0, 0},
};

double share(const std::string& json, const char* key) {
  const double frames = figure(json, "match_frames");
  return frames > 0 ? 100.0 * figure(json, key) / frames : -1;
}

// The game choosing its own delay through each link of kDelayProfiles: stalled and waited
// frames as a share of the match's frames, the delay in use, rollback depth p99, and whether
// both sides kept the same replays.
void delayTable(const fs::path& root, int seconds, const std::string& only, const std::vector<std::string>& extra) {
  std::string options;
  for (const std::string& e : extra) options += " " + e;
  std::printf(
      "\nThe delay the game chooses (both sides' options:%s), %d s of play per link. Per side (host / guest): "
      "frames stalled and waited as a share of the match's frames, the input delay in use, rollback depth p99.\n",
      options.empty() ? " none" : options.c_str(), seconds);
  std::printf("\n| link | stalled %% | waited %% | delay | rollback p99 | matches | finished replays | desyncs |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  for (const DelayProfile& p : kDelayProfiles) {
    if (!only.empty() && only != p.name && only != "delay") continue;
    const fs::path dir = root / (std::string("delay-") + p.name);
    const Sides s = play(dir, 2 * p.oneWayMs, p.lossPercent / 100.0, seconds, {}, p.jitterMs, extra);
    if (s.host.empty() || s.guest.empty()) {
      std::printf("| %s | the programs did not report |\n", p.label);
      continue;
    }
    // The last match is cut short where each program stops, at passes of its own: the matches
    // before it are compared.
    std::vector<std::string> hostReplays = replaysOf(dir / "host");
    std::vector<std::string> guestReplays = replaysOf(dir / "guest");
    if (!hostReplays.empty()) hostReplays.pop_back();
    if (!guestReplays.empty()) guestReplays.pop_back();
    char same[48];
    if (hostReplays.empty())
      std::snprintf(same, sizeof same, "no match finished");
    else
      std::snprintf(same, sizeof same, "%zu %s", hostReplays.size(),
                    hostReplays == guestReplays ? "identical" : "DIFFER");
    std::printf("| %s | %.2f / %.2f | %.2f / %.2f | %g / %g | %g / %g | %g / %g | %s | %g / %g |\n", p.label,
                share(s.host, "stalled_frames"), share(s.guest, "stalled_frames"), share(s.host, "sync_waits"),
                share(s.guest, "sync_waits"), figure(s.host, "delay"), figure(s.guest, "delay"),
                nested(s.host, "rollbacks", "p99"), nested(s.guest, "rollbacks", "p99"), figure(s.host, "matches"),
                figure(s.guest, "matches"), same, figure(s.host, "desyncs"), figure(s.guest, "desyncs"));
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60;
  std::string only;
  bool keep = false;
  std::vector<std::string> gameOptions;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::max(10, std::atoi(argv[++i]));
    } else if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (arg == "--game-option" && i + 1 < argc) {
      gameOptions.emplace_back(argv[++i]);
    } else if (arg == "--keep") {
      keep = true;
    } else {
      std::fprintf(stderr,
                   "usage: net_bench [--seconds S] [--only RTT/LOSS|desync|delay|harsh|100ms|loopback] "
                   "[--game-option OPTION]... [--keep]\n");
      return 2;
    }
  }
  if (!fs::exists(fs::path(KUBELO_BINARY_DIR) / "dat" / "kubelo_a.pak")) {
    std::fprintf(stderr, "net_bench: build the game's data first (build/dat)\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const fs::path root = fs::temp_directory_path() / ("kubelo_net_bench_" + std::to_string(getpid()));
  bool delayOnly = false;
  for (const DelayProfile& p : kDelayProfiles) delayOnly = delayOnly || only == p.name;
  delayOnly = delayOnly || only == "delay";
  if (!delayOnly && only != "desync") {
    std::printf("Two computer players (levels 3 and 2) through a loopback relay, %d s of play per profile.\n", seconds);
    std::printf(
        "Per side (host / guest): frames stalled, rollback depth p50/p99/max (passes), networking and "
        "rollback per frame p99 (ms), KB/s sent, matches, desyncs.\n\n");
    std::printf(
        "| round trip | loss | stalled | rollback p50/p99/max | cost p99 ms | KB/s out | matches | desyncs |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    const int rtts[] = {0, 50, 100, 200};
    const int losses[] = {0, 2, 5, 10};
    for (int rtt : rtts) {
      for (int loss : losses) {
        const std::string name = std::to_string(rtt) + "/" + std::to_string(loss);
        if (!only.empty() && only != name) continue;
        const fs::path dir = root / (std::to_string(rtt) + "ms-" + std::to_string(loss) + "pct");
        const Sides s = play(dir, rtt, loss / 100.0, seconds);
        if (s.host.empty() || s.guest.empty()) {
          std::printf("| %d ms | %d %% | the programs did not report |\n", rtt, loss);
          continue;
        }
        auto side = [&](const std::string& j, const char* what) {
          if (std::string(what) == "stalled") return std::to_string(static_cast<long>(figure(j, "stalled_frames")));
          char text[96];
          if (std::string(what) == "rollback") {
            std::snprintf(text, sizeof text, "%g/%g/%g", nested(j, "rollbacks", "p50"), nested(j, "rollbacks", "p99"),
                          nested(j, "rollbacks", "max"));
          } else if (std::string(what) == "cost") {
            std::snprintf(text, sizeof text, "%.3f", nested(j, "frame_cost_ms", "p99"));
          } else if (std::string(what) == "rate") {
            std::snprintf(text, sizeof text, "%.2f", figure(j, "bytes_sent") / 1024.0 / (seconds + 5));
          } else if (std::string(what) == "matches") {
            std::snprintf(text, sizeof text, "%g", figure(j, "matches"));
          } else {
            std::snprintf(text, sizeof text, "%g", figure(j, "desyncs"));
          }
          return std::string(text);
        };
        std::printf("| %d ms | %d %% | %s / %s | %s / %s | %s / %s | %s / %s | %s / %s | %s / %s |\n", rtt, loss,
                    side(s.host, "stalled").c_str(), side(s.guest, "stalled").c_str(), side(s.host, "rollback").c_str(),
                    side(s.guest, "rollback").c_str(), side(s.host, "cost").c_str(), side(s.guest, "cost").c_str(),
                    side(s.host, "rate").c_str(), side(s.guest, "rate").c_str(), side(s.host, "matches").c_str(),
                    side(s.guest, "matches").c_str(), side(s.host, "desyncs").c_str(),
                    side(s.guest, "desyncs").c_str());
        std::fflush(stdout);
      }
    }
  }
  if (only.empty() || only == "desync") {
    // A board changed on the host at pass 900 of a match behind a 200 ms link.
    const Sides s = play(root / "desync", 200, 0.0, 25, {"--net-test-flip", "900"});
    std::printf(
        "\nA board changed on the host at pass 900, 200 ms round trip: the desync named at pass %g (host) and %g "
        "(guest), noticed while at pass %g (host) and %g (guest)\n",
        figure(s.host, "desync_pass"), figure(s.guest, "desync_pass"), figure(s.host, "desync_noticed_at"),
        figure(s.guest, "desync_noticed_at"));
  }
  if (only.empty() || delayOnly) delayTable(root, seconds, only, gameOptions);
  std::error_code ec;
  if (keep)
    std::printf("\nThe runs are in %s\n", root.c_str());
  else
    fs::remove_all(root, ec);
  return 0;
}
