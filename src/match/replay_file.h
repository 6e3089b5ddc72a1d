#pragma once
// The replay file: everything a game of one of the play modes needs to start again exactly as
// it started (mode, difficulties, characters, lives, music, board seeds, the best scores shown),
// every seed the random generator was given during the game, and each player's seven logical
// button counts on every pass, with a check value of both boards every second. Plain C++ and
// zlib, no SDL, so the reader can be fuzzed on its own.
//
// Layout (all integers little-endian):
//   0  8  magic "KUBELORP"
//   8  2  format version (1)
//  10  2  flags: bit 0 = the game set a new best score, bit 1 = an online match cut short
//  12  4  length of the compressed body
//  16  4  length of the body once uncompressed
//  20  4  CRC-32 of bytes 8..19 and of the compressed body
//  24  .. the body, compressed with zlib
// The body is a sequence of unsigned LEB128 numbers (signed values zig-zag encoded):
//   setup: mode, difficulty 1, difficulty 2, character 1, character 2, lifeMax 1, lifeMax 2,
//          life 1, life 2, music pair, seed 1, seed 2, stage best, endless best
//   passes
//   seed count, then per seed: pass, value
//   run count, then per run: held mask (7 bits per player, player 1 low), length in passes
//   odd count, then per odd count: pass, player * 8 + button, count
//   check count, then per check: pass, check value
//   final scores 1 and 2, final lives 1 and 2
// A button's count on a pass is 0 when its mask bit is clear and otherwise the count of the
// pass before plus one, except where an odd count names it (a count that jumps, as when a held
// keyboard key and a joypad button drive one logical button together).

#include <cstdint>
#include <string>
#include <vector>

namespace replay {

constexpr std::uint16_t kFormatVersion = 1;
constexpr std::size_t kHeaderSize = 24;
constexpr int kButtons = 7;         // left, right, down, up, decide, cancel, pause
constexpr int kCheckInterval = 60;  // passes between check values

struct Setup {
  std::int32_t mode = 0;  // the play mode's scene number: 2 endless, 3 versus, 10 stage
  std::int32_t difficulty[2] = {0, 0};
  std::int32_t character[2] = {0, 0};
  std::int32_t lifeMax[2] = {0, 0};
  std::int32_t life[2] = {0, 0};
  std::int32_t musicPair = 0;
  std::int32_t seed[2] = {0, 0};
  std::int32_t stageBest = 0;
  std::int32_t endlessBest = 0;
};

struct SeedEvent {
  std::uint32_t pass;
  std::int32_t value;
};

struct Check {
  std::uint32_t pass;
  std::uint32_t value;
};

// Button counts of both players on one pass, in the order of PlayerButtons.
struct PassButtons {
  std::int32_t count[2][kButtons];
};

// A count that does not follow from the held mask: slot = player * 8 + button.
struct OddCount {
  std::uint32_t pass;
  std::uint32_t slot;
  std::int32_t count;
};

struct Recording {
  bool newBest = false;
  bool unfinished = false;  // an online match cut short (a disconnection, a forfeit, a desync)
  Setup setup;
  std::vector<std::uint16_t> held;  // per pass (pass 0 is the mode's first): 7 bits per player
  std::vector<OddCount> odds;       // in pass order
  std::vector<SeedEvent> seeds;     // in the order the game gave them
  std::vector<Check> checks;
  std::int32_t finalScore[2] = {0, 0};
  std::int32_t finalLife[2] = {0, 0};

  std::uint32_t passes() const { return static_cast<std::uint32_t>(held.size()); }
  // Adds the next pass's counts; `previous` carries the last pass's counts between calls.
  void append(const PassButtons& buttons, PassButtons& previous);
};

// Gives back the counts pass by pass, in order from pass 0.
class ButtonReader {
 public:
  explicit ButtonReader(const Recording& recording) : recording_(recording) {}
  // The counts of pass `pass`; passes must be asked for in order, each once.
  PassButtons next();

 private:
  const Recording& recording_;
  std::uint32_t pass_ = 0;
  std::size_t odd_ = 0;
  PassButtons previous_{};
};

// The whole file's bytes.
std::vector<std::uint8_t> encode(const Recording& recording);

// Reads a file's bytes; false with a one-line reason for a damaged, truncated or foreign file.
bool decode(const std::uint8_t* data, std::size_t size, Recording& out, std::string& error);

// Reads the uncompressed body alone (what decode does after the header and the check value).
bool decodeBody(const std::uint8_t* data, std::size_t size, Recording& out, std::string& error);

// Limits that keep a damaged file from asking for absurd amounts of memory.
constexpr std::uint32_t kMaxPasses = 60u * 60u * 60u * 24u;  // a day of play
constexpr std::uint32_t kMaxBodyBytes = 64u << 20;

}  // namespace replay
