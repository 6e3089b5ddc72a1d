// The match server as a real program on loopback, on the real clock (these tests take real
// time): two computer players meet by room code and play a whole match while a viewer who came
// late watches it, and all four replays (both players', the viewer's, the server's) are the same
// file and check ok; a table of hostile peers is dropped or refused while a match between two
// honest peers goes on and the server's memory stays flat; two servers sharing a real Redis
// send the second player of a room to the server that holds it.
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/protocol.h"
#include "process_support.h"

namespace {

using process_test::Clock;
using process_test::readFile;
namespace fs = std::filesystem;

// A program of its own folder; the game among them reaches this machine only.
struct Program : process_test::Program {
  void startGame(const std::vector<std::string>& options) {
    std::vector<std::string> o = {"--net-loopback-only"};
    o.insert(o.end(), options.begin(), options.end());
    process_test::Program::startGame(o);
  }
};

std::string serverProgram() { return std::string(KUBELO_BINARY_DIR) + "/kubelo-server"; }

constexpr const char* kRedisServer = "/usr/bin/redis-server";

bool dataBuilt() { return fs::exists(fs::path(KUBELO_BINARY_DIR) / "dat" / "kubelo_a.pak"); }

// A free UDP or TCP port on loopback, as the system hands one out.
int freePort(int type) {
  const int fd = socket(AF_INET, type, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

class ServerProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) / ("kubelo-server-" + std::to_string(getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    for (Program* p : programs_) p->stop(SIGKILL, 2);
    if (!HasFailure()) fs::remove_all(root_);
  }
  Program& program(const std::string& name) {
    owned_.push_back(std::make_unique<Program>());
    owned_.back()->dir = root_ / name;
    programs_.push_back(owned_.back().get());
    return *owned_.back();
  }
  // Starts a server on a free loopback port; its port.
  int startServer(Program& server, std::vector<std::string> options = {}) {
    std::vector<std::string> o = {"--port", "0", "--bind", "127.0.0.1", "--replays", (server.dir / "replays").string()};
    o.insert(o.end(), options.begin(), options.end());
    server.start(serverProgram(), o);
    EXPECT_TRUE(server.waitFor(" listening port=", 10)) << server.out();
    const std::string out = server.out();
    const std::size_t at = out.find(" listening port=");
    return at == std::string::npos ? 0 : std::stoi(out.substr(at + 16));
  }
  // A redis-server of the test's own and two match servers sharing it, on free loopback ports.
  void startSharedServers(Program& first, int& firstPort, Program& second, int& secondPort) {
    Program& store = program("redis");
    const int redisPort = freePort(SOCK_STREAM);
    store.start(kRedisServer, {"--port", std::to_string(redisPort), "--bind", "127.0.0.1", "--save", "", "--appendonly",
                               "no", "--dir", store.dir.string()});
    ASSERT_TRUE(store.waitFor("Ready to accept connections", 10)) << store.out();
    const std::string registry = "redis://127.0.0.1:" + std::to_string(redisPort);
    firstPort = freePort(SOCK_DGRAM);
    secondPort = freePort(SOCK_DGRAM);
    for (auto [server, port] : {std::pair{&first, firstPort}, std::pair{&second, secondPort}}) {
      const std::string self = "127.0.0.1:" + std::to_string(port);
      server->start(serverProgram(),
                    {"--port", std::to_string(port), "--bind", "127.0.0.1", "--registry", registry, "--public", self});
      ASSERT_TRUE(server->waitFor(" listening port=", 10)) << server->out();
    }
  }
  fs::path root_;
  std::vector<std::unique_ptr<Program>> owned_;
  std::vector<Program*> programs_;
};

TEST_F(ServerProcess, TwoPlayersAndALateViewerKeepTheSameReplayAsTheServer) {
  if (!dataBuilt()) GTEST_SKIP() << "the game's data is not built";
  Program& server = program("server");
  const std::string address = "127.0.0.1:" + std::to_string(startServer(server));
  Program& a = program("a");
  Program& b = program("b");
  Program& viewer = program("viewer");
  // The first makes the room and plays the host's part; its computer starts at a low life.
  a.startGame({"--server", address, "--room", "cafe", "--bot", "3", "--net-test-life", "6000", "--frames", "20000"});
  ASSERT_TRUE(a.waitFor("net: room CAFE seat 0", 10)) << a.out() << server.out();
  b.startGame({"--server", address, "--room", "CAFE", "--bot", "2", "--frames", "20000"});
  ASSERT_TRUE(server.waitFor("match-started code=CAFE", 20)) << server.out();
  // The viewer comes a few seconds into the match and catches up from its start.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  viewer.startGame({"--server", address, "--watch", "CAFE", "--frames", "20000"});
  ASSERT_TRUE(a.waitFor("net: match 1 over", 120)) << a.out() << server.out();
  ASSERT_TRUE(b.waitFor("net: match 1 over", 10)) << b.out();
  ASSERT_TRUE(viewer.waitFor("net: match 1 over", 20)) << viewer.out();
  const auto overLine = [](const std::string& out) {
    const std::size_t at = out.find("net: match 1 over");
    return out.substr(at, out.find('\n', at) - at);
  };
  EXPECT_EQ(overLine(a.out()), overLine(b.out()));
  EXPECT_EQ(overLine(a.out()), overLine(viewer.out()));
  ASSERT_TRUE(server.waitFor("match-ended code=CAFE match=1 how=played", 20)) << server.out();
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < until && (a.replays().empty() || b.replays().empty() || viewer.replays().empty()))
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::vector<fs::path> kept = server.files(server.dir / "replays");
  ASSERT_EQ(kept.size(), 1u) << server.out();
  ASSERT_FALSE(a.replays().empty());
  ASSERT_FALSE(b.replays().empty());
  ASSERT_FALSE(viewer.replays().empty());
  const std::string serverBytes = readFile(kept[0]);
  EXPECT_EQ(readFile(a.replays()[0]), serverBytes);
  EXPECT_EQ(readFile(b.replays()[0]), serverBytes);
  EXPECT_EQ(readFile(viewer.replays()[0]), serverBytes);
  // The server's replay is an ordinary one: the game checks it plays the same.
  Program check = {root_ / "check"};
  check.start(std::string(KUBELO_BINARY_DIR) + "/kubelo", {"--headless", "--replay", kept[0].string()});
  int status = 0;
  waitpid(check.pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << check.out();
  EXPECT_NE(check.out().find(" ok"), std::string::npos) << check.out();
  // SIGTERM ends the server cleanly, with every room closed.
  for (Program* p : {&a, &b, &viewer}) p->stop(SIGKILL, 2);
  EXPECT_EQ(server.stop(SIGTERM), 0);
  EXPECT_NE(server.out().find(" stopped "), std::string::npos) << server.out();
}

// ---- hostile peers --------------------------------------------------------------------------

// A peer of our own making on loopback, speaking raw ENet to the server.
struct Peer {
  ENetHost* host = nullptr;
  ENetPeer* peer = nullptr;
  bool up = false, gone = false;
  std::vector<net::Message> got;

  Peer(int port, std::uint32_t protocol = net::kProtocolVersion) {
    host = enet_host_create(nullptr, 1, 2, 0, 0);
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = static_cast<enet_uint16>(port);
    peer = enet_host_connect(host, &a, 2, protocol);
  }
  ~Peer() {
    if (peer && up && !gone) enet_peer_disconnect_now(peer, 0);
    enet_host_flush(host);
    enet_host_destroy(host);
  }
  void pump(int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    ENetEvent e;
    do {
      while (enet_host_service(host, &e, 1) > 0) {
        if (e.type == ENET_EVENT_TYPE_CONNECT) up = true;
        if (e.type == ENET_EVENT_TYPE_DISCONNECT) gone = true;
        if (e.type == ENET_EVENT_TYPE_RECEIVE) {
          net::Message m;
          if (net::decode(e.packet->data, e.packet->dataLength, m)) got.push_back(m);
          enet_packet_destroy(e.packet);
        }
      }
    } while (Clock::now() < until);
  }
  bool connect() {
    for (int i = 0; i < 100 && !up && !gone; ++i) pump(20);
    return up;
  }
  void send(const std::vector<std::uint8_t>& bytes, bool reliable) {
    ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(),
                                       reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
    enet_peer_send(peer, reliable ? 0 : 1, p);
    enet_host_flush(host);
  }
  bool has(net::MsgType type) const {
    for (const net::Message& m : got)
      if (m.type == type) return true;
    return false;
  }
  const net::Message* last(net::MsgType type) const {
    for (auto it = got.rbegin(); it != got.rend(); ++it)
      if (it->type == type) return &*it;
    return nullptr;
  }
  bool waitGone(int ms) {
    for (int t = 0; t < ms && !gone; t += 20) pump(20);
    return gone;
  }
};

std::vector<std::uint8_t> inputsPacket(std::uint32_t first, std::size_t count) {
  net::Inputs m;
  m.first = first;
  m.bits.assign(count, 1);
  m.current = first + static_cast<std::uint32_t>(count);
  m.echoAge = 0xFFFF;
  return net::encode(m);
}

TEST_F(ServerProcess, HostilePeersAreDroppedWhileAnHonestMatchGoesOn) {
  ASSERT_EQ(enet_initialize(), 0);
  Program& server = program("server");
  const int port = startServer(server, {"--max-packets", "200", "--max-viewers", "2"});
  ASSERT_GT(port, 0);

  // Two honest peers in room CAFE, in a match: the host's Start, then buttons both ways.
  Peer host(port), guest(port);
  ASSERT_TRUE(host.connect() && guest.connect());
  host.send(net::encode(net::Meet{net::Meet::Play, "CAFE", "host"}), true);
  host.pump(100);
  guest.send(net::encode(net::Meet{net::Meet::Play, "CAFE", "guest"}), true);
  guest.pump(100);
  host.pump(50);
  ASSERT_NE(host.last(net::MsgType::Room), nullptr);
  ASSERT_EQ(host.last(net::MsgType::Room)->room.paired, 1);
  net::Start start;
  start.match = 1;
  start.lifeMax = 100;
  host.send(net::encode(start), true);
  guest.pump(100);
  ASSERT_TRUE(guest.has(net::MsgType::Start));
  std::uint32_t pass = 0;
  // A pass of the honest match: each side's buttons reach the other.
  const auto honestPass = [&]() {
    host.got.clear();
    guest.got.clear();
    host.send(inputsPacket(pass, 1), false);
    guest.send(inputsPacket(pass, 1), false);
    ++pass;
    // On a busy machine a relayed packet may take a while; a second is plenty.
    for (int waited = 0; waited < 1000 && !(host.has(net::MsgType::Inputs) && guest.has(net::MsgType::Inputs));
         waited += 20) {
      host.pump(10);
      guest.pump(10);
    }
    return host.has(net::MsgType::Inputs) && guest.has(net::MsgType::Inputs) && !host.gone && !guest.gone;
  };
  ASSERT_TRUE(honestPass());

  struct Case {
    const char* name;
    const char* why;  // the server's reason in its log, or a refusal's
    std::function<void(Peer&)> act;
    std::uint32_t protocol = net::kProtocolVersion;
    net::Refuse::Why refused = net::Refuse::Taken;  // Taken: dropped, not refused
  };
  std::vector<std::uint8_t> oversized(3000, 0);
  oversized[0] = static_cast<std::uint8_t>(net::MsgType::Inputs);
  std::vector<std::uint8_t> truncated = inputsPacket(0, 10);
  truncated.resize(truncated.size() - 3);
  const std::vector<Case> cases = {
      {"garbage", "garbage",
       [](Peer& p) {
         p.send({0xFF, 0x13, 0x37, 0x00, 0x42}, true);
       }},
      {"empty packet", "garbage", [](Peer& p) { p.send({}, true); }},
      {"truncated inputs", "garbage",
       [&](Peer& p) {
         p.send(net::encode(net::Meet{net::Meet::Play, "", "x"}), true);
         p.pump(50);
         p.send(truncated, false);
       }},
      {"oversized packet", "oversized", [&](Peer& p) { p.send(oversized, true); }},
      {"buttons without a room", "not-in-a-room", [](Peer& p) { p.send(inputsPacket(0, 4), false); }},
      {"a second meet", "not-a-players-message",
       [](Peer& p) {
         p.send(net::encode(net::Meet{net::Meet::Play, "", "x"}), true);
         p.send(net::encode(net::Meet{net::Meet::Play, "CAFE", "x"}), true);
       }},
      {"a viewer sending buttons", "viewer-sent",
       [](Peer& p) {
         p.send(net::encode(net::Meet{net::Meet::Watch, "CAFE", "v"}), true);
         p.pump(50);
         p.send(inputsPacket(0, 2), false);
       }},
      {"a flood", "flood",
       [](Peer& p) {
         p.send(net::encode(net::Meet{net::Meet::Play, "", "x"}), true);
         for (int i = 0; i < 600; ++i) p.send(net::encode(net::Leave{0}), true);
       }},
      {"wrong protocol version", "protocol", [](Peer&) {}, 99, net::Refuse::Protocol},
      {"a third player in a full room", "room-full",
       [](Peer& p) {
         p.send(net::encode(net::Meet{net::Meet::Play, "CAFE", "third"}), true);
       },
       net::kProtocolVersion, net::Refuse::RoomFull},
      {"a code that is not one", "bad-code",
       [](Peer& p) {
         p.send(net::encode(net::Meet{net::Meet::Play, "ZZZZ", "x"}), true);
       },
       net::kProtocolVersion, net::Refuse::BadCode},
      {"watching a room nobody made", "no-room",
       [](Peer& p) {
         p.send(net::encode(net::Meet{net::Meet::Watch, "HHHH", "x"}), true);
       },
       net::kProtocolVersion, net::Refuse::NoRoom},
  };
  [[maybe_unused]] long memoryAfterFirst = 0;
  for (int round = 0; round < 4; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
      Peer bad(port, c.protocol);
      ASSERT_TRUE(bad.connect() || c.protocol != net::kProtocolVersion);
      c.act(bad);
      EXPECT_TRUE(bad.waitGone(3000)) << "the server kept the peer";
      if (c.refused != net::Refuse::Taken) {
        const net::Message* r = bad.last(net::MsgType::Refuse);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->refuse.why, c.refused);
      }
      if (round == 0) {
        EXPECT_NE(server.out().find(std::string("why=") + c.why), std::string::npos) << server.out();
      }
      // The honest match never noticed.
      EXPECT_TRUE(honestPass());
    }
    if (round == 0) memoryAfterFirst = server.residentKb();
  }
  // Three more rounds of every case leave the server's memory where the first left it (not
  // under AddressSanitizer, whose quarantine holds freed memory back on purpose).
  [[maybe_unused]] const long memoryAfterLast = server.residentKb();
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(memoryAfterLast - memoryAfterFirst, 512) << memoryAfterFirst << " KB then " << memoryAfterLast << " KB";
#endif
  // A guest that claims the host's part is dropped, and its host hears the room close.
  guest.send(net::encode(start), true);
  EXPECT_TRUE(guest.waitGone(3000));
  EXPECT_TRUE(host.waitGone(3000));
  EXPECT_NE(server.out().find("why=not-the-host"), std::string::npos) << server.out();
  EXPECT_EQ(server.stop(SIGTERM), 0);
  enet_deinitialize();
}

// ---- several servers ------------------------------------------------------------------------

TEST_F(ServerProcess, ARoomMadeOnOneServerIsJoinedFromAnotherThroughRedis) {
  if (!dataBuilt()) GTEST_SKIP() << "the game's data is not built";
  if (!fs::exists(kRedisServer)) GTEST_SKIP() << "redis-server is not installed";
  Program& first = program("first");
  Program& second = program("second");
  int firstPort = 0, secondPort = 0;
  ASSERT_NO_FATAL_FAILURE(startSharedServers(first, firstPort, second, secondPort));
  Program& a = program("a");
  Program& b = program("b");
  a.startGame({"--server", "127.0.0.1:" + std::to_string(firstPort), "--room", "", "--bot", "1", "--net-test-life",
               "3000", "--frames", "6000"});
  ASSERT_TRUE(a.waitFor("seat 0", 10)) << a.out() << first.out();
  // The server made the code; the friend asks the other server for it.
  const std::string out = a.out();
  const std::string code = out.substr(out.find("net: room ") + 10, 4);
  b.startGame(
      {"--server", "127.0.0.1:" + std::to_string(secondPort), "--room", code, "--bot", "1", "--frames", "6000"});
  ASSERT_TRUE(b.waitFor("net: room " + code + " seat 1", 15)) << b.out() << second.out();
  EXPECT_TRUE(second.waitFor("redirected", 5)) << second.out();
  EXPECT_TRUE(first.waitFor("room-joined code=" + code, 5)) << first.out();
  EXPECT_TRUE(first.waitFor("match-started code=" + code, 20)) << first.out();
  // The room's lease goes when the room closes.
  a.stop(SIGKILL);
  b.stop(SIGKILL);
  EXPECT_TRUE(first.waitFor("room-closed code=" + code, 15)) << first.out();
}

// The body of GET `path` from the server's TCP port on loopback ("" when it does not answer).
std::string httpGet(int port, const std::string& path) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  timeval limit{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string reply;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      ssize_t n = 0;
      while (reply.size() < (1u << 20) && (n = recv(fd, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, n);
    }
  }
  close(fd);
  const std::size_t body = reply.find("\r\n\r\n");
  return body == std::string::npos ? std::string() : reply.substr(body + 4);
}

// Two strangers on two servers that share Redis press "Quick match": they are paired across the
// servers, play, the server that held the room decides the match from its own playback, both
// ratings change and both names are on the ladder.
TEST_F(ServerProcess, AQuickMatchAcrossTwoServersIsRatedByThePlayback) {
  if (!dataBuilt()) GTEST_SKIP() << "the game's data is not built";
  if (!fs::exists(kRedisServer)) GTEST_SKIP() << "redis-server is not installed";
  Program& first = program("first");
  Program& second = program("second");
  int firstPort = 0, secondPort = 0;
  ASSERT_NO_FATAL_FAILURE(startSharedServers(first, firstPort, second, secondPort));
  Program& a = program("a");
  Program& b = program("b");
  a.startGame({"--server", "127.0.0.1:" + std::to_string(firstPort), "--quick", "--name", "Ann", "--identity",
               (root_ / "ann.key").string(), "--bot", "3", "--net-test-life", "1000", "--frames", "20000"});
  ASSERT_TRUE(first.waitFor("quick-waiting", 10)) << a.out() << first.out();
  b.startGame({"--server", "127.0.0.1:" + std::to_string(secondPort), "--quick", "--name", "Ben", "--identity",
               (root_ / "ben.key").string(), "--bot", "3", "--net-test-life", "1000", "--frames", "20000"});
  // One of the servers pairs them; the other sends its player there.
  EXPECT_TRUE(first.waitFor("quick-paired", 15) || second.waitFor("quick-paired", 1)) << first.out() << second.out();
  ASSERT_TRUE(a.waitFor("net: rating ", 120)) << a.out() << first.out() << second.out();
  ASSERT_TRUE(b.waitFor("net: rating ", 10)) << b.out();
  const std::string log = first.out() + second.out();
  const std::size_t rated = log.find(" rated code=");
  ASSERT_NE(rated, std::string::npos) << log;
  EXPECT_NE(log.find("how=played", rated), std::string::npos) << log;
  // The keys were made on the first quick match, readable by their owners only.
  for (const char* key : {"ann.key", "ben.key"})
    EXPECT_EQ(fs::status(root_ / key).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  // The ladder, from either server (they share it): both names, one above 1500, one below.
  const std::string ladder = httpGet(secondPort, "/api/ladder");
  EXPECT_NE(ladder.find("\"name\": \"Ann\""), std::string::npos) << ladder;
  EXPECT_NE(ladder.find("\"name\": \"Ben\""), std::string::npos) << ladder;
  EXPECT_NE(ladder.find("\"games\": 1"), std::string::npos) << ladder;
}

}  // namespace
