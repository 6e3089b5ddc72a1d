/*
 * Runs the versus scene one pass at a time for a rollback session and turns confirmed passes into
 * a replay. runPass feeds held masks to the scene and writes the outcome to a ring slot; a rerun
 * of that pass overwrites the slot, and passConfirmed later reads the final outcome from it. The
 * button counts and the number of seeds drawn travel with each saved state, so a rerun after
 * loadState starts from the same inputs and draws the same seeds. Nothing enters the recording
 * before confirmation.
 */
#include "online/game_match.h"

#include <algorithm>

#include "board/board.h"
#include "input/input.h"
#include "modes/modes.h"
#include "modes/sequences.h"
#include "online/test_hooks.h"
#include "platform/replaying.h"
#include "services/scene_state.h"

namespace online {

// A count above zero means the button is down, whatever its length: right 3 and decide 1 give 2 |
// 16 = 18.
net::PassBits heldOf(const PlayerButtons& b) {
  net::PassBits bits = 0;
  const std::int32_t counts[7] = {b.left, b.right, b.down, b.up, b.decide, b.cancel, b.pause};
  for (int i = 0; i < 7; ++i)
    if (counts[i] > 0) bits |= static_cast<net::PassBits>(1u << i);
  return bits;
}

// The counts of a pass follow from its held mask and the last pass's counts.
PlayerButtons countsFrom(net::PassBits held, const PlayerButtons& last) {
  // A held button's count grows by one per pass and a released one falls to 0, so 1 marks a fresh
  // press.
  auto next = [&](int bit, std::int32_t before) -> std::int32_t { return (held >> bit) & 1 ? before + 1 : 0; };
  return PlayerButtons{next(0, last.left),   next(1, last.right),  next(2, last.down), next(3, last.up),
                       next(4, last.decide), next(5, last.cancel), next(6, last.pause)};
}

namespace {

// A seed for the k-th draw of a match: a mix of the match's seed and k (splitmix64), in the
// range the game's own seeds take.
int seedFor(std::uint32_t matchSeed, std::uint32_t k) {
  // The match seed fills the high half and k the low half, so seed 1 with k 2 enters the sum as
  // 0x100000002 and different pairs start from different values.
  std::uint64_t z = (static_cast<std::uint64_t>(matchSeed) << 32 | k) + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<int>((z ^ (z >> 31)) % 10000);
}

// Set only while runPass is inside versusModeScene. onlineSeed dereferences it directly, so the
// hook must come off before this returns to null.
std::uint32_t* g_seedCounter = nullptr;
std::uint32_t g_matchSeed = 0;

int onlineSeed(int) { return seedFor(g_matchSeed, (*g_seedCounter)++); }

}  // namespace

GameMatch::GameMatch(const net::Start& start, int ring)
    : ring_(static_cast<std::size_t>(ring)), results_(static_cast<std::size_t>(ring)) {
  confirmedMode_ = VsStart;
  confirmedScene_ = VersusMode;
  matchSeed_ = start.seed;
  recording_.setup.mode = VersusMode;
  for (int i = 0; i < 2; ++i) {
    recording_.setup.difficulty[i] = start.level[i];
    recording_.setup.character[i] = start.character[i];
    recording_.setup.lifeMax[i] = static_cast<std::int32_t>(start.lifeMax);
    recording_.setup.life[i] = static_cast<std::int32_t>(start.lifeMax);
    recording_.setup.seed[i] = static_cast<std::int32_t>(start.boardSeed);
  }
  recording_.setup.musicPair = start.music;
}

void GameMatch::saveState(std::uint32_t pass) {
  // With a ring of 10, pass 23 takes slot 3 and replaces pass 13; loadState therefore has to ask
  // for a pass that is still within the ring.
  MatchState& s = ring_[pass % ring_.size()];
  saveMatchState(s);
  s.buttons[0] = last_[0];
  s.buttons[1] = last_[1];
  s.seedsDrawn = seeds_;
}

void GameMatch::loadState(std::uint32_t pass) {
  const MatchState& s = ring_[pass % ring_.size()];
  loadMatchState(s);
  last_[0] = s.buttons[0];
  last_[1] = s.buttons[1];
  seeds_ = s.seedsDrawn;
}

void GameMatch::runPass(std::uint32_t pass, const net::PassBits bits[2], bool again) {
  PassResult& r = results_[pass % results_.size()];
  r.seedsBefore = seeds_;
  // Once the scene has left versus mode the pass changes nothing, yet its result is still filled
  // in, with an empty seed range.
  if (SceneId == VersusMode) {
    net::PassBits held[2] = {static_cast<net::PassBits>(bits[0] & net::kHeldMask & ~BitPause),
                             static_cast<net::PassBits>(bits[1] & net::kHeldMask & ~BitPause)};
    // The game-over menu answers the votes only: the host's commands press its buttons.
    if (ModeState == VsFirstLost || ModeState == VsSecondLost) {
      held[0] = held[1] = 0;
      // Player 0 is the host, so the command is read from its bits alone; CommandNone leaves both
      // masks at zero.
      const net::PassBits command = (bits[0] >> net::kCommandShift) & net::kCommandMask;
      if (command == CommandDecide) held[0] = BitDecide;
      if (command == CommandDown) held[0] = BitDown;
    }
    // Counts build on last_, so a rerun needs loadState first or held buttons would be counted
    // twice.
    for (int i = 0; i < 2; ++i) last_[i] = countsFrom(held[i], last_[i]);
    playerButtons[0] = last_[0];
    playerButtons[1] = last_[1];
    padUnplugged[0] = padUnplugged[1] = 0;
    if (again) {
      setDrawingEnabled(false);
      setSoundsReplaying(true);
    }
    g_seedCounter = &seeds_;
    g_matchSeed = matchSeed_;
    setRandSeedHook(onlineSeed);
    versusModeScene();
    setRandSeedHook(nullptr);
    g_seedCounter = nullptr;
    // Tests: this side's board 1 changes at this pass, and only here (on every run of the pass).
    if (onlineTestFlipPass() != 0 && pass == onlineTestFlipPass()) boards[0].cells[0][BOARD_FLOOR_ROW].word ^= 1u;
    if (again) {
      setSoundsReplaying(false);
      setDrawingEnabled(true);
    }
  }
  r.seedsAfter = seeds_;
  r.sceneAfter = SceneId;
  r.modeAfter = ModeState;
  r.gameOverStep = gameOverSequence.step;
  for (int i = 0; i < 2; ++i) {
    r.score[i] = boards[i].score;
    r.life[i] = boards[i].life;
    r.buttons[i] = last_[i];
  }
}

std::uint32_t GameMatch::checkValue() { return boardsCheckValue(); }

void GameMatch::passConfirmed(std::uint32_t pass, const net::PassBits[2], std::uint32_t check) {
  const PassResult& r = results_[pass % results_.size()];
  // Later passes are ignored once the scene has changed, so the recording ends with the pass that
  // left versus mode.
  if (finished_) return;
  replay::PassButtons buttons{};
  for (int i = 0; i < 2; ++i) {
    const PlayerButtons& b = r.buttons[i];
    const std::int32_t counts[replay::kButtons] = {b.left, b.right, b.down, b.up, b.decide, b.cancel, b.pause};
    std::copy(counts, counts + replay::kButtons, buttons.count[i]);
  }
  // Seeds are worked out again from their indexes: a range of 4 to 6 stores draws 4 and 5. This
  // comes before append, while passes() is still this pass's own index.
  for (std::uint32_t k = r.seedsBefore; k < r.seedsAfter; ++k)
    recording_.seeds.push_back({recording_.passes(), seedFor(matchSeed_, k)});
  recording_.append(buttons, previous_);
  const std::uint32_t passes = recording_.passes();
  if (passes % replay::kCheckInterval == 0) recording_.checks.push_back({passes - 1, check});
  lastCheck_ = check;
  for (int i = 0; i < 2; ++i) {
    recording_.finalScore[i] = r.score[i];
    recording_.finalLife[i] = r.life[i];
  }
  const bool lostNow = r.modeAfter == VsFirstLost || r.modeAfter == VsSecondLost;
  const bool lostBefore = confirmedMode_ == VsFirstLost || confirmedMode_ == VsSecondLost;
  // Only the change into a lost mode counts, so a long game-over menu keeps the pass it began on.
  if (lostNow && !lostBefore) overPass_ = pass;
  confirmedMode_ = r.modeAfter;
  confirmedScene_ = r.sceneAfter;
  confirmedGameOverStep_ = r.gameOverStep;
  confirmedPass_ = pass;
  if (r.sceneAfter != VersusMode) finished_ = true;
}

replay::Recording GameMatch::recording(bool unfinished) const {
  replay::Recording r = recording_;
  // The copy gets a check on its last pass unless the regular interval already put one there;
  // recording_ itself can go on growing.
  if (r.passes() > 0 && (r.checks.empty() || r.checks.back().pass != r.passes() - 1))
    r.checks.push_back({r.passes() - 1, lastCheck_});
  r.unfinished = unfinished;
  return r;
}

}  // namespace online
