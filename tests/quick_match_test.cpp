// Quick matches on the match server without a network: players prove their keys by signing the
// server's fresh challenge, are paired, play, and the first match is rated from the server's own
// playback of the buttons it relayed — whatever the players claim. Hostile attempts (a replayed
// or borrowed signature, names that carry markup or control characters, a flood from one
// address, a player that stops sending after losing, one that rewrites buttons it already sent)
// are refused or decided by the written rules, and nobody else's rating moves. The ladder's
// file and pages hold what they are given, escaped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "board/versus_playback.h"
#include "net/identity.h"
#include "net/protocol.h"
#include "net/server/ladder_pages.h"
#include "net/server/match_server.h"
#include "net/server/quick.h"
#include "net/server/registry.h"
#include "net/server/server_log.h"

namespace {

namespace fs = std::filesystem;

constexpr net::PassBits kDown = 0x04;  // the third button of the held mask

struct Io final : server::ServerIo {
  std::map<server::PeerId, std::vector<net::Message>> got;
  std::vector<server::PeerId> closed;
  void send(server::PeerId peer, const std::uint8_t* data, std::size_t size, bool) override {
    net::Message m;
    ASSERT_TRUE(net::decode(data, size, m));
    got[peer].push_back(m);
  }
  void close(server::PeerId peer, bool) override { closed.push_back(peer); }
  bool backedUp(server::PeerId) override { return false; }
  // The last message of that type the peer was sent (nullptr: none).
  const net::Message* last(server::PeerId peer, net::MsgType type) const {
    const auto it = got.find(peer);
    if (it == got.end()) return nullptr;
    for (auto m = it->second.rbegin(); m != it->second.rend(); ++m)
      if (m->type == type) return &*m;
    return nullptr;
  }
};

net::Identity identityOf(std::uint8_t n) {
  std::array<std::uint8_t, 32> seed{};
  seed.fill(n);
  return net::identityFromSeed(seed);
}

// How a match whose first player holds down throughout and whose second holds nothing ends
// under the game's rules (who loses, and on which pass).
struct Played {
  int loser = 0;
  std::uint32_t lostAt = 0;
};
Played playOut(const net::Start& start) {
  VersusPlayback p{};
  versusPlaybackBegin(p, {{start.level[0], start.level[1]},
                          static_cast<std::int32_t>(start.lifeMax),
                          static_cast<std::int32_t>(start.boardSeed)});
  for (std::uint32_t pass = 0; pass < 40000; ++pass)
    if (const int loser = versusPlaybackPass(p, kDown, 0)) return {loser, p.lostAtPass};
  return {};
}

class QuickMatchTest : public ::testing::Test {
 protected:
  QuickMatchTest() : logFile_(std::tmpfile()), log_(server::Log::Format::Text, logFile_) {
    config_.checkOnThread = false;
    config_.address = "127.0.0.1:7000";
    server_ = std::make_unique<server::MatchServer>(config_, io_, registry_, log_);
    // A player from earlier matches, who plays none of these: nothing here may move them.
    bystander_.rating = {1650.0, 80.0, 0.06};
    bystander_.games = 12;
    bystander_.name = "Bystander";
    server_->ladder().put({{kBystanderKey, bystander_}});
  }
  ~QuickMatchTest() override {
    server_.reset();
    std::fclose(logFile_);
  }

  void connect(server::PeerId peer, const std::string& from = "") {
    server_->connected(peer, net::kProtocolVersion, from.empty() ? "127.0.0." + std::to_string(peer) + ":5000" : from,
                       now_);
  }
  template <typename M>
  void send(server::PeerId peer, const M& m, bool reliable = true) {
    const auto packet = net::encode(m);
    server_->received(peer, packet.data(), packet.size(), reliable, now_);
  }
  void tick(std::int64_t ms = 50) {
    now_ += ms;
    server_->tick(now_);
  }
  bool gone(server::PeerId peer) const {
    return std::find(io_.closed.begin(), io_.closed.end(), peer) != io_.closed.end() ||
           (io_.last(peer, net::MsgType::Refuse) != nullptr);
  }
  net::Refuse::Why refusal(server::PeerId peer) const {
    const net::Message* m = io_.last(peer, net::MsgType::Refuse);
    return m ? m->refuse.why : static_cast<net::Refuse::Why>(0);
  }
  // Asks for a quick match as `name` and answers the challenge with `who`'s key.
  void join(server::PeerId peer, const net::Identity& who, const std::string& name) {
    connect(peer);
    send(peer, net::Meet{net::Meet::Quick, "", name});
    const net::Message* challenge = io_.last(peer, net::MsgType::Challenge);
    ASSERT_NE(challenge, nullptr);
    send(peer, net::Identify{who.publicKey, net::signChallenge(who, challenge->challenge.nonce, net::kQuickPurpose)});
  }
  // Two players paired into a room and the host's Start sent; `host` and `guest` are set.
  void pairAndStart(server::PeerId a, server::PeerId b) {
    join(a, alice_, "Alice");
    join(b, bob_, "Bob");
    tick();
    const net::Message* ra = io_.last(a, net::MsgType::Room);
    const net::Message* rb = io_.last(b, net::MsgType::Room);
    ASSERT_TRUE(ra && rb);
    ASSERT_EQ(ra->room.paired, 1);
    host_ = ra->room.seat == 0 ? a : b;
    guest_ = host_ == a ? b : a;
    start_.match = 1;
    start_.seed = 99;
    start_.boardSeed = 4242;
    start_.lifeMax = 1;
    send(host_, start_);
  }
  // Each side's buttons for passes [from, to): the host holds down, the guest nothing.
  void play(std::uint32_t from, std::uint32_t to, bool host = true, bool guest = true) {
    for (std::uint32_t first = from; first < to; first += 32) {
      const std::uint32_t n = std::min<std::uint32_t>(32, to - first);
      net::Inputs in;
      in.first = first;
      in.current = first + n;
      if (host) {
        in.bits.assign(n, kDown);
        send(host_, in, false);
      }
      if (guest) {
        in.bits.assign(n, 0);
        send(guest_, in, false);
      }
    }
  }
  // Both players' replays end the match, each claiming that player `claimedLoser` (1 or 2) lost.
  void claimEnd(int claimedLoser) {
    net::Record r;
    r.match = 1;
    r.held.assign(32, 0);
    r.finalLife[0] = claimedLoser == 1 ? 0 : 1;
    r.finalLife[1] = claimedLoser == 2 ? 0 : 1;
    r.end = 1;
    send(host_, r);
    send(guest_, r);
  }
  server::PlayerStanding standing(const net::Identity& who) {
    server::PlayerStanding s;
    server_->ladder().get(net::keyText(who.publicKey), s);
    return s;
  }
  void expectBystanderUntouched() {
    server::PlayerStanding now;
    ASSERT_TRUE(server_->ladder().get(kBystanderKey, now));
    EXPECT_EQ(now.rating.rating, bystander_.rating.rating);
    EXPECT_EQ(now.games, bystander_.games);
  }
  std::string logText() {
    std::fflush(logFile_);
    std::rewind(logFile_);
    std::string text;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, logFile_)) text += buffer;
    std::fseek(logFile_, 0, SEEK_END);
    return text;
  }

  const std::string kBystanderKey = std::string(64, 'b');
  std::FILE* logFile_;
  server::Log log_;
  server::ServerConfig config_;
  Io io_;
  server::LocalRegistry registry_;
  std::unique_ptr<server::MatchServer> server_;
  std::int64_t now_ = 1000;
  server::PlayerStanding bystander_;
  net::Identity alice_ = identityOf(1), bob_ = identityOf(2), mallory_ = identityOf(3);
  server::PeerId host_ = 0, guest_ = 0;
  net::Start start_;
};

TEST_F(QuickMatchTest, APlayedOutMatchIsRatedByTheServersOwnPlayback) {
  ASSERT_TRUE(net::identityAvailable());
  pairAndStart(1, 2);
  const Played played = playOut(start_);
  ASSERT_NE(played.loser, 0);
  play(0, played.lostAt + 10);
  // Both replays claim the opposite of what the buttons played out to; the server never asks them.
  claimEnd(played.loser == 1 ? 1 : 2);
  tick();
  const server::PeerId loser = played.loser == 1 ? host_ : guest_;
  const server::PeerId winner = loser == host_ ? guest_ : host_;
  EXPECT_LT(standing(loser == 1 ? alice_ : bob_).rating.rating, 1500.0);
  EXPECT_GT(standing(winner == 1 ? alice_ : bob_).rating.rating, 1500.0);
  EXPECT_EQ(standing(alice_).games, 1u);
  EXPECT_NE(logText().find("rated code="), std::string::npos);
  // Each player hears its new standing, with the change.
  const net::Message* s = io_.last(winner, net::MsgType::Standing);
  ASSERT_NE(s, nullptr);
  EXPECT_GT(s->standing.change, 0);
  EXPECT_EQ(s->standing.games, 1u);
  expectBystanderUntouched();
}

TEST_F(QuickMatchTest, ButtonsRewrittenAfterTheyWereSentDoNotChangeTheResult) {
  pairAndStart(1, 2);
  const Played played = playOut(start_);
  ASSERT_NE(played.loser, 0);
  play(0, played.lostAt + 10);
  // The loser sends the same passes again with other buttons (what it might show the other
  // side to make its board look better): the server keeps what it relayed first.
  const server::PeerId loser = played.loser == 1 ? host_ : guest_;
  net::Inputs rewritten;
  for (std::uint32_t first = 0; first < played.lostAt; first += 32) {
    rewritten.first = first;
    rewritten.bits.assign(32, loser == host_ ? 0 : kDown);
    send(loser, rewritten, false);
  }
  claimEnd(played.loser == 1 ? 1 : 2);
  tick();
  EXPECT_LT(standing(loser == 1 ? alice_ : bob_).rating.rating, 1500.0);
  EXPECT_GT(standing(loser == 1 ? bob_ : alice_).rating.rating, 1500.0);
}

// Matches the playback cannot finish, decided by the written rules.
TEST_F(QuickMatchTest, UnfinishedMatchesFollowTheWrittenRules) {
  struct Case {
    const char* what;
    int loser;        // 0 not rated, 1 the host, 2 the guest
    const char* how;  // as logged
  };
  const Case cases[] = {
      {"the host stops sending and leaves", 1, "stopped-sending"},
      {"the guest forfeits", 2, "forfeit"},
      {"a desync", 0, "desync"},
      {"the guest leaves", 2, "left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    io_ = Io{};
    server_ = std::make_unique<server::MatchServer>(config_, io_, registry_, log_);
    server_->ladder().put({{kBystanderKey, bystander_}});
    pairAndStart(1, 2);
    const std::string what = c.what;
    if (what == "the host stops sending and leaves") {
      play(0, 200);
      play(200, 400, false, true);
      server_->disconnected(host_, now_);
    } else if (what == "the guest forfeits") {
      play(0, 200);
      send(guest_, net::Forfeit{190});
      server_->disconnected(guest_, now_);
    } else if (what == "a desync") {
      play(0, 200);
      send(guest_, net::Desync{150});
      server_->disconnected(host_, now_);
    } else {
      play(0, 200);
      server_->disconnected(guest_, now_);
    }
    tick();
    const std::string log = logText();
    const std::size_t at = log.rfind("rated code=");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(at >= 4 && log.compare(at - 4, 4, "not-") == 0, c.loser == 0);
    EXPECT_NE(log.find("how=" + std::string(c.how), at), std::string::npos);
    const double hostRating = standing(host_ == 1 ? alice_ : bob_).rating.rating;
    if (c.loser == 0) {
      EXPECT_EQ(hostRating, 1500.0);
    } else {
      EXPECT_EQ(hostRating < 1500.0, c.loser == 1);
    }
    expectBystanderUntouched();
  }
}

TEST_F(QuickMatchTest, HostileIdentitiesAndNamesAreRefused) {
  // Alice proves her key; her answer is kept by an eavesdropper.
  connect(1);
  send(1, net::Meet{net::Meet::Quick, "", "Alice"});
  const net::Nonce aliceChallenge = io_.last(1, net::MsgType::Challenge)->challenge.nonce;
  const net::Identify aliceAnswer{alice_.publicKey, net::signChallenge(alice_, aliceChallenge, net::kQuickPurpose)};
  send(1, aliceAnswer);
  ASSERT_FALSE(gone(1));
  ASSERT_NE(io_.last(1, net::MsgType::Standing), nullptr);

  struct Attempt {
    const char* what;
    std::string name;
    // What the peer answers its own challenge with.
    std::function<net::Identify(const net::Nonce&)> answer;
    net::Refuse::Why why;
  };
  constexpr auto kDropped = static_cast<net::Refuse::Why>(0);
  const Attempt attempts[] = {
      {"Alice's answer replayed", "Mallory", [&](const net::Nonce&) { return aliceAnswer; }, net::Refuse::Identity},
      {"Alice's key, Mallory's signature", "Mallory",
       [&](const net::Nonce& n) {
         return net::Identify{alice_.publicKey, net::signChallenge(mallory_, n, net::kQuickPurpose)};
       },
       net::Refuse::Identity},
      {"a signature of other words", "Mallory",
       [&](const net::Nonce& n) {
         return net::Identify{mallory_.publicKey, net::signChallenge(mallory_, n, "something else")};
       },
       net::Refuse::Identity},
      {"markup in the name", "<b>Mal</b>", nullptr, net::Refuse::BadName},
      // A message carrying a control character does not even decode: its peer is dropped.
      {"a control character in the name", "Mal\x1b[2Jlory", nullptr, kDropped},
      {"a name too long", std::string(17, 'm'), nullptr, net::Refuse::BadName},
      {"a space at the end", "Mallory ", nullptr, net::Refuse::BadName},
      {"an empty name", "", nullptr, net::Refuse::BadName},
  };
  server::PeerId peer = 10;
  for (const Attempt& a : attempts) {
    SCOPED_TRACE(a.what);
    ++peer;
    connect(peer);
    if (a.name.find('\x1b') != std::string::npos) {
      // Our own encoder would clean the name: the hostile bytes are put in by hand.
      std::string placeholder = a.name;
      std::replace(placeholder.begin(), placeholder.end(), '\x1b', '~');
      auto packet = net::encode(net::Meet{net::Meet::Quick, "", placeholder});
      std::replace(packet.begin(), packet.end(), std::uint8_t{'~'}, std::uint8_t{0x1b});
      server_->received(peer, packet.data(), packet.size(), true, now_);
    } else {
      send(peer, net::Meet{net::Meet::Quick, "", a.name});
    }
    if (a.answer) {
      const net::Message* challenge = io_.last(peer, net::MsgType::Challenge);
      ASSERT_NE(challenge, nullptr);
      send(peer, a.answer(challenge->challenge.nonce));
    }
    EXPECT_EQ(refusal(peer), a.why);
    if (a.why == kDropped) {
      EXPECT_NE(std::find(io_.closed.begin(), io_.closed.end(), peer), io_.closed.end());
    }
    EXPECT_EQ(io_.last(peer, net::MsgType::Standing), nullptr);
  }
  // The log holds no control character a name carried.
  const std::string log = logText();
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
  // Alice is still waiting, and is the only one.
  EXPECT_EQ(server_->waiting(), 1u);
  expectBystanderUntouched();
}

TEST_F(QuickMatchTest, OneAddressCannotFloodTheQueue) {
  // Two players from one address may wait (a household); the third is turned away, and so is
  // one key waiting twice.
  const net::Identity keys[] = {identityOf(11), identityOf(12), identityOf(13)};
  for (server::PeerId p = 1; p <= 3; ++p) {
    connect(p, "127.0.1.1:" + std::to_string(4000 + p));
    send(p, net::Meet{net::Meet::Quick, "", "Player"});
    if (const net::Message* c = io_.last(p, net::MsgType::Challenge))
      send(p, net::Identify{keys[p - 1].publicKey,
                            net::signChallenge(keys[p - 1], c->challenge.nonce, net::kQuickPurpose)});
  }
  EXPECT_EQ(refusal(1), 0);
  EXPECT_EQ(refusal(2), 0);
  EXPECT_EQ(refusal(3), net::Refuse::QueueFull);
  // The same key from elsewhere while it waits.
  connect(4, "127.0.1.2:4000");
  send(4, net::Meet{net::Meet::Quick, "", "Player"});
  const net::Message* c = io_.last(4, net::MsgType::Challenge);
  ASSERT_NE(c, nullptr);
  send(4, net::Identify{keys[0].publicKey, net::signChallenge(keys[0], c->challenge.nonce, net::kQuickPurpose)});
  EXPECT_EQ(refusal(4), net::Refuse::QueueFull);
}

TEST_F(QuickMatchTest, AWaitingPlayerDroppedLeavesTheQueue) {
  // A waiting player that sends what a waiting player may not is dropped, and taken out of the
  // queue with it: its number, given again to a new connection of the same player that went
  // on to play in a room, must never be paired from the old entry.
  join(1, alice_, "Alice");
  ASSERT_EQ(server_->waiting(), 1u);
  send(1, net::Choice{});
  EXPECT_NE(std::find(io_.closed.begin(), io_.closed.end(), 1u), io_.closed.end());
  EXPECT_EQ(server_->waiting(), 0u);
  connect(1);
  send(1, net::Meet{net::Meet::Play, "CAFE", "Alice"});
  join(2, bob_, "Bob");
  tick();
  EXPECT_EQ(io_.last(2, net::MsgType::Room), nullptr);
  EXPECT_EQ(server_->waiting(), 1u);
}

TEST(Pairing, TheWindowWidensWithTheWaitUpToItsLimit) {
  EXPECT_EQ(server::pairingWindow(0), 100.0);
  EXPECT_EQ(server::pairingWindow(10000), 200.0);
  EXPECT_EQ(server::pairingWindow(3600000), 1000.0);
}

TEST(Ladder, TheFileIsKeptWholeAndReadBack) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("kubelo-ladder-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string path = (dir / "ladder.tsv").string();
  std::string error;
  {
    auto ladder = server::openFileLadder(path, error);
    ASSERT_NE(ladder, nullptr) << error;
    server::PlayerStanding a, b;
    a.rating = {1600.0, 60.0, 0.06};
    a.name = "Ann";
    a.games = 3;
    b.rating = {1400.0, 60.0, 0.06};
    b.name = "Ben";
    ASSERT_TRUE(ladder->put({{std::string(64, 'a'), a}, {std::string(64, 'c'), b}}));
  }
  auto again = server::openFileLadder(path, error);
  ASSERT_NE(again, nullptr) << error;
  EXPECT_EQ(again->players(), 2u);
  EXPECT_EQ(again->rankOf(std::string(64, 'a')), 1u);
  server::PlayerStanding a;
  ASSERT_TRUE(again->get(std::string(64, 'a'), a));
  EXPECT_EQ(a.name, "Ann");
  EXPECT_EQ(a.games, 3u);
  EXPECT_DOUBLE_EQ(a.rating.rating, 1600.0);
  // A damaged file is refused with its line (the server does not start on it, so it is never
  // replaced by an empty ladder).
  const std::string damagedFiles[] = {"short\t1500\n", "not-a-key\t1500\t200\t0.06\t0\tX\n",
                                      std::string(64, 'a') + "\tnan\t200\t0.06\t0\tX\n"};
  for (const std::string& damaged : damagedFiles) {
    std::ofstream(path) << damaged;
    error.clear();
    EXPECT_EQ(server::openFileLadder(path, error), nullptr) << damaged;
    EXPECT_NE(error.find("not a ladder line"), std::string::npos);
  }
  fs::remove_all(dir);
}

TEST(Ladder, NamesAreEscapedWhereverTheyGo) {
  EXPECT_EQ(server::htmlEscaped("<script>&\"'"), "&lt;script&gt;&amp;&quot;&#39;");
  EXPECT_EQ(server::jsonEscaped("a\"b\\c\n<\x01"), "a\\u0022b\\u005cc\\u000a\\u003c\\u0001");
  // Even a name the store should never hold reaches the pages escaped.
  std::string error;
  auto ladder = server::openFileLadder("", error);
  server::PlayerStanding p;
  p.name = "<img src=x onerror=alert(1)>";
  ladder->put({{std::string(64, 'd'), p}});
  EXPECT_EQ(server::ladderHtml(*ladder).find("<img"), std::string::npos);
  const std::string api = server::ladderJson(*ladder);
  EXPECT_EQ(api.find("<img"), std::string::npos);
  EXPECT_NE(api.find("\"rating\": 1500"), std::string::npos);
}

}  // namespace
