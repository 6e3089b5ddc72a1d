// kubelo-sim: runs board 1 alone, or both boards as the versus mode steps them, with the game's
// own board code, headless, and writes every asked-for frame as one JSON object per line. A
// player's buttons come from an input script or from the computer player, and what a player
// pressed can be written out as a script. Same options and inputs, same output, on every run
// and machine.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/board.h"
#include "board/versus_step.h"
#include "cpu/cpu.h"
#include "match/input_script.h"

namespace {

constexpr const char* USAGE =
    "usage: kubelo-sim [--difficulty D] [--seed S] [--frames N] [--input FILE | --bot LEVEL]\n"
    "                  [--record-input FILE] [--cells FILE] [--life2 L] [--pressure 0|1]\n"
    "                  [--dump all|last|F1,F2,...]\n"
    "       kubelo-sim --versus [--difficulty D] [--difficulty2 D2] [--seed S] [--life L]\n"
    "                  [--input FILE | --bot LEVEL] [--input2 FILE | --bot2 LEVEL]\n"
    "                  [--record-input FILE] [--record-input2 FILE] [--cells FILE] [--cells2 FILE]\n"
    "                  [--frames N] [--dump all|last|F1,F2,...]\n"
    "\n"
    "One board: board 1 alone, board 2 only the target of its attacks (life --life2).\n"
    "--versus: both boards, each with its player's buttons, until a life reaches 0.\n"
    "--bot LEVEL, --bot2 LEVEL: the computer player (0 beginner .. 4 the chain planner) presses the\n"
    "buttons of player 1 or 2; --record-input FILE, --record-input2 FILE write the buttons that\n"
    "player pressed as an input script that replays the same game without the bot.\n";

// Exit status 2 covers bad options, bad input files and a record file that cannot be opened; main
// returns 1 when writing results fails. Because it does not return, callers such as takeValue need
// no value to hand back after it.
[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "kubelo-sim: %s\n", message.c_str());
  std::exit(2);
}

// Accepts text only if from_chars consumes all of it and the value lies within low and high, both
// inclusive. On false, out keeps its old value. from_chars does not take a leading '+', so that
// sign is stepped over first; an empty text or a lone "+" leaves nothing to read and is refused.
bool parseInteger(std::string_view text, std::int64_t low, std::int64_t high, std::int64_t& out) {
  std::int64_t value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  const auto [ptr, ec] = std::from_chars(first, last, value);
  if (first == last || ec != std::errc() || ptr != last || value < low || value > high) return false;
  out = value;
  return true;
}

// What drives one player: an input script, the computer player, or nothing at all.
struct PlayerOptions {
  std::string inputPath;
  std::int64_t bot = -1;  // level, or -1
  // An empty path here, as in inputPath and cellsPath, means the option was not given.
  std::string recordPath;
  std::string cellsPath;
  std::int64_t difficulty = 0;
};

struct Options {
  bool versus = false;
  PlayerOptions players[2];
  std::int64_t seed = 0;
  // Counts steps, not lines: frame 0, the state before the first step, is dumped as well, so 600
  // frames with --dump all give up to 601 lines.
  std::int64_t frames = 600;
  std::int64_t life = 25000;  // versus: both players' life (the life menu's first value)
  std::int64_t life2 = 1000000;
  std::int64_t pressure = 0;
  // Filled while parsing and judged after the last argument, since --versus may come after the
  // options it rules out.
  std::vector<std::string> singleOnly;  // options given that only one board knows
  std::vector<std::string> versusOnly;  // options given that only --versus knows
  enum class Dump { All, Last, List } dump = Dump::All;
  // DumpFilter walks this list with one forward cursor, so an unsorted list would lose frames.
  std::vector<std::int64_t> dumpFrames;  // sorted, for Dump::List
};

// A later --dump replaces an earlier one, list included. Empty items are refused because
// parseInteger rejects empty text, so "3,,5" and "3," both stop the run. "5,3,5" is stored as 3,
// 5, 5; the duplicate does no harm, as DumpFilter answers once per frame.
void parseDump(std::string_view text, Options& options) {
  if (text == "all") {
    options.dump = Options::Dump::All;
    return;
  }
  if (text == "last") {
    options.dump = Options::Dump::Last;
    return;
  }
  options.dump = Options::Dump::List;
  options.dumpFrames.clear();
  std::size_t pos = 0;
  for (;;) {
    const std::size_t comma = text.find(',', pos);
    const std::string_view item =
        text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
    std::int64_t frame = 0;
    if (!parseInteger(item, 0, INT32_MAX, frame))
      fail("--dump: expected all, last or a comma-separated list of frame numbers, not '" + std::string(text) + "'");
    options.dumpFrames.push_back(frame);
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  std::sort(options.dumpFrames.begin(), options.dumpFrames.end());
}

// Takes both "--name value" and "--name=value". The lambdas capture by reference, so takeValue
// moves the loop's own index past a value it consumes. When an option is repeated, its last value
// wins. Rules that involve two options are checked after the loop, which makes the order of
// arguments irrelevant.
Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(USAGE, stdout);
      std::exit(0);
    }
    std::string_view name = arg;
    std::string_view value;
    bool hasValue = false;
    // Splits at the first '=', so "--input=a=b" yields the name "--input" and the value "a=b".
    if (const std::size_t eq = arg.find('='); arg.substr(0, 2) == "--" && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    const auto takeValue = [&]() -> std::string_view {
      if (hasValue) return value;
      if (i + 1 >= argc) fail(std::string(name) + ": missing value");
      // The next argument is taken as it stands, even with a leading dash; that is how "--life2
      // -5" gets its negative value.
      return argv[++i];
    };
    const auto integer = [&](std::int64_t low, std::int64_t high, const char* what) {
      const std::string_view text = takeValue();
      std::int64_t out = 0;
      if (!parseInteger(text, low, high, out))
        fail(std::string(name) + ": expected " + what + ", not '" + std::string(text) + "'");
      return out;
    };
    // Reaching player 2's options through this lambda also notes the option's name, so a new
    // player 2 option that uses it is refused without --versus automatically.
    const auto second = [&]() -> PlayerOptions& {
      options.versusOnly.emplace_back(name);
      return options.players[1];
    };
    if (name == "--versus") {
      if (hasValue) fail("--versus takes no value");
      options.versus = true;
    } else if (name == "--difficulty") {
      options.players[0].difficulty = integer(0, 3, "0, 1, 2 or 3");
    } else if (name == "--difficulty2") {
      second().difficulty = integer(0, 3, "0, 1, 2 or 3");
    } else if (name == "--seed") {
      options.seed = integer(0, INT32_MAX, "a whole number from 0");
    } else if (name == "--frames") {
      options.frames = integer(0, INT32_MAX, "a whole number from 0");
    } else if (name == "--input") {
      options.players[0].inputPath = std::string(takeValue());
    } else if (name == "--input2") {
      second().inputPath = std::string(takeValue());
    } else if (name == "--bot") {
      options.players[0].bot = integer(0, CPU_LEVELS - 1, "a level 0, 1, 2, 3 or 4");
    } else if (name == "--bot2") {
      second().bot = integer(0, CPU_LEVELS - 1, "a level 0, 1, 2, 3 or 4");
    } else if (name == "--record-input") {
      options.players[0].recordPath = std::string(takeValue());
    } else if (name == "--record-input2") {
      second().recordPath = std::string(takeValue());
    } else if (name == "--cells") {
      options.players[0].cellsPath = std::string(takeValue());
    } else if (name == "--cells2") {
      second().cellsPath = std::string(takeValue());
    } else if (name == "--life") {
      options.versusOnly.emplace_back(name);
      options.life = integer(0, INT32_MAX, "a whole number from 0");
    } else if (name == "--life2") {
      options.singleOnly.emplace_back(name);
      // The limits here and for the other numeric options match the narrower types the values are
      // cast to later, so those casts lose nothing.
      options.life2 = integer(INT32_MIN, INT32_MAX, "a 32-bit whole number");
    } else if (name == "--pressure") {
      options.singleOnly.emplace_back(name);
      options.pressure = integer(0, 1, "0 or 1");
    } else if (name == "--dump") {
      parseDump(takeValue(), options);
    } else {
      fail("unknown option '" + std::string(arg) + "' (see --help)");
    }
  }
  // Names the first offending option: "--life2 5 --pressure 1 --versus" complains about --life2.
  if (options.versus && !options.singleOnly.empty())
    fail(options.singleOnly.front() + " is for one board; with --versus both boards play");
  if (!options.versus && !options.versusOnly.empty()) fail(options.versusOnly.front() + " needs --versus");
  for (int p = 0; p < 2; ++p)
    if (!options.players[p].inputPath.empty() && options.players[p].bot >= 0)
      fail(std::string(p == 0 ? "--input and --bot" : "--input2 and --bot2") + " both drive the same player");
  return options;
}

// ---- --cells -----------------------------------------------------------------------------

bool readSmallFile(const std::string& path, std::string& text, std::string& error) {
  constexpr std::size_t MAX_BYTES = 1u << 20;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  char buffer[4096];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
    text.append(buffer, got);
    if (text.size() > MAX_BYTES) {
      std::fclose(file);
      error = path + ": too large for a cells file";
      return false;
    }
    // A short read means either end of file or an error; ferror below tells them apart.
    if (got < sizeof buffer) break;
  }
  const bool bad = std::ferror(file) != 0;
  // Saved before fclose, which may overwrite errno.
  const int err = errno;
  std::fclose(file);
  if (bad) {
    error = path + ": cannot read: " + std::strerror(err);
    return false;
  }
  return true;
}

// ".", "b0".."b3", "c0".."c15"; false for anything else.
bool parseCellToken(std::string_view token, Cell& cell) {
  if (token == ".") {
    cell = Cell{0};
    return true;
  }
  if (token.size() < 2 || (token[0] != 'b' && token[0] != 'c')) return false;
  const std::string_view digits = token.substr(1);
  if (digits.size() > 1 && digits[0] == '0') return false;
  std::int64_t value = 0;
  // The '+' test is needed because parseInteger would accept one, turning "c+5" into a second
  // spelling of "c5".
  if (digits[0] == '+' || !parseInteger(digits, 0, token[0] == 'b' ? 3 : 15, value)) return false;
  cell = Cell::make(token[0] == 'b' ? CellKind::Block : CellKind::Chara, static_cast<std::uint32_t>(value));
  return true;
}

// Sixteen rows of eight tokens, top block row first; row k fills half-row 2k. Blank lines
// and '#' comments are skipped.
void loadCells(const std::string& path, Cell (&grid)[BOARD_COLUMNS][BOARD_HALF_ROWS]) {
  std::string text, error;
  if (!readSmallFile(path, text, error)) fail(error);
  constexpr int ROWS = BOARD_HALF_ROWS / 2;
  int row = 0;
  int lineNumber = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    // A last line without a newline still counts; pos then moves past the end and the loop stops.
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    // Cutting at '#' before splitting lets a comment follow the cells on the same line.
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    std::vector<std::string_view> tokens;
    for (std::size_t i = 0; i < line.size();) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
      const std::size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
      if (i > start) tokens.push_back(line.substr(start, i - start));
    }
    // Blank and comment lines have already raised lineNumber but do not raise row, so messages
    // match what an editor shows while rows stay consecutive.
    if (tokens.empty()) continue;
    const std::string where = path + ":" + std::to_string(lineNumber) + ": ";
    // Must come before the cells are parsed: it keeps 2 * row inside the grid.
    if (row >= ROWS) fail(where + "more than 16 rows");
    if (tokens.size() != BOARD_COLUMNS) fail(where + "expected 8 cells, found " + std::to_string(tokens.size()));
    for (int c = 0; c < BOARD_COLUMNS; ++c) {
      if (!parseCellToken(tokens[static_cast<std::size_t>(c)], grid[c][2 * row])) {
        // The echoed token is cut to 20 bytes and its unprintable bytes become '?', so a binary
        // file passed by mistake does not garble the terminal. Bytes from 0x80 up are caught
        // whether char is signed (below 0x20) or unsigned (at or above 0x7F).
        std::string token(tokens[static_cast<std::size_t>(c)].substr(0, 20));
        for (char& ch : token)
          if (ch < 0x20 || ch >= 0x7F) ch = '?';
        fail(where + "bad cell '" + token + "' in column " + std::to_string(c) + " (expected ., b0-b3 or c0-c15)");
      }
    }
    ++row;
  }
  if (row != ROWS) fail(path + ": expected 16 rows, found " + std::to_string(row));
}

// ---- output ------------------------------------------------------------------------------

class Json {
 public:
  // Sets fresh_ again so that the value after the colon gets no comma. The name is written without
  // escaping, so it must not contain quotes or backslashes.
  void key(const char* name) {
    separate();
    text_ += '"';
    text_ += name;
    text_ += "\":";
    fresh_ = true;
  }
  void number(std::int64_t v) {
    separate();
    // The longest 64-bit value, -9223372036854775808, takes 20 characters, so to_chars cannot run
    // out of room and its error code can be ignored.
    char buf[24];
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    text_.append(buf, ptr);
  }
  void string(std::string_view s) {
    separate();
    text_ += '"';
    for (char ch : s) {
      if (ch == '"' || ch == '\\') {
        text_ += '\\';
        text_ += ch;
      } else if (static_cast<unsigned char>(ch) < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(ch)));
        text_ += buf;
      } else {
        text_ += ch;
      }
    }
    text_ += '"';
  }
  void open(char bracket) {
    separate();
    text_ += bracket;
    fresh_ = true;
  }
  // Adds no comma before the bracket, so an empty list comes out as "[]", and clears fresh_ so
  // that the next sibling gets one.
  void close(char bracket) {
    text_ += bracket;
    fresh_ = false;
  }
  // Writes an array of columns, each an array of half-rows, the same layout as the "cells" key, so
  // one pair of indices fits all the grids of a board.
  template <typename T>
  void grid(const T (&values)[BOARD_COLUMNS][BOARD_HALF_ROWS]) {
    open('[');
    for (const auto& column : values) {
      open('[');
      for (const auto& v : column) number(static_cast<std::int64_t>(v));
      close(']');
    }
    close(']');
  }
  // The result of fwrite is not looked at here: a failure sets the stream's error flag, which main
  // tests after the run. Resetting fresh_ lets the same object start the next line without a
  // comma.
  void flushLine(std::FILE* out) {
    text_ += '\n';
    std::fwrite(text_.data(), 1, text_.size(), out);
    text_.clear();
    fresh_ = true;
  }

 private:
  void separate() {
    if (!fresh_) text_ += ',';
    fresh_ = false;
  }
  std::string text_;
  bool fresh_ = true;
};

std::int64_t cellWord(const Cell& cell) { return cell.word; }

// The keys every board object shares, from toppedOut to flash.
void boardFields(Json& json, const Board& b, int toppedOut) {
  const auto field = [&](const char* name, std::int64_t v) {
    json.key(name);
    json.number(v);
  };
  field("toppedOut", toppedOut);
  field("state", b.state);
  field("stateTimer", b.stateTimer);
  field("score", b.score);
  field("shownScore", b.shownScore);
  field("chain", b.chain);
  field("danger", b.danger);
  field("pendingRows", b.pendingRows);
  field("life", b.life);
  field("fallInterval", b.fallInterval);
  field("lockCounter", b.lockCounter);
  field("piecesSinceRise", b.piecesSinceRise);
  json.key("scoreDigits");
  json.open('[');
  for (std::uint8_t d : b.scoreDigits) json.number(d);
  json.close(']');
  json.key("piece");
  json.open('[');
  json.number(b.piece.pivot.word);
  json.number(b.piece.partner.word);
  json.close(']');
  json.key("next");
  json.open('[');
  json.number(b.nextPiece.pivot.word);
  json.number(b.nextPiece.partner.word);
  json.close(']');
  json.key("cells");
  json.open('[');
  for (const auto& column : b.cells) {
    json.open('[');
    for (const Cell& cell : column) json.number(cellWord(cell));
    json.close(']');
  }
  json.close(']');
  json.key("matched");
  json.grid(b.matched);
  json.key("vanishFrame");
  json.grid(b.vanishFrame);
  json.key("flash");
  json.grid(b.flash);
}

void soundList(Json& json, const std::vector<std::string>& sounds) {
  json.key("sounds");
  json.open('[');
  for (const std::string& name : sounds) json.string(name);
  json.close(']');
}

// Board 2 is not stepped in this mode, so it is reduced to the two values runSingle sets up for it
// as a target.
void dumpFrame(Json& json, std::int64_t frame, int toppedOut, const std::vector<std::string>& sounds) {
  json.open('{');
  json.key("frame");
  json.number(frame);
  boardFields(json, boards[0], toppedOut);
  json.key("board2");
  json.open('{');
  json.key("life");
  json.number(boards[1].life);
  json.key("pendingRows");
  json.number(boards[1].pendingRows);
  json.close('}');
  soundList(json, sounds);
  json.close('}');
  json.flushLine(stdout);
}

void dumpVersusFrame(Json& json, std::int64_t frame, int loser, const int (&toppedOut)[2],
                     const std::vector<std::string> (&sounds)[2]) {
  json.open('{');
  json.key("frame");
  json.number(frame);
  json.key("over");
  // Derived from loser, so the two keys cannot disagree.
  json.number(loser != VersusNoLoser ? 1 : 0);
  json.key("loser");
  json.number(loser);
  json.key("boards");
  json.open('[');
  for (int p = 0; p < 2; ++p) {
    json.open('{');
    boardFields(json, boards[p], toppedOut[p]);
    soundList(json, sounds[p]);
    json.close('}');
  }
  json.close(']');
  json.close('}');
  json.flushLine(stdout);
}

// ---- players -----------------------------------------------------------------------------

constexpr const char* BUTTON_NAMES[7] = {"left", "right", "down", "up", "decide", "cancel", "pause"};

// Lets the buttons be handled by index, 0 to 6. The order must match BUTTON_NAMES and the indices
// feedButtons passes to the script's isDown; a mismatch would record or replay the wrong button.
// The pointer refers into b and is valid only as long as b is.
std::int32_t* buttonCounts(PlayerButtons& b, int i) {
  std::int32_t* counts[] = {&b.left, &b.right, &b.down, &b.up, &b.decide, &b.cancel, &b.pause};
  return counts[i];
}

// Writes the buttons of one player, frame by frame, as an input script: a line where a button
// goes down or comes up. Replayed, the script gives the same held-frame counts.
class ButtonRecorder {
 public:
  // Compares with the previous frame and writes only changes: left held on frames 10 to 12 gives
  // "10 left +" and "13 left -". last_ starts with all buttons up, so one pressed on the first
  // frame is recorded too. A button still held when the run ends gets no release line.
  void frame(std::int64_t f, PlayerButtons now) {
    for (int i = 0; i < 7; ++i) {
      const bool down = *buttonCounts(now, i) > 0;
      const bool wasDown = *buttonCounts(last_, i) > 0;
      if (down == wasDown) continue;
      text_ += std::to_string(f);
      text_ += ' ';
      text_ += BUTTON_NAMES[i];
      text_ += down ? " +\n" : " -\n";
    }
    last_ = now;
  }
  const std::string& text() const { return text_; }
  // Goes in front of what is already recorded, so a second call would put its line above the
  // first.
  void header(const std::string& line) { text_ = "# " + line + "\n" + text_; }

 private:
  PlayerButtons last_{};
  std::string text_;
};

// One player's source of buttons: a script, the computer player, or nothing.
struct Player {
  std::unique_ptr<InputScriptPlayer> script;
  int bot = -1;
  // Null when nothing is recorded, and again once finishRecord has closed it.
  std::FILE* record = nullptr;
  std::string recordPath;
  ButtonRecorder recorder;
};

CpuPlayer cpuPlayers[2];

// Player p's buttons before the frame's step: a held script button counts up, a released one
// is 0; the computer player presses them itself.
void feedButtons(Player& player, int p, std::int64_t frame, const Board* other) {
  PlayerButtons& buttons = playerButtons[p];
  if (player.bot >= 0) {
    buttons = cpuButtons(cpuPlayers[p], boards[p], other);
  } else if (player.script) {
    player.script->advanceTo(static_cast<std::int32_t>(frame));
    for (int i = 0; i < 7; ++i) {
      std::int32_t& count = *buttonCounts(buttons, i);
      // Stops at INT32_MAX instead of overflowing, which would be undefined behaviour.
      count = player.script->isDown(i) ? (count < INT32_MAX ? count + 1 : count) : 0;
    }
  }
  // Taken after the buttons are set, so the recording holds what the coming step will see.
  if (player.record) player.recorder.frame(frame, buttons);
}

void loadScript(const PlayerOptions& options, Player& player) {
  if (!options.inputPath.empty()) {
    InputScript script;
    std::string error;
    if (!loadInputScript(options.inputPath, InputControls::boardButtons(), script, error)) fail(error);
    player.script = std::make_unique<InputScriptPlayer>(std::move(script), InputControls::boardButtons().count);
  }
  player.bot = static_cast<int>(options.bot);
}

// Opened before the run, so that a path that cannot be written stops it before any output.
void openRecord(const PlayerOptions& options, Player& player) {
  if (!options.recordPath.empty()) {
    player.recordPath = options.recordPath;
    player.record = std::fopen(options.recordPath.c_str(), "wb");
    if (!player.record) fail(options.recordPath + ": cannot write: " + std::strerror(errno));
  }
}

// Writes the whole recording at once, since the header has to come first. Returns true if there
// was nothing to record. The result of fclose counts as well: buffered data may reach the disk
// only then, so a full disk can show up there first.
bool finishRecord(Player& player, const std::string& header) {
  if (!player.record) return true;
  player.recorder.header(header);
  const std::string& text = player.recorder.text();
  const bool ok = std::fwrite(text.data(), 1, text.size(), player.record) == text.size();
  const bool closed = std::fclose(player.record) == 0;
  player.record = nullptr;
  if (!ok || !closed)
    std::fprintf(stderr, "kubelo-sim: %s: cannot write the recorded input\n", player.recordPath.c_str());
  return ok && closed;
}

// For player 2 with seed 7, difficulties 1 and 2 and bot level 3 this gives "player 2 of
// kubelo-sim --versus --seed 7 --difficulty 1 --difficulty2 2 --bot2 3".
std::string replayHeader(const Options& options, int p) {
  const PlayerOptions& me = options.players[p];
  std::string line = "player " + std::to_string(p + 1) + " of kubelo-sim";
  if (options.versus) line += " --versus";
  line += " --seed " + std::to_string(options.seed) + " --difficulty " + std::to_string(options.players[0].difficulty);
  if (options.versus) line += " --difficulty2 " + std::to_string(options.players[1].difficulty);
  if (me.bot >= 0) line += std::string(" --bot") + (p == 1 ? "2 " : " ") + std::to_string(me.bot);
  return line;
}

// Loads a --cells file now, so that a bad file stops the run before any output.
struct Grid {
  bool given = false;
  Cell cells[BOARD_COLUMNS][BOARD_HALF_ROWS];
};

// Replaces all half-rows, including the odd ones loadCells does not fill. Both runs call it after
// boardInit, so the file's cells have the last word; without a file the board keeps what boardInit
// gave it.
void writeGrid(const Grid& grid, Board& board) {
  if (!grid.given) return;
  for (int c = 0; c < BOARD_COLUMNS; ++c)
    for (int r = 0; r < BOARD_HALF_ROWS; ++r) board.cells[c][r] = grid.cells[c][r];
}

// Which frames to dump.
class DumpFilter {
 public:
  explicit DumpFilter(const Options& options) : options_(options) {}
  bool operator()(std::int64_t frame, bool last) {
    switch (options_.dump) {
      case Options::Dump::All:
        return true;
      case Options::Dump::Last:
        return last;
      // The cursor stays on a match and moves on at a later frame. With 3, 3, 7 it matches at
      // frame 3, skips both threes at frame 4 and matches again at 7. last plays no part here, so
      // a listed frame the run does not reach gives no line.
      case Options::Dump::List:
        while (next_ < options_.dumpFrames.size() && options_.dumpFrames[next_] < frame) ++next_;
        return next_ < options_.dumpFrames.size() && options_.dumpFrames[next_] == frame;
    }
    return false;
  }

 private:
  const Options& options_;
  std::size_t next_ = 0;
};

// The effects started in the current frame, named as the game's files are ("se4.wav" for
// slot 4), and on which board's step (0 or 1) each started.
struct FrameEffects {
  std::vector<std::string> names;
  std::vector<int> boards;
};
FrameEffects frameEffects;

std::string effectFile(int slot) { return "se" + std::to_string(slot) + ".wav"; }

// Installed in boardHooks by main. It files each effect under board 0; runVersus puts boardEffect
// into its BoardIo instead, to tell the boards apart.
void recordEffect(void*, int slot) {
  frameEffects.names.push_back(effectFile(slot));
  frameEffects.boards.push_back(0);
}

// ---- one board ---------------------------------------------------------------------------

void runSingle(const Options& options, Player& player, const Grid& grid) {
  Board& board = boards[0];
  board.difficulty = static_cast<std::uint8_t>(options.players[0].difficulty);
  board.seed = static_cast<std::int32_t>(options.seed);
  boardInit(board);
  writeGrid(grid, board);
  board.life = 0;
  boards[1].life = static_cast<std::int32_t>(options.life2);
  boards[1].pendingRows = 0;
  pressureFlag = static_cast<std::int32_t>(options.pressure);
  if (player.bot >= 0) cpuReset(cpuPlayers[0], player.bot, static_cast<std::uint32_t>(options.seed));

  Json json;
  DumpFilter wanted(options);
  // Frame 0 is the board before any step. It is the last frame only when --frames is 0.
  if (wanted(0, options.frames == 0)) dumpFrame(json, 0, 0, {});
  for (std::int64_t frame = 1; frame <= options.frames; ++frame) {
    feedButtons(player, 0, frame, nullptr);
    frameEffects = {};
    const int toppedOut = boardStep(board);
    // The modes stop stepping a board that has topped out; so does the simulator.
    const bool last = frame == options.frames || toppedOut == 1;
    if (wanted(frame, last)) dumpFrame(json, frame, toppedOut, frameEffects.names);
    if (toppedOut == 1) break;
  }
}

// ---- both boards -------------------------------------------------------------------------

// Each board's effects are listed with that board.
int boardNumbers[2] = {0, 1};
void boardEffect(void* context, int slot) {
  frameEffects.names.push_back(effectFile(slot));
  frameEffects.boards.push_back(*static_cast<int*>(context));
}

// Both boards get the same seed and the same starting life. Computer player 1 is reset with the
// plain seed, as in runSingle, and player 2 with the seed XORed with a non-zero constant, so their
// seeds always differ.
void runVersus(const Options& options, Player (&players)[2], const Grid (&grids)[2]) {
  for (int p = 0; p < 2; ++p) {
    boards[p].difficulty = static_cast<std::uint8_t>(options.players[p].difficulty);
    boards[p].seed = static_cast<std::int32_t>(options.seed);
    boardInit(boards[p]);
  }
  for (Board& board : boards) board.life = static_cast<std::int32_t>(options.life);
  for (int p = 0; p < 2; ++p) writeGrid(grids[p], boards[p]);
  // Each computer player slips by its own generator.
  for (int p = 0; p < 2; ++p)
    if (players[p].bot >= 0)
      cpuReset(cpuPlayers[p], players[p].bot, static_cast<std::uint32_t>(options.seed) ^ (p == 0 ? 0u : 0x9E3779B9u));

  Json json;
  DumpFilter wanted(options);
  int toppedOut[2] = {0, 0};
  std::vector<std::string> sounds[2];
  if (wanted(0, options.frames == 0)) dumpVersusFrame(json, 0, VersusNoLoser, toppedOut, sounds);
  for (std::int64_t frame = 1; frame <= options.frames; ++frame) {
    // Set again on each frame, so whatever a step leaves in this global does not reach the next
    // one.
    pressureFlag = 0;
    // Both players choose before either board moves, so a computer player 2 does not get to see
    // player 1's move of the same frame.
    feedButtons(players[0], 0, frame, &boards[1]);
    feedButtons(players[1], 1, frame, &boards[0]);
    frameEffects = {};
    BoardIo io[2];
    for (int p = 0; p < 2; ++p) {
      // Starts from the board's ordinary connections and redirects only the effects, with the
      // context that tells boardEffect whose step is running.
      io[p] = boardIoOf(boards[p]);
      io[p].playEffect = boardEffect;
      io[p].context = &boardNumbers[p];
    }
    const int loser = versusBoardsStep(io[0], io[1], toppedOut);
    // These lists outlive the frame, so they are emptied before the effects are dealt out. Effects
    // of boards 0, 1, 0 put the first and third in sounds[0] and the second in sounds[1], each
    // list keeping its order.
    sounds[0].clear();
    sounds[1].clear();
    for (std::size_t i = 0; i < frameEffects.names.size(); ++i)
      sounds[frameEffects.boards[i]].push_back(frameEffects.names[i]);
    // A life at 0 ends the match on this frame.
    const bool over = loser != VersusNoLoser;
    // The deciding frame counts as the last one and is dumped before the loop ends, so "over" can
    // appear as 1 in the output.
    if (wanted(frame, frame == options.frames || over)) dumpVersusFrame(json, frame, loser, toppedOut, sounds);
    if (over) break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);

  // Everything that can fail is read before the first line of output.
  static Player players[2];
  // Static storage is zeroed before use, so the odd half-rows that loadCells skips hold no
  // leftover bytes when writeGrid copies them.
  static Grid grids[2];
  const int playerCount = options.versus ? 2 : 1;
  for (int p = 0; p < playerCount; ++p) {
    if (!options.players[p].cellsPath.empty()) {
      loadCells(options.players[p].cellsPath, grids[p].cells);
      grids[p].given = true;
    }
    loadScript(options.players[p], players[p]);
  }
  // A separate loop on purpose: opening a record file empties it. In the loop above, a player 1
  // recording aimed at player 2's cells file would wipe that file before it was read.
  for (int p = 0; p < playerCount; ++p) openRecord(options.players[p], players[p]);

  boardHooks.playEffect = recordEffect;

  if (options.versus)
    runVersus(options, players, grids);
  else
    runSingle(options, players[0], grids[0]);

  bool recorded = true;
  // finishRecord stands on the left of && so that it runs for player 2 even when player 1's file
  // failed.
  for (int p = 0; p < playerCount; ++p) recorded = finishRecord(players[p], replayHeader(options, p)) && recorded;
  // fflush pushes out what is still buffered, and ferror catches a write that failed earlier in
  // the run. The recordings are already closed by now, so a broken output pipe reported here does
  // not cost them.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "kubelo-sim: cannot write the output\n");
    return 1;
  }
  return recorded ? 0 : 1;
}
