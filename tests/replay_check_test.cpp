// The headless replay check as a program: a recorded game plays back "ok"; a damaged, cut or
// foreign file is refused with status 2; a file whose buttons were changed plays a different
// game and is caught with status 3.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "match/replay_file.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct CheckRun {
  int status;
  std::string out;
  std::string err;
};

std::string scratch(const std::string& name) {
  return testing::TempDir() + "replay_check_" + std::to_string(getpid()) + "_" + name;
}

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string text(const std::string& path) {
  const Bytes b = readFile(path);
  return std::string(b.begin(), b.end());
}

CheckRun check(const Bytes& file) {
  const std::string path = scratch("game.kbr");
  writeFile(path, file);
  const std::string out = scratch("stdout"), err = scratch("stderr");
  const std::string command = std::string("'") + KUBELO_BINARY_DIR + "/kubelo' --headless --replay '" + path + "' >'" +
                              out + "' 2>'" + err + "'";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text(out), text(err)};
}

class ReplayCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string folder = std::string(KUBELO_TEST_SOURCE_DIR) + "/replays/";
    good_ = readFile(folder + "versus.kbr");
    expected_ = text(folder + "versus.expected");
    ASSERT_FALSE(good_.empty());
  }
  Bytes good_;
  std::string expected_;
};

TEST_F(ReplayCheck, TheRecordedGamePlaysBackTheSame) {
  const CheckRun run = check(good_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, expected_);
}

TEST_F(ReplayCheck, EveryFlippedByteAndEveryCutIsRefusedWithOneLine) {
  std::mt19937 random(7);
  for (int i = 0; i < 200; ++i) {
    Bytes bad = good_;
    const std::size_t at = random() % bad.size();
    bad[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
    const CheckRun run = check(bad);
    ASSERT_EQ(run.status, 2) << "flipped byte " << at;
    EXPECT_TRUE(run.out.empty());
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  for (std::size_t n = 0; n < good_.size(); n += 1 + good_.size() / 60) {
    const CheckRun run = check(Bytes(good_.begin(), good_.begin() + static_cast<std::ptrdiff_t>(n)));
    ASSERT_EQ(run.status, 2) << "cut at " << n;
  }
  const CheckRun foreign = check(Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'});
  EXPECT_EQ(foreign.status, 2);
  EXPECT_NE(foreign.err.find("not a replay file"), std::string::npos) << foreign.err;
}

// A pause press added anywhere in the match stops the boards for a while, so every later
// button lands on another moment of the game: the check catches it and says where.
TEST_F(ReplayCheck, AChangedButtonIsCaught) {
  replay::Recording recording;
  std::string error;
  ASSERT_TRUE(replay::decode(good_.data(), good_.size(), recording, error)) << error;
  std::mt19937 random(11);
  int tried = 0;
  while (tried < 60) {
    // The first match is in play from pass 140 to about 1670; its own pause window is open
    // from pass 385 to 415, when a second press of player 2's does nothing.
    const auto at = static_cast<std::uint32_t>(140 + random() % 1500);
    if (at >= 380 && at <= 420) continue;
    ++tried;
    replay::Recording changed = recording;
    changed.held.clear();
    changed.odds.clear();
    replay::ButtonReader reader(recording);
    replay::PassButtons previous{};
    for (std::uint32_t pass = 0; pass < recording.passes(); ++pass) {
      replay::PassButtons p = reader.next();
      if (pass == at) p.count[1][6] = 1;  // player 2's pause
      changed.append(p, previous);
    }
    const CheckRun run = check(replay::encode(changed));
    ASSERT_EQ(run.status, 3) << "pause at " << at << ": " << run.out;
    EXPECT_NE(run.out.find("went apart"), std::string::npos) << run.out;
  }
}

}  // namespace
