// The match server's TCP side as a real program on loopback, on the real clock (these tests take
// real time): a desktop game over UDP plays a whole match against one that comes over a
// WebSocket (through the tests' bridge), with a viewer over a WebSocket, while a table of
// hostile HTTP and WebSocket inputs is refused each with its reason; all four replays are one
// file, which the server also serves; the server's memory stays flat. The same over TLS with a
// certificate the test makes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "net/protocol.h"
#include "process_support.h"

namespace {

using process_test::Clock;
using process_test::readFile;
namespace fs = std::filesystem;

struct Program : process_test::Program {
  void startGame(const std::vector<std::string>& options) {
    std::vector<std::string> o = {"--net-loopback-only"};
    o.insert(o.end(), options.begin(), options.end());
    process_test::Program::startGame(o);
  }
  // The number after `text` in the output (the port a program printed).
  int numberAfter(const std::string& text) const {
    const std::string o = out();
    const std::size_t at = o.find(text);
    return at == std::string::npos ? 0 : std::atoi(o.c_str() + at + text.size());
  }
};

std::string binary(const char* name) { return std::string(KUBELO_BINARY_DIR) + "/" + name; }
bool dataBuilt() { return fs::exists(fs::path(KUBELO_BINARY_DIR) / "dat" / "kubelo_a.pak"); }

// ---- a raw TCP client: exactly the bytes a test wants, hostile ones included -----------------

struct Tcp {
  int fd = -1;
  explicit Tcp(int port) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~Tcp() {
    if (fd >= 0) ::close(fd);
  }
  Tcp(const Tcp&) = delete;
  Tcp& operator=(const Tcp&) = delete;
  bool write(const std::string& bytes) {
    return fd >= 0 && ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Reads what arrives for up to `ms` (or until `enough` bytes or the end); false once the
  // server has closed the connection.
  bool read(std::string& into, int ms, std::size_t enough = SIZE_MAX) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until && into.size() < enough) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      char buffer[8192];
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      into.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  // Whether the server closes the connection within `ms` (whatever it says first).
  bool closedWithin(int ms) {
    std::string ignored;
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until)
      if (!read(ignored, 50)) return true;
    return false;
  }
};

// An HTTP/1.1 request as written, and the answer's status line and body.
struct Answer {
  int status = 0;
  std::string headers, body;
};
Answer request(int port, const std::string& head) {
  Tcp t(port);
  t.write(head);
  std::string all;
  t.read(all, 3000);
  Answer a;
  const std::size_t end = all.find("\r\n\r\n");
  if (all.rfind("HTTP/1.1 ", 0) == 0) a.status = std::atoi(all.c_str() + 9);
  a.headers = all.substr(0, end);
  if (end != std::string::npos) a.body = all.substr(end + 4);
  return a;
}
Answer get(int port, const std::string& path) {
  return request(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

// A client frame: FIN and `opcode`, masked as a client must.
std::string frame(const std::string& payload, int opcode = 2, bool fin = true) {
  std::string f;
  f += static_cast<char>((fin ? 0x80 : 0) | opcode);
  const std::size_t n = payload.size();
  if (n < 126) {
    f += static_cast<char>(0x80 | n);
  } else {
    f += static_cast<char>(0x80 | 126);
    f += static_cast<char>(n >> 8);
    f += static_cast<char>(n & 0xFF);
  }
  const char mask[4] = {0x11, 0x22, 0x33, 0x44};
  f.append(mask, 4);
  for (std::size_t i = 0; i < n; ++i) f += static_cast<char>(payload[i] ^ mask[i % 4]);
  return f;
}
std::string bytes(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// A WebSocket opened by hand; `extra` adds header lines.
struct Socket : Tcp {
  bool open = false;
  std::string rest;  // what came after the handshake's answer
  Socket(int port, const std::string& target = "/ws?protocol=" + std::to_string(net::kProtocolVersion),
         const std::string& extra = "")
      : Tcp(port) {
    write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" +
          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
          "Sec-WebSocket-Protocol: kubelo\r\n" + extra + "\r\n");
    std::string answer;
    const auto until = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < until && answer.find("\r\n\r\n") == std::string::npos)
      if (!read(answer, 50)) break;
    const std::size_t end = answer.find("\r\n\r\n");
    open = answer.rfind("HTTP/1.1 101", 0) == 0 && end != std::string::npos;
    if (end != std::string::npos) rest = answer.substr(end + 4);
  }
  void send(const std::vector<std::uint8_t>& message) { write(frame(bytes(message))); }
  // The binary messages the server sent within `ms`, decoded.
  std::vector<net::Message> messages(int ms) {
    read(rest, ms);
    std::vector<net::Message> got;
    std::size_t at = 0;
    while (rest.size() - at >= 2) {
      const auto b1 = static_cast<std::uint8_t>(rest[at + 1]);
      std::size_t n = b1 & 0x7F, head = 2;
      if (n == 126) {
        if (rest.size() - at < 4) break;
        n = static_cast<std::uint8_t>(rest[at + 2]) << 8 | static_cast<std::uint8_t>(rest[at + 3]);
        head = 4;
      }
      if (rest.size() - at < head + n) break;
      net::Message m;
      if ((rest[at] & 0x0F) == 2 && net::decode(reinterpret_cast<const std::uint8_t*>(rest.data() + at + head), n, m))
        got.push_back(m);
      at += head + n;
    }
    rest.erase(0, at);
    return got;
  }
};

// ---- the server, the games and the bridge ------------------------------------------------------

class WebServerProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) / ("kubelo-web-server-" + std::to_string(getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    // The browser build as the server serves it, a secret beside it and a link out of it.
    site_ = root_ / "site";
    fs::create_directories(site_ / "dat");
    const auto write = [](const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; };
    write(site_ / "index.html", "<!doctype html><title>kubelo</title>");
    write(site_ / "kubelo.js", "console.log('kubelo');");
    write(site_ / "kubelo.wasm", std::string("\0asm\1\0\0\0", 8));
    write(site_ / "kubelo-page.css", "body{}");
    write(site_ / "icon.png", "\x89PNG\r\n\x1a\n");
    write(site_ / "site.webmanifest", "{}");
    write(site_ / "dat" / "kubelo_a.pak", std::string(100000, 'p'));
    write(root_ / "secret.txt", "the secret");
    fs::create_symlink(root_ / "secret.txt", site_ / "link-out.txt");
  }
  void TearDown() override {
    for (auto& p : owned_) p->stop(SIGKILL, 2);
    if (!HasFailure()) fs::remove_all(root_);
  }
  Program& program(const std::string& name) {
    owned_.push_back(std::make_unique<Program>());
    owned_.back()->dir = root_ / name;
    return *owned_.back();
  }
  int startServer(Program& server, std::vector<std::string> options) {
    std::vector<std::string> o = {
        "--port", "0", "--bind", "127.0.0.1", "--replays", (server.dir / "replays").string(), "--web", site_.string()};
    o.insert(o.end(), options.begin(), options.end());
    server.start(binary("kubelo-server"), o);
    EXPECT_TRUE(server.waitFor(" listening port=", 10)) << server.out() << readFile(server.dir / "err.txt");
    return server.numberAfter(" listening port=");
  }
  // A bridge carrying one game over a WebSocket to `url`; its UDP port.
  int startBridge(Program& bridge, const std::string& url) {
    bridge.start(binary("kubelo-web-client"), {"bridge", url});
    EXPECT_TRUE(bridge.waitFor("bridge: listening on ", 10)) << bridge.out();
    return bridge.numberAfter("bridge: listening on ");
  }
  // Both players', the viewer's and the server's replays of match 1 are the same file, which
  // checks ok, and the server serves it under its own name.
  void expectOneReplay(Program& server, const std::vector<Program*>& games, int port) {
    ASSERT_TRUE(server.waitFor("match-ended code=CAFE match=1 how=played", 30)) << server.out();
    const auto until = Clock::now() + std::chrono::seconds(10);
    const auto someMissing = [&] {
      for (Program* g : games)
        if (g->replays().empty()) return true;
      return false;
    };
    while (Clock::now() < until && someMissing()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<fs::path> kept = server.files(server.dir / "replays");
    ASSERT_EQ(kept.size(), 1u) << server.out();
    const std::string serverBytes = readFile(kept[0]);
    for (Program* g : games) {
      ASSERT_FALSE(g->replays().empty()) << g->out();
      EXPECT_EQ(readFile(g->replays()[0]), serverBytes) << g->dir;
    }
    EXPECT_NE(process_test::checkReplay(kept[0]).find(" ok"), std::string::npos);
    if (port > 0) {
      const Answer a = get(port, "/replays/" + kept[0].filename().string());
      EXPECT_EQ(a.status, 200);
      EXPECT_EQ(a.body, serverBytes);
    }
  }
  fs::path root_, site_;
  std::vector<std::unique_ptr<Program>> owned_;
};

TEST_F(WebServerProcess, CrossPlayGoesOnWhileHostileWebInputsAreRefused) {
  if (!dataBuilt()) GTEST_SKIP() << "the game's data is not built";
  Program& server = program("server");
  const int port = startServer(server, {"--max-per-address", "12", "--allow-origin", "https://friend.example"});
  ASSERT_GT(port, 0);
  const std::string wsUrl = "ws://127.0.0.1:" + std::to_string(port) + "/ws";

  // The honest match: the host over UDP, the guest over a WebSocket, a viewer over another.
  Program& a = program("a");
  Program& b = program("b");
  Program& viewer = program("viewer");
  Program& bridgeB = program("bridge-b");
  Program& bridgeViewer = program("bridge-viewer");
  a.startGame({"--server", "127.0.0.1:" + std::to_string(port), "--room", "cafe", "--bot", "3", "--net-test-life",
               "9000", "--frames", "30000"});
  ASSERT_TRUE(a.waitFor("net: room CAFE seat 0", 10)) << a.out() << server.out();
  const int bPort = startBridge(bridgeB, wsUrl);
  b.startGame({"--server", "127.0.0.1:" + std::to_string(bPort), "--room", "CAFE", "--bot", "2", "--frames", "30000"});
  ASSERT_TRUE(server.waitFor("match-started code=CAFE", 20)) << server.out() << b.out() << bridgeB.out();
  EXPECT_NE(server.out().find("room-joined code=CAFE peer=ws://127.0.0.1:"), std::string::npos) << server.out();
  const int viewerPort = startBridge(bridgeViewer, wsUrl);
  viewer.startGame({"--server", "127.0.0.1:" + std::to_string(viewerPort), "--watch", "CAFE", "--frames", "30000"});

  // The files of the folder, with their types.
  struct File {
    const char* path;
    const char* type;
    fs::path file;
  };
  for (const File& f : {File{"/", "text/html; charset=utf-8", site_ / "index.html"},
                        File{"/kubelo.wasm", "application/wasm", site_ / "kubelo.wasm"},
                        File{"/kubelo.js", "text/javascript; charset=utf-8", site_ / "kubelo.js"},
                        File{"/kubelo-page.css", "text/css; charset=utf-8", site_ / "kubelo-page.css"},
                        File{"/icon.png", "image/png", site_ / "icon.png"},
                        File{"/site.webmanifest", "application/manifest+json", site_ / "site.webmanifest"},
                        File{"/dat/kubelo_a.pak", "application/octet-stream", site_ / "dat" / "kubelo_a.pak"},
                        File{"/?room=CAFE", "text/html; charset=utf-8", site_ / "index.html"}}) {
    SCOPED_TRACE(f.path);
    const Answer answer = get(port, f.path);
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.headers.find(std::string("content-type: ") + f.type), std::string::npos) << answer.headers;
    EXPECT_EQ(answer.body, readFile(f.file));
  }

  // The hostile inputs: each is refused (an error status, or the connection closed) with its
  // reason in the log, and never shows what lies outside the folder.
  struct Case {
    const char* name;
    const char* logged;  // what the server's log says of it (nullptr: one of several lines)
    std::function<bool()> refused;
  };
  const auto notFound = [&](const std::string& path) {
    return [port, path] {
      const Answer answer = get(port, path);
      return answer.status == 404 && answer.body.find("secret") == std::string::npos && answer.body.size() < 1024;
    };
  };
  const auto closes = [&](const std::string& sent, int ms) {
    return [port, sent, ms] {
      Tcp t(port);
      t.write(sent);
      return t.closedWithin(ms);
    };
  };
  // Sends `message` over a fresh WebSocket; true once the server has closed it.
  const auto socketDropped = [&](const std::string& raw, int ms = 3000) {
    return [port, raw, ms] {
      Socket s(port);
      if (!s.open) return false;
      s.write(raw);
      return s.closedWithin(ms);
    };
  };
  std::vector<std::uint8_t> truncated = net::encode(net::Meet{net::Meet::Play, "CAFE", "someone"});
  truncated.resize(truncated.size() - 2);
  const std::string meet = bytes(net::encode(net::Meet{net::Meet::Play, "", "x"}));
  const std::string leave = bytes(net::encode(net::Leave{0}));
  const std::vector<Case> cases = {
      {"dot-dot", "why=not-found", notFound("/../secret.txt")},
      {"dot-dot deeper", "why=not-found", notFound("/dat/../../secret.txt")},
      {"encoded dot-dot", "why=not-found", notFound("/%2e%2e/secret.txt")},
      {"encoded slash", "why=not-found", notFound("/..%2fsecret.txt")},
      {"encoded twice", "why=bad-path", notFound("/%252e%252e/secret.txt")},
      {"absolute path", "why=not-found", notFound("/etc/passwd")},
      {"double slash", "why=not-found", notFound("//etc/passwd")},
      {"absolute URL", "why=incomplete-handshake",
       closes("GET http://127.0.0.1/../secret.txt HTTP/1.1\r\nHost: x\r\n\r\n", 3000)},
      {"a link out", "why=not-found", notFound("/link-out.txt")},
      {"a folder", "why=not-found", notFound("/dat/")},
      {"a hidden name", "why=bad-path", notFound("/.hidden")},
      {"a long path", "why=bad-path", notFound("/" + std::string(600, 'a'))},
      {"a replay name that is a path", "why=bad-replay-name", notFound("/replays/dat%2fkubelo_a.pak")},
      {"a replay name that climbs", "why=not-found", notFound("/replays/..%2f..%2fsecret.txt")},
      {"a replay name of another's", "why=bad-replay-name", notFound("/replays/secret.txt")},
      {"a replay name that is absolute", "why=bad-replay-name", notFound("/replays//etc/passwd")},
      {"an overlong request", "why=incomplete-handshake",
       closes("GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", 3000)},
      {"a post", "why=method",
       [&] {
         return request(port, "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello")
                    .status == 405;
       }},
      {"garbage instead of a request", "why=incomplete-handshake",
       closes(std::string("\x16\x03\x01\x02\x00\x01", 6), 3000)},
      {"a request that never ends", "why=handshake-timeout", closes("GET / HTTP/1.1\r\nHost: x\r\n", 7000)},
      {"a socket on another path", "why=bad-path",
       [&] {
         Socket s(port, "/other?protocol=" + std::to_string(net::kProtocolVersion));
         return !s.open;
       }},
      {"a socket from a foreign page", "why=origin",
       [&] {
         Socket s(port, "/ws?protocol=" + std::to_string(net::kProtocolVersion), "Origin: https://evil.example\r\n");
         return !s.open;
       }},
      {"a text message", "why=text-message", socketDropped(frame(leave, 1))},
      {"an oversized message", "why=oversized", socketDropped(frame(std::string(3000, '\x06')))},
      {"a message in a hundred pieces", "why=fragmented",
       [&] {
         Socket s(port);
         std::string pieces = frame(std::string(1, meet[0]), 2, false);
         for (int i = 0; i < 100; ++i) pieces += frame("", 0, false);
         s.write(pieces);
         return s.open && s.closedWithin(3000);
       }},
      {"a truncated message", "why=garbage", socketDropped(frame(bytes(truncated)))},
      {"buttons before a room", "why=not-in-a-room",
       [&] {
         Socket s(port);
         net::Inputs in;
         in.bits = {1};
         s.send(net::encode(in));
         return s.open && s.closedWithin(3000);
       }},
      {"a flood", "why=flood",
       [&] {
         Socket s(port);
         std::string many = frame(meet);
         for (int i = 0; i < 600; ++i) many += frame(leave);
         s.write(many);
         return s.open && s.closedWithin(3000);
       }},
      // Frames the library cannot read: it closes the connection after its close handshake's
      // wait, unless the wait for a Meet ends it first.
      {"garbage after the handshake", nullptr, socketDropped(std::string(64, '\xff'), 6000)},
      {"a frame cut short", "disconnected peer=ws://",
       [&] {
         Socket s(port);
         s.write(frame(std::string(100, 'x')).substr(0, 30));
         ::shutdown(s.fd, SHUT_WR);
         return s.open && s.closedWithin(3000);
       }},
      {"another protocol", "why=protocol",
       [&] {
         Socket s(port, "/ws?protocol=99");
         const std::vector<net::Message> got = s.messages(1000);
         return s.open && !got.empty() && got[0].type == net::MsgType::Refuse &&
                got[0].refuse.why == net::Refuse::Protocol && s.closedWithin(3000);
       }},
      {"a third player", "why=room-full",
       [&] {
         Socket s(port);
         s.send(net::encode(net::Meet{net::Meet::Play, "CAFE", "third"}));
         const std::vector<net::Message> got = s.messages(1000);
         return !got.empty() && got[0].refuse.why == net::Refuse::RoomFull && s.closedWithin(3000);
       }},
      {"too many connections", "why=too-many-connections",
       [&] {
         std::vector<std::unique_ptr<Tcp>> idle;
         idle.reserve(12);
         for (int i = 0; i < 12; ++i) idle.push_back(std::make_unique<Tcp>(port));
         std::this_thread::sleep_for(std::chrono::milliseconds(200));
         Tcp extra(port);
         const bool refused = extra.closedWithin(1000);
         // The next case finds the address's connections ended.
         idle.clear();
         std::this_thread::sleep_for(std::chrono::milliseconds(300));
         return refused;
       }},
  };
  long memoryAfterFirst = 0;
  const int rounds = 3;
  for (int round = 0; round < rounds; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
      EXPECT_TRUE(c.refused());
      if (round == 0 && c.logged) {
        EXPECT_TRUE(server.waitFor(c.logged, 3)) << server.out();
      }
    }
    if (round == 0) memoryAfterFirst = server.residentKb();
    // The honest match never noticed.
    EXPECT_EQ(a.out().find("net: disconnected"), std::string::npos) << a.out();
    EXPECT_EQ(b.out().find("net: disconnected"), std::string::npos) << b.out();
  }
  // All of it happened while the honest players were in their room (playing match 1, or the
  // next one after their vote).
  EXPECT_EQ(server.out().find("room-closed code=CAFE"), std::string::npos) << server.out();
  // Each refusal is one line, with nothing the peer sent that is not printable.
  for (char c : server.out()) EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F));
  [[maybe_unused]] const long memoryAfterLast = server.residentKb();
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(memoryAfterLast - memoryAfterFirst, 1024) << memoryAfterFirst << " KB then " << memoryAfterLast << " KB";
#endif

  ASSERT_TRUE(a.waitFor("net: match 1 over", 150)) << a.out() << server.out();
  ASSERT_TRUE(b.waitFor("net: match 1 over", 10)) << b.out();
  ASSERT_TRUE(viewer.waitFor("net: match 1 over", 30)) << viewer.out();
  expectOneReplay(server, {&a, &b, &viewer}, port);
  for (Program* p : {&a, &b, &viewer, &bridgeB, &bridgeViewer}) p->stop(SIGKILL, 2);
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST_F(WebServerProcess, SecureWebSocketsAndHttpsWithACertificateTheTestMakes) {
  if (!dataBuilt()) GTEST_SKIP() << "the game's data is not built";
  if (!fs::exists("/usr/bin/openssl")) GTEST_SKIP() << "openssl is not installed";
  const fs::path cert = root_ / "cert.pem", key = root_ / "key.pem";
  const std::string make =
      "/usr/bin/openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
      "-subj /CN=localhost -days 2 -keyout '" +
      key.string() + "' -out '" + cert.string() + "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  Program& server = program("server");
  const int port = startServer(server, {"--tls-cert", cert.string(), "--tls-key", key.string()});
  ASSERT_GT(port, 0);
  EXPECT_NE(server.out().find("tls=yes"), std::string::npos);
  const std::string https = "https://127.0.0.1:" + std::to_string(port);

  // The page over HTTPS; plain HTTP on the same port is refused.
  Program& fetch = program("fetch");
  fetch.start(binary("kubelo-web-client"), {"get", https + "/kubelo.wasm", (root_ / "got.wasm").string()});
  EXPECT_TRUE(fetch.waitFor("status 200 type application/wasm", 10)) << fetch.out();
  EXPECT_EQ(readFile(root_ / "got.wasm"), readFile(site_ / "kubelo.wasm"));
  {
    Tcp plain(port);
    plain.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(plain.closedWithin(5000));
    EXPECT_TRUE(server.waitFor("why=incomplete-handshake", 3)) << server.out();
  }

  // A short match: the host over UDP, the guest over a secure WebSocket.
  Program& a = program("a");
  Program& b = program("b");
  Program& bridge = program("bridge");
  a.startGame({"--server", "127.0.0.1:" + std::to_string(port), "--room", "CAFE", "--bot", "3", "--net-test-life",
               "3000", "--frames", "20000"});
  ASSERT_TRUE(a.waitFor("net: room CAFE seat 0", 10)) << a.out() << server.out();
  const int bPort = startBridge(bridge, "wss://127.0.0.1:" + std::to_string(port) + "/ws");
  b.startGame({"--server", "127.0.0.1:" + std::to_string(bPort), "--room", "CAFE", "--bot", "2", "--frames", "20000"});
  ASSERT_TRUE(server.waitFor("room-joined code=CAFE peer=wss://127.0.0.1:", 15)) << server.out() << bridge.out();
  ASSERT_TRUE(a.waitFor("net: match 1 over", 120)) << a.out() << server.out();
  ASSERT_TRUE(b.waitFor("net: match 1 over", 10)) << b.out();
  expectOneReplay(server, {&a, &b}, 0);
  for (Program* p : {&a, &b, &bridge}) p->stop(SIGKILL, 2);
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

}  // namespace
