// The match server's web side without a network: request paths against a folder of files
// (nothing outside it, whatever the path), the names of the server's replays, content types;
// and WebSocket peers as the library hands over their connections and message pieces, driven
// into the real match server: messages put together, hostile ones dropping their peer with a
// reason, buttons left out for a peer that does not read, connections per address and the
// handshake's deadline.
#include "net/server/web_peers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "net/protocol.h"
#include "net/server/match_server.h"
#include "net/server/registry.h"
#include "net/server/server_log.h"
#include "net/server/web_files.h"

namespace {

namespace fs = std::filesystem;

// ---- paths and files -------------------------------------------------------------------------

TEST(WebFiles, RequestPathsAreCheckedBeforeAnyLookUp) {
  struct Case {
    const char* path;
    const char* relative;  // nullptr: refused
  };
  const std::string longPath = "/" + std::string(server::kMaxWebPath, 'a');
  const Case cases[] = {
      {"/", ""},
      {"/index.html", "index.html"},
      {"/dat/kubelo_a.pak", "dat/kubelo_a.pak"},
      {"/dat/", "dat/"},
      {"", nullptr},
      {"index.html", nullptr},
      {"/../secret.txt", nullptr},
      {"/dat/../../secret.txt", nullptr},
      {"/./index.html", nullptr},
      {"/..", nullptr},
      {"/%2e%2e/secret.txt", nullptr},
      {"/%252e%252e/secret.txt", nullptr},
      {"/..%2fsecret.txt", nullptr},
      {"//etc/passwd", nullptr},
      {"/dat//kubelo_a.pak", nullptr},
      {"/.hidden", nullptr},
      {"/dat/.git/config", nullptr},
      {"/..\\secret.txt", nullptr},
      {"/c:/windows", nullptr},
      {"/index.html\n", nullptr},
      {"/a\x7f", nullptr},
      {longPath.c_str(), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string relative = "unchanged";
    const bool ok = server::cleanWebPath(c.path, relative);
    EXPECT_EQ(ok, c.relative != nullptr);
    if (ok && c.relative) {
      EXPECT_EQ(relative, c.relative);
    }
  }
  // A path with a NUL inside is refused too.
  std::string relative;
  EXPECT_FALSE(server::cleanWebPath(std::string_view("/index.html\0.png", 16), relative));
}

TEST(WebFiles, AFolderServesItsOwnFilesOnly) {
  const fs::path root = fs::path(::testing::TempDir()) / ("kubelo-web-files-" + std::to_string(getpid()));
  fs::remove_all(root);
  const fs::path site = root / "site";
  fs::create_directories(site / "dat" / "deeper");
  fs::create_directories(site / ".git");
  const auto write = [](const fs::path& p, const std::string& text) { std::ofstream(p) << text; };
  write(site / "index.html", "<html>");
  write(site / "kubelo.wasm", "wasm");
  write(site / "dat" / "kubelo_a.pak", "pak");
  write(site / "dat" / "deeper" / "index.html", "deeper");
  write(site / ".hidden", "hidden");
  write(site / ".git" / "config", "git");
  write(root / "secret.txt", "secret");
  fs::create_symlink(root / "secret.txt", site / "link-out.txt");
  fs::create_symlink(root, site / "dir-out");
  fs::create_symlink(site / "kubelo.wasm", site / "link-in.wasm");

  server::WebFolder folder(site.string());
  const std::string realSite = fs::canonical(site).string();
  const auto find = [&](const char* path, server::WebMiss& why) { return folder.find(path, 0, why); };
  server::WebMiss why = server::WebMiss::None;
  EXPECT_EQ(find("/", why), realSite + "/index.html");
  EXPECT_EQ(find("/kubelo.wasm", why), realSite + "/kubelo.wasm");
  EXPECT_EQ(find("/dat/kubelo_a.pak", why), realSite + "/dat/kubelo_a.pak");
  EXPECT_EQ(find("/dat/deeper/", why), realSite + "/dat/deeper/index.html");
  // A link to a file inside the folder is that file.
  EXPECT_EQ(find("/link-in.wasm", why), realSite + "/kubelo.wasm");
  EXPECT_EQ(why, server::WebMiss::None);
  struct Miss {
    const char* path;
    server::WebMiss why;
  };
  const Miss misses[] = {
      {"/dat/", server::WebMiss::NotFound},  // a folder without index.html: no listing
      {"/dat", server::WebMiss::NotFound},
      {"/secret.txt", server::WebMiss::NotFound},
      {"/link-out.txt", server::WebMiss::NotFound},
      {"/dir-out/secret.txt", server::WebMiss::NotFound},
      {"/.hidden", server::WebMiss::BadPath},
      {"/.git/config", server::WebMiss::BadPath},
      {"/../secret.txt", server::WebMiss::BadPath},
      {"/dat/../../secret.txt", server::WebMiss::BadPath},
      {"/%2e%2e/secret.txt", server::WebMiss::BadPath},
      {"//secret.txt", server::WebMiss::BadPath},
  };
  for (const Miss& m : misses) {
    SCOPED_TRACE(m.path);
    EXPECT_EQ(find(m.path, why), "");
    EXPECT_EQ(why, m.why);
  }
  // A file added later is found once the list is made again (a miss, a few seconds on).
  write(site / "added.js", "js");
  EXPECT_EQ(folder.find("/added.js", 10000, why), realSite + "/added.js");
  fs::remove_all(root);
}

TEST(WebFiles, ReplayNamesAndContentTypes) {
  EXPECT_TRUE(server::isServerReplayName("20260501-120000-000001-versus-server.kbr"));
  EXPECT_TRUE(server::isServerReplayName("20260501-120000-1234567-versus-server.kbr"));
  for (const char* name :
       {"", "../20260501-120000-000001-versus-server.kbr", "/etc/passwd", "20260501-120000-000001-versus-server.kbr/..",
        "2026050-120000-000001-versus-server.kbr", "20260501_120000-000001-versus-server.kbr",
        "20260501-120000-00001-versus-server.kbr", "20260501-120000-000001-versus-server.kbr.txt",
        "x0260501-120000-000001-versus-server.kbr", "20260501-120000-00000/-versus-server.kbr"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(server::isServerReplayName(name));
  }
  struct Type {
    const char* path;
    const char* type;
  };
  for (const Type& t :
       {Type{"index.html", "text/html; charset=utf-8"}, Type{"kubelo.wasm", "application/wasm"},
        Type{"kubelo.js", "text/javascript; charset=utf-8"}, Type{"a/b.css", "text/css; charset=utf-8"},
        Type{"icon.png", "image/png"}, Type{"x.json", "application/json"},
        Type{"site.webmanifest", "application/manifest+json"}, Type{"dat/kubelo_a.pak", "application/octet-stream"},
        Type{"noextension", "application/octet-stream"}}) {
    SCOPED_TRACE(t.path);
    EXPECT_STREQ(server::contentType(t.path), t.type);
  }
}

// ---- WebSocket peers -----------------------------------------------------------------------

// The library's side, as the tests play it: what it was asked to write and to end.
struct Carrier final : server::WebCarrier {
  std::set<const void*> writes, killed;
  void wantWrite(const void* c) override { writes.insert(c); }
  void kill(const void* c) override { killed.insert(c); }
};

class WebPeersTest : public ::testing::Test {
 protected:
  struct Io final : server::ServerIo {
    server::WebPeers* web = nullptr;
    void send(server::PeerId id, const std::uint8_t* d, std::size_t n, bool r) override { web->send(id, d, n, r); }
    void close(server::PeerId id, bool now) override { web->close(id, now); }
    bool backedUp(server::PeerId id) override { return web->backedUp(id); }
  };

  WebPeersTest() : logFile_(std::tmpfile()), log_(server::Log::Format::Text, logFile_) {
    limits_.perAddress = 3;
    limits_.maxQueued = 64 * 1024;
    web_ = std::make_unique<server::WebPeers>(limits_, carrier_, log_, nextId_);
    io_.web = web_.get();
    matches_ = std::make_unique<server::MatchServer>(server::ServerConfig{}, io_, registry_, log_);
    web_->attach(*matches_);
  }
  ~WebPeersTest() override {
    matches_.reset();
    std::fclose(logFile_);
  }
  std::string log() {
    std::fflush(logFile_);
    std::rewind(logFile_);
    std::string text;
    char line[512];
    while (std::fgets(line, sizeof line, logFile_)) text += line;
    std::fseek(logFile_, 0, SEEK_END);
    return text;
  }
  // A connection of `key` from `ip`, its WebSocket open.
  void open(const void* key, const std::string& ip = "127.0.1.1") {
    ASSERT_TRUE(web_->admit(ip, 4000));
    web_->opened(key, ip, 4000, now_);
    web_->requested(key);
    web_->established(key, net::kProtocolVersion, false, now_);
  }
  // A whole message in `pieces` pieces.
  void message(const void* key, const std::vector<std::uint8_t>& bytes, std::size_t pieces = 1, bool binary = true) {
    const std::size_t step = (bytes.size() + pieces - 1) / std::max<std::size_t>(pieces, 1);
    std::size_t at = 0;
    for (std::size_t i = 0; i < pieces; ++i) {
      const std::size_t n = std::min(step, bytes.size() - at);
      web_->piece(key, bytes.data() + at, n, i == 0, i + 1 == pieces, binary, now_);
      at += n;
    }
  }
  // Everything queued for `key`, decoded (and taken off the queue).
  std::vector<net::Message> drain(const void* key) {
    std::vector<net::Message> got;
    bool closeAfter = false;
    while (std::vector<std::uint8_t>* m = web_->next(key, closeAfter)) {
      net::Message decoded;
      EXPECT_TRUE(net::decode(m->data() + server::kWebHeadroom, m->size() - server::kWebHeadroom, decoded));
      got.push_back(decoded);
      web_->pop(key);
    }
    return got;
  }
  void meet(const void* key, const char* code) { message(key, net::encode(net::Meet{net::Meet::Play, code, "p"}), 3); }

  std::FILE* logFile_;
  server::Log log_;
  server::WebLimits limits_;
  Carrier carrier_;
  server::PeerId nextId_ = 0;
  std::unique_ptr<server::WebPeers> web_;
  Io io_;
  server::LocalRegistry registry_;
  std::unique_ptr<server::MatchServer> matches_;
  std::int64_t now_ = 1000;
  int keys_[64] = {};
};

TEST_F(WebPeersTest, HostileMessagesDropTheirPeerWithAReason) {
  std::vector<std::uint8_t> truncated = net::encode(net::Meet{net::Meet::Play, "CAFE", "someone"});
  truncated.resize(truncated.size() - 2);
  const std::vector<std::uint8_t> many(40, 0x0A);
  struct Case {
    const char* why;
    std::function<void(const void*)> act;
  };
  const std::vector<Case> cases = {
      {"text-message", [&](const void* k) { message(k, net::encode(net::Leave{0}), 1, false); }},
      {"oversized", [&](const void* k) { message(k, std::vector<std::uint8_t>(net::kMaxPacket + 1, 6), 4); }},
      {"fragmented", [&](const void* k) { message(k, many, many.size()); }},
      {"garbage", [&](const void* k) { message(k, {}); }},
      {"garbage", [&](const void* k) { message(k, truncated); }},
      {"not-in-a-room", [&](const void* k) { message(k, net::encode(net::Leave{0})); }},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].why);
    const void* key = &keys_[i];
    open(key);
    cases[i].act(key);
    EXPECT_EQ(carrier_.killed.count(key), 1u);
    EXPECT_NE(log().find(std::string("why=") + cases[i].why), std::string::npos) << log();
    // Whatever it sends afterwards is not read.
    message(key, net::encode(net::Meet{net::Meet::Play, "", "p"}));
    EXPECT_TRUE(drain(key).empty());
    web_->closed(key, now_);
  }
  EXPECT_EQ(matches_->peers(), 0u);
  EXPECT_EQ(web_->connections(), 0u);
  EXPECT_EQ(web_->addresses(), 0u);
}

TEST_F(WebPeersTest, APairMeetsAndButtonsAreLeftOutForAPeerThatDoesNotRead) {
  const void* host = &keys_[0];
  const void* guest = &keys_[1];
  open(host);
  open(guest, "127.0.1.2");
  meet(host, "CAFE");
  meet(guest, "CAFE");
  ASSERT_EQ(drain(host).back().type, net::MsgType::Room);
  ASSERT_EQ(drain(guest).back().room.paired, 1);
  net::Start start;
  start.match = 1;
  start.lifeMax = 100;
  message(host, net::encode(start), 2);
  std::vector<net::Message> got = drain(guest);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, net::MsgType::Start);
  // Buttons come on their own channel, and are relayed.
  net::Inputs in;
  in.bits = {1, 2, 3};
  in.current = 3;
  message(host, net::encode(in));
  got = drain(guest);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, net::MsgType::Inputs);
  EXPECT_FALSE(web_->backedUp(2));
  // The guest reads nothing: once its queue is backed up the buttons are left out while the
  // rest still goes, and beyond the limit the guest is let go.
  net::Check check;
  const auto pass = [&](std::uint32_t p) {
    now_ += 10;
    in.first = p;
    in.bits.assign(64, static_cast<net::PassBits>(p & 0x7F));
    in.current = p + 64;
    message(host, net::encode(in));
    check.pass = p;
    message(host, net::encode(check));
  };
  for (std::uint32_t p = 0; p < 300; ++p) pass(p);
  EXPECT_TRUE(web_->backedUp(2));
  std::size_t inputs = 0, checks = 0;
  for (const net::Message& m : drain(guest)) (m.type == net::MsgType::Inputs ? inputs : checks) += 1;
  EXPECT_EQ(checks, 300u);
  EXPECT_GT(inputs, 50u);
  EXPECT_LT(inputs, 150u);
  for (std::uint32_t p = 300; p < 20000 && carrier_.killed.count(guest) == 0; ++p) pass(p);
  EXPECT_EQ(carrier_.killed.count(guest), 1u);
  EXPECT_NE(log().find("why=backed-up"), std::string::npos) << log();
  EXPECT_EQ(carrier_.killed.count(host), 0u);
  // The library ends the guest's connection: the host's room closes and it is let go, after
  // what is queued for it.
  web_->closed(guest, now_);
  EXPECT_NE(log().find("room-closed code=CAFE"), std::string::npos) << log();
  bool closeAfter = false;
  drain(host);
  EXPECT_EQ(web_->next(host, closeAfter), nullptr);
  EXPECT_TRUE(closeAfter);
  web_->closed(host, now_);
  EXPECT_EQ(matches_->peers(), 0u);
  EXPECT_EQ(web_->connections(), 0u);
}

// A server with a web folder tells each player and viewer so once, before its first Room (the
// game then shows the room's link); one without says nothing new.
TEST_F(WebPeersTest, AServerWithAWebFolderSaysSoBeforeTheRoom) {
  const auto types = [](const std::vector<net::Message>& got) {
    std::vector<net::MsgType> out;
    out.reserve(got.size());
    for (const net::Message& m : got) out.push_back(m.type);
    return out;
  };
  using T = net::MsgType;
  for (const bool web : {false, true}) {
    SCOPED_TRACE(web ? "with a web folder" : "without");
    server::ServerConfig config;
    config.web = web;
    config.secure = web;
    matches_ = std::make_unique<server::MatchServer>(config, io_, registry_, log_);
    web_->attach(*matches_);
    const void* host = &keys_[web ? 10 : 0];
    const void* guest = &keys_[web ? 11 : 1];
    const void* viewer = &keys_[web ? 12 : 2];
    open(host);
    open(guest, "127.0.1.2");
    open(viewer, "127.0.1.3");
    meet(host, web ? "HJKL" : "CAFE");
    std::vector<net::Message> got = drain(host);
    const std::vector<T> first = web ? std::vector<T>{T::Site, T::Room} : std::vector<T>{T::Room};
    EXPECT_EQ(types(got), first);
    if (web) {
      EXPECT_EQ(got[0].site.web, 1);
      EXPECT_EQ(got[0].site.secure, 1);
    }
    meet(guest, web ? "HJKL" : "CAFE");
    EXPECT_EQ(types(drain(host)), std::vector<T>{T::Room});
    EXPECT_EQ(types(drain(guest)), first);
    message(viewer, net::encode(net::Meet{net::Meet::Watch, web ? "HJKL" : "CAFE", "v"}));
    got = drain(viewer);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].type, web ? T::Site : T::Room);
  }
}

TEST_F(WebPeersTest, ConnectionsPerAddressAndTheHandshakesDeadline) {
  // Three connections from one address; the fourth is refused, another address is not.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(web_->admit("127.0.1.1", 5000 + i));
    web_->opened(&keys_[i], "127.0.1.1", 5000 + i, now_);
  }
  EXPECT_FALSE(web_->admit("127.0.1.1", 5003));
  EXPECT_NE(log().find("refused peer=127.0.1.1:5003 why=too-many-connections"), std::string::npos) << log();
  EXPECT_TRUE(web_->admit("127.0.1.2", 5000));
  // One finishes its handshake, one makes a request and is answered, one stays silent.
  web_->requested(&keys_[0]);
  web_->established(&keys_[0], net::kProtocolVersion, true, now_);
  web_->requested(&keys_[1]);
  web_->answered(&keys_[1], now_);
  now_ += limits_.handshakeMs + 1;
  web_->tick(now_);
  EXPECT_EQ(carrier_.killed, std::set<const void*>{&keys_[2]});
  EXPECT_NE(log().find("dropped peer=127.0.1.1:5002 why=handshake-timeout"), std::string::npos) << log();
  web_->closed(&keys_[2], now_);
  EXPECT_TRUE(web_->admit("127.0.1.1", 5004));
  // The idle HTTP connection is ended quietly a while later; the WebSocket stays.
  now_ += 10000;
  web_->tick(now_);
  EXPECT_EQ(carrier_.killed.count(&keys_[1]), 1u);
  EXPECT_EQ(carrier_.killed.count(&keys_[0]), 0u);
  web_->closed(&keys_[1], now_);
  // A connection that ends before its request was whole is logged as such.
  web_->opened(&keys_[3], "127.0.1.3", 6000, now_);
  web_->closed(&keys_[3], now_);
  EXPECT_NE(log().find("dropped peer=127.0.1.3:6000 why=incomplete-handshake"), std::string::npos) << log();
  EXPECT_NE(log().find("connected peer=wss://127.0.1.1:5000"), std::string::npos) << log();
  web_->closed(&keys_[0], now_);
  EXPECT_EQ(web_->connections(), 0u);
  EXPECT_EQ(web_->addresses(), 0u);
  EXPECT_EQ(matches_->peers(), 0u);
}

}  // namespace
