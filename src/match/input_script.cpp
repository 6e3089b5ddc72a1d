/*
 * Turns the text of an input script into events sorted by frame, then plays them back as a set of
 * held controls. loadInputScript reads the file and passes its text to parseInputScript, which
 * splits each line into three tokens and asks the caller's table for the control's index.
 * InputScriptPlayer takes the finished script and, as advanceTo is called with rising frames,
 * updates one flag per control for isDown to read.
 */
#include "match/input_script.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// Decimal digits only, no sign; false when empty, not a number or above `max`.
bool parseNumber(std::string_view text, std::int64_t max, std::int64_t& value) {
  // Eighteen digits stay below 10^18, so v cannot overflow 64 bits before it is compared with max.
  // Leading zeros count towards the eighteen.
  if (text.empty() || text.size() > 18) return false;
  std::int64_t v = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    v = v * 10 + (ch - '0');
  }
  if (v > max) return false;
  value = v;
  return true;
}

// "prefix<number>" with the number 0..max, or -1.
std::int32_t numbered(std::string_view name, std::string_view prefix, std::int64_t max) {
  // A name shorter than the prefix gives a shorter substr, which simply compares unequal. A bare
  // "pad1:" leaves an empty number, which parseNumber refuses.
  if (name.substr(0, prefix.size()) != prefix) return -1;
  std::int64_t v = 0;
  if (!parseNumber(name.substr(prefix.size()), max, v)) return -1;
  return static_cast<std::int32_t>(v);
}

std::int32_t boardButtonIndex(std::string_view name) {
  // A name's position is its control index, so reordering the list would change what scripts
  // press: "decide" must stay at 4.
  static constexpr std::string_view names[] = {"left", "right", "down", "up", "decide", "cancel", "pause"};
  for (std::size_t i = 0; i < std::size(names); ++i)
    if (name == names[i]) return static_cast<std::int32_t>(i);
  return -1;
}

std::int32_t gameControlIndex(std::string_view name) {
  static constexpr std::pair<std::string_view, int> keys[] = {
      {"up", InputControls::KeyUp},       {"down", InputControls::KeyDown}, {"left", InputControls::KeyLeft},
      {"right", InputControls::KeyRight}, {"z", InputControls::KeyZ},       {"x", InputControls::KeyX},
      {"space", InputControls::KeySpace}};
  for (const auto& [keyName, code] : keys)
    if (name == keyName) return code;
  if (std::int32_t code = numbered(name, "key:", 255); code >= 0) return code;
  // "pad1:3" gives 256 + 3 = 259 and "pad2:3" gives 288 + 3 = 291. With bits limited to 31, the
  // two joypads and the key codes never share an index.
  if (std::int32_t bit = numbered(name, "pad1:", 31); bit >= 0) return InputControls::PAD1_BASE + bit;
  if (std::int32_t bit = numbered(name, "pad2:", 31); bit >= 0) return InputControls::PAD2_BASE + bit;
  return -1;
}

// Counting '\r' as a space lets files with CRLF line ends parse like the others.
bool isSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\v' || ch == '\f'; }

// The tokens are views into the caller's text and must not outlive it.
std::vector<std::string_view> splitTokens(std::string_view line) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isSpace(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !isSpace(line[i])) ++i;
    // Blanks at the end of the line leave start equal to i, so no empty token is added.
    if (i > start) tokens.push_back(line.substr(start, i - start));
  }
  return tokens;
}

// Quotes a token for a message, keeping unprintable bytes out of the terminal.
std::string shown(std::string_view token) {
  std::string out = "'";
  for (char ch : token.substr(0, 40)) out += (ch >= 0x20 && ch < 0x7F) ? ch : '?';
  if (token.size() > 40) out += "...";
  return out + "'";
}

}  // namespace

namespace InputControls {

const InputControlTable& boardButtons() {
  static const InputControlTable table{boardButtonIndex, 7, "left, right, down, up, decide, cancel or pause"};
  return table;
}

const InputControlTable& gameControls() {
  static const InputControlTable table{gameControlIndex, GAME_CONTROL_COUNT,
                                       "up, down, left, right, z, x, space, key:<0-255>, pad1:<0-31> or pad2:<0-31>"};
  return table;
}

}  // namespace InputControls

bool parseInputScript(std::string_view text, const std::string& fileName, const InputControlTable& controls,
                      InputScript& script, std::string& error) {
  script.events.clear();
  std::int32_t lineNumber = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // After a last line without a newline this is one past the size, which ends the loop.
    pos = end + 1;
    // Counted before empty lines are skipped, so messages give the line number of the file itself.
    ++lineNumber;

    if (std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    const std::vector<std::string_view> tokens = splitTokens(line);
    if (tokens.empty()) continue;

    // Drops the events of the earlier lines too, so a script with one bad line yields none at all.
    const auto fail = [&](const std::string& problem) {
      error = fileName + ":" + std::to_string(lineNumber) + ": " + problem;
      script.events.clear();
      return false;
    };
    if (tokens.size() != 3) return fail("expected '<frame> <control> <+|->'");
    std::int64_t frame = 0;
    // parseNumber accepts "0", so the lower bound needs its own test; the upper bound makes the
    // later cast to 32 bits lossless.
    if (!parseNumber(tokens[0], INT32_MAX, frame) || frame < 1)
      return fail("frame " + shown(tokens[0]) + " is not a positive integer");
    const std::int32_t control = controls.lookup(tokens[1]);
    if (control < 0 || control >= controls.count)
      return fail("unknown control " + shown(tokens[1]) + " (expected " + controls.description + ")");
    if (tokens[2] != "+" && tokens[2] != "-") return fail("expected + or - after the control, not " + shown(tokens[2]));
    script.events.push_back(InputEvent{static_cast<std::int32_t>(frame), control, tokens[2] == "+", lineNumber});
  }
  // Lines need not be sorted; on one frame the later line for a control wins.
  std::stable_sort(script.events.begin(), script.events.end(),
                   [](const InputEvent& a, const InputEvent& b) { return a.frame < b.frame; });
  return true;
}

bool loadInputScript(const std::string& path, const InputControlTable& controls, InputScript& script,
                     std::string& error) {
  constexpr std::size_t MAX_SCRIPT_BYTES = 64u << 20;
  // Cleared here as well, because the open and read failures return before the parser runs.
  script.events.clear();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  std::string text;
  char buffer[65536];
  bool readFailed = false;
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
    text.append(buffer, got);
    // Tested after every chunk, so the text passes the limit by at most one buffer before reading
    // stops.
    if (text.size() > MAX_SCRIPT_BYTES) {
      std::fclose(file);
      error = path + ": too large for an input script";
      return false;
    }
    // A short read means either the end of the file or an error, and only ferror tells them apart.
    // A file of exactly 65536 bytes takes a second read that returns 0.
    if (got < sizeof buffer) {
      readFailed = std::ferror(file) != 0;
      break;
    }
  }
  // Saved before fclose, which may change errno.
  const int readErrno = errno;
  std::fclose(file);
  if (readFailed) {
    error = path + ": cannot read: " + std::strerror(readErrno);
    return false;
  }
  return parseInputScript(text, path, controls, script, error);
}

// A negative count becomes zero controls; cast directly to size_t it would ask for an enormous
// vector.
InputScriptPlayer::InputScriptPlayer(InputScript script, std::int32_t controlCount)
    : script_(std::move(script)), down_(static_cast<std::size_t>(controlCount > 0 ? controlCount : 0), false) {}

void InputScriptPlayer::advanceTo(std::int32_t frame) {
  // Frames may be skipped, and then only the last state shows: with + at frame 3 and - at frame 5,
  // going from 1 to 10 leaves the control up.
  while (next_ < script_.events.size() && script_.events[next_].frame <= frame) {
    const InputEvent& event = script_.events[next_++];
    if (event.control >= 0 && static_cast<std::size_t>(event.control) < down_.size())
      down_[static_cast<std::size_t>(event.control)] = event.down;
  }
}

bool InputScriptPlayer::isDown(std::int32_t control) const {
  return control >= 0 && static_cast<std::size_t>(control) < down_.size() && down_[static_cast<std::size_t>(control)];
}
