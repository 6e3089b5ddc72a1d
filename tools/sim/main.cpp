// kubelo-sim: runs board 1 alone with the game's own board code, headless, and writes every
// asked-for frame as one JSON object per line. Same options and inputs, same output, on every
// run and machine.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/assets.h"
#include "app/input.h"
#include "app/input_script.h"
#include "board/board.h"
#include "platform/harness.h"
#include "platform/platform.h"

namespace {

constexpr const char* USAGE =
    "usage: kubelo-sim [--difficulty D] [--seed S] [--frames N] [--input FILE] [--cells FILE]\n"
    "                  [--life2 L] [--pressure 0|1] [--dump all|last|F1,F2,...]\n";

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "kubelo-sim: %s\n", message.c_str());
  std::exit(2);
}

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

struct Options {
  std::int64_t difficulty = 0;
  std::int64_t seed = 0;
  std::int64_t frames = 600;
  std::string inputPath;
  std::string cellsPath;
  std::int64_t life2 = 1000000;
  std::int64_t pressure = 0;
  enum class Dump { All, Last, List } dump = Dump::All;
  std::vector<std::int64_t> dumpFrames;  // sorted, for Dump::List
};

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
    const std::string_view item = text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
    std::int64_t frame = 0;
    if (!parseInteger(item, 0, INT32_MAX, frame))
      fail("--dump: expected all, last or a comma-separated list of frame numbers, not '" + std::string(text) + "'");
    options.dumpFrames.push_back(frame);
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  std::sort(options.dumpFrames.begin(), options.dumpFrames.end());
}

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
    if (const std::size_t eq = arg.find('='); arg.substr(0, 2) == "--" && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    const auto takeValue = [&]() -> std::string_view {
      if (hasValue) return value;
      if (i + 1 >= argc) fail(std::string(name) + ": missing value");
      return argv[++i];
    };
    const auto integer = [&](std::int64_t low, std::int64_t high, const char* what) {
      const std::string_view text = takeValue();
      std::int64_t out = 0;
      if (!parseInteger(text, low, high, out))
        fail(std::string(name) + ": expected " + what + ", not '" + std::string(text) + "'");
      return out;
    };
    if (name == "--difficulty") {
      options.difficulty = integer(0, 3, "0, 1, 2 or 3");
    } else if (name == "--seed") {
      options.seed = integer(0, INT32_MAX, "a whole number from 0");
    } else if (name == "--frames") {
      options.frames = integer(0, INT32_MAX, "a whole number from 0");
    } else if (name == "--input") {
      options.inputPath = std::string(takeValue());
    } else if (name == "--cells") {
      options.cellsPath = std::string(takeValue());
    } else if (name == "--life2") {
      options.life2 = integer(INT32_MIN, INT32_MAX, "a 32-bit whole number");
    } else if (name == "--pressure") {
      options.pressure = integer(0, 1, "0 or 1");
    } else if (name == "--dump") {
      parseDump(takeValue(), options);
    } else {
      fail("unknown option '" + std::string(arg) + "' (see --help)");
    }
  }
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
    if (got < sizeof buffer) break;
  }
  const bool bad = std::ferror(file) != 0;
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
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    std::vector<std::string_view> tokens;
    for (std::size_t i = 0; i < line.size();) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
      const std::size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
      if (i > start) tokens.push_back(line.substr(start, i - start));
    }
    if (tokens.empty()) continue;
    const std::string where = path + ":" + std::to_string(lineNumber) + ": ";
    if (row >= ROWS) fail(where + "more than 16 rows");
    if (tokens.size() != BOARD_COLUMNS)
      fail(where + "expected 8 cells, found " + std::to_string(tokens.size()));
    for (int c = 0; c < BOARD_COLUMNS; ++c) {
      if (!parseCellToken(tokens[static_cast<std::size_t>(c)], grid[c][2 * row])) {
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
  void key(const char* name) {
    separate();
    text_ += '"';
    text_ += name;
    text_ += "\":";
    fresh_ = true;
  }
  void number(std::int64_t v) {
    separate();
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
  void close(char bracket) {
    text_ += bracket;
    fresh_ = false;
  }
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

void dumpFrame(Json& json, std::int64_t frame, int toppedOut, const std::vector<std::string>& sounds) {
  const Board& b = boards[0];
  json.open('{');
  const auto field = [&](const char* name, std::int64_t v) {
    json.key(name);
    json.number(v);
  };
  field("frame", frame);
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
  json.key("board2");
  json.open('{');
  field("life", boards[1].life);
  field("pendingRows", boards[1].pendingRows);
  json.close('}');
  json.key("sounds");
  json.open('[');
  for (const std::string& name : sounds) json.string(name);
  json.close(']');
  json.close('}');
  json.flushLine(stdout);
}

// Player 1's buttons before each step: a held button counts up, a released one is 0.
void feedButtons(const InputScriptPlayer& input) {
  std::int32_t* counts[] = {&playerButtons[0].left,   &playerButtons[0].right,  &playerButtons[0].down,
                            &playerButtons[0].up,     &playerButtons[0].decide, &playerButtons[0].cancel,
                            &playerButtons[0].pause};
  for (std::int32_t i = 0; i < 7; ++i) {
    std::int32_t& count = *counts[i];
    count = input.isDown(i) ? (count < INT32_MAX ? count + 1 : count) : 0;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);

  // Everything that can fail is read before the first line of output.
  InputScript script;
  if (!options.inputPath.empty()) {
    std::string error;
    if (!loadInputScript(options.inputPath, InputControls::boardButtons(), script, error)) fail(error);
  }
  static Cell grid[BOARD_COLUMNS][BOARD_HALF_ROWS];
  if (!options.cellsPath.empty()) loadCells(options.cellsPath, grid);

  PlatformConfig config;
  config.headless = true;
  platformConfigure(config);
  if (GameLib_Init() != 0) fail("the headless platform could not start");
  assets.seSlots[4] = registerSilentSound("se4.wav");
  assets.seSlots[9] = registerSilentSound("se9.wav");
  assets.seSlots[10] = registerSilentSound("se10.wav");

  Board& board = boards[0];
  board.difficulty = static_cast<std::uint8_t>(options.difficulty);
  board.seed = static_cast<std::int32_t>(options.seed);
  boardInit(board);
  if (!options.cellsPath.empty())
    for (int c = 0; c < BOARD_COLUMNS; ++c)
      for (int r = 0; r < BOARD_HALF_ROWS; ++r) board.cells[c][r] = grid[c][r];
  board.life = 0;
  boards[1].life = static_cast<std::int32_t>(options.life2);
  boards[1].pendingRows = 0;
  pressureFlag = static_cast<std::int32_t>(options.pressure);

  InputScriptPlayer input(std::move(script), InputControls::boardButtons().count);
  Json json;
  std::vector<std::string> sounds;
  std::size_t nextListed = 0;
  const auto wanted = [&](std::int64_t frame, bool last) {
    switch (options.dump) {
      case Options::Dump::All:
        return true;
      case Options::Dump::Last:
        return last;
      case Options::Dump::List:
        while (nextListed < options.dumpFrames.size() && options.dumpFrames[nextListed] < frame) ++nextListed;
        return nextListed < options.dumpFrames.size() && options.dumpFrames[nextListed] == frame;
    }
    return false;
  };

  if (wanted(0, options.frames == 0)) dumpFrame(json, 0, 0, sounds);
  for (std::int64_t frame = 1; frame <= options.frames; ++frame) {
    input.advanceTo(static_cast<std::int32_t>(frame));
    feedButtons(input);
    beginPassRecording(static_cast<int>(frame));
    const int toppedOut = boardStep(board);
    sounds.clear();
    for (const SoundOp& op : passSoundOps())
      if (op.op == "play") sounds.push_back(op.file);
    // The modes stop stepping a board that has topped out; so does the simulator.
    const bool last = frame == options.frames || toppedOut == 1;
    if (wanted(frame, last)) dumpFrame(json, frame, toppedOut, sounds);
    if (toppedOut == 1) break;
  }
  GameLib_End();
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "kubelo-sim: cannot write the output\n");
    return 1;
  }
  return 0;
}
