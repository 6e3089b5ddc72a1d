// Input scripts: parsing with either control table, errors naming file and line, playback.
#include "match/input_script.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// The two tables give different numbers to the same name: "up" is 3 for the board and 200 for the
// game. An event's control number has meaning only with the table it was parsed with.
const InputControlTable& board = InputControls::boardButtons();
const InputControlTable& game = InputControls::gameControls();

TEST(InputScript, ParsesCommentsBlankLinesAndUnsortedEvents) {
  InputScript script;
  std::string error;
  // The text mixes a trailing comment, a CRLF ending, tabs as separators and a last line without a
  // newline. Its frames come as 12, 3, 10, 3 and must be returned as 3, 3, 10, 12.
  const char* text =
      "# a comment line\n"
      "\n"
      "12 decide -   # trailing comment\n"
      "3 left +\r\n"
      "\t10\tdecide\t+\n"
      "3 pause +";
  ASSERT_TRUE(parseInputScript(text, "s.txt", board, script, error)) << error;
  ASSERT_EQ(script.events.size(), 4u);
  EXPECT_EQ(script.events[0].frame, 3);
  EXPECT_EQ(script.events[0].control, 0);
  EXPECT_EQ(script.events[1].control, 6) << "events of one frame keep their file order";
  EXPECT_EQ(script.events[2].frame, 10);
  EXPECT_EQ(script.events[2].control, 4);
  EXPECT_TRUE(script.events[2].down);
  EXPECT_EQ(script.events[3].frame, 12);
  EXPECT_FALSE(script.events[3].down);
  EXPECT_EQ(script.events[3].line, 3);
}

TEST(InputScript, ErrorsNameTheFileAndLine) {
  // The frame must be plain digits from 1 to 2147483647, so a sign, a fraction, 0 and 2147483648
  // are refused. Control names are case-sensitive.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"1 left +\n2 left\n", "f.txt:2: expected '<frame> <control> <+|->'"},
      {"1 left + extra\n", "f.txt:1: expected '<frame> <control> <+|->'"},
      {"\n\n0 left +\n", "f.txt:3: frame '0' is not a positive integer"},
      {"-1 left +\n", "f.txt:1: frame '-1' is not a positive integer"},
      {"+5 left +\n", "f.txt:1: frame '+5' is not a positive integer"},
      {"2147483648 left +\n", "f.txt:1: frame '2147483648' is not a positive integer"},
      {"1.5 left +\n", "f.txt:1: frame '1.5' is not a positive integer"},
      {"1 jump +\n", "f.txt:1: unknown control 'jump' (expected left, right, down, up, decide, cancel or pause)"},
      {"1 Left +\n", "f.txt:1: unknown control 'Left' (expected left, right, down, up, decide, cancel or pause)"},
      {"1 left down\n", "f.txt:1: expected + or - after the control, not 'down'"},
      {"1 left ++\n", "f.txt:1: expected + or - after the control, not '++'"},
  };
  for (const auto& c : cases) {
    InputScript script;
    std::string error;
    EXPECT_FALSE(parseInputScript(c.text, "f.txt", board, script, error)) << c.text;
    EXPECT_EQ(error, c.message);
    EXPECT_TRUE(script.events.empty());
  }
}

TEST(InputScript, GameControlNames) {
  // Keys use 0 to 255, joypad 1 uses 256 to 287 and joypad 2 uses 288 to 319, so "pad2:31" is 288
  // + 31 = 319. A number outside its range or an unknown name gives -1.
  struct Case {
    const char* name;
    std::int32_t control;
  } cases[] = {
      {"up", 200},      {"down", 208},   {"left", 203},    {"right", 205},   {"z", 44},
      {"x", 45},        {"space", 57},   {"key:0", 0},     {"key:255", 255}, {"pad1:0", 256},
      {"pad1:31", 287}, {"pad2:0", 288}, {"pad2:31", 319}, {"key:256", -1},  {"pad1:32", -1},
      {"pad3:0", -1},   {"key:", -1},    {"key:-1", -1},   {"decide", -1},   {"pad2:x", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(game.lookup(c.name), c.control) << c.name;
  EXPECT_EQ(board.lookup("up"), 3);
  EXPECT_EQ(board.lookup("z"), -1);
}

TEST(InputScript, PlaybackHoldsUntilReleasedAndLastLineOfAFrameWins) {
  InputScript script;
  std::string error;
  // Left goes down on frame 2, and the repeated press on 4 changes nothing. On frame 5 the release
  // is followed by a press, so it stays down until 7. Right is pressed and released within frame 9
  // and never shows.
  ASSERT_TRUE(parseInputScript("2 left +\n4 left +\n5 left -\n5 left +\n7 left -\n9 right +\n9 right -\n", "p", board,
                               script, error))
      << error;
  InputScriptPlayer player(script, board.count);
  std::string held;
  for (int frame = 1; frame <= 10; ++frame) {
    player.advanceTo(frame);
    held += player.isDown(0) ? 'L' : (player.isDown(1) ? 'R' : '.');
  }
  EXPECT_EQ(held, ".LLLLL....");
  // Control numbers outside the table read as not pressed.
  EXPECT_FALSE(player.isDown(-1));
  EXPECT_FALSE(player.isDown(99));
}

TEST(InputScript, LoadsFilesAndReportsUnreadableOnes) {
  const std::string path = testing::TempDir() + "input_script_test.txt";
  {
    // The inner block closes the stream, so the file is complete before it is loaded.
    std::ofstream out(path);
    out << "1 key:57 +\n2 pad2:4 +\n3 nothing +\n";
  }
  InputScript script;
  std::string error;
  EXPECT_FALSE(loadInputScript(path, game, script, error));
  // rfind with position 0 tests for a prefix, so the rest of the message is left open.
  EXPECT_EQ(error.rfind(path + ":3: unknown control 'nothing'", 0), 0u) << error;
  EXPECT_FALSE(loadInputScript(path + ".missing", game, script, error));
  EXPECT_EQ(error.rfind(path + ".missing: cannot open", 0), 0u) << error;
  EXPECT_FALSE(loadInputScript(testing::TempDir(), game, script, error)) << "a folder is not a script";
}

}  // namespace
