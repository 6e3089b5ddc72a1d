// Load on the match server: many simulated matches at once against one kubelo-server on
// loopback. Each match is two clients that meet by room code, start, and send the buttons of a
// recorded versus game at 60 passes a second as the game does (every pass one unsequenced
// packet with the passes the other side has not acknowledged), plus the replay pieces the
// server keeps; at the end both leave. Prints, per number of matches: the server's processor
// time per match-second, its memory per room, the one-way delay from one client through the
// server to the other (p50 / p99, beside the same with a single match: what the load adds),
// and the matches lost (a client dropped or never started) or stalled (no new pass from the
// other side for more than eight passes' time, where a game would stall); beside them the
// bench's own share of a processor ("clients") and the share of the time the server waited to
// run while other programs had its processor ("waited", from /proc: on a machine shared with
// other work the server's figures at high counts are only as good as this is small).
//
// The clients come by one of three links:
//   enet  the ENet library, as the desktop game (one process: it works as hard per packet as
//         the server, so at high counts it measures itself as much as the server)
//   ws    WebSockets through libwebsockets, as the page
//   wire  ENet's wire protocol spoken directly over one UDP socket, packets taken and sent in
//         batches (recvmmsg / sendmmsg): a generator that does far less per packet than the
//         server, for the server's own limit
// With --pin the server runs on processor 0 and the bench on processor 1 (taskset's way), both
// scheduled first there (real-time FIFO where allowed, nice -10 otherwise) so that other
// programs on a shared machine do not hold them up.
//
//   server_bench [--link enet|ws|wire] [--pin] [SECONDS] [COUNTS...]
//   server_bench                  (the default: enet and ws at 1 and 100 matches, then wire
//                                  with --pin at 1, 100, 500 and 1000; 20 s per count)
#include <arpa/inet.h>
#include <enet/enet.h>
#include <libwebsockets.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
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

// This process's processor time so far, in seconds.
double ownCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::vector<std::uint16_t> recordedButtons() {
  std::ifstream in(std::string(KUBELO_SOURCE_DIR) + "/tests/replays/versus.kbr", std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  replay::Recording r;
  std::string error;
  if (!replay::decode(bytes.data(), bytes.size(), r, error) || r.held.empty()) return {0};
  return r.held;
}

// Runs this process on processor `cpu` alone, first whenever it can run: real-time (FIFO)
// scheduling where allowed (the system still keeps 5 % of each second for others), a raised
// priority otherwise. On a machine shared with other work this is what comes closest to a
// processor of its own: a process woken by a packet runs at once instead of waiting for the
// one on its processor to use up its slice.
void pinTo(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
  sched_param first{};
  first.sched_priority = 10;
  if (sched_setscheduler(0, SCHED_FIFO, &first) != 0) setpriority(PRIO_PROCESS, 0, -10);
}

void unpin() {
  cpu_set_t all;
  CPU_ZERO(&all);
  for (int i = 0; i < CPU_SETSIZE; ++i) CPU_SET(i, &all);
  sched_setaffinity(0, sizeof all, &all);
  sched_param normal{};
  sched_setscheduler(0, SCHED_OTHER, &normal);
  setpriority(PRIO_PROCESS, 0, 0);
}

struct Server {
  pid_t pid = -1;
  int port = 0;
  fs::path dir;
  void start(bool pin) {
    dir = fs::temp_directory_path() / ("kubelo-server-bench-" + std::to_string(getpid()));
    fs::create_directories(dir / "replays");
    const std::string out = (dir / "log.txt").string();
    pid = fork();
    if (pid == 0) {
      if (pin) pinTo(0);
      if (!std::freopen(out.c_str(), "w", stdout)) _exit(126);
      const std::string program = std::string(KUBELO_BINARY_DIR) + "/kubelo-server";
      const std::string replays = (dir / "replays").string();
      execl(program.c_str(), program.c_str(), "--port", "0", "--bind", "127.0.0.1", "--max-rooms", "4000",
            "--max-per-address", "4000", "--replays", replays.c_str(), static_cast<char*>(nullptr));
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
  // Seconds spent waiting to run while it could have run (other programs on its processor).
  double waitingSeconds() const {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    double running = 0, waiting = 0;
    in >> running >> waiting;
    return waiting / 1e9;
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

// ---- links: how the clients reach the server ------------------------------------------------

// What a link tells the matches.
struct Events {
  virtual ~Events() = default;
  virtual void connected(std::size_t slot) = 0;
  // `at`: when the message arrived (the system's receive time where the link knows it).
  virtual void received(std::size_t slot, const std::uint8_t* data, std::size_t size, Clock::time_point at) = 0;
  virtual void disconnected(std::size_t slot) = 0;
};

class Link {
 public:
  virtual ~Link() = default;
  // Starts connecting clients 0..count-1.
  virtual void open(std::size_t count) = 0;
  virtual void send(std::size_t slot, const std::vector<std::uint8_t>& bytes, bool reliable) = 0;
  virtual void leave(std::size_t slot) = 0;
  // Waits up to `waitMs` for something, then hands over everything that arrived.
  virtual void pump(int waitMs, Events& events) = 0;
  // Sends what was queued.
  virtual void flush() = 0;
};

// The ENet library, as the desktop game uses it.
class EnetLink final : public Link {
 public:
  explicit EnetLink(int port) : port_(port) {}
  ~EnetLink() override {
    if (host_) enet_host_destroy(host_);
  }
  void open(std::size_t count) override {
    host_ = enet_host_create(nullptr, count, 2, 0, 0);
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = static_cast<enet_uint16>(port_);
    slots_.resize(count);
    peers_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      slots_[i] = i;
      peers_[i] = enet_host_connect(host_, &address, 2, net::kProtocolVersion);
      peers_[i]->data = &slots_[i];
    }
  }
  void send(std::size_t slot, const std::vector<std::uint8_t>& bytes, bool reliable) override {
    ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(),
                                       reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
    if (enet_peer_send(peers_[slot], reliable ? 0 : 1, p) != 0) enet_packet_destroy(p);
  }
  void leave(std::size_t slot) override { enet_peer_disconnect_later(peers_[slot], 0); }
  void pump(int waitMs, Events& events) override {
    ENetEvent e;
    int got = enet_host_service(host_, &e, static_cast<enet_uint32>(waitMs));
    while (got > 0) {
      const std::size_t slot = *static_cast<const std::size_t*>(e.peer->data);
      if (e.type == ENET_EVENT_TYPE_CONNECT) {
        enet_peer_throttle_configure(e.peer, 5000, 2, 0);
        events.connected(slot);
      } else if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
        events.disconnected(slot);
      } else if (e.type == ENET_EVENT_TYPE_RECEIVE) {
        events.received(slot, e.packet->data, e.packet->dataLength, Clock::now());
        enet_packet_destroy(e.packet);
      }
      got = enet_host_check_events(host_, &e);
      if (got <= 0) got = enet_host_service(host_, &e, 0);
    }
  }
  void flush() override { enet_host_flush(host_); }

 private:
  int port_;
  ENetHost* host_ = nullptr;
  std::vector<std::size_t> slots_;
  std::vector<ENetPeer*> peers_;
};

// WebSockets through libwebsockets, as the page comes.
class WsLink final : public Link {
 public:
  explicit WsLink(int port) : port_(port) {}
  ~WsLink() override {
    if (context_) lws_context_destroy(context_);
  }
  void open(std::size_t count) override {
    lws_set_log_level(LLL_ERR, nullptr);
    static const lws_protocols protocols[] = {{"kubelo", onEvent, 0, 4096, 0, nullptr, 0},
                                              {nullptr, nullptr, 0, 0, 0, nullptr, 0}};
    lws_context_creation_info info{};
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = protocols;
    info.user = this;
    info.fd_limit_per_thread = static_cast<unsigned>(count + 64);
    context_ = lws_create_context(&info);
    clients_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      clients_[i].slot = i;
      clients_[i].link = this;
      connect(i);
    }
  }
  void send(std::size_t slot, const std::vector<std::uint8_t>& bytes, bool) override {
    Client& c = clients_[slot];
    std::vector<std::uint8_t> m(LWS_PRE + bytes.size());
    std::memcpy(m.data() + LWS_PRE, bytes.data(), bytes.size());
    c.out.push_back(std::move(m));
    if (c.wsi && c.up) lws_callback_on_writable(c.wsi);
  }
  void leave(std::size_t slot) override {
    Client& c = clients_[slot];
    c.leaving = true;
    if (c.wsi) lws_callback_on_writable(c.wsi);
  }
  void pump(int waitMs, Events& events) override {
    events_ = &events;
    // A wake-up that is already due when the library looks would not bound its wait.
    lws_sul_schedule(
        context_, 0, &wake_, [](lws_sorted_usec_list_t*) {},
        static_cast<lws_usec_t>(std::max(waitMs, 1)) * LWS_US_PER_MS);
    lws_service(context_, 0);
    events_ = nullptr;
  }
  void flush() override {}

 private:
  struct Client {
    std::size_t slot = 0;
    WsLink* link = nullptr;
    lws* wsi = nullptr;
    bool up = false, leaving = false;
    std::deque<std::vector<std::uint8_t>> out;
    std::vector<std::uint8_t> message;
  };
  void connect(std::size_t i) {
    lws_client_connect_info c{};
    c.context = context_;
    c.address = "127.0.0.1";
    c.port = port_;
    const std::string path = "/ws?protocol=" + std::to_string(net::kProtocolVersion);
    c.path = path.c_str();
    c.host = c.address;
    c.protocol = "kubelo";
    c.opaque_user_data = &clients_[i];
    c.pwsi = &clients_[i].wsi;
    lws_client_connect_via_info(&c);
  }
  static int onEvent(lws* wsi, lws_callback_reasons reason, void* user, void* in, std::size_t len) {
    auto* c = static_cast<Client*>(lws_get_opaque_user_data(wsi));
    if (!c) return lws_callback_http_dummy(wsi, reason, user, in, len);
    Events* events = c->link->events_;
    switch (reason) {
      case LWS_CALLBACK_CLIENT_ESTABLISHED:
        c->up = true;
        if (events) events->connected(c->slot);
        if (!c->out.empty()) lws_callback_on_writable(wsi);
        return 0;
      case LWS_CALLBACK_CLIENT_RECEIVE: {
        const auto* data = static_cast<const std::uint8_t*>(in);
        if (lws_is_first_fragment(wsi)) c->message.clear();
        c->message.insert(c->message.end(), data, data + len);
        if (lws_is_final_fragment(wsi) && lws_remaining_packet_payload(wsi) == 0 && events)
          events->received(c->slot, c->message.data(), c->message.size(), Clock::now());
        return 0;
      }
      case LWS_CALLBACK_CLIENT_WRITEABLE:
        while (!c->out.empty()) {
          std::vector<std::uint8_t>& m = c->out.front();
          if (lws_write(wsi, m.data() + LWS_PRE, m.size() - LWS_PRE, LWS_WRITE_BINARY) < 0) return -1;
          c->out.pop_front();
          if (lws_send_pipe_choked(wsi)) break;
        }
        if (!c->out.empty()) {
          lws_callback_on_writable(wsi);
        } else if (c->leaving) {
          lws_close_reason(wsi, LWS_CLOSE_STATUS_NORMAL, nullptr, 0);
          return -1;
        }
        return 0;
      case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
      case LWS_CALLBACK_CLIENT_CLOSED:
        c->wsi = nullptr;
        c->up = false;
        if (events) events->disconnected(c->slot);
        return 0;
      default:
        return lws_callback_http_dummy(wsi, reason, user, in, len);
    }
  }
  int port_;
  lws_context* context_ = nullptr;
  lws_sorted_usec_list_t wake_{};
  std::vector<Client> clients_;
  Events* events_ = nullptr;
};

// ENet's wire protocol spoken directly: one UDP socket for every client (as one ENet host
// would), each client's commands of a round in one datagram, the datagrams of a round sent with
// one sendmmsg and taken with recvmmsg. Only what the bench needs: connecting, reliable sends
// on channel 0 (resent until acknowledged), unsequenced sends on channel 1, acknowledging what
// the server sends reliably, leaving at once.
class WireLink final : public Link {
 public:
  explicit WireLink(int port) : port_(port) {}
  ~WireLink() override {
    if (fd_ >= 0) ::close(fd_);
  }
  void open(std::size_t count) override {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    const int buffer = 8 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    const int stamps = 1;
    setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &stamps, sizeof stamps);
    server_.sin_family = AF_INET;
    server_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server_.sin_port = htons(static_cast<std::uint16_t>(port_));
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&server_), sizeof server_) != 0)
      std::fprintf(stderr, "server_bench: cannot reach the server's UDP port\n");
    peers_.resize(count);
    std::mt19937 random(std::random_device{}());
    for (std::size_t i = 0; i < count; ++i) {
      Peer& p = peers_[i];
      p.connectId = static_cast<std::uint32_t>(random());
      // CONNECT, reliable on the connection's own channel (0xFF), sequence 1.
      Bytes c;
      c.u8(kConnect | kAckFlag);
      c.u8(0xFF);
      c.u16(1);
      c.u16(static_cast<std::uint16_t>(i));  // our peer number: the server's datagrams carry it
      c.u8(0xFF);
      c.u8(0xFF);
      c.u32(1400);
      c.u32(65536);
      c.u32(2);
      c.u32(0);
      c.u32(0);
      c.u32(5000);
      c.u32(2);
      c.u32(2);
      c.u32(p.connectId);
      c.u32(net::kProtocolVersion);
      p.channelSeq[1] = 1;
      p.pending.push_back({0xFF, 1, c.bytes, {}});
      touch(i);
    }
  }
  void send(std::size_t slot, const std::vector<std::uint8_t>& bytes, bool reliable) override {
    Peer& p = peers_[slot];
    Bytes c;
    if (reliable) {
      const auto seq = ++p.channelSeq[0];
      c.u8(kSendReliable | kAckFlag);
      c.u8(0);
      c.u16(seq);
      c.u16(static_cast<std::uint16_t>(bytes.size()));
      c.raw(bytes);
      p.pending.push_back({0, seq, c.bytes, {}});
      touch(slot);
    } else {
      c.u8(kSendUnsequenced | kUnsequencedFlag);
      c.u8(1);
      c.u16(0);
      c.u16(++p.unsequencedGroup);
      c.u16(static_cast<std::uint16_t>(bytes.size()));
      c.raw(bytes);
      p.now.insert(p.now.end(), c.bytes.begin(), c.bytes.end());
      touch(slot);
    }
  }
  void leave(std::size_t slot) override {
    Peer& p = peers_[slot];
    Bytes c;
    c.u8(kDisconnect | kUnsequencedFlag);
    c.u8(0xFF);
    c.u16(++p.channelSeq[1]);
    c.u32(0);
    p.now.insert(p.now.end(), c.bytes.begin(), c.bytes.end());
    p.leaving = true;
    touch(slot);
  }
  void pump(int waitMs, Events& events) override {
    // Sleeps, then takes everything that came meanwhile in batches: the system stamps each
    // datagram as it arrives, so the delays stay exact however late the bench reads them.
    if (waitMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    constexpr int kBatch = 256;
    static std::uint8_t buffers[kBatch][1500];
    static char controls[kBatch][CMSG_SPACE(sizeof(timespec))];
    static mmsghdr headers[kBatch];
    static iovec vectors[kBatch];
    // The system's receive stamps are of the real-time clock; the delays are of the steady one.
    const auto steadyNow = Clock::now();
    timespec real{};
    clock_gettime(CLOCK_REALTIME, &real);
    const auto realNowNs = static_cast<std::int64_t>(real.tv_sec) * 1000000000 + real.tv_nsec;
    for (;;) {
      for (int i = 0; i < kBatch; ++i) {
        vectors[i] = {buffers[i], sizeof buffers[i]};
        headers[i] = {};
        headers[i].msg_hdr.msg_iov = &vectors[i];
        headers[i].msg_hdr.msg_iovlen = 1;
        headers[i].msg_hdr.msg_control = controls[i];
        headers[i].msg_hdr.msg_controllen = sizeof controls[i];
      }
      const int n = recvmmsg(fd_, headers, kBatch, MSG_DONTWAIT, nullptr);
      if (n <= 0) break;
      for (int i = 0; i < n; ++i) {
        Clock::time_point at = steadyNow;
        for (cmsghdr* c = CMSG_FIRSTHDR(&headers[i].msg_hdr); c; c = CMSG_NXTHDR(&headers[i].msg_hdr, c))
          if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec t{};
            std::memcpy(&t, CMSG_DATA(c), sizeof t);
            const auto ns = static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
            at = steadyNow - std::chrono::nanoseconds(std::max<std::int64_t>(0, realNowNs - ns));
          }
        datagram(buffers[i], headers[i].msg_len, at, events);
      }
      if (n < kBatch) break;
    }
  }
  void flush() override {
    const auto now = Clock::now();
    const std::uint16_t stamp = static_cast<std::uint16_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() & 0xFFFF);
    std::vector<std::vector<std::uint8_t>> datagrams;
    // The clients with something to send; every one now and then for what awaits a resend.
    if (now - lastSweep_ > std::chrono::milliseconds(50)) {
      lastSweep_ = now;
      for (std::size_t i = 0; i < peers_.size(); ++i)
        if (!peers_[i].pending.empty()) touch(i);
    }
    std::vector<std::size_t> dirty;
    dirty.swap(dirty_);
    for (const std::size_t i : dirty) {
      Peer& p = peers_[i];
      p.dirty = false;
      if (p.gone) continue;
      Bytes d;
      const bool connecting = !p.up;
      d.u16(static_cast<std::uint16_t>((connecting ? 0xFFF : p.serverId | p.outSession << 12) | 0x8000));
      d.u16(stamp);
      const std::size_t empty = d.bytes.size();
      for (const Ack& a : p.acks) {
        d.u8(kAcknowledge);
        d.u8(a.channel);
        d.u16(a.seq);
        d.u16(a.seq);
        d.u16(a.sentTime);
      }
      p.acks.clear();
      // Reliable commands not yet acknowledged: new ones at once, the others again after a while.
      for (Pending& r : p.pending) {
        if (connecting && r.channel != 0xFF) continue;
        if (r.sentAt != Clock::time_point{} && now - r.sentAt < std::chrono::milliseconds(250)) continue;
        if (d.bytes.size() + r.command.size() > 1300) break;
        r.sentAt = now;
        d.raw(r.command);
      }
      if (!connecting) {
        d.raw(p.now);
        p.now.clear();
      }
      if (d.bytes.size() > empty) datagrams.push_back(std::move(d.bytes));
      if (p.leaving && p.now.empty()) p.gone = true;
    }
    std::vector<mmsghdr> headers(datagrams.size());
    std::vector<iovec> vectors(datagrams.size());
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
      vectors[i] = {datagrams[i].data(), datagrams[i].size()};
      headers[i] = {};
      headers[i].msg_hdr.msg_iov = &vectors[i];
      headers[i].msg_hdr.msg_iovlen = 1;
    }
    for (std::size_t at = 0; at < headers.size();) {
      const int n = sendmmsg(fd_, headers.data() + at,
                             static_cast<unsigned>(std::min<std::size_t>(headers.size() - at, 1024)), 0);
      if (n <= 0) {
        pollfd w{fd_, POLLOUT, 0};
        poll(&w, 1, 5);
        continue;
      }
      at += static_cast<std::size_t>(n);
    }
  }

 private:
  enum : std::uint8_t {
    kAcknowledge = 1,
    kConnect = 2,
    kVerifyConnect = 3,
    kDisconnect = 4,
    kPing = 5,
    kSendReliable = 6,
    kSendUnreliable = 7,
    kSendFragment = 8,
    kSendUnsequenced = 9,
    kBandwidthLimit = 10,
    kThrottleConfigure = 11,
    kSendUnreliableFragment = 12,
    kAckFlag = 0x80,
    kUnsequencedFlag = 0x40,
  };
  struct Bytes {
    std::vector<std::uint8_t> bytes;
    void u8(std::uint8_t v) { bytes.push_back(v); }
    void u16(std::uint16_t v) {
      bytes.push_back(static_cast<std::uint8_t>(v >> 8));
      bytes.push_back(static_cast<std::uint8_t>(v));
    }
    void u32(std::uint32_t v) {
      u16(static_cast<std::uint16_t>(v >> 16));
      u16(static_cast<std::uint16_t>(v));
    }
    void raw(const std::vector<std::uint8_t>& v) { bytes.insert(bytes.end(), v.begin(), v.end()); }
  };
  struct Pending {
    std::uint8_t channel;
    std::uint16_t seq;
    std::vector<std::uint8_t> command;
    Clock::time_point sentAt;
  };
  struct Ack {
    std::uint8_t channel;
    std::uint16_t seq, sentTime;
  };
  struct Peer {
    bool dirty = false;  // in dirty_
    std::uint32_t connectId = 0;
    std::uint16_t serverId = 0;
    std::uint8_t outSession = 0;
    bool up = false, leaving = false, gone = false;
    std::uint16_t channelSeq[2] = {0, 0};  // channel 0's and the connection's own (0xFF)
    std::uint16_t unsequencedGroup = 0;
    std::uint16_t expected = 1;  // the server's next reliable on channel 0
    std::map<std::uint16_t, std::vector<std::uint8_t>> early;
    std::vector<Pending> pending;
    std::vector<Ack> acks;
    std::vector<std::uint8_t> now;  // unsequenced commands for the next datagram
  };
  static std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
  void touch(std::size_t slot) {
    if (!peers_[slot].dirty) {
      peers_[slot].dirty = true;
      dirty_.push_back(slot);
    }
  }

  void datagram(const std::uint8_t* d, std::size_t size, Clock::time_point arrived, Events& events) {
    if (size < 2) return;
    const std::uint16_t header = be16(d);
    const std::size_t slot = header & 0xFFF;
    std::size_t at = 2;
    std::uint16_t sentTime = 0;
    if (header & 0x8000) {
      if (size < 4) return;
      sentTime = be16(d + 2);
      at = 4;
    }
    if (slot >= peers_.size() || (header & 0x4000)) return;
    Peer& p = peers_[slot];
    while (at + 4 <= size) {
      const std::uint8_t command = d[at] & 0x0F;
      const bool ack = d[at] & kAckFlag;
      const std::uint8_t channel = d[at + 1];
      const std::uint16_t seq = be16(d + at + 2);
      static constexpr std::size_t kSizes[] = {0, 8, 48, 44, 8, 4, 6, 8, 24, 8, 12, 16, 24};
      if (command == 0 || command > kSendUnreliableFragment) return;
      std::size_t length = kSizes[command];
      if (at + length > size) return;
      std::size_t dataLength = 0;
      if (command == kSendReliable) dataLength = be16(d + at + 4);
      if (command == kSendUnreliable || command == kSendUnsequenced || command == kSendFragment ||
          command == kSendUnreliableFragment)
        dataLength = be16(d + at + 6);
      if (at + length + dataLength > size) return;
      const std::uint8_t* payload = d + at + length;
      if (ack) {
        p.acks.push_back({channel, seq, sentTime});
        touch(slot);
      }
      switch (command) {
        case kAcknowledge: {
          const std::uint16_t acked = be16(d + at + 4);
          std::erase_if(p.pending, [&](const Pending& r) { return r.channel == channel && r.seq == acked; });
          break;
        }
        case kVerifyConnect:
          if (!p.up) {
            p.up = true;
            p.serverId = be16(d + at + 4) & 0xFFF;
            p.outSession = d[at + 7];
            events.connected(slot);
          }
          break;
        case kDisconnect:
          if (!p.gone) {
            p.gone = true;
            events.disconnected(slot);
          }
          break;
        case kSendReliable:
          if (channel == 0) {
            // In order, once each.
            if (seq == p.expected) {
              events.received(slot, payload, dataLength, arrived);
              ++p.expected;
              for (auto it = p.early.find(p.expected); it != p.early.end(); it = p.early.find(p.expected)) {
                events.received(slot, it->second.data(), it->second.size(), arrived);
                p.early.erase(it);
                ++p.expected;
              }
            } else if (static_cast<std::int16_t>(seq - p.expected) > 0) {
              p.early.emplace(seq, std::vector<std::uint8_t>(payload, payload + dataLength));
            }
          }
          break;
        case kSendUnreliable:
        case kSendUnsequenced:
          events.received(slot, payload, dataLength, arrived);
          break;
        default:
          break;
      }
      at += length + dataLength;
    }
  }

  int port_;
  int fd_ = -1;
  sockaddr_in server_{};
  std::vector<Peer> peers_;
  std::vector<std::size_t> dirty_;
  Clock::time_point lastSweep_;
};

// ---- the matches --------------------------------------------------------------------------

struct Side {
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
  double cpuPerMatchSecondMs = 0, cpuShare = 0, clientShare = 0, waitShare = 0;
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

class Matches final : public Events {
 public:
  Matches(Link& link, std::size_t count, const std::vector<std::uint16_t>& buttons)
      : link_(link), matches_(count), buttons_(buttons) {
    for (std::size_t i = 0; i < matches_.size(); ++i) matches_[i].offset = (i * 997) % buttons.size();
  }
  void connected(std::size_t slot) override {
    Match& m = matches_[slot / 2];
    const int s = static_cast<int>(slot % 2);
    Side& me = m.side[s];
    me.up = true;
    if (s == 0) link_.send(slot, net::encode(net::Meet{net::Meet::Play, "", "bench"}), true);
    if (s == 1 && !m.side[0].code.empty() && !me.met) {
      me.met = true;
      link_.send(slot, net::encode(net::Meet{net::Meet::Play, m.side[0].code, "bench"}), true);
    }
  }
  void disconnected(std::size_t slot) override {
    Match& m = matches_[slot / 2];
    if (!m.ended) m.side[slot % 2].lost = true;
  }
  void received(std::size_t slot, const std::uint8_t* data, std::size_t size, Clock::time_point at) override {
    Match& m = matches_[slot / 2];
    const int s = static_cast<int>(slot % 2);
    Side& me = m.side[s];
    net::Message msg;
    if (!net::decode(data, size, msg)) return;
    if (msg.type == net::MsgType::Room) {
      me.code = msg.room.code;
      if (s == 0 && !msg.room.paired && m.side[1].up && !m.side[1].met) {
        m.side[1].met = true;
        link_.send(slot + 1, net::encode(net::Meet{net::Meet::Play, me.code, "bench"}), true);
      }
      if (msg.room.paired) me.paired = true;
    } else if (msg.type == net::MsgType::Inputs) {
      const net::Inputs& in = msg.inputs;
      me.acked = std::max(me.acked, std::min(in.ack, me.sent));
      const std::uint64_t end = static_cast<std::uint64_t>(in.first) + in.bits.size();
      if (in.first <= me.received && end > me.received) {
        const auto now = at;
        for (std::uint32_t p = me.received; p < end; ++p) {
          const auto& when = m.sentAt[1 - s];
          if (p < when.size() && measuring_)
            delays_.push_back(std::chrono::duration<double, std::milli>(now - when[p]).count());
        }
        if (me.received > 0 && measuring_)
          me.longestGapMs =
              std::max(me.longestGapMs, std::chrono::duration<double, std::milli>(now - me.lastNew).count());
        me.lastNew = now;
        me.received = static_cast<std::uint32_t>(end);
      }
    }
  }

  Figures run(Server& server, double seconds) {
    Figures fig;
    const std::size_t count = matches_.size();
    fig.matches = static_cast<int>(count);
    const long idleKb = server.residentKb();
    link_.open(count * 2);
    delays_.reserve(count * static_cast<std::size_t>(seconds * 60.0));
    const auto begin = Clock::now();
    const double passMs = 1000.0 / 60.0;
    double cpuAtStart = -1, cpuAtEnd = 0, ownAtStart = 0, ownAtEnd = 0, waitAtStart = 0, waitAtEnd = 0;
    long loadedKb = 0;
    Clock::time_point measureFrom;
    std::size_t startedCount = 0;
    Clock::time_point lastScan = begin;
    while (secondsSince(begin) < seconds + 15.0) {
      // What arrives is taken as it comes; the matches are looked over once a millisecond.
      do {
        link_.pump(1, *this);
      } while (Clock::now() < lastScan + std::chrono::milliseconds(1));
      lastScan = Clock::now();
      const auto now = lastScan;
      std::vector<Clock::time_point*> stamps;  // passes sent in this round, stamped once they have left
      for (std::size_t i = 0; i < count; ++i) {
        Match& m = matches_[i];
        if (m.ended) continue;
        if (!m.started) {
          if (m.side[0].paired && m.side[1].paired) {
            // The host starts; the matches begin spread over a second.
            net::Start start;
            start.match = 1;
            start.lifeMax = 25000;
            link_.send(i * 2, net::encode(start), true);
            m.started = true;
            m.startAt = now + std::chrono::milliseconds(200 + static_cast<int>(i * 1000 / count));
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
          const std::size_t slot = i * 2 + static_cast<std::size_t>(s);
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
              const std::uint16_t held = buttons_[(m.offset + p) % buttons_.size()];
              in.bits.push_back(static_cast<net::PassBits>(s == 0 ? held & 0x7F : (held >> 7) & 0x7F));
            }
            in.ack = side.received;
            in.current = side.sent;
            in.echoAge = 0xFFFF;
            link_.send(slot, net::encode(in), false);
          }
          // The replay's pieces, as a game sends them about twice a second.
          const std::uint32_t confirmed = std::min(side.sent, side.received);
          if (confirmed >= side.recordSent + 30 || (over && side.recordSent < confirmed)) {
            net::Record r;
            r.match = 1;
            r.first = side.recordSent;
            const std::uint32_t n = std::min<std::uint32_t>(confirmed - side.recordSent, 64);
            for (std::uint32_t p = r.first; p < r.first + n; ++p)
              r.held.push_back(static_cast<std::uint16_t>(buttons_[(m.offset + p) % buttons_.size()] & 0x3FFF));
            r.end = over && r.first + n == confirmed ? 1 : 0;
            side.recordSent += n;
            link_.send(slot, net::encode(r), true);
          }
        }
        if (over && m.side[0].recordSent >= std::min(m.side[0].sent, m.side[0].received) &&
            m.side[1].recordSent >= std::min(m.side[1].sent, m.side[1].received)) {
          m.ended = true;
          link_.leave(i * 2);
          link_.leave(i * 2 + 1);
        }
      }
      link_.flush();
      const auto left = Clock::now();
      for (Clock::time_point* t : stamps) *t = left;
      // The measured window: from two seconds after the last match started, for `seconds - 4`.
      if (!measuring_ && (startedCount == count || secondsSince(begin) > 10.0) && cpuAtStart < 0) {
        measuring_ = true;
        measureFrom = Clock::now() + std::chrono::seconds(2);
        cpuAtStart = -2;
      }
      if (measuring_ && cpuAtStart == -2 && Clock::now() >= measureFrom) {
        cpuAtStart = server.cpuSeconds();
        ownAtStart = ownCpuSeconds();
        waitAtStart = server.waitingSeconds();
      }
      if (measuring_ && cpuAtStart >= 0 && cpuAtEnd == 0 && secondsSince(measureFrom) >= seconds - 4.0) {
        cpuAtEnd = server.cpuSeconds();
        ownAtEnd = ownCpuSeconds();
        waitAtEnd = server.waitingSeconds();
        loadedKb = server.residentKb();
      }
      if (std::all_of(matches_.begin(), matches_.end(), [](const Match& m) { return m.ended; })) break;
    }
    const double window = seconds - 4.0;
    fig.cpuPerMatchSecondMs = (cpuAtEnd - cpuAtStart) * 1000.0 / (window * static_cast<double>(count));
    fig.cpuShare = (cpuAtEnd - cpuAtStart) / window;
    fig.clientShare = (ownAtEnd - ownAtStart) / window;
    fig.waitShare = (waitAtEnd - waitAtStart) / window;
    fig.kbPerRoom = static_cast<double>(loadedKb - idleKb) / static_cast<double>(count);
    fig.p50 = percentile(delays_, 0.50);
    fig.p99 = percentile(delays_, 0.99);
    for (const Match& m : matches_) {
      if (!m.started || m.side[0].lost || m.side[1].lost) ++fig.lost;
      const double gap = std::max(m.side[0].longestGapMs, m.side[1].longestGapMs);
      if (gap > 8 * 1000.0 / 60.0) ++fig.stalled;
      fig.longestGapMs = std::max(fig.longestGapMs, gap);
    }
    // Let the server see everybody leave before the next count.
    const auto until = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < until) {
      link_.pump(10, *this);
      link_.flush();
    }
    return fig;
  }

 private:
  Link& link_;
  std::vector<Match> matches_;
  const std::vector<std::uint16_t>& buttons_;
  std::vector<double> delays_;
  bool measuring_ = false;
};

std::unique_ptr<Link> makeLink(const std::string& kind, int port) {
  if (kind == "ws") return std::make_unique<WsLink>(port);
  if (kind == "wire") return std::make_unique<WireLink>(port);
  return std::make_unique<EnetLink>(port);
}

// One table: the server started afresh, a match alone as the baseline, then each count.
void table(const std::string& kind, bool pin, double seconds, std::vector<int> counts,
           const std::vector<std::uint16_t>& buttons) {
  Server server;
  server.start(pin);
  if (server.port == 0) {
    std::fprintf(stderr, "server_bench: kubelo-server did not start (is it built?)\n");
    std::exit(1);
  }
  if (pin) pinTo(1);
  std::printf("\n%s clients%s, %.0f s per count, buttons of tests/replays/versus.kbr at 60 passes/s\n",
              kind == "ws"     ? "WebSocket"
              : kind == "wire" ? "UDP (ENet wire, batched)"
                               : "UDP (ENet library)",
              pin ? ", server on processor 0, clients on processor 1" : "", seconds);
  std::printf("%8s %14s %9s %10s %16s %16s %6s %8s %12s %9s %8s\n", "matches", "cpu ms/match-s", "cpu core", "KB/room",
              "delay p50 ms", "delay p99 ms", "lost", "stalled", "longest gap", "clients", "waited");
  counts.insert(counts.begin(), 1);
  double baseP50 = 0, baseP99 = 0;
  for (const int count : counts) {
    std::unique_ptr<Link> link = makeLink(kind, server.port);
    Matches matches(*link, static_cast<std::size_t>(count), buttons);
    const Figures f = matches.run(server, seconds);
    if (count == 1) {
      baseP50 = f.p50;
      baseP99 = f.p99;
    }
    std::printf("%8d %14.4f %8.1f%% %10.1f %7.2f (+%5.2f) %7.2f (+%5.2f) %6d %8d %9.1f ms %8.1f%% %7.1f%%\n", f.matches,
                f.cpuPerMatchSecondMs, 100.0 * f.cpuShare, f.kbPerRoom, f.p50, f.p50 - baseP50, f.p99, f.p99 - baseP99,
                f.lost, f.stalled, f.longestGapMs, 100.0 * f.clientShare, 100.0 * f.waitShare);
    std::fflush(stdout);
  }
  // What the server let go of, and why (a lost match shows here when the server dropped it).
  std::ifstream log(server.dir / "log.txt");
  std::map<std::string, int> why;
  for (std::string line; std::getline(log, line);) {
    const std::size_t at = line.find(" why=");
    if (at != std::string::npos) ++why[line.substr(at + 5, line.find(' ', at + 5) - at - 5)];
  }
  if (!why.empty()) {
    std::printf("  the server refused or dropped:");
    for (const auto& [reason, n] : why) std::printf(" %s %d", reason.c_str(), n);
    std::printf("\n");
  }
  server.stop();
  if (pin) unpin();
}

}  // namespace

int main(int argc, char** argv) {
  std::string kind;
  bool pin = false;
  double seconds = 20.0;
  bool secondsGiven = false;
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--link" && i + 1 < argc) {
      kind = argv[++i];
      if (kind != "enet" && kind != "ws" && kind != "wire") {
        std::fprintf(stderr, "server_bench: --link is enet, ws or wire\n");
        return 2;
      }
    } else if (arg == "--pin") {
      pin = true;
    } else if (!secondsGiven) {
      seconds = std::atof(arg.c_str());
      secondsGiven = true;
    } else {
      counts.push_back(std::max(1, std::atoi(arg.c_str())));
    }
  }
  seconds = std::max(seconds, 8.0);
  signal(SIGPIPE, SIG_IGN);
  if (enet_initialize() != 0) return 1;
  const std::vector<std::uint16_t> buttons = recordedButtons();
  if (!kind.empty()) {
    table(kind, pin, seconds, counts.empty() ? std::vector<int>{100, 500, 1000} : counts, buttons);
  } else {
    table("enet", false, seconds, {100}, buttons);
    table("ws", false, seconds, {100}, buttons);
    table("wire", true, seconds, {100, 500, 1000}, buttons);
  }
  enet_deinitialize();
  return 0;
}
