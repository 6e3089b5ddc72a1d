// Online play with the real versus mode, two sides in one process over a simulated link on a
// virtual clock (each side's game records swapped in for its frame): the computer plays both
// sides on a table of link profiles, both sides' replays are the same file and check "ok",
// and corrections really happened. And the rollback itself against the recorded versus games:
// going back 1 to 8 passes after every pass and running them again gives the same boards as
// plain playback.
#include "online/online.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/scene.h"
#include "board/board.h"
#include "game_test_support.h"
#include "match/replay_file.h"
#include "menus/menus.h"
#include "modes/modes.h"
#include "net/sim_link.h"
#include "online/match_state.h"
#include "online/test_hooks.h"
#include "process_support.h"
#include "records/replay.h"
#include "services/fade.h"
#include "services/music.h"
#include "services/paths.h"
#include "services/texts.h"

namespace {

namespace fs = std::filesystem;

std::int64_t g_now = 0;
std::int64_t virtualNow() { return g_now; }

// One side: its online session and its copy of the game's records.
struct Side {
  OnlineSide* online = nullptr;
  MatchState state{};
  std::int32_t scene = OnlineSelect;
  std::uint32_t started = 0;
};

class OnlineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kubelo_online_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    settleGamePlaces((dir_ / "kubelo.sav").string());
  }
  void TearDown() override {
    onlineUseSide(nullptr);
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

void enter(Side& s) {
  onlineUseSide(s.online);
  loadMatchState(s.state);
  SceneId = s.scene;
  playerButtons[0] = playerButtons[1] = PlayerButtons{};
}

void leave(Side& s) {
  saveMatchState(s.state);
  s.scene = SceneId;
}

std::string fileBytes(const replay::Recording& r) {
  const std::vector<std::uint8_t> bytes = replay::encode(r);
  return std::string(bytes.begin(), bytes.end());
}

// What `kubelo --replay FILE --headless` prints for this recording.
std::string checkLine(const replay::Recording& r, const fs::path& where) {
  const fs::path file = where / "online.kbr";
  std::ofstream(file, std::ios::binary) << fileBytes(r);
  return process_test::checkReplay(file);
}

struct MatchRun {
  replay::Recording a, b;
  std::string statsA, statsB;
  std::string reasonA;  // why the host's session ended, if it did
  int frames = 0;
};

// Called after every frame of both sides with the frame's number, whether the match was
// started, and the host's phase; true ends the run there.
using FrameHook = std::function<bool(int frame, bool started, OnlinePhase hostPhase, net::SimWire& wire)>;

// Both sides meet, the host starts a match, the computer plays both; until both sides are back
// on the select screen with the match's replay kept, or `limit` frames.
// `hostDrawn`, when given, receives what the host's side drew.
// `options` are both sides' (the computer's level aside); the host starts no earlier than frame
// `startAfter`.
MatchRun playMatch(const net::LinkProfile& profile, int limit, const std::vector<bool>& hostVotes = {},
                   const std::vector<bool>& guestVotes = {}, std::vector<std::string>* hostDrawn = nullptr,
                   const FrameHook& hook = {}, OnlineOptions options = {}, int startAfter = 0) {
  options.bot = 3;
  onlineConfigure(options);
  net::SimWire wire(profile, profile, 17);
  Side sides[2];
  for (int i = 0; i < 2; ++i) {
    sides[i].online = onlineNewSide();
    saveMatchState(sides[i].state);
    enter(sides[i]);
    onlineSetClock(virtualNow);
    // Two different players, so that the boards differ and attacks cross.
    onlineSetSideBot(i == 0 ? 3 : 2, i == 0 ? hostVotes : guestVotes);
    onlineAttach(i == 0 ? wire.a() : wire.b(), i == 0);
    leave(sides[i]);
  }
  MatchRun run;
  bool started = false;
  for (run.frames = 0; run.frames < limit; ++run.frames) {
    g_now = static_cast<std::int64_t>(run.frames * 1000.0 / 60.0);
    bool bothDone = true;
    OnlinePhase hostPhase = OnlinePhase::Off;
    for (int i = 0; i < 2; ++i) {
      Side& s = sides[i];
      enter(s);
      const auto frame = [&] {
        if (onlineMatchRunning()) {
          onlineMatchFrame();
        } else {
          onlineService();
          if (i == 0 && !started && run.frames >= startAfter && onlinePhase() == OnlinePhase::Lobby &&
              onlineRemoteChoice().character == 0) {
            onlineStartMatch(25000, 1);
            started = true;
          }
        }
        onlineHoldsNextFrame();
      };
      if (i == 0 && hostDrawn) {
        const std::vector<std::string> drawn = drawLogOf(frame);
        hostDrawn->insert(hostDrawn->end(), drawn.begin(), drawn.end());
      } else {
        frame();
      }
      bothDone = bothDone && started && onlinePhase() == OnlinePhase::Lobby && !onlineMatchRunning() &&
                 onlineLastRecording().passes() > 0;
      if (i == 0) hostPhase = onlinePhase();
      leave(s);
    }
    if (bothDone || (hook && hook(run.frames, started, hostPhase, wire))) break;
  }
  setDrawingEnabled(true);
  for (int i = 0; i < 2; ++i) {
    enter(sides[i]);
    (i == 0 ? run.a : run.b) = onlineLastRecording();
    (i == 0 ? run.statsA : run.statsB) = onlineStatsJson();
    if (i == 0 && onlinePhase() == OnlinePhase::Ended) run.reasonA = onlineReason(Language::English);
    onlineClose();
    onlineUseSide(nullptr);
    onlineDeleteSide(sides[i].online);
  }
  return run;
}

int rollbackCount(const std::string& stats) {
  const std::size_t at = stats.find("\"rollbacks\": {\"count\": ");
  return at == std::string::npos ? -1 : std::atoi(stats.c_str() + at + 23);
}

net::LinkProfile link(int delay, int jitter, double loss, double duplicate = 0.0) {
  net::LinkProfile p;
  p.delayMs = delay;
  p.jitterMs = jitter;
  p.loss = loss;
  p.duplicate = duplicate;
  return p;
}

TEST_F(OnlineTest, TheComputerPlaysAWholeMatchOnEveryLinkAndBothReplaysAreOneFile) {
  struct Profile {
    const char* name;
    net::LinkProfile link;
    bool expectRollbacks;
  };
  const Profile profiles[] = {
      {"LAN", link(1, 0, 0.0), false},
      {"100 ms round trip, 5 % loss", link(50, 5, 0.05), true},
      {"200 ms round trip, 2 % loss, reordering and duplicates", link(100, 25, 0.02, 0.1), true},
  };
  for (const Profile& p : profiles) {
    SCOPED_TRACE(p.name);
    const MatchRun run = playMatch(p.link, 60 * 60 * 3);
    ASSERT_GT(run.a.passes(), 600u) << "the match never got going";
    EXPECT_FALSE(run.a.unfinished);
    // Someone lost: the match really ended, it did not just stop.
    EXPECT_TRUE((run.a.finalLife[0] == 0) != (run.a.finalLife[1] == 0));
    EXPECT_EQ(fileBytes(run.a), fileBytes(run.b));
    const std::string line = checkLine(run.a, dir_);
    EXPECT_NE(line.find(" ok"), std::string::npos) << line;
    if (p.expectRollbacks) {
      EXPECT_GT(rollbackCount(run.statsA) + rollbackCount(run.statsB), 0) << run.statsA << "\n" << run.statsB;
    }
  }
}

int delayOf(const std::string& stats) {
  const std::size_t at = stats.find("\"delay\": ");
  return at == std::string::npos ? -100 : std::atoi(stats.c_str() + at + 9);
}

// The host chooses the input delay from both sides' measurements of the link during the
// greeting and the select screen, and both sides play the match at that delay: the least on a
// LAN, more on a poor mobile link, never above the players' ceiling, and a fixed choice as it
// is; the replays stay one file.
TEST_F(OnlineTest, BothSidesPlayAtTheDelayTheHostChoseFromTheLink) {
  struct Case {
    const char* name;
    net::LinkProfile link;
    int delay = -1;  // the option --net-delay (a ceiling), or with `fixed` --net-delay-fixed
    bool fixed = false;
    int low, high;  // the delay expected
  };
  const Case cases[] = {
      {"LAN", link(1, 0, 0.0), -1, false, 1, 1},
      {"120 ± 40 ms each way, 12 % loss", link(120, 40, 0.12), -1, false, 5, 6},
      {"the same, auto up to 3", link(120, 40, 0.12), 3, false, 3, 3},
      {"the same, fixed at 2", link(120, 40, 0.12), 2, true, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnlineOptions options;
    options.delay = c.delay;
    options.delayFixed = c.fixed;
    // Two seconds on the select screen, as a person takes at least.
    const MatchRun run = playMatch(c.link, 60 * 60 * 4, {}, {}, nullptr, {}, options, 120);
    ASSERT_GT(run.a.passes(), 600u) << "the match never got going";
    EXPECT_EQ(delayOf(run.statsA), delayOf(run.statsB)) << run.statsA << "\n" << run.statsB;
    EXPECT_GE(delayOf(run.statsA), c.low) << run.statsA;
    EXPECT_LE(delayOf(run.statsA), c.high) << run.statsA;
    EXPECT_EQ(fileBytes(run.a), fileBytes(run.b));
  }
}

// A link silent for a second and a half: both sides wait for it with the last picture on the
// screen, and that picture says why; then the match goes on to its end.
TEST_F(OnlineTest, ASilentLinkIsNamedOverTheWaitingPictureAndTheMatchGoesOn) {
  net::LinkProfile silent = link(1, 0, 0.0);
  silent.blackholeFrom = 8000;
  silent.blackholeTo = 9500;
  std::vector<std::string> drawn;
  const MatchRun run = playMatch(silent, 60 * 60 * 3, {}, {}, &drawn);
  const std::string banner = text(Text::OnlineInterrupted);
  EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(),
                          [&](const std::string& line) { return line.find(banner) != std::string::npos; }));
  ASSERT_GT(run.a.passes(), 600u);
  EXPECT_FALSE(run.a.unfinished) << "the match went on after the silence";
  EXPECT_EQ(fileBytes(run.a), fileBytes(run.b));
}

// The connection breaks before a match and in one: only the match leaves a replay, and only
// then does the message say that one was saved.
TEST_F(OnlineTest, ABrokenConnectionSaysWhetherAReplayWasSaved) {
  for (const bool inMatch : {false, true}) {
    SCOPED_TRACE(inMatch ? "in a match" : "before a match");
    int cutAt = -1;
    const FrameHook hook = [&](int frame, bool started, OnlinePhase hostPhase, net::SimWire& wire) {
      // The host starts the match as soon as it reaches the select: cut while the sides greet.
      const bool now = inMatch ? started && hostPhase == OnlinePhase::Match && frame > 600
                               : hostPhase == OnlinePhase::Greeting || hostPhase == OnlinePhase::Lobby;
      if (cutAt < 0 && now) {
        wire.cut();
        cutAt = frame;
      }
      return cutAt >= 0 && frame > cutAt + 30;
    };
    const MatchRun run = playMatch(link(1, 0, 0.0), 60 * 60 * 3, {}, {}, nullptr, hook);
    ASSERT_GE(cutAt, 0);
    EXPECT_EQ(run.reasonA, text(inMatch ? Text::ReasonLost : Text::ReasonLostNoMatch, Language::English));
    EXPECT_EQ(run.a.passes() > 0, inMatch);
    if (inMatch) {
      EXPECT_TRUE(run.a.unfinished);
    }
  }
}

int matchCount(const std::string& stats) {
  const std::size_t at = stats.find("\"matches\": ");
  return at == std::string::npos ? -1 : std::atoi(stats.c_str() + at + 11);
}

// After a match both vote; a retry needs both yes and plays on in the same replay.
TEST_F(OnlineTest, BothMustVoteForARetry) {
  struct Case {
    const char* name;
    std::vector<bool> host, guest;
    int matches;
  };
  const Case cases[] = {
      {"both yes, then both no", {true, false}, {true, false}, 2},
      {"the host yes, the guest no", {true}, {false}, 1},
      {"the host no, the guest yes", {false}, {true}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MatchRun run = playMatch(link(10, 0, 0.0), 60 * 60 * 6, c.host, c.guest);
    EXPECT_EQ(matchCount(run.statsA), c.matches) << run.statsA;
    EXPECT_EQ(matchCount(run.statsB), c.matches) << run.statsB;
    EXPECT_EQ(fileBytes(run.a), fileBytes(run.b));
    const std::string line = checkLine(run.a, dir_);
    EXPECT_NE(line.find(" ok"), std::string::npos) << line;
  }
}

// ---- rollback against the recorded games ---------------------------------------------------------

const replay::Recording* g_recording = nullptr;
std::uint32_t g_seedIndex = 0;
int recordedSeed(int seed) {
  if (g_seedIndex < g_recording->seeds.size()) return g_recording->seeds[g_seedIndex++].value;
  return seed;
}

struct Kept {
  MatchState state;
  std::uint32_t seedIndex;
};

TEST(OnlineRollback, GoingBackAndRunningAgainGivesThePlainPlaybacksBoards) {
  const fs::path folder = fs::path(KUBELO_TEST_SOURCE_DIR) / "replays";
  int games = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".kbr") continue;
    replay::Recording r;
    std::string error;
    ASSERT_TRUE(loadReplay(entry.path().string(), r, error)) << error;
    if (r.setup.mode != VersusMode) continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++games;
    std::vector<PlayerButtons> counts[2];
    replay::ButtonReader reader(r);
    for (std::uint32_t p = 0; p < r.passes(); ++p) {
      const replay::PassButtons b = reader.next();
      for (int i = 0; i < 2; ++i) {
        const std::int32_t* c = b.count[i];
        counts[i].push_back(PlayerButtons{c[0], c[1], c[2], c[3], c[4], c[5], c[6]});
      }
    }
    g_recording = &r;
    const auto start = [&]() {
      for (int i = 0; i < 2; ++i) {
        boards[i].difficulty = static_cast<std::uint8_t>(r.setup.difficulty[i] & 3);
        matchSetup.character[i] = static_cast<std::uint8_t>(r.setup.character[i]);
        matchSetup.lifeMax[i] = r.setup.lifeMax[i];
        boards[i].life = r.setup.life[i];
        boards[i].seed = r.setup.seed[i];
      }
      musicMix.currentPair = r.setup.musicPair;
      SceneId = VersusMode;
      ModeState = 0;
      fadeCount = 0;
      g_seedIndex = 0;
    };
    const auto runPass = [&](std::uint32_t p) {
      playerButtons[0] = counts[0][p];
      playerButtons[1] = counts[1][p];
      padUnplugged[0] = padUnplugged[1] = 0;
      if (SceneId == VersusMode) dispatchScene();
    };
    setDrawingEnabled(false);
    setRandSeedHook(recordedSeed);
    // Plain playback: the check value after every pass.
    start();
    std::vector<std::uint32_t> plain;
    for (std::uint32_t p = 0; p < r.passes(); ++p) {
      runPass(p);
      plain.push_back(boardsCheckValue());
    }
    for (const replay::Check& c : r.checks) ASSERT_EQ(plain[c.pass], c.value) << "plain playback, pass " << c.pass;
    // Again, going back 1..8 passes after every pass and running them again.
    constexpr int kWindow = 8;
    std::vector<Kept> ring(kWindow + 2);
    start();
    int rollbacks = 0;
    for (std::uint32_t p = 0; p < r.passes(); ++p) {
      Kept& k = ring[p % ring.size()];
      saveMatchState(k.state);
      k.seedIndex = g_seedIndex;
      runPass(p);
      ASSERT_EQ(boardsCheckValue(), plain[p]) << "pass " << p;
      const std::uint32_t depth = p % kWindow + 1;
      if (p + 1 < depth) continue;
      const std::uint32_t back = p + 1 - depth;
      const Kept& from = ring[back % ring.size()];
      loadMatchState(from.state);
      g_seedIndex = from.seedIndex;
      ++rollbacks;
      for (std::uint32_t q = back; q <= p; ++q) {
        if (q != back) {
          Kept& again = ring[q % ring.size()];
          saveMatchState(again.state);
          again.seedIndex = g_seedIndex;
        }
        runPass(q);
        ASSERT_EQ(boardsCheckValue(), plain[q]) << "pass " << q << " run again after going back to " << back;
      }
    }
    EXPECT_GT(rollbacks, 1000);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(boards[i].score, r.finalScore[i]);
      EXPECT_EQ(boards[i].life, r.finalLife[i]);
    }
    setRandSeedHook(nullptr);
    setDrawingEnabled(true);
  }
  EXPECT_GE(games, 2);
}

}  // namespace
