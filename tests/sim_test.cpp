// kubelo-sim as a program: options, input scripts, --cells, the JSON Lines and the errors.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Starts the simulator through the shell and checks its exit status and printed text. sim()
// launches it and reads both captured streams into strings at once, because every call in a
// process overwrites the same two scratch files. A test first stores the input scripts and grids
// it needs with writeFile() and puts their paths in the arguments. Output is then split into one
// JSON line per frame, and values are found by searching that text, not by a JSON parser;
// boardObjects() cuts a versus line into its two boards so that the same lookups work on each.
struct SimRun {
  int status;
  std::string out;
  std::string err;
};

// Binary mode keeps the bytes as written. A file that cannot be opened gives an empty string, not
// a failure.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Files of this process only: ctest may run several of these tests at once.
std::string scratch(const std::string& name) {
  // The name is joined on directly, so this relies on TempDir() ending in a separator. The same
  // name gives the same path throughout the process, which is how the bot tests find their
  // recordings again.
  return testing::TempDir() + "sim_test_" + std::to_string(getpid()) + "_" + name;
}

std::string writeFile(const std::string& name, const std::string& text) {
  std::string path = scratch(name);
  // The unnamed stream is closed at the end of this statement, so the text is on disk before the
  // path is handed to the simulator.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// The arguments go into the shell command as they are, so one string can hold several options.
// Callers put single quotes around file paths themselves.
SimRun sim(const std::string& args) {
  const std::string out = scratch("stdout");
  const std::string err = scratch("stderr");
  const std::string command =
      std::string("'") + KUBELO_BINARY_DIR + "/kubelo-sim' " + args + " >'" + out + "' 2>'" + err + "'";
  const int raw = std::system(command.c_str());
  // std::system returns a wait status, not the exit code. A run ended by a signal becomes -1,
  // which matches neither the 0 nor the 2 the tests expect.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readAll(out), readAll(err)};
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  // A final newline adds no empty element, so the size is the number of printed lines; empty text
  // gives an empty vector.
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// The integer value of a top-level key in one JSON line (enough for the flat integer keys).
long long field(const std::string& line, const std::string& key) {
  // The quotes and colon keep "state" from matching "stateTimer". The first match in the line
  // wins, so in a versus line a board key gives the first board's value.
  const std::regex pattern("\"" + key + "\":(-?[0-9]+)");
  std::smatch m;
  if (!std::regex_search(line, m, pattern)) {
    // The ASSERT macros cannot be used in a function that returns a value, so a missing key is
    // recorded as a failure and the caller goes on with -1.
    ADD_FAILURE() << "no key " << key;
  }
  return m.empty() ? -1 : std::stoll(m[1]);
}

std::string arrayAfter(const std::string& line, const std::string& key) {
  const std::size_t at = line.find("\"" + key + "\":");
  if (at == std::string::npos) return "";
  // Skips the two quotes and the colon. For "next":[34,67] the scan starts at the bracket, depth
  // goes to 1 and falls back to 0 at the closing one, giving "[34,67]". The value must be an array
  // or object: for a plain number, depth is 0 at once and just its first character comes back.
  const std::size_t start = at + key.size() + 3;
  int depth = 0;
  for (std::size_t i = start; i < line.size(); ++i) {
    if (line[i] == '[' || line[i] == '{') ++depth;
    if (line[i] == ']' || line[i] == '}') --depth;
    if (depth == 0) return line.substr(start, i - start + 1);
  }
  return "";
}

TEST(Sim, FrameZeroHasEveryKey) {
  const SimRun run = sim("--frames 0 --seed 1 --difficulty 2 --life2 500");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto out = lines(run.out);
  ASSERT_EQ(out.size(), 1u);
  const std::string& f0 = out[0];
  for (const char* key :
       {"frame",       "toppedOut", "state",        "stateTimer",  "score",           "shownScore",  "chain", "danger",
        "pendingRows", "life",      "fallInterval", "lockCounter", "piecesSinceRise", "scoreDigits", "piece", "next",
        "cells",       "matched",   "vanishFrame",  "flash",       "board2",          "sounds"})
    EXPECT_NE(f0.find(std::string("\"") + key + "\":"), std::string::npos) << key;
  EXPECT_EQ(field(f0, "fallInterval"), 8);
  // A word is colour plus kind << 5: 34 is 2 + (1 << 5) and 67 is 3 + (2 << 5).
  EXPECT_EQ(arrayAfter(f0, "next"), "[34,67]") << "seed 1: Block 2, Chara 3";
  EXPECT_EQ(arrayAfter(f0, "board2"), "{\"life\":500,\"pendingRows\":0}");
  EXPECT_EQ(arrayAfter(f0, "sounds"), "[]");
  EXPECT_EQ(f0.front(), '{');
  EXPECT_EQ(f0.back(), '}');
}

TEST(Sim, ScriptedGameIsReproducible) {
  // Turn the first pair, hold it to the left, drop it, then let the next ones fall alone.
  const std::string script = writeFile("game.txt",
                                       "3 decide +\n4 decide -\n"
                                       "5 left +\n30 left -\n"
                                       "40 down +\n120 down -\n"
                                       "200 cancel +\n201 cancel -\n");
  const std::string args = "--frames 4000 --difficulty 3 --pressure 1 --input '" + script + "'";
  const SimRun first = sim(args);
  const SimRun second = sim(args);
  ASSERT_EQ(first.status, 0) << first.err;
  // Comparing inside EXPECT_TRUE keeps a failure from printing both long outputs.
  EXPECT_TRUE(first.out == second.out) << "same inputs, same output";
  const auto out = lines(first.out);
  ASSERT_GE(out.size(), 100u);
  // Without --dump there is a line for each frame from 0 on, so the index is the frame number.
  // Frame 3 is also where the script first presses decide.
  EXPECT_EQ(arrayAfter(out[3], "sounds"), "[\"se4.wav\"]") << "frame 3 is the first Fall frame";

  bool locked = false, rose = false;
  for (const std::string& line : out) {
    if (arrayAfter(line, "sounds").find("se9.wav") != std::string::npos) locked = true;
    if (field(line, "state") == 70) rose = true;
  }
  EXPECT_TRUE(locked);
  EXPECT_TRUE(rose);
  // Nothing is run after the board tops out.
  const std::string& last = out.back();
  // Topping out is not required here. If it happens, the run must have stopped short of the 4000
  // frames asked for.
  if (field(last, "toppedOut") == 1) {
    EXPECT_LT(field(last, "frame"), 4000);
  }
  for (std::size_t i = 0; i + 1 < out.size(); ++i) EXPECT_EQ(field(out[i], "toppedOut"), 0);
}

// One column of a grid as the simulator writes it: 32 values, zero unless given.
std::string column(std::initializer_list<std::pair<int, long long>> values) {
  // Indexes are half-rows and must lie in 0 to 31, as nothing checks them.
  long long v[32] = {};
  for (const auto& [halfRow, value] : values) v[halfRow] = value;
  std::string text = "[";
  for (int r = 0; r < 32; ++r) {
    if (r) text += ',';
    text += std::to_string(v[r]);
  }
  return text + "]";
}

TEST(Sim, CellsAndDumpSelection) {
  std::string grid;
  for (int row = 0; row < 14; ++row) grid += ". . . . . . . .\n";
  // The comment and the blank line do not count as rows, so c15 is in row 14 and the b1 pair in
  // row 15. The \r checks that a Windows line ending is accepted.
  grid += "# the last two rows\n\nc15 . . . . . . .\r\nb1 b1 c0 . . . . b3\n";
  const std::string cells = " --cells '" + writeFile("cells.txt", grid) + "' --frames 80";
  const SimRun run = sim(cells + " --dump 0,2,79,5000");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto out = lines(run.out);
  ASSERT_EQ(out.size(), 3u) << "frames past the end are not dumped";
  EXPECT_EQ(field(out[0], "frame"), 0);
  EXPECT_EQ(field(out[1], "frame"), 2);
  EXPECT_EQ(field(out[2], "frame"), 79);

  // Row k of the file fills half-row 2k; words pack colour, kind << 5.
  const auto startsWith = [](const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
  };
  const std::string grid0 = arrayAfter(out[0], "cells");
  // The shift binds before the |, so c15 is 15 | 64 = 79 at half-row 28 and b1 is 1 | 32 = 33 at
  // half-row 30.
  EXPECT_TRUE(startsWith(grid0, '[' + column({{28, 15 | 2 << 5}, {30, 1 | 1 << 5}}))) << grid0;
  // The extra bracket closes the outer array, so this column can match only as the last one.
  EXPECT_NE(grid0.find(column({{30, 3 | 1 << 5}}) + ']'), std::string::npos) << "b3 ends column 7";
  EXPECT_TRUE(startsWith(arrayAfter(out[0], "matched"), '[' + column({}) + ',' + column({})));
  EXPECT_TRUE(startsWith(arrayAfter(out[1], "matched"), '[' + column({{30, 1}}) + ',' + column({{30, 1}})))
      << "the two b1 are marked by the frame-end scan";

  // With --frames 80 the final frame is number 80, so both selections must print the same single
  // line.
  const SimRun last = sim(cells + " --dump last");
  const SimRun eighty = sim(cells + " --dump 80");
  ASSERT_EQ(last.status, 0) << last.err;
  EXPECT_EQ(lines(last.out).size(), 1u);
  EXPECT_EQ(last.out, eighty.out);
}

TEST(Sim, ErrorsExitWithStatusTwoAndNoOutput) {
  const std::string badScript = writeFile("bad.txt", "1 left +\n# fine\n7 leftt +\n");
  const std::string shortGrid = writeFile("short.txt", ". . . . . . . .\n");
  std::string badCell;
  for (int row = 0; row < 16; ++row) badCell += row == 9 ? ". . b4 . . . . .\n" : ". . . . . . . .\n";
  const std::string badCells = writeFile("badcell.txt", badCell);
  struct Case {
    std::string args;
    std::string mention;
  } cases[] = {
      {"--bogus", "--bogus"},
      {"--difficulty 4", "--difficulty"},
      {"--difficulty", "missing value"},
      {"--seed -1", "--seed"},
      {"--frames 1x", "--frames"},
      {"--pressure 2", "--pressure"},
      {"--life2 99999999999", "--life2"},
      {"--dump 1,,2", "--dump"},
      {"--input '" + badScript + "'", badScript + ":3:"},
      {"--input /nonexistent/script", "/nonexistent/script"},
      {"--cells '" + shortGrid + "'", shortGrid},
      {"--cells '" + badCells + "'", badCells + ":10:"},
      {"--bot 5", "--bot"},
      {"--input '" + shortGrid + "' --bot 1", "--input and --bot"},
      {"--record-input /nonexistent/dir/rec.txt", "/nonexistent/dir/rec.txt"},
      {"--bot2 1", "--bot2 needs --versus"},
      {"--life 10", "--life needs --versus"},
      {"--input2 x.txt", "--input2 needs --versus"},
      {"--versus --life2 5", "--life2"},
      {"--versus --pressure 1", "--pressure"},
      {"--versus --life -1", "--life"},
      {"--versus --difficulty2 4", "--difficulty2"},
      {"--versus --input2 x.txt --bot2 0", "--input2 and --bot2"},
      {"--versus --cells2 '" + badCells + "'", badCells + ":10:"},
      {"--versus=1", "--versus"},
  };
  for (const auto& c : cases) {
    const SimRun run = sim(c.args);
    EXPECT_EQ(run.status, 2) << c.args;
    EXPECT_TRUE(run.out.empty()) << c.args;
    EXPECT_EQ(lines(run.err).size(), 1u) << c.args << ": " << run.err;
    EXPECT_NE(run.err.find(c.mention), std::string::npos) << c.args << ": " << run.err;
  }
}

// ---- two boards and the computer player --------------------------------------------------

const char* const BOARD_KEYS[] = {"toppedOut",   "state",           "stateTimer",  "score", "shownScore",
                                  "chain",       "danger",          "pendingRows", "life",  "fallInterval",
                                  "lockCounter", "piecesSinceRise", "scoreDigits", "piece", "next",
                                  "cells",       "matched",         "vanishFrame", "flash", "sounds"};

// The two board objects of a versus line.
std::vector<std::string> boardObjects(const std::string& line) {
  // A missing "boards" key gives an empty string and so no objects, which the callers' size checks
  // catch.
  const std::string all = arrayAfter(line, "boards");
  std::vector<std::string> objects;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 1; i + 1 < all.size(); ++i) {
    // Only a brace met at depth 0 starts a board and only the one returning to depth 0 ends it, so
    // objects nested inside a board stay part of it. The loop bounds leave out the outer brackets.
    if (all[i] == '{' && depth++ == 0) start = i;
    if (all[i] == '}' && --depth == 0) objects.push_back(all.substr(start, i - start + 1));
  }
  return objects;
}

TEST(SimVersus, FrameZeroAndTheOrderOfAFrame) {
  const SimRun run = sim("--versus --difficulty 1 --difficulty2 3 --seed 1 --frames 3");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto out = lines(run.out);
  ASSERT_EQ(out.size(), 4u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. It
  // also fixes the order of the leading keys.
  EXPECT_EQ(out[0].rfind("{\"frame\":0,\"over\":0,\"loser\":0,\"boards\":[{", 0), 0u) << out[0].substr(0, 60);
  const auto f0 = boardObjects(out[0]);
  ASSERT_EQ(f0.size(), 2u);
  for (const std::string& board : f0) {
    for (const char* key : BOARD_KEYS) EXPECT_NE(board.find(std::string("\"") + key + "\":"), std::string::npos) << key;
    EXPECT_EQ(board.find("board2"), std::string::npos);
    EXPECT_EQ(field(board, "life"), 25000) << "the life menu's first value";
    EXPECT_EQ(arrayAfter(board, "next"), "[34,67]") << "both boards dealt from seed 1";
  }
  // Each board takes the interval of its own difficulty: 12 for 1 and 6 for 3.
  EXPECT_EQ(field(f0[0], "fallInterval"), 12);
  EXPECT_EQ(field(f0[1], "fallInterval"), 6);
  // Frame 1 Start, frame 2 Spawn, frame 3 the first Fall frame, on both boards.
  for (int f = 1; f <= 3; ++f) {
    const auto boardsAt = boardObjects(out[static_cast<std::size_t>(f)]);
    ASSERT_EQ(boardsAt.size(), 2u);
    // Frames 2 and 3 both print 2, so this value alone does not tell the Spawn frame from the
    // first Fall frame.
    EXPECT_EQ(field(boardsAt[0], "state"), f == 1 ? 1 : 2);
    EXPECT_EQ(field(boardsAt[1], "state"), f == 1 ? 1 : 2);
  }
}

TEST(SimVersus, TheMatchEndsOnTheFrameALifeReachesZero) {
  // Lives of 0: both are out on frame 1, and the second player is the one shown losing.
  const SimRun zero = sim("--versus --life 0 --frames 50");
  ASSERT_EQ(zero.status, 0) << zero.err;
  auto out = lines(zero.out);
  // Frames 0 and 1: output stops with the frame that decides the match, although 50 were asked
  // for.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(field(out[1], "over"), 1);
  EXPECT_EQ(field(out[1], "loser"), 2);

  // Board 1 cannot spawn: it tops out on frame 2, its life drops to 0 and the match is over.
  std::string grid = "c1 c2 c3 c4 c5 c6 c7 c8\n";
  for (int row = 1; row < 16; ++row) grid += ". . . . . . . .\n";
  const SimRun blocked = sim("--versus --frames 50 --cells '" + writeFile("blocked.txt", grid) + "'");
  ASSERT_EQ(blocked.status, 0) << blocked.err;
  out = lines(blocked.out);
  ASSERT_EQ(out.size(), 3u) << "frames 0, 1 and 2";
  EXPECT_EQ(field(out[2], "over"), 1);
  EXPECT_EQ(field(out[2], "loser"), 1);
  const auto last = boardObjects(out[2]);
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(field(last[0], "toppedOut"), 1);
  EXPECT_EQ(field(last[0], "life"), 0);
  EXPECT_EQ(field(last[1], "toppedOut"), 0);
  EXPECT_EQ(field(last[1], "life"), 25000);
  EXPECT_EQ(field(out[1], "over"), 0);
}

TEST(SimVersus, EachBoardHasItsOwnPlayerAndSounds) {
  // Player 2 turns its pair on the first Fall frame; player 1 does nothing.
  const std::string turn = writeFile("turn2.txt", "3 decide +\n4 decide -\n");
  const SimRun run = sim("--versus --frames 3 --input2 '" + turn + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto f3 = boardObjects(lines(run.out).back());
  ASSERT_EQ(f3.size(), 2u);
  EXPECT_EQ(arrayAfter(f3[0], "sounds"), "[]");
  EXPECT_EQ(arrayAfter(f3[1], "sounds"), "[\"se4.wav\"]");
  EXPECT_NE(arrayAfter(f3[0], "piece"), arrayAfter(f3[1], "piece"));
}

// A game the computer player played, written out as scripts, replays to the same output.
TEST(SimBots, RecordedGamesReplayWithoutTheBot) {
  // Both argument strings must agree on seed, difficulty and frame count; the replay just swaps
  // the bot and recording options for the recorded scripts.
  struct Case {
    std::string botArgs;
    std::string replayArgs;
  } cases[] = {
      {"--bot 3 --difficulty 3 --frames 2500 --record-input '" + scratch("one.txt") + "'",
       "--difficulty 3 --frames 2500 --input '" + scratch("one.txt") + "'"},
      {"--bot 0 --seed 99 --frames 2500 --record-input '" + scratch("zero.txt") + "'",
       "--seed 99 --frames 2500 --input '" + scratch("zero.txt") + "'"},
      {"--versus --bot 2 --bot2 1 --seed 5 --difficulty2 2 --frames 6000 --record-input '" + scratch("p1.txt") +
           "' --record-input2 '" + scratch("p2.txt") + "'",
       "--versus --seed 5 --difficulty2 2 --frames 6000 --input '" + scratch("p1.txt") + "' --input2 '" +
           scratch("p2.txt") + "'"},
  };
  for (const auto& c : cases) {
    // This run writes the scripts that the replay reads, so it has to come first.
    const SimRun played = sim(c.botArgs + " --dump all");
    ASSERT_EQ(played.status, 0) << played.err;
    const SimRun replayed = sim(c.replayArgs + " --dump all");
    ASSERT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_TRUE(played.out == replayed.out) << c.botArgs;
    // The bot really played: pairs turned and locked, points scored.
    const auto out = lines(played.out);
    EXPECT_NE(played.out.find("se4.wav"), std::string::npos) << c.botArgs;
    // In the versus case this reads the first board's score, the first one in the line.
    EXPECT_GT(field(out.back(), "score"), 0) << c.botArgs;
  }
  // Reads the recording left by the first case above, so it depends on that loop having run.
  const std::string script = readAll(scratch("one.txt"));
  EXPECT_EQ(script.rfind("# player 1 of kubelo-sim", 0), 0u) << script.substr(0, 80);
  // The leading space and the newline match the end of a whole script line, a press here and a
  // release in the next check.
  EXPECT_NE(script.find(" decide +\n"), std::string::npos);
  EXPECT_NE(script.find(" down -\n"), std::string::npos);
  EXPECT_EQ(script.find("pause"), std::string::npos) << "the bot never pauses";
}

}  // namespace
