// Online play between two real game programs over loopback ENet, on the real clock (these tests
// take real time): a whole match between two computer players with the same replay on both
// sides; greetings that do not fit refused on both sides with the reason; a board changed on one
// side caught as a desync on both; a side killed outright noticed by the other, which ends the
// match by itself after five seconds of silence and keeps its replay.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/protocol.h"
#include "process_support.h"

namespace {

using process_test::checkReplay;
using process_test::Clock;
using process_test::readFile;
namespace fs = std::filesystem;

// A game program of its own folder, with its end awaited.
struct Program : process_test::Program {
  int status = -1;
  Clock::time_point endedAt;

  void start(const std::vector<std::string>& options) { startGame(options); }
  // Waits for the program to end (true) for at most `seconds`; kills it after that.
  bool wait(double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        endedAt = Clock::now();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    endedAt = Clock::now();
    return false;
  }
  bool hasFile(const std::string& part) const {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir / "replays", ec))
      if (e.path().filename().string().find(part) != std::string::npos) return true;
    return false;
  }
};

class OnlineProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kubelo_online_process_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    host_.dir = root_ / "host";
    guest_.dir = root_ / "guest";
    if (!fs::exists(fs::path(KUBELO_BINARY_DIR) / "dat" / "kubelo_a.pak"))
      GTEST_SKIP() << "the game's data is not built";
  }
  void TearDown() override {
    for (Program* p : {&host_, &guest_})
      if (p->pid > 0 && waitpid(p->pid, nullptr, WNOHANG) == 0) {
        kill(p->pid, SIGKILL);
        waitpid(p->pid, nullptr, 0);
      }
    if (!HasFailure()) fs::remove_all(root_);
  }
  // Starts the host on a free loopback port, then the guest against it.
  void startBoth(const std::vector<std::string>& hostOptions, const std::vector<std::string>& guestOptions) {
    std::vector<std::string> h = {"--host", "0", "--net-loopback-only"};
    h.insert(h.end(), hostOptions.begin(), hostOptions.end());
    host_.start(h);
    ASSERT_TRUE(host_.waitFor("net: listening on ", 10)) << host_.out();
    const std::string out = host_.out();
    const int port = std::stoi(out.substr(out.find("net: listening on ") + 18));
    std::vector<std::string> g = {"--join", "127.0.0.1:" + std::to_string(port), "--net-loopback-only"};
    g.insert(g.end(), guestOptions.begin(), guestOptions.end());
    guest_.start(g);
  }
  fs::path root_;
  Program host_, guest_;
};

TEST_F(OnlineProcess, TwoComputersPlayAWholeMatchAndKeepTheSameReplay) {
  startBoth({"--bot", "3", "--frames", "20000", "--net-stats", (root_ / "host.json").string()},
            {"--bot", "0", "--frames", "20000", "--net-stats", (root_ / "guest.json").string()});
  ASSERT_TRUE(host_.waitFor("net: match 1 over", 150)) << host_.out();
  ASSERT_TRUE(guest_.waitFor("net: match 1 over", 10)) << guest_.out();
  // Both sides name the same pass and loser.
  const auto line = [](const std::string& out) {
    const std::size_t at = out.find("net: match 1 over");
    return out.substr(at, out.find('\n', at) - at);
  };
  EXPECT_EQ(line(host_.out()), line(guest_.out()));
  // After the vote both go back to the select and keep the match's replay.
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < deadline && (host_.replays().empty() || guest_.replays().empty()))
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  kill(host_.pid, SIGTERM);
  host_.wait(10);
  guest_.wait(10);
  ASSERT_FALSE(host_.replays().empty());
  ASSERT_FALSE(guest_.replays().empty());
  const fs::path first = host_.replays().front();
  EXPECT_EQ(readFile(first), readFile(guest_.replays().front()));
  const std::string check = checkReplay(first);
  EXPECT_NE(check.find(" ok"), std::string::npos) << check;
  const std::string stats = readFile(root_ / "host.json");
  EXPECT_NE(stats.find("\"desyncs\": 0"), std::string::npos) << stats;
  EXPECT_NE(stats.find("\"matches\": "), std::string::npos) << stats;
}

TEST_F(OnlineProcess, GreetingsThatDoNotFitAreRefusedOnBothSidesWithTheReason) {
  struct Case {
    std::string option;
    std::string reason;
  };
  const Case cases[] = {
      {"protocol=99", "Different network protocols (host " + std::to_string(net::kProtocolVersion) + ", guest 99)"},
      {"version=9.9.9", "Different versions (host 0."},
      {"rules=1", "Different rules"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    host_ = Program{};
    host_.dir = root_ / ("host-" + c.option);
    guest_ = Program{};
    guest_.dir = root_ / ("guest-" + c.option);
    startBoth({"--bot", "1", "--frames", "3000"}, {"--bot", "1", "--frames", "3000", "--net-test-hello", c.option});
    EXPECT_TRUE(host_.wait(20));
    EXPECT_TRUE(guest_.wait(20));
    EXPECT_NE(host_.out().find("net: rejected: " + c.reason), std::string::npos) << host_.out();
    EXPECT_NE(guest_.out().find("net: rejected: " + c.reason), std::string::npos) << guest_.out();
    EXPECT_TRUE(host_.replays().empty());
  }
}

TEST_F(OnlineProcess, ABoardChangedOnOneSideIsADesyncOnBoth) {
  startBoth({"--bot", "3", "--frames", "6000", "--net-test-flip", "600"}, {"--bot", "2", "--frames", "6000"});
  EXPECT_TRUE(host_.wait(60));
  EXPECT_TRUE(guest_.wait(10));
  for (Program* p : {&host_, &guest_}) {
    const std::string out = p->out();
    const std::size_t at = out.find("net: desync at pass ");
    ASSERT_NE(at, std::string::npos) << out;
    const int pass = std::stoi(out.substr(at + 20));
    EXPECT_GE(pass, 600);
    EXPECT_LE(pass, 630);
    EXPECT_TRUE(p->hasFile("desync-pass")) << "no dump of the state";
    ASSERT_EQ(p->replays().size(), 1u);
  }
}

TEST_F(OnlineProcess, ASideKilledOutrightEndsTheMatchAfterAboutFiveSeconds) {
  startBoth({"--bot", "3", "--frames", "20000"}, {"--bot", "3", "--frames", "20000"});
  // Well into the match: the logo, the select and some play.
  std::this_thread::sleep_for(std::chrono::seconds(12));
  ASSERT_EQ(waitpid(guest_.pid, nullptr, WNOHANG), 0) << guest_.out();
  kill(guest_.pid, SIGKILL);
  const auto killed = Clock::now();
  waitpid(guest_.pid, nullptr, 0);
  guest_.pid = -1;
  ASSERT_TRUE(host_.wait(15)) << host_.out();
  // The host gives up after five seconds of silence; the exit also saves the
  // replay and shuts down, which a busy machine can stretch, so the upper
  // bound only says the program ended by itself rather than hanging on.
  const double seconds = std::chrono::duration<double>(host_.endedAt - killed).count();
  EXPECT_GT(seconds, 4.5);
  EXPECT_LT(seconds, 9.0);
  EXPECT_NE(host_.out().find("net: disconnected"), std::string::npos) << host_.out();
  ASSERT_EQ(host_.replays().size(), 1u);
  const std::string check = checkReplay(host_.replays().front());
  EXPECT_NE(check.find(" ok"), std::string::npos) << check;
}

}  // namespace
